/*
 * Fits a similarity between paired points and carries a whole block through it: cameras, tie
 * points and ground points. FitOnce solves the least-squares fit in closed form;
 * EstimateSimilarity runs it once over the caller's mask, and FitSimilarity repeats it while it
 * sorts out pairs with large residuals. LevelFreeBlock, for a block without reference, derives its
 * transform from the image axes and applies it through ApplySimilarity. ApplySimilarity does not
 * look at `valid`, so callers must check a fit before they apply it.
 */
#include "tools/trianor/datum.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

#include "base/median.h"
#include "tools/trianor/camera_model.h"

namespace lumetra::at {

namespace {

Vec3d Transform(const Similarity& s, const Vec3d& x) {
  const Vec3d r = Apply(s.rotation, x);
  return {s.scale * r[0] + s.translation[0], s.scale * r[1] + s.translation[1], s.scale * r[2] + s.translation[2]};
}

double Distance(const Vec3d& a, const Vec3d& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }


// Mat9 is stored row by row: row 1 is m[3], m[4], m[5].
Vec3d Row(const Mat9& m, int r) { return {m[3 * r], m[3 * r + 1], m[3 * r + 2]}; }

// One Umeyama fit over the flagged pairs (every pair when flags is null);
// spread is the variance of the flagged source points about their mean.
bool FitOnce(const std::vector<Vec3d>& source, const std::vector<Vec3d>& target, std::size_t n,
             const std::vector<bool>* flags, Similarity& similarity, double& spread) {
  auto used = [flags](std::size_t i) { return !flags || (*flags)[i]; };
  std::size_t c = 0;
  Eigen::Vector3d ms = Eigen::Vector3d::Zero(), mt = Eigen::Vector3d::Zero();
  for (std::size_t i = 0; i < n; ++i)
    if (used(i)) {
      ms += Eigen::Vector3d(source[i].data());
      mt += Eigen::Vector3d(target[i].data());
      ++c;
    }
  // Two pairs leave the turn about the line between them open.
  if (c <= 2) return false;
  ms /= static_cast<double>(c);
  mt /= static_cast<double>(c);
  Eigen::Matrix3d k = Eigen::Matrix3d::Zero();
  double v = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (used(i)) {
      const Eigen::Vector3d ds = Eigen::Vector3d(source[i].data()) - ms;
      // Target times source transposed: this order makes U * V^T below turn the source onto the
      // target, not the reverse.
      k += (Eigen::Vector3d(target[i].data()) - mt) * ds.transpose();
      v += ds.squaredNorm();
    }
  k /= static_cast<double>(c);
  v /= static_cast<double>(c);
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(k, Eigen::ComputeFullU | Eigen::ComputeFullV);
  const Eigen::Vector3d d = svd.singularValues();
  // The singular values come in falling order. A second one near zero means points on a line,
  // whose turn about it is open; points in a plane pass, since only the third vanishes. With d[0]
  // = 4 the limit is 4e-9. Coincident source points give v = 0 and would divide by zero below.
  if (v <= 0 || d[1] <= 1e-9 * d[0]) return false;
  // When U * V^T would be a mirror image, the weakest direction is flipped, which costs the fit
  // least.
  const double e = svd.matrixU().determinant() * svd.matrixV().determinant() < 0 ? -1 : 1;
  const Eigen::Matrix3d r = svd.matrixU() * Eigen::Vector3d(1, 1, e).asDiagonal() * svd.matrixV().transpose();
  // For a target that is the source doubled, the singular values add up to 2v, and the scale is 2.
  const double scale = (d[0] + d[1] + e * d[2]) / v;
  const Eigen::Vector3d t = mt - scale * r * ms;
  // The outputs are written only after the checks, so a failed fit leaves the caller's earlier
  // result standing. FitSimilarity relies on this.
  for (int q = 0; q < 9; ++q) similarity.rotation[q] = r(q / 3, q % 3);
  similarity.scale = scale;
  similarity.translation = {t[0], t[1], t[2]};
  similarity.valid = true;
  spread = v;
  return true;
}

}  // namespace

Mat9 NearestRotation(const Mat9& m) {
  Eigen::Matrix3d e;
  for (int k = 0; k < 9; ++k) e(k / 3, k % 3) = m[k];
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(e, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
  // A determinant of -1 is a reflection; flipping the axis of the smallest singular value gives
  // the closest proper rotation.
  if ((svd.matrixU() * svd.matrixV().transpose()).determinant() < 0) d(2, 2) = -1;
  const Eigen::Matrix3d r = svd.matrixU() * d * svd.matrixV().transpose();
  Mat9 out;
  for (int k = 0; k < 9; ++k) out[k] = r(k / 3, k % 3);
  return out;
}

bool GnssAlongLine(const std::vector<AtImage>& images, const std::vector<int>& indices, double lineFactor) {
  int g = 0;
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  double h = 0;
  for (const int i : indices) {
    // Indices outside the list are passed over, like images without GNSS; the second loop must
    // apply the same test for its sum to match g.
    if (i < 0 || i >= static_cast<int>(images.size()) || !images[i].hasGnss) continue;
    ++g;
    mean += Eigen::Vector3d(images[i].gnss.data());
    h = std::max({h, images[i].gnssSigma[0], images[i].gnssSigma[1], images[i].gnssSigma[2]});
  }
  if (g < 3) return true;
  mean /= g;
  Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
  for (const int i : indices)
    if (i >= 0 && i < static_cast<int>(images.size()) && images[i].hasGnss) {
      const Eigen::Vector3d d = Eigen::Vector3d(images[i].gnss.data()) - mean;
      cov += d * d.transpose();
    }
  cov /= g;
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(cov);
  // Eigen sorts the eigenvalues upwards, so [1] is the spread across the main direction. With a
  // largest sigma of 0.05 m and a factor of 10, anything under 0.5 m counts as a line. The clamp
  // keeps a tiny negative from rounding out of the root.
  return std::sqrt(std::max(eigen.eigenvalues()[1], 0.0)) < h * lineFactor;
}

Similarity EstimateSimilarity(const std::vector<Vec3d>& source, const std::vector<Vec3d>& target,
                              const std::vector<bool>* use, double* rms) {
  // A mask shorter than the lists leaves the pairs beyond it out.
  const std::size_t n = std::min({source.size(), target.size(), use ? use->size() : source.size()});
  Similarity similarity;
  double spread = 0;
  if (rms) *rms = 0;
  // A failed fit returns the identity with `valid` false, and `rms` stays 0.
  if (!FitOnce(source, target, n, use, similarity, spread)) return Similarity{};
  if (rms) {
    double sum = 0;
    std::size_t used = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (use && !(*use)[i]) continue;
      const double d = Distance(Transform(similarity, source[i]), target[i]);
      sum += d * d;
      ++used;
    }
    *rms = std::sqrt(sum / static_cast<double>(used));
  }
  return similarity;
}

void FitSimilarity(Similarity& similarity, const std::vector<Vec3d>& source, const std::vector<Vec3d>& target,
                   std::vector<bool>* inliers, double* rms) {
  const std::size_t n = std::min(source.size(), target.size());
  std::vector<bool> flags(n, true);
  // Cleared first, so that a result left in the argument cannot pass for a new one. If a later
  // round fails, the fit of the round before stays valid.
  similarity.valid = false;
  double lastRms = 0;
  for (int fit = 0; fit < 5; ++fit) {
    double v = 0;
    if (!FitOnce(source, target, n, &flags, similarity, v)) break;
    const double scale = similarity.scale;

    std::vector<double> residual(n), flaggedResidual;
    // Every pair is measured, also those rejected earlier, so a pair can come back once the fit
    // improves.
    for (std::size_t i = 0; i < n; ++i) {
      residual[i] = Distance(Transform(similarity, source[i]), target[i]);
      if (flags[i]) flaggedResidual.push_back(residual[i]);
    }
    // Residuals of 0.01, 0.01, 0.02, 0.03 and 0.5 have the median 0.02, so the limit is 0.06 and
    // the last pair goes. The lower bound follows the size of the target points: in a near-exact
    // fit the residuals are mere rounding, and three times their median would reject good pairs.
    const double tolerance = std::max(3 * base::UpperMedian(flaggedResidual), 1e-9 * scale * std::sqrt(v));
    bool changed = false;
    double sum = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const bool flag = residual[i] <= tolerance;
      changed = changed || flag != flags[i];
      flags[i] = flag;
      if (flag) {
        sum += residual[i] * residual[i];
        ++kept;
      }
    }
    lastRms = kept ? std::sqrt(sum / static_cast<double>(kept)) : 0;
    // The same pairs would give the same fit again.
    if (!changed) break;
  }
  // The flags are those of the last test, which after five rounds may differ from the pairs the
  // last fit used.
  if (inliers) *inliers = flags;
  if (rms) *rms = lastRms;
}

