/*
 * Builds a balanced k-d tree inside one sample array and answers nearest-neighbour queries on it.
 * Build takes over the samples and hands the full range to buildRange, which puts a median in the
 * middle of each range and records its split axis. KNearest recomputes the same middles, so both
 * must use the same midpoint formula. Queries only read the two arrays, which must not change
 * while a search runs.
 */
#include "pg/ground/kd_tree.h"

#include <algorithm>
#include <exception>

#include "base/worker.h"

namespace lumetra::pg {

void KdTree::Build(std::vector<KdSample> samples, int32_t threads) {
  samples_ = std::move(samples);
  axes_.assign(samples_.size(), 0);
  // The smallest depth whose 2^depth ranges cover the threads, at most 6.
  int32_t depth = 0;
  while (depth < 6 && (int64_t{1} << depth) < threads) ++depth;
  buildRange(0, size(), depth);
}

void KdTree::buildRange(int32_t first, int32_t end, int32_t depth) {
  while (end - first > 1) {
    float minX = samples_[first].x, maxX = minX, minY = samples_[first].y, maxY = minY;
    for (int32_t i = first + 1; i < end; ++i) {
      minX = std::min(minX, samples_[i].x);
      maxX = std::max(maxX, samples_[i].x);
      minY = std::min(minY, samples_[i].y);
      maxY = std::max(maxY, samples_[i].y);
    }
    const int32_t m = first + (end - first) / 2;
    // A not-a-number extent makes the comparison false: y.
    const uint8_t axis = (maxX - minX) >= (maxY - minY) ? 0 : 1;
    // Leaves nothing greater before m and nothing smaller after it; samples equal to the median
    // may land on either side.
    std::nth_element(samples_.begin() + first, samples_.begin() + m, samples_.begin() + end,
                     [axis](const KdSample& a, const KdSample& b) { return axis == 0 ? a.x < b.x : a.y < b.y; });
    axes_[m] = axis;
    if (depth > 0) {
      // The left half on a thread of its own; when the system refuses one,
      // on this thread after the right half.
      std::exception_ptr leftError;
      base::Worker left;
      const base::Status started = left.Start("kd tree", [this, first, m, depth, &leftError] {
        try {
          buildRange(first, m, depth - 1);
        } catch (...) {
          leftError = std::current_exception();
        }
      });
      // The two halves share no element and leave out m, so both threads can write samples_ and
      // axes_ without a lock.
      buildRange(m + 1, end, depth - 1);
      if (!started) {
        buildRange(first, m, depth - 1);
        return;
      }
      left.Join();
      if (leftError) std::rethrow_exception(leftError);  // an exception of the left half comes out here
      return;
    }
    buildRange(first, m, 0);
    first = m + 1;
  }
}

void KdTree::KNearest(int32_t first, int32_t end, KdQuery& q) const {
  q.k = std::clamp(q.k, 1, 8);  // the record holds eight
  first = std::max(first, 0);
  end = std::min(end, size());
  while (first < end) {
    const int32_t m = first + (end - first) / 2;
    const KdSample& s = samples_[m];
    const float dy = s.y - q.y, dx = s.x - q.x;
    const float d = dy * dy + dx * dx;
    int32_t at = -1;
    if (q.found < q.k) {
      at = q.found++;
    } else if (q.dist2[q.found - 1] > d) {
      at = q.found - 1;
    }
    if (at >= 0) {
      // Shifts farther entries back one slot: with distances 1, 4, 9 and k = 3, a new 2 drops the
      // 9 and gives 1, 2, 4.
      while (at > 0 && q.dist2[at - 1] > d) {
        q.dist2[at] = q.dist2[at - 1];
        q.values[at] = q.values[at - 1];
        --at;
      }
      q.dist2[at] = d;
      q.values[at] = s.value;
    }
    if (end - first == 1) return;
    const float diff = axes_[m] == 0 ? q.x - s.x : q.y - s.y;
    const float reach = diff * diff;
    if (diff < 0) {
      KNearest(first, m, q);
      // The far side is skipped once the record is full and its worst distance is within reach:
      // query x 2 and split x 5 give 9.
      if (!(q.found < q.k || q.dist2[q.found - 1] > reach)) return;
      first = m + 1;
    } else {
      KNearest(m + 1, end, q);
      if (!(q.found < q.k || q.dist2[q.found - 1] > reach)) return;
      end = m;
    }
  }
}

}  // namespace lumetra::pg
