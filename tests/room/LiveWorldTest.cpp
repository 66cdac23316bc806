// The sample world's lives: the entry commands' rules, the HTTP-DNS answer, replays
// with byte ranges, and HTTP-FLV relayed from a live published to a real nginx-rtmp.

#include <gtest/gtest.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/Room.h"
#include "devserver/world/Wallet.h"
#include "os/core/Json.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/media/TestStream.h"
#include "tests/support/os/WaitUntil.h"

namespace world = devserver::world;

namespace live_world_test {

namespace {

os::Dictionary call(devserver::DevServer& server, const std::string& command, const std::string& paramsJson) {
  return px::test::callDevServer(server, command, paramsJson);
}

struct Got {
  long status = 0;
  std::string body;
  std::string headers;
};

size_t collectHeader(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

enum class Method { Get, Head };

// A GET (or a HEAD); `limit` bytes of body at most (a live never ends by itself).
Got get(const std::string& url, const std::vector<std::string>& headerLines = {}, std::size_t limit = 0,
        Method method = Method::Get) {
  Got g;
  struct Sink {
    Got* got;
    std::size_t limit;
  } sink{&g, limit};
  CURL* c = curl_easy_init();
  curl_slist* headers = nullptr;
  for (auto& h : headerLines) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  if (method == Method::Head) curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* o) -> size_t {
    auto* k = static_cast<Sink*>(o);
    k->got->body.append(d, s * n);
    return k->limit && k->got->body.size() >= k->limit ? 0 : s * n;  // 0 ends the transfer
  });
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &g.headers);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
  curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &g.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  return g;
}

TEST(LiveWorld, TheEntryCommandsKeepTheRoomsRules) {
  px::test::LiveDevServer s;
  // The fees come out of the viewer's wallet: enough for one paid entry of 10.
  world::walletOf(*s).setDiamonds("10001", 15);
  struct Case {
    const char* name;
    const char* command;
    const char* params;
    bool state;
    long long result;
    const char* has;
  } cases[] = {
      {"a running public room", "live.payInfo", R"({"uid":"10001","lid":1001})", true, 0, "anchor"},
      {"no such live", "live.payInfo", R"({"uid":"10001","lid":7})", false, 0, "msg"},
      {"a wrong password", "live.enterLeave", R"({"uid":"10001","type":1,"lid":1002,"pwd":"0000"})", false, 0, "isPwd"},
      {"the right password", "live.enterLeave", R"({"uid":"10001","type":1,"lid":1002,"pwd":"1234"})", true, 0, "anchor"},
      {"a fee not paid", "live.enterLeave", R"({"uid":"10001","type":1,"lid":1003})", false, 0, "msg"},
      {"a fee paid", "live.enterLeave", R"({"uid":"10001","type":1,"lid":1003,"pay":"pay"})", true, 0, "anchor"},
      {"a fee above the balance", "live.enterLeave", R"({"uid":"10001","type":1,"lid":1004,"pay":"pay"})", false, 600,
       "msg"},
      {"a second fee the rest does not cover", "live.enterLeave", R"({"uid":"10001","type":1,"lid":1003,"pay":"pay"})",
       false, 600, "msg"},
      {"leaving", "live.enterLeave", R"({"uid":"10001","type":2,"lid":1001})", true, 0, "state"},
      {"watch minutes", "user.level", R"({"uid":"10001","type":3,"watchValue":2})", true, 0, "state"},
  };
  for (auto& c : cases) {
    auto reply = px::test::callSignedIn(*s, "10001", c.command, os::json::parse(c.params).value.dict());
    EXPECT_EQ(reply.get("state").toBool(), c.state) << c.name;
    EXPECT_EQ(reply.get("result").toInt(), c.result) << c.name;
    EXPECT_TRUE(reply.contains(c.has)) << c.name;
  }
  EXPECT_EQ(world::walletOf(*s).diamonds("10001"), 5) << "one fee of 10 paid";
  EXPECT_FALSE(call(*s, "live.enterLeave", R"({"uid":"10001","type":1,"lid":1003,"pay":"pay"})").get("state").toBool())
      << "nobody signed in pays";
  auto room = call(*s, "live.payInfo", R"({"uid":"10001","lid":1002})");
  EXPECT_TRUE(room.get("hasPwd").toBool());
  EXPECT_FALSE(room.contains("pwd")) << "the password stays on the server";
  auto replay = call(*s, "live.payInfo", R"({"uid":"10001","lid":2001})");
  EXPECT_FALSE(replay.get("status").toBool());
  EXPECT_EQ(replay.get("url").str(), s->baseURL() + "/replay/r2001.flv");
}

