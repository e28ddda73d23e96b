/*
 * Finds more matches between images that are already oriented, and carries them into the tracks
 * and the placement of separate pieces. Pairs are picked by projected overlap or from the verified
 * ones, then matched by carrying keypoints over the ground from one image into the other and
 * verified again. The resulting pairs extend, join or create tracks, which then need
 * triangulating, or they tie pieces of the block together by a similarity. Keypoint indices link
 * all these steps, so features must be the same list from matching to merging. The parallel loops
 * read the block and write one slot per pair, and results are gathered serially afterwards, so
 * their order does not depend on the threads.
 */
#include "tools/trianor/guided_pairs.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <optional>
#include <set>

#include "base/parallel_for.h"
#include "tools/trianor/block_pieces.h"
#include "tools/trianor/camera_model.h"
#include "tools/trianor/datum.h"
#include "tools/trianor/guided_matching.h"
#include "tools/trianor/image_ray.h"
#include "tools/trianor/matching.h"
#include "tools/trianor/tracks.h"

namespace lumetra::at {

namespace {

// The size check covers 128 descriptor bytes for every keypoint, so the matching can point at 128
// * k without a check of its own.
bool HasFeatures(const ImageFeatures& f) {
  return static_cast<int>(f.keypoints.size()) >= kMinPairKeypoints && f.descriptors.size() >= 128 * f.keypoints.size();
}

// Tested before an image's cameraIndex is used to index the cameras; the range check on i comes
// first because HasCamera and images are read after it.
bool Oriented(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras, int i) {
  return i >= 0 && i < static_cast<int>(images.size()) && images[i].oriented && HasCamera(images, cameras, i);
}

// The worker threads of ParallelFor for a `threads` setting (0 or less: every core).
unsigned Workers(int threads) { return static_cast<unsigned>(std::max(0, threads)); }

// The track of every keypoint of the first `imageCount` images (-1 for none),
// of the valid tracks only when `validOnly`. A track names one keypoint of a
// position that the detector gave several times; every copy is mapped to it.
std::vector<std::vector<int>> KeypointTracks(int imageCount, const std::vector<ImageFeatures>& features,
                                             const std::vector<Track>& tracks, bool validOnly) {
  // An image without features keeps an empty list, which the bounds check on the observations then
  // rejects.
  std::vector<std::vector<int>> trackOf(static_cast<std::size_t>(std::max(0, imageCount)));
  std::vector<std::vector<std::int32_t>> first(trackOf.size());
  for (int i = 0; i < imageCount; ++i) {
    if (i >= static_cast<int>(features.size())) continue;
    trackOf[i].assign(features[i].keypoints.size(), -1);
    first[i] = CoincidentKeypoints(features[i]);
  }
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (validOnly && !tracks[t].valid) continue;
    for (const TrackObservation& o : tracks[t].observations)
      if (o.imageIndex >= 0 && o.imageIndex < imageCount && o.keypointIndex >= 0 &&
          o.keypointIndex < static_cast<int>(trackOf[o.imageIndex].size()))
        trackOf[o.imageIndex][first[o.imageIndex][o.keypointIndex]] = static_cast<int>(t);
  }
  // Every copy takes the entry of its first keypoint. If keypoints 3 and 7 coincide and a track
  // names 7, the loop above writes entry 3, and here 7 reads it back.
  for (std::size_t i = 0; i < trackOf.size(); ++i)
    for (std::size_t f = 0; f < trackOf[i].size(); ++f) trackOf[i][f] = trackOf[i][first[i][f]];
  return trackOf;
}

}  // namespace

