#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "os/gfx/GraphicsContext.h"
#include "os/gfx/Image.h"
#include "os/gfx/Resources.h"
#include "tests/support/os/Pictures.h"
#include "tests/support/os/ResidentMemory.h"

using namespace os;
using namespace os::gfx;
using px::test::gifOfScreen;
using px::test::jpegDeclaring;
using px::test::pngOfBlack;
using px::test::pngRunningPastItsRows;

namespace {

ImageRef twoColourImage() {
  // Left half red, right half blue, 4 x 2 pixels at scale 1.
  ImageContext ctx({4, 2}, false, 1);
  ctx.context().setFillColor(Color::red());
  ctx.context().fillRect(makeRect(0, 0, 2, 2));
  ctx.context().setFillColor(Color::blue());
  ctx.context().fillRect(makeRect(2, 0, 2, 2));
  return ctx.image();
}

int gifWrite(GifFileType* gif, const GifByteType* data, int len) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + len);
  return len;
}

// A 2 x 1 GIF with two frames: red then green, 0.2 s and 0.5 s.
Bytes makeGif() {
  Bytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, gifWrite, &err);
  GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, 2, 1, 2, 0, map);
  int delays[2] = {20, 50};
  for (int f = 0; f < 2; ++f) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.DelayTime = delays[f];
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    std::size_t n = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    EGifPutImageDesc(gif, 0, 0, 2, 1, false, nullptr);
    GifPixelType line[2] = {static_cast<GifPixelType>(f), static_cast<GifPixelType>(f)};
    EGifPutLine(gif, line, 2);
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

void pngWrite(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + len);
}
void pngFlush(png_structp) {}

// A libpng writer into `out`, its header set: w x h of the colour type and bit depth,
// interlaced or not.
png_structp pngWriter(Bytes& out, png_infop& info, int w, int h, int colourType, int depth, bool interlaced) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  info = png_create_info_struct(png);
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, colourType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  return png;
}

// A PNG as libpng writes one: every sample 0x5A (a palette of one grey entry).
Bytes pngOf(int w, int h, int colourType, int depth, bool interlaced) {
  Bytes out;
  png_infop info = nullptr;
  png_structp png = pngWriter(out, info, w, h, colourType, depth, interlaced);
  png_color grey{0x5A, 0x5A, 0x5A};
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, &grey, 1);
  png_write_info(png, info);
  int channels = colourType == PNG_COLOR_TYPE_RGB ? 3 : colourType == PNG_COLOR_TYPE_RGBA ? 4 : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
  std::vector<png_byte> row((std::size_t(w) * channels * depth + 7) / 8, colourType == PNG_COLOR_TYPE_PALETTE ? 0 : 0x5A);
  int passes = interlaced ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A chunk with its length and check, to put into a PNG before its closing chunk.
Bytes withChunkBeforeEnd(Bytes png, const std::string& type, const Bytes& body) {
  Bytes chunk;
  for (int shift : {24, 16, 8, 0}) chunk.push_back(std::uint8_t(body.size() >> shift));
  chunk.insert(chunk.end(), type.begin(), type.end());
  chunk.insert(chunk.end(), body.begin(), body.end());
  auto crc = std::uint32_t(crc32(0L, chunk.data() + 4, uInt(chunk.size() - 4)));
  for (int shift : {24, 16, 8, 0}) chunk.push_back(std::uint8_t(crc >> shift));
  png.insert(png.end() - 12, chunk.begin(), chunk.end());
  return png;
}

