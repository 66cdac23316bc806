// The media player against FFmpeg's own reader on the same live: a 360x640@20 test
// pattern with a 1-second GOP, published in real time to a local nginx-rtmp. The
// first-frame runs read a live ffmpeg publishes (with the stream metadata FFmpeg's
// reader needs to open it on a short analysis); the delay and long-live runs read
// the test publisher's live, whose pictures carry their capture time.
//
//   TimeToFirstFrame/Ours            MediaPlayer in live mode (FLV forced, no probing):
//                                    from prepareToPlay to the first picture shown
//   TimeToFirstFrame/FFmpegDefault   ffmpeg -i URL -frames:v 1 -f null -
//   TimeToFirstFrame/FFmpegNoBuffer  ffmpeg -fflags nobuffer -analyzeduration 500000
//                                    -i URL -frames:v 1 -f null -
//   GlassToViewer/Rtmp, /HttpFlv     capture time burnt into each picture against the
//                                    wall clock when the player shows it (HTTP-FLV
//                                    through the devserver's relay)
//   GlassToViewer/*AfterStarvation  the same, measured 3 s after 8 s during which the
//                                    player's threads shared one core, at the lowest
//                                    priority, with four busy loops (the publisher ran
//                                    on): a live that fell behind should have caught
//                                    up (lowering the priority back needs root)
//   GlassToViewer/FFmpegRtmp         the same delay for ffmpeg reading the live and
//                                    decoding to raw pictures (-fflags nobuffer),
//                                    stamps read from the pictures it writes
//   LongLive                         CPU seconds per second of playback, and RSS at
//                                    the start and the end (PX_BENCH_LIVE_SECONDS,
//                                    default 60; 600 for the ten-minute figure)
//
//   cmake --preset release -DPX_BENCH=ON && cmake --build build/release --target pexora_bench_player
//   build/release/bench/pexora_bench_player
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/Room.h"
#include "os/media/MediaPlayer.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/View.h"
#include "tests/support/os/MainLoop.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/media/TestStream.h"

namespace {

using namespace px::test;
using os::media::MediaPlayer;

StreamServer* gServer = nullptr;
pid_t gPublisher = -1;
pid_t gReferencePublisher = -1;
const char* kStream = "bench";
const char* kReferenceStream = "reference";

double steadyNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double cpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double rssMb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  return 0;
}

// The publisher in a child process of its own, so its encoding is not counted here.
void startPublisher(const std::string& url) {
  gPublisher = fork();
  if (gPublisher == 0) {
    TestStreamOptions o;
    o.width = 360;
    o.height = 640;
    o.fps = 20;
    o.gop = 20;
    TestStreamPublisher p(url, o);
    if (!p.start()) _exit(2);
    for (;;) pause();
  }
}

// The same picture size, rate and GOP from ffmpeg, with a tone.
void startReferencePublisher(const std::string& url) {
  gReferencePublisher = fork();
  if (gReferencePublisher == 0) {
    int devnull = ::open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-re", "-f", "lavfi", "-i", "testsrc2=size=360x640:rate=20", "-f", "lavfi",
           "-i", "sine=frequency=440:sample_rate=44100", "-c:v", "libx264", "-preset", "veryfast", "-tune",
           "zerolatency", "-g", "20", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-f", "flv",
           url.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

std::shared_ptr<MediaPlayer> livePlayer(const std::string& url) {
  os::media::PlayerOptions o = os::media::PlayerOptions::defaults();
  o.logReport = false;
  auto p = MediaPlayer::make(url, o);
  p->setLiveMode(true);
  p->setShouldAutoplay(true);
  p->view()->setFrame({0, 0, 360, 640});
  return p;
}

void Ours(benchmark::State& state) {
  MainLoop loop;
  for (auto _ : state) {
    auto p = livePlayer(gServer->rtmpURL(kReferenceStream));
    double t0 = steadyNow();
    p->prepareToPlay();
    bool shown = loop.runUntil([&] { return p->displayedFrameCount() > 0; }, 15);
    double t = steadyNow() - t0;
    p->shutdown();
    if (!shown) state.SkipWithError("no picture");
    state.SetIterationTime(t);
  }
}

double runFFmpeg(const std::vector<std::string>& args) {
  double t0 = steadyNow();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int devnull = ::open("/dev/null", 1);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execvp("ffmpeg", argv.data());
    _exit(127);
  }
  // A reader that never gets its frame is stopped after 20 s and counts as failed.
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (steadyNow() - t0 > 20) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? steadyNow() - t0 : -1;
}

// ffmpeg's first picture of the reference live, with the reading flags of a row.
void ffmpegFirstFrame(benchmark::State& state, const std::vector<std::string>& flags) {
  for (auto _ : state) {
    std::vector<std::string> args{"ffmpeg", "-nostdin"};
    args.insert(args.end(), flags.begin(), flags.end());
    args.insert(args.end(), {"-i", gServer->rtmpURL(kReferenceStream), "-frames:v", "1", "-f", "null", "-"});
    double t = runFFmpeg(args);
    if (t < 0) {
      state.SkipWithError("ffmpeg gave no frame");
      break;
    }
    state.SetIterationTime(std::max(t, 0.0));
  }
}

// Every thread of this process on `cpus` at `nice` (threads keep the mask they
// were made with, so the player's threads are moved one by one).
void pinProcess(const cpu_set_t& cpus, int nice) {
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') {
        pid_t tid = pid_t(std::atoi(e->d_name));
        sched_setaffinity(tid, sizeof cpus, &cpus);
        setpriority(PRIO_PROCESS, id_t(tid), nice);
      }
    closedir(d);
  }
}

