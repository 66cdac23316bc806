/*
 * Keeps a cell's layers in step with its state. The selection and highlight setters both store a
 * flag and go through refresh(), which attaches the selected background while either flag is set
 * and detaches it otherwise. Layout then stretches the attached layers to the bounds, with the
 * backgrounds kept at the bottom of the subview order.
 */
#include "os/ui/CollectionViewCell.h"

namespace os::ui {

OS_REGISTER(CollectionReusableView) {}
OS_REGISTER(CollectionViewCell) {}

void CollectionReusableView::initWithFrame(const Rect& frame) {
  setFrame(frame);
  initialized_ = true;
}

void CollectionViewCell::initWithFrame(const Rect& frame) {
  // A repeated call changes nothing, not even the frame, so subviews already placed in the content
  // view survive.
  if (contentView_) return;
  CollectionReusableView::initWithFrame(frame);
  contentView_ = std::make_shared<View>(bounds());
  contentView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  addSubview(contentView_);
}

void CollectionViewCell::setBackgroundView(ViewRef v) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  if (backgroundView_) insertSubview_atIndex(backgroundView_, 0);
  setNeedsLayout();
}

void CollectionViewCell::setSelectedBackgroundView(ViewRef v) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(v);
  refresh();
}

void CollectionViewCell::setSelected(bool s) {
  selected_ = s;
  refresh();
}

void CollectionViewCell::setHighlighted(bool h) {
  highlighted_ = h;
  refresh();
}

void CollectionViewCell::refresh() {
  if (!selectedBackgroundView_) return;
  bool on = selected_ || highlighted_;
  if (on && selectedBackgroundView_->superview().get() != this) {
    // Just above the background when that is attached, else at the very bottom; either way beneath
    // the content view.
    std::size_t idx = backgroundView_ && backgroundView_->superview().get() == this ? 1 : 0;
    insertSubview_atIndex(selectedBackgroundView_, idx);
    selectedBackgroundView_->setFrame(bounds());
  } else if (!on && selectedBackgroundView_->superview().get() == this) {
    selectedBackgroundView_->removeFromSuperview();
  }
}

void CollectionViewCell::layoutSubviews() {
  View::layoutSubviews();
  if (backgroundView_) backgroundView_->setFrame(bounds());
  if (selectedBackgroundView_ && selectedBackgroundView_->superview().get() == this) selectedBackgroundView_->setFrame(bounds());
  if (contentView_) contentView_->setFrame(bounds());
}

}  // namespace os::ui
