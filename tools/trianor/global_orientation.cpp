/*
 * Orients a block from pair rotations and GNSS positions, without growing it image by image.
 * Rotations are chained along a spanning tree, refined together by robust averaging, and then
 * known only up to one common turn. Comparing the pairs' baseline directions with the GNSS
 * baselines gives that turn, with an extra levelling condition when the positions lie on a line.
 * Images that keep a pair and have GNSS take their position as centre, and the tracks are
 * triangulated from these poses.
 */
#include "tools/trianor/global_orientation.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <thread>

#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include "tools/trianor/adjust/adjustment.h"
#include "tools/trianor/camera_model.h"
#include "tools/trianor/datum.h"
#include "tools/trianor/run.h"
#include "tools/trianor/triangulation.h"

namespace lumetra::at {

namespace {

// In radians, as the residual it is applied to is an angle-axis vector.
constexpr double kCauchyScale = 0.0349065850398866;  // 2 degrees

// Weighted angle-axis vector of R^T R_B R_A^T. It is zero when R_B = R R_A, and its length is w
// times the angle of disagreement.
struct RelativeRotationCost {
  double r[9];  // the pair's rotation, row-major
  double w;

  template <typename T>
  bool operator()(const T* aA, const T* aB, T* residual) const {
    T rA[9], rB[9];
    // Ceres reads plain matrix pointers as column-major; without the adapter each rotation would
    // come out as its inverse.
    ceres::AngleAxisToRotationMatrix(aA, ceres::RowMajorAdapter3x3(rA));
    ceres::AngleAxisToRotationMatrix(aB, ceres::RowMajorAdapter3x3(rB));
    // R^T R_B R_A^T
    T rbat[9];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        T s = T(0);
        // Indexing rA by row j instead of column j multiplies by its transpose without forming it.
        // The product with r below does the same.
        for (int k = 0; k < 3; ++k) s += rB[3 * i + k] * rA[3 * j + k];
        rbat[3 * i + j] = s;
      }
    T m[9];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        T s = T(0);
        for (int k = 0; k < 3; ++k) s += r[3 * k + i] * rbat[3 * k + j];
        m[3 * i + j] = s;
      }
    ceres::RotationMatrixToAngleAxis(ceres::RowMajorAdapter3x3(static_cast<const T*>(m)), residual);
    for (int k = 0; k < 3; ++k) residual[k] *= T(w);
    return true;
  }
};

Vec3d ToAngleAxis(const Mat9& r) {
  Vec3d a;
  ceres::RotationMatrixToAngleAxis(ceres::RowMajorAdapter3x3(r.data()), a.data());
  return a;
}

Mat9 FromAngleAxis(const Vec3d& a) {
  Mat9 r;
  ceres::AngleAxisToRotationMatrix(a.data(), ceres::RowMajorAdapter3x3(r.data()));
  return r;
}

bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// A zero vector is returned as it is, which avoids a division by zero.
Vec3d Unit(const Vec3d& v) {
  const double n = Length(v);
  return n > 0 ? Vec3d{v[0] / n, v[1] / n, v[2] / n} : v;
}

// Both arguments must be unit vectors. Rounding can push their product just beyond 1, where acos
// would return NaN, hence the clamp.
double AngleBetween(const Vec3d& a, const Vec3d& b) {
  return std::acos(std::clamp(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], -1.0, 1.0));
}

}  // namespace

// The angle follows from the trace, 1 + 2 cos(angle): a trace of 3 means full agreement and a
// trace of 1 means 90 degrees.
double PairRotationError(const PairGeometry& pair, const Mat9& rotationA, const Mat9& rotationB) {
  const Mat9 m = Multiply(Transpose(pair.rotation), Multiply(rotationB, Transpose(rotationA)));
  return std::acos(std::clamp((m[0] + m[4] + m[8] - 1) / 2, -1.0, 1.0));
}

