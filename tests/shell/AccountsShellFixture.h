#pragma once
// The accounts screens on the real shell's window (PXAppDelegate as the
// application's delegate), for the roads that end in the shell's root modules:
// the sign-in outcomes, the vendor sign-ins, the road from registration to sign-out.
// The helpers are those of tests/accounts/AccountsFixture.h.

#include <memory>

#include "shell/PXAppDelegate.h"
#include "shell/PXTabBarController.h"
#include "os/ui/NavigationController.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/shell/ShellFixture.h"

namespace px::test {

class AccountsShellTest : public AccountsTestOn<ShellTest> {
 protected:
  AccountsShellTest() {
    app_ = std::make_shared<PXAppDelegate>();
    os::Application::shared().setDelegate(app_);
  }

  std::shared_ptr<os::ui::Window> window() override { return app_->window; }
  std::shared_ptr<PXAppDelegate> app() { return app_; }

  bool mainModuleShown() { return rootAs<PXTabBarController>() != nullptr; }
  // The top screen of the navigation controller presented on the window's root.
  os::ui::ViewControllerRef presentedTop() {
    auto root = std::dynamic_pointer_cast<os::ui::ViewController>(app_->window->rootViewController());
    auto presented = root ? std::dynamic_pointer_cast<os::ui::NavigationController>(root->presentedViewController()) : nullptr;
    return presented ? presented->topViewController() : nullptr;
  }
};

}  // namespace px::test
