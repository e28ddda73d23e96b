// File exports: new, open and save (files and memory images), name, flags, purge.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/api_common.h"
#include "editor/layer_window.h"
#include "base/text.h"
#include "editor/cmd_state.h"
#include "editor/undo_stack.h"
#include "db/block.h"
#include "db/codepage.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/styles.h"
#include "db/table.h"
#include "db/engine_context.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/prop_wnd.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"

namespace {

void AfterLoad(CDwgEdit* d, HWND wnd) { d->ShowOpenedView(wnd); }

// A new drawing is seen afresh: in plan, with no view of the drawing before it
// to go back to. Nothing for an editor that has no view yet.
void FreshView(CDwgEdit* d) {
  vdEditView* v = d->edit_view;
  if (!v) return;
  v->historyCount = 0;
  if (v->viewKind != 0 || v->viewAngles[0] != 0 || v->viewAngles[1] != 0 || v->viewAngles[2] != 0) {
    v->viewKind = 0;
    std::fill(v->viewAngles, v->viewAngles + 3, 0.0);
    vdApplyView3D(d);
  }
}

}  // namespace

extern "C" {

CAD_API int CadFileNew(CadDwg h, CadHwnd w) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  d->Purge(0);
  FreshView(d);
  vdRegen(d, nullptr, true);
  return vdExecute(d, vdWnd(w), 102);
}

CAD_API int CadFileOpen(CadDwg h, CadHwnd w, const char* path, int option) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  char chosen[1024] = {};
  if (!path || !*path) {
    const int answered = CadDialogOpenFileSized(w, chosen, int(sizeof chosen));
    if (w) {
      // What the dialog covered is painted again at once, before the file is read.
      SetFocus(vdWnd(w));
      HWND parent = GetParent(vdWnd(w));
      UpdateWindow(parent ? parent : vdWnd(w));
    }
    if (!answered) return 0;
    path = chosen;
  } else {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return 0;
  }
  if (!d->FileOpen(path, option)) return 0;
  if (option != 1) AfterLoad(d, vdWnd(w));  // option 1 opens without display (merging)
  if (w) InvalidateRect(vdWnd(w), nullptr, 1);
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
    std::snprintf(chosen, sizeof chosen, "%s", d->GetShortFileName().c_str());
    const int answered = CadDialogSaveFileSized(w, chosen, int(sizeof chosen));
    if (w) SetFocus(vdWnd(w));
    if (!answered) return 0;
    path = chosen;
  }
  return d->FileSaveAs(path);
}

// The memory image is read only within its given size.
CAD_API int CadFileOpenMem(CadDwg h, CadHwnd w, const void* image, int size) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !image || size <= 0) return 0;
  int ok = d->FileOpenMem(image, size_t(size));
  if (ok) AfterLoad(d, vdWnd(w));  // a refused image leaves the drawing and its view
  return ok ? 1 : 0;
}

CAD_API int CadFileSaveMem(CadDwg h, CadHwnd, void* buffer, int size) {
  CDwgEdit* d = vdDwg(h);
  if (!d || size < 0) return 0;
  return d->FileSaveMem(buffer, size);
}

CAD_API void CadPutFileName(CadDwg h, const char* path) {
  if (CDwgEdit* d = vdDwg(h)) d->PutFileName(path, 1);  // the first rename remembers the previous path
}

CAD_API char* CadGetFileName(CadDwg h, char* buffer) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !buffer) return nullptr;
  vdCopyOut(d->GetFileName(), buffer, 256);
  return buffer;
}
CAD_API int CadGetFileNameSized(CadDwg h, char* buffer, int capacity) {
  CDwgEdit* d = vdDwg(h);
  return vdCopyOut(d ? d->GetFileName() : "", buffer, capacity);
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

// Every mode (also one that removes nothing) ends with an empty selection and
// undo stack; the drawing's purge empties the undo stack and removes the selected
// entities for mode 4.
CAD_API void CadPurge(CadDwg h, int mode) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return;
  d->Purge(mode);
  if (mode == 0) FreshView(d);
  vdSelClear(d, 0);
  vdUndoOf(d)->Clear();
  vdRegen(d, nullptr, true);
}

}  // extern "C"

