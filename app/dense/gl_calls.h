#pragma once
// The OpenGL entry points beyond version 1.1 that the cloud viewer's
// renderers use, taken from the context's table once, and the shader program
// build.
#include <GL/gl.h>

#include <cstddef>

#include "app/platform/gl_entries.h"

namespace lumetra::cloudview {

// The current context's table, taken by LoadGlCalls.
using GlCalls = platform::GlEntries;

struct RenderTarget;

// Takes the current context's table; false when the loader is missing, no
// context is current or any function the renderers use is missing.
bool LoadGlCalls(GlCalls& gl, void* (*loader)(const char*));
// The linked program of the two sources, 0 when a shader does not compile or
// the program does not link (the shaders are deleted either way).
GLuint BuildProgram(const GlCalls& gl, const char* vertexSource, const char* fragmentSource);
// Makes the target (again when its size differs) and binds its framebuffer;
// false when the framebuffer is not complete.
bool BindRenderTarget(const GlCalls& gl, RenderTarget& target, int width, int height, bool withDepth);

}  // namespace lumetra::cloudview
