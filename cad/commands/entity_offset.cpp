/*
 * Builds an offset copy of one entity, leaving the source as it was. vdOffsetEntity filters what
 * can be offset, drops the sign of the distance and hands over to one helper per kind. Each helper
 * works out which side of the entity the given point lies on, turns that into a signed distance
 * (positive is left of the direction of travel), and moves the points or radii by it. Refusals on
 * geometry come before Copy, so a refused offset adds nothing to the drawing; Created comes last,
 * once the new geometry is in place.
 */
#include "commands/entity_offset.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "db/ent_arc.h"
#include "db/ent_line.h"
#include "db/ent_mline.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/layer.h"
#include "editor/display_generators_a.h"
#include "editor/dwg_edit.h"

namespace {

// Reads only the source points and writes to a second list, so a corner is never computed from a
// neighbour that has already moved.
std::vector<MPOINT> OffsetPoints(const std::vector<MPOINT>& v, bool closed, double dist) {
  std::vector<MPOINT> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[i] = vdPathOffsetPoint(v, i, closed, dist);
  return out;
}

// Falls back to the layer id when the entity holds no layer pointer. Null means no layer was
// found, and callers must then stop before touching the copy.
CEntity* Copy(CDwgEdit* d, CEntity* e) {
  CLayer* l = e->m_layer ? e->m_layer : d->GetLayerByID(e->m_layerId);
  return l ? l->AddEntityCopy(d->NextEntityID(), e) : nullptr;
}

// Call this only after the copy has its final geometry, since it is here that the copy is handed
// to the undo hook. The hook may be unset; the drawing is marked modified either way.
void Created(CDwgEdit* d, CEntity* c) {
  c->SetModified(1);
  if (vdEngine().undo_push_create) vdEngine().undo_push_create(d, c);
  d->modified = 1;
}

// Line and side point are both taken into the plane of the current UCS, because left and right are
// judged from x and y alone.
CEntity* OffsetLine(CDwgEdit* d, CEntLine* l, MPOINT side, double dist) {
  const MPOINT z = vdCurUcsZ(d);
  MPOINT p[2] = {l->m_p1, l->m_p2};
  d->WcsToOcs(p, 2, z);
  d->WcsToOcs(&side, 1, z);
  const double s = vdOffsetSide(side, p[0], p[1], dist);
  // Each end has a single neighbour, so it moves square to the line: (0,0) to (10,0) with s = 2
  // becomes (0,2) to (10,2).
  MPOINT q[2] = {vdMiterPoint(nullptr, p[0], &p[1], s), vdMiterPoint(&p[0], p[1], nullptr, s)};
  d->OcsToWcs(q, 2, z);
  auto* c = static_cast<CEntLine*>(Copy(d, l));
  if (!c) return nullptr;
  c->m_p1 = q[0];
  c->m_p2 = q[1];
  Created(d, c);
  return c;
}

CEntity* OffsetPline(CDwgEdit* d, CEntPolyline* pl, MPOINT side, double dist) {
  const auto& src = pl->Vertices();
  if (src.size() < 2) return nullptr;
  const MPOINT z = vdCurUcsZ(d);
  std::vector<MPOINT> v;
  for (const vdVertex& x : src) v.push_back(MPOINT{x.x, x.y, x.z});
  d->WcsToOcs(v.data(), int(v.size()), z);
  d->WcsToOcs(&side, 1, z);
  const bool closed = pl->m_closed != 0;
  const size_t n = v.size();
  // The vertex nearest the side point and the segment beside it that faces the point.
  size_t k = 0;
  double best = 1e100;
  for (size_t i = 0; i < n; ++i) {
    double dd = std::hypot(v[i].x - side.x, v[i].y - side.y);
    if (dd < best) best = dd, k = i;
  }
  const MPOINT *prev, *next;
  vdPathNeighbours(v, k, closed, &prev, &next);
  const MPOINT* other = next ? next : prev;
  if (!other) return nullptr;  // every vertex on one point: no side to offset to
  // With a segment on both sides of the vertex, the side point is projected on the one towards
  // prev. A foot within that segment's length picks it, otherwise next is taken. For (0,0),
  // (10,0), (10,10) and side (6,1), the nearest vertex is (10,0), t is 4 of 10, and prev wins.
  if (prev && next) {
    const double len = std::hypot(prev->x - v[k].x, prev->y - v[k].y);
    const double ux = len > 0 ? (prev->x - v[k].x) / len : 0, uy = len > 0 ? (prev->y - v[k].y) / len : 0;
    const double t = (side.x - v[k].x) * ux + (side.y - v[k].y) * uy;
    other = (t >= 0 && t <= len) ? prev : next;
  }
  // The segment in the direction of travel (the closing one runs last -> first).
  const size_t io = size_t(other - v.data());
  const size_t a = other == prev ? io : k, b = other == prev ? k : io;
  // A trial offset of the segment's midpoint by +dist shows which way positive goes. If that move
  // and the direction to the side point agree (dot product above 0) the sign stays, otherwise it
  // flips; a point exactly on the segment gets -dist.
  const MPOINT m{(v[a].x + v[b].x) / 2, (v[a].y + v[b].y) / 2, (v[a].z + v[b].z) / 2};
  const MPOINT t = vdMiterPoint(&v[a], m, &v[b], dist);
  MPOINT mt{t.x - m.x, t.y - m.y, t.z - m.z}, mp{side.x - m.x, side.y - m.y, side.z - m.z};
  vdNormalize(&mt, 0);
  vdNormalize(&mp, 0);
  const double s = mt.x * mp.x + mt.y * mp.y + mt.z * mp.z > 0 ? dist : -dist;
  std::vector<MPOINT> q = OffsetPoints(v, closed, s);
  d->OcsToWcs(q.data(), int(q.size()), z);
  auto* c = static_cast<CEntPolyline*>(Copy(d, pl));
  if (!c) return nullptr;
  // A copy drops repeated vertices; the offset one keeps every vertex of its source.
  if (c->GetNumVers() != int(n)) c->SetVertices(src.data(), int(n), false);
  for (size_t i = 0; i < n; ++i) {
    // Only the position is replaced; the bulge and the rest of the vertex record come from the
    // source.
    vdVertex x = src[i];
    x.x = q[i].x;
    x.y = q[i].y;
    x.z = q[i].z;
    c->PutVer(int(i), x);
  }
  Created(d, c);
  return c;
}

// Both radii change by the same amount while centre, rotation and sweep stay as copied.
CEntity* OffsetArc(CDwgEdit* d, CEntArc* arc, MPOINT side, double dist) {
  const MPOINT z = vdCurUcsZ(d);
  MPOINT c = arc->m_center;
  vdOcsToWcs(&c, 1, *arc->GetNormalPt());
  d->WcsToOcs(&c, 1, z);
  d->WcsToOcs(&side, 1, z);
  // Turning the side point back by the arc's rotation lines it up with the arc's own axes, so phi
  // can be used to ask for the radius in that direction.
  vdPlaneRotatePoint(&side, &c, -arc->m_rotation, 0);
  const double phi = std::atan2(side.y - c.y, side.x - c.x);
  const double r = arc->GetRadiusAt(phi);
  double s = dist;
  if (std::hypot(side.x - c.x, side.y - c.y) < r) {
    s = -dist;
    // Shrinking must leave both radii above zero: radii 10 and 4 can shrink by 3 to 7 and 1, but a
    // distance of 4 is refused. Growing has no such limit.
    if (std::min(arc->m_rx, arc->m_ry) - dist <= 0) return nullptr;
  }
  auto* a = static_cast<CEntArc*>(Copy(d, arc));
  if (!a) return nullptr;
  a->PutRadHor(arc->m_rx + s);
  a->PutRadVer(arc->m_ry + s);
  Created(d, a);
  return a;
}

CEntity* OffsetMline(CDwgEdit* d, CEntMline* ml, const MPOINT& side, double dist) {
  // Vertices and side point are used as they come, without a change into the UCS plane.
  std::vector<MPOINT> v = ml->Vertices();
  const bool closed = ml->IsClosed() != 0;
  // A closed multiline may repeat its first vertex at the end; the corner is computed once.
  const bool repeated = closed && v.size() > 2 && v.back().x == v.front().x && v.back().y == v.front().y &&
                        v.back().z == v.front().z;
  if (repeated) v.pop_back();
  if (v.size() < 2) return nullptr;
  // The first segment is the fallback when the side point lies beside none of them.
  size_t sa = 0, sb = 1;
  double best = 1e100;
  const size_t segs = closed ? v.size() : v.size() - 1;
  for (size_t k = 0; k < segs; ++k) {
    const MPOINT& s = v[k];
    const MPOINT& e = v[(k + 1) % v.size()];
    const double dir = vdGetAngle(s.x, s.y, e.x, e.y);
    // al and be are the directions to the side point from the segment's start and end, measured
    // from the segment's own direction. The point is beside the segment when its foot falls
    // between the ends. For (0,0) to (10,0), point (5,3) gives about 31 and 149 degrees and
    // counts; (12,3) gives 56 degrees at the end and does not.
    const double al = vdNormalizeAngle(vdGetAngle(s.x, s.y, side.x, side.y) - dir);
    const double be = vdNormalizeAngle(vdGetAngle(e.x, e.y, side.x, side.y) - dir);
    const bool on = (al <= kVdPi / 2 && be >= kVdPi / 2) || (al >= 1.5 * kVdPi && be <= 1.5 * kVdPi);
    const double len = std::hypot(e.x - s.x, e.y - s.y);
    if (!on || len == 0) continue;
    const double dd = std::fabs((e.x - s.x) * (side.y - s.y) - (e.y - s.y) * (side.x - s.x)) / len;
    if (dd < best) best = dd, sa = k, sb = (k + 1) % v.size();
  }
  const double s = vdOffsetSide(side, v[sa], v[sb], dist);
  std::vector<MPOINT> q = OffsetPoints(v, closed, s);
  auto* c = static_cast<CEntMline*>(Copy(d, ml));
  if (!c) return nullptr;
  // Puts the repeated closing vertex back, equal to the new first one, so the copy has as many
  // vertices as the source.
  if (repeated) q.push_back(q.front());
  c->SetVertices(q.data(), uint32_t(q.size()));
  Created(d, c);
  return c;
}

}  // namespace

