// The application delegate's part of WeChat: its answer callback, the sign-in code
// exchange and the binding of a WeChat account to the signed-in user.

#include "os/runloop/Bind.h"
#include "shell/PXAppDelegate.h"
#include "app/net/Api.h"
#include "app/net/PXCodec.h"
#include "app/net/PXJSONUtils.h"
#include "app/session/PXUserInfoManager.h"
#include "app/share/PXShareManager.h"
#include "app/utils/PXAppUtils.h"
#include "os/net/URLSession.h"
#include "os/runloop/Queue.h"
#include "os/services/WeChatClient.h"
#include "os/ui/Window.h"

using os::services::WeChatClient;

namespace {

// The QQ share and Weibo answers that come back through the return URLs go to the
// share manager.
[[maybe_unused]] const bool kShareManagerReceiver = [] {
  PXAppDelegate::shareManagerProvider = []() -> os::ObjectRef { return PXShareManager::defaultCloudManger(); };
  return true;
}();

// The OAuth access-token address of an application. It carries the application's
// secret: it is never written to a log.
std::string accessTokenURL(const std::string& appId, const std::string& secret, const std::string& code) {
  return PXShareKeys::weiXinOAuthURL() + "/sns/oauth2/access_token?appid=" + PXStringCode::urlEncode(appId) +
         "&secret=" + PXStringCode::urlEncode(secret) + "&code=" + PXStringCode::urlEncode(code) +
         "&grant_type=authorization_code";
}

// A plain GET of the address on the global queue; the reply's bytes (none when
// nothing came back) are handed to `done` on the main queue.
void exchangeCode(const std::string& url, std::function<void(const os::Bytes&)> done) {
  os::dispatchAsync(os::globalQueue(), [url, done = std::move(done)] {
    os::net::TaskResult r = os::net::Session::shared().sendSynchronous(os::net::URLRequest(url));
    os::Bytes data = std::move(r.data);
    os::dispatchAsync(os::mainQueue(), [data = std::move(data), done] { done(data); });
  });
}

// The reply of a code exchange read as JSON; empty when it is not a dictionary. A
// refusal of the service (no "openid") still goes on: the API server's answer to the
// incomplete record is what the user is shown.
os::Dictionary exchangeReply(const os::Bytes& data) {
  os::Value v = PXJSONUtils::JsonDataToObject(data);
  return v.isDictionary() ? v.dict() : os::Dictionary{};
}

void showOnKeyWindow(const std::string& text) {
  PXAppUtils::showAutoHideMessage_onView(text, os::ui::Window::keyWindow());
}

std::string textOf(const os::Value& v) { return v.isString() ? v.str() : (v.isNumber() ? v.description() : ""); }

}  // namespace

void PXAppDelegate::onResp(const os::services::WXBaseResp& resp) {
  auto manager = PXShareManager::defaultCloudManger();
  if (dynamic_cast<const os::services::WXSendMessageToWXResp*>(&resp)) {
    if (resp.errCode == os::services::WXSuccess) manager->logAndClearCurrentShare();
    return;
  }
  auto* auth = dynamic_cast<const os::services::WXSendAuthResp*>(&resp);
  if (!auth) return;
  // Only an answer to a request this application sent, once.
  std::optional<std::string> kind = manager->takeWeiXinAuthState(auth->state);
  if (!kind) return;
  if (*kind == PXShareManager::kWeiXinBindState) {
    // The binding is answered: later sign-ins and shares of this run go out under
    // the sign-in application again.
    WeChatClient::registerApp(PXShareKeys::weiXinLoginAppId());
    if (auth->errCode != os::services::WXSuccess) {
      bingCallback = nullptr;
      return;
    }
    getWeiXinOpenId(auth->code);
    return;
  }
  if (*kind == PXShareManager::kWeiXinLoginState && auth->errCode == os::services::WXSuccess)
    getWeiXinTokenByCode(auth->code);
}

void PXAppDelegate::getWeiXinTokenByCode(const std::string& code) {
  exchangeCode(accessTokenURL(PXShareKeys::weiXinLoginAppId(), PXShareKeys::weiXinLoginAppSecret(), code),
               os::bindWeak(weakSelf(), [](const std::shared_ptr<PXAppDelegate>& self, const os::Bytes& data) {
                 if (data.empty()) return;  // no reply: the sign-in ends quietly
                 os::Dictionary reply = exchangeReply(data);
                 // "number", "numberToken", "srcType", "unionId", ending before the
                 // first missing value.
                 const std::pair<const char*, os::Value> fields[] = {
                     {"number", reply.get("openid")},
                     {"numberToken", reply.get("access_token")},
                     {"srcType", os::Value(1)},
                     {"unionId", reply.get("unionid")},
                 };
                 os::Dictionary record;
                 for (const auto& [key, value] : fields) {
                   if (value.isNil()) break;
                   record.set(key, value);
                 }
                 if (auto user = PXUserInfoManager::instance()) user->loginType = 2;
                 self->venderLoginWithInfo(record);
               }));
}

void PXAppDelegate::bindingWeixin(std::function<void()> callback) {
  bingCallback = std::move(callback);
  if (!WeChatClient::isWXAppInstalled()) {
    PXAppUtils::showMessageOnWindow("请先安装微信");
    return;
  }
  WeChatClient::registerApp(PXShareKeys::weiXinBindAppId());
  PXShareManager::defaultCloudManger()->weiXinAuthorizeWithState(PXShareManager::kWeiXinBindState);
}

void PXAppDelegate::getWeiXinOpenId(const std::string& code) {
  exchangeCode(accessTokenURL(PXShareKeys::weiXinBindAppId(), PXShareKeys::weiXinBindAppSecret(), code),
               os::bindWeak(weakSelf(), [](const std::shared_ptr<PXAppDelegate>& self, const os::Bytes& data) {
                 if (data.empty()) return;
                 os::Dictionary reply = exchangeReply(data);
                 self->uploadOpenId_unionId(reply.get("openid"), reply.get("unionid"));
               }));
  // The binding screen hears back as soon as the exchange is under way; the binding's
  // outcome shows on the key window when the API server answers.
  if (bingCallback) {
    auto cb = std::move(bingCallback);
    bingCallback = nullptr;
    cb();
  }
}

void PXAppDelegate::uploadOpenId_unionId(const os::Value& openId, const os::Value& unionId) {
  auto user = PXUserInfoManager::instance();
  os::Dictionary params;
  params.set("uid", PXUserInfoManager::currentUid());
  params.set("loginKey", user ? user->loginKey : std::string());
  params.set("unionId", unionId);
  params.set("openId", openId);
  api::post("score.boundWechat", params, [](const api::Reply& r) {
    if (r.failed())
      showOnKeyWindow(r.error ? r.error->message() : std::string());
    else
      showOnKeyWindow(textOf(r.state ? r.result : r.dict.get("msg")));
  });
}
