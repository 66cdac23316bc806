// The anchors' own lives: push addresses, start and stop, the authorisation check,
// and the lives becoming rooms of the world.
#include "devserver/world/Broadcast.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <deque>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Gifts.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/ReplayFile.h"
#include "devserver/world/Room.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"

namespace devserver::world {

namespace anchor_lives {

struct AnchorLive {
  long long id = 0;
  std::string uid;
  std::string stream;
  std::string url;   // the publish address, also the RTMP play address
  std::string title;
  std::string password;
  long long fee = 0;
  bool started = false, ended = false;
  std::string startTime;
  std::chrono::steady_clock::time_point startedAt, endedAt;
  std::set<std::string> viewers;  // who entered it
  long long seconds = 0;          // how long it was on the air, once ended
  // The origin's recording of its stream: publishes let in whose recording the origin
  // has not yet reported done, and its replay: waiting to be made, made once (whether
  // or not a replay came of it), made.
  int recordingsPending = 0;
  bool replayQueued = false, replayTried = false, replayMade = false;
  // Its stream's publishes the origin let in and has not yet reported done; whether
  // one was ever let in, and when the first was (where its recording's time starts).
  int publishing = 0;
  bool published = false;
  std::chrono::steady_clock::time_point firstPublishedAt;
  // Since when, by the rooms' clock, no publish of it has lasted: its start, or the
  // end of its last publish.
  double unpublishedSince = 0;
  // The sign-in of hers it was started under ("" for the world's own starts): her
  // publish is hers only while that sign-in holds.
  std::string signIn;
};

// The first live's id of a world: the ids below the next are all its own.
constexpr long long kFirstAnchorLiveId = 7001;

// Lives an anchor may have made and not yet started: a new push address past them
// replaces her oldest (an app asks one each time she opens the go-live screen, and a
// few apps of hers may be on it at once).
constexpr std::size_t kPendingLivesPerAnchor = 4;

// One server's lives; held by its handlers, so it lives as long as they do. A call
// finds the lives it needs by id, by anchor or by being on the air: none walks them all.
struct BroadcastState {
  ~BroadcastState();
  std::mutex mutex;
  std::condition_variable recorded;  // a replay was made, or is no longer awaited
  DevServer* server = nullptr;
  std::string origin;
  std::string originRecordings;  // where the origin records the streams
  std::string recordingsDir;     // where the replays are served from
  std::string baseURL;  // known once the server has answered a command
  long long nextId = kFirstAnchorLiveId;
  std::map<long long, AnchorLive> lives;                    // made, on the air or ended
  std::set<long long> onAir;                                // started and not ended
  std::map<std::string, std::vector<long long>> startedBy;  // each anchor's, in order of start
  std::map<std::string, std::deque<long long>> pendingOf;   // each anchor's made and not started, oldest first
  // How many ended lives the lists and counts have built from these (for tests: a page
  // builds the lives it shows, a count none).
  std::size_t endedLivesBuilt = 0;
  ImRelay* relay = nullptr;
  // An anchor's live-now fields in the accounts are written by one writer at a time,
  // each from her lives as they are when it writes: starts and ends that come at once
  // leave the fields as the lives are, not as one of them saw them.
  std::mutex accountWrites;
  AccountWriteHook accountWriteHook;
  // LiveOptions::unpublishedGraceSeconds.
  double unpublishedGrace = 0;
  // The keeper: the world's own work on its lives, on a thread of its own and never on
  // the server's workers: it makes the replays of ended lives, one at a time, and ends
  // the lives nobody has published for longer than the grace. Started when first
  // needed, stopped with the state.
  std::thread keeper;
  std::condition_variable keeperWakes;
  std::deque<long long> replaysToMake;
  bool stopping = false;
};

BroadcastState::~BroadcastState() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  keeperWakes.notify_all();
  if (keeper.joinable()) keeper.join();
}

void keep(BroadcastState& state);

// Has the keeper look at the lives again, starting it if need be (the state's mutex held).
void wakeKeeper(BroadcastState& state) {
  if (!state.keeper.joinable()) state.keeper = std::thread([&state] { keep(state); });
  state.keeperWakes.notify_all();
}

// The live of stream "a<lid>" (the state's mutex held), or null.
AnchorLive* liveOfStream(BroadcastState& state, const std::string& stream) {
  const long long id = anchorLiveOf(stream).value_or(0);
  auto it = state.lives.find(id);
  return id && it != state.lives.end() && it->second.stream == stream ? &it->second : nullptr;
}

// Whether `stream` may be published, and go on being published (the state's mutex
// held): any stream but one of this world's lives that has ended or is gone (a live
// deleted, or made and forgotten unstarted).
bool mayBePublished(BroadcastState& state, const std::string& stream) {
  if (const AnchorLive* l = liveOfStream(state, stream)) return !l->ended;
  const long long id = anchorLiveOf(stream).value_or(0);
  return id < kFirstAnchorLiveId || id >= state.nextId;
}

// The sign-in of a call's session ("" for the world's own users' keys); looked up
// before the lives' lock is taken.
std::string callersSignIn(const DevServer& server, const CallRecord& call) {
  auto accounts = accountsOf(server);
  return accounts ? accounts->signInOf(call.common.get("uid").plainText(), call.common.get("loginKey").plainText())
                  : std::string();
}

// Whether the sign-in a live was started under still holds (one started by the world
// itself has none to end).
bool signInHolds(const DevServer& server, const std::string& uid, const std::string& signIn) {
  if (signIn.empty()) return true;
  auto accounts = accountsOf(server);
  return !accounts || accounts->signInHolds(uid, signIn);
}

std::mutex gBroadcastMutex;
std::vector<std::pair<const DevServer*, std::weak_ptr<BroadcastState>>>& broadcastRegistry() {
  static std::vector<std::pair<const DevServer*, std::weak_ptr<BroadcastState>>> r;
  return r;
}

std::shared_ptr<BroadcastState> stateOf(const DevServer& server) {
  std::lock_guard<std::mutex> lock(gBroadcastMutex);
  for (auto& [s, st] : broadcastRegistry())
    if (s == &server)
      if (auto locked = st.lock()) return locked;
  return nullptr;
}

// The replay of live `id`, in the recordings folder and at its address.
std::string replayName(long long id) { return "r" + std::to_string(id) + ".flv"; }
std::string replayAddress(const std::string& baseURL, long long id) { return baseURL + "/replay/" + replayName(id); }

std::string broadcastNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

SampleAnchor anchorOf(const DevServer& server, const std::string& uid) {
  SampleAnchor a;
  a.uid = uid;
  a.name = uid;
  if (auto accounts = accountsOf(server))
    if (auto u = accounts->user(uid)) {
      a.name = u->name;
      // The user's picture, or the face the world draws for a user who has none.
      a.head = accounts->headOf(*u);
      a.headHD = accounts->headOf(*u, true);
      a.city = u->city;
      a.level = u->level;
    }
  return a;
}

SampleLiveRoom roomOf(const AnchorLive& l, const SampleAnchor& anchor, const std::string& baseURL) {
  SampleLiveRoom r;
  bool secret = !l.password.empty() || l.fee > 0;
  r.live.id = l.id;
  r.live.anchor = anchor;
  r.live.title = l.title;
  r.live.startTime = l.startTime;
  r.live.status = l.ended ? 0 : 1;
  r.live.type = secret ? 2 : 1;
  r.live.enterFee = l.fee;
  r.live.pwd = l.password.empty() ? 0 : 1;
  r.live.url = l.url;
  if (!baseURL.empty()) r.live.httpUrl = baseURL + "/live/" + l.stream + ".flv";
  r.room.liveId = l.id;
  r.room.anchor = anchor;
  r.room.title = l.title;
  r.room.url = r.live.url;
  if (l.ended) {
    // Listed as its replay: who watched it, and the recording to play; entered, the
    // room plays the recording once it is there.
    r.live.watchCount = static_cast<long long>(l.viewers.size());
    r.live.url = baseURL.empty() ? std::string() : replayAddress(baseURL, l.id);
    r.live.httpUrl.clear();
    r.room.url = l.replayMade ? r.live.url : std::string();
    r.room.timeLong = l.seconds;
  }
  r.room.streamName = l.stream;
  r.room.conversationId = roomConversationOf(l.id);
  r.room.type = secret ? 2 : 1;
  r.room.status = !l.ended;
  r.room.cost = l.fee;
  r.room.hasPwd = !l.password.empty();
  r.password = l.password;
  return r;
}

// The live `uid` is on the air in (the state's mutex held), or null. A start ends her
// live still on the air before it joins her index, so the one she is on the air in
// is the latest she started, when it has not ended.
const AnchorLive* onAirLiveOf(const BroadcastState& state, const std::string& uid) {
  auto mine = state.startedBy.find(uid);
  if (mine == state.startedBy.end() || mine->second.empty() || !state.onAir.count(mine->second.back())) return nullptr;
  return &state.lives.at(mine->second.back());
}

// The anchor's live-now fields in the world's accounts, written from her lives as they
// are now (her live on the air found through her index, no other live looked at): the live she is on the air in, or none. Nothing else of her account is
// touched; a live of her list the world began with her on the air in ends when she goes
// on the air from the app: their ids.
std::vector<long long> writeLiveNow(const DevServer& server, BroadcastState& state, const std::string& uid) {
  auto accounts = accountsOf(server);
  if (!accounts) return {};
  std::lock_guard<std::mutex> writing(state.accountWrites);
  long long onAir = 0;
  int type = 0;
  std::string url;
  AccountWriteHook hook;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (const AnchorLive* l = onAirLiveOf(state, uid)) {
      onAir = l->id;
      type = !l->password.empty() || l->fee > 0 ? 2 : 1;
      url = l->url;
    }
    hook = state.accountWriteHook;
  }
  if (hook) hook(uid);
  std::vector<long long> ended;
  for (std::int64_t id : accounts->setLiveNow(uid, onAir, type, url)) ended.push_back(id);
  return ended;
}

