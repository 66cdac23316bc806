// The push engine's path against ffmpeg, publishing the same synthetic input (the
// test pattern and its tone, written once to raw files) in real time to the same
// nginx-rtmp, each in a child process of its own:
//
//   Ours:    raw files (paced) -> libx264 (veryfast, zerolatency, ABR 600k, keyint 20,
//            no B-frames) -> H.264 packetiser -> AAC encoder (64k) -> packet queues ->
//            RTMP session (librtmp with the engine's additions)
//   FFmpeg:  ffmpeg -re ... -c:v libx264 -preset veryfast -tune zerolatency -b:v 600k
//            -g 20 -bf 0 -c:a aac -b:a 64k -f flv rtmp://...
//
// Reported per run: CPU seconds per minute of stream, frames sent (decoded from the
// server's recording) and dropped (made but not recorded), achieved bit rate, time
// from start to the first key frame at the server, peak RSS; then the ratios.
//
//   cmake --preset release && cmake --build build/release --target pexora_bench_push
//   build/release/bench/pexora_bench_push
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "tests/broadcast/support/FlvFile.h"
#include "tests/broadcast/support/PushPipeline.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/media/TestStream.h"

namespace {

namespace fs = std::filesystem;
using namespace px::test;

constexpr double kSeconds = 20;
constexpr int kFps = 20, kWidth = 360, kHeight = 640, kRate = 44100;

std::string gSelf;
fs::path gDir;

double steadyNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The synthetic input, once: I420 pictures and mono s16 sound.
void writeInput() {
  fs::create_directories(gDir);
  if (fs::exists(gDir / "video.yuv") && fs::exists(gDir / "audio.pcm")) return;
  TestStreamOptions o;
  o.width = kWidth;
  o.height = kHeight;
  o.fps = kFps;
  std::ofstream v(gDir / "video.yuv", std::ios::binary), a(gDir / "audio.pcm", std::ios::binary);
  std::int64_t samples = 0;
  for (int i = 0; i < int(kSeconds * kFps); ++i) {
    auto f = drawTestPattern(o, i, 0);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < f.planeHeight(p); ++y)
        v.write(reinterpret_cast<char*>(f.data[p] + std::size_t(y) * f.linesize[p]), f.planeWidthBytes(p));
    std::int64_t target = std::int64_t(i + 1) * kRate / kFps;
    for (; samples < target; ++samples) {
      auto s = std::int16_t(9000 * std::sin(2 * M_PI * 440 * double(samples) / kRate));
      a.write(reinterpret_cast<char*>(&s), 2);
    }
  }
}

