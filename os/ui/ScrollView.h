#pragma once
// os::ui::ScrollView — a view whose content is larger than itself: the content size,
// the content offset (the bounds' origin), the content inset, paging, bouncing past
// the edges, indicators, and the delegate calls of a drag:
//
//   finger moves past 10 points -> scrollViewWillBeginDragging; the run loop goes into
//                                  Tracking mode
//   each move                   -> scrollViewDidScroll
//   finger lifts                -> scrollViewWillEndDragging_withVelocity_targetContentOffset
//                                  (the delegate may change the target),
//                                  scrollViewDidEndDragging_willDecelerate
//   gliding to the target       -> scrollViewWillBeginDecelerating, scrollViewDidScroll ...,
//                                  scrollViewDidEndDecelerating; the run loop goes back
//                                  to Default mode
//
// The glide runs on a run-loop timer (60 steps a second, in the common modes), so a
// test's MainLoop::advance() plays it; it lasts kDecelerationDuration (shorter for a
// short distance). The target is where the velocity would carry the content (the
// platform's normal deceleration rate), limited to the scrollable range; with paging,
// the next page in the direction of the swipe. Past the edges a drag moves the
// content at half the finger's speed when bouncing is on, and not at all when off.

#include <functional>
#include <memory>

#include "os/runloop/RunLoop.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/View.h"

namespace os::ui {

class ScrollView;
class RefreshHeader;
class LoadMoreFooter;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView& scrollView) {}
  virtual void scrollViewWillBeginDragging(ScrollView& scrollView) {}
  // Velocity in points per millisecond, as the platform gives it; the target may be
  // changed.
  virtual void scrollViewWillEndDragging_withVelocity_targetContentOffset(ScrollView& scrollView, Point velocity,
                                                                          Point* targetContentOffset) {}
  virtual void scrollViewDidEndDragging_willDecelerate(ScrollView& scrollView, bool decelerate) {}
  virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) {}
  virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) {}
  virtual bool scrollViewShouldScrollToTop(ScrollView& scrollView) { return true; }
  virtual void scrollViewDidScrollToTop(ScrollView& scrollView) {}
};

// Something else that follows a scroll view's offset and drags (pull-to-refresh
// header, load-more footer); called after the delegate.
class ScrollViewObserver {
 public:
  virtual ~ScrollViewObserver() = default;
  virtual void scrollViewContentOffsetDidChange(ScrollView& scrollView) {}
  virtual void scrollViewContentSizeDidChange(ScrollView& scrollView) {}
  virtual void scrollViewPanStateDidChange(ScrollView& scrollView, GestureState state) {}
};

class ScrollView : public View {
  OS_CLASS(ScrollView, View)
 public:
  static constexpr double kDecelerationDuration = 0.5;
  static constexpr double kScrollAnimationDuration = 0.3;
  // The platform's normal deceleration rate.
  static constexpr double kDecelerationRateNormal = 0.998;

