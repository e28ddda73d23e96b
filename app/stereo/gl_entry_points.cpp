/*
 * Holds the table of OpenGL functions that Load takes from the current context and makes the
 * programs' calls beyond OpenGL 1.1 through it. Load has to succeed before a SavedState is made or
 * EnsureColourTarget is called, since both call through Api. A SavedState brackets offscreen
 * drawing, reading the state when made and putting it back when destroyed, in the same context.
 */
#include "app/stereo/gl_entry_points.h"

namespace lumetra::imagestereo::gl {

namespace {

// Returns the pointer by reference so that Load can redirect it. It starts at an empty table, so
// Api always has an object to refer to.
const EntryPoints*& Taken() {
  static const EntryPoints none{};
  static const EntryPoints* taken = &none;
  return taken;
}

}  // namespace

const EntryPoints& Api() { return *Taken(); }

// The early return keeps the previous table. A missing name does not: the new table is already
// taken when the result turns false.
bool Load(GlProcLookup lookup, std::initializer_list<const char*> names) {
  if (!lookup || !GlContextCurrent()) return false;
  const EntryPoints& current = platform::CurrentGl();
  Taken() = &current;
  bool ok = true;
  for (const char* name : names) ok &= current.ByName(name) != nullptr;
  return ok;
}

GLuint BuildProgram(const char* vertexSource, const char* fragmentSource) {
  return platform::BuildGlProgram(Api(), vertexSource, fragmentSource);
}

SavedState::SavedState() {
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer_);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
  // The programs draw on texture unit 0: that unit's binding is what changes.
  Api().activeTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture0_);
  glGetIntegerv(GL_VIEWPORT, viewport_);
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunc_);
  blend_ = glIsEnabled(GL_BLEND);
  scissor_ = glIsEnabled(GL_SCISSOR_TEST);
  depth_ = glIsEnabled(GL_DEPTH_TEST);
  cull_ = glIsEnabled(GL_CULL_FACE);
}

SavedState::~SavedState() {
  const EntryPoints& a = Api();
  a.bindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer_));
  a.useProgram(static_cast<GLuint>(program_));
  a.bindVertexArray(static_cast<GLuint>(vertexArray_));
  a.bindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer_));
  // Unit 0 must be active while its texture is bound again; only then can the saved unit become
  // the active one.
  a.activeTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture0_));
  a.activeTexture(static_cast<GLenum>(activeTexture_));
  glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
  glDepthFunc(static_cast<GLenum>(depthFunc_));
  const auto put = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
  put(GL_BLEND, blend_);
  put(GL_SCISSOR_TEST, scissor_);
  put(GL_DEPTH_TEST, depth_);
  put(GL_CULL_FACE, cull_);
}

// Storage is allocated anew on each call, so earlier pixels are lost, while non-zero names are
// reused. Both objects stay bound on return.
void EnsureColourTarget(GLuint& framebuffer, GLuint& texture, int width, int height) {
  const EntryPoints& a = Api();
  if (!texture) glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The default reduction filter needs mipmaps; with level 0 alone the texture would be
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  if (!framebuffer) a.genFramebuffers(1, &framebuffer);
  a.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  a.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

}  // namespace lumetra::imagestereo::gl
