// The broker's authentication and access plugin (mosquitto 2.0 plugin interface 5).
//
// CONNECT: the user name is the signed-in uid (or "@server" for the server side) and
// the password the signature the API server issued for it (broker/ChatSign.h). An
// altered, foreign or expired signature is refused. A user's MQTT client id must be
// "<uid>:<tag>:<installation>"; one connection per uid and tag is allowed: a new one
// kicks the older, of the same installation too (the kicked client is told
// "administrative action", 0x98).
//
// What a connection holds (its mark as its uid and tag's connection, its grants and
// profile) is kept by the connection itself, never by its client id: the broker ends
// an older connection of a client id (and a stored session of it, again) only after
// the newer one's CONNECT was authorised, and that end must not take away what the
// newer one holds.
//
// Access: a user writes only its own outgoing private topic (to a peer it holds the
// grant of, below), confirmations of its inbox messages ("ctl/ack/<uid>", read by the server's relay) and chat lines in rooms
// under its own uid (never retained); what it writes into a room must be a room
// envelope ("type" 30) whose room message is a chat line ("type" 1) of its own uid;
// subscribes only to its own inbox and to rooms; reads only its own inbox and rooms.
// The server side may do anything.
//
// Rooms need a grant: the connection presents the API server's signature of its
// joining on "ctl/grant/<uid>" (broker/ChatSign.h) before it subscribes, writes or
// reads a room; the grants last as long as the connection, so a session left behind
// by a killed app receives nothing from its rooms. The name, level and picture in a
// member's line are replaced by those the API server signed into the grant (none
// when it signed none). Private messages need a grant too: the API server's
// signature of the conversation with the peer, on "ctl/grant/<uid>/<peer>", before
// the first message to that peer on the connection. The first
// subscription of an inbox leaves a retained mark on "srv/inbox/<uid>" so the server's
// relay knows the inbox exists (it holds messages for users who never connected).
//
// Sessions per uid. The broker keeps a session for every client id that asked for one
// and queues each inbox message in all of them; a uid holds at most max_sessions of
// them (its installations, most recent first). A further client id takes over: the
// uid's least recently connected one loses its place (kicked when connected) and
// reads nothing more, so its stored session queues nothing, until it connects again
// and takes a place back in turn. (Sessions restored after a broker restart keep
// reading until their uid first connects again.)
//
// Hostile writers. A room line is refused before it is parsed when it is larger than
// any line the app writes (kMaxRoomLineBytes), and parsed without recursion, so no
// nesting can exhaust the broker's stack. Each uid has a token bucket for room lines
// and one for private sends; a write past it is refused. A member the server has
// silenced in a room ("ctl/silence/<room>/<uid>", payload "1" or "0", written by the
// server side only) writes nothing there. With silence_file the silences are kept in
// that file at every change and read back at start, so a restarted broker enforces
// them before the server side is back.
//
// Sign-ins. A user's connect signature names the app sign-in it was issued under
// (broker/ChatSign.h; the world's own users' name the world's mark); one that names
// neither is refused, as is a grant that does. The server says when a
// sign-in ended ("ctl/signout/<uid>/<sign-in>", server side only): a password reset,
// a sign-out, a newer sign-in of the account. Then every connection made under it
// ends at once (0x98), whatever its tag, and nothing signed under it is taken again:
// no connect signature, no room or private grant; nor is one of a sign-in older than
// the newest of the account that connected (an older app coming back never takes the
// newer one's place, even before the server's word has come). A grant must name the
// sign-in of the connection that presents it. A user's private message carries its
// connection's sign-in (kSignInProperty), so the server's relay drops what a writer
// wrote under a sign-in that ended. A sign-in is remembered while a signature issued
// under it could still be taken (max_skew past its end, or past the newer sign-in).
// Only the newest sign-in of an account stays, so the broker keeps per account the
// newest that ended (every one up to it ended) and the newest that connected: what it
// keeps grows with the accounts, never with how often they sign in. With signin_file
// they are kept in that file (a line appended per change, the file written whole
// when it has grown past twice what it says) and read back at start, as the
// silences are. The broker's files are readable by its owner alone.
//
// Late server lines. A server message with a deadline (os/im/Topics.h) that reaches the
// broker after it is refused (not authorised) and goes to nobody: the server gave it
// up and took its price back, and a broker that was stalled with the line in its
// socket must not pass it on when it runs again. The deadline is read on the broker's
// wall clock, which the server's must share (the same host, or kept in step).
//
// Options (plugin_opt_<name> in the broker's configuration):
//   secret         the secret shared with the API server (default: the development one)
//   max_skew       seconds a signature's timestamp may be off the broker's clock (600)
//   room_rate      room lines a uid may write per second, sustained (2)
//   room_burst     room lines a uid may write at once (10)
//   private_rate   private sends a uid may make per second, sustained (5)
//   private_burst  private sends a uid may make at once (30)
//   silence_file   where the silences are kept ("": in memory only)
//   max_sessions   client ids (sessions) a uid may hold at once (4)
//   signin_file    where the ended and newest sign-ins are kept ("": in memory only)

