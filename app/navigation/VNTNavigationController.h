#pragma once
// VNTNavigationController — a navigation controller that keeps a picture of every
// screen below the top one, pops with a drag from the left screen edge over those
// pictures, and animates pushes and pops itself through AnimationContoller.
//
// The platform's own edge-drag pop is switched off in it (its own drag replaces it).

#include <memory>
#include <optional>
#include <vector>

#include "app/navigation/AnimationContoller.h"
#include "os/ui/ImageView.h"
#include "os/ui/NavigationController.h"

class VNTNavigationController : public os::ui::NavigationController,
                                public os::ui::GestureRecognizerDelegate,
                                public os::ui::NavigationControllerDelegate {
  OS_CLASS(VNTNavigationController, os::ui::NavigationController)
 public:
  // A drag released further right than this pops.
  static constexpr double kPopDistance = 40;
  static constexpr double kDragAnimationDuration = 0.3;

  void viewDidLoad() override;

  std::shared_ptr<os::ui::ScreenEdgePanGestureRecognizer> panGestureRec;
  std::shared_ptr<os::ui::ImageView> screenshotImgView;
  std::shared_ptr<os::ui::View> coverView;
  // Present once the set-up has run (PXNavigationController skips it: no stack).
  std::optional<std::vector<os::gfx::ImageRef>> screenshotImgs;
  std::shared_ptr<AnimationContoller> animationController();
  bool hasAnimationController() const { return static_cast<bool>(animationController_); }

  os::ui::AnimatedTransitioningRef navigationController_animationControllerForOperation_fromViewController_toViewController(
      os::ui::NavigationController& nav, os::ui::NavigationControllerOperation operation, os::ui::ViewController& from,
      os::ui::ViewController& to) override;

  void pushViewController_animated(const os::ui::ViewControllerRef& controller, bool animated) override;
  os::ui::ViewControllerRef popViewControllerAnimated(bool animated) override;
  std::vector<os::ui::ViewControllerRef> popToViewController_animated(const os::ui::ViewControllerRef& controller,
                                                                      bool animated) override;
  std::vector<os::ui::ViewControllerRef> popToRootViewControllerAnimated(bool animated) override;

  void screenShot();
  void panGestureRec_(os::ui::ScreenEdgePanGestureRecognizer& recognizer);
  void dragBegin();
  void dragging(os::ui::ScreenEdgePanGestureRecognizer& recognizer);
  void dragEnd();

 private:
  std::shared_ptr<AnimationContoller> animationController_;
};
