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
//
// Figures (release, an 8-core VM shared with other builds), the check before it was
// bounded and after: decoding it 8.58 s of CPU (it decoded) and 0.15 ms (refused);
// its upload 8.23 s of the server's CPU (stored) and 11 ms (refused for its size);
// the 2.1 MB one 4.11 s (stored) and 8 ms (refused as no picture); the burst 132 s of
// CPU over 40 s, 298 MB of memory more at the peak and the honest picture not
// answered within the client's 20 s, against 0.29 s of CPU over 0.33 s, 145 MB (the
// bodies as they arrive, each refused as soon as it is whole) and 3 ms.
//
//   cmake --preset release && cmake --build build/release --target pexora_bench_picture_check
//   build/release/bench/pexora_bench_picture_check
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

namespace {

double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

long statusKB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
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
  // A chat picture as the app sends one: 640 wide, JPEG at 0.6, of patches of colour.
  os::gfx::ImageContext ctx({640, 480}, false, 1);
  unsigned seed = 7;
  for (int y = 0; y < 480; y += 16)
    for (int x = 0; x < 640; x += 16) {
      seed = seed * 1103515245u + 12345u;
      ctx.context().setFillColor(os::gfx::Color::rgb255(int(seed >> 8) & 255, int(seed >> 16) & 255, int(seed >> 24) & 255));
      ctx.context().fillRect(os::gfx::makeRect(x, y, 16, 16));
    }
  os::Bytes honestBytes = ctx.image()->jpegData(0.6);
  const std::string honest(honestBytes.begin(), honestBytes.end());
  px::test::LiveDevServer s;
  for (auto _ : state) {
    std::vector<Upload> uploads;
    for (int i = 0; i < 32; ++i) uploads.push_back(chatPictureUpload(*s, i % 2 ? "10002" : "10001", picture));
    uploads.push_back(chatPictureUpload(*s, "10003", honest));
    std::ofstream("/proc/self/clear_refs") << "5";
    long rssBefore = statusKB("VmRSS:");
    double before = processCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    Sent sent = sendFromAnotherProcess(*s, uploads);
    // The server goes on with what it has taken up after the client gave up.
    for (int i = 0; i < 6000; ++i) {
      auto d = s->pictureDecodes();
      if (d.running + d.waiting == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    state.counters["server_busy_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["server_cpu_s"] = processCpuSeconds() - before;
    state.counters["server_rss_growth_mb"] = double(statusKB("VmHWM:") - rssBefore) / 1024;
    if (sent.status.size() == uploads.size()) {
      state.counters["honest_s"] = sent.seconds.back();
      state.counters["honest_status"] = double(sent.status.back());
    }
    state.counters["honest_kb"] = double(honest.size()) / 1024;
  }
}
BENCHMARK(Upload_Burst)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
