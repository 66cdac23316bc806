// The manage panel as a view: what it offers for the viewer's and the user's roles,
// and its slide to the window's centre and away on the manual clock, by taps.
#include <gtest/gtest.h>

#include "os/ui/Window.h"
#include "room/overlay/PXUserManagerView.h"
#include "tests/support/os/MainLoop.h"

namespace user_manager_view_test {

using namespace os::ui;
using os::Point;

class UserManagerViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_shared<Window>(Screen::main().bounds());
    window->makeKeyAndVisible();
  }
  static std::shared_ptr<ManagerViewModel> model(bool isAnchor, bool userIsManager) {
    auto m = std::make_shared<ManagerViewModel>();
    m->isAnchor = isAnchor;
    m->userIsManager = userIsManager;
    return m;
  }
  static std::string title(const Button& b) { return b.titleForState(ControlStateNormal).value_or(""); }
  // The middle of `v` in the window.
  Point middleOf(const View& v) { return v.convertPoint_toView({v.width() / 2, v.height() / 2}, nullptr); }

  px::test::MainLoop loop;
  WindowRef window;
};

TEST_F(UserManagerViewTest, TheAnchorManagesTheUserAndAnyoneElseOnlyGoesBack) {
  struct Case {
    bool isAnchor, userIsManager;
    const char* appointTitle;
    bool manageShown;
  } cases[] = {
      {true, false, "设为管理员", true},
      {true, true, "撤销管理员", true},
      {false, false, "设为管理员", false},
      {false, true, "撤销管理员", false},
  };
  auto view = PXUserManagerView::userManagerView();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "anchor " << c.isAnchor << ", user is manager " << c.userIsManager);
    view->setManagerViewModel(model(c.isAnchor, c.userIsManager));
    EXPECT_EQ(title(*view->addAdminButton), c.appointTitle);
    EXPECT_EQ(!view->addAdminButton->isHidden(), c.manageShown);
    EXPECT_EQ(!view->adminListButton->isHidden(), c.manageShown);
    EXPECT_EQ(title(*view->adminListButton), "管理员列表");
    EXPECT_FALSE(view->backButton->isHidden());
    EXPECT_EQ(title(*view->backButton), "返回");
    // The back control is the last row the panel shows.
    EXPECT_EQ(view->backButton->frame().maxY(), view->height());
  }
}

TEST_F(UserManagerViewTest, ItRisesToTheWindowsCentreAndGoesOnATapAroundItOrOnItsBackControl) {
  auto view = PXUserManagerView::userManagerView();
  view->setManagerViewModel(model(true, false));
  int appoints = 0;
  view->addAdminButton->addAction_forControlEvents([&](Control&, Event*) { ++appoints; }, ControlEventTouchUpInside);
  double W = window->width(), H = window->height();

  view->show();
  auto cover = view->backCoverView();
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->superview(), window);
  EXPECT_EQ(cover->frame(), window->bounds());
  EXPECT_EQ(view->superview(), cover);
  auto shownY = [&] { return std::get<double>(view->layer().presentationValue("position.y")) - view->height() / 2; };
  EXPECT_EQ(shownY(), H) << "it starts at the window's bottom edge";
  loop.advance(0.15);
  EXPECT_GT(shownY(), H / 2 - view->height() / 2);
  EXPECT_LT(shownY(), H);
  loop.advance(0.15);
  EXPECT_EQ(view->center(), (Point{W / 2, H / 2}));
  EXPECT_EQ(shownY(), H / 2 - view->height() / 2);

  // A tap on the panel itself keeps it; its own buttons still take their taps.
  window->tap(middleOf(*view->addAdminButton));
  loop.advance(0.3);
  EXPECT_EQ(appoints, 1);
  EXPECT_EQ(view->superview(), cover);
  // A tap on the cover around it slides it down and takes the cover away.
  window->tap({10, 10});
  loop.advance(0.3);
  EXPECT_FALSE(cover->superview());
  EXPECT_FALSE(view->superview());
  EXPECT_FALSE(view->isShown());

  // Again, and the back control takes it away.
  view->show();
  loop.advance(0.3);
  cover = view->backCoverView();
  ASSERT_TRUE(cover);
  window->tap(middleOf(*view->backButton));
  loop.advance(0.3);
  EXPECT_FALSE(cover->superview());
  EXPECT_FALSE(view->superview());
}

}  // namespace user_manager_view_test
