/*
 * Gives unoriented images a pose from triangulated tracks, verified pairs and partners that
 * already have one. Throughout, a camera point is R (X - C), so a relative pose chains as R_i = R
 * R_j and every centre comes from -R^T t. The index lists and camera models are built first, and
 * the solvers find an image's observations and pairs through them. Tie points become normalised
 * coordinates before they reach OpenCV, which then works with an identity camera matrix and with
 * pixel tolerances divided by the focal length. The functions that take images write to one once
 * its new pose is accepted.
 */
#include "tools/trianor/resection.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <opencv2/calib3d.hpp>

#include "base/median.h"
#include "tools/trianor/camera_model.h"
#include "tools/trianor/datum.h"
#include "tools/trianor/five_point.h"
#include "tools/trianor/image_ray.h"
#include "tools/trianor/matching.h"

namespace lumetra::at {

namespace {

// Both forms of the image point are kept because the solvers take the normalised one, while
// OrientFromPair counts its inliers as distances in pixels.
struct Correspondence {
  Vec3d point;
  double x = 0, y = 0;    // normalised
  double u = 0, v = 0;    // pixel
};

bool CameraOk(const std::vector<AtImage>& images, const std::vector<pg::FrameCamera>& models, int i) {
  return i >= 0 && i < static_cast<int>(images.size()) && images[i].cameraIndex >= 0 &&
         images[i].cameraIndex < static_cast<int>(models.size());
}

// A track may hold several observations of one image; the first stands for it everywhere, which
// matches the single list entry that BuildImageTrackLists makes for such a track.
const TrackObservation* FirstIn(const Track& track, int image) {
  for (const TrackObservation& o : track.observations)
    if (o.imageIndex == image) return &o;
  return nullptr;
}

std::vector<Correspondence> Correspondences(int image, const pg::FrameCamera& model, const std::vector<Track>& tracks,
                                            const std::vector<ImageObs>& trackList) {
  std::vector<Correspondence> out;
  for (const ImageObs& obs : trackList) {
    // An ImageObs starts out with track -1, so the index is checked before use.
    if (obs.track < 0 || obs.track >= static_cast<int>(tracks.size())) continue;
    const Track& track = tracks[obs.track];
    // Only valid tracks count, since their position serves as the known world point.
    if (!track.valid) continue;
    const TrackObservation* o = FirstIn(track, image);
    if (!o) continue;
    const auto n = PixelToNormalized(model, o->x, o->y);
    if (!n) continue;
    out.push_back({track.position, (*n)[0], (*n)[1], o->x, o->y});
  }
  return out;
}

const cv::TermCriteria kRefine(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 20, FLT_EPSILON);

// R and C = -R^T t of a PnP result; false when C is not finite.
bool PoseOf(const cv::Mat& rvec, const cv::Mat& tvec, Mat9& rotation, Vec3d& centre) {
  cv::Mat r;
  cv::Rodrigues(rvec, r);
  // Row-major copy: k = 5 reads row 1, column 2.
  for (int k = 0; k < 9; ++k) rotation[k] = r.at<double>(k / 3, k % 3);
  const Vec3d t = {tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2)};
  const Vec3d c = Apply(Transpose(rotation), t);
  centre = {-c[0], -c[1], -c[2]};
  // Rotation and centre are already written when this returns false, so a caller must not use them
  // then. Resection solves into a local pose for that reason.
  return std::isfinite(centre[0]) && std::isfinite(centre[1]) && std::isfinite(centre[2]);
}

// Appends to the outputs, so they must come in empty, and reads one image point per object point;
// both callers compare the sizes first.
void ToCv(const std::vector<Vec3d>& object, const std::vector<std::array<double, 2>>& normalised,
          std::vector<cv::Point3d>& points, std::vector<cv::Point2d>& image) {
  for (std::size_t k = 0; k < object.size(); ++k) {
    points.emplace_back(object[k][0], object[k][1], object[k][2]);
    image.emplace_back(normalised[k][0], normalised[k][1]);
  }
}

// A zero vector comes back unchanged instead of being divided by zero, so a result may have length
// 0.
Vec3d Unit(const Vec3d& v) {
  const double n = Length(v);
  return n > 0 ? Vec3d{v[0] / n, v[1] / n, v[2] / n} : v;
}

// The stored pair as the pose of `image` relative to its partner
// (x_image = R x_partner + t).
void StoredRelativePose(const PairGeometry& pair, int image, Mat9& rotation, Vec3d& translation) {
  if (pair.imageB == image) {
    rotation = pair.rotation;
    translation = pair.translation;
  } else {
    // The inverse of x_B = R x_A + t is x_A = R^T x_B - R^T t.
    rotation = Transpose(pair.rotation);
    const Vec3d back = Apply(rotation, pair.translation);
    translation = {-back[0], -back[1], -back[2]};
  }
}

// Degrees between the baseline from `partner` towards the image under the
// relative pose (R, t), that is -(R R_partner)^T t, and `baseline`.
double BaselineAngleDeg(const Mat9& rotation, const Vec3d& translation, const AtImage& partner,
                        const Vec3d& baseline) {
  const Vec3d b = Apply(Transpose(Multiply(rotation, partner.rotation)), translation);
  // The minus sign left out of b is applied here. A zero translation yields a cosine of 0 and so
  // reads as 90 degrees.
  const double c = -Dot(Unit(b), Unit(baseline));
  // Rounding can push the cosine of parallel vectors just past 1, where acos would return NaN.
  return std::acos(std::clamp(c, -1.0, 1.0)) * kRadToDeg;
}


}  // namespace

