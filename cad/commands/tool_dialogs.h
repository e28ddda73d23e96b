// The modal dialogs that the drawing and annotation tools open. A dialog is a
// request handed to the handler that the host (or a test) installs; the handler
// edits the request's record in place and answers a result code. Without a
// handler every dialog answers cancel at once, so a tool takes its defaults or
// ends cleanly.
//
//   vdSetToolDialogHandler([](vdDialogRequest* r) {
//     if (r->id == kVdDlgText) { std::strcpy(r->text, "A"); return 1; }
//     return 2;
//   });
#pragma once
#include <cstdint>

#include "db/vd_base.h"
#include "platform/win_types.h"

class CDwgEdit;
class CEntity;
class CEntAttrib;
class CEntInsBlock;
struct vdTextParams;
struct vdInsertParams;
struct vdBlockParams;
struct vdPolygonParams;

// Dialog ids (the templates' resource ids) and their answers beyond OK (1) and cancel (2).
enum : int {
  kVdDlgInputString = 1901, kVdDlgPrint = 1903, kVdDlgExportBmp = 1905, kVdDlgCreBlock = 1934,
  kVdDlgInsBlock = 1935, kVdDlgText = 1936, kVdDlgPolygon = 1938, kVdDlgHatch = 1945, kVdDlgLatLong = 1991,
  kVdDlgAttdef = 1997, kVdDlgAttEdit = 1998, kVdDlgAttMan = 1999,
};
constexpr int kVdIdOk = 1, kVdIdCancel = 2;

// The hatch dialog's choices (pattern file and name empty: a solid fill).
// The hatch dialog's preview picture (field 104), in pixels.
constexpr int kVdHatchPreviewWidth = 160, kVdHatchPreviewHeight = 120;

struct vdHatchChoice {
  char file[256] = {};
  char name[64] = {};
  double scale = 1;
  double angle_deg = 0;
};

// A window of the drawing in display coordinates (left, top, right, bottom).
struct vdOutputWindow {
  double left = 0, top = 0, right = 0, bottom = 0;
  int set = 0;
};

struct vdDialogRequest {
  int id = 0;
  CDwgEdit* dwg = nullptr;
  HWND wnd = nullptr;
  // Texts of the input-string dialog; text of the input-string and text dialogs.
  const char* title = nullptr;
  const char* prompt = nullptr;
  char* text = nullptr;
  int text_len = 0;
  MPOINT point{};                       // insertion point of the text dialog
  // Where the input-string dialog opens: {CAD_DLG_AT_POINTER, 0} centred on the
  // mouse pointer; a screen point with both coordinates positive: centred on it
  // and kept inside the screen; anything else where the host puts it.
  POINT place{-1, -1};
  vdTextParams* text_params = nullptr;  // text dialog
  CEntAttrib* attrib = nullptr;         // attribute-definition dialog (a copy to edit)
  CEntInsBlock* insert = nullptr;       // attribute edit and manager
  vdBlockParams* block = nullptr;       // create-block dialog
  int selection_count = 0;
  vdInsertParams* insert_params = nullptr;  // insert dialog
  vdHatchChoice* hatch = nullptr;           // hatch dialog
  vdPolygonParams* polygon = nullptr;       // polygon dialog
  vdOutputWindow* window = nullptr;         // print and bitmap-export dialogs
};

// The windows of the dialogs layer that tools open: the entity properties window
// and the calibration dialog. The dialogs install them when the engine is loaded.
struct vdToolWindows {
  // Shows the properties window for the selection; false when it cannot be shown
  // (the host set no dialog provider).
  bool (*show_properties)(CDwgEdit* dwg, HWND wnd);
  // The calibration dialog: 101 when the user chose to pick the points.
  int (*calibrate)(CDwgEdit* dwg, HWND wnd);
};
void vdInstallToolWindows(const vdToolWindows* windows);
// Through the installed windows: false (and 0) without them.
bool vdShowPropertiesWindow(CDwgEdit* dwg, HWND wnd);
// The entity's id in an information box ("Entity Properties", "Id = %d"); the focus
// goes back to the drawing window. 1.
int vdShowEntityId(CDwgEdit* dwg, HWND wnd, CEntity* entity);
int vdShowCalibrateDialog(CDwgEdit* dwg, HWND wnd);

using vdToolDialogFn = int (*)(vdDialogRequest* req);
void vdSetToolDialogHandler(vdToolDialogFn fn);
// Logs the request and answers the handler's result; without a handler the
// host's dialog provider draws the typed-text, text, insert and hatch dialogs, and
// every other dialog answers cancel.
int vdRunToolDialog(vdDialogRequest* req);
int vdAskToolDialogForm(vdDialogRequest* req);

// The dialogs with the engine's own rules around the handler's answer.
// Nonzero on OK; at most n - 1 bytes are kept, cut between letters. place: as vdDialogRequest::place.
int vdDlgInputString(CDwgEdit* dwg, HWND wnd, const char* title, const char* prompt, char* text, int n,
                     POINT place = POINT{-1, -1});
int vdDlgText(CDwgEdit* dwg, HWND wnd, MPOINT* point, vdTextParams* tp, char* text, int max_len);
// Edits attrib; OK, 122, 136 and 138 mark the drawing changed.
int vdDlgAttdef(CDwgEdit* dwg, HWND wnd, CEntAttrib* attrib);
// 0 with the warning (string 29442) for an insert without attributes.
int vdDlgAttEdit(CDwgEdit* dwg, HWND wnd, CEntInsBlock* ins);
int vdDlgAttMan(CDwgEdit* dwg, HWND wnd, CEntInsBlock* ins);
int vdDlgCreBlock(CDwgEdit* dwg, HWND wnd, vdBlockParams* p);
// On OK: uniform scale copies X into Y and Z; rotation not given is 0, scale not given 1.
// Without p the dialog shows the editor's parameters and nothing is written back.
int vdDlgInsertBlock(CDwgEdit* dwg, HWND wnd, vdInsertParams* p);
// On OK makes the hatch from the collected boundary paths.
int vdDlgHatch(CDwgEdit* dwg, HWND wnd);
// The selected entities' outlines, in selection order, become the boundaries of
// a hatch of the dialog's last choice (the engraving pattern reports its
// progress while they are collected); null when none gave a boundary.
CEntity* vdHatchSelection(CDwgEdit* dwg);
// On OK keeps sides 3..60 and a radius of at least 1e-4 (others unchanged).
// Without p the dialog shows the defaults and only its answer is returned.
int vdDlgPolygon(CDwgEdit* dwg, HWND wnd, vdPolygonParams* p);
// On OK converts the selection (vdReferenceTransform).
int vdDlgReferenceTransform(CDwgEdit* dwg, HWND wnd);
int vdReferenceTransform(CDwgEdit* dwg, HWND wnd);
int vdDlgPrint(CDwgEdit* dwg, HWND wnd, vdOutputWindow* print_window);
int vdDlgExportBmp(CDwgEdit* dwg, HWND wnd, vdOutputWindow* export_window);
