// An anchor's live and the world's stream origin, started by scripts/lib/world.sh as
// the running world starts it: once a live has ended, nothing published to its stream
// goes on (the origin cuts the publish off and lets no new one in) and its replay holds
// no more than the live; a live nobody publishes leaves the air after its grace; the
// origin's hooks are taken only with the publish's key, and a live's replay is made
// once, after its end.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/Broadcast.h"
#include "devserver/world/ReplayFile.h"
#include "devserver/world/Room.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/SampleWorld.h"
#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "tests/support/media/TestStream.h"
#include "tests/support/media/WorldOrigin.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/RawMqtt.h"
#include "tests/support/os/WaitUntil.h"

namespace anchor_origin_test {

namespace world = devserver::world;
namespace fs = std::filesystem;
using px::test::askSampleUser;
using px::test::waitUntil;

std::string text(const os::Dictionary& d) { return os::json::write(os::Value(d)).text; }

// A world with its broker, relay and origin: the origin started by world_start_origin
// in `dir` (asking whether a publish may go on every `updateEvery`, or never when
// empty), the devserver's lives pointed at it as the world points them, the rooms kept
// by the test's clock `now`, and a live nobody publishes ended after `grace` seconds of
// that clock (0: never).
struct OriginWorld : px::test::RelayedDevServer {
  explicit OriginWorld(const std::string& updateEvery, double grace = 0) : origin(*server, dir.path(), updateEvery) {
    world::setRoomClock(*server, [this] { return now.load(); });
    relayStarted = relay.start();
    world::linkSampleWorldRelay(*server, relay);
    if (origin.port <= 0) return;
    port = origin.port;
    options = origin.options;
    options.unpublishedGraceSeconds = grace;
    world::configureLive(*server, options);
  }
  // The world stops ending lives before its relay goes.
  ~OriginWorld() {
    options.unpublishedGraceSeconds = 0;
    world::configureLive(*server, options);
  }
  bool ready() const { return port > 0 && relayStarted; }

  // A new live of `anchor` on the air: its id and publish address.
  std::pair<long long, std::string> start(const std::string& anchor) {
    auto address = askSampleUser(*server, anchor, "live.pushAddress");
    auto started = askSampleUser(*server, anchor, "live.startStop",
                                 {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "在播"}});
    if (!started.get("state").toBool()) return {0, ""};
    return {address.get("lid").toInt(), address.get("url").str()};
  }
  bool publishing(long long lid) { return world::anchorStreamPublishing(*server, "a" + std::to_string(lid)); }
  bool onTheAir(long long lid) { return world::runningRoomOfLive(*server, lid).has_value(); }
  std::string replayFile(long long lid) const { return options.recordingsDir + "/r" + std::to_string(lid) + ".flv"; }
  std::string recordingFile(long long lid) const { return options.originRecordings + "/a" + std::to_string(lid) + ".flv"; }

  px::test::TempDir dir;
  px::test::WorldOriginProcess origin;
  std::atomic<double> now{0};
  bool relayStarted = false;
  int port = 0;
  world::LiveOptions options;
};

// A publisher of the test pattern that has sent `seconds` of pictures since `from`.
bool sentFor(const px::test::TestStreamPublisher& p, double seconds, std::int64_t from = 0) {
  const std::int64_t frames = from + static_cast<std::int64_t>(seconds * px::test::TestStreamOptions{}.fps);
  return waitUntil([&] { return p.framesSent() >= frames; });
}

// The ends (room message 9) the room of live `lid` has heard so far.
long long endsHeard(px::test::RawConnection& ear, long long lid) {
  long long ends = 0;
  for (const auto& m : ear.received()) {
    auto envelope = os::json::parse(m.payload);
    if (!envelope.ok() || !envelope.value.isDictionary()) continue;
    auto body = envelope.value.dict().get("body").dict();
    if (body.get("roomId").toInt() == lid && body.get("type").toInt() == 9) ++ends;
  }
  return ends;
}

