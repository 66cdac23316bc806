#pragma once
// PXHttpRequest — the API client. Every command is an HTTP POST to
// "http://<API host>/call.do?cmd=<module.action>" whose body is the parameters as
// encrypted JSON, with the header "headKey" carrying the common request fields
// (the signed-in user and the device) as encrypted JSON too. The reply is plain JSON
// handed over untouched.
//
//   PXHttpRequest::instance()->asyncPostRequestWithEncrypt_content_successBlock_failedBlock(
//       "http://" + PXAPIHost() + "/call.do?cmd=user.loginCheck", params,
//       [](const os::Bytes& data) { ... }, [](const os::ErrorRef& e) { toast(e->domain); });
//
// Features send commands through the typed call on top of it (app/net/Api.h:
// api::post("user.loginCheck", params, owner, callback) with the reply already read).
//
// Replies reach the callbacks on the main thread (session queue -> global queue ->
// main thread), or on the queue the caller names (api::post reads its replies on a
// serial queue of its own, in the order the transfers end). Without an internet route the failure callback runs at once, on the
// calling thread, with "无网络连接,请检查网络", and nothing is sent. An empty reply
// fails with "哎呦，貌似网络不给力" (whatever its status); a non-empty one succeeds
// whatever its status, and the reply handler's JSON reading decides.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/core/Object.h"
#include "os/net/URLSession.h"
#include "os/runloop/Queue.h"

// The nine common request fields, built afresh for every request.
os::Dictionary PXCommonRequestFields();
// The network activity count and indicator (only the older queue lowers it).
extern std::int64_t PXNetworkActivityCount;
void PXRefreshNetworkActivityIndicator();
void PXEndNetworkActivity();
bool PXNetworkActivityIndicatorVisible();

class PXChannelManager {
 public:
  static std::string channelName();  // "App Store4"
};

class PXHttpRequest;

// One request of the older delegate-and-selector queue.
class RequestInfo : public os::Object {
  OS_CLASS(RequestInfo, os::Object)
 public:
  std::string successAction;        // sent to `target` with (reply data, userInfo)
  std::string failureAction;        // sent to `target` with (error, userInfo)
  os::Dictionary userInfo;
  bool active = false;              // the connection is running
  bool serverIsError = false;       // the response status was outside 200-299
  os::Bytes data;                   // reply bytes received so far
  std::string cacheName;            // when set, a successful reply is cached under it
  std::weak_ptr<os::Object> target;
};

// A connection of the older queue: one request on the shared URL session whose
// steps reach its delegate on the main thread, in order: the response (when one
// came), the reply bytes (when there are any), then the end of loading or the
// failure. Created idle; start() begins the transfer. After cancel() the delegate
// hears nothing more. The connection keeps its delegate while it runs.
class RequestConnection : public os::Object {
  OS_CLASS(RequestConnection, os::Object)
 public:
  RequestConnection(os::net::URLRequest request, std::shared_ptr<PXHttpRequest> delegate);
  void start();
  void cancel();
  const os::net::URLRequest& request() const { return request_; }

 private:
  void deliver(const os::Bytes& data, const std::optional<os::net::HTTPURLResponse>& response, const os::ErrorRef& error);
  os::net::URLRequest request_;
  std::shared_ptr<PXHttpRequest> delegate_;
  os::net::DataTaskRef task_;
  bool started_ = false;
  bool cancelled_ = false;
};
using RequestConnectionRef = std::shared_ptr<RequestConnection>;

// The error texts of the older queue.
inline constexpr const char* kPXServerErrorText = "连接服务器出错,请稍候再试.";
inline constexpr const char* kPXBadDataErrorText = "数据格式错误,请稍候再试.";
inline constexpr const char* kPXTimedOutErrorText = "连接服务器超时,请稍候再试.";

class PXHttpRequest : public os::Object {
  OS_CLASS(PXHttpRequest, os::Object)
 public:
  using SuccessBlock = std::function<void(const os::Bytes& data)>;
  using FailedBlock = std::function<void(const os::ErrorRef& error)>;

  // The one client; the first call also creates the reply-cache folder
  // "<Caches>/webDataCache/".
  static std::shared_ptr<PXHttpRequest> instance();
  PXHttpRequest();
  ~PXHttpRequest() override;

  std::int32_t activeRequestsCount = 0;
  std::int32_t concurrentRequestsLimit = 8;
  os::Array requestArrs;

