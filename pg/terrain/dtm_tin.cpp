// The terrain as a simplified triangle network. The cell centres form a
// square grid padded to 2^k + 1 nodes a side, cut into right isosceles
// triangles by repeated halving of the hypotenuse. Every hypotenuse midpoint
// carries the largest height error of the triangles below it (and of the
// triangle on the far side of the same hypotenuse), each measured at all the
// cell centres the triangle covers, so a triangle is split
// exactly when its midpoint error exceeds the tolerance and the result has no
// cracks. Missing and extrapolated cells count as an infinite error: the
// triangles round them are split to single cells and those touching them are
// dropped, which clips the network to the usable cells.
#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "pg/terrain/dtm_dxf.h"

namespace lumetra::terrain {

namespace {

constexpr int kMaxSide = 16385;  // 1 GiB of node errors

struct Grid {
  const GroundDtmRaster* raster = nullptr;
  int n = 0;  // nodes a side, 2^k + 1
  int depthLimit = 0;  // depth of the single-cell triangles
  std::vector<float> errors;

  bool Usable(int x, int y) const {
    if (x >= raster->width || y >= raster->height) return false;
    const size_t i = static_cast<size_t>(y) * raster->width + x;
    if (!HasHeight(raster->heights[i])) return false;
    return !raster->HasProvenance() || raster->provenance[i] != static_cast<uint8_t>(DtmProvenance::Extrapolated);
  }
  float H(int x, int y) const { return raster->heights[static_cast<size_t>(y) * raster->width + x]; }
  float& E(int x, int y) { return errors[static_cast<size_t>(y) * n + x]; }
};

struct Tri {
  int ax, ay, bx, by, cx, cy;  // right angle at c, hypotenuse a-b
};

// Children: (c, a, m) and (b, c, m).
template <typename F>
void Walk(const Tri& t, int depth, int target, F&& visit) {
  if (depth == target) {
    visit(t);
    return;
  }
  const int mx = (t.ax + t.bx) / 2, my = (t.ay + t.by) / 2;
  Walk(Tri{t.cx, t.cy, t.ax, t.ay, mx, my}, depth + 1, target, visit);
  Walk(Tri{t.bx, t.by, t.cx, t.cy, mx, my}, depth + 1, target, visit);
}

// Largest height difference between the triangle's plane and the cell
// centres it covers (edges included); infinite when one of them is unusable.
float TriangleError(const Grid& g, const Tri& t) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (!g.Usable(t.ax, t.ay) || !g.Usable(t.bx, t.by) || !g.Usable(t.cx, t.cy)) return kInf;
  const auto edge = [](int px, int py, int qx, int qy, int x, int y) {
    return static_cast<int64_t>(qx - px) * (y - py) - static_cast<int64_t>(qy - py) * (x - px);
  };
  const int64_t det = edge(t.ax, t.ay, t.bx, t.by, t.cx, t.cy);
  if (det == 0) return 0;
  const double za = g.H(t.ax, t.ay), zb = g.H(t.bx, t.by), zc = g.H(t.cx, t.cy);
  const int x0 = std::min({t.ax, t.bx, t.cx}), x1 = std::max({t.ax, t.bx, t.cx});
  const int y0 = std::min({t.ay, t.by, t.cy}), y1 = std::max({t.ay, t.by, t.cy});
  double worst = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const int64_t wa = edge(t.bx, t.by, t.cx, t.cy, x, y), wb = edge(t.cx, t.cy, t.ax, t.ay, x, y),
                    wc = edge(t.ax, t.ay, t.bx, t.by, x, y);
      if (det > 0 ? (wa < 0 || wb < 0 || wc < 0) : (wa > 0 || wb > 0 || wc > 0)) continue;
      if (!g.Usable(x, y)) return kInf;
      const double z = (static_cast<double>(wa) * za + static_cast<double>(wb) * zb + static_cast<double>(wc) * zc) /
                       static_cast<double>(det);
      worst = std::max(worst, std::fabs(z - g.H(x, y)));
    }
  return static_cast<float>(worst);
}

