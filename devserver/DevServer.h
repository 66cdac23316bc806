#pragma once
// The stand-in for the maker's servers on loopback: the API server ("/call.do" and
// "/mobileApplepayback.do"), the object-storage upload endpoint ("/upload") and a
// static file host. Tests start it in-process on a free port, script its replies and
// read what the client sent.
//
// Scripting (per command, or per path for any other request):
//   server.queueReply("user.loginCheck", Reply::json(dict));    // next call only
//   server.setReply("msg.appNum", Reply::empty(404));            // every call from now
//   server.setPathReply("/img/a.png", Reply::text(bytes, 200, "image/png").withDelay(0.2));
// Queued replies are used first (in order), then the standing one, then the sample
// world's handler for the command, then {"state":false,...}.
//
// The request log holds, in arrival order, one CallRecord per API request with the
// command, the decoded common fields ("headKey") and the decoded parameters. The log
// is bounded (Options::log): past a number of entries or bytes the oldest entries go,
// and a long body is kept cut short (its full size is recorded).
//
// The sample world (devserver/world/) answers the commands no test has scripted.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/BoundedLog.h"
#include "devserver/HttpServer.h"
#include "devserver/RequestCipher.h"
#include "devserver/world/SampleWorld.h"
#include "os/core/Value.h"

namespace devserver {

// `bytes` random bytes as lower-case hex, from the system's cryptographic source: the
// world's session keys, upload and vendor tokens, which nobody may guess from another.
std::string randomHex(std::size_t bytes);
// `bytes` as lower-case hex, and back: nothing for a text that is not lower-case hex of
// whole bytes.
std::string hexOf(std::string_view bytes);
std::optional<std::string> bytesOfHex(std::string_view hex);

namespace world {
class Wallet;
}

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json; charset=utf-8";
  double delaySeconds = 0;
  std::optional<std::size_t> truncateAt;  // send only this many body bytes, then close
  bool drop = false;                      // close the connection without replying
  std::vector<std::pair<std::string, std::string>> headers;  // more header fields
  BodyStream stream;                      // set: the body is produced while it is sent
  BodySource source;                      // set: the body, kept elsewhere (a file, a stored object)
  std::shared_future<void> held;          // valid: the reply waits until it is ready

  static Reply json(const os::Value& value, int status = 200);
  static Reply text(std::string body, int status = 200, std::string contentType = "application/json; charset=utf-8");
  static Reply html(int status, std::string page);
  static Reply empty(int status);
  static Reply truncated(std::string body, std::size_t keepBytes);
  static Reply dropped();
  Reply& withDelay(double seconds) { delaySeconds = seconds; return *this; }
  Reply& withStatus(int s) { status = s; return *this; }
  Reply& heldUntil(std::shared_future<void> gate) { held = std::move(gate); return *this; }
};

struct CallRecord {
  std::string path;     // "/call.do", "/mobileApplepayback.do"
  std::string command;  // the "cmd" query value; "mobileApplepayback" for receipts
  std::string method;   // "POST", or "GET" for a request without body
  std::string peer;     // the client's address, without its port
  std::map<std::string, std::string> headers;  // lower-case names
  bool hasBody = false;
  std::string commonText;  // decrypted "headKey" JSON text
  std::string paramsText;  // decrypted body JSON text
  os::Dictionary common;   // decoded "headKey" (empty when missing or undecodable)
  os::Value params;        // decoded body (nil without body or when undecodable)
  std::string decodeError; // empty when everything decoded
  // The body was longer than the log keeps: the texts are cut and `params` is nil
  // (the command's handler saw all of it).
  bool truncated = false;
};

struct UploadRecord {
  std::string token;
  std::string key;
  std::string fileName;
  std::string contentType;
  std::string data;        // at most the log's body limit
  std::size_t size = 0;    // of the file as received
  std::map<std::string, std::string> xParams;  // "x:uid" ... as sent
  int status = 0;                                // what the endpoint answered
  std::string reply;
};

// Any request the server saw (every endpoint), for tests of raw HTTP behaviour.
struct RawRecord {
  std::string method;
  std::string target;
  std::string path;
  std::map<std::string, std::string> headers;
  std::string body;          // at most the log's body limit
  std::size_t bodySize = 0;  // as received
};