  // The call every screen uses; returns at once. Either callback may be empty. With
  // `deliveredOn` the outcome runs on that queue instead of the main thread (on a
  // serial one in the order the transfers end); the no-route failure still runs at
  // once on the calling thread.
  void asyncPostRequestWithEncrypt_content_successBlock_failedBlock(const std::string& url, const os::Value& content,
                                                                   SuccessBlock success, FailedBlock failed,
                                                                   const os::QueueRef& deliveredOn = nullptr);
  // Waits on the calling thread for the reply, at most `timeout` seconds (0 or less:
  // the platform's default). Without a route `error` receives the no-network error;
  // a failed transfer gives nothing and leaves `error` as it was.
  std::optional<os::Bytes> sendRequestSyncWithEncrypt_andMethod_andContent_andTimeout_andError(
      const std::string& url, const std::string& method, const os::Value& content, std::int32_t timeout, os::ErrorRef* error);
  // The selector form under the asynchronous call: success sends `successAction`
  // to the delegate with (reply data, userInfo), failure `failureAction` with
  // (error, userInfo). The actions are sent on the main thread, or on `deliveredOn`
  // when given.
  void addRequestWithEncrypt_andMethod_andContent_andTimeout_delegate_successAction_failureAction_userInfo_isSaveCacheWithName(
      const std::string& url, const std::string& method, const os::Value& content, std::int32_t timeout,
      const os::ObjectRef& delegate, const std::string& successAction, const std::string& failureAction,
      const os::Dictionary& userInfo, const std::string& cacheName, const os::QueueRef& deliveredOn = nullptr);
  void blockSuccessAciton_userInfo(const os::Value& data, const os::Dictionary& userInfo);
  void blockFailuserAction_userInfo(const os::Value& error, const os::Dictionary& userInfo);
  os::Dictionary getRequestHeaderWithEncrypt();

  // Errors travel through selector sends and user-info dictionaries as values.
  static os::Value errorValue(const os::ErrorRef& error);
  static os::ErrorRef errorFromValue(const os::Value& value);

  // ----- The older delegate-and-selector queue (main thread; nothing in the
  // application queues a connection today). -----
  // requests: key = connectionKey(connection) (its address, not owning it), value =
  // its RequestInfo. queue: connections waiting to start, oldest first.
  os::Dictionary requests;
  os::Array queue;
  static os::Value connectionKey(const RequestConnection* connection);

  // Marks the request active, counts it and starts the connection.
  void startRequest(const RequestConnectionRef& connection);
  // Marks it inactive, uncounts it and cancels the connection.
  void stopRequest(const RequestConnectionRef& connection);
  void queueRequest(const RequestConnectionRef& connection);
  // Removes and returns the oldest waiting connection (nothing when none waits).
  RequestConnectionRef dequeueRequest();
  // Stops an active connection or takes a waiting one off the queue, then drops
  // its entry.
  void cancelRequest(const RequestConnectionRef& connection);
  // Stops every active connection, then empties requests and queue.
  void cancelAllRequests();
  // Starts the oldest waiting connection when fewer than concurrentRequestsLimit run.
  void connectionEnded();
  // Every RequestInfo aimed at that target forgets it (the base screens call this
  // as they go).
  void clearRequestDelegate(const os::Object* target);

  // The connection's steps.
  void connection_didReceiveResponse(const RequestConnectionRef& connection, const os::net::HTTPURLResponse& response);
  void connection_didReceiveData(const RequestConnectionRef& connection, const os::Bytes& data);
  void connectionDidFinishLoading(const RequestConnectionRef& connection);
  void connection_didFailWithError(const RequestConnectionRef& connection, const os::ErrorRef& error);

  // The cached reply of that name, or nothing.
  std::optional<os::Bytes> getHttpCacheData(const std::string& cacheName);
  static std::string replyCacheFolder();

  // The three headers of a command (common fields and the body are encrypted).
  static os::Dictionary commandHeaders();
  static std::optional<os::Bytes> commandBody(const os::Value& content);

 private:
  std::shared_ptr<RequestInfo> infoFor(const RequestConnection* connection) const;
  void sendFailure(const RequestInfo& info, const std::string& text);
  void writeReplyCache(const std::string& cacheName, const os::Bytes& reply);
  // The end of a connection: its entry goes, then the next may start.
  void requestEnded(const RequestConnectionRef& connection);
  // Connections started and not yet ended (for cancelAllRequests).
  std::vector<std::weak_ptr<RequestConnection>> running_;
};
