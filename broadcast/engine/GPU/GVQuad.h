#pragma once
// The full-screen quad every GL pass of the engine draws, and the pass-through
// program that copies a texture onto it (the preview and the encoder's writer).

#include "os/gfx/GLContext.h"

namespace gv {

// Triangle-strip corners of the whole target, in clip coordinates.
inline constexpr GLfloat kFullScreenQuad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};

// A static vertex buffer of four 2D points (a quad's positions or texture coordinates).
inline GLuint makeQuadVBO(const GLfloat* points) {
  GLuint vbo = 0;
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof(GLfloat) * 8, points, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return vbo;
}

inline constexpr const char* kPassThroughVertexShader = R"(
attribute vec4 position;
attribute vec4 inputTextureCoordinate;
uniform mat4 uMat;
varying vec2 textureCoordinate;
void main() {
  gl_Position = uMat * position;
  textureCoordinate = inputTextureCoordinate.xy;
}
)";

// A high-precision sampler: the copy is the same, without the trip of each texel
// through a half float that a low-precision one costs where GL runs on the processor.
inline constexpr const char* kPassThroughFragmentShader = R"(
varying highp vec2 textureCoordinate;
uniform highp sampler2D inputImageTexture;
void main() {
  gl_FragColor = texture2D(inputImageTexture, textureCoordinate);
}
)";

}  // namespace gv
