/*
 * Keeps pictures of covered screens so that a drag from the left edge can reveal the previous one.
 * Pushing stores a picture in screenshotImgs and popping discards it; the drag handlers show the
 * last one behind the moving view. The animator has a separate stack for its own transitions, so
 * pops that bypass its animation must also adjust that one. viewDidLoad creates the views and the
 * stack the drag relies on.
 */
#include "app/navigation/VNTNavigationController.h"

#include "os/runloop/Bind.h"
#include "os/ui/Render.h"
#include "os/ui/TabBarController.h"
#include "os/ui/Window.h"

using namespace os::ui;
using os::Rect;

OS_REGISTER(VNTNavigationController) {}

void VNTNavigationController::viewDidLoad() {
  NavigationController::viewDidLoad();
  auto self = std::static_pointer_cast<VNTNavigationController>(shared_from_this());
  // As delegate, the controller is asked for the animator of a transition and can hand out its
  // own.
  setDelegate(std::static_pointer_cast<NavigationControllerDelegate>(self));
  navigationBar()->setBarItemsTintColor(Color::rgb255(111, 113, 121));
  view()->layer().setShadowColor(Color::black());
  view()->layer().setShadowOffset({-0.8, 0});
  view()->layer().setShadowOpacity(0.6);
  interactivePopGestureRecognizer()->setEnabled(false);
  panGestureRec = std::make_shared<ScreenEdgePanGestureRecognizer>();
  panGestureRec->edges = RectEdgeLeft;
  // Bound weakly, because the controller holds the recognizer and a strong capture would form a
  // cycle.
  panGestureRec->addTarget_action(self, os::bindWeak(self, [](VNTNavigationController& n, GestureRecognizer& g) {
    n.panGestureRec_(static_cast<ScreenEdgePanGestureRecognizer&>(g));
  }), "panGestureRec:");
  view()->addGestureRecognizer(panGestureRec);
  Rect screen = Screen::main().bounds();
  screenshotImgView = std::make_shared<ImageView>(screen);
  coverView = std::make_shared<View>(screen);
  coverView->setBackgroundColor(Color::black());
  // From here on the optional holds an empty stack; until then screenShot returns without storing
  // anything.
  screenshotImgs.emplace();
}

std::shared_ptr<AnimationContoller> VNTNavigationController::animationController() {
  // One animator is kept for the controller's lifetime, since the pictures stored by a push are
  // needed by a later pop.
  if (!animationController_) animationController_ = std::make_shared<AnimationContoller>();
  return animationController_;
}

AnimatedTransitioningRef VNTNavigationController::navigationController_animationControllerForOperation_fromViewController_toViewController(
    NavigationController&, NavigationControllerOperation operation, ViewController&, ViewController&) {
  auto a = animationController();
  a->navigationOperation = operation;
  a->setNavigationController(std::static_pointer_cast<NavigationController>(shared_from_this()));
  return a;
}

void VNTNavigationController::screenShot() {
  if (!screenshotImgs) return;
  ViewRef v = viewIfLoaded();
  WindowRef w = v ? v->window() : nullptr;
  if (!w) return;
  ResponderRef root = w->rootViewController();
  ViewRef source = v;
  // When the tab bar controller is the window's root, its view is drawn instead, so the picture
  // includes the tab bar.
  if (auto tab = tabBarController(); tab && root.get() == static_cast<Responder*>(tab.get())) source = tab->view();
  if (ImageRef img = renderView(*source, Screen::main().scale())) screenshotImgs->push_back(img);
}

void VNTNavigationController::pushViewController_animated(const ViewControllerRef& controller, bool animated) {
  // The first controller covers nothing and needs no picture. For later ones the picture has to
  // come before the push, while the old screen is still shown.
  if (!viewControllers().empty()) screenShot();
  NavigationController::pushViewController_animated(controller, animated);
}

ViewControllerRef VNTNavigationController::popViewControllerAnimated(bool animated) {
  if (viewControllers().size() > 1 && screenshotImgs && !screenshotImgs->empty()) screenshotImgs->pop_back();
  return NavigationController::popViewControllerAnimated(animated);
}

