/*
 * Feeds touches and clock time through a window to gesture recognisers, then checks the states
 * they report and what the views beneath still receive. A scene holds the main loop, the window
 * and a large view that logs its touch callbacks; tests hang recognisers on that view and compare
 * counters, recorded states or the log. Many of the cases are contests: a recogniser against its
 * own view, against a button or field inside that view, or against another recogniser. Waits are
 * made by advancing the loop's clock, which lets timed gestures be tested at chosen moments.
 */
#include <gtest/gtest.h>

#include "os/ui/Button.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/TextField.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using namespace os::ui;

namespace {

// Shows who ended up with a touch: a log that ends in "cancelled" means a recogniser took it, one
// that ends in "ended" means the view kept it.
class TouchLog : public View {
 public:
  using View::View;
  std::vector<std::string> log;
  void touchesBegan_withEvent(const Touches&, Event*) override { log.push_back("began"); }
  void touchesMoved_withEvent(const Touches&, Event*) override { log.push_back("moved"); }
  void touchesEnded_withEvent(const Touches&, Event*) override { log.push_back("ended"); }
  void touchesCancelled_withEvent(const Touches&, Event*) override { log.push_back("cancelled"); }
};

// The defaults accept touches and refuse simultaneous recognition, so a test flips just the answer
// it is about. The flags are read at each call and may change between touches.
struct Delegate : GestureRecognizerDelegate {
  bool receive = true;
  bool together = false;
  bool gestureRecognizer_shouldReceiveTouch(GestureRecognizer&, Touch&) override { return receive; }
  bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&, GestureRecognizer&) override {
    return together;
  }
};

// Member order matters: the loop is built before the window and the view and destroyed after them.
struct Scene {
  px::test::MainLoop loop;
  WindowRef window = std::make_shared<Window>();
  std::shared_ptr<TouchLog> view = std::make_shared<TouchLog>(makeRect(0, 0, 375, 667));
  Scene() { window->addSubview(view); }
};

// Stores the state at the moment of each action call. The action keeps a reference to the vector,
// so the vector must outlive any further firing of the recogniser.
std::vector<GestureState>* recordInto(GestureRecognizer& r, std::vector<GestureState>& states) {
  r.addAction([&states](GestureRecognizer& g) { states.push_back(g.state()); });
  return &states;
}

}  // namespace

TEST(Gesture, TapRecognisesAndCancelsTheViewsTouches) {
  Scene s;
  auto tap = std::make_shared<TapGestureRecognizer>();
  std::vector<GestureState> states;
  recordInto(*tap, states);
  s.view->addGestureRecognizer(tap);
  s.window->tap({100, 100});
  // A tap reports only its end, with no Began before it.
  EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Ended}));
  // The view hears the touch begin before the tap is decided; recognition then replaces its
  // "ended" with "cancelled".
  EXPECT_EQ(s.view->log, (std::vector<std::string>{"began", "cancelled"}));
  EXPECT_EQ(tap->state(), GestureState::Possible);  // ready for the next tap
  // Not cancelling: the view sees the whole touch.
  s.view->log.clear();
  tap->setCancelsTouchesInView(false);
  s.window->tap({100, 100});
  EXPECT_EQ(states.size(), 2u);
  EXPECT_EQ(s.view->log, (std::vector<std::string>{"began", "ended"}));
  // Moving too far is no tap.
  TouchRef t = s.window->touchDown({100, 100});
  // 40 points is more than a tap tolerates, so the count stays at the two from the earlier taps.
  s.window->touchMove(t, {140, 100});
  s.window->touchUp(t, {140, 100});
  EXPECT_EQ(states.size(), 2u);
}

TEST(Gesture, DelegateDecidesWhichTouchesARecogniserSees) {
  Scene s;
  auto tap = std::make_shared<TapGestureRecognizer>();
  auto d = std::make_shared<Delegate>();
  d->receive = false;
  tap->setDelegate(d);
  int taps = 0;
  tap->addAction([&](GestureRecognizer&) { ++taps; });
  s.view->addGestureRecognizer(tap);
  s.window->tap({10, 10});
  EXPECT_EQ(taps, 0);
  // Cancelling is still switched on here, but a recogniser that was refused the touch cannot
  // cancel it for the view.
  EXPECT_EQ(s.view->log, (std::vector<std::string>{"began", "ended"}));
  d->receive = true;
  s.window->tap({10, 10});
  EXPECT_EQ(taps, 1);
}

