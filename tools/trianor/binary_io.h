// Little-endian values in byte buffers, for the cache files.
#pragma once

#include <bit>
#include <cstring>

namespace lumetra::at {

static_assert(std::endian::native == std::endian::little, "cache files are written in the host's byte order");

template <typename T>
void PutLe(char* out, T value) {
  std::memcpy(out, &value, sizeof value);
}

template <typename T>
T GetLe(const char* in) {
  T value;
  std::memcpy(&value, in, sizeof value);
  return value;
}

}  // namespace lumetra::at
