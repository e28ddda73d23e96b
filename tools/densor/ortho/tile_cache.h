#pragma once
// The tile cache of an orthophoto run: every finished 512 x 512 tile saved in
// its own file, stamped with a key that sums up the run's inputs, so a run
// stopped half way picks its finished tiles up again.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/hash.h"

namespace lumetra::dense {

struct OrthoTileStats {
  int64_t validPixels = 0;
  int64_t noFreeViewPixels = 0;
  int64_t gridChoicePixels = 0;
  std::vector<int32_t> images;  // block indices, in order of first use
};

uint64_t HashBytes(uint64_t hash, const void* data, size_t size);
// Size and last-write time of a file into the hash.
uint64_t HashFileStamp(uint64_t hash, const std::filesystem::path& path);
inline constexpr uint64_t kOrthoKeySeed = base::kFnv1aSeed;

std::filesystem::path OrthoTilePath(const std::filesystem::path& folder, int tile);

// payload: w * h * 3 colour bytes then w * h mask bytes. Nothing is written
// (and nothing reported) when compressing or writing fails.
void WriteOrthoTile(const std::filesystem::path& path, uint64_t key, int w, int h,
                    const std::vector<uint8_t>& payload, const OrthoTileStats& stats);
// True only for a complete file of this key and size.
bool ReadOrthoTile(const std::filesystem::path& path, uint64_t key, int w, int h, std::vector<uint8_t>& colours,
                   std::vector<uint8_t>& mask, OrthoTileStats& stats);

}  // namespace lumetra::dense
