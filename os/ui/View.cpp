/*
 * Keeps a tree of views, each taking its geometry from a layer, and turns layer changes made
 * inside an animation block into animations. A size change resizes the subviews by their masks and
 * marks layout; setNeedsLayout asks the window to schedule a pass, and layoutIfNeeded walks it
 * down the tree. Subviews are held by shared pointers and point back through a raw superview_, so
 * attach and removeFromSuperview change both ends together. For animations, runBlock pushes a
 * context on a static stack, detail::recordLayerChange notes old values while the block runs, and
 * commit then builds the animations.
 */
#include "os/ui/View.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "os/runloop/Clock.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/Constraints.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Internal.h"
#include "os/ui/Render.h"
#include "os/ui/Window.h"

namespace os::ui {

OS_REGISTER(View) {}

Screen& Screen::main() {
  static Screen s;
  return s;
}

View::View() : layer_(std::make_shared<Layer>()) { layer_->view_ = this; }

View::View(const Rect& frame) : View() { setFrame(frame); }

View::~View() {
  // The layer and the subviews are shared and may outlive this view, so their raw back pointers
  // are cleared here; otherwise they would dangle.
  layer_->view_ = nullptr;
  for (auto& s : subviews_) s->superview_ = nullptr;
}

// ---------------------------------------------------------------- geometry

void View::setFrame(const Rect& frame) {
  // The old size has to be read before the layer changes, because afterGeometryChange compares it
  // with the new one and resizeSubviews works from the difference.
  Size old = bounds().size;
  layer_->setFrame(frame);
  afterGeometryChange(old);
}

void View::setBounds(const Rect& b) {
  Size old = bounds().size;
  layer_->setBounds(b);
  afterGeometryChange(old);
}

// Position and transform leave the bounds size alone, so these two setters go straight to the
// layer and skip afterGeometryChange.
void View::setCenter(Point c) { layer_->setPosition(c); }

void View::setTransform(const AffineTransform& t) { layer_->setAffineTransform(t); }

// A pure move ends at the first line: subviews are resized and layout is marked only when the
// bounds size differs. The hook boundsSizeDidChange runs first, before any subview has been
// resized.
void View::afterGeometryChange(Size old) {
  if (old == bounds().size) return;
  boundsSizeDidChange(old);
  if (autoresizesSubviews_) resizeSubviews(old);
  setNeedsLayout();
}

// Applies the autoresizing masks after this view's size went from old to the current one. Each
// axis is split into near margin, length and far margin, and the size difference goes to the
// flexible ones among them.
void View::resizeSubviews(Size old) {
  Size now = bounds().size;
  double dw = now.width - old.width, dh = now.height - old.height;
  for (auto& s : subviews_) {
    unsigned m = s->autoresizingMask_;
    if (m == AutoresizingNone) continue;
    Rect f = s->frame();
    // The change is shared by the flexible parts in proportion to their sizes
    // (equally when they are all zero).
    auto share = [](double delta, bool fa, double a, bool fb, double b, bool fc, double c, double out[3]) {
      // With a change of 100, a flexible left margin of 50, a flexible width of 150 and a fixed
      // right margin, sum is 200, so the margin gains 25 and the width 75. If both flexible parts
      // were zero, each would gain 50. With no flexible part nothing moves.
      double sum = (fa ? a : 0) + (fb ? b : 0) + (fc ? c : 0);
      int n = int(fa) + int(fb) + int(fc);
      out[0] = out[1] = out[2] = 0;
      if (n == 0) return;
      if (sum > 0) {
        out[0] = fa ? delta * a / sum : 0;
        out[1] = fb ? delta * b / sum : 0;
        out[2] = fc ? delta * c / sum : 0;
      } else {
        out[0] = fa ? delta / n : 0;
        out[1] = fb ? delta / n : 0;
        out[2] = fc ? delta / n : 0;
      }
    };
    double hx[3], vy[3];
    // The far margin is measured against the old size, since f is still laid out for it while
    // bounds() already gives the new one. In a view going from 200 to 300 wide, a subview from 20
    // to 180 has a right margin of 20, not 120.
    share(dw, m & AutoresizingFlexibleLeftMargin, f.minX(), m & AutoresizingFlexibleWidth, f.width(),
          m & AutoresizingFlexibleRightMargin, old.width - f.maxX(), hx);
    share(dh, m & AutoresizingFlexibleTopMargin, f.minY(), m & AutoresizingFlexibleHeight, f.height(),
          m & AutoresizingFlexibleBottomMargin, old.height - f.maxY(), vy);
    // Going through setFrame carries the change on to the subview's own subviews when its size
    // changes.
    s->setFrame(makeRect(f.origin.x + hx[0], f.origin.y + vy[0], f.width() + hx[1], f.height() + vy[1]));
  }
}

// Hiding a view also asks a first responder in its subtree to resign, so the keyboard focus isn't
// left in something that can't be seen. The answer is ignored, and showing the view again doesn't
// restore the focus.
void View::setHidden(bool hidden) {
  if (hidden == isHidden()) return;
  layer_->setHidden(hidden);
  if (hidden) {
    if (auto fr = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder()); fr && fr->isDescendantOfView(this))
      fr->resignFirstResponder();
  }
}

