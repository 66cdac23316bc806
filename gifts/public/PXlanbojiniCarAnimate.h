#pragma once
// PXlanbojiniCarAnimate — the sports-car stage, drawn from the application's own
// pictures: a small car crosses the top of the screen (0-2 s), the big car drives in
// from the left (2-3 s), stands with its lights flashing (3-7 s) and drives off to the
// bottom right (7-8 s).

#include "gifts/public/PXExpensiveGiftAnimate.h"
#include "os/ui/Animation.h"

class PXlanbojiniCarAnimate : public PXExpensiveGiftAnimate {
  OS_CLASS(PXlanbojiniCarAnimate, PXExpensiveGiftAnimate)
 public:
  static constexpr const char* kAnimate1Key = "lanbojiniCarAnimationKey_Animate1";
  static constexpr const char* kAnimate2Key = "lanbojiniCarAnimationKey_Animate2";
  static constexpr const char* kAnimate3Key = "lanbojiniCarAnimationKey_Animate3";
  static constexpr const char* kAnimate4Key = "lanbojiniCarAnimationKey_Animate4";
  static constexpr std::size_t kNameCharacters = 6;

  using PXExpensiveGiftAnimate::PXExpensiveGiftAnimate;
  void setGiftMessage(const std::shared_ptr<PXGiftMessage>& message) override;
  void clearAnimations() override;
  void layoutSubviews() override;

  void lanbojiniAnimation();
  // A 1 x 1 point picture of the colour.
  static os::gfx::ImageRef createImageWithColor(const os::gfx::Color& color);

  void animationDidStart(os::ui::Animation& anim);
  void animationDidStop_finished(os::ui::Animation& anim, bool finished);

 private:
  // Which picture views play: the others are stopped and show nothing.
  void play(std::initializer_list<os::ui::ImageView*> playing);
};
