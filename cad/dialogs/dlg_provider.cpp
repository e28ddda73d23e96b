// The host's dialog provider and what the dialogs lend the layers below them
// once it is set: the polyline vertex dialog, the question for a missing font,
// and the windows the tools open. Kept apart from the dialog frame so that each
// dialog includes the frame and the frame includes none of them.
#include "commands/tool_dialogs.h"
#include "db/engine_context.h"
#include "db/ent_polyline.h"
#include "dialogs/dlg_calibrate.h"
#include "dialogs/dlg_fonts.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_geometry.h"
#include "dialogs/prop_wnd.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "render/vector_font.h"

namespace {
int VertexDialog(CDrawing* drawing, CEntPolyline* pl, int index) {
  CDwgEdit* d = drawing ? vdEditorOf(drawing) : vdEngine().active_editor;
  return vdEditPolylineVertex(d, d ? vdViewOf(d)->wnd : nullptr, pl, index);
}
}  // namespace

void vdSetDialogProvider(CadDialogFn fn) {
  vdEngine().dialog_provider = fn;
  vdSetPolylineVertexDialogFn(fn ? VertexDialog : nullptr);
  // A missing font is asked for only where dialogs can be shown.
  vdSetFontAsk(fn ? vdFontNotFound : nullptr);
}

namespace {
// The windows the tools open, installed at load.
bool ShowToolProperties(CDwgEdit* d, HWND wnd) {
  if (!vdGetDialogProvider()) return false;
  vdPropWndShow(d, wnd);
  return true;
}
constexpr vdToolWindows kToolWindows{ShowToolProperties, vdDlgCalibrate};
const bool kToolWindowsInstalled = (vdInstallToolWindows(&kToolWindows), true);
}  // namespace
