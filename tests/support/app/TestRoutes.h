#pragma once
// A stand-in for the application's shell in the tests of the app core and the
// features, which do not link it: installed as the application's delegate, it is
// what PXAppRoutes::shared() answers, and it records what was asked of it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/PXAppRoutes.h"
#include "os/system/Application.h"

namespace px::test {

class TestRoutes : public os::ApplicationDelegate, public PXAppRoutes {
 public:
  // A fresh one as the application's delegate (AppTest resets the application).
  static std::shared_ptr<TestRoutes> install() {
    auto routes = std::make_shared<TestRoutes>();
    os::Application::shared().setDelegate(routes);
    return routes;
  }

  struct EnteredLive {
    std::int64_t liveId = 0;
    os::ui::ViewControllerRef controller;
    std::int32_t type = 0;
  };

  int mainModules = 0;
  int loginModules = 0;
  std::vector<os::Dictionary> vendorLogins;
  std::vector<std::function<void()>> bindings;  // the callbacks, not yet run
  std::vector<EnteredLive> enteredLives;
  std::vector<std::string> homePageTids;
  std::vector<std::shared_ptr<PXOtherHomePageHeadModel>> homePageHeads;  // null where none was handed
  os::ui::ViewControllerRef homePage;  // what otherHomePageWithTid answers
  std::int64_t unreadCount = 0;
  std::function<std::int64_t()> unread;  // when set, answers unreadMessageCount instead

  void createMainModule() override { ++mainModules; }
  void createLoginRegisterModule() override { ++loginModules; }
  void venderLoginWithInfo(os::Dictionary info) override { vendorLogins.push_back(std::move(info)); }
  void bindingWeixin(std::function<void()> callback) override { bindings.push_back(std::move(callback)); }
  void enterLiveWithId_currentController_type(std::int64_t liveId, const os::ui::ViewControllerRef& controller,
                                              std::int32_t type) override {
    enteredLives.push_back({liveId, controller, type});
  }
  os::ui::ViewControllerRef otherHomePageWithTid(const std::string& tid,
                                                 std::shared_ptr<PXOtherHomePageHeadModel> headModel = nullptr) override {
    homePageTids.push_back(tid);
    homePageHeads.push_back(std::move(headModel));
    return homePage;
  }
  int meScreens = 0;  // how often meControllerWithBackButton was asked
  os::ui::ViewControllerRef meScreen;  // what it answers
  os::ui::ViewControllerRef meControllerWithBackButton() override {
    ++meScreens;
    return meScreen;
  }
  std::int64_t unreadMessageCount() override { return unread ? unread() : unreadCount; }
};

}  // namespace px::test
