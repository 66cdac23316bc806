// The H.264 encoder's input side: frames drawn on the writer context as the planes
// of a 4:2:0 picture, read back and submitted to the compression session.

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "broadcast/engine/Encoder/Video/PXCompressionSession.h"
#include "broadcast/engine/GPU/GVQuad.h"
#include "broadcast/engine/Encoder/Video/PXH264Encoder.h"
#include "broadcast/engine/PXEncoderSetting.h"
#include "os/system/Application.h"
#include "os/core/Log.h"
#include "os/runloop/ThreadCheck.h"

namespace h264_writer {
const GLfloat kFrontCamera[] = {0, 0, 1, 0, 0, 1, 1, 1};
const GLfloat kBackCamera[] = {1, 0, 0, 0, 1, 1, 0, 1};

// The writer's pass: the frame scaled to fill the encode size and written as planes,
// each output texel four samples of one plane. Every draw covers a rectangle of the
// planes' texture whose samples lie on a straight map of the frame's texture: the
// vertices carry the texture coordinate of each corner's first sample (the fill
// quad's map, worked out once per draw on the processor) and the fragments step
// along it. A per-fragment map from gl_FragCoord (floor, multiply, select a half)
// and coefficients read from uniforms cost twice as much where GL runs on the
// processor.
const char* const kPlaneVertexShader = R"(
attribute vec4 position;
attribute vec4 inputTextureCoordinate;
varying highp vec2 sourceCoordinate;
void main() {
  gl_Position = position;
  sourceCoordinate = inputTextureCoordinate.xy;
}
)";
// `sampleStep`: from one sample to the next in the frame's texture. The plane's
// weights of R, G, B and its offset are constants of its program.
const char* const kLumaFragmentShader = R"(
precision highp float;
varying highp vec2 sourceCoordinate;
uniform highp sampler2D inputImageTexture;
uniform vec2 sampleStep;
float plane(vec2 t) { return dot(texture2D(inputImageTexture, t).rgb, coefficients.rgb); }
void main() {
  gl_FragColor = vec4(plane(sourceCoordinate), plane(sourceCoordinate + sampleStep),
                      plane(sourceCoordinate + 2.0 * sampleStep), plane(sourceCoordinate + 3.0 * sampleStep))
                 + coefficients.a;
}
)";
// The chroma plane's pass: each texel two chroma samples, both differences of each
// from one read of the frame (the blue and the red plane share their points), Cb Cr
// Cb Cr as libx264 interleaves them. Drawing the two planes apart read every point
// twice, the reads most of the pass where GL runs on the processor.
const char* const kChromaFragmentShader = R"(
precision highp float;
varying highp vec2 sourceCoordinate;
uniform highp sampler2D inputImageTexture;
uniform vec2 sampleStep;
vec2 chroma(vec2 t) {
  vec3 c = texture2D(inputImageTexture, t).rgb;
  return vec2(dot(c, blueDifference.rgb), dot(c, redDifference.rgb));
}
void main() {
  gl_FragColor = vec4(chroma(sourceCoordinate), chroma(sourceCoordinate + sampleStep))
                 + vec4(blueDifference.a, redDifference.a, blueDifference.a, redDifference.a);
}
)";
// Both planes in one pass where the frame has the encode size (its pixels are the
// picture's, read nearest): each fragment reads four pixels of two rows and writes a
// luma texel of each row (two render targets, read back into place, row by row) and,
// to a third, the chroma of its two 2 x 2 blocks, the mean of their pixels. No pixel
// is read twice and there are half the fragments. A scaled frame is drawn plane by
// plane (its chroma sample is a linear read at the block's centre, not the mean of
// four pixel reads).
const char* const kFusedVertexShader = R"(#version 300 es
in vec4 position;
in vec4 inputTextureCoordinate;
out highp vec2 sourceCoordinate;
void main() {
  gl_Position = position;
  sourceCoordinate = inputTextureCoordinate.xy;
}
)";
// `sampleStep`: from a pixel to the next along the row; `rowStep`: to the row below.
const char* const kFusedFragmentShader = R"(
precision highp float;
in highp vec2 sourceCoordinate;
uniform highp sampler2D inputImageTexture;
uniform vec2 sampleStep;
uniform vec2 rowStep;
layout(location = 0) out vec4 upperLuma;
layout(location = 1) out vec4 lowerLuma;
layout(location = 2) out vec4 chroma;
vec3 pixel(vec2 t) { return texture(inputImageTexture, t).rgb; }
vec4 luma(vec3 a, vec3 b, vec3 c, vec3 d) {
  return vec4(dot(a, coefficients.rgb), dot(b, coefficients.rgb), dot(c, coefficients.rgb), dot(d, coefficients.rgb))
         + coefficients.a;
}
vec2 differences(vec3 c) { return vec2(dot(c, blueDifference.rgb), dot(c, redDifference.rgb)); }
void main() {
  vec2 t = sourceCoordinate, u = sourceCoordinate + rowStep;
  vec3 a0 = pixel(t), a1 = pixel(t + sampleStep), a2 = pixel(t + 2.0 * sampleStep), a3 = pixel(t + 3.0 * sampleStep);
  vec3 b0 = pixel(u), b1 = pixel(u + sampleStep), b2 = pixel(u + 2.0 * sampleStep), b3 = pixel(u + 3.0 * sampleStep);
  upperLuma = luma(a0, a1, a2, a3);
  lowerLuma = luma(b0, b1, b2, b3);
  chroma = vec4(differences((a0 + a1 + b0 + b1) * 0.25), differences((a2 + a3 + b2 + b3) * 0.25))
           + vec4(blueDifference.a, redDifference.a, blueDifference.a, redDifference.a);
}
)";
// BT.601, video range (what a decoder assumes of a stream that does not say).
const GLfloat kLuma[4] = {0.256788f, 0.504129f, 0.097906f, 16.0f / 255};
const GLfloat kBlueDifference[4] = {-0.148223f, -0.290993f, 0.439216f, 128.0f / 255};
const GLfloat kRedDifference[4] = {0.439216f, -0.367788f, -0.071427f, 128.0f / 255};

