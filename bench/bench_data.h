#pragma once
// The folder where a benchmark writes the data it generates once and reuses.

#include <cstdlib>
#include <filesystem>

namespace lumetra::bench {

// $LUMETRA_BENCH_DATA when it is set and not empty, else `fallback`.
inline std::filesystem::path BenchDataFolder(const char* fallback) {
  const char* v = std::getenv("LUMETRA_BENCH_DATA");
  return v && *v ? std::filesystem::path(v) : std::filesystem::path(fallback);
}

}  // namespace lumetra::bench
