/*
 * Turns a height raster into contour lines and prepares them for drawing. TraceContours cuts each
 * square of four cell centres at the levels passing through it, joins the pieces of each level
 * into lines, cuts them to an optional box, then drops, thins and smooths each line within a reach
 * set by the local slope. Joining relies on neighbouring squares producing exactly equal end
 * points, so the edge arithmetic and the chaining belong together. SmoothTerrain works on the
 * raster instead, ClipContoursToPolygon and PlaceContourLabels work on finished lines, and the
 * Propose functions derive default settings from the raster or the interval.
 */
#include "pg/terrain/contours.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <unordered_map>

#include "base/parallel_for.h"

namespace lumetra::terrain {

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A null flag means the run cannot be stopped from outside.
bool StopRequested(const std::atomic<bool>* stop) { return stop && stop->load(); }

// One piece of a level line inside a square of four cell centres, from its
// start to its end.
struct Segment {
  XY a, b;
};

// The part [t0, t1] of the segment a + t (b - a), 0 <= t <= 1, that lies in
// the box (its bounds included); false when no part does.
bool SegmentInBox(const XY& a, const XY& b, double minX, double minY, double maxX, double maxY, double& t0,
                  double& t1) {
  // The segment is narrowed one axis at a time: each axis gives the stretch of t between its two
  // bounds, and the overlap of both stretches is what lies inside. From (0, 0) to (10, 0) with a
  // box from x = 2 to 6, the x axis leaves t0 = 0.2 and t1 = 0.6.
  t0 = 0, t1 = 1;
  const double lo[2] = {minX, minY}, hi[2] = {maxX, maxY};
  for (int k = 0; k < 2; ++k) {
    const double d = b[k] - a[k];
    // A segment parallel to this pair of bounds would divide by zero; it is either between them
    // for its whole length or outside altogether.
    if (d == 0) {
      if (a[k] < lo[k] || a[k] > hi[k]) return false;
      continue;
    }
    double u = (lo[k] - a[k]) / d, v = (hi[k] - a[k]) / d;
    // A segment running toward smaller coordinates meets the upper bound first, so the two values
    // are put in order before they narrow the range.
    if (u > v) std::swap(u, v);
    t0 = std::max(t0, u);
    t1 = std::min(t1, v);
    if (t0 > t1) return false;
  }
  return true;
}

double PolylineLength(const std::vector<XY>& p) {
  double len = 0;
  for (size_t i = 1; i < p.size(); ++i) len += std::hypot(p[i][0] - p[i - 1][0], p[i][1] - p[i - 1][1]);
  return len;
}

// Shoelace sum over consecutive points. The ring must repeat its first point at the end, since no
// closing edge is added here; the absolute value makes the direction of travel irrelevant.
double RingArea(const std::vector<XY>& p) {
  double s = 0;
  for (size_t i = 0; i + 1 < p.size(); ++i) s += p[i][0] * p[i + 1][1] - p[i + 1][0] * p[i][1];
  return std::abs(s) / 2;
}

// Distance to the nearest point of segment ab (the projection clamped to its ends).
double SegmentDistanceAt(const XY& p, const XY& a, const XY& b, XY& nearest) {
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double len2 = dx * dx + dy * dy;
  // A segment of zero length has no direction to project on, so its start serves as the nearest
  // point. Thin depends on this for rings, whose first and last points coincide.
  const double t = len2 > 0 ? std::clamp(((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2, 0.0, 1.0) : 0.0;
  nearest = {a[0] + t * dx, a[1] + t * dy};
  return std::hypot(p[0] - nearest[0], p[1] - nearest[1]);
}

double SegmentDistance(const XY& p, const XY& a, const XY& b) {
  XY nearest;
  return SegmentDistanceAt(p, a, b, nearest);
}

// Douglas-Peucker with a tolerance of its own at every vertex.
void Thin(const std::vector<XY>& in, const std::vector<double>& tol, std::vector<XY>& out) {
  const size_t n = in.size();
  if (n < 3) {
    out = in;
    return;
  }
  std::vector<char> keep(n, 0);
  keep[0] = keep[n - 1] = 1;
  std::vector<std::pair<size_t, size_t>> stack{{0, n - 1}};
  while (!stack.empty()) {
    auto [s, e] = stack.back();
    stack.pop_back();
    // A vertex's distance in units of its own tolerance; it stays above 1.
    double worst = -1;
    size_t at = 0;
    for (size_t i = s + 1; i < e; ++i) {
      // Dividing by the vertex's own tolerance lets a small deviation on steep ground outrank a
      // large one on flat ground: 0.3 off with a tolerance of 0.1 scores 3, while 0.5 off with a
      // tolerance of 1 scores 0.5. A tolerance of zero becomes 1e-9, so that practically any
      // deviation keeps the vertex.
      const double score = SegmentDistance(in[i], in[s], in[e]) / (tol[i] > 0 ? tol[i] : 1e-9);
      if (score > worst) {
        worst = score;
        at = i;
      }
    }
    // The worst vertex splits the range and both halves are examined again; when even that one is
    // within its tolerance, everything between s and e is left out.
    if (at && worst > 1) {
      keep[at] = 1;
      stack.push_back({s, at});
      stack.push_back({at, e});
    }
  }
  out.clear();
  for (size_t i = 0; i < n; ++i)
    if (keep[i]) out.push_back(in[i]);
}

// Passes of neighbour averaging over the line (the ends of an open line stay),
// then every vertex held within half its allowance of the line as it was; the
// largest distance left.
template <typename Allowance>
double SmoothWithinReach(std::vector<XY>& points, bool closed, int passes, const Allowance& allowance) {
  const std::vector<XY> reference = points;
  const size_t n = points.size();
  for (int pass = 0; pass < passes; ++pass) {
    // Each pass reads from a copy, so a vertex is averaged with neighbours of the previous pass
    // and the result does not depend on the direction of the loop.
    const std::vector<XY> before = points;
    for (size_t i = 0; i < n; ++i) {
      const bool end = i == 0 || i == n - 1;
      if (end && !closed) continue;
      if (closed && i == n - 1) continue;  // set equal to the first below
      // The last point of a ring repeats the first, so the neighbour before the first point is the
      // last but one.
      const XY& prev = i == 0 ? before[n - 2] : before[i - 1];
      const XY& next = before[i + 1];
      // The new position is half the old one plus a quarter of each neighbour: a middle value of 4
      // between two zeros becomes 2 after one pass.
      for (int c = 0; c < 2; ++c) points[i][c] = before[i][c] + 0.5 * ((prev[c] + next[c]) / 2 - before[i][c]);
    }
    if (closed) points[n - 1] = points[0];
  }
  const size_t a = reference.size() - 1;  // reference segments
  double worst = 0;
  for (size_t i = 0; i < n; ++i) {
    const double limit = 0.5 * allowance(points[i]);
    // The nearest point is sought in a window of reference segments around the vertex's own
    // position in the line, which keeps the work per vertex constant. With 100 points and i = 50,
    // centre is 49 and half is 0, so segments 41 to 57 are measured.
    const size_t centre = a * i / n, half = n < 2 ? a : a / n;
    const size_t from = centre > half + 8 ? centre - half - 8 : 0;
    const size_t to = std::min(a, centre + half + 9);
    double best = std::numeric_limits<double>::infinity();
    XY nearest = points[i];
    for (size_t k = from; k < to; ++k) {
      XY at;
      const double d = SegmentDistanceAt(points[i], reference[k], reference[k + 1], at);
      if (d < best) best = d, nearest = at;
    }
    if (!std::isfinite(best)) continue;
    if (best > limit) {
      // The vertex is pulled back along the straight line to its nearest reference point. With a
      // limit of 0.5 and a distance of 2, f is 0.25 and the vertex ends 0.5 away.
      const double f = limit / best;
      points[i] = {nearest[0] + f * (points[i][0] - nearest[0]), nearest[1] + f * (points[i][1] - nearest[1])};
      best = limit;
    }
    worst = std::max(worst, best);
  }
  // The two copies of a ring's first point were held back separately, each with its own search
  // window; copying one over the other closes the ring exactly again.
  if (closed) points[n - 1] = points[0];
  return worst;
}

// Barrier segments by the square of four cell centres they pass near.
class BarrierIndex {
 public:
  BarrierIndex(const GroundDtmRaster& raster, const std::vector<std::vector<XYZ>>& barriers) {
    const double cs = raster.cellSize;
    // Only the squares of the raster are looked up: a barrier is sampled where
    // it passes over the raster and two cells around it, four samples a cell,
    // however far beyond the raster it reaches.
    const double x0 = raster.originX - 2 * cs, x1 = raster.originX + (raster.width + 2.0) * cs;
    const double y0 = raster.originY - 2 * cs, y1 = raster.originY + (raster.height + 2.0) * cs;
    for (const auto& line : barriers) {
      for (size_t i = 0; i + 1 < line.size(); ++i) {
        const XY a{line[i][0], line[i][1]}, b{line[i + 1][0], line[i + 1][1]};
        // A NaN or infinite coordinate could not be turned into a row or column number below, so
        // such a segment is left out before it gets an id.
        if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(b[0]) || !std::isfinite(b[1])) continue;
        const int id = static_cast<int>(segments_.size());
        // The whole segment is stored, not the part near the raster, so the crossing test runs on
        // the barrier's real ends. The id is its position in this list.
        segments_.push_back({a, b});
        double t0 = 0, t1 = 1;
        if (!SegmentInBox(a, b, x0, y0, x1, y1, t0, t1)) continue;
        const XY p{a[0] + t0 * (b[0] - a[0]), a[1] + t0 * (b[1] - a[1])};
        const XY q{a[0] + t1 * (b[0] - a[0]), a[1] + t1 * (b[1] - a[1])};
        // One more step than the rounded-down count keeps samples less than a quarter of a cell
        // apart, and gives a segment of zero length one step, so that the division by s stays
        // valid.
        const long long s = 1 + static_cast<long long>(std::floor(4 * std::hypot(q[0] - p[0], q[1] - p[1]) / cs));
        long long lastCol = LLONG_MIN, lastRow = LLONG_MIN;
        for (long long k = 0; k <= s; ++k) {
          const double t = static_cast<double>(k) / static_cast<double>(s);
          const double x = p[0] + t * (q[0] - p[0]), y = p[1] + t * (q[1] - p[1]);
          // Squares are counted between cell centres, half a cell in from the raster's corner.
          // With origin 0 and cells of 2, x = 4.5 gives (4.5 - 1) / 2 = 1.75, so column 1, which
          // spans the centres at 3 and 5.
          const long long col = static_cast<long long>(std::floor((x - raster.originX - cs / 2) / cs));
          const long long row = static_cast<long long>(std::floor((y - raster.originY - cs / 2) / cs));
          if (col == lastCol && row == lastRow) continue;
          lastCol = col, lastRow = row;
          // Entering the barrier in the neighbouring squares too catches a square whose corner it
          // clips between two samples.
          for (long long r = row - 1; r <= row + 1; ++r)
            for (long long c = col - 1; c <= col + 1; ++c) {
              std::vector<int>& list = bySquare_[Key(r, c)];
              // All entries of one segment are made before the next id is handed out, so looking
              // at the last entry is enough to keep duplicates out.
              if (list.empty() || list.back() != id) list.push_back(id);
            }
        }
      }
    }
  }
  bool empty() const { return segments_.empty(); }
  // Whether the square holds barriers at all, before its segments are made.
  const std::vector<int>* At(long long row, long long col) const {
    const auto it = bySquare_.find(Key(row, col));
    return it == bySquare_.end() ? nullptr : &it->second;
  }
  bool Crosses(const std::vector<int>& ids, const XY& a, const XY& b) const {
    for (const int id : ids)
      if (SegmentsCross(a, b, segments_[id][0], segments_[id][1], nullptr)) return true;
    return false;
  }

 private:
  // Row and column share one number. Should two squares ever get the same key, their lists merge,
  // which merely gives Crosses more segments to test.
  static long long Key(long long row, long long col) { return row * 1'000'000 + col; }
  std::vector<std::array<XY, 2>> segments_;
  std::unordered_map<long long, std::vector<int>> bySquare_;
};

// The next sample a step further on; NaN, which ends every run of samples,
// once the step is lost in the rounding of a coordinate that large.
double NextSample(double at, double step) {
  const double next = at + step;
  return next > at ? next : std::numeric_limits<double>::quiet_NaN();
}

// Places where kept lines of different levels cross, each counted once: in the
// grid cell that holds the crossing point.
void CountCrossings(const std::vector<ContourLine>& lines, double cellSize, ContourStats& stats) {
  const double g = std::max(8 * cellSize, 2.0);
  struct Entry {
    XY a, b;
    double level;
  };
  // Row and column each take 32 bits; going through uint32_t keeps the sign bits of a negative
  // column out of the row's half.
  auto key = [](long long row, long long col) { return (static_cast<uint64_t>(row) << 32) ^ static_cast<uint32_t>(col); };
  std::unordered_map<uint64_t, std::vector<Entry>> grid;
  for (const ContourLine& line : lines) {
    for (size_t i = 0; i + 1 < line.points.size(); ++i) {
      const XY& a = line.points[i];
      const XY& b = line.points[i + 1];
      // The upper bounds reach one step further so that the last cell is sampled too. With g = 2
      // and a segment from x = 1.5 to 4.1, the samples 1.5, 3.5 and 5.5 reach cells 0, 1 and 2;
      // stopping at 4.1 would miss cell 2.
      const double x0 = std::min(a[0], b[0]), x1 = std::max(a[0], b[0]) + g;
      const double y0 = std::min(a[1], b[1]), y1 = std::max(a[1], b[1]) + g;
      // Far from the origin a step of g may no longer move a coordinate:
      // the samples end there instead of repeating the same one for ever.
      for (double x = x0; x <= x1; x = NextSample(x, g))
        for (double y = y0; y <= y1; y = NextSample(y, g)) {
          std::vector<Entry>& cell = grid[key(static_cast<long long>(std::floor(y / g)), static_cast<long long>(std::floor(x / g)))];
          // A short segment samples the same cell more than once.
          if (!cell.empty() && cell.back().a == a && cell.back().b == b && cell.back().level == line.level) continue;
          cell.push_back({a, b, line.level});
        }
    }
  }
  for (const auto& [k, entries] : grid) {
    for (size_t i = 0; i < entries.size(); ++i)
      for (size_t j = i + 1; j < entries.size(); ++j) {
        if (entries[i].level == entries[j].level) continue;
        XY at;
        if (!SegmentsCross(entries[i].a, entries[i].b, entries[j].a, entries[j].b, &at)) continue;
        if (key(static_cast<long long>(std::floor(at[1] / g)), static_cast<long long>(std::floor(at[0] / g))) != k)
          continue;
        ++stats.crossings;
        // The total keeps counting, while the points and level pairs are recorded for the first 32
        // crossings found. Both lists grow together, so equal positions belong to the same
        // crossing.
        if (stats.crossingPoints.size() < 32) {
          stats.crossingPoints.push_back(at);
          stats.crossingLevels.push_back({entries[i].level, entries[j].level});
        }
      }
  }
}

}  // namespace

// Each segment must have its ends strictly on opposite sides of the other. Segments that just
// touch, share an end point or lie on one line do not count as crossing, so a contour piece ending
// exactly on a barrier is not refused. The crossing point is written when a pointer is given and
// the result is true.
bool SegmentsCross(const XY& p1, const XY& p2, const XY& q1, const XY& q2, XY* at) {
  // (u - o) x (e - o)
  auto cross = [](const XY& u, const XY& o, const XY& e) {
    return (u[0] - o[0]) * (e[1] - o[1]) - (u[1] - o[1]) * (e[0] - o[0]);
  };
  const double d1 = cross(p1, q1, q2), d2 = cross(p2, q1, q2);
  const double e1 = cross(q1, p1, p2), e2 = cross(q2, p1, p2);
  if (d1 == 0 || d2 == 0 || e1 == 0 || e2 == 0) return false;
  if ((d1 > 0) == (d2 > 0) || (e1 > 0) == (e2 > 0)) return false;
  if (at) {
    // The signed distances of p1 and p2 from the other line give the share travelled: d1 = 3 and
    // d2 = -1 put the crossing at t = 0.75. The signs differ here, so the divisor cannot be zero.
    const double t = d1 / (d1 - d2);
    *at = {p1[0] + t * (p2[0] - p1[0]), p1[1] + t * (p2[1] - p1[1])};
  }
  return true;
}

namespace {

// The steepness around each node: the gradient (one-sided where a neighbour
// has no height), then the largest of it over the node's 3 x 3 block. A
// vertex takes the value of its nearest node.
std::vector<float> LocalSlope(const GroundDtmRaster& raster) {
  const int w = raster.width, h = raster.height;
  const double cs = raster.cellSize;
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<float> slope(n, 0.0f);
  auto at = [&](int c, int r) { return raster.heights[static_cast<size_t>(r) * w + c]; };
  // With both neighbours known, the difference spans two cells; with one, a single cell. A node
  // without neighbours on an axis counts as flat along it.
  auto gradient = [&](float z, bool hasLow, float low, bool hasHigh, float high) {
    if (hasLow && hasHigh) return (static_cast<double>(high) - low) / (2 * cs);
    if (hasLow) return (static_cast<double>(z) - low) / cs;
    if (hasHigh) return (static_cast<double>(high) - z) / cs;
    return 0.0;
  };
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const float z = at(c, r);
      if (!HasHeight(z)) continue;
      const float left = c > 0 ? at(c - 1, r) : NAN, right = c + 1 < w ? at(c + 1, r) : NAN;
      const float below = r > 0 ? at(c, r - 1) : NAN, above = r + 1 < h ? at(c, r + 1) : NAN;
      const double gx = gradient(z, HasHeight(left), left, HasHeight(right), right);
      const double gy = gradient(z, HasHeight(below), below, HasHeight(above), above);
      slope[static_cast<size_t>(r) * w + c] = static_cast<float>(std::hypot(gx, gy));
    }
  std::vector<float> localSlope(n, 0.0f);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      float most = 0;
      for (int rr = std::max(0, r - 1); rr <= std::min(h - 1, r + 1); ++rr)
        for (int cc = std::max(0, c - 1); cc <= std::min(w - 1, c + 1); ++cc)
          most = std::max(most, slope[static_cast<size_t>(rr) * w + cc]);
      localSlope[static_cast<size_t>(r) * w + c] = most;
    }
  return localSlope;
}

