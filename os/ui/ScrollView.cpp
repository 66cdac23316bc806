/*
 * Turns finger pans, wheel notches and programmatic calls into one thing, a moving bounds origin
 * that serves as the content offset. Changes go through applyOffset, which runs the subclass hook,
 * then the delegate, then the observers. Finger and wheel drags both end in finishDrag, which
 * picks a resting point and hands it to glideTo; animated scrolling uses the same glide. A
 * non-null glideTimer_ marks a running glide and a non-null wheelTimer_ a wheel drag, so both must
 * be reset, not just invalidated, when the movement ends.
 */
#include "os/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "os/runloop/Bind.h"
#include "os/runloop/Clock.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/RefreshHeader.h"
#include "os/ui/Window.h"

namespace os::ui {

OS_REGISTER(ScrollView) {}

ScrollView::ScrollView() : ScrollView(Rect{}) {}

ScrollView::ScrollView(const Rect& frame) : View(frame), pan_(std::make_shared<PanGestureRecognizer>()) {
  setClipsToBounds(true);
  pan_->maximumNumberOfTouches = 1;
}

ScrollView::~ScrollView() {
  if (glideTimer_) glideTimer_->invalidate();
  if (wheelTimer_) wheelTimer_->invalidate();
  // Nothing else would take the main run loop out of Tracking mode if the view dies during a drag
  // or the glide after it.
  if (dragging_ || decelerating_) RunLoop::main().setMode(RunLoopMode::Default);
}

void ScrollView::didMoveToSuperview() { attachPan(); }

void ScrollView::attachPan() {
  // The view may change superviews many times; the flag keeps the pan action from being added
  // twice.
  if (panAttached_) return;
  panAttached_ = true;
  pan_->addAction(bindWeak(this, [](ScrollView& s, GestureRecognizer& g) {
    s.handlePan(static_cast<PanGestureRecognizer&>(g));
  }));
  pan_->setEnabled(scrollEnabled_);
  addGestureRecognizer(pan_);
}

void ScrollView::setScrollEnabled(bool e) {
  scrollEnabled_ = e;
  pan_->setEnabled(e);
}

void ScrollView::addObserver(const std::weak_ptr<ScrollViewObserver>& o) { observers_.push_back(o); }

void ScrollView::removeObserver(const ScrollViewObserver* o) {
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [&](const std::weak_ptr<ScrollViewObserver>& w) {
                                    // Observers that have died are swept out along with the one
                                    // asked for.
                                    auto p = w.lock();
                                    return !p || p.get() == o;
                                  }),
                   observers_.end());
}

void ScrollView::setRefreshHeader(const std::shared_ptr<RefreshHeader>& header) {
  if (header == header_) return;
  if (header_) header_->removeFromSuperview();
  header_ = header;
  if (header_) insertSubview_atIndex(header_, 0);
}

void ScrollView::setLoadMoreFooter(const std::shared_ptr<LoadMoreFooter>& footer) {
  if (footer == footer_) return;
  if (footer_) footer_->removeFromSuperview();
  footer_ = footer;
  if (footer_) insertSubview_atIndex(footer_, 0);
}

// ---------------------------------------------------------------- geometry

void ScrollView::setContentSize(Size s) {
  if (s == contentSize_) return;
  contentSize_ = s;
  contentSizeDidChange();
  // A callback may drop the last outside reference to this view, or add and remove observers. The
  // strong reference and the copied list keep the loop valid in both cases.
  auto keep = shared_from_this();
  for (auto& w : std::vector<std::weak_ptr<ScrollViewObserver>>(observers_))
    if (auto o = w.lock()) o->scrollViewContentSizeDidChange(*this);
}

void ScrollView::setContentInset(const EdgeInsets& e) {
  contentInset_ = e;
  // Content at rest is not left scrolled past its end by the new insets (the platform
  // brings it back, as when content shrinks); a finger or a glide under way decides
  // for itself.
  if (tracking_ || dragging_ || glideTimer_) return;
  // Only the upper end is enforced. With content 1000 high in a view of 400, dropping a bottom
  // inset of 50 lowers the maximum from 650 to 600, so a resting offset of 650 moves to 600.
  Point p = contentOffset(), mx = maximumContentOffset();
  p = {std::min(p.x, mx.x), std::min(p.y, mx.y)};
  if (p != contentOffset()) setContentOffset(p);
}

void ScrollView::setContentOffset(Point p) { applyOffset(p, true); }

