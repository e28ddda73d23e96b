// The window, view and input state of an editor, and the editor operations
// behind the window: input handling, view navigation, regeneration and
// painting. The state hangs off CDwgEdit::edit_view and is created with the
// editor's drawing context on first use; vdReleaseView frees both.
#pragma once

#include <cstdint>
#include <functional>

#include "db/vd_base.h"
#include "editor/editor_context.h"
#include "editor/snap_found.h"
#include "platform/win_types.h"
#include "db/engine_context.h"

class CDwgEdit;
class CDisplay;
class CEntity;
class CPage;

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
  // Painting. overlayBusy is set while the cursor overlay is drawn: a host event
  // that asks for the cursor again meanwhile gets nothing.
  int painting = 0, overlayBusy = 0;
  RECT client{0, 0, 0, 0};
  HBITMAP backMono = nullptr, backLeft = nullptr, backRight = nullptr;
  // The double-buffered cursor's composition: the mono back buffer with the
  // overlays and the cursor on it, shown in one copy.
  HBITMAP backCursor = nullptr;
  int backW = 0, backH = 0;
  int pageId = 1;
  int lastPaintW = 0, lastPaintH = 0;
  int lostFocus = 0;
  int autoPanPerc = 10;
  int cursorVisible = 1;
  bool regenerated = false;
  // Set while the display holds only each entity's extents (regenerated with no
  // window): the first paint builds the full lists.
  bool listsDeferred = false;
  // Asked by a caller that only saves the drawing (a converter): regenerations with
  // no window keep the extents per run of entities of one layer and page rather
  // than per entity (CadPutExtentsOnly).
  bool extentsOnly = false;
  // Set while the display holds such runs: their entities hold no record until the
  // lists are regenerated.
  bool listsFolded = false;
  // Further windows of the stereo outputs and window settings.
  HWND slaveWnd = nullptr, stereoWnd = nullptr, cad2dWnd = nullptr, leftProWnd = nullptr, rightProWnd = nullptr,
       interleavedWnd = nullptr;
  HDC cad2dDC = nullptr;
  int autoPanActive = 0, stereoProActive = 0;
  int skipNextMove = 0;
  int proLeaveWarped = 0;  // stereo-pro pointer brought back by a leave; cleared by the next move
  // 3D orbit by mouse: enabled switch, running flag, mode (-1 none), last pixel, pivot.
  int orbitEnabled = 0, orbiting = 0, orbitMode = -1;
  POINT orbitLast{0, 0};
  MPOINT pivot{-1234567890.0, -1234567890.0, -1234567890.0};
  int pseudoscopic = 0;
  int useShiftForElevation = 1;
  int monoBlend = 25;  // blend window size in percent
  int drawEntityVerts = 0;  // eye views mark the vertices of what they draw ("DrawEntitiesVerts")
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
  // Object snap: the last found state, and the grip the snap passes over (index -1: none).
  vdSnapFound snapFound;
  CEntity* snapExclEntity = nullptr;
  int snapExclIndex = -1;
  int paintMark = 0;  // "P" in the window while a paint runs
  // Input elevation of unsnapped points (in the current UCS) and the last click.
  double inputElev = 0;
  MPOINT lastClickDisp{}, lastClickModel{};
  // Selection rectangle: 0 none, 1 idle, 2 first corner placed (display point),
  // 3 a tool picks entities (vdSetPickCursor).
  int selRect = 1;
  MPOINT selFirst{};
  // Grip drag: running flag, the dragged grip's model point at the press, and the
  // UCS and display elevation that were current before the "*ECS*" of the drag.
  int gripDrag = 0;
  MPOINT gripStart{};
  uint32_t savedUcs = 0;
  int ucsSaved = 0;
  double savedElev = 0;
  int vertexGrip = -1;  // the polyline vertex of the last right click on a grip, and its polyline
  CEntity* vertexGripEntity = nullptr;
  // A point a dialog asks to mark (two grey squares), print preview and its scale.
  int hasMark = 0;
  MPOINT mark{};
  int printPreview = 0;
  double previewScale = 1;
  double previewSavedView[4] = {0, 0, 0, 0};  // the view and cursor switch before the preview
  int previewSavedCursor = 1;
  int printRefresh = 0;  // the print dialog opened the preview: closing it starts the print tool again
  uint32_t zoomNextId = 0;  // the selected entity zoomed to last
  int stereoZooming = 0;    // a stereo zoom runs: wheel input that arrives meanwhile is dropped
  int viewDrag = 0;         // a real-time zoom drag runs: wheel input is dropped meanwhile
};

