/*
 * Builds and sends encrypted API commands, and runs a separate delegate-based connection queue
 * with an encrypted reply cache on disk. A block-style call wraps its callbacks in a dictionary
 * and goes through the selector-style call, which attaches headers and body and passes the
 * transfer to APIServer; the outcome comes back through selectors that unwrap the callbacks. In
 * the queue, a RequestConnection reports its steps to the client, which finds the matching
 * RequestInfo by the connection's address, so an entry must stay in `requests` until the
 * connection's last step. Header building keeps per-thread copies of slow lookups, so those need
 * no lock.
 */
#include "app/net/PXHttpRequest.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/net/APIServer.h"
#include "app/net/PXCodec.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXConfig.h"
#include "framework/thread/KRRunner.h"
#include "os/core/Json.h"
#include "os/core/Text.h"
#include "os/system/Device.h"
#include "os/system/Keychain.h"
#include "os/system/Reachability.h"
#include "os/system/Sandbox.h"

OS_REGISTER(RequestInfo) {}
OS_REGISTER(RequestConnection) {}

// The two block actions are registered by name because the asynchronous call passes those names as
// strings and performSelector sends them later. A name changed here must also be changed in that
// call, and the compiler will not notice a mismatch.
OS_REGISTER(PXHttpRequest) {
  c.property("concurrentRequestsLimit", &PXHttpRequest::concurrentRequestsLimit);
  c.method("blockSuccessAciton_userInfo", 2, [](PXHttpRequest& self, const os::Args& a) {
    self.blockSuccessAciton_userInfo(a[0], a[1].dict());
    return os::Value();
  });
  c.method("blockFailuserAction_userInfo", 2, [](PXHttpRequest& self, const os::Args& a) {
    self.blockFailuserAction_userInfo(a[0], a[1].dict());
    return os::Value();
  });
}

std::int64_t PXNetworkActivityCount = 0;

namespace {

bool gIndicatorVisible = false;

// Wraps an error as an os::Object so that it can sit in an os::Value and pass through a selector
// send, whose arguments are values. errorValue puts it in and errorFromValue takes it out.
class PXErrorBox : public os::Object {
 public:
  explicit PXErrorBox(os::ErrorRef e) : error(std::move(e)) {}
  os::ErrorRef error;
};

std::string encryptedJSON(const os::Value& v) { return PXStringCode::encryptString(os::json::write(v, true).text); }

}  // namespace

std::string PXChannelManager::channelName() { return "App Store4"; }

