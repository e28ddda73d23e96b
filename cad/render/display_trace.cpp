// The closed outline around a point, traced over the lines and polylines of
// the current page.
//
// The outline is a walk along the edges of the planar figure that the
// segments make: every crossing, touching end and vertex is a node. A ray from
// the point to the left finds the first edge; from there the walk keeps the
// point's region on its left hand, so at each node it takes the outgoing edge
// that turns furthest to the left, that is the first one clockwise from the
// edge it came in on. That rule goes round exactly one region and comes back to
// the edge it started on. A region found this way that does not hold the point
// was an island to its left (the walk went round the island); the ray then goes
// on past it.
#include <algorithm>
#include <cmath>

#include "db/geom.h"
#include "render/display.h"
#include "render/planar_tests.h"

namespace {

struct Seg {
  double ax, ay, bx, by;
};

// Clockwise angle from direction a to direction b, in (0, 2 pi]; the way back
// (angle 0) counts as a full turn, so it is taken only at a dead end.
double ClockwiseTurn(double ax, double ay, double bx, double by) {
  const double t = vdWrapAngle(std::atan2(ay, ax) - std::atan2(by, bx), 0, kVdTwoPi);
  return t < 1e-9 ? kVdTwoPi : t;
}

// The segments by the cells of a uniform grid that their boxes touch, so
// that a walk step looks at the segments near it only.
class SegGrid {
 public:
  SegGrid(const std::vector<Seg>& segs, double tol) {
    if (segs.empty()) return;
    x0_ = y0_ = HUGE_VAL;
    double x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (const Seg& s : segs) {
      x0_ = std::min({x0_, s.ax, s.bx}), y0_ = std::min({y0_, s.ay, s.by});
      x1 = std::max({x1, s.ax, s.bx}), y1 = std::max({y1, s.ay, s.by});
    }
    x0_ -= tol, y0_ -= tol, x1 += tol, y1 += tol;
    n_ = int(std::clamp(std::sqrt(double(segs.size())), 1.0, 1024.0));
    cw_ = std::max((x1 - x0_) / n_, tol), ch_ = std::max((y1 - y0_) / n_, tol);
    // Two passes: counts per cell, then the segment numbers in cell order.
    start_.assign(size_t(n_) * size_t(n_) + 1, 0);
    auto each = [&](auto&& f) {
      for (size_t i = 0; i < segs.size(); ++i) {
        const Seg& s = segs[i];
        int c0, r0, c1, r1;
        Cells(std::min(s.ax, s.bx) - tol, std::min(s.ay, s.by) - tol, std::max(s.ax, s.bx) + tol,
              std::max(s.ay, s.by) + tol, &c0, &r0, &c1, &r1);
        if (Wide(c0, r0, c1, r1)) continue;
        for (int r = r0; r <= r1; ++r)
          for (int c = c0; c <= c1; ++c) f(size_t(r) * size_t(n_) + size_t(c), int(i));
      }
    };
    each([&](size_t cell, int) { ++start_[cell + 1]; });
    for (size_t k = 1; k < start_.size(); ++k) start_[k] += start_[k - 1];
    items_.resize(start_.back());
    std::vector<size_t> fill(start_.begin(), start_.end() - 1);
    each([&](size_t cell, int i) { items_[fill[cell]++] = i; });
    for (size_t i = 0; i < segs.size(); ++i) {
      const Seg& s = segs[i];
      int c0, r0, c1, r1;
      Cells(std::min(s.ax, s.bx) - tol, std::min(s.ay, s.by) - tol, std::max(s.ax, s.bx) + tol,
            std::max(s.ay, s.by) + tol, &c0, &r0, &c1, &r1);
      if (Wide(c0, r0, c1, r1)) wide_.push_back(int(i));
    }
    stamp_.assign(segs.size(), 0);
  }

  // Calls f with each segment whose box may meet the box l..r, b..t, once.
  template <class F>
  void Visit(double l, double b, double r, double t, F&& f) const {
    if (n_ == 0) return;
    int c0, r0, c1, r1;
    Cells(l, b, r, t, &c0, &r0, &c1, &r1);
    ++mark_;
    for (int i : wide_) f(i);
    for (int row = r0; row <= r1; ++row)
      for (int c = c0; c <= c1; ++c) {
        const size_t cell = size_t(row) * size_t(n_) + size_t(c);
        for (size_t k = start_[cell]; k < start_[cell + 1]; ++k) {
          const int i = items_[k];
          if (stamp_[size_t(i)] == mark_) continue;
          stamp_[size_t(i)] = mark_;
          f(i);
        }
      }
  }