long long number(const os::Value& v) { return static_cast<long long>(v.numericValue().value_or(0)); }

// Counts the viewers of the anchors' lives: each signed-in user who entered one.
void countEntries(DevServer& server, const std::shared_ptr<BroadcastState>& state) {
  DevServer* raw = &server;
  server.wrapHandler("live.enterLeave", [&](CommandHandler entries) -> CommandHandler {
    if (!entries) return entries;
    return [raw, state, entries](const CallRecord& call) {
    Reply reply = entries(call);
    os::Dictionary p = call.params.dict();
    if (number(p.get("type")) != 1) return reply;
    auto parsed = os::json::parse(reply.body);
    if (!parsed.ok() || !parsed.value.isDictionary() || !parsed.value.dict().get("state").toBool()) return reply;
    std::string uid = signedInCaller(*raw, call);
    std::lock_guard<std::mutex> lock(state->mutex);
    auto it = state->lives.find(number(p.get("lid")));
    if (!uid.empty() && it != state->lives.end() && it->second.started && !it->second.ended) it->second.viewers.insert(uid);
    return reply;
    };
  });
}

// The replay of ended live `l` is made once the origin has reported done every
// recording of its publishes (the state's mutex held); once only.
void replayWhenDue(BroadcastState& state, AnchorLive& l) {
  if (!l.ended || !l.published || l.recordingsPending > 0 || l.replayQueued || l.replayTried ||
      state.originRecordings.empty() || state.recordingsDir.empty())
    return;
  l.replayQueued = true;
  state.replaysToMake.push_back(l.id);
  wakeKeeper(state);
}

