/*
 * Converts colours between components of 0 to 1 and their hex, packed and text forms.
 */
#include "os/gfx/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace os::gfx {

namespace {
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
int byteOf(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
}  // namespace

std::optional<Color> Color::fromHex(std::string_view hex) {
  if (!hex.empty() && hex[0] == '#') hex.remove_prefix(1);
  if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
  // Alpha starts at 255, so six digits give an opaque colour: "FF8000" becomes 1, 128/255, 0, 1.
  int v[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int h = hexDigit(hex[i]), l = hexDigit(hex[i + 1]);
    if (h < 0 || l < 0) return std::nullopt;
    v[i / 2] = h * 16 + l;
  }
  return Color{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, v[3] / 255.0};
}

std::uint32_t Color::argb32() const {
  return (std::uint32_t(byteOf(a)) << 24) | (std::uint32_t(byteOf(r)) << 16) | (std::uint32_t(byteOf(g)) << 8) |
         std::uint32_t(byteOf(b));
}

std::string Color::description() const {
  char buf[96];
  // Components are printed unclamped, to six significant digits.
  std::snprintf(buf, sizeof buf, "UIExtendedSRGBColorSpace %g %g %g %g", r, g, b, a);
  return buf;
}

}  // namespace os::gfx
