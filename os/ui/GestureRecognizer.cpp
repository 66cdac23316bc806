/*
 * Turns touches into tap, long press, pan, screen-edge pan and swipe gestures, and calls the
 * targets as a gesture's state changes. The handleTouches methods keep the list of tracked touches
 * and pass events to the subclass hooks, which judge movement, finger count and time and then call
 * setState. There delegates and the view may refuse, a required failure is waited for, and rivals
 * on the same touches are stopped. After a gesture has ended, been cancelled or failed, new
 * touches are ignored until resetIfFinished has put the recogniser back to Possible.
 */
#include "os/ui/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "os/runloop/Bind.h"
#include "os/runloop/Clock.h"
#include "os/ui/View.h"
#include "os/ui/Window.h"

namespace os::ui {

OS_REGISTER(GestureRecognizer) {}
OS_REGISTER(TapGestureRecognizer) {}
OS_REGISTER(LongPressGestureRecognizer) {}
OS_REGISTER(PanGestureRecognizer) {}
OS_REGISTER(ScreenEdgePanGestureRecognizer) {}
OS_REGISTER(SwipeGestureRecognizer) {}

namespace {
double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
bool terminal(GestureState s) {
  return s == GestureState::Ended || s == GestureState::Cancelled || s == GestureState::Failed;
}
// In these states the targets have already been told of the gesture, so stopping it means
// Cancelled, which they hear of, and not Failed, which is silent.
bool active(GestureState s) { return s == GestureState::Began || s == GestureState::Changed; }
}  // namespace

GestureRecognizer::GestureRecognizer() = default;
GestureRecognizer::~GestureRecognizer() = default;

// ---------------------------------------------------------------- targets

void GestureRecognizer::addTarget_action(const ObjectRef& target, const std::string& selector) {
  Target t;
  t.target = target;
  // Tells an action whose target has died from one that never had a target, since both weak
  // pointers lock to null.
  t.hasTarget = true;
  t.name = selector;
  t.action = bindWeak(target, [selector](Object& obj, GestureRecognizer& g) {
    Args args;
    // The method is looked up when the action fires, and one that takes no argument is sent none.
    const MethodInfo* m = obj.classInfo().findMethod(selector);
    if (m && m->arity >= 1) args.push_back(Value(g.shared_from_this()));
    obj.performSelector(selector, args);  // an unknown selector is an error value, ignored
  });
  targets_.push_back(std::move(t));
}

void GestureRecognizer::addTarget_action(const ObjectRef& target, Action action, const std::string& name) {
  Target t;
  t.target = target;
  t.hasTarget = static_cast<bool>(target);
  t.name = name;
  t.action = std::move(action);
  targets_.push_back(std::move(t));
}

void GestureRecognizer::addAction(Action action) { addTarget_action(nullptr, std::move(action)); }

void GestureRecognizer::removeTarget_action(const ObjectRef& target, const std::string& selector) {
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                [&](const Target& t) {
                                  // A null target matches every entry. An entry whose target has
                                  // died locks to null, so it does not match a live target given
                                  // here.
                                  bool sameTarget = !target || t.target.lock() == target;
                                  return sameTarget && (selector.empty() || t.name == selector);
                                }),
                 targets_.end());
}

void GestureRecognizer::sendActions() {
  // Works on a copy, so an action may add or remove targets during the loop; a target removed by
  // an earlier action still gets this call.
  auto targets = targets_;
  auto keep = shared_from_this();
  for (auto& t : targets) {
    if (t.hasTarget && !t.target.lock()) continue;
    if (t.action) t.action(*this);
  }
}

// ---------------------------------------------------------------- state machine

void GestureRecognizer::setEnabled(bool e) {
  // Disabling stops a gesture at once: a running one is cancelled and its targets hear of it,
  // while one still undecided fails silently.
  enabled_ = e;
  if (!e) {
    if (active(state_)) setState(GestureState::Cancelled);
    else if (state_ == GestureState::Possible && !touches_.empty()) setState(GestureState::Failed);
  }
}

void GestureRecognizer::requireGestureRecognizerToFail(const GestureRecognizerRef& other) {
  // A recogniser required to fail before itself would wait for its own failure and never
  // recognise.
  if (!other || other.get() == this) return;
  requiredToFail_.push_back(other);
  other->dependents_.push_back(std::static_pointer_cast<GestureRecognizer>(shared_from_this()));
}

