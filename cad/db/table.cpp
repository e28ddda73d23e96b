/*
 * Keeps the records of a drawing's tables in linked lists, finds them by id or name, and moves
 * them to and from a stream. A stored table is a record count followed, per record, by id, name
 * and the payload its class handles in its own Read or Write. One record of a table may be
 * current, and next_id supplies the ids of new records.
 */
#include "db/table.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "db/codepage.h"
#include "db/vec_stream.h"
#include "platform/host_provider.h"

CTableRec::CTableRec(uint32_t id) : CVdObj(id) { std::memset(m_name, 0, sizeof m_name); }

CTableRec::CTableRec(uint32_t id, const char* name) : CTableRec(id) { SetName(name); }

// A null src gives an unnamed record with the given id.
CTableRec::CTableRec(uint32_t id, const CTableRec* src) : CTableRec(id) {
  if (src) {
    std::memcpy(m_name, src->m_name, sizeof m_name);
    m_deleted = src->m_deleted;
    m_priority = src->m_priority;
  }
}

CTableRec::CTableRec(const CTableRec& o) : CVdObj(o) {
  std::memcpy(m_name, o.m_name, sizeof m_name);
  m_refs = o.m_refs;
  m_deleted = o.m_deleted;
  m_priority = o.m_priority;
  work = o.work;
}

CTableRec& CTableRec::operator=(const CTableRec& o) {
  if (this != &o) {
    CVdObj::operator=(o);
    std::memcpy(m_name, o.m_name, sizeof m_name);
    m_refs = o.m_refs;
    m_deleted = o.m_deleted;
    m_priority = o.m_priority;
    work = o.work;
  }
  return *this;
}

CTableRec::~CTableRec() = default;

void CTableRec::SetName(const char* name) {
  if (!name || !*name) return;
  // Zeroing the whole field leaves no tail of a longer old name, as copies between records take
  // all its bytes.
  std::memset(m_name, 0, sizeof m_name);
  vdStrCopyN(m_name, name, kVdNameSize - 2);
}

void CTableRec::SetName(int host_text_id) {
  char buf[121] = {};
  if (host_text_id > 0) vdStrCopyN(buf, vdLoadString(host_text_id), 120);
  // SetName ignores empty text, so without this fallback the old name would stay.
  if (!buf[0]) std::strcpy(buf, "No string");
  SetName(buf);
}

int CTableRec::ReadBase(CVecStream* s) {
  uint32_t id;
  if (!s->ReadU32(&id)) return 0;
  if (!s->ReadString(m_name, kVdNameSize)) return 0;
  m_id = id;
  return 1;
}

int CTableRec::WriteBase(CVecStream* s) const { return s->WriteU32(m_id) && s->WriteString(m_name); }

CTableRec* CTable::Add(CTableRec* rec) {
  uint32_t k = rec->GetID();
  // A usable id is kept and pushes next_id past it: with next_id 4, a record of id 9 stays 9 and
  // the next new one gets 10.
  if (k == 0 || k > kVdIdReservedFirst) {
    rec->SetID(next_id++);
  } else if (k >= next_id) {
    next_id = k + 1;
  }
  AddTail(rec);
  if (!m_current) m_current = rec;
  return rec;
}

void CTable::Clear() {
  DeleteAll();
  next_id = 1;
  // The deleted records include the current one, so the pointer must not outlive them.
  m_current = nullptr;
}

// The first match in list order wins, and records flagged deleted are found too.
CTableRec* CTable::GetByName(const char* name) const {
  if (!name) return nullptr;
  for (CTableRec* r = First(); r; r = Next(r))
    if (vdStrICmp(r->GetName(), name) == 0) return r;
  return nullptr;
}

CTableRec* CTable::GetByID(uint32_t id) const { return static_cast<CTableRec*>(FindByID(id)); }

CTableRec* CTable::SetCurrentByID(uint32_t id) {
  CTableRec* r = GetByID(id);
  if (r) m_current = r;
  return r;
}

// Only the id of rec is used: what becomes current is this table's own record with that id.
CTableRec* CTable::SetCurrent(CTableRec* rec) { return rec ? SetCurrentByID(rec->GetID()) : nullptr; }

CTableRec* CTable::SetCurrentByName(const char* name) {
  CTableRec* r = GetByName(name);
  if (r) m_current = r;
  return r;
}

// The caller's array needs room for every record, deleted ones included.
void CTable::GetSorted(CTableRec** out) const {
  size_t n = 0;
  for (CTableRec* r = First(); r; r = Next(r)) out[n++] = r;
  std::stable_sort(out, out + n, [](CTableRec* a, CTableRec* b) { return vdCompareRecords(a, b) < 0; });
}

int CTable::Read(CVecStream* s, CDrawing* dwg) {
  uint32_t n;
  if (!s->ReadU32(&n)) return 0;
  if (n == 0) return 1;
  // Every record takes at least its id and name prefix: a count that the rest of
  // the stream cannot hold is refused before anything is built.
  int64_t left = s->Remaining();
  // With n = 100, fewer than 600 remaining bytes are refused; the 64-bit product cannot overflow,
  // and a negative remainder skips the test.
  if (left >= 0 && static_cast<int64_t>(n) * 6 > left) return 0;
  uint32_t max_id = 0;
  for (uint32_t i = 0; i < n; ++i) {
    CTableRec* rec = vdNewRecordOfKind(kind, dwg);
    if (!rec) return 0;
    // Add comes first, so a record whose reading fails is already in the list, within reach of
    // Clear; the id it assigns is provisional.
    Add(rec);
    uint32_t id;
    char name[kVdNameSize];
    if (!s->ReadU32(&id) || !s->ReadString(name, kVdNameSize)) return 0;
    rec->SetID(id);
    std::memset(rec->m_name, 0, sizeof rec->m_name);
    // The name is set before the record's Read, which may depend on it, and copied directly
    // because SetName would skip an empty one.
    std::memcpy(rec->m_name, name, sizeof name);
    if (!rec->Read(s, dwg)) return 0;
    max_id = std::max(max_id, id);
  }
  // Stored ids 3, 9 and 4 give 10, whatever Add counted meanwhile.
  next_id = max_id + 1;
  return 1;
}

int CTable::Write(CVecStream* s) const {
  uint32_t n = 0;
  // The count must use the same CanBeSaved test as the loop below, or a reader would lose its
  // place.
  for (CTableRec* r = First(); r; r = Next(r))
    if (r->CanBeSaved()) ++n;
  if (!s->WriteU32(n)) return 0;
  for (CTableRec* r = First(); r; r = Next(r)) {
    if (!r->CanBeSaved()) continue;
    if (!r->WriteBase(s) || !r->Write(s)) return 0;
  }
  return 1;
}

int vdCompareRecords(const CVdObj* a, const CVdObj* b) {
  auto* ra = static_cast<const CTableRec*>(a);
  auto* rb = static_cast<const CTableRec*>(b);
  // Higher priority sorts first: 0 against 5 returns 1, and equal priorities fall back to the
  // name.
  if (ra->GetPriority() < rb->GetPriority()) return 1;
  if (ra->GetPriority() > rb->GetPriority()) return -1;
  return vdStrICmp(ra->GetName(), rb->GetName());
}
