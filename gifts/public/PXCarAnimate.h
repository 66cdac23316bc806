#pragma once
// PXCarAnimate — the car stage: downloads the gift's two car pictures (png1Url, then
// png2Url), which alternate as the car's frames, and drives the car in from beyond the
// top right corner while it grows (1.0 s), glides it to the centre (3.0 s), rests half
// a second and sends it off towards the bottom left while it shrinks (1.0 s): 5.5 s.
// A picture that does not load ends the stage at once (done with NO).

#include <vector>

#include "gifts/public/PXExpensiveGiftAnimate.h"
#include "os/ui/Animation.h"

class PXCarAnimate : public PXExpensiveGiftAnimate {
  OS_CLASS(PXCarAnimate, PXExpensiveGiftAnimate)
 public:
  static constexpr const char* kAnimate1Key = "CarAnimationKey_Animate1";
  static constexpr const char* kAnimate2Key = "CarAnimationKey_Animate2";
  static constexpr const char* kAnimate3Key = "CarAnimationKey_Animate3";
  static constexpr std::size_t kNameCharacters = 8;

  using PXExpensiveGiftAnimate::PXExpensiveGiftAnimate;
  void setGiftMessage(const std::shared_ptr<PXGiftMessage>& message) override;
  void clearAnimations() override;
  void layoutSubviews() override;

  const std::vector<os::gfx::ImageRef>& images() const { return images_; }
  void setImages(std::vector<os::gfx::ImageRef> images) { images_ = std::move(images); }
  // Collects a picture; the second one starts the run.
  void addImage(const os::gfx::ImageRef& image);

  void animationDidStart(os::ui::Animation& anim) {}
  void animationDidStop_finished(os::ui::Animation& anim, bool finished);

 private:
  void download(const std::string& url, bool first);
  void failed();
  void run();

  std::vector<os::gfx::ImageRef> images_;
};
