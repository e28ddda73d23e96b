// HATCH: pattern lines clipped to the boundaries, or the boundaries as outlines.
#include <algorithm>
#include <cmath>

#include "tools/cartex/dxf_entities.h"
#include "tools/cartex/dxf_sampling.h"

namespace lumetra::cartex {
namespace {

// Turns a HATCH into pattern lines clipped to its boundaries, or into the boundaries as closed
// outlines. FlattenHatch walks the entity's raw pairs with a PairCursor in file order, since the
// same group codes recur with different meanings: first the boundary paths, then the pattern
// families. HatchPatternSegments cuts each family against the edges of all paths together. The
// work is done in the hatch's own plane, and points are carried through the ocs only when emitted.
// Solid, gradient, patternless and too dense hatches end as outlines with an approxCode.
constexpr double kRadPerDeg = M_PI / 180.0;
constexpr long long kMaxLinesPerFamily = 200000;
// The limit is tested after segments are added, so the list may pass it slightly before the
// pattern is given up.
constexpr size_t kMaxSegments = 1000;
constexpr long long kMaxDashPasses = 1000000;
// Line-against-edge tests of all families together: a dense family over a boundary
// of many edges is too dense long before it would take minutes.
constexpr double kMaxCrossingTests = 5e7;

// Reads pairs in a fixed order. An Expect call that meets another code returns false and leaves
// both the cursor and the value untouched, which is how optional groups are read. The pairs are
// held by reference and must outlive the cursor.
class PairCursor {
 public:
  PairCursor(const std::vector<DxfPair>& pairs, size_t pos) : pairs_(pairs), pos_(pos) {}
  bool NextIs(int code) const { return pos_ < pairs_.size() && pairs_[pos_].code == code; }
  bool ExpectText(int code, std::string& v) {
    if (!NextIs(code)) return false;
    v = pairs_[pos_++].value;
    return true;
  }
  bool ExpectReal(int code, double& v) {
    if (!NextIs(code)) return false;
    v = ParseDxfReal(pairs_[pos_++].value);
    return true;
  }
  bool ExpectInt(int code, long long& v) {
    if (!NextIs(code)) return false;
    v = ParseDxfInt(pairs_[pos_++].value, 0);
    return true;
  }
  size_t pos() const { return pos_; }
  bool AtEnd() const { return pos_ >= pairs_.size(); }
  // Neither Current nor Skip checks the end; callers test AtEnd first.
  const DxfPair& Current() const { return pairs_[pos_]; }
  void Skip() { ++pos_; }