// Exactly equal points as one hash key (0.0 and -0.0 are the same point).
struct PointHash {
  size_t operator()(const XY& p) const {
    uint64_t a, b;
    const double x = p[0] == 0 ? 0.0 : p[0], y = p[1] == 0 ? 0.0 : p[1];
    std::memcpy(&a, &x, sizeof a);
    std::memcpy(&b, &y, sizeof b);
    return std::hash<uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2)));
  }
};

// The segments of one level joined where their end points are exactly equal:
// each line starts at the first segment not yet used, in list order, and
// grows forward from its end and backward from its start, always through the
// first segment not yet used at the point. A ring comes back to its first
// point, which it then repeats at its end.
std::vector<std::vector<XY>> ChainLevel(const std::vector<Segment>& segs) {
  constexpr size_t kNone = SIZE_MAX;
  // Per end point its first and last slot (2 s: the start of segment s,
  // 2 s + 1: its end); next links the slots of one point in the order added.
  std::unordered_map<XY, std::pair<size_t, size_t>, PointHash> ends;
  ends.reserve(segs.size() * 2);
  std::vector<size_t> next(segs.size() * 2, kNone);
  for (size_t s = 0; s < segs.size(); ++s)
    for (size_t e = 0; e < 2; ++e) {
      const size_t slot = 2 * s + e;
      auto [it, fresh] = ends.try_emplace(e ? segs[s].b : segs[s].a, slot, slot);
      if (!fresh) {
        // Appending behind the last slot keeps the list order at each point, so the same input
        // gives the same lines, and spares a walk along the list.
        next[it->second.second] = slot;
        it->second.second = slot;
      }
    }
  std::vector<char> used(segs.size(), 0);
  // Follows unused segments from a point until none is left there, adding each far end to out. A
  // segment may be entered from either end: with A-B, C-B and C-D, starting at A-B gives A, B, C,
  // D, although the second piece is stored the other way round.
  auto extend = [&](XY at, std::vector<XY>& out) {
    for (;;) {
      const auto it = ends.find(at);
      size_t slot = it == ends.end() ? kNone : it->second.first;
      while (slot != kNone && used[slot / 2]) slot = next[slot];
      if (slot == kNone) return;
      const Segment& s = segs[slot / 2];
      used[slot / 2] = 1;
      at = s.a == at ? s.b : s.a;
      out.push_back(at);
    }
  };
  std::vector<std::vector<XY>> chains;
  std::vector<XY> forward, backward;
  for (size_t s = 0; s < segs.size(); ++s) {
    if (used[s]) continue;
    used[s] = 1;
    forward.clear();
    backward.clear();
    extend(segs[s].b, forward);
    // On a ring the forward run has already used the pieces up to the starting point, so this one
    // finds nothing more unless other pieces meet there.
    extend(segs[s].a, backward);
    std::vector<XY> line;
    line.reserve(backward.size() + 2 + forward.size());
    // The backward run was collected walking away from the start, so it goes in reversed, ahead of
    // the first segment.
    line.assign(backward.rbegin(), backward.rend());
    line.push_back(segs[s].a);
    line.push_back(segs[s].b);
    line.insert(line.end(), forward.begin(), forward.end());
    chains.push_back(std::move(line));
  }
  return chains;
}