TEST(Gesture, ButtonUnderATapRecogniserThatDoesNotCancelStillClicks) {
  Scene s;
  auto tap = std::make_shared<TapGestureRecognizer>();
  // With cancelling off both sides act on the same tap, so each count below is 1.
  tap->setCancelsTouchesInView(false);
  int taps = 0, clicks = 0;
  tap->addAction([&](GestureRecognizer&) { ++taps; });
  s.view->addGestureRecognizer(tap);
  auto button = std::make_shared<Button>(makeRect(10, 10, 50, 50));
  button->addAction_forControlEvents([&](Control&, Event*) { ++clicks; }, ControlEventTouchUpInside);
  s.view->addSubview(button);
  s.window->tap({20, 20});
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(clicks, 1);
}

TEST(Gesture, ButtonKeepsItsTapFromACancellingTapRecogniserAroundIt) {
  Scene s;
  auto tap = std::make_shared<TapGestureRecognizer>();  // cancels the touches in its view
  int taps = 0, clicks = 0;
  tap->addAction([&](GestureRecognizer&) { ++taps; });
  s.view->addGestureRecognizer(tap);
  auto button = std::make_shared<Button>(makeRect(10, 10, 50, 50));
  button->addAction_forControlEvents([&](Control&, Event*) { ++clicks; }, ControlEventTouchUpInside);
  s.view->addSubview(button);
  // Inside the button, whose action wins over the recogniser on the view around it even though
  // that one cancels touches.
  s.window->tap({20, 20});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(taps, 0);
  // Beside the button the recogniser has the tap; a disabled button leaves it too.
  s.window->tap({200, 200});
  EXPECT_EQ(taps, 1);
  button->setEnabled(false);
  // The same point as before: the disabled button no longer claims it, so the recogniser's count
  // rises and the clicks stay at 1.
  s.window->tap({20, 20});
  EXPECT_EQ(taps, 2);
  EXPECT_EQ(clicks, 1);
}

// A room hangs a long press over its whole page, buttons and all: a button held there
// stays pressed until the finger lifts, and then acts.
TEST(Gesture, ButtonHeldUnderALongPressAroundItStaysPressedAndActsOnRelease) {
  Scene s;
  auto press = std::make_shared<LongPressGestureRecognizer>();
  std::vector<GestureState> states;
  recordInto(*press, states);
  s.view->addGestureRecognizer(press);
  auto button = std::make_shared<Button>(makeRect(10, 10, 50, 50));
  int clicks = 0;
  button->addAction_forControlEvents([&](Control&, Event*) { ++clicks; }, ControlEventTouchUpInside);
  s.view->addSubview(button);
  TouchRef t = s.window->touchDown({20, 20});
  // Three times the press duration, so a long press that was going to fire would have done so; the
  // empty list below proves it was held off.
  s.loop.advance(press->minimumPressDuration * 3);
  EXPECT_TRUE(button->isHighlighted()) << "the held button lost its pressed state";
  EXPECT_TRUE(states.empty());
  s.window->touchUp(t, {20, 20});
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(button->isHighlighted());
  // Beside the button the long press is the page's.
  t = s.window->touchDown({200, 200});
  s.loop.advance(press->minimumPressDuration * 3);
  s.window->touchUp(t, {200, 200});
  // The finger did not move between press and release, so there is no Changed in between.
  EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Began, GestureState::Ended}));
  EXPECT_EQ(clicks, 1);
}

TEST(Gesture, TextFieldTakesFocusUnderACancellingTapRecogniserAroundIt) {
  // A screen ends editing with a tap recogniser over its fields; a tap on a field
  // still gives that field the focus.
  Scene s;
  auto tap = std::make_shared<TapGestureRecognizer>();
  int taps = 0;
  tap->addAction([&](GestureRecognizer&) { ++taps; });
  s.view->addGestureRecognizer(tap);
  auto field = std::make_shared<TextField>(makeRect(10, 10, 200, 40));
  s.view->addSubview(field);
  s.window->tap({20, 20});
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_EQ(taps, 0);
  // Outside the field, which ends at y = 50. This shows the recogniser was working all along and
  // had only given way to the field.
  s.window->tap({200, 300});
  EXPECT_EQ(taps, 1);
}

