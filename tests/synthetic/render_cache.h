// Rendered pixels kept between the processes of one executable. ctest runs
// every case of a test program in a process of its own, so the cases of a
// fixture that share a synthetic block would otherwise render the same images
// once each; the sample maker, started by many tests, likewise.
//
// The cache lives beside the build's programs, in
// $LUMETRA_BIN_DIR/../test-cache/synthetic/<executable>-<identity>/, where the
// identity is that of the running executable file (device, inode, size and
// modification time): a rebuilt program never reads what an older build
// rendered, and the first process of a new build removes the older builds'
// folders. Without LUMETRA_BIN_DIR, with LUMETRA_RENDER_CACHE=0, or when the
// folder cannot be used, the pixels are rendered every time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lumetra::synthetic {

// Appends a value's bytes to a cache key.
class RenderKey {
 public:
  explicit RenderKey(std::string_view kind) : bytes_(kind) { bytes_.push_back('\0'); }
  template <typename T>
  RenderKey& Add(const T& value) {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "keys are made of numbers");
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The `size` bytes that `render` writes for `key` (it receives a buffer of
// that size, zero-filled): read from the cache when a process of the same
// executable rendered them before, else rendered and stored. Processes that
// ask for the same key at the same time render it once: the others wait.
std::vector<std::uint8_t> CachedRender(const RenderKey& key, std::size_t size,
                                       const std::function<void(std::vector<std::uint8_t>&)>& render);

// The folder of this executable's cache entries; empty when there is none.
std::filesystem::path RenderCacheFolder();

// The file that holds the key's pixels; empty without a cache folder.
std::filesystem::path RenderCacheEntry(const RenderKey& key);

}  // namespace lumetra::synthetic
