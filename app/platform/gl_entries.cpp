/*
 * Looks up OpenGL functions through GLFW, keeps one table of them per context and builds shader
 * programs with such a table. LUMETRA_GL_ENTRIES holds the list of functions, and the macros
 * passed to it expand that list into the filling code and the search by name. A table is filled
 * when its context is first seen current, and BuildGlProgram takes the table as an argument, so it
 * must belong to the context current at the call.
 */
#include "app/platform/gl_entries.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

// GLFW needs a current context on the calling thread for this, and the address may be valid for
// that context alone.
void* GlProcAddress(const char* name) { return reinterpret_cast<void*>(glfwGetProcAddress(name)); }

bool GlContextCurrent() { return glfwGetCurrentContext() != nullptr; }

void* GlCurrentContext() { return glfwGetCurrentContext(); }

namespace lumetra::platform {

namespace {

void Fill(GlEntries& gl) {
#define LUMETRA_GL_LOOK_UP(result, field, name, params) \
  gl.field = reinterpret_cast<decltype(gl.field)>(GlProcAddress(#name));
  LUMETRA_GL_ENTRIES(LUMETRA_GL_LOOK_UP)
#undef LUMETRA_GL_LOOK_UP
}

}  // namespace

void* GlEntries::ByName(const char* name) const {
#define LUMETRA_GL_BY_NAME(result, field, glName, params) \
  if (std::strcmp(name, #glName) == 0) return reinterpret_cast<void*>(field);
  LUMETRA_GL_ENTRIES(LUMETRA_GL_BY_NAME)
#undef LUMETRA_GL_BY_NAME
  return nullptr;
}

const GlEntries& CurrentGl() {
  static const GlEntries none{};
  // The last table this thread used, so that a frame's calls take no lock.
  thread_local const void* lastContext = nullptr;
  // Set together with lastContext, so it is non-null whenever a non-null context matches.
  thread_local const GlEntries* lastTable = nullptr;
  const void* context = GlCurrentContext();
  if (!context) return none;
  if (context == lastContext) return *lastTable;
  static std::mutex mutex;
  static std::map<const void*, std::unique_ptr<GlEntries>> tables;
  // Held through Fill as well, so no other thread can pick up a half-filled table.
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<GlEntries>& table = tables[context];
  if (!table) {
    // Each table has its own allocation and is never erased here, so the returned reference and
    // the per-thread pointers outlive later insertions.
    table = std::make_unique<GlEntries>();
    Fill(*table);
  }
  lastContext = context;
  lastTable = table.get();
  return *table;
}

namespace {

// The values of GL/glcorearb.h, which this file does not include.
constexpr GlEntries::GLenum kVertexShader = 0x8B31, kFragmentShader = 0x8B30;
constexpr GlEntries::GLenum kCompileStatus = 0x8B81, kLinkStatus = 0x8B82;
constexpr GlEntries::GLint kTrue = 1;

GlEntries::GLuint CompileGlShader(const GlEntries& gl, GlEntries::GLenum type, const char* source,
                                  const std::function<void(const std::string&)>& failed) {
  const GlEntries::GLuint shader = gl.createShader(type);
  // Starts as success: without getShaderiv the result cannot be asked for, and the shader is taken
  // as compiled.
  GlEntries::GLint compiled = kTrue;
  if (shader) {
    gl.shaderSource(shader, 1, &source, nullptr);
    gl.compileShader(shader);
    if (gl.getShaderiv) gl.getShaderiv(shader, kCompileStatus, &compiled);
  }
  if (shader && compiled == kTrue) return shader;
  // Zeroed, so the message ends in an empty text when there is no log to fetch.
  char text[1024] = {};
  if (shader && gl.getShaderInfoLog) gl.getShaderInfoLog(shader, sizeof text, nullptr, text);
  if (failed) failed(std::string("shader not compiled: ") + text);
  if (shader && gl.deleteShader) gl.deleteShader(shader);
  return 0;
}

}  // namespace

// Returns a linked program that the caller owns, or 0 after reporting through failed, which may be
// empty. The create, source, compile, attach and link entries are called unchecked, so they must
// be present.
GlEntries::GLuint BuildGlProgram(const GlEntries& gl, const char* vertexSource, const char* fragmentSource,
                                 const std::function<void(const std::string&)>& failed) {
  const GlEntries::GLuint vs = CompileGlShader(gl, kVertexShader, vertexSource, failed);
  // Compiled even if the vertex shader failed, so that one attempt reports the errors of both.
  const GlEntries::GLuint fs = CompileGlShader(gl, kFragmentShader, fragmentSource, failed);
  GlEntries::GLuint program = vs && fs ? gl.createProgram() : 0;
  if (program) {
    gl.attachShader(program, vs);
    gl.attachShader(program, fs);
    gl.linkProgram(program);
  }
  // An attached shader is only marked for deletion and lives as long as the program needs it. If
  // just one compiled, this frees it.
  if (gl.deleteShader) {
    if (vs) gl.deleteShader(vs);
    if (fs) gl.deleteShader(fs);
  }
  if (!program) {
    // Reported only if both shaders compiled; otherwise CompileGlShader has already given the
    // reason.
    if (vs && fs && failed) failed("shader program not linked: ");
    return 0;
  }
  GlEntries::GLint linked = kTrue;
  if (gl.getProgramiv) gl.getProgramiv(program, kLinkStatus, &linked);
  if (linked == kTrue) return program;
  char text[1024] = {};
  if (gl.getProgramInfoLog) gl.getProgramInfoLog(program, sizeof text, nullptr, text);
  if (failed) failed(std::string("shader program not linked: ") + text);
  if (gl.deleteProgram) gl.deleteProgram(program);
  return 0;
}

}  // namespace lumetra::platform
