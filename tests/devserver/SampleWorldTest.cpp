/*
 * Checks the sample world on three levels: which commands each installer adds to a server, which
 * keys the sample structs write into their replies, and whether the picture addresses serve real
 * images. The first and last tests start a live server and send it commands through the fixture,
 * while the middle one builds structs in memory and needs no server. Each test makes its own
 * server or samples, so none depends on another having run.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "devserver/DevServer.h"
#include "devserver/SampleWorld.h"
#include "os/core/Json.h"
#include "os/gfx/Image.h"
#include "tests/support/os/DevServerFixture.h"

namespace world = devserver::world;

namespace {

// One API call the way the app sends it: encrypted common fields and parameters.
os::Dictionary call(devserver::DevServer& server, const std::string& command, const std::string& paramsJson = "{}") {
  // Passes no common fields, so the fixture's defaults apply; a test that must ask as a particular
  // user calls the fixture directly with a fourth argument.
  return px::test::callDevServer(server, command, paramsJson);
}

}  // namespace

TEST(SampleWorld, EachFeatureInstallsItsOwnCommands) {
  devserver::Options bare;
  // With the whole world installed the first pushAddress call could not fail, and the effect of
  // installBroadcast would not show.
  bare.sampleWorld = false;
  px::test::LiveDevServer s(bare);
  const std::string anchor = R"({"uid":"10001","loginKey":"demo-login-key-10001"})";
  EXPECT_FALSE(px::test::callDevServer(*s, "live.pushAddress", R"({"uid":"10001"})", anchor).get("state").toBool());
  world::installBroadcast(*s);
  EXPECT_TRUE(px::test::callDevServer(*s, "live.pushAddress", R"({"uid":"10001"})", anchor).get("state").toBool());
  EXPECT_FALSE(call(*s, "user.login").get("state").toBool());  // still only the broadcast's

  px::test::LiveDevServer full;  // the whole world
  auto login = call(*full, "user.login", R"({"number":"13800000000","pwd":"123456"})");
  EXPECT_EQ(login.get("loginKey").str(), world::kDemoLoginKey);
  EXPECT_EQ(login.get("user").dict().get("uid").str(), world::kDemoUid);
  // The key can be written out because the fixture uses known session keys unless told otherwise;
  // it has to match what the login above returned.
  auto check = call(*full, "user.loginCheck", R"({"uid":"10001","loginKey":"demo-login-key-10001"})");
  EXPECT_TRUE(check.get("state").toBool());
  EXPECT_EQ(check.get("number").str(), world::kDemoPhone);
  EXPECT_TRUE(call(*full, "mobile.checkVersion").get("textConfig").isDictionary());
}

TEST(SampleWorld, SamplesCarryTheKeysTheModelsAreFilledFrom) {
  world::SampleAnchor anchor{.uid = "20002", .name = "主播", .head = "http://h/a.png", .city = "杭州", .level = 9};
  world::SampleLive live{.id = 77, .anchor = anchor, .title = "晚间", .httpUrl = "http://s/77.flv", .type = 2, .watchCount = 5};
  os::Dictionary entry = live.listEntry();
  EXPECT_EQ(entry.get("id").toInt(), 77);  // a list entry names the live "id"
  EXPECT_TRUE(entry.get("liveId").isNil());
  EXPECT_EQ(entry.get("uid").str(), "20002");
  EXPECT_EQ(entry.get("name").str(), "主播");
  EXPECT_EQ(entry.get("city").str(), "杭州");
  EXPECT_EQ(entry.get("httpUrl").str(), "http://s/77.flv");
  EXPECT_TRUE(entry.get("url").isNil());  // unset addresses are left out
  EXPECT_EQ(entry.get("type").toInt(), 2);

  world::SampleRoom room{.liveId = 77, .anchor = anchor, .url = "rtmp://s/live/77", .type = 2, .hasPwd = true, .black = 2};
  os::Dictionary reply = room.reply();
  EXPECT_TRUE(reply.get("state").toBool());
  // The same number 77 goes out as "liveId" here but as "id" in the list entry above.
  EXPECT_EQ(reply.get("liveId").toInt(), 77);
  EXPECT_EQ(reply.get("anchor").dict().get("level").toInt(), 9);
  EXPECT_TRUE(reply.get("hasPwd").toBool());
  EXPECT_EQ(reply.get("black").toInt(), 2);

  world::SampleUser demo = world::demoUser();
  EXPECT_EQ(demo.user().get("nickName").str(), world::kDemoNickName);
  EXPECT_EQ(demo.asAnchor().name, world::kDemoNickName);
}

// Sample users without a picture of their own show the face the world draws for them,
// and the catalogue's gifts their drawn glyphs; both are real pictures.
TEST(SampleWorld, UsersAndGiftsHaveDrawnPictures) {
  px::test::LiveDevServer full;
  auto info = px::test::callSignedIn(*full, world::kDemoUid, "user.info", os::Dictionary{{"tid", "10002"}});
  // Accepts the user's fields either nested under "user" or at the top level of the reply.
  std::string head = info.get("user").isDictionary() ? info.get("user").dict().get("head").str() : info.get("head").str();
  ASSERT_EQ(head, full->baseURL() + "/faces/10002.png") << os::json::write(info).text;
  httplib::Client client(full->baseURL());
  for (const std::string path : {"/faces/10002.png", "/gifts/icon/2.png"}) {
    auto res = client.Get(path);
    // A request that got no response is false, so it is tested before its status is read; the
    // assert also keeps the body below from being read through it.
    ASSERT_TRUE(res && res->status == 200) << path;
    // Decoding the body catches a 200 reply whose content is not an image.
    auto picture = os::gfx::Image::fromData(os::Bytes(res->body.begin(), res->body.end()));
    ASSERT_TRUE(picture) << path;
    EXPECT_GE(picture->pixelWidth(), 60) << path;
  }
}
