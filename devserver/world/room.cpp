// The sample world's lives, rooms, replays and the stream side of the CDN.
#include "devserver/world/Room.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <map>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include <openssl/crypto.h>

#include "broker/ChatSign.h"
#include "devserver/DevServer.h"
#include "devserver/world/Broadcast.h"
#include "devserver/world/FlvRelay.h"
#include "devserver/world/Gifts.h"
#include "devserver/world/LoopedClip.h"
#include "devserver/world/Overlay.h"
#include "devserver/world/ReplayFile.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"

namespace devserver::world {

namespace fs = std::filesystem;

namespace {

// A name of a stream or a recording: letters, digits, '.', '_', '-' and no "..".
bool plainName(const std::string& s) {
  if (s.empty() || s.size() > 128 || s.find("..") != std::string::npos) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; });
}

bool endsWith(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

std::string contentTypeOf(const std::string& name) {
  if (endsWith(name, ".flv")) return "video/x-flv";
  if (endsWith(name, ".mp4")) return "video/mp4";
  return "application/octet-stream";
}

SampleAnchor anchor(const std::string& uid, const std::string& name, long long level, const std::string& city) {
  SampleAnchor a;
  a.uid = uid;
  a.name = name;
  a.level = level;
  a.city = city;
  return a;
}


// "bytes=a-b", "bytes=a-", "bytes=-n" against a size: the first and last byte, or
// nothing when the header is not one such range; `unsatisfiable` when it is one but
// lies outside the file.
std::optional<std::pair<std::size_t, std::size_t>> byteRange(const std::string& header, std::size_t size,
                                                              bool& unsatisfiable) {
  unsatisfiable = false;
  const std::string unit = "bytes=";
  if (header.rfind(unit, 0) != 0) return std::nullopt;
  std::string range = header.substr(unit.size());
  if (range.find(',') != std::string::npos) return std::nullopt;  // one range only
  auto dash = range.find('-');
  if (dash == std::string::npos) return std::nullopt;
  auto number = [](const std::string& t) -> std::optional<unsigned long long> {
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
    unsigned long long n = 0;
    auto [end, err] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (err != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return n;
  };
  std::string a = range.substr(0, dash), b = range.substr(dash + 1);
  if (a.empty()) {  // the last n bytes
    auto n = number(b);
    if (!n) return std::nullopt;
    if (*n == 0 || size == 0) {
      unsatisfiable = true;
      return std::nullopt;
    }
    std::size_t take = std::min<std::size_t>(*n, size);
    return std::pair{size - take, size - 1};
  }
  auto first = number(a);
  if (!first) return std::nullopt;
  std::optional<unsigned long long> last = b.empty() ? std::optional<unsigned long long>(size ? size - 1 : 0) : number(b);
  if (*first >= size) {
    unsatisfiable = true;
    return std::nullopt;
  }
  if (!last || *last < *first) return std::nullopt;
  return std::pair{static_cast<std::size_t>(*first), static_cast<std::size_t>(std::min<unsigned long long>(*last, size - 1))};
}

// How home pages and lists badge an anchor on the air in room `r`: 2 a private live,
// else 1.
long long liveTypeOf(const SampleLiveRoom& r) { return r.room.type == 2 ? 2 : 1; }

// Whether recording `file` ("r2001.flv") plays with `token` (the replay of a live with a
// password or a price plays only with the token of a successful entry).
using ReplayCheck = std::function<bool(const std::string& file, const std::string& token)>;

// Whether recording `file` is the replay of a live the world lists (it plays the
// world's sample recording when it has none of its own).
using ListedReplay = std::function<bool(const std::string& file)>;

// The recording every listed replay without one of its own plays: the sample replay.
constexpr const char* kSampleRecording = "r2001.flv";

// A replay's file as asked, "<file>" or "<stem>.<token>.flv" for a replay that asks for
// the token: the recording's name ("<stem>.flv") and the token ("" without one).
std::pair<std::string, std::string> recordingAndToken(std::string name) {
  std::string token;
  if (endsWith(name, ".flv")) {
    auto dot = name.find('.');
    if (dot + 4 < name.size()) {
      token = name.substr(dot + 1, name.size() - 4 - dot - 1);
      name = name.substr(0, dot) + ".flv";
    }
  }
  return {name, token};
}

// The file recording `name` plays from: its own, or, for a replay the world lists
// that has none, the sample recording.
fs::path recordingFile(const LiveOptions& options, const std::string& name, bool listed) {
  fs::path file = fs::path(options.recordingsDir) / name;
  std::error_code ec;
  if (listed && !fs::is_regular_file(file, ec)) file = fs::path(options.recordingsDir) / kSampleRecording;
  return file;
}

// "/replay/<file>", or "/replay/<stem>.<token>.flv" for a replay that asks for the token.
Reply serveRecording(const LiveOptions& options, const HttpRequest& req, const ReplayCheck& mayPlay,
                     const ListedReplay& listed) {
  if (req.method != "GET" || options.recordingsDir.empty()) return Reply::empty(404);
  std::string asked = req.path.substr(std::string("/replay/").size());
  if (!plainName(asked)) return Reply::empty(404);
  auto [name, token] = recordingAndToken(asked);
  if (!mayPlay(name, token)) return Reply::empty(403);
  // Every replay the world lists plays.
  fs::path file = recordingFile(options, name, listed(name));
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return Reply::empty(404);
  std::size_t size = static_cast<std::size_t>(fs::file_size(file, ec));
  if (ec) return Reply::empty(404);
  Reply r = Reply::text(std::string(), 200, contentTypeOf(name));
  r.headers.emplace_back("Accept-Ranges", "bytes");
  std::string range = req.header("range");
  bool unsatisfiable = false;
  auto span = range.empty() ? std::nullopt : byteRange(range, size, unsatisfiable);
  if (unsatisfiable) {
    r.status = 416;
    r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return r;
  }
  // Only the bytes asked for are read, a piece at a time as they are sent: a player
  // seeking through a replay asks for many small ranges of one large file, and a
  // reader that stops reading holds no copy of it.
  std::size_t first = span ? span->first : 0, count = span ? span->second - span->first + 1 : size;
  if (span) {
    r.status = 206;
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(span->first) + "-" + std::to_string(span->second) +
                                                "/" + std::to_string(size));
  }
  r.source = BodySource::file(file.string(), first, count);
  if (!r.source || r.source.size != count) return Reply::empty(404);  // gone or cut meanwhile
  return r;
}

// "feed<digits>": a listed live that nobody publishes.
bool isFillerStream(const std::string& stream) {
  return stream.size() > 4 && stream.rfind("feed", 0) == 0 &&
         std::all_of(stream.begin() + 4, stream.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The rooms whose replay recording `file` ("r<lid>.flv") may be: every replay of the
// world plays from the recording named after its live, so the rooms of the live it
// names (the world's, and the anchor's ended live), found by its id.
std::vector<SampleLiveRoom> replayRoomsOf(const DevServer& server, const std::string& file) {
  std::vector<SampleLiveRoom> rooms;
  if (file.size() > 5 && file[0] == 'r' && endsWith(file, ".flv"))
    if (auto id = liveIdNamed(std::string_view(file).substr(0, file.size() - 4), "r")) {
      if (auto r = enterableLiveRoom(server, *id)) rooms.push_back(std::move(*r));
      if (auto r = anchorEndedLiveRoom(server, *id)) rooms.push_back(std::move(*r));
    }
  return rooms;
}

// The room whose stream is `stream`, a sample's live ("s<lid>") or a listed one
// ("feed<lid>"): every such stream is named after its live, found by its id.
std::optional<SampleLiveRoom> roomOfStream(const DevServer& server, const std::string& stream) {
  auto id = liveIdNamed(stream, "feed");
  if (!id) id = liveIdNamed(stream, "s");
  if (!id) return std::nullopt;
  auto r = enterableLiveRoom(server, *id);
  if (!r || r->room.streamName != stream) return std::nullopt;
  return r;
}

// One client address's asks waiting at the same time for a live's relay to open.
constexpr int kMaxRelayOpensPerAddress = 8;
// The lives one client address plays at the same time (relayed or the filler clip,
// guarded or not), being opened included: a crowd of idle plays from a few dozen
// addresses cannot take every stream the server sends.
constexpr int kMaxPlaysPerAddress = 16;

// The world's plays of its lives at this moment: per client address, the asks
// waiting for a relay to open, and the relays, each live's one read of the origin.
struct LivePlays {
  std::mutex mutex;
  std::map<std::string, int> playing;
  std::map<std::string, int> openingFrom;
  FlvFanout relays;
};

// A place among an address's plays, held while its stream is sent (or until the
// reply is given up).
class PlayPlace {
 public:
  static std::shared_ptr<PlayPlace> take(const std::shared_ptr<LivePlays>& plays, const std::string& address) {
    std::lock_guard<std::mutex> lock(plays->mutex);
    int& mine = plays->playing[address];
    if (mine >= kMaxPlaysPerAddress) return nullptr;
    ++mine;
    return std::shared_ptr<PlayPlace>(new PlayPlace(plays, address));
  }
  ~PlayPlace() {
    std::lock_guard<std::mutex> lock(plays_->mutex);
    if (auto it = plays_->playing.find(address_); it != plays_->playing.end() && --it->second <= 0)
      plays_->playing.erase(it);
  }
  PlayPlace(const PlayPlace&) = delete;
  PlayPlace& operator=(const PlayPlace&) = delete;

 private:
  PlayPlace(std::shared_ptr<LivePlays> plays, std::string address) : plays_(std::move(plays)), address_(std::move(address)) {}
  std::shared_ptr<LivePlays> plays_;
  std::string address_;
};

// The stream name and the play token of a relay file name "<stream>[.<token>]".
std::pair<std::string, std::string> streamAndToken(const std::string& stem) {
  auto dot = stem.find('.');
  if (dot == std::string::npos) return {stem, ""};
  return {stem.substr(0, dot), stem.substr(dot + 1)};
}

long long roomNowSeconds() { return static_cast<long long>(std::time(nullptr)); }

std::string streamSecretOf(const std::string& secret) { return imsign::hmacHex(secret, "pexora-streams"); }

// The fields of a form body "a=1&b=2" (as the RTMP origin's hooks post them).
std::map<std::string, std::string> formFields(const std::string& body) {
  auto decode = [](const std::string& t) {
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '+') out.push_back(' ');
      else if (t[i] == '%' && i + 2 < t.size() && std::isxdigit(static_cast<unsigned char>(t[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(t[i + 2]))) {
        out.push_back(static_cast<char>(std::stoi(t.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else out.push_back(t[i]);
    }
    return out;
  };
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string pair = body.substr(start, end - start);
    if (auto eq = pair.find('='); eq != std::string::npos) fields.emplace(decode(pair.substr(0, eq)), decode(pair.substr(eq + 1)));
    start = end + 1;
  }
  return fields;
}

// The play address of an entry into a guarded live: the token in the relay's or the
// replay's file name, or in the RTMP address's query. Other addresses stay.
std::string withPlayToken(const std::string& url, const std::string& stream, const std::string& token) {
  const std::string file = "/" + stream + ".flv";
  const bool replay = url.find("/replay/") != std::string::npos && endsWith(url, ".flv");
  if (endsWith(url, file) || replay) return url.substr(0, url.size() - 4) + "." + token + ".flv";
  if (url.rfind("rtmp://", 0) == 0) return url + (url.find('?') == std::string::npos ? "?" : "&") + "t=" + token;
  return url;
}

Reply liveReply() {
  Reply r = Reply::text(std::string(), 200, "video/x-flv");
  r.headers.emplace_back("Cache-Control", "no-cache");
  return r;
}

// Whether stream `stream` plays with `token` (a live with a password or a price plays
// only with the token of a successful entry).
using PlayCheck = std::function<bool(const std::string& stream, const std::string& token)>;
// Whether stream `stream` is one of the world's lives on the air.
using StreamCheck = std::function<bool(const std::string& stream)>;

Reply comeBackLater() {
  Reply busy = Reply::empty(503);
  busy.headers.emplace_back("Retry-After", "1");
  return busy;
}

// The origin a live's stream is published to and played from: an anchor's on the
// anchors' origin (when the world names one), any other on the sample lives'.
const std::string& originOf(const LiveOptions& options, const std::string& stream) {
  return anchorLiveOf(stream) && !options.anchorOrigin.empty() ? options.anchorOrigin : options.rtmpOrigin;
}

// The application of an origin "rtmp://HOST[:PORT]/APP" ("" when it names none).
std::string originApplication(const std::string& origin) {
  auto start = origin.find("://");
  auto slash = origin.find('/', start == std::string::npos ? 0 : start + 3);
  if (slash == std::string::npos) return "";
  std::string app = origin.substr(slash + 1);
  return app.substr(0, app.find_first_of("/?"));
}

// What the relay of a live's stream is known by among the world's relays.
std::string relayKeyOf(const LiveOptions& options, const std::string& stream) {
  return originOf(options, stream) + "/" + stream;
}

// The relay's own play from the origin carries a token of the world's own.
Reply relayLive(const LiveOptions& options, const HttpRequest& req, const std::string& secret,
                const PlayCheck& mayPlay, const StreamCheck& onAir, const std::shared_ptr<LivePlays>& plays) {
  std::string name = req.path.substr(std::string("/live/").size());
  if (req.method != "GET" || !endsWith(name, ".flv")) return Reply::empty(404);
  auto [stream, token] = streamAndToken(name.substr(0, name.size() - 4));
  if (!mayPlay(stream, token)) return Reply::empty(403);
  const std::string address = req.peerAddress();
  if (isFillerStream(stream)) {
    auto clip = options.fillerClip.empty() ? nullptr : LoopedClip::load(options.fillerClip);
    if (!clip) return Reply::empty(404);
    auto place = PlayPlace::take(plays, address);
    if (!place) return comeBackLater();
    Reply r = liveReply();
    r.stream.produce = [clip, place](const BodyStream::Write& write, const BodyStream::Cancelled& cancelled) {
      clip->play(write, cancelled);
    };
    return r;
  }
  const std::string& origin = originOf(options, stream);
  // A stream that is no live of the world is not asked of the origin at all.
  if (!plainName(stream) || origin.empty() || !onAir(stream)) return Reply::empty(404);
  auto place = PlayPlace::take(plays, address);
  if (!place) return comeBackLater();
  // A live on the air is read once from the origin, by its relay, and handed to
  // every viewer. The first ask opens the relay and waits for the origin's first data
  // on the API's worker (an unpublished stream takes the open time-out), and asks
  // that come meanwhile wait for that open: a few of them from one address, the
  // rest are told to come back, so a crowd asking cannot hold the workers.
  {
    std::lock_guard<std::mutex> lock(plays->mutex);
    int& mine = plays->openingFrom[address];
    if (mine >= kMaxRelayOpensPerAddress) return comeBackLater();
    ++mine;
  }
  const std::string source = relayKeyOf(options, stream);
  auto viewer = plays->relays.watch(source, options.relayIdleTimeout, [&] {
    return FlvRelay::open(source + "?t=" + streamPlayToken(secret, stream, roomNowSeconds() + 60), options.relayOpenTimeout);
  });
  {
    std::lock_guard<std::mutex> lock(plays->mutex);
    if (auto it = plays->openingFrom.find(address); it != plays->openingFrom.end() && --it->second <= 0)
      plays->openingFrom.erase(it);
  }
  if (!viewer) return Reply::empty(404);
  Reply r = liveReply();
  r.stream.produce = [viewer, place](const BodyStream::Write& write, const BodyStream::Cancelled& cancelled) {
    viewer->play(write, cancelled);
  };
  return r;
}

// The host and the port (":N", or "") of an address "scheme://HOST[:N]/...".
std::pair<std::string, std::string> authorityOf(const std::string& url) {
  auto start = url.find("://");
  std::string rest = start == std::string::npos ? url : url.substr(start + 3);
  std::string authority = rest.substr(0, rest.find('/'));
  if (auto colon = authority.rfind(':'); colon != std::string::npos && authority.find(']', colon) == std::string::npos)
    return {authority.substr(0, colon), authority.substr(colon)};
  return {authority, ""};
}

// A play address (type 1) resolves to the stream host's IP, with the address's port
// when it names one (the edge serves on that port, as the stream host does); a
// publish address (type 3) to the whole address on that IP, port and path kept, with
// a line break after it as the CDN writes it.
Reply httpDNS(const LiveOptions& options, const HttpRequest& req) {
  std::string url = req.header("ws_url");
  if (url.empty() || req.header("ws_url_type").empty() || req.header("ws_retip_num").empty())
    return Reply::empty(400);
  std::string ip = options.streamIP.find(':') != std::string::npos ? "[" + options.streamIP + "]" : options.streamIP;
  auto [host, port] = authorityOf(url);
  if (req.header("ws_url_type") != "3")
    return Reply::text(port.empty() ? options.streamIP : ip + port, 200, "text/plain; charset=utf-8");
  const std::string scheme = "rtmp://";
  if (url.rfind(scheme, 0) != 0) return Reply::empty(400);
  std::string rest = url.substr(scheme.size());
  std::string path = rest.substr(rest.find('/') == std::string::npos ? rest.size() : rest.find('/'));
  return Reply::text(scheme + ip + port + path + "\n", 200, "text/plain; charset=utf-8");
}

// The CDN edge: an address rewritten to the stream IP keeps the stream host (and its
// port) as its first path segment, "/HOST:PORT/live/s1001.flv"; it is served as the
// address on the stream host itself.
std::optional<HttpRequest> onStreamHost(const LiveOptions& options, const HttpRequest& req) {
  if (options.streamHost.empty()) return std::nullopt;
  auto slash = req.path.find('/', 1);
  if (slash == std::string::npos) return std::nullopt;
  std::string segment = req.path.substr(1, slash - 1);
  if (segment != options.streamHost && segment.rfind(options.streamHost + ":", 0) != 0) return std::nullopt;
  HttpRequest inner = req;
  inner.path = req.path.substr(slash);
  return inner;
}

// "http://HOST:PORT/path" on the stream host, PORT the one of `baseURL`.
std::string onStreamHostURL(const std::string& baseURL, const LiveOptions& options, const std::string& path) {
  return "http://" + options.streamHost + authorityOf(baseURL).second + path;
}

// The lives' options of each server, changed by configureLive.
struct LiveConfig {
  mutable std::mutex mutex;
  LiveOptions options;
  std::vector<ListedLives> listed;
  // The world's plays of its lives, the relays among them.
  std::shared_ptr<LivePlays> plays;
  // Who was let into each live: the signed-in users whose entry succeeded and who have
  // not left it since, each with when she was last heard from (by `clock`). One silent
  // too long is no longer counted, but stays let in: heard again, she counts again. A
  // resident is never silent. What each was counted for: since when the room counts
  // her (or last did), and the stretches it counted her before a silence broke them.
  struct Presence {
    double heardAt = 0;
    bool resident = false;
    double countedSince = 0;
    std::deque<CountedStretch> earlier;  // oldest first, at most kKeptStretches
  };
  // `p` was heard from at `t` (mutex held): after a silence too long, the stretch the
  // room counted her in ended when it last heard her and the silence allowed after,
  // and a new one begins.
  static void heard(Presence& p, double t) {
    if (!p.resident && t - p.heardAt > kViewerSilenceSeconds) {
      p.earlier.push_back({p.countedSince, p.heardAt + kViewerSilenceSeconds});
      if (p.earlier.size() > kKeptStretches) p.earlier.pop_front();
      p.countedSince = t;
    }
    p.heardAt = t;
  }
  std::map<long long, std::map<std::string, Presence>> present;
  // The lives that went off the air: their rooms count nobody.
  std::set<long long> closed;
  // How many of each live's people were counted when it was last looked at (none: 0).
  std::map<long long, std::size_t> counted;
  std::vector<RoomCountHook> countHooks;
  std::function<double()> clock;
  // How many rooms enterableLiveRooms and enterableLiveRoomsOf have built, by anchor.
  std::map<std::string, std::size_t> roomsBuilt;
  double now() const {  // with the mutex held
    if (clock) return clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  // The live's people who still answer (mutex held); when they are more or fewer than
  // at the last look, the live joins `changed`.
  std::vector<std::string> answering(long long liveId, std::vector<long long>& changed) {
    std::vector<std::string> out;
    const double t = now();
    if (auto it = present.find(liveId); it != present.end() && !closed.count(liveId))
      for (const auto& [uid, p] : it->second)
        if (p.resident || t - p.heardAt <= kViewerSilenceSeconds) out.push_back(uid);
    auto last = counted.find(liveId);
    if ((last == counted.end() ? 0 : last->second) == out.size()) return out;
    if (out.empty()) counted.erase(last);
    else counted[liveId] = out.size();
    changed.push_back(liveId);
    return out;
  }
  // Tells the hooks of the lives whose count changed (mutex not held).
  void tell(const std::vector<long long>& changed) const {
    if (changed.empty()) return;
    std::vector<RoomCountHook> hooks;
    {
      std::lock_guard<std::mutex> lock(mutex);
      hooks = countHooks;
    }
    for (long long liveId : changed)
      for (const auto& hook : hooks) hook(liveId);
  }
  LiveOptions get() const {
    std::lock_guard<std::mutex> lock(mutex);
    return options;
  }
  std::vector<ListedLives> listedLives() const {
    std::lock_guard<std::mutex> lock(mutex);
    return listed;
  }
};
std::mutex gLiveConfigMutex;
std::vector<std::pair<const DevServer*, std::weak_ptr<LiveConfig>>>& liveConfigs() {
  static std::vector<std::pair<const DevServer*, std::weak_ptr<LiveConfig>>> r;
  return r;
}
std::shared_ptr<LiveConfig> liveConfigOf(const DevServer& server) {
  std::lock_guard<std::mutex> lock(gLiveConfigMutex);
  for (auto& [s, c] : liveConfigs())
    if (s == &server)
      if (auto locked = c.lock()) return locked;
  return nullptr;
}

// Who was let into the lives with a password or a price, and the wrong passwords
// each viewer gave each live.
struct EntryGuard {
  std::mutex mutex;
  std::map<std::pair<std::string, long long>, std::vector<long long>> wrong;  // (viewer, live) -> when
  std::map<std::pair<std::string, std::string>, std::string> admitted;        // (stream, viewer) -> session key

  // The viewer may still try a password for the live.
  bool mayTry(const std::string& viewer, long long live, long long now) {
    std::lock_guard lock(mutex);
    auto it = wrong.find({viewer, live});
    if (it == wrong.end()) return true;
    std::erase_if(it->second, [&](long long t) { return now - t >= kWrongLivePasswordSeconds; });
    if (!it->second.empty()) return static_cast<int>(it->second.size()) < kWrongLivePasswords;
    wrong.erase(it);
    return true;
  }
  void wrongPassword(const std::string& viewer, long long live, long long now) {
    std::lock_guard lock(mutex);
    wrong[{viewer, live}].push_back(now);
  }
  void admit(const std::string& stream, const std::string& viewer, const std::string& key) {
    std::lock_guard lock(mutex);
    admitted[{stream, viewer}] = key;
  }
  std::optional<std::string> keyOf(const std::string& stream, const std::string& viewer) {
    std::lock_guard lock(mutex);
    auto it = admitted.find({stream, viewer});
    return it == admitted.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

// The givers a home page shows.
constexpr std::size_t kHomePageGivers = 3;

// The live whose room names the sample like pack.
constexpr long long kLikePackLive = 1001;


}  // namespace

namespace {

// The world's own sample lives (all of them, those of `onlyOf` alone, the one with id
// `onlyId`, or those `keep` keeps, told in order whether each runs: the others left
// unbuilt), as the options have them.
std::vector<SampleLiveRoom> worldSampleRooms(const std::string& baseURL, const LiveOptions& options,
                                             const std::string* onlyOf, std::optional<long long> onlyId = std::nullopt,
                                             const std::function<bool(bool running)>& keep = nullptr) {
  struct Def {
    long long id;
    SampleAnchor who;
    const char* title;
    bool running;
    bool password;
    long long cost;
  };
  const Def defs[] = {
      {1001, anchor("20001", "夜猫主播", 33, "杭州"), "深夜电台", true, false, 0},
      {1002, anchor("20002", "私房小厨", 18, "成都"), "只给朋友看", true, true, 0},
      {1003, anchor("20003", "球赛解说", 41, "广州"), "付费看球", true, false, 10},
      {1004, anchor("20004", "钢琴夜话", 66, "上海"), "包场音乐会", true, false, 1000},
      {2001, anchor("20001", "夜猫主播", 33, "杭州"), "昨晚的电台", false, false, 0},
      {2002, anchor("20002", "私房小厨", 18, "成都"), "私房菜回放", false, true, 0},
  };
  std::vector<SampleLiveRoom> out;
  for (const Def& d : defs) {
    if ((onlyOf && d.who.uid != *onlyOf) || (onlyId && d.id != *onlyId)) continue;
    auto named = [&](const std::vector<long long>& ids) { return std::find(ids.begin(), ids.end(), d.id) != ids.end(); };
    bool filler = d.running && !options.onAir.empty() && !named(options.onAir) && named(options.fillerLives);
    if (d.running && !options.onAir.empty() && !named(options.onAir) && !filler) continue;
    if (keep && !keep(d.running)) continue;
    SampleLiveRoom r;
    std::string stream = (filler ? "feed" : "s") + std::to_string(d.id);
    r.live.id = d.id;
    SampleAnchor who = d.who;
    // The anchor's drawn face (the accounts serve one for every user of the world).
    if (!baseURL.empty()) who.head = who.headHD = baseURL + "/faces/" + who.uid + ".png";
    r.live.anchor = who;
    r.live.title = d.title;
    r.live.startTime = "2023-11-14 22:00:00";
    r.live.status = d.running ? 1 : 0;
    r.live.type = d.password || d.cost > 0 ? 2 : 1;
    r.live.enterFee = d.cost;
    r.live.pwd = d.password ? 1 : 0;
    r.live.watchCount = 100 + d.id % 97;
    if (filler) {  // only the devserver's relay has the clip
      r.live.url = r.live.httpUrl = livePlayURL(baseURL, options, stream);
    } else if (d.running && !options.streamHost.empty()) {
      r.live.url = r.live.httpUrl = onStreamHostURL(baseURL, options, "/live/" + stream + ".flv");
    } else if (d.running) {
      r.live.url = options.rtmpOrigin + "/" + stream;
      r.live.httpUrl = baseURL + "/live/" + stream + ".flv";
    } else {
      r.live.url = baseURL + "/replay/r" + std::to_string(d.id) + ".flv";
    }
    r.room.liveId = d.id;
    r.room.anchor = who;
    r.room.title = d.title;
    r.room.url = r.live.url;
    r.room.streamName = stream;
    r.room.conversationId = "room-" + std::to_string(d.id);
    r.room.type = static_cast<int>(r.live.type);
    r.room.status = d.running;
    r.room.cost = d.cost;
    r.room.hasPwd = d.password;
    if (d.password) r.password = kSamplePassword;
    out.push_back(r);
  }
  return out;
}

}  // namespace

std::vector<SampleLiveRoom> sampleLiveRooms(const std::string& baseURL, const LiveOptions& options) {
  // The lives anchors are running now come first.
  std::vector<SampleLiveRoom> out = anchorLiveRooms(baseURL);
  for (SampleLiveRoom& r : worldSampleRooms(baseURL, options, nullptr)) out.push_back(std::move(r));
  return out;
}

void installLive(DevServer& server, const LiveOptions& initial) {
  auto config = std::make_shared<LiveConfig>();
  config->options = initial;
  {
    std::lock_guard<std::mutex> lock(gLiveConfigMutex);
    auto& r = liveConfigs();
    std::erase_if(r, [&](auto& e) { return e.first == &server || e.second.expired(); });
    r.emplace_back(&server, config);
  }
  DevServer* dev = &server;
  // The room's banner, its picture served by the feeds; the first live also names the
  // sample like pack, whose pictures replace the hearts of its likes.
  auto decorate = [dev](const SampleLiveRoom& r, os::Dictionary& reply) {
    std::string base = dev->baseURL();
    reply.set("liveBanner", os::Dictionary{{"name", "新人福利"},
                                           {"bannerType", 1},
                                           {"linkUrl", "http://www.pexora.app/welfare"},
                                           {"photoUrl", base + "/feeds/banner/0.png"}});
    if (r.live.id == kLikePackLive) reply.set("likeZipUrl", base + kSampleLikePack);
  };

  // The room's anchor as the caller knows her: followed or not (herself, as followed:
  // there is nobody to follow).
  auto withFocus = [dev](const SampleLiveRoom& r, const std::string& caller, os::Dictionary& reply) {
    auto accounts = accountsOf(*dev);
    if (!accounts || caller.empty()) return;
    os::Dictionary anchor = reply.get("anchor").dict().copy();
    anchor.set("focus", caller == r.room.anchor.uid || accounts->follows(caller, r.room.anchor.uid));
    reply.set("anchor", anchor);
  };

  // Who is in the room: for a live that has ended (its replay), who watched it.
  auto counted = [dev](const SampleLiveRoom& r, os::Dictionary& reply) {
    reply.set("num", r.room.status ? roomWatchCount(*dev, r.live) : r.live.watchCount);
  };
  // A replay's length: how long the live lasted when the world knows it, else how long
  // the recording it plays plays (the end page shows it).
  auto withLength = [config](const SampleLiveRoom& r, os::Dictionary& reply) {
    if (r.room.status || (r.room.timeLong && *r.room.timeLong > 0)) return;
    const LiveOptions options = config->get();
    const std::string marker = "/replay/";
    auto at = r.room.url.find(marker);
    if (options.recordingsDir.empty() || at == std::string::npos) return;
    std::string asked = r.room.url.substr(at + marker.size());
    if (!plainName(asked)) return;
    // The file the replay plays as served: its own recording, else the sample one.
    fs::path file = recordingFile(options, recordingAndToken(asked).first, true);
    if (double seconds = recordingSeconds(file.string()); seconds > 0)
      reply.set("timeLong", static_cast<long long>(seconds + 0.5));
  };
  // The anchor is told her own room's password (her replay's share sheet shows it).
  auto ownPassword = [](const SampleLiveRoom& r, const std::string& caller, os::Dictionary& reply) {
    if (!caller.empty() && caller == r.room.anchor.uid && !r.password.empty()) reply.set("pwd", r.password);
  };

  server.setHandler("live.payInfo", [dev, decorate, withFocus, counted, withLength,
                                     ownPassword](const CallRecord& call) {
    const long long lid = call.params.dict().get("lid").toInt();
    // An anchor's live that has just ended: its replay is a moment away.
    awaitAnchorReplay(*dev, lid);
    const auto r = enterableLiveRoom(*dev, lid);
    if (!r) return Reply::json(refused("直播不存在"));
    os::Dictionary reply = r->room.reply();
    decorate(*r, reply);
    const std::string caller = signedInCaller(*dev, call);
    withFocus(*r, caller, reply);
    counted(*r, reply);
    withLength(*r, reply);
    ownPassword(*r, caller, reply);
    return Reply::json(reply);
  });

  const std::string secret = server.options().imSignSecret;  // the stream keys are made from it
  auto guard = std::make_shared<EntryGuard>();
  server.setHandler("live.enterLeave", [dev, decorate, withFocus, counted, withLength, ownPassword, secret,
                                        guard](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    if (p.get("type").toInt() == 2) {  // leaving
      std::string caller = signedInCaller(*dev, call);
      if (auto config = liveConfigOf(*dev); config && !caller.empty()) {
        const long long lid = p.get("lid").toInt();
        std::vector<long long> changed;
        {
          std::lock_guard<std::mutex> lock(config->mutex);
          if (auto it = config->present.find(lid); it != config->present.end()) {
            it->second.erase(caller);
            if (it->second.empty()) config->present.erase(it);
          }
          config->answering(lid, changed);
        }
        config->tell(changed);
      }
      return Reply::json(ok());
    }
    const auto r = enterableLiveRoom(*dev, p.get("lid").toInt());
    if (!r) return Reply::json(refused("直播不存在"));
    const bool guarded = r->room.hasPwd || r->room.cost > 0;
    // A live with a password or a price lets in a signed-in viewer, as that viewer.
    std::string viewer = signedInCaller(*dev, call);
    if (guarded && (viewer.empty() || (p.contains("uid") && p.get("uid").plainText() != viewer)))
      return Reply::json(refused("登录已失效，请重新登录"));
    if (r->room.hasPwd) {
      const long long now = roomNowSeconds();
      if (!guard->mayTry(viewer, r->live.id, now))
        return Reply::json(os::Dictionary{{"state", false}, {"isPwd", false}, {"msg", "密码错误次数过多，请稍后再试"}});
      if (p.get("pwd").plainText() != r->password) {
        guard->wrongPassword(viewer, r->live.id, now);
        return Reply::json(os::Dictionary{{"state", false}, {"isPwd", false}, {"msg", "密码错误"}});
      }
    }
    // The anchor pays nothing to see her own live or its replay.
    if (r->room.cost > 0 && viewer != r->room.anchor.uid) {
      if (p.get("pay").str() != "pay") return Reply::json(refused("请先付费"));
      // The fee comes out of the signed-in viewer's diamonds, the ones "我的钻石" shows.
      if (!walletOf(*dev).spendDiamonds(viewer, r->room.cost))
        return Reply::json(os::Dictionary{{"state", false}, {"result", 600}, {"msg", "余额不足"}});
    }
    os::Dictionary reply = r->room.reply();
    decorate(*r, reply);
    // The viewer is one of the room's people from now on, and counted in "num"; a
    // replay has no people (nobody leaves it), and an anchor is no viewer of her own
    // live.
    if (!viewer.empty() && r->room.status && viewer != r->room.anchor.uid) enterRoom(*dev, r->live.id, viewer);
    withFocus(*r, viewer, reply);
    counted(*r, reply);
    withLength(*r, reply);
    ownPassword(*r, viewer, reply);
    // Let in: the play address carries the stream's play token, made out to this
    // viewer and good while the session that entered lasts.
    if (guarded && !r->room.streamName.empty()) {
      guard->admit(r->room.streamName, viewer, call.common.get("loginKey").plainText());
      reply.set("url", withPlayToken(r->room.url, r->room.streamName,
                                     streamPlayToken(secret, r->room.streamName, roomNowSeconds() + kPlayTokenSeconds,
                                                     viewer)));
    }
    return Reply::json(reply);
  });

  // A home page answers as the world's rooms show: a user live now has her live (its
  // kind, id and address), and her contributors are the givers of her lives' ranking
  // once it has any.
  server.wrapHandler("user.info", [dev](CommandHandler accounts) -> CommandHandler {
    if (!accounts) return accounts;
    return [dev, accounts](const CallRecord& call) {
      Reply answered = accounts(call);
      auto parsed = os::json::parse(answered.body);
      if (!parsed.ok() || !parsed.value.isDictionary() || !parsed.value.dict().get("state").toBool()) return answered;
      os::Dictionary reply = parsed.value.dict();
      os::Dictionary user = reply.get("user").dict().copy();
      std::string uid = user.get("uid").plainText();
      if (uid.empty()) return answered;
      // Live only in a room of the world that is on the air; otherwise not live,
      // whatever the account remembers.
      auto room = runningRoomOf(*dev, uid);
      reply.set("liveType", room ? liveTypeOf(*room) : 0);
      reply.set("pullRtmp", room ? room->room.url : std::string());
      user.set("live", room ? room->live.id : 0LL);
      reply.set("user", user);
      if (auto gifts = giftsOf(*dev)) {
        auto ranking = gifts->ranking(uid, 0);
        auto people = accountsOf(*dev);
        os::Array top;
        for (std::size_t i = 0; i < ranking.size() && i < kHomePageGivers; ++i) {
          os::Dictionary giver{{"uid", ranking[i].uid}, {"name", ranking[i].uid}, {"level", 1LL}, {"value", ranking[i].kernix}};
          top.push_back(people ? people->personEntry(ranking[i].uid, giver) : giver);
        }
        if (!top.empty()) reply.set("giftTop", top);
      }
      return Reply::json(reply, answered.status);
    };
  });

  // Every reply that states a person's count of lives (her home page, the replies of a
  // sign-in) states her lives list's, counted as it is.
  for (const char* command : {"user.info", "user.login", "user.register", "user.loginCheck"})
    server.wrapHandler(command, [dev](CommandHandler accounts) -> CommandHandler {
      if (!accounts) return accounts;
      return [dev, accounts](const CallRecord& call) {
        Reply answered = accounts(call);
        auto parsed = os::json::parse(answered.body);
        if (!parsed.ok() || !parsed.value.isDictionary()) return answered;
        os::Dictionary reply = parsed.value.dict();
        if (!reply.get("state").toBool() || !reply.get("user").isDictionary() || !reply.get("userValue").isDictionary())
          return answered;
        const std::string uid = reply.get("user").dict().get("uid").plainText();
        if (uid.empty()) return answered;
        os::Dictionary counters = reply.get("userValue").dict().copy();
        counters.set("liveNum", liveCountOf(*dev, uid));
        reply.set("userValue", counters);
        return Reply::json(reply, answered.status);
      };
    });

  server.setHandler("report.add", [](const CallRecord&) { return Reply::json(ok()); });
  // The user card of a room's people is the moderation's, from the world's accounts
  // (devserver/world/moderation.cpp).

  PlayCheck mayPlay = [dev, secret, guard](const std::string& stream, const std::string& token) {
    if (!isGuardedStream(*dev, stream)) return true;
    if (!validStreamPlayToken(secret, stream, token, roomNowSeconds())) return false;
    std::string viewer = playTokenViewer(token);
    if (viewer.empty()) return true;  // the world's own
    auto key = guard->keyOf(stream, viewer);
    return key && isSignedInSession(*dev, viewer, *key);
  };
  StreamCheck onAir = [dev](const std::string& stream) {
    // An anchor's live put on the air is on the origin only while her publish lasts:
    // a play of it before (or after) would only wait out the relay's open time-out.
    if (auto lid = anchorLiveOf(stream)) return anchorStreamPublishing(*dev, stream) && isRunningLive(*dev, *lid);
    auto r = roomOfStream(*dev, stream);
    return r && r->room.status;
  };
  auto plays = std::make_shared<LivePlays>();
  {
    std::lock_guard<std::mutex> lock(config->mutex);
    config->plays = plays;
  }
  server.setPathHandler("/live/", [config, secret, mayPlay, onAir, plays](const HttpRequest& req) {
    return relayLive(config->get(), req, secret, mayPlay, onAir, plays);
  });
  // The RTMP origin's hooks: 2xx lets the publish or play go on, anything else ends it.
  // Each is the origin's only with the secret its configuration alone holds, in the
  // query of the hook's address (compared in constant time): without it, refused
  // before anything else is looked at. The origin posts each with its session's fields
  // first ("app", "name": the first of a name is the origin's) and the query of the
  // publish or play it is about after them, so that query never stands for the secret.
  // An application takes only its own streams: an anchor's on the anchors' origin, any
  // other on the sample lives'. The hooks about a publish are taken only with that
  // publish's key ("k"); a live of an anchor's plays from the origin only while it is
  // on the air. Every answer is made at once.
  const std::string originSecret = server.options().originSecret;
  server.setPathHandler("/rtmp/", [dev, config, secret, originSecret, mayPlay](const HttpRequest& req) {
    if (req.method != "POST") return Reply::empty(404);
    const std::string given = req.queryValue("secret");
    if (originSecret.empty() || given.size() != originSecret.size() ||
        CRYPTO_memcmp(given.data(), originSecret.data(), originSecret.size()) != 0)
      return Reply::empty(403);
    auto f = formFields(req.body);
    std::string stream = f["name"];
    if (!plainName(stream)) return Reply::empty(403);
    const std::string app = originApplication(originOf(config->get(), stream));
    if (app.empty() || f["app"] != app) return Reply::empty(403);
    const std::optional<long long> lid = anchorLiveOf(stream);
    if (req.path == "/rtmp/play")
      return mayPlay(stream, f["t"]) && (!lid || isRunningLive(*dev, *lid)) ? Reply::empty(204) : Reply::empty(403);
    // The origin asks now and then whether a session may go on: a play goes on as it
    // was let in, a publish is asked of its live below.
    const bool update = req.path == "/rtmp/update";
    if (update && f["call"] != "update_publish") return Reply::empty(204);
    if (!update && req.path != "/rtmp/publish" && req.path != "/rtmp/publish_done" && req.path != "/rtmp/recorded")
      return Reply::empty(404);
    const std::string key = streamPublishKey(secret, stream);
    if (f["k"].size() != key.size() || f["k"] != key) return Reply::empty(403);
    if (req.path == "/rtmp/publish") return anchorStreamPublished(*dev, stream) ? Reply::empty(204) : Reply::empty(403);
    if (update) return anchorStreamMayGoOn(*dev, stream) ? Reply::empty(204) : Reply::empty(403);
    if (req.path == "/rtmp/publish_done") anchorStreamUnpublished(*dev, stream);
    // The origin is done recording a publish (its file, named after the stream, is in
    // the folder the world knows; the path the hook names is not read).
    else anchorStreamRecorded(*dev, stream);
    return Reply::empty(204);
  });
  // A replay of a live with a password or a price plays only with its entry's token,
  // as the live did.
  ReplayCheck mayPlayReplay = [dev, mayPlay](const std::string& file, const std::string& token) {
    for (const auto& r : replayRoomsOf(*dev, file))
      if ((r.room.hasPwd || r.room.cost > 0) && !r.room.streamName.empty() && endsWith(r.room.url, "/replay/" + file))
        return mayPlay(r.room.streamName, token);
    return token.empty();
  };
  ListedReplay listedReplay = [dev](const std::string& file) {
    for (const auto& r : replayRoomsOf(*dev, file))
      if (!r.room.status && endsWith(r.room.url, "/replay/" + file)) return true;
    return false;
  };
  server.setPathHandler("/replay/", [config, mayPlayReplay, listedReplay](const HttpRequest& req) {
    return serveRecording(config->get(), req, mayPlayReplay, listedReplay);
  });
  server.setPathHandler("/httpdns", [config](const HttpRequest& req) { return httpDNS(config->get(), req); });
  if (!initial.streamHost.empty())
    server.setPathHandler("/" + initial.streamHost, [config, secret, mayPlay, onAir, plays](const HttpRequest& req) {
      LiveOptions options = config->get();
      auto inner = onStreamHost(options, req);
      if (!inner) return Reply::empty(404);
      if (inner->path.rfind("/live/", 0) == 0) return relayLive(options, *inner, secret, mayPlay, onAir, plays);
      return Reply::empty(404);
    });
  // The anchors publish to the same origin, and count the entries into their lives.
  installBroadcast(server, initial);
}

std::string streamPublishKey(const std::string& secret, const std::string& stream) {
  return imsign::hmacHex(streamSecretOf(secret), "publish|" + stream);
}

std::string streamPlayToken(const std::string& secret, const std::string& stream, long long expires,
                            const std::string& viewer) {
  std::string e = std::to_string(expires);
  if (viewer.empty()) return e + "." + imsign::hmacHex(streamSecretOf(secret), "play|" + stream + "|" + e).substr(0, 32);
  return e + "." + viewer + "." +
         imsign::hmacHex(streamSecretOf(secret), "play|" + stream + "|" + viewer + "|" + e).substr(0, 32);
}

std::string playTokenViewer(const std::string& token) {
  auto first = token.find('.'), last = token.rfind('.');
  return first == last || first == std::string::npos ? std::string() : token.substr(first + 1, last - first - 1);
}

bool validStreamPlayToken(const std::string& secret, const std::string& stream, const std::string& token, long long now) {
  auto dot = token.find('.');
  if (dot == std::string::npos || dot == 0 || dot > 18) return false;
  std::string e = token.substr(0, dot);
  if (!std::all_of(e.begin(), e.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
  std::string viewer = playTokenViewer(token);
  if (viewer.size() > 32 || !std::all_of(viewer.begin(), viewer.end(), [](unsigned char c) { return std::isdigit(c); }))
    return false;
  long long expires = std::stoll(e);
  return expires > now && token == streamPlayToken(secret, stream, expires, viewer);
}

bool isRunningLive(const DevServer& server, long long liveId) {
  if (liveId <= 0) return false;
  auto r = enterableLiveRoom(server, liveId);
  return r && r->room.status;
}

bool isGuardedStream(const DevServer& server, const std::string& stream) {
  // An anchor's stream "a<lid>" is her live's, on the air or ended.
  if (auto lid = anchorLiveOf(stream)) {
    auto r = enterableLiveRoom(server, *lid);
    return r && r->room.streamName == stream && (r->room.hasPwd || r->room.cost > 0);
  }
  auto r = roomOfStream(server, stream);
  return r && (r->room.hasPwd || r->room.cost > 0);
}

std::string livePlayURL(const std::string& baseURL, const LiveOptions& options, const std::string& stream) {
  std::string path = "/live/" + stream + ".flv";
  return options.streamHost.empty() ? baseURL + path : onStreamHostURL(baseURL, options, path);
}

void addListedLives(DevServer& server, ListedLives lives) {
  if (auto config = liveConfigOf(server)) {
    std::lock_guard<std::mutex> lock(config->mutex);
    config->listed.push_back(std::move(lives));
  }
}

namespace {

// The room of a listed live: a replay of the list is entered as a room that has ended,
// playing its recording.
SampleLiveRoom listedRoom(const SampleLive& l) {
  const bool running = l.status == 1;
  SampleLiveRoom r;
  r.live = l;
  r.room.liveId = l.id;
  r.room.anchor = l.anchor;
  r.room.title = l.title;
  r.room.url = l.url;
  if (running) r.room.streamName = "feed" + std::to_string(l.id);
  r.room.conversationId = "room-" + std::to_string(l.id);
  r.room.type = static_cast<int>(l.type);
  r.room.status = running;
  r.room.cost = l.enterFee;
  r.room.hasPwd = l.pwd != 0;
  if (r.room.hasPwd) r.password = kSamplePassword;
  return r;
}

// Counts the rooms built, by anchor.
void countBuilt(LiveConfig& config, const std::map<std::string, std::size_t>& built) {
  std::lock_guard<std::mutex> lock(config.mutex);
  for (const auto& [uid, n] : built) config.roomsBuilt[uid] += n;
}

// The rooms that can be entered (all of them, or those of `onlyOf` alone, in the same
// order): the anchors' running lives, the sample lives, the listed ones.
std::vector<SampleLiveRoom> enterableRooms(const DevServer& server, const std::string* onlyOf) {
  auto config = liveConfigOf(server);
  const std::string baseURL = server.baseURL();
  const LiveOptions options = config ? config->get() : LiveOptions{};
  std::vector<SampleLiveRoom> out = onlyOf ? anchorLiveRoomsOf(baseURL, *onlyOf) : anchorLiveRooms(baseURL);
  for (SampleLiveRoom& r : worldSampleRooms(baseURL, options, onlyOf)) out.push_back(std::move(r));
  if (!config) return out;
  std::map<std::string, std::size_t> built;
  for (const SampleLiveRoom& r : out) ++built[r.room.anchor.uid];
  for (const auto& lives : config->listedLives())
    for (const SampleLive& l : lives(ListedLivesAsked{.anchorUid = onlyOf})) {
      ++built[l.anchor.uid];
      if (onlyOf && l.anchor.uid != *onlyOf) continue;
      out.push_back(listedRoom(l));
    }
  countBuilt(*config, built);
  return out;
}

}  // namespace

std::vector<SampleLiveRoom> enterableLiveRooms(const DevServer& server) { return enterableRooms(server, nullptr); }

std::vector<SampleLiveRoom> enterableLiveRoomsOf(const DevServer& server, const std::string& anchorUid) {
  return enterableRooms(server, &anchorUid);
}

std::map<std::string, std::size_t> enterableLiveRoomsBuilt(const DevServer& server) {
  auto config = liveConfigOf(server);
  if (!config) return {};
  std::lock_guard<std::mutex> lock(config->mutex);
  return config->roomsBuilt;
}

std::optional<SampleLiveRoom> enterableLiveRoom(const DevServer& server, long long liveId) {
  // Asked by its id in the order enterableLiveRooms has them: the anchors' running
  // lives, the sample lives, the listed ones.
  auto config = liveConfigOf(server);
  const std::string baseURL = server.baseURL();
  std::optional<SampleLiveRoom> found = anchorRunningLiveRoom(baseURL, liveId);
  if (!found) {
    auto sample = worldSampleRooms(baseURL, config ? config->get() : LiveOptions{}, nullptr, liveId);
    if (!sample.empty()) found = std::move(sample.front());
  }
  if (!found && config)
    for (const auto& lives : config->listedLives()) {
      for (const SampleLive& l : lives(ListedLivesAsked{.liveId = liveId}))
        if (l.id == liveId) {
          found = listedRoom(l);
          break;
        }
      if (found) break;
    }
  if (found) {
    if (config) countBuilt(*config, {{found->room.anchor.uid, 1}});
    return found;
  }
  // An anchor's ended live, entered as its replay.
  return anchorEndedLiveRoom(server, liveId);
}

LiveRoomsStretch sampleLiveRoomsStretch(const DevServer& server, bool livesOnly, std::size_t from, std::size_t count) {
  auto config = liveConfigOf(server);
  const std::string baseURL = server.baseURL();
  // The anchors' running lives first, then the sample's.
  AnchorRoomsStretch anchors = anchorLiveRoomsStretch(baseURL, from, count);
  LiveRoomsStretch out{anchors.total, std::move(anchors.rooms)};
  std::size_t at = out.total, kept = out.rooms.size();
  auto keep = [&](bool running) {
    if (livesOnly && !running) return false;
    const bool shown = at++ >= from && kept < count;
    if (shown) ++kept;
    return shown;
  };
  for (SampleLiveRoom& r : worldSampleRooms(baseURL, config ? config->get() : LiveOptions{}, nullptr, std::nullopt, keep))
    out.rooms.push_back(std::move(r));
  out.total = at;
  if (config) {
    std::map<std::string, std::size_t> built;
    for (const SampleLiveRoom& r : out.rooms) ++built[r.room.anchor.uid];
    countBuilt(*config, built);
  }
  return out;
}

std::optional<SampleLiveRoom> runningRoomOf(const DevServer& server, const std::string& anchorUid) {
  for (auto& r : enterableLiveRoomsOf(server, anchorUid))
    if (r.room.status && r.room.anchor.uid == anchorUid) return std::move(r);
  return std::nullopt;
}

std::optional<SampleLiveRoom> runningRoomOfLive(const DevServer& server, long long liveId) {
  auto r = enterableLiveRoom(server, liveId);
  return r && r->room.status ? r : std::nullopt;
}

long long liveTypeOnTheAir(const DevServer& server, const std::string& anchorUid) {
  auto room = runningRoomOf(server, anchorUid);
  return room ? liveTypeOf(*room) : 0;
}

LivesStretch livesOf(const DevServer& server, const std::string& uid, std::size_t from, std::size_t count) {
  LivesStretch out;
  auto accounts = accountsOf(server);
  auto user = accounts ? accounts->user(uid) : std::nullopt;
  if (!user) return out;
  // Her rooms of the world but her ended lives: the one she is on the air in, and the
  // replays the world lists under her name.
  std::optional<SampleLive> onTheAir;
  std::vector<SampleLive> replays;
  for (auto& r : enterableLiveRoomsOf(server, uid)) {
    if (!r.room.status) replays.push_back(std::move(r.live));
    else if (!onTheAir) onTheAir = std::move(r.live);
  }
  std::vector<SampleLive> others;
  std::set<long long> listed;
  if (onTheAir) listed.insert(onTheAir->id);
  // An anchor is on the air in one room at most: any other live of hers that says it
  // runs is not on the air now.
  for (const SampleLive& l : user->lives)
    if (l.status != 1 && listed.insert(l.id).second) others.push_back(l);
  for (SampleLive& l : replays)
    if (listed.insert(l.id).second) others.push_back(std::move(l));
  std::stable_sort(others.begin(), others.end(),
                   [](const SampleLive& a, const SampleLive& b) { return a.startTime > b.startTime; });
  // The lives she ended from the app go among them by start time, and are built only
  // where the stretch shows them.
  std::size_t skipped = from, left = count;
  if (onTheAir) {
    if (from > 0) --skipped;
    else if (count > 0) {
      out.lives.push_back(*onTheAir);
      --left;
    }
  }
  AnchorLivesStretch rest = anchorEndedLivesAmong(server, uid, others, listed, skipped, left);
  out.total = (onTheAir ? 1 : 0) + rest.total;
  for (SampleLive& l : rest.lives) out.lives.push_back(std::move(l));
  for (SampleLive& l : out.lives)
    l.anchor = SampleAnchor{.uid = user->uid, .name = user->name, .head = accounts->headOf(*user),
                            .headHD = accounts->headOf(*user, true), .city = user->city, .level = user->level};
  return out;
}

long long liveCountOf(const DevServer& server, const std::string& uid) {
  return static_cast<long long>(livesOf(server, uid, 0, 0).total);
}

std::vector<std::string> roomViewers(const DevServer& server, long long liveId) {
  auto config = liveConfigOf(server);
  if (!config) return {};
  std::vector<long long> changed;
  std::vector<std::string> out;
  {
    std::lock_guard<std::mutex> lock(config->mutex);
    out = config->answering(liveId, changed);
  }
  config->tell(changed);
  return out;
}

void enterRoom(const DevServer& server, long long liveId, const std::string& uid, bool resident) {
  auto config = liveConfigOf(server);
  if (!config) return;
  std::vector<long long> changed;
  {
    std::lock_guard<std::mutex> lock(config->mutex);
    if (config->closed.count(liveId)) return;
    const double t = config->now();
    auto [at, fresh] = config->present[liveId].try_emplace(uid);
    LiveConfig::Presence& presence = at->second;
    if (fresh) presence.heardAt = presence.countedSince = t;
    else LiveConfig::heard(presence, t);
    presence.resident = presence.resident || resident;
    config->answering(liveId, changed);
    // An entry through the door is told to the room by its entry line, which carries
    // the count.
    if (!resident) changed.clear();
  }
  config->tell(changed);
}

void heardInRoom(const DevServer& server, long long liveId, const std::string& uid) {
  auto config = liveConfigOf(server);
  if (!config) return;
  std::vector<long long> changed;
  {
    std::lock_guard<std::mutex> lock(config->mutex);
    if (config->closed.count(liveId)) return;
    auto live = config->present.find(liveId);
    if (live == config->present.end()) return;
    auto it = live->second.find(uid);
    if (it == live->second.end()) return;
    LiveConfig::heard(it->second, config->now());
    config->answering(liveId, changed);
  }
  config->tell(changed);
}

std::vector<CountedStretch> countedStretches(const DevServer& server, long long liveId, const std::string& uid,
                                             double after) {
  auto config = liveConfigOf(server);
  if (!config) return {};
  std::lock_guard<std::mutex> lock(config->mutex);
  auto live = config->present.find(liveId);
  if (live == config->present.end()) return {};
  auto it = live->second.find(uid);
  if (it == live->second.end()) return {};
  LiveConfig::Presence& p = it->second;
  while (!p.earlier.empty() && p.earlier.front().to <= after) p.earlier.pop_front();
  std::vector<CountedStretch> given;
  auto give = [&](CountedStretch s) {
    s.from = std::max(s.from, after);
    if (s.to > s.from) given.push_back(s);
  };
  for (const CountedStretch& s : p.earlier) give(s);
  // A closed room's last stretches all ended when it closed.
  if (config->closed.count(liveId)) return given;
  const double t = config->now();
  const bool counted = p.resident || t - p.heardAt <= kViewerSilenceSeconds;
  give({p.countedSince, counted ? t : p.heardAt + kViewerSilenceSeconds});
  return given;
}

void closeRoom(const DevServer& server, long long liveId) {
  auto config = liveConfigOf(server);
  if (!config) return;
  std::vector<long long> changed;
  std::shared_ptr<LivePlays> plays;
  std::string relayKey;
  {
    std::lock_guard<std::mutex> lock(config->mutex);
    if (!config->closed.insert(liveId).second) return;
    // An anchor's live: its relay's viewers get nothing of it past its end.
    plays = config->plays;
    relayKey = relayKeyOf(config->options, "a" + std::to_string(liveId));
    const double t = config->now();
    if (auto live = config->present.find(liveId); live != config->present.end())
      for (auto& [uid, p] : live->second) {
        // Her stretch ends now, or ended when the silence allowed ran out.
        const bool counted = p.resident || t - p.heardAt <= kViewerSilenceSeconds;
        p.earlier.push_back({p.countedSince, counted ? t : p.heardAt + kViewerSilenceSeconds});
        if (p.earlier.size() > kKeptStretches) p.earlier.pop_front();
      }
    config->answering(liveId, changed);
  }
  if (plays) plays->relays.end(relayKey);
  config->tell(changed);
}

void noticeSilentViewers(const DevServer& server) {
  auto config = liveConfigOf(server);
  if (!config) return;
  std::vector<long long> changed;
  {
    std::lock_guard<std::mutex> lock(config->mutex);
    std::vector<long long> lives;
    for (const auto& [liveId, people] : config->present) lives.push_back(liveId);
    for (long long liveId : lives) config->answering(liveId, changed);
  }
  config->tell(changed);
}

void onRoomCountChange(DevServer& server, RoomCountHook changed) {
  if (auto config = liveConfigOf(server)) {
    std::lock_guard<std::mutex> lock(config->mutex);
    config->countHooks.push_back(std::move(changed));
  }
}

void setRoomClock(DevServer& server, std::function<double()> clock) {
  if (auto config = liveConfigOf(server)) {
    std::lock_guard<std::mutex> lock(config->mutex);
    config->clock = std::move(clock);
  }
}

double roomClock(const DevServer& server) {
  auto config = liveConfigOf(server);
  if (!config) return 0;
  std::lock_guard<std::mutex> lock(config->mutex);
  return config->now();
}

long long roomWatchCount(const DevServer& server, const SampleLive& live) {
  return live.watchCount + static_cast<long long>(roomViewers(server, live.id).size());
}

long long roomWatchCount(const DevServer& server, long long liveId) {
  if (auto r = enterableLiveRoom(server, liveId)) return roomWatchCount(server, r->live);
  return static_cast<long long>(roomViewers(server, liveId).size());
}

os::Dictionary liveListEntry(const DevServer& server, SampleLive live) {
  if (live.status == 1) live.watchCount = roomWatchCount(server, live);
  // A running live is listed with the address its room plays.
  if (live.status == 1)
    if (auto r = enterableLiveRoom(server, live.id); r && r->room.status) {
      live.url = r->live.url;
      live.httpUrl = r->live.httpUrl;
    }
  // An anchor's ended live is listed with the address its replay plays from.
  if (live.status == 0)
    if (auto r = anchorEndedLiveRoom(server, live.id)) live.url = r->live.url;
  return live.listEntry();
}

void configureLive(DevServer& server, const LiveOptions& options) {
  if (auto config = liveConfigOf(server)) {
    std::lock_guard<std::mutex> lock(config->mutex);
    config->options = options;
  }
  setBroadcastOptions(server, options);
}

LiveOptions liveOptionsOf(const DevServer& server) {
  auto config = liveConfigOf(server);
  return config ? config->get() : LiveOptions{};
}

void onRoomEntry(DevServer& server, RoomEntryHook entered) {
  const DevServer* raw = &server;
  server.wrapHandler("live.enterLeave", [&](CommandHandler entry) -> CommandHandler {
    return [raw, entered = std::move(entered), entry](const CallRecord& call) {
    if (!entry) return Reply::json(refused("直播不存在"));
    Reply reply = entry(call);
    os::Dictionary p = call.params.dict();
    std::string caller = signedInCaller(*raw, call);
    if (p.get("type").toInt() != 1 || caller.empty()) return reply;
    auto parsed = os::json::parse(reply.body);
    if (!parsed.ok() || !parsed.value.isDictionary() || !parsed.value.dict().get("state").toBool()) return reply;
    os::Dictionary answer = parsed.value.dict();
    entered(caller, p.get("lid").toInt(), answer);
    return Reply::json(answer, reply.status);
    };
  });
}

}  // namespace devserver::world
