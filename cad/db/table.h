// Table records and the tables of a drawing.
#pragma once
#include <cstdint>

#include "db/vd_base.h"

class CVecStream;
class CDrawing;

constexpr int kVdNameSize = 128;  // name field; at most 126 bytes kept

// Table kinds.
enum : uint8_t {
  kTabPages = 1, kTabLayers = 2, kTabLinetypes = 3, kTabTextStyles = 4, kTabDimStyles = 5,
  kTabBlocks = 6, kTabMlineStyles = 7, kTabPntStyles = 8, kTabUCS = 9,
};

class VD_SHARED_CLASS CTableRec : public CVdObj {
 public:
  explicit CTableRec(uint32_t id);
  CTableRec(uint32_t id, const char* name);
  CTableRec(uint32_t id, const CTableRec* src);  // name, deleted flag, priority; refs 0
  CTableRec(const CTableRec& o);                 // every field, links and id included
  CTableRec& operator=(const CTableRec& o);
  ~CTableRec() override;

  virtual int CanBeSaved() = 0;                          // slot 1
  virtual int Write(CVecStream* s) = 0;                  // slot 2: class payload only
  virtual int Read(CVecStream* s, CDrawing* dwg) = 0;    // slot 3

  const char* GetName() const { return m_name; }
  void SetName(const char* name);  // null/empty ignored; at most 126 bytes
  void SetName(int host_text_id);  // host text, at most 120 bytes; "No string" when none
  uint32_t GetNumRefs() const { return m_refs; }
  void AddRef() { ++m_refs; }
  void Release() { --m_refs; }
  void ClearRefs() { m_refs = 0; }
  int HasRef() const { return m_refs != 0; }
  int IsDeleted() const { return m_deleted; }
  void SetDeleted(int flag) { m_deleted = flag ? 1 : 0; }
  int IsTemporary() const { return m_name[0] == '*'; }
  uint16_t GetPriority() const { return m_priority; }
  void SetPriority(uint16_t p) { m_priority = p; }

  int ReadBase(CVecStream* s);
  int WriteBase(CVecStream* s) const;

  uint32_t work = 0;  // scratch value of its users, copied with the record

 protected:
  friend class CTable;
  char m_name[kVdNameSize];
  uint32_t m_refs = 0;
  uint8_t m_deleted = 0;
  uint16_t m_priority = 0;
};

class CTable : public CObjList {
 public:
  CTable() = default;
  ~CTable() override = default;

  CTableRec* Add(CTableRec* rec);
  void Clear();
  CTableRec* GetByName(const char* name) const;
  CTableRec* GetByID(uint32_t id) const;  // plain id match, reserved ids not resolved
  CTableRec* SetCurrentByID(uint32_t id);
  CTableRec* SetCurrent(CTableRec* rec);
  CTableRec* SetCurrentByName(const char* name);
  CTableRec* GetCurrent() const { return m_current; }
  void GetSorted(CTableRec** out) const;
  int Read(CVecStream* s, CDrawing* dwg);
  int Write(CVecStream* s) const;

  CTableRec* First() const { return static_cast<CTableRec*>(head); }
  static CTableRec* Next(const CTableRec* r) { return static_cast<CTableRec*>(r->next); }

  uint8_t kind = 0;
  uint32_t next_id = 1;
  // Editors holding the table (an echo editor shares some of its source's tables);
  // the last one destroys it.
  uint32_t holders = 1;

 private:
  CTableRec* m_current = nullptr;
  friend class CDwgEdit;
};

// The first record of a table for which pred holds, as its record class T.
template <class T, class Pred>
T* vdFirstRecordWhere(const CTable* t, Pred pred) {
  for (CTableRec* r = t->First(); r; r = CTable::Next(r))
    if (pred(static_cast<T*>(r))) return static_cast<T*>(r);
  return nullptr;
}
// Ordinary ids are looked up; the standard id finds the standard record (the one
// is_std accepts); other reserved ids find nothing.
template <class T, class IsStd>
T* vdRecordByIdOrStandard(const CTable* t, uint32_t id, IsStd is_std) {
  if (id >= kVdIdReservedFirst) {
    if (id != kVdIdStandard) return nullptr;
    return vdFirstRecordWhere<T>(t, is_std);
  }
  return static_cast<T*>(t->GetByID(id));
}

int vdCompareRecords(const CVdObj* a, const CVdObj* b);
int vdCompareLayerLevels(const CVdObj* a, const CVdObj* b);
// Constructs an empty record of a table kind (id 0) for the table reader.
CTableRec* vdNewRecordOfKind(uint8_t kind, CDrawing* dwg);
