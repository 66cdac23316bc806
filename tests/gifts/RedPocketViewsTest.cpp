// The red-pocket views on a window: the luck list of the result cards (its heights,
// first taps, folding, paging at the very bottom), the cut names of the open card
// and the chat notice, the dispatch panel's texts, and pictures of the three cards
// (compared with their reference pictures).
#include <gtest/gtest.h>

#include <set>

#include "gifts/public/PXChatRedpocketView.h"
#include "gifts/public/PXDispatchRedPocketView.h"
#include "gifts/public/PXLuckPocketViews.h"
#include "gifts/public/PXOpenPocketView.h"
#include "os/ui/Render.h"
#include "tests/support/app/ReferencePicture.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

namespace red_pocket_views_test {

using namespace os::ui;

// Keeps what the views report to their delegates, in order of arrival. One recorder serves both
// delegate interfaces, so a test can compare the whole history of ids; repeated or missing calls
// then fail as plainly as wrong ids.
class Recorder : public PXLuckPocketViewDelegate, public PXChatRedpocketViewDelegate {
 public:
  void didClickCheckBtn(std::int32_t id) override { checks.push_back(id); }
  void loadMoreData(std::int32_t id) override { loads.push_back(id); }
  void didClickImageView(const std::string& id) override { notices.push_back(id); }
  std::vector<std::int32_t> checks, loads;
  std::vector<std::string> notices;
};

// Amounts rise by 10 from row to row, so an amount tells which record a row shows: the twelfth
// record carries 120. The names are numbered from 1 in the same way.
std::vector<std::shared_ptr<PXLivePocketRecordModel>> records(int n) {
  std::vector<std::shared_ptr<PXLivePocketRecordModel>> out;
  for (int i = 0; i < n; ++i) {
    auto r = std::make_shared<PXLivePocketRecordModel>();
    r->name = "抢红包的人" + std::to_string(i + 1);
    r->jewel = 10 * (i + 1);
    out.push_back(r);
  }
  return out;
}

// The id is what the cards hand back in their delegate calls, so each test picks its own and looks
// for it in the recorder.
std::shared_ptr<PXLivePocketModel> pocket(std::int32_t id) {
  auto p = std::make_shared<PXLivePocketModel>();
  p->id = id;
  p->name = "小青";
  return p;
}

class RedPocketViewsTest : public ::testing::Test {
 protected:
  RedPocketViewsTest() : window_(std::make_shared<Window>(Screen::main().bounds())) {
    window_->setBackgroundColor(Color::rgb255(40, 40, 60));
    window_->makeKeyAndVisible();
  }
  // The views are made with an empty frame, so they get the screen's bounds here, and the layout
  // pass runs before the caller reads any frame. The concrete type is kept so that tests can reach
  // the card's own labels and buttons.
  template <class V>
  std::shared_ptr<V> shown(std::shared_ptr<V> view) {
    view->setFrame(Screen::main().bounds());
    window_->addSubview(view);
    window_->layoutIfNeeded();
    return view;
  }
  // Fires the button's action directly, without hit testing. The notice test sends a real touch
  // through the window instead.
  static void tap(const std::shared_ptr<Button>& b) { b->sendActionsForControlEvents(ControlEventTouchUpInside); }
  // Measures the card inside the view, since the view itself fills the screen. Layout runs first
  // because opening or folding may leave the new height pending.
  static double cardHeight(PXLuckPocketView& v) {
    v.layoutIfNeeded();
    return v.pocketView->frame().height();
  }
  // Draws the window and compares it with its reference picture.
  void snapshot(const std::string& name) {
    loop_.advance(1);
    std::string path = px::test::drawnPicturePath("redpocket/" + name);
    // A failed ASSERT here returns from this helper only; the test that called it goes on.
    ASSERT_TRUE(writeViewPNG(*window_, path)) << path;
    EXPECT_MATCHES_REFERENCE(path, "redpocket/" + name);
  }

