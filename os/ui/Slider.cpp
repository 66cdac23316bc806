/*
 * Converts between touch positions and values, and draws the track and thumb from the current
 * value. The tracking callbacks go through track, which maps the point with valueForPoint, stores
 * the result and, in continuous mode, sends value-changed at once. Changes to the value or to
 * either limit end in setValue_animated, which clamps the value and asks for a redraw.
 */
#include "os/ui/Slider.h"

#include <algorithm>

namespace os::ui {

OS_REGISTER(Slider) {}

Slider::Slider() { setOpaque(false); }
Slider::Slider(const Rect& frame) : Control(frame) { setOpaque(false); }

void Slider::setValue_animated(double v, bool) {
  // std::clamp needs ordered bounds, so the upper one is raised to min_ if it lies below.
  value_ = std::clamp(v, min_, std::max(min_, max_));
  setNeedsDisplay();
}

void Slider::setMinimumValue(double v) {
  min_ = v;
  // A minimum above the maximum pulls the maximum up: 0..1 with a new minimum of 2 becomes 2..2,
  // and the value is clamped to 2.
  if (max_ < min_) max_ = min_;
  setValue(value_);
}

void Slider::setMaximumValue(double v) {
  max_ = v;
  if (min_ > max_) min_ = max_;
  setValue(value_);
}

void Slider::setThumbImage_forState(ImageRef image, unsigned state) {
  if (image) thumbImages_[state] = std::move(image);
  else thumbImages_.erase(state);
  setNeedsDisplay();
}

ImageRef Slider::thumbImageForState(unsigned state) const {
  auto it = thumbImages_.find(state);
  if (it == thumbImages_.end()) it = thumbImages_.find(ControlStateNormal);
  return it != thumbImages_.end() ? it->second : nullptr;
}

Rect Slider::thumbRectForValue(double v) const {
  Rect b = bounds();
  ImageRef img = thumbImageForState(state());
  Size t = img ? img->size() : Size{kThumbSize, kThumbSize};
  // The left edge travels the width less the thumb: with bounds from 0 to 128 and a 28-wide thumb,
  // 0.5 in 0..1 gives x = 50. An empty range uses the left end, avoiding a division by zero.
  double f = max_ > min_ ? (std::clamp(v, min_, max_) - min_) / (max_ - min_) : 0;
  double x = b.minX() + f * std::max(0.0, b.width() - t.width);
  return makeRect(x, b.minY() + (b.height() - t.height) / 2, t.width, t.height);
}

double Slider::valueForPoint(Point p) const {
  Rect b = bounds();
  ImageRef img = thumbImageForState(state());
  double tw = img ? img->width() : kThumbSize;
  double span = std::max(1e-9, b.width() - tw);
  // Half the thumb is subtracted so that the thumb centres under the finger: in the same 128-wide
  // slider, x = 64 gives (64 - 14) / 100 = 0.5.
  double f = std::clamp((p.x - b.minX() - tw / 2) / span, 0.0, 1.0);
  return min_ + f * (max_ - min_);
}

void Slider::track(Touch& touch, Event* event) {
  double v = valueForPoint(touch.locationInView(this));
  if (v == value_) return;
  setValue(v);
  changedWhileTracking_ = true;
  if (continuous_) sendActionsForControlEvents(ControlEventValueChanged, event);
}

bool Slider::beginTrackingWithTouch_withEvent(Touch& touch, Event* event) {
  changedWhileTracking_ = false;
  track(touch, event);
  return true;
}

bool Slider::continueTrackingWithTouch_withEvent(Touch& touch, Event* event) {
  track(touch, event);
  return true;
}

void Slider::endTrackingWithTouch_withEvent(Touch* touch, Event* event) {
  if (touch) track(*touch, event);
  if (!continuous_ && changedWhileTracking_) sendActionsForControlEvents(ControlEventValueChanged, event);
}

void Slider::drawRect(GraphicsContext& ctx, const Rect&) {
  Rect b = bounds();
  Rect thumb = thumbRectForValue(value_);
  double cy = b.minY() + b.height() / 2;
  ctx.setFillColor(minTint_.value_or(tintColor()));
  ctx.fillRoundedRect(makeRect(b.minX(), cy - 1, thumb.minX() + thumb.width() / 2 - b.minX(), 2), 1);
  ctx.setFillColor(maxTint_.value_or(Color::white(0.72, 1)));
  double mid = thumb.minX() + thumb.width() / 2;
  ctx.fillRoundedRect(makeRect(mid, cy - 1, b.maxX() - mid, 2), 1);
  if (ImageRef img = thumbImageForState(state())) {
    ctx.drawImage(*img, thumb);
  } else {
    ctx.setFillColor(thumbTint_.value_or(Color::white()));
    ctx.fillEllipse(thumb);
    ctx.setStrokeColor(Color::white(0.8, 1));
    ctx.setLineWidth(0.5);
    ctx.strokeEllipse(thumb);
  }
}

}  // namespace os::ui
