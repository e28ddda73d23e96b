#include "editor/cmd_tool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "db/events.h"
#include "db/engine_context.h"
#include "db/text_convert.h"
#include "db/ent_arc.h"
#include "db/ent_dim.h"
#include "editor/cmd_state.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/table.h"
#include "db/vector_geom.h"
#include "editor/drawing_observer.h"
#include "editor/editor_grips.h"
#include "editor/snap_found.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/tool_set.h"
#include "platform/gdi.h"
#include "platform/glshim.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"
#include "render/color_table.h"
#include "render/disp_list.h"
#include "render/display.h"

// ------------------------------------------------------------------ state

namespace {

void UndoPushCreate(CDwgEdit* d, CEntity* e) { vdCmdOf(d)->undo.PushCreate(e); }
void UndoPushDelete(CDwgEdit* d, uint8_t kind, uint32_t id) { vdCmdOf(d)->undo.PushDelRecord(kind, id); }

struct InstallUndoHooks {
  InstallUndoHooks() {
    vdEngine().undo_push_create = UndoPushCreate;
    vdEngine().undo_push_delete = UndoPushDelete;
  }
} g_installUndoHooks;

template <typename Fn>
Fn Event(const char* name) {
  return reinterpret_cast<Fn>(vdGetEventFn(name));
}

}  // namespace

namespace {
void NoTools(CDwgEdit*, std::vector<std::unique_ptr<CCmdTool>>&) {}
int NoCommand(CDwgEdit*, HWND, int) { return -1; }
const char* NoName(CCmdTool*) { return ""; }
int NoKey(CCmdTool*, int) { return 0; }
constexpr vdToolSet kNoTools{NoTools, NoCommand, NoName, NoKey};
}  // namespace

void vdInstallToolSet(const vdToolSet* set) { vdEngine().tool_set = set; }

const vdToolSet& vdTools() { return vdEngine().tool_set ? *vdEngine().tool_set : kNoTools; }

namespace {

// Purge mode 4: the selected entities are destroyed and the selection emptied.
void PurgeSelection(CDwgEdit* d) {
  if (!d->cmd_state) return;
  std::vector<std::pair<CLayer*, uint32_t>> doomed;
  for (CEntity* e : d->cmd_state->selection)
    if (e && e->m_layer) doomed.emplace_back(e->m_layer, e->GetID());
  vdSelClear(d, 0);
  for (auto& [layer, id] : doomed) layer->Purge(2, id);
}

// After the other purges the selection and the grips keep only living entities.
void DropPurgedEntities(CDwgEdit* d) {
  vdCmdState* cs = d->cmd_state.get();
  if (!cs || (cs->selection.empty() && cs->grips.empty())) return;
  std::unordered_set<const CEntity*> live;
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r))
    for (CVdObj* o = static_cast<CLayer*>(r)->Entities().head; o; o = o->next) live.insert(static_cast<CEntity*>(o));
  std::erase_if(cs->selection, [&](CEntity* e) { return !live.count(e); });
  std::erase_if(cs->grips, [&](const CGrip& g) { return !live.count(g.entity); });
}

// The drawing reaches the command state through these (editor/dwg_edit.h).
const bool kCmdStateHooksInstalled = [] {
  vdCmdStateFns& f = vdCmdStateHooks();
  f.selection = [](CDwgEdit* d) -> std::vector<CEntity*>& { return vdCmdOf(d)->selection; };
  f.forget_entities = [](CDwgEdit* d) {
    // A grip drag ends with its grips; the system and elevation it would bring
    // back belong to the drawing that goes.
    if (vdEditView* v = d->edit_view) {
      v->gripDrag = 0;
      v->ucsSaved = 0;
    }
    vdSelClear(d, 0);
    d->cmd_state->undo.Clear();
  };
  f.before_purge = [](CDwgEdit* d) {
    for (CGrip& g : d->cmd_state->grips) g.hot = 0;
    d->cmd_state->undo.Clear();
  };
  f.purge_selection = PurgeSelection;
  f.drop_purged = DropPurgedEntities;
  return true;
}();

}  // namespace

vdCmdState* vdCmdOf(CDwgEdit* d) {
  if (!d->cmd_state) {
    vdEngine().undo_push_create = UndoPushCreate;
    vdEngine().undo_push_delete = UndoPushDelete;
    d->cmd_state = std::make_shared<vdCmdState>();
    d->cmd_state->line.SetOwner(d);
    vdTools().make_tools(d, d->cmd_state->tools);
  }
  return d->cmd_state.get();
}

CCmdWnd& vdCmdLineOf(CDwgEdit* d) { return vdCmdOf(d)->line; }
std::vector<CGrip>& vdGrips(CDwgEdit* d) { return vdCmdOf(d)->grips; }
CUndoStack* vdUndoOf(CDwgEdit* d) { return d ? &vdCmdOf(d)->undo : nullptr; }
int vdPendingCmd(CDwgEdit* d) { return vdCmdOf(d)->pending_id; }

int vdToolAtStep(CDwgEdit* d, int id, int step) {
  const CCmdTool* t = d ? d->cur_tool : nullptr;
  return t && t->GetID() == id && t->step == step;
}

int vdToolPromptId(CDwgEdit* d, int id) {
  const CCmdTool* t = vdFindTool(d, id);
  return t ? t->prompt_id : 0;
}

void vdSetLastCmd(CDwgEdit* d, int cmd, int option) {
  vdCmdState* s = vdCmdOf(d);
  s->last_cmd = cmd;
  s->last_option = option;
}

void vdSetLastTableCommand(CDwgEdit* d, int command, const char* name) {
  vdCmdState* s = vdCmdOf(d);
  s->last_cmd = s->last_option = 0;
  s->last_command = command;
  s->last_command_name = std::string(name ? name : "").substr(0, 15);
}

