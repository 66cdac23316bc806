#pragma once
// os::ui::ViewController — owns one screen's view and takes part in the platform's
// life cycle:
//
//   view() first asked  -> loadView, viewDidLoad
//   shown               -> viewWillAppear, viewDidAppear
//   hidden              -> viewWillDisappear, viewDidDisappear
//   last reference gone -> the destructor ("release")
//
// Transitions order the calls as the platform does. Push onto, pop from a navigation
// stack, and tab switches: from.willDisappear, to.willAppear, (animation),
// from.didDisappear, to.didAppear. Modal presentation and dismissal: from.willDisappear,
// to.willAppear, (animation), to.didAppear, from.didDisappear. Containers (navigation
// and tab bar controllers, and plain controllers for children whose views are in their
// view) pass each call on to the children that show, after their own.
//
// A controller that is the root of a window appears on the turn of the run loop after
// Window::setRootViewController (the window asks the controller for its view, which
// schedules the check), or at once through updateAppearanceAsWindowRoot().
//
// Controllers live in std::shared_ptr (make them with std::make_shared); view() must
// not be called from a constructor. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/system/NotificationCenter.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/Responder.h"
#include "os/ui/StatusBar.h"
#include "os/ui/TabBarItem.h"
#include "os/ui/View.h"

namespace os::ui {

class ViewController;
class NavigationController;
class TabBarController;
using ViewControllerRef = std::shared_ptr<ViewController>;

enum class ModalPresentationStyle { FullScreen = 0, Custom = 4, OverFullScreen = 5, OverCurrentContext = 6 };

// The platform's rectangle edges for edgesForExtendedLayout.
enum ExtendedEdge : unsigned { ExtendedEdgeNone = 0, ExtendedEdgeTop = 1, ExtendedEdgeLeft = 2, ExtendedEdgeBottom = 4,
                               ExtendedEdgeRight = 8, ExtendedEdgeAll = 15 };

class ViewController : public Responder {
  OS_CLASS(ViewController, Responder)
 public:
  using Completion = std::function<void()>;
  // How long a modal presentation or dismissal slides.
  static constexpr double kModalTransitionDuration = 0.4;

  ViewController();
  ~ViewController() override;

  // ---- the view ----
  // Loads the view on first access (loadView, then viewDidLoad).
  ViewRef view();
  ViewRef viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return static_cast<bool>(view_); }
  void loadViewIfNeeded() { view(); }
  // Installs a view (loading is then skipped); the view's next responder becomes
  // this controller.
  void setView(const ViewRef& view);
  // Makes the view; the default is a plain view of the screen's size that follows
  // its superview's size. Subclasses call setView.
  virtual void loadView();

