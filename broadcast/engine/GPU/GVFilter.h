#pragma once
// GVFilter — a picture step on the shared GL context; the base returns its input.
// GVBeautyFilter — softens and brightens the anchor's picture in one pass: a blur
// of the green channel as a high-pass skin mask, a brightening curve, three blends
// and a saturation boost, with constant parameters.

#include <memory>

#include "broadcast/engine/GPU/GVFrameBuffer.h"
#include "os/gfx/GLContext.h"

class GVFilter : public os::Object {
 public:
  bool enable = false;
  virtual std::shared_ptr<GVFrameBuffer> filterBuffer(const std::shared_ptr<GVFrameBuffer>& input) { return input; }
};

class GVBeautyFilter : public GVFilter {
 public:
  static const char* const kVertexShader;
  static const char* const kFragmentShader;
  // The same look with its taps read four at a time (GLSL ES 3.20).
  static const char* const kGatherVertexShader;
  static const char* const kGatherFragmentShader;

  // `gatherForm`: draw with the four-at-a-time form where the context has it (the
  // first form is drawn otherwise, and always with false).
  explicit GVBeautyFilter(bool gatherForm = true);
  ~GVBeautyFilter() override;
  void setUp();
  std::shared_ptr<GVFrameBuffer> filterBuffer(const std::shared_ptr<GVFrameBuffer>& input) override;
  bool ready() const { return program_ && program_->linked(); }
  // Whether the program drawing the look reads its taps four at a time.
  bool gathersTaps() const { return ready() && gathers_; }

 private:
  std::shared_ptr<GVFrameBuffer> _filterBuffer(const std::shared_ptr<GVFrameBuffer>& input);
  static bool canGatherTaps();  // on the context's queue
  // GL_MIN/MAX_PROGRAM_TEXTURE_GATHER_OFFSET (GLES 3.1; the engine includes GLES 2 headers).
  static constexpr GLenum kMinGatherOffset = 0x8E5E, kMaxGatherOffset = 0x8E5F;
  std::unique_ptr<os::gfx::GLProgram> program_;
  bool gatherForm_ = true, gathers_ = false;
  bool setUpDone_ = false;  // on the context's queue
  GLuint displayPositionAttribute = 0, displayTextureCoordinateAttribute = 0;
  GLint displayInputTextureUniform = -1, mWH = -1;
};