std::vector<std::vector<ImageObs>> BuildImageTrackLists(const std::vector<Track>& tracks, std::size_t imageCount) {
  std::vector<std::vector<ImageObs>> lists(imageCount);
  for (std::size_t t = 0; t < tracks.size(); ++t)
    for (const TrackObservation& o : tracks[t].observations) {
      if (o.imageIndex < 0 || static_cast<std::size_t>(o.imageIndex) >= imageCount) continue;
      std::vector<ImageObs>& list = lists[o.imageIndex];
      // Tracks are visited in increasing order, so a repeated track can only be the last entry.
      // Track 7 with two observations in image 2 enters that image's list once.
      if (list.empty() || list.back().track != static_cast<std::int32_t>(t))
        list.push_back({static_cast<std::int32_t>(t)});
    }
  return lists;
}

// A pair is listed under both of its ends, in increasing pair order; an end outside the image
// range is dropped and the other one kept.
std::vector<std::vector<int>> BuildImagePairLists(const std::vector<PairGeometry>& pairs, std::size_t imageCount) {
  std::vector<std::vector<int>> lists(imageCount);
  for (std::size_t p = 0; p < pairs.size(); ++p)
    for (const int image : {pairs[p].imageA, pairs[p].imageB})
      if (image >= 0 && static_cast<std::size_t>(image) < imageCount) lists[image].push_back(static_cast<int>(p));
  return lists;
}

// Keeps the order of the cameras, so one cameraIndex addresses both vectors.
std::vector<pg::FrameCamera> BuildCameraModels(const std::vector<AtCamera>& cameras) {
  std::vector<pg::FrameCamera> models;
  for (const AtCamera& camera : cameras) models.push_back(MakeCameraModel(camera));
  return models;
}

bool SolvePnpRansacRefined(const std::vector<Vec3d>& object, const std::vector<std::array<double, 2>>& normalised,
                           double tolerance, PnpPose& pose) {
  if (object.size() < 4 || object.size() != normalised.size()) return false;
  std::vector<cv::Point3d> points;
  std::vector<cv::Point2d> image;
  ToCv(object, normalised, points, image);
  cv::Mat rvec, tvec;
  std::vector<int> inliers;
  SeedEstimator(static_cast<std::int64_t>(object.size()), -1);
  try {
    if (!cv::solvePnPRansac(points, image, cv::Mat::eye(3, 3, CV_64F), cv::noArray(), rvec, tvec, false, 2000,
                            static_cast<float>(tolerance), 0.9999, inliers, cv::SOLVEPNP_EPNP))
      return false;
    // Without inliers there would be nothing to refine on.
    if (inliers.empty()) return false;
    std::vector<cv::Point3d> inPoints;
    std::vector<cv::Point2d> inImage;
    for (const int k : inliers) {
      inPoints.push_back(points[k]);
      inImage.push_back(image[k]);
    }
    // Starts from the RANSAC pose in rvec and tvec and overwrites both. Outliers are left out
    // because a least-squares fit would be pulled towards them.
    cv::solvePnPRefineLM(inPoints, inImage, cv::Mat::eye(3, 3, CV_64F), cv::noArray(), rvec, tvec, kRefine);
  } catch (const cv::Exception&) {
    // OpenCV reports unusable input by throwing; here that counts as an ordinary failure.
    return false;
  }
  if (!PoseOf(rvec, tvec, pose.rotation, pose.centre)) return false;
  pose.inliers = std::move(inliers);
  return true;
}

