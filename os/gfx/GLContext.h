#pragma once
// os::gfx::GLContext — an OpenGL ES 2 context through EGL, without a window: the
// surfaceless platform (Mesa; llvmpipe when no GPU is there). Contexts made with a
// `shareWith` context share its textures, buffers and programs (one share group),
// so a picture drawn by one context can be sampled by another.
//
// A context is current on at most one thread at a time: the thread that uses it
// makes it current first (makeCurrent) and the owner keeps every use on one serial
// queue. Pictures are read back with glReadPixels; nothing is presented to a screen.
//
// GLProgram is the shader facility: a vertex and a fragment shader text, attribute
// names bound to indices in the order they were added, link, look-ups by name, and
// the three logs when something fails.

#include <GLES2/gl2.h>

#include <memory>
#include <string>
#include <vector>

namespace os::gfx {

class GLContext {
 public:
  // A new context in `shareWith`'s share group (a new group when null). Null when
  // EGL or OpenGL ES 2 cannot be had here (see lastError()).
  static std::shared_ptr<GLContext> create(const GLContext* shareWith = nullptr);
  static const std::string& lastError();
  ~GLContext();
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  // Makes this context current on the calling thread (nothing when it already is).
  bool makeCurrent();
  bool isCurrent() const;
  // Leaves the calling thread without a current context.
  static void clearCurrent();

  // The renderer's extension list (this context made current on the calling thread).
  std::string extensions();
  bool hasExtension(const std::string& name);
  std::string renderer();

  void* nativeContext() const { return context_; }

 private:
  GLContext() = default;
  void* context_ = nullptr;
};

class GLProgram {
 public:
  GLProgram(std::string vertexShader, std::string fragmentShader);
  ~GLProgram();
  GLProgram(const GLProgram&) = delete;
  GLProgram& operator=(const GLProgram&) = delete;

  // Attribute names get indices 0, 1, ... in the order added (before link()).
  void addAttribute(const std::string& name);
  GLuint attributeIndex(const std::string& name) const;
  GLint uniformIndex(const std::string& name) const;
  // Compiles both shaders and links; false on any failure (the logs tell why).
  bool link();
  bool linked() const { return linked_; }
  void use();
  void validate();
  GLuint name() const { return program_; }

  const std::string& programLog() const { return programLog_; }
  const std::string& vertexShaderLog() const { return vertexLog_; }
  const std::string& fragmentShaderLog() const { return fragmentLog_; }

 private:
  bool compile(GLuint* shader, GLenum type, const std::string& source, std::string& log);
  std::string vertexSource_, fragmentSource_;
  std::vector<std::string> attributes_;
  GLuint program_ = 0, vertexShader_ = 0, fragmentShader_ = 0;
  bool linked_ = false;
  std::string programLog_, vertexLog_, fragmentLog_;
};

}  // namespace os::gfx
