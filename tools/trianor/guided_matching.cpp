/*
 * Turns a trial pose into 2D-3D matches for one image, and matches or measured control points back
 * into a pose. Tracks reach the matching through the oriented neighbours that list them: each is
 * projected with the trial pose, a cell grid gives the image's keypoints near that spot, and the
 * descriptor ratio test decides. The matches then go to a RANSAC resection, whose pose can serve
 * as the next trial pose. The control point path needs no descriptors and solves on every usable
 * measurement at once. Poses are tried on copies of the image, and a caller's pose is written on
 * success only.
 */
#include "tools/trianor/guided_matching.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "tools/trianor/camera_model.h"
#include "tools/trianor/image_ray.h"
#include "tools/trianor/matching.h"
#include "tools/trianor/resection.h"

namespace lumetra::at {

// The initialisers build on each other, so cell must stay declared before columns and rows, and
// these before cells. A radius of 12 on 1000 x 800 px gives cells of 12 px, 84 columns and 67
// rows. The lower limit of 4 px keeps a tiny or zero radius from making a huge grid or dividing by
// zero.
KeypointGrid::KeypointGrid(const ImageFeatures& features, double radius, int widthPx, int heightPx)
    : cell(std::max(radius, 4.0)),
      columns(std::max(1, static_cast<int>(std::ceil(widthPx / cell)))),
      rows(std::max(1, static_cast<int>(std::ceil(heightPx / cell)))),
      cells(static_cast<std::size_t>(columns) * rows) {
  for (std::size_t k = 0; k < features.keypoints.size(); ++k)
    cells[static_cast<std::size_t>(Row(features.keypoints[k].y)) * columns + Column(features.keypoints[k].x)].push_back(
        static_cast<std::int32_t>(k));
}

// A position that is not a number falls in the first cell.
int KeypointGrid::Column(double x) const {
  // The limits are compared as doubles before the cast, since converting a double outside the
  // range of int is undefined. The negated test also catches NaN.
  const double c = std::trunc(x / cell);
  return !(c >= 0) ? 0 : c >= columns ? columns - 1 : static_cast<int>(c);
}

int KeypointGrid::Row(double y) const {
  const double r = std::trunc(y / cell);
  return !(r >= 0) ? 0 : r >= rows ? rows - 1 : static_cast<int>(r);
}

// Looks at the 3 x 3 cells around (u, v), which covers the circle only while radius is at most
// grid.cell; a wider search needs a grid built for it.
NearestKeypoints NearestWithin(const KeypointGrid& grid, const ImageFeatures& features, const std::uint8_t* reference,
                               double u, double v, double radius) {
  NearestKeypoints n;
  const double r2 = radius * radius;
  const int c0 = grid.Column(u), r0 = grid.Row(v);
  for (int r = std::max(0, r0 - 1); r <= std::min(grid.rows - 1, r0 + 1); ++r)
    for (int c = std::max(0, c0 - 1); c <= std::min(grid.columns - 1, c0 + 1); ++c)
      for (const std::int32_t k : grid.cells[static_cast<std::size_t>(r) * grid.columns + c]) {
        const FeatureKeypoint& kp = features.keypoints[k];
        // The circle includes its edge. Testing it first spares the 128-byte descriptor comparison
        // for keypoints in the corners of the cells.
        if ((kp.x - u) * (kp.x - u) + (kp.y - v) * (kp.y - v) > r2) continue;
        n.Offer(DescriptorDistance(reference, features.descriptors.data() + 128 * static_cast<std::size_t>(k)), k);
      }
  return n;
}

// The ratio is applied squared: at 0.85 and a second distance of 1000, the best must be below
// 722.5. The comparison is strict, so two equal distances fail even when both are 0.
bool PassesGuidedRatio(const NearestKeypoints& n, double radiusPx, float ratio) {
  if (n.key < 0) return false;
  if (n.second == INT_MAX) return radiusPx <= 30;
  return n.best < static_cast<double>(ratio) * ratio * n.second;
}

std::vector<int> NearestOrientedImages(const std::vector<AtImage>& images, const Vec3d& point, int k, int exclude) {
  std::vector<std::pair<double, int>> near;
  for (int i = 0; i < static_cast<int>(images.size()); ++i) {
    if (i == exclude || !images[i].oriented) continue;
    const Vec3d& c = images[i].centre;
    const double dx = c[0] - point[0], dy = c[1] - point[1], dz = c[2] - point[2];
    near.emplace_back(dx * dx + dy * dy + dz * dz, i);
  }
  // Pairs compare by squared distance and then by index, which makes the order repeatable for
  // images equally far away.
  std::sort(near.begin(), near.end());
  std::vector<int> out;
  for (std::size_t n = 0; n < near.size() && static_cast<int>(n) < k; ++n) out.push_back(near[n].second);
  return out;
}

void ForEachNeighbourTrack(int imageIndex, const std::vector<ImageFeatures>& features, const std::vector<Track>& tracks,
                           const std::vector<std::vector<std::int32_t>>& trackLists, const std::vector<int>& neighbours,
                           const std::function<void(std::int32_t, const std::uint8_t*)>& visit) {
  std::vector<char> seen(tracks.size(), 0);
  for (const int g : neighbours) {
    if (g < 0 || g >= static_cast<int>(trackLists.size()) || g >= static_cast<int>(features.size())) continue;
    const ImageFeatures& theirs = features[g];
    for (const std::int32_t t : trackLists[g]) {
      if (t < 0 || t >= static_cast<int>(tracks.size()) || seen[t]) continue;
      // Marked before the checks below, so a track that is invalid or has no descriptor in this
      // neighbour is not tried again through a later one.
      seen[t] = 1;
      const Track& track = tracks[t];
      if (!track.valid) continue;
      bool observed = false;
      const std::uint8_t* reference = nullptr;
      // The loop runs to the end even once the reference is found, because the observation in
      // imageIndex may come later in the list.
      for (const TrackObservation& o : track.observations) {
        if (o.imageIndex == imageIndex) observed = true;
        if (!reference && o.imageIndex == g && o.keypointIndex >= 0 &&
            theirs.descriptors.size() >= 128 * (static_cast<std::size_t>(o.keypointIndex) + 1))
          reference = theirs.descriptors.data() + 128 * static_cast<std::size_t>(o.keypointIndex);
      }
      if (!observed && reference) visit(t, reference);
    }
  }
}

// Neighbours are visited in the given order and a keypoint keeps its first track on equal
// distances, so the order of neighbours affects the result. The visit happens once per track, so a
// track gets at most one keypoint as well.
std::vector<GuidedMatch> GuidedMatchesByProjection(
    int imageIndex, const StartPose& start, double radiusPx, float ratio, const std::vector<AtImage>& images,
    const std::vector<AtCamera>& cameras, const std::vector<ImageFeatures>& features, const std::vector<Track>& tracks,
    const std::vector<std::vector<std::int32_t>>& trackLists, const std::vector<int>& neighbours) {
  std::vector<GuidedMatch> matches;
  const ImageFeatures& own = features[imageIndex];
  if (own.keypoints.empty() || own.descriptors.size() < 128 * own.keypoints.size()) return matches;
  AtImage trial = images[imageIndex];
  trial.rotation = start.rotation;
  trial.centre = start.centre;
  trial.oriented = true;
  const int cam = trial.cameraIndex;
  if (cam < 0 || cam >= static_cast<int>(cameras.size())) return matches;
  const AtCamera& camera = cameras[cam];
  const KeypointGrid grid(own, radiusPx, trial.widthPx, trial.heightPx);
  // For each keypoint its index in matches, or -1; matchDistance runs parallel to matches.
  std::vector<int> matchOf(own.keypoints.size(), -1);
  std::vector<int> matchDistance;
  ForEachNeighbourTrack(
      imageIndex, features, tracks, trackLists, neighbours, [&](std::int32_t t, const std::uint8_t* reference) {
        const Track& track = tracks[t];
        const auto p = ProjectPoint(camera, trial, track.position);
        if (!p || p->u < 0 || p->v < 0 || p->u >= trial.widthPx || p->v >= trial.heightPx) return;
        const NearestKeypoints n = NearestWithin(grid, own, reference, p->u, p->v, radiusPx);
        if (!PassesGuidedRatio(n, radiusPx, ratio)) return;
        const int bestKey = n.key, best = n.best;
        const int at = matchOf[bestKey];
        if (at < 0) {
          matchOf[bestKey] = static_cast<int>(matches.size());
          matches.push_back({t, bestKey, own.keypoints[bestKey].x, own.keypoints[bestKey].y});
          matchDistance.push_back(best);
        } else if (best < matchDistance[at]) {
          // The keypoint and its pixel position stay the same; only the track it belongs to
          // changes.
          matches[at].track = t;
          matchDistance[at] = best;
        }
      });
  return matches;
}

// Matches that cannot be normalised or name no existing track are dropped first, and six must
// remain both before the solve and among its inliers.
bool ResectFromMatches(const pg::FrameCamera& model, const std::vector<Track>& tracks,
                       const std::vector<GuidedMatch>& matches, double tolerancePx, StartPose& pose,
                       std::vector<int>& inliers) {
  std::vector<Vec3d> object;
  std::vector<std::array<double, 2>> normalised;
  std::vector<int> kept;
  for (std::size_t m = 0; m < matches.size(); ++m) {
    const auto n = PixelToNormalized(model, matches[m].x, matches[m].y);
    if (!n || matches[m].track < 0 || matches[m].track >= static_cast<int>(tracks.size())) continue;
    object.push_back(tracks[matches[m].track].position);
    normalised.push_back(*n);
    kept.push_back(static_cast<int>(m));
  }
  if (kept.size() < 6 || !(model.fxPx > 0)) return false;
  PnpPose solved;
  // The solver works in normalised coordinates, so the pixel tolerance is divided by the focal
  // length: 4 px at 4000 px becomes 0.001.
  if (!SolvePnpRansacRefined(object, normalised, tolerancePx / model.fxPx, solved) || solved.inliers.size() < 6)
    return false;
  pose.rotation = solved.rotation;
  pose.centre = solved.centre;
  inliers.clear();
  // The solver counts within the kept matches. If match 1 was dropped, kept is 0, 2, 3, and its
  // inlier 1 means match 2.
  for (const int k : solved.inliers) inliers.push_back(kept[k]);
  return true;
}

// No outliers are removed here: one bad measurement pulls the whole fit and shows in the RMS. On
// failure `used` still tells how many measurements there were, and rmsPx is 0 when no RMS was
// reached.
bool PoseFromGroundPoints(int imageIndex, const std::vector<AtImage>& images, const AtCamera& camera,
                          const std::vector<GroundPoint>& groundPoints, const RecoveryOptions& options, StartPose& pose,
                          int& used, double& rmsPx) {
  const pg::FrameCamera model = MakeCameraModel(camera);
  std::vector<Vec3d> object;
  std::vector<std::array<double, 2>> normalised;
  std::vector<Pixel> pixels;
  for (const GroundPoint& point : groundPoints) {
    if (point.isCheck) continue;
    for (const TrackObservation& m : point.measurements) {
      if (m.imageIndex != imageIndex) continue;
      const auto n = PixelToNormalized(model, m.x, m.y);
      if (!n) continue;
      object.push_back(point.local);
      normalised.push_back(*n);
      pixels.push_back({m.x, m.y});
    }
  }
  used = static_cast<int>(object.size());
  rmsPx = 0;
  if (used < options.minGroundPoints) return false;
  PnpPose solved;
  if (!SolvePnpAllRefined(object, normalised, solved)) return false;
  AtImage trial = images[imageIndex];
  trial.rotation = solved.rotation;
  trial.centre = solved.centre;
  double sum = 0;
  for (std::size_t k = 0; k < object.size(); ++k) {
    const auto p = ProjectPoint(camera, trial, object[k], &pixels[k]);
    if (!p) return false;
    sum += (p->u - pixels[k].u) * (p->u - pixels[k].u) + (p->v - pixels[k].v) * (p->v - pixels[k].v);
  }
  // The mean is over points, not coordinates: two points off by 3 and 4 px give the root of 25 /
  // 2, about 3.5 px.
  rmsPx = std::sqrt(sum / static_cast<double>(object.size()));
  // A NaN compares false with the limit, hence the separate test for a finite value.
  if (!std::isfinite(rmsPx) || rmsPx > options.maxGroundPointsPx) return false;
  pose.rotation = solved.rotation;
  pose.centre = solved.centre;
  return true;
}

}  // namespace lumetra::at
