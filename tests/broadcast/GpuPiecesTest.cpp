// The GL pieces of the push engine on Mesa: the frame-buffer cache, the engine
// count, the context queues, the conversion matrices, the fill scales.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "broadcast/engine/Encoder/Video/PXH264Encoder.h"
#include "broadcast/engine/GPU/GVFrameBuffer.h"
#include "broadcast/engine/GPU/PXTextureDispatcher.h"
#include "broadcast/engine/Main/GVVideoRenderView.h"
#include "broadcast/engine/PXEncoderSetting.h"
#include "os/media/CaptureSource.h"
#include "os/ui/Window.h"
#include "tests/broadcast/support/BeautyLook.h"
#include "tests/support/os/MainLoop.h"

namespace gpu_pieces_test {

class GpuPieces : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& shared = GVVideoESContext::shareInstance();
    bool ok = false;
    shared->runsynchronizeOnCurrentContextQueue([&] { ok = shared->context() != nullptr; });
    ASSERT_TRUE(ok) << os::gfx::GLContext::lastError();
    shared->cleanFrameBufferCache();
  }
  void TearDown() override { GVVideoESContext::shareInstance()->cleanFrameBufferCache(); }
  // Cache operations run on the shared context's queue, as the engine runs them.
  template <class F>
  void onShared(F fn) {
    GVVideoESContext::shareInstance()->runsynchronizeOnCurrentContextQueue(fn);
  }
};

TEST_F(GpuPieces, FrameBufferCacheIsFirstInFirstOutPerSizeAndKind) {
  onShared([] {
    auto& ctx = GVVideoESContext::shareInstance();
    GVSize size{480, 640};
    auto a = ctx->fetchFrameBufferWithSize_onlyTexture(size, false);
    auto b = ctx->fetchFrameBufferWithSize_onlyTexture(size, false);
    ASSERT_TRUE(a->availeFrameBuffer);
    EXPECT_NE(a->framebuffer(), 0u);
    a->ptsValue = 7;
    a->ptsTimescale = 1000;
    a->gv_retain();
    a->gv_retain();
    a->gv_release();
    EXPECT_EQ(ctx->idleFrameBufferCount(), 0u);  // still held once
    a->gv_release();
    EXPECT_EQ(ctx->idleFrameBufferCount(), 1u);
    EXPECT_EQ(a->ptsValue, 0);
    EXPECT_EQ(a->ptsTimescale, 0);
    b->gv_retain();
    b->gv_release();
    // The one idle longest comes back first; other sizes and kinds use other lists.
    EXPECT_EQ(ctx->fetchFrameBufferWithSize_onlyTexture({360, 640}, false)->size().width, 360);
    EXPECT_EQ(ctx->fetchFrameBufferWithSize_onlyTexture(size, true)->framebuffer(), 0u);
    EXPECT_EQ(ctx->fetchFrameBufferWithSize_onlyTexture(size, false), a);
    EXPECT_EQ(ctx->fetchFrameBufferWithSize_onlyTexture(size, false), b);
    EXPECT_NE(GVVideoESContext::frameBufferKey(size, true), GVVideoESContext::frameBufferKey(size, false));
  });
}

TEST_F(GpuPieces, ContextQueueRunsNestedWorkInlineAndKnowsOnlyItsOwnQueue) {
  auto& shared = GVVideoESContext::shareInstance();
  auto& writer = PXH264Encoder::writerContext();
  bool inner = false, writerSeesShared = true;
  shared->runsynchronizeOnCurrentContextQueue([&] {
    shared->runsynchronizeOnCurrentContextQueue([&] { inner = shared->onContextQueue(); });
    writer->runsynchronizeOnCurrentContextQueue([&] { writerSeesShared = shared->onContextQueue(); });
  });
  EXPECT_TRUE(inner);
  EXPECT_FALSE(writerSeesShared);
  EXPECT_FALSE(shared->onContextQueue());
  // Mesa lists two-channel textures; a name it does not list is refused.
  EXPECT_TRUE(GVVideoESContext::deviceSupportsRedTextures());
  EXPECT_FALSE(GVVideoESContext::deviceSupportsOpenGLESExtension("GL_NO_SUCH_extension"));
}

