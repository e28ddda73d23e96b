/*
 * Computes the geometry of the line tools on plain point lists, without calling the engine;
 * results come back as plans, moves or points for the caller to apply. A place on a path is one
 * number, the segment index plus the fraction along it, so 2.25 is a quarter of the way along the
 * third segment; a closed path has one more segment, from the last vertex back to the first.
 * Crossings, lengths and sides are judged in plan, and heights are interpolated along the
 * segments. Clipping and splitting share one route: crossing parameters go through
 * CrossingIntervals, and AddPieces turns the intervals into new lines with SubPath.
 */
#include "app/cadhost/tools/path_geometry.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace lumetra::cadtools::geom {
namespace {

constexpr double kSame = 1e-9;

// Height counts here, unlike in the plan tests, so two vertices one above the other both survive
// AppendDistinct.
bool SameWithin(const Point3& a, const Point3& b) {
  return std::abs(a.x - b.x) <= kSame && std::abs(a.y - b.y) <= kSame && std::abs(a.z - b.z) <= kSame;
}

void AppendDistinct(std::vector<Point3>& out, const Point3& p) {
  if (out.empty() || !SameWithin(out.back(), p)) out.push_back(p);
}

double PlanDistance(const Point3& a, const Point3& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The index wraps, so k + 1 on the closing segment gives the first vertex. The path must not be
// empty, since the size is the divisor.
const Point3& Vertex(const EntityPath& path, size_t k) { return path.points[k % path.points.size()]; }

// The middle parameter of an interval; on a closed path an interval running
// across the start wraps.
double IntervalMiddle(const EntityPath& path, double s0, double s1) {
  const double L = double(SegmentCount(path));
  double diff = s1 - s0;
  // On a closed path of 4 segments, 3.5 to 0.5 gives -3 + 4 = 1, and the middle 4.0 becomes 0.
  // Equal ends mean one whole turn.
  if (path.closed && diff <= 1e-9) diff += L;
  double mid = s0 + diff / 2;
  if (path.closed && mid >= L) mid -= L;
  return mid;
}

// Here source is an index into plan.sources, not an entity id. Pieces no longer than 1e-6 in plan
// are dropped, so a source can get fewer pieces than it has intervals.
void AddPieces(ReplacePlan& plan, uint32_t source, const EntityPath& path,
               const std::vector<std::pair<double, double>>& intervals) {
  for (const auto& [s0, s1] : intervals) {
    std::vector<Point3> pts = SubPath(path, s0, s1);
    if (pts.size() >= 2 && PlanLength(pts) > 1e-6) plan.pieces.push_back(PlanPiece{source, std::move(pts), false});
  }
}

}  // namespace

size_t SegmentCount(const EntityPath& path) {
  const size_t n = path.points.size();
  // Without this test n - 1 would wrap to a huge count for an empty open path.
  if (n == 0) return 0;
  return path.closed ? n : n - 1;
}

// Solves for the fractions t on a and u on b with cross products. For a from (0,0) to (10,0) and b
// from (4,-2) to (4,6), g is 80, t is 32/80 = 0.4 and u is 20/80 = 0.25. Parallel segments,
// overlapping ones included, give no crossing. Both fractions may lie up to 1e-9 outside 0 to 1,
// which is why callers clamp them before storing a cut.
bool IntersectSegments(const Point3& a0, const Point3& a1, const Point3& b0, const Point3& b1, double& t, double& u) {
  const double ax = a1.x - a0.x, ay = a1.y - a0.y;
  const double bx = b1.x - b0.x, by = b1.y - b0.y;
  const double lA = std::hypot(ax, ay), lB = std::hypot(bx, by);
  // Written as a negation so that a NaN length is refused along with a zero one.
  if (!(lA * lB > 0)) return false;
  const double g = ax * by - ay * bx;
  if (std::abs(g) < lA * lB * 1e-12) return false;
  const double wx = b0.x - a0.x, wy = b0.y - a0.y;
  t = (wx * by - wy * bx) / g;
  u = (wx * ay - wy * ax) / g;
  constexpr double lo = -1e-9, hi = 1 + 1e-9;
  return t >= lo && t <= hi && u >= lo && u <= hi;
}

// Even-odd test: each edge crossed to the right of the point flips the answer. The ring closes
// itself, so the first vertex need not be repeated at the end.
bool PointInRing(const std::vector<Point3>& ring, double x, double y) {
  bool inside = false;
  const size_t n = ring.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const Point3& pi = ring[i];
    const Point3& pj = ring[j];
    // A vertex at exactly the height y counts for one of its two sides only, so a ray through a
    // corner is not counted twice. A horizontal edge fails the first test, which also keeps the
    // division from being by zero.
    if ((y < pi.y) != (y < pj.y) && x < (pj.x - pi.x) * (y - pi.y) / (pj.y - pi.y) + pi.x) inside = !inside;
  }
  return inside;
}

