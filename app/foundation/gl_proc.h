#pragma once
// OpenGL entry points of the current context, looked up by name through GLFW.

// Null when the context does not offer the function (or none is current).
void* GlProcAddress(const char* name);

// Stores the entry point into a typed function pointer; false when missing.
template <class Fn>
bool LoadGlProc(Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(GlProcAddress(name));
  return fn != nullptr;
}

// True when the calling thread has a current OpenGL context.
bool GlContextCurrent();

// The calling thread's current OpenGL context, null when none; objects that
// belong to one context (vertex arrays) are kept per context by it.
void* GlCurrentContext();