// Reads each converted frame back, unfiltered, as the dispatcher hands it on.
struct ConvertedPicture : PXTextureDispatcherDelegate {
  std::vector<std::uint8_t> rgba;
  int width = 0, height = 0;
  void textureDispatcherOutPutFrame(const std::shared_ptr<GVFrameBuffer>& f) override {
    width = int(f->size().width);
    height = int(f->size().height);
    rgba.assign(std::size_t(width) * height * 4, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, f->framebuffer());
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  }
};

TEST_F(GpuPieces, ColourMatrixFollowsTheFrameAndTheRange) {
  auto& shared = GVVideoESContext::shareInstance();
  auto& dispatcher = PXTextureDispatcher::shareInstance();
  auto& settings = PXEncoderSetting::shareInstance();
  settings.reset();
  settings.frontCamera = true;
  // The range is the camera's, fixed when its output is configured; the table is
  // each frame's own.
  struct Case {
    std::vector<std::uint32_t> offered;
    PXYCbCrMatrix matrix;
    bool full;
    const float* want;
  } cases[] = {
      {{kPixelFormat420v, kPixelFormat420f}, PXYCbCrMatrix::ITU_R_601_4, true, PXTextureDispatcher::kColorConversion601FullRange},
      {{kPixelFormat420v}, PXYCbCrMatrix::None, false, PXTextureDispatcher::kColorConversion601},
      {{kPixelFormat420v, kPixelFormat420f}, PXYCbCrMatrix::ITU_R_709_2, true, PXTextureDispatcher::kColorConversion709},
      {{kPixelFormat420v}, PXYCbCrMatrix::ITU_R_709_2, false, PXTextureDispatcher::kColorConversion709},
      {{kPixelFormat420v, kPixelFormat420f}, PXYCbCrMatrix::None, true, PXTextureDispatcher::kColorConversion601FullRange},
  };
  auto picture = std::make_shared<ConvertedPicture>();
  dispatcher->setDelegate(picture);
  PXTextureDispatcher::setBeautyForMeasurement(false);
  for (auto& c : cases) {
    shared->configVideiOutPut(c.offered);
    EXPECT_EQ(shared->fullYUV(), c.full);
    PXSampleBuffer b;
    // The encoder's height: the conversion maps camera pixels one to one.
    b.video = os::media::CaptureSource::drawSyntheticFrame(480, 640, true, 0, 0);
    b.ptsValue = 1;
    b.ptsTimescale = 1000;
    b.matrix = c.matrix;
    int done = 0;
    dispatcher->processVideoSampleBuffer_complete(b, [&] { ++done; });
    shared->handleQueue()->sync([] {});
    EXPECT_EQ(done, 1);
    EXPECT_EQ(dispatcher->preferredConversion(), c.want);
    // The picture is the centre 360 columns, converted with that table and range
    // (a wrong table or range is off by 20 levels and more in red or blue).
    ASSERT_EQ(picture->width, 360);
    ASSERT_EQ(picture->height, 640);
    const auto& f = b.video;
    double worst = 0;
    for (int y = 100; y < 640; y += 53)
      for (int x = 10; x < 360; x += 41) {
        double Y = f.data[0][std::size_t(y) * f.linesize[0] + std::size_t(x + 60)] / 255.0 - (c.full ? 0 : 16 / 255.0);
        const std::uint8_t* uv = f.data[1] + std::size_t(y / 2) * f.linesize[1] + std::size_t((x + 60) / 2) * 2;
        double cb = uv[0] / 255.0 - 0.5, cr = uv[1] / 255.0 - 0.5;
        const float* m = c.want;
        const std::uint8_t* px = picture->rgba.data() + (std::size_t(y) * 360 + std::size_t(x)) * 4;
        for (int ch = 0; ch < 3; ++ch) {
          double want = std::clamp(m[ch] * Y + m[3 + ch] * cb + m[6 + ch] * cr, 0.0, 1.0);
          worst = std::max(worst, std::abs(px[ch] / 255.0 - want));
        }
      }
    EXPECT_LT(worst, 2.5 / 255) << "case " << (&c - cases);
  }
  PXTextureDispatcher::setBeautyForMeasurement(true);
  dispatcher->setDelegate({});
  settings.reset();
  // A frame without pixels is dropped at once; its completion still runs once.
  int done = 0;
  dispatcher->processVideoSampleBuffer_complete(PXSampleBuffer{}, [&] { ++done; });
  EXPECT_EQ(done, 1);
  shared->setFullYUVForTesting(true);
}