// The nearest view that sets its own tint wins, starting with this one; the system tint applies
// when none up to the root has one.
Color View::tintColor() const {
  for (const View* v = this; v; v = v->superview_) {
    if (v->tint_) return *v->tint_;
  }
  return systemTintColor();
}

// Passing nullopt returns the view to the inherited tint. The notification goes to this view and
// down the tree, but stops at a subview with its own tint, because nothing below it inherits the
// changed value.
void View::setTintColor(std::optional<Color> c) {
  tint_ = c;
  noteDisplayChange();
  std::function<void(View&)> notify = [&](View& v) {
    v.tintColorDidChange();
    for (auto& s : v.subviews_)
      if (!s->tint_) notify(*s);
  };
  notify(*this);
}

// ---------------------------------------------------------------- hierarchy

Window* View::windowRaw() const {
  for (const View* v = this; v; v = v->superview_)
    if (auto* w = dynamic_cast<const Window*>(v)) return const_cast<Window*>(w);
  return nullptr;
}

// Locking the weak reference gives null instead of throwing when the superview has no live shared
// owner, for instance while it is being destroyed.
ViewRef View::superview() const {
  return superview_ ? std::static_pointer_cast<View>(superview_->weak_from_this().lock()) : nullptr;
}

WindowRef View::window() const {
  Window* w = windowRaw();
  return w ? std::static_pointer_cast<Window>(w->shared_from_this()) : nullptr;
}

namespace {
void notifyWillMoveToWindow(View& v, Window* w) {
  v.willMoveToWindow(w);
  // The loop runs over a copy of the list, as a callback may add or remove subviews, which would
  // invalidate iterators into the live one. The copy also keeps each subview alive during its
  // turn.
  for (auto& s : std::vector<ViewRef>(v.subviews())) notifyWillMoveToWindow(*s, w);
}
void notifyDidMoveToWindow(View& v) {
  v.didMoveToWindow();
  for (auto& s : std::vector<ViewRef>(v.subviews())) notifyDidMoveToWindow(*s);
}
}  // namespace

// The one path by which a view gains a superview; the add and insert methods all end here. A null
// view, this view itself or one of its ancestors is ignored.
void View::attach(const ViewRef& v, std::size_t index) {
  if (!v || v.get() == this || isDescendantOfView(v.get())) return;  // no cycles
  // The caller's reference may be to an element of the very list that is edited below, and erasing
  // could drop the last owner; keep holds the view to the end.
  ViewRef keep = v;
  View* oldSuper = v->superview_;
  if (oldSuper == this) {
    auto it = std::find(subviews_.begin(), subviews_.end(), v);
    std::size_t from = static_cast<std::size_t>(it - subviews_.begin());
    subviews_.erase(it);
    // Erasing shifts the later siblings down by one, so an index past the old place is lowered. In
    // [A, B, C], moving A to index 2 erases it, lowers the index to 1 and gives [B, A, C], with A
    // just below C as asked. A move within one superview sends no hierarchy callbacks.
    if (index > from) --index;
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), v);
    noteDisplayChange();
    return;
  }
  // Both windows are read before the links change, since windowRaw follows superview_. If they are
  // the same, the window callbacks are skipped and only the superview ones run.
  Window* oldWin = v->windowRaw();
  Window* newWin = windowRaw();
  // The "will" callbacks still see the old superview, and the "did" callbacks below see the new
  // one with the list already updated. Keep that order when adding steps.
  v->willMoveToSuperview(this);
  if (oldWin != newWin) notifyWillMoveToWindow(*v, newWin);
  if (oldSuper) {
    oldSuper->willRemoveSubview(v.get());
    auto& os = oldSuper->subviews_;
    os.erase(std::remove(os.begin(), os.end(), v), os.end());
    oldSuper->setNeedsLayout();
  }
  v->superview_ = this;
  // The insertion index is limited to the list's size here, after the callbacks above have run,
  // because they may have changed the number of subviews.
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), v);
  if (oldWin != newWin) notifyDidMoveToWindow(*v);
  v->didMoveToSuperview();
  didAddSubview(v.get());
  v->setNeedsLayout();
  setNeedsLayout();
}

