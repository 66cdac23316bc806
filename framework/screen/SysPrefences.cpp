/*
 * Answers questions about the screen, the visible controller and the bars by asking the platform
 * anew at each call. window() is the base: the keyboard helper, the snapshot and the walk to the
 * visible controller start from it, and the two bar heights start from that controller. The window
 * provider and the parsed system version are the state kept between calls.
 */
#include "framework/screen/SysPrefences.h"

#include <cstdlib>
#include <mutex>

#include "framework/text/KRString.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Render.h"
#include "os/ui/StatusBar.h"
#include "os/ui/TabBarController.h"

using namespace os::ui;

namespace {
std::function<WindowRef()>& windowProvider() {
  static std::function<WindowRef()> p;
  return p;
}
double& versionCache() {
  static double v = 0;
  return v;
}
}  // namespace

os::Size SysPrefences::screenSize() { return Screen::main().bounds().size; }

os::Rect SysPrefences::screenFrame() { return makeRect(0, 0, screenWidth(), screenHeight()); }

double SysPrefences::statusBarHeight() { return StatusBar::frame().size.height; }

std::shared_ptr<os::ApplicationDelegate> SysPrefences::appDelegate() { return os::Application::shared().delegate(); }

void SysPrefences::setWindowProvider(std::function<WindowRef()> provider) { windowProvider() = std::move(provider); }

WindowRef SysPrefences::window() {
  // A provider that is set has the last word: when it returns null, neither the delegate nor the
  // key window is tried.
  if (auto& p = windowProvider()) return p();
  if (auto* obj = dynamic_cast<os::Object*>(appDelegate().get())) {
    if (auto w = obj->valueForKey("window").as<Window>()) return w;
  }
  return Window::keyWindow();
}

void SysPrefences::closeKeyboard() {
  if (auto w = window()) w->endEditing(true);
}

ViewControllerRef SysPrefences::currentViewController() {
  WindowRef w = window();
  if (!w) return nullptr;
  auto current = std::dynamic_pointer_cast<ViewController>(w->rootViewController());
  while (current) {
    ViewControllerRef next;
    // A container is entered through the child it shows; presentedViewController is asked only of
    // a controller that is neither kind. A tab bar whose selected tab is a navigation stack thus
    // leads to that stack's visible controller, and a container without a child is itself the
    // answer.
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(current)) next = nav->visibleViewController();
    else if (auto tab = std::dynamic_pointer_cast<TabBarController>(current)) next = tab->selectedViewController();
    else next = current->presentedViewController();
    if (!next) break;
    current = next;
  }
  return current;
}

double SysPrefences::navigationBarHeight() {
  auto c = currentViewController();
  auto nav = c ? c->navigationController() : nullptr;
  return nav ? nav->navigationBar()->frame().size.height : 0;
}

double SysPrefences::tabBarHeight() {
  auto c = currentViewController();
  auto tab = c ? c->tabBarController() : nullptr;
  return tab ? tab->tabBar()->frame().size.height : 0;
}

void KREndKeyWindowEditing() {
  if (auto w = Window::keyWindow()) w->endEditing(true);
}

// ---------------------------------------------------------------- fonts

double KRUIFont::scaledSize(double size) {
  double& version = versionCache();
  if (version == 0) {
    // The platform's version of the stand-in ("10.3.1" reads as 10.3).
    std::string text = os::Application::shared().platformVersion();
    if (auto m = KRString::regexpFirstMatch(text, "^\\d+(\\.\\d+)*")) version = std::strtod(m->c_str(), nullptr);
  }
  // Size 17 becomes 14 on version 10.3 and stays 17 on 9.3. Text without leading digits leaves the
  // version at 0, so the size is not scaled and the text is read again next time.
  if (version >= 10.0) return size * 14.0 / 17.0;
  return size;
}

void KRUIFont::resetVersionCacheForTesting() { versionCache() = 0; }

os::gfx::Font KRUIFont::kr_systemFontOfSize(double size) { return os::gfx::Font::systemFont(scaledSize(size)); }

os::gfx::Font KRUIFont::kr_boldSystemFontOfSize(double size) { return os::gfx::Font::boldSystemFont(scaledSize(size)); }

// ---------------------------------------------------------------- snapshot

os::gfx::ImageRef KRUIImageScreen::screenShot() {
  WindowRef w = SysPrefences::window();
  if (!w) return nullptr;
  return renderView(*w, 1);
}
