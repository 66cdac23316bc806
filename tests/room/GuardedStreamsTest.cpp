// The stream side of lives with a password or a price, attacked: plays without the
// entry's token and publishes without the anchor's key, on the devserver's HTTP-FLV
// relay and on a real nginx-rtmp that asks the devserver about each publish and play.
#include <gtest/gtest.h>
#include <curl/curl.h>

#include <ctime>
#include <string>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/FlvRelay.h"
#include "devserver/world/Room.h"
#include "devserver/world/SampleWorld.h"
#include "os/core/Json.h"
#include "tests/support/media/LiveOrigin.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/media/TestStream.h"
#include "tests/support/os/DevServerFixture.h"

namespace guarded_streams_test {

namespace world = devserver::world;

long statusOf(const std::string& url) {
  long status = 0;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) -> size_t { return s * n; });
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
  curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(c);
  return status;
}

os::Dictionary call(devserver::DevServer& s, const std::string& uid, const std::string& key, const std::string& command,
                    os::Dictionary params) {
  params.set("uid", uid);
  return px::test::callDevServer(s, command, os::json::write(os::Value(params)).text,
                                 os::json::write(os::Value(os::Dictionary{{"uid", uid}, {"loginKey", key}})).text);
}

TEST(WorldStreams, GuardedLivesPlayOnlyWithTheEntrysTokenAndOnlyTheAnchorPublishes) {
  px::test::LiveDevServer s;
  px::test::StreamServer nginx(px::test::liveOriginOptions(*s));
  ASSERT_TRUE(nginx.running()) << nginx.errorLog();
  world::LiveOptions options = px::test::livesFrom(*s, nginx);
  world::configureLive(*s, options);
  const std::string secret = s->options().imSignSecret;
  // A play that must start is given far more than a busy machine takes to start one;
  // one that must not start is refused by the origin, or has no stream to wait for.
  auto plays = [](const std::string& url) { return world::FlvRelay::open(url, 30) != nullptr; };
  auto refused = [](const std::string& url) { return world::FlvRelay::open(url, 5) == nullptr; };

  // Attack: publishing a sample live's stream without its key, or with another's.
  px::test::TestStreamPublisher squatter(nginx.rtmpURL("s1002") + "?k=" + world::streamPublishKey(secret, "s1001"));
  squatter.start();
  EXPECT_TRUE(refused(nginx.rtmpURL("s1002") + "?t=" + world::streamPlayToken(secret, "s1002", std::time(nullptr) + 60)));
  squatter.stop();
  px::test::TestStreamPublisher anchor(nginx.rtmpURL("s1002") + "?k=" + world::streamPublishKey(secret, "s1002"));
  ASSERT_TRUE(anchor.start()) << anchor.error();

  // Attack: playing the password live straight from the origin, with no token, an
  // expired one, another stream's; the entry's token plays.
  const std::string rtmp = nginx.rtmpURL("s1002");
  EXPECT_TRUE(refused(rtmp));
  EXPECT_TRUE(refused(rtmp + "?t=" + world::streamPlayToken(secret, "s1002", std::time(nullptr) - 1)));
  EXPECT_TRUE(refused(rtmp + "?t=" + world::streamPlayToken(secret, "s1001", std::time(nullptr) + 60)));
  EXPECT_TRUE(plays(rtmp + "?t=" + world::streamPlayToken(secret, "s1002", std::time(nullptr) + 60)));

  // The HTTP-FLV relay, also through the stream host's path: no plain play of a
  // password or paid live.
  for (const char* path : {"/live/s1002.flv", "/live/s1004.flv", "/live/s1002.1.x.flv"})
    EXPECT_EQ(statusOf(s->baseURL() + path), 403) << path;
  // A wrong password gets no address; the right one an address that plays.
  auto enter = [&](const std::string& pwd) {
    return call(*s, "10001", world::kDemoLoginKey, "live.enterLeave", {{"type", 1}, {"lid", 1002}, {"pwd", pwd}});
  };
  EXPECT_FALSE(enter("0000").get("state").toBool());
  auto entry = enter(world::kSamplePassword);
  ASSERT_TRUE(entry.get("state").toBool());
  std::string url = entry.get("url").plainText();
  ASSERT_EQ(url.rfind("rtmp://", 0), 0u) << url;
  EXPECT_TRUE(plays(url));
  std::string flv = s->baseURL() + "/live/s1002." + url.substr(url.find("?t=") + 3) + ".flv";
  EXPECT_TRUE(world::FlvRelay::open(flv, 30) != nullptr) << flv;
}

// The tour's world: lives with a password and a price that nobody publishes are
// listed beside the one on the air, the hot feed holds those lives alone, and they
// play the filler clip, guarded like a published live.
TEST(WorldStreams, UnpublishedGuardedLivesPlayTheFillerClipOnlyWithTheEntrysToken) {
  px::test::TempDir dir;
  const std::string clip = dir.path() + "/filler.flv";
  ASSERT_TRUE(px::test::writeTestStreamFile(clip, 0.4));
  devserver::Options o;
  o.world.live.fillerClip = clip;
  o.world.live.onAir = {1001};
  o.world.live.fillerLives = {1002, 1003};
  o.world.hotLivesOnly = true;
  px::test::LiveDevServer s(o);

  auto hot = call(*s, "10001", world::kDemoLoginKey, "live.liveList", {{"type", 1}, {"pageIndex", 1}});
  std::vector<std::string> ids;
  for (const auto& e : hot.get("list").array()) ids.push_back(e.dict().get("id").plainText());
  EXPECT_EQ(ids, (std::vector<std::string>{"1001", "1002", "1003"}));

  struct Case {
    long long lid;
    os::Dictionary entry;
  } cases[] = {{1002, {{"pwd", world::kSamplePassword}}}, {1003, {{"pay", "pay"}}}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.lid);
    const std::string stream = "feed" + std::to_string(c.lid);
    EXPECT_EQ(statusOf(s->baseURL() + "/live/" + stream + ".flv"), 403);
    os::Dictionary params = c.entry;
    params.set("type", 1);
    params.set("lid", c.lid);
    auto entry = call(*s, "10001", world::kDemoLoginKey, "live.enterLeave", params);
    ASSERT_TRUE(entry.get("state").toBool()) << os::json::write(os::Value(entry)).text;
    std::string url = entry.get("url").plainText();
    EXPECT_EQ(url.rfind(s->baseURL() + "/live/" + stream + ".", 0), 0u) << url;
    EXPECT_TRUE(world::FlvRelay::open(url, 5) != nullptr) << url;
  }
}

}  // namespace guarded_streams_test
