// The GL pieces of the push engine on Mesa: the frame-buffer cache, the engine
// count, the context queues, the conversion matrices, the fill scales.

#include <gtest/gtest.h>

#include "broadcast/engine/Encoder/Video/PXH264Encoder.h"
#include "broadcast/engine/GPU/GVFrameBuffer.h"
#include "broadcast/engine/GPU/PXTextureDispatcher.h"
#include "broadcast/engine/Main/GVVideoRenderView.h"
#include "broadcast/engine/PXEncoderSetting.h"
#include "os/media/CaptureSource.h"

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
    auto a = ctx->fetchFrameBufferWithSize(size, false);
    auto b = ctx->fetchFrameBufferWithSize(size, false);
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
    EXPECT_EQ(ctx->fetchFrameBufferWithSize({360, 640}, false)->size().width, 360);
    EXPECT_EQ(ctx->fetchFrameBufferWithSize(size, true)->framebuffer(), 0u);
    EXPECT_EQ(ctx->fetchFrameBufferWithSize(size, false), a);
    EXPECT_EQ(ctx->fetchFrameBufferWithSize(size, false), b);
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

TEST_F(GpuPieces, ColourMatrixFollowsTheFrameAndTheRange) {
  auto& shared = GVVideoESContext::shareInstance();
  auto& dispatcher = PXTextureDispatcher::shareInstance();
  EXPECT_EQ(shared->configVideiOutPut({kPixelFormat420v, kPixelFormat420f}), kPixelFormat420f);
  EXPECT_TRUE(shared->fullYUV());
  struct Case {
    PXYCbCrMatrix matrix;
    bool full;
    const float* want;
  } cases[] = {
      {PXYCbCrMatrix::ITU_R_601_4, true, PXTextureDispatcher::kColorConversion601FullRange},
      {PXYCbCrMatrix::None, false, PXTextureDispatcher::kColorConversion601},
      {PXYCbCrMatrix::ITU_R_709_2, true, PXTextureDispatcher::kColorConversion709},
  };
  for (auto& c : cases) {
    shared->setFullYUVForTesting(c.full);
    PXSampleBuffer b;
    b.video = os::media::CaptureSource::drawSyntheticFrame(64, 64, true, 0, 0);
    b.ptsValue = 1;
    b.ptsTimescale = 1000;
    b.matrix = c.matrix;
    int done = 0;
    dispatcher->processVideoSampleBuffer(b, [&] { ++done; });
    shared->handleQueue()->sync([] {});
    EXPECT_EQ(done, 1);
    EXPECT_EQ(dispatcher->preferredConversion(), c.want);
  }
  // A frame without pixels is dropped at once; its completion still runs once.
  int done = 0;
  dispatcher->processVideoSampleBuffer(PXSampleBuffer{}, [&] { ++done; });
  EXPECT_EQ(done, 1);
  shared->setFullYUVForTesting(true);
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