// The point where the segment from a to b crosses the box's edge: where it
// enters when b is the inside end, where it leaves when a is.
// The box the lines are cut to.
struct ClipBox {
  bool on = false;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

XY BoxCrossing(const XY& a, const XY& b, const ClipBox& box, bool entering) {
  double t0 = 0, t1 = 1;
  // Rounding may leave no part inside although one end is; that inside end is then used as the
  // crossing.
  if (!SegmentInBox(a, b, box.minX, box.minY, box.maxX, box.maxY, t0, t1)) return entering ? b : a;
  const double t = entering ? t0 : t1;
  return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
}

// The runs of a line inside the box (bounds included), each of at least two
// points, in order. A segment with both ends outside is dropped even where it
// passes through the box.
void CutToBox(const std::vector<XY>& points, const ClipBox& box, std::vector<std::vector<XY>>& pieces) {
  auto inside = [&box](const XY& p) {
    return box.minX <= p[0] && p[0] <= box.maxX && box.minY <= p[1] && p[1] <= box.maxY;
  };
  std::vector<XY> piece;
  auto end = [&] {
    if (piece.size() >= 2) pieces.push_back(std::move(piece));
    // A piece that was too short is discarded here, and one that was moved away is brought back to
    // a known empty state before it is filled again.
    piece.clear();
  };
  bool wasInside = false;
  for (size_t i = 0; i < points.size(); ++i) {
    const bool in = inside(points[i]);
    if (i > 0 && in && !wasInside) piece.push_back(BoxCrossing(points[i - 1], points[i], box, true));
    if (in) piece.push_back(points[i]);
    if (i > 0 && !in && wasInside) {
      piece.push_back(BoxCrossing(points[i - 1], points[i], box, false));
      end();
    }
    wasInside = in;
  }
  end();
}

}  // namespace

