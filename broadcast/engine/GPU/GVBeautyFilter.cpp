#include "broadcast/engine/GPU/GVFilter.h"
#include "os/core/Log.h"

#include <cstdio>
#include <string>

const char* const GVBeautyFilter::kVertexShader = R"(
attribute vec4 position;
attribute vec4 inputTextureCoordinate;
varying vec2 textureCoordinate;
void main() {
  gl_Position = position;
  textureCoordinate = inputTextureCoordinate.xy;
}
)";

// Where GL runs on the processor every instruction of this pass counts, 24 of its
// texel reads above all; the look's arithmetic is written in the cheapest equal form:
// - the sampler is high precision: a low-precision texel is an 8-bit value rounded
//   through half floats, two instructions a channel for nothing;
// - the hard-light curve about its middle, y = x - 0.5: 2x^2 below and 1 - 2(1 - x)^2
//   above are both 0.5 + 2y(1 - |y|), with no branch to take both sides of;
// - screen is c + m(1 - c), soft light c^2 + 2cm(1 - c); the last mix is a weighted sum;
// - the saturation and its mix are one matrix: 0.7 I + 0.3 S.
// The look's constants (smoothing mask exponent 0.4, brightening exponent 0.7,
// soft-light amount 0.38, saturation amount 0.3) are written into the program: read
// from a uniform they cost a sixth of the pass more.
// Where the context speaks GLSL ES 3.20 the 24 taps are read four at a time,
// textureGatherOffsets taking the green of four texels at constant offsets from one
// coordinate: the renderer works out the coordinate once for four reads instead of
// once a read. The coordinate sits a quarter texel past the pixel's centre so that
// each offset lands squarely on its texel (a gather takes the lower-left texel of
// the 2 x 2 block around its point), clamped at the edge as the sampler clamps. The
// taps, their weights and the look are those of the form above.
const char* const GVBeautyFilter::kGatherVertexShader = R"(#version 320 es
in vec4 position;
in vec4 inputTextureCoordinate;
out vec2 textureCoordinate;
void main() {
  gl_Position = position;
  textureCoordinate = inputTextureCoordinate.xy;
}
)";

namespace {

// The look, shared by both forms: from the picture's colour `c` and the weighted sum
// of its 24 green taps and centre (the weights add up to 62) to the colour drawn.
const std::string kLook = R"(
const vec3 W = vec3(0.299, 0.587, 0.114);
const mat3 saturateMix = mat3(0.7 + 0.3 * 1.1102, 0.3 * -0.0774, 0.3 * -0.0228,
                              0.3 * -0.0598, 0.7 + 0.3 * 1.0826, 0.3 * -0.0228,
                              0.3 * -0.061, 0.3 * -0.1186, 0.7 + 0.3 * 1.1772);
float hardLightAboutMiddle(float y) { return 2.0 * y * (1.0 - abs(y)); }
vec4 look(vec3 c, float sum) {
  float y = c.g - sum / 62.0;  // the high pass less its 0.5
  for (int i = 0; i < 5; i++) y = hardLightAboutMiddle(y);
  float highPass = y + 0.5;
  float alpha = pow(dot(c, W), 0.4);
  // A smoothed channel below black is black (the power of a negative number is not
  // defined).
  vec3 m = max(c + (c - vec3(highPass)) * (alpha * 0.1), 0.0);
  m = min(pow(m, vec3(0.7)), 1.0);
  vec3 o = c + alpha * m * (1.0 - c);                   // mix with screen
  o += (max(m, c) - o) * alpha;                         // mix with lighten
  o = o * 0.62 + (c * c + 2.0 * c * m * (1.0 - c)) * 0.38;  // mix with soft light
  return vec4(saturateMix * o, 1.0);
}
)";

