// Selection exports: one by one, by layer, by text, by polygon, fence or
// distance; the selection's nodes; grips and the selection drawn into a device
// context of the host; explode and join of the selection; batch edits of many
// polylines in one undo step.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "api/api_common.h"
#include "api/entity_kinds.h"
#include "api/selection.h"
#include "api/settings.h"
#include "editor/cmd_state.h"
#include "editor/grips.h"
#include "commands/join_explode.h"
#include "commands/sel_search.h"
#include "commands/sel_tools.h"
#include "editor/undo_stack.h"
#include "db/block.h"
#include "db/codepage.h"
#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/ent_text.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/text_convert.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/editor_grips.h"
#include "platform/gdi.h"
#include "render/color_table.h"
#include "render/disp_list.h"
#include "render/display.h"
#include "api/entity_cast.h"

namespace {


struct SelState {
  CObjList nodes;  // the selection as list nodes, made by CadSelGetFirstPtr
};
std::map<const CDwgEdit*, SelState>& States() {
  static std::map<const CDwgEdit*, SelState> s;
  return s;
}

void Changed(CDwgEdit* d) {
  vdRegen(d, nullptr, true);
  d->modified = 1;
}

// The entities a selection by outline may take: those a pick may find, the
// outline's own entity left out.
std::vector<CEntity*> Candidates(CDwgEdit* d, const CEntity* outline) {
  std::vector<CEntity*> out = vdPickCandidates(d);
  out.erase(std::remove(out.begin(), out.end(), outline), out.end());
  return out;
}

// Offers each entity the selection would change to the host (those not yet
// selected when selecting, the selected ones when releasing) and changes what
// it allows; a last offer without an entity closes the batch. The number changed.
int Offer(CDwgEdit* d, const std::vector<CEntity*>& ents, int select) {
  const std::vector<CEntity*>& sel = vdCmdOf(d)->selection;
  int changed = 0;
  for (CEntity* e : ents) {
    const bool in = std::find(sel.begin(), sel.end(), e) != sel.end();
    if (in == (select != 0) || !vdFireEntSelect(d, e, select ? 1 : 0, 0)) continue;
    vdChangeWithGrips(d, e, select ? 1 : 0);
    ++changed;
  }
  vdFireEntSelect(d, nullptr, 0, 1);
  return changed;
}

// The outline of an entity (a line of kind 0, a polyline, an arc-family entity)
// or, without one, the host's vertex buffer, which is then emptied.
std::vector<MPOINT> Outline(const CEntity* outline) {
  std::vector<MPOINT> pts;
  if (outline) {
    if (outline->GetRawType() == kEntLine && static_cast<const CEntLine*>(outline)->m_kind != 0) return pts;
    return vdEntityOutline(outline);
  }
  pts = vdVertexBufferPoints();
  vdClearVertices();
  return pts;
}

// Polygon (closed) or fence (open) selection through the display records.
int SelectByOutline(CDwgEdit* d, const CEntity* outline, bool fence, int crossing, int select) {
  std::vector<MPOINT> pts = Outline(outline);
  if (pts.size() < 2) return 0;
  vdEnsureDisplayLists(d);
  CDisplay* disp = vdViewOf(d)->disp;
  for (MPOINT& p : pts) p = disp->CoordModelToDisp(p);
  std::vector<MPOINT> ring = pts;
  if (!fence) ring.push_back(ring.front());
  std::vector<CEntity*> hits;
  for (CEntity* e : Candidates(d, outline)) {
    auto* item = static_cast<CDispItem*>(e->m_disp);
    if (!item || item->invisible) continue;
    // Wholly inside: every primitive inside the polygon (the records need not have
    // been painted, so a converter without a window selects too).
    bool hit = !fence && item->first;
    for (const CDispEntity* p = item->first; p && hit; p = p->next) hit = p->HitFence(ring.data(), int(ring.size())) != 0;
    if (!hit && (fence || crossing))
      for (const CDispEntity* p = item->first; p && !hit; p = p->next) {
        hit = p->HitPolygon(ring.data(), int(ring.size())) != 0;
        if (!hit && !fence) hit = p->HitFence(ring.data(), int(ring.size())) != 0;
      }
    if (hit) hits.push_back(e);
  }
  return Offer(d, hits, select);
}


// A plain polyline: 2D or 3D, not fitted, every vertex without bulge and flag.
bool Plain(const CEntity* e) {
  if (!e || e->GetRawType() != kEntPolyline) return false;
  auto* p = static_cast<const CEntPolyline*>(e);
  if ((p->m_subtype != 1 && p->m_subtype != 2) || p->m_fit != 0) return false;
  for (const vdVertex& v : p->Vertices())
    if (v.bulge != 0 || v.flag != 0) return false;
  return true;
}

// Moves the grips of a batch edit with one undo record; the number moved.
int MoveVertices(CDwgEdit* d, int n, const CadEnt* ents, const int* idx, const double* deltas, bool zOnly,
                 int* skipped) {
  if (skipped) *skipped = 0;
  if (!d || (n > 0 && (!ents || !idx || !deltas))) return -1;
  if (n <= 0) return 0;
  CUndoStack* undo = vdUndoOf(d);
  int moved = 0;
  const CEntity* lastSkipped = nullptr;
  for (int i = 0; i < n; ++i) {
    CEntity* e = vdEntity(ents[i]);
    const double dx = zOnly ? 0 : deltas[3 * i], dy = zOnly ? 0 : deltas[3 * i + 1];
    const double dz = zOnly ? deltas[i] : deltas[3 * i + 2];
    if (!e || (dx == 0 && dy == 0 && dz == 0)) continue;
    const int k = idx[i];
    bool ok = false;
    switch (e->GetRawType()) {
      case kEntPoint: ok = k == 0; break;
      case kEntLine: ok = k == 0 || k == 1; break;
      case kEntPolyline: {
        auto* p = static_cast<CEntPolyline*>(e);
        const bool flat = p->m_subtype == 1;
        if ((p->m_subtype != 1 && p->m_subtype != 2) || (flat && dz != 0)) {
          // A run of entries of one 2D polyline counts once in the z form; a
          // polyline of another kind counts at every entry.
          if (!(zOnly && flat && e == lastSkipped) && skipped) ++*skipped;
          lastSkipped = e;
          continue;
        }
        ok = k >= 0 && k < p->GetNumVers();
        break;
      }
      default: break;
    }
    lastSkipped = nullptr;
    if (!ok) continue;
    e->MoveGrip(nullptr, k, dx, dy, dz);
    CUndoData u;
    u.entity = e;
    u.count = k;
    u.value[0] = dx;
    u.value[1] = dy;
    u.value[2] = dz;
    undo->AddData(u);
    ++moved;
  }
  if (moved) {
    undo->PushEntitiesProjection();
    Changed(d);
  }
  return moved;
}

// Vertices (bulge, widths and flag 0) of count points packed as x, y, z.
std::vector<vdVertex> Packed(const double* xyz, int count) {
  std::vector<vdVertex> v(static_cast<size_t>(count));
  for (size_t k = 0; k < v.size(); ++k) {
    v[k].x = xyz[3 * k];
    v[k].y = xyz[3 * k + 1];
    v[k].z = xyz[3 * k + 2];
  }
  return v;
}

}  // namespace