std::string constant(const char* name, const GLfloat* c) {
  char text[160];
  std::snprintf(text, sizeof text, "const highp vec4 %s = vec4(%.9g, %.9g, %.9g, %.9g);\n", name, double(c[0]),
                double(c[1]), double(c[2]), double(c[3]));
  return text;
}
std::string lumaFragmentShader() { return constant("coefficients", kLuma) + kLumaFragmentShader; }
std::string chromaFragmentShader() {
  return constant("blueDifference", kBlueDifference) + constant("redDifference", kRedDifference) +
         kChromaFragmentShader;
}
std::string fusedFragmentShader() {
  return "#version 300 es\n" + constant("coefficients", kLuma) + constant("blueDifference", kBlueDifference) +
         constant("redDifference", kRedDifference) + kFusedFragmentShader;
}

void logLink(const os::gfx::GLProgram& p) {
  os::log("pexorastream sdk Program link log: " + p.programLog());
  os::log("pexorastream sdk Fragment shader compile log: " + p.fragmentShaderLog());
  os::log("pexorastream sdk Vertex shader compile log: " + p.vertexShaderLog());
}
}  // namespace h264_writer

// ---- PXH264WriterPixelBuffer ----

PXH264WriterPixelBuffer::~PXH264WriterPixelBuffer() {
  if (movieFramebuffer || renderTexture || fusedFramebuffer) destroyFBO();
}

bool PXH264WriterPixelBuffer::activeFusedTargets() {
  if (!fusedTargetsTried) {
    fusedTargetsTried = true;
    GLint drawBuffers = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
    if (drawBuffers < 3 || layout.height % 2 != 0) return false;
    glActiveTexture(GL_TEXTURE1);
    glGenFramebuffers(1, &fusedFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, fusedFramebuffer);
    glGenTextures(3, fusedTextures);
    for (int i = 0; i < 3; ++i) {
      glBindTexture(GL_TEXTURE_2D, fusedTextures[i]);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, layout.texWidth, layout.chromaTexRows, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   nullptr);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_TEXTURE_2D, fusedTextures[i], 0);
    }
    const GLenum targets[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
    glDrawBuffers(3, targets);
    fusedTargetsComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The planes are then drawn apart, into the buffer's own framebuffer.
    if (!fusedTargetsComplete) glBindFramebuffer(GL_FRAMEBUFFER, movieFramebuffer);
  }
  if (!fusedTargetsComplete) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, fusedFramebuffer);
  glViewport(0, 0, layout.texWidth, layout.chromaTexRows);
  return true;
}

