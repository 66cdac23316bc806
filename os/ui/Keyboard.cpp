#include "os/ui/Keyboard.h"

#include <algorithm>

#include "os/system/NotificationCenter.h"
#include "os/ui/Window.h"

namespace os::ui {

Keyboard& Keyboard::shared() {
  static Keyboard k;
  return k;
}

Rect Keyboard::frameFor(double height) const {
  Rect s = Screen::main().bounds();
  return makeRect(0, s.height() - height, s.width(), height);
}

Rect Keyboard::frame() const { return visible_ ? frameFor(height_) : Rect{}; }

void Keyboard::post(const char* name, const Rect& begin, const Rect& end) {
  Boxed b, e;
  b.kind = e.kind = Boxed::Kind::Rect;
  b.rect = begin;
  e.rect = end;
  Dictionary info;
  info.set(kFrameBeginUserInfoKey, Value(b));
  info.set(kFrameEndUserInfoKey, Value(e));
  info.set(kAnimationDurationUserInfoKey, Value(kAnimationDuration));
  info.set(kAnimationCurveUserInfoKey, Value(kAnimationCurve));
  NotificationCenter::defaultCenter().postNotificationName_object_userInfo(name, Value(), info);
}

void Keyboard::postLater(const char* change, const char* name, const Rect& begin, const Rect& end) {
  if (didTimer_) didTimer_->invalidate();
  didTimer_ = RunLoop::main().after(
      kAnimationDuration,
      [this, change, name, begin, end] {
        didTimer_.reset();
        post(change, begin, end);
        if (name) post(name, begin, end);
      },
      RunLoopMode::Common);
}

void Keyboard::inputDidBecomeFirstResponder(View& input, const ViewRef& accessory) {
  double h = kHeight + (accessory ? accessory->height() : 0);
  Rect s = Screen::main().bounds();
  if (!visible_) {
    visible_ = true;
    height_ = h;
    Rect begin = makeRect(0, s.height(), s.width(), h), end = frameFor(h);
    post(kWillChangeFrameNotification, begin, end);
    post(kWillShowNotification, begin, end);
    if (avoidance_) lift(input);
    postLater(kDidChangeFrameNotification, kDidShowNotification, begin, end);
    return;
  }
  if (h != height_) {
    Rect begin = frameFor(height_), end = frameFor(h);
    height_ = h;
    post(kWillChangeFrameNotification, begin, end);
    postLater(kDidChangeFrameNotification, nullptr, begin, end);
  }
  if (avoidance_) {
    lower();
    lift(input);
  }
}

void Keyboard::inputDidResignFirstResponder(View&) {
  if (handOff_ > 0 || !visible_) return;
  Rect s = Screen::main().bounds();
  Rect begin = frameFor(height_), end = makeRect(0, s.height(), s.width(), height_);
  visible_ = false;
  post(kWillChangeFrameNotification, begin, end);
  post(kWillHideNotification, begin, end);
  lower();
  postLater(kDidChangeFrameNotification, kDidHideNotification, begin, end);
}

void Keyboard::setAvoidanceEnabled(bool on) {
  avoidance_ = on;
  if (!on) lower();
}

void Keyboard::lift(View& input) {
  WindowRef w = input.window();
  if (!w) return;
  // The window's top-level view that holds the input moves.
  ViewRef top;
  for (ViewRef v = input.selfRef(); v && v.get() != w.get(); v = v->superview()) top = v;
  if (!top) return;
  Rect r = input.convertRect_toView(input.bounds(), nullptr);
  double kbTop = frameFor(height_).minY();
  double overlap = r.maxY() + kAvoidanceMargin - kbTop;
  if (overlap <= 0) return;
  // Never further than the input's top reaching the top of the window.
  overlap = std::min(overlap, std::max(0.0, r.minY()));
  lifted_ = top;
  liftedFrom_ = top->transform();
  View::animateWithDuration(kAnimationDuration, [&] { top->setTransform(liftedFrom_.translated(0, -overlap)); });
}

void Keyboard::lower() {
  auto v = lifted_.lock();
  lifted_.reset();
  if (!v) return;
  AffineTransform t = liftedFrom_;
  View::animateWithDuration(kAnimationDuration, [&] { v->setTransform(t); });
}

void Keyboard::resetForTesting() {
  if (didTimer_) didTimer_->invalidate();
  didTimer_.reset();
  visible_ = false;
  height_ = 0;
  handOff_ = 0;
  language_ = "en-US";
  avoidance_ = true;
  lifted_.reset();
}

}  // namespace os::ui
