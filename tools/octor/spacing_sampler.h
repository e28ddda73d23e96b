#pragma once
// The measurement of a cloud's native point spacing: small cubic windows
// spread pseudo-randomly over the cloud collect the points that fall into them
// (with a fixed memory budget), and the spacing is the median distance from a
// window's inner points to their nearest neighbours.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tools/octor/outlier_scan.h"

namespace lumetra::octree {

class SpacingSampler {
 public:
  // hint: the spacing the headers suggest (0.05 m when not positive).
  SpacingSampler(const TileBounds& bounds, double hint);
  void AddPoint(double x, double y, double z);
  // The spacing in metres, 0 when fewer than 1000 distances were usable.
  double Result(uint64_t& usableQueries, uint64_t& measuredWindows) const;

  double window() const { return a_; }
  double cell() const { return r_; }

 private:
  struct Window {
    double corner[3];
    std::vector<double> points;  // x, y, z
  };
  uint64_t Key(double x, double y, double z) const;
  void Halve();

  double x_, a_, r_, margin_;
  double origin_[3];
  uint64_t nx_, ny_;
  uint64_t threshold_ = UINT64_MAX;
  uint64_t stored_ = 0;
  std::unordered_map<uint64_t, Window> open_;
  std::unordered_set<uint64_t> closed_;
};

// The published SplitMix64 step.
uint64_t SplitMix64(uint64_t key);

}  // namespace lumetra::octree