// The anchor's app goes on publishing after the world ended her live (her start from
// another app ended it): the origin cuts that publish off within a few of its asks, and
// lets no new publish of the ended live's stream in; her new live is untouched.
TEST(AnchorOrigin, AnEndedLivesPublishIsCutOffAndNoneIsLetIn) {
  OriginWorld w("3s");
  ASSERT_TRUE(w.ready()) << w.origin.process.output();
  auto& s = *w.server;
  const std::string anchor = "10004";
  auto [lid, url] = w.start(anchor);
  ASSERT_GT(lid, 0);
  px::test::TestStreamPublisher appB(url);
  ASSERT_TRUE(appB.start()) << appB.error();
  ASSERT_TRUE(waitUntil([&] { return w.publishing(lid); }));
  ASSERT_TRUE(sentFor(appB, 1));

  // Her start from app C ends the live of app B.
  auto [next, nextURL] = w.start(anchor);
  ASSERT_GT(next, 0);
  EXPECT_FALSE(w.onTheAir(lid));
  EXPECT_TRUE(waitUntil([&] { return !appB.error().empty(); }, 60)) << "app B still publishes the ended live";
  EXPECT_TRUE(waitUntil([&] { return !w.publishing(lid); }, 60)) << "the origin still has the ended live's stream";

  // App B comes back to the ended live's address: not let in (the origin reports the
  // end only of a publish it let in).
  const std::size_t publishesDone = s.requestCount("/rtmp/publish_done");
  px::test::TestStreamPublisher again(url);
  if (again.start()) {
    EXPECT_TRUE(waitUntil([&] { return !again.error().empty(); }, 60)) << "a new publish of an ended live";
  }
  EXPECT_FALSE(w.publishing(lid));
  again.stop();
  EXPECT_EQ(s.requestCount("/rtmp/publish_done"), publishesDone) << "the ended live's stream was published again";

  // Her new live is published and stays so past the origin's asks.
  px::test::TestStreamPublisher appC(nextURL);
  ASSERT_TRUE(appC.start()) << appC.error();
  ASSERT_TRUE(waitUntil([&] { return w.publishing(next); }));
  ASSERT_TRUE(sentFor(appC, 8, appC.framesSent()));
  EXPECT_TRUE(appC.error().empty()) << appC.error();
  EXPECT_TRUE(w.publishing(next));
  EXPECT_TRUE(askSampleUser(s, anchor, "live.isAuth", {{"lid", next}}).get("state").toBool());
}

// An origin that never asks whether a publish may go on records all of it: what the
// app published for seconds after the live's end is not in the live's replay, which
// plays no longer than the live lasted.
TEST(AnchorOrigin, APublishGoingOnPastTheEndLeavesTheReplayNoLongerThanTheLive) {
  OriginWorld w("");
  ASSERT_TRUE(w.ready()) << w.origin.process.output();
  auto& s = *w.server;
  const std::string anchor = "10004";
  auto [lid, url] = w.start(anchor);
  ASSERT_GT(lid, 0);
  px::test::TestStreamPublisher app(url);
  ASSERT_TRUE(app.start()) << app.error();
  ASSERT_TRUE(waitUntil([&] { return w.publishing(lid); }));
  ASSERT_TRUE(sentFor(app, 3));
  auto ended = askSampleUser(s, anchor, "live.startStop", {{"type", 2}, {"id", lid}});
  ASSERT_TRUE(ended.get("state").toBool()) << text(ended);
  const long long seconds = ended.get("timeLong").toInt();
  ASSERT_GE(seconds, 1);
  ASSERT_TRUE(sentFor(app, 6, app.framesSent()));  // published on, past the end
  app.stop();

  ASSERT_TRUE(waitUntil([&] { return fs::exists(w.replayFile(lid)); }, 60)) << "no replay made";
  const double recorded = world::recordingSeconds(w.recordingFile(lid));
  const double replay = world::recordingSeconds(w.replayFile(lid));
  EXPECT_GE(recorded, seconds + 1.0) << "the origin recorded what came after the end";
  EXPECT_GT(replay, 0);
  EXPECT_LE(replay, static_cast<double>(seconds)) << "the live lasted " << seconds << " s";
  auto room = askSampleUser(s, anchor, "live.payInfo", {{"lid", lid}});
  EXPECT_EQ(room.get("url").str(), s.baseURL() + "/replay/r" + std::to_string(lid) + ".flv") << text(room);
  EXPECT_EQ(room.get("timeLong").toInt(), seconds);
}

