#pragma once
// os::ui::View — a rectangle on the screen (the platform's view): geometry, look,
// subviews, coordinate conversion, hit testing, the responder chain, layout and
// drawing hooks, gesture recognisers, layout constraints, and view animations.
//
// Views live in std::shared_ptr (make them with std::make_shared). A superview holds
// its subviews strongly; a subview holds its superview weakly. A view may add
// subviews in its constructor (its superview() reads as null until construction ends). Everything here
// belongs to the main thread.
//
// Subclass hooks: layoutSubviews (call View::layoutSubviews first to apply
// constraints), drawRect, sizeThatFits, intrinsicContentSize, hitTest/pointInside,
// willMoveToSuperview/didMoveToSuperview, willMoveToWindow/didMoveToWindow,
// didAddSubview/willRemoveSubview, the touch methods of Responder.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/ui/Layer.h"
#include "os/ui/Responder.h"
#include "os/ui/Types.h"

namespace os::ui {

class Constraint;
class ConstraintMaker;
using ConstraintRef = std::shared_ptr<Constraint>;

// The platform's view-animation options (same bits).
enum AnimationOptions : unsigned {
  AnimationOptionNone = 0,
  AnimationOptionLayoutSubviews = 1 << 0,
  AnimationOptionAllowUserInteraction = 1 << 1,
  AnimationOptionBeginFromCurrentState = 1 << 2,
  AnimationOptionRepeat = 1 << 3,
  AnimationOptionAutoreverse = 1 << 4,
  AnimationOptionCurveEaseInOut = 0 << 16,
  AnimationOptionCurveEaseIn = 1 << 16,
  AnimationOptionCurveEaseOut = 2 << 16,
  AnimationOptionCurveLinear = 3 << 16,
  AnimationOptionTransitionNone = 0 << 20,
  AnimationOptionTransitionCrossDissolve = 5 << 20,
};

class View : public Responder {
  OS_CLASS(View, Responder)
 public:
  View();
  explicit View(const Rect& frame);
  ~View() override;

  // ---- geometry (frame and center in the superview's coordinates) ----
  Rect frame() const { return layer_->frame(); }
  virtual void setFrame(const Rect& frame);
  Rect bounds() const { return layer_->bounds(); }
  virtual void setBounds(const Rect& bounds);
  Point center() const { return layer_->position(); }
  void setCenter(Point center);
  AffineTransform transform() const { return layer_->affineTransform(); }
  void setTransform(const AffineTransform& t);

  // ---- look ----
  bool isHidden() const { return layer_->isHidden(); }
  void setHidden(bool hidden);
  double alpha() const { return layer_->opacity(); }
  void setAlpha(double alpha) { layer_->setOpacity(alpha); }
  std::optional<Color> backgroundColor() const { return layer_->backgroundColor(); }
  virtual void setBackgroundColor(std::optional<Color> color) { layer_->setBackgroundColor(color); }
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool o) { opaque_ = o; }
  ContentMode contentMode() const { return layer_->contentsGravity(); }
  void setContentMode(ContentMode m) { layer_->setContentsGravity(m); }
  // The tint: own, else the superview's, else the system tint.
  Color tintColor() const;
  void setTintColor(std::optional<Color> c);
  virtual void tintColorDidChange() {}
  Layer& layer() const { return *layer_; }
  const LayerRef& layerRef() const { return layer_; }

