// The API client's cost per request against plain libcurl posting the same bytes,
// both to the in-process devserver on loopback (the server's work is the same for
// both: it decrypts and logs every call).
//
//   APIClient:  common fields -> pretty JSON -> encrypt (header and body) -> POST
//               through the URL session (synchronous call) -> JSON reading of the reply
//   PlainCurl:  one reused easy handle posting pre-built bytes, reply into a buffer
//               (/1 also asks for a compressed reply, as the client does)
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <filesystem>

#include "app/net/APIServer.h"
#include "app/net/PXHttpRequest.h"
#include "app/net/PXJSONUtils.h"
#include "app/utils/PXConfig.h"
#include "devserver/DevServer.h"
#include "os/system/Sandbox.h"

namespace {

devserver::DevServer& server() {
  static devserver::DevServer* s = [] {
    auto root = std::filesystem::temp_directory_path() / "pexora-bench-net";
    os::Sandbox::setDataRoot(root.string());
    devserver::Options options;
    options.world.fixtureSessions = true;  // the bench signs in with the demo user's known key
    auto* d = new devserver::DevServer(options);
    d->start();
    d->setReply("bench.echo", devserver::Reply::json(os::Dictionary{{"state", true}, {"msg", "ok"}, {"result", 0}}));
    PXConfig::shared().set("net.apiHost", d->hostPort());
    return d;
  }();
  return *s;
}

os::Dictionary params() {
  return os::Dictionary{{"uid", "10001"}, {"loginKey", "demo-login-key-10001"}, {"liveId", 123456}, {"content", "你好，欢迎来到直播间"}};
}

void APIClient(benchmark::State& state) {
  auto& s = server();
  std::string url = "http://" + s.hostPort() + "/call.do?cmd=bench.echo";
  auto client = PXHttpRequest::instance();
  std::int64_t n = 0;
  for (auto _ : state) {
    os::ErrorRef err;
    auto reply = client->sendRequestSyncWithEncrypt_andMethod_andContent_andTimeout_andError(url, "POST", params(), 20, &err);
    os::Value v = reply ? PXJSONUtils::JsonDataToObject(*reply) : os::Value();
    if (!v.dict().get("state").toBool()) state.SkipWithError("no reply");
    benchmark::DoNotOptimize(v);
    if (++n % 2000 == 0) {
      state.PauseTiming();
      s.clearLog();
      state.ResumeTiming();
    }
  }
}

std::size_t collect(char* p, std::size_t size, std::size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(p, size * n);
  return size * n;
}

void PlainCurl(benchmark::State& state) {
  auto& s = server();
  std::string url = "http://" + s.hostPort() + "/call.do?cmd=bench.echo";
  // The same bytes the client sends, built once.
  os::Dictionary headers = PXHttpRequest::commandHeaders();
  os::Bytes body = *PXHttpRequest::commandBody(params());
  curl_slist* list = nullptr;
  for (auto& [k, v] : headers) list = curl_slist_append(list, (k.str() + ": " + v.str()).c_str());
  list = curl_slist_append(list, "Expect:");
  CURL* e = curl_easy_init();
  std::string reply;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(body.data()));
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // The client asks for a compressed reply as every request of the app does (the
  // request carries the same Accept-Encoding line, and libcurl readies the same
  // decoding for the reply).
  if (state.range(0) == 1) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  std::int64_t n = 0;
  for (auto _ : state) {
    reply.clear();
    if (curl_easy_perform(e) != CURLE_OK || reply.empty()) state.SkipWithError("no reply");
    benchmark::DoNotOptimize(reply);
    if (++n % 2000 == 0) {
      state.PauseTiming();
      s.clearLog();
      state.ResumeTiming();
    }
  }
  curl_easy_cleanup(e);
  curl_slist_free_all(list);
}

}  // namespace

BENCHMARK(APIClient)->UseRealTime()->MinTime(2.0);
// PlainCurl/0: the bytes alone; PlainCurl/1: the same request as the client's, with
// its Accept-Encoding line.
BENCHMARK(PlainCurl)->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
