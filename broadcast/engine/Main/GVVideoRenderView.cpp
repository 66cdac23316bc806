#include "broadcast/engine/Main/GVVideoRenderView.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstring>
#include <source_location>
#include <string>
#include <string_view>

#include "broadcast/engine/GPU/GVQuad.h"
#include "os/runloop/Queue.h"
#include "os/system/Application.h"
#include "os/core/Log.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"

OS_REGISTER(GVVideoRenderView) {}

namespace render_view {
const GLfloat kTexturePositions[] = {1, 1, 0, 1, 1, 0, 0, 0};

void clearToOpaqueBlack(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    pixels[i] = pixels[i + 1] = pixels[i + 2] = 0;
    pixels[i + 3] = 255;
  }
}

// Forgets the errors earlier calls left (GL keeps a few at once), so that the error
// read right after a call is that call's own.
void clearGLErrors() {
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// One line naming where the check was made and ending with what is wrong with the
// drawable; nothing for a complete one (or a status with no text of its own).
void logIncompleteDrawable(GLenum status, std::source_location where = std::source_location::current()) {
  const char* what = nullptr;
  switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: what = "Incomplete attachment"; break;
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: what = "Incomplete missing attachment"; break;
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS: what = "Incomplete dimensions"; break;
    case GL_FRAMEBUFFER_UNSUPPORTED: what = "Framebuffer combination unsupported"; break;
    default: return;
  }
  std::string_view file = where.file_name();
  if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  os::log(std::string(file) + ":" + std::to_string(where.line()) + " " + where.function_name() + ": " + what);
}

}  // namespace render_view

GVVideoRenderView::GVVideoRenderView() {
  setOpaque(true);
  setHidden(false);
  setContentMode(os::gfx::ContentMode::ScaleToFill);
  // Every margin and both sizes flexible: the view follows its container's bounds.
  setAutoresizingMask(255);
  auto& center = os::NotificationCenter::defaultCenter();
  resign_ = center.addObserverForName(os::Application::kWillResignActiveNotification,
                                      [this](const os::Notification&) { enterBackGround(); });
  active_ = center.addObserverForName(os::Application::kDidBecomeActiveNotification,
                                      [this](const os::Notification&) { enterForeGround(); });
}

GVVideoRenderView::~GVVideoRenderView() {
  pause = true;
  auto& center = os::NotificationCenter::defaultCenter();
  center.removeObserver(resign_);
  center.removeObserver(active_);
  auto& shared = GVVideoESContext::shareInstance();
  shared->runsynchronizeOnCurrentContextQueue([this, &shared] {
    shared->beginContext();
    destroyFBO();
    destroyVBO();
    program.reset();
  });
}

void GVVideoRenderView::setUp() {
  auto& shared = GVVideoESContext::shareInstance();
  shared->beginContext();
  if (!shared->context()) return;
  auto p = std::make_unique<os::gfx::GLProgram>(gv::kPassThroughVertexShader, gv::kPassThroughFragmentShader);
  p->addAttribute("position");
  p->addAttribute("inputTextureCoordinate");
  if (!p->link()) {
    os::log("Program link log: " + p->programLog());
    os::log("Fragment shader compile log: " + p->fragmentShaderLog());
    os::log("Vertex shader compile log: " + p->vertexShaderLog());
  } else {
    displayPositionAttribute = p->attributeIndex("position");
    displayTextureCoordinateAttribute = p->attributeIndex("inputTextureCoordinate");
    displayInputTextureUniform = p->uniformIndex("inputImageTexture");
    uMat = p->uniformIndex("uMat");
    p->use();
    glEnableVertexAttribArray(displayPositionAttribute);
    glEnableVertexAttribArray(displayTextureCoordinateAttribute);
    program = std::move(p);
  }
  readBGRA_ = shared->context()->hasExtension("GL_EXT_read_format_bgra");
}

void GVVideoRenderView::boundsSizeDidChange(os::Size oldSize) {
  PlayerView::boundsSizeDidChange(oldSize);
  std::lock_guard lock(boundsMutex_);
  boundsWidth_ = bounds().size.width;
  boundsHeight_ = bounds().size.height;
}

