/*
 * Joins two picked entities at a corner, rounded where a radius applies, by building replacements
 * and erasing the originals. vdFillet checks the pair, moves the picks into the frame f and hands
 * over to LineLine, LineArc, ArcArc or PolyPair, which measure in the frame's plan and write back
 * world points. Replacements take over the ids and properties of their sources. A pair that
 * succeeds ends in Commit, which swaps old for new as one undo step and returns 1; a refusal
 * erases any replacements already made and returns 0.
 */
#include "commands/fillet.h"

#include <cmath>
#include <string>
#include <vector>

#include "editor/cmd_state.h"
#include "commands/sf_array.h"
#include "commands/tool_create.h"
#include "db/ent_arc.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/ucs.h"
#include "editor/dwg_edit.h"
#include "editor/profile.h"
#include "db/vector_geom.h"


namespace {

constexpr int kPrompt = 30174;
constexpr double kStep = 0.08726646259971647;  // 5 degrees: the longest chord of a fillet arc in a polyline

// Distance in plan: heights are ignored, so points above one another count as the same place.
double Plan(const MPOINT& a, const MPOINT& b) { return std::hypot(b.x - a.x, b.y - a.y); }
// Counter-clockwise turn from a to b, both within one turn from 0: from 350 to 10 degrees is 20.
// Equal angles give a full turn, not 0.
double Ccw(double a, double b) { return a < b ? b - a : b + kVdTwoPi - a; }
// Corrects by one turn at most, which is enough for the difference of two atan2 results: 270
// degrees becomes -90.
double Pm(double a) {  // into -pi..pi
  if (a > kVdPi) a -= kVdTwoPi;
  if (a < -kVdPi) a += kVdTwoPi;
  return a;
}

// In this file 61008 goes with ends that give no usable corner and 61007 with a radius too large
// for them.
void Message(CDwgEdit* d, int id) {
  vdShowPromptId(d, kPrompt, id);
  vdEngine().fillet_message_shown = 1;
}

// Crossing of the infinite plan lines a and b: the point on b (height along b); 3 or 4 when they cross.
bool CrossLines(const MPOINT& a0, const MPOINT& a1, const MPOINT& b0, const MPOINT& b1, MPOINT* on_b) {
  const MPOINT A[2] = {a0, a1}, B[2] = {b0, b1};
  const int r = vdIntersectLines3D(A, B, on_b);
  return r == 3 || r == 4;
}

// Compares axis directions only, each matrix entry within 0.001; a different origin does not
// matter. An entity with no UCS, or one whose id is not found, is compared through a default
// matrix.
bool UcsAgrees(CDwgEdit* d, const CEntity* e, const CCADUCS& f) {
  CCADUCS* u = e->m_ucsId ? d->GetUCSByID(e->m_ucsId) : nullptr;
  const vdMat3 m = u ? u->GetRotMat() : vdMat3{}, g = f.GetRotMat();
  for (int i = 0; i < 9; ++i)
    if (std::fabs(m.m[i] - g.m[i]) > 0.001) return false;
  return true;
}

// Takes the new entity out of the index before its id changes to that of the source. From here
// both carry the same id, until Commit erases the source or Discard the replacement.
template <typename T>
T* Adopt(CDwgEdit* d, T* made, const CEntity* src) {
  d->UnindexEntity(made);
  made->SetID(src->GetID());
  made->InheritProps(*src, true, false, d);
  return made;
}

// Starts as an exact copy; the caller moves the ends. Null when the source's layer id leads to no
// layer.
CEntLine* ReplLine(CDwgEdit* d, CEntLine* s) {
  CLayer* layer = d->GetLayerByID(s->m_layerId);
  if (!layer) return nullptr;
  CEntLine* l = Adopt(d, layer->NewLine(d->NextEntityID(), 0), s);
  l->PutPoint1(s->m_p1);
  l->PutPoint2(s->m_p2);
  return l;
}

// An ellipse arc stays one: the kind of the source is kept.
CEntArc* ReplArc(CDwgEdit* d, CEntArc* s, bool reversed) {
  CLayer* layer = d->GetLayerByID(s->m_layerId);
  if (!layer) return nullptr;
  CEntArc* a = Adopt(d, layer->NewArc(d->NextEntityID(), s->m_kind == 3 ? 3 : 2), s);
  a->PutCenter(s->m_center);
  a->PutRadHor(s->m_rx);
  a->PutRadVer(s->m_ry);
  a->PutRotAngle(s->m_rotation);
  a->PutSector(s->m_sector);
  a->PutStartAngle(s->m_start);
  a->PutAngle(s->m_sweep);
  // The rest of the code moves only an arc's end, so an arc picked near its start is turned round:
  // start 0 and sweep 90 degrees become start 90 and sweep -90, the same curve.
  if (reversed) {
    a->PutStartAngle(s->GetEndAngle());
    a->PutAngle(-s->m_sweep);
  }
  return a;
}

CEntPolyline* ReplPline(CDwgEdit* d, CEntPolyline* s) {
  CLayer* layer = d->GetLayerByID(s->m_layerId);
  if (!layer) return nullptr;
  CEntPolyline* p = Adopt(d, layer->NewPolyline(d->NextEntityID(), 2), s);
  p->PutElevation(s->m_elevation);
  p->SetVertices(s->Vertices().data(), s->GetNumVers(), true);
  return p;
}

// Either pointer may be null, so a pair of which only one was made can be passed as it is.
void Discard(CEntity* a, CEntity* b) {
  if (a) a->Erase();
  if (b) b->Erase();
}

int Commit(CDwgEdit* d, CEntity* e1, CEntity* r1, CEntity* e2, CEntity* r2, CEntity* arc) {
  // The replacements carry the picked entities' flags: in a block being edited
  // they join it, or they would be nowhere.
  vdJoinEditedBlock(d, r1);
  vdJoinEditedBlock(d, r2);
  e1->Erase();
  e2->Erase();
  CUndoStack& u = vdCmdOf(d)->undo;
  // The flag is 1 for an erased source and 0 for a new entity. All records go in before
  // PushExtend, so that one undo brings both sources back and removes the replacements and the
  // arc.
  u.AddData(CUndoData{e1, 1, {0, 0, 0}});
  u.AddData(CUndoData{r1, 0, {0, 0, 0}});
  u.AddData(CUndoData{e2, 1, {0, 0, 0}});
  u.AddData(CUndoData{r2, 0, {0, 0, 0}});
  if (arc) u.AddData(CUndoData{arc, 0, {0, 0, 0}});
  u.PushExtend();
  d->modified = 1;
  return 1;
}

// The centre is stored in the arc's own plane coordinates and has to pass through its normal to
// become a world point.
MPOINT CentreWorld(CDwgEdit* d, const CEntArc* a) {
  MPOINT c = a->m_center;
  d->OcsToWcs(&c, 1, *a->GetNormalPt());
  return c;
}

// The arc's moving end (its end) goes to the world point p; the start stays and
// the turning sense is kept.
void SweepTo(CDwgEdit* d, CEntArc* a, MPOINT p) {
  d->WcsToOcs(&p, 1, *a->GetNormalPt());
  const double s = vdNormalizeAngle(a->m_start);
  // Arc angles count from the rotated axis, so the rotation is taken off before comparing with
  // m_start.
  const double t = vdNormalizeAngle(std::atan2(p.y - a->m_center.y, p.x - a->m_center.x) - a->m_rotation);
  double sw = Ccw(s, t);
  // A clockwise arc takes the complement: from 90 to 30 degrees counter-clockwise is 300, so its
  // sweep becomes -60.
  if (a->m_sweep < 0 && sw > 0) sw -= kVdTwoPi;
  a->PutAngle(sw);
}

// What the pair functions share. Measuring is done in the frame through U, and W takes results
// back to the world; f is held by reference and must outlive the context.
struct Ctx {
  CDwgEdit* d;
  const CCADUCS& f;
  bool view_mode;
  MPOINT pk[2];  // picks in the frame
  MPOINT W(const MPOINT& p) const { return f.UCSToWCS(p); }
  MPOINT U(const MPOINT& p) const { return f.WCSToUCS(p); }
};

// ------------------------------------------------------------------ lines and arcs

int LineLine(const Ctx& c, CEntLine* l1, CEntLine* l2, double r) {
  const MPOINT a0 = c.U(l1->m_p1), a1 = c.U(l1->m_p2), b0 = c.U(l2->m_p1), b1 = c.U(l2->m_p2);
  MPOINT c1, c2;
  if (!CrossLines(a0, a1, b0, b1, &c2)) {
    Message(c.d, 61008);
    return 0;
  }
  // The same crossing with the lines swapped: c1 has the height of the first line and c2 that of
  // the second, so lines that cross only in plan each keep their own height.
  if (!CrossLines(b0, b1, a0, a1, &c1)) return 0;
  const MPOINT k1 = vdKeptEnd(a0, a1, c1, c.pk[0]), k2 = vdKeptEnd(b0, b1, c2, c.pk[1]);
  // Room on each line from the kept end to the corner, and w, the length the fillet takes from it:
  // r / tan(t / 2) for an angle t between the kept parts. A radius of 2 takes 2 at a right angle
  // and about 3.46 at 60 degrees.
  const double d1 = Plan(k1, c1), d2 = Plan(k2, c2);
  double w = r;
  if (r > 0) {
    if (d1 > 1e-9 && d2 > 1e-9) {
      const double dot = ((k1.x - c1.x) * (k2.x - c2.x) + (k1.y - c1.y) * (k2.y - c2.y)) / (d1 * d2);
      const double t = std::acos(dot < -1 ? -1 : dot > 1 ? 1 : dot);
      if (t > 1e-6 && t < kVdPi - 1e-6) w = r / std::tan(t / 2);
    }
    if (d1 < w || d2 < w) {
      Message(c.d, 61007);
      return 0;
    }
  }
  CEntLine* r1 = ReplLine(c.d, l1);
  CEntLine* r2 = ReplLine(c.d, l2);
  if (!r1 || !r2) {
    Discard(r1, r2);
    return 0;
  }
  // The kept end becomes point 1 whichever end it was, so a replacement may run the other way from
  // its source.
  r1->PutPoint1(c.W(k1));
  r2->PutPoint1(c.W(k2));
  // A radius of zero or less makes a sharp corner, each line ending at its own height.
  if (!(r > 0)) {
    r1->PutPoint2(c.W(c1));
    r2->PutPoint2(c.W(c2));
    return Commit(c.d, l1, r1, l2, r2, nullptr);
  }
  auto toward = [](const MPOINT& from, const MPOINT& to, double len) {
    const double l = Plan(from, to);
    return MPOINT{from.x + (to.x - from.x) * len / l, from.y + (to.y - from.y) * len / l, from.z};
  };
  // The arc touches each line at distance w from the corner, and its centre is where the
  // perpendiculars at those two points cross. With the corner at (0,0), kept ends (10,0) and
  // (0,10) and radius 2, the points are (2,0) and (0,2) and the centre is (2,2).
  const MPOINT t1 = toward(k1, c1, d1 - w), t2 = toward(k2, c2, d2 - w);
  const MPOINT n1{t1.x - (c1.y - k1.y), t1.y + (c1.x - k1.x), t1.z}, n2{t2.x - (c2.y - k2.y), t2.y + (c2.x - k2.x), t2.z};
  MPOINT centre;
  if (!CrossLines(t1, n1, t2, n2, &centre)) {
    Discard(r1, r2);
    return 0;
  }
  const double rad = Plan(centre, t1);
  // The fillet arc is made as every arc is (current layer and properties, the
  // edited block, the last point), in the plane of the frame, its angles in the
  // arc's own coordinates; it is undone with the fillet, not by a record of its own.
  const MPOINT z = vdMat3Column(c.f.GetRotMat(), 2);
  MPOINT pts[3] = {c.W(centre), c.W(t1), c.W(t2)};
  MPOINT ocs[3] = {pts[0], pts[1], pts[2]};
  c.d->WcsToOcs(ocs, 3, z);
  const double s = std::atan2(ocs[1].y - ocs[0].y, ocs[1].x - ocs[0].x);
  CEntArc* arc = nullptr;
  {
    // Lives only for this block, so that later creations are recorded as usual.
    vdCreateUnrecorded unrecorded;
    // Pm picks the shorter way round. In the example above, with the frame on the world axes, the
    // arc starts at -90 degrees and the end lies at 180; the difference of 270 becomes a sweep of
    // -90.
    arc = vdAddArc(c.d, pts[0], rad, s, Pm(std::atan2(ocs[2].y - ocs[0].y, ocs[2].x - ocs[0].x) - s), z);
  }
  if (!arc) {
    Discard(r1, r2);
    return 0;
  }
  // t1 and t2 carry the heights of the kept ends, so the trimmed ends are given the height of
  // their corner here.
  r1->PutPoint2(c.W(MPOINT{t1.x, t1.y, c1.z}));
  r2->PutPoint2(c.W(MPOINT{t2.x, t2.y, c2.z}));
  return Commit(c.d, l1, r1, l2, r2, arc);
}

// True when the pick is nearer the arc's start. ReplArc then turns the arc round, which makes the
// picked end the one SweepTo moves.
bool Reversed(const Ctx& c, const CEntArc* a, const MPOINT& pick) {
  MPOINT s, e;
  a->GetStartPoint(&s);
  a->GetEndPoint(&e);
  return Plan(c.U(s), pick) < Plan(c.U(e), pick);
}

// Line and arc meet in a sharp corner; no radius is passed in. line_first says which pick belongs
// to the line and keeps the undo records in picking order.
int LineArc(const Ctx& c, CEntLine* l, CEntArc* a, bool line_first) {
  const MPOINT& lpick = c.pk[line_first ? 0 : 1];
  const MPOINT& apick = c.pk[line_first ? 1 : 0];
  CEntLine* rl = ReplLine(c.d, l);
  CEntArc* ra = ReplArc(c.d, a, Reversed(c, a, apick));
  if (!rl || !ra) {
    Discard(rl, ra);
    return 0;
  }
  const MPOINT cf = c.U(CentreWorld(c.d, a));
  const MPOINT p0 = c.U(l->m_p1), p1 = c.U(l->m_p2);
  MPOINT dir{p1.x - p0.x, p1.y - p0.y, 0};
  const double len = std::hypot(dir.x, dir.y);
  MPOINT hits[2];
  // The direction must have unit length for vdIntersectLineCircle, and a line that is a mere point
  // in plan counts as no crossing.
  const int n = len > 0 ? vdIntersectLineCircle(p0, MPOINT{dir.x / len, dir.y / len, 0}, cf, a->m_rx, hits) : 0;
  if (n < 1) {
    Discard(rl, ra);
    return 0;
  }
  // Of two crossings the one nearer the first pick wins, whichever entity that pick was on; a
  // tangent line has only one.
  MPOINT p = n == 2 && Plan(hits[1], c.pk[0]) < Plan(hits[0], c.pk[0]) ? hits[1] : hits[0];
  p.z = cf.z;
  const MPOINT w = c.W(p);
  SweepTo(c.d, ra, w);
  // The line's end nearer its own pick moves to the crossing, and the other end stays.
  if (Plan(p0, lpick) < Plan(p1, lpick)) rl->PutPoint1(w);
  else rl->PutPoint2(w);
  return line_first ? Commit(c.d, l, rl, a, ra, nullptr) : Commit(c.d, a, ra, l, rl, nullptr);
}

// m_rotation is read as an angle in the frame. In View mode vdFillet has already refused arcs
// whose axes differ from the frame's.
vdEllipse2 EllipseOf(const Ctx& c, const CEntArc* a) {
  const MPOINT cf = c.U(CentreWorld(c.d, a));
  const double ux = std::cos(a->m_rotation), uy = std::sin(a->m_rotation);
  return vdEllipse2{cf.x, cf.y, ux, uy, -uy, ux, a->m_rx, a->m_ry};
}

int ArcArc(const Ctx& c, CEntArc* a1, CEntArc* a2) {
  CEntArc* r1 = ReplArc(c.d, a1, Reversed(c, a1, c.pk[0]));
  CEntArc* r2 = ReplArc(c.d, a2, Reversed(c, a2, c.pk[1]));
  if (!r1 || !r2) {
    Discard(r1, r2);
    return 0;
  }
  MPOINT hits[4];
  // Only a plain pair of crossings is accepted: none, one, three or four refuse the fillet.
  if (vdIntersectEllipses(EllipseOf(c, a1), EllipseOf(c, a2), hits) != 2) {
    Discard(r1, r2);
    return 0;
  }
  MPOINT p = Plan(hits[0], c.pk[0]) < Plan(hits[1], c.pk[0]) ? hits[0] : hits[1];
  // Both arcs are swept to one point, taken at the height of the first arc's centre.
  p.z = c.U(CentreWorld(c.d, a1)).z;
  SweepTo(c.d, r1, c.W(p));
  SweepTo(c.d, r2, c.W(p));
  return Commit(c.d, a1, r1, a2, r2, nullptr);
}

// ------------------------------------------------------------------ polyline ends

// One side of a polyline pair: a polyline end or a line, with its end segment
// from the far point to the moving end (frame).
struct Side {
  CEntity* e = nullptr;
  CEntPolyline* pl = nullptr;  // null for a line
  // True when the moving end is vertex 0, so that the end segment is stored from end to far,
  // against the direction used here.
  bool first_end = false;
  MPOINT far{}, end{}, pick{};
  double bulge = 0;  // of the end segment, as stored
  MPOINT mid{};      // arc midpoint of a bulged end segment (frame)
};

Side MakeSide(const Ctx& c, CEntity* e, const MPOINT& pick) {
  Side s;
  s.e = e;
  s.pick = pick;
  if (e->GetType() == kEntLine) {
    // A provisional order: which end of a line stays is known only once the corner is, and
    // PolyPair swaps the two if needed.
    auto* l = static_cast<CEntLine*>(e);
    s.far = c.U(l->m_p1);
    s.end = c.U(l->m_p2);
    return s;
  }
  s.pl = static_cast<CEntPolyline*>(e);
  const auto& v = s.pl->Vertices();
  const int n = int(v.size());
  const MPOINT v0 = c.U(vdVertexPoint(v[0])), vn = c.U(vdVertexPoint(v[size_t(n - 1)]));
  // The polyline end nearer the pick moves, and a tie goes to the first vertex. At least two
  // vertices are needed, which vdFillet checks.
  s.first_end = !(Plan(vn, pick) < Plan(v0, pick));
  const int end = s.first_end ? 0 : n - 1, nb = s.first_end ? 1 : n - 2;
  s.end = c.U(vdVertexPoint(v[size_t(end)]));
  s.far = c.U(vdVertexPoint(v[size_t(nb)]));
  // A segment's bulge is stored at the vertex where it starts: 0 for the first segment, n - 2 for
  // the last.
  const int seg = s.first_end ? 0 : n - 2;
  s.bulge = v[size_t(seg)].bulge;
  if (s.bulge != 0) {
    MPOINT m;
    s.pl->GetSegMidPoint(seg, &m);
    s.mid = c.U(m);
  }
  return s;
}

// Bulge of the end segment from the far vertex to a new end on its circle; keep when there is no circle.
double BulgeOnCircle(const Side& s, const MPOINT& new_end) {
  double cx, cy, r;
  if (!vdCircle3P(s.far.x, s.far.y, s.mid.x, s.mid.y, s.end.x, s.end.y, &cx, &cy, &r)) return s.bulge;
  const double a = vdNormalizeAngle(std::atan2(s.far.y - cy, s.far.x - cx));
  const double e = vdNormalizeAngle(std::atan2(new_end.y - cy, new_end.x - cx));
  // The walk here goes from far to end. At the first end the segment is stored the other way, so
  // the sign is turned for the calculation and turned back on return.
  const double sign = s.first_end ? -s.bulge : s.bulge;
  const double swept = sign > 0 ? Ccw(a, e) : Ccw(e, a);
  // A bulge is the tangent of a quarter of the swept angle. An arc of 90 degrees has about 0.414;
  // moving its end along the circle to 180 degrees gives 1.
  double b = std::tan(swept / 4);
  if (sign < 0) b = -b;
  return s.first_end ? -b : b;
}

// The height of the plan point p on the end segment's line.
double HeightOn(const Side& s, const MPOINT& p) {
  const double l2 = (s.end.x - s.far.x) * (s.end.x - s.far.x) + (s.end.y - s.far.y) * (s.end.y - s.far.y);
  // t is not limited to 0..1, so beyond the end the slope goes on: heights 0 and 4 over a length
  // of 10 give 6 at 15. A segment with no length in plan gives the height of far.
  const double t = l2 > 0 ? ((p.x - s.far.x) * (s.end.x - s.far.x) + (p.y - s.far.y) * (s.end.y - s.far.y)) / l2 : 0;
  return s.far.z + t * (s.end.z - s.far.z);
}

// Fillet arc points from the tangent point on segment 1 to that on segment 2: 0,
// 1 degenerate, 2 radius too large.
int FilletArcPoints(const MPOINT& p1, const MPOINT& v1, const MPOINT& p2, const MPOINT& v2, double r,
                    std::vector<MPOINT>* out) {
  // p1 and p2 are the fixed ends, v1 and v2 the shared corner at the height of each segment.
  const double b = Plan(p1, v1), c = Plan(p2, v2);
  if (b < 1e-9 || c < 1e-9) return 1;
  const double u1x = (p1.x - v1.x) / b, u1y = (p1.y - v1.y) / b, u2x = (p2.x - v2.x) / c, u2y = (p2.y - v2.y) / c;
  const double dot = u1x * u2x + u1y * u2y;
  const double a = std::acos(dot < -1 ? -1 : dot > 1 ? 1 : dot);
  // Segments folded onto each other or running straight on have no corner to round, and the
  // tangent below would give no usable length.
  if (a < 1e-6 || a > kVdPi - 1e-6) return 1;
  const double m = r / std::tan(a / 2);
  if (b < m || c < m) return 2;
  const double bx = u1x + u2x, by = u1y + u2y, B = std::hypot(bx, by);
  if (B < 1e-12) return 1;
  // The centre lies on the bisector, r / sin(a / 2) from the corner; dividing by B makes the
  // bisector unit length. For a right angle and radius 2 the tangent points are 2 from the corner
  // and the centre about 2.83.
  const double k = r / std::sin(a / 2) / B;
  const MPOINT centre{v1.x + k * bx, v1.y + k * by, 0};
  const MPOINT t1{v1.x + m * u1x, v1.y + m * u1y, v1.z + (p1.z - v1.z) * m / b};
  const MPOINT t2{v2.x + m * u2x, v2.y + m * u2y, v2.z + (p2.z - v2.z) * m / c};
  const double s = std::atan2(t1.y - centre.y, t1.x - centre.x);
  const double sweep = Pm(std::atan2(t2.y - centre.y, t2.x - centre.x) - s);
  // Chords span at most 5 degrees, with at least two of them. A corner of 92 degrees turns the arc
  // through 88, which makes 18 chords and 19 points.
  int n = int(std::ceil(std::fabs(sweep) / kStep));
  if (n < 2) n = 2;
  out->clear();
  for (int i = 0; i <= n; ++i) {
    const double t = s + sweep * i / n;
    out->push_back(MPOINT{centre.x + r * std::cos(t), centre.y + r * std::sin(t), t1.z + (t2.z - t1.z) * i / n});
  }
  // The ends are set to the exact tangent points, free of sine and cosine rounding, because the
  // other entity is trimmed to the last one.
  out->front() = t1;
  out->back() = t2;
  return 0;
}

// The end vertex of the polyline replaced by the arc points (world), first end: reversed.
std::vector<vdVertex> Splice(const std::vector<vdVertex>& v, bool first_end, const std::vector<MPOINT>& arc) {
  const vdVertex& end = first_end ? v.front() : v.back();
  auto rec = [&](const MPOINT& p) {
    // New vertices copy the replaced end vertex, which keeps its other properties. The bulge is
    // cleared because the chords are straight.
    vdVertex x = end;
    x.x = p.x, x.y = p.y, x.z = p.z;
    x.bulge = 0;
    return x;
  };
  std::vector<vdVertex> out;
  if (first_end) {
    // The arc points run from this polyline outwards. In front of the first vertex they go in
    // backwards, so that the tangent point on this polyline ends up beside the old second vertex.
    for (auto it = arc.rbegin(); it != arc.rend(); ++it) out.push_back(rec(*it));
    out.insert(out.end(), v.begin() + 1, v.end());
  } else {
    out.assign(v.begin(), v.end() - 1);
    for (const MPOINT& p : arc) out.push_back(rec(p));
  }
  return out;
}

void MoveEnd(std::vector<vdVertex>* v, bool first_end, const MPOINT& w) {
  vdVertex& x = first_end ? v->front() : v->back();
  x.x = w.x, x.y = w.y, x.z = w.z;
}

int PolyPair(const Ctx& c, CEntity* e1, CEntity* e2, double r) {
  Side s[2] = {MakeSide(c, e1, c.pk[0]), MakeSide(c, e2, c.pk[1])};
  MPOINT corner[2];
  // corner[i] is the crossing at the height of side i, hence one call for each order of the pair.
  if (!CrossLines(s[0].far, s[0].end, s[1].far, s[1].end, &corner[1])) {
    Message(c.d, 61008);
    return 0;
  }
  if (!CrossLines(s[1].far, s[1].end, s[0].far, s[0].end, &corner[0])) return 0;
  const bool bulged = (s[0].pl && s[0].bulge != 0) || (s[1].pl && s[1].bulge != 0);
  if (bulged && c.view_mode && (!UcsAgrees(c.d, e1, c.f) || !UcsAgrees(c.d, e2, c.f))) return 0;

  if (bulged) {
    // Corner only: the crossing of the end arcs (or an arc and a line) nearer the first pick.
    auto circle = [&](const Side& x, MPOINT* centre, double* rad) {
      return vdCircle3P(x.far.x, x.far.y, x.mid.x, x.mid.y, x.end.x, x.end.y, &centre->x, &centre->y, rad) != 0;
    };
    MPOINT hits[4];
    int n = 0;
    bool tie_second = false;
    const bool b0 = s[0].pl && s[0].bulge != 0, b1 = s[1].pl && s[1].bulge != 0;
    if (b0 && b1) {
      MPOINT c0, c1;
      double r0, r1;
      if (circle(s[0], &c0, &r0) && circle(s[1], &c1, &r1))
        n = vdIntersectEllipses(vdEllipse2{c0.x, c0.y, 1, 0, 0, 1, r0, r0}, vdEllipse2{c1.x, c1.y, 1, 0, 0, 1, r1, r1},
                                hits);
      // When both ends are arcs and the crossings are equally far from the first pick, the second
      // is taken; with an arc and a line it is the first.
      tie_second = true;
    } else {
      const Side& arc = b0 ? s[0] : s[1];
      const Side& str = b0 ? s[1] : s[0];
      MPOINT cc;
      double rr;
      const double len = Plan(str.far, str.end);
      if (circle(arc, &cc, &rr) && len > 0)
        n = vdIntersectLineCircle(str.far, MPOINT{(str.end.x - str.far.x) / len, (str.end.y - str.far.y) / len, 0}, cc,
                                  rr, hits);
    }
    if (n != 2) return 0;
    const double d0 = Plan(hits[0], c.pk[0]), d1 = Plan(hits[1], c.pk[0]);
    const MPOINT p = d1 < d0 || (tie_second && d1 == d0) ? hits[1] : hits[0];
    corner[0] = corner[1] = p;
    for (int i = 0; i < 2; ++i) {
      const bool arc_end = s[i].pl && s[i].bulge != 0;
      // An arc segment gives the corner the height of its far vertex; a straight one gives the
      // height its slope reaches there.
      corner[i].z = arc_end ? s[i].far.z : HeightOn(s[i], p);
    }
    // Two polyline ends meet at their corner only; against a line the radius
    // still rounds the corner (the arc from the chord to the crossing).
    if (s[0].pl && s[1].pl) r = 0;
  }

  // The kept end of a line is its end farther from its corner.
  for (int i = 0; i < 2; ++i)
    if (!s[i].pl) {
      // A line from 0 to 10 with its corner at 8 keeps the end at 0. With equal distances the end
      // farther from the pick stays.
      const double df = Plan(s[i].far, corner[i]), de = Plan(s[i].end, corner[i]);
      bool keep_far = df > de || (df == de && Plan(s[i].far, s[i].pick) >= Plan(s[i].end, s[i].pick));
      if (!keep_far) std::swap(s[i].far, s[i].end);
    }

  std::vector<MPOINT> arc;
  int into = -1;  // the polyline that takes the arc points
  if (r > 0) {
    // LineLine handles two lines, so at least one side is a polyline here. If both are, the first
    // takes the arc and the second is only trimmed.
    into = s[0].pl ? 0 : 1;
    const int other = 1 - into;
    const int res = FilletArcPoints(s[into].far, corner[into], s[other].far, corner[other], r, &arc);
    if (res != 0) {
      Message(c.d, res == 2 ? 61007 : 61008);
      return 0;
    }
    for (MPOINT& p : arc) p = c.W(p);
  }

  CEntity* rep[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i)
    rep[i] = s[i].pl ? static_cast<CEntity*>(ReplPline(c.d, s[i].pl))
                     : static_cast<CEntity*>(ReplLine(c.d, static_cast<CEntLine*>(s[i].e)));
  if (!rep[0] || !rep[1]) {
    Discard(rep[0], rep[1]);
    return 0;
  }
  for (int i = 0; i < 2; ++i) {
    // The side without the arc points ends at the last of them, its own tangent point. With no
    // radius each side goes to the corner at its own height.
    const MPOINT target = r > 0 && i != into ? arc.back() : c.W(corner[i]);
    if (!s[i].pl) {
      auto* l = static_cast<CEntLine*>(rep[i]);
      // Both points are written, because the swap above may have exchanged the line's ends.
      l->PutPoint1(c.W(s[i].far));
      l->PutPoint2(target);
      continue;
    }
    auto* pl = static_cast<CEntPolyline*>(rep[i]);
    std::vector<vdVertex> v = pl->CopyVertices();
    if (s[i].bulge != 0 && bulged) {
      // The new bulge keeps the end segment on its old circle and goes to the vertex where that
      // segment starts.
      const double nb = BulgeOnCircle(s[i], corner[i]);
      (s[i].first_end ? v.front() : v[v.size() - 2]).bulge = nb;
    }
    if (r > 0 && i == into) v = Splice(v, s[i].first_end, arc);
    else MoveEnd(&v, s[i].first_end, target);
    pl->SetVertices(v.data(), int(v.size()), true);
  }
  return Commit(c.d, e1, rep[0], e2, rep[1], nullptr);
}

}  // namespace