// The beauty pass against the look computed on the processor, every pixel of a
// picture with what the look treats apart: a grey field (a high pass of exactly
// 0.5), black with dim specks (smoothing below black), white, sharp edges, noise,
// and the border (clamped taps), at a size no other test uses.
TEST_F(GpuPieces, BeautyPassDrawsTheLookForEveryPixel) {
  const int w = 101, h = 77;
  std::vector<std::uint8_t> in(std::size_t(w) * h * 4);
  unsigned noise = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &in[(std::size_t(y) * w + std::size_t(x)) * 4];
      noise = noise * 1103515245u + 12345u;
      int n = int(noise >> 16) % 23 - 11;
      int r = 128 + int(100 * std::sin(x * 0.21 + y * 0.05)) + n, g = 120 + int(110 * std::cos(y * 0.17 - x * 0.07)) - n,
          b = 60 + 3 * x - y;
      if (x < 30 && y < 24) r = g = b = 0;                        // black ...
      if (x < 30 && y < 24 && (x * 7 + y * 3) % 11 == 0) r = g = b = 2 + (x + y) % 4;  // ... with dim specks
      if (x >= 60 && y >= 50) r = g = b = 150;                    // grey field
      if (x >= 40 && x < 56 && y < 20) r = g = b = 255;           // white
      p[0] = std::uint8_t(std::clamp(r, 0, 255));
      p[1] = std::uint8_t(std::clamp(g, 0, 255));
      p[2] = std::uint8_t(std::clamp(b, 0, 255));
      p[3] = 255;
    }
  // Both forms of the pass: taps read one at a time, and four at a time (which this
  // platform's renderer has: losing it would go unnoticed but for the time it costs).
  for (bool gather : {false, true}) {
  SCOPED_TRACE(gather ? "taps gathered four at a time" : "taps read one at a time");
  std::vector<std::uint8_t> out(in.size());
  GVBeautyFilter filter(gather);
  onShared([&] {
    auto& ctx = GVVideoESContext::shareInstance();
    ctx->beginContext();
    auto input = ctx->fetchFrameBufferWithSize_onlyTexture({double(w), double(h)}, false);
    glBindTexture(GL_TEXTURE_2D, input->texture());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, in.data());
    input->ptsValue = 9;
    input->ptsTimescale = 20;
    auto output = filter.filterBuffer(input);
    EXPECT_EQ(output->ptsValue, 9);
    EXPECT_EQ(output->ptsTimescale, 20);
    EXPECT_EQ(input->ptsValue, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, output->framebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  });
  ASSERT_TRUE(filter.ready());
  EXPECT_EQ(filter.gathersTaps(), gather);
  auto at = [&](int x, int y) {
    const std::uint8_t* p = &in[(std::size_t(std::clamp(y, 0, h - 1)) * w + std::size_t(std::clamp(x, 0, w - 1))) * 4];
    return px::test::LookRGB{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
  };
  double worst = 0;
  int worstX = 0, worstY = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto want = px::test::beautyLook(at, x, y);
      const std::uint8_t* p = &out[(std::size_t(y) * w + std::size_t(x)) * 4];
      double d = std::max({std::abs(p[0] / 255.0 - std::clamp(want.r, 0.0, 1.0)),
                           std::abs(p[1] / 255.0 - std::clamp(want.g, 0.0, 1.0)),
                           std::abs(p[2] / 255.0 - std::clamp(want.b, 0.0, 1.0))});
      if (d > worst) worst = d, worstX = x, worstY = y;
      ASSERT_EQ(p[3], 255);
    }
  // Within a rounding step: a tap misplaced by one pixel or a wrong weight is off by
  // many steps where the picture is noisy.
  EXPECT_LT(worst, 1.0 / 255) << "at " << worstX << ", " << worstY;
  // Black stays black; a grey (v, v, v) comes out as the look's saturation of it.
  const std::uint8_t* black = &out[(std::size_t(1) * w + 1) * 4];
  EXPECT_EQ(black[0] + black[1] + black[2], 0);
  const std::uint8_t* grey = &out[(std::size_t(h - 1) * w + std::size_t(w - 1)) * 4];
  auto greyWant = px::test::beautyLook(at, w - 1, h - 1);
  EXPECT_NEAR(grey[0], greyWant.r * 255, 0.6);
  EXPECT_NEAR(grey[2], greyWant.b * 255, 0.6);
  EXPECT_GT(grey[2], grey[0]);
  }
}

