/*
 * Drives the shared widgets the way a screen would and compares the frames, events and delegate
 * calls that result. Tests of animated or deferred work build a simulated main loop first and move
 * its time on by hand, so nothing waits on a real clock. Input comes either as a tap at a window
 * point, which has to land on the right view, or as a control event sent straight to a control.
 */
#include <gtest/gtest.h>

#include "app/base/PXBaseCell.h"
#include "app/base/PXBasePromptView.h"
#include "app/base/PXCommonButton.h"
#include "app/base/PXWaterflowLayout.h"
#include "app/utils/PXAppUtils.h"
#include "os/ui/Switch.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using namespace os::ui;

// ---------------------------------------------------------------- prompt view

namespace {
// Notes at each call whether the panel still had a superview, which tells a call made during the
// slide from one made after removal. The locked pointer is dereferenced unchecked, so the panel
// must be alive at every call.
class Told : public PXBasePromptViewDelegate {
 public:
  std::vector<bool> panelStillShown;
  std::weak_ptr<View> panel;
  void viewHadDisappearFromWindow() override { panelStillShown.push_back(static_cast<bool>(panel.lock()->superview())); }
};
// Members are built in declared order and destroyed in reverse, so the loop is there before the
// window and the panel and outlives both.
struct Panel {
  px::test::MainLoop loop;
  WindowRef window = std::make_shared<Window>();
  std::shared_ptr<PXBasePromptView> panel =
      std::make_shared<PXBasePromptView>(makeRect(0, 0, 300, 200), 0.5, Color::black());
  Panel() { window->makeKeyAndVisible(); }
};
}  // namespace

TEST(PXBasePromptView, SlidesUpOverACoverAndDownOnATap) {
  Panel p;
  auto told = std::make_shared<Told>();
  told->panel = p.panel;
  p.panel->baseDelegate = told;
  // Centred across a 375 point wide window: (375 - 300) / 2 = 37.5, with the top at the window's
  // bottom edge.
  EXPECT_EQ(p.panel->frame(), makeRect(37.5, 667, 300, 200));  // waiting below the screen
  EXPECT_TRUE(p.panel->layer().mask());
  p.panel->showViewOnWindow();
  p.loop.advance(PXBasePromptView::kSlideDuration);
  EXPECT_DOUBLE_EQ(p.panel->cy(), 333.5);
  ASSERT_TRUE(p.panel->backCoverView);
  EXPECT_DOUBLE_EQ(p.panel->backCoverView->alpha(), 0.5);
  // With its centre at 333.5 the panel spans y 233.5 to 433.5, so this point misses it. Running
  // the loop until idle removes the cover and tells the delegate; the panel itself leaves only
  // after the slide's time has passed.
  p.window->tap({10, 10});  // on the cover
  p.loop.runUntilIdle();
  EXPECT_FALSE(p.panel->backCoverView->superview());
  EXPECT_EQ(told->panelStillShown, (std::vector<bool>{true}));  // told while sliding
  p.loop.advance(PXBasePromptView::kSlideDuration);
  EXPECT_FALSE(p.panel->superview());
}

TEST(PXBasePromptView, WithoutTapDismissTheCoverDoesNothing) {
  Panel p;
  p.panel->isOpenFeatureTapDismissView = false;
  p.panel->showViewOnWindow();
  p.loop.advance(1);
  p.window->tap({10, 10});
  p.loop.advance(1);
  EXPECT_EQ(p.panel->superview(), p.window);
}

TEST(PXBasePromptView, ADismissalThenAShowInOneTurnEndsHidden) {
  Panel p;
  p.panel->showViewOnWindow();
  p.loop.advance(1);
  // The loop does not run between these two calls, so the show arrives while the dismissal is
  // unfinished. The dismissal wins and takes the cover with it.
  p.panel->dismissViewFromWindow();
  p.panel->showViewOnWindow();
  p.loop.advance(1);
  EXPECT_FALSE(p.panel->superview());
  EXPECT_FALSE(p.panel->backCoverView->superview());
}

// ---------------------------------------------------------------- cells

TEST(PXSimpleCell, ShowsItsModelAsAValueOneRow) {
  px::test::MainLoop loop;
  auto cell = TableViewCell::make<PXSimpleCell>(TableViewCellStyle::Subtitle, "me");
  EXPECT_EQ(cell->style(), TableViewCellStyle::Value1);
  EXPECT_EQ(cell->textLabel()->font().fontName(), "HelveticaNeue-Light");
  cell->setFrame(makeRect(0, 0, 375, 50));
  auto model = PXSimpleModel::simpleModelWithTitle_detailText("设置", "v1.0");
  cell->setModel(model);
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->textLabel()->text(), "设置");
  EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::DisclosureIndicator);
  EXPECT_DOUBLE_EQ(cell->textLabel()->x(), 12);
  // The line starts at the text's 12 point margin and runs to the right edge, 375 - 12 = 363, with
  // its top at 50 - 0.5 = 49.5.
  EXPECT_EQ(cell->bottomline->frame(), makeRect(12, 49.5, 363, 0.5));
  // An extension view set by the screen on a row without a right picture: zero frame.
  auto ext = std::make_shared<View>(makeRect(0, 0, 30, 30));
  cell->setExtensionView(ext);
  cell->layoutIfNeeded();
  EXPECT_EQ(ext->frame(), Rect{});
}

