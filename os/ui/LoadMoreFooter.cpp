/*
 * Places a footer under a scroll view's content and starts loading when the user reaches it. The
 * footer's height is added to the bottom inset while it is attached and shown, and insetAdded_
 * keeps that from being added or taken back twice. Scrolling triggers loading for long lists, and
 * releasing a drag does so for short ones; both go through beginRefreshing().
 */
#include "os/ui/LoadMoreFooter.h"

#include "os/ui/CollectionView.h"
#include "os/ui/TableView.h"

namespace os::ui {

OS_REGISTER(LoadMoreFooter) {}

LoadMoreFooter::LoadMoreFooter() { setFrame(makeRect(0, 0, Screen::main().bounds().width(), kHeight)); }

void LoadMoreFooter::willMoveToSuperview(View* newSuperview) {
  if (auto old = scrollView_.lock(); old && insetAdded_) {
    EdgeInsets e = old->contentInset();
    // The same height that was added is subtracted, so the height must not change while
    // insetAdded_ is set.
    e.bottom -= height();
    old->setContentInset(e);
    insetAdded_ = false;
  }
  RefreshComponent::willMoveToSuperview(newSuperview);
  auto sv = scrollView_.lock();
  if (!sv) return;
  if (!isHidden()) {
    EdgeInsets e = sv->contentInset();
    e.bottom += height();
    sv->setContentInset(e);
    insetAdded_ = true;
  }
  setY(sv->contentSize().height);
  lastOffsetY_ = sv->contentOffset().y;
}

void LoadMoreFooter::setHidden(bool hidden) {
  bool was = isHidden();
  View::setHidden(hidden);
  auto sv = scrollView_.lock();
  if (!sv || was == hidden) return;
  EdgeInsets e = sv->contentInset();
  if (hidden && insetAdded_) {
    e.bottom -= height();
    insetAdded_ = false;
    sv->setContentInset(e);
  } else if (!hidden && !insetAdded_) {
    e.bottom += height();
    insetAdded_ = true;
    sv->setContentInset(e);
  }
}

void LoadMoreFooter::setAutomaticallyHidden(bool h) {
  automaticallyHidden_ = h;
  updateAutomaticHiding();
}

void LoadMoreFooter::updateAutomaticHiding() {
  // Switching automatic hiding off leaves the footer as it was, hidden or shown.
  if (!automaticallyHidden_) return;
  auto sv = scrollView_.lock();
  if (!sv) return;
  if (auto t = std::dynamic_pointer_cast<TableView>(sv)) setHidden(t->totalNumberOfRows() == 0);
  else if (auto c = std::dynamic_pointer_cast<CollectionView>(sv)) setHidden(c->totalNumberOfItems() == 0);
}

void LoadMoreFooter::scrollViewContentSizeDidChange(ScrollView& sv) {
  setY(sv.contentSize().height);
  updateAutomaticHiding();
}

void LoadMoreFooter::scrollViewContentOffsetDidChange(ScrollView& sv) {
  double offsetY = sv.contentOffset().y;
  double last = lastOffsetY_;
  // Updated before the early returns, so the next call compares against the latest offset.
  lastOffsetY_ = offsetY;
  if (state_ != RefreshState::Idle || !automaticallyRefresh_ || isHidden() || y() == 0) return;
  EdgeInsets inset = sv.contentInset();
  double contentH = sv.contentSize().height;
  double viewH = sv.bounds().height();
  if (inset.top + contentH <= viewH) return;  // a short list loads on a drag up instead
  // The footer has come into view (by the trigger percent) while scrolling down.
  double trigger = contentH - viewH + height() * triggerPercent_ + inset.bottom - height();
  // With content 1000, view 600, footer height 44, bottom inset 44 and percent 1, the trigger is
  // 444, where the whole footer shows; percent 0 gives 400, its top edge. Scrolling back up does
  // not load.
  if (offsetY >= trigger && offsetY > last) beginRefreshing();
}

void LoadMoreFooter::scrollViewPanStateDidChange(ScrollView& sv, GestureState s) {
  if (s == GestureState::Began || s == GestureState::Changed) return;
  if (state_ != RefreshState::Idle || !automaticallyRefresh_ || isHidden()) return;
  EdgeInsets inset = sv.contentInset();
  if (inset.top + sv.contentSize().height <= sv.bounds().height()) {
    // A list shorter than the screen, pulled up and let go.
    if (sv.contentOffset().y > -inset.top) beginRefreshing();
  }
}

void LoadMoreFooter::beginRefreshing() {
  if (state_ == RefreshState::NoMoreData) return;
  RefreshComponent::beginRefreshing();
}

void LoadMoreFooter::setState(RefreshState s) {
  // Setting the same state again is ignored, so the callback runs once per entry into Refreshing.
  if (s == state_) return;
  RefreshComponent::setState(s);
  if (s == RefreshState::Refreshing) executeRefreshingCallback();
}

}  // namespace os::ui
