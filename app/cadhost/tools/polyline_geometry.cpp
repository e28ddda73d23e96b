/*
 * Reworks vertex lists for polylines: adds points along the sides, rounds corners, thins by
 * several measures, removes repeats, and works out contour levels or heights between two ends. The
 * functions keep no state and return new lists, apart from MarkDouglasPeucker, which writes marks
 * for KeepMarked to collect. A closed path does not repeat its first vertex; the closing side is
 * formed by wrapping the index. With useZ false, distances and areas are taken in plan.
 */
#include "app/cadhost/tools/polyline_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace lumetra::cadtools::geom {
namespace {

double Distance(const Point3& a, const Point3& b, bool useZ) {
  const double dx = b.x - a.x, dy = b.y - a.y, dz = useZ ? b.z - a.z : 0.0;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Point3 Mix(const Point3& a, const Point3& b, double wa, double wb) {
  return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z};
}

// Distance of p to the segment a-b.
double SegmentDistance(const Point3& p, const Point3& a, const Point3& b, bool useZ) {
  const double dx = b.x - a.x, dy = b.y - a.y, dz = useZ ? b.z - a.z : 0.0;
  const double len2 = dx * dx + dy * dy + dz * dz;
  double t = 0;
  // When a and b coincide t stays 0, and the result is the distance to that point instead of a
  // division by zero.
  if (len2 > 0) {
    t = ((p.x - a.x) * dx + (p.y - a.y) * dy + (useZ ? (p.z - a.z) * dz : 0.0)) / len2;
    // Limits the foot to the segment, so a point beyond an end is measured to that end and not to
    // the extended line.
    t = std::clamp(t, 0.0, 1.0);
  }
  const Point3 foot{a.x + t * dx, a.y + t * dy, a.z + t * (b.z - a.z)};
  return Distance(p, foot, useZ);
}

// Half the length of (p - a) x (b - a).
double TriangleArea(const Point3& a, const Point3& p, const Point3& b, bool useZ) {
  const double ux = p.x - a.x, uy = p.y - a.y, uz = useZ ? p.z - a.z : 0.0;
  const double vx = b.x - a.x, vy = b.y - a.y, vz = useZ ? b.z - a.z : 0.0;
  const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
  return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
}

}  // namespace

// Adds points to each side separately, either a fixed count or enough to keep the plan spacing
// within the interval. The original vertices all stay, and an interval or count of 0 or less adds
// nothing.
std::vector<Point3> DensifyPath(const std::vector<Point3>& P, bool closed, bool byCount, double interval, int count,
                                bool interpolateZ) {
  const size_t n = P.size();
  if (n < 2) return P;
  std::vector<Point3> out;
  const size_t sides = closed ? n : n - 1;
  for (size_t s = 0; s < sides; ++s) {
    const Point3& A = P[s];
    const Point3& B = P[(s + 1) % n];
    out.push_back(A);
    const double d = std::hypot(B.x - A.x, B.y - A.y);
    double k = 0;
    if (byCount) {
      k = count > 0 ? count : 0;
    } else if (interval > 0) {
      // A side of 10 with interval 3 gives ceil(3.33) - 1 = 3 new points, 2.5 apart; a side of 9
      // gives 2, exactly 3 apart. A side without length would give -1, hence the lower limit.
      k = std::max(0.0, std::ceil(d / interval) - 1);
    }
    // Limited while still a double, because a tiny interval can give a number too large for int.
    k = std::min(k, 10000.0);
    const int kk = int(k);
    for (int j = 1; j <= kk; ++j) {
      const double t = double(j) / (kk + 1);
      // Without interpolation the new points take the height of the side's start.
      out.push_back({A.x + t * (B.x - A.x), A.y + t * (B.y - A.y), interpolateZ ? A.z + t * (B.z - A.z) : A.z});
    }
  }
  if (!closed) out.push_back(P.back());
  return out;
}

