// What checking an uploaded picture costs the server, for a picture whose zlib stream
// runs on past the rows its header declares: a PNG of 100 x 100 whose stream goes on
// with 4 GiB of zeros (a file of about 4.2 MB, every checksum right).
//
//  * Decode_PastItsRows: Image::fromData on it (what the app's decode costs too), in
//    the process's CPU time (counter cpu_s) and whether it decoded.
//  * Upload_PastItsRows/4: one upload of it as a chat picture, over HTTP, to the
//    devserver in this process, sent from a child process so that this process's
//    figures are the server's alone: its CPU (server_cpu_s) and the reply's status.
//    /2: the same with 2 GiB of zeros (a file of about 2.1 MB, within what a chat
//    picture may weigh, so that it reaches the decoder).
//  * Upload_Burst: 32 of the 4 GiB ones at once from two accounts, and an honest chat
//    picture (640 wide, JPEG at 0.6) sent 200 ms later; counters: the server's CPU
//    (server_cpu_s) until it has no picture left to check (server_busy_s), the growth
//    of its resident memory at its peak (server_rss_growth_mb), how long the honest
//    one took (honest_s; the client gives up after 20 s) and its status.
//  * Decode_MostAPictureMayDeclare: Image::fromData on a PNG of 2048 x 2048 RGBA at
//    16 bits whose rows are zeros (33.6 MB of rows in a file of about 33 KB: the most
//    a head or chat picture may declare, and a valid picture), the process's CPU time
//    a decode (cpu_s).
//  * Upload_BurstFromSixAccounts: 96 of those at once from six accounts (16 each, the
//    tokens an account may hold), and an honest chat picture (640 x 640, JPEG at 0.6)
//    from a seventh sent 200 ms later; counters: how long the honest one took
//    (honest_s) and its status, the server's CPU until it has no picture left to check
//    (server_cpu_s, server_busy_s), the pictures stored, and the process's resident
//    memory before the burst (rss_before_mb), at its peak (rss_peak_mb) and 15 s after
//    the last check ended (rss_after_15s_mb).
//
// Figures (release, an 8-core VM shared with other builds), the check before it was
// bounded and after: decoding it 8.58 s of CPU (it decoded) and 0.15 ms (refused);
// its upload 8.23 s of the server's CPU (stored) and 11 ms (refused for its size);
// the 2.1 MB one 4.11 s (stored) and 8 ms (refused as no picture); the burst 132 s of
// CPU over 40 s, 298 MB of memory more at the peak and the honest picture not
// answered within the client's 20 s, against 0.29 s of CPU over 0.33 s, 145 MB (the
// bodies as they arrive, each refused as soon as it is whole) and 3 ms.
//
// Figures (release, the same VM under a load of 15-20 from other builds), before the
// PNG was inflated once and the checks took their slots fairly and gave their memory
// back, and after: decoding the most a picture may declare 0.19-0.24 s of CPU against
// 0.10-0.14 s (it decodes either way: its rows are inflated once instead of twice);
// the burst of 96 from six accounts kept the honest picture waiting 4.2-7.4 s against
// 0.11-0.22 s, and took the resident memory from 48 MB to a peak of 974-1004 MB, still
// 970-1000 MB 15 s after the last check, against 48 MB, a peak of 131 MB and 66 MB 15 s
// after (the server's CPU 24-32 s against 17-26 s). The same burst of GIFs (a
// 2048 x 2047 screen) left 964 MB held before the server fixed its allocator's
// thresholds, 53 MB after.
//
//  * Upload_BurstOnFewWorkers: 80 of those at once from five accounts (16 each) to a
//    server of 32 workers, and an honest chat picture from a sixth sent 200 ms later:
//    each upload waiting for its check holds a worker, so the honest one waits for a
//    worker before it can wait for its check. Counters: how long the honest one took
//    (honest_s) and its status, the uploads stored and those refused at once because
//    their account had a few waiting already (refused_at_once), and how long the
//    server had pictures to check (server_busy_s). Since an account's uploads past
//    four waiting are refused, Upload_BurstFromSixAccounts stores fewer of its 96.
//
// Figures (release, 8 cores under a load of 9-12 from other builds), before an
// account's uploads past four waiting were refused and after: the burst on 32
// workers kept the honest picture waiting 2.40-2.88 s against 0.03-0.06 s (80 stored
// against 24, 56 refused at once), the server checking pictures for 4.4-4.7 s
// against 1.3-1.5 s; the burst of 96 from six accounts stores 28 of them.
//
//  * Decode_SmallPicture/0..5: Image::fromData on small pictures declaring large
//    ones, as the app decodes a picture: the process's CPU (cpu_s), the peak of its
//    resident memory over what it held before (peak_mb) and whether it decoded. /0 a
//    JPEG of 200 arithmetic-coded scans over 4096 x 4096 (3.4 KB), /1 one of 201 scans
//    over 1024 x 1024, /2 a progressive JPEG of 4096 x 4096 of full-resolution colour
//    (517 bytes), /3 a GIF of a 4096 x 4095 screen with two one-pixel frames restoring
//    what was under them (66 bytes), /4 one such frame (43 bytes), /5 /3 cut before
//    its trailer (65 bytes), /6 below.
//  * Upload_ArithmeticScans: one upload of a JPEG of 200 arithmetic scans over
//    2048 x 2048 as a chat picture: the server's CPU and the reply's status.
//  * Upload_GifsOfManyFrames: 128 uploads at once, from 32 accounts, of a GIF of
//    1,000 frames on a 64 x 64 screen (23 KB, each frame 16 KB of pixels): the
//    server's resident memory before, at the peak and 5 s after.
//
// Figures (Decode_SmallPicture's code built alone at -O2 against the release build's
// libraries, the full release build not being made in time on 8 cores under a load
// of 30-38 from other builds), before a decode counted its whole working memory and
// a JPEG's scans from its markers, and after: /0 decoded in 0.87 s of CPU at a peak
// of 96 MB, against refused from its markers in under a millisecond, taking nothing;
// /1 refused after its 200 scans were decoded (0.04 s), against refused taking
// nothing; /2 decoded at a peak of 160 MB (0.41 s), against refused from its headers
// (its 96 MB of coefficients and 64 MB of pixels pass the 128 MB a decode may hold);
// /3 decoded at a peak of 256 MB (0.30 s), against 129 MB (0.13 s: its two frames,
// no canvas and no copy of it); /4 at a peak of 192 MB (0.23 s), against 65 MB
// (0.06 s); /5 refused after taking 256 MB (0.32 s), against refused taking nothing.
// Upload_ArithmeticScans (release, 8 cores beside other builds): before, stored
// (200) after 0.32 s of the server's CPU; after, refused from its headers (413) in
// 3.7 ms. Upload_GifsOfManyFrames, the server's resident memory 5 s after the burst
// over what it held before: 160 MB before (a peak of 259 MB), 88 MB once the frames
// came from pages of their own (198 MB), 39-51 MB since giflib's record of every
// frame goes as each frame is read and a check gives its freed pieces back at once
// (150-165 MB). What stays is about a megabyte in each of the C library's arenas
// (one per worker thread, up to eight per core): bursts after the first leave the
// server no larger, and with eight arenas (GLIBC_TUNABLES=glibc.malloc.arena_max=8)
// it is 16 MB.
//
//  * Decode_SmallPicture/6: a GIF of a 1 x 1 screen with 1,000 frames of 4096 x 4096,
//    every pixel one colour (11.6 MB), decoded as the app decodes a picture.
//  * Upload_HonestBurst: 64 honest chat pictures (640 x 640, JPEG at 0.6) at once from
//    32 accounts: the server's CPU until it has no picture left to check
//    (server_cpu_s). Run with --benchmark_repetitions=8 for its spread.
//
// Figures (release, 8 cores under a load of 7-11 from other builds), before an
// animation's pixels over all its frames were bounded from its headers again and a
// check gave its freed memory back only when it had held 8 MB or more, and after: /6
// decoded in 102.5 s of CPU, against refused from its headers in 2.5 ms;
// Upload_HonestBurst 0.70-1.12 s of the server's CPU (16 runs), against 0.64-0.87 s.
// Upload_GifsOfManyFrames, whose checks each hold 16 MB, leaves the server as large
// either way (62-65 MB over what it held before, 5 s after).
//
//   cmake --preset release && cmake --build build/release --target pexora_bench_picture_check
//   build/release/bench/pexora_bench_picture_check
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "devserver/DevServer.h"
#include "os/gfx/Color.h"
#include "os/gfx/GraphicsContext.h"
#include "os/gfx/Image.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/Pictures.h"
#include "tests/support/os/ResidentMemory.h"

