#include "devserver/DevServer.h"

#include <cstdio>

#include <malloc.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "broker/ChatSign.h"
#include "devserver/Multipart.h"
#include "devserver/SampleWorld.h"
#include "devserver/world/Wallet.h"
#include "os/core/Json.h"
#include "os/gfx/Image.h"

namespace devserver {

namespace fs = std::filesystem;

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) std::abort();  // never a guessable key or token
  return hexOf(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

std::string hexOf(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char b : bytes) {
    auto c = static_cast<unsigned char>(b);
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::optional<std::string> bytesOfHex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

Reply Reply::json(const os::Value& value, int status) {
  Reply r;
  r.status = status;
  r.body = os::json::write(value).text;
  return r;
}

Reply Reply::text(std::string body, int status, std::string contentType) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

Reply Reply::html(int status, std::string page) { return text(std::move(page), status, "text/html; charset=utf-8"); }

Reply Reply::empty(int status) {
  Reply r;
  r.status = status;
  return r;
}

Reply Reply::truncated(std::string body, std::size_t keepBytes) {
  Reply r = text(std::move(body));
  r.truncateAt = keepBytes;
  return r;
}

Reply Reply::dropped() {
  Reply r;
  r.drop = true;
  return r;
}

namespace {

// What a request's work frees goes back to the system when it ends. The C library
// otherwise raises its thresholds to the largest block freed so far (up to 32 MB):
// from then on such blocks (a picture check's canvas, a JPEG decoder's coefficients,
// a body) come from the arena of the worker thread, and each arena keeps up to twice
// that when it is freed. A burst of checks on many workers would leave the server
// holding a gigabyte. With the thresholds fixed, a block of 1 MB or more is mapped
// and unmapped, and an arena gives back what it has free at its end.
void giveFreedMemoryBack() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
  });
}

// A picture check that held this much or more gives its freed memory back to the
// system when it ends (a picture of two megapixels, an animation of a thousand
// frames of 64 x 64).
constexpr std::uint64_t kTrimAfterCheckBytes = 8 << 20;

// An upload's form around its file: the token, the key, the user's parameters and
// the parts' headers.
constexpr std::size_t kUploadFormBytes = 64 * 1024;

std::string cut(const std::string& text, std::size_t limit) {
  return text.size() <= limit ? text : text.substr(0, limit);
}

// The next queued reply for `key`, else its standing one, else none.
std::optional<Reply> takeScripted(std::map<std::string, std::deque<Reply>>& queued,
                                  const std::map<std::string, Reply>& standing, const std::string& key) {
  if (auto q = queued.find(key); q != queued.end() && !q->second.empty()) {
    Reply r = std::move(q->second.front());
    q->second.pop_front();
    return r;
  }
  if (auto s = standing.find(key); s != standing.end()) return s->second;
  return std::nullopt;
}

}  // namespace

DevServer::DevServer(Options options)
    : options_(std::move(options)), cipher_(options_.keyText, options_.ivHex), http_(options_.http) {
  if (options_.originSecret.empty()) options_.originSecret = randomHex(32);
  calls_.setLimits(options_.log.maxEntries, options_.log.maxBytes);
  uploads_.setLimits(options_.log.maxEntries, options_.log.maxBytes);
  raw_.setLimits(options_.log.maxEntries, options_.log.maxBytes);
  http_.setHandler([this](const HttpRequest& req, HttpResponse& res) { handle(req, res); });
  // A body is bounded by what the request is for, before any of it is read.
  http_.setBodyLimit([this](const std::string& method, const std::string& path, const std::string&) -> std::size_t {
    if (path == "/call.do" || path == "/mobileApplepayback.do") return options_.maxCallBodyBytes;
    if (path == "/upload" && method == "POST") return options_.storage.maxBytesPerUser + kUploadFormBytes;
    return options_.maxOtherBodyBytes;
  });
  if (options_.sampleWorld) world::installSampleWorld(*this, options_.world);
}

DevServer::~DevServer() { stop(); }

bool DevServer::start() {
  giveFreedMemoryBack();
  return http_.start(options_.host, options_.port);
}
void DevServer::stop() { http_.stop(); }

