/*
 * Draws push and pop transitions with still pictures of screens instead of moving both live views.
 * A push takes a picture of the outgoing screen and stores it on shots_; a later pop shows the top
 * picture sliding in and drops it once the animation has ended. The navigation controller has to
 * be set before animateTransition, because the pictures, the window and the moving view are
 * reached through it.
 */
#include "app/navigation/AnimationContoller.h"

#include "os/ui/Render.h"
#include "os/ui/TabBarController.h"
#include "os/ui/Window.h"

using namespace os::ui;
using os::Rect;

OS_REGISTER(AnimationContoller) {}

std::shared_ptr<AnimationContoller> AnimationContoller::AnimationControllerWithOperation_NavigationController(
    NavigationControllerOperation operation, const std::shared_ptr<NavigationController>& nav) {
  auto animator = AnimationControllerWithOperation(operation);
  animator->setNavigationController(nav);
  return animator;
}

std::shared_ptr<AnimationContoller> AnimationContoller::AnimationControllerWithOperation(NavigationControllerOperation operation) {
  auto animator = std::make_shared<AnimationContoller>();
  animator->navigationOperation = operation;
  return animator;
}

void AnimationContoller::setNavigationController(const std::shared_ptr<NavigationController>& nav) {
  // Held weakly: VNTNavigationController owns its animator, so a strong reference back would keep
  // both alive.
  nav_ = nav;
  ResponderRef root;
  if (nav) {
    if (auto v = nav->viewIfLoaded(); v && v->window()) root = v->window()->rootViewController();
  }
  auto tab = nav ? nav->tabBarController() : nullptr;
  // Two missing values count as equal.
  isTabbarExist = root.get() == static_cast<Responder*>(tab.get());
}

ImageRef AnimationContoller::screenShot() {
  auto nav = nav_.lock();
  if (!nav || !nav->viewIfLoaded()) return nullptr;
  WindowRef w = nav->viewIfLoaded()->window();
  ResponderRef root = w ? w->rootViewController() : nullptr;
  ViewRef source = nav->viewIfLoaded();
  // isTabbarExist is also true when root and tab bar controller are both missing, hence the extra
  // test of root. Drawing the root's view gets the tab bar into the picture.
  if (isTabbarExist && root) source = root->controllerView();
  if (!source) return nullptr;
  return renderView(*source, Screen::main().scale());
}

void AnimationContoller::removeLastScreenShot() {
  if (!shots_.empty()) shots_.pop_back();
}

void AnimationContoller::removeLastScreenShotWithNumber(long n) {
  // A count of zero or less removes nothing, and a count above the stack's size just empties it.
  for (long i = 0; i < n && !shots_.empty(); ++i) shots_.pop_back();
}

void AnimationContoller::animateTransition(TransitionContext& ctx) {
  auto nav = nav_.lock();
  Rect screen = Screen::main().bounds();
  double W = screen.width(), H = screen.height();
  ViewRef container = ctx.containerView();
  ViewRef toView = ctx.viewForKey(TransitionKey::To);
  auto toVC = ctx.viewControllerForKey(TransitionKey::To);
  ViewRef navView = nav ? nav->viewIfLoaded() : nullptr;
  WindowRef window = navView ? navView->window() : nullptr;
  std::weak_ptr<TransitionContext> weakCtx = std::static_pointer_cast<TransitionContext>(ctx.shared_from_this());
  if (!nav || !navView || !window || !toView || !toVC) {
    ctx.completeTransition(true);
    return;
  }
  // Taken before toView joins the container, so the picture still shows the outgoing screen.
  ImageRef shot = screenShot();
  auto c = std::make_shared<ImageView>(makeRect(0, 0, W, H));
  c->setImage(shot);
  std::shared_ptr<AnimationContoller> self = std::static_pointer_cast<AnimationContoller>(shared_from_this());

  if (navigationOperation == NavigationControllerOperation::Push) {
    if (shot) shots_.push_back(shot);
    toView->setFrame(ctx.finalFrameForViewController(*toVC));
    container->addSubview(toView);
    window->insertSubview_atIndex(c, 0);
    // The start position must be set outside the animation; the block below then brings the view
    // from W back to zero. Meanwhile the picture's centre goes from W/2 to -W/2, for a width of
    // 320 from 160 to -160.
    View::performWithoutAnimation([&] { navView->setTransform(AffineTransform::makeTranslation(W, 0)); });
    View::animateWithDuration(
        kDuration,
        [&] {
          navView->setTransform({});
          c->setCenter({-W / 2, H / 2});
        },
        [weakC = std::weak_ptr<ImageView>(c), weakCtx](bool) {
          if (auto cv = weakC.lock()) cv->removeFromSuperview();
          if (auto x = weakCtx.lock()) x->completeTransition(true);
        });
    return;
  }
  if (navigationOperation == NavigationControllerOperation::Pop) {
    container->addSubview(toView);
    auto p = std::make_shared<ImageView>(makeRect(-W, 0, W, H));
    // A pop over several screens leaves only the target's picture on top. With pictures a, b, c
    // and removeCount 3, two are dropped here, a is shown, and the completion removes a. The reset
    // keeps the count from reaching the next pop.
    if (removeCount >= 1) {
      removeLastScreenShotWithNumber(removeCount - 1);
      removeCount = 0;
    }
    if (!shots_.empty()) p->setImage(shots_.back());
    c->layer().setShadowColor(Color::black());
    c->layer().setShadowOffset({-0.8, 0});
    c->layer().setShadowOpacity(0.6);
    window->addSubview(p);
    // Lying over toView inside the navigation view, the old screen's picture hides the new content
    // until it has slid away.
    navView->addSubview(c);
    View::animateWithDuration(
        kDuration,
        [&] {
          c->setCenter({1.5 * W, H / 2});
          p->setCenter({W / 2, H / 2});
        },
        [weakC = std::weak_ptr<ImageView>(c), weakP = std::weak_ptr<ImageView>(p),
         weakSelf = std::weak_ptr<AnimationContoller>(self), weakCtx](bool) {
          if (auto pv = weakP.lock()) pv->removeFromSuperview();
          if (auto cv = weakC.lock()) cv->removeFromSuperview();
          // The picture shown by p leaves the stack here, after the slide, so a single pop uses up
          // one entry.
          if (auto a = weakSelf.lock()) a->removeLastScreenShot();
          if (auto x = weakCtx.lock()) x->completeTransition(true);
        });
    return;
  }
  ctx.completeTransition(true);
}
