/*
 * Shows and hides an overlay by fading its own alpha, and lays out its contents around a computed
 * panel. The setters store values, and refresh() pushes them into the child views and asks for
 * layout. layoutSubviews() then computes bezel_, which drawRect() paints. show() and hide() both
 * raise generation_, so the end of an outdated fade can be recognised and ignored. A hide ends in
 * done(), which takes the view off screen and runs completionBlock.
 */
#include "os/ui/ProgressHUD.h"

#include <algorithm>
#include <cmath>

#include "os/runloop/Bind.h"
#include "os/runloop/Queue.h"

namespace os::ui {

OS_REGISTER(ProgressHUD) {}

ProgressHUD::ProgressHUD(const Rect& frame) : View(frame) {
  setOpaque(false);
  // Starts transparent so that the first show() has something to fade in from.
  setAlpha(0);
  setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  indicator_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::WhiteLarge);
  label_ = std::make_shared<Label>();
  label_->setTextAlignment(TextAlignment::Center);
  details_ = std::make_shared<Label>();
  details_->setTextAlignment(TextAlignment::Center);
  details_->setNumberOfLines(0);
  addSubview(indicator_);
  addSubview(label_);
  addSubview(details_);
  refresh();
}

std::shared_ptr<ProgressHUD> ProgressHUD::makeForView(const ViewRef& view) {
  // The view's bounds, not its frame, because the HUD will be its child and is placed in its
  // coordinates.
  return std::make_shared<ProgressHUD>(view ? view->bounds() : Rect{});
}

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo_animated(const ViewRef& view, bool animated) {
  auto hud = makeForView(view);
  hud->setRemoveFromSuperViewOnHide(true);
  if (view) view->addSubview(hud);
  hud->show(animated);
  return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::HUDForView(const ViewRef& view) {
  if (!view) return nullptr;
  auto& subs = view->subviews();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it)
    if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(*it)) return hud;
  return nullptr;
}

bool ProgressHUD::hideHUDForView_animated(const ViewRef& view, bool animated) {
  auto hud = HUDForView(view);
  if (!hud) return false;
  // Set here too, because a HUD made through makeForView keeps the flag false and would otherwise
  // stay attached after hiding.
  hud->setRemoveFromSuperViewOnHide(true);
  hud->hide(animated);
  return true;
}

void ProgressHUD::setCustomView(ViewRef v) {
  if (customView_) customView_->removeFromSuperview();
  customView_ = std::move(v);
  if (customView_) addSubview(customView_);
  refresh();
}

void ProgressHUD::refresh() {
  label_->setText(labelText_);
  label_->setFont(labelFont_);
  label_->setTextColor(labelColor_);
  // An empty text hides its label, matching layoutSubviews(), which gives empty texts no size and
  // no padding.
  label_->setHidden(labelText_.empty());
  details_->setText(detailsText_);
  details_->setFont(detailsFont_);
  details_->setTextColor(detailsColor_);
  details_->setHidden(detailsText_.empty());
  if (mode_ == HUDMode::Indeterminate) indicator_->startAnimating();
  else indicator_->stopAnimating();
  if (customView_) customView_->setHidden(mode_ != HUDMode::CustomView);
  setNeedsLayout();
  setNeedsDisplay();
}

// Stacks spinner or custom view, label and details, centred in a panel. Example: bounds 320x480,
// margin 20, a 40x40 spinner and a 100x20 label give content 100 wide and 40 + 4 + 20 = 64 high.
// The panel is then 140x104 at (90, 188), with the spinner at y 208 and the label at y 252.
void ProgressHUD::layoutSubviews() {
  View::layoutSubviews();
  Rect b = bounds();
  // Two margins inside the panel and two outside it: a width of 320 with margin 20 leaves 240 for
  // text, so the text keeps the panel within 280.
  double maxWidth = std::max(0.0, b.width() - 4 * margin_);
  ViewRef top = mode_ == HUDMode::Indeterminate ? ViewRef(indicator_) : mode_ == HUDMode::CustomView ? customView_ : nullptr;
  Size topSize = top ? top->size() : Size{};
  Size labelSize = labelText_.empty() ? Size{} : label_->sizeThatFits({0, 0});
  labelSize.width = std::min(labelSize.width, maxWidth);
  Size detailsSize = detailsText_.empty() ? Size{} : details_->sizeThatFits({maxWidth, 0});
  const double padding = 4;
  double h = topSize.height, w = std::max({topSize.width, labelSize.width, detailsSize.width});
  // The padding is added only below something already stacked, so a label on its own gets no gap
  // above it.
  if (labelSize.height > 0) h += (h > 0 ? padding : 0) + labelSize.height;
  if (detailsSize.height > 0) h += (h > 0 ? padding : 0) + detailsSize.height;
  double bw = w + 2 * margin_, bh = h + 2 * margin_;
  bezel_ = makeRect(b.minX() + std::round((b.width() - bw) / 2), b.minY() + std::round((b.height() - bh) / 2), bw, bh);
  double y = bezel_.minY() + margin_;
  double cx = bezel_.minX() + bw / 2;
  if (top) {
    top->setFrame(makeRect(cx - topSize.width / 2, y, topSize.width, topSize.height));
    y += topSize.height + padding;
  }
  if (labelSize.height > 0) {
    label_->setFrame(makeRect(cx - labelSize.width / 2, y, labelSize.width, labelSize.height));
    y += labelSize.height + padding;
  }
  if (detailsSize.height > 0) details_->setFrame(makeRect(cx - detailsSize.width / 2, y, detailsSize.width, detailsSize.height));
}

