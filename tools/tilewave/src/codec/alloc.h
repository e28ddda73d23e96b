#pragma once
// Zero-filled buffers whose size comes from the file: refused instead of attempted
// when they pass a sane bound, so a hostile header cannot drive the process into
// the out-of-memory killer.
#include <cstdint>
#include <new>
#include <vector>

namespace lumetra::tilewave {

inline constexpr uint64_t kMaxBufferBytes = uint64_t{2} << 30;

template <class T>
bool TryResize(std::vector<T>& v, uint64_t count) {
  if (count > kMaxBufferBytes / sizeof(T)) return false;
  try {
    v.assign(static_cast<size_t>(count), T{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace lumetra::tilewave
