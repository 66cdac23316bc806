/*
 * Drives touch views, buttons and alerts with simulated input and checks what their callbacks see.
 * Views are placed in a Window, which turns taps and finger movements into touch phases; controls
 * are instead sent their events directly. Handlers are either blocks or targets called by a
 * registered method name, and the order between the two matters. The helpers for controls and
 * alerts work on existing objects, so those tests also check replacement, removal and the return
 * of the earlier delegate.
 */
#include <gtest/gtest.h>

#include "framework/screen/BUIControl.h"
#include "framework/screen/KRTouchView.h"
#include "os/ui/Switch.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using namespace os::ui;

namespace {
class Target : public Object {
  OS_CLASS(Target, Object)
 public:
  std::vector<std::uint64_t> seen;
};
OS_REGISTER(Target) {
  // Makes "touched" callable by name with the sending view as its argument. The phase is copied at
  // once because lastTouchEvent is overwritten by the next phase.
  c.method("touched", 1, [](Target& t, const Args& a) {
    t.seen.push_back(a[0].as<KRTouchView>()->lastTouchEvent);
    return Value();
  });
}
}  // namespace

TEST(KRTouchView, TargetsRunBeforeCallbacksForTheirPhases) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  auto v = std::make_shared<KRTouchView>(makeRect(0, 0, 100, 100));
  window->addSubview(v);
  auto t = std::make_shared<Target>();
  std::vector<std::string> order;
  v->addBlockWithEvent_block(KRTouchBegan, [&](KRTouchView&) { order.push_back("block"); });
  v->addTarget_selector_event(t, "touched", KRTouchBegan | KRTouchEnded);  // mask 5
  // Added after the target, but logging the target's count shows who ran first: "block2:1" means
  // the target had already been called for this phase.
  v->addBlockWithEvent_block(KRTouchBegan, [&](KRTouchView&) { order.push_back("block2:" + std::to_string(t->seen.size())); });
  window->tap({50, 50});
  // A tap gives phase 1 and then phase 4, both within mask 5. The blocks asked for the first phase
  // alone, so they ran once.
  EXPECT_EQ(t->seen, (std::vector<std::uint64_t>{1, 4}));
  EXPECT_EQ(order, (std::vector<std::string>{"block", "block2:1"}));
  EXPECT_EQ(v->lastTouchEvent, 4u);
  EXPECT_TRUE(v->lastTouchIsInSelf());
}

TEST(KRButton, MaskShowsWhileTheFingerIsDown) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  auto b = std::make_shared<KRButton>(makeRect(10, 10, 100, 40));
  window->addSubview(b);
  window->layoutIfNeeded();
  ASSERT_TRUE(b->maskView());
  EXPECT_EQ(b->maskView()->frame(), b->bounds());
  EXPECT_EQ(b->titleLabel->frame(), b->bounds());
  EXPECT_EQ(*b->maskView()->backgroundColor(), Color::white(0, 0.5));
  TouchRef t = window->touchDown({50, 30});
  EXPECT_FALSE(b->maskView()->isHidden());
  // Being last among the subviews puts the mask on top of the title.
  EXPECT_EQ(b->subviews().back(), b->maskView());
  // The finger leaves the button, which covers x 10 to 110 and y 10 to 50, and the mask still
  // stays until the touch ends.
  window->touchMove(t, {200, 300});
  EXPECT_FALSE(b->maskView()->isHidden());
  window->touchUp(t, {200, 300});
  EXPECT_TRUE(b->maskView()->isHidden());
  b->setTitleLabelEdgeInsets({2, 4, 6, 8});
  window->layoutIfNeeded();
  // Insets are top, left, bottom, right: x is 4, y is 2, width 100 - 4 - 8 = 88 and height 40 - 2
  // - 6 = 32.
  EXPECT_EQ(b->titleLabel->frame(), makeRect(4, 2, 88, 32));
}

