/*
 * Each dialog call here packs its arguments into a vdDialogRequest and sends it through
 * vdRunToolDialog, which passes it to the installed handler or, without one, to
 * vdAskToolDialogForm. Text, block, insert, hatch and polygon calls lend the dialog a local copy
 * and write it back according to the result code, while the attribute and output window calls hand
 * over the caller's own object. The hatch choice is kept for the process and shared by the hatch
 * dialog and the hatching of a selection. The reference transform remaps the selected points and
 * polylines from their distances to four reference entities.
 */
#include "commands/tool_dialogs.h"
#include "db/engine_context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "commands/hatch_fill.h"
#include "editor/cmd_state.h"
#include "db/block.h"
#include "db/ent_attrib.h"
#include "db/ent_insert.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/ent_polyline.h"
#include "db/geom.h"
#include "db/table.h"
#include "db/text_convert.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"

namespace {
// Returns 0 so that a caller can warn and leave in one statement; a null editor gives a message
// box without an owner.
int Warn(CDwgEdit* d, int string_id) {
  vdMessageBox(d ? d->main_window : nullptr, vdLoadString(string_id), vdMessageTitle(),
               kMbIconWarning | kMbTopmost | kMbTaskModal);
  return 0;
}

bool HasAttribs(const CEntInsBlock* ins) { return ins && !ins->Attribs().IsEmpty(); }

// Null and deleted members are passed over, so a block whose attribute definitions were all erased
// counts as having none.
bool BlockHasAttdefs(const CBlock* b) {
  for (const CVdObj* o = b->Members().head; o; o = o->next) {
    const CEntity* e = static_cast<const CPtrEntity*>(o)->entity;
    if (e && !e->IsDeleted() && e->GetType() == kEntAttrib) return true;
  }
  return false;
}

// Fills the part common to all requests; the caller then sets the fields its own dialog uses.
vdDialogRequest Req(int id, CDwgEdit* d, HWND wnd) {
  vdDialogRequest r;
  r.id = id;
  r.dwg = d;
  r.wnd = wnd;
  return r;
}

// Puts the corners in order in place, with y growing upwards: left 10 and right 4 become 4 and 10,
// and bottom ends no higher than top. Null is let through.
void Order(vdOutputWindow* w) {
  if (!w) return;
  if (w->left > w->right) std::swap(w->left, w->right);
  if (w->bottom > w->top) std::swap(w->bottom, w->top);
}
}  // namespace

// A null handler brings back the built-in form, since vdRunToolDialog tests the pointer at each
// call.
void vdSetToolDialogHandler(vdToolDialogFn fn) { vdEngine().tool_dialog_handler = fn; }

// The pointer itself is kept, so the table must outlive its use; null makes the two functions
// below report false and 0.
void vdInstallToolWindows(const vdToolWindows* windows) { vdEngine().tool_windows = windows; }

bool vdShowPropertiesWindow(CDwgEdit* d, HWND wnd) {
  const vdToolWindows* w = vdEngine().tool_windows;
  return w && w->show_properties(d, wnd);
}

int vdShowCalibrateDialog(CDwgEdit* d, HWND wnd) {
  const vdToolWindows* w = vdEngine().tool_windows;
  return w ? w->calibrate(d, wnd) : 0;
}

// A null request is logged as dialog 0 and answered as cancelled.
int vdRunToolDialog(vdDialogRequest* req) {
  vdHostLog("dialog %d", req ? req->id : 0);
  if (!req) return kVdIdCancel;
  if (!vdEngine().tool_dialog_handler) return vdAskToolDialogForm(req);
  return vdEngine().tool_dialog_handler(req);
}

// n is the size of the caller's buffer with its terminator, so n = 8 keeps at most 7 bytes. The
// text is rewritten on OK alone; any other result gives 0 and leaves it untouched.
int vdDlgInputString(CDwgEdit* d, HWND wnd, const char* title, const char* prompt, char* text, int n, POINT place) {
  if (!text || n < 2) return 0;
  std::string edit(text);
  std::vector<char> buf(size_t(n) + 1, 0);
  std::snprintf(buf.data(), buf.size(), "%s", edit.c_str());
  vdDialogRequest r = Req(kVdDlgInputString, d, wnd);
  r.title = title;
  r.prompt = prompt;
  r.text = buf.data();
  r.text_len = n;
  r.place = place;
  if (vdRunToolDialog(&r) != kVdIdOk) return 0;
  // The buffer has one byte more than n; ending it there bounds the text even if the dialog filled
  // all n bytes.
  buf[size_t(n)] = 0;
  // The whole buffer less its end, cut between letters: an accented letter is kept whole or not at all.
  const size_t keep = vdtext::Utf8Prefix(buf.data(), size_t(n - 1));
  std::memcpy(text, buf.data(), keep);
  text[keep] = 0;
  text[n - 1] = 0;
  return 1;
}