void ScrollView::applyOffset(Point p, bool notify) {
  Rect b = bounds();
  // An unchanged offset stops here, so callbacks that set the same offset again do not loop.
  if (b.origin == p) return;
  b.origin = p;
  View::setBounds(b);
  contentOffsetDidChange();
  if (!notify) return;
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
  for (auto& w : std::vector<std::weak_ptr<ScrollViewObserver>>(observers_))
    if (auto o = w.lock()) o->scrollViewContentOffsetDidChange(*this);
}

Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maximumContentOffset() const {
  Point mn = minimumContentOffset();
  Size b = bounds().size;
  // Never below the minimum, which the clamping code relies on. Content 300 high in a view of 500
  // with a top inset of 20 gives max(-20, -200) = -20, a range of one point.
  return {std::max(mn.x, contentSize_.width + contentInset_.right - b.width),
          std::max(mn.y, contentSize_.height + contentInset_.bottom - b.height)};
}

Point ScrollView::clampOffset(Point p) const {
  Point mn = minimumContentOffset(), mx = maximumContentOffset();
  return {std::clamp(p.x, mn.x, mx.x), std::clamp(p.y, mn.y, mx.y)};
}

bool ScrollView::canScrollVertically() const {
  return alwaysBounceVertical_ || contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().height() ||
         // A vertical list bounces even when its content is short, as long as nothing
         // scrolls sideways.
         !canScrollHorizontallyStrict();
}

bool ScrollView::canScrollHorizontallyStrict() const {
  return contentSize_.width + contentInset_.left + contentInset_.right > bounds().width();
}

Point ScrollView::rubberBand(Point p) const {
  Point mn = minimumContentOffset(), mx = maximumContentOffset();
  auto band = [&](double v, double lo, double hi) {
    // With a maximum of 600, a drag to 700 shows 650 when bouncing and 600 when not.
    if (v < lo) return bounces_ ? lo + (v - lo) * 0.5 : lo;
    if (v > hi) return bounces_ ? hi + (v - hi) * 0.5 : hi;
    return v;
  };
  return {band(p.x, mn.x, mx.x), band(p.y, mn.y, mx.y)};
}

void ScrollView::scrollRectToVisible_animated(const Rect& r, bool animated) {
  Point o = contentOffset();
  Size b = bounds().size;
  // At most one edge per axis is aligned, the near one first. In a view 400 high at offset 0, a
  // rectangle from 500 to 550 gives an offset of 150, its bottom edge just showing.
  if (r.minX() < o.x) o.x = r.minX();
  else if (r.maxX() > o.x + b.width) o.x = r.maxX() - b.width;
  if (r.minY() < o.y) o.y = r.minY();
  else if (r.maxY() > o.y + b.height) o.y = r.maxY() - b.height;
  setContentOffset_animated(clampOffset(o), animated);
}

void ScrollView::scrollToTop() {
  if (auto d = delegate_.lock(); d && !d->scrollViewShouldScrollToTop(*this)) return;
  // The top is the inset's edge, not zero: a top inset of 64 scrolls to -64. The horizontal offset
  // stays.
  setContentOffset_animated({contentOffset().x, minimumContentOffset().y}, true);
}

// ---------------------------------------------------------------- animated scrolling

void ScrollView::setContentOffset_animated(Point p, bool animated) {
  // A movement cut short here gets no end call from the delegate; only one that runs out does.
  stopScrolling();
  if (!animated) {
    setContentOffset(p);
    return;
  }
  animatingScroll_ = true;
  glideTo(p, kScrollAnimationDuration, false);
}

void ScrollView::glideTo(Point target, double duration, bool decelerating) {
  if (glideTimer_) glideTimer_->invalidate();
  decelerating_ = decelerating;
  glideFrom_ = contentOffset();
  glideTo_ = target;
  glideStart_ = Clock::now();
  glideDuration_ = duration;
  glideTimer_ = RunLoop::main().scheduleTimer(
      1.0 / 60, true,
      bindWeak(this, [](ScrollView& s, Timer&) {
        // Progress follows the clock and not a count of steps, so late timer steps do not stretch
        // the glide.
        double elapsed = Clock::now() - s.glideStart_;
        // The last step lands on the end even when the steps' times add up a hair short.
        double t = s.glideDuration_ > 0 && elapsed < s.glideDuration_ - 1e-6 ? elapsed / s.glideDuration_ : 1;
        t = std::clamp(t, 0.0, 1.0);
        // Halfway through the time, e is 1 - 0.125 = 0.875, so a glide from 0 to 200 is already at
        // 175.
        double e = 1 - std::pow(1 - t, 3);  // ease out
        Point p{s.glideFrom_.x + (s.glideTo_.x - s.glideFrom_.x) * e,
                s.glideFrom_.y + (s.glideTo_.y - s.glideFrom_.y) * e};
        if (t >= 1) p = s.glideTo_;
        s.applyOffset(p, true);
        if (t >= 1) s.endGlide(s.decelerating_);
      }),
      RunLoopMode::Common);
}

