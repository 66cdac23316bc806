// What decoding a picture costs, as the decoder counts it: the memory it holds at
// once (every piece of its working memory, counted before it is taken), the work it
// begins (each JPEG scan counted before any of it is decoded), and the pages its
// pixels take and give back. Small pictures declaring large ones are made here.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/gfx/Image.h"
#include "tests/support/os/Pictures.h"
#include "tests/support/os/ResidentMemory.h"

namespace decode_cost_test {

using namespace os;
using namespace os::gfx;

constexpr std::uint64_t kScreen = 4096ull * 4095 * 4;  // a 4096 x 4095 screen's pixels

// ---- JPEGs made here, and libjpeg's own decoding of them

using px::test::JpegMade;

// libjpeg's own RGB pixels of a JPEG.
std::vector<JSAMPLE> libjpegPixels(const Bytes& data, int& w, int& h) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  w = int(cinfo.output_width), h = int(cinfo.output_height);
  std::vector<JSAMPLE> pixels(std::size_t(w) * h * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {&pixels[std::size_t(cinfo.output_scanline) * w * 3]};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

// ---- GIFs written by giflib, and the frames they show drawn here from giflib's own
// reading of them

int gifWrite(GifFileType* gif, const GifByteType* data, int len) {
  static_cast<Bytes*>(gif->UserData)->insert(static_cast<Bytes*>(gif->UserData)->end(), data, data + len);
  return len;
}
int gifRead(GifFileType* gif, GifByteType* out, int len) {
  auto* at = static_cast<std::pair<const Bytes*, std::size_t>*>(gif->UserData);
  int n = std::min<int>(len, int(at->first->size() - at->second));
  std::copy_n(at->first->data() + at->second, n, out);
  at->second += std::size_t(n);
  return n;
}

struct GifFrame {
  int x, y, w, h, disposal, transparent;
  bool interlaced, ownColours;
};

// A 9 x 7 screen of four colours, each frame's pixels a pattern of its index.
Bytes makeGif(const std::vector<GifFrame>& frames) {
  Bytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, gifWrite, &err);
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {250, 250, 10}};
  GifColorType others[4] = {{10, 20, 30}, {200, 100, 0}, {0, 128, 255}, {90, 90, 90}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  ColorMapObject* own = GifMakeMapObject(4, others);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, 9, 7, 2, 0, map);
  int n = 0;
  for (const GifFrame& f : frames) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = f.disposal;
    gcb.DelayTime = 5;
    gcb.TransparentColor = f.transparent;
    GifByteType ext[4];
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(EGifGCBToExtension(&gcb, ext)), ext);
    EGifPutImageDesc(gif, f.x, f.y, f.w, f.h, f.interlaced, f.ownColours ? own : nullptr);
    // An interlaced frame's rows are written in the order they are sent.
    std::vector<int> order;
    if (!f.interlaced) {
      for (int y = 0; y < f.h; ++y) order.push_back(y);
    } else {
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < f.h; y += step) order.push_back(y);
    }
    for (int y : order) {
      std::vector<GifPixelType> line(std::size_t(f.w));
      for (int x = 0; x < f.w; ++x) line[std::size_t(x)] = GifPixelType((x + 2 * y + n) % 4);
      EGifPutLine(gif, line.data(), f.w);
    }
    ++n;
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  GifFreeMapObject(own);
  return out;
}

