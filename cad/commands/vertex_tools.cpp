// Polyline vertex tools: adding a vertex (5057), closing open polylines (5059)
// and reversing lines and polylines (5061).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "db/engine_context.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "editor/grips.h"
#include "commands/tools.h"
#include "commands/tool_create.h"
#include "commands/tool_figure.h"
#include "commands/vertex_edit.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/editor_grips.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {

// The tools edit outlines: a mesh's vertex records are numbered by its faces or
// its rows and columns, and are neither reordered nor added to.
bool IsPolyline(CEntity* e) {
  // Null is accepted, so the result of a pick can be passed straight in.
  if (!e || e->GetType() != kEntPolyline) return false;
  const int kind = static_cast<CEntPolyline*>(e)->m_subtype;
  return kind == 1 || kind == 2;
}

}  // namespace

// The entity must not be null. Polylines are rebuilt in a second array and written back in one go,
// so no value is read after it has been overwritten.
int vdReverseEntity(CEntity* e) {
  if (e->GetType() == kEntLine) {
    auto* l = static_cast<CEntLine*>(e);
    // Both ends are copied first, because PutPoint1 replaces the end that PutPoint2 needs.
    const MPOINT a = l->m_p1, b = l->m_p2;
    l->PutPoint1(b);
    l->PutPoint2(a);
    return 1;
  }
  if (!IsPolyline(e)) return 0;
  auto* pl = static_cast<CEntPolyline*>(e);
  const std::vector<vdVertex> v = pl->CopyVertices();
  const int n = int(v.size());
  if (n < 2) return 0;
  std::vector<vdVertex> r(v.size());
  if (!pl->m_closed) {
    for (int j = 0; j < n; ++j) {
      r[size_t(j)] = v[size_t(n - 1 - j)];
      // A bulge belongs to the segment that leaves its vertex, and changes sign when run
      // backwards. With bulges 0, 0.5, 0 the new first vertex gets -0.5, from old vertex 1; the
      // new last vertex starts no segment and gets 0.
      r[size_t(j)].bulge = j < n - 1 ? -v[size_t(n - 2 - j)].bulge : 0;
      // The flag goes with the segment that arrives at a vertex. With four vertices the new order
      // 3, 2, 1, 0 takes the flags of 0, 3, 2, 1.
      r[size_t(j)].flag = j > 0 ? v[size_t(n - j)].flag : v[0].flag;
    }
  } else {
    for (int j = 0; j < n; ++j) {
      // Vertex 0 stays first and the rest run backwards: four vertices become 0, 3, 2, 1. The
      // first segment is then the old closing one, so vertex 0 takes the negated bulge of vertex
      // 3.
      r[size_t(j)] = v[size_t(j == 0 ? 0 : n - j)];
      r[size_t(j)].bulge = j == 0 ? -v[size_t(n - 1)].bulge : -v[size_t(n - 1 - j)].bulge;
      r[size_t(j)].flag = j == 0 ? v[size_t(n > 1 ? 1 : 0)].flag : j == 1 ? v[0].flag : v[size_t(n - j + 1)].flag;
    }
  }
  pl->SetVertices(r.data(), n, false);
  return 1;
}