Point3 PointAtParam(const EntityPath& path, double s) {
  const size_t n = path.points.size();
  if (n == 0) return {};
  const size_t L = SegmentCount(path);
  if (L == 0) return path.points[0];
  // Catches NaN as well as negative values, before the conversion to an index.
  if (!(s >= 0)) s = 0;
  // The parameter at the very end falls on the last segment with fraction 1: the last vertex of an
  // open path, the first vertex of a closed one.
  const size_t i = std::min<size_t>(size_t(std::floor(s)), L - 1);
  const double f = std::clamp(s - double(i), 0.0, 1.0);
  const Point3& a = path.points[i];
  const Point3& b = path.points[(i + 1) % n];
  return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
}

// Returns the start point, the vertices strictly between, and the end point. On a closed path of 4
// points, 3.5 to 1.5 gives a span of -2 + 4 = 2: the point at 3.5, vertices 0 and 1, then the
// point at 1.5. On a closed path equal ends give the whole ring, on an open path a single point.
std::vector<Point3> SubPath(const EntityPath& path, double s0, double s1) {
  std::vector<Point3> out;
  if (path.points.empty()) return out;
  const double L = double(SegmentCount(path));
  double span = s1 - s0;
  if (path.closed && span <= 1e-9) span += L;
  out.push_back(PointAtParam(path, s0));
  for (double k = std::floor(s0) + 1; k < s0 + span - 1e-9; k += 1) AppendDistinct(out, Vertex(path, size_t(k)));
  double e = s0 + span;
  if (path.closed && e >= L) e -= L;
  AppendDistinct(out, PointAtParam(path, e));
  return out;
}

// Measures the listed points only; the closing segment of a ring is not added.
double PlanLength(const std::vector<Point3>& points) {
  double sum = 0;
  for (size_t i = 1; i < points.size(); ++i) sum += PlanDistance(points[i - 1], points[i]);
  return sum;
}

// Sorts the crossings, merges those within 1e-7 and returns the stretches between them; an empty
// result means the path is not cut. An open path with 3 segments and crossings 2.5, 1 and 1 gives
// (0,1), (1,2.5), (2.5,3). A closed path has no ends, so its last interval runs across the start:
// cuts 0.5 and 2 give (0.5,2) and (2,0.5), and a single cut c gives (c,c), the whole ring.
std::vector<std::pair<double, double>> CrossingIntervals(const EntityPath& path, std::vector<double> crossings) {
  const double L = double(SegmentCount(path));
  if (path.closed) {
    for (double& c : crossings) {
      // On a closed path the end parameter is the same place as 0, and both have to merge into one
      // cut.
      if (c >= L - 1e-9) c = 0;
    }
  }
  std::sort(crossings.begin(), crossings.end());
  std::vector<double> cuts;
  for (double c : crossings) {
    // A crossing at an end of an open path would cut off a piece of no length, so it is ignored.
    const bool inRange = path.closed || (c > 1e-7 && c < L - 1e-7);
    if (inRange && (cuts.empty() || c > cuts.back() + 1e-7)) cuts.push_back(c);
  }
  // The same merging across the start: with 4 segments, cuts at 0 and 3.99999995 lie only 5e-8
  // apart.
  if (path.closed && cuts.size() >= 2 && L + cuts.front() - cuts.back() <= 1e-7) cuts.pop_back();
  std::vector<std::pair<double, double>> out;
  if (cuts.empty()) return out;
  if (!path.closed) {
    double from = 0;
    for (double c : cuts) {
      out.emplace_back(from, c);
      from = c;
    }
    out.emplace_back(from, L);
  } else {
    for (size_t i = 0; i + 1 < cuts.size(); ++i) out.emplace_back(cuts[i], cuts[i + 1]);
    out.emplace_back(cuts.back(), cuts.front());
  }
  return out;
}

