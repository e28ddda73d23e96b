// Entity creation through the process-wide vertex buffer, and the common
// entity exports.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "api/api_common.h"
#include "api/entity_kinds.h"
#include "api/settings.h"
#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "db/layer.h"
#include "db/table.h"
#include "db/ucs.h"
#include "db/geom.h"
#include "db/vector_geom.h"
#include "render/disp_list.h"
#include "api/entity_cast.h"
#include "db/engine_context.h"

namespace {

CDispItem* Item(CadEnt e) { return e ? static_cast<CDispItem*>(vdEntity(e)->m_disp) : nullptr; }

// One side of the entity's display record: 0 left, 1 top, 2 right, 3 bottom.
double ItemEdge(CadEnt e, int i) {
  double r[4] = {0, 0, 0, 0};
  CDispItem::GetExtents(Item(e), r);
  return r[i];
}

CEntPolyline* PolylineFromBuffer(CDwgEdit* d, int closed) {
  if (vdVertexCount() < 2) return nullptr;
  CEntPolyline* p = d->AddPolyline(vdVertices(), vdVertexCount(), 2);
  if (p) p->PutClosed(closed);
  return p;
}

}  // namespace

extern "C" {

CAD_API void CadClearVertices(void) { vdClearVertices(); }

CAD_API void CadAddVertex(double x, double y, double z, int flag) {
  vdVertex v;
  v.x = x;
  v.y = y;
  v.z = z;
  v.flag = uint8_t(flag);
  vdAddVertex(v);
}

CAD_API void CadAddVertex2(double x, double y, double z, double bulge, double sw, double ew) {
  vdVertex v;
  v.x = x;
  v.y = y;
  v.z = z;
  v.bulge = bulge;
  v.start_width = float(sw);
  v.end_width = float(ew);
  vdAddVertex(v);
}

CAD_API CadEnt CadAddLine(CadDwg h, double x1, double y1, double z1, double x2, double y2, double z2) {
  CDwgEdit* d = vdDwg(h);
  return vdToHandle(d ? static_cast<CEntity*>(d->AddLine(MPOINT{x1, y1, z1}, MPOINT{x2, y2, z2})) : nullptr);
}

CAD_API CadEnt CadAddPoint(CadDwg h, double x, double y, double z) {
  CDwgEdit* d = vdDwg(h);
  return vdToHandle(d ? static_cast<CEntity*>(d->AddPoint(MPOINT{x, y, z})) : nullptr);
}

CAD_API CadEnt CadAddPolyline(CadDwg h, int fit, int closed) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return nullptr;
  CEntPolyline* p = PolylineFromBuffer(d, closed);
  if (p) p->PutFit(fit);
  return vdToHandle(static_cast<CEntity*>(p));
}

// The width is the constant width of the polyline and of every vertex.
CAD_API CadEnt CadAddPolylineW(CadDwg h, int fit, int closed, double width) {
  CEntPolyline* p = static_cast<CEntPolyline*>(vdEntity(CadAddPolyline(h, fit, closed)));
  if (p) p->PutWidth(width);
  return vdToHandle(static_cast<CEntity*>(p));
}

CAD_API CadEnt CadAddPolygon(CadDwg h, int color, int border) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return nullptr;
  CEntPolyline* p = PolylineFromBuffer(d, 1);
  if (!p) return nullptr;
  p->PutFilled(1);
  p->PutBorder(border);
  p->PutColor(int16_t(color));
  return vdToHandle(static_cast<CEntity*>(p));
}

CAD_API CadEnt CadAddRectFill(CadDwg h, double x, double y, double z, double w, double hh, int color, int border) {
  CadClearVertices();
  CadAddVertex(x, y, z, 0);
  CadAddVertex(x + w, y, z, 0);
  CadAddVertex(x + w, y + hh, z, 0);
  CadAddVertex(x, y + hh, z, 0);
  return CadAddPolygon(h, color, border);
}

