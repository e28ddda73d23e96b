// CXref: an external reference, another drawing file shown by the inserts bound to
// it. References live in one process-wide list shared by every open drawing, so two
// drawings referring to one file share one loaded copy. Drawings (DWG, DXF) that are
// not native are turned into native drawings by the outside converter first.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "db/vd_base.h"

class CDrawing;
class CEntInsBlock;
class CEntity;

class CXref : public CVdObj {
 public:
  CXref(uint32_t id, const char* path);
  ~CXref() override;  // destroys the private drawing

  // (Re)loads the referenced drawing; the loaded flag. A reference met again while
  // it is being loaded (a drawing that refers back to itself) is refused.
  int Load();
  // Destroys the private drawing when no insert holds the reference.
  void Unload();
  void Lock() { ++m_lock; }
  void Unlock() { --m_lock; }
  // Points the reference to another file (kept as given) and loads it.
  int PutFile(const char* path);
  void GetSize(MPOINT* size) const;                // (0, 0, 0) when not loaded
  // 0 (outputs untouched) when not loaded, or when met again inside its own extents.
  int GetExtents(MPOINT* min, MPOINT* max) const;
  // File name without folder and last extension; the result lives until the next call.
  const char* GetName(char* buf) const;
  void AddInsert(CEntInsBlock* ins);
  void RemoveInsert(CEntInsBlock* ins);

  const char* GetPath() const { return m_path; }
  CDrawing* GetDrawing() const { return m_dwg.get(); }
  int32_t GetLock() const { return m_lock; }
  const std::vector<CEntInsBlock*>& Inserts() const { return m_inserts; }

  uint32_t available = 0;
  uint32_t loaded = 0;

 private:
  char m_path[256] = {};
  std::unique_ptr<CDrawing> m_dwg;
  int32_t m_lock = 0;
  bool m_loading = false;
  mutable bool m_measuring = false;  // extents being taken (a reference met inside itself)
  std::vector<CEntInsBlock*> m_inserts;
};

// The process-wide references list and its next free id.
CObjList& vdXrefList();
// True while the references list is destroyed at the end of the process.
bool vdXrefsClosing();
uint32_t vdXrefNextID();
CXref* vdGetXrefByID(uint32_t id);
// The reference of a path (resolved when the file is found; compared ignoring case),
// created unloaded when missing. Id 0 takes the next free id.
CXref* vdFindOrCreateXref(uint32_t id, const char* path);
// Destroys the reference when no insert holds it; 1 when destroyed.
int vdReleaseXref(CXref* xref);
