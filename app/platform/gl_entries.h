#pragma once
// The OpenGL functions the window program calls, found through GLFW's lookup.
//
// `GlProcAddress` is the one lookup by name. `CurrentGl` gives the table of
// the calling thread's current context: every function of `LUMETRA_GL_ENTRIES`
// looked up once, on the first call with that context current, and kept for
// the process. A function the context does not offer is null in the table;
// each user checks the ones it needs before drawing. Without a current context
// the table is empty (all null) and nothing is looked up. Contexts are told
// apart by GLFW's handle: one made later at the address of a destroyed one
// finds that one's table, which is the same, since GLX gives every context of
// the process the same functions.
//
// The table spells the signatures with its own names of the GL types (the
// same C types as the system headers') so that it does not depend on which of
// GL/gl.h and GL/glcorearb.h a file included first.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct __GLsync;

// The entry point of the current context by name, null when the context does
// not offer it or no context is current.
void* GlProcAddress(const char* name);

// True when the calling thread has a current OpenGL context.
bool GlContextCurrent();

// The calling thread's current OpenGL context, null when none; objects that
// belong to one context (vertex arrays) are kept per context by it.
void* GlCurrentContext();

// Every function of the table: result, field, GL name, parameter types.
#define LUMETRA_GL_ENTRIES(X) \
  X(void, activeTexture, glActiveTexture, (GLenum)) \
  X(void, attachShader, glAttachShader, (GLuint, GLuint)) \
  X(void, begin, glBegin, (GLenum)) \
  X(void, beginQuery, glBeginQuery, (GLenum, GLuint)) \
  X(void, bindAttribLocation, glBindAttribLocation, (GLuint, GLuint, const GLchar*)) \
  X(void, bindBuffer, glBindBuffer, (GLenum, GLuint)) \
  X(void, bindFramebuffer, glBindFramebuffer, (GLenum, GLuint)) \
  X(void, bindRenderbuffer, glBindRenderbuffer, (GLenum, GLuint)) \
  X(void, bindTexture, glBindTexture, (GLenum, GLuint)) \
  X(void, bindVertexArray, glBindVertexArray, (GLuint)) \
  X(void, blendFunc, glBlendFunc, (GLenum, GLenum)) \
  X(void, blitFramebuffer, glBlitFramebuffer,                                                                 \
    (GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum))                             \
  X(void, bufferData, glBufferData, (GLenum, GLsizeiptr, const void*, GLenum)) \
  X(GLenum, checkFramebufferStatus, glCheckFramebufferStatus, (GLenum)) \
  X(void, clear, glClear, (GLbitfield)) \
  X(void, clearColor, glClearColor, (GLfloat, GLfloat, GLfloat, GLfloat)) \
  X(void, clearStencil, glClearStencil, (GLint)) \
  X(GLenum, clientWaitSync, glClientWaitSync, (GLsync, GLbitfield, GLuint64)) \
  X(void, color4f, glColor4f, (GLfloat, GLfloat, GLfloat, GLfloat)) \
  X(void, colorMask, glColorMask, (GLboolean, GLboolean, GLboolean, GLboolean)) \
  X(void, compileShader, glCompileShader, (GLuint)) \
  X(GLuint, createProgram, glCreateProgram, ()) \
  X(GLuint, createShader, glCreateShader, (GLenum)) \
  X(void, deleteBuffers, glDeleteBuffers, (GLsizei, const GLuint*)) \
  X(void, deleteFramebuffers, glDeleteFramebuffers, (GLsizei, const GLuint*)) \
  X(void, deleteProgram, glDeleteProgram, (GLuint)) \
  X(void, deleteRenderbuffers, glDeleteRenderbuffers, (GLsizei, const GLuint*)) \
  X(void, deleteShader, glDeleteShader, (GLuint)) \
  X(void, deleteSync, glDeleteSync, (GLsync)) \
  X(void, deleteTextures, glDeleteTextures, (GLsizei, const GLuint*)) \
  X(void, deleteVertexArrays, glDeleteVertexArrays, (GLsizei, const GLuint*)) \
  X(void, disable, glDisable, (GLenum)) \
  X(void, drawArrays, glDrawArrays, (GLenum, GLint, GLsizei)) \
  X(void, drawBuffer, glDrawBuffer, (GLenum)) \
  X(void, drawPixels, glDrawPixels, (GLsizei, GLsizei, GLenum, GLenum, const void*)) \
  X(void, enable, glEnable, (GLenum)) \
  X(void, enableVertexAttribArray, glEnableVertexAttribArray, (GLuint)) \
  X(void, end, glEnd, ()) \
  X(void, endQuery, glEndQuery, (GLenum)) \
  X(GLsync, fenceSync, glFenceSync, (GLenum, GLbitfield)) \
  X(void, finish, glFinish, ()) \
  X(void, framebufferRenderbuffer, glFramebufferRenderbuffer, (GLenum, GLenum, GLenum, GLuint)) \
  X(void, framebufferTexture2D, glFramebufferTexture2D, (GLenum, GLenum, GLenum, GLuint, GLint)) \
  X(void, genBuffers, glGenBuffers, (GLsizei, GLuint*)) \
  X(void, genFramebuffers, glGenFramebuffers, (GLsizei, GLuint*)) \
  X(void, genQueries, glGenQueries, (GLsizei, GLuint*)) \
  X(void, genRenderbuffers, glGenRenderbuffers, (GLsizei, GLuint*)) \
  X(void, genTextures, glGenTextures, (GLsizei, GLuint*)) \
  X(void, genVertexArrays, glGenVertexArrays, (GLsizei, GLuint*)) \
  X(void, getBooleanv, glGetBooleanv, (GLenum, GLboolean*)) \
  X(GLenum, getError, glGetError, ()) \
  X(void, getFloatv, glGetFloatv, (GLenum, GLfloat*)) \
  X(void, getIntegerv, glGetIntegerv, (GLenum, GLint*)) \
  X(void, getProgramInfoLog, glGetProgramInfoLog, (GLuint, GLsizei, GLsizei*, GLchar*)) \
  X(void, getProgramiv, glGetProgramiv, (GLuint, GLenum, GLint*)) \
  X(void, getQueryObjectiv, glGetQueryObjectiv, (GLuint, GLenum, GLint*)) \
  X(void, getQueryObjectui64v, glGetQueryObjectui64v, (GLuint, GLenum, GLuint64*)) \
  X(void, getShaderInfoLog, glGetShaderInfoLog, (GLuint, GLsizei, GLsizei*, GLchar*)) \
  X(void, getShaderiv, glGetShaderiv, (GLuint, GLenum, GLint*)) \
  X(const GLubyte*, getString, glGetString, (GLenum)) \
  X(void, getTexImage, glGetTexImage, (GLenum, GLint, GLenum, GLenum, void*)) \
  X(GLint, getUniformLocation, glGetUniformLocation, (GLuint, const GLchar*)) \
  X(GLboolean, isEnabled, glIsEnabled, (GLenum)) \
  X(GLboolean, isFramebuffer, glIsFramebuffer, (GLuint)) \
  X(GLboolean, isTexture, glIsTexture, (GLuint)) \
  X(void, linkProgram, glLinkProgram, (GLuint)) \
  X(void, loadIdentity, glLoadIdentity, ()) \
  X(void, matrixMode, glMatrixMode, (GLenum)) \
  X(void, multiDrawArrays, glMultiDrawArrays, (GLenum, const GLint*, const GLsizei*, GLsizei)) \
  X(void, ortho, glOrtho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)) \
  X(void, pixelStorei, glPixelStorei, (GLenum, GLint)) \
  X(void, readBuffer, glReadBuffer, (GLenum)) \
  X(void, readPixels, glReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)) \
  X(void, renderbufferStorage, glRenderbufferStorage, (GLenum, GLenum, GLsizei, GLsizei)) \
  X(void, scissor, glScissor, (GLint, GLint, GLsizei, GLsizei)) \
  X(void, shaderSource, glShaderSource, (GLuint, GLsizei, const GLchar* const*, const GLint*)) \
  X(void, stencilFunc, glStencilFunc, (GLenum, GLint, GLuint)) \
  X(void, stencilMask, glStencilMask, (GLuint)) \
  X(void, stencilOp, glStencilOp, (GLenum, GLenum, GLenum)) \
  X(void, texCoord2f, glTexCoord2f, (GLfloat, GLfloat)) \
  X(void, texImage2D, glTexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)) \
  X(void, texParameteri, glTexParameteri, (GLenum, GLenum, GLint)) \
  X(void, texSubImage2D, glTexSubImage2D,                                                                     \
    (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*))                             \
  X(void, translated, glTranslated, (GLdouble, GLdouble, GLdouble)) \
  X(void, uniform1f, glUniform1f, (GLint, GLfloat)) \
  X(void, uniform1i, glUniform1i, (GLint, GLint)) \
  X(void, uniform2f, glUniform2f, (GLint, GLfloat, GLfloat)) \
  X(void, uniform3f, glUniform3f, (GLint, GLfloat, GLfloat, GLfloat)) \
  X(void, uniform4f, glUniform4f, (GLint, GLfloat, GLfloat, GLfloat, GLfloat)) \
  X(void, uniformMatrix3fv, glUniformMatrix3fv, (GLint, GLsizei, GLboolean, const GLfloat*)) \
  X(void, useProgram, glUseProgram, (GLuint)) \
  X(void, vertex2f, glVertex2f, (GLfloat, GLfloat)) \
  X(void, vertexAttribPointer, glVertexAttribPointer, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)) \
  X(void, viewport, glViewport, (GLint, GLint, GLsizei, GLsizei)) \
  X(void, windowPos2i, glWindowPos2i, (GLint, GLint))

