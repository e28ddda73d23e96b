/*
 * Turns arcs, elliptic arcs, NURBS curves and bulged polylines into lists of points. The arc and
 * ellipse samplers share one limit on the sweep and one rule for the segment count, and append to
 * the caller's vector, so curves can be chained by leaving out a start point that is already
 * there. ExpandBulges does this with SampleArc, while SampleNurbs walks the knot spans and has
 * NurbsPoint evaluate each point.
 */
#include "tools/cartex/dxf_sampling.h"

#include <algorithm>
#include <cmath>

namespace lumetra::cartex {
namespace {
constexpr double kStep = 0.08726646259971647;  // 5 degrees

// A curve never turns more than once: what lies beyond a full turn retraces it.
double OneTurnAtMost(double sweep) {
  constexpr double kTurn = 2 * M_PI;
  return std::fabs(sweep) > kTurn ? std::copysign(kTurn, sweep) : sweep;
}

int SegmentCount(double sweep) {
  // A sweep of 12 degrees gives ceil(2.4) = 3 segments of 4 degrees each.
  double m = std::ceil(std::fabs(sweep) / kStep);
  return m >= 2 ? static_cast<int>(m) : 2;  // at most 72 after OneTurnAtMost; NaN gives 2
}
}  // namespace

double RaisedAboveZero(double sweep, double turn) {
  // The negated test also returns NaN unchanged.
  if (!(sweep <= 0)) return sweep;
  // fmod keeps the sign of the sweep: with a turn of 360, -450 leaves -90 and becomes 270, while
  // -360 leaves zero and becomes a full 360.
  sweep = std::fmod(sweep, turn);
  return sweep <= 0 ? sweep + turn : sweep;
}

void SampleArc(std::vector<DxfXyz>& points, double cx, double cy, double radius, double start, double sweep,
               double z0, double z1, bool includeStart) {
  sweep = OneTurnAtMost(sweep);
  int m = SegmentCount(sweep);
  for (int i = includeStart ? 0 : 1; i <= m; ++i) {
    double a = start + sweep * i / m;
    points.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a), z0 + (z1 - z0) * i / m});
  }
}

void SampleEllipse(std::vector<DxfXyz>& points, const DxfXyz& c, const DxfXyz& major, double ratio, DxfXyz n,
                   double t0, double t1, bool includeStart) {
  double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (len > 0) n = {n.x / len, n.y / len, n.z / len};
  // Cross product of unit normal and major axis: as long as the major axis when the two are
  // perpendicular, so the ratio is still applied below, through st. A zero normal gives a zero
  // minor axis and flattens the curve onto the major one.
  DxfXyz minor{n.y * major.z - n.z * major.y, n.z * major.x - n.x * major.z, n.x * major.y - n.y * major.x};
  t1 = t0 + OneTurnAtMost(t1 - t0);
  int m = SegmentCount(t1 - t0);
  for (int i = includeStart ? 0 : 1; i <= m; ++i) {
    double t = t0 + (t1 - t0) * i / m;
    double ct = std::cos(t), st = std::sin(t) * ratio;
    points.push_back({c.x + major.x * ct + minor.x * st, c.y + major.y * ct + minor.y * st,
                      c.z + major.z * ct + minor.z * st});
  }
}

// De Boor's algorithm on weighted (homogeneous) points, divided by the weight at the end. It reads
// control points span-p to span and knots span-p+1 to span+p without checking them, so the caller
// must keep these in range.
DxfXyz NurbsPoint(int p, const std::vector<DxfXyz>& P, const std::vector<double>& w, const std::vector<double>& U,
                  int span, double u) {
  struct H {
    double x, y, z, w;
  };
  std::vector<H> d(p + 1);
  for (int k = 0; k <= p; ++k) {
    const DxfXyz& c = P[span - p + k];
    double wk = w[span - p + k];
    d[k] = {wk * c.x, wk * c.y, wk * c.z, wk};
  }
  for (int r = 1; r <= p; ++r) {
    // Runs downwards because d[k - 1] must still hold the previous round's value.
    for (int k = p; k >= r; --k) {
      double den = U[span + 1 + k - r] - U[span - p + k];
      double a = den > 0 ? (u - U[span - p + k]) / den : 0.0;
      d[k] = {(1 - a) * d[k - 1].x + a * d[k].x, (1 - a) * d[k - 1].y + a * d[k].y, (1 - a) * d[k - 1].z + a * d[k].z,
              (1 - a) * d[k - 1].w + a * d[k].w};
    }
  }
  double ww = std::fabs(d[p].w) <= 1e-15 ? 1.0 : d[p].w;
  return {d[p].x / ww, d[p].y / ww, d[p].z / ww};
}

std::vector<DxfXyz> SampleNurbs(int p, const std::vector<DxfXyz>& P, std::vector<double> w,
                                const std::vector<double>& U) {
  std::vector<DxfXyz> out;
  int n = static_cast<int>(P.size());
  // The exact knot count keeps every index NurbsPoint uses inside the arrays.
  if (p < 1 || p > kMaxNurbsDegree || n < p + 1 || U.size() != static_cast<size_t>(n + p + 1)) return out;
  if (w.size() != P.size()) w.assign(P.size(), 1.0);
  // Degree 1 is straight within a span, so its ends are enough.
  int s = p == 1 ? 1 : 16;
  int last = -1;
  for (int i = p; i <= n - 1; ++i) {
    double a = U[i], b = U[i + 1];
    if (!(a < b)) continue;
    // Leaves out the span's end, which the next span or the final point supplies. A cubic with
    // knots 0,0,0,0,1,1,1,1 gives 16 + 1 points.
    for (int j = 0; j < s; ++j) out.push_back(NurbsPoint(p, P, w, U, i, a + (b - a) * j / s));
    last = i;
  }
  if (last >= 0) out.push_back(NurbsPoint(p, P, w, U, last, U[n]));
  return out;
}

std::vector<DxfXyz> ExpandBulges(const std::vector<DxfXyz>& pts, const std::vector<double>& bulges, bool closed) {
  size_t n = pts.size();
  bool any = std::any_of(bulges.begin(), bulges.end(), [](double b) { return std::fabs(b) > 1e-12; });
  if (!any || n < 2) return pts;
  std::vector<DxfXyz> out{pts[0]};
  size_t segments = closed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    const DxfXyz& p = pts[i];
    const DxfXyz& q = pts[(i + 1) % n];
    bool closing = i == n - 1;
    double b = i < bulges.size() ? bulges[i] : 0.0;
    double dx = q.x - p.x, dy = q.y - p.y;
    double c = std::hypot(dx, dy);
    if (std::fabs(b) > 1e-12 && c >= 1e-12) {
      // The bulge is the tangent of a quarter of the arc's angle, and h is the signed distance
      // from chord midpoint to centre. From (0,0) to (2,0) with bulge 1, h is about 0, the centre
      // (1,0), the radius 1 and the sweep half a turn.
      double theta = std::atan(b);
      double h = (c / 2) / std::tan(2 * theta);
      double mx = (p.x + q.x) / 2 - dy / c * h, my = (p.y + q.y) / 2 + dx / c * h;
      double r = std::hypot(p.x - mx, p.y - my);
      double start = std::atan2(p.y - my, p.x - mx);
      SampleArc(out, mx, my, r, start, 4 * theta, p.z, q.z, false);
      // The closing arc ends on pts[0], which already opens the output.
      if (closing) out.pop_back();
    } else if (!closing) {
      out.push_back(q);
    }
  }
  return out;
}

}  // namespace lumetra::cartex
