/*
 * Finds water bodies in a height grid and sets each to one level, starting from connected cells
 * whose spread is low. Each seed group gets a level, a shore and a plane, grows over neighbours
 * the plane explains, and is then either written as water or put back. The groups share one state
 * raster and are judged in scan order, so a group sees the heights, mask and states left by those
 * before it. Holes are filled after the last group, because they take their level from finished
 * water. Reading zone outlines and smoothing colours over water are separate entry points.
 */
#include "tools/densor/surface/water.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>

namespace lumetra::dense {

bool HasSimilarNeighbours(const std::vector<float>& grid, int width, int height, float empty, size_t cell) {
  const int i = static_cast<int>(cell / width), j = static_cast<int>(cell % width);
  const float own = grid[cell];
  int valid = 0, similar = 0;
  for (int di = -2; di <= 2; ++di) {
    for (int dj = -2; dj <= 2; ++dj) {
      const int r = i + di, c = j + dj;
      if ((!di && !dj) || r < 0 || c < 0 || r >= height || c >= width) continue;
      const float v = grid[static_cast<size_t>(r) * width + c];
      if (v == empty) continue;
      ++valid;
      if (std::fabs(v - own) < 0.3f) ++similar;
    }
  }
  return valid >= 8 && 2 * similar >= valid;
}

// A window slides over the sorted heights, and the middle element of the longest run no wider than
// `span` is the answer. For 1.00, 1.05, 1.08 and 3.00 with span 0.1 the run is the first three and
// the result 1.05. The caller's list is left sorted, and an empty one gives 0.
double DensestClusterHeight(std::vector<float>& heights, double span) {
  if (heights.empty()) return 0;
  std::sort(heights.begin(), heights.end());
  size_t left = 0, bestLeft = 0, bestLength = 0;
  for (size_t right = 0; right < heights.size(); ++right) {
    while (heights[right] - heights[left] > span) ++left;
    // The strict comparison keeps the lowest of several equally long runs.
    if (right - left + 1 > bestLength) bestLength = right - left + 1, bestLeft = left;
  }
  return heights[bestLeft + bestLength / 2];
}

// Per-column sums of count, height and squared height cover the rows of the window, and a running
// total slides over the columns, so the cost per cell does not grow with r. A cell is flat when at
// least half the window is selected and its variance is below sigma squared.
void BuildFlatnessMask(const std::vector<float>& grid, const std::function<bool(size_t)>& selected, int width,
                       int height, int r, double sigma, double reference, std::vector<uint8_t>& mask) {
  mask.assign(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0), 0);
  if (width <= 0 || height <= 0) return;
  std::vector<double> n(width, 0), s(width, 0), q(width, 0);
  auto addRow = [&](int row, double sign) {
    for (int c = 0; c < width; ++c) {
      const size_t i = static_cast<size_t>(row) * width + c;
      if (!selected(i)) continue;
      // Taking a nearby reference off keeps the squares small. The variance is a small difference
      // of two sums, and at heights of several hundred metres it would lose digits otherwise.
      const double z = grid[i] - reference;
      n[c] += sign, s[c] += sign * z, q[c] += sign * z * z;
    }
  };
  // Loads the first r rows; each turn of the loop below adds row e + r before use and removes row
  // e - r after it, so the sums cover exactly the window's rows inside the grid.
  for (int row = 0; row < std::min(r, height); ++row) addRow(row, 1);
  // Measured against the full window even at the border. For r = 4 that is 40.5, so 41 cells; a
  // corner window holds 25 and so cannot pass.
  const double need = 0.5 * (2 * r + 1) * (2 * r + 1);
  for (int e = 0; e < height; ++e) {
    if (e + r < height) addRow(e + r, 1);
    double wn = 0, ws = 0, wq = 0;
    for (int c = 0; c < std::min(r, width); ++c) wn += n[c], ws += s[c], wq += q[c];
    for (int k = 0; k < width; ++k) {
      if (k + r < width) wn += n[k + r], ws += s[k + r], wq += q[k + r];
      if (k - r - 1 >= 0) wn -= n[k - r - 1], ws -= s[k - r - 1], wq -= q[k - r - 1];
      if (wn >= need) {
        const double mean = ws / wn;
        if (wq / wn - mean * mean < sigma * sigma) mask[static_cast<size_t>(e) * width + k] = 1;
      }
    }
    if (e - r >= 0) addRow(e - r, -1);
  }
}

