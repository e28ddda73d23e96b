#include "pg/epipolar_sampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "pg/stereo_pair.h"

namespace lumetra::imagestereo {

namespace {

constexpr double kMaxWindowPixels = 64'000'000.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Epipolar grid positions to base-level image pixels of one eye. Frame pairs
// apply the epipolar-to-image homography per position; satellite pairs
// evaluate the sensor on a node grid every 8 output positions (plus the last
// row and column) and interpolate bilinearly between the nodes.
class GridMap {
 public:
  GridMap(const pg::StereoPair& pair, int eye, pg::Vec2 origin, double step, int columns,
          int rows)
      : pair_(pair), eye_(eye), origin_(origin), step_(step), n_(columns), m_(rows) {}

  // False when a satellite node has no image point.
  bool Build() {
    if (!pair_.IsSatellite()) return true;
    a_ = (n_ + 6) / 8;
    b_ = (m_ + 6) / 8;
    nodes_.resize(static_cast<std::size_t>(a_ + 1) * (b_ + 1));
    for (int b = 0; b <= b_; ++b) {
      for (int a = 0; a <= a_; ++a) {
        const std::optional<pg::Vec2> p = pair_.EpipolarToSource(
            eye_, {origin_.x + NodeColumn(a) * step_, origin_.y + NodeRow(b) * step_});
        if (!p || !std::isfinite(p->x) || !std::isfinite(p->y)) return false;
        nodes_[static_cast<std::size_t>(b) * (a_ + 1) + a] = *p;
      }
    }
    return true;
  }

  // Image pixel of output position (t, r) (fractional columns and rows).
  std::optional<pg::Vec2> At(double t, double r) const {
    if (!pair_.IsSatellite()) {
      const pg::Mat3& h = pair_.inverseHomographies[static_cast<std::size_t>(eye_)];
      const double u = origin_.x + t * step_, v = origin_.y + r * step_;
      const double w = h.m[2][0] * u + h.m[2][1] * v + h.m[2][2];
      if (!(std::abs(w) > 1e-15)) return std::nullopt;
      const pg::Vec2 p{(h.m[0][0] * u + h.m[0][1] * v + h.m[0][2]) / w,
                       (h.m[1][0] * u + h.m[1][1] * v + h.m[1][2]) / w};
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
      return p;
    }
    t = std::clamp(t, 0.0, static_cast<double>(n_ - 1));
    r = std::clamp(r, 0.0, static_cast<double>(m_ - 1));
    const int a = std::max(0, std::min(static_cast<int>(t) / 8, a_ - 1));
    const int b = std::max(0, std::min(static_cast<int>(r) / 8, b_ - 1));
    const int a1 = std::min(a + 1, a_), b1 = std::min(b + 1, b_);
    const double c0 = NodeColumn(a), c1 = NodeColumn(a1);
    const double r0 = NodeRow(b), r1 = NodeRow(b1);
    const double wx = c1 > c0 ? (t - c0) / (c1 - c0) : 0.0;
    const double wy = r1 > r0 ? (r - r0) / (r1 - r0) : 0.0;
    const pg::Vec2 p00 = Node(a, b), p10 = Node(a1, b), p01 = Node(a, b1), p11 = Node(a1, b1);
    return pg::Vec2{(1 - wy) * ((1 - wx) * p00.x + wx * p10.x) + wy * ((1 - wx) * p01.x + wx * p11.x),
                    (1 - wy) * ((1 - wx) * p00.y + wx * p10.y) + wy * ((1 - wx) * p01.y + wx * p11.y)};
  }

  // The points whose extremes bound every position of the grid: the four
  // corners, and for satellite pairs every node (the sensor need not be
  // affine, so an inner node may lie beyond the corners).
  std::vector<std::optional<pg::Vec2>> Hull() const {
    std::vector<std::optional<pg::Vec2>> points;
    if (pair_.IsSatellite()) {
      for (const pg::Vec2& p : nodes_) points.push_back(p);
      return points;
    }
    const double t1 = n_ - 1, r1 = m_ - 1;
    for (const auto& [t, r] : {std::pair{0.0, 0.0}, {t1, 0.0}, {0.0, r1}, {t1, r1}}) {
      points.push_back(At(t, r));
    }
    return points;
  }

