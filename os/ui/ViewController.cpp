/*
 * Drives a screen controller: it loads its view on first request, tells itself and its children
 * when they appear and disappear, and presents other controllers modally. Appearance runs in
 * pairs, beginAppearanceTransition then endAppearanceTransition, with the state and the list of
 * children kept between the two calls. Parents hold children strongly and presenters hold the
 * presented controller strongly; the links back are weak. A modal change is recorded on the
 * topmost parent, starts its transitions, slides a view if animated, and ends in
 * finishPresentation or finishDismissal, which a token ties to the latest change.
 */
#include "os/ui/ViewController.h"

#include <algorithm>

#include "os/runloop/Bind.h"
#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/NavigationController.h"
#include "os/ui/TabBarController.h"
#include "os/ui/Window.h"

namespace os::ui {

OS_REGISTER(ViewController) {
  // The keyboard hooks answer by name, so that the notification centre's selector
  // form (and respondsToSelector) reaches them on every controller.
  auto hook = [&c](const char* name, void (ViewController::*fn)(const Notification&)) {
    c.method(name, 1, [fn](ViewController& vc, const Args& a) {
      // A call without arguments, or with one that is not a Notification, still reaches the hook,
      // with an empty-named notification in its place.
      if (auto n = a.empty() ? nullptr : a[0].as<Notification>()) (vc.*fn)(*n);
      else (vc.*fn)(Notification(""));
      return Value();
    });
  };
  hook("keyboardWillShowNotification", &ViewController::keyboardWillShowNotification);
  hook("keyboardDidShowNotification", &ViewController::keyboardDidShowNotification);
  hook("keyboardWillHideNotification", &ViewController::keyboardWillHideNotification);
  hook("keyboardDidHideNotification", &ViewController::keyboardDidHideNotification);
  hook("keyboardWillChangeFrame", &ViewController::keyboardWillChangeFrame);
}

ViewController::ViewController() = default;

// The view, the children and the presented controller can outlive this object through other
// owners, so their links back to it are cleared here.
ViewController::~ViewController() {
  if (view_) view_->setViewController({});
  for (auto& c : children_) c->parent_.reset();
  if (presented_) presented_->presenting_.reset();
}

// ---------------------------------------------------------------- view

ViewRef ViewController::view() {
  OS_ASSERT_MAIN_THREAD();
  // While loadView runs, loading_ stops a nested view() call from starting a second load; that
  // call gets whatever view_ holds so far, possibly null.
  if (!view_ && !loading_) {
    loading_ = true;
    loadView();
    // An override of loadView that sets no view falls back to the plain screen-sized one, so
    // viewDidLoad finds a view.
    if (!view_) ViewController::loadView();
    loading_ = false;
    viewDidLoad();
  }
  return view_;
}

// Moves the controller link from the old view to the new one. It leaves the view hierarchy alone:
// the old view stays in its superview and the new one is not added anywhere.
void ViewController::setView(const ViewRef& view) {
  if (view_ == view) return;
  if (view_) view_->setViewController({});
  view_ = view;
  if (view_) view_->setViewController(weakSelf<ViewController>());
}

void ViewController::loadView() {
  auto v = std::make_shared<View>(Screen::main().bounds());
  v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  setView(v);
}

ViewRef ViewController::controllerView() {
  ViewRef v = view();
  // The window asks for the view when the controller becomes (or stops being) its
  // root; appearance follows on the next turn, once the view is in place.
  scheduleWindowRootCheck();
  return v;
}

ViewControllerRef ViewController::forView(const View* view) {
  if (!view) return nullptr;
  auto c = std::dynamic_pointer_cast<ViewController>(view->viewController());
  // The view's link alone is not enough: the controller must also still hold this very view as its
  // root.
  return c && c->view_.get() == view ? c : nullptr;
}

// ---------------------------------------------------------------- appearance

std::vector<ViewControllerRef> ViewController::childViewControllersForAppearance() const {
  // Reads view_ directly, so asking does not load any view. A child counts only if its view is
  // loaded and lies inside this controller's view.
  std::vector<ViewControllerRef> out;
  if (!view_) return out;
  for (auto& c : children_)
    if (c->view_ && c->view_->isDescendantOfView(view_.get())) out.push_back(c);
  return out;
}

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
  OS_ASSERT_MAIN_THREAD();
  // Holds the controller through the hooks, which may drop the last outside reference to it.
  auto keep = shared_from_this();
  if (isAppearing) {
    // A repeated request in the same direction is ignored, which keeps the will and did calls
    // paired.
    if (isShowing()) return;
    view();
    appearance_ = AppearanceState::Appearing;
    // The list is taken before viewWillAppear runs, so a child added in that hook is not part of
    // this transition. It is stored so that the end goes to the same children as the beginning,
    // even if children_ changes meanwhile.
    forwarded_ = childViewControllersForAppearance();
    viewWillAppear(animated);
  } else {
    if (!isShowing()) return;
    appearance_ = AppearanceState::Disappearing;
    forwarded_ = childViewControllersForAppearance();
    viewWillDisappear(animated);
  }
  for (auto& c : forwarded_) c->beginAppearanceTransition(isAppearing, animated);
  lastAnimated_ = animated;
}

