// Editing of polylines: setters, vertex insertion and deletion, grips and their
// drags, whole-entity transforms, the properties rows and the geometry queries of
// the snaps and of picking.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "db/ent_polyline.h"
#include "db/entity_preview.h"
#include "db/geom.h"
#include "db/prop_sink.h"
#include "db/ucs.h"
#include "db/engine_context.h"
#include "platform/host_provider.h"
#include "db/vector_geom.h"

namespace {

// InsertVer refuses once this many vertices exist, so an insertion can bring a polyline up to this
// count but not past it.
constexpr int kMaxVertices = 499999;
// Five degrees in radians (5 * pi / 180). It is the tolerance within which a dragged incoming
// handle lines up with the outgoing one.
constexpr double kFiveDegrees = 0.0872664625997165;

// A kind outside this list counts as the plain outline of lines and bulge arcs, and PutFit stores
// it as 0. Midpoint grips, midpoint snaps and bulge drags exist only for that plain outline.
bool IsKnownFit(int k) { return k == 5 || k == 6 || k == 8 || k == 99 || k == 201 || k == 202; }

// The on-curve flag of fit kind 202 lives in the low 32 bits of the bulge field.
void SetOnCurve(vdVertex* v, int32_t on) {
  // The field is a double, so its bits go through memcpy into an integer and back. Only the low
  // half is replaced and the high 32 bits survive; a plain assignment would wipe them.
  uint64_t bits;
  std::memcpy(&bits, &v->bulge, sizeof bits);
  bits = (bits & 0xFFFFFFFF00000000ull) | static_cast<uint32_t>(on);
  std::memcpy(&v->bulge, &bits, sizeof bits);
}

// The outline as the drawing shows it: flattened at the curve quality setting.
std::vector<MPOINT> Generated(const CEntPolyline& e) {
  // Gen writes into a buffer of fixed capacity and reports the number of points in n. The vector
  // therefore starts at full size and is cut down to n afterwards.
  std::vector<MPOINT> pts(kVdGenCapacity);
  int n = 0;
  e.Gen(vdGlobalSettings().curve_quality, pts.data(), &n, kVdGenCapacity, nullptr, e.Normal(), nullptr);
  pts.resize(static_cast<size_t>(n));
  return pts;
}

}  // namespace

// The hooks live in the engine context. SetProp and GripCommand test them before each call, so an
// unset hook means that the row or command does nothing.
void vdSetPolylineVerticesListFn(vdPolylineVerticesListFn fn) { vdEngine().polyline_vertices_list = fn; }
void vdSetPolylineVertexDialogFn(vdPolylineVertexDialogFn fn) { vdEngine().polyline_vertex_dialog = fn; }

// ------------------------------------------------------------------ setters

void CEntPolyline::PutFit(int kind) { PutFitKind(static_cast<int16_t>(IsKnownFit(kind) ? kind : 0)); }

void CEntPolyline::PutPrm(int index, double bulge) {
  // Only fit 0 uses the field as a bulge; kind 201 keeps a radius there and kind 202 a flag. The
  // range test is written in the negative so that a NaN is refused too.
  if (index < 0 || index >= GetNumVers() || m_fit != 0 || !(bulge >= -1000 && bulge <= 1000)) return;
  // A nearly flat arc is stored as an exact zero: 0.005 becomes 0, while -0.02 stays. The exact
  // value matters because grips and midpoints tell arcs from lines by comparing with 0.
  m_verts[static_cast<size_t>(index)].bulge = std::fabs(bulge) < 0.01 ? 0 : bulge;
  SetModified(1);
}

void CEntPolyline::PutRadius(double r) {
  // The radius shares the bulge field, so writing it under any other fit kind would overwrite
  // bulges or on-curve flags.
  if (m_fit != 201) return;
  for (vdVertex& v : m_verts) v.bulge = r;
  SetModified(1);
}

void CEntPolyline::PutVerRadius(int index, double r) {
  if (index < 0 || index >= GetNumVers() || m_fit != 201) return;
  m_verts[static_cast<size_t>(index)].bulge = r;
  SetModified(1);
}

void CEntPolyline::PutVerOnCurve(int index, int32_t on) {
  if (index < 0 || index >= GetNumVers() || m_fit != 202) return;
  SetOnCurve(&m_verts[static_cast<size_t>(index)], on);
  SetModified(1);
}

void CEntPolyline::PutStartW(int index, double w) { PutVertexWidth(index, w, false); }
void CEntPolyline::PutEndW(int index, double w) { PutVertexWidth(index, w, true); }

// Serves both ends of the segment, with the flag choosing the field. The width is stored as a
// float, but the comparison below uses the double as it was passed in.
void CEntPolyline::PutVertexWidth(int index, double w, bool end) {
  if (index < 0 || index >= GetNumVers()) return;
  vdVertex& v = m_verts[static_cast<size_t>(index)];
  (end ? v.end_width : v.start_width) = static_cast<float>(w);
  // A width other than the constant one ends the constant state, and the properties window then
  // shows "*" for the width. An equal width leaves both flags as they were.
  if (w != Extra().const_width) {
    m_constFlag = 0;
    m_varyFlag = 1;
  }
  SetModified(1);
}

void CEntPolyline::PutWidth(double w) {
  // Zero, negative and NaN widths all fail this test and leave the entity untouched.
  if (!(w > 0)) return;
  EditExtra().const_width = w;
  m_constFlag = 1;
  for (vdVertex& v : m_verts) v.start_width = v.end_width = static_cast<float>(w);
  SetModified(1);
}

int CEntPolyline::PutNumVers(int n) {
  if (n < 2 || n > kVdGenCapacity) return 0;
  // The former vertices are discarded, not resized: after the call there are n default vertices
  // for the caller to fill in. A count out of range returns 0 and keeps the old list.
  m_verts.assign(static_cast<size_t>(n), vdVertex{});
  // Fit 8 needs a handle list one entry longer than the vertex list, so a new vertex count calls
  // for a new handle list.
  if (m_fit == 8) BuildDefaultHandles();
  return n;
}

