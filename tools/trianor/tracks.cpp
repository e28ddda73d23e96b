#include "tools/trianor/tracks.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "base/disjoint_sets.h"

namespace lumetra::at {

namespace {

// Keypoint indices of the image in the order of their position (x, then y,
// then index).
std::vector<std::uint32_t> ByPosition(const ImageFeatures& features) {
  std::vector<std::uint32_t> order(features.keypoints.size());
  for (std::uint32_t f = 0; f < order.size(); ++f) order[f] = f;
  const auto& k = features.keypoints;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (k[a].x != k[b].x) return k[a].x < k[b].x;
    if (k[a].y != k[b].y) return k[a].y < k[b].y;
    return a < b;
  });
  return order;
}

bool SamePosition(const FeatureKeypoint& a, const FeatureKeypoint& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

std::vector<std::int32_t> CoincidentKeypoints(const ImageFeatures& features) {
  std::vector<std::int32_t> first(features.keypoints.size());
  const std::vector<std::uint32_t> order = ByPosition(features);
  for (std::size_t j = 0; j < order.size(); ++j)
    first[order[j]] = j > 0 && SamePosition(features.keypoints[order[j]], features.keypoints[order[j - 1]])
                          ? first[order[j - 1]]
                          : static_cast<std::int32_t>(order[j]);
  return first;
}

std::vector<Track> BuildTracks(const std::vector<ImageFeatures>& features, const std::vector<PairGeometry>& pairs) {
  const std::size_t imageCount = features.size();
  std::vector<std::uint32_t> offset(imageCount + 1, 0);
  for (std::size_t k = 0; k < imageCount; ++k)
    offset[k + 1] = offset[k] + static_cast<std::uint32_t>(features[k].keypoints.size());
  const std::uint32_t total = offset[imageCount];
  std::vector<std::uint32_t> parent = base::SingletonSets<std::uint32_t>(total);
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
      base::JoinUnderSmallerRoot(parent, ga, gb);
    }
  // The matched copies of one position join one set: matched to different
  // neighbours, they would otherwise carry one ground point in two tracks.
  for (std::size_t k = 0; k < imageCount; ++k) {
    const std::vector<std::uint32_t> order = ByPosition(features[k]);
    std::uint32_t last = total;  // the last used keypoint in position order
    for (const std::uint32_t f : order) {
      const std::uint32_t g = offset[k] + f;
      if (!used[g]) continue;
      if (last != total && SamePosition(features[k].keypoints[last - offset[k]], features[k].keypoints[f]))
        base::JoinUnderSmallerRoot(parent, last, g);
      last = g;
    }
  }

  // A set in which one image gives two positions is dropped whole; it takes
  // no further observations once that shows.
  std::vector<Track> built;
  std::vector<std::uint8_t> twice;
  std::unordered_map<std::uint32_t, std::size_t> index;
  for (std::size_t k = 0; k < imageCount; ++k)
    for (std::uint32_t f = 0; f < features[k].keypoints.size(); ++f) {
      const std::uint32_t g = offset[k] + f;
      if (!used[g]) continue;
      const std::uint32_t root = base::FindRoot(parent, g);
      auto [it, inserted] = index.emplace(root, built.size());
      if (inserted) {
        built.emplace_back();
        twice.push_back(0);
      }
      if (twice[it->second]) continue;
      const FeatureKeypoint& kp = features[k].keypoints[f];
      const TrackObservation o{static_cast<std::int32_t>(k), static_cast<std::int32_t>(f), static_cast<double>(kp.x),
                               static_cast<double>(kp.y)};
      std::vector<TrackObservation>& obs = built[it->second].observations;
      if (!obs.empty() && obs.back().imageIndex == o.imageIndex) {
        // A copy of the position this image gave already adds nothing.
        if (obs.back().x != o.x || obs.back().y != o.y) twice[it->second] = 1;
        continue;
      }
      obs.push_back(o);
    }

  std::vector<Track> tracks;
  for (std::size_t t = 0; t < built.size(); ++t)
    if (!twice[t] && built[t].observations.size() >= 2) tracks.push_back(std::move(built[t]));
  return tracks;
}

}  // namespace lumetra::at
