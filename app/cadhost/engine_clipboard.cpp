/*
 * Stores byte blocks by format name in a map of this process and, when a folder is set, also in
 * one file per format. A store fills the map first and then writes the file; a fetch asks the file
 * first and falls back to the map. Callers ask for the size with no buffer, then fetch into one of
 * that size. One mutex covers each whole store or fetch, but only among the threads of this
 * process.
 */
#include "app/cadhost/engine_clipboard.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "app/foundation/log.h"
#include "base/atomic_file.h"
#include "base/read_file.h"

namespace lumetra::cadhost {

namespace {
// Guards both the map and the folder path below; their accessors and ClipboardFile take no lock
// themselves, so the caller must hold it.
std::mutex clipboardMutex;
std::map<std::string, std::vector<uint8_t>>& ClipboardBlocks() {
  static std::map<std::string, std::vector<uint8_t>> blocks;
  return blocks;
}
std::filesystem::path& ClipboardFolder() {
  static std::filesystem::path folder;
  return folder;
}

// The file of a format in the shared folder: letters, digits and '-' as they
// are, every other byte as "_XX", so that no format names a file elsewhere.
std::filesystem::path ClipboardFile(const std::string& format) {
  std::string name;
  for (const unsigned char c : format) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      name += char(c);
    } else {
      // Room for '_', two digits and the terminator. '_' itself becomes "_5F", so two formats
      // cannot share a file: "../a" gives "_2E_2E_2Fa.block".
      char hex[4];
      std::snprintf(hex, sizeof hex, "_%02X", c);
      name += hex;
    }
  }
  return ClipboardFolder() / (name + ".block");
}
}  // namespace

void ShareEngineClipboard(const std::filesystem::path& folder) {
  std::lock_guard<std::mutex> lock(clipboardMutex);
  ClipboardFolder() = folder;
}

int SetEngineClipboard(const char* format, const void* data, int size) {
  // Size 0 with null data passes: it stores an empty block, which reads back as nothing to paste.
  if (!format || !*format || size < 0 || (size > 0 && !data)) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::lock_guard<std::mutex> lock(clipboardMutex);
  ClipboardBlocks()[format].assign(bytes, bytes + size);
  if (ClipboardFolder().empty()) return 1;
  const std::filesystem::path file = ClipboardFile(format);
  if (base::Status written = base::WriteFileAtomic(file, std::string_view(reinterpret_cast<const char*>(bytes),
                                                                          size_t(size)));
      !written) {
    // This instance's copy is the clipboard now: an older block of another
    // instance no longer stands in front of it.
    std::error_code ec;
    std::filesystem::remove(file, ec);
    LogError("cad", "clipboard block not shared with the other instances: %s", written.message().c_str());
  }
  return 1;
}

int GetEngineClipboard(const char* format, void* data, int capacity) {
  if (!format) return 0;
  std::lock_guard<std::mutex> lock(clipboardMutex);
  if (!ClipboardFolder().empty() && *format) {
    const std::filesystem::path file = ClipboardFile(format);
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    // An empty file counts as found and gives 0, hiding this process's older copy.
    if (!ec) {
      if (size > uintmax_t(INT_MAX)) {
        LogError("cad", "clipboard block of %ju bytes refused: more than the engine takes", size);
        return 0;
      }
      if (!data || capacity <= 0) return int(size);
      std::string block;
      if (base::ReadFile(file, block, uint64_t(INT_MAX))) {
        // A short buffer is no error: capacity 3 for a block of 5 copies 3 bytes and returns 5.
        std::memcpy(data, block.data(), std::min(block.size(), size_t(capacity)));
        return int(block.size());
      }
      // Gone or replaced meanwhile: this instance's own copy stands in.
    }
  }
  const auto it = ClipboardBlocks().find(format);
  if (it == ClipboardBlocks().end()) return 0;
  const std::vector<uint8_t>& block = it->second;
  if (data && capacity > 0) std::memcpy(data, block.data(), std::min(block.size(), size_t(capacity)));
  return int(block.size());
}

// Takes the mutex through GetEngineClipboard, so it must not be called with it held.
bool EngineClipboardHolds(const std::string& format) { return GetEngineClipboard(format.c_str(), nullptr, 0) > 0; }

}  // namespace lumetra::cadhost