// Returns false with a message for an unusable raster, an interval that is not positive, or too
// many levels. A cancelled run returns true, so the caller has to look at stats.cancelled: lines
// is then empty, or holds the lines finished so far if the stop came during the last stage.
bool TraceContours(const GroundDtmRaster& raster, const ContourParams& params, std::vector<ContourLine>& lines,
                   ContourStats& stats, std::string& error) {
  lines.clear();
  stats = ContourStats{};
  error.clear();
  if (!raster.Usable() || raster.heights.size() != static_cast<size_t>(raster.width) * raster.height) {
    error = "empty terrain raster";
    return false;
  }
  // Written as a negation so that a NaN interval is refused as well.
  if (!(params.interval > 0)) {
    error = "contour interval must be positive";
    return false;
  }
  const auto t0 = Clock::now();
  const int w = raster.width, h = raster.height;
  const double cs = raster.cellSize;
  auto report = [&](float f, const char* stage) {
    if (params.progress) params.progress(std::clamp(f, 0.0f, 1.0f), stage);
  };

  // The levels: every height base + i * interval between the lowest and the
  // highest height of the raster.
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const float v : raster.heights)
    if (HasHeight(v)) {
      lo = std::min(lo, static_cast<double>(v));
      hi = std::max(hi, static_cast<double>(v));
    }
  // Without a single height the bounds stay at plus and minus infinity. That is a valid, empty
  // result, not an error.
  if (!(lo <= hi)) {
    stats.traceMs = MsSince(t0);
    return true;
  }
  stats.minZ = lo;
  stats.maxZ = hi;
  // Levels are handled as whole step numbers from the base. Heights from 12.3 to 31 with interval
  // 5 and base 0 give steps 3 to 6, so levels 15, 20, 25 and 30; heights from 12.3 to 14 give 3
  // and 2, so no level at all.
  const long long kFirst = static_cast<long long>(std::ceil((lo - params.base) / params.interval));
  const long long kLast = static_cast<long long>(std::floor((hi - params.base) / params.interval));
  if (kLast < kFirst) {
    stats.traceMs = MsSince(t0);
    return true;
  }
  const long long levelCount = kLast - kFirst + 1;
  if (levelCount > 100000) {
    error = "too many contour levels for this interval";
    return false;
  }
  stats.levels = static_cast<int>(levelCount);
  // Each height is computed afresh from its step number, not by adding intervals up, so rounding
  // does not build up and all pieces of a level share exactly one value.
  auto levelHeight = [&](long long k) { return static_cast<double>(k) * params.interval + params.base; };

  // Extrapolated cells (filled beyond the data) are left out unless asked.
  const bool skipExtrapolated = raster.HasProvenance() && !params.drawOnExtrapolated;
  const uint8_t kExtrapolated = static_cast<uint8_t>(DtmProvenance::Extrapolated);
  if (skipExtrapolated)
    for (size_t k = 0; k < raster.heights.size(); ++k)
      if (raster.provenance[k] == kExtrapolated && HasHeight(raster.heights[k])) ++stats.skippedExtrapolated;
  const BarrierIndex barriers(raster, params.barriers);

  // Trace: marching squares between the cell centres, every level of a square
  // at once. Each node coordinate comes from this one expression, so the
  // squares on both sides of an edge give bit-identical points on it.
  const double nodeX0 = raster.originX + cs / 2, nodeY0 = raster.originY + cs / 2;
  auto X = [&](int c) { return c * cs + nodeX0; };
  auto Y = [&](int r) { return r * cs + nodeY0; };
  // The share of an edge, from a to b, at which the level lies. Both squares beside an edge must
  // pass its ends in the same order, left to right or bottom to top, or rounding could give them
  // different points and ChainLevel would not join the pieces.
  auto along = [](double level, double a, double b) {
    return b == a ? 0.0 : std::clamp((level - a) / (b - a), 0.0, 1.0);
  };
  const ClipBox box{params.clipToBox, params.boxMinX, params.boxMinY, params.boxMaxX, params.boxMaxY};
  std::vector<std::vector<Segment>> perLevel(static_cast<size_t>(levelCount));
  for (int r = 0; r + 1 < h; ++r) {
    if (r % 64 == 0) {
      if (StopRequested(params.cancel)) {
        stats.cancelled = true;
        stats.traceMs = MsSince(t0);
        return true;
      }
      report(static_cast<float>(r) * 0.6f / static_cast<float>(h), "trace");
    }
    for (int c = 0; c + 1 < w; ++c) {
      const size_t bl = static_cast<size_t>(r) * w + c, br = bl + 1, tl = bl + w, tr = tl + 1;
      // All four corners need a height, so lines end at the border of a gap instead of being drawn
      // across it.
      if (!HasHeight(raster.heights[bl]) || !HasHeight(raster.heights[br]) || !HasHeight(raster.heights[tl]) ||
          !HasHeight(raster.heights[tr])) {
        ++stats.skippedSquares;
        continue;
      }
      if (skipExtrapolated && (raster.provenance[bl] == kExtrapolated || raster.provenance[br] == kExtrapolated ||
                               raster.provenance[tl] == kExtrapolated || raster.provenance[tr] == kExtrapolated)) {
        ++stats.skippedSquares;
        continue;
      }
      // Squares entirely outside the box are left out; those astride its edge are traced in full,
      // and CutToBox trims their lines afterwards.
      if (box.on && (X(c) > box.maxX || X(c + 1) < box.minX || Y(r) > box.maxY || Y(r + 1) < box.minY)) continue;
      const double vbl = raster.heights[bl], vbr = raster.heights[br], vtl = raster.heights[tl],
                   vtr = raster.heights[tr];
      const double lo4 = std::min(std::min(vbl, vbr), std::min(vtl, vtr));
      const double hi4 = std::max(std::max(vbl, vbr), std::max(vtl, vtr));
      // Limiting the steps to the raster's own range keeps the index into perLevel valid. A square
      // lying between two levels gets k0 above k1 and adds nothing.
      const long long k0 = std::max(kFirst, static_cast<long long>(std::ceil((lo4 - params.base) / params.interval)));
      const long long k1 = std::min(kLast, static_cast<long long>(std::floor((hi4 - params.base) / params.interval)));
      const std::vector<int>* near = barriers.empty() ? nullptr : barriers.At(r, c);
      const double centre = (vbl + vbr + vtr + vtl) / 4;
      for (long long k = k0; k <= k1; ++k) {
        const double level = levelHeight(k);
        // A corner exactly at the level counts as above it.
        const int code = 8 * (vtl >= level) + 4 * (vtr >= level) + 2 * (vbr >= level) + (vbl >= level);
        // All corners below or all at or above the level: no line passes. In the other cases each
        // edge used below has its ends on different sides, so the flat-edge answer of along does
        // not reach a segment.
        if (code == 0 || code == 15) continue;
        const XY bottom{X(c) + along(level, vbl, vbr) * cs, Y(r)};
        const XY right{X(c + 1), Y(r) + along(level, vbr, vtr) * cs};
        const XY top{X(c) + along(level, vtl, vtr) * cs, Y(r + 1)};
        const XY left{X(c), Y(r) + along(level, vbl, vtl) * cs};
        std::vector<Segment>& list = perLevel[static_cast<size_t>(k - kFirst)];
        auto add = [&](const XY& a, const XY& b) {
          // A piece that crosses a barrier is left out, so the contour stops on either side of it
          // and ChainLevel makes separate lines of the parts.
          if (near && barriers.Crosses(*near, a, b)) {
            ++stats.refusedSegments;
            return;
          }
          list.push_back({a, b});
        };
        // Decides the two cases where diagonal corners are alike. With 12 at bottom left and top
        // right and 6 at the others, the centre is 9: at level 8 the high corners are joined
        // through the middle and the low ones cut off, while at level 10 each high corner is cut
        // off by itself.
        const bool centreAbove = centre >= level;
        switch (code) {
          case 1: case 14: add(left, bottom); break;
          case 2: case 13: add(bottom, right); break;
          case 3: case 12: add(left, right); break;
          case 4: case 11: add(right, top); break;
          case 6: case 9: add(bottom, top); break;
          case 7: case 8: add(left, top); break;
          case 5:
            if (centreAbove) add(left, top), add(bottom, right);
            else add(left, bottom), add(right, top);
            break;
          case 10:
            if (centreAbove) add(left, bottom), add(right, top);
            else add(left, top), add(bottom, right);
            break;
          default: break;
        }
      }
    }
  }

  // Chain, level by level upward, each level's segments released once joined;
  // then the cut to the box.
  std::vector<ContourLine> chained;
  std::vector<std::vector<XY>> pieces;
  for (long long k = kFirst; k <= kLast; ++k) {
    if (StopRequested(params.cancel)) {
      stats.cancelled = true;
      stats.traceMs = MsSince(t0);
      return true;
    }
    const size_t offset = static_cast<size_t>(k - kFirst);
    report(0.6f + 0.2f * static_cast<float>(offset) / static_cast<float>(levelCount), "chain");
    const std::vector<Segment> segs = std::move(perLevel[offset]);
    const double level = levelHeight(k);
    for (std::vector<XY>& points : ChainLevel(segs)) {
      pieces.clear();
      if (box.on)
        CutToBox(points, box, pieces);
      else
        pieces.push_back(std::move(points));
      for (std::vector<XY>& piece : pieces) {
        ContourLine line;
        line.level = level;
        line.points = std::move(piece);
        chained.push_back(std::move(line));
      }
    }
  }
  stats.tracedLines = chained.size();
  for (const ContourLine& line : chained) {
    stats.tracedVertices += line.points.size();
    stats.tracedLength += PolylineLength(line.points);
  }
  stats.traceMs = MsSince(t0);

  // Finish: drop, thin and smooth each line with tolerances that follow the
  // local spacing of the lines, in the order they were chained.
  const auto tFinish = Clock::now();
  const std::vector<float> localSlope = LocalSlope(raster);
  // Nodes sit at cell centres, hence the half cell before rounding. A point off the raster reports
  // no slope and thereby gets the full guard as its allowance.
  auto slopeAt = [&](const XY& p) -> double {
    const long c = std::lround((p[0] - raster.originX - cs / 2) / cs);
    const long r = std::lround((p[1] - raster.originY - cs / 2) / cs);
    if (c < 0 || r < 0 || c >= w || r >= h) return 0.0;
    return localSlope[static_cast<size_t>(r) * w + static_cast<size_t>(c)];
  };
  // A vertex may move by a fraction of the local spacing of the lines,
  // interval / slope, and never by more than the guard.
  auto allowance = [&](const XY& p) {
    const double guard = std::max(params.maxShift, 0.0);
    const double slope = slopeAt(p);
    return slope > 0 ? std::min(std::max(params.spacingFraction, 0.0) * params.interval / slope, guard) : guard;
  };
  std::vector<double> tolerances;
  auto finishStats = [&] {
    stats.keptLines = lines.size();
    if (!tolerances.empty()) {
      const size_t mid = tolerances.size() / 2;
      // A partial sort is enough to find the median; it reorders the list, whose order has no
      // further use. For an even count the upper of the two middle values is taken.
      std::nth_element(tolerances.begin(), tolerances.begin() + static_cast<std::ptrdiff_t>(mid), tolerances.end());
      stats.medianTolerance = tolerances[mid];
    }
    stats.finishMs = MsSince(tFinish);
  };
  const size_t count = chained.size();
  for (size_t pos = 0; pos < count; ++pos) {
    if (pos % 256 == 0) {
      if (StopRequested(params.cancel)) {
        stats.cancelled = true;
        finishStats();
        return true;
      }
      report(0.8f + 0.2f * static_cast<float>(pos + 1) / static_cast<float>(std::max<size_t>(count, 1)), "finish");
    }
    ContourLine line = std::move(chained[pos]);
    if (line.points.size() < 2) {
      ++stats.droppedLines;
      continue;
    }
    // Four points are the smallest ring, a triangle with its first corner repeated. The flag is
    // set before thinning, because it chooses between the area and the length limit and later
    // tells the smoothing how to treat the ends.
    line.closed = line.points.size() >= 4 && line.points.front() == line.points.back();
    line.length = PolylineLength(line.points);
    if (line.closed ? RingArea(line.points) < params.minArea : line.length < params.minLength) {
      ++stats.droppedLines;
      continue;
    }
    std::vector<double> tol(line.points.size());
    for (size_t i = 0; i < tol.size(); ++i) {
      const double allowed = allowance(line.points[i]);
      tolerances.push_back(allowed);
      // Thinning may use at most half of the allowance, since the smoothing claims up to half of
      // it for its own shift.
      tol[i] = 0.5 * std::min(allowed, params.simplifyTolerance);
    }
    if (params.simplifyTolerance > 0) {
      std::vector<XY> thin;
      Thin(line.points, tol, thin);
      line.points.swap(thin);
    }
    if (line.points.size() < 2) {
      ++stats.droppedLines;
      continue;
    }
    if (params.smoothPasses > 0 && line.points.size() >= 3)
      stats.maxShiftApplied = std::max(
          stats.maxShiftApplied, SmoothWithinReach(line.points, line.closed, params.smoothPasses, allowance));
    // Rounding recovers the step number from the height, and the absolute value treats levels
    // below the base alike. With base 0, interval 5 and every fifth line an index line, 50 is step
    // 10 and -25 is step 5, and both are index lines. An indexEvery below 2 marks all lines and
    // keeps zero out of the remainder.
    const long long step = std::llabs(std::llround((line.level - params.base) / params.interval));
    line.isIndex = params.indexEvery < 2 || step % params.indexEvery == 0;
    // Thinning and smoothing changed the line, so the length used for the drop test no longer
    // holds.
    line.length = PolylineLength(line.points);
    stats.keptVertices += line.points.size();
    stats.keptLength += line.length;
    if (line.isIndex) ++stats.indexLines;
    lines.push_back(std::move(line));
  }
  finishStats();
  // Checked on the finished lines, because each was thinned and smoothed without regard to its
  // neighbours and may have come to cross one.
  if (params.checkCrossings && !lines.empty()) {
    const auto tCross = Clock::now();
    CountCrossings(lines, cs, stats);
    stats.crossingMs = MsSince(tCross);
  }
  return true;
}
// Gaussian smoothing in two passes, along rows and then along columns, which costs far less than
// one pass over a square window. Cells without a height stay without one and add no weight to
// their neighbours. The result is a plain copy if sigma is not positive or is below a third of a
// cell, or if the run is stopped before the second pass.
GroundDtmRaster SmoothTerrain(const GroundDtmRaster& raster, double sigma, const std::atomic<bool>* cancel) {
  GroundDtmRaster out = raster;
  if (!raster.Usable() || !(sigma > 0) || !(raster.cellSize > 0) || sigma < raster.cellSize / 3) return out;
  const double s = sigma / raster.cellSize;
  // The weights reach three sigma to each side: a sigma of 2 on cells of 0.5 gives s = 4, a radius
  // of 12 and 25 weights.
  const int radius = std::max(1, static_cast<int>(std::ceil(3 * s)));
  std::vector<float> wk(2 * radius + 1);
  for (int k = -radius; k <= radius; ++k) wk[k + radius] = static_cast<float>(std::exp(-(k * k) / (2 * s * s)));
  const int w = raster.width, h = raster.height;
  std::vector<float> num(static_cast<size_t>(w) * h, 0.0f), den(num.size(), 0.0f);
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
  // Each call writes the cells of its own row and nothing else, so the workers need no lock. The
  // second pass may start only when all rows are done, because it reads across them.
  base::ParallelFor(static_cast<size_t>(h), threads, [&](size_t r) {
    if (StopRequested(cancel)) return;
    const float* row = &raster.heights[r * w];
    for (int c = 0; c < w; ++c) {
      float n = 0, d = 0;
      // The start and end of the loop keep c + k on the row. Near the border fewer weights are
      // summed, which the division by their sum makes up for.
      for (int k = std::max(-radius, -c); k <= radius && c + k < w; ++k) {
        const float v = row[c + k];
        if (!HasHeight(v)) continue;
        n += wk[k + radius] * v;
        d += wk[k + radius];
      }
      // The weighted sum and its weights are kept apart until both passes are done. Dividing after
      // each pass would give a row with many gaps as much say as a full one.
      num[r * w + c] = n;
      den[r * w + c] = d;
    }
  });
  // Rows skipped by a stop still hold zeros, so the sums cannot be used and the unsmoothed copy is
  // returned.
  if (StopRequested(cancel)) return out;
  base::ParallelFor(static_cast<size_t>(h), threads, [&](size_t r) {
    for (int c = 0; c < w; ++c) {
      const size_t k0 = r * w + c;
      if (!HasHeight(raster.heights[k0])) continue;
      float n = 0, d = 0;
      for (int k = std::max(-radius, -static_cast<int>(r)); k <= radius && static_cast<int>(r) + k < h; ++k) {
        const size_t kk = (r + k) * w + c;
        n += wk[k + radius] * num[kk];
        d += wk[k + radius] * den[kk];
      }
      if (d > 0) out.heights[k0] = n / d;
    }
  });
  return out;
}

