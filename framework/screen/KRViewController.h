#pragma once
// The framework's controller helpers:
//   KRUIViewController        UIViewController(korvel_IOS): keyboard observation per
//                             controller by flags, tap-to-close-keyboard, navigation
//                             bar colour and hiding
//   KRViewController          a base screen that remembers its appearance step and
//                             whether it wants the navigation bar shown or hidden
//   KRUINavigationController  pushing while dropping the last screens
//   KRUITabBarController      the tab bar's height
//   KRNavigationBarColoring   the bar colouring helper (background image and an
//                             overlay colour view) and its reset

#include <cstdint>
#include <memory>

#include "os/ui/Animation.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/NavigationController.h"
#include "os/ui/TabBarController.h"
#include "os/ui/ViewController.h"

// Flag bits of listenKeyboardEventWithFlag.
enum KRKeyboardEventFlag : unsigned {
  KRKeyboardWillShow = 1,
  KRKeyboardDidShow = 2,
  KRKeyboardWillHide = 4,
  KRKeyboardDidHide = 8,
  KRKeyboardWillChangeFrame = 16,
};

struct KRUIViewController {
  // Observes the chosen keyboard notifications, each delivered to the controller's
  // hook of the same name; a name is never observed twice. Observations end with
  // stopListenKeyboardEvent or when the controller is freed.
  static void listenKeyboardEventWithFlag(os::ui::ViewController& self, unsigned flags);
  static void stopListenKeyboardEvent(os::ui::ViewController& self);
  // The names observed now (empty when none).
  static std::vector<std::string> listenedKeyboardEvents(const os::ui::ViewController& self);
  // A tap on the controller's background closes the keyboard (once per controller).
  static void endEditingWhenTapView(os::ui::ViewController& self);
  static std::shared_ptr<os::ui::View> tapView(const os::ui::ViewController& self);
  static void tapToCloseKeyboard(os::ui::GestureRecognizer* recognizer);
  // A one-colour background for every navigation bar (the appearance), not translucent.
  static void sysnvc_setBackgroudImageWithColor(os::ui::ViewController& self, const os::gfx::Color& color);
  static void sysnvc_setNavigationBarHidden(os::ui::ViewController& self, bool hidden);
  // The bar slides to y -44 (hidden) or 0 with its items fading, over 0.3 s when
  // animated, and only then is the navigation controller told.
  static void sysnvc_setNavigationBarHidden_animated(os::ui::ViewController& self, bool hidden, bool animated);
  static constexpr double kBarAnimationDuration = 0.3;
  static constexpr double kHiddenBarY = -44;
};

class KRViewController : public os::ui::ViewController {
  OS_CLASS(KRViewController, os::ui::ViewController)
 public:
  ~KRViewController() override;
  // 0 not chosen, 1 shown, 2 hidden.
  std::int8_t navigationBarState = 0;
  // 0 before loading, 1 loaded, 2 will appear, 3 did appear, 4 will disappear,
  // 5 did disappear.
  std::uint64_t viewState = 0;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void setNavigationBarHidden(bool hidden);
  std::string description() const override;

 private:
  void applyBarState();
};

struct KRUINavigationController {
  // Drops the last n screens (none when the stack is shorter) and pushes.
  static void pushViewController_popLastViewControllers_animated(os::ui::NavigationController& self,
                                                                 const os::ui::ViewControllerRef& vc, std::size_t n,
                                                                 bool animated);
  static void replaceLastViewController_animated(os::ui::NavigationController& self, const os::ui::ViewControllerRef& vc,
                                                 bool animated) {
    pushViewController_popLastViewControllers_animated(self, vc, 1, animated);
  }
  // Runs the layer animation on the navigation controller's view and pushes without
  // the platform's own animation.
  static void pushViewController_animation(os::ui::NavigationController& self, const os::ui::ViewControllerRef& vc,
                                           const os::ui::AnimationRef& animation);
};

struct KRUITabBarController {
  // The tab bar gets the height (origin and width kept); so does the first subview
  // of the controller's view (the very value given).
  static void setTabBarHeight(os::ui::TabBarController& self, double height);
};

struct KRNavigationBarColoring {
  // An overlay view of the colour under the bar's items (kept on the bar).
  static void setOverlayColor(os::ui::NavigationBar& bar, const os::gfx::Color& color);
  static std::shared_ptr<os::ui::View> overlay(const os::ui::NavigationBar& bar);
  // Clears the bar's background image and removes and forgets the overlay.
  static void reset(os::ui::NavigationBar& bar);
};