// A PNG of w x h as libpng writes one, every row through one filter, its samples
// varied (a fixed pseudo-random sequence): a palette picture has a palette of
// 2^depth colours, and with `transparent` a tRNS chunk (alphas for the palette's
// first entries, or a key colour that the first pixel of every row has).
Bytes variedPng(int w, int h, int colourType, int depth, bool interlaced, int filter, bool transparent) {
  Bytes out;
  png_infop info = nullptr;
  png_structp png = pngWriter(out, info, w, h, colourType, depth, interlaced);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return png_byte(seed >> 16);
  };
  std::vector<png_color> palette(std::size_t(1) << std::min(depth, 8));
  for (auto& c : palette) c = {next(), next(), next()};
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  const int channels = colourType == PNG_COLOR_TYPE_RGB ? 3 : colourType == PNG_COLOR_TYPE_RGBA ? 4 : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
  const std::size_t pixelBytes = std::size_t(channels) * depth / 8;
  std::vector<png_byte> key(std::max<std::size_t>(pixelBytes, 1));
  for (auto& b : key) b = next();
  if (transparent) {
    png_color_16 colour{};
    const unsigned mask = depth == 16 ? 0xFFFF : (1u << depth) - 1;
    auto keySample = [&](int i) { return png_uint_16(depth == 16 ? (key[2 * i] << 8) | key[2 * i + 1] : key[i] & mask); };
    if (colourType == PNG_COLOR_TYPE_GRAY) {
      // A sample of a smaller depth is the first pixel's high bits.
      colour.gray = depth < 8 ? png_uint_16(key[0] >> (8 - depth)) : keySample(0);
      png_set_tRNS(png, info, nullptr, 0, &colour);
    } else if (colourType == PNG_COLOR_TYPE_RGB) {
      colour.red = keySample(0), colour.green = keySample(1), colour.blue = keySample(2);
      png_set_tRNS(png, info, nullptr, 0, &colour);
    } else if (colourType == PNG_COLOR_TYPE_PALETTE) {
      png_byte alphas[3] = {0, 128, 255};
      png_set_tRNS(png, info, alphas, std::min(3, int(palette.size())), nullptr);
    }
  }
  png_write_info(png, info);
  std::vector<png_byte> row((std::size_t(w) * channels * depth + 7) / 8);
  int passes = interlaced ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < h; ++y) {
      for (auto& b : row) b = next();
      if (transparent && pixelBytes > 0) std::copy(key.begin(), key.begin() + pixelBytes, row.begin());
      if (transparent && pixelBytes == 0) row[0] = key[0];
      png_write_row(png, row.data());
    }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct ReadCursor {
  const Bytes& data;
  std::size_t pos = 0;
};
cairo_status_t readFrom(void* closure, unsigned char* out, unsigned int length) {
  auto* c = static_cast<ReadCursor*>(closure);
  if (length > c->data.size() - c->pos) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, c->data.data() + c->pos, length);
  c->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

// The PNG as Cairo's own reader decodes it, drawn into an ARGB32 surface.
ImageRef asCairoReadsIt(const Bytes& png) {
  ReadCursor cursor{png};
  cairo_surface_t* read = cairo_image_surface_create_from_png_stream(readFrom, &cursor);
  if (cairo_surface_status(read) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(read);
    return nullptr;
  }
  const int w = cairo_image_surface_get_width(read), h = cairo_image_surface_get_height(read);
  cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(argb);
  cairo_set_source_surface(cr, read, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(read);
  auto image = std::make_shared<Image>(argb, 1);
  cairo_surface_destroy(argb);
  return image;
}

// How many pixels of the two images differ in their stored (premultiplied) value.
long differingPixels(const Image& a, const Image& b) {
  cairo_surface_flush(a.surface());
  cairo_surface_flush(b.surface());
  long differ = 0;
  for (int y = 0; y < a.pixelHeight(); ++y) {
    auto* ra = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(a.surface()) + std::size_t(y) * cairo_image_surface_get_stride(a.surface()));
    auto* rb = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(b.surface()) + std::size_t(y) * cairo_image_surface_get_stride(b.surface()));
    for (int x = 0; x < a.pixelWidth(); ++x) differ += ra[x] != rb[x];
  }
  return differ;
}

// The bytes of image data a PNG's header declares: each row a filter byte and its
// samples, an interlaced picture seven smaller pictures (one a pass).
std::uint64_t declaredRowBytes(std::uint64_t w, std::uint64_t h, unsigned bitsPerPixel, bool interlaced) {
  auto bytes = [&](std::uint64_t pw, std::uint64_t ph) { return pw && ph ? ph * (1 + (pw * bitsPerPixel + 7) / 8) : 0; };
  if (!interlaced) return bytes(w, h);
  const unsigned x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
  const unsigned y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
  std::uint64_t total = 0;
  for (int p = 0; p < 7; ++p)
    total += bytes(w > x0[p] ? (w - x0[p] + dx[p] - 1) / dx[p] : 0, h > y0[p] ? (h - y0[p] + dy[p] - 1) / dy[p] : 0);
  return total;
}

