/*
 * Counts down once a second and writes the remaining time into a label. The timer's presence is
 * the running state: configCountDownWithSeconds creates it, stop drops it, and tick does nothing
 * without it.
 */
#include "elves/PXCountDownTimerView.h"

#include "app/utils/PXAppUtils.h"
#include "elves/PXElfVocabulary.h"
#include "os/runloop/Bind.h"

using namespace os::ui;

OS_REGISTER(PXCountDownTimerView) {}

PXCountDownTimerView::PXCountDownTimerView() {
  setBackgroundColor(Color::clear());
  double w = Screen::main().bounds().width() * 0.24266666666666667;
  timeLabel = std::make_shared<Label>(makeRect(0, 2, w, 10));
  timeLabel->setFont(os::gfx::Font::fontWithName("HelveticaNeue-Light", 10).value_or(os::gfx::Font::systemFont(10)));
  timeLabel->setTextColor(Color::rgb255(185, 90, 0));
  timeLabel->setTextAlignment(TextAlignment::Center);
  timeLabel->setAdjustsFontSizeToFitWidth(true);
  addSubview(timeLabel);
}

PXCountDownTimerView::~PXCountDownTimerView() { stop(); }

void PXCountDownTimerView::configCountDownWithSeconds(std::int64_t n) {
  if (timer_) return;
  count_ = n;
  if (n < 0) return;
  // Common mode keeps the timer firing while the user scrolls a list.
  timer_ = os::RunLoop::main().scheduleTimer(1.0, true, os::bindWeak(this, [](PXCountDownTimerView& self, os::Timer&) {
    self.tick();
  }), os::RunLoopMode::Common);
  // The first tick comes at once: for n = 2 the label shows 2 now and 1 after a second, and the
  // zero action runs after two. For n = 0 it runs inside this call.
  tick();
}

void PXCountDownTimerView::stop() {
  if (timer_) timer_->invalidate();
  timer_ = nullptr;
}

void PXCountDownTimerView::tick() {
  if (!timer_) return;
  if (count_ != 0) {
    timeLabel->setText(PXElfVocabulary::hatchingText(count_));
    // Lowered before timeDown runs, so remaining() read in that callback is already one less than
    // the label shows.
    count_ -= 1;
    if (timeDown) timeDown();
    return;
  }
  // Stopped first, so isRunning() is false by the time the zero action runs.
  stop();
  if (timeToZeroBlock) timeToZeroBlock();
  timeLabel->setText("00:00:00");
}
