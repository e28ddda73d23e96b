/*
 * Decides which images are matched with each other and lays out the scene for a dense run. Partner
 * images are found in one of two ways, by overlapping ground footprints or by shared tie points;
 * both build a candidate list per reference image and leave the final choice to the same ranking
 * routine. The tie point route goes on to derive the pixel size on the ground, a scene box robust
 * to outliers and a tile grid. A smaller core box can be computed afterwards, and it needs the
 * plan's scene to be set already.
 */
#include "tools/densor/build/covisibility.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "pg/footprint.h"
#include "tools/densor/matching/depth_map.h"

namespace lumetra::dense {

// The columns are the image's own axes in block coordinates: 0 and 1 span the image plane, 2
// points against the viewing direction.
std::array<double, 3> RotationColumn(const pg::Mat3& r, int c) { return {r.m[0][c], r.m[1][c], r.m[2][c]}; }

// The index is checked before anything is looked up, so callers may pass image numbers they have
// not verified.
bool IsNadirStereoImage(const pg::PhotoBlock& block, int image, double cosThreshold) {
  if (image < 0 || static_cast<size_t>(image) >= block.images.size()) return false;
  const pg::BlockImage& img = block.images[static_cast<size_t>(image)];
  if (!img.enabled || !block.CameraOf(image) || StereoImagePath(block, image).empty()) return false;
  // The camera looks along its negative z axis: nadir when |R33| is large.
  return std::abs(img.pose.rotation.m[2][2]) > cosThreshold;
}

namespace {

pg::Vec3 Column(const pg::Mat3& r, int c) {
  const std::array<double, 3> v = RotationColumn(r, c);
  return {v[0], v[1], v[2]};
}

// A difference of block positions in the image's frame: x and y in metres of
// the map when the pose carries a metric frame.
pg::Vec3 FrameDifference(const pg::ImagePose& pose, const pg::Vec3& d) {
  // Without an active metric frame, or with a scale that is not positive, the difference passes
  // through unscaled, which also avoids a division by zero. Heights are never scaled.
  if (!pose.metricFrame.active || !(pose.metricFrame.k > 0)) return d;
  return {d.x / pose.metricFrame.k, d.y / pose.metricFrame.k, d.z};
}

}  // namespace

namespace {

// Picks an element of the list, never a value between two. It reorders the caller's vector, so
// nothing may depend on the order afterwards, though further calls on the same vector stay
// correct. An empty list gives 0.
double ValueAtFraction(std::vector<double>& values, double q, double rounding) {
  if (values.empty()) return 0;
  const size_t n = values.size();
  const size_t k = std::min(static_cast<size_t>(std::floor((n - 1) * std::clamp(q, 0.0, 1.0) + rounding)), n - 1);
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

}  // namespace

// Rounds to the nearest rank: for four values and q = 0.5 the rank is 1.5 + 0.5, so index 2 is
// returned.
double Quantile(std::vector<double>& values, double q) { return ValueAtFraction(values, q, 0.5); }

// Rounds the rank down: for four values and q = 0.5 index 1 is returned, one below what Quantile
// picks.
double QuantileAt(std::vector<double>& values, double q) { return ValueAtFraction(values, q, 0.0); }

// Fills two lists from one candidate set. Neighbours are the images with the most overlap;
// partners must also reach partnerOverlap and are taken by score, spread over different
// directions. Both lists accept only base ratios within the configured range, and both stay empty
// if no candidate fits.
void ChoosePartners(std::vector<PartnerCandidate> candidates, double partnerOverlap, const PairSettings& settings,
                    ImagePartners& record) {
  // The image number settles equal overlaps, so the result does not depend on the order in which
  // candidates arrive; the tie point route collects them from an unordered map.
  std::sort(candidates.begin(), candidates.end(), [](const PartnerCandidate& a, const PartnerCandidate& b) {
    return a.overlap != b.overlap ? a.overlap > b.overlap : a.image < b.image;
  });
  auto inRange = [&](const PartnerCandidate& c) {
    return c.baseRatio >= settings.minBaseRatio && c.baseRatio <= settings.maxBaseRatio;
  };
  for (const PartnerCandidate& c : candidates) {
    if (static_cast<int>(record.neighbours.size()) >= settings.neighbours) break;
    if (inRange(c)) record.neighbours.push_back(c.image);
  }
  std::vector<PartnerCandidate> pool;
  for (const PartnerCandidate& c : candidates) {
    if (c.overlap >= partnerOverlap && inRange(c)) pool.push_back(c);
  }
  // Being stable, this sort leaves equal scores in the overlap order set above.
  std::stable_sort(pool.begin(), pool.end(),
                   [](const PartnerCandidate& a, const PartnerCandidate& b) { return a.score > b.score; });
  std::vector<bool> taken(pool.size(), false);
  std::vector<pg::Vec2> directions;
  // The first pass takes only candidates more than 60 degrees away from every partner so far
  // (cosine below 0.5); the second fills the remaining places with the best of the rest. With
  // scores ranking east, nearly east, north, two partners become east and north, and a third place
  // goes to nearly east.
  for (int pass = 0; pass < 2 && static_cast<int>(record.partners.size()) < settings.partners; ++pass) {
    for (size_t c = 0; c < pool.size() && static_cast<int>(record.partners.size()) < settings.partners; ++c) {
      if (taken[c]) continue;
      bool diverse = true;
      for (const pg::Vec2& d : directions) diverse = diverse && pg::Dot(pool[c].direction, d) < 0.5;
      if (pass == 0 && !diverse) continue;
      taken[c] = true;
      directions.push_back(pool[c].direction);
      record.partners.push_back(pool[c].image);
    }
  }
  // Every partner must also be a neighbour. This can make the neighbour list longer than
  // settings.neighbours.
  for (int p : record.partners) {
    if (std::find(record.neighbours.begin(), record.neighbours.end(), p) == record.neighbours.end()) {
      record.neighbours.push_back(p);
    }
  }
}

namespace {

// Whether two boxes (west, south, east, north) share a point.
bool BoxesMeet(const std::array<double, 4>& a, const std::array<double, 4>& b) {
  return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

}  // namespace

// Partner choice from poses and ground heights alone, without tie points. An empty image list
// means every usable image is a reference; candidates always come from all usable images, even
// those not asked for. References without a footprint or without any partner get no record.
std::vector<ImagePartners> SelectPartnersByFootprints(const pg::PhotoBlock& block,
                                                      const std::function<double(int)>& groundHeight,
                                                      const std::vector<int>& images, const PairSettings& pairs) {
  std::vector<int> usable;
  for (int i = 0; i < static_cast<int>(block.images.size()); ++i) {
    if (IsNadirStereoImage(block, i, pairs.nadirCosine)) usable.push_back(i);
  }
  std::vector<int> references;
  for (int i : images.empty() ? usable : images) {
    if (IsNadirStereoImage(block, i, pairs.nadirCosine)) references.push_back(i);
  }
  std::vector<ImagePartners> result;
  if (references.empty()) return result;
  auto footprintAt = [&](int i, double z) {
    return pg::ImageFootprint(pg::IdealCamera(*block.CameraOf(i)), block.images[static_cast<size_t>(i)].pose, z, 0.0);
  };
  // The footprint of a camera at a height is its footprint per metre of
  // flying height (taken 1000 m below the camera) scaled about its plan
  // centre by that height. Those unit boxes, grown by half their size, keep
  // the far images out of the overlap test without asking for the ground
  // under every candidate.
  constexpr double kUnitHeight = 1000.0;
  std::vector<std::optional<std::array<double, 4>>> unitBoxes(usable.size());
  for (size_t k = 0; k < usable.size(); ++k) {
    const pg::Vec3& c = block.images[static_cast<size_t>(usable[k])].pose.center;
    const pg::Polygon unit = footprintAt(usable[k], c.z - kUnitHeight);
    // An image without a unit box is not excluded: it merely skips the quick rejection and goes
    // through the exact footprint test.
    if (unit.size() < 3) continue;
    std::array<double, 4> b = {1e300, 1e300, -1e300, -1e300};
    for (const pg::Vec2& p : unit) {
      b[0] = std::min(b[0], p.x - c.x), b[1] = std::min(b[1], p.y - c.y);
      b[2] = std::max(b[2], p.x - c.x), b[3] = std::max(b[3], p.y - c.y);
    }
    // A unit footprint of 800 by 600 m centred under the camera grows by 400 m on each side to
    // 1600 by 1400 m. At 500 m flying height the box is then 800 by 700 m, around a footprint of
    // about 400 by 300 m.
    const double grow = 0.5 * std::max(b[2] - b[0], b[3] - b[1]);
    unitBoxes[k] = std::array<double, 4>{(b[0] - grow) / kUnitHeight, (b[1] - grow) / kUnitHeight,
                                         (b[2] + grow) / kUnitHeight, (b[3] + grow) / kUnitHeight};
  }
  // The box of usable image `k` at height z; none without a unit box or when
  // that height is at or above its camera (no footprint there).
  auto boxAt = [&](size_t k, double z, std::array<double, 4>& box) {
    const pg::Vec3& c = block.images[static_cast<size_t>(usable[k])].pose.center;
    const double H = c.z - z;
    if (!unitBoxes[k] || !(H > 0)) return false;
    const std::array<double, 4>& u = *unitBoxes[k];
    box = {c.x + u[0] * H, c.y + u[1] * H, c.x + u[2] * H, c.y + u[3] * H};
    return true;
  };
  // Maps an image number to its place in usable. References passed the same nadir test as usable,
  // so their entry is never -1.
  std::vector<int> slot(block.images.size(), -1);
  for (size_t k = 0; k < usable.size(); ++k) slot[static_cast<size_t>(usable[k])] = static_cast<int>(k);
  for (int i : references) {
    const size_t k = static_cast<size_t>(slot[static_cast<size_t>(i)]);
    const double z = groundHeight(i);
    const pg::ImagePose& pose = block.images[static_cast<size_t>(i)].pose;
    const pg::Polygon footprint = footprintAt(i, z);
    const double area = pg::PolygonArea(footprint);
    const double H = pose.center.z - z;
    // Overlap is divided by the area and the base ratio by H, so a reference where either is not
    // positive is dropped.
    if (footprint.size() < 3 || !(area > 0) || !(H > 0)) continue;
    std::array<double, 4> ownBox{};
    const bool boxed = boxAt(k, z, ownBox);
    // The viewing direction is the third rotation column reversed.
    const std::array<double, 3> a = RotationColumn(pose.rotation, 2);
    const pg::Vec3 v{-a[0], -a[1], -a[2]};
    std::vector<PartnerCandidate> candidates;
    for (size_t o = 0; o < usable.size(); ++o) {
      if (o == k) continue;
      // The candidate's footprint at the reference image's ground height.
      std::array<double, 4> box{};
      // A candidate is rejected early only when both boxes exist and lie apart; in any other case
      // the exact polygons decide.
      if (boxed && boxAt(o, z, box) && !BoxesMeet(ownBox, box)) continue;
      const pg::Polygon other = footprintAt(usable[o], z);
      if (other.size() < 3) continue;
      // Overlap is a share of the reference's own footprint, so it differs by direction: 600
      // square metres in common is 0.6 for a footprint of 1000 and 0.3 for one of 2000.
      const double overlap = pg::PolygonArea(pg::IntersectConvexPolygons(footprint, other)) / area;
      if (overlap < pairs.candidateMinFootprintOverlap) continue;
      const pg::Vec3 b = block.images[static_cast<size_t>(usable[o])].pose.center - pose.center;
      // Only the part of the baseline perpendicular to the view counts; a shift along the viewing
      // direction adds nothing to the ratio.
      const pg::Vec3 across = b - v * pg::Dot(b, v);
      const double ratio = pg::Length(across) / H;
      // The score falls off with distance from the target ratio: a ratio 0.2 away keeps about 37 %
      // of the overlap, one 0.4 away about 2 %.
      const double score = overlap * std::exp(-std::pow((ratio - pairs.targetBaseRatio) / 0.2, 2));
      const double plan = std::hypot(b.x, b.y);
      candidates.push_back({usable[o], overlap, ratio, score, plan > 0 ? pg::Vec2{b.x / plan, b.y / plan} : pg::Vec2{}});
    }
    ImagePartners record;
    record.image = i;
    // Here range.center holds the ground height, whereas the tie point route stores a depth from
    // the camera in it.
    record.range.center = z;
    ChoosePartners(std::move(candidates), pairs.minFootprintOverlap, pairs, record);
    if (!record.partners.empty()) result.push_back(std::move(record));
  }
  return result;
}

// Counts observations of triangulated points only, and returns the image numbers in ascending
// order.
std::vector<int> ImagesWithTiePoints(const pg::PhotoBlock& block, int minTies) {
  std::vector<int> counts(block.images.size(), 0);
  for (const pg::TiePoint& t : block.tiePoints) {
    if (!t.triangulated) continue;
    for (const pg::TieObservation& o : t.observations) {
      if (o.image >= 0 && static_cast<size_t>(o.image) < counts.size()) ++counts[static_cast<size_t>(o.image)];
    }
  }
  std::vector<int> images;
  for (size_t i = 0; i < block.images.size(); ++i) {
    const pg::BlockImage& image = block.images[i];
    // The stereo image may be the source itself (see StereoImagePath).
    if (image.enabled && block.CameraOf(static_cast<int>(i)) && !StereoImagePath(block, static_cast<int>(i)).empty() &&
        counts[i] >= minTies) {
      images.push_back(static_cast<int>(i));
    }
  }
  return images;
}

// Partner choice from what the images actually share. One pass over the tie points gathers depths
// per image and statistics per image pair; a second pass over the references turns them into
// candidates. Asked-for images with too few ties are dropped without notice.
std::vector<ImagePartners> SelectPartnersByTiePoints(const pg::PhotoBlock& block, const std::vector<int>& images,
                                                     const PairSettings& pairs,
                                                     const CovisibilitySettings& covisibility) {
  const std::vector<int> usable = ImagesWithTiePoints(block, covisibility.minImageTies);
  std::vector<char> isUsable(block.images.size(), 0);
  for (int i : usable) isUsable[static_cast<size_t>(i)] = 1;
  std::vector<int> references;
  for (int i : images.empty() ? usable : images) {
    if (i >= 0 && static_cast<size_t>(i) < block.images.size() && isUsable[static_cast<size_t>(i)]) {
      references.push_back(i);
    }
  }
  std::vector<int> slot(block.images.size(), -1);  // reference list position of an image
  for (size_t k = 0; k < references.size(); ++k) {
    // An image listed twice keeps its first position. The later entry collects no pair statistics,
    // hence has no candidates and yields no second record.
    if (slot[static_cast<size_t>(references[k])] < 0) slot[static_cast<size_t>(references[k])] = static_cast<int>(k);
  }
  // Statistics of one ordered pair: the number of shared points, the sum of their depths in the
  // reference image, and a sample of ground pixel size ratios.
  struct PairStats {
    int count = 0;
    double depthSum = 0;
    std::vector<float> ratios;
  };
  std::vector<std::vector<double>> depths(block.images.size());
  std::vector<std::unordered_map<int, PairStats>> shared(references.size());
  auto fx = [&](int i) { return std::max(1e-9, block.CameraOf(i)->fxPx); };
  std::vector<std::pair<int, double>> kept;
  for (const pg::TiePoint& t : block.tiePoints) {
    if (!t.triangulated) continue;
    kept.clear();
    for (const pg::TieObservation& o : t.observations) {
      if (o.image < 0 || static_cast<size_t>(o.image) >= block.images.size() || !isUsable[static_cast<size_t>(o.image)]) {
        continue;
      }
      const pg::ImagePose& pose = block.images[static_cast<size_t>(o.image)].pose;
      // The third column points away from the scene, so the sign is flipped to make depths in
      // front of the camera positive. Points at or behind the camera are discarded for that image.
      const double d = -pg::Dot(Column(pose.rotation, 2), FrameDifference(pose, t.position - pose.center));
      if (!(d > 0)) continue;
      depths[static_cast<size_t>(o.image)].push_back(d);
      kept.emplace_back(o.image, d);
    }
    // Every ordered pair is visited, because depth and overlap are measured from the reference's
    // side; images that are not references still serve as partners.
    for (const auto& [i, di] : kept) {
      const int k = slot[static_cast<size_t>(i)];
      if (k < 0) continue;
      for (const auto& [j, dj] : kept) {
        if (j == i) continue;
        PairStats& s = shared[static_cast<size_t>(k)][j];
        ++s.count;
        s.depthSum += di;
        // Ratio of the ground pixel sizes of the two images. Depths of 500 and 1000 with equal
        // focal lengths give 2. The first 256 values suffice for a median and bound the memory per
        // pair.
        if (s.ratios.size() < 256) s.ratios.push_back(static_cast<float>((dj / fx(j)) / (di / fx(i))));
      }
    }
  }
  const double minAxisCosine = std::cos(covisibility.maxAxisAngleDeg * M_PI / 180.0);
  std::vector<ImagePartners> result;
  for (size_t k = 0; k < references.size(); ++k) {
    const int i = references[k];
    std::vector<double>& list = depths[static_cast<size_t>(i)];
    const double n = static_cast<double>(list.size());
    // Checked again because the earlier count included observations whose point is not in front of
    // the camera.
    if (static_cast<int>(list.size()) < covisibility.minImageTies) continue;
    ImagePartners record;
    record.image = i;
    // The outermost 1 % at either end is ignored, so a few stray points cannot stretch the depth
    // range; the margin then widens it again by a factor.
    const double near = Quantile(list, 0.01), far = Quantile(list, 0.99), median = Quantile(list, 0.5);
    record.range = {median, near / (1 + covisibility.depthMargin), far * (1 + covisibility.depthMargin)};
    const pg::ImagePose& pose = block.images[static_cast<size_t>(i)].pose;
    const pg::Vec3 axis = Column(pose.rotation, 2), v = axis * -1.0;
    std::vector<PartnerCandidate> candidates;
    for (const auto& [j, s] : shared[k]) {
      if (s.count < covisibility.minSharedTies) continue;
      // Share of the reference's points that the other image sees too: 100 shared out of 400 gives
      // 0.25.
      const double overlap = s.count / n;
      if (overlap < covisibility.candidateMinTieOverlap) continue;
      const pg::ImagePose& other = block.images[static_cast<size_t>(j)].pose;
      // Images looking in clearly different directions are left out even when they share many
      // points.
      if (pg::Dot(axis, Column(other.rotation, 2)) < minAxisCosine) continue;
      std::vector<double> ratios(s.ratios.begin(), s.ratios.end());
      const double m = Quantile(ratios, 0.5);
      // The limit works both ways: with a maximum ratio of 2, medians from 0.5 to 2 pass.
      if (m > covisibility.maxGsdRatio || m < 1 / covisibility.maxGsdRatio) continue;
      const pg::Vec3 b = FrameDifference(pose, other.center - pose.center);
      const pg::Vec3 p = b - v * pg::Dot(b, v);
      PartnerCandidate c;
      c.image = j;
      c.overlap = overlap;
      // The base is related to the mean depth of the shared points, not to a flying height, so
      // oblique views are handled too.
      c.baseRatio = pg::Length(p) / std::max(s.depthSum / s.count, 1e-9);
      c.score = overlap * std::exp(-std::pow((c.baseRatio - pairs.targetBaseRatio) / 0.2, 2));
      // The direction is measured along the reference's own image axes, not on the map, so that it
      // also makes sense for tilted cameras.
      const double u = pg::Dot(p, Column(pose.rotation, 0)), w = pg::Dot(p, Column(pose.rotation, 1));
      const double h = std::hypot(u, w);
      if (h > 0) c.direction = {u / h, w / h};
      candidates.push_back(c);
    }
    ChoosePartners(std::move(candidates), covisibility.minTieOverlap, pairs, record);
    if (!record.partners.empty()) result.push_back(std::move(record));
  }
  return result;
}

}  // namespace lumetra::dense

namespace lumetra::dense {

// Partners are raised to at least 1 and neighbours held between 1 and 16; the other pair settings
// and the covisibility limits stay at their defaults.
DensePlan PlanDenseByTiePoints(const pg::PhotoBlock& block, const std::vector<int>& images, int partners,
                               int neighbours, int level, int tilePixels) {
  PairSettings pairs;
  pairs.partners = std::max(1, partners);
  pairs.neighbours = std::clamp(neighbours, 1, 16);
  DensePlan plan;
  plan.images = SelectPartnersByTiePoints(block, images, pairs, CovisibilitySettings{});
  PlaceSceneOfPlan(block, level, tilePixels, plan);
  return plan;
}

// Expects range.center to be a depth, as SelectPartnersByTiePoints sets it, and a camera for every
// planned image. An early return leaves sceneSet false, while the box, ground and tileSide keep
// whatever they held, so test sceneSet before using them. The core box is not touched here and has
// to be recomputed after a change.
void PlaceSceneOfPlan(const pg::PhotoBlock& block, int level, int tilePixels, DensePlan& plan) {
  plan.gsd = 0;
  plan.sceneSet = false;
  plan.sceneTiePoints = 0;
  plan.minX = plan.minY = plan.maxX = plan.maxY = 0;
  plan.tileColumns = plan.tileRows = 0;
  if (plan.images.empty()) return;
  std::vector<double> distances;
  std::vector<char> planned(block.images.size(), 0);
  for (const ImagePartners& record : plan.images) {
    distances.push_back(record.range.center / std::max(1e-9, block.CameraOf(record.image)->fxPx));
    planned[static_cast<size_t>(record.image)] = 1;
  }
  std::nth_element(distances.begin(), distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2),
                   distances.end());
  // Each level halves the resolution and doubles the pixel on the ground: a median of 0.05 at
  // level 2 gives 0.2. The median keeps single odd images from setting the scale.
  plan.gsd = std::ldexp(1.0, level) * distances[distances.size() / 2];
  std::vector<double> axis[3];
  for (const pg::TiePoint& t : block.tiePoints) {
    if (!t.triangulated) continue;
    // Points seen by no planned image are ignored, so a plan for part of the block gets a box for
    // that part only.
    const bool seen = std::any_of(t.observations.begin(), t.observations.end(), [&](const pg::TieObservation& o) {
      return o.image >= 0 && static_cast<size_t>(o.image) < planned.size() && planned[static_cast<size_t>(o.image)];
    });
    if (!seen) continue;
    axis[0].push_back(t.position.x);
    axis[1].push_back(t.position.y);
    axis[2].push_back(t.position.z);
  }
  plan.sceneTiePoints = static_cast<int64_t>(axis[0].size());
  if (axis[0].empty() || !(plan.gsd > 0)) return;
  double extent[2][2];
  for (int a = 0; a < 3; ++a) {
    // Two boxes come from the same points. For quantiles of 100 and 500 the scene box adds 101 on
    // each side, giving -1 to 601, while the tile extent, with quantiles of the same values, adds
    // 41 and gives 59 to 541. The added 1 keeps a flat axis from collapsing to zero width.
    const double q005 = QuantileAt(axis[a], 0.005), q995 = QuantileAt(axis[a], 0.995);
    const double m = (q995 - q005) * 0.25 + 1;
    plan.sceneLow[a] = q005 - m;
    plan.sceneHigh[a] = q995 + m;
    if (a < 2) {
      const double q01 = QuantileAt(axis[a], 0.01), q99 = QuantileAt(axis[a], 0.99);
      const double m2 = (q99 - q01) * 0.1 + 1;
      extent[a][0] = q01 - m2;
      extent[a][1] = q99 + m2;
    }
  }
  plan.sceneSet = true;
  plan.ground = {Quantile(axis[2], 0.5), plan.sceneLow[2], plan.sceneHigh[2]};
  plan.minX = extent[0][0];
  plan.maxX = extent[0][1];
  plan.minY = extent[1][0];
  plan.maxY = extent[1][1];
  plan.tileSide = std::max(1e-6, tilePixels * plan.gsd);
  // Rounding up covers the whole extent: 482 across with tiles of 100 gives 5 columns, the last
  // reaching beyond the edge.
  plan.tileColumns = std::max(1, static_cast<int>(std::ceil((plan.maxX - plan.minX) / plan.tileSide)));
  plan.tileRows = std::max(1, static_cast<int>(std::ceil((plan.maxY - plan.minY) / plan.tileSide)));
}

// Boxes the part of the scene seen at fine enough resolution. Must follow PlaceSceneOfPlan, whose
// gsd and scene box it uses. On any early return coreValid is false and the old core limits
// remain.
void ComputeCoreBox(const pg::PhotoBlock& block, int level, double maxGsd, double margin, DensePlan& plan) {
  plan.coreValid = false;
  plan.coreTiePoints = 0;
  if (!plan.sceneSet || !(maxGsd > 0) || !(plan.gsd > 0)) return;
  std::vector<char> planned(block.images.size(), 0);
  for (const ImagePartners& record : plan.images) planned[static_cast<size_t>(record.image)] = 1;
  // Takes the level factor out again, as depth over focal length is a full-resolution pixel size.
  // With gsd 0.2 at level 2 and maxGsd 1.5 the limit is 0.05 * 1.5 = 0.075.
  const double limit = maxGsd * plan.gsd / std::ldexp(1.0, level);
  std::vector<double> axis[3];
  for (const pg::TiePoint& t : block.tiePoints) {
    if (!t.triangulated) continue;
    bool core = false, seen = false;
    for (const pg::TieObservation& o : t.observations) {
      if (o.image < 0 || static_cast<size_t>(o.image) >= planned.size() || !planned[static_cast<size_t>(o.image)]) {
        continue;
      }
      seen = true;
      const pg::FrameCamera* camera = block.CameraOf(o.image);
      if (!camera || !(camera->fxPx > 0)) continue;
      const double depth = DepthOf(block.images[static_cast<size_t>(o.image)].pose, t.position);
      // One planned image close enough is sufficient, so the search stops at the first.
      if (depth > 0 && depth / camera->fxPx <= limit) {
        core = true;
        break;
      }
    }
    if (!seen || !core) continue;
    axis[0].push_back(t.position.x);
    axis[1].push_back(t.position.y);
    axis[2].push_back(t.position.z);
  }
  // With fewer than 100 points the 1 % quantiles would be the extreme points themselves or nearly
  // so, and no core box is set.
  if (axis[0].size() < 100) return;
  for (int a = 0; a < 3; ++a) {
    const double q01 = QuantileAt(axis[a], 0.01), q99 = QuantileAt(axis[a], 0.99);
    const double m = (q99 - q01) * 0.1 + margin;
    // The core box is clipped to the scene box, so a large margin cannot push it outside.
    plan.coreLow[a] = std::max(q01 - m, plan.sceneLow[a]);
    plan.coreHigh[a] = std::min(q99 + m, plan.sceneHigh[a]);
  }
  plan.coreTiePoints = static_cast<int64_t>(axis[0].size());
  plan.coreValid = true;
}

}  // namespace lumetra::dense