void ApplySimilarity(const Similarity& similarity, std::vector<AtImage>& images, std::vector<Track>& tracks,
                     std::vector<GroundPoint>& groundPoints) {
  // Image rotations take ground directions into the camera, so the turn of the ground is undone on
  // their right side. A point then keeps its direction in the camera, and its image position,
  // after the move.
  const Mat9 back = Transpose(similarity.rotation);
  for (AtImage& image : images) {
    if (!image.oriented) continue;
    image.centre = Transform(similarity, image.centre);
    image.rotation = Multiply(image.rotation, back);
  }
  for (Track& track : tracks)
    if (track.valid) track.position = Transform(similarity, track.position);
  for (GroundPoint& point : groundPoints)
    if (point.solved) point.adjusted = Transform(similarity, point.adjusted);
}

void LevelFreeBlock(std::vector<AtImage>& images, std::vector<Track>& tracks, std::vector<GroundPoint>& groundPoints) {
  Vec3d v{}, y{};
  int count = 0;
  for (const AtImage& image : images) {
    if (!image.oriented) continue;
    for (int k = 0; k < 3; ++k) {
      // Row 2 of an image rotation is its viewing axis and row 1 its downward axis, both in block
      // coordinates.
      v[k] += image.rotation[6 + k];
      y[k] += image.rotation[3 + k];
    }
    ++count;
  }
  if (count == 0) return;
  for (int k = 0; k < 3; ++k) {
    v[k] /= count;
    y[k] /= count;
  }
  // Images turned by quarter turns about their axis: take, per image, the
  // in-plane axis nearest to the mean downward axis, and average again.
  for (int round = 0; round < 5 && Length(y) > 1e-9; ++round) {
    Vec3d mean{};
    for (const AtImage& image : images) {
      if (!image.oriented) continue;
      const Vec3d r1 = Row(image.rotation, 1), r0 = Row(image.rotation, 0);
      const Vec3d choices[4] = {r1, {-r1[0], -r1[1], -r1[2]}, r0, {-r0[0], -r0[1], -r0[2]}};
      // An image turned by a quarter adds row 0 or its opposite, one turned by half the opposite
      // of row 1, so turned images no longer cancel in the mean.
      int best = 0;
      for (int c = 1; c < 4; ++c)
        if (Dot(choices[c], y) > Dot(choices[best], y)) best = c;
      for (int k = 0; k < 3; ++k) mean[k] += choices[best][k];
    }
    for (int k = 0; k < 3; ++k) y[k] = mean[k] / count;
  }
  // The length of a mean of unit vectors tells how well they agree: 1 when all are parallel, near
  // 0 when they cancel.
  const double a = Length(y), b = Length(v);
  Vec3d down;
  // Images looking sideways in many directions share only their downward axis: a = 0.95 with b =
  // 0.1 takes y. In a block looking straight down both can be near 1; the margin of 0.05 then
  // leaves the choice to the viewing axis. Below these limits no direction is reliable, and the
  // block stays as it is.
  if (a >= 0.8 && a > b + 0.05) down = {y[0] / a, y[1] / a, y[2] / a};
  else if (b >= 0.8) down = {v[0] / b, v[1] / b, v[2] / b};
  else if (a >= 0.5) down = {y[0] / a, y[1] / a, y[2] / a};
  else return;

  // The rotation that carries `down` onto (0, 0, -1).
  const Vec3d axis = {-down[1], down[0], 0};  // down x (0, 0, -1)
  // Sine and cosine of the angle between `down` and (0, 0, -1). For down = (1, 0, 0) the axis is
  // (0, 1, 0) and the angle 90 degrees.
  const double s = Length(axis), c = -down[2];
  Mat9 level = kIdentity9;
  // Parallel vectors define no axis: the identity serves when `down` already points down, a half
  // turn about x when it points up.
  if (s > 1e-12) {
    level = AngleAxisToRotation({axis[0] / s * std::atan2(s, c), axis[1] / s * std::atan2(s, c), 0});
  } else if (down[2] > 0) {
    level = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  }
  Similarity sim;
  sim.rotation = level;
  // The translation acts after the rotation, so the centre is taken from turned copies of the
  // positions. The median height becomes zero, which a few stray tie points hardly move.
  std::vector<double> heights;
  Vec3d mean{};
  for (const Track& track : tracks) {
    if (!track.valid) continue;
    const Vec3d p = Apply(level, track.position);
    mean[0] += p[0];
    mean[1] += p[1];
    heights.push_back(p[2]);
  }
  if (!heights.empty())
    sim.translation = {-mean[0] / heights.size(), -mean[1] / heights.size(), -base::UpperMedian(heights)};
  sim.valid = true;
  ApplySimilarity(sim, images, tracks, groundPoints);
}

}  // namespace lumetra::at
