#pragma once
// The sample world the devserver answers from when a test has scripted nothing.
//
// Each feature keeps its commands in a file of its own, devserver/world/<feature>.cpp,
// with one install function that registers them (DevServer::setHandler); World.cpp
// lists the install functions. A feature that gets its first commands adds a file and
// one line there.
//
// The typed samples below build the JSON objects the app's models are filled from, so
// a handler writes `Reply::json(ok({{"user", demoUser().user()}}))` instead of
// spelling keys by hand. They are aggregates, meant for designated initializers:
//   SampleLive{.id = 7, .anchor = demoUser().asAnchor(), .title = "晚间"}.listEntry()

#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/core/Value.h"

namespace devserver {
class DevServer;
class ImRelay;
}

namespace devserver::world {

inline constexpr const char* kDemoUid = "10001";
// The demo user's key where a test asks for known keys (WorldSettings::fixtureSessions).
inline constexpr const char* kDemoLoginKey = "demo-login-key-10001";
inline constexpr const char* kDemoNickName = "演示用户";
inline constexpr const char* kDemoPhone = "13800000000";
// The command the storage endpoint forwards the "x:" parameters to once a file has
// arrived; its answer is the upload's reply.
inline constexpr const char* kUploadCallbackCommand = "upload.callback";

// The anchor of a room ("anchor" of the room replies; the fields of a live-list entry).
struct SampleAnchor {
  std::string uid{};
  std::string name{};
  std::string head{};    // avatar address
  std::string headHD{};  // large picture address
  std::string city{};
  long long level = 1;
  bool focus = false;  // the signed-in user follows the anchor

  os::Dictionary dictionary() const;
};

// A user as the sign-in and session replies carry it.
struct SampleUser {
  std::string uid{};
  std::string nickName{};
  std::string loginKey{};
  std::string phone{};
  int gender = 1;  // 1 male
  long long level = 1;
  long long diamond = 0;
  long long coin = 0;
  long long fansNum = 0;
  long long focusNum = 0;
  std::string head{};
  std::string city{};

  os::Dictionary user() const;       // "user"
  os::Dictionary account() const;    // "account"
  os::Dictionary userValue() const;  // "userValue"
  SampleAnchor asAnchor() const;
};

// One entry of a live list ("list" of "live.liveList", "result" of "user.infoFree").
struct SampleLive {
  long long id = 0;
  SampleAnchor anchor{};
  std::string title{};
  std::string cover{};
  std::string startTime{};
  std::string url{};      // RTMP address of a live, the recorded file of a replay
  std::string httpUrl{};  // HTTP-FLV address of a live
  long long type = 1;   // 1 public, 2 private
  long long status = 1; // 0: ended, opens as a replay
  long long watchCount = 0;
  long long enterFee = 0;
  long long pwd = 0;    // non-zero: asks for a password

  os::Dictionary listEntry() const;
};

// A room as the room-entry replies describe it ("live.enterLeave", "live.payInfo").
struct SampleRoom {
  long long liveId = 0;
  SampleAnchor anchor{};
  std::string title{};
  std::string url{};
  std::string streamName{};
  std::string conversationId{};
  int type = 1;  // 1 public, 2 private
  bool status = true;
  long long cost = 0;
  bool hasPwd = false;
  // The end's figures, in the room of a live that has ended (its replay): the
  // anchor's income in it and how long it lasted, in seconds.
  std::optional<long long> income{};
  std::optional<long long> timeLong{};
  long long admin = 0;
  long long black = 0;
  bool forbid = false;