// Ends live `l` (the state's mutex held): it is off the air from now on.
void markEnded(BroadcastState& state, AnchorLive& l) {
  if (l.ended) return;
  state.onAir.erase(l.id);
  l.ended = true;
  l.endedAt = std::chrono::steady_clock::now();
  l.seconds = std::chrono::duration_cast<std::chrono::seconds>(l.endedAt - l.startedAt).count();
  replayWhenDue(state, l);
}

// What the end of a live tells (the state's mutex not held): the watchers, the Kernix
// of its gifts (what the room's counter showed) and how long it ran.
os::Dictionary endCounts(const DevServer& server, const std::string& uid, long long lid, long long watchers,
                         long long seconds) {
  auto gifts = giftsOf(server);
  const long long income = gifts ? gifts->income(uid, lid) : 0;
  return os::Dictionary{{"watchCount", watchers}, {"income", income}, {"timeLong", seconds}};
}

// What her end page shows of her ended live `l`: its id and title, and what its end told.
os::Dictionary endShown(const AnchorLive& l, const os::Dictionary& counts) {
  return os::Dictionary{{"liveId", l.id},
                        {"title", l.title},
                        {"watchCount", counts.get("watchCount").toInt()},
                        {"income", counts.get("income").toInt()},
                        {"timeLong", counts.get("timeLong").toInt()}};
}

// What the end of a live shows (the state's mutex not held): its room counts nobody
// from now on and hears the end (room message 9) with what the end tells.
os::Dictionary announceEnd(const DevServer& server, ImRelay* relay, const std::string& uid, long long lid,
                           long long watchers, long long seconds) {
  closeRoom(server, lid);
  os::Dictionary counts = endCounts(server, uid, lid, watchers, seconds);
  if (relay)
    publishRoomMessage(*relay, roomConversationOf(lid),
                       os::Dictionary{{"type", 9}, {"roomId", lid}, {"body", os::json::write(os::Value(counts)).text}});
  return counts;
}
os::Dictionary announceEnd(const DevServer& server, ImRelay* relay, const AnchorLive& l, long long seconds) {
  return announceEnd(server, relay, l.uid, l.id, static_cast<long long>(l.viewers.size()), seconds);
}

// Her live-now fields follow her lives; a live of her list the world began with her on
// the air in is over once she is on the air from the app, and its room hears its end.
void keepLiveNow(const DevServer& server, BroadcastState& state, ImRelay* relay, const std::string& uid) {
  for (long long ended : writeLiveNow(server, state, uid))
    announceEnd(server, relay, uid, ended, roomWatchCount(server, ended), 0);
}

// The replay of live `id` from the origin's recording (the state's mutex held by
// `lock`, let go while the file is made): what was recorded up to the live's end, no
// longer than the live, whatever was published after it.
void makeReplay(BroadcastState& state, std::unique_lock<std::mutex>& lock, long long id) {
  auto it = state.lives.find(id);
  if (it == state.lives.end()) return state.recorded.notify_all();  // deleted meanwhile
  const AnchorLive& l = it->second;
  const std::string recording = (std::filesystem::path(state.originRecordings) / (l.stream + ".flv")).string();
  const std::string replay = (std::filesystem::path(state.recordingsDir) / replayName(id)).string();
  const double sincePublished = std::chrono::duration<double>(l.endedAt - l.firstPublishedAt).count();
  const double upTo = std::max(0.0, std::min(static_cast<double>(l.seconds), sincePublished));
  lock.unlock();
  std::string why;
  const bool made = makeReplayFile(recording, replay, why, upTo);
  if (!made) std::fprintf(stderr, "pexora-devserver: no replay of live %lld: %s\n", id, why.c_str());
  lock.lock();
  if (auto again = state.lives.find(id); again != state.lives.end()) {
    again->second.replayQueued = false;
    again->second.replayTried = true;
    again->second.replayMade = made;
  } else if (made) {
    std::error_code ec;
    std::filesystem::remove(replay, ec);  // its live was deleted while it was made
  }
  state.recorded.notify_all();
}