std::string DevServer::hostPort() const { return options_.host + ":" + std::to_string(port()); }
std::string DevServer::baseURL() const { return "http://" + hostPort(); }
std::string DevServer::uploadURL() const { return baseURL() + "/upload"; }

void DevServer::setReply(const std::string& command, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  standing_[command] = std::move(reply);
}
void DevServer::queueReply(const std::string& command, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  queued_[command].push_back(std::move(reply));
}
void DevServer::setPathReply(const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  standingPath_[path] = std::move(reply);
}
void DevServer::queuePathReply(const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  queuedPath_[path].push_back(std::move(reply));
}
namespace {
[[noreturn]] void secondAnswer(const char* what, const std::string& name) {
  std::fprintf(stderr,
               "pexora-devserver: a second answer was installed for the %s \"%s\"; "
               "compose it with the first one (wrapHandler) instead\n",
               what, name.c_str());
  std::fflush(stderr);
  std::abort();
}
}  // namespace

void DevServer::setHandler(const std::string& command, CommandHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!handlers_.emplace(command, std::move(handler)).second) secondAnswer("command", command);
}
void DevServer::wrapHandler(const std::string& command,
                            const std::function<CommandHandler(CommandHandler previous)>& wrap) {
  CommandHandler previous = handler(command);
  CommandHandler next = wrap(std::move(previous));
  std::lock_guard<std::mutex> lock(mutex_);
  if (next) handlers_[command] = std::move(next);
  else handlers_.erase(command);
}
CommandHandler DevServer::handler(const std::string& command) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handlers_.find(command);
  return it == handlers_.end() ? CommandHandler() : it->second;
}
void DevServer::setPathHandler(const std::string& prefix, PathHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pathHandlers_.emplace(prefix, std::move(handler)).second) secondAnswer("path", prefix);
}
void DevServer::clearScripts() {
  std::lock_guard<std::mutex> lock(mutex_);
  queued_.clear();
  standing_.clear();
  queuedPath_.clear();
  standingPath_.clear();
}

std::vector<CallRecord> DevServer::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_.all();
}
std::vector<CallRecord> DevServer::calls(const std::string& command) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<CallRecord> out;
  calls_.forEach([&](const CallRecord& c) {
    if (c.command == command) out.push_back(c);
  });
  return out;
}
std::optional<CallRecord> DevServer::lastCall(const std::string& command) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const CallRecord* last = calls_.findLast([&](const CallRecord& c) { return command.empty() || c.command == command; });
  return last ? std::optional<CallRecord>(*last) : std::nullopt;
}
std::vector<UploadRecord> DevServer::uploads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uploads_.all();
}
std::vector<RawRecord> DevServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return raw_.all();
}
std::size_t DevServer::requestCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t n = 0;
  raw_.forEach([&](const RawRecord& r) { n += r.path == path; });
  return n;
}

bool DevServer::waitForCalls(std::size_t count, double timeoutSeconds, const std::string& command) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return logCv_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
    std::size_t n = 0;
    calls_.forEach([&](const CallRecord& c) { n += command.empty() || c.command == command; });
    return n >= count;
  });
}

bool DevServer::waitForRequests(std::size_t count, double timeoutSeconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return logCv_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return raw_.size() >= count; });
}

void DevServer::clearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
  uploads_.clear();
  raw_.clear();
}

world::Wallet& DevServer::wallet() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!wallet_) wallet_ = std::make_unique<world::Wallet>();
  return *wallet_;
}

std::string DevServer::issueUploadToken(const std::string& uid, const std::string& prefix, UploadRoom room, bool picture) {
  std::string token = "devtoken-" + randomHex(16);
  auto lifetime = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(options_.storage.tokenLifetimeSeconds));
  auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(tokens_, [&](const auto& e) { return e.second.expires <= now; });
  // A user holds a few unused tokens at most: asking again and again gives up the oldest.
  if (!uid.empty()) {
    constexpr std::size_t kTokensPerUser = 16;
    std::vector<std::map<std::string, UploadToken>::iterator> mine;
    for (auto it = tokens_.begin(); it != tokens_.end(); ++it)
      if (it->second.uid == uid) mine.push_back(it);
    if (mine.size() >= kTokensPerUser)
      tokens_.erase(*std::min_element(mine.begin(), mine.end(),
                                      [](auto a, auto b) { return a->second.expires < b->second.expires; }));
  }
  tokens_[token] = UploadToken{uid, prefix, now + lifetime, room, picture || room != UploadRoom::None};
  return token;
}

