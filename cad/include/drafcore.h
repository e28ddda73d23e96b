/* drafcore: the CAD engine's exported C interface.
 *
 * Load the library (dlopen) and resolve the functions by name, or link it.
 * The library starts itself on first use and stops with CadShutdown.
 *
 * Handles are opaque: a drawing handle (CadDwg) comes from CadCreate and goes
 * with CadDelete; entity handles (CadEnt) live until purged or the drawing is
 * deleted; windows (CadHwnd) are the engine's virtual windows, each with a BGRA
 * surface the host reads and shows; device contexts (CadHdc) draw into a
 * surface; a GL context (CadGlc) is the target of the eye pictures.
 * Results: 1 or 0 for success and failure, NULL for creation failures.
 * Texts are UTF-8 unless named UTF-16 (char16_t). Angles of the creation and
 * view exports are in degrees unless CadSetAngleUnit chose radians.
 * All calls come from one thread, the one that owns the windows.
 *
 * A host frame, in short:
 *   start:  CadPlatSetProvider (dialogs, menus, cursor warp, clipboard, screen);
 *           wnd = CadPlatWindowCreate(w, h); dwg = CadCreate(0); CadPutWindow(dwg, wnd)
 *   input:  CadWinMouseMove / CadWin?ButtonDown / ...Up / CadWinMouseWheel with MK_
 *           flags, CadWinKeyDown / KeyUp with VK_ codes, CadWinChar with a code
 *           point, CadWinSetFocus / KillFocus; CadPlatSetPending tells a long
 *           paint that navigation input waits; CadPlatPumpTimers once per frame
 *   plan:   CadWinPaint(dwg, wnd), then CadPlatWindowPixels (BGRA, dirty rectangle)
 *   eyes:   CadSetHostEyeProjection once; CadRegen after the drawing changed; per
 *           eye CadSetHostEyeView, make a GL context current (CadPlatGLMakeCurrent:
 *           software, or back end A with CadPlatGLCreateHost in the host's context)
 *           and CadWinDrawEye(dwg, wnd, NULL, 0, 0, w, h, eye); read the pixels
 *           (CadPlatGLPixels) or show the texture (CadPlatGLTexture)
 *   end:    CadDelete, CadPlatWindowDestroy, CadShutdown.
 *
 * Sections, in order:
 *   - frame
 *   - platform: provider, windows, surfaces, input pump, GL
 *   - events and the return channel
 *   - views, coordinates and stereo
 *   - command tools, selection edits, undo
 *   - files
 *   - the CAD window and its entry points
 *   - entity creation
 *   - common entity exports
 *   - geometry helpers
 *   - further windows of the stereo outputs, window and device settings
 *   - further host events
 *   - dimensions, leaders, hatches, raster placeholders, polylines, multilines, inserts
 *   - tables: blocks, styles, layers, linetypes, pages, coordinate systems (with the dimension style settings)
 *   - record ids, the block by name, entity walks
 *   - layer window
 *   - command window, property pickers, magnifier
 *   - settings: process-wide, by number, per drawing; grid, snap, polar tracking
 *   - navigation view
 *   - arcs, lines, points, texts; current text settings
 *   - attribute definitions and attributes, custom entities
 *   - direct drawing inside the Paint, command-tool and custom-entity callbacks
 *   - printing, bitmaps, recent files, accelerators
 *   - context menus
 *   - the host's picking tools
 *   - interface completeness
 *   - texts into a buffer of the caller's size
 *   - bytes and points into a buffer of the caller's size */
#ifndef DRAFCORE_H
#define DRAFCORE_H

#include <stdint.h>