const std::string kGatherFragmentText = R"(#version 320 es
precision highp float;
in highp vec2 textureCoordinate;
uniform highp sampler2D inputImageTexture;
uniform vec2 singleStepOffset;
out vec4 fragColor;
)" + kLook + R"(
// The taps in texels: a step of the look is two texels.
const ivec2 ring10[4] = ivec2[4](ivec2(0, -20), ivec2(0, 20), ivec2(-20, 0), ivec2(20, 0));
const ivec2 ring58a[4] = ivec2[4](ivec2(10, -16), ivec2(10, 16), ivec2(-10, 16), ivec2(-10, -16));
const ivec2 ring58b[4] = ivec2[4](ivec2(16, -10), ivec2(16, 10), ivec2(-16, 10), ivec2(-16, -10));
const ivec2 ring6[4] = ivec2[4](ivec2(0, -12), ivec2(0, 12), ivec2(12, 0), ivec2(-12, 0));
const ivec2 ring4[4] = ivec2[4](ivec2(-8, -8), ivec2(-8, 8), ivec2(8, -8), ivec2(8, 8));
const ivec2 ring2[4] = ivec2[4](ivec2(-4, -4), ivec2(-4, 4), ivec2(4, -4), ivec2(4, 4));
void main() {
  vec3 c = texture(inputImageTexture, textureCoordinate).rgb;
  vec2 t = textureCoordinate + singleStepOffset * 0.125;  // a quarter texel on
  const vec4 one = vec4(1.0);
  float sum = c.g * 22.0;
  sum += dot(textureGatherOffsets(inputImageTexture, t, ring10, 1), one);
  sum += dot(textureGatherOffsets(inputImageTexture, t, ring58a, 1), one);
  sum += dot(textureGatherOffsets(inputImageTexture, t, ring58b, 1), one);
  sum += dot(textureGatherOffsets(inputImageTexture, t, ring6, 1), one) * 2.0;
  sum += dot(textureGatherOffsets(inputImageTexture, t, ring4, 1), one) * 2.0;
  sum += dot(textureGatherOffsets(inputImageTexture, t, ring2, 1), one) * 3.0;
  fragColor = look(c, sum);
}
)";

const std::string kFragmentText = R"(
precision highp float;
varying highp vec2 textureCoordinate;
uniform highp sampler2D inputImageTexture;
uniform vec2 singleStepOffset;
)" + kLook + R"(
float g(vec2 d) { return texture2D(inputImageTexture, textureCoordinate + singleStepOffset * d).g; }
void main() {
  vec3 c = texture2D(inputImageTexture, textureCoordinate).rgb;
  float sum = c.g * 22.0;
  sum += g(vec2(0.0, -10.0)) + g(vec2(0.0, 10.0)) + g(vec2(-10.0, 0.0)) + g(vec2(10.0, 0.0));
  sum += g(vec2(5.0, -8.0)) + g(vec2(5.0, 8.0)) + g(vec2(-5.0, 8.0)) + g(vec2(-5.0, -8.0));
  sum += g(vec2(8.0, -5.0)) + g(vec2(8.0, 5.0)) + g(vec2(-8.0, 5.0)) + g(vec2(-8.0, -5.0));
  sum += (g(vec2(0.0, -6.0)) + g(vec2(0.0, 6.0)) + g(vec2(6.0, 0.0)) + g(vec2(-6.0, 0.0))) * 2.0;
  sum += (g(vec2(-4.0, -4.0)) + g(vec2(-4.0, 4.0)) + g(vec2(4.0, -4.0)) + g(vec2(4.0, 4.0))) * 2.0;
  sum += (g(vec2(-2.0, -2.0)) + g(vec2(-2.0, 2.0)) + g(vec2(2.0, -2.0)) + g(vec2(2.0, 2.0))) * 3.0;
  gl_FragColor = look(c, sum);
}
)";

}  // namespace

// Both made from the texts above, earlier in this file, and read only once a filter
// sets up its program.
const char* const GVBeautyFilter::kGatherFragmentShader = kGatherFragmentText.c_str();
const char* const GVBeautyFilter::kFragmentShader = kFragmentText.c_str();

GVBeautyFilter::GVBeautyFilter(bool gatherForm) : gatherForm_(gatherForm) { enable = false; }

bool GVBeautyFilter::canGatherTaps() {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
  int major = 0, minor = 0;
  if (!version || std::sscanf(version, "OpenGL ES GLSL ES %d.%d", &major, &minor) != 2) return false;
  if (major * 100 + minor < 320) return false;
  // The farthest tap is 20 texels out; the offsets a gather takes are bounded.
  GLint least = 0, most = 0;
  glGetIntegerv(kMinGatherOffset, &least);
  glGetIntegerv(kMaxGatherOffset, &most);
  return least <= -20 && most >= 20;
}