  // Declared first, so the loop is built before the window and destroyed after it and the
  // recorder.
  px::test::MainLoop loop_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(RedPocketViewsTest, LuckListOpensOnlyWithRecordsAndSizesTheCard) {
  // Up to five records, each row adds 44 to the closed height of 256: three give 256 + 132 = 388
  // and five give 476. From six on the card stays at 452, which is 196 above the closed height and
  // so less than five full rows.
  struct Case {
    int records;
    double height;
  };
  // Five records make a taller card than six: from six on the list scrolls.
  for (Case c : {Case{1, 300}, Case{3, 388}, Case{5, 476}, Case{6, 452}, Case{20, 452}}) {
    for (bool good : {true, false}) {
      std::shared_ptr<PXLuckPocketView> v;
      if (good) v = shown(PXGoodLuckPocketView::initWithFrame({}));
      else v = shown(PXBadLuckPocketView::initWithFrame({}));
      v->delegate = recorder_;
      v->setPocketModel(pocket(7));
      EXPECT_EQ(cardHeight(*v), 256);

      // The first tap with no records only asks for the first page.
      tap(v->checkBtn);
      EXPECT_FALSE(v->isExpend);
      EXPECT_EQ(cardHeight(*v), 256);
      EXPECT_EQ(v->checkBtn->titleForState(ControlStateNormal), "查看手气");

      v->setListArray(records(c.records));
      tap(v->checkBtn);
      EXPECT_TRUE(v->isExpend);
      EXPECT_EQ(cardHeight(*v), c.height) << c.records;
      EXPECT_EQ(v->checkBtn->titleForState(ControlStateNormal), "收起列表");
      // The list is in the view tree only while open, so this has to hold before its frame means
      // anything.
      ASSERT_TRUE(v->listTableView()->superview());
      EXPECT_EQ(v->listTableView()->frame().minY(), v->checkBtn->frame().maxY() + 13);
      EXPECT_EQ(v->listTableView()->frame().maxY(), c.height - 14);
      EXPECT_EQ(v->listTableView()->numberOfRowsInSection(0), static_cast<std::size_t>(c.records));

      // Each tap asks for the first page, closing too.
      tap(v->checkBtn);
      EXPECT_FALSE(v->isExpend);
      EXPECT_EQ(cardHeight(*v), 256);
      EXPECT_FALSE(v->listTableView()->superview());
      // Three taps, three requests: the one without records, the opening one and the closing one.
      // The recorder is shared by all ten rounds, so it is cleared for the next.
      EXPECT_EQ(recorder_->checks, (std::vector<std::int32_t>{7, 7, 7}));
      recorder_->checks.clear();
      v->removeFromSuperview();
    }
  }
}

TEST_F(RedPocketViewsTest, HiddenListStaysClosedUntilTheNextTap) {
  auto v = shown(PXGoodLuckPocketView::initWithFrame({}));
  v->delegate = recorder_;
  v->setPocketModel(pocket(3));
  v->setListArray(records(4));
  tap(v->checkBtn);
  ASSERT_TRUE(v->isExpend);

  v->hideTheList();
  // The fold is given 0.7 s of loop time before the state, height and title are read.
  loop_.advance(0.7);
  EXPECT_FALSE(v->isExpend);
  EXPECT_EQ(cardHeight(*v), 256);
  EXPECT_EQ(v->checkBtn->titleForState(ControlStateNormal), "查看手气");
  v->hideTheList();  // closed already: nothing
  EXPECT_FALSE(v->isExpend);

  // The four records set before hiding are still there, so one tap opens the list again without a
  // new setListArray: 256 + 176 = 432.
  tap(v->checkBtn);
  EXPECT_TRUE(v->isExpend);
  EXPECT_EQ(cardHeight(*v), 256 + 4 * 44);
}

TEST_F(RedPocketViewsTest, OnlyAListRestingAtItsVeryBottomAsksForMore) {
  auto v = shown(PXBadLuckPocketView::initWithFrame({}));
  v->delegate = recorder_;
  v->setPocketModel(pocket(9));

  // Three rows do not fill the table: no scroll position asks.
  v->setListArray(records(3));
  tap(v->checkBtn);
  auto table = v->listTableView();
  table->setContentOffset({0, 1});
  EXPECT_TRUE(recorder_->loads.empty());
  // Closes the list, so that the tap after the twelve records are set opens it rather than folding
  // it.
  tap(v->checkBtn);

  v->setListArray(records(12));
  tap(v->checkBtn);
  table->layoutIfNeeded();
  // The furthest offset the list can rest at. The layout pass above makes the content size count
  // the twelve new rows; the check below makes sure there is something to scroll.
  double bottom = table->contentSize().height - table->frame().height();
  ASSERT_GT(bottom, 0);
  // Ten points short of the bottom asks for nothing; the exact bottom asks once, with the pocket's
  // id.
  table->setContentOffset({0, bottom - 10});
  EXPECT_TRUE(recorder_->loads.empty());
  table->setContentOffset({0, bottom});
  EXPECT_EQ(recorder_->loads, std::vector<std::int32_t>{9});

  // Rows: only the first has the line above it; amounts in decimal.
  auto last = std::dynamic_pointer_cast<PXDiamondCell>(table->cellForRowAtIndexPath({0, 11}));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->countLabel->text(), "120");
  EXPECT_TRUE(last->topLine->isHidden());
}

TEST_F(RedPocketViewsTest, NamesAreCutOnTheOpenCardAndTheChatNotice) {
  auto open = shown(PXOpenPocketView::initWithFrame({}));
  auto terms = std::make_shared<PXLiveRedPocketModel>();
  terms->yesTop = 520;
  struct Case {
    const char* name;
    const char* shown;
  };
  // Ten characters are shown whole; an eleventh cuts the name to nine and three dots. The same
  // terms object is changed and set again, so setModel has to refresh the label each time.
  for (Case c : {Case{"一二三四五六七八九十", "一二三四五六七八九十"}, Case{"一二三四五六七八九十壹", "一二三四五六七八九..."}}) {
    terms->userName = c.name;
    open->setModel(terms);
    EXPECT_EQ(open->lastDayTopLabel->text(), std::string("昨日最高: ") + c.shown + " (520钻石)");
  }

  // The notice made by name keeps 3 characters of a long name; the chat row keeps 4.
  EXPECT_EQ(PXChatRedpocketView::getPXChatRedPocketViewWithName("小青小青青")->nameLabel->text(), "小青小青青发了一个红包");
  auto notice = PXChatRedpocketView::getPXChatRedPocketViewWithName("小青小青青青");
  EXPECT_EQ(notice->nameLabel->text(), "小青小...发了一个红包");
  EXPECT_EQ(PXChatRedpocketView::shortName("小青小青青青", 4), "小青小青...");
  EXPECT_EQ(notice->frame(), makeRect(4, 4, 210, 70));

  // A tap anywhere on the notice gives its id as carried.
  notice->delegate = recorder_;
  notice->repocketID = "42";
  // Added without shown(), so the notice keeps its own frame, x from 4 to 214 and y from 4 to 74.
  // The touch at (100, 40) falls inside it, and the notice lies above the full-screen open card
  // added earlier.
  window_->addSubview(notice);
  auto touch = window_->touchDown({100, 40});
  window_->touchUp(touch, {100, 40});
  loop_.advance(0.5);
  EXPECT_EQ(recorder_->notices, std::vector<std::string>{"42"});
}

TEST_F(RedPocketViewsTest, DispatchPanelShowsTheTermsAndTheMinimum) {
  auto panel = shown(PXDispatchRedPocketView::initWithFrame({}));
  auto terms = std::make_shared<PXLiveRedPocketModel>();
  terms->minHilt = 100;
  terms->yesTop = 520;
  terms->userName = "小青";
  panel->setModel(terms);
  panel->initialDispatchView(terms);
  EXPECT_EQ(panel->minHiltLabel->text(), "根据目前的人气, 金额不少于100钻");
  EXPECT_EQ(panel->nameLabel->text(), "小青");
  EXPECT_EQ(panel->yesterdayDiamondCountLabel->text(), "(520钻石)");
  // The amount starts at the minimum, so both the field and the count read 100 before anything is
  // typed.
  EXPECT_EQ(panel->diamondTF->text(), "100");
  EXPECT_EQ(panel->diamondCountLabel->text(), "100");
  snapshot("dispatch");
}

TEST_F(RedPocketViewsTest, PicturesOfTheThreeCards) {
  auto terms = std::make_shared<PXLiveRedPocketModel>();
  terms->yesTop = 520;
  terms->userName = "小青";
  // The two results need different terms: 37 is the amount on the good-luck card, 12 the seconds
  // on the bad-luck one.
  terms->jewelGet = 37;
  terms->endSec = 12;

  auto open = shown(PXOpenPocketView::initWithFrame({}));
  open->setModel(terms);
  open->setPocketModel(pocket(1));
  snapshot("open");
  // Each card covers the whole window, so it is taken off before the next is shown and drawn.
  open->removeFromSuperview();

  auto good = shown(PXGoodLuckPocketView::initWithFrame({}));
  good->setModel(terms);
  good->setPocketModel(pocket(1));
  good->setListArray(records(3));
  // Opens the list so that the picture includes its three rows. No delegate is set here, and the
  // card opens without one.
  tap(good->checkBtn);
  EXPECT_EQ(good->diamondCountLabel->text(), "37");
  snapshot("good-luck");
  good->removeFromSuperview();

  auto bad = shown(PXBadLuckPocketView::initWithFrame({}));
  bad->setModel(terms);
  bad->setPocketModel(pocket(1));
  EXPECT_EQ(bad->timeLabel->text(), "12秒被抢光");
  snapshot("bad-luck");
}

}  // namespace red_pocket_views_test
