// An elf received on the my-elf page shows in the me tab at once: the me tab and the
// elf page are two features, met only through the signed-in user's elf state and the
// adoption notice.

#include <gtest/gtest.h>

#include "app/session/PXUserInfoManager.h"
#include "devserver/world/SampleWorld.h"
#include "elves/public/PXCanReceiveElfView.h"
#include "elves/PXMyElfController.h"
#include "me/PXMeController.h"
#include "os/runloop/Clock.h"
#include "os/ui/Window.h"
#include "tests/shell/ShellFixture.h"

namespace ElfAdoptionMeTabTest_ {

class ElfAdoptionMeTabTest : public px::test::ShellTest {
 protected:
  ElfAdoptionMeTabTest() { devserver::world::setElvesClock([] { return os::Clock::now(); }); }
  ~ElfAdoptionMeTabTest() override { devserver::world::setElvesClock(nullptr); }

  template <class T>
  std::shared_ptr<T> show(std::shared_ptr<T> screen) {
    auto w = os::ui::Window::keyWindow();
    screen->view()->setFrame(w->bounds());
    w->addSubview(screen->view());
    settle();
    return screen;
  }
  // The detail of the me tab's elf row.
  static std::string elfRowText(const std::shared_ptr<PXMeController>& me) {
    for (auto& section : me->operationArray())
      for (auto& row : section)
        if (row->title && row->title->string() == "我的精灵") return row->detailText ? row->detailText->string() : "";
    return "(no row)";
  }
};

TEST_F(ElfAdoptionMeTabTest, AnAdoptedElfShowsInTheMeTab) {
  storeDemoLogin();
  launch();
  settle();
  auto user = PXUserInfoManager::instance();
  user->result = 12;
  auto me = show(std::make_shared<PXMeController>());
  me->viewWillAppear(false);
  settle();
  EXPECT_EQ(elfRowText(me), "未获得");

  auto page = show(std::make_shared<PXMyElfController>());
  ASSERT_TRUE(waitFor([&] { return page->canReceiveElfView && !page->canReceiveElfView->elfArr.empty(); }));
  std::size_t before = server().calls().size();
  page->canReceiveElfView->btn->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  ASSERT_TRUE(waitFor([&] { return page->adoptedElfPromptView != nullptr; }));
  EXPECT_GT(server().calls().size(), before);
  EXPECT_EQ(user->result, 0);
  // The adoption notice reloads the me tab, whose elf row shows the carried elf.
  ASSERT_TRUE(waitFor([&] { return elfRowText(me) == page->canReceiveElfView->elfArr[0]->nick; }))
      << elfRowText(me);
  settle();
}

}  // namespace ElfAdoptionMeTabTest_
