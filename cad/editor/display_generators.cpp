// Entity display generators: each entity becomes display primitives in the
// current record of a drawing context (points, lines and polylines here).
#include <vector>

#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "editor/display_generators_a.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "render/display.h"

namespace {

constexpr int kCurveQuality = 16;
constexpr int kGenCapacity = 500000;

// The marker of a point display mode in marker units: paths and their counts.
void BuildPointMarker(int flags, std::vector<MPOINT>* pts, std::vector<int>* counts) {
  switch (flags & 15) {
    case 2:
      *pts = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
      *counts = {2, 2};
      break;
    case 3:
      *pts = {{-0.70711, -0.70711, 0}, {0.70711, 0.70711, 0}, {-0.70711, 0.70711, 0}, {0.70711, -0.70711, 0}};
      *counts = {2, 2};
      break;
    case 4:
      *pts = {{0, 0, 0}, {0, 0.5, 0}};
      *counts = {2};
      break;
    default: break;
  }
  if (flags & 32) {
    static const double s[5] = {0, 0.38268, 0.70711, 0.92388, 1};
    for (int i = 0; i <= 16; ++i) {
      int q = i % 16, k = q % 4;
      double sn, cs;
      // sin and cos of i x 22.5 degrees from the five-decimal table
      switch (q / 4) {
        case 0: sn = s[k]; cs = s[4 - k]; break;
        case 1: sn = s[4 - k]; cs = -s[k]; break;
        case 2: sn = -s[k]; cs = -s[4 - k]; break;
        default: sn = -s[4 - k]; cs = s[k]; break;
      }
      pts->push_back(MPOINT{0.5 * sn, 0.5 * cs, 0});
    }
    counts->push_back(17);
  }
  if (flags & 64) {
    for (MPOINT p : {MPOINT{-0.5, -0.5, 0}, MPOINT{0.5, -0.5, 0}, MPOINT{0.5, 0.5, 0}, MPOINT{-0.5, 0.5, 0},
                     MPOINT{-0.5, -0.5, 0}})
      pts->push_back(p);
    counts->push_back(5);
  }
  if (flags & 128) {
    for (MPOINT p : {MPOINT{-0.5, -0.5, 0}, MPOINT{0.5, -0.5, 0}, MPOINT{0, 0.5, 0}, MPOINT{-0.5, -0.5, 0}})
      pts->push_back(p);
    counts->push_back(4);
  }
}

void RegenPoint(CDwgEdit* d, CDisplay* disp, CEntPoint* e) {
  std::vector<MPOINT> marker;
  std::vector<int> counts;
  BuildPointMarker(d->pnt_mode, &marker, &counts);
  disp->AddVertex(e->m_pt.x, e->m_pt.y, e->m_pt.z, 0);
  disp->AddPoint(e->m_dynZ, e, d->pnt_mode, d->pnt_size, marker.empty() ? nullptr : marker.data(),
                 counts.empty() ? nullptr : counts.data(), int(counts.size()));
}

void RegenLine(CDisplay* disp, CEntLine* e) {
  const MPOINT& a = e->m_p1;
  const MPOINT& b = e->m_p2;
  if (e->m_kind == 0) {
    disp->AddVertex(a.x, a.y, a.z, 0);
    disp->AddVertex(b.x, b.y, b.z, 0);
    disp->DrawPolyline(e->m_dynZ, nullptr, 0, 0);
    return;
  }
  if (e->m_kind == 1) disp->AddVertex(a.x - b.x, a.y - b.y, a.z - b.z, 0);
  else disp->AddVertex(a.x, a.y, a.z, 0);
  disp->AddVertex(a.x + b.x, a.y + b.y, a.z + b.z, 0);
  disp->AddXLine(e->m_dynZ, e, e->m_kind == 2);
}

void RegenPolyline(CDisplay* disp, CEntPolyline* e) {
  static std::vector<MPOINT> buf;
  if (buf.empty()) buf.resize(kGenCapacity);
  int n = 0;
  e->Gen(kCurveQuality, buf.data(), &n, kGenCapacity, nullptr, e->m_normal, nullptr);
  if (n < 2) return;
  for (int i = 0; i < n; ++i) disp->AddVertex(buf[size_t(i)].x, buf[size_t(i)].y, buf[size_t(i)].z, 0);
  if (e->m_flags & kEfFilled) {
    disp->DrawPolygon(e->m_dynZ);
    return;
  }
  disp->DrawPolyline(e->m_dynZ, nullptr, e->m_closed, e->m_constFlag ? e->m_constWidth : 0);
}

}  // namespace

void vdRegenEntity(CDwgEdit* d, CDisplay* disp, CEntity* e) {
  switch (e->GetRawType()) {
    case kEntPoint: RegenPoint(d, disp, static_cast<CEntPoint*>(e)); break;
    case kEntLine: RegenLine(disp, static_cast<CEntLine*>(e)); break;
    case kEntPolyline: RegenPolyline(disp, static_cast<CEntPolyline*>(e)); break;
    case kEntArc: vdRegenArc(d, disp, e); break;
    case kEntInsBlock: vdRegenInsert(d, disp, e); break;
    case kEntAttrib: vdRegenAttrib(d, disp, e); break;
    case kEntFace3D: vdRegenFace3D(d, disp, e); break;
    case kEntSolid: vdRegenSolid(d, disp, e); break;
    case kEntShape: vdRegenShape(d, disp, e); break;
    case kEntVport: vdRegenVport(d, disp, e); break;
    case kEntMline: vdRegenMline(d, disp, e); break;
    case kEntCustom: vdRegenCustom(d, disp, e); break;
    default: break;
  }
  e->m_flags &= std::uint8_t(~kEfModified);
}