void vdPushInputPoint(CDwgEdit* d, const MPOINT* p) {
  vdCmdState* s = vdCmdOf(d);
  if (!p) {
    s->input_count = 0;
    return;
  }
  if (s->input_count < 2) {
    s->input[s->input_count++] = *p;
  } else {
    s->input[0] = s->input[1];
    s->input[1] = *p;
  }
}

int vdPointsNear(const MPOINT& a, const MPOINT& b, double tol) {
  return b.x >= a.x - tol && b.x <= a.x + tol && b.y >= a.y - tol && b.y <= a.y + tol && b.z >= a.z - tol &&
         b.z <= a.z + tol;
}

// ------------------------------------------------------------------ selection

namespace {
void Highlight(CDwgEdit* d, CEntity* e, int on) {
  if (e->m_disp && d->display) d->display->SetHighlight(static_cast<CDispItem*>(e->m_disp), on);
}
}  // namespace

int vdSelCount(CDwgEdit* d) { return int(vdCmdOf(d)->selection.size()); }

void vdHighlightSelection(CDwgEdit* d) {
  if (!d->display) return;
  d->display->SetHighlight(nullptr, 0);
  for (CEntity* e : vdCmdOf(d)->selection) Highlight(d, e, 1);
}

int vdSelectEntity(CDwgEdit* d, CEntity* e, int add) {
  auto& sel = vdCmdOf(d)->selection;
  auto it = std::find(sel.begin(), sel.end(), e);
  if (add && e && it == sel.end()) {
    sel.push_back(e);
    Highlight(d, e, 1);
    vdNoteSelectionChanged(d);
  } else if (!add && it != sel.end()) {
    // A released entity takes its grips with it: none is left to drag.
    sel.erase(it);
    auto& grips = vdCmdOf(d)->grips;
    if (!grips.empty())
      grips.erase(std::remove_if(grips.begin(), grips.end(), [e](const CGrip& g) { return g.entity == e; }),
                  grips.end());
    Highlight(d, e, 0);
    vdNoteSelectionChanged(d);
  }
  return int(sel.size());
}

int vdSelClear(CDwgEdit* d, int notify) {
  vdCmdState* s = vdCmdOf(d);
  auto& sel = s->selection;
  const bool asked = notify && !sel.empty() && vdGetEventFn("EntSelect");
  if (asked) {
    // The host may keep some: only those it lets go are released.
    std::vector<CEntity*> kept;
    for (CEntity* e : sel)
      if (!vdFireEntSelect(d, e, 0, 0)) kept.push_back(e);
    if (!kept.empty()) {
      if (kept.size() < sel.size()) {
        const std::vector<CEntity*> all = sel;
        for (CEntity* e : all)
          if (std::find(kept.begin(), kept.end(), e) == kept.end()) vdSelectEntity(d, e, 0);
      }
      vdFireEntSelect(d, nullptr, 0, 1);
      return 1;
    }
  }
  sel.clear();
  // Nothing stays highlighted, also a record that was without being selected.
  if (d->display) d->display->SetHighlight(nullptr, 0);
  // A grip drag under way ends with its grips: its hot grips go, and the
  // system and elevation it took come back.
  if (d->edit_view && d->edit_view->gripDrag) vdEndGripEdit(d);
  s->grips.clear();
  vdNoteSelectionChanged(d);
  // The end of the action, also when there was nothing to clear.
  if (notify) vdFireEntSelect(d, nullptr, 0, 1);
  return 1;
}

namespace {

// The distance in display units from the display point p to what the entity's
// display record shows near it (kVdNoDistance when nothing is within tol): the
// primitives' nearest points; a record that draws nothing, by its box. For the kinds that do not
// measure themselves (inserts, texts, points): an insert is found through what
// its block draws.
double RecordDist(const CEntity* e, const MPOINT& p, double tol, bool byBox) {
  auto* item = static_cast<const CDispItem*>(e->m_disp);
  if (!item || item->invisible) return kVdNoDistance;
  double best = kVdNoDistance;
  for (const CDispEntity* q = item->first; q; q = q->next) {
    MPOINT n;
    if (q->Nearest(p.x, p.y, p.x - tol, p.y + tol, p.x + tol, p.y - tol, &n))
      best = std::min(best, std::hypot(n.x - p.x, n.y - p.y));
  }
  // A tool measures a record that draws something to what it draws only (an
  // insert is not found anywhere inside its box); the lookups fall back on the
  // record's box when nothing it draws lies near the point.
  if (best < kVdNoDistance || (!byBox && item->first)) return best;
  const double dx = std::max({item->emin.x - p.x, 0.0, p.x - item->emax.x});
  const double dy = std::max({item->emin.y - p.y, 0.0, p.y - item->emax.y});
  const double d = std::hypot(dx, dy);
  return d <= tol ? d : kVdNoDistance;
}

// Whether a record drawn in strokes only (lines, open polylines) reaches the
// display rectangle: a segment across it or a point inside it. -1 for a record
// that draws anything else (areas, points, images, nothing), which its box
// answers for.
int StrokesMeetRect(const CEntity* e, double x0, double y0, double x1, double y1) {
  auto* item = static_cast<const CDispItem*>(e->m_disp);
  if (!item || item->invisible || !item->first) return -1;
  for (const CDispEntity* q = item->first; q; q = q->next)
    if (q->type != kDispLine && q->type != kDispPolyline && q->type != kDispPolyPolyline) return -1;
  auto in = [&](const MPOINT& m) { return m.x >= x0 && m.x <= x1 && m.y >= y0 && m.y <= y1; };
  for (const CDispEntity* q = item->first; q; q = q->next) {
    if (q->HitRect(x0, y1, x1, y0)) return 1;
    if (q->type == kDispLine) {
      MPOINT m;
      for (int i = 0; i < 2; ++i)
        if (q->GetPoint(i, &m) && in(m)) return 1;
    } else {
      for (const MPOINT& m : static_cast<const CDispPaths*>(q)->pts.disp)
        if (in(m)) return 1;
    }
  }
  return 0;
}

}  // namespace