namespace {

// What the common request fields are made of, read afresh for every request.
struct CommonFields {
  std::string uid, loginKey, imei, mobileVersion, deviceModel;
  long long gender = 0, version = 0;
  // The comparison covers each member, so a field added to the struct takes part in
  // commandHeaders' change test by itself. It must still be filled in readCommonFields and written
  // in dictionaryOf to reach the server.
  bool operator==(const CommonFields&) const = default;
};

// PXAppUtils::deviceString, with the model table looked up again only when the
// machine identifier is not the one last seen on this thread (it stays the same for
// the whole run; tests change it).
const std::string& deviceModelName() {
  thread_local std::string machine, name;
  thread_local bool made = false;
  // The machine name is stored only after the lookup has returned, so a lookup that throws leaves
  // the earlier pair of machine and name matched.
  std::string current = os::Device::machine();
  if (!made || current != machine) {
    name = PXAppUtils::deviceStringForMachine(current);
    machine = std::move(current);
    made = true;
  }
  return name;
}

// PXAppUtils::appVersion, read again only when the settings may have changed.
long long appVersionNumber() {
  thread_local std::uint64_t generation = 0;
  thread_local long long version = 0;
  thread_local bool made = false;
  // The generation is read before the version. If a setting changes between the two reads, the
  // older number is stored beside the newer version, and the next call reads again instead of
  // keeping a stale value.
  std::uint64_t current = PXConfig::shared().generation();
  if (!made || current != generation) {
    version = PXAppUtils::appVersion();
    generation = current;
    made = true;
  }
  return version;
}

// PXAppUtils::getIDFAOrMac, asked again only when what it reads may have changed:
// the keychain (any change this process makes or a read notices), the sandbox it is
// kept in, or the advertising identifier. Asking costs a look at the keychain's file
// on every request otherwise.
const std::string& deviceIdentifier() {
  struct Kept {
    std::uint64_t keychainChanges = 0;
    std::string library, advertising, identifier;
    bool made = false;
  };
  thread_local Kept kept;
  // The count is taken before the identifier is asked for. Should the asking itself change the
  // keychain, the stored count is already behind and the next request asks once more, which costs
  // a lookup but never keeps an outdated identifier.
  std::uint64_t changes = os::Keychain::changeCount();
  std::string library = os::Sandbox::libraryPath();
  std::string advertising = os::Device::advertisingIdentifier();
  if (!kept.made || kept.keychainChanges != changes || kept.library != library || kept.advertising != advertising) {
    // Marked as not made while the members are replaced, so an exception part way cannot leave a
    // half-updated entry that passes for a good one.
    kept.made = false;
    kept.identifier = PXAppUtils::getIDFAOrMac();
    kept.keychainChanges = changes;
    kept.library = std::move(library);
    kept.advertising = std::move(advertising);
    kept.made = true;
  }
  return kept.identifier;
}

CommonFields readCommonFields() {
  auto user = PXUserInfoManager::instance();
  CommonFields f;
  // Without a user object the uid and login key stay empty and gender stays 0; a user without
  // userInfo also gives gender 0. The fields are still sent in those cases, so the server gets the
  // same set of keys either way.
  if (user) {
    f.uid = user->uid();
    f.loginKey = user->loginKey;
    if (user->userInfo) f.gender = user->userInfo->gender;
  }
  f.imei = deviceIdentifier();
  f.version = appVersionNumber();
  f.mobileVersion = os::Device::systemVersion();
  f.deviceModel = deviceModelName();
  return f;
}

// Writes the nine fields. osType and channel are constants, so they are set here and left out of
// CommonFields, where they would add nothing to the comparison.
os::Dictionary dictionaryOf(const CommonFields& f) {
  os::Dictionary d;
  d.set("uid", f.uid);
  d.set("loginKey", f.loginKey);
  d.set("imei", f.imei);
  d.set("gender", f.gender);
  d.set("osType", 1);
  d.set("version", f.version);
  d.set("mobileVersion", f.mobileVersion);
  d.set("channel", PXChannelManager::channelName());
  d.set("deviceModel", f.deviceModel);
  return d;
}

}  // namespace

os::Dictionary PXCommonRequestFields() { return dictionaryOf(readCommonFields()); }

void PXRefreshNetworkActivityIndicator() { gIndicatorVisible = PXNetworkActivityCount != 0; }
void PXEndNetworkActivity() {
  // Nothing raises the count, so it is never lowered below zero: an ended request
  // must not light the indicator.
  if (PXNetworkActivityCount > 0) --PXNetworkActivityCount;
  // The block reads the count when it runs, not when it is posted, so several requests ending
  // close together leave the indicator matching the latest count.
  KRRunBlockOnMainThread([] { PXRefreshNetworkActivityIndicator(); });
}
bool PXNetworkActivityIndicatorVisible() { return gIndicatorVisible; }

std::string PXHttpRequest::replyCacheFolder() { return os::Sandbox::cachesDirectory() + "/webDataCache/"; }

std::shared_ptr<PXHttpRequest> PXHttpRequest::instance() {
  // Never destroyed: work on the global queue may still reach the client while the
  // process exits.
  static std::once_flag once;
  static auto* client = new std::shared_ptr<PXHttpRequest>();
  // The pointer starts out empty and is filled under call_once, so threads racing on the first
  // call wait until the client exists. A failure to create the folder is ignored here;
  // writeReplyCache tries again before each write.
  std::call_once(once, [] {
    *client = std::make_shared<PXHttpRequest>();
    std::error_code ec;
    std::filesystem::create_directories(replyCacheFolder(), ec);
  });
  return *client;
}

PXHttpRequest::PXHttpRequest() = default;

PXHttpRequest::~PXHttpRequest() { cancelAllRequests(); }

