// The whole push engine beside ffmpeg, in one run, to one nginx-rtmp: the synthetic
// camera (480 x 640 NV12 at 20 frames a second, with its tone) published at 360 x 640,
// H.264 600 kbit/s and AAC 64 kbit/s, first through the engine with the beauty filter,
// then without it (the preview in no window, as in a headless run: not drawn), then
// with the filter and the preview in a window (drawn and read back), then by ffmpeg (lavfi test source scaled to 360 x 640, libx264
// veryfast zerolatency, aac), then by ffmpeg doing work comparable to the beauty look
// (the picture to RGB, a Gaussian blur, the blur blended over it in soft light, back
// to 4:2:0). Each side runs in a child process of its own for the same wall time; the
// table gives its CPU seconds and peak resident memory (wait4), the video frames it
// sent, its CPU milliseconds per frame sent, and for the engine the CPU seconds of
// each of its threads. Per frame sent is the fair figure: frames the engine drops at
// its gate under load cost little and would flatter a whole-run ratio. The beauty-on
// engine is set beside the blending ffmpeg, the beauty-off engine beside plain ffmpeg.
//
// Measured on a busy eight-core machine without a GPU (AMD EPYC, first Zen; load
// average 4.5; 20 s a side, medians of three rounds in one run with the earlier build,
// CPU ms per frame sent): engine with the beauty 24.3 (earlier build 25.9) against
// 17.0 for the blending ffmpeg (1.43x); engine without it 9.9 (earlier 11.6) against
// 7.2 for plain ffmpeg (1.38x); with the preview in a window 27.5. Run to run the
// engine's figures move by a millisecond or two, more than ffmpeg's as the machine's
// load goes (on a quieter machine the earlier build: 22.4 against 17.4, 10.0 against
// 7.1). llvmpipe, drawing on the engine's own threads, runs the GL passes: the beauty
// pass about 14 ms a frame (25 texel reads a pixel, each an AVX2 gather, most of it),
// the colour conversion about 3.5 ms and the encoder's pass (both planes at once)
// about 1.3 ms. libx264 is about 2.3-2.9 ms, AAC 1 ms, the kernel about 1 ms and
// everything else (loading Mesa, capture, read-back, sending) about 1.5 ms.
// On a newer EPYC with AVX-512 (eight cores, the engine and ffmpeg on six of them,
// load about 3; 20 s a side, medians of three rounds): with the beauty 15.2 (earlier
// build 16.4) against 14.7 for the blending ffmpeg (1.04x); without it 7.6 (earlier
// 9.4) against 8.3 for plain ffmpeg (0.92x); with the preview in a window 15.8.
//
//   cmake --preset release -DPX_BENCH=ON && cmake --build --preset release --target pexora_bench_push_side_by_side
//   build/release/bench/pexora_bench_push_side_by_side [seconds a side] [rounds, 3 unless given] [earlier build]
//
// With an earlier build of this program (a copy of its executable) the earlier
// engine runs too, beauty on and off, in the same rounds: before and after under the
// same load.
#include <dirent.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "broadcast/engine/GPU/PXTextureDispatcher.h"
#include "broadcast/engine/MediaLiveManager.h"
#include "broadcast/engine/PXStreamVideoSDK.h"
#include "broadcast/engine/Stream/PXReachabilityManager.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/View.h"
#include "os/ui/Window.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/os/MainLoop.h"

namespace {

using namespace px::test;

// CPU seconds of every thread of this process, summed by thread name.
std::map<std::string, double> threadCpu() {
  std::map<std::string, double> byName;
  const double tick = double(sysconf(_SC_CLK_TCK));
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return byName;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
    std::string line;
    std::getline(in, line);
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string name = line.substr(open + 1, close - open - 1);
    // Numbered workers (llvmpipe-0, llvmpipe-1, ...) count as one.
    while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) || name.back() == '-')) name.pop_back();
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
      if (i == 14 || i == 15) ticks += std::atof(field.c_str());
    byName[name] += ticks / tick;
  }
  closedir(dir);
  return byName;
}

constexpr int kSentFd = 3;

// The environment this program was started with (/proc/self/environ keeps it): the
// GL layer linked in here sets LP_NUM_THREADS for itself before main(), and each
// engine side, this build's or an earlier one's, starts as it would from a shell.
std::vector<std::string> startingEnvironment() {
  std::ifstream in("/proc/self/environ", std::ios::binary);
  std::vector<std::string> vars;
  std::string var;
  while (std::getline(in, var, '\0'))
    if (!var.empty()) vars.push_back(var);
  return vars;
}

