/*
 * Saves finished tiles as small binary files and gives them back only when they belong to the same
 * run. A caller sums up its inputs with HashBytes and HashFileStamp; the resulting key goes into
 * the tile's header and must match again on reading. The writer lays down a 48-byte header, the
 * image list, the packed size and the deflated pixels, and the reader walks through the same
 * layout, so the two must change together. Either side can fail without harm to the run: a tile
 * that is not written or not accepted just has to be made again.
 */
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
// Limits the compressed size, 64 MiB, not the inflated one.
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

// A file that cannot be read still changes the hash: its size counts as 0, and a missing time
// multiplies the hash by an odd number. That multiplication can be undone modulo 2^64, so two
// different hashes stay different after it.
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
  // With no output buffer given, GDAL allocates the result itself, hence the VSIFree once the
  // bytes are copied.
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
  if (ec) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Each part is read only once the part before it matched: another run's
  // tile costs its header, and a count or size beyond the limits (or beyond
  // the file) is refused before anything is allocated for it.
  auto readPart = [&in](std::string& bytes, uint64_t size) {
    bytes.resize(size);
    return static_cast<bool>(in.read(bytes.data(), static_cast<std::streamsize>(size)));
  };
  std::string part;
  // 48 bytes: 4 of magic, 8 of key, 2 * 4 of size, 3 * 8 of counters and 4 of image count.
  if (!readPart(part, 48)) return false;
  base::ByteReader header(part.data(), part.size());
  char magic[4];
  uint64_t storedKey = 0;
  int32_t sw = 0, sh = 0;
  OrthoTileStats tile;
  uint32_t count = 0;
  header.ReadBytes(magic, 4);
  if (std::memcmp(magic, "ORT1", 4) != 0 || !header.LE(storedKey) || storedKey != key) return false;
  if (!header.LE(sw) || !header.LE(sh) || sw != w || sh != h) return false;
  if (!header.LE(tile.validPixels) || !header.LE(tile.noFreeViewPixels) || !header.LE(tile.gridChoicePixels) ||
      !header.LE(count) || count > kMaxImages || 56 + 4ull * count > fileSize) {
    return false;
  }
  if (!readPart(part, 4ull * count + 8)) return false;
  base::ByteReader list(part.data(), part.size());
  tile.images.resize(count);
  for (auto& image : tile.images) list.LE(image);
  const uint64_t packedSize = list.LE<uint64_t>();
  // The subtraction cannot wrap below zero, because the header check already refused a count with
  // 56 + 4 * count above the file size.
  if (!list.ok() || packedSize > kMaxPayload || packedSize > fileSize - 56 - 4ull * count) return false;
  if (!readPart(part, packedSize)) return false;
  const size_t expected = static_cast<size_t>(w) * h * 4;
  // One byte of room beyond the expected size, so a payload that is a byte too long shows up in
  // the size comparison. A 512 x 512 tile expects 1048576 bytes.
  std::vector<uint8_t> payload(expected + 1);
  size_t got = 0;
  if (!CPLZLibInflate(part.data(), packedSize, payload.data(), payload.size(), &got) || got != expected) return false;
  // Three quarters are colour, the rest mask: 786432 and 262144 bytes for a 512 x 512 tile. The
  // outputs are first touched here, so a refused tile leaves the caller's vectors and stats as
  // they were.
  const auto split = payload.begin() + static_cast<std::ptrdiff_t>(expected / 4 * 3);
  colours.assign(payload.begin(), split);
  mask.assign(split, payload.begin() + static_cast<std::ptrdiff_t>(expected));
  stats = std::move(tile);
  return true;
}

}  // namespace lumetra::dense