namespace lumetra::platform {

struct GlEntries {
  using GLenum = unsigned int;
  using GLbitfield = unsigned int;
  using GLuint = unsigned int;
  using GLint = int;
  using GLsizei = int;
  using GLboolean = unsigned char;
  using GLubyte = unsigned char;
  using GLchar = char;
  using GLfloat = float;
  using GLdouble = double;
  using GLsizeiptr = std::ptrdiff_t;
  using GLuint64 = std::uint64_t;
  using GLsync = ::__GLsync*;

#define LUMETRA_GL_FIELD(result, field, name, params) result(*field) params = nullptr;
  LUMETRA_GL_ENTRIES(LUMETRA_GL_FIELD)
#undef LUMETRA_GL_FIELD

  // The entry point of the named function ("glViewport"), null when the
  // context lacks it or the table does not name it.
  void* ByName(const char* name) const;
};

// The table of the calling thread's current context (see above).
const GlEntries& CurrentGl();

// Links a program of one vertex and one fragment shader with the table's
// functions: the program, or 0 when a shader does not compile or the program
// does not link. Each failure goes to failed, where given, as "shader not
// compiled: <driver's log>" or "shader program not linked: <driver's log>".
// The shaders are deleted either way; a table without the status queries
// takes every step as done, one without the deletes or logs skips them.
GlEntries::GLuint BuildGlProgram(const GlEntries& gl, const char* vertexSource, const char* fragmentSource,
                                 const std::function<void(const std::string&)>& failed = {});

}  // namespace lumetra::platform