// Corner cutting: each pass replaces a corner by points at a quarter and three quarters of its
// sides. The count nearly doubles per pass, so iterations should stay small.
std::vector<Point3> SmoothPath(const std::vector<Point3>& points, bool closed, int iterations, bool keepEnds) {
  std::vector<Point3> cur = points;
  for (int it = 0; it < iterations; ++it) {
    const size_t n = cur.size();
    if (n < 2) break;
    // Two points with fixed ends have no corner to cut.
    if (!closed && keepEnds && n < 3) break;
    std::vector<Point3> next;
    if (closed) {
      for (size_t s = 0; s < n; ++s) {
        const Point3& A = cur[s];
        const Point3& B = cur[(s + 1) % n];
        next.push_back(Mix(A, B, 0.75, 0.25));
        next.push_back(Mix(A, B, 0.25, 0.75));
      }
    } else if (!keepEnds) {
      for (size_t s = 0; s + 1 < n; ++s) {
        next.push_back(Mix(cur[s], cur[s + 1], 0.75, 0.25));
        next.push_back(Mix(cur[s], cur[s + 1], 0.25, 0.75));
      }
    } else {
      next.push_back(cur.front());
      for (size_t s = 0; s + 1 < n; ++s) {
        // The cuts next to the fixed ends are left out, as the ends themselves stand there: (0,0),
        // (4,0), (4,4) becomes (0,0), (3,0), (4,1), (4,4).
        if (s > 0) next.push_back(Mix(cur[s], cur[s + 1], 0.75, 0.25));
        if (s + 2 < n) next.push_back(Mix(cur[s], cur[s + 1], 0.25, 0.75));
      }
      next.push_back(cur.back());
    }
    cur = std::move(next);
  }
  return cur;
}

// Marks the vertices strictly between f and l that the tolerance requires. The caller marks f and
// l itself and supplies keep with one entry per vertex.
void MarkDouglasPeucker(const std::vector<Point3>& P, size_t f, size_t l, double tolerance, bool useZ,
                        std::vector<uint8_t>& keep) {
  if (l >= P.size() || l >= keep.size()) return;
  // The stretches still to split, held on the heap: a long line can split one
  // vertex at a time, far deeper than the call stack would carry.
  std::vector<std::pair<size_t, size_t>> stretches{{f, l}};
  while (!stretches.empty()) {
    const auto [a, b] = stretches.back();
    stretches.pop_back();
    if (b <= a + 1) continue;
    size_t worst = a + 1;
    double worstDist = -1;
    for (size_t i = a + 1; i < b; ++i) {
      const double d = SegmentDistance(P[i], P[a], P[b], useZ);
      if (d > worstDist) worstDist = d, worst = i;
    }
    // Written as a negation so that a distance that is not a number also ends the splitting.
    if (!(worstDist > tolerance)) continue;
    keep[worst] = 1;
    stretches.push_back({worst, b});
    stretches.push_back({a, worst});
  }
}

std::vector<Point3> KeepMarked(const std::vector<Point3>& points, const std::vector<uint8_t>& keep) {
  std::vector<Point3> out;
  for (size_t i = 0; i < points.size() && i < keep.size(); ++i) {
    if (keep[i]) out.push_back(points[i]);
  }
  return out;
}

std::vector<Point3> SimplifyDouglasPeucker(const std::vector<Point3>& P, bool closed, double tolerance, bool useZ) {
  const size_t n = P.size();
  if (n < 3) return P;
  std::vector<uint8_t> keep(n, 0);
  if (!closed) {
    keep[0] = keep[n - 1] = 1;
    MarkDouglasPeucker(P, 0, n - 1, tolerance, useZ, keep);
    return KeepMarked(P, keep);
  }
  // A closed path has no ends to start from, so it is cut at the first vertex and the one farthest
  // from it. Both stay, and the halves are simplified separately.
  size_t c = 0;
  double far = -1;
  for (size_t i = 1; i < n; ++i) {
    const double d = Distance(P[0], P[i], useZ);
    if (d > far) far = d, c = i;
  }
  keep[0] = keep[c] = 1;
  MarkDouglasPeucker(P, 0, c, tolerance, useZ, keep);
  std::vector<Point3> second(P.begin() + long(c), P.end());
  second.push_back(P[0]);
  std::vector<uint8_t> keep2(second.size(), 0);
  keep2.front() = keep2.back() = 1;
  MarkDouglasPeucker(second, 0, second.size() - 1, tolerance, useZ, keep2);
  // Entry k of the second half is vertex c + k of the path. Its two ends are skipped, being vertex
  // c and vertex 0, which are already kept.
  for (size_t k = 1; k + 1 < second.size(); ++k) {
    if (keep2[k]) keep[c + k] = 1;
  }
  return KeepMarked(P, keep);
}

