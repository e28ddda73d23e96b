#include "tools/trianor/tracks.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "tools/trianor/pair_cache.h"

namespace lumetra::at {

namespace {

std::uint32_t Find(std::vector<std::uint32_t>& parent, std::uint32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

// A hash of a track's images and pixel positions.
std::uint64_t MeasurementKey(const Track& t) {
  CacheHash h;
  for (const TrackObservation& o : t.observations) {
    h.MixValue(o.imageIndex);
    h.MixValue(o.x);
    h.MixValue(o.y);
  }
  return h.value();
}

bool SameMeasurements(const Track& a, const Track& b) {
  if (a.observations.size() != b.observations.size()) return false;
  for (std::size_t i = 0; i < a.observations.size(); ++i) {
    const TrackObservation &p = a.observations[i], &q = b.observations[i];
    if (p.imageIndex != q.imageIndex || p.x != q.x || p.y != q.y) return false;
  }
  return true;
}

}  // namespace

std::vector<Track> BuildTracks(const std::vector<ImageFeatures>& features, const std::vector<PairGeometry>& pairs) {
  const std::size_t imageCount = features.size();
  std::vector<std::uint32_t> offset(imageCount + 1, 0);
  for (std::size_t k = 0; k < imageCount; ++k)
    offset[k + 1] = offset[k] + static_cast<std::uint32_t>(features[k].keypoints.size());
  const std::uint32_t total = offset[imageCount];
  std::vector<std::uint32_t> parent(total);
  for (std::uint32_t g = 0; g < total; ++g) parent[g] = g;
  std::vector<std::uint8_t> used(total, 0);

  auto valid = [&](int image, int keypoint) {
    return image >= 0 && static_cast<std::size_t>(image) < imageCount && keypoint >= 0 &&
           static_cast<std::size_t>(keypoint) < features[image].keypoints.size();
  };
  for (const PairGeometry& pair : pairs)
    for (const FeatureMatch& m : pair.matches) {
      // Matches outside the features are never made by the matching; skip rather than corrupt.
      if (!valid(pair.imageA, m.a) || !valid(pair.imageB, m.b)) continue;
      const std::uint32_t ga = offset[pair.imageA] + static_cast<std::uint32_t>(m.a);
      const std::uint32_t gb = offset[pair.imageB] + static_cast<std::uint32_t>(m.b);
      used[ga] = used[gb] = 1;
      const std::uint32_t ra = Find(parent, ga), rb = Find(parent, gb);
      if (ra < rb) parent[rb] = ra;
      else if (rb < ra) parent[ra] = rb;
    }

  std::vector<Track> built;
  std::unordered_map<std::uint32_t, std::size_t> index;
  for (std::size_t k = 0; k < imageCount; ++k)
    for (std::uint32_t f = 0; f < features[k].keypoints.size(); ++f) {
      const std::uint32_t g = offset[k] + f;
      if (!used[g]) continue;
      const std::uint32_t root = Find(parent, g);
      auto [it, inserted] = index.emplace(root, built.size());
      if (inserted) built.emplace_back();
      const FeatureKeypoint& kp = features[k].keypoints[f];
      built[it->second].observations.push_back(
          {static_cast<std::int32_t>(k), static_cast<std::int32_t>(f), static_cast<double>(kp.x),
           static_cast<double>(kp.y)});
    }

  // A detector may give one image position twice (one keypoint per dominant
  // orientation); matched on both sides, the two copies make a second track
  // with the same measurements. It is kept once, so that no measurement
  // counts twice in the adjustment.
  std::vector<Track> tracks;
  std::unordered_multimap<std::uint64_t, std::size_t> seen;
  for (Track& t : built) {
    if (t.observations.size() < 2) continue;
    bool twice = false;
    for (std::size_t o = 1; o < t.observations.size() && !twice; ++o)
      twice = t.observations[o].imageIndex == t.observations[o - 1].imageIndex;
    if (twice) continue;
    const std::uint64_t key = MeasurementKey(t);
    const auto [first, last] = seen.equal_range(key);
    if (std::any_of(first, last, [&](const auto& e) { return SameMeasurements(tracks[e.second], t); })) continue;
    seen.emplace(key, tracks.size());
    tracks.push_back(std::move(t));
  }
  return tracks;
}

}  // namespace lumetra::at