 private:
  // A segment whose box covers more cells than a few rows of the grid (a long
  // diagonal) is kept apart and looked at on every visit, so that the grid
  // stays near the size of the drawing.
  bool Wide(int c0, int r0, int c1, int r1) const {
    return (long long)(c1 - c0 + 1) * (r1 - r0 + 1) > 4LL * n_;
  }
  void Cells(double l, double b, double r, double t, int* c0, int* r0, int* c1, int* r1) const {
    auto col = [&](double x) { return int(std::clamp(std::floor((x - x0_) / cw_), 0.0, double(n_ - 1))); };
    auto row = [&](double y) { return int(std::clamp(std::floor((y - y0_) / ch_), 0.0, double(n_ - 1))); };
    *c0 = col(l), *c1 = col(r), *r0 = row(b), *r1 = row(t);
  }
  int n_ = 0;
  double x0_ = 0, y0_ = 0, cw_ = 1, ch_ = 1;
  std::vector<size_t> start_;
  std::vector<int> items_;
  std::vector<int> wide_;
  mutable std::vector<unsigned> stamp_;
  mutable unsigned mark_ = 0;
};

class Tracer {
 public:
  Tracer(std::vector<Seg> segs, double tol) : segs_(std::move(segs)), tol_(tol), grid_(segs_, tol) {}

  // Walks the region whose edge the ray met at (x, y), coming from the
  // direction (dx, dy). Points go to out (without repeating the first); false
  // when the walk cannot go on or passes the point limit.
  bool Walk(double x, double y, double dx, double dy, size_t limit, std::vector<MPOINT>* out) const {
    out->clear();
    double ox = 0, oy = 0, ex = 0, ey = 0;
    if (!Leave(x, y, dx, dy, &ox, &oy, &ex, &ey)) return false;
    const double x0 = x, y0 = y, o0x = ox, o0y = oy;
    for (size_t i = 0; i < limit; ++i) {
      out->push_back(MPOINT{x, y, 0});
      double nx, ny;
      NextStop(x, y, ex, ey, x0, y0, &nx, &ny);
      dx = x - nx, dy = y - ny;
      x = nx, y = ny;
      if (!Leave(x, y, dx, dy, &ox, &oy, &ex, &ey)) return false;
      if (Near(x, y, x0, y0) && ClockwiseTurn(ox, oy, o0x, o0y) == kVdTwoPi) return true;
    }
    return false;
  }

 private:
  bool Near(double ax, double ay, double bx, double by) const {
    return std::fabs(ax - bx) <= tol_ && std::fabs(ay - by) <= tol_;
  }

