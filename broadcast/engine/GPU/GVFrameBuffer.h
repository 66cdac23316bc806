#pragma once
// GVFrameBuffer — one picture on the GPU: a texture and, for most buffers, a
// framebuffer object that renders into it. It carries the presentation time of the
// camera frame it holds and an engine-level count (gv_retain / gv_release): when the
// count falls to zero the buffer goes back to the shared context's cache, so in
// steady state no GL object is made per frame. The count is not ownership; holders
// keep the shared_ptr.
//
// Its GL objects are always made and deleted through the shared context, on that
// context's queue.

#include <atomic>
#include <cstdint>
#include <memory>

#include <GLES2/gl2.h>

#include "broadcast/engine/GPU/GVVideoESContext.h"

struct GVTextureOptions {
  GLenum minFilter = GL_LINEAR, magFilter = GL_LINEAR;
  GLenum wrapS = GL_CLAMP_TO_EDGE, wrapT = GL_CLAMP_TO_EDGE;
  GLenum internalFormat = GL_RGBA, format = GL_RGBA, type = GL_UNSIGNED_BYTE;
};

class GVFrameBuffer : public os::Object {
 public:
  GVFrameBuffer(GVSize size, bool onlyTexture);
  ~GVFrameBuffer() override;

  void activateFramebuffer();
  void gv_retain() { referenceCount_.fetch_add(1); }
  void gv_release();
  std::int64_t referenceCount() const { return referenceCount_.load(); }

  bool onlyTexture() const { return onlyTexture_; }
  GLuint texture() const { return texture_; }
  GLuint framebuffer() const { return framebuffer_; }
  GVSize size() const { return size_; }
  const GVTextureOptions& textureOption() const { return textureOption_; }

  bool availeFrameBuffer = true;
  std::int64_t ptsValue = 0;
  std::int64_t ptsTimescale = 0;

 private:
  GVTextureOptions textureOption_;
  // Buffers are handed between the shared queue and the writer queue while one
  // waits for the other; the count is atomic all the same.
  std::atomic<std::int64_t> referenceCount_{0};
  bool onlyTexture_ = false;
  GLuint texture_ = 0, framebuffer_ = 0;
  GVSize size_;
};
