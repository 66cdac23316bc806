#pragma once
// PXNormalGifAnimate — the GIF stage: loads the gift's GIF (gifUrl), plays it once
// with its own frame durations under the name tag, leaves the screen after gifTime
// milliseconds and becomes free 1.0 s later. A picture that does not load ends the
// stage at once (done with NO).

#include "gifts/public/PXExpensiveGiftAnimate.h"
#include "os/runloop/RunLoop.h"

class PXNormalGifAnimate : public PXExpensiveGiftAnimate {
  OS_CLASS(PXNormalGifAnimate, PXExpensiveGiftAnimate)
 public:
  // The longest time on screen a timer can be given: the run loop's far-off date
  // (an endless gifTime is held here).
  static constexpr double kMaxGifTimeMs = os::Timer::kDistantFuture * 1000;
  // After the stage has left the screen it stays busy this long.
  static constexpr double kRestSeconds = 1.0;
  static constexpr std::size_t kNameCharacters = 8;
  static constexpr double kFadeInSeconds = 0.3;

  using PXExpensiveGiftAnimate::PXExpensiveGiftAnimate;
  void setGiftMessage(const std::shared_ptr<PXGiftMessage>& message) override;
  void layoutSubviews() override;

  // gifTime (ms) as the stage uses it: NaN and below 0 give 0, beyond what a timer
  // can hold (infinity included) that longest time.
  static double clampedGifTimeMs(double gifTime);
  // Plays an animated picture once, each frame for its own duration, stopping on the
  // last frame (a still picture is just shown).
  static void playOnce(os::ui::ImageView& view, const os::gfx::ImageRef& image);

 private:
  void pictureLoaded(const os::gfx::ImageRef& image);
  void failed();
};