vdEditView* vdViewOf(CDwgEdit* d);  // creates the drawing context and state on first use
// Forgets the last found snap (as a tool ends, or a click took it).
void vdSnapClearFound(CDwgEdit* d);
void vdReleaseView(CDwgEdit* d);
CDisplay* vdDisplayOf(CDwgEdit* d);

// Regeneration (display none: the editor's own).
// clip: minimum x, maximum x, minimum y, maximum y; entities whose extents miss it
// (edges touching count as meeting) get no record. Null: no clipping.
void vdRegen(CDwgEdit* d, CDisplay* disp, bool full, const double* clip = nullptr);
// Builds the drawing's full display records when a regeneration with no window
// left only extents (before painting or picking through the records).
void vdEnsureDisplayLists(CDwgEdit* d);
void vdRegenEntity(CDwgEdit* d, CDisplay* disp, CEntity* e);
// Display generators of further entity classes (by stored type byte, vdRegenFn of
// editor/editor_context.h), and the vertex entry they use, which applies the
// block transforms being expanded.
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
// In a stereo type: the 2D view becomes the box of what the two eye windows show
// (their corners taken to the model at the working elevation).
void vdFitViewToEyeWindows(CDwgEdit* d, HWND wnd);
void vdViewResize(CDwgEdit* d, HWND wnd, int cx, int cy);
// After a view change in a stereo type, outside a middle-button pan: the next
// paint culls the records again against the new view. Never in the plain view,
// whose paints cull by the view each time: records culled once there would stay
// hidden after the next zoom or pan.
void vdMarkStereoViewChanged(CDwgEdit* d);
void vdUpdateScrollBars(CDwgEdit* d, HWND wnd);
// The page's saved view becomes the window's view (not while the print preview shows).
void vdRestorePageView(CDwgEdit* d, const CPage* page);
void vdInvalidate(CDwgEdit* d, HWND wnd);
void vdSaveView(CDwgEdit* d, int kind);  // kind 0 always, others once per run of that kind
void vdZoomPrevious(CDwgEdit* d, HWND wnd);
void vdCenterOnPoint(CDwgEdit* d, const MPOINT& model);
void vdApplyView3D(CDwgEdit* d);
void vdSetStdView(CDwgEdit* d, HWND wnd, int index);
void vdViewPutAngles(CDwgEdit* d, HWND wnd, double a1, double a2, double a3, const MPOINT& target);
void vdViewPutAnglesHV(CDwgEdit* d, HWND wnd, double h, double v);  // radians
void vdPageStep(CDwgEdit* d, HWND wnd, int command);  // 121 next, 122 previous, 123 first, 124 last
// Zoom in or out about a pixel (-11000: the centre); in stereo the eye views keep the anchor in place.
void vdZoomInOut(CDwgEdit* d, HWND wnd, int x, int y, double factor, bool in);
void vdViewGetAngleHV(CDwgEdit* d, double* h, double* v);
// Zoom to the rectangle of two model points; to the selection with a fifth of
// its size around it; to one entity (a third of its size around); to the
// selected entity after the one zoomed last (its id, 0 without a selection).
void vdZoomWindow(CDwgEdit* d, HWND wnd, const MPOINT& a, const MPOINT& b);
int vdZoomSelection(CDwgEdit* d, HWND wnd);
int vdZoomEntity(CDwgEdit* d, HWND wnd, CEntity* e);
uint32_t vdZoomNextSelected(CDwgEdit* d, HWND wnd);
// Commands 113 to 116: pan by the pan fraction of the view's width or height.
void vdPanStep(CDwgEdit* d, HWND wnd, int command);
// A scroll bar message (SB_ code and thumb position).
void vdOnScroll(CDwgEdit* d, HWND wnd, bool vertical, int code, int position);
// After loading: inserts of a large repeated block made to share one definition.
void vdFixBlockInserts(CDwgEdit* d);
// Back to the plan view with a full regeneration, the selection kept by id.
void vdRegenPlanPick(CDwgEdit* d);
// The whole current page into a navigation window's context of the given size.
void vdDrawNavView(CDwgEdit* d, HDC dc, int width, int height);

