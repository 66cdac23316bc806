#include "app/net/PXHttpRequest.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/net/APIServer.h"
#include "app/net/PXCodec.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "framework/thread/KRRunner.h"
#include "os/core/Json.h"
#include "os/system/Device.h"
#include "os/system/Reachability.h"
#include "os/system/Sandbox.h"

OS_REGISTER(RequestInfo) {}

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

// Errors travel through selector sends and user-info dictionaries as values.
class PXErrorBox : public os::Object {
 public:
  explicit PXErrorBox(os::ErrorRef e) : error(std::move(e)) {}
  os::ErrorRef error;
};

os::Value boxError(const os::ErrorRef& e) { return os::Value(std::make_shared<PXErrorBox>(e)); }
os::ErrorRef unboxError(const os::Value& v) {
  auto b = v.as<PXErrorBox>();
  return b ? b->error : nullptr;
}

std::string encryptedJSON(const os::Value& v) { return PXStringCode::encryptString(os::json::write(v, true).text); }

}  // namespace

std::string PXChannelManager::channelName() { return "App Store4"; }

os::Dictionary PXCommonRequestFields() {
  auto user = PXUserInfoManager::instance();
  os::Dictionary d;
  d.set("uid", user ? user->uid() : std::string());
  d.set("loginKey", user ? user->loginKey : std::string());
  d.set("imei", PXAppUtils::getIDFAOrMac());
  d.set("gender", static_cast<long long>(user && user->userInfo ? user->userInfo->gender : 0));
  d.set("osType", 1);
  d.set("version", static_cast<long long>(PXAppUtils::appVersion()));
  d.set("mobileVersion", os::Device::systemVersion());
  d.set("channel", PXChannelManager::channelName());
  d.set("deviceModel", PXAppUtils::deviceString());
  return d;
}

void PXRefreshNetworkActivityIndicator() { gIndicatorVisible = PXNetworkActivityCount != 0; }
void PXEndNetworkActivity() {
  --PXNetworkActivityCount;
  KRRunBlockOnMainThread([] { PXRefreshNetworkActivityIndicator(); });
}
bool PXNetworkActivityIndicatorVisible() { return gIndicatorVisible; }

std::string PXHttpRequest::replyCacheFolder() { return os::Sandbox::cachesDirectory() + "/webDataCache/"; }

std::shared_ptr<PXHttpRequest> PXHttpRequest::instance() {
  static std::once_flag once;
  static std::shared_ptr<PXHttpRequest> client;
  std::call_once(once, [] {
    client = std::make_shared<PXHttpRequest>();
    std::error_code ec;
    std::filesystem::create_directories(replyCacheFolder(), ec);
  });
  return client;
}

PXHttpRequest::PXHttpRequest() = default;

PXHttpRequest::~PXHttpRequest() { cancelAllRequests(); }

os::Dictionary PXHttpRequest::commandHeaders() {
  os::Dictionary h;
  h.set("ios", "ios");
  h.set("Content-type", "application/octet-stream");
  h.set("headKey", encryptedJSON(PXCommonRequestFields()));
  return h;
}

std::optional<os::Bytes> PXHttpRequest::commandBody(const os::Value& content) {
  if (content.isNil()) return std::nullopt;
  std::string text = encryptedJSON(content);
  return os::Bytes(text.begin(), text.end());
}

os::Dictionary PXHttpRequest::getRequestHeaderWithEncrypt() { return PXCommonRequestFields(); }

void PXHttpRequest::asyncPostRequestWithEncrypt_content_successBlock_failedBlock(const std::string& url, const os::Value& content,
                                                                                SuccessBlock success, FailedBlock failed) {
  os::Dictionary userInfo;
  if (success) userInfo.set("SuccessBlock", os::Value::block([success](const os::Args& a) {
                              success(a.empty() ? os::Bytes() : a[0].data());
                              return os::Value();
                            }));
  if (failed) userInfo.set("FailedBlock", os::Value::block([failed](const os::Args& a) {
                             failed(a.empty() ? nullptr : unboxError(a[0]));
                             return os::Value();
                           }));
  addRequestWithEncrypt_andMethod_andContent_andTimeout_delegate_successAction_failureAction_userInfo_isSaveCacheWithName(
      url, "POST", content, 20, self<PXHttpRequest>(), "blockSuccessAciton_userInfo", "blockFailuserAction_userInfo", userInfo, "");
}

void PXHttpRequest::addRequestWithEncrypt_andMethod_andContent_andTimeout_delegate_successAction_failureAction_userInfo_isSaveCacheWithName(
    const std::string& url, const std::string&, const os::Value& content, std::int32_t, const os::ObjectRef& delegate,
    const std::string& successAction, const std::string& failureAction, const os::Dictionary& userInfo, const std::string&) {
  if (!os::Reachability::forInternetConnection().isReachable()) {
    // No route: the failure is sent at once, on the calling thread; nothing leaves.
    if (delegate && delegate->respondsToSelector(failureAction))
      delegate->performSelector(failureAction, {boxError(os::makeError(kPXNoNetworkErrorText, 0)), userInfo});
    return;
  }
  APIServer::postBinaryWithURL_headers_data_successBlock_faildBlock(
      url, commandHeaders(), commandBody(content),
      [delegate, successAction, userInfo](const os::Bytes& data, const os::ErrorRef&) {
        if (delegate) delegate->performSelector(successAction, {os::Value(data), userInfo});
      },
      [delegate, failureAction, userInfo](const os::Bytes&, const os::ErrorRef& error) {
        if (delegate) delegate->performSelector(failureAction, {boxError(error), userInfo});
      });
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
  if (!os::Reachability::forInternetConnection().isReachable()) {
    if (error) *error = os::makeError(kPXNoNetworkErrorText, 0);
    return std::nullopt;
  }
  // The time-out is honoured: a thread that waits here (an upload's queue, a
  // signature request) is never blocked past it.
  return APIServer::postBinarySyncEx_headers_data_successBlock_faildBlock(url, commandHeaders(), commandBody(content), nullptr,
                                                                          nullptr, timeout > 0 ? timeout : os::net::kDefaultTimeoutInterval);
}

void PXHttpRequest::clearRequestDelegate(const os::Object* target) {
  for (auto& [k, v] : requests_) {
    auto info = v.as<RequestInfo>();
    if (info && info->target.lock().get() == target) info->target.reset();
  }
}

void PXHttpRequest::cancelAllRequests() {
  requests_.clear();
  queue_.clear();
  activeRequestsCount = 0;
}

std::optional<os::Bytes> PXHttpRequest::getHttpCacheData(const std::string& cacheName) {
  auto name = PXStringCode::tripleDES(cacheName);
  if (!name) return std::nullopt;
  std::ifstream in(replyCacheFolder() + *name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  if (s.empty()) return std::nullopt;
  return PXDataCode::decodeTripleDES(os::Bytes(s.begin(), s.end()));
}