std::optional<std::string> DevServer::storedObject(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(key);
  if (it == objects_.end()) return std::nullopt;
  return *it->second.data;
}

void DevServer::addStaticFile(const std::string& path, std::string data, std::string contentType) {
  std::lock_guard<std::mutex> lock(mutex_);
  static_[path.empty() || path[0] != '/' ? "/" + path : path] = {std::move(data), std::move(contentType)};
}

void DevServer::apply(const Reply& r, HttpResponse& res) {
  res.status = r.status;
  res.body = r.body;
  res.contentType = r.contentType;
  res.delay = std::chrono::milliseconds(static_cast<long long>(r.delaySeconds * 1000));
  res.truncateAt = r.truncateAt;
  res.dropConnection = r.drop;
  res.headers = r.headers;
  res.stream = r.stream;
  res.source = r.source;
  res.heldUntil = r.held;
}

void DevServer::logCallLocked(const CallRecord& call) {
  std::size_t limit = options_.log.maxBodyBytes;
  if (call.commonText.size() <= limit && call.paramsText.size() <= limit) {
    calls_.push(call, call.commonText.size() + call.paramsText.size());
  } else {
    CallRecord kept = call;
    kept.commonText = cut(call.commonText, limit);
    kept.paramsText = cut(call.paramsText, limit);
    kept.params = os::Value();
    kept.truncated = true;
    std::size_t bytes = kept.commonText.size() + kept.paramsText.size();
    calls_.push(std::move(kept), bytes);
  }
}

void DevServer::handle(const HttpRequest& req, HttpResponse& res) {
  // Path scripts come first, so any endpoint can be made to misbehave. As with
  // commands, a queued reply is taken in the same step as the request is logged.
  {
    RawRecord rec{req.method, req.target, req.path, req.headers, cut(req.body, options_.log.maxBodyBytes), req.body.size()};
    // The origin's hooks carry its secret in their addresses: the log keeps it out.
    for (auto at = rec.target.find(options_.originSecret); at != std::string::npos;
         at = rec.target.find(options_.originSecret, at + 1))
      rec.target.replace(at, options_.originSecret.size(), "-");
    std::size_t bytes = rec.body.size() + rec.target.size();
    std::unique_lock<std::mutex> lock(mutex_);
    raw_.push(std::move(rec), bytes);
    std::optional<Reply> scripted = takeScripted(queuedPath_, standingPath_, req.path);
    lock.unlock();
    logCv_.notify_all();
    if (scripted) {
      apply(*scripted, res);
      return;
    }
  }
  // A HEAD is answered as its GET (the HTTP front sends the head alone).
  if (req.method == "HEAD") {
    HttpRequest get = req;
    get.method = "GET";
    dispatch(get, res);
  } else {
    dispatch(req, res);
  }
}

void DevServer::dispatch(const HttpRequest& req, HttpResponse& res) {
  PathHandler world;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [prefix, handler] : pathHandlers_)
      if (req.path.rfind(prefix, 0) == 0) world = handler;  // ordered: a longer prefix comes later
  }
  if (req.path == "/call.do") {
    handleCall(req, res, req.queryValue("cmd"));
  } else if (req.path == "/mobileApplepayback.do") {
    handleCall(req, res, "mobileApplepayback");
  } else if (req.path == "/upload" && req.method == "POST") {
    handleUpload(req, res);
  } else if (!handleStatic(req, res, !world)) {
    // The server's own answers (the world's paths) come before any stored object.
    if (world) apply(world(req), res);
    else res.status = 404;
  }
}