void vdForgetSelectionNodes(const CDwgEdit* d) { States().erase(d); }

int vdSnapExclusion(const CDwgEdit* d, CEntity** entity) {
  const vdEditView* v = vdViewOf(const_cast<CDwgEdit*>(d));
  if (!v->snapExclEntity) return -1;
  if (entity) *entity = v->snapExclEntity;
  return v->snapExclIndex;
}

extern "C" {

CAD_API void CadSelClear(CadDwg h) {
  if (h) vdSelClear(vdDwg(h), 0);
}

// A NULL entity selects every live entity (flag set) or clears the selection.
CAD_API int CadSelectEntity(CadDwg h, CadEnt e, int flag) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  if (e) return vdSelectEntity(d, vdEntity(e), flag ? 1 : 0);
  if (!flag) {
    vdSelClear(d, 0);
    return 0;
  }
  // Select-all starts from an empty selection: the entities follow in drawing order.
  vdSelClear(d, 0);
  for (CEntity* x = d->GetFirstEntity(); x; x = d->GetNextEntity()) vdSelectEntity(d, x, 1);
  return vdSelCount(d);
}

CAD_API int CadSelCount(CadDwg h) { return h ? vdSelCount(vdDwg(h)) : 0; }

// The nodes live until the next call for the same drawing.
CAD_API CadNode CadSelGetFirstPtr(CadDwg h) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return nullptr;
  CObjList& nodes = States()[d].nodes;
  nodes.DeleteAll();
  for (CEntity* e : vdCmdOf(d)->selection) nodes.AddTail(new CPtrEntity(e ? e->GetID() : 0, e));
  return vdNodeHandle(nodes.head);
}