void PXH264WriterPixelBuffer::activeWithPixelBufferPool(void* pool) {
  if (!movieFramebuffer || !avaiableFBO) createFBOWithPixelBufferPool(pool);
  glBindFramebuffer(GL_FRAMEBUFFER, movieFramebuffer);
  glViewport(0, 0, layout.texWidth, layout.texHeight);
}

os::media::VideoFrame PXH264WriterPixelBuffer::planes() const {
  os::media::VideoFrame f;
  f.width = layout.width;
  f.height = layout.height;
  auto* base = const_cast<std::uint8_t*>(renderTarget.data());
  f.format = os::media::PixelFormat::NV12;
  f.data[0] = base;
  f.data[1] = base + layout.chromaOffset();
  f.linesize[0] = layout.stride();
  f.linesize[1] = layout.chromaStride();
  return f;
}

void PXH264WriterPixelBuffer::createFBOWithPixelBufferPool(void* pool) {
  if (movieFramebuffer) glDeleteFramebuffers(1, &movieFramebuffer);
  if (renderTexture) glDeleteTextures(1, &renderTexture);
  glActiveTexture(GL_TEXTURE1);
  glGenFramebuffers(1, &movieFramebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, movieFramebuffer);
  renderTarget.assign(layout.bytes(), 0);
  glGenTextures(1, &renderTexture);
  glBindTexture(GL_TEXTURE_2D, renderTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, layout.texWidth, layout.texHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, renderTexture, 0);
  avaiableFBO = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  mPixelBufferPool = pool;
}

void PXH264WriterPixelBuffer::destroyFBO() {
  auto& writer = PXH264Encoder::writerContext();
  GLuint fb = movieFramebuffer, tex = renderTexture, fused = fusedFramebuffer;
  writer->runsynchronizeOnCurrentContextQueue([&] {
    writer->beginContext();
    if (fb) glDeleteFramebuffers(1, &fb);
    if (tex) glDeleteTextures(1, &tex);
    if (fused) glDeleteFramebuffers(1, &fused);
    for (GLuint& t : fusedTextures)
      if (t) glDeleteTextures(1, &t);
  });
  movieFramebuffer = renderTexture = fusedFramebuffer = 0;
  for (GLuint& t : fusedTextures) t = 0;
  fusedTargetsTried = fusedTargetsComplete = false;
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
    program = new os::gfx::GLProgram(h264_writer::kPlaneVertexShader, h264_writer::lumaFragmentShader());
  return program;
}

os::gfx::GLProgram* PXH264Encoder::writerChromaProgram() {
  static os::gfx::GLProgram* program = nullptr;
  if (!program && writerContext()->context())
    program = new os::gfx::GLProgram(h264_writer::kPlaneVertexShader, h264_writer::chromaFragmentShader());
  return program;
}

os::gfx::GLProgram* PXH264Encoder::writerFusedProgram() {
  static os::gfx::GLProgram* program = nullptr;
  if (!program && writerContext()->context())
    program = new os::gfx::GLProgram(h264_writer::kFusedVertexShader, h264_writer::fusedFragmentShader());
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
  setUpNotification();
}

void PXH264Encoder::setUpNotification() {
  auto& center = os::NotificationCenter::defaultCenter();
  background_ = center.addObserverForName(os::Application::kDidEnterBackgroundNotification,
                                          [this](const os::Notification&) { enterBackGround(); });
  foreground_ = center.addObserverForName(os::Application::kWillEnterForegroundNotification,
                                          [this](const os::Notification&) { enterForeGround(); });
}

void PXH264Encoder::removeNotifcation() {
  auto& center = os::NotificationCenter::defaultCenter();
  center.removeObserver(background_);
  center.removeObserver(foreground_);
}

PXH264Encoder::PXH264Encoder(PXEncoderSetting& settings) : settings_(settings) {}
PXH264Encoder::~PXH264Encoder() { destroyInput(); }

