/*
 * Cleans a grid of node heights in place, in three passes that share the surface's z and flags;
 * NaN in z means no height. Outlier rejection empties nodes and marks them, water detection takes
 * such marked nodes as candidates for lakes, and hole filling closes covered gaps from the heights
 * that are left. Run in that order, the filling finds lakes already at their level and leaves them
 * alone. A pass returns 0 and changes nothing when z or flags do not match the grid's size.
 */
#include "pg/ground/surface_cleaning.h"

#include <algorithm>
#include <cmath>

namespace lumetra::surface {

namespace {

constexpr uint8_t kNone = static_cast<uint8_t>(NodeState::None);
constexpr uint8_t kMeasured = static_cast<uint8_t>(NodeState::Measured);
constexpr uint8_t kFilled = static_cast<uint8_t>(NodeState::Filled);
constexpr uint8_t kWater = static_cast<uint8_t>(NodeState::Water);

// Negative dimensions count as 0, so the product cannot wrap to a huge size_t, and an empty grid
// is refused too.
bool Consistent(const CoarseSurface& s) {
  const size_t n = static_cast<size_t>(std::max(s.cols, 0)) * static_cast<size_t>(std::max(s.rows, 0));
  return n > 0 && s.z.size() == n && s.flags.size() == n;
}

bool MeasuredWithHeight(const CoarseSurface& s, const std::vector<float>& z, size_t i) {
  return s.flags[i] == kMeasured && !std::isnan(z[i]);
}

// Weighted mean of the 8 neighbours with a height (1 on the sides, 1/sqrt(2)
// on the corners); count receives how many there were.
double NeighbourMean(const CoarseSurface& s, const std::vector<float>& z, int32_t r, int32_t c, int& count) {
  static const double kDiagonal = 1.0 / std::sqrt(2.0);
  double sum = 0, weight = 0;
  count = 0;
  for (int32_t dr = -1; dr <= 1; ++dr)
    for (int32_t dc = -1; dc <= 1; ++dc) {
      if (!dr && !dc) continue;
      const int32_t rr = r + dr, cc = c + dc;
      if (rr < 0 || rr >= s.rows || cc < 0 || cc >= s.cols) continue;
      const float v = z[static_cast<size_t>(rr) * s.cols + cc];
      if (std::isnan(v)) continue;
      // A side neighbour at 10 and a corner neighbour at 20 give (10 + 0.707 x 20) / 1.707 =
      // 14.14.
      const double w = dr && dc ? kDiagonal : 1.0;
      sum += w * v;
      weight += w;
      ++count;
    }
  // The 0 for no neighbours is not a height: callers have to look at count first.
  return weight > 0 ? sum / weight : 0.0;
}

}  // namespace

// Works on its own copy because nth_element reorders. Afterwards nothing before the middle exceeds
// the upper middle value, so the lower one is the maximum of that front part: {4, 1, 3, 2} gives 3
// and 2, hence 2.5.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  const size_t n = v.size();
  std::nth_element(v.begin(), v.begin() + n / 2, v.end());
  const double upper = v[n / 2];
  if (n % 2) return upper;
  const double lower = *std::max_element(v.begin(), v.begin() + n / 2);
  return (lower + upper) / 2;
}

int32_t RejectOutliers(CoarseSurface& s, std::vector<uint8_t>& rejected, double k, double leastScale,
                       int32_t leastNeighbours) {
  if (!Consistent(s)) return 0;
  const std::vector<float> snapshot = s.z;
  // Removals wait until the scan is over, since clearing a flag at once would shorten the
  // neighbour lists of the nodes that follow.
  std::vector<size_t> removed;
  std::vector<double> near, wide, deviations;
  for (int32_t r = 0; r < s.rows; ++r)
    for (int32_t c = 0; c < s.cols; ++c) {
      const size_t i = static_cast<size_t>(r) * s.cols + c;
      if (!MeasuredWithHeight(s, snapshot, i)) continue;
      near.clear();
      wide.clear();
      for (int32_t rr = std::max(r - 2, 0); rr <= std::min(r + 2, s.rows - 1); ++rr)
        for (int32_t cc = std::max(c - 2, 0); cc <= std::min(c + 2, s.cols - 1); ++cc) {
          const size_t j = static_cast<size_t>(rr) * s.cols + cc;
          if (j == i || !MeasuredWithHeight(s, snapshot, j)) continue;
          wide.push_back(snapshot[j]);
          if (std::abs(rr - r) <= 1 && std::abs(cc - c) <= 1) near.push_back(snapshot[j]);
        }
      // Too isolated within the 5 x 5 window: the node goes without any height test.
      if (static_cast<int64_t>(wide.size()) < leastNeighbours) {
        removed.push_back(i);
        continue;
      }
      // The 3 x 3 ring is preferred, and the wider window steps in when the ring holds fewer than
      // 3 heights. If that has too few as well, the node stays untested.
      const std::vector<double>& list = near.size() >= 3 ? near : wide;
      if (list.size() < 3) continue;
      const double med = Median(list);
      deviations.clear();
      for (double v : list) deviations.push_back(std::fabs(v - med));
      // 1.4826 scales the median absolute deviation to a standard deviation for normally
      // distributed heights. On flat ground it is 0 and leastScale takes over: k = 3 and 2.5 m
      // allow a departure of 7.5 m.
      const double mad = 1.4826 * Median(deviations);
      if (std::fabs(snapshot[i] - med) > k * std::max(leastScale, mad)) removed.push_back(i);
    }
  const bool mark = rejected.size() == s.z.size();
  for (size_t i : removed) {
    s.z[i] = std::nanf("");
    s.flags[i] = kNone;
    if (mark) rejected[i] = 1;
  }
  s.rejected += static_cast<int32_t>(removed.size());
  return static_cast<int32_t>(removed.size());
}