// An end is on the pick's side when both lie in the same direction from the corner. With ends
// (0,0) and (10,0), corner (4,0) and pick (7,1), only the second qualifies and is kept. If both or
// neither do, the end farther from the corner stays, then the one farther from the pick, then e1.
MPOINT vdKeptEnd(const MPOINT& e1, const MPOINT& e2, const MPOINT& corner, const MPOINT& pick) {
  auto side = [&](const MPOINT& e) {
    return (e.x - corner.x) * (pick.x - corner.x) + (e.y - corner.y) * (pick.y - corner.y) > 0;
  };
  const bool s1 = side(e1), s2 = side(e2);
  if (s1 != s2) return s1 ? e1 : e2;
  const double d1 = Plan(e1, corner), d2 = Plan(e2, corner);
  if (d1 != d2) return d1 > d2 ? e1 : e2;
  return Plan(e2, pick) > Plan(e1, pick) ? e2 : e1;
}

// The line is infinite and d must be of unit length, as the quadratic assumes it. From (-5,0)
// along +x, a circle of radius 3 about the origin gives b = -5, cc = 16 and disc = 9, so the hits
// are at distances 2 and 8: (-3,0) and (3,0). Two hits come in order along d; heights are set to
// 0.
int vdIntersectLineCircle(const MPOINT& o, const MPOINT& d, const MPOINT& c, double r, MPOINT out[2]) {
  const double wx = o.x - c.x, wy = o.y - c.y;
  const double b = d.x * wx + d.y * wy, cc = wx * wx + wy * wy - r * r;
  const double disc = b * b - cc;
  if (disc > 1e-8) {
    const double q = std::sqrt(disc);
    out[0] = MPOINT{o.x + (-b - q) * d.x, o.y + (-b - q) * d.y, 0};
    out[1] = MPOINT{o.x + (-b + q) * d.x, o.y + (-b + q) * d.y, 0};
    return 2;
  }
  // Within 1e-8 of zero the line counts as tangent, and the single hit is the point of the line
  // nearest the centre.
  if (disc >= -1e-8) {
    out[0] = MPOINT{o.x - b * d.x, o.y - b * d.y, 0};
    return 1;
  }
  return 0;
}