  os::Dictionary reply() const;  // "state" true and the room's fields
};

// The user every sign-in of the sample world signs in as.
SampleUser demoUser();

// {"state": true} with the given fields, and {"state": false, "msg": msg}.
os::Dictionary ok(const os::Dictionary& fields = {});
os::Dictionary refused(const std::string& msg);
// A time as replies and room messages write it, in local time: "2023-11-14 22:13:20".
std::string timeText(std::time_t t = std::time(nullptr));

struct LiveOptions {
  // Where the sample lives are published ("rtmp://HOST:PORT/APP"); stream s<lid>.
  std::string rtmpOrigin = "rtmp://127.0.0.1:1935/live";
  // The folder whose files /replay/ serves (empty: none).
  std::string recordingsDir;
  // Where the anchors' own lives are published ("rtmp://HOST:PORT/APP"; empty: the
  // rtmpOrigin): the origin's application that records each publish of a stream.
  std::string anchorOrigin;
  // The folder that application records into ("<stream>.flv", every publish of the
  // stream appended), telling the devserver when it is done with a recording (POST
  // /rtmp/recorded). An ended live's recording becomes its replay, "r<lid>.flv" in
  // recordingsDir. Empty: the anchors' lives leave no replay.
  std::string originRecordings;
  // What HTTP-DNS answers for the stream host.
  std::string streamIP = "127.0.0.1";
  // The CDN's stream host the running sample lives are played from
  // ("http://HOST:PORT/live/s<lid>.flv", PORT the devserver's): the app finds it only
  // through HTTP-DNS, whose answer carries that port, and the devserver serves the
  // rewritten addresses ("/HOST:PORT/live/..."). Fixed when the lives are installed.
  // Empty: the lives are played from the RTMP origin itself.
  std::string streamHost;
  // A short FLV clip (H.264 and AAC) that the listed lives nobody publishes (streams
  // "feed<id>") play in a loop (empty: those streams are not there).
  std::string fillerClip;
  // How long the relay waits for a live's first data before answering 404, and for
  // more data before ending the stream.
  double relayOpenTimeout = 5;
  double relayIdleTimeout = 10;
  // The running sample lives whose streams are published (empty: all of them); the
  // others are not listed and cannot be entered, as a live that is off the air.
  std::vector<long long> onAir;
  // Running sample lives listed although nobody publishes them (with onAir set): they
  // play the filler clip as streams "feed<id>", guarded like the published ones.
  std::vector<long long> fillerLives;
  // The world's users who come into every live an anchor starts from the app as soon
  // as it is on the air: the people of the anchor's room, whom she can moderate.
  std::vector<std::string> visitors;
  // How long, by the rooms' clock, an anchor's live from the app stays on the air while
  // the origin reports no publish of its stream (from its start, or since its last
  // publish ended) before the world ends it; a publish again within it keeps the live.
  // 0: never (an origin that reports no publishes).
  double unpublishedGraceSeconds = 0;
};

// The settings a world is started with (pexora-devserver's command-line flags).
struct WorldSettings {
  LiveOptions live;
  // "mobile.checkVersion" offers a boot picture the devserver serves ("hasBootimg").
  bool bootPicture = false;
  // "mobile.checkVersion" asks the app to update ("needUpdate" with "versionInfo").
  bool updatePrompt = false;
  // The hot feed carries only its first banner (a web page): one banner does not turn.
  bool oneBanner = false;
  // The hot feed lists only the sample world's lives that can be entered, all on its
  // first page: a flick up comes to rest on its last card, with no page loading under
  // the finger.
  bool hotLivesOnly = false;
  // The WeChat account of the person at the app belongs to nobody yet
  // (kSampleFreeWeChatOpenId): a WeChat sign-in asks for a name first.
  bool weChatNewcomer = false;
  // For tests only: the demo user starts signed in with kDemoLoginKey, and the world's
  // own users (sample accounts, numbers never given out) are signed in with the known
  // key sampleLoginKeyFor(uid). Off, only keys handed out at a sign-in open a session.
  bool fixtureSessions = false;
  // For tests: how many seconds the vendors' sign-in tokens last (unset: as long as
  // each vendor says in its answer).
  std::optional<double> vendorTokenSeconds;
  // The applications registered with the world's WeChat, each id with its secret as
  // the app's settings name them: a sign-in code is exchanged only with its
  // application's secret.
  std::map<std::string, std::string> weChatApps;
};

// Registers every feature's commands, once.
void installSampleWorld(DevServer& server, const WorldSettings& settings = {});

// Links every feature that speaks through the messaging relay (room and private
// messages, the blacklist) to it, once; the relay must outlive the server's answering.
void linkSampleWorldRelay(DevServer& server, ImRelay& relay);

// One per feature (devserver/world/<feature>.cpp).
void installLaunch(DevServer& server, const WorldSettings& settings);  // launch checks
void installAccounts(DevServer& server);   // sign-in, sign-out, follows
void installUpload(DevServer& server);     // object-storage tokens and the storage callback
void installReceipts(DevServer& server);   // the recharge catalogue and purchase receipts
void installWallet(DevServer& server);     // balances in the session replies, income, withdrawals, Kernix exchange
void installElves(DevServer& server);      // elves, eggs, backpack, shop, slogans
// A user of the elves world who already raised elves: one carried at the advance
// level, one of another kind at the advance level, one advanced at the sublimation
// level, with an advancing item and some pieces (every other user starts with eggs).
inline constexpr const char* kElvesTrainerUid = "10077";
// The clock the elves' hatching times are read from (real time when none is set).
void setElvesClock(std::function<double()> clock);
void installMessaging(DevServer& server);  // signatures for the broker, room mirror, badge report
void installFeeds(DevServer& server);      // the home feeds, banners, search and their pictures
void installPockets(DevServer& server);    // red pockets (see Pockets.h)
void installPages(DevServer& server);      // the web pages the banners and shares link to
void installMe(DevServer& server);         // push notices, feedback, level, mounts, invitations, share texts

}  // namespace devserver::world
