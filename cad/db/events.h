// Raising the host's events, whose table and return channel (an integer, a
// double and a text of 512 bytes) the engine context keeps. Each vdFire... clears the return channel, calls the host when it set
// the event, and returns what the event defines. The tool start, click and
// finish, entity created and changed, grip, note, view and engrave events and
// those of host-defined tools and entities (but a tool's typed value and an
// entity's name) call the host without clearing it; the grip events and a
// tool's click read the integer as it stands after the call.
#pragma once

#include "db/engine_context.h"

vdEventTable& vdEvents();
void vdClearEvents();
void vdClearReturn();
int vdGetReturnInt();
void vdSetReturnInt(int v);
double vdSetReturnDbl(double v);
double vdGetReturnDbl();
const char* vdSetReturnStr(const char* text);
const char* vdGetReturnStr();

// Raising; refusable events return 1 ("go on") unless the host set the return integer.
int vdFireMouseMove(CDwgEdit* d, int buttons, int keys, int x, int y, double X, double Y, double Z);
int vdFireMouseDown(CDwgEdit* d, int button, int keys, int x, int y, double X, double Y, double Z);
int vdFireMouseUp(CDwgEdit* d, int button, int keys, int x, int y, double X, double Y, double Z);
void vdFireMouseWheel(CDwgEdit* d, int buttons, int keys, int delta, int x, int y, double X, double Y, double Z);
int vdFirePreMouseWheel(CDwgEdit* d, int buttons, int keys, int delta, int x, int y, double X, double Y, double Z);
int vdFireKeyDown(CDwgEdit* d, int key, int data, int ctrl, int shift);
void vdFirePaint(CDwgEdit* d, HDC dc, int target, int w, int h, double xmin, double ymin, double xmax, double ymax,
                 double upp);
int vdFireEndPaint(CDwgEdit* d);
void vdFireView(CDwgEdit* d, int w, int h, double xmin, double ymin, double xmax, double ymax, double upp);
int vdFireExecute(CDwgEdit* d, int command);
// The fill routing of a paint: nonzero when the host filled the area.
int vdFirePolyFill(CEntity* owner, HDC dc, const POINT* pts, const int* counts, int rings, COLORREF color,
                   int highlighted);
void vdSetPolyFillEditor(CDwgEdit* d);

// The drawing context published while the Paint, CEntDisplay and CCmd... callbacks
// run (the CadDraw... exports draw into it); null outside them. Mode 0 builds
// display primitives, nonzero draws at once; temporary is raised while a
// rubber-band or dragged image is drawn (polygons then show their outline only).
// Publishing none clears both.
class CDisplay;
void vdPublishDisplay(CDisplay* d, int mode, int temporary = 0);
CDisplay* vdPublishedDisplay(int* mode = nullptr);

// Raisers of further events kept by name (return channel cleared first).
void vdFireDrawCursor(CDwgEdit* d);
void vdFireSelPage(CDwgEdit* d, const char* page_name);
// A layer's description: set 0 asks the host to write it into the buffer (2048
// bytes, empty without a callback); set 1 hands the buffer's text to the host.
// False when the host keeps no descriptions (no callback).
class CDrawing;
bool vdFireLayerDescription(CDrawing* d, const char* layer, char* buffer, int set);
// Nonzero: the host has saved the picture itself and no file is to be written.
int vdFireSaveDib(CDwgEdit* d, const char* path, const void* file_header, const void* bitmap, const void* pixels);
// The host's result; 0 without a callback.
int vdFireGetHelp(CDwgEdit* d, const char* topic);
// A host-drawn image: the paint clip (left, top, right, bottom; null: none), the
// image's number, its top-left window pixel and pixel size. Nonzero: drawn by the host.
int vdFireDrawImage(CDwgEdit* d, HDC dc, const RECT* clip, int number, int x, int y, int w, int h);
// Connects the events raised below the export layer (file reading progress,
// page changes, polyline property 505) to the table; done at library start and
// whenever an event is set.
void vdInstallEventHooks();

// The other events of the table, by name (the name after "CadOnEvent"): the
// code that raises them looks the host's function up here; null when unset.
void vdSetEventFn(const char* name, void* fn);
void* vdGetEventFn(const char* name);
