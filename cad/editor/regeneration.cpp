// Regeneration: the drawing model turned into the display lists of a drawing
// context, fully (pages, layers, linetypes and every record) or as an update
// (the records of modified entities).
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "editor/nav_view.h"
#include "editor/cmd_state.h"
#include "db/block.h"
#include "db/dimstyle.h"
#include "db/ent_arc.h"
#include "db/ent_dim.h"
#include "db/ent_hatch.h"
#include "db/ent_line.h"
#include "db/ent_mline.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/geom.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/table.h"
#include "db/ucs.h"
#include "db/engine_context.h"
#include "editor/dwg_edit.h"
#include "editor/annotation_generators.h"
#include "editor/display_generators_a.h"
#include "editor/edit_view.h"
#include "editor/window_views.h"
#include "editor/regeneration.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"
#include "render/display.h"
#include "editor/text_layout.h"

namespace {

bool IsPaperPage(CDwgEdit* d) {
  CPage* p = d->GetCurPage();
  return p && !p->IsStandard() && p->m_width > 1 && p->m_height > 1;
}

// Whether the entity's display record holds only its extents.
bool Bare(const CEntity* e) { return e->m_disp && static_cast<const CDispItem*>(e->m_disp)->bare; }

// An extents-only record of a run of entities of one layer and page: it stands for
// no entity of its own.
bool RunRecord(const CDispItem* it) { return it->bare && !it->entity; }

// Frees the extents-only records that pick chooses (no entity points at them), in
// one pass over each layer's records.
template <class Pick>
void FreeBareRecords(CDisplay* disp, Pick pick) {
  for (CVdObj* o = disp->layers.head; o; o = o->next) {
    auto* l = static_cast<CDispLayer*>(o);
    CDispItem** slot = &l->first;
    l->last = nullptr;
    while (CDispItem* it = *slot) {
      if (it->bare && pick(it)) {
        *slot = it->next;
        if (disp->curItem == it) disp->curItem = nullptr;
        delete it;
      } else {
        l->last = it;
        slot = &it->next;
      }
    }
    l->append = nullptr;
  }
}

// The records that a rebuild replaced.
void FreeReplacedBareRecords(CDisplay* disp) {
  FreeBareRecords(disp, [](const CDispItem* it) { return it->erased != 0; });
}

// Puts the extents-only record it, just added for an entity, into the run of its
// layer when it follows that run on the same page; else it starts the run. The
// entity keeps no record. Records that stand apart stay the entity's own: one that
// is highlighted, a box that does not scale with the view, extents that are not
// finite numbers (the page leaves those out).
bool FoldIntoRun(CDisplay* disp, CDispItem* it, CEntity* e, std::unordered_map<CDispLayer*, CDispItem*>& runs) {
  if (!it->bare || it->highlight || it->fixedSize || !it->owner || !std::isfinite(it->emin.x) ||
      !std::isfinite(it->emin.y) || !std::isfinite(it->emax.x) || !std::isfinite(it->emax.y))
    return false;
  CDispItem*& run = runs[it->owner];
  if (run && run->next == it && run->pageId == it->pageId && RunRecord(run)) {
    run->emin.x = std::min(run->emin.x, it->emin.x);
    run->emin.y = std::min(run->emin.y, it->emin.y);
    run->emax.x = std::max(run->emax.x, it->emax.x);
    run->emax.y = std::max(run->emax.y, it->emax.y);
    run->size = float(std::max(run->emax.x - run->emin.x, run->emax.y - run->emin.y));
    run->next = nullptr;
    it->owner->last = run;
    it->owner->append = nullptr;
    if (disp->curItem == it) disp->curItem = nullptr;
    delete it;
  } else {
    it->entity = nullptr;
    run = it;
  }
  e->m_disp = nullptr;
  return true;
}

}  // namespace