// Takes the UpperMedian of the heights of the valid tracks an image observes, so a few badly
// triangulated points hardly move it. An image without such tracks gets no value rather than 0,
// which would pass for a real height.
std::vector<std::optional<double>> GroundHeights(int imageCount, const std::vector<Track>& tracks) {
  std::vector<std::vector<double>> heights(static_cast<std::size_t>(std::max(0, imageCount)));
  for (const Track& track : tracks) {
    if (!track.valid) continue;
    int last = -1;  // an image that observes a track twice counts it once
    for (const TrackObservation& o : track.observations)
      if (o.imageIndex >= 0 && o.imageIndex < imageCount && o.imageIndex != last) {
        heights[o.imageIndex].push_back(track.position[2]);
        last = o.imageIndex;
      }
  }
  std::vector<std::optional<double>> out(heights.size());
  for (std::size_t i = 0; i < heights.size(); ++i)
    if (!heights[i].empty()) out[i] = UpperMedian(std::move(heights[i]));
  return out;
}

// Positions beyond the image use the border cell: with 6 columns of 1000 px, u = 2500 reads column
// 2 and u = 6000 reads column 5. A grid that was never filled, or a cell without a height, gives
// the fallback.
double ImageGroundGrid::At(double u, double v, double fallback) const {
  if (columns <= 0 || rows <= 0 || !(cellWidth > 0) || !(cellHeight > 0)) return fallback;
  const int c = std::clamp(static_cast<int>(std::floor(u / cellWidth)), 0, columns - 1);
  const int r = std::clamp(static_cast<int>(std::floor(v / cellHeight)), 0, rows - 1);
  const double h = height[static_cast<std::size_t>(r) * columns + c];
  return std::isfinite(h) ? h : fallback;
}

// Returns one grid per image, in image order. An image without a size keeps a default grid and an
// empty cell list.
std::vector<ImageGroundGrid> GroundGrids(const std::vector<AtImage>& images, const std::vector<Track>& tracks,
                                         int columns, int rows, int minTracks) {
  const int n = static_cast<int>(images.size());
  std::vector<ImageGroundGrid> grids(images.size());
  std::vector<std::vector<std::vector<double>>> cells(images.size());
  for (int i = 0; i < n; ++i) {
    if (images[i].widthPx <= 0 || images[i].heightPx <= 0 || columns <= 0 || rows <= 0) continue;
    grids[i].columns = columns;
    grids[i].rows = rows;
    // The cell size is a fraction of the image and not rounded, so the columns and rows cover it
    // exactly.
    grids[i].cellWidth = static_cast<double>(images[i].widthPx) / columns;
    grids[i].cellHeight = static_cast<double>(images[i].heightPx) / rows;
    cells[i].resize(static_cast<std::size_t>(columns) * rows);
  }
  for (const Track& track : tracks) {
    if (!track.valid) continue;
    for (const TrackObservation& o : track.observations) {
      // An empty cell list marks an image without a grid; skipping it also avoids dividing by a
      // cell size that was never set.
      if (o.imageIndex < 0 || o.imageIndex >= n || cells[o.imageIndex].empty()) continue;
      const ImageGroundGrid& g = grids[o.imageIndex];
      // The cell must be found just as ImageGroundGrid::At finds it, or heights would be read from
      // other cells than they were stored in.
      const int c = std::clamp(static_cast<int>(std::floor(o.x / g.cellWidth)), 0, columns - 1);
      const int r = std::clamp(static_cast<int>(std::floor(o.y / g.cellHeight)), 0, rows - 1);
      cells[o.imageIndex][static_cast<std::size_t>(r) * columns + c].push_back(track.position[2]);
    }
  }
  for (int i = 0; i < n; ++i) {
    // NaN stands for an unknown height. A cell with fewer than minTracks heights keeps it, so At
    // falls back there instead of relying on one or two points.
    grids[i].height.assign(cells[i].size(), std::numeric_limits<double>::quiet_NaN());
    for (std::size_t k = 0; k < cells[i].size(); ++k)
      if (static_cast<int>(cells[i][k].size()) >= minTracks) grids[i].height[k] = UpperMedian(std::move(cells[i][k]));
  }
  return grids;
}