void View::addSubview(const ViewRef& view) { attach(view, subviews_.size()); }

void View::insertSubview_atIndex(const ViewRef& view, std::size_t index) { attach(view, index); }

void View::insertSubview_aboveSubview(const ViewRef& view, const ViewRef& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  // A sibling that isn't a subview here gives no position, so the view is added in front of all
  // the others.
  if (it == subviews_.end()) return addSubview(view);
  attach(view, static_cast<std::size_t>(it - subviews_.begin()) + 1);
}

void View::insertSubview_belowSubview(const ViewRef& view, const ViewRef& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) return addSubview(view);
  attach(view, static_cast<std::size_t>(it - subviews_.begin()));
}

// Later entries in the list lie in front: hitTest looks at them first. Reordering calls no move
// callbacks, and a view that isn't a subview here is ignored.
void View::bringSubviewToFront(const ViewRef& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  subviews_.push_back(view);
  noteDisplayChange();
}

void View::sendSubviewToBack(const ViewRef& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), view);
  noteDisplayChange();
}

void View::exchangeSubviewAtIndex_withSubviewAtIndex(std::size_t a, std::size_t b) {
  if (a < subviews_.size() && b < subviews_.size()) std::swap(subviews_[a], subviews_[b]);
  noteDisplayChange();
}

// Detaches the view in the same order as attach: "will" callbacks while the old links hold, then
// the list and superview_, then the "did" callbacks. Without a superview it does nothing.
void View::removeFromSuperview() {
  View* sup = superview_;
  if (!sup) return;
  // The superview's list may hold the last reference to this view, so keep must be taken before
  // the erase or the rest of the method would run on a destroyed object. keepSuper does the same
  // for the superview, which is still used on the last line.
  ViewRef keep;
  for (auto& s : sup->subviews_)
    if (s.get() == this) keep = s;
  ViewRef keepSuper = superview();
  Window* oldWin = windowRaw();
  willMoveToSuperview(nullptr);
  if (oldWin) notifyWillMoveToWindow(*this, nullptr);
  sup->willRemoveSubview(this);
  auto& v = sup->subviews_;
  v.erase(std::remove(v.begin(), v.end(), keep), v.end());
  superview_ = nullptr;
  if (oldWin) {
    // The link upwards is already cut, yet the test still works, because it only walks from the
    // responder up to this view. The resignation is forced here, since a view outside the window
    // can't keep the focus, whatever it would answer.
    if (auto fr = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder()); fr && fr->isDescendantOfView(this))
      Responder::forceResignFirstResponder();
    notifyDidMoveToWindow(*this);
  }
  didMoveToSuperview();
  sup->setNeedsLayout();
}

// A view counts as its own descendant; attach, setHidden and endEditing rely on this.
bool View::isDescendantOfView(const View* view) const {
  if (!view) return false;
  for (const View* v = this; v; v = v->superview_)
    if (v == view) return true;
  return false;
}

// Searches depth first, this view before its subviews and those from back to front, and returns
// the first match.
ViewRef View::viewWithTag(long tag) {
  if (tag_ == tag) return selfRef();
  for (auto& s : subviews_)
    if (auto r = s->viewWithTag(tag)) return r;
  return nullptr;
}

// ---------------------------------------------------------------- layout