// The encoder's pass: the frame filling the encode size as BT.601 video-range planes,
// each chroma sample the colour at the centre of its 2 x 2 block. Both cameras (the
// rear one is mirrored back), a frame cut to the encoder's shape, one scaled down.
TEST_F(GpuPieces, EncoderPassDrawsTheFrameAsVideoRangePlanes) {
  auto& settings = PXEncoderSetting::shareInstance();
  settings.reset();
  const int W = settings.videoEncodeWidth, H = settings.videoEncodeHeight;
  auto encoder = std::make_shared<PXH264Encoder>();
  encoder->init();
  struct Case {
    int fw, fh;
    bool front;
    int offsetX, scale;  // frame pixel of encoded pixel x: offsetX + scale * x (mirrored for the rear)
  } cases[] = {{360, 640, true, 0, 1}, {360, 640, false, 0, 1}, {480, 640, true, 60, 1}, {720, 1280, false, 0, 2}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> frame(std::size_t(c.fw) * c.fh * 4);
    unsigned noise = 99;
    for (std::size_t i = 0; i < frame.size(); ++i) {
      noise = noise * 1103515245u + 12345u;
      frame[i] = i % 4 == 3 ? 255 : std::uint8_t((noise >> 16) % 256);
    }
    std::shared_ptr<GVFrameBuffer> input;
    onShared([&] {
      auto& ctx = GVVideoESContext::shareInstance();
      ctx->beginContext();
      input = ctx->fetchFrameBufferWithSize_onlyTexture({double(c.fw), double(c.fh)}, false);
      glBindTexture(GL_TEXTURE_2D, input->texture());
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, c.fw, c.fh, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    });
    auto planes = encoder->drawPlanesForTesting(input, c.front);
    ASSERT_EQ(planes.size(), std::size_t(W) * H * 3 / 2);
    // The frame's colour at the encoded picture's point (px, py) in pixels, sampled
    // linearly (at texel centres and between two texels that is exact).
    auto colour = [&](double px, double py, int ch) {
      double fx = c.offsetX + c.scale * px, fy = c.scale * py;
      if (!c.front) fx = c.fw - fx;
      auto texel = [&](int x, int y) {
        x = std::clamp(x, 0, c.fw - 1);
        y = std::clamp(y, 0, c.fh - 1);
        return double(frame[(std::size_t(y) * c.fw + std::size_t(x)) * 4 + std::size_t(ch)]);
      };
      int x0 = int(std::floor(fx - 0.5)), y0 = int(std::floor(fy - 0.5));
      double wx = fx - 0.5 - x0, wy = fy - 0.5 - y0;
      return (texel(x0, y0) * (1 - wx) + texel(x0 + 1, y0) * wx) * (1 - wy) +
             (texel(x0, y0 + 1) * (1 - wx) + texel(x0 + 1, y0 + 1) * wx) * wy;
    };
    auto bt601 = [&](double px, double py, const double (&k)[4]) {
      return k[3] + (k[0] * colour(px, py, 0) + k[1] * colour(px, py, 1) + k[2] * colour(px, py, 2)) / 255;
    };
    const double kY[4] = {65.481, 128.553, 24.966, 16}, kCb[4] = {-37.797, -74.203, 112.0, 128},
                 kCr[4] = {112.0, -93.786, -18.214, 128};
    double worstY = 0, worstC = 0;
    for (int y = 0; y < H; y += 3)
      for (int x = 0; x < W; x += 5)
        worstY = std::max(worstY, std::abs(planes[std::size_t(y) * W + std::size_t(x)] - bt601(x + 0.5, y + 0.5, kY)));
    const std::uint8_t* cb = planes.data() + std::size_t(W) * H;
    const std::uint8_t* cr = cb + std::size_t(W / 2) * (H / 2);
    for (int y = 0; y < H / 2; y += 3)
      for (int x = 0; x < W / 2; x += 2) {
        std::size_t i = std::size_t(y) * (W / 2) + std::size_t(x);
        worstC = std::max({worstC, std::abs(cb[i] - bt601(2 * x + 1, 2 * y + 1, kCb)),
                            std::abs(cr[i] - bt601(2 * x + 1, 2 * y + 1, kCr))});
      }
    // Rounding, and linear sampling with the renderer's 8-bit weights, stay within a
    // level and a half; a sample one pixel or one row off, or from the other half-row,
    // is off by tens of levels in this noise.
    EXPECT_LE(worstY, 1.5) << "case " << (&c - cases);
    EXPECT_LE(worstC, 1.5) << "case " << (&c - cases);
  }
  encoder.reset();
  settings.reset();
}

