// The window, view and input state of an editor, and the editor operations
// behind the window: input handling, view navigation, regeneration and
// painting. The state hangs off CDwgEdit::edit_view and is created with the
// editor's drawing context on first use; vdReleaseView frees both.
#pragma once

#include <cstdint>

#include "db/vd_base.h"
#include "platform/win_types.h"

class CDwgEdit;
class CDisplay;
class CEntity;

struct vdEditView {
  CDwgEdit* dwg = nullptr;
  CDisplay* disp = nullptr;
  HWND wnd = nullptr;
  DWORD style = 0;
  // 2D view rectangle: left, top, right, bottom (model units).
  double view[4] = {0, 100, 100, 0};
  int stereoType = -1;
  // Cursor: pixel, display point, model point; the previous model point.
  POINT cursorPix{-11, -11};
  MPOINT cursorDisp{}, cursorModel{}, prevModel{};
  MPOINT nextInput{};
  int nextInputPending = 0;
  int ignoreNextClick = 0;
  // Middle-button pan.
  int panning = 0, panShift = 0;
  POINT lastPan{0, 0};
  int redrawPending = 0;
  // Painting.
  int painting = 0;
  RECT client{0, 0, 0, 0};
  HBITMAP backMono = nullptr, backLeft = nullptr, backRight = nullptr;
  int backW = 0, backH = 0;
  int pageId = 1;
  int lastPaintW = 0, lastPaintH = 0;
  int lostFocus = 0;
  int autoPanPerc = 10;
  int cursorVisible = 1;
  int zoomMargin = 0;  // pixels around the extents of a zoom to extents
  bool regenerated = false;
  // Further windows of the stereo outputs and window settings.
  HWND slaveWnd = nullptr, stereoWnd = nullptr, cad2dWnd = nullptr, leftProWnd = nullptr, rightProWnd = nullptr,
       interleavedWnd = nullptr;
  HDC cad2dDC = nullptr;
  int autoPanActive = 0, stereoProActive = 0;
  int skipNextMove = 0;
  // 3D orbit by mouse: enabled switch, running flag, mode (-1 none), last pixel, pivot.
  int orbitEnabled = 0, orbiting = 0, orbitMode = -1;
  POINT orbitLast{0, 0};
  MPOINT pivot{-1234567890.0, -1234567890.0, -1234567890.0};
  int pseudoscopic = 0;
  int useShiftForElevation = 1, heightLocked = 0;
  int monoBlend = 25;  // blend window size in percent
  void* stereoGl = nullptr;  // the quad-buffered context made by the stereo set-up (owned)
  HDC stereoDC = nullptr;
  int borderColor = 0x0000FFFF;
  std::uint8_t borderWeight = 0;
  int autoZActive = 0, autoZDelay = 1000;
  int cursorShape = 0, cursorThickness = 1, cursorPickBox = 0;
  // 3D view record (kind, angles, target) and the view history.
  int viewKind = 0;
  double viewAngles[3] = {0, 0, 0};
  MPOINT viewTarget{};
  struct SavedView {
    double rect[4];
    int kind;
    double angles[3];
    MPOINT target;
    int page;
  };
  SavedView history[100];
  int historyCount = 0;
  // Scroll state: horizontal range, page, position; vertical the same.
  int scroll[6] = {0, 0, 0, 0, 0, 0};
};

vdEditView* vdViewOf(CDwgEdit* d);  // creates the drawing context and state on first use
void vdReleaseView(CDwgEdit* d);
CDisplay* vdDisplayOf(CDwgEdit* d);

// Regeneration (display none: the editor's own).
// clip: minimum x, maximum x, minimum y, maximum y; entities whose extents miss it
// (edges touching count as meeting) get no record. Null: no clipping.
void vdRegen(CDwgEdit* d, CDisplay* disp, bool full, const double* clip = nullptr);
void vdRegenEntity(CDwgEdit* d, CDisplay* disp, CEntity* e);
// Display generators of further entity classes (by stored type byte), and the
// vertex entry they use, which applies the block transforms being expanded.
using vdRegenFn = void (*)(CDwgEdit* d, CDisplay* disp, CEntity* e);
void vdRegisterRegen(std::uint8_t type, vdRegenFn fn);
void vdRegenVertex(CDisplay* disp, const MPOINT& p, std::uint8_t flag = 0);
// A point through the block transforms being expanded, without adding a vertex.
MPOINT vdRegenPoint(const MPOINT& p);