// Our path in this (child) process: the raw files read at real-time pace.
int runOurs(const std::string& url) {
  PushPipeline p({url, 0});
  if (!p.x264) return 2;
  p.startSession();
  std::ifstream v(gDir / "video.yuv", std::ios::binary), a(gDir / "audio.pcm", std::ios::binary);
  auto t0 = std::chrono::steady_clock::now();
  std::int64_t samples = 0;
  for (int i = 0; i < int(kSeconds * kFps); ++i) {
    std::this_thread::sleep_until(t0 + std::chrono::microseconds(std::int64_t(i) * 1000000 / kFps));
    // The microphone's buffers lead the camera's encoded pictures (as on a phone,
    // where a picture reaches the encoder's output a frame or two after capture).
    std::int64_t target = std::int64_t(i + 1) * kRate / kFps;
    int n = int(target - samples);
    auto s = os::media::AudioFrame::allocate(os::media::SampleFormat::S16, kRate, 1, n);
    a.read(reinterpret_cast<char*>(s.data[0]), std::streamsize(n) * 2);
    s.pts = samples * 1000000 / kRate;
    samples = target;
    p.aac->pushAudio(s);
    if (i == 0)
      for (int k = 0; k < 100 && !p.aac->configed(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto f = os::media::VideoFrame::allocate(os::media::PixelFormat::I420, kWidth, kHeight);
    for (int pl = 0; pl < 3; ++pl)
      for (int y = 0; y < f.planeHeight(pl); ++y)
        v.read(reinterpret_cast<char*>(f.data[pl] + std::size_t(y) * f.linesize[pl]), f.planeWidthBytes(pl));
    f.pts = std::int64_t(i) * 1000000 / kFps;
    p.follow->pushVideo(f);
  }
  // Let the queues empty and the last sends finish, then end the publish.
  p.x264->flush();
  p.waitSent(5);
  p.stop();
  p.session->sendQueue()->sync([] {});
  p.session.reset();
  return 0;
}

struct RunResult {
  double cpuSeconds = 0, wallSeconds = 0, firstKeyMs = -1, rssMb = 0, kbps = 0;
  int framesSent = 0, framesDropped = 0;
  bool ok = false;
};

bool hasKeyFrame(const std::string& path) {
  for (auto& t : readFlvTags(path))
    if (t.type == 9 && t.body.size() > 1 && t.body[0] == 0x17 && t.body[1] == 0x01) return true;
  return false;
}

RunResult run(bool ours) {
  RunResult r;
  StreamServer server;
  if (!server.running()) return r;
  std::string stream = ours ? "ours" : "ffmpeg";
  std::string url = server.rtmpURL(stream);
  std::string rec = server.recordingPath(stream);
  double start = steadyNow();
  pid_t pid = fork();
  if (pid == 0) {
    if (ours) {
      execl(gSelf.c_str(), gSelf.c_str(), "--push-child", url.c_str(), gDir.c_str(), static_cast<char*>(nullptr));
    } else {
      std::string v = (gDir / "video.yuv").string(), a = (gDir / "audio.pcm").string();
      std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
      execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "rawvideo", "-pix_fmt", "yuv420p",
             "-s", size.c_str(), "-r", "20", "-i", v.c_str(), "-re", "-f", "s16le", "-ar", "44100", "-ac", "1", "-i",
             a.c_str(), "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-b:v", "600k", "-g", "20",
             "-bf", "0", "-c:a", "aac", "-b:a", "64k", "-f", "flv", url.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  for (;;) {
    if (r.firstKeyMs < 0 && fs::exists(rec) && hasKeyFrame(rec)) r.firstKeyMs = (steadyNow() - start) * 1000;
    pid_t w = wait4(pid, &status, WNOHANG, &ru);
    if (w == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(r.firstKeyMs < 0 ? 2 : 50));
  }
  r.wallSeconds = steadyNow() - start;
  r.cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  r.rssMb = double(ru.ru_maxrss) / 1024;
  for (int k = 0; k < 200 && server.accessLog().find(stream) == std::string::npos; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto report = inspectStreamFile(rec);
  r.framesSent = report.videoFrames;
  r.framesDropped = int(kSeconds * kFps) - report.videoFrames;
  std::uint64_t bytes = 0;
  for (auto& t : readFlvTags(rec)) bytes += t.body.size();
  r.kbps = double(bytes) * 8 / 1000 / kSeconds;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && report.error.empty();
  return r;
}

std::map<std::string, RunResult> gResults;

void report(benchmark::State& state, const RunResult& r) {
  state.counters["cpu_s_per_min"] = r.cpuSeconds * 60 / kSeconds;
  state.counters["frames_sent"] = r.framesSent;
  state.counters["frames_dropped"] = r.framesDropped;
  state.counters["kbit_per_s"] = r.kbps;
  state.counters["first_key_ms"] = r.firstKeyMs;
  state.counters["rss_mb"] = r.rssMb;
  if (!r.ok) state.SkipWithError("the publish failed");
}

void EnginePath(benchmark::State& state) {
  for (auto _ : state) {
    auto r = run(true);
    state.SetIterationTime(r.wallSeconds);
    gResults["ours"] = r;
    report(state, r);
  }
}

void FFmpeg(benchmark::State& state) {
  for (auto _ : state) {
    auto r = run(false);
    state.SetIterationTime(r.wallSeconds);
    gResults["ffmpeg"] = r;
    report(state, r);
  }
}

}  // namespace

BENCHMARK(EnginePath)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(FFmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  gSelf = fs::canonical("/proc/self/exe").string();
  if (argc >= 4 && std::strcmp(argv[1], "--push-child") == 0) {
    gDir = argv[3];
    return runOurs(argv[2]);
  }
  gDir = fs::temp_directory_path() / "pexora-bench-push";
  writeInput();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (gResults.count("ours") && gResults.count("ffmpeg")) {
    auto& o = gResults["ours"];
    auto& f = gResults["ffmpeg"];
    std::printf("\nours / ffmpeg: CPU %.2fx, RSS %.2fx, bit rate %.2fx, first key frame %.2fx; frames sent %d / %d, dropped %d / %d\n",
                o.cpuSeconds / f.cpuSeconds, o.rssMb / f.rssMb, o.kbps / f.kbps, o.firstKeyMs / f.firstKeyMs, o.framesSent,
                f.framesSent, o.framesDropped, f.framesDropped);
  }
  benchmark::Shutdown();
  return 0;
}