void CEntPolyline::PutVer(int index, const vdVertex& v) {
  if (index < 0 || index >= GetNumVers()) return;
  m_verts[static_cast<size_t>(index)] = v;
  SetModified(1);
}

void CEntPolyline::PutVerPoint(int index, const MPOINT& p) {
  if (index < 0 || index >= GetNumVers()) return;
  vdVertex& v = m_verts[static_cast<size_t>(index)];
  v.x = p.x;
  v.y = p.y;
  v.z = p.z;
  SetModified(1);
}

void CEntPolyline::PutX(int index, double val) {
  if (index < 0 || index >= GetNumVers()) return;
  m_verts[static_cast<size_t>(index)].x = val;
  SetModified(1);
}
void CEntPolyline::PutY(int index, double val) {
  if (index < 0 || index >= GetNumVers()) return;
  m_verts[static_cast<size_t>(index)].y = val;
  SetModified(1);
}
void CEntPolyline::PutZ(int index, double val) {
  if (index < 0 || index >= GetNumVers()) return;
  m_verts[static_cast<size_t>(index)].z = val;
  SetModified(1);
}

void CEntPolyline::PutVerFlag(int index, int flag) {
  if (index < 0 || index >= GetNumVers()) return;
  m_verts[static_cast<size_t>(index)].flag = flag ? 1 : 0;
  SetModified(1);
}

void CEntPolyline::PutHandle(int index, const vdHandle& h) {
  if (index < 0 || index >= GetNumVers() || m_fit != 8) return;
  // A list of any other length does not belong to the present vertices. It is replaced by default
  // handles before the one entry is written.
  if (Extra().handles.size() != m_verts.size() + 1) BuildDefaultHandles();
  EditExtra().handles[static_cast<size_t>(index)] = h;
  SetModified(1);
}

void CEntPolyline::PutKnots(const double* values, int k) {
  // A count of zero or less removes the knots. A positive count without values gives uniform
  // knots, so k = 4 with a null pointer stores four times 1.0.
  if (k <= 0) m_extra.Change([](vdPolylineExtra& x) { x.knots.clear(); });
  else if (values) EditExtra().knots.assign(values, values + k);
  else EditExtra().knots.assign(static_cast<size_t>(k), 1.0);
  SetModified(1);
}

void CEntPolyline::PutSpareRealA(double v) {
  // Zero is accepted; negative values and NaN are ignored without marking the entity modified.
  if (!(v >= 0)) return;
  m_extra.Change([&](vdPolylineExtra& x) { x.spare_a = v; });
  SetModified(1);
}
void CEntPolyline::PutSpareRealB(double v) {
  if (!(v >= 0)) return;
  m_extra.Change([&](vdPolylineExtra& x) { x.spare_b = v; });
  SetModified(1);
}

int CEntPolyline::GetVerFlag(int index) const {
  return (index >= 0 && index < GetNumVers()) ? m_verts[static_cast<size_t>(index)].flag : 0;
}

vdFace CEntPolyline::GetFace(int index) const {
  // An index out of range gives an empty face, so callers need no bounds check of their own.
  return (index >= 0 && index < static_cast<int>(Extra().faces.size())) ? Extra().faces[static_cast<size_t>(index)] : vdFace{};
}

// ------------------------------------------------------------- vertex lists

int CEntPolyline::InsertVer(int index) {
  const int n = GetNumVers();
  if (n >= kMaxVertices || index < 0 || index >= n) return 0;
  // The change is made on a copy because SetVertices takes a whole list.
  vdVertexList v = m_verts;
  // The new vertex starts as a copy of the one at index, so it inherits z, bulge, widths and flag.
  // Only x and y are computed below.
  vdVertex nv = v[static_cast<size_t>(index)];
  // After the last vertex there is no next one to halve towards, so the last chord is extended by
  // half: (0, 0), (4, 0) gets a new vertex at (6, 0). A single vertex is its own predecessor and
  // is simply doubled.
  if (index == n - 1) {
    const vdVertex& prev = v[static_cast<size_t>(n > 1 ? n - 2 : n - 1)];
    nv.x = nv.x + (nv.x - prev.x) / 2;
    nv.y = nv.y + (nv.y - prev.y) / 2;
  } else {
    const vdVertex& next = v[static_cast<size_t>(index) + 1];
    // Between two vertices the new one lies halfway in x and y: (0, 0) and (4, 0) give (2, 0).
    nv.x = (nv.x + next.x) / 2;
    nv.y = (nv.y + next.y) / 2;
  }
  v.insert(v.begin() + index + 1, nv);
  // The handles have to be saved before SetVertices, which replaces them with default ones.
  std::vector<vdHandle> old = Extra().handles;
  SetVertices(v.data(), static_cast<int>(v.size()), true);
  if (m_fit == 8 && m_verts.size() == v.size()) {
    // The default handles were rebuilt; every vertex that was there keeps its own.
    for (int i = 0; i < static_cast<int>(old.size()) && i < n; ++i) {
      // Handles behind the insertion point shift by one. With index 1 of four vertices, handles 0
      // and 1 stay, 2 goes to 3 and 3 to 4, and the new vertex at 2 keeps its default handle.
      size_t to = static_cast<size_t>(i <= index ? i : i + 1);
      if (to < EditExtra().handles.size()) EditExtra().handles[to] = old[static_cast<size_t>(i)];
    }
  }
  SetModified(1);
  return 1;
}

