#include "room/PXImageEffects.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// One box pass of width 2r+1 along rows (horizontal) or columns, on four channels.
void boxPass(std::vector<float>& px, int w, int h, int r, bool horizontal) {
  if (r <= 0) return;
  std::vector<float> line;
  int n = horizontal ? w : h, lines = horizontal ? h : w;
  line.resize(std::size_t(n) * 4);
  for (int l = 0; l < lines; ++l) {
    auto at = [&](int i) -> float* {
      std::size_t idx = horizontal ? (std::size_t(l) * w + i) : (std::size_t(i) * w + l);
      return &px[idx * 4];
    };
    for (int i = 0; i < n; ++i) std::copy(at(i), at(i) + 4, &line[std::size_t(i) * 4]);
    float sum[4] = {0, 0, 0, 0};
    auto clampAt = [&](int i) { return &line[std::size_t(std::clamp(i, 0, n - 1)) * 4]; };
    for (int i = -r; i <= r; ++i)
      for (int c = 0; c < 4; ++c) sum[c] += clampAt(i)[c];
    float inv = 1.0f / float(2 * r + 1);
    for (int i = 0; i < n; ++i) {
      float* out = at(i);
      for (int c = 0; c < 4; ++c) out[c] = sum[c] * inv;
      const float* add = clampAt(i + r + 1);
      const float* sub = clampAt(i - r);
      for (int c = 0; c < 4; ++c) sum[c] += add[c] - sub[c];
    }
  }
}

}  // namespace

os::gfx::ImageRef PXImageEffects::applyBlurWithRadius_tintColor_saturationDeltaFactor(const os::gfx::ImageRef& image,
                                                                                     double radius,
                                                                                     const os::gfx::Color& tint,
                                                                                     double saturation) {
  if (!image || !image->surface()) return nullptr;
  int w = image->pixelWidth(), h = image->pixelHeight();
  if (w <= 0 || h <= 0) return nullptr;
  cairo_surface_t* src = image->surface();
  cairo_surface_flush(src);
  const unsigned char* in = cairo_image_surface_get_data(src);
  int inStride = cairo_image_surface_get_stride(src);
  if (!in) return nullptr;

  // Premultiplied ARGB32 as floats (B, G, R, A in memory order on little endian;
  // kept as one 32-bit word per pixel to stay endian-proof).
  std::vector<float> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* row = reinterpret_cast<const std::uint32_t*>(in + std::size_t(y) * inStride);
    for (int x = 0; x < w; ++x) {
      std::uint32_t p = row[x];
      float* o = &px[(std::size_t(y) * w + x) * 4];
      o[0] = float((p >> 16) & 0xff);  // r
      o[1] = float((p >> 8) & 0xff);   // g
      o[2] = float(p & 0xff);          // b
      o[3] = float(p >> 24);           // a
    }
  }

  // The blur: a Gaussian of sigma = radius (in pixels at the image's scale), as three
  // box passes whose width gives the same spread.
  double sigma = radius * image->scale();
  if (sigma >= 0.5) {
    int box = int(std::floor(sigma * 3.0 * std::sqrt(2.0 * M_PI) / 4.0 + 0.5));
    int r = std::max(1, box / 2);
    for (int pass = 0; pass < 3; ++pass) {
      boxPass(px, w, h, r, true);
      boxPass(px, w, h, r, false);
    }
  }

  // Saturation: the platform's luminance-preserving matrix scaled by the factor.
  if (std::fabs(saturation - 1.0) > 1e-6) {
    const double s = saturation;
    const double m[3][3] = {
        {0.0722 + 0.9278 * s, 0.0722 - 0.0722 * s, 0.0722 - 0.0722 * s},
        {0.7152 - 0.7152 * s, 0.7152 + 0.2848 * s, 0.7152 - 0.7152 * s},
        {0.2126 - 0.2126 * s, 0.2126 - 0.2126 * s, 0.2126 + 0.7873 * s},
    };
    // The matrix is given for (b, g, r) rows by (b, g, r) columns.
    for (std::size_t i = 0; i < px.size(); i += 4) {
      float r0 = px[i], g0 = px[i + 1], b0 = px[i + 2], a = px[i + 3];
      double b = b0 * m[0][0] + g0 * m[1][0] + r0 * m[2][0];
      double g = b0 * m[0][1] + g0 * m[1][1] + r0 * m[2][1];
      double r = b0 * m[0][2] + g0 * m[1][2] + r0 * m[2][2];
      px[i] = float(std::clamp(r, 0.0, double(a)));
      px[i + 1] = float(std::clamp(g, 0.0, double(a)));
      px[i + 2] = float(std::clamp(b, 0.0, double(a)));
    }
  }

  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  unsigned char* dst = cairo_image_surface_get_data(out);
  int outStride = cairo_image_surface_get_stride(out);
  // The tint laid over the picture (source-over, premultiplied).
  double ta = std::clamp(tint.a, 0.0, 1.0);
  double tr = tint.r * 255 * ta, tg = tint.g * 255 * ta, tb = tint.b * 255 * ta;
  for (int y = 0; y < h; ++y) {
    std::uint32_t* row = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * outStride);
    for (int x = 0; x < w; ++x) {
      const float* p = &px[(std::size_t(y) * w + x) * 4];
      double r = tr + p[0] * (1 - ta), g = tg + p[1] * (1 - ta), b = tb + p[2] * (1 - ta);
      double a = 255 * ta + p[3] * (1 - ta);
      auto c = [](double v) { return std::uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
      std::uint32_t A = c(a);
      std::uint32_t R = std::min(c(r), A), G = std::min(c(g), A), B = std::min(c(b), A);
      row[x] = (A << 24) | (R << 16) | (G << 8) | B;
    }
  }
  cairo_surface_mark_dirty(out);
  auto result = std::make_shared<os::gfx::Image>(out, image->scale());
  cairo_surface_destroy(out);
  return result;
}

os::gfx::ImageRef PXImageEffects::roomFrost(const os::gfx::ImageRef& image, double radius) {
  return applyBlurWithRadius_tintColor_saturationDeltaFactor(image, radius, os::gfx::Color::white(1, 0.3), 1.8);
}
