/*
 * Recovers an image's rotation from its known centre, then lists the tie points that support it.
 * Tracks of the neighbours become candidate directions, a kd-tree search proposes up to three per
 * keypoint, and a RANSAC over bearing and direction pairs picks the rotation with the highest
 * inlier count. After a refit the matches are thinned to one per keypoint and per point. Both
 * random steps are seeded from the call's own data.
 */
#include "tools/trianor/centre_matching.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <opencv2/flann.hpp>

#include "tools/trianor/camera_model.h"
#include "tools/trianor/datum.h"
#include "tools/trianor/image_ray.h"
#include "tools/trianor/matching.h"
#include "base/parallel_for.h"

namespace lumetra::at {

namespace {

constexpr double kTwoDegrees = 0.03490658503988659;
constexpr std::size_t kQueriesPerRun = 256;


Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3d Unit(const Vec3d& v) {
  const double n = Length(v);
  return n > 0 ? Vec3d{v[0] / n, v[1] / n, v[2] / n} : v;
}

}  // namespace

// Sums the outer products of bearing and direction (q / 3 is the bearing's axis, q % 3 the
// direction's) and takes the rotation nearest to the sum. Entries beyond the shorter list are
// ignored.
Mat9 RotationFromBearings(const std::vector<Vec3d>& bearings, const std::vector<Vec3d>& directions) {
  Mat9 h{};
  for (std::size_t k = 0; k < std::min(bearings.size(), directions.size()); ++k)
    for (int q = 0; q < 9; ++q) h[q] += bearings[k][q / 3] * directions[k][q % 3];
  return NearestRotation(h);
}

int CountRotationInliers(const Mat9& rotation, const std::vector<Vec3d>& bearings, const std::vector<Vec3d>& directions,
                         double cosTolerance) {
  int count = 0;
  for (std::size_t k = 0; k < std::min(bearings.size(), directions.size()); ++k)
    count += Dot(Apply(rotation, directions[k]), bearings[k]) >= cosTolerance;
  return count;
}

std::vector<GuidedMatch> GuidedMatchesAtGnssCentre(
    int imageIndex, const Vec3d& centre, double radius, const std::vector<AtImage>& images,
    const std::vector<AtCamera>& cameras, const std::vector<ImageFeatures>& features, const std::vector<Track>& tracks,
    const std::vector<std::vector<std::int32_t>>& trackLists, const std::vector<int>& neighbours, Mat9& rotation,
    int threads) {
  std::vector<GuidedMatch> out;
  const int cam = images[imageIndex].cameraIndex;
  if (cam < 0 || cam >= static_cast<int>(cameras.size())) return out;
  const pg::FrameCamera model = MakeCameraModel(cameras[cam]);
  const ImageFeatures& own = features[imageIndex];
  const double f = model.fxPx;
  if (own.keypoints.empty() || own.descriptors.size() < 128 * own.keypoints.size() || !(f > 0)) return out;

  // Candidate points: the valid tracks of the neighbours, each once.
  cv::Mat descriptors;
  // These three lists and the rows of `descriptors` grow together, so a row number found by the
  // search indexes them all.
  std::vector<std::int32_t> candidateTrack;
  std::vector<Vec3d> candidateDirection;
  std::vector<double> candidateDistance;
  ForEachNeighbourTrack(
      imageIndex, features, tracks, trackLists, neighbours, [&](std::int32_t t, const std::uint8_t* reference) {
        const Track& track = tracks[t];
        const Vec3d d = {track.position[0] - centre[0], track.position[1] - centre[1], track.position[2] - centre[2]};
        const double distance = Length(d);
        // A point within a millimetre of the centre gives no usable direction; the negated test
        // also drops a NaN distance.
        if (!(distance > 0.001)) return;
        cv::Mat row(1, 128, CV_32F);
        for (int k = 0; k < 128; ++k) row.at<float>(k) = reference[k];
        descriptors.push_back(row);
        candidateTrack.push_back(t);
        candidateDirection.push_back({d[0] / distance, d[1] / distance, d[2] / distance});
        candidateDistance.push_back(distance);
      });
  const int candidates = static_cast<int>(candidateTrack.size());
  if (candidates < 20) return out;

  // The kd-trees draw their splits from the thread's generator: seeded from the
  // image and its candidates, the same trees on every run, whatever ran before.
  SeedEstimator(imageIndex, candidates, -2);
  cv::flann::Index index(descriptors, cv::flann::KDTreeIndexParams(4), cvflann::FLANN_DIST_EUCLIDEAN);
  const int k = std::min(candidates, 3);
  const int n = static_cast<int>(own.keypoints.size());
  cv::Mat queries(n, 128, CV_32F);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < 128; ++j) queries.at<float>(i, j) = own.descriptors[128 * static_cast<std::size_t>(i) + j];
  // A keypoint's neighbours depend on the trees and its descriptor alone: the
  // keypoints are searched in fixed runs over the threads.
  cv::Mat found(n, k, CV_32S), dists(n, k, CV_32F);
  base::ParallelForRuns(static_cast<std::size_t>(n), static_cast<unsigned>(std::max(0, threads)), kQueriesPerRun,
                        [&](std::size_t begin, std::size_t end, unsigned) {
                          const cv::Range rows(static_cast<int>(begin), static_cast<int>(end));
                          cv::Mat runFound, runDists;
                          // The results must come sorted: the loop below takes the first as its
                          // reference and stops at the first one too far.
                          index.knnSearch(queries.rowRange(rows), runFound, runDists, k,
                                          cv::flann::SearchParams(64, 0, true));
                          // Each run writes only its own rows, so the threads need no lock.
                          runFound.copyTo(found.rowRange(rows));
                          runDists.copyTo(dists.rowRange(rows));
                        });