 private:
  const std::vector<DxfPair>& pairs_;
  size_t pos_;
};

// One family of parallel lines: angle in degrees, a base point, and the offset from one line to
// the next. A positive dash is drawn; a zero or negative one only moves on by its length.
struct HatchPatternLine {
  double angle = 0, baseX = 0, baseY = 0, offsetX = 0, offsetY = 0;
  std::vector<double> dashes;
};

struct HatchSegment {
  double x1, y1, x2, y2, z;
};

// Appends one boundary edge to points, so successive edges build up one ring. On false the points
// may hold part of an edge, and the caller gives up the whole hatch.
bool ReadHatchEdge(PairCursor& c, double z, int version, std::vector<DxfXyz>& points) {
  long long type;
  if (!c.ExpectInt(72, type)) return false;
  if (type == 1) {
    double x1, y1, x2, y2;
    if (!(c.ExpectReal(10, x1) && c.ExpectReal(20, y1) && c.ExpectReal(11, x2) && c.ExpectReal(21, y2))) return false;
    // Both ends are stored, so neighbouring edges repeat their shared corner. The repeat adds no
    // crossing, and the outline path removes it.
    points.push_back({x1, y1, z});
    points.push_back({x2, y2, z});
    return true;
  }
  if (type == 2) {
    double cx, cy, r, a0, a1;
    long long ccw;
    if (!(c.ExpectReal(10, cx) && c.ExpectReal(20, cy) && c.ExpectReal(40, r) && c.ExpectReal(50, a0) &&
          c.ExpectReal(51, a1) && c.ExpectInt(73, ccw)))
      return false;
    double sweep = a1 - a0;
    // The sweep is kept above zero and to one turn at most.
    sweep = std::min(RaisedAboveZero(sweep, 360), 360.0);
    if (ccw) SampleArc(points, cx, cy, r, a0 * kRadPerDeg, sweep * kRadPerDeg, z, z, true);
    else SampleArc(points, cx, cy, r, (360 - a0) * kRadPerDeg, -sweep * kRadPerDeg, z, z, true);
    return true;
  }
  if (type == 3) {
    double cx, cy, mx, my, ratio, a0, a1;
    long long ccw;
    if (!(c.ExpectReal(10, cx) && c.ExpectReal(20, cy) && c.ExpectReal(11, mx) && c.ExpectReal(21, my) &&
          c.ExpectReal(40, ratio) && c.ExpectReal(50, a0) && c.ExpectReal(51, a1) && c.ExpectInt(73, ccw)))
      return false;
    // Converts an angle seen from the centre into the ellipse's parameter, which differs unless
    // the ratio is 1. With ratio 0.5, 45 degrees gives atan2(1, 0.5), about 63.4 degrees.
    auto param = [&](double angle) {
      double a = (ccw ? angle : 360 - angle) * kRadPerDeg;
      return std::atan2(std::sin(a), ratio * std::cos(a));
    };
    double t0 = param(a0), t1 = param(a1);
    DxfXyz centre{cx, cy, z}, major{mx, my, 0}, normal{0, 0, 1};
    if (ccw) {
      // Both parameters come from atan2, so one added turn is enough to put the end after the
      // start. Equal parameters become a full ellipse.
      for (int k = 0; t1 <= t0 && k < 64; ++k) t1 += 2 * M_PI;
      SampleEllipse(points, centre, major, ratio, normal, t0, t1, true);
    } else {
      // The clockwise arc is sampled forwards from its end to its start, then appended in reverse,
      // so the ring keeps its direction.
      for (int k = 0; t0 <= t1 && k < 64; ++k) t0 += 2 * M_PI;
      std::vector<DxfXyz> arc;
      SampleEllipse(arc, centre, major, ratio, normal, t1, t0, true);
      points.insert(points.end(), arc.rbegin(), arc.rend());
    }
    return true;
  }
  if (type == 4) {
    long long degree, rational, periodic, nk, nc;
    if (!(c.ExpectInt(94, degree) && c.ExpectInt(73, rational) && c.ExpectInt(74, periodic) && c.ExpectInt(95, nk) &&
          c.ExpectInt(96, nc)))
      return false;
    std::vector<double> knots, weights;
    std::vector<DxfXyz> control, fit;
    // The counts come from the file and nothing is reserved by them; too high a count fails at the
    // first missing pair.
    for (long long i = 0; i < nk; ++i) {
      double k;
      if (!c.ExpectReal(40, k)) return false;
      knots.push_back(k);
    }
    for (long long i = 0; i < nc; ++i) {
      double x, y, w = 1;
      if (!(c.ExpectReal(10, x) && c.ExpectReal(20, y))) return false;
      // The weight is optional, and w stays 1 when the group is absent.
      c.ExpectReal(42, w);
      control.push_back({x, y, z});
      weights.push_back(w);
    }
    long long nf;
    // Only files from version 1024 on have fit data here. In older ones a 97 at this place is the
    // path's count of source objects and must be left for FlattenHatch.
    if (version >= 1024 && c.NextIs(97) && c.ExpectInt(97, nf)) {
      for (long long i = 0; i < nf; ++i) {
        double x, y;
        if (!(c.ExpectReal(11, x) && c.ExpectReal(21, y))) return false;
        fit.push_back({x, y, z});
      }
      double ignored;
      // The end tangents are not used but must be consumed, or the next edge would not start at
      // its type group.
      if (c.ExpectReal(12, ignored)) c.ExpectReal(22, ignored);
      if (c.ExpectReal(13, ignored)) c.ExpectReal(23, ignored);
    }
    // The degree is clamped before it is narrowed to int, so a huge value cannot wrap into a
    // plausible one.
    auto pts = SampleNurbs(static_cast<int>(std::clamp(degree, -1LL, 64LL)), control, weights, knots);
    // When no curve can be sampled, the fit points stand in for it, or else the control polygon.
    if (pts.empty()) pts = fit.size() >= 2 ? fit : control;
    points.insert(points.end(), pts.begin(), pts.end());
    return true;
  }
  return false;
}

// False when the pattern is too dense; segments already made stay in `out`.
bool HatchPatternSegments(const std::vector<std::vector<DxfXyz>>& paths, const std::vector<HatchPatternLine>& lines,
                          std::vector<HatchSegment>& out, size_t limit) {
  struct Edge {
    DxfXyz a, b;
  };
  // The edges of all paths share one list, so nested boundaries act as holes. Each path is closed
  // by the edge from its last point to its first.
  std::vector<Edge> edges;
  for (const auto& p : paths)
    for (size_t i = 0; i < p.size(); ++i) edges.push_back({p[i], p[(i + 1) % p.size()]});
  if (edges.empty()) return true;
  double z = edges[0].a.z;
  std::vector<double> cross;
  long long passes = 0;
  double tests = 0;
  for (const auto& l : lines) {
    double c = std::cos(l.angle * kRadPerDeg), s = std::sin(l.angle * kRadPerDeg);
    // The distance between neighbouring lines, measured across them; it can be negative. At angle
    // 0 an offset of (1, 2) gives 2. With zero distance all lines would coincide, so the family is
    // passed over.
    double h = c * l.offsetY - s * l.offsetX;
    if (std::fabs(h) < 1e-12) continue;
    double m = 1e300, M = -1e300;
    for (const auto& e : edges) {
      double d = (e.a.y - l.baseY) * c - (e.a.x - l.baseX) * s;
      m = std::min(m, d);
      M = std::max(M, d);
    }
    // Line k lies at distance k * h. With h = 2 and corners from 3 to 9, the lines are 2 to 4. A
    // negative h turns the range round, hence the swap.
    double kf = std::ceil(m / h), kl = std::floor(M / h);
    if (kf > kl) std::swap(kf, kl);
    // Written as a negated comparison so that NaN also counts as too dense.
    if (!(kl - kf <= kMaxLinesPerFamily)) return false;
    // Far from the origin the line numbers leave the integers (and long long).
    if (!(std::fabs(kf) < 1e15 && std::fabs(kl) < 1e15)) return false;
    tests += (kl - kf + 3) * static_cast<double>(edges.size());
    if (tests > kMaxCrossingTests) return false;
    double L = 0;
    for (double d : l.dashes) L += std::fabs(d);
    for (long long k = static_cast<long long>(kf) - 1; k <= static_cast<long long>(kl) + 1; ++k) {
      double ox = l.baseX + k * l.offsetX, oy = l.baseY + k * l.offsetY;
      cross.clear();
      for (const auto& e : edges) {
        double d1 = (e.a.y - oy) * c - (e.a.x - ox) * s;
        double d2 = (e.b.y - oy) * c - (e.b.x - ox) * s;
        // A corner exactly on the line counts with the negative side, so a closed path is always
        // crossed an even number of times. It also keeps d1 - d2 from being zero.
        if ((d1 > 0) == (d2 > 0)) continue;
        double t = d1 / (d1 - d2);
        double px = e.a.x + t * (e.b.x - e.a.x), py = e.a.y + t * (e.b.y - e.a.y);
        cross.push_back((px - ox) * c + (py - oy) * s);
      }
      std::sort(cross.begin(), cross.end());
      auto add = [&](double u0, double u1) {
        out.push_back({ox + u0 * c, oy + u0 * s, ox + u1 * c, oy + u1 * s, z});
      };
      // Sorted crossings alternate between entering and leaving. An outer boundary at 0 and 10
      // with an inner one at 4 and 6 gives 0 to 4 and 6 to 10.
      for (size_t i = 0; i + 1 < cross.size(); i += 2) {
        double a = cross[i], b = cross[i + 1];
        if (l.dashes.empty() || L <= 1e-12) {
          if (b - a > 1e-12) add(a, b);
        } else {
          // Dash cycles are counted from the line's own origin, not from the boundary, so dashes
          // stay in step across holes. With dashes 2 and -1 and a span from 4 to 8, G starts at 3;
          // the dashes 3 to 5 and 6 to 8 are clipped to 4 to 5 and 6 to 8.
          double G = std::floor(a / L) * L;
          while (b > G) {
            // A dash cycle too small to move the position, or far too many cycles
            // without a drawn dash, counts as too dense rather than spinning.
            if (G + L <= G || ++passes > kMaxDashPasses) return false;
            bool ended = false;
            for (double dash : l.dashes) {
              double I = G + std::fabs(dash);
              if (dash > 0 && std::min(b, I) - std::max(a, G) > 1e-12) add(std::max(a, G), std::min(b, I));
              G = I;
              if (b <= I) {
                ended = true;
                break;
              }
            }
            if (out.size() > limit) return false;
            if (ended) break;
          }
        }
        if (out.size() > limit) return false;
      }
    }
  }
  return true;
}

}  // namespace

DxfFlatEntity FlattenHatch(const DxfEntityFields& f, DxfFlatEntity flat, const DxfOcs& ocs) {
  const auto& pairs = f.rawPairs;
  size_t start = 0;
  // Pairs before the subclass marker belong to the common entity data and could be mistaken for
  // hatch groups. Without the marker the search starts at the first pair.
  for (size_t i = 0; i < pairs.size(); ++i)
    if (pairs[i].code == 100 && pairs[i].value == "AcDbHatch") {
      start = i + 1;
      break;
    }
  double z = 0;
  for (size_t i = start; i < pairs.size(); ++i)
    if (pairs[i].code == 30) {
      z = ParseDxfReal(pairs[i].value);
      break;
    }
  // If there is no 91 group the cursor starts at the end, and the first read reports the hatch as
  // unreadable.
  size_t at91 = pairs.size();
  for (size_t i = start; i < pairs.size(); ++i)
    if (pairs[i].code == 91) {
      at91 = i;
      break;
    }
  int version = f.header ? f.header->version : 1009;
  PairCursor c(pairs, at91);
  std::vector<std::vector<DxfXyz>> paths;
  auto unreadable = [&] {
    flat.skipCode = "HATCH_UNREADABLE";
    return flat;
  };
  long long count;
  if (!c.ExpectInt(91, count)) return unreadable();
  for (long long p = 0; p < count; ++p) {
    long long flags;
    if (!c.ExpectInt(92, flags)) return unreadable();
    std::vector<DxfXyz> path;
    // Bit 2 marks a boundary stored as one polyline with bulges; otherwise it is a list of
    // separate edges.
    if (flags & 2) {
      long long hasBulge, closed, n;
      if (!(c.ExpectInt(72, hasBulge) && c.ExpectInt(73, closed) && c.ExpectInt(93, n))) return unreadable();
      std::vector<DxfXyz> verts;
      std::vector<double> bulges;
      for (long long i = 0; i < n; ++i) {
        double x, y, b = 0;
        if (!(c.ExpectReal(10, x) && c.ExpectReal(20, y))) return unreadable();
        c.ExpectReal(42, b);
        verts.push_back({x, y, z});
        bulges.push_back(b);
      }
      // Bulges are tested before they are expanded into arcs. FlattenEntity recognises this code,
      // prints the notice and replaces the result.
      if (!AllFiniteDxfReals(bulges)) {
        flat.skipCode = kDxfNonFiniteCode;
        return flat;
      }
      // A boundary encloses an area, so it is expanded as closed whatever its closed flag says.
      path = ExpandBulges(verts, bulges, true);
    } else {
      long long n;
      if (!c.ExpectInt(93, n)) return unreadable();
      for (long long i = 0; i < n; ++i)
        if (!ReadHatchEdge(c, z, version, path)) return unreadable();
    }
    long long sources;
    // The handles of the source objects are unused, but they are consumed so that the cursor
    // stands at the next path.
    if (c.ExpectInt(97, sources)) {
      std::string ignored;
      for (long long i = 0; i < sources && c.ExpectText(330, ignored); ++i) {
      }
    }
    paths.push_back(std::move(path));
  }
  bool solid = false, gradient = false;
  for (size_t i = start; i < pairs.size(); ++i)
    if (pairs[i].code == 70) {
      solid = ParseDxfInt(pairs[i].value, 0) == 1;
      break;
    }
  for (const auto& p : pairs) gradient = gradient || (p.code == 450 && ParseDxfInt(p.value, 0) == 1);
  std::vector<HatchPatternLine> lines;
  // The search for the pattern goes on from behind the last path, so boundary groups cannot be
  // taken for pattern data.
  if (!solid && !gradient) {
    while (!c.AtEnd() && !c.NextIs(78)) c.Skip();
    long long n = 0;
    if (c.ExpectInt(78, n)) {
      for (long long i = 0; i < n && !c.AtEnd(); ++i) {
        HatchPatternLine line;
        const size_t lineStart = c.pos();
        while (!c.AtEnd()) {
          const DxfPair& p = c.Current();
          double v = ParseDxfReal(p.value);
          if (p.code == 53) line.angle = v;
          else if (p.code == 43) line.baseX = v;
          else if (p.code == 44) line.baseY = v;
          else if (p.code == 45) line.offsetX = v;
          else if (p.code == 46) line.offsetY = v;
          else if (p.code == 79) {
            long long dashes = ParseDxfInt(p.value, 0);
            // The 79 group is passed here because the break skips the Skip at the end of the loop.
            // The cursor is then left on the first pair after the dashes.
            c.Skip();
            double d;
            for (long long k = 0; k < dashes && c.ExpectReal(49, d); ++k) line.dashes.push_back(d);
            break;
          } else {
            break;
          }
          c.Skip();
        }
        lines.push_back(std::move(line));
        // A line that took no pair leaves the cursor where it was, so every
        // later line would be the same empty one (no spacing, passed over):
        // the count of a damaged file is not walked to its end.
        if (c.pos() == lineStart) break;
      }
    }
  }
  bool tooDense = false;
  if (!lines.empty()) {
    std::vector<HatchSegment> segments;
    // When the pattern is too dense the segments made so far are discarded, so a hatch is never
    // half filled.
    if (HatchPatternSegments(paths, lines, segments, kMaxSegments)) {
      for (const auto& s : segments) {
        DxfLine l;
        l.layer = f.layer;
        l.color = f.color;
        l.start = CarryThroughOcs(ocs, {s.x1, s.y1, s.z});
        l.end = CarryThroughOcs(ocs, {s.x2, s.y2, s.z});
        flat.lines.push_back(std::move(l));
      }
      // A pattern that leaves no segment inside the boundaries ends here undrawn; it does not fall
      // back to outlines.
      flat.drawn = flat.drawn || !segments.empty();
      return flat;
    }
    tooDense = true;
  }
  for (auto& path : paths) {
    for (auto& p : path) p = CarryThroughOcs(ocs, p);
    // Deduplication removes the corners that neighbouring edges both stored, and the repeated
    // closing point.
    EmitPolyline(flat, std::move(path), true, true);
  }
  // The pattern is read only when the hatch is neither solid nor gradient, so tooDense cannot be
  // set together with them.
  flat.approxCode = (solid || gradient) ? "HATCH_FILL_AS_OUTLINE"
                    : tooDense          ? "HATCH_PATTERN_TOO_DENSE_AS_OUTLINE"
                                        : "HATCH_NO_PATTERN_AS_OUTLINE";
  return flat;
}

}  // namespace lumetra::cartex
