// The break tool (5060) and the break edit.
#include "commands/break_tool.h"

#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "db/engine_context.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/tool_create.h"
#include "commands/tool_figure.h"
#include "commands/tools.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/table.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "render/color_table.h"
#include "render/display.h"

namespace {

constexpr int kMaxPieceVertices = 500000;

// Heights are ignored, so points above one another are 0 apart.
double PlanDist(const MPOINT& a, const MPOINT& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Plan distance from p to the segment a-b.
double SegDist(const MPOINT& a, const MPOINT& b, const MPOINT& p) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  // The projection onto the segment is clamped to its ends: for (0,0) to (10,0) and p = (12,0), t
  // = 1.2 becomes 1 and the distance is 2. A segment of no length uses its first point.
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The segment of a polyline nearest the point in plan (first of equal ones; the
// closing segment of a closed polyline only when strictly nearer).
int SegmentOf(std::span<const vdVertex> v, bool closed, const MPOINT& p) {
  const int n = int(v.size());
  int best = 0;
  double bd = 10000000000.0;
  for (int k = 0; k + 1 < n; ++k) {
    double dd = SegDist(vdVertexPoint(v[size_t(k)]), vdVertexPoint(v[size_t(k + 1)]), p);
    if (dd < bd) bd = dd, best = k;
  }
  // The closing segment runs from the last vertex to the first and is numbered n - 1, after its
  // starting vertex like the others.
  if (closed && n > 1 && SegDist(vdVertexPoint(v[size_t(n - 1)]), vdVertexPoint(v[0]), p) < bd) best = n - 1;
  return best;
}

// The record is a copy in which the position alone changes; its other fields stay those of the
// vertex it came from.
vdVertex At(vdVertex rec, const MPOINT& p) {
  rec.x = p.x, rec.y = p.y, rec.z = p.z;
  return rec;
}

// Tested before an entity is created, so an oversized piece refuses the break with the drawing
// untouched.
bool Fits(const std::vector<std::vector<vdVertex>>& pieces) {
  for (const auto& p : pieces)
    if (p.size() > size_t(kMaxPieceVertices)) return false;
  return true;
}

// What a break leaves, as plain coordinates. The entity's type decides which list is filled; the
// other stays empty, so the creating loops can both run.
struct Pieces {
  std::vector<std::vector<vdVertex>> plines;
  std::vector<std::pair<MPOINT, MPOINT>> lines;
};

bool BreakLine(const CEntLine* l, const MPOINT& a, const MPOINT* b, Pieces* out) {
  if (l->m_kind != 0) return false;
  const MPOINT s = l->m_p1, e = l->m_p2;
  if (vdSamePoint(a, s) || vdSamePoint(a, e)) return false;
  if (!b) {
    // With one point the two pieces touch at it and nothing is removed.
    out->lines = {{s, a}, {a, e}};
    return true;
  }
  if (vdSamePoint(*b, s) || vdSamePoint(*b, e)) return false;
  // The points may come in either order; the one nearer the start ends the first piece. On a line
  // from 0 to 10, breaking at 7 and 3 leaves 0 to 3 and 7 to 10.
  const bool first_near = PlanDist(s, a) < PlanDist(s, *b);
  const MPOINT n = first_near ? a : *b, f = first_near ? *b : a;
  out->lines = {{s, n}, {f, e}};
  return true;
}

bool BreakPolyline(const CEntPolyline* pl, const MPOINT& a, const MPOINT* b, Pieces* out) {
  const vdVertexList& v = pl->Vertices();
  const int n = int(v.size());
  // A polyline holds at most 500,000 vertices, and so does each piece: the pieces
  // of a closed polyline reach n + 2, those of an open one n.
  if (n < 2 || n > kMaxPieceVertices) return false;
  const bool closed = pl->m_closed != 0;
  auto on_end = [&](const MPOINT& p) { return vdSamePoint(p, vdVertexPoint(v.front())) || vdSamePoint(p, vdVertexPoint(v.back())); };
  auto range = [&](std::vector<vdVertex>* dst, int from, int to) {
    for (int k = from; k <= to; ++k) dst->push_back(v[size_t(k)]);
  };
  if (!b) {
    if (on_end(a)) return false;
    const int m = SegmentOf(v, closed, a);
    std::vector<vdVertex> p1, p2;
    if (closed) {
      // A closed polyline broken at one point stays in one piece that starts and ends there. With
      // 4 vertices and a break in segment 1 it runs a, v2, v3, v0, v1, a: n + 2 vertices.
      p1.push_back(At(v[size_t(m)], a));
      range(&p1, m + 1, n - 1);
      range(&p1, 0, m);
      p1.push_back(At(v[size_t(m)], a));
      out->plines = {p1};
      return Fits(out->plines);
    }
    // An open one gives two pieces that meet at the point. With 4 vertices and m = 1 they are v0,
    // v1, a and a, v2, v3.
    range(&p1, 0, m + 1);
    p1.back() = At(p1.back(), a);
    p2.push_back(At(v[size_t(m)], a));
    range(&p2, m + 1, n - 1);
    out->plines = {p1, p2};
    return Fits(out->plines);
  }
  int sa = SegmentOf(v, closed, a), sb = SegmentOf(v, closed, *b);
  MPOINT E = a, L = *b;
  int e = sa, l = sb;
  // E becomes the point met first along the polyline and L the later one, by segment number and,
  // within one segment, by distance from its starting vertex.
  if (sb < sa || (sa == sb && !(PlanDist(vdVertexPoint(v[size_t(sa)]), a) < PlanDist(vdVertexPoint(v[size_t(sa)]), *b)))) {
    E = *b, L = a, e = sb, l = sa;
  }
  std::vector<vdVertex> p1, p2;
  if (!closed) {
    if (on_end(a) || on_end(*b)) return false;
    // The stretch between the points is dropped. With 5 vertices, e = 1 and l = 2, the pieces are
    // v0, v1, E and L, v3, v4, and v2 is gone.
    range(&p1, 0, e);
    p1.push_back(At(v[size_t(e + 1)], E));
    p2.push_back(At(v[size_t(l)], L));
    range(&p2, l + 1, n - 1);
  } else {
    // A closed polyline loses nothing: one piece goes from E to L, the other from L through the
    // closing segment back to E. For n = 4, e = 0, l = 2 these are E, v1, v2, L and L, v3, v0, E.
    p1.push_back(At(v[size_t(e)], E));
    range(&p1, e + 1, l);
    p1.push_back(At(v[size_t(l)], L));
    p2.push_back(At(v[size_t(l)], L));
    range(&p2, l + 1, n - 1);
    range(&p2, 0, e);
    p2.push_back(At(v[size_t(e)], E));
  }
  out->plines = {p1, p2};
  return Fits(out->plines);
}

}  // namespace

// An exact comparison without tolerance: points a hair apart count as different.
int vdSamePoint(const MPOINT& a, const MPOINT& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A null second point breaks at one place. The refusals, which return 0, come before the first
// change to the drawing.
int vdBreakEntity(CDwgEdit* d, CEntity* ent, const MPOINT& first, const MPOINT* second) {
  if (!d || !ent || ent->IsDeleted()) return 0;
  if (second && vdSamePoint(first, *second)) return 0;
  Pieces pieces;
  const int type = ent->GetType();
  if (type == kEntLine) {
    if (!BreakLine(static_cast<CEntLine*>(ent), first, second, &pieces)) return 0;
  } else if (type == kEntPolyline) {
    if (!BreakPolyline(static_cast<CEntPolyline*>(ent), first, second, &pieces)) return 0;
  } else {
    return 0;
  }
  CLayer* layer = d->GetLayerByID(ent->m_layerId);
  if (!layer) return 0;
  // The pieces are made on the broken entity's layer, current for the while.
  CTableRec* was = d->layers()->GetCurrent();
  // Between this switch and the restore below there must be no early return, or the user's current
  // layer would stay changed.
  d->layers()->SetCurrent(layer);
  CUndoStack& undo = vdCmdOf(d)->undo;
  for (const auto& ln : pieces.lines) {
    CEntLine* l = layer->NewLine(d->NextEntityID(), 0);
    l->InheritProps(*ent, true, false, d);
    l->PutPoint1(ln.first);
    l->PutPoint2(ln.second);
    vdJoinEditedBlock(d, l);
    undo.AddData(CUndoData{l, 0, {0, 0, 0}});
  }
  for (const auto& vs : pieces.plines) {
    // The cast holds because this list is filled for polylines alone.
    auto* src = static_cast<CEntPolyline*>(ent);
    CEntPolyline* p = layer->NewPolyline(d->NextEntityID(), src->m_subtype);
    p->InheritProps(*ent, true, false, d);
    if (src->IsAtElevation()) p->PutElevation(src->m_elevation);  // a piece stays at its height
    p->PutNumVers(int(vs.size()));
    for (size_t k = 0; k < vs.size(); ++k) p->PutVer(int(k), vs[k]);
    p->PutFit(src->m_fit);
    vdJoinEditedBlock(d, p);
    undo.AddData(CUndoData{p, 0, {0, 0, 0}});
  }
  // Erased after the pieces have copied its properties. The pieces and the erasure are recorded
  // before the one PushBreak that follows them.
  ent->Erase();
  undo.AddData(CUndoData{ent, 1, {0, 0, 0}});
  undo.PushBreak();
  if (was) d->layers()->SetCurrent(was);
  d->modified = 1;
  vdRegen(d, nullptr, false);
  return 1;
}

// Returns 1 with the break point in out; on 0 out is not written.
int vdPointOnEntity(CDwgEdit* d, CEntity* e, const MPOINT& model, POINT pix, const MPOINT& disp, MPOINT* out) {
  if (!e || e->IsDeleted()) return 0;
  vdEditView* v = vdViewOf(d);
  CDisplay* ds = v->disp;
  vdEngine().active_editor = d;
  const double box = ds->DistWinToModel(vdPickBoxPixels());
  MPOINT nearest;
  // The draw target is changed for the measuring and put back at the single exit, so returns must
  // not be added in between.
  const int eye = ds->GetDrawTarget();
  ds->SetTargetWindow();  // measured without a stereo eye
  const double dist = e->GetDist(model, &nearest);
  int result = 0;
  if (dist <= box) {
    // The click lies on the entity: the nearest point, when the host has not moved
    // the click farther than setting 40 (pixels) from the cursor.
    const MPOINT at = ds->CoordModelToDisp(model), cur = disp;
    const double tol = ds->DistWinToDisp(vdGlobalSettings().params29[40 - 29]);
    (void)pix;
    if (dist < 0.000001 && std::fabs(at.x - cur.x) <= tol && std::fabs(at.y - cur.y) <= tol) {
      *out = nearest;
      result = 1;
    } else {
      std::vector<MPOINT> pts;
      if (e->GetType() == kEntLine) {
        auto* l = static_cast<CEntLine*>(e);
        pts = {l->m_p1, l->m_p2};
      } else if (e->GetType() == kEntPolyline) {
        auto* pl = static_cast<CEntPolyline*>(e);
        for (const vdVertex& x : pl->Vertices()) pts.push_back(vdVertexPoint(x));
        // Repeating the first point adds the closing segment to the search.
        if (pl->m_closed && pts.size() >= 2) pts.push_back(pts.front());
        if (pl->Vertices().size() < 2) pts.clear();
      }
      double best = -1;
      MPOINT hit{};
      for (size_t k = 1; k < pts.size(); ++k) {
        const MPOINT a = ds->CoordModelToDisp(pts[k - 1]), b = ds->CoordModelToDisp(pts[k]);
        const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? ((cur.x - a.x) * dx + (cur.y - a.y) * dy) / l2 : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const double ex = a.x + t * dx - cur.x, ey = a.y + t * dy - cur.y, d2 = ex * ex + ey * ey;
        // Segments are compared on the display, as the user sees them; -1 means that none has been
        // measured yet, which is also how an empty list ends in 0.
        if (best < 0 || d2 < best) {
          best = d2;
          const MPOINT &p = pts[k - 1], &q = pts[k];
          // The fraction found on the display is applied to the model segment: t = 0.25 on (0,0,0)
          // to (8,0,4) gives (2,0,1). GetDist then supplies the nearest point on the entity.
          hit = MPOINT{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), p.z + t * (q.z - p.z)};
        }
      }
      if (best >= 0) {
        e->GetDist(hit, out);
        result = 1;
      }
    }
  }
  ds->SetDrawTarget(eye);
  return result;
}

namespace {

class CToolBreak : public CCmdTool {
 public:
  // It changes the drawing: a read-only drawing refuses it like every other edit.
  explicit CToolBreak(CDwgEdit* d) : CCmdTool(d, 5060, 30148, true, false) {}
  // Step 3 selects with the left button and confirms with the right, step 2 takes the first point,
  // and step 1 takes the second or, by the right button, breaks at the first alone.
  void Start() override {
    step = 3;
    m_first.reset();
    m_second.reset();
    m_ent = nullptr;
    Unselect();
    SetPickCursor(true);
    PromptMsg(29564);
  }
  void Finish() override {
    Unselect();
  }
  void OnLBDown() override {
    if (step == 3) {
      // Any layer's line or polyline, whatever select-by-layer says.
      CEntity* e = vdPickEntity(dwg, model_pt, vdPickBoxPixels(), true);
      if (!e) {
        vdShowPromptId(dwg, prompt_id, 61020);
      } else if (e->GetType() == kEntLine || e->GetType() == kEntPolyline) {
        // Clearing first keeps the selection to one entity, which the right button then takes from
        // its front.
        vdSelClear(dwg, 0);
        vdSelectEntity(dwg, e, 1);
        vdInvalidate(dwg, wnd);
      } else {
        vdShowPromptId(dwg, prompt_id, 61021);
      }
      return;
    }
    MPOINT p;
    if (!vdPointOnEntity(dwg, m_ent, model_pt, win_pt, disp_pt, &p)) {
      vdShowPromptId(dwg, prompt_id, 61023);
      return;
    }
    if (step == 2) {
      m_first.reset(new Mark{p});
      vdInvalidate(dwg, wnd);
      PromptMsg(29566);
      step = 1;
    } else if (step == 1) {
      // The mark must outlive the call, since Break is handed a pointer into it.
      m_second.reset(new Mark{p});
      Break(&m_second->model);
    }
  }
  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override {
    if (step == 3) {
      auto& sel = vdCmdOf(dwg)->selection;
      if (sel.empty()) {
        vdShowPromptId(dwg, prompt_id, 61022);
        step = 0;
        return;
      }
      m_ent = sel.front();
      vdClearGrips(dwg);
      vdSelMakeGrips(dwg);
      ApplyCursor();
      vdInvalidate(dwg, wnd);
      PromptMsg(29565);
      step = 2;
    } else if (step == 1) {
      Break(nullptr);
    } else {
      step = 0;
    }
  }
  // A square around each break point: in the plain view in XOR with a pen of the
  // cursor's colour (of a paper page, else of model space), drawn into every
  // repaint and every cursor draw; in the eyes green.
  void Redraw() override {
    // A grip size of 4 gives a square of 9 pixels here.
    const int g = vdGetGripSize();
    if (HDC dc = PaintingDc()) {
      vdBandPen pen;
      pen.color = vdGetColorRGB(vdIsPaperPage(dwg) ? 260 : 256);
      pen.xor_mode = true;
      for (Mark* m : {m_first.get(), m_second.get()})
        if (m) vdPaintSquare(this, dc, m->model, 2 * g + 1, pen);
      return;
    }
    if (!vdToolEyeView(this)) return;
    for (Mark* m : {m_first.get(), m_second.get()})
      if (m) vdEyeMarker(this, m->model, g, g, RGB(0, 150, 0));
  }

 private:
  // Held by pointer, so that null means the point has not been given yet.
  struct Mark {
    MPOINT model;
  };
  void Break(const MPOINT* second) {
    // A missing first point or entity is reported like a refused break. Either way the command
    // ends below, and the entity, erased by a successful break, is forgotten.
    if (!m_first || !m_ent || !vdBreakEntity(dwg, m_ent, m_first->model, second)) vdShowPromptId(dwg, prompt_id, 61024);
    m_ent = nullptr;
    Unselect();
    step = 0;
  }
  std::unique_ptr<Mark> m_first, m_second;
  CEntity* m_ent = nullptr;
};

}  // namespace

void vdAddBreakTool(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolBreak>(d));
}