namespace {
// Counts the polygon edges to the right of the point; an odd number means inside. The polygon
// closes itself, as the first edge runs from the last vertex.
bool InsidePolygon(const std::vector<XY>& poly, double x, double y) {
  bool inside = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const double xi = poly[i][0], yi = poly[i][1], xj = poly[j][0], yj = poly[j][1];
    // Each edge includes its lower end and not its upper one, so a ray through a shared vertex is
    // not counted twice. The same test passes over horizontal edges, for which the division would
    // be by zero.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}
}  // namespace

// Decides by vertices alone: each run of two or more inside vertices becomes an open piece, and no
// points are added on the polygon's edge, so a piece may end a little short of it. Lines with all
// vertices inside pass through unchanged and keep their closed flag. A polygon of fewer than three
// points leaves the lines as they are.
void ClipContoursToPolygon(std::vector<ContourLine>& lines, const std::vector<XY>& polygon) {
  if (polygon.size() < 3) return;
  std::vector<ContourLine> out;
  out.reserve(lines.size());
  for (auto& line : lines) {
    std::vector<char> in(line.points.size());
    bool all = true;
    for (size_t i = 0; i < line.points.size(); ++i) {
      in[i] = InsidePolygon(polygon, line.points[i][0], line.points[i][1]);
      all = all && in[i];
    }
    if (line.points.empty() || all) {
      out.push_back(std::move(line));
      continue;
    }
    size_t i = 0;
    while (i < line.points.size()) {
      if (!in[i]) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < line.points.size() && in[j]) ++j;
      if (j - i >= 2) {
        ContourLine piece;
        piece.level = line.level;
        piece.isIndex = line.isIndex;
        piece.length = line.length;
        piece.closed = false;
        piece.points.assign(line.points.begin() + i, line.points.begin() + j);
        out.push_back(std::move(piece));
      }
      i = j;
    }
  }
  lines.swap(out);
}