void ViewController::endAppearanceTransition() {
  auto keep = shared_from_this();
  bool animated = lastAnimated_;
  // The list is moved out before the hooks run, so a hook that begins a new transition can fill
  // forwarded_ without mixing the two.
  std::vector<ViewControllerRef> children = std::move(forwarded_);
  forwarded_.clear();
  // The final state is set before the hook, so the hook already sees the transition as over. If no
  // transition is open, nothing is called, here or on the children.
  if (appearance_ == AppearanceState::Appearing) {
    appearance_ = AppearanceState::Appeared;
    viewDidAppear(animated);
  } else if (appearance_ == AppearanceState::Disappearing) {
    appearance_ = AppearanceState::Disappeared;
    viewDidDisappear(animated);
  } else {
    return;
  }
  for (auto& c : children) c->endAppearanceTransition();
}

void ViewController::scheduleWindowRootCheck() {
  // Several requests before the posted check runs share that one check. The flag is cleared first
  // in the check, so the check itself may cause another to be scheduled.
  if (rootCheckScheduled_) return;
  rootCheckScheduled_ = true;
  RunLoop::main().post(bindWeak(this, [](ViewController& self) {
    self.rootCheckScheduled_ = false;
    self.updateAppearanceAsWindowRoot();
  }));
}

void ViewController::updateAppearanceAsWindowRoot() {
  WindowRef w = view_ ? view_->window() : nullptr;
  // Being the root needs both the window naming this controller and the view lying directly in
  // that window.
  bool isRoot = w && w->rootViewController().get() == this && view_->superview().get() == w.get();
  if (isRoot && !appearsAsWindowRoot_) {
    appearsAsWindowRoot_ = true;
    if (!isShowing()) {
      beginAppearanceTransition(true, false);
      endAppearanceTransition();
    }
  } else if (!isRoot && appearsAsWindowRoot_ && !(w && w->rootViewController().get() == this)) {
    appearsAsWindowRoot_ = false;
    if (isShowing()) {
      beginAppearanceTransition(false, false);
      endAppearanceTransition();
    }
  }
}

// ---------------------------------------------------------------- titles and items

void ViewController::setTitle(std::string title) {
  // Overwrites the titles of both items, creating them if needed, so a title set on an item by
  // hand is lost here.
  title_ = std::move(title);
  navigationItem()->setTitle(title_);
  tabBarItem()->setTitle(title_);
}

NavigationItemRef ViewController::navigationItem() {
  if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>(title_);
  return navigationItem_;
}

TabBarItemRef ViewController::tabBarItem() {
  if (!tabBarItem_) {
    tabBarItem_ = std::make_shared<TabBarItem>();
    tabBarItem_->setTitle(title_);
  }
  return tabBarItem_;
}

void ViewController::setTabBarItem(TabBarItemRef item) {
  // With a null item, the next tabBarItem() call builds a new one from title_.
  tabBarItem_ = std::move(item);
  if (auto t = tabBarController()) t->tabBarItemsChanged();
}

// ---------------------------------------------------------------- containment

void ViewController::addChildViewController(const ViewControllerRef& child) {
  OS_ASSERT_MAIN_THREAD();
  if (!child || child.get() == this) return;
  // Adding a child to its present parent does nothing. A child with another parent leaves it
  // first, getting willMove with null, then didMove with null from the removal, before willMove
  // with the new parent. didMoveToParentViewController for the new parent is not called here.
  if (auto old = child->parent_.lock(); old.get() == this) return;
  else if (old) {
    child->willMoveToParentViewController(nullptr);
    child->removeFromParentViewController();
  }
  child->willMoveToParentViewController(this);
  children_.push_back(child);
  child->parent_ = weakSelf<ViewController>();
}

void ViewController::removeFromParentViewController() {
  auto parent = parent_.lock();
  if (!parent) return;
  // The erase below may release the last strong reference to this controller, and the hook at the
  // end still needs it alive.
  auto keep = shared_from_this();
  auto& v = parent->children_;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const ViewControllerRef& c) { return c.get() == this; }), v.end());
  parent_.reset();
  didMoveToParentViewController(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
  // The search starts at the parent, so a navigation controller does not find itself, and the
  // nearest one wins.
  for (auto p = parent_.lock(); p; p = p->parent_.lock())
    if (auto n = std::dynamic_pointer_cast<NavigationController>(p)) return n;
  return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
  for (auto p = parent_.lock(); p; p = p->parent_.lock())
    if (auto t = std::dynamic_pointer_cast<TabBarController>(p)) return t;
  return nullptr;
}