// View navigation.
double vdUnitsPerPixel(CDwgEdit* d);
void vdViewRect(CDwgEdit* d, HWND wnd, const double r[4], int refresh);  // left, top, right, bottom
void vdZoomAt(CDwgEdit* d, HWND wnd, double f, int x, int y);
void vdZoomExtents(CDwgEdit* d, HWND wnd);
void vdViewPan(CDwgEdit* d, HWND wnd, double dx, double dy);
void vdViewResize(CDwgEdit* d, HWND wnd, int cx, int cy);
void vdUpdateScrollBars(CDwgEdit* d, HWND wnd);
void vdInvalidate(CDwgEdit* d, HWND wnd);
void vdSaveView(CDwgEdit* d, int kind);  // kind 0 always, others once per run of that kind
void vdZoomPrevious(CDwgEdit* d, HWND wnd);
void vdCenterOnPoint(CDwgEdit* d, const MPOINT& model);
void vdApplyView3D(CDwgEdit* d);
void vdSetStdView(CDwgEdit* d, HWND wnd, int index);
void vdViewPutAngles(CDwgEdit* d, HWND wnd, double a1, double a2, double a3, const MPOINT& target);
void vdViewPutAnglesHV(CDwgEdit* d, HWND wnd, double h, double v);  // radians
void vdPageStep(CDwgEdit* d, HWND wnd, int command);
// Zoom in or out about a pixel (-11000: the centre); in stereo the eye views keep the anchor in place.
void vdZoomInOut(CDwgEdit* d, HWND wnd, int x, int y, double factor, bool in);  // 121 next, 122 previous, 123 first, 124 last
void vdViewGetAngleHV(CDwgEdit* d, double* h, double* v);
constexpr double kVdZoomFactor = 1.3;
constexpr double kVdPanFraction = 0.333;

// Window input (pixels are client pixels; flags are MK_ flags).
void vdOnLButtonDown(CDwgEdit* d, HWND wnd, UINT flags, int x, int y);
void vdOnLButtonUp(CDwgEdit* d, HWND wnd, UINT flags, int x, int y);
void vdOnLButtonDblClk(CDwgEdit* d, HWND wnd, UINT flags, int x, int y);
int vdOnMButtonDown(CDwgEdit* d, HWND wnd, UINT flags, int x, int y);
int vdOnMButtonUp(CDwgEdit* d, HWND wnd, UINT flags, int x, int y);
void vdOnMButtonDblClk(CDwgEdit* d, HWND wnd, UINT flags, int x, int y);
void vdOnRButtonDown(CDwgEdit* d, HWND wnd, UINT flags, int x, int y);
int vdOnRButtonUp(CDwgEdit* d, HWND wnd, UINT flags, int x, int y);
void vdOnMouseMove(CDwgEdit* d, HWND wnd, UINT flags, int x, int y, int fire);
void vdOnMouseWheel(CDwgEdit* d, HWND wnd, UINT keys, int delta, int sx, int sy);
void vdOnMouseLeave(CDwgEdit* d, HWND wnd);
void vdOnKeyDown(CDwgEdit* d, HWND wnd, int key, LPARAM flags);
void vdOnChar(CDwgEdit* d, HWND wnd, unsigned codePoint);
// The accelerator table: a key with its modifiers (Ctrl 2, Shift 1) runs a command.
void vdSetAccelerator(int key, int mods, int command);
int vdLookupAccelerator(int key, int mods);
// The entry of a command gets the key (appended when the command has none).
void vdSetCommandKey(int command, int key, int mods);
int vdCountAccelerators();
bool vdCommandHasKey(int command);
void vdClearAccelerators();
void vdOnSetFocus(CDwgEdit* d, HWND wnd);
void vdOnKillFocus(CDwgEdit* d, HWND wnd);
int vdOnTimer(CDwgEdit* d, HWND wnd, UINT_PTR id);
void vdOnSize(CDwgEdit* d, HWND wnd, int type, int cx, int cy);
int vdOnClose(CDwgEdit* d, HWND wnd);
void vdOnDestroy(CDwgEdit* d, HWND wnd);

// Layer visibility changed by the table exports: the next paint passes it to the display.
void vdSetLayerVisibilityPending();
void vdSyncLayerDisplay(CDwgEdit* d);

// Painting.
int vdPaintView(CDwgEdit* d, HWND wnd, int target, HDC dc, const RECT* rect);
int vdPaintEyeQuiet(CDwgEdit* d, HWND wnd, int target, HDC dc, const RECT* rect);
int vdExecute(CDwgEdit* d, HWND wnd, int command);

extern int g_vdButtonHandler;     // 1 while a button handler runs
// Wheel speed and inverse sense of the elevation wheel in stereo (the trackball settings).
extern double g_vdWheelSpeed;
extern int g_vdWheelInverse;
extern CDwgEdit* g_vdCurrentEditor;
