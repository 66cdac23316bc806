#pragma once
// PXH264Encoder — the push engine's H.264 encoder. This file holds its output side:
// the compression session's output callback, which turns each compressed sample
// into the engine's video packets (a parameter-set packet with SPS and PPS, and one
// frame packet per picture, with SPS and PPS in front of every IDR picture), taken
// from and pushed into `videoPacketQueue`. Times become milliseconds here.
//
// Samples are in length-prefixed form: every NAL unit behind its 4-byte big-endian
// length. Packets keep that form whole, so a sample of several NAL units (an SEI in
// front of the slice, as libx264 writes its first IDR) reaches the stream intact.
//
// The input side (PXH264EncoderWriter.cpp): every finished frame buffer of the
// shared GL context is drawn, scaled to fill the encode size, on the encoder's own
// writer context into one of three writer buffers, read back after glFinish and
// submitted to the compression session (libx264). The writer's pass writes the
// picture as the 4:2:0 planes libx264 encodes (BT.601, video range; luma, then the
// two chroma planes interleaved), so the read-back is 1.5 bytes a pixel and nothing
// converts colours on the processor. The session follows the settings' size, rate,
// profile and bit rate; it forces key frames after pauses and at low bit rates, and
// is rebuilt after the background or a refused picture.
//
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "broadcast/engine/Encoder/PXPakcetQueue.h"
#include "broadcast/engine/GPU/GVFrameBuffer.h"
#include "os/gfx/GLContext.h"
#include "os/media/Media.h"
#include "os/system/NotificationCenter.h"
#include "broadcast/engine/PXEncoderSetting.h"

class PXCompressionSession;

// A time as the platform encoder gives it: value / timescale seconds.
struct PXMediaTime {
  std::int64_t value = 0;
  std::int32_t timescale = 0;
  // Milliseconds, truncated toward zero; a time scale of 0 gives 0.
  std::int64_t milliseconds() const { return timescale ? value * 1000 / timescale : 0; }
};

// One compressed sample as the compression session hands it out.
struct PXCompressedSample {
  const std::uint8_t* data = nullptr;  // length-prefixed NAL units
  std::size_t size = 0;
  bool hasAttachments = true;
  bool dependsOnOthers = true;  // false on a key frame
  PXMediaTime pts, dts, duration;
  // The sample's format description: parameter set 0 (SPS) and 1 (PPS).
  const std::uint8_t* sps = nullptr;
  std::size_t spsSize = 0;
  const std::uint8_t* pps = nullptr;
  std::size_t ppsSize = 0;
};

// Where the planes of a 4:2:0 picture of W x H lie in the writer's render target:
// an RGBA texture whose texels each carry four bytes of one plane, so reading it back
// gives the planes libx264 takes, with no colour conversion on the processor. The
// luma plane fills the first H rows (stride S bytes, S = 4 x texture width, a
// multiple of 8 >= W); the chroma plane follows in (H + 1) / 2 rows of the same
// stride, its blue- and red-difference samples interleaved (Cb Cr Cb Cr: libx264's
// own order for 4:2:0, so it takes the plane as it is). One texel of it carries two
// chroma samples of both planes, drawn from the same two reads of the frame.
struct PXPlanarLayout {
  int width = 0, height = 0;   // the picture
  int texWidth = 0, texHeight = 0;
  int chromaTexRows = 0;       // texture rows of the chroma plane
  int stride() const { return texWidth * 4; }
  int chromaStride() const { return stride(); }
  std::size_t bytes() const { return std::size_t(stride()) * std::size_t(texHeight); }
  std::size_t chromaOffset() const { return std::size_t(stride()) * std::size_t(height); }
  static PXPlanarLayout forPicture(int width, int height) {
    PXPlanarLayout l;
    l.width = width;
    l.height = height;
    l.texWidth = (width + 7) / 8 * 2;
    l.chromaTexRows = (height + 1) / 2;
    l.texHeight = height + l.chromaTexRows;
    return l;
  }
};

