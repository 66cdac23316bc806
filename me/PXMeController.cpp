#include "me/PXMeController.h"

#include "app/session/PXUserInfoManager.h"
#include "os/system/NotificationCenter.h"

OS_REGISTER(PXMeController) {}

void PXMeController::setUI() {
  PXBaseViewController::setUI();
  setTitle("我");
  view()->setBackgroundColor(os::ui::Color::rgb255(0xf0, 0xf0, 0xf0));
  nameLabel_ = std::make_shared<os::ui::Label>(os::ui::makeRect(0, 120, view()->bounds().width(), 30));
  nameLabel_->setTextAlignment(os::ui::TextAlignment::Center);
  view()->addSubview(nameLabel_);
  elfLabel_ = std::make_shared<os::ui::Label>(os::ui::makeRect(0, 160, view()->bounds().width(), 30));
  elfLabel_->setTextAlignment(os::ui::TextAlignment::Center);
  view()->addSubview(elfLabel_);
}

void PXMeController::addNotificationObserver() {
  // A newly received elf shows at once.
  std::weak_ptr<PXMeController> weak = std::static_pointer_cast<PXMeController>(shared_from_this());
  os::NotificationCenter::defaultCenter().addObserver(shared_from_this(), "successAdoptedElfNotification",
                                                      [weak](const os::Notification&) {
                                                        if (auto self = weak.lock()) self->reloadElfState();
                                                      });
}

void PXMeController::reloadElfState() {
  auto user = PXUserInfoManager::instance();
  if (!elfLabel_ || !user) return;
  if (user->result == 0) elfLabel_->setText(user->petNick);
  else if (user->result == 11) elfLabel_->setText("未携带");
  else if (user->result == 12) elfLabel_->setText("未获得");
}

void PXMeController::viewWillAppear(bool animated) {
  PXBaseViewController::viewWillAppear(animated);
  auto user = PXUserInfoManager::instance();
  os::Value nick = user && user->userInfoDict.isDictionary() ? user->userInfoDict.dict().get("nickName") : os::Value();
  if (nameLabel_) nameLabel_->setText(nick.isString() ? nick.str() : std::string());
  reloadElfState();
}
