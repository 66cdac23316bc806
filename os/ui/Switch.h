/*
 * Declares a control whose layout answers are constant: setFrame, sizeThatFits and
 * intrinsicContentSize all use kWidth and kHeight. The state changes through setOn_animated,
 * whether from code or from the end of a touch.
 */
#pragma once
// os::ui::Switch — an on/off control of the platform's fixed size (51 x 31); a tap
// flips it and sends value-changed.

#include "os/ui/Control.h"

namespace os::ui {

class Switch : public Control {
  OS_CLASS(Switch, Control)
 public:
  static constexpr double kWidth = 51, kHeight = 31;
  Switch();
  explicit Switch(const Rect& frame);

  bool isOn() const { return on_; }
  void setOn(bool on) { setOn_animated(on, false); }
  // Redraws on a change but sends no value-changed; that event comes from the touch path alone.
  void setOn_animated(bool on, bool animated);
  std::optional<Color> onTintColor() const { return onTint_; }
  void setOnTintColor(std::optional<Color> c) { onTint_ = c; setNeedsDisplay(); }
  std::optional<Color> thumbTintColor() const { return thumbTint_; }
  void setThumbTintColor(std::optional<Color> c) { thumbTint_ = c; setNeedsDisplay(); }

  void setFrame(const Rect& frame) override;
  Size sizeThatFits(Size) const override { return {kWidth, kHeight}; }
  Size intrinsicContentSize() const override { return {kWidth, kHeight}; }
  void endTrackingWithTouch_withEvent(Touch* touch, Event* event) override;
  void drawRect(GraphicsContext& ctx, const Rect& rect) override;

 private:
  bool on_ = false;
  // Empty means that drawRect uses its built-in green for the on state; the off track ignores this
  // colour.
  std::optional<Color> onTint_;
  std::optional<Color> thumbTint_;
};

}  // namespace os::ui
