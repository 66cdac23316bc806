/*
 * Carries what an animator needs for one transition, the two controllers and the frames, and
 * reports the outcome through the finish callback given at construction. Views are fetched from
 * the controllers on request.
 */
#include "os/ui/TransitionContext.h"

#include "os/ui/ViewController.h"

namespace os::ui {

TransitionContext::TransitionContext(ViewRef container, std::shared_ptr<ViewController> from,
                                     std::shared_ptr<ViewController> to, Rect initialFrom, Rect finalTo, bool animated,
                                     Finish finish)
    : container_(std::move(container)),
      from_(std::move(from)),
      to_(std::move(to)),
      initialFrom_(initialFrom),
      finalTo_(finalTo),
      animated_(animated),
      finish_(std::move(finish)) {}

std::shared_ptr<ViewController> TransitionContext::viewControllerForKey(TransitionKey key) const {
  return key == TransitionKey::From ? from_ : to_;
}

ViewRef TransitionContext::viewForKey(TransitionKey key) const {
  auto c = viewControllerForKey(key);
  return c ? c->view() : nullptr;
}

Rect TransitionContext::initialFrameForViewController(const ViewController& vc) const {
  // Controllers are matched by address; for one that isn't the source the result is an empty
  // rectangle.
  return &vc == from_.get() ? initialFrom_ : Rect{};
}

Rect TransitionContext::finalFrameForViewController(const ViewController& vc) const {
  return &vc == to_.get() ? finalTo_ : Rect{};
}

void TransitionContext::completeTransition(bool didComplete) {
  if (done_) return;
  done_ = true;
  cancelled_ = !didComplete;
  // The callback may drop the last outside reference to this context, so keep holds it until the
  // call returns. Emptying finish_ first also releases what the callback captured.
  auto keep = shared_from_this();
  Finish f = std::move(finish_);
  finish_ = nullptr;
  if (f) f(didComplete);
}

}  // namespace os::ui