// A live nobody publishes leaves the air once its grace (by the rooms' clock) is over,
// as her own end would end it: its room hears the end, the lists drop it, its replay is
// made. A live published all along stays, and so does one whose publish came back
// within the grace. Each look waits for another live, never published, to end at the
// same clock: by then the world has looked at every live.
TEST(AnchorOrigin, ALiveNobodyPublishesLeavesTheAirAfterItsGrace) {
  const double grace = 20;
  OriginWorld w("3s", grace);
  ASSERT_TRUE(w.ready()) << w.origin.process.output();
  auto& s = *w.server;
  const std::string anchor = "10004", other = "10003", viewer = world::kDemoUid;
  px::test::RawConnection ear(w.broker.port(), viewer, viewer + ":PHONE:t");
  ASSERT_TRUE(ear.connected());
  auto listen = [&](long long lid) {
    ASSERT_EQ(ear.subscribe(os::im::topics::roomFilter(world::roomConversationOf(lid))), 1);
  };
  auto hearsItsEnd = [&](long long lid) { return ear.waitUntil([&] { return endsHeard(ear, lid) > 0; }, 60); };

  auto [lid, url] = w.start(anchor);
  ASSERT_GT(lid, 0);
  listen(lid);
  auto app = std::make_unique<px::test::TestStreamPublisher>(url);
  ASSERT_TRUE(app->start()) << app->error();
  ASSERT_TRUE(waitUntil([&] { return w.publishing(lid); }));
  auto [never, neverURL] = w.start(other);
  ASSERT_GT(never, 0);
  listen(never);

  // Past the grace: the live never published is over, hers published goes on.
  w.now = grace + 1;
  EXPECT_TRUE(hearsItsEnd(never)) << "a live started and never published";
  EXPECT_FALSE(w.onTheAir(never));
  EXPECT_TRUE(w.onTheAir(lid));

  // Her publish breaks and comes back within the grace: her live stays.
  app.reset();
  ASSERT_TRUE(waitUntil([&] { return !w.publishing(lid); }));
  w.now = w.now + grace - 5;
  app = std::make_unique<px::test::TestStreamPublisher>(url);
  ASSERT_TRUE(app->start()) << app->error();
  ASSERT_TRUE(waitUntil([&] { return w.publishing(lid); }));
  auto [control, controlURL] = w.start(other);
  ASSERT_GT(control, 0);
  listen(control);
  w.now = w.now + grace + 1;
  EXPECT_TRUE(hearsItsEnd(control));
  EXPECT_TRUE(w.onTheAir(lid)) << "ended though her publish came back within the grace";
  EXPECT_EQ(endsHeard(ear, lid), 0);

  // Her publish ends for good: past the grace her live is over.
  ASSERT_TRUE(sentFor(*app, 1, app->framesSent()));
  app.reset();
  ASSERT_TRUE(waitUntil([&] { return !w.publishing(lid); }));
  w.now = w.now + grace - 5;
  auto [control2, control2URL] = w.start(other);
  ASSERT_GT(control2, 0);
  listen(control2);
  w.now = w.now + grace + 1;
  ASSERT_TRUE(hearsItsEnd(lid)) << "a live whose publish is gone";
  EXPECT_TRUE(hearsItsEnd(control2));
  EXPECT_EQ(endsHeard(ear, lid), 1);
  EXPECT_FALSE(w.onTheAir(lid));
  EXPECT_FALSE(askSampleUser(s, anchor, "live.isAuth", {{"lid", lid}}).get("state").toBool());
  for (const auto& r : world::anchorLiveRooms(s.baseURL())) EXPECT_NE(r.live.id, lid) << "still listed";
  EXPECT_EQ(askSampleUser(s, viewer, "user.info", {{"tid", anchor}}).get("user").dict().get("live").toInt(), 0);
  auto room = askSampleUser(s, viewer, "live.payInfo", {{"lid", lid}});
  EXPECT_FALSE(room.get("status").toBool()) << text(room);
  EXPECT_EQ(room.get("url").str(), s.baseURL() + "/replay/r" + std::to_string(lid) + ".flv") << "its replay";
}