int vdDlgText(CDwgEdit* d, HWND wnd, MPOINT* point, vdTextParams* tp, char* text, int max_len) {
  if (!point || !tp || !text || max_len < 1) return 0;
  std::vector<char> buf(size_t(max_len) + 1, 0);
  std::snprintf(buf.data(), buf.size(), "%s", text);
  // The dialog works on copies: Cancel leaves the caller's values as they were.
  vdTextParams params = *tp;
  vdDialogRequest r = Req(kVdDlgText, d, wnd);
  r.point = *point;
  r.text_params = &params;
  r.text = buf.data();
  r.text_len = max_len;
  if (vdRunToolDialog(&r) != kVdIdOk) return 0;
  *tp = params;
  *point = r.point;
  buf[size_t(max_len)] = 0;
  // At most the buffer less its end, cut between letters, whatever the dialog wrote.
  const size_t keep = max_len > 1 ? vdtext::Utf8Prefix(buf.data(), size_t(max_len - 1)) : 0;
  std::memcpy(text, buf.data(), keep);
  text[keep] = 0;
  return 1;
}

// The dialog gets the caller's attribute itself, not a copy, so what it writes there stays
// whatever code it returns.
int vdDlgAttdef(CDwgEdit* d, HWND wnd, CEntAttrib* a) {
  vdDialogRequest r = Req(kVdDlgAttdef, d, wnd);
  r.attrib = a;
  int res = vdRunToolDialog(&r);
  // Some codes other than OK also mark the drawing as modified, so a caller can't take OK as the
  // sole sign of a change.
  if (res == kVdIdOk || res == 122 || res == 136 || res == 138) d->modified = 1;
  return res;
}

int vdDlgAttEdit(CDwgEdit* d, HWND wnd, CEntInsBlock* ins) {
  if (!ins) return 0;
  if (!HasAttribs(ins)) return Warn(d, 29442);
  vdDialogRequest r = Req(kVdDlgAttEdit, d, wnd);
  r.insert = ins;
  int res = vdRunToolDialog(&r);
  if (res == kVdIdOk || res == 103) d->modified = 1;
  return res;
}

// With an insert, that insert must carry attributes. With null, the block table is searched until
// one live block with an attribute definition is found; the dialog opens if there is one.
int vdDlgAttMan(CDwgEdit* d, HWND wnd, CEntInsBlock* ins) {
  if (ins && !HasAttribs(ins)) return Warn(d, 29442);
  if (!ins) {
    bool any = false;
    for (CTableRec* b = d->blocks()->First(); b && !any; b = static_cast<CTableRec*>(b->next))
      any = !b->IsDeleted() && BlockHasAttdefs(static_cast<CBlock*>(b));
    if (!any) return Warn(d, 29443);
  }
  vdDialogRequest r = Req(kVdDlgAttMan, d, wnd);
  r.insert = ins;
  int res = vdRunToolDialog(&r);
  // The definitions' display mode may have changed: everything is built again.
  if (res == kVdIdOk) vdRegen(d, nullptr, true);
  // Code 103 marks the drawing as modified but, unlike OK, does not regenerate it here.
  if (res == kVdIdOk || res == 103) d->modified = 1;
  return res;
}

int vdDlgCreBlock(CDwgEdit* d, HWND wnd, vdBlockParams* p) {
  vdBlockParams edit = *p;
  vdDialogRequest r = Req(kVdDlgCreBlock, d, wnd);
  r.block = &edit;
  r.selection_count = vdSelCount(d);
  int res = vdRunToolDialog(&r);
  // Three codes hand the edited parameters back; after any other, *p is as it was before the call.
  if (res == 1 || res == 102 || res == 106) {
    *p = edit;
    d->modified = 1;
  }
  return res;
}