  struct Correspondence {
    int keypoint, candidate;
  };
  std::vector<Correspondence> corr;
  std::vector<Vec3d> bearing, direction;
  for (int i = 0; i < n; ++i) {
    const auto p = PixelToNormalized(model, own.keypoints[i].x, own.keypoints[i].y);
    if (!p) continue;
    const Vec3d b = Unit({(*p)[0], (*p)[1], 1});
    const float first = dists.at<float>(i, 0);
    for (int c = 0; c < k; ++c) {
      const int cand = found.at<int>(i, c);
      // FLANN's Euclidean distances are squared, so 1.5625 means 1.25 times the nearest distance:
      // with a nearest value of 100, others up to 156.25 stay. The rotation decides between such
      // near ties later.
      if (cand < 0 || cand >= candidates || dists.at<float>(i, c) > 1.5625f * first) break;
      corr.push_back({i, cand});
      bearing.push_back(b);
      direction.push_back(candidateDirection[cand]);
    }
  }
  const int count = static_cast<int>(corr.size());
  if (count < 20) return out;

  const double median = [&] {
    std::vector<double> d = candidateDistance;
    std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2), d.end());
    return d[d.size() / 2];
  }();
  // A shift of the centre turns a direction by about shift / distance. Half the radius at the
  // median distance is allowed, but no less than 6 pixels: radius 2, median 100 and f 3000 give
  // max(0.01, 0.002) = 0.01 rad.
  const double tolerance = std::max(0.5 * radius / median, 6 / f);
  const double cosTolerance = std::cos(tolerance);
  const double sinDegenerate = std::sin(kTwoDegrees);

  std::mt19937 rng(static_cast<std::uint32_t>(imageIndex + 1234567));
  std::uniform_int_distribution<int> pick(0, count - 1);
  int best = 0;
  Mat9 r = kIdentity9;
  long limit = 4000;
  for (long it = 0; it < limit; ++it) {
    const int i1 = pick(rng);
    const int i2 = pick(rng);
    // Two matches that share a keypoint or a point span no angle on that side and cannot fix a
    // rotation.
    if (corr[i1].keypoint == corr[i2].keypoint || corr[i1].candidate == corr[i2].candidate) continue;
    const Vec3d& b1 = bearing[i1];
    const Vec3d& b2 = bearing[i2];
    const Vec3d& d1 = direction[i1];
    const Vec3d& d2 = direction[i2];
    const Vec3d bx = Cross(b1, b2);
    // The length is the sine of the angle between the bearings; nearly parallel ones leave the
    // turn about them poorly determined.
    if (Length(bx) < sinDegenerate) continue;
    const double alpha = std::acos(std::clamp(Dot(b1, b2), -1.0, 1.0));
    const double beta = std::acos(std::clamp(Dot(d1, d2), -1.0, 1.0));
    // A rotation keeps angles. Each direction may be off by the tolerance, so a difference above
    // twice that rules the pair out before the costly inlier count.
    if (std::fabs(alpha - beta) > 2 * tolerance) continue;
    // The normals of the two planes serve as a third pair, so that all three axes are constrained.
    const Mat9 trial = RotationFromBearings({b1, b2, Unit(bx)}, {d1, d2, Unit(Cross(d1, d2))});
    const int m = CountRotationInliers(trial, bearing, direction, cosTolerance);
    if (m > best) {
      best = m;
      r = trial;
      const double w = static_cast<double>(m) / count;
      // Draws needed to hit two inliers at once with 99.9 % probability. With w = 0.5, log(0.001)
      // / log(0.75) rounds up to 25 and the limit drops to 75; w = 1 would take the logarithm of
      // zero.
      const double bound = w >= 1 ? 0 : std::ceil(std::log(0.001) / std::log(1 - w * w));
      limit = static_cast<long>(std::min(4000.0, bound + 50));
    }
  }
  if (best < 6) return out;
  // Inliers are chosen anew in each round, because a refit can move matches across the tolerance.
  for (int round = 0; round < 2; ++round) {
    std::vector<Vec3d> b, d;
    for (int c = 0; c < count; ++c)
      if (Dot(Apply(r, direction[c]), bearing[c]) >= cosTolerance) {
        b.push_back(bearing[c]);
        d.push_back(direction[c]);
      }
    if (b.size() < 3) return out;
    r = RotationFromBearings(b, d);
  }

  // One correspondence per keypoint, then one per point, by the highest score.
  std::vector<int> byKeypoint(n, -1);
  std::vector<double> score(count, 0);
  for (int c = 0; c < count; ++c) {
    score[c] = Dot(Apply(r, direction[c]), bearing[c]);
    if (score[c] < cosTolerance) continue;
    int& held = byKeypoint[corr[c].keypoint];
    if (held < 0 || score[c] > score[held]) held = c;
  }
  std::vector<int> byCandidate(candidates, -1);
  // Only matches that won their keypoint compete for a point. If keypoints 5 and 7 both chose one
  // point, the higher score keeps it and the other keypoint goes unmatched, without falling back
  // to its second choice.
  for (int c = 0; c < count; ++c) {
    if (byKeypoint[corr[c].keypoint] != c) continue;
    int& held = byCandidate[corr[c].candidate];
    if (held < 0 || score[c] > score[held]) held = c;
  }
  for (int c = 0; c < count; ++c) {
    if (byCandidate[corr[c].candidate] != c) continue;
    const FeatureKeypoint& kp = own.keypoints[corr[c].keypoint];
    out.push_back({candidateTrack[corr[c].candidate], corr[c].keypoint, kp.x, kp.y});
  }
  rotation = r;
  return out;
}

}  // namespace lumetra::at
