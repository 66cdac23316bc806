#pragma once
// PXZanAnimation — one like picture flying up the right side of the room: it drifts
// sideways through three random points in the right 40% of the screen while it rises
// 200-249 points and fades out over 5, 6 or 7 s (scaling up from 0.2 in its first
// 0.2 s), then removes itself.

#include <functional>
#include <random>

#include "os/ui/Animation.h"
#include "os/ui/ImageView.h"

class PXZanAnimation : public os::ui::ImageView {
  OS_CLASS(PXZanAnimation, os::ui::ImageView)
 public:
  using ImageView::ImageView;

  // Starts the flight (the view must be in its superview).
  void animate();
  // The flight ended: the view leaves its superview.
  void animationDidStop_finished(bool finished);

  // The random source of the flights (tests fix it).
  static std::mt19937& randomForTesting();
};
