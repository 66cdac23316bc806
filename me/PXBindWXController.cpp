/*
 * Shows a single button that starts the WeChat binding and runs completion when the app's routes
 * object calls back.
 */
#include "me/PXBindWXController.h"

#include "app/PXAppRoutes.h"
#include "app/utils/PXAppUtils.h"
#include "os/runloop/Bind.h"

OS_REGISTER(PXBindWXController) {
  // The button finds its action by this name, so it must match the string given to
  // addTarget_action_forControlEvents in setUI.
  c.method("bindWeixin", 0, [](PXBindWXController& self, const os::Args&) {
    self.bindWeixin();
    return os::Value();
  });
}

void PXBindWXController::setUI() {
  PXBaseViewController::setUI();
  setTitle("绑定微信");
  bindButton_ = os::ui::Button::buttonWithType(os::ui::ButtonType::Custom);
  bindButton_->setFrame({{40, 200}, {view()->bounds().width() - 80, 44}});
  bindButton_->setTitle_forState("绑定微信", os::ui::ControlStateNormal);
  bindButton_->setBackgroundColor(PXAppUtils::colorWithHexString("#22CF70"));
  bindButton_->layer().setCornerRadius(22);
  bindButton_->addTarget_action_forControlEvents(shared_from_this(), "bindWeixin", os::ui::ControlEventTouchUpInside);
  view()->addSubview(bindButton_);
}

void PXBindWXController::bindWeixin() {
  auto app = PXAppRoutes::shared();
  if (!app) return;
  // Bound weakly, so a pending binding does not keep the page alive.
  app->bindingWeixin(os::bindWeak(self<PXBindWXController>(), [](PXBindWXController& self) {
    if (self.completion) self.completion();
  }));
}
