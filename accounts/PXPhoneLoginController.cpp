/*
 * Shows the phone sign-in screen and, once a sign-in has succeeded, stores the user and opens the
 * main module. While loading, the screen records itself in PXAppRoutes as modalLoginController.
 * signInSucceededWithReply() takes the finished reply and does the rest.
 */
#include "accounts/PXPhoneLoginController.h"

#include "app/PXAppRoutes.h"
#include "app/session/PXUserInfoManager.h"

OS_REGISTER(PXPhoneLoginController) {}

void PXPhoneLoginController::viewDidLoad() {
  PXBaseViewController::viewDidLoad();
  setTitle("手机号登录");
  view()->setBackgroundColor(os::ui::Color::rgb255(0xf0, 0xf0, 0xf0));
  hintLabel_ = std::make_shared<os::ui::Label>(os::ui::makeRect(20, 100, view()->bounds().width() - 40, 30));
  hintLabel_->setText("请输入手机号和密码");
  view()->addSubview(hintLabel_);
  // The shared pointer is taken from the object itself, so the controller must already be owned by
  // a shared_ptr when its view loads.
  if (auto app = PXAppRoutes::shared())
    app->modalLoginController = std::static_pointer_cast<os::ui::ViewController>(shared_from_this());
}

// The order matters: the user is filled in and written out before the main module is built, so
// that its screens find the new user. A "loginKey" that is not text is stored as empty text.
void PXPhoneLoginController::signInSucceededWithReply(const os::Dictionary& reply) {
  auto user = PXUserInfoManager::instance();
  user->loginType = 4;
  user->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(reply.get("user"), reply.get("account"),
                                                                     reply.get("userValue"),
                                                                     (reply.get("loginKey").isString() ? reply.get("loginKey").str() : std::string()),
                                                                     reply.get("number"), reply.get("giftTop"));
  user->writeToSandBox();
  if (auto app = PXAppRoutes::shared()) app->createMainModule();
}