TEST(Gesture, DoubleTapAndSingleTapThatRequiresItToFail) {
  Scene s;
  auto single = std::make_shared<TapGestureRecognizer>();
  auto dbl = std::make_shared<TapGestureRecognizer>();
  dbl->numberOfTapsRequired = 2;
  // The single tap may not fire until the double tap has failed, which happens when no second tap
  // comes in time.
  single->requireGestureRecognizerToFail(dbl);
  int singles = 0, doubles = 0;
  single->addAction([&](GestureRecognizer&) { ++singles; });
  dbl->addAction([&](GestureRecognizer&) { ++doubles; });
  s.view->addGestureRecognizer(single);
  s.view->addGestureRecognizer(dbl);
  s.window->tap({50, 50});
  EXPECT_EQ(singles, 0);  // waits: it may still be a double tap
  s.loop.advance(0.1);
  // Two points away from the first tap and 0.1 seconds later, still close enough to count as the
  // second.
  s.window->tap({52, 50});
  EXPECT_EQ(doubles, 1);
  EXPECT_EQ(singles, 0);
  // Runs past the waiting time to show that the held-back single tap is dropped, not delivered
  // late, once the double tap has succeeded.
  s.loop.advance(1);
  EXPECT_EQ(singles, 0);
  // A lone tap becomes a single tap once the double tap has timed out.
  s.window->tap({50, 50});
  // Just past the interval, so the double tap has failed and the waiting single tap is released.
  s.loop.advance(TapGestureRecognizer::kTapInterval + 0.01);
  EXPECT_EQ(singles, 1);
  EXPECT_EQ(doubles, 1);
}

TEST(Gesture, LongPressBeginsAfterItsDurationOnTheClock) {
  Scene s;
  auto press = std::make_shared<LongPressGestureRecognizer>();
  std::vector<GestureState> states;
  recordInto(*press, states);
  s.view->addGestureRecognizer(press);
  TouchRef t = s.window->touchDown({100, 100});
  s.loop.advance(0.4);
  EXPECT_TRUE(states.empty());
  // 0.4 + 0.1 reaches 0.5 seconds; the press begins from the clock alone, with no touch event at
  // that moment.
  s.loop.advance(0.1);
  EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Began}));
  // Once the press has begun, moving 50 points reports Changed and no longer makes it fail.
  s.window->touchMove(t, {150, 100});
  s.window->touchUp(t, {150, 100});
  EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Began, GestureState::Changed, GestureState::Ended}));
  // Released early: nothing.
  states.clear();
  t = s.window->touchDown({100, 100});
  s.loop.advance(0.3);
  s.window->touchUp(t, {100, 100});
  // Waits beyond the full duration to show that lifting at 0.3 seconds also ended the pending
  // press.
  s.loop.advance(1);
  EXPECT_TRUE(states.empty());
}

TEST(Gesture, PanTranslationAndVelocity) {
  Scene s;
  auto pan = std::make_shared<PanGestureRecognizer>();
  std::vector<GestureState> states;
  std::vector<Point> translations;
  pan->addAction([&](GestureRecognizer& g) {
    states.push_back(g.state());
    // Read inside the action, because the translation is reset partway through the drag and later
    // reads would not show the earlier values.
    translations.push_back(static_cast<PanGestureRecognizer&>(g).translationInView(s.view.get()));
  });
  s.view->addGestureRecognizer(pan);
  TouchRef t = s.window->touchDown({100, 100});
  s.window->touchMove(t, {105, 100});  // within the hysteresis
  EXPECT_TRUE(states.empty());
  s.loop.advance(0.1);
  s.window->touchMove(t, {130, 110});
  s.loop.advance(0.1);
  s.window->touchMove(t, {150, 110});
  // From 130 to 150 in 0.1 seconds is 200 points a second. The average over the whole touch would
  // be 50 in 0.2 seconds, or 250, so the latest movement is what counts.
  EXPECT_NEAR(pan->velocityInView(s.view.get()).x, 200, 1e-3);
  // Restarts the count from the present finger position, so the next move to 160 reads as 10 and
  // not 60. The reset itself triggers no action.
  pan->setTranslation_inView({0, 0}, s.view.get());
  s.window->touchMove(t, {160, 110});
  s.window->touchUp(t, {160, 110});
  EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Began, GestureState::Changed, GestureState::Changed,
                                               GestureState::Ended}));
  // Measured from the touch-down at (100, 100): the distance used up by the hysteresis is
  // included, not subtracted.
  EXPECT_EQ(translations[0], (Point{30, 10}));
  EXPECT_EQ(translations[1], (Point{50, 10}));
  EXPECT_EQ(translations[2], (Point{10, 0}));
  // "moved" is the 5-point step made while the pan was undecided; the view loses the touch when
  // the pan begins.
  EXPECT_EQ(s.view->log, (std::vector<std::string>{"began", "moved", "cancelled"}));
}

