// The H.264 encoder's input side: frames drawn on the writer context, read back and
// submitted to the compression session.

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdio>

#include "broadcast/engine/Encoder/Video/PXCompressionSession.h"
#include "broadcast/engine/GPU/GVQuad.h"
#include "broadcast/engine/Encoder/Video/PXH264Encoder.h"
#include "broadcast/engine/PXEncoderSetting.h"
#include "os/system/Application.h"

namespace h264_writer {
const GLfloat kFrontCamera[] = {0, 0, 1, 0, 0, 1, 1, 1};
const GLfloat kBackCamera[] = {1, 0, 0, 0, 1, 1, 0, 1};

void logLink(const os::gfx::GLProgram& p) {
  std::printf("pexorastream sdk Program link log: %s\n", p.programLog().c_str());
  std::printf("pexorastream sdk Fragment shader compile log: %s\n", p.fragmentShaderLog().c_str());
  std::printf("pexorastream sdk Vertex shader compile log: %s\n", p.vertexShaderLog().c_str());
}
}  // namespace h264_writer

// ---- PXH264WriterPixelBuffer ----

PXH264WriterPixelBuffer::~PXH264WriterPixelBuffer() {
  if (movieFramebuffer || renderTexture) destroyFBO();
}

void PXH264WriterPixelBuffer::activeWithPixelBufferPool(void* pool) {
  if (!movieFramebuffer || !avaiableFBO) createFBOWithPixelBufferPool(pool);
  glBindFramebuffer(GL_FRAMEBUFFER, movieFramebuffer);
  glViewport(0, 0, width_, height_);
}

void PXH264WriterPixelBuffer::createFBOWithPixelBufferPool(void* pool) {
  if (movieFramebuffer) glDeleteFramebuffers(1, &movieFramebuffer);
  if (renderTexture) glDeleteTextures(1, &renderTexture);
  glActiveTexture(GL_TEXTURE1);
  glGenFramebuffers(1, &movieFramebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, movieFramebuffer);
  renderTarget.assign(std::size_t(width_) * height_ * 4, 0);
  glGenTextures(1, &renderTexture);
  glBindTexture(GL_TEXTURE_2D, renderTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, renderTexture, 0);
  avaiableFBO = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  mPixelBufferPool = pool;
}

void PXH264WriterPixelBuffer::destroyFBO() {
  auto& writer = PXH264Encoder::writerContext();
  GLuint fb = movieFramebuffer, tex = renderTexture;
  writer->runsynchronizeOnCurrentContextQueue([&] {
    writer->beginContext();
    if (fb) glDeleteFramebuffers(1, &fb);
    if (tex) glDeleteTextures(1, &tex);
  });
  movieFramebuffer = renderTexture = 0;
  renderTarget.clear();
  writer->flushTextureCache();
}

// ---- class-level objects ----

const std::shared_ptr<GVVideoESContext>& PXH264Encoder::writerContext() {
  static auto* writer = new std::shared_ptr<GVVideoESContext>(std::make_shared<GVVideoESContext>());
  return *writer;
}

os::gfx::GLProgram* PXH264Encoder::writerGLProgram() {
  // Made once, on the writer context's queue, and kept for the process.
  static os::gfx::GLProgram* program = nullptr;
  if (!program && writerContext()->context())
    program = new os::gfx::GLProgram(gv::kPassThroughVertexShader, gv::kPassThroughFragmentShader);
  return program;
}

std::pair<float, float> PXH264Encoder::fillScale(double fw, double fh, double w, double h) {
  if (fw <= 0 || fh <= 0 || w <= 0 || h <= 0) return {1.f, 1.f};
  double k = std::max(w / fw, h / fh);
  return {float(fw * k / w), float(fh * k / h)};
}

// ---- making and ending ----

void PXH264Encoder::init() {
  if (inputReady_) return;
  inputReady_ = true;
  mPause = false;
  mRetryCount = 0;
  auto& shared = GVVideoESContext::shareInstance();
  shared->runsynchronizeOnCurrentContextQueue([&] {
    shared->beginContext();
    writerContext()->userShaderGroup(shared);
  });
  auto& writer = writerContext();
  writer->runsynchronizeOnCurrentContextQueue([this, &writer] {
    writer->beginContext();
    setUpWriter();
    setUpGL();
  });
  auto& center = os::NotificationCenter::defaultCenter();
  background_ = center.addObserverForName(os::Application::kDidEnterBackgroundNotification,
                                          [this](const os::Notification&) { enterBackGround(); });
  foreground_ = center.addObserverForName(os::Application::kWillEnterForegroundNotification,
                                          [this](const os::Notification&) { enterForeGround(); });
}

