#pragma once
// os::ui::Control — a view that turns touches into control events and sends them to
// targets and actions (the platform's control): tracking, highlighting, the
// enabled and selected states, and target/action per event mask.

#include <functional>
#include <string>
#include <vector>

#include "os/ui/View.h"

namespace os::ui {

// The platform's control events (same bits).
enum ControlEvents : unsigned {
  ControlEventTouchDown = 1 << 0,
  ControlEventTouchDownRepeat = 1 << 1,
  ControlEventTouchDragInside = 1 << 2,
  ControlEventTouchDragOutside = 1 << 3,
  ControlEventTouchDragEnter = 1 << 4,
  ControlEventTouchDragExit = 1 << 5,
  ControlEventTouchUpInside = 1 << 6,
  ControlEventTouchUpOutside = 1 << 7,
  ControlEventTouchCancel = 1 << 8,
  ControlEventValueChanged = 1 << 12,
  ControlEventPrimaryActionTriggered = 1 << 13,
  ControlEventEditingDidBegin = 1 << 16,
  ControlEventEditingChanged = 1 << 17,
  ControlEventEditingDidEnd = 1 << 18,
  ControlEventEditingDidEndOnExit = 1 << 19,
  ControlEventAllTouchEvents = 0x00000FFF,
  ControlEventAllEditingEvents = 0x000F0000,
  ControlEventAllEvents = 0xFFFFFFFF,
};

// The platform's control states (bits; Normal is 0).
enum ControlState : unsigned {
  ControlStateNormal = 0,
  ControlStateHighlighted = 1 << 0,
  ControlStateDisabled = 1 << 1,
  ControlStateSelected = 1 << 2,
};

enum class ContentHorizontalAlignment { Center = 0, Left = 1, Right = 2, Fill = 3 };
enum class ContentVerticalAlignment { Center = 0, Top = 1, Bottom = 2, Fill = 3 };

class Control : public View {
  OS_CLASS(Control, View)
 public:
  using Handler = std::function<void(Control& sender, Event* event)>;

  Control();
  explicit Control(const Rect& frame);

  // Targets and actions. A target is held weakly: its actions stop when it dies.
  // The selector form sends the selector to the target dynamically with the sender
  // (and the event) as arguments, as many as the method takes.
  void addTarget_action_forControlEvents(const ObjectRef& target, const std::string& selector, unsigned events);
  // A typed action; `name` identifies it for removal.
  void addTarget_action_forControlEvents(const ObjectRef& target, Handler action, unsigned events,
                                         const std::string& name = "");
  // An action without a target.
  void addAction_forControlEvents(Handler action, unsigned events);
  // Removes actions for the events: of that target (every target when null), with
  // that selector or name (all when empty).
  void removeTarget_action_forControlEvents(const ObjectRef& target, const std::string& selector, unsigned events);
  // The events some action is registered for.
  unsigned allControlEvents() const;
  std::vector<ObjectRef> allTargets() const;
  // The selectors or names registered for a target and event.
  std::vector<std::string> actionsForTarget_forControlEvent(const ObjectRef& target, unsigned event) const;
  // Sends the actions registered for any of the events, in registration order.
  void sendActionsForControlEvents(unsigned events, Event* event = nullptr);

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool e);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h);
  unsigned state() const;
  ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(ContentHorizontalAlignment a) { hAlign_ = a; setNeedsLayout(); }
  ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(ContentVerticalAlignment a) { vAlign_ = a; setNeedsLayout(); }

  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }

  // Tracking hooks (return false to stop tracking).
  virtual bool beginTrackingWithTouch_withEvent(Touch& touch, Event* event) { return true; }
  virtual bool continueTrackingWithTouch_withEvent(Touch& touch, Event* event) { return true; }
  virtual void endTrackingWithTouch_withEvent(Touch* touch, Event* event) {}
  virtual void cancelTrackingWithEvent(Event* event) {}

  void touchesBegan_withEvent(const Touches& touches, Event* event) override;
  void touchesMoved_withEvent(const Touches& touches, Event* event) override;
  void touchesEnded_withEvent(const Touches& touches, Event* event) override;
  void touchesCancelled_withEvent(const Touches& touches, Event* event) override;

  // How far outside its bounds a tracked touch still counts as inside.
  static constexpr double kTrackingSlop = 70;

 protected:
  virtual void stateDidChange() { setNeedsLayout(); setNeedsDisplay(); }

 private:
  struct Action {
    std::weak_ptr<Object> target;
    bool hasTarget = false;
    std::string name;
    Handler handler;
    unsigned events = 0;
  };
  bool touchCountsInside(const Touch& t) const;
  std::vector<Action> actions_;
  bool enabled_ = true, selected_ = false, highlighted_ = false;
  bool tracking_ = false, touchInside_ = false;
  ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
  ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
};

}  // namespace os::ui
