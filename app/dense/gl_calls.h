#pragma once
// The OpenGL entry points beyond version 1.1 that the cloud viewer's
// renderers use, looked up by name once, and the shader program build.
#include <GL/gl.h>

#include <cstddef>

namespace lumetra::cloudview {

struct GlCalls {
  GLuint (*createShader)(GLenum);
  void (*shaderSource)(GLuint, GLsizei, const char* const*, const GLint*);
  void (*compileShader)(GLuint);
  void (*getShaderiv)(GLuint, GLenum, GLint*);
  void (*deleteShader)(GLuint);
  GLuint (*createProgram)();
  void (*attachShader)(GLuint, GLuint);
  void (*linkProgram)(GLuint);
  void (*getProgramiv)(GLuint, GLenum, GLint*);
  void (*deleteProgram)(GLuint);
  void (*useProgram)(GLuint);
  GLint (*getUniformLocation)(GLuint, const char*);
  void (*uniform1i)(GLint, GLint);
  void (*uniform1f)(GLint, GLfloat);
  void (*uniform2f)(GLint, GLfloat, GLfloat);
  void (*uniform3f)(GLint, GLfloat, GLfloat, GLfloat);
  void (*uniform4f)(GLint, GLfloat, GLfloat, GLfloat, GLfloat);
  void (*uniformMatrix3fv)(GLint, GLsizei, GLboolean, const GLfloat*);
  void (*activeTexture)(GLenum);
  void (*getShaderInfoLog)(GLuint, GLsizei, GLsizei*, char*);
  void (*getProgramInfoLog)(GLuint, GLsizei, GLsizei*, char*);
  void (*genVertexArrays)(GLsizei, GLuint*);
  void (*bindVertexArray)(GLuint);
  void (*deleteVertexArrays)(GLsizei, const GLuint*);
  void (*genBuffers)(GLsizei, GLuint*);
  void (*bindBuffer)(GLenum, GLuint);
  void (*bufferData)(GLenum, ptrdiff_t, const void*, GLenum);
  void (*deleteBuffers)(GLsizei, const GLuint*);
  void (*enableVertexAttribArray)(GLuint);
  void (*vertexAttribPointer)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*);
  void (*genFramebuffers)(GLsizei, GLuint*);
  void (*bindFramebuffer)(GLenum, GLuint);
  void (*framebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint);
  GLenum (*checkFramebufferStatus)(GLenum);
  void (*deleteFramebuffers)(GLsizei, const GLuint*);
  void (*genRenderbuffers)(GLsizei, GLuint*);
  void (*bindRenderbuffer)(GLenum, GLuint);
  void (*renderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei);
  void (*framebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint);
  void (*deleteRenderbuffers)(GLsizei, const GLuint*);
};

struct RenderTarget;

// Fills every entry point through the loader; false when any is missing.
bool LoadGlCalls(GlCalls& gl, void* (*loader)(const char*));
// The linked program of the two sources, 0 when a shader does not compile or
// the program does not link (the shaders are deleted either way).
GLuint BuildProgram(const GlCalls& gl, const char* vertexSource, const char* fragmentSource);
// Makes the target (again when its size differs) and binds its framebuffer;
// false when the framebuffer is not complete.
bool BindRenderTarget(const GlCalls& gl, RenderTarget& target, int width, int height, bool withDepth);

}  // namespace lumetra::cloudview
