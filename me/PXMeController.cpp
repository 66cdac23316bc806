#include "me/PXMeController.h"

#include "app/session/PXUserInfoManager.h"

OS_REGISTER(PXMeController) {}

void PXMeController::setUI() {
  PXBaseViewController::setUI();
  setTitle("我");
  view()->setBackgroundColor(os::ui::Color::rgb255(0xf0, 0xf0, 0xf0));
  nameLabel_ = std::make_shared<os::ui::Label>(os::ui::makeRect(0, 120, view()->bounds().width(), 30));
  nameLabel_->setTextAlignment(os::ui::TextAlignment::Center);
  view()->addSubview(nameLabel_);
}

void PXMeController::viewWillAppear(bool animated) {
  PXBaseViewController::viewWillAppear(animated);
  auto user = PXUserInfoManager::instance();
  os::Value nick = user && user->userInfoDict.isDictionary() ? user->userInfoDict.dict().get("nickName") : os::Value();
  if (nameLabel_) nameLabel_->setText(nick.isString() ? nick.str() : std::string());
}