bool SolvePnpAllRefined(const std::vector<Vec3d>& object, const std::vector<std::array<double, 2>>& normalised,
                        PnpPose& pose) {
  // Three points are enough here, against four for the RANSAC variant.
  if (object.size() < 3 || object.size() != normalised.size()) return false;
  std::vector<cv::Point3d> points;
  std::vector<cv::Point2d> image;
  ToCv(object, normalised, points, image);
  cv::Mat rvec, tvec;
  try {
    if (!cv::solvePnP(points, image, cv::Mat::eye(3, 3, CV_64F), cv::noArray(), rvec, tvec, false,
                      cv::SOLVEPNP_SQPNP))
      return false;
    cv::solvePnPRefineLM(points, image, cv::Mat::eye(3, 3, CV_64F), cv::noArray(), rvec, tvec, kRefine);
  } catch (const cv::Exception&) {
    return false;
  }
  // Drops inliers left from an earlier use of the same pose object.
  pose.inliers.clear();
  return PoseOf(rvec, tvec, pose.rotation, pose.centre);
}

bool Resection(int imageIndex, AtImage& image, const pg::FrameCamera& model, const std::vector<Track>& tracks,
               const std::vector<ImageObs>& trackList, const InitOptions& options, int minInliers,
               double minFraction) {
  const std::vector<Correspondence> c = Correspondences(imageIndex, model, tracks, trackList);
  // Written as !(fx > 0) so that NaN is refused too; the tolerance below is divided by this focal
  // length.
  if (static_cast<int>(c.size()) < minInliers || !(model.fxPx > 0)) return false;
  std::vector<Vec3d> object;
  std::vector<std::array<double, 2>> normalised;
  for (const Correspondence& k : c) {
    object.push_back(k.point);
    normalised.push_back({k.x, k.y});
  }
  PnpPose pose;
  // For example, 4 px at a focal length of 4000 px is a tolerance of 0.001 in normalised units.
  if (!SolvePnpRansacRefined(object, normalised, options.tolerancePx / model.fxPx, pose)) return false;
  const int count = static_cast<int>(pose.inliers.size());
  // Both limits must hold. With minInliers 30 and minFraction 0.2, 100 correspondences need 30
  // inliers and 200 need 40.
  if (count < minInliers || count < minFraction * static_cast<double>(c.size())) return false;
  image.rotation = pose.rotation;
  image.centre = pose.centre;
  image.oriented = true;
  return true;
}

namespace {

// The normalised image points of the tracks of i's list that j also observes.
bool SharedPoints(int i, int j, const std::vector<AtImage>& images, const std::vector<pg::FrameCamera>& models,
                  const std::vector<Track>& tracks, const std::vector<ImageObs>& trackList,
                  std::vector<cv::Point2d>& pi, std::vector<cv::Point2d>& pj) {
  if (!CameraOk(images, models, i) || !CameraOk(images, models, j)) return false;
  const pg::FrameCamera& mi = models[images[i].cameraIndex];
  const pg::FrameCamera& mj = models[images[j].cameraIndex];
  for (const ImageObs& obs : trackList) {
    if (obs.track < 0 || obs.track >= static_cast<int>(tracks.size())) continue;
    // The track need not be valid: only its image points are used, not its position.
    const TrackObservation* oj = FirstIn(tracks[obs.track], j);
    const TrackObservation* oi = FirstIn(tracks[obs.track], i);
    if (!oj || !oi) continue;
    const auto nj = PixelToNormalized(mj, oj->x, oj->y);
    const auto ni = PixelToNormalized(mi, oi->x, oi->y);
    // Both points are needed before either is stored, so that entry k of pi and of pj belongs to
    // the same track.
    if (!nj || !ni) continue;
    pj.emplace_back((*nj)[0], (*nj)[1]);
    pi.emplace_back((*ni)[0], (*ni)[1]);
  }
  return pi.size() >= 15 && mi.fxPx > 0;
}

}  // namespace

