/*
 * Computes what an animated layer looks like at a given moment. animationFraction turns elapsed
 * time into an eased fraction, or nothing when the animation has no effect then; apply turns that
 * fraction into a value and writes it to a LayerState through a key path. End values left open are
 * read from the model state, while results go to a separate state argument that several animations
 * can build up in turn. Values are variants, so reading, mixing and writing all depend on the
 * types agreeing. Groups repeat the time step for each child on the group's own clock.
 */
#include "os/ui/Animation.h"

#include <algorithm>
#include <cmath>

namespace os::ui {

namespace {
double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Splits a transform into translation, rotation and scale (no skew).
struct Parts {
  double tx, ty, rot, sx, sy;
};
// The x scale is a length and so never negative; a mirror shows up as a negative y scale through
// the determinant. A horizontal flip (a = -1, d = 1) reads as a half turn with sx 1 and sy -1,
// which compose turns back into the same matrix.
Parts decompose(const AffineTransform& t) {
  Parts p{t.tx, t.ty, std::atan2(t.b, t.a), std::sqrt(t.a * t.a + t.b * t.b), 0};
  double det = t.a * t.d - t.b * t.c;
  // With sx zero the determinant is zero as well and cannot be divided, so the y scale is taken
  // from the length of the second row.
  p.sy = p.sx != 0 ? det / p.sx : std::sqrt(t.c * t.c + t.d * t.d);
  return p;
}
AffineTransform compose(const Parts& p) {
  AffineTransform s = AffineTransform::makeScale(p.sx, p.sy);
  AffineTransform r = AffineTransform::makeRotation(p.rot);
  AffineTransform m = s.concat(r);
  // Translation is written in directly after scale and rotation are combined, so neither of them
  // alters it.
  m.tx = p.tx;
  m.ty = p.ty;
  return m;
}
}  // namespace

AnimValue interpolate(const AnimValue& from, const AnimValue& to, double t) {
  // Values of different kinds cannot be mixed, so the start value holds until t reaches 1 and then
  // switches. Images and empty values of equal kind do the same at the end of this function.
  // Numbers and geometry accept t beyond 1, which springs rely on to overshoot.
  if (from.index() != to.index()) return t < 1 ? from : to;
  if (auto* a = std::get_if<double>(&from)) return lerp(*a, std::get<double>(to), t);
  if (auto* a = std::get_if<Point>(&from)) {
    auto& b = std::get<Point>(to);
    return Point{lerp(a->x, b.x, t), lerp(a->y, b.y, t)};
  }
  if (auto* a = std::get_if<Size>(&from)) {
    auto& b = std::get<Size>(to);
    return Size{lerp(a->width, b.width, t), lerp(a->height, b.height, t)};
  }
  if (auto* a = std::get_if<Rect>(&from)) {
    auto& b = std::get<Rect>(to);
    return makeRect(lerp(a->origin.x, b.origin.x, t), lerp(a->origin.y, b.origin.y, t),
                    lerp(a->size.width, b.size.width, t), lerp(a->size.height, b.size.height, t));
  }
  if (auto* a = std::get_if<Color>(&from)) {
    auto& b = std::get<Color>(to);
    return Color{lerp(a->r, b.r, t), lerp(a->g, b.g, t), lerp(a->b, b.b, t), lerp(a->a, b.a, t)};
  }
  if (auto* a = std::get_if<AffineTransform>(&from)) {
    // Returning the ends untouched keeps them exact, including any skew that decompose would drop.
    // It also means transforms do not go past their ends when t does.
    if (t <= 0) return *a;
    auto& b = std::get<AffineTransform>(to);
    if (t >= 1) return b;
    Parts pa = decompose(*a), pb = decompose(b);
    return compose({lerp(pa.tx, pb.tx, t), lerp(pa.ty, pb.ty, t), lerp(pa.rot, pb.rot, t), lerp(pa.sx, pb.sx, t),
                    lerp(pa.sy, pb.sy, t)});
  }
  return t < 1 ? from : to;
}

// Serves both "by" values and additive animations. Transforms combine by concatenation, and
// mismatched kinds, colours and images give back the first operand unchanged.
AnimValue addValues(const AnimValue& a, const AnimValue& b) {
  if (a.index() != b.index()) return a;
  if (auto* x = std::get_if<double>(&a)) return *x + std::get<double>(b);
  if (auto* x = std::get_if<Point>(&a)) {
    auto& y = std::get<Point>(b);
    return Point{x->x + y.x, x->y + y.y};
  }
  if (auto* x = std::get_if<Size>(&a)) {
    auto& y = std::get<Size>(b);
    return Size{x->width + y.width, x->height + y.height};
  }
  if (auto* x = std::get_if<Rect>(&a)) {
    auto& y = std::get<Rect>(b);
    return makeRect(x->origin.x + y.origin.x, x->origin.y + y.origin.y, x->size.width + y.size.width,
                    x->size.height + y.size.height);
  }
  if (auto* x = std::get_if<AffineTransform>(&a)) return x->concat(std::get<AffineTransform>(b));
  return a;
}

bool animValuesEqual(const AnimValue& a, const AnimValue& b) { return a == b; }

double TimingFunction::solve(double x) const {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // When both control points lie on the diagonal the x and y curves are the same function, so the
  // search can be skipped.
  if (c1x == c1y && c2x == c2y) return x;  // linear
  // Bézier in one dimension with control points 0, p1, p2, 1.
  auto bez = [](double p1, double p2, double t) {
    double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
  };
  // The curve gives x and y in terms of a parameter t, so t is found for the wanted x by halving
  // the interval, then y is read at that t. This needs x to rise with t, as it does when c1x and
  // c2x lie between 0 and 1.
  double lo = 0, hi = 1, t = x;
  for (int i = 0; i < 60; ++i) {
    t = (lo + hi) / 2;
    double v = bez(c1x, c2x, t);
    if (std::fabs(v - x) < 1e-9) break;
    if (v < x) lo = t;
    else hi = t;
  }
  return bez(c1y, c2y, t);
}

// ---- LayerState ----

AnimValue LayerState::get(const std::string& k) const {
  if (k == "position") return position;
  if (k == "position.x") return position.x;
  if (k == "position.y") return position.y;
  if (k == "bounds") return bounds;
  if (k == "bounds.size") return bounds.size;
  if (k == "bounds.size.width") return bounds.size.width;
  if (k == "bounds.size.height") return bounds.size.height;
  if (k == "bounds.origin") return bounds.origin;
  if (k == "anchorPoint") return anchorPoint;
  if (k == "opacity") return opacity;
  if (k == "transform") return transform;
  if (k.rfind("transform.", 0) == 0) {
    Parts p = decompose(transform);
    // Ten characters is the length of "transform.", leaving just the component name. Plain "scale"
    // reads the x scale, although set writes both axes.
    std::string s = k.substr(10);
    if (s == "scale" || s == "scale.x") return p.sx;
    if (s == "scale.y") return p.sy;
    if (s == "rotation" || s == "rotation.z") return p.rot;
    if (s == "translation.x") return p.tx;
    if (s == "translation.y") return p.ty;
    if (s == "translation") return Size{p.tx, p.ty};
    return {};
  }
  // A missing background reads as clear, so a fade to a colour has two colours to mix instead of
  // an empty value that would switch at the end.
  if (k == "backgroundColor") return backgroundColor ? AnimValue(*backgroundColor) : AnimValue(Color::clear());
  if (k == "cornerRadius") return cornerRadius;
  if (k == "borderWidth") return borderWidth;
  if (k == "borderColor") return borderColor;
  if (k == "shadowColor") return shadowColor;
  if (k == "shadowOpacity") return shadowOpacity;
  if (k == "shadowOffset") return shadowOffset;
  if (k == "shadowRadius") return shadowRadius;
  if (k == "zPosition") return zPosition;
  if (k == "contents") return contents;
  return {};
}

// Each key accepts its own kind of value. An unknown key or a wrong kind returns false and leaves
// the state as it was.
bool LayerState::set(const std::string& k, const AnimValue& v) {
  auto d = std::get_if<double>(&v);
  auto pt = std::get_if<Point>(&v);
  auto sz = std::get_if<Size>(&v);
  auto rc = std::get_if<Rect>(&v);
  auto col = std::get_if<Color>(&v);
  if (k == "position" && pt) position = *pt;
  else if (k == "position.x" && d) position.x = *d;
  else if (k == "position.y" && d) position.y = *d;
  else if (k == "bounds" && rc) bounds = *rc;
  else if (k == "bounds.size" && sz) bounds.size = *sz;
  else if (k == "bounds.size.width" && d) bounds.size.width = *d;
  else if (k == "bounds.size.height" && d) bounds.size.height = *d;
  else if (k == "bounds.origin" && pt) bounds.origin = *pt;
  else if (k == "anchorPoint" && pt) anchorPoint = *pt;
  else if (k == "opacity" && d) opacity = *d;
  else if (k == "transform" && std::holds_alternative<AffineTransform>(v)) transform = std::get<AffineTransform>(v);
  else if (k.rfind("transform.", 0) == 0) {
    // One component is replaced and the matrix rebuilt, so the others survive: setting the
    // rotation of a layer scaled by 2 keeps the scale. Skew is not kept.
    Parts p = decompose(transform);
    std::string s = k.substr(10);
    // The pair form takes a Size, matching what get returns for it; the remaining components need
    // a number.
    if (s == "translation" && sz) { p.tx = sz->width; p.ty = sz->height; }
    else if (!d) return false;
    else if (s == "scale") { p.sx = *d; p.sy = *d; }
    else if (s == "scale.x") p.sx = *d;
    else if (s == "scale.y") p.sy = *d;
    else if (s == "rotation" || s == "rotation.z") p.rot = *d;
    else if (s == "translation.x") p.tx = *d;
    else if (s == "translation.y") p.ty = *d;
    else return false;
    transform = compose(p);
  }
  else if (k == "backgroundColor" && col) backgroundColor = *col;
  else if (k == "backgroundColor" && std::holds_alternative<std::monostate>(v)) backgroundColor.reset();
  else if (k == "cornerRadius" && d) cornerRadius = *d;
  else if (k == "borderWidth" && d) borderWidth = *d;
  else if (k == "borderColor" && col) borderColor = *col;
  else if (k == "shadowColor" && col) shadowColor = *col;
  else if (k == "shadowOpacity" && d) shadowOpacity = *d;
  else if (k == "shadowOffset" && sz) shadowOffset = *sz;
  else if (k == "shadowRadius" && d) shadowRadius = *d;
  else if (k == "zPosition" && d) zPosition = *d;
  else if (k == "contents" && std::holds_alternative<ImageRef>(v)) contents = std::get<ImageRef>(v);
  else if (k == "contents" && std::holds_alternative<std::monostate>(v)) contents.reset();
  else return false;
  return true;
}

// ---- timing ----

double Animation::activeDuration() const {
  // A repeat count of zero or less means one run. A 2-second animation with count 1.5 and
  // autoreverse lasts 2 * 1.5 * 2 = 6 seconds.
  double reps = repeatCount > 0 ? repeatCount : 1;
  // Returns before multiplying, because a zero duration times infinity would be NaN.
  if (std::isinf(reps)) return std::numeric_limits<double>::infinity();
  return effectiveDuration() * reps * (autoreverses ? 2 : 1);
}

// The delegate and the start and stop callbacks go along with the timing, so a copy reports to the
// same receivers as its source.
void Animation::copyTimingTo(Animation& o) const {
  o.beginTime = beginTime;
  o.duration = duration;
  o.repeatCount = repeatCount;
  o.autoreverses = autoreverses;
  o.fillMode = fillMode;
  o.removedOnCompletion = removedOnCompletion;
  o.timingFunction = timingFunction;
  o.delegate = delegate;
  o.onStart = onStart;
  o.onStop = onStop;
}

// An empty result means the property is left alone, which differs from 0, where the start value is
// applied. The end is exclusive: at elapsed equal to the active duration the animation is over and
// its fill mode decides.
std::optional<double> animationFraction(const Animation& a, double elapsed) {
  double d = a.effectiveDuration();
  double active = a.activeDuration();
  bool back = a.fillMode == FillMode::Backwards || a.fillMode == FillMode::Both;
  bool fwd = a.fillMode == FillMode::Forwards || a.fillMode == FillMode::Both;
  double local;
  if (elapsed < 0) {
    if (!back) return std::nullopt;
    local = 0;
  } else if (elapsed >= active) {
    if (!fwd) return std::nullopt;
    // A reversing animation finishes back at its start, so that is what it holds.
    local = a.autoreverses ? 0 : d;
    if (!a.autoreverses && a.repeatCount > 0 && !std::isinf(a.repeatCount)) {
      // A fractional count stops partway through its last run. With count 2.5 and duration 2 the
      // held time is 1, halfway.
      double frac = a.repeatCount - std::floor(a.repeatCount);
      if (frac > 0) local = frac * d;
    }
  } else {
    double cycle = d * (a.autoreverses ? 2 : 1);
    local = std::fmod(elapsed, cycle);
    // Folds the return half of the cycle back onto the forward one. With duration 2 and elapsed 7,
    // the cycle is 4, the remainder 3, and the local time 4 - 3 = 1.
    if (a.autoreverses && local > d) local = cycle - local;
  }
  return a.timingFunction.solve(std::clamp(local / d, 0.0, 1.0));
}

// ---- basic ----

std::shared_ptr<BasicAnimation> BasicAnimation::withKeyPath(std::string keyPath) {
  auto a = std::make_shared<BasicAnimation>();
  a->keyPath = std::move(keyPath);
  return a;
}

AnimationRef BasicAnimation::copy() const {
  auto o = std::make_shared<BasicAnimation>();
  copyTimingTo(*o);
  o->keyPath = keyPath;
  o->additive = additive;
  o->fromValue = fromValue;
  o->toValue = toValue;
  o->byValue = byValue;
  return o;
}

namespace {
bool isNone(const AnimValue& v) { return std::holds_alternative<std::monostate>(v); }

// The from and to values as the platform resolves them from from/to/by.
void resolveEnds(const BasicAnimation& a, const AnimValue& current, AnimValue& from, AnimValue& to) {
  from = a.fromValue;
  to = a.toValue;
  // With both ends given, byValue is ignored. Otherwise from 10 by 5 runs to 15, to 10 by 5 starts
  // at 5, and by 5 alone on a current value of 3 runs from 3 to 8. Any end still open takes the
  // current value.
  if (!isNone(from) && !isNone(to)) return;
  if (!isNone(from) && !isNone(a.byValue)) { to = addValues(from, a.byValue); return; }
  if (!isNone(to) && !isNone(a.byValue)) {
    // from = to - by, only for numbers.
    if (auto* t = std::get_if<double>(&to); t && std::holds_alternative<double>(a.byValue)) from = *t - std::get<double>(a.byValue);
    else from = current;
    return;
  }
  if (!isNone(a.byValue)) { from = current; to = addValues(current, a.byValue); return; }
  if (isNone(from)) from = current;
  if (isNone(to)) to = current;
}

void applyValue(LayerState& state, const std::string& keyPath, bool additive, const AnimValue& v) {
  // Adds to what the state holds now, including the effect of animations applied before this one,
  // so order matters when additive and replacing animations share a key.
  if (additive) state.set(keyPath, addValues(state.get(keyPath), v));
  else state.set(keyPath, v);
}
}  // namespace

void BasicAnimation::apply(LayerState& state, const LayerState& model, double fraction) const {
  AnimValue from, to;
  // Ends come from the model, not from the state being written, so an earlier animation on the
  // same key does not shift them.
  resolveEnds(*this, model.get(keyPath), from, to);
  applyValue(state, keyPath, additive, interpolate(from, to, fraction));
}

// ---- keyframe ----

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::withKeyPath(std::string keyPath) {
  auto a = std::make_shared<KeyframeAnimation>();
  a->keyPath = std::move(keyPath);
  return a;
}

AnimationRef KeyframeAnimation::copy() const {
  auto o = std::make_shared<KeyframeAnimation>();
  copyTimingTo(*o);
  o->keyPath = keyPath;
  o->additive = additive;
  o->values = values;
  o->keyTimes = keyTimes;
  o->calculationMode = calculationMode;
  return o;
}

void KeyframeAnimation::apply(LayerState& state, const LayerState& model, double f) const {
  if (values.empty()) return;
  std::size_t n = values.size();
  bool discrete = calculationMode == CalculationMode::Discrete;
  std::vector<double> times = keyTimes;
  // Key times are used just when there is one per value. Otherwise five values fall at 0, 0.25,
  // 0.5, 0.75 and 1, while four discrete ones start at 0, 0.25, 0.5 and 0.75 and hold a quarter
  // each.
  if (times.size() != n) {
    times.resize(n);
    // Evenly spaced: n values over n - 1 steps, or n slots for discrete values.
    for (std::size_t i = 0; i < n; ++i)
      times[i] = discrete ? double(i) / double(n) : (n == 1 ? 0 : double(i) / double(n - 1));
  }
  if (discrete) {
    std::size_t idx = 0;
    // Picks the last key time already reached; before the first one, the first value is used.
    for (std::size_t i = 0; i < n; ++i)
      if (f >= times[i]) idx = i;
    applyValue(state, keyPath, additive, values[idx]);
    return;
  }
  if (f <= times.front()) { applyValue(state, keyPath, additive, values.front()); return; }
  if (f >= times.back()) { applyValue(state, keyPath, additive, values.back()); return; }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (f >= times[i] && f <= times[i + 1]) {
      double span = times[i + 1] - times[i];
      // Rescales f to its own segment: with times 0, 0.5 and 1, an f of 0.75 is halfway between
      // the second and third values. Two equal times would divide by zero, so the later value is
      // taken at once.
      double t = span > 0 ? (f - times[i]) / span : 1;
      applyValue(state, keyPath, additive, interpolate(values[i], values[i + 1], t));
      return;
    }
  }
}

