#pragma once
// os::ui::StatusBar — the strip at the top of the screen: its frame (20 points high,
// the screen's width, nothing when hidden) and the style the visible controller
// asked for last. Headless: nothing draws it; controllers and metrics read it.

#include "os/ui/Types.h"

namespace os::ui {

enum class StatusBarStyle { Default = 0, LightContent = 1 };

class StatusBar {
 public:
  static constexpr double kHeight = 20;
  // (0, 0, screen width, 20), or an empty rectangle while hidden.
  static Rect frame();
  static double height() { return frame().size.height; }
  static bool isHidden();
  static void setHidden(bool hidden);
  static StatusBarStyle style();
  static void setStyle(StatusBarStyle style);
};

}  // namespace os::ui
