#include "accounts/PXVenderNameSetController.h"

#include "app/PXAppRoutes.h"

OS_REGISTER(PXVenderNameSetController) {}

void PXVenderNameSetController::setUI() {
  PXBaseViewController::setUI();
  setTitle("设置昵称");
  view()->setBackgroundColor(os::ui::Color::rgb255(0xf0, 0xf0, 0xf0));
}

void PXVenderNameSetController::confirmName(const std::string& name) {
  os::Dictionary info = dictM_.copy();
  info.set("nickName", name);
  if (auto app = PXAppRoutes::shared()) app->venderLoginWithInfo(info);
}