bool PlanarRelativePose(int i, int j, const std::vector<AtImage>& images, const std::vector<pg::FrameCamera>& models,
                        const std::vector<Track>& tracks, const std::vector<ImageObs>& trackList, double tolerancePx,
                        const Vec3d& baseline, Mat9& rotation, Vec3d& translation, double& angleDeg) {
  std::vector<cv::Point2d> pi, pj;
  if (!SharedPoints(i, j, images, models, tracks, trackList, pi, pj)) return false;
  try {
    cv::Mat mask;
    // Mapping pj to pi makes the decomposed poses those of i relative to j. The error is measured
    // in image i, hence its focal length in the tolerance.
    const cv::Mat h =
        cv::findHomography(pj, pi, cv::RANSAC, tolerancePx / models[images[i].cameraIndex].fxPx, mask, 5000, 0.9999);
    if (h.empty() || cv::countNonZero(mask) < 15) return false;
    std::vector<cv::Mat> rotations, translations, normals;
    const int count = cv::decomposeHomographyMat(h, cv::Mat::eye(3, 3, CV_64F), rotations, translations, normals);
    // Stays infinite when no candidate is usable, which the final test turns into false.
    angleDeg = HUGE_VAL;
    for (int k = 0; k < count; ++k) {
      Mat9 r;
      for (int q = 0; q < 9; ++q) r[q] = rotations[k].at<double>(q / 3, q % 3);
      // The decomposition scales the translation by the distance to the plane; only its direction
      // is wanted.
      const Vec3d t = Unit({translations[k].at<double>(0), translations[k].at<double>(1),
                            translations[k].at<double>(2)});
      const double a = BaselineAngleDeg(r, t, images[j], baseline);
      // A candidate without translation has no baseline, yet would score 90 degrees and could win,
      // so it is left out.
      if (Length(t) > 0 && a < angleDeg) {
        angleDeg = a;
        rotation = r;
        translation = t;
      }
    }
    return std::isfinite(angleDeg);
  } catch (const cv::Exception&) {
    return false;
  }
}

bool RelativePose(int i, int j, const std::vector<AtImage>& images, const std::vector<pg::FrameCamera>& models,
                  const std::vector<Track>& tracks, const std::vector<ImageObs>& trackList, double tolerancePx,
                  Mat9& rotation, Vec3d& translation) {
  std::vector<cv::Point2d> pi, pj;
  if (!SharedPoints(i, j, images, models, tracks, trackList, pi, pj)) return false;
  const pg::FrameCamera& mi = models[images[i].cameraIndex];
  SeedEstimator(i, j, static_cast<std::int64_t>(pi.size()));
  try {
    cv::Mat mask;
    cv::Mat e;
    // The points of j go first, as in recoverPose below, so that the result maps the frame of j
    // into that of i.
    if (!FindEssentialMat(pj, pi, tolerancePx / mi.fxPx, 0.9999, 5000, e, mask)) return false;
    cv::Mat r, t;
    // Counts the inliers that lie in front of both cameras, which also selects one of the four
    // poses an essential matrix allows.
    if (cv::recoverPose(e, pj, pi, cv::Mat::eye(3, 3, CV_64F), r, t, mask) < 15) return false;
    for (int k = 0; k < 9; ++k) rotation[k] = r.at<double>(k / 3, k % 3);
    translation = Unit({t.at<double>(0), t.at<double>(1), t.at<double>(2)});
  } catch (const cv::Exception&) {
    return false;
  }
  return true;
}