// Builds the headers in two cached stages: fields to JSON, then encrypted JSON to a header
// dictionary. For two requests in a row on one thread with the same user, the fields compare
// equal, the JSON is reused, the key comes out the same and only a copy is made. If loginKey
// changes in between, the JSON is rewritten, the key differs and the dictionary is rebuilt.
os::Dictionary PXHttpRequest::commandHeaders() {
  // The common fields change only with the signed-in user or a setting: their JSON
  // text is written again only when one of them has changed since this thread's
  // last request (the cipher checks its own settings).
  struct Last {
    CommonFields fields;
    std::string json;
    bool made = false;
    std::string headKey;
    os::Value headers;  // the header fields last given, made again when headKey changes
  };
  thread_local Last last;
  CommonFields fields = readCommonFields();
  if (!last.made || !(fields == last.fields)) {
    // Cleared before the JSON is rewritten, so a throw in between forces a rebuild next time
    // instead of pairing old fields with new text.
    last.made = false;
    last.json = os::json::write(dictionaryOf(fields), true).text;
    last.fields = std::move(fields);
    last.made = true;
  }
  // Encryption is asked for on each call, even when the JSON is unchanged, because the result also
  // depends on the cipher's settings. Comparing the resulting key catches a change in either one.
  std::string headKey = PXStringCode::encryptRepeatedString(last.json);
  if (last.headers.isNil() || headKey != last.headKey) {
    last.headers = os::Value();
    os::Dictionary h;
    h.set("ios", "ios");
    h.set("Content-type", "application/octet-stream");
    h.set("headKey", headKey);
    last.headKey = std::move(headKey);
    last.headers = h;
  }
  // A dictionary of the caller's own: what it changes is not kept.
  return last.headers.dict().copy();
}

// Only a nil value means no body; the optional keeps that case apart from a body that is present.
// The cipher's text is sent as its raw bytes.
std::optional<os::Bytes> PXHttpRequest::commandBody(const os::Value& content) {
  if (content.isNil()) return std::nullopt;
  std::string text = encryptedJSON(content);
  return os::Bytes(text.begin(), text.end());
}

// Returns the common fields as plain values. The encrypted form of the same fields is the headKey
// entry made by commandHeaders.
os::Dictionary PXHttpRequest::getRequestHeaderWithEncrypt() { return PXCommonRequestFields(); }

os::Value PXHttpRequest::errorValue(const os::ErrorRef& error) { return os::Value(std::make_shared<PXErrorBox>(error)); }

os::ErrorRef PXHttpRequest::errorFromValue(const os::Value& value) {
  auto box = value.as<PXErrorBox>();
  return box ? box->error : nullptr;
}

void PXHttpRequest::asyncPostRequestWithEncrypt_content_successBlock_failedBlock(const std::string& url, const os::Value& content,
                                                                                SuccessBlock success, FailedBlock failed,
                                                                                const os::QueueRef& deliveredOn) {
  os::Dictionary userInfo;
  // Each callback is adapted to the generic block form, with missing arguments becoming empty
  // bytes or a null error. An empty callback gets no entry at all, and the block actions take a
  // missing entry to mean that nobody is to be told.
  if (success) userInfo.set("SuccessBlock", os::Value::block([success](const os::Args& a) {
                              success(a.empty() ? os::Bytes() : a[0].data());
                              return os::Value();
                            }));
  if (failed) userInfo.set("FailedBlock", os::Value::block([failed](const os::Args& a) {
                             failed(a.empty() ? nullptr : errorFromValue(a[0]));
                             return os::Value();
                           }));
  // The client names itself as the delegate, so the closures made further down hold a reference to
  // it until the outcome has been delivered.
  addRequestWithEncrypt_andMethod_andContent_andTimeout_delegate_successAction_failureAction_userInfo_isSaveCacheWithName(
      url, "POST", content, 20, self<PXHttpRequest>(), "blockSuccessAciton_userInfo", "blockFailuserAction_userInfo", userInfo, "",
      deliveredOn);
}

void PXHttpRequest::addRequestWithEncrypt_andMethod_andContent_andTimeout_delegate_successAction_failureAction_userInfo_isSaveCacheWithName(
    const std::string& url, const std::string&, const os::Value& content, std::int32_t, const os::ObjectRef& delegate,
    const std::string& successAction, const std::string& failureAction, const os::Dictionary& userInfo, const std::string&,
    const os::QueueRef& deliveredOn) {
  if (!os::Reachability::forInternetConnection().isReachable()) {
    // No route: the failure is sent at once, on the calling thread; nothing leaves.
    if (delegate && delegate->respondsToSelector(failureAction))
      delegate->performSelector(failureAction, {errorValue(os::makeError(kPXNoNetworkErrorText, 0)), userInfo});
    return;
  }
  // The closure owns the delegate, so an object passed here stays alive until the transfer's
  // outcome is released, even if its other owners have let it go.
  APIServer::Block success = [delegate, successAction, userInfo](const os::Bytes& data, const os::ErrorRef&) {
    if (delegate) delegate->performSelector(successAction, {os::Value(data), userInfo});
  };
  APIServer::Block failure = [delegate, failureAction, userInfo](const os::Bytes&, const os::ErrorRef& error) {
    if (delegate) delegate->performSelector(failureAction, {errorValue(error), userInfo});
  };
  // Both branches build headers and body on the calling thread before handing over. The content is
  // therefore encrypted as it stands at the time of the call, and the per-thread caches used are
  // the caller's.
  if (deliveredOn)
    APIServer::postBinaryDeliveredOn(deliveredOn, url, commandHeaders(), commandBody(content), std::move(success),
                                     std::move(failure));
  else
    APIServer::postBinaryWithURL_headers_data_successBlock_faildBlock(url, commandHeaders(), commandBody(content),
                                                                      std::move(success), std::move(failure));
}

