/*
 * Turns the touches a control receives into control events and runs the actions registered for
 * them. The touch handlers first update tracking, touch-inside and highlight, then send one
 * combined event mask, so an action reads the state that belongs to its event. Registrations sit
 * in one ordered list, each with its own mask; adding appends an entry, and removing clears bits
 * until none are left. The state setters do nothing when the value is unchanged.
 */
#include "os/ui/Control.h"
#include "os/runloop/Bind.h"

#include <algorithm>

namespace os::ui {

OS_REGISTER(Control) {}

Control::Control() = default;
Control::Control(const Rect& frame) : View(frame) {}

void Control::addTarget_action_forControlEvents(const ObjectRef& target, const std::string& selector, unsigned events) {
  Action a;
  a.target = target;
  // An expired weak pointer looks the same as one never set. This flag lets the sending code skip
  // actions whose target died and still run those added without a target.
  a.hasTarget = static_cast<bool>(target);
  a.name = selector;
  a.events = events;
  // The method is looked up at each send, and its arity picks the arguments: none, the sender, or
  // the sender and the event, with an empty Value in place of a null event.
  a.handler = bindWeak(target, [selector](Object& obj, Control& sender, Event* event) {
    Args args;
    if (const MethodInfo* m = obj.classInfo().findMethod(selector)) {
      if (m->arity >= 1) args.push_back(Value(sender.shared_from_this()));
      if (m->arity >= 2) args.push_back(event ? Value(event->shared_from_this()) : Value());
    }
    obj.performSelector(selector, args);  // an unknown selector is an error value, ignored
  });
  actions_.push_back(std::move(a));
}

void Control::addTarget_action_forControlEvents(const ObjectRef& target, Handler action, unsigned events,
                                                const std::string& name) {
  Action a;
  a.target = target;
  a.hasTarget = static_cast<bool>(target);
  a.name = name;
  a.handler = std::move(action);
  a.events = events;
  actions_.push_back(std::move(a));
}

void Control::addAction_forControlEvents(Handler action, unsigned events) {
  addTarget_action_forControlEvents(nullptr, std::move(action), events);
}

void Control::removeTarget_action_forControlEvents(const ObjectRef& target, const std::string& selector, unsigned events) {
  for (auto& a : actions_) {
    // A null target matches every entry, including those added without one.
    bool sameTarget = !target || a.target.lock() == target;
    // Only the given bits go: an entry for 0x41 (touch down and up inside) stays with 0x01 after
    // removal for 0x40.
    if (sameTarget && (selector.empty() || a.name == selector)) a.events &= ~events;
  }
  actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [](const Action& a) { return a.events == 0; }),
                 actions_.end());
}

unsigned Control::allControlEvents() const {
  unsigned e = 0;
  for (auto& a : actions_) e |= a.events;
  return e;
}

std::vector<ObjectRef> Control::allTargets() const {
  std::vector<ObjectRef> out;
  for (auto& a : actions_) {
    auto t = a.target.lock();
    if (t && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  }
  return out;
}

std::vector<std::string> Control::actionsForTarget_forControlEvent(const ObjectRef& target, unsigned event) const {
  std::vector<std::string> out;
  // A null target finds the entries without a target, and also those whose target has died.
  for (auto& a : actions_)
    if (a.target.lock() == target && (a.events & event)) out.push_back(a.name);
  return out;
}

void Control::sendActionsForControlEvents(unsigned events, Event* event) {
  // A handler may drop the last outside reference to this control, so it is held until the loop
  // ends.
  auto keep = shared_from_this();
  // Handlers may add or remove actions, which would invalidate iteration over the member. With the
  // copy, an action removed during the send still runs and one added waits for the next send.
  auto actions = actions_;
  for (auto& a : actions) {
    if (!(a.events & events)) continue;
    // Checked just before each call, so a target that dies in an earlier handler is skipped.
    if (a.hasTarget && !a.target.lock()) continue;
    if (a.handler) a.handler(*this, event);
  }
}

void Control::setEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  // Written directly, not through the setter, so that stateDidChange runs once for both changes.
  if (!e) highlighted_ = false;
  stateDidChange();
}

void Control::setSelected(bool s) {
  if (selected_ == s) return;
  selected_ = s;
  stateDidChange();
}

void Control::setHighlighted(bool h) {
  if (highlighted_ == h) return;
  highlighted_ = h;
  stateDidChange();
}

unsigned Control::state() const {
  unsigned s = ControlStateNormal;
  if (highlighted_) s |= ControlStateHighlighted;
  if (!enabled_) s |= ControlStateDisabled;
  if (selected_) s |= ControlStateSelected;
  return s;
}

bool Control::touchCountsInside(const Touch& t) const {
  Point p = t.locationInView(this);
  // Negative insets enlarge the rectangle: bounds of 100 by 40 at the origin accept x from -70 to
  // 170 and y from -70 to 110.
  return gfx::rectInset(bounds(), -kTrackingSlop, -kTrackingSlop).contains(p);
}

// A disabled control passes its touches on along the responder chain.
void Control::touchesBegan_withEvent(const Touches& touches, Event* event) {
  if (!enabled_) return View::touchesBegan_withEvent(touches, event);
  auto keep = shared_from_this();
  // Only the first touch is followed; the list must not be empty.
  Touch& t = *touches.front();
  touchInside_ = true;
  tracking_ = beginTrackingWithTouch_withEvent(t, event);
  setHighlighted(true);
  unsigned e = ControlEventTouchDown;
  if (t.tapCount() > 1) e |= ControlEventTouchDownRepeat;
  sendActionsForControlEvents(e, event);
}

void Control::touchesMoved_withEvent(const Touches& touches, Event* event) {
  if (!enabled_) return View::touchesMoved_withEvent(touches, event);
  auto keep = shared_from_this();
  Touch& t = *touches.front();
  bool inside = touchCountsInside(t);
  // The previous value must be read before it is overwritten, as it decides enter and exit.
  // Leaving the area sends drag outside and drag exit together.
  bool was = touchInside_;
  touchInside_ = inside;
  setHighlighted(inside);
  // Once a hook returns false, no further tracking hook runs for this touch, but highlighting and
  // events continue.
  if (tracking_) tracking_ = continueTrackingWithTouch_withEvent(t, event);
  unsigned e = inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
  if (inside && !was) e |= ControlEventTouchDragEnter;
  if (!inside && was) e |= ControlEventTouchDragExit;
  sendActionsForControlEvents(e, event);
}

void Control::touchesEnded_withEvent(const Touches& touches, Event* event) {
  if (!enabled_) return View::touchesEnded_withEvent(touches, event);
  auto keep = shared_from_this();
  Touch& t = *touches.front();
  bool inside = touchCountsInside(t);
  touchInside_ = inside;
  if (tracking_) endTrackingWithTouch_withEvent(&t, event);
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(inside ? (ControlEventTouchUpInside | ControlEventPrimaryActionTriggered)
                                     : ControlEventTouchUpOutside,
                              event);
  // Cleared only after sending, so actions can still ask whether the touch ended inside.
  touchInside_ = false;
}

void Control::touchesCancelled_withEvent(const Touches& touches, Event* event) {
  if (!enabled_) return View::touchesCancelled_withEvent(touches, event);
  auto keep = shared_from_this();
  if (tracking_) cancelTrackingWithEvent(event);
  tracking_ = false;
  touchInside_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(ControlEventTouchCancel, event);
}

}  // namespace os::ui
