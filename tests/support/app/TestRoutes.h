#pragma once
// A stand-in for the application's shell in the tests of the app core and the
// features, which do not link it: installed as the application's delegate, it is
// what PXAppRoutes::shared() answers, it holds what PXAppState::shared() answers,
// and it records what was asked of it. A test that opens a home page or the me page
// through an area's road serves that road with it (recordHomePages, recordMeScreens).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/PXAppRoutes.h"
#include "app/session/PXAppState.h"
#include "app/PXRoute.h"
#include "app/session/PXOtherHomePageHeadModel.h"
#include "os/system/Application.h"

namespace px::test {

class TestRoutes : public os::ApplicationDelegate, public PXAppRoutes, public PXAppState::Holder {
 public:
  // A fresh one as the application's delegate (AppTest resets the application).
  static std::shared_ptr<TestRoutes> install() {
    auto routes = std::make_shared<TestRoutes>();
    routes->self_ = routes;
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
  os::ui::ViewControllerRef homePage;  // what a road served by recordHomePages answers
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
  int meScreens = 0;  // how often a road served by recordMeScreens was taken
  os::ui::ViewControllerRef meScreen;  // what it answers
  std::int64_t unreadMessageCount() override { return unread ? unread() : unreadCount; }

  // Serves `road`, a road to a user's home page (the tid first; a header model or a
  // follow listener may follow), with this stand-in: it notes the tid and the header
  // model (null where none is handed) and answers homePage.
  template <class... Rest>
  void recordHomePages(PXRoute<os::ui::ViewControllerRef(const std::string&, Rest...)>& road) {
    road.serve([weak = self_](const std::string& tid, Rest... rest) -> os::ui::ViewControllerRef {
      auto self = weak.lock();
      if (!self) return nullptr;
      self->homePageTids.push_back(tid);
      std::shared_ptr<PXOtherHomePageHeadModel> head;
      (keepHead(head, rest), ...);
      self->homePageHeads.push_back(std::move(head));
      return self->homePage;
    });
  }
  // Serves `road`, a road to the me page, with this stand-in: it counts and answers
  // meScreen.
  void recordMeScreens(PXRoute<os::ui::ViewControllerRef()>& road) {
    road.serve([weak = self_]() -> os::ui::ViewControllerRef {
      auto self = weak.lock();
      if (!self) return nullptr;
      ++self->meScreens;
      return self->meScreen;
    });
  }

 private:
  using Head = std::shared_ptr<PXOtherHomePageHeadModel>;
  static void keepHead(Head& kept, const Head& head) { kept = head; }
  template <class T>
  static void keepHead(Head&, const T&) {}

  std::weak_ptr<TestRoutes> self_;
};

}  // namespace px::test