void DevServer::handleCall(const HttpRequest& req, HttpResponse& res, const std::string& command) {
  CallRecord call;
  call.path = req.path;
  call.command = command;
  call.method = req.method;
  call.peer = req.peerAddress();
  call.headers = req.headers;
  call.hasBody = !req.body.empty();
  std::string head = req.header("headkey");
  if (head.empty()) {
    call.decodeError = "no headKey";
  } else if (auto plain = cipher_.decrypt(head)) {
    call.commonText = *plain;
    auto parsed = os::json::parse(*plain);
    if (parsed.ok() && parsed.value.isDictionary()) call.common = parsed.value.dict();
    else call.decodeError = "headKey is not a JSON object";
  } else {
    call.decodeError = "headKey does not decrypt";
  }
  if (call.hasBody) {
    if (auto plain = cipher_.decrypt(req.body)) {
      call.paramsText = *plain;
      auto parsed = os::json::parse(*plain);
      if (parsed.ok()) call.params = parsed.value;
      else if (call.decodeError.empty()) call.decodeError = "body is not JSON";
    } else if (call.decodeError.empty()) {
      call.decodeError = "body does not decrypt";
    }
  }
  apply(logAndAnswer(call), res);
}

// A queued reply is taken in the same step as the call is logged: a test that has
// seen a call in the log and then sends the next one knows this call's reply is
// already spoken for, however the two requests' threads run.
Reply DevServer::logAndAnswer(const CallRecord& call) {
  CommandHandler handler;
  std::optional<Reply> scripted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    logCallLocked(call);
    scripted = takeScripted(queued_, standing_, call.command);
    if (auto h = handlers_.find(call.command); !scripted && h != handlers_.end()) handler = h->second;
  }
  logCv_.notify_all();
  if (scripted) return *scripted;
  if (!call.decodeError.empty())
    return Reply::json(os::Dictionary{{"state", false}, {"msg", "bad request: " + call.decodeError}}, 400);
  // The storage's callback tells the world what a user stored (a head picture, a chat
  // picture): the same command sent by anyone else would let a user claim any object,
  // or any text, as an upload of their own.
  if (call.command == world::kUploadCallbackCommand && !isStorageCallback(call))
    return Reply::json(os::Dictionary{{"state", false}, {"msg", "上传失败"}}, 403);
  Reply reply = handler ? handler(call)
                        : Reply::json(os::Dictionary{{"state", false}, {"msg", "unknown command " + call.command}});
  // A command the world does not know, said where a person running the world looks.
  if (reply.body.find("unknown command") != std::string::npos || reply.body.find("未知操作") != std::string::npos)
    std::fprintf(stderr, "devserver: %s answered %s\n", call.command.c_str(), reply.body.c_str());
  return reply;
}

// What keeping `size` more bytes under `key` with the token would break: 507 the
// storage's room (in all, or the kept room of its kind), 413 the user's quota, 0
// nothing. `into` is the kept room it would take, if any. Called with mutex_ held.
int DevServer::storageRefusal(const UploadToken& token, const std::string& key, std::size_t size, UploadRoom& into) const {
  auto old = objects_.find(key);
  std::size_t replaced = old == objects_.end() ? 0 : old->second.data->size();
  UploadRoom oldRoom = old == objects_.end() ? UploadRoom::None : old->second.room;
  auto mine = userBytes_.find(token.uid);
  std::size_t userAfter = (mine == userBytes_.end() ? 0 : mine->second) -
                          (old != objects_.end() && old->second.uid == token.uid ? replaced : 0) + size;
  const StorageLimits& limits = options_.storage;
  std::size_t storedAfter = storedBytes_ - replaced + size;
  auto roomBytes = [&](UploadRoom r) {
    auto it = roomBytes_.find(r);
    return it == roomBytes_.end() ? std::size_t(0) : it->second;
  };
  // The plain part is what the kept rooms leave; past it a user's object goes into
  // the room of its kind, within the room and the user's share of it.
  auto roomSize = [&](UploadRoom r) { return r == UploadRoom::Head ? limits.headRoomBytes : limits.chatPictureRoomBytes; };
  auto roomShare = [&](UploadRoom r) { return r == UploadRoom::Head ? limits.headRoomPerUser : limits.chatPictureRoomPerUser; };
  const std::size_t kept = limits.headRoomBytes + limits.chatPictureRoomBytes;
  const std::size_t plainLimit = limits.maxBytesTotal > kept ? limits.maxBytesTotal - kept : 0;
  std::size_t plainAfter = storedBytes_ - roomBytes(UploadRoom::Head) - roomBytes(UploadRoom::ChatPicture) -
                           (oldRoom == UploadRoom::None ? replaced : 0) + size;
  into = UploadRoom::None;
  if (storedAfter > limits.maxBytesTotal) return 507;
  if (!token.uid.empty() && plainAfter > plainLimit) {
    into = token.room;
    if (into == UploadRoom::None || roomBytes(into) - (oldRoom == into ? replaced : 0) + size > roomSize(into) ||
        roomBytesUnder(token.prefix, into, key) + size > roomShare(into))
      return 507;
  }
  if (!token.uid.empty() && userAfter > limits.maxBytesPerUser) return 413;
  return 0;
}