// The same sliding sums as in BuildFlatnessMask, without the squares. The result speaks for the
// window and not for its centre, so a cell that is itself not counted can be marked.
void WindowMajority(const std::vector<float>& values, const std::function<bool(size_t)>& counted, int width,
                    int height, int r, double fraction, std::vector<uint8_t>& out) {
  out.assign(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0), 0);
  if (width <= 0 || height <= 0) return;
  std::vector<double> n(width, 0), s(width, 0);
  auto addRow = [&](int row, double sign) {
    for (int c = 0; c < width; ++c) {
      const size_t i = static_cast<size_t>(row) * width + c;
      if (counted(i)) n[c] += sign, s[c] += sign * values[i];
    }
  };
  for (int row = 0; row < std::min(r, height); ++row) addRow(row, 1);
  const double need = 0.5 * (2 * r + 1) * (2 * r + 1);
  for (int e = 0; e < height; ++e) {
    if (e + r < height) addRow(e + r, 1);
    double wn = 0, ws = 0;
    for (int c = 0; c < std::min(r, width); ++c) wn += n[c], ws += s[c];
    for (int k = 0; k < width; ++k) {
      if (k + r < width) wn += n[k + r], ws += s[k + r];
      if (k - r - 1 >= 0) wn -= n[k - r - 1], ws -= s[k - r - 1];
      // The small allowance keeps a share exactly at the fraction from failing by rounding. With r
      // = 2 at least 13 of 25 cells must count, and at a fraction of 0.5 seven of 13 must be set.
      if (wn >= need && ws >= wn * fraction - 1e-9) out[static_cast<size_t>(e) * width + k] = 1;
    }
    if (e - r >= 0) addRow(e - r, -1);
  }
}

// One call does half of a closing: dilation when `dilate` is true, erosion when false. A closing
// takes both, in that order and with the same r. The square window is split into a pass along rows
// and one along columns.
void CloseMask(std::vector<uint8_t>& mask, int width, int height, int r, bool dilate) {
  if (width <= 0 || height <= 0 || r <= 0) return;
  std::vector<uint8_t> tmp(mask.size());
  auto pick = [dilate](uint8_t a, uint8_t b) { return dilate ? std::max(a, b) : std::min(a, b); };
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = mask.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      uint8_t v = row[x];
      // Clamping repeats the edge cell, so erosion does not eat into the mask from outside the
      // raster.
      for (int d = -r; d <= r; ++d) v = pick(v, row[std::clamp(x + d, 0, width - 1)]);
      tmp[static_cast<size_t>(y) * width + x] = v;
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t v = tmp[static_cast<size_t>(y) * width + x];
      for (int d = -r; d <= r; ++d) v = pick(v, tmp[static_cast<size_t>(std::clamp(y + d, 0, height - 1)) * width + x]);
      mask[static_cast<size_t>(y) * width + x] = v;
    }
  }
}

namespace {

// Gauss-Jordan elimination of a 3 x 4 augmented system; false on a pivot below 1e-9.
bool SolvePlane(double m[3][4], double plane[3]) {
  for (int col = 0; col < 3; ++col) {
    // The largest remaining entry becomes the pivot, which keeps the division from magnifying
    // rounding errors. The system is overwritten, while `plane` is written on success alone.
    int p = col;
    for (int r = col + 1; r < 3; ++r) {
      if (std::fabs(m[r][col]) > std::fabs(m[p][col])) p = r;
    }
    if (std::fabs(m[p][col]) < 1e-9) return false;
    if (p != col) {
      for (int k = 0; k < 4; ++k) std::swap(m[p][k], m[col][k]);
    }
    // Copied first, because the next loop overwrites the pivot's own place with 1.
    const double pivot = m[col][col];
    for (int k = 0; k < 4; ++k) m[col][k] /= pivot;
    for (int r = 0; r < 3; ++r) {
      if (r == col) continue;
      const double f = m[r][col];
      for (int k = 0; k < 4; ++k) m[r][k] -= f * m[col][k];
    }
  }
  for (int k = 0; k < 3; ++k) plane[k] = m[k][3];
  return true;
}

// The grid FlattenWater works on. A cell's state: 0 land, 1 a seed candidate,
// 2 seen by a seed group, 3 grown into the group under judgement, 4 a cell of
// that seed group, 5 an empty cell already looked at by the hole filling.
struct WaterGrid {
  // These refer to the caller's rasters, so a body written as water changes what Supported sees
  // for groups judged later.
  std::vector<float>& heights;
  std::vector<uint8_t>& waterMask;
  const std::vector<float>& spread;
  const int width, height;
  const double cell;
  const float empty;
  const WaterFlattenOptions& o;
  const bool trace;
  std::vector<uint8_t> flat;
  std::vector<uint8_t> state;

  bool Valid(size_t i) const { return heights[i] != empty; }
  bool SpreadBelow(size_t i) const { return !std::isnan(spread[i]) && spread[i] < o.maxSpread; }
  bool Supported(size_t i) const { return HasSimilarNeighbours(heights, width, height, empty, i); }
};

// The work lists of the groups, kept from group to group.
struct WaterScratch {
  // During growth the seed cells stay at the front of `group` and the added cells follow;
  // oldState[k] belongs to the k-th added cell.
  std::vector<size_t> group, stack;
  std::vector<uint8_t> oldState;
  std::vector<float> shoreHeights, samples;
  std::deque<size_t> queue;
};

// The water plane of a group, in metres from its first cell.
struct WaterPlane {
  // Counting from a cell of the group keeps the sums of the plane fit small. Y grows upwards,
  // against the rows: with 0.5 m cells, two rows above r0 is Y = 1. A plane of {0, 0, level} is
  // horizontal.
  int c0 = 0, r0 = 0, width = 1;
  double cell = 1;
  double plane[3] = {0, 0, 0};

