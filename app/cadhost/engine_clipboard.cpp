#include "app/cadhost/engine_clipboard.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace lumetra::cadhost {

namespace {
std::mutex clipboardMutex;
std::map<std::string, std::vector<uint8_t>>& Blocks() {
  static std::map<std::string, std::vector<uint8_t>> blocks;
  return blocks;
}
}  // namespace

int SetEngineClipboard(const char* format, const void* data, int size) {
  if (!format || !*format || size < 0 || (size > 0 && !data)) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::lock_guard<std::mutex> lock(clipboardMutex);
  Blocks()[format].assign(bytes, bytes + size);
  return 1;
}

int GetEngineClipboard(const char* format, void* data, int capacity) {
  if (!format) return 0;
  std::lock_guard<std::mutex> lock(clipboardMutex);
  const auto it = Blocks().find(format);
  if (it == Blocks().end()) return 0;
  const std::vector<uint8_t>& block = it->second;
  if (data && capacity > 0) std::memcpy(data, block.data(), std::min(block.size(), size_t(capacity)));
  return int(block.size());
}

bool EngineClipboardHolds(const std::string& format) { return GetEngineClipboard(format.c_str(), nullptr, 0) > 0; }

}  // namespace lumetra::cadhost
