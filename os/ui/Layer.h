#pragma once
// os::ui::Layer — the drawn surface of a view (the platform's layer): geometry,
// opacity, corner radius, border, shadow, mask, z-position, contents, extra
// sublayers, and the animations running on it.
//
// A view owns its layer and keeps its geometry there: the view's frame is computed
// from the layer's position, bounds, anchor point and transform, as on the platform.
// Changes made to a view's layer inside a view-animation block become animations
// (see View::animateWithDuration); a standalone layer changes at once.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "os/core/Object.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/Animation.h"
#include "os/ui/DisplayChanges.h"
#include "os/ui/Types.h"

namespace os::ui {

class Layer : public os::Object {
  OS_CLASS(Layer, os::Object)
 public:
  Layer();
  ~Layer() override;
  static LayerRef make() { return std::make_shared<Layer>(); }

  // Geometry (superlayer coordinates for position, own coordinates for bounds).
  Rect bounds() const { return model_.bounds; }
  void setBounds(const Rect& r) { change("bounds", r); }
  Point position() const { return model_.position; }
  void setPosition(Point p) { change("position", p); }
  Point anchorPoint() const { return model_.anchorPoint; }
  void setAnchorPoint(Point p) { change("anchorPoint", p); }
  AffineTransform affineTransform() const { return model_.transform; }
  void setAffineTransform(const AffineTransform& t) { change("transform", t); }
  // The frame: the bounding box of the transformed bounds, placed by position.
  Rect frame() const { return frameOf(model_); }
  void setFrame(const Rect& r);
  static Rect frameOf(const LayerState& s);
  // From the layer's own coordinates to its superlayer's (with the model values).
  AffineTransform transformToSuperlayer() const { return transformOf(model_); }
  static AffineTransform transformOf(const LayerState& s);

  double opacity() const { return model_.opacity; }
  void setOpacity(double o) { change("opacity", o); }
  bool isHidden() const { return model_.hidden; }
  void setHidden(bool h) {
    if (h != model_.hidden) noteDisplayChange();
    model_.hidden = h;
  }
  std::optional<Color> backgroundColor() const { return model_.backgroundColor; }
  void setBackgroundColor(std::optional<Color> c);
  double cornerRadius() const { return model_.cornerRadius; }
  void setCornerRadius(double r) { change("cornerRadius", r); }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m) {
    if (m != masksToBounds_) noteDisplayChange();
    masksToBounds_ = m;
  }
  double borderWidth() const { return model_.borderWidth; }
  void setBorderWidth(double w) { change("borderWidth", w); }
  Color borderColor() const { return model_.borderColor; }
  void setBorderColor(Color c) { change("borderColor", c); }
  Color shadowColor() const { return model_.shadowColor; }
  void setShadowColor(Color c) { change("shadowColor", c); }
  double shadowOpacity() const { return model_.shadowOpacity; }
  void setShadowOpacity(double o) { change("shadowOpacity", o); }
  Size shadowOffset() const { return model_.shadowOffset; }
  void setShadowOffset(Size s) { change("shadowOffset", s); }
  double shadowRadius() const { return model_.shadowRadius; }
  void setShadowRadius(double r) { change("shadowRadius", r); }
  double zPosition() const { return model_.zPosition; }
  void setZPosition(double z) { change("zPosition", z); }
  ImageRef contents() const { return model_.contents; }
  void setContents(ImageRef image) { change("contents", std::move(image)); }
  // How contents are placed in the bounds (the view's content mode for view layers).
  ContentMode contentsGravity() const { return gravity_; }
  void setContentsGravity(ContentMode m) {
    if (m != gravity_) noteDisplayChange();
    gravity_ = m;
  }
  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }

  // A layer whose alpha masks this layer's drawing (its own coordinates).
  LayerRef mask() const { return mask_; }
  void setMask(LayerRef m) {
    noteDisplayChange();
    mask_ = std::move(m);
  }

  // Extra layers drawn above the view's content and below its subviews.
  const std::vector<LayerRef>& sublayers() const { return sublayers_; }
  void addSublayer(const LayerRef& layer);
  void insertSublayer_atIndex(const LayerRef& layer, std::size_t index);
  void removeFromSuperlayer();
  LayerRef superlayer() const { return superlayer_.lock(); }
  // Extra drawing for standalone layers (shape and gradient layers of screens).
  std::function<void(GraphicsContext&, const Layer&)> drawFunction;

  // The view this layer belongs to, if any.
  View* delegateView() const { return view_; }

  // Any animatable key path (see LayerState::get); the model value.
  AnimValue valueForKeyPath(const std::string& keyPath) const { return model_.get(keyPath); }
  void setValueForKeyPath(const std::string& keyPath, const AnimValue& v) { change(keyPath, v); }

  // Animations. The animation is copied; a later animation under the same key
  // replaces the earlier one, which stops unfinished. A null key gets a unique one.
  void addAnimation(const AnimationRef& anim, std::string key = "");
  AnimationRef animationForKey(const std::string& key) const;
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();
  std::vector<std::string> animationKeys() const;
  // True while an animation added here presents a changing value at `now` (begun,
  // not yet ended; one kept for its fill after the end does not count). With
  // `endless` false, only an animation that ends at a time counts, and one added to
  // begin later counts from now.
  bool hasAnimationInProgress(double now, bool endless = true) const;

  // The state presented at the current clock time: the model with every running
  // animation applied in the order they were added.
  LayerState presentationState() const;
  AnimValue presentationValue(const std::string& keyPath) const { return presentationState().get(keyPath); }
  const LayerState& modelState() const { return model_; }

 private:
  friend class View;
  struct Running {
    std::string key;
    AnimationRef anim;
    double begin = 0;
    double end = 0;  // infinity for ever
    bool started = false;
    TimerRef startTimer, endTimer;
    std::uint64_t id = 0;
  };
  void change(const std::string& keyPath, const AnimValue& v);
  void finish(std::uint64_t id, bool finished);
  void started(std::uint64_t id);

  LayerState model_;
  bool masksToBounds_ = false;
  ContentMode gravity_ = ContentMode::ScaleToFill;
  std::string name_;
  LayerRef mask_;
  std::vector<LayerRef> sublayers_;
  std::weak_ptr<Layer> superlayer_;
  View* view_ = nullptr;
  std::vector<Running> running_;
  std::uint64_t nextId_ = 1;
};

}  // namespace os::ui
