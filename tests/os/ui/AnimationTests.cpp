/*
 * Checks animations by moving the test clock and comparing two sets of values: the model, which
 * code sets and reads, and the presentation, which is what would be on screen at that time. View
 * tests change properties inside animation blocks and watch completions; layer tests build
 * animation objects, add them under a key and watch a delegate or onStop. Time moves through
 * loop.advance, so the expected values follow from the elapsed time, and runUntilIdle delivers
 * callbacks that are already due.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "os/runloop/Clock.h"
#include "os/ui/Layer.h"
#include "os/ui/View.h"
#include "tests/support/os/MainLoop.h"

namespace animation_tests {

using namespace os;
using namespace os::ui;

namespace {
// Reads the opacity on screen now, whereas View::alpha() gives the model value, which is the end
// value as soon as the block has run.
double presentedAlpha(View& v) { return v.layer().presentationState().opacity; }

// Keeps start and stop in one list so that their order and number can be compared, and whether the
// stop was a natural end.
struct Recorder : AnimationDelegate {
  std::vector<std::string> events;
  void animationDidStart(Animation&) override { events.push_back("start"); }
  void animationDidStop_finished(Animation&, bool finished) override {
    events.push_back(finished ? "stop:finished" : "stop:unfinished");
  }
};
}  // namespace

TEST(ViewAnimation, ModelChangesAtOncePresentationFollowsTheClock) {
  px::test::MainLoop loop;
  auto v = std::make_shared<View>(makeRect(0, 0, 100, 100));
  std::vector<bool> done;
  View::animateWithDuration_delay_options_animations_completion(
      1.0, 0, AnimationOptionCurveLinear, [&] {
        v->setAlpha(0);
        v->setFrame(makeRect(100, 0, 100, 100));
      },
      [&](bool finished) { done.push_back(finished); });
  EXPECT_EQ(v->alpha(), 0);  // the model value is the end value at once
  EXPECT_EQ(v->frame().origin.x, 100);
  EXPECT_DOUBLE_EQ(presentedAlpha(*v), 1);
  // A quarter of a linear second: alpha goes 1 to 0 and stands at 0.75, x goes 0 to 100 and stands
  // at 25.
  loop.advance(0.25);
  EXPECT_NEAR(presentedAlpha(*v), 0.75, 1e-9);
  EXPECT_NEAR(Layer::frameOf(v->layer().presentationState()).origin.x, 25, 1e-9);
  EXPECT_TRUE(done.empty());
  loop.advance(0.75);
  EXPECT_EQ(done, (std::vector<bool>{true}));
  EXPECT_EQ(presentedAlpha(*v), 0);
  EXPECT_TRUE(v->layer().animationKeys().empty());
}

TEST(ViewAnimation, DelayHoldsTheOldValueAndEaseInOutIsSymmetric) {
  px::test::MainLoop loop;
  auto v = std::make_shared<View>(makeRect(0, 0, 10, 10));
  bool done = false;
  View::animateWithDuration_delay_options_animations_completion(
      1.0, 0.5, AnimationOptionCurveEaseInOut, [&] { v->setAlpha(0); }, [&](bool) { done = true; });
  loop.advance(0.4);
  EXPECT_DOUBLE_EQ(presentedAlpha(*v), 1);
  loop.advance(0.6);  // halfway through the animation
  EXPECT_NEAR(presentedAlpha(*v), 0.5, 1e-6);
  loop.advance(0.25);
  EXPECT_LT(presentedAlpha(*v), 0.25);  // ease-in-out is past a linear's 0.25 at 3/4
  EXPECT_FALSE(done);
  loop.advance(0.25);
  EXPECT_TRUE(done);
}

TEST(ViewAnimation, InterruptedAnimationCompletesUnfinishedAndNewOneStartsFromScreen) {
  px::test::MainLoop loop;
  auto v = std::make_shared<View>(makeRect(0, 0, 10, 10));
  std::vector<std::string> log;
  View::animateWithDuration_delay_options_animations_completion(
      1.0, 0, AnimationOptionCurveLinear, [&] { v->setAlpha(0); }, [&](bool f) { log.push_back(f ? "first:yes" : "first:no"); });
  loop.advance(0.5);
  // The second animation starts from the 0.5 on screen, not from the model's 0, and takes over the
  // same property, which ends the first as unfinished. Half a second later it is halfway from 0.5
  // to 1, at 0.75.
  View::animateWithDuration_delay_options_animations_completion(
      1.0, 0, AnimationOptionCurveLinear, [&] { v->setAlpha(1); }, [&](bool f) { log.push_back(f ? "second:yes" : "second:no"); });
  EXPECT_NEAR(presentedAlpha(*v), 0.5, 1e-9);  // no jump
  loop.runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"first:no"}));
  loop.advance(0.5);
  EXPECT_NEAR(presentedAlpha(*v), 0.75, 1e-9);
  loop.advance(0.5);
  EXPECT_EQ(log, (std::vector<std::string>{"first:no", "second:yes"}));
}

TEST(ViewAnimation, NothingToAnimateCompletesOnTheNextTurn) {
  px::test::MainLoop loop;
  auto v = std::make_shared<View>(makeRect(0, 0, 10, 10));
  int calls = 0;
  // Alpha is already 1, so there is no change to animate. The callback adds 1 for finished and 100
  // for unfinished, so a total of 1 means a single call with true; the check before the loop runs
  // shows that it is not called synchronously.
  View::animateWithDuration(0.3, [&] { v->setAlpha(1); }, [&](bool f) { calls += f ? 1 : 100; });
  EXPECT_EQ(calls, 0);
  loop.runUntilIdle();
  EXPECT_EQ(calls, 1);
  // The outer call wins over the animation block inside it, so the alpha change leaves no
  // animation on the layer.
  View::performWithoutAnimation([&] {
    View::animateWithDuration(0.3, [&] { v->setAlpha(0); });
  });
  EXPECT_TRUE(v->layer().animationKeys().empty());
}

TEST(ViewAnimation, SpringSettlesExactlyAtTheEnd) {
  px::test::MainLoop loop;
  auto v = std::make_shared<View>(makeRect(0, 0, 10, 10));
  bool done = false;
  // The center moves from x = 5 to 105, as the view is 10 wide and starts at 0.
  View::animateWithDuration_delay_usingSpringWithDamping_initialSpringVelocity_options_animations_completion(
      0.5, 0, 0.5, 0, 0, [&] { v->setCenter({105, 5}); }, [&](bool) { done = true; });
  double maxX = 0;
  // Sixty steps of 0.01 s pass the 0.5 s duration, and the highest x along the way is kept to
  // catch the overshoot. The final comparison is exact, because a spring curve by itself only
  // approaches its target and the end value has to be set outright.
  for (int i = 0; i < 60; ++i) {
    loop.advance(0.01);
    maxX = std::max(maxX, v->layer().presentationState().position.x);
  }
  EXPECT_GT(maxX, 105);  // a damping ratio below 1 overshoots
  EXPECT_TRUE(done);
  EXPECT_EQ(v->layer().presentationState().position.x, 105);
}

TEST(ViewAnimation, KeyframesPassThroughEachValue) {
  px::test::MainLoop loop;
  auto v = std::make_shared<View>(makeRect(0, 0, 10, 10));
  // Start and duration are fractions of the whole second: alpha reaches 0.2 at 0.5 s, then heads
  // for 0.8. At 0.75 s it is halfway between them, 0.5.
  View::animateKeyframesWithDuration_delay_options_animations_completion(1.0, 0, 0, [&] {
    View::addKeyframeWithRelativeStartTime_relativeDuration_animations(0, 0.5, [&] { v->setAlpha(0.2); });
    View::addKeyframeWithRelativeStartTime_relativeDuration_animations(0.5, 0.5, [&] { v->setAlpha(0.8); });
  });
  loop.advance(0.5);
  EXPECT_NEAR(presentedAlpha(*v), 0.2, 1e-9);
  loop.advance(0.25);
  EXPECT_NEAR(presentedAlpha(*v), 0.5, 1e-9);
  loop.advance(0.25);
  EXPECT_NEAR(presentedAlpha(*v), 0.8, 1e-9);
}

TEST(LayerAnimation, BasicWithBeginTimeFillModeAndDelegate) {
  px::test::MainLoop loop;
  auto layer = Layer::make();
  auto rec = std::make_shared<Recorder>();
  auto a = BasicAnimation::withKeyPath("position.x");
  a->fromValue = 0.0;
  a->toValue = 100.0;
  a->duration = 1;
  // The start time is absolute on the test clock, one second from now. After advancing 1.5 s the
  // animation is 0.5 s in, at 50.
  a->beginTime = Clock::now() + 1;
  a->fillMode = FillMode::Both;
  // Together with the fill mode this keeps the end value on screen after the finish, until the
  // animation is removed by key. The model was never changed, so the position then falls back to
  // 0.
  a->removedOnCompletion = false;
  a->delegate = rec;
  layer->addAnimation(a, "move");
  loop.runUntilIdle();
  EXPECT_EQ(layer->presentationValue("position.x"), AnimValue(0.0));  // backwards fill before the start
  EXPECT_TRUE(rec->events.empty());
  loop.advance(1.5);
  EXPECT_EQ(rec->events, (std::vector<std::string>{"start"}));
  EXPECT_EQ(layer->presentationValue("position.x"), AnimValue(50.0));
  loop.advance(0.5);
  EXPECT_EQ(rec->events, (std::vector<std::string>{"start", "stop:finished"}));
  loop.advance(10);
  EXPECT_EQ(layer->presentationValue("position.x"), AnimValue(100.0));  // kept and filled forwards
  EXPECT_TRUE(layer->animationForKey("move"));
  layer->removeAnimationForKey("move");
  EXPECT_EQ(layer->presentationValue("position.x"), AnimValue(0.0));  // the model
  loop.runUntilIdle();
  EXPECT_EQ(rec->events.size(), 2u);  // no second stop
}

TEST(LayerAnimation, RemovedBeforeTheEndStopsUnfinished) {
  px::test::MainLoop loop;
  auto layer = Layer::make();
  auto rec = std::make_shared<Recorder>();
  auto a = BasicAnimation::withKeyPath("opacity");
  // Without a fromValue it starts from the layer's current opacity of 1. After 0.1 s of 0.25 s it
  // is 40% through, which leaves 0.6.
  a->toValue = 0.0;
  a->delegate = rec;
  layer->addAnimation(a, "fade");
  loop.advance(0.1);
  EXPECT_NEAR(std::get<double>(layer->presentationValue("opacity")), 0.6, 1e-5);  // default 0.25 s
  layer->removeAllAnimations();
  loop.runUntilIdle();
  EXPECT_EQ(rec->events, (std::vector<std::string>{"start", "stop:unfinished"}));
  loop.advance(1);
  EXPECT_EQ(rec->events.size(), 2u);
}

TEST(LayerAnimation, KeyframeGroupRepeatAndAutoreverse) {
  px::test::MainLoop loop;
  auto layer = Layer::make();
  auto kf = KeyframeAnimation::withKeyPath("transform.scale");
  kf->values = {1.0, 2.0, 1.0};
  kf->keyTimes = {0, 0.5, 1};
  kf->duration = 1;
  auto fade = BasicAnimation::withKeyPath("opacity");
  fade->fromValue = 1.0;
  fade->toValue = 0.0;
  fade->duration = 2;
  auto group = AnimationGroup::make();
  group->animations = {kf, fade};
  // The members run on the group's time but keep their own durations. At 0.5 s the scale is at its
  // middle value 2 and the fade at 1 - 0.5/2 = 0.75. At 1.5 s the one-second scale is over and
  // shows the model's 1, while the group runs on to 2 s.
  group->duration = 2;
  bool stopped = false;
  group->onStop = [&](Animation&, bool f) { stopped = f; };
  layer->addAnimation(group, "group");
  loop.advance(0.5);
  EXPECT_NEAR(std::get<double>(layer->presentationValue("transform.scale")), 2, 1e-9);
  EXPECT_NEAR(std::get<double>(layer->presentationValue("opacity")), 0.75, 1e-9);
  loop.advance(1.0);
  EXPECT_NEAR(std::get<double>(layer->presentationValue("transform.scale")), 1, 1e-9);  // member over, no fill
  loop.advance(0.5);
  EXPECT_TRUE(stopped);

  auto rev = BasicAnimation::withKeyPath("cornerRadius");
  rev->fromValue = 0.0;
  rev->toValue = 10.0;
  rev->duration = 1;
  rev->autoreverses = true;
  // A repeat counts the way there and back, so the total is 4 s. At 1.5 s the radius is half a
  // second into its return, 10 down to 5; at 3.9 s it is still running and at 4.0 s it has
  // stopped.
  rev->repeatCount = 2;
  bool revStopped = false;
  rev->onStop = [&](Animation&, bool) { revStopped = true; };
  layer->addAnimation(rev, "");
  loop.advance(1.5);
  EXPECT_NEAR(std::get<double>(layer->presentationValue("cornerRadius")), 5, 1e-9);  // on the way back
  loop.advance(2.4);
  EXPECT_FALSE(revStopped);
  loop.advance(0.1);
  EXPECT_TRUE(revStopped);  // 2 repeats x (1 s there + 1 s back)
}

TEST(LayerAnimation, DiscreteContentsFrames) {
  px::test::MainLoop loop;
  auto layer = Layer::make();
  auto red = gfx::Image::filled(Color::red(), {1, 1});
  auto blue = gfx::Image::filled(Color::blue(), {1, 1});
  auto kf = KeyframeAnimation::withKeyPath("contents");
  kf->values = {red, blue};
  // Discrete values are held, not blended, and share the duration equally: red for the first half
  // second, blue for the second. The checks fall at 0.25, 0.75 and 1.25 s, the last being 0.25 s
  // into the next round.
  kf->calculationMode = CalculationMode::Discrete;
  kf->duration = 1;
  kf->repeatCount = std::numeric_limits<double>::infinity();
  layer->addAnimation(kf, "frames");
  loop.advance(0.25);
  EXPECT_EQ(layer->presentationState().contents, red);
  loop.advance(0.5);
  EXPECT_EQ(layer->presentationState().contents, blue);
  loop.advance(0.5);
  EXPECT_EQ(layer->presentationState().contents, red);  // second round
}

}  // namespace animation_tests