void DevServer::handleUpload(const HttpRequest& req, HttpResponse& res) {
  // The request's body is the one copy of the upload held until it is stored: the
  // form's parts, the file among them, are views into it, and the log keeps its cut
  // copy only once the upload is decided.
  UploadRecord up;
  std::string_view file;
  auto logUpload = [this, &up, &file] {
    up.size = file.size();
    up.data = std::string(file.substr(0, options_.log.maxBodyBytes));
    std::size_t bytes = up.data.size() + up.reply.size();
    std::lock_guard<std::mutex> lock(mutex_);
    uploads_.push(std::move(up), bytes);
  };
  auto fail = [&](int status, const std::string& msg) {
    up.status = status;
    up.reply = os::json::write(os::Dictionary{{"error", msg}}).text;
    res.status = status;
    res.body = up.reply;
    logUpload();
  };
  auto boundary = multipartBoundary(req.header("content-type"));
  auto parts = boundary ? parseMultipart(req.body, *boundary) : std::nullopt;
  if (!parts) return fail(400, "not a multipart form");
  std::optional<std::string> crc;
  bool haveFile = false;
  for (auto& p : *parts) {
    if (p.name == "token") up.token = p.data;
    else if (p.name == "key") up.key = p.data;
    else if (p.name == "crc32") crc = std::string(p.data);
    else if (p.name == "file") {
      haveFile = true;
      file = p.data;
      up.fileName = p.fileName;
      up.contentType = p.contentType;
    } else if (p.name.rfind("x:", 0) == 0) {
      up.xParams[p.name] = p.data;
    }
  }
  std::optional<UploadToken> token;
  {
    // A token is spent by its first upload, whatever becomes of it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = tokens_.find(up.token); it != tokens_.end()) {
      if (it->second.expires > std::chrono::steady_clock::now()) token = it->second;
      tokens_.erase(it);
    }
  }
  if (!token) return fail(401, "invalid upload token");
  if (!haveFile) return fail(400, "file is missing");
  if (up.key.empty()) return fail(400, "key is missing");
  if (!token->prefix.empty()) {
    // Only under the user's own prefix, one plain name after it.
    std::string name = up.key.rfind(token->prefix, 0) == 0 ? up.key.substr(token->prefix.size()) : std::string();
    bool plain = !name.empty() && name.size() <= 128 && name.find("..") == std::string::npos &&
                 std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; });
    if (!plain) return fail(403, "key outside the token's prefix");
    if (auto x = up.xParams.find("x:uid"); x != up.xParams.end() && x->second != token->uid)
      return fail(403, "the token is another user's");
  }
  if (crc) {
    unsigned long c = crc32(0L, reinterpret_cast<const Bytef*>(file.data()), static_cast<uInt>(file.size()));
    if (std::to_string(c) != *crc) return fail(406, "crc32 not match");
  }
  // What may be stored is decided before anything is decoded: a picture no larger
  // than its kind's bound, within the storage and the user's quota.
  if (token->picture && file.size() > options_.storage.maxPictureBytes)
    return fail(413, "a picture of at most " + std::to_string(options_.storage.maxPictureBytes) + " bytes");
  auto refuseStorage = [&](int refusal) {
    return refusal == 507 ? fail(507, "storage is full") : fail(413, "the user's storage quota is used up");
  };
  UploadRoom into = UploadRoom::None;
  int refusal = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    refusal = storageRefusal(*token, up.key, file.size(), into);
  }
  if (refusal) return refuseStorage(refusal);
  // A picture (a head, a chat picture) is shown to others from the API's own address:
  // it is stored only as the picture it decodes as, with that picture's type.
  std::string type = up.contentType.empty() ? "application/octet-stream" : up.contentType;
  if (token->picture) {
    PictureCheck picture = checkPicture(file, token->uid);
    if (picture.status != 0) return fail(picture.status, picture.refusal);
    type = picture.type;
  }
  {
    // Decided again and stored in one step: two uploads cannot both fit one place.
    std::lock_guard<std::mutex> lock(mutex_);
    refusal = storageRefusal(*token, up.key, file.size(), into);
    if (refusal == 0) {
      if (auto old = objects_.find(up.key); old != objects_.end()) {
        std::size_t replaced = old->second.data->size();
        userBytes_[old->second.uid] -= replaced;
        storedBytes_ -= replaced;
        if (old->second.room != UploadRoom::None) roomBytes_[old->second.room] -= replaced;
      }
      userBytes_[token->uid] += file.size();
      storedBytes_ += file.size();
      if (into != UploadRoom::None) roomBytes_[into] += file.size();
      objects_[up.key] = StoredObject{std::make_shared<const std::string>(file), type, token->uid, into};
    }
  }
  if (refusal) return refuseStorage(refusal);
  // The storage service hands the custom parameters on to the API server, whose
  // answer is the upload's reply.
  CallRecord forward;
  forward.path = "/upload";
  forward.command = world::kUploadCallbackCommand;
  forward.method = "POST";
  os::Dictionary params;
  for (auto& [k, v] : up.xParams) params.set(k, v);
  params.set("key", up.key);
  params.set("size", static_cast<long long>(file.size()));
  params.set("uploader", token->uid);  // whose token stored it ("" for a token of no user)
  forward.params = params;
  forward.paramsText = os::json::write(params).text;
  forward.headers["authorization"] = "QBox " + storageSignature(forward.path, forward.paramsText);
  Reply r = logAndAnswer(forward);
  apply(r, res);
  up.status = r.status;
  up.reply = r.body;
  logUpload();
}