void View::layoutSubviews() { applyConstraints(*this); }

// Sets a flag and schedules a pass, so many calls before that pass cost one layout. Without a
// window only the flag is kept; attach marks layout again when the view is added somewhere.
void View::setNeedsLayout() {
  needsLayout_ = true;
  noteDisplayChange();
  if (Window* w = windowRaw()) w->scheduleLayout();
}

void View::layoutIfNeeded() {
  // A layoutSubviews that calls layoutIfNeeded on its own view would otherwise recurse.
  if (inLayout_) return;
  if (needsLayout_) {
    // The flag is cleared before the call, so a setNeedsLayout made during layoutSubviews survives
    // and is served by a later pass.
    needsLayout_ = false;
    auto keep = weak_from_this().lock();
    inLayout_ = true;
    layoutSubviews();
    inLayout_ = false;
  }
  // Subviews are visited even if this view was up to date, as one deeper down may be marked on its
  // own. By now this view has placed them, so each lays out its content at its new size.
  for (auto& s : std::vector<ViewRef>(subviews_)) s->layoutIfNeeded();
}

Size View::sizeThatFits(Size) const { return bounds().size; }

// The default sizeThatFits returns the current size, so this has an effect only for subclasses
// that override it.
void View::sizeToFit() { setSize(sizeThatFits(bounds().size)); }

// The superview is marked rather than this view, because applyConstraints runs in the superview's
// layoutSubviews and a new content size may move the siblings too.
void View::invalidateIntrinsicContentSize() {
  if (auto s = superview()) s->setNeedsLayout();
}

// A scale of zero or less means the main screen's scale.
ImageRef View::snapshotImage(double scale) { return renderView(*this, scale > 0 ? scale : Screen::main().scale()); }

// ---------------------------------------------------------------- coordinates

AffineTransform View::transformToWindow() const {
  AffineTransform m;
  // Multiplies the steps from this view upwards, its own first. The loop stops before the window,
  // so the result is in the window's own coordinates and leaves out the window's placement. For a
  // tree without a window the root's step is included.
  for (const View* v = this; v; v = v->superview_) {
    if (dynamic_cast<const Window*>(v)) break;
    m = m.concat(v->layer_->transformToSuperlayer());
  }
  return m;
}

Point View::convertPoint_toView(Point p, const View* view) const {
  // Conversions go through window coordinates, so both views should share a window or a root. A
  // null view stands for the window's coordinates themselves.
  Point w = transformToWindow().apply(p);
  return view ? view->transformToWindow().inverted().apply(w) : w;
}

Point View::convertPoint_fromView(Point p, const View* view) const {
  Point w = view ? view->transformToWindow().apply(p) : p;
  return transformToWindow().inverted().apply(w);
}

Rect View::convertRect_toView(const Rect& r, const View* view) const {
  AffineTransform m = transformToWindow();
  if (view) m = m.concat(view->transformToWindow().inverted());
  return m.applyToRect(r);
}

Rect View::convertRect_fromView(const Rect& r, const View* view) const {
  AffineTransform m = view ? view->transformToWindow() : AffineTransform{};
  m = m.concat(transformToWindow().inverted());
  return m.applyToRect(r);
}

// ---------------------------------------------------------------- hit testing

bool View::pointInside(Point p, Event*) const { return bounds().contains(p); }

// Finds the deepest view under p, given in this view's coordinates. A hidden, disabled or nearly
// transparent view (alpha below 0.01) shuts out its whole subtree, and so does a point outside it,
// even where a subview sticks out over the edge.
ViewRef View::hitTest(Point p, Event* event) {
  if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
  if (!pointInside(p, event)) return nullptr;
  // Reverse order tries the front subview first, so where two overlap the one on top gets the
  // touch.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    ViewRef s = *it;
    Point q = s->layer_->transformToSuperlayer().inverted().apply(p);
    if (auto hit = s->hitTest(q, event)) return hit;
  }
  return selfRef();
}

ResponderRef View::nextResponder() const {
  // A view that belongs to a controller passes events to it before the superview; once the
  // controller is gone the weak pointer is empty and the chain goes on directly.
  if (auto c = controller_.lock()) return c;
  return superview();
}

