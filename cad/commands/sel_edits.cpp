/*
 * Carries out copy, erase, move, rotate, scale and mirror on the selected entities, and finds the
 * point on a picked line or polyline nearest the cursor. The transforms share one path: a check of
 * the arguments, Transform for the entities, EndEdit for the drawing, then a push on the undo
 * store. Undo works in two stages throughout: AddData collects one item per entity, and a closing
 * Push call names the operation with its parameters. A preview leaves after Transform, so it adds
 * no undo data and does not mark the drawing modified.
 */
#include "commands/sel_edits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "editor/cmd_state.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/vector_geom.h"
#include "editor/drawing_observer.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "render/disp_list.h"
#include "render/display.h"

// Both offsets are read before pt is written, since the new y still needs the old x. With (3, 1)
// about (1, 1) and a quarter turn, x = 2 and y = 0 give (1, 3).
void vdRotate2D(double pt[2], double angle, const double centre[2]) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double x = pt[0] - centre[0], y = pt[1] - centre[1];
  pt[0] = centre[0] + x * c - y * s;
  pt[1] = centre[1] + x * s + y * c;
}

int vdNearestPointOnPicked(CDwgEdit* d, const MPOINT& model, const MPOINT& c, MPOINT* out) {
  CEntity* e = vdPickEntity(d, model, vdPickBoxPixels(), true);
  if (!e) return 0;
  std::vector<MPOINT> pts;
  bool closed = false;
  if (e->GetType() == kEntLine) {
    auto* l = static_cast<CEntLine*>(e);
    pts = {l->m_p1, l->m_p2};
  } else if (e->GetType() == kEntPolyline) {
    auto* p = static_cast<CEntPolyline*>(e);
    for (const vdVertex& v : p->Vertices()) pts.push_back(MPOINT{v.x, v.y, v.z});
    closed = p->m_closed != 0;
  }
  if (pts.empty()) return 0;
  CDisplay* disp = vdViewOf(d)->disp;
  // A lone point counts as one segment of zero length; a closed polyline gets one more segment
  // back to its start. Three vertices give 2 segments open and 3 closed, the modulo below wrapping
  // the last one to index 0.
  size_t segs = pts.size() == 1 ? 1 : pts.size() - 1 + (closed ? 1 : 0);
  double best = -1;
  for (size_t i = 0; i < segs; ++i) {
    const MPOINT &ma = pts[i], &mb = pts[(i + 1) % pts.size()];
    MPOINT a = disp->CoordModelToDisp(ma), b = disp->CoordModelToDisp(mb);
    double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    // The cursor is projected on the segment in display coordinates and held between its ends. For
    // a segment from (0, 0) to (10, 0), cursor (4, 3) gives t = 0.4, while (14, 3) gives 1.4, cut
    // to 1. A segment of no length takes t = 0, avoiding a division by zero.
    double t = len2 > 0 ? std::clamp(((c.x - a.x) * dx + (c.y - a.y) * dy) / len2, 0.0, 1.0) : 0;
    double px = a.x + t * dx - c.x, py = a.y + t * dy - c.y, dist = px * px + py * py;
    // The squared distance is enough for comparing, and the negative start value lets the first
    // segment in. On a tie the earlier segment stays.
    if (best < 0 || dist < best) {
      best = dist;
      *out = MPOINT{ma.x + t * (mb.x - ma.x), ma.y + t * (mb.y - ma.y), ma.z + t * (mb.z - ma.z)};
    }
  }
  return 1;
}

void vdSelCopy(CDwgEdit* d) {
  vdCmdState* s = vdCmdOf(d);
  // The sources are kept in a local list because the selection is emptied next and then refilled
  // with the copies.
  std::vector<CEntity*> src = s->selection;
  vdSelClear(d, 0);
  for (CEntity* e : src) {
    if (!e->m_layer) continue;
    CEntity* copy = e->m_layer->AddEntityCopy(d->NextEntityID(), e);
    if (!copy) continue;
    copy->SetModified(1);
    copy->m_flags |= kEfSelectAfterRegen;
    s->selection.push_back(copy);
    s->undo.AddData(CUndoData{copy, 0, {0, 0, 0}});
  }
  s->undo.PushCopy();
  vdNoteSelectionChanged(d);  // the properties window shows the copies
}