vdEntityProps vdResolveEntityProps(CDwgEdit* d, CEntity* e, CLayer* layer, bool stereo) {
  vdEntityProps p{};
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

void vdEnsureDisplayLists(CDwgEdit* d) {
  if (!d) return;
  vdEditView* v = vdViewOf(d);
  if (!v->listsDeferred) return;
  const int painting = v->painting;
  v->painting = 1;  // builds the full records even with no window
  vdRegen(d, nullptr, false);
  v->painting = painting;
}

void vdRegen(CDwgEdit* d, CDisplay* disp, bool full, const double* clip) {
  if (!d) return;
  vdEditView* v = vdViewOf(d);
  if (!disp) disp = v->disp;
  const int curPage = d->GetCurPage() ? int(d->GetCurPage()->GetID()) : 1;
  if (!v->regenerated || d->edit_block) full = true;
  // A drawing with no window (a converter, a script) needs the extents of its
  // entities, not what draws them: each entity's primitives are dropped once its
  // extents are taken, so memory does not grow with the tessellated circles, arcs
  // and text glyphs of the whole drawing. The first paint builds the full lists.
  const bool bare = disp == v->disp && !v->wnd && !v->painting && !v->orbiting && !d->edit_block;
  // A caller that only saves the drawing reads no more than the page's extents, so
  // they are kept per run of entities of one layer and page, not per entity. The
  // next regeneration of those lists (an edit's update, the first paint) frees the
  // runs and measures or builds their entities again, the selected ones
  // highlighted again.
  const bool fold = bare && v->extentsOnly;
  std::unordered_map<CDispLayer*, CDispItem*> runs;
  std::unordered_set<const CEntity*> selected;
  bool folded = false;
  if (disp == v->disp && v->listsFolded) {
    if (!full) {
      FreeBareRecords(disp, RunRecord);
      for (CEntity* e : vdCmdOf(d)->selection) selected.insert(e);
    }
    v->listsFolded = false;
  }
  if (full) {
    // Dimension styles without a text style take the current one.
    if (CTableRec* ts = d->GetCurTStyle())
      for (CTableRec* r = d->dimstyles()->First(); r; r = CTable::Next(r)) {
        CDimStyle* ds = static_cast<CDimStyle*>(r);
        if (!ds->IsDeleted() && ds->TextStyleID() == 0) ds->PutTextStyleID(ts->GetID());
      }
    if (!v->orbiting && !vdRefreshingView()) {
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
    if (CCADUCS* u = d->GetCurUCS()) disp->SetUCS(u->GetOrigin(), u->GetRotMat().m);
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
      if (!lt->IsDeleted()) disp->AddLinetype(int(lt->GetID()), vdBuildLinetypePattern(lt, d->ltscale));
    }
  }
  // While the mouse orbits the view only a sample of the entities is generated.
  const int step = int(d->CountEntities() / 200);
  int walked = 0, counter = 0;
  bool dropped = false;
  const bool blocksChanged = vdEngine().blocks_changed;
  bool changed = full || blocksChanged;  // what the lists show changed (other views of the drawing catch up)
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
    // The mark asks for a highlight of this regeneration only: an entity left
    // as it was loses it too, so that a later rebuild does not highlight an
    // entity that is no longer selected.
    const bool markSelected = (e->m_flags & kEfSelectAfterRegen) != 0;
    e->m_flags &= std::uint8_t(~kEfSelectAfterRegen);
    bool gen;
    if (e->IsInBlock() && !member) {
      // Members of block definitions: only the kinds that references draw, when not deleted.
      const int t = e->GetRawType();
      if (!((t >= 1 && t <= 8) || t == 10 || t == 12 || t == 13 || t == 14 || t == 78)) return;
      gen = !e->IsDeleted();  // an erased member's old record goes below
      // A member that changed raised the blocks-changed flag, not its own mark:
      // while that flag is up every member is rebuilt; else an update keeps
      // the records of members left as they were.
      if (!full && !blocksChanged && e->m_disp && !e->IsModified() && !(Bare(e) && !bare)) gen = false;
    } else if (full) {
      e->m_flags &= std::uint8_t(~kEfModified);
      gen = !e->IsDeleted();
    } else {
      gen = (e->IsModified() || !e->m_disp || (Bare(e) && !bare)) && !e->IsDeleted();
      if (e->IsDeleted()) e->m_flags &= std::uint8_t(~kEfModified);
    }
    int keep = 0;
    if (!full && !e->m_disp && !selected.empty() && selected.count(e)) keep = 1;
    if (!full && (gen || e->IsDeleted()) && e->m_disp) {
      CDispItem* old = static_cast<CDispItem*>(e->m_disp);
      keep = old->highlight;
      CDispItem::MarkErased(old);
      changed = true;
      e->m_disp = nullptr;
    }
    if (!gen) return;
    changed = true;
    if (clip) {
      MPOINT mn{}, mx{};
      if (e->GetExtents(d, &mn, &mx) &&
          (mx.x < clip[0] || mn.x > clip[1] || mx.y < clip[2] || mn.y > clip[3]))
        return;
    }
    vdEntityProps p = vdResolveEntityProps(d, e, l, v->stereoType != -1);
    disp->SetCurrentLinetype(p.ltype);
    if (l) disp->SetEntityLayer(int(l->GetID()));
    disp->SetCurrentPage(int(e->m_pageId));
    CDispItem* it = disp->BeginItem(int(e->m_pageId), e, unsigned(p.color), p.lweight, keep,
                                     e->GetRawType() == kEntInsBlock);
    e->m_disp = it;
    if (it) {
      CDispItem::SetBlink(it, (e->m_flags & kEfBlink) ? 1 : 0);
      vdSetInvisible(it, (e->m_flags & kEfHidden) ? 1 : 0);
    }
    vdSetSecondColor(p.color2);
    vdRegenEntity(d, disp, e);
    if (it && bare) {
      it->DropPrimitives();
      dropped = true;
      if (fold && !markSelected && FoldIntoRun(disp, it, e, runs)) {
        folded = true;
        it = nullptr;
      }
    }
    if (it && markSelected) disp->SetHighlight(it, 1);
    e->m_flags &= std::uint8_t(~kEfModified);
  };
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r)) {
    CLayer* l = static_cast<CLayer*>(r);
    const bool skipped = l->IsDeleted() || (v->orbiting && (l->m_flags & kLayOff));
    if (skipped || d->edit_block) {
      // A full regeneration freed every record: entities left out keep none.
      if (full)
        for (CVdObj* o = l->Entities().head; o; o = o->next) static_cast<CEntity*>(o)->m_disp = nullptr;
      if (skipped) continue;
    }
    disp->SetCurrentLayer(int(l->GetID()));
    if (!full) {
      std::uint32_t shown = (l->m_flags & kLayOff) ? 0 : 1;
      if (shown != l->m_shown) {
        changed = true;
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
  vdEngine().blocks_changed = false;
  disp->SetCurrentPage(curPage);
  disp->ComputePageExtents();
  if (CLayer* cur = d->GetCurLayer()) disp->SetCurrentLayer(int(cur->GetID()));
  v->regenerated = true;
  if (disp == v->disp && changed) vdNoteDisplayEdit(d);
  if (disp == v->disp) {
    if (!bare && !full && v->listsDeferred) FreeReplacedBareRecords(disp);
    v->listsDeferred = bare && (dropped || (!full && v->listsDeferred));
    v->listsFolded = folded;
  }
  // The aerial view follows the drawing and renders its overview again; the
  // editor's own view stays as it was.
  vdNavReport(d, true);
  // Hatches of old files still holding boundary paths get their loops.
  if (d->hatch_regen) {
    vdRebuildHatchLoops(d);
    d->hatch_regen = 0;
  }
  if (v->wnd) InvalidateRect(v->wnd, nullptr, 0);
}

CDispItem* vdRegenScratch(CDwgEdit* d, CDisplay* disp, CEntity* e) {
  if (!d || !disp || !e) return nullptr;
  CLayer* l = d->GetLayerByID(e->m_layerId);
  const vdEditView* v = vdViewOf(d);
  const vdEntityProps p = vdResolveEntityProps(d, e, l, v->stereoType != -1);
  CDispLtype* ltype = disp->curLtype;
  disp->SetCurrentLinetype(p.ltype);
  CDispItem* it = disp->BeginScratchItem(e, l ? int(l->GetID()) : 0, unsigned(p.color), p.lweight);
  vdSetSecondColor(p.color2);
  void* keep = e->m_disp;
  const std::uint8_t flags = e->m_flags;
  vdRegenEntity(d, disp, e);
  e->m_flags = flags;
  e->m_disp = keep;
  disp->EndScratchItem();
  disp->curLtype = ltype;
  return it;
}

// ------------------------------------------------------------- previews

namespace {

// The temporary entities of each preview display, kept while its records may
// still point at them (until the next preview into that display).
std::map<const CDisplay*, std::unique_ptr<CLayer>>& PreviewLayers() {
  static std::map<const CDisplay*, std::unique_ptr<CLayer>> m;
  return m;
}

CLayer* FreshPreviewLayer(const CDisplay* disp) {
  auto& slot = PreviewLayers()[disp];
  slot = std::make_unique<CLayer>(0, nullptr);
  return slot.get();
}

// Empties the display of a preview: records, layers and pages.
void ClearPreview(CDisplay* disp) {
  disp->ClearDisplayLists();
  disp->ClearPages();
  PreviewLayers().erase(disp);
}

// A display layer per layer of the drawing.
void AddDisplayLayers(CDwgEdit* d, CDisplay* disp) {
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r)) {
    CLayer* l = static_cast<CLayer*>(r);
    if (!l->IsDeleted())
      disp->AddLayer(int(l->GetID()), l->m_color, (l->m_flags & kLayOff) != 0, (l->m_flags & kLayLocked) != 0,
                     (l->m_flags & kLayNoPrint) == 0, 1);
  }
}

// One record of e with its resolved properties on page; the entity keeps its own
// record pointer. colour and lineweight: overrides when not negative.
void PreviewRecord(CDwgEdit* d, CDisplay* disp, CEntity* e, int page, int color = -1, int lweight = -1) {
  CLayer* l = d->GetLayerByID(e->m_layerId);
  vdEntityProps p = vdResolveEntityProps(d, e, l, false);
  if (color >= 0) p.color = color;
  if (lweight >= 0) p.lweight = short(lweight);
  if (l) disp->SetCurrentLayer(int(l->GetID()));
  disp->SetCurrentLinetype(p.ltype);
  disp->SetCurrentPage(page);
  void* keep = e->m_disp;
  disp->BeginItem(page, e, unsigned(p.color), p.lweight, 0, e->GetRawType() == kEntInsBlock);
  vdSetSecondColor(p.color2);
  const std::uint8_t modified = e->m_flags & kEfModified;
  vdRegenEntity(d, disp, e);
  e->m_flags = std::uint8_t(e->m_flags | modified);
  e->m_disp = keep;
}

int CurrentPageId(CDwgEdit* d) { return d->GetCurPage() ? int(d->GetCurPage()->GetID()) : 1; }

void AddCurrentPage(CDwgEdit* d, CDisplay* disp) {
  CPage* pg = d->GetCurPage();
  const bool paper = pg && !pg->IsStandard();
  disp->AddPage(CurrentPageId(d), pg ? pg->GetName() : "", paper ? int(pg->m_width) : 0,
                paper ? int(pg->m_height) : 0);
  disp->SetCurrentPage(CurrentPageId(d));
}

// An empty preview with every layer and the current page.
void BeginPreview(CDwgEdit* d, CDisplay* disp) {
  ClearPreview(disp);
  AddDisplayLayers(d, disp);
  AddCurrentPage(d, disp);
}

// A temporary entity of the preview layer on the current layer with colour and lineweight.
template <class E>
E* Temp(CDwgEdit* d, E* e, int color, int lweight) {
  e->m_layerId = d->GetCurLayer() ? d->GetCurLayer()->GetID() : kVdIdStandard;
  e->m_ltypeId = d->GetCurLinetype() ? d->GetCurLinetype()->GetID() : kVdIdContinuous;
  e->m_pageId = uint32_t(CurrentPageId(d));
  e->m_color = int16_t(color);
  e->m_lweight = int16_t(lweight);
  return e;
}

}  // namespace

