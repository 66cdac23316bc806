// The room overlay's gifts against the sample world: the preloaded catalogue, sends
// and combos posted as the server expects them with the balance following, too few
// diamonds (600) offering the recharge screen, other refusals, the blacklisted
// viewer, the gift button's reload of an empty catalogue, the red-pocket entry, and
// the Kernix counter with 64-bit amounts and its ranking.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "devserver/world/Wallet.h"
#include "gifts/public/PXGiftSheetView.h"
#include "gifts/PXKernixListController.h"
#include "gifts/PXGiftView.h"
#include "gifts/PXLianfaMenu.h"
#include "app/PXAppRoutes.h"
#include "models/PXLiveRoomModel.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXOverlayGifts.h"
#include "room/overlay/PXOverlayRoom.h"
#include "tests/gifts/GiftsFixture.h"
#include "room/public/RoomRoutes.h"

namespace overlay_gifts_test {

// The diamond purchase screen is the me area's; the overlay opens it through the
// routes, whose maker here makes this stand-in.
class PXMyJewelController : public os::ui::ViewController {
  OS_CLASS(PXMyJewelController, os::ui::ViewController)
};
OS_REGISTER(PXMyJewelController) {}

using devserver::Reply;

class OverlayGiftsTest : public px::test::GiftsTest {
 protected:
  // A viewer's overlay in live 1001 of anchor 20001, its catalogue preloaded.
  void enter(std::int64_t black = 0, std::int64_t income = 0, bool preloadAnswered = true) {
    room::routes::myJewel.serve([] { return std::make_shared<PXMyJewelController>(); });
    room = std::make_shared<PXLiveRoomModel>();
    room->anchor = std::make_shared<PXAnchor>();
    room->anchor->uid = "20001";
    room->liveId = 1001;
    room->black = black;
    room->income = income;
    host = std::make_shared<os::ui::ViewController>();
    nav = show(host);
    overlay = std::make_shared<PXLiveInteractionController>();
    overlay->setLiveRoomModel(room);
    overlay->setCurrentController(host);
    host->view()->addSubview(overlay->view());
    overlay->userInteractionPrepared();  // the stream is up: the buttons take input
    if (preloadAnswered) waitForCommand("gift.giftList");
  }
  std::shared_ptr<PXGiftSheetView> sheet() { return overlay->gifts().giftSheetView(); }
  void select(std::int64_t giftCode) {
    for (auto& tile : sheet()->subViewArray)
      if (tile->gift()->giftCode == giftCode) return tap(tile->backgroundView);
    FAIL() << "no gift " << giftCode;
  }
  void sent(std::size_t count) { waitForCommand("gift.sendGift", count); }
  os::Dictionary send(std::size_t index) { return params("gift.sendGift", index); }