int CEntPolyline::DeleteVer(int index) {
  const int n = GetNumVers();
  // Three vertices are the least from which one can go, so a deletion always leaves at least two.
  if (n < 3 || index < 0 || index >= n) return 0;
  vdVertexList v = m_verts;
  v.erase(v.begin() + index);
  std::vector<vdHandle> old = Extra().handles;
  SetVertices(v.data(), static_cast<int>(v.size()), true);
  // The saved handles are used only if they matched the old vertices. Taking one out keeps the
  // list one longer than the vertices: 4 vertices with 5 handles become 3 with 4.
  if (m_fit == 8 && m_verts.size() == v.size() && old.size() == static_cast<size_t>(n) + 1) {
    old.erase(old.begin() + index);
    EditExtra().handles = old;
  }
  SetModified(1);
  return 1;
}

// -------------------------------------------------------------------- grips

int CEntPolyline::SegmentCount() const {
  const int n = GetNumVers();
  if (n < 2) return 0;
  // A closed polyline has one more segment, from the last vertex back to the first. Callers find a
  // segment's end with (index + 1) % n for that reason.
  return m_closed ? n : n - 1;
}

// Has to agree with GetGrips, which fills exactly this many entries: GetGrip sizes its buffer by
// this count. Four vertices with one arc among the segments give 5 grips.
int CEntPolyline::GetNumGrips() {
  const int n = GetNumVers();
  switch (m_fit) {
    case 8: return 3 * n;
    case 99: return n + 2;
    case 5: case 6: case 201: case 202: return n;
    default: {
      int bulged = 0;
      // The loop runs over segments, not vertices, so a bulge on the last vertex of an open
      // polyline adds no grip.
      for (int i = 0; i < SegmentCount(); ++i)
        if (m_verts[static_cast<size_t>(i)].bulge != 0) ++bulged;
      return n + bulged;
    }
  }
}

namespace {
// The XY distance of a tangent grip from its vertex: a quarter of the first (last) chord.
double TangentReach(const MPOINT& a, const MPOINT& b) {
  double d = std::hypot(b.x - a.x, b.y - a.y);
  // A chord of no length would put the grip on top of its vertex, where it has no direction, so
  // the reach is then 1.
  return d == 0 ? 1 : d / 3.999;
}
}  // namespace

void CEntPolyline::GetStartTanPoint(MPOINT* pt) const {
  *pt = {};
  const int n = GetNumVers();
  if (n < 1) return;
  // With a single vertex both points are the same, and TangentReach then answers 1.
  MPOINT p[2] = {vdVertexPoint(m_verts[0]), vdVertexPoint(m_verts[n > 1 ? 1 : 0])};
  vdWcsToOcsPoints(p, 2, Normal());
  double l = TangentReach(p[0], p[1]);
  // The start grip lies behind the first vertex, against the tangent. From (0, 0) towards (4, 0)
  // with tangent (1, 0) it is at about (-1, 0). The tangent is applied in object coordinates,
  // hence the conversions around this line.
  MPOINT t{p[0].x - l * StartTan().x, p[0].y - l * StartTan().y, p[0].z};
  vdOcsToWcsPoints(&t, 1, Normal());
  *pt = t;
}

void CEntPolyline::GetEndTanPoint(MPOINT* pt) const {
  *pt = {};
  const int n = GetNumVers();
  if (n < 1) return;
  MPOINT p[2] = {vdVertexPoint(m_verts[static_cast<size_t>(n > 1 ? n - 2 : 0)]), vdVertexPoint(m_verts[static_cast<size_t>(n - 1)])};
  vdWcsToOcsPoints(p, 2, Normal());
  double l = TangentReach(p[0], p[1]);
  // The end grip lies ahead of the last vertex, along the tangent, so the sign is opposite to that
  // of the start grip.
  MPOINT t{p[1].x + l * EndTan().x, p[1].y + l * EndTan().y, p[1].z};
  vdOcsToWcsPoints(&t, 1, Normal());
  *pt = t;
}

// The caller provides room for GetNumGrips() points. The vertices come first, then the extra grips
// of the fit kind, and ApplyGrip decodes an index by this same order.
void CEntPolyline::GetGrips(MPOINT* g) {
  const int n = GetNumVers();
  for (int i = 0; i < n; ++i) g[i] = vdVertexPoint(m_verts[static_cast<size_t>(i)]);
  int k = n;
  if (m_fit == 8) {
    // Handle angles and lengths are polar values in the object plane, so the ends are computed
    // around converted vertices and each pair is turned back into world coordinates.
    std::vector<MPOINT> o(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) o[static_cast<size_t>(i)] = g[i];
    vdWcsToOcsPoints(o.data(), n, Normal());
    for (int i = 0; i < n; ++i) {
      // A vertex without a stored handle is treated as having a default one, so the number of
      // grips stays at three per vertex.
      vdHandle h = static_cast<size_t>(i) < Extra().handles.size() ? Extra().handles[static_cast<size_t>(i)] : vdHandle{};
      vdPlanePolarPointTo(o[static_cast<size_t>(i)], &g[k], h.in_angle, h.in_length, 0);
      vdPlanePolarPointTo(o[static_cast<size_t>(i)], &g[k + 1], h.out_angle, h.out_length, 0);
      vdOcsToWcsPoints(&g[k], 2, Normal());
      k += 2;
    }
  } else if (m_fit == 99) {
    GetStartTanPoint(&g[n]);
    GetEndTanPoint(&g[n + 1]);
  } else if (!IsKnownFit(m_fit)) {
    for (int i = 0; i < SegmentCount(); ++i)
      if (m_verts[static_cast<size_t>(i)].bulge != 0) GetSegMidPoint(i, &g[k++]);
  }
}

int CEntPolyline::GetGrip(int index, MPOINT* pt, int* kind) {
  // The kind is written for vertex grips; for the others it stays as the caller set it.
  if (index >= 0 && index < GetNumVers()) {  // a vertex: no need to build every grip
    *pt = vdVertexPoint(m_verts[static_cast<size_t>(index)]);
    if (kind) *kind = 1;
    return 1;
  }
  const int count = GetNumGrips();
  if (index < 0 || index >= count) return 0;
  std::vector<MPOINT> g(static_cast<size_t>(count));
  GetGrips(g.data());
  *pt = g[static_cast<size_t>(index)];
  if (kind && index < GetNumVers()) *kind = 1;
  return 1;
}

