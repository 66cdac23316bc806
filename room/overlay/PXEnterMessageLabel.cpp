/*
 * Shows one room entry at a time as a styled line that fades out by itself. Each new message
 * attaches the recognizers if they are missing, drops the earlier fade, sets the text and queues
 * the next fade. The gesture callbacks pass on whichever message is stored when they fire.
 */
#include "room/overlay/PXEnterMessageLabel.h"

#include "os/runloop/Bind.h"
#include "os/runloop/Clock.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/GestureRecognizer.h"
#include "room/overlay/PXLiveMessage.h"

OS_REGISTER(PXEnterMessageLabel) {}

using namespace os::ui;

PXEnterMessageLabel::PXEnterMessageLabel(const os::Rect& frame) : Label(frame) {
  OS_ASSERT_MAIN_THREAD();
  setUserInteractionEnabled(true);
}

// Called from setEnterMessage, not the constructor, because shared_from_this needs an owning
// shared_ptr, which does not exist during construction. The flag stops a second pair of
// recognizers from running the blocks twice.
void PXEnterMessageLabel::wire() {
  if (wired_) return;
  wired_ = true;
  std::weak_ptr<PXEnterMessageLabel> weak = weakSelf<PXEnterMessageLabel>();
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addTarget_action(shared_from_this(), os::bindWeak(weak, [](PXEnterMessageLabel& self, GestureRecognizer&) {
    if (self.clickBlock_) self.clickBlock_(self.enterMessage_);
  }), "clickAction");
  addGestureRecognizer(tap);
  auto press = std::make_shared<LongPressGestureRecognizer>();
  press->addTarget_action(shared_from_this(), os::bindWeak(weak, [](PXEnterMessageLabel& self, GestureRecognizer& g) {
    // A long press reports further states as the finger moves and lifts; only Began may run the
    // block.
    if (g.state() == GestureState::Began && self.clickLongBlock_) self.clickLongBlock_(self.enterMessage_);
  }), "clickLongAction");
  addGestureRecognizer(press);
}

void PXEnterMessageLabel::setEnterMessage(const std::shared_ptr<PXLiveMessage>& message) {
  OS_ASSERT_MAIN_THREAD();
  wire();
  layer().removeAnimationForKey(kDisappearKey);
  setUserInteractionEnabled(true);
  enterMessage_ = message;
  if (message) {
    std::string name = message->nameText();
    std::string cut = PXCutToUtf16Units(name, kNameUnits);
    if (cut != name) message->name = cut;
    setAttributedText(message->attributedString());
  } else {
    setAttributedText(std::nullopt);
  }
  setWidth(kWidth);

  auto fade = BasicAnimation::withKeyPath("opacity");
  fade->fromValue = 1.0;
  fade->toValue = 0.0;
  fade->duration = kFadeSeconds;
  fade->beginTime = os::Clock::now() + kShownSeconds;
  // Together with Forwards this holds opacity at 0; otherwise the line would reappear after the
  // fade, 2.0 s in.
  fade->removedOnCompletion = false;
  fade->fillMode = FillMode::Forwards;
  fade->onStop = os::bindWeak(this, [](PXEnterMessageLabel& self, Animation&, bool finished) {
    // A faded line cannot be tapped.
    if (finished) self.setUserInteractionEnabled(false);
  });
  layer().addAnimation(fade, kDisappearKey);
}