namespace {

constexpr int kFaceCapacity = 500000;
// The whole buffer at the first use: filling it never allocates again.
std::vector<vdFace>& Faces() {
  static std::vector<vdFace> f = [] {
    std::vector<vdFace> v;
    v.reserve(kFaceCapacity);
    return v;
  }();
  return f;
}
MPOINT Unit(MPOINT v) {
  double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0 ? MPOINT{v.x / l, v.y / l, v.z / l} : MPOINT{};
}

}  // namespace

CAD_API void CadClearFaces(void) { Faces().clear(); }

CAD_API void CadAddFace(int i0, int i1, int i2, int i3, int flags) {
  if (int(Faces().size()) >= kFaceCapacity) return;
  vdFace f;
  f.idx[0] = i0;
  f.idx[1] = i1;
  f.idx[2] = i2;
  f.idx[3] = i3;
  f.count = uint8_t(flags);
  Faces().push_back(f);
}

CAD_API int CadAddDimPoint(int index, double x, double y, double z) {
  if (index < 0 || index > 5) return 0;
  vdEngine().dim_points[index] = MPOINT{x, y, z};
  return 1;
}

CAD_API CadEnt CadAddPolyface(CadDwg h) {
  CDwgEdit* d = vdDwg(h);
  if (!d || vdVertexCount() < 1) return nullptr;
  // Face indices are checked against the vertex buffer before the mesh takes them.
  for (const vdFace& f : Faces())
    for (int k = 0; k < 4; ++k)
      if (std::abs(f.idx[k]) > vdVertexCount()) return nullptr;
  return vdToHandle(static_cast<CEntity*>(d->AddPolyface(Faces().data(), int(Faces().size()), vdVertices(), vdVertexCount())));
}

// A closed polyline of the four corners of a rectangle in the plane of normal, x
// along xdir. The corners replace what the vertex buffer held and stay in it, so
// a hatch made next without a boundary of its own fills the rectangle.
CAD_API CadEnt CadAddRectA(CadDwg h, const double* p, double w, double hgt, const double* normal, const double* xdir) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !p || !normal || !xdir) return nullptr;
  vdClearVertices();
  MPOINT N = Unit(MPOINT{normal[0], normal[1], normal[2]}), X = Unit(MPOINT{xdir[0], xdir[1], xdir[2]});
  MPOINT Y = Unit(MPOINT{N.y * X.z - N.z * X.y, N.z * X.x - N.x * X.z, N.x * X.y - N.y * X.x});
  const double corners[4][2] = {{0, 0}, {w, 0}, {w, hgt}, {0, hgt}};
  for (const auto& c : corners) {
    vdVertex v;
    v.x = p[0] + c[0] * X.x + c[1] * Y.x;
    v.y = p[1] + c[0] * X.y + c[1] * Y.y;
    v.z = p[2] + c[0] * X.z + c[1] * Y.z;
    vdAddVertex(v);
  }
  CEntPolyline* pl = PolylineFromBuffer(d, 1);
  if (pl) pl->PutFitKind(0);
  return vdToHandle(static_cast<CEntity*>(pl));
}

CAD_API CadEnt CadAddRect(CadDwg h, double x, double y, double z, double w, double hgt, CadPoint3 normal,
                          CadPoint3 xdir) {
  const double p[3] = {x, y, z}, n[3] = {normal.x, normal.y, normal.z}, a[3] = {xdir.x, xdir.y, xdir.z};
  return CadAddRectA(h, p, w, hgt, n, a);
}

CAD_API CadEnt CadAddTextA(CadDwg h, const char* text, const double* p, const double* normal, const double* xdir) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !text || !p) return nullptr;
  MPOINT n = normal ? MPOINT{normal[0], normal[1], normal[2]} : MPOINT{0, 0, 1};
  MPOINT x = xdir ? MPOINT{xdir[0], xdir[1], xdir[2]} : MPOINT{1, 0, 0};
  return vdToHandle(static_cast<CEntity*>(d->AddText(MPOINT{p[0], p[1], p[2]}, text, n, x)));
}