// The PNG with its header's height rewritten (its check made right again).
Bytes withHeight(Bytes png, std::uint32_t h) {
  for (int i = 0; i < 4; ++i) png[20 + i] = std::uint8_t(h >> (24 - 8 * i));
  auto crc = std::uint32_t(crc32(0L, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = std::uint8_t(crc >> (24 - 8 * i));
  return png;
}

}  // namespace

TEST(Image, FilledImageHasSizeScaleAndColour) {
  auto img = Image::filled(Color::rgb255(0x22, 0xCF, 0x70), {3, 2}, 2);
  EXPECT_EQ(img->size(), (Size{3, 2}));
  EXPECT_EQ(img->pixelWidth(), 6);
  EXPECT_EQ(img->pixelHeight(), 4);
  EXPECT_EQ(img->pixelAt(5, 3).argb32(), 0xFF22CF70u);
  EXPECT_EQ(img->pixelAt(6, 0), Color::clear());  // outside
}

TEST(Image, PngRoundTripKeepsPixelsAndAlpha) {
  ImageContext ctx({2, 1}, false, 1);
  ctx.context().setFillColor(Color::rgba(0, 1, 0, 0.5));
  ctx.context().fillRect(makeRect(0, 0, 1, 1));
  Bytes png = ctx.image()->pngData();
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(Image::formatOf(png), ImageFormat::PNG);
  auto back = Image::fromData(png);
  ASSERT_TRUE(back);
  Color c = back->pixelAt(0, 0);
  EXPECT_NEAR(c.g, 1.0, 0.01);
  EXPECT_NEAR(c.a, 0.5, 0.01);
  EXPECT_EQ(back->pixelAt(1, 0).a, 0);
}

TEST(Image, JpegRoundTripAtQuality) {
  auto img = twoColourImage()->scaledToSize({32, 16});
  Bytes hi = img->jpegData(1.0), lo = img->jpegData(0.1);
  ASSERT_FALSE(hi.empty());
  EXPECT_EQ(Image::formatOf(hi), ImageFormat::JPEG);
  EXPECT_LT(lo.size(), hi.size());
  auto back = Image::fromData(hi);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 32);
  Color left = back->pixelAt(2, 8), right = back->pixelAt(29, 8);
  EXPECT_GT(left.r, 0.9);
  EXPECT_LT(left.b, 0.1);
  EXPECT_GT(right.b, 0.9);
  EXPECT_LT(right.r, 0.1);
}

TEST(Image, GifFramesAndDurations) {
  auto img = Image::fromData(makeGif());
  ASSERT_TRUE(img);
  ASSERT_EQ(img->frames().size(), 2u);
  EXPECT_TRUE(img->isAnimated());
  EXPECT_DOUBLE_EQ(img->duration(), 0.7);
  EXPECT_DOUBLE_EQ(img->frameDurations()[1], 0.5);
  EXPECT_EQ(img->frames()[0]->pixelAt(1, 0).argb32(), 0xFFFF0000u);
  EXPECT_EQ(img->frames()[1]->pixelAt(0, 0).argb32(), 0xFF00FF00u);
  EXPECT_EQ(img->pixelAt(0, 0).argb32(), 0xFFFF0000u);  // the image shows its first frame
}

TEST(Image, GarbageAndTruncatedDataDoNotDecode) {
  EXPECT_EQ(Image::fromData({}), nullptr);
  EXPECT_EQ(Image::fromData({1, 2, 3}), nullptr);
  Bytes png = twoColourImage()->pngData();
  png.resize(png.size() / 2);
  EXPECT_EQ(Image::fromData(png), nullptr);
  Bytes jpg = twoColourImage()->jpegData(0.8);
  jpg.resize(20);
  EXPECT_EQ(Image::fromData(jpg), nullptr);
  Bytes gif = makeGif();
  gif.resize(12);
  EXPECT_EQ(Image::fromData(gif), nullptr);
}