void PXH264Encoder::destroyInput() {
  if (!inputReady_) return;
  inputReady_ = false;
  stop();
  removeNotifcation();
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
  auto prepare = [](os::gfx::GLProgram* program, PlaneProgram& out, bool logFailure = true) {
    out = {};
    if (!program) return;
    if (!program->linked()) {
      program->addAttribute("position");
      program->addAttribute("inputTextureCoordinate");
      if (!program->link() && logFailure) h264_writer::logLink(*program);
    }
    if (!program->linked()) return;
    out.program = program;
    out.position = GLint(program->attributeIndex("position"));
    out.coordinate = GLint(program->attributeIndex("inputTextureCoordinate"));
    out.texture = program->uniformIndex("inputImageTexture");
    out.sampleStep = program->uniformIndex("sampleStep");
    out.rowStep = program->uniformIndex("rowStep");
  };
  prepare(writerGLProgram(), luma_);
  prepare(writerChromaProgram(), chroma_);
  // A context without GLSL ES 3.00 draws the planes apart.
  prepare(writerFusedProgram(), fused_, false);
  if (luma_.program) {
    colorSwizzlingPositionAttribute = luma_.position;
    colorSwizzlingInputTextureUniform = luma_.texture;
    luma_.program->use();
    glEnableVertexAttribArray(GLuint(colorSwizzlingPositionAttribute));
  }
  auto& settings = settings_;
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

std::vector<std::uint8_t> PXH264Encoder::drawPlanesForTesting(const std::shared_ptr<GVFrameBuffer>& frameBuffer,
                                                              bool front) {
  std::vector<std::uint8_t> picture;
  GVVideoESContext::shareInstance()->runsynchronizeOnCurrentContextQueue([&] { glFlush(); });
  auto& writer = writerContext();
  writer->runsynchronizeOnCurrentContextQueue([&] {
    writer->beginContext();
    auto buffer = popWriterPixelBuffer();
    if (!buffer) return;
    bool fused = drawPlanes(frameBuffer, *buffer, front);
    readPlanes(*buffer, fused);
    auto f = buffer->planes();
    for (int y = 0; y < f.height; ++y)
      picture.insert(picture.end(), f.data[0] + std::size_t(y) * f.linesize[0],
                     f.data[0] + std::size_t(y) * f.linesize[0] + f.width);
    // The interleaved chroma plane taken apart: Cb, then Cr.
    const int cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
    for (int plane = 0; plane < 2; ++plane)
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) picture.push_back(f.data[1][std::size_t(y) * f.linesize[1] + 2 * x + plane]);
    popPixelBufferToQueue(buffer);
  });
  return picture;
}

std::size_t PXH264Encoder::writerBuffersIdle() const { return mPixelBufferQeueu.size(); }

// ---- the session ----