// Each sampled keypoint of A becomes a ground point, from its valid track or else from its ray cut
// with the ground, and is searched for where B sees that point. A keypoint of A or of B occurs in
// at most one match, and the matches come back ascending in A. The relation is not symmetric:
// swapping a and b can give other matches.
std::vector<FeatureMatch> GuidedPairMatches(int a, int b, double groundHeight, const std::vector<AtImage>& images,
                                            const std::vector<AtCamera>& cameras,
                                            const std::vector<ImageFeatures>& features,
                                            const std::vector<Track>& tracks, const std::vector<int>& trackOfA,
                                            const GuidedPairOptions& options, float ratio, int* projected,
                                            const ImageGroundGrid* groundOfA) {
  std::vector<FeatureMatch> out;
  // Set before the early returns, so a pair that cannot be matched reports no overlap.
  if (projected) *projected = 0;
  if (!Oriented(images, cameras, a) || !Oriented(images, cameras, b) || !HasFeatures(features[a]) ||
      !HasFeatures(features[b]))
    return out;
  const AtImage& imageA = images[a];
  const AtImage& imageB = images[b];
  const AtCamera& cameraA = cameras[imageA.cameraIndex];
  const AtCamera& cameraB = cameras[imageB.cameraIndex];
  const pg::FrameCamera modelA = MakeCameraModel(cameraA);
  const ImageFeatures& fa = features[a];
  const ImageFeatures& fb = features[b];
  // One grid serves both radii, so its cells must be as large as the larger one. With both at zero
  // there is no grid, and the radius test further down leaves before it is used.
  const double reach = std::max(options.radiusPx, options.trackRadiusPx);
  const std::optional<KeypointGrid> grid =
      reach > 0 ? std::optional<KeypointGrid>(std::in_place, fb, reach, imageB.widthPx, imageB.heightPx) : std::nullopt;
  std::vector<int> bestA(fb.keypoints.size(), -1), bestD(fb.keypoints.size(), INT_MAX);
  int inside = 0;
  const std::size_t step = static_cast<std::size_t>(std::max(1, options.step));
  for (std::size_t k = 0; k < fa.keypoints.size(); k += step) {
    const int t = k < trackOfA.size() ? trackOfA[k] : -1;
    const bool tracked = t >= 0 && t < static_cast<int>(tracks.size()) && tracks[t].valid;
    Vec3d point{};
    if (tracked) {
      point = tracks[t].position;
    } else {
      const auto ray = ImageRay(modelA, cameraA, imageA, fa.keypoints[k].x, fa.keypoints[k].y);
      // A nearly level ray meets the ground plane extremely far away or not at all.
      if (!ray || std::abs(ray->direction[2]) < 1e-9) continue;
      // The ground where the keypoint lies in A when A's tie points there say
      // it; else the plane of the pair.
      const double z = groundOfA ? groundOfA->At(fa.keypoints[k].x, fa.keypoints[k].y, groundHeight) : groundHeight;
      // From a camera at height 100 over ground at 20, a direction of (0.6, 0, -0.8) gives 100
      // along the ray and a point 60 to the side.
      const double along = (z - ray->origin[2]) / ray->direction[2];
      // Zero or less means the plane is not in front of the camera; the negated form also drops
      // NaN.
      if (!(along > 0)) continue;
      point = {ray->origin[0] + along * ray->direction[0], ray->origin[1] + along * ray->direction[1], z};
    }
    // A tracked point has a triangulated position, while the other points depend on an assumed
    // ground height, so the two have separate radii.
    const double radiusPx = tracked ? options.trackRadiusPx : options.radiusPx;
    const auto p = ProjectPoint(cameraB, imageB, point);
    if (!p || p->u < 0 || p->v < 0 || p->u >= imageB.widthPx || p->v >= imageB.heightPx) continue;
    // Counted before any search, so that a call with zero radii can still measure the overlap.
    ++inside;
    if (!(radiusPx > 0)) continue;
    const NearestKeypoints n = NearestWithin(*grid, fb, fa.descriptors.data() + 128 * k, p->u, p->v, radiusPx);
    if (!PassesGuidedRatio(n, radiusPx, ratio)) continue;
    if (options.maxDistance > 0 && n.best > options.maxDistance) continue;
    // When several keypoints of A land on the same one of B, the most similar descriptor wins, and
    // the lower index on a tie.
    if (n.best < bestD[n.key]) {
      bestD[n.key] = n.best;
      bestA[n.key] = static_cast<int>(k);
    }
  }
  // Scales the sample up to all keypoints: 25 inside at a step of 8 counts as 200.
  if (projected) *projected = inside * static_cast<int>(step);
  for (std::size_t j = 0; j < fb.keypoints.size(); ++j)
    if (bestA[j] >= 0) out.push_back({bestA[j], static_cast<std::int32_t>(j)});
  std::sort(out.begin(), out.end(), [](const FeatureMatch& x, const FeatureMatch& y) { return x.a < y.a; });
  return out;
}