TEST(Image, PicturesPastTheBudgetAreRefusedFromTheirHeaders) {
  // Each is a few bytes or kilobytes; decoded as declared they crash (a side past
  // what a surface can have) or take hundreds of megabytes.
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"GIF screen 40000 x 1", gifOfScreen(40000, 1, 1)},
      {"GIF screen 65535 x 65535", gifOfScreen(65535, 65535, 1)},
      {"GIF of 12 frames on a 4096 x 4096 screen", gifOfScreen(4096, 4096, 12)},
      {"GIF of more frames than allowed", gifOfScreen(2, 2, Image::kMaxFrames + 1)},
      {"JPEG 40000 x 1", jpegDeclaring(40000, 1)},
      {"JPEG 8000 x 8000", jpegDeclaring(8000, 8000)},
      {"PNG 6000 x 6000", pngOfBlack(6000, 6000)},
  };
  constexpr long kBudgetMB = 200;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageRef img;
    long grew = long(px::test::residentPeakGrowth([&] { img = Image::fromData(c.data); }) >> 20);
    EXPECT_EQ(img, nullptr);
    EXPECT_LT(grew, kBudgetMB);
  }
}

TEST(Image, PicturesWithinTheBudgetStillDecode) {
  struct Case {
    const char* name;
    Bytes data;
    int width, height;
    std::size_t frames;
  } cases[] = {
      {"GIF screen of the widest side", gifOfScreen(Image::kMaxDimension, 1, 1), Image::kMaxDimension, 1, 0},
      {"GIF of the most frames", gifOfScreen(2, 2, Image::kMaxFrames), 2, 2, std::size_t(Image::kMaxFrames)},
      {"JPEG of the widest side", jpegDeclaring(Image::kMaxDimension, 8), Image::kMaxDimension, 8, 0},
      {"PNG 1000 x 1000", pngOfBlack(1000, 1000), 1000, 1000, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageRef img = Image::fromData(c.data);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), c.width);
    EXPECT_EQ(img->pixelHeight(), c.height);
    EXPECT_EQ(img->frames().size(), c.frames);
  }
}

