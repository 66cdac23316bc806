#include "os/gfx/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

// The renderer (a library EGL loads at run time) keeps per-thread state in dynamic
// thread-local blocks that the C library allocates with malloc. The sanitizer
// runtime of this compiler (GCC 12) takes such a block that happens to start 16
// bytes past a page boundary for the header of a C library older than 2.25, reads
// a start and a length from the allocator's own bytes before it, and its leak check
// scans that range at exit: its tracer dies on the first unmapped page ("Tracer caught
// signal 11 ... LeakSanitizer has encountered a fatal error"). Where a thread's
// blocks fall is up to the allocator, and the context threads live as long as the
// process, so any process that drew could end that way. Not recording dynamic blocks
// at all is the remedy: what our own code keeps per thread is in static TLS, which
// the check still reads. Weak, so a program that declares its own options keeps them.
extern "C" __attribute__((weak, used)) const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

namespace os::gfx {

namespace {

// Mesa's software renderer (llvmpipe) draws each pass on worker threads, one a
// processor, unless LP_NUM_THREADS says otherwise. For passes as small as a phone
// picture's, a few a frame, the workers cost about a quarter more CPU than drawing on
// the thread that flushes the pass (each pass wakes them all; they share cores with
// everything else) and only shorten a frame by a few milliseconds. The renderer reads
// the variable once, when its display is made, and the environment may only be
// changed while one thread runs: this is set before main(). A value already in the
// environment is kept; a graphics processor's driver ignores it.
[[maybe_unused]] const bool kSoftwareRendererDrawsInline = [] { return ::setenv("LP_NUM_THREADS", "0", 0) == 0; }();

std::mutex& displayMutex() {
  static std::mutex m;
  return m;
}
std::string& errorText() {
  static std::string e;
  return e;
}

// One display for the process, initialised on first use and kept.
EGLDisplay display() {
  static EGLDisplay d = [] {
    EGLDisplay dpy = EGL_NO_DISPLAY;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY) dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major = 0, minor = 0;
    if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, &major, &minor)) {
      errorText() = "no EGL display";
      return EGLDisplay(EGL_NO_DISPLAY);
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    return dpy;
  }();
  return d;
}

}  // namespace

const std::string& GLContext::lastError() { return errorText(); }

std::shared_ptr<GLContext> GLContext::create(const GLContext* shareWith) {
  std::lock_guard lock(displayMutex());
  EGLDisplay dpy = display();
  if (dpy == EGL_NO_DISPLAY) return nullptr;
  const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                  EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(dpy, configAttribs, &config, 1, &count) || count < 1) config = nullptr;
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext share = shareWith ? EGLContext(shareWith->context_) : EGL_NO_CONTEXT;
  EGLContext ctx = eglCreateContext(dpy, config ? config : EGLConfig(nullptr), share, contextAttribs);
  if (ctx == EGL_NO_CONTEXT) {
    errorText() = "eglCreateContext failed: " + std::to_string(eglGetError());
    return nullptr;
  }
  std::shared_ptr<GLContext> c(new GLContext);
  c->context_ = ctx;
  return c;
}

GLContext::~GLContext() {
  if (!context_) return;
  if (isCurrent()) clearCurrent();
  eglDestroyContext(display(), EGLContext(context_));
}

bool GLContext::makeCurrent() {
  if (isCurrent()) return true;
  return eglMakeCurrent(display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGLContext(context_)) == EGL_TRUE;
}

bool GLContext::isCurrent() const { return context_ && eglGetCurrentContext() == EGLContext(context_); }

void GLContext::clearCurrent() {
  if (eglGetCurrentContext() != EGL_NO_CONTEXT)
    eglMakeCurrent(display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

std::string GLContext::extensions() {
  if (!makeCurrent()) return {};
  const auto* s = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  return s ? s : "";
}

bool GLContext::hasExtension(const std::string& name) {
  std::string all = " " + extensions() + " ";
  return all.find(" " + name + " ") != std::string::npos;
}

std::string GLContext::renderer() {
  if (!makeCurrent()) return {};
  const auto* s = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return s ? s : "";
}

// ---- GLProgram ----

GLProgram::GLProgram(std::string vertexShader, std::string fragmentShader)
    : vertexSource_(std::move(vertexShader)), fragmentSource_(std::move(fragmentShader)) {
  program_ = glCreateProgram();
  if (!compile(&vertexShader_, GL_VERTEX_SHADER, vertexSource_, vertexLog_)) vertexShader_ = 0;
  if (!compile(&fragmentShader_, GL_FRAGMENT_SHADER, fragmentSource_, fragmentLog_)) fragmentShader_ = 0;
  if (vertexShader_) glAttachShader(program_, vertexShader_);
  if (fragmentShader_) glAttachShader(program_, fragmentShader_);
}

GLProgram::~GLProgram() {
  if (vertexShader_) glDeleteShader(vertexShader_);
  if (fragmentShader_) glDeleteShader(fragmentShader_);
  if (program_) glDeleteProgram(program_);
}

bool GLProgram::compile(GLuint* shader, GLenum type, const std::string& source, std::string& log) {
  *shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(*shader, 1, &text, nullptr);
  glCompileShader(*shader);
  GLint ok = 0, length = 0;
  glGetShaderiv(*shader, GL_COMPILE_STATUS, &ok);
  glGetShaderiv(*shader, GL_INFO_LOG_LENGTH, &length);
  if (length > 1) {
    std::string text(std::size_t(length), '\0');
    glGetShaderInfoLog(*shader, length, nullptr, text.data());
    text.resize(std::strlen(text.c_str()));
    log = text;
  }
  if (!ok) {
    glDeleteShader(*shader);
    *shader = 0;
    return false;
  }
  return true;
}

void GLProgram::addAttribute(const std::string& name) {
  if (std::find(attributes_.begin(), attributes_.end(), name) != attributes_.end()) return;
  attributes_.push_back(name);
  glBindAttribLocation(program_, GLuint(attributes_.size() - 1), name.c_str());
}

GLuint GLProgram::attributeIndex(const std::string& name) const {
  auto it = std::find(attributes_.begin(), attributes_.end(), name);
  return GLuint(it - attributes_.begin());
}

GLint GLProgram::uniformIndex(const std::string& name) const { return glGetUniformLocation(program_, name.c_str()); }

bool GLProgram::link() {
  if (!vertexShader_ || !fragmentShader_) return false;
  glLinkProgram(program_);
  GLint ok = 0, length = 0;
  glGetProgramiv(program_, GL_LINK_STATUS, &ok);
  glGetProgramiv(program_, GL_INFO_LOG_LENGTH, &length);
  if (length > 1) {
    std::string text(std::size_t(length), '\0');
    glGetProgramInfoLog(program_, length, nullptr, text.data());
    programLog_ = text.c_str();
  }
  if (!ok) return false;
  glDeleteShader(vertexShader_);
  glDeleteShader(fragmentShader_);
  vertexShader_ = fragmentShader_ = 0;
  linked_ = true;
  return true;
}

void GLProgram::use() { glUseProgram(program_); }

void GLProgram::validate() {
  glValidateProgram(program_);
  GLint length = 0;
  glGetProgramiv(program_, GL_INFO_LOG_LENGTH, &length);
  if (length > 1) {
    std::string text(std::size_t(length), '\0');
    glGetProgramInfoLog(program_, length, nullptr, text.data());
    programLog_ = text.c_str();
  }
}

}  // namespace os::gfx