namespace {

// Step 3 picks the polyline, 2 waits for a place on it or a typed end, 1 drags the new vertex.
// Placing goes back to step 2, so several vertices can be added in one run.
class CToolAddVertices : public CCmdTool {
 public:
  explicit CToolAddVertices(CDwgEdit* d) : CCmdTool(d, 5057, 30145, true, false) {}
  void Start() override {
    step = 3;
    m_pl = nullptr;
    m_index = 0;
    // Insert and PutValue set the drawing's pen state to the new vertex's flag while it is
    // dragged. Finish restores this value, so a cancel during the drag doesn't leave that flag
    // behind.
    m_savedPen = vdDrawingState(dwg)->pen_up;
    Unselect();
    SetPickCursor(true);
    PromptMsg(29557);
  }
  void Finish() override {
    vdDrawingState(dwg)->pen_up = m_savedPen;
    Unselect();
  }
  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override {
    if (step != 3) {
      step = 0;
      return;
    }
    auto& sel = vdCmdOf(dwg)->selection;
    // The first outline in the selection is taken, also when other entities are selected with it;
    // with none the tool ends.
    auto it = std::find_if(sel.begin(), sel.end(), IsPolyline);
    if (it == sel.end()) {
      PromptMsg(61063);
      step = 0;
      return;
    }
    m_pl = static_cast<CEntPolyline*>(*it);
    vdClearGrips(dwg);
    vdSelMakeGrips(dwg);
    ApplyCursor();  // the tool's own cursor: a place is pointed at now
    vdInvalidate(dwg, wnd);
    PromptMsg(29558);
    step = 2;
  }
  void OnLBDown() override {
    if (step == 3) {
      CEntity* e = vdPickEntity(dwg, model_pt, vdPickBoxPixels());
      if (!IsPolyline(e)) {
        PromptMsg(61060);
        return;
      }
      // Clearing first leaves only the last polyline clicked in the selection.
      vdSelClear(dwg, 0);
      vdSelectEntity(dwg, e, 1);
      vdInvalidate(dwg, wnd);
    } else if (step == 2) {
      Insert();
    } else if (step == 1) {
      Place(model_pt);
    }
  }
  void OnMouseMove(POINT, const MPOINT&, const MPOINT& model) override {
    if (step == 1 && !IsStereoView()) m_cursor = model;
  }
  // The new vertex dragged to the cursor: the polyline's preview, in the plain
  // view in the current colour into the picture painted, in the eyes through the
  // display's eye projection.
  void Redraw() override {
    if (step != 1) return;
    HDC dc = PaintingDc();
    if (!dc && !vdToolEyeView(this)) return;
    const MPOINT to = dc ? m_cursor : vdToolCursor(this);
    const auto runs = vdToolPreviewRuns([&] { vdDrawGripDrag(dwg, m_dragStart, to, nullptr, nullptr); });
    const COLORREF colour = vdToolBandColor(dwg);
    for (const auto& run : runs) {
      if (dc) vdPaintModelRun(this, dc, run, vdBandPen{0, 1, colour});
      else vdEyeRun(this, run, colour);
    }
  }
  int PutValue(const char* text, int code) override {
    // An erased polyline is no longer one to add to (the click's insertion refuses it too).
    if (step != 2 || code != 0 || !m_pl || m_pl->IsDeleted() || m_pl->m_closed || m_pl->GetNumVers() < 1) return 0;
    // The words must match whole and in upper case: "start" is refused and the step stays 2.
    static const char* kStart[] = {"I", "INIZIO", "S", "START"};
    static const char* kEnd[] = {"F", "FINE", "E", "END"};
    auto is = [&](const char* const* list) {
      for (int i = 0; i < 4; ++i)
        if (std::strcmp(text, list[i]) == 0) return true;
      return false;
    };
    const bool at_start = is(kStart);
    if (!at_start && !is(kEnd)) return 0;
    const int n = m_pl->GetNumVers();
    const int at = at_start ? 0 : n - 1;
    const vdVertex& src = m_pl->Vertices()[size_t(at)];
    // The point is copied out before InsertVer changes the array that src refers to.
    const MPOINT p{src.x, src.y, src.z};
    if (!m_pl->InsertVer(at)) return 0;
    // The old end and the new record both get P, so the added segment has no length until the drag
    // moves the new end.
    m_pl->PutVerPoint(at, p);
    m_pl->PutVerPoint(at + 1, p);
    // The dragged vertex is the outer one: with n = 4, "E" inserts after vertex 3 and drags vertex
    // 4, while "S" drags vertex 0. The flag is copied from its neighbour, vertex 3 or vertex 1.
    m_index = at_start ? 0 : n;
    const int flag = m_pl->GetVerFlag(at_start ? 1 : n - 1);
    vdDrawingState(dwg)->pen_up = flag;
    m_pl->PutVerFlag(m_index, flag);
    vdSelMakeGrips(dwg);
    // The drag starts at P, at its height: the placing click lies on P's plane.
    m_dragStart = p;
    vdSetDragStart(dwg, p);
    std::vector<CGrip>& g = vdGrips(dwg);
    int hot = -1;
    // The grip is looked up by index, as two vertices lie at P and their position can't tell them
    // apart.
    for (int i = 0; i < int(g.size()); ++i)
      if (g[size_t(i)].entity == m_pl && g[size_t(i)].index == m_index) hot = i;
    vdMakeGripHot(dwg, hot);
    m_cursor = p;
    vdInvalidate(dwg, wnd);
    PromptMsg(29559);
    step = 1;
    return 1;
  }