GVBeautyFilter::~GVBeautyFilter() {
  auto& shared = GVVideoESContext::shareInstance();
  shared->runsynchronizeOnCurrentContextQueue([&] {
    shared->beginContext();
    program_.reset();
  });
}

void GVBeautyFilter::setUp() {
  auto& shared = GVVideoESContext::shareInstance();
  shared->beginContext();
  if (!shared->context()) return;
  if (gatherForm_ && canGatherTaps()) {
    program_ = std::make_unique<os::gfx::GLProgram>(kGatherVertexShader, kGatherFragmentShader);
    program_->addAttribute("position");
    program_->addAttribute("inputTextureCoordinate");
    // A context that cannot link it draws the look with the first form.
    if (!program_->link()) program_.reset();
    gathers_ = program_ != nullptr;
  }
  if (!program_) {
    program_ = std::make_unique<os::gfx::GLProgram>(kVertexShader, kFragmentShader);
    program_->addAttribute("position");
    program_->addAttribute("inputTextureCoordinate");
  }
  if (!program_->linked() && !program_->link()) {
    os::log("Program link log: " + program_->programLog());
    os::log("Fragment shader compile log: " + program_->fragmentShaderLog());
    os::log("Vertex shader compile log: " + program_->vertexShaderLog());
    program_.reset();
    return;
  }
  displayPositionAttribute = program_->attributeIndex("position");
  displayTextureCoordinateAttribute = program_->attributeIndex("inputTextureCoordinate");
  displayInputTextureUniform = program_->uniformIndex("inputImageTexture");
  mWH = program_->uniformIndex("singleStepOffset");
  program_->use();
  glEnableVertexAttribArray(displayPositionAttribute);
  glEnableVertexAttribArray(displayTextureCoordinateAttribute);
}

std::shared_ptr<GVFrameBuffer> GVBeautyFilter::filterBuffer(const std::shared_ptr<GVFrameBuffer>& input) {
  input->gv_retain();
  std::int64_t value = input->ptsValue, scale = input->ptsTimescale;
  std::shared_ptr<GVFrameBuffer> output;
  auto& shared = GVVideoESContext::shareInstance();
  shared->runsynchronizeOnCurrentContextQueue([&] {
    // The program is made on the context's queue with the first picture: nothing is
    // posted from the constructor that could outlive the filter.
    if (!setUpDone_) {
      setUpDone_ = true;
      setUp();
    }
    shared->beginContext();
    output = _filterBuffer(input);
    input->gv_release();
    input->ptsValue = 0;
    input->ptsTimescale = 0;
  });
  output->ptsValue = value;
  output->ptsTimescale = scale;
  return output;
}

std::shared_ptr<GVFrameBuffer> GVBeautyFilter::_filterBuffer(const std::shared_ptr<GVFrameBuffer>& input) {
  static const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  static const GLfloat coordinates[] = {0, 0, 1, 0, 0, 1, 1, 1};
  auto& shared = GVVideoESContext::shareInstance();
  auto output = shared->fetchFrameBufferWithSize_onlyTexture(input->size(), false);
  if (program_) program_->use();
  output->activateFramebuffer();
  // The filter's quad covers the whole buffer: it is cleared (black) only when
  // there is no program to draw it.
  if (!program_) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    return output;
  }
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, input->texture());
  // Input and output are the same size and every sample sits on a texel's centre
  // (the offsets are whole pixels): nearest sampling reads the same values as
  // linear, at a quarter of the texel reads where GL runs on the processor.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glUniform1i(displayInputTextureUniform, 2);
  double w = input->size().width, h = input->size().height;
  glUniform2f(mWH, GLfloat(2.0 / w), GLfloat(2.0 / h));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableVertexAttribArray(displayPositionAttribute);
  glEnableVertexAttribArray(displayTextureCoordinateAttribute);
  glVertexAttribPointer(displayPositionAttribute, 2, GL_FLOAT, GL_FALSE, 0, positions);
  glVertexAttribPointer(displayTextureCoordinateAttribute, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // The input's other readers scale it.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(input->textureOption().minFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(input->textureOption().magFilter));
  return output;
}