int CEntPolyline::GetSegMidPoint(int index, MPOINT* pt) const {
  *pt = {};
  const int n = GetNumVers();
  if (index < 0 || index >= SegmentCount()) return 0;
  MPOINT p[2] = {vdVertexPoint(m_verts[static_cast<size_t>(index)]), vdVertexPoint(m_verts[static_cast<size_t>((index + 1) % n)])};
  vdWcsToOcsPoints(p, 2, Normal());
  // The middle of the chord is taken in the object plane, at the height of the segment's first
  // vertex.
  MPOINT m{(p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2, p[0].z};
  double b = m_verts[static_cast<size_t>(index)].bulge;
  if (b != 0) {
    double chord = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y);
    // The arc's middle lies at right angles to the chord, half the chord times the bulge away.
    // From (0, 0) to (4, 0) with bulge 1 this is (2, -2); a negative bulge gives a negative
    // distance and lands on the left side.
    double a = vdGetAngle(p[0].x, p[0].y, p[1].x, p[1].y) - kVdPi / 2;
    vdPlanePolarPointTo(m, &m, a, chord / 2 * b, 0);
  }
  vdOcsToWcsPoints(&m, 1, Normal());
  *pt = m;
  return 1;
}

int CEntPolyline::GetSnapMidPoint(int index, MPOINT* pt) const {
  // Curves of the known fit kinds offer no segment midpoint. On refusal the caller's point is not
  // written.
  if (IsKnownFit(m_fit) || index < 0 || index >= SegmentCount()) return 0;
  const int n = GetNumVers();
  if (m_verts[static_cast<size_t>(index)].bulge != 0) return GetSegMidPoint(index, pt);
  MPOINT a = vdVertexPoint(m_verts[static_cast<size_t>(index)]), b = vdVertexPoint(m_verts[static_cast<size_t>((index + 1) % n)]);
  *pt = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
  return 1;
}

// The reverse of GetSegMidPoint: finds the bulge of the arc from the segment's start through q to
// its end. The point q is expected in object coordinates, while the stored vertices are converted
// here.
double CEntPolyline::BulgeFromArcPoint(int index, const MPOINT& q) const {
  if (index < 0 || index >= SegmentCount()) return 0;
  const int n = GetNumVers();
  MPOINT p[2] = {vdVertexPoint(m_verts[static_cast<size_t>(index)]), vdVertexPoint(m_verts[static_cast<size_t>((index + 1) % n)])};
  vdWcsToOcsPoints(p, 2, Normal());
  double cx, cy;
  // Without a circle through the three points the result is 0, a straight segment.
  if (!vdCircleCentre3P(p[0].x, p[0].y, q.x, q.y, p[1].x, p[1].y, &cx, &cy)) return 0;
  double r = std::hypot(q.x - cx, q.y - cy);
  double mx = (p[0].x + p[1].x) / 2, my = (p[0].y + p[1].y) / 2;
  double d = std::hypot(cx - mx, cy - my);
  double half = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y) / 2;
  // Coinciding ends have no chord to relate the height to, and the division below would be by
  // zero.
  if (half == 0) return 0;
  // The cross product of the chord and the vector to the point: positive on the left of the chord
  // direction, negative on the right, zero on it.
  auto side = [&](double x, double y) {
    return (p[1].x - p[0].x) * (y - p[0].y) - (p[1].y - p[0].y) * (x - p[0].x);
  };
  double sq = side(q.x, q.y), sc = side(cx, cy);
  // If q and the centre lie on the same side, the arc is larger than a half circle and its height
  // is r + d. For (0, 0) to (4, 0) through (2, -4) the centre is (2, -1.5), r is 2.5 and d is 1.5,
  // so the height is 4 and the bulge 2.
  double sagitta = (sq > 0) == (sc > 0) && sc != 0 ? r + d : r - d;
  double b = sagitta / half;
  return sq > 0 ? -b : b;  // a point left of the chord direction gives a clockwise arc
}

// Holds what the edits below may change, so that a preview can be undone. An edit that touches
// another field needs that field added here, in SaveShape and in Finish.
struct CEntPolyline::Shape {
  vdVertexList verts;
  MPOINT normal, start_tan, end_tan;
  std::vector<vdHandle> handles;
  double const_width;
};

CEntPolyline::Shape CEntPolyline::SaveShape() const {
  return {m_verts, Normal(), StartTan(), EndTan(), Extra().handles, Extra().const_width};
}

// The common end of every grip edit and transform. Without a display the change stays and the
// entity is marked modified; with one, the changed entity is drawn once and the saved shape is put
// back.
void CEntPolyline::Finish(CDisplay* disp, const Shape& s) {
  if (!disp) {
    SetModified(1);
    return;
  }
  // The drawing comes before the restore, since it reads the changed state from the entity itself.
  vdDrawPreview(disp, this);
  m_verts = s.verts;
  StoreNormal(s.normal);
  m_extra.Change([&](vdPolylineExtra& x) {
    x.start_tan = s.start_tan;
    x.end_tan = s.end_tan;
    x.handles = s.handles;
    x.const_width = s.const_width;
  });
}

// While a tangent grip is dragged, the line from the dragged point to its end
// vertex (both in the object coordinate system) follows the cursor.
void CEntPolyline::TangentRubberLine(CDisplay* disp, MPOINT a, MPOINT b) const {
  // A committed edit has no display and draws no line. The points are passed by value because they
  // are converted in place.
  if (!disp || !vdEngine().active_view) return;
  vdOcsToWcsPoints(&a, 1, Normal());
  vdOcsToWcsPoints(&b, 1, Normal());
  vdEngine().active_view->DrawRubberLine(disp, a, b);
}

