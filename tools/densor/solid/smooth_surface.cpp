/*
 * Pulls mesh vertices onto the least-squares plane of their neighbours where that plane fits well.
 * Each pass sorts the vertices into cubic cells, gathers the neighbours of a vertex from the 27
 * cells around it, fits a plane twice and writes the moved position to a separate array.
 * SmallestEigenvector3 supplies the plane normal and the residual that decides how far the vertex
 * moves. Positions are exchanged only once a pass is over, so the result does not depend on how
 * the threads share the work.
 */
#include "tools/densor/solid/smooth_surface.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "base/eigen3.h"
#include "base/parallel_for.h"

namespace lumetra::dense {

namespace {

// Rounds down rather than towards zero, so -0.1 and 0.1 at inv = 1 fall into cells -1 and 0
// instead of sharing one.
std::int64_t FlattenCellIndex(double v, double inv) { return static_cast<std::int64_t>(std::floor(v * inv)); }

// Packs 21 bits per axis. Cells 2^21 apart along an axis share a key, which is harmless because
// the scan also tests the true distance.
std::uint64_t FlattenCellKey(std::int64_t x, std::int64_t y, std::int64_t z) {
  const std::uint64_t m = (1ULL << 21) - 1;
  return (static_cast<std::uint64_t>(x) & m) | ((static_cast<std::uint64_t>(y) & m) << 21) |
         ((static_cast<std::uint64_t>(z) & m) << 42);
}

// Buffers kept per worker, so their memory is reused from vertex to vertex without locking.
struct FlattenScratch {
  std::vector<base::Vec3> offsets;
  std::vector<std::uint8_t> inlier;
};

}  // namespace

// The eigenvectors stand in the columns. The value is held at 0 or above because rounding can turn
// a flat neighbourhood slightly negative, and the caller takes its square root.
std::pair<double, base::Vec3> SmallestEigenvector3(const std::array<std::array<double, 3>, 3>& m) {
  double a[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i][j] = m[static_cast<size_t>(i)][static_cast<size_t>(j)];
  const base::SymmetricEigen3 e = base::JacobiEigen3(a, 12);
  const int best = e.Smallest();
  base::Vec3 n{e.vectors[0][best], e.vectors[1][best], e.vectors[2][best]};
  const double l = Length(n);
  if (l > 0) n = (1.0 / l) * n;
  return {std::max(0.0, e.values[best]), n};
}

double FlattenSmoothSurfaces(SurfaceMesh& mesh, const SmoothSurfaceOptions& options) {
  using base::Vec3;
  const size_t V = mesh.vertices.size();
  // The negated comparisons also refuse NaN, and fullBelow < maxResidual keeps the divisor of the
  // weight positive.
  if (V == 0 || !(options.radius > 0) || !(options.fullBelow >= 0) || !(options.fullBelow < options.maxResidual))
    return 0;
  const unsigned threads = static_cast<unsigned>(
      options.threads >= 1 ? options.threads : std::max(1u, base::ResolveThreadCount(0) - 1));
  // The cell side equals the radius, so one cell on each side is enough to reach every neighbour.
  const double r = options.radius, r2 = r * r, inv = 1 / r;
  const double fullBelow = options.fullBelow, maxResidual = options.maxResidual;
  const std::vector<Vec3> original = mesh.vertices;
  const int passes = std::max(1, options.iterations);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs(V);
  std::vector<Vec3> sorted(V);  // the positions in cell order, for the neighbour scans
  std::vector<FlattenScratch> scratch(threads);
  for (int pass = 0; pass < passes; ++pass) {
    // P is the mesh itself and must stay unchanged until the swap at the end of the pass.
    const std::vector<Vec3>& P = mesh.vertices;
    for (size_t i = 0; i < V; ++i)
      pairs[i] = {FlattenCellKey(FlattenCellIndex(P[i].x, inv), FlattenCellIndex(P[i].y, inv),
                                 FlattenCellIndex(P[i].z, inv)),
                  static_cast<std::uint32_t>(i)};
    // Equal keys are ordered by vertex index, so the sums below run in the same order every time.
    std::sort(pairs.begin(), pairs.end());
    for (size_t i = 0; i < V; ++i) sorted[i] = P[pairs[i].second];
    std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> ranges;
    ranges.max_load_factor(1.0f);
    ranges.reserve(V / 8 + 16);
    for (size_t i = 0; i < V;) {
      size_t j = i + 1;
      while (j < V && pairs[j].first == pairs[i].first) ++j;
      ranges.emplace(pairs[i].first, std::make_pair(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)));
      i = j;
    }
    std::vector<Vec3> next = P;
    const auto smoothOne = [&](size_t v, unsigned worker) {
      FlattenScratch& s = scratch[worker];
      s.offsets.clear();
      const Vec3 p = P[v];
      const std::int64_t cx = FlattenCellIndex(p.x, inv), cy = FlattenCellIndex(p.y, inv),
                         cz = FlattenCellIndex(p.z, inv);
      for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const auto it = ranges.find(FlattenCellKey(cx + dx, cy + dy, cz + dz));
            if (it == ranges.end()) continue;
            for (std::uint32_t k = it->second.first; k < it->second.second; ++k) {
              const Vec3 d = sorted[k] - p;
              if (Dot(d, d) <= r2) s.offsets.push_back(d);
            }
          }
      const size_t m = s.offsets.size();
      // The count includes the vertex itself, whose offset is zero, so eleven others are needed.
      if (m < 12) return;
      s.inlier.assign(m, 1);
      Vec3 c{0, 0, 0}, n{0, 0, 1};
      double sigma = 0;
      // The first fit takes all neighbours; the second leaves out those beyond the band, so an
      // outlier no longer tilts the plane.
      for (int fit = 0; fit < 2; ++fit) {
        size_t t = 0;
        c = {0, 0, 0};
        for (size_t k = 0; k < m; ++k)
          if (s.inlier[k]) c = c + s.offsets[k], ++t;
        if (t < 12) return;
        c = (1.0 / static_cast<double>(t)) * c;
        std::array<std::array<double, 3>, 3> cov{};
        for (size_t k = 0; k < m; ++k) {
          if (!s.inlier[k]) continue;
          const Vec3 q = s.offsets[k] - c;
          const double e[3] = {q.x, q.y, q.z};
          for (int i = 0; i < 3; ++i)
            for (int j = i; j < 3; ++j) cov[static_cast<size_t>(i)][static_cast<size_t>(j)] += e[i] * e[j];
        }
        // The lower half mirrors the upper: e[i] * e[j] is e[j] * e[i].
        cov[1][0] = cov[0][1], cov[2][0] = cov[0][2], cov[2][1] = cov[1][2];
        for (auto& row : cov)
          for (double& x : row) x /= static_cast<double>(t);
        const auto [lambda, normal] = SmallestEigenvector3(cov);
        n = normal;
        sigma = std::sqrt(lambda);
        if (fit == 0) {
          // The floor keeps near-perfect planes from rejecting their own points: with fullBelow =
          // 0.05 the band is at least 0.0375.
          const double band = 3 * std::max(0.25 * fullBelow, sigma);
          for (size_t k = 0; k < m; ++k) s.inlier[k] = std::fabs(Dot(s.offsets[k] - c, n)) <= band ? 1 : 0;
        }
      }
      if (sigma >= maxResidual) return;
      // Offsets are relative to the vertex, so u is its signed distance to the plane. Flipping n
      // flips u too, and the move stays the same.
      const double u = Dot(c, n);
      if (std::fabs(u) > 6 * maxResidual) return;
      // With fullBelow = 0.05 and maxResidual = 0.1, a residual of 0.075 moves the vertex half the
      // way.
      const double w = sigma <= fullBelow ? 1.0 : (maxResidual - sigma) / (maxResidual - fullBelow);
      next[v] = p + (w * u) * n;
    };
    // Runs of vertices, so the threads do not queue on the shared counter.
    base::ParallelForRuns(V, threads, 64, [&](size_t begin, size_t end, unsigned worker) {
      for (size_t v = begin; v < end; ++v) smoothOne(v, worker);
    });
    mesh.vertices.swap(next);
  }
  double sum = 0;
  // The net distance from the starting position after all passes, with unmoved vertices counted as
  // 0.
  for (size_t i = 0; i < V; ++i) sum += Length(mesh.vertices[i] - original[i]);
  return sum / static_cast<double>(V);
}

}  // namespace lumetra::dense