// A drawable GL could not make (one point wider than its largest renderbuffer): the
// check names where it was made and what is wrong, and the frame is presented all the
// same, as the cleared picture.
TEST_F(GpuPieces, AnIncompleteDrawableIsNamedAndTheFrameIsPresentedAllTheSame) {
  px::test::MainLoop loop;
  auto& shared = GVVideoESContext::shareInstance();
  GLint largest = 0;
  onShared([&] { glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest); });
  ASSERT_GT(largest, 0);
  auto window = std::make_shared<os::ui::Window>();
  window->makeKeyAndVisible();
  auto view = std::make_shared<GVVideoRenderView>();
  view->setFrame(os::gfx::makeRect(0, 0, largest + 1.0, 1));
  window->addSubview(view);
  window->layoutIfNeeded();
  std::shared_ptr<GVFrameBuffer> frame;
  onShared([&] { frame = shared->fetchFrameBufferWithSize_onlyTexture({16, 16}, false); });
  ASSERT_TRUE(frame);

  ::testing::internal::CaptureStderr();
  view->drawFrameBuffer(frame);
  std::string log = ::testing::internal::GetCapturedStderr();
  std::string line;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t next = log.find('\n', at);
    std::string l = log.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (l.find("GVVideoRenderView.cpp:") != std::string::npos) line = l;
    at = next == std::string::npos ? log.size() : next + 1;
  }
  const std::string ending = ": Incomplete attachment";
  ASSERT_GE(line.size(), ending.size()) << log;
  EXPECT_EQ(line.substr(line.size() - ending.size()), ending) << line;

  ASSERT_TRUE(loop.runUntil([&] { return view->framesPresented() == 1; }, 30)) << "presented all the same";
  window->setHidden(true);
}

TEST(GpuFillScale, FillsTheTargetCroppingTheOverflow) {
  auto v = GVVideoRenderView::fillScale(480, 640, 375, 667);
  EXPECT_NEAR(v.first, 1.334, 0.001);
  EXPECT_NEAR(v.second, 1.0, 1e-6);
  auto same = GVVideoRenderView::fillScale(480, 640, 240, 320);
  EXPECT_FLOAT_EQ(same.first, 1);
  EXPECT_FLOAT_EQ(same.second, 1);
  auto enc = PXH264Encoder::fillScale(480, 640, 360, 640);
  EXPECT_FLOAT_EQ(enc.first, 4.0f / 3);
  EXPECT_FLOAT_EQ(enc.second, 1);
  auto hd = PXH264Encoder::fillScale(720, 1280, 360, 640);
  EXPECT_FLOAT_EQ(hd.first, 1);
  EXPECT_FLOAT_EQ(hd.second, 1);
}

}  // namespace gpu_pieces_test
