// The world's stream origin, started by scripts/lib/world.sh exactly as scripts/run
// starts it: attacked with a crowd of idle connections, publishes, plays and the
// devserver's HTTP-FLV relay still go through, and the idle ones are let go; an
// anchor's live that has ended plays as its replay, from what the origin recorded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/FlvRelay.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/Room.h"
#include "devserver/world/SampleWorld.h"
#include "os/core/Json.h"
#include "tests/support/media/TestStream.h"
#include "tests/support/media/WorldOrigin.h"
#include "tests/support/os/ChildProcess.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/Sockets.h"

namespace world_origin_test {

namespace world = devserver::world;
using Clock = std::chrono::steady_clock;

using px::test::connectTo;

using px::test::WorldOriginProcess;

TEST(WorldOrigin, IdleConnectionsTakeNoPublishOrPlayAndAreLetGo) {
  px::test::LiveDevServer s;
  px::test::TempDir dir;
  WorldOriginProcess origin(*s, dir.path());
  const int port = origin.port;
  ASSERT_GT(port, 0) << origin.process.output();
  const world::LiveOptions& options = origin.options;

  // Attack: more idle connections than the origin used to have places.
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    int fd = connectTo(port);
    ASSERT_GE(fd, 0) << i;
    idle.push_back(fd);
  }
  // The anchor publishes; a player and the HTTP-FLV relay play.
  px::test::TestStreamPublisher anchor(options.rtmpOrigin + "/s1001?k=" + world::streamPublishKey(s->options().imSignSecret, "s1001"));
  ASSERT_TRUE(anchor.start()) << anchor.error();
  EXPECT_TRUE(world::FlvRelay::open(options.rtmpOrigin + "/s1001", 30) != nullptr);
  EXPECT_TRUE(world::FlvRelay::open(s->baseURL() + "/live/s1001.flv", 30) != nullptr);
  anchor.stop();

  // A connection that never shakes hands is closed by the origin.
  for (int fd : idle) {
    pollfd p{fd, POLLIN, 0};
    char c;
    EXPECT_TRUE(::poll(&p, 1, 30000) > 0 && ::recv(fd, &c, 1, 0) <= 0);
    ::close(fd);
  }
}

}  // namespace world_origin_test

namespace world_origin_test {

using px::test::askSampleUser;

// A private live started from a chat (a password, and the partner as "tid"), a few
// seconds on the air, then ended: the origin's recording is its replay. The anchor
// sees her own live's end and its password, enters with it, and the replay plays
// from its first picture; the plain address plays nothing; her home page lists it.
TEST(WorldOrigin, AnAnchorsEndedLiveIsItsReplay) {
  px::test::LiveDevServer s;
  px::test::TempDir dir;
  WorldOriginProcess origin(*s, dir.path());
  ASSERT_GT(origin.port, 0) << origin.process.output();
  const std::string anchor = world::kDemoUid, partner = "10002";

  auto address = askSampleUser(*s, anchor, "live.pushAddress");
  const long long lid = address.get("lid").toInt();
  ASSERT_EQ(address.get("url").str().rfind(origin.options.anchorOrigin + "/", 0), 0u)
      << os::json::write(os::Value(address)).text;
  ASSERT_TRUE(askSampleUser(*s, anchor, "live.startStop",
                  {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "私密"}, {"pwd", "1234"}, {"tid", partner}})
                  .get("state")
                  .toBool());
  px::test::TestStreamPublisher camera(address.get("url").str());
  ASSERT_TRUE(camera.start()) << camera.error();
  // Two seconds of pictures on the air.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (camera.framesSent() < 40 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GE(camera.framesSent(), 40);
  ASSERT_TRUE(askSampleUser(*s, anchor, "live.startStop", {{"type", 2}, {"id", lid}}).get("state").toBool());
  const std::int64_t sent = camera.framesSent();
  camera.stop();

  // The room has ended, and is its replay (the answer waits for the origin to let go
  // of the recording).
  const std::string replay = s->baseURL() + "/replay/r" + std::to_string(lid) + ".flv";
  auto room = askSampleUser(*s, anchor, "live.payInfo", {{"lid", lid}});
  ASSERT_TRUE(room.get("state").toBool()) << os::json::write(os::Value(room)).text;
  EXPECT_FALSE(room.get("status").toBool());
  EXPECT_EQ(room.get("url").str(), replay);
  EXPECT_TRUE(room.get("hasPwd").toBool());
  EXPECT_EQ(room.get("pwd").str(), "1234");  // hers: her share sheet shows it
  EXPECT_TRUE(room.get("anchor").dict().get("focus").toBool());  // her sheet offers no follow of herself
  EXPECT_GE(room.get("timeLong").toInt(), 1);
  EXPECT_TRUE(room.contains("income"));
  EXPECT_TRUE(room.contains("num"));
  auto theirs = askSampleUser(*s, partner, "live.payInfo", {{"lid", lid}});
  EXPECT_FALSE(theirs.get("status").toBool());
  EXPECT_FALSE(theirs.contains("pwd"));

