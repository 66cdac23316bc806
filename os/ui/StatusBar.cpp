#include "os/ui/StatusBar.h"

#include "os/ui/View.h"

namespace os::ui {

namespace {
struct State {
  bool hidden = false;
  StatusBarStyle style = StatusBarStyle::Default;
};
State& state() {
  static State s;
  return s;
}
}  // namespace

Rect StatusBar::frame() {
  if (state().hidden) return {};
  return makeRect(0, 0, Screen::main().bounds().width(), kHeight);
}
bool StatusBar::isHidden() { return state().hidden; }
void StatusBar::setHidden(bool hidden) { state().hidden = hidden; }
StatusBarStyle StatusBar::style() { return state().style; }
void StatusBar::setStyle(StatusBarStyle style) { state().style = style; }

}  // namespace os::ui
