#pragma once
// Test helper: the engine library of this build, from LUMETRA_BIN_DIR when the
// test runner sets it, else the path the build recorded.
#include <cstdlib>
#include <filesystem>

inline std::filesystem::path TestEngineLibrary() {
  if (const char* bin = std::getenv("LUMETRA_BIN_DIR")) {
    const std::filesystem::path library = std::filesystem::path(bin) / "libdrafcore.so";
    std::error_code ec;
    if (std::filesystem::is_regular_file(library, ec)) return library;
  }
  return CADHOST_ENGINE_FALLBACK;
}

#include <dlfcn.h>

#include "app/cadhost/drafcore_api.h"

// Every entry the engine of this build exports, whatever the binding rules say:
// lets the tests drive the engine while it still lacks some required exports.
// Empty (null module) when the library cannot be loaded.
inline DrafcoreApi LoadEngineEntriesForTest() {
  DrafcoreApi api;
  api.module = dlopen(TestEngineLibrary().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!api.module) return api;
#define TEST_RESOLVE(name, kind) api.name = reinterpret_cast<drafcore_fn::name>(dlsym(api.module, #name));
  DRAFCORE_API_ENTRIES(TEST_RESOLVE)
#undef TEST_RESOLVE
  return api;
}
