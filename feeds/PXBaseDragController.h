#pragma once
// PXBaseDragController — the base of the home feed lists. The list sits under the
// translucent navigation bar (64-point top inset) and loads its first page as soon as
// its view is loaded. While it scrolls, the navigation bar and the tab bar slide out
// and back point for point; when a drag or a deceleration ends they snap to fully
// shown or fully hidden. It also answers the home screen's three list operations
// (PXIndexProtocol).

#include "app/base/PXBaseTableViewController.h"
#include "feeds/PXIndexProtocol.h"

class PXBaseDragController : public PXBaseTableViewController, public PXIndexProtocol {
  OS_CLASS(PXBaseDragController, PXBaseTableViewController)
 public:
  static constexpr double kNavShownY = 20;
  static constexpr double kNavHiddenY = -44;
  static constexpr double kSnapY = -12;

  using PXBaseTableViewController::PXBaseTableViewController;

  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;

  // The home screen's operations on its lists.
  void indexShouldRefresh() override;
  void setTableViewToTop(bool top) override;
  void ViewDidShow() override {}

  void scrollViewDidScroll(os::ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging_willDecelerate(os::ui::ScrollView& scrollView, bool decelerate) override;
  void scrollViewDidEndDecelerating(os::ui::ScrollView& scrollView) override;
  void preventDisplayHalfBar(os::ui::ScrollView& scrollView);

  // The last vertical offset seen, one value shared by every feed list: a delta is
  // measured against whichever list scrolled last.
  static double lastOffsetY();
  static void setLastOffsetY(double y);

 private:
  unsigned sv_animateState_ = 0;
};
