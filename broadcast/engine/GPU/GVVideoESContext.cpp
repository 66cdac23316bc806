/*
 * Runs GL work on the context's serial queue and keeps textures and frame buffers for reuse.
 * Callers post blocks to the queue; a block calls beginContext, which makes the context on first
 * use and then makes it current. Picture planes become textures through createTexture, are handed
 * back with releaseTexture and are deleted by a later flush. Frame buffers are fetched by a key of
 * size and kind and come back under the same key. The caches have no lock of their own, so they
 * rely on being used from the queue.
 */
#include "broadcast/engine/GPU/GVVideoESContext.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "broadcast/engine/GPU/GVFrameBuffer.h"
#include "broadcast/engine/GPU/PXTextureDispatcher.h"
#include "os/core/Log.h"

// ---- GVTextureCache ----

GVTextureCache::~GVTextureCache() {
  for (auto& e : entries_) glDeleteTextures(1, &e.texture);
}

// Uploads one plane and returns its texture, still bound on the active unit. An idle entry of
// equal size and format is overwritten in place; otherwise a new texture is allocated and recorded
// as in use.
GLuint GVTextureCache::createTexture(const std::uint8_t* data, int stride, int width, int height, GLenum format) {
  int bpp = format == GL_LUMINANCE_ALPHA ? 2 : format == GL_RGBA ? 4 : 1;
  const std::uint8_t* pixels = data;
  // Rows padded past the picture (camera frames' rows are aligned) are read in place
  // where GL can be told the row length; otherwise they are packed into the scratch
  // buffer first, a copy of the frame more.
  static const bool rowLength = GVVideoESContext::deviceSupportsOpenGLESExtension("GL_EXT_unpack_subimage");
  const bool padded = data && stride != width * bpp;
  // The row length is given in pixels, so the stride must be a whole number of them: a 640-byte
  // stride at 2 bytes a pixel gives 320, while 641 bytes would go through the scratch buffer.
  const bool inPlace = padded && rowLength && stride % bpp == 0;
  if (inPlace) glPixelStorei(GL_UNPACK_ROW_LENGTH_EXT, stride / bpp);
  // Row length is context state and would skew later uploads, so it is put back to 0 on both
  // return paths, after the upload has read the pixels.
  struct ResetRowLength {
    bool on;
    ~ResetRowLength() {
      if (on) glPixelStorei(GL_UNPACK_ROW_LENGTH_EXT, 0);
    }
  } reset{inPlace};
  if (padded && !inPlace) {
    scratch_.resize(std::size_t(width) * bpp * height);
    for (int y = 0; y < height; ++y)
      std::memcpy(scratch_.data() + std::size_t(y) * width * bpp, data + std::size_t(y) * stride, std::size_t(width) * bpp);
    pixels = scratch_.data();
  }
  // GL's default alignment of 4 would take a packed row of 638 bytes to be 640 long and shear the
  // picture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (auto& e : entries_) {
    if (e.inUse || e.width != width || e.height != height || e.format != format) continue;
    e.inUse = e.reused = true;
    glBindTexture(GL_TEXTURE_2D, e.texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, pixels);
    return e.texture;
  }
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
  entries_.push_back({t, width, height, format, true, true});
  return t;
}

// Only marks the entry idle; the texture keeps its storage until it is taken again or flushed.
void GVTextureCache::releaseTexture(GLuint texture) {
  for (auto& e : entries_)
    if (e.texture == texture) e.inUse = false;
}

void GVTextureCache::flush() {
  // Textures idle since the previous flush go; the others wait for the next one.
  auto keep = std::partition(entries_.begin(), entries_.end(), [](const Entry& e) { return e.inUse || e.reused; });
  for (auto it = keep; it != entries_.end(); ++it) glDeleteTextures(1, &it->texture);
  entries_.erase(keep, entries_.end());
  // Clearing the mark starts a new period: a texture used and released before this flush survives
  // it, and goes at the next one if nobody takes it in between.
  for (auto& e : entries_) e.reused = false;
}

// ---- GVVideoESContext ----

const std::shared_ptr<GVVideoESContext>& GVVideoESContext::shareInstance() {
  // Lives for the rest of the process (never destroyed at exit, when the queues
  // it needs may already be gone).
  static auto* shared = new std::shared_ptr<GVVideoESContext>(std::make_shared<GVVideoESContext>());
  return *shared;
}

GVVideoESContext::GVVideoESContext() {
  // The member's own address serves as the key, so it differs between contexts and one context's
  // queue is not mistaken for another's.
  contextKey_ = &contextKey_;
  handleQueue_ = os::SerialQueue::create("context_queue", os::QueueThread::Dedicated);
  handleQueue_->setSpecific(contextKey_, this);
}

GVVideoESContext::~GVVideoESContext() {
  // The GL objects go with the context on its own thread.
  auto cache = std::move(textureCache_);
  auto ctx = std::move(context_);
  auto buffers = std::move(frameBuffeCache_);
  if (!ctx) return;
  handleQueue_->sync([&] {
    ctx->makeCurrent();
    buffers.clear();
    cache.reset();
    // The context is let go on the queue's thread before ctx, the local reference, is dropped on
    // return.
    os::gfx::GLContext::clearCurrent();
  });
}

