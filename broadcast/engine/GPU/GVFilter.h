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

  GVBeautyFilter();
  ~GVBeautyFilter() override;
  void setUp();
  std::shared_ptr<GVFrameBuffer> filterBuffer(const std::shared_ptr<GVFrameBuffer>& input) override;
  bool ready() const { return program_ && program_->linked(); }

 private:
  std::shared_ptr<GVFrameBuffer> _filterBuffer(const std::shared_ptr<GVFrameBuffer>& input);
  std::unique_ptr<os::gfx::GLProgram> program_;
  bool setUpDone_ = false;  // on the context's queue
  GLuint displayPositionAttribute = 0, displayTextureCoordinateAttribute = 0;
  GLint displayInputTextureUniform = -1, mWH = -1;
};