 private:
  // Finds the segment nearest the click on the display, adds a vertex at that place in model space
  // and starts its drag. A refused click leaves the step at 2 and the polyline unchanged.
  void Insert() {
    // Only the chosen polyline, when it lies under the cursor, takes a vertex.
    vdEngine().active_editor = dwg;
    if (!m_pl || m_pl->IsDeleted() ||
        m_pl->GetDist(model_pt, nullptr) > vdViewOf(dwg)->disp->DistWinToModel(vdPickBoxPixels())) {
      PromptMsg(61062);
      return;
    }
    const auto& v = m_pl->Vertices();
    const int n = int(v.size());
    if (n < 2) return;
    CDisplay* disp = vdViewOf(dwg)->disp;
    int best = 0;
    double bt = 0;
    {
      // The click's display point is of the plain projection: the vertices and
      // segments are compared with it there too, whatever eye the display was
      // last set to draw.
      vdPlainProjection plain(disp);
      const int grip = vdGetGripSize();
      // A click within the grip size of a vertex in both directions is refused, so no second
      // vertex is put on top of it.
      for (const vdVertex& x : v) {
        const POINT w = disp->CoordDispToWin(disp->CoordModelToDisp(MPOINT{x.x, x.y, x.z}));
        if (std::abs(w.x - win_pt.x) <= grip && std::abs(w.y - win_pt.y) <= grip) {
          PromptMsg(61061);
          return;
        }
      }
      // A closed polyline has one segment more, from the last vertex to the first; the modulo
      // below wraps to it.
      const int segs = m_pl->m_closed ? n : n - 1;
      double bd = -1;
      for (int i = 0; i < segs; ++i) {
        const vdVertex &p = v[size_t(i)], &q = v[size_t((i + 1) % n)];
        const MPOINT a = disp->CoordModelToDisp(MPOINT{p.x, p.y, p.z}), b = disp->CoordModelToDisp(MPOINT{q.x, q.y, q.z});
        const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
        // t is the click's projection on the segment, held to 0..1. From (0,0) to (40,0) a click
        // at (30,5) gives t = 0.75 and d2 = 25. A segment seen end on has no length and takes t =
        // 0, which avoids dividing by zero.
        double t = l2 > 0 ? ((disp_pt.x - a.x) * dx + (disp_pt.y - a.y) * dy) / l2 : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const double ex = a.x + t * dx - disp_pt.x, ey = a.y + t * dy - disp_pt.y, d2 = ex * ex + ey * ey;
        if (bd < 0 || d2 < bd) bd = d2, best = i, bt = t;
      }
    }
    // Copies, because InsertVer changes the array v refers to.
    const vdVertex p = v[size_t(best)], q = v[size_t((best + 1) % n)];
    // The display's t is applied to the model points, so the height is interpolated too: halfway
    // from (10,10,0) to (50,10,4) is (30,10,2).
    const MPOINT at{p.x + bt * (q.x - p.x), p.y + bt * (q.y - p.y), p.z + bt * (q.z - p.z)};
    if (!m_pl->InsertVer(best)) return;
    // On the closing segment best is n - 1, so the new vertex goes after the last one, not before
    // the first.
    m_pl->PutVerPoint(best + 1, at);
    const int flag = m_pl->GetVerFlag(best);
    m_pl->PutVerFlag(best + 1, flag);
    m_index = best + 1;
    // Saved again for each insertion, so Place brings back a pen state the host set since the tool
    // started.
    m_savedPen = vdDrawingState(dwg)->pen_up;
    vdDrawingState(dwg)->pen_up = flag;
    vdSelMakeGrips(dwg);
    std::vector<CGrip>& g = vdGrips(dwg);
    int hot = -1;
    for (int i = 0; i < int(g.size()) && hot < 0; ++i)
      if (g[size_t(i)].entity == m_pl && std::fabs(g[size_t(i)].model.x - at.x) <= 1e-6 &&
          std::fabs(g[size_t(i)].model.y - at.y) <= 1e-6 && std::fabs(g[size_t(i)].model.z - at.z) <= 1e-6)
        hot = i;
    // Without a grip on the new vertex, those at the cursor are dragged.
    if (hot < 0 || !vdMakeGripHot(dwg, hot)) vdFindGrip(dwg, disp_pt, 1);
    m_dragStart = at;
    m_cursor = at;
    vdInvalidate(dwg, wnd);
    PromptMsg(29559);
    step = 1;
  }
  void Place(const MPOINT& target) {
    // The flag is read from the pen state now and not at insertion, so a change the host makes
    // during the drag goes into the vertex.
    m_pl->PutVerFlag(m_index, vdDrawingState(dwg)->pen_up);
    const vdVertex& now = m_pl->Vertices()[size_t(m_index)];
    vdGripMove(dwg, MPOINT{now.x, now.y, now.z}, target);
    vdSelMakeGrips(dwg);
    vdRegen(dwg, nullptr, false);
    vdInvalidate(dwg, wnd);
    vdDrawingState(dwg)->pen_up = m_savedPen;
    PromptMsg(29558);
    step = 2;
  }
  // Not owned: the polyline belongs to the drawing and can be erased while the tool runs, so
  // PutValue and Insert check IsDeleted before they change it.
  CEntPolyline* m_pl = nullptr;
  int m_index = 0;
  int m_savedPen = 0;
  MPOINT m_dragStart{}, m_cursor{};
};

// Close (5059) and reverse (5061): picks and rectangles fill the selection with
// the entities the tool keeps; the right button or typed input applies.
class CToolSelApply : public CCmdTool {
 public:
  CToolSelApply(CDwgEdit* d, bool close)
      : CCmdTool(d, close ? 5059 : 5061, close ? 30147 : 30149, true, false), m_close(close) {}
  void Start() override {
    step = 2;
    Unselect();
    SetPickCursor(true);
    PromptMsg(Msg());
  }
  void Finish() override {
    // A cancel can come while the window is open, so the band is ended and the cross-hair shown
    // again here too.
    m_band.End();
    vdViewOf(dwg)->cursorVisible = 1;
    Unselect();
  }
  void OnLBDown() override {
    const bool shift = (uint16_t(GetKeyState(VK_SHIFT)) & 0x8000) != 0;
    int& add = vdGlobalSettings().sel_shift_add;
    const int saved = add;
    // The global shift setting is off only during the selection call, which is told of the shift
    // key by its argument. Each branch below must put it back.
    add = 0;
    vdEditView* v = vdViewOf(dwg);
    if (step == 2) {
      CEntity* e = vdSelectByPoint(dwg, model_pt, shift ? 1 : 0);
      add = saved;
      v->cursorVisible = 1;
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
      if (e && Keeps(e)) {
        vdInvalidate(dwg, wnd);
        return;
      }
      // An entity the tool doesn't keep is dropped again, and the same click becomes the window's
      // first corner, as a click on empty space does.
      if (e) vdSelectEntity(dwg, e, 0);
      // A selection window: the cross-hair is left out while it is dragged.
      m_corner = disp_pt;
      m_band.Begin(disp_pt, model_pt);
      v->cursorVisible = 0;
      vdRestoreScreen(dwg, wnd ? wnd : v->wnd);
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
      PromptMsg(29402);
      step = 1;
    } else if (step == 1) {
      // The window's direction picks the mode: 1 when the second corner is level with or left of
      // the first, 0 when it is to the right.
      vdSelectByRect(dwg, m_corner, disp_pt, disp_pt.x <= m_corner.x ? 1 : 0, shift ? 1 : 0);
      add = saved;
      // Runs over a copy of the selection, since dropping an entity changes the list itself.
      for (CEntity* e : std::vector<CEntity*>(vdCmdOf(dwg)->selection))
        if (!Keeps(e)) vdSelectEntity(dwg, e, 0);
      m_band.End();
      vdInvalidate(dwg, wnd);
      v->cursorVisible = 1;
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
      PromptMsg(Msg());
      step = 2;
    } else {
      add = saved;
    }
  }
  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override { Apply(); }
  int PutValue(const char* text, int code) override {
    // A non-zero code applies either tool. With code 0 only an empty entry to the closing tool
    // does; other text is refused.
    if (code == 0 && (!m_close || *text)) return 0;
    Apply();
    return 1;
  }
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT&) override {
    if (step == 1 && !IsStereoView()) m_band.Move(disp);
  }
  void Redraw() override {
    if (step == 1) m_band.Draw(this);
  }

