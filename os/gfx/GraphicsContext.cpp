/*
 * Draws shapes, images and text through a Cairo context, and provides a bitmap to draw into. Each
 * shape method sets its colour, adds its outline to Cairo's current path and then fills, strokes
 * or clips, which uses the path up. Images go through one helper that maps a pixel rectangle of
 * the source onto a rectangle in points, called once for a plain image and nine times for one with
 * cap insets. The bitmap context applies its scale once, so callers keep drawing in points, and
 * hands out copies of its pixels.
 */
#include "os/gfx/GraphicsContext.h"

#include <algorithm>
#include <cmath>

#include "os/gfx/TextLayout.h"

namespace os::gfx {

void addRoundedRectPath(cairo_t* cr, const Rect& r, double radius) {
  // A 100x20 rectangle asked for radius 30 gets 10, making a pill; a negative radius or size ends
  // at 0 and takes the plain rectangle.
  double rad = std::max(0.0, std::min(radius, std::min(r.size.width, r.size.height) / 2));
  if (rad <= 0) {
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    return;
  }
  double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
  // Without a new sub-path Cairo would join the current point to the first arc with a line. The
  // straight sides come from the same joining between the four arcs.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - rad, y + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr, x + w - rad, y + h - rad, rad, 0, M_PI / 2);
  cairo_arc(cr, x + rad, y + h - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr, x + rad, y + rad, rad, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

namespace {
void addEllipsePath(cairo_t* cr, const Rect& r) {
  // A zero scale would put the Cairo context into an error state, so an empty rectangle adds no
  // path.
  if (r.size.width <= 0 || r.size.height <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
  cairo_scale(cr, r.size.width / 2, r.size.height / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_close_path(cr);
  // Restoring brings back the matrix but keeps the path, so a later stroke has even width instead
  // of being stretched with the ellipse.
  cairo_restore(cr);
}

// Draws the source pixel rectangle `src` of the surface into the point rectangle `dst`.
void drawPiece(cairo_t* cr, cairo_surface_t* surface, const Rect& src, const Rect& dst, bool tile, double scale,
               double alpha) {
  // Empty pieces are normal when a cap is zero; skipping them also keeps the divisions below
  // valid.
  if (src.size.width <= 0 || src.size.height <= 0 || dst.size.width <= 0 || dst.size.height <= 0) return;
  // Limiting the source to its own sub-surface makes repeat and pad act on this piece alone, not
  // on its neighbours in the picture.
  cairo_surface_t* sub = cairo_surface_create_for_rectangle(surface, src.origin.x, src.origin.y, src.size.width, src.size.height);
  cairo_save(cr);
  // The clip is set while units are still points, before the matrix changes to source pixels.
  cairo_rectangle(cr, dst.origin.x, dst.origin.y, dst.size.width, dst.size.height);
  cairo_clip(cr);
  cairo_translate(cr, dst.origin.x, dst.origin.y);
  // Tiles keep their natural size: at scale 2 a 10-pixel piece repeats every 5 points.
  if (tile) cairo_scale(cr, 1 / scale, 1 / scale);
  else cairo_scale(cr, dst.size.width / src.size.width, dst.size.height / src.size.height);
  cairo_set_source_surface(cr, sub, 0, 0);
  // Extend and filter belong to the pattern that setting the source has just created, so they must
  // follow it. Pad repeats the border pixels, so filtering does not fade the edges to transparent.
  cairo_pattern_set_extend(cairo_get_source(cr), tile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  if (alpha >= 1) cairo_paint(cr);
  else cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  cairo_surface_destroy(sub);
}
}  // namespace

void GraphicsContext::concat(const AffineTransform& t) {
  cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
  cairo_transform(cr_, &m);
}

void GraphicsContext::fillRect(const Rect& r) {
  // The colour is set again for every drawing call, because the source of the Cairo context is
  // shared and other calls, such as ending a transparency layer, replace it.
  setSource(fill_);
  cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_fill(cr_);
}

void GraphicsContext::clearRect(const Rect& r) {
  cairo_save(cr_);
  // The operator makes the pixels transparent rather than painting a colour; save and restore keep
  // it from affecting later drawing.
  cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void GraphicsContext::strokeRect(const Rect& r) {
  setSource(stroke_);
  cairo_set_line_width(cr_, lineWidth_);
  // The line is centred on the edge, so a width of 2 reaches 1 point outside the rectangle.
  cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_stroke(cr_);
}

void GraphicsContext::fillEllipse(const Rect& r) {
  setSource(fill_);
  addEllipsePath(cr_, r);
  cairo_fill(cr_);
}

void GraphicsContext::strokeEllipse(const Rect& r) {
  setSource(stroke_);
  cairo_set_line_width(cr_, lineWidth_);
  addEllipsePath(cr_, r);
  cairo_stroke(cr_);
}

void GraphicsContext::fillRoundedRect(const Rect& r, double radius) {
  setSource(fill_);
  addRoundedRectPath(cr_, r, radius);
  cairo_fill(cr_);
}

void GraphicsContext::strokeRoundedRect(const Rect& r, double radius) {
  setSource(stroke_);
  cairo_set_line_width(cr_, lineWidth_);
  addRoundedRectPath(cr_, r, radius);
  cairo_stroke(cr_);
}

// Strokes what moveTo and lineTo have gathered and empties the path; filling and stroking the same
// shape means building it twice.
void GraphicsContext::strokePath() {
  setSource(stroke_);
  cairo_set_line_width(cr_, lineWidth_);
  cairo_stroke(cr_);
}

void GraphicsContext::fillPath() {
  setSource(fill_);
  cairo_fill(cr_);
}

// Clips only ever narrow the drawing area; to widen it again, bracket the clip with save() and
// restore().
void GraphicsContext::clipToRect(const Rect& r) {
  cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_clip(cr_);
}

void GraphicsContext::clipToRoundedRect(const Rect& r, double radius) {
  addRoundedRectPath(cr_, r, radius);
  cairo_clip(cr_);
}

// An empty rectangle adds no path, and with none pending the clip then hides everything drawn
// until restore().
void GraphicsContext::clipToEllipse(const Rect& r) {
  addEllipsePath(cr_, r);
  cairo_clip(cr_);
}

void GraphicsContext::drawImage(const Image& image, const Rect& r, double alpha) {
  cairo_surface_t* s = image.surface();
  double sc = image.scale();
  double pw = image.pixelWidth(), ph = image.pixelHeight();
  const EdgeInsets& e = image.capInsets();
  bool caps = e.top > 0 || e.left > 0 || e.bottom > 0 || e.right > 0;
  if (!caps) {
    drawPiece(cr_, s, makeRect(0, 0, pw, ph), r, false, sc, alpha);
    return;
  }
  // Nine pieces: the corners keep their size, the edges and the middle stretch (or
  // tile). Caps larger than the destination shrink in proportion.
  double left = e.left, right = e.right, top = e.top, bottom = e.bottom;
  // Caps of 10 and 10 points in a width of 10 are halved to 5 each. Only the destination shrinks;
  // the source spans below still use the full caps.
  if (left + right > r.size.width && left + right > 0) {
    double f = r.size.width / (left + right);
    left *= f; right *= f;
  }
  if (top + bottom > r.size.height && top + bottom > 0) {
    double f = r.size.height / (top + bottom);
    top *= f; bottom *= f;
  }
  // Source spans of the three columns and rows: the caps and the middle. Caps that
  // meet (each half the picture, the usual way of making a button's background
  // stretch) leave no middle: the line of pixels where they meet stretches instead,
  // as on the platform, rather than leaving a gap.
  struct Span {
    double from, to;
  };
  // Works in source pixels, hence the caps multiplied by the image scale, while the destination
  // stays in points.
  auto spans = [](double lead, double trail, double size, Span out[3]) {
    out[0] = {0, lead};
    out[1] = {lead, size - trail};
    out[2] = {size - trail, size};
    if (out[1].to - out[1].from < 1 && size >= 1) {
      // For 20 pixels with caps of 10 and 10 the middle becomes pixels 10 to 11; the clamp keeps
      // that pixel inside the picture.
      double at = std::clamp(std::floor(lead), 0.0, size - 1);
      out[1] = {at, at + 1};
    }
  };
  Span sx[3], sy[3];
  spans(e.left * sc, e.right * sc, pw, sx);
  spans(e.top * sc, e.bottom * sc, ph, sy);
  // The borders between pieces fall on whole device pixels: at a fractional scale two
  // pieces sharing a pixel would each cover it partly and leave a lighter seam.
  auto onPixel = [this](double v, bool horizontal) {
    double x = horizontal ? v : 0, y = horizontal ? 0 : v;
    cairo_user_to_device(cr_, &x, &y);
    (horizontal ? x : y) = std::round(horizontal ? x : y);
    cairo_device_to_user(cr_, &x, &y);
    return horizontal ? x : y;
  };
  // Only the inner borders are rounded; the outer ones stay exactly on the rectangle asked for.
  // Neighbours share the same array entry, so they meet without gap or overlap.
  double dx[4] = {r.origin.x, onPixel(r.origin.x + left, true), onPixel(r.maxX() - right, true), r.maxX()};
  double dy[4] = {r.origin.y, onPixel(r.origin.y + top, false), onPixel(r.maxY() - bottom, false), r.maxY()};
  bool tile = image.resizingMode() == ResizingMode::Tile;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      Rect src = makeRect(sx[i].from, sy[j].from, sx[i].to - sx[i].from, sy[j].to - sy[j].from);
      Rect dst = makeRect(dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]);
      // Corners are never tiled; the edges and the middle are, if the image asks for it.
      bool stretched = i == 1 || j == 1;
      drawPiece(cr_, s, src, dst, tile && stretched, sc, alpha);
    }
  }
}

// The namespace is spelled out because a plain drawText would find the member functions first.
void GraphicsContext::drawText(const AttributedString& text, const Rect& r) { gfx::drawText(cr_, text, r, {}); }

void GraphicsContext::drawText(const AttributedString& text, const Rect& r, const TextDrawOptions& options) {
  gfx::drawText(cr_, text, r, options);
}

ImageContext::ImageContext(Size size, bool opaque, double scale) : size_(size), scale_(scale > 0 ? scale : 1) {
  // Partial pixels round up, but the small tolerance keeps a product a hair above 20 from becoming
  // 21, while 20.2 still does. An empty size gives a bitmap of one pixel.
  int w = std::max(1, static_cast<int>(std::ceil(size.width * scale_ - 1e-9)));
  int h = std::max(1, static_cast<int>(std::ceil(size.height * scale_ - 1e-9)));
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cr_ = cairo_create(surface_);
  if (opaque) {
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
  }
  // Set once here; the drawing context is only told the scale and does not apply it again.
  cairo_scale(cr_, scale_, scale_);
  ctx_ = std::make_unique<GraphicsContext>(cr_, scale_);
}

ImageContext::~ImageContext() {
  // The drawing context holds a bare pointer to cr_, so it goes before the Cairo context is
  // released.
  ctx_.reset();
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

ImageRef ImageContext::image() const {
  cairo_surface_flush(surface_);
  int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
  // A separate surface keeps the snapshot unchanged when drawing goes on. Its context has no
  // scale, so pixels are copied one to one.
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(copy);
  // Source replaces the pixels, alpha included, instead of blending them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  auto img = std::make_shared<Image>(copy, scale_);
  cairo_surface_destroy(copy);
  return img;
}

}  // namespace os::gfx
