/*
 * Works on rectangles and transforms as plain values in doubles, with no shared state. The
 * rectangle tests and combinations first turn negative sizes positive, while the insets and the
 * offset use the sizes as given. Content placement picks either a scaled rectangle or one of the
 * content's own size, which may reach outside the bounds.
 */
#include "os/gfx/Geometry.h"

#include <algorithm>

namespace os::gfx {

Rect rectStandardize(const Rect& r) {
  Rect o = r;
  // The origin moves before the sign flips: x 10 with width -4 becomes x 6 with width 4.
  if (o.size.width < 0) { o.origin.x += o.size.width; o.size.width = -o.size.width; }
  if (o.size.height < 0) { o.origin.y += o.size.height; o.size.height = -o.size.height; }
  return o;
}

Rect rectIntersection(const Rect& a0, const Rect& b0) {
  Rect a = rectStandardize(a0), b = rectStandardize(b0);
  double x1 = std::max(a.minX(), b.minX()), y1 = std::max(a.minY(), b.minY());
  double x2 = std::min(a.maxX(), b.maxX()), y2 = std::min(a.maxY(), b.maxY());
  // Rectangles that only share an edge pass this test and give a zero-width or zero-height result
  // at that edge, not at the origin.
  if (x2 < x1 || y2 < y1) return Rect{};
  return makeRect(x1, y1, x2 - x1, y2 - y1);
}

bool rectIntersectsRect(const Rect& a0, const Rect& b0) {
  Rect a = rectStandardize(a0), b = rectStandardize(b0);
  if (rectIsEmpty(a) || rectIsEmpty(b)) return false;
  // Strict comparisons: touching edges do not count as an intersection.
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

Rect rectUnion(const Rect& a0, const Rect& b0) {
  Rect a = rectStandardize(a0), b = rectStandardize(b0);
  // An empty rectangle adds nothing, not even its origin; when both are empty the result is b.
  if (rectIsEmpty(a)) return b;
  if (rectIsEmpty(b)) return a;
  double x1 = std::min(a.minX(), b.minX()), y1 = std::min(a.minY(), b.minY());
  double x2 = std::max(a.maxX(), b.maxX()), y2 = std::max(a.maxY(), b.maxY());
  return makeRect(x1, y1, x2 - x1, y2 - y1);
}

// Negative distances grow the rectangle. Nothing is clamped: width 10 inset by 6 gives -2, which
// rectIsEmpty reports as empty.
Rect rectInset(const Rect& r, double dx, double dy) {
  return makeRect(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
}

Rect rectInsetEdges(const Rect& r, const EdgeInsets& e) {
  return makeRect(r.origin.x + e.left, r.origin.y + e.top, r.size.width - e.left - e.right,
                  r.size.height - e.top - e.bottom);
}

Rect rectOffset(const Rect& r, double dx, double dy) {
  return makeRect(r.origin.x + dx, r.origin.y + dy, r.size.width, r.size.height);
}

Rect rectIntegral(const Rect& r0) {
  Rect r = rectStandardize(r0);
  // Edges are rounded outwards, not the size: x 0.5 with width 1 spans 0 to 2.
  double x1 = std::floor(r.minX()), y1 = std::floor(r.minY());
  double x2 = std::ceil(r.maxX()), y2 = std::ceil(r.maxY());
  return makeRect(x1, y1, x2 - x1, y2 - y1);
}

AffineTransform AffineTransform::inverted() const {
  double det = a * d - b * c;
  // A uniform scale below about 1e-6 already counts as singular, and the result does not tell the
  // caller so.
  if (std::fabs(det) < 1e-12) return *this;
  AffineTransform r;
  r.a = d / det;
  r.b = -b / det;
  r.c = -c / det;
  r.d = a / det;
  // The translation is undone through the inverted matrix: scale 2 with tx 10 gives scale 0.5 and
  // tx -5.
  r.tx = (c * ty - d * tx) / det;
  r.ty = (b * tx - a * ty) / det;
  return r;
}

Rect AffineTransform::applyToRect(const Rect& r) const {
  // All four corners are needed, since rotation or shear can make any of them the extreme one.
  Point p[4] = {apply(r.origin), apply({r.maxX(), r.minY()}), apply({r.minX(), r.maxY()}), apply({r.maxX(), r.maxY()})};
  double x1 = p[0].x, x2 = p[0].x, y1 = p[0].y, y2 = p[0].y;
  for (auto& q : p) {
    x1 = std::min(x1, q.x); x2 = std::max(x2, q.x);
    y1 = std::min(y1, q.y); y2 = std::max(y2, q.y);
  }
  return makeRect(x1, y1, x2 - x1, y2 - y1);
}

Rect contentRect(ContentMode mode, Size content, const Rect& b) {
  double cw = content.width, ch = content.height;
  double bw = b.size.width, bh = b.size.height;
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
      return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      // Content without area has no aspect ratio; returning here also avoids dividing by zero.
      if (cw <= 0 || ch <= 0) return b;
      double sx = bw / cw, sy = bh / ch;
      // Content 100x50 in 200x200 has ratios 2 and 4: fit takes 2 (200x100, 50 down), fill takes 4
      // (400x200, starting 100 left of the bounds).
      double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      double w = cw * s, h = ch * s;
      return makeRect(b.origin.x + (bw - w) / 2, b.origin.y + (bh - h) / 2, w, h);
    }
    default: break;
  }
  // Centred on both axes; the cases below replace only the axis they pin, so Top stays centred
  // horizontally.
  double x = b.origin.x + (bw - cw) / 2, y = b.origin.y + (bh - ch) / 2;
  switch (mode) {
    case ContentMode::Top: y = b.origin.y; break;
    case ContentMode::Bottom: y = b.maxY() - ch; break;
    case ContentMode::Left: x = b.origin.x; break;
    case ContentMode::Right: x = b.maxX() - cw; break;
    case ContentMode::TopLeft: x = b.origin.x; y = b.origin.y; break;
    case ContentMode::TopRight: x = b.maxX() - cw; y = b.origin.y; break;
    case ContentMode::BottomLeft: x = b.origin.x; y = b.maxY() - ch; break;
    case ContentMode::BottomRight: x = b.maxX() - cw; y = b.maxY() - ch; break;
    default: break;
  }
  return makeRect(x, y, cw, ch);
}

}  // namespace os::gfx
