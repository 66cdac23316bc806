#pragma once
// Geometry helpers over os::Point/Size/Rect: rectangle arithmetic, affine transforms
// and the placement of content inside a rectangle by content mode.

#include <cmath>
#include <limits>

#include "os/core/Value.h"

namespace os::gfx {

// The largest single-precision float: the platform's "no limit" for text sizes.
constexpr double kFloatMax = 3.4028234663852886e+38;

inline Rect makeRect(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }
inline Point rectCenter(const Rect& r) { return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}; }
inline bool rectIsEmpty(const Rect& r) { return r.size.width <= 0 || r.size.height <= 0; }
// Normalised (non-negative width and height).
Rect rectStandardize(const Rect& r);
Rect rectIntersection(const Rect& a, const Rect& b);  // empty rect at origin 0 when disjoint
bool rectIntersectsRect(const Rect& a, const Rect& b);
Rect rectUnion(const Rect& a, const Rect& b);
Rect rectInset(const Rect& r, double dx, double dy);
Rect rectInsetEdges(const Rect& r, const EdgeInsets& e);
Rect rectOffset(const Rect& r, double dx, double dy);
// The smallest rectangle with integral edges that holds r.
Rect rectIntegral(const Rect& r);

// The platform's affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool operator==(const AffineTransform&) const = default;

  static AffineTransform identity() { return {}; }
  static AffineTransform makeTranslation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform makeRotation(double angle) {
    double s = std::sin(angle), co = std::cos(angle);
    return {co, s, -s, co, 0, 0};
  }
  bool isIdentity() const { return *this == AffineTransform{}; }
  // this followed by t.
  AffineTransform concat(const AffineTransform& t) const {
    return {a * t.a + b * t.c, a * t.b + b * t.d, c * t.a + d * t.c, c * t.b + d * t.d,
            tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
  }
  AffineTransform translated(double x, double y) const { return makeTranslation(x, y).concat(*this); }
  AffineTransform scaled(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
  AffineTransform rotated(double angle) const { return makeRotation(angle).concat(*this); }
  // The inverse; the transform itself when it cannot be inverted.
  AffineTransform inverted() const;
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Size applyToSize(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
  // The bounding box of the transformed rectangle.
  Rect applyToRect(const Rect& r) const;
  double scaleX() const { return std::sqrt(a * a + b * b); }
  double scaleY() const { return std::sqrt(c * c + d * d); }
  double rotation() const { return std::atan2(b, a); }
};

// How content of one size is placed in a rectangle (the platform's content modes,
// same numbering).
enum class ContentMode {
  ScaleToFill = 0,
  ScaleAspectFit = 1,
  ScaleAspectFill = 2,
  Redraw = 3,
  Center = 4,
  Top = 5,
  Bottom = 6,
  Left = 7,
  Right = 8,
  TopLeft = 9,
  TopRight = 10,
  BottomLeft = 11,
  BottomRight = 12,
};

// The rectangle the content occupies inside `bounds` (it may reach outside for
// aspect fill and the positioning modes).
Rect contentRect(ContentMode mode, Size content, const Rect& bounds);

}  // namespace os::gfx
