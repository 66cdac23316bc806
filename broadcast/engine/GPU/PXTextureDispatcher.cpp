#include "broadcast/engine/GPU/PXTextureDispatcher.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>

#include <cstdio>

#include "broadcast/engine/GPU/GVQuad.h"
#include "broadcast/engine/PXEncoderSetting.h"
#include "os/core/Log.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"

const float PXTextureDispatcher::kColorConversion601[9] = {1.164f, 1.164f, 1.164f, 0.0f, -0.392f,
                                                            2.017f, 1.596f, -0.813f, 0.0f};
const float PXTextureDispatcher::kColorConversion601FullRange[9] = {1.0f, 1.0f, 1.0f, 0.0f, -0.343f,
                                                                     1.765f, 1.4f, -0.711f, 0.0f};
const float PXTextureDispatcher::kColorConversion709[9] = {1.164f, 1.164f, 1.164f, 0.0f, -0.213f,
                                                            2.112f, 1.793f, -0.533f, 0.0f};

namespace texture_dispatcher {
const char* const kVertexShader = R"(
attribute vec4 position;
attribute vec4 inputTextureCoordinate;
varying vec2 textureCoordinate;
void main() {
  gl_Position = position;
  textureCoordinate = inputTextureCoordinate.xy;
}
)";
// The conversion's fragment stage. The matrix is a constant of the program (one
// program per table, made when a frame first needs it): a matrix read from a
// uniform costs a third of the pass more where GL runs on the processor. There,
// too, the medium and low precisions the conversion needs cost more than high
// precision: the renderer rounds every such value through a half float, a fifth
// of the pass; computed in single precision the colour is the same or nearer the
// exact one by a rounding step.
const char* const kFragmentShaderBody = R"(
varying highp vec2 textureCoordinate;
uniform highp sampler2D luminanceTexture;
uniform highp sampler2D chrominanceTexture;
void main() {
  highp vec3 yuv;
  yuv.x = texture2D(luminanceTexture, textureCoordinate).r - lumaOffset;
  yuv.yz = texture2D(chrominanceTexture, textureCoordinate).ra - vec2(0.5, 0.5);
  gl_FragColor = vec4(colorConversionMatrix * yuv, 1);
}
)";

// A float as a GLSL literal that reads back as the same float.
std::string literal(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", double(v));
  std::string s = text;
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Full range reads Y as it is; video range takes off the 16 of black.
std::string fragmentShader(const float* matrix, bool fullRange) {
  std::string s = "const highp mat3 colorConversionMatrix = mat3(";
  for (int i = 0; i < 9; ++i) s += literal(matrix[i]) + (i < 8 ? ", " : ");\n");
  s += std::string("const highp float lumaOffset = ") + (fullRange ? "0.0" : "16.0 / 255.0") + ";\n";
  return s + kFragmentShaderBody;
}
const GLfloat kHorizonFlip[] = {0, 0, 1, 0, 0, 1, 1, 1};
const GLfloat kNoRotation[] = {1, 0, 0, 0, 1, 1, 0, 1};

}  // namespace texture_dispatcher

const std::shared_ptr<PXTextureDispatcher>& PXTextureDispatcher::shareInstance() {
  static auto* shared = new std::shared_ptr<PXTextureDispatcher>(std::make_shared<PXTextureDispatcher>());
  return *shared;
}

PXTextureDispatcher::~PXTextureDispatcher() = default;

void PXTextureDispatcher::setDelegate(std::weak_ptr<PXTextureDispatcherDelegate> d) {
  std::lock_guard lock(delegateMutex_);
  delegate_ = std::move(d);
}

void PXTextureDispatcher::processVideoSampleBuffer_complete(const PXSampleBuffer& sampleBuffer,
                                                            std::function<void()> complete) {
  // The copy shares the pixels; a frame without them cannot be copied.
  if (!sampleBuffer.video) {
    if (complete) complete();
    return;
  }
  PXSampleBuffer copy = sampleBuffer;
  auto& shared = GVVideoESContext::shareInstance();
  auto process = os::bindWeak(this, [copy = std::move(copy)](PXTextureDispatcher& self) {
    auto& ctx = GVVideoESContext::shareInstance();
    ctx->beginContext();
    self._processVideoSampleBuffer(copy);
    ctx->endContext();
  });
  // The frame's completion runs whether or not the dispatcher is still there: it
  // gives back the frame's place in flight.
  shared->handleQueue()->async([process = std::move(process), complete = std::move(complete)] {
    process();
    if (complete) complete();
  });
}

