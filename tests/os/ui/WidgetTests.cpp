/*
 * Drives controls with simulated touches on a window, and animated widgets with a test loop whose
 * clock moves only when told, then reads back values, events and layer state. Touches are given in
 * window coordinates and find their target through the view tree, so a control is added to a
 * window before it is touched. Tests with a clock declare the loop first, so it outlives the
 * views, and pick times between two expected changes rather than on them.
 */
#include <gtest/gtest.h>

#include "os/ui/ActivityIndicatorView.h"
#include "os/ui/ImageView.h"
#include "os/ui/PageControl.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Slider.h"
#include "os/ui/Switch.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using namespace os::ui;

TEST(Switch, TapFlipsAndSendsValueChanged) {
  auto window = std::make_shared<Window>();
  auto sw = std::make_shared<Switch>(makeRect(10, 10, 200, 200));
  EXPECT_EQ(sw->size(), (Size{51, 31}));  // fixed size
  window->addSubview(sw);
  std::vector<bool> values;
  // The action reads the switch while the event is being sent, so the recorded values also show
  // that the state flips before the event goes out.
  sw->addAction_forControlEvents([&](Control& c, Event*) { values.push_back(static_cast<Switch&>(c).isOn()); },
                                 ControlEventValueChanged);
  window->tap({20, 20});
  window->tap({20, 20});
  EXPECT_EQ(values, (std::vector<bool>{true, false}));
  sw->setOn(true);  // set in code: no event
  EXPECT_EQ(values.size(), 2u);
}

TEST(Slider, DraggingMovesTheValueWithinBounds) {
  auto window = std::make_shared<Window>();
  // The thumb's centre travels from x = 14 to x = 214, which is 200 points for the range 0 to 100;
  // x = 114 therefore means 50.
  auto slider = std::make_shared<Slider>(makeRect(0, 100, 228, 31));
  slider->setMinimumValue(0);
  slider->setMaximumValue(100);
  window->addSubview(slider);
  int changes = 0;
  slider->addAction_forControlEvents([&](Control&, Event*) { ++changes; }, ControlEventValueChanged);
  TouchRef t = window->touchDown({14, 115});  // on the thumb at 0
  window->touchMove(t, {114, 115});
  EXPECT_NEAR(slider->value(), 50, 1e-9);
  // Far past the end of the track: the value stops at the maximum.
  window->touchMove(t, {500, 115});
  window->touchUp(t, {500, 115});
  EXPECT_EQ(slider->value(), 100);
  // One event for each move; letting go at the same place adds none.
  EXPECT_EQ(changes, 2);
  slider->setValue(-5);
  EXPECT_EQ(slider->value(), 0);
  // Not continuous: one event at the end.
  slider->setContinuous(false);
  // The value was just clamped to 0, so the thumb is back at x = 14, where the next drag starts.
  changes = 0;
  window->drag({14, 115}, {200, 115});
  EXPECT_EQ(changes, 1);
}

TEST(PageControl, TapsOnEitherSideChangePages) {
  auto window = std::make_shared<Window>();
  auto pc = std::make_shared<PageControl>(makeRect(0, 0, 200, 37));
  pc->setNumberOfPages(3);
  window->addSubview(pc);
  // The control is 200 wide, so x = 150 is in the right half and goes forward, while x = 10 goes
  // back.
  window->tap({150, 10});
  EXPECT_EQ(pc->currentPage(), 1);
  window->tap({150, 10});
  // Already on the last page, index 2: the tap has no effect and does not wrap round.
  window->tap({150, 10});
  EXPECT_EQ(pc->currentPage(), 2);
  window->tap({10, 10});
  EXPECT_EQ(pc->currentPage(), 1);
  // Fewer pages pull the current page back into range, from 1 to 0.
  pc->setNumberOfPages(1);
  EXPECT_EQ(pc->currentPage(), 0);
  // Three dots of 7 with two gaps of 9 between them: 39.
  EXPECT_EQ(PageControl::sizeForNumberOfPages(3).width, 3 * 7 + 2 * 9);
}

TEST(ActivityIndicator, SpinsWhileAnimatingAndHidesWhenStopped) {
  px::test::MainLoop loop;
  auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::WhiteLarge);
  EXPECT_EQ(spinner->size(), (Size{37, 37}));
  EXPECT_TRUE(spinner->isHidden());
  spinner->startAnimating();
  EXPECT_FALSE(spinner->isHidden());
  // A quarter of a second gives a quarter turn, so the spinner makes one turn a second.
  loop.advance(0.25);
  EXPECT_NEAR(std::get<double>(spinner->layer().presentationValue("transform.rotation.z")), M_PI / 2, 1e-5);
  spinner->stopAnimating();
  EXPECT_TRUE(spinner->isHidden());
  // The rotation has to be removed as well as hidden, or it would keep running on the layer.
  EXPECT_TRUE(spinner->layer().animationKeys().empty());
}