DevServer::PictureCheck DevServer::checkPicture(std::string_view data, const std::string& uid) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  // What decoding would take is read from the headers first: a small file may declare
  // a picture of many megabytes, or an animation of many frames.
  auto header = os::gfx::Image::headerOf(bytes, data.size());
  if (!header) return {"", 415, "a picture (PNG, JPEG or GIF)"};
  // A check takes pictures of up to the budget's pixels, and holds and works at most
  // what the largest ordinary one takes: its pixels (4 bytes each) and what the
  // decoder keeps beside them in proportion to the picture, at most 6 bytes for each
  // pixel of its area padded to whole 16 x 16 units (a progressive JPEG keeps two
  // bytes a sample of each of its components, three at full resolution for a colour
  // photo of 4:4:4, and pads them to whole units of its sampling); at most twenty
  // passes of work over the budget's pixels (libjpeg's own progression of such a
  // photo takes seventeen) and kMaxScans scans. A refusal says which it passed.
  const long long budget = std::max(options_.storage.maxPicturePixels, 0LL);
  if (header->width <= 0 || header->height <= 0 || header->decodedPixels > budget)
    return {"", 413, "a picture of at most " + std::to_string(budget) + " pixels"};
  if (header->frames > os::gfx::Image::kMaxFrames)
    return {"", 413, "an animation of at most " + std::to_string(os::gfx::Image::kMaxFrames) + " frames"};
  if (header->scans > os::gfx::Image::kMaxScans)
    return {"", 413, "a picture of at most " + std::to_string(os::gfx::Image::kMaxScans) + " scans"};
  constexpr std::uint64_t kPasses = 20;
  auto padded = [](int side) { return (std::uint64_t(side) + 15) / 16 * 16; };
  const os::gfx::DecodeLimits limits{4 * std::uint64_t(budget) + 6 * padded(header->width) * padded(header->height),
                                     kPasses * std::uint64_t(budget)};
  if (header->work > limits.maxWork)
    return {"", 413,
            "a picture decoded in at most " + std::to_string(kPasses) + " passes over " + std::to_string(budget) + " pixels"};
  if (header->decodeBytes > limits.maxBytes)
    return {"", 413, "a picture whose decoding holds at most " + std::to_string(limits.maxBytes) + " bytes"};
  // Only so many decode at once, whatever arrives together: the others wait here,
  // each holding a worker and the body it came with, each account's behind its own.
  // An account's upload past its few waiting is refused at once instead.
  struct Turn {
    DevServer& server;
    const std::string& uid;
    bool taken = false;
    Turn(DevServer& s, const std::string& account) : server(s), uid(account) {
      std::unique_lock<std::mutex> lock(server.decodeMutex_);
      PictureTurn turn{++server.decodesArrived_};
      AccountDecodes& mine = server.accountDecodes_[uid];
      mine.waiting.push_back(&turn);
      ++server.decodes_.waiting;
      server.grantPictureTurns();
      if (!turn.granted && mine.waiting.size() > server.options_.storage.picturesWaitingPerAccount) {
        mine.waiting.pop_back();  // the last to come, as it is not granted
        --server.decodes_.waiting;
        ++server.decodes_.refused;
        if (mine.running == 0 && mine.waiting.empty()) server.accountDecodes_.erase(uid);
        return;
      }
      taken = true;
      server.decodeCv_.wait(lock, [&] { return turn.granted; });
      server.decodeCv_.wait(lock, [&] { return !server.decodesHeld_ || server.heldDecodePasses_ > 0; });
      if (server.decodesHeld_) --server.heldDecodePasses_;
    }
    ~Turn() {
      if (!taken) return;
      {
        std::lock_guard<std::mutex> lock(server.decodeMutex_);
        --server.decodes_.running;
        auto it = server.accountDecodes_.find(uid);
        if (--it->second.running == 0 && it->second.waiting.empty()) server.accountDecodes_.erase(it);
        server.grantPictureTurns();
      }
      server.decodeCv_.notify_all();
    }
  };
  os::gfx::DecodeStats held;
  std::optional<bool> decoded = [&]() -> std::optional<bool> {
    Turn turn(*this, uid);
    if (!turn.taken) return std::nullopt;
    return os::gfx::Image::fromData(bytes, data.size(), 1, &held, limits) != nullptr;
  }();
  if (!decoded) return {"", 429, "too many pictures of this account are waiting to be checked"};
  // What a decode that held much freed goes back to the system now, whatever the
  // size of its pieces: an animation's thousands of small records (each frame's
  // surface and picture) are freed into the checking worker's arena between blocks
  // that stay, where the arena's own trimming, from its top, never reaches them.
  // Trimming walks every arena under its lock: after an ordinary photo's check,
  // whose few large blocks were pages of their own, it would only cost the checks
  // beside it their time.
  if (held.peakBytes >= kTrimAfterCheckBytes) ::malloc_trim(0);
  if (!*decoded) return {"", 415, "a picture (PNG, JPEG or GIF)"};
  auto format = header->format;
  return {format == os::gfx::ImageFormat::PNG ? "image/png" : format == os::gfx::ImageFormat::GIF ? "image/gif" : "image/jpeg"};
}