// The frames a GIF shows, as ARGB words, each drawn on the screen as the one before
// left it: giflib reads the pixels, the screen is composed here.
std::vector<std::vector<std::uint32_t>> framesAsGiflibReadsThem(const Bytes& data) {
  std::pair<const Bytes*, std::size_t> at{&data, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&at, gifRead, &err);
  std::vector<std::vector<std::uint32_t>> shown;
  if (!gif || DGifSlurp(gif) != GIF_OK) return shown;
  const int W = gif->SWidth, H = gif->SHeight;
  std::vector<std::uint32_t> screen(std::size_t(W) * H, 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &gcb);
    const GifImageDesc& d = image.ImageDesc;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    const std::vector<std::uint32_t> before = screen;
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        // DGifSlurp gives an interlaced frame's rows in display order.
        const int idx = image.RasterBits[std::size_t(y) * d.Width + x];
        if (d.Left + x >= W || d.Top + y >= H || idx == gcb.TransparentColor) continue;
        const GifColorType& c = map->Colors[idx];
        screen[std::size_t(d.Top + y) * W + d.Left + x] = 0xFF000000u | (c.Red << 16) | (c.Green << 8) | c.Blue;
      }
    shown.push_back(screen);
    for (int y = d.Top; y < std::min(d.Top + d.Height, H); ++y)
      for (int x = d.Left; x < std::min(d.Left + d.Width, W); ++x) {
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) screen[std::size_t(y) * W + x] = 0;
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) screen[std::size_t(y) * W + x] = before[std::size_t(y) * W + x];
      }
  }
  DGifCloseFile(gif, &err);
  return shown;
}

Bytes withoutLast(Bytes b) {
  b.pop_back();
  return b;
}

// No decode holds more at once than its limit, counting all of its working memory:
// every frame's surface and the area a restoring frame keeps, a progressive JPEG's
// coefficients beside its surface. What it counts is what its headers declare, and
// at least the pages its pixels took, and what it holds in fact (the process's
// resident memory at its peak) is no more, short of buffers of a few rows and what
// the sanitizer keeps beside the heap's pieces. One that would hold more is refused
// having taken nothing.
TEST(DecodeCost, ADecodeHoldsNoMoreAtOnceThanItsLimitCountingAllItsWorkingMemory) {
  const DecodeLimits app;
  const DecodeLimits server{2048ull * 2048 * 4, 16ull * 2048 * 2048};
  struct Case {
    const char* name;
    Bytes data;
    DecodeLimits limits;
    bool decodes;
    std::uint64_t declared;  // what its headers declare decoding it holds
  } cases[] = {
      {"GIF of a 4096 x 4095 screen, two one-pixel frames restoring", px::test::gifOfFrames(4096, 4095, 2, 3), app, true,
       2 * kScreen + 4},
      {"GIF of a 4096 x 4095 screen, one frame restoring", px::test::gifOfFrames(4096, 4095, 1, 3), app, true, kScreen + 4},
      {"GIF of a 4096 x 4095 screen, three frames", px::test::gifOfFrames(4096, 4095, 3, 1), app, false, 3 * kScreen},
      {"GIF of a 1 x 1 screen, one frame of 4096 x 4096", px::test::gifOfLargeFrames(1, 1, 1, 4096, 4096), app, true, 4},
      {"progressive JPEG 4096 x 4096, full-resolution colour", px::test::progressiveJpegDeclaring(4096, 4096), app, false,
       (64ull + 96) << 20},
      {"progressive JPEG 2048 x 2048, full-resolution colour", px::test::progressiveJpegDeclaring(2048, 2048), app, true,
       (16ull + 24) << 20},
      {"the same at the server", px::test::progressiveJpegDeclaring(2048, 2048), server, false, (16ull + 24) << 20},
      {"GIF of a 2048 x 1024 screen, one frame, at the server", px::test::gifOfFrames(2048, 1024, 1, 1), server, true,
       8ull << 20},
      {"PNG 2048 x 2048 at the server", px::test::pngOfBlack(2048, 2048), server, true, 16ull << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = Image::headerOf(c.data);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->decodeBytes, c.declared);
    const std::size_t pagesBefore = Image::mappedPixelBytes();
    DecodeStats stats;
    ImageRef image;
    const std::uint64_t held = px::test::residentPeakGrowth([&] { image = Image::fromData(c.data, 1, &stats, c.limits); });
    EXPECT_EQ(image != nullptr, c.decodes);
    EXPECT_LE(stats.peakBytes, c.limits.maxBytes);
    EXPECT_EQ(stats.peakBytes, c.decodes ? c.declared : 0);
    EXPECT_GE(stats.peakBytes, Image::mappedPixelBytes() - pagesBefore);
    EXPECT_LE(held, stats.peakBytes + stats.peakBytes / 8 + (8u << 20));
  }
}