// One render target of the encoder on the writer context: a framebuffer with its
// texture (the planar layout above), and the planes read back from it.
class PXH264WriterPixelBuffer {
 public:
  PXH264WriterPixelBuffer(int width, int height) : layout(PXPlanarLayout::forPicture(width, height)) {}
  ~PXH264WriterPixelBuffer();
  // Makes the framebuffer when there is none or it is incomplete, binds it
  // (writer context current).
  void activeWithPixelBufferPool(void* pool);
  void createFBOWithPixelBufferPool(void* pool);
  void destroyFBO();
  // The targets of the pass that draws both planes at once: the luma of the upper and
  // the lower row of each pair, and the chroma, each texWidth x chromaTexRows. Made on
  // first use and bound (writer context current); false when the context cannot.
  bool activeFusedTargets();
  bool lockBaseAddress() { return !renderTarget.empty(); }
  void unlockBaseAddress() {}
  // The planes as libx264 takes them (pointers into renderTarget).
  os::media::VideoFrame planes() const;
  const PXPlanarLayout layout;
  std::vector<std::uint8_t> renderTarget;  // the planes, as laid out
  GLuint renderTexture = 0;
  GLuint movieFramebuffer = 0;
  bool avaiableFBO = false;
  GLuint fusedFramebuffer = 0;
  GLuint fusedTextures[3] = {};
  bool fusedTargetsTried = false, fusedTargetsComplete = false;
  int width() const { return layout.width; }
  int height() const { return layout.height; }

 private:
  void* mPixelBufferPool = nullptr;
};

class PXH264EncoderDelegate {
 public:
  virtual ~PXH264EncoderDelegate() = default;
};

class PXH264Encoder : public os::Object {
 public:
  static constexpr std::uint32_t kInfoFrameDropped = 2;

  // The output side alone (pictures compressed elsewhere: a PXCompressionSession whose
  // callback is compressionOutputCallback with this encoder as its context).
  explicit PXH264Encoder(PXEncoderSetting& settings = PXEncoderSetting::shareInstance());
  ~PXH264Encoder() override;

  // ---- input side ----
  // Prepares the writer context and program, builds the first session, makes the
  // writer buffers and observes the background and the foreground.
  void init();
  static const std::shared_ptr<GVVideoESContext>& writerContext();
  // The writer programs (made once per process on the writer context): the luma
  // plane, and the interleaved blue- and red-difference plane.
  static os::gfx::GLProgram* writerGLProgram();
  static os::gfx::GLProgram* writerChromaProgram();
  // Both planes at once, for frames of the encode size (GLSL ES 3.00, three targets).
  static os::gfx::GLProgram* writerFusedProgram();
  // Entry for every finished frame (on the shared context's queue).
  void encodeFrameBuffer(const std::shared_ptr<GVFrameBuffer>& frameBuffer);
  void handleFrameBuffer(const std::shared_ptr<GVFrameBuffer>& frameBuffer);
  void checkBitRate();
  void setUpWriter();
  void destroyWriter();
  void setUpGL();
  void activeVBO();
  void destroyVBO();
  std::shared_ptr<PXH264WriterPixelBuffer> popWriterPixelBuffer();
  void popPixelBufferToQueue(const std::shared_ptr<PXH264WriterPixelBuffer>& buffer);
  void enterBackGround();
  void enterForeGround();
  // Observe / stop observing the application's background and foreground.
  void setUpNotification();
  void removeNotifcation();
  void stop();
  // The aspect-fill scale of a frame into the encode size: (sx, sy).
  static std::pair<float, float> fillScale(double frameW, double frameH, double encodeW, double encodeH);

  std::weak_ptr<PXH264EncoderDelegate> delegate;
  // What the input side did (tests and diagnostics).
  bool hasSession() const;
  std::int64_t retryCount() const { return mRetryCount.load(); }
  std::int64_t framesSubmitted() const { return submitted_.load(); }
  std::int64_t keyFramesForced() const { return forced_.load(); }
  std::int32_t appliedBitRate() const { return mCurrentBitRate.load(); }
  // Tests: the average bit rate the compression session itself reports now.
  bool sessionBitRateForTesting(std::int32_t* out);
  // Tests: the 4:2:0 picture (Y, then Cb and Cr, rows packed) the encoder's pass draws
  // of a frame for the compression session, after init().
  std::vector<std::uint8_t> drawPlanesForTesting(const std::shared_ptr<GVFrameBuffer>& frameBuffer, bool front);
  std::size_t writerBuffersIdle() const;

