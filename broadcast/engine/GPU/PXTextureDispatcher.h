#pragma once
// PXTextureDispatcher — turns each camera frame into an upright RGB picture on the
// shared GL context: the two planes of the NV12 frame as textures, a colour
// conversion pass into a frame buffer of the frame's size, the beauty filter, then
// the delegate (the engine core: preview and encoder). All GL work runs on the
// shared context's queue, one frame at a time in arrival order.

#include <functional>
#include <memory>

#include "broadcast/engine/GPU/GVFilter.h"
#include "broadcast/engine/GPU/GVFrameBuffer.h"
#include "broadcast/engine/InputSource/PXSampleBuffer.h"
#include "os/gfx/GLContext.h"

class PXTextureDispatcherDelegate {
 public:
  virtual ~PXTextureDispatcherDelegate() = default;
  virtual bool respondsTo_textureDispatcherOutPutFrame() const { return true; }
  virtual void textureDispatcherOutPutFrame(const std::shared_ptr<GVFrameBuffer>& frameBuffer) {}
};

class PXTextureDispatcher : public os::Object {
 public:
  // Conversion matrices, column by column: rgb = M x (Y, Cb, Cr).
  static const float kColorConversion601[9];
  static const float kColorConversion601FullRange[9];
  static const float kColorConversion709[9];

  static const std::shared_ptr<PXTextureDispatcher>& shareInstance();
  // Measurement only (bench/): with false the converted picture is handed on without
  // the beauty pass, to show what the filter costs. The engine always filters.
  static void setBeautyForMeasurement(bool on);
  ~PXTextureDispatcher() override;

  // From "samplequeue": returns at once; `complete` runs exactly once.
  void processVideoSampleBuffer_complete(const PXSampleBuffer& sampleBuffer, std::function<void()> complete);
  void configYUVProgram();
  void handerFrameBuffer(const std::shared_ptr<GVFrameBuffer>& frameBuffer);
  void onFrameOut(const std::shared_ptr<GVFrameBuffer>& frameBuffer);
  void activeVBO();
  void destroyVBO();

  void setDelegate(std::weak_ptr<PXTextureDispatcherDelegate> d);
  // The matrix used for the last frame (tests).
  const float* preferredConversion() const { return preferredConversion_; }

 private:
  GLfloat cropped_[8] = {};  // texture coordinates of the visible part, per frame
  void _processVideoSampleBuffer(const PXSampleBuffer& sampleBuffer);
  // The conversion program of each table (601 video range, 601 full range, 709),
  // for the camera's range; YUVProgram is the one the current frame uses.
  struct ConversionProgram {
    std::unique_ptr<os::gfx::GLProgram> program;
    GLint luminance = -1, chrominance = -1;
    bool failed = false;
  };
  ConversionProgram conversionPrograms_[3];
  bool programsFullRange_ = true;
  os::gfx::GLProgram* conversionProgram(const float* matrix);
  os::gfx::GLProgram* YUVProgram = nullptr;
  GLint yuvConversionPositionAttribute = 0, yuvConversionTextureCoordinateAttribute = 1;
  GLint yuvConversionLuminanceTextureUniform = -1, yuvConversionChrominanceTextureUniform = -1;
  GLuint mPositionVBO = 0, mTexturePosHorizonFlipVBO = 0, mTexturePosNoRotationVBO = 0;
  const float* preferredConversion_ = kColorConversion601FullRange;
  std::unique_ptr<GVBeautyFilter> mBeauty;
  std::mutex delegateMutex_;
  std::weak_ptr<PXTextureDispatcherDelegate> delegate_;
};
