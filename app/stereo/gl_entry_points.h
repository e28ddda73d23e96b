// Internal to the stereo view's GL programs: the entry points beyond OpenGL
// 1.1 they use, from the table of the context they were set up with. OpenGL
// 1.1 itself is called directly.
#pragma once

#include <GL/gl.h>

#include <initializer_list>

#include "app/platform/gl_entries.h"
#include "app/stereo/gl_lookup.h"

namespace lumetra::imagestereo::gl {

// The table of the context the programs were set up with (Load).
using EntryPoints = platform::GlEntries;

// The table the last Load took (empty before any).
const EntryPoints& Api();

// Takes the current context's table; false when the lookup is missing, no
// context is current or any named entry point is not found (names must be
// functions of EntryPoints).
bool Load(GlProcLookup lookup, std::initializer_list<const char*> names);

// Compiles both shaders and links them; 0 on any failure (nothing is left
// behind then).
GLuint BuildProgram(const char* vertexSource, const char* fragmentSource);

// The GL state a program changes while drawing offscreen, saved and put back.
class SavedState {
 public:
  SavedState();
  ~SavedState();
  SavedState(const SavedState&) = delete;
  SavedState& operator=(const SavedState&) = delete;

 private:
  GLint framebuffer_ = 0, vertexArray_ = 0, arrayBuffer_ = 0, program_ = 0;
  GLint activeTexture_ = 0, texture0_ = 0, depthFunc_ = GL_LESS;
  GLint viewport_[4] = {};
  GLboolean blend_ = GL_FALSE, scissor_ = GL_FALSE, depth_ = GL_FALSE, cull_ = GL_FALSE;
};

// Makes (or remakes at another size) an RGBA8 texture with linear filters and
// clamped edges and attaches it to the framebuffer, made on first use.
void EnsureColourTarget(GLuint& framebuffer, GLuint& texture, int width, int height);

}  // namespace lumetra::imagestereo::gl
