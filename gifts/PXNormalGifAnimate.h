#pragma once
// PXNormalGifAnimate — the GIF stage: loads the gift's GIF (gifUrl), plays it once
// with its own frame durations under the name tag, leaves the screen after gifTime
// milliseconds and becomes free 1.0 s later. A picture that does not load ends the
// stage at once (done with NO).

#include "gifts/PXExpensiveGiftAnimate.h"

class PXNormalGifAnimate : public PXExpensiveGiftAnimate {
  OS_CLASS(PXNormalGifAnimate, PXExpensiveGiftAnimate)
 public:
  // A stage of an hour would hold up every later expensive gift of the room: the
  // time on screen is held between 0 and this.
  static constexpr double kMaxGifTimeMs = 30000;
  // After the stage has left the screen it stays busy this long.
  static constexpr double kRestSeconds = 1.0;
  static constexpr std::size_t kNameCharacters = 8;
  static constexpr double kFadeInSeconds = 0.3;

  using PXExpensiveGiftAnimate::PXExpensiveGiftAnimate;
  void setGiftMessage(const std::shared_ptr<PXGiftMessage>& message) override;
  void layoutSubviews() override;

  // gifTime (ms) as the stage uses it: NaN and below 0 give 0, above the cap the cap.
  static double clampedGifTimeMs(double gifTime);
  // Plays an animated picture once, each frame for its own duration, stopping on the
  // last frame (a still picture is just shown).
  static void playOnce(os::ui::ImageView& view, const os::gfx::ImageRef& image);

 private:
  void pictureLoaded(const os::gfx::ImageRef& image);
  void failed();
};
