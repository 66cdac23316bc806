/*
 * Turns scroll offsets into bar positions: while the list scrolls, both bars move by the change
 * since the last offset, and preventDisplayHalfBar() settles them when a drag or deceleration
 * ends. The navigation bar's y decides which way they settle. The last offset lives outside the
 * instances, so it carries over from one list to the next.
 */
#include "feeds/PXBaseDragController.h"

#include "os/ui/NavigationBar.h"
#include "os/ui/NavigationController.h"
#include "os/ui/RefreshHeader.h"
#include "os/ui/TabBar.h"
#include "os/ui/TabBarController.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Point;
using os::Rect;
using os::Size;

OS_REGISTER(PXBaseDragController) {}

namespace {
double gLastOffsetY = 0;
}  // namespace

double PXBaseDragController::lastOffsetY() { return gLastOffsetY; }
void PXBaseDragController::setLastOffsetY(double y) { gLastOffsetY = y; }

void PXBaseDragController::viewDidLoad() {
  PXBaseTableViewController::viewDidLoad();
  auto table = tableView();
  table->setScrollsToTop(false);
  EdgeInsets inset = table->contentInset();
  inset.top = 64;
  table->setContentInset(inset);
  EdgeInsets indicators = table->scrollIndicatorInsets();
  indicators.top = 64;
  table->setScrollIndicatorInsets(indicators);
  if (auto header = table->refreshHeader()) header->beginRefreshing();
}

void PXBaseDragController::viewWillDisappear(bool animated) {
  PXBaseTableViewController::viewWillDisappear(animated);
  if (auto nav = navigationController()) {
    auto bar = nav->navigationBar();
    Rect f = bar->frame();
    // The bar belongs to the navigation controller and outlives this page, so the next page would
    // otherwise get it slid out.
    f.origin.y = kNavShownY;
    bar->setFrame(f);
  }
}

void PXBaseDragController::indexShouldRefresh() {
  if (auto header = tableView()->refreshHeader()) header->beginRefreshing();
}

void PXBaseDragController::setTableViewToTop(bool top) { tableView()->setScrollsToTop(top); }

void PXBaseDragController::scrollViewDidScroll(ScrollView& scrollView) {
  double y = scrollView.contentOffset().y;
  if (y <= -64) return;  // pulled into the refresh header
  // Going from 0 to 30 gives 30: the navigation bar moves from 20 to -10 and the tab bar from H-49
  // to H-19. The clamps below stop them at -44 and H+17 however large the jump.
  double d = y - gLastOffsetY;
  double H = Screen::main().bounds().height();
  auto nav = navigationController();
  auto tabs = tabBarController();
  auto navBar = nav ? nav->navigationBar() : nullptr;
  auto tabBar = tabs ? tabs->tabBar() : nullptr;
  if (d < 0) {
    if (navBar) {
      Rect f = navBar->frame();
      f.origin.y = std::min(kNavShownY, f.origin.y - d);
      navBar->setFrame(f);
    }
    if (tabBar) {
      Rect f = tabBar->frame();
      f.origin.y = std::max(H - 49, f.origin.y + d);
      tabBar->setFrame(f);
    }
  } else {
    if (navBar) {
      Rect f = navBar->frame();
      f.origin.y = std::max(kNavHiddenY, f.origin.y - d);
      navBar->setFrame(f);
    }
    if (tabBar) {
      Rect f = tabBar->frame();
      f.origin.y = std::min(H + 17, f.origin.y + d);
      tabBar->setFrame(f);
    }
    EdgeInsets inset = scrollView.contentInset();
    inset.bottom = 64;
    scrollView.setContentInset(inset);
  }
  gLastOffsetY = y;
}

void PXBaseDragController::scrollViewDidEndDragging_willDecelerate(ScrollView& scrollView, bool) {
  preventDisplayHalfBar(scrollView);
}

void PXBaseDragController::scrollViewDidEndDecelerating(ScrollView& scrollView) { preventDisplayHalfBar(scrollView); }

void PXBaseDragController::preventDisplayHalfBar(ScrollView& scrollView) {
  // A nested call finds a non-zero count and leaves, so it cannot start a second animation inside
  // the first.
  unsigned n = sv_animateState_++;
  if (n != 0) return;
  double W = Screen::main().bounds().width();
  double H = Screen::main().bounds().height();
  auto nav = navigationController();
  auto tabs = tabBarController();
  auto navBar = nav ? nav->navigationBar() : nullptr;
  auto tabBar = tabs ? tabs->tabBar() : nullptr;
  // -12 is halfway between 20 and -44: a bar at -12 hides, one at -11 shows. Without a navigation
  // bar the tab bar is shown.
  bool hide = navBar && navBar->frame().origin.y <= kSnapY;
  ScrollView* sv = &scrollView;
  View::animateWithDuration(0.3, [&] {
    if (hide) {
      navBar->setFrame(makeRect(0, kNavHiddenY, W, 44));
      if (tabBar) tabBar->setFrame(makeRect(0, H + 17, W, 49));
      // With the bar hidden, an offset of -40 would leave 40 empty points above the first row.
      if (sv->contentOffset().y <= 0) sv->setContentOffset({0, 0});
    } else {
      if (navBar) navBar->setFrame(makeRect(0, kNavShownY, W, 44));
      if (tabBar) tabBar->setFrame(makeRect(0, H - 49, W, 49));
    }
  });
  sv_animateState_ = 0;
}
