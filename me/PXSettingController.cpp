#include "me/PXSettingController.h"

#include "app/PXAppRoutes.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "messaging/client/PXXMPPManager.h"
#include "messaging/store/DatabaseManager.h"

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
    if (auto db = DatabaseManager::instance()) db->restartDatabase();
    if (auto xmpp = PXXMPPManager::instance()) xmpp->disConnectServer();
    if (auto app = PXAppRoutes::shared()) app->createLoginRegisterModule();
  });
}