// Applies one grip's displacement d, given in object coordinates. Vertex moves go into o, which
// the caller writes back; tangents, handles and bulges are changed in the entity directly.
void CEntPolyline::ApplyGrip(CDisplay* disp, int index, const MPOINT& d, std::vector<MPOINT>& o, bool multi) {
  const int n = GetNumVers();
  if (index < 0) return;
  if (index < n) {
    MPOINT& v = o[static_cast<size_t>(index)];
    v = vdAdd(v, d);
    // In a closed curve of fit 99 the first and last vertex share one position, so moving either
    // takes the other along.
    if (m_fit == 99 && m_closed && n > 1) {
      if (index == 0) o[static_cast<size_t>(n - 1)] = v;
      else if (index == n - 1) o[0] = v;
    }
    return;
  }
  if (m_fit == 99 && n >= 2) {
    if (index == n) {
      double l = TangentReach(o[0], o[1]);
      // The grip's place is rebuilt from the present tangent before d is added. The new tangent
      // points from the grip to the vertex: dragging a grip from (-1, 0) to (0, -1) around a start
      // at (0, 0) gives (0, 1).
      MPOINT t{o[0].x - l * StartTan().x + d.x, o[0].y - l * StartTan().y + d.y, o[0].z};
      double a = vdGetAngle(t.x, t.y, o[0].x, o[0].y);
      TangentRubberLine(disp, t, o[0]);
      const MPOINT start{std::cos(a), std::sin(a), 0};
      // A closed curve keeps one tangent for both ends, so that it runs smoothly through the
      // joint.
      SetTangents(start, m_closed ? start : EndTan());
    } else if (index == n + 1) {
      const MPOINT& a0 = o[static_cast<size_t>(n - 2)];
      const MPOINT& a1 = o[static_cast<size_t>(n - 1)];
      double l = TangentReach(a0, a1);
      MPOINT t{a1.x + l * EndTan().x + d.x, a1.y + l * EndTan().y + d.y, a1.z};
      // The end grip lies ahead of the vertex, so the angle is measured from the vertex to the
      // grip, the other way round than at the start.
      double a = vdGetAngle(a1.x, a1.y, t.x, t.y);
      TangentRubberLine(disp, a1, t);
      const MPOINT end{std::cos(a), std::sin(a), 0};
      SetTangents(m_closed ? end : StartTan(), end);
    }
    return;
  }
  if (m_fit == 8 && index < 3 * n) {
    if (Extra().handles.size() != m_verts.size() + 1) BuildDefaultHandles();
    // Handle grips follow the vertices in pairs, incoming first. With four vertices, grip 6 gives
    // k = 1 and an even offset, which is the incoming handle of vertex 1.
    int k = (index - n) / 2;
    bool incoming = ((index - n) % 2) == 0;
    vdHandle& h = EditExtra().handles[static_cast<size_t>(k)];
    const MPOINT& v = o[static_cast<size_t>(k)];
    MPOINT hp;
    // The handle is turned from polar values into a point, moved by d, and turned back into angle
    // and length around its vertex.
    vdPlanePolarPointTo(v, &hp, incoming ? h.in_angle : h.out_angle, incoming ? h.in_length : h.out_length, 0);
    hp = vdAdd(hp, d);
    double a = vdGetAngle(v.x, v.y, hp.x, hp.y);
    float len = static_cast<float>(std::hypot(hp.x - v.x, hp.y - v.y));
    if (incoming) {
      // An incoming handle dragged nearly opposite the outgoing one lines up with it.
      const float pi = 3.1415927f;
      double out = h.out_angle;
      // The opposite direction may lie half a turn above or below, so both are tried. With out =
      // pi and a = 0.05 the difference is 0.05, under the tolerance, and a becomes 0.
      if (std::fabs(a + pi - out) < kFiveDegrees) a = out - pi;
      else if (std::fabs(out + pi - a) < kFiveDegrees) a = out + pi;
      h.in_angle = static_cast<float>(a);
      h.in_length = len;
    } else {
      h.out_angle = static_cast<float>(a);
      h.out_length = len;
    }
    return;
  }
  // When several grips move together, the arc midpoints are left alone: the bulge is relative to
  // the chord, so the arc follows its ends.
  if (!IsKnownFit(m_fit) && !multi) {
    int k = index - n, seg = -1;
    // The counter goes down only on bulged segments, in the order GetGrips lists them. With four
    // vertices and arcs on segments 1 and 3, grip 5 starts at k = 1 and finds segment 3.
    for (int i = 0; i < SegmentCount(); ++i)
      if (m_verts[static_cast<size_t>(i)].bulge != 0 && k-- == 0) {
        seg = i;
        break;
      }
    if (seg < 0) return;
    MPOINT mid;
    GetSegMidPoint(seg, &mid);
    vdWcsToOcsPoints(&mid, 1, Normal());
    // A result of 0 makes the segment straight, and with that its midpoint grip is gone.
    m_verts[static_cast<size_t>(seg)].bulge = BulgeFromArcPoint(seg, vdAdd(mid, d));
  }
}

namespace {
std::vector<MPOINT> ToOcs(std::span<const vdVertex> v, const MPOINT& normal) {
  std::vector<MPOINT> o;
  o.reserve(v.size());
  for (const vdVertex& x : v) o.push_back(vdVertexPoint(x));
  vdWcsToOcsPoints(o.data(), static_cast<int>(o.size()), normal);
  return o;
}
// Only the coordinates are written back, so bulges, widths and flags stay. The points are taken by
// value because the conversion overwrites them.
void FromOcs(std::vector<MPOINT> o, vdVertexList* v, const MPOINT& normal) {
  vdOcsToWcsPoints(o.data(), static_cast<int>(o.size()), normal);
  for (size_t i = 0; i < o.size() && i < v->size(); ++i) {
    (*v)[i].x = o[i].x;
    (*v)[i].y = o[i].y;
    (*v)[i].z = o[i].z;
  }
}
}  // namespace