void GVVideoRenderView::layoutSubviews() {
  PlayerView::layoutSubviews();
  {
    std::lock_guard lock(boundsMutex_);
    boundsWidth_ = bounds().size.width;
    boundsHeight_ = bounds().size.height;
  }
  GVVideoESContext::shareInstance()->runAsynchronizeOnCurrentContextQueue(
      os::bindWeak(this, &GVVideoRenderView::createFBO));
}

void GVVideoRenderView::didMoveToWindow() {
  PlayerView::didMoveToWindow();
  shown_ = window() != nullptr;
}

void GVVideoRenderView::createFBO() {
  auto& shared = GVVideoESContext::shareInstance();
  shared->beginContext();
  if (!shared->context()) return;
  destroyFBO();
  int w, h;
  {
    std::lock_guard lock(boundsMutex_);
    w = int(boundsWidth_);
    h = int(boundsHeight_);
  }
  glGenFramebuffers(1, &displayFramebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, displayFramebuffer);
  glGenRenderbuffers(1, &displayRenderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, displayRenderbuffer);
  // The drawable: a colour renderbuffer of the view's size.
  if (w > 0 && h > 0) glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, w, h);
  drawableWidth_ = w;
  drawableHeight_ = h;
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, displayRenderbuffer);
}

void GVVideoRenderView::destroyFBO() {
  if (displayFramebuffer) glDeleteFramebuffers(1, &displayFramebuffer);
  if (displayRenderbuffer) glDeleteRenderbuffers(1, &displayRenderbuffer);
  displayFramebuffer = displayRenderbuffer = 0;
}

void GVVideoRenderView::activeVBO() {
  if (!mPositionVBO) mPositionVBO = gv::makeQuadVBO(gv::kFullScreenQuad);
  if (!mTexturePositioinVBO) mTexturePositioinVBO = gv::makeQuadVBO(render_view::kTexturePositions);
}

void GVVideoRenderView::destroyVBO() {
  if (mPositionVBO) glDeleteBuffers(1, &mPositionVBO);
  if (mTexturePositioinVBO) glDeleteBuffers(1, &mTexturePositioinVBO);
  mPositionVBO = mTexturePositioinVBO = 0;
}

std::pair<float, float> GVVideoRenderView::fillScale(double fw, double fh, double bw, double bh) {
  if (fw <= 0 || fh <= 0 || bw <= 0 || bh <= 0) return {1.f, 1.f};
  double k = std::max(bw / fw, bh / fh);
  return {float(fw * k / bw), float(fh * k / bh)};
}

void GVVideoRenderView::drawFrameBuffer(const std::shared_ptr<GVFrameBuffer>& frameBuffer) {
  if (pause || !frameBuffer) return;
  frameBuffer->gv_retain();
  GVVideoESContext::shareInstance()->runsynchronizeOnCurrentContextQueue([&] { gvdrawFrameBuffer(frameBuffer); });
}