  double X(size_t i) const { return (static_cast<int>(i % width) - c0) * cell; }
  double Y(size_t i) const { return (r0 - static_cast<int>(i / width)) * cell; }
  double At(size_t i) const { return plane[0] * X(i) + plane[1] * Y(i) + plane[2]; }
};

// Seed candidates (state 1): valid cells in windows where most cells have a
// low spread, the mask closed; and the flatness mask.
void MarkSeeds(WaterGrid& g) {
  const size_t cells = g.heights.size();
  auto valid = [&g](size_t i) { return g.Valid(i); };
  // Any valid height serves as the reference, as it just keeps the numbers in the flatness sums
  // small.
  double reference = 0;
  for (size_t i = 0; i < cells; ++i) {
    if (g.Valid(i)) {
      reference = g.heights[i];
      break;
    }
  }
  std::vector<float> candidates(cells, 0.0f);
  for (size_t i = 0; i < cells; ++i) candidates[i] = g.Valid(i) && g.SpreadBelow(i) ? 1.0f : 0.0f;
  WindowMajority(
      candidates, [&g](size_t i) { return g.Valid(i) && !std::isnan(g.spread[i]); }, g.width, g.height, 2, 0.5,
      g.state);
  BuildFlatnessMask(g.heights, valid, g.width, g.height, 4, g.o.maxFlatStdDev, reference, g.flat);
  // WindowMajority also marks cells without a height or spread when their surroundings pass. They
  // go before the closing, so that they cannot widen a seed.
  for (size_t i = 0; i < cells; ++i) {
    if (g.state[i] && (!g.Valid(i) || std::isnan(g.spread[i]))) g.state[i] = 0;
  }
  if (g.o.closeRadius > 0) {
    // Bridges gaps up to twice the radius wide. This can mark empty cells, which the loop after it
    // clears again; cells with a height but no spread stay in when the closing adds them.
    CloseMask(g.state, g.width, g.height, g.o.closeRadius, true);
    CloseMask(g.state, g.width, g.height, g.o.closeRadius, false);
  }
  for (size_t i = 0; i < cells; ++i) {
    if (g.state[i] && !g.Valid(i)) g.state[i] = 0;
  }
}

// Zone levels from well-measured cells standing over a deep drop; NaN for a
// zone with fewer than 50 such cells. Index 0 is outside every zone.
std::vector<double> ZoneLevels(const WaterGrid& g) {
  const WaterFlattenOptions& o = g.o;
  std::vector<std::vector<float>> samples;
  for (int row = 0; row < g.height; ++row) {
    for (int col = 0; col < g.width; ++col) {
      const size_t i = static_cast<size_t>(row) * g.width + col;
      if (!g.Valid(i)) continue;
      const int z = o.zoneAt(col, row);
      if (z <= 0 || !g.Supported(i)) continue;
      bool drop = false;
      for (int r = std::max(0, row - 3); r <= std::min(g.height - 1, row + 3) && !drop; ++r) {
        for (int c = std::max(0, col - 3); c <= std::min(g.width - 1, col + 3); ++c) {
          const size_t j = static_cast<size_t>(r) * g.width + c;
          // A sample needs a valid cell more than deepDrop lower within 3 cells, besides being
          // supported itself. Flat ground without such a drop beside it says nothing about the
          // zone's level.
          if (g.Valid(j) && g.heights[j] < g.heights[i] - o.deepDrop) {
            drop = true;
            break;
          }
        }
      }
      if (!drop) continue;
      // The list grows to the highest zone that has a sample, so the result can be shorter than
      // the number of zones, or empty.
      if (samples.size() <= static_cast<size_t>(z)) samples.resize(static_cast<size_t>(z) + 1);
      samples[static_cast<size_t>(z)].push_back(g.heights[i]);
    }
  }
  std::vector<double> zoneLevel(samples.size(), std::nan(""));
  for (size_t z = 1; z < samples.size(); ++z) {
    if (samples[z].size() >= 50) zoneLevel[z] = DensestClusterHeight(samples[z], 0.5);
    if (g.trace) std::fprintf(stderr, "[water] zone %zu level %.2f\n", z, zoneLevel[z]);
  }
  return zoneLevel;
}

// The seed group of `seed`: its 4-connected seed candidates, marked 2.
void CollectSeedGroup(WaterGrid& g, size_t seed, WaterScratch& s) {
  s.group.clear();
  // Marked on entering the queue, so no cell is queued twice. The main loop starts at state 1, so
  // a group once collected is not collected again, whatever its verdict.
  g.state[seed] = 2;
  s.queue.push_back(seed);
  while (!s.queue.empty()) {
    const size_t i = s.queue.front();
    s.queue.pop_front();
    s.group.push_back(i);
    const int r = static_cast<int>(i / g.width), c = static_cast<int>(i % g.width);
    const int nr[4] = {r - 1, r + 1, r, r}, nc[4] = {c, c, c - 1, c + 1};
    for (int k = 0; k < 4; ++k) {
      if (nr[k] < 0 || nc[k] < 0 || nr[k] >= g.height || nc[k] >= g.width) continue;
      const size_t j = static_cast<size_t>(nr[k]) * g.width + nc[k];
      if (g.state[j] == 1) g.state[j] = 2, s.queue.push_back(j);
    }
  }
}

// The zone most of the group's cells lie in; -1 when fewer than half lie in
// any zone; 0 without zones.
int GroupZone(const WaterGrid& g, const std::vector<size_t>& group, int lastZone) {
  if (!g.o.zoneAt) return 0;
  // Zone numbers above lastZone count as outside. Entry 0 stays zero and serves as the starting
  // maximum below.
  std::vector<size_t> perZone(static_cast<size_t>(std::max(lastZone, 0)) + 1, 0);
  size_t inZones = 0;
  for (size_t i : group) {
    const int z = g.o.zoneAt(static_cast<int>(i % g.width), static_cast<int>(i / g.width));
    if (z >= 1 && z <= lastZone) ++inZones, ++perZone[static_cast<size_t>(z)];
  }
  // With 100 cells, 30 in zone 1 and 25 in zone 2, 55 lie inside, so the test passes and zone 1 is
  // returned although it holds less than half. On a tie the lower number wins.
  if (2 * inZones < group.size()) return -1;
  int zone = 0;
  for (int z = 1; z <= lastZone; ++z) {
    if (perZone[static_cast<size_t>(z)] > perZone[static_cast<size_t>(zone)]) zone = z;
  }
  return zone;
}

// Level: the densest 0.1 m run of the flat cells (of all cells when too few).
double GroupLevel(const WaterGrid& g, WaterScratch& s) {
  std::vector<float>& samples = s.samples;
  samples.clear();
  // Flat cells are preferred because scattered heights would blur the level. The heights are
  // copied, as DensestClusterHeight sorts its input and the order of `group` must stay.
  for (size_t i : s.group) {
    if (g.flat[i]) samples.push_back(g.heights[i]);
  }
  if (samples.size() < 50) {
    samples.clear();
    for (size_t i : s.group) samples.push_back(g.heights[i]);
  }
  return DensestClusterHeight(samples, 0.1);
}

// Shore heights: the well-measured land cells up to 3 cells from the group.
void CollectShore(const WaterGrid& g, WaterScratch& s) {
  s.shoreHeights.clear();
  for (size_t i : s.group) {
    const int r = static_cast<int>(i / g.width), c = static_cast<int>(i % g.width);
    for (int d = 1; d <= 3; ++d) {
      const int nr[4] = {r - d, r + d, r, r}, nc[4] = {c, c, c - d, c + d};
      for (int k = 0; k < 4; ++k) {
        if (nr[k] < 0 || nc[k] < 0 || nr[k] >= g.height || nc[k] >= g.width) continue;
        const size_t j = static_cast<size_t>(nr[k]) * g.width + nc[k];
        // State 0 leaves out seed candidates of this and other groups. A land cell is added once
        // for each group cell that reaches it: beside a straight shore the nearest row counts
        // three times and the third row once, so near land weighs more.
        if (g.state[j] == 0 && g.Valid(j) && g.Supported(j)) s.shoreHeights.push_back(g.heights[j]);
      }
    }
  }
}

// The water plane through the flat cells near the level, fitted three times
// with a narrowing threshold; the level plane where too few cells fit.
void FitWaterPlane(const WaterGrid& g, const std::vector<size_t>& group, WaterPlane& plane) {
  for (double threshold : {0.5, 0.3, 0.2}) {
    double m[3][4] = {};
    size_t inliers = 0;
    for (size_t i : group) {
      // The distance is taken to the plane of the round before, at first the horizontal level.
      // Each round thus drops cells the better plane no longer explains.
      if (!g.flat[i] || std::fabs(g.heights[i] - plane.At(i)) > threshold) continue;
      const double x = plane.X(i), y = plane.Y(i), z = g.heights[i];
      m[0][0] += x * x, m[0][1] += x * y, m[0][2] += x, m[0][3] += x * z;
      m[1][1] += y * y, m[1][2] += y, m[1][3] += y * z;
      m[2][2] += 1, m[2][3] += z;
      ++inliers;
    }
    // Leaving the loop keeps the plane of the last round that worked, or the starting level if
    // none did.
    if (inliers < 50) break;
    // The sums filled the upper triangle alone; the matrix is symmetric, and the solver needs it
    // whole.
    m[1][0] = m[0][1], m[2][0] = m[0][2], m[2][1] = m[1][2];
    double solved[3];
    if (!SolvePlane(m, solved)) break;
    std::copy(solved, solved + 3, plane.plane);
  }
}

// Growth from the seed group (state 4) into the cells around it that the
// plane explains (state 3, their old state kept in oldState), until the
// budget of cells outside the zone level is passed. The cells added outside it.
size_t GrowOverPlane(WaterGrid& g, WaterScratch& s, const WaterPlane& plane, double low, bool zoneLevelFlag,
                     size_t budget) {
  const WaterFlattenOptions& o = g.o;
  // State 4 keeps the growth from adding the group's own seeds a second time.
  for (size_t i : s.group) g.state[i] = 4;
  s.stack.assign(s.group.begin(), s.group.end());
  s.oldState.clear();
  size_t added = 0;
  const int gr = o.growRadius;
  // The budget is checked between cells, so the window of one cell is finished first and `added`
  // can pass the budget by more than one. IsWaterBody rejects such a group.
  while (!s.stack.empty() && added <= budget) {
    const size_t i = s.stack.back();
    s.stack.pop_back();
    const int r = static_cast<int>(i / g.width), c = static_cast<int>(i % g.width);
    for (int nr = r - gr; nr <= r + gr; ++nr) {
      for (int nc = c - gr; nc <= c + gr; ++nc) {
        if (nr < 0 || nc < 0 || nr >= g.height || nc >= g.width) continue;
        const size_t j = static_cast<size_t>(nr) * g.width + nc;
        // States 3 and 4 are in this group already or in an earlier water body. Candidates not yet
        // judged and groups turned down before may be absorbed.
        if (g.state[j] > 2 || g.waterMask[j] || !g.Valid(j)) continue;
        const double d = g.heights[j] - plane.At(j);
        bool accept = false, zoneOff = false;
        const int zj = o.zoneAt ? o.zoneAt(nc, nr) : 0;
        if (zoneLevelFlag && zj >= 1) {
          // Where the zone gave the level, cells on the plane or deep below it join without
          // further checks. Others go on to the rules below, where zoneOff bars those slightly
          // under the plane.
          if (std::fabs(d) <= o.planeTolerance || d < -o.deepDrop) {
            accept = true;
          } else {
            zoneOff = true;
          }
        }
        if (!accept) {
          const bool sup = g.Supported(j), sf = sup && g.flat[j];
          const float sigma = g.spread[j];
          // Outside the zone rule, a height far below both plane and shore joins unless its
          // surroundings are similar and flat, which would speak for real ground. Other heights
          // under the plane join when unsupported, or when supported but not flat and with a low
          // spread.
          if (d < -o.deepDrop && g.heights[j] < low - o.deepDrop && !sf) {
            accept = true;
          } else if (d < -o.planeTolerance) {
            accept = !(zoneOff || sf || (sup && (std::isnan(sigma) || sigma >= o.maxSpread)));
          } else if (d <= o.planeTolerance) {
            // On the plane a low, known spread is required, so level land next to the water with a
            // high or unknown spread stays out.
            accept = !std::isnan(sigma) && sigma < o.maxSpread;
          } else {
            // Above the plane a supported cell is taken for a real thing, such as a bank or a
            // boat, and stays out; an unsupported one joins unless its spread is known and high.
            accept = (std::isnan(sigma) || sigma < o.maxSpread) && !sup;
          }
        }
        if (!accept) continue;
        // Saved in the same order as the cells join the group, which JudgeSeedGroup relies on to
        // undo the growth.
        s.oldState.push_back(g.state[j]);
        g.state[j] = 3;
        s.group.push_back(j);
        s.stack.push_back(j);
        // Cells in a zone are free when the zone gave the level, so the budget limits growth
        // outside the zones.
        if (!(zoneLevelFlag && zj >= 1)) ++added;
      }
    }
  }
  return added;
}

// The verdict on a grown group: water when enough of it is off the plane
// (or its zone gave the level), the growth stayed within its budget, and it
// is neither a lower land under the plane nor only things standing on it.
bool IsWaterBody(const WaterGrid& g, const std::vector<size_t>& group, size_t seedCount, size_t added, size_t budget,
                 const WaterPlane& plane, double level, bool zoneLevelFlag, size_t* brokenCells) {
  const WaterFlattenOptions& o = g.o;
  size_t broken = 0, raised = 0, over2 = 0, sunk = 0, sunkSupported = 0, sunkSmooth = 0;
  std::vector<float> depths;
  size_t sunkUniform = 0;
  for (size_t i : group) {
    const double d = g.heights[i] - plane.At(i);
    if (std::fabs(d) > o.planeTolerance) ++broken;
    if (d > o.planeTolerance) ++raised;
    if (d > 2.0) ++over2;
    if (d < -o.planeTolerance) {
      ++sunk;
      const bool sup = g.Supported(i);
      if (sup) ++sunkSupported;
      if (sup && g.flat[i]) ++sunkSmooth;
      if (g.trace) {
        depths.push_back(static_cast<float>(-d));
        if (g.SpreadBelow(i)) ++sunkUniform;
      }
    }
  }
  const size_t grown = group.size();
  if (g.trace) {
    if (sunk > 0) {
      std::sort(depths.begin(), depths.end());
      std::fprintf(stderr,
                   "[water]   sunk %zu: depth p10 %.2f p50 %.2f p90 %.2f m; measured right %zu, uniform %zu; group %zu\n",
                   sunk, depths[sunk / 10], depths[sunk / 2], depths[sunk * 9 / 10], sunkSupported, sunkUniform,
                   seedCount);
    }
    const char* verdict = !zoneLevelFlag && broken < grown * o.minBrokenFraction ? "too few off the plane"
                          : added > budget                                       ? "a cascade"
                                                                                 : "WATER";
    std::fprintf(stderr,
                 "[water]   level %.2f debris %zu (outside the zones %zu) broken %zu (raised %zu, over 2 m %zu, sunk "
                 "measured right and smooth %zu): %s\n",
                 level, grown - seedCount, added, broken, raised, over2, sunkSmooth, verdict);
  }
  // Many sunk cells compared with the seeds, more than 55 % of them supported, point to real
  // ground below: of 200 sunk cells 111 must be supported. A zone level waives this test and the
  // next.
  const bool lowerLand = !zoneLevelFlag && sunk > seedCount * o.lowerLandFraction && sunkSupported > sunk * 0.55;
  const bool onlyObjects = !zoneLevelFlag && broken > 0 && raised > broken * o.raisedFraction;
  if (g.trace && lowerLand) std::fprintf(stderr, "[water]   a lower land under it: not water\n");
  if (g.trace && onlyObjects) std::fprintf(stderr, "[water]   only things on it: not water\n");
  *brokenCells = broken;
  // The budget binds every group. Without a zone level, a group with too few cells off its plane
  // is also turned down and keeps its heights.
  return (zoneLevelFlag || broken >= grown * o.minBrokenFraction) && added <= budget && !lowerLand && !onlyObjects;
}

// One seed group judged: its level, its shore, its plane, its growth; a
// water body is set to its level, anything else goes back as it was.
void JudgeSeedGroup(WaterGrid& g, size_t seed, size_t minCells, const std::vector<double>& zoneLevel,
                    WaterScratch& s, WaterFlattenResult& result) {
  const WaterFlattenOptions& o = g.o;
  const double cell = g.cell;
  std::vector<size_t>& group = s.group;
  CollectSeedGroup(g, seed, s);
  if (group.size() < minCells) return;
  // Taken before the growth, since the same list then receives the added cells.
  const size_t seedCount = group.size();
  const int zone = GroupZone(g, group, static_cast<int>(zoneLevel.size()) - 1);
  if (zone < 0) return;
  double level = GroupLevel(g, s);
  bool zoneLevelFlag = false;
  // The zone's level replaces the group's own when both agree within the tolerance: at 0.5 m, a
  // group at 12.3 in a zone at 12.0 becomes 12.0. Otherwise the group keeps its level and the
  // stricter rules.
  if (zone > 0 && !std::isnan(zoneLevel[static_cast<size_t>(zone)]) &&
      std::fabs(level - zoneLevel[static_cast<size_t>(zone)]) <= o.planeTolerance) {
    level = zoneLevel[static_cast<size_t>(zone)];
    zoneLevelFlag = true;
  }
  // Has to come before the growth, so that the shore is the land around the seeds.
  CollectShore(g, s);
  ++result.groups;
  std::vector<float>& shoreHeights = s.shoreHeights;
  if (shoreHeights.size() < 20) return;
  const size_t n = shoreHeights.size();
  std::nth_element(shoreHeights.begin(), shoreHeights.begin() + static_cast<std::ptrdiff_t>(n / 2), shoreHeights.end());
  const double median = shoreHeights[n / 2];
  // Water cannot stand well above its shore, so a raised smooth surface such as a roof ends here.
  if (median + o.maxAboveShore < level) return;
  // This reorders the list again, so the median had to be copied out before. Of 20 heights the one
  // at index 2 is taken as the low shore.
  std::nth_element(shoreHeights.begin(), shoreHeights.begin() + static_cast<std::ptrdiff_t>(n / 10), shoreHeights.end());
  const double low = shoreHeights[n / 10];
  if (g.trace) {
    std::fprintf(stderr, "[water] group %zu level %.2f shore %zu low %.2f median %.2f\n", group.size(), level, n, low,
                 median);
  }
  WaterPlane plane;
  plane.c0 = static_cast<int>(group[0] % g.width);
  plane.r0 = static_cast<int>(group[0] / g.width);
  plane.width = g.width;
  plane.cell = cell;
  plane.plane[2] = level;
  // With a zone level the plane stays horizontal at that level; otherwise it may tilt to follow
  // the measured heights.
  if (!zoneLevelFlag) FitWaterPlane(g, group, plane);
  size_t right = 0, onPlane = 0;
  for (size_t i : group) {
    if (!g.Supported(i)) continue;
    ++right;
    if (std::fabs(g.heights[i] - plane.At(i)) <= o.planeTolerance) ++onPlane;
  }
  if (g.trace) {
    std::fprintf(stderr, "[water] group %zu cells level %.2f right %zu on plane %.2f\n", group.size(), level, right,
                 right ? static_cast<double>(onPlane) / right : 0.0);
  }
  const double needFraction = zoneLevelFlag ? o.minPlaneFractionZone : o.minPlaneFraction;
  // Judged on supported cells alone, at least 50 of them: with 200 supported and a fraction of
  // 0.8, 160 must lie on the plane.
  if (right < 50 || static_cast<double>(onPlane) < static_cast<double>(right) * needFraction) return;
  const size_t budget = static_cast<size_t>(std::floor(static_cast<double>(seedCount) * o.maxGrowth));
  const size_t added = GrowOverPlane(g, s, plane, low, zoneLevelFlag, budget);
  const size_t grown = group.size();
  size_t broken = 0;
  if (IsWaterBody(g, group, seedCount, added, budget, plane, level, zoneLevelFlag, &broken)) {
    ++result.water;
    result.waterM2 += static_cast<double>(grown) * cell * cell;
    result.brokenM2 += static_cast<double>(broken) * cell * cell;
    for (size_t i : group) {
      // The body gets the single level even when the fitted plane is tilted; the plane serves for
      // judging alone.
      g.heights[i] = static_cast<float>(level);
      g.waterMask[i] = 1;
    }
  } else {
    // Seeds go back to 2, not 1, or the main loop would collect the same group again from its next
    // cell. Added cells regain their own state, so a candidate among them can still start a group.
    for (size_t k = 0; k < seedCount; ++k) g.state[group[k]] = 2;
    for (size_t k = seedCount; k < grown; ++k) g.state[group[k]] = s.oldState[k - seedCount];
  }
}

// Empty holes inside water bodies take the mean of their water neighbours;
// land cells beside them below that level join the water.
void FillHolesInWater(WaterGrid& g, WaterFlattenResult& result) {
  const size_t cells = g.heights.size();
  const double cell = g.cell;
  std::vector<float>& heights = g.heights;
  std::vector<uint8_t>& waterMask = g.waterMask;
  std::vector<uint8_t>& state = g.state;
  std::vector<size_t> component, land;
  for (size_t seed = 0; seed < cells; ++seed) {
    // State 5 marks holes already visited, including those left empty.
    if (heights[seed] != g.empty || state[seed] == 5) continue;
    component.clear();
    land.clear();
    bool border = false;
    double waterSum = 0;
    size_t waterCount = 0;
    state[seed] = 5;
    component.push_back(seed);
    for (size_t k = 0; k < component.size(); ++k) {
      const size_t i = component[k];
      const int r = static_cast<int>(i / g.width), c = static_cast<int>(i % g.width);
      const int nr[4] = {r - 1, r + 1, r, r}, nc[4] = {c, c, c - 1, c + 1};
      for (int q = 0; q < 4; ++q) {
        if (nr[q] < 0 || nc[q] < 0 || nr[q] >= g.height || nc[q] >= g.width) {
          // A hole at the raster's edge is not known to be enclosed and stays empty. The walk
          // still goes on, so that all its cells are marked.
          border = true;
          continue;
        }
        const size_t j = static_cast<size_t>(nr[q]) * g.width + nc[q];
        if (heights[j] == g.empty) {
          if (state[j] != 5) state[j] = 5, component.push_back(j);
        } else if (waterMask[j]) {
          // Counted per touching side, so a water cell beside two hole cells weighs twice. Land is
          // gathered the same way, which makes the comparison below one of shared border lengths.
          waterSum += heights[j];
          ++waterCount;
        } else {
          land.push_back(j);
        }
      }
    }
    // An empty cell with three water sides and one land side is filled with the mean of the three;
    // with one water side and three land sides it stays empty.
    if (border || waterCount == 0 || land.size() > waterCount) continue;
    const float level = static_cast<float>(waterSum / static_cast<double>(waterCount));
    std::sort(land.begin(), land.end());
    // The duplicates had to stay until the border was compared; from here each land cell matters
    // once.
    land.erase(std::unique(land.begin(), land.end()), land.end());
    for (size_t j : land) {
      if (!waterMask[j] && heights[j] < level - g.o.planeTolerance) {
        heights[j] = level;
        waterMask[j] = 1;
        result.waterM2 += cell * cell;
        result.brokenM2 += cell * cell;
      }
    }
    for (size_t i : component) {
      heights[i] = level;
      waterMask[i] = 1;
      // Filled cells add to the water area but not to the broken area, as they had no height to be
      // wrong.
      result.waterM2 += cell * cell;
    }
  }
}

}  // namespace