// Window input (pixels are client pixels; flags are MK_ flags). The cursor
// shapes asked of the window: 0 arrow, 1 cross-hair, 2 pan, 3 pick.
void vdOnLButtonDown(CDwgEdit* d, HWND wnd, UINT flags, int x, int y);
void vdOnLButtonUp(CDwgEdit* d, HWND wnd, UINT flags, int x, int y);
void vdOnLButtonDblClk(CDwgEdit* d, HWND wnd, UINT flags, int x, int y);
int vdOnMButtonDown(CDwgEdit* d, HWND wnd, UINT flags, int x, int y);
int vdOnMButtonUp(CDwgEdit* d, HWND wnd, UINT flags, int x, int y);
void vdOnMButtonDblClk(CDwgEdit* d, HWND wnd, UINT flags, int x, int y);
void vdOnRButtonDown(CDwgEdit* d, HWND wnd, UINT flags, int x, int y);
// Menu 3 at a client pixel, its repeat item naming the command it repeats.
void vdShowCommandMenu(CDwgEdit* d, HWND wnd, int x, int y);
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
// A tool picking entities: the cursor becomes the pick box (the cross-hair is
// not drawn, a square of the pick-box size shows instead); off: the cross-hair again.
void vdSetPickCursor(CDwgEdit* d, HWND wnd, int on);
// The window's normal cursor: the system arrow, or the engine's cross-hair
// alone while the settings hide the system cursor (CadSetShowSysCursor).
HCURSOR vdNormalCursor();
void vdOnSetFocus(CDwgEdit* d, HWND wnd);
void vdOnKillFocus(CDwgEdit* d, HWND wnd);
// A middle-button pan, a 3D orbit, a drag zoom or a drag of the real-time zoom
// or pan tool is running (a paint gives way to moves).
bool vdNavigating(CDwgEdit* d);
int vdOnTimer(CDwgEdit* d, HWND wnd, UINT_PTR id);
void vdOnSize(CDwgEdit* d, HWND wnd, int type, int cx, int cy);
int vdOnClose(CDwgEdit* d, HWND wnd);
void vdOnDestroy(CDwgEdit* d, HWND wnd);
// Leaves a stereo layout other than the one the host switches (and the window's
// end): mono drawing, and the auto-pan switch kept in the settings file
// ("Stereo", "AutoPan") before it goes off. With regen, the drawing is
// regenerated for the mono view.
void vdStereoOff(CDwgEdit* d, bool regen);
// Releases the separate stereo window's device context and the quad-buffered
// context the stereo set-up made on it (the window no longer draws with it).
void vdReleaseStereoContext(vdEditView* v);

// Layer visibility changed by the table exports: the next paint passes it to the display.
void vdSetLayerVisibilityPending(const CDrawing* owner);
void vdSyncLayerDisplay(CDwgEdit* d);

// Print preview (commands 903 on, 904 off): the first fit places the paper
// page or the current view on the paper; while it shows, the view is in paper
// pixels of the print resolution.
int vdPrintPreviewFit(CDwgEdit* d, HWND wnd);
void vdPrintPreviewOn(CDwgEdit* d, HWND wnd);
void vdPrintPreviewOff(CDwgEdit* d, HWND wnd);
void vdPreviewPaperSize(double* pw, double* ph);  // paper pixels
MPOINT vdPreviewPaperMm(CDwgEdit* d, int x, int y);  // a client pixel in paper millimetres from the top left
// The preview page into the back buffer of a paint (watermark, paper, print area).
void vdPaintPreview(CDwgEdit* d, HDC mem, int width, int height);

