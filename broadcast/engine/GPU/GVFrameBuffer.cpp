/*
 * Builds the GL texture behind one picture, with or without a framebuffer that renders into it,
 * and recycles it by count. Construction and deletion hop to the shared context's queue and wait
 * there, so the names are ready when the constructor returns. The last release hands the buffer to
 * the shared context's cache, from which a later fetch of the same size and kind takes it.
 */
#include "broadcast/engine/GPU/GVFrameBuffer.h"

#include "os/core/Log.h"

GVFrameBuffer::GVFrameBuffer(GVSize size, bool onlyTexture) : onlyTexture_(onlyTexture), size_(size) {
  auto& shared = GVVideoESContext::shareInstance();
  shared->runsynchronizeOnCurrentContextQueue([&] {
    shared->beginContext();
    if (onlyTexture_) {
      // Binding on unit 1 leaves the picture that the beauty pass binds on unit 2 alone. The
      // texture gets sampling parameters here but no storage, and framebuffer_ stays 0.
      glActiveTexture(GL_TEXTURE1);
      glGenTextures(1, &texture_);
      glBindTexture(GL_TEXTURE_2D, texture_);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(textureOption_.minFilter));
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(textureOption_.magFilter));
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(textureOption_.wrapS));
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(textureOption_.wrapT));
    } else {
      glGenFramebuffers(1, &framebuffer_);
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
      int w = int(size_.width), h = int(size_.height);
      // The texture's storage is the render target (what a pixel buffer is elsewhere).
      glGenTextures(1, &texture_);
      glBindTexture(GL_TEXTURE_2D, texture_);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(textureOption_.minFilter));
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(textureOption_.magFilter));
      glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLfloat(textureOption_.wrapS));
      glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLfloat(textureOption_.wrapT));
      // With a zero or negative side the texture gets no storage, so the completeness check below
      // fails and availeFrameBuffer turns false.
      if (w > 0 && h > 0)
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(textureOption_.internalFormat), w, h, 0, textureOption_.format,
                     textureOption_.type, nullptr);
      else
        os::log("FBO size: " + std::to_string(size_.width) + ", " + std::to_string(size_.height));
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
      GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
      availeFrameBuffer = status == GL_FRAMEBUFFER_COMPLETE;
      if (!availeFrameBuffer) os::log("pexorastream sdk detect an inavaiable frame buffer");
      glBindTexture(GL_TEXTURE_2D, 0);
    }
  });
}

GVFrameBuffer::~GVFrameBuffer() {
  auto& shared = GVVideoESContext::shareInstance();
  GLuint fb = framebuffer_, tex = texture_;
  auto work = [fb, tex, &shared] {
    shared->beginContext();
    if (fb) glDeleteFramebuffers(1, &fb);
    if (tex) glDeleteTextures(1, &tex);
  };
  shared->runsynchronizeOnCurrentContextQueue(work);
}

void GVFrameBuffer::activateFramebuffer() {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glViewport(0, 0, GLsizei(size_.width), GLsizei(size_.height));
}

void GVFrameBuffer::gv_release() {
  // An incomplete buffer is not counted down and so never enters the cache.
  if (!availeFrameBuffer) return;
  // fetch_sub returns the count before the subtraction: from 2 this gives 1 and stops, from 1 it
  // gives 0 and goes on.
  if (referenceCount_.fetch_sub(1) - 1 > 0) return;
  ptsValue = 0;
  ptsTimescale = 0;
  GVVideoESContext::shareInstance()->returnFrameBufferToCache(self<GVFrameBuffer>());
}
