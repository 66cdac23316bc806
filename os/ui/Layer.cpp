/*
 * Keeps a layer's model values, its place in the layer tree and the animations running on it.
 * Property writes go to the model at once, and for a view's layer the old value is recorded first.
 * Animations never write to the model: each is an entry in running_, driven by a posted call or
 * timers into started() and finish(), and presentationState() lays their values over a copy of the
 * model. Keys are unique within running_, while ids let a late callback tell an entry from its
 * successor under the same key.
 */
#include "os/ui/Layer.h"

#include <algorithm>
#include <cmath>

#include "os/runloop/Bind.h"
#include "os/runloop/Clock.h"
#include "os/ui/Internal.h"

namespace os::ui {

OS_REGISTER(Layer) {}

Layer::Layer() = default;

// Pending timers are stopped without any report, so delegates and onStop handlers hear nothing
// from animations cut off here.
Layer::~Layer() {
  for (auto& r : running_) {
    if (r.startTimer) r.startTimer->invalidate();
    if (r.endTimer) r.endTimer->invalidate();
  }
}

void Layer::change(const std::string& keyPath, const AnimValue& v) {
  noteDisplayChange();
  // The old value must be read before the model is overwritten, or the recorded change would start
  // from the new value.
  if (view_) detail::recordLayerChange(*this, keyPath, model_.get(keyPath));
  model_.set(keyPath, v);
}

void Layer::setBackgroundColor(std::optional<Color> c) {
  if (c) change("backgroundColor", *c);
  else {
    noteDisplayChange();
    if (view_) detail::recordLayerChange(*this, "backgroundColor", model_.get("backgroundColor"));
    model_.backgroundColor.reset();
  }
}

Rect Layer::frameOf(const LayerState& s) {
  Rect local = makeRect(s.bounds.origin.x, s.bounds.origin.y, s.bounds.size.width, s.bounds.size.height);
  return transformOf(s).applyToRect(local);
}

AffineTransform Layer::transformOf(const LayerState& s) {
  // Own coordinates -> superlayer: move the bounds origin to 0, the anchor point to
  // the origin, apply the transform, then move the anchor to the position.
  double ax = s.bounds.origin.x + s.anchorPoint.x * s.bounds.size.width;
  double ay = s.bounds.origin.y + s.anchorPoint.y * s.bounds.size.height;
  // With bounds 100 by 50 at the origin, anchor (0.5, 0.5), no transform and position (200, 100),
  // the corner (0, 0) goes to (-50, -25) and then to (150, 75).
  AffineTransform m = AffineTransform::makeTranslation(-ax, -ay);
  m = m.concat(s.transform);
  m = m.concat(AffineTransform::makeTranslation(s.position.x, s.position.y));
  return m;
}

void Layer::setFrame(const Rect& r) {
  // With a transform the frame is the transformed box; setting it keeps the
  // transform and places the untransformed size around the new centre.
  Point anchor = model_.anchorPoint;
  Rect b = model_.bounds;
  // Equal values are skipped so that no empty change is recorded. The bounds origin is kept. A
  // frame of (20, 10, 100, 40) with a centred anchor gives position (70, 30).
  if (b.size != r.size) change("bounds", makeRect(b.origin.x, b.origin.y, r.size.width, r.size.height));
  Point p{r.origin.x + anchor.x * r.size.width, r.origin.y + anchor.y * r.size.height};
  if (p != model_.position) change("position", p);
}

void Layer::addSublayer(const LayerRef& layer) {
  if (!layer || layer.get() == this) return;
  // Leaving the old parent first keeps a layer in one list at a time; adding it again to the same
  // parent moves it to the end.
  layer->removeFromSuperlayer();
  layer->superlayer_ = std::static_pointer_cast<Layer>(shared_from_this());
  sublayers_.push_back(layer);
  noteDisplayChange();
}

void Layer::insertSublayer_atIndex(const LayerRef& layer, std::size_t index) {
  if (!layer || layer.get() == this) return;
  layer->removeFromSuperlayer();
  layer->superlayer_ = std::static_pointer_cast<Layer>(shared_from_this());
  // The index is clamped after the removal above: moving the first of three sublayers to index 3
  // finds two left and puts it last.
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(std::min(index, sublayers_.size())), layer);
  noteDisplayChange();
}

void Layer::removeFromSuperlayer() {
  auto sup = superlayer_.lock();
  superlayer_.reset();
  if (!sup) return;
  noteDisplayChange();
  auto& v = sup->sublayers_;
  // This may drop the last reference to the layer, so no member is touched after it.
  v.erase(std::remove_if(v.begin(), v.end(), [this](const LayerRef& l) { return l.get() == this; }), v.end());
}

