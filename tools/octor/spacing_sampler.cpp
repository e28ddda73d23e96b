/*
 * Estimates point spacing from a bounded sample of a cloud fed one point at a time. AddPoint
 * hashes the window a point falls in and opens it when the hash is below threshold_; Halve lowers
 * that threshold when too many are open. Result then searches the points of each window through a
 * small hash grid and takes the median nearest distance. stored_ must equal the number of points
 * held in open_, since it enforces the memory budget.
 */
#include "tools/octor/spacing_sampler.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace lumetra::octree {

namespace {

constexpr uint64_t kMaxStored = 8'000'000;
constexpr size_t kMaxWindows = 512;
constexpr size_t kWindowCap = 120'000;
constexpr size_t kMinWindowPoints = 64;
constexpr size_t kMinDistances = 1000;

}  // namespace

uint64_t SplitMix64(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A hint of 0.2 gives windows of 1.6 m, search cells of 0.2 m and a margin of 0.3 m. With 0.05 the
// window is raised to 1 m.
SpacingSampler::SpacingSampler(const TileBounds& b, double hint) {
  x_ = hint > 0 ? hint : 0.05;
  a_ = std::clamp(8 * x_, 1.0, 10.0);
  r_ = std::max(x_, a_ / 64);
  margin_ = 1.5 * r_;
  origin_[0] = b.minX;
  origin_[1] = b.minY;
  origin_[2] = b.minZ;
  nx_ = static_cast<uint64_t>(std::floor(std::max(b.maxX - b.minX, a_) / a_)) + 1;
  ny_ = static_cast<uint64_t>(std::floor(std::max(b.maxY - b.minY, a_) / a_)) + 1;
}

uint64_t SpacingSampler::Key(double x, double y, double z) const {
  const auto index = [&](double v, double o) {
    const double t = std::floor(std::max(0.0, (v - o) / a_));
    // Converting a double of 2^64 or more to uint64_t is undefined, so huge indices saturate.
    return t < 1.8e19 ? static_cast<uint64_t>(t) : UINT64_MAX;
  };
  return index(x, origin_[0]) + (index(y, origin_[1]) + index(z, origin_[2]) * ny_) * nx_;
}

// Selection depends on the key's hash alone and the threshold never rises, so a dropped window
// cannot reopen later with part of its points.
void SpacingSampler::Halve() {
  threshold_ >>= 1;
  for (auto it = open_.begin(); it != open_.end();) {
    if (SplitMix64(it->first) >= threshold_) {
      stored_ -= it->second.points.size() / 3;
      it = open_.erase(it);
    } else {
      ++it;
    }
  }
}

void SpacingSampler::AddPoint(double x, double y, double z) {
  if (stored_ >= kMaxStored) return;
  const uint64_t key = Key(x, y, z);
  if (closed_.count(key)) return;
  auto it = open_.find(key);
  if (it == open_.end()) {
    if (SplitMix64(key) >= threshold_) return;
    Window w;
    w.corner[0] = origin_[0] + a_ * std::floor(std::max(0.0, (x - origin_[0]) / a_));
    w.corner[1] = origin_[1] + a_ * std::floor(std::max(0.0, (y - origin_[1]) / a_));
    w.corner[2] = origin_[2] + a_ * std::floor(std::max(0.0, (z - origin_[2]) / a_));
    open_.emplace(key, std::move(w));
    if (open_.size() > kMaxWindows) Halve();
    // Halve may have erased the window just added, so it is looked up again.
    it = open_.find(key);
    if (it == open_.end()) return;
  }
  Window& w = it->second;
  w.points.insert(w.points.end(), {x, y, z});
  ++stored_;
  if (w.points.size() / 3 > kWindowCap) {
    // Counted off before erase, which destroys w. The closed key stops later points from reopening
    // the window.
    stored_ -= w.points.size() / 3;
    open_.erase(it);
    closed_.insert(key);
  }
}

double SpacingSampler::Result(uint64_t& usableQueries, uint64_t& measuredWindows) const {
  usableQueries = 0;
  measuredWindows = 0;
  std::vector<double> distances;
  for (const auto& [key, w] : open_) {
    const size_t n = w.points.size() / 3;
    if (n < kMinWindowPoints) continue;
    ++measuredWindows;
    double lo[3] = {w.points[0], w.points[1], w.points[2]};
    for (size_t i = 0; i < n; ++i)
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], w.points[3 * i + a]);
    std::unordered_map<uint64_t, std::vector<uint32_t>> grid;
    auto cellOf = [&](size_t i, int a) { return static_cast<int64_t>(std::floor((w.points[3 * i + a] - lo[a]) / r_)); };
    // r_ is at least a_ / 64, so the indices of points inside a window stay near 64 at most, far
    // below the 4096 that keeps keys distinct.
    auto cellKey = [](int64_t i, int64_t j, int64_t k) {
      return (static_cast<uint64_t>(k) * 4096 + static_cast<uint64_t>(j)) * 4096 + static_cast<uint64_t>(i);
    };
    for (size_t i = 0; i < n; ++i) grid[cellKey(cellOf(i, 0), cellOf(i, 1), cellOf(i, 2))].push_back(static_cast<uint32_t>(i));
    for (size_t q = 0; q < n; ++q) {
      bool inner = true;
      for (int a = 0; a < 3; ++a) {
        const double v = w.points[3 * q + a];
        // The margin of 1.5 cells exceeds the one-cell reach that the 27 searched cells fully
        // cover, so a neighbour within r_ cannot lie unseen outside the window.
        inner = inner && v >= w.corner[a] + margin_ && v <= w.corner[a] + a_ - margin_;
      }
      if (!inner) continue;
      const int64_t ci = cellOf(q, 0), cj = cellOf(q, 1), ck = cellOf(q, 2);
      double best = -1;
      for (int64_t dk = -1; dk <= 1; ++dk)
        for (int64_t dj = -1; dj <= 1; ++dj)
          for (int64_t di = -1; di <= 1; ++di) {
            if (ci + di < 0 || cj + dj < 0 || ck + dk < 0) continue;
            const auto found = grid.find(cellKey(ci + di, cj + dj, ck + dk));
            if (found == grid.end()) continue;
            for (const uint32_t o : found->second) {
              // Skips the point itself by index; a duplicate at the same place still counts, with
              // distance 0.
              if (o == q) continue;
              const double dx = w.points[3 * o] - w.points[3 * q], dy = w.points[3 * o + 1] - w.points[3 * q + 1],
                           dz = w.points[3 * o + 2] - w.points[3 * q + 2];
              const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
              if (best < 0 || d < best) best = d;
            }
          }
      if (best >= 0) distances.push_back(best);
    }
  }
  usableQueries = distances.size();
  if (distances.size() < kMinDistances) return 0;
  // For an even count this is the upper median: of 1000 distances, the 501st smallest.
  std::nth_element(distances.begin(), distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2),
                   distances.end());
  return distances[distances.size() / 2];
}

}  // namespace lumetra::octree
