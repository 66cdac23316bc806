#pragma once
// PXAdminAnimate — the banner shown to a user just made an administrator of the room:
// 91 frames played once over 5 s a third of the way down the screen, then gone.
// Main thread only.

#include <memory>

#include "os/ui/ImageView.h"

class PXAdminAnimate : public os::ui::ImageView {
  OS_CLASS(PXAdminAnimate, os::ui::ImageView)
 public:
  static constexpr double kSeconds = 5;

  // As wide as the screen, 0.4 screen widths high.
  PXAdminAnimate();

  // Adds the banner to the view and starts its frames; it leaves 5 s later.
  void showInView(const std::shared_ptr<os::ui::View>& view);
  // Stops the frames and takes the banner off its view.
  void dismiss();
};