void Layer::addAnimation(const AnimationRef& anim, std::string key) {
  if (!anim) return;
  AnimationRef a = anim->copy();
  std::uint64_t id = nextId_++;
  if (key.empty()) key = "__anim_" + std::to_string(id);
  removeAnimationForKey(key);
  double now = Clock::now();
  Running r;
  r.key = key;
  r.anim = a;
  r.id = id;
  // A positive beginTime is an absolute clock time. At clock 10, a beginTime of 12 with an active
  // duration of 0.5 starts in 2 seconds and ends in 2.5.
  r.begin = a->beginTime > 0 ? a->beginTime : now;
  a->beginTime = r.begin;
  r.end = r.begin + a->activeDuration();
  auto& loop = RunLoop::main();
  // The start is posted even when due now, so its callbacks run after the caller has finished
  // adding.
  if (r.begin <= now) loop.post(bindWeak(this, &Layer::started, id));
  else r.startTimer = loop.after(r.begin - now, bindWeak(this, &Layer::started, id), RunLoopMode::Common);
  // An endless animation gets no end timer and stays until it is removed.
  if (std::isfinite(r.end))
    r.endTimer = loop.after(std::max(0.0, r.end - now), bindWeak(this, &Layer::finish, id, true), RunLoopMode::Common);
  running_.push_back(std::move(r));
  noteDisplayChange();
}

void Layer::started(std::uint64_t id) {
  for (auto& r : running_) {
    if (r.id != id || r.started) continue;
    r.started = true;
    noteDisplayChange();
    // The callbacks may add or remove animations and so invalidate r; hence the separate reference
    // and the return right after them.
    AnimationRef a = r.anim;
    if (a->delegate) a->delegate->animationDidStart(*a);
    if (a->onStart) a->onStart(*a);
    return;
  }
}

void Layer::finish(std::uint64_t id, bool finished) {
  auto it = std::find_if(running_.begin(), running_.end(), [id](const Running& r) { return r.id == id; });
  if (it == running_.end()) return;
  noteDisplayChange();
  AnimationRef a = it->anim;
  // The end can arrive before the start was reported; the report below then sends the start first,
  // so the pair stays in order.
  bool wasStarted = it->started;
  if (it->startTimer) it->startTimer->invalidate();
  if (it->endTimer) it->endTimer->invalidate();
  if (finished && !a->removedOnCompletion) {
    // Stays on the layer (presenting its fill) until removed; reports its stop now.
    it->endTimer.reset();
    // Stops a start call that is still queued from reporting a second time.
    it->started = true;
    it->end = -1;  // marks "stop already reported"
  } else {
    running_.erase(it);
  }
  auto report = [a, finished, wasStarted] {
    if (!wasStarted) {
      if (a->delegate) a->delegate->animationDidStart(*a);
      if (a->onStart) a->onStart(*a);
    }
    if (a->delegate) a->delegate->animationDidStop_finished(*a, finished);
    if (a->onStop) a->onStop(*a, finished);
  };
  // A natural end reports at once, while a removal posts its report so that callbacks do not run
  // inside the removing call.
  if (finished) report();
  else if (wasStarted) RunLoop::main().post([a, finished] {
    if (a->delegate) a->delegate->animationDidStop_finished(*a, finished);
    if (a->onStop) a->onStop(*a, finished);
  });
  else RunLoop::main().post([a] {
    // Removed before it started: it still reports its stop, unfinished.
    if (a->delegate) a->delegate->animationDidStop_finished(*a, false);
    if (a->onStop) a->onStop(*a, false);
  });
}

AnimationRef Layer::animationForKey(const std::string& key) const {
  for (auto& r : running_)
    if (r.key == key) return r.anim;
  return nullptr;
}

void Layer::removeAnimationForKey(const std::string& key) {
  for (auto& r : running_) {
    if (r.key != key) continue;
    if (r.end < 0) {  // finished and kept for its fill: just goes
      noteDisplayChange();
      // The id is copied because remove_if shifts entries, and r refers to one of them.
      std::uint64_t id = r.id;
      running_.erase(std::remove_if(running_.begin(), running_.end(), [id](const Running& x) { return x.id == id; }),
                     running_.end());
    } else {
      finish(r.id, false);
    }
    return;
  }
}

void Layer::removeAllAnimations() {
  while (!running_.empty()) removeAnimationForKey(running_.front().key);
}

bool Layer::hasAnimationInProgress(double now, bool endless) const {
  for (auto& r : running_) {
    if (r.end < 0 || now >= r.end) continue;
    // At clock 10, an animation running from 12 to 12.5 counts only when endless is false; one
    // without an end counts only when it is true.
    if (endless ? r.begin <= now : std::isfinite(r.end)) return true;
  }
  return false;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (auto& r : running_) keys.push_back(r.key);
  return keys;
}

LayerState Layer::presentationState() const {
  LayerState s = model_;
  if (running_.empty()) return s;
  double now = Clock::now();
  for (auto& r : running_) {
    auto f = animationFraction(*r.anim, now - r.begin);
    // Where two animations touch the same value, the later one is applied on top of the earlier
    // result.
    if (f) r.anim->apply(s, model_, *f);
  }
  return s;
}

}  // namespace os::ui