CAD_API CadEnt CadAddText(CadDwg h, const char* text, double x, double y, double z, CadPoint3 normal,
                          CadPoint3 xdir) {
  const double p[3] = {x, y, z}, n[3] = {normal.x, normal.y, normal.z}, a[3] = {xdir.x, xdir.y, xdir.z};
  return CadAddTextA(h, text, p, n, a);
}

// Flattens a polyline into at most max world points (x, y, z each); the
// points the whole outline has are returned, so a short buffer can be asked again.
CAD_API int CadPlineGenSized(CadEnt e, double* points, int* count, int max) {
  if (count) *count = 0;
  CEntPolyline* pl = vdEntityAs<CEntPolyline>(e);
  if (!pl) return 0;
  std::vector<MPOINT>& buf = vdSizedPoints(vdEngine().curve_points.polyline_export, 500000);
  int n = 0;
  pl->Gen(vdGlobalSettings().curve_quality, buf.data(), &n, int(buf.size()), nullptr, pl->Normal(), nullptr);
  if (!points || !count || max <= 0) return n;
  const int kept = std::min(n, max);
  for (int i = 0; i < kept; ++i) {
    points[3 * i] = buf[size_t(i)].x;
    points[3 * i + 1] = buf[size_t(i)].y;
    points[3 * i + 2] = buf[size_t(i)].z;
  }
  *count = kept;
  return n;
}
// The documented buffer of 500,000 points.
CAD_API void CadPlineGen(CadEnt e, double* points, int* count) { CadPlineGenSized(e, points, count, 500000); }

CAD_API int CadEntityGetType(CadEnt e) { return e ? vdEntity(e)->GetType() : 0; }
CAD_API uint32_t CadEntityGetID(CadEnt e) { return e ? vdEntity(e)->GetID() : 0; }
CAD_API uint32_t CadEntityGetLayerID(CadEnt e) { return e ? vdEntity(e)->m_layerId : 0; }
CAD_API int CadEntityGetColor(CadEnt e) { return e ? vdEntity(e)->m_color : 0; }
CAD_API void CadEntityPutColor(CadEnt e, int c) {
  if (e) vdEntity(e)->PutColor(int16_t(c));
}
CAD_API int CadEntityGetDeleted(CadEnt e) { return e ? vdEntity(e)->IsDeleted() : 0; }
// Bringing an entity back goes through its class (an image whose file is gone
// stays erased; a reference insert rebinds its reference).
CAD_API void CadEntityErase(CadEnt e, int erase) {
  if (!e) return;
  if (erase) vdEntity(e)->Erase();
  else vdEntity(e)->Unerase();
}
CAD_API double CadEntityGetLeft(CadEnt e) { return ItemEdge(e, 0); }
CAD_API double CadEntityGetTop(CadEnt e) { return ItemEdge(e, 1); }
CAD_API double CadEntityGetRight(CadEnt e) { return ItemEdge(e, 2); }
CAD_API double CadEntityGetBottom(CadEnt e) { return ItemEdge(e, 3); }

CAD_API int CadEntityGetNumPaths(CadEnt e) { return CDispItem::GetNumPaths(Item(e)); }

CAD_API int CadEntityGetPathSize(CadEnt e, int path) { return CDispItem::GetPathSize(Item(e), path); }

CAD_API void CadEntityGetVer(CadEnt e, int index, double* x, double* y) {
  CDispItem::GetPathVertex(Item(e), index, x, y);
}

CAD_API int CadEntityMove(CadEnt e, double dx, double dy, double dz) {
  if (!e) return 0;
  vdEntity(e)->Move(nullptr, dx, dy, dz);
  return 1;
}

