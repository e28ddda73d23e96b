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
 * All calls come from one thread, the one that owns the windows. */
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

typedef void* CadDwg;
typedef void* CadEnt;
typedef void* CadHwnd;
typedef void* CadHdc;
typedef void* CadGlc;

/* Host services: every pointer may be NULL (the engine then answers
 * cancel/no at once, reports a 1920 x 1080 screen and logs the request). */
typedef struct CadHostProvider {
  int (*message_box)(void* window, const char* text, const char* title, uint32_t style);
  int (*open_file)(void* window, const char* title, const char* filter, char* path, int capacity);
  int (*save_file)(void* window, const char* title, const char* filter, const char* initial, char* path,
                   int capacity);
  void (*log)(const char* line);
  int (*popup_menu)(void* window, int x, int y, const char* const* texts, const int* commands, int count);
  void (*warp_cursor)(void* window, int x, int y);
  int (*clipboard_set)(const char* format, const void* data, int size);
  int (*clipboard_get)(const char* format, void* data, int capacity);
  void (*screen_size)(int* width, int* height);
  int (*gl_make_current)(void* window, int current);
} CadHostProvider;

/* ---- frame ---- */
CAD_API CadDwg CadCreate(int full);
CAD_API void CadDelete(CadDwg dwg);
CAD_API void CadShutdown(void);
CAD_API int CadGetVersion(char* out);  /* 600061; out receives "6.0.61" */
CAD_API void CadSetString(int id, const char* text);
CAD_API const char* CadGetString(int id);
CAD_API void CadSetMsgTitle(const char* title);
CAD_API int CadGetError(void);
CAD_API void CadGetErrorStr(int code, char* buffer); /* buffer of at least 301 bytes */
CAD_API int CadExecute(CadDwg dwg, CadHwnd wnd, int command); /* 102 zoom extents, 912 regenerate */
CAD_API int CadRegen(CadDwg dwg);
CAD_API int CadUpdate(CadDwg dwg);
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
CAD_API CadHwnd CadPlatWindowCreate(int width, int height); /* a visible top-level virtual window */
CAD_API void CadPlatWindowDestroy(CadHwnd wnd);
/* The window's BGRA pixels (stride = width); dirty receives left, top, right,
 * bottom of what changed since the last call (then reset). */
CAD_API const uint32_t* CadPlatWindowPixels(CadHwnd wnd, int* width, int* height, int dirty[4]);
CAD_API int CadPlatWindowCursor(CadHwnd wnd); /* the cursor shape the engine wants */
CAD_API int CadPlatPumpTimers(double now_ms);   /* call once per frame */
CAD_API void CadPlatSetPending(CadHwnd wnd, int kind, int count); /* 0 moves, 1 wheel, 2 keys */
CAD_API CadHdc CadPlatCreateSurfaceDC(int width, int height); /* a drawing context on a BGRA surface */
CAD_API const uint32_t* CadPlatSurfacePixels(CadHdc dc, int* width, int* height);
CAD_API void CadPlatDeleteDC(CadHdc dc);
CAD_API CadGlc CadPlatGLCreateSoftware(int width, int height);
CAD_API void CadPlatGLDestroy(CadGlc glc);
CAD_API void CadPlatGLMakeCurrent(CadGlc glc);
CAD_API const uint32_t* CadPlatGLPixels(CadGlc glc, int* width, int* height);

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
typedef struct CadPoint3 { double x, y, z; } CadPoint3;
CAD_API CadPoint3 CadGetCursorPmod(CadDwg);
CAD_API CadPoint3 CadGetCursorPdisp(CadDwg);
CAD_API void CadSetCursorPmod(CadDwg, CadPoint3 p);
CAD_API void CadSetNextInputCursorPmod(CadDwg, CadPoint3 p);
CAD_API void CadSetDispZ(CadDwg, double z);
CAD_API double CadGetDispZ(CadDwg);
CAD_API void CadSetDisplayZExaggeration(CadDwg, double factor, double base);
CAD_API void CadViewPan(CadDwg, CadHwnd, double dx, double dy);
CAD_API int CadViewRect(CadDwg, CadHwnd, double xmin, double ymin, double xmax, double ymax);
CAD_API int CadViewScale(CadDwg, CadHwnd, double factor, int x, int y);
CAD_API double CadViewPoint(CadDwg, double X, double Y, double Z);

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
CAD_API void CadWinMouseWheel(CadDwg, CadHwnd, unsigned flags, int delta, int x, int y);
CAD_API void CadWinMouseLeave(CadDwg, CadHwnd);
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
CAD_API CadEnt CadGetEntityByID(CadDwg, uint32_t id);
CAD_API CadEnt CadGetFirstEntity(CadDwg);
CAD_API CadEnt CadGetNextEntity(CadDwg, CadEnt);
CAD_API int CadCountValidEntities(CadDwg);

/* ---- geometry helpers (plane: 0 XY, 1 XZ, 2 YZ) ---- */
CAD_API double vuGetAngle(const double* a, const double* b, int plane);
CAD_API double vuGetDist(const double* a, const double* b, int plane);
CAD_API void vuPolarPoint(double* p, double angle, double distance, int plane);
CAD_API void vuRotatePoint(double* p, const double* centre, double angle, int plane);
CAD_API void vuMirrorPoint(double* p, double slope, double intercept, int plane);
CAD_API int vuGetWindowSize(CadHwnd wnd, int* width, int* height);

#ifdef __cplusplus
}
#endif

#endif