// The first test ignores the direction of travel and only compares the point with the line; keep
// then flips the answer for the directions in which that comparison means the other side.
double vdOffsetSide(const MPOINT& side, const MPOINT& s, const MPOINT& e, double dist) {
  const double dx = e.x - s.x, dy = e.y - s.y;
  bool negative;
  if (dx == 0 || std::fabs(dy / dx) > 100000) {
    negative = s.x < side.x;
  } else if (std::fabs(dy / dx) < 1e-5) {
    negative = s.y < side.y;
  } else {
    // Compares side.x with the line's x at the same height. For (0,0) to (10,10) and side (0,10)
    // the line is at x = 10, so negative is true; the direction is not in keep, it flips, and the
    // result is +dist.
    const double m = dy / dx;
    negative = side.x < s.x + (side.y - s.y) / m;
  }
  const bool keep = (dx > 1e-8 && dy < -1e-8) || (dx < -1e-8 && (dy < -1e-8 || std::fabs(dy) < 1e-8)) ||
                    (std::fabs(dx) < 1e-8 && dy > 1e-8);
  if (!keep) negative = !negative;
  return negative ? -dist : dist;
}

bool vdOffsettable(const CEntity* e) {
  // A null entity takes type 0 and ends in the default branch.
  switch (e ? e->GetRawType() : 0) {
    case kEntLine:
    case kEntArc:
    case kEntMline: return true;
    case kEntPolyline: {
      // A mesh's vertices are its faces' corners or its grid, no path to run beside.
      const int kind = static_cast<const CEntPolyline*>(e)->m_subtype;
      return kind == 1 || kind == 2;
    }
    default: return false;
  }
}

CEntity* vdOffsetEntity(CDwgEdit* d, CEntity* e, const MPOINT& side, double distance) {
  // A distance that is no finite number would put the copy nowhere.
  if (!d || !vdOffsettable(e) || distance == 0 || !std::isfinite(distance)) return nullptr;
  // The side point alone decides the direction, so -5 and 5 give the same copy. The helpers rely
  // on getting a positive distance.
  const double dist = std::fabs(distance);
  switch (e->GetRawType()) {
    case kEntLine: return OffsetLine(d, static_cast<CEntLine*>(e), side, dist);
    case kEntPolyline: return OffsetPline(d, static_cast<CEntPolyline*>(e), side, dist);
    case kEntArc: return OffsetArc(d, static_cast<CEntArc*>(e), side, dist);
    case kEntMline: return OffsetMline(d, static_cast<CEntMline*>(e), side, dist);
    default: return nullptr;
  }
}