struct LogLimits {
  std::size_t maxEntries = 10000;            // per log (calls, uploads, requests)
  std::size_t maxBytes = 64 * 1024 * 1024;   // per log, bodies and texts counted
  std::size_t maxBodyBytes = 1024 * 1024;    // a longer body is kept cut to this length
};

// What the object storage keeps.
struct StorageLimits {
  std::size_t maxBytesPerUser = 16 * 1024 * 1024;   // the objects stored under one user's prefix
  std::size_t maxBytesTotal = 256 * 1024 * 1024;    // every stored object
  double tokenLifetimeSeconds = 600;                // an upload token unused this long is refused
  // The last parts of the storage, kept for users' head pictures and for their chat
  // pictures: other objects of users stop short of both rooms, each room takes only
  // its own kind, and one user's objects take at most the room's per-user share of it.
  std::size_t headRoomBytes = 32 * 1024 * 1024;
  std::size_t headRoomPerUser = 1024 * 1024;
  std::size_t chatPictureRoomBytes = 32 * 1024 * 1024;
  std::size_t chatPictureRoomPerUser = 1024 * 1024;
  // What checking an uploaded picture may hold: a picture is refused from its headers
  // when decoding it would take more pixels than a head or a chat picture needs, hold
  // more at once than the largest ordinary photo of those pixels (its own pixels and
  // what the decoder works in beside them, a progressive JPEG's coefficients) or work
  // more than twenty passes over them, and only so many decode at once (the others
  // wait their turn). Each waiting upload
  // holds a worker of the server: past so many of one account's waiting, its next is
  // refused at once (429), so that a burst of one account holds only a few workers.
  long long maxPicturePixels = 2048LL * 2048;
  std::size_t picturesDecodedAtOnce = 4;
  std::size_t picturesWaitingPerAccount = 4;
  // The largest upload of a picture, refused before it is decoded. The app sends
  // heads, chat and feedback pictures 640 pixels wide as JPEG at quality 0.6: at the
  // height the pixel budget allows (6553 rows), even noise takes under 2 MB.
  std::size_t maxPictureBytes = 3 * 1024 * 1024;
};

// What an upload token stores: an object of a kind that has a room of its own in the
// storage (StorageLimits), or any other.
enum class UploadRoom { None, Head, ChatPicture };

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: a free port
  // Request cipher material (same defaults as the client's settings).
  std::string keyText = "Wtz+Lmpr9Qe=";
  std::string ivHex = "5A1E93C7406BD28F";
  // Folder served for GET requests of paths the server does not know otherwise
  // (empty: none). Uploaded objects are kept in memory.
  std::string staticDir;
  bool sampleWorld = true;
  world::WorldSettings world;  // how the sample world starts (its lives' origin, launch extras)
  HttpLimits http;  // time-outs, size limits and workers of the HTTP front
  // The body an API call may carry (its encrypted parameters); an upload's is bounded
  // by what one user may store, and any other request's by a few pages of form.
  std::size_t maxCallBodyBytes = 1024 * 1024;
  std::size_t maxOtherBodyBytes = 64 * 1024;
  LogLimits log;
  StorageLimits storage;
  // The key shared with the messaging broker ("im.getChatSign").
  std::string imSignSecret = "pexora-im-dev-secret";
  // The secret the stream origin's hooks carry (the query "secret" of the hook
  // addresses in the origin's own configuration): a hook without it is no origin's and
  // is refused. Only the origin's configuration and the server's settings hold it,
  // never the app's, and the request log keeps it out. Empty: one is made at random
  // when the server is made (options() tells it, for an origin started beside it).
  std::string originSecret;
};

using CommandHandler = std::function<Reply(const CallRecord&)>;
// The answer to a request on a path the world serves (a stream, a file, a lookup).
using PathHandler = std::function<Reply(const HttpRequest&)>;

class DevServer {
 public:
  explicit DevServer(Options options = {});
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  const Options& options() const { return options_; }
  bool start();
  void stop();
  bool running() const { return http_.running(); }
  int port() const { return http_.port(); }
  // What the HTTP front holds in memory of request and reply bodies (HttpServer).
  std::size_t bodyBytesInMemory() const { return http_.bodyBytesInMemory(); }
  std::size_t replyBytesInMemory() const { return http_.replyBytesInMemory(); }
  const std::string& host() const { return options_.host; }
  std::string hostPort() const;  // "127.0.0.1:PORT", the API host setting's form
  std::string baseURL() const;   // "http://127.0.0.1:PORT"
  std::string uploadURL() const; // baseURL() + "/upload"
  const RequestCipher& cipher() const { return cipher_; }

