/*
 * Gives the page a light grey background on top of the base setup.
 */
#include "accounts/PXOtherHomePageController.h"

OS_REGISTER(PXOtherHomePageController) {}

void PXOtherHomePageController::setUI() {
  PXBaseViewController::setUI();
  view()->setBackgroundColor(os::ui::Color::rgb255(0xf0, 0xf0, 0xf0));
}
