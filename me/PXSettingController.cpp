#include "me/PXSettingController.h"

#include "app/PXAppDelegate.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "messaging/PXXMPPManager.h"

OS_REGISTER(PXSettingController) {
  c.method("logout", 0, [](PXSettingController& self, const os::Args&) {
    self.logout();
    return os::Value();
  });
}

void PXSettingController::setUI() {
  PXBaseViewController::setUI();
  setTitle("设置");
  view()->setBackgroundColor(os::ui::Color::rgb255(0xf0, 0xf0, 0xf0));
}

void PXSettingController::logout() {
  auto user = PXUserInfoManager::instance();
  os::Dictionary params{{"uid", user->uid()}, {"loginKey", user->loginKey}};
  api::post("user.loginOut", params, [](const api::Reply& r) {
    if (!r.ok()) return;
    if (auto user = PXUserInfoManager::instance()) user->setUserLogined(false);
    // The messaging client's logout closes it and shows the login screen itself;
    // showing it here as well would build the login screen twice.
    if (auto xmpp = PXXMPPManager::instance())
      xmpp->logoutLCWithAPP();
    else if (auto app = PXAppDelegate::sharedAppDelegate())
      app->createLoginRegisterModule();
  });
}