bool OrientFromPair(int imageIndex, std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                    const std::vector<pg::FrameCamera>& models, const std::vector<PairGeometry>& pairs,
                    const std::vector<int>& pairList, const std::vector<Track>& tracks,
                    const std::vector<ImageObs>& trackList, const InitOptions& options) {
  if (!CameraOk(images, models, imageIndex)) return false;
  const int cam = images[imageIndex].cameraIndex;
  const std::vector<Correspondence> c = Correspondences(imageIndex, models[cam], tracks, trackList);
  if (c.size() < 5) return false;
  std::vector<int> candidates;
  for (const int p : pairList) {
    // The entries of pairList index pairs unchecked, so the list must have been built from this
    // same vector.
    const int other = pairs[p].imageA == imageIndex ? pairs[p].imageB : pairs[p].imageA;
    if (other >= 0 && other < static_cast<int>(images.size()) && images[other].oriented) candidates.push_back(p);
  }
  // The pairs with most matches are tried first; the stable sort leaves equal ones in list order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](int a, int b) { return pairs[a].matches.size() > pairs[b].matches.size(); });
  for (const int p : candidates) {
    const PairGeometry& pair = pairs[p];
    const int j = pair.imageA == imageIndex ? pair.imageB : pair.imageA;
    Mat9 r;
    Vec3d t;
    if (!RelativePose(imageIndex, j, images, models, tracks, trackList, options.tolerancePx, r, t))
      StoredRelativePose(pair, imageIndex, r, t);
    const Mat9 ri = Multiply(r, images[j].rotation);
    const Vec3d rt = Apply(Transpose(ri), t);
    // The direction from the partner's centre to this image; its length along d is still unknown.
    const Vec3d d = Unit({-rt[0], -rt[1], -rt[2]});
    const Vec3d& cj = images[j].centre;
    std::vector<double> scales;
    for (const Correspondence& k : c) {
      const Vec3d w = Apply(Transpose(ri), Unit({k.x, k.y, 1}));
      const double wd = Dot(w, d);
      // The point must lie on the ray w from cj + s d. Removing the parts along w leaves s u = big
      // - w (big . w), solved for s by least squares. With d = (1, 0, 0), w = (0, 0, -1) and big =
      // (5, 0, -40), u is d, the right side is (5, 0, 0) and s is 5.
      const Vec3d u = {d[0] - w[0] * wd, d[1] - w[1] * wd, d[2] - w[2] * wd};
      const double uu = Dot(u, u);
      // A ray along the baseline says nothing about the distance; uu is the squared sine of the
      // angle between them.
      if (uu <= 1e-12) continue;
      const Vec3d big = {k.point[0] - cj[0], k.point[1] - cj[1], k.point[2] - cj[2]};
      const double bw = Dot(big, w);
      scales.push_back(Dot(u, {big[0] - w[0] * bw, big[1] - w[1] * bw, big[2] - w[2] * bw}) / uu);
    }
    if (scales.size() < 5) continue;
    // The median keeps a minority of wrong tie points from shifting the distance.
    const double s = base::UpperMedian(scales);
    // A negative distance would put the image on the opposite side of its partner from where the
    // relative pose has it.
    if (s <= 0) continue;
    // Works on a copy, so a rejected pair leaves the image as it was for the next candidate.
    AtImage trial = images[imageIndex];
    trial.rotation = ri;
    trial.centre = {cj[0] + s * d[0], cj[1] + s * d[1], cj[2] + s * d[2]};
    int inliers = 0;
    for (const Correspondence& k : c) {
      const auto px = ProjectPoint(cameras[cam], trial, k.point);
      if (px && std::hypot(px->u - k.u, px->v - k.v) <= options.tolerancePx) ++inliers;
    }
    // At least 5 inliers and 60 percent: of 6 correspondences 5 must fit, of 20 it takes 12.
    if (inliers > 4 && inliers >= 0.6 * static_cast<double>(c.size())) {
      trial.oriented = true;
      images[imageIndex] = trial;
      return true;
    }
  }
  return false;
}

namespace {

// The GNSS alignment's first pass, before its tolerance narrows.
constexpr double kLooseAlignmentDeg = 45.0;

}  // namespace

