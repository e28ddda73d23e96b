// Entity creation through the process-wide vertex buffer, and the common
// entity exports.
#include <vector>

#include "api/api_common.h"
#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "render/disp_list.h"

namespace {

CEntity* E(CadEnt e) { return static_cast<CEntity*>(e); }
CDispItem* Item(CadEnt e) { return e ? static_cast<CDispItem*>(E(e)->m_disp) : nullptr; }

CEntPolyline* PolylineFromBuffer(CDwgEdit* d, int closed) {
  if (vdVertexCount() < 2) return nullptr;
  CEntPolyline* p = d->AddPolyline(vdVertices(), vdVertexCount(), 2);
  if (p) p->PutClosed(closed);
  return p;
}

// Primitive holding the vertex with a running index over all paths of a record.
bool PathVertex(const CDispItem* it, int index, MPOINT* out) {
  if (!it || index < 0) return false;
  for (const CDispEntity* p = it->first; p; p = p->next) {
    int paths = p->HasVertices(), total = 0;
    for (int k = 0; k < paths; ++k) total += p->GetNumPoints(k);
    if (index < total) return p->GetPoint(index, out);
    index -= total;
  }
  return false;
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
  return d ? static_cast<CEntity*>(d->AddLine(MPOINT{x1, y1, z1}, MPOINT{x2, y2, z2})) : nullptr;
}

CAD_API CadEnt CadAddPoint(CadDwg h, double x, double y, double z) {
  CDwgEdit* d = vdDwg(h);
  return d ? static_cast<CEntity*>(d->AddPoint(MPOINT{x, y, z})) : nullptr;
}

CAD_API CadEnt CadAddPolyline(CadDwg h, int fit, int closed) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return nullptr;
  CEntPolyline* p = PolylineFromBuffer(d, closed);
  if (p) p->PutFitKind(int16_t(fit));
  return static_cast<CEntity*>(p);
}

CAD_API CadEnt CadAddPolylineW(CadDwg h, int fit, int closed, double width) {
  CEntPolyline* p = static_cast<CEntPolyline*>(static_cast<CEntity*>(CadAddPolyline(h, fit, closed)));
  if (p && width > 0) {
    p->m_constWidth = width;
    p->m_constFlag = 1;
  }
  return static_cast<CEntity*>(p);
}

CAD_API CadEnt CadAddPolygon(CadDwg h, int color, int border) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return nullptr;
  CEntPolyline* p = PolylineFromBuffer(d, 1);
  if (!p) return nullptr;
  p->PutFilled(1);
  p->PutBorder(border);
  p->PutColor(int16_t(color));
  return static_cast<CEntity*>(p);
}

CAD_API CadEnt CadAddRectFill(CadDwg h, double x, double y, double z, double w, double hh, int color, int border) {
  CadClearVertices();
  CadAddVertex(x, y, z, 0);
  CadAddVertex(x + w, y, z, 0);
  CadAddVertex(x + w, y + hh, z, 0);
  CadAddVertex(x, y + hh, z, 0);
  CadEnt e = CadAddPolygon(h, color, border);
  CadClearVertices();
  return e;
}

CAD_API int CadEntityGetType(CadEnt e) { return e ? E(e)->GetType() : 0; }
CAD_API uint32_t CadEntityGetID(CadEnt e) { return e ? E(e)->GetID() : 0; }
CAD_API uint32_t CadEntityGetLayerID(CadEnt e) { return e ? E(e)->m_layerId : 0; }
CAD_API int CadEntityGetColor(CadEnt e) { return e ? E(e)->m_color : 0; }
CAD_API void CadEntityPutColor(CadEnt e, int c) {
  if (e) E(e)->PutColor(int16_t(c));
}
CAD_API int CadEntityGetDeleted(CadEnt e) { return e ? E(e)->IsDeleted() : 0; }
CAD_API void CadEntityErase(CadEnt e, int erase) {
  if (!e) return;
  if (erase) E(e)->Erase();
  else E(e)->Unerase();
}
CAD_API double CadEntityGetLeft(CadEnt e) { return Item(e) ? Item(e)->emin.x : 0; }
CAD_API double CadEntityGetTop(CadEnt e) { return Item(e) ? Item(e)->emax.y : 0; }
CAD_API double CadEntityGetRight(CadEnt e) { return Item(e) ? Item(e)->emax.x : 0; }
CAD_API double CadEntityGetBottom(CadEnt e) { return Item(e) ? Item(e)->emin.y : 0; }

CAD_API int CadEntityGetNumPaths(CadEnt e) {
  int n = 0;
  if (CDispItem* it = Item(e))
    for (const CDispEntity* p = it->first; p; p = p->next) n += p->HasVertices();
  return n;
}

CAD_API int CadEntityGetPathSize(CadEnt e, int path) {
  CDispItem* it = Item(e);
  if (!it || path < 0) return 0;
  for (const CDispEntity* p = it->first; p; p = p->next) {
    int k = p->HasVertices();
    if (path < k) return p->GetNumPoints(path);
    path -= k;
  }
  return 0;
}

CAD_API void CadEntityGetVer(CadEnt e, int index, double* x, double* y) {
  MPOINT p;
  if (!PathVertex(Item(e), index, &p)) return;
  if (x) *x = p.x;
  if (y) *y = p.y;
}

CAD_API int CadEntityMove(CadEnt e, double dx, double dy, double dz) {
  if (!e) return 0;
  E(e)->Move(nullptr, dx, dy, dz);
  return 1;
}

CAD_API CadEnt CadGetEntityByID(CadDwg h, uint32_t id) { return h ? vdDwg(h)->GetEntityByID(id) : nullptr; }
CAD_API CadEnt CadGetFirstEntity(CadDwg h) { return h ? vdDwg(h)->GetFirstEntity() : nullptr; }
CAD_API CadEnt CadGetNextEntity(CadDwg h, CadEnt) { return h ? vdDwg(h)->GetNextEntity() : nullptr; }
CAD_API int CadCountValidEntities(CadDwg h) { return h ? int(vdDwg(h)->CountValidEntities()) : 0; }

}  // extern "C"
