// Regeneration: the drawing model turned into the display lists of a drawing
// context, fully (pages, layers, linetypes and every record) or as an update
// (the records of modified entities).
#include <vector>

#include "api/nav_view.h"
#include "commands/cmd_state.h"
#include "db/block.h"
#include "db/dimstyle.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/table.h"
#include "db/vd_state.h"
#include "editor/dwg_edit.h"
#include "editor/annotation_generators.h"
#include "editor/display_generators_a.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"
#include "render/display.h"
#include "render/text_layout.h"

namespace {

bool IsPaperPage(CDwgEdit* d) {
  CPage* p = d->GetCurPage();
  return p && !p->IsStandard() && p->m_width > 1 && p->m_height > 1;
}

// Colour, lineweight and linetype of a top-level entity (by layer, by block).
struct Props {
  int color, color2;
  short lweight;
  int ltype;
};

Props Resolve(CDwgEdit* d, CEntity* e, CLayer* layer, bool stereo) {
  Props p{};
  int c = e->m_color;
  if (c == 256) c = layer ? layer->m_color : 7;
  else if (c == 0) c = IsPaperPage(d) ? 259 : 7;
  p.color = c;
  int c2 = e->m_bordColor;
  if (c2 == 256) c2 = layer ? layer->m_bordColor : 7;
  else if (c2 == 0) c2 = IsPaperPage(d) ? 259 : 7;
  p.color2 = c2;
  int w = e->m_lweight;
  if (w == -1) w = layer ? layer->m_lweight : -3;
  if (w == -2) w = -3;
  if (w == -3) w = d->lw_default;
  p.lweight = short(w);
  // Linetypes are not drawn in stereo (the engine keeps no linetypes-in-stereo switch on).
  CLinetype* lt = stereo ? nullptr : d->GetLinetypeByID(e->m_ltypeId);
  if (lt && lt->m_kind == 1) lt = layer ? d->GetLinetypeByID(layer->m_ltypeId) : nullptr;
  else if (lt && lt->m_kind == 2) lt = nullptr;
  if (!lt) lt = d->GetLinetypeContinuous();
  if (!lt) lt = static_cast<CLinetype*>(d->linetypes()->First());
  p.ltype = lt ? int(lt->GetID()) : 0;
  return p;
}

}  // namespace