// The array d holds the running length up to each vertex, with one entry per vertex and not
// decreasing. Distances beyond either end give that end. Between two vertices x and y are
// interpolated, while the height is taken from the earlier one.
XYZ PointAtDistance(const std::vector<XYZ>& v, const std::vector<double>& d, double t) {
  if (v.empty()) return {0, 0, 0};
  if (t <= 0) return v.front();
  if (t >= d.back()) return v.back();
  // The first entry greater than t. The checks above ensure that it exists and is not the first,
  // so lo is valid too.
  const size_t hi = static_cast<size_t>(std::upper_bound(d.begin(), d.end(), t) - d.begin());
  const size_t lo = hi - 1;
  const double seg = d[hi] - d[lo];
  if (seg <= 1e-9) return v[lo];
  const double f = (t - d[lo]) / seg;
  return {v[lo][0] + f * (v[hi][0] - v[lo][0]), v[lo][1] + f * (v[hi][1] - v[lo][1]), v[lo][2]};
}

// Labels sit at regular distances and the line is opened around each of them. With 4 characters of
// height 2 the text is 6 wide and the gap 8; on a line of 120 with spacing 50 the labels fall at
// 25 and 75, leaving the stretches 0 to 21, 29 to 71 and 79 to 120.
LabelPlacement PlaceContourLabels(const std::vector<XYZ>& vertices, bool closed, size_t textLength,
                                  double labelHeight, double labelSpacing) {
  LabelPlacement out;
  std::vector<XYZ> v = vertices;
  // The closing edge is added so that it counts toward the length and can carry a label. If the
  // ring already repeats its first point, this adds an edge of zero length, which does no harm to
  // the distances.
  if (closed && v.size() > 2) v.push_back(v.front());
  std::vector<double> d(v.size(), 0.0);
  for (size_t i = 1; i < v.size(); ++i) d[i] = d[i - 1] + std::hypot(v[i][0] - v[i - 1][0], v[i][1] - v[i - 1][1]);
  const double total = d.empty() ? 0 : d.back();
  out.textWidth = 0.75 * labelHeight * static_cast<double>(textLength);
  const double gap = out.textWidth + labelHeight;
  // At least two gaps from label to label, so that at least one gap's length of line stays visible
  // between them even when a small spacing is asked for.
  const double step = std::max(2 * gap, labelSpacing);
  auto whole = [&] {
    out.pieces = {vertices};
    out.closed = closed;
    return out;
  };
  // A line too short for a label keeps its original vertices and closed flag and gets no label
  // position.
  if (total < 3 * gap || !(step > 0)) return whole();
  std::vector<double> at;
  for (double t = std::min(total, step) / 2; t < total - gap / 2; t += step)
    if (t > gap / 2) at.push_back(t);
  if (at.empty()) return whole();
  std::vector<std::pair<double, double>> stretches;
  double from = 0;
  for (double t : at) {
    stretches.push_back({from, t - gap / 2});
    from = t + gap / 2;
  }
  stretches.push_back({from, total});
  for (auto [a, b] : stretches) {
    // A leftover shorter than half a gap is not drawn.
    if (b - a < gap / 2) continue;
    std::vector<XYZ> piece{PointAtDistance(v, d, a)};
    for (size_t i = 0; i < v.size(); ++i)
      if (d[i] > a && d[i] < b) piece.push_back(v[i]);
    piece.push_back(PointAtDistance(v, d, b));
    out.pieces.push_back(std::move(piece));
  }
  // Once opened for a label, even a ring is a set of open pieces; its first and last pieces meet
  // at the starting vertex.
  out.closed = false;
  for (double t : at) out.labels.push_back(PointAtDistance(v, d, t));
  return out;
}