// The midpoint of a triangle's hypotenuse keeps the largest error of the
// triangles on either side of it and of all their descendants.
void ComputeErrors(Grid& g, const Tri& t, bool finest) {
  const int mx = (t.ax + t.bx) / 2, my = (t.ay + t.by) / 2;
  float e = TriangleError(g, t);
  if (!finest)
    e = std::max({e, g.E((t.ax + t.cx) / 2, (t.ay + t.cy) / 2), g.E((t.bx + t.cx) / 2, (t.by + t.cy) / 2)});
  g.E(mx, my) = std::max(g.E(mx, my), e);
}

struct Extraction {
  std::vector<uint32_t> index;  // node -> point, or kNone
  std::vector<std::array<int, 2>> nodes;
  std::vector<std::array<uint32_t, 3>> triangles;
};
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

uint32_t NodeIndex(Extraction& out, const Grid& g, int x, int y) {
  uint32_t& i = out.index[static_cast<size_t>(y) * g.n + x];
  if (i == kNone) {
    i = static_cast<uint32_t>(out.nodes.size());
    out.nodes.push_back({x, y});
  }
  return i;
}

void Extract(Grid& g, const Tri& t, int depth, float tolerance, Extraction& out) {
  if (depth < g.depthLimit) {
    const int mx = (t.ax + t.bx) / 2, my = (t.ay + t.by) / 2;
    if (g.E(mx, my) > tolerance) {
      Extract(g, Tri{t.cx, t.cy, t.ax, t.ay, mx, my}, depth + 1, tolerance, out);
      Extract(g, Tri{t.bx, t.by, t.cx, t.cy, mx, my}, depth + 1, tolerance, out);
      return;
    }
  }
  if (!g.Usable(t.ax, t.ay) || !g.Usable(t.bx, t.by) || !g.Usable(t.cx, t.cy)) return;
  // Counter-clockwise seen from above.
  const long cross = static_cast<long>(t.bx - t.ax) * (t.cy - t.ay) - static_cast<long>(t.by - t.ay) * (t.cx - t.ax);
  const uint32_t a = NodeIndex(out, g, t.ax, t.ay), b = NodeIndex(out, g, t.bx, t.by),
                 c = NodeIndex(out, g, t.cx, t.cy);
  out.triangles.push_back(cross > 0 ? std::array<uint32_t, 3>{a, b, c} : std::array<uint32_t, 3>{a, c, b});
}

}  // namespace