// The child: the engine publishes for `seconds` as the anchor screen drives it.
int runEngine(const std::string& url, double seconds, bool beauty, bool shown) {
  PXTextureDispatcher::setBeautyForMeasurement(beauty);
  PXReachabilityManager::setProbeHost("127.0.0.1");
  MainLoop loop;
  auto m = MediaLiveManager::create();
  auto window = std::make_shared<os::ui::Window>(os::ui::makeRect(0, 0, 360, 640));
  auto container = std::make_shared<os::ui::View>(os::ui::makeRect(0, 0, 360, 640));
  if (shown) window->addSubview(container);
  m->SetCameraView(container);
  m->StartPreview();
  m->SetServerUrl(url);
  m->ConnectToServer();
  m->StartLiveVideo_andAudio(1, 1);
  // The main thread sleeps until work is posted to it, as the app's run loop does
  // (MainLoop::runUntil would wake it every 5 ms to poll, CPU the engine does not
  // spend).
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    loop.runUntilIdle();
    os::RunLoop::main().waitForPostedForTesting(std::chrono::duration<double>(end - now).count());
  }
  auto frames = m->core()->cameraSource()->session()->framesMade();
  auto dropped = m->core()->framesDropped();
  auto h264 = m->core()->h264Encoder();
  long long sent = h264 ? (long long)h264->framesSubmitted() : 0;
  // The parent reads the frames sent on descriptor 3.
  if (fcntl(kSentFd, F_GETFD) != -1) dprintf(kSentFd, "%lld\n", sent);
  auto threads = threadCpu();
  m->Disconnect();
  m->StopLive();
  loop.runUntilIdle();
  std::printf("    frames made %lld, dropped before the GL stages %lld, encoded and sent %lld\n", (long long)frames,
              (long long)dropped, sent);
  std::vector<std::pair<double, std::string>> sorted;
  for (auto& [name, cpu] : threads) sorted.push_back({cpu, name});
  std::sort(sorted.rbegin(), sorted.rend());
  for (auto& [cpu, name] : sorted)
    if (cpu >= 0.05) std::printf("    thread %-18s %6.2f CPU-s\n", name.c_str(), cpu);
  std::fflush(stdout);
  return 0;
}

struct Usage {
  double cpu = 0;
  long peakKb = 0;
  int status = -1;
  long long framesSent = 0;
  double msPerFrame() const { return framesSent > 0 ? cpu * 1000 / double(framesSent) : 0; }
};

Usage waitFor(pid_t pid) {
  Usage u;
  rusage r{};
  wait4(pid, &u.status, 0, &r);
  u.cpu = double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  u.peakKb = r.ru_maxrss;
  return u;
}

Usage engineSide(const char* self, const std::string& url, double seconds, bool beauty, bool shown = false) {
  std::string s = std::to_string(seconds);
  static const std::vector<std::string> environment = startingEnvironment();
  std::vector<char*> envp;
  for (auto& var : environment) envp.push_back(const_cast<char*>(var.c_str()));
  envp.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], kSentFd);
    execle(self, self, "--engine", url.c_str(), s.c_str(), beauty ? "beauty" : "plain", shown ? "shown" : "headless",
           nullptr, envp.data());
    _exit(127);
  }
  close(fds[1]);
  char text[32] = {};
  ssize_t n = 0, got = 0;
  while (got < ssize_t(sizeof text) - 1 && (n = read(fds[0], text + got, sizeof text - 1 - got)) > 0) got += n;
  close(fds[0]);
  Usage u = waitFor(pid);
  u.framesSent = std::atoll(text);
  return u;
}

// `filter`: the video filter from the 480 x 640 test picture to the 360 x 640 4:2:0
// picture libx264 takes. ffmpeg drops no frame: it sends the duration's every frame.
Usage ffmpegSide(const std::string& url, double seconds, const char* filter) {
  std::string duration = std::to_string(int(seconds));
  pid_t pid = fork();
  if (pid == 0) {
    execlp("ffmpeg", "ffmpeg", "-loglevel", "error", "-re", "-f", "lavfi", "-i", "testsrc2=size=480x640:rate=20",
           "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", duration.c_str(), "-vf", filter,
           "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-b:v", "600k", "-g", "20", "-bf", "0",
           "-c:a", "aac", "-b:a", "64k", "-ac", "1", "-f", "flv", url.c_str(), nullptr);
    _exit(127);
  }
  Usage u = waitFor(pid);
  u.framesSent = (long long)(int(seconds)) * 20;
  return u;
}