int32_t DetectWater(CoarseSurface& s, const std::vector<uint8_t>& covered, const std::vector<uint8_t>& rejected,
                    const std::vector<uint8_t>* mask, double leastArea, double tolerance) {
  if (!Consistent(s) || covered.size() != s.z.size() || rejected.size() != s.z.size() || !(s.step > 0)) return 0;
  if (mask && mask->size() != s.z.size()) mask = nullptr;
  const size_t n = s.z.size();
  const int32_t cols = s.cols, rows = s.rows;
  // 1500 m2 at 5 m spacing asks for 60 nodes; at 16 m it is 5.86, rounded up to 6, which is also
  // the least accepted. The upper bound keeps the cast in range.
  const double wantedNodes = std::ceil(leastArea / (s.step * s.step));
  const size_t minNodes = static_cast<size_t>(std::max(6.0, std::min(wantedNodes, 1e12)));
  const auto candidate = [&](size_t i) {
    return covered[i] && rejected[i] && !MeasuredWithHeight(s, s.z, i);
  };
  // -1: not visited; -2: in a region but not water; 0 and up: the number of its water area.
  std::vector<int32_t> label(n, -1);
  // Holds the stamp of the last region that took the node into its rim, so neighbouring regions
  // can share a node and nothing needs clearing in between.
  std::vector<uint32_t> rimStamp(n, 0);
  std::vector<uint8_t> inRegion(n, 0), grouped(n, 0);
  std::vector<size_t> region, stack, group;
  std::vector<double> rim;
  int32_t areas = 0;
  const double flatness = std::max(0.05 * s.step, 2.5);
  for (size_t seed = 0; seed < n; ++seed) {
    if (label[seed] != -1 || !candidate(seed)) continue;
    // The region of candidates connected to the seed.
    region.clear();
    stack.assign(1, seed);
    label[seed] = -2;
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      region.push_back(i);
      const int32_t r = static_cast<int32_t>(i / cols), c = static_cast<int32_t>(i % cols);
      for (int32_t rr = std::max(r - 1, 0); rr <= std::min(r + 1, rows - 1); ++rr)
        for (int32_t cc = std::max(c - 1, 0); cc <= std::min(c + 1, cols - 1); ++cc) {
          const size_t j = static_cast<size_t>(rr) * cols + cc;
          if (label[j] != -1 || !candidate(j)) continue;
          label[j] = -2;
          stack.push_back(j);
        }
    }
    if (region.size() < minNodes) continue;
    if (mask) {
      size_t coloured = 0;
      for (size_t i : region) coloured += (*mask)[i] ? 1 : 0;
      // At least 60 % must look like water, tested in whole numbers: a region of 400 nodes needs
      // 240.
      if (10 * coloured < 6 * region.size()) continue;
    }
    // The rim: measured heights around the region, each node once.
    const uint32_t stamp = static_cast<uint32_t>(seed + 1);
    rim.clear();
    for (size_t i : region) {
      const int32_t r = static_cast<int32_t>(i / cols), c = static_cast<int32_t>(i % cols);
      for (int32_t rr = std::max(r - 1, 0); rr <= std::min(r + 1, rows - 1); ++rr)
        for (int32_t cc = std::max(c - 1, 0); cc <= std::min(c + 1, cols - 1); ++cc) {
          const size_t j = static_cast<size_t>(rr) * cols + cc;
          if (rimStamp[j] == stamp || !MeasuredWithHeight(s, s.z, j)) continue;
          rimStamp[j] = stamp;
          rim.push_back(s.z[j]);
        }
    }
    if (rim.size() < 3) continue;
    std::sort(rim.begin(), rim.end());
    // Of 84 rim heights, level is the 22nd lowest and low the 5th. Measured nodes standing inside
    // the region are in the list too.
    const double level = rim[rim.size() / 4], low = rim[rim.size() / 20];
    if (level - low > flatness) continue;

    const int32_t area = areas++;
    ++s.waterAreas;
    const auto makeWater = [&](size_t i) {
      label[i] = area;
      s.z[i] = static_cast<float>(level);
      s.flags[i] = kWater;
      ++s.water;
    };
    if (!mask) {
      for (size_t i : region) makeWater(i);
    } else {
      // Only groups of water-coloured nodes large enough on their own.
      for (size_t i : region) inRegion[i] = 1;
      // A flood fill kept inside this region by inRegion, which is reset below for the next one;
      // grouped can stay set because a node belongs to one region.
      for (size_t start : region) {
        if (grouped[start] || !(*mask)[start]) continue;
        group.clear();
        stack.assign(1, start);
        grouped[start] = 1;
        while (!stack.empty()) {
          const size_t i = stack.back();
          stack.pop_back();
          group.push_back(i);
          const int32_t r = static_cast<int32_t>(i / cols), c = static_cast<int32_t>(i % cols);
          for (int32_t rr = std::max(r - 1, 0); rr <= std::min(r + 1, rows - 1); ++rr)
            for (int32_t cc = std::max(c - 1, 0); cc <= std::min(c + 1, cols - 1); ++cc) {
              const size_t j = static_cast<size_t>(rr) * cols + cc;
              if (grouped[j] || !inRegion[j] || !(*mask)[j]) continue;
              grouped[j] = 1;
              stack.push_back(j);
            }
        }
        if (group.size() >= minNodes)
          for (size_t i : group) makeWater(i);
      }
      for (size_t i : region) inRegion[i] = 0;
    }
    // Reflections: measured nodes well below the level, mostly surrounded by this water.
    int32_t r0 = rows, r1 = -1, c0 = cols, c1 = -1;
    for (size_t i : region) {
      const int32_t r = static_cast<int32_t>(i / cols), c = static_cast<int32_t>(i % cols);
      r0 = std::min(r0, r), r1 = std::max(r1, r), c0 = std::min(c0, c), c1 = std::max(c1, c);
    }
    for (int32_t r = r0; r <= r1; ++r)
      for (int32_t c = c0; c <= c1; ++c) {
        const size_t i = static_cast<size_t>(r) * cols + c;
        if (!MeasuredWithHeight(s, s.z, i) || !(s.z[i] < level - tolerance)) continue;
        int k = 0, v = 0;
        for (int32_t rr = std::max(r - 2, 0); rr <= std::min(r + 2, rows - 1); ++rr)
          for (int32_t cc = std::max(c - 2, 0); cc <= std::min(c + 2, cols - 1); ++cc) {
            if (rr == r && cc == c) continue;
            ++k;
            if (label[static_cast<size_t>(rr) * cols + cc] == area) ++v;
          }
        // At least half of the window must be this water, 12 of 24 nodes away from the grid's
        // edge. A raised node does not get the area's label, so it does not count as water for the
        // next one and the scan order has no effect.
        if (k > 0 && 2 * v >= k) {
          s.z[i] = static_cast<float>(level);
          s.flags[i] = kWater;
          ++s.reflections;
          ++s.water;
        }
      }
  }
  return areas;
}

