#pragma once
// Screen metrics and the visible screen, read from the platform each time they are
// asked for (nothing is cached): SysPrefences (the name is spelled so), the key-window
// helper KREndKeyWindowEditing, the scaled system fonts of UIFont(korvel_IOS)
// (KRUIFont) and the window snapshot of UIImage(korvel_IOS) (KRUIImageScreen).

#include <functional>
#include <memory>

#include "os/gfx/Font.h"
#include "os/gfx/Image.h"
#include "os/system/Application.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/ViewController.h"
#include "os/ui/Window.h"

class SysPrefences {
 public:
  static os::Size screenSize();
  static double screenWidth() { return screenSize().width; }
  static double screenHeight() { return screenSize().height; }
  static os::Rect screenFrame();
  static double statusBarHeight();
  static std::shared_ptr<os::ApplicationDelegate> appDelegate();
  // The application delegate's window (not necessarily the key window).
  static os::ui::WindowRef window();
  // How window() finds the delegate's window (the application sets it at launch);
  // without one: the delegate's "window" value, else the key window.
  static void setWindowProvider(std::function<os::ui::WindowRef()> provider);
  // The window ends editing with force: the first responder in it resigns.
  static void closeKeyboard();
  // The visible controller: from the window's root, through navigation stacks (their
  // visible controller), tab bars (the selected one) and presented controllers.
  static os::ui::ViewControllerRef currentViewController();
  static double navigationBarHeight();
  static double tabBarHeight();
  static double invalidViewHeight() { return statusBarHeight() + navigationBarHeight() + tabBarHeight(); }
  static double validViewHeight() { return screenHeight() - invalidViewHeight(); }
  // The appearance shared by every navigation bar.
  static os::ui::NavigationBar::Appearance& navigationBar() { return os::ui::NavigationBar::appearance(); }
  // The framework's class marker: true for SysPrefences itself only.
  static bool __forwarding_check(const std::string& className) { return className == "SysPrefences"; }
};

// The key window ends editing with force.
void KREndKeyWindowEditing();

struct KRUIFont {
  // The system (bold system) font, scaled by 14/17 on system versions 10 and later.
  static os::gfx::Font kr_systemFontOfSize(double size);
  static os::gfx::Font kr_boldSystemFontOfSize(double size);
  // The size those fonts get (the version is read once per process; 0 reads again).
  static double scaledSize(double size);
  // Forgets the version read (tests).
  static void resetVersionCacheForTesting();
};

struct KRUIImageScreen {
  // The window drawn at one pixel per point, the size of its frame.
  static os::gfx::ImageRef screenShot();
};