// The owner argument is not used: the block members' next-link walker serves every list.
CAD_API CadNode CadSelGetNextPtr(CadDwg, CadNode node) { return CadBlockGetNextPtr(nullptr, node); }

CAD_API int CadSelectByLayer(CadDwg h, int flag) { return h ? vdSelectByLayer(vdDwg(h), nullptr, 0, flag) : 0; }

CAD_API int CadSelectByText(CadDwg h, const char* text, int flag) { return h ? vdSelectByText(vdDwg(h), text, flag) : 0; }

CAD_API int CadSelectByPolygon(CadDwg h, CadEnt outline, int crossing, int select) {
  return h ? SelectByOutline(vdDwg(h), vdEntity(outline), false, crossing, select) : 0;
}

CAD_API int CadSelectByPolyline(CadDwg h, CadEnt outline, int select) {
  return h ? SelectByOutline(vdDwg(h), vdEntity(outline), true, 1, select) : 0;
}

// The circle of the distance around the point, in the plane of the current UCS.
CAD_API int CadSelectByDist(CadDwg h, double x, double y, double z, double dist, int crossing, int select) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !(dist > 0)) return 0;
  const std::vector<MPOINT> circle = vdSelectionCircle(d, MPOINT{x, y, z}, dist);
  if (circle.size() < 2) return 0;
  std::vector<vdVertex> saved(vdVertices(), vdVertices() + vdVertexCount());
  vdClearVertices();
  for (const MPOINT& m : circle) {
    vdVertex v;
    v.x = m.x;
    v.y = m.y;
    v.z = m.z;
    vdAddVertex(v);
  }
  const int n = SelectByOutline(d, nullptr, false, crossing, select);
  for (const vdVertex& v : saved) vdAddVertex(v);
  return n;
}

// The highlighted records only, into the rectangle from (x, y) to (x + width - 1,
// y - height + 1); a view size not above 0 fits the selection.
CAD_API void CadSelDraw(CadDwg h, CadHdc dc, int x, int y, int width, int height, double vx, double vy, double vw,
                        double vh, int page, uint32_t background, uint32_t frame, double lwScale) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !dc || width <= 0 || height <= 0) return;
  CDisplay* disp = vdViewOf(d)->disp;
  RECT r{x, y - height + 1, x + width, y + 1};
  double view[4] = {vx, vy + vh, vx + vw, vy};
  if (!(vw > 0) || !(vh > 0)) view[0] = view[2] = view[1] = view[3] = 0;
  // Colour 7 stays visible on the background it is drawn over.
  const COLORREF seven = vdGetColorRGB(7);
  const bool swapped = background == seven;
  if (swapped) vdSetColorRGB(7, seven == RGB(0, 0, 0) ? RGB(255, 255, 255) : RGB(0, 0, 0));
  const std::uint8_t showLw = disp->showLw;
  disp->showLw = d->lw_display ? 1 : 0;
  disp->DrawSelection(vdDc(dc), &r, view, page, background, frame, lwScale);
  disp->showLw = showLw;
  if (swapped) vdSetColorRGB(7, seven);
}

CAD_API void CadSelExplode(CadDwg h) {
  if (h) vdSelExplode(vdDwg(h));
}

CAD_API CadEnt CadSelJoin(CadDwg h, double tolerance) {
  return vdToHandle(h ? static_cast<CEntity*>(vdSelJoin(vdDwg(h), tolerance)) : nullptr);
}