// `seconds` during which this process, at the lowest priority, shares one core
// with four busy loops: its threads get a few percent of a core.
void starve(double seconds) {
  cpu_set_t all, one;
  sched_getaffinity(0, sizeof all, &all);
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  std::vector<pid_t> loops;
  for (int i = 0; i < 4; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      sched_setaffinity(0, sizeof one, &one);
      for (;;) asm volatile("" ::: "memory");
    }
    loops.push_back(pid);
  }
  pinProcess(one, 19);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  for (pid_t pid : loops) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pinProcess(all, 0);
}

// Delay from capture to display over `seconds` of playback: mean, 95th percentile.
// With `starved`, measured after a starved spell.
void glassToViewer(benchmark::State& state, const std::string& url, double seconds, double starved = 0) {
  MainLoop loop;
  for (auto _ : state) {
    auto p = livePlayer(url);
    p->prepareToPlay();
    if (!loop.runUntil([&] { return p->displayedFrameCount() > 0; }, 15)) {
      state.SkipWithError("no picture");
      break;
    }
    loop.runUntil([] { return false; }, 2);  // past the start-up catch-up
    if (starved > 0) {
      // The main loop is starved too (it pumps nothing meanwhile, as a frozen
      // main thread would not); the player's threads carry on as they can.
      starve(starved);
      loop.runUntil([] { return false; }, 3);
    }
    std::vector<double> delays;
    std::uint64_t last = 0;
    double end = steadyNow() + seconds;
    while (steadyNow() < end) {
      loop.runUntil([&] { return p->displayedFrameCount() != last; }, 1);
      last = p->displayedFrameCount();
      if (auto s = readFrameStamp(p->currentVideoFrame())) delays.push_back(double(wallClockMs() - s->captureTimeMs));
    }
    p->shutdown();
    std::sort(delays.begin(), delays.end());
    double sum = 0;
    for (double d : delays) sum += d;
    state.counters["mean_ms"] = delays.empty() ? -1 : sum / double(delays.size());
    state.counters["p95_ms"] = delays.empty() ? -1 : delays[delays.size() * 95 / 100];
    state.counters["frames"] = double(delays.size());
    state.SetIterationTime(seconds);
  }
}

// Glass to viewer over RTMP from the origin, or over HTTP-FLV through the devserver's
// relay of it.
void glassToViewerOver(benchmark::State& state, bool httpFlv, double starved) {
  if (!httpFlv) return glassToViewer(state, gServer->rtmpURL(kStream), 10, starved);
  devserver::DevServer dev;
  dev.start();
  devserver::world::LiveOptions o;
  o.rtmpOrigin = "rtmp://127.0.0.1:" + std::to_string(gServer->port()) + "/live";
  devserver::world::configureLive(dev, o);
  glassToViewer(state, dev.baseURL() + "/live/" + kStream + ".flv", 10, starved);
}

// ffmpeg reading the same live and writing raw pictures to a pipe; each picture's
// stamp is read as it arrives.
void GlassToViewerFFmpegRtmp(benchmark::State& state) {
  const int w = 360, h = 640;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe");
      break;
    }
    std::string url = gServer->rtmpURL(kStream);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      int devnull = ::open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      close(fds[0]);
      execlp("ffmpeg", "ffmpeg", "-nostdin", "-fflags", "nobuffer", "-flags", "low_delay", "-i", url.c_str(), "-an",
             "-pix_fmt", "yuv420p", "-f", "rawvideo", "-", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    const std::size_t frameBytes = std::size_t(w) * h * 3 / 2;
    std::vector<std::uint8_t> buf(frameBytes);
    std::vector<double> delays;
    double start = steadyNow(), end = start + 12;
    while (steadyNow() < end) {
      std::size_t got = 0;
      while (got < frameBytes) {
        ssize_t n = ::read(fds[0], buf.data() + got, frameBytes - got);
        if (n <= 0) break;
        got += std::size_t(n);
      }
      if (got < frameBytes) break;
      if (steadyNow() - start < 2) continue;  // past the start-up catch-up, as for ours
      auto frame = os::media::VideoFrame::allocate(os::media::PixelFormat::I420, w, h);
      for (int y = 0; y < h; ++y)
        std::memcpy(frame.data[0] + std::size_t(y) * frame.linesize[0], buf.data() + std::size_t(y) * w, w);
      for (int y = 0; y < h / 2; ++y) {
        std::memcpy(frame.data[1] + std::size_t(y) * frame.linesize[1], buf.data() + std::size_t(w) * h + std::size_t(y) * (w / 2), w / 2);
        std::memcpy(frame.data[2] + std::size_t(y) * frame.linesize[2],
                    buf.data() + std::size_t(w) * h * 5 / 4 + std::size_t(y) * (w / 2), w / 2);
      }
      if (auto s = readFrameStamp(frame)) delays.push_back(double(wallClockMs() - s->captureTimeMs));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    std::sort(delays.begin(), delays.end());
    double sum = 0;
    for (double d : delays) sum += d;
    state.counters["mean_ms"] = delays.empty() ? -1 : sum / double(delays.size());
    state.counters["p95_ms"] = delays.empty() ? -1 : delays[delays.size() * 95 / 100];
    state.counters["frames"] = double(delays.size());
    state.SetIterationTime(10);
  }
}

