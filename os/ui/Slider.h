#pragma once
// os::ui::Slider — a value between a minimum and a maximum chosen by dragging the
// thumb along a track; sends value-changed while dragging (continuous) or at the end.

#include <map>

#include "os/ui/Control.h"

namespace os::ui {

class Slider : public Control {
  OS_CLASS(Slider, Control)
 public:
  static constexpr double kThumbSize = 28;
  Slider();
  explicit Slider(const Rect& frame);

  double value() const { return value_; }
  void setValue(double v) { setValue_animated(v, false); }
  void setValue_animated(double v, bool animated);
  double minimumValue() const { return min_; }
  void setMinimumValue(double v);
  double maximumValue() const { return max_; }
  void setMaximumValue(double v);
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool c) { continuous_ = c; }
  std::optional<Color> minimumTrackTintColor() const { return minTint_; }
  void setMinimumTrackTintColor(std::optional<Color> c) { minTint_ = c; setNeedsDisplay(); }
  std::optional<Color> maximumTrackTintColor() const { return maxTint_; }
  void setMaximumTrackTintColor(std::optional<Color> c) { maxTint_ = c; setNeedsDisplay(); }
  std::optional<Color> thumbTintColor() const { return thumbTint_; }
  void setThumbTintColor(std::optional<Color> c) { thumbTint_ = c; setNeedsDisplay(); }
  void setThumbImage_forState(ImageRef image, unsigned state);
  ImageRef thumbImageForState(unsigned state) const;

  // The thumb's rectangle for a value, and the value under a point.
  Rect thumbRectForValue(double value) const;
  double valueForPoint(Point p) const;

  bool beginTrackingWithTouch_withEvent(Touch& touch, Event* event) override;
  bool continueTrackingWithTouch_withEvent(Touch& touch, Event* event) override;
  void endTrackingWithTouch_withEvent(Touch* touch, Event* event) override;
  Size sizeThatFits(Size size) const override { return {bounds().width(), 31}; }
  void drawRect(GraphicsContext& ctx, const Rect& rect) override;

 private:
  void track(Touch& touch, Event* event);
  double value_ = 0, min_ = 0, max_ = 1;
  bool continuous_ = true;
  bool changedWhileTracking_ = false;
  std::optional<Color> minTint_, maxTint_, thumbTint_;
  std::map<unsigned, ImageRef> thumbImages_;
};

}  // namespace os::ui
