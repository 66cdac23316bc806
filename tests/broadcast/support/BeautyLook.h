#pragma once
// The beauty look on the processor, in double precision, step by step as it is
// defined: what the GL pass must draw within a rounding step.

#include <algorithm>
#include <cmath>

namespace px::test {

struct LookRGB {
  double r, g, b;
};

// `at(x, y)`: the input colour of pixel (x, y), the border repeated beyond the edges.
template <class At>
LookRGB beautyLook(const At& at, int x, int y) {
  LookRGB c = at(x, y);
  auto g = [&](int dx, int dy) { return at(x + 2 * dx, y + 2 * dy).g; };
  double sum = c.g * 22;
  static const int ones[][2] = {{0, -10}, {0, 10}, {-10, 0}, {10, 0}, {5, -8}, {5, 8}, {-5, 8}, {-5, -8},
                                {8, -5},  {8, 5},  {-8, 5},  {-8, -5}};
  for (auto& d : ones) sum += g(d[0], d[1]);
  static const int twos[][2] = {{0, -6}, {0, 6}, {6, 0}, {-6, 0}, {-4, -4}, {-4, 4}, {4, -4}, {4, 4}};
  for (auto& d : twos) sum += 2 * g(d[0], d[1]);
  static const int threes[][2] = {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}};
  for (auto& d : threes) sum += 3 * g(d[0], d[1]);
  double h = c.g - sum / 62 + 0.5;
  for (int i = 0; i < 5; ++i) h = h <= 0.5 ? 2 * h * h : 1 - 2 * (1 - h) * (1 - h);
  double L = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
  double a = std::pow(L, 0.4);
  auto channel = [&](double cv) {
    // A dark pixel on a darker ground can smooth below black: it is black, not the
    // power of a negative number.
    double m = std::clamp(std::pow(std::max(cv + (cv - h) * a * 0.1, 0.0), 0.7), 0.0, 1.0);
    double screen = 1 - (1 - m) * (1 - cv), lighten = std::max(m, cv);
    double soft = 2 * cv * m + cv * cv - 2 * cv * cv * m;
    double o = cv + (screen - cv) * a;
    o = o + (lighten - o) * a;
    return o + (soft - o) * 0.38;
  };
  LookRGB o{channel(c.r), channel(c.g), channel(c.b)};
  LookRGB q{1.1102 * o.r - 0.0598 * o.g - 0.061 * o.b, -0.0774 * o.r + 1.0826 * o.g - 0.1186 * o.b,
            -0.0228 * o.r - 0.0228 * o.g + 1.1772 * o.b};
  return {o.r + (q.r - o.r) * 0.3, o.g + (q.g - o.g) * 0.3, o.b + (q.b - o.b) * 0.3};
}

}  // namespace px::test
