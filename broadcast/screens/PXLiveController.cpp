#include "broadcast/screens/PXLiveController.h"

#include "app/PXAppRoutes.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"

OS_REGISTER(PXLiveController) {
  c.method("stopLiveStream", 0, [](PXLiveController& self, const os::Args&) {
    self.stopLiveStream();
    return os::Value();
  });
  c.method("shareBack", 0, [](PXLiveController& self, const os::Args&) {
    self.shareBack();
    return os::Value();
  });
}

PXLiveController::~PXLiveController() = default;  // the delegate holds it weakly

void PXLiveController::viewDidLoad() {
  PXBaseViewController::viewDidLoad();
  setTitle("开播");
  view()->setBackgroundColor(os::ui::Color::black());
  if (auto app = PXAppRoutes::shared())
    app->currentLiveController = std::static_pointer_cast<PXLiveController>(shared_from_this());
}

void PXLiveController::startOrStopLive() {
  auto user = PXUserInfoManager::instance();
  os::Dictionary params{{"uid", user ? user->uid() : std::string()}, {"type", living_ ? 2 : 1}};
  if (living_) params.set("lid", static_cast<long long>(liveId));
  living_ = !living_;
  api::post("live.startStop", params);
}

void PXLiveController::stopLiveStream() {
  if (living_) startOrStopLive();
}

void PXLiveController::shareBack() {
  if (!shareShouldStart) return;
  shareShouldStart = false;
  startOrStopLive();
}
