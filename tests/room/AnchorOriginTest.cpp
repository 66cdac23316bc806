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
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/Broadcast.h"
#include "devserver/world/FlvRelay.h"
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

// The address of the origin's hook "/rtmp/<hook>", as its configuration names it (with
// its secret).
std::string originHook(const devserver::DevServer& s, const std::string& hook) {
  return "/rtmp/" + hook + "?secret=" + s.options().originSecret;
}

// A post to a hook at `target`, the origin's session fields first (of stream `stream`
// on application `app`, the hook's own `fields` among them) and then the publish's
// query (`query`: "k=<key>" when given a key).
int postHook(const devserver::DevServer& s, const std::string& target, const std::string& stream,
             const std::string& key, const std::string& fields = "call=record_done&recorder=",
             const std::string& app = "anchors", const std::string& query = "") {
  httplib::Client c("127.0.0.1", s.port());
  c.set_read_timeout(30, 0);
  std::string body = "app=" + app + "&flashver=FMLE/3.0&tcurl=rtmp://127.0.0.1/" + app + "&addr=127.0.0.1&clientid=1&" +
                     fields + "&name=" + stream + "&path=/tmp/" + stream + ".flv";
  if (!key.empty()) body += "&k=" + key;
  if (!query.empty()) body += "&" + query;
  auto r = c.Post(target, body, "application/x-www-form-urlencoded");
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
      {"no key", originHook(s, "recorded"), "", 403},
      {"another stream's key", originHook(s, "recorded"), world::streamPublishKey(s.options().imSignSecret, "a1"), 403},
      {"a report while the live is on the air", originHook(s, "recorded"), key, 204},
      {"an end of the publish without its key", originHook(s, "publish_done"), "", 403},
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
    EXPECT_EQ(postHook(s, originHook(s, "recorded"), stream, k), status);
    EXPECT_EQ(inodeOf(w.replayFile(lid)), made) << "the replay made again";
  }
}

// A client posts the origin's hooks herself: an anchor with her own live's key (she
// has it: it is in her publish address) tells the world her live is published while
// nothing is. None of her posts is taken without the secret of the origin's
// configuration in the hook's address, whatever else they carry (the key, a secret
// that is not the origin's, the origin's in the body, where a publish's own query goes):
// her live is no more published than it was, and leaves the air after its grace. The
// origin's own posts are taken, and the server's request log never holds its secret.
TEST(AnchorOrigin, OnlyTheOriginPostsItsHooks) {
  const double grace = 20;
  OriginWorld w("3s", grace);
  ASSERT_TRUE(w.ready()) << w.origin.process.output();
  auto& s = *w.server;
  const std::string anchor = "10004", secret = s.options().originSecret;
  auto [lid, url] = w.start(anchor);
  ASSERT_GT(lid, 0);
  const std::string stream = "a" + std::to_string(lid);
  const std::string key = world::streamPublishKey(s.options().imSignSecret, stream);
  ASSERT_NE(url.find(key), std::string::npos) << "her publish address carries her key";

  std::string wrong = secret;
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  const struct {
    const char *why, *hook, *fields;
    std::string query, extra;
  } posts[] = {
      {"a publish, no secret", "publish", "call=publish&type=live", "", ""},
      {"a publish, another secret", "publish", "call=publish&type=live", "?secret=" + wrong, ""},
      {"a publish, a part of the secret", "publish", "call=publish&type=live", "?secret=" + secret.substr(0, 8), ""},
      {"a publish, the secret in the body", "publish", "call=publish&type=live", "", "secret=" + secret},
      {"a publish, the secret twice in the body", "publish", "call=publish&type=live", "?secret=", "secret=" + secret},
      {"an ask to go on", "update", "call=update_publish&time=3", "", ""},
      {"an end of the publish", "publish_done", "call=publish_done", "", ""},
      {"a recording done", "recorded", "call=record_done&recorder=", "", ""},
      {"a play", "play", "call=play", "", ""},
  };
  for (const auto& post : posts) {
    SCOPED_TRACE(post.why);
    EXPECT_EQ(postHook(s, std::string("/rtmp/") + post.hook + post.query, stream, key, post.fields, "anchors", post.extra), 403);
    EXPECT_FALSE(w.publishing(lid));
  }
  // The origin's own ask whether a play may go on is taken.
  EXPECT_EQ(postHook(s, originHook(s, "play"), stream, "", "call=play"), 204);

  // Past the grace nobody has published her live: it leaves the air.
  w.now = grace + 1;
  EXPECT_TRUE(waitUntil([&] { return !w.onTheAir(lid); }, 60)) << "on the air with nothing published";
  for (const auto& r : s.requests())
    EXPECT_EQ(r.target.find(secret), std::string::npos) << "the request log holds the origin's secret";
}