void PXTextureDispatcher::_processVideoSampleBuffer(const PXSampleBuffer& buffer) {
  os::assertOnQueue(*GVVideoESContext::shareInstance()->handleQueue());
  if (!buffer.dataReady || !buffer.timeValid()) return;
  auto& shared = GVVideoESContext::shareInstance();
  const auto& frame = buffer.video;
  int width = frame.width, height = frame.height;
  if (buffer.matrix == PXYCbCrMatrix::None || buffer.matrix == PXYCbCrMatrix::ITU_R_601_4)
    preferredConversion_ = shared->fullYUV() ? kColorConversion601FullRange : kColorConversion601;
  else
    preferredConversion_ = kColorConversion709;
  shared->beginContext();
  if (!shared->context()) return;
  if (frame.format != os::media::PixelFormat::NV12 || frame.planeCount() < 2) return;
  auto* cache = shared->coreVideoTextureCache();
  glActiveTexture(GL_TEXTURE4);
  GLuint luminance = cache->createTexture(frame.data[0], frame.linesize[0], width, height, GL_LUMINANCE);
  glBindTexture(GL_TEXTURE_2D, luminance);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The picture is drawn at the encoder's size: the part of the camera's picture
  // that the encoder and the preview show (the centre, filling that shape), so no
  // pass works on pixels that are cut away later.
  auto& settings = PXEncoderSetting::shareInstance();
  int outW = settings.videoEncodeWidth, outH = settings.videoEncodeHeight;
  if (outW <= 0 || outH <= 0) outW = width, outH = height;
  const double k = std::max(double(outW) / width, double(outH) / height);
  const float cropX = float((1 - outW / (width * k)) / 2), cropY = float((1 - outH / (height * k)) / 2);
  // One texel to one pixel: nearest sampling of the luma reads what linear would,
  // with a quarter of the reads where GL runs on the processor.
  const GLint lumaFilter = k == 1 ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, lumaFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, lumaFilter);
  glActiveTexture(GL_TEXTURE5);
  GLuint chrominance = cache->createTexture(frame.data[1], frame.linesize[1], width / 2, height / 2, GL_LUMINANCE_ALPHA);
  glBindTexture(GL_TEXTURE_2D, chrominance);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (!luminance || !chrominance) os::log("Error at CVOpenGLESTextureCacheCreateTextureFromImage -1");

  YUVProgram = conversionProgram(preferredConversion_);
  if (YUVProgram) YUVProgram->use();
  auto output = shared->fetchFrameBufferWithSize_onlyTexture({double(outW), double(outH)}, false);
  output->ptsValue = buffer.ptsValue;
  output->ptsTimescale = buffer.ptsTimescale;
  output->activateFramebuffer();
  output->gv_retain();
  // The conversion's quad covers the whole buffer: only without a program is the
  // buffer cleared (black), a pass of its own where GL runs on the processor.
  if (!YUVProgram) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  if (YUVProgram) {
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, luminance);
    glUniform1i(yuvConversionLuminanceTextureUniform, 4);
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_2D, chrominance);
    glUniform1i(yuvConversionChrominanceTextureUniform, 5);
    activeVBO();
    glEnableVertexAttribArray(GLuint(yuvConversionPositionAttribute));
    glEnableVertexAttribArray(GLuint(yuvConversionTextureCoordinateAttribute));
    glBindBuffer(GL_ARRAY_BUFFER, mPositionVBO);
    glVertexAttribPointer(GLuint(yuvConversionPositionAttribute), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    bool front = settings.frontCamera;
    if (cropX == 0 && cropY == 0) {
      glBindBuffer(GL_ARRAY_BUFFER, front ? mTexturePosHorizonFlipVBO : mTexturePosNoRotationVBO);
      glVertexAttribPointer(GLuint(yuvConversionTextureCoordinateAttribute), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    } else {
      const GLfloat* whole = front ? texture_dispatcher::kHorizonFlip : texture_dispatcher::kNoRotation;
      for (int i = 0; i < 8; i += 2) {
        cropped_[i] = cropX + whole[i] * (1 - 2 * cropX);
        cropped_[i + 1] = cropY + whole[i + 1] * (1 - 2 * cropY);
      }
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      glVertexAttribPointer(GLuint(yuvConversionTextureCoordinateAttribute), 2, GL_FLOAT, GL_FALSE, 0, cropped_);
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  handerFrameBuffer(output);
  output->gv_release();
  cache->releaseTexture(luminance);
  cache->releaseTexture(chrominance);
  cache->flush();
}

namespace texture_dispatcher {
std::atomic<bool> gBeauty{true};
}  // namespace texture_dispatcher

void PXTextureDispatcher::setBeautyForMeasurement(bool on) { texture_dispatcher::gBeauty = on; }

void PXTextureDispatcher::handerFrameBuffer(const std::shared_ptr<GVFrameBuffer>& frameBuffer) {
  os::assertOnQueue(*GVVideoESContext::shareInstance()->handleQueue());
  if (!texture_dispatcher::gBeauty) {
    frameBuffer->gv_retain();
    onFrameOut(frameBuffer);
    frameBuffer->gv_release();
    return;
  }
  if (!mBeauty) mBeauty = std::make_unique<GVBeautyFilter>();
  frameBuffer->gv_retain();
  auto output = mBeauty->filterBuffer(frameBuffer);
  frameBuffer->gv_release();
  output->gv_retain();
  onFrameOut(output);
  output->gv_release();
}

void PXTextureDispatcher::onFrameOut(const std::shared_ptr<GVFrameBuffer>& frameBuffer) {
  std::shared_ptr<PXTextureDispatcherDelegate> d;
  {
    std::lock_guard lock(delegateMutex_);
    d = delegate_.lock();
  }
  if (d && d->respondsTo_textureDispatcherOutPutFrame()) d->textureDispatcherOutPutFrame(frameBuffer);
}

void PXTextureDispatcher::activeVBO() {
  if (!mPositionVBO) mPositionVBO = gv::makeQuadVBO(gv::kFullScreenQuad);
  if (!mTexturePosHorizonFlipVBO) mTexturePosHorizonFlipVBO = gv::makeQuadVBO(texture_dispatcher::kHorizonFlip);
  if (!mTexturePosNoRotationVBO) mTexturePosNoRotationVBO = gv::makeQuadVBO(texture_dispatcher::kNoRotation);
}

void PXTextureDispatcher::destroyVBO() {
  GLuint names[] = {mPositionVBO, mTexturePosHorizonFlipVBO, mTexturePosNoRotationVBO};
  for (GLuint n : names)
    if (n) glDeleteBuffers(1, &n);
  mPositionVBO = mTexturePosHorizonFlipVBO = mTexturePosNoRotationVBO = 0;
}

void PXTextureDispatcher::configYUVProgram() {
  auto& shared = GVVideoESContext::shareInstance();
  shared->runAsynchronizeOnCurrentContextQueue(os::bindWeak(this, [](PXTextureDispatcher& self) {
    auto& ctx = GVVideoESContext::shareInstance();
    ctx->beginContext();
    if (!ctx->captureAsYUV() || !ctx->context()) return;
    for (auto& p : self.conversionPrograms_) p = {};
    self.YUVProgram = nullptr;
    self.programsFullRange_ = ctx->fullYUV();
    // The camera's own table now; the others when a frame asks for them.
    self.conversionProgram(self.programsFullRange_ ? kColorConversion601FullRange : kColorConversion601);
  }));
}

os::gfx::GLProgram* PXTextureDispatcher::conversionProgram(const float* matrix) {
  const float* tables[] = {kColorConversion601, kColorConversion601FullRange, kColorConversion709};
  int i = int(std::find(std::begin(tables), std::end(tables), matrix) - std::begin(tables));
  if (i == 3) return nullptr;
  auto& slot = conversionPrograms_[i];
  if (!slot.program && !slot.failed) {
    auto program = std::make_unique<os::gfx::GLProgram>(texture_dispatcher::kVertexShader,
                                                        texture_dispatcher::fragmentShader(matrix, programsFullRange_));
    program->addAttribute("position");
    program->addAttribute("inputTextureCoordinate");
    if (!program->link()) {
      os::log("Program link log: " + program->programLog());
      os::log("Fragment shader compile log: " + program->fragmentShaderLog());
      os::log("Vertex shader compile log: " + program->vertexShaderLog());
      slot.failed = true;
      return nullptr;
    }
    program->use();
    glEnableVertexAttribArray(program->attributeIndex("position"));
    glEnableVertexAttribArray(program->attributeIndex("inputTextureCoordinate"));
    slot.luminance = program->uniformIndex("luminanceTexture");
    slot.chrominance = program->uniformIndex("chrominanceTexture");
    slot.program = std::move(program);
  }
  if (!slot.program) return nullptr;
  yuvConversionPositionAttribute = GLint(slot.program->attributeIndex("position"));
  yuvConversionTextureCoordinateAttribute = GLint(slot.program->attributeIndex("inputTextureCoordinate"));
  yuvConversionLuminanceTextureUniform = slot.luminance;
  yuvConversionChrominanceTextureUniform = slot.chrominance;
  return slot.program.get();
}