  // ---- identity and interaction ----
  long tag() const { return tag_; }
  void setTag(long t) { tag_ = t; }
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
  bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
  void setMultipleTouchEnabled(bool e) { multipleTouchEnabled_ = e; }
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned m) { autoresizingMask_ = m; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }

  // ---- hierarchy ----
  ViewRef superview() const;
  const std::vector<ViewRef>& subviews() const { return subviews_; }
  // The window the view is in (itself for a window), or null.
  WindowRef window() const;
  void addSubview(const ViewRef& view);
  void insertSubview_atIndex(const ViewRef& view, std::size_t index);
  void insertSubview_aboveSubview(const ViewRef& view, const ViewRef& sibling);
  void insertSubview_belowSubview(const ViewRef& view, const ViewRef& sibling);
  void bringSubviewToFront(const ViewRef& view);
  void sendSubviewToBack(const ViewRef& view);
  void exchangeSubviewAtIndex_withSubviewAtIndex(std::size_t a, std::size_t b);
  void removeFromSuperview();
  // True for the view itself and everything below `view`.
  bool isDescendantOfView(const View* view) const;
  // Depth first, the view itself first.
  ViewRef viewWithTag(long tag);
  ViewRef selfRef() { return std::static_pointer_cast<View>(shared_from_this()); }

  virtual void willMoveToSuperview(View* newSuperview) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window* newWindow) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* subview) {}
  virtual void willRemoveSubview(View* subview) {}
  // Called once a view is built from an interface description (the next UI layer's
  // loaders call it).
  virtual void awakeFromNib() {}

  // ---- layout ----
  // Applies the constraints of the subviews (see Constraints.h); subclasses call it
  // first and then place what they place by hand.
  virtual void layoutSubviews();
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Lays out this view if it needs it, then its subviews that need it.
  void layoutIfNeeded();
  virtual Size sizeThatFits(Size size) const;
  void sizeToFit();
  // The size the content wants ({-1, -1}: none). Used by constraints for sizes they
  // leave open.
  virtual Size intrinsicContentSize() const { return {-1, -1}; }
  void invalidateIntrinsicContentSize();

  // ---- drawing ----
  // Draws the view's own content in its coordinates (after the background, before
  // the subviews). The default draws nothing.
  virtual void drawRect(GraphicsContext& ctx, const Rect& rect) {}
  void setNeedsDisplay() {
    needsDisplay_ = true;
    noteDisplayChange();
  }
  bool needsDisplay() const { return needsDisplay_; }
  // An image of the view and its subviews (presented state), at a scale (<= 0: the
  // main screen's).
  ImageRef snapshotImage(double scale = 0);

  // ---- coordinates (null view: the window's coordinates) ----
  Point convertPoint_toView(Point p, const View* view) const;
  Point convertPoint_fromView(Point p, const View* view) const;
  Rect convertRect_toView(const Rect& r, const View* view) const;
  Rect convertRect_fromView(const Rect& r, const View* view) const;
  // Own coordinates -> window coordinates.
  AffineTransform transformToWindow() const;

  // ---- hit testing and responding ----
  // The deepest visible, interactive view containing the point (own coordinates);
  // subviews are tried from the front.
  virtual ViewRef hitTest(Point p, Event* event);
  virtual bool pointInside(Point p, Event* event) const;
  ResponderRef nextResponder() const override;
  // The controller whose root view this is (set by the next UI layer's controllers):
  // it becomes the view's next responder.
  void setViewController(const std::weak_ptr<Responder>& controller) { controller_ = controller; }
  ResponderRef viewController() const { return controller_.lock(); }
  // Makes the first responder below this view resign (force: even if it refuses).
  bool endEditing(bool force);

  // ---- gesture recognisers ----
  void addGestureRecognizer(const GestureRecognizerRef& recognizer);
  void removeGestureRecognizer(const GestureRecognizerRef& recognizer);
  const std::vector<GestureRecognizerRef>& gestureRecognizers() const { return recognizers_; }
  // Asked before a recognizer begins on this view; the default says yes.
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) { return true; }
  // The desktop's Escape key reached this view lying on the window above the screens
  // (see Escape.h): true when it took the key. The default leaves it to the window.
  virtual bool handleEscape() { return false; }

  // ---- constraints (the auto-layout helper, see Constraints.h) ----
  void mas_makeConstraints(const std::function<void(ConstraintMaker&)>& block);
  void mas_remakeConstraints(const std::function<void(ConstraintMaker&)>& block);
  void mas_updateConstraints(const std::function<void(ConstraintMaker&)>& block);
  const std::vector<ConstraintRef>& installedConstraints() const { return constraints_; }
  void removeAllConstraints();

  // ---- frame accessors (shared by the framework and the app: one implementation
  // per name). Setters keep the other parts of the frame or centre. ----
  Point origin() const { return frame().origin; }
  void setOrigin(Point p);
  Size size() const { return frame().size; }
  void setSize(Size s);
  double x() const { return frame().origin.x; }
  void setX(double v);
  double left() const { return x(); }
  void setLeft(double v) { setX(v); }
  double y() const { return frame().origin.y; }
  void setY(double v);
  double top() const { return y(); }
  void setTop(double v) { setY(v); }
  double width() const { return frame().size.width; }
  void setWidth(double v);
  double height() const { return frame().size.height; }
  void setHeight(double v);
  double w() const { return width(); }
  void setW(double v) { setWidth(v); }
  double h() const { return height(); }
  void setH(double v) { setHeight(v); }
  // Right and bottom edges; setting them moves the view and keeps its size.
  double right() const { return frame().maxX(); }
  void setRight(double v) { setX(v - width()); }
  double xx() const { return right(); }
  void setXx(double v) { setRight(v); }
  double bottom() const { return frame().maxY(); }
  void setBottom(double v) { setY(v - height()); }
  double yy() const { return bottom(); }
  void setYy(double v) { setBottom(v); }
  double centerX() const { return center().x; }
  void setCenterX(double v) { setCenter({v, center().y}); }
  double centerY() const { return center().y; }
  void setCenterY(double v) { setCenter({center().x, v}); }
  double cx() const { return centerX(); }
  void setCx(double v) { setCenterX(v); }
  double cy() const { return centerY(); }
  void setCy(double v) { setCenterY(v); }
  // The middle in the view's own coordinates.
  double middleX() const { return width() * 0.5; }
  double middleY() const { return height() * 0.5; }
  Point middlePoint() const { return {middleX(), middleY()}; }
  Point topRight() const { return {right(), y()}; }
  Point bottomLeft() const { return {x(), bottom()}; }
  Point bottomRight() const { return {right(), bottom()}; }
  // The 375 x 667 design the app's sizes are given in, scaled to the main screen.
  static constexpr double kDesignWidth = 375;
  static constexpr double kDesignHeight = 667;
  double dw() const { return kDesignWidth; }
  double dh() const { return kDesignHeight; }
  void setDw(double v);
  void setDh(double v);
  // Not hidden, alpha above 0.01, in the key window and intersecting its bounds.
  bool isShowingOnKeyWindow() const;

  // ---- view animations (on the run loop's clock) ----
  // Changes made in `animations` to views' frames, bounds, centres, transforms,
  // alphas, background colours (and their layers' animatable values) animate from
  // the presented value to the new one. `completion` gets whether every animation ran
  // to its end; with nothing to animate it runs on the next turn of the loop.
  static void animateWithDuration(double duration, const std::function<void()>& animations,
                                  std::function<void(bool)> completion = {});
  static void animateWithDuration_delay_options_animations_completion(double duration, double delay, unsigned options,
                                                                      const std::function<void()>& animations,
                                                                      std::function<void(bool)> completion = {});
  // A spring that settles within `duration`: damping ratio 1 does not overshoot,
  // smaller ratios bounce. The velocity is in total distances per second.
  static void animateWithDuration_delay_usingSpringWithDamping_initialSpringVelocity_options_animations_completion(
      double duration, double delay, double dampingRatio, double velocity, unsigned options,
      const std::function<void()>& animations, std::function<void(bool)> completion = {});
  // Keyframes: addKeyframe inside the block (relative start and duration of the
  // whole).
  static void animateKeyframesWithDuration_delay_options_animations_completion(
      double duration, double delay, unsigned options, const std::function<void()>& animations,
      std::function<void(bool)> completion = {});
  static void addKeyframeWithRelativeStartTime_relativeDuration_animations(double start, double duration,
                                                                           const std::function<void()>& animations);
  // Runs the changes of `animations` without animating them, even inside a block.
  static void performWithoutAnimation(const std::function<void()>& animations);
  static void setAnimationsEnabled(bool enabled);
  static bool areAnimationsEnabled();
  // A cross-fade of the view's content (the changes take effect at once; the view's
  // snapshot is not faded). The completion runs after `duration`.
  static void transitionWithView_duration_options_animations_completion(const ViewRef& view, double duration,
                                                                        unsigned options,
                                                                        const std::function<void()>& animations,
                                                                        std::function<void(bool)> completion = {});

 protected:
  // Called after the frame's size changed (before subviews are resized).
  virtual void boundsSizeDidChange(Size oldSize) {}

 private:
  friend class Window;
  void attach(const ViewRef& view, std::size_t index);
  void moveToWindow(Window* oldWindow, Window* newWindow);
  void resizeSubviews(Size oldSize);
  void afterGeometryChange(Size oldSize);
  Window* windowRaw() const;

  LayerRef layer_;
  // The superview, held weakly: it clears this link when it goes. (A plain pointer
  // so that a view may add subviews while it is being constructed.)
  View* superview_ = nullptr;
  std::vector<ViewRef> subviews_;
  std::weak_ptr<Responder> controller_;
  std::vector<GestureRecognizerRef> recognizers_;
  std::vector<ConstraintRef> constraints_;
  std::optional<Color> tint_;
  long tag_ = 0;
  unsigned autoresizingMask_ = AutoresizingNone;
  bool autoresizesSubviews_ = true;
  bool userInteractionEnabled_ = true;
  bool multipleTouchEnabled_ = false;
  bool exclusiveTouch_ = false;
  bool opaque_ = true;
  bool needsLayout_ = true;
  bool needsDisplay_ = true;
  bool inLayout_ = false;
};

// The device screen: 375 x 667 points at scale 2 by default (settable for tests of
// other devices).
class Screen {
 public:
  static Screen& main();
  Rect bounds() const { return makeRect(0, 0, size_.width, size_.height); }
  double scale() const { return scale_; }
  void setSize(Size s) { size_ = s; }
  void setScale(double s) { scale_ = s; }

 private:
  Size size_{375, 667};
  double scale_ = 2;
};

}  // namespace os::ui
