#pragma once
// AnimationContoller (the name is spelled so) — the push and pop animator of
// VNTNavigationController, with its own stack of screenshots: a push slides the new
// screen in from the right while a picture of the old one slides out to the left; a
// pop slides a picture of the old screen out to the right while the picture of the
// screen below slides in from the left. 0.4 s each.

#include <memory>
#include <vector>

#include "os/ui/ImageView.h"
#include "os/ui/NavigationController.h"

class AnimationContoller : public os::Object, public os::ui::AnimatedTransitioning {
  OS_CLASS(AnimationContoller, os::Object)
 public:
  static constexpr double kDuration = 0.4;

  // A new animator for the operation, of that navigation controller (set as
  // setNavigationController does) or of none.
  static std::shared_ptr<AnimationContoller> AnimationControllerWithOperation_NavigationController(
      os::ui::NavigationControllerOperation operation, const std::shared_ptr<os::ui::NavigationController>& nav);
  static std::shared_ptr<AnimationContoller> AnimationControllerWithOperation(os::ui::NavigationControllerOperation operation);

  std::shared_ptr<os::ui::NavigationController> navigationController() const { return nav_.lock(); }
  // Also notes whether the stack lives in the window's root tab bar controller.
  void setNavigationController(const std::shared_ptr<os::ui::NavigationController>& nav);
  os::ui::NavigationControllerOperation navigationOperation = os::ui::NavigationControllerOperation::None;
  bool isTabbarExist = false;
  long removeCount = 0;
  std::vector<os::gfx::ImageRef>& screenShotArray() { return shots_; }

  double transitionDuration(os::ui::TransitionContext* context) override { return kDuration; }
  void animateTransition(os::ui::TransitionContext& context) override;

  // A picture of the screen as it is now (not stored).
  os::gfx::ImageRef screenShot();
  void removeLastScreenShot();
  void removeAllScreenShot() { shots_.clear(); }
  void removeLastScreenShotWithNumber(long n);

 private:
  std::weak_ptr<os::ui::NavigationController> nav_;
  std::vector<os::gfx::ImageRef> shots_;
};