// ---- spring ----

std::shared_ptr<SpringAnimation> SpringAnimation::withKeyPath(std::string keyPath) {
  auto a = std::make_shared<SpringAnimation>();
  a->keyPath = std::move(keyPath);
  return a;
}

AnimationRef SpringAnimation::copy() const {
  auto o = std::make_shared<SpringAnimation>();
  copyTimingTo(*o);
  o->keyPath = keyPath;
  o->additive = additive;
  o->fromValue = fromValue;
  o->toValue = toValue;
  o->byValue = byValue;
  o->mass = mass;
  o->stiffness = stiffness;
  o->damping = damping;
  o->initialVelocity = initialVelocity;
  return o;
}

double SpringAnimation::springValue(double t) const {
  // Mass that is not positive counts as 1 and stiffness has a tiny floor, which keeps the
  // divisions and roots below defined.
  double m = mass > 0 ? mass : 1;
  double w0 = std::sqrt(std::max(stiffness, 1e-9) / m);
  double zeta = damping / (2 * std::sqrt(std::max(stiffness, 1e-9) * m));
  double x0 = -1;  // displacement from the target at the start
  double v0 = initialVelocity;
  double x;
  // Progress is 1 plus the displacement, so it starts at 0 and tends to 1. With mass 1, stiffness
  // 100 and damping 10, w0 is 10 and zeta 0.5, which swings past the target; a damping of 20 makes
  // zeta 1 and takes the form without sine and cosine.
  if (zeta < 1) {
    double wd = w0 * std::sqrt(1 - zeta * zeta);
    x = std::exp(-zeta * w0 * t) * (x0 * std::cos(wd * t) + (v0 + zeta * w0 * x0) / wd * std::sin(wd * t));
  } else {
    x = std::exp(-w0 * t) * (x0 + (v0 + w0 * x0) * t);
  }
  return 1 + x;
}