void vdRegenEntityList(CDwgEdit* d, CDisplay* disp) {
  if (!d || !disp) return;
  BeginPreview(d, disp);
  for (CEntity* e : vdCmdOf(d)->selection)
    if (e) PreviewRecord(d, disp, e, CurrentPageId(d));
  disp->ComputePageExtents();
}

void vdRegenBlockPreview(CDwgEdit* d, const CBlock* block, bool show_base, CDisplay* disp) {
  if (!d || !disp) return;
  ClearPreview(disp);
  AddDisplayLayers(d, disp);
  disp->AddPage(1, "none", 0, 0);
  disp->SetCurrentPage(1);
  if (block)
    for (const CVdObj* o = block->Members().head; o; o = o->next)
      if (CEntity* m = static_cast<const CPtrEntity*>(o)->entity; m && !m->IsDeleted()) PreviewRecord(d, disp, m, 1);
  if (block && show_base) {
    // A plus in colour 1 and a square in colour 7, sized by the screen height.
    struct Mark {
      int flags, color;
      double size;
    };
    for (const Mark& mk : {Mark{2, 1, -2.5}, Mark{64, 7, -0.9}}) {
      std::vector<MPOINT> shape;
      std::vector<int> counts;
      vdBuildPointMarker(mk.flags, &shape, &counts);
      disp->BeginItem(1, nullptr, unsigned(mk.color), short(d->lw_default), 0, 0);
      disp->AddVertex(block->m_base.x, block->m_base.y, block->m_base.z, 0);
      disp->AddPoint(0, nullptr, mk.flags, mk.size, shape.data(), counts.data(), int(counts.size()));
    }
  }
  disp->ComputePageExtents();
}