constexpr const char* kPlainFilter = "scale=360:640,format=yuv420p";
// The beauty look's kind of work: RGB, a Gaussian blur of it, the blur laid over the
// picture in soft light, back to 4:2:0.
constexpr const char* kBlendFilter =
    "scale=360:640,format=gbrp,split[p][b];[b]gblur=sigma=4[s];[p][s]blend=all_mode=softlight,format=yuv420p";

// The round whose CPU per frame sent is the median of the side's rounds.
Usage median(std::vector<Usage> rounds) {
  std::sort(rounds.begin(), rounds.end(), [](const Usage& a, const Usage& b) { return a.msPerFrame() < b.msPerFrame(); });
  return rounds[rounds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--engine")
    return runEngine(argv[2], std::atof(argv[3]), std::string(argv[4]) == "beauty", std::string(argv[5]) == "shown");
  double seconds = argc > 1 ? std::atof(argv[1]) : 20;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const char* earlier = argc > 3 ? argv[3] : nullptr;
  StreamServerOptions so;
  so.record = false;
  StreamServer server(so);
  if (!server.running()) {
    std::fprintf(stderr, "nginx did not start: %s\n", server.errorLog().c_str());
    return 1;
  }
  std::printf("%g s each, %d rounds, 360x640 @ 20, 600k + 64k, to %s\n", seconds, rounds,
              server.rtmpURL("...").c_str());
  // The sides take turns, round after round, so that a change in the machine's load
  // falls on all of them alike.
  std::vector<Usage> on, off, shown, ff, blend, earlierOn, earlierOff;
  for (int r = 1; r <= rounds; ++r) {
    std::printf("round %d\n  engine, beauty on:\n", r);
    std::fflush(stdout);
    on.push_back(engineSide(argv[0], server.rtmpURL("engine-beauty"), seconds, true));
    std::printf("  engine, beauty off:\n");
    std::fflush(stdout);
    off.push_back(engineSide(argv[0], server.rtmpURL("engine-plain"), seconds, false));
    std::printf("  engine, beauty on, preview in a window:\n");
    std::fflush(stdout);
    shown.push_back(engineSide(argv[0], server.rtmpURL("engine-shown"), seconds, true, true));
    if (earlier) {
      std::printf("  earlier engine, beauty on:\n");
      std::fflush(stdout);
      earlierOn.push_back(engineSide(earlier, server.rtmpURL("earlier-beauty"), seconds, true));
      std::printf("  earlier engine, beauty off:\n");
      std::fflush(stdout);
      earlierOff.push_back(engineSide(earlier, server.rtmpURL("earlier-plain"), seconds, false));
    }
    ff.push_back(ffmpegSide(server.rtmpURL("ffmpeg"), seconds, kPlainFilter));
    blend.push_back(ffmpegSide(server.rtmpURL("ffmpeg-blend"), seconds, kBlendFilter));
    std::printf("  ms per frame sent: on %.2f, off %.2f, shown %.2f, ffmpeg %.2f, ffmpeg blend %.2f\n",
                on.back().msPerFrame(), off.back().msPerFrame(), shown.back().msPerFrame(), ff.back().msPerFrame(),
                blend.back().msPerFrame());
  }
  const Usage mOn = median(on), mOff = median(off), mShown = median(shown), mFf = median(ff), mBlend = median(blend);
  std::printf("\nmedians of %d rounds\n%-28s %7s %8s %7s %9s %11s %12s\n", rounds, "side", "CPU-s", "peak MB",
              "frames", "ms/frame", "x ffmpeg", "x its anchor");
  // `anchor`: the ffmpeg row the side is set beside, per frame sent.
  auto row = [&](const char* name, const Usage& u, const Usage* anchor) {
    double perFrame = u.msPerFrame();
    double vsPlain = mFf.msPerFrame() > 0 ? perFrame / mFf.msPerFrame() : 0;
    std::printf("%-28s %7.2f %8.1f %7lld %9.2f %11.2f", name, u.cpu, u.peakKb / 1024.0, u.framesSent, perFrame, vsPlain);
    if (anchor && anchor->msPerFrame() > 0) std::printf(" %12.2f", perFrame / anchor->msPerFrame());
    std::printf("%s\n", u.status == 0 ? "" : "  (failed)");
  };
  row("engine, beauty on", mOn, &mBlend);
  row("engine, beauty off", mOff, &mFf);
  row("engine, on, shown", mShown, &mBlend);
  if (earlier) {
    row("earlier engine, beauty on", median(earlierOn), &mBlend);
    row("earlier engine, beauty off", median(earlierOff), &mFf);
  }
  row("ffmpeg", mFf, nullptr);
  row("ffmpeg, RGB, gblur, blend", mBlend, nullptr);
  return 0;
}