CAD_API uint32_t CadEntityGetLinetypeID(CadEnt e) { return e ? vdEntity(e)->m_ltypeId : 0; }
CAD_API uint32_t CadEntityGetPageID(CadEnt e) { return e ? vdEntity(e)->m_pageId : 0; }
CAD_API int32_t CadEntityGetUserData(CadEnt e) { return e ? vdEntity(e)->UserData() : 0; }
CAD_API uint32_t CadEntityGetUCSID(CadEnt e) { return e ? vdEntity(e)->m_ucsId : 0; }
CAD_API int CadEntityGetBordColor(CadEnt e) { return e ? vdEntity(e)->m_bordColor : 0; }
CAD_API int CadEntityGetLineweight(CadEnt e) { return e ? vdEntity(e)->m_lweight : 0; }
CAD_API double CadEntityGetLtScale(CadEnt e) { return e ? vdEntity(e)->LtScale() : 0; }
CAD_API float CadEntityGetThickness(CadEnt e) { return e ? vdEntity(e)->Thickness() : 0.0f; }
CAD_API int CadEntityGetFilled(CadEnt e) { return e && (vdEntity(e)->m_flags & kEfFilled) ? 1 : 0; }
CAD_API int CadEntityGetBorder(CadEnt e) { return e && (vdEntity(e)->m_flags & kEfBorder) ? 1 : 0; }
CAD_API int CadEntityGetBlink(CadEnt e) { return e && (vdEntity(e)->m_flags & kEfBlink) ? 1 : 0; }
CAD_API int CadEntityGetVisible(CadEnt e) { return e && !(vdEntity(e)->m_flags & kEfHidden) ? 1 : 0; }
CAD_API int CadEntityGetDynamicZ(CadEnt e) { return e && vdEntity(e)->m_dynZ == 1 ? 1 : 0; }
CAD_API void CadEntityGetNormal(CadEnt e, double* x, double* y, double* z) {
  if (e) vdEntity(e)->GetNormal(x, y, z);
}
CAD_API int CadEntityGetGrip(CadEnt e, int index, double* x, double* y, double* z) {
  MPOINT p;
  int kind = 0;
  if (!e || !vdEntity(e)->GetGrip(index, &p, &kind)) return 0;
  if (x) *x = p.x;
  if (y) *y = p.y;
  if (z) *z = p.z;
  return 1;
}
CAD_API void CadEntityPutBordColor(CadEnt e, int c) {
  if (e && c >= 0 && c <= 256) vdEntity(e)->PutBordColor(int16_t(c));
}
CAD_API int CadEntityPutBorder(CadEnt e, int f) { return e ? vdEntity(e)->PutBorder(f) : 0; }
CAD_API int CadEntityPutFilled(CadEnt e, int f) { return e ? vdEntity(e)->PutFilled(f) : 0; }
CAD_API int CadEntityPutBlink(CadEnt e, int f) { return e ? vdEntity(e)->PutBlink(f) : 0; }
CAD_API int CadEntityPutVisible(CadEnt e, int f) { return e ? vdEntity(e)->PutHidden(f ? 0 : 1) : 0; }
CAD_API void CadEntityPutDynamicZ(CadEnt e, int f) {
  if (e) vdEntity(e)->PutDynamicZ(f ? 1 : 0);
}
CAD_API void CadEntityPutLinetypeID(CadEnt e, uint32_t id) {
  if (e) vdEntity(e)->PutLinetypeID(id);
}
CAD_API void CadEntityPutLineweight(CadEnt e, int w) {
  if (e) vdEntity(e)->PutLineweight(int16_t(w));
}
CAD_API void CadEntityPutLtScale(CadEnt e, double s) {
  if (!e || !(s >= 1e-4 && s <= 1000)) return;
  vdEntity(e)->StoreLtScale(float(s));
  vdEntity(e)->SetModified(1);
}
CAD_API void CadEntityPutThickness(CadEnt e, float t) {
  if (!e) return;
  vdEntity(e)->StoreThickness(t);
  vdEntity(e)->SetModified(1);
}
CAD_API void CadEntityPutNormal(CadEnt e, double x, double y, double z) {
  if (e) vdEntity(e)->SetNormal(x, y, z);
}
CAD_API void CadEntityPutPageID(CadEnt e, uint32_t id) {
  if (e) vdEntity(e)->SetPageID(id);
}
CAD_API void CadEntityPutUserData(CadEnt e, int32_t v) {
  if (e) vdEntity(e)->StoreUserData(v);
}
CAD_API int CadEntityPutUCSID(CadDwg h, CadEnt e, uint32_t id) {
  if (!h || !e || !vdDwg(h)->GetUCSByID(id)) return 0;
  vdEntity(e)->m_ucsId = id;
  return 1;
}
CAD_API int CadEntityPutID(CadEnt e, CadDwg h, uint32_t id) {
  CDwgEdit* d = vdDwg(h);
  if (!e || !d || d->GetEntityByID(id)) return 0;
  d->UnindexEntity(vdEntity(e));
  vdEntity(e)->SetID(id);
  d->IndexEntity(vdEntity(e));
  if (id >= d->PeekNextEntityID()) d->SetNextEntityID(id + 1);
  return 1;
}
CAD_API int CadEntityPutLayerID(CadEnt e, CadDwg h, uint32_t layer) {
  CDwgEdit* d = vdDwg(h);
  if (!e || !d) return 0;
  int r = d->MoveEntityToLayer(vdEntity(e), layer);
  if (r) d->modified = 1;
  return r;
}
CAD_API int CadEntityInheritProps(CadDwg h, CadEnt src, CadEnt dst, int withPage, int withLayer) {
  if (!src || !dst) return 0;
  vdEntity(dst)->InheritProps(*vdEntity(src), withPage != 0, withLayer != 0, vdDwg(h));
  return 1;
}
CAD_API int CadEntityMoveGrip(CadEnt e, int grip, double dx, double dy, double dz) {
  if (!e) return 0;
  vdEntity(e)->MoveGrip(nullptr, grip, dx, dy, dz);
  return 1;
}
CAD_API int CadEntityRotate(CadEnt e, double cx, double cy, double cz, double angle, double ax, double ay, double az) {
  if (!e) return 0;
  MPOINT c{cx, cy, cz}, a{ax, ay, az};
  vdEntity(e)->Rotate(nullptr, &c, vdAngleIn(angle), &a);
  return 1;
}
CAD_API int CadEntityScale(CadEnt e, double bx, double by, double bz, double f) {
  if (!e) return 0;
  MPOINT b{bx, by, bz};
  vdEntity(e)->Scale(nullptr, &b, MPOINT{f, f, f});
  return 1;
}
CAD_API int CadEntityMirror(CadEnt e, double x1, double y1, double z1, double x2, double y2, double z2) {
  if (!e) return 0;
  const MPOINT p[2] = {{x1, y1, z1}, {x2, y2, z2}};
  double slope, intercept;
  vdLineEquation(p, vdEntity(e)->Normal(), &slope, &intercept);
  // Two equal points, or a coordinate that is no number, make no mirror line.
  if (std::isnan(slope) || std::isnan(intercept)) return 0;
  vdEntity(e)->Mirror(nullptr, slope, intercept);
  return 1;
}

CAD_API CadEnt CadGetEntityByID(CadDwg h, uint32_t id) { return vdToHandle(h ? vdDwg(h)->GetEntityByID(id) : nullptr); }
CAD_API CadEnt CadGetEntityByUserData(CadDwg h, int32_t value) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return nullptr;
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r)) {
    CLayer* l = static_cast<CLayer*>(r);
    if (l->IsDeleted()) continue;
    if (CEntity* e = l->FindByUserData(value)) return vdToHandle(e);
  }
  return nullptr;
}
CAD_API uint32_t CadGetNewEntID(CadDwg h) { return h ? vdDwg(h)->PeekNextEntityID() : 0; }
CAD_API int CadCountValidEntities(CadDwg h) { return h ? int(vdDwg(h)->CountValidEntities()) : 0; }

}  // extern "C"
