/*
 * Tests image poses against image content: matched points of two overviews become rays, the rays
 * are intersected, and the point is projected back to measure how far it misses in pixels.
 * CheckPairFit does this for one pair. FindKappaCorrections sorts the images into four classes of
 * kappa and tries quarter turns on neighbouring pairs within a class, then settles the remaining
 * classes against images already corrected. The block is not changed; the corrections come back in
 * degrees per image, or as nullopt when a class stays undecided or ambiguous.
 */
#include "pg/kappa_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <tuple>

#include "pg/frame_camera.h"
#include "pg/overview_matching.h"
#include "pg/rays.h"
#include "pg/rotation.h"
#include "pg/rolling_shutter.h"

namespace lumetra::pg {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180;

// Images that fail this get no class and end with correction 0 in FindKappaCorrections.
bool Eligible(const BlockImage& image) { return image.enabled && !image.sourcePath.empty(); }

double SquaredDistance(Vec3 a, Vec3 b) {
  const Vec3 d = a - b;
  return Dot(d, d);
}

void AppendLine(std::string* report, const char* line) {
  if (!report) return;
  *report += line;
  *report += '\n';
}

// The rotation trial of a pair: which quarter turn makes the pair fit.
// -1 undecided, -2 ambiguous, else the rotation in degrees.
int RotationTrial(const PhotoBlock& block, int first, int second, int known,
                  std::string* report) {
  const BlockImage& a = block.images[first];
  const BlockImage& b = block.images[second];
  OverviewMatch match;
  std::string error;
  const int cameras = static_cast<int>(block.cameras.size());
  if (a.camera < 0 || a.camera >= cameras || b.camera < 0 || b.camera >= cameras) {
    error = "image without a camera";
  }
  // A missing camera skips the matching, because the camera indices are used right after it.
  // Either failure counts as undecided, so the caller goes on to its next pair.
  if (!error.empty() || !MatchOverviews(a.sourcePath, b.sourcePath, 2400, match, error)) {
    if (report) *report += a.label + " / " + b.label + ": " + error + "\n";
    return -1;
  }
  const FrameCamera& ca = block.cameras[a.camera];
  const FrameCamera& cb = block.cameras[b.camera];
  int enough = 0, passed = 0, passedRotation = -1;
  for (const int e : {0, 90, 180, 270}) {
    ImagePose pa = a.pose, pb = b.pose;
    // Multiplied on the right, the turn is about the camera's own z axis, so centre and viewing
    // axis stay. With `known` at -1 both images take the same turn e; with `known` at 90 the first
    // is held at 90 while the second runs through 0, 90, 180 and 270.
    pa.rotation = Mat3::Multiply(a.pose.rotation, RotationZ((known >= 0 ? known : e) * kDegree));
    pb.rotation = Mat3::Multiply(b.pose.rotation, RotationZ(e * kDegree));
    const PairFit fit = MeasureRayFit(ca, pa, match, cb, pb, nullptr, nullptr);
    if (fit.enough) ++enough;
    if (fit.pass) {
      ++passed;
      passedRotation = e;
    }
    const char* verdict = fit.pass ? "PASS" : fit.enough ? "fail" : "not decisive";
    const std::string note =
        known < 0 ? "" : " (" + a.label + " at " + std::to_string(known) + ")";
    char line[320];
    std::snprintf(line, sizeof(line), "%s / %s rotation %d%s: matches=%d median=%.2f px within=%.0f%% %s",
                  a.label.c_str(), b.label.c_str(), e, note.c_str(), fit.matches, fit.medianPx,
                  100 * fit.withinFraction, verdict);
    AppendLine(report, line);
  }
  // Undecided means that no turn had enough points to judge. With enough points, anything but
  // exactly one passing turn is ambiguous, including none passing, and the caller then gives up
  // the whole search.
  if (enough == 0) return -1;
  return passed == 1 ? passedRotation : -2;
}

void ClassLine(std::string* report, int kappaClass, std::size_t count, const std::string& text) {
  char line[160];
  std::snprintf(line, sizeof(line), "kappa class %d (%zu images): %s", kappaClass * 90, count,
                text.c_str());
  AppendLine(report, line);
}

}  // namespace

