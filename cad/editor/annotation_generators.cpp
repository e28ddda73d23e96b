#include "editor/annotation_generators.h"

#include <cmath>
#include <vector>

#include "db/dimstyle.h"
#include "db/ent_dim.h"
#include "db/ent_hatch.h"
#include "db/ent_image.h"
#include "db/ent_leader.h"
#include "db/ent_polyline.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/table.h"
#include "editor/display_generators_a.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "render/display.h"

namespace {

constexpr int kHatchCapacity = 50000;
constexpr int kLeaderCapacity = 20000;
vdImageDrawFn g_imageDraw = nullptr;

void Line(CDisplay* disp, uint8_t dynz, const MPOINT& a, const MPOINT& b) {
  vdRegenVertex(disp, a);
  vdRegenVertex(disp, b);
  vdEmitPolyline(disp, dynz, 0, 0);
}

void Chain(CDisplay* disp, uint8_t dynz, const MPOINT* pts, int n, int closed) {
  if (n < 2) return;
  for (int i = 0; i < n; ++i) vdRegenVertex(disp, pts[i]);
  vdEmitPolyline(disp, dynz, closed, 0);
}

// A filled arrowhead at tip pointing away from from, of length size.
void Arrow(CDisplay* disp, uint8_t dynz, const MPOINT& tip, const MPOINT& from, double size) {
  if (!(size > 0)) return;
  const double a = std::atan2(from.y - tip.y, from.x - tip.x), w = size / 6;
  const double bx = tip.x + size * std::cos(a), by = tip.y + size * std::sin(a);
  vdRegenVertex(disp, tip);
  vdRegenVertex(disp, {bx - w * std::sin(a), by + w * std::cos(a), tip.z});
  vdRegenVertex(disp, {bx + w * std::sin(a), by - w * std::cos(a), tip.z});
  vdEmitPolygon(disp, dynz);
}

MPOINT World(const CEntity* e, MPOINT p) {
  vdOcsToWcsPoints(&p, 1, e->m_normal);
  return p;
}

}  // namespace

void vdSetImageDrawFn(vdImageDrawFn fn) { g_imageDraw = fn; }

void vdRegenDim(CDwgEdit* d, CDisplay* disp, CEntity* ent) {
  auto* e = static_cast<CEntDim*>(ent);
  const CDimStyle* st = d ? d->GetDimStyleByID(e->m_styleId) : nullptr;
  const double k = st && st->SizeFactor() > 0 ? st->SizeFactor() : 1;
  const double arrow = st ? st->ArrowSize() * k : 0;
  const uint8_t z = e->m_dynZ;
  MPOINT a, b;
  for (int side = 0; side < 2; ++side)
    if (e->GetExtLine(side, &a, &b)) Line(disp, z, World(e, a), World(e, b));
  switch (e->GetKind()) {
    case kDimRotated:
    case kDimAligned: {
      MPOINT f1, f2;
      e->GetDimLine(&f1, &f2);
      f1 = World(e, f1);
      f2 = World(e, f2);
      Line(disp, z, f1, f2);
      Arrow(disp, z, f1, f2, arrow);
      Arrow(disp, z, f2, f1, arrow);
      if (st && e->NeedsTextLeader(st->TextHeight() * k))
        Line(disp, z, {(f1.x + f2.x) / 2, (f1.y + f2.y) / 2, (f1.z + f2.z) / 2}, World(e, e->m_p[5]));
      break;
    }
    case kDimAngular2L:
    case kDimAngular3P: {
      MPOINT arc[300];
      int n = 0;
      e->GetArcPoints(arc, &n, kVdCurveQuality);
      Chain(disp, z, arc, n, 0);
      if (n >= 2) {
        Arrow(disp, z, arc[0], arc[1], arrow);
        Arrow(disp, z, arc[n - 1], arc[n - 2], arrow);
      }
      break;
    }
    case kDimDiameter:
    case kDimRadius: {
      MPOINT p4 = World(e, e->m_p[4]), p6 = World(e, e->m_p[6]);
      Line(disp, z, p6, p4);
      Line(disp, z, p4, World(e, e->m_p[5]));
      Arrow(disp, z, p4, p6, arrow);
      if (e->GetKind() == kDimDiameter) Arrow(disp, z, p6, p4, arrow);
      break;
    }
    case kDimOrdinate: {
      MPOINT l[4], tp;
      double ta;
      e->GetOrdinateLeader(l, 2 * arrow, 0, &tp, &ta);
      for (MPOINT& p : l) p = World(e, p);
      Chain(disp, z, l, 4, 0);
      break;
    }
    default: break;
  }
}