namespace {

// What the guided matching of the pairs needs of the block.
struct BlockGround {
  std::vector<double> height;
  // Height holds a meaningless 0 where this is 0, so it must be tested before height is read.
  std::vector<char> known;
  std::vector<std::vector<int>> trackOf;
  std::vector<ImageGroundGrid> grids;

  BlockGround(const std::vector<AtImage>& images, const std::vector<ImageFeatures>& features,
              const std::vector<Track>& tracks) {
    const int n = static_cast<int>(images.size());
    height.assign(n, 0);
    known.assign(n, 0);
    trackOf = KeypointTracks(n, features, tracks, true);
    grids = GroundGrids(images, tracks);
    const std::vector<std::optional<double>> heights = GroundHeights(n, tracks);
    for (int i = 0; i < n; ++i) {
      // Heights of images that are not oriented are left unknown even when tracks name them.
      if (images[i].oriented && heights[i]) {
        known[i] = 1;
        height[i] = *heights[i];
      }
    }
  }

  // The ground between i and j: the mean of what each sees.
  bool Between(int i, int j, double& h) const {
    // Heights of 120 and 130 give 125, and a single known one is taken as it is. With neither
    // known, h stays unchanged and the pair has to be skipped.
    if (!known[i] && !known[j]) return false;
    h = known[i] && known[j] ? (height[i] + height[j]) / 2 : known[i] ? height[i] : height[j];
    return true;
  }
};

}  // namespace

// The pairs come back in the order of the candidates, with the lower image first. The projected
// count is a multiple of the step, so with minProjected at 20 three sampled keypoints must fall
// inside (24), as two give only 16.
std::vector<std::pair<int, int>> UnverifiedOverlappingPairs(const std::vector<AtImage>& images,
                                                            const std::vector<AtCamera>& cameras,
                                                            const std::vector<ImageFeatures>& features,
                                                            const std::vector<Track>& tracks,
                                                            const std::vector<std::pair<int, int>>& candidates,
                                                            const std::vector<PairGeometry>& verified,
                                                            int minProjected, int threads) {
  const int n = static_cast<int>(images.size());
  std::vector<std::pair<int, int>> out;
  if (static_cast<int>(features.size()) != n) return out;
  std::set<std::pair<int, int>> known;
  // Stored with the lower index first, since the candidates are looked up that way; one given as
  // (higher, lower) is passed over.
  for (const PairGeometry& p : verified) known.emplace(std::min(p.imageA, p.imageB), std::max(p.imageA, p.imageB));
  std::vector<std::pair<int, int>> todo;
  for (const auto& [i, j] : candidates)
    if (i >= 0 && j > i && j < n && !known.count({i, j}) && Oriented(images, cameras, i) &&
        Oriented(images, cameras, j))
      todo.emplace_back(i, j);
  const BlockGround ground(images, features, tracks);
  // Only where the keypoints fall matters here: a search radius of zero, and
  // one keypoint in eight tells the overlap well enough.
  GuidedPairOptions where;
  where.radiusPx = where.trackRadiusPx = 0;
  where.step = 8;
  // Chars rather than bools: vector<bool> packs several flags into one byte, and threads writing
  // neighbouring flags would race.
  std::vector<char> overlap(todo.size(), 0);
  base::ParallelFor(todo.size(), Workers(threads), [&](std::size_t k) {
    const auto [i, j] = todo[k];
    double h = 0;
    if (!ground.Between(i, j, h)) return;
    int projected = 0;
    // The ratio has no effect here, because the zero radii end the work on each keypoint before
    // the ratio test.
    GuidedPairMatches(i, j, h, images, cameras, features, tracks, ground.trackOf[i], where, 0.8f, &projected);
    overlap[k] = projected >= minProjected;
  });
  for (std::size_t k = 0; k < todo.size(); ++k)
    if (overlap[k]) out.push_back(todo[k]);
  return out;
}

