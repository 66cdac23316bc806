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
// Replies reach the callbacks on the main thread (session queue -> global queue ->
// main thread). Without an internet route the failure callback runs at once, on the
// calling thread, with "无网络连接,请检查网络", and nothing is sent. An empty reply
// fails with "哎呦，貌似网络不给力" (whatever its status); a non-empty one succeeds
// whatever its status, and the reply handler's JSON reading decides.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/core/Object.h"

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

// One request of the older delegate-and-selector queue (kept in the class; nothing
// in the system starts one).
class RequestInfo : public os::Object {
  OS_CLASS(RequestInfo, os::Object)
 public:
  std::string successAction;
  std::string failureAction;
  os::Dictionary userInfo;
  bool active = false;
  bool serverIsError = false;
  os::Bytes data;
  std::string cacheName;
  std::weak_ptr<os::Object> target;
};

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

  // The call every screen uses; returns at once. Either callback may be empty.
  void asyncPostRequestWithEncrypt_content_successBlock_failedBlock(const std::string& url, const os::Value& content,
                                                                   SuccessBlock success, FailedBlock failed);
  // Waits on the calling thread for the reply, at most `timeout` seconds (0 or less:
  // the platform's default). Without a route `error` receives the no-network error;
  // a failed transfer gives nothing and leaves `error` as it was.
  std::optional<os::Bytes> sendRequestSyncWithEncrypt_andMethod_andContent_andTimeout_andError(
      const std::string& url, const std::string& method, const os::Value& content, std::int32_t timeout, os::ErrorRef* error);
  // The selector form under the asynchronous call: success sends `successAction`
  // to the delegate with (reply data, userInfo), failure `failureAction` with
  // (error, userInfo).
  void addRequestWithEncrypt_andMethod_andContent_andTimeout_delegate_successAction_failureAction_userInfo_isSaveCacheWithName(
      const std::string& url, const std::string& method, const os::Value& content, std::int32_t timeout,
      const os::ObjectRef& delegate, const std::string& successAction, const std::string& failureAction,
      const os::Dictionary& userInfo, const std::string& cacheName);
  void blockSuccessAciton_userInfo(const os::Value& data, const os::Dictionary& userInfo);
  void blockFailuserAction_userInfo(const os::Value& error, const os::Dictionary& userInfo);
  os::Dictionary getRequestHeaderWithEncrypt();

  // The older queue.
  void clearRequestDelegate(const os::Object* target);
  void cancelAllRequests();
  // The cached reply of that name, or nothing.
  std::optional<os::Bytes> getHttpCacheData(const std::string& cacheName);
  static std::string replyCacheFolder();

  // The three headers of a command (common fields and the body are encrypted).
  static os::Dictionary commandHeaders();
  static std::optional<os::Bytes> commandBody(const os::Value& content);

 private:
  os::Dictionary requests_;  // older queue: connection -> RequestInfo
  os::Array queue_;
};