int vdDlgInsertBlock(CDwgEdit* d, HWND wnd, vdInsertParams* p) {
  if (!d) return kVdIdCancel;
  // Without a record the dialog shows the editor's parameters and keeps nothing.
  vdInsertParams edit = p ? *p : d->insert_params;
  vdDialogRequest r = Req(kVdDlgInsBlock, d, wnd);
  r.insert_params = &edit;
  int res = vdRunToolDialog(&r);
  if (res != kVdIdOk || !p) return res;
  // The order matters: uniform scaling first copies x to y and z, then an untyped scale overrides
  // all three with 1. A uniform x of 2 gives 2, 2, 2 if typed and 1, 1, 1 if not.
  if (edit.uniform) edit.scale_y = edit.scale_z = edit.scale_x;
  if (!edit.angle_typed) edit.angle = 0;
  if (!edit.scale_typed) edit.scale_x = edit.scale_y = edit.scale_z = 1.0;
  *p = edit;
  return res;
}

namespace {
// The hatch choice of the process: the next hatch starts with the last one.
// Until a pattern file is chosen it is the pattern file found beside the engine
// at start, so its patterns are listed from the first opening of the dialog.
vdHatchChoice& LastHatch() {
  static vdHatchChoice last;
  const std::string& found = vdEngine().hatch_file;
  // Tried again at each call while no file is set; a path that does not fit with its terminator is
  // left out rather than cut short.
  if (!last.file[0] && !found.empty() && found.size() < sizeof last.file)
    std::snprintf(last.file, sizeof last.file, "%s", found.c_str());
  return last;
}
}  // namespace

int vdDlgHatch(CDwgEdit* d, HWND wnd) {
  vdHatchChoice& last = LastHatch();
  vdHatchChoice edit = last;
  vdDialogRequest r = Req(kVdDlgHatch, d, wnd);
  r.hatch = &edit;
  int res = vdRunToolDialog(&r);
  // The choice lives for the process whatever ended the dialog: a pattern file
  // chosen stays, and the angle and scale taken before the boundaries are picked
  // (107) are there when the dialog opens again.
  last = edit;
  if (res != kVdIdOk) return res;
  // The choice holds degrees and vdAddHatch is given radians: 90 becomes about 1.571. A null
  // result skips both the regeneration and the event.
  if (CEntity* e = vdAddHatch(d, edit.file, edit.name, edit.scale, edit.angle_deg * kVdPi / 180)) {
    vdRegen(d, nullptr, false);
    vdFireEntCreate(d, e);
  }
  return res;
}

// Hatches the current selection with the last choice, without opening a dialog; null when the
// boundaries can't be collected or no hatch is made.
CEntity* vdHatchSelection(CDwgEdit* d) {
  const vdHatchChoice& h = LastHatch();
  // Compares the first 25 characters without regard to case, so a longer name with this beginning
  // matches too.
  const bool engrave = strncasecmp(h.name, "ENGRAVE, Horizontal lines", 25) == 0;
  if (!vdCollectHatchBoundaries(d, vdCmdOf(d)->selection, engrave)) return nullptr;
  CEntity* e = vdAddHatch(d, h.file, h.name, h.scale, h.angle_deg * kVdPi / 180);
  if (e) {
    vdRegen(d, nullptr, false);
    vdFireEntCreate(d, e);
  }
  return e;
}

int vdDlgPolygon(CDwgEdit* d, HWND wnd, vdPolygonParams* p) {
  // Without a record the dialog shows the defaults and nothing is copied back.
  vdPolygonParams edit = p ? *p : vdPolygonParams{};
  edit.start_angle = edit.start_angle * 180 / kVdPi;  // the dialog shows degrees
  vdDialogRequest r = Req(kVdDlgPolygon, d, wnd);
  r.polygon = &edit;
  int res = vdRunToolDialog(&r);
  if (res != kVdIdOk || !p) return res;
  // Values out of range leave the caller's own in place: 2 or 61 sides, or a radius under 0.0001,
  // change nothing, while the other fields are still taken.
  if (edit.sides >= 3 && edit.sides <= 60) p->sides = edit.sides;
  if (edit.radius >= 1e-4) p->radius = edit.radius;
  p->centre = edit.centre;
  p->start_angle = edit.start_angle * kVdPi / 180;
  p->flag = edit.flag;
  p->radius_fixed = edit.radius_fixed;
  p->angle_fixed = edit.angle_fixed;
  p->inscribed = edit.inscribed;
  return res;
}