namespace {
template <size_t N>
double Nearest(const double (&choices)[N], double target, bool byRatio, double range) {
  double best = choices[0], bestScore = std::numeric_limits<double>::infinity();
  for (double e : choices) {
    const double score = byRatio ? std::abs(range / e - 30) : std::abs(e - target);
    if (score < bestScore) {
      bestScore = score;
      best = e;
    }
  }
  return best;
}
}  // namespace

double ProposeContourInterval(const GroundDtmRaster& raster) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (float v : raster.heights)
    if (!std::isnan(v) && HasHeight(v)) {
      lo = std::min(lo, static_cast<double>(v));
      hi = std::max(hi, static_cast<double>(v));
    }
  const double range = hi - lo;
  // Covers flat ground as well as a raster without heights, where the difference is minus
  // infinity.
  if (!(range > 0)) return 1.0;
  static const double kSteps[] = {0.05, 0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20, 25};
  return Nearest(kSteps, 0, true, range);
}

// Four steps of 0.25, 0.5 or 2.5 make 1, 2 or 10, where five would give 1.25, 2.5 or 12.5. These
// three values are exact in binary, so comparing them with == works for the steps proposed above.
int ProposeIndexEvery(double interval) {
  return (interval == 0.25 || interval == 0.5 || interval == 2.5) ? 4 : 5;
}

