#pragma once
// The 64-bit FNV-1a hash of bytes: the key of the suite's cache files. A hash
// may be continued: pass the value of the bytes before as `hash`.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumetra::base {

inline constexpr std::uint64_t kFnv1aSeed = 0xcbf29ce484222325ull;

inline std::uint64_t Fnv1a(const void* data, std::size_t size, std::uint64_t hash = kFnv1aSeed) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
  return hash;
}

inline std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash = kFnv1aSeed) {
  return Fnv1a(bytes.data(), bytes.size(), hash);
}

}  // namespace lumetra::base