double SpringAnimation::settlingDuration() const {
  // The time after which the spring stays within 0.1% of its target.
  double last = 0;
  // A swinging spring crosses its target while still moving, so one sample inside the band proves
  // nothing. The scan goes on until half a second has passed since the last sample outside, or for
  // 60 seconds at most.
  for (double t = 0; t < 60; t += 1.0 / 120) {
    if (std::fabs(springValue(t) - 1) > 0.001) last = t;
    else if (t - last > 0.5) break;
  }
  return last + 1.0 / 120;
}

void SpringAnimation::apply(LayerState& state, const LayerState& model, double fraction) const {
  AnimValue from, to;
  resolveEnds(*this, model.get(keyPath), from, to);
  // The spring formula works in seconds, so the fraction is scaled back by the duration. At the
  // end it is pinned to 1, since the formula alone would leave a small remainder.
  double p = fraction >= 1 ? 1 : springValue(fraction * effectiveDuration());
  // Springs may overshoot: extrapolate numbers and geometry beyond the end.
  applyValue(state, keyPath, additive, p >= 1 && fraction >= 1 ? to : interpolate(from, to, p));
}

// ---- group ----

AnimationRef AnimationGroup::copy() const {
  auto o = std::make_shared<AnimationGroup>();
  copyTimingTo(*o);
  // Children are copied too, so changing a copied group's child leaves the original alone. Null
  // entries stay, keeping positions equal.
  for (auto& a : animations) o->animations.push_back(a ? a->copy() : nullptr);
  return o;
}

void AnimationGroup::apply(LayerState& state, const LayerState& model, double fraction) const {
  applyAt(state, model, fraction * effectiveDuration());
}

void AnimationGroup::applyAt(LayerState& state, const LayerState& model, double localTime) const {
  for (auto& a : animations) {
    if (!a) continue;
    // Each child starts at its own beginTime on the group's clock. Halfway through a 4-second
    // group the local time is 2, so a child beginning at 1 with duration 2 has run 1 second and is
    // at half, before easing.
    auto f = animationFraction(*a, localTime - a->beginTime);
    if (!f) continue;
    // A nested group needs seconds rather than a fraction, so its eased fraction is multiplied by
    // its own duration before its children are visited.
    if (auto* g = dynamic_cast<const AnimationGroup*>(a.get())) g->applyAt(state, model, *f * g->effectiveDuration());
    else a->apply(state, model, *f);
  }
}

}  // namespace os::ui