// How often the keeper looks at the lives nobody publishes: the rooms' clock may be a
// test's, which tells nobody when it moves.
constexpr auto kUnpublishedLooks = std::chrono::milliseconds(500);

void keep(BroadcastState& state) {
  std::unique_lock<std::mutex> lock(state.mutex);
  while (!state.stopping) {
    if (!state.replaysToMake.empty()) {
      const long long id = state.replaysToMake.front();
      state.replaysToMake.pop_front();
      makeReplay(state, lock, id);
      continue;
    }
    // The lives on the air nobody publishes: over their grace, the world ends them as
    // their anchor's end would (the room hears it, the lists drop them, their replays
    // are made); the keeper looks again while any is left.
    const bool unpublished = state.unpublishedGrace > 0 && std::any_of(state.onAir.begin(), state.onAir.end(), [&](long long id) {
                               return state.lives.at(id).publishing == 0;
                             });
    if (!unpublished) {
      state.keeperWakes.wait(lock);
      continue;
    }
    DevServer& server = *state.server;
    lock.unlock();  // the rooms' clock has a lock of its own
    const double now = roomClock(server);
    const bool answering = server.running();
    lock.lock();
    std::vector<AnchorLive> ended;
    for (auto at = state.onAir.begin(); answering && at != state.onAir.end();) {
      AnchorLive& l = state.lives.at(*at++);
      if (l.publishing > 0 || state.unpublishedGrace <= 0 || now < l.unpublishedSince + state.unpublishedGrace) continue;
      markEnded(state, l);
      ended.push_back(l);
    }
    if (ended.empty()) {
      state.keeperWakes.wait_for(lock, kUnpublishedLooks);
      continue;
    }
    ImRelay* relay = state.relay;
    lock.unlock();
    for (const AnchorLive& e : ended) {
      announceEnd(server, relay, e, e.seconds);
      keepLiveNow(server, state, relay, e.uid);
    }
    lock.lock();
  }
}

