/*
 * Splits the oriented images into groups held together by shared valid tracks, drops weakly
 * observed images from the block and words a group for messages. FindBlockPieces counts shared
 * tracks per image pair, merges the pairs that reach the threshold in a disjoint-set forest and
 * collects the images by root. LeaveOutUntiedImages changes the oriented flags that
 * FindBlockPieces reads, so pieces found before it runs can be out of date.
 */
#include "tools/trianor/block_pieces.h"

#include <algorithm>
#include <map>

#include "base/disjoint_sets.h"

namespace lumetra::at {

std::vector<std::vector<int>> FindBlockPieces(const std::vector<AtImage>& images, const std::vector<Track>& tracks) {
  const int n = static_cast<int>(images.size());
  std::map<std::pair<int, int>, int> shared;
  std::vector<bool> tied(images.size(), false);
  std::vector<int> seen;
  for (const Track& track : tracks) {
    if (!track.valid) continue;
    seen.clear();
    for (const TrackObservation& o : track.observations)
      if (o.imageIndex >= 0 && o.imageIndex < n && images[o.imageIndex].oriented) seen.push_back(o.imageIndex);
    // Sorting gives each pair a single key, lower index first; removing duplicates keeps a track
    // that sees an image twice from counting twice for a pair.
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    for (const int i : seen) tied[i] = true;
    for (size_t a = 0; a < seen.size(); ++a) {
      for (size_t b = a + 1; b < seen.size(); ++b) ++shared[{seen[a], seen[b]}];
    }
  }
  std::vector<int> parent = base::SingletonSets<int>(images.size());
  // Merging is transitive: with 0-1 and 1-2 joined, 0 and 2 share a piece even without a common
  // track.
  for (const auto& [pair, count] : shared)
    if (count >= kMinSharedTracks) parent[base::FindRoot(parent, pair.first)] = base::FindRoot(parent, pair.second);
  std::map<int, std::vector<int>> byRoot;
  // A tied image whose pairs all stay below the threshold still forms a piece of its own.
  for (int i = 0; i < n; ++i)
    if (images[i].oriented && tied[i]) byRoot[base::FindRoot(parent, i)].push_back(i);
  std::vector<std::vector<int>> pieces;
  for (auto& [root, members] : byRoot) pieces.push_back(std::move(members));
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const std::vector<int>& a, const std::vector<int>& b) { return a.size() > b.size(); });
  return pieces;
}

std::vector<int> LeaveOutUntiedImages(std::vector<AtImage>& images, const std::vector<Track>& tracks,
                                      int minObservations) {
  const int n = static_cast<int>(images.size());
  std::vector<int> observed(images.size(), 0);
  for (const Track& track : tracks) {
    if (!track.valid) continue;
    for (const TrackObservation& o : track.observations)
      if (o.imageIndex >= 0 && o.imageIndex < n) ++observed[o.imageIndex];
  }
  std::vector<int> left;
  for (int i = 0; i < n; ++i)
    if (images[i].oriented && observed[i] < minObservations) {
      // The counts were completed beforehand, so clearing this flag does not affect the images
      // still to be tested.
      images[i].oriented = false;
      left.push_back(i);
    }
  return left;
}

std::string DescribePiece(const std::vector<AtImage>& images, const std::vector<int>& piece) {
  if (piece.empty()) return "(no image)";
  std::string names;
  for (size_t k = 0; k < piece.size() && k < kNamedImages; ++k) names += (k ? ", " : "") + images[piece[k]].name;
  if (piece.size() > kNamedImages) names += ", \xE2\x80\xA6";
  return names + " (" + std::to_string(piece.size()) + (piece.size() == 1 ? " image)" : " images)");
}

}  // namespace lumetra::at