#ifdef __cplusplus
#include <uchar.h>
extern "C" {
#else
#include <uchar.h>
#endif

#if defined(DRAFCORE_BUILDING)
#define CAD_API __attribute__((visibility("default")))
#else
#define CAD_API
#endif

/* Each handle kind points to a type of its own that is never defined, so a
 * drawing cannot be passed where a window or an entity is expected; they have
 * the size and passing of any object pointer. */
typedef struct CadDwgHandle* CadDwg;
typedef struct CadEntHandle* CadEnt;
typedef struct CadHwndHandle* CadHwnd;
typedef struct CadHdcHandle* CadHdc;
typedef struct CadGlcHandle* CadGlc;
/* The named records of a drawing's tables, one handle kind per table; they
 * live until the record is purged or the drawing is deleted. */
typedef struct CadBlockHandle* CadBlock;
typedef struct CadDimStyleHandle* CadDimStyle;
typedef struct CadLayerHandle* CadLayer;
typedef struct CadLinetypeHandle* CadLinetype;
typedef struct CadMlineStyleHandle* CadMlineStyle;
typedef struct CadPageHandle* CadPage;
typedef struct CadPntStyleHandle* CadPntStyle;
typedef struct CadTStyleHandle* CadTStyle;
typedef struct CadUCSHandle* CadUCS;
/* A node of a selection, of a block's members or of an insert's attributes:
 * walk with the list's GetNext... export, the entity with CadGetEntityByPtr. */
typedef struct CadNodeHandle* CadNode;
/* A drawing's display list (CadGetDispList, the custom-entity display event)
 * and a cached solid brush of the colour table (CadGetBrush): read-only to the
 * host, valid while their drawing, or the colour table, lives. */
typedef struct CadDispListHandle* CadDispList;
typedef struct CadBrushHandle* CadBrush;

/* Host services: every pointer may be NULL (the engine then answers
 * cancel/no at once, reports a 1920 x 1080 screen and logs the request). The
 * window is the engine's window the request comes from, or NULL. */
typedef struct CadHostProvider {
  int (*message_box)(CadHwnd window, const char* text, const char* title, uint32_t style);
  /* On entry path holds where the chooser starts: a folder ending in '/', a file, or "". */
  int (*open_file)(CadHwnd window, const char* title, const char* filter, char* path, int capacity);
  int (*save_file)(CadHwnd window, const char* title, const char* filter, const char* initial, char* path,
                   int capacity);
  void (*log)(const char* line);
  /* An item of command 0 is a separator; a negative command is that item greyed. */
  int (*popup_menu)(CadHwnd window, int x, int y, const char* const* texts, const int* commands, int count);
  void (*warp_cursor)(CadHwnd window, int x, int y);
  int (*clipboard_set)(const char* format, const void* data, int size);
  int (*clipboard_get)(const char* format, void* data, int capacity);
  void (*screen_size)(int* width, int* height);
  int (*gl_make_current)(CadHwnd window, int current);
} CadHostProvider;

/* ---- frame ---- */
CAD_API CadDwg CadCreate(int full);
CAD_API void CadDelete(CadDwg dwg);
CAD_API void CadShutdown(void);
/* The version of this interface: major * 100000 + minor * 1000 + build. A host
 * binds an engine whose CadGetVersion has the same major. */
#define DRAFCORE_VERSION 600061
CAD_API int CadGetVersion(char* out);  /* DRAFCORE_VERSION; out receives "6.0.61" */
CAD_API void CadSetString(int id, const char* text);
CAD_API const char* CadGetString(int id);
CAD_API void CadSetMsgTitle(const char* title);
CAD_API int CadGetError(void);
CAD_API void CadGetErrorStr(int code, char* buffer); /* buffer of at least 301 bytes */
CAD_API int CadExecute(CadDwg dwg, CadHwnd wnd, int command); /* 102 zoom extents, 912 regenerate */
CAD_API int CadRegen(CadDwg dwg);
CAD_API int CadUpdate(CadDwg dwg);
/* Back to the plan view, regenerated in full, the selection and its grips kept. */
CAD_API int CadRegenPlanPick(CadDwg dwg);
CAD_API int CadPutWindow(CadDwg dwg, CadHwnd wnd);
CAD_API CadHwnd CadGetWindow(CadDwg dwg);
CAD_API int CadGetWindowSize(CadHwnd wnd, int* width, int* height);
CAD_API void* CadPutOwner(CadDwg dwg, void* owner);
CAD_API void* CadGetOwner(CadDwg dwg);
CAD_API int CadSetAngleUnit(int unit); /* 0 degrees, 3 radians */
CAD_API void CadPutPointMode(CadDwg dwg, int mode);
CAD_API void CadPutPointSize(CadDwg dwg, double size);

/* ---- platform: provider, windows, surfaces, input pump, GL ---- */
CAD_API void CadPlatSetProvider(const CadHostProvider* provider);

/* The engine's own dialogs, drawn by the host. The engine describes a dialog as
 * a caption and a list of fields; the host shows them modally, lets the user
 * edit the values in place and answers 1 (OK), 2 (cancel), 16 (window closed)
 * or the id of a button field that was pressed (the engine then acts and asks
 * again). Texts are UTF-8. Without a dialog provider every dialog answers 2. */
enum {
  CAD_DLG_LABEL = 0,     /* label only: text */
  CAD_DLG_TEXT = 1,      /* edit box: text (at most 255 bytes) */
  CAD_DLG_NUMBER = 2,    /* edit box for a number: text */
  CAD_DLG_CHECK = 3,     /* check box: value 0 or 1 */
  CAD_DLG_CHOICE = 4,    /* drop-down: value is the chosen item's index; with pixels,
                          * each item shows a sample before its text (see CAD_DLG_LIST) */
  CAD_DLG_COLOR = 5,     /* colour: value 0 ByBlock, 256 ByLayer, 1..255 palette; items
                          * holds the engine's name of each value 0..256 (item_count 257)
                          * and pixels the colour of its swatch (0xAARRGGBB, width 257,
                          * height 1): ByLayer the colour of the layer it stands for,
                          * ByBlock palette colour 7 (the colour picker: the swatch
                          * colours it was opened with). A value outside 0..256 is shown
                          * as "?" on a black swatch */
  CAD_DLG_LIST = 6,      /* list box of items: value is the selected row (-1 none); with
                          * CAD_DLG_NOTIFY a double click on a row ends the dialog with the
                          * field's id and text "double"; with pixels, each row starts with
                          * a sample of width x height pixels, 2 pixels before its text and
                          * its row height pixels tall: row k's sample is rows k * height ..
                          * (k + 1) * height - 1 of pixels (width x height * item_count), a
                          * mask whose alpha the host draws in the row's text colour; with
                          * CAD_DLG_NOTIFY and CAD_DLG_ROW_PICTURES a single click on a row
                          * ends the dialog with the field's id and text "click X" (X pixels
                          * from the left edge of the row's sample) */
  CAD_DLG_BUTTON = 7,    /* push button: ends the dialog with the field's id */
  CAD_DLG_SEPARATOR = 8, /* a line between groups; label may title the group */
  CAD_DLG_PICTURE = 9,   /* owner-drawn picture: pixels, width x height; a left click
                          * strictly inside ends the dialog with the field's id and text
                          * "click X Y" (pixels from its top left), the mouse wheel over it
                          * with text "wheel N" (N > 0 forward, < 0 backward) */
  CAD_DLG_SCROLL = 10    /* vertical scroll bar, height pixels tall: value the position
                          * 0 .. item_count (top to bottom) */
};
/* Field flags: read-only; on the line of the field before; a change of the field
 * ends the dialog with its id (the engine refills and asks again); a colour
 * field without ByLayer and ByBlock; an edit box whose finished edit (Enter, Tab,
 * the focus leaving it) ends the dialog with its id; a label whose text is
 * wrapped at word boundaries into lines of at most CAD_DLG_WRAP_WIDTH pixels; a
 * colour field of the engine's colour lists, which offer ByLayer, ByBlock and
 * the palette colours 1 to 254 but not 255 (an answer of 255 keeps the value
 * the field was shown with); an edit box that takes the keyboard focus when the
 * dialog opens; a choice or list whose row samples are pictures in their own
 * colours (the host draws them as they are, not as masks in the text colour). */
enum {
  CAD_DLG_READONLY = 1,
  CAD_DLG_SAME_LINE = 2,
  CAD_DLG_NOTIFY = 4,
  CAD_DLG_NO_BYLAYER = 8,
  CAD_DLG_COMMIT = 16,
  CAD_DLG_WRAP = 32,
  CAD_DLG_COLOR_LIST = 64,
  CAD_DLG_FOCUS = 128,
  CAD_DLG_ROW_PICTURES = 256
};
enum { CAD_DLG_WRAP_WIDTH = 400 };
typedef struct CadDlgField {
  int id;                   /* control id; a button's id is the dialog's answer */
  int kind;                 /* CAD_DLG_... */
  int flags;                /* CAD_DLG_READONLY, CAD_DLG_SAME_LINE */
  const char* label;
  char text[256];           /* in and out: the value of text and number fields */
  int value;                /* in and out: check, choice, colour, list */
  const char* const* items; /* choice and list items */
  int item_count;
  const uint32_t* pixels;   /* picture: width x height, rows top down, 0xAARRGGBB */
  int width, height;        /* picture size; a scroll bar's height */
} CadDlgField;
/* Places a form may ask for instead of a screen position (x): around the mouse
 * pointer; horizontally centred with its bottom edge y pixels below the pointer;
 * around the screen point (around_x, around_y). Around a point (px, py): with w
 * and h the form's width and height + 20, its top left at (px - w / 2, py - h / 2),
 * moved back left and up where it would reach the screen's right or bottom edge,
 * and at least 20 pixels from the left and top edges. A host that does not know
 * them centres the form, as for x < 0. */
enum { CAD_DLG_AT_POINTER = -2, CAD_DLG_ABOVE_POINTER = -3, CAD_DLG_AROUND_POINT = -4 };
typedef struct CadDlgForm {
  int id;                   /* the dialog kind */
  const char* caption;
  int x, y;                 /* in and out: screen position, -1 -1 to centre, or CAD_DLG_AT_POINTER... */
  int field_count;
  CadDlgField* fields;
  const uint32_t* palette;  /* 256 RGB values (red in the low byte) for colour fields */
  int around_x, around_y;   /* the screen point of CAD_DLG_AROUND_POINT */
  int show_only;            /* nonzero: the host draws the form once as it stands, where it
                             * was left, and answers 0 at once without waiting for the
                             * user (a progress line while the engine works) */
} CadDlgForm;
typedef int (*CadDialogFn)(CadHwnd window, CadDlgForm* form);
CAD_API void CadPlatSetDialogProvider(CadDialogFn fn);
/* The tip of the day from a tips file ('*' lines between the tips); *show and
 * *index in and out; returns the index after the dialog. */
CAD_API int CadTipOfTheDay(CadHwnd parent, const char* path, int* show, unsigned* index);
CAD_API CadHwnd CadPlatWindowCreate(int width, int height); /* a visible top-level virtual window */
CAD_API void CadPlatWindowDestroy(CadHwnd wnd);
/* The window's BGRA pixels (stride = width); dirty receives left, top, right,
 * bottom of what changed since the last call (then reset). */
CAD_API const uint32_t* CadPlatWindowPixels(CadHwnd wnd, int* width, int* height, int dirty[4]);
CAD_API int CadPlatWindowCursor(CadHwnd wnd); /* the cursor shape the engine wants */
/* A CAD window's scroll bar (vertical 0 or 1) for the host to draw: 0 the window
 * has none, 1 usable, 2 disabled (the view shows everything), 3 hidden (the same,
 * with parameter 33 set); range min..max, page and thumb position in pixels. A
 * move of the bar goes back through CadWinHScroll or CadWinVScroll. */
CAD_API int CadPlatWindowScrollBar(CadHwnd wnd, int vertical, int* min, int* max, int* page, int* pos);
/* Delivers a window message (WM_ codes, Win32 parameter packing) to a window the
 * engine made itself, such as the navigation view (CadNavCreate), the layer window
 * or the command window: the host forwards their input this way. */
CAD_API intptr_t CadPlatWindowSend(CadHwnd wnd, unsigned msg, uintptr_t wparam, intptr_t lparam);
/* The pointer has left a window: a window whose procedure asked to hear of it
 * (VecWndProc asks after every WM_MOUSEMOVE) gets one WM_MOUSELEAVE; returns 1
 * when it was sent, 0 when the window had not asked since its last one. */
CAD_API int CadPlatWindowPointerLeft(CadHwnd wnd);
CAD_API int CadPlatPumpTimers(double now_ms);   /* call once per frame */
CAD_API void CadPlatSetPending(CadHwnd wnd, int kind, int count); /* 0 moves, 1 wheel, 2 keys */
CAD_API CadHdc CadPlatCreateSurfaceDC(int width, int height); /* a drawing context on a BGRA surface */
/* The surface's pixels (top-down BGRA), which the host may also write, as it
 * writes a bitmap it draws into: a picture put there before CadWinDrawCursor
 * is the one the cursor is drawn over. */
CAD_API uint32_t* CadPlatSurfacePixels(CadHdc dc, int* width, int* height);
CAD_API void CadPlatDeleteDC(CadHdc dc);
CAD_API CadGlc CadPlatGLCreateSoftware(int width, int height);
CAD_API void CadPlatGLDestroy(CadGlc glc);
CAD_API void CadPlatGLMakeCurrent(CadGlc glc);
CAD_API const uint32_t* CadPlatGLPixels(CadGlc glc, int* width, int* height);
/* Back end A: a framebuffer texture in the host's GL context, which must be
 * current (compatibility profile) when it is made and while the engine draws. */
CAD_API CadGlc CadPlatGLCreateHost(int width, int height);
/* Back end A into whatever the host has bound in its current GL context (its
 * framebuffer, viewport and pixel-centre projection): nothing is bound or set. */
CAD_API CadGlc CadPlatGLCreateCaller(void);
CAD_API unsigned CadPlatGLTexture(CadGlc glc);
CAD_API void CadPlatGLReadBack(CadGlc glc, uint32_t* pixels); /* top-down BGRA, width x height */
/* A quad-buffered software context; buffer 1 back-left, 2 back-right. */
CAD_API CadGlc CadPlatGLCreateSoftwareStereo(int width, int height);
CAD_API const uint32_t* CadPlatGLBufferPixels(CadGlc glc, int buffer, int* width, int* height);
/* The GL context that stands for a window's rendering context in the stereo paints. */
CAD_API void CadPlatWindowSetGL(CadHwnd wnd, CadGlc glc);

/* ---- events and the return channel ---- */
typedef void (*CadMouseEvent)(CadDwg, int buttons, int keys, int x, int y, double X, double Y, double Z);
typedef void (*CadWheelEvent)(CadDwg, int buttons, int keys, int delta, int x, int y, double X, double Y, double Z);
typedef int (*CadPreWheelEvent)(CadDwg, int buttons, int keys, int delta, int x, int y, double X, double Y,
                                double Z);
typedef void (*CadKeyEvent)(CadDwg, int key, int data, int ctrl, int shift);
typedef void (*CadPaintEvent)(CadDwg, CadHdc dc, int target, int w, int h, double xmin, double ymin, double xmax,
                              double ymax, double units_per_pixel);
typedef int (*CadEndPaintEvent)(CadDwg);
typedef void (*CadViewEvent)(CadDwg, int w, int h, double xmin, double ymin, double xmax, double ymax,
                             double units_per_pixel);
typedef void (*CadExecuteEvent)(CadDwg, int command);
CAD_API void CadOnEventMouseMove(CadMouseEvent fn);
CAD_API void CadOnEventMouseDown(CadMouseEvent fn);
CAD_API void CadOnEventMouseUp(CadMouseEvent fn);
CAD_API void CadOnEventMouseWheel(CadWheelEvent fn);
CAD_API void CadOnEventPreMouseWheel(CadPreWheelEvent fn);
CAD_API void CadOnEventKeyDown(CadKeyEvent fn);
CAD_API void CadOnEventPaint(CadPaintEvent fn);
CAD_API void CadOnEventEndPaint(CadEndPaintEvent fn);
CAD_API void CadOnEventView(CadViewEvent fn);
CAD_API void CadOnEventExecute(CadExecuteEvent fn);
CAD_API void CadSetReturnInt(int value);
CAD_API double CadSetReturnDbl(double value);
CAD_API const char* CadSetReturnStr(const char* text);

/* ---- views, coordinates and stereo ---- */
typedef int (*CadEyeProject)(void* user, int eye, double X, double Y, double Z, double* x, double* y);
typedef int (*CadEyeUnproject)(void* user, int eye, double x, double y, double Z, double* X, double* Y,
                               double* Zout);
CAD_API void CadCoordModelToDisp(CadDwg, double X, double Y, double Z, double* x, double* y);
CAD_API int CadCoordModelToScreen(CadDwg, double X, double Y, double Z, double* x, double* y, double* z);
CAD_API int CadCoordScreenToModel(CadDwg, double x, double y, double z, double* X, double* Y, double* Z);
CAD_API int CadCoordModelToWin(CadDwg, double X, double Y, double Z, int* wx, int* wy);
CAD_API int CadCoordDispToWin(CadDwg, double x, double y, int* wx, int* wy);
CAD_API double CadCoordWinToDisp(CadDwg, int wx, int wy, double* x, double* y);
CAD_API double CadCoordWinToModel(CadDwg, int wx, int wy, double* X, double* Y, double* Z);
CAD_API double CadCoordDispToModel(CadDwg, double x, double y, double* X, double* Y, double* Z);
CAD_API int CadCoordModelToLeftEyeDisp(CadDwg, double X, double Y, double Z, double* x, double* y);
CAD_API int CadCoordModelToRightEyeDisp(CadDwg, double X, double Y, double Z, double* x, double* y);
CAD_API int CadCoordLeftEyeDispToModel(CadDwg, double x, double y, double z, double* X, double* Y, double* Z);
CAD_API int CadCoordRightEyeDispToModel(CadDwg, double x, double y, double z, double* X, double* Y, double* Z);
/* An eye's display point to window pixels and back, with that eye's draw target for
 * the call; 0 without a drawing or while stereo is off; outputs optional. */
CAD_API int CadCoordLeftEyeDispToWin(CadDwg, double x, double y, int* wx, int* wy);
CAD_API int CadCoordRightEyeDispToWin(CadDwg, double x, double y, int* wx, int* wy);
CAD_API int CadCoordWinToLeftEyeDisp(CadDwg, int wx, int wy, double* x, double* y);
CAD_API int CadCoordWinToRightEyeDisp(CadDwg, int wx, int wy, double* x, double* y);
CAD_API int CadDistModelToWin(CadDwg, double distance);
CAD_API double CadDistWinToModel(CadDwg, int pixels);
CAD_API void CadDrawToLeftEye(CadDwg);
CAD_API void CadDrawToRightEye(CadDwg);
CAD_API void CadDrawTo2dCADWindow(CadDwg);
CAD_API void CadDrawToStereoWindow(CadDwg);
CAD_API void CadSetDrawTarget(CadDwg, int target);
CAD_API int CadGetDrawTarget(CadDwg);
CAD_API void CadSetHostEyeProjection(CadDwg, CadEyeProject project, CadEyeUnproject unproject, void* user);
CAD_API void CadSetHostEyeView(CadDwg, int eye, double offset_x, double offset_y, double scale);
CAD_API void CadSetHostEyeCull(CadDwg, double x0, double y0, double x1, double y1);
CAD_API void CadSetStereoGeometry(CadDwg, double base, double zero_parallax_z);
CAD_API int CadGetStereoGeometry(CadDwg, double* base, double* zero_parallax_z);
CAD_API void CadSetStereoOverlayEyeSign(CadDwg, int sign);
CAD_API int CadStereoEnable(CadDwg, int enable, int type);
CAD_API int CadStereoIsEnabled(CadDwg);
CAD_API int CadStereoGetType(CadDwg);
CAD_API CadGlc CadGetStereoRC(CadDwg);
CAD_API CadHdc CadGetStereoDC(CadDwg);
typedef struct CadPoint3 { double x, y, z; } CadPoint3;
CAD_API CadPoint3 CadGetCursorPmod(CadDwg);
CAD_API CadPoint3 CadGetCursorPdisp(CadDwg);
CAD_API void CadSetCursorPmod(CadDwg, CadPoint3 p);
CAD_API void CadSetNextInputCursorPmod(CadDwg, CadPoint3 p);

/* ---- command tools, selection edits, undo ----
 * Window point: two ints (pixels); display and model points: three doubles. */
CAD_API void CadToolOnLButtonDown(CadDwg dwg, const int* win, const double* disp, const double* model);
CAD_API void CadToolOnLButtonUp(CadDwg dwg, const int* win, const double* disp, const double* model);
CAD_API void CadToolOnMouseMove(CadDwg dwg, const int* win, const double* disp, const double* model);
CAD_API void CadToolOnRButtonDown(CadDwg dwg, const int* win, const double* disp, const double* model);
CAD_API void CadToolOnKeyDown(CadDwg dwg, int key, int data, int flags);
CAD_API int CadToolPutValue(CadDwg dwg, const char* text, int code); /* -1 without a tool */
CAD_API int CadHasActiveTool(CadDwg dwg);
/* The next tool click picks an entity whose properties the next created entity takes. */
CAD_API void CadSetActiveFeathureEnabled(CadDwg dwg);
CAD_API int CadGetActiveFeathureEnabled(CadDwg dwg); /* 1 while the property pick waits for its click */
CAD_API int CadToolPolylineGetLastVer(CadDwg dwg, double* out3); /* 1 with the last vertex of the running polyline tool */
CAD_API int CadHasWaitTool(CadDwg dwg);
CAD_API int CadToolGetActive(CadDwg dwg); /* -1 when none */
CAD_API int CadCmdGetStep(CadDwg dwg, int command);
CAD_API void CadCmdPutStep(CadDwg dwg, int command, int step);
CAD_API int CadCmdGetSize(CadDwg dwg, int command);
CAD_API void CadCmdGetData(CadDwg dwg, int command, void* dst); /* dst of CadCmdGetSize bytes */
CAD_API void CadCmdPutData(CadDwg dwg, int command, const void* src, int len);
CAD_API void CadCmdPromptAdd(CadDwg dwg, const char* text);
CAD_API void CadReloadCommandLine(CadDwg dwg);
/* The command window; width and height 0 fill the parent inside a 2-pixel margin. */
CAD_API CadHwnd CadCWCreate(CadHwnd parent, int left, int top, int width, int height);
CAD_API void CadCWDelete(void);
CAD_API void CadCmdPrompt(CadDwg dwg, int command, const char* message, const char* arg);
/* Host-defined command (id from 11001); 0 for a lower id or one in use. The
 * window cursor while it runs in the plain view: cursor NULL the editor's arrow
 * (the system cursor when setting 1 shows it, else the engine's cross-hair
 * alone), (void*)-1 the cross-hair alone, else the host's own cursor shape id,
 * which CadPlatWindowCursor then reports. */
CAD_API int CadAddCmd(CadDwg dwg, int command, const char* name, const char* alias, void* cursor, int needs_selection);
CAD_API int CadCmdGetPoint(CadDwg dwg, const char* text, double* x, double* y, double* z);
CAD_API void CadCmdSavePoint(CadDwg dwg, double x, double y, double z);
CAD_API int CadUndoCanUndo(CadDwg dwg);
CAD_API int CadUndoCanRedo(CadDwg dwg);
CAD_API void CadUndoClear(CadDwg dwg);
CAD_API void CadSelCopy(CadDwg dwg);
CAD_API void CadSelErase(CadDwg dwg);
/* The transforms of the selection answer 0 whatever they did; a null edit (zero
 * vector or angle, a factor outside 1e-5 exclusive .. 1e6) changes nothing and
 * pushes no undo record. */
CAD_API int CadSelMove(CadDwg dwg, double dx, double dy, double dz);
/* Angles in the API angle unit; the axis is the normal of the rotation plane. */
CAD_API int CadSelRotate(CadDwg dwg, double cx, double cy, double cz, double angle, CadPoint3 axis);
CAD_API int CadSelRotateA(CadDwg dwg, double cx, double cy, double cz, double angle, const double* axis);
CAD_API int CadSelScale(CadDwg dwg, double bx, double by, double bz, double factor);
CAD_API int CadSelMirror(CadDwg dwg, double x1, double y1, double z1, double x2, double y2, double z2);
/* Grips of the selection: rebuilt, counted, drawn into a context (those strictly
 * inside the pixel rectangle x0, y0 .. x1, y1); the snap can pass over one grip
 * (a NULL entity or a negative index: none). */
CAD_API void CadSelMakeGrips(CadDwg dwg);
CAD_API int CadCountSelGrips(CadDwg dwg);
CAD_API void CadDrawGrips(CadDwg dwg, CadHdc dc, int x0, int y0, int x1, int y1);
CAD_API void CadSnapExcludeGrip(CadDwg dwg, CadEnt ent, int index);
/* "P" in the window's top left corner while a paint runs. */
CAD_API void CadPutPaintMark(CadDwg dwg, int on);
CAD_API void CadSetUnselAfterEdit(int on);
CAD_API int CadGetUnselAfterEdit(void);
/* Selection. A NULL entity with a nonzero flag selects every live entity, with 0
 * clears the selection. Nodes (CadGetEntityByPtr gives their entity) stay valid
 * until the next CadSelGetFirstPtr for the drawing. */
CAD_API void CadSelClear(CadDwg dwg);
CAD_API int CadSelectEntity(CadDwg dwg, CadEnt ent, int flag);
CAD_API int CadSelCount(CadDwg dwg);
CAD_API CadNode CadSelGetFirstPtr(CadDwg dwg);
CAD_API CadNode CadSelGetNextPtr(CadDwg dwg, CadNode node);  /* dwg not used */
CAD_API int CadSelectByLayer(CadDwg dwg, int flag);  /* the current layer's live entities */
CAD_API int CadSelectByText(CadDwg dwg, const char* text, int flag);
/* Outline: the entity's, or (NULL) the vertex buffer, which is emptied. Each entity
 * is offered to the EntSelect event; the number changed. */
CAD_API int CadSelectByPolygon(CadDwg dwg, CadEnt outline, int crossing, int select);
CAD_API int CadSelectByPolyline(CadDwg dwg, CadEnt outline, int select);
CAD_API int CadSelectByDist(CadDwg dwg, double x, double y, double z, double dist, int crossing, int select);
CAD_API void CadSelMakeGrips(CadDwg dwg);
CAD_API int CadCountSelGrips(CadDwg dwg);
CAD_API void CadDrawGrips(CadDwg dwg, CadHdc dc, int x0, int y0, int x1, int y1);
CAD_API void CadSelDraw(CadDwg dwg, CadHdc dc, int x, int y, int width, int height, double view_x, double view_y,
                        double view_width, double view_height, int page_id, uint32_t background, uint32_t frame,
                        double lweight_scale);
CAD_API void CadSnapExcludeGrip(CadDwg dwg, CadEnt ent, int grip); /* NULL or grip < 0: none */
CAD_API void CadSelExplode(CadDwg dwg);
CAD_API CadEnt CadSelJoin(CadDwg dwg, double tolerance);
/* Batch edits, one undo step each: -1 for a NULL drawing or a missing array, 0
 * for n = 0; skipped (optional) counts the entries left alone. Points are packed
 * x, y, z, entry after entry (skipped entries' points included). */
CAD_API int CadEditPolylineSetVertices(CadDwg dwg, int n, const CadEnt* polylines, const int* counts,
                                       const double* xyz, int* skipped);
CAD_API int CadEditReplaceWithPolylines(CadDwg dwg, int n_src, const CadEnt* sources, const uint8_t* erase,
                                        int n_new, const int* src_index, const int* counts, const uint8_t* closed,
                                        const double* xyz, uint32_t* new_ids, int* skipped);
CAD_API int CadEditVerticesDelta(CadDwg dwg, int n, const CadEnt* ents, const int* grips, const double* deltas,
                                 int* skipped);
CAD_API int CadEditVerticesDeltaZ(CadDwg dwg, int n, const CadEnt* ents, const int* grips, const double* dz,
                                  int* skipped);
/* Clipboard (private format "CF_TERVO" through the host provider's clipboard). */
CAD_API int CadCbCopy(CadDwg dwg, CadHwnd wnd);
CAD_API int CadCbCut(CadDwg dwg, CadHwnd wnd);
CAD_API int CadCbPaste(CadDwg dwg, CadHwnd wnd, double dx, double dy, double dz);

CAD_API void CadSetDispZ(CadDwg, double z);
CAD_API double CadGetDispZ(CadDwg);
CAD_API void CadSetDisplayZExaggeration(CadDwg, double factor, double base);
CAD_API void CadViewPan(CadDwg, CadHwnd, double dx, double dy);
CAD_API int CadViewRect(CadDwg, CadHwnd, double xmin, double ymin, double xmax, double ymax);
CAD_API int CadViewScale(CadDwg, CadHwnd, double factor, int x, int y);
CAD_API double CadViewPoint(CadDwg, double X, double Y, double Z);
CAD_API void CadSet3DOrbitingEnabled(CadDwg, int on);
CAD_API int CadGet3DOrbitingEnabled(CadDwg);
CAD_API double CadViewGetAngleHor(CadDwg);
CAD_API double CadViewGetAngleVer(CadDwg);
CAD_API double* CadViewGetAngles(CadDwg, CadHwnd, double* a1, double* a2, double* a3);
CAD_API double* CadViewGetPoint(CadDwg, CadHwnd, double* X, double* Y, double* Z);
CAD_API double CadViewGetPointX(CadDwg);
CAD_API double CadViewGetPointY(CadDwg);
CAD_API double CadViewGetPointZ(CadDwg);
CAD_API int CadViewPutAngles(CadDwg, CadHwnd, double a1, double a2, double a3);
CAD_API int CadViewPutAnglesHV(CadDwg, CadHwnd, double horizontal, double vertical);
CAD_API int CadViewSetProjection(CadDwg, CadHwnd, double a1, double a2, double a3, double tx, double ty, double tz);
CAD_API double* CadViewGetProjection(CadDwg, double* a1, double* a2, double* a3, double* tx, double* ty, double* tz);

/* ---- files ---- */
CAD_API int CadFileNew(CadDwg, CadHwnd);
CAD_API int CadFileOpen(CadDwg, CadHwnd, const char* path, int option);
CAD_API int CadFileSave(CadDwg, CadHwnd);
CAD_API int CadFileSaveAs(CadDwg, CadHwnd, const char* path);
CAD_API int CadFileOpenMem(CadDwg, CadHwnd, const void* image, int size);
CAD_API int CadFileSaveMem(CadDwg, CadHwnd, void* buffer, int size);
CAD_API void CadPutFileName(CadDwg, const char* path);
CAD_API char* CadGetFileName(CadDwg, char* buffer); /* buffer of 256 bytes */
CAD_API int CadGetDirty(CadDwg);
CAD_API int CadPutDirty(CadDwg, int flag);
CAD_API int CadGetReadOnly(CadDwg);
CAD_API int CadPutReadOnly(CadDwg, int flag);
CAD_API void CadPurge(CadDwg, int mode);
CAD_API void CadGetShortFileName(CadDwg, char* buffer); /* 256 bytes */
CAD_API void CadPutDescr(CadDwg, const char* text, int length); /* length < 0: the text's own */
CAD_API int CadGetDescrLen(CadDwg);
CAD_API void* CadGetDescr(CadDwg, void* buffer); /* buffer of CadGetDescrLen bytes, no zero added */
CAD_API void CadPutExData(CadDwg, const void* data, int size);
CAD_API int CadGetExDataSize(CadDwg);
CAD_API void* CadGetExData(CadDwg, void* buffer); /* buffer of CadGetExDataSize bytes */
CAD_API int CadGetFileFilter(void);
CAD_API int CadSetFileFilter(int choice);
CAD_API char* CadGetDefaultDir(char* buffer); /* 256 bytes */
CAD_API const char* CadSetDefaultDir(const char* dir);
CAD_API int CadDialogOpenFile(CadHwnd parent, char* path); /* path of 256 bytes */
CAD_API int CadDialogSaveFile(CadHwnd parent, char* path);
CAD_API int CadExtractImage(const char* path, char* buffer); /* buffer of 256,000 bytes */
CAD_API int CadMergeDrawingFile(CadDwg, const char* path);
/* The five doubles are not used; user_value (unless -1) is given to every merged entity. */
CAD_API int CadAddDrawing(CadDwg, const char* path, double, double, double, double, double, int user_value);
CAD_API int CadMergeDrawingAsSource(CadDwg, const char* path, int source_id, const char* prefix, int flag);
CAD_API int CadFileSaveSource(CadDwg, const char* path, int source_id);
CAD_API int CadLayerGetSource(CadLayer layer);

/* ---- the CAD window and its entry points ---- */
CAD_API intptr_t VecWndProc(CadHwnd wnd, unsigned msg, uintptr_t wparam, intptr_t lparam);
CAD_API CadHwnd CadWndCreate(CadDwg, CadHwnd parent, int style, int x, int y, int w, int h);
CAD_API int CadWndInit(CadDwg, CadHwnd wnd);
CAD_API int CadWndRedraw(CadHwnd wnd);
CAD_API int CadWndResize(CadHwnd wnd, int x, int y, int w, int h);
CAD_API CadHwnd CadWndSetFocus(CadHwnd wnd);
CAD_API void CadWinLButtonDown(CadDwg, CadHwnd, unsigned flags, int x, int y);
CAD_API void CadWinLButtonUp(CadDwg, CadHwnd, unsigned flags, int x, int y);
CAD_API void CadWinLButtonDblClk(CadDwg, CadHwnd, unsigned flags, int x, int y);
CAD_API int CadWinMButtonDown(CadDwg, CadHwnd, unsigned flags, int x, int y);
CAD_API int CadWinMButtonUp(CadDwg, CadHwnd, unsigned flags, int x, int y);
CAD_API void CadWinMButtonDblClk(CadDwg, CadHwnd, unsigned flags, int x, int y);
CAD_API void CadWinRButtonDown(CadDwg, CadHwnd, unsigned flags, int x, int y);
CAD_API int CadWinRButtonUp(CadDwg, CadHwnd, unsigned flags, int x, int y);
CAD_API void CadWinMouseMove(CadDwg, CadHwnd, unsigned flags, int x, int y, int fire);
/* Wheel: x, y in the host window's pixels (the virtual window's position is subtracted). */
CAD_API void CadWinMouseWheel(CadDwg, CadHwnd, unsigned flags, int delta, int x, int y);
CAD_API void CadWinMouseLeave(CadDwg, CadHwnd);
CAD_API void CadWinHScroll(CadDwg, CadHwnd, int code, int position);
CAD_API void CadWinVScroll(CadDwg, CadHwnd, int code, int position);
CAD_API void CadWinKeyDown(CadDwg, CadHwnd, int key, int flags);
CAD_API void CadWinKeyUp(CadDwg, CadHwnd, int key, int flags);
CAD_API void CadWinChar(CadDwg, CadHwnd, uint32_t code_point);
CAD_API void CadWinSize(CadDwg, CadHwnd, int type, int cx, int cy);
CAD_API void CadWinSetFocus(CadDwg, CadHwnd);
CAD_API void CadWinKillFocus(CadDwg, CadHwnd);
CAD_API int CadWinTimer(CadDwg, CadHwnd, uintptr_t id);
CAD_API int CadWinPaint(CadDwg, CadHwnd);
CAD_API int CadWinDraw(CadDwg, CadHwnd, CadHdc dc, int x0, int y0, int x1, int y1);
/* Eye 0 left, 1 right (into the current GL context), other values the mono
 * picture; the rectangle's right and bottom are exclusive. */
CAD_API int CadWinDrawEye(CadDwg, CadHwnd, CadHdc dc, int x0, int y0, int x1, int y1, int eye);
CAD_API void CadWinDrawCursor(CadDwg, CadHwnd, CadHdc dc);
CAD_API int CadWinClose(CadDwg, CadHwnd);
CAD_API void CadWinDestroy(CadDwg, CadHwnd);
CAD_API void CadWinCreate(CadDwg, CadHwnd);

/* ---- entity creation ---- */
CAD_API void CadClearVertices(void);
CAD_API void CadAddVertex(double x, double y, double z, int flag);
CAD_API void CadAddVertex2(double x, double y, double z, double bulge, double start_width, double end_width);
CAD_API CadEnt CadAddLine(CadDwg, double x1, double y1, double z1, double x2, double y2, double z2);
CAD_API CadEnt CadAddPoint(CadDwg, double x, double y, double z);
CAD_API CadEnt CadAddPolyline(CadDwg, int fit, int closed);
CAD_API CadEnt CadAddPolylineW(CadDwg, int fit, int closed, double width);
CAD_API CadEnt CadAddPolygon(CadDwg, int color, int border);
CAD_API CadEnt CadAddRectFill(CadDwg, double x, double y, double z, double w, double h, int color, int border);
CAD_API void CadClearFaces(void);
CAD_API void CadAddFace(int i0, int i1, int i2, int i3, int flags);
CAD_API int CadAddDimPoint(int index, double x, double y, double z);
CAD_API CadEnt CadAddPolyface(CadDwg);
CAD_API CadEnt CadAddRect(CadDwg, double x, double y, double z, double w, double h, CadPoint3 normal, CadPoint3 xdir);
CAD_API CadEnt CadAddRectA(CadDwg, const double* p, double w, double h, const double* normal, const double* xdir);
CAD_API CadEnt CadAddText(CadDwg, const char* text, double x, double y, double z, CadPoint3 normal, CadPoint3 xdir);
CAD_API CadEnt CadAddTextA(CadDwg, const char* text, const double* p, const double* normal, const double* xdir);
CAD_API void CadPlineGen(CadEnt polyline, double* points, int* count); /* room for 500,000 points */
/* Arcs, circles and ellipses: centre in world coordinates, angles in the API unit,
 * the sweep signed (positive counter-clockwise); a zero normal counts as +Z. */
CAD_API CadEnt CadAddCircle(CadDwg, double cx, double cy, double cz, double radius, CadPoint3 normal);
CAD_API CadEnt CadAddCircleA(CadDwg, double cx, double cy, double cz, double radius, const double* normal);
CAD_API CadEnt CadAddArc(CadDwg, double cx, double cy, double cz, double radius, double start, double sweep,
                         CadPoint3 normal);
CAD_API CadEnt CadAddArcA(CadDwg, double cx, double cy, double cz, double radius, double start, double sweep,
                          const double* normal);
CAD_API CadEnt CadAddEllipse(CadDwg, double cx, double cy, double cz, double rh, double rv, double rotation,
                             CadPoint3 normal);
CAD_API CadEnt CadAddEllipseA(CadDwg, double cx, double cy, double cz, double rh, double rv, double rotation,
                              const double* normal);
/* Through three points in the plane of a UCS record (NULL: the current UCS), or of
 * the UCS of an origin and a nine-double matrix (row by row, axes as columns);
 * NULL for collinear points. */
CAD_API CadEnt CadAddArc3P(CadDwg, double x1, double y1, double z1, double x2, double y2, double z2, double x3,
                           double y3, double z3, CadUCS ucs);
CAD_API CadEnt CadAddArc3PA(CadDwg, double x1, double y1, double z1, double x2, double y2, double z2, double x3,
                            double y3, double z3, const double* origin, const double* rotation);
CAD_API CadEnt CadAddCircle3P(CadDwg, double x1, double y1, double z1, double x2, double y2, double z2, double x3,
                              double y3, double z3, CadUCS ucs);
CAD_API CadEnt CadAddCircle3PA(CadDwg, double x1, double y1, double z1, double x2, double y2, double z2,
                               double x3, double y3, double z3, const double* origin, const double* rotation);
/* Block inserts (NULL for an unknown block id; one attribute per definition of the
 * block); counts outside 1..10000 and scales outside 1e-4..10000 keep 1. */
CAD_API CadEnt CadAddInsBlock(CadDwg, uint32_t block_id, double x, double y, double z, double scale, double angle);
CAD_API CadEnt CadAddInsBlockM(CadDwg, uint32_t block_id, double x, double y, double z, double scale, double angle,
                               int columns, int rows, double column_spacing, double row_spacing);
/* An insert of a whole drawing file, loaded when it exists (type 16). */
CAD_API CadEnt CadAddXref(CadDwg, const char* path, double x, double y, double z, double scale, double angle);
/* Multiline through the vertex buffer (at least 2 vertices) with the current style. */
CAD_API CadEnt CadAddMline(CadDwg, int closed);
/* Attribute definition with the current text settings (tag upper-cased, blanks to underscores). */
CAD_API CadEnt CadAddAttrib(CadDwg, const char* tag, const char* default_value, double x, double y, double z);
/* Host-defined entity holding a copy of the data. */
CAD_API CadEnt CadAddCustom(CadDwg, int custom_type, const void* data, int size);
/* A text with its own settings (the current ones are left alone); oblique in degrees. */
CAD_API CadEnt CadAddText2(CadDwg, const char* text, double x, double y, double z, int align, double height,
                           double width, double rotation, double oblique, CadPoint3 normal, CadPoint3 xdir);
CAD_API CadEnt CadAddText2A(CadDwg, const char* text, const double* p, int align, double height, double width,
                            double rotation, double oblique, const double* normal, const double* xdir);
/* A circle, arc or ellipse as at most max world points (three doubles each); 0. */
CAD_API int CadArcGen(CadEnt arc, double* points, int* count, int max);
/* The outline of the entity at a model point (pick box) as the next hatch's boundary. */
CAD_API int CadAddHatchPoint(CadDwg, double x, double y, double unused);
/* Fills the outlines of the selection (or of every entity) with lines spacing apart
 * at angle (API unit); block NULL or "" none, "*" the first free "*H1".."*H999",
 * another name a new block (0 when it exists), inserted once at the origin. The
 * Engrave event is called as (dwg, phase 0 collecting / 1 lines, percent as a
 * double, x1, y1, x2, y2). Result: the number of lines. */
CAD_API int CadEngrave(CadDwg, int selection_only, const char* block, double spacing, double angle);

/* ---- common entity exports ---- */
CAD_API int CadEntityGetType(CadEnt);
CAD_API uint32_t CadEntityGetID(CadEnt);
CAD_API uint32_t CadEntityGetLayerID(CadEnt);
CAD_API int CadEntityGetColor(CadEnt);
CAD_API void CadEntityPutColor(CadEnt, int color);
CAD_API int CadEntityGetDeleted(CadEnt);
CAD_API void CadEntityErase(CadEnt, int erase);
CAD_API double CadEntityGetLeft(CadEnt);
CAD_API double CadEntityGetTop(CadEnt);
CAD_API double CadEntityGetRight(CadEnt);
CAD_API double CadEntityGetBottom(CadEnt);
CAD_API int CadEntityGetNumPaths(CadEnt);
CAD_API int CadEntityGetPathSize(CadEnt, int path);
CAD_API void CadEntityGetVer(CadEnt, int index, double* x, double* y);
CAD_API int CadEntityMove(CadEnt, double dx, double dy, double dz);
CAD_API uint32_t CadEntityGetLinetypeID(CadEnt);
CAD_API uint32_t CadEntityGetPageID(CadEnt);
CAD_API int32_t CadEntityGetUserData(CadEnt);
CAD_API uint32_t CadEntityGetUCSID(CadEnt);
CAD_API int CadEntityGetBordColor(CadEnt);
CAD_API int CadEntityGetLineweight(CadEnt);
CAD_API double CadEntityGetLtScale(CadEnt);
CAD_API float CadEntityGetThickness(CadEnt);
CAD_API int CadEntityGetFilled(CadEnt);
CAD_API int CadEntityGetBorder(CadEnt);
CAD_API int CadEntityGetBlink(CadEnt);
CAD_API int CadEntityGetVisible(CadEnt);
CAD_API int CadEntityGetDynamicZ(CadEnt);
CAD_API void CadEntityGetNormal(CadEnt, double* x, double* y, double* z);
CAD_API int CadEntityGetGrip(CadEnt, int index, double* x, double* y, double* z);
CAD_API void CadEntityPutBordColor(CadEnt, int color);
CAD_API int CadEntityPutBorder(CadEnt, int flag);
CAD_API int CadEntityPutFilled(CadEnt, int flag);
CAD_API int CadEntityPutBlink(CadEnt, int flag);
CAD_API int CadEntityPutVisible(CadEnt, int flag);
CAD_API void CadEntityPutDynamicZ(CadEnt, int flag);
CAD_API void CadEntityPutLinetypeID(CadEnt, uint32_t id);
CAD_API void CadEntityPutLineweight(CadEnt, int lweight);
CAD_API void CadEntityPutLtScale(CadEnt, double scale);
CAD_API void CadEntityPutThickness(CadEnt, float thickness);
CAD_API void CadEntityPutNormal(CadEnt, double x, double y, double z);
CAD_API void CadEntityPutPageID(CadEnt, uint32_t id);
CAD_API void CadEntityPutUserData(CadEnt, int32_t value);
CAD_API int CadEntityPutUCSID(CadDwg, CadEnt, uint32_t id);
CAD_API int CadEntityPutID(CadEnt, CadDwg, uint32_t id);
CAD_API int CadEntityPutLayerID(CadEnt, CadDwg, uint32_t layer_id);
CAD_API int CadEntityInheritProps(CadDwg, CadEnt source, CadEnt target, int with_page, int with_layer);
CAD_API int CadEntityMoveGrip(CadEnt, int grip, double dx, double dy, double dz);
CAD_API int CadEntityRotate(CadEnt, double cx, double cy, double cz, double angle, double ax, double ay, double az);
CAD_API int CadEntityScale(CadEnt, double bx, double by, double bz, double factor);
CAD_API int CadEntityMirror(CadEnt, double x1, double y1, double z1, double x2, double y2, double z2);
CAD_API CadEnt CadGetEntityByUserData(CadDwg, int32_t value);
CAD_API uint32_t CadGetNewEntID(CadDwg);
CAD_API CadEnt CadGetEntityByID(CadDwg, uint32_t id);
CAD_API CadEnt CadGetFirstEntity(CadDwg);
CAD_API CadEnt CadGetNextEntity(CadDwg, CadEnt);
CAD_API int CadCountValidEntities(CadDwg);
/* Node of a selection, block member or attribute list -> its entity. */
CAD_API CadEnt CadGetEntityByPtr(CadNode node);
CAD_API int CadEntityGetSelected(CadDwg, CadEnt);
/* Offset copy at |distance| on the side of the world point (lines, polylines,
 * arcs, circles, ellipses, multilines); NULL otherwise. */
CAD_API CadEnt CadEntityOffset(CadEnt, CadDwg, double distance, double side_x, double side_y, double side_z);
/* The entity's parts are created (it stays); count and first id are written on success. */
CAD_API int CadEntityExplode(CadEnt, CadDwg, int* count, int* first_id);
/* Picks on the current page (the current layer only while select-by-layer is on),
 * within the pick box (CadSetPickboxSize) of the point. */
CAD_API CadEnt CadGetEntityByCursor(CadDwg);
CAD_API CadEnt CadGetEntityByPoint(CadDwg, int x, int y);           /* window pixel */
CAD_API CadEnt CadGetEntityByPointIn(CadDwg, double x, double y);   /* model point inside a closed outline */
CAD_API int CadGetEntitiesByPoint(CadDwg, int x, int y, CadEnt* out, int* count, int max);
/* Entities whose extents lie inside the window rectangle of two pixel corners. */
CAD_API int CadGetEntitiesByRect(CadDwg, int x0, int y0, int x1, int y1, CadEnt* out, int* count, int max);
CAD_API CadEnt CadGetPickEntity(CadDwg);  /* what the last of these picks found */
/* Host rows of the entity properties window (at most 50); flags: group 1..3 in the
 * low byte (4: a header row), 0x100 editable. */
CAD_API int CadAddCustProp(int id, const char* label, const char* value, int flags);
CAD_API int CadSetCustProp(int id, const char* value);
CAD_API int CadSetCustPropMode(int id, int editable);
/* The entity properties window, drawn by the host beside the drawing: after
 * CadPropWndSetHostDrawn(1), command 306 opens it (instead of the modal form) and
 * it follows the selection of the drawing that has the focus. CadPropWndGetForm
 * gives its rows as a form (valid until the next call; *revision changes with
 * every refill or edit) or null while it is closed. The host edits the form's
 * values in place and hands a field's id to CadPropWndApply when its edit ends (a
 * list, colour or check field notifies at once, an edit box on Enter or when it
 * loses the focus, a button when pressed): 1 when the drawing took the value;
 * the rows then show what the drawing holds. CadPropWndKey passes a virtual key
 * (Enter, Esc, Tab, arrows, Page Up/Down, Home, End) to the window's current row;
 * 1 when taken. */
CAD_API void CadPropWndSetHostDrawn(int on);
CAD_API CadDlgForm* CadPropWndGetForm(int* revision);
CAD_API int CadPropWndApply(int field_id);
CAD_API int CadPropWndKey(int key);
CAD_API int CadPropWndIsOpen(void);
CAD_API void CadPropWndClose(void);

/* ---- geometry helpers (plane: 0 XY, 1 XZ, 2 YZ; angles in radians) ----
 * The point exports move the point in place and return its new z; a NULL
 * coordinate pointer leaves the point alone (and 0 is returned). */
CAD_API double vuGetAngle(double x1, double y1, double z1, double x2, double y2, double z2, int plane);
CAD_API double vuGetDist(double x1, double y1, double z1, double x2, double y2, double z2, int plane);
CAD_API double vuPolarPoint(double* x, double* y, double* z, double angle, double distance, int plane);
CAD_API double vuRotatePoint(double* x, double* y, double* z, double cx, double cy, double cz, double angle,
                             int plane);
/* slope +infinity: the vertical line x = intercept */
CAD_API double vuMirrorPoint(double* x, double* y, double* z, double slope, double intercept, int plane);
CAD_API int vuGetWindowSize(CadHwnd wnd, int* width, int* height);


/* ---- further windows of the stereo outputs, window and device settings ---- */
CAD_API CadHwnd CadGetSlaveWnd(CadDwg);
CAD_API CadHwnd CadGetStereoWnd(CadDwg);
CAD_API CadHwnd CadGetCad2dWnd(CadDwg);
CAD_API CadHwnd CadGetLeftStereoProWnd(CadDwg);
CAD_API CadHwnd CadGetRightStereoProWnd(CadDwg);
CAD_API CadHwnd CadGetExtInterleavedWnd(CadDwg);
CAD_API void CadSetSlaveWnd(CadDwg, CadHwnd);
CAD_API void CadSetExtInterleavedWnd(CadDwg, CadHwnd);
CAD_API void CadSetCad2dWnd(CadDwg, CadHwnd);
CAD_API void CadSetLeftStereoProWnd(CadDwg, CadHwnd);
CAD_API void CadSetRightStereoProWnd(CadDwg, CadHwnd);
CAD_API void CadSetStereoWnd(CadDwg, CadHwnd);
CAD_API long long CadGetLeftStereoProDeltaPt(CadDwg); /* x in the low 32 bits */
CAD_API long long CadGetRightStereoProDeltaPt(CadDwg);
CAD_API void CadSetLeftStereoProDeltaPt(CadDwg, long long packed);
CAD_API void CadSetRightStereoProDeltaPt(CadDwg, long long packed);
CAD_API int CadGetStereoProActive(CadDwg);
CAD_API void CadSetStereoProActive(CadDwg, int);
CAD_API int CadGetAutoPanActive(CadDwg);
CAD_API void CadSetAutoPanActive(CadDwg, int);
CAD_API int CadGetAutoPanFramePerc(CadDwg);
CAD_API void CadSetAutoPanFramePerc(CadDwg, int);
CAD_API int CadGetBorderColor(CadDwg);
CAD_API void CadSetBorderColor(CadDwg, int);
CAD_API int CadGetBorderWeight(CadDwg);
CAD_API void CadSetBorderWeight(CadDwg, int);
CAD_API int CadGetOptimizeImagesClipPoly(CadDwg);
CAD_API void CadSetOptimizeImagesClipPoly(CadDwg, int);
CAD_API CadHwnd CadGetPropWndParentWnd(void);
CAD_API void CadSetPropWndParentWnd(CadHwnd);
CAD_API int CadPropWndResize(int x, int y, int w, int h);
CAD_API void CadSetCursorPdisp(CadDwg, const CadPoint3* p);
CAD_API void CadSetCursorPwin(CadDwg, long long packed);
CAD_API void CadSetCursorShape(CadDwg, int);
CAD_API int CadGetCursorShape(CadDwg);
CAD_API void CadSetCursorThickness(CadDwg, int);
CAD_API int CadGetCursorThickness(CadDwg);
CAD_API void CadSetDrawCursorPickBox(CadDwg, int);
CAD_API int CadGetDrawCursorPickBox(CadDwg);
CAD_API void CadVisibleRastersRemoveAll(CadDwg);
CAD_API int CadVisibleRastersRemoveAt(CadDwg, CadEnt entry);
typedef struct CadEyeRecord { double d[3]; double e[3]; double s, c; int eye; } CadEyeRecord;
CAD_API int CadStereoProjectionVtkEyeMatrix(const CadEyeRecord* r, double out[16]);
CAD_API int CadStereoProjectionPlanTopVtkEyeMatrix(double s, int eye, double c, double out[16]);
CAD_API double CadStealthMouseSetXYSpeed(double);
CAD_API double CadStealthMouseSetZSpeed(double);
CAD_API double CadTrackBallSetSpeed(double);
CAD_API double CadStealthMouseGetXYSpeed(void);
CAD_API double CadStealthMouseGetZSpeed(void);
CAD_API double CadTrackBallGetSpeed(void);
CAD_API void CadStealthMouseSetInverseSense(int);
CAD_API void CadTrackBallSetInverseSense(int);
CAD_API int CadStealthMouseGetInverseSense(void);
CAD_API int CadTrackBallGetInverseSense(void);
CAD_API void CadStealthMouseSetType(int);
CAD_API void CadTrackBallSetType(int);
CAD_API int CadTrackBallGetType(void);
CAD_API int CadStealthMouseActivate(void*, ...);
CAD_API int CadTrackBallActivate(void*, ...);
CAD_API void CadStereoAutoZOnMouseStopSetActive(CadDwg, int active, int delay);
CAD_API void CadStereoAutoZOnMouseStopGetActive(CadDwg, int* active, int* delay);
CAD_API double CadStereoGetAutoZDeltaZ(void*, ...);
CAD_API double CadGetLeftEyeScale(void*, ...);
CAD_API double CadGetRightEyeScale(void*, ...);
CAD_API double CadStereoGetPresetZoom1(void*, ...);
CAD_API double CadStereoGetPresetZoom2(void*, ...);
CAD_API double CadStereoGetPresetZoom3(void*, ...);
CAD_API double CadStereoGetPresetZoom4(void*, ...);
CAD_API double CadStereoGetPresetZoom5(void*, ...);
CAD_API CadPoint3 CadGetLeftEyeDeltaPt(void*, ...);
CAD_API CadPoint3 CadGetRightEyeDeltaPt(void*, ...);
CAD_API const char* CadGetStereoMessage1(void*, ...);
CAD_API void CadSetStereoMessage1(void*, ...);
CAD_API void CadStereoSetPairOverlapCentralArea(void*, ...);
CAD_API void CadImageGetFile(CadEnt image, char* out); /* out: at least 1 byte */
CAD_API int CadImageGetXAxis(CadEnt image, double* x, double* y, double* z);
CAD_API int CadImageGetYAxis(CadEnt image, double* x, double* y, double* z);
CAD_API char* CadGetVBString(const char* text, char* buffer); /* strlen(text) + 1 bytes */
CAD_API CadDwg CadEchoCreate(CadDwg source);
CAD_API int CadEchoDelete(CadDwg echo);

/* ---- further host events: each setter takes its event's function type; NULL switches the event off ---- */
typedef void (*CadAngleEvent)(CadDwg dwg, int stage, double a, double b, double c);
CAD_API void CadOnEventAngle(CadAngleEvent fn);
typedef void (*CadAreaEvent)(CadDwg dwg, int stage, double area, double total, double vertices, double a, double b);
CAD_API void CadOnEventArea(CadAreaEvent fn);
typedef void (*CadCCmdFinishEvent)(CadDwg dwg, int tool);
CAD_API void CadOnEventCCmdFinish(CadCCmdFinishEvent fn);
typedef void (*CadCCmdLBDownEvent)(CadDwg dwg, int tool, double X, double Y, double Z, int shift, int ctrl);
CAD_API void CadOnEventCCmdLBDown(CadCCmdLBDownEvent fn);
typedef void (*CadCCmdLBUpEvent)(CadDwg dwg, int tool, double X, double Y, double Z, int shift, int ctrl);
CAD_API void CadOnEventCCmdLBUp(CadCCmdLBUpEvent fn);
typedef void (*CadCCmdMouseMoveEvent)(CadDwg dwg, int tool, double X, double Y, double Z);
CAD_API void CadOnEventCCmdMouseMove(CadCCmdMouseMoveEvent fn);
typedef void (*CadCCmdPutValueEvent)(CadDwg dwg, int tool, const char* value, int kind);
CAD_API void CadOnEventCCmdPutValue(CadCCmdPutValueEvent fn);
typedef void (*CadCCmdRBDownEvent)(CadDwg dwg, int tool, double X, double Y, double Z);
CAD_API void CadOnEventCCmdRBDown(CadCCmdRBDownEvent fn);
typedef void (*CadCCmdRedrawEvent)(CadDwg dwg, int tool);
CAD_API void CadOnEventCCmdRedraw(CadCCmdRedrawEvent fn);
typedef void (*CadCCmdStartEvent)(CadDwg dwg, int tool);
CAD_API void CadOnEventCCmdStart(CadCCmdStartEvent fn);
typedef void (*CadCEntDisplayEvent)(CadDwg dwg, CadEnt entity, int mode, CadDispList display);
CAD_API void CadOnEventCEntDisplay(CadCEntDisplayEvent fn);
typedef void (*CadCEntGetExtsEvent)(CadDwg dwg, CadEnt entity, double* x0, double* y0, double* z0, double* x1, double* y1, double* z1);
CAD_API void CadOnEventCEntGetExts(CadCEntGetExtsEvent fn);
typedef void (*CadCEntGetGripEvent)(CadDwg dwg, CadEnt entity, int index, double* X, double* Y, double* Z);
CAD_API void CadOnEventCEntGetGrip(CadCEntGetGripEvent fn);
typedef void (*CadCEntGetNameEvent)(CadDwg dwg, CadEnt entity);
CAD_API void CadOnEventCEntGetName(CadCEntGetNameEvent fn);
typedef void (*CadCEntGetPropsEvent)(CadDwg dwg, CadEnt entity);
CAD_API void CadOnEventCEntGetProps(CadCEntGetPropsEvent fn);
typedef void (*CadCEntMirrorEvent)(CadDwg dwg, CadEnt entity, double slope, double intercept, double* normal);
CAD_API void CadOnEventCEntMirror(CadCEntMirrorEvent fn);
typedef void (*CadCEntMoveGripEvent)(CadDwg dwg, CadEnt entity, int index, double dX, double dY, double dZ);
CAD_API void CadOnEventCEntMoveGrip(CadCEntMoveGripEvent fn);
typedef void (*CadCEntMoveEvent)(CadDwg dwg, CadEnt entity, double dX, double dY, double dZ);
CAD_API void CadOnEventCEntMove(CadCEntMoveEvent fn);
typedef void (*CadCEntNumGripsEvent)(CadDwg dwg, CadEnt entity, int* count);
CAD_API void CadOnEventCEntNumGrips(CadCEntNumGripsEvent fn);
typedef void (*CadCEntPutPropEvent)(CadDwg dwg, CadEnt entity, int row, const char* value);
CAD_API void CadOnEventCEntPutProp(CadCEntPutPropEvent fn);
typedef void (*CadCEntRotateEvent)(CadDwg dwg, CadEnt entity, double cx, double cy, double cz, double angle, double ax, double ay, double az);
CAD_API void CadOnEventCEntRotate(CadCEntRotateEvent fn);
typedef void (*CadCEntScaleEvent)(CadDwg dwg, CadEnt entity, double bx, double by, double bz, double fx, double fy, double fz);
CAD_API void CadOnEventCEntScale(CadCEntScaleEvent fn);
typedef void (*CadCmdFinishEvent)(CadDwg dwg, int tool);
CAD_API void CadOnEventCmdFinish(CadCmdFinishEvent fn);
typedef void (*CadCmdLBDownEvent)(CadDwg dwg, int tool, int step, double* X, double* Y, double* Z);
CAD_API void CadOnEventCmdLBDown(CadCmdLBDownEvent fn);
typedef void (*CadCmdStartEvent)(CadDwg dwg, int tool, int step);
CAD_API void CadOnEventCmdStart(CadCmdStartEvent fn);
typedef void (*CadDistanceEvent)(CadDwg dwg, int stage, double plan_total, double plan_segment, double total, double segment, double X1, double Y1, double Z1, double X2, double Y2, double Z2, int closing);
CAD_API void CadOnEventDistance(CadDistanceEvent fn);
typedef void (*CadDrawCursorEvent)(CadDwg dwg);
CAD_API void CadOnEventDrawCursor(CadDrawCursorEvent fn);
typedef void (*CadDrawImageEvent)(CadDwg dwg, CadHdc dc, int left, int top, int right, int bottom, int number, int x, int y, int width, int height);
CAD_API void CadOnEventDrawImage(CadDrawImageEvent fn);
typedef void (*CadDrawStereoCursorEvent)(CadDwg dwg, int eye);
CAD_API void CadOnEventDrawStereoCursor(CadDrawStereoCursorEvent fn);
typedef void (*CadEngraveEvent)(CadDwg dwg, int phase, double percent, double x1, double y1, double x2, double y2);
CAD_API void CadOnEventEngrave(CadEngraveEvent fn);
typedef int (*CadEntChangeEvent)(CadDwg dwg, CadEnt entity);
CAD_API void CadOnEventEntChange(CadEntChangeEvent fn);
typedef void (*CadEntCreateEvent)(CadDwg dwg, CadEnt entity);
CAD_API void CadOnEventEntCreate(CadEntCreateEvent fn);
typedef void (*CadEntEraseEvent)(CadDwg dwg, CadEnt entity);
CAD_API void CadOnEventEntErase(CadEntEraseEvent fn);
typedef void (*CadEntMoveEvent)(CadDwg dwg, CadEnt entity, double* dX, double* dY, double* dZ);
CAD_API void CadOnEventEntMove(CadEntMoveEvent fn);
typedef void (*CadEntSelectEvent)(CadDwg dwg, CadEnt entity, int select, int end);
CAD_API void CadOnEventEntSelect(CadEntSelectEvent fn);
typedef int (*CadEvaluateUCSEvent)(CadUCS ucs);
CAD_API void CadOnEventEvaluateUCS(CadEvaluateUCSEvent fn);
typedef void (*CadFontReplaceEvent)(CadDwg dwg, const char* font, int big_font);
CAD_API void CadOnEventFontReplace(CadFontReplaceEvent fn);
typedef int (*CadGetHelpEvent)(CadDwg dwg, const char* topic);
CAD_API void CadOnEventGetHelp(CadGetHelpEvent fn);
typedef int (*CadGetShortcutEvent)(CadDwg dwg, const char* text, CadLayer* layer, int* color, CadLinetype* linetype, void** unused, int* lineweight, CadPntStyle* point_style);
CAD_API void CadOnEventGetShortcut(CadGetShortcutEvent fn);
typedef void (*CadGlyphMouseStopEvent)(CadDwg dwg, int a, int b, int x, int y, double X, double Y, double Z);
CAD_API void CadOnEventGlyphMouseStop(CadGlyphMouseStopEvent fn);
typedef void (*CadGripDragEvent)(CadDwg dwg, CadEnt entity, int grip, double* dX, double* dY, double* dZ);
CAD_API void CadOnEventGripDrag(CadGripDragEvent fn);
typedef void (*CadGripMoveEvent)(CadDwg dwg, CadEnt entity, int grip, double* dX, double* dY, double* dZ);
CAD_API void CadOnEventGripMove(CadGripMoveEvent fn);
typedef void (*CadLayerDescriptionEvent)(CadDwg dwg, const char* layer, char* buffer, int mode);
CAD_API void CadOnEventLayerDescription(CadLayerDescriptionEvent fn);
/* The layer manager's "Snap classes..." hands the host a copy of the layer's
 * classes for the elevation snap onto clouds as a CadSnapClasses record; the host
 * edits codes and count (0..256) and returns nonzero for the layer to keep them. */
typedef struct CadSnapClasses {
  int count;
  uint8_t codes[256];
} CadSnapClasses;
typedef int (*CadLayerSetSnapToCloudZClassificationArrayEvent)(CadDwg dwg, CadLayer layer, void* classes);
CAD_API void CadOnEventLayerSetSnapToCloudZClassificationArray(CadLayerSetSnapToCloudZClassificationArrayEvent fn);
typedef void (*CadLoadSaveEvent)(CadDwg dwg, int zero, int phase, int percent);
CAD_API void CadOnEventLoadSave(CadLoadSaveEvent fn);
typedef void (*CadMouseDblClkEvent)(CadDwg dwg, int button, int keys, int x, int y, double X, double Y, double Z, CadEnt entity);
CAD_API void CadOnEventMouseDblClk(CadMouseDblClkEvent fn);
typedef void (*CadMouseSnapEvent)(CadDwg dwg, double tolerance, double* X, double* Y, double* Z);
CAD_API void CadOnEventMouseSnap(CadMouseSnapEvent fn);
typedef int (*CadPntStyleSetDefaultLayerEvent)(CadDwg dwg, CadPntStyle style, uint32_t* layer_id);
CAD_API void CadOnEventPntStyleSetDefaultLayer(CadPntStyleSetDefaultLayerEvent fn);
typedef void (*CadPolylineVerticesListEvent)(CadDwg dwg, CadEnt polyline);
CAD_API void CadOnEventPolylineVerticesList(CadPolylineVerticesListEvent fn);
typedef int (*CadPromptEvent)(CadDwg dwg, const char* text);
CAD_API void CadOnEventPrompt(CadPromptEvent fn);
typedef void (*CadSaveDibEvent)(CadDwg dwg, const char* path, const void* file_header, const void* bitmap, const void* pixels);
CAD_API void CadOnEventSaveDib(CadSaveDibEvent fn);
typedef void (*CadSelPageEvent)(CadDwg dwg, const char* page);
CAD_API void CadOnEventSelPage(CadSelPageEvent fn);
typedef void (*CadRegenEvent)(CadDwg dwg);
CAD_API void CadOnEventRegen(CadRegenEvent fn);
typedef int (*CadSnapPlanimetricZEvent)(CadDwg dwg, double X, double Y, double Z, double* out_Z);
CAD_API void CadOnEventSnapPlanimetricZ(CadSnapPlanimetricZEvent fn);
/* The note tool's new note; a zero result deletes it. */
typedef int (*CadNoteCreateEvent)(CadDwg dwg, CadEnt note);
CAD_API void CadOnNoteCreate(CadNoteCreateEvent fn);
/* Stored and never raised. */
CAD_API void CadOnDEMPatch(void* fn);
CAD_API void CadOnEventBuildOrthophotoFrom3DModel(void* fn);
CAD_API void CadOnEventCheckInternalOrientation(void* fn);
CAD_API void CadOnEventCloudGenerateDelaunay(void* fn);
CAD_API void CadOnEventCollimateControlPoint(void* fn);
CAD_API void CadOnEventCreateStereoProDlg(void* fn);
CAD_API void CadOnEventDTMStart(void* fn);
CAD_API void CadOnEventDrawStereoImage(void* fn);
CAD_API void CadOnEventEqualizeImages(void* fn);
CAD_API void CadOnEventEvaluateAffinity(void* fn);
CAD_API void CadOnEventEvaluateAffinityVecToMultiImage(void* fn);
CAD_API void CadOnEventEvaluateCameraCalibration(void* fn);
CAD_API void CadOnEventEvaluateDLT(void* fn);
CAD_API void CadOnEventEvaluateDifferential(void* fn);
CAD_API void CadOnEventEvaluateDifferentialVecToMultiImage(void* fn);
CAD_API void CadOnEventEvaluateHomography(void* fn);
CAD_API void CadOnEventEvaluateRpcModel(void* fn);
CAD_API void CadOnEventEvaluateSpaceResection(void* fn);
CAD_API void CadOnEventGCPMeasureResiduals(void* fn);
CAD_API void CadOnEventGDALProcessListenerCreate(void* fn);
CAD_API void CadOnEventGDALProcessListenerDestroy(void* fn);
CAD_API void CadOnEventGlyphDrawBound(void* fn);
CAD_API void CadOnEventGlyphVisitPoint(void* fn);
CAD_API void CadOnEventImageExcludeSelection(void* fn);
CAD_API void CadOnEventImageHSI(void* fn);
CAD_API void CadOnEventImageHistograms(void* fn);
CAD_API void CadOnEventImageKeepSelection(void* fn);
CAD_API void CadOnEventImageNullArea(void* fn);
CAD_API void CadOnEventInputDoubleValue(void* fn);
CAD_API void CadOnEventInputIntegerValue(void* fn);
CAD_API void CadOnEventInputStringValue(void* fn);
CAD_API void CadOnEventMosaic(void* fn);
CAD_API void CadOnEventMoveAntenna(void* fn);
CAD_API void CadOnEventPickUCSOrigin(void* fn);
CAD_API void CadOnEventPreStealthVMouseMove(void* fn);
CAD_API void CadOnEventPreStealthZMouseMove(void* fn);
CAD_API void CadOnEventPreStereoVisitPoint(void* fn);
CAD_API void CadOnEventPreTrackBallMove(void* fn);
CAD_API void CadOnEventRadialDistance(void* fn);
CAD_API void CadOnEventSFProcessListenerCreate(void* fn);
CAD_API void CadOnEventSFProcessListenerDestroy(void* fn);
CAD_API void CadOnEventSaveComparedImage(void* fn);
CAD_API void CadOnEventSelCodepage(void* fn);
CAD_API void CadOnEventSelectOrientedImages(void* fn);
CAD_API void CadOnEventSelectUCS(void* fn);
CAD_API void CadOnEventShowCollimationsWindow(void* fn);
CAD_API void CadOnEventSnapToCloudZ(void* fn);
CAD_API void CadOnEventStealthVMouseDown(void* fn);
CAD_API void CadOnEventStealthVMouseMove(void* fn);
CAD_API void CadOnEventStealthVMouseUp(void* fn);
CAD_API void CadOnEventStealthZMouseDown(void* fn);
CAD_API void CadOnEventStealthZMouseMove(void* fn);
CAD_API void CadOnEventStealthZMouseUp(void* fn);
CAD_API void CadOnEventStereoChangeColor(void* fn);
CAD_API void CadOnEventStereoTurnOff(void* fn);
CAD_API void CadOnEventStereoVisitPoint(void* fn);
CAD_API void CadOnEventToolStereoVisitPointPickPoint(void* fn);
CAD_API void CadOnEventToolStereoVisitPointStart(void* fn);
CAD_API void CadOnEventTrackBallDown(void* fn);
CAD_API void CadOnEventTrackBallMove(void* fn);
CAD_API void CadOnEventTrackBallUp(void* fn);
CAD_API void CadOnEventTrackBallWheel(void* fn);
CAD_API void CadOnEventVtkProcessListenerCreate(void* fn);
CAD_API void CadOnEventVtkProcessListenerDestroy(void* fn);
/* A window pixel, as the paint hands filled areas to the host. */
typedef struct CadPixelPoint { int32_t x, y; } CadPixelPoint;
typedef void (*CadPolyFillEvent)(CadDwg, CadEnt entity, CadHdc dc, const CadPixelPoint* points, const int* counts, int rings,
                                 uint32_t color, int highlighted);
CAD_API void CadOnEventPolyFill(CadPolyFillEvent fn, int flag);
CAD_API int CadHelp(CadHwnd wnd, const char* topic);
/* The font viewer: the loaded fonts and the characters of each, by Unicode block. */
CAD_API void CadFontsList(CadHwnd parent);
/* The default vector font by font name, or by file name when the name has an
 * extension: 1 when a loaded font matches, else 0 and the default stays. The
 * getter returns the bytes the name needs with its zero (see the sized texts). */
CAD_API int CadSetDefaultFont(const char* name);
CAD_API int CadGetDefaultFont(char* buffer, int capacity);
/* The font converters: a shape font (with an optional big font) or a TrueType or
 * OpenType face written as a vector font of the font folder; 1 when written. */
CAD_API int CadSHX2VCF(CadHwnd parent);
CAD_API int CadTTF2VCF(CadHwnd parent);
CAD_API int CadOnCreateControl(CadDwg, void* owner, CadHwnd wnd);

/* ---- dimensions, leaders, hatches, raster placeholders, polylines, multilines, inserts ---- */
/* No type check: ask CadEntityGetType first. Setters keep the entity's ranges and mark it
 * changed; nothing pushes undo or repaints. CadAddDim kinds: 1 horizontal, 2 vertical,
 * 3 aligned, 4/5 ordinate X/Y, 6 angular by two lines, 7 angular by three points,
 * 8 radius, 9 diameter; CadDimGetType reports the kind a dimension was made with.
 * Name buffers: 64 bytes (hatch name),
 * 32 (dimension text), 256 (reference path). */
CAD_API CadEnt CadAddDim(CadDwg h, int kind);
CAD_API int CadDimGetType(CadEnt e);
CAD_API void CadDimGetPoint(CadEnt e, int index, double* x, double* y, double* z);
CAD_API void CadDimPutPoint(CadEnt e, int index, double x, double y, double z);
CAD_API double CadDimGetValue(CadEnt e);
CAD_API void CadDimExSetValue(CadEnt e, double v);
CAD_API uint32_t CadDimGetStyleID(CadEnt e);
CAD_API void CadDimPutStyleID(CadEnt e, uint32_t id);
CAD_API char* CadDimGetText(CadEnt e, char* buffer); /* 32 bytes */
CAD_API void CadDimPutText(CadEnt e, const char* text);
CAD_API CadEnt CadAddLeader(CadDwg h, const char* text);
CAD_API int CadLeaderGetNumVers(CadEnt e);
CAD_API double CadLeaderGetVer(CadEnt e, int i, double* x, double* y, double* z);
CAD_API void CadLeaderPutVer(CadEnt e, int i, double x, double y, double z);
CAD_API int CadLeaderPutNumVers(CadEnt e, int n);
CAD_API int CadLeaderGetText(CadEnt e, char* buffer, int size);
CAD_API int CadLeaderGetTextLen(CadEnt e);
CAD_API int CadLeaderPutText(CadEnt e, const char* text);
CAD_API int CadAddHatchPath(CadDwg h, CadEnt ent);
CAD_API CadEnt CadAddHatch(CadDwg h, const char* file, const char* name, double scale, double angle);
CAD_API char* CadHatchGetName(CadEnt e, char* buffer); /* 64 bytes */
CAD_API int CadHatchGetPattern(CadEnt, char* buffer); /* at least 1 byte */
CAD_API int CadHatchPutPattern(CadEnt e, const char* file, const char* name);
CAD_API double CadHatchGetAngle(CadEnt e);
CAD_API void CadHatchPutAngle(CadEnt e, double a);
CAD_API double CadHatchGetScale(CadEnt e);
CAD_API void CadHatchPutScale(CadEnt e, double s);
CAD_API double CadHatchGetSize(CadEnt e);
CAD_API double CadGetHatchScale(void);
CAD_API double CadSetHatchScale(double s);
CAD_API CadEnt CadAddImagePlace(CadDwg h, uint32_t placeholder, double pix_w, double pix_h, double x, double y, double z, double sx, double sy, double angle, double nx, double ny, double nz, double ax, double ay, double az, int regen, int zoom);
CAD_API CadEnt CadAddImagePlaceA(CadDwg h, uint32_t placeholder, double pix_w, double pix_h, const double* pt, double sx, double sy, double angle, const double* normal, const double* x_axis, int regen, int zoom);
CAD_API double CadImageGetAngle(CadEnt e);
CAD_API double CadImageGetPixWidth(CadEnt e);
CAD_API double CadImageGetPixHeight(CadEnt e);
CAD_API void CadImageGetPoint(CadEnt e, double* x, double* y, double* z);
CAD_API double CadImageGetScaleX(CadEnt e);
CAD_API double CadImageGetScaleY(CadEnt e);
CAD_API double CadImageGetX(CadEnt e);
CAD_API double CadImageGetY(CadEnt e);
CAD_API double CadImageGetZ(CadEnt e);
CAD_API void CadImagePutAngle(CadEnt e, double v);
CAD_API void CadImagePutX(CadEnt e, double v);
CAD_API void CadImagePutY(CadEnt e, double v);
CAD_API void CadImagePutZ(CadEnt e, double v);
CAD_API void CadImagePutScale(CadEnt e, double v);
CAD_API void CadImagePutScaleX(CadEnt e, double v);
CAD_API void CadImagePutScaleY(CadEnt e, double v);
CAD_API void CadImagePutPoint(CadEnt e, double x, double y, double z);
/* Selects the two images, writes the output path and the split-channels flag to
   the settings and runs the image subtraction command (5111); 1 when the output
   file exists afterwards, 0 when either entity is not an image. */
CAD_API int CadImageSub(CadDwg h, CadHwnd w, CadEnt first, CadEnt second, const char* outPath, int splitChannels);
CAD_API int CadPlineGetNumVers(CadEnt e);
CAD_API void CadPlineGetVer(CadEnt e, int i, double* x, double* y, double* z, int* flag);
CAD_API double CadPlineGetX(CadEnt e, int i);
CAD_API double CadPlineGetY(CadEnt e, int i);
CAD_API double CadPlineGetZ(CadEnt e, int i);
CAD_API double CadPlineGetPrm(CadEnt e, int i);
CAD_API double CadPlineGetStartW(CadEnt e, int i);
CAD_API double CadPlineGetEndW(CadEnt e, int i);
CAD_API double CadPlineGetRadius(CadEnt e);
CAD_API int CadPlineGetClosed(CadEnt e);
CAD_API int CadPlineGetFit(CadEnt e);
CAD_API int CadPlineGetSubType(CadEnt e);
CAD_API double CadPlineGetWidth(CadEnt e);
CAD_API int CadPlineGetMeshM(CadEnt e);
CAD_API int CadPlineGetMeshN(CadEnt e);
CAD_API int CadPlineGetNumFaces(CadEnt e);
CAD_API double CadPlineGetLength(CadEnt e);
CAD_API double CadPlineGetArea(CadEnt e);
CAD_API void CadPlineGetFace(CadEnt e, int i, int* i0, int* i1, int* i2, int* i3, int* flags);
CAD_API void CadPlinePutVer(CadEnt e, int i, double x, double y, double z, int flag);
CAD_API void CadPlinePutX(CadEnt e, int i, double v);
CAD_API void CadPlinePutY(CadEnt e, int i, double v);
CAD_API void CadPlinePutZ(CadEnt e, int i, double v);
CAD_API void CadPlinePutPrm(CadEnt e, int i, double v);
CAD_API void CadPlinePutStartW(CadEnt e, int i, double v);
CAD_API void CadPlinePutEndW(CadEnt e, int i, double v);
CAD_API void CadPlinePutWidth(CadEnt e, double w);
CAD_API void CadPlinePutRadius(CadEnt e, double r);
CAD_API void CadPlinePutClosed(CadEnt e, int flag);
CAD_API void CadPlinePutFit(CadEnt e, int kind);
CAD_API void CadPlinePutSubType(CadEnt e, int kind);
CAD_API int CadPlinePutNumVers(CadEnt e, int n);
CAD_API void CadPlinePutZ1(CadEnt e, double z);
CAD_API void CadPlinePutStartTan(CadEnt e, double x, double y, double z);
CAD_API void CadPlinePutEndTan(CadEnt e, double x, double y, double z);
CAD_API int CadPlineInsertVer(CadEnt e, int i);
CAD_API int CadPlineDeleteVer(CadEnt e, int i);
CAD_API int CadPlineContainPoint(CadEnt e, double x, double y, CadUCS ucs);
CAD_API int CadPlineContainPointA(CadEnt e, double x, double y, const double* origin, const double* rot);
CAD_API int CadMlineGetNumVers(CadEnt e);
CAD_API void CadMlineGetVer(CadEnt e, int i, double* x, double* y, double* z);
CAD_API void CadMlinePutVer(CadEnt e, int i, double x, double y, double z);
CAD_API void CadMlinePutNumVers(CadEnt e, int n);
CAD_API int CadMlineInsertVer(CadEnt e, int i);
CAD_API int CadMlineDeleteVer(CadEnt e, int i);
CAD_API int CadMlineGetClosed(CadEnt e);
CAD_API void CadMlinePutClosed(CadEnt e, int f);
CAD_API int CadMlineGetJust(CadEnt e);
CAD_API void CadMlinePutJust(CadEnt e, int j);
CAD_API double CadMlineGetScale(CadEnt e);
CAD_API void CadMlinePutScale(CadEnt e, double s);
CAD_API double CadMlineGetLength(CadEnt e);
CAD_API void CadMlinePutZ1(CadEnt e, double z);
CAD_API uint32_t CadInsBlockGetBlockID(CadEnt e);
CAD_API void CadInsBlockPutBlockID(CadEnt e, uint32_t id);
CAD_API void CadInsBlockGetPoint(CadEnt e, double* x, double* y, double* z);
CAD_API double CadInsBlockGetX(CadEnt e);
CAD_API double CadInsBlockGetY(CadEnt e);
CAD_API double CadInsBlockGetZ(CadEnt e);
CAD_API void CadInsBlockPutPoint(CadEnt e, double x, double y, double z);
CAD_API void CadInsBlockPutX(CadEnt e, double v);
CAD_API void CadInsBlockPutY(CadEnt e, double v);
CAD_API void CadInsBlockPutZ(CadEnt e, double v);
CAD_API double CadInsBlockGetScale(CadEnt e);
CAD_API double CadInsBlockGetScaleX(CadEnt e);
CAD_API double CadInsBlockGetScaleY(CadEnt e);
CAD_API double CadInsBlockGetScaleZ(CadEnt e);
CAD_API void CadInsBlockPutScale(CadEnt e, double s);
CAD_API void CadInsBlockPutScaleX(CadEnt e, double s);
CAD_API void CadInsBlockPutScaleY(CadEnt e, double s);
CAD_API void CadInsBlockPutScaleZ(CadEnt e, double s);
CAD_API double CadInsBlockGetAngle(CadEnt e);
CAD_API void CadInsBlockPutAngle(CadEnt e, double a);
CAD_API int CadInsBlockGetNumRows(CadEnt e);
CAD_API int CadInsBlockGetNumCols(CadEnt e);
CAD_API void CadInsBlockPutNumRows(CadEnt e, int n);
CAD_API void CadInsBlockPutNumCols(CadEnt e, int n);
CAD_API double CadInsBlockGetRowDist(CadEnt e);
CAD_API double CadInsBlockGetColDist(CadEnt e);
CAD_API void CadInsBlockPutRowDist(CadEnt e, double d);
CAD_API void CadInsBlockPutColDist(CadEnt e, double d);
CAD_API int CadInsBlockHasAttribs(CadEnt e);
CAD_API CadNode CadInsBlockGetFirstAtt(CadEnt e);
CAD_API void CadXrefGetFile(CadEnt e, char* buffer); /* 256 bytes */
CAD_API int CadXrefPutFile(CadEnt e, const char* path);
CAD_API void CadXrefGetPoint(CadEnt e, double* x, double* y, double* z);
CAD_API void CadXrefPutPoint(CadEnt e, double x, double y, double z);
CAD_API double CadXrefGetScale(CadEnt e);
CAD_API double CadXrefGetScaleX(CadEnt e);
CAD_API double CadXrefGetScaleY(CadEnt e);
CAD_API double CadXrefGetScaleZ(CadEnt e);
CAD_API void CadXrefPutScale(CadEnt e, double s);
CAD_API void CadXrefPutScaleX(CadEnt e, double s);
CAD_API void CadXrefPutScaleY(CadEnt e, double s);
CAD_API void CadXrefPutScaleZ(CadEnt e, double s);
CAD_API double CadXrefGetAngle(CadEnt e);
CAD_API void CadXrefPutAngle(CadEnt e, double a);
/* ---- end of dimensions, leaders, hatches, raster placeholders, polylines, multilines, inserts ---- */

/* ---- tables: blocks, styles, layers, linetypes, pages, coordinate systems (a handle type per record kind) ---- */
/* Walks include deleted records. Deletions return 0 and set CadGetError on refusal.
 * Name buffers hold 128 bytes; CadLinetypeGetData writes at most 4096. */
CAD_API CadBlock CadGetFirstBlock(CadDwg h);
CAD_API CadBlock CadGetNextBlock(CadDwg, CadBlock rec);
CAD_API char* CadBlockGetName(CadBlock rec, char* buffer);
CAD_API CadDimStyle CadGetFirstDimStyle(CadDwg h);
CAD_API CadDimStyle CadGetNextDimStyle(CadDwg, CadDimStyle rec);
CAD_API char* CadDimStyleGetName(CadDimStyle rec, char* buffer);
CAD_API CadLayer CadGetFirstLayer(CadDwg h);
CAD_API CadLayer CadGetNextLayer(CadDwg, CadLayer rec);
CAD_API char* CadLayerGetName(CadLayer rec, char* buffer);
CAD_API CadLinetype CadGetFirstLinetype(CadDwg h);
CAD_API CadLinetype CadGetNextLinetype(CadDwg, CadLinetype rec);
CAD_API char* CadLinetypeGetName(CadLinetype rec, char* buffer);
CAD_API CadMlineStyle CadGetFirstMlineStyle(CadDwg h);
CAD_API CadMlineStyle CadGetNextMlineStyle(CadDwg, CadMlineStyle rec);
CAD_API char* CadMlineStyleGetName(CadMlineStyle rec, char* buffer);
CAD_API CadPage CadGetFirstPage(CadDwg h);
CAD_API CadPage CadGetNextPage(CadDwg, CadPage rec);
CAD_API char* CadPageGetName(CadPage rec, char* buffer);
CAD_API CadPntStyle CadGetFirstPntStyle(CadDwg h);
CAD_API CadPntStyle CadGetNextPntStyle(CadDwg, CadPntStyle rec);
CAD_API char* CadPntStyleGetName(CadPntStyle rec, char* buffer);
CAD_API CadTStyle CadGetFirstTStyle(CadDwg h);
CAD_API CadTStyle CadGetNextTStyle(CadDwg, CadTStyle rec);
CAD_API char* CadTStyleGetName(CadTStyle rec, char* buffer);
CAD_API CadUCS CadGetFirstUCS(CadDwg h);
CAD_API CadUCS CadGetNextUCS(CadDwg, CadUCS rec);
CAD_API int CadCountBlocks(CadDwg h);
CAD_API int CadCountDimStyles(CadDwg h);
CAD_API int CadCountLayers(CadDwg h);
CAD_API int CadCountLinetypes(CadDwg h);
CAD_API int CadCountMlineStyles(CadDwg h);
CAD_API int CadCountPntStyles(CadDwg h);
CAD_API int CadCountTStyles(CadDwg h);
CAD_API int CadCountUCSs(CadDwg h);
CAD_API int CadCountPages(CadDwg h);
CAD_API CadDimStyle CadGetDimStyleByID(CadDwg h, uint32_t id);
CAD_API CadDimStyle CadGetCurDimStyle(CadDwg h);
CAD_API CadLayer CadGetLayerByID(CadDwg h, uint32_t id);
CAD_API CadLayer CadGetCurLayer(CadDwg h);
CAD_API CadLinetype CadGetLinetypeByID(CadDwg h, uint32_t id);
CAD_API CadLinetype CadGetCurLinetype(CadDwg h);
CAD_API CadMlineStyle CadGetMlineStyleByID(CadDwg h, uint32_t id);
CAD_API CadMlineStyle CadGetCurMlineStyle(CadDwg h);
CAD_API CadPage CadGetPageByID(CadDwg h, uint32_t id);
CAD_API CadPage CadGetCurPage(CadDwg h);
CAD_API CadPntStyle CadGetPntStyleByID(CadDwg h, uint32_t id);
CAD_API CadPntStyle CadGetCurPntStyle(CadDwg h);
CAD_API CadTStyle CadGetTStyleByID(CadDwg h, uint32_t id);
CAD_API CadTStyle CadGetCurTStyle(CadDwg h);
CAD_API CadUCS CadGetUCSByID(CadDwg h, uint32_t id);
CAD_API CadUCS CadGetCurUCS(CadDwg h);
CAD_API CadBlock CadGetBlockByID(CadDwg h, uint32_t id);
CAD_API CadDimStyle CadGetDimStyleByName(CadDwg h, const char* name);
CAD_API CadLayer CadGetLayerByName(CadDwg h, const char* name);
CAD_API CadLinetype CadGetLinetypeByName(CadDwg h, const char* name);
CAD_API CadMlineStyle CadGetMlineStyleByName(CadDwg h, const char* name);
CAD_API CadPage CadGetPageByName(CadDwg h, const char* name);
CAD_API CadPntStyle CadGetPntStyleByName(CadDwg h, const char* name);
CAD_API CadTStyle CadGetTStyleByName(CadDwg h, const char* name);
CAD_API CadUCS CadGetUCSByName(CadDwg h, const char* name);
CAD_API CadLinetype CadGetLinetypeByLayer(CadDwg h);
CAD_API CadLinetype CadGetLinetypeByBlock(CadDwg h);
CAD_API CadLinetype CadGetLinetypeContinuous(CadDwg h);
CAD_API CadDimStyle CadSetCurDimStyleByID(CadDwg h, uint32_t id);
CAD_API CadDimStyle CadSetCurDimStyle(CadDwg h, CadDimStyle rec);
CAD_API CadDimStyle CadSetCurDimStyleByName(CadDwg h, const char* name);
CAD_API CadLayer CadSetCurLayerByID(CadDwg h, uint32_t id);
CAD_API CadLayer CadSetCurLayer(CadDwg h, CadLayer rec);
CAD_API CadLayer CadSetCurLayerByName(CadDwg h, const char* name);
CAD_API CadMlineStyle CadSetCurMlineStyleByID(CadDwg h, uint32_t id);
CAD_API CadMlineStyle CadSetCurMlineStyle(CadDwg h, CadMlineStyle rec);
CAD_API CadMlineStyle CadSetCurMlineStyleByName(CadDwg h, const char* name);
CAD_API CadLinetype CadSetCurLinetypeByID(CadDwg h, uint32_t id);
CAD_API CadLinetype CadSetCurLinetype(CadDwg h, CadLinetype rec);
CAD_API CadLinetype CadSetCurLinetypeByName(CadDwg h, const char* name);
CAD_API CadPage CadSetCurPage(CadDwg h, CadPage page);
CAD_API CadPage CadSetCurPageByID(CadDwg h, uint32_t id);
CAD_API CadPage CadSetCurPageByName(CadDwg h, const char* name);
CAD_API CadPntStyle CadSetCurPntStyle(CadDwg h, CadPntStyle ps);
CAD_API CadPntStyle CadSetCurPntStyleByID(CadDwg h, uint32_t id);
CAD_API CadPntStyle CadSetCurPntStyleByName(CadDwg h, const char* name);
/* The text style becomes current and its height the current text height (2.5
 * when not positive); the reserved id selects the standard style. */
CAD_API CadTStyle CadSetCurTStyle(CadDwg h, CadTStyle rec);
CAD_API CadTStyle CadSetCurTStyleByID(CadDwg h, uint32_t id);
CAD_API CadTStyle CadSetCurTStyleByName(CadDwg h, const char* name);
CAD_API CadUCS CadSetCurUCS(CadDwg h, CadUCS ucs);
CAD_API CadUCS CadSetCurUCSByID(CadDwg h, uint32_t id);
CAD_API CadUCS CadSetCurUCSByName(CadDwg h, const char* name);
CAD_API int CadBlockPutName(CadBlock rec, const char* name);
CAD_API void CadPntStylePutName(CadPntStyle rec, const char* name);
CAD_API void CadDimStylePutName(CadDimStyle rec, const char* text);
CAD_API void CadPagePutName(CadPage rec, const char* text);
CAD_API void CadTStylePutName(CadTStyle rec, const char* text);
CAD_API void CadMlineStylePutName(CadMlineStyle rec, const char* text);
CAD_API void CadLinetypePutName(CadLinetype rec, const char* name);
CAD_API void CadLayerPutName(CadLayer rec, const char* name);
CAD_API CadBlock CadAddBlock(CadDwg h, const char* name, double x, double y, double z);
CAD_API CadBlock CadAddBlockDrawing(CadDwg h, CadDwg src, const char* name);
CAD_API int CadAddBlockF(CadDwg h, const char* path, const char* name);
CAD_API CadDimStyle CadAddDimStyle(CadDwg h, const char* name);
CAD_API CadLayer CadAddLayer(CadDwg h, const char* name, int color, uint32_t ltype_id, int lweight);
CAD_API CadLinetype CadAddLinetype(CadDwg h, const char* name, const char* descr, const char* definition);
CAD_API CadLinetype CadAddLinetypeF(CadDwg h, const char* name, const char* path);
CAD_API CadMlineStyle CadAddMlineStyle(CadDwg h, const char* name);
CAD_API CadPage CadAddPage(CadDwg h, const char* name, int code, int orient, uint32_t width, uint32_t height);
CAD_API CadPntStyle CadAddPntStyle(CadDwg h, const char* name, uint32_t block_id, double block_scale, const char* font, double label_height, double label_width);
CAD_API CadTStyle CadAddTStyle(CadDwg h, const char* name, const char* font);
CAD_API int CadDeleteBlock(CadDwg h, CadBlock rec);
CAD_API int CadDeleteDimStyle(CadDwg h, CadDimStyle rec);
CAD_API int CadDeleteLayer(CadDwg h, CadLayer rec);
CAD_API int CadDeleteLinetype(CadDwg h, CadLinetype rec);
CAD_API int CadDeleteMlineStyle(CadDwg h, CadMlineStyle rec);
CAD_API int CadDeletePage(CadDwg h, CadPage rec);
CAD_API int CadDeletePntStyle(CadDwg h, CadPntStyle rec);
CAD_API int CadDeleteTStyle(CadDwg h, CadTStyle rec);
CAD_API int CadDeleteUCS(CadDwg h, CadUCS rec);
CAD_API int CadBlockPutDeleted(CadDwg h, CadBlock rec, int flag);
CAD_API int CadLayerPutDeleted(CadDwg h, CadLayer rec, int flag);
CAD_API int CadLinetypePutDeleted(CadDwg h, CadLinetype rec, int flag);
CAD_API int CadMlineStylePutDeleted(CadDwg h, CadMlineStyle rec, int flag);
CAD_API int CadPntStylePutDeleted(CadDwg h, CadPntStyle rec, int flag);
CAD_API int CadTStylePutDeleted(CadDwg h, CadTStyle rec, int flag);
CAD_API int CadLayerGetColor(CadLayer l);
CAD_API void CadLayerPutColor(CadLayer l, int c);
CAD_API int CadLayerGetLineweight(CadLayer l);
CAD_API void CadLayerPutLineweight(CadLayer l, int w);
CAD_API uint32_t CadLayerGetLinetypeID(CadLayer l);
CAD_API void CadLayerPutLinetypeID(CadLayer l, uint32_t id);
CAD_API uint32_t CadLayerGetLevel(CadLayer l);
CAD_API void CadLayerPutLevel(CadLayer l, uint32_t v);
CAD_API uint32_t CadLayerGetUserData(CadLayer l);
CAD_API void CadLayerPutUserData(CadLayer l, uint32_t v);
CAD_API int CadLayerGetVisible(CadLayer l);
CAD_API int CadLayerPutVisible(CadLayer l, int visible);
CAD_API int CadLayerGetLock(CadLayer l);
CAD_API void CadLayerPutLock(CadLayer l, int on);
CAD_API int CadLayerGetPrintable(CadLayer l);
CAD_API void CadLayerPutPrintable(CadLayer l, int on);
CAD_API void CadLayerPutDescr(CadLayer l, const char* text, int length);
CAD_API int CadLayerGetDescrLen(CadLayer l);
CAD_API void* CadLayerGetDescr(CadLayer l, void* buffer); /* buffer of CadLayerGetDescrLen bytes, no zero added */
CAD_API int CadLayerCountEntities(CadLayer l);
CAD_API int CadLayerCountValidEntities(CadLayer l);
CAD_API void CadLayerPurge(CadLayer l);
CAD_API void CadSortLayers(CadDwg h);
CAD_API int CadLinetypeIsByLayer(CadLinetype r);
CAD_API int CadLinetypeIsByBlock(CadLinetype r);
CAD_API int CadLinetypeIsContinuous(CadLinetype r);
CAD_API char* CadLinetypeGetDescr(CadLinetype r, char* buffer); /* 64 bytes */
CAD_API void CadLinetypePutDescr(CadLinetype r, const char* text);
CAD_API double CadLinetypeGetScale(CadLinetype r);
CAD_API void CadLinetypePutScale(CadLinetype r, double s);
CAD_API char* CadLinetypeGetData(CadLinetype r, int, char* buffer);
CAD_API int CadLinetypePutData(CadLinetype r, int, const char* text);
CAD_API int CadLinetypePutDataF(CadLinetype r, const char* path);
CAD_API int CadMlineStyleGetNumLines(CadMlineStyle r);
CAD_API void CadMlineStylePutNumLines(CadMlineStyle r, int n);
CAD_API int CadMlineStyleGetColor(CadMlineStyle r, int i);
CAD_API void CadMlineStylePutColor(CadMlineStyle r, int i, int c);
CAD_API uint32_t CadMlineStyleGetLtypeID(CadMlineStyle r, int i);
CAD_API void CadMlineStylePutLtypeID(CadMlineStyle r, int i, uint32_t id);
CAD_API double CadMlineStyleGetOffset(CadMlineStyle r, int i);
CAD_API void CadMlineStylePutOffset(CadMlineStyle r, int i, double v);
CAD_API int CadMlineStyleGetDrawMode(CadMlineStyle r);
CAD_API void CadMlineStylePutDrawMode(CadMlineStyle r, int m);
CAD_API int CadPageGetSize(CadPage p);
CAD_API int CadPagePutSize(CadPage p, int code);
CAD_API int CadPageGetWidth(CadPage p);
CAD_API int CadPageGetHeight(CadPage p);
CAD_API void CadPagePutWidth(CadPage p, int mm);
CAD_API void CadPagePutHeight(CadPage p, int mm);
CAD_API int CadPageGetOrient(CadPage p);
CAD_API void CadPagePutOrient(CadPage p, int orient);
CAD_API int CadPageCopy(CadDwg h, CadPage page, CadDwg target, CadPage target_page);
CAD_API int CadPageSave(CadDwg h, CadPage page, const char* path);
CAD_API uint32_t CadPntStyleGetBlockID(CadPntStyle r);
CAD_API void CadPntStylePutBlockID(CadPntStyle r, uint32_t id);
CAD_API double CadPntStyleGetBlockScale(CadPntStyle r);
CAD_API void CadPntStylePutBlockScale(CadPntStyle r, double s);
CAD_API double CadPntStyleGetTextHeight(CadPntStyle r);
CAD_API void CadPntStylePutTextHeight(CadPntStyle r, double v);
CAD_API double CadPntStyleGetTextWidth(CadPntStyle r);
CAD_API void CadPntStylePutTextWidth(CadPntStyle r, double v);
CAD_API int CadPntStyleGetDrawMode(CadPntStyle r);
CAD_API void CadPntStylePutDrawMode(CadPntStyle r, int m);
CAD_API char* CadPntStyleGetFont(CadPntStyle r, char* buffer); /* 128 bytes */
CAD_API void CadPntStylePutFont(CadPntStyle r, const char* file);
CAD_API int CadPntStyleGetSnap(CadPntStyle r);
CAD_API void CadPntStylePutSnap(CadPntStyle r, int on);
CAD_API int CadPntStyleGetFixed(CadPntStyle r);
CAD_API void CadPntStylePutFixed(CadPntStyle r, int on);
CAD_API uint32_t CadPntStyleGetDefaultLayerID(CadPntStyle r);
CAD_API void CadPntStylePutDefaultLayerID(CadPntStyle r, uint32_t id);
CAD_API char* CadTStyleGetFont(CadTStyle r, char* buffer); /* 128 bytes */
CAD_API void CadTStylePutFont(CadTStyle r, const char* file);
CAD_API double CadTStyleGetHeight(CadTStyle r);
CAD_API void CadTStylePutHeight(CadTStyle r, double v);
CAD_API double CadTStyleGetWidth(CadTStyle r);
CAD_API void CadTStylePutWidth(CadTStyle r, double v);
CAD_API double CadTStyleGetOblique(CadTStyle r);
CAD_API void CadTStylePutOblique(CadTStyle r, double degrees);
CAD_API int CadTStyleGetUpsideDown(CadTStyle r);
CAD_API void CadTStylePutUpsideDown(CadTStyle r, int on);
CAD_API int CadTStyleGetBackward(CadTStyle r);
CAD_API void CadTStylePutBackward(CadTStyle r, int on);
CAD_API double CadDimStyleGetArrowSize(CadDimStyle r);
CAD_API void CadDimStylePutArrowSize(CadDimStyle r, double v);
CAD_API double CadDimStyleGetCenMark(CadDimStyle r);
CAD_API void CadDimStylePutCenMark(CadDimStyle r, double v);
CAD_API double CadDimStyleGetTextHeight(CadDimStyle r);
CAD_API void CadDimStylePutTextHeight(CadDimStyle r, double v);
CAD_API double CadDimStyleGetExtBeyond(CadDimStyle r);
CAD_API double CadDimStyleGetExtOffset(CadDimStyle r);
CAD_API double CadDimStyleGetTextGap(CadDimStyle r);
CAD_API double CadDimStyleGetScale(CadDimStyle r);
CAD_API double CadDimStyleGetRound(CadDimStyle r);
CAD_API int CadDimStyleGetColor(CadDimStyle r, int type);
CAD_API void CadDimStylePutColor(CadDimStyle r, int type, int c);
CAD_API uint32_t CadDimStyleGetTextStyleID(CadDimStyle r);
CAD_API void CadDimStylePutTextStyleID(CadDimStyle r, uint32_t id);
CAD_API int CadDimStyleGetSeparator(CadDimStyle r);
/* ---- dimension style settings by type or angular flag, template prefix and suffix ---- */
CAD_API int CadDimStyleGetArrow(CadDimStyle r, int type); /* type 4 first end, 5 second end, 6 leader */
CAD_API void CadDimStylePutArrow(CadDimStyle r, int type, int kind); /* kind 0..19 */
CAD_API int CadDimStyleGetLweight(CadDimStyle r, int type); /* type 1 dimension line, 2 extension lines */
CAD_API void CadDimStylePutLweight(CadDimStyle r, int type, int lweight); /* -3..211 */
CAD_API int CadDimStyleGetPrecision(CadDimStyle r, int angular);
CAD_API void CadDimStylePutPrecision(CadDimStyle r, int angular, int decimals); /* 0..8 */
CAD_API int CadDimStyleGetUnits(CadDimStyle r, int angular); /* angular 0..3, linear 1..3 */
CAD_API void CadDimStylePutUnits(CadDimStyle r, int angular, int units); /* angular given as 10..13 */
CAD_API int CadDimStyleGetZeroSup(CadDimStyle r, int angular);
CAD_API void CadDimStylePutZeroSup(CadDimStyle r, int angular, int on);
CAD_API void CadDimStylePutSeparator(CadDimStyle r, int separator); /* 0 ".", 1 ",", 2 blank */
/* 1 on the line or 2 above, plus 4 aligned or 8 horizontal; the setter reads bits 1 and 4. */
CAD_API int CadDimStyleGetTextPlace(CadDimStyle r);
CAD_API void CadDimStylePutTextPlace(CadDimStyle r, int bits);
/* The parts of the template before and after "<>" (buffers of 16 bytes); the
 * template is kept within 15 bytes. */
CAD_API char* CadDimStyleGetPrefix(CadDimStyle r, char* buffer); /* 16 bytes */
CAD_API char* CadDimStyleGetSuffix(CadDimStyle r, char* buffer); /* 16 bytes */
CAD_API void CadDimStylePutPrefix(CadDimStyle r, const char* text);
CAD_API void CadDimStylePutSuffix(CadDimStyle r, const char* text);
CAD_API void CadDimStylePutExtBeyond(CadDimStyle r, double v);
CAD_API void CadDimStylePutExtOffset(CadDimStyle r, double v);
CAD_API void CadDimStylePutTextGap(CadDimStyle r, double v);
CAD_API void CadDimStylePutScale(CadDimStyle r, double v);
CAD_API void CadDimStylePutRound(CadDimStyle r, double v);
/* ---- end of dimension style settings ---- */
CAD_API int CadBlockCountEntities(CadBlock b);
CAD_API CadNode CadBlockGetFirstPtr(CadBlock b);
CAD_API CadNode CadBlockGetNextPtr(CadBlock block, CadNode node);  /* block not used */
CAD_API CadNode CadInsBlockGetNextAtt(CadEnt insert, CadNode node);  /* insert not used */
CAD_API void CadBlockAddEntity(CadBlock b, CadEnt e);
CAD_API void CadBlockClear(CadBlock b);
CAD_API CadEnt CadBlockGetAttrib(CadBlock b, const char* tag);
CAD_API int CadBlockHasAttribs(CadBlock b);
CAD_API void CadBlockGetBase(CadBlock b, double* x, double* y, double* z);
CAD_API double CadBlockGetBaseX(CadBlock b);
CAD_API double CadBlockGetBaseY(CadBlock b);
CAD_API double CadBlockGetBaseZ(CadBlock b);
CAD_API void CadBlockPutBase(CadBlock b, double x, double y, double z);
CAD_API void CadBlockPutBaseX(CadBlock b, double v);
CAD_API void CadBlockPutBaseY(CadBlock b, double v);
CAD_API void CadBlockPutBaseZ(CadBlock b, double v);
CAD_API int CadInitControlPoints(CadDwg h, int* layer_id, int* block_id, int* style_id);
CAD_API CadUCS CadAddUCS_Axes(CadDwg h, CadPoint3 o, CadPoint3 x, CadPoint3 y, CadPoint3 z, const char* name);
CAD_API CadUCS CadAddUCS_AxesA(CadDwg h, const double* o, const double* x, const double* y, const double* z, const char* name);
CAD_API CadUCS CadAddUCS_RotMat(CadDwg h, CadPoint3 o, const double* rot, const char* name);
CAD_API CadUCS CadAddUCS_RotMatA(CadDwg h, const double* o, const double* rot, const char* name);
CAD_API int CadUCSCountEntities(CadUCS u);
CAD_API int CadUCSCountValidEntities(CadUCS u);
CAD_API const char* CadUCSGetName(CadUCS u);
CAD_API void CadUCSSetName(CadUCS u, const char* name);
CAD_API int CadUCSIsWCS(CadUCS u);
CAD_API void CadUCSGetOrigin(CadUCS u, double* x, double* y, double* z);
CAD_API void CadUCSSetOrigin(CadUCS u, double x, double y, double z);
CAD_API void CadUCSGetRotMat(CadUCS u, double* m);
CAD_API void CadUCSSetRotMat(CadUCS u, const double* m);
CAD_API void CadUCSSetRotMatAxes(CadUCS u, const double* x, const double* y, const double* z);
CAD_API void CadUCSGetXAxis(CadUCS u, double* x, double* y, double* z);
CAD_API void CadUCSGetYAxis(CadUCS u, double* x, double* y, double* z);
CAD_API void CadUCSGetZAxis(CadUCS u, double* x, double* y, double* z);
CAD_API void CadUCSUCSToWCS(CadUCS u, CadPoint3* pts, int n);
CAD_API void CadUCSWCSToUCS(CadUCS u, CadPoint3* pts, int n);
/* ---- end of tables: blocks, styles, layers, linetypes, pages, coordinate systems (a handle type per record kind) ---- */

/* ---- record ids, the block by name, entity walks ---- */
CAD_API uint32_t CadBlockGetID(CadBlock rec);
CAD_API uint32_t CadDimStyleGetID(CadDimStyle rec);
CAD_API uint32_t CadLayerGetID(CadLayer rec);
CAD_API uint32_t CadLinetypeGetID(CadLinetype rec);
CAD_API uint32_t CadMlineStyleGetID(CadMlineStyle rec);
CAD_API uint32_t CadPageGetID(CadPage rec);
CAD_API uint32_t CadPntStyleGetID(CadPntStyle rec);
CAD_API uint32_t CadTStyleGetID(CadTStyle rec);
CAD_API uint32_t CadUCSGetID(CadUCS rec);
CAD_API int CadLayerGetDeleted(CadLayer layer);
CAD_API int CadBlockGetDeleted(CadBlock block);
CAD_API int CadLinetypeGetDeleted(CadLinetype linetype);
CAD_API int CadMlineStyleGetDeleted(CadMlineStyle style);
CAD_API int CadPntStyleGetDeleted(CadPntStyle style);
CAD_API int CadTStyleGetDeleted(CadTStyle style);
CAD_API CadBlock CadGetBlockByName(CadDwg, const char* name); /* without regard to case */
/* Walks skip block members and (unless parameter 30 is on) erased entities; the
 * drawing walk visits the layers in table order and keeps no cursor. */
CAD_API CadEnt CadLayerGetFirstEntity(CadLayer layer);
CAD_API CadEnt CadLayerGetNextEntity(CadLayer layer, CadEnt ent);
/* ---- end of record ids, the block by name, entity walks ---- */

/* ---- layer window ---- */
CAD_API int CadGetLayerWndVisible(void);
/* ---- end of layer window ---- */

/* ---- command window, property pickers (ids 101..105), magnifier ---- */
CAD_API CadHwnd CadCWCreate(CadHwnd parent, int left, int top, int width, int height);
CAD_API void CadCWDelete(void);
CAD_API int CadCWResize(int x, int y, int width, int height);
/* A property box (101 layer, 102 colour, 103 linetype, 104 lineweight, 105
 * dimension style) in a window of its own inside parent: a combo box that the
 * properties window fills from the first row of its kind at each refresh (texts
 * and item data: layer, linetype and dimension style ids, colour and lineweight
 * values). The host reads it and selects with CadPlatWindowSend (CB_GETCOUNT
 * 0x146, CB_GETLBTEXT 0x148, CB_GETITEMDATA 0x150, CB_GETCURSEL 0x147,
 * CB_SETCURSEL 0x14E) and reports the user's choice of the selected item by
 * sending the box WM_COMMAND (0x111) with CBN_SELCHANGE (1) in the high word. */
CAD_API CadHwnd CadCboxCreate(int id, CadHwnd parent, int x, int y, int width, int height, int drop_height);
CAD_API void CadCboxSetActive(int id, CadHwnd combo);
CAD_API void CadMagPutPos(int v);
CAD_API int CadMagPutScale(int v);
CAD_API int CadMagPutSize(int v);
CAD_API void CadMagPutShow(int v);
CAD_API int CadMagGetPos(void);
CAD_API int CadMagGetScale(void);
CAD_API int CadMagGetSize(void);
CAD_API int CadMagGetShow(void);
/* ---- end of command window, property pickers (ids 101..105), magnifier ---- */

/* ---- settings: process-wide, by number, per drawing; grid, snap, polar tracking ---- */
/* Out-of-range values are ignored or clamped; CadSetParam returns the previous value.
 * CadGetWkt with a NULL buffer returns the size to allocate. vuNumToStr writes at most 64 bytes. */
CAD_API int CadGetAngleUnit(void);
CAD_API int CadSetBlinkTime(int ms);
CAD_API int CadGetBlinkTime(void);
CAD_API void CadSetViewCoefs(double zoom, double pan_x, double pan_y);
CAD_API void CadGetViewCoefs(double* zoom, double* pan_x, double* pan_y);
CAD_API int CadSetCrossSize(int v);
CAD_API int CadGetCrossSize(void);
CAD_API void CadSetCurveQuality(int v);
CAD_API int CadGetCurveQuality(void);
CAD_API void CadSetCharQuality(int v);
CAD_API int CadGetCharQuality(void);
CAD_API double CadSetMinCharSize(double v);
CAD_API double CadGetMinCharSize(void);
CAD_API double CadSetMinCharFSize(double v);
CAD_API double CadGetMinCharFSize(void);
CAD_API double CadSetMinEntSize(double v);
CAD_API double CadGetMinEntSize(void);
CAD_API double CadSetMiterLimit(double v);
CAD_API double CadGetMiterLimit(void);
CAD_API void CadSetDrawCheckStep(int v);
CAD_API int CadGetDrawCheckStep(void);
CAD_API int CadSetPickboxSize(int v);
CAD_API int CadGetPickboxSize(void);
CAD_API int CadSetGripSize(int v);
CAD_API int CadGetGripSize(void);
CAD_API void CadSetSelLine(int v);
CAD_API int CadGetSelLine(void);
CAD_API void CadSetAutoSel(int v);
CAD_API int CadGetAutoSel(void);
CAD_API void CadSetAutoSelRect(int v);
CAD_API int CadGetAutoSelRect(void);
CAD_API void CadSetSelShiftAdd(int v);
CAD_API int CadGetSelShiftAdd(void);
CAD_API void CadSetSelByLayer(int v);
CAD_API int CadGetSelByLayer(void);
CAD_API void CadSetUseGrips(int v);
CAD_API int CadGetUseGrips(void);
CAD_API void CadSetShowCross(int v);
CAD_API int CadGetShowCross(void);
CAD_API void CadSetShowPolarTooltip(int v);
CAD_API int CadGetShowPolarTooltip(void);
CAD_API void CadSetSelInside(int v);
CAD_API int CadGetSelInside(void);
CAD_API intptr_t CadSetShowSysCursor(int v);
CAD_API int CadGetShowSysCursor(void);
CAD_API int CadSetFacesTransparent(int v);
CAD_API int CadGetFacesTransparent(void);
CAD_API void CadSetImageBorder(int v);
CAD_API int CadGetImageBorder(void);
CAD_API int CadSetDxfDecPrec(int v);
CAD_API int CadGetDxfDecPrec(void);
CAD_API int CadGetDxfVersion(void);
CAD_API int CadGetDwgVersion(void);
/* The current settings profile: written to a profile file (.prf), read back and
 * put in force, and its name (the file path; the length is returned). */
CAD_API int CadProfileSave(const char* path);
CAD_API int CadProfileLoad(const char* path);
CAD_API int CadProfileGetName(char* out, int capacity);
CAD_API void CadSetSuppressPaintCursor(int v);
CAD_API void CadShowEmptyRect(int v);
CAD_API uint32_t CadGetColor(int index);
CAD_API uint32_t CadSetColor(int index, uint32_t rgb);
CAD_API int CadSeekColor(uint32_t rgb);
CAD_API uint32_t CadColorGetRGB(int index);
CAD_API CadBrush CadGetBrush(int index);
CAD_API uint32_t CadColorPutRGB(int index, uint32_t rgb);
CAD_API int CadColorSeek(uint32_t rgb);
CAD_API uint32_t CadSetGripColor(uint32_t rgb);
CAD_API uint32_t CadGetGripColor(void);
CAD_API uint32_t CadSetSelColor(uint32_t rgb);
CAD_API uint32_t CadGetSelColor(void);
CAD_API int CadLoadColors(const char* name);
CAD_API int CadSaveColors(const char* name);
CAD_API int CadGetParam(int id);
CAD_API int CadSetParam(int id, int v);
CAD_API int CadSetCurColor(CadDwg h, int c);
CAD_API int CadGetCurColor(CadDwg h);
CAD_API int CadSetCurLweight(CadDwg h, int w);
CAD_API int CadGetCurLweight(CadDwg h);
CAD_API int CadPutLwDefault(CadDwg h, int w);
CAD_API int CadGetLwDefault(CadDwg h);
CAD_API void CadPutLwDisplay(CadDwg h, int on);
CAD_API int CadGetLwDisplay(CadDwg h);
CAD_API int CadPutLwScale(CadDwg h, int s);
CAD_API int CadGetLwScale(CadDwg h);
CAD_API int CadGetPointMode(CadDwg h);
CAD_API double CadGetPointSize(CadDwg h);
CAD_API void CadPutDrawOnlyCurLayer(CadDwg h, int on);
CAD_API int CadGetDrawOnlyCurLayer(CadDwg h);
CAD_API int CadSetWkt(CadDwg h, const char* wkt);
CAD_API int CadGetWkt(CadDwg h, char* buffer); /* CadGetWkt(h, NULL) bytes */
CAD_API void CadSetMouseTrackingCreation(CadDwg h, int v);
CAD_API int CadGetMouseTrackingCreation(CadDwg h);
CAD_API void CadSetMouseTrackingCreationDistance(CadDwg h, double v);
CAD_API double CadGetMouseTrackingCreationDistance(CadDwg h);
CAD_API void CadSetAlertOnTooFarDistEnabled(CadDwg h, int v);
CAD_API int CadGetAlertOnTooFarDistEnabled(CadDwg h);
CAD_API void CadAlertSetBestDistThreshold(CadDwg h, double v);
CAD_API double CadAlertGetBestDistThreshold(CadDwg h);
CAD_API void CadAlertSetMiddleDistThreshold(CadDwg h, double v);
CAD_API double CadAlertGetMiddleDistThreshold(CadDwg h);
CAD_API void CadAlertSetMiddleColor(CadDwg h, int v);
CAD_API int CadAlertGetMiddleColor(CadDwg h);
CAD_API void CadAlertSetWorstColor(CadDwg h, int v);
CAD_API int CadAlertGetWorstColor(CadDwg h);
CAD_API void CadSetPenUpEnabled(CadDwg h, int v);
CAD_API int CadIsPenUpEnabled(CadDwg h);
CAD_API void CadFilletSetRad(CadDwg h, double v);
CAD_API double CadFilletGetRad(CadDwg h);
CAD_API void CadSetSaveClouds(CadDwg h, int v);
CAD_API int CadGetSaveClouds(CadDwg h);
CAD_API void CadSetRenderingQLAS(CadDwg h, int v);
CAD_API int CadIsRenderingQLAS(CadDwg h);
CAD_API void CadVAAngleSetAngle(CadDwg h, double v);
CAD_API double CadVAAngleGetAngle(CadDwg h);
CAD_API void CadVAAngleSetMinDistance(CadDwg h, double v);
CAD_API double CadVAAngleGetMinDistance(CadDwg h);
CAD_API void CadVAModuleSetDistance(CadDwg h, double v);
CAD_API double CadVAModuleGetDistance(CadDwg h);
CAD_API void CadSnapSetOnlyPlanimetric(CadDwg h, int v);
CAD_API int CadSnapGetOnlyPlanimetric(CadDwg h);
CAD_API void CadSnapPutMode(CadDwg h, int v);
CAD_API int CadSnapGetMode(CadDwg h);
CAD_API void CadPolarPutDist(CadDwg h, double v);
CAD_API double CadPolarGetDist(CadDwg h);
CAD_API int CadSetSnapToCloudZMaxAllowedDist(CadDwg h, double d);
CAD_API double CadGetSnapToCloudZMaxAllowedDist(CadDwg h);
CAD_API void CadSnapPutOn(CadDwg h, int v);
CAD_API int CadSnapGetOn(CadDwg h);
CAD_API void CadPolarPutOn(CadDwg h, int v);
CAD_API int CadPolarGetOn(CadDwg h);
CAD_API void CadPolarPutDistOn(CadDwg h, int v);
CAD_API int CadPolarGetDistOn(CadDwg h);
CAD_API void CadPenUp(CadDwg h);
CAD_API void CadPenDown(CadDwg h);
CAD_API int CadPenIsUp(CadDwg h);
CAD_API int CadPenIsDown(CadDwg h);
CAD_API void CadVASetActive(CadDwg h, int on, int angle, int length);
CAD_API void CadVAGetActive(CadDwg h, int* on, int* angle, int* length);
CAD_API int CadSnapGetIndMode(CadDwg h);
CAD_API int CadSnapGetFoundMode(CadDwg h);
CAD_API void CadSnapSetEdgeVertex(CadDwg h, int v);
CAD_API int CadSnapGetEdgeVertex(CadDwg h);
CAD_API int CadSnapGetEdgeVertexCount(CadDwg h); /* vertices the edge vertex snap inserted */
CAD_API void CadPolarPutAbs(CadDwg h, int abs);
CAD_API int CadPolarGetAbs(CadDwg h);
CAD_API void CadPolarPutInc(CadDwg h, int code);
CAD_API int CadPolarGetInc(CadDwg h);
CAD_API int CadPolarAddAngle(CadDwg h, double degrees);
CAD_API int CadPolarDelAngle(CadDwg h, int index);
CAD_API double CadPolarGetAngle(CadDwg h, int index);
CAD_API int CadPolarGetNumAng(CadDwg h);
CAD_API void CadGridPutSize(CadDwg h, double x, double y, double z);
CAD_API double CadGridGetSize(CadDwg h, double* x, double* y, double* z);
CAD_API void CadGridPutBoldStep(CadDwg h, int x, int y, int z);
CAD_API void CadGridGetBoldStep(CadDwg h, int* x, int* y, int* z);
CAD_API void CadGridPutShow(CadDwg h, int on);
CAD_API int CadGridGetShow(CadDwg h);
CAD_API void CadGridPutSnap(CadDwg h, int on);
CAD_API int CadGridGetSnap(CadDwg h);
CAD_API void CadGridPutLevel(CadDwg h, int on);
CAD_API int CadGridGetLevel(CadDwg h);
/* The normal (which 0) or bold grid colour, an RGB value; white draws by inverting what lies below. */
CAD_API void CadGridPutColor(CadDwg h, int which, int color);
CAD_API int CadGridGetColor(CadDwg h, int which);
CAD_API void CadGridPutType(CadDwg h, int which, int type);
CAD_API int CadGridGetType(CadDwg h, int which);
CAD_API int CadGetNumEntities(CadDwg h);
CAD_API int CadCountEntities(CadDwg h);
CAD_API CadDispList CadGetDispList(CadDwg h); /* (CadDispList)-1 for a NULL drawing */
CAD_API void CadGetExtentRect(CadDwg h, double* xmin, double* ymin, double* xmax, double* ymax);
/* For a caller that saves the drawing and reads only CadGetExtentRect (a converter):
 * nonzero has regenerations with no window keep the page's extents per run of
 * entities of a layer rather than per entity. A paint or pick builds the records. */
CAD_API void CadPutExtentsOnly(CadDwg h, int on);
// The drawing's extents over its layers (all zero when it has none).
CAD_API double CadGetExtentXmin(CadDwg h);
CAD_API double CadGetExtentYmin(CadDwg h);
CAD_API double CadGetExtentZmin(CadDwg h);
CAD_API double CadGetExtentXmax(CadDwg h);
CAD_API double CadGetExtentYmax(CadDwg h);
CAD_API double CadGetExtentZmax(CadDwg h);
CAD_API double CadGetExtentLeft(CadDwg h);
CAD_API double CadGetExtentBottom(CadDwg h);
CAD_API double CadGetExtentRight(CadDwg h);
CAD_API double CadGetExtentTop(CadDwg h);
CAD_API void CadGetWinRect(CadDwg h, double* xmin, double* ymin, double* xmax, double* ymax);
CAD_API double CadGetWinLeft(CadDwg h);
CAD_API double CadGetWinBottom(CadDwg h);
CAD_API double CadGetWinRight(CadDwg h);
CAD_API double CadGetWinTop(CadDwg h);
// The closed outline around (x, y) over the lines and polylines shown: x, y
// pairs, the first point repeated at the end, at most 100,000 points. The array
// is the library's: *points must be NULL or the array of an earlier call, which
// this call frees (a call with h NULL only frees).
CAD_API int CadGetOutlineByInnerPoint(CadDwg h, double x, double y, double** points, int* count);
/* Marks start .. start + length along the display of a polyline (sizes taken as
   absolute values); kind is the mark's id. 1 when the mark was made. */
CAD_API int CadSetPlineMark(CadDwg h, int kind, CadEnt ent, double start, double length, int a, int b, int c);
CAD_API int CadSetLockZ(CadDwg h, int lock, double z);
CAD_API int CadGetLockZ(CadDwg h, double* z);
CAD_API int CadSetUCSElevation(CadDwg h, double z);
CAD_API int CadSetPlaneRepresentationType(CadDwg h, int type);
CAD_API int CadGetPlaneRepresentationType(CadDwg h);
CAD_API void CadAxesSetVisible(CadDwg h, int on);
CAD_API int CadAxesGetVisible(CadDwg h);
CAD_API void CadAxesSetOffset(CadDwg h, long long packed);
CAD_API long long CadAxesGetOffset(CadDwg h);
CAD_API double vuScalePoint(double* x, double* y, double* z, double bx, double by, double bz, double fx, double fy, double fz);
CAD_API double vuNormalizeAngle(double a);
CAD_API char* vuNumToStr(double value, char* buffer, int decimals, int trim, int); /* 64 bytes */
CAD_API int vuCompress(void*, ...);
CAD_API int vuExpand(void*, ...);
/* ---- end of settings: process-wide, by number, per drawing; grid, snap, polar tracking ---- */

/* ---- navigation view ---- */
CAD_API CadHwnd CadNavCreate(CadHwnd parent, int x, int y, int width, int height, int flags);
CAD_API int CadNavGetParam(int id);
CAD_API int CadNavResize(int x, int y, int width, int height);
CAD_API void CadNavReturnFocus(int on, CadHwnd target);
CAD_API int CadNavSetLink(CadHwnd cad_window);
/* ---- end of navigation view ---- */

/* ---- arcs, lines, points, texts; current text settings ---- */
CAD_API void CadArcGetCenter(CadEnt e, double* x, double* y, double* z);
CAD_API double CadArcGetCenterX(CadEnt e);
CAD_API double CadArcGetCenterY(CadEnt e);
CAD_API double CadArcGetCenterZ(CadEnt e);
CAD_API double CadArcGetRadius(CadEnt e);
CAD_API double CadArcGetRadHor(CadEnt e);
CAD_API double CadArcGetRadVer(CadEnt e);
CAD_API double CadArcGetStartAngle(CadEnt e);
CAD_API double CadArcGetAngle(CadEnt e);
CAD_API double CadArcGetRotAngle(CadEnt e);
CAD_API int CadArcGetSector(CadEnt e);
CAD_API int CadArcGetType(CadEnt e);
CAD_API void CadArcPutCenter(CadEnt e, double x, double y, double z);
CAD_API void CadArcPutCenterX(CadEnt e, double v);
CAD_API void CadArcPutCenterY(CadEnt e, double v);
CAD_API void CadArcPutCenterZ(CadEnt e, double v);
CAD_API void CadArcPutRadius(CadEnt e, double r);
CAD_API void CadArcPutRadHor(CadEnt e, double r);
CAD_API void CadArcPutRadVer(CadEnt e, double r);
CAD_API void CadArcPutStartAngle(CadEnt e, double a);
CAD_API void CadArcPutAngle(CadEnt e, double a);
CAD_API void CadArcPutRotAngle(CadEnt e, double a);
CAD_API void CadArcPutSector(CadEnt e, int on);
CAD_API void CadLineGetPoint1(CadEnt e, double* x, double* y, double* z);
CAD_API double CadLineGetX1(CadEnt e);
CAD_API double CadLineGetY1(CadEnt e);
CAD_API double CadLineGetZ1(CadEnt e);
CAD_API void CadLinePutPoint1(CadEnt e, double x, double y, double z);
CAD_API void CadLinePutX1(CadEnt e, double v);
CAD_API void CadLinePutY1(CadEnt e, double v);
CAD_API void CadLinePutZ1(CadEnt e, double v);
CAD_API void CadLineGetPoint2(CadEnt e, double* x, double* y, double* z);
CAD_API double CadLineGetX2(CadEnt e);
CAD_API double CadLineGetY2(CadEnt e);
CAD_API double CadLineGetZ2(CadEnt e);
CAD_API void CadLinePutPoint2(CadEnt e, double x, double y, double z);
CAD_API void CadLinePutX2(CadEnt e, double v);
CAD_API void CadLinePutY2(CadEnt e, double v);
CAD_API void CadLinePutZ2(CadEnt e, double v);
CAD_API void CadPointGetCoord(CadEnt e, double* x, double* y, double* z);
CAD_API double CadPointGetX(CadEnt e);
CAD_API double CadPointGetY(CadEnt e);
CAD_API double CadPointGetZ(CadEnt e);
CAD_API void CadPointPutCoord(CadEnt e, double x, double y, double z);
CAD_API void CadPointPutX(CadEnt e, double v);
CAD_API void CadPointPutY(CadEnt e, double v);
CAD_API void CadPointPutZ(CadEnt e, double v);
CAD_API int CadPointGetStyleID(CadEnt e);
CAD_API void CadPointPutStyleID(CadEnt e, int id);
CAD_API int CadPointGetText(CadEnt e, char* buffer); /* 255 bytes */
CAD_API int CadPointPutText(CadEnt e, const char* text);
CAD_API double CadPointGetBlockAngle(CadEnt e);
CAD_API double CadPointGetTextAngle(CadEnt e);
CAD_API void CadPointPutBlockAngle(CadEnt e, double a);
CAD_API void CadPointPutTextAngle(CadEnt e, double a);
CAD_API void CadPointGetTextOffset(CadEnt e, double* dx, double* dy, double* dz);
CAD_API void CadPointPutTextOffset(CadEnt e, double dx, double dy, double dz);
CAD_API double CadPointGetTextX(CadEnt e);
CAD_API double CadPointGetTextY(CadEnt e);
CAD_API void CadPointPutTextX(CadEnt e, double v);
CAD_API void CadPointPutTextY(CadEnt e, double v);
CAD_API void CadTextGetPoint0(CadEnt e, double* x, double* y, double* z);
CAD_API void CadTextGetPoint(CadEnt e, double* x, double* y, double* z);
CAD_API double CadTextGetX(CadEnt e);
CAD_API double CadTextGetY(CadEnt e);
CAD_API double CadTextGetZ(CadEnt e);
CAD_API void CadTextPutPoint(CadEnt e, double x, double y, double z);
CAD_API void CadTextPutX(CadEnt e, double v);
CAD_API void CadTextPutY(CadEnt e, double v);
CAD_API void CadTextPutZ(CadEnt e, double v);
CAD_API void CadTextPutHeight(CadEnt e, double v);
CAD_API void CadTextPutWidth(CadEnt e, double v);
CAD_API void CadTextPutAngle(CadEnt e, double v);
CAD_API void CadTextPutOblique(CadEnt e, double v);
CAD_API void CadTextPutStyleID(CadEnt e, uint32_t v);
CAD_API void CadTextPutBackward(CadEnt e, int v);
CAD_API void CadTextPutUpsideDown(CadEnt e, int v);
CAD_API double CadTextGetHeight(CadEnt e);
CAD_API double CadTextGetWidth(CadEnt e);
CAD_API double CadTextGetAngle(CadEnt e);
CAD_API double CadTextGetOblique(CadEnt e);
CAD_API uint32_t CadTextGetStyleID(CadEnt e);
CAD_API int CadTextGetBackward(CadEnt e);
CAD_API int CadTextGetUpsideDown(CadEnt e);
CAD_API int CadTextGetAlign(CadEnt e);
CAD_API void CadTextPutAlign(CadEnt e, int code);
CAD_API int CadTextGetText(CadEnt e, char* buffer, int size);
CAD_API int CadTextPutText(CadEnt e, const char* text);
CAD_API int CadTextGetLen(CadEnt e);
CAD_API double CadTextGetBoxWidth(CadEnt e);
CAD_API void CadTextGetXAxis(CadEnt e, double* x, double* y, double* z);
CAD_API void CadTextGetYAxis(CadEnt e, double* x, double* y, double* z);
CAD_API void CadTextSetXAxis(CadEnt e, double x, double y, double z);
CAD_API void CadTextSetYAxis(CadEnt e, double x, double y, double z);
CAD_API double CadSetTextHeight(CadDwg h, double v);
CAD_API double CadSetTextWidth(CadDwg h, double v);
CAD_API double CadSetTextRotAngle(CadDwg h, double v);
CAD_API double CadSetTextOblique(CadDwg h, double degrees);
CAD_API int CadSetTextAlign(CadDwg h, int code);
CAD_API int CadSetTextBackward(CadDwg h, int on);
CAD_API int CadSetTextUpsideDown(CadDwg h, int on);
/* ---- end of arcs, lines, points, texts; current text settings ---- */
/* ---- attribute definitions and attributes (angles in radians), custom entities ---- */
CAD_API void CadAttGetPoint(CadEnt e, double* x, double* y, double* z);
CAD_API void CadAttPutPoint(CadEnt e, double x, double y, double z);
CAD_API double CadAttGetHeight(CadEnt e);
CAD_API void CadAttPutHeight(CadEnt e, double v);
CAD_API double CadAttGetWidth(CadEnt e);
CAD_API void CadAttPutWidth(CadEnt e, double v);
CAD_API double CadAttGetAngle(CadEnt e);
CAD_API void CadAttPutAngle(CadEnt e, double v);
CAD_API double CadAttGetOblique(CadEnt e);
CAD_API void CadAttPutOblique(CadEnt e, double v);
CAD_API int CadAttGetAlign(CadEnt e);
CAD_API void CadAttPutAlign(CadEnt e, int code);
CAD_API uint32_t CadAttGetStyleID(CadEnt e);
CAD_API void CadAttPutStyleID(CadEnt e, uint32_t id);
CAD_API int CadAttGetBackward(CadEnt e);
CAD_API void CadAttPutBackward(CadEnt e, int on);
CAD_API int CadAttGetUpsideDown(CadEnt e);
CAD_API void CadAttPutUpsideDown(CadEnt e, int on);
CAD_API int CadAttGetMode(CadEnt e);
CAD_API void CadAttPutMode(CadEnt e, int mode);
/* Multibyte copies; a size below 1 returns the bytes needed (with the zero). */
CAD_API int CadAttGetTag(CadEnt e, char* buffer, int size);
CAD_API int CadAttGetPrompt(CadEnt e, char* buffer, int size);
CAD_API int CadAttGetDefValue(CadEnt e, char* buffer, int size);
CAD_API int CadAttGetValue(CadEnt e, char* buffer, int size);
CAD_API int CadAttPutTag(CadEnt e, const char* text); /* upper-cased, blanks to underscores, 64 at most */
CAD_API int CadAttPutPrompt(CadEnt e, const char* text);
CAD_API int CadAttPutDefValue(CadEnt e, const char* text);
CAD_API int CadAttPutValue(CadEnt e, const char* text);
CAD_API int CadCustomGetType(CadEnt e);
CAD_API int CadCustomGetSize(CadEnt e);
CAD_API void CadCustomGetData(CadEnt e, void* buffer); /* CadCustomGetSize bytes */
CAD_API int CadCustomPutData(CadEnt e, const void* data, int size);
/* ---- end of attribute definitions and attributes, custom entities ---- */

/* ---- direct drawing inside the Paint, command-tool and custom-entity callbacks (angles in radians) ---- */
CAD_API void CadDrawAddVertex(double x, double y, double z);
CAD_API void CadDrawPolyline(void);
CAD_API void CadDrawLine(double x1, double y1, double z1, double x2, double y2, double z2);
/* A UTF-8 text at the point in the current text style, height, width factor,
 * rotation and alignment of the drawing. */
CAD_API void CadDrawText(CadDwg dwg, const char* text, double x, double y, double z);
CAD_API void CadDrawPolygon(void);
CAD_API void CadDrawPolyPolyline(const int* runs, int count);
CAD_API void CadDrawPolyPolygon(const int* rings, int count);
CAD_API void CadDrawPoint(double x, double y, double z, int flags, double size);
CAD_API void CadDrawBlock(CadDwg h, CadBlock block, double x, double y, double z, double sx, double sy, double sz, double angle);
CAD_API int CadDrawGenArc(double cx, double cy, double cz, double r, double start, double sweep, int quality, CadPoint3 normal);
CAD_API int CadDrawGenArcA(double cx, double cy, double cz, double r, double start, double sweep, int quality, const double* normal);
CAD_API int CadDrawGenCircle(double cx, double cy, double cz, double r, int quality, CadPoint3 normal);
CAD_API int CadDrawGenCircleA(double cx, double cy, double cz, double r, int quality, const double* normal);
CAD_API void CadDrawSet(int type, int value);
CAD_API CadHdc CadDrawGetDC(void);
/* ---- end of direct drawing inside the Paint, command-tool and custom-entity callbacks (angles in radians) ---- */

/* ---- printing (PDF pages through the host's save dialog), bitmaps, recent files, accelerators ---- */
/* CadPrint without a device context asks the host's save dialog for a PDF file (cancel: 0);
 * with one it renders the page into that surface. CadRasterize writes a 24-bit BMP.
 * CadRecentDialog shows the list in the recent files dialog (through the host's popup menu without a
 * dialog host); its buffer holds 256 bytes; choice, when given, is an option shown as a check box and
 * given back on OK. */
CAD_API int CadPrint(CadDwg h, int stamp, CadHdc dc);
CAD_API int CadPrintSetup(CadHwnd);
CAD_API void CadPrintPutColor(int color);
CAD_API int CadPrintGetColor(void);
CAD_API void CadPrintPutCopies(int n);
CAD_API int CadPrintGetCopies(void);
CAD_API void CadPrintPutOffset(double x, double y);
CAD_API void CadPrintGetOffset(double* x, double* y);
CAD_API void CadPrintPutRect(double xmin, double ymin, double xmax, double ymax);
CAD_API void CadPrintGetRect(double* xmin, double* ymin, double* xmax, double* ymax);
CAD_API double CadPrintPutScale(double s);
CAD_API double CadPrintGetScale(void);
CAD_API void CadPrintPutScaleLW(int on);
CAD_API int CadPrintGetScaleLW(void);
CAD_API void CadPrintPutStampColor(int c);
CAD_API int CadPrintGetStampColor(void);
CAD_API void CadPrintPutStampPos(int p);
CAD_API int CadPrintGetStampPos(void);
CAD_API double CadPrintPutStampSize(double s);
CAD_API double CadPrintGetStampSize(void);
CAD_API void CadPrintPutStampText(const char* a, const char* b);
CAD_API void CadPrintGetStampText(char* a, char* b);
CAD_API void CadPrintPutOrient(int o);
CAD_API int CadPrintGetOrient(void);
CAD_API double CadPrintGetPaperW(void);
CAD_API double CadPrintGetPaperH(void);
CAD_API double CadPrintGetPaperSize(double* w, double* h);
CAD_API int CadRasterize(CadDwg h, const char* path, double xmin, double ymin, double xmax, double ymax, double factor);
CAD_API int CadRecentLoad(const char* path);
CAD_API int CadRecentAdd(const char* path);
CAD_API int CadRecentSave(void);
CAD_API int CadRecentDialog(CadHwnd owner, char* buffer, int* choice); /* 256 bytes */
CAD_API int CadAccelSetKey(int command, int key, int mods);
CAD_API void CadAccelSetDefault(void);
/* ---- end of printing (PDF pages through the host's save dialog), bitmaps, recent files, accelerators ---- */

/* ---- context menus 1..8 ---- */
CAD_API int CadMenuAdd(int menu, const char* text, int command);
CAD_API void CadMenuClear(int menu);
/* ---- end of context menus 1..8 ---- */

/* ---- The host's picking tools ---- */
/* The host's picking functions start a tool and wait for its end by calling the
   host's event loop: the pump runs one round of it (forwarding input to the
   engine) and returns 0 to stop the wait. Without a pump they return 0 at once.
   Points are x, y, z triples in world coordinates; 0 when cancelled or incomplete. */
CAD_API void CadSetMessagePump(int (*pump)(void* user), void* user);
CAD_API int CadToolGetPickedPoint(CadDwg dwg, double* x, double* y, double* z);
CAD_API int CadToolGetPickedLine(CadDwg dwg, const double* first3, double* out1, double* out2);
CAD_API int CadToolGetPickedRect(CadDwg dwg, double* corner1, double* corner2);
/* flag nonzero: point3 (z ignored) is the centre; returns the lower corner in point3, the upper in out3. */
CAD_API int CadToolGetPickedSquare(CadDwg dwg, double* point3, double* out3, int flag);
/* *pts and *count: null and 0, or the array of a previous call (freed here); on
   success a new array of *count blocks of 3 doubles (malloc; free each, then the array). */
CAD_API int CadToolGetPickedPoly(CadDwg dwg, double*** pts, int* count);
/* Runs the selection command and returns the selected entities of the listed
   types (all with nTypes 0); the array is the engine's and the next call frees it. */
CAD_API int CadToolGetSelectedEntities(CadDwg h, const int* types, unsigned nTypes, unsigned command, CadEnt** out,
                                       unsigned* count);
/* As CadToolGetPickedPoly with blocks of 6 doubles: the two points of each couple. */
CAD_API int CadToolGetPickedPointsCouples(CadDwg dwg, double*** couples, int* count);
/* A width x height rectangle turned by angle (radians) follows the cursor (base3 optional); the clicked point. */
CAD_API int CadToolArrangeRect(CadDwg dwg, const double* base3, double width, double height, double angle,
                               double* out3);

/* ---- interface completeness: these accept any arguments and do nothing ---- */
#define CAD_ZERO_EXPORT_DECL(name) CAD_API intptr_t name(void*, ...);
#define CAD_VOID_EXPORT_DECL(name) CAD_API void name(void*, ...);
CAD_ZERO_EXPORT_DECL(CadAddCloud)
CAD_ZERO_EXPORT_DECL(CadAddCloudByPolyData)
CAD_ZERO_EXPORT_DECL(CadAddCylinder)
CAD_ZERO_EXPORT_DECL(CadAddEllipsoid)
CAD_ZERO_EXPORT_DECL(CadAddExtrudedModel)
CAD_ZERO_EXPORT_DECL(CadAddImage)
CAD_ZERO_EXPORT_DECL(CadAddImageA)
CAD_ZERO_EXPORT_DECL(CadAddImageGDAL)
CAD_ZERO_EXPORT_DECL(CadAddImageGDALHandler)
CAD_ZERO_EXPORT_DECL(CadAddImageGDALHandlerPos)
CAD_ZERO_EXPORT_DECL(CadAddImageMem)
CAD_ZERO_EXPORT_DECL(CadAddImageOpenCV)
CAD_ZERO_EXPORT_DECL(CadAddQLAS)
CAD_ZERO_EXPORT_DECL(CadAddSphere)
CAD_ZERO_EXPORT_DECL(CadAddStereoImage)
CAD_ZERO_EXPORT_DECL(CadAddStereoImageWithOrientationINTEST)
CAD_ZERO_EXPORT_DECL(CadAddStereoImageWithTervoOrientation)
CAD_ZERO_EXPORT_DECL(CadCloudDelaunay2D)
CAD_ZERO_EXPORT_DECL(CadCloudGetVtkHandler)
CAD_ZERO_EXPORT_DECL(CadConvertAcadFile)
CAD_ZERO_EXPORT_DECL(CadCountStereoImage)
CAD_ZERO_EXPORT_DECL(CadDeleteStereoImage)
CAD_ZERO_EXPORT_DECL(CadGetADS40PreferredStereoPair)
CAD_ZERO_EXPORT_DECL(CadGetBestStereoPair)
CAD_ZERO_EXPORT_DECL(CadGetClassificationColor)
CAD_ZERO_EXPORT_DECL(CadGetClassificationFilter)
CAD_ZERO_EXPORT_DECL(CadGetClassificationName)
CAD_ZERO_EXPORT_DECL(CadGetCollimationsDwg)
CAD_ZERO_EXPORT_DECL(CadGetDrawEntitiesVerts)
CAD_ZERO_EXPORT_DECL(CadGetEpipolarEnabled)
CAD_ZERO_EXPORT_DECL(CadGetFirstStereoImage)
CAD_ZERO_EXPORT_DECL(CadGetFlightPlanDwg)
CAD_ZERO_EXPORT_DECL(CadGetLeftStereoImage)
CAD_ZERO_EXPORT_DECL(CadGetMasterDwg)
CAD_ZERO_EXPORT_DECL(CadGetNearestImageToImage)
CAD_ZERO_EXPORT_DECL(CadGetNearestImageToPoint)
CAD_ZERO_EXPORT_DECL(CadGetNextStereoImage)
CAD_ZERO_EXPORT_DECL(CadGetPen)
CAD_ZERO_EXPORT_DECL(CadGetRightStereoImage)
CAD_ZERO_EXPORT_DECL(CadGetStereoEpipolar)
CAD_ZERO_EXPORT_DECL(CadGetStereoImageByID)
CAD_ZERO_EXPORT_DECL(CadGetStereoImageByName)
CAD_ZERO_EXPORT_DECL(CadGetTrackballMoving)
CAD_ZERO_EXPORT_DECL(CadGetVisibleRasters)
CAD_ZERO_EXPORT_DECL(CadImageGetGDALHandler)
CAD_ZERO_EXPORT_DECL(CadImageGetOpenCVHandler)
CAD_ZERO_EXPORT_DECL(CadImageGetProjection)
CAD_ZERO_EXPORT_DECL(CadImageGetProjectionA)
CAD_ZERO_EXPORT_DECL(CadImageGetProjectionMat)
CAD_ZERO_EXPORT_DECL(CadImageGetProjectionMatA)
CAD_ZERO_EXPORT_DECL(CadImagePutProjection)
CAD_ZERO_EXPORT_DECL(CadImagePutProjectionA)
CAD_ZERO_EXPORT_DECL(CadImagePutProjectionMat)
CAD_ZERO_EXPORT_DECL(CadImagePutProjectionMatA)
CAD_ZERO_EXPORT_DECL(CadLeaderGetSpline)
CAD_ZERO_EXPORT_DECL(CadPluginImageRead)
CAD_ZERO_EXPORT_DECL(CadQLASGetQLASHandler)
CAD_ZERO_EXPORT_DECL(CadSetADS40PreferredStereoPair)
CAD_ZERO_EXPORT_DECL(CadSetStereoPair)
CAD_ZERO_EXPORT_DECL(CadStealthMouseGetParent)
CAD_ZERO_EXPORT_DECL(CadStealthMouseGetType)
CAD_ZERO_EXPORT_DECL(CadStealthMouseIsActive)
CAD_ZERO_EXPORT_DECL(CadStealthMouseSetParent)
CAD_ZERO_EXPORT_DECL(CadStereoChangePair)
CAD_ZERO_EXPORT_DECL(CadStereoExcludePair)
CAD_ZERO_EXPORT_DECL(CadStereoGetCurrentSensorType)
CAD_ZERO_EXPORT_DECL(CadStereoGetDrawCorrCoeffOnCursor)
CAD_ZERO_EXPORT_DECL(CadStereoGetDrawZValueOnCursor)
CAD_ZERO_EXPORT_DECL(CadStereoGetLineTypesVisible)
CAD_ZERO_EXPORT_DECL(CadStereoGetMonoBlendWindowSize)
CAD_ZERO_EXPORT_DECL(CadStereoGetNavigationType)
CAD_ZERO_EXPORT_DECL(CadStereoGetPair)
CAD_ZERO_EXPORT_DECL(CadStereoGetPairOverlapCentralAreaVisible)
CAD_ZERO_EXPORT_DECL(CadStereoGetPresetZoomToCall)
CAD_ZERO_EXPORT_DECL(CadStereoGetSelectPairsFromSameStrip)
CAD_ZERO_EXPORT_DECL(CadStereoGetShowImages)
CAD_ZERO_EXPORT_DECL(CadStereoGetShowOverlay)
CAD_ZERO_EXPORT_DECL(CadStereoGetUseShiftToElev)
CAD_ZERO_EXPORT_DECL(CadStereoIsPairLocked)
CAD_ZERO_EXPORT_DECL(CadStereoIsPseudoscopic)
CAD_ZERO_EXPORT_DECL(CadStereoLockPair)
CAD_ZERO_EXPORT_DECL(CadStereoPairVisitPoint)
CAD_ZERO_EXPORT_DECL(CadStereoSetNavigationType)
CAD_ZERO_EXPORT_DECL(CadStereoSetPair)
CAD_ZERO_EXPORT_DECL(CadStereoVisitPoint)
CAD_ZERO_EXPORT_DECL(CadTrackBallGetParent)
CAD_ZERO_EXPORT_DECL(CadTrackBallIsActive)
CAD_ZERO_EXPORT_DECL(CadTrackBallSetParent)
CAD_VOID_EXPORT_DECL(CadCloudCoordCloudToModel)
CAD_VOID_EXPORT_DECL(CadCloudCoordModelToCloud)
CAD_VOID_EXPORT_DECL(CadCloudGetFile)
CAD_VOID_EXPORT_DECL(CadCloudGetPoint)
CAD_VOID_EXPORT_DECL(CadCloudRender)
CAD_VOID_EXPORT_DECL(CadImageCoordImageToModel)
CAD_VOID_EXPORT_DECL(CadImageCoordImageToPixel)
CAD_VOID_EXPORT_DECL(CadImageCoordImageToPixelA)
CAD_VOID_EXPORT_DECL(CadImageCoordModelToImage)
CAD_VOID_EXPORT_DECL(CadImageCoordModelToPixel)
CAD_VOID_EXPORT_DECL(CadImageCoordModelToPixelA)
CAD_VOID_EXPORT_DECL(CadImageCoordPixelToImage)
CAD_VOID_EXPORT_DECL(CadImageCoordPixelToImageA)
CAD_VOID_EXPORT_DECL(CadImageCoordPixelToModel)
CAD_VOID_EXPORT_DECL(CadImageCoordPixelToModelA)
CAD_VOID_EXPORT_DECL(CadImagePutFile)
CAD_VOID_EXPORT_DECL(CadImagePutGDALHandler)
CAD_VOID_EXPORT_DECL(CadImagePutOpenCVHandler)
CAD_VOID_EXPORT_DECL(CadImageSetXAxis)
CAD_VOID_EXPORT_DECL(CadImageSetYAxis)
CAD_VOID_EXPORT_DECL(CadLeaderPutSpline)
CAD_VOID_EXPORT_DECL(CadPlineGetEndTan)
CAD_VOID_EXPORT_DECL(CadPlineGetStartTan)
CAD_VOID_EXPORT_DECL(CadQLASCoordModelToQLAS)
CAD_VOID_EXPORT_DECL(CadQLASCoordQLASToModel)
CAD_VOID_EXPORT_DECL(CadQLASGetFile)
CAD_VOID_EXPORT_DECL(CadQLASGetPoint)
CAD_VOID_EXPORT_DECL(CadQLASRender)
CAD_VOID_EXPORT_DECL(CadRenderAllClouds)
CAD_VOID_EXPORT_DECL(CadRenderAllQLAS)
CAD_VOID_EXPORT_DECL(CadSetCollimationsDwg)
CAD_VOID_EXPORT_DECL(CadSetDrawEntitiesVerts)
CAD_VOID_EXPORT_DECL(CadSetDwgVersion)
CAD_VOID_EXPORT_DECL(CadSetDxfVersion)
CAD_VOID_EXPORT_DECL(CadSetEpipolarEnabled)
CAD_VOID_EXPORT_DECL(CadSetFlightPlanDwg)
CAD_VOID_EXPORT_DECL(CadSetLeftEyeDeltaPt)
CAD_VOID_EXPORT_DECL(CadSetLeftEyeScale)
CAD_VOID_EXPORT_DECL(CadSetMasterDwg)
CAD_VOID_EXPORT_DECL(CadSetRightEyeDeltaPt)
CAD_VOID_EXPORT_DECL(CadSetRightEyeScale)
CAD_VOID_EXPORT_DECL(CadStereoGetAvailablePairs)
CAD_VOID_EXPORT_DECL(CadStereoGetBackgroundCloud)
CAD_VOID_EXPORT_DECL(CadStereoGetExcludedPairs)
CAD_VOID_EXPORT_DECL(CadStereoGetPairOverlapCentralArea)
CAD_VOID_EXPORT_DECL(CadStereoInvertEyes)
CAD_VOID_EXPORT_DECL(CadStereoSetAutoZDeltaZ)
CAD_VOID_EXPORT_DECL(CadStereoSetAvailablePairs)
CAD_VOID_EXPORT_DECL(CadStereoSetBackgroundCloud)
CAD_VOID_EXPORT_DECL(CadStereoSetCurrentSensorType)
CAD_VOID_EXPORT_DECL(CadStereoSetDrawCorrCoeffOnCursor)
CAD_VOID_EXPORT_DECL(CadStereoSetDrawZValueOnCursor)
CAD_VOID_EXPORT_DECL(CadStereoSetLineTypesVisible)
CAD_VOID_EXPORT_DECL(CadStereoSetMonoBlendWindowSize)
CAD_VOID_EXPORT_DECL(CadStereoSetPairOverlapCentralAreaVisible)
CAD_VOID_EXPORT_DECL(CadStereoSetPresetZoom1)
CAD_VOID_EXPORT_DECL(CadStereoSetPresetZoom2)
CAD_VOID_EXPORT_DECL(CadStereoSetPresetZoom3)
CAD_VOID_EXPORT_DECL(CadStereoSetPresetZoom4)
CAD_VOID_EXPORT_DECL(CadStereoSetPresetZoom5)
CAD_VOID_EXPORT_DECL(CadStereoSetPresetZoomToCall)
CAD_VOID_EXPORT_DECL(CadStereoSetPseudoscopic)
CAD_VOID_EXPORT_DECL(CadStereoSetSelectPairsFromSameStrip)
CAD_VOID_EXPORT_DECL(CadStereoSetShowImages)
CAD_VOID_EXPORT_DECL(CadStereoSetShowOverlay)
CAD_VOID_EXPORT_DECL(CadStereoSetUseShiftToElev)
CAD_VOID_EXPORT_DECL(CadWinStealthVMouseButton1Down)
CAD_VOID_EXPORT_DECL(CadWinStealthVMouseButton1Up)
CAD_VOID_EXPORT_DECL(CadWinStealthVMouseButton2Down)
CAD_VOID_EXPORT_DECL(CadWinStealthVMouseButton2Up)
CAD_VOID_EXPORT_DECL(CadWinStealthVMouseButton3Down)
CAD_VOID_EXPORT_DECL(CadWinStealthVMouseButton3Up)
CAD_VOID_EXPORT_DECL(CadWinStealthVMouseButton4Down)
CAD_VOID_EXPORT_DECL(CadWinStealthVMouseButton4Up)
CAD_VOID_EXPORT_DECL(CadWinStealthVMouseButtonEDown)
CAD_VOID_EXPORT_DECL(CadWinStealthVMouseButtonEUp)
CAD_VOID_EXPORT_DECL(CadWinStealthVMouseButtonNDown)
CAD_VOID_EXPORT_DECL(CadWinStealthVMouseButtonNUp)
CAD_VOID_EXPORT_DECL(CadWinStealthVMouseButtonSDown)
CAD_VOID_EXPORT_DECL(CadWinStealthVMouseButtonSUp)
CAD_VOID_EXPORT_DECL(CadWinStealthVMouseButtonWDown)
CAD_VOID_EXPORT_DECL(CadWinStealthVMouseButtonWUp)
CAD_VOID_EXPORT_DECL(CadWinStealthVMouseMove)
CAD_VOID_EXPORT_DECL(CadWinTrackBallButton1Down)
CAD_VOID_EXPORT_DECL(CadWinTrackBallButton1Up)
CAD_VOID_EXPORT_DECL(CadWinTrackBallButton2Down)
CAD_VOID_EXPORT_DECL(CadWinTrackBallButton2Up)
CAD_VOID_EXPORT_DECL(CadWinTrackBallMove)

/* ---- texts into a buffer of the caller's size ----
 * Each returns the bytes the whole text needs with its terminating zero, and
 * writes at most capacity bytes: the text cut at a character boundary and the
 * zero. A NULL buffer or a capacity of 0 only asks. The forms without a size
 * above remain for callers that give the documented buffer sizes. */
CAD_API int CadGetFileNameSized(CadDwg, char* buffer, int capacity);
CAD_API int CadGetShortFileNameSized(CadDwg, char* buffer, int capacity);
CAD_API int CadGetDefaultDirSized(char* buffer, int capacity);
CAD_API int CadGetWktSized(CadDwg h, char* buffer, int capacity);
CAD_API int CadGetVersionSized(char* buffer, int capacity); /* "6.0.61"; CadGetVersion(NULL) gives the number */
CAD_API int CadImageGetFileSized(CadEnt image, char* buffer, int capacity);
CAD_API int CadHatchGetPatternSized(CadEnt e, char* buffer, int capacity);
CAD_API int vuNumToStrSized(double value, char* buffer, int capacity, int decimals, int trim);
CAD_API int CadBlockGetNameSized(CadBlock rec, char* buffer, int capacity);
CAD_API int CadDimStyleGetNameSized(CadDimStyle rec, char* buffer, int capacity);
CAD_API int CadLayerGetNameSized(CadLayer rec, char* buffer, int capacity);
CAD_API int CadLinetypeGetNameSized(CadLinetype rec, char* buffer, int capacity);
CAD_API int CadMlineStyleGetNameSized(CadMlineStyle rec, char* buffer, int capacity);
CAD_API int CadPageGetNameSized(CadPage rec, char* buffer, int capacity);
CAD_API int CadPntStyleGetNameSized(CadPntStyle rec, char* buffer, int capacity);
CAD_API int CadTStyleGetNameSized(CadTStyle rec, char* buffer, int capacity);
CAD_API int CadLinetypeGetDescrSized(CadLinetype r, char* buffer, int capacity);
CAD_API int CadLinetypeGetDataSized(CadLinetype r, char* buffer, int capacity);
CAD_API int CadPntStyleGetFontSized(CadPntStyle r, char* buffer, int capacity);
CAD_API int CadTStyleGetFontSized(CadTStyle r, char* buffer, int capacity);
CAD_API int CadDimStyleGetPrefixSized(CadDimStyle r, char* buffer, int capacity);
CAD_API int CadDimStyleGetSuffixSized(CadDimStyle r, char* buffer, int capacity);
CAD_API int CadPointGetTextSized(CadEnt e, char* buffer, int capacity);
CAD_API int CadDimGetTextSized(CadEnt e, char* buffer, int capacity);
CAD_API int CadHatchGetNameSized(CadEnt e, char* buffer, int capacity);
CAD_API int CadXrefGetFileSized(CadEnt e, char* buffer, int capacity);
CAD_API int CadGetErrorStrSized(int code, char* buffer, int capacity);
/* One of the print stamp's two text lines (0 or 1). */
CAD_API int CadPrintGetStampTextSized(int line, char* buffer, int capacity);
/* The file dialogs and the recent files dialog put a whole path or none: 1 when
 * a path was chosen and fits, 0 when dismissed or when it would not fit. */
CAD_API int CadDialogOpenFileSized(CadHwnd parent, char* path, int capacity);
CAD_API int CadDialogSaveFileSized(CadHwnd parent, char* path, int capacity);
CAD_API int CadRecentDialogSized(CadHwnd owner, char* buffer, int capacity, int* choice);
CAD_API int CadGetVBStringSized(const char* text, char* buffer, int capacity);

/* ---- bytes and points into a buffer of the caller's size ----
 * Each returns the size the whole result has (bytes, or points of x, y, z);
 * the byte forms write nothing into a buffer that is too short, the point form
 * writes the first max points and puts their number into *count. */
CAD_API int CadGetDescrSized(CadDwg, void* buffer, int capacity);
CAD_API int CadGetExDataSized(CadDwg, void* buffer, int capacity);
CAD_API int CadCmdGetDataSized(CadDwg dwg, int command, void* dst, int capacity);
CAD_API int CadLayerGetDescrSized(CadLayer l, void* buffer, int capacity);
CAD_API int CadCustomGetDataSized(CadEnt e, void* buffer, int capacity);
/* The preview block: its length, 0 when there is none or it does not fit, -1 compressed. */
CAD_API int CadExtractImageSized(const char* path, char* buffer, int capacity);
CAD_API int CadPlineGenSized(CadEnt polyline, double* points, int* count, int max);

#ifdef __cplusplus
}
#endif

#endif