void PXH264Encoder::setUpWriter() {
  destroyWriter();
  if (!mPixelBufferQueue) mPixelBufferQueue = os::SerialQueue::create("pixelbufferqueue");
  auto& settings = settings_;
  int w = settings.videoEncodeWidth, h = settings.videoEncodeHeight, fps = settings.fps;
  bool baseline = settings.useBaseLine;
  std::int32_t bitrate = settings.videoEncodeBitrate();
  mGOPSeconds = 1;
  auto session = PXCompressionSession::create(w, h, &PXH264Encoder::compressionOutputCallback, this);
  mRetryCount.fetch_add(1);
  bool ok = session != nullptr;
  if (ok) {
    mMaxKeyFrameInterval = (mGOPSeconds * fps) / 2;
    ok = session->configure(int(mGOPSeconds * fps), baseline, bitrate);
    encodeSession = std::move(session);
  }
  if (!ok) {
    os::log("pexorastream sdk create encode session fail");
    mRecreateWriter = true;
    if (mRetryCount.load() >= 6) {
      settings.changeState(5);
      settings.clearFlag(PXStateVideoEncode | PXStateAudio);
    }
    return;
  }
  if (!encodeSession->prepareToEncodeFrames()) {
    // An encoder that will not open fails like a refused property.
    os::log("pexorastream sdk create encode session fail");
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
  std::int32_t want = settings_.videoEncodeBitrate();
  if (mCurrentBitRate.load() == want) return;
  mCurrentBitRate = want;
  if (!encodeSession) return;
  if (encodeSession->setAverageBitRate(want)) encodeSession->setDataRateLimits(want / 8, 1);
  std::int32_t actual = 0;
  if (encodeSession->averageBitRate(&actual)) mCurrentBitRate = actual;
}

// ---- frames ----

void PXH264Encoder::encodeFrameBuffer(const std::shared_ptr<GVFrameBuffer>& frameBuffer) {
  os::assertOnQueue(*GVVideoESContext::shareInstance()->handleQueue());
  auto& settings = settings_;
  bool encode = settings.hasFlags(PXStateVideoEncode);
  bool capture = settings.hasFlags(PXStateVideoCapture);
  if (encode && capture && !mPause) {
    handleFrameBuffer(frameBuffer);
  } else if (!encode || !capture) {
    mForceKeyFrame = true;
  }
}

void PXH264Encoder::handleFrameBuffer(const std::shared_ptr<GVFrameBuffer>& frameBuffer) {
  auto queue = videoPacketQueue;
  auto work = queue ? queue->producing() : nullptr;  // a picture on its way to the queue
  frameBuffer->gv_retain();
  // The shared context's finished drawing must be visible to the writer context.
  glFlush();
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
  os::assertOnQueue(*writerContext()->handleQueue());
  if (mPause) {
    frameBuffer->gv_release();
    return;
  }
  auto writerBuffer = popWriterPixelBuffer();
  if (!writerBuffer) {
    frameBuffer->gv_release();
    return;
  }
  auto& settings = settings_;
  PXMediaTime pts{frameBuffer->ptsValue, std::int32_t(frameBuffer->ptsTimescale)};
  PXMediaTime duration{1, settings.fps};
  bool fused = drawPlanes(frameBuffer, *writerBuffer, settings.frontCamera);
  frameBuffer->gv_release();
  readPlanes(*writerBuffer, fused);
  encodePixels(writerBuffer, pts, duration);
}

void PXH264Encoder::readPlanes(PXH264WriterPixelBuffer& buffer, bool fused) {
  glFinish();
  // The planes in processor memory, first row first (the framebuffer's row 0).
  const auto& l = buffer.layout;
  auto* base = buffer.renderTarget.data();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  if (!fused) {
    glReadPixels(0, 0, l.texWidth, l.texHeight, GL_RGBA, GL_UNSIGNED_BYTE, base);
    return;
  }
  // The upper rows' luma into the even rows of the plane, the lower rows' into the odd.
  glPixelStorei(GL_PACK_ROW_LENGTH, 2 * l.texWidth);
  for (int i = 0; i < 2; ++i) {
    glReadBuffer(GLenum(GL_COLOR_ATTACHMENT0 + i));
    glReadPixels(0, 0, l.texWidth, l.chromaTexRows, GL_RGBA, GL_UNSIGNED_BYTE, base + std::size_t(i) * l.stride());
  }
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT2);
  glReadPixels(0, 0, l.texWidth, l.chromaTexRows, GL_RGBA, GL_UNSIGNED_BYTE, base + l.chromaOffset());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
}

