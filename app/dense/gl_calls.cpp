#include "app/dense/gl_calls.h"

#include <type_traits>

#include "app/dense/mesh_renderer.h"
#include "app/foundation/log.h"

namespace lumetra::cloudview {

namespace {

GLuint Compile(const GlCalls& gl, GLenum kind, const char* source) {
  const GLuint shader = gl.createShader(kind);
  gl.shaderSource(shader, 1, &source, nullptr);
  gl.compileShader(shader);
  GLint ok = 0;
  gl.getShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char text[1024] = {};
    gl.getShaderInfoLog(shader, sizeof text, nullptr, text);
    LogError("dense", "shader not compiled: %s", text);
    gl.deleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

bool LoadGlCalls(GlCalls& gl, void* (*loader)(const char*)) {
  if (!loader) return false;
  bool ok = true;
  const auto L = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(loader(name));
    ok = ok && fn != nullptr;
  };
  L(gl.createShader, "glCreateShader"), L(gl.shaderSource, "glShaderSource"), L(gl.compileShader, "glCompileShader");
  L(gl.getShaderiv, "glGetShaderiv"), L(gl.deleteShader, "glDeleteShader"), L(gl.createProgram, "glCreateProgram");
  L(gl.attachShader, "glAttachShader"), L(gl.linkProgram, "glLinkProgram"), L(gl.getProgramiv, "glGetProgramiv");
  L(gl.deleteProgram, "glDeleteProgram"), L(gl.useProgram, "glUseProgram");
  L(gl.getUniformLocation, "glGetUniformLocation"), L(gl.uniform1i, "glUniform1i"), L(gl.uniform1f, "glUniform1f");
  L(gl.uniform2f, "glUniform2f"), L(gl.uniform3f, "glUniform3f"), L(gl.uniform4f, "glUniform4f");
  L(gl.uniformMatrix3fv, "glUniformMatrix3fv"), L(gl.activeTexture, "glActiveTexture");
  L(gl.getShaderInfoLog, "glGetShaderInfoLog"), L(gl.getProgramInfoLog, "glGetProgramInfoLog");
  L(gl.genVertexArrays, "glGenVertexArrays");
  L(gl.bindVertexArray, "glBindVertexArray"), L(gl.deleteVertexArrays, "glDeleteVertexArrays");
  L(gl.genBuffers, "glGenBuffers"), L(gl.bindBuffer, "glBindBuffer"), L(gl.bufferData, "glBufferData");
  L(gl.deleteBuffers, "glDeleteBuffers"), L(gl.enableVertexAttribArray, "glEnableVertexAttribArray");
  L(gl.vertexAttribPointer, "glVertexAttribPointer"), L(gl.genFramebuffers, "glGenFramebuffers");
  L(gl.bindFramebuffer, "glBindFramebuffer"), L(gl.framebufferTexture2D, "glFramebufferTexture2D");
  L(gl.checkFramebufferStatus, "glCheckFramebufferStatus"), L(gl.deleteFramebuffers, "glDeleteFramebuffers");
  L(gl.genRenderbuffers, "glGenRenderbuffers"), L(gl.bindRenderbuffer, "glBindRenderbuffer");
  L(gl.renderbufferStorage, "glRenderbufferStorage"), L(gl.framebufferRenderbuffer, "glFramebufferRenderbuffer");
  L(gl.deleteRenderbuffers, "glDeleteRenderbuffers");
  return ok;
}

GLuint BuildProgram(const GlCalls& gl, const char* vertexSource, const char* fragmentSource) {
  const GLuint vs = Compile(gl, GL_VERTEX_SHADER, vertexSource);
  const GLuint fs = Compile(gl, GL_FRAGMENT_SHADER, fragmentSource);
  if (!vs || !fs) {
    if (vs) gl.deleteShader(vs);
    if (fs) gl.deleteShader(fs);
    return 0;
  }
  const GLuint p = gl.createProgram();
  gl.attachShader(p, vs);
  gl.attachShader(p, fs);
  gl.linkProgram(p);
  gl.deleteShader(vs);
  gl.deleteShader(fs);
  GLint linked = 0;
  gl.getProgramiv(p, GL_LINK_STATUS, &linked);
  if (!linked) {
    char text[1024] = {};
    gl.getProgramInfoLog(p, sizeof text, nullptr, text);
    LogError("dense", "shader program not linked: %s", text);
    gl.deleteProgram(p);
    return 0;
  }
  return p;
}

bool BindRenderTarget(const GlCalls& gl, RenderTarget& t, int width, int height, bool withDepth) {
  if (!t.colour || t.width != width || t.height != height) {
    GLint texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    if (!t.colour) glGenTextures(1, &t.colour);
    glBindTexture(GL_TEXTURE_2D, t.colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    if (withDepth) {
      if (!t.depth) gl.genRenderbuffers(1, &t.depth);
      gl.bindRenderbuffer(GL_RENDERBUFFER, t.depth);
      gl.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
      gl.bindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    if (!t.framebuffer) gl.genFramebuffers(1, &t.framebuffer);
    gl.bindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.colour, 0);
    if (withDepth) gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    t.width = width;
    t.height = height;
  }
  gl.bindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
  return gl.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

}  // namespace lumetra::cloudview
