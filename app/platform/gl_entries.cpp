#include "app/platform/gl_entries.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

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
  thread_local const GlEntries* lastTable = nullptr;
  const void* context = GlCurrentContext();
  if (!context) return none;
  if (context == lastContext) return *lastTable;
  static std::mutex mutex;
  static std::map<const void*, std::unique_ptr<GlEntries>> tables;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<GlEntries>& table = tables[context];
  if (!table) {
    table = std::make_unique<GlEntries>();
    Fill(*table);
  }
  lastContext = context;
  lastTable = table.get();
  return *table;
}

}  // namespace lumetra::platform