Rect ViewController::frameForChildView(const ViewController&) const {
  return view_ ? view_->bounds() : Screen::main().bounds();
}

// Follows parent links only, not presentation links; a controller without a parent is its own
// root.
ViewControllerRef ViewController::rootAncestor() {
  ViewControllerRef c = self<ViewController>();
  while (auto p = c->parent_.lock()) c = p;
  return c;
}

ViewControllerRef ViewController::appearanceRoot() {
  ViewControllerRef root = rootAncestor();
  // A presented controller, or one without a loaded view, answers for itself. Otherwise the views
  // above are searched for one that is a controller's root view, and the search goes on from that
  // controller. So if C's view was put inside H's view without making C a child, C's appearance
  // root is H's.
  if (root->presenting_.lock() || !root->view_) return root;
  for (ViewRef v = root->view_->superview(); v; v = v->superview())
    if (auto host = ViewController::forView(v.get())) return host->appearanceRoot();
  return root;
}

// ---------------------------------------------------------------- modal presentation

ViewControllerRef ViewController::presentedViewController() const {
  // Presentations are recorded on the root ancestor, so a child without its own asks up the parent
  // chain.
  if (presented_) return presented_;
  auto p = parent_.lock();
  return p ? p->presentedViewController() : nullptr;
}

ViewControllerRef ViewController::presentingViewController() const {
  if (auto p = presenting_.lock()) return p;
  auto parent = parent_.lock();
  return parent ? parent->presentingViewController() : nullptr;
}

void ViewController::presentViewController_animated_completion(const ViewControllerRef& controller, bool animated,
                                                               Completion completion) {
  OS_ASSERT_MAIN_THREAD();
  if (!controller || controller.get() == this) return;
  ViewControllerRef presenter = rootAncestor();
  // A refused request returns without running the completion: the root ancestor already presents
  // something, or the controller is already presented or has a parent.
  if (presenter->presented_ || controller->presenting_.lock() || controller->parent_.lock()) return;
  presenter->presented_ = controller;
  controller->presenting_ = presenter;
  controller->beingPresented_ = true;
  // Each presentation or dismissal takes a new number. A finish carrying an older one is ignored,
  // so an interrupted animation cannot undo or complete the later change.
  std::uint64_t token = ++presenter->modalToken_;

  WindowRef window = presenter->view_ ? presenter->view_->window() : nullptr;
  if (!window) window = Window::keyWindow();
  ViewRef v = controller->view();
  Rect full = window ? window->bounds() : Screen::main().bounds();
  v->setFrame(full);
  if (window) window->addSubview(v);

  bool fullScreen = controller->modalStyle_ == ModalPresentationStyle::FullScreen;
  // A screen shown inside another's view covers its host: the presented screen
  // appears when the host is showing, and the host is the one that leaves.
  ViewControllerRef covered = presenter->appearanceRoot();
  // Read before any transition begins, because beginning one changes what isShowing answers. If
  // the host is not showing, neither side gets appearance calls.
  bool visible = covered->isShowing();
  if (visible) {
    if (fullScreen) covered->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
  }
  if (animated && window) {
    // The start position must not animate, even if the caller is inside an animation block. In a
    // window 667 points high, y jumps to 667 here and then animates to 0.
    View::performWithoutAnimation([&] { v->setY(full.height()); });
    // The completion lives in the presented view's layer: it holds the controllers
    // weakly, so an animation that never ends keeps nothing alive.
    std::weak_ptr<ViewController> weakPresenter = presenter;
    std::weak_ptr<ViewController> weakPresented = controller;
    View::animateWithDuration(
        kModalTransitionDuration, [&] { v->setY(full.origin.y); },
        [weakPresenter, weakPresented, token, completion](bool) {
          auto p = weakPresenter.lock();
          auto c = weakPresented.lock();
          if (p && c) p->finishPresentation(c, true, token, completion);
        });
  } else {
    // Without animation or without a window, everything finishes, completion included, before the
    // present call returns.
    presenter->finishPresentation(controller, animated, token, completion);
  }
}

void ViewController::finishPresentation(const ViewControllerRef& controller, bool, std::uint64_t token,
                                        Completion completion) {
  auto keep = shared_from_this();
  if (token != modalToken_ || presented_ != controller) return;
  controller->beingPresented_ = false;
  bool fullScreen = controller->modalStyle_ == ModalPresentationStyle::FullScreen;
  // The state tests matter because no transition was begun if the host was not showing.
  if (controller->appearance_ == AppearanceState::Appearing) controller->endAppearanceTransition();
  if (fullScreen) {
    ViewControllerRef covered = appearanceRoot();
    if (covered->appearance_ == AppearanceState::Disappearing) covered->endAppearanceTransition();
    // The presented screen covers the window; the one below leaves it.
    if (covered->view_ && covered->view_->window()) covered->view_->removeFromSuperview();
  }
  if (completion) completion();
}