PXH264Encoder::PXH264Encoder() = default;
PXH264Encoder::~PXH264Encoder() { destroyInput(); }

void PXH264Encoder::destroyInput() {
  if (!inputReady_) return;
  inputReady_ = false;
  stop();
  auto& center = os::NotificationCenter::defaultCenter();
  center.removeObserver(background_);
  center.removeObserver(foreground_);
  auto& writer = writerContext();
  writer->runsynchronizeOnCurrentContextQueue([this, &writer] {
    writer->beginContext();
    destroyVBO();
    mPixelBufferQeueu.clear();
    encodeSession.reset();
  });
  writer->flushTextureCache();
}

void PXH264Encoder::setUpGL() {
  auto* program = writerGLProgram();
  if (!program) return;
  if (!program->linked()) {
    program->addAttribute("position");
    program->addAttribute("inputTextureCoordinate");
    if (!program->link()) h264_writer::logLink(*program);
  }
  colorSwizzlingPositionAttribute = GLint(program->attributeIndex("position"));
  colorSwizzlingTextureCoordinateAttribute = GLint(program->attributeIndex("inputTextureCoordinate"));
  colorSwizzlingInputTextureUniform = program->uniformIndex("inputImageTexture");
  mUmat = program->uniformIndex("uMat");
  program->use();
  glEnableVertexAttribArray(GLuint(colorSwizzlingPositionAttribute));
  glEnableVertexAttribArray(GLuint(colorSwizzlingTextureCoordinateAttribute));
  readBGRA_ = writerContext()->context()->hasExtension("GL_EXT_read_format_bgra");
  auto& settings = PXEncoderSetting::shareInstance();
  mPixelBufferQeueu.clear();
  for (int i = 0; i < 3; ++i)
    mPixelBufferQeueu.push_back(
        std::make_shared<PXH264WriterPixelBuffer>(settings.videoEncodeWidth, settings.videoEncodeHeight));
}

void PXH264Encoder::activeVBO() {
  if (!mPositionVBO) mPositionVBO = gv::makeQuadVBO(gv::kFullScreenQuad);
  if (!mTextureFrontCameraVBO) mTextureFrontCameraVBO = gv::makeQuadVBO(h264_writer::kFrontCamera);
  if (!mTextureBackCameraVBO) mTextureBackCameraVBO = gv::makeQuadVBO(h264_writer::kBackCamera);
}

void PXH264Encoder::destroyVBO() {
  for (GLuint* n : {&mPositionVBO, &mTextureFrontCameraVBO, &mTextureBackCameraVBO}) {
    if (*n) glDeleteBuffers(1, n);
    *n = 0;
  }
}

bool PXH264Encoder::hasSession() const { return encodeSession != nullptr; }

bool PXH264Encoder::sessionBitRateForTesting(std::int32_t* out) {
  bool ok = false;
  writerContext()->runsynchronizeOnCurrentContextQueue([&] { ok = encodeSession && encodeSession->averageBitRate(out); });
  return ok;
}

std::size_t PXH264Encoder::writerBuffersIdle() const { return mPixelBufferQeueu.size(); }

// ---- the session ----

void PXH264Encoder::setUpWriter() {
  destroyWriter();
  if (!mPixelBufferQueue) mPixelBufferQueue = os::SerialQueue::create("pixelbufferqueue");
  auto& settings = PXEncoderSetting::shareInstance();
  int w = settings.videoEncodeWidth, h = settings.videoEncodeHeight, fps = settings.fps;
  bool baseline = settings.useBaseLine;
  std::int32_t bitrate = settings.videoEncodeBitrate();
  mGOPSeconds = 1;
  auto session = PXCompressionSession::create(w, h, &PXH264Encoder::compressionOutputCallback, this);
  mRetryCount.fetch_add(1);
  bool ok = session != nullptr;
  if (ok) {
    mMaxKeyFrameInterval = (mGOPSeconds * fps) / 2;
    ok = session->setMaxKeyFrameInterval(int(mGOPSeconds * fps)) && session->setExpectedFrameRate(fps) &&
         session->setAllowFrameReordering(!baseline) && session->setAverageBitRate(bitrate) &&
         session->setRealTime(true) &&
         session->setProfile(baseline ? PXCompressionSession::Profile::Baseline : PXCompressionSession::Profile::Main);
    if (!baseline) session->setEntropyCABAC(true);
    session->setDataRateLimits(bitrate / 8, 1);
    encodeSession = std::move(session);
  }
  if (!ok) {
    std::printf("pexorastream sdk create encode session fail\n");
    mRecreateWriter = true;
    if (mRetryCount.load() >= 6) {
      settings.changeState(5);
      settings.clearFlag(PXStateVideoEncode | PXStateAudio);
    }
    return;
  }
  if (!encodeSession->prepareToEncodeFrames()) {
    // An encoder that will not open fails like a refused property.
    std::printf("pexorastream sdk create encode session fail\n");
    mRecreateWriter = true;
    if (mRetryCount.load() >= 6) {
      settings.changeState(5);
      settings.clearFlag(PXStateVideoEncode | PXStateAudio);
    }
    return;
  }
  mCurrentBitRate = bitrate;
  startSession();  // frame count 0, parameter sets not yet sent
  mRecreateWriter = false;
  mRetryCount = 0;
}

