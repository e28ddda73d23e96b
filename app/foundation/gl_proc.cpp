/*
 * Forwards entry-point lookup and current-context queries to GLFW, so callers need no GLFW types
 * of their own.
 */
#include "app/foundation/gl_proc.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

void* GlProcAddress(const char* name) { return reinterpret_cast<void*>(glfwGetProcAddress(name)); }

bool GlContextCurrent() { return glfwGetCurrentContext() != nullptr; }

void* GlCurrentContext() { return glfwGetCurrentContext(); }
