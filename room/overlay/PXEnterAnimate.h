#pragma once
// PXEnterAnimate — the big entry animation of a user of level 30 and above: a text
// button (level badge, name, entry text) on the level band's background with the
// band's vehicle (a flourish, a car, a plane or a rocket) playing beside it. It slides
// in from beyond the left edge in 1.0 s, holds 2.75 s, fades in 0.3 s, jumps back out
// of sight and runs `enterAnimateFinished`. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/View.h"

class PXLiveMessage;

class PXEnterAnimate : public os::ui::View {
  OS_CLASS(PXEnterAnimate, os::ui::View)
 public:
  static constexpr const char* kAppearKey = "Enter_AnimateKey_Appear";
  static constexpr const char* kDisappearKey = "Enter_AnimateKey_DisAppear";
  static constexpr double kAppearSeconds = 1.0;
  static constexpr double kHoldSeconds = 2.75;
  static constexpr double kFadeSeconds = 0.3;
  static constexpr std::size_t kNameUnits = 6;

  // At the frame's origin, 244 by 40.
  explicit PXEnterAnimate(const os::Rect& frame = {});

  // Starts the show (the name is shortened to 6 characters and "..." in the message).
  void setLiveMessage(const std::shared_ptr<PXLiveMessage>& message);
  const std::shared_ptr<PXLiveMessage>& liveMessage() const { return liveMessage_; }
  bool animating = false;
  void setEnterAnimateFinished(std::function<void(PXEnterAnimate&)> block) { enterAnimateFinished_ = std::move(block); }

  // The frames of each band, built once on first use (missing pictures skipped).
  const std::vector<os::gfx::ImageRef>& level_3_Animate();
  const std::vector<os::gfx::ImageRef>& level_4_Animate();
  const std::vector<os::gfx::ImageRef>& level_5_Animate();
  const std::vector<os::gfx::ImageRef>& level_6_Animate();

  void layoutSubviews() override;

  std::shared_ptr<os::ui::Button> identityView;
  std::shared_ptr<os::ui::ImageView> animateView;

 private:
  void appear();
  void disappear();
  void finished();
  std::shared_ptr<PXLiveMessage> liveMessage_;
  std::function<void(PXEnterAnimate&)> enterAnimateFinished_;
  std::vector<os::gfx::ImageRef> frames_[4];
  bool built_[4] = {false, false, false, false};
};