void vdSelErase(CDwgEdit* d) {
  vdCmdState* s = vdCmdOf(d);
  for (CEntity* e : std::vector<CEntity*>(s->selection)) {
    if (e->GetType() == kEntXrefInsert) continue;
    // A nonzero answer from the host keeps this entity; the others are still erased. Kept entities
    // leave the selection too, as it is cleared as a whole below.
    if (vdFireEntErase(d, e)) continue;
    e->Erase();
    s->undo.AddData(CUndoData{e, 1, {0, 0, 0}});
    if (e->m_disp && d->display) d->display->SetHighlight(static_cast<CDispItem*>(e->m_disp), 0);
    vdFireEntChange(d, e);
  }
  d->modified = 1;
  vdSelClear(d, 0);
  s->undo.PushErase();
  vdRegen(d, nullptr, false);
}

namespace {

// The shared loop of the transforms: per entity the host's say (move only), the
// change or the rubber band, the payload and the change event; then the end steps.
template <typename Change>
void Transform(CDwgEdit* d, int preview, bool ask_move, const MPOINT& offset, Change change) {
  vdCmdState* s = vdCmdOf(d);
  // The display pointer tells the entity methods which form is wanted: null for the real edit, the
  // view's display for a rubber band.
  CDisplay* disp = preview ? vdViewOf(d)->disp : nullptr;
  // Walking a copy of the list keeps the loop valid if the selection changes while the host is
  // being called.
  for (CEntity* e : std::vector<CEntity*>(s->selection)) {
    MPOINT o = offset;
    // The host gets pointers to this entity's own copy of the offset. If it turns 5 into 3, this
    // entity moves by 3 and records 3, while the next starts again from 5. A nonzero answer skips
    // the entity, in a preview as well.
    if (ask_move && vdFireEntMove(d, e, &o.x, &o.y, &o.z)) continue;
    change(e, disp, o);
    if (preview) continue;
    s->undo.AddData(CUndoData{e, 0, {o.x, o.y, o.z}});  // a move's own displacement
    vdFireEntChange(d, e);
  }
}

void EndEdit(CDwgEdit* d) {
  vdRegen(d, nullptr, false);
  d->modified = 1;
  // The properties window shows the moved entities where they are now.
  vdNoteSelectionChanged(d);
  if (vdEngine().unsel_after_edit) vdSelClear(d, 0);
}

}  // namespace

void vdSelMove(CDwgEdit* d, double dx, double dy, double dz, int preview) {
  if (dx == 0 && dy == 0 && dz == 0) return;
  Transform(d, preview, true, MPOINT{dx, dy, dz},
            [](CEntity* e, CDisplay* disp, const MPOINT& o) { e->Move(disp, o.x, o.y, o.z); });
  if (preview) return;
  EndEdit(d);
  // EndEdit may have cleared the selection by now, but the push does not need it: Transform has
  // already added each moved entity to the undo data.
  vdCmdOf(d)->undo.PushMove();
}

void vdSelRotate(CDwgEdit* d, const MPOINT& centre, double angle, const MPOINT& axis, int preview) {
  if (angle == 0) return;
  Transform(d, preview, false, MPOINT{},
            [&](CEntity* e, CDisplay* disp, const MPOINT&) { e->Rotate(disp, &centre, angle, &axis); });
  if (preview) return;
  EndEdit(d);
  vdCmdOf(d)->undo.PushRotate(centre, angle, axis);
}

void vdSelScale(CDwgEdit* d, const MPOINT& base, const MPOINT& f, int preview) {
  // Written as a negated range test so that a NaN factor is refused too. One bad factor stops the
  // whole edit before any entity is touched.
  for (double v : {f.x, f.y, f.z})
    if (!(v > 0.00001 && v <= 1000000)) return;
  Transform(d, preview, false, MPOINT{}, [&](CEntity* e, CDisplay* disp, const MPOINT&) { e->Scale(disp, &base, f); });
  if (preview) return;
  EndEdit(d);
  vdCmdOf(d)->undo.PushScale(base, f);
}

void vdLineEquation(CDwgEdit*, MPOINT a, MPOINT b, const MPOINT& n, double* m, double* q) {
  const MPOINT seg[2] = {a, b};
  vdLineEquation(seg, n, m, q);
}

void vdSelMirror(CDwgEdit* d, const MPOINT& a, const MPOINT& b, const MPOINT& normal, int preview) {
  double m, q;
  vdLineEquation(d, a, b, normal, &m, &q);
  // An infinite slope is let through, as it marks a vertical line whose x is in q. Only a NaN
  // slope or a q that is not finite is refused, and a preview refuses without a prompt.
  if (std::isnan(m) || !std::isfinite(q)) {
    if (!preview) vdShowPromptId(d, 0, 61045);
    return;
  }
  Transform(d, preview, false, MPOINT{},
            [&](CEntity* e, CDisplay* disp, const MPOINT&) { e->Mirror(disp, m, q, &normal); });
  if (preview) return;
  EndEdit(d);
  vdCmdOf(d)->undo.PushMirror(m, q, normal);
}
