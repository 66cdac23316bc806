#include "feeds/PXIndexController.h"

#include "app/PXAppRoutes.h"
#include "room/PXLiveManager.h"

OS_REGISTER(PXIndexController) {
  c.method("shouldRefresh", 0, [](PXIndexController& self, const os::Args&) {
    self.shouldRefresh();
    return os::Value();
  });
}

void PXIndexController::setUI() {
  PXBaseViewController::setUI();
  setTitle("首页");
  view()->setBackgroundColor(os::ui::Color::rgb255(0xf0, 0xf0, 0xf0));
  titleLabel_ = std::make_shared<os::ui::Label>(os::ui::makeRect(0, 120, view()->bounds().width(), 30));
  titleLabel_->setText("首页");
  titleLabel_->setTextAlignment(os::ui::TextAlignment::Center);
  titleLabel_->setTextColor(os::ui::Color::rgb255(0x33, 0x33, 0x33));
  view()->addSubview(titleLabel_);
}

void PXIndexController::viewDidAppear(bool animated) {
  PXBaseViewController::viewDidAppear(animated);
  auto app = PXAppRoutes::shared();
  if (app && app->liveId >= 1) {
    if (auto live = PXLiveManager::instance())
      live->enterLiveWithId_currentController_type(app->liveId, std::static_pointer_cast<os::ui::ViewController>(shared_from_this()), 1);
    app->liveId = 0;
  }
}

void PXIndexController::shouldRefresh() { ++refreshCount_; }
