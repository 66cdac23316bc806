#pragma once
// GVVideoRenderView — shows the anchor the filtered camera picture. Each frame is
// drawn on the shared GL context into the view's drawable (a renderbuffer of the
// view's size) and presented: its pixels are read back and become the view's
// picture in the app's view tree (snapshots and the window show it). A view that is
// in no window shows nothing, so it is not drawn: no pass and no read-back for a
// picture nobody can see (GL runs on the processor on machines without a GPU). The picture
// fills the view with its proportions kept, cropped where the shapes differ, and
// mirrored left to right.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "broadcast/engine/GPU/GVFrameBuffer.h"
#include "os/gfx/GLContext.h"
#include "os/media/PlayerView.h"
#include "os/system/NotificationCenter.h"

class GVVideoRenderView : public os::media::PlayerView {
  OS_CLASS(GVVideoRenderView, os::media::PlayerView)
 public:
  GVVideoRenderView();
  ~GVVideoRenderView() override;

  void layoutSubviews() override;
  void didMoveToWindow() override;
  void boundsSizeDidChange(os::Size oldSize) override;
  void drawFrameBuffer(const std::shared_ptr<GVFrameBuffer>& frameBuffer);
  void enterBackGround() { pause = true; }
  void enterForeGround() { pause = false; }

  // The aspect-fill scale of a frame in a view: (sx, sy).
  static std::pair<float, float> fillScale(double frameW, double frameH, double viewW, double viewH);
  // Frames presented so far (tests wait for the next one).
  std::int64_t framesPresented() const { return presented_.load(); }

  std::atomic<bool> pause{false};
  // In a window (written on the main thread, read on the shared context's queue).
  bool shown() const { return shown_.load(); }

 private:
  void setUp();
  void createFBO();
  void destroyFBO();
  void activeVBO();
  void destroyVBO();
  void gvdrawFrameBuffer(const std::shared_ptr<GVFrameBuffer>& frameBuffer);

  std::unique_ptr<os::gfx::GLProgram> program;
  bool setUpDone_ = false;  // on the shared context's queue
  GLuint displayPositionAttribute = 0, displayTextureCoordinateAttribute = 1;
  GLint displayInputTextureUniform = -1, uMat = -1;
  GLuint displayFramebuffer = 0, displayRenderbuffer = 0;
  GLuint mPositionVBO = 0, mTexturePositioinVBO = 0;
  int drawableWidth_ = 0, drawableHeight_ = 0;
  std::mutex boundsMutex_;
  double boundsWidth_ = 0, boundsHeight_ = 0;  // set on the main thread, read on the GL queue
  std::atomic<std::int64_t> presented_{0};
  std::atomic<bool> shown_{false};
  std::vector<std::uint8_t> readback_;
  bool readBGRA_ = false;
  std::vector<std::shared_ptr<std::vector<std::uint8_t>>> presentPool_;
  os::ObserverToken resign_, active_;
};