void vdRegen(CDwgEdit* d, CDisplay* disp, bool full) {
  if (!d) return;
  vdEditView* v = vdViewOf(d);
  if (!disp) disp = v->disp;
  const int curPage = d->GetCurPage() ? int(d->GetCurPage()->GetID()) : 1;
  if (!v->regenerated || d->edit_block) full = true;
  if (full) {
    // Dimension styles without a text style take the current one.
    if (CTableRec* ts = d->GetCurTStyle())
      for (CTableRec* r = d->dimstyles()->First(); r; r = CTable::Next(r)) {
        CDimStyle* ds = static_cast<CDimStyle*>(r);
        if (!ds->IsDeleted() && ds->TextStyleID() == 0) ds->PutTextStyleID(ts->GetID());
      }
    if (!v->orbiting) {
      vdSelClear(d, 0);
      CCmdWnd& line = vdCmdOf(d)->line;
      line.PushHistory();
      line.PromptAdd(vdLoadString(112));
      if (CCmdWnd::IsActive()) {
        line.PushHistory();
        line.ResetLine();
      }
    }
    disp->ClearDisplayLists();
    disp->ClearPages();
    disp->ClearLinetypes();
    for (CTableRec* r = d->pages()->First(); r; r = CTable::Next(r)) {
      CPage* pg = static_cast<CPage*>(r);
      if (pg->IsDeleted()) continue;
      bool paper = !pg->IsStandard();
      disp->AddPage(int(pg->GetID()), pg->GetName(), paper ? int(pg->m_width) : 0, paper ? int(pg->m_height) : 0);
    }
    disp->SetCurrentPage(curPage);
    for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r)) {
      CLayer* l = static_cast<CLayer*>(r);
      if (l->IsDeleted()) continue;
      disp->AddLayer(int(l->GetID()), l->m_color, (l->m_flags & kLayOff) != 0,
                     (l->m_flags & kLayLocked) != 0 || l->m_sourceLock, (l->m_flags & kLayNoPrint) == 0, 1);
      l->m_shown = (l->m_flags & kLayOff) ? 0 : 1;
    }
    if (CLayer* cur = d->GetCurLayer()) disp->SetCurrentLayer(int(cur->GetID()));
    for (CTableRec* r = d->linetypes()->First(); r; r = CTable::Next(r)) {
      CLinetype* lt = static_cast<CLinetype*>(r);
      if (!lt->IsDeleted()) disp->AddLinetype(int(lt->GetID()), vdBuildLinetypePattern(lt));
    }
  }
  // While the mouse orbits the view only a sample of the entities is generated.
  const int step = int(d->CountValidEntities() / 200);
  int walked = 0, counter = 0;
  // Generates one entity by the rules of a full or an update regeneration.
  auto generate = [&](CEntity* e, CLayer* l, bool member) {
    if (full) e->m_disp = nullptr;  // the records went with the cleared lists
    if (v->orbiting) {
      if (e->m_flags & kEfHidden) return;
      // Images and point clouds are always drawn.
      const int t = e->GetRawType();
      const bool always = t == kEntImage || t == 76 || t == 77 || t == 79 || t == 80;
      if (++walked > 200 && !always) {
        if (++counter < step) return;
      }
      counter = 0;
    }
    bool gen;
    if (e->IsInBlock() && !member) {
      // Members of block definitions: only the kinds that references draw, when not deleted.
      const int t = e->GetRawType();
      gen = !e->IsDeleted() && ((t >= 1 && t <= 8) || t == 10 || t == 12 || t == 13 || t == 14 || t == 78);
      if (!gen) return;
      if (!full && e->m_disp && !e->IsModified()) gen = false;
    } else if (full) {
      e->m_flags &= std::uint8_t(~kEfModified);
      gen = !e->IsDeleted();
    } else {
      gen = (e->IsModified() || !e->m_disp) && !e->IsDeleted();
      if (e->IsDeleted()) e->m_flags &= std::uint8_t(~kEfModified);
    }
    int keep = 0;
    if (!full && (gen || e->IsDeleted()) && e->m_disp) {
      CDispItem* old = static_cast<CDispItem*>(e->m_disp);
      keep = old->highlight;
      old->erased = 1;
      old->highlight = old->highlightLock = old->painted = 0;
      e->m_disp = nullptr;
    }
    if (!gen) return;
    Props p = Resolve(d, e, l, v->stereoType != -1);
    disp->SetCurrentLinetype(p.ltype);
    if (l) disp->SetEntityLayer(int(l->GetID()));
    disp->SetCurrentPage(int(e->m_pageId));
    CDispItem* it = disp->BeginItem(int(e->m_pageId), e, unsigned(p.color), p.lweight, keep, 0);
    e->m_disp = it;
    if (it) {
      it->blink = (e->m_flags & kEfBlink) ? 1 : 0;
      vdSetInvisible(it, (e->m_flags & kEfHidden) ? 1 : 0);
    }
    vdSetSecondColor(p.color2);
    vdRegenEntity(d, disp, e);
    if (it && (e->m_flags & kEfSelectAfterRegen)) disp->SetHighlight(it, 1);
    e->m_flags &= std::uint8_t(~(kEfSelectAfterRegen | kEfModified));
  };
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r)) {
    CLayer* l = static_cast<CLayer*>(r);
    if (l->IsDeleted() || (v->orbiting && (l->m_flags & kLayOff))) continue;
    disp->SetCurrentLayer(int(l->GetID()));
    if (!full) {
      std::uint32_t shown = (l->m_flags & kLayOff) ? 0 : 1;
      if (shown != l->m_shown) {
        disp->SetLayerVisible(int(l->GetID()), int(shown));
        l->m_shown = shown;
      }
      disp->SetLayerLocked(int(l->GetID()), (l->m_flags & kLayLocked) != 0 || l->m_sourceLock);
    }
    if (d->edit_block) continue;  // while a block is edited only its members are shown
    for (CVdObj* o = l->Entities().head; o; o = o->next) generate(static_cast<CEntity*>(o), l, false);
  }
  // Block editing: the members of the edited block, each on its own layer.
  if (d->edit_block) {
    for (CVdObj* o = d->edit_block->Members().head; o; o = o->next) {
      CEntity* e = static_cast<CPtrEntity*>(o)->entity;
      if (!e) continue;
      CLayer* l = d->GetLayerByID(e->m_layerId);
      if (l) disp->SetCurrentLayer(int(l->GetID()));
      generate(e, l, true);
    }
  }
  g_vdBlocksChanged = false;
  disp->SetCurrentPage(curPage);
  disp->ComputePageExtents();
  if (CLayer* cur = d->GetCurLayer()) disp->SetCurrentLayer(int(cur->GetID()));
  v->regenerated = true;
  // The aerial view follows the drawing; the editor's own view stays as it was.
  if (vdNavView().linked == d) vdNavView().Refresh();
  // Hatches of old files still holding boundary paths get their loops.
  if (d->hatch_regen) {
    vdRebuildHatchLoops(d);
    d->hatch_regen = 0;
  }
  if (v->wnd) InvalidateRect(v->wnd, nullptr, 0);
}

void vdSyncLayerDisplay(CDwgEdit* d) {
  CDisplay* disp = vdDisplayOf(d);
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r)) {
    CLayer* l = static_cast<CLayer*>(r);
    if (l->IsDeleted()) continue;
    l->m_shown = (l->m_flags & kLayOff) ? 0 : 1;
    disp->SetLayerVisible(int(l->GetID()), int(l->m_shown));
  }
  disp->ComputePageExtents();
}