WaterFlattenResult FlattenWater(std::vector<float>& heights, std::vector<uint8_t>& waterMask,
                                const std::vector<float>& spread, int width, int height, double cell, float empty,
                                const WaterFlattenOptions& o) {
  const auto start = std::chrono::steady_clock::now();
  WaterFlattenResult result;
  const size_t cells = static_cast<size_t>(std::max(width, 0)) * std::max(height, 0);
  waterMask.assign(cells, 0);
  // Nine cells is the width of the flatness window, 2 * 4 + 1. The mask is already sized and
  // cleared when the input is refused.
  if (heights.size() != cells || spread.size() != cells || width < 9 || height < 9 || !(cell > 0)) return result;
  WaterGrid g{heights, waterMask, spread, width, height, cell, empty, o, std::getenv("LMTR_WATER_TRACE") != nullptr,
              {},      {}};
  MarkSeeds(g);
  // Rounded up, so a group never passes below the least area: 10 m² at 0.3 m cells is 111.1 and
  // becomes 112.
  const size_t minCells = static_cast<size_t>(std::ceil(o.minArea / (cell * cell)));
  // Runs before any group is flattened, so the zone levels come from the heights as given.
  const std::vector<double> zoneLevel = o.zoneAt ? ZoneLevels(g) : std::vector<double>{};
  WaterScratch scratch;
  for (size_t seed = 0; seed < cells; ++seed) {
    if (g.state[seed] == 1) JudgeSeedGroup(g, seed, minCells, zoneLevel, scratch, result);
  }
  FillHolesInWater(g, result);
  result.seconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() / 1e9;
  return result;
}

