/*
 * Keeps the process-wide list of external references and loads, measures and releases the drawings
 * behind them. A reference is found by path or created unloaded; Load then opens its file through
 * the engine's open_reference callback, after a conversion for DWG and DXF. Inserts register
 * themselves and raise the lock count, which holds off Unload and vdReleaseXref. Two flags, one
 * for loading and one for measuring, stop the recursion when a drawing leads back to itself.
 */
#include "db/xref.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "db/codepage.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/table.h"
#include "db/engine_context.h"
#include "db/drawing.h"
#include "db/file_utils.h"
#include "platform/host_provider.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {
struct XrefTable {
  CObjList list;
  uint32_t next_id = 1;
  ~XrefTable() {
    vdEngine().xrefs_closing = true;
    list.DeleteAll();
  }
};
// Lives until the process ends and is never destroyed: at exit its references'
// loaded drawings would be torn down after the editor registry they use.
XrefTable& Table() {
  static XrefTable* t = new XrefTable;
  return *t;
}
}  // namespace

CObjList& vdXrefList() { return Table().list; }
bool vdXrefsClosing() { return vdEngine().xrefs_closing; }
uint32_t vdXrefNextID() { return Table().next_id; }

CXref* vdGetXrefByID(uint32_t id) {
  // Id 0 stands for no reference and is never looked up.
  return id ? static_cast<CXref*>(Table().list.FindByID(id)) : nullptr;
}

CXref::CXref(uint32_t id, const char* path) : CVdObj(id) { vdStrCopyN(m_path, path ? path : "", 255); }

CXref::~CXref() = default;

CXref* vdFindOrCreateXref(uint32_t id, const char* path) {
  std::string given = path ? path : "";
  std::string found;
  const bool exists = vdFindFile(given, &found) >= 0;
  // Comparing the resolved path lets different spellings of one file meet in the same reference; a
  // file that is not found is compared as given.
  const std::string key = exists ? found : given;
  XrefTable& t = Table();
  for (CVdObj* o = t.list.head; o; o = o->next) {
    auto* x = static_cast<CXref*>(o);
    // A known path wins over the id: the reference returned may have another id than the one asked
    // for.
    if (vdStrICmp(x->GetPath(), key.c_str()) == 0) return x;
  }
  if (id == 0) id = t.next_id;
  // Keeps next_id above every id handed out here: with next_id 5, asking for 9 moves it to 10,
  // asking for 3 leaves it at 5.
  if (id >= t.next_id) t.next_id = id + 1;
  auto* x = new CXref(id, key.c_str());
  x->available = exists ? 1 : 0;
  t.list.AddTail(x);
  return x;
}

int vdReleaseXref(CXref* x) {
  // After a result of 1 the pointer is dead.
  if (!x || x->GetLock() > 0) return 0;
  Table().list.RemoveByID(x->GetID(), true);
  return 1;
}

int CXref::Load() {
  if (m_loading) {
    vdHostLog("external reference %s refers back to a drawing being loaded; the reference is cut", m_path);
    return 0;
  }
  // The old drawing goes before the file is even looked for, so a failed reload leaves none, and
  // pointers from GetDrawing end here.
  m_dwg.reset();
  available = loaded = 0;
  std::string local;
  if (vdFindFile(m_path, &local) < 0) return 0;
  m_loading = true;
  auto saved_event = vdEngine().load_save_event;
  vdEngine().load_save_event = nullptr;  // loading a reference raises no load events for the host
  // Opening another drawing can change the active editor; it is put back below together with the
  // event handler, whether the load succeeded or not.
  const vdEditorRef active = vdEngine().active_editor;
  std::string open_path = local;
  const std::string ext = vdGetFileExt(local);
  bool ok = vdEngine().open_reference != nullptr;
  const bool convert = ext == "dwg" || ext == "dxf";
  if (ok && convert) {
    std::string folder = vdSharedDataFolder(true);
    std::string target = folder.empty() ? std::string() : vdMakeUniqueFileName(folder, "ktv");
    // The converter writes to a fresh file in the shared folder, and that file is opened instead
    // of the original.
    ok = !target.empty() && vdRunConverter(local, target, "Import") == 1;
    open_path = target;
  }
  bool opened = false;
  // The opener is called even when the conversion failed, then with a null path. A drawing it
  // returns is owned here all the same, so loaded, not GetDrawing, tells whether the file was
  // read.
  if (vdEngine().open_reference) m_dwg.reset(vdEngine().open_reference(ok ? open_path.c_str() : nullptr, m_path, convert, &opened));
  vdEngine().active_editor = active;
  vdEngine().load_save_event = saved_event;
  m_loading = false;
  loaded = ok && opened ? 1 : 0;
  // A file that exists but does not open ends with available 0, since the flag was cleared at the
  // start.
  if (loaded) available = 1;
  return static_cast<int>(loaded);
}