// A replay's entry says how long it is: the sample replays play a recording of six
// seconds, and their end page shows 00:06, not 00:00. The password replay and the
// replays of the lists, which have no recording of their own, play the sample one.
TEST(LiveWorld, AReplaysEntryCarriesItsRecordingsLength) {
  px::test::TempDir dir;
  ASSERT_TRUE(px::test::writeTestStreamFile(dir.path() + "/r2001.flv", 6));
  px::test::LiveDevServer s;
  world::LiveOptions options;
  options.recordingsDir = dir.path();
  world::configureLive(*s, options);
  for (const char* lid : {"2001", "2002", "102"}) {
    SCOPED_TRACE(lid);
    auto replay = call(*s, "live.payInfo", std::string(R"({"uid":"10001","lid":)") + lid + "}");
    ASSERT_TRUE(replay.get("state").toBool());
    EXPECT_EQ(replay.get("timeLong").toInt(), 6);
  }
  EXPECT_EQ(get(s->baseURL() + "/replay/r2002.flv").status, 403) << "its token first";
}

TEST(LiveWorld, HttpDnsAnswersTheStreamHostsAddress) {
  px::test::LiveDevServer s;
  auto ok = get(s->baseURL() + "/httpdns", {"WS_URL: http://pull.pexora.app/live/s1.flv", "WS_URL_TYPE: 1",
                                            "WS_RETIP_NUM: 1"});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "127.0.0.1");
  EXPECT_EQ(get(s->baseURL() + "/httpdns").status, 400);
}

TEST(LiveWorld, ReplaysAreServedWithByteRanges) {
  px::test::TempDir dir;
  std::string data;
  for (int i = 0; i < 100; ++i) data += char('a' + i % 26);
  std::ofstream(dir.path() + "/r2001.flv", std::ios::binary) << data;
  px::test::LiveDevServer s;
  world::LiveOptions options;
  options.recordingsDir = dir.path();
  world::configureLive(*s, options);
  std::string url = s->baseURL() + "/replay/r2001.flv";

  struct Case {
    const char* range;
    long status;
    std::string body;
    const char* contentRange;
  } cases[] = {
      {nullptr, 200, data, nullptr},
      {"bytes=2-5", 206, data.substr(2, 4), "bytes 2-5/100"},
      {"bytes=95-", 206, data.substr(95), "bytes 95-99/100"},
      {"bytes=-3", 206, data.substr(97), "bytes 97-99/100"},
      {"bytes=90-200", 206, data.substr(90), "bytes 90-99/100"},
      {"bytes=100-", 416, "", "bytes */100"},
  };
  for (auto& c : cases) {
    auto g = get(url, c.range ? std::vector<std::string>{std::string("Range: ") + c.range} : std::vector<std::string>{});
    std::string name = c.range ? c.range : "no range";
    EXPECT_EQ(g.status, c.status) << name;
    EXPECT_EQ(g.body, c.body) << name;
    if (c.contentRange) {
      EXPECT_NE(g.headers.find(std::string("Content-Range: ") + c.contentRange), std::string::npos) << name;
    }
    EXPECT_NE(g.headers.find("Accept-Ranges: bytes"), std::string::npos) << name;
  }
  for (const char* bad : {"/replay/..%2Fr2001.flv", "/replay/nothing.flv", "/replay/"})
    EXPECT_EQ(get(s->baseURL() + bad).status, 404) << bad;
}