// A post to the origin's hook, as the origin posts it ("k": the publish's key).
int postHook(const devserver::DevServer& s, const std::string& path, const std::string& stream, const std::string& key) {
  httplib::Client c("127.0.0.1", s.port());
  c.set_read_timeout(30, 0);
  std::string body = "app=anchors&call=record_done&recorder=&name=" + stream + "&path=/tmp/" + stream + ".flv";
  if (!key.empty()) body += "&k=" + key;
  auto r = c.Post(path, body, "application/x-www-form-urlencoded");
  return r ? r->status : 0;
}

// The identity of a file as it is now (a replay made again is a new file put in place).
ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The origin's report that a recording is done is taken only with the publish's key:
// anything else is refused and makes nothing. A report while the live is on the air
// makes no replay; the replay is made once the live has ended, and once.
TEST(AnchorOrigin, TheRecordingHookIsTheOriginsAndMakesTheReplayOnceAfterTheEnd) {
  OriginWorld w("3s");
  ASSERT_TRUE(w.ready()) << w.origin.process.output();
  auto& s = *w.server;
  const std::string anchor = "10004";
  auto [lid, url] = w.start(anchor);
  ASSERT_GT(lid, 0);
  const std::string stream = "a" + std::to_string(lid);
  const std::string key = world::streamPublishKey(s.options().imSignSecret, stream);
  px::test::TestStreamPublisher app(url);
  ASSERT_TRUE(app.start()) << app.error();
  ASSERT_TRUE(waitUntil([&] { return w.publishing(lid); }));
  ASSERT_TRUE(sentFor(app, 2));

  struct Stray {
    const char* why;
    std::string path, key;
    int status;
  } whileOnTheAir[] = {
      {"no key", "/rtmp/recorded", "", 403},
      {"another stream's key", "/rtmp/recorded", world::streamPublishKey(s.options().imSignSecret, "a1"), 403},
      {"a report while the live is on the air", "/rtmp/recorded", key, 204},
      {"an end of the publish without its key", "/rtmp/publish_done", "", 403},
  };
  for (const auto& stray : whileOnTheAir) {
    SCOPED_TRACE(stray.why);
    EXPECT_EQ(postHook(s, stray.path, stream, stray.key), stray.status);
    EXPECT_FALSE(fs::exists(w.replayFile(lid))) << "a replay made";
    EXPECT_TRUE(w.publishing(lid));
  }

  // A few seconds more on the air, then her end: the origin lets go of the publish and
  // reports the recording done. The replay holds the live to its end, not the part
  // recorded when the report came during it.
  const std::int64_t reported = app.framesSent();
  ASSERT_TRUE(sentFor(app, 3, reported));
  ASSERT_TRUE(askSampleUser(s, anchor, "live.startStop", {{"type", 2}, {"id", lid}}).get("state").toBool());
  ASSERT_TRUE(waitUntil([&] { return fs::exists(w.replayFile(lid)); }, 60)) << "no replay made";
  const ino_t made = inodeOf(w.replayFile(lid));
  const auto replay = px::test::inspectStreamFile(w.replayFile(lid));
  EXPECT_GE(replay.videoFrames, reported + 2 * px::test::TestStreamOptions{}.fps) << replay.error;
  auto room = askSampleUser(s, anchor, "live.payInfo", {{"lid", lid}});
  EXPECT_EQ(room.get("url").str(), s.baseURL() + "/replay/r" + std::to_string(lid) + ".flv") << text(room);

  for (const auto& [why, k, status] : std::vector<std::tuple<const char*, std::string, int>>{
           {"no key", "", 403}, {"a report once the replay is made", key, 204}}) {
    SCOPED_TRACE(why);
    EXPECT_EQ(postHook(s, "/rtmp/recorded", stream, k), status);
    EXPECT_EQ(inodeOf(w.replayFile(lid)), made) << "the replay made again";
  }
}

}  // namespace anchor_origin_test