void CXref::Unload() {
  if (m_lock != 0) return;
  m_dwg.reset();
  loaded = 0;
}

int CXref::PutFile(const char* path) {
  // The path passed in must not be this reference's own GetPath(): the buffer is cleared before
  // the copy.
  std::memset(m_path, 0, sizeof m_path);
  available = loaded = 0;
  vdStrCopyN(m_path, path ? path : "", 255);
  return Load();
}

int CXref::GetExtents(MPOINT* mn, MPOINT* mx) const {
  if (!m_dwg) return 0;
  if (m_measuring) {
    vdHostLog("external reference %s contains itself through its references; the inner one is left out", m_path);
    return 0;
  }
  // Clears the flag on every way out, so that a later call can measure again.
  struct Busy {
    bool& f;
    explicit Busy(bool& b) : f(b) { f = true; }
    ~Busy() { f = false; }
  } busy(m_measuring);
  bool any = false;
  for (CTableRec* r = m_dwg->layers()->First(); r; r = CTable::Next(r)) {
    auto* l = static_cast<CLayer*>(r);
    if (l->IsDeleted()) continue;
    for (CVdObj* o = l->Entities().head; o; o = o->next) {
      auto* e = static_cast<CEntity*>(o);
      MPOINT a, b;
      if (e->IsDeleted() || e->IsInBlock() || !e->GetExtents(m_dwg.get(), &a, &b)) continue;
      // The first entity measured sets the box; starting from zeros would pull the origin into it.
      if (!any) {
        *mn = a;
        *mx = b;
        any = true;
      } else {
        mn->x = std::min(mn->x, a.x); mn->y = std::min(mn->y, a.y); mn->z = std::min(mn->z, a.z);
        mx->x = std::max(mx->x, b.x); mx->y = std::max(mx->y, b.y); mx->z = std::max(mx->z, b.z);
      }
    }
  }
  // A loaded drawing with nothing to measure gives a zero box and still returns 1.
  if (!any) *mn = *mx = MPOINT{};
  return 1;
}

void CXref::GetSize(MPOINT* size) const {
  MPOINT a{}, b{};
  if (!GetExtents(&a, &b)) {
    *size = {};
    return;
  }
  *size = {b.x - a.x, b.y - a.y, b.z - a.z};
}

const char* CXref::GetName(char* buf) const {
  // One buffer serves all references, so a name must be copied before the next call. A caller's
  // buf needs 256 bytes.
  static char name[256];
  std::string n = vdGetFileName(m_path, true);
  size_t dot = n.rfind('.');
  // Only the last extension goes: "plan.v2.dwg" becomes "plan.v2".
  if (dot != std::string::npos) n.resize(dot);
  vdStrCopyN(name, n.c_str(), 255);
  if (buf) std::strcpy(buf, name);
  return name;
}

void CXref::AddInsert(CEntInsBlock* ins) {
  Lock();
  m_inserts.push_back(ins);
}

void CXref::RemoveInsert(CEntInsBlock* ins) {
  auto it = std::find(m_inserts.begin(), m_inserts.end(), ins);
  // An insert that is not registered must not lower the lock, or the drawing could be unloaded
  // while others still show it.
  if (it == m_inserts.end()) return;
  m_inserts.erase(it);
  Unlock();
}