  ScrollView();
  explicit ScrollView(const Rect& frame);
  ~ScrollView() override;

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size s);
  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point p);
  // Animated: glides there over kScrollAnimationDuration and then calls
  // scrollViewDidEndScrollingAnimation.
  void setContentOffset_animated(Point p, bool animated);
  // Where the content comes to rest: the end of a glide or deceleration while one
  // runs, the current offset otherwise.
  Point restingContentOffset() const { return glideTimer_ ? glideTo_ : contentOffset(); }
  EdgeInsets contentInset() const { return contentInset_; }
  // Content at rest that the new insets leave scrolled past its end is brought back.
  void setContentInset(const EdgeInsets& e);
  EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
  void setScrollIndicatorInsets(const EdgeInsets& e) { indicatorInsets_ = e; }
  // The smallest and largest offsets the content rests at.
  Point minimumContentOffset() const;
  Point maximumContentOffset() const;
  // Scrolls the least so that the rectangle (content coordinates) shows.
  void scrollRectToVisible_animated(const Rect& rect, bool animated);

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool e);
  bool isPagingEnabled() const { return paging_; }
  void setPagingEnabled(bool p) { paging_ = p; }
  bool bounces() const { return bounces_; }
  void setBounces(bool b) { bounces_ = b; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool s) { showsVertical_ = s; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool s) { showsHorizontal_ = s; }
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool s) { scrollsToTop_ = s; }
  bool isDirectionalLockEnabled() const { return directionalLock_; }
  void setDirectionalLockEnabled(bool d) { directionalLock_ = d; }
  double decelerationRate() const { return decelerationRate_; }
  void setDecelerationRate(double r) { decelerationRate_ = r; }
  bool keyboardDismissOnDrag() const { return keyboardDismissOnDrag_; }
  void setKeyboardDismissOnDrag(bool d) { keyboardDismissOnDrag_ = d; }

  bool isTracking() const { return tracking_; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }

  void setDelegate(const std::weak_ptr<ScrollViewDelegate>& d) { delegate_ = d; }
  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
  // Observers are held weakly, called in the order added.
  void addObserver(const std::weak_ptr<ScrollViewObserver>& o);
  void removeObserver(const ScrollViewObserver* o);

  std::shared_ptr<PanGestureRecognizer> panGestureRecognizer() const { return pan_; }

  // The pull-to-refresh header and the load-more footer (see RefreshHeader.h and
  // LoadMoreFooter.h): installed as subviews that follow this view; null removes.
  std::shared_ptr<RefreshHeader> refreshHeader() const { return header_; }
  void setRefreshHeader(const std::shared_ptr<RefreshHeader>& header);
  std::shared_ptr<LoadMoreFooter> loadMoreFooter() const { return footer_; }
  void setLoadMoreFooter(const std::shared_ptr<LoadMoreFooter>& footer);

  // Scrolls to the top (the status-bar tap).
  void scrollToTop();
  // The mouse wheel: the content moves by `delta` points at once (within the
  // scrollable range), as a drag that lasts while the notches keep coming: the first
  // one begins it (scrollViewWillBeginDragging), and kWheelEndDelay after the last the
  // drag ends where the content is (with paging, gliding to the nearest page) with
  // the calls of a finger's lift, so what a screen does at a drag's end runs here too;
  // on pages, the wheel's drag always ends with a deceleration's calls.
  void scrollByWheel(Point delta);
  static constexpr double kWheelEndDelay = 0.2;
  // Stops a glide or a scrolling animation where it is.
  void stopScrolling();

  // Attaches the pan recogniser (subclasses that override it call this first).
  void didMoveToSuperview() override;

 protected:
  // Subclasses (lists) place their content here; called after every offset change.
  virtual void contentOffsetDidChange() {}
  virtual void contentSizeDidChange() {}
  // A drag that has just begun may be taken by a subclass (a row swiped sideways):
  // answering false keeps the content still and sends the rest of the drag to
  // handleClaimedPan.
  virtual bool panShouldScroll(PanGestureRecognizer& pan) { return true; }
  virtual void handleClaimedPan(PanGestureRecognizer& pan) {}
  // Where a drag's glide would end (velocity in points per millisecond); lists with
  // a layout let it choose.
  virtual Point proposedTargetContentOffset(Point proposed, Point velocity) { return proposed; }

 private:
  void handlePan(PanGestureRecognizer& pan);
  void applyOffset(Point p, bool notify);
  Point clampOffset(Point p) const;
  Point rubberBand(Point p) const;
  bool canScrollVertically() const;
  bool canScrollHorizontallyStrict() const;
  void glideTo(Point target, double duration, bool decelerating);
  void endGlide(bool decelerating);
  void endWheel();
  // A drag lets go (a finger lifts, the wheel stops) at `velocity`, in points per
  // second in the content's direction: the content comes to rest where it would glide
  // (with paging, at a page), the delegate having its say, with `ended` called right
  // after the drag's end is told. `settle`: it glides there even when it is there
  // already, so the end of its deceleration is told.
  void finishDrag(Point velocity, const std::function<void()>& ended, bool settle);
  void notifyPanState(GestureState s);
  void attachPan();
  bool panAttached_ = false;
  bool panClaimed_ = false;

  Size contentSize_;
  EdgeInsets contentInset_, indicatorInsets_;
  bool scrollEnabled_ = true, paging_ = false, bounces_ = true;
  bool alwaysBounceVertical_ = false, alwaysBounceHorizontal_ = false;
  bool showsVertical_ = true, showsHorizontal_ = true, scrollsToTop_ = true, directionalLock_ = false;
  bool keyboardDismissOnDrag_ = false;
  double decelerationRate_ = kDecelerationRateNormal;
  bool tracking_ = false, dragging_ = false, decelerating_ = false, animatingScroll_ = false;
  std::weak_ptr<ScrollViewDelegate> delegate_;
  std::vector<std::weak_ptr<ScrollViewObserver>> observers_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  Point dragStartOffset_;
  TimerRef glideTimer_;
  TimerRef wheelTimer_;  // while wheel notches keep coming
  std::shared_ptr<RefreshHeader> header_;
  std::shared_ptr<LoadMoreFooter> footer_;
  Point glideFrom_, glideTo_;
  double glideStart_ = 0, glideDuration_ = 0;
};
using ScrollViewRef = std::shared_ptr<ScrollView>;

}  // namespace os::ui
