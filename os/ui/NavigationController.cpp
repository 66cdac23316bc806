/*
 * Keeps a stack of screens and shows the top one in a container under a shared bar. Push, pop and
 * set calls work out the wanted stack and pass it to transitionTo, which changes children_ at once
 * and then slides the views, hands them to a custom animator or leaves them to the edge drag. The
 * change ends in completeTransition, which settles views and parent links or brings the old stack
 * back. transition_ holds the one running change and is empty in between. Before the view is
 * loaded only the stack changes, and loadView installs the top screen later.
 */
#include "os/ui/NavigationController.h"

#include <algorithm>

#include "os/runloop/Bind.h"
#include "os/ui/ScrollView.h"
#include "os/ui/StatusBar.h"
#include "os/ui/TabBarController.h"
#include "os/ui/ContainerRootView.h"
#include "os/ui/Window.h"

namespace os::ui {

OS_REGISTER(NavigationController) {}

namespace {

// The edge drag may start only over a screen that has one below it.
class PopRecognizerDelegate : public GestureRecognizerDelegate {
 public:
  // Weak because the controller owns this delegate through popDelegate_; a strong pointer back
  // would keep both alive for good.
  std::weak_ptr<NavigationController> owner;
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override {
    auto n = owner.lock();
    return n && n->viewControllers().size() > 1 && !n->isTransitioning();
  }
};

}  // namespace

// What one stack change has to remember until it ends. oldStack is there for giving up an edge
// drag, removed and added for the parent callbacks, and serial tells this change from later ones.
// context stays null when there was nothing to move on screen.
struct NavigationController::Transition {
  std::uint64_t serial = 0;
  ViewControllerRef from, to;
  NavigationControllerOperation op = NavigationControllerOperation::None;
  bool animated = false, visible = false, interactive = false;
  std::vector<ViewControllerRef> oldStack, removed, added;
  TransitionContextRef context;
  AnimatedTransitioningRef animator;
};

NavigationController::NavigationController() = default;
// Defaulted here, below the definition of Transition, because destroying the unique_ptr that holds
// one needs the complete type.
NavigationController::~NavigationController() = default;

void NavigationController::initWithRootViewController(const ViewControllerRef& root) {
  if (root) setViewControllers_animated({root}, false);
}

// ---------------------------------------------------------------- view

void NavigationController::loadView() {
  auto v = std::make_shared<ContainerRootView<NavigationController>>(Screen::main().bounds());
  v->owner = std::static_pointer_cast<NavigationController>(shared_from_this());
  v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  v->setBackgroundColor(Color::white());
  setView(v);
  container_ = std::make_shared<View>(v->bounds());
  container_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  v->addSubview(container_);
  // Added after the container, so the bar lies above the screens that slide beneath it.
  v->addSubview(navigationBar());
  navigationBar()->setHidden(barHidden_);

  popRecognizer_ = interactivePopGestureRecognizer();
  v->addGestureRecognizer(popRecognizer_);
  // Screens pushed before the view existed are only in the stack so far; the top one gets its
  // place here.
  if (auto top = topViewController()) installChildView(top, false, nullptr);
  layoutContent();
}

// Makes the bar on first use, which may come before the view is loaded. bar_ has to be set before
// syncBarItems, which returns at once without a bar; the sync then picks up screens already in the
// stack.
NavigationBarRef NavigationController::navigationBar() {
  if (!bar_) {
    bar_ = std::make_shared<NavigationBar>();
    bar_->setBackAction(bindWeak(this, [](NavigationController& n) { n.popViewControllerAnimated(true); }));
    syncBarItems();
  }
  return bar_;
}

std::shared_ptr<ScreenEdgePanGestureRecognizer> NavigationController::interactivePopGestureRecognizer() {
  if (!popRecognizer_) {
    popRecognizer_ = std::make_shared<ScreenEdgePanGestureRecognizer>();
    popRecognizer_->edges = RectEdgeLeft;
    auto d = std::make_shared<PopRecognizerDelegate>();
    d->owner = std::static_pointer_cast<NavigationController>(shared_from_this());
    popDelegate_ = d;
    popRecognizer_->setDelegate(popDelegate_);
    popRecognizer_->addAction(bindWeak(this, [](NavigationController& n, GestureRecognizer& g) {
      n.handleEdgePan(static_cast<ScreenEdgePanGestureRecognizer&>(g));
    }));
    // When the view is already there the new recognizer is attached at once; one asked for earlier
    // is attached by loadView.
    if (auto v = viewIfLoaded()) v->addGestureRecognizer(popRecognizer_);
  }
  return popRecognizer_;
}

// A translucent or hidden bar leaves the child the whole container, and adjustScrollInsets keeps
// list content clear of the bar. Under an opaque bar the child starts at the bar's lower edge:
// with the bar at y 20 and a container 568 high, it gets y 64 and height 504.
Rect NavigationController::frameForChildView(const ViewController&) const {
  Rect b = container_ ? container_->bounds() : (viewIfLoaded() ? viewIfLoaded()->bounds() : Screen::main().bounds());
  if (bar_ && !barHidden_ && !bar_->isTranslucent()) {
    double top = bar_->frame().maxY();
    return makeRect(b.minX(), b.minY() + top, b.width(), std::max(0.0, b.height() - top));
  }
  return b;
}

void NavigationController::layoutContent() {
  ViewRef v = viewIfLoaded();
  if (!v || !bar_) return;
  // The bar sits under the status bar when the navigation controller's view starts
  // at the top of its window.
  double top = 0;
  if (v->window()) top = v->convertPoint_toView({0, 0}, nullptr).y <= 0.5 ? StatusBar::height() : 0;
  else top = StatusBar::height();
  // The bar's frame comes first, since frameForChildView and adjustScrollInsets both read it for
  // the child.
  bar_->setFrame(makeRect(0, top, v->bounds().width(), NavigationBar::kHeight));
  // While a transition runs, the two views are being moved by it; setting a frame here would
  // disturb that. completeTransition computes the final frame anew.
  if (transition_) return;
  if (auto t = topViewController(); t && t->viewIfLoaded() && t->viewIfLoaded()->superview() == container_) {
    t->viewIfLoaded()->setFrame(frameForChildView(*t));
    adjustScrollInsets(t);
  }
}

// Puts a child's view into the container, or only restores its frame and order when it is there
// already, so it can be called again at the end of a transition. With below set, the view goes
// under other, as a pop needs to uncover the lower screen.
void NavigationController::installChildView(const ViewControllerRef& child, bool below, const ViewRef& other) {
  if (!container_ || !child) return;
  ViewRef cv = child->view();
  // The transform is cleared first, so that the frame is set on a plain view and not on one an
  // animator left scaled or moved.
  cv->setTransform({});
  cv->setFrame(frameForChildView(*child));
  if (cv->superview() == container_) {
    if (!below) container_->bringSubviewToFront(cv);
  } else if (below && other && other->superview() == container_) {
    container_->insertSubview_belowSubview(cv, other);
  } else {
    container_->addSubview(cv);
  }
  adjustScrollInsets(child);
}

// The bars' share of a scroll view's insets, remembered on the view: the adjustment is
// added to the insets the screen gave itself (a screen that adds 16 points at the top
// keeps them under the bar), and a later adjustment replaces only the earlier one.
namespace {
// Only the address serves as the key for the associated value; the content is not read.
const char kBarInsetsKey = 0;
}

// Works out how much of the scroll view the bars cover and replaces the share added last time,
// leaving the screen's own insets alone. With 16 points from the screen and a bar ending at 64,
// the top inset becomes 80; if the bar is then hidden with its origin at 20, it becomes 80 + 20 -
// 64 = 36.
void NavigationController::adjustScrollInsets(const ViewControllerRef& child) {
  if (!child->automaticallyAdjustsScrollViewInsets()) return;
  // The content's scroll view: the screen's view itself, its first subview when that
  // is a scroll view (a list laid over a plain screen), or the scroll view filling its
  // first subview (a web view's page).
  auto view = child->viewIfLoaded();
  auto sv = std::dynamic_pointer_cast<ScrollView>(view);
  if (!sv && view && !view->subviews().empty()) sv = std::dynamic_pointer_cast<ScrollView>(view->subviews().front());
  if (!sv && view && !view->subviews().empty()) {
    const auto& first = view->subviews().front();
    if (!first->subviews().empty() && first->frame().origin.y <= 0.5)
      if (auto inner = std::dynamic_pointer_cast<ScrollView>(first->subviews().front());
          inner && inner->frame() == first->bounds())
        sv = inner;
  }
  if (!sv || !bar_) return;
  double top = 0, bottom = 0;
  // Only a scroll view that starts at the top is covered. With the bar hidden, the bar's y still
  // counts, which leaves room for the status bar.
  if (sv->frame().origin.y <= 0.5) top = barHidden_ ? bar_->frame().origin.y : bar_->frame().maxY();
  if (auto tab = tabBarController(); tab && !tab->tabBar()->isHidden() && tab->tabBar()->isTranslucent()) {
    // The tab bar counts only when the scroll view reaches down to the bottom of this controller's
    // view, with half a point allowed for rounding.
    if (auto v = viewIfLoaded(); v && sv->frame().maxY() >= v->bounds().height() - 0.5) bottom = tab->tabBar()->height();
  }
  os::Value before = sv->associatedValue(&kBarInsetsKey);
  bool adjustedBefore = before.isBoxed();
  double oldTop = adjustedBefore ? before.boxed().insets.top : 0;
  double oldBottom = adjustedBefore ? before.boxed().insets.bottom : 0;
  // An unchanged share ends here, so repeated layouts do not touch the scroll position.
  if (adjustedBefore && oldTop == top && oldBottom == bottom) return;
  EdgeInsets e = sv->contentInset();
  // Showing its top: at the start of its content, or never scrolled before the first
  // adjustment.
  // Where a glide under way (a refresh header scrolling itself into view) comes to
  // rest counts, not where it has got to.
  double restingY = sv->restingContentOffset().y;
  // Must be read before the insets change, since it compares with the old top inset. A list
  // resting at -16 with an inset of 16 is at its top and is moved to -80 when the inset becomes
  // 80; a list scrolled further down keeps its offset.
  bool atTop = std::abs(restingY + e.top) < 0.5 || (!adjustedBefore && std::abs(restingY) < 0.5);
  e.top += top - oldTop;
  e.bottom += bottom - oldBottom;
  os::Boxed applied;
  applied.kind = os::Boxed::Kind::EdgeInsets;
  applied.insets = EdgeInsets{top, 0, bottom, 0};
  // Recorded before the inset is set, so that a call back into this method during that change
  // would find the new share and not add it twice.
  sv->setAssociatedValue(&kBarInsetsKey, os::Value(applied));
  if (e.top != sv->contentInset().top || e.bottom != sv->contentInset().bottom) sv->setContentInset(e);
  if (atTop) sv->setContentOffset_animated({sv->contentOffset().x, -e.top}, false);  // ends the glide
}

// The flag is kept even without a bar or a view; loadView applies it to the bar. The layout
// afterwards gives the top screen the freed or lost room.
void NavigationController::setNavigationBarHidden_animated(bool hidden, bool) {
  barHidden_ = hidden;
  if (bar_) bar_->setHidden(hidden);
  layoutContent();
}

// ---------------------------------------------------------------- stack

ViewControllerRef NavigationController::topViewController() const {
  auto& c = childViewControllers();
  return c.empty() ? nullptr : c.back();
}

ViewControllerRef NavigationController::visibleViewController() const {
  if (auto p = presentedViewController()) return p;
  return topViewController();
}

std::vector<ViewControllerRef> NavigationController::childViewControllersForAppearance() const {
  // During a transition the two screens are told by the transition itself.
  if (transition_) return {};
  if (auto t = topViewController()) return {t};
  return {};
}

void NavigationController::pushViewController_animated(const ViewControllerRef& controller, bool animated) {
  if (!controller || controller.get() == this) return;
  auto& c = childViewControllers();
  // The same controller twice in the stack would have one view and one parent link for two places,
  // so a second push is ignored.
  if (std::find(c.begin(), c.end(), controller) != c.end()) return;  // already in the stack
  std::vector<ViewControllerRef> stack = c;
  stack.push_back(controller);
  transitionTo(std::move(stack), NavigationControllerOperation::Push, animated);
}

ViewControllerRef NavigationController::popViewControllerAnimated(bool animated) {
  auto& c = childViewControllers();
  // The last screen is never popped; the null result tells the caller that nothing happened.
  if (c.size() < 2) return nullptr;
  ViewControllerRef top = c.back();
  std::vector<ViewControllerRef> stack(c.begin(), c.end() - 1);
  // Started by the edge drag: the finger moves the screens and decides the end.
  transitionTo(std::move(stack), NavigationControllerOperation::Pop, animated, edgePopStarting_ && animated);
  return top;
}

std::vector<ViewControllerRef> NavigationController::popToViewController_animated(const ViewControllerRef& controller,
                                                                                   bool animated) {
  auto& c = childViewControllers();
  auto it = std::find(c.begin(), c.end(), controller);
  // A controller that is not in the stack, or is already on top, leaves nothing to pop. With A, B,
  // C, D and a pop to B, the result is C, D and the stack becomes A, B.
  if (it == c.end() || it + 1 == c.end()) return {};
  std::vector<ViewControllerRef> popped(it + 1, c.end());
  std::vector<ViewControllerRef> stack(c.begin(), it + 1);
  transitionTo(std::move(stack), NavigationControllerOperation::Pop, animated);
  return popped;
}

std::vector<ViewControllerRef> NavigationController::popToRootViewControllerAnimated(bool animated) {
  auto& c = childViewControllers();
  if (c.size() < 2) return {};
  return popToViewController_animated(c.front(), animated);
}

void NavigationController::setViewControllers_animated(std::vector<ViewControllerRef> controllers, bool animated) {
  // A controller listed twice keeps its first place.
  std::vector<ViewControllerRef> stack;
  for (auto& c : controllers)
    if (c && c.get() != this && std::find(stack.begin(), stack.end(), c) == stack.end()) stack.push_back(c);
  auto& old = childViewControllers();
  NavigationControllerOperation op = NavigationControllerOperation::Push;
  // The operation only sets the direction of the change: a new top screen that was already in the
  // old stack counts as going back. From A, B, C to A, B is a pop, to A, D a push.
  if (!stack.empty() && std::find(old.begin(), old.end(), stack.back()) != old.end()) op = NavigationControllerOperation::Pop;
  transitionTo(std::move(stack), op, animated);
}

void NavigationController::syncBarItems() {
  if (!bar_) return;
  std::vector<NavigationItemRef> items;
  for (auto& c : childViewControllers()) items.push_back(c->navigationItem());
  bar_->setItems(std::move(items));
}

void NavigationController::updateTabBarVisibility() {
  if (auto t = tabBarController()) t->updateTabBarVisibility();
}

// ---------------------------------------------------------------- transitions

void NavigationController::transitionTo(std::vector<ViewControllerRef> newStack, NavigationControllerOperation op,
                                        bool animated, bool interactive) {
  // The callbacks below run code of screens and the delegate, which may let go of this controller;
  // keep holds it until the method returns.
  auto keep = shared_from_this();
  // Only one change runs at a time. The running one is settled before oldStack is read, because
  // giving up an edge drag puts children_ back.
  finishRunningTransition();
  auto t = std::make_unique<Transition>();
  t->serial = ++serial_;
  t->oldStack = childViewControllers();
  t->from = t->oldStack.empty() ? nullptr : t->oldStack.back();
  t->to = newStack.empty() ? nullptr : newStack.back();
  t->op = op;
  t->interactive = interactive;
  for (auto& c : t->oldStack)
    if (std::find(newStack.begin(), newStack.end(), c) == newStack.end()) t->removed.push_back(c);
  for (auto& c : newStack)
    if (std::find(t->oldStack.begin(), t->oldStack.end(), c) == t->oldStack.end()) t->added.push_back(c);

  for (auto& c : t->added) {
    // A screen that still belongs to another parent is taken out of it first, view included,
    // before it is linked to this controller.
    if (auto old = c->parentViewController()) {
      c->willMoveToParentViewController(nullptr);
      if (auto v = c->viewIfLoaded()) v->removeFromSuperview();
      c->removeFromParentViewController();
    }
    c->willMoveToParentViewController(this);
    c->parent_ = weakSelf<ViewController>();
    c->movingTo_ = true;
  }
  for (auto& c : t->removed) {
    c->willMoveToParentViewController(nullptr);
    c->movingFrom_ = true;
  }
  // The stack changes at once; popped screens keep their link to this controller
  // until the transition ends.
  children_ = newStack;
  syncBarItems();
  updateTabBarVisibility();

  ViewRef v = viewIfLoaded();
  bool visual = v && t->from != t->to && t->to;
  // Appearance messages are sent only while this controller is showing itself. An animation
  // further needs a screen to leave, so the first screen of an empty stack appears at once.
  t->visible = visual && isShowing();
  t->animated = animated && t->visible && t->from;
  if (!visual) {
    // Nothing to move on screen: the top screen's view is put in place (if the view
    // exists) and the transition ends now.
    if (v && t->from && !t->to) {
      if (auto fv = t->from->viewIfLoaded()) fv->removeFromSuperview();
    }
    if (v && t->to) installChildView(t->to, false, nullptr);
    transition_ = std::move(t);
    // Ends through the same path as an animated change, so the parent callbacks still run. As
    // there is no context, the delegate hears nothing of a change that moved no view.
    completeTransition(transition_->serial, true);
    return;
  }

  // A custom animator puts the destination's view in the container itself.
  AnimatedTransitioningRef animator;
  if (t->animated && !interactive) {
    if (auto d = delegate_.lock())
      animator = d->navigationController_animationControllerForOperation_fromViewController_toViewController(
          *this, op, *t->from, *t->to);
  }
  if (!animator) installChildView(t->to, op == NavigationControllerOperation::Pop, t->from ? t->from->viewIfLoaded() : nullptr);
  else t->to->view()->setFrame(frameForChildView(*t->to));
  Rect fromFrame = t->from && t->from->viewIfLoaded() ? t->from->viewIfLoaded()->frame() : Rect{};
  Rect toFrame = frameForChildView(*t->to);
  std::uint64_t serial = t->serial;
  // The serial is bound into the end callback, so a context finished late cannot end a transition
  // that started after it.
  t->context = std::make_shared<TransitionContext>(container_, t->from, t->to, fromFrame, toFrame, t->animated,
                                                   bindWeak(this, &NavigationController::completeTransition, serial));
  ViewControllerRef from = t->from, to = t->to;
  bool anim = t->animated, visible = t->visible;
  TransitionContextRef ctx = t->context;
  // Stored before any callback, so that childViewControllersForAppearance already returns nothing
  // while the two screens get their messages from here. t is empty from now on, which is why the
  // values needed below were copied out.
  transition_ = std::move(t);

  if (visible) {
    if (from) from->beginAppearanceTransition(false, anim);
    to->beginAppearanceTransition(true, anim);
  }
  if (auto d = delegate_.lock()) d->navigationController_willShowViewController_animated(*this, *to, anim);
  if (interactive) return;  // the edge drag moves the views and ends the transition
  if (!anim) {
    ctx->completeTransition(true);
    return;
  }
  if (animator) {
    transition_->animator = animator;
    animator->animateTransition(*ctx);
    return;
  }
  // The standard slide: the new screen comes in from the right over the old one,
  // which moves a third of the way left (and the reverse for a pop).
  ViewRef fv = from->viewIfLoaded();
  ViewRef tv = to->viewIfLoaded();
  double w = container_->bounds().width();
  bool push = op == NavigationControllerOperation::Push;
  // The starting place is set without animation, so only the way to the end is animated. With a
  // width of 320, a push brings the new view from 320 to 0 and sends the old one to -96; a pop
  // starts the lower view at -96 and sends the old one to 320.
  View::performWithoutAnimation([&] {
    Rect start = toFrame;
    start.origin.x += push ? w : -w * 0.3;
    tv->setFrame(start);
  });
  View::animateWithDuration(
      kTransitionDuration,
      [&] {
        tv->setFrame(toFrame);
        if (fv) {
          Rect f = fromFrame;
          f.origin.x += push ? -w * 0.3 : w;
          fv->setFrame(f);
        }
      },
      bindWeak(ctx, [](TransitionContext& c, bool) { c.completeTransition(true); }));
}

// Settles a running change at once to make way for the next. An edge drag is given up and its old
// stack returns; any other change is taken as completed, through its context when it has one.
void NavigationController::finishRunningTransition() {
  if (!transition_) return;
  if (transition_->interactive) {
    completeTransition(transition_->serial, false);
  } else if (transition_->context) {
    transition_->context->completeTransition(true);
  } else {
    completeTransition(transition_->serial, true);
  }
}

void NavigationController::completeTransition(std::uint64_t serial, bool completed) {
  // Makes a second or late call harmless: the transition is already gone, or its serial is no
  // longer the current one.
  if (!transition_ || transition_->serial != serial) return;
  auto keep = shared_from_this();
  // Taken out of the member before any callback, so that the code called below sees no running
  // transition and may start a new one.
  std::unique_ptr<Transition> t = std::move(transition_);
  ViewControllerRef from = t->from, to = t->to;
  if (completed) {
    if (from && from != to) {
      if (auto fv = from->viewIfLoaded(); fv && fv->superview() == container_) {
        // The leaving view is taken out and its transform and frame are reset, so it does not come
        // back with the shifted place the animation gave it.
        fv->removeFromSuperview();
        fv->setTransform({});
        fv->setFrame(frameForChildView(*from));
      }
    }
    // Also covers a custom animator that left the view out of the container or at another frame.
    if (to && container_) installChildView(to, false, nullptr);
    if (t->visible) {
      if (from && from != to) from->endAppearanceTransition();
      to->endAppearanceTransition();
    }
    for (auto& c : t->removed) {
      // The link is cut only now, so a popped screen could still reach this controller while it
      // was leaving; it is gone before the screen is told.
      c->parent_.reset();
      c->movingFrom_ = false;
      c->didMoveToParentViewController(nullptr);
    }
    for (auto& c : t->added) {
      c->movingTo_ = false;
      c->didMoveToParentViewController(this);
    }
    if (to && t->context) {
      if (auto d = delegate_.lock()) d->navigationController_didShowViewController_animated(*this, *to, t->animated);
    }
  } else {
    // An edge drag given up: the screen that was leaving stays.
    if (to) {
      if (auto tv = to->viewIfLoaded(); tv && tv->superview() == container_) tv->removeFromSuperview();
    }
    if (from) {
      if (auto fv = from->viewIfLoaded()) {
        fv->setTransform({});
        fv->setFrame(frameForChildView(*from));
      }
    }
    // Parent links need no repair for the screens that were leaving, since they are cut only on
    // completion. The bar items and the tab bar were changed at the start and have to follow the
    // stack back.
    children_ = t->oldStack;
    for (auto& c : t->removed) c->movingFrom_ = false;
    syncBarItems();
    updateTabBarVisibility();
    if (t->visible) {
      // Both screens were already told the opposite at the start, so each gets a new begin in the
      // other direction before its end: the lower one disappears again and the old top one
      // appears.
      to->beginAppearanceTransition(false, true);
      if (from) from->beginAppearanceTransition(true, true);
      to->endAppearanceTransition();
      if (from) from->endAppearanceTransition();
    }
  }
  if (t->animator) t->animator->animationEnded(completed);
}

// ---------------------------------------------------------------- edge drag

void NavigationController::handleEdgePan(ScreenEdgePanGestureRecognizer& g) {
  auto keep = shared_from_this();
  ViewRef v = viewIfLoaded();
  if (!v) return;
  double w = v->bounds().width();
  switch (g.state()) {
    case GestureState::Began: {
      auto& c = childViewControllers();
      if (c.size() < 2 || transition_) return;
      // The same pop the back button makes, so that a stack that goes back its own
      // way (one that leaves by being dismissed) does so for the swipe too; when it
      // does not pop, the drag has nothing to move.
      edgePopStarting_ = true;
      popViewControllerAnimated(true);
      edgePopStarting_ = false;
      [[fallthrough]];
    }
    case GestureState::Changed: {
      if (!transition_ || !transition_->interactive) return;
      double tx = std::clamp(g.translationInView(nullptr).x, 0.0, w);
      if (auto fv = transition_->from->viewIfLoaded()) fv->setX(tx);
      // The lower screen moves at three tenths of the finger's speed and arrives together with it.
      // With a width of 320 and the finger at 160, the upper view is at 160 and the lower at -96 +
      // 48 = -48.
      if (auto tv = transition_->to->viewIfLoaded()) tv->setX(-w * 0.3 + tx * 0.3);
      return;
    }
    case GestureState::Ended:
    case GestureState::Cancelled:
    case GestureState::Failed: {
      if (!transition_ || !transition_->interactive) return;
      double tx = std::clamp(g.translationInView(nullptr).x, 0.0, w);
      double fraction = w > 0 ? tx / w : 1;
      double velocity = g.velocityInView(nullptr).x;
      // A drag that was cancelled or failed goes back, however far it got. A real release
      // completes the pop when it is far enough or fast enough, so a short flick will do.
      bool complete = g.state() == GestureState::Ended &&
                      (fraction > kInteractiveCompleteFraction || velocity > kInteractiveCompleteVelocity);
      std::uint64_t serial = transition_->serial;
      ViewRef fv = transition_->from->viewIfLoaded();
      ViewRef tv = transition_->to->viewIfLoaded();
      // Takes the share of the full time that matches the way left. Released at 240 of 320,
      // completing takes a quarter of kTransitionDuration and going back would take three
      // quarters; the floor of 0.01 avoids a zero duration.
      double duration = kTransitionDuration * (complete ? 1 - fraction : fraction);
      View::animateWithDuration(
          std::max(duration, 0.01),
          [&] {
            if (fv) fv->setX(complete ? w : 0);
            if (tv) tv->setX(complete ? 0 : -w * 0.3);
          },
          bindWeak(this, [serial, complete](NavigationController& n, bool) { n.completeTransition(serial, complete); }));
      return;
    }
    default:
      return;
  }
}

}  // namespace os::ui
