// The PNG reader against libpng on small malformed files: each is refused where
// libpng refuses it and taken where libpng takes it, with libpng's pixels.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "os/gfx/Image.h"

using namespace os;
using namespace os::gfx;

namespace {

using Chunk = Bytes;

void put32(Bytes& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(std::uint8_t(v >> shift));
}

// A chunk: its length, name, body and check (spoilt with `badCheck`).
Chunk chunk(const std::string& name, const Bytes& body, bool badCheck = false) {
  Chunk c;
  put32(c, std::uint32_t(body.size()));
  c.insert(c.end(), name.begin(), name.end());
  c.insert(c.end(), body.begin(), body.end());
  put32(c, std::uint32_t(crc32(0L, c.data() + 4, uInt(c.size() - 4))) ^ (badCheck ? 1u : 0u));
  return c;
}

Chunk ihdr(std::uint32_t w, std::uint32_t h, int depth, int colourType) {
  Bytes body;
  put32(body, w);
  put32(body, h);
  body.insert(body.end(), {std::uint8_t(depth), std::uint8_t(colourType), 0, 0, 0});
  return chunk("IHDR", body);
}

// The image data of these rows (each its filter byte and samples), compressed and cut
// into `pieces` IDAT chunks.
std::vector<Chunk> idat(const std::vector<Bytes>& rows, int pieces = 1) {
  Bytes raw;
  for (const Bytes& r : rows) raw.insert(raw.end(), r.begin(), r.end());
  uLongf size = compressBound(uLong(raw.size()));
  Bytes z(size);
  compress(z.data(), &size, raw.data(), uLong(raw.size()));
  z.resize(size);
  std::vector<Chunk> out;
  const std::size_t each = (z.size() + pieces - 1) / pieces;
  for (std::size_t at = 0; at < z.size(); at += each)
    out.push_back(chunk("IDAT", Bytes(z.begin() + long(at), z.begin() + long(std::min(z.size(), at + each)))));
  return out;
}

// The signature and the chunks of each part, in order.
Bytes pngOf(std::initializer_list<std::vector<Chunk>> parts) {
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const auto& part : parts)
    for (const Chunk& c : part) png.insert(png.end(), c.begin(), c.end());
  return png;
}

// What libpng makes of a PNG, read as Cairo reads one (palette and grey made colour,
// tRNS made alpha, 16 bits cut to 8, chunks after the image data read to the end):
// nothing when it refuses the file, else its pixels premultiplied as Cairo stores them.
struct LibpngRead {
  bool taken = false;
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

struct ReadSource {
  const Bytes* data;
  std::size_t pos;
};

LibpngRead asLibpngReadsIt(const Bytes& png) {
  auto result = std::make_unique<LibpngRead>();
  auto rows = std::make_unique<std::vector<png_bytep>>();
  auto rgba = std::make_unique<std::vector<png_byte>>();
  ReadSource source{&png, 0};
  png_structp p = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
      [](png_structp, png_const_charp) {});
  png_infop info = png_create_info_struct(p);
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    return {};
  }
  png_set_read_fn(p, &source, [](png_structp p, png_bytep out, png_size_t n) {
    auto* s = static_cast<ReadSource*>(png_get_io_ptr(p));
    if (n > s->data->size() - s->pos) png_error(p, "read past the end");
    std::memcpy(out, s->data->data() + s->pos, n);
    s->pos += n;
  });
  png_read_info(p, info);
  png_set_expand(p);
  png_set_strip_16(p);
  png_set_gray_to_rgb(p);
  png_set_filler(p, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(p);
  png_read_update_info(p, info);
  const int w = int(png_get_image_width(p, info)), h = int(png_get_image_height(p, info));
  rgba->resize(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) rows->push_back(rgba->data() + std::size_t(y) * w * 4);
  png_read_image(p, rows->data());
  png_read_end(p, info);
  png_destroy_read_struct(&p, &info, nullptr);
  result->taken = true;
  result->width = w;
  result->height = h;
  for (std::size_t i = 0; i < rgba->size(); i += 4) {
    const std::uint32_t a = (*rgba)[i + 3];
    auto m = [a](std::uint32_t c) {
      const std::uint32_t t = a * c + 0x80;
      return (t + (t >> 8)) >> 8;
    };
    result->pixels.push_back(a == 0 ? 0 : (a << 24) | (m((*rgba)[i]) << 16) | (m((*rgba)[i + 1]) << 8) | m((*rgba)[i + 2]));
  }
  return std::move(*result);
}