void CEntPolyline::MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) {
  // Subtype 4 ignores a grip drag entirely, preview included.
  if (m_subtype == 4) return;
  Shape s = SaveShape();
  std::vector<MPOINT> o = ToOcs(m_verts, Normal());
  MPOINT d{dx, dy, dz};
  // The displacement goes through the same conversion as the vertices, so the two can be added in
  // object coordinates.
  vdWcsToOcsPoints(&d, 1, Normal());
  // The bulge of an arc midpoint grip is computed from the stored vertices.
  ApplyGrip(disp, index, d, o, false);
  FromOcs(o, &m_verts, Normal());
  Finish(disp, s);
}

void CEntPolyline::MoveGrips(CDisplay* disp, const int* idx, int count, double dx, double dy, double dz) {
  Shape s = SaveShape();
  std::vector<MPOINT> o = ToOcs(m_verts, Normal());
  MPOINT d{dx, dy, dz};
  vdWcsToOcsPoints(&d, 1, Normal());
  // A null index list moves nothing, but the edit still ends in Finish.
  for (int i = 0; i < count && idx; ++i) ApplyGrip(disp, idx[i], d, o, true);
  FromOcs(o, &m_verts, Normal());
  Finish(disp, s);
}

void CEntPolyline::Move(CDisplay* disp, double dx, double dy, double dz) {
  Shape s = SaveShape();
  // Normal, tangents, handles and bulges do not depend on the position, so only the vertices
  // change.
  for (vdVertex& v : m_verts) {
    v.x += dx;
    v.y += dy;
    v.z += dz;
  }
  Finish(disp, s);
}

void CEntPolyline::Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) {
  Shape s = SaveShape();
  MPOINT ax = axis ? *axis : MPOINT{0, 0, 1};
  vdNormalize(&ax, 1e-12);
  MPOINT n = Normal();
  // The normal is a direction, so it turns without a centre; the vertices below turn about the
  // given one.
  vdRotatePointOcs(&n, nullptr, angle, ax);
  SetNormal(n.x, n.y, n.z);
  for (vdVertex& v : m_verts) {
    MPOINT p = vdVertexPoint(v);
    vdRotatePointOcs(&p, centre, angle, ax);
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
  }
  if (m_fit == 99) {
    MPOINT tans[2] = {StartTan(), EndTan()};
    for (MPOINT& t : tans) {
      double b = std::atan2(t.y, t.x);
      // Tangents come out with unit length in the plane: (1, 0) turned by a quarter turn gives (0,
      // 1). Their z is kept.
      t = {std::cos(b + angle), std::sin(b + angle), t.z};
    }
    SetTangents(tans[0], tans[1]);
  } else if (m_fit == 8) {
    for (vdHandle& h : EditExtra().handles) {
      h.in_angle = static_cast<float>(vdNormalizeAngle(h.in_angle + angle));
      h.out_angle = static_cast<float>(vdNormalizeAngle(h.out_angle + angle));
    }
  }
  Finish(disp, s);
}

void CEntPolyline::Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) {
  Shape s = SaveShape();
  MPOINT b = base ? *base : MPOINT{};
  for (vdVertex& v : m_verts) {
    // Distances from the base point are scaled: x = 3 with base 1 and factor 2 becomes 5. A null
    // base means the origin.
    v.x = (v.x - b.x) * f.x + b.x;
    v.y = (v.y - b.y) * f.y + b.y;
    v.z = (v.z - b.z) * f.z + b.z;
  }
  if (m_fit == 8)
    for (vdHandle& h : EditExtra().handles) {
      // Lengths inside the plane have a single value, so the handles here and the constant width
      // below take the x factor. Handle angles stay as they are.
      h.in_length = static_cast<float>(h.in_length * f.x);
      h.out_length = static_cast<float>(h.out_length * f.x);
    }
  m_extra.Change([&](vdPolylineExtra& x) { x.const_width *= f.x; });
  Finish(disp, s);
}