void vdRegenDimStylePreview(CDwgEdit* d, const CDimStyle* style, CDisplay* disp) {
  if (!d || !disp) return;
  ClearPreview(disp);
  CLayer* cur = d->GetCurLayer();
  disp->AddLayer(cur ? int(cur->GetID()) : int(kVdIdStandard), cur ? cur->m_color : 7, 0, 0, 1, 1);
  AddCurrentPage(d, disp);
  if (!style) return disp->ComputePageExtents(), void();
  CLayer* tmp = FreshPreviewLayer(disp);
  const double a = 11.17425, bx = 25.961813, by = 24.302758, cx = 14.10972, top = 27.77842;
  const vdVertex outline[8] = {{a, 0, 0},  {40, 0, 0},   {bx, by, 0}, {cx, by, 0},
                               {cx, top, 0}, {0, top, 0}, {0, a, 0, 0.4}, {a, 0, 0}};
  CEntPolyline* pl = Temp(d, tmp->NewPolyline(0, 0), 42, 12);
  pl->SetVertices(outline, 8, false);
  pl->PutWidth(0.3);
  CEntArc* circle = Temp(d, tmp->NewArc(0, 0), 42, 12);
  circle->PutCenter({a, a, 0});
  circle->PutRadius(6.1);
  const uint32_t sid = style->GetID();
  auto dim = [&](int kind, std::initializer_list<MPOINT> pts, double rotation) {
    std::vector<MPOINT> p(pts);
    CEntDim* e = Temp(d, tmp->NewDim(0, kind, p.data(), rotation, -1, false), 7, 10);
    e->PutStyleID(sid);
  };
  dim(kDimRotated, {{0, top, 0}, {cx, top, 0}, {cx, 33.72842, 0}}, 0);
  dim(kDimRotated, {{0, a, 0}, {0, top, 0}, {-5.95, top, 0}}, kVdPi / 2);
  // Aligned with the slanted edge, 7 units outside it.
  const double ex = bx - 40, ey = by, el = std::hypot(ex, ey);
  dim(kDimAligned, {{40, 0, 0}, {bx, by, 0}, {40 + 7 * ey / el, 7 * -ex / el, 0}}, 0);
  // Angular at (40, 0) between the slanted edge and the base, at 0.7 of the edges.
  const MPOINT on_slant{40 + 0.7 * ex, 0.7 * ey, 0}, on_base{40 - 0.7 * (40 - a), 0, 0};
  const double bis = (std::atan2(ey, ex) + kVdPi) / 2, r = 0.7 * el + 0.01;
  dim(kDimAngular3P, {on_base, on_slant, {40, 0, 0}, {40 + r * std::cos(bis), r * std::sin(bis), 0}}, 0);
  const double at225 = 1.25 * kVdPi;
  dim(kDimRadius, {{a + a * std::cos(at225), a + a * std::sin(at225), 0}, {a, a, 0},
                   {a + 2 * a * std::cos(at225), a + 2 * a * std::sin(at225), 0}}, 0);
  for (CVdObj* o = tmp->Entities().head; o; o = o->next) {
    auto* e = static_cast<CEntity*>(o);
    PreviewRecord(d, disp, e, CurrentPageId(d), e->m_color, e->m_lweight);
  }
  disp->ComputePageExtents();
}