bool PXH264Encoder::drawPlanes(const std::shared_ptr<GVFrameBuffer>& frameBuffer, PXH264WriterPixelBuffer& buffer,
                               bool front) {
  if (!luma_.program || !chroma_.program) return false;
  const PXPlanarLayout& layout = buffer.layout;
  const double W = layout.width, H = layout.height;
  const double fw = frameBuffer->size().width, fh = frameBuffer->size().height;
  auto [sx, sy] = fillScale(fw, fh, W, H);
  // The fill quad as a map from the encoded picture's pixels to the frame's texture
  // coordinates; the rear camera's picture is mirrored back.
  const double map[4] = {front ? 0.5 - 0.5 / sx : 0.5 + 0.5 / sx, 0.5 - 0.5 / sy, (front ? 1.0 : -1.0) / (sx * W),
                         1.0 / (sy * H)};
  // Luma samples fall on texel centres when the frame has the encoder's size:
  // nearest sampling reads the same value as linear for a quarter of the reads.
  const bool oneToOne = int(fw) == layout.width && int(fh) == layout.height;
  const bool fused = oneToOne && fused_.program && buffer.activeFusedTargets();
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(GL_TEXTURE_2D, frameBuffer->texture());
  activeVBO();
  // A rectangle of the planes' texture (x, y, w, h in texels) whose fragment at
  // (u, v) from its corner starts at the picture's point origin + scale * (u, v),
  // taking samples `step` pixels apart along the row.
  auto draw = [&](const PlaneProgram& p, int x, int y, int w, int h, const GLfloat origin[2], const GLfloat scale[2],
                  GLfloat step, GLint filter) {
    GLfloat corners[8];
    for (int i = 0; i < 4; ++i) {
      double u = (i & 1) ? w : 0, v = (i & 2) ? h : 0;
      corners[2 * i] = GLfloat(map[0] + map[2] * (origin[0] + scale[0] * u));
      corners[2 * i + 1] = GLfloat(map[1] + map[3] * (origin[1] + scale[1] * v));
    }
    p.program->use();
    glUniform1i(p.texture, 4);
    glUniform2f(p.sampleStep, GLfloat(map[2] * step), 0);
    if (p.rowStep >= 0) glUniform2f(p.rowStep, 0, GLfloat(map[3]));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glEnableVertexAttribArray(GLuint(p.position));
    glBindBuffer(GL_ARRAY_BUFFER, mPositionVBO);
    glVertexAttribPointer(GLuint(p.position), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(GLuint(p.coordinate));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(GLuint(p.coordinate), 2, GL_FLOAT, GL_FALSE, 0, corners);
    glViewport(x, y, w, h);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  };
  // Both planes at once: the fragment of texel i in row r starts at pixel 4i of row 2r
  // (centres 4u - 1.5, 2v - 0.5).
  if (fused) {
    const GLfloat origin[2] = {-1.5f, -0.5f}, scale[2] = {4, 2};
    draw(fused_, 0, 0, layout.texWidth, layout.chromaTexRows, origin, scale, 1, GL_NEAREST);
  } else {
    // Luma: texel i of row j holds pixels 4i .. 4i + 3 of row j (centres 4u - 1.5, v).
    const GLfloat lumaOrigin[2] = {-1.5f, 0}, lumaScale[2] = {4, 1};
    draw(luma_, 0, 0, layout.texWidth, layout.height, lumaOrigin, lumaScale, 1, oneToOne ? GL_NEAREST : GL_LINEAR);
    // Chroma: texel i of row r holds chroma samples 2i and 2i + 1 of chroma row r, each
    // the centre of its 2 x 2 block of pixels (linear sampling averages the block):
    // pixels 4i + 1 and 4i + 3 of row 2r + 1 (centres 4u - 1, 2v).
    const GLfloat chromaOrigin[2] = {-1, 0}, chromaScale[2] = {4, 2};
    draw(chroma_, 0, layout.height, layout.texWidth, layout.chromaTexRows, chromaOrigin, chromaScale, 2, GL_LINEAR);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(frameBuffer->textureOption().minFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(frameBuffer->textureOption().magFilter));
  return fused;
}

void PXH264Encoder::encodePixels(const std::shared_ptr<PXH264WriterPixelBuffer>& writerBuffer, PXMediaTime pts,
                                 PXMediaTime duration) {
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
    flags = encodeSession->encodeFrame(writerBuffer->planes(), pts, duration, force);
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
  settings_.clearFlag(PXStateVideoEncode);
  mRecreateWriter = true;
  mPause = true;
  auto& writer = writerContext();
  writer->runsynchronizeOnCurrentContextQueue([&] {
    writer->beginContext();
    glFinish();
  });
}

void PXH264Encoder::enterForeGround() {
  settings_.setFlag(PXStateVideoEncode);
  mPause = false;
}

void PXH264Encoder::stop() {
  mPause = false;
  settings_.clearFlag(PXStateVideoEncode);
  if (!inputReady_ && !encodeSession) return;
  auto& writer = writerContext();
  writer->runsynchronizeOnCurrentContextQueue([&] { destroyWriter(); });
}