// True means no view in this subtree holds the focus any more, which includes the case where none
// did. Without force, a responder that refuses keeps it and the result is false.
bool View::endEditing(bool force) {
  auto fr = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder());
  if (!fr || !fr->isDescendantOfView(this)) return true;
  if (fr->resignFirstResponder() && !fr->isFirstResponder()) return true;
  if (force) {
    Responder::forceResignFirstResponder();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- gestures

void View::addGestureRecognizer(const GestureRecognizerRef& r) {
  if (!r) return;
  // A recognizer belongs to one view at a time, so it is first taken off its former view. Adding
  // it twice to the same view changes nothing.
  if (auto old = r->view(); old && old.get() != this) old->removeGestureRecognizer(r);
  if (std::find(recognizers_.begin(), recognizers_.end(), r) != recognizers_.end()) return;
  recognizers_.push_back(r);
  r->view_ = selfRef();
}

void View::removeGestureRecognizer(const GestureRecognizerRef& r) {
  auto it = std::find(recognizers_.begin(), recognizers_.end(), r);
  if (it == recognizers_.end()) return;
  (*it)->view_.reset();
  recognizers_.erase(it);
}

// ---------------------------------------------------------------- constraints

void View::mas_makeConstraints(const std::function<void(ConstraintMaker&)>& block) {
  ConstraintMaker maker(selfRef());
  block(maker);
  // New constraints are added to those already there, so calling this twice for the same edges
  // keeps both sets; mas_remakeConstraints clears first. The superview is marked because it places
  // this view, and this view because its subviews may depend on its size.
  for (auto& c : maker.install()) constraints_.push_back(c);
  if (auto s = superview()) s->setNeedsLayout();
  setNeedsLayout();
}

void View::mas_remakeConstraints(const std::function<void(ConstraintMaker&)>& block) {
  constraints_.clear();
  mas_makeConstraints(block);
}

void View::mas_updateConstraints(const std::function<void(ConstraintMaker&)>& block) {
  ConstraintMaker maker(selfRef());
  block(maker);
  for (auto& c : maker.install()) {
    // A rule like one already held only passes on its constant, so the existing constraint object
    // stays valid for whoever keeps it. A rule with no match is added.
    auto same = std::find_if(constraints_.begin(), constraints_.end(), [&](const ConstraintRef& o) { return o->similarTo(*c); });
    if (same != constraints_.end()) (*same)->constant = c->constant;
    else constraints_.push_back(c);
  }
  if (auto s = superview()) s->setNeedsLayout();
}

void View::removeAllConstraints() {
  constraints_.clear();
  if (auto s = superview()) s->setNeedsLayout();
}

// ---------------------------------------------------------------- frame accessors

void View::setOrigin(Point p) {
  // These accessors read the frame, change one part and write it back through setFrame, so subview
  // resizing and layout marking follow as for any other size change.
  Rect f = frame();
  f.origin = p;
  setFrame(f);
}
void View::setSize(Size s) {
  Rect f = frame();
  f.size = s;
  setFrame(f);
}
void View::setX(double v) {
  Rect f = frame();
  f.origin.x = v;
  setFrame(f);
}
void View::setY(double v) {
  Rect f = frame();
  f.origin.y = v;
  setFrame(f);
}
void View::setWidth(double v) {
  Rect f = frame();
  f.size.width = v;
  setFrame(f);
}
void View::setHeight(double v) {
  Rect f = frame();
  f.size.height = v;
  setFrame(f);
}
// Scales a length from the design size to the screen: half of kDesignWidth becomes half the
// screen's width. The result is fixed at the time of the call.
void View::setDw(double v) { setWidth(v / kDesignWidth * Screen::main().bounds().width()); }
void View::setDh(double v) { setHeight(v / kDesignHeight * Screen::main().bounds().height()); }

bool View::isShowingOnKeyWindow() const {
  if (isHidden() || alpha() <= 0.01) return false;
  WindowRef key = Window::keyWindow();
  if (!key || windowRaw() != key.get()) return false;
  ViewRef sup = superview();
  // frame() is in the superview's coordinates, so the conversion starts from the superview and not
  // from this view.
  Rect r = sup ? sup->convertRect_toView(frame(), key.get()) : frame();
  return gfx::rectIntersectsRect(r, key->bounds());
}

// ---------------------------------------------------------------- animations

namespace {

// One addKeyframe call's effect on one value. start and duration are fractions of the whole block,
// not seconds.
struct Segment {
  double start, duration;
  AnimValue before, after;
};

// One changed property of one layer within a block. The layer is held weakly, so recording a
// change doesn't prolong its life.
struct Change {
  std::weak_ptr<Layer> layer;
  std::string key;
  AnimValue from;  // presented value when the block began changing it
  std::vector<Segment> segments;  // keyframe blocks only
};

// Settings and recorded changes of one animation call. It is a local of the animate method, and
// the stack holds a bare pointer to it only while the block runs.
struct BlockContext {
  double duration = 0.25, delay = 0;
  unsigned options = 0;
  bool spring = false;
  double damping = 1, velocity = 0;
  bool keyframes = false;
  std::vector<Change> changes;
  // Inside addKeyframe: the segment being recorded.
  bool inKeyframe = false;
  double kfStart = 0, kfDuration = 1;
  std::vector<std::pair<std::weak_ptr<Layer>, std::pair<std::string, AnimValue>>> kfBefore;
};

// Blocks can nest; recordLayerChange writes to the innermost one, at the back.
std::vector<BlockContext*>& stack() {
  static std::vector<BlockContext*> s;
  return s;
}
// A depth and not a flag, so leaving an inner performWithoutAnimation doesn't switch animations
// back on inside an outer one.
int g_withoutAnimation = 0;
bool g_enabled = true;

Change* findChange(BlockContext& ctx, Layer& layer, const std::string& key) {
  for (auto& c : ctx.changes)
    if (c.layer.lock().get() == &layer && c.key == key) return &c;
  return nullptr;
}

// The curve sits in bits 16 to 19 of the options. An option value of 3 << 16 gives 3 and so
// linear; 0 and unlisted values give ease-in-ease-out.
TimingFunction curveOf(unsigned options) {
  switch ((options >> 16) & 0xF) {
    case 1: return TimingFunction::easeIn();
    case 2: return TimingFunction::easeOut();
    case 3: return TimingFunction::linear();
    default: return TimingFunction::easeInEaseOut();
  }
}

struct Completion {
  int pending = 0;
  bool finished = true;
  std::function<void(bool)> fn;
};

// Turns the recorded changes into animations after the block has run. The model already holds the
// end values, so each animation runs from the recorded start to what the model says now, and the
// completion is shared by all of them.
void commit(BlockContext& ctx, std::function<void(bool)> completion) {
  auto group = std::make_shared<Completion>();
  group->fn = std::move(completion);
  double now = Clock::now();
  std::vector<std::pair<LayerRef, AnimationRef>> toAdd;
  for (auto& c : ctx.changes) {
    LayerRef layer = c.layer.lock();
    if (!layer) continue;
    AnimValue to = layer->modelState().get(c.key);
    AnimationRef anim;
    if (ctx.keyframes) {
      // A value changed in the keyframe block but outside any addKeyframe call has no segments; it
      // takes its end value without an animation.
      if (c.segments.empty()) continue;
      auto kf = KeyframeAnimation::withKeyPath(c.key);
      std::vector<std::pair<double, AnimValue>> points{{0, c.from}};
      for (auto& s : c.segments) {
        points.push_back({std::clamp(s.start, 0.0, 1.0), s.before});
        points.push_back({std::clamp(s.start + s.duration, 0.0, 1.0), s.after});
      }
      // The sort must be stable: points at the same time keep the order they were added in. With
      // segments 0 to 0.5 and 0.5 to 1, the end of the first stays ahead of the start of the
      // second.
      std::stable_sort(points.begin(), points.end(), [](auto& a, auto& b) { return a.first < b.first; });
      for (auto& p : points) {
        kf->keyTimes.push_back(p.first);
        kf->values.push_back(p.second);
      }
      // Holds the curve up to the end of the block. A single segment from 0 to 0.5 gives times 0,
      // 0, 0.5 and then 1 with the model's value.
      if (kf->keyTimes.back() < 1) {
        kf->keyTimes.push_back(1);
        kf->values.push_back(to);
      }
      anim = kf;
    } else {
      // A value set and then put back within the block, or set to what it was, needs no animation.
      if (c.from == to) continue;
      if (ctx.spring) {
        auto sp = SpringAnimation::withKeyPath(c.key);
        // The lower limit keeps the division below from reaching zero. A damping ratio of 0.5 over
        // 0.5 s gives w0 = 6.91 / 0.25 = 27.64, a stiffness of about 764 and a damping of 27.64.
        // Ratios above 1 are treated as 1, which with mass 1 is critical damping.
        double zeta = std::max(ctx.damping, 0.01);
        double d = ctx.duration > 0 ? ctx.duration : 0.25;
        double w0 = zeta >= 1 ? 9.23 / d : 6.91 / (zeta * d);
        sp->mass = 1;
        sp->stiffness = w0 * w0;
        sp->damping = 2 * std::min(zeta, 1.0) * w0;
        sp->initialVelocity = ctx.velocity;
        sp->fromValue = c.from;
        sp->toValue = to;
        anim = sp;
      } else {
        auto basic = BasicAnimation::withKeyPath(c.key);
        basic->fromValue = c.from;
        basic->toValue = to;
        basic->timingFunction = curveOf(ctx.options);
        anim = basic;
      }
    }
    anim->duration = ctx.duration > 0 ? ctx.duration : 0.25;
    if (ctx.delay > 0) {
      anim->beginTime = now + ctx.delay;
      // The model has its end value already, so without this fill the layer would show the end
      // during the delay and jump back when the animation starts.
      anim->fillMode = FillMode::Backwards;
    }
    if (ctx.options & AnimationOptionRepeat) anim->repeatCount = std::numeric_limits<double>::infinity();
    if (ctx.options & AnimationOptionAutoreverse) anim->autoreverses = true;
    anim->onStop = [group](Animation&, bool finished) {
      // A single interrupted animation makes the whole block count as unfinished. The last one to
      // stop runs the completion, moved out of the group first so that it can't run twice.
      group->finished = group->finished && finished;
      if (--group->pending == 0 && group->fn) {
        auto fn = std::move(group->fn);
        fn(group->finished);
      }
    };
    toAdd.push_back({layer, anim});
  }
  // The count must be complete before the first animation is added: one that stopped straight away
  // would otherwise take it below zero, and the completion would be lost.
  group->pending = static_cast<int>(toAdd.size());
  // Under the key path's name, so a later block on the same value replaces it.
  for (auto& [layer, anim] : toAdd) layer->addAnimation(anim, static_cast<PropertyAnimation&>(*anim).keyPath);
  if (toAdd.empty() && group->fn) {
    auto fn = std::move(group->fn);
    // With nothing to animate the completion still runs, but from the run loop, so callers don't
    // see it called before animate returns.
    RunLoop::main().post([fn] { fn(true); });
  }
}

// Runs a block and animates what it changed. With animations off the changes simply apply, and the
// completion is posted with true all the same.
void runBlock(BlockContext& ctx, const std::function<void()>& animations, std::function<void(bool)> completion) {
  if (!g_enabled || g_withoutAnimation > 0) {
    if (animations) animations();
    if (completion) RunLoop::main().post([completion] { completion(true); });
    return;
  }
  // The context is on the stack only while the block runs, and is popped before commit, so what
  // commit does isn't recorded into it.
  stack().push_back(&ctx);
  if (animations) animations();
  stack().pop_back();
  commit(ctx, std::move(completion));
}

}  // namespace

namespace detail {
// Called for a layer property about to change, with the value it had. Outside a block, or with
// animations off, it records nothing and the change takes effect at once.
void recordLayerChange(Layer& layer, const std::string& keyPath, const AnimValue& oldValue) {
  if (stack().empty() || g_withoutAnimation > 0 || !g_enabled) return;
  if (keyPath == "contents" || keyPath == "anchorPoint" || keyPath == "zPosition") return;
  BlockContext& ctx = *stack().back();
  LayerRef ref = std::static_pointer_cast<Layer>(layer.shared_from_this());
  if (ctx.inKeyframe) {
    // Only the first old value in a keyframe counts; a second change of the same property must not
    // replace the segment's starting value.
    for (auto& b : ctx.kfBefore)
      if (b.first.lock() == ref && b.second.first == keyPath) return;
    ctx.kfBefore.push_back({ref, {keyPath, oldValue}});
  }
  // The start value is fixed by the first change in the block. Later ones need no entry, since
  // commit reads the final value from the model.
  if (findChange(ctx, layer, keyPath)) return;
  Change c;
  c.layer = ref;
  c.key = keyPath;
  // From what is on screen now: a running animation's presented value, else the
  // value before the change.
  // (The model still holds the old value here, so the presentation is what shows.)
  c.from = layer.animationForKey(keyPath) ? layer.presentationState().get(keyPath) : oldValue;
  ctx.changes.push_back(std::move(c));
}
}  // namespace detail

void View::animateWithDuration(double duration, const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
  animateWithDuration_delay_options_animations_completion(duration, 0, 0, animations, std::move(completion));
}

void View::animateWithDuration_delay_options_animations_completion(double duration, double delay, unsigned options,
                                                                   const std::function<void()>& animations,
                                                                   std::function<void(bool)> completion) {
  BlockContext ctx;
  ctx.duration = duration;
  ctx.delay = delay;
  ctx.options = options;
  runBlock(ctx, animations, std::move(completion));
}

void View::animateWithDuration_delay_usingSpringWithDamping_initialSpringVelocity_options_animations_completion(
    double duration, double delay, double dampingRatio, double velocity, unsigned options,
    const std::function<void()>& animations, std::function<void(bool)> completion) {
  BlockContext ctx;
  ctx.duration = duration;
  ctx.delay = delay;
  ctx.options = options;
  ctx.spring = true;
  ctx.damping = dampingRatio;
  ctx.velocity = velocity;
  runBlock(ctx, animations, std::move(completion));
}

void View::animateKeyframesWithDuration_delay_options_animations_completion(double duration, double delay,
                                                                           unsigned options,
                                                                           const std::function<void()>& animations,
                                                                           std::function<void(bool)> completion) {
  BlockContext ctx;
  ctx.duration = duration;
  ctx.delay = delay;
  ctx.options = options | AnimationOptionCurveLinear;
  ctx.keyframes = true;
  runBlock(ctx, animations, std::move(completion));
}

void View::addKeyframeWithRelativeStartTime_relativeDuration_animations(double start, double duration,
                                                                        const std::function<void()>& animations) {
  // Outside a keyframe block there is no time span to place the changes in, so they are made
  // directly; an ordinary animation block around them still records them.
  if (stack().empty() || !stack().back()->keyframes) {
    if (animations) animations();
    return;
  }
  BlockContext& ctx = *stack().back();
  ctx.inKeyframe = true;
  ctx.kfBefore.clear();
  if (animations) animations();
  ctx.inKeyframe = false;
  // Closes the segment: the value before comes from kfBefore and the value after from the model as
  // the closure left it. A start of 0.25 and a duration of 0.5 cover the block from 25 to 75
  // percent.
  for (auto& [weak, kv] : ctx.kfBefore) {
    LayerRef layer = weak.lock();
    if (!layer) continue;
    if (Change* c = findChange(ctx, *layer, kv.first))
      c->segments.push_back({start, duration, kv.second, layer->modelState().get(kv.first)});
  }
  ctx.kfBefore.clear();
}

// Changes made here take effect at once even inside an animation block, because recordLayerChange
// ignores them while the depth is above zero.
void View::performWithoutAnimation(const std::function<void()>& animations) {
  ++g_withoutAnimation;
  if (animations) animations();
  --g_withoutAnimation;
}

void View::setAnimationsEnabled(bool enabled) { g_enabled = enabled; }
bool View::areAnimationsEnabled() { return g_enabled; }

void View::transitionWithView_duration_options_animations_completion(const ViewRef& view, double duration,
                                                                     unsigned options,
                                                                     const std::function<void()>& animations,
                                                                     std::function<void(bool)> completion) {
  // The changes apply immediately, and the completion follows after the duration, with a negative
  // duration counted as zero.
  performWithoutAnimation(animations);
  if (!completion) return;
  RunLoop::main().after(std::max(duration, 0.0), [completion] { completion(true); }, RunLoopMode::Common);
}

}  // namespace os::ui
