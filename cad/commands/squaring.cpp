// Squaring of open and closed outlines, and the squaring tool (5019).
#include "commands/squaring.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/tools.h"
#include "commands/tool_create.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/geom.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/profile.h"

namespace {

// The diagnostics file: decided once per process from the environment.
void Probe(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Probe(const char* fmt, ...) {
  // call_once reads the environment a single time even when several threads arrive together. Later
  // changes to the variable have no effect in this process.
  static std::once_flag once;
  static std::string path;
  std::call_once(once, [] {
    const char* v = std::getenv("QV3D_SQUARING_PROBE");
    if (v && *v) path.assign(v, std::min<size_t>(std::strlen(v), 1023));
  });
  if (path.empty()) return;
  // The file is opened for appending and closed again for each message, so lines written so far
  // are in the file if the program stops. If it cannot be opened, the message is dropped.
  FILE* f = std::fopen(path.c_str(), "a");
  if (!f) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(f, fmt, ap);
  va_end(ap);
  std::fputc('\n', f);
  std::fclose(f);
}

// Slopes steeper than this count as vertical and are handled without the line equation, whose
// terms would lose their precision.
constexpr double kSlopeVertical = 1e10;
double Deg(double r) { return r * 180 / kVdPi; }
// Adds one turn to negative angles. Results of atan2, and differences of two wrapped angles, then
// lie from 0 up to one full turn.
double Wrap(double a) { return a < 0 ? a + kVdTwoPi : a; }
double Dist(const MPOINT& a, const MPOINT& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Gives access to the vertices in the plane of the polyline. Get reads the polyline itself, so it
// returns what an earlier Put has stored. It does not check the index.
struct Plane {
  CDwgEdit* d;
  CEntPolyline* pl;
  MPOINT Get(int i) const {
    const vdVertex& v = pl->Vertices()[size_t(i)];
    MPOINT p{v.x, v.y, v.z};
    d->WcsToOcs(&p, 1, *pl->GetNormalPt());
    return p;
  }
  void Put(int i, MPOINT p) const {
    d->OcsToWcs(&p, 1, *pl->GetNormalPt());
    pl->PutVerPoint(i, p);
  }
};

double Slope(const MPOINT& a, const MPOINT& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  // A vertical line gives HUGE_VAL whatever its direction, and two equal points give 0.
  return dx != 0 ? dy / dx : (dy == 0 ? 0 : HUGE_VAL);
}
// y of the line through p with slope f at x.
double YAt(const MPOINT& p, double f, double x) { return p.y + f * (x - p.x); }

// One corner A-B-C of the open algorithm (indices); forward tells the pass.
void Corner(const Plane& pl, int step_index, int ia, int ib, int ic, bool forward, double tol, double tol_ang,
            double tol_off, double tol_shift) {
  const MPOINT A = pl.Get(ia), B = pl.Get(ib), C = pl.Get(ic);
  // The angle at B, counterclockwise from BA to BC. A right-angled corner therefore gives 90 or
  // 270 degrees depending on the side it turns to. Corners already square to within 1e-10 are left
  // alone below.
  const double v = Wrap(Wrap(std::atan2(C.y - B.y, C.x - B.x)) - Wrap(std::atan2(A.y - B.y, A.x - B.x)));
  const double d90 = kVdPi / 2 - v, d270 = 3 * kVdPi / 2 - v;
  Probe("corner i=%d A=%d B=%d C=%d fi=%.3f deg (scarto da 90 = %.3f, da 270 = %.3f) tolAng=%.3f", step_index, ia,
        ib, ic, Deg(v), Deg(std::fabs(d90)), Deg(std::fabs(d270)), tol_ang);
  if ((std::fabs(d90) < tol || std::fabs(d270) < tol) && std::fabs(d90) > 1e-10 && std::fabs(d270) > 1e-10) {
    // BC is turned about its midpoint M by the missing angle. Take A (-10, 0), B (0, 0), C (1,
    // 10): the angle is 264.29 degrees, so delta is 5.71 and BC becomes upright at x = 0.5. B
    // moves to (0.5, 0) and C to (0.5, 10), a shift of 0.5 for each.
    const double delta = d270 < tol ? d270 : d90;
    const MPOINT M{(B.x + C.x) / 2, (B.y + C.y) / 2, 0};
    MPOINT Br = B;
    vdPlaneRotatePoint(&Br, &M, delta, 0);
    const double F = Slope(A, B), G = Slope(Br, M);
    MPOINT nb{}, nc{};
    bool ok = false;
    if (std::fabs(F) > kSlopeVertical) nb = {B.x, M.y, 0}, nc = {C.x, M.y, 0}, ok = true;
    if (std::fabs(G) > kSlopeVertical) nb = {M.x, B.y, 0}, nc = {M.x, C.y, 0}, ok = true;
    // In the general case the new B stays on the line AB, so squaring the corner does not turn the
    // side before it. Equal slopes have no meeting point and are excluded.
    if (std::fabs(F) < kSlopeVertical && std::fabs(G) < kSlopeVertical && F != G) {
      // Line AB meets line B'M.
      nb.x = (M.y - G * M.x - (A.y - F * A.x)) / (F - G);
      nb.y = YAt(A, F, nb.x);
      // The new C mirrors the new B through M, which keeps M the midpoint of the side.
      nc.x = 2 * M.x - nb.x;
      nc.y = YAt(M, G, nc.x);
      ok = true;
    }
    // Without a sound position (a degenerate slope) the corner is left alone.
    if (ok) {
      nb.z = B.z;
      nc.z = C.z;
      const double sb = Dist(B, nb), sc = Dist(C, nc);
      // B and C are tested against the shift limit separately, so one can move while the other
      // stays.
      if (sb <= tol_shift) pl.Put(ib, nb);
      if (sc <= tol_shift) pl.Put(ic, nc);
      if (forward) {
        Probe("  move B ver=%d shift=%.4f tolShift=%.4f -> %s", ib, sb, tol_shift, sb <= tol_shift ? "APPLICATO" : "SCARTATO");
        Probe("  move C ver=%d shift=%.4f tolShift=%.4f -> %s", ic, sc, tol_shift, sc <= tol_shift ? "APPLICATO" : "SCARTATO");
      }
    }
  }
  const double dev = std::fabs(kVdPi - v);
  // A nearly straight corner has B dropped onto the line AC. With A (0, 0), C (20, 20) and B
  // (10.5, 9.5), t is 0.5 and the foot is (10, 10), 0.707 away.
  if (dev < tol && dev > 1e-10) {
    const double F = Slope(A, C);
    MPOINT P;
    if (std::fabs(F) > kSlopeVertical) P = {A.x, B.y, 0};
    else if (F == 0 || std::fabs(-1 / F) > kSlopeVertical) P = {B.x, A.y, 0};
    else {
      const double dx = C.x - A.x, dy = C.y - A.y, t = ((B.x - A.x) * dx + (B.y - A.y) * dy) / (dx * dx + dy * dy);
      P = {A.x + t * dx, A.y + t * dy, 0};
    }
    P.z = B.z;
    const double off = Dist(B, P);
    Probe("  proj ver=%d off=%.4f tolOff=%.4f -> %s", ib, off, tol_off, off < tol_off ? "dentro" : "FUORI TOLLERANZA OFFSET");
    // The foot must be inside both limits: strictly below the offset tolerance, and not above the
    // shift tolerance.
    if (off < tol_off && off <= tol_shift) pl.Put(ib, P);
  }
}

int SquareClosed(CDwgEdit* d, CEntPolyline* pl, const MPOINT& ref, double tol_ang, double tol_off, double tol_shift) {
  const int n = pl->GetNumVers();
  if (n <= 3) return 0;
  Plane plane{d, pl};
  // The corners are read once and written back at the end, so the calculation works on the
  // original outline throughout.
  std::vector<MPOINT> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = plane.Get(i);
  // Some outlines store the first vertex again at the end. It is left out of the s corners, or it
  // would count as a side without length.
  const bool repeated = Dist(v[size_t(n - 1)], v[0]) < 1e-9;
  const int s = repeated ? n - 1 : n;
  if (s <= 3) return 0;
  auto side = [&](int i) {
    const MPOINT& a = v[size_t(i)];
    const MPOINT& b = v[size_t((i + 1) % s)];
    return MPOINT{b.x - a.x, b.y - a.y, 0};
  };
  int r = 0;
  double best = 1e300;
  for (int i = 0; i < s; ++i) {
    const MPOINT dd = side(i), a = v[size_t(i)];
    const double l2 = dd.x * dd.x + dd.y * dd.y;
    double t = l2 <= 1e-18 ? 0 : ((ref.x - a.x) * dd.x + (ref.y - a.y) * dd.y) / l2;
    // Limiting t to the range 0 to 1 measures to the side itself and not to its extended line.
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const double dist = std::hypot(ref.x - (a.x + t * dd.x), ref.y - (a.y + t * dd.y));
    if (dist < best) best = dist, r = i;
  }
  std::vector<double> ux(static_cast<size_t>(s)), uy(static_cast<size_t>(s));
  const MPOINT rd = side(r);
  const double rl = std::hypot(rd.x, rd.y);
  if (rl < 1e-12) return 0;
  ux[size_t(r)] = rd.x / rl, uy[size_t(r)] = rd.y / rl;
  Probe("=== squadratura chiusa nVer=%d spigoli=%d ripetuto=%d latoRif=%d dist=%.4f tolAng=%.2f tolOff=%.3f tolShift=%.3f",
        n, s, repeated ? 1 : 0, r, best, tol_ang, tol_off, tol_shift);
  int squared = 0, oblique = 0, moved = 0, beyond = 0;
  // Going round from the reference side, directions are compared with the adjusted direction of
  // the side before, not with its drawn one. The reference must have its direction first.
  for (int j = 1; j < s; ++j) {
    const int h = (r + j) % s, p = (h - 1 + s) % s;
    const MPOINT dd = side(h);
    const double l = std::hypot(dd.x, dd.y);
    const double u_x = ux[size_t(p)], u_y = uy[size_t(p)];
    if (l < 1e-12) {
      // A side without length takes over the direction before it, so the next side still has
      // something to be compared with.
      ux[size_t(h)] = u_x, uy[size_t(h)] = u_y;
      continue;
    }
    const double dx = dd.x / l, dy = dd.y / l;
    const double cross = u_x * dy - u_y * dx, dot = u_x * dx + u_y * dy;
    const double angle = Deg(std::atan2(std::fabs(cross), dot));
    if (std::fabs(90 - angle) <= tol_ang) {
      // The sign of cross keeps the turn to the same side. After a side along (1, 0), one at 87
      // degrees has a positive cross and gets (0, 1).
      ux[size_t(h)] = cross >= 0 ? -u_y : u_y;
      uy[size_t(h)] = cross >= 0 ? u_x : -u_x;
      Probe("  lato %d: %.3f gradi dal precedente -> A SQUADRA", h, angle);
      ++squared;
    } else if (angle <= tol_ang || std::fabs(180 - angle) <= tol_ang) {
      ux[size_t(h)] = dot < 0 ? -u_x : u_x;
      uy[size_t(h)] = dot < 0 ? -u_y : u_y;
      Probe("  lato %d: %.3f gradi dal precedente -> ALLINEATO", h, angle);
      ++squared;
    } else {
      ux[size_t(h)] = dx, uy[size_t(h)] = dy;
      Probe("  lato %d: %.3f gradi dal precedente -> LASCIATO OBLIQUO", h, angle);
      ++oblique;
    }
  }
  // Starts as a copy, so corners skipped below keep their place.
  std::vector<MPOINT> out(v.begin(), v.begin() + s);
  for (int k = 0; k < s; ++k) {
    const int m = (k - 1 + s) % s;
    const MPOINT& V = v[size_t(k)];
    const MPOINT Mm{(v[size_t(m)].x + V.x) / 2, (v[size_t(m)].y + V.y) / 2, 0};
    const MPOINT& W = v[size_t((k + 1) % s)];
    const MPOINT Mk{(V.x + W.x) / 2, (V.y + W.y) / 2, 0};
    // Sides run through their old midpoints in the new directions, and corner k is where side m
    // meets side k. With midpoints (5, 0) and (10.2, 4) and directions (1, 0) and (0, 1), D is 1
    // and g is 5.2, which puts the corner at (10.2, 0).
    const double D = uy[size_t(k)] * ux[size_t(m)] - ux[size_t(k)] * uy[size_t(m)];
    MPOINT np;
    if (std::fabs(D) >= 1e-9) {
      const double g = ((Mk.x - Mm.x) * uy[size_t(k)] - (Mk.y - Mm.y) * ux[size_t(k)]) / D;
      np = {Mm.x + g * ux[size_t(m)], Mm.y + g * uy[size_t(m)], V.z};
    } else {
      // Parallel sides have no single meeting point, so the corner is dropped onto the line of the
      // side before it. The offset tolerance applies in this case alone.
      const double g = (V.x - Mm.x) * ux[size_t(m)] + (V.y - Mm.y) * uy[size_t(m)];
      np = {Mm.x + g * ux[size_t(m)], Mm.y + g * uy[size_t(m)], V.z};
      const double off = Dist(V, np);
      Probe("  vertice %d: lati paralleli, scarto %.4f (tolOff %.4f)", k, off, tol_off);
      if (off > tol_off) continue;
    }
    const double shift = Dist(V, np);
    if (shift > tol_shift) {
      Probe("  vertice %d: spostamento %.4f OLTRE tolShift %.4f -> lasciato", k, shift, tol_shift);
      ++beyond;
      continue;
    }
    out[size_t(k)] = np;
    if (shift > 1e-9) {
      ++moved;
      Probe("  vertice %d: spostato di %.4f", k, shift);
    }
  }
  for (int k = 0; k < s; ++k) plane.Put(k, out[size_t(k)]);
  // The repeated last vertex must follow corner 0, or the outline would come apart there. It keeps
  // its own z.
  if (repeated) plane.Put(n - 1, MPOINT{out[0].x, out[0].y, v[size_t(n - 1)].z});
  Probe("=== fine: %d lati a squadra, %d lasciati obliqui, %d vertici mossi, %d oltre soglia", squared, oblique, moved,
        beyond);
  vdRegen(d, nullptr, false);
  return 1;
}

// A tolerance of the settings file; a value that is no number (as a whole) is 5.
double Tolerance(CDwgEdit* d, const char* key, const char* def) {
  const std::string s = vdProfileGetString(d->settings_path, "Squaring", key, def);
  double v = 5.0;
  return vdParseNumber(s.c_str(), &v) ? v : 5.0;
}

}  // namespace

int vdEditSquaring(CDwgEdit* d, CEntPolyline* pl, const MPOINT& ref, double tol_ang, double tol_off,
                   double tol_shift) {
  if (!pl) return 0;
  const int n = pl->GetNumVers();
  Plane plane{d, pl};
  int c0 = 0;
  double best = 1e100;
  // Finds the starting segment by distance to its extended line. ref must be in the coordinates of
  // the polyline's plane, as Plane::Get returns them. Segments without length are skipped to avoid
  // a division by zero.
  for (int i = 0; i + 1 < n; ++i) {
    const MPOINT a = plane.Get(i), b = plane.Get(i + 1);
    const double l = Dist(a, b);
    if (l == 0) continue;
    const double dist = std::fabs((b.x - a.x) * (ref.y - a.y) - (b.y - a.y) * (ref.x - a.x)) / l;
    if (dist < best) best = dist, c0 = i;
  }
  Probe("=== EditSquaring closed=%d nVer=%d refPt=(%.3f,%.3f) startSeg=%d minDist=%.4f tolAng=%.2f tolOff=%.3f "
        "tolShift=%.3f",
        pl->m_closed ? 1 : 0, n, ref.x, ref.y, c0, best, tol_ang, tol_off, tol_shift);
  // A closed outline chooses its own reference side, so the segment found above then serves just
  // the message.
  if (pl->m_closed == 1) return SquareClosed(d, pl, ref, tol_ang, tol_off, tol_shift);
  const double tol = tol_ang * kVdPi / 180;
  // Works outwards from the starting segment, and corners see what earlier ones moved. With 6
  // vertices and segment 2 as the start, this pass takes corners 3 and 4, and the next one takes 2
  // and 1.
  for (int k = c0 + 1; k <= n - 2; ++k) Corner(plane, k - 1, k - 1, k, k + 1, true, tol, tol_ang, tol_off, tol_shift);
  for (int k = c0; k >= 1 && c0 > 0; --k) Corner(plane, k, k + 1, k, k - 1, false, tol, tol_ang, tol_off, tol_shift);
  vdRegen(d, nullptr, false);
  return 1;
}

int vdSquarePolyline(CDwgEdit* d, CEntPolyline* pl) {
  // A mesh's vertices are no outline: its faces or its grid keep them where they are.
  if (!d || !pl || (pl->m_subtype != 1 && pl->m_subtype != 2) || pl->GetNumVers() < 2) return 0;
  Plane plane{d, pl};
  double best = -1;
  MPOINT ref{};
  for (int i = 0; i + 1 < pl->GetNumVers(); ++i) {
    const MPOINT a = plane.Get(i), b = plane.Get(i + 1);
    const double l2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
    // The midpoint of the longest segment becomes the reference. Squared lengths are enough for
    // the comparison.
    if (l2 > best) best = l2, ref = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
  }
  // If no segment has a length in the plane, there is no direction to square to.
  if (!(best > 0)) return 0;
  return vdEditSquaring(d, pl, ref, Tolerance(d, "AngleTolerance", "10.0"), Tolerance(d, "OffsetTolerance", "1.0"),
                        Tolerance(d, "ShiftTolerance", "10.0"));
}

namespace {

class CToolAutoSquaring : public CCmdTool {
 public:
  explicit CToolAutoSquaring(CDwgEdit* d) : CCmdTool(d, 5019, 30002, true, false) {}
  int UsesSnap() override { return 0; }
  void Start() override {
    int count = 0;
    // Loops over a copy of the selection, so changes to the selection during the work cannot
    // disturb the loop.
    for (CEntity* e : std::vector<CEntity*>(vdCmdOf(dwg)->selection))
      if (e->GetType() == kEntPolyline && vdSquarePolyline(dwg, static_cast<CEntPolyline*>(e))) ++count;
    if (count > 0) vdInvalidate(dwg, wnd);
    // The work is finished inside Start, so the tool ends without waiting for input.
    step = 0;
  }
};

}  // namespace

void vdAddSquaringTool(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolAutoSquaring>(d));
}