// Painting.
// The current page has a paper size (drawn on the paper colour).
bool vdIsPaperPage(CDwgEdit* d);
// The colour of selection windows and grip drags in the plain view: the paper
// foreground (260) on a paper page, the rubber-band colour (256) otherwise.
COLORREF vdSelectionColor(CDwgEdit* d);
// Copies the mono back buffer onto the window (removing cursor and rubber bands).
void vdRestoreScreen(CDwgEdit* d, HWND wnd);
// One grid of the spacing over the client rectangle (nothing past 99 lines);
// vdDrawGrids draws the fine grid and then the bold one.
int vdDrawGrid(CDwgEdit* d, HDC dc, const RECT& client, double sx, double sy, int bold, int finer);
void vdDrawGrids(CDwgEdit* d, HDC dc, const RECT& client);
// Overlays of a paint, for the display's current target (GDI into dc, GL into
// the current context): grips, the dialog's mark point, the tool's rubber
// bands or the grip drag, the mono cursor and the floating mark of an eye.
void vdDrawGrips(CDwgEdit* d, HDC dc);
void vdDrawMarkPoint(CDwgEdit* d, HDC dc);
void vdDrawToolGraphics(CDwgEdit* d, HDC dc);
// shown, when given, runs once the overlay is drawn and before the host's cursor
// event: it puts an overlay composed off screen on the window.
void vdDrawCursorInto(CDwgEdit* d, HDC dc, const std::function<void()>& shown = {});
// True while a cursor overlay is being drawn (its host event runs within it).
bool vdOverlayBusy(CDwgEdit* d);
// The overlay of one eye; false when it drew nothing (no cursor shown, or one
// being drawn already).
bool vdDrawStereoCursor(CDwgEdit* d);
// The magnifier (when shown, mono only): the drawing around the cursor enlarged
// in a square in the corner the magnifier settings choose.
void vdDrawMagnifier(CDwgEdit* d, HDC dc);
// For its lifetime the display hands the filled areas it draws to the host's
// PolyFill event, when the host installed one, on behalf of editor d.
class vdHostFillScope {
 public:
  explicit vdHostFillScope(CDwgEdit* d);
  ~vdHostFillScope();
  vdHostFillScope(const vdHostFillScope&) = delete;
  vdHostFillScope& operator=(const vdHostFillScope&) = delete;

 private:
  bool m_on;
};
// The marker of an object snap mode centred on a window pixel (size a in pixels):
// green, or the colour index while snapping in plan only; black and thin, with no
// centre mark, when erasing.
void vdDrawSnapMarker(CDwgEdit* d, HDC dc, POINT c, int mode, int a, int colorIndex = 263, bool erase = false);
// The snapped entity redrawn emphasised (nothing for id 0 or no live entity).
void vdDrawSnapEntity(CDwgEdit* d, uint32_t id);
// In an eye view with the vertex switch on, the entity's vertices as 4-pixel
// points projected for the eye: a line's ends, a polyline's vertices but those
// whose flags and the next one's share a bit, every vertex of a multiline.
void vdDrawEntityVertices(CDwgEdit* d, CEntity* e);
// In stereo with auto-pan on (or the stereo-pro pair's mono target): a white
// frame inset by the auto-pan percentage, into dc in stereo type 4, else in GL.
void vdDrawAutoPanFrame(CDwgEdit* d, HDC dc, int target, int width, int height);
// The mono overlay after a mouse move: the screen restored from the back buffer,
// then the magnifier, the tool's rubber bands or the grip drag, and the cursor.
void vdDrawOverlayLive(CDwgEdit* d, HWND wnd);
int vdPaintView(CDwgEdit* d, HWND wnd, int target, HDC dc, const RECT* rect);
int vdPaintEyeQuiet(CDwgEdit* d, HWND wnd, int target, HDC dc, const RECT* rect);
int vdExecute(CDwgEdit* d, HWND wnd, int command);

