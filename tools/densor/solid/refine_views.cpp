/*
 * Loads block images as grey pinhole views in one working frame, then draws the depth of a mesh
 * into them. A RefineFrame comes first: it fixes the mapped origin that camera centres and mesh
 * vertices are both measured from, so a view and a mesh can meet in the rasterizer only if the
 * same frame placed them. LoadRefineViews fills the pixels and the camera of each view in
 * parallel, and RenderRefineViews later adds the half-size depth and the visibility bits. A view
 * whose image failed to load keeps width 0, and the rendering passes over it.
 */
#include "tools/densor/solid/refine_views.h"

#include <algorithm>
#include <cmath>

#include "base/parallel_for.h"
#include "pg/image_tile_source.h"
#include "tools/densor/matching/patchmatch_grey.h"

namespace lumetra::dense {

using base::Vec3;

namespace {

// Scales a plan position about (e0, n0) by 1 / k, so k must not be 0. With e0 = 500000 and k =
// 0.5, x = 500010 becomes 500020.
void MapPlan(bool active, double e0, double n0, double k, double& x, double& y) {
  if (!active) return;
  x = (x - e0) / k + e0;
  y = (y - n0) / k + n0;
}

unsigned Workers(int threads) { return static_cast<unsigned>(std::max(1, threads)); }

}  // namespace

// A k of zero or one that is not finite is replaced by 1, which keeps the divisions here and in
// FromMesh defined. The origin is mapped once and reused for every point and camera.
RefineFrame::RefineFrame(const pg::MetricFrame& frame, const double o[3])
    : active(frame.active), e0(frame.e0), n0(frame.n0), k(frame.k != 0 && std::isfinite(frame.k) ? frame.k : 1) {
  for (int a = 0; a < 3; ++a) origin[a] = o[a];
  originMapped[0] = o[0];
  originMapped[1] = o[1];
  MapPlan(active, e0, n0, k, originMapped[0], originMapped[1]);
}

// The absolute point is mapped first and the mapped origin subtracted afterwards; subtracting the
// unmapped origin would leave an offset whenever k is not 1.
Vec3 RefineFrame::FromBlock(const Vec3& p) const {
  double x = p.x, y = p.y;
  MapPlan(active, e0, n0, k, x, y);
  return {x - originMapped[0], y - originMapped[1], p.z - origin[2]};
}

// The mapping is affine in the plan, so a vertex relative to the origin maps
// to itself over k: no large absolute coordinates enter the sums.
Vec3 RefineFrame::FromMesh(const Vec3& v) const {
  if (!active) return v;
  return {v.x / k, v.y / k, v.z};
}

// The exact inverse of FromMesh: only the plan is scaled, the height passes through.
Vec3 RefineFrame::ToMesh(const Vec3& p) const {
  if (!active) return p;
  return {p.x * k, p.y * k, p.z};
}

// Slot i of views belongs to images[i], and a worker writes to its own slot alone, so no lock is
// needed. At least four workers run even when threads is lower.
void LoadRefineViews(const pg::PhotoBlock& block, const std::vector<std::int32_t>& images, int level,
                     const RefineFrame& frame, std::vector<RefineView>& views, const std::atomic<bool>* cancel,
                     int threads, const ImagePathFn& pathOf) {
  views.assign(images.size(), RefineView());
  base::ParallelFor(images.size(), Workers(std::max(4, threads)), [&](size_t at) {
    // A cancelled load still returns normally with the remaining views empty, so the caller has to
    // look at the flag itself.
    if (cancel && cancel->load(std::memory_order_relaxed)) return;
    const std::int32_t id = images[at];
    if (id < 0 || static_cast<size_t>(id) >= block.images.size()) return;
    const pg::FrameCamera* camera = block.CameraOf(id);
    if (!camera) return;
    const pg::BlockImage& image = block.images[static_cast<size_t>(id)];
    std::string path = pathOf ? pathOf(id) : std::string();
    if (path.empty()) path = image.stereoPath;
    if (path.empty()) return;
    const auto source = imagestereo::ImageTileSource::Open(path);
    if (!source || source->LevelCount() < 1) return;
    const int l = std::clamp(level, 0, source->LevelCount() - 1);
    const auto& info = source->Levels()[static_cast<size_t>(l)];
    PmRgbLevel rgb;
    if (!ReadImageLevelRgb(path, l, rgb) || rgb.width <= 0 || rgb.height <= 0 ||
        rgb.rgb.size() < 3 * static_cast<size_t>(rgb.width) * static_cast<size_t>(rgb.height))
      return;
    // The view is first touched here, after every check has passed, which is why a failed image
    // keeps width 0.
    RefineView& view = views[at];
    view.grey.resize(static_cast<size_t>(rgb.width) * static_cast<size_t>(rgb.height));
    for (size_t i = 0; i < view.grey.size(); ++i)
      view.grey[i] = static_cast<float>(0.299 * rgb.rgb[3 * i] + 0.587 * rgb.rgb[3 * i + 1] + 0.114 * rgb.rgb[3 * i + 2]);
    const double sx = info.scaleX, sy = info.scaleY;
    view.fx = camera->fxPx / sx;
    view.fy = camera->fyPx / sy;
    view.skew = camera->skewPx / sx;
    // The camera counts pixels from the image edge, the view from the centre of the first pixel,
    // hence the half pixel taken off after scaling. A cx of 4000 at scale 4 gives 999.5.
    view.cx = camera->cxPx / sx - 0.5;
    view.cy = camera->cyPx / sy - 0.5;
    // Camera x right, y down the image, z along the view.
    const pg::Mat3& P = image.pose.rotation;
    for (int c = 0; c < 3; ++c) {
      // The columns of the pose rotation become the rows of the view rotation; y and z change sign
      // to point down the image and forward.
      view.rotation[static_cast<size_t>(c)] = P.m[c][0];
      view.rotation[static_cast<size_t>(3 + c)] = -P.m[c][1];
      view.rotation[static_cast<size_t>(6 + c)] = -P.m[c][2];
    }
    const pg::MetricFrame& own = image.pose.metricFrame;
    double x = image.pose.center.x, y = image.pose.center.y;
    // The centre goes through the image's own metric frame, then loses the origin mapped by the
    // shared one.
    MapPlan(own.active, own.e0, own.n0, own.k != 0 && std::isfinite(own.k) ? own.k : 1, x, y);
    view.centre = {x - frame.originMapped[0], y - frame.originMapped[1], image.pose.center.z - frame.origin[2]};
    view.width = rgb.width;
    view.height = rgb.height;
  });
}

// Projects the vertices once, then fills each triangle over its pixel bounding box with
// barycentric weights, keeping the nearest depth per pixel. Negative sizes count as 0, and
// triangles with indices outside positions are skipped.
void RasterizeMesh(const RefineView& view, double scale, int width, int height, const std::vector<Vec3>& positions,
                   const Triangles& triangles, std::vector<float>& depth, std::vector<std::int32_t>* ids) {
  width = std::max(0, width);
  height = std::max(0, height);
  const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
  depth.assign(cells, 1e30f);
  if (ids) ids->assign(cells, -1);
  const size_t n = positions.size();
  std::vector<double> pu(n), pv(n), pz(n);
  const Vec3 r0 = view.Row(0), r1 = view.Row(1), r2 = view.Row(2);
  for (size_t i = 0; i < n; ++i) {
    const Vec3 d = positions[i] - view.centre;
    const double z = Dot(r2, d);
    // Written as a negation so that a NaN depth is caught too. A triangle with one such vertex is
    // dropped whole, not clipped.
    if (!(z > 1e-6)) {
      pz[i] = -1;
      continue;
    }
    const double a = Dot(r0, d) / z, b = Dot(r1, d) / z;
    pz[i] = z;
    // Scaling works from the pixel edge, not the centre: at scale 0.5 the point u = 0.5, midway
    // between pixels 0 and 1, lands on 0, the centre of the half-size pixel covering both.
    pu[i] = (view.fx * a + view.skew * b + view.cx + 0.5) * scale - 0.5;
    pv[i] = (view.fy * b + view.cy + 0.5) * scale - 0.5;
  }
  for (size_t t = 0; t < triangles.size(); ++t) {
    const auto& tri = triangles[t];
    bool valid = true;
    for (int k = 0; k < 3; ++k) valid = valid && tri[k] >= 0 && static_cast<size_t>(tri[k]) < n;
    if (!valid) continue;
    const auto i0 = static_cast<size_t>(tri[0]), i1 = static_cast<size_t>(tri[1]), i2 = static_cast<size_t>(tri[2]);
    if (!(pz[i0] > 0 && pz[i1] > 0 && pz[i2] > 0)) continue;
    const double u0 = pu[i0], v0 = pv[i0], u1 = pu[i1], v1 = pv[i1], u2 = pu[i2], v2 = pv[i2];
    const double m = (v1 - v2) * (u0 - u2) + (v0 - v2) * (u2 - u1);
    // m is twice the signed area. Corners (0,0), (0,1), (1,0) give -1 and are drawn; the reverse
    // order gives 1 and is not. Zero area goes as well, which keeps the divisions by m defined.
    if (!(m < 0)) continue;
    const double minU = std::min({u0, u1, u2}), maxU = std::max({u0, u1, u2});
    const double minV = std::min({v0, v1, v2}), maxV = std::max({v0, v1, v2});
    // The clamping is done in doubles because a vertex close to the camera plane can project far
    // beyond the range of int.
    const double x0 = std::max(0.0, std::ceil(minU)), x1 = std::min(width - 1.0, std::floor(maxU));
    const double y0 = std::max(0.0, std::ceil(minV)), y1 = std::min(height - 1.0, std::floor(maxV));
    if (x0 > x1 || y0 > y1) continue;
    for (int y = static_cast<int>(y0); y <= static_cast<int>(y1); ++y) {
      for (int x = static_cast<int>(x0); x <= static_cast<int>(x1); ++x) {
        const double b0 = ((x - u2) * (v1 - v2) + (y - v2) * (u2 - u1)) / m;
        const double b1 = ((x - u2) * (v2 - v0) + (y - v2) * (u0 - u2)) / m;
        const double b2 = 1 - b0 - b1;
        // The small tolerance keeps pixel centres lying on an edge shared by two triangles from
        // falling between them.
        if (b0 < -1e-9 || b1 < -1e-9 || b2 < -1e-9) continue;
        const auto z = static_cast<float>(b0 * pz[i0] + b1 * pz[i1] + b2 * pz[i2]);
        const size_t k = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
        if (z < depth[k]) {
          depth[k] = z;
          if (ids) (*ids)[k] = static_cast<std::int32_t>(t);
        }
      }
    }
  }
}

void RenderRefineViews(std::vector<RefineView>& views, const std::vector<Vec3>& positions, const Triangles& triangles,
                       bool wantVisible, int threads) {
  base::ParallelFor(views.size(), Workers(threads), [&](size_t i) {
    RefineView& view = views[i];
    if (view.width <= 0) return;
    // Odd sizes round up, so a width of 5 gives 3 and the last column stays covered.
    view.halfWidth = (view.width + 1) / 2;
    view.halfHeight = (view.height + 1) / 2;
    std::vector<std::int32_t> ids;
    RasterizeMesh(view, 0.5, view.halfWidth, view.halfHeight, positions, triangles, view.halfDepth,
                  wantVisible ? &ids : nullptr);
    if (!wantVisible) return;
    // Bits are packed 64 to a word: 130 triangles take 3 words, and triangle 70 is bit 6 of word
    // 1. A triangle that wins no half-size pixel stays unset.
    view.visible.assign((triangles.size() + 63) / 64, 0);
    for (std::int32_t id : ids)
      if (id >= 0) view.visible[static_cast<size_t>(id) / 64] |= std::uint64_t{1} << (static_cast<unsigned>(id) % 64);
  });
}

}  // namespace lumetra::dense
