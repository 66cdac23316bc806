#pragma once
// GVVideoESContext — an OpenGL ES 2 context bound to its own serial queue
// "context_queue", with a texture cache (camera planes uploaded as textures) and a
// cache of idle frame buffers grouped by size and kind. Two exist: the shared one
// (shareInstance: camera conversion, beauty filter, preview, every frame buffer's
// GL objects) and the H.264 encoder's writer context, made in the shared one's
// share group so that it samples the shared context's textures.
//
// Every GL call of a context runs on its queue with the context current. The queue
// has a thread of its own: an EGL context is current on one thread, and the queue's
// work must always find it there.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <GLES2/gl2.h>

#include "os/core/Object.h"
#include "os/gfx/GLContext.h"
#include "os/runloop/Queue.h"

class GVFrameBuffer;

struct GVSize {
  double width = 0, height = 0;
  bool operator==(const GVSize&) const = default;
};

// Camera pixel formats the capture output offers.
inline constexpr std::uint32_t kPixelFormat420f = 875704422;  // bi-planar 4:2:0, full range
inline constexpr std::uint32_t kPixelFormat420v = 875704438;  // bi-planar 4:2:0, video range

// Textures made from picture planes: uploaded with glTexImage2D (the platform has
// no zero-copy path here). Released textures are kept and reused for planes of the
// same size and format; flush() lets go of the ones nobody took again.
class GVTextureCache {
 public:
  ~GVTextureCache();
  GLuint createTexture(const std::uint8_t* data, int stride, int width, int height, GLenum format);
  void releaseTexture(GLuint texture);
  void flush();

 private:
  struct Entry { GLuint texture; int width, height; GLenum format; bool inUse; bool reused; };
  std::vector<Entry> entries_;
  std::vector<std::uint8_t> scratch_;
};

class GVVideoESContext : public os::Object {
 public:
  static const std::shared_ptr<GVVideoESContext>& shareInstance();
  GVVideoESContext();
  ~GVVideoESContext() override;

  // Inline when the caller already runs on this context's queue (both variants).
  void runAsynchronizeOnCurrentContextQueue(std::function<void()> block);
  void runsynchronizeOnCurrentContextQueue(const std::function<void()>& block);
  bool onContextQueue() const;

  // The GL context, made on first call in the share group given before (null when
  // OpenGL ES cannot be had on this machine).
  os::gfx::GLContext* context();
  void userShaderGroup(const std::shared_ptr<GVVideoESContext>& group) { shaderGroup_ = group; }
  void beginContext();
  void endContext() {}

  GVTextureCache* coreVideoTextureCache();
  void flushTextureCache();

  std::shared_ptr<GVFrameBuffer> fetchFrameBufferWithSize_onlyTexture(GVSize size, bool onlyTexture);
  void returnFrameBufferToCache(const std::shared_ptr<GVFrameBuffer>& buffer);
  std::vector<std::shared_ptr<GVFrameBuffer>>& frameBufferQueueWithHash(const std::string& key);
  void cleanFrameBufferCache();
  std::size_t idleFrameBufferCount() const;
  static std::string frameBufferKey(GVSize size, bool onlyTexture);

  // Chooses the camera's pixel format from what its output offers (full range when
  // offered) and has the conversion program built to match.
  std::uint32_t configVideiOutPut(const std::vector<std::uint32_t>& availableFormats);

  bool captureAsYUV() const { return captureAsYUV_; }
  bool fullYUV() const { return fullYUV_; }
  void setFullYUVForTesting(bool full) { fullYUV_ = full; }

  static bool supportsFastTextureUpload() { return true; }
  static bool deviceSupportsOpenGLESExtension(const std::string& extension);
  static bool deviceSupportsRedTextures() { return deviceSupportsOpenGLESExtension("GL_EXT_texture_rg"); }

  const std::shared_ptr<os::SerialQueue>& handleQueue() const { return handleQueue_; }

 private:
  std::shared_ptr<os::SerialQueue> handleQueue_;
  std::shared_ptr<os::gfx::GLContext> context_;
  bool contextTried_ = false;
  std::unique_ptr<GVTextureCache> textureCache_;
  std::map<std::string, std::vector<std::shared_ptr<GVFrameBuffer>>> frameBuffeCache_;
  std::shared_ptr<GVVideoESContext> shaderGroup_;
  bool captureAsYUV_ = true;
  bool fullYUV_ = false;
  const void* contextKey_ = nullptr;
};