  std::shared_ptr<PXLiveRoomModel> room;
  std::shared_ptr<os::ui::ViewController> host;
  std::shared_ptr<os::ui::NavigationController> nav;
  std::shared_ptr<PXLiveInteractionController> overlay;
};

TEST_F(OverlayGiftsTest, SendsCombosAndQuantitiesAndTheBalanceFollows) {
  enter();
  EXPECT_EQ(params("gift.giftList", 0).get("uid").str(), "10001");
  EXPECT_EQ(sheet()->giftArray().size(), 11u);
  EXPECT_EQ(sheet()->balance(), 1000);
  tap(overlay->room().giftButton);
  EXPECT_FALSE(sheet()->isDismissed);

  select(1);  // price 1, sent in combos
  tap(sheet()->normalSendButton);
  sent(1);
  for (int i = 0; i < 3; ++i) tap(sheet()->timerSendButton);
  sent(4);
  tap(sheet()->lianfaMenu->items()[0]);  // 99
  sent(5);
  struct Expect {
    std::int64_t num, flag;
  } expected[] = {{1, 0}, {1, 1}, {1, 1}, {1, 1}, {99, 0}};
  for (std::size_t i = 0; i < 5; ++i) {
    auto p = send(i);
    EXPECT_EQ(p.get("fromUid").str(), "10001") << i;
    EXPECT_EQ(p.get("toUid").str(), "20001") << i;
    EXPECT_EQ(p.get("lid").toInt(), 1001) << i;
    EXPECT_EQ(p.get("giftCode").toInt(), 1) << i;
    EXPECT_EQ(p.get("giftNum").toInt(), expected[i].num) << i;
    EXPECT_EQ(p.get("flag").toInt(), expected[i].flag) << i;
  }
  ASSERT_TRUE(waitFor([&] { return sheet()->balance() == 1000 - 103; }));
  EXPECT_EQ(sheet()->diamondCount->text(), "897");
  EXPECT_EQ(gifts().income("20001", 1001), 103);
  EXPECT_EQ(devserver::world::walletOf(server()).kernix("20001"), 103);
  EXPECT_TRUE(toasts().empty());
}

TEST_F(OverlayGiftsTest, TooFewDiamondsCloseTheSheetAndOfferTheRechargeScreen) {
  devserver::world::walletOf(server()).setDiamonds("10001", 10);
  enter();
  tap(overlay->room().giftButton);
  select(8);  // 1314 diamonds
  tap(sheet()->normalSendButton);
  sent(1);
  auto a = alert();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->title(), "提示");
  EXPECT_EQ(a->message(), devserver::world::GiftsWorld::kNoBalanceText);
  loop().advance(0.3);
  EXPECT_TRUE(sheet()->isDismissed);
  EXPECT_EQ(devserver::world::walletOf(server()).diamonds("10001"), 10);
  a->tapButtonAtIndex(1);  // "充值"
  loop().runUntilIdle();
  ASSERT_TRUE(nav->topViewController());
  EXPECT_EQ(nav->topViewController()->className(), "PXMyJewelController");
  EXPECT_EQ(callCount("gift.sendGift"), 1u);  // not repeated

  // Any other refusal: the sheet closes and the text shows.
  nav->popViewControllerAnimated(false);
  tap(overlay->room().giftButton);
  server().queueReply("gift.sendGift", Reply::json(os::Dictionary{{"state", false}, {"msg", "礼物已下架"}}));
  tap(sheet()->normalSendButton);
  sent(2);
  EXPECT_EQ(toasts(), std::vector<std::string>{"礼物已下架"});
  loop().advance(0.3);
  EXPECT_TRUE(sheet()->isDismissed);

  // Leaving the room by its close button takes an open sheet away first.
  tap(overlay->room().giftButton);
  loop().advance(0.3);
  ASSERT_FALSE(sheet()->isDismissed);
  bool closed = false;
  overlay->setCloseBlock([&] { closed = true; });
  overlay->closeButtonClick();
  loop().advance(0.3);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(sheet()->isDismissed);
}

TEST_F(OverlayGiftsTest, TheGiftButtonRespectsTheBlacklistAndReloadsAnEmptyCatalogueOnce) {
  enter(3);
  tap(overlay->room().giftButton);
  EXPECT_EQ(toasts(), std::vector<std::string>{PXLiveRoomModel::kBlockedText});
  EXPECT_TRUE(sheet()->isDismissed);
  EXPECT_EQ(callCount("gift.giftList"), 1u);

  // A failed preload: its text shows; two quick taps then ask once and open the sheet.
  server().queueReply("gift.giftList", Reply::json(os::Dictionary{{"state", false}, {"msg", "网络繁忙"}}));
  overlay.reset();
  loop().advance(3);
  enter(0, 0, false);
  waitForCommand("gift.giftList", 2);
  EXPECT_EQ(toasts(), std::vector<std::string>{"网络繁忙"});
  EXPECT_TRUE(sheet()->giftArray().empty());
  loop().advance(3);  // the message goes
  auto button = overlay->room().giftButton;
  // Two taps of a finger: the second meets a button that takes no touches.
  auto centre = button->convertRect_toView(button->bounds(), window_.get());
  window_->tap({centre.origin.x + centre.size.width / 2, centre.origin.y + centre.size.height / 2});
  EXPECT_FALSE(button->isUserInteractionEnabled());
  window_->tap({centre.origin.x + centre.size.width / 2, centre.origin.y + centre.size.height / 2});
  waitForCommand("gift.giftList", 3);
  settle();
  EXPECT_EQ(callCount("gift.giftList"), 3u);
  EXPECT_TRUE(button->isUserInteractionEnabled());
  EXPECT_FALSE(sheet()->isDismissed);
  EXPECT_EQ(sheet()->giftArray().size(), 11u);
}

