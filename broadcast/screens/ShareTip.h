#pragma once
// ShareTip — the small dark bubble with a down arrow that confirms a share-target
// choice above the tapped share button, and goes away by itself 2 s later. Showing
// it again while it is up moves it and starts the 2 s again.

#include <memory>
#include <string>

#include "os/runloop/RunLoop.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"

class ShareTip : public os::ui::Button {
  OS_CLASS(ShareTip, os::ui::Button)
 public:
  static constexpr double kShowTime = 2.0;

  ShareTip();

  // The title; the bubble fits it, 32 high and 18 wider.
  void setTip(const std::string& tip);
  // Centred on the view, bubble and arrow ending 2 above its top, in its superview.
  void showAboveView(const os::ui::ViewRef& view);
  void hide();
  void layoutSubviews() override;

  // The pending hide, if any.
  os::TimerRef timer;
  std::shared_ptr<os::ui::ImageView> arrow;
};