void DevServer::grantPictureTurns() {
  const std::size_t atOnce = std::max<std::size_t>(options_.storage.picturesDecodedAtOnce, 1);
  bool granted = false;
  while (decodes_.running < atOnce) {
    AccountDecodes* next = nullptr;
    for (auto& [uid, account] : accountDecodes_) {
      if (account.waiting.empty()) continue;
      auto order = [](const AccountDecodes& a) {
        return std::tuple(a.running, a.lastServed, a.waiting.front()->arrived);
      };
      if (!next || order(account) < order(*next)) next = &account;
    }
    if (!next) break;
    next->waiting.front()->granted = true;
    next->waiting.pop_front();
    ++next->running;
    next->lastServed = ++slotsServed_;
    --decodes_.waiting;
    ++decodes_.running;
    ++decodes_.begun;
    granted = true;
  }
  if (granted) decodeCv_.notify_all();
}

DevServer::PictureDecodes DevServer::pictureDecodes() const {
  std::lock_guard<std::mutex> lock(decodeMutex_);
  return decodes_;
}

DevServer::AccountPictureDecodes DevServer::pictureDecodesOf(const std::string& uid) const {
  std::lock_guard<std::mutex> lock(decodeMutex_);
  auto it = accountDecodes_.find(uid);
  return it == accountDecodes_.end() ? AccountPictureDecodes{} : AccountPictureDecodes{it->second.running, it->second.waiting.size()};
}