void ProgressHUD::drawRect(GraphicsContext& ctx, const Rect&) {
  // A set colour is used with its own alpha; opacity_ applies just to the default black.
  Color panel = color_ ? *color_ : Color::black().withAlpha(opacity_);
  if (panel.a <= 0) return;
  ctx.setFillColor(panel);
  ctx.fillRoundedRect(bezel_, 10);
}

void ProgressHUD::show(bool animated) {
  // Outdates a fade-out still running. If hide() stored 2 and this makes it 3, that fade's end
  // sees the mismatch and skips done(), which would hide the HUD just shown.
  ++generation_;
  // Showing also cancels a pending delayed hide, so hide_afterDelay() has to come after show().
  if (hideTimer_) {
    hideTimer_->invalidate();
    hideTimer_.reset();
  }
  showing_ = true;
  setHidden(false);
  layoutIfNeeded();
  if (animated) View::animateWithDuration(kFadeDuration, [this] { setAlpha(1); });
  else View::performWithoutAnimation([this] { setAlpha(1); });
}

void ProgressHUD::hide(bool animated) {
  if (hideTimer_) {
    hideTimer_->invalidate();
    hideTimer_.reset();
  }
  // A HUD already hidden or hiding stops here, so done() and completionBlock run at most once per
  // show().
  if (!showing_) return;
  showing_ = false;
  std::uint64_t gen = ++generation_;
  auto finish = bindWeak(this, [gen](ProgressHUD& self, bool) {
    if (self.generation_ == gen) self.done();
  });
  if (animated) View::animateWithDuration(kFadeDuration, [this] { setAlpha(0); }, finish);
  else {
    View::performWithoutAnimation([this] { setAlpha(0); });
    done();
  }
}

void ProgressHUD::done() {
  // Removal from the superview may drop the last reference to the HUD; this one keeps it alive
  // until completionBlock has returned.
  auto keep = shared_from_this();
  setHidden(true);
  indicator_->stopAnimating();
  if (removeOnHide_) removeFromSuperview();
  if (completionBlock) {
    // Runs a copy, so the block may replace or clear completionBlock while it is executing.
    auto fn = completionBlock;
    fn();
  }
}

void ProgressHUD::hide_afterDelay(bool animated, double delay) {
  // A new delay replaces the earlier one; the two do not add up.
  if (hideTimer_) hideTimer_->invalidate();
  hideTimer_ = RunLoop::main().after(delay, bindWeak(this, [animated](ProgressHUD& self) {
    // Cleared first, so that hide() does not invalidate the timer that is firing now.
    self.hideTimer_.reset();
    self.hide(animated);
  }), RunLoopMode::Common);
}

void ProgressHUD::showAnimated_whileExecutingBlock(bool animated, std::function<void()> work,
                                                   std::function<void()> completion) {
  show(animated);
  auto self = std::static_pointer_cast<ProgressHUD>(shared_from_this());
  // The HUD stays alive until its work has finished and it is hidden.
  dispatchAsync(globalQueue(), [self, animated, work = std::move(work), completion = std::move(completion)] {
    if (work) work();
    // Views are touched on the main loop, not on the work's queue. With animation, completion runs
    // while the fade is still going and completionBlock follows at its end; without it, hide()
    // runs completionBlock first.
    RunLoop::main().post([self, animated, completion] {
      self->hide(animated);
      if (completion) completion();
    });
  });
}

}  // namespace os::ui