void CEntPolyline::Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane) {
  Shape s = SaveShape();
  const MPOINT pn = MirrorPlane(plane);
  const MPOINT old_normal = Normal();
  MPOINT n = Normal();
  // The intercept is 0 here because a direction has no position; the vertices are mirrored with
  // the real one.
  vdMirrorPointOcs(&n, slope, 0, pn);
  SetNormal(n.x, n.y, n.z);
  const int count = GetNumVers();
  // Must use the old normal explicitly, since Normal() already returns the mirrored one at this
  // point.
  std::vector<MPOINT> old_ocs = ToOcs(m_verts, old_normal);
  std::vector<MPOINT> mv(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    mv[static_cast<size_t>(i)] = vdVertexPoint(m_verts[static_cast<size_t>(i)]);
    vdMirrorPointOcs(&mv[static_cast<size_t>(i)], slope, intercept, pn);
  }
  std::vector<MPOINT> new_ocs = mv;
  vdWcsToOcsPoints(new_ocs.data(), count, Normal());
  // Takes a point from the old object system through world coordinates and the mirror into the new
  // object system. Handles and tangents need this whole path because the plane's axes can change
  // with the normal.
  auto mirrored_ocs = [&](MPOINT p_old_ocs) {
    vdOcsToWcsPoints(&p_old_ocs, 1, old_normal);
    vdMirrorPointOcs(&p_old_ocs, slope, intercept, pn);
    vdWcsToOcsPoints(&p_old_ocs, 1, Normal());
    return p_old_ocs;
  };
  if (m_fit == 8 && Extra().handles.size() >= static_cast<size_t>(count)) {
    for (int i = 0; i < count; ++i) {
      vdHandle& h = EditExtra().handles[static_cast<size_t>(i)];
      const MPOINT& v0 = old_ocs[static_cast<size_t>(i)];
      const MPOINT& v1 = new_ocs[static_cast<size_t>(i)];
      MPOINT hin, hout;
      vdPlanePolarPointTo(v0, &hin, h.in_angle, h.in_length, 0);
      vdPlanePolarPointTo(v0, &hout, h.out_angle, h.out_length, 0);
      hin = mirrored_ocs(hin);
      hout = mirrored_ocs(hout);
      // Angles and lengths are measured anew between the mirrored vertex and the mirrored handle
      // end, not derived from the old angles.
      h.in_angle = static_cast<float>(vdGetAngle(v1.x, v1.y, hin.x, hin.y));
      h.in_length = static_cast<float>(std::hypot(hin.x - v1.x, hin.y - v1.y));
      h.out_angle = static_cast<float>(vdGetAngle(v1.x, v1.y, hout.x, hout.y));
      h.out_length = static_cast<float>(std::hypot(hout.x - v1.x, hout.y - v1.y));
    }
  } else {
    // A reflection swaps the side on which an arc bulges, hence the sign change. The other kinds
    // keep a radius or a flag in this field, which must not be negated.
    if (m_fit == 0)
      for (vdVertex& v : m_verts) v.bulge = -v.bulge;
    if (m_fit == 99 && count > 0) {
      // A tangent is mirrored as the tip of an arrow starting at its vertex; subtracting the
      // mirrored vertex gives the new direction.
      MPOINT st = mirrored_ocs(vdAdd(old_ocs[0], StartTan()));
      MPOINT en = mirrored_ocs(vdAdd(old_ocs[static_cast<size_t>(count - 1)], EndTan()));
      SetTangents(vdSub(st, new_ocs[0]), vdSub(en, new_ocs[static_cast<size_t>(count - 1)]));
    }
  }
  for (int i = 0; i < count; ++i) {
    vdVertex& v = m_verts[static_cast<size_t>(i)];
    v.x = mv[static_cast<size_t>(i)].x;
    v.y = mv[static_cast<size_t>(i)].y;
    v.z = mv[static_cast<size_t>(i)].z;
  }
  Finish(disp, s);
}

// ------------------------------------------------------- picking and snaps

double CEntPolyline::GetDist(const MPOINT& pt, MPOINT* nearest) {
  // The distance is measured on the screen, which needs an active editor. Subtypes other than 1
  // and 2 cannot be picked this way.
  if (!vdEngine().active_editor || (m_subtype != 1 && m_subtype != 2)) return kVdNoDistance;
  std::vector<MPOINT> pts = Generated(*this);
  if (pts.empty()) return kVdNoDistance;
  // Measuring in screen units keeps picking equally tight at every zoom. The nearest point goes
  // back to the caller in model coordinates.
  for (MPOINT& p : pts) p = vdToScreen(p);
  MPOINT q;
  double pos;
  double d = vdDistToPolyline(pts.data(), static_cast<int>(pts.size()), vdToScreen(pt), &q, &pos);
  if (nearest) *nearest = vdToModel(q);
  return d;
}

int CEntPolyline::ContainPoint(double x, double y, const CCADUCS* ucs) const {
  std::vector<MPOINT> pts = Generated(*this);
  if (pts.size() < 3) return 0;
  // The outline is brought into the caller's coordinate system, since x and y are given there. A
  // null or world system needs no conversion.
  if (ucs && !ucs->IsWCS()) ucs->WCSToUCS(pts.data(), static_cast<int>(pts.size()));
  return vdPointInPolygon(pts.data(), static_cast<int>(pts.size()), {x, y, 0}) == 1;
}

int CEntPolyline::GetPerpPoints(const MPOINT& dp, MPOINT* out, int* count, int capacity) const {
  *count = 0;
  const int n = GetNumVers();
  bool found = false;
  for (int i = 0; i < SegmentCount(); ++i) {
    MPOINT a = vdVertexPoint(m_verts[static_cast<size_t>(i)]), b = vdVertexPoint(m_verts[static_cast<size_t>((i + 1) % n)]);
    MPOINT sa = vdToScreen(a), sb = vdToScreen(b);
    // A segment seen end-on, or one without length, has no direction on the screen to drop a
    // perpendicular on.
    if (sa.x == sb.x && sa.y == sb.y) continue;
    MPOINT foot;
    double dist;
    if (vdProjectOnSegment(sa, sb, dp, &foot, &dist) != 0) continue;  // 0: the foot lies within
    MPOINT m = vdToModel(foot);
    double chord = std::hypot(b.x - a.x, b.y - a.y);
    // The foot was found on the screen, so its height is interpolated along the segment: halfway
    // between z 0 and z 10 it is 5. A vertical segment takes the height of its start.
    m.z = chord > 0 ? a.z + (b.z - a.z) * std::hypot(m.x - a.x, m.y - a.y) / chord : a.z;
    found = true;
    // A full buffer drops further feet, but the return value still reports that one was found.
    if (*count < capacity) out[(*count)++] = m;
  }
  return found ? 1 : 0;
}

// ------------------------------------------------------- properties window

namespace {
// The comparison is exact. An empty list counts as equal with radius 0, and r holds the first
// radius even when the answer is false.
bool AllRadiiEqual(std::span<const vdVertex> v, double* r) {
  *r = v.empty() ? 0 : v[0].bulge;
  for (const vdVertex& x : v)
    if (x.bulge != *r) return false;
  return true;
}
}  // namespace

