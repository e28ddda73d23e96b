/*
 * Thins a point cloud and turns part of it into mesh geometry. Weak points with no strong point
 * nearby are dropped. Green points standing high above an estimated ground, and not lying on
 * planes, are moved into a separate set, which can then be appended to a mesh as small triangles.
 * Both removals set one keep flag per point and compact all parallel arrays in a single pass, so
 * indices into the cloud taken beforehand no longer hold. The ground grid comes from the whole
 * cloud, before any vegetation leaves it.
 */
#include "tools/densor/solid/point_cleaning.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace lumetra::dense {
namespace {

using base::Vec3;

// Keeps the points whose flag is set, in order, with every parallel array.
void KeepPoints(VoxelPoints& set, const std::vector<std::uint8_t>& keep) {
  // A negative view count becomes 0; views then fails its size test and the view rows are left
  // alone.
  const size_t K = static_cast<size_t>(std::max(0, set.viewsPerPoint));
  const bool views = !set.views.empty() && set.views.size() == set.positions.size() * K;
  // A weak array shorter than the set counts its missing points as strong.
  if (!set.weak.empty()) set.weak.resize(set.positions.size(), 0);
  size_t out = 0;
  // Compacts in place: out never runs ahead of i, so a write cannot destroy an entry that is still
  // to be read.
  for (size_t i = 0; i < set.positions.size(); ++i) {
    if (!keep[i]) continue;
    set.positions[out] = set.positions[i];
    set.colours[out] = set.colours[i];
    set.synthetic[out] = set.synthetic[i];
    if (!set.weak.empty()) set.weak[out] = set.weak[i];
    if (views) std::copy_n(set.views.begin() + static_cast<std::ptrdiff_t>(i * K), K, set.views.begin() + static_cast<std::ptrdiff_t>(out * K));
    ++out;
  }
  set.positions.resize(out);
  set.colours.resize(out);
  set.synthetic.resize(out);
  if (!set.weak.empty()) set.weak.resize(out);
  if (views) set.views.resize(out * K);
}

// Colours and synthetic flags run beside the positions, one per point, and
// the view slots (once computed) one row per point; a set whose arrays
// disagree is left as it is.
bool ArraysMatch(const VoxelPoints& set) {
  const size_t n = set.positions.size();
  return set.colours.size() == n && set.synthetic.size() == n &&
         (set.views.empty() || set.views.size() == n * static_cast<size_t>(std::max(0, set.viewsPerPoint)));
}

}  // namespace

// Positions off the grid take the nearest border cell. The quotient is clamped as a double first,
// because converting an out-of-range double to int is undefined. With cell 2 and originX 100, x =
// 105 gives 2.5 and column 2, while x = 97 gives -1.5, then -1, then column 0.
float GroundGrid::HeightAt(double x, double y) const {
  if (heights.empty() || width <= 0 || height <= 0) return -1e30f;
  const int c = std::clamp(static_cast<int>(std::clamp((x - originX) / cell, -1.0, 1e9)), 0, width - 1);
  const int r = std::clamp(static_cast<int>(std::clamp((y - originY) / cell, -1.0, 1e9)), 0, height - 1);
  return heights[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c)];
}

// The caller sets grid.cell beforehand. Heights are cleared first, so after a failure HeightAt
// answers -1e30.
bool BuildGroundGrid(GroundGrid& grid, const std::vector<Vec3>& points) {
  grid.heights.clear();
  if (points.empty() || !(grid.cell > 0)) return false;
  double lo[2], hi[2];
  PlanBounds(points, lo, hi);
  // The extra 1 gives the highest coordinate its own cell: an extent of 10 with cell 2 makes 6
  // columns, and the farthest point falls in column 5.
  const double w = std::floor((hi[0] - lo[0]) / grid.cell) + 1, h = std::floor((hi[1] - lo[1]) / grid.cell) + 1;
  // Written as a negation so that NaN is refused too. The limit also keeps both sizes within 32
  // bits.
  if (!(w * h <= 50'000'000.0)) return false;
  grid.originX = lo[0];
  grid.originY = lo[1];
  grid.width = static_cast<std::int32_t>(w);
  grid.height = static_cast<std::int32_t>(h);
  const size_t cells = static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height);
  grid.heights.assign(cells, 0.0f);
  // Counting sort by cell: counts go one slot late, so the running sum leaves the points of cell k
  // at start[k] up to start[k + 1].
  std::vector<std::uint32_t> start(cells + 1, 0);
  std::vector<size_t> cellOf(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const int c = std::clamp(static_cast<int>((points[i].x - lo[0]) / grid.cell), 0, grid.width - 1);
    const int r = std::clamp(static_cast<int>((points[i].y - lo[1]) / grid.cell), 0, grid.height - 1);
    cellOf[i] = static_cast<size_t>(r) * static_cast<size_t>(grid.width) + static_cast<size_t>(c);
    ++start[cellOf[i] + 1];
  }
  for (size_t k = 0; k < cells; ++k) start[k + 1] += start[k];
  std::vector<float> z(points.size());
  // A second copy serves as write cursors, since start is still needed to delimit the cells.
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for (size_t i = 0; i < points.size(); ++i) z[fill[cellOf[i]]++] = static_cast<float>(points[i].z);
  std::vector<float> value(cells, 1e30f);
  for (size_t k = 0; k < cells; ++k) {
    const std::uint32_t b = start[k], e = start[k + 1];
    if (b == e) continue;
    // Takes the value a tenth of the way up, so a few stray low points don't set the ground: of 25
    // points the third lowest, of fewer than 10 the lowest.
    std::nth_element(z.begin() + b, z.begin() + b + (e - b) / 10, z.begin() + e);
    value[k] = z[b + (e - b) / 10];
  }
  for (int r = 0; r < grid.height; ++r)
    for (int c = 0; c < grid.width; ++c) {
      // The lowest of the 3 x 3 neighbourhood lets a cell filled by a roof or crown borrow the
      // ground beside it. Empty cells hold 1e30 and lose to any real height.
      float m = 1e30f;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          const int rr = r + dr, cc = c + dc;
          if (rr < 0 || cc < 0 || rr >= grid.height || cc >= grid.width) continue;
          m = std::min(m, value[static_cast<size_t>(rr) * static_cast<size_t>(grid.width) + static_cast<size_t>(cc)]);
        }
      grid.heights[static_cast<size_t>(r) * static_cast<size_t>(grid.width) + static_cast<size_t>(c)] = m;
    }
  return true;
}