  // The compression session's output callback (context: the encoder).
  static void compressionOutputCallback(void* encoder, std::int32_t status, std::uint32_t infoFlags,
                                        const PXCompressedSample* sample);
  void outPutSps_spsSize_pps_ppsSize(const std::uint8_t* sps, std::int32_t spsSize, const std::uint8_t* pps,
                                     std::int32_t ppsSize);
  // `nalType`: the type of the picture's first slice unit (5 for an IDR picture).
  void h264Out_size_time_dts_duration_sps_spsSize_pps_ppsSize(const std::uint8_t* data, std::int32_t size,
                                                              PXMediaTime time, PXMediaTime dts, PXMediaTime duration,
                                                              const std::uint8_t* sps, std::int32_t spsSize,
                                                              const std::uint8_t* pps, std::int32_t ppsSize,
                                                              std::int32_t nalType);

  // A new compression session: the next key frame brings a parameter-set packet.
  void startSession() {
    outPutFirstSPSPPS = false;
    mFrameCount = 0;
  }

  // The type of the first slice unit (1 ... 5) of a length-prefixed sample; the
  // first unit's type when it has none; -1 when the sample is malformed.
  static int firstSliceType(const std::uint8_t* data, std::size_t size);

  std::shared_ptr<PXPakcetQueue> videoPacketQueue;
  std::atomic<bool> outPutFirstSPSPPS{false};
  std::atomic<std::uint64_t> mFrameCount{0};
  std::int32_t currentBitrate = 0;

 private:
  // The engine's settings, handed in by whoever makes the stage.
  PXEncoderSetting& settings_;
  void _encodeFrameBuffer(const std::shared_ptr<GVFrameBuffer>& frameBuffer);
  void encodePixels(const std::shared_ptr<PXH264WriterPixelBuffer>& writerBuffer, PXMediaTime pts, PXMediaTime duration);
  // The writer's programs, one a plane (their attributes and uniforms below).
  struct PlaneProgram {
    os::gfx::GLProgram* program = nullptr;
    GLint position = 0, coordinate = 1, texture = -1, sampleStep = -1, rowStep = -1;
  };
  // Draws the frame's planes into `buffer`'s targets (its framebuffer bound); true when
  // both went in one pass, into the fused targets. readPlanes then takes them into
  // the buffer's renderTarget (after glFinish).
  bool drawPlanes(const std::shared_ptr<GVFrameBuffer>& frameBuffer, PXH264WriterPixelBuffer& buffer, bool front);
  static void readPlanes(PXH264WriterPixelBuffer& buffer, bool fused);
  void destroyInput();

  GLint colorSwizzlingPositionAttribute = 0, colorSwizzlingTextureCoordinateAttribute = 1;
  GLint colorSwizzlingInputTextureUniform = -1;
  GLint mUmat = -1;
  PlaneProgram luma_, chroma_, fused_;
  std::unique_ptr<PXCompressionSession> encodeSession;
  std::atomic<std::int32_t> mCurrentBitRate{0};
  // Written on the writer queue, the main thread and the shared queue: atomics.
  std::atomic<bool> mForceKeyFrame{false}, mStarted{false}, mRecreateWriter{false}, mPause{false};
  std::vector<std::shared_ptr<PXH264WriterPixelBuffer>> mPixelBufferQeueu;
  GLuint mPositionVBO = 0, mTextureFrontCameraVBO = 0, mTextureBackCameraVBO = 0;
  std::shared_ptr<os::SerialQueue> mPixelBufferQueue;
  std::atomic<std::int64_t> mRetryCount{0};
  std::int64_t mGOPSeconds = 1;
  std::int64_t mMaxKeyFrameInterval = 0;
  bool inputReady_ = false;
  std::atomic<std::int64_t> submitted_{0}, forced_{0};
  os::ObserverToken background_, foreground_;

  void handleSample(std::int32_t status, std::uint32_t infoFlags, const PXCompressedSample* sample);
};