void PXH264Encoder::destroyWriter() {
  if (encodeSession) encodeSession->invalidate();
  encodeSession.reset();
}

void PXH264Encoder::checkBitRate() {
  std::int32_t want = PXEncoderSetting::shareInstance().videoEncodeBitrate();
  if (mCurrentBitRate.load() == want) return;
  mCurrentBitRate = want;
  if (!encodeSession) return;
  if (encodeSession->setAverageBitRate(want)) encodeSession->setDataRateLimits(want / 8, 1);
  std::int32_t actual = 0;
  if (encodeSession->averageBitRate(&actual)) mCurrentBitRate = actual;
}

// ---- frames ----

void PXH264Encoder::encodeFrameBuffer(const std::shared_ptr<GVFrameBuffer>& frameBuffer) {
  auto& settings = PXEncoderSetting::shareInstance();
  bool encode = settings.hasFlags(PXStateVideoEncode);
  bool capture = settings.hasFlags(PXStateVideoCapture);
  if (encode && capture && !mPause) {
    handleFrameBuffer(frameBuffer);
  } else if (!encode || !capture) {
    mForceKeyFrame = true;
  }
}

void PXH264Encoder::handleFrameBuffer(const std::shared_ptr<GVFrameBuffer>& frameBuffer) {
  frameBuffer->gv_retain();
  // A picture of the encoder's size that its pass would copy unchanged (the front
  // camera's coordinates are the identity) is read back here, on the shared context,
  // and the writer's pass is skipped: one pass fewer a frame.
  auto& settings = PXEncoderSetting::shareInstance();
  const int W = settings.videoEncodeWidth, H = settings.videoEncodeHeight;
  identityReadback_ = false;
  if (settings.frontCamera && int(frameBuffer->size().width) == W && int(frameBuffer->size().height) == H &&
      frameBuffer->framebuffer() && !mPause) {
    identityPixels_.resize(std::size_t(W) * std::size_t(H) * 4);
    frameBuffer->activateFramebuffer();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (readBGRA_) {
      glReadPixels(0, 0, W, H, GL_BGRA_EXT, GL_UNSIGNED_BYTE, identityPixels_.data());
    } else {
      glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, identityPixels_.data());
      for (std::size_t i = 0; i + 3 < identityPixels_.size(); i += 4) std::swap(identityPixels_[i], identityPixels_[i + 2]);
    }
    identityReadback_ = glGetError() == GL_NO_ERROR;
  }
  // The shared context's finished drawing must be visible to the writer context.
  if (!identityReadback_) glFlush();
  writerContext()->runsynchronizeOnCurrentContextQueue([&] {
    writerContext()->beginContext();
    _encodeFrameBuffer(frameBuffer);
  });
}

std::shared_ptr<PXH264WriterPixelBuffer> PXH264Encoder::popWriterPixelBuffer() {
  if (mPixelBufferQeueu.empty()) return nullptr;
  auto buffer = mPixelBufferQeueu.back();
  mPixelBufferQeueu.pop_back();
  buffer->activeWithPixelBufferPool(encodeSession.get());
  if (!buffer->lockBaseAddress()) {
    buffer->unlockBaseAddress();
    return nullptr;
  }
  return buffer;
}

void PXH264Encoder::popPixelBufferToQueue(const std::shared_ptr<PXH264WriterPixelBuffer>& buffer) {
  if (!buffer || !buffer->avaiableFBO) return;
  buffer->unlockBaseAddress();
  mPixelBufferQeueu.insert(mPixelBufferQeueu.begin(), buffer);
}

