// PXAppDelegate: the device token of remote notifications, the push that opens a
// followed anchor's live, and the URLs by which WeChat, QQ and Weibo come back.

#include "shell/PXAppDelegate.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXConfig.h"
#include "os/services/PushInstallation.h"
#include "os/services/VendorURLHandlers.h"
#include "os/system/UserDefaults.h"
#include "app/PXAppRoutes.h"

namespace {

// An empty prefix matches nothing. Without that test, comparing zero characters would succeed for
// every URL, so an unset WeChat id would claim them all.
bool hasPrefix(const std::string& s, const std::string& prefix) {
  return !prefix.empty() && s.compare(0, prefix.size(), prefix) == 0;
}

// The token data as the platform describes it ("<0a1b2c3d 4e5f...>"), less its
// angle brackets and spaces: lower-case hex.
std::string tokenText(const os::Bytes& token) {
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned char c : token) {
    // The high half of the byte goes first and each byte gives two digits, so 0x0a becomes "0a"
    // with its leading zero kept. The unsigned type keeps both indexes within 0 to 15.
    text += hex[c >> 4];
    text += hex[c & 15];
  }
  return text;
}

}  // namespace

void PXAppDelegate::application_didRegisterForRemoteNotificationsWithDeviceToken(os::Application& app,
                                                                                 const os::Bytes& token) {
  std::string text = tokenText(token);
  // The defaults are written when the token differs from the one held or when none is held yet, so
  // a launch that reports the same token skips the write.
  if (appState->deviceToken.empty() || appState->deviceToken != text) {
    appState->deviceToken = text;
    os::UserDefaults::standard().setObject_forKey(text, kDeviceTokenKey);
    os::UserDefaults::standard().synchronize();
  }
  try {
    auto record = os::services::PushInstallation::currentInstallation();
    // By now the token text is already stored, so having no installation record ends only the push
    // registration.
    if (!record) return;
    record->setDeviceTokenFromData(token);
    record->setDeviceProfile("online3");
    std::string uid = PXUserInfoManager::currentUid();
    // A uid already on the record is replaced by the current one; a record without the key gets it
    // added.
    if (!record->objectForKey("uid").isNil())
      record->setObject_forKey(uid, "uid");
    else
      record->addObject_forKey(uid, "uid");
    record->saveInBackground();
    record->saveEventually();
  } catch (...) {
    // The push client's failures are its own; the stored token stays.
  }
}

void PXAppDelegate::application_didReceiveRemoteNotification(os::Application& app, const os::Dictionary& payload) {
  if (payload.get("type").toInt() != 55) return;
  // Both are weak references, so a push is dropped only while one of those screens is still alive,
  // and the user is not pulled out of it.
  if (appState->currentLiveController.lock() || appState->currentWatchController.lock()) return;
  enterLiveWithId_currentController_type(payload.get("lid").toInt(), indexViewController.lock(), 1);
}

bool PXAppDelegate::application_handleOpenURL(os::Application& app, const std::string& url) {
  using os::services::VendorURLHandlers;
  auto& config = PXConfig::shared();
  auto self = shared_from_this();
  // Sign-in and binding run under separate WeChat application ids, so a return under either goes
  // to the same slot; the answer then reaches onResp.
  if (hasPrefix(url, config.get("wechat.loginAppId")) || hasPrefix(url, config.get("wechat.bindAppId"))) {
    VendorURLHandlers::handle(VendorURLHandlers::Slot::WeChat, url, self);
    return true;
  }
  if (hasPrefix(url, "tencent" + config.get("qq.appId")))
    return VendorURLHandlers::handle(VendorURLHandlers::Slot::QQSignIn, url, nullptr);
  if (hasPrefix(url, "wb" + config.get("weibo.appKey")))
    return VendorURLHandlers::handle(VendorURLHandlers::Slot::Weibo, url, shareManagerReceiver());
  return true;
}

// This differs from application_handleOpenURL in the QQ branch, which can also pass the URL on to
// the share manager.
bool PXAppDelegate::application_openURL_sourceApplication_annotation(os::Application& app, const std::string& url,
                                                                     const std::string& sourceApplication,
                                                                     const os::Value& annotation) {
  using os::services::VendorURLHandlers;
  auto& config = PXConfig::shared();
  auto self = shared_from_this();
  if (hasPrefix(url, config.get("wechat.loginAppId")) || hasPrefix(url, config.get("wechat.bindAppId"))) {
    VendorURLHandlers::handle(VendorURLHandlers::Slot::WeChat, url, self);
    return true;
  }
  if (hasPrefix(url, "tencent" + config.get("qq.appId"))) {
    // Sign-in and share returns carry the same "tencent" prefix, so the share handler is tried
    // only after the sign-in handler declines the URL.
    if (VendorURLHandlers::handle(VendorURLHandlers::Slot::QQSignIn, url, nullptr)) return true;
    return VendorURLHandlers::handle(VendorURLHandlers::Slot::QQShare, url, shareManagerReceiver());
  }
  if (hasPrefix(url, "wb" + config.get("weibo.appKey")))
    return VendorURLHandlers::handle(VendorURLHandlers::Slot::Weibo, url, shareManagerReceiver());
  // A URL that matches no vendor is still reported as handled.
  return true;
}