TEST(ImageView, FrameAnimationPlaysOnTheClock) {
  px::test::MainLoop loop;
  auto a = gfx::Image::filled(Color::red(), {2, 2});
  auto b = gfx::Image::filled(Color::blue(), {2, 2});
  auto iv = std::make_shared<ImageView>(a);
  EXPECT_EQ(iv->size(), (Size{2, 2}));
  iv->setAnimationImages({a, b});
  // One second is for the whole cycle, so each of the two images gets half: at 0.6 the second one
  // shows, and at 1.1 the single repeat is over.
  iv->setAnimationDuration(1);
  iv->setAnimationRepeatCount(1);
  iv->startAnimating();
  EXPECT_TRUE(iv->isAnimating());
  loop.advance(0.6);
  EXPECT_EQ(iv->displayedImage(), b);
  loop.advance(0.5);
  EXPECT_FALSE(iv->isAnimating());
  EXPECT_EQ(iv->displayedImage(), a);  // back to the still image
  // An animated image plays by itself.
  auto gif = gfx::Image::animated({a, b}, 0.2);
  // No startAnimating call is needed here. The 0.2 seconds cover both frames, so 0.15 falls in the
  // second.
  iv->setImage(gif);
  loop.advance(0.15);
  EXPECT_EQ(iv->displayedImage(), b);
}

TEST(ProgressHUD, ShowHideFadeAndRemoval) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  auto hud = ProgressHUD::showHUDAddedTo_animated(window, true);
  hud->setMode(HUDMode::Text);
  hud->setDetailsLabelText("网络不给力");
  EXPECT_EQ(ProgressHUD::HUDForView(window), hud);
  EXPECT_EQ(hud->frame(), window->bounds());
  // Part of the way through the fade in; the wide tolerance leaves the exact curve open.
  loop.advance(0.15);
  EXPECT_NEAR(hud->layer().presentationState().opacity, 0.5, 0.2);
  // It covers the window: touches go to it.
  EXPECT_EQ(window->hitTest({10, 10}, nullptr), hud);
  hud->hide_afterDelay(true, 2);
  loop.advance(1.9);
  EXPECT_EQ(hud->superview(), window);
  // The first 0.1 completes the two-second delay, and the fade starts only then; removal comes at
  // the end of the fade.
  loop.advance(0.1 + ProgressHUD::kFadeDuration);
  EXPECT_FALSE(hud->superview());
  EXPECT_FALSE(ProgressHUD::HUDForView(window));
  // With no HUD left on the window, the call reports false.
  EXPECT_FALSE(ProgressHUD::hideHUDForView_animated(window, true));
}

TEST(ProgressHUD, LayoutStacksSpinnerAndLabelsInThePanel) {
  auto hud = std::make_shared<ProgressHUD>(makeRect(0, 0, 375, 667));
  hud->setLabelText("加载中");
  hud->layoutIfNeeded();
  // Kept as a copy, because the layout in text mode below changes the panel and the two heights
  // are compared.
  Rect bezel = hud->bezelFrame();
  EXPECT_TRUE(bezel.contains(hud->indicator()->center()));
  EXPECT_TRUE(bezel.contains(hud->label()->center()));
  EXPECT_GT(hud->label()->frame().minY(), hud->indicator()->frame().maxY());
  EXPECT_NEAR(bezel.minX() + bezel.width() / 2, 187.5, 0.5);
  hud->setMode(HUDMode::Text);
  hud->layoutIfNeeded();
  EXPECT_LT(hud->bezelFrame().height(), bezel.height());
}

TEST(ProgressHUD, WhileExecutingRunsWorkOffTheMainThreadThenHides) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  auto hud = ProgressHUD::makeForView(window);
  hud->setRemoveFromSuperViewOnHide(true);
  // makeForView does not put the HUD on the window, so it is added here; the flag set above has it
  // removed again once hidden.
  window->addSubview(hud);
  bool offMain = false, completed = false;
  // Both blocks write to locals by reference, so the test must not end before they have run.
  hud->showAnimated_whileExecutingBlock(false, [&] { offMain = !RunLoop::isMainThread(); }, [&] { completed = true; });
  EXPECT_TRUE(hud->isShowing());
  // The first block runs on another thread, so its queue is drained before offMain is read; the
  // main loop then runs until nothing is pending, and only after that are the completion and
  // removal checked.
  loop.drainQueues();
  loop.runUntilIdle();
  EXPECT_TRUE(offMain);
  EXPECT_TRUE(completed);
  EXPECT_FALSE(hud->superview());
}
