#pragma once
// os::ui::Window — the root of a view tree on the screen, the key window, the root
// view controller's slot, and the touch entry points: tests (and the application's
// input) tap and drag through them exactly as a finger would.

#include <vector>

#include "os/ui/View.h"

namespace os::ui {

class Window : public View {
  OS_CLASS(Window, View)
 public:
  // A window the size of the main screen.
  Window();
  explicit Window(const Rect& frame);
  ~Window() override;

  static WindowRef keyWindow();
  void makeKeyWindow();
  void makeKeyAndVisible();
  bool isKeyWindow() const;
  double windowLevel() const { return level_; }
  void setWindowLevel(double l) { level_ = l; }

  // The controller whose view fills the window (a Responder that is a view
  // controller; its controllerView() is added as the window's content).
  ResponderRef rootViewController() const { return root_; }
  void setRootViewController(const ResponderRef& controller);
  // The application object at the end of the chain (set by the application layer).
  static void setApplicationResponder(const std::weak_ptr<Responder>& app);
  ResponderRef nextResponder() const override;

  // ---- touches (window coordinates) ----
  // A finger goes down: the touched view is hit-tested, recognisers on it and its
  // ancestors see the touch first, then the view.
  TouchRef touchDown(Point p);
  void touchMove(const TouchRef& touch, Point p);
  void touchUp(const TouchRef& touch, Point p);
  void touchCancel(const TouchRef& touch);
  // Down and up at one point.
  void tap(Point p);
  // Down at `from`, `steps` moves along the line, up at `to` (no time passes).
  void drag(Point from, Point to, int steps = 10);
  // Touches currently down.
  const std::vector<TouchRef>& activeTouches() const { return active_; }

  // A layout pass on the next turn of the run loop (coalesced).
  void scheduleLayout();

 private:
  void deliver(const TouchRef& touch, TouchPhase phase);
  ResponderRef root_;
  double level_ = 0;
  std::vector<TouchRef> active_;
  bool layoutScheduled_ = false;
  double lastTapTime_ = -1;
  Point lastTapPoint_;
  int lastTapCount_ = 0;
};

}  // namespace os::ui