PairFit MeasureRayFit(const FrameCamera& cameraA, const ImagePose& poseA,
                      const OverviewMatch& match, const FrameCamera& cameraB,
                      const ImagePose& poseB, const BlockImage* rsA, const BlockImage* rsB) {
  PairFit fit;
  // Says that the fit was measured, not that the pair passed; it stays true with too few points.
  fit.ok = true;
  fit.overviewScale = match.overviewA.scale;
  // Scales of 4 and 6 give a limit of 12 image pixels, so the coarser overview sets the tolerance.
  fit.limitPx = 2 * std::max(match.overviewA.scale, match.overviewB.scale);
  const bool idealA = rsA && rsA->hasRollingShutter;
  const bool idealB = rsB && rsB->hasRollingShutter;
  // With a rolling shutter the matched pixels are moved into the ideal camera below, so rays and
  // back projection must use that camera as well. SourceToIdealPixel still needs the original one.
  const FrameCamera camA = idealA ? IdealCamera(cameraA) : cameraA;
  const FrameCamera camB = idealB ? IdealCamera(cameraB) : cameraB;
  std::vector<double> residuals;
  for (const cv::DMatch& m : match.matches) {
    Vec2 pa = OverviewToImagePixel(match.featuresA.keypoints[m.queryIdx], match.overviewA.scale);
    Vec2 pb = OverviewToImagePixel(match.featuresB.keypoints[m.trainIdx], match.overviewB.scale);
    if (idealA) {
      const auto p = SourceToIdealPixel(cameraA, *rsA, pa);
      if (!p) continue;
      pa = *p;
    }
    if (idealB) {
      const auto p = SourceToIdealPixel(cameraB, *rsB, pb);
      if (!p) continue;
      pb = *p;
    }
    const auto ra = PixelToCurvedRay(camA, poseA, pa, true);
    const auto rb = PixelToCurvedRay(camB, poseB, pb, true);
    // Matches without two rays or a valid intersection are dropped and do not count in `matches`.
    if (!ra || !rb) continue;
    const std::array<CurvedRay, 2> rays = {*ra, *rb};
    const RayIntersection x = IntersectRays(rays);
    if (!x.valid) continue;
    const auto qa = WorldToPixel(camA, poseA, x.point, true);
    const auto qb = WorldToPixel(camB, poseB, x.point, true);
    if (qa && qb) {
      // The worse of the two images decides, so a match is good only when the point falls back
      // near both pixels.
      residuals.push_back(
          std::max(std::hypot(qa->x - pa.x, qa->y - pa.y), std::hypot(qb->x - pb.x, qb->y - pb.y)));
    } else {
      // A point that cannot be projected back counts as a gross miss instead of being dropped, so
      // it still lowers withinFraction.
      residuals.push_back(1e9);
    }
  }
  const std::size_t n = residuals.size();
  fit.matches = static_cast<std::int32_t>(n);
  // Below 50 points, `enough` and `pass` are not set and no statistics are computed.
  if (n < 50) return fit;
  fit.enough = true;
  // Ranks use integer division: 50 residuals give ranks 25, 12 and 37.
  fit.medianPx = ValueOfRank(residuals, n / 2);
  fit.q25Px = ValueOfRank(residuals, n / 4);
  fit.q75Px = ValueOfRank(residuals, 3 * n / 4);
  fit.withinFraction =
      static_cast<double>(std::count_if(residuals.begin(), residuals.end(),
                                        [&](double r) { return r <= fit.limitPx; })) /
      n;
  fit.pass = fit.medianPx < fit.limitPx && fit.withinFraction > 0.5;
  return fit;
}