namespace {

// The crossings found walking ellipse a: where the implicit value of b changes
// sign between two samples, refined by bisection. Two crossings closer together
// than one sample step of a are not seen; tangent contacts are not found.
int WalkEllipse(const vdEllipse2& a, const vdEllipse2& b, MPOINT out[4]) {
  auto at = [&](double t) {
    const double cu = a.ru * std::cos(t), sv = a.rv * std::sin(t);
    return MPOINT{a.cx + cu * a.ux + sv * a.vx, a.cy + cu * a.uy + sv * a.vy, 0};
  };
  // Below 0 inside b, 0 on it and above 0 outside, so a change of sign means a has crossed b.
  auto f = [&](double t) {
    const MPOINT p = at(t);
    const double dx = p.x - b.cx, dy = p.y - b.cy;
    const double u = (dx * b.ux + dy * b.uy) / b.ru, v = (dx * b.vx + dy * b.vy) / b.rv;
    return u * u + v * v - 1;
  };
  // Steps of a quarter of a degree of the parameter.
  constexpr int kSamples = 1440;
  int n = 0;
  double t0 = 0, f0 = f(0);
  for (int i = 1; i <= kSamples && n < 4; ++i) {
    const double t1 = kVdTwoPi * i / kSamples, f1 = f(t1);
    if ((f0 < 0) != (f1 < 0)) {
      double lo = t0, hi = t1, flo = f0;
      for (int k = 0; k < 60; ++k) {
        const double mid = (lo + hi) / 2, fm = f(mid);
        // Keeps the half in which the sign still changes.
        if ((fm < 0) == (flo < 0)) lo = mid, flo = fm;
        else hi = mid;
      }
      out[n++] = at((lo + hi) / 2);
    }
    t0 = t1;
    f0 = f1;
  }
  return n;
}

}  // namespace

