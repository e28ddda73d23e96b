// Grip, snap-exclusion and paint-mark exports.
#include <algorithm>
#include <cmath>

#include "api/api_common.h"
#include "api/settings.h"
#include "editor/cmd_state.h"
#include "editor/grips.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/gdi.h"
#include "render/color_table.h"
#include "render/display.h"

extern "C" {

CAD_API void CadSelMakeGrips(CadDwg h) {
  if (CDwgEdit* d = vdDwg(h)) vdSelMakeGrips(d);
}

// Counts the grip list as it stands and does not rebuild it from the selection; a null handle
// gives 0.
CAD_API int CadCountSelGrips(CadDwg h) { return h ? int(vdGrips(vdDwg(h)).size()) : 0; }

// The grips of the selection on the current page (or on no page) strictly inside
// the window rectangle, drawn into dc; the grips of lines and polylines that are
// not vertices in green.
CAD_API void CadDrawGrips(CadDwg h, CadHdc hdc, int x0, int y0, int x1, int y1) {
  CDwgEdit* d = vdDwg(h);
  HDC dc = vdDc(hdc);
  if (!d || !dc || !vdGlobalSettings().use_grips) return;
  CDisplay* disp = vdDisplayOf(d);
  vdSelMakeGrips(d);
  const int target = disp->GetDrawTarget();
  // The caller's dc is put in after the switch to the window target; the end undoes both in
  // reverse order, DC first and then target.
  disp->SetTargetWindow();
  HDC saved = disp->GetDC();
  disp->SetDC(dc);
  HPEN gripPen = CreatePen(PS_SOLID, 1, vdGetColorRGB(262)), green = CreatePen(PS_SOLID, 1, RGB(0, 180, 0));
  HGDIOBJ old = SelectObject(dc, gripPen);
  for (const CGrip& g : vdGrips(d)) {
    const uint32_t page = g.entity->m_pageId;
    // Page id 0 means the entity belongs to no page, so its grips show on each page.
    if (page != 0 && page != d->cur_page_id) continue;
    const POINT p = disp->CoordDispToWin(g.disp);
    // The corners may come in either order, and a grip on the border is left out: with x from 100
    // to 20, 21 passes and 20 does not.
    if (!(p.x > std::min(x0, x1) && p.x < std::max(x0, x1) && p.y > std::min(y0, y1) && p.y < std::max(y0, y1))) {
      continue;
    }
    const int t = g.entity->GetType();
    // A line's grips 0 and 1 are its ends, so grip 2 is green; a polyline with 5 vertices has
    // green grips from index 5 on.
    const bool vertex = t == kEntLine      ? g.index < 2
                        : t == kEntPolyline ? g.index < static_cast<CEntPolyline*>(g.entity)->GetNumVers()
                                            : true;
    SelectObject(dc, vertex ? gripPen : green);
    disp->DrawGripBox(g.disp);
  }
  vdFlushPolylines();
  // The old pen goes back first, because GDI cannot delete a pen that is still selected into a DC.
  SelectObject(dc, old);
  DeleteObject(gripPen);
  DeleteObject(green);
  disp->SetDC(saved);
  disp->SetDrawTarget(target);
}

CAD_API void CadSnapExcludeGrip(CadDwg h, CadEnt ent, int index) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return;
  vdEditView* v = vdViewOf(d);
  // A null entity or a negative index clears the exclusion as a pair, so entity and index never
  // disagree; index 0 is a valid grip.
  const bool none = !ent || index < 0;
  v->snapExclEntity = none ? nullptr : vdEntity(ent);
  v->snapExclIndex = none ? -1 : index;
}

CAD_API void CadPutPaintMark(CadDwg h, int on) {
  if (CDwgEdit* d = vdDwg(h)) vdViewOf(d)->paintMark = on ? 1 : 0;
}

}  // extern "C"
