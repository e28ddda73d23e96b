#include "tools/densor/ortho/tile_cache.h"

#include <cpl_conv.h>

#include <cstring>
#include <fstream>
#include <system_error>

#include "base/atomic_file.h"
#include "base/byte_reader.h"

namespace lumetra::dense {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMaxImages = 100000;
constexpr uint64_t kMaxPayload = 64ull << 20;
constexpr uint64_t kNoTimeFactor = 0x9e3779b97f4a7c15ull;  // odd

template <typename T>
void Put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));  // the suite runs on little-endian machines only
  out.append(bytes, sizeof(T));
}

}  // namespace

uint64_t HashBytes(uint64_t hash, const void* data, size_t size) { return base::Fnv1a(data, size, hash); }

uint64_t HashFileStamp(uint64_t hash, const fs::path& path) {
  std::error_code ec;
  uint64_t size = fs::file_size(path, ec);
  if (ec) size = 0;
  hash = HashBytes(hash, &size, sizeof size);
  const auto time = fs::last_write_time(path, ec);
  if (ec) return hash * kNoTimeFactor;
  const int64_t ticks = time.time_since_epoch().count();
  return HashBytes(hash, &ticks, sizeof ticks);
}

fs::path OrthoTilePath(const fs::path& folder, int tile) { return folder / (std::to_string(tile) + ".tile"); }

void WriteOrthoTile(const fs::path& path, uint64_t key, int w, int h, const std::vector<uint8_t>& payload,
                    const OrthoTileStats& stats) {
  size_t packedSize = 0;
  void* packed = CPLZLibDeflate(payload.data(), payload.size(), 6, nullptr, 0, &packedSize);
  if (!packed) return;
  std::string out;
  out.reserve(packedSize + 64 + 4 * stats.images.size());
  out.append("ORT1", 4);
  Put<uint64_t>(out, key);
  Put<int32_t>(out, w);
  Put<int32_t>(out, h);
  Put<int64_t>(out, stats.validPixels);
  Put<int64_t>(out, stats.noFreeViewPixels);
  Put<int64_t>(out, stats.gridChoicePixels);
  Put<uint32_t>(out, static_cast<uint32_t>(stats.images.size()));
  for (int32_t image : stats.images) Put<int32_t>(out, image);
  Put<uint64_t>(out, packedSize);
  out.append(static_cast<const char*>(packed), packedSize);
  VSIFree(packed);
  (void)base::WriteFileAtomic(path, out);
}

bool ReadOrthoTile(const fs::path& path, uint64_t key, int w, int h, std::vector<uint8_t>& colours,
                   std::vector<uint8_t>& mask, OrthoTileStats& stats) {
  if (w <= 0 || h <= 0) return false;
  std::error_code ec;
  const uint64_t fileSize = fs::file_size(path, ec);
  if (ec || fileSize > kMaxPayload + 56 + 4ull * kMaxImages) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes(fileSize, '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(fileSize))) return false;
  base::ByteReader reader(bytes.data(), bytes.size());
  char magic[4];
  uint64_t storedKey = 0;
  int32_t sw = 0, sh = 0;
  if (!reader.ReadBytes(magic, 4) || std::memcmp(magic, "ORT1", 4) != 0) return false;
  if (!reader.LE(storedKey) || storedKey != key) return false;
  if (!reader.LE(sw) || !reader.LE(sh) || sw != w || sh != h) return false;
  OrthoTileStats read;
  uint32_t count = 0;
  if (!reader.LE(read.validPixels) || !reader.LE(read.noFreeViewPixels) || !reader.LE(read.gridChoicePixels) ||
      !reader.LE(count) || count > kMaxImages || !reader.Fits(count, 4)) {
    return false;
  }
  read.images.resize(count);
  for (auto& image : read.images) reader.LE(image);
  uint64_t packedSize = 0;
  if (!reader.LE(packedSize) || packedSize > kMaxPayload || packedSize > reader.remaining()) return false;
  const size_t expected = static_cast<size_t>(w) * h * 4;
  std::vector<uint8_t> payload(expected + 1);
  size_t got = 0;
  if (!CPLZLibInflate(reader.here(), packedSize, payload.data(), payload.size(), &got) || got != expected) {
    return false;
  }
  colours.assign(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(expected / 4 * 3));
  mask.assign(payload.begin() + static_cast<std::ptrdiff_t>(expected / 4 * 3), payload.begin() + static_cast<std::ptrdiff_t>(expected));
  stats = std::move(read);
  return true;
}

}  // namespace lumetra::dense