void PXHttpRequest::blockSuccessAciton_userInfo(const os::Value& data, const os::Dictionary& userInfo) {
  os::Value block = userInfo.get("SuccessBlock");
  if (block.isBlock()) block.call({data});
}

void PXHttpRequest::blockFailuserAction_userInfo(const os::Value& error, const os::Dictionary& userInfo) {
  os::Value block = userInfo.get("FailedBlock");
  if (block.isBlock()) block.call({error});
}

std::optional<os::Bytes> PXHttpRequest::sendRequestSyncWithEncrypt_andMethod_andContent_andTimeout_andError(
    const std::string& url, const std::string&, const os::Value& content, std::int32_t timeout, os::ErrorRef* error) {
  // The caller may pass a null `error`. An empty result alone does not tell a missing route from a
  // failed transfer, so a caller that needs the difference should clear its error first and look
  // at it afterwards.
  if (!os::Reachability::forInternetConnection().isReachable()) {
    if (error) *error = os::makeError(kPXNoNetworkErrorText, 0);
    return std::nullopt;
  }
  // The time-out is honoured: a thread that waits here (an upload's queue, a
  // signature request) is never blocked past it.
  return APIServer::postBinarySyncEx_headers_data_successBlock_faildBlock(url, commandHeaders(), commandBody(content), nullptr,
                                                                          nullptr, timeout > 0 ? timeout : os::net::kDefaultTimeoutInterval);
}

// ---------------------------------------------------------------------------------
// The older delegate-and-selector queue

RequestConnection::RequestConnection(os::net::URLRequest request, std::shared_ptr<PXHttpRequest> delegate)
    : request_(std::move(request)), delegate_(std::move(delegate)) {}

void RequestConnection::start() {
  // A connection is good for one transfer: a second start does nothing, and one cancelled while
  // still waiting can no longer be started.
  if (started_ || cancelled_) return;
  started_ = true;
  // The running transfer keeps the connection (and so its delegate) alive.
  auto self = this->self<RequestConnection>();
  task_ = os::net::Session::shared().dataTask(
      request_, [self](const os::Bytes& data, const std::optional<os::net::HTTPURLResponse>& response, const os::ErrorRef& error) {
        // The session's callback arguments are references, so they are copied into the block that
        // runs later. Moving to the main thread here keeps the client's request table and counters
        // from being touched on the session's own thread.
        KRRunBlockOnMainThread([self, data, response, error] { self->deliver(data, response, error); });
      });
  // The task is stored before it is resumed, so cancel() can reach it from the moment the transfer
  // begins.
  task_->resume();
}

void RequestConnection::cancel() {
  cancelled_ = true;
  // Dropping the delegate breaks the ownership from connection to client. A delivery already
  // posted to the main thread still arrives, but finds `cancelled_` set and stops.
  delegate_.reset();
  if (task_) task_->cancel();
}

void RequestConnection::deliver(const os::Bytes& data, const std::optional<os::net::HTTPURLResponse>& response,
                                const os::ErrorRef& error) {
  if (cancelled_) return;
  // Taking the delegate out of the member leaves a local reference that keeps the client alive
  // through all the steps, while the connection stops owning it once this call returns.
  auto delegate = std::move(delegate_);
  if (!delegate) return;
  auto self = this->self<RequestConnection>();
  if (response) delegate->connection_didReceiveResponse(self, *response);
  // The flag is tested again because the step before may have cancelled this connection. An empty
  // reply skips the data step, which leaves the RequestInfo without bytes and makes the finish
  // step report bad data.
  if (!data.empty() && !cancelled_) delegate->connection_didReceiveData(self, data);
  if (cancelled_) return;
  if (error)
    delegate->connection_didFailWithError(self, error);
  else
    delegate->connectionDidFinishLoading(self);
}