// The caller gets the dialog's code, not the result of the transform that OK starts.
int vdDlgReferenceTransform(CDwgEdit* d, HWND wnd) {
  vdDialogRequest r = Req(kVdDlgLatLong, d, wnd);
  r.selection_count = vdSelCount(d);
  int res = vdRunToolDialog(&r);
  if (res == kVdIdOk) vdReferenceTransform(d, wnd);
  return res;
}

int vdReferenceTransform(CDwgEdit* d, HWND wnd) {
  // The outlines of the lines, polylines and arcs; any other kind of reference
  // lies at distance 1 from every point.
  std::vector<MPOINT> ref[4];
  // All four references are resolved before anything moves, so a missing one ends the call with
  // the drawing unchanged. Their outlines are held apart from the entities, so moving a selected
  // reference does not shift the distances used for later points.
  for (int i = 0; i < 4; ++i) {
    CEntity* e = d->GetEntityByID(d->geo_entity[i]);
    if (e) ref[i] = vdEntityOutline(e);
    if (!e) {
      char text[400];
      std::snprintf(text, sizeof text, "%s: %d", vdLoadString(i < 2 ? 117 : 118), int(d->geo_entity[i]));
      vdMessageBox(d->main_window, text, vdMessageTitle(), kMbIconError | kMbTopmost | kMbTaskModal);
      return 0;
    }
  }
  auto dist = [&](int i, const MPOINT& p) {
    if (ref[i].empty()) return 1.0;
    double pos;
    return vdDistToPolyline(ref[i].data(), int(ref[i].size()), p, nullptr, &pos);
  };
  // References 2 and 3 give x and references 0 and 1 give y, each by the share of the distance
  // from the first of the pair. With values 100 and 200 and distances 30 and 10, x is 100 + 100 *
  // 30 / 40 = 175.
  auto convert = [&](const MPOINT& p) {
    const double d1 = dist(2, p), d2 = dist(3, p), e1 = dist(0, p), e2 = dist(1, p);
    // Start values stand when both distances of a pair are 0, which avoids a division by zero; z
    // becomes 0 for every converted point.
    MPOINT q{d->geo_value[2], d->geo_value[0], 0};
    if (d1 + d2 > 0) q.x = d->geo_value[2] + (d->geo_value[3] - d->geo_value[2]) * d1 / (d1 + d2);
    if (e1 + e2 > 0) q.y = d->geo_value[0] + (d->geo_value[1] - d->geo_value[0]) * e1 / (e1 + e2);
    return q;
  };
  // Points and polylines of kind 1 or 2 are converted; other selected entities stay where they
  // are.
  for (CEntity* e : vdCmdOf(d)->selection) {
    if (e->GetType() == kEntPoint) {
      auto* pt = static_cast<CEntPoint*>(e);
      pt->PutCoord(convert(pt->m_pt));
    } else if (e->GetType() == kEntPolyline && (e->GetKind() == 1 || e->GetKind() == 2)) {
      auto* pl = static_cast<CEntPolyline*>(e);
      for (int i = 0; i < pl->GetNumVers(); ++i) {
        const vdVertex& v = pl->Vertices()[size_t(i)];
        pl->PutVerPoint(i, convert(MPOINT{v.x, v.y, v.z}));
      }
    }
  }
  vdRegen(d, nullptr, false);
  vdSelClear(d, 0);
  vdInvalidate(d, wnd);
  return 1;
}

// The window is ordered in the caller's own record, so its corners may come back swapped even
// after a cancel.
int vdDlgPrint(CDwgEdit* d, HWND wnd, vdOutputWindow* w) {
  Order(w);
  vdDialogRequest r = Req(kVdDlgPrint, d, wnd);
  r.window = w;
  return vdRunToolDialog(&r);
}

int vdDlgExportBmp(CDwgEdit* d, HWND wnd, vdOutputWindow* w) {
  Order(w);
  vdDialogRequest r = Req(kVdDlgExportBmp, d, wnd);
  r.window = w;
  return vdRunToolDialog(&r);
}
