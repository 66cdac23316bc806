#pragma once
// Gesture recognisers (tap, long press, pan, screen-edge pan, swipe) with targets
// and actions, a delegate, cancelling of the view's touches, simultaneous
// recognition and the require-to-fail relation.
//
// Touches reach them through Window's touch entry points: every recogniser on the
// touched view and its ancestors sees the touch before the view does. Times come
// from os::Clock (a long press fires after its minimum duration on the run loop).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/core/Object.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/Responder.h"
#include "os/ui/Types.h"

namespace os::ui {

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };
constexpr GestureState GestureStateRecognized = GestureState::Ended;

class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) { return true; }
  virtual bool gestureRecognizer_shouldReceiveTouch(GestureRecognizer& recognizer, Touch& touch) { return true; }
  virtual bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer& recognizer,
                                                                                    GestureRecognizer& other) {
    return false;
  }
};

class GestureRecognizer : public os::Object {
  OS_CLASS(GestureRecognizer, os::Object)
 public:
  using Action = std::function<void(GestureRecognizer&)>;
  GestureRecognizer();
  ~GestureRecognizer() override;

  // Actions. A target is held weakly; its action runs only while it lives.
  // The selector form sends the selector to the target dynamically (with the
  // recogniser as the argument when the method takes one).
  void addTarget_action(const ObjectRef& target, const std::string& selector);
  void addTarget_action(const ObjectRef& target, Action action, const std::string& name = "");
  void addAction(Action action);
  // Removes the target's actions (all of them when `selector` is empty; every
  // target's when target is null).
  void removeTarget_action(const ObjectRef& target, const std::string& selector = "");

  GestureState state() const { return state_; }
  ViewRef view() const { return view_.lock(); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
  void setDelegate(const std::weak_ptr<GestureRecognizerDelegate>& d) { delegate_ = d; }
  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  // This recogniser recognises only after `other` has failed.
  void requireGestureRecognizerToFail(const GestureRecognizerRef& other);

  // The centre of the touches in a view's coordinates (null: window).
  Point locationInView(const View* view) const;
  std::size_t numberOfTouches() const { return touches_.size(); }

  // Entry points used by the window while touches are delivered.
  void handleTouchesBegan(const Touches& touches, Event& event);
  void handleTouchesMoved(const Touches& touches, Event& event);
  void handleTouchesEnded(const Touches& touches, Event& event);
  void handleTouchesCancelled(const Touches& touches, Event& event);
  // Back to Possible when a gesture is over and its touches have ended.
  void resetIfFinished();
  bool isTracking(const Touch& t) const;

 protected:
  virtual void touchesBegan(const Touches& touches, Event& event) {}
  virtual void touchesMoved(const Touches& touches, Event& event) {}
  virtual void touchesEnded(const Touches& touches, Event& event) {}
  virtual void touchesCancelled(const Touches& touches, Event& event);
  virtual void reset() {}
  // Moves the state machine; sends the actions for Began, Changed, Ended and
  // Cancelled.
  void setState(GestureState s);
  const std::vector<TouchRef>& touches() const { return touches_; }
  Point centroidInWindow() const;

 private:
  friend class View;
  struct Target {
    std::weak_ptr<Object> target;
    bool hasTarget = false;
    std::string name;
    Action action;
  };
  void sendActions();
  bool canPrevent(GestureRecognizer& other);
  void otherChanged(GestureRecognizer& other);
  bool waitingForFailure() const;

  GestureState state_ = GestureState::Possible;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  bool pending_ = false;  // would recognise, waiting for a required failure
  bool inProgress_ = false;  // has seen touches since the last reset
  GestureState pendingState_ = GestureState::Ended;
  std::weak_ptr<View> view_;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  std::vector<Target> targets_;
  std::vector<TouchRef> touches_;
  Point lastLocation_;
  std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
  std::vector<std::weak_ptr<GestureRecognizer>> dependents_;
};

class TapGestureRecognizer : public GestureRecognizer {
  OS_CLASS(TapGestureRecognizer, GestureRecognizer)
 public:
  int numberOfTapsRequired = 1;
  int numberOfTouchesRequired = 1;
  // Longest pause between the taps of a multiple tap.
  static constexpr double kTapInterval = 0.35;
  static constexpr double kAllowableMovement = 10;

 protected:
  void touchesBegan(const Touches& touches, Event& event) override;
  void touchesMoved(const Touches& touches, Event& event) override;
  void touchesEnded(const Touches& touches, Event& event) override;
  void reset() override;

 private:
  int taps_ = 0;
  Point start_;
  TimerRef timer_;
};

class LongPressGestureRecognizer : public GestureRecognizer {
  OS_CLASS(LongPressGestureRecognizer, GestureRecognizer)
 public:
  double minimumPressDuration = 0.5;
  double allowableMovement = 10;
  int numberOfTouchesRequired = 1;

 protected:
  void touchesBegan(const Touches& touches, Event& event) override;
  void touchesMoved(const Touches& touches, Event& event) override;
  void touchesEnded(const Touches& touches, Event& event) override;
  void reset() override;

 private:
  Point start_;
  TimerRef timer_;
};

class PanGestureRecognizer : public GestureRecognizer {
  OS_CLASS(PanGestureRecognizer, GestureRecognizer)
 public:
  std::size_t minimumNumberOfTouches = 1;
  std::size_t maximumNumberOfTouches = 100;
  // Movement before a pan begins.
  static constexpr double kHysteresis = 10;

  Point translationInView(const View* view) const;
  void setTranslation_inView(Point translation, const View* view);
  // Points per second, from the last movement.
  Point velocityInView(const View* view) const;

 protected:
  void touchesBegan(const Touches& touches, Event& event) override;
  void touchesMoved(const Touches& touches, Event& event) override;
  void touchesEnded(const Touches& touches, Event& event) override;
  void reset() override;
  // Whether a pan that has moved past the hysteresis may begin (screen-edge pans
  // check where it started).
  virtual bool mayBegin(Point startInWindow) const { return true; }
  Point start_;  // window coordinates, where the translation is measured from

 private:
  Point translationBase_;
  Point last_;
  double lastTime_ = 0;
  Point velocity_;
};

// The platform's rectangle edges.
enum RectEdge : unsigned { RectEdgeNone = 0, RectEdgeTop = 1, RectEdgeLeft = 2, RectEdgeBottom = 4, RectEdgeRight = 8, RectEdgeAll = 15 };

class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
  OS_CLASS(ScreenEdgePanGestureRecognizer, PanGestureRecognizer)
 public:
  unsigned edges = RectEdgeNone;
  // How close to the edge of the window a pan must start.
  static constexpr double kEdgeWidth = 20;

 protected:
  void touchesBegan(const Touches& touches, Event& event) override;
  bool mayBegin(Point startInWindow) const override;
};

enum SwipeDirection : unsigned { SwipeDirectionRight = 1, SwipeDirectionLeft = 2, SwipeDirectionUp = 4, SwipeDirectionDown = 8 };

class SwipeGestureRecognizer : public GestureRecognizer {
  OS_CLASS(SwipeGestureRecognizer, GestureRecognizer)
 public:
  unsigned direction = SwipeDirectionRight;
  int numberOfTouchesRequired = 1;
  // Distance in the swipe's direction that makes a swipe.
  static constexpr double kMinimumDistance = 50;

 protected:
  void touchesBegan(const Touches& touches, Event& event) override;
  void touchesMoved(const Touches& touches, Event& event) override;
  void touchesEnded(const Touches& touches, Event& event) override;

 private:
  Point start_;
};

}  // namespace os::ui