 private:
  int Msg() const { return m_close ? 29563 : 29567; }
  bool Keeps(CEntity* e) const {
    // Two vertices are too few: the closing segment would run back over the only one.
    if (m_close) return IsPolyline(e) && !static_cast<CEntPolyline*>(e)->m_closed &&
                        static_cast<CEntPolyline*>(e)->GetNumVers() >= 3;
    return e->GetType() == kEntLine || IsPolyline(e);
  }
  void Apply() {
    int done = 0;
    for (CEntity* e : vdCmdOf(dwg)->selection) {
      if (m_close) {
        if (IsPolyline(e)) static_cast<CEntPolyline*>(e)->PutClosed(1), ++done;
      } else {
        // vdReverseEntity returns 1 or 0, so the sum counts the entities reversed.
        done += vdReverseEntity(e);
      }
    }
    vdRegen(dwg, nullptr, false);
    if (!m_close) {
      // The drawing is marked here only when something was reversed; an empty selection gets a
      // message and the tool still ends.
      if (done) dwg->modified = 1;
      else PromptMsg(61042);
    }
    step = 0;
  }
  bool m_close;
  MPOINT m_corner{};
  vdCornerBand m_band;
};

}  // namespace

// The list owns the tools, which keep the plain drawing pointer, so the drawing must outlive them.
// The flag makes the second tool close and the third reverse.
void vdAddVertexTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolAddVertices>(d));
  out.push_back(std::make_unique<CToolSelApply>(d, true));
  out.push_back(std::make_unique<CToolSelApply>(d, false));
}
