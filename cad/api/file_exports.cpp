// File exports: new, open and save (files and memory images), name, flags, purge.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "api/api_common.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"

namespace {

void AfterLoad(CDwgEdit* d, HWND wnd) {
  vdRegen(d, nullptr, true);
  vdZoomExtents(d, wnd ? wnd : vdViewOf(d)->wnd);
}

}  // namespace

extern "C" {

CAD_API int CadFileNew(CadDwg h, CadHwnd w) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  d->Purge(0);
  vdRegen(d, nullptr, true);
  return vdExecute(d, static_cast<HWND>(w), 102);
}

CAD_API int CadFileOpen(CadDwg h, CadHwnd w, const char* path, int option) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  char chosen[1024] = {};
  if (!path || !*path) {
    if (!vdHostOpenFile(w, vdLoadString(3051), vdLoadString(11), chosen, int(sizeof chosen))) return 0;
    path = chosen;
  } else {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return 0;
  }
  if (!d->FileOpen(path, option)) return 0;
  AfterLoad(d, static_cast<HWND>(w));
  if (w) InvalidateRect(static_cast<HWND>(w), nullptr, 1);
  return 1;
}

CAD_API int CadFileSave(CadDwg h, CadHwnd w) {
  CDwgEdit* d = vdDwg(h);
  return d ? d->FileSave(w) : 0;
}

CAD_API int CadFileSaveAs(CadDwg h, CadHwnd w, const char* path) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  char chosen[1024] = {};
  if (!path || !*path) {
    std::string initial = d->GetShortFileName();
    if (!vdHostSaveFile(w, vdLoadString(3052), vdLoadString(11), initial.c_str(), chosen, int(sizeof chosen)))
      return 0;
    path = chosen;
  }
  return d->FileSaveAs(path);
}

// The memory image is read only within its given size.
CAD_API int CadFileOpenMem(CadDwg h, CadHwnd w, const void* image, int size) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !image || size <= 0) return 0;
  int ok = d->FileOpenMem(image, size_t(size));
  if (ok) d->modified = 0;
  AfterLoad(d, static_cast<HWND>(w));
  return ok ? 1 : 0;
}

CAD_API int CadFileSaveMem(CadDwg h, CadHwnd, void* buffer, int size) {
  CDwgEdit* d = vdDwg(h);
  if (!d || size < 0) return 0;
  return d->FileSaveMem(buffer, size);
}

CAD_API void CadPutFileName(CadDwg h, const char* path) {
  if (CDwgEdit* d = vdDwg(h)) d->PutFileName(path);
}

CAD_API char* CadGetFileName(CadDwg h, char* buffer) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !buffer) return nullptr;
  std::snprintf(buffer, 256, "%s", d->GetFileName());
  return buffer;
}

CAD_API int CadGetDirty(CadDwg h) { return h ? vdDwg(h)->modified : 0; }
CAD_API int CadPutDirty(CadDwg h, int flag) {
  if (!h) return 0;
  vdDwg(h)->modified = flag ? 1 : 0;
  return vdDwg(h)->modified;
}
CAD_API int CadGetReadOnly(CadDwg h) { return h ? vdDwg(h)->read_only : 0; }
CAD_API int CadPutReadOnly(CadDwg h, int flag) {
  if (!h) return 0;
  vdDwg(h)->read_only = flag ? 1 : 0;
  return vdDwg(h)->read_only;
}

CAD_API void CadPurge(CadDwg h, int mode) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return;
  if (mode >= 0 && mode <= 5) d->Purge(mode);
  vdRegen(d, nullptr, true);
}

}  // extern "C"