// Returns how many points went, 0 also when there isn't one weak flag per point. Only strong
// points count as neighbours, so weak points cannot keep each other. Cells are at least weakRadius
// wide, which lets the 27 cells around a point cover that radius, and somewhat more towards the
// corners.
std::int64_t RemoveFarWeakPoints(VoxelPoints& set, double voxel, double weakRadius) {
  const size_t n = set.positions.size();
  if (n == 0 || set.weak.size() != n || !ArraysMatch(set)) return 0;
  const double cell = std::max(voxel, weakRadius);
  std::unordered_set<std::uint64_t> strong;
  strong.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (!set.weak[i]) strong.insert(VoxelKey(set.positions[i].x, set.positions[i].y, set.positions[i].z, cell));
  // Without a single strong point there is nothing to be far from: a cloud
  // that no point confirms well enough is kept whole rather than emptied.
  if (strong.empty()) return 0;
  std::vector<std::uint8_t> keep(n, 1);
  std::int64_t removed = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!set.weak[i]) continue;
    const Vec3& p = set.positions[i];
    bool near = false;
    for (int dx = -1; dx <= 1 && !near; ++dx)
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dz = -1; dz <= 1 && !near; ++dz)
          near = strong.count(VoxelKey(p.x + dx * cell, p.y + dy * cell, p.z + dz * cell, cell)) > 0;
    if (!near) {
      keep[i] = 0;
      ++removed;
    }
  }
  if (removed > 0) KeepPoints(set, keep);
  return removed;
}

