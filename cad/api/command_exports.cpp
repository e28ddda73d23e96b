// Exports of the command tools, the selection edits and the undo stack.
#include <cstring>

#include "api/api_common.h"
#include "commands/clipboard.h"
#include "editor/cmd_state.h"
#include "commands/tool_commands.h"
#include "editor/cmd_tool.h"
#include "commands/sel_edits.h"
#include "commands/tools.h"
#include "db/ucs.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/vwindow.h"
#include "render/vector_font.h"

namespace {

// Turns flat C calls into operations on a drawing's active tool, command line, undo stack,
// selection and clipboard. Mouse events are unpacked from plain arrays and go to the current tool,
// while the CadCmd calls that take an id look a tool up by it, whether or not it is the current
// one. Most calls given a null handle do nothing and return a neutral value, usually 0, or -1
// where 0 could be a real answer. Angles pass through the API unit setting on the way in.
void Points(const int* w, const double* disp, const double* model, POINT* pw, MPOINT* pd, MPOINT* pm) {
  *pw = w ? POINT{w[0], w[1]} : POINT{0, 0};
  *pd = disp ? MPOINT{disp[0], disp[1], disp[2]} : MPOINT{};
  *pm = model ? MPOINT{model[0], model[1], model[2]} : MPOINT{};
}

template <typename Fn>
void Forward(CadDwg h, const int* w, const double* disp, const double* model, Fn fn) {
  CDwgEdit* d = vdDwg(h);
  // With no tool running the event is dropped without any sign to the host.
  if (!d || !d->cur_tool) return;
  POINT pw;
  MPOINT pd, pm;
  Points(w, disp, model, &pw, &pd, &pm);
  fn(d->cur_tool, pw, pd, pm);
}

// Null both for no drawing and for an id that finds no tool; callers must test the result before
// using it.
CCmdTool* Tool(CadDwg h, int id) { return h ? vdFindTool(vdDwg(h), id) : nullptr; }

MPOINT UcsZ(CDwgEdit* d) {
  CCADUCS* u = d->GetCurUCS();
  // With no current UCS, or with the world one, the axis is the world Z.
  return u && !u->IsWCS() ? u->GetZAxis() : MPOINT{0, 0, 1};
}

}  // namespace

