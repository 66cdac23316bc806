// The watcher strip against the devserver ("live.watchers": givers first with their
// crowns, paging by scrolling, the 17th-tick refresh), likes ("live.likeLive" once
// per 3.0 s window, a flight per tap) and the unread badge.

#include "messaging/public/PXXMPPManager.h"
#include "os/ui/Responder.h"
#include "os/ui/TextField.h"
#include "room/overlay/PXAnchorInfoView.h"
#include "room/overlay/PXWatcherCell.h"
#include "room/overlay/PXZanAnimation.h"
#include "tests/room/overlay/OverlayFixture.h"
#include "room/overlay/PXOverlayCards.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXOverlayRoom.h"
#include "room/overlay/PXOverlayScreen.h"

namespace watchers_and_likes_test {

namespace {

class WatchersAndLikesTest : public px::test::OverlayTest {
 protected:
  // The next "live.watchers" is answered with page `page` of a room of three givers,
  // crowned 2, 1 and 3 in reply order (the crown follows the value, not the place),
  // and 23 viewers, 10 to a page.
  void queueStripPage(long long page) {
    auto person = [](const std::string& uid, const std::string& name, long long value) {
      os::Dictionary d{{"uid", uid}, {"name", name}, {"level", 10}, {"head", ""}};
      if (value) d.set("value", value);
      return d;
    };
    os::Array watchers;
    for (long long i = (page - 1) * 10; i < 23 && i < page * 10; ++i)
      watchers.add(person(std::to_string(30001 + i), "观众" + std::to_string(i + 1), 0));
    os::Dictionary reply{{"state", true}, {"watchers", watchers}};
    if (page == 1)
      reply.set("userGifts", os::Array{person("10003", "阿杰", 2), person("10002", "小青", 1), person("10004", "木子", 3)});
    server().queueReply("live.watchers", devserver::Reply::json(reply));
  }