std::vector<std::uint32_t> pixelsOf(const Image& image) {
  cairo_surface_flush(image.surface());
  std::vector<std::uint32_t> out;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image.surface()) +
                                                       std::size_t(y) * cairo_image_surface_get_stride(image.surface()));
    out.insert(out.end(), row, row + image.pixelWidth());
  }
  return out;
}

}  // namespace

// Small PNGs that bend the format where readers differ, each beside libpng's verdict:
// the reader refuses what libpng refuses, takes what libpng takes (a side chunk that
// is damaged, repeated, misplaced or does not fit the picture is passed over) and
// gives libpng's pixels for it.
TEST(PngReader, TakesAndRefusesMalformedPicturesAsLibpngDoes) {
  const Chunk iend = chunk("IEND", {});
  // A palette picture of four pixels on one row: indexes 0, 1, 2 and 255 into a
  // palette of two colours (red, green).
  const Chunk head = ihdr(4, 1, 8, 3), plte = chunk("PLTE", {255, 0, 0, 0, 255, 0});
  const auto data = idat({{0, 0, 1, 2, 255}});
  const auto twoPieces = idat({{0, 0, 1, 2, 255}}, 2);
  // An RGB picture of two rows, two pixels each.
  const Chunk rgbHead = ihdr(2, 2, 8, 2);
  const auto rgbData = idat({{0, 10, 20, 30, 40, 50, 60}, {2, 1, 1, 1, 2, 2, 2}});
  // A grey picture of two pixels whose samples are two keys.
  const Chunk greyHead = ihdr(2, 1, 8, 0);
  const auto greyData = idat({{0, 0x10, 0x20}});
  const Chunk greyKey10 = chunk("tRNS", {0, 0x10}), greyKey20 = chunk("tRNS", {0, 0x20});

  struct Case {
    const char* name;
    Bytes png;
    bool libpngTakes;
  } cases[] = {
      {"a palette picture and its tRNS", pngOf({{head, plte, chunk("tRNS", {0, 128})}, data, {iend}}), true},
      {"indexes past a short palette", pngOf({{head, plte}, data, {iend}}), true},
      {"indexes past a short palette that has a tRNS", pngOf({{head, plte, chunk("tRNS", {64, 0})}, data, {iend}}), true},
      {"an index past a one-bit palette of one colour",
       pngOf({{ihdr(4, 1, 1, 3), chunk("PLTE", {0, 0, 255})}, idat({{0, 0b01100000}}), {iend}}), true},
      {"a tRNS longer than the palette", pngOf({{head, plte, chunk("tRNS", {0, 0, 0})}, data, {iend}}), true},
      {"a tRNS longer than the entries a one-bit palette reaches",
       pngOf({{ihdr(4, 1, 1, 3), chunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), chunk("tRNS", {0, 0, 0})},
              idat({{0, 0b01100000}}), {iend}}),
       true},
      {"a filter byte of 5", pngOf({{rgbHead}, idat({{0, 1, 2, 3, 4, 5, 6}, {5, 1, 1, 1, 2, 2, 2}}), {iend}}), false},
      {"a filter byte of 255", pngOf({{rgbHead}, idat({{255, 1, 2, 3, 4, 5, 6}, {0, 1, 1, 1, 2, 2, 2}}), {iend}}), false},
      {"a second tRNS", pngOf({{head, plte, chunk("tRNS", {0}), chunk("tRNS", {255, 0})}, data, {iend}}), true},
      {"a second grey key", pngOf({{greyHead, greyKey10, greyKey20}, greyData, {iend}}), true},
      {"a tRNS that fits after one that does not",
       pngOf({{head, plte, chunk("tRNS", {0, 0, 0}), chunk("tRNS", {0})}, data, {iend}}), true},
      {"a tRNS with a bad check before one that is whole",
       pngOf({{head, plte, chunk("tRNS", {255, 255}, true), chunk("tRNS", {0})}, data, {iend}}), true},
      {"a tRNS after the image data", pngOf({{head, plte}, data, {chunk("tRNS", {0}), iend}}), true},
      {"a tRNS with a bad check after the image data", pngOf({{head, plte}, data, {chunk("tRNS", {0}, true), iend}}), true},
      {"a grey key after the image data", pngOf({{greyHead}, greyData, {greyKey10, iend}}), true},
      {"a tRNS inside the image data", pngOf({{head, plte, twoPieces[0], chunk("tRNS", {0}), twoPieces[1], iend}}), false},
      {"a tRNS with a bad check inside the image data",
       pngOf({{head, plte, twoPieces[0], chunk("tRNS", {0}, true), twoPieces[1], iend}}), false},
      {"a PLTE after the image data of a palette picture", pngOf({{head, plte}, data, {plte, iend}}), false},
      {"a PLTE with a bad check after the image data of a palette picture",
       pngOf({{head, plte}, data, {chunk("PLTE", {255, 0, 0, 0, 255, 0}, true), iend}}), false},
      {"a PLTE after the image data of an RGB picture", pngOf({{rgbHead}, rgbData, {plte, iend}}), true},
      {"a PLTE with a bad check after the image data of an RGB picture",
       pngOf({{rgbHead}, rgbData, {chunk("PLTE", {255, 0, 0, 0, 255, 0}, true), iend}}), false},
      {"a PLTE after the image data of an RGB picture that had one", pngOf({{rgbHead, plte}, rgbData, {plte, iend}}), false},
      {"two PLTEs in a grey picture", pngOf({{greyHead, plte, plte}, greyData, {iend}}), false},
      {"a PLTE of four bytes in an RGB picture", pngOf({{rgbHead, chunk("PLTE", {1, 2, 3, 4})}, rgbData, {iend}}), true},
      {"a PLTE of four bytes in a palette picture", pngOf({{head, chunk("PLTE", {1, 2, 3, 4})}, data, {iend}}), false},
      {"a side chunk named in letters", pngOf({{head, plte, chunk("prVt", {1, 2})}, data, {iend}}), true},
      {"a side chunk named with a digit", pngOf({{head, plte, chunk("pr1t", {1, 2})}, data, {iend}}), false},
      {"a side chunk named with a space", pngOf({{head, plte, chunk("pr t", {1, 2})}, data, {iend}}), false},
      {"a side chunk named with '['", pngOf({{head, plte, chunk("pr[t", {1, 2})}, data, {iend}}), false},
      {"a side chunk named with '@', its check bad", pngOf({{head, plte, chunk("pr@t", {1, 2}, true)}, data, {iend}}), false},
      {"a side chunk named with a byte past the letters, after the image data",
       pngOf({{head, plte}, data, {chunk("pr\xC3t", {1}), iend}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LibpngRead libpng = asLibpngReadsIt(c.png);
    EXPECT_EQ(libpng.taken, c.libpngTakes) << "libpng's verdict is not the one written beside the case";
    ImageRef ours = Image::fromData(c.png);
    EXPECT_EQ(ours != nullptr, libpng.taken);
    if (!ours || !libpng.taken) continue;
    EXPECT_EQ(ours->pixelWidth(), libpng.width);
    EXPECT_EQ(ours->pixelHeight(), libpng.height);
    EXPECT_EQ(pixelsOf(*ours), libpng.pixels);
  }
}