extern "C" {

CAD_API void CadToolOnLButtonDown(CadDwg h, const int* w, const double* disp, const double* model) {
  Forward(h, w, disp, model, [](CCmdTool* t, POINT a, const MPOINT& b, const MPOINT& c) { t->ForwardLBDown(a, b, c); });
}
CAD_API void CadToolOnLButtonUp(CadDwg h, const int* w, const double* disp, const double* model) {
  Forward(h, w, disp, model, [](CCmdTool* t, POINT a, const MPOINT& b, const MPOINT& c) { t->ForwardLBUp(a, b, c); });
}
CAD_API void CadToolOnMouseMove(CadDwg h, const int* w, const double* disp, const double* model) {
  Forward(h, w, disp, model,
          [](CCmdTool* t, POINT a, const MPOINT& b, const MPOINT& c) { t->ForwardMouseMove(a, b, c); });
}
CAD_API void CadToolOnRButtonDown(CadDwg h, const int* w, const double* disp, const double* model) {
  Forward(h, w, disp, model, [](CCmdTool* t, POINT a, const MPOINT& b, const MPOINT& c) { t->ForwardRBDown(a, b, c); });
}
CAD_API void CadToolOnKeyDown(CadDwg h, int key, int data, int flags) {
  CDwgEdit* d = vdDwg(h);
  // Keys carry no positions, so they go straight to the tool instead of through Forward.
  if (d && d->cur_tool) d->cur_tool->ForwardKeyDown(key, data, flags);
}

CAD_API int CadToolPutValue(CadDwg h, const char* text, int code) { return h ? vdToolPutValue(vdDwg(h), text, code) : -1; }
CAD_API int CadHasActiveTool(CadDwg h) { return h && vdDwg(h)->cur_tool ? 1 : 0; }
CAD_API int CadHasWaitTool(CadDwg h) { return h && vdCmdOf(vdDwg(h))->pending_id ? 1 : 0; }
// -1 means no active tool; 0 is left free for a tool id.
CAD_API int CadToolGetActive(CadDwg h) { return h && vdDwg(h)->cur_tool ? int(vdDwg(h)->cur_tool->GetID()) : -1; }

CAD_API int CadCmdGetStep(CadDwg h, int id) {
  CCmdTool* t = Tool(h, id);
  // 0 is also what a missing tool returns, so it doesn't prove that the tool exists and stands at
  // step 0.
  return t ? t->step : 0;
}
CAD_API void CadCmdPutStep(CadDwg h, int id, int step) {
  if (CCmdTool* t = Tool(h, id)) t->step = step;
}
CAD_API int CadCmdGetSize(CadDwg h, int id) {
  CCmdTool* t = Tool(h, id);
  return t ? t->DataSize() : 0;
}
CAD_API void CadCmdGetData(CadDwg h, int id, void* dst) {
  // No capacity is passed here, so dst must have room for the size CadCmdGetSize reports for the
  // same id; CadCmdGetDataSized checks it instead.
  if (CCmdTool* t = Tool(h, id)) t->GetData(dst);
}
// The tool's data into a buffer of the caller's size; its size is returned and
// a short buffer gets nothing.
CAD_API int CadCmdGetDataSized(CadDwg h, int id, void* dst, int capacity) {
  CCmdTool* t = Tool(h, id);
  if (!t) return 0;
  const int size = t->DataSize();
  // A null dst serves to ask for the size first. With 48 bytes of data and a capacity of 32
  // nothing is written and 48 is returned, so a result above the capacity means no copy was made.
  if (dst && size > 0 && capacity >= size) t->GetData(dst);
  return size;
}
CAD_API void CadCmdPutData(CadDwg h, int id, const void* src, int len) {
  if (CCmdTool* t = Tool(h, id)) t->PutData(src, len);
}
CAD_API void CadCmdPromptAdd(CadDwg h, const char* text) {
  if (h) vdCmdOf(vdDwg(h))->line.PromptAdd(text);
}
CAD_API void CadReloadCommandLine(CadDwg h) {
  if (h) vdCmdOf(vdDwg(h))->line.Reload();
}
CAD_API int CadCmdGetPoint(CadDwg h, const char* text, double* x, double* y, double* z) {
  MPOINT p;
  // On failure the outputs keep their old values, so the host must look at the return value before
  // reading them.
  if (!h || !vdParsePoint(vdDwg(h), text, &p)) return 0;
  if (x) *x = p.x;
  if (y) *y = p.y;
  if (z) *z = p.z;
  return 1;
}
// The point a host's tool took: relative and distance input typed next measure
// from it, as they do from a click.
CAD_API void CadCmdSavePoint(CadDwg h, double x, double y, double z) {
  if (!h) return;
  const MPOINT p{x, y, z};
  // The point is held twice, by the command line and by the drawing; set both together, or the two
  // would disagree about the last point.
  vdCmdOf(vdDwg(h))->line.echo_point = p;
  vdDwg(h)->last_point = p;
}

CAD_API int CadUndoCanUndo(CadDwg h) { return h ? vdUndoOf(vdDwg(h))->CanUndo() : 0; }
CAD_API int CadUndoCanRedo(CadDwg h) { return h ? vdUndoOf(vdDwg(h))->CanRedo() : 0; }
CAD_API void CadUndoClear(CadDwg h) {
  if (h) vdUndoOf(vdDwg(h))->Clear();
}

CAD_API void CadSelCopy(CadDwg h) {
  if (h) vdSelCopy(vdDwg(h));
}
CAD_API void CadSelErase(CadDwg h) {
  if (h) vdSelErase(vdDwg(h));
}
CAD_API int CadSelMove(CadDwg h, double dx, double dy, double dz) {
  if (h) vdSelMove(vdDwg(h), dx, dy, dz, 0);
  // The result is 0 whether or not anything moved, as in the other selection edits below, so it
  // can't serve as a success test.
  return 0;
}
CAD_API int CadSelRotate(CadDwg h, double cx, double cy, double cz, double angle, CadPoint3 axis) {
  // The angle comes in the API unit: with degrees set, 90 reaches the edit as about 1.5708. The
  // axis is passed on as given, with no fallback.
  if (h) vdSelRotate(vdDwg(h), MPOINT{cx, cy, cz}, vdAngleIn(angle), MPOINT{axis.x, axis.y, axis.z}, 0);
  return 0;
}
CAD_API int CadSelRotateA(CadDwg h, double cx, double cy, double cz, double angle, const double* axis) {
  if (!h) return 0;
  // Unlike CadSelRotate, a null axis is allowed and means the Z axis of the current UCS.
  MPOINT a = axis ? MPOINT{axis[0], axis[1], axis[2]} : UcsZ(vdDwg(h));
  vdSelRotate(vdDwg(h), MPOINT{cx, cy, cz}, vdAngleIn(angle), a, 0);
  return 0;
}
CAD_API int CadSelScale(CadDwg h, double bx, double by, double bz, double f) {
  // One factor for all three axes, so this call can only scale uniformly.
  if (h) vdSelScale(vdDwg(h), MPOINT{bx, by, bz}, MPOINT{f, f, f}, 0);
  return 0;
}
CAD_API int CadSelMirror(CadDwg h, double x1, double y1, double z1, double x2, double y2, double z2) {
  // The host gives only the two points of the line; the third direction is the current UCS's Z
  // axis, so the same points can mirror differently after a change of UCS.
  if (h) vdSelMirror(vdDwg(h), MPOINT{x1, y1, z1}, MPOINT{x2, y2, z2}, UcsZ(vdDwg(h)), 0);
  return 0;
}
// Kept in the engine rather than in a drawing, hence no handle; any nonzero value is stored as 1.
CAD_API void CadSetUnselAfterEdit(int on) { vdEngine().unsel_after_edit = on ? 1 : 0; }
CAD_API int CadGetUnselAfterEdit(void) { return vdEngine().unsel_after_edit; }

}  // extern "C"

