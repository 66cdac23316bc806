// The main thread's longest stop while a 4 MB API reply comes in, side by side:
//
//   ReadOnMain:  the client's call hands the raw reply to the main thread, which reads
//                it there (JSON, text limits) before the callback: how replies were
//                read before they were read off the main thread
//   ReadOffMain: api::post, which reads the reply on its reply queue and hands the
//                main thread only the finished reply (and lets it go off the main
//                thread afterwards)
//
// Counters: main_longest_stop_ms is the longest single stretch the main thread spent
// on work posted to it during one request (the worst over the run),
// main_mean_stop_ms its mean over the requests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "app/net/Api.h"
#include "app/net/PXHttpRequest.h"
#include "app/utils/PXConfig.h"
#include "devserver/DevServer.h"
#include "os/runloop/RunLoop.h"
#include "os/system/Sandbox.h"

namespace {

// A list reply of about 4 MB: rows of a user list.
std::string bigReply() {
  std::string body = R"({"state":true,"msg":"","result":[)";
  for (std::size_t row = 0; body.size() < 4 * 1024 * 1024; ++row) {
    if (row) body += ",";
    body += R"({"uid":")" + std::to_string(10000 + row) +
            R"(","name":"主播名字","head":"http://127.0.0.1/head/1.jpg","level":12,"gender":1,"about":"欢迎来到直播间"})";
  }
  return body + "]}";
}

devserver::DevServer& server() {
  static devserver::DevServer* s = [] {
    auto root = std::filesystem::temp_directory_path() / "pexora-bench-api-reply";
    os::Sandbox::setDataRoot(root.string());
    os::RunLoop::main().attachToCurrentThread();
    auto* d = new devserver::DevServer(devserver::Options{});
    d->start();
    d->setReply("bench.big", devserver::Reply::text(bigReply()));
    PXConfig::shared().set("net.apiHost", d->hostPort());
    return d;
  }();
  return *s;
}

// Runs the main thread's posted work until `done`, timing each stretch of it.
template <class Done>
double runMainUntil(const Done& done) {
  double longest = 0;
  auto& loop = os::RunLoop::main();
  while (!done()) {
    loop.waitForPostedForTesting(5);
    auto t0 = std::chrono::steady_clock::now();
    loop.runPostedForTesting();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return longest;
}

// Sends one request; its reply sets `rows` (the rows it read) and `done`.
using Request = std::function<void(std::size_t& rows, bool& done)>;

// Times the main thread's stops while each request of the run comes in.
void measure(benchmark::State& state, const Request& request) {
  double longest = 0, total = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    bool done = false;
    std::size_t rows = 0;
    request(rows, done);
    double stop = runMainUntil([&] { return done; });
    if (!rows) state.SkipWithError("no reply");
    longest = std::max(longest, stop);
    total += stop;
    ++n;
  }
  state.counters["main_longest_stop_ms"] = longest;
  state.counters["main_mean_stop_ms"] = n ? total / double(n) : 0;
}

std::size_t rowsOf(const api::Reply& r) { return r.result.isArray() ? r.result.array().size() : 0; }

void ReadOnMain(benchmark::State& state) {
  const std::string url = "http://" + server().hostPort() + "/call.do?cmd=bench.big";
  measure(state, [&](std::size_t& rows, bool& done) {
    PXHttpRequest::instance()->asyncPostRequestWithEncrypt_content_successBlock_failedBlock(
        url, os::Dictionary{{"page", 1}},
        [&](const os::Bytes& data) {
          rows = rowsOf(api::Reply::fromData(data));
          done = true;
        },
        [&](const os::ErrorRef&) { done = true; });
  });
}

void ReadOffMain(benchmark::State& state) {
  server();
  measure(state, [](std::size_t& rows, bool& done) {
    api::post("bench.big", os::Dictionary{{"page", 1}}, [&](const api::Reply& r) {
      rows = rowsOf(r);
      done = true;
    });
  });
}

}  // namespace

BENCHMARK(ReadOnMain)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(ReadOffMain)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_MAIN();