  // A password live's replay: the plain address plays nothing; the address of her
  // entry with the password plays, a picture of the live at its start.
  EXPECT_EQ(px::test::httpRequest(replay).status, 403);
  auto entered = askSampleUser(*s, anchor, "live.enterLeave", {{"type", 1}, {"lid", lid}, {"pwd", "1234"}});
  ASSERT_TRUE(entered.get("state").toBool()) << os::json::write(os::Value(entered)).text;
  auto got = px::test::httpRequest(entered.get("url").str());
  ASSERT_EQ(got.status, 200) << entered.get("url").str();
  const std::string file = dir.path() + "/replay.flv";
  std::ofstream(file, std::ios::binary) << got.body;
  auto played = px::test::inspectStreamFile(file);
  ASSERT_TRUE(played.error.empty()) << played.error;
  EXPECT_TRUE(played.hasVideo && played.hasAudio);
  EXPECT_EQ(played.decodeErrors, 0);
  ASSERT_FALSE(played.stampFrames.empty());
  EXPECT_EQ(played.stampFrames.front(), 0);
  EXPECT_GE(played.videoFrames, sent / 2);

  // Her own lives list it as a replay.
  auto home = askSampleUser(*s, anchor, "user.infoFree", {{"type", 2}, {"tid", anchor}, {"page", 1}});
  auto lives = home.get("result").array();
  ASSERT_FALSE(lives.empty()) << os::json::write(os::Value(home)).text;
  EXPECT_EQ(lives[0].dict().get("id").toInt(), lid);
  EXPECT_EQ(lives[0].dict().get("status").toInt(), 0);
  EXPECT_EQ(lives[0].dict().get("url").str(), replay);
}

}  // namespace world_origin_test

namespace world_origin_test {

// The lives the sample users had before the world began (the demo user's and 小青's)
// are entered as their replays, from the recordings the world places for them: the
// answer is an ended room at the address its home page lists, and that address plays.
TEST(WorldOrigin, TheSampleUsersEarlierLivesAreTheirReplays) {
  px::test::LiveDevServer s;
  px::test::TempDir dir;
  const std::string recordings = dir.path() + "/recordings";
  px::test::ChildProcess made({"/bin/bash", "-c", "source \"$0/scripts/lib/world.sh\"; world_sample_replays \"$1\" && echo made.",
                               PX_SOURCE_DIR, recordings},
                              {});
  ASSERT_TRUE(made.waitFor("made.", 120)) << made.output();
  world::LiveOptions options = world::liveOptionsOf(*s);
  options.recordingsDir = recordings;
  world::configureLive(*s, options);

  struct Case {
    long long lid;
    std::string anchor;
  } cases[] = {{4001, "10002"}, {4002, world::kDemoUid}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lid);
    const std::string replay = s->baseURL() + "/replay/r" + std::to_string(c.lid) + ".flv";
    auto room = askSampleUser(*s, world::kDemoUid, "live.payInfo", {{"lid", c.lid}});
    ASSERT_TRUE(room.get("state").toBool()) << os::json::write(os::Value(room)).text;
    EXPECT_FALSE(room.get("status").toBool());
    EXPECT_EQ(room.get("url").str(), replay);
    auto home = askSampleUser(*s, world::kDemoUid, "user.infoFree", {{"type", 2}, {"tid", c.anchor}, {"page", 1}});
    bool listed = false;
    for (const auto& l : home.get("result").array())
      if (l.dict().get("id").toInt() == c.lid) listed = l.dict().get("url").str() == replay;
    EXPECT_TRUE(listed) << os::json::write(os::Value(home)).text;

    auto got = px::test::httpRequest(replay);
    ASSERT_EQ(got.status, 200);
    const std::string file = dir.path() + "/played.flv";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << got.body;
    auto played = px::test::inspectStreamFile(file);
    ASSERT_TRUE(played.error.empty()) << played.error;
    EXPECT_TRUE(played.hasVideo && played.hasAudio);
    EXPECT_GT(played.videoFrames, 0);
  }
}

}  // namespace world_origin_test