  // Scripting.
  void setReply(const std::string& command, Reply reply);
  void queueReply(const std::string& command, Reply reply);
  void setPathReply(const std::string& path, Reply reply);
  void queuePathReply(const std::string& path, Reply reply);
  // The world's answer to a command. A command has one answer: installing a second
  // one is a fault of the world's making and stops the server at once (with a
  // message naming the command), never a silent replacement. A part of the world that
  // takes over some of a command's kinds composes with the answer installed before
  // through wrapHandler.
  void setHandler(const std::string& command, CommandHandler handler);
  // Replaces the command's answer with `wrap(previous)`, where `previous` is the answer
  // installed so far (empty when none), so one part of the world builds on another.
  void wrapHandler(const std::string& command, const std::function<CommandHandler(CommandHandler previous)>& wrap);
  // The world's answer installed for the command (empty when none), for parts of the
  // world that speak to another part as the app would.
  CommandHandler handler(const std::string& command) const;
  // The world's answer to requests whose path starts with `prefix` and that nothing
  // else answers (no path script, endpoint or static file; the longest prefix wins).
  // One answer per prefix, as with setHandler.
  void setPathHandler(const std::string& prefix, PathHandler handler);
  void clearScripts();

  // The request log.
  std::vector<CallRecord> calls() const;
  std::vector<CallRecord> calls(const std::string& command) const;
  std::optional<CallRecord> lastCall(const std::string& command = "") const;
  std::vector<UploadRecord> uploads() const;
  std::vector<RawRecord> requests() const;
  std::size_t requestCount(const std::string& path) const;
  // Blocks until the log holds `count` calls (of the command, when given) or the
  // time limit passes; true when reached.
  bool waitForCalls(std::size_t count, double timeoutSeconds = 30, const std::string& command = "") const;
  bool waitForRequests(std::size_t count, double timeoutSeconds = 30) const;
  void clearLog();

  // Object storage and static files. A token is good for one upload, until it
  // expires: one for `uid` only for an object key under `prefix` (and one more plain
  // name after it), a token issued without them for any key (tests scripting the
  // endpoint). `room`: the object is a user's head picture or chat picture (it may use
  // the room kept for its kind). An object of a token with a room or with `picture`
  // is stored only when it decodes as a picture within StorageLimits, and is served
  // as the picture it is. Stored objects are served only where the server answers
  // nothing itself, never to be sniffed as another type.
  // A stored upload's "x:" parameters reach the world through the storage's own
  // callback (world::kUploadCallbackCommand), signed, with its "key", "size" and the
  // token's user as "uploader"; the command sent by anyone else is refused (403).
  std::string issueUploadToken(const std::string& uid = "", const std::string& prefix = "", UploadRoom room = UploadRoom::None,
                               bool picture = false);
  // The decodes of uploaded pictures: begun so far, running now, waiting their turn.
  // They take a few slots (StorageLimits::picturesDecodedAtOnce), served fairly
  // between accounts: a slot that frees goes to the account with the fewest decodes
  // running, among those to the one served longest ago (or never), and then to the
  // one whose next decode came first; so one account's burst waits behind itself, not
  // in front of another account's picture.
  struct PictureDecodes {
    std::size_t begun = 0, running = 0, waiting = 0;
    std::size_t refused = 0;  // uploads refused as their account had too many waiting
  };
  PictureDecodes pictureDecodes() const;
  // Of the uploads with one user's tokens: running now and waiting their turn.
  struct AccountPictureDecodes {
    std::size_t running = 0, waiting = 0;
  };
  AccountPictureDecodes pictureDecodesOf(const std::string& uid) const;
  // Scripting: while held, a decode that has its turn waits before it begins (tests
  // that look at decodes in progress); a pass lets one of those held go on.
  void holdPictureDecodes(bool hold);
  void passHeldPictureDecode();
  // The sample world's money (devserver/world/Wallet.h), made on first use.
  world::Wallet& wallet();
  std::optional<std::string> storedObject(const std::string& key) const;
  void addStaticFile(const std::string& path, std::string data, std::string contentType = "application/octet-stream");

