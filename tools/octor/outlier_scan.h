#pragma once
// The outlier scan: the 4096 lowest and highest values seen on each axis, and
// the analysis that decides, axis by axis, whether a few points lie so far
// from the body of the cloud that they would inflate the root cube. The scan
// also sees the real extremes of the data, which replace header bounds that
// do not hold the points.
#include <cmath>
#include <cstdint>
#include <queue>
#include <vector>

namespace lumetra::octree {

struct TileBounds {
  double minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
};

inline constexpr size_t kTailSize = 4096;

class AxisExtremes {
 public:
  // Called for every point of the cloud: a value that cannot enter a full
  // tail costs two comparisons.
  void Add(double x, double y, double z) {
    ++total;
    const double v[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
      if (v[a] < lowEntry_[a]) AddLow(a, v[a]);
      if (v[a] > highEntry_[a]) AddHigh(a, v[a]);
    }
  }
  // Adds what another collector kept (the union keeps the same extremes).
  void Merge(const AxisExtremes& other);
  uint64_t total = 0;
  std::priority_queue<double> low[3];                                            // max-heaps of the lowest
  std::priority_queue<double, std::vector<double>, std::greater<double>> high[3];  // min-heaps of the highest

 private:
  void AddLow(int axis, double v);
  void AddHigh(int axis, double v);
  // What a value must be below (above) to enter the tail: the tail's top once
  // it is full, any value before.
  double lowEntry_[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
  double highEntry_[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
};

struct PointWindow {
  bool anyCut = false;
  double keptMin[3] = {0, 0, 0};
  double keptMax[3] = {0, 0, 0};
  bool cut[3] = {false, false, false};
  bool undetermined[3] = {false, false, false};
  uint64_t expectedLeftOut = 0;
  bool Outside(double x, double y, double z) const {
    const double v[3] = {x, y, z};
    for (int a = 0; a < 3; ++a)
      if (cut[a] && (v[a] < keptMin[a] || v[a] > keptMax[a])) return true;
    return false;
  }
};

void AnalyseOutliers(const AxisExtremes& extremes, PointWindow& window, double scanMin[3], double scanMax[3]);

}  // namespace lumetra::octree