void ViewController::dismissViewControllerAnimated_completion(bool animated, Completion completion) {
  OS_ASSERT_MAIN_THREAD();
  ViewControllerRef presenter;
  // A controller that presents something dismisses that; otherwise it dismisses the modal screen
  // it belongs to. If A presents B and B presents C, then A's call removes B and C, while a call
  // on B or C removes only C.
  if (presented_) presenter = self<ViewController>();
  else presenter = rootAncestor()->presenting_.lock();
  if (!presenter || !presenter->presented_) return;
  ViewControllerRef first = presenter->presented_;
  if (first->beingDismissed_) return;
  // The screen on top slides away; those between it and the presenter go with it.
  ViewControllerRef top = first;
  while (top->presented_) top = top->presented_;
  first->beingDismissed_ = true;
  // This also outdates a presentation still sliding in: if it took 1, the dismissal takes 2, and
  // the presentation's finish returns early without running its completion.
  std::uint64_t token = ++presenter->modalToken_;

  WindowRef window = top->view_ ? top->view_->window() : nullptr;
  bool fullScreen = first->modalStyle_ == ModalPresentationStyle::FullScreen;
  bool visible = top->isShowing();
  ViewControllerRef covered = presenter->appearanceRoot();
  // A full-screen presentation took the covered view out of the window, so it goes back before the
  // slide reveals it. It is placed below the first dismissed view, or below the top one if the
  // first is no longer directly in the window.
  if (fullScreen && covered->view_ && window && !covered->view_->superview()) {
    ViewRef below = first->view_ && first->view_->superview() == window ? first->view_ : top->view_;
    covered->view_->setFrame(window->bounds());
    window->insertSubview_belowSubview(covered->view_, below);
  }
  if (visible) {
    top->beginAppearanceTransition(false, animated);
    // The style of the first screen decides, since that is the one that covered the presenter.
    if (fullScreen) covered->beginAppearanceTransition(true, animated);
  }
  if (animated && window && top->view_) {
    std::weak_ptr<ViewController> weakPresenter = presenter;
    ViewRef v = top->view_;
    double h = window->bounds().height();
    std::weak_ptr<ViewController> weakFirst = first;
    View::animateWithDuration(
        kModalTransitionDuration, [&] { v->setY(h); },
        [weakPresenter, weakFirst, token, completion](bool) {
          auto p = weakPresenter.lock();
          auto f = weakFirst.lock();
          if (p && f) p->finishDismissal(f, true, token, completion);
        });
  } else {
    presenter->finishDismissal(first, animated, token, completion);
  }
}

void ViewController::finishDismissal(const ViewControllerRef& first, bool, std::uint64_t token, Completion completion) {
  auto keep = shared_from_this();
  if (token != modalToken_ || presented_ != first) return;
  std::vector<ViewControllerRef> chain;
  // The chain is collected before its links are cut, and its strong references keep the
  // controllers alive while presented_ is reset.
  for (auto c = first; c; c = c->presented_) chain.push_back(c);
  ViewControllerRef top = chain.back();
  ViewControllerRef covered = appearanceRoot();
  if (covered->appearance_ == AppearanceState::Appearing) covered->endAppearanceTransition();
  if (top->appearance_ == AppearanceState::Disappearing) top->endAppearanceTransition();
  // Goes from the top screen down to the first, removing views and cutting links.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    auto& c = *it;
    if (c->view_ && c->view_->window()) c->view_->removeFromSuperview();
    c->presented_.reset();
    c->presenting_.reset();
    c->beingDismissed_ = false;
  }
  // Cleared before the completion runs, so the completion may present another controller at once.
  presented_.reset();
  if (completion) completion();
}

// ---------------------------------------------------------------- status bar

void ViewController::setNeedsStatusBarAppearanceUpdate() {
  // Applies this controller's own answers immediately; children and presented controllers are not
  // consulted here.
  StatusBar::setStyle(preferredStatusBarStyle());
  StatusBar::setHidden(prefersStatusBarHidden());
}

// ---------------------------------------------------------------- responder

ResponderRef ViewController::nextResponder() const {
  // A view in a superview passes events up the view tree first. The presenter, then the parent,
  // are used only when there is no such superview.
  if (view_) {
    if (auto s = view_->superview()) return s;
  }
  if (auto p = presenting_.lock()) return p;
  return parent_.lock();
}

}  // namespace os::ui
