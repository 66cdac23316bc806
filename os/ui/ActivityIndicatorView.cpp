/*
 * Draws a still wheel of twelve spokes and leaves the motion to a layer animation, so drawRect
 * need not run for each step of the turn. The style sets both size and default colour, while
 * animating_ guards start and stop so that repeated calls do nothing.
 */
#include "os/ui/ActivityIndicatorView.h"

#include <cmath>
#include <limits>

namespace os::ui {

OS_REGISTER(ActivityIndicatorView) {}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : style_(style) {
  setOpaque(false);
  setUserInteractionEnabled(false);
  Size s = sizeThatFits({});
  setFrame(makeRect(0, 0, s.width, s.height));
  // A new view is stopped and hidesWhenStopped_ starts true, so it begins hidden.
  setHidden(true);
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorStyle s) {
  style_ = s;
  setSize(sizeThatFits({}));
  setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
  hidesWhenStopped_ = h;
  if (!animating_) setHidden(h);
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
  return style_ == ActivityIndicatorStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::startAnimating() {
  if (animating_) return;
  animating_ = true;
  setHidden(false);
  auto spin = BasicAnimation::withKeyPath("transform.rotation.z");
  spin->fromValue = 0.0;
  // Both ends are plain angles, since as matrices 0 and 2π would be the same. The turn ends where
  // it began, so repeats join without a jump.
  spin->toValue = 2 * M_PI;
  spin->duration = 1;
  spin->repeatCount = std::numeric_limits<double>::infinity();
  layer().addAnimation(spin, "spin");
}

void ActivityIndicatorView::stopAnimating() {
  if (!animating_) return;
  animating_ = false;
  layer().removeAnimationForKey("spin");
  if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::drawRect(GraphicsContext& ctx, const Rect&) {
  Rect b = bounds();
  Color c = color_.value_or(style_ == ActivityIndicatorStyle::Gray ? Color::gray() : Color::white());
  double cx = b.minX() + b.width() / 2, cy = b.minY() + b.height() / 2;
  double r = std::min(b.width(), b.height()) / 2;
  cairo_t* cr = ctx.cairo();
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, r * 0.18);
  for (int i = 0; i < 12; ++i) {
    double a = i * M_PI / 6;
    // Alpha climbs from 0.25 of the colour's own at spoke 0 to all of it at spoke 11.
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * (0.25 + 0.75 * i / 11.0));
    cairo_move_to(cr, cx + std::cos(a) * r * 0.5, cy + std::sin(a) * r * 0.5);
    cairo_line_to(cr, cx + std::cos(a) * r * 0.9, cy + std::sin(a) * r * 0.9);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

}  // namespace os::ui