void LongLive(benchmark::State& state) {
  const char* env = std::getenv("PX_BENCH_LIVE_SECONDS");
  double seconds = env ? std::atof(env) : 60;
  MainLoop loop;
  for (auto _ : state) {
    auto p = livePlayer(gServer->rtmpURL(kStream));
    p->prepareToPlay();
    if (!loop.runUntil([&] { return p->displayedFrameCount() > 0; }, 15)) {
      state.SkipWithError("no picture");
      break;
    }
    loop.runUntil([] { return false; }, 2);
    double rss0 = rssMb(), cpu0 = cpuSeconds(), t0 = steadyNow();
    std::uint64_t shown0 = p->displayedFrameCount();
    double peak = rss0;
    while (steadyNow() - t0 < seconds) {
      loop.runUntil([] { return false; }, 1);
      peak = std::max(peak, rssMb());
    }
    double wall = steadyNow() - t0;
    state.counters["cpu_s_per_s"] = (cpuSeconds() - cpu0) / wall;
    state.counters["rss_start_mb"] = rss0;
    state.counters["rss_end_mb"] = rssMb();
    state.counters["rss_peak_mb"] = peak;
    state.counters["fps_shown"] = double(p->displayedFrameCount() - shown0) / wall;
    state.counters["dropped"] = double(p->droppedFrameCount());
    p->shutdown();
    state.SetIterationTime(wall);
  }
}

}  // namespace

// Every row, in the order they run: first frames (ms, five runs), then delays (one
// run of seconds each).
void registerRows() {
  auto firstFrame = [](const std::string& name, auto fn) {
    benchmark::RegisterBenchmark(("TimeToFirstFrame/" + name).c_str(), fn)
        ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
  };
  auto seconds = [](const std::string& name, auto fn) {
    benchmark::RegisterBenchmark(name.c_str(), fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
  };
  firstFrame("Ours", Ours);
  const std::pair<const char*, std::vector<std::string>> ffmpegRows[] = {
      {"FFmpegDefault", {}},
      {"FFmpegNoBuffer", {"-fflags", "nobuffer", "-analyzeduration", "500000"}},
  };
  for (const auto& [name, flags] : ffmpegRows)
    firstFrame(name, [flags = flags](benchmark::State& st) { ffmpegFirstFrame(st, flags); });
  enum class Reader { Rtmp, HttpFlv, FFmpeg };
  struct GlassRow {
    const char* name;
    Reader reader;
    double starved;  // seconds of starvation before the measure, 0 none
  };
  const GlassRow glassRows[] = {
      {"Rtmp", Reader::Rtmp, 0},
      {"HttpFlv", Reader::HttpFlv, 0},
      {"FFmpegRtmp", Reader::FFmpeg, 0},
      {"RtmpAfterStarvation", Reader::Rtmp, 8},
      {"HttpFlvAfterStarvation", Reader::HttpFlv, 8},
  };
  for (const auto& r : glassRows)
    seconds(std::string("GlassToViewer/") + r.name, [r](benchmark::State& st) {
      if (r.reader == Reader::FFmpeg) GlassToViewerFFmpegRtmp(st);
      else glassToViewerOver(st, r.reader == Reader::HttpFlv, r.starved);
    });
  seconds("LongLive", LongLive);
}

int main(int argc, char** argv) {
  StreamServerOptions options;
  options.record = false;
  StreamServer server(options);
  if (!server.running()) {
    std::fprintf(stderr, "nginx-rtmp did not start:\n%s\n", server.errorLog().c_str());
    return 1;
  }
  gServer = &server;
  startPublisher(server.rtmpURL(kStream));
  startReferencePublisher(server.rtmpURL(kReferenceStream));
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the publish is under way
  registerRows();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (pid_t pid : {gPublisher, gReferencePublisher}) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  return 0;
}