extern "C" {

CAD_API int CadAddCmd(CadDwg h, int id, const char* name, const char* alias, void* cursor, int needs_selection) {
  // The cursor pointer travels on as a plain integer, and any nonzero needs_selection counts as
  // true.
  return h ? vdAddCustomCmd(vdDwg(h), id, name, alias, reinterpret_cast<intptr_t>(cursor), needs_selection != 0) : 0;
}
CAD_API void CadCmdPrompt(CadDwg h, int id, const char* message, const char* arg) {
  if (CCmdTool* t = Tool(h, id)) vdToolPrompt(t, message, arg);
}

}  // extern "C"

extern "C" {

CAD_API int CadCbCopy(CadDwg h, CadHwnd wnd) { return h ? vdCbCopy(vdDwg(h), wnd) : 0; }
CAD_API int CadCbCut(CadDwg h, CadHwnd wnd) { return h ? vdCbCut(vdDwg(h), wnd) : 0; }
CAD_API int CadCbPaste(CadDwg h, CadHwnd wnd, double dx, double dy, double dz) {
  const MPOINT offset{dx, dy, dz};
  // The offset is always passed, so 0, 0, 0 arrives as an explicit zero offset and not as a
  // missing one.
  return h ? vdCbPaste(vdDwg(h), wnd, &offset) : 0;
}

}  // extern "C"

extern "C" {

CAD_API int CadToolPolylineGetLastVer(CadDwg h, double* out) {
  MPOINT p;
  // out needs room for three doubles and is left alone when 0 is returned.
  if (!h || !out || !vdPolylineLastVertex(vdDwg(h)->cur_tool, &p)) return 0;
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
  return 1;
}

}  // extern "C"

extern "C" {

CAD_API void CadSetActiveFeathureEnabled(CadDwg h) {
  if (!h) return;
  vdCmdOf(vdDwg(h))->prop_pick_armed = 1;
  vdShowPrompt(vdDwg(h), "", "Select entity to copy property", nullptr);
  // The view may have no window yet, or one that is already destroyed; the pick is armed and
  // prompted all the same, only the cursor stays as it was.
  if (HWND w = vdViewOf(vdDwg(h))->wnd; w && IsWindow(w)) SetCursor(w, kVdCursorPick);
}
// 1 while the property pick waits for its click.
CAD_API int CadGetActiveFeathureEnabled(CadDwg h) { return h && vdCmdOf(vdDwg(h))->prop_pick_armed ? 1 : 0; }

// The default vector font, by font name or, with an extension, by file name:
// 1 when a loaded font matches (it becomes the default), else 0 and it stays.
CAD_API int CadSetDefaultFont(const char* name) { return vdFontList().SetDefaultFont(name); }
CAD_API int CadGetDefaultFont(char* buffer, int capacity) {
  // Returns the bytes needed with the closing zero, so a six-letter name gives 7; call with a null
  // buffer first to learn the size.
  return vdCopyOut(vdFontList().GetDefaultFontName(), buffer, capacity);
}

}  // extern "C"

extern "C" {

CAD_API CadHwnd CadCWCreate(CadHwnd parent, int left, int top, int width, int height) {
  return static_cast<CadHwnd>(vdCWCreate(parent, left, top, width, height));
}
CAD_API void CadCWDelete(void) { vdCWDelete(); }

}  // extern "C"