void ScrollView::endGlide(bool decelerating) {
  if (glideTimer_) glideTimer_->invalidate();
  glideTimer_.reset();
  // The state is copied and cleared before the delegate is called, so the delegate can start a new
  // scroll from its callback without it being wiped here.
  bool wasAnimating = animatingScroll_;
  decelerating_ = false;
  animatingScroll_ = false;
  if (decelerating) RunLoop::main().setMode(RunLoopMode::Default);
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) {
    if (decelerating) d->scrollViewDidEndDecelerating(*this);
    else if (wasAnimating) d->scrollViewDidEndScrollingAnimation(*this);
  }
}

void ScrollView::stopScrolling() {
  if (!glideTimer_) return;
  glideTimer_->invalidate();
  glideTimer_.reset();
  if (decelerating_) RunLoop::main().setMode(RunLoopMode::Default);
  decelerating_ = false;
  animatingScroll_ = false;
}

// ---------------------------------------------------------------- the wheel

void ScrollView::scrollByWheel(Point delta) {
  if (!scrollEnabled_ || tracking_) return;  // a finger holds the content
  auto keep = shared_from_this();
  // A live timer means the wheel's drag is still on, and each notch pushes its end back. Notches
  // at 0, 0.1 and 0.25 seconds make one drag that ends at 0.45.
  if (wheelTimer_) {
    wheelTimer_->invalidate();
  } else {
    stopScrolling();
    dragging_ = true;
    dragStartOffset_ = contentOffset();
    if (auto d = delegate_.lock()) d->scrollViewWillBeginDragging(*this);
  }
  Point lo = minimumContentOffset(), hi = maximumContentOffset();
  Point p = contentOffset();
  // The wheel stops at the edges, without the rubber band a finger gets.
  p.x = std::clamp(p.x + delta.x, lo.x, std::max(lo.x, hi.x));
  p.y = std::clamp(p.y + delta.y, lo.y, std::max(lo.y, hi.y));
  if (p != contentOffset()) setContentOffset(p);
  wheelTimer_ = RunLoop::main().scheduleTimer(
      kWheelEndDelay, false, bindWeak(this, [](ScrollView& s, Timer&) { s.endWheel(); }), RunLoopMode::Common);
}

void ScrollView::endWheel() {
  // With the timer gone, the next notch begins a new drag.
  wheelTimer_.reset();
  if (!dragging_ || tracking_) return;
  auto keep = shared_from_this();
  // The wheel lets go as a finger lifting without speed does. On pages it can stop
  // where a finger never does, right on a page (at the end of the range, where a
  // finger would have pulled past it and come back, or on notches that cut short the
  // settling of the one before): it settles there all the same, so the page it rests
  // on is always told.
  finishDrag({0, 0}, nullptr, paging_);
}

// ---------------------------------------------------------------- dragging

void ScrollView::notifyPanState(GestureState s) {
  for (auto& w : std::vector<std::weak_ptr<ScrollViewObserver>>(observers_))
    if (auto o = w.lock()) o->scrollViewPanStateDidChange(*this, s);
}