  bool OnSegment(const Seg& s, double x, double y) const {
    const double dx = s.bx - s.ax, dy = s.by - s.ay, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((x - s.ax) * dx + (y - s.ay) * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(s.ax + t * dx - x, s.ay + t * dy - y) <= tol_;
  }

  // The edge to leave the node (x, y) by, having arrived from direction
  // (dx, dy) (pointing back the way the walk came): its direction and the far
  // end of its segment.
  bool Leave(double x, double y, double dx, double dy, double* ox, double* oy, double* ex, double* ey) const {
    double best = 10;
    grid_.Visit(x - tol_, y - tol_, x + tol_, y + tol_, [&](int i) {
      const Seg& s = segs_[size_t(i)];
      if (!OnSegment(s, x, y)) return;
      for (int end = 0; end < 2; ++end) {
        const double zx = end ? s.bx : s.ax, zy = end ? s.by : s.ay;
        if (Near(zx, zy, x, y)) continue;
        const double turn = ClockwiseTurn(dx, dy, zx - x, zy - y);
        if (turn < best) best = turn, *ox = zx - x, *oy = zy - y, *ex = zx, *ey = zy;
      }
    });
    return best < 10;
  }

  // The first node on the way from (x, y) to (ex, ey): a crossing with another
  // segment, another segment's end on the way, the start of the walk, or the end.
  void NextStop(double x, double y, double ex, double ey, double x0, double y0, double* nx, double* ny) const {
    const double dx = ex - x, dy = ey - y, len = std::hypot(dx, dy);
    const double minT = tol_ / len;
    double tmin = 1;
    auto offer = [&](double t) {
      if (t > minT && t < tmin) tmin = t;
    };
    const double l = std::min(x, ex) - tol_, r = std::max(x, ex) + tol_;
    const double b = std::min(y, ey) - tol_, t = std::max(y, ey) + tol_;
    grid_.Visit(l, b, r, t, [&](int i) {
      const Seg& s = segs_[size_t(i)];
      if (std::max(s.ax, s.bx) < l || std::min(s.ax, s.bx) > r || std::max(s.ay, s.by) < b ||
          std::min(s.ay, s.by) > t)
        return;
      const double sx = s.bx - s.ax, sy = s.by - s.ay, slen = std::hypot(sx, sy);
      const double den = dx * sy - dy * sx;
      const double qx = s.ax - x, qy = s.ay - y;
      if (std::fabs(den) > 1e-12 * len * slen) {
        const double tt = (qx * sy - qy * sx) / den, u = (qx * dy - qy * dx) / den;
        const double uTol = tol_ / slen;
        if (u >= -uTol && u <= 1 + uTol) offer(tt);
        return;
      }
      // Parallel: on the same line, its ends are nodes.
      if (std::fabs(qx * dy - qy * dx) / len > tol_) return;
      offer((qx * dx + qy * dy) / (len * len));
      offer(((s.bx - x) * dx + (s.by - y) * dy) / (len * len));
    });
    const double sx = x0 - x, sy = y0 - y;
    if (std::fabs(sx * dy - sy * dx) / len <= tol_) offer((sx * dx + sy * dy) / (len * len));
    if (tmin >= 1) {
      *nx = ex, *ny = ey;
    } else {
      *nx = x + tmin * dx, *ny = y + tmin * dy;
      // A node at the walk's start is the start exactly, so the walk closes.
      if (Near(*nx, *ny, x0, y0)) *nx = x0, *ny = y0;
    }
  }

  std::vector<Seg> segs_;
  double tol_;
  SegGrid grid_;
};

// Drops the points where the outline goes straight on or turns back on
// itself (a dangling line walked out and back).
void DropStraightPoints(std::vector<MPOINT>* pts, double tol) {
  bool changed = true;
  while (changed && pts->size() >= 3) {
    changed = false;
    for (size_t i = 0; i < pts->size() && pts->size() >= 3; ++i) {
      const size_t n = pts->size();
      const MPOINT &a = (*pts)[(i + n - 1) % n], &c = (*pts)[i], &e = (*pts)[(i + 1) % n];
      const double ux = c.x - a.x, uy = c.y - a.y, vx = e.x - c.x, vy = e.y - c.y;
      const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
      if (lu <= tol || lv <= tol || std::fabs(ux * vy - uy * vx) <= tol * std::max(lu, lv)) {
        pts->erase(pts->begin() + long(i));
        changed = true;
      }
    }
  }
}

// Calls f(a, b, line) with each drawn segment of the lines (line true) and
// polylines on the current page, on the layers that are shown (off ones too
// when the display includes hidden layers).
template <class F>
void EachDrawnSegment(const CObjList& layers, int includeHidden, int page, F&& f) {
  for (CVdObj* o = layers.head; o; o = o->next) {
    const CDispLayer* l = static_cast<const CDispLayer*>(o);
    if (l->hidden || (l->off && !includeHidden)) continue;
    for (const CDispItem* it = l->first; it; it = it->next) {
      if (it->erased || it->pageId != page) continue;
      for (const CDispEntity* e = it->first; e; e = e->next) {
        if (e->type == kDispLine) {
          f(static_cast<const CDispLine*>(e)->p[0], static_cast<const CDispLine*>(e)->p[1], true);
        } else if (e->type == kDispPolyline) {
          const auto* pl = static_cast<const CDispPolyline*>(e);
          const std::vector<MPOINT>& v = pl->pts.disp;
          for (size_t i = 1; i < v.size(); ++i)
            if (pl->Flag(int(i)) != 1) f(v[i - 1], v[i], false);
        }
      }
    }
  }
}

bool SamePoint(const MPOINT& a, const MPOINT& b) { return a.x == b.x && a.y == b.y; }

// The best crossing found so far along the search line p -> q.
struct CrossingSearch {
  MPOINT p, q;
  int cornerMode = 0;
  double best = 1e27;
  bool found = false;
  MPOINT a{}, hit{}, b{};