void install(DevServer& server, const std::shared_ptr<BroadcastState>& state) {
  DevServer* raw = &server;
  auto remember = [raw, state] {
    std::string base = raw->baseURL();
    std::lock_guard<std::mutex> lock(gBroadcastMutex);
    // A server gone and another on the same port: only the newest answers for it.
    for (auto& [s, st] : broadcastRegistry())
      if (auto other = st.lock(); other && other != state) {
        std::lock_guard<std::mutex> l(other->mutex);
        if (other->baseURL == base) other->baseURL.clear();
      }
    std::lock_guard<std::mutex> l(state->mutex);
    state->baseURL = base;
  };

  server.setHandler("live.pushAddress", [raw, state, remember](const CallRecord& call) {
    remember();
    std::string uid = signedInCaller(*raw, call);
    if (uid.empty() || call.params.dict().get("uid").plainText() != uid)
      return Reply::json(refused("登录已失效，请重新登录"));
    std::lock_guard<std::mutex> lock(state->mutex);
    AnchorLive l;
    l.id = state->nextId++;
    l.uid = uid;
    l.stream = "a" + std::to_string(l.id);
    l.url = state->origin + "/" + l.stream;
    state->lives[l.id] = l;
    auto& pending = state->pendingOf[uid];
    pending.push_back(l.id);
    for (; pending.size() > kPendingLivesPerAnchor; pending.pop_front()) state->lives.erase(pending.front());
    // A world started again in the same place numbers its lives again from the start:
    // what an earlier world recorded under this live's names is not this live's.
    std::error_code ec;
    if (!state->originRecordings.empty())
      std::filesystem::remove(std::filesystem::path(state->originRecordings) / (l.stream + ".flv"), ec);
    if (!state->recordingsDir.empty())
      std::filesystem::remove(std::filesystem::path(state->recordingsDir) / replayName(l.id), ec);
    // Only the anchor's publish address carries the stream's publish key.
    return Reply::json(ok({{"lid", l.id},
                           {"cid", 1},
                           {"url", l.url + "?k=" + streamPublishKey(raw->options().imSignSecret, l.stream)},
                           {"streamName", l.stream},
                           // The publish address goes through the CDN's HTTP-DNS (/httpdns).
                           {"ngb", 1},
                           // The Kernix this live has earned: none yet. The room's
                           // counter starts from it and grows with the live's gifts.
                           {"total", 0LL},
                           {"conversationId", roomConversationOf(l.id)}}));
  });

  server.setHandler("live.startStop", [raw, state, remember](const CallRecord& call) {
    remember();
    os::Dictionary p = call.params.dict();
    std::string uid = signedInCaller(*raw, call);
    if (uid.empty() || p.get("uid").plainText() != uid) return Reply::json(refused("登录已失效，请重新登录"));
    const std::vector<std::string> visitors = liveOptionsOf(*raw).visitors;  // read before the lives' lock
    const std::string signIn = callersSignIn(*raw, call);
    const double clock = roomClock(*raw);
    std::unique_lock<std::mutex> lock(state->mutex);
    if (number(p.get("type")) == 1) {
      AnchorLive* found = liveOfStream(*state, p.get("streamName").plainText());
      if (!found || found->uid != uid || found->started) return Reply::json(refused("直播地址已失效"));
      AnchorLive& l = *found;
      std::erase(state->pendingOf[uid], l.id);
      // An anchor is on the air in one live at a time: a live of hers still on the air
      // (her app died in it and starts again) ends now, as her own end would end it.
      std::vector<AnchorLive> ended;
      for (auto at = state->onAir.begin(); at != state->onAir.end();) {
        AnchorLive& other = state->lives.at(*at++);
        if (other.uid != uid) continue;
        markEnded(*state, other);
        ended.push_back(other);
      }
      l.started = true;
      l.signIn = signIn;
      state->onAir.insert(l.id);
      state->startedBy[uid].push_back(l.id);
      l.title = p.get("title").plainText();
      l.password = p.get("pwd").plainText();
      l.fee = std::max(0LL, number(p.get("fee")));
      l.startTime = broadcastNow();
      l.startedAt = std::chrono::steady_clock::now();
      // Its grace for a publish runs from now.
      l.unpublishedSince = clock;
      if (state->unpublishedGrace > 0) wakeKeeper(*state);
      ImRelay* relay = state->relay;
      for (const auto& visitor : visitors)
        if (visitor != uid) l.viewers.insert(visitor);
      AnchorLive copy = l;
      lock.unlock();
      for (const AnchorLive& e : ended) announceEnd(*raw, relay, e, e.seconds);
      // The world brings them in and keeps them there: they have no app to answer.
      for (const auto& visitor : copy.viewers) enterRoom(*raw, copy.id, visitor, true);
      keepLiveNow(*raw, *state, relay, uid);
      std::string tid = p.get("tid").plainText();
      if (relay && !tid.empty()) publishPrivateLiveInvitation(*raw, *relay, uid, tid, copy.id, copy.password);
      return Reply::json(ok({{"lid", copy.id}}));
    }
    long long lid = number(p.get("id"));
    auto it = state->lives.find(lid);
    if (it == state->lives.end() || it->second.uid != uid || !it->second.started)
      return Reply::json(refused("直播不存在"));
    AnchorLive& l = it->second;
    // The length of a live that ended before was told at that end, and its room heard
    // that end then: once.
    const bool wasOnTheAir = !l.ended;
    markEnded(*state, l);
    const long long seconds = wasOnTheAir ? l.seconds : 0;
    AnchorLive copy = l;
    ImRelay* relay = wasOnTheAir ? state->relay : nullptr;
    lock.unlock();
    os::Dictionary counts = announceEnd(*raw, relay, copy, seconds);
    keepLiveNow(*raw, *state, relay, uid);
    return Reply::json(ok(endShown(copy, counts)));
  });

  server.setHandler("live.isAuth", [raw, state](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    std::string uid = signedInCaller(*raw, call);
    // An app whose sign-in ended is told so (a newer sign-in's end with its own code),
    // not that her live is over.
    if (uid.empty())
      return Reply::json(
          sessionRefusal(*raw, call.common.get("uid").plainText(), call.common.get("loginKey").plainText()));
    std::unique_lock<std::mutex> lock(state->mutex);
    auto it = state->lives.find(number(p.get("lid")));
    const bool hers = it != state->lives.end() && !uid.empty() && it->second.uid == uid && it->second.started;
    if (hers && !it->second.ended) return Reply::json(ok());
    os::Dictionary reply = refused("直播未授权");
    if (!hers) return Reply::json(reply);
    // Her live has ended (an app of hers that asks may not have heard its end): the
    // refusal carries what its end told, as her stop's reply does.
    const AnchorLive copy = it->second;
    lock.unlock();
    const os::Dictionary counts = endCounts(*raw, uid, copy.id, static_cast<long long>(copy.viewers.size()), copy.seconds);
    for (const auto& [key, value] : endShown(copy, counts)) reply.set(key, value);
    return Reply::json(reply);
  });

  server.setHandler("live.deleteLive", [raw, state](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    std::string uid = signedInCaller(*raw, call);
    if (uid.empty() || p.get("uid").plainText() != uid) return Reply::json(refused("登录已失效，请重新登录"));
    long long lid = number(p.get("lid"));
    // Any of the caller's lives in their list, but not one that is still on.
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      auto it = state->lives.find(lid);
      if (it != state->lives.end() && it->second.uid == uid && it->second.started) {
        if (!it->second.ended) return Reply::json(refused("直播中，无法删除"));
        state->lives.erase(it);
        std::erase(state->startedBy[uid], lid);
        // Its replay goes with it.
        if (!state->recordingsDir.empty()) {
          std::error_code ec;
          std::filesystem::remove(std::filesystem::path(state->recordingsDir) / replayName(lid), ec);
        }
        return Reply::json(ok());
      }
    }
    // A live the world began with her list holding.
    auto accounts = accountsOf(*raw);
    const std::string refusal = accounts ? accounts->deleteListedLive(uid, lid) : std::string("直播不存在");
    return Reply::json(refusal.empty() ? ok() : refused(refusal));
  });
}

}  // namespace anchor_lives

using namespace anchor_lives;

