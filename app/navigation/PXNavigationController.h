#pragma once
// PXNavigationController — the navigation controller of the main tabs and of the
// stacks the application presents: it sets the application-wide bar colours (bar
// "#22CF70", white items, back arrow and title) and hides the tab bar on every
// pushed screen. Its set-up replaces VNTNavigationController's, so it uses the
// platform's standard transitions and swipe-back (no screenshots are kept).
//
// BaseNavigationController — presented modally over a placeholder first screen:
// going back to the placeholder dismisses the whole stack instead.

#include "app/navigation/VNTNavigationController.h"

class PXNavigationController : public VNTNavigationController {
  OS_CLASS(PXNavigationController, VNTNavigationController)
 public:
  void viewDidLoad() override;
  void pushViewController_animated(const os::ui::ViewControllerRef& controller, bool animated) override;
  os::ui::ViewControllerRef popViewControllerAnimated(bool animated) override;
};

class BaseNavigationController : public os::ui::NavigationController {
  OS_CLASS(BaseNavigationController, os::ui::NavigationController)
 public:
  os::ui::ViewControllerRef popViewControllerAnimated(bool animated) override;
};
