#include "os/ui/Window.h"

#include <algorithm>
#include <cmath>

#include "os/runloop/Bind.h"
#include "os/runloop/Clock.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/Button.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Switch.h"
#include "os/ui/TextField.h"

namespace os::ui {

OS_REGISTER(Window) {}

namespace {
std::weak_ptr<Window>& keyWindowRef() {
  static std::weak_ptr<Window> w;
  return w;
}
std::weak_ptr<Responder>& applicationRef() {
  static std::weak_ptr<Responder> a;
  return a;
}
// Taps closer together than this in time and place count as one multiple tap.
constexpr double kMultiTapInterval = 0.35;
constexpr double kMultiTapDistance = 20;
}  // namespace

Window::Window() : View(Screen::main().bounds()) {}
Window::Window(const Rect& frame) : View(frame) {}
Window::~Window() = default;

WindowRef Window::keyWindow() { return keyWindowRef().lock(); }

void Window::makeKeyWindow() { keyWindowRef() = std::static_pointer_cast<Window>(shared_from_this()); }

void Window::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
  layoutIfNeeded();
}

bool Window::isKeyWindow() const { return keyWindowRef().lock().get() == this; }

void Window::setRootViewController(const ResponderRef& controller) {
  if (root_ == controller) return;
  if (root_) {
    if (ViewRef old = root_->controllerView(); old && old->superview().get() == this) old->removeFromSuperview();
  }
  root_ = controller;
  if (root_) {
    if (ViewRef v = root_->controllerView()) {
      v->setFrame(bounds());
      addSubview(v);
    }
  }
}

void Window::setApplicationResponder(const std::weak_ptr<Responder>& app) { applicationRef() = app; }

ResponderRef Window::nextResponder() const {
  if (auto c = viewController()) return c;
  return applicationRef().lock();
}

void Window::scheduleLayout() {
  if (layoutScheduled_) return;
  // A window going away (its views let go of their controllers, which take their
  // views out) has nothing left to lay out.
  if (weak_from_this().expired()) return;
  layoutScheduled_ = true;
  RunLoop::main().post(bindWeak(this, [](Window& w) {
    w.layoutScheduled_ = false;
    w.layoutIfNeeded();
  }));
}

// ---------------------------------------------------------------- touches

TouchRef Window::touchDown(Point p) {
  layoutIfNeeded();
  auto touch = std::make_shared<Touch>();
  double now = Clock::now();
  touch->phase_ = TouchPhase::Began;
  touch->timestamp_ = now;
  touch->location_ = touch->previous_ = p;
  touch->window_ = std::static_pointer_cast<Window>(shared_from_this());
  ViewRef hit = hitTest(p, nullptr);
  touch->view_ = hit;
  if (lastTapTime_ >= 0 && now - lastTapTime_ <= kMultiTapInterval &&
      std::hypot(p.x - lastTapPoint_.x, p.y - lastTapPoint_.y) <= kMultiTapDistance)
    touch->tapCount_ = lastTapCount_ + 1;
  else
    touch->tapCount_ = 1;
  // A button's own action is a single tap, and so is a text field's taking focus: a
  // single-tap recogniser of a view around the control that would cancel the
  // control's touches does not take that tap from it (one that leaves the touches
  // alone still hears it). Screens end editing with such a recogniser, over fields.
  // A finger held on such a control is the control's too: a long press around it that
  // would cancel its touches does not hear that finger, so a button stays pressed (its
  // pressed picture shown) however long it is held and acts when the finger lifts on
  // it. A finger that moves still goes to the pans and swipes around it.
  View* control = nullptr;
  for (View* v = hit.get(); v && !control; v = v->superview().get())
    if ((dynamic_cast<Button*>(v) || dynamic_cast<Switch*>(v) || dynamic_cast<TextField*>(v)) &&
        static_cast<Control*>(v)->isEnabled())
      control = v;
  bool aroundControl = false;
  for (View* v = hit.get(); v; v = v->superview().get()) {
    for (auto& r : v->gestureRecognizers()) {
      if (!r->isEnabled()) continue;
      if (auto tap = dynamic_cast<TapGestureRecognizer*>(r.get());
          aroundControl && tap && tap->cancelsTouchesInView() && tap->numberOfTapsRequired == 1 &&
          tap->numberOfTouchesRequired == 1)
        continue;
      if (aroundControl && r->cancelsTouchesInView() && dynamic_cast<LongPressGestureRecognizer*>(r.get())) continue;
      auto d = r->delegate();
      if (d && !d->gestureRecognizer_shouldReceiveTouch(*r, *touch)) continue;
      touch->recognizers_.push_back(r);
    }
    if (v == control) aroundControl = true;
  }
  // A finger that starts at the screen's edge is the edge's first: the edge swipe
  // back wins over the pan of a list under it (the nearest edge recogniser first).
  std::stable_partition(touch->recognizers_.begin(), touch->recognizers_.end(), [](const auto& w) {
    auto r = w.lock();
    return r && dynamic_cast<ScreenEdgePanGestureRecognizer*>(r.get()) != nullptr;
  });
  active_.push_back(touch);
  deliver(touch, TouchPhase::Began);
  return touch;
}

