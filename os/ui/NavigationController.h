#pragma once
// os::ui::NavigationController — a stack of controllers with a navigation bar: push,
// pop, pop to one, pop to the root, replace the stack; the top and the visible
// controller; the bar (hidden or shown, its colours); the interactive pop recogniser
// (a drag from the left screen edge) with a replaceable delegate; and a delegate that
// may hand back a custom animator for each push or pop (see TransitionContext.h).
//
// The stack is the controller's children, bottom first. It changes at once when an
// operation is called; the views and the appearance calls follow the transition
// (0.35 s when animated, at once otherwise; see ViewController.h for the order).
// Popped controllers keep their navigationController() until their transition ends.
// A navigation controller that is not showing swaps views without appearance calls;
// its top controller appears with it.
//
// Make one with NavigationController::make(root) (or make_shared and
// initWithRootViewController).

#include <memory>
#include <vector>

#include "os/ui/GestureRecognizer.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/TransitionContext.h"
#include "os/ui/ViewController.h"

namespace os::ui {

enum class NavigationControllerOperation { None = 0, Push = 1, Pop = 2 };

class NavigationController;

class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;
  virtual void navigationController_willShowViewController_animated(NavigationController& nav, ViewController& vc,
                                                                     bool animated) {}
  virtual void navigationController_didShowViewController_animated(NavigationController& nav, ViewController& vc,
                                                                    bool animated) {}
  // A custom animator for the push or pop, or null for the standard slide.
  virtual AnimatedTransitioningRef navigationController_animationControllerForOperation_fromViewController_toViewController(
      NavigationController& nav, NavigationControllerOperation operation, ViewController& from, ViewController& to) {
    return nullptr;
  }
};

class NavigationController : public ViewController {
  OS_CLASS(NavigationController, ViewController)
 public:
  static constexpr double kTransitionDuration = 0.35;
  // How far (fraction of the width) or how fast (points per second) an edge drag
  // must go for the pop to complete when the finger lifts.
  static constexpr double kInteractiveCompleteFraction = 0.5;
  static constexpr double kInteractiveCompleteVelocity = 300;

  NavigationController();
  ~NavigationController() override;

  template <class T = NavigationController>
  static std::shared_ptr<T> make(const ViewControllerRef& root) {
    auto n = std::make_shared<T>();
    n->initWithRootViewController(root);
    return n;
  }
  void initWithRootViewController(const ViewControllerRef& root);

  // ---- the stack ----
  const std::vector<ViewControllerRef>& viewControllers() const { return childViewControllers(); }
  virtual void setViewControllers_animated(std::vector<ViewControllerRef> controllers, bool animated);
  void setViewControllers(std::vector<ViewControllerRef> controllers) { setViewControllers_animated(std::move(controllers), false); }
  virtual void pushViewController_animated(const ViewControllerRef& controller, bool animated);
  // The popped controller, or null when the stack holds one.
  virtual ViewControllerRef popViewControllerAnimated(bool animated);
  // The popped controllers (bottom first); none when `controller` is not in the stack.
  virtual std::vector<ViewControllerRef> popToViewController_animated(const ViewControllerRef& controller, bool animated);
  virtual std::vector<ViewControllerRef> popToRootViewControllerAnimated(bool animated);
  ViewControllerRef topViewController() const;
  // The controller presented over the navigation controller if any, else the top.
  ViewControllerRef visibleViewController() const;

  // ---- the bar ----
  NavigationBarRef navigationBar();
  bool isNavigationBarHidden() const { return barHidden_; }
  virtual void setNavigationBarHidden_animated(bool hidden, bool animated);
  void setNavigationBarHidden(bool hidden) { setNavigationBarHidden_animated(hidden, false); }

  // ---- edge-drag pop ----
  // A drag from the left edge pops through popViewControllerAnimated(true), as the
  // back button does; the pop it starts follows the finger.
  std::shared_ptr<ScreenEdgePanGestureRecognizer> interactivePopGestureRecognizer();

  // ---- delegate (held weakly) ----
  void setDelegate(const std::weak_ptr<NavigationControllerDelegate>& d) { delegate_ = d; }
  std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }

  // True while a push or pop is animating (or an edge drag is under way).
  bool isTransitioning() const { return static_cast<bool>(transition_); }

  // ---- ViewController ----
  void loadView() override;
  std::vector<ViewControllerRef> childViewControllersForAppearance() const override;
  // Lays out the bar and the top controller's view for the current size.
  void layoutContent();

 protected:
  Rect frameForChildView(const ViewController& child) const override;

 private:
  struct Transition;
  void transitionTo(std::vector<ViewControllerRef> newStack, NavigationControllerOperation op, bool animated,
                    bool interactive = false);
  void completeTransition(std::uint64_t serial, bool completed);
  void finishRunningTransition();
  void syncBarItems();
  void installChildView(const ViewControllerRef& child, bool below, const ViewRef& other);
  void adjustScrollInsets(const ViewControllerRef& child);
  void updateTabBarVisibility();
  void handleEdgePan(ScreenEdgePanGestureRecognizer& g);

  NavigationBarRef bar_;
  ViewRef container_;
  bool barHidden_ = false;
  std::shared_ptr<ScreenEdgePanGestureRecognizer> popRecognizer_;
  std::weak_ptr<NavigationControllerDelegate> delegate_;
  std::unique_ptr<Transition> transition_;
  std::uint64_t serial_ = 0;
  std::shared_ptr<GestureRecognizerDelegate> popDelegate_;
  bool edgePopStarting_ = false;  // popViewControllerAnimated called by the edge drag
};
using NavigationControllerRef = std::shared_ptr<NavigationController>;

}  // namespace os::ui
