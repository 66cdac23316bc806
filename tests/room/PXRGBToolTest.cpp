// The play-address resolver against the devserver's HTTP-DNS answer: the header
// fields of the lookup, answers that are and are not addresses, the rewriting rules,
// and a new lookup when the network changes.

#include <gtest/gtest.h>

#include "app/session/BaseUserSession.h"
#include "app/utils/PXConfig.h"
#include "os/system/Reachability.h"
#include "app/net/PXRGBTool.h"
#include "room/PXWatchController.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/media/TestStream.h"
#include "tests/support/os/MainLoop.h"

namespace px_rgb_tool_test {

namespace {

class PXRGBToolTest : public px::test::DevServerTest {
 protected:
  PXRGBToolTest() {
    BaseUserSession::provide<PXRGBTool>();
    BaseUserSession::newSession();
    currentUserSession()->newUserSession();
    PXConfig::shared().set(PXRGBTool::kHTTPDNSURLKey, server().baseURL() + "/httpdns");
  }
  ~PXRGBToolTest() override {
    currentUserSession()->newUserSession();
    PXConfig::shared().unset(PXRGBTool::kHTTPDNSURLKey);
    os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::ReachableViaWiFi);
  }
  // Looks the address up and waits for the answer.
  void lookUp(PXRGBTool& tool, const std::string& url) {
    int before = tool.lookupsAnswered();
    tool.rgbTransforWith(url);
    ASSERT_TRUE(loop.runUntil([&] { return tool.lookupsAnswered() > before; }, 5));
  }
  px::test::MainLoop loop;
};

TEST_F(PXRGBToolTest, LooksTheAddressUpAndKeepsOnlyAnAddressAsTheIP) {
  auto tool = PXRGBTool::sharedManager();
  ASSERT_TRUE(tool);
  EXPECT_FALSE(tool->mIp);
  const std::string stream = "http://pull.pexora.app/live/a.flv";

  struct Case {
    const char* name;
    devserver::Reply reply;
    std::optional<std::string> ip;
  } cases[] = {
      {"IPv4 with a line feed", devserver::Reply::text("10.0.0.1\n", 200, "text/plain"), "10.0.0.1"},
      {"IPv6, bracketed", devserver::Reply::text("2001:db8::7", 200, "text/plain"), "[2001:db8::7]"},
      {"an edge on a port of its own", devserver::Reply::text("127.0.0.1:8080\n", 200, "text/plain"), "127.0.0.1:8080"},
      {"IPv6 with a port", devserver::Reply::text("[2001:db8::7]:8080", 200, "text/plain"), "[2001:db8::7]:8080"},
      {"a port out of range", devserver::Reply::text("10.0.0.1:65536", 200, "text/plain"), std::nullopt},
      {"a name with a port", devserver::Reply::text("evil.example:80", 200, "text/plain"), std::nullopt},
      {"a port and a path", devserver::Reply::text("10.0.0.1:80/x", 200, "text/plain"), std::nullopt},
      {"not an address", devserver::Reply::text("not-an-ip", 200, "text/plain"), std::nullopt},
      {"an address and more", devserver::Reply::text("10.0.0.1/evil", 200, "text/plain"), std::nullopt},
      {"an error page", devserver::Reply::html(500, "<h1>oops</h1>"), std::nullopt},
      {"empty", devserver::Reply::empty(200), std::nullopt},
      {"a dropped connection", devserver::Reply::dropped(), std::nullopt},
  };
  for (auto& c : cases) {
    tool->mIp = "192.0.2.9";  // each answer replaces the earlier IP
    server().queuePathReply("/httpdns", c.reply);
    // A kept-alive connection closed without a reply is retried once on a new one
    // by the HTTP client: that one is dropped too.
    if (c.reply.drop) server().queuePathReply("/httpdns", c.reply);
    lookUp(*tool, stream);
    EXPECT_EQ(tool->mIp, c.ip) << c.name;
    EXPECT_EQ(tool->mUrl, stream);
  }
  auto raw = server().requests();
  ASSERT_FALSE(raw.empty());
  EXPECT_EQ(raw.back().method, "GET");
  EXPECT_EQ(raw.back().headers["ws_url"], stream);
  EXPECT_EQ(raw.back().headers["ws_url_type"], "1");
  EXPECT_EQ(raw.back().headers["ws_retip_num"], "1");

  // No address: the lookup is not sent, and the remembered address goes.
  std::size_t sent = server().requestCount("/httpdns");
  tool->rgbTransforWith(std::nullopt);
  EXPECT_FALSE(tool->mUrl);
  loop.runUntil([] { return false; }, 0.1);
  EXPECT_EQ(server().requestCount("/httpdns"), sent);
}

TEST_F(PXRGBToolTest, RewritesAddressesOnTheStreamHostToTheKnownIP) {
  PXRGBTool tool;
  const std::string flv = "http://pull.pexora.app/live/a.flv";
  EXPECT_EQ(tool.ngbUrl(flv), flv);  // no IP yet
  tool.mIp = "10.0.0.1";
  struct {
    std::string in, out;
  } cases[] = {
      {flv, "http://10.0.0.1/pull.pexora.app/live/a.flv"},
      {"rtmp://pull.pexora.app/live/a", "rtmp://10.0.0.1/pull.pexora.app/live/a"},
      {"http://pull.pexora.app/replay/a.mp4", "http://pull.pexora.app/replay/a.mp4"},  // a recording
      {"http://other.example/live/a.flv", "http://other.example/live/a.flv"},          // another host
      {"http://10.0.0.1/pull.pexora.app/live/a.flv", "http://10.0.0.1/pull.pexora.app/live/a.flv"},  // done
      {"https://pull.pexora.app/live/a.flv", "https://pull.pexora.app/live/a.flv"},
  };
  for (auto& c : cases) EXPECT_EQ(tool.ngbUrl(c.in), c.out) << c.in;
  tool.mIp = "[2001:db8::7]";
  EXPECT_EQ(tool.ngbUrl("rtmp://pull.pexora.app/live/a"), "rtmp://[2001:db8::7]/pull.pexora.app/live/a");

  // The watching screen plays addresses on the system's own web domain as they are
  // (the stream host lies inside it), and sends others through the resolver.
  auto shared = PXRGBTool::sharedManager();
  shared->mIp = "10.0.0.1";
  EXPECT_EQ(PXWatchController::playAddressFor(flv), flv);
  PXConfig::shared().set(PXRGBTool::kStreamHostKey, "pull.cdn.example");
  EXPECT_EQ(PXWatchController::playAddressFor("rtmp://pull.cdn.example/live/a"),
            "rtmp://10.0.0.1/pull.cdn.example/live/a");
  PXConfig::shared().unset(PXRGBTool::kStreamHostKey);
}

// The world's lives are played from a stream host that only the lookup resolves; the
// rewritten address reaches the devserver's edge, which plays the live published to
// nginx-rtmp.
TEST_F(PXRGBToolTest, ARewrittenSampleAddressPlaysFromTheWorldsOrigin) {
  px::test::StreamServer rtmp;
  ASSERT_TRUE(rtmp.running()) << rtmp.errorLog();
  px::test::TestStreamPublisher publisher(rtmp.rtmpURL("s1001"));
  ASSERT_TRUE(publisher.start()) << publisher.error();
  const std::string streamHost = "pull.pexora-cdn.test";
  devserver::Options options;
  options.world.live.rtmpOrigin = "rtmp://127.0.0.1:" + std::to_string(rtmp.port()) + "/live";
  options.world.live.streamHost = streamHost;
  px::test::LiveDevServer world(options);
  PXConfig::shared().set(PXRGBTool::kHTTPDNSURLKey, world->baseURL() + "/httpdns");
  PXConfig::shared().set(PXRGBTool::kStreamHostKey, streamHost);

  std::string port = world->baseURL().substr(world->baseURL().rfind(':'));
  std::string listed = px::test::callDevServer(*world, "live.payInfo", R"({"lid":1001})").get("url").plainText();
  ASSERT_EQ(listed, "http://" + streamHost + port + "/live/s1001.flv");
  auto tool = PXRGBTool::sharedManager();
  lookUp(*tool, listed);
  EXPECT_EQ(tool->mIp, "127.0.0.1" + port);
  std::string play = PXWatchController::playAddressFor(listed);
  EXPECT_EQ(play, "http://127.0.0.1" + port + "/" + streamHost + port + "/live/s1001.flv");

  px::test::TempDir dir;
  const std::string file = dir.path() + "/played.flv";
  ASSERT_TRUE(px::test::saveStreamPrefix(play, file, 32 * 1024));
  auto report = px::test::inspectStreamFile(file);
  EXPECT_EQ(report.error, "");
  EXPECT_GT(report.videoFrames, 0) << "the live's pictures came through the rewritten address";
  PXConfig::shared().unset(PXRGBTool::kStreamHostKey);
}

TEST_F(PXRGBToolTest, ANetworkChangeLooksTheLastAddressUpAgain) {
  auto tool = PXRGBTool::sharedManager();
  server().setPathReply("/httpdns", devserver::Reply::text("10.0.0.2", 200, "text/plain"));
  lookUp(*tool, "rtmp://pull.pexora.app/live/b");
  EXPECT_EQ(tool->mIp, "10.0.0.2");
  server().setPathReply("/httpdns", devserver::Reply::text("10.0.0.3", 200, "text/plain"));
  int before = tool->lookupsAnswered();
  os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::ReachableViaWWAN);
  ASSERT_TRUE(loop.runUntil([&] { return tool->lookupsAnswered() > before; }, 5));
  EXPECT_EQ(tool->mIp, "10.0.0.3");
  EXPECT_EQ(server().requests().back().headers["ws_url"], "rtmp://pull.pexora.app/live/b");

  // A resolver that has gone (a new session) is not told any more.
  std::weak_ptr<PXRGBTool> old = tool;
  currentUserSession()->newUserSession();
  tool.reset();
  EXPECT_TRUE(old.expired());
  std::size_t sent = server().requestCount("/httpdns");
  os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::ReachableViaWiFi);
  loop.runUntil([] { return false; }, 0.1);
  EXPECT_EQ(server().requestCount("/httpdns"), sent);
}

}  // namespace

}  // namespace px_rgb_tool_test