 private:
  void handle(const HttpRequest& req, HttpResponse& res);
  void dispatch(const HttpRequest& req, HttpResponse& res);
  void handleCall(const HttpRequest& req, HttpResponse& res, const std::string& command);
  void handleUpload(const HttpRequest& req, HttpResponse& res);
  // The bytes of the objects under `prefix` stored in `room`, but `except` (mutex_ held).
  std::size_t roomBytesUnder(const std::string& prefix, UploadRoom room, const std::string& except) const;
  // The static files, then (with `serveObject`) the stored objects, then the folder.
  bool handleStatic(const HttpRequest& req, HttpResponse& res, bool serveObject);
  Reply logAndAnswer(const CallRecord& call);
  // The storage service's signature of its callback to the API server ("authorization"
  // of the forwarded call): only that callback carries one that checks.
  std::string storageSignature(const std::string& path, const std::string& paramsText) const;
  bool isStorageCallback(const CallRecord& call) const;
  static void apply(const Reply& r, HttpResponse& res);
  void logCallLocked(const CallRecord& call);  // mutex_ held

  Options options_;
  RequestCipher cipher_;
  HttpServer http_;
  mutable std::mutex mutex_;
  mutable std::condition_variable logCv_;
  std::map<std::string, std::deque<Reply>> queued_;
  std::map<std::string, Reply> standing_;
  std::map<std::string, std::deque<Reply>> queuedPath_;
  std::map<std::string, Reply> standingPath_;
  std::map<std::string, CommandHandler> handlers_;
  std::map<std::string, PathHandler> pathHandlers_;
  BoundedLog<CallRecord> calls_;
  BoundedLog<UploadRecord> uploads_;
  BoundedLog<RawRecord> raw_;
  struct UploadToken {
    std::string uid, prefix;
    std::chrono::steady_clock::time_point expires;
    UploadRoom room = UploadRoom::None;
    bool picture = false;
  };
  std::map<std::string, UploadToken> tokens_;
  // Whether an upload is the picture it must be: its type, or the refusal's status
  // and text. Waits for its turn among the decodes, or is refused (429) when its
  // account has too many waiting.
  struct PictureCheck {
    std::string type;
    int status = 0;
    std::string refusal;
  };
  PictureCheck checkPicture(std::string_view data, const std::string& uid);
  int storageRefusal(const UploadToken& token, const std::string& key, std::size_t size, UploadRoom& into) const;
  // One decode waiting for a slot, and one account's decodes (kept while it has any).
  struct PictureTurn {
    std::uint64_t arrived = 0;  // its place among every decode that has come
    bool granted = false;
  };
  struct AccountDecodes {
    std::size_t running = 0;
    std::uint64_t lastServed = 0;  // when it was last given a slot (0: never)
    std::deque<PictureTurn*> waiting;
  };
  // Hands the free slots to the waiting decodes, fairly (decodeMutex_ held).
  void grantPictureTurns();
  mutable std::mutex decodeMutex_;
  std::condition_variable decodeCv_;
  PictureDecodes decodes_;
  std::map<std::string, AccountDecodes> accountDecodes_;
  std::uint64_t decodesArrived_ = 0, slotsServed_ = 0;
  bool decodesHeld_ = false;
  std::size_t heldDecodePasses_ = 0;
  struct StoredObject {
    // Shared with the replies that send it: however many read it at once, it is
    // in memory once.
    std::shared_ptr<const std::string> data;
    std::string type, uid;
    UploadRoom room = UploadRoom::None;  // the kept room it was stored in (None: the plain part)
  };
  std::map<std::string, StoredObject> objects_;  // key -> object
  std::map<std::string, std::size_t> userBytes_;  // uid -> bytes stored under its prefix
  std::size_t storedBytes_ = 0;
  std::map<UploadRoom, std::size_t> roomBytes_;  // bytes stored in each kept room
  std::map<std::string, std::pair<std::string, std::string>> static_;   // path -> (data, type)
  unsigned long counter_ = 0;
  std::unique_ptr<world::Wallet> wallet_;
  const std::string storageSecret_ = randomHex(32);  // never leaves the process
};

}  // namespace devserver
