/*
 * Answers questions about the status bar from two places: the style is kept in one function-local
 * static shared by the whole process, while the hidden flag is read from and written to the
 * application object, and decides the frame.
 */
#include "os/ui/StatusBar.h"

#include "os/system/Application.h"
#include "os/ui/View.h"

namespace os::ui {

namespace {
struct State {
  StatusBarStyle style = StatusBarStyle::Default;
};
State& state() {
  static State s;
  return s;
}
}  // namespace

Rect StatusBar::frame() {
  if (isHidden()) return {};
  return makeRect(0, 0, Screen::main().bounds().width(), kHeight);
}
// Hiding is the application object's (the platform keeps it there).
bool StatusBar::isHidden() { return Application::shared().isStatusBarHidden(); }
void StatusBar::setHidden(bool hidden) { Application::shared().setStatusBarHidden_withAnimation(hidden, 0); }
StatusBarStyle StatusBar::style() { return state().style; }
void StatusBar::setStyle(StatusBarStyle style) { state().style = style; }

}  // namespace os::ui