  // ---- life cycle hooks ----
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}
  virtual void viewWillDisappear(bool animated) {}
  virtual void viewDidDisappear(bool animated) {}
  virtual void didReceiveMemoryWarning() {}
  virtual void willMoveToParentViewController(ViewController* parent) {}
  virtual void didMoveToParentViewController(ViewController* parent) {}

  enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };
  AppearanceState appearanceState() const { return appearance_; }
  // Appearing or appeared.
  bool isShowing() const { return appearance_ == AppearanceState::Appearing || appearance_ == AppearanceState::Appeared; }
  // Runs viewWillAppear / viewWillDisappear (once per change) and passes it on to the
  // children that show; endAppearanceTransition runs the matching "did" call.
  void beginAppearanceTransition(bool isAppearing, bool animated);
  void endAppearanceTransition();
  // The children that follow this controller's appearance.
  virtual std::vector<ViewControllerRef> childViewControllersForAppearance() const;
  bool isMovingToParentViewController() const { return movingTo_; }
  bool isMovingFromParentViewController() const { return movingFrom_; }
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }

  // Appear (disappear) now if the view is (no longer) the content of a window as its
  // root controller.
  void updateAppearanceAsWindowRoot();

  // ---- titles and bar items ----
  const std::string& title() const { return title_; }
  // Also the navigation item's and the tab bar item's title.
  virtual void setTitle(std::string title);
  NavigationItemRef navigationItem();
  TabBarItemRef tabBarItem();
  void setTabBarItem(TabBarItemRef item);
  bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
  void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }

  // ---- containment ----
  ViewControllerRef parentViewController() const { return parent_.lock(); }
  const std::vector<ViewControllerRef>& childViewControllers() const { return children_; }
  // Calls willMoveToParentViewController(this) on the child; the caller adds the
  // child's view and then calls child->didMoveToParentViewController(this).
  void addChildViewController(const ViewControllerRef& child);
  // Calls didMoveToParentViewController(nullptr); the caller has called
  // willMoveToParentViewController(nullptr) and removed the view.
  void removeFromParentViewController();
  // The nearest navigation (tab bar) controller among the ancestors, or null.
  std::shared_ptr<NavigationController> navigationController() const;
  std::shared_ptr<TabBarController> tabBarController() const;

  // ---- modal presentation ----
  // Shows `controller` over this one (over the outermost container of this one).
  // A controller that already presents one presents nothing more (the platform's
  // rule) and the completion is not called.
  void presentViewController_animated_completion(const ViewControllerRef& controller, bool animated,
                                                 Completion completion = {});
  // Dismisses the controller this one presents (with everything above it), or this
  // controller when it presents none.
  void dismissViewControllerAnimated_completion(bool animated, Completion completion = {});
  // The controller presented by this one or by one of its ancestors (a screen in a
  // stack reads what its navigation controller presents), and the reverse.
  ViewControllerRef presentedViewController() const;
  ViewControllerRef presentingViewController() const;
  ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle s) { modalStyle_ = s; }

  // ---- status bar and layout settings (recorded) ----
  virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
  virtual bool prefersStatusBarHidden() const { return false; }
  // The desktop's Escape key reached this screen (the front one): true when it acted
  // (a picker cancels); the default does nothing.
  virtual bool handleEscape() { return false; }
  // Applies the preferred style and hiding of this controller to the status bar.
  void setNeedsStatusBarAppearanceUpdate();
  bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
  void setAutomaticallyAdjustsScrollViewInsets(bool a) { adjustsInsets_ = a; }
  unsigned edgesForExtendedLayout() const { return extendedEdges_; }
  void setEdgesForExtendedLayout(unsigned e) { extendedEdges_ = e; }

  // ---- keyboard hooks: empty defaults every controller answers (also by name, so
  // the notification centre's selector form and respondsToSelector find them). The
  // change-frame hook is keyboardWillChangeFrame; a controller that wants the
  // shared keyboard observer's keyboardWillChangeFrameNotification registers it. ----
  virtual void keyboardWillShowNotification(const Notification& note) {}
  virtual void keyboardDidShowNotification(const Notification& note) {}
  virtual void keyboardWillHideNotification(const Notification& note) {}
  virtual void keyboardDidHideNotification(const Notification& note) {}
  virtual void keyboardWillChangeFrame(const Notification& note) {}

  // ---- responder ----
  ResponderRef nextResponder() const override;
  bool isViewController() const override { return true; }
  ViewRef controllerView() override;

  // The controller whose root view is `view`, if any.
  static ViewControllerRef forView(const View* view);

 protected:
  // Containers: a child's view frame inside this controller's view.
  virtual Rect frameForChildView(const ViewController& child) const;

 private:
  friend class NavigationController;
  friend class TabBarController;
  void scheduleWindowRootCheck();
  ViewControllerRef rootAncestor();
  // Whose appearance a presentation from here covers and brings back: the outermost
  // container, or, for a screen that another screen shows inside its own view without
  // being its child (that host tells it of its appearances itself), the host's.
  ViewControllerRef appearanceRoot();
  void finishPresentation(const ViewControllerRef& presented, bool animated, std::uint64_t token, Completion completion);
  void finishDismissal(const ViewControllerRef& presented, bool animated, std::uint64_t token, Completion completion);

  ViewRef view_;
  bool loading_ = false;
  std::string title_;
  NavigationItemRef navigationItem_;
  TabBarItemRef tabBarItem_;
  bool hidesBottomBar_ = false;
  std::weak_ptr<ViewController> parent_;
  std::vector<ViewControllerRef> children_;
  ViewControllerRef presented_;
  std::weak_ptr<ViewController> presenting_;
  ModalPresentationStyle modalStyle_ = ModalPresentationStyle::FullScreen;
  bool adjustsInsets_ = true;
  unsigned extendedEdges_ = ExtendedEdgeAll;
  AppearanceState appearance_ = AppearanceState::Disappeared;
  std::vector<ViewControllerRef> forwarded_;  // children told of the running change
  bool movingTo_ = false, movingFrom_ = false, beingPresented_ = false, beingDismissed_ = false;
  bool rootCheckScheduled_ = false;
  bool lastAnimated_ = false;
  bool appearsAsWindowRoot_ = false;
  std::uint64_t modalToken_ = 0;
};

}  // namespace os::ui