void CEntPolyline::ShowProps(CDrawing*) {
  vdPropSink* w = vdGetPropSink();
  if (!w || (m_subtype != 1 && m_subtype != 2)) return;
  const bool closed = m_closed != 0, filled = (m_flags & kEfFilled) != 0, border = (m_flags & kEfBorder) != 0;
  w->AddHeader(28651);
  w->AddRowInt(422, 28715, GetNumVers(), true);
  w->AddRowInt(423, 28716, m_fit, false);
  w->AddRowInt(421, 28714, m_closed, false);
  // The last argument is true for a row that cannot be edited, as for the count, length and area.
  // The rows depend on each other: filling needs a closed outline, a border needs filling, and row
  // 212 needs both filling and border.
  w->AddRowInt(210, 28615, filled ? 1 : 0, !closed);
  w->AddRowInt(211, 28616, border ? 1 : 0, !(filled && closed));
  w->SetRowMode(212, !(filled && border));
  // A "*" stands for a value that differs from vertex to vertex, here and in the elevation and
  // radius rows.
  if (m_constFlag) w->AddRowDouble(432, 28723, Extra().const_width, false);
  else w->AddTextRow(432, 28723, "*", false);
  if (IsAtElevation()) w->AddRowDouble(433, 28724, m_elevation, false);
  else w->AddTextRow(433, 28724, "*", false);
  if (m_fit == 201) {
    double r;
    if (AllRadiiEqual(m_verts, &r)) w->AddRowDouble(434, 28664, r, false);
    else w->AddTextRow(434, 28664, "*", false);
  }
  if (m_fit == 99) {
    const MPOINT &st = StartTan(), &en = EndTan();
    const double t[6] = {st.x, st.y, st.z, en.x, en.y, en.z};
    // The order, start x, y, z and then end x, y, z, is the one SetProp relies on when it turns a
    // row number back into a component.
    for (int i = 0; i < 6; ++i) w->AddRowDouble(424 + i, 28717 + i, t[i], false);
  }
  w->AddRowDouble(430, 28661, GetLength(), true);
  if (closed) w->AddRowDouble(431, 28662, GetArea(), true);
  w->AddTextRow(504, 50176, vdLoadString(50176), false);
  w->AddTextRow(505, 50177, vdLoadString(50177), false);
}

int CEntPolyline::SetProp(CDrawing* dwg, int id, const char* text) {
  vdPropSink* w = vdGetPropSink();
  const char* t = text ? text : "";
  // Both readings are made before the row is known. Text that is not a number reads as 0, and so
  // does a null text.
  const long iv = std::strtol(t, nullptr, 10);
  const double dv = std::strtod(t, nullptr);
  // Reads the flags at the time of the call, so it has to run after the setter to show the new
  // dependencies.
  auto refresh_fill = [&]() {
    if (!w) return;
    const bool c = m_closed != 0, f = (m_flags & kEfFilled) != 0, b = (m_flags & kEfBorder) != 0;
    w->SetRowMode(210, !c);
    w->SetRowMode(211, !(f && c));
    w->SetRowMode(212, !(f && b));
  };
  switch (id) {
    case 210:
      PutFilled(iv != 0);
      if (w) w->SetRowInt(211, 0);
      refresh_fill();
      return 1;
    case 211:
      PutBorder(iv != 0);
      refresh_fill();
      return 1;
    case 421:
      PutClosed(iv != 0);
      if (w) {
        w->SetRowInt(210, 0);
        w->SetRowInt(211, 0);
      }
      refresh_fill();
      return 1;
    case 423:
      PutFit(static_cast<int>(iv));
      if (w) {
        // Tangent rows are open only for fit 99 and the radius row only for 201. They are tested
        // against m_fit rather than the entered number, because PutFit turns an unknown kind into
        // 0.
        for (int i = 0; i < 6; ++i) {
          w->SetRowDouble(424 + i, 0);
          w->SetRowMode(424 + i, m_fit != 99);
        }
        w->SetRowDouble(434, 0);
        w->SetRowMode(434, m_fit != 201);
      }
      return 1;
    case 424: case 425: case 426: case 427: case 428: case 429: {
      MPOINT tan = id < 427 ? StartTan() : EndTan();
      double* c[3] = {&tan.x, &tan.y, &tan.z};
      *c[(id - 424) % 3] = dv;
      if (id < 427) SetTangents(tan, EndTan());
      else SetTangents(StartTan(), tan);
      SetModified(1);
      if (w) {
        int first = id < 427 ? 424 : 427;
        w->SetRowDouble(first, tan.x);
        w->SetRowDouble(first + 1, tan.y);
        w->SetRowDouble(first + 2, tan.z);
      }
      return 1;
    }
    case 432:
      if (dv > 0) PutWidth(dv);
      // The row is rewritten from the stored width, so a refused entry such as -1 is replaced by
      // the width still in force.
      if (w) w->SetRowDouble(432, Extra().const_width);
      return 1;
    case 433:
      PutElevation(dv);
      return 1;
    case 434:
      PutRadius(dv);
      if (w) w->SetRowDouble(434, m_verts.empty() ? 0 : m_verts[0].bulge);
      return 1;
    case 505:
      if (auto list = vdEngine().polyline_vertices_list) list(dwg, this);
      return 0;
    case 504:
      // The dialog applies its own edits; the row itself changes nothing.
      if (auto dialog = vdEngine().polyline_vertex_dialog) dialog(dwg, this, 0);
      return 0;
    default: return 0;
  }
}

int CEntPolyline::GripCommand(void*, int command, int index) {
  // Only vertex grips take these commands; tangent, handle and arc grips have higher indices and
  // return 0.
  if (index < 0 || index >= GetNumVers()) return 0;
  switch (command) {
    case 331: InsertVer(index); return 1;
    case 332:
      // With two vertices left nothing is deleted, yet the command still counts as handled.
      if (GetNumVers() > 2) DeleteVer(index);
      return 1;
    case 333:  // on the active editor
      if (auto dialog = vdEngine().polyline_vertex_dialog) return dialog(nullptr, this, index);
      return 0;
    default: return 0;
  }
}
