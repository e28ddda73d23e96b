#pragma once
// One OpenGL entry point of the current context into a typed pointer, for the
// tests that call a function the program itself does not (glGetTexImage).
// The program takes its functions from app/platform/gl_entries.h.
#include "app/platform/gl_entries.h"

// Stores the entry point into a typed function pointer; false when missing.
template <class Fn>
bool LoadGlProc(Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(GlProcAddress(name));
  return fn != nullptr;
}