// Cuts each path where it meets the fence and keeps the stretches on the wanted side. A line from
// x 0 to 10 through a fence from x 2 to 6 is cut at 0.2 and 0.6; keeping the inside leaves the one
// middle piece, keeping the outside leaves two.
FenceClipResult ClipByFence(const std::vector<EntityPath>& paths, const std::vector<Point3>& fence, bool keepInside,
                            bool cutAtBorder) {
  FenceClipResult r;
  const size_t m = fence.size();
  for (const EntityPath& path : paths) {
    const size_t L = SegmentCount(path);
    std::vector<double> hits;
    for (size_t i = 0; i < L; ++i) {
      const Point3& a0 = Vertex(path, i);
      const Point3& a1 = Vertex(path, i + 1);
      for (size_t k = 0; k < m; ++k) {
        double t = 0, u = 0;
        if (IntersectSegments(a0, a1, fence[k], fence[(k + 1) % m], t, u)) hits.push_back(double(i) + std::clamp(t, 0.0, 1.0));
      }
    }
    const auto intervals = CrossingIntervals(path, hits);
    if (intervals.empty()) {
      // A path that never crosses the border lies wholly on one side, so a single point decides
      // for all of it.
      const Point3 mid = PointAtParam(path, double(L) * 0.5);
      if (PointInRing(fence, mid.x, mid.y) == keepInside) {
        ++r.kept;
      } else {
        r.plan.sources.push_back(path.id);
        r.plan.erase.push_back(1);
        ++r.erased;
      }
      continue;
    }
    if (!cutAtBorder) {
      ++r.kept;
      continue;
    }
    std::vector<std::pair<double, double>> staying;
    for (const auto& iv : intervals) {
      // The middle is tested because the ends of an interval usually lie on the border itself,
      // where the inside test could go either way.
      const Point3 mid = PointAtParam(path, IntervalMiddle(path, iv.first, iv.second));
      if (PointInRing(fence, mid.x, mid.y) == keepInside) staying.push_back(iv);
    }
    // A path that only touches the fence has all its stretches on the wanted side and is left as
    // it is, not replaced by fragments.
    if (staying.size() == intervals.size()) {
      ++r.kept;
      continue;
    }
    // The index is taken before the push, so it names the entry added next. The sources and erase
    // lists grow together and must stay the same length.
    const uint32_t source = uint32_t(r.plan.sources.size());
    r.plan.sources.push_back(path.id);
    r.plan.erase.push_back(1);
    if (staying.empty()) {
      ++r.erased;
    } else {
      ++r.cut;
      AddPieces(r.plan, source, path, staying);
    }
  }
  return r;
}

