/*
 * Adapts two navigation stacks to the application: one sets the shared bar colours and hides the
 * tab bar on pushed screens, the other closes itself when a pop would uncover its first screen.
 */
#include "app/navigation/PXNavigationController.h"

#include "app/utils/PXAppUtils.h"

using namespace os::ui;

OS_REGISTER(PXNavigationController) {}
OS_REGISTER(BaseNavigationController) {}

void PXNavigationController::viewDidLoad() {
  // Not VNTNavigationController's set-up: the platform's own transitions serve here.
  NavigationController::viewDidLoad();
  auto& a = NavigationBar::appearance();
  a.barTintColor = PXAppUtils::colorWithHexString("#22CF70");
  a.tintColor = Color::white();
  // Starts from the attributes already set, so that a font, say, survives the colour change.
  TextAttributes title = a.titleTextAttributes.value_or(TextAttributes{});
  title.foregroundColor = Color::white();
  a.titleTextAttributes = title;
  navigationBar()->setNeedsDisplay();
  navigationBar()->reloadItems();
}

void PXNavigationController::pushViewController_animated(const ViewControllerRef& controller, bool animated) {
  // The tab bar shows only on the first screen of each tab.
  if (controller && !viewControllers().empty()) controller->setHidesBottomBarWhenPushed(true);
  VNTNavigationController::pushViewController_animated(controller, animated);
}

ViewControllerRef PXNavigationController::popViewControllerAnimated(bool animated) {
  return VNTNavigationController::popViewControllerAnimated(animated);
}

ViewControllerRef BaseNavigationController::popViewControllerAnimated(bool animated) {
  // With three screens a pop leaves two; with two it would show the placeholder, so the stack is
  // dismissed and no popped controller is returned.
  if (viewControllers().size() > 2) return NavigationController::popViewControllerAnimated(animated);
  dismissViewControllerAnimated_completion(animated);
  return nullptr;
}