// A HEAD of anything the server serves is answered with the head its GET gets, and no
// body: a replay whole and in ranges, a face the world draws, a page it keeps, and an
// API call.
TEST(LiveWorld, AHeadIsAnsweredWithTheHeadOfItsGet) {
  px::test::TempDir dir;
  const std::string data(100, 'f');
  std::ofstream(dir.path() + "/r2001.flv", std::ios::binary) << data;
  px::test::LiveDevServer s;
  world::LiveOptions options;
  options.recordingsDir = dir.path();
  world::configureLive(*s, options);
  // The fields a head carries, as "Name: value" lines (the date aside).
  auto fields = [](const std::string& headers) {
    std::vector<std::string> out;
    std::size_t at = headers.find("\r\n");
    while (at != std::string::npos && at + 2 < headers.size()) {
      std::size_t end = headers.find("\r\n", at + 2);
      std::string line = headers.substr(at + 2, end - at - 2);
      if (!line.empty() && line.rfind("Date:", 0) != 0) out.push_back(line);
      at = end;
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Case {
    const char* path;
    const char* range;
    long status;
    const char* field;
  } cases[] = {
      {"/replay/r2001.flv", nullptr, 200, "Content-Length: 100"},
      {"/replay/r2001.flv", "bytes=2-5", 206, "Content-Range: bytes 2-5/100"},
      {"/replay/r2001.flv", "bytes=100-", 416, "Content-Range: bytes */100"},
      {"/faces/10001.png", nullptr, 200, "Content-Type: image/png"},
      {"/mobile/helper/protocol.html", nullptr, 200, "Content-Type: text/html; charset=utf-8"},
      {"/call.do?cmd=user.info", nullptr, 400, "Content-Type: application/json; charset=utf-8"},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.path) + " " + (c.range ? c.range : "whole");
    SCOPED_TRACE(name);
    const std::vector<std::string> lines = c.range ? std::vector<std::string>{std::string("Range: ") + c.range}
                                                   : std::vector<std::string>{};
    auto got = get(s->baseURL() + c.path, lines);
    auto asked = get(s->baseURL() + c.path, lines, 0, Method::Head);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(asked.status, got.status);
    EXPECT_EQ(fields(asked.headers), fields(got.headers)) << asked.headers << "\n" << got.headers;
    EXPECT_NE(asked.headers.find(std::string(c.field) + "\r\n"), std::string::npos) << asked.headers;
  }
}

TEST(LiveWorld, RelaysAPublishedLiveAsHttpFlv) {
  px::test::StreamServer rtmp;
  ASSERT_TRUE(rtmp.running()) << rtmp.errorLog();
  px::test::TestStreamPublisher publisher(rtmp.rtmpURL("s1001"));
  ASSERT_TRUE(publisher.start()) << publisher.error();
  px::test::LiveDevServer s;
  world::LiveOptions options;
  options.rtmpOrigin = "rtmp://127.0.0.1:" + std::to_string(rtmp.port()) + "/live";
  // Only a hang guard: the open ends as soon as the origin sends the live's first
  // bytes, and a stream that no live has is refused without asking the origin.
  options.relayOpenTimeout = 30;
  world::configureLive(*s, options);

  auto live = get(s->baseURL() + "/live/s1001.flv", {}, 64 * 1024);
  EXPECT_EQ(live.status, 200);
  ASSERT_GE(live.body.size(), 13u);
  EXPECT_EQ(live.body.substr(0, 3), "FLV");
  EXPECT_NE(live.headers.find("Transfer-Encoding: chunked"), std::string::npos) << live.headers;
  EXPECT_NE(live.headers.find("video/x-flv"), std::string::npos);
  // A stream nobody publishes, and names that are not stream names.
  EXPECT_EQ(get(s->baseURL() + "/live/s4242.flv").status, 404);
  EXPECT_EQ(get(s->baseURL() + "/live/a%20b.flv").status, 404);
  EXPECT_EQ(get(s->baseURL() + "/live/s1001.mp4").status, 404);
  // The server stops even while a relay is running: the live never ends by itself,
  // so a stop that waited for the relay would not return and the reader would hang.
  std::atomic<bool> done{false};
  std::thread reader([&] {
    get(s->baseURL() + "/live/s1001.flv");
    done = true;
  });
  EXPECT_TRUE(px::test::waitUntil([&] { return s->requestCount("/live/s1001.flv") >= 2; })) << "the reader never asked";
  s->stop();
  reader.join();
  EXPECT_TRUE(done);
}

// The lives the lists add beside the sample ones are rooms one can enter, and their
// streams play the world's filler clip in a loop: a new watcher gets the first second
// at once, which for a clip this short is more than two rounds.
TEST(LiveWorld, AListedLiveNobodyPublishesPlaysTheFillerClipInALoop) {
  px::test::TempDir dir;
  const std::string clip = dir.path() + "/filler.flv";
  ASSERT_TRUE(px::test::writeTestStreamFile(clip, 0.4));
  auto original = px::test::inspectStreamFile(clip);
  ASSERT_GT(original.videoFrames, 0) << original.error;
  devserver::Options options;
  options.world.live.fillerClip = clip;
  px::test::LiveDevServer s(options);

  auto list = call(*s, "live.newList", R"({"pageIndex":1})").get("list");
  ASSERT_TRUE(list.isArray() && !list.array().empty());
  os::Dictionary listed = list.array()[0].dict();
  std::string url = listed.get("url").plainText();
  EXPECT_EQ(url, s->baseURL() + "/live/feed" + listed.get("id").plainText() + ".flv");
  auto room = call(*s, "live.enterLeave", R"({"uid":"10001","type":1,"lid":)" + listed.get("id").plainText() + "}");
  EXPECT_TRUE(room.get("state").toBool()) << os::json::write(os::Value(room)).text;
  EXPECT_EQ(room.get("url").plainText(), url);

  const std::string played = dir.path() + "/played.flv";
  ASSERT_TRUE(px::test::saveStreamPrefix(url, played, std::filesystem::file_size(clip) * 2));
  auto report = px::test::inspectStreamFile(played);
  EXPECT_EQ(report.error, "");
  EXPECT_GT(report.videoFrames, original.videoFrames) << "more than one round";
  EXPECT_TRUE(report.monotonic) << "the rounds carry the time on";
  EXPECT_GE(std::count(report.stampFrames.begin(), report.stampFrames.end(), original.stampFrames.front()), 2)
      << "the clip starts again";

  // Without a clip those streams are not there.
  px::test::LiveDevServer bare;
  EXPECT_EQ(get(bare->baseURL() + "/live/feed200.flv").status, 404);
}

}  // namespace

}  // namespace live_world_test