void vdRegenMlineStylePreview(CDwgEdit* d, const CMlineStyle* style, CDisplay* disp) {
  if (!d || !disp) return;
  BeginPreview(d, disp);
  for (CTableRec* r = d->linetypes()->First(); r; r = CTable::Next(r)) {
    CLinetype* lt = static_cast<CLinetype*>(r);
    if (!lt->IsDeleted()) disp->AddLinetype(int(lt->GetID()), vdBuildLinetypePattern(lt, d->ltscale));
  }
  if (style) {
    double lo = 0, hi = 0;
    style->GetOffsetRange(&lo, &hi);
    const double w = hi - lo;
    CEntMline* m = Temp(d, FreshPreviewLayer(disp)->NewMline(0), 7, -1);
    const MPOINT pts[3] = {{0, 0, 0}, {2 * w, 0, 0}, {4 * w, 0, 0}};
    m->SetVertices(pts, 3);
    m->PutStyleID(int32_t(style->GetID()));
    PreviewRecord(d, disp, m, CurrentPageId(d), 7);
  }
  disp->ComputePageExtents();
}

void vdRegenPointStylePreview(CDwgEdit* d, const CPntStyle* style, CDisplay* disp) {
  if (!d || !disp) return;
  BeginPreview(d, disp);
  CLayer* tmp = FreshPreviewLayer(disp);
  if (style) {
    CEntPoint* p = Temp(d, tmp->NewPoint(0), 7, -1);
    p->m_styleId = int32_t(style->GetID());
    const double x = style->m_textHeight;
    p->PutTextW(u"Point Text");
    p->m_textOff[0] = float(x);
    p->m_textOff[1] = float(-x);
    PreviewRecord(d, disp, p, CurrentPageId(d), 7);
  } else {
    // Without a style: two points of the drawing's own point display (its
    // mode and size), at (10, 10) and (-10, -10).
    for (double s : {1.0, -1.0}) {
      CEntPoint* p = Temp(d, tmp->NewPoint(0), 7, -1);
      p->m_pt = {10 * s, 10 * s, 0};
      PreviewRecord(d, disp, p, CurrentPageId(d), 7);
    }
  }
  disp->ComputePageExtents();
}