namespace {

std::string& DefaultDir() { return vdDefaultFolder(); }

std::string ExtOf(const std::string& p) {
  size_t dot = p.find_last_of('.'), slash = p.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return lumetra::base::AsciiLower(p.substr(dot + 1));
}

// Host text with its first "%s" replaced by arg: host texts are never formats.
std::string Fill(const char* text, const std::string& arg) {
  std::string t = text ? text : "";
  size_t at = t.find("%s");
  return at == std::string::npos ? t : t.substr(0, at) + arg + t.substr(at + 2);
}

// The native extension: host text 10, "vec" while the host gave none.
std::string NativeExt() {
  const std::string e = vdLoadString(10);
  return e == "?" || e.empty() ? std::string("vec") : e;
}

// The filter choice a file chosen to open stands for (0 native, 2 DWG, 3 DXF):
// the host's dialog answers with the file, not with the filter it showed.
// Another extension leaves the choice as it is.
void TakeFilterOfFile(const std::string& path) {
  const std::string ext = ExtOf(path);
  if (ext == "dwg") vdEngine().filter_choice = 2;
  else if (ext == "dxf") vdEngine().filter_choice = 3;
  else if (ext == "vec" || ext == lumetra::base::AsciiLower(NativeExt())) vdEngine().filter_choice = 0;
}

}  // namespace

extern "C" {

CAD_API void CadGetShortFileName(CadDwg h, char* buffer) {
  if (!h || !buffer) return;
  vdCopyOut(vdDwg(h)->GetShortFileName(), buffer, 256);
}
CAD_API int CadGetShortFileNameSized(CadDwg h, char* buffer, int capacity) {
  return vdCopyOut(h ? vdDwg(h)->GetShortFileName() : std::string(), buffer, capacity);
}

CAD_API void CadPutDescr(CadDwg h, const char* text, int length) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !text) return;
  if (length < 0) length = int(std::strlen(text));
  if (length == 0) return;  // an empty text keeps the description
  d->PutDescr(text, uint32_t(length));
}
CAD_API int CadGetDescrLen(CadDwg h) { return h ? int(vdDwg(h)->GetDescr().size()) : 0; }
CAD_API void* CadGetDescr(CadDwg h, void* buffer) {
  if (!h || !buffer) return buffer;
  const auto& d = vdDwg(h)->GetDescr();
  if (!d.empty()) std::memcpy(buffer, d.data(), d.size());
  return buffer;
}
// The description or the extra data into a buffer of the caller's size: the
// bytes they have are returned; a short buffer gets nothing.
CAD_API int CadGetDescrSized(CadDwg h, void* buffer, int capacity) {
  return h ? vdCopyBytes(vdDwg(h)->GetDescr(), buffer, capacity) : 0;
}
CAD_API int CadGetExDataSized(CadDwg h, void* buffer, int capacity) {
  return h ? vdCopyBytes(vdDwg(h)->GetExData(), buffer, capacity) : 0;
}
CAD_API void CadPutExData(CadDwg h, const void* data, int size) {
  if (!h || !data || size < 0 || size >= 1000000000) return;
  vdDwg(h)->PutExData(data, uint32_t(size));
}
CAD_API int CadGetExDataSize(CadDwg h) { return h ? int(vdDwg(h)->GetExData().size()) : 0; }
CAD_API void* CadGetExData(CadDwg h, void* buffer) {
  if (!h || !buffer) return buffer;
  const auto& x = vdDwg(h)->GetExData();
  if (!x.empty()) std::memcpy(buffer, x.data(), x.size());
  return buffer;
}