bool GVVideoESContext::onContextQueue() const { return os::Queue::getSpecific(contextKey_) == this; }

void GVVideoESContext::runAsynchronizeOnCurrentContextQueue(std::function<void()> block) {
  if (!block) return;
  // A block posted from the queue itself runs at once, ahead of work already waiting, and has
  // finished when this returns.
  if (onContextQueue()) {
    block();
    return;
  }
  handleQueue_->async(std::move(block));
}

void GVVideoESContext::runsynchronizeOnCurrentContextQueue(const std::function<void()>& block) {
  if (!block) return;
  // Running inline lets GL helpers nest: a nested call does not wait behind the very block that is
  // making it.
  if (onContextQueue()) {
    block();
    return;
  }
  handleQueue_->sync(block);
}

os::gfx::GLContext* GVVideoESContext::context() {
  if (!contextTried_) {
    // Set before the attempt, so a failure is not retried and later calls just return null. The
    // share group therefore has to be given before the first call.
    contextTried_ = true;
    os::gfx::GLContext* share = nullptr;
    if (shaderGroup_) {
      // The group's context is fetched on the group's own queue, which also creates it there if it
      // does not exist yet.
      shaderGroup_->runsynchronizeOnCurrentContextQueue([&] { share = shaderGroup_->context(); });
    }
    context_ = os::gfx::GLContext::create(share);
    if (!context_) {
      os::log("pexorastream sdk create GL context fail: " + os::gfx::GLContext::lastError());
      return nullptr;
    }
    context_->makeCurrent();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
  }
  return context_.get();
}

void GVVideoESContext::beginContext() {
  if (auto* c = context()) c->makeCurrent();
}

GVTextureCache* GVVideoESContext::coreVideoTextureCache() {
  if (!textureCache_) textureCache_ = std::make_unique<GVTextureCache>();
  return textureCache_.get();
}

void GVVideoESContext::flushTextureCache() {
  if (!textureCache_) return;
  runsynchronizeOnCurrentContextQueue([this] {
    beginContext();
    textureCache_->flush();
  });
}

// Size and kind as text: 1280 by 720 with a framebuffer gives "{1280, 720}-FBO". Fetch and return
// must both build the key here, or returned buffers would not be found again.
std::string GVVideoESContext::frameBufferKey(GVSize size, bool onlyTexture) {
  char text[96];
  std::snprintf(text, sizeof text, "{%g, %g}-%s", size.width, size.height, onlyTexture ? "texure" : "FBO");
  return text;
}

std::vector<std::shared_ptr<GVFrameBuffer>>& GVVideoESContext::frameBufferQueueWithHash(const std::string& key) {
  return frameBuffeCache_[key];
}

std::shared_ptr<GVFrameBuffer> GVVideoESContext::fetchFrameBufferWithSize_onlyTexture(GVSize size, bool onlyTexture) {
  auto& queue = frameBufferQueueWithHash(frameBufferKey(size, onlyTexture));
  if (!queue.empty()) {
    // Returns go in at the front and fetches take from the back, so the buffer idle longest is
    // reused first. It still holds its old picture, and its count is left for the taker to raise.
    auto buffer = queue.back();
    queue.pop_back();
    return buffer;
  }
  return std::make_shared<GVFrameBuffer>(size, onlyTexture);
}

void GVVideoESContext::returnFrameBufferToCache(const std::shared_ptr<GVFrameBuffer>& buffer) {
  if (!buffer || !buffer->availeFrameBuffer) return;
  auto& queue = frameBufferQueueWithHash(frameBufferKey(buffer->size(), buffer->onlyTexture()));
  queue.insert(queue.begin(), buffer);
}

void GVVideoESContext::cleanFrameBufferCache() {
  // Drops the idle buffers only; one that is held elsewhere lives on and can still be returned
  // later.
  runsynchronizeOnCurrentContextQueue([this] { frameBuffeCache_.clear(); });
}

std::size_t GVVideoESContext::idleFrameBufferCount() const {
  std::size_t n = 0;
  for (auto& [key, queue] : frameBuffeCache_) n += queue.size();
  return n;
}

std::uint32_t GVVideoESContext::configVideiOutPut(const std::vector<std::uint32_t>& availableFormats) {
  std::uint32_t chosen = kPixelFormat420v;
  bool full = std::find(availableFormats.begin(), availableFormats.end(), kPixelFormat420f) != availableFormats.end();
  if (full) chosen = kPixelFormat420f;
  // Recorded before the conversion program is configured, since that program has to match the
  // chosen range. An empty list of formats ends up as video range.
  fullYUV_ = full;
  PXTextureDispatcher::shareInstance()->configYUVProgram();
  return chosen;
}

// Reads the extension list once per process, on the shared context's queue, and answers from that
// copy afterwards. Without a context the list stays empty and the answer is false.
bool GVVideoESContext::deviceSupportsOpenGLESExtension(const std::string& extension) {
  static std::once_flag once;
  static std::string list;
  std::call_once(once, [] {
    auto& shared = shareInstance();
    shared->runsynchronizeOnCurrentContextQueue([&] {
      if (auto* c = shared->context()) list = " " + c->extensions() + " ";
    });
  });
  // The spaces on both sides make whole names match, so a name that is merely the beginning of a
  // longer one is not found.
  return list.find(" " + extension + " ") != std::string::npos;
}