 private:
  int NodeColumn(int a) const { return std::min(8 * a, n_ - 1); }
  int NodeRow(int b) const { return std::min(8 * b, m_ - 1); }
  const pg::Vec2& Node(int a, int b) const {
    return nodes_[static_cast<std::size_t>(b) * (a_ + 1) + a];
  }

  const pg::StereoPair& pair_;
  int eye_;
  pg::Vec2 origin_;
  double step_;
  int n_, m_;
  int a_ = 0, b_ = 0;
  std::vector<pg::Vec2> nodes_;
};

}  // namespace

std::shared_ptr<EpipolarSampler> EpipolarSampler::Create(
    std::shared_ptr<const ImageTileSource> source, int capacity) {
  return std::shared_ptr<EpipolarSampler>(new EpipolarSampler(std::move(source), capacity));
}

EpipolarSampler::EpipolarSampler(std::shared_ptr<const ImageTileSource> source, int capacity)
    : source_(std::move(source)), capacity_(std::max(capacity, 8)) {}

std::size_t EpipolarSampler::CachedTiles() const {
  std::lock_guard lock(mutex_);
  return tiles_.size();
}

std::int64_t EpipolarSampler::TilesRead() const {
  std::lock_guard lock(mutex_);
  return tilesRead_;
}

const EpipolarSampler::Tile* EpipolarSampler::GetTile(int level, int tx, int ty,
                                                      std::string* error) {
  const auto key = std::make_tuple(level, tx, ty);
  const auto found = tiles_.find(key);
  if (found != tiles_.end()) {
    found->second->lastUse = ++useCounter_;
    return found->second.get();
  }
  auto tile = std::make_shared<Tile>();
  std::vector<std::uint8_t> rgba;
  if (!source_->ReadTile(level, tx, ty, rgba, tile->width, tile->height, error)) return nullptr;
  ++tilesRead_;
  const std::size_t count = static_cast<std::size_t>(tile->width) * tile->height;
  tile->grey.resize(count);
  constexpr float kThird = 0.3333333f;
  for (std::size_t i = 0; i < count; ++i) {
    const int sum = rgba[i * 4] + rgba[i * 4 + 1] + rgba[i * 4 + 2];
    tile->grey[i] = static_cast<float>(sum) * kThird;
  }
  tile->lastUse = ++useCounter_;

  if (tiles_.size() >= static_cast<std::size_t>(capacity_)) {
    std::vector<std::pair<std::int64_t, std::tuple<int, int, int>>> byUse;
    byUse.reserve(tiles_.size());
    for (const auto& [k, t] : tiles_) byUse.emplace_back(t->lastUse, k);
    std::sort(byUse.begin(), byUse.end());
    const std::size_t drop = byUse.size() / 4 + 1;
    for (std::size_t i = 0; i < drop; ++i) tiles_.erase(byUse[i].second);
  }
  const Tile* raw = tile.get();
  tiles_.emplace(key, std::move(tile));
  return raw;
}

bool EpipolarSampler::Sample(const pg::StereoPair& pair, int eye, int level, pg::Vec2 origin,
                             double step, int columns, int rows, std::vector<float>& out,
                             std::string* error) {
  const int n = columns, m = rows;
  out.assign(n > 0 && m > 0 ? static_cast<std::size_t>(n) * m : 0, kNaN);
  if (n < 1 || m < 1) return true;

  level = std::clamp(level, 0, source_->LevelCount() - 1);
  const ImageTileSource::Level& lv = source_->Levels()[static_cast<std::size_t>(level)];
  const int W = lv.width, H = lv.height;
  const double sx = lv.scaleX, sy = lv.scaleY;

  GridMap map(pair, eye, origin, step, n, m);
  if (!map.Build()) return true;

  double xmin = std::numeric_limits<double>::infinity(), ymin = xmin;
  double xmax = -xmin, ymax = -xmin;
  for (const std::optional<pg::Vec2>& p : map.Hull()) {
    if (!p) return true;
    const double px = p->x / sx - 0.5, py = p->y / sy - 0.5;
    xmin = std::min(xmin, px);
    xmax = std::max(xmax, px);
    ymin = std::min(ymin, py);
    ymax = std::max(ymax, py);
  }
  // Bounds clamp before they become integers, so far-off regions cannot overflow.
  const double bx0 = std::max(0.0, std::floor(xmin));
  const double bx1 = std::min(std::floor(xmax) + 1, static_cast<double>(W - 1));
  const double by0 = std::max(0.0, std::floor(ymin));
  const double by1 = std::min(std::floor(ymax) + 1, static_cast<double>(H - 1));
  if (bx1 < bx0 || by1 < by0) return true;
  const int x0 = static_cast<int>(bx0), x1 = static_cast<int>(bx1);
  const int y0 = static_cast<int>(by0), y1 = static_cast<int>(by1);
  const int bw = x1 - x0 + 1, bh = y1 - y0 + 1;

  if (static_cast<double>(bw) * bh > kMaxWindowPixels) {
    if (n < 2 && m < 2) {
      if (error) *error = "sample region too large";
      return false;
    }
    std::vector<float> part;
    if (m < n) {
      const int left = n / 2;
      if (!Sample(pair, eye, level, origin, step, left, m, part, error)) return false;
      for (int i = 0; i < m; ++i) {
        std::copy_n(part.begin() + static_cast<std::ptrdiff_t>(i) * left, left,
                    out.begin() + static_cast<std::ptrdiff_t>(i) * n);
      }
      if (!Sample(pair, eye, level, {origin.x + left * step, origin.y}, step, n - left, m, part,
                  error)) {
        return false;
      }
      for (int i = 0; i < m; ++i) {
        std::copy_n(part.begin() + static_cast<std::ptrdiff_t>(i) * (n - left), n - left,
                    out.begin() + static_cast<std::ptrdiff_t>(i) * n + left);
      }
    } else {
      const int top = m / 2;
      if (!Sample(pair, eye, level, origin, step, n, top, part, error)) return false;
      std::copy(part.begin(), part.end(), out.begin());
      if (!Sample(pair, eye, level, {origin.x, origin.y + top * step}, step, n, m - top, part,
                  error)) {
        return false;
      }
      std::copy(part.begin(), part.end(), out.begin() + static_cast<std::ptrdiff_t>(top) * n);
    }
    return true;
  }

  std::vector<float> window(static_cast<std::size_t>(bw) * bh, 0.0f);
  {
    std::lock_guard lock(mutex_);
    for (int ty = y0 / kTileSize; ty <= y1 / kTileSize; ++ty) {
      for (int tx = x0 / kTileSize; tx <= x1 / kTileSize; ++tx) {
        const Tile* tile = GetTile(level, tx, ty, error);
        if (!tile) return false;
        const int tileX = tx * kTileSize, tileY = ty * kTileSize;
        const int cx0 = std::max(x0, tileX), cx1 = std::min(x1, tileX + tile->width - 1);
        const int cy0 = std::max(y0, tileY), cy1 = std::min(y1, tileY + tile->height - 1);
        for (int y = cy0; y <= cy1; ++y) {
          const float* src = tile->grey.data() +
                             static_cast<std::size_t>(y - tileY) * tile->width + (cx0 - tileX);
          std::copy(src, src + (cx1 - cx0 + 1),
                    window.begin() + static_cast<std::ptrdiff_t>(y - y0) * bw + (cx0 - x0));
        }
      }
    }
  }

  for (int i = 0; i < m; ++i) {
    for (int k = 0; k < n; ++k) {
      const std::optional<pg::Vec2> p = map.At(k, i);
      if (!p) continue;
      const double px = p->x / sx - 0.5, py = p->y / sy - 0.5;
      if (!(px >= 0 && py >= 0 && px <= W - 1 && py <= H - 1)) continue;
      const double fx = px - x0, fy = py - y0;
      // Only a frame pair whose corners lie on both sides of the epipolar
      // horizon can put a position outside the window: no data there.
      if (fx < 0 || fy < 0 || fx > bw - 1 || fy > bh - 1) continue;
      const int ix = std::clamp(static_cast<int>(fx), 0, bw - 1);
      const int iy = std::clamp(static_cast<int>(fy), 0, bh - 1);
      const int ix1 = std::min(ix + 1, bw - 1), iy1 = std::min(iy + 1, bh - 1);
      const double wx = fx - ix, wy = fy - iy;
      const float* r0 = window.data() + static_cast<std::size_t>(iy) * bw;
      const float* r1 = window.data() + static_cast<std::size_t>(iy1) * bw;
      const double top = r0[ix] + wx * (r0[ix1] - r0[ix]);
      const double bottom = r1[ix] + wx * (r1[ix1] - r1[ix]);
      out[static_cast<std::size_t>(i) * n + k] = static_cast<float>(top + wy * (bottom - top));
    }
  }
  return true;
}

}  // namespace lumetra::imagestereo