std::vector<Point3> SimplifyVisvalingam(const std::vector<Point3>& points, bool closed, double tolerance, bool useZ) {
  std::vector<Point3> P = points;
  // The tolerance is a length but triangles are compared by area, so it is squared: 0.5 removes
  // vertices whose triangle is below 0.25.
  const double threshold = tolerance * tolerance;
  // One vertex goes per round, the one with the smallest triangle, and the areas are worked out
  // again because its neighbours now form new ones. Time grows with the square of the vertex
  // count.
  while (P.size() > (closed ? 3u : 2u)) {
    const size_t n = P.size();
    size_t best = n;
    double bestArea = std::numeric_limits<double>::infinity();
    const size_t from = closed ? 0 : 1, to = closed ? n : n - 1;
    for (size_t i = from; i < to; ++i) {
      const double area = TriangleArea(P[(i + n - 1) % n], P[i], P[(i + 1) % n], useZ);
      if (area < threshold && area < bestArea) bestArea = area, best = i;
    }
    if (best == n) break;
    P.erase(P.begin() + long(best));
  }
  return P;
}

std::vector<Point3> SimplifyMinDistance(const std::vector<Point3>& P, bool closed, double tolerance, bool useZ) {
  const size_t n = P.size();
  if (n < 2) return P;
  std::vector<Point3> out{P[0]};
  for (size_t i = 1; i + 1 < n; ++i) {
    // Measured from the last vertex kept, not the previous one, so many short steps still add up
    // to a kept vertex.
    if (Distance(out.back(), P[i], useZ) >= tolerance) out.push_back(P[i]);
  }
  if (closed) {
    if (Distance(out.back(), P[n - 1], useZ) >= tolerance && Distance(P[0], P[n - 1], useZ) >= tolerance)
      out.push_back(P[n - 1]);
  } else {
    // The true end of an open path must stay, so a kept vertex too close to it gives way; the
    // first vertex never does.
    if (out.size() >= 2 && Distance(out.back(), P[n - 1], useZ) < tolerance) out.pop_back();
    out.push_back(P[n - 1]);
  }
  return out;
}

std::vector<Point3> DedupePath(const std::vector<Point3>& P, bool closed, double tolerance, bool useZ) {
  std::vector<Point3> out;
  for (const Point3& p : P) {
    if (out.empty() || Distance(out.back(), p, useZ) > tolerance) out.push_back(p);
  }
  // A closing vertex that repeats the start is dropped, but never below three vertices.
  if (closed) {
    while (out.size() > 3 && !(Distance(out.back(), out.front(), useZ) > tolerance)) out.pop_back();
  } else if (out.size() > 1 && Distance(out.back(), P.back(), true) > 0) {
    // The true end, also its height when it stood above a vertex kept in plan.
    out.back() = P.back();
  }
  return out;
}

double ContourLevel(const std::vector<Point3>& points, double interval, const std::string& mode, double& maxDeviation) {
  maxDeviation = 0;
  if (points.empty()) return 0;
  double sum = 0;
  for (const Point3& p : points) sum += p.z;
  const double m = sum / double(points.size()) / interval;
  const double rounded = mode == "DOWN" ? std::floor(m) : mode == "UP" ? std::ceil(m) : std::round(m);
  const double level = rounded * interval;
  for (const Point3& p : points) maxDeviation = std::max(maxDeviation, std::abs(p.z - level));
  return level;
}

// Heights on a straight grade between the first and last vertex. Entries that are not a number
// mean no new height: both ends, and everything for a closed path or one of up to two points.
std::vector<double> InterpolateHeights(const std::vector<Point3>& P, bool closed, bool byCount) {
  const size_t n = P.size();
  std::vector<double> z(n, std::numeric_limits<double>::quiet_NaN());
  if (closed || n <= 2) return z;
  std::vector<double> dist(n, 0);
  for (size_t i = 1; i < n; ++i) dist[i] = dist[i - 1] + std::hypot(P[i].x - P[i - 1].x, P[i].y - P[i - 1].y);
  const double total = dist[n - 1];
  const double z0 = P[0].z, zN = P[n - 1].z;
  for (size_t j = 1; j + 1 < n; ++j) {
    // With vertices at 0, 2 and 10 along the path and heights 0 to 5, the middle one gets 1.0 by
    // distance and 2.5 by count. A path without plan length falls back to counting, avoiding a
    // division by zero.
    const double t = (byCount || total <= 1e-9) ? double(j) / double(n - 1) : dist[j] / total;
    z[j] = z0 + t * (zN - z0);
  }
  return z;
}

}  // namespace lumetra::cadtools::geom