#include <mosquitto.h>
#include <mosquitto_broker.h>
#include <mosquitto_plugin.h>
#include <mqtt_protocol.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "broker/ChatSign.h"
#include "broker/RoomLine.h"
#include "os/im/Topics.h"

namespace {

namespace topics = os::im::topics;

constexpr const char* kSilencePrefix = "ctl/silence/";
// Rooms and private peers one connection may hold at once (an older grant makes way).
constexpr std::size_t kMaxRoomsPerConnection = 64;
constexpr std::size_t kMaxPeersPerConnection = 1024;

// Writes allowed per second, with a burst; refilled on the broker's monotonic clock.
struct Bucket {
  double tokens = -1;  // not used yet: full
  double at = 0;
};

struct Rate {
  double perSecond;
  double burst;
};

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool take(Bucket& b, const Rate& rate) {
  double now = monotonicSeconds();
  if (b.tokens < 0) {
    b.tokens = rate.burst;
  } else {
    b.tokens = std::min(rate.burst, b.tokens + (now - b.at) * rate.perSecond);
  }
  b.at = now;
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

struct PluginState {
  mosquitto_plugin_id_t* id = nullptr;
  std::string secret = imsign::kDefaultSecret;
  long maxSkew = imsign::kDefaultMaxSkew;
  Rate roomRate{2, 10};
  Rate privateRate{5, 30};
  // The connection each "<uid>:<tag>" has on the broker now.
  struct Active {
    const mosquitto* client = nullptr;
    std::string clientId;
  };
  std::map<std::string, Active> activeByUidTag;
  std::size_t maxSessions = 4;
  std::map<std::string, std::vector<std::string>> sessionsByUid;  // client ids, least recent first
  std::set<std::string> markedInboxes;
  std::map<std::string, Bucket> roomBuckets, privateBuckets;  // by uid
  std::set<std::pair<std::string, std::string>> silenced;     // (room, uid)
  std::string silenceFile;
  // What one connection was granted; it ends with the connection.
  struct Grants {
    std::set<std::string> rooms, peers;
    // What the member's lines show (from its latest room grant).
    std::optional<pxbroker::MemberProfile> profile;
  };
  std::map<const mosquitto*, Grants> grants;  // by connection
  // The uid, client id and sign-in ("" for none) of each user connection.
  struct Connection {
    std::string uid, clientId, signIn;
  };
  std::map<const mosquitto*, Connection> connections;
  // Per uid, the newest sign-in that ended and when (broker's wall clock, seconds):
  // every sign-in of the account up to it has ended, since a newer sign-in ends the
  // one before. And the newest sign-in of each uid that connected. Both are bounded
  // by the accounts, however often they sign in.
  struct Ended {
    std::string signIn;
    std::int64_t at = 0;
  };
  std::map<std::string, Ended> endedSignIns;
  std::map<std::string, std::string> newestSignIn;
  std::string signInFile;
  // The file is appended to at each change and written whole only when it has grown
  // past a multiple of what it says (signInLines: the lines in it now).
  int signInFd = -1;
  std::size_t signInLines = 0;
};


PluginState* state() {
  static PluginState s;
  return &s;
}

const PluginState::Grants* grantsOf(const mosquitto* client) {
  auto it = state()->grants.find(client);
  return it == state()->grants.end() ? nullptr : &it->second;
}
bool granted(const mosquitto* client, const std::string& room) {
  const auto* g = grantsOf(client);
  return g && g->rooms.count(room) > 0;
}
bool grantedPeer(const mosquitto* client, const std::string& peer) {
  const auto* g = grantsOf(client);
  return g && g->peers.count(peer) > 0;
}

void keepGrant(std::set<std::string>& grants, const std::string& what, std::size_t most) {
  if (grants.size() >= most && !grants.count(what)) grants.erase(grants.begin());
  grants.insert(what);
}

bool isServer(const char* username) { return username && std::strcmp(username, imsign::kServerIdentity) == 0; }

// ---- sign-ins ----

// Accounts whose sign-ins are remembered (the oldest ends go first past it).
constexpr std::size_t kMaxSignInsKept = 200000;
// The sign-in file is written whole once it holds more than this many lines beyond
// twice those that count.
constexpr std::size_t kSignInFileSlack = 64;

std::int64_t wallSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Sign-in ids are the microseconds of their time: of equal length for centuries, so
// their order is the order of their texts of equal length.
bool olderSignIn(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::int64_t secondsOfSignIn(const std::string& id) { return std::strtoll(id.c_str(), nullptr, 10) / 1000000; }

// A sign-in is worth remembering while a signature issued under it may still be
// taken: an ended one's (and its account's older ones') were all issued before its
// end, an older one's before the newest sign-in.
void forgetLapsedSignIns() {
  PluginState* s = state();
  const std::int64_t before = wallSeconds() - s->maxSkew - 60;
  std::erase_if(s->endedSignIns, [&](const auto& e) { return e.second.at < before; });
  std::erase_if(s->newestSignIn, [&](const auto& e) { return secondsOfSignIn(e.second) < before; });
  while (s->endedSignIns.size() > kMaxSignInsKept) {
    auto oldest = std::min_element(s->endedSignIns.begin(), s->endedSignIns.end(),
                                   [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
    s->endedSignIns.erase(oldest);
  }
  while (s->newestSignIn.size() > kMaxSignInsKept) s->newestSignIn.erase(s->newestSignIn.begin());
}

// The broker's files are its owner's alone: written to a temporary file (created
// 0600) and then put in place.
void replaceFile(const std::string& path, const std::string& text) {
  std::string temp = path + ".new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  if (fd >= 0) ::close(fd);
  if (!ok) {
    mosquitto_log_printf(MOSQ_LOG_WARNING, "px-auth: cannot write %s", temp.c_str());
    return;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0)
    mosquitto_log_printf(MOSQ_LOG_WARNING, "px-auth: cannot replace %s", path.c_str());
}

std::string endedLine(const std::string& uid, const PluginState::Ended& e) {
  return "e " + uid + ' ' + e.signIn + ' ' + std::to_string(e.at) + '\n';
}
std::string newestLine(const std::string& uid, const std::string& id) { return "n " + uid + ' ' + id + '\n'; }

// "e <uid> <sign-in> <ended at>" (every sign-in of the uid up to that one ended) and
// "n <uid> <sign-in>" a line; a later line of a uid says more than an earlier one.
// Written whole (what is remembered now), then appended to.
void writeSignIns() {
  PluginState* s = state();
  if (s->signInFile.empty()) return;
  if (s->signInFd >= 0) ::close(s->signInFd);
  std::string text;
  for (const auto& [uid, e] : s->endedSignIns) text += endedLine(uid, e);
  for (const auto& [uid, id] : s->newestSignIn) text += newestLine(uid, id);
  replaceFile(s->signInFile, text);
  s->signInLines = s->endedSignIns.size() + s->newestSignIn.size();
  s->signInFd = ::open(s->signInFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (s->signInFd < 0) mosquitto_log_printf(MOSQ_LOG_WARNING, "px-auth: cannot open %s", s->signInFile.c_str());
}

// One change, appended; the file is written whole when it has grown past twice what
// it says, so it stays bounded by the accounts and a change costs a line.
void appendSignIn(const std::string& line) {
  PluginState* s = state();
  if (s->signInFile.empty()) return;
  if (s->signInLines > 2 * (s->endedSignIns.size() + s->newestSignIn.size()) + kSignInFileSlack || s->signInFd < 0)
    return writeSignIns();
  if (::write(s->signInFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    mosquitto_log_printf(MOSQ_LOG_WARNING, "px-auth: cannot write %s", s->signInFile.c_str());
    return writeSignIns();
  }
  ++s->signInLines;
}

bool validSignIn(const std::string& id) {
  auto named = imsign::signInOfNonce("@" + id);
  return named && *named == id;
}

// Reads the file as written whole or appended to (one line or many per uid: the
// newest of each kind counts), then writes it whole.
void loadSignIns() {
  PluginState* s = state();
  {
    std::ifstream in(s->signInFile);
    std::string kind, uid, id;
    while (in >> kind >> uid >> id) {
      if (!topics::isSegment(uid) || !validSignIn(id)) break;
      if (kind == "e") {
        std::int64_t at = 0;
        if (!(in >> at)) break;
        auto& e = s->endedSignIns[uid];
        if (e.signIn.empty() || olderSignIn(e.signIn, id) || (e.signIn == id && e.at < at)) e = {id, at};
      } else if (kind == "n") {
        auto& newest = s->newestSignIn[uid];
        if (newest.empty() || olderSignIn(newest, id)) newest = id;
      } else {
        break;
      }
    }
  }
  forgetLapsedSignIns();
  writeSignIns();
}

bool signInEnded(const std::string& uid, const std::string& signIn) {
  if (signIn.empty()) return false;
  auto it = state()->endedSignIns.find(uid);
  return it != state()->endedSignIns.end() && !olderSignIn(it->second.signIn, signIn);
}

// Whether a connection may be made under `signIn` of `uid` ("": the world's mark).
bool signInAdmits(const std::string& uid, const std::string& signIn) {
  if (signIn.empty()) return true;
  if (signInEnded(uid, signIn)) return false;
  auto it = state()->newestSignIn.find(uid);
  return it == state()->newestSignIn.end() || !olderSignIn(signIn, it->second);
}

// The connection's sign-in took it onto the broker: it is the newest of its uid now.
// The older sign-ins' connections (an app that did not hear of the newer one yet) end.
void signInConnected(const std::string& uid, const std::string& signIn, const mosquitto* client);

// The server's word that a sign-in ended: its connections end, whatever their tag.
void endSignIn(const std::string& uid, const std::string& signIn) {
  PluginState* s = state();
  if (!topics::isSegment(uid) || !validSignIn(signIn)) return;
  forgetLapsedSignIns();
  // Every sign-in of the account up to this one ended with it (a newer sign-in ends
  // the one before): one record an account, the newest.
  bool added = !signInEnded(uid, signIn);
  if (added) s->endedSignIns[uid] = {signIn, wallSeconds()};
  std::vector<std::string> kicked;
  for (const auto& [client, c] : s->connections)
    if (c.uid == uid && !c.signIn.empty() && !olderSignIn(signIn, c.signIn)) kicked.push_back(c.clientId);
  for (const auto& id : kicked) {
    mosquitto_log_printf(MOSQ_LOG_NOTICE, "px-auth: %s ends with its sign-in", id.c_str());
    for (auto it = s->activeByUidTag.begin(); it != s->activeByUidTag.end(); ++it)
      if (it->second.clientId == id) {
        s->activeByUidTag.erase(it);
        break;
      }
    mosquitto_kick_client_by_clientid(id.c_str(), false);
  }
  if (added) appendSignIn(endedLine(uid, s->endedSignIns[uid]));
}

void signInConnected(const std::string& uid, const std::string& signIn, const mosquitto* client) {
  PluginState* s = state();
  if (signIn.empty()) return;
  auto& newest = s->newestSignIn[uid];
  if (newest == signIn) return;
  newest = signIn;
  std::vector<std::string> older;
  for (const auto& [other, c] : s->connections)
    if (other != client && c.uid == uid && !c.signIn.empty() && olderSignIn(c.signIn, signIn)) older.push_back(c.signIn);
  for (const auto& id : older) endSignIn(uid, id);
  forgetLapsedSignIns();
  appendSignIn(newestLine(uid, signIn));
}

// The connection's sign-in ended (its kick may not have landed yet): it may do nothing.
bool connectionEnded(const mosquitto* client) {
  auto it = state()->connections.find(client);
  return it != state()->connections.end() && signInEnded(it->second.uid, it->second.signIn);
}

// Whether a grant's nonce names the sign-in of the connection that presents it.
bool grantOfConnection(const mosquitto* client, const std::string& nonce) {
  auto named = imsign::signInOfNonce(nonce);
  auto it = state()->connections.find(client);
  const std::string own = it == state()->connections.end() ? std::string() : it->second.signIn;
  return named && *named == own;
}

// "<uid>:<tag>:<installation>" -> "<uid>:<tag>" when the uid matches and every part
// is a valid segment; "" otherwise.
std::string uidTagOf(const std::string& clientId, const std::string& uid) {
  std::size_t a = clientId.find(':');
  if (a == std::string::npos) return {};
  std::size_t b = clientId.find(':', a + 1);
  if (b == std::string::npos) return {};
  std::string u = clientId.substr(0, a), tag = clientId.substr(a + 1, b - a - 1), inst = clientId.substr(b + 1);
  if (u != uid || !topics::isSegment(tag) || !topics::isSegment(inst)) return {};
  return u + ":" + tag;
}

// The client id becomes the uid's most recent session; past the bound the least
// recent one gives up its place.
void takeSessionPlace(const std::string& uid, const std::string& clientId) {
  PluginState* s = state();
  auto& ids = s->sessionsByUid[uid];
  std::erase(ids, clientId);
  ids.push_back(clientId);
  while (ids.size() > s->maxSessions) {
    std::string oldest = ids.front();
    ids.erase(ids.begin());
    mosquitto_log_printf(MOSQ_LOG_NOTICE, "px-auth: %s takes the session place of %s", clientId.c_str(), oldest.c_str());
    for (auto it = s->activeByUidTag.begin(); it != s->activeByUidTag.end(); ++it)
      if (it->second.clientId == oldest) {
        s->activeByUidTag.erase(it);
        break;
      }
    mosquitto_kick_client_by_clientid(oldest.c_str(), false);
  }
}

// Sessions the broker restored from its store, of a uid that has not connected since
// the broker started, keep their place until the uid connects again.
bool holdsSessionPlace(const std::string& uid, const char* clientId) {
  if (!clientId) return false;
  auto it = state()->sessionsByUid.find(uid);
  return it == state()->sessionsByUid.end() || std::find(it->second.begin(), it->second.end(), clientId) != it->second.end();
}

int onBasicAuth(int, void* eventData, void*) {
  auto* ed = static_cast<mosquitto_evt_basic_auth*>(eventData);
  PluginState* s = state();
  const char* clientId = mosquitto_client_id(ed->client);
  if (!ed->username || !ed->password || !clientId) return MOSQ_ERR_AUTH;
  // A new connection holds nothing yet (it may sit where an ended one was).
  s->grants.erase(ed->client);
  std::string user = ed->username;
  if (!imsign::verifyConnect(s->secret, user, ed->password, static_cast<std::int64_t>(std::time(nullptr)),
                             s->maxSkew)) {
    mosquitto_log_printf(MOSQ_LOG_NOTICE, "px-auth: refused %s (signature)", clientId);
    return MOSQ_ERR_AUTH;
  }
  s->connections.erase(ed->client);
  if (isServer(ed->username)) return MOSQ_ERR_SUCCESS;
  if (!topics::isSegment(user)) return MOSQ_ERR_AUTH;
  std::string key = uidTagOf(clientId, user);
  if (key.empty()) {
    mosquitto_log_printf(MOSQ_LOG_NOTICE, "px-auth: refused %s (client id)", clientId);
    return MOSQ_ERR_AUTH;
  }
  // A signature that names no sign-in (nor the world's mark) is nobody's; a sign-in
  // that ended, or older than the newest that connected, takes nobody's place: both
  // refused before any older connection is told to leave.
  auto credentials = imsign::parsePassword(ed->password);
  auto signIn = credentials ? imsign::signInOfNonce(credentials->nonce) : std::nullopt;
  if (!signIn || !signInAdmits(user, *signIn)) {
    mosquitto_log_printf(MOSQ_LOG_NOTICE, "px-auth: refused %s (sign-in ended)", clientId);
    return MOSQ_ERR_AUTH;
  }
  // The older connection is told to leave, of another installation or of this one (a
  // connection the broker would otherwise close untold, so that its client connects
  // again and takes this one's place in turn). This CONNECT is not yet the client
  // id's connection on the broker: the kick by client id finds the older one.
  auto it = s->activeByUidTag.find(key);
  if (it != s->activeByUidTag.end() && it->second.client != ed->client) {
    std::string older = it->second.clientId;
    s->activeByUidTag.erase(it);
    mosquitto_kick_client_by_clientid(older.c_str(), false);
  }
  s->activeByUidTag[key] = {ed->client, clientId};
  s->connections[ed->client] = {user, clientId, *signIn};
  signInConnected(user, *signIn, ed->client);
  takeSessionPlace(user, clientId);
  return MOSQ_ERR_SUCCESS;
}

int onDisconnect(int, void* eventData, void*) {
  auto* ed = static_cast<mosquitto_evt_disconnect*>(eventData);
  const char* clientId = mosquitto_client_id(ed->client);
  const char* user = mosquitto_client_username(ed->client);
  state()->grants.erase(ed->client);
  state()->connections.erase(ed->client);
  if (!clientId || !user || isServer(user)) return MOSQ_ERR_SUCCESS;
  std::string key = uidTagOf(clientId, user);
  auto it = state()->activeByUidTag.find(key);
  if (it != state()->activeByUidTag.end() && it->second.client == ed->client) state()->activeByUidTag.erase(it);
  return MOSQ_ERR_SUCCESS;
}

void markInbox(const std::string& uid) {
  if (!state()->markedInboxes.insert(uid).second) return;
  std::string topic = topics::inboxMark(uid);
  mosquitto_broker_publish_copy(nullptr, topic.c_str(), 1, "1", 1, true, nullptr);
}

// "<room> <uid>" a line, written whole.
void saveSilences() {
  const std::string& path = state()->silenceFile;
  if (path.empty()) return;
  std::string text;
  for (const auto& [room, uid] : state()->silenced) text += room + ' ' + uid + '\n';
  replaceFile(path, text);
}

void loadSilences() {
  std::ifstream in(state()->silenceFile);
  std::string room, uid;
  while (in >> room >> uid)
    if (topics::isSegment(room) && topics::isSegment(uid)) state()->silenced.insert({room, uid});
}

// The server's word on a silence: "ctl/silence/<room>/<uid>" with "1" (silenced) or
// "0" (lifted).
void serverControl(const std::string& topic, const void* payload, std::uint32_t length) {
  if (topic.rfind(imsign::kSignInEndedPrefix, 0) == 0) {
    std::string rest = topic.substr(std::strlen(imsign::kSignInEndedPrefix));
    std::size_t slash = rest.find('/');
    if (slash != std::string::npos) endSignIn(rest.substr(0, slash), rest.substr(slash + 1));
    return;
  }
  if (topic.rfind(kSilencePrefix, 0) != 0) return;
  std::string rest = topic.substr(std::strlen(kSilencePrefix));
  std::size_t slash = rest.find('/');
  if (slash == std::string::npos) return;
  std::string room = rest.substr(0, slash), uid = rest.substr(slash + 1);
  if (!topics::isSegment(room) || !topics::isSegment(uid)) return;
  bool on = length == 1 && static_cast<const char*>(payload)[0] == '1';
  bool changed = on ? state()->silenced.insert({room, uid}).second : state()->silenced.erase({room, uid}) > 0;
  if (changed) saveSilences();
}

int onAclCheck(int, void* eventData, void*) {
  auto* ed = static_cast<mosquitto_evt_acl_check*>(eventData);
  const char* username = mosquitto_client_username(ed->client);
  if (!username || !ed->topic) return MOSQ_ERR_ACL_DENIED;
  if (isServer(username)) {
    if (ed->access == MOSQ_ACL_WRITE) serverControl(ed->topic, ed->payload, ed->payloadlen);
    return MOSQ_ERR_SUCCESS;
  }
  std::string user = username;
  std::string topic = ed->topic;
  if (connectionEnded(ed->client)) return MOSQ_ERR_ACL_DENIED;
  switch (ed->access) {
    case MOSQ_ACL_WRITE: {
      if (ed->retain) return MOSQ_ERR_ACL_DENIED;
      topics::Parsed p = topics::parse(topic);
      PluginState* s = state();
      if (p.kind == topics::Kind::RoomGrant && p.first == user) {
        if (!ed->payload || ed->payloadlen > 4096) return MOSQ_ERR_ACL_DENIED;
        auto grant = imsign::verifyRoomGrant(
            s->secret, user, std::string_view(static_cast<const char*>(ed->payload), ed->payloadlen),
            static_cast<std::int64_t>(std::time(nullptr)), s->maxSkew);
        if (!grant || !topics::isSegment(grant->room) || !grantOfConnection(ed->client, grant->nonce))
          return MOSQ_ERR_ACL_DENIED;
        auto& g = s->grants[ed->client];
        keepGrant(g.rooms, grant->room, kMaxRoomsPerConnection);
        auto profile = imsign::profileOfJoinNonce(grant->nonce);
        g.profile = profile ? pxbroker::profileFromText(*profile) : std::nullopt;
        return MOSQ_ERR_SUCCESS;  // nobody subscribes to it: it goes no further
      }
      if (p.kind == topics::Kind::PrivateGrant && p.first == user) {
        if (!ed->payload || ed->payloadlen > 256) return MOSQ_ERR_ACL_DENIED;
        auto nonce = imsign::verifyPrivateGrant(
            s->secret, user, p.second, std::string_view(static_cast<const char*>(ed->payload), ed->payloadlen),
            static_cast<std::int64_t>(std::time(nullptr)), s->maxSkew);
        if (!nonce || !grantOfConnection(ed->client, *nonce)) return MOSQ_ERR_ACL_DENIED;
        keepGrant(s->grants[ed->client].peers, p.second, kMaxPeersPerConnection);
        return MOSQ_ERR_SUCCESS;
      }
      // A confirmation of an inbox message: its id, for the server's relay.
      if (p.kind == topics::Kind::Delivered && p.first == user)
        return ed->payloadlen > 0 && ed->payloadlen <= 128 ? MOSQ_ERR_SUCCESS : MOSQ_ERR_ACL_DENIED;
      if (p.kind == topics::Kind::PrivateOut && p.first == user && grantedPeer(ed->client, p.second))
        return take(s->privateBuckets[user], s->privateRate) ? MOSQ_ERR_SUCCESS : MOSQ_ERR_ACL_DENIED;
      if (p.kind == topics::Kind::RoomFromUser && p.second == user && granted(ed->client, p.first) &&
          !s->silenced.count({p.first, user}) &&
          pxbroker::ownChatLineShowing(ed->payload, ed->payloadlen, user, std::nullopt))
        return take(s->roomBuckets[user], s->roomRate) ? MOSQ_ERR_SUCCESS : MOSQ_ERR_ACL_DENIED;
      return MOSQ_ERR_ACL_DENIED;
    }
    case MOSQ_ACL_SUBSCRIBE: {
      if (topic == topics::inboxFilter(user)) {
        markInbox(user);
        return MOSQ_ERR_SUCCESS;
      }
      // "room/<id>/#"
      if (topic.size() > 7 && topic.compare(0, 5, "room/") == 0 && topic.compare(topic.size() - 2, 2, "/#") == 0 &&
          topics::isSegment(std::string_view(topic).substr(5, topic.size() - 7)) &&
          granted(ed->client, topic.substr(5, topic.size() - 7)))
        return MOSQ_ERR_SUCCESS;
      return MOSQ_ERR_ACL_DENIED;
    }
    case MOSQ_ACL_UNSUBSCRIBE:
      return MOSQ_ERR_SUCCESS;
    case MOSQ_ACL_READ: {
      // A session that lost its place queues nothing (its stored session stays empty).
      if (!holdsSessionPlace(user, mosquitto_client_id(ed->client))) return MOSQ_ERR_ACL_DENIED;
      topics::Parsed p = topics::parse(topic);
      if ((p.kind == topics::Kind::InboxFromUser || p.kind == topics::Kind::InboxFromServer) && p.first == user)
        return MOSQ_ERR_SUCCESS;
      if ((p.kind == topics::Kind::RoomFromUser || p.kind == topics::Kind::RoomFromServer) && granted(ed->client, p.first))
        return MOSQ_ERR_SUCCESS;
      return MOSQ_ERR_ACL_DENIED;
    }
    default:
      return MOSQ_ERR_ACL_DENIED;
  }
}

// The value of a message's user property `name` (the first one so named; "" when it has
// no value), or nothing when the message carries none.
std::optional<std::string> userPropertyOf(const mosquitto_property* props, const char* name) {
  const mosquitto_property* prop = props;
  bool skipFirst = false;
  while (true) {
    char* key = nullptr;
    char* value = nullptr;
    prop = mosquitto_property_read_string_pair(prop, MQTT_PROP_USER_PROPERTY, &key, &value, skipFirst);
    skipFirst = true;
    if (!prop) return std::nullopt;
    std::optional<std::string> found;
    if (key && std::strcmp(key, name) == 0) found = value ? value : "";
    mosquitto_free(key);
    mosquitto_free(value);
    if (found) return found;
  }
}

// The deadline a message carries (milliseconds since the epoch), if any; a deadline
// that is not a plain number is one long past.
std::optional<long long> deadlineOf(const mosquitto_property* props) {
  auto value = userPropertyOf(props, topics::kDeadlineProperty);
  if (!value) return std::nullopt;
  char* end = nullptr;
  long long ms = std::strtoll(value->c_str(), &end, 10);
  return !value->empty() && end && *end == '\0' ? ms : 0;
}

long long wallMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A user's private message goes on with the sign-in of the connection that wrote it
// (none for the world's own users: no property); one that names a sign-in itself goes
// no further.
int stampSignIn(mosquitto_evt_message* ed) {
  if (userPropertyOf(ed->properties, imsign::kSignInProperty)) return MOSQ_ERR_ACL_DENIED;
  if (connectionEnded(ed->client)) return MOSQ_ERR_ACL_DENIED;
  auto it = state()->connections.find(ed->client);
  const std::string signIn = it == state()->connections.end() ? std::string() : it->second.signIn;
  if (signIn.empty()) return MOSQ_ERR_SUCCESS;
  if (mosquitto_property_add_string_pair(&ed->properties, MQTT_PROP_USER_PROPERTY, imsign::kSignInProperty,
                                         signIn.c_str()) != MOSQ_ERR_SUCCESS)
    return MOSQ_ERR_NOMEM;
  return MOSQ_ERR_SUCCESS;
}

// A server message past its deadline goes no further. A member's room line goes on
// showing the member as the API server signed it (the write was checked above: this
// only rewrites).
int onMessage(int, void* eventData, void*) {
  auto* ed = static_cast<mosquitto_evt_message*>(eventData);
  const char* username = mosquitto_client_username(ed->client);
  const char* id = mosquitto_client_id(ed->client);
  if (isServer(username)) {
    auto deadline = deadlineOf(ed->properties);
    if (deadline && wallMilliseconds() > *deadline) {
      mosquitto_log_printf(MOSQ_LOG_NOTICE, "px-auth: a server message to %s came after its deadline",
                           ed->topic ? ed->topic : "");
      return MOSQ_ERR_ACL_DENIED;
    }
    return MOSQ_ERR_SUCCESS;
  }
  if (!username || !id || !ed->topic) return MOSQ_ERR_SUCCESS;
  topics::Parsed p = topics::parse(ed->topic);
  if (p.kind == topics::Kind::PrivateOut) return stampSignIn(ed);
  if (p.kind != topics::Kind::RoomFromUser) return MOSQ_ERR_SUCCESS;
  const auto* g = grantsOf(ed->client);
  auto line = pxbroker::ownChatLineShowing(ed->payload, ed->payloadlen, username, g ? g->profile : std::nullopt);
  if (!line) return MOSQ_ERR_ACL_DENIED;
  // The broker frees the old payload and keeps this one (zero-terminated, as its own).
  auto* copy = static_cast<char*>(mosquitto_calloc(1, line->size() + 1));
  if (!copy) return MOSQ_ERR_NOMEM;
  std::memcpy(copy, line->data(), line->size());
  ed->payload = copy;
  ed->payloadlen = static_cast<std::uint32_t>(line->size());
  return MOSQ_ERR_SUCCESS;
}

}  // namespace

extern "C" {

mosq_plugin_EXPORT int mosquitto_plugin_version(int count, const int* versions) {
  for (int i = 0; i < count; ++i)
    if (versions[i] == 5) return 5;
  return -1;
}

mosq_plugin_EXPORT int mosquitto_plugin_init(mosquitto_plugin_id_t* identifier, void** userdata,
                                             struct mosquitto_opt* options, int optionCount) {
  PluginState* s = state();
  s->id = identifier;
  for (int i = 0; i < optionCount; ++i) {
    if (!options[i].key || !options[i].value) continue;
    if (std::strcmp(options[i].key, "secret") == 0) {
      s->secret = options[i].value;
    } else if (std::strcmp(options[i].key, "silence_file") == 0) {
      s->silenceFile = options[i].value;
    } else if (std::strcmp(options[i].key, "signin_file") == 0) {
      s->signInFile = options[i].value;
    } else if (std::strcmp(options[i].key, "max_sessions") == 0) {
      long v = std::strtol(options[i].value, nullptr, 10);
      if (v > 0) s->maxSessions = static_cast<std::size_t>(v);
    } else if (std::strcmp(options[i].key, "max_skew") == 0) {
      long v = std::strtol(options[i].value, nullptr, 10);
      if (v > 0) s->maxSkew = v;
    } else {
      double v = std::strtod(options[i].value, nullptr);
      if (!(v > 0)) continue;
      if (std::strcmp(options[i].key, "room_rate") == 0) s->roomRate.perSecond = v;
      if (std::strcmp(options[i].key, "room_burst") == 0) s->roomRate.burst = v;
      if (std::strcmp(options[i].key, "private_rate") == 0) s->privateRate.perSecond = v;
      if (std::strcmp(options[i].key, "private_burst") == 0) s->privateRate.burst = v;
    }
  }
  *userdata = s;
  if (!s->silenceFile.empty()) loadSilences();
  if (!s->signInFile.empty()) loadSignIns();
  int rc = mosquitto_callback_register(identifier, MOSQ_EVT_BASIC_AUTH, onBasicAuth, nullptr, nullptr);
  if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_callback_register(identifier, MOSQ_EVT_ACL_CHECK, onAclCheck, nullptr, nullptr);
  if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_callback_register(identifier, MOSQ_EVT_DISCONNECT, onDisconnect, nullptr, nullptr);
  if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_callback_register(identifier, MOSQ_EVT_MESSAGE, onMessage, nullptr, nullptr);
  return rc;
}

mosq_plugin_EXPORT int mosquitto_plugin_cleanup(void*, struct mosquitto_opt*, int) {
  PluginState* s = state();
  if (s->id) {
    mosquitto_callback_unregister(s->id, MOSQ_EVT_BASIC_AUTH, onBasicAuth, nullptr);
    mosquitto_callback_unregister(s->id, MOSQ_EVT_ACL_CHECK, onAclCheck, nullptr);
    mosquitto_callback_unregister(s->id, MOSQ_EVT_DISCONNECT, onDisconnect, nullptr);
    mosquitto_callback_unregister(s->id, MOSQ_EVT_MESSAGE, onMessage, nullptr);
  }
  if (s->signInFd >= 0) ::close(s->signInFd);
  s->signInFd = -1;
  return MOSQ_ERR_SUCCESS;
}

}  // extern "C"