void vdRebuildHatchLoops(CDwgEdit* d) {
  if (!d) return;
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r))
    for (CVdObj* o = static_cast<CLayer*>(r)->Entities().head; o; o = o->next) {
      auto* e = static_cast<CEntity*>(o);
      if (e->GetRawType() != kEntHatch) continue;
      auto* h = static_cast<CEntHatch*>(e);
      if (h->HasOldPaths()) h->ConvertOldPaths(nullptr, nullptr);
    }
}

void vdRegenHatch(CDwgEdit*, CDisplay* disp, CEntity* ent) {
  auto* e = static_cast<CEntHatch*>(ent);
  if (e->HasOldPaths()) e->ConvertOldPaths(nullptr, nullptr);
  if (e->m_verts.size() < 4) return;
  if (e->m_solid) {
    std::vector<MPOINT> pts = e->m_verts;
    vdOcsToWcsPoints(pts.data(), static_cast<int>(pts.size()), e->m_normal);
    std::vector<int> counts;
    size_t used = 0;
    for (int32_t n : e->m_loops) {
      if (n <= 0 || used + static_cast<size_t>(n) > pts.size()) break;
      counts.push_back(n);
      used += static_cast<size_t>(n);
    }
    for (size_t i = 0; i < used; ++i) vdRegenVertex(disp, pts[i]);
    vdEmitRings(disp, e->m_dynZ, counts.data(), static_cast<int>(counts.size()), nullptr, true);
    return;
  }
  static std::vector<MPOINT> buf(kHatchCapacity);
  int n = 0;
  e->GetPatternSegments(buf.data(), &n, kHatchCapacity);
  if (vdGenDirect() && n < 2) return;
  for (int i = 0; i < n; ++i) vdRegenVertex(disp, buf[static_cast<size_t>(i)]);
  vdEmitSegments(disp, e->m_dynZ);
}

void vdRegenLeader(CDwgEdit* d, CDisplay* disp, CEntity* ent) {
  auto* e = static_cast<CEntLeader*>(ent);
  const CDimStyle* st = d ? d->GetDimStyleByID(static_cast<uint32_t>(e->m_styleId)) : nullptr;
  if (!st) return;  // drawn only with a style of the drawing
  std::vector<MPOINT> path(kLeaderCapacity);
  int n = 0;
  e->GetPathPoints(kVdCurveQuality, path.data(), &n, kLeaderCapacity);
  Chain(disp, e->m_dynZ, path.data(), n, 0);
  if (n >= 2) Arrow(disp, e->m_dynZ, path[0], path[1], st->ArrowSize() * (st->SizeFactor() > 0 ? st->SizeFactor() : 1));
}

void vdRegenImage(CDwgEdit*, CDisplay* disp, CEntity* ent) {
  auto* e = static_cast<CEntImage*>(ent);
  const MPOINT n = e->m_normal;
  if (e->IsUnscaled()) {
    if (vdGenDirect()) return;  // a point-size image has no outline to preview
    vdRegenVertex(disp, e->m_ins);
    vdRegenVertex(disp, {std::round(e->m_pixW) / 2, std::round(e->m_pixH) / 2, 0});
    disp->AddImage(e->m_dynZ, e, 0, g_imageDraw, e->GetFile(), 0, n);
    return;
  }
  MPOINT corners[4];
  e->GetGrips(corners);
  if (vdGenDirect()) {
    // The clip boundary, else the closed outline; no picture.
    if (e->m_clipOn && e->m_clipX.size() > 2) {
      for (const MPOINT& c : e->GetOutline(true)) vdRegenVertex(disp, c);
    } else {
      for (const MPOINT& c : corners) vdRegenVertex(disp, c);
      vdRegenVertex(disp, corners[0]);
    }
    vdEmitPolyline(disp, e->m_dynZ, 0, 0);
    return;
  }
  for (const MPOINT& c : corners) vdRegenVertex(disp, c);
  if (e->m_clipOn && e->m_clipX.size() > 2)
    for (const MPOINT& c : e->GetOutline(true)) vdRegenVertex(disp, c);
  disp->AddImage(e->m_dynZ, e, 0, g_imageDraw, e->GetFile(), 1, n);
}
