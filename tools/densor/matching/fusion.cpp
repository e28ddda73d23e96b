/*
 * Turns the measured pixels of one reference depth map into 3D points by checking them against the
 * depth maps of other views. A pixel's point is projected into the usable views and compared with
 * the depths stored there; the resulting counts decide in turn whether it has enough rays, is
 * hidden, or is left to closer views. What remains is thinned, tested for water colour, averaged
 * and appended to the caller's buffers. A last pass drops isolated points; it reads the marks of
 * later pixels too, so it has to wait until the pixel loop is done.
 */
#include "tools/densor/matching/fusion.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace lumetra::dense {

namespace {

// The camera looks along its own negative z, so the axis is the negated third column of the
// rotation: the identity gives (0, 0, -1), straight down.
pg::Vec3 ViewingAxis(const pg::ImagePose& pose) {
  const auto& R = pose.rotation.m;
  return pg::Vec3{-R[0][2], -R[1][2], -R[2][2]};
}

double PlanDistance(pg::Vec3 a, pg::Vec3 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The world axis closest to the surface normal at a pixel (0 x, 1 y, 2 z): the
// normal from the points of the neighbouring pixels, or the viewing ray when
// they do not span a plane.
int DominantNormalAxis(const pg::PhotoBlock& block, int reference, const DepthMap& map, int c, int r, pg::Vec3 X,
                       pg::Vec3 ray) {
  auto neighbour = [&](int cc, int rr) -> std::optional<pg::Vec3> {
    if (cc < 0 || rr < 0 || cc >= map.width || rr >= map.height) return std::nullopt;
    const size_t at = static_cast<size_t>(rr) * map.width + cc;
    if (!map.Measured(at)) return std::nullopt;
    return PointAt(block, reference, map, cc, rr, map.depth[at]);
  };
  // Forward difference, or backward where the next pixel is outside or unmeasured. Both are taken
  // in the direction of growing c or r, so the last column still gets a tangent from its left
  // neighbour.
  auto tangent = [&](int dc, int dr) -> std::optional<pg::Vec3> {
    if (auto next = neighbour(c + dc, r + dr)) return *next - X;
    if (auto previous = neighbour(c - dc, r - dr)) return X - *previous;
    return std::nullopt;
  };
  pg::Vec3 n = ray;
  std::optional<pg::Vec3> tx = tangent(1, 0), ty = tangent(0, 1);
  // In a metric frame the plan components of the block are scaled by k.
  const pg::ImagePose& pose = block.images[static_cast<size_t>(reference)].pose;
  if (pose.metricFrame.active && pose.metricFrame.k != 0) {
    for (std::optional<pg::Vec3>* t : {&tx, &ty}) {
      if (*t) (*t)->x /= pose.metricFrame.k, (*t)->y /= pose.metricFrame.k;
    }
  }
  if (tx && ty) {
    const pg::Vec3 cross{tx->y * ty->z - tx->z * ty->y, tx->z * ty->x - tx->x * ty->z, tx->x * ty->y - tx->y * ty->x};
    // Parallel tangents give a zero cross product, which has no direction; n then stays the
    // viewing ray.
    if (cross.x != 0 || cross.y != 0 || cross.z != 0) n = cross;
  }
  const double ax = std::abs(n.x), ay = std::abs(n.y), az = std::abs(n.z);
  // Only magnitudes count, so the normal's sign does not matter. Ties go to z first, then to x.
  if (az >= ax && az >= ay) return 2;
  return ay > ax ? 1 : 0;
}

// Mean colours of 4 x 4 pixel cells of an RGB raster as a summed-area table,
// for the water test: a window of cells is water-coloured when its blue and
// green stand clearly above its red.
class WaterCells {
 public:
  // Pixels beyond the last full cell are left out: a width of 42 gives 10 columns. Maps under 4
  // pixels on a side have no cells, and Water is then false everywhere.
  WaterCells(const std::vector<uint8_t>& rgb, int width, int height)
      : columns_(width / 4), rows_(height / 4), sums_(static_cast<size_t>(columns_ + 1) * (rows_ + 1) * 3, 0.0) {
    if (columns_ == 0 || rows_ == 0) return;
    for (int y = 0; y < rows_; ++y) {
      for (int x = 0; x < columns_; ++x) {
        double mean[3] = {0, 0, 0};
        for (int dy = 0; dy < 4; ++dy) {
          const uint8_t* row = rgb.data() + (static_cast<size_t>(4 * y + dy) * width + 4 * x) * 3;
          for (int dx = 0; dx < 4; ++dx) {
            for (int ch = 0; ch < 3; ++ch) mean[ch] += row[dx * 3 + ch];
          }
        }
        for (int ch = 0; ch < 3; ++ch) {
          // Sum(x, y) holds the total of the cells left of x and above y, so row 0 and column 0
          // stay zero and the recurrence needs no border case.
          Sum(x + 1, y + 1, ch) = mean[ch] / 16 + Sum(x, y + 1, ch) + Sum(x + 1, y, ch) - Sum(x, y, ch);
        }
      }
    }
  }

  // The window of half size h cells around the cell of map pixel (c, r).
  bool Water(int c, int r, int h) const {
    if (columns_ == 0 || rows_ == 0) return false;
    // Half-open cell range, clipped to the raster: c = 20 and h = 1 give cells 4 to 6. Dividing by
    // the clipped area below keeps the mean right at the borders.
    const int x0 = std::clamp(c / 4 - h, 0, columns_), y0 = std::clamp(r / 4 - h, 0, rows_);
    const int x1 = std::clamp(c / 4 + h + 1, 0, columns_), y1 = std::clamp(r / 4 + h + 1, 0, rows_);
    if (x1 <= x0 || y1 <= y0) return false;
    const double area = static_cast<double>(x1 - x0) * (y1 - y0);
    double mean[3];
    for (int ch = 0; ch < 3; ++ch) mean[ch] = (Sum(x1, y1, ch) - Sum(x0, y1, ch) - Sum(x1, y0, ch) + Sum(x0, y0, ch)) / area;
    // On the 0 to 255 scale, a mean of (60, 80, 90) passes with differences 30 and 20; (60, 70,
    // 90) fails on green.
    return mean[2] - mean[0] > 25 && mean[1] - mean[0] > 15;
  }

 private:
  double& Sum(int x, int y, int ch) { return sums_[(static_cast<size_t>(y) * (columns_ + 1) + x) * 3 + ch]; }
  double Sum(int x, int y, int ch) const { return sums_[(static_cast<size_t>(y) * (columns_ + 1) + x) * 3 + ch]; }
  // These must be declared before sums_, whose initialiser computes its size from them.
  int columns_, rows_;
  std::vector<double> sums_;
};

}  // namespace

std::vector<DensePoint> FuseDepthMap(const pg::PhotoBlock& block, int reference, const DepthMap& map,
                                     const std::vector<FusionView>& views, const FusionSettings& settings,
                                     const std::vector<uint8_t>& colours, FusionStats& stats) {
  FusionBuffers buffers;
  FuseDepthMapInto(block, reference, map, views, settings, colours, stats, buffers);
  // The buffer was reserved for every measured pixel, usually more than the points kept.
  buffers.points.shrink_to_fit();
  // The explicit move is needed because a member of a local object would otherwise be copied on
  // return.
  return std::move(buffers.points);
}

void FuseDepthMapInto(const pg::PhotoBlock& block, int reference, const DepthMap& map,
                      const std::vector<FusionView>& views, const FusionSettings& settings,
                      const std::vector<uint8_t>& colours, FusionStats& stats, FusionBuffers& buffers) {
  std::vector<DensePoint>& points = buffers.points;
  std::vector<size_t>& pixelOf = buffers.pixelOf;
  std::vector<char>& coarsePoint = buffers.coarsePoint;  // per point: from a coarse depth
  // Cleared before the early return below, so a reference without a camera or with an empty map
  // leaves no points of the previous image. The statistics are added to, not reset.
  points.clear();
  pixelOf.clear();
  coarsePoint.clear();
  const pg::FrameCamera* camera = block.CameraOf(reference);
  if (!camera || map.Empty()) return;
  const pg::ImagePose& pose = block.images[reference].pose;
  const pg::Vec3 axis = ViewingAxis(pose);
  const double focal = std::max(1e-9, camera->fxPx / map.scaleX);
  struct View {
    const FusionView* view;
    const pg::ImagePose* pose;
    pg::Vec3 axis;
    double baseline;
    double focalPx;     // this view's focal length in its map's pixels
    double focalRatio;  // the reference's focal length over this view's
  };
  std::vector<View> usable;
  for (const FusionView& v : views) {
    if (!v.map || v.map->Empty() || !block.CameraOf(v.image)) continue;
    const pg::ImagePose& p = block.images[v.image].pose;
    const double viewFx = block.CameraOf(v.image)->fxPx;
    usable.push_back({&v, &p, ViewingAxis(p), pg::Length(p.center - pose.center),
                      std::max(1e-9, viewFx / v.map->scaleX), camera->fxPx / std::max(1e-9, viewFx)});
  }
  std::vector<uint8_t>& owner = buffers.owner;
  owner.assign(static_cast<size_t>(map.width) * map.height, 0);
  // Colours of any other size count as none, which also turns the water test off.
  const bool withColour = colours.size() == owner.size() * 3;
  std::optional<WaterCells> water;
  if (settings.waterTest && withColour) water.emplace(colours, map.width, map.height);
  // The points are at most the measured pixels: their buffers are sized once.
  size_t measured = 0;
  for (size_t at = 0; at < owner.size(); ++at) measured += map.Measured(at);
  points.reserve(measured);
  pixelOf.reserve(measured);
  coarsePoint.reserve(measured);
  std::vector<double> distances;
  std::vector<int> consistent;
  for (int r = 0; r < map.height; ++r) {
    for (int c = 0; c < map.width; ++c) {
      const size_t at = static_cast<size_t>(r) * map.width + c;
      const float d = map.depth[at];
      const int agreement = map.support[at] & 0x3F;
      if (std::isnan(d) || agreement == 0) continue;
      ++stats.candidates;
      const int level = CoarseClass(map.support[at]);
      const std::optional<pg::Vec3> X = PointAt(block, reference, map, c, r, d);
      if (!X) continue;
      const pg::Vec3 u = pg::Normalized(*X - pose.center);
      int seen = 1, occluded = 0, agreeing = 0, partners = 0, count = 0;
      double sum = 0;
      consistent.clear();
      for (size_t k = 0; k < usable.size(); ++k) {
        const View& v = usable[k];
        const DepthMap& m = *v.view->map;
        const double e = DepthOf(*v.pose, *X);
        // Written as a negation so that a NaN depth is rejected as well.
        if (!(e > 0)) continue;
        const std::optional<pg::Vec2> p = LevelPixelOf(block, v.view->image, m, *X);
        if (!p) continue;
        const long pc = std::lround(p->x), pr = std::lround(p->y);
        if (pc < 0 || pr < 0 || pc >= m.width || pr >= m.height) continue;
        if (!settings.countVisibleViews) ++seen;
        const size_t there = static_cast<size_t>(pr) * m.width + pc;
        const float D = m.depth[there];
        if (std::isnan(D)) continue;
        // A measured pixel is not judged by a neighbour's coarse depth; a
        // coarse one with the tolerance of the coarser of the two levels.
        const int viewLevel = CoarseClass(m.support[there]);
        if (level == 0 && viewLevel != 0) continue;
        const double diff = D - e;
        // One disparity pixel in depth is e^2 / (focal x baseline), doubled for each coarse class:
        // at e = 100, focal 100 and baseline 30 it is 3.3, 6.7 and 13.3 for classes 0, 1 and 2.
        const double t = std::ldexp(settings.consistency, std::max(level, viewLevel)) * e * e /
                         (v.focalPx * std::max(v.baseline, 1e-9));
        if (std::abs(diff) > t) {
          // Only a depth clearly in front occludes. With e = 100, margin 0.02 and t = 3.3 the
          // limit is 90: a stored 85 occludes, while 95 or 110 merely disagrees and still counts
          // as seeing the point.
          if (D < e - std::max(e * settings.occlusionMargin, 3 * t)) {
            ++occluded;
          } else if (settings.countVisibleViews) {
            ++seen;
          }
          continue;
        }
        if (settings.countVisibleViews) ++seen;
        consistent.push_back(static_cast<int>(k));
        // The stricter limit never exceeds t. Views between the two limits still count for
        // visibility and ownership, but add no ray and no depth to the average.
        if (std::abs(diff) <= std::min(settings.strictness / std::max(settings.consistency, 1e-9), 1.0) * t) {
          ++agreeing;
          partners += v.view->isPartner;
          const double g = pg::Dot(u, v.axis);
          if (g > 1e-6) {
            // diff is measured along the other view's axis. Dividing by g turns it into a length
            // along the reference ray, and the reference axis turns that into reference depth.
            sum += d + diff * pg::Dot(u, axis) / g;
            ++count;
          }
        }
      }
      // Partners may already be counted in the support byte, so the larger number is taken, not
      // the sum. Support 2 with three agreeing views, one a partner, gives 2 + 2 + 1 = 5.
      const int rays = std::max(agreement, partners) + (agreeing - partners) + 1;
      const int need = settings.raysFromCoverage ? std::min(settings.minRays, std::max(2, seen)) : settings.minRays;
      if (rays < need) {
        ++stats.fewRays;
        continue;
      }
      if (settings.visibility && occluded > static_cast<int>(consistent.size())) {
        ++stats.hidden;
        continue;
      }
      // Marked before the ownership, thinning and water tests, so pixels dropped there still
      // support their neighbours in the isolation pass.
      owner[at] = level != 0 ? 2 : 1;
      // Only the closest views emit the point; the others leave it to them.
      // Aerial blocks compare plan distances; scenes seen from any side the
      // distances in space, scaled to the reference's focal length.
      const double dist = settings.distanceInSpace ? pg::Length(*X - pose.center) : PlanDistance(*X, pose.center);
      distances.assign(1, dist);
      int closer = 0;
      for (int k : consistent) {
        const View& v = usable[k];
        const double dv = settings.distanceInSpace ? pg::Length(*X - v.pose->center) * v.focalRatio
                                                   : PlanDistance(*X, v.pose->center);
        distances.push_back(dv);
        // Equal distances go to the lower image index, so two images do not both give way.
        if (dv < dist || (dv == dist && v.view->image < reference)) ++closer;
      }
      if (closer >= std::max(1, settings.blendViews)) {
        ++stats.notOwner;
        continue;
      }
      double weight = 1;
      if (settings.blendViews >= 1) {
        std::sort(distances.begin(), distances.end());
        // The weight falls to zero where the reference would stop being among the blendViews
        // closest. With blendViews 3 and distances 10, 20, 30 and 50, a reference at 10 weighs 40.
        // With only 10 and 20 at depth 100, b is 20 + 50 = 70 and the weight 60.
        const double b = static_cast<int>(distances.size()) > settings.blendViews
                             ? distances[settings.blendViews]
                             : distances.back() + 0.5 * d;
        weight = std::max(b - dist, 0.0);
      }
      // Coarse depths are thinned to their own level's spacing.
      if ((level == 1 && (c % 2 || r % 2)) || (level == 2 && (c % 4 || r % 4))) continue;
      if (water) {
        const double p = d / focal;
        // The result is a pixel count but is used as a number of 4-pixel cells, so the windows
        // reach four times the given metres: 1, 3 and 7.5. At 0.05 m per pixel, 0.25 gives 5
        // cells, or 20 pixels.
        auto half = [&](double metres) { return std::max(1, static_cast<int>(std::lround(metres / p))); };
        // A measured depth must look like water in all three windows, a coarse one only in the two
        // smaller.
        if (water->Water(c, r, half(0.25)) && water->Water(c, r, half(0.75)) &&
            (level != 0 || water->Water(c, r, half(1.875)))) {
          ++stats.water;
          continue;
        }
      }
      pg::Vec3 at3 = *X;
      if (settings.average && count > 0) {
        // The reference depth counts as one more sample. The point moves along its own pixel ray,
        // and X stays if no point can be formed.
        if (auto Y = PointAt(block, reference, map, c, r, (d + sum) / (count + 1))) at3 = *Y;
      }
      DensePoint point;
      point.x = at3.x;
      point.y = at3.y;
      point.z = at3.z;
      point.rays = static_cast<uint8_t>(std::min(rays, 255));
      point.coarseClass = static_cast<uint8_t>(level);  // the coarse class: 0 for a measured depth
      point.weight = static_cast<float>(weight);
      point.image = static_cast<uint16_t>(std::min(reference, 65535));
      if (settings.distanceInSpace) point.normalAxis = static_cast<uint8_t>(DominantNormalAxis(block, reference, map, c, r, *X, u));
      if (withColour) {
        point.red = colours[at * 3];
        point.green = colours[at * 3 + 1];
        point.blue = colours[at * 3 + 2];
      }
      points.push_back(point);
      pixelOf.push_back(at);
      coarsePoint.push_back(level != 0);
    }
  }
  // Isolation: a point needs minSupport neighbouring pixels of like depth.
  if (settings.minSupport >= 1) {
    const int R = settings.isolationRadius;
    // The points that stay move down in place, in their order.
    size_t kept = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      const int c = static_cast<int>(pixelOf[i] % map.width), r = static_cast<int>(pixelOf[i] / map.width);
      const float d = map.depth[pixelOf[i]];
      // The allowed difference grows with the radius and the pixel's size at that depth: radius 2,
      // isolationDepth 3, depth 100 and focal 100 give 6.
      const double limit = R * settings.isolationDepth * d / focal;
      int support = 0;
      for (int rr = std::max(0, r - R); rr <= std::min(map.height - 1, r + R) && support < settings.minSupport; ++rr) {
        for (int cc = std::max(0, c - R); cc <= std::min(map.width - 1, c + R); ++cc) {
          if (rr == r && cc == c) continue;
          const size_t n = static_cast<size_t>(rr) * map.width + cc;
          // The break leaves only the inner loop; the outer condition then ends the search. Marked
          // pixels hold a depth, so no NaN is compared here.
          if (owner[n] && std::abs(map.depth[n] - d) <= limit && ++support >= settings.minSupport) break;
        }
      }
      if (support < settings.minSupport) {
        ++stats.isolated;
        continue;
      }
      // kept never passes i, so no unread point is overwritten. pixelOf is not moved along, and
      // its entries follow the order before this pass.
      points[kept] = points[i];
      coarsePoint[kept] = coarsePoint[i];
      ++kept;
    }
    points.resize(kept);
    coarsePoint.resize(kept);
  }
  stats.kept += static_cast<int64_t>(points.size());
  stats.coarse += std::count(coarsePoint.begin(), coarsePoint.end(), 1);
}

}  // namespace lumetra::dense
