#pragma once
// os::gfx::GraphicsContext — drawing in points on a Cairo context (the platform's
// graphics context), and ImageContext, an off-screen bitmap to draw into (the
// platform's image context).

#include <cairo.h>

#include <memory>

#include "os/core/Value.h"
#include "os/gfx/Color.h"
#include "os/gfx/Geometry.h"
#include "os/gfx/Image.h"

namespace os::gfx {

class AttributedString;
struct TextDrawOptions;

class GraphicsContext {
 public:
  // Draws on `cr` (not owned). `scale` is the device pixels per point already set on
  // the context, used to draw images at their best.
  explicit GraphicsContext(cairo_t* cr, double scale = 1) : cr_(cr), scale_(scale) {}

  cairo_t* cairo() const { return cr_; }
  double scale() const { return scale_; }

  void save() { cairo_save(cr_); }
  void restore() { cairo_restore(cr_); }
  void translate(double x, double y) { cairo_translate(cr_, x, y); }
  void scaleBy(double sx, double sy) { cairo_scale(cr_, sx, sy); }
  void concat(const AffineTransform& t);

  void setFillColor(Color c) { fill_ = c; }
  void setStrokeColor(Color c) { stroke_ = c; }
  void setLineWidth(double w) { lineWidth_ = w; }
  Color fillColor() const { return fill_; }

  void fillRect(const Rect& r);
  void clearRect(const Rect& r);
  void strokeRect(const Rect& r);
  void fillEllipse(const Rect& r);
  void strokeEllipse(const Rect& r);
  // Corner radius clamped to half the shorter side.
  void fillRoundedRect(const Rect& r, double radius);
  void strokeRoundedRect(const Rect& r, double radius);
  void moveTo(Point p) { cairo_move_to(cr_, p.x, p.y); }
  void lineTo(Point p) { cairo_line_to(cr_, p.x, p.y); }
  void strokePath();
  void fillPath();

  void clipToRect(const Rect& r);
  void clipToRoundedRect(const Rect& r, double radius);
  void clipToEllipse(const Rect& r);

  // Draws the image into the rectangle (stretching; cap insets respected).
  void drawImage(const Image& image, const Rect& r, double alpha = 1);
  // Draws text into the rectangle (see TextLayout.h).
  void drawText(const AttributedString& text, const Rect& r);
  void drawText(const AttributedString& text, const Rect& r, const TextDrawOptions& options);

  // Everything drawn between begin and end is composed with the alpha.
  void beginTransparencyLayer() { cairo_push_group(cr_); }
  void endTransparencyLayer(double alpha) {
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, alpha);
  }

 private:
  void setSource(Color c) { cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a); }
  cairo_t* cr_;
  double scale_;
  Color fill_ = Color::black();
  Color stroke_ = Color::black();
  double lineWidth_ = 1;
};

// Adds a rounded rectangle to the current path of a Cairo context.
void addRoundedRectPath(cairo_t* cr, const Rect& r, double radius);

class ImageContext {
 public:
  // A bitmap of `size` points at `scale` pixels per point (scale <= 0: 1), transparent
  // unless opaque (then white).
  ImageContext(Size size, bool opaque = false, double scale = 1);
  ~ImageContext();
  ImageContext(const ImageContext&) = delete;
  ImageContext& operator=(const ImageContext&) = delete;

  GraphicsContext& context() { return *ctx_; }
  Size size() const { return size_; }
  // A snapshot of what was drawn so far.
  ImageRef image() const;

 private:
  Size size_;
  double scale_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::unique_ptr<GraphicsContext> ctx_;
};

}  // namespace os::gfx
