/*
 * Sends one picture drifting upwards with four layer animations started together, then takes the
 * view off its superview when the fade stops.
 */
#include "room/overlay/PXZanAnimation.h"

#include <cmath>

#include "os/runloop/Bind.h"
#include "os/ui/View.h"

OS_REGISTER(PXZanAnimation) {}

using namespace os::ui;

std::mt19937& PXZanAnimation::randomForTesting() {
  // One engine shared by all flights, seeded once on first use.
  static std::mt19937 engine{std::random_device{}()};
  return engine;
}

namespace {
// A whole number in [0, n) (0 when n is not positive).
long randomBelow(long n) {
  if (n <= 0) return 0;
  return std::uniform_int_distribution<long>(0, n - 1)(PXZanAnimation::randomForTesting());
}
}  // namespace

void PXZanAnimation::animate() {
  double W = Screen::main().bounds().size.width;
  double w = width();
  // Gives 5, 6 or 7 seconds, shared by drift, rise and fade.
  double duration = 5 + randomBelow(3);
  // Shown only through the fade below; invisible once it ends.
  setAlpha(0);

  auto x = KeyframeAnimation::withKeyPath("position.x");
  x->duration = duration;
  x->values.push_back(center().x);
  // For a screen of 375 and a picture of 30 the span is 120, so points fall from 225 to 344. A
  // picture too wide for the strip gives a span of 0 or less, and all three points become 0.6 * W.
  long span = static_cast<long>(std::floor(0.4 * W - w));
  for (int i = 0; i < 3; ++i) x->values.push_back(0.6 * W + static_cast<double>(randomBelow(span)));

  auto y = BasicAnimation::withKeyPath("position.y");
  y->duration = duration;
  y->fromValue = this->y();
  y->toValue = this->y() - (200 + static_cast<double>(randomBelow(50)));

  auto fade = BasicAnimation::withKeyPath("opacity");
  fade->duration = duration;
  fade->fromValue = 1.0;
  fade->toValue = 0.0;
  // Only the fade reports its end, so the removal is requested once.
  fade->onStop = os::bindWeak(this, [](PXZanAnimation& self, Animation&, bool finished) {
    self.animationDidStop_finished(finished);
  });

  auto scale = BasicAnimation::withKeyPath("transform.scale");
  scale->duration = 0.2;
  scale->fromValue = 0.2;
  scale->toValue = 1.0;

  layer().addAnimation(x, "position.x");
  layer().addAnimation(y, "position.y");
  layer().addAnimation(fade, "opacity");
  layer().addAnimation(scale, "transform.scale");
}

void PXZanAnimation::animationDidStop_finished(bool) { removeFromSuperview(); }