// The key is the bare address, compared by identity. An entry must be removed before its
// connection is freed, or a new connection at the same address would find the old entry.
os::Value PXHttpRequest::connectionKey(const RequestConnection* connection) {
  os::Boxed b;
  b.kind = os::Boxed::Kind::Pointer;
  b.pointer = connection;
  return os::Value(b);
}

std::shared_ptr<RequestInfo> PXHttpRequest::infoFor(const RequestConnection* connection) const {
  return requests.get(connectionKey(connection)).as<RequestInfo>();
}

// The limit is not tested here. connectionEnded tests it before calling, and any other caller has
// to do so for itself.
void PXHttpRequest::startRequest(const RequestConnectionRef& connection) {
  if (!connection) return;
  if (auto info = infoFor(connection.get())) info->active = true;
  ++activeRequestsCount;
  running_.push_back(connection);
  connection->start();
}

void PXHttpRequest::stopRequest(const RequestConnectionRef& connection) {
  if (!connection) return;
  if (auto info = infoFor(connection.get())) info->active = false;
  --activeRequestsCount;
  // The sweep also drops entries whose connection no longer exists, so `running_` does not grow
  // with dead references.
  std::erase_if(running_, [&](const auto& w) { auto c = w.lock(); return !c || c == connection; });
  connection->cancel();
}

// Only puts the connection in line. Nothing starts until connectionEnded runs and finds a free
// place.
void PXHttpRequest::queueRequest(const RequestConnectionRef& connection) {
  if (connection) queue.push_back(os::Value(std::static_pointer_cast<os::Object>(connection)));
}

RequestConnectionRef PXHttpRequest::dequeueRequest() {
  if (queue.empty()) return nullptr;
  auto connection = queue[0].as<RequestConnection>();
  queue.removeAt(0);
  return connection;
}

// The active flag decides where to look: a running connection is stopped, a waiting one is
// searched for in the queue. The entry is removed last because both the flag and stopRequest
// depend on it.
void PXHttpRequest::cancelRequest(const RequestConnectionRef& connection) {
  if (!connection) return;
  auto info = infoFor(connection.get());
  if (info && info->active) {
    stopRequest(connection);
  } else {
    for (std::size_t i = 0; i < queue.size(); ++i) {
      if (queue[i].as<RequestConnection>() == connection) {
        queue.removeAt(i);
        break;
      }
    }
  }
  requests.remove(connectionKey(connection.get()));
}

void PXHttpRequest::cancelAllRequests() {
  // The list is moved to a local first, so anything a cancellation does to `running_` cannot upset
  // the loop. The clear that follows makes the moved-from vector certainly empty.
  auto running = std::move(running_);
  running_.clear();
  for (auto& weak : running) {
    auto connection = weak.lock();
    if (!connection) continue;
    if (auto info = infoFor(connection.get()); info && info->active) info->active = false;
    --activeRequestsCount;
    connection->cancel();
  }
  // Emptied only after the loop, which still needs the entries to mark each request inactive.
  requests.clear();
  queue.clear();
}

void PXHttpRequest::connectionEnded() {
  // Starts at most one connection per call. With a limit of 8, an ending request lowers the count
  // from 8 to 7, and the one free place goes to the oldest in line.
  if (activeRequestsCount >= concurrentRequestsLimit) return;
  if (auto next = dequeueRequest()) startRequest(next);
}

void PXHttpRequest::clearRequestDelegate(const os::Object* target) {
  for (auto& [k, v] : requests) {
    auto info = v.as<RequestInfo>();
    // The transfer itself goes on; its outcome is merely sent to nobody, and a good reply with a
    // cache name is still written. A target that has already expired locks to null and so does not
    // match a live pointer.
    if (info && info->target.lock().get() == target) info->target.reset();
  }
}

void PXHttpRequest::connection_didReceiveResponse(const RequestConnectionRef& connection, const os::net::HTTPURLResponse& response) {
  auto info = infoFor(connection.get());
  if (!info) return;
  // Bytes are collected from zero after a response. A status such as 404 only sets the flag; the
  // body is still gathered, and the finish step decides which failure to report.
  info->data.clear();
  if (response.statusCode < 200 || response.statusCode > 299) info->serverIsError = true;
}

