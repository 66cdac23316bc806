#pragma once
// Small extensions of platform classes:
//   BUIControl  UIControl(BUIControl): one completion callback per control event,
//               stored under the event's name, with the table between control events
//               and their names
//   BUIView     UIView(BUIView): alert views and action sheets shown with a
//               completion callback that receives the tapped button's index
//   KRUIButton  UIButton(korvel_IOS): a rounded system button; title and colour in
//               one call

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "os/ui/AlertView.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/Button.h"
#include "os/ui/Control.h"

struct BUIControl {
  using Block = std::function<void(os::ui::Control&)>;
  // Replaces any earlier callback of the event. An event value outside the name
  // table is named "description" and its callback never runs (one table value at a
  // time).
  static void handleControlEvent_withBlock(os::ui::Control& self, std::uint64_t event, Block block);
  static void removeHandlerForEvent(os::ui::Control& self, std::uint64_t event);
  static void callActionBlock(os::ui::Control& self, std::uint64_t event);
  static std::string eventName(std::uint64_t event);
  static std::uint64_t eventWithName(const std::string& name);
};

struct BUIView {
  using Completion = std::function<void(long buttonIndex)>;
  // With a callback: the view answers its own button taps (its delegate before is
  // remembered once), calls the callback with the index and gives the delegate back.
  static void config(os::ui::AlertView& self, Completion completion);
  static void config(os::ui::ActionSheet& self, Completion completion);
  static void showWithCompletionHandler(os::ui::AlertView& self, Completion completion);
  static void showWithCompletionHandler(os::ui::ActionSheet& self, Completion completion);
  static void showInView_withCompletionHandler(os::ui::ActionSheet& self, const os::ui::ViewRef& view, Completion c);
  static void showFromToolbar_withCompletionHandler(os::ui::ActionSheet& self, const os::ui::ViewRef& toolbar, Completion c);
  static void showFromTabBar_withCompletionHandler(os::ui::ActionSheet& self, const os::ui::ViewRef& tabBar, Completion c);
  static void showFromRect_inView_animated_withCompletionHandler(os::ui::ActionSheet& self, const os::Rect& rect,
                                                                 const os::ui::ViewRef& view, bool animated, Completion c);
  static void showFromBarButtonItem_animated_withCompletionHandler(os::ui::ActionSheet& self,
                                                                   const os::ui::BarButtonItemRef& item, bool animated,
                                                                   Completion c);
};

struct KRUIButton {
  static std::shared_ptr<os::ui::Button> buttonWithRoundedRectWithArc(double radius);
  static void setTitle_titleColor_forState(os::ui::Button& self, const std::string& title, const os::gfx::Color& color,
                                           unsigned state);
};