// What the headers refuse is refused before any pixel memory is taken or any scan
// decoded: a GIF cut before its trailer (every frame of it whole), one of no frame,
// of more frames, more pixels over its frames or more memory than allowed; a JPEG of
// more scans than allowed, or
// whose scans would take more work than allowed.
TEST(DecodeCost, WhatTheHeadersRefuseIsRefusedBeforeAnythingIsTakenOrDecoded) {
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"GIF of 13 bytes: a 4096 x 4095 screen and no trailer", withoutLast(px::test::gifOfScreenAlone(4096, 4095))},
      {"GIF of 65 bytes: two frames and no trailer", px::test::gifOfFrames(4096, 4095, 2, 3, false)},
      {"GIF of 14 bytes: no frame", px::test::gifOfScreenAlone(4096, 4095)},
      {"GIF of more frames than allowed", px::test::gifOfFrames(2, 2, Image::kMaxFrames + 1, 1)},
      {"GIF of 12 frames on a 4096 x 4096 screen", px::test::gifOfScreen(4096, 4096, 12)},
      // Each frame within the budget of one, together two pixels past an animation's.
      {"GIF of two frames of 4096 x 4096 on a 1 x 1 screen", px::test::gifOfLargeFrames(1, 1, 2, 4096, 4096)},
      {"JPEG of 201 scans over 16 x 16", px::test::jpegOfScans(16, 16, 201)},
      {"JPEG of 200 arithmetic scans over 4096 x 4096", px::test::jpegOfScans(4096, 4096, 200)},
      {"JPEG of 40 arithmetic scans over 4096 x 4096", px::test::jpegOfScans(4096, 4096, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t pagesBefore = Image::mappedPixelBytes();
    DecodeStats stats;
    EXPECT_EQ(Image::fromData(c.data, 1, &stats), nullptr);
    EXPECT_EQ(stats.peakBytes, 0u);
    EXPECT_EQ(stats.work, 0u);
    EXPECT_EQ(Image::mappedPixelBytes(), pagesBefore);
  }
}

// A JPEG's scans are counted from its markers and each is counted again as it begins:
// the work they declare (each scan's samples, and the pass that makes all of them
// pixels) is what a decode does, and a picture whose scans would take more than its
// limit is refused before its first scan is decoded.
TEST(DecodeCost, AJpegsScansAreCountedBeforeAnyIsDecoded) {
  const std::uint64_t side = 1024, samples = side * side;
  struct Case {
    const char* name;
    Bytes data;
    DecodeLimits limits;
    int scans;
    std::uint64_t work;
    bool decodes;
  } cases[] = {
      {"15 scans over 1024 x 1024", px::test::jpegOfScans(1024, 1024, 15), {}, 15, 16 * samples, true},
      {"the same, allowed ten passes", px::test::jpegOfScans(1024, 1024, 15), {DecodeLimits{}.maxBytes, 10 * samples}, 15,
       16 * samples, false},
      {"200 scans over 2048 x 2048", px::test::jpegOfScans(2048, 2048, 200), {}, 200, 201 * 4 * samples, false},
      {"201 scans over 16 x 16", px::test::jpegOfScans(16, 16, 201), {}, 201, 202 * 256ull, false},
      {"200 scans over 4096 x 4096", px::test::jpegOfScans(4096, 4096, 200), {}, 200, 201 * 4096ull * 4096, false},
      {"200 scans over 16 x 16", px::test::jpegOfScans(16, 16, 200), {}, 200, 201 * 256ull, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = Image::headerOf(c.data);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->scans, c.scans);
    EXPECT_EQ(header->work, c.work);
    DecodeStats stats;
    ImageRef image = Image::fromData(c.data, 1, &stats, c.limits);
    EXPECT_EQ(image != nullptr, c.decodes);
    EXPECT_LE(stats.work, c.limits.maxWork);
    EXPECT_EQ(stats.work, c.decodes ? c.work : 0);
  }
}

// The JPEG with an empty comment segment (no length past its own) before its second
// scan: the decoder passes over it and reads on, the markers are read no further.
Bytes hidingItsLaterScans(Bytes jpeg) {
  int seen = 0;
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA && ++seen == 2) {
      jpeg.insert(jpeg.begin() + std::ptrdiff_t(i), {0xFF, 0xFE, 0x00, 0x00});
      break;
    }
  return jpeg;
}