// Sorts the segment boxes into a square grid of about the square root of their number per side, so
// that only segments sharing a cell are compared. Segments of the same path are not compared, so a
// line that crosses itself is not split there.
SplitResult SplitAtCrossings(const std::vector<EntityPath>& paths, bool ignoreOverpasses, double minDz) {
  struct Box {
    uint32_t path, segment;
    double minX, minY, maxX, maxY;
  };
  SplitResult r;
  std::vector<Box> boxes;
  double gx0 = 1e300, gy0 = 1e300, gx1 = -1e300, gy1 = -1e300;
  for (size_t p = 0; p < paths.size(); ++p) {
    const size_t L = SegmentCount(paths[p]);
    for (size_t s = 0; s < L; ++s) {
      const Point3& a = Vertex(paths[p], s);
      const Point3& b = Vertex(paths[p], s + 1);
      Box box{uint32_t(p), uint32_t(s), std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
      gx0 = std::min(gx0, box.minX), gy0 = std::min(gy0, box.minY);
      gx1 = std::max(gx1, box.maxX), gy1 = std::max(gy1, box.maxY);
      boxes.push_back(box);
    }
  }
  r.segments = boxes.size();
  if (boxes.empty()) return r;
  // The floor of 1e-6 keeps the cell size above zero when all points lie at one place.
  const double extent = std::max({gx1 - gx0, gy1 - gy0, 1e-6});
  const int N = std::clamp(int(std::sqrt(double(boxes.size()))), 1, 512);
  const double cell = extent / N + 1e-9;
  auto column = [&](double x) { return std::clamp(int((x - gx0) / cell), 0, N - 1); };
  auto row = [&](double y) { return std::clamp(int((y - gy0) / cell), 0, N - 1); };
  struct Cell {
    int col = 0, row = 0;
    std::vector<uint32_t> members;
  };
  std::unordered_map<int64_t, Cell> cells;
  for (uint32_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    for (int c = column(b.minX); c <= column(b.maxX); ++c) {
      for (int w = row(b.minY); w <= row(b.maxY); ++w) {
        // The row is at most 511, so column times 100000 plus row is a distinct key for each cell.
        Cell& cellRef = cells[int64_t(c) * 100000 + w];
        cellRef.col = c, cellRef.row = w;
        cellRef.members.push_back(i);
      }
    }
  }
  std::vector<std::vector<double>> cuts(paths.size());
  for (const auto& [key, cellRef] : cells) {
    const auto& list = cellRef.members;
    for (size_t i = 0; i < list.size(); ++i) {
      for (size_t j = i + 1; j < list.size(); ++j) {
        const Box& A = boxes[list[i]];
        const Box& B = boxes[list[j]];
        if (A.path == B.path) continue;
        if (A.minX > B.maxX || B.minX > A.maxX || A.minY > B.maxY || B.minY > A.maxY) continue;
        // Two long segments can share several cells. The pair is handled only in the cell of the
        // larger starting column and row: columns 1 to 4 and 3 to 6 meet in 3, 4 and 3 alone
        // counts. Without this, crossings and overpasses would be counted repeatedly.
        if (std::max(column(A.minX), column(B.minX)) != cellRef.col || std::max(row(A.minY), row(B.minY)) != cellRef.row)
          continue;
        const EntityPath& pa = paths[A.path];
        const EntityPath& pb = paths[B.path];
        const Point3& a0 = Vertex(pa, A.segment);
        const Point3& a1 = Vertex(pa, A.segment + 1);
        const Point3& b0 = Vertex(pb, B.segment);
        const Point3& b1 = Vertex(pb, B.segment + 1);
        double t = 0, u = 0;
        if (!IntersectSegments(a0, a1, b0, b1, t, u)) continue;
        const double zA = a0.z + t * (a1.z - a0.z);
        const double zB = b0.z + u * (b1.z - b0.z);
        // Both heights are taken at the crossing itself. With 10.0 and 15.2 and a limit of 1.0 the
        // lines pass over each other and stay whole; a difference equal to the limit still cuts.
        if (ignoreOverpasses && std::abs(zA - zB) > minDz) {
          ++r.overpasses;
          continue;
        }
        ++r.crossings;
        cuts[A.path].push_back(A.segment + std::clamp(t, 0.0, 1.0));
        cuts[B.path].push_back(B.segment + std::clamp(u, 0.0, 1.0));
      }
    }
  }
  // The cells are visited in no fixed order, which does not matter because CrossingIntervals sorts
  // the cuts. A closed path cut once is still replaced: its single interval is the ring opened at
  // that point.
  for (size_t p = 0; p < paths.size(); ++p) {
    const auto intervals = CrossingIntervals(paths[p], cuts[p]);
    if (intervals.empty() || (!paths[p].closed && intervals.size() < 2)) continue;
    const uint32_t source = uint32_t(r.plan.sources.size());
    r.plan.sources.push_back(paths[p].id);
    r.plan.erase.push_back(1);
    AddPieces(r.plan, source, paths[p], intervals);
  }
  return r;
}

LengthenResult LengthenEnds(const std::vector<EntityPath>& paths, const std::string& endChoice, double d,
                            bool keepSlope) {
  LengthenResult r;
  // One end: the vertex at 'end' moved away from the first vertex farther than
  // 1e-9 in plan, walking from 'end' in the direction 'step'.
  auto moveEnd = [&](const EntityPath& path, size_t end, int step) {
    const Point3& e0 = path.points[end];
    // The index is signed so that walking down from the last vertex can pass 0 and end the loop.
    for (long i = long(end) + step; i >= 0 && i < long(path.points.size()); i += step) {
      const Point3& pi = path.points[size_t(i)];
      const double e = PlanDistance(e0, pi);
      if (!(e > 1e-9)) continue;
      // Shortening by as much as the segment or more would carry the end past its neighbour: -3 on
      // a segment of 2.5 is counted as too short and not moved.
      if (d < 0 && -d >= e - 1e-6) {
        ++r.tooShort;
        return;
      }
      // The slope is the rise per unit of plan distance: a rise of 2 over 4 gives 0.5, so
      // lengthening by 1.5 raises the end by 0.75. Without it the end keeps its height.
      const double m = keepSlope ? (e0.z - pi.z) / e : 0.0;
      const Point3 to{e0.x + (e0.x - pi.x) / e * d, e0.y + (e0.y - pi.y) / e * d, e0.z + m * d};
      r.moves.push_back(VertexMove{path.id, uint32_t(end), e0, to});
      return;
    }
  };
  for (const EntityPath& path : paths) {
    if (path.closed) {
      ++r.closed;
      continue;
    }
    if (path.points.empty()) continue;
    // Any choice other than START and END moves both ends. Both moves are worked out from the
    // unchanged input, so neither affects the other.
    if (endChoice != "END") moveEnd(path, 0, +1);
    if (endChoice != "START") moveEnd(path, path.points.size() - 1, -1);
  }
  return r;
}

// Replaces the part of the line between the first and last crossing with the stretch. In a hit, s
// is the place on the stretch and d the place on the line; first and last follow the stretch, so
// the line may run the other way. Fewer than two crossings return ok as false.
ReshapeResult ReshapeByStretch(const EntityPath& line, const EntityPath& stretchIn, bool keepStretchHeights) {
  ReshapeResult r;
  EntityPath stretch = stretchIn;
  stretch.closed = false;
  const size_t L = SegmentCount(line);
  struct Hit {
    double s, d;
  };
  std::vector<Hit> hits;
  for (size_t i = 0; i + 1 < stretch.points.size(); ++i) {
    for (size_t b = 0; b < L; ++b) {
      double t = 0, u = 0;
      if (IntersectSegments(stretch.points[i], stretch.points[i + 1], Vertex(line, b), Vertex(line, b + 1), t, u))
        hits.push_back({double(i) + t, double(b) + u});
    }
  }
  r.hits = hits.size();
  if (hits.size() < 2) return r;
  Hit first = hits.front(), last = hits.front();
  for (const Hit& h : hits) {
    if (h.s < first.s) first = h;
    if (h.s >= last.s) last = h;
  }
  std::vector<Point3> part = SubPath(stretch, first.s, last.s);
  if (part.size() < 2) return r;
  if (!keepStretchHeights) {
    const double za = PointAtParam(line, first.d).z;
    const double zb = PointAtParam(line, last.d).z;
    // The heights run evenly from the line's height at the first crossing to that at the last:
    // from 10 to 14 over a length of 8, the point after 2 gets 11. The lower limit on D prevents a
    // division by zero.
    const double D = std::max(1e-12, PlanLength(part));
    double sk = 0;
    for (size_t k = 0; k < part.size(); ++k) {
      if (k > 0) sk += PlanDistance(part[k - 1], part[k]);
      part[k].z = sk / D * (zb - za) + za;
    }
  }
  std::vector<Point3>& out = r.points;
  auto appendAll = [&out](const std::vector<Point3>& pts, size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) AppendDistinct(out, pts[k]);
  };
  if (line.closed) {
    const std::vector<Point3> A = SubPath(line, first.d, last.d);
    const std::vector<Point3> B = SubPath(line, last.d, first.d);
    // The two crossings divide the ring into A and B; the shorter side in plan is replaced and the
    // longer one stays.
    if (PlanLength(A) <= PlanLength(B)) {
      appendAll(part, 0, part.size());
      if (B.size() > 2) appendAll(B, 1, B.size() - 1);
    } else {
      // A runs from the first crossing to the last, so the stretch has to be turned round for the
      // two to join into one ring. Only the inner vertices of A follow, since the stretch already
      // holds both junctions.
      std::reverse(part.begin(), part.end());
      appendAll(part, 0, part.size());
      if (A.size() > 2) appendAll(A, 1, A.size() - 1);
    }
  } else {
    if (first.d > last.d) std::reverse(part.begin(), part.end());
    const double lo = std::min(first.d, last.d), hi = std::max(first.d, last.d);
    const std::vector<Point3> head = SubPath(line, 0, lo);
    const std::vector<Point3> tail = SubPath(line, hi, double(L));
    // The head gives up its last point and the tail its first, so both junctions come from the
    // stretch, with its heights.
    appendAll(head, 0, head.empty() ? 0 : head.size() - 1);
    appendAll(part, 0, part.size());
    appendAll(tail, 1, tail.size());
  }
  r.ok = out.size() >= (line.closed ? 3u : 2u);
  return r;
}

