#pragma once
// The application launched against the devserver's sample world and signed in, on
// the home tab: the home screen with its three feeds loaded.

#include "app/shell/ShellFixture.h"
#include "app/tabbar/PXTabBarController.h"
#include "feeds/PXFocusController.h"
#include "feeds/PXHotspotController.h"
#include "feeds/PXIndexController.h"
#include "feeds/PXNewestController.h"
#include "os/services/LocationManager.h"

namespace px::test {

class FeedsTest : public ShellTest {
 protected:
  FeedsTest() { os::services::LocationManager::setConfiguredPlace(std::nullopt); }
  ~FeedsTest() override { os::services::LocationManager::reset(); }

  std::shared_ptr<PXIndexController> launchHome() {
    storeDemoLogin();
    launch();
    loop().advance(0.5);
    settle();
    auto tabs = rootAs<PXTabBarController>();
    EXPECT_TRUE(tabs);
    auto index = tabs ? tabs->indexController.lock() : nullptr;
    EXPECT_TRUE(index);
    return index;
  }
  template <class T>
  static std::shared_ptr<T> list(const std::shared_ptr<PXIndexController>& index, std::size_t section) {
    return std::dynamic_pointer_cast<T>(index->viewControllerArray().at(section));
  }
  // The server has seen `count` calls of the command and their replies have landed.
  void settleCalls(const std::string& command, std::size_t count) {
    EXPECT_TRUE(server().waitForCalls(count, 5, command)) << command;
    settle();
  }
  // Every call of the command whose parameter `key` reads as the number `value`.
  std::size_t callsWith(const std::string& command, const std::string& key, std::int64_t value) {
    std::size_t n = 0;
    for (const auto& c : server().calls(command))
      if (c.params.dict()[key].toInt() == value) ++n;
    return n;
  }
};

}  // namespace px::test