// Returns the points taken out of the set; on mismatched arrays or a failed ground grid the result
// is empty and the set unchanged.
VegetationPoints SplitVegetation(VoxelPoints& set, double greenness, double heightAbove) {
  VegetationPoints vegetation;
  const size_t n = set.positions.size();
  if (n == 0 || !ArraysMatch(set)) return vegetation;
  GroundGrid ground;
  ground.cell = 2.0;
  if (!BuildGroundGrid(ground, set.positions)) return vegetation;
  // Every point that stays carries a weak flag from here on, 0 where the set
  // had none (no minimum support): the ground gap filling that follows needs
  // one flag per point.
  set.weak.resize(n, 0);
  // Points on planes (roofs, walls) are never vegetation, whatever their colour.
  std::vector<std::uint8_t> planar(n, 0);
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> groups;
  for (size_t i = 0; i < n; ++i)
    groups[VoxelKey(set.positions[i].x, set.positions[i].y, set.positions[i].z, 0.4)].push_back(static_cast<std::uint32_t>(i));
  for (const auto& [key, members] : groups) {
    if (members.size() < 12) continue;
    Vec3 mean{0, 0, 0};
    for (std::uint32_t i : members) mean = mean + set.positions[i];
    mean = (1.0 / static_cast<double>(members.size())) * mean;
    double a11 = 0, a22 = 0, a33 = 0, a12 = 0, a13 = 0, a23 = 0;
    for (std::uint32_t i : members) {
      const Vec3 d = set.positions[i] - mean;
      a11 += d.x * d.x;
      a22 += d.y * d.y;
      a33 += d.z * d.z;
      a12 += d.x * d.y;
      a13 += d.x * d.z;
      a23 += d.y * d.z;
    }
    // Closed-form eigenvalues of the symmetric 3 x 3 scatter matrix: q is their mean, p their
    // spread.
    const double q = (a11 + a22 + a33) / 3;
    const double p = std::sqrt(std::max(0.0, (a11 - q) * (a11 - q) + (a22 - q) * (a22 - q) + (a33 - q) * (a33 - q) +
                                                 2 * (a12 * a12 + a13 * a13 + a23 * a23)) / 6);
    // Zero spread means equal eigenvalues, hence no plane, and p is a divisor below.
    if (!(p > 0)) continue;
    const double b11 = (a11 - q) / p, b22 = (a22 - q) / p, b33 = (a33 - q) / p, b12 = a12 / p, b13 = a13 / p,
                 b23 = a23 / p;
    const double det = b11 * (b22 * b33 - b23 * b23) - b12 * (b12 * b33 - b23 * b13) + b13 * (b12 * b23 - b22 * b13);
    // Rounding can push det / 2 slightly past 1, where acos gives NaN.
    const double phi = std::acos(std::clamp(det / 2, -1.0, 1.0)) / 3;
    // l1 is the largest and l3 the smallest; the angle added is a third of a turn. The middle one
    // follows from the trace, 3q.
    const double l1 = q + 2 * p * std::cos(phi), l3 = q + 2 * p * std::cos(phi + 2.0943951023931953);
    const double l2 = 3 * q - l1 - l3;
    // Flat when the smallest is under 3% of the middle one: 0.02 against 1.0 passes, 0.05 doesn't.
    // Comparing with the middle one keeps thin lines, where both are small, from counting as
    // planes. Only the ratio matters, so the sums need no division by the count.
    if (0.03 * l2 > l3)
      for (std::uint32_t i : members) planar[i] = 1;
  }
  const size_t K = static_cast<size_t>(std::max(0, set.viewsPerPoint));
  const bool views = !set.views.empty() && set.views.size() == n * K;
  std::vector<std::uint8_t> keep(n, 1);
  for (size_t i = 0; i < n; ++i) {
    if (set.synthetic[i] || planar[i]) continue;
    const Rgb8 c = set.colours[i];
    const int sum = c.r + c.g + c.b;
    // Keeps black from dividing by zero and near-black from giving erratic ratios.
    if (sum < 30) continue;
    // Grey scores 0; (60, 90, 50) scores 70 / 200 = 0.35.
    if (!(static_cast<double>(2 * c.g - c.r - c.b) / sum > greenness)) continue;
    const Vec3& p = set.positions[i];
    if (!(p.z - ground.HeightAt(p.x, p.y) > heightAbove)) continue;
    keep[i] = 0;
    vegetation.positions.push_back(p);
    vegetation.colours.push_back(c);
    // Holds the first four valid image indices, with -1 in unused slots.
    std::array<std::int16_t, 4> v{-1, -1, -1, -1};
    int used = 0;
    for (size_t k = 0; views && k < K && used < 4; ++k) {
      const std::int32_t image = set.views[i * K + k].image;
      if (image >= 0) v[static_cast<size_t>(used++)] = static_cast<std::int16_t>(image);
    }
    vegetation.views.push_back(v);
  }
  if (!vegetation.positions.empty()) KeepPoints(set, keep);
  return vegetation;
}

// Each point gets three triangles in mutually perpendicular planes, so it shows from any side.
// Point positions are absolute and offset is subtracted to reach the mesh's frame.
void AddPointMarkers(SurfaceMesh& mesh, const double offset[3], const VegetationPoints& points, double size) {
  // Decided before anything is appended, as the sizes change in the loop. An optional array is
  // extended only if it already matches the vertices, which an empty mesh also does.
  const bool sources = mesh.sourcePoints.size() == mesh.vertices.size();
  const bool views = mesh.vertexViews.size() == mesh.vertices.size();
  // Corners of a near-equilateral triangle on a circle of diameter size.
  static constexpr double kCorner[3][2] = {{0, 1}, {-0.87, -0.5}, {0.87, -0.5}};
  static const Vec3 kAxes[3][2] = {{{1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}}};
  const Vec3 origin{offset[0], offset[1], offset[2]};
  for (size_t i = 0; i < points.positions.size(); ++i) {
    const Vec3 P = points.positions[i] - origin;
    for (const auto& axes : kAxes) {
      const auto first = static_cast<std::int32_t>(mesh.vertices.size());
      for (const auto& corner : kCorner) {
        mesh.vertices.push_back(P + (size / 2 * corner[0]) * axes[0] + (size / 2 * corner[1]) * axes[1]);
        mesh.colours.push_back(i < points.colours.size() ? points.colours[i] : Rgb8{200, 200, 200});
        if (sources) mesh.sourcePoints.push_back(-1);
        if (views) mesh.vertexViews.push_back(i < points.views.size() ? points.views[i] : std::array<std::int16_t, 4>{-1, -1, -1, -1});
      }
      mesh.triangles.push_back({first, first + 1, first + 2});
    }
  }
}

}  // namespace lumetra::dense
