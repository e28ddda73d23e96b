/*
 * Stores one image's pair geometries in a file and takes them back only while a 64-bit key still
 * matches. PairCacheKey runs the options, feature hashes and cameras through CacheHash.
 * WritePairCache puts that key behind a four-byte magic, and ReadPairCache compares both before it
 * parses a record. The fields carry no tags, so reader and writer must keep the same order and
 * widths. Partners are stored by name and turned back into indices on reading, so image numbers
 * may differ between runs.
 */
#include "tools/trianor/pair_cache.h"

#include <cstring>
#include <fstream>

#include "tools/trianor/binary_io.h"
#include "tools/trianor/verdict.h"
#include "base/atomic_file.h"

namespace lumetra::at {

namespace {

constexpr std::uint64_t kFnvPrime = 1099511628211ULL;
// Starts the file and is also mixed into the key, so a new value here retires all earlier files.
constexpr char kPairMagic[4] = {'M', 'C', 'P', '1'};
// Checked before the name is allocated, so that a damaged length field cannot ask for gigabytes.
constexpr std::uint32_t kMaxNameBytes = 4096;

// Both structs are hashed as raw bytes. Exact sizes rule out padding, whose contents could change
// the key for equal values.
static_assert(sizeof(FeatureKeypoint) == 12, "keypoints are hashed and stored as three floats");
static_assert(sizeof(CameraParams) == 22 * sizeof(double), "the camera part is 22 doubles");

// Size and parameters are all that count here; a change in another camera field leaves the key as
// it was.
void MixCamera(CacheHash& h, const AtCamera& camera) {
  h.MixValue(camera.widthPx);
  h.MixValue(camera.heightPx);
  h.Mix(&camera.params, sizeof camera.params);
}

// An image without a valid camera index is hashed with a default camera, so its key is still
// defined.
const AtCamera& CameraOf(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras, int i) {
  static const AtCamera none;
  const int c = images[i].cameraIndex;
  return c >= 0 && c < static_cast<int>(cameras.size()) ? cameras[c] : none;
}

template <typename T>
void Append(std::string& out, T value) {
  char bytes[sizeof(T)];
  PutLe(bytes, value);
  out.append(bytes, sizeof bytes);
}

template <typename T>
bool Read(std::istream& in, T& value) {
  char bytes[sizeof(T)];
  if (!in.read(bytes, sizeof bytes)) return false;
  value = GetLe<T>(bytes);
  return true;
}

}  // namespace

// Twelve bytes are mixed as one word and four single bytes. Each call splits its own data, so
// mixing 4 bytes and then 8 gives another hash than mixing the 12 at once.
void CacheHash::Mix(const void* data, std::size_t bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  const std::size_t words = bytes / 8;
  for (std::size_t k = 0; k < words; ++k) {
    std::uint64_t w;
    std::memcpy(&w, p + 8 * k, 8);
    h_ = (h_ ^ w) * kFnvPrime;
  }
  for (std::size_t k = 8 * words; k < bytes; ++k) h_ = (h_ ^ p[k]) * kFnvPrime;
}

std::uint64_t FeatureHash(const ImageFeatures& features) {
  CacheHash h;
  // The count fixes where the keypoint bytes end and the descriptor bytes begin.
  h.MixValue(static_cast<std::uint64_t>(features.keypoints.size()));
  h.Mix(features.keypoints.data(), features.keypoints.size() * sizeof(FeatureKeypoint));
  h.Mix(features.descriptors.data(), features.descriptors.size());
  return h.value();
}

std::uint64_t PairCacheKey(const PairMatchOptions& options, const std::vector<AtImage>& images,
                           const std::vector<AtCamera>& cameras, const std::vector<std::uint64_t>& featureHashes,
                           int i, const std::vector<int>& partners) {
  CacheHash h;
  h.Mix(kPairMagic, 4);
  h.MixValue(options.ratio);
  h.MixValue(options.thresholdPx);
  h.MixValue(static_cast<std::int32_t>(options.minInliers));
  h.MixValue(featureHashes[i]);
  MixCamera(h, CameraOf(images, cameras, i));
  // The hash depends on order: the same partners in another sequence give another key.
  for (const int j : partners) {
    h.Mix(images[j].name.data(), images[j].name.size());
    h.MixValue(featureHashes[j]);
    MixCamera(h, CameraOf(images, cameras, j));
  }
  return h.value();
}

std::filesystem::path PairCachePath(const PairMatchOptions& options, const std::string& name) {
  return options.cacheFolder / (name + ".pairs");
}

bool ReadPairCache(const std::filesystem::path& path, std::uint64_t key, int i, const NameMap& names,
                   const std::vector<std::size_t>& keypointCounts, std::vector<PairGeometry>& records) {
  records.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0);
  char magic[4];
  std::uint64_t stored = 0;
  std::int32_t count = 0;
  if (!in.read(magic, 4) || std::memcmp(magic, kPairMagic, 4) != 0 || !Read(in, stored) || stored != key ||
      !Read(in, count) || count < 0)
    return false;
  // Records gather here and reach the caller only when the last one has passed, so a file damaged
  // halfway yields none.
  std::vector<PairGeometry> read;
  auto reject = [&records]() {
    records.clear();
    return false;
  };
  for (std::int32_t r = 0; r < count; ++r) {
    std::uint32_t length = 0;
    if (!Read(in, length) || length > kMaxNameBytes) return reject();
    std::string name(length, '\0');
    if (!in.read(name.data(), length)) return reject();
    const auto found = names.find(name);
    // A partner always follows its image: anything else is not a file we wrote.
    if (found == names.end() || found->second <= i) return reject();
    PairGeometry pair;
    pair.imageA = i;
    pair.imageB = found->second;
    std::uint32_t m = 0;
    if (!Read(in, pair.putativeMatches)) return reject();
    for (double& v : pair.rotation)
      if (!Read(in, v)) return reject();
    for (double& v : pair.translation)
      if (!Read(in, v)) return reject();
    // A match takes 8 bytes. The count is held against the rest of the file before the resize:
    // with 80 bytes left, 10 matches pass and 11 are rejected.
    if (!Read(in, m) || static_cast<std::streamoff>(m) * 8 > size - in.tellg()) return reject();
    pair.matches.resize(m);
    const std::size_t na = keypointCounts[pair.imageA], nb = keypointCounts[pair.imageB];
    for (FeatureMatch& match : pair.matches) {
      if (!Read(in, match.a) || !Read(in, match.b)) return reject();
      if (match.a < 0 || match.b < 0 || static_cast<std::size_t>(match.a) >= na ||
          static_cast<std::size_t>(match.b) >= nb)
        return reject();
    }
    read.push_back(std::move(pair));
  }
  records = std::move(read);
  return true;
}

bool WritePairCache(const std::filesystem::path& path, std::uint64_t key, const std::vector<AtImage>& images,
                    const std::vector<PairGeometry>& records) {
  std::string bytes(kPairMagic, 4);
  Append(bytes, key);
  Append(bytes, static_cast<std::int32_t>(records.size()));
  for (const PairGeometry& pair : records) {
    // Only the partner is named. The reader sets imageA to its own argument, so all records must
    // belong to the one image of this file.
    const std::string& name = images[pair.imageB].name;
    Append(bytes, static_cast<std::uint32_t>(name.size()));
    bytes += name;
    Append(bytes, pair.putativeMatches);
    for (const double v : pair.rotation) Append(bytes, v);
    for (const double v : pair.translation) Append(bytes, v);
    Append(bytes, static_cast<std::uint32_t>(pair.matches.size()));
    for (const FeatureMatch& match : pair.matches) {
      Append(bytes, match.a);
      Append(bytes, match.b);
    }
  }
  return base::WriteFileAtomic(path, bytes).ok();
}

}  // namespace lumetra::at