  // The segment candidate test. The candidate is where the segment crosses
  // p-q, or q itself for a segment that ends at q and turns off the line p-q
  // there (a corner). The ends come back with the one to the right of p -> q
  // second; in corner mode 0 a segment with no end to the right is refused, so
  // that a walk along p -> q turns off to the right only. Among candidates at
  // the same distance the one whose far end makes the smallest turn at the hit
  // point, counted counter-clockwise from the way back to p, wins; an equal
  // turn keeps the earlier one.
  void Offer(MPOINT ea, MPOINT eb) {
    MPOINT x{};
    if (!SamePoint(q, ea) && !SamePoint(q, eb)) {
      if (vdIntersectSegments2D(p, q, ea, eb, &x) != 3) return;
    } else {
      const int side = vdPointSideOfLine(SamePoint(q, ea) ? eb : ea, p, q);
      if (side != 0 && side != 1) return;
      x = q;
    }
    const double dist = std::hypot(x.x - p.x, x.y - p.y);
    if (!(dist > 1e-5) || dist > best) return;
    if (vdPointSideOfLine(ea, p, q) == 1) std::swap(ea, eb);
    if (cornerMode == 0 && vdPointSideOfLine(eb, p, q) != 1) return;
    if (found && dist == best) {
      const MPOINT at{x.x, x.y, 0};
      if (vdSweepAngle(p, at, eb) >= vdSweepAngle(p, at, b)) return;
    }
    best = dist, found = true;
    a = ea, hit = x, b = eb;
    hit.z = p.z;
  }
};

}  // namespace

int CDisplay::FindNearestCrossing(const MPOINT& p, const MPOINT& q, MPOINT* a, MPOINT* hit, MPOINT* b,
                                  int cornerMode) const {
  CrossingSearch s;
  s.p = p, s.q = q, s.cornerMode = cornerMode;
  EachDrawnSegment(layers, includeHidden, curPage, [&](const MPOINT& u, const MPOINT& v, bool line) {
    if (line || std::hypot(v.x - u.x, v.y - u.y) > 1e-4) s.Offer(u, v);
  });
  if (!s.found) return 0;
  if (a) *a = s.a;
  if (hit) *hit = s.hit;
  if (b) *b = s.b;
  return 1;
}

int CDisplay::TraceBoundary(const MPOINT& p, std::vector<MPOINT>* out, int maxPoints) const {
  out->clear();
  std::vector<Seg> segs;
  double scale = std::max(std::fabs(p.x), std::fabs(p.y)), left = p.x;
  EachDrawnSegment(layers, includeHidden, curPage, [&](const MPOINT& a, const MPOINT& b, bool) {
    if (a.x == b.x && a.y == b.y) return;
    segs.push_back(Seg{a.x, a.y, b.x, b.y});
    scale = std::max({scale, std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y)});
    left = std::min({left, a.x, b.x});
  });
  if (segs.empty() || maxPoints < 4) return 0;
  const double tol = 1e-9 * std::max(1.0, scale);
  const Tracer tracer(std::move(segs), tol);

  // The ray runs to the left from the point, past the page and everything drawn.
  double page[4] = {0, 0, 0, 0};
  GetExtents(curPage, page);
  const double rayEnd = std::min(left, page[0]) - 1;
  double rayX = p.x;
  MPOINT hit{};
  std::vector<MPOINT> ring;
  while (FindNearestCrossing(MPOINT{rayX, p.y, p.z}, MPOINT{rayEnd, p.y, p.z}, nullptr, &hit, nullptr, 0)) {
    const double hx = hit.x;
    // The walk starts where the ray met the edge, coming from the point.
    if (tracer.Walk(hx, p.y, 1, 0, size_t(maxPoints - 1), &ring)) {
      DropStraightPoints(&ring, tol);
      if (ring.size() >= 3 && vdPointInOutline(ring.data(), int(ring.size()), p.x, p.y) == 1) {
        for (MPOINT& q : ring) q.z = p.z;
        ring.push_back(ring.front());
        *out = std::move(ring);
        return 1;
      }
    }
    rayX = hx;
  }
  return 0;
}
