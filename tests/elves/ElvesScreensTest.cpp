// The elf screens against the devserver's elves world, on the manual clock: the my-elf
// page and adoption, the list and the egg life cycle across a relaunch, the backpack
// and the shop. Snapshots of the screens go to the test's data folder.

#include <gtest/gtest.h>

#include "app/navigation/PXNavigationController.h"
#include "elves/public/PXAdoptedElfPromptView.h"
#include "elves/PXBagController.h"
#include "elves/PXCanReceiveElfCell.h"
#include "elves/public/PXCanReceiveElfView.h"
#include "elves/PXElfCell.h"
#include "elves/PXElfController.h"
#include "elves/PXElfEggView.h"
#include "os/ui/LoadMoreFooter.h"
#include "elves/PXMallController.h"
#include "elves/PXMallCongratulationView.h"
#include "elves/PXMallPromptView.h"
#include "elves/PXMyElfController.h"
#include "elves/PXMyElfSectionView.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/Escape.h"
#include "tests/elves/ElvesFixture.h"

namespace ElvesScreensTest_ {

class ElvesScreensTest : public px::test::ElvesTest {
 protected:

  std::shared_ptr<PXElfCell> cellAt(PXElfController& list, std::size_t i) {
    list.collectionView->layoutIfNeeded();
    return std::dynamic_pointer_cast<PXElfCell>(list.collectionView->cellForItemAtIndexPath(os::ui::IndexPath::forItem(i, 0)));
  }
};

TEST_F(ElvesScreensTest, AdoptionFromTheMyElfPageTellsTheMeTab) {
  int announced = 0;
  auto observer = std::make_shared<os::Object>();
  os::NotificationCenter::defaultCenter().addObserver(observer, PXMyElfController::kAdoptedNotification,
                                                      [&](const os::Notification&) { ++announced; });
  PXUserInfoManager::instance()->result = 12;
  const auto nickBefore = PXUserInfoManager::instance()->petNick;

  auto page = show(std::make_shared<PXMyElfController>());
  ASSERT_TRUE(page->canReceiveElfView);
  auto carousel = page->canReceiveElfView;
  ASSERT_EQ(carousel->elfArr.size(), 3u);
  EXPECT_EQ(carousel->selectedElfModel, carousel->elfArr[0]);
  EXPECT_EQ(carousel->remarkLabel->text(), carousel->elfArr[0]->remark);
  EXPECT_FALSE(carousel->isOpenFeatureTapDismissView);
  snapshot("my-elf-receive");

  // A tap on the elf already in the centre moves nothing: the button stays usable.
  carousel->collectionView->layoutIfNeeded();
  carousel->collectionView_didSelectItemAtIndexPath(*carousel->collectionView, os::ui::IndexPath::forItem(0, 0));
  EXPECT_TRUE(carousel->btn->isEnabled());

  // Choosing the second by its picture: it is the one received, the remark stays.
  carousel->collectionView->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<PXCanReceiveElfCell>(
      carousel->collectionView->cellForItemAtIndexPath(os::ui::IndexPath::forItem(1, 0)));
  ASSERT_TRUE(cell);
  tap(cell->elfImageButton);
  EXPECT_EQ(carousel->selectedElfModel, carousel->elfArr[1]);
  EXPECT_EQ(carousel->remarkLabel->text(), carousel->elfArr[0]->remark);
  tapSending(carousel->btn);
  long long sentPetId = -1;
  for (const auto& call : server().calls())
    if (call.command == "live.pet" && call.params.dict().get("action").str() == "petRece")
      sentPetId = call.params.dict().get("petId").toInt();
  EXPECT_EQ(sentPetId, carousel->elfArr[1]->ElfId);

  EXPECT_EQ(PXUserInfoManager::instance()->result, 0);
  ASSERT_TRUE(page->adoptedElfPromptView);
  EXPECT_EQ(page->adoptedElfPromptView->label1->text(), "恭喜你获得：芽芽");
  EXPECT_EQ(announced, 1);
  // Receiving sets only the elf state: the me tab names the elf from its own reload.
  EXPECT_EQ(PXUserInfoManager::instance()->petNick, nickBefore);
  os::NotificationCenter::defaultCenter().removeObserver(observer);
  loop().advance(0.5);
  settleAll();
  // The elf page lists the new elf first, grown and carried.
  ASSERT_FALSE(page->elfController->myElfModelArr.empty());
  EXPECT_EQ(page->elfController->myElfModelArr[0]->nick, "芽芽");
  EXPECT_TRUE(page->elfController->myElfModelArr[0]->isShow);
  snapshot("my-elf-page");

  // The shop opens from the header's third tab.
  page->sectionView->setSectionSelect(2);
  loop().advance(0.5);
  EXPECT_DOUBLE_EQ(page->scrollView->contentOffset().x, page->scrollView->bounds().width() * 2);
}

// The receive carousel keeps its cover shut to taps, but a user who wants no elf
// still leaves the page: by the bar's back arrow, the edge swipe or the desktop's
// Escape; the carousel goes with the page and no elf is received.
TEST_F(ElvesScreensTest, TheReceiveCarouselCanBeDeclinedByLeavingThePage) {
  std::function<bool(const os::ui::ViewRef&)> holdsCarousel = [&](const os::ui::ViewRef& v) {
    if (std::dynamic_pointer_cast<PXCanReceiveElfView>(v)) return true;
    for (const auto& sub : v->subviews())
      if (holdsCarousel(sub)) return true;
    return false;
  };
  enum class Way { BackArrow, EdgeSwipe, Escape };
  for (Way way : {Way::BackArrow, Way::EdgeSwipe, Way::Escape}) {
    SCOPED_TRACE(static_cast<int>(way));
    PXUserInfoManager::instance()->result = 12;
    auto me = std::make_shared<os::ui::ViewController>();
    auto nav = os::ui::NavigationController::make<PXNavigationController>(me);
    window_->setRootViewController(nav);
    settleAll();
    auto page = std::make_shared<PXMyElfController>();
    nav->pushViewController_animated(page, false);
    settleAll();
    ASSERT_TRUE(page->canReceiveElfView);
    loop().advance(0.5);  // the carousel has slid up
    ASSERT_TRUE(holdsCarousel(window_));
    // A tap on the cover, below the bar and above the carousel: the carousel stays.
    const os::Point cover{187, 100};
    ASSERT_EQ(window_->hitTest(cover, nullptr), page->canReceiveElfView->backCoverView);
    window_->tap(cover);
    loop().advance(0.5);
    ASSERT_TRUE(nav->topViewController() == page);
    ASSERT_TRUE(holdsCarousel(window_)) << "a tap on the cover leaves the carousel up";
    switch (way) {
      case Way::BackArrow: window_->tap({28, 42}); break;
      case Way::EdgeSwipe: window_->drag({2, 300}, {300, 300}); break;
      case Way::Escape: EXPECT_TRUE(os::ui::pressEscape(window_)); break;
    }
    loop().advance(1);
    EXPECT_TRUE(nav->topViewController() == me) << "the page is left";
    EXPECT_FALSE(holdsCarousel(window_));
    EXPECT_EQ(PXUserInfoManager::instance()->result, 12) << "no elf was received";
    EXPECT_TRUE(sent("live.pet", "petRece").empty());
  }
}

TEST_F(ElvesScreensTest, AnEggHatchesOnTheClockAcrossARelaunch) {
  auto list = show(std::make_shared<PXElfController>());
  ASSERT_TRUE(waitFor([&] { return list->myElfModelArr.size() == 2; }));
  auto egg = cellAt(*list, 0);
  ASSERT_TRUE(egg);
  EXPECT_EQ(egg->levelLabel->text(), "需要2小时孵化");
  EXPECT_EQ(egg->levelLabel->textColor(), os::gfx::Color::rgb255(185, 99, 0));
  EXPECT_TRUE(egg->countDownView->isHidden());

  list->collectionView_didSelectItemAtIndexPath(*list->collectionView, os::ui::IndexPath::forItem(0, 0));
  auto pop = list->lastEggView;
  ASSERT_TRUE(pop);
  EXPECT_EQ(pop->leftBtn->titleForState(os::ui::ControlStateNormal), "赠送");
  EXPECT_EQ(pop->rightBtn->titleForState(os::ui::ControlStateNormal), "孵化");
  tapSending(pop->rightBtn);
  auto hatching = list->lastEggView;
  ASSERT_NE(hatching, pop);
  EXPECT_EQ(hatching->leftBtn->titleForState(os::ui::ControlStateNormal), "取消孵化");
  EXPECT_EQ(hatching->CountDownTimerView->timeLabel->text(), "孵化中02:00:00");
  EXPECT_EQ(hatching->jewelCountLabel->text(), "20");
  auto card = cellAt(*list, 0);
  EXPECT_FALSE(card->countDownView->isHidden());
  EXPECT_EQ(card->countDownView->timeLabel->text(), "孵化中02:00:00");
  snapshot("elf-list-hatching");
  loop().advance(1);
  EXPECT_EQ(card->countDownView->timeLabel->text(), "孵化中01:59:59");
  EXPECT_EQ(list->myElfModelArr[0]->remainHatchLength, 7198);

  // The app goes away; later a new elf page reads the end time from the server.
  hatching->dismissViewFromWindow();
  list->view()->removeFromSuperview();
  list.reset();
  hatching.reset();
  card.reset();
  egg.reset();
  pop.reset();
  settleAll();
  os::Clock::advanceManual(6475);
  auto again = show(std::make_shared<PXElfController>());
  ASSERT_TRUE(waitFor([&] { return again->myElfModelArr.size() == 2; }));
  auto resumed = cellAt(*again, 0);
  EXPECT_EQ(resumed->countDownView->timeLabel->text(), "孵化中00:12:04");

  // The reused card of the other egg never carries this count.
  auto other = cellAt(*again, 1);
  EXPECT_TRUE(other->countDownView->isHidden());
  EXPECT_FALSE(other->countDownView->isRunning());

  sending([&] { loop().advance(725); });
  auto grown = cellAt(*again, 0);
  ASSERT_EQ(again->myElfModelArr[0]->status, 2);
  EXPECT_EQ(grown->levelLabel->text(), "Lv.1");
  EXPECT_FALSE(grown->countDownView->isRunning());
}

TEST_F(ElvesScreensTest, CancelAndPayHatchingFollowTheServer) {
  auto list = show(std::make_shared<PXElfController>());
  ASSERT_TRUE(waitFor([&] { return list->myElfModelArr.size() == 2; }));
  // The 100-hour egg: hatch, then cancel from the hatching pop-up.
  list->collectionView_didSelectItemAtIndexPath(*list->collectionView, os::ui::IndexPath::forItem(1, 0));
  tapSending(list->lastEggView->rightBtn);
  EXPECT_EQ(list->lastEggView->CountDownTimerView->timeLabel->text(), "孵化中100:00:00");
  tap(list->lastEggView->leftBtn);
  ASSERT_TRUE(list->lastAlert);
  EXPECT_EQ(list->lastAlert->message(), "取消孵化将重置精灵蛋孵化时间");
  size_t before = server().calls().size();
  list->lastAlert->tapButtonAtIndex(0);  // "取消": nothing is sent
  settleAll();
  EXPECT_EQ(server().calls().size(), before);
  EXPECT_EQ(list->myElfModelArr[1]->status, 1);

  // Paying 500 diamonds with 200: refused, the recharge alert.
  sending([&] { list->collectionView_didSelectItemAtIndexPath(*list->collectionView, os::ui::IndexPath::forItem(1, 0)); });
  tapSending(list->lastEggView->rightBtn);
  ASSERT_TRUE(list->lastAlert);
  EXPECT_EQ(list->lastAlert->message(), "钻石余额不足，请前往充值");

  sending([&] { list->collectionView_didSelectItemAtIndexPath(*list->collectionView, os::ui::IndexPath::forItem(1, 0)); });
  tap(list->lastEggView->leftBtn);
  sending([&] { list->lastAlert->tapButtonAtIndex(1); });  // "确认取消"
  EXPECT_EQ(list->lastToast, "取消孵化成功");
  EXPECT_EQ(list->myElfModelArr[1]->status, 0);

  // The 20-diamond egg is paid at once.
  list->collectionView_didSelectItemAtIndexPath(*list->collectionView, os::ui::IndexPath::forItem(0, 0));
  tapSending(list->lastEggView->rightBtn);
  tapSending(list->lastEggView->rightBtn);
  ASSERT_TRUE(list->lastAdoptedView);
  EXPECT_EQ(list->lastAdoptedView->label1->text(), "恭喜你获得：焰宝");
  EXPECT_EQ(list->myElfModelArr[0]->status, 2);
}

TEST_F(ElvesScreensTest, AnEmptyReceiveListCanBeClosed) {
  auto carousel = PXBasePromptView::createView<PXCanReceiveElfView>();
  carousel->showViewOnWindow();
  carousel->reloadCollectionViewData({});
  EXPECT_TRUE(carousel->btn->isEnabled());
  EXPECT_EQ(carousel->btn->titleForState(os::ui::ControlStateNormal), "关闭");
  tap(carousel->btn);
  loop().advance(1);
  EXPECT_FALSE(carousel->superview());
  EXPECT_TRUE(sent("live.pet", "petRece").empty());
}

// The kept egg pop-up counts for the hatching egg it shows; a plain egg shown in it
// neither stops that count nor starts one of its own.
TEST_F(ElvesScreensTest, TheKeptEggPopUpCountsForItsHatchingEgg) {
  auto pop = PXBasePromptView::createView<PXElfEggView>();
  int zeros = 0;
  pop->countDownToZeroBlock = [&] { ++zeros; };
  auto egg = [](std::int64_t id, std::int64_t status, std::int64_t seconds) {
    auto m = std::make_shared<PXMyElfInfoModel>();
    m->ElfId = id;
    m->status = status;
    m->remainHatchLength = seconds;
    return m;
  };
  pop->setElfModel(egg(1, 1, 10));  // one tick at once, then one a second
  loop().advance(2);
  EXPECT_EQ(pop->CountDownTimerView->remaining(), 7);
  pop->setElfModel(egg(2, 0, 3));  // a plain egg
  EXPECT_TRUE(pop->CountDownTimerView->isHidden());
  loop().advance(4);
  EXPECT_EQ(zeros, 0);
  EXPECT_EQ(pop->CountDownTimerView->remaining(), 3);
  pop->setElfModel(egg(3, 1, 20));  // another hatching egg: its own count
  loop().advance(0.5);
  EXPECT_EQ(pop->CountDownTimerView->remaining(), 19);
  loop().advance(10);
  EXPECT_EQ(zeros, 0);
  loop().advance(11);
  EXPECT_EQ(zeros, 1);
}

TEST_F(ElvesScreensTest, ShopLimitsAndPurchases) {
  auto bag = show(std::make_shared<PXBagController>());
  auto shop = std::make_shared<PXMallController>();
  shop->bagController = bag;
  show(shop);
  ASSERT_TRUE(waitFor([&] { return shop->propsArray.size() == 6; }));
  snapshot("elf-shop");

  // Paging: the next page brings nothing and ends the list; a refresh starts again.
  auto footer = shop->mallCollectionView->loadMoreFooter();
  ASSERT_TRUE(footer);
  sending([&] { shop->loadMore(); });
  EXPECT_EQ(sent("live.petshop", "propList").back().get("currPage").toInt(), 2);
  EXPECT_EQ(footer->state(), os::ui::RefreshState::NoMoreData);
  EXPECT_EQ(shop->propsArray.size(), 6u);
  sending([&] { shop->refresh(); });
  EXPECT_EQ(footer->state(), os::ui::RefreshState::Idle);
  EXPECT_EQ(shop->pages.page(), 1);
  // A transport failure while paging ends the list too, and keeps the page number.
  server().queueReply("live.petshop", devserver::Reply::dropped());
  sending([&] { shop->loadMore(); });
  EXPECT_EQ(footer->state(), os::ui::RefreshState::NoMoreData);
  EXPECT_EQ(shop->pages.page(), 2);
  sending([&] { shop->refresh(); });

  // Sold out: nothing opens.
  shop->collectionView_didSelectItemAtIndexPath(*shop->mallCollectionView, os::ui::IndexPath::forItem(2, 0));
  EXPECT_EQ(shop->lastToast, "已抢光，明日再来");

  // Pieces: today's allowance of 3 is asked; plus stops at 3.
  shop->collectionView_didSelectItemAtIndexPath(*shop->mallCollectionView, os::ui::IndexPath::forItem(1, 0));
  settleAll();
  auto pop = shop->mallPromptView;
  ASSERT_TRUE(pop);
  ASSERT_TRUE(waitFor([&] { return pop->mallModel != nullptr; }));
  EXPECT_EQ(pop->canBuyNumLabel->text(), "今日可购买3个");
  EXPECT_EQ(pop->iconView->image(), os::gfx::Image::named("logo_default_1"));  // no picture of its own
  for (int i = 0; i < 3; ++i) tap(pop->plusBtn);
  EXPECT_EQ(pop->count, 3);
  EXPECT_EQ(shop->lastToast, "今日可购买数剩余3");
  EXPECT_EQ(pop->costLabel->text(), "150");
  tapSending(pop->buyBtn);
  ASSERT_TRUE(shop->mallCongratulationView);
  EXPECT_EQ(shop->mallCongratulationView->nameLabel->text(), "恭喜你获得: 焰宝碎片X3");
  EXPECT_EQ(shop->mallCongratulationView->numLabel->text(), "150");
  EXPECT_EQ(pop->count, 1);

  // Food has no per-user limit: the allowance of the pieces does not hold it back.
  shop->collectionView_didSelectItemAtIndexPath(*shop->mallCollectionView, os::ui::IndexPath::forItem(0, 0));
  for (int i = 0; i < 5; ++i) tap(pop->plusBtn);
  EXPECT_EQ(pop->count, 6);
  // A count of 0 goes to the server, whose answer is shown.
  for (int i = 0; i < 6; ++i) tap(pop->minusBtn);
  pop->count = 0;
  tapSending(pop->buyBtn);
  EXPECT_EQ(sent("live.petshop", "propBuy").back().get("buyNum").toInt(), 0);
  EXPECT_EQ(shop->lastToast, "购买数量有误");
  // 6 units of 10 with 50 diamonds left: refused with result 28, recharge offered.
  pop->count = 6;
  tapSending(pop->buyBtn);
  ASSERT_TRUE(shop->lastAlert);
  EXPECT_EQ(shop->lastAlert->buttonTitleAtIndex(1), "充值");
  // The backpack got the pieces (3 held before, 3 bought).
  bool hasPieces = false;
  for (auto& item : bag->myElfModelArr) hasPieces = hasPieces || (item->type == 2 && item->num == 6);
  EXPECT_TRUE(hasPieces);
}

}  // namespace ElvesScreensTest_
