#pragma once
// Layer animations on the run loop's clock (the platform's core animations): basic,
// keyframe, spring and group animations, by key, with begin time, fill mode,
// repeat, autoreverse, removal on completion and a start/stop delegate.
//
// An animation never changes the layer's model value; it changes what the layer
// presents (Layer::presentationValue) while it runs. Times are os::Clock seconds, so
// a test's MainLoop::advance() plays them exactly: the stop callback of an animation
// added at t with duration d runs when the clock reaches t + d.

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "os/core/Object.h"
#include "os/ui/Types.h"

namespace os::ui {

// A value an animation moves between.
using AnimValue = std::variant<std::monostate, double, Point, Size, Rect, Color, AffineTransform, ImageRef>;

// Linear interpolation of two values of one kind (images switch at the end).
AnimValue interpolate(const AnimValue& from, const AnimValue& to, double t);
AnimValue addValues(const AnimValue& a, const AnimValue& b);
bool animValuesEqual(const AnimValue& a, const AnimValue& b);

// A cubic Bézier timing curve from (0,0) to (1,1) (the platform's media timing).
struct TimingFunction {
  double c1x = 0, c1y = 0, c2x = 1, c2y = 1;
  static TimingFunction linear() { return {0, 0, 1, 1}; }
  static TimingFunction easeIn() { return {0.42, 0, 1, 1}; }
  static TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
  static TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
  static TimingFunction defaultCurve() { return {0.25, 0.1, 0.25, 1}; }
  double solve(double t) const;  // progress for a time fraction in [0, 1]
  bool operator==(const TimingFunction&) const = default;
};

enum class FillMode { Removed, Forwards, Backwards, Both };

class Animation;
class Layer;
using AnimationRef = std::shared_ptr<Animation>;

class AnimationDelegate {
 public:
  virtual ~AnimationDelegate() = default;
  virtual void animationDidStart(Animation& anim) {}
  virtual void animationDidStop_finished(Animation& anim, bool finished) {}
};

// The presented state of a layer's animatable properties.
struct LayerState {
  Rect bounds;
  Point position;
  Point anchorPoint{0.5, 0.5};
  AffineTransform transform;
  double opacity = 1;
  bool hidden = false;
  std::optional<Color> backgroundColor;
  double cornerRadius = 0;
  double borderWidth = 0;
  Color borderColor = Color::black();
  Color shadowColor = Color::black();
  double shadowOpacity = 0;
  Size shadowOffset{0, -3};
  double shadowRadius = 3;
  double zPosition = 0;
  ImageRef contents;

  // Key paths: "position" (.x .y), "bounds" (.size .size.width .size.height .origin),
  // "opacity", "transform" (.scale .scale.x .scale.y .rotation .rotation.z
  // .translation.x .translation.y), "backgroundColor", "cornerRadius", "borderWidth",
  // "borderColor", "shadowColor", "shadowOpacity", "shadowOffset", "shadowRadius",
  // "zPosition", "contents", "anchorPoint". Unknown paths read as nothing and write
  // nothing.
  AnimValue get(const std::string& keyPath) const;
  bool set(const std::string& keyPath, const AnimValue& value);
};

class Animation : public os::Object {
 public:
  // 0: the moment it is added; otherwise an absolute Clock time.
  double beginTime = 0;
  // 0 means the platform's default of 0.25 s.
  double duration = 0;
  // 0 means once; infinity repeats for ever.
  double repeatCount = 0;
  bool autoreverses = false;
  FillMode fillMode = FillMode::Removed;
  bool removedOnCompletion = true;
  TimingFunction timingFunction = TimingFunction::linear();
  // Held strongly while the animation exists, as the platform does.
  std::shared_ptr<AnimationDelegate> delegate;
  // Callbacks in addition to (or instead of) a delegate.
  std::function<void(Animation&)> onStart;
  std::function<void(Animation&, bool finished)> onStop;

  double effectiveDuration() const { return duration > 0 ? duration : 0.25; }
  // One pass of the animation including repeats and reversal (infinite for ever).
  double activeDuration() const;
  virtual AnimationRef copy() const = 0;
  // Applies the animation at a fraction (0-1, after timing) to the presented state.
  virtual void apply(LayerState& state, const LayerState& model, double fraction) const = 0;

 protected:
  void copyTimingTo(Animation& o) const;
};

class PropertyAnimation : public Animation {
 public:
  std::string keyPath;
  bool additive = false;  // the animated value is added to the model value
};

class BasicAnimation : public PropertyAnimation {
 public:
  static std::shared_ptr<BasicAnimation> withKeyPath(std::string keyPath);
  // Empty ends take the model value (from: the value when presented; to: the model).
  AnimValue fromValue, toValue, byValue;
  AnimationRef copy() const override;
  void apply(LayerState& state, const LayerState& model, double fraction) const override;
};

enum class CalculationMode { Linear, Discrete, Paced };

class KeyframeAnimation : public PropertyAnimation {
 public:
  static std::shared_ptr<KeyframeAnimation> withKeyPath(std::string keyPath);
  std::vector<AnimValue> values;
  // Fractions of the duration for each value (empty: evenly spaced).
  std::vector<double> keyTimes;
  CalculationMode calculationMode = CalculationMode::Linear;
  AnimationRef copy() const override;
  void apply(LayerState& state, const LayerState& model, double fraction) const override;
};

// A damped spring from fromValue to toValue; its duration is the settling time
// unless set.
class SpringAnimation : public BasicAnimation {
 public:
  static std::shared_ptr<SpringAnimation> withKeyPath(std::string keyPath);
  double mass = 1, stiffness = 100, damping = 10, initialVelocity = 0;
  double settlingDuration() const;
  AnimationRef copy() const override;
  void apply(LayerState& state, const LayerState& model, double fraction) const override;
  // Position of a unit spring (0 -> 1) at time t seconds.
  double springValue(double t) const;
};

class AnimationGroup : public Animation {
 public:
  static std::shared_ptr<AnimationGroup> make() { return std::make_shared<AnimationGroup>(); }
  // Each member runs on the group's clock (its own begin time relative to the
  // group's start); members' delegates are not called.
  std::vector<AnimationRef> animations;
  AnimationRef copy() const override;
  void apply(LayerState& state, const LayerState& model, double fraction) const override;
  // Applies at a local time in seconds (the group's own timeline).
  void applyAt(LayerState& state, const LayerState& model, double localTime) const;
};

// The local fraction of an animation at `elapsed` seconds since its begin; nothing
// when it does not apply then (before its begin without backwards fill, after its end
// without forwards fill).
std::optional<double> animationFraction(const Animation& anim, double elapsed);

}  // namespace os::ui
