#pragma once
// os::ui::Responder — the root of everything that takes part in event handling
// (views, windows, and the view controllers of the next UI layer), with the
// responder chain, first-responder status and the touch entry points; Touch and
// Event, what a touch delivers.

#include <memory>
#include <vector>

#include "os/core/Object.h"
#include "os/ui/Types.h"

namespace os::ui {

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

class Touch : public os::Object {
 public:
  TouchPhase phase() const { return phase_; }
  int tapCount() const { return tapCount_; }
  double timestamp() const { return timestamp_; }
  // The view the touch began in (hit-tested) and its window.
  ViewRef view() const { return view_.lock(); }
  WindowRef window() const;
  // The location in a view's coordinates (null view: the window's).
  Point locationInView(const View* view) const;
  Point previousLocationInView(const View* view) const;
  Point locationInWindow() const { return location_; }
  const std::vector<std::weak_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

 private:
  friend class Window;
  friend class GestureRecognizer;
  TouchPhase phase_ = TouchPhase::Began;
  int tapCount_ = 1;
  double timestamp_ = 0;
  Point location_, previous_;
  std::weak_ptr<View> view_;
  std::weak_ptr<Window> window_;
  std::vector<std::weak_ptr<GestureRecognizer>> recognizers_;
  bool viewCancelled_ = false;  // a recognizer took the touch from the view
};
using TouchRef = std::shared_ptr<Touch>;
using Touches = std::vector<TouchRef>;

class Event : public os::Object {
 public:
  enum class Type { Touches, Motion, RemoteControl, Presses };
  Type type() const { return type_; }
  double timestamp() const { return timestamp_; }
  const Touches& allTouches() const { return touches_; }

 private:
  friend class Window;
  Type type_ = Type::Touches;
  double timestamp_ = 0;
  Touches touches_;
};

class Responder : public os::Object {
  OS_CLASS(Responder, os::Object)
 public:
  // The next link of the responder chain: a view's controller or superview, a
  // controller's view's superview, a window's application. Null at the end.
  virtual ResponderRef nextResponder() const { return nullptr; }

  // First responder: one per process (the key window's). Becoming asks the current
  // one to resign first; a responder that refuses keeps the status.
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  static ResponderRef currentFirstResponder();

  // Touches travel up the chain until a responder handles them; the defaults pass
  // them to the next responder.
  virtual void touchesBegan_withEvent(const Touches& touches, Event* event);
  virtual void touchesMoved_withEvent(const Touches& touches, Event* event);
  virtual void touchesEnded_withEvent(const Touches& touches, Event* event);
  virtual void touchesCancelled_withEvent(const Touches& touches, Event* event);

  // The next UI layer's view controllers answer true and give their view here, so
  // that windows and the chain can treat them without knowing their class.
  virtual bool isViewController() const { return false; }
  virtual ViewRef controllerView() { return nullptr; }

 protected:
  // Called after the status changed.
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}
  // Drops the first responder without asking it (a forced end of editing).
  static void forceResignFirstResponder();
};

}  // namespace os::ui