std::optional<long long> liveIdNamed(std::string_view name, std::string_view prefix) {
  // At most 18 digits: every such number is a long long.
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 18 || name.substr(0, prefix.size()) != prefix ||
      !std::all_of(name.begin() + prefix.size(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
    return std::nullopt;
  return std::stoll(std::string(name.substr(prefix.size())));
}

std::optional<long long> anchorLiveOf(const std::string& stream) { return liveIdNamed(stream, "a"); }

void installBroadcast(DevServer& server, const LiveOptions& options) {
  // A fresh world: the lives of an earlier server in this place are forgotten.
  auto state = std::make_shared<BroadcastState>();
  state->server = &server;
  state->origin = options.anchorOrigin.empty() ? options.rtmpOrigin : options.anchorOrigin;
  state->originRecordings = options.originRecordings;
  state->recordingsDir = options.recordingsDir;
  state->unpublishedGrace = options.unpublishedGraceSeconds;
  {
    std::lock_guard<std::mutex> lock(gBroadcastMutex);
    auto& r = broadcastRegistry();
    r.erase(std::remove_if(r.begin(), r.end(), [&](auto& e) { return e.first == &server || e.second.expired(); }),
            r.end());
    r.push_back({&server, state});
  }
  install(server, state);
  countEntries(server, state);
}

void setBroadcastOptions(DevServer& server, const LiveOptions& options) {
  if (auto state = stateOf(server)) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->origin = options.anchorOrigin.empty() ? options.rtmpOrigin : options.anchorOrigin;
    state->originRecordings = options.originRecordings;
    state->recordingsDir = options.recordingsDir;
    state->unpublishedGrace = options.unpublishedGraceSeconds;
    if (state->unpublishedGrace > 0 && !state->onAir.empty()) wakeKeeper(*state);
  }
}

namespace {

// Which of the running lives are asked: those of `onlyOf` alone, the one with an id, or
// the stretch [from, from + count) of all of them, newest first.
struct RunningAsked {
  const std::string* onlyOf = nullptr;
  std::optional<long long> liveId;
  std::size_t from = 0, count = SIZE_MAX;
};

// The running lives of the server at `baseURL` asked, as rooms of the world, and how
// many run in all: only the rooms asked are built.
AnchorRoomsStretch runningAnchorRooms(const std::string& baseURL, const RunningAsked& asked) {
  std::vector<std::pair<const DevServer*, std::shared_ptr<BroadcastState>>> states;
  {
    std::lock_guard<std::mutex> lock(gBroadcastMutex);
    for (auto& [s, st] : broadcastRegistry())
      if (auto locked = st.lock()) states.push_back({s, locked});
  }
  AnchorRoomsStretch out;
  if (baseURL.empty()) return out;
  for (auto& [server, state] : states) {
    std::vector<AnchorLive> running;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (state->baseURL != baseURL) continue;
      if (asked.onlyOf) {
        if (const AnchorLive* l = onAirLiveOf(*state, *asked.onlyOf)) running.push_back(*l);
      } else if (asked.liveId) {
        if (state->onAir.count(*asked.liveId)) running.push_back(state->lives.at(*asked.liveId));
      } else {
        // This state's lives stand at [first, first + their count) of the whole list.
        const std::size_t first = out.total;
        out.total += state->onAir.size();
        auto it = state->onAir.rbegin();
        for (std::size_t at = first; it != state->onAir.rend() && at < asked.from; ++at) ++it;
        for (; it != state->onAir.rend() && out.rooms.size() + running.size() < asked.count; ++it)
          running.push_back(state->lives.at(*it));
      }
    }
    for (const auto& l : running) out.rooms.push_back(roomOf(l, anchorOf(*server, l.uid), baseURL));
  }
  if (asked.onlyOf || asked.liveId) out.total = out.rooms.size();
  return out;
}

}  // namespace

std::vector<SampleLiveRoom> anchorLiveRooms(const std::string& baseURL) { return runningAnchorRooms(baseURL, {}).rooms; }

std::vector<SampleLiveRoom> anchorLiveRoomsOf(const std::string& baseURL, const std::string& uid) {
  return runningAnchorRooms(baseURL, {.onlyOf = &uid}).rooms;
}

