// The drawer of entity previews: an entity edit given a drawing context hands
// the changed entity here, and it is generated in direct mode, as XOR rubber
// lines on the plan view of the editor that owns that drawing context, or, while
// that context draws an eye or projected view, as lines of that picture in the
// entity's colour.
#include <cstdlib>

#include "db/dimstyle.h"
#include "db/ent_leader.h"
#include "db/ent_line.h"
#include "db/linetype.h"
#include "db/entity_preview.h"
#include "db/layer.h"
#include "editor/display_generators_a.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/editor_context.h"
#include "platform/glshim.h"
#include "render/color_table.h"
#include "render/display.h"

namespace {

// The editor owning disp; the pointer is only compared, so a caller's marker
// pointer that is no drawing context finds nothing.
CDwgEdit* OwnerOf(const CDisplay* disp) {
  for (CDwgEdit* d : vdGetEditorList())
    if (d->display == disp && d->edit_view) return d;
  return nullptr;
}

// The colour of an entity's preview. By layer: the layer's colour, its 7 the
// paper's foreground 259 on a paper page. Else 7 is 259 on a paper page, and 0
// (by block) is 7 in model space and stays 0 on paper.
int PreviewColor(CDwgEdit* d, const CEntity* ent) {
  const bool paper = vdIsPaperPage(d);
  int c = ent->m_color;
  if (c == 256) {
    const CLayer* l = d->GetLayerByID(ent->m_layerId);
    c = l ? std::abs(l->m_color) : 7;
    if (c == 7 && paper) c = 259;
  } else if (c == 7 && paper) {
    c = 259;
  } else if (c == 0 && !paper) {
    c = 7;
  }
  return c == 259 || (c >= 0 && c <= 255) ? c : 7;
}

void DrawEntityPreview(CDisplay* disp, CEntity* ent) {
  CDwgEdit* d = OwnerOf(disp);
  if (!d || !d->edit_view->wnd) return;
  // An eye or projected view being drawn takes the preview into its picture;
  // the plain view's runs are painted in it by the tool.
  const int colour = PreviewColor(d, ent);
  const bool gl = !disp->IsGdiTarget();
  if (gl) {
    const COLORREF rgb = vdGetColorRGB(colour);
    gls::Color3ub(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
  }
  vdEditorContext& ed = vdEditing();
  const int savedColour = ed.preview_colour;
  ed.preview_colour = colour;
  vdDirectScope direct(d->edit_view->wnd);
  if (ent->GetRawType() == kEntLine) {
    // A line's band is its rubber band: construction lines and rays reach far out
    // across the view instead of ending at their stored direction.
    const auto* line = static_cast<const CEntLine*>(ent);
    if (line->m_kind <= 2) {
      CEntLine band(0, 0);
      band.AssignBase(*line);
      line->RubberEnds(&band.m_p1, &band.m_p2);
      vdRegenEntity(d, disp, &band);
    }
  } else if (ent->GetRawType() == kEntLeader) {
    // A leader's band is drawn as a new leader would be: with the drawing's current
    // dimension style and linetype, whatever style the leader keeps.
    CEntLeader band(0, *static_cast<const CEntLeader*>(ent));
    if (const CDimStyle* st = d->GetCurDimStyle()) band.m_styleId = static_cast<int32_t>(st->GetID());
    if (const CLinetype* lt = d->GetCurLinetype()) band.m_ltypeId = lt->GetID();
    vdRegenEntity(d, disp, &band);
  } else {
    vdRegenEntity(d, disp, ent);
  }
  ed.preview_colour = savedColour;
  if (gl) gls::Color3ub(255, 255, 255);  // white again, as the view draws
}

}  // namespace

void vdInstallEntityPreviewDrawer() { vdSetPreviewDrawer(DrawEntityPreview); }