PairFit CheckPairFit(const PhotoBlock& block, int first, int second,
                     const PairFitOptions& options) {
  PairFit fit;
  const int count = static_cast<int>(block.images.size());
  if (first < 0 || second < 0 || first >= count || second >= count) {
    fit.error = "image index out of the block";
    return fit;
  }
  const BlockImage& a = block.images[first];
  const BlockImage& b = block.images[second];
  const std::string& fileA = options.usePrepared ? a.stereoPath : a.sourcePath;
  const std::string& fileB = options.usePrepared ? b.stereoPath : b.sourcePath;
  if (fileA.empty() || fileB.empty()) {
    fit.error = options.usePrepared ? "stereo images not prepared" : "image without a source file";
    return fit;
  }
  const int cameras = static_cast<int>(block.cameras.size());
  if (a.camera < 0 || a.camera >= cameras || b.camera < 0 || b.camera >= cameras) {
    fit.error = "image without a camera";
    return fit;
  }
  OverviewMatch match;
  if (!MatchOverviews(fileA, fileB, options.maxSize, match, fit.error)) return fit;
  ImagePose pa = a.pose, pb = b.pose;
  if (options.extraKappaDeg != 0) {
    // Both images take the same extra turn, as in a trial without a known rotation.
    const Mat3 turn = RotationZ(options.extraKappaDeg * kDegree);
    pa.rotation = Mat3::Multiply(pa.rotation, turn);
    pb.rotation = Mat3::Multiply(pb.rotation, turn);
  }
  if (options.usePrepared) {
    // Prepared images go with the ideal camera and no rolling shutter step; source images go with
    // their own camera and their image records, from which MeasureRayFit learns about the shutter.
    return MeasureRayFit(IdealCamera(block.cameras[a.camera]), pa, match,
                         IdealCamera(block.cameras[b.camera]), pb, nullptr, nullptr);
  }
  return MeasureRayFit(block.cameras[a.camera], pa, match, block.cameras[b.camera], pb, &a, &b);
}

// Rounds the angle to the nearest quarter turn and wraps it into 0..3. The remainder keeps its
// sign in C++, hence the added 4: -80 degrees round to -1 and give class 3. Both -180 and 180 give
// class 2.
int KappaClass(const BlockImage& image) {
  const Mat3& r = image.pose.rotation;
  const double a = std::round(std::atan2(r.m[0][1], r.m[0][0]) / kDegree / 90);
  const int quarter = static_cast<int>(a) % 4;
  return quarter < 0 ? quarter + 4 : quarter;
}

// Gives each eligible image its nearest neighbour, preferring one whose viewing axis is less than
// 25 degrees off and taking the nearest of all when there is none. The pairs are sorted by
// distance and handed out from the middle of that list outwards, up to maxPairs.
std::vector<std::pair<int, int>> NeighbourPairs(const PhotoBlock& block, int maxPairs) {
  const double cosLimit = std::cos(25 * kDegree);
  std::vector<std::tuple<double, int, int>> records;
  const int count = static_cast<int>(block.images.size());
  for (int i = 0; i < count; ++i) {
    const BlockImage& a = block.images[i];
    if (!Eligible(a)) continue;
    int alike = -1, any = -1;
    double alikeD = 0, anyD = 0;
    for (int j = 0; j < count; ++j) {
      const BlockImage& b = block.images[j];
      if (j == i || !Eligible(b)) continue;
      const double d = SquaredDistance(a.pose.center, b.pose.center);
      if (any < 0 || d < anyD) {
        any = j;
        anyD = d;
      }
      // The third columns are unit vectors, so their product is the cosine of the angle between
      // them; a greater cosine means a smaller angle.
      if (Dot(a.pose.rotation.Column(2), b.pose.rotation.Column(2)) > cosLimit &&
          (alike < 0 || d < alikeD)) {
        alike = j;
        alikeD = d;
      }
    }
    if (any < 0) continue;
    const int j = alike >= 0 ? alike : any;
    // With the smaller index first, two images that are each other's neighbour give the same pair,
    // which `chosen` then lets through once.
    records.emplace_back(alike >= 0 ? alikeD : anyD, std::min(i, j), std::max(i, j));
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& x, const auto& y) { return std::get<0>(x) < std::get<0>(y); });
  std::vector<std::pair<int, int>> pairs;
  const int n = static_cast<int>(records.size());
  const int m = n / 2;
  std::set<std::pair<int, int>> chosen;
  for (int step = 0; static_cast<int>(pairs.size()) < maxPairs; ++step) {
    // Positions m, m - 1, m + 1, m - 2, m + 2 ...
    const int offset = (step + 1) / 2;
    const int position = step % 2 ? m - offset : m + offset;
    // Ends when both sides have run out. Five records are visited as 2, 1, 3, 0, 4; with four,
    // position 4 is skipped and the next step ends the loop. An empty list ends at step 1.
    if (m - offset < 0 && m + offset >= n) break;
    if (position < 0 || position >= n) continue;
    const std::pair<int, int> pair{std::get<1>(records[position]), std::get<2>(records[position])};
    if (chosen.insert(pair).second) pairs.push_back(pair);
  }
  return pairs;
}