std::vector<std::pair<double, CEntity*>> vdPickAround(CDwgEdit* d, const std::vector<CEntity*>& candidates,
                                                      const MPOINT& model, int pixels, bool byBox,
                                                      bool nearestFirst) {
  vdEngine().active_editor = d;  // entities measure their distance in this editor's view
  vdEnsureDisplayLists(d);
  CDisplay* disp = vdViewOf(d)->disp;
  const double tol = disp->DistWinToDisp(pixels);
  const MPOINT at = disp->CoordModelToDisp(model);
  std::vector<std::pair<double, CEntity*>> hits;
  for (CEntity* e : candidates) {
    double dist = e->GetDist(model, nullptr);
    if (dist >= kVdNoDistance) dist = RecordDist(e, at, tol, byBox);
    if (dist <= tol) hits.emplace_back(dist, e);
  }
  if (nearestFirst)
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return hits;
}

CEntity* vdNearestHit(const std::vector<std::pair<double, CEntity*>>& hits) {
  CEntity* best = hits.empty() ? nullptr : hits[0].second;
  for (size_t i = 1; i < hits.size() && hits[i].first <= hits[0].first; ++i)
    if (hits[i].second->m_layerId == hits[0].second->m_layerId) best = hits[i].second;
  // Every nearest pick, a click that selects as much as a tool's or the host's,
  // leaves its hit as the engine's last pick.
  vdEngine().last_pick_id = best ? best->GetID() : 0;
  return best;
}

std::vector<CEntity*> vdPickCandidates(CDwgEdit* d, bool anyLayer) {
  std::vector<CEntity*> out;
  const bool byLayer = !anyLayer && vdGlobalSettings().sel_by_layer != 0;
  const CLayer* cur = d->GetCurLayer();
  uint32_t seenId = 0;
  bool seen = false, seenOk = false;  // the last layer looked up
  for (CEntity* e = d->GetFirstEntity(); e; e = d->GetNextEntity()) {
    if (e->m_pageId != d->cur_page_id || (e->m_flags & kEfHidden)) continue;
    if (byLayer && cur && e->m_layerId != cur->GetID()) continue;
    if (!seen || e->m_layerId != seenId) {
      const CLayer* l = d->GetLayerByID(e->m_layerId);
      seen = true;
      seenId = e->m_layerId;
      seenOk = !l || (l->IsShown() && !(l->m_flags & kLayLocked) && l->m_sourceLock == 0);
    }
    if (seenOk) out.push_back(e);
  }
  return out;
}

int vdPickBoxPixels() { return vdGlobalSettings().pickbox; }

CEntity* vdPickEntity(CDwgEdit* d, const MPOINT& model, int pixels, bool anyLayer) {
  return vdNearestHit(vdPickAround(d, vdPickCandidates(d, anyLayer), model, pixels, false));
}

namespace {
// The circle, arc or ellipse picked at a point of the active editor, for the radius
// and diameter dimensions whose circle point is dragged: its centre and its
// horizontal radius.
int CircleAtPoint(const MPOINT& pt, MPOINT* centre, double* radius) {
  CDwgEdit* d = vdEngine().active_editor;
  CEntity* e = d ? vdPickEntity(d, pt, vdPickBoxPixels()) : nullptr;
  if (!e || e->GetRawType() != kEntArc) return 0;
  const auto* arc = static_cast<const CEntArc*>(e);
  MPOINT c = arc->m_center;
  vdOcsToWcsPoints(&c, 1, arc->Normal());
  *centre = c;
  *radius = arc->m_rx;
  return 1;
}
const bool kCircleSnapInstalled = (vdSetCircleAtPoint(CircleAtPoint), true);
}  // namespace

CEntity* vdSelectByPoint(CDwgEdit* d, const MPOINT& model, int remove) {
  if (d->read_only) return nullptr;
  CEntity* e = vdPickEntity(d, model, vdPickBoxPixels());
  if (e && vdFireEntSelect(d, e, remove ? 0 : 1, 0)) vdSelectEntity(d, e, remove ? 0 : 1);
  return e;
}

int vdSelectByRect(CDwgEdit* d, const MPOINT& a, const MPOINT& b, int crossing, int remove) {
  if (d->read_only) return 0;
  if (crossing) vdEnsureDisplayLists(d);
  CDisplay* disp = vdViewOf(d)->disp;
  const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
  std::vector<CEntity*> found;
  for (CEntity* e : vdPickCandidates(d)) {
    MPOINT lo, hi;
    if (!e->GetExtents(d, &lo, &hi)) continue;
    MPOINT p = disp->CoordModelToDisp(lo), q = disp->CoordModelToDisp(hi);
    double ex0 = std::min(p.x, q.x), ex1 = std::max(p.x, q.x), ey0 = std::min(p.y, q.y), ey1 = std::max(p.y, q.y);
    bool inside = ex0 > x0 && ex1 < x1 && ey0 > y0 && ey1 < y1;
    bool meets = ex0 <= x1 && ex1 >= x0 && ey0 <= y1 && ey1 >= y0;
    // A box that only overlaps the window: the strokes decide (a diagonal
    // line's box reaches windows the line passes by).
    if (!inside && crossing && meets) meets = StrokesMeetRect(e, x0, y0, x1, y1) != 0;
    if (inside || (crossing && meets)) found.push_back(e);
  }
  return vdApplyRegionSelection(d, found, remove);
}