TEST_F(OverlayGiftsTest, TheRedPocketEntryOpensTheDispatchAndSendsNothing) {
  enter();
  int opened = 0;
  overlay->gifts().setRedPocketEntryBlock([&] { ++opened; });
  tap(overlay->room().giftButton);
  select(11);
  tap(sheet()->normalSendButton);
  settle();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(callCount("gift.sendGift"), 0u);
  loop().advance(0.3);
  EXPECT_TRUE(sheet()->isDismissed);
}

TEST_F(OverlayGiftsTest, TheKernixCounterOnlyGrowsAndHolds64BitAmounts) {
  gifts().addContribution("20001", 1001, "30001", 777);
  enter();
  overlay->liveInfoPrepare();
  waitForCommand(PXKernixListController::kCommand);
  auto p = params(PXKernixListController::kCommand, 0);
  EXPECT_EQ(p.get("type").toInt(), 3);
  EXPECT_EQ(p.get("id").toInt(), 1001);
  EXPECT_EQ(p.get("uid").str(), "20001");
  EXPECT_EQ(overlay->gifts().kernixCount(), 777);

  constexpr std::int64_t kBig = std::numeric_limits<std::int64_t>::max();
  struct Step {
    std::int64_t total;
    std::int64_t shown;
  } steps[] = {{120, 777}, {900, 900}, {0, 900}, {-5, 900}, {899, 900}, {5000000000LL, 5000000000LL}, {kBig, kBig}};
  for (const auto& s : steps) {
    overlay->gifts().updateAccount(s.total);
    EXPECT_EQ(overlay->gifts().kernixCount(), s.shown) << s.total;
  }
  auto title = overlay->gifts().accountView()->currentAttributedTitle();
  ASSERT_TRUE(title);
  EXPECT_EQ(title->string(), "Kernix  " + std::to_string(kBig));

  // Tapping it opens this anchor's ranking with both sections.
  tap(overlay->gifts().accountView());
  loop().advance(1);
  auto ranking = std::dynamic_pointer_cast<PXKernixListController>(nav->topViewController());
  ASSERT_TRUE(ranking);
  EXPECT_EQ(ranking->uidText(), "20001");
  EXPECT_EQ(ranking->lid, 1001);
  EXPECT_TRUE(ranking->hasSection);
}

TEST_F(OverlayGiftsTest, TheCounterStartsFromTheRoomsIncomeOrFromZeroOnAFailure) {
  enter(0, 42);
  overlay->liveInfoPrepare();
  settle();
  EXPECT_EQ(callCount(PXKernixListController::kCommand), 0u);
  EXPECT_EQ(overlay->gifts().kernixCount(), 42);

  // Only an accepted reply gives its "incomeAll"; a refusal, even one carrying an
  // amount, and a reply without "state" give 0.
  struct Case {
    const char* what;
    os::Dictionary reply;
    std::int64_t shown;
  } cases[] = {
      {"accepted", {{"state", true}, {"incomeAll", 35}}, 35},
      {"refused with an amount", {{"state", false}, {"incomeAll", 35}}, 0},
      {"refused without one", {{"state", false}}, 0},
      {"no state", {{"incomeAll", 12}}, 0},
  };
  std::size_t asked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    overlay.reset();
    server().queueReply(PXKernixListController::kCommand, Reply::json(c.reply));
    enter();
    overlay->liveInfoPrepare();
    waitForCommand(PXKernixListController::kCommand, ++asked);
    EXPECT_EQ(overlay->gifts().kernixCount(), c.shown);
    EXPECT_EQ(overlay->gifts().accountView()->currentAttributedTitle()->string(), "Kernix  " + std::to_string(c.shown));
  }
}

}  // namespace overlay_gifts_test
