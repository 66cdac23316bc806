#include "os/ui/Escape.h"

#include "os/ui/AlertController.h"
#include "os/ui/AlertView.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/Control.h"
#include "os/ui/FocusedInput.h"
#include "os/ui/Keyboard.h"
#include "os/ui/NavigationController.h"
#include "os/ui/TabBarController.h"
#include "os/ui/Window.h"

namespace os::ui {

namespace {

// The front screen from `vc`: past the presented ones, a navigation stack's top and
// the tab bar's selected tab.
ViewControllerRef frontController(ViewControllerRef vc) {
  while (vc) {
    if (auto presented = vc->presentedViewController()) vc = presented;
    else if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc); nav && nav->topViewController())
      vc = nav->topViewController();
    else if (auto tabs = std::dynamic_pointer_cast<TabBarController>(vc); tabs && tabs->selectedViewController())
      vc = tabs->selectedViewController();
    else break;
  }
  return vc;
}

// The screen whose view lies frontmost on the window: a presented one lies above the
// root's, whoever presented it (a screen shown inside another's view presents too).
ViewControllerRef frontmostScreenOn(const Window& window) {
  const auto& views = window.subviews();
  for (auto it = views.rbegin(); it != views.rend(); ++it)
    if (auto vc = std::dynamic_pointer_cast<ViewController>((*it)->viewController())) return vc;
  return std::dynamic_pointer_cast<ViewController>(window.rootViewController());
}

bool takesTouches(const View& v) { return !v.isHidden() && v.alpha() > 0.01 && v.isUserInteractionEnabled(); }

bool coversWindow(const View& v, const Window& window) {
  Rect r = v.convertRect_toView(v.bounds(), nullptr);
  Rect w = window.bounds();
  return r.minX() <= w.minX() && r.minY() <= w.minY() && r.maxX() >= w.maxX() && r.maxY() >= w.maxY();
}

// A point of the window where a finger would land on the cover itself, not on what
// it holds or what lies above it.
std::optional<Point> bareSpotOf(const ViewRef& cover, Window& window) {
  constexpr double kStep = 8;
  Rect w = window.bounds();
  for (double y = w.minY() + kStep / 2; y < w.maxY(); y += kStep)
    for (double x = w.minX() + kStep / 2; x < w.maxX(); x += kStep)
      if (window.hitTest({x, y}, nullptr) == cover) return Point{x, y};
  return std::nullopt;
}

// What lies on `host` above its screens (and, in a navigation controller's view,
// above its bar and its screens' container), from the front.
std::optional<bool> escapeOverlays(const ViewRef& host, const WindowRef& window, const ViewRef& floor = nullptr) {
  std::vector<ViewRef> views = host->subviews();
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    const ViewRef& v = *it;
    if (v->viewController() || v == floor) return std::nullopt;  // a screen: the overlays end here
    if (!takesTouches(*v)) continue;
    if (v->handleEscape()) return true;
    if (!coversWindow(*v, *window)) continue;
    if (auto spot = bareSpotOf(v, *window)) window->tap(*spot);
    return true;
  }
  return std::nullopt;
}

// A tap on the view a bar shows for its item.
bool tapBarItemView(const ViewRef& view) {
  if (!view || view->isHidden()) return false;
  if (auto control = std::dynamic_pointer_cast<Control>(view)) {
    if (!control->isEnabled()) return false;
    control->sendActionsForControlEvents(ControlEventTouchUpInside);
    return true;
  }
  if (auto item = std::dynamic_pointer_cast<BarItemButton>(view)) {
    if (!item->enabled || !item->action) return false;
    auto action = item->action;
    action();
    return true;
  }
  return false;
}

bool goBack(const ViewControllerRef& front) {
  auto nav = front->navigationController();
  if (!nav || nav->isTransitioning()) return false;
  bool presented = nav->presentingViewController() != nullptr;
  bool stacked = nav->viewControllers().size() > 1;
  if (!stacked && !presented) return false;
  if (!nav->isNavigationBarHidden()) {
    auto bar = nav->navigationBar();
    if (!bar->leftViews().empty()) return tapBarItemView(bar->leftViews().front());
    return tapBarItemView(bar->backButton());
  }
  if (!stacked) return false;
  auto swipe = nav->interactivePopGestureRecognizer();
  if (!swipe->isEnabled()) return false;
  if (auto d = swipe->delegate(); d && !d->gestureRecognizerShouldBegin(*swipe)) return false;
  nav->popViewControllerAnimated(true);
  return true;
}

// What a navigation controller holding the front screen keeps above its bar: a
// pop-up a screen laid over its whole stack.
std::optional<bool> escapeStackOverlays(const ViewControllerRef& front, const WindowRef& window) {
  for (auto vc = front; vc; vc = vc->parentViewController()) {
    auto nav = std::dynamic_pointer_cast<NavigationController>(vc);
    if (!nav || !nav->viewIfLoaded()) continue;
    if (auto taken = escapeOverlays(nav->view(), window, nav->navigationBar())) return taken;
  }
  return std::nullopt;
}

// The focused text input's keyboard goes down, as a tap beside the input puts it away.
bool lowerKeyboard(const WindowRef& window) {
  FocusedInput input = FocusedInput::current();
  View* view = input.asView();
  if (!view || view->window() != window || !Keyboard::shared().isVisible()) return false;
  window->endEditing(true);
  return true;
}

}  // namespace

ViewControllerRef frontScreen(const WindowRef& window) {
  return window ? frontController(frontmostScreenOn(*window)) : nullptr;
}

bool pressEscape(const WindowRef& window) {
  if (!window) return false;
  auto keep = window;
  if (auto overlays = escapeOverlays(window, window)) return *overlays;
  if (lowerKeyboard(window)) return true;
  auto front = frontScreen(window);
  if (!front) return false;
  if (auto overlays = escapeStackOverlays(front, window)) return *overlays;
  // The front screen, or a screen that holds it, acts on it.
  for (auto vc = front; vc; vc = vc->parentViewController())
    if (vc->handleEscape()) return true;
  return goBack(front);
}

bool pressReturn(const WindowRef& window) {
  if (!window) return false;
  auto keep = window;
  // The frontmost alert on the window, above the screens.
  std::vector<ViewRef> views = window->subviews();
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    const ViewRef& v = *it;
    if (v->viewController()) break;
    if (!takesTouches(*v)) continue;
    if (auto panel = std::dynamic_pointer_cast<ButtonPanelView>(v)) return panel->handleReturn();
    if (coversWindow(*v, *window)) return false;  // a pop-up of its own holds the screens back
  }
  auto front = frontScreen(window);
  if (auto alert = std::dynamic_pointer_cast<AlertController>(front)) return alert->handleReturn();
  return false;
}

}  // namespace os::ui