std::string vdFormatInts(const char* text, std::initializer_list<int> values) {
  std::string out;
  auto it = values.begin();
  for (const char* p = text ? text : ""; *p; ++p) {
    if (p[0] == '%' && (p[1] == 'd' || p[1] == 'i' || p[1] == 'u') && it != values.end()) {
      out += std::to_string(*it++);
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

int vdApplyRegionSelection(CDwgEdit* d, const std::vector<CEntity*>& reached, int remove) {
  vdCmdState* s = vdCmdOf(d);
  const bool shiftAdds = vdGlobalSettings().sel_shift_add != 0;
  int changed = 0;
  for (CEntity* e : reached) {
    const bool in = std::find(s->selection.begin(), s->selection.end(), e) != s->selection.end();
    const bool offered = shiftAdds ? (remove || !in) : in == bool(remove);
    if (!offered) continue;
    const int select = in ? 0 : 1;
    if (!vdFireEntSelect(d, e, select, 0)) continue;
    vdChangeWithGrips(d, e, select);
    ++changed;
  }
  vdFireEntSelect(d, nullptr, 0, 1);  // the end of this selection action
  if (changed) vdShowSelStatus(d, changed);
  return changed;
}

void vdShowSelStatus(CDwgEdit* d, int changed) {
  vdCmdState* s = vdCmdOf(d);
  if (s->pending_id) {
    s->line.PushHistory();
    s->line.PromptAdd(vdFormatInts(vdLoadString(302), {changed, int(s->selection.size())}).c_str());
  }
  vdNoteSelectionChanged(d);
}

int vdSavePrevSelection(CDwgEdit* d, const std::vector<CEntity*>& ents) {
  std::vector<uint32_t> ids;
  for (CEntity* e : ents) {
    if (!e || e->IsDeleted()) return 0;
    ids.push_back(e->GetID());
  }
  vdCmdOf(d)->prev_selection = std::move(ids);
  return 1;
}

int vdGetPrevSelection(CDwgEdit* d, std::vector<CEntity*>* out) {
  out->clear();
  const auto& ids = vdCmdOf(d)->prev_selection;
  if (ids.empty()) return 0;
  for (uint32_t id : ids) {
    CEntity* e = d->GetEntityByID(id);
    if (!e || e->IsDeleted()) {
      out->clear();
      return 0;
    }
    out->push_back(e);
  }
  return 1;
}

// ------------------------------------------------------------------ prompts and events

int vdShowPrompt(CDwgEdit* d, const char* prefix, const char* message, const char* arg) {
  std::string msg = message ? message : "";
  std::string shown = msg;
  // Formatted only when the one "%" of the message is a "%s": anything else
  // would take an argument that is not there, and is shown as it is.
  const size_t at = msg.find('%');
  if (arg && at != std::string::npos && msg.compare(at, 2, "%s") == 0 && msg.find('%', at + 1) == std::string::npos) {
    shown = msg.substr(0, at) + arg + msg.substr(at + 2);
    shown.resize(vdtext::Utf8Prefix(shown, 318));  // cut between characters
  }
  std::string text = (prefix && *prefix) ? std::string(prefix) + ":  " + shown : shown;
  text.resize(vdtext::Utf8Prefix(text, 511));
  // The host's status line first, then the command window.
  int result = 0;
  using PromptFn = int (*)(void*, const char*);
  if (auto fn = Event<PromptFn>("Prompt")) {
    vdClearReturn();
    result = fn(d, text.c_str());
  }
  if (!msg.empty()) {
    CCmdWnd& line = vdCmdOf(d)->line;
    line.PushHistory();
    line.SetArgument(arg);
    line.PromptAdd((msg + "  ").c_str());
  }
  return result;
}

int vdShowPromptId(CDwgEdit* d, int prefix_id, int message_id, const char* arg) {
  std::string prefix = prefix_id > 0 ? vdLoadString(prefix_id) : "";
  std::string msg = message_id > 0 ? vdLoadString(message_id) : "";
  return vdShowPrompt(d, prefix.c_str(), msg.c_str(), arg);
}

int vdShowStatusId(CDwgEdit* d, int text_id) {
  using PromptFn = int (*)(void*, const char*);
  auto fn = Event<PromptFn>("Prompt");
  if (!fn) return 0;
  const std::string text = text_id > 0 ? vdLoadString(text_id) : " ";
  vdClearReturn();
  return fn(d, text.c_str());
}

void vdFireEntCreate(CDwgEdit* d, CEntity* e) {
  vdCmdState* s = vdCmdOf(d);
  if (auto p = std::move(s->picked_props)) {
    e->PutColor(p->color);
    e->PutLinetypeID(p->ltype);
    e->PutLineweight(p->lweight);
    e->SetPageID(p->page);
    d->MoveEntityToLayer(e, p->layer);
    e->SetModified(1);
    vdRegen(d, nullptr, false);
  }
  using Fn = void (*)(void*, void*);
  if (auto fn = Event<Fn>("EntCreate")) fn(d, e);
}

int vdFireEntChange(CDwgEdit* d, CEntity* e) {
  using Fn = int (*)(void*, void*);
  auto fn = Event<Fn>("EntChange");
  if (!fn) return 0;
  return fn(d, e);
}

int vdFireEntErase(CDwgEdit* d, CEntity* e) {
  using Fn = void (*)(void*, void*);
  auto fn = Event<Fn>("EntErase");
  if (!fn) return 0;
  vdClearReturn();
  fn(d, e);
  return vdGetReturnInt();
}

int vdFireEntMove(CDwgEdit* d, CEntity* e, double* dx, double* dy, double* dz) {
  using Fn = void (*)(void*, void*, double*, double*, double*);
  auto fn = Event<Fn>("EntMove");
  if (!fn) return 0;
  vdClearReturn();
  fn(d, e, dx, dy, dz);
  return vdGetReturnInt();
}

int vdFireEntSelect(CDwgEdit* d, CEntity* e, int select, int end) {
  using Fn = void (*)(void*, void*, int, int);
  auto fn = Event<Fn>("EntSelect");
  if (!fn) return 1;
  vdClearReturn();
  fn(d, e, select, end);
  return vdGetReturnInt() == 0;
}

// ------------------------------------------------------------------ CCmdTool

CCmdTool::CCmdTool(CDwgEdit* d, uint32_t id, int prompt, bool modifies, bool needs_sel)
    : CVdObj(id), prompt_id(prompt), dwg(d), changes_drawing(modifies), needs_selection(needs_sel) {}

CCmdTool::~CCmdTool() = default;

bool CCmdTool::IsStereoView() const { return vdViewOf(dwg)->stereoType != -1; }

MPOINT CCmdTool::DispOf(const MPOINT& model) const { return vdViewOf(dwg)->disp->CoordModelToDisp(model); }

void CCmdTool::PromptMsg(int message_id, const char* arg) { vdShowPromptId(dwg, prompt_id, message_id, arg); }

double CCmdTool::PickTolerance() const {
  if (IsStereoView()) return 0.000001;
  return vdViewOf(dwg)->disp->DistWinToModel(2);
}

void CCmdTool::SetPickCursor(bool on) { vdSetPickCursor(dwg, wnd, on ? 1 : 0); }

void CCmdTool::XorLine(const MPOINT& a, const MPOINT& b, bool dotted, COLORREF colour) {
  vdEditView* v = vdViewOf(dwg);
  v->disp->XorDisplayLine(wnd ? wnd : v->wnd, a, b, dotted ? PS_DOT : PS_SOLID, colour);
}

void CCmdTool::Unselect() {
  vdSelClear(dwg, 0);
  vdInvalidate(dwg, wnd);
}

void CCmdTool::XorRect(const MPOINT& a, const MPOINT& b, COLORREF colour) {
  const MPOINT c[4] = {a, MPOINT{a.x, b.y, 0}, b, MPOINT{b.x, a.y, 0}};
  for (int i = 0; i < 4; ++i) XorLine(c[i], c[(i + 1) % 4], false, colour);
}

void CCmdTool::BandRect(const MPOINT& a, const MPOINT& b, bool crossing) {
  const MPOINT r[5] = {a, {a.x, b.y, 0}, b, {b.x, a.y, 0}, a};
  BandOutline(r, 5, crossing, vdSelectionColor(dwg));
}

void CCmdTool::GlRectToCursor(const MPOINT& a, bool crossing) {
  CDisplay* disp = vdViewOf(dwg)->disp;
  const int target = disp->GetDrawTarget();
  auto pixel = [&](const MPOINT& m) {
    return target == 1 || target == 2 ? disp->CoordDispToWin(disp->EyePoint(m)) : disp->CoordModelToWin(m);
  };
  const POINT p = pixel(a), q = pixel(vdViewOf(dwg)->cursorModel);
  const COLORREF rgb = vdGetColorRGB(256);
  gls::Color3ub(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
  if (crossing) {
    gls::Enable(gls::kLineStipple);
    gls::LineStipple(1, 0x0F0F);
  }
  gls::Begin(gls::kLineLoop);
  gls::Vertex2i(p.x, p.y);
  gls::Vertex2i(q.x, p.y);
  gls::Vertex2i(q.x, q.y);
  gls::Vertex2i(p.x, q.y);
  gls::End();
  if (crossing) gls::Disable(gls::kLineStipple);
  gls::Color3ub(255, 255, 255);
}

void CCmdTool::XorMarker(const MPOINT& p, int pixels, COLORREF colour) {
  const double h = vdViewOf(dwg)->disp->DistWinToDisp(pixels);
  XorRect(MPOINT{p.x - h, p.y - h, 0}, MPOINT{p.x + h, p.y + h, 0}, colour);
}

void CCmdTool::BandOutline(const MPOINT* disp, int n, bool dotted, COLORREF colour) {
  for (size_t i = 1; i < m_bandPoly.size(); ++i) XorLine(m_bandPoly[i - 1], m_bandPoly[i], m_bandDotted, m_bandColour);
  m_bandPoly.assign(disp, disp + (n > 0 ? n : 0));
  m_bandDotted = dotted;
  m_bandColour = colour;
  for (size_t i = 1; i < m_bandPoly.size(); ++i) XorLine(m_bandPoly[i - 1], m_bandPoly[i], m_bandDotted, m_bandColour);
}

void CCmdTool::GlOutline(const MPOINT* model, int n) {
  if (n >= 2) vdViewOf(dwg)->disp->DrawRubberPolyline(model, n);
}

namespace {
const char* PromptText(CCmdTool* t) { return vdToolPromptText(t); }
}  // namespace

const char* vdToolPromptText(CCmdTool* t) {
  return t->prompt_id == -1 ? vdTools().tool_name(t) : vdLoadString(t->prompt_id);
}

void CCmdTool::EraseBand() {
  if (m_banded) XorLine(m_bandA, m_bandB);
  BandOutline(nullptr, 0);
  ClearBand();
}

void CCmdTool::Band(const MPOINT& a, const MPOINT& b) {
  if (m_banded) XorLine(m_bandA, m_bandB);
  m_bandA = a;
  m_bandB = b;
  m_banded = true;
  XorLine(a, b);
}

namespace {
// The measuring labels: the default interface font, black on opaque light yellow.
void DrawLabel(HDC dc, POINT at, const std::string& text) {
  if (!dc || text.empty()) return;
  const int mode = SetBkMode(dc, OPAQUE);
  const COLORREF bk = SetBkColor(dc, RGB(255, 255, 200)), fg = SetTextColor(dc, RGB(0, 0, 0));
  HGDIOBJ font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  TextOutA(dc, at.x + 10, at.y + 10, text.c_str(), int(text.size()));
  SelectObject(dc, font);
  SetTextColor(dc, fg);
  SetBkColor(dc, bk);
  SetBkMode(dc, mode);
}
}  // namespace

void CCmdTool::PaintGraphics(HDC dc) {
  CDisplay* disp = vdViewOf(dwg)->disp;
  if (m_banded) disp->XorDisplayLine(dc, m_bandA, m_bandB);
  for (size_t i = 1; i < m_bandPoly.size(); ++i)
    disp->XorDisplayLine(dc, m_bandPoly[i - 1], m_bandPoly[i], m_bandDotted ? PS_DOT : PS_SOLID, m_bandColour);
  m_paintDc = dc;
  Redraw();
  m_paintDc = nullptr;
  if (m_figure) m_figure->Paint(this, dc);
  DrawLabel(dc, m_labelAt, m_label);
}

void CCmdTool::ShowLabel(POINT at, const std::string& text) {
  m_label = text;
  m_labelAt = at;
  if (text.empty() || m_paintDc) return;  // a repaint draws it last
  HWND w = wnd ? wnd : vdViewOf(dwg)->wnd;
  if (HDC dc = IsWindow(w) ? GetDC(w) : nullptr) {
    DrawLabel(dc, at, text);
    ReleaseDC(w, dc);
  }
}

void CCmdTool::XorModelPolyline(const MPOINT* model, int n, COLORREF colour) {
  vdEditView* v = vdViewOf(dwg);
  if (m_paintDc) {
    v->disp->XorRubberPolyline(m_paintDc, model, n, false, colour);
  } else {
    v->disp->XorRubberPolyline(wnd ? wnd : v->wnd, model, n, false, colour);
  }
}

int CCmdTool::Begin(HWND w, int opt) {
  wnd = w;
  ClearBand();
  option = opt;
  // The built-in tools have no cursor images: the engine's cross-hair alone
  // shows where they point; a host-defined tool shows the cursor it was
  // registered with in the plain view.
  if (wnd) {
    HCURSOR shape = arrow_cursor ? vdNormalCursor() : cursor;
    SetCursor(wnd, IsStereoView() ? kVdCursorCrossHair : shape);
  }
  button_down = 0;
  vdCmdState* s = vdCmdOf(dwg);
  if (s->pending_id == 0 && s->line.new_line) {
    s->line.PromptAdd(PromptText(this));
    s->line.new_line = 0;
  }
  Start();
  using Fn = void (*)(void*, int, int);
  if (auto fn = Event<Fn>("CmdStart")) fn(dwg, int(GetID()), step);
  if (restart) {
    restart = 0;
    return 0;
  }
  return 1;
}

int CCmdTool::End() {
  using Fn = void (*)(void*, int);
  if (auto fn = Event<Fn>("CmdFinish")) fn(dwg, int(GetID()));
  Finish();
  vdPushInputPoint(dwg, nullptr);
  vdCmdOf(dwg)->picked_props.reset();
  if (restart) {
    restart = 0;
    return 0;
  }
  vdCmdOf(dwg)->cancelled = 0;
  return 1;
}

void CCmdTool::ForwardLBDown(POINT w, const MPOINT& disp, const MPOINT& model) {
  shift_down = (uint16_t(GetKeyState(VK_SHIFT)) > 2) ? 1 : 0;
  ctrl_down = (uint16_t(GetKeyState(VK_CONTROL)) > 2) ? 1 : 0;
  button_down = 1;
  win_pt = w;
  disp_pt = disp;
  model_pt = model;
  vdPushInputPoint(dwg, &model_pt);
  using Fn = void (*)(void*, int, int, double*, double*, double*);
  if (auto fn = Event<Fn>("CmdLBDown")) {
    double x = model.x, y = model.y, z = model.z;
    // Only an answer of this callback moves the point, not one left by another.
    vdClearReturn();
    fn(dwg, int(GetID()), step, &x, &y, &z);
    if (vdGetReturnInt()) {
      model_pt = MPOINT{x, y, z};
      disp_pt = vdViewOf(dwg)->disp->CoordModelToDisp(model_pt);
    }
  }
  vdCmdState* s = vdCmdOf(dwg);
  if (s->prop_pick_armed) {
    // This click picks the properties of the next created entity instead.
    s->prop_pick_armed = 0;
    if (wnd) SetCursor(wnd, kVdCursorCrossHair);
    if (CEntity* e = vdPickEntity(dwg, model_pt, vdPickBoxPixels()))
      s->picked_props.reset(new vdCmdState::PickedProps{e->m_color, e->m_ltypeId, e->m_lweight, e->m_pageId,
                                                         e->m_layerId});
    return;
  }
  // Relative and distance input measure from the last clicked point.
  dwg->last_point = model_pt;
  OnLBDown();
}

void CCmdTool::ForwardLBUp(POINT w, const MPOINT& disp, const MPOINT& model) {
  button_down = 0;
  OnLBUp(w, disp, model);
}

void CCmdTool::ForwardMouseMove(POINT w, const MPOINT& disp, const MPOINT& model) {
  vdCmdState* s = vdCmdOf(dwg);
  s->mouse_point = model;
  s->line.cursor_point = model;
  OnMouseMove(w, disp, model);
}

void CCmdTool::ForwardRBDown(POINT w, const MPOINT& disp, const MPOINT& model) { OnRBDown(w, disp, model); }

int CCmdTool::ForwardPutValue(const char* text, int code) {
  // A typed snap keyword runs its command, which makes its mode the one-shot
  // mode of the next point (in place of one typed before).
  static const struct {
    const char* key;
    int command;
  } kSnaps[] = {{"NOD", 401}, {"END", 402}, {"MID", 403},  {"CEN", 404}, {"NEA", 405},
                {"INT", 406}, {"PERP", 407}, {"TAN", 408}, {"GRP", 409}, {"CLD", 428}};
  if (code == 0 && text)
    for (const auto& k : kSnaps)
      if (std::strcmp(text, k.key) == 0) {
        vdTools().execute(dwg, wnd, k.command);
        return 1;
      }
  shift_down = (uint16_t(GetKeyState(VK_SHIFT)) > 2) ? 1 : 0;
  ctrl_down = (uint16_t(GetKeyState(VK_CONTROL)) > 2) ? 1 : 0;
  return PutValue(text ? text : "", code);
}

void CCmdTool::PutData(const void* src, int len) {
  if (len < 0 || (!src && len > 0)) len = 0;
  const uint8_t* p = static_cast<const uint8_t*>(src);
  m_data.assign(p, p + len);
}

int CCmdTool::GetData(void* dst) const {
  if (dst && !m_data.empty()) std::memcpy(dst, m_data.data(), m_data.size());
  return int(m_data.size());
}

// ------------------------------------------------------------------ editor side

CCmdTool* vdFindTool(CDwgEdit* d, int id) {
  for (auto& t : vdCmdOf(d)->tools)
    if (int(t->GetID()) == id) return t.get();
  return nullptr;
}

int vdToolFinish(CDwgEdit* d, HWND wnd) {
  vdCmdState* s = vdCmdOf(d);
  s->snap_once = 0;
  int r = 1;
  CCmdTool* t = d->cur_tool;
  if (t) {
    r = t->End();
    s->last_cmd = int(t->GetID());
    s->last_option = t->option;
    d->cur_tool = nullptr;
  }
  // The last snap goes with the tool, as its one-shot mode does.
  vdSnapClearFound(d);
  // The prompt and typed text go with an ended tool unless a tool waits for a
  // selection, and with a waiting tool when none ran.
  if (t ? s->pending_id == 0 : s->pending_id != 0) {
    s->line.PushHistory();
    s->line.ResetLine();
  }
  vdEditView* v = vdViewOf(d);
  v->selRect = vdGlobalSettings().auto_sel ? 1 : 0;
  v->cursorVisible = 1;
  vdShowStatusId(d, 0);
  s->pending_id = 0;
  // The window's own cursor again: the system arrow, or the engine's cross-hair
  // alone while the settings hide the system cursor.
  if (HWND w = wnd ? wnd : v->wnd; w && IsWindow(w)) SetCursor(w, vdNormalCursor());
  // A tool that ends closes a print preview, the print tool excepted.
  if (t && t->GetID() != 901) vdPrintPreviewOff(d, wnd);
  if (!t || t->GetID() != 901) vdInvalidate(d, wnd ? wnd : v->wnd);
  return r;
}

int vdStartTool(CDwgEdit* d, HWND wnd, int id, int option) {
  vdCmdState* s = vdCmdOf(d);
  CCmdTool* t = vdFindTool(d, id);
  if (!t) {
    vdShowPromptId(d, 0, 61041);
    return 0;
  }
  if (t->changes_drawing && d->read_only) return 0;
  vdToolFinish(d, wnd);
  d->cur_tool = t;
  bool begun = false;
  if (!t->needs_selection) begun = t->Begin(wnd, option) != 0;
  while (!begun) {
    if (!s->grips.empty()) {
      vdEndGripEdit(d);  // a drag under way ends: its hot grips and its UCS go with the grips
      s->grips.clear();
      vdInvalidate(d, wnd ? wnd : vdViewOf(d)->wnd);
    }
    s->pending_id = 0;
    if (s->selection.empty()) {
      if (s->line.new_line) s->line.PromptAdd(PromptText(t));
      s->pending_id = id;
      vdToolFinish(d, wnd);
      // The tool's prompt (a host-defined tool's name) leads the request to select.
      const std::string name = PromptText(t);
      vdShowPrompt(d, name.c_str(), std::string(vdLoadString(301)).c_str(), nullptr);
      s->pending_id = id;
      return 1;
    }
    d->cur_tool = t;
    begun = t->Begin(wnd, option) != 0;
  }
  if (t->step <= 0) {
    vdToolFinish(d, wnd);
  } else {
    // A running tool takes the clicks: a selection window half dragged is dropped.
    vdEditView* v = vdViewOf(d);
    v->ignoreNextClick = 0;
    if (v->selRect == 2) v->selRect = 0;
  }
  return 1;
}

int vdToolPutValue(CDwgEdit* d, const char* text, int code) {
  CCmdTool* t = d ? d->cur_tool : nullptr;
  if (!t) return -1;
  // At most 255 bytes of the typed text, cut between characters.
  char buf[256] = {};
  if (code == 0 && text) {
    const std::string_view typed(text);
    typed.copy(buf, vdtext::Utf8Prefix(typed, 255));
  }
  int r = t->ForwardPutValue(buf, code);
  if (d->cur_tool == t && t->step <= 0) vdToolFinish(d, nullptr);
  return r ? 1 : 0;
}

void vdToolLButtonDown(CDwgEdit* d, HWND wnd, POINT w, const MPOINT& disp, const MPOINT& model,
                       const vdSnapFound* snapped, vdAcquireFn acquire) {
  CCmdTool* t = d->cur_tool;
  if (!t) return;
  const int id = int(t->GetID());
  t->ForwardLBDown(w, disp, model);
  // The line and polyline tools acquire a snapped point they took as it was.
  if (snapped && acquire && (id == 205 || id == 209) && vdDrawingState(d)->va_on) {
    const MPOINT& kept = t->model_pt;
    if (kept.x == snapped->point.x && kept.y == snapped->point.y && kept.z == snapped->point.z)
      acquire(d, snapped->point, snapped->mode, snapped->entity, snapped->second);
  }
  if (d->cur_tool == t && t->step < 1) {
    if (vdToolFinish(d, wnd) == 0) vdStartTool(d, wnd, int(t->GetID()), 0);
  }
}

void vdToolLButtonUp(CDwgEdit* d, HWND wnd, POINT w, const MPOINT& disp, const MPOINT& model) {
  CCmdTool* t = d->cur_tool;
  if (!t) return;
  t->ForwardLBUp(w, disp, model);
  if (d->cur_tool == t && t->step <= 0) vdToolFinish(d, wnd);
}

int vdToolRButtonDown(CDwgEdit* d, HWND wnd, POINT w, const MPOINT& disp, const MPOINT& model) {
  vdCmdState* s = vdCmdOf(d);
  if (CCmdTool* t = d->cur_tool) {
    t->ForwardRBDown(w, disp, model);
    if (d->cur_tool == t && t->step < 1) {
      t->restart = 0;  // only a left click restarts a tool
      vdToolFinish(d, wnd);
    }
    return 1;
  }
  if (!s->pending_id) return 0;
  int id = s->pending_id;
  s->pending_id = 0;
  // The selection handed to the waiting tool is the previous selection that a
  // later selection prompt takes back ("P").
  if (!s->selection.empty()) vdSavePrevSelection(d, s->selection);
  vdStartTool(d, wnd, id, 0);
  if (!d->cur_tool && !s->pending_id) vdShowStatusId(d, 29052);
  return 1;
}

void vdToolMouseMove(CDwgEdit* d, HWND, POINT w, const MPOINT& disp, const MPOINT& model) {
  if (CCmdTool* t = d->cur_tool) t->ForwardMouseMove(w, disp, model);
}

void vdCmdWindowFocus(CDwgEdit* d) {
  CCmdWnd::SetEditor(d);
  vdCmdOf(d)->line.Paint();
}

int vdToolKeyDown(CDwgEdit* d, HWND, int vk) {
  CCmdTool* t = d->cur_tool;
  if (vdTools().tool_key(t, vk)) return 1;
  if (!CCmdWnd::IsActive()) return 0;  // no command window: typed keys do not reach the tools
  int used = vdCmdOf(d)->line.OnKey(d, vk);
  if (used && t && d->cur_tool == t && t->step <= 0) vdToolFinish(d, nullptr);
  return used;
}

// ------------------------------------------------------------------ XOR figures

namespace {
// A rubber arc or ellipse as the arc generator flattens it for feedback
// (quality 15, at most 500 points), in world points.
std::vector<MPOINT> RubberArcRun(const MPOINT& c, double r1, double r2, double start, double sweep, double rotation,
                                 const MPOINT& n) {
  vdArcRecord rec;
  rec.centre = vdToOcs(c, n);
  rec.r1 = r1;
  rec.r2 = r2;
  rec.start = start;
  rec.sweep = sweep;
  rec.rotation = rotation;
  std::vector<MPOINT> run(500 + 2);
  int count = 0;
  vdGenArcPoints(rec, 15, run.data(), &count, 500, n);
  run.resize(size_t(std::max(count, 0)));
  return run;
}
}  // namespace

void vdXorFigure::Arc(const MPOINT& c, double r, double start, double sweep, const MPOINT& n) {
  if (!(r > 0)) return;
  std::vector<MPOINT> run = RubberArcRun(c, r, r, start, sweep, 0, n);
  if (run.size() >= 2) m_runs.push_back(std::move(run));
}

void vdXorFigure::Ellipse(const MPOINT& c, double r1, double r2, double rot, const MPOINT& n) {
  if (!(r1 > 0) || !(r2 > 0)) return;
  std::vector<MPOINT> run = RubberArcRun(c, r1, r2, 0, 0, rot, n);
  if (run.size() >= 2) m_runs.push_back(std::move(run));
}

void vdXorFigure::Cross(CCmdTool* t, const MPOINT& p, int pixels) {
  const double h = vdViewOf(t->dwg)->disp->DistWinToModel(pixels);
  Line({p.x - h, p.y, p.z}, {p.x + h, p.y, p.z});
  Line({p.x, p.y - h, p.z}, {p.x, p.y + h, p.z});
}

void vdXorFigure::DispRect(CCmdTool* t, const MPOINT& da, const MPOINT& db) {
  CDisplay* ds = vdViewOf(t->dwg)->disp;
  const MPOINT a = ds->CoordDispToModel(da.x, da.y, 0), c = ds->CoordDispToModel(db.x, db.y, 0);
  Run({a, MPOINT{c.x, a.y, a.z}, c, MPOINT{a.x, c.y, a.z}, a});
}

void vdXorFigure::Draw(CCmdTool* t, const std::vector<std::vector<MPOINT>>& runs) {
  vdEditView* v = vdViewOf(t->dwg);
  HWND w = t->wnd ? t->wnd : v->wnd;
  for (const auto& run : runs)
    for (size_t i = 1; i < run.size(); ++i)
      v->disp->XorDisplayLine(w, v->disp->CoordModelToDisp(run[i - 1]), v->disp->CoordModelToDisp(run[i]));
}

void vdXorFigure::Paint(CCmdTool* t, HDC dc) const {
  CDisplay* ds = vdViewOf(t->dwg)->disp;
  for (const auto& run : m_shown)
    for (size_t i = 1; i < run.size(); ++i)
      ds->XorDisplayLine(dc, ds->CoordModelToDisp(run[i - 1]), ds->CoordModelToDisp(run[i]));
}

void vdXorFigure::Show(CCmdTool* t) {
  t->ShowsFigure(this);
  // A stereo editor has XOR only in its 2D CAD window (draw target 3).
  const vdEditView* v = vdViewOf(t->dwg);
  if (v->stereoType != -1 && v->disp->GetDrawTarget() != 3) {
    m_runs.clear();
    return;
  }
  Draw(t, m_shown);
  Draw(t, m_runs);
  m_shown = std::move(m_runs);
  m_runs.clear();
}
