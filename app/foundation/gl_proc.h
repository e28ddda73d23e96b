#pragma once
// OpenGL entry points of the current context, looked up by name through GLFW
// (app/platform/gl_entries.h keeps the lookup and the table of every context).
#include "app/platform/gl_entries.h"

// Stores the entry point into a typed function pointer; false when missing.
template <class Fn>
bool LoadGlProc(Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(GlProcAddress(name));
  return fn != nullptr;
}
