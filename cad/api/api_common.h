// Shared pieces of the export layer: the drawing handle conversion, the
// library start-up and the API angle unit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/vd_base.h"
#include "drafcore.h"
#include "platform/handles.h"

class CDwgEdit;
struct vdEditView;
struct VWindow;

void vdEnsureStarted();
// The out-of-memory handler installed at start: frees the 4096-byte reserve,
// shows host text 50139 and lets the allocation fail (std::bad_alloc) unless a
// handler the host installed earlier takes over. Arm allocates the reserve and
// installs the handler.
void vdOnOutOfMemory();
void vdArmMemoryReserve();
bool vdHasMemoryReserve();
// The default folder of the file dialogs (the library's folder at start).
std::string& vdDefaultFolder();
// The pattern file of a folder (the first "*.pat" by name, the extension in
// any case); empty when the folder has none.
std::string vdFirstPatternFile(const std::string& folder);
// Reads "plugins.txt" of a folder: the declarations it holds (kind 1 image
// readers, kind 2 texts); plug-ins are not loaded on this platform.
int vdReadPluginsFile(const std::string& folder);
// Copies text into a caller's buffer of capacity bytes: at most capacity - 1
// bytes, never ending inside a character, and the terminating zero. Returns the
// bytes the whole text needs with its zero, so a caller whose buffer was short
// can ask again; a null buffer or no capacity only asks.
int vdCopyOut(std::string_view text, char* buffer, int capacity);
// Bytes into a buffer of the caller's size: all of them when they fit, else
// none; returns their number.
int vdCopyBytes(const std::vector<uint8_t>& bytes, void* buffer, int capacity);
// The drawing's view state (made on first use); null for no drawing.
vdEditView* vdViewOf(CDwgEdit* d);
inline vdEditView* vdViewOfHandle(CadDwg h) { return h ? vdViewOf(vdDwg(h)) : nullptr; }
int vdAngleUnit();              // 0 degrees, 3 radians
double vdAngleIn(double a);     // API unit to radians
double vdAngleOut(double a);    // radians to the API unit
// Window registry (guarded): attach, detach, removal.
void vdAttachWindow(void* wnd, CDwgEdit* d);
void vdDetachEditorWindows(CDwgEdit* d);
void vdForgetWindow(void* wnd);

// A point into the caller's three outputs; null outputs are skipped.
inline void vdOut3(const MPOINT& p, double* x, double* y, double* z) {
  if (x) *x = p.x;
  if (y) *y = p.y;
  if (z) *z = p.z;
}
