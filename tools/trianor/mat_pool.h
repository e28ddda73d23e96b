// Reuse of large OpenCV matrix buffers across the images of a stage.
//
// SIFT builds a scale pyramid of several hundred megabytes for every image and
// frees it when the image is done. Taken from fresh memory each time, a large
// share of the feature stage went into page faults and the kernel's zeroing of
// new pages. While a MatPoolScope is alive, matrices of at least
// kPooledMatBytes come from one process-wide pool that keeps freed buffers and
// hands them out again for the same or a smaller size; the values computed do
// not change.
#pragma once

#include <cstddef>

namespace lumetra::at {

inline constexpr std::size_t kPooledMatBytes = std::size_t{4} << 20;

// What the pool holds, for tests and the log.
struct MatPoolState {
  std::size_t inUseBytes = 0;
  std::size_t freeBytes = 0;
  std::size_t peakInUseBytes = 0;  // since the first scope was opened
  long long reused = 0;            // allocations served from freed buffers
  long long fresh = 0;             // allocations that took new memory
};
MatPoolState CurrentMatPoolState();

// Scopes may overlap (on any threads): the pool serves new matrices from the
// first scope's start to the last one's end, then gives its free buffers back.
// It never keeps more memory in all than the most it had in use at once.
class MatPoolScope {
 public:
  MatPoolScope();
  ~MatPoolScope();
  MatPoolScope(const MatPoolScope&) = delete;
  MatPoolScope& operator=(const MatPoolScope&) = delete;
};

}  // namespace lumetra::at