CAD_API int CadGetFileFilter(void) { return vdEngine().filter_choice; }
CAD_API int CadSetFileFilter(int choice) {
  vdEngine().filter_choice = (choice >= 1 && choice <= 3) ? choice : 0;
  return vdEngine().filter_choice;
}
CAD_API char* CadGetDefaultDir(char* buffer) {
  vdCopyOut(DefaultDir(), buffer, 256);
  return buffer;
}
CAD_API int CadGetDefaultDirSized(char* buffer, int capacity) { return vdCopyOut(DefaultDir(), buffer, capacity); }
CAD_API const char* CadSetDefaultDir(const char* dir) {
  if (dir && *dir) DefaultDir() = std::string(dir).substr(0, 255);
  return dir;
}

CAD_API int CadDialogOpenFileSized(CadHwnd parent, char* path, int capacity) {
  if (!path || capacity < 2) return 0;
  path[0] = 0;
  // The chooser starts in the folder of the file last chosen (the default folder);
  // a dialog cancelled leaves the caller's path empty.
  std::vector<char> answer(size_t(capacity), 0);
  std::snprintf(answer.data(), answer.size(), "%s", DefaultDir().size() < size_t(capacity) ? DefaultDir().c_str() : "");
  std::string filter = std::string(vdLoadString(11 + vdEngine().filter_choice));
  for (int i = 0; i < 4; ++i)
    if (i != vdEngine().filter_choice) filter += vdLoadString(11 + i);
  if (!vdHostOpenFile(parent, vdDlgLabel(3051, "Open").c_str(), filter.c_str(), answer.data(), capacity)) return 0;
  answer[size_t(capacity) - 1] = 0;
  std::memcpy(path, answer.data(), answer.size());
  std::filesystem::path p(path);
  if (p.has_parent_path()) DefaultDir() = p.parent_path().string();
  TakeFilterOfFile(path);
  return 1;
}
CAD_API int CadDialogOpenFile(CadHwnd parent, char* path) { return CadDialogOpenFileSized(parent, path, 256); }

CAD_API int CadDialogSaveFileSized(CadHwnd parent, char* path, int capacity) {
  if (!path || capacity < 2) return 0;
  const std::string given(path, strnlen(path, size_t(capacity)));
  std::string ext = ExtOf(given);
  vdEngine().filter_choice = ext == "dxf" ? 3 : ext == "dwg" ? 2 : 0;
  // The name given without its extension (a point in a folder's name is no extension).
  const size_t given_dot = given.find_last_of('.'), given_sep = given.find_last_of("/\\");
  std::string initial =
      given_dot != std::string::npos && (given_sep == std::string::npos || given_dot > given_sep)
          ? given.substr(0, given_dot)
          : given;
  // A name without a folder, or none, is offered in the folder of the file last chosen.
  if (given_sep == std::string::npos && !DefaultDir().empty())
    initial = initial.empty() ? DefaultDir() : (std::filesystem::path(DefaultDir()) / initial).string();
  // The filters of the native format, DWG and DXF, the current choice's first.
  const int first = vdEngine().filter_choice == 2 ? 13 : vdEngine().filter_choice == 3 ? 14 : 11;
  std::string filter = vdLoadString(first);
  for (int id : {11, 13, 14})
    if (id != first) filter += vdLoadString(id);
  char chosen[256] = {};
  // No title of its own: the chooser shows the system's.
  if (!vdHostSaveFile(parent, "", filter.c_str(), initial.c_str(), chosen, int(sizeof chosen)))
    return 0;
  std::string out = chosen;
  size_t dot = out.find_last_of('.'), slash = out.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) out.resize(dot);
  // The native choice takes the drawing format's own extension, which the file exports save.
  out += vdEngine().filter_choice == 2 ? ".dwg" : vdEngine().filter_choice == 3 ? ".dxf" : "." + NativeExt();
  std::error_code ec;
  if (std::filesystem::exists(out, ec)) {
    std::string q = Fill(vdLoadString(115), out);
    if (vdMessageBox(parent, q.c_str(), vdLoadString(106), MB_YESNO | MB_ICONWARNING | MB_TOPMOST | MB_TASKMODAL) !=
        IDYES)
      return 0;
  }
  // A path cut to the caller's buffer would name another file.
  if (out.size() >= size_t(capacity)) {
    vdHostLog("save-file dialog: the chosen path does not fit the caller's %d bytes", capacity);
    return 0;
  }
  std::snprintf(path, size_t(capacity), "%s", out.c_str());
  std::filesystem::path p(out);
  if (p.has_parent_path()) DefaultDir() = p.parent_path().string();
  return 1;
}
CAD_API int CadDialogSaveFile(CadHwnd parent, char* path) { return CadDialogSaveFileSized(parent, path, 256); }