void vdRegenLinetypePreview(CDwgEdit* d, const CLinetype* lt, CDisplay* disp) {
  if (!d || !disp) return;
  ClearPreview(disp);
  disp->AddLayer(1, 7, 0, 0, 1, 1);
  disp->AddPage(1, "none", 0, 0);
  disp->SetCurrentPage(1);
  // ByLayer shows the current layer's linetype.
  if (lt && lt->m_kind == 1)
    if (const CLayer* layer = d->GetCurLayer())
      if (const CLinetype* own = d->GetLinetypeByID(layer->m_ltypeId)) lt = own;
  if (!lt) return disp->ComputePageExtents(), void();
  // A linetype parsed for the sample only has no id of the drawing's.
  const int id = lt->GetID() ? int(lt->GetID()) : -1;
  disp->AddLinetype(id, vdBuildLinetypePattern(lt, d->ltscale));
  disp->SetCurrentLinetype(id);
  // A few repeats of the pattern, the fewer the longer its dashes are: seven
  // when the dashes take less than a tenth of it, 4.1 below a half, else 2.3.
  // ByBlock and continuous linetypes draw a plain line of 20 units. The pattern
  // counts both scales, the linetype's and the drawing's.
  double length = 20;
  const double pattern = std::fabs(lt->m_patternLen * lt->m_scale * d->ltscale);
  if (lt->m_kind != 2 && !lt->IsContinuous() && pattern > 1e-9 && std::isfinite(pattern)) {
    const double dashes = lt->m_dashLen / lt->m_patternLen;
    length = pattern * (dashes < 0.1 ? 7 : dashes < 0.5 ? 4.1 : 2.3);
  }
  disp->BeginItem(1, nullptr, 7, -1, 0, 0);
  disp->AddVertex(0, 0, 0, 0);
  disp->AddVertex(length, 0, 0, 0);
  disp->AddLine(0, nullptr);
  disp->ComputePageExtents();
}

