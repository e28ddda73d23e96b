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
 *   end:    CadDelete, CadPlatWindowDestroy, CadShutdown. */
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
CAD_API void* CadGetDescr(CadDwg, void* buffer);
CAD_API void CadPutExData(CadDwg, const void* data, int size);
CAD_API int CadGetExDataSize(CadDwg);
CAD_API void* CadGetExData(CadDwg, void* buffer);
CAD_API int CadGetFileFilter(void);
CAD_API int CadSetFileFilter(int choice);
CAD_API char* CadGetDefaultDir(char* buffer);
CAD_API const char* CadSetDefaultDir(const char* dir);
CAD_API int CadDialogOpenFile(CadHwnd parent, char* path); /* path of 256 bytes */
CAD_API int CadDialogSaveFile(CadHwnd parent, char* path);
CAD_API int CadExtractImage(const char* path, char* buffer); /* buffer of 256,000 bytes */
CAD_API int CadMergeDrawingFile(CadDwg, const char* path);
/* The five doubles are not used; user_value (unless -1) is given to every merged entity. */
CAD_API int CadAddDrawing(CadDwg, const char* path, double, double, double, double, double, int user_value);
CAD_API int CadMergeDrawingAsSource(CadDwg, const char* path, int source_id, const char* prefix, int flag);
CAD_API int CadFileSaveSource(CadDwg, const char* path, int source_id);
CAD_API int CadLayerGetSource(void* layer);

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

/* ---- geometry helpers (plane: 0 XY, 1 XZ, 2 YZ) ---- */
CAD_API double vuGetAngle(const double* a, const double* b, int plane);
CAD_API double vuGetDist(const double* a, const double* b, int plane);
CAD_API void vuPolarPoint(double* p, double angle, double distance, int plane);
CAD_API void vuRotatePoint(double* p, const double* centre, double angle, int plane);
CAD_API void vuMirrorPoint(double* p, double slope, double intercept, int plane);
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
CAD_API int CadVisibleRastersRemoveAt(CadDwg, void* entry);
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
CAD_API void CadImageGetFile(void* image, char* out);
CAD_API int CadImageGetXAxis(void* image, double* x, double* y, double* z);
CAD_API int CadImageGetYAxis(void* image, double* x, double* y, double* z);
CAD_API char* CadGetVBString(const char* text, char* buffer);
CAD_API CadDwg CadEchoCreate(CadDwg source);
CAD_API int CadEchoDelete(CadDwg echo);

/* ---- further host events: the function types are the host's (see the events' documentation) ---- */
CAD_API void CadOnEventAngle(void* fn);
CAD_API void CadOnEventArea(void* fn);
CAD_API void CadOnEventCCmdFinish(void* fn);
CAD_API void CadOnEventCCmdLBDown(void* fn);
CAD_API void CadOnEventCCmdLBUp(void* fn);
CAD_API void CadOnEventCCmdMouseMove(void* fn);
CAD_API void CadOnEventCCmdPutValue(void* fn);
CAD_API void CadOnEventCCmdRBDown(void* fn);
CAD_API void CadOnEventCCmdRedraw(void* fn);
CAD_API void CadOnEventCCmdStart(void* fn);
CAD_API void CadOnEventCEntDisplay(void* fn);
CAD_API void CadOnEventCEntGetExts(void* fn);
CAD_API void CadOnEventCEntGetGrip(void* fn);
CAD_API void CadOnEventCEntGetName(void* fn);
CAD_API void CadOnEventCEntGetProps(void* fn);
CAD_API void CadOnEventCEntMirror(void* fn);
CAD_API void CadOnEventCEntMoveGrip(void* fn);
CAD_API void CadOnEventCEntMove(void* fn);
CAD_API void CadOnEventCEntNumGrips(void* fn);
CAD_API void CadOnEventCEntPutProp(void* fn);
CAD_API void CadOnEventCEntRotate(void* fn);
CAD_API void CadOnEventCEntScale(void* fn);
CAD_API void CadOnEventCmdFinish(void* fn);
CAD_API void CadOnEventCmdLBDown(void* fn);
CAD_API void CadOnEventCmdStart(void* fn);
CAD_API void CadOnEventDistance(void* fn);
CAD_API void CadOnEventDrawCursor(void* fn);
CAD_API void CadOnEventDrawImage(void* fn);
CAD_API void CadOnEventDrawStereoCursor(void* fn);
CAD_API void CadOnEventEngrave(void* fn);
CAD_API void CadOnEventEntChange(void* fn);
CAD_API void CadOnEventEntCreate(void* fn);
CAD_API void CadOnEventEntErase(void* fn);
CAD_API void CadOnEventEntMove(void* fn);
CAD_API void CadOnEventEntSelect(void* fn);
CAD_API void CadOnEventEvaluateUCS(void* fn);
CAD_API void CadOnEventFontReplace(void* fn);
CAD_API void CadOnEventGetHelp(void* fn);
CAD_API void CadOnEventGetShortcut(void* fn);
CAD_API void CadOnEventGlyphMouseStop(void* fn);
CAD_API void CadOnEventGripDrag(void* fn);
CAD_API void CadOnEventGripMove(void* fn);
CAD_API void CadOnEventLayerDescription(void* fn);
CAD_API void CadOnEventLayerSetSnapToCloudZClassificationArray(void* fn);
CAD_API void CadOnEventLoadSave(void* fn);
CAD_API void CadOnEventMouseDblClk(void* fn);
CAD_API void CadOnEventMouseSnap(void* fn);
CAD_API void CadOnEventPntStyleSetDefaultLayer(void* fn);
CAD_API void CadOnEventPolylineVerticesList(void* fn);
CAD_API void CadOnEventPrompt(void* fn);
CAD_API void CadOnEventSaveDib(void* fn);
CAD_API void CadOnEventSelPage(void* fn);
CAD_API void CadOnEventSnapPlanimetricZ(void* fn);
CAD_API void CadOnNoteCreate(void* fn);
CAD_API void CadOnDEMPatch(void* fn);
typedef void (*CadPolyFillEvent)(CadDwg, void* entity, CadHdc dc, const void* points, const int* counts, int rings,
                                 uint32_t color, int highlighted);
CAD_API void CadOnEventPolyFill(CadPolyFillEvent fn, int flag);
CAD_API int CadHelp(CadHwnd wnd, const char* topic);
CAD_API int CadOnCreateControl(CadDwg, void* owner, CadHwnd wnd);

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

#ifdef __cplusplus
}
#endif

#endif
