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
