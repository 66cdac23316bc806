/*
 * Draws a tree of views and layers into a cairo context. drawView() and drawLayer() read the
 * presentation state, skip what is hidden or nearly transparent, and share drawLayerBody(), which
 * calls back for the content in the middle. That content recurses into sublayers and subviews, so
 * each level draws inside its parent's transform, clip and group. Saves and restores, and group
 * pushes and pops, must therefore stay paired. renderView() starts the same walk on a fresh image.
 */
#include "os/ui/Render.h"

#include <algorithm>
#include <cmath>

namespace os::ui {

namespace {

void applyTransform(cairo_t* cr, const AffineTransform& t) {
  cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
  cairo_transform(cr, &m);
}

void roundedPath(cairo_t* cr, const Rect& r, double radius) { gfx::addRoundedRectPath(cr, r, radius); }

// The parts of drawing every layer shares; `content` draws what lies between the
// background and the border (contents, drawRect, sublayers, subviews).
void drawLayerBody(const Layer& layer, const LayerState& s, GraphicsContext& ctx, const std::function<void()>& content) {
  cairo_t* cr = ctx.cairo();
  cairo_save(cr);
  applyTransform(cr, Layer::transformOf(s));
  // A group collects the whole body first, so opacity acts on the finished picture: at 0.5,
  // overlapping children do not show through one another.
  bool group = s.opacity < 1 || layer.mask();
  if (group) cairo_push_group(cr);

  Rect b = s.bounds;
  // Shadow: the shape of the background (or the bounds), offset, in the shadow
  // colour at its opacity. The blur radius widens it slightly instead of blurring.
  if (s.shadowOpacity > 0 && s.shadowColor.a > 0) {
    cairo_save(cr);
    Color c = s.shadowColor;
    // Half the radius, with the radius capped at 3: a radius of 2 spreads by 1 and a radius of 10
    // by 1.5. The corner radius grows by the same amount.
    double spread = std::min(s.shadowRadius, 3.0) / 2;
    roundedPath(cr, gfx::rectInset(gfx::rectOffset(b, s.shadowOffset.width, s.shadowOffset.height), -spread, -spread),
                s.cornerRadius + spread);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * s.shadowOpacity);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  if (s.backgroundColor && s.backgroundColor->a > 0) {
    Color c = *s.backgroundColor;
    roundedPath(cr, b, s.cornerRadius);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_fill(cr);
  }
  // This inner save confines the clip to contents and children. The shadow comes before it and the
  // border after its restore, so masksToBounds cuts neither.
  cairo_save(cr);
  if (layer.masksToBounds()) {
    roundedPath(cr, b, s.cornerRadius);
    cairo_clip(cr);
  }
  if (s.contents) {
    Rect r = gfx::contentRect(layer.contentsGravity(), s.contents->size(), b);
    ctx.drawImage(*s.contents, r);
  }
  content();
  cairo_restore(cr);
  if (s.borderWidth > 0 && s.borderColor.a > 0) {
    double w = s.borderWidth;
    // A stroke is centred on its path, so the path moves in by half the width. A border of 2 runs
    // 1 inside the edge and covers 0 to 2.
    roundedPath(cr, gfx::rectInset(b, w / 2, w / 2), std::max(0.0, s.cornerRadius - w / 2));
    cairo_set_source_rgba(cr, s.borderColor.r, s.borderColor.g, s.borderColor.b, s.borderColor.a);
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
  }

  if (group) {
    cairo_pattern_t* body = cairo_pop_group(cr);
    // The mask is drawn into its own group, and its alpha then decides how much of the body shows.
    // The result goes into a third group so that opacity can still be applied below. Popped
    // patterns belong to this code and are destroyed once used.
    if (LayerRef mask = layer.mask()) {
      cairo_push_group(cr);
      drawLayer(*mask, ctx);
      cairo_pattern_t* m = cairo_pop_group(cr);
      cairo_push_group(cr);
      cairo_set_source(cr, body);
      cairo_mask(cr, m);
      cairo_pattern_destroy(m);
      cairo_pattern_destroy(body);
      body = cairo_pop_group(cr);
    }
    cairo_set_source(cr, body);
    cairo_paint_with_alpha(cr, std::clamp(s.opacity, 0.0, 1.0));
    cairo_pattern_destroy(body);
  }
  cairo_restore(cr);
}

void drawSublayers(const Layer& layer, GraphicsContext& ctx) {
  for (auto& sub : layer.sublayers()) drawLayer(*sub, ctx);
}

void drawSubviews(View& view, GraphicsContext& ctx) {
  // Sorts a copy, leaving the view's own order untouched. The stable sort keeps subview order for
  // equal zPosition: A, B, C at 0, 1, 0 are drawn A, C, B.
  std::vector<ViewRef> subs = view.subviews();
  std::stable_sort(subs.begin(), subs.end(),
                   [](const ViewRef& a, const ViewRef& b) { return a->layer().zPosition() < b->layer().zPosition(); });
  for (auto& s : subs) drawView(*s, ctx);
}

}  // namespace

void drawLayer(const Layer& layer, GraphicsContext& ctx) {
  LayerState s = layer.presentationState();
  // Returning here skips the sublayers as well.
  if (s.hidden || s.opacity < 0.01) return;
  drawLayerBody(layer, s, ctx, [&] {
    if (layer.drawFunction) {
      // Keeps changes drawFunction makes to the context state from reaching the sublayers.
      ctx.save();
      layer.drawFunction(ctx, layer);
      ctx.restore();
    }
    drawSublayers(layer, ctx);
  });
}

void drawViewContent(View& view, GraphicsContext& ctx) {
  ctx.save();
  // Drawn first, so sublayers and then subviews cover the view's own drawing.
  view.drawRect(ctx, view.bounds());
  ctx.restore();
  drawSublayers(view.layer(), ctx);
  drawSubviews(view, ctx);
}

void drawView(View& view, GraphicsContext& ctx) {
  const Layer& layer = view.layer();
  LayerState s = layer.presentationState();
  if (s.hidden || s.opacity < 0.01) return;
  drawLayerBody(layer, s, ctx, [&] { drawViewContent(view, ctx); });
}

ImageRef renderView(View& view, double scale) {
  // Pending layout is applied first, so the image shows current frames.
  view.layoutIfNeeded();
  if (scale <= 0) scale = Screen::main().scale();
  Rect b = view.bounds();
  gfx::ImageContext img(b.size, false, scale);
  GraphicsContext& ctx = img.context();
  LayerState s = view.layer().presentationState();
  // The view at the origin: its own transform and position are left out.
  s.position = {b.origin.x + s.anchorPoint.x * b.size.width, b.origin.y + s.anchorPoint.y * b.size.height};
  s.transform = AffineTransform{};
  s.bounds = b;
  if (!s.hidden) {
    // Moves the bounds' origin to the image's corner: a view scrolled to (0, 50) is shifted up by
    // 50.
    ctx.translate(-b.origin.x, -b.origin.y);
    drawLayerBody(view.layer(), s, ctx, [&] { drawViewContent(view, ctx); });
  }
  return img.image();
}

bool writeViewPNG(View& view, const std::string& path, double scale) {
  ImageRef img = renderView(view, scale);
  return img && img->writePNG(path);
}

}  // namespace os::ui