// Moves each vertex along the bisector of its two neighbouring directions, to the right for
// positive d, and returns as many vertices as it got. For (0,0), (10,0), (10,10) and d = 1 the
// corner goes to (11,-1), which is 1 away from both segments. Where all vertices coincide in plan,
// only the height changes.
std::vector<Point3> OffsetPath(const std::vector<Point3>& P, bool closed, double d, double dz) {
  const size_t n = P.size();
  std::vector<Point3> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    bool hasA = false, hasB = false;
    double ax = 0, ay = 0, bx = 0, by = 0;
    // Walks back past coincident vertices to find a real incoming direction; the loop below does
    // the same forwards. On an open path the ends have just one direction and are moved at right
    // angles to it.
    for (size_t j = 1; j < n && (closed || j <= i); ++j) {
      const Point3& q = P[(i + n - j) % n];
      const double vx = P[i].x - q.x, vy = P[i].y - q.y, len = std::hypot(vx, vy);
      if (len >= 1e-9) {
        ax = vx / len, ay = vy / len, hasA = true;
        break;
      }
    }
    for (size_t k = 1; k < n && (closed || i + k < n); ++k) {
      const Point3& q = P[(i + k) % n];
      const double vx = q.x - P[i].x, vy = q.y - P[i].y, len = std::hypot(vx, vy);
      if (len >= 1e-9) {
        bx = vx / len, by = vy / len, hasB = true;
        break;
      }
    }
    double tx = 0, ty = 0, s = 1;
    if (hasA && hasB) {
      const double sx = ax + bx, sy = ay + by, sl = std::hypot(sx, sy);
      const double h = sl / 2;
      // h is the cosine of half the turning angle. Near a full reversal the bisector vanishes, so
      // the incoming direction is used instead.
      if (h < 0.01) {
        tx = ax, ty = ay;
      } else {
        // 1 / h lengthens the move so that both sides keep the distance d; the limit of 10 stops
        // sharp corners from shooting far out.
        tx = sx / sl, ty = sy / sl, s = std::min(10.0, 1 / h);
      }
    } else if (hasA) {
      tx = ax, ty = ay;
    } else if (hasB) {
      tx = bx, ty = by;
    }
    out.push_back({P[i].x + ty * d * s, P[i].y - tx * d * s, P[i].z + dz});
  }
  return out;
}