bool GestureRecognizer::waitingForFailure() const {
  for (auto& w : requiredToFail_) {
    auto r = w.lock();
    if (!r) continue;
    // An idle recogniser, Possible with no touches seen since its reset, holds nobody up.
    // inProgress_ covers the pause inside a double tap, when no finger is down but the gesture may
    // still succeed.
    if (r->state_ == GestureState::Possible && (!r->touches_.empty() || r->pending_ || r->inProgress_)) return true;
  }
  return false;
}

bool GestureRecognizer::canPrevent(GestureRecognizer& other) {
  auto d1 = delegate_.lock();
  auto d2 = other.delegate_.lock();
  // One delegate's yes is enough for both to go on. Each delegate is asked with its own recogniser
  // as the first argument.
  bool together = (d1 && d1->gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(*this, other)) ||
                  (d2 && d2->gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(other, *this));
  return !together;
}

void GestureRecognizer::setState(GestureState s) {
  // Delegates and actions called below may drop the last outside reference to this recogniser.
  auto keep = shared_from_this();
  // Changed may repeat, because each movement of a running gesture must reach the targets; any
  // other repeated state is ignored.
  if (s == state_ && s != GestureState::Changed) return;
  bool recognizing = state_ == GestureState::Possible && (s == GestureState::Began || s == GestureState::Ended);
  if (recognizing) {
    auto d = delegate_.lock();
    ViewRef v = view();
    // A refusal becomes Failed, so no action is sent, but the recognisers that wait for this one
    // are still told below.
    if ((d && !d->gestureRecognizerShouldBegin(*this)) || (v && !v->gestureRecognizerShouldBegin(*this))) {
      s = GestureState::Failed;
      recognizing = false;
    } else if (waitingForFailure()) {
      // The state stays Possible while waiting, and otherChanged later applies the kept state or
      // fails. A single tap that requires a double tap to fail waits here after the first lift,
      // until the double tap's 0.35 s timer fails it.
      pending_ = true;
      pendingState_ = s;
      return;
    }
  }
  // A transition that goes through replaces one that was waiting. The state is set before the
  // others are stopped, so calls coming back from them see this gesture as recognised.
  pending_ = false;
  state_ = s;
  if (recognizing) {
    // Others on the same touches stop, unless allowed to recognise together.
    for (auto& t : touches_) {
      for (auto& w : t->gestureRecognizers()) {
        auto other = w.lock();
        if (!other || other.get() == this || !canPrevent(*other)) continue;
        // A rival that is undecided fails silently and a running one is cancelled with its actions
        // sent. One already finished is left alone.
        if (other->state_ == GestureState::Possible) other->setState(GestureState::Failed);
        else if (active(other->state_)) other->setState(GestureState::Cancelled);
      }
    }
    if (cancelsTouchesInView_) {
      for (auto& t : touches_) {
        // The flag lives on the touch, so its view hears of the cancel once even when two
        // recognisers that may run together both recognise.
        if (t->viewCancelled_) continue;
        t->viewCancelled_ = true;
        if (ViewRef tv = t->view()) {
          Event ev;
          tv->touchesCancelled_withEvent({t}, &ev);
        }
      }
    }
  }
  if (s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended || s == GestureState::Cancelled)
    sendActions();
  // Runs over a copy because a dependent released here may send its actions, and those may add new
  // dependents.
  for (auto& w : std::vector<std::weak_ptr<GestureRecognizer>>(dependents_))
    if (auto d = w.lock()) d->otherChanged(*this);
  // With no touches left, as when a timer ends the gesture, no touch event will follow to prompt
  // the reset. While touches remain, the state stays terminal and later touches are ignored.
  if (terminal(state_) && touches_.empty()) resetIfFinished();
}

void GestureRecognizer::otherChanged(GestureRecognizer& other) {
  if (!pending_) return;
  // The required gesture succeeded, so the waiting one fails. Clearing pending_ first keeps this
  // from being handled again by a nested call.
  if (other.state_ == GestureState::Began || other.state_ == GestureState::Ended) {
    pending_ = false;
    // A failure or cancel lets the kept state through, but not before all the other required
    // recognisers have stopped holding it up.
    setState(GestureState::Failed);
  } else if (!waitingForFailure()) {
    pending_ = false;
    setState(pendingState_);
  }
}