int32_t FillHoles(CoarseSurface& s, const std::vector<uint8_t>& covered, double reach) {
  if (!Consistent(s) || covered.size() != s.z.size() || !(s.step > 0)) return 0;
  const double wanted = std::ceil(reach / s.step);
  // A round advances by at most one ring of nodes, so the reach becomes a number of rounds: 10 m
  // at 5 m spacing gives 2.
  const int32_t R = std::max<int32_t>(1, wanted < 1e6 ? static_cast<int32_t>(wanted) : 1000000);
  int32_t filled = 0;
  for (int32_t round = 0; round < R; ++round) {
    // Reading the heights from before the round keeps freshly filled nodes from feeding their
    // neighbours and running ahead of the reach.
    const std::vector<float> snapshot = s.z;
    int32_t now = 0;
    for (int32_t r = 0; r < s.rows; ++r)
      for (int32_t c = 0; c < s.cols; ++c) {
        const size_t i = static_cast<size_t>(r) * s.cols + c;
        if (!covered[i] || !std::isnan(snapshot[i])) continue;
        int count = 0;
        const double mean = NeighbourMean(s, snapshot, r, c, count);
        if (count < 2) continue;
        s.z[i] = static_cast<float>(mean);
        s.flags[i] = kFilled;
        ++now;
      }
    filled += now;
    if (now == 0) break;
  }
  if (filled == 0) return 0;
  const int64_t sweeps = std::clamp<int64_t>(4 * static_cast<int64_t>(R) * R, 20, 400);
  for (int64_t sweep = 0; sweep < sweeps; ++sweep) {
    double largest = 0;
    for (int32_t r = 0; r < s.rows; ++r)
      for (int32_t c = 0; c < s.cols; ++c) {
        const size_t i = static_cast<size_t>(r) * s.cols + c;
        // Measured and water nodes stay fixed and form the boundary between which the filled ones
        // settle.
        if (s.flags[i] != kFilled || std::isnan(s.z[i])) continue;
        int count = 0;
        const double mean = NeighbourMean(s, s.z, r, c, count);
        if (count == 0) continue;
        const double old = s.z[i];
        // Over-relaxation: the step goes half as far again as the mean, from 10 with a mean of 12
        // to 13, which usually settles in fewer sweeps.
        s.z[i] = static_cast<float>(old + 1.5 * (mean - old));
        largest = std::max(largest, std::fabs(s.z[i] - old));
      }
    if (largest < 0.001) break;
  }
  return filled;
}

}  // namespace lumetra::surface