void DevServer::holdPictureDecodes(bool hold) {
  {
    std::lock_guard<std::mutex> lock(decodeMutex_);
    decodesHeld_ = hold;
    heldDecodePasses_ = 0;
  }
  decodeCv_.notify_all();
}

void DevServer::passHeldPictureDecode() {
  {
    std::lock_guard<std::mutex> lock(decodeMutex_);
    if (decodesHeld_) ++heldDecodePasses_;
  }
  decodeCv_.notify_all();
}

std::string DevServer::storageSignature(const std::string& path, const std::string& paramsText) const {
  return imsign::hmacHex(storageSecret_, path + "\n" + paramsText);
}

bool DevServer::isStorageCallback(const CallRecord& call) const {
  auto it = call.headers.find("authorization");
  if (it == call.headers.end()) return false;
  const std::string expected = "QBox " + storageSignature(call.path, call.paramsText);
  // Every byte compared, whatever the first difference.
  return it->second.size() == expected.size() && CRYPTO_memcmp(it->second.data(), expected.data(), expected.size()) == 0;
}

std::size_t DevServer::roomBytesUnder(const std::string& prefix, UploadRoom room, const std::string& except) const {
  std::size_t bytes = 0;
  for (auto it = objects_.lower_bound(prefix); it != objects_.end() && it->first.rfind(prefix, 0) == 0; ++it)
    if (it->first != except && it->second.room == room) bytes += it->second.data->size();
  return bytes;
}

bool DevServer::handleStatic(const HttpRequest& req, HttpResponse& res, bool serveObject) {
  if (req.method != "GET") return false;  // a HEAD comes here as its GET
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = static_.find(req.path); it != static_.end()) {
      res.body = it->second.first;
      res.contentType = it->second.second;
      return true;
    }
  }
  if (serveObject) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (req.path.size() > 1) {
      if (auto it = objects_.find(req.path.substr(1)); it != objects_.end()) {
        res.source = BodySource::shared(it->second.data);
        res.contentType = it->second.type;
        // Served as stored, from the API's own address: never read as another type.
        res.headers.emplace_back("X-Content-Type-Options", "nosniff");
        return true;
      }
    }
  }
  if (options_.staticDir.empty()) return false;
  // Only files inside the static folder are served.
  std::error_code ec;
  fs::path root = fs::weakly_canonical(options_.staticDir, ec);
  fs::path file = fs::weakly_canonical(root / fs::path(req.path).relative_path(), ec);
  if (ec) return false;
  auto rel = file.lexically_relative(root);
  if (rel.empty() || rel.native().rfind("..", 0) == 0 || !fs::is_regular_file(file, ec)) return false;
  // Read from disk a piece at a time as it is sent.
  res.source = BodySource::file(file.string(), 0, static_cast<std::size_t>(-1));
  if (!res.source) return false;
  std::string ext = file.extension().string();
  res.contentType = ext == ".png"    ? "image/png"
                    : ext == ".jpg" || ext == ".jpeg" ? "image/jpeg"
                    : ext == ".gif"  ? "image/gif"
                    : ext == ".json" ? "application/json"
                    : ext == ".zip"  ? "application/zip"
                    : ext == ".html" ? "text/html; charset=utf-8"
                                     : "application/octet-stream";
  return true;
}

}  // namespace devserver
