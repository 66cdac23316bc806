#pragma once
// os::gfx::Color — an RGBA colour with components from 0 to 1 (the platform's colour
// object, as a plain value).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace os::gfx {

struct Color {
  double r = 0, g = 0, b = 0, a = 0;

  bool operator==(const Color&) const = default;

  static Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
  // Components as bytes (0-255).
  static Color rgb255(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
  static Color white(double w, double a) { return {w, w, w, a}; }

  static Color clear() { return {0, 0, 0, 0}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color white() { return {1, 1, 1, 1}; }
  static Color darkGray() { return white(1.0 / 3.0, 1); }
  static Color lightGray() { return white(2.0 / 3.0, 1); }
  static Color gray() { return white(0.5, 1); }
  static Color red() { return {1, 0, 0, 1}; }
  static Color green() { return {0, 1, 0, 1}; }
  static Color blue() { return {0, 0, 1, 1}; }
  static Color yellow() { return {1, 1, 0, 1}; }
  static Color orange() { return {1, 0.5, 0, 1}; }
  static Color purple() { return {0.5, 0, 0.5, 1}; }
  static Color cyan() { return {0, 1, 1, 1}; }
  static Color magenta() { return {1, 0, 1, 1}; }
  static Color brown() { return {0.6, 0.4, 0.2, 1}; }

  // Plain "#RRGGBB" or "#RRGGBBAA" (the "#" optional). Used by the toolkit itself;
  // the application's own hex readers keep their own rules.
  static std::optional<Color> fromHex(std::string_view hex);

  Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
  bool isClear() const { return a <= 0; }
  // Components rounded to bytes, 0xAARRGGBB.
  std::uint32_t argb32() const;
  // "UIDeviceRGBColorSpace r g b a"-like text with the components, for logs.
  std::string description() const;
};

}  // namespace os::gfx
