#pragma once
// A two-dimensional k-d tree over (x, y, value) samples, for the nearest
// known cells of a height grid. The tree is implicit: the samples are
// reordered so that the middle element of every range is that range's
// splitting node, split on its wider extent, with one axis byte per sample.
// Queries allocate nothing and may run from any number of threads once the
// tree is built.
#include <cstdint>
#include <vector>

namespace lumetra::pg {

struct KdSample {
  float x, y, value;
};

// One k-nearest query: the caller fills x, y, k (1 to 8) and found = 0; the
// search leaves the nearest samples' squared distances and values, nearest
// first (of equally distant samples, the one met first stays ahead).
struct KdQuery {
  float x = 0, y = 0;
  int32_t k = 8;
  int32_t found = 0;
  float dist2[8] = {};
  float values[8] = {};
};

class KdTree {
 public:
  // Takes the samples over (reordering them) and builds the tree; the upper
  // levels are built on up to 64 threads at once, as threads allows.
  void Build(std::vector<KdSample> samples, int32_t threads);
  // Searches the range [first, end) of the sample array; the whole tree is
  // (0, size()).
  void KNearest(int32_t first, int32_t end, KdQuery& query) const;
  int32_t size() const { return static_cast<int32_t>(samples_.size()); }
  const std::vector<KdSample>& samples() const { return samples_; }
  const std::vector<uint8_t>& axes() const { return axes_; }

 private:
  void buildRange(int32_t first, int32_t end, int32_t depth);
  std::vector<KdSample> samples_;
  std::vector<uint8_t> axes_;  // at each range's middle: 0 split on x, 1 on y
};

}  // namespace lumetra::pg
