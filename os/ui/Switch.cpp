/*
 * Keeps an on/off flag, flips it when a touch ends inside, and paints the track and thumb from it.
 * Both constructors and setFrame take just the origin from the caller.
 */
#include "os/ui/Switch.h"

namespace os::ui {

OS_REGISTER(Switch) {}

Switch::Switch() : Control(makeRect(0, 0, kWidth, kHeight)) { setOpaque(false); }
Switch::Switch(const Rect& frame) : Control(makeRect(frame.minX(), frame.minY(), kWidth, kHeight)) { setOpaque(false); }

// The size is fixed, whatever frame is asked for.
void Switch::setFrame(const Rect& frame) { Control::setFrame(makeRect(frame.minX(), frame.minY(), kWidth, kHeight)); }

void Switch::setOn_animated(bool on, bool) {
  if (on_ == on) return;
  on_ = on;
  setNeedsDisplay();
}

void Switch::endTrackingWithTouch_withEvent(Touch* touch, Event* event) {
  if (!isTouchInside()) return;
  // The flag is flipped before the event goes out, so a handler that reads isOn gets the new
  // state.
  setOn_animated(!on_, true);
  sendActionsForControlEvents(ControlEventValueChanged, event);
}

void Switch::drawRect(GraphicsContext& ctx, const Rect&) {
  Rect b = makeRect(0, 0, kWidth, kHeight);
  Color track = on_ ? onTint_.value_or(Color::rgb255(76, 217, 100)) : Color::white(0.9, 1);
  ctx.setFillColor(track);
  ctx.fillRoundedRect(b, kHeight / 2);
  double d = kHeight - 4;
  // The thumb is 31 - 4 = 27 across with a 2-point margin, so its x is 51 - 2 - 27 = 22 when on
  // and 2 when off.
  Rect thumb = makeRect(on_ ? kWidth - 2 - d : 2, 2, d, d);
  ctx.setFillColor(thumbTint_.value_or(Color::white()));
  ctx.fillEllipse(thumb);
  if (!isEnabled()) {
    ctx.setFillColor(Color::white(1, 0.5));
    ctx.fillRoundedRect(b, kHeight / 2);
  }
}

}  // namespace os::ui
