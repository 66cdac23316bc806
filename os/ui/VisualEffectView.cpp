/*
 * Draws a translucent panel: the pixels already on the target bitmap under it are blurred in
 * place, then a tint chosen by the style is laid over them. drawRect maps the bounds to device
 * pixels, runs boxBlurPass over that rectangle and fills the bounds with tint(). The blur works on
 * the bitmap as it stands, so what should show through has to be drawn before this view. A content
 * view, resized at each layout, covers the bounds.
 */
#include "os/ui/VisualEffectView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <cairo.h>

namespace os::ui {

OS_REGISTER(VisualEffectView) {}

VisualEffectView::VisualEffectView(BlurEffectStyle style) : style_(style), content_(std::make_shared<View>()) {
  setOpaque(false);
  addSubview(content_);
}

Color VisualEffectView::tint() const {
  switch (style_) {
    case BlurEffectStyle::ExtraLight: return Color::white(0.97, 0.82);
    case BlurEffectStyle::Dark: return Color::white(0.11, 0.73);
    default: return Color::white(0.97, 0.6);
  }
}

void VisualEffectView::layoutSubviews() {
  View::layoutSubviews();
  content_->setFrame(bounds());
}

namespace {

// One pass of a running-sum box blur along rows (or columns) of premultiplied ARGB
// pixels inside [x0, x1) x [y0, y1).
void boxBlurPass(unsigned char* data, int stride, int x0, int y0, int x1, int y1, int radius, bool rows) {
  int outer0 = rows ? y0 : x0, outer1 = rows ? y1 : x1;
  int inner0 = rows ? x0 : y0, inner1 = rows ? x1 : y1;
  int length = inner1 - inner0;
  if (length <= 0) return;
  std::vector<std::uint32_t> line(static_cast<std::size_t>(length));
  auto at = [&](int outer, int inner) -> std::uint32_t* {
    int x = rows ? inner : outer, y = rows ? outer : inner;
    return reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride) + x;
  };
  for (int o = outer0; o < outer1; ++o) {
    // The line is copied first because results overwrite the bitmap while the sum still needs the
    // original values.
    for (int i = 0; i < length; ++i) line[i] = *at(o, inner0 + i);
    std::uint32_t sum[4] = {0, 0, 0, 0};
    auto add = [&](std::uint32_t p, int sign) {
      // A negative term wraps in unsigned arithmetic, which still subtracts correctly, since only
      // values added earlier are taken out.
      for (int c = 0; c < 4; ++c) sum[c] += sign * static_cast<int>((p >> (c * 8)) & 0xff);
    };
    // Past either end the edge pixel repeats, so the divisor stays the same along the whole line.
    auto pixel = [&](int i) { return line[std::clamp(i, 0, length - 1)]; };
    for (int i = -radius; i <= radius; ++i) add(pixel(i), 1);
    std::uint32_t count = static_cast<std::uint32_t>(2 * radius + 1);
    for (int i = 0; i < length; ++i) {
      std::uint32_t p = 0;
      for (int c = 0; c < 4; ++c) p |= (sum[c] / count) << (c * 8);
      *at(o, inner0 + i) = p;
      // Slides the window to i + 1: with radius 1 at i = 0 it holds -1..1, gains 2 and loses -1,
      // leaving 0..2.
      add(pixel(i + radius + 1), 1);
      add(pixel(i - radius), -1);
    }
  }
}

}  // namespace

void VisualEffectView::drawRect(GraphicsContext& ctx, const Rect&) {
  // What lies beneath is blurred, so text behind the panel cannot be read through it:
  // three box passes each way approximate a Gaussian. Only where the drawing goes
  // straight to a bitmap (not into a transparency group); the tint is drawn anyway.
  cairo_t* cr = ctx.cairo();
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (target == cairo_get_target(cr) && cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
      cairo_image_surface_get_format(target) == CAIRO_FORMAT_ARGB32) {
    double x0 = bounds().minX(), y0 = bounds().minY(), x1 = bounds().maxX(), y1 = bounds().maxY();
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
    // Rounded outwards to take in partly covered pixels (10.4 to 50.2 gives 10 to 51), then kept
    // within the bitmap.
    int px0 = std::clamp(static_cast<int>(std::floor(std::min(x0, x1))), 0, w);
    int px1 = std::clamp(static_cast<int>(std::ceil(std::max(x0, x1))), 0, w);
    int py0 = std::clamp(static_cast<int>(std::floor(std::min(y0, y1))), 0, h);
    int py1 = std::clamp(static_cast<int>(std::ceil(std::max(y0, y1))), 0, h);
    if (px1 > px0 && py1 > py0) {
      // Cairo needs a flush before its pixels are touched directly, and the dirty mark afterwards.
      cairo_surface_flush(target);
      unsigned char* data = cairo_image_surface_get_data(target);
      int stride = cairo_image_surface_get_stride(target);
      // Ten points in device pixels: 100 points drawn 200 pixels wide give radius 20. The inner
      // maximum avoids dividing by a zero width.
      int radius = std::max(1, static_cast<int>(std::lround(std::abs(x1 - x0) / std::max(1.0, bounds().width()) * 10)));
      for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(data, stride, px0, py0, px1, py1, radius, true);
        boxBlurPass(data, stride, px0, py0, px1, py1, radius, false);
      }
      cairo_surface_mark_dirty_rectangle(target, px0, py0, px1 - px0, py1 - py0);
    }
  }
  ctx.setFillColor(tint());
  ctx.fillRect(bounds());
}

}  // namespace os::ui
