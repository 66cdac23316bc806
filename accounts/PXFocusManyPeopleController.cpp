#include "accounts/PXFocusManyPeopleController.h"

#include "app/PXAppRoutes.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"

OS_REGISTER(PXFocusManyPeopleController) {
  c.method("enterPexora", 0, [](PXFocusManyPeopleController& self, const os::Args&) {
    self.enterPexora();
    return os::Value();
  });
}

void PXFocusManyPeopleController::setUI() {
  PXBaseViewController::setUI();
  setTitle("推荐关注");
  view()->setBackgroundColor(os::ui::Color::rgb255(0xf0, 0xf0, 0xf0));
}

void PXFocusManyPeopleController::setRecommandUserArr(const os::Array& users) {
  users_ = users;
  chosenUids = os::Array();
  for (auto& u : users_) {
    os::Value uid = u.dict().get("uid");
    if (!uid.isNil()) chosenUids.push_back(uid);
  }
}

void PXFocusManyPeopleController::enterPexora() {
  std::string tids;
  for (auto& uid : chosenUids) tids += (tids.empty() ? "" : ",") + uid.description();
  if (!tids.empty()) {
    auto user = PXUserInfoManager::instance();
    os::Dictionary params{{"uid", user->uid()}, {"type", 5}, {"tids", tids}};
    api::post("mobile.relationsHandle", params);
  }
  if (auto app = PXAppRoutes::shared()) app->createMainModule();
}
