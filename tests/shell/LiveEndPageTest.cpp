// The live-end page: its figures from the room model, the main button's two roles,
// the share buttons under the store-review switch.

#include <gtest/gtest.h>

#include "app/share/PXShareManager.h"
#include "room/PXLiveEndController.h"
#include "models/PXLiveRoomModel.h"
#include "tests/shell/RoomFixture.h"

namespace live_end_page_test {

namespace {

using devserver::Reply;

// Pushes a live-end page for a hand-built room onto the home tab's navigation stack and reads its
// labels and buttons back. Each page test signs in first, because show() writes the review switch
// into the running application's state, and pops to the root before it shows the next page. Server
// answers are queued before the tap that asks for them. The duration cases need neither a page nor
// a launch, since they call a static function.
class LiveEndPageTest : public px::test::RoomTest {
 protected:
  // The switch and the room are set before the push, so the page finds both in place when it
  // loads. The switch is written on every call, so a page shown after a hidden one does not
  // inherit its setting.
  std::shared_ptr<PXLiveEndController> show(const std::string& anchorUid, bool focus, bool iOSHide = false) {
    app_->appState->isiOSHide = iOSHide;
    auto room = std::make_shared<PXLiveRoomModel>();
    room->liveId = 90;
    room->num = 321;
    room->income = 55;
    room->timeLong = 3600;
    room->anchor = anchor(anchorUid, "", focus);
    auto page = std::make_shared<PXLiveEndController>();
    page->setLiveRoomModel(room);
    nav()->pushViewController_animated(page, false);
    settle();
    return page;
  }
  static std::string title(const PXLiveEndController& p) {
    return p.button->titleForState(os::ui::ControlStateNormal).value_or("");
  }
};

// The hours part first appears at 3600 and does not wrap into days: 90061 is 25 * 3600 + 60 + 1,
// hence 25:01:01. A negative time keeps its sign in the seconds, as truncating division gives: -59
// / 60 is 0 with -59 left over.
TEST(LiveEndDuration, MinutesAndSecondsWithinTheHourThenHoursUncapped) {
  struct {
    std::int64_t t;
    const char* text;
  } cases[] = {{0, "00:00"},       {59, "00:59"},          {3599, "59:59"},
               {3600, "01:00:00"}, {90061, "25:01:01"},    {-59, "00:-59"}};
  for (auto& c : cases) EXPECT_EQ(PXLiveEndController::durationText(c.t), std::string("直播时长: ") + c.text) << c.t;
}

TEST_F(LiveEndPageTest, TheMainButtonFollowsOrLeavesByWhoIsLooking) {
  launchSignedIn();
  // The anchor's own page: the income shows and the button leaves.
  auto own = show(devserver::world::kDemoUid, false);
  EXPECT_EQ(title(*own), "返回首页");
  EXPECT_EQ(own->otherLabel->attributedText()->string(), "观看: 321人  Kernix: 55");
  EXPECT_EQ(own->timeLabel->text(), "直播时长: 01:00:00");
  EXPECT_EQ(own->nameLabel->attributedText()->string().substr(0, 2), "  ") << "an empty name is one blank";
  nav()->popToRootViewControllerAnimated(false);
  // A viewer who follows: leaves too; one who does not: follows, and then leaves.
  EXPECT_EQ(title(*show("30001", true)), "返回首页");
  nav()->popToRootViewControllerAnimated(false);
  auto viewer = show("30002", false);
  EXPECT_EQ(title(*viewer), "关注主播");
  EXPECT_EQ(viewer->otherLabel->attributedText()->string(), "观看: 321人");
  // A refused follow shows the server's message and leaves the button in its follow role, so the
  // same button can be tapped again below.
  server().queueReply("mobile.relationsHandle", Reply::json(os::Dictionary{{"state", false}, {"msg", "稍后再试"}}));
  viewer->button->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  EXPECT_TRUE(waitFor([&] { return toasted("稍后再试"); }));
  EXPECT_EQ(title(*viewer), "关注主播");
  server().queueReply("mobile.relationsHandle", Reply::json(os::Dictionary{{"state", true}}));
  viewer->button->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  // The title changes only once the reply has arrived, so the test waits for it before it reads
  // the request or taps again.
  ASSERT_TRUE(waitFor([&] { return title(*viewer) == "返回首页"; }));
  auto follow = server().lastCall("mobile.relationsHandle")->params.dict();
  EXPECT_EQ(follow.get("tid").str(), "30002");
  EXPECT_EQ(follow.get("type").toInt(), 1);
  EXPECT_EQ(follow.get("loginKey").str(), devserver::world::kDemoLoginKey);
  // No close block: leaving pops the page.
  viewer->button->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  finishTransitions();
  EXPECT_EQ(top<PXIndexController>(), home());
}

TEST_F(LiveEndPageTest, ShareButtonsFollowTheStoreReviewSwitch) {
  launchSignedIn();
  auto page = show("30003", false);
  EXPECT_FALSE(page->weixinButton->isHidden());
  EXPECT_FALSE(page->friendCricelButton->isHidden());
  EXPECT_FALSE(page->weiboButton->isHidden());
  EXPECT_TRUE(page->qqButton->isHidden());
  EXPECT_TRUE(page->qzoneButton->isHidden());
  EXPECT_FALSE(page->shareTitleLabel->isHidden());
  EXPECT_EQ(page->line_height, 0.5);
  EXPECT_EQ(page->endTitleLabel->text() == PXLiveEndController::kRecordedTitle, false);
  // The page's share content is the share manager's current one, and a share marks
  // its target.
  auto manager = PXShareManager::defaultCloudManger();
  // Both pointers name one object, so the target that the share below writes is seen by the
  // manager too.
  EXPECT_EQ(manager->currentShareContent, page->shareContent);
  ASSERT_TRUE(page->shareContent);
  page->weixinShare();
  EXPECT_EQ(page->shareContent->shareTo, 1);
  nav()->popToRootViewControllerAnimated(false);

  auto hidden = show("30003", false, true);
  for (auto& b : {hidden->weixinButton, hidden->friendCricelButton, hidden->weiboButton, hidden->qqButton,
                  hidden->qzoneButton})
    EXPECT_TRUE(b->isHidden());
  EXPECT_TRUE(hidden->shareTitleLabel->isHidden());
  // The navigation bar's background is hidden while the page shows.
  EXPECT_TRUE(hidden->navigationBarBackground.hidden);
  nav()->popToRootViewControllerAnimated(false);
  settle();
  // The test's own pointer keeps the popped page alive, so its restored state can still be read.
  EXPECT_FALSE(hidden->navigationBarBackground.hidden);
}

}  // namespace

}  // namespace live_end_page_test