int OrientWeakImages(std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                     const std::vector<PairGeometry>& pairs, const std::vector<Track>& tracks,
                     const InitOptions& options, const std::vector<int>& only) {
  const std::vector<std::vector<ImageObs>> trackLists = BuildImageTrackLists(tracks, images.size());
  const std::vector<std::vector<int>> pairLists = BuildImagePairLists(pairs, images.size());
  const std::vector<pg::FrameCamera> models = BuildCameraModels(cameras);
  // An empty `only` marks every image, otherwise just the listed ones.
  std::vector<char> tried(images.size(), only.empty() ? 1 : 0);
  for (const int i : only)
    if (i >= 0 && i < static_cast<int>(images.size())) tried[i] = 1;
  int oriented = 0;
  // An image oriented here can serve as partner at once, and sweeps repeat until one orients
  // nothing. With pairs 2-3 and 1-2 and only image 3 oriented, the first sweep orients 2 and the
  // second orients 1.
  for (bool sweep = true; sweep;) {
    sweep = false;
    for (int i = 0; i < static_cast<int>(images.size()); ++i) {
      if (!tried[i] || images[i].oriented || !images[i].hasGnss) continue;
      int best = -1;
      for (const int p : pairLists[i]) {
        const int other = pairs[p].imageA == i ? pairs[p].imageB : pairs[p].imageA;
        if (other < 0 || other >= static_cast<int>(images.size()) || !images[other].oriented) continue;
        // On equal match counts the earlier pair stays.
        if (best < 0 || pairs[p].matches.size() > pairs[best].matches.size()) best = p;
      }
      if (best < 0) continue;
      const int partner = pairs[best].imageA == i ? pairs[best].imageB : pairs[best].imageA;
      Mat9 stored, r;
      Vec3d storedT, t;
      StoredRelativePose(pairs[best], i, stored, storedT);
      const bool estimated = RelativePose(i, partner, images, models, tracks, trackLists[i], options.tolerancePx, r, t);
      if (!estimated) {
        r = stored;
        t = storedT;
      }
      // The block already sits on its GNSS, so the baseline to the partner
      // is known. On a flat scene the essential matrix of a few tie points
      // can take its twin solution, with a baseline far from that one: then
      // the verified pair, when it agrees better, gives the rotation, and
      // when neither lies within the alignment tolerance of the GNSS
      // baseline, the homography of the tie points (a flat patch has one)
      // gives its two poses, of which the one nearer that baseline when it
      // is nearer than both and within the loose first pass of the GNSS
      // alignment (45 degrees). On the seneca strips' end, a pair whose tie
      // points lie on one field took the twin at 74 degrees from the GNSS
      // baseline; the homography's other pose lies 17 degrees from it.
      const AtImage& other = images[partner];
      const Vec3d baseline = {images[i].gnss[0] - other.centre[0], images[i].gnss[1] - other.centre[1],
                              images[i].gnss[2] - other.centre[2]};
      const double s = std::max(images[i].gnssSigma[0], other.hasGnss ? other.gnssSigma[0] : 0.0);
      // A short baseline has a direction ruled by GNSS noise, so the check is skipped and r kept.
      // A sigma of 0.05 asks for a length of 0.5, a sigma of 2 for 6.
      if (Length(baseline) >= std::max(3 * s, 0.5)) {
        double angle = BaselineAngleDeg(r, t, other, baseline);
        if (estimated && angle > options.maxAlignmentDeg) {
          const double storedAngle = BaselineAngleDeg(stored, storedT, other, baseline);
          if (storedAngle < angle) {
            // Only the rotation is replaced, as t is not used after this check. The angle is
            // lowered too, so the homography has to beat the better of the two.
            r = stored;
            angle = storedAngle;
          }
        }
        Mat9 planar;
        Vec3d planarT;
        double planarAngle = 0;
        // The homography is computed only when the angle is still too large. Against 74 degrees a
        // pose at 17 is taken, while one at 60 is nearer but beyond the loose limit.
        if (angle > options.maxAlignmentDeg &&
            PlanarRelativePose(i, partner, images, models, tracks, trackLists[i], options.tolerancePx, baseline,
                               planar, planarT, planarAngle) &&
            planarAngle < angle && planarAngle <= kLooseAlignmentDeg)
          r = planar;
      }
      images[i].rotation = Multiply(r, images[partner].rotation);
      // The centre is the GNSS position itself, not a point along the estimated baseline.
      images[i].centre = images[i].gnss;
      images[i].oriented = true;
      ++oriented;
      sweep = true;
    }
  }
  return oriented;
}

}  // namespace lumetra::at