// A PNG's image data is taken only as far as the rows its header declares: data
// that runs on past them (a zip bomb of zeros, every checksum right) is refused
// rather than inflated, and so is data after the stream's end. Pictures whose data
// is exactly their rows decode, whatever their colour type, depth and interlacing.
TEST(Image, APngIsTakenOnlyAsFarAsTheRowsItsHeaderDeclares) {
  const Bytes zerosAfterStream = [] {
    // The stream of a whole picture, with bytes after its end in the same chunk.
    Bytes png = pngRunningPastItsRows(100, 100, 0);
    Bytes out(png.begin(), png.begin() + 33);  // signature and header
    Bytes idat;
    for (std::size_t pos = 33; pos + 12 <= png.size();) {
      std::uint32_t n = (std::uint32_t(png[pos]) << 24) | (png[pos + 1] << 16) | (png[pos + 2] << 8) | png[pos + 3];
      if (std::memcmp(&png[pos + 4], "IDAT", 4) == 0) idat.insert(idat.end(), &png[pos + 8], &png[pos + 8] + n);
      pos += 12 + n;
    }
    idat.insert(idat.end(), 64, 0);
    Bytes iend(png.end() - 12, png.end());
    out.insert(out.end(), iend.begin(), iend.end());
    return withChunkBeforeEnd(out, "IDAT", idat);
  }();
  struct Case {
    const char* name;
    Bytes data;
    bool decodes;
  } cases[] = {
      {"100 x 100 whose stream goes on with 64 MB of zeros", pngRunningPastItsRows(100, 100, 64u << 20), false},
      {"100 x 100 whose stream goes on one byte", pngRunningPastItsRows(100, 100, 1), false},
      {"100 x 100 with bytes after its stream", zerosAfterStream, false},
      {"100 x 101 whose stream ends after 100 rows", withHeight(pngRunningPastItsRows(100, 100, 0), 101), false},
      {"100 x 100 whose stream ends at its last row", pngRunningPastItsRows(100, 100, 0), true},
      {"RGBA 16 bits, interlaced", pngOf(13, 7, PNG_COLOR_TYPE_RGBA, 16, true), true},
      {"RGB 8 bits", pngOf(31, 9, PNG_COLOR_TYPE_RGB, 8, false), true},
      {"grey and alpha, interlaced", pngOf(9, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, true), true},
      {"grey 1 bit, interlaced, narrower than a pass", pngOf(3, 5, PNG_COLOR_TYPE_GRAY, 1, true), true},
      {"palette 4 bits", pngOf(17, 3, PNG_COLOR_TYPE_PALETTE, 4, false), true},
      {"palette 2 bits, interlaced, one pixel", pngOf(1, 1, PNG_COLOR_TYPE_PALETTE, 2, true), true},
      {"with a text chunk", withChunkBeforeEnd(pngOf(5, 5, PNG_COLOR_TYPE_RGB, 8, false), "tEXt", {'k', 0, 'v'}), true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageRef img = Image::fromData(c.data);
    if (!c.decodes) {
      EXPECT_EQ(img, nullptr);
      continue;
    }
    ASSERT_TRUE(img);
    auto header = Image::headerOf(c.data);
    ASSERT_TRUE(header);
    EXPECT_EQ(img->pixelWidth(), header->width);
    EXPECT_EQ(img->pixelHeight(), header->height);
    EXPECT_GT(img->pixelAt(header->width - 1, header->height - 1).a, 0);  // its last row came
  }
}

// A PNG's image data is inflated once, as its rows are read: a decode inflates
// exactly the bytes its header declares, and a stream that runs on past them is
// refused having inflated no more than those (and a byte or so), however long the
// rest of it.
TEST(Image, APngIsInflatedOnceAndNoFurtherThanItsDeclaredRows) {
  struct Case {
    const char* name;
    Bytes data;
    std::uint64_t rows;  // the bytes its header declares
    bool decodes;
  } cases[] = {
      {"2048 x 2048 RGBA at 16 bits, rows of zeros", px::test::pngOfClearRows(2048, 2048, 16),
       declaredRowBytes(2048, 2048, 64, false), true},
      {"100 x 100 RGBA", pngRunningPastItsRows(100, 100, 0), declaredRowBytes(100, 100, 32, false), true},
      {"RGBA 16 bits, interlaced", pngOf(13, 7, PNG_COLOR_TYPE_RGBA, 16, true), declaredRowBytes(13, 7, 64, true), true},
      {"grey 1 bit, interlaced", pngOf(3, 5, PNG_COLOR_TYPE_GRAY, 1, true), declaredRowBytes(3, 5, 1, true), true},
      {"100 x 100 whose stream goes on with 64 MB of zeros", pngRunningPastItsRows(100, 100, 64u << 20),
       declaredRowBytes(100, 100, 32, false), false},
  };
  constexpr std::uint64_t kSlack = 64;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeStats stats;
    ImageRef img = Image::fromData(c.data, 1, &stats);
    EXPECT_EQ(img != nullptr, c.decodes);
    if (c.decodes) {
      EXPECT_EQ(stats.bytesInflated, c.rows);
    } else {
      EXPECT_GE(stats.bytesInflated, c.rows);
      EXPECT_LE(stats.bytesInflated, c.rows + kSlack);
    }
  }
}