void GestureRecognizer::resetIfFinished() {
  // A recogniser still in Possible is not reset, which is how a double tap keeps its count between
  // the two taps.
  if (pending_ || !terminal(state_) || !touches_.empty()) return;
  state_ = GestureState::Possible;
  inProgress_ = false;
  reset();
}

bool GestureRecognizer::isTracking(const Touch& t) const {
  return std::any_of(touches_.begin(), touches_.end(), [&](const TouchRef& x) { return x.get() == &t; });
}

Point GestureRecognizer::centroidInWindow() const {
  // After the fingers are gone the last known centre stands in, so an action sent late, such as a
  // tap that waited for a failure, still has a location. Touches at (10, 20) and (30, 40) give
  // (20, 30).
  if (touches_.empty()) return lastLocation_;
  Point c;
  for (auto& t : touches_) {
    c.x += t->locationInWindow().x;
    c.y += t->locationInWindow().y;
  }
  c.x /= double(touches_.size());
  c.y /= double(touches_.size());
  return c;
}

Point GestureRecognizer::locationInView(const View* view) const {
  Point w = centroidInWindow();
  return view ? view->convertPoint_fromView(w, nullptr) : w;
}

void GestureRecognizer::handleTouchesBegan(const Touches& touches, Event& event) {
  // After the gesture is over further fingers are not tracked, but a running gesture does take
  // them.
  if (!enabled_ || terminal(state_)) return;
  auto keep = shared_from_this();
  // Added before the hook runs, so the subclasses count the new fingers in touches().
  for (auto& t : touches) touches_.push_back(t);
  inProgress_ = true;
  lastLocation_ = centroidInWindow();
  touchesBegan(touches, event);
}

void GestureRecognizer::handleTouchesMoved(const Touches& touches, Event& event) {
  Touches mine;
  for (auto& t : touches)
    if (isTracking(*t)) mine.push_back(t);
  if (mine.empty() || terminal(state_)) return;
  auto keep = shared_from_this();
  lastLocation_ = centroidInWindow();
  touchesMoved(mine, event);
}

void GestureRecognizer::handleTouchesEnded(const Touches& touches, Event& event) {
  Touches mine;
  for (auto& t : touches)
    if (isTracking(*t)) mine.push_back(t);
  if (mine.empty()) return;
  auto keep = shared_from_this();
  lastLocation_ = centroidInWindow();
  // The hook runs while the lifted touches are still listed, because subclasses compare the number
  // that ended with the number tracked. A finished recogniser skips the hook but still lets go of
  // the touches, without which it could not reset.
  if (!terminal(state_)) touchesEnded(mine, event);
  for (auto& t : mine) touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
}

void GestureRecognizer::handleTouchesCancelled(const Touches& touches, Event& event) {
  Touches mine;
  for (auto& t : touches)
    if (isTracking(*t)) mine.push_back(t);
  if (mine.empty()) return;
  auto keep = shared_from_this();
  if (!terminal(state_)) touchesCancelled(mine, event);
  for (auto& t : mine) touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
}

void GestureRecognizer::touchesCancelled(const Touches&, Event&) {
  // The targets heard of a running gesture and must be told that it stopped; an undecided one just
  // fails.
  if (active(state_)) setState(GestureState::Cancelled);
  else if (state_ == GestureState::Possible) setState(GestureState::Failed);
}

// ---------------------------------------------------------------- tap

void TapGestureRecognizer::touchesBegan(const Touches&, Event&) {
  // The next finger arrived in time, so the pause timer must not fail the gesture while this tap
  // is being made.
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
  if (static_cast<int>(touches().size()) > numberOfTouchesRequired) {
    setState(GestureState::Failed);
    return;
  }
  // Taken again for each finger, because a new one moves the centre. With a finger at x = 0 and a
  // second at x = 100 the centre jumps to 50, which would otherwise count as movement beyond the
  // 10 allowed.
  start_ = centroidInWindow();
}

