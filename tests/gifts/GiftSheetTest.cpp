// The gift sheet on the manual clock: pages and tile places, what a tile shows, the
// send button, the combo countdown and its restarts, the quantity menu, the balance
// line, sliding in and out, and a picture of the sheet with the sample catalogue.

#include <algorithm>
#include <gtest/gtest.h>

#include "gifts/public/PXGiftSheetView.h"
#include "gifts/PXGiftView.h"
#include "gifts/PXLianfaMenu.h"
#include "os/gfx/Image.h"
#include "tests/gifts/GiftsFixture.h"

namespace gift_sheet_test {

// Drives a PXGiftSheetView by tapping its controls and advancing the manual clock, then compares
// what reached its delegate. The fixture builds one sheet with a Recorder as delegate, which turns
// each send into a code, type and count. A typical test sets the gift array, selects a tile,
// presses send and steps the combo timer. Tiles exist only once the array is set, so selecting
// comes after that.
struct Sent {
  std::int64_t code, type, num;
  bool operator==(const Sent&) const = default;
};

class Recorder : public PXGiftSheetViewDelegate {
 public:
  std::vector<Sent> sent;
  int dismissals = 0;
  // Counts the notice given as a dismissal begins, so it goes up before the slide out has
  // finished.
  void giftSheetViewWillDismiss() override { ++dismissals; }
  // This overload carries no count, so it is recorded as 1 and both kinds of send can be compared
  // in one list.
  void sendGift_type(const std::shared_ptr<PXGiftModel>& gift, std::int64_t type) override {
    sent.push_back({gift->giftCode, type, 1});
  }
  void sendGift_type_num(const std::shared_ptr<PXGiftModel>& gift, std::int64_t type, std::int64_t num) override {
    sent.push_back({gift->giftCode, type, num});
  }
};

// Goes through the dictionary conversion that the sample catalogue also uses, so the keys here
// must match the ones PXGiftModel reads.
std::shared_ptr<PXGiftModel> gift(std::int64_t code, std::int64_t price, bool isMore = false, std::int64_t type = 1,
                                  std::int64_t exp = 0, const char* name = "") {
  return KRModel::modelWithDictionary<PXGiftModel>(os::Dictionary{
      {"giftCode", code}, {"price", price}, {"isMore", isMore}, {"giftType", type}, {"exp", exp}, {"giftName", name}});
}

// Codes run from 1, so the tile at index i holds code i + 1. Only the first gift has isMore set,
// which makes index 0 the combo gift and the others plain ones.
std::vector<std::shared_ptr<PXGiftModel>> catalogue(std::size_t n) {
  std::vector<std::shared_ptr<PXGiftModel>> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(gift(static_cast<std::int64_t>(i + 1), 1, i == 0));
  return out;
}

class GiftSheetTest : public px::test::GiftsTest {
 protected:
  // The recorder is ready here although it is declared further down, because member initialisers
  // run before the constructor body.
  GiftSheetTest() {
    sheet = std::make_shared<PXGiftSheetView>();
    sheet->setFrame(os::ui::makeRect(0, 0, 375, 243));
    sheet->setDelegate(recorder);
  }
  // Taps the tile's backgroundView, not the tile itself; at() throws if the index has no tile.
  void select(std::size_t index) { tap(sheet->subViewArray.at(index)->backgroundView); }
  // True only when button and label are both visible, so a false result alone doesn't prove that
  // both are hidden.
  bool comboShown() const { return !sheet->timerSendButton->isHidden() && !sheet->lianfaLabel->isHidden(); }
  // Steps one interval at a time, so n is the number of countdown steps.
  void ticks(int n) {
    for (int i = 0; i < n; ++i) loop().advance(PXGiftSheetView::kComboInterval);
  }

  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<PXGiftSheetView> sheet;
};

TEST_F(GiftSheetTest, PagesHoldTenTilesInFiveColumnsAndTwoRows) {
  struct Case {
    std::size_t gifts;
    long pages;
    bool dotsShown;
  } cases[] = {{0, 0, false}, {10, 1, false}, {11, 2, true}, {25, 3, true}};
  // One sheet serves all the cases, so each new array must replace the tiles before it. The last
  // case leaves 25 gifts, which the frame checks below rely on.
  for (const auto& c : cases) {
    sheet->setGiftArray(catalogue(c.gifts));
    EXPECT_EQ(sheet->pageControl->numberOfPages(), c.pages) << c.gifts;
    EXPECT_EQ(sheet->subViewArray.size(), c.gifts);
    EXPECT_DOUBLE_EQ(sheet->giftView->contentSize().width, 375.0 * static_cast<double>(c.pages));
    EXPECT_EQ(sheet->pageControl->numberOfPages() > 1, c.dotsShown);
  }
  // The sixth tile starts the second row; the eleventh the top left of page two.
  double tileW = 375.0 / 5, tileH = (243 - 35.5) / 2;
  EXPECT_EQ(sheet->subViewArray[5]->frame(), os::ui::makeRect(0, tileH, tileW, tileH));
  EXPECT_EQ(sheet->subViewArray[9]->frame(), os::ui::makeRect(4 * tileW, tileH, tileW, tileH));
  EXPECT_EQ(sheet->subViewArray[10]->frame(), os::ui::makeRect(375, 0, tileW, tileH));
  // Scrolling to page two moves the dots.
  sheet->giftView->setContentOffset({375, 0});
  // Pages count from zero: an offset of 375 over a width of 375 is page 1, the second.
  EXPECT_EQ(sheet->pageControl->currentPage(), 1);
}

TEST_F(GiftSheetTest, AListLongerThanTheSheetShowsIsCut) {
  sheet->setGiftArray(catalogue(PXGiftSheetView::kMostGifts + 300));
  EXPECT_EQ(sheet->subViewArray.size(), PXGiftSheetView::kMostGifts);
  EXPECT_EQ(sheet->pageControl->numberOfPages(), long(PXGiftSheetView::kMostGifts / PXGiftSheetView::kGiftsPerPage));
  // Codes follow the index, so a last code equal to the limit shows that the cut drops the end of
  // the list and keeps its start.
  EXPECT_EQ(sheet->subViewArray.back()->gift()->giftCode, std::int64_t(PXGiftSheetView::kMostGifts));
}

TEST_F(GiftSheetTest, TilesShowPriceExperienceAndTheRedPocketEntry) {
  // The arguments are code, price, isMore, type, exp and name. The first and third gifts both cost
  // 0, but type 4 shows its name where the other shows the free text.
  sheet->setGiftArray({gift(1, 0, false, 1, 0), gift(2, 30, true, 1, 30), gift(3, 0, false, 4, 0, "红包")});
  auto& t = sheet->subViewArray;
  EXPECT_EQ(t[0]->priceLabel->effectiveText().string(), "免费");
  EXPECT_EQ(t[0]->nameLabel->text(), "+0经验值");
  EXPECT_TRUE(t[0]->lianView->isHidden());
  // The price follows the diamond picture (one attachment character).
  std::string price = t[1]->priceLabel->effectiveText().string();
  // Compares the last two bytes, enough for the ASCII digits whatever the attachment character
  // takes up in front. A text under two bytes would make substr throw.
  EXPECT_EQ(price.substr(price.size() - 2), "30");
  EXPECT_EQ(t[1]->nameLabel->text(), "+30经验值");
  EXPECT_FALSE(t[1]->lianView->isHidden());
  EXPECT_EQ(t[2]->priceLabel->effectiveText().string(), "红包");
  EXPECT_EQ(t[2]->nameLabel->text(), "恭喜发财");
}

TEST_F(GiftSheetTest, ComboCountsDownTwentyOneTicksAndEveryPressRestartsIt) {
  sheet->setGiftArray(catalogue(3));  // the first one can be sent in combos
  EXPECT_FALSE(sheet->normalSendButton->isEnabled());
  // The fixture's tap fires the control event directly, without a touch on the window, and still
  // nothing may be sent before a tile is selected.
  tap(sheet->normalSendButton);
  EXPECT_TRUE(recorder->sent.empty());
  select(0);
  EXPECT_TRUE(sheet->normalSendButton->isEnabled());
  tap(sheet->normalSendButton);
  EXPECT_EQ(recorder->sent, (std::vector<Sent>{{1, 0, 1}}));
  EXPECT_TRUE(comboShown());
  EXPECT_FALSE(sheet->lianfaBG->isHidden());  // the quantity menu is open
  EXPECT_EQ(sheet->countdown, 21);

  // 21 - 18 leaves 3, so the presses that follow land in a combo that is nearly over.
  ticks(18);
  EXPECT_EQ(sheet->countdown, 3);
  tap(sheet->timerSendButton);
  tap(sheet->timerSendButton);
  // The opening send has type 0 and each combo press type 1. Two presses put the countdown back to
  // 21; they don't add up to more.
  EXPECT_EQ(recorder->sent, (std::vector<Sent>{{1, 0, 1}, {1, 1, 1}, {1, 1, 1}}));
  EXPECT_EQ(sheet->countdown, 21);
  // Checks both sides of the end: after 20 ticks one is left and the combo still shows, and the
  // next tick hides it.
  ticks(20);
  EXPECT_TRUE(comboShown());
  EXPECT_EQ(sheet->countdown, 1);
  ticks(1);
  EXPECT_FALSE(comboShown());
  EXPECT_TRUE(sheet->lianfaBG->isHidden());
  EXPECT_EQ(sheet->countdown, 0);
  // The send button is never disabled again.
  EXPECT_TRUE(sheet->normalSendButton->isEnabled());
}

TEST_F(GiftSheetTest, AnotherTileStopsTheComboTheSameTileDoesNot) {
  sheet->setGiftArray(catalogue(3));
  select(0);
  tap(sheet->normalSendButton);
  select(0);  // a second tap keeps it selected and the combo running
  EXPECT_TRUE(sheet->subViewArray[0]->isGiftSelected());
  EXPECT_TRUE(comboShown());
  select(1);
  EXPECT_FALSE(comboShown());
  EXPECT_EQ(sheet->countdown, 0);
  EXPECT_FALSE(sheet->subViewArray[0]->isGiftSelected());
  EXPECT_TRUE(sheet->subViewArray[1]->isGiftSelected());
  // A gift without combos brings up neither the combo button nor the menu.
  tap(sheet->normalSendButton);
  EXPECT_FALSE(comboShown());
  EXPECT_TRUE(sheet->lianfaBG->isHidden());
  // Runs past the 21 ticks of a full countdown, so a timer left over from the stopped combo would
  // have had time to act.
  ticks(30);
  EXPECT_EQ(recorder->sent, (std::vector<Sent>{{1, 0, 1}, {2, 0, 1}}));
}

TEST_F(GiftSheetTest, AQuantitySendsOnceAndFoldsTheCombo) {
  sheet->setGiftArray(catalogue(2));
  select(0);
  tap(sheet->normalSendButton);
  ASSERT_EQ(sheet->lianfaMenu->items().size(), 3u);
  EXPECT_EQ(sheet->lianfaMenu->items()[1]->currentTitle(), "520");
  // The quantity goes out as a single send of 520 with type 0, not as a combo press, and the timer
  // is released along with the hidden controls.
  tap(sheet->lianfaMenu->items()[1]);
  EXPECT_EQ(recorder->sent, (std::vector<Sent>{{1, 0, 1}, {1, 0, 520}}));
  EXPECT_FALSE(comboShown());
  EXPECT_EQ(sheet->timer, nullptr);
}

TEST_F(GiftSheetTest, TheRechargeButtonStaysSixPointsAfterTheBalance) {
  sheet->layoutIfNeeded();
  // Zero means not yet recorded: the first pass, with balance 5, stores the button's position for
  // the comparison after the loop.
  double shortEnd = 0;
  for (std::int64_t balance : {std::int64_t{5}, std::int64_t{123456789012345}}) {
    sheet->setBalance(balance);
    EXPECT_EQ(sheet->diamondCount->text(), std::to_string(balance));
    EXPECT_DOUBLE_EQ(sheet->payButton->x(), sheet->diamondCount->right() + 6);
    if (shortEnd == 0) shortEnd = sheet->payButton->x();
  }
  // The gap alone would also hold if nothing moved; this shows that the longer number pushed the
  // button right.
  EXPECT_GT(sheet->payButton->x(), shortEnd);
}

TEST_F(GiftSheetTest, SlidesInOnACoverAndOutOnce) {
  int paid = 0;
  sheet->setPayblock([&] { ++paid; });
  sheet->show();
  sheet->show();  // refused while sliding in
  ASSERT_TRUE(sheet->backCoverView.lock());
  EXPECT_EQ(sheet->backCoverView.lock()->superview(), window_);
  loop().advance(0.3);
  EXPECT_DOUBLE_EQ(sheet->y(), window_->height() - 243);
  EXPECT_FALSE(sheet->isDismissed);

  // A finger on the sheet keeps it; one above it, on the cover, dismisses it.
  window_->tap({300, window_->height() - 243 + 120});
  loop().advance(0.3);
  EXPECT_FALSE(sheet->isDismissed);
  EXPECT_EQ(recorder->dismissals, 0);
  // Lies above the sheet as long as the window is taller than 343 points. The delegate hears of it
  // at once; isDismissed is checked after the slide.
  window_->tap({200, 100});
  EXPECT_EQ(recorder->dismissals, 1);
  loop().advance(0.3);
  EXPECT_TRUE(sheet->isDismissed);
  // A dismissed sheet can be shown again.
  sheet->show();
  loop().advance(0.3);

  tap(sheet->payButton);  // dismisses, then runs the pay block
  EXPECT_EQ(recorder->dismissals, 2);
  // The pay block has already run here, before the clock moves, so it doesn't wait for the slide
  // out.
  EXPECT_EQ(paid, 1);
  loop().advance(0.3);
  EXPECT_TRUE(sheet->isDismissed);
  EXPECT_EQ(sheet->superview(), nullptr);
  // Dismissing a sheet that is already gone must not notify the delegate again.
  sheet->sheetDismiss();
  EXPECT_EQ(recorder->dismissals, 2);
}

TEST_F(GiftSheetTest, SnapshotOfTheSampleCatalogue) {
  auto reply = px::test::callDevServer(server(), "gift.giftList", R"({"uid":"10001"})",
                                           R"({"uid":"10001","loginKey":"demo-login-key-10001"})");
  ASSERT_TRUE(reply.get("gifts").isArray());
  std::vector<std::shared_ptr<PXGiftModel>> gifts;
  for (const auto& g : reply.get("gifts").array()) gifts.push_back(KRModel::modelWithDictionary<PXGiftModel>(g));
  sheet->setGiftArray(gifts);
  sheet->setBalance(reply.get("balance").toInt());
  // Selecting and sending come before show, so the picture has a selected tile and the state after
  // a send.
  select(0);
  tap(sheet->normalSendButton);
  sheet->show();
  // Every tile of the first page shows its icon before the sheet is drawn.
  ASSERT_TRUE(waitFor([&] {
    // Only the first ten tiles are waited for, since later ones lie on other pages. Requiring
    // shown > 0 keeps an empty catalogue from passing as fully loaded.
    std::size_t shown = std::min<std::size_t>(sheet->subViewArray.size(), 10);
    for (std::size_t i = 0; i < shown; ++i)
      if (!sheet->subViewArray[i]->iconView->image()) return false;
    return shown > 0;
  }));
  EXPECT_MATCHES_REFERENCE(snapshot("gift-sheet"), "gifts/gift-sheet");
}

}  // namespace gift_sheet_test