// The PNG reader gives the pixels Cairo's own reader gives, for every colour type and
// depth, each row filter, interlaced or not, with a tRNS chunk or without, and for
// every PNG the app bundles.
TEST(Image, APngDecodesToThePixelsCairosReaderGives) {
  struct Format {
    const char* name;
    int colourType, depth;
  } formats[] = {
      {"grey 1", PNG_COLOR_TYPE_GRAY, 1},        {"grey 2", PNG_COLOR_TYPE_GRAY, 2},
      {"grey 4", PNG_COLOR_TYPE_GRAY, 4},        {"grey 8", PNG_COLOR_TYPE_GRAY, 8},
      {"grey 16", PNG_COLOR_TYPE_GRAY, 16},      {"RGB 8", PNG_COLOR_TYPE_RGB, 8},
      {"RGB 16", PNG_COLOR_TYPE_RGB, 16},        {"palette 1", PNG_COLOR_TYPE_PALETTE, 1},
      {"palette 2", PNG_COLOR_TYPE_PALETTE, 2},  {"palette 4", PNG_COLOR_TYPE_PALETTE, 4},
      {"palette 8", PNG_COLOR_TYPE_PALETTE, 8},  {"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {"grey and alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16}, {"RGBA 8", PNG_COLOR_TYPE_RGBA, 8},
      {"RGBA 16", PNG_COLOR_TYPE_RGBA, 16},
  };
  const std::pair<const char*, int> filters[] = {{"none", PNG_FILTER_NONE}, {"sub", PNG_FILTER_SUB},
                                                 {"up", PNG_FILTER_UP},     {"average", PNG_FILTER_AVG},
                                                 {"Paeth", PNG_FILTER_PAETH}};
  for (const Format& f : formats)
    for (const auto& [filterName, filter] : filters)
      for (bool interlaced : {false, true})
        for (bool transparent : {false, true}) {
          SCOPED_TRACE(std::string(f.name) + ", filter " + filterName + (interlaced ? ", interlaced" : "") +
                       (transparent ? ", tRNS" : ""));
          Bytes png = variedPng(37, 11, f.colourType, f.depth, interlaced, filter, transparent);
          ImageRef ours = Image::fromData(png), cairos = asCairoReadsIt(png);
          ASSERT_TRUE(ours);
          ASSERT_TRUE(cairos);
          ASSERT_EQ(ours->pixelWidth(), 37);
          ASSERT_EQ(ours->pixelHeight(), 11);
          EXPECT_EQ(differingPixels(*ours, *cairos), 0);
        }
  int bundled = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(resourceDirectory()) / "images")) {
    if (entry.path().extension() != ".png") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    Bytes png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ImageRef ours = Image::fromData(png), cairos = asCairoReadsIt(png);
    ASSERT_EQ(ours != nullptr, cairos != nullptr);
    if (!ours) continue;
    ASSERT_EQ(ours->pixelWidth(), cairos->pixelWidth());
    ASSERT_EQ(ours->pixelHeight(), cairos->pixelHeight());
    EXPECT_EQ(differingPixels(*ours, *cairos), 0);
    ++bundled;
  }
  EXPECT_GT(bundled, 100);
}

// What a picture declares, read without decoding it: each of these would decode to
// hundreds of megabytes, or not at all.
TEST(Image, HeadersTellWhatDecodingWouldTake) {
  const long long screen = 4096LL * 4096;
  struct Case {
    const char* name;
    Bytes data;
    ImageFormat format;
    int width, height, frames;
    long long pixels;
  } cases[] = {
      {"PNG", pngOfBlack(6000, 5000), ImageFormat::PNG, 6000, 5000, 1, 6000LL * 5000},
      {"JPEG", jpegDeclaring(8000, 7000), ImageFormat::JPEG, 8000, 7000, 1, 8000LL * 7000},
      // Each frame's own pixel and the screen it is drawn onto.
      {"GIF", gifOfScreen(4096, 4096, 12), ImageFormat::GIF, 4096, 4096, 12, 12 * (screen + 1)},
      {"GIF of too many frames", gifOfScreen(2, 2, Image::kMaxFrames + 50), ImageFormat::GIF, 2, 2, Image::kMaxFrames + 1,
       (Image::kMaxFrames + 1) * 5LL},
      // No frame, yet the screen is taken to draw on.
      {"GIF of 14 bytes with no frame", px::test::gifOfScreenAlone(4096, 4096), ImageFormat::GIF, 4096, 4096, 0, screen},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = Image::headerOf(c.data);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->format, c.format);
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
    EXPECT_EQ(header->frames, c.frames);
    EXPECT_EQ(header->decodedPixels, c.pixels);
  }
  Bytes cut = gifOfScreen(4096, 4096, 12);
  cut.resize(cut.size() - 8);
  for (const Bytes& data : {Bytes{1, 2, 3}, Bytes{'G', 'I', 'F', '8', '9', 'a'}, cut, Bytes{0xFF, 0xD8, 0xFF}})
    EXPECT_FALSE(Image::headerOf(data));
}