std::vector<std::pair<int, int>> VerifiedOrientedPairs(const std::vector<AtImage>& images,
                                                       const std::vector<AtCamera>& cameras,
                                                       const std::vector<PairGeometry>& verified) {
  // The set brings pairs given in either direction or repeatedly down to one entry, and sorts
  // them.
  std::set<std::pair<int, int>> out;
  for (const PairGeometry& p : verified) {
    const int i = std::min(p.imageA, p.imageB), j = std::max(p.imageA, p.imageB);
    if (i != j && Oriented(images, cameras, i) && Oriented(images, cameras, j)) out.emplace(i, j);
  }
  return {out.begin(), out.end()};
}

// The ground between the images serves as fallback height in both directions, with the grid of the
// image the keypoints come from. After a cancel, pairs not yet begun are skipped and finished ones
// are still returned, so the caller has to look at the flag to know whether the result is
// complete.
GuidedPairResult MatchPairsUnderOrientation(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                                            const std::vector<ImageFeatures>& features,
                                            const std::vector<Track>& tracks,
                                            const std::vector<std::pair<int, int>>& pairs,
                                            const PairMatchOptions& matching, const GuidedPairOptions& options,
                                            const std::atomic<bool>* cancel) {
  GuidedPairResult result;
  const int n = static_cast<int>(images.size());
  if (static_cast<int>(features.size()) != n) return result;
  const BlockGround ground(images, features, tracks);
  // Zero or less means that the overlap must hold at least as many keypoints as the verification
  // wants inliers.
  const int minProjected = options.minProjected > 0 ? options.minProjected : matching.minInliers;
  std::vector<PairGeometry> found(pairs.size());
  // As elsewhere, one char per pair lets the threads write without sharing a byte.
  std::vector<char> ok(pairs.size(), 0), tried(pairs.size(), 0);
  base::ParallelFor(pairs.size(), Workers(matching.threads), [&](std::size_t k) {
    if (cancel && cancel->load()) return;
    const auto [i, j] = pairs[k];
    double h = 0;
    if (i < 0 || j < 0 || i >= n || j >= n || !ground.Between(i, j, h)) return;
    int projected = 0, back = 0;
    std::vector<FeatureMatch> putative = GuidedPairMatches(i, j, h, images, cameras, features, tracks,
                                                           ground.trackOf[i], options, matching.ratio, &projected,
                                                           &ground.grids[i]);
    // And the other way: the keypoints of j carried into i, where neither end
    // is matched yet (the two ways see different keypoints in the overlap).
    const std::vector<FeatureMatch> reverse = GuidedPairMatches(j, i, h, images, cameras, features, tracks,
                                                                ground.trackOf[j], options, matching.ratio, &back,
                                                                &ground.grids[j]);
    std::vector<char> usedA(features[i].keypoints.size(), 0), usedB(features[j].keypoints.size(), 0);
    for (const FeatureMatch& m : putative) usedA[m.a] = usedB[m.b] = 1;
    for (const FeatureMatch& m : reverse)
      if (!usedA[m.b] && !usedB[m.a]) {
        usedA[m.b] = usedB[m.a] = 1;
        putative.push_back({m.b, m.a});
      }
    // The added reverse matches stand at the end, so the order by the keypoint of i has to be
    // restored.
    std::stable_sort(putative.begin(), putative.end(),
                     [](const FeatureMatch& x, const FeatureMatch& y) { return x.a < y.a; });
    // One direction with enough overlap suffices. An end that is not oriented gives 0 both ways,
    // so a threshold above zero drops such a pair before its cameras are looked up.
    if (std::max(projected, back) < minProjected) return;
    tried[k] = 1;
    PairGeometry& pair = found[k];
    pair.imageA = i;
    pair.imageB = j;
    ok[k] = VerifyPair(cameras[images[i].cameraIndex], cameras[images[j].cameraIndex], features[i], features[j],
                       putative, matching, pair);
  });
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    // Tried counts the pairs that reached verification, whether or not they passed it.
    result.tried += tried[k];
    if (ok[k]) result.pairs.push_back(std::move(found[k]));
  }
  std::sort(result.pairs.begin(), result.pairs.end(), [](const PairGeometry& a, const PairGeometry& b) {
    return a.imageA != b.imageA ? a.imageA < b.imageA : a.imageB < b.imageB;
  });
  return result;
}