std::optional<SampleLiveRoom> anchorRunningLiveRoom(const std::string& baseURL, long long liveId) {
  auto found = runningAnchorRooms(baseURL, {.liveId = liveId}).rooms;
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

AnchorRoomsStretch anchorLiveRoomsStretch(const std::string& baseURL, std::size_t from, std::size_t count) {
  return runningAnchorRooms(baseURL, {.from = from, .count = count});
}

namespace {

// The room of an ended live: the state's, with the Kernix its gifts earned.
SampleLiveRoom endedRoom(const DevServer& server, const AnchorLive& l, const SampleAnchor& anchor,
                         const std::string& baseURL) {
  SampleLiveRoom r = roomOf(l, anchor, baseURL);
  auto gifts = giftsOf(server);
  r.room.income = gifts ? gifts->income(l.uid, l.id) : 0;
  return r;
}

// The room of a live the accounts began with, ended before this world began: its
// replay is in place already.
SampleLiveRoom earlierRoom(const DevServer& server, const std::string& uid, const SampleLive& listed,
                           const SampleAnchor& anchor, const std::string& baseURL) {
  AnchorLive l;
  l.id = listed.id;
  l.uid = uid;
  l.title = listed.title;
  l.startTime = listed.startTime;
  l.started = l.ended = l.replayMade = true;
  SampleLiveRoom r = endedRoom(server, l, anchor, baseURL);
  r.live.watchCount = listed.watchCount;
  r.live.cover = listed.cover;
  return r;
}

}  // namespace

std::optional<SampleLiveRoom> anchorEndedLiveRoom(const DevServer& server, long long liveId) {
  const std::string baseURL = server.baseURL();
  auto state = stateOf(server);
  if (baseURL.empty() || !state) return std::nullopt;
  std::optional<AnchorLive> ended;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (auto it = state->lives.find(liveId); it != state->lives.end()) {
      if (!it->second.started || !it->second.ended) return std::nullopt;
      ended = it->second;
    }
  }
  if (ended) return endedRoom(server, *ended, anchorOf(server, ended->uid), baseURL);
  auto accounts = accountsOf(server);
  auto listed = accounts ? accounts->listedLive(liveId) : std::nullopt;
  if (!listed || listed->second.status != 0) return std::nullopt;
  return earlierRoom(server, listed->first, listed->second, anchorOf(server, listed->first), baseURL);
}

namespace {

// One anchor's ended lives, newest first, less a few left out, as places in her index of
// the lives she started (the state's mutex held): nothing is copied. Her index holds,
// in order of start, her lives on the air (one at most) and her ended ones; each start
// is stamped with the time it came, so the latest start is the newest.
class EndedLivesIndex {
 public:
  EndedLivesIndex(const BroadcastState& state, const std::string& uid, const std::set<long long>& except) {
    auto mine = state.startedBy.find(uid);
    if (mine == state.startedBy.end()) return;
    started_ = &mine->second;
    // The few of her index that are not counted: hers on the air, and the ended ones
    // left out.
    std::vector<long long> out;
    if (const AnchorLive* l = onAirLiveOf(state, uid)) out.push_back(l->id);
    for (long long id : except)
      if (auto it = state.lives.find(id); it != state.lives.end() && it->second.uid == uid && it->second.ended)
        out.push_back(id);
    for (long long id : out)
      if (auto at = std::find(started_->rbegin(), started_->rend(), id); at != started_->rend())
        holes_.push_back(static_cast<std::size_t>(at - started_->rbegin()));
    std::sort(holes_.begin(), holes_.end());
    holes_.erase(std::unique(holes_.begin(), holes_.end()), holes_.end());
  }
  std::size_t size() const { return started_ ? started_->size() - holes_.size() : 0; }
  // Her `rank`-th ended live, newest first (rank < size()).
  long long at(std::size_t rank) const {
    std::size_t fromNewest = rank;
    for (std::size_t hole : holes_)
      if (hole <= fromNewest) ++fromNewest;
    return (*started_)[started_->size() - 1 - fromNewest];
  }

 private:
  const std::vector<long long>* started_ = nullptr;
  std::vector<std::size_t> holes_;  // places counted from her newest start, in order
};

}  // namespace

AnchorLivesStretch anchorEndedLivesAmong(const DevServer& server, const std::string& uid,
                                         const std::vector<SampleLive>& among, const std::set<long long>& except,
                                         std::size_t from, std::size_t count) {
  AnchorLivesStretch out;
  out.total = among.size();
  const std::string baseURL = server.baseURL();
  auto state = stateOf(server);
  if (baseURL.empty() || !state) {
    for (std::size_t at = from; at < out.total && at - from < count; ++at) out.lives.push_back(among[at]);
    return out;
  }
  // What the stretch shows, in order: one of `among` (which), or a copy of one of hers.
  std::vector<std::size_t> ofAmong;
  std::vector<std::optional<AnchorLive>> hers;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    const EndedLivesIndex index(*state, uid, except);
    out.total += index.size();
    // Where each of `among` stands: after every one of hers that started later.
    std::vector<std::size_t> place(among.size());
    for (std::size_t i = 0; i < among.size(); ++i) {
      std::size_t later = 0, notLater = index.size();
      while (later < notLater) {
        const std::size_t mid = later + (notLater - later) / 2;
        if (state->lives.at(index.at(mid)).startTime > among[i].startTime) later = mid + 1;
        else notLater = mid;
      }
      place[i] = i + later;
    }
    std::size_t next = static_cast<std::size_t>(std::lower_bound(place.begin(), place.end(), from) - place.begin());
    for (std::size_t at = from; at < out.total && at - from < count; ++at) {
      if (next < place.size() && place[next] == at) {
        ofAmong.push_back(next++);
        hers.emplace_back();
        continue;
      }
      ofAmong.push_back(0);
      hers.emplace_back(state->lives.at(index.at(at - next)));
      ++state->endedLivesBuilt;
    }
  }
  std::optional<SampleAnchor> anchor;
  for (std::size_t i = 0; i < hers.size(); ++i) {
    if (!hers[i]) {
      out.lives.push_back(among[ofAmong[i]]);
      continue;
    }
    if (!anchor) anchor = anchorOf(server, uid);
    out.lives.push_back(roomOf(*hers[i], *anchor, baseURL).live);
  }
  return out;
}