TEST(KRButton, AlphaIsClampedAndANullMaskStaysOff) {
  px::test::MainLoop loop;
  auto b = std::make_shared<KRButton>(makeRect(0, 0, 10, 10));
  // Values outside 0 to 1 are pulled to the nearer limit: 1.7 becomes 1 and -0.2 becomes 0.
  b->setAlphaMaskView(1.7);
  EXPECT_DOUBLE_EQ(b->maskView()->backgroundColor()->a, 1);
  b->setAlphaMaskView(-0.2);
  EXPECT_DOUBLE_EQ(b->maskView()->backgroundColor()->a, 0);
  b->setClickedMaskView(nullptr);
  EXPECT_FALSE(b->maskView());
  // Sets the phase by hand so that the click handler takes its touch-down path with no mask
  // present.
  b->lastTouchEvent = KRTouchBegan;
  b->KRButtonClicked(*b);  // nothing to show
  // The button's own entry keeps no reference to it: it can be freed.
  std::weak_ptr<KRButton> weak = b;
  b.reset();
  EXPECT_TRUE(weak.expired());
}

TEST(BUIControl, EventNamesAndValues) {
  EXPECT_EQ(BUIControl::eventWithName("UIControlEventEditingChanged"), 0x20000u);
  // An unknown name maps to the value with all 32 bits set, not to zero.
  EXPECT_EQ(BUIControl::eventWithName("nothing"), 0xFFFFFFFFu);
  // 0x41 is 0x40 | 0x01, a combination that matches no single event, so the fallback name comes
  // back.
  EXPECT_EQ(BUIControl::eventName(0x41), "description");
  EXPECT_EQ(BUIControl::eventName(0x40), "UIControlEventTouchUpInside");
}

TEST(BUIControl, OneCallbackPerEventUntilRemoved) {
  px::test::MainLoop loop;
  auto b = std::make_shared<Button>(makeRect(0, 0, 10, 10));
  std::vector<int> calls;
  BUIControl::handleControlEvent_withBlock(*b, 0x40, [&](Control&) { calls.push_back(1); });
  // Replaces the block above instead of adding to it, so one event gives one call, with 2.
  BUIControl::handleControlEvent_withBlock(*b, 0x40, [&](Control&) { calls.push_back(2); });
  b->sendActionsForControlEvents(ControlEventTouchUpInside);
  EXPECT_EQ(calls, (std::vector<int>{2}));
  BUIControl::removeHandlerForEvent(*b, 0x40);
  b->sendActionsForControlEvents(ControlEventTouchUpInside);
  EXPECT_EQ(calls.size(), 1u);
  // A combined value is stored under "description" and never runs.
  BUIControl::handleControlEvent_withBlock(*b, 0x41, [&](Control&) { calls.push_back(3); });
  b->sendActionsForControlEvents(ControlEventTouchUpInside);
  EXPECT_EQ(calls.size(), 1u);
}

TEST(BUIView, AlertCallbackGetsTheIndexAndTheDelegateComesBack) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  window->makeKeyAndVisible();
  class Old : public AlertViewDelegate {};
  auto old = std::make_shared<Old>();
  auto alert = std::make_shared<AlertView>("提示", "", old, "取消", std::vector<std::string>{"确定"});
  long got = -1;
  BUIView::showWithCompletionHandler(*alert, [&](long i) { got = i; });
  // While the alert is up, its delegate is a substitute that forwards the index to the block; the
  // tap below puts the old one back.
  EXPECT_NE(alert->delegate(), old);
  alert->tapButtonAtIndex(1);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(alert->delegate(), old);
}

TEST(KRUIButton, RoundedSystemButton) {
  auto b = KRUIButton::buttonWithRoundedRectWithArc(6);
  EXPECT_EQ(b->buttonType(), ButtonType::System);
  EXPECT_DOUBLE_EQ(b->layer().cornerRadius(), 6);
  EXPECT_TRUE(b->clipsToBounds());
  KRUIButton::setTitle_titleColor_forState(*b, "好", Color::red(), ControlStateNormal);
  EXPECT_EQ(b->currentTitle(), "好");
  EXPECT_EQ(b->currentTitleColor(), Color::red());
}