std::optional<std::vector<std::int32_t>> FindKappaCorrections(const PhotoBlock& block,
                                                              std::string* report) {
  const int count = static_cast<int>(block.images.size());
  std::array<std::vector<int>, 4> classes;
  std::vector<int> classOf(count, -1);
  for (int i = 0; i < count; ++i) {
    if (!Eligible(block.images[i])) continue;
    classOf[i] = KappaClass(block.images[i]);
    classes[classOf[i]].push_back(i);
  }
  std::array<int, 4> order = {0, 1, 2, 3};
  // Largest class first; classes of equal size keep their number order.
  std::stable_sort(order.begin(), order.end(),
                   [&](int x, int y) { return classes[x].size() > classes[y].size(); });
  std::array<int, 4> correction = {-1, -1, -1, -1};

  for (const int c : order) {
    // A single image has no partner in its class and is left to the second pass.
    if (classes[c].size() < 2) continue;
    // Works on a copy with the other classes disabled, so NeighbourPairs stays within the class
    // while its indices remain valid for `block`.
    PhotoBlock only = block;
    for (int i = 0; i < count; ++i) only.images[i].enabled = only.images[i].enabled && classOf[i] == c;
    for (const auto& [first, second] : NeighbourPairs(only, 4)) {
      const int r = RotationTrial(block, first, second, -1, report);
      // An undecided pair passes the turn to the next of at most four pairs; an ambiguous one ends
      // the search for all classes.
      if (r == -1) continue;
      if (r == -2) return std::nullopt;
      correction[c] = r;
      ClassLine(report, c, classes[c].size(), "rotation " + std::to_string(r));
      break;
    }
  }

  // Second pass, for classes still without a correction. One settled here can serve as reference
  // for the classes after it.
  for (const int c : order) {
    if (classes[c].empty() || correction[c] >= 0) continue;
    std::vector<std::tuple<double, int, int>> candidates;
    for (const int x : classes[c]) {
      for (int y = 0; y < count; ++y) {
        // Also keeps out class c itself, whose correction is still -1.
        if (classOf[y] < 0 || correction[classOf[y]] < 0) continue;
        candidates.emplace_back(
            SquaredDistance(block.images[x].pose.center, block.images[y].pose.center), y, x);
      }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    if (candidates.size() > 4) candidates.resize(4);
    for (const auto& [distance, y, x] : candidates) {
      // The corrected image y goes first because RotationTrial holds its first image at the known
      // turn and tries the four turns on the second.
      const int r = RotationTrial(block, y, x, correction[classOf[y]], report);
      if (r == -1) continue;
      if (r == -2) return std::nullopt;
      correction[c] = r;
      ClassLine(report, c, classes[c].size(),
                "rotation " + std::to_string(r) + ", from the next strip");
      break;
    }
    // Reached as well when there were no candidates, for example when the first pass settled no
    // class. One open class voids the whole result.
    if (correction[c] < 0) {
      ClassLine(report, c, classes[c].size(), "no decisive pair");
      return std::nullopt;
    }
  }

  std::vector<std::int32_t> result(count, 0);
  for (int i = 0; i < count; ++i) {
    // Each class with images has a correction of 0 or more by now. A block without eligible images
    // therefore returns zeros, not nullopt.
    if (classOf[i] >= 0) result[i] = correction[classOf[i]];
  }
  return result;
}

}  // namespace lumetra::pg