// A picture of a megabyte of pixels or more holds pages of its own (each frame of a
// GIF its own), and gives every byte of them back when it goes; a smaller one holds
// none.
TEST(Image, ALargePictureHoldsPagesOfItsOwnUntilItGoes) {
  struct Case {
    const char* name;
    Bytes data;
    std::size_t pageBytes;
  } cases[] = {
      {"PNG 1024 x 1024", pngOfBlack(1024, 1024), 1024 * 1024 * 4},
      {"JPEG 1024 x 300", Image::filled(Color::red(), {1024, 300})->jpegData(0.5), 1024 * 300 * 4},
      {"GIF of 3 frames on a 1024 x 256 screen", gifOfScreen(1024, 256, 3), 3 * 1024 * 256 * 4},
      {"PNG 100 x 100", pngOfBlack(100, 100), 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = Image::mappedPixelBytes();
    ImageRef image = Image::fromData(c.data);
    ASSERT_TRUE(image);
    EXPECT_EQ(Image::mappedPixelBytes() - before, c.pageBytes);
    image.reset();
    EXPECT_EQ(Image::mappedPixelBytes(), before);
  }
}

// Pages that cannot be attached to their surface are given back, and the picture
// does not decode rather than draw into them; the next picture gets its pages.
TEST(Image, ALargePictureWhosePagesCannotBeAttachedDoesNotDecode) {
  const Bytes png = pngOfBlack(1024, 1024);
  const std::size_t before = Image::mappedPixelBytes();
  Image::failNextPagesAttachForTesting();
  EXPECT_EQ(Image::fromData(png), nullptr);
  EXPECT_EQ(Image::mappedPixelBytes(), before);
  ImageRef next = Image::fromData(png);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->pixelAt(1023, 1023).argb32(), 0xFF000000u);
  EXPECT_EQ(Image::mappedPixelBytes() - before, std::size_t(1024) * 1024 * 4);
}

TEST(Image, FormatFromMagicBytes) {
  struct Case { Bytes data; ImageFormat format; } cases[] = {
      {{0xFF, 0xD8, 0xFF}, ImageFormat::JPEG},
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, ImageFormat::PNG},
      {{'G', 'I', 'F', '8', '9', 'a'}, ImageFormat::GIF},
      {{'M', 'M', 0, 42}, ImageFormat::TIFF},
      {{'I', 'I', 42, 0}, ImageFormat::TIFF},
      {{0x00}, ImageFormat::Unknown},
  };
  for (auto& c : cases) EXPECT_EQ(Image::formatOf(c.data), c.format);
}

TEST(Image, ScaledToSizeStretches) {
  auto img = twoColourImage()->scaledToSize({10, 10}, 1);
  EXPECT_EQ(img->size(), (Size{10, 10}));
  EXPECT_EQ(img->pixelAt(1, 5).argb32(), 0xFFFF0000u);
  EXPECT_EQ(img->pixelAt(8, 5).argb32(), 0xFF0000FFu);
}

TEST(Image, ClippedToEllipseIsTransparentInCorners) {
  auto img = Image::filled(Color::red(), {20, 20}, 1)->clippedToEllipse(2);
  EXPECT_EQ(img->scale(), 2);
  EXPECT_EQ(img->pixelAt(0, 0).a, 0);
  EXPECT_EQ(img->pixelAt(39, 39).a, 0);
  EXPECT_EQ(img->pixelAt(20, 20).argb32(), 0xFFFF0000u);
}

TEST(Image, CapInsetsKeepCornersWhenStretched) {
  // 3 x 3 image: a red border around a blue middle pixel.
  ImageContext ctx({3, 3}, false, 1);
  ctx.context().setFillColor(Color::red());
  ctx.context().fillRect(makeRect(0, 0, 3, 3));
  ctx.context().setFillColor(Color::blue());
  ctx.context().fillRect(makeRect(1, 1, 1, 1));
  auto img = ctx.image()->resizableImageWithCapInsets({1, 1, 1, 1}, ResizingMode::Stretch);
  ImageContext out({30, 30}, false, 1);
  out.context().drawImage(*img, makeRect(0, 0, 30, 30));
  auto result = out.image();
  EXPECT_EQ(result->pixelAt(0, 0).argb32(), 0xFFFF0000u);     // corner stays one pixel
  EXPECT_EQ(result->pixelAt(0, 15).argb32(), 0xFFFF0000u);    // left edge
  EXPECT_EQ(result->pixelAt(15, 15).argb32(), 0xFF0000FFu);   // stretched middle
  EXPECT_EQ(result->pixelAt(2, 2).argb32(), 0xFF0000FFu);     // middle starts after the cap
}

