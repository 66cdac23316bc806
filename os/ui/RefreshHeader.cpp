/*
 * Turns scroll offsets and drag ends into refresh states, and adds labels and pictures on top.
 * Dragging moves the header between Idle and Pulling, and letting go while Pulling begins the
 * refresh. Entering Refreshing enlarges the top inset and runs the callback; returning to Idle
 * takes the added room away again. Each layer's setState() calls its base first and then updates
 * its own views, so state_ is already new when labels and pictures change.
 */
#include "os/ui/RefreshHeader.h"

#include <algorithm>
#include <cmath>

#include "os/gfx/TextLayout.h"

namespace os::ui {

OS_REGISTER(RefreshHeader) {}
OS_REGISTER(RefreshStateHeader) {}
OS_REGISTER(RefreshGifHeader) {}

// ---------------------------------------------------------------- RefreshHeader

RefreshHeader::RefreshHeader() { setFrame(makeRect(0, -kHeight, Screen::main().bounds().width(), kHeight)); }

void RefreshHeader::willMoveToSuperview(View* newSuperview) {
  RefreshComponent::willMoveToSuperview(newSuperview);
  // The base call sets x and width; y places the header directly above the top of the content.
  if (scrollView_.lock()) setY(-kHeight);
}

// Example with a top inset of 64: the header begins to show at offset -64 and is fully out at
// -118. An offset of -91 gives 27 / 54 = 0.5. Dragging beyond -118 switches to Pulling, and
// dragging back to -118 or less far returns to Idle.
void RefreshHeader::scrollViewContentOffsetDidChange(ScrollView& sv) {
  // During a refresh the inset includes the header's own room, which must not be recorded as the
  // original inset.
  if (state_ == RefreshState::Refreshing) return;
  originalInset_ = sv.contentInset();
  double offsetY = sv.contentOffset().y;
  double happen = -originalInset_.top;
  if (offsetY > happen) return;
  double pullOffset = happen - kHeight;
  double percent = (happen - offsetY) / kHeight;
  if (sv.isDragging()) {
    setPullingPercent(percent);
    if (state_ == RefreshState::Idle && offsetY < pullOffset) setState(RefreshState::Pulling);
    else if (state_ == RefreshState::Pulling && offsetY >= pullOffset) setState(RefreshState::Idle);
  } else if (state_ == RefreshState::Pulling) {
    // Either this or the pan callback may notice the release first. beginRefreshing() leaves the
    // Pulling state, so the other one does not start a second refresh.
    beginRefreshing();
  } else if (percent < 1) {
    setPullingPercent(percent);
  }
}

void RefreshHeader::scrollViewPanStateDidChange(ScrollView&, GestureState s) {
  if (s == GestureState::Began || s == GestureState::Changed) return;
  // Let go while pulled far enough: refresh.
  if (state_ == RefreshState::Pulling) beginRefreshing();
}

void RefreshHeader::setState(RefreshState s) {
  RefreshState old = state_;
  // Without this, a repeated Refreshing would enlarge the inset again and run the callback twice.
  if (s == old) return;
  // The state is recorded before the inset is touched, so offset notifications arriving meanwhile
  // already see Refreshing and return.
  RefreshComponent::setState(s);
  auto sv = scrollView_.lock();
  if (s == RefreshState::Refreshing) {
    if (sv) {
      EdgeInsets inset = sv->contentInset();
      originalInset_ = inset;
      double top = originalInset_.top + kHeight;
      // The change to undo later, here negative: 64 - 118 = -54. Adding it to the inset in force
      // at the end, instead of restoring a saved inset, preserves changes others made during the
      // refresh.
      insetTopDelta_ = originalInset_.top - top;
      inset.top = top;
      sv->setContentInset(inset);
      // Keep the header in view while the refresh runs.
      if (!sv->isDragging()) sv->setContentOffset_animated({sv->contentOffset().x, -top}, true);
    }
    executeRefreshingCallback();
  } else if (s == RefreshState::Idle && old == RefreshState::Refreshing) {
    if (sv) {
      EdgeInsets inset = sv->contentInset();
      inset.top += insetTopDelta_;
      insetTopDelta_ = 0;
      sv->setContentInset(inset);
      // A refresh that ends while the header is still gliding into view must not
      // leave it there: the glide's end counts, not where it has got to.
      if (sv->restingContentOffset().y < -inset.top && !sv->isDragging())
        sv->setContentOffset_animated({sv->contentOffset().x, -inset.top}, true);
    }
    setPullingPercent(0);
  }
}

// ---------------------------------------------------------------- RefreshStateHeader

std::shared_ptr<Label> RefreshStateHeader::stateLabel() {
  if (!stateLabel_) {
    stateLabel_ = addStatusLabel();
  }
  return stateLabel_;
}

std::shared_ptr<Label> RefreshStateHeader::lastUpdatedTimeLabel() {
  if (!timeLabel_) {
    timeLabel_ = addStatusLabel();
  }
  return timeLabel_;
}

void RefreshStateHeader::prepare() {
  RefreshHeader::prepare();
  setTitle_forState("下拉可以刷新", RefreshState::Idle);
  setTitle_forState("松开立即刷新", RefreshState::Pulling);
  setTitle_forState("正在刷新数据中...", RefreshState::Refreshing);
  lastUpdatedTimeLabel();
}

void RefreshStateHeader::setTitle_forState(const std::string& title, RefreshState state) {
  titles_[state] = title;
  // Shows the title of the current state, not of the one just set, so changing the Refreshing
  // title while idle leaves the visible text alone.
  stateLabel()->setText(titleForState(state_));
}

std::string RefreshStateHeader::titleForState(RefreshState state) const {
  auto it = titles_.find(state);
  // A state without a title, such as WillRefresh after prepare(), gives an empty text.
  return it == titles_.end() ? std::string() : it->second;
}

void RefreshStateHeader::setState(RefreshState s) {
  // Compared before the base call, which overwrites state_.
  if (s == state_) return;
  RefreshHeader::setState(s);
  stateLabel()->setText(titleForState(s));
}

void RefreshStateHeader::placeSubviews() {
  RefreshHeader::placeSubviews();
  Rect b = bounds();
  // With the state label hidden, neither label is placed, so the time label keeps whatever frame
  // it has.
  if (stateLabel()->isHidden()) return;
  if (lastUpdatedTimeLabel()->isHidden()) {
    stateLabel()->setFrame(b);
  } else {
    double h = b.height() / 2;
    stateLabel()->setFrame(makeRect(0, 0, b.width(), h));
    lastUpdatedTimeLabel()->setFrame(makeRect(0, h, b.width(), b.height() - h));
  }
}

// ---------------------------------------------------------------- RefreshGifHeader

std::shared_ptr<ImageView> RefreshGifHeader::gifView() {
  if (!gif_) {
    gif_ = std::make_shared<ImageView>();
    addSubview(gif_);
  }
  return gif_;
}

void RefreshGifHeader::setImages_duration_forState(std::vector<ImageRef> images, double duration, RefreshState state) {
  images_[state] = std::move(images);
  durations_[state] = duration;
  auto& list = images_[state];
  // The header is at least as tall as the tallest frame.
  for (auto& img : list)
    if (img && img->height() > height()) setHeight(img->height());
}

void RefreshGifHeader::setImages_forState(std::vector<ImageRef> images, RefreshState state) {
  // Computed before the move below empties the vector; 8 images play in 0.8 seconds.
  double d = static_cast<double>(images.size()) * 0.1;
  setImages_duration_forState(std::move(images), d, state);
}

const std::vector<ImageRef>& RefreshGifHeader::imagesForState(RefreshState state) const {
  // A shared empty list, so that a reference can be returned even for a state without images.
  static const std::vector<ImageRef> none;
  auto it = images_.find(state);
  return it == images_.end() ? none : it->second;
}

void RefreshGifHeader::setPullingPercent(double p) {
  RefreshStateHeader::setPullingPercent(p);
  const auto& images = imagesForState(RefreshState::Idle);
  if (state_ != RefreshState::Idle || images.empty()) return;
  // The idle picture follows the finger.
  gifView()->stopAnimating();
  auto n = images.size();
  // With 8 idle images, a fraction of 0.5 picks index 4. A fraction of 1 gives 8 and is cut to the
  // last index, 7, and negative fractions pick the first image.
  auto index = static_cast<std::size_t>(std::max(0.0, static_cast<double>(n) * p));
  if (index >= n) index = n - 1;
  gifView()->setImage(images[index]);
}

void RefreshGifHeader::setState(RefreshState s) {
  if (s == state_) return;
  RefreshStateHeader::setState(s);
  if (s == RefreshState::Pulling || s == RefreshState::Refreshing) {
    const auto& images = imagesForState(s);
    // Without images for this state, the picture already showing stays.
    if (images.empty()) return;
    gifView()->stopAnimating();
    if (images.size() == 1) {
      gifView()->setImage(images.front());
    } else {
      gifView()->setAnimationImages(images);
      gifView()->setAnimationDuration(durations_[s]);
      gifView()->startAnimating();
    }
  } else if (s == RefreshState::Idle) {
    gifView()->stopAnimating();
  }
}

void RefreshGifHeader::placeSubviews() {
  RefreshStateHeader::placeSubviews();
  auto gif = gifView();
  // Constraints installed on the picture take over its placement, so its frame and content mode
  // are left alone.
  if (!gif->installedConstraints().empty()) return;
  gif->setFrame(bounds());
  if (stateLabel()->isHidden() && lastUpdatedTimeLabel()->isHidden()) {
    gif->setContentMode(ContentMode::Center);
  } else {
    gif->setContentMode(ContentMode::Right);
    double textW = gfx::textSize(stateLabel()->text(), stateLabel()->font()).width;
    // Ends the picture 20 points left of the centred state text. With width 320 and text 100 wide,
    // the text starts at 110 and the picture is 160 - 50 - 20 = 90 wide; long texts stop at 0.
    gif->setWidth(std::max(0.0, width() * 0.5 - textW * 0.5 - 20));
  }
}

}  // namespace os::ui