// Returns the tracks that were created, extended or joined, as indices into the list after it was
// closed up. These are marked invalid and need a new position; the others keep theirs. Track
// indices held from before the call no longer hold. Matches are taken in order, so an earlier pair
// can block a later one that contradicts it.
std::vector<std::int32_t> AddPairsToTracks(const std::vector<PairGeometry>& pairs,
                                           const std::vector<ImageFeatures>& features, std::vector<Track>& tracks) {
  const int n = static_cast<int>(features.size());
  // Invalid tracks are included, so that a match extends such a track instead of starting a second
  // one on the same keypoint.
  std::vector<std::vector<int>> trackOf = KeypointTracks(n, features, tracks, false);
  auto known = [&](int image, int key) {
    return image >= 0 && image < n && key >= 0 && key < static_cast<int>(trackOf[image].size());
  };
  // The copies of one position share one entry: that of the position's first keypoint.
  std::vector<std::vector<std::int32_t>> first(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) first[i] = CoincidentKeypoints(features[i]);
  // After this, entries are read and written through the first copy only; the values stored at the
  // other copies go stale as tracks change.
  auto entry = [&](int image, int key) -> int& { return trackOf[image][first[image][key]]; };
  auto observes = [&](const Track& track, int image) {
    return std::any_of(track.observations.begin(), track.observations.end(),
                       [&](const TrackObservation& o) { return o.imageIndex == image; });
  };
  auto observation = [&](int image, int key) {
    const FeatureKeypoint& kp = features[image].keypoints[key];
    return TrackObservation{image, key, kp.x, kp.y};
  };
  std::vector<char> changed(tracks.size(), 0);
  for (const PairGeometry& p : pairs)
    for (const FeatureMatch& m : p.matches) {
      if (!known(p.imageA, m.a) || !known(p.imageB, m.b)) continue;
      const int ta = entry(p.imageA, m.a), tb = entry(p.imageB, m.b);
      if (ta >= 0 && ta == tb) continue;
      if (ta < 0 && tb < 0) {
        // The size before the push is the index the new track will have.
        entry(p.imageA, m.a) = entry(p.imageB, m.b) = static_cast<int>(tracks.size());
        tracks.push_back({{observation(p.imageA, m.a), observation(p.imageB, m.b)}, {}, false});
        // Changed must grow together with tracks, since both are read with the same index.
        changed.push_back(1);
      } else if (ta < 0 || tb < 0) {
        // With ta = 12 and tb = -1, the keypoint of image B joins track 12; with ta = -1 it is the
        // one of image A.
        const int into = ta >= 0 ? ta : tb;
        const int image = ta >= 0 ? p.imageB : p.imageA, key = ta >= 0 ? m.b : m.a;
        // A second keypoint in the same image would contradict the first, so the match is dropped
        // and the track stays as it was.
        if (observes(tracks[into], image)) continue;
        tracks[into].observations.push_back(observation(image, key));
        entry(image, key) = into;
        changed[into] = 1;
      } else {
        Track& keep = tracks[ta];
        Track& gone = tracks[tb];
        // Two tracks that share an image are not joined, for the same reason: the result would
        // hold two keypoints of that image.
        if (std::any_of(gone.observations.begin(), gone.observations.end(),
                        [&](const TrackObservation& o) { return observes(keep, o.imageIndex); }))
          continue;
        for (const TrackObservation& o : gone.observations) {
          keep.observations.push_back(o);
          // Later matches on these keypoints must find the surviving track, not the emptied one.
          if (known(o.imageIndex, o.keypointIndex)) entry(o.imageIndex, o.keypointIndex) = ta;
        }
        gone.observations.clear();
        gone.valid = false;
        changed[ta] = 1;
        changed[tb] = 0;
      }
    }
  std::vector<std::int32_t> list;
  // Closes the gaps in place, keeping the order. If track 1 of 0 to 3 was joined into 0 and track
  // 3 was extended, 2 and 3 move to 1 and 2, and the list is 0, 2.
  std::size_t kept = 0;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (tracks[t].observations.empty()) continue;
    if (changed[t]) {
      tracks[t].valid = false;
      list.push_back(static_cast<std::int32_t>(kept));
    }
    // The test avoids moving a track onto itself, which could leave its observations empty.
    if (kept != t) tracks[kept] = std::move(tracks[t]);
    ++kept;
  }
  tracks.resize(kept);
  return list;
}

}  // namespace lumetra::at