int vdIntersectEllipses(const vdEllipse2& a, const vdEllipse2& b, MPOINT out[4]) {
  // Radii must be above zero, since the walk divides by them.
  if (!(a.ru > 0 && a.rv > 0 && b.ru > 0 && b.rv > 0)) return 0;
  // A small ellipse crosses a large one within a fraction of the large one's
  // turn: walking each in turn finds the crossings whichever comes first.
  const int n = WalkEllipse(a, b, out);
  MPOINT other[4];
  // The two results are never merged, which would list a crossing twice: the walk that found more
  // replaces the other, and a tie keeps the first.
  const int m = n < 4 ? WalkEllipse(b, a, other) : 0;
  if (m <= n) return n;
  for (int i = 0; i < m; ++i) out[i] = other[i];
  return m;
}

// Returns 1 when the pair was replaced and 0 when nothing was joined. The radius counts only for
// lines and polylines; pairs with an arc ignore it.
int vdFillet(CDwgEdit* d, CEntity* e1, CEntity* e2, const MPOINT picks[2], double radius, const CCADUCS& f) {
  if (!d || !e1 || !e2 || !picks || e1 == e2) return 0;
  const std::string mode = vdProfileGetString(d->settings_path, "Fillet", "Projection", "View");
  // The picks are turned into frame points once, here. pk[0] belongs to e1 and pk[1] to e2
  // throughout.
  Ctx c{d, f, mode == "View", {f.WCSToUCS(picks[0]), f.WCSToUCS(picks[1])}};
  const int t1 = e1->GetType(), t2 = e2->GetType();
  for (CEntity* e : {e1, e2}) {
    const int t = e->GetType();
    if (t != kEntLine && t != kEntPolyline && t != kEntArc) return 0;
    if (t == kEntPolyline) {
      auto* p = static_cast<CEntPolyline*>(e);
      // A polyline needs a free end to move, so closed ones are refused, as are fitted ones and
      // subtypes other than 1 and 2.
      if (p->m_closed || p->m_fit != 0 || p->GetNumVers() < 2 || (p->m_subtype != 1 && p->m_subtype != 2)) return 0;
    }
    if (t == kEntArc && static_cast<CEntArc*>(e)->m_kind == 1) return 0;
  }
  if (!c.view_mode) {
    // UCS mode: every point that takes part lies at one height in the frame.
    CSFArray<MPOINT> pts;
    for (CEntity* e : {e1, e2}) {
      if (e->GetType() == kEntLine) {
        pts.Add(c.U(static_cast<CEntLine*>(e)->m_p1));
        pts.Add(c.U(static_cast<CEntLine*>(e)->m_p2));
      } else if (e->GetType() == kEntPolyline) {
        for (const vdVertex& v : static_cast<CEntPolyline*>(e)->Vertices()) pts.Add(c.U(vdVertexPoint(v)));
      } else {
        // One point is enough for an arc here: its start stands for its height.
        MPOINT s;
        static_cast<CEntArc*>(e)->GetStartPoint(&s);
        pts.Add(c.U(s));
      }
    }
    // Heights are compared with the first point, so one at 0.002 above it refuses the pair. View
    // mode skips this and works in plan.
    for (const MPOINT& p : pts)
      if (std::fabs(p.z - pts[0].z) > 0.001) return 0;
  }
  const bool arcs = t1 == kEntArc || t2 == kEntArc;
  if (arcs && c.view_mode && (!UcsAgrees(d, e1, f) || !UcsAgrees(d, e2, f))) return 0;
  if (t1 == kEntArc && t2 == kEntArc) return ArcArc(c, static_cast<CEntArc*>(e1), static_cast<CEntArc*>(e2));
  if (t1 == kEntLine && t2 == kEntArc) return LineArc(c, static_cast<CEntLine*>(e1), static_cast<CEntArc*>(e2), true);
  // The entities change places in the call but the picks do not; false tells LineArc to read them
  // the other way round.
  if (t1 == kEntArc && t2 == kEntLine) return LineArc(c, static_cast<CEntLine*>(e2), static_cast<CEntArc*>(e1), false);
  if (arcs) return 0;  // an arc with a polyline
  if (t1 == kEntLine && t2 == kEntLine) return LineLine(c, static_cast<CEntLine*>(e1), static_cast<CEntLine*>(e2), radius);
  return PolyPair(c, e1, e2, radius);
}