std::vector<SampleLive> anchorListedEndedLives(const DevServer& server, const std::string& uid) {
  std::vector<SampleLive> out;
  const std::string baseURL = server.baseURL();
  auto accounts = accountsOf(server);
  auto u = accounts && stateOf(server) && !baseURL.empty() ? accounts->user(uid) : std::nullopt;
  if (!u) return out;
  const SampleAnchor anchor = anchorOf(server, uid);
  for (const SampleLive& listed : u->lives)
    if (listed.status == 0) out.push_back(earlierRoom(server, uid, listed, anchor, baseURL).live);
  return out;
}

std::string anchorOfEndedLive(const DevServer& server, long long liveId) {
  auto state = stateOf(server);
  if (!state) return {};
  std::lock_guard<std::mutex> lock(state->mutex);
  auto it = state->lives.find(liveId);
  return it != state->lives.end() && it->second.started && it->second.ended ? it->second.uid : std::string();
}

std::size_t anchorEndedLivesBuilt(const DevServer& server) {
  auto state = stateOf(server);
  if (!state) return 0;
  std::lock_guard<std::mutex> lock(state->mutex);
  return state->endedLivesBuilt;
}

// The sign-in an anchor's live on the air was started under (her uid and its id), if
// the stream is one.
std::optional<std::pair<std::string, std::string>> startedUnder(BroadcastState& state, const std::string& stream) {
  std::lock_guard<std::mutex> lock(state.mutex);
  const AnchorLive* l = liveOfStream(state, stream);
  if (!l || !l->started || l->ended) return std::nullopt;
  return std::make_pair(l->uid, l->signIn);
}

// A live's publish goes on only while the sign-in it was started under holds: once her
// app's sign-in ended (a newer sign-in, a reset, a sign-out), the origin cuts it at its
// next ask, whether or not her app heard. Asked without the lives' lock: the accounts
// keep their own.
bool signInStillHolds(const DevServer& server, BroadcastState& state, const std::string& stream) {
  const auto under = startedUnder(state, stream);
  return !under || signInHolds(server, under->first, under->second);
}

bool anchorStreamPublished(DevServer& server, const std::string& stream) {
  auto state = stateOf(server);
  if (!state) return true;
  if (!signInStillHolds(server, *state, stream)) return false;
  std::lock_guard<std::mutex> lock(state->mutex);
  if (!mayBePublished(*state, stream)) return false;
  if (AnchorLive* l = liveOfStream(*state, stream)) {
    if (!l->published) l->firstPublishedAt = std::chrono::steady_clock::now();
    l->published = true;
    ++l->publishing;
    if (!state->originRecordings.empty()) ++l->recordingsPending;
  }
  return true;
}

void anchorStreamUnpublished(DevServer& server, const std::string& stream) {
  auto state = stateOf(server);
  if (!state) return;
  const double clock = roomClock(server);
  std::lock_guard<std::mutex> lock(state->mutex);
  AnchorLive* l = liveOfStream(*state, stream);
  if (!l || l->publishing == 0) return;
  if (--l->publishing == 0) {
    l->unpublishedSince = clock;
    if (state->unpublishedGrace > 0 && !l->ended && l->started) wakeKeeper(*state);
  }
}

bool anchorStreamMayGoOn(const DevServer& server, const std::string& stream) {
  auto state = stateOf(server);
  if (!state) return true;
  if (!signInStillHolds(server, *state, stream)) return false;
  std::lock_guard<std::mutex> lock(state->mutex);
  return mayBePublished(*state, stream);
}

bool anchorStreamPublishing(const DevServer& server, const std::string& stream) {
  auto state = stateOf(server);
  if (!state) return false;
  std::lock_guard<std::mutex> lock(state->mutex);
  const AnchorLive* l = liveOfStream(*state, stream);
  return l && l->publishing > 0;
}

void anchorStreamRecorded(DevServer& server, const std::string& stream) {
  auto state = stateOf(server);
  if (!state) return;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    AnchorLive* l = liveOfStream(*state, stream);
    if (!l) return;
    if (l->recordingsPending > 0) --l->recordingsPending;
    replayWhenDue(*state, *l);
  }
  state->recorded.notify_all();
}

void awaitAnchorReplay(const DevServer& server, long long liveId) {
  auto state = stateOf(server);
  if (!state) return;
  std::unique_lock<std::mutex> lock(state->mutex);
  auto it = state->lives.find(liveId);
  if (it == state->lives.end() || !it->second.ended) return;
  const auto until = it->second.endedAt + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                              std::chrono::duration<double>(kReplayWaitSeconds));
  state->recorded.wait_until(lock, until, [&] {
    auto l = state->lives.find(liveId);
    return l == state->lives.end() || (l->second.recordingsPending == 0 && !l->second.replayQueued);
  });
}

void holdAccountWrites(DevServer& server, AccountWriteHook hook) {
  if (auto state = stateOf(server)) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->accountWriteHook = std::move(hook);
  }
}

void linkBroadcastRelay(DevServer& server, ImRelay& relay) {
  auto state = stateOf(server);
  if (!state) return;
  std::lock_guard<std::mutex> lock(state->mutex);
  state->relay = &relay;
}

}  // namespace devserver::world