// The preview block of a native file into a buffer of capacity bytes: its
// length, 0 when there is none or it does not fit, -1 for a compressed one.
CAD_API int CadExtractImageSized(const char* path, char* buffer, int capacity) {
  if (!path || !buffer || capacity <= 0 || ExtOf(path) != "kvd") return 0;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  char head[8];
  int result = 0;
  if (std::fread(head, 1, 8, f) == 8 && std::memcmp(head, "VEC", 3) == 0) {
    int version = std::atoi(std::string(head + 3, 4).c_str());
    uint32_t len = 0;
    if (version >= 629 && std::fread(&len, 4, 1, f) == 1) {
      if (version >= 630) result = -1;  // compressed previews are not expanded here
      else if (len <= uint32_t(capacity) && std::fread(buffer, 1, len, f) == len) result = int(len);
    }
  }
  std::fclose(f);
  return result;
}
// The documented buffer of 256,000 bytes.
CAD_API int CadExtractImage(const char* path, char* buffer) { return CadExtractImageSized(path, buffer, 256000); }

}  // extern "C"

// ---- merging drawing files ----

namespace {

// The target layer of a merged source layer. A plain merge takes the first layer
// of the same name; a source merge only a same-named layer of the same source.
// A missing layer is made from the source layer (its linetype rebound by name).
CLayer* ReceivingLayer(CDwgEdit* d, CDwgEdit* src, const CLayer* sl, const std::string& name, int sourceId) {
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r)) {
    auto* l = static_cast<CLayer*>(r);
    if (vdStrICmp(l->GetName(), name.c_str()) != 0) continue;
    if (!sourceId || l->m_sourceId == uint32_t(sourceId)) return l;
  }
  CLayer* l = d->AddLayerCopy(sl, src, 0);
  if (!l) return nullptr;
  l->SetName(name.c_str());
  // The drawing keeps its own standard layer; a merged one is an ordinary layer.
  l->m_flags = uint8_t(l->m_flags & ~kLayStandard);
  l->m_sourceId = 0;
  l->m_mergedName.clear();
  return l;
}

// The target's page of the same name as the source page id, made when missing;
// page 0 (no page) stays.
uint32_t ReceivingPage(CDwgEdit* d, CDwgEdit* src, uint32_t pageId) {
  if (pageId == 0) return 0;
  CPage* sp = src->GetPageByID(pageId);
  if (!sp) return d->cur_page_id;
  if (sp->IsStandard())
    if (CPage* std_page = d->GetPageByID(kVdIdStandard)) return std_page->GetID();
  if (CTableRec* same = d->pages()->GetByName(sp->GetName())) return same->GetID();
  return d->pages()->Add(new CPage(0, sp))->GetID();
}