// The return value tells whether a "water" line was found, not whether there are zones. Without
// one `water` keeps the caller's value, and if the file does not open both outputs stay untouched.
// When several such lines occur the last one counts.
bool ReadWaterZones(const std::string& path, bool& water, std::vector<std::vector<std::array<double, 2>>>& polygons) {
  std::ifstream in(path);
  if (!in) return false;
  polygons.clear();
  bool result = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "water") {
      long long n = 0;
      // A "water" line without a readable number counts as 0.
      if (!(words >> n)) n = 0;
      water = n != 0;
      result = true;
    } else if (first == "zone") {
      polygons.emplace_back();
    } else if (!polygons.empty()) {
      // Points belong to the latest "zone" line. Points before the first one are ignored, as are
      // lines that do not start with two numbers.
      std::istringstream numbers(line);
      double x = 0, y = 0;
      if (numbers >> x >> y) polygons.back().push_back({x, y});
    }
  }
  // Fewer than three points enclose no area. Removing such an outline moves the later ones down,
  // so positions in the list need not match the order in the file.
  polygons.erase(std::remove_if(polygons.begin(), polygons.end(), [](const auto& p) { return p.size() < 3; }),
                 polygons.end());
  return result;
}

// Colours of cells set in both masks are summed per block, blurred as sums, and read back
// bilinearly. The sums are complete before a pixel is written, so working in place does not feed
// results back in.
void SmoothWaterColours(std::vector<uint8_t>& rgb, const std::vector<uint8_t>& maskA, const std::vector<uint8_t>& maskB,
                        int width, int height, double cell, double length) {
  const size_t cells = static_cast<size_t>(std::max(width, 0)) * std::max(height, 0);
  if (cells == 0 || rgb.size() != 3 * cells || maskA.size() != cells || maskB.size() != cells || !(cell > 0)) return;
  // Blocks are half the smoothing length wide: 10 m at 0.5 m cells gives k = 10.
  const int k = std::max(1, static_cast<int>(std::lround(length * 0.5 / cell)));
  const int bw = (width + k - 1) / k, bh = (height + k - 1) / k;
  const size_t blocks = static_cast<size_t>(bw) * bh;
  std::vector<double> sums(4 * blocks, 0.0);  // R, G, B, count
  for (size_t i = 0; i < cells; ++i) {
    if (!maskA[i] || !maskB[i]) continue;
    const size_t b = static_cast<size_t>(i / width / k) * bw + (i % width) / k;
    for (int ch = 0; ch < 3; ++ch) sums[4 * b + ch] += rgb[3 * i + ch];
    sums[4 * b + 3] += 1;
  }
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<double> blurred(sums.size(), 0.0);
    for (int by = 0; by < bh; ++by) {
      for (int bx = 0; bx < bw; ++bx) {
        double* o = &blurred[4 * (static_cast<size_t>(by) * bw + bx)];
        for (int y = std::max(0, by - 2); y <= std::min(bh - 1, by + 2); ++y) {
          for (int x = std::max(0, bx - 2); x <= std::min(bw - 1, bx + 2); ++x) {
            const double* s = &sums[4 * (static_cast<size_t>(y) * bw + x)];
            // The count is blurred along with the colours and divides them at the end. Blocks
            // without water thus add nothing and do not darken the shore, and the sums need no
            // scaling between passes.
            for (int ch = 0; ch < 4; ++ch) o[ch] += s[ch];
          }
        }
      }
    }
    sums.swap(blurred);
  }
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const size_t i = static_cast<size_t>(row) * width + col;
      if (!maskA[i] || !maskB[i]) continue;
      // Position in block centres: with k = 10, column 0 gives t = -0.45, so tx = -1 and ft =
      // 0.55. Both taps are then clamped to block 0.
      const double t = (col + 0.5) / k - 0.5, u = (row + 0.5) / k - 0.5;
      const int tx = static_cast<int>(std::floor(t)), uy = static_cast<int>(std::floor(u));
      const double ft = t - tx, fu = u - uy;
      double acc[3] = {0, 0, 0}, weight = 0;
      for (int dy = 0; dy <= 1; ++dy) {
        for (int dx = 0; dx <= 1; ++dx) {
          const int bx = std::clamp(tx + dx, 0, bw - 1), by = std::clamp(uy + dy, 0, bh - 1);
          const double* s = &sums[4 * (static_cast<size_t>(by) * bw + bx)];
          if (s[3] <= 0) continue;
          // The tiny addition keeps the total weight above zero when the bilinear share of the
          // remaining blocks is zero. Dividing by the total makes up for the blocks skipped.
          const double w = (dx ? ft : 1 - ft) * (dy ? fu : 1 - fu) + 1e-9;
          for (int ch = 0; ch < 3; ++ch) acc[ch] += w * s[ch] / s[3];
          weight += w;
        }
      }
      if (weight <= 0) continue;
      for (int ch = 0; ch < 3; ++ch) {
        rgb[3 * i + ch] = static_cast<uint8_t>(std::clamp(std::lround(acc[ch] / weight), 0L, 255L));
      }
    }
  }
}

}  // namespace lumetra::dense
