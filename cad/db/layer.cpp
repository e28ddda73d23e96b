/*
 * Holds a layer's properties and owns the list of its entities, which it adds, finds, moves,
 * purges, measures and streams. Entities that are appended or moved in pass through AdoptEntity,
 * which ties them to the layer and the drawing; Read links its entities itself. Code that takes
 * entities out of the list also raises the engine's entity_epoch. Write and Read must agree on the
 * field order, and Read further depends on the engine's file_version being set beforehand.
 */
#include "db/layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "db/codepage.h"
#include "db/drawing.h"
#include "db/engine_context.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/ucs.h"
#include "db/vec_stream.h"

namespace {
const int kStandardWeights[] = {0, 5, 9, 13, 15, 18, 20, 25, 30, 35, 40, 50,
                                53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
// These kinds are left out of counting and writing when the drawing's save_clouds is off.
bool IsCloudKind(int t) { return t == 77 || t == 79 || t == 80; }
}  // namespace

// The special value -3 is not in the table, so PutLineweight tests for it separately.
bool CLayer::IsStandardWeight(int w) {
  for (int s : kStandardWeights)
    if (s == w) return true;
  return false;
}

CLayer::CLayer(uint32_t id, CDrawing* dwg) : CTableRec(id), m_dwg(dwg) {
  // Reset clears m_flags, so it has to run before the standard flag is set.
  Reset();
  if (id == kVdIdStandard) {
    m_flags = kLayStandard;
    SetName("0");
  }
}

CLayer::CLayer(uint32_t id, const char* name, int16_t color, uint32_t ltype_id, int16_t lweight, CDrawing* dwg)
    : CTableRec(id, name), m_dwg(dwg) {
  Reset();
  if (name && std::strcmp(name, "?") == 0) {
    std::memset(m_name, 0, sizeof m_name);
    SetName("0");
  }
  PutColor(color);
  m_ltypeId = ltype_id;
  PutLineweight(lweight);
}

// The copy starts without entities: Reset leaves the list empty and only the properties below are
// taken over. src must not be null.
CLayer::CLayer(uint32_t id, const CLayer* src, CDrawing* dwg) : CTableRec(id, src), m_dwg(dwg) {
  Reset();
  m_flags = src->m_flags;
  m_color = src->m_color;
  m_bordColor = src->m_bordColor;
  m_lweight = src->m_lweight;
  m_ltypeId = src->m_ltypeId;
  m_snapClasses = src->m_snapClasses;
}

CLayer::~CLayer() {
  if (m_entities.head) ++vdEngine().entity_epoch;
  m_entities.DeleteAll();
}

void CLayer::Reset() {
  m_flags = 0;
  m_color = 7;
  m_bordColor = 7;
  m_lweight = -3;
  m_ltypeId = kVdIdContinuous;
  if (m_entities.head) ++vdEngine().entity_epoch;
  m_entities.DeleteAll();
  m_level = 0;
  m_userData = 0;
  m_highestId = 1;
  m_shown = 0;
  m_descr.clear();
  m_snapClasses.clear();
}

// A negative filter lets every layer through that is not deleted; otherwise the layer's m_sourceId
// must equal it.
int CLayer::CanBeSaved() {
  return !IsDeleted() && (vdEngine().save_source_filter < 0 || static_cast<uint32_t>(vdEngine().save_source_filter) == m_sourceId);
}

// The standard layer cannot be renamed: "Walls" is ignored while its name is "0". If its name is
// "?" or empty, any non-null name restores "0". On other layers "?" stands for "0".
void CLayer::PutName(const char* name) {
  if (IsStandard()) {
    if (!name) return;
    if (std::strcmp(name, "0") == 0 || std::strcmp(GetName(), "?") == 0 || !GetName()[0]) {
      std::memset(m_name, 0, sizeof m_name);
      SetName("0");
    }
    return;
  }
  if (!name) return;
  if (std::strcmp(name, "?") == 0) {
    std::memset(m_name, 0, sizeof m_name);
    SetName("0");
  } else {
    SetName(name);
  }
}

void CLayer::PutColor(int16_t c) { m_color = (c >= 1 && c <= 255) ? c : 7; }
// A weight outside the table falls back to -3; 14, for example, lies between 13 and 15 and is not
// kept.
void CLayer::PutLineweight(int16_t w) { m_lweight = (w == -3 || IsStandardWeight(w)) ? w : -3; }

// A negative length means zero-terminated text. Null bytes with a negative length skip strlen and
// end up clearing the description.
void CLayer::PutDescr(const void* bytes, int32_t len) {
  if (len < 0 && bytes) len = static_cast<int32_t>(std::strlen(static_cast<const char*>(bytes)));
  if (!bytes || len == 0) {
    m_descr.clear();
    return;
  }
  const auto* b = static_cast<const uint8_t*>(bytes);
  m_descr.assign(b, b + len);
}

// Takes one reference on the layer for the entity. An entity without a UCS gets the drawing's
// current one, or the standard one if there is none. Indexing comes last, when the ids, the layer
// and the drawing are already set on the entity.
void CLayer::AdoptEntity(CEntity* e) {
  e->m_layerId = m_id;
  if (e->m_ucsId == 0) {
    CCADUCS* cur = m_dwg ? m_dwg->GetCurUCS() : nullptr;
    e->m_ucsId = cur ? cur->GetID() : kVdIdStandard;
  }
  e->SetModified(1);
  AddRef();
  e->m_layer = this;
  if (m_dwg) e->BindDrawing(m_dwg);
  if (m_dwg) m_dwg->IndexEntity(e);
}

void CLayer::BindDrawing(CDrawing* dwg) {
  m_dwg = dwg;
  for (CVdObj* o = m_entities.head; o; o = o->next)
    static_cast<CEntity*>(o)->BindDrawing(dwg);
}

CEntity* CLayer::AppendEntity(CEntity* e) {
  m_entities.AddTail(e);
  AdoptEntity(e);
  return e;
}


// Copies types 1 to 17, 78 and 100 and returns null for others, so the cloud kinds cannot be added
// this way. The layer owns the copy.
CEntity* CLayer::AddEntityCopy(uint32_t id, const CEntity* ent) {
  if (!ent) return nullptr;
  int t = ent->GetType();
  bool known = (t >= 1 && t <= 17) || t == 78 || t == 100;
  if (!known) return nullptr;
  CEntity* c = ent->Clone(id);
  if (!c) return nullptr;
  return AppendEntity(c);
}

// Applies the same test as SavesEntity, so the result matches the count that Write stores. A layer
// without a drawing counts clouds too.
uint32_t CLayer::CountValidEntities() const {
  bool clouds = !m_dwg || m_dwg->save_clouds;
  uint32_t n = 0;
  for (CVdObj* o = m_entities.head; o; o = o->next) {
    auto* e = static_cast<CEntity*>(o);
    if (e->IsDeleted()) continue;
    if (!clouds && IsCloudKind(e->m_type)) continue;
    ++n;
  }
  return n;
}

// Several entities may share an id. If the first match is deleted, a second walk looks for a live
// one outside blocks; a live first match inside a block ends the search with null.
CEntity* CLayer::FindEntity(uint32_t id) const {
  CEntity* first = nullptr;
  for (CVdObj* o = m_entities.head; o; o = o->next)
    if (o->GetID() == id) {
      first = static_cast<CEntity*>(o);
      break;
    }
  if (!first) return nullptr;
  if (!first->IsDeleted()) return first->IsInBlock() ? nullptr : first;
  for (CVdObj* o = m_entities.head; o; o = o->next) {
    auto* e = static_cast<CEntity*>(o);
    if (e->GetID() == id && !e->IsDeleted() && !e->IsInBlock()) return e;
  }
  return nullptr;
}

CEntity* CLayer::FindByUserData(int32_t value) const {
  for (CVdObj* o = m_entities.head; o; o = o->next) {
    auto* e = static_cast<CEntity*>(o);
    if (!e->IsDeleted() && !e->IsInBlock() && e->UserData() == value) return e;
  }
  return nullptr;
}

// The epoch and the adoption follow only a successful move, so a failed one leaves both layers'
// bookkeeping as it was.
int CLayer::MoveEntity(CEntity* ent, CLayer* target) {
  if (!m_entities.MoveTo(ent, &target->m_entities)) return 0;
  ++vdEngine().entity_epoch;
  target->AdoptEntity(ent);
  return 1;
}

// value is an entity id in mode 2 and a page id in mode 4, and is not used in the others. Modes 0,
// 1 and 4 spare entities that belong to blocks; mode 3 deletes those as well. The epoch rises even
// if nothing matches.
void CLayer::Purge(int mode, uint32_t value) {
  auto remove_where = [&](auto pred) {
    ++vdEngine().entity_epoch;
    m_entities.RemoveWhere([&](CVdObj* o) { return pred(static_cast<CEntity*>(o)); });
  };
  switch (mode) {
    case 0: remove_where([](CEntity* x) { return !x->IsInBlock(); }); break;
    case 1: remove_where([](CEntity* x) { return x->IsDeleted() && !x->IsInBlock(); }); break;
    case 2:
      ++vdEngine().entity_epoch;
      m_entities.RemoveByID(value, true);
      break;
    case 3:
      ++vdEngine().entity_epoch;
      m_entities.DeleteAll();
      break;
    case 4: remove_where([&](CEntity* x) { return !x->IsInBlock() && x->m_pageId == value; }); break;
    default: break;
  }
}

void CLayer::CalcExtents(CDrawing* dwg) {
  // The box starts inverted, so the first entity sets both corners. A layer with nothing to
  // measure keeps min above max, which tells it from a real box.
  m_extMin = {1e10, 1e10, 1e10};
  m_extMax = {-1e10, -1e10, -1e10};
  for (CVdObj* o = m_entities.head; o; o = o->next) {
    auto* e = static_cast<CEntity*>(o);
    if (e->IsDeleted() || e->IsInBlock()) continue;
    MPOINT mn, mx;
    if (!e->GetExtents(dwg, &mn, &mx)) continue;
    vdGrowExtents(&m_extMin, &m_extMax, mn, mx);
  }
}

int CLayer::SavesEntity(const CEntity* e) const {
  if (e->IsDeleted()) return 0;
  bool clouds = !m_dwg || m_dwg->save_clouds;
  return clouds || !IsCloudKind(e->m_type);
}

int CLayer::Write(CVecStream* s) {
  // The zero after the linetype id is the field that Read takes as reserved; dropping it would
  // shift everything that follows.
  if (!s->WriteU8(m_flags) || !s->WriteI16(m_color) || !s->WriteI16(m_bordColor) || !s->WriteI16(m_lweight) ||
      !s->WriteU32(m_ltypeId) || !s->WriteU32(0) || !s->WriteU32(static_cast<uint32_t>(m_descr.size())) ||
      !s->Write(m_descr.data(), static_cast<int32_t>(m_descr.size())) ||
      !s->WriteU32(static_cast<uint32_t>(m_snapClasses.size())) ||
      !s->Write(m_snapClasses.data(), static_cast<int32_t>(m_snapClasses.size())))
    return 0;
  // The count goes before the records; it is written when they are, in one walk.
  const int32_t count_at = s->GetPosition();
  if (!s->WriteU32(0)) return 0;
  uint32_t written = 0;
  for (CVdObj* o = m_entities.head; o; o = o->next) {
    auto* e = static_cast<CEntity*>(o);
    if (!SavesEntity(e)) continue;
    // A failure here leaves the stored count at 0 and entities_written unchanged, so the caller
    // must discard the stream.
    if (!e->Write(s)) return 0;
    ++written;
  }
  s->entities_written += written;
  return s->PatchU32(count_at, written);
}

// The name is not read here and must already be set, since the end of this method looks at it.
// Files before 622 keep the border colour 7, and those before 624 have no description.
int CLayer::Read(CVecStream* s, CDrawing* dwg) {
  const uint32_t v = vdEngine().file_version;
  m_descr.clear();
  m_bordColor = 7;
  uint32_t reserved;
  if (!s->ReadU8(&m_flags) || !s->ReadI16(&m_color)) return 0;
  if (v >= 622 && !s->ReadI16(&m_bordColor)) return 0;
  if (!s->ReadI16(&m_lweight) || !s->ReadU32(&m_ltypeId) || !s->ReadU32(&reserved)) return 0;
  const int64_t left = s->Remaining();
  if (v >= 624) {
    uint32_t n;
    if (!s->ReadU32(&n)) return 0;
    // Tested before the resize, so that a damaged length cannot ask for gigabytes. A negative
    // Remaining turns the test off.
    if (left >= 0 && static_cast<int64_t>(n) > left) return 0;
    m_descr.resize(n);
    if (n && !s->Read(m_descr.data(), static_cast<int32_t>(n))) return 0;
  }
  if (v >= 653) {
    uint32_t m;
    if (!s->ReadU32(&m)) return 0;
    if (s->Remaining() >= 0 && static_cast<int64_t>(m) > s->Remaining()) return 0;
    m_snapClasses.resize(m);
    if (m && !s->Read(m_snapClasses.data(), static_cast<int32_t>(m))) return 0;
  }
  // Moves this range of ids up by 2000000000: 2000000001 becomes 4000000001. The highest result,
  // 4099999999, still fits in 32 bits.
  if (m_ltypeId >= 2000000001u && m_ltypeId <= 2099999999u) m_ltypeId += 2000000000u;
  uint32_t n;
  if (!s->ReadU32(&n)) return 0;
  // Every entity record takes more than the 69 bytes of its base record.
  if (s->Remaining() >= 0 && static_cast<int64_t>(n) * 69 > s->Remaining()) return 0;
  EngineContext& engine = vdEngine();
  int last_report = -10;
  // The percentage is worked out only from the first count that can reach the next
  // report (one below, against rounding), not for every entity.
  auto first_count_of_next = [&] {
    // With a total of 1000 and last_report 2, the target 3 gives 2.5 * 10 = 25, less one 24. At 24
    // the rounded percentage is still 2 and nothing is sent; at 25 it is 3. The cap at 100 keeps
    // the threshold within reach once last_report has passed 100.
    const int target = std::min(last_report + 1, 100);
    return static_cast<int64_t>(std::floor((target - 0.5) * engine.read_entity_total / 100.0)) - 1;
  };
  int64_t next_count = first_count_of_next();
  const bool counts = !IsDeleted() && IsShown();
  vdEnsureEntityTypes();
  for (uint32_t i = 0; i < n; ++i) {
    // The type byte is taken in place where the stream holds it (nearly always).
    uint8_t type;
    if (const uint8_t* t = s->Take(1)) type = *t;
    else if (!s->ReadU8(&type)) return 0;
    CEntity* e = vdNewEntityOfType(type, dwg, engine);
    if (!e) return 0;
    // Linked before its record is read, so that after a failed read the layer still owns the
    // entity and frees it. AdoptEntity is not used: it would mark the entity as modified and give
    // a missing UCS the current one instead of the standard.
    m_entities.AddTail(e);
    e->m_layerId = m_id;
    AddRef();
    e->m_layer = this;
    if (!e->Read(s, dwg)) return 0;
    if (e->m_ucsId == 0) e->m_ucsId = kVdIdStandard;
    if (e->GetID() > m_highestId) m_highestId = e->GetID();
    if (dwg) dwg->NoteReadEntity(e, counts);
    ++engine.read_entity_counter;
    if (engine.read_entity_total && static_cast<int64_t>(engine.read_entity_counter) >= next_count) {
      int p = static_cast<int>(engine.read_entity_counter * 100.0 / engine.read_entity_total + 0.5);
      if (p > last_report || p >= 100) {
        if (dwg) dwg->FireLoadSave(0, 1, p);
        // Adding 2 spaces the reports at least three percent apart until 100 is reached.
        last_report = p + 2;
        next_count = first_count_of_next();
      }
    }
  }
  // From 616 on the stored flag decides; in older files the name "0" does. A layer named "?"
  // becomes the standard one in either case.
  bool standard = (v >= 616) ? (m_flags & kLayStandard) != 0 : vdStrICmp(GetName(), "0") == 0;
  if (std::strcmp(GetName(), "?") == 0) standard = true;
  if (standard) {
    m_flags |= kLayStandard;
    std::memset(m_name, 0, sizeof m_name);
    SetName("0");
  }
  return 1;
}

// Sorts higher levels first: 5 comes before 3. The levels are compared, not subtracted, because an
// unsigned difference would wrap around.
int vdCompareLayerLevels(const CVdObj* a, const CVdObj* b) {
  uint32_t la = static_cast<const CLayer*>(a)->m_level, lb = static_cast<const CLayer*>(b)->m_level;
  if (la < lb) return 1;
  if (la > lb) return -1;
  return 0;
}