// Copies the mergeable entities of every layer of the file into the drawing and
// rebinds them by name to the drawing's records (linetypes, styles, pages, the
// blocks their inserts use), then brings the file's other blocks. Block members
// come with their blocks, never as loose entities. Returns the number of entities
// copied, or -1 when the file cannot be read.
int MergeFile(CDwgEdit* d, const char* path, int sourceId, const char* prefix, int flag, int userValue = -1) {
  const uint32_t version = vdEngine().file_version;
  CDwgEdit* const active = vdEngine().active_editor;
  CDwgEdit src(0);
  const int opened = src.FileOpen(path, 1);
  vdEngine().file_version = version;
  if (!opened) {
    vdEngine().active_editor = active;
    return -1;
  }
  vdEngine().active_editor = d;  // records are rebound into this drawing
  if (userValue != -1)
    for (CEntity* e = src.GetFirstEntity(); e; e = src.GetNextEntity()) e->StoreUserData(userValue);
  // A ".cxf" file also hands over its extended data, as text.
  if (!sourceId && ExtOf(path) == "cxf") {
    const auto& x = src.GetExData();
    size_t n = 0;
    while (n < x.size() && n < 4095 && x[n] != 0) ++n;
    d->PutExData(x.data(), uint32_t(n));
  }
  int copied = 0;
  for (CTableRec* r = src.layers()->First(); r; r = CTable::Next(r)) {
    CLayer* sl = static_cast<CLayer*>(r);
    if (sourceId && sl->IsDeleted()) continue;
    CLayer* tl = ReceivingLayer(d, &src, sl, std::string(prefix ? prefix : "") + sl->GetName(), sourceId);
    if (!tl) continue;
    if (sourceId) {
      tl->m_sourceId = uint32_t(sourceId);
      tl->m_mergedName = sl->GetName();
      tl->m_sourceLock = flag ? 1 : 0;
    }
    for (CVdObj* o = sl->Entities().head; o; o = o->next) {
      CEntity* e = static_cast<CEntity*>(o);
      if (!e->IsMergeable() || e->IsInBlock()) continue;
      CEntity* c = tl->AddEntityCopy(d->NextEntityID(), e);
      if (!c) continue;
      c->m_pageId = ReceivingPage(d, &src, e->m_pageId);
      d->MapForeignEntity(c, nullptr, &src);
      c->SetModified(1);
      ++copied;
    }
  }
  // The file's other blocks; a block of a name the drawing has is not doubled.
  for (CTableRec* r = src.blocks()->First(); r; r = CTable::Next(r))
    if (!r->IsDeleted() && !d->blocks()->GetByName(r->GetName()))
      d->AddBlockCopy(static_cast<CBlock*>(r), &src, 0);
  vdEngine().active_editor = active;
  if (vdLayerWnd().IsOpen() && vdLayerWnd().Editor() == d) vdLayerWnd().Refill();  // layers may have come
  vdRegen(d, nullptr, true);
  // The drawing's rows (its extents, the records to choose from) take in what came.
  if (CPropWnd::Get().drawing() == d) CPropWnd::Get().Refresh();
  return copied;
}

}  // namespace

extern "C" {

// The whole drawing of a file merged in, its entities carrying the user value
// (unless -1). Entities are copied directly: the clipboard is left alone.
CAD_API int CadAddDrawing(CadDwg h, const char* path, double, double, double, double, double, int userValue) {
  CDwgEdit* d = vdDwg(h);
  std::error_code ec;
  if (!d || !path || !std::filesystem::exists(path, ec)) return 0;
  return MergeFile(d, path, 0, nullptr, 0, userValue) >= 0 ? 1 : 0;
}

CAD_API int CadMergeDrawingFile(CadDwg h, const char* path) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !path || !*path) return 0;
  return MergeFile(d, path, 0, nullptr, 0) >= 0 ? 1 : 0;
}

CAD_API int CadMergeDrawingAsSource(CadDwg h, const char* path, int sourceId, const char* prefix, int flag) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !path || !*path || sourceId == 0) return -1;
  return MergeFile(d, path, sourceId, prefix, flag);
}

CAD_API int CadFileSaveSource(CadDwg h, const char* path, int sourceId) {
  CDwgEdit* d = vdDwg(h);
  return d ? d->WriteVecSource(path, sourceId) : 0;
}

CAD_API int CadLayerGetSource(CadLayer layer) { return layer ? int(static_cast<CLayer*>(vdRecord(layer))->m_sourceId) : 0; }

}  // extern "C"
