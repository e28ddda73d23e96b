#pragma once
// The octree inputs of the earlier fuzzing, one file each: u32 length +
// octree_metadata.json, u32 length + hierarchy.bin, then the rest as
// octree.bin. A length past the end takes what is there.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace lumetra::testing {

struct OctreeFuzzInput {
  std::string metadata, hierarchy, blob;
};

inline OctreeFuzzInput SplitOctreeFuzzInput(const std::string& bytes) {
  size_t at = 0;
  auto part = [&] {
    uint32_t length = 0;
    if (bytes.size() - at >= 4) std::memcpy(&length, bytes.data() + at, 4);
    at = std::min(bytes.size(), at + 4);
    std::string text = bytes.substr(at, length);
    at += text.size();
    return text;
  };
  OctreeFuzzInput input;
  input.metadata = part();
  input.hierarchy = part();
  input.blob = bytes.substr(at);
  return input;
}

}  // namespace lumetra::testing