namespace {

double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// A chat picture as the app sends one: 640 wide, JPEG at 0.6, of patches of colour.
std::string honestChatPicture(int height) {
  os::gfx::ImageContext ctx({640, double(height)}, false, 1);
  unsigned seed = 7;
  for (int y = 0; y < height; y += 16)
    for (int x = 0; x < 640; x += 16) {
      seed = seed * 1103515245u + 12345u;
      ctx.context().setFillColor(os::gfx::Color::rgb255(int(seed >> 8) & 255, int(seed >> 16) & 255, int(seed >> 24) & 255));
      ctx.context().fillRect(os::gfx::makeRect(x, y, 16, 16));
    }
  os::Bytes bytes = ctx.image()->jpegData(0.6);
  return std::string(bytes.begin(), bytes.end());
}

// Waits until the server has no picture left to check (or ten minutes have passed).
void waitForChecks(const devserver::DevServer& s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
  while (std::chrono::steady_clock::now() < deadline) {
    auto d = s.pictureDecodes();
    if (d.running + d.waiting == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// 100 x 100, its stream going on with `gib` GiB of zeros.
const std::string& craftedPicture(int gib = 4) {
  static std::map<int, std::string> made;
  auto& picture = made[gib];
  if (picture.empty()) {
    os::Bytes b = px::test::pngRunningPastItsRows(100, 100, std::uint64_t(gib) << 30);
    picture.assign(b.begin(), b.end());
  }
  return picture;
}

// An upload as the app makes one: a token for a chat picture (kind 102), then the
// storage's form with its file.
struct Upload {
  std::string uid, token, key;
  const std::string* picture;
};
Upload chatPictureUpload(devserver::DevServer& s, const std::string& uid, const std::string& picture) {
  auto t = px::test::askSampleUser(s, uid, "qiniu.getToken", {{"type", "102"}});
  return {uid, t.get("uptoken").plainText(), t.get("key").plainText() + t.get("fileName").plainText(), &picture};
}

// What the uploads got: each one's status and seconds.
struct Sent {
  std::vector<long> status;
  std::vector<double> seconds;
};

// The uploads sent at once, one thread each, from a child process: the figures of
// this process are then the server's alone. The last one starts 200 ms after the
// others.
Sent sendFromAnotherProcess(const devserver::DevServer& s, const std::vector<Upload>& uploads) {
  const std::string url = s.uploadURL();
  const std::size_t n = uploads.size();
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::vector<long> status(n);
    std::vector<double> seconds(n);
    std::vector<std::thread> senders;
    auto send = [&](std::size_t i) {
      const Upload& u = uploads[i];
      auto start = std::chrono::steady_clock::now();
      status[i] = px::test::httpRequest(url, {},
                                        {{"token", u.token}, {"key", u.key}, {"x:type", "102"}, {"x:uid", u.uid},
                                         {"x:loginKey", "demo-login-key-" + u.uid}, {"file", *u.picture}})
                      .status;
      seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (std::size_t i = 0; i + 1 < n; ++i) senders.emplace_back(send, i);
    if (n > 1) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    send(n - 1);
    for (auto& t : senders) t.join();
    for (std::size_t i = 0; i < n; ++i) {
      (void)!::write(fds[1], &status[i], sizeof status[i]);
      (void)!::write(fds[1], &seconds[i], sizeof seconds[i]);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  Sent sent;
  for (std::size_t i = 0; i < n; ++i) {
    long st = 0;
    double sec = 0;
    if (::read(fds[0], &st, sizeof st) != sizeof st || ::read(fds[0], &sec, sizeof sec) != sizeof sec) break;
    sent.status.push_back(st);
    sent.seconds.push_back(sec);
  }
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return sent;
}

// A burst sent, and every check it began ended: what the uploads got, how long the
// server was busy and its CPU meanwhile. The peak of resident memory (VmHWM) starts
// again as the burst starts.
struct Burst {
  Sent sent;
  double busySeconds = 0, cpuSeconds = 0;
};
Burst sendBurst(devserver::DevServer& s, const std::vector<Upload>& uploads) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = processCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  Burst burst{sendFromAnotherProcess(s, uploads)};
  // The server goes on with what it has taken up after the client gave up.
  waitForChecks(s);
  burst.busySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  burst.cpuSeconds = processCpuSeconds() - before;
  return burst;
}

void Decode_PastItsRows(benchmark::State& state) {
  const std::string& picture = craftedPicture();
  os::Bytes bytes(picture.begin(), picture.end());
  for (auto _ : state) {
    double before = processCpuSeconds();
    auto image = os::gfx::Image::fromData(bytes);
    state.counters["cpu_s"] = processCpuSeconds() - before;
    state.counters["decoded"] = image ? 1 : 0;
  }
  state.counters["file_mb"] = double(picture.size()) / (1 << 20);
}
BENCHMARK(Decode_PastItsRows)->Iterations(1)->Unit(benchmark::kMillisecond);

void Upload_PastItsRows(benchmark::State& state) {
  const std::string& picture = craftedPicture(int(state.range(0)));
  px::test::LiveDevServer s;
  for (auto _ : state) {
    std::vector<Upload> uploads{chatPictureUpload(*s, "10001", picture)};
    double before = processCpuSeconds();
    Sent sent = sendFromAnotherProcess(*s, uploads);
    state.counters["server_cpu_s"] = processCpuSeconds() - before;
    state.counters["status"] = sent.status.empty() ? 0 : double(sent.status[0]);
  }
  state.counters["file_mb"] = double(picture.size()) / (1 << 20);
}
// 4 GiB of zeros (a 4.2 MB file), and 2 GiB (2.1 MB, within a chat picture's bound).
BENCHMARK(Upload_PastItsRows)->Arg(4)->Arg(2)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void Upload_Burst(benchmark::State& state) {
  const std::string& picture = craftedPicture();
  const std::string honest = honestChatPicture(480);
  px::test::LiveDevServer s;
  for (auto _ : state) {
    std::vector<Upload> uploads;
    for (int i = 0; i < 32; ++i) uploads.push_back(chatPictureUpload(*s, i % 2 ? "10002" : "10001", picture));
    uploads.push_back(chatPictureUpload(*s, "10003", honest));
    long rssBefore = px::test::processStatusKB("VmRSS:");
    Burst burst = sendBurst(*s, uploads);
    state.counters["server_busy_s"] = burst.busySeconds;
    state.counters["server_cpu_s"] = burst.cpuSeconds;
    state.counters["server_rss_growth_mb"] = double(px::test::processStatusKB("VmHWM:") - rssBefore) / 1024;
    if (burst.sent.status.size() == uploads.size()) {
      state.counters["honest_s"] = burst.sent.seconds.back();
      state.counters["honest_status"] = double(burst.sent.status.back());
    }
    state.counters["honest_kb"] = double(honest.size()) / 1024;
  }
}
BENCHMARK(Upload_Burst)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// 2048 x 2048 RGBA at 16 bits, its rows zeros: the most a picture may declare.
const std::string& mostAPictureMayDeclare() {
  static const std::string picture = [] {
    os::Bytes b = px::test::pngOfClearRows(2048, 2048, 16);
    return std::string(b.begin(), b.end());
  }();
  return picture;
}

void Decode_MostAPictureMayDeclare(benchmark::State& state) {
  const std::string& picture = mostAPictureMayDeclare();
  os::Bytes bytes(picture.begin(), picture.end());
  double cpu = 0;
  bool decoded = true;
  for (auto _ : state) {
    double before = processCpuSeconds();
    auto image = os::gfx::Image::fromData(bytes);
    cpu += processCpuSeconds() - before;
    decoded = decoded && image;
  }
  state.counters["cpu_s"] = cpu / double(state.iterations());
  state.counters["decoded"] = decoded ? 1 : 0;
  state.counters["file_kb"] = double(picture.size()) / 1024;
}
BENCHMARK(Decode_MostAPictureMayDeclare)->Iterations(10)->Unit(benchmark::kMillisecond);

void Upload_BurstFromSixAccounts(benchmark::State& state) {
  const std::string& picture = mostAPictureMayDeclare();
  const std::string honest = honestChatPicture(640);
  px::test::LiveDevServer s;
  for (auto _ : state) {
    // Accounts the world has not given out: six that send 16 each, a seventh the
    // honest one.
    std::vector<Upload> uploads;
    for (int i = 0; i < 96; ++i) uploads.push_back(chatPictureUpload(*s, std::to_string(20001 + i % 6), picture));
    uploads.push_back(chatPictureUpload(*s, "20007", honest));
    const double rssBefore = double(px::test::processStatusKB("VmRSS:")) / 1024;
    Burst burst = sendBurst(*s, uploads);
    state.counters["server_busy_s"] = burst.busySeconds;
    state.counters["server_cpu_s"] = burst.cpuSeconds;
    const double rssPeak = double(px::test::processStatusKB("VmHWM:")) / 1024;
    std::this_thread::sleep_for(std::chrono::seconds(15));
    state.counters["rss_before_mb"] = rssBefore;
    state.counters["rss_peak_mb"] = rssPeak;
    state.counters["rss_after_15s_mb"] = double(px::test::processStatusKB("VmRSS:")) / 1024;
    const Sent& sent = burst.sent;
    if (sent.status.size() == uploads.size()) {
      state.counters["honest_s"] = sent.seconds.back();
      state.counters["honest_status"] = double(sent.status.back());
      state.counters["stored"] = double(std::count(sent.status.begin(), sent.status.end() - 1, 200L));
    }
  }
}
BENCHMARK(Upload_BurstFromSixAccounts)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void Upload_BurstOnFewWorkers(benchmark::State& state) {
  const std::string& picture = mostAPictureMayDeclare();
  const std::string honest = honestChatPicture(640);
  devserver::Options o;
  o.http.maxWorkers = 32;
  px::test::LiveDevServer s(o);
  for (auto _ : state) {
    std::vector<Upload> uploads;
    for (int i = 0; i < 80; ++i) uploads.push_back(chatPictureUpload(*s, std::to_string(20001 + i % 5), picture));
    uploads.push_back(chatPictureUpload(*s, "20006", honest));
    Burst burst = sendBurst(*s, uploads);
    state.counters["server_busy_s"] = burst.busySeconds;
    const Sent& sent = burst.sent;
    if (sent.status.size() == uploads.size()) {
      state.counters["honest_s"] = sent.seconds.back();
      state.counters["honest_status"] = double(sent.status.back());
      state.counters["stored"] = double(std::count(sent.status.begin(), sent.status.end() - 1, 200L));
      state.counters["refused_at_once"] = double(std::count(sent.status.begin(), sent.status.end() - 1, 429L));
    }
  }
}
BENCHMARK(Upload_BurstOnFewWorkers)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Small pictures that declare large ones, decoded as the app decodes a picture.
struct SmallPicture {
  const char* name;
  os::Bytes data;
};
const std::vector<SmallPicture>& smallPictures() {
  static const std::vector<SmallPicture> all = {
      {"JPEG of 200 arithmetic scans over 4096 x 4096", px::test::jpegOfScans(4096, 4096, 200)},
      {"JPEG of 201 arithmetic scans over 1024 x 1024", px::test::jpegOfScans(1024, 1024, 201)},
      {"progressive JPEG of 4096 x 4096", px::test::progressiveJpegDeclaring(4096, 4096)},
      {"GIF of 4096 x 4095, two frames, restoring", px::test::gifOfFrames(4096, 4095, 2, 3)},
      {"GIF of 4096 x 4095, one frame, restoring", px::test::gifOfFrames(4096, 4095, 1, 3)},
      {"GIF of 4096 x 4095, two frames, no trailer", px::test::gifOfFrames(4096, 4095, 2, 3, false)},
      {"GIF of a 1 x 1 screen, 1,000 frames of 4096 x 4096", px::test::gifOfLargeFrames(1, 1, 1000, 4096, 4096)},
  };
  return all;
}

void Decode_SmallPicture(benchmark::State& state) {
  const SmallPicture& p = smallPictures()[std::size_t(state.range(0))];
  state.SetLabel(p.name);
  for (auto _ : state) {
    const double before = processCpuSeconds();
    os::gfx::ImageRef image;
    state.counters["peak_mb"] =
        double(px::test::residentPeakGrowth([&] { image = os::gfx::Image::fromData(p.data); })) / (1 << 20);
    state.counters["cpu_s"] = processCpuSeconds() - before;
    state.counters["decoded"] = image ? 1 : 0;
  }
  state.counters["file_bytes"] = double(p.data.size());
}
BENCHMARK(Decode_SmallPicture)->DenseRange(0, 6)->Iterations(1)->Unit(benchmark::kMillisecond);

void Upload_ArithmeticScans(benchmark::State& state) {
  const os::Bytes b = px::test::jpegOfScans(2048, 2048, 200);
  const std::string picture(b.begin(), b.end());
  px::test::LiveDevServer s;
  for (auto _ : state) {
    std::vector<Upload> uploads{chatPictureUpload(*s, "10001", picture)};
    const double before = processCpuSeconds();
    Sent sent = sendFromAnotherProcess(*s, uploads);
    state.counters["server_cpu_s"] = processCpuSeconds() - before;
    state.counters["status"] = sent.status.empty() ? 0 : double(sent.status[0]);
  }
  state.counters["file_bytes"] = double(picture.size());
}
BENCHMARK(Upload_ArithmeticScans)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A GIF of 1,000 frames on a 64 x 64 screen, each one pixel after its control block.
void Upload_GifsOfManyFrames(benchmark::State& state) {
  const os::Bytes b = px::test::gifOfFrames(64, 64, 1000, 1);
  const std::string picture(b.begin(), b.end());
  px::test::LiveDevServer s;
  for (auto _ : state) {
    // 128 at once from 32 accounts, four each (as many as may wait).
    std::vector<Upload> uploads;
    for (int i = 0; i < 128; ++i) uploads.push_back(chatPictureUpload(*s, std::to_string(20001 + i % 32), picture));
    const double rssBefore = double(px::test::processStatusKB("VmRSS:")) / 1024;
    Burst burst = sendBurst(*s, uploads);
    state.counters["server_busy_s"] = burst.busySeconds;
    state.counters["rss_peak_mb"] = double(px::test::processStatusKB("VmHWM:")) / 1024;
    std::this_thread::sleep_for(std::chrono::seconds(5));
    state.counters["rss_before_mb"] = rssBefore;
    state.counters["rss_after_5s_mb"] = double(px::test::processStatusKB("VmRSS:")) / 1024;
    state.counters["stored"] = double(std::count(burst.sent.status.begin(), burst.sent.status.end(), 200L));
  }
  state.counters["file_kb"] = double(picture.size()) / 1024;
}
BENCHMARK(Upload_GifsOfManyFrames)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// 64 honest chat pictures (640 x 640, JPEG at 0.6) at once from 32 accounts.
void Upload_HonestBurst(benchmark::State& state) {
  const std::string honest = honestChatPicture(640);
  px::test::LiveDevServer s;
  for (auto _ : state) {
    std::vector<Upload> uploads;
    for (int i = 0; i < 64; ++i) uploads.push_back(chatPictureUpload(*s, std::to_string(20001 + i % 32), honest));
    Burst burst = sendBurst(*s, uploads);
    state.counters["server_cpu_s"] = burst.cpuSeconds;
    state.counters["server_busy_s"] = burst.busySeconds;
    state.counters["stored"] = double(std::count(burst.sent.status.begin(), burst.sent.status.end(), 200L));
  }
  state.counters["honest_kb"] = double(honest.size()) / 1024;
}
BENCHMARK(Upload_HonestBurst)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
