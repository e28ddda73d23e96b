/*
 * Keeps the lowest and highest values of each axis in bounded heaps and looks for wide gaps in
 * them that part a few far points from the rest. AnalyseOutliers sorts copies of the heaps, works
 * out a candidate cut for each axis, then applies only the cuts that shorten the longest axis. The
 * result is a PointWindow, whose Outside tests just the axes that were cut.
 */
#include "tools/octor/outlier_scan.h"

#include <algorithm>

namespace lumetra::octree {

void AxisExtremes::AddLow(int a, double v) {
  if (low[a].size() < kTailSize) {
    low[a].push(v);
  } else if (low[a].top() > v) {
    low[a].pop();
    low[a].push(v);
  }
  // Add compares with this entry value before it calls here, so it has to follow the top of a full
  // heap.
  if (low[a].size() >= kTailSize) lowEntry_[a] = low[a].top();
}

void AxisExtremes::AddHigh(int a, double v) {
  if (high[a].size() < kTailSize) {
    high[a].push(v);
  } else if (high[a].top() < v) {
    high[a].pop();
    high[a].push(v);
  }
  if (high[a].size() >= kTailSize) highEntry_[a] = high[a].top();
}

void AxisExtremes::Merge(const AxisExtremes& other) {
  total += other.total;
  for (int a = 0; a < 3; ++a) {
    // A heap gives up its values only by popping, so a copy is emptied and other stays whole.
    for (auto l = other.low[a]; !l.empty(); l.pop()) AddLow(a, l.top());
    for (auto h = other.high[a]; !h.empty(); h.pop()) AddHigh(a, h.top());
  }
}

void AnalyseOutliers(const AxisExtremes& e, PointWindow& w, double scanMin[3], double scanMax[3]) {
  w = PointWindow{};
  bool candidate[3] = {false, false, false};
  double candMin[3] = {0, 0, 0}, candMax[3] = {0, 0, 0};
  uint64_t removed[3] = {0, 0, 0};
  for (int a = 0; a < 3; ++a) {
    std::vector<double> L, H;
    for (auto l = e.low[a]; !l.empty(); l.pop()) L.push_back(l.top());
    for (auto h = e.high[a]; !h.empty(); h.pop()) H.push_back(h.top());
    std::sort(L.begin(), L.end());
    std::sort(H.begin(), H.end());
    const size_t k = L.size(), n = H.size();
    scanMin[a] = k ? L[0] : 0;
    scanMax[a] = n ? H[n - 1] : 0;
    w.keptMin[a] = scanMin[a];
    w.keptMax[a] = scanMax[a];
    // With 8192 points or fewer the two tails could share points. A NaN counts in total but enters
    // no tail, so the sizes are tested as well.
    if (e.total <= 2 * kTailSize || k < 2 || n < 2) continue;
    double gL = 0, gH = 0;
    size_t h = 0, l = n - 1;
    for (size_t j = 0; j + 1 < k; ++j) {
      if (L[j + 1] - L[j] > gL) {
        gL = L[j + 1] - L[j];
        h = j + 1;
      }
    }
    for (size_t i = 1; i < n; ++i) {
      if (H[i] - H[i - 1] > gH) {
        gH = H[i] - H[i - 1];
        l = i - 1;
      }
    }
    const double body = (gH > 0 ? H[l] : H[n - 1]) - (gL > 0 ? L[h] : L[0]);
    // From here L[t] is the first value kept and H[s - 1] the last.
    size_t t = gL > body ? h : 0;
    size_t s = gH > body ? l + 1 : n;
    bool changed = true;
    // A cut shortens the body, which can make a smaller gap decisive, so both ends are tried until
    // neither moves. With lowest values 0, 1000, 1100 and a highest of 1110, the test above drops
    // 0 and the loop drops 1000, as the gap of 100 exceeds the 10 left.
    while (changed) {
      changed = false;
      if (t + 1 < k && s >= 1) {
        double best = 0;
        size_t at = t;
        for (size_t c = t; c + 1 < k; ++c) {
          const double gap = L[c + 1] - L[c];
          if (gap > H[s - 1] - L[c + 1] && gap > best) {
            best = gap;
            at = c + 1;
          }
        }
        if (best > 0 && at != t) {
          t = at;
          changed = true;
        }
      }
      if (s >= 2 && t < k) {
        double best = 0;
        size_t at = s;
        for (size_t m = s - 1; m >= 1; --m) {
          const double gap = H[m] - H[m - 1];
          if (gap > H[m - 1] - L[t] && gap > best) {
            best = gap;
            at = m;
          }
        }
        if (best > 0 && at != s) {
          s = at;
          changed = true;
        }
      }
    }
    // The cut has used up a tail but for one value, so the body's edge may lie beyond it; the axis
    // keeps its full range.
    if (t + 1 >= k || s <= 1) {
      w.undetermined[a] = true;
    } else if (t > 0 || s < n) {
      candidate[a] = true;
      candMin[a] = L[t];
      candMax[a] = H[s - 1];
      removed[a] = t + (n - s);
    }
  }
  double span[3];
  for (int a = 0; a < 3; ++a) span[a] = scanMax[a] - scanMin[a];
  bool taken[3] = {false, false, false};
  for (int round = 0; round < 3; ++round) {
    int m = -1;
    for (int a = 0; a < 3; ++a)
      if (!taken[a] && (m < 0 || span[a] > span[m])) m = a;
    taken[m] = true;
    // With spans 1000, 50 and 40 and the first cut to 60, the next round finds 60 > 50 and ends: a
    // shorter axis is left alone.
    if (std::max({span[0], span[1], span[2]}) > span[m]) break;
    if (candidate[m]) {
      w.cut[m] = true;
      w.keptMin[m] = candMin[m];
      w.keptMax[m] = candMax[m];
      w.expectedLeftOut += removed[m];
      w.anyCut = true;
      span[m] = candMax[m] - candMin[m];
    }
  }
}

}  // namespace lumetra::octree
