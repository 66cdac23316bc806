#pragma once
// PXCountDownTimerView — the hatching countdown "孵化中HH:MM:SS": one tick at once,
// then one a second on the main run loop's clock. Ticks and the zero action run on
// the main thread, so the models they touch never change off it.

#include <cstdint>
#include <functional>
#include <memory>

#include "os/runloop/RunLoop.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class PXCountDownTimerView : public os::ui::View {
  OS_CLASS(PXCountDownTimerView, os::ui::View)
 public:
  PXCountDownTimerView();
  ~PXCountDownTimerView() override;

  std::shared_ptr<os::ui::Label> timeLabel;
  std::function<void()> timeDown;         // after each tick
  std::function<void()> timeToZeroBlock;  // once the count reaches zero

  // Starts counting from n seconds (nothing for a negative n). While a count runs a
  // new n is ignored: the running count goes on.
  void configCountDownWithSeconds(std::int64_t n);
  // Stops the count without running the zero action.
  void stop();
  bool isRunning() const { return timer_ != nullptr; }
  std::int64_t remaining() const { return count_; }

 private:
  void tick();
  os::TimerRef timer_;
  std::int64_t count_ = 0;
};