// Each application of the origin takes only its own streams: an anchor's live with her
// key is not published on the sample lives' application "live" (nothing of it there
// to play, nothing the world counts as published), a sample live's stream with its key
// not on the anchors'. Each is published on its own, and every application that takes
// a publish asks whether it may go on.
TEST(AnchorOrigin, EachApplicationTakesOnlyItsOwnStreams) {
  OriginWorld w("3s");
  ASSERT_TRUE(w.ready()) << w.origin.process.output();
  auto& s = *w.server;
  const std::string anchor = "10004";
  auto [lid, url] = w.start(anchor);
  ASSERT_GT(lid, 0);
  const std::string stream = "a" + std::to_string(lid);
  const std::string streamKey = world::streamPublishKey(s.options().imSignSecret, stream);
  const std::string sample = "s1001", sampleKey = world::streamPublishKey(s.options().imSignSecret, sample);
  // A publish the origin refuses: it ends at once, or soon after it began.
  auto refused = [](const std::string& address) {
    px::test::TestStreamPublisher p(address);
    return !p.start() || waitUntil([&] { return !p.error().empty(); }, 60);
  };
  EXPECT_TRUE(refused(w.options.rtmpOrigin + "/" + stream + "?k=" + streamKey)) << "her live on \"live\"";
  EXPECT_FALSE(w.publishing(lid));
  EXPECT_TRUE(refused(w.options.anchorOrigin + "/" + sample + "?k=" + sampleKey)) << "a sample live on \"anchors\"";

  // Each on its own application: published, and asked about.
  auto asked = [&](const std::string& app, const std::string& name) {
    for (const auto& r : s.requests())
      if (r.path == "/rtmp/update" && r.body.find("app=" + app + "&") == 0 &&
          r.body.find("&name=" + name + "&") != std::string::npos)
        return true;
    return false;
  };
  px::test::TestStreamPublisher mine(url), theSample(w.options.rtmpOrigin + "/" + sample + "?k=" + sampleKey);
  ASSERT_TRUE(mine.start()) << mine.error();
  ASSERT_TRUE(theSample.start()) << theSample.error();
  ASSERT_TRUE(waitUntil([&] { return w.publishing(lid); }));
  EXPECT_TRUE(waitUntil([&] { return asked("anchors", stream) && asked("live", sample); }, 60));
  EXPECT_TRUE(mine.error().empty()) << mine.error();
  EXPECT_TRUE(theSample.error().empty()) << theSample.error();
}

// A viewer of the world's relay of a live at `target`: what she is sent goes into the
// file `path` until the stream ends or she leaves.
class RelayViewer {
 public:
  RelayViewer(int port, const std::string& target, std::string file) : path(std::move(file)) {
    thread_ = std::thread([this, port, target] {
      std::ofstream out(path, std::ios::binary);
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(30, 0);
      c.Get(target, [&](const char* data, std::size_t n) {
        out.write(data, static_cast<std::streamsize>(n));
        out.flush();
        bytes_ += n;
        return !leaving_.load();
      });
      over_ = true;
    });
  }
  ~RelayViewer() { leave(); }
  void leave() {
    leaving_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::size_t bytes() const { return bytes_.load(); }
  bool over() const { return over_.load(); }  // her stream ended (or she left)
  const std::string path;

 private:
  std::atomic<std::size_t> bytes_{0};
  std::atomic<bool> leaving_{false}, over_{false};
  std::thread thread_;
};

// A viewer watches an anchor's live through the world's relay while the app goes on
// publishing past the live's end (an origin that never asks whether a publish may go
// on): her stream ends at the live's end, with no picture made after it; a play of the
// ended live straight from the origin is refused.
TEST(AnchorOrigin, TheRelayEndsItsViewersStreamsAtTheLivesEnd) {
  OriginWorld w("");
  ASSERT_TRUE(w.ready()) << w.origin.process.output();
  auto& s = *w.server;
  const std::string anchor = "10004";
  auto [lid, url] = w.start(anchor);
  ASSERT_GT(lid, 0);
  const std::string stream = "a" + std::to_string(lid);
  px::test::TestStreamPublisher app(url);
  ASSERT_TRUE(app.start()) << app.error();
  ASSERT_TRUE(waitUntil([&] { return w.publishing(lid); }));

  RelayViewer viewer(s.port(), "/live/" + stream + ".flv", w.dir.path() + "/watched.flv");
  ASSERT_TRUE(waitUntil([&] { return viewer.bytes() > 50000; }, 60)) << "the viewer sees nothing";

  auto ended = askSampleUser(s, anchor, "live.startStop", {{"type", 2}, {"id", lid}});
  const std::int64_t endedAt = px::test::wallClockMs();
  ASSERT_TRUE(ended.get("state").toBool()) << text(ended);
  ASSERT_TRUE(sentFor(app, 3, app.framesSent()));  // published on, past the end
  EXPECT_TRUE(waitUntil([&] { return viewer.over(); }, 30)) << "the viewer's stream goes on past the live's end";
  EXPECT_TRUE(world::FlvRelay::open(w.options.anchorOrigin + "/" + stream, 10) == nullptr)
      << "the ended live plays straight from the origin";
  viewer.leave();

  const auto seen = px::test::inspectStreamFile(viewer.path);
  ASSERT_FALSE(seen.stampTimes.empty()) << seen.error;
  const std::int64_t last = *std::max_element(seen.stampTimes.begin(), seen.stampTimes.end());
  EXPECT_LE(last, endedAt) << "the viewer saw a picture made " << last - endedAt << " ms after the live's end";
}

}  // namespace anchor_origin_test
