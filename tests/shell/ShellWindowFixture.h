#pragma once
// The real shell's delegate and a key window over the share fixture's world: for
// tests that open screens of other areas through the shell (routes, screens made by
// class name) and need them on a window.

#include <memory>

#include "os/system/Application.h"
#include "os/ui/Window.h"
#include "shell/PXAppDelegate.h"
#include "tests/app/share/ShareFixture.h"

namespace px::test {

class ShellWindowFixture : public share_test::ShareFixture {
 protected:
  void SetUp() override {
    ShareFixture::SetUp();
    os::Application::shared().setDelegate(std::make_shared<PXAppDelegate>());
    window_ = std::make_shared<os::ui::Window>();
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    loop_.drainQueues(5);
    os::Application::shared().setDelegate(nullptr);
    ShareFixture::TearDown();
  }
  std::shared_ptr<os::ui::Window> window_;
};

}  // namespace px::test