// Scans the markers do not tell are counted as each begins, before any of it is
// decoded: past the limit of scans or of work, the decode ends there.
TEST(DecodeCost, ScansTheMarkersDoNotTellAreCountedAsEachBegins) {
  const std::uint64_t samples = 1024 * 1024;
  struct Case {
    const char* name;
    Bytes data;
    DecodeLimits limits;
  } cases[] = {
      {"15 scans over 1024 x 1024, allowed ten passes", hidingItsLaterScans(px::test::jpegOfScans(1024, 1024, 15)),
       {DecodeLimits{}.maxBytes, 10 * samples}},
      {"201 scans over 16 x 16", hidingItsLaterScans(px::test::jpegOfScans(16, 16, 201)), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = Image::headerOf(c.data);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->scans, 1) << "the markers tell only the first";
    DecodeStats stats;
    EXPECT_EQ(Image::fromData(c.data, 1, &stats, c.limits), nullptr);
    EXPECT_GT(stats.work, header->work) << "scans past those told began";
    EXPECT_LE(stats.work, c.limits.maxWork);
  }
}

// JPEGs of every kind of scans decode to libjpeg's own pixels, holding and doing what
// their headers declare: the coefficients of one whose scans are kept whole until the
// last (as counted, libjpeg would refuse to take more), none for a baseline one.
TEST(DecodeCost, JpegsDecodeToLibjpegsPixelsHoldingAndDoingWhatTheirHeadersDeclare) {
  struct Case {
    const char* name;
    JpegMade made;
    bool keptWhole;
  } cases[] = {
      {"baseline, colour at half resolution", {3, 2, 2, JpegMade::Baseline, false}, false},
      {"baseline, arithmetic", {3, 1, 1, JpegMade::Baseline, true}, false},
      {"progressive, colour at half resolution", {3, 2, 2, JpegMade::Progressive, false}, true},
      {"progressive, full resolution", {3, 1, 1, JpegMade::Progressive, false}, true},
      {"progressive grey, arithmetic", {1, 1, 1, JpegMade::Progressive, true}, true},
      {"a scan for each component", {3, 2, 2, JpegMade::ComponentByComponent, false}, true},
  };
  const int w = 203, h = 77;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes data = px::test::jpegOf(w, h, c.made);
    auto header = Image::headerOf(data);
    ASSERT_TRUE(header);
    const std::uint64_t surface = std::uint64_t(w) * h * 4;
    if (c.keptWhole) {
      EXPECT_GT(header->decodeBytes, surface);
    } else {
      EXPECT_EQ(header->decodeBytes, surface);
    }
    DecodeStats stats;
    ImageRef ours = Image::fromData(data, 1, &stats);
    ASSERT_TRUE(ours);
    EXPECT_EQ(stats.peakBytes, header->decodeBytes);
    EXPECT_EQ(stats.work, header->work);
    int lw = 0, lh = 0;
    const std::vector<JSAMPLE> theirs = libjpegPixels(data, lw, lh);
    ASSERT_EQ(ours->pixelWidth(), lw);
    ASSERT_EQ(ours->pixelHeight(), lh);
    int differing = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const JSAMPLE* p = &theirs[(std::size_t(y) * w + x) * 3];
        differing += ours->pixelAt(x, y).argb32() != (0xFF000000u | (p[0] << 16) | (p[1] << 8) | p[2]);
      }
    EXPECT_EQ(differing, 0);
  }
}