CAD_API int CadEditPolylineSetVertices(CadDwg h, int n, const CadEnt* plines, const int* counts, const double* xyz,
                                       int* skipped) {
  if (skipped) *skipped = 0;
  CDwgEdit* d = vdDwg(h);
  if (!d || (n > 0 && (!plines || !counts || !xyz))) return -1;
  if (n <= 0) return 0;
  std::vector<CEntPolyline*> changed;
  std::vector<std::vector<vdVertex>> before, after;
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    const int count = std::max(counts[i], 0);
    const double* p = xyz + 3 * at;
    at += size_t(count);
    auto* pl = static_cast<CEntPolyline*>(vdEntity(plines[i]));
    if (!Plain(pl) || count < (pl->m_closed ? 3 : 2)) {
      if (skipped) ++*skipped;
      continue;
    }
    // The widths of the old first vertex; a polyline read without vertices has none.
    const vdVertex first = pl->Vertices().empty() ? vdVertex{} : pl->Vertices().front();
    std::vector<vdVertex> v = Packed(p, count);
    for (vdVertex& x : v) {
      x.start_width = first.start_width;
      x.end_width = first.end_width;
    }
    before.push_back(pl->CopyVertices());
    pl->SetVertices(v.data(), count, false);
    after.push_back(pl->CopyVertices());
    changed.push_back(pl);
  }
  const int done = int(changed.size());
  if (done) {
    vdUndoOf(d)->PushPlineVers(std::move(changed), std::move(before), std::move(after));
    Changed(d);
  }
  return done;
}

CAD_API int CadEditReplaceWithPolylines(CadDwg h, int nSrc, const CadEnt* sources, const uint8_t* erase, int nNew,
                                        const int* srcIndex, const int* counts, const uint8_t* closed,
                                        const double* xyz, uint32_t* newIds, int* skipped) {
  if (skipped) *skipped = 0;
  CDwgEdit* d = vdDwg(h);
  if (!d || (nSrc > 0 && (!sources || !erase)) || (nNew > 0 && (!srcIndex || !counts || !closed || !xyz))) return -1;
  for (int i = 0; i < nSrc; ++i)
    if (!sources[i]) return -1;
  std::vector<bool> usable(size_t(std::max(nSrc, 0)));
  for (int i = 0; i < nSrc; ++i) {
    CEntity* s = vdEntity(sources[i]);
    usable[size_t(i)] = s->GetRawType() == kEntLine || Plain(s);
    if (!usable[size_t(i)] && skipped) ++*skipped;
  }
  CUndoStack* undo = vdUndoOf(d);
  int created = 0, erased = 0;
  size_t at = 0;
  for (int j = 0; j < nNew; ++j) {
    const int count = std::max(counts[j], 0);
    const double* p = xyz + 3 * at;
    at += size_t(count);
    if (newIds) newIds[j] = 0;
    const int s = srcIndex[j];
    if (s < 0 || s >= nSrc || !usable[size_t(s)] || count < (closed[j] ? 3 : 2)) continue;
    CEntity* src = vdEntity(sources[s]);
    CLayer* l = src->m_layer ? src->m_layer : d->GetLayerByID(src->m_layerId);
    if (!l) continue;
    CEntPolyline* pl = l->NewPolyline(d->NextEntityID(), 2);
    pl->InheritProps(*src, true, false, d);
    pl->m_flags &= uint8_t(~(kEfDeleted | kEfInBlock));
    std::vector<vdVertex> v = Packed(p, count);
    pl->SetVertices(v.data(), count, false);
    pl->PutClosed(closed[j] ? 1 : 0);
    pl->SetModified(1);
    if (newIds) newIds[j] = pl->GetID();
    CUndoData u;
    u.entity = pl;
    u.count = 0;
    undo->AddData(u);
    ++created;
  }
  for (int i = 0; i < nSrc; ++i) {
    CEntity* s = vdEntity(sources[i]);
    if (!usable[size_t(i)] || !erase[i] || s->IsDeleted()) continue;
    s->Erase();
    CUndoData u;
    u.entity = s;
    u.count = 1;
    undo->AddData(u);
    ++erased;
  }
  if (created || erased) {
    undo->PushTrim();
    Changed(d);
  }
  return created;
}

CAD_API int CadEditVerticesDelta(CadDwg h, int n, const CadEnt* ents, const int* idx, const double* deltas,
                                 int* skipped) {
  return MoveVertices(vdDwg(h), n, ents, idx, deltas, false, skipped);
}

CAD_API int CadEditVerticesDeltaZ(CadDwg h, int n, const CadEnt* ents, const int* idx, const double* dz,
                                  int* skipped) {
  return MoveVertices(vdDwg(h), n, ents, idx, dz, true, skipped);
}

}  // extern "C"