void Window::touchMove(const TouchRef& touch, Point p) {
  if (!touch || std::find(active_.begin(), active_.end(), touch) == active_.end()) return;
  touch->previous_ = touch->location_;
  touch->location_ = p;
  touch->timestamp_ = Clock::now();
  touch->phase_ = TouchPhase::Moved;
  deliver(touch, TouchPhase::Moved);
}

void Window::touchUp(const TouchRef& touch, Point p) {
  if (!touch || std::find(active_.begin(), active_.end(), touch) == active_.end()) return;
  touch->previous_ = touch->location_;
  touch->location_ = p;
  touch->timestamp_ = Clock::now();
  touch->phase_ = TouchPhase::Ended;
  active_.erase(std::remove(active_.begin(), active_.end(), touch), active_.end());
  lastTapTime_ = touch->timestamp_;
  lastTapPoint_ = p;
  lastTapCount_ = touch->tapCount_;
  deliver(touch, TouchPhase::Ended);
}

void Window::touchCancel(const TouchRef& touch) {
  if (!touch || std::find(active_.begin(), active_.end(), touch) == active_.end()) return;
  touch->phase_ = TouchPhase::Cancelled;
  touch->timestamp_ = Clock::now();
  active_.erase(std::remove(active_.begin(), active_.end(), touch), active_.end());
  deliver(touch, TouchPhase::Cancelled);
}

void Window::tap(Point p) {
  TouchRef t = touchDown(p);
  touchUp(t, p);
}

void Window::drag(Point from, Point to, int steps) {
  TouchRef t = touchDown(from);
  steps = std::max(steps, 1);
  for (int i = 1; i <= steps; ++i) {
    double f = double(i) / steps;
    touchMove(t, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
  }
  touchUp(t, to);
}

void Window::deliver(const TouchRef& touch, TouchPhase phase) {
  auto keep = shared_from_this();
  Event event;
  event.timestamp_ = touch->timestamp_;
  event.touches_ = active_;
  if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) event.touches_.push_back(touch);
  Touches one{touch};
  std::vector<GestureRecognizerRef> recognizers;
  for (auto& w : touch->recognizers_)
    if (auto r = w.lock()) recognizers.push_back(r);
  for (auto& r : recognizers) {
    switch (phase) {
      case TouchPhase::Began: r->handleTouchesBegan(one, event); break;
      case TouchPhase::Moved: r->handleTouchesMoved(one, event); break;
      case TouchPhase::Ended: r->handleTouchesEnded(one, event); break;
      case TouchPhase::Cancelled: r->handleTouchesCancelled(one, event); break;
      default: break;
    }
  }
  ViewRef view = touch->view();
  if (view && !touch->viewCancelled_) {
    switch (phase) {
      case TouchPhase::Began: view->touchesBegan_withEvent(one, &event); break;
      case TouchPhase::Moved: view->touchesMoved_withEvent(one, &event); break;
      case TouchPhase::Ended: view->touchesEnded_withEvent(one, &event); break;
      case TouchPhase::Cancelled: view->touchesCancelled_withEvent(one, &event); break;
      default: break;
    }
  }
  if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
    for (auto& r : recognizers) r->resetIfFinished();
  }
}

}  // namespace os::ui