TEST(PXSimpleCell, ARowControlCallsTheBlockForEveryEventItSends) {
  px::test::MainLoop loop;
  auto cell = TableViewCell::make<PXSimpleCell>(TableViewCellStyle::Default, "me");
  auto model = PXSimpleModel::simpleModelWithTitle_detailText("通知", std::nullopt);
  auto sw = std::make_shared<Switch>();
  model->otherControl = sw;
  std::vector<ObjectRef> senders;
  model->simpleblock = [&](const ObjectRef& sender, const std::shared_ptr<PXSimpleModel>&) { senders.push_back(sender); };
  cell->setModel(model);
  EXPECT_EQ(cell->accessoryView(), sw);
  sw->sendActionsForControlEvents(ControlEventTouchDown);
  sw->sendActionsForControlEvents(ControlEventTouchUpInside);
  sw->sendActionsForControlEvents(ControlEventValueChanged);
  // Touch down and touch up count as well as the value change, so a block can run several times
  // for one use of the control.
  ASSERT_EQ(senders.size(), 3u);
  for (auto& s : senders) EXPECT_EQ(s, sw);
}

TEST(PXBaseCell, SecondLineKeepsItsFirstFrame) {
  auto cell = TableViewCell::make<PXBaseCell>(TableViewCellStyle::Default, "c");
  cell->setFrame(makeRect(0, 0, 320, 44));
  cell->bottomlineX = 60;
  // The first call fixes the frame from the cell as it stands: x from bottomlineX, y 44 - 0.5 =
  // 43.5, and the full 320 width with nothing taken off for x. Set bottomlineX and the cell's size
  // before it.
  auto line = cell->bottomline2();
  EXPECT_EQ(line->frame(), makeRect(60, 43.5, 320, 0.5));
  cell->setFrame(makeRect(0, 0, 375, 60));
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->bottomline2()->frame(), makeRect(60, 43.5, 320, 0.5));
  // This line does follow the resize, to y 60 - 0.5 = 59.5 and width 375 - 12 = 363, and starts at
  // 12 although bottomlineX is 60.
  EXPECT_EQ(cell->bottomline->frame(), makeRect(12, 59.5, 363, 0.5));
}

// ---------------------------------------------------------------- buttons and switch

TEST(PXSwitch, FixedSizeAndOnlyTapsSendValueChanged) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  auto sw = std::make_shared<PXSwitch>(makeRect(10, 20, 200, 100));
  EXPECT_EQ(sw->frame(), makeRect(10, 20, 48, 30));
  window->addSubview(sw);
  int changes = 0;
  sw->addAction_forControlEvents([&](Control&, Event*) { ++changes; }, ControlEventValueChanged);
  // Turning the switch on from code moves the knob but sends no event, so a handler may call setOn
  // without setting itself off again.
  sw->setOn(true);
  loop.advance(PXSwitch::kAnimationDuration);
  EXPECT_EQ(changes, 0);
  EXPECT_DOUBLE_EQ(sw->btn->x(), 16);
  Rect knob = sw->btn->convertRect_toView(sw->btn->bounds(), nullptr);
  window->tap(gfx::rectCenter(knob));
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(sw->isOn());
  loop.advance(PXSwitch::kAnimationDuration);
  EXPECT_DOUBLE_EQ(sw->btn->x(), 2);
  EXPECT_EQ(*sw->backgroundColor(), PXAppUtils::colorWithHexString("#999999"));
}

TEST(PXButtons, StyledLooksAndArrangedParts) {
  px::test::MainLoop loop;
  auto light = std::make_shared<PXCommonButton_Light>(makeRect(0, 0, 100, 40));
  light->setEnabled(false);
  EXPECT_EQ(light->currentTitleColor(), Color::gray());
  EXPECT_TRUE(light->currentBackgroundImage());
  auto shadow = std::make_shared<PXCommonButton_Green_Shadow>(makeRect(0, 0, 100, 40));
  EXPECT_DOUBLE_EQ(shadow->contentEdgeInsets().bottom, 5);
  // Neither the origin nor the size given here survives: the button makes itself 60 by 76 at zero,
  // and its title takes the last 12 points, from 76 - 12 = 64.
  auto v = std::make_shared<PXVerticalButton>(makeRect(50, 50, 10, 10));
  EXPECT_EQ(v->frame(), makeRect(0, 0, 60, 76));
  v->layoutIfNeeded();
  EXPECT_EQ(v->titleLabel()->frame(), makeRect(0, 64, 60, 12));
  auto sb = std::make_shared<SwitchButton>(makeRect(0, 0, 10, 10));
  sb->setHighlighted(true);
  EXPECT_FALSE(sb->isHighlighted());
}