void vdRegenHatchPreview(CDwgEdit* d, const char* file, const char* name, double width, double height,
                         CDisplay* disp) {
  if (!d || !disp) return;
  BeginPreview(d, disp);
  if (!(width > 0) || !(height > 0)) return disp->ComputePageExtents(), void();
  CLayer* tmp = FreshPreviewLayer(disp);
  const vdVertex outline[5] = {{0, 0, 0}, {width, 0, 0}, {width, height, 0}, {0, height, 0}, {0, 0, 0}};
  CEntPolyline* frame = Temp(d, tmp->NewPolyline(0, 0), 7, -1);
  frame->SetVertices(outline, 5, false);
  CEntHatch* hatch = Temp(d, tmp->NewHatch(0), 7, -1);
  const MPOINT loop[5] = {{0, 0, 0}, {width, 0, 0}, {width, height, 0}, {0, height, 0}, {0, 0, 0}};
  const int32_t sizes[1] = {5};
  hatch->SetBoundary(loop, sizes, 1);
  if (file && *file && name && *name) hatch->PutPattern(file, name);
  if (const double size = hatch->GetSize(); size > 0) hatch->PutScale(width / size / 5);
  for (CVdObj* o = tmp->Entities().head; o; o = o->next) PreviewRecord(d, disp, static_cast<CEntity*>(o), CurrentPageId(d));
  disp->ComputePageExtents();
}

void vdForgetPreview(const CDisplay* disp) { PreviewLayers().erase(disp); }

void vdSyncLayerDisplay(CDwgEdit* d) {
  CDisplay* disp = vdDisplayOf(d);
  // A layer is shown while neither its off switch nor its second hiding switch is set.
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r)) {
    CLayer* l = static_cast<CLayer*>(r);
    l->m_shown = (l->m_flags & kLayOff) ? 0 : 1;
    disp->SetLayerVisible(int(l->GetID()), l->IsShown());
  }
  disp->ComputePageExtents();
  if (vdEditView* v = d->edit_view) {
    if (v->wnd) InvalidateRect(v->wnd, nullptr, 0);
    v->redrawPending = 1;
  }
}