bool GlobalFirstOrientation(std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                            const std::vector<PairGeometry>& pairs, std::vector<Track>& tracks,
                            const InitOptions& options, InitResult& result, std::string* error) {
  result = InitResult{};
  result.method = 1;
  result.georeference = Georeference::Gnss;
  result.similarityScale = 0;
  // Earlier orientations are cleared before the first possible failure, so none of them can be
  // mistaken for a result of this call.
  for (AtImage& image : images) image.oriented = false;
  if (pairs.empty()) return Fail(error, "no image pair could be verified: no common features");

  const int n = static_cast<int>(images.size());
  const int pairCount = static_cast<int>(pairs.size());
  auto inRange = [n](int i) { return i >= 0 && i < n; };
  std::vector<std::vector<int>> imagePairs(n);
  for (int p = 0; p < pairCount; ++p) {
    // A pair with a bad index or with the same image twice enters no list, so the tree search
    // cannot meet it.
    if (!inRange(pairs[p].imageA) || !inRange(pairs[p].imageB) || pairs[p].imageA == pairs[p].imageB) continue;
    imagePairs[pairs[p].imageA].push_back(p);
    imagePairs[pairs[p].imageB].push_back(p);
  }
  // The image with the most pairs becomes the root; on a tie the lowest index wins.
  int root = 0;
  for (int i = 1; i < n; ++i)
    if (imagePairs[i].size() > imagePairs[root].size()) root = i;

  // Spanning tree of the strongest pairs from the root.
  std::vector<Mat9> rotation(n, kIdentity9);
  std::vector<char> reached(n, 0);
  // A max-heap on the match count, so the tree grows by the strongest pair that touches it, and
  // weak pairs serve only where nothing better connects.
  std::priority_queue<std::pair<std::size_t, int>> queue;
  auto reach = [&](int i) {
    reached[i] = 1;
    for (const int p : imagePairs[i]) queue.emplace(pairs[p].matches.size(), p);
  };
  reach(root);
  while (!queue.empty()) {
    const int p = queue.top().second;
    queue.pop();
    const PairGeometry& pair = pairs[p];
    const int a = pair.imageA, b = pair.imageB;
    // A pair is queued from each end it is reached by, so it may surface after both images are
    // placed. At least one end is always reached, which the else branch below relies on.
    if (reached[a] && reached[b]) continue;
    if (reached[a]) {
      // The pair's rotation leads from camera A to camera B, so R_B = R R_A; going the other way
      // takes the transpose.
      rotation[b] = Multiply(pair.rotation, rotation[a]);
      reach(b);
    } else {
      rotation[a] = Multiply(Transpose(pair.rotation), rotation[b]);
      reach(a);
    }
  }

  std::vector<char> usable(pairCount, 0);
  for (int p = 0; p < pairCount; ++p) {
    const int a = pairs[p].imageA, b = pairs[p].imageB;
    // Images not connected to the root have no rotation in the common frame, so their pairs are
    // left out from here on.
    usable[p] = inRange(a) && inRange(b) && a != b && reached[a] && reached[b];
  }
  std::vector<Vec3d> angleAxis(n, Vec3d{});
  for (int i = 0; i < n; ++i)
    if (reached[i]) angleAxis[i] = ToAngleAxis(rotation[i]);

  const double maxError = options.maxPairRotationDeg * kDegToRad;
  // The first round averages all usable pairs and drops those beyond maxError. The second starts
  // from that result and solves again without their pull, then applies the same limit once more.
  for (int round = 0; round < 2; ++round) {
    ceres::Problem problem;
    bool rootIn = false;
    for (int p = 0; p < pairCount; ++p) {
      if (!usable[p]) continue;
      auto* cost = new RelativeRotationCost;
      std::copy(pairs[p].rotation.begin(), pairs[p].rotation.end(), cost->r);
      // The squared residual thus counts in proportion to the matches: 100 matches give w = 1 and
      // 400 give w = 2. The Cauchy loss sees the weighted value, so at w = 2 its 2 degree scale is
      // reached by an error of 1 degree.
      cost->w = std::sqrt(static_cast<double>(pairs[p].matches.size()) / 100.0);
      // The problem owns the cost and the loss and frees them at the end of the round. It writes
      // into angleAxis directly, so that vector must not be resized meanwhile.
      problem.AddResidualBlock(new ceres::AutoDiffCostFunction<RelativeRotationCost, 3, 3, 3>(cost),
                               new ceres::CauchyLoss(kCauchyScale), angleAxis[pairs[p].imageA].data(),
                               angleAxis[pairs[p].imageB].data());
      rootIn = rootIn || pairs[p].imageA == root || pairs[p].imageB == root;
    }
    // Relative rotations leave a common turn open, and holding the root fixes it. Ceres aborts
    // when asked to hold a block that is not in the problem, so rootIn is checked first.
    if (rootIn) problem.SetParameterBlockConstant(angleAxis[root].data());
    ceres::Solver::Options solver;
    solver.linear_solver_type = ceres::SPARSE_NORMAL_CHOLESKY;
    solver.sparse_linear_algebra_library_type = ceres::EIGEN_SPARSE;
    solver.max_num_iterations = 100;
    solver.num_threads = kSolverThreads;
    solver.logging_type = ceres::SILENT;
    ceres::Solver::Summary summary;
    if (problem.NumResidualBlocks() > 0) ceres::Solve(solver, &problem, &summary);
    for (int i = 0; i < n; ++i)
      if (reached[i]) rotation[i] = FromAngleAxis(angleAxis[i]);
    for (int p = 0; p < pairCount; ++p)
      if (usable[p] && PairRotationError(pairs[p], rotation[pairs[p].imageA], rotation[pairs[p].imageB]) > maxError)
        usable[p] = 0;
  }

  std::vector<int> keptPairs(n, 0);
  double sumSquared = 0;
  for (int p = 0; p < pairCount; ++p) {
    const int a = pairs[p].imageA, b = pairs[p].imageB;
    if (usable[p]) {
      ++keptPairs[a];
      ++keptPairs[b];
      ++result.pairs;
      const double e = PairRotationError(pairs[p], rotation[a], rotation[b]);
      sumSquared += e * e;
    } else if (inRange(a) && inRange(b) && reached[a] && reached[b]) {
      ++result.rejectedPairs;
    }
  }
  result.rotationRmsDeg = result.pairs ? std::sqrt(sumSquared / result.pairs) * kRadToDeg : 0;

  // Pair baselines in the averaged frame against GNSS baselines.
  struct Entry {
    Vec3d block, gnss;
    double weight;
  };
  std::vector<Entry> entries;
  for (int p = 0; p < pairCount; ++p) {
    if (!usable[p]) continue;
    const AtImage& a = images[pairs[p].imageA];
    const AtImage& b = images[pairs[p].imageB];
    if (!a.hasGnss || !b.hasGnss) continue;
    // The direction runs from B to A, because the pair's translation turned back by R_B points
    // from centre B to centre A.
    const Vec3d base = {a.gnss[0] - b.gnss[0], a.gnss[1] - b.gnss[1], a.gnss[2] - b.gnss[2]};
    const double s = std::max(a.gnssSigma[0], b.gnssSigma[0]);
    // The direction of a short baseline is mostly noise. A sigma of 0.1 m leaves the 0.5 m floor
    // in force, while 1 m demands a baseline of 3 m.
    if (Length(base) < std::max(3 * s, 0.5)) continue;
    entries.push_back({Unit(Apply(Transpose(rotation[pairs[p].imageB]), pairs[p].translation)), Unit(base),
                       static_cast<double>(pairs[p].matches.size())});
  }
  if (entries.size() < 3)
    return Fail(error, "too few image pairs with GNSS positions to orient the block (" +
                           std::to_string(entries.size()) + "): a block without GNSS is not supported yet");

  Mat9 align = kIdentity9;
  // A flag of 1 means the entry is in use. The flags are recomputed for all entries each time, so
  // one that was dropped can return under a better alignment.
  std::vector<char> flagged(entries.size(), 1);
  for (int k = 0; k < 4; ++k) {
    if (std::count(flagged.begin(), flagged.end(), 1) < 3) break;
    // Weighted sum of block * gnss^T; the rotation nearest to it turns local directions into the
    // averaged frame.
    Mat9 m{};
    for (std::size_t e = 0; e < entries.size(); ++e)
      if (flagged[e])
        for (int q = 0; q < 9; ++q) m[q] += entries[e].weight * entries[e].block[q / 3] * entries[e].gnss[q % 3];
    align = NearestRotation(m);
    // The first fit still includes gross errors, so its gate is a wide 45 degrees; later passes
    // use the configured limit.
    const double limit = (k == 0 ? 45.0 : options.maxAlignmentDeg) * kDegToRad;
    for (std::size_t e = 0; e < entries.size(); ++e)
      flagged[e] = AngleBetween(Apply(align, entries[e].gnss), entries[e].block) <= limit;
  }
  // GNSS centres along a line (a single strip) leave the turn about that line
  // open: the images' mean axis is made to look down, as a levelled block's.
  std::vector<int> placed;
  Vec3d axis{};
  for (int i = 0; i < n; ++i)
    if (reached[i] && keptPairs[i] > 0 && images[i].hasGnss) {
      placed.push_back(i);
      for (int k = 0; k < 3; ++k) axis[k] += rotation[i][6 + k];  // the camera looks along its +z
    }
  if (GnssAlongLine(images, placed, options.lineFactor) && Length(axis) > 0) {
    axis = Unit(axis);
    Mat9 m{};
    double weight = 0;
    for (std::size_t e = 0; e < entries.size(); ++e)
      if (flagged[e]) {
        weight += entries[e].weight;
        for (int q = 0; q < 9; ++q) m[q] += entries[e].weight * entries[e].block[q / 3] * entries[e].gnss[q % 3];
      }
    // Adds one more direction pair, local straight down (0, 0, -1) against the mean viewing axis.
    // It weighs as much as all baselines in use together, enough to settle the turn about the line
    // that they leave open.
    for (int q = 0; q < 9; ++q) m[q] += weight * axis[q / 3] * (q % 3 == 2 ? -1.0 : 0.0);
    align = NearestRotation(m);
    result.levelledOnLine = true;
  }
  double sumAngles = 0;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    if (!flagged[e]) continue;
    ++result.alignmentPairs;
    const double a = AngleBetween(Apply(align, entries[e].gnss), entries[e].block);
    sumAngles += a * a;
  }
  result.alignmentRmsDeg = result.alignmentPairs ? std::sqrt(sumAngles / result.alignmentPairs) * kRadToDeg : 0;

  for (int i = 0; i < n; ++i) {
    // The centre comes from GNSS alone, so an image without a position stays unoriented even when
    // its rotation is known.
    if (!reached[i] || keptPairs[i] == 0 || !images[i].hasGnss) continue;
    // align leads from the local to the averaged frame and rotation[i] from there to the camera,
    // so the product is the local-to-camera pose.
    images[i].rotation = Multiply(rotation[i], align);
    images[i].centre = images[i].gnss;
    images[i].oriented = true;
    ++result.images;
  }
  if (result.images <= 2) return Fail(error, "fewer than three images could be oriented");
  result.points = TriangulateTracks(images, cameras, tracks, options.minTriangulationDeg, 0, options.threads);
  return true;
}

}  // namespace lumetra::at
