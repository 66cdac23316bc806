#pragma once
// The custom-transition interfaces of navigation: an animator
// (AnimatedTransitioning) that a navigation controller's delegate hands back for a
// push or pop, and the context (TransitionContext) it animates in: the container
// view, the two controllers and their views, the final frame, and completeTransition,
// which the animator calls when its animation is over.

#include <functional>
#include <memory>

#include "os/core/Object.h"
#include "os/ui/View.h"

namespace os::ui {

class ViewController;
class TransitionContext;

enum class TransitionKey { From, To };

class AnimatedTransitioning {
 public:
  virtual ~AnimatedTransitioning() = default;
  virtual double transitionDuration(TransitionContext* context) = 0;
  // Adds the destination's view to the container, animates, and calls
  // context.completeTransition when done.
  virtual void animateTransition(TransitionContext& context) = 0;
  virtual void animationEnded(bool transitionCompleted) {}
};
using AnimatedTransitioningRef = std::shared_ptr<AnimatedTransitioning>;

class TransitionContext : public os::Object {
 public:
  using Finish = std::function<void(bool completed)>;
  TransitionContext(ViewRef container, std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                    Rect initialFrom, Rect finalTo, bool animated, Finish finish);

  ViewRef containerView() const { return container_; }
  std::shared_ptr<ViewController> viewControllerForKey(TransitionKey key) const;
  ViewRef viewForKey(TransitionKey key) const;
  Rect initialFrameForViewController(const ViewController& vc) const;
  // The destination's frame at the end (an empty rectangle for the source).
  Rect finalFrameForViewController(const ViewController& vc) const;
  bool isAnimated() const { return animated_; }
  bool isInteractive() const { return false; }
  bool transitionWasCancelled() const { return cancelled_; }
  // Ends the transition; only the first call counts.
  void completeTransition(bool didComplete);
  bool isCompleted() const { return done_; }

 private:
  ViewRef container_;
  std::shared_ptr<ViewController> from_, to_;
  Rect initialFrom_, finalTo_;
  bool animated_;
  bool cancelled_ = false;
  bool done_ = false;
  Finish finish_;
};
using TransitionContextRef = std::shared_ptr<TransitionContext>;

}  // namespace os::ui