void ScrollView::handlePan(PanGestureRecognizer& pan) {
  auto keep = shared_from_this();
  GestureState state = pan.state();
  // The subclass is asked only as the pan begins. Its claim then holds until the pan ends, so one
  // gesture is never split between scrolling and the subclass.
  if (state == GestureState::Began && !panShouldScroll(pan)) {
    panClaimed_ = true;
  }
  if (panClaimed_) {
    handleClaimedPan(pan);
    if (state != GestureState::Began && state != GestureState::Changed) panClaimed_ = false;
    return;
  }
  if (state == GestureState::Began) {
    stopScrolling();
    // A finger takes over a wheel's drag.
    if (wheelTimer_) wheelTimer_->invalidate();
    // Left set, it would make a later notch look like part of the old wheel drag.
    wheelTimer_.reset();
    tracking_ = dragging_ = true;
    dragStartOffset_ = contentOffset();
    RunLoop::main().setMode(RunLoopMode::Tracking);
    if (keyboardDismissOnDrag_) endEditing(true);
    if (auto d = delegate_.lock()) d->scrollViewWillBeginDragging(*this);
    notifyPanState(state);
  }
  // Covers a pan whose drag never began or is already over.
  if (!dragging_) return;
  if (state == GestureState::Began || state == GestureState::Changed) {
    Point t = pan.translationInView(nullptr);
    // Each move is worked out afresh from the drag's start, since the translation is a running
    // total; starting from the current offset would count movement twice. A finger 30 points up
    // gives t.y = -30 and an offset 30 larger.
    Point p = dragStartOffset_;
    bool h = canScrollHorizontallyStrict() || alwaysBounceHorizontal_;
    bool v = canScrollVertically();
    if (directionalLock_ && h && v) {
      // Chosen again at every move from the total translation; a tie goes to vertical.
      if (std::abs(t.x) > std::abs(t.y)) v = false;
      else h = false;
    }
    if (h) p.x -= t.x;
    if (v) p.y -= t.y;
    applyOffset(rubberBand(p), true);
    if (state == GestureState::Changed) notifyPanState(state);
    return;
  }
  // Ended, cancelled or failed: the finger is up.
  tracking_ = false;
  Point fv = pan.velocityInView(nullptr);
  Point velocity{canScrollHorizontallyStrict() || alwaysBounceHorizontal_ ? -fv.x : 0,
                 canScrollVertically() ? -fv.y : 0};  // points per second, content direction
  finishDrag(velocity, [this, state] { notifyPanState(state); }, false);
}

void ScrollView::finishDrag(Point velocity, const std::function<void()>& ended, bool settle) {
  Point offset = contentOffset();
  Point target;
  if (paging_) {
    Size page = bounds().size;
    auto pageFor = [](double off, double start, double vel, double size) {
      if (size <= 0) return off;
      double base = std::round(start / size);
      // A swipe goes one page from where the drag started, however fast; a slow release takes the
      // nearest page. With pages of 320, a start at 320 and a release at 400, a velocity of 500
      // gives 640 and a velocity of 0 gives 320.
      double idx = vel > 1 ? base + 1 : vel < -1 ? base - 1 : std::round(off / size);
      return idx * size;
    };
    target = clampOffset({pageFor(offset.x, dragStartOffset_.x, velocity.x, page.width),
                          pageFor(offset.y, dragStartOffset_.y, velocity.y, page.height)});
  } else {
    // The distance a glide at the deceleration rate covers: v/1000 * r / (1 - r).
    double k = decelerationRate_ / (1 - decelerationRate_) / 1000;
    // At the normal rate of 0.998, k is 0.499, so 1000 points per second carries the content 499
    // points. The rate must stay below 1, or k has no finite positive value.
    target = clampOffset({offset.x + velocity.x * k, offset.y + velocity.y * k});
  }
  Point velocityMs{velocity.x / 1000, velocity.y / 1000};
  // The subclass chooses first and the delegate last. Neither result is limited to the range until
  // the clamp further down.
  target = proposedTargetContentOffset(target, velocityMs);
  if (auto d = delegate_.lock()) d->scrollViewWillEndDragging_withVelocity_targetContentOffset(*this, velocityMs, &target);
  dragging_ = false;
  bool decelerate = settle || std::abs(target.x - offset.x) > 0.01 || std::abs(target.y - offset.y) > 0.01;
  if (auto d = delegate_.lock()) d->scrollViewDidEndDragging_willDecelerate(*this, decelerate);
  // Runs before any glide starts, while an observer can still change the insets or scroll
  // elsewhere.
  if (ended) ended();
  // An observer that started its own scrolling (a header that begins refreshing)
  // decides where the content goes.
  if (glideTimer_) {
    RunLoop::main().setMode(RunLoopMode::Default);
    return;
  }
  // Observers may have changed the insets: the content comes to rest inside the
  // range they leave.
  target = clampOffset(target);
  // Measured again from the current offset, because the callbacks above may have moved the content
  // as well as the target.
  decelerate = settle || std::abs(target.x - contentOffset().x) > 0.01 || std::abs(target.y - contentOffset().y) > 0.01;
  if (!decelerate) {
    RunLoop::main().setMode(RunLoopMode::Default);
    return;
  }
  // Set before the call so that the delegate sees isDecelerating() as true. The glide's end clears
  // it and restores Default mode.
  decelerating_ = true;
  if (auto d = delegate_.lock()) d->scrollViewWillBeginDecelerating(*this);
  glideTo(target, kDecelerationDuration, true);
}

}  // namespace os::ui
