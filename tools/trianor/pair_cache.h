// The pair cache: the verified pairs of one image kept in "<name>.pairs" with a
// 64-bit key of everything they depend on (thresholds, the image's features and
// working camera, its partners by name with their features and cameras). A
// stale or damaged file is simply not used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/trianor/at_types.h"
#include "tools/trianor/options.h"

namespace lumetra::at {

// 64-bit value hash: values are mixed as their little-endian bytes, whole
// 64-bit words first, then the remaining single bytes, each by
// h = (h ^ w) * 0x100000001b3.
class CacheHash {
 public:
  void Mix(const void* data, std::size_t bytes);
  template <typename T>
  void MixValue(const T& value) {
    Mix(&value, sizeof value);
  }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

// The hash of an image's keypoint count, keypoint bytes and descriptor bytes.
std::uint64_t FeatureHash(const ImageFeatures& features);

// The key of image i's file. `cameras` are the working cameras of the matching;
// `partners` are i's partners in candidate order.
std::uint64_t PairCacheKey(const PairMatchOptions& options, const std::vector<AtImage>& images,
                           const std::vector<AtCamera>& cameras, const std::vector<std::uint64_t>& featureHashes,
                           int i, const std::vector<int>& partners);

using NameMap = std::unordered_map<std::string, int>;

// `cacheFolder` / (name + ".pairs").
std::filesystem::path PairCachePath(const PairMatchOptions& options, const std::string& name);

// The file's records as pairs of image i (imageA = i, imageB = the named
// partner); false with `records` empty when the file is missing, damaged,
// stale or names an image that is not in the map. `keypointCounts` bounds the
// match indices of every record.
bool ReadPairCache(const std::filesystem::path& path, std::uint64_t key, int i, const NameMap& names,
                   const std::vector<std::size_t>& keypointCounts, std::vector<PairGeometry>& records);

// Writes through path + ".tmp"; false when the file could not be written.
bool WritePairCache(const std::filesystem::path& path, std::uint64_t key, const std::vector<AtImage>& images,
                    const std::vector<PairGeometry>& records);

}  // namespace lumetra::at