TEST(Gesture, PanAndTapOnOneViewExcludeEachOtherUnlessAllowed) {
  Scene s;
  auto pan = std::make_shared<PanGestureRecognizer>();
  auto press = std::make_shared<LongPressGestureRecognizer>();
  // Far above the 50 and 100 points dragged here, so movement by itself cannot make the press
  // fail.
  press->allowableMovement = 1000;
  int pans = 0, presses = 0;
  pan->addAction([&](GestureRecognizer&) { ++pans; });
  press->addAction([&](GestureRecognizer&) { ++presses; });
  s.view->addGestureRecognizer(pan);
  s.view->addGestureRecognizer(press);
  s.window->drag({100, 100}, {200, 100});
  s.loop.advance(1);
  EXPECT_GT(pans, 0);
  EXPECT_EQ(presses, 0);  // failed when the pan began
  auto d = std::make_shared<Delegate>();
  // Only the pan has this delegate; consent from one of the two recognisers is enough.
  d->together = true;
  pan->setDelegate(d);
  pans = 0;
  TouchRef t = s.window->touchDown({100, 100});
  s.window->touchMove(t, {150, 100});
  // Keeps the finger down for longer than the press needs, while the pan is already under way.
  s.loop.advance(0.6);
  s.window->touchUp(t, {150, 100});
  EXPECT_GT(pans, 0);
  EXPECT_GT(presses, 0);
}

TEST(Gesture, ScreenEdgePanOnlyFromTheEdge) {
  Scene s;
  auto edge = std::make_shared<ScreenEdgePanGestureRecognizer>();
  edge->edges = RectEdgeLeft;
  int began = 0;
  // Adds 1 only for Began, so a drag counts once however many changes it reports.
  edge->addAction([&](GestureRecognizer& g) { began += g.state() == GestureState::Began; });
  s.view->addGestureRecognizer(edge);
  s.window->drag({100, 300}, {300, 300});
  EXPECT_EQ(began, 0);
  s.window->drag({5, 300}, {200, 300});
  EXPECT_EQ(began, 1);

  // Over a list that pans too, a drag from the edge is the edge's.
  auto list = std::make_shared<View>(makeRect(0, 0, 375, 667));
  auto pan = std::make_shared<PanGestureRecognizer>();
  int panned = 0;
  pan->addAction([&](GestureRecognizer& g) { panned += g.state() == GestureState::Began; });
  list->addGestureRecognizer(pan);
  s.view->addSubview(list);
  // The list lies on top and its own pan sees the same drag, yet the edge recogniser on the view
  // below takes it. The total of 2 includes the earlier edge drag.
  s.window->drag({5, 300}, {200, 300});
  EXPECT_EQ(began, 2);
  EXPECT_EQ(panned, 0);
  // Starting away from the edge gives the list its pan, which shows that its recogniser works when
  // the edge one does not apply.
  s.window->drag({100, 300}, {300, 300});
  EXPECT_EQ(panned, 1);
}

TEST(Gesture, SwipeByDirection) {
  Scene s;
  auto swipe = std::make_shared<SwipeGestureRecognizer>();
  // The directions are flags; a swipe in either one is accepted.
  swipe->direction = SwipeDirectionLeft | SwipeDirectionUp;
  int swipes = 0;
  swipe->addAction([&](GestureRecognizer&) { ++swipes; });
  s.view->addGestureRecognizer(swipe);
  // y grows downwards, so 400 to 200 is up. The diagonal goes 200 points left and 200 up, both
  // allowed directions, and still matches neither.
  struct Case { Point from, to; int expect; } cases[] = {
      {{300, 300}, {100, 300}, 1},  // left
      {{100, 300}, {300, 300}, 0},  // right: not asked for
      {{200, 400}, {200, 200}, 1},  // up
      {{200, 300}, {230, 300}, 0},  // too short
      {{300, 300}, {100, 100}, 0},  // diagonal
  };
  for (auto& c : cases) {
    // Cleared for each row so that one row's swipe is not counted in the next.
    swipes = 0;
    s.window->drag(c.from, c.to);
    EXPECT_EQ(swipes, c.expect) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
  }
}

TEST(Gesture, RecogniserTargetIsWeak) {
  Scene s;
  auto tap = std::make_shared<TapGestureRecognizer>();
  s.view->addGestureRecognizer(tap);
  int calls = 0;
  {
    // Held by this block alone: it dies at the closing brace while its action is still attached to
    // the recogniser.
    auto target = std::make_shared<os::Object>();
    tap->addTarget_action(target, [&](GestureRecognizer&) { ++calls; }, "act");
    s.window->tap({1, 1});
    EXPECT_EQ(calls, 1);
  }
  // The target is gone, so its action is skipped and the count stays at 1.
  s.window->tap({1, 1});
  EXPECT_EQ(calls, 1);
  // Adding a recogniser gives it a link back to its view, and removing it clears that link.
  EXPECT_EQ(tap->view(), s.view);
  s.view->removeGestureRecognizer(tap);
  EXPECT_FALSE(tap->view());
}