// Aims at one four-hundredth of the longer side: a raster 1000 long gets 2.5.
double ProposeLabelHeight(const GroundDtmRaster& raster) {
  const double side = std::max(raster.width, raster.height) * raster.cellSize;
  if (!(side > 0)) return 2.0;
  static const double kHeights[] = {0.1, 0.2, 0.25, 0.5, 1, 1.5, 2, 2.5, 3, 4, 5, 7.5, 10, 15, 20};
  return Nearest(kHeights, side / 400, false, 0);
}

// Four cells is well above the third of a cell below which SmoothTerrain returns its input
// unchanged.
double ProposeSmoothing(const GroundDtmRaster& raster) {
  return raster.cellSize > 0 ? 4 * raster.cellSize : 2.0;
}

int LabelDecimals(double interval) { return interval < 0.1 ? 2 : interval < 1 ? 1 : 0; }

// Rounded to the nearest whole number, so 100 does not prove that the raster has no gaps: 999
// cells of 1000 give 99.9 and are reported as 100.
int PercentCellsWithHeight(const GroundDtmRaster& raster) {
  if (raster.heights.empty()) return 0;
  size_t n = 0;
  for (float v : raster.heights) n += HasHeight(v);
  return static_cast<int>(std::lround(100.0 * n / raster.heights.size()));
}

}  // namespace lumetra::terrain