TEST(Image, CapsThatMeetStretchTheLineBetweenThemWithoutAGap) {
  // A 20 x 10 green button picture at 2x with caps of half its size each way (the
  // usual button background), drawn far larger than itself.
  auto img = Image::filled(Color::green(), {10, 5}, 2)->resizableImageWithCapInsets({2.5, 5, 2.5, 5},
                                                                                   ResizingMode::Stretch);
  ImageContext out({300, 44}, false, 2);
  out.context().drawImage(*img, makeRect(0, 0, 300, 44));
  auto result = out.image();
  int gaps = 0;
  for (int y = 0; y < 88; y += 3)
    for (int x = 0; x < 600; x += 3) gaps += result->pixelAt(x, y).argb32() == 0xFF00FF00u ? 0 : 1;
  EXPECT_EQ(gaps, 0);
  EXPECT_EQ(result->pixelAt(300, 44).argb32(), 0xFF00FF00u);  // where the four caps meet
}

TEST(Image, StretchedButtonsHaveNoSeamsAtFractionalScalesAndOffsets) {
  // A window scaled by 1.25 or 1.5 puts the pieces' borders between device pixels;
  // every pixel inside the button must still be the button's colour.
  auto img = Image::filled(Color::green(), {10, 5}, 2)->resizableImageWithCapInsets({2.5, 5, 2.5, 5},
                                                                                   ResizingMode::Stretch);
  for (double scale : {1.25, 1.5, 1.75}) {
    for (double origin : {0.0, 0.3, 10.1}) {
      ImageContext out({200, 60}, false, scale);
      out.context().drawImage(*img, makeRect(origin, origin, 150.7, 33.3));
      auto result = out.image();
      int first = static_cast<int>(std::ceil(origin * scale)) + 1;
      int lastX = static_cast<int>(std::floor((origin + 150.7) * scale)) - 2;
      int lastY = static_cast<int>(std::floor((origin + 33.3) * scale)) - 2;
      int seams = 0;
      for (int y = first; y <= lastY; ++y)
        for (int x = first; x <= lastX; ++x) seams += result->pixelAt(x, y).argb32() == 0xFF00FF00u ? 0 : 1;
      EXPECT_EQ(seams, 0) << "scale " << scale << " origin " << origin;
    }
  }
}

TEST(Image, FromFileReadsScaleFromName) {
  auto dir = std::filesystem::temp_directory_path() / "px_gfx_image_test";
  std::filesystem::create_directories(dir);
  auto path = (dir / "dot@2x.png").string();
  ASSERT_TRUE(Image::filled(Color::red(), {4, 4}, 1)->writePNG(path));
  auto img = Image::fromFile(path);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->scale(), 2);
  EXPECT_EQ(img->size(), (Size{2, 2}));
  EXPECT_EQ(Image::fromFile((dir / "missing.png").string()), nullptr);
  std::filesystem::remove_all(dir);
}

TEST(Image, NamedLooksInBundledImagesAndCaches) {
  auto dir = std::filesystem::temp_directory_path() / "px_gfx_named_test";
  std::filesystem::create_directories(dir / "images");
  std::ofstream(dir / "fonts.conf") << "";
  Image::filled(Color::green(), {2, 2}, 1)->writePNG((dir / "images" / "dot@2x.png").string());
  std::string before = resourceDirectory();
  setResourceDirectory(dir.string());
  Image::clearNamedCache();
  auto a = Image::named("dot");
  auto b = Image::named("dot");
  EXPECT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->size(), (Size{1, 1}));
  EXPECT_EQ(Image::named("nothing_here"), nullptr);
  EXPECT_EQ(Image::named("../images/dot@2x.png"), nullptr);
  setResourceDirectory(before);
  Image::clearNamedCache();
  std::filesystem::remove_all(dir);
}