TEST(PXImage, PlaysOnceAndStopsOnTheLastFrame) {
  px::test::MainLoop loop;
  auto a = Image::filled(Color::red(), {2, 2}), b = Image::filled(Color::blue(), {2, 2});
  auto anim = Image::animated({a, b}, 0.2);
  auto view = std::make_shared<ImageView>();
  PXImage::playOnce(*view, anim);
  EXPECT_EQ(view->animationRepeatCount(), 1);
  // Far past the 0.2 second animation, so with a repeat count of 1 the view must be holding b, not
  // starting over or going blank.
  loop.advance(1);
  EXPECT_EQ(view->displayedImage(), b);
}

// ---------------------------------------------------------------- waterfall

namespace {
// Each entry of counts is a section and its value the number of items in it, so {0, 5} is an empty
// section followed by one of five. A change shows after reloadData.
class Items : public CollectionViewDataSource {
 public:
  std::vector<std::size_t> counts{3};
  std::size_t numberOfSectionsInCollectionView(CollectionView&) override { return counts.size(); }
  std::size_t collectionView_numberOfItemsInSection(CollectionView&, std::size_t s) override { return counts[s]; }
  CollectionViewCellRef collectionView_cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) override {
    return CollectionReusableView::make<CollectionViewCell>(Rect{});
  }
};
class Columns : public PXWaterflowLayoutDelegate {
 public:
  // A fraction shows that the count is cut down to 2, not rounded up to 3.
  std::optional<double> columnCountInWaterflowLayout(PXWaterflowLayout&) override { return 2.9; }
};
}  // namespace

TEST(PXWaterflowLayout, PlacesIntoTheShortestColumn) {
  px::test::MainLoop loop;
  auto layout = std::make_shared<PXWaterflowLayout>();
  auto cv = std::make_shared<CollectionView>(makeRect(0, 0, 320, 480), layout);
  auto items = std::make_shared<Items>();
  cv->setDataSource(items);
  cv->reloadData();
  auto& a = layout->attrsArray();
  ASSERT_EQ(a.size(), 3u);
  // Two columns and three gaps of 0.5 share the width: (320 - 1.5) / 2 = 159.25. The second column
  // starts at 0.5 + 159.25 + 0.5 = 160.25.
  EXPECT_EQ(a[0]->frame, makeRect(0.5, 0.5, 159.25, 186.25));
  EXPECT_EQ(a[1]->frame, makeRect(160.25, 0.5, 159.25, 186.25));
  // Both columns are equally tall by now and the tie goes to the first, at 0.5 + 186.25 + 0.5 =
  // 187.25.
  EXPECT_EQ(a[2]->frame, makeRect(0.5, 187.25, 159.25, 186.25));
  // The taller column ends at 187.25 + 186.25 = 373.5, and the bottom inset adds 10.
  EXPECT_DOUBLE_EQ(layout->collectionViewContentSize().height, 383.5);
  EXPECT_EQ(cv->visibleCells().size(), 3u);
  // Empty: top and bottom insets only; later sections are not laid out.
  items->counts = {0, 5};
  cv->reloadData();
  EXPECT_DOUBLE_EQ(layout->collectionViewContentSize().height, 10.5);
  EXPECT_TRUE(layout->attrsArray().empty());
  auto d = std::make_shared<Columns>();
  layout->delegate = d;
  EXPECT_EQ(layout->columnCount(), 2u);
}

TEST(PXPickPicView, CellsComeFromThePicturesAndDeleteWithoutDelegateDoesNothing) {
  px::test::MainLoop loop;
  auto strip = PXPickPicView::create(makeRect(0, 0, 320, 100));
  EXPECT_EQ(strip->addBtn()->frame(), makeRect(0, 0, 40, 40));
  EXPECT_FALSE(strip->addBtn()->superview());
  strip->pictures = {Image::filled(Color::red(), {10, 10})};
  strip->collectionView->reloadData();
  ASSERT_EQ(strip->collectionView->visibleCells().size(), 1u);
  auto cell = std::dynamic_pointer_cast<PXPickPicCollectionCell>(strip->collectionView->visibleCells().front());
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->imgView->frame(), makeRect(5, 5, 40, 40));
  cell->close->sendActionsForControlEvents(ControlEventTouchUpInside);
  // A delegate hears the delete button while it lives; once gone it is not called.
  struct Remover : PXPickPicCollectionCellDelegate {
    int taps = 0;
    void moveImageBtnClick(PXPickPicCollectionCell&) override { ++taps; }
  };
  auto remover = std::make_shared<Remover>();
  cell->delegate = remover;
  cell->close->sendActionsForControlEvents(ControlEventTouchUpInside);
  EXPECT_EQ(remover->taps, 1);
  // The counter goes with the object, so the last send has nothing to compare and passes by
  // returning.
  remover.reset();
  cell->close->sendActionsForControlEvents(ControlEventTouchUpInside);  // must not touch the freed delegate
}