bool BuildDtmTin(const GroundDtmRaster& raster, double tolerance, int threads, int64_t pointLimit,
                 const std::function<void(float)>& progress, const std::atomic<bool>* cancel, TinMesh& mesh,
                 DtmTinResult& result, std::string& error) {
  (void)threads;  // one worker: the passes below are bound by memory, not by arithmetic
  mesh = TinMesh{};
  result = DtmTinResult{};
  error.clear();
  tolerance = std::max(tolerance, 0.001);
  float reported = 0;
  const auto report = [&](float f) {
    reported = std::max(reported, f);
    if (progress) progress(reported);
  };
  const auto cancelled = [&] { return cancel && cancel->load(); };
  const auto fail = [&](const char* why) {
    error = cancelled() ? "cancelled" : why;
    if (error != "cancelled") error = "no_terrain";
    return false;
  };

  Grid g;
  g.raster = &raster;
  int64_t usable = 0;
  if (raster.Usable() && raster.heights.size() == static_cast<size_t>(raster.width) * raster.height) {
    for (int y = 0; y < raster.height; ++y)
      for (int x = 0; x < raster.width; ++x) usable += g.Usable(x, y) ? 1 : 0;
  }
  if (usable < 16) return fail("too_few_usable_cells");
  g.n = 3;
  int k = 1;
  while (g.n < std::max(raster.width, raster.height)) g.n = (g.n - 1) * 2 + 1, ++k;
  if (g.n > kMaxSide) return fail("terrain_too_large");
  g.depthLimit = 2 * k;
  g.errors.assign(static_cast<size_t>(g.n) * g.n, 0.0f);
  const int side = g.n - 1;
  const Tri tops[2] = {{0, 0, side, side, side, 0}, {side, side, 0, 0, 0, side}};

  // Finest triangles first, so that a parent reads its children's final errors.
  for (int depth = g.depthLimit - 1; depth >= 0; --depth) {
    if (cancelled()) return fail("cancelled");
    const bool finest = depth == g.depthLimit - 1;
    for (const Tri& t : tops) Walk(t, 0, depth, [&](const Tri& c) { ComputeErrors(g, c, finest); });
    report(0.6f * static_cast<float>(g.depthLimit - depth) / static_cast<float>(g.depthLimit));
  }

  // Rounds: the tolerance asked for, then doubled while the network has too many points.
  Extraction ex;
  double tol = tolerance;
  const int64_t limit = pointLimit > 0 ? pointLimit : std::numeric_limits<int64_t>::max();
  for (;;) {
    if (cancelled()) return fail("cancelled");
    ++result.rounds;
    ex.index.assign(static_cast<size_t>(g.n) * g.n, kNone);
    ex.nodes.clear();
    ex.triangles.clear();
    for (const Tri& t : tops) Extract(g, t, 0, static_cast<float>(tol), ex);
    report(std::min(0.85f, 0.6f + 0.05f * static_cast<float>(result.rounds)));
    if (static_cast<int64_t>(ex.nodes.size()) <= limit || !std::isfinite(tol) || tol > 1e7) break;
    result.limitReached = true;
    tol *= 2;
  }
  if (ex.triangles.empty()) return fail("no_triangles_left_after_clipping");
  if (cancelled()) return fail("cancelled");

  // Height differences at every usable cell covered by the network.
  std::vector<uint8_t> seen(static_cast<size_t>(raster.width) * raster.height, 0);
  double worst = 0, sum = 0;
  int64_t counted = 0;
  for (const auto& tri : ex.triangles) {
    const auto& A = ex.nodes[tri[0]];
    const auto& B = ex.nodes[tri[1]];
    const auto& C = ex.nodes[tri[2]];
    const double det = static_cast<double>(B[0] - A[0]) * (C[1] - A[1]) - static_cast<double>(B[1] - A[1]) * (C[0] - A[0]);
    if (det == 0) continue;
    const int x0 = std::min({A[0], B[0], C[0]}), x1 = std::max({A[0], B[0], C[0]});
    const int y0 = std::min({A[1], B[1], C[1]}), y1 = std::max({A[1], B[1], C[1]});
    const double za = g.H(A[0], A[1]), zb = g.H(B[0], B[1]), zc = g.H(C[0], C[1]);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const double u = ((x - A[0]) * static_cast<double>(C[1] - A[1]) - (y - A[1]) * static_cast<double>(C[0] - A[0])) / det;
        const double v = ((y - A[1]) * static_cast<double>(B[0] - A[0]) - (x - A[0]) * static_cast<double>(B[1] - A[1])) / det;
        if (u < -1e-9 || v < -1e-9 || u + v > 1 + 1e-9) continue;
        const size_t i = static_cast<size_t>(y) * raster.width + x;
        if (seen[i] || !g.Usable(x, y)) continue;
        seen[i] = 1;
        const double d = std::fabs(za + u * (zb - za) + v * (zc - za) - g.H(x, y));
        worst = std::max(worst, d);
        sum += d;
        ++counted;
      }
  }
  report(0.95f);

  mesh.points.reserve(ex.nodes.size());
  for (const auto& p : ex.nodes)
    mesh.points.push_back({raster.CellCentreX(p[0]), raster.CellCentreY(p[1]), static_cast<double>(g.H(p[0], p[1]))});
  mesh.triangles = std::move(ex.triangles);
  result.triangles = static_cast<int64_t>(mesh.triangles.size());
  result.gridTriangles = 2 * usable;
  result.worstError = worst;
  result.meanError = counted ? sum / static_cast<double>(counted) : 0.0;
  report(1.0f);
  return true;
}

bool WriteDtmTinDxf(const GroundDtmRaster& raster, double tolerance, const std::filesystem::path& target,
                    const std::function<void(float, const char*)>& progress, const std::atomic<bool>* cancel,
                    DtmTinResult& result, std::string& error) {
  if (progress) progress(0.0f, "lmtr.dense.dtm_dxf_simplifying");
  TinMesh mesh;
  const auto forward = [&progress](float f) {
    if (progress) progress(0.9f * f, "lmtr.dense.dtm_dxf_simplifying");
  };
  if (!BuildDtmTin(raster, tolerance, 0, 1500000, forward, cancel, mesh, result, error)) return false;
  if (progress) progress(0.9f, "lmtr.dense.dtm_dxf_writing");
  mesh.layer = "DTM_TIN";
  mesh.comment.clear();
  return WriteTinDxf(target, mesh, error);
}

}  // namespace lumetra::terrain