void GVVideoRenderView::gvdrawFrameBuffer(const std::shared_ptr<GVFrameBuffer>& frameBuffer) {
  os::assertOnQueue(*GVVideoESContext::shareInstance()->handleQueue());
  if (!shown_) {
    frameBuffer->gv_release();
    return;
  }
  auto& shared = GVVideoESContext::shareInstance();
  // The program is made on the context's queue with the first picture drawn: nothing
  // is posted from the constructor that could outlive the view.
  if (!setUpDone_) {
    setUpDone_ = true;
    setUp();
  }
  if (program) program->use();
  shared->beginContext();
  int bw, bh;
  {
    std::lock_guard lock(boundsMutex_);
    bw = int(boundsWidth_);
    bh = int(boundsHeight_);
  }
  if (!displayFramebuffer || !shared->context() || bw != drawableWidth_ || bh != drawableHeight_) createFBO();
  glBindFramebuffer(GL_FRAMEBUFFER, displayFramebuffer);
  glViewport(0, 0, bw, bh);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  if (program) {
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, frameBuffer->texture());
    glUniform1i(displayInputTextureUniform, 4);
    auto [sx, sy] = fillScale(frameBuffer->size().width, frameBuffer->size().height, bw, bh);
    // Drawn upside down where the drawable can be read as BGRA: GL's first row is
    // then the picture's first row, and the read lands in the picture as it is.
    if (readBGRA_) sy = -sy;
    GLfloat m[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glUniformMatrix4fv(uMat, 1, GL_FALSE, m);
    // A picture of the view's own size lands texel for texel on its pixels: nearest
    // sampling reads what linear would, for a quarter of the reads where GL runs on
    // the processor.
    const bool oneToOne = int(frameBuffer->size().width) == bw && int(frameBuffer->size().height) == bh;
    const GLint filter = oneToOne ? GL_NEAREST : GLint(frameBuffer->textureOption().magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    activeVBO();
    glEnableVertexAttribArray(displayPositionAttribute);
    glEnableVertexAttribArray(displayTextureCoordinateAttribute);
    glBindBuffer(GL_ARRAY_BUFFER, mPositionVBO);
    glVertexAttribPointer(displayPositionAttribute, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, mTexturePositioinVBO);
    glVertexAttribPointer(displayTextureCoordinateAttribute, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(frameBuffer->textureOption().minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(frameBuffer->textureOption().magFilter));
  }
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, displayRenderbuffer);
  render_view::logIncompleteDrawable(glCheckFramebufferStatus(GL_FRAMEBUFFER));
  // Presenting: the drawable's pixels become the view's picture, whatever the check
  // said. GL's first row is the bottom of the drawable; the picture's first row is its
  // top.
  if (bw > 0 && bh > 0) {
    // Pictures are reused once the view has let go of them: no allocation per frame.
    std::shared_ptr<std::vector<std::uint8_t>> store;
    for (auto& p : presentPool_)
      if (p.use_count() == 1 && p->size() == std::size_t(bw) * bh * 4) store = p;
    if (!store) {
      store = std::make_shared<std::vector<std::uint8_t>>(std::size_t(bw) * bh * 4);
      if (presentPool_.size() >= 3) presentPool_.erase(presentPool_.begin());
      presentPool_.push_back(store);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    render_view::clearGLErrors();
    if (readBGRA_) {
      glReadPixels(0, 0, bw, bh, GL_BGRA_EXT, GL_UNSIGNED_BYTE, store->data());
      // An incomplete drawable cannot be read: it presents as cleared (opaque black),
      // never as an earlier frame left in a reused picture.
      if (glGetError() != GL_NO_ERROR) render_view::clearToOpaqueBlack(*store);
    } else {
      readback_.resize(std::size_t(bw) * bh * 4);
      glReadPixels(0, 0, bw, bh, GL_RGBA, GL_UNSIGNED_BYTE, readback_.data());
      if (glGetError() != GL_NO_ERROR) render_view::clearToOpaqueBlack(readback_);
      for (int y = 0; y < bh; ++y) {
        const std::uint8_t* src = readback_.data() + std::size_t(bh - 1 - y) * bw * 4;
        std::uint8_t* dst = store->data() + std::size_t(y) * bw * 4;
        for (int x = 0; x < bw; ++x) {
          dst[4 * x] = src[4 * x + 2];
          dst[4 * x + 1] = src[4 * x + 1];
          dst[4 * x + 2] = src[4 * x];
          dst[4 * x + 3] = 255;
        }
      }
    }
    os::media::VideoFrame rgba;
    rgba.format = os::media::PixelFormat::BGRA;
    rgba.width = bw;
    rgba.height = bh;
    rgba.data[0] = store->data();
    rgba.linesize[0] = bw * 4;
    rgba.storage = store;
    // Held through the handle the view already has: this queue may draw while the
    // view's last owner lets go.
    os::mainQueue()->async(os::bindWeak(weak_from_this(), [rgba](os::Object& object) {
      auto& view = static_cast<GVVideoRenderView&>(object);
      view.displayFrame(rgba);
      view.presented_.fetch_add(1);
    }));
  }
  if (pause) glFinish();
  frameBuffer->gv_release();
}