// A GIF's frames are each drawn on the one before as its disposal left it (nothing
// done, its area cleared, or restored to what was under it), and show what giflib's
// own reading of them composes: offsets, transparency, interlacing, a frame's own
// colours, frames lying wholly off the screen. What the decode holds and does is
// what its headers declare: every screen, the largest area a frame restores, each
// frame's pixels and its screen, and a restoring frame's area kept and put back.
TEST(DecodeCost, AGifsFramesShowWhatGiflibsReadingOfThemComposes) {
  struct Case {
    const char* name;
    std::vector<GifFrame> frames;
    std::uint64_t restoredMost, restoredAll;  // pixels: the largest area restored, and all of them
  } cases[] = {
      {"frames on the screen",
       {
           {0, 0, 9, 7, DISPOSAL_UNSPECIFIED, NO_TRANSPARENT_COLOR, false, false},
           {2, 1, 4, 3, DISPOSE_PREVIOUS, 1, false, false},
           {1, 2, 5, 5, DISPOSE_BACKGROUND, NO_TRANSPARENT_COLOR, true, false},
           {6, 4, 3, 3, DISPOSE_PREVIOUS, 2, true, false},
           {0, 3, 9, 2, DISPOSE_DO_NOT, 0, false, false},
           // giflib's writer loses a frame's own colours when the next has none: only the last has.
           {4, 0, 2, 7, DISPOSE_BACKGROUND, NO_TRANSPARENT_COLOR, true, true},
       },
       4 * 3, 4 * 3 + 3 * 3},
      {"frames right of the screen and below it, restoring",
       {
           {0, 0, 9, 7, DISPOSAL_UNSPECIFIED, NO_TRANSPARENT_COLOR, false, false},
           {12, 1, 2, 3, DISPOSE_PREVIOUS, NO_TRANSPARENT_COLOR, false, false},
           {1, 9, 3, 2, DISPOSE_PREVIOUS, NO_TRANSPARENT_COLOR, false, false},
           {7, 5, 4, 4, DISPOSE_PREVIOUS, NO_TRANSPARENT_COLOR, false, false},
           {9, 7, 1, 1, DISPOSE_BACKGROUND, NO_TRANSPARENT_COLOR, false, false},
           {0, 0, 2, 2, DISPOSAL_UNSPECIFIED, NO_TRANSPARENT_COLOR, false, false},
       },
       2 * 2, 2 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes gif = makeGif(c.frames);
    const auto expected = framesAsGiflibReadsThem(gif);
    ASSERT_EQ(expected.size(), 6u);
    DecodeStats stats;
    ImageRef image = Image::fromData(gif, 1, &stats);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->frames().size(), expected.size());
    for (std::size_t f = 0; f < expected.size(); ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      int differing = 0;
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
          differing += image->frames()[f]->pixelAt(x, y).argb32() != expected[f][std::size_t(y) * 9 + x];
      EXPECT_EQ(differing, 0);
    }
    auto header = Image::headerOf(gif);
    ASSERT_TRUE(header);
    std::uint64_t framePixels = 0;
    for (const GifFrame& f : c.frames) framePixels += std::uint64_t(f.w) * f.h;
    EXPECT_EQ(stats.peakBytes, 6 * 9 * 7 * 4 + 4 * c.restoredMost);
    EXPECT_EQ(stats.work, framePixels + 6 * 9 * 7 + 2 * c.restoredAll);
    EXPECT_EQ(stats.work, header->work);
  }
}

// An animation's frames are pages of their own together once they come to a megabyte,
// however small each is (1,000 frames of 16 KB): every byte goes back to the system
// when the last frame goes, whichever that is. Smaller animations stay in the heap.
TEST(DecodeCost, AnAnimationsFramesArePagesOfTheirOwnTogetherAndAllGoBack) {
  const std::size_t before = Image::mappedPixelBytes();
  ImageRef many = Image::fromData(px::test::gifOfFrames(64, 64, 1000, 1));
  ASSERT_TRUE(many);
  ASSERT_EQ(many->frames().size(), 1000u);
  EXPECT_EQ(Image::mappedPixelBytes() - before, 1000u * 64 * 64 * 4);
  ImageRef last = many->frames().back();
  many.reset();
  EXPECT_EQ(Image::mappedPixelBytes() - before, 1000u * 64 * 64 * 4) << "a frame still shown keeps them";
  EXPECT_EQ(last->pixelAt(0, 0).argb32(), 0xFFFF0000u);
  last.reset();
  EXPECT_EQ(Image::mappedPixelBytes(), before);

  ImageRef few = Image::fromData(px::test::gifOfFrames(64, 64, 3, 1));
  ASSERT_TRUE(few);
  EXPECT_EQ(Image::mappedPixelBytes(), before);
}

}  // namespace decode_cost_test