namespace lumetra::at {

// Moves pieces of the block into the frame of the first one, using couples of tracks that matches
// across pieces show to be the same point. Images and track positions of a placed piece are
// changed in place, while the tracks themselves are not joined here. The result lists the moved
// pieces in the order of placement, without the first; a piece that is not placed keeps its own
// frame.
std::vector<PiecePlacement> PlacePiecesOnPairs(const std::vector<PairGeometry>& pairs,
                                               const std::vector<ImageFeatures>& features,
                                               std::vector<AtImage>& images, std::vector<Track>& tracks,
                                               int minPoints) {
  const std::vector<std::vector<int>> pieces = FindBlockPieces(images, tracks);
  if (pieces.size() < 2) return {};
  const int n = static_cast<int>(images.size());
  std::vector<int> pieceOf(images.size(), -1);
  for (std::size_t k = 0; k < pieces.size(); ++k)
    for (const int i : pieces[k]) pieceOf[i] = static_cast<int>(k);
  // The piece of a valid track all of whose observations lie in one piece.
  std::vector<int> trackPiece(tracks.size(), -1);
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (!tracks[t].valid || tracks[t].observations.empty()) continue;
    // Starts at -2 for nothing seen yet. Observations in pieces 1, 1 give 1, while 1, 2 give -1,
    // and from there no later observation can bring a piece back.
    int piece = -2;
    for (const TrackObservation& o : tracks[t].observations) {
      const int p = o.imageIndex >= 0 && o.imageIndex < n ? pieceOf[o.imageIndex] : -1;
      piece = piece == -2 || piece == p ? p : -1;
    }
    trackPiece[t] = std::max(piece, -1);
  }
  // The tie points that a match of two pieces shows to be one ground point.
  const std::vector<std::vector<int>> trackOf = KeypointTracks(n, features, tracks, true);
  // A set, so a couple of tracks counts once however many matches support it; the fixed order by
  // piece makes both directions the same entry.
  std::set<std::pair<int, int>> joined;  // (track, track), lower piece first
  for (const PairGeometry& p : pairs)
    for (const FeatureMatch& m : p.matches) {
      if (p.imageA < 0 || p.imageB < 0 || p.imageA >= n || p.imageB >= n) continue;
      if (m.a < 0 || m.b < 0 || m.a >= static_cast<int>(trackOf[p.imageA].size()) ||
          m.b >= static_cast<int>(trackOf[p.imageB].size()))
        continue;
      const int ta = trackOf[p.imageA][m.a], tb = trackOf[p.imageB][m.b];
      if (ta < 0 || tb < 0 || trackPiece[ta] < 0 || trackPiece[tb] < 0 || trackPiece[ta] == trackPiece[tb]) continue;
      joined.insert(trackPiece[ta] < trackPiece[tb] ? std::make_pair(ta, tb) : std::make_pair(tb, ta));
    }
  // From the largest piece outwards, the piece with the most tie points to
  // the pieces already placed (the lower index on a tie) goes next.
  std::vector<char> placed(pieces.size(), 0), tried(pieces.size(), 0);
  placed[0] = 1;
  std::vector<PiecePlacement> result;
  for (;;) {
    // Counted anew in each round, because a piece placed in the last round may bring tie points
    // for the remaining ones.
    std::vector<int> count(pieces.size(), 0);
    for (const auto& [ta, tb] : joined) {
      const int pa = trackPiece[ta], pb = trackPiece[tb];
      if (placed[pa] != placed[pb]) ++count[placed[pa] ? pb : pa];
    }
    int next = -1;
    for (std::size_t k = 0; k < pieces.size(); ++k)
      if (!placed[k] && !tried[k] && count[k] >= minPoints && (next < 0 || count[k] > count[next]))
        next = static_cast<int>(k);
    if (next < 0) break;
    // Set before the fit, so a piece that fails is not chosen again and the loop comes to an end.
    tried[next] = 1;
    // Source holds positions in the frame of the piece to move, target those of the same points in
    // pieces already placed, which are in the first piece's frame by now.
    std::vector<Vec3d> source, target;
    for (const auto& [ta, tb] : joined) {
      const int pa = trackPiece[ta], pb = trackPiece[tb];
      if (pa == next && placed[pb]) {
        source.push_back(tracks[ta].position);
        target.push_back(tracks[tb].position);
      } else if (pb == next && placed[pa]) {
        source.push_back(tracks[tb].position);
        target.push_back(tracks[ta].position);
      }
    }
    Similarity similarity;
    std::vector<bool> inliers;
    double rms = 0;
    FitSimilarity(similarity, source, target, &inliers, &rms);
    const int kept = static_cast<int>(std::count(inliers.begin(), inliers.end(), true));
    // The minimum applies to the inliers too: with minPoints at 10, a piece with 14 tie points of
    // which 9 agree stays where it is.
    if (!similarity.valid || kept < minPoints) continue;
    // The similarity is applied to copies holding just this piece's images and tracks, so the rest
    // of the block does not move. PointOf remembers where each copied track came from.
    std::vector<AtImage> moved;
    for (const int i : pieces[next]) moved.push_back(images[i]);
    std::vector<Track> points;
    std::vector<std::size_t> pointOf;
    for (std::size_t t = 0; t < tracks.size(); ++t)
      if (trackPiece[t] == next) {
        points.push_back(tracks[t]);
        pointOf.push_back(t);
      }
    // No ground points are handed over, as the control is not part of the piece being moved.
    std::vector<GroundPoint> none;
    ApplySimilarity(similarity, moved, points, none);
    for (std::size_t k = 0; k < moved.size(); ++k) images[pieces[next][k]] = std::move(moved[k]);
    for (std::size_t k = 0; k < points.size(); ++k) tracks[pointOf[k]].position = points[k].position;
    // From here on the piece's moved positions serve as targets for the next ones, so this must
    // follow the copying back.
    placed[next] = 1;
    result.push_back({pieces[next], kept, rms});
  }
  return result;
}

}  // namespace lumetra::at