void PXHttpRequest::connection_didReceiveData(const RequestConnectionRef& connection, const os::Bytes& data) {
  if (auto info = infoFor(connection.get())) info->data.insert(info->data.end(), data.begin(), data.end());
}

void PXHttpRequest::sendFailure(const RequestInfo& info, const std::string& text) {
  auto target = info.target.lock();
  if (target && target->respondsToSelector(info.failureAction))
    target->performSelector(info.failureAction, {errorValue(os::makeError(text, 0)), info.userInfo});
}

void PXHttpRequest::connectionDidFinishLoading(const RequestConnectionRef& connection) {
  // Holding the entry in a local shared pointer keeps it valid even if the action sent below
  // cancels this request and removes it from `requests`.
  if (auto info = infoFor(connection.get())) {
    info->active = false;
    --activeRequestsCount;
    // Emptiness is tested before the status when choosing the text: a 500 without a body reports
    // bad data, a 500 with a body reports a server error, and a 200 with a body goes on to the
    // success action.
    if (info->serverIsError || info->data.empty()) {
      sendFailure(*info, info->data.empty() ? kPXBadDataErrorText : kPXServerErrorText);
    } else {
      auto target = info->target.lock();
      if (target && target->respondsToSelector(info->successAction))
        target->performSelector(info->successAction, {os::Value(info->data), info->userInfo});
      // A reply that carries a result code is an answer to this one call, not
      // content worth keeping.
      std::string text(info->data.begin(), info->data.end());
      if (!info->cacheName.empty() && os::text::isValidUtf8(text) && text.find("result_Code") == std::string::npos)
        writeReplyCache(info->cacheName, info->data);
    }
  }
  // Runs after the action has been sent, and also for a connection that has no entry, so the list
  // is tidied and the next one gets its chance either way.
  requestEnded(connection);
}

void PXHttpRequest::connection_didFailWithError(const RequestConnectionRef& connection, const os::ErrorRef& error) {
  if (auto info = infoFor(connection.get())) {
    info->active = false;
    --activeRequestsCount;
    // Only the time-out code has its own text. Other codes, and a null error, give the general
    // server text.
    sendFailure(*info, error && error->code == os::net::kURLErrorTimedOut ? kPXTimedOutErrorText : kPXServerErrorText);
  }
  requestEnded(connection);
}

// The order matters: the entry goes first so that the emptiness test sees what is left, and the
// next connection starts last. The callers have already lowered activeRequestsCount, which frees
// the place connectionEnded looks for.
void PXHttpRequest::requestEnded(const RequestConnectionRef& connection) {
  std::erase_if(running_, [&](const auto& w) { auto c = w.lock(); return !c || c == connection; });
  requests.remove(connectionKey(connection.get()));
  if (requests.empty()) PXEndNetworkActivity();
  connectionEnded();
}

void PXHttpRequest::writeReplyCache(const std::string& cacheName, const os::Bytes& reply) {
  // The file name is the encrypted cache name, and getHttpCacheData derives it the same way, so
  // the two must stay in step. When no name can be made, the reply is simply not kept; a failed
  // write is likewise not reported.
  auto name = PXStringCode::tripleDES(cacheName);
  if (!name) return;
  std::error_code ec;
  std::filesystem::create_directories(replyCacheFolder(), ec);
  // Written whole to a temporary file, then moved over the old one: a reader never
  // sees half a reply.
  std::string path = replyCacheFolder() + *name;
  std::string temporary = path + ".tmp";
  os::Bytes sealed = PXDataCode::tripleDES(reply);
  {
    // The stream lives in its own block so that it is closed, and its buffer flushed, before the
    // file is renamed.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
    if (!out) {
      out.close();
      std::filesystem::remove(temporary, ec);
      return;
    }
  }
  std::filesystem::rename(temporary, path, ec);
  // When the move fails, the temporary file is cleared away and an earlier reply under that name
  // stays in place.
  if (ec) std::filesystem::remove(temporary, ec);
}

std::optional<os::Bytes> PXHttpRequest::getHttpCacheData(const std::string& cacheName) {
  auto name = PXStringCode::tripleDES(cacheName);
  if (!name) return std::nullopt;
  std::ifstream in(replyCacheFolder() + *name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  // An empty file counts as no cached reply and is not handed to the decoder.
  if (s.empty()) return std::nullopt;
  return PXDataCode::decodeTripleDES(os::Bytes(s.begin(), s.end()));
}