SignedDistance NearestSignedDistance(const std::vector<Point3>& P, bool closed, double x, double y) {
  SignedDistance r;
  const size_t n = P.size();
  if (n < 2) return r;
  const size_t segments = closed ? n : n - 1;
  double best = 1e300;
  for (size_t i = 0; i < segments; ++i) {
    const Point3& a = P[i];
    const Point3& b = P[(i + 1) % n];
    const double len = PlanDistance(a, b);
    if (len < 1e-9) continue;
    const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
    const double t = std::clamp(((x - a.x) * ux + (y - a.y) * uy) / len, 0.0, 1.0);
    const double fx = a.x + t * (b.x - a.x), fy = a.y + t * (b.y - a.y);
    const double dist = std::hypot(x - fx, y - fy);
    if (dist < best) {
      best = dist;
      r.found = true;
      // Measured from the straight line through the nearest segment, not from the foot, and
      // positive to the right as in OffsetPath. For (0,0) to (10,0) and the point (13,-4) the foot
      // is 5 away, but the result is 4, the offset whose extension passes through the point.
      r.distance = (x - a.x) * uy - (y - a.y) * ux;
      r.footZ = a.z + t * (b.z - a.z);
    }
  }
  return r;
}

// A chosen side overrides the sign that was typed: -2 with side 2 gives 2, and 2 with side 1 gives
// -2.
double SignedOffset(double distance, int side) {
  if (side == 1) return -std::abs(distance);
  if (side == 2) return std::abs(distance);
  return distance;
}

bool HasPlanExtent(const std::vector<Point3>& points) {
  if (points.size() < 2) return false;
  for (size_t i = 1; i < points.size(); ++i) {
    if (PlanDistance(points[0], points[i]) > 1e-9) return true;
  }
  return false;
}

}  // namespace lumetra::cadtools::geom
