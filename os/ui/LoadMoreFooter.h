#pragma once
// os::ui::LoadMoreFooter — the automatic load-more footer of a scroll view: it sits
// right below the content (the bottom inset grows by its height so it can show) and
// starts refreshing by itself when the list is scrolled down until the footer is in
// view (triggerAutomaticallyRefreshPercent of its height), or when a list shorter than
// the screen is dragged up and let go. endRefreshing goes back to idle;
// endRefreshingWithNoMoreData stops it for good until resetNoMoreData.
//
// With automaticallyHidden the footer hides itself (and gives back its inset) while
// the table or collection view it belongs to has no rows.

#include "os/ui/RefreshComponent.h"

namespace os::ui {

class LoadMoreFooter : public RefreshComponent {
  OS_CLASS(LoadMoreFooter, RefreshComponent)
 public:
  static constexpr double kHeight = 44;

  LoadMoreFooter();

  bool isAutomaticallyRefresh() const { return automaticallyRefresh_; }
  void setAutomaticallyRefresh(bool a) { automaticallyRefresh_ = a; }
  double triggerAutomaticallyRefreshPercent() const { return triggerPercent_; }
  void setTriggerAutomaticallyRefreshPercent(double p) { triggerPercent_ = p; }
  bool isAutomaticallyHidden() const { return automaticallyHidden_; }
  void setAutomaticallyHidden(bool h);

  void endRefreshingWithNoMoreData() { setState(RefreshState::NoMoreData); }
  void resetNoMoreData() { setState(RefreshState::Idle); }
  void beginRefreshing() override;

  // Hides or shows the footer, giving back or taking its room below the content.
  void setHidden(bool hidden);

  void scrollViewContentOffsetDidChange(ScrollView& scrollView) override;
  void scrollViewContentSizeDidChange(ScrollView& scrollView) override;
  void scrollViewPanStateDidChange(ScrollView& scrollView, GestureState state) override;
  void willMoveToSuperview(View* newSuperview) override;
  void setState(RefreshState s) override;

  // Re-reads whether the list is empty (lists call it after reloading).
  void updateAutomaticHiding();

 private:
  bool automaticallyRefresh_ = true;
  bool automaticallyHidden_ = false;
  double triggerPercent_ = 1.0;
  bool insetAdded_ = false;
  double lastOffsetY_ = 0;
};

}  // namespace os::ui