void TapGestureRecognizer::touchesMoved(const Touches&, Event&) {
  if (dist(centroidInWindow(), start_) > kAllowableMovement) setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesEnded(const Touches& ended, Event&) {
  if (ended.size() < touches().size()) return;  // other fingers still down
  if (static_cast<int>(touches().size()) < numberOfTouchesRequired) {
    setState(GestureState::Failed);
    return;
  }
  // With two taps required, the first lift makes the count 1 and starts the timer, and the second
  // makes it 2 and recognises.
  ++taps_;
  if (taps_ >= numberOfTapsRequired) {
    setState(GestureState::Ended);
    return;
  }
  timer_ = RunLoop::main().after(kTapInterval, bindWeak(this, [](TapGestureRecognizer& self) {
    if (self.state() == GestureState::Possible) self.setState(GestureState::Failed);
  }), RunLoopMode::Common);
}

void TapGestureRecognizer::reset() {
  // Without this the count would carry over, and the next gesture would need fewer taps.
  taps_ = 0;
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
}

// ---------------------------------------------------------------- long press

void LongPressGestureRecognizer::touchesBegan(const Touches&, Event&) {
  if (static_cast<int>(touches().size()) > numberOfTouchesRequired) {
    setState(GestureState::Failed);
    return;
  }
  start_ = centroidInWindow();
  // The press time runs from the moment the last required finger is down.
  if (static_cast<int>(touches().size()) < numberOfTouchesRequired) return;
  timer_ = RunLoop::main().after(minimumPressDuration, bindWeak(this, [](LongPressGestureRecognizer& self) {
    // The press may have failed or been lifted since the timer was set, so both are checked when
    // it fires.
    if (self.state() == GestureState::Possible && self.numberOfTouches() > 0) self.setState(GestureState::Began);
  }), RunLoopMode::Common);
}

void LongPressGestureRecognizer::touchesMoved(const Touches&, Event&) {
  // Movement matters in two ways: before the press begins, going beyond the allowance fails it;
  // afterwards each move is reported as Changed, however far it goes.
  if (state() == GestureState::Possible) {
    if (dist(centroidInWindow(), start_) > allowableMovement) setState(GestureState::Failed);
  } else if (active(state())) {
    setState(GestureState::Changed);
  }
}

void LongPressGestureRecognizer::touchesEnded(const Touches&, Event&) {
  // A lift before the minimum duration finds the state still Possible, so a short touch fails.
  if (active(state())) setState(GestureState::Ended);
  else setState(GestureState::Failed);
}

void LongPressGestureRecognizer::reset() {
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
}

// ---------------------------------------------------------------- pan

namespace {
// A window-coordinates vector in a view's coordinates (no translation).
Point vectorToView(Point v, const View* view) {
  if (!view) return v;
  // Only the linear part of the transform is applied, since an offset has no meaning for a
  // difference of two points. In a view drawn at twice its size, a window movement of (20, 0) is
  // (10, 0).
  AffineTransform m = view->transformToWindow().inverted();
  return {m.a * v.x + m.c * v.y, m.b * v.x + m.d * v.y};
}
Point vectorFromView(Point v, const View* view) {
  if (!view) return v;
  AffineTransform m = view->transformToWindow();
  return {m.a * v.x + m.c * v.y, m.b * v.x + m.d * v.y};
}
}  // namespace

void PanGestureRecognizer::touchesBegan(const Touches& touches, Event&) {
  if (this->touches().size() > maximumNumberOfTouches) {
    // One finger too many stops a pan that has not begun; a pan under way goes on.
    if (state() == GestureState::Possible) setState(GestureState::Failed);
    return;
  }
  // Each finger that lands before the pan begins restarts the measurement, so the jump of the
  // centre is not taken for movement.
  if (state() == GestureState::Possible) {
    start_ = centroidInWindow();
    translationBase_ = {};
    last_ = start_;
    lastTime_ = touches.front()->timestamp();
    velocity_ = {};
  }
}

void PanGestureRecognizer::touchesMoved(const Touches& touches, Event&) {
  Point c = centroidInWindow();
  double t = touches.front()->timestamp();
  // Synthesised touches may come without time passing; count such a step as one
  // frame (1/60 s).
  double dt = t - lastTime_ > 1e-9 ? t - lastTime_ : 1.0 / 60;
  // Computed before setState, so the actions it sends read the velocity of this very move. A step
  // of 5 points in 0.01 s gives 500 points per second.
  velocity_ = {(c.x - last_.x) / dt, (c.y - last_.y) / dt};
  last_ = c;
  lastTime_ = t;
  if (state() == GestureState::Possible) {
    if (this->touches().size() < minimumNumberOfTouches) return;
    // The start point stays where the touch landed, so the first translation includes the
    // hysteresis: from x = 100 to x = 112 the pan begins with a translation of 12.
    if (dist(c, start_) > kHysteresis) setState(mayBegin(start_) ? GestureState::Began : GestureState::Failed);
  } else if (active(state())) {
    setState(GestureState::Changed);
  }
}

void PanGestureRecognizer::touchesEnded(const Touches& ended, Event&) {
  // Fingers are still down, so the pan goes on with those that remain.
  if (ended.size() < this->touches().size()) return;
  if (active(state())) setState(GestureState::Ended);
  else setState(GestureState::Failed);
}

void PanGestureRecognizer::reset() {
  translationBase_ = {};
  velocity_ = {};
}

Point PanGestureRecognizer::translationInView(const View* view) const {
  Point c = centroidInWindow();
  Point v{c.x - start_.x + translationBase_.x, c.y - start_.y + translationBase_.y};
  return vectorToView(v, view);
}

void PanGestureRecognizer::setTranslation_inView(Point translation, const View* view) {
  Point w = vectorFromView(translation, view);
  Point c = centroidInWindow();
  // Picks the base that makes translationInView return the given value at the present centre. If
  // the pan has moved 30 and is set to 0, the base becomes -30, and after 5 more points the
  // translation reads 5.
  translationBase_ = {w.x - (c.x - start_.x), w.y - (c.y - start_.y)};
}

Point PanGestureRecognizer::velocityInView(const View* view) const { return vectorToView(velocity_, view); }

// ---------------------------------------------------------------- screen edge

void ScreenEdgePanGestureRecognizer::touchesBegan(const Touches& touches, Event& event) {
  // The base class runs first because it sets start_. Failing right at touch-down, before any
  // movement, frees the recognisers that wait for this one.
  PanGestureRecognizer::touchesBegan(touches, event);
  if (state() == GestureState::Possible && !mayBegin(start_)) setState(GestureState::Failed);
}

bool ScreenEdgePanGestureRecognizer::mayBegin(Point p) const {
  Rect b = Screen::main().bounds();
  // Measures against the window when the view is in one, as start_ is in window coordinates. With
  // a right edge at 320 the pan must start at x = 300 or beyond, and one matching edge out of
  // those selected is enough.
  if (ViewRef v = view()) {
    if (WindowRef w = v->window()) b = w->bounds();
  }
  return ((edges & RectEdgeLeft) && p.x <= b.minX() + kEdgeWidth) ||
         ((edges & RectEdgeRight) && p.x >= b.maxX() - kEdgeWidth) ||
         ((edges & RectEdgeTop) && p.y <= b.minY() + kEdgeWidth) ||
         ((edges & RectEdgeBottom) && p.y >= b.maxY() - kEdgeWidth);
}

// ---------------------------------------------------------------- swipe

void SwipeGestureRecognizer::touchesBegan(const Touches&, Event&) {
  if (static_cast<int>(touches().size()) > numberOfTouchesRequired) {
    setState(GestureState::Failed);
    return;
  }
  // A finger joining later restarts the distance from the new centre.
  start_ = centroidInWindow();
}

void SwipeGestureRecognizer::touchesMoved(const Touches&, Event&) {
  Point c = centroidInWindow();
  double dx = c.x - start_.x, dy = c.y - start_.y;
  struct Dir { unsigned bit; double along, across; } dirs[] = {
      {SwipeDirectionRight, dx, std::fabs(dy)}, {SwipeDirectionLeft, -dx, std::fabs(dy)},
      {SwipeDirectionDown, dy, std::fabs(dx)}, {SwipeDirectionUp, -dy, std::fabs(dx)}};
  for (auto& d : dirs) {
    // Sideways drift may be at most half the distance along. A move of (60, 20) is a swipe right,
    // as 20 is within 30; (60, 40) matches no row and leaves the gesture undecided.
    if (d.along < kMinimumDistance || d.across > d.along / 2) continue;
    // A clear swipe in a direction not asked for, or with too few fingers, fails instead of
    // waiting for the movement to turn.
    if ((direction & d.bit) && static_cast<int>(touches().size()) >= numberOfTouchesRequired) setState(GestureState::Ended);
    else setState(GestureState::Failed);
    return;
  }
}

void SwipeGestureRecognizer::touchesEnded(const Touches&, Event&) {
  // The fingers lifted before going far enough in one direction.
  if (state() == GestureState::Possible) setState(GestureState::Failed);
}

}  // namespace os::ui
