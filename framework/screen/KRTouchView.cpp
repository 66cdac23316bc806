/*
 * Turns raw touches into calls on registered targets and callbacks, and builds a button on top of
 * that. The four touch overrides feed deliver, which records the touch and phase and then runs the
 * lists kept for that phase. KRButton puts its own entry into those lists during construction, so
 * its press mask reacts through the same path as outside listeners. Its edge constraints need a
 * shared owner, so construction only marks them as due and the first layout pass makes them.
 */
#include "framework/screen/KRTouchView.h"

#include <algorithm>

using namespace os::ui;

OS_REGISTER(KRTouchView) {}
OS_REGISTER(KRButton) {
  c.method("KRButtonClicked", 1, [](KRButton& b, const os::Args& a) {
    // A call by name with no argument, or with one that is not a KRTouchView, is ignored.
    if (auto v = a.empty() ? nullptr : a[0].as<KRTouchView>()) b.KRButtonClicked(*v);
    return os::Value();
  });
}

// ---------------------------------------------------------------- KRTouchView

KRTouchView::KRTouchView() { KRTouchViewInit(); }
KRTouchView::KRTouchView(const os::Rect& frame) : KRView(frame) { KRTouchViewInit(); }

void KRTouchView::KRTouchViewInit() {
  // Only capacity is set aside; the lists start empty and can grow past eight.
  for (auto* v : {&beganTargets_, &movedTargets_, &endedTargets_, &cancelledTargets_}) v->reserve(8);
  for (auto* v : {&beganBlocks_, &movedBlocks_, &endedBlocks_, &cancelledBlocks_}) v->reserve(8);
  setClipsToBounds(true);
}

std::vector<KRTouchView::Target>& KRTouchView::targets(KRTouchPhase p) {
  switch (p) {
    case KRTouchBegan: return beganTargets_;
    case KRTouchMoved: return movedTargets_;
    case KRTouchEnded: return endedTargets_;
    default: return cancelledTargets_;
  }
}

std::vector<KRTouchView::Block>& KRTouchView::blocks(KRTouchPhase p) {
  switch (p) {
    case KRTouchBegan: return beganBlocks_;
    case KRTouchMoved: return movedBlocks_;
    case KRTouchEnded: return endedBlocks_;
    default: return cancelledBlocks_;
  }
}

std::size_t KRTouchView::targetCount(KRTouchPhase p) const { return const_cast<KRTouchView*>(this)->targets(p).size(); }
std::size_t KRTouchView::blockCount(KRTouchPhase p) const { return const_cast<KRTouchView*>(this)->blocks(p).size(); }

void KRTouchView::addTarget_selector_event(const os::ObjectRef& target, const std::string& selector, std::uint64_t mask) {
  if (!target) return;  // a target is required
  // Each set bit adds one entry to its own list: mask 5 (1 | 4) registers for began and ended. A
  // mask with none of the four bits registers nothing.
  for (auto p : {KRTouchBegan, KRTouchMoved, KRTouchEnded, KRTouchCancelled})
    if (mask & p) targets(p).push_back({target, selector, nullptr});
}

// Own entries carry a null target, and deliver tells them apart by the callback being set.
void KRTouchView::addOwnEntry(std::uint64_t mask, Block entry) {
  for (auto p : {KRTouchBegan, KRTouchMoved, KRTouchEnded, KRTouchCancelled})
    if (mask & p) targets(p).push_back({nullptr, "", entry});
}

void KRTouchView::addBlockWithEvent_block(std::uint64_t mask, Block block) {
  if (!block) return;  // a callback is required
  for (auto p : {KRTouchBegan, KRTouchMoved, KRTouchEnded, KRTouchCancelled})
    if (mask & p) blocks(p).push_back(block);
}

bool KRTouchView::lastTouchIsInSelf() const {
  // False before the first touch. The touch is converted to this view's coordinates, which is the
  // space bounds uses.
  return lastTouch && bounds().contains(lastTouch->locationInView(this));
}

void KRTouchView::deliver(const Touches& touches, KRTouchPhase phase) {
  // A target or callback may release the last outside reference to this view, so it is held until
  // delivery ends.
  auto keep = shared_from_this();
  // An empty touch list still reports the phase, with the previous touch left in place.
  if (!touches.empty()) lastTouch = touches.front();
  // Set before any entry runs, because KRButtonClicked reads the phase from the view.
  lastTouchEvent = phase;
  // Targets first, then callbacks, each in registration order.
  for (auto& t : std::vector<Target>(targets(phase))) {
    if (t.own) t.own(*this);
    else t.target->performSelector(t.selector, {os::Value(keep)});
  }
  // Both loops walk a copy, so registering during delivery cannot invalidate the iteration. This
  // copy is taken after the targets have run: a callback added by a target for this phase runs
  // now, one added by another callback waits for the next delivery.
  for (auto& b : std::vector<Block>(blocks(phase))) b(*this);
}