void PXH264Encoder::_encodeFrameBuffer(const std::shared_ptr<GVFrameBuffer>& frameBuffer) {
  if (mPause) {
    frameBuffer->gv_release();
    return;
  }
  auto* program = writerGLProgram();
  if (program) program->use();
  auto writerBuffer = popWriterPixelBuffer();
  if (!writerBuffer) {
    frameBuffer->gv_release();
    return;
  }
  auto& settings = PXEncoderSetting::shareInstance();
  int W = settings.videoEncodeWidth, H = settings.videoEncodeHeight;
  PXMediaTime pts{frameBuffer->ptsValue, std::int32_t(frameBuffer->ptsTimescale)};
  PXMediaTime duration{1, settings.fps};
  if (identityReadback_ && writerBuffer->renderTarget.size() == identityPixels_.size()) {
    // Already read back on the shared context: the pixels change hands, no copy.
    std::swap(writerBuffer->renderTarget, identityPixels_);
    frameBuffer->gv_release();
    return encodePixels(writerBuffer, pts, duration, W, H);
  }
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(GL_TEXTURE_2D, frameBuffer->texture());
  glUniform1i(colorSwizzlingInputTextureUniform, 4);
  activeVBO();
  auto [sx, sy] = fillScale(frameBuffer->size().width, frameBuffer->size().height, W, H);
  // A picture of the encoder's own size is copied texel for texel: nearest sampling
  // gives the same pixels as linear for a quarter of the reads.
  const bool oneToOne = int(frameBuffer->size().width) == W && int(frameBuffer->size().height) == H;
  if (oneToOne) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  GLfloat m[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  glUniformMatrix4fv(mUmat, 1, GL_FALSE, m);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnableVertexAttribArray(GLuint(colorSwizzlingPositionAttribute));
  glEnableVertexAttribArray(GLuint(colorSwizzlingTextureCoordinateAttribute));
  glBindBuffer(GL_ARRAY_BUFFER, mPositionVBO);
  glVertexAttribPointer(GLuint(colorSwizzlingPositionAttribute), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, settings.frontCamera ? mTextureFrontCameraVBO : mTextureBackCameraVBO);
  glVertexAttribPointer(GLuint(colorSwizzlingTextureCoordinateAttribute), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (oneToOne) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(frameBuffer->textureOption().minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(frameBuffer->textureOption().magFilter));
  }
  frameBuffer->gv_release();
  glFinish();
  // The picture in processor memory, first row first (the framebuffer's row 0).
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (readBGRA_) {
    glReadPixels(0, 0, W, H, GL_BGRA_EXT, GL_UNSIGNED_BYTE, writerBuffer->renderTarget.data());
  } else {
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, writerBuffer->renderTarget.data());
    auto& px = writerBuffer->renderTarget;
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) std::swap(px[i], px[i + 2]);
  }
  encodePixels(writerBuffer, pts, duration, W, H);
}

void PXH264Encoder::encodePixels(const std::shared_ptr<PXH264WriterPixelBuffer>& writerBuffer, PXMediaTime pts,
                                 PXMediaTime duration, int W, int H) {
  if (mRecreateWriter) {
    setUpWriter();
    mStarted = false;
  }
  checkBitRate();
  std::uint64_t count = mFrameCount.load();
  if (mCurrentBitRate.load() <= 499999 && count != 0 && mMaxKeyFrameInterval > 0 &&
      count % std::uint64_t(mMaxKeyFrameInterval) == 0)
    mForceKeyFrame = true;
  bool force = mForceKeyFrame.exchange(false);
  if (force) forced_.fetch_add(1);
  std::uint32_t flags = 0;
  if (encodeSession) {
    flags = encodeSession->encodeFrame(writerBuffer->renderTarget.data(), W * 4, pts, duration, force);
    mFrameCount.fetch_add(1);
    submitted_.fetch_add(1);
  }
  popPixelBufferToQueue(writerBuffer);
  if (flags == PXCompressionSession::kInfoAsynchronous || flags == PXCompressionSession::kInfoFrameDropped) {
    if (!mStarted) {
      mStarted = true;
      mForceKeyFrame = true;
    }
  } else {
    mRecreateWriter = true;
    destroyWriter();
  }
}

void PXH264Encoder::enterBackGround() {
  PXEncoderSetting::shareInstance().clearFlag(PXStateVideoEncode);
  mRecreateWriter = true;
  mPause = true;
  auto& writer = writerContext();
  writer->runsynchronizeOnCurrentContextQueue([&] {
    writer->beginContext();
    glFinish();
  });
}

void PXH264Encoder::enterForeGround() {
  PXEncoderSetting::shareInstance().setFlag(PXStateVideoEncode);
  mPause = false;
}

void PXH264Encoder::stop() {
  mPause = false;
  PXEncoderSetting::shareInstance().clearFlag(PXStateVideoEncode);
  if (!inputReady_ && !encodeSession) return;
  auto& writer = writerContext();
  writer->runsynchronizeOnCurrentContextQueue([&] { destroyWriter(); });
}