std::vector<ViewControllerRef> VNTNavigationController::popToViewController_animated(const ViewControllerRef& target,
                                                                                     bool animated) {
  auto& stack = viewControllers();
  long count = 0;
  // Walks down from the top and stops above the root at index 0. For the stack A, B, C, D and
  // target B it passes D and C, drops two pictures and counts 2. This must precede the platform's
  // pop, which changes the stack.
  for (std::size_t i = stack.size(); i-- > 1;) {
    if (stack[i] == target) break;
    if (screenshotImgs && !screenshotImgs->empty()) screenshotImgs->pop_back();
    ++count;
  }
  // The animator drops one picture fewer than this count before its animation and the last one
  // after it.
  if (animationController_) animationController_->removeCount = count;
  return NavigationController::popToViewController_animated(target, animated);
}

std::vector<ViewControllerRef> VNTNavigationController::popToRootViewControllerAnimated(bool animated) {
  if (screenshotImgs) screenshotImgs->clear();
  if (animationController_) animationController_->removeAllScreenShot();
  return NavigationController::popToRootViewControllerAnimated(animated);
}

// ---------------------------------------------------------------- edge drag

void VNTNavigationController::panGestureRec_(ScreenEdgePanGestureRecognizer& g) {
  auto& stack = viewControllers();
  // On the first screen there is nothing to go back to, so the drag is ignored.
  if (stack.empty() || visibleViewController() == stack.front()) return;
  switch (g.state()) {
    case GestureState::Began: dragBegin(); break;
    case GestureState::Ended:
    case GestureState::Cancelled:
    case GestureState::Failed: dragEnd(); break;
    default: dragging(g); break;
  }
}

void VNTNavigationController::dragBegin() {
  WindowRef w = view()->window();
  if (!w || !screenshotImgs) return;
  // The picture goes to the bottom of the window and the black cover directly above it, so the
  // cover dims the picture but not the screen being dragged.
  w->insertSubview_atIndex(screenshotImgView, 0);
  w->insertSubview_aboveSubview(coverView, screenshotImgView);
  screenshotImgView->setImage(screenshotImgs->empty() ? nullptr : screenshotImgs->back());
}

void VNTNavigationController::dragging(ScreenEdgePanGestureRecognizer& g) {
  double W = Screen::main().bounds().width();
  double tx = g.translationInView(view().get()).x;
  if (tx > 0) view()->setTransform(AffineTransform::makeTranslation(tx, 0));
  // The picture moves at 0.6 of the finger's speed and reaches its place as the drag reaches W. At
  // a width of 320 and a drag of 100 it sits at -132, and the cover's alpha is 0.35.
  if (tx < W) screenshotImgView->setTransform(AffineTransform::makeTranslation((tx - W) * 0.6, 0));
  coverView->setAlpha(0.6 - 0.8 * (tx / view()->width()));
}

void VNTNavigationController::dragEnd() {
  // The distance is read back from the transform that dragging set; exactly 40 slides back,
  // anything more pops.
  double T = view()->transform().tx;
  double W = Screen::main().bounds().width();
  std::weak_ptr<VNTNavigationController> weak = std::static_pointer_cast<VNTNavigationController>(shared_from_this());
  if (T > kPopDistance) {
    View::animateWithDuration(
        kDragAnimationDuration,
        [&] {
          view()->setTransform(AffineTransform::makeTranslation(view()->width(), 0));
          screenshotImgView->setTransform({});
          coverView->setAlpha(0);
        },
        os::bindWeak(weak, [](const std::shared_ptr<VNTNavigationController>& n, bool) {
          // The view is moved back before the pop, or the screen below would appear shifted off to
          // the right.
          n->view()->setTransform({});
          n->screenshotImgView->removeFromSuperview();
          n->coverView->removeFromSuperview();
          n->popViewControllerAnimated(false);
          // The pop above is not animated, so the animator's completion does not run and its
          // picture is removed by hand; popViewControllerAnimated has already handled
          // screenshotImgs.
          n->animationController()->removeLastScreenShot();
        }));
  } else {
    View::animateWithDuration(
        kDragAnimationDuration,
        [&] {
          view()->setTransform({});
          screenshotImgView->setTransform(AffineTransform::makeTranslation(-W, 0));
          coverView->setAlpha(0.6);
        },
        os::bindWeak(weak, [](const std::shared_ptr<VNTNavigationController>& n, bool) {
          // Nothing was popped, so both picture stacks stay as they are and only the two helper
          // views leave the window.
          n->screenshotImgView->removeFromSuperview();
          n->coverView->removeFromSuperview();
        }));
  }
}