void KRTouchView::touchesBegan_withEvent(const Touches& t, Event*) { deliver(t, KRTouchBegan); }
void KRTouchView::touchesMoved_withEvent(const Touches& t, Event*) { deliver(t, KRTouchMoved); }
void KRTouchView::touchesEnded_withEvent(const Touches& t, Event*) { deliver(t, KRTouchEnded); }
void KRTouchView::touchesCancelled_withEvent(const Touches& t, Event*) { deliver(t, KRTouchCancelled); }

// ---------------------------------------------------------------- KRButton

KRButton::KRButton() { KRButtonInit(); }
KRButton::KRButton(const os::Rect& frame) : KRTouchView(frame) { KRButtonInit(); }

void KRButton::KRButtonInit() {
  setBackgroundColor(Color::clear());
  imageView = std::make_shared<ImageView>(bounds());
  imageView->setContentMode(ContentMode::ScaleAspectFit);
  imageView->setClipsToBounds(true);
  addSubview(imageView);
  titleLabel = std::make_shared<Label>(bounds());
  titleLabel->setClipsToBounds(true);
  titleLabel->setTextAlignment(TextAlignment::Center);
  addSubview(titleLabel);
  // The button's own entry comes first for began, ended and cancelled, so the mask
  // changes before any caller's target or callback runs. It refers to the button
  // without keeping it alive.
  addOwnEntry(KRTouchBegan | KRTouchEnded | KRTouchCancelled,
              [](KRTouchView& v) { static_cast<KRButton&>(v).KRButtonClicked(v); });
  // Added last, so the mask starts above the image and the title.
  setAlphaMaskView(0.5);
}

void KRButton::remakeConstraints() {
  // During construction no shared pointer owns the button yet, so selfRef would have nothing to
  // refer to. The flag makes layoutSubviews try again.
  if (weak_from_this().expired()) {
    constraintsDue_ = true;
    return;
  }
  constraintsDue_ = false;
  ViewRef self = selfRef();
  auto pin = [&](const ViewRef& v, os::EdgeInsets in) {
    // A label or image view that has been cleared or moved to another parent is left alone.
    if (!v || v->superview().get() != this) return;
    v->mas_remakeConstraints([&](ConstraintMaker& make) {
      make.left().equalTo(self).offset(in.left);
      make.top().equalTo(self).offset(in.top);
      // Right and bottom are negated so that positive insets shrink inwards: a right inset of 10
      // puts the edge at the button's right minus 10.
      make.right().equalTo(self).offset(-in.right);
      make.bottom().equalTo(self).offset(-in.bottom);
    });
  };
  pin(imageView, imageInsets_);
  pin(titleLabel, titleInsets_);
  if (mask_) {
    if (maskLayout_) mask_->mas_remakeConstraints(maskLayout_);
    else pin(mask_, {});
  }
}

void KRButton::layoutSubviews() {
  if (constraintsDue_) remakeConstraints();
  KRTouchView::layoutSubviews();
}

void KRButton::setTitleLabelEdgeInsets(const os::EdgeInsets& e) {
  titleInsets_ = e;
  remakeConstraints();
  setNeedsLayout();
}

void KRButton::setImageViewEdgeInsets(const os::EdgeInsets& e) {
  imageInsets_ = e;
  remakeConstraints();
  setNeedsLayout();
}

void KRButton::setAlphaMaskView(double alpha) {
  auto mask = std::make_shared<View>(bounds());
  mask->setBackgroundColor(Color::white(0, std::clamp(alpha, 0.0, 1.0)));
  setClickedMaskView(mask);
}

void KRButton::setClickedMaskView(const std::shared_ptr<View>& mask) {
  if (mask_) mask_->removeFromSuperview();
  mask_ = mask;
  // A custom layout belongs to the mask it came with, so a replacement falls back to edge pinning.
  maskLayout_ = nullptr;
  if (!mask_) return;
  mask_->setHidden(true);
  mask_->setFrame(bounds());
  addSubview(mask_);
  remakeConstraints();
  setNeedsLayout();
}

void KRButton::setClickedMaskView_layoutBlock(const std::shared_ptr<View>& mask, LayoutBlock layout) {
  setClickedMaskView(mask);
  // Must follow setClickedMaskView, which clears the layout. The constraints are then made a
  // second time, replacing the edge pinning.
  maskLayout_ = std::move(layout);
  remakeConstraints();
}

void KRButton::KRButtonClicked(KRTouchView& view) {
  if (!mask_) return;
  if (view.lastTouchEvent == KRTouchBegan) {
    mask_->setHidden(false);
    // Subviews added after the mask would otherwise cover it. A moved phase changes nothing, so
    // the mask stays up while the finger slides.
    bringSubviewToFront(mask_);
  } else if (view.lastTouchEvent == KRTouchEnded || view.lastTouchEvent == KRTouchCancelled) {
    mask_->setHidden(true);
  }
}