  std::vector<std::string> stripUids() {
    std::vector<std::string> out;
    for (const auto& w : overlay->cards().watcherArray) out.push_back(w->uidText());
    return out;
  }
  std::size_t flights() {
    std::size_t n = 0;
    for (const auto& v : overlay->room().mainView->subviews())
      if (std::dynamic_pointer_cast<PXZanAnimation>(v)) ++n;
    return n;
  }
};

// The row sits between the anchor bar and the room id's margin, whatever the bar's
// width (a follow button makes it wider), and scrolls sideways inside that area:
// avatars past its ends are cut there, never drawn over the bar or off the screen.
TEST_F(WatchersAndLikesTest, TheAudienceRowScrollsWithinItsArea) {
  for (bool anchor : {false, true}) {
    queueStripPage(1);
    overlay = PXLiveInteractionController::create();
    overlay->setAnchor(anchor);
    overlay->setLiveRoomModel(room());
    overlay->view();
    overlay->viewWillAppear(false);
    overlay->viewDidAppear(false);
    settle();
    overlay->liveInfoPrepare();
    for (bool followed : {false, true, false}) {
      overlay->cards().anchorFollowChanged(followed);
      loop().advance(0.3);  // the row's 0.2 s move
      auto& row = *overlay->cards().watcherView;
      auto bar = overlay->cards().anchorInfoView();
      double W = overlay->view()->width();
      EXPECT_DOUBLE_EQ(row.x(), bar->right() + 18) << anchor << followed;
      EXPECT_DOUBLE_EQ(row.frame().maxX(), W - 10) << anchor << followed;
      EXPECT_TRUE(row.clipsToBounds());
      row.layoutIfNeeded();
      EXPECT_GT(row.contentSize().width, row.width()) << "13 avatars scroll within the row";
    }
    overlay->closeLiveRoomOperation();
  }
}

TEST_F(WatchersAndLikesTest, GiversLeadTheStripWithTheirCrownsAndPagesFollow) {
  queueStripPage(1);
  makeOverlay();
  // Page 1 as the view loaded it: givers in reply order (values 2, 1, 3), then 10 viewers.
  auto page1 = server().lastCall("live.watchers");
  ASSERT_TRUE(page1);
  EXPECT_EQ(page1->params.dict().get("pageIndex").toInt(), 1);
  EXPECT_EQ(page1->params.dict().get("lid").toInt(), 501);
  EXPECT_EQ(page1->params.dict().get("uid").str(), "10001");
  auto uids = stripUids();
  ASSERT_EQ(uids.size(), 13u);
  EXPECT_EQ((std::vector<std::string>{uids[0], uids[1], uids[2], uids[3]}),
            (std::vector<std::string>{"10003", "10002", "10004", "30001"}));
  overlay->cards().watcherView->layoutIfNeeded();
  struct Crown {
    std::size_t item;
    const char* image;  // nullptr: no crown
  };
  for (Crown c : {Crown{0, "icon_top2"}, Crown{1, "icon_top1"}, Crown{2, "icon_top3"}, Crown{3, nullptr}}) {
    auto cell = std::dynamic_pointer_cast<PXWatcherCell>(overlay->cards().watcherView->cellForItemAtIndexPath({0, c.item}));
    ASSERT_TRUE(cell) << c.item;
    EXPECT_EQ(cell->crownImage->isHidden(), c.image == nullptr) << c.item;
    if (c.image) {
      EXPECT_EQ(cell->crownImage->image(), os::gfx::Image::named(c.image)) << c.item;
    }
  }

  // Scrolled near its end, the strip asks for the next page and appends it.
  auto& strip = *overlay->cards().watcherView;
  strip.setContentOffset({strip.contentSize().width - strip.width(), 0});
  queueStripPage(2);
  overlay->cards().scrollViewDidEndDecelerating(strip);
  settle();
  EXPECT_EQ(overlay->cards().WatcherPage, 2);
  EXPECT_EQ(stripUids().size(), 23u);
  // The last page is short, and a page past the end adds nothing.
  queueStripPage(3);
  queueStripPage(4);
  overlay->cards().getWatcherViewWithPageNumber(3);
  overlay->cards().getWatcherViewWithPageNumber(4);
  settle();
  EXPECT_EQ(stripUids().size(), 26u);

  // A refused page leaves the strip as it is.
  server().queueReply("live.watchers", devserver::Reply::json(os::Dictionary{{"state", false}, {"msg", "x"}}));
  overlay->cards().getWatcherViewWithPageNumber(1);
  settle();
  EXPECT_EQ(stripUids().size(), 26u);
}

TEST_F(WatchersAndLikesTest, EverySeventeenthTickRefreshesTheStripUnlessItIsBeingDragged) {
  queueStripPage(1);
  makeOverlay();
  server().clearLog();
  tick(16);
  EXPECT_EQ(server().calls("live.watchers").size(), 0u);
  overlay->cards().scrollViewWillBeginDragging(*overlay->cards().watcherView);  // restarts the count
  tick(16);
  EXPECT_EQ(server().calls("live.watchers").size(), 0u);
  queueStripPage(1);
  tick();
  settle();
  ASSERT_EQ(server().calls("live.watchers").size(), 1u);
  EXPECT_EQ(server().calls("live.watchers")[0].params.dict().get("pageIndex").toInt(), 1);
  EXPECT_EQ(stripUids().size(), 13u) << "page 1 starts the strip afresh";
}

TEST_F(WatchersAndLikesTest, EveryTapFliesAPictureButTheServerHearsOneLikePerThreeSeconds) {
  makeOverlay();
  overlay->userInteractionPrepared();
  server().clearLog();
  for (int i = 0; i < 10; ++i) {
    overlay->messages().tapAction();
    loop().advance(0.25);
  }
  settle();
  EXPECT_EQ(flights(), 10u);
  ASSERT_EQ(server().calls("live.likeLive").size(), 1u);
  EXPECT_EQ(server().calls("live.likeLive")[0].params.dict().get("lid").toInt(), 501);
  loop().advance(0.5);  // 3.0 s after the first tap
  overlay->messages().tapAction();
  settle();
  EXPECT_EQ(server().calls("live.likeLive").size(), 2u);

  // A flight lasts 5 to 7 s and leaves nothing behind.
  loop().advance(8);
  EXPECT_EQ(flights(), 0u);
}

TEST_F(WatchersAndLikesTest, NoLikeBeforeTheStreamForTheAnchorOrWhileTyping) {
  makeOverlay();
  overlay->messages().tapAction();  // before userInteractionPrepared
  EXPECT_EQ(flights(), 0u);

  overlay->userInteractionPrepared();
  auto field = std::make_shared<os::ui::TextField>(os::ui::makeRect(0, 0, 100, 30));
  overlay->view()->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  overlay->messages().tapAction();
  EXPECT_EQ(flights(), 0u) << "the tap only closes the keyboard";
  EXPECT_FALSE(field->isFirstResponder());

  overlay->setAnchor(true);
  overlay->messages().tapAction();
  EXPECT_EQ(flights(), 0u);
  settle();
  EXPECT_EQ(server().calls("live.likeLive").size(), 0u);
}

TEST_F(WatchersAndLikesTest, TheUnreadBadgeFollowsTheCount) {
  makeOverlay();
  struct Row {
    std::int64_t unread;
    const char* title;  // nullptr: hidden
    double w, h;
  };
  for (Row r : {Row{0, nullptr, 0, 0}, Row{1, "1", 14, 14}, Row{9, "9", 14, 14}, Row{10, "10", 18, 14},
                Row{98, "98", 18, 14}, Row{99, "99+", 20, 16}, Row{100, "99+", 20, 16}}) {
    routes->unreadCount = r.unread;
    os::NotificationCenter::defaultCenter().postNotificationName(PXXMPPManager::kNotificationMessageUnreadCountChange);
    loop().runUntilIdle();
    auto& badge = *overlay->screen().messageCountButton;
    EXPECT_EQ(badge.isHidden(), r.title == nullptr) << r.unread;
    if (!r.title) continue;
    EXPECT_EQ(badge.titleForState(os::ui::ControlStateNormal).value_or(""), r.title) << r.unread;
    EXPECT_EQ(badge.width(), r.w) << r.unread;
    EXPECT_EQ(badge.height(), r.h) << r.unread;
  }
}

}  // namespace

}  // namespace watchers_and_likes_test
