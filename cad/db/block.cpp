/*
 * Keeps a block definition as an ordered list of member nodes, each pairing an entity id with a
 * pointer to the entity. The stream carries ids only: Read leaves the pointers null, and
 * ResolveMembers must fill them from the drawing before CalcExtents or the attribute lookup can
 * see those members. Bit 0x02 of the flags records that an attribute definition was added or
 * resolved, and it gates that lookup. The extents are a stored result that only CalcExtents
 * computes from the members.
 */
#include "db/block.h"

#include <cstring>
#include <set>

#include "db/codepage.h"
#include "db/ent_attrib.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "db/drawing.h"
#include "platform/host_provider.h"

CBlock::CBlock(uint32_t id) : CTableRec(id) { Reset(); }

// The copy has the source's flags, base point, description and extents but an empty member list,
// so the extents describe members the copy does not hold yet.
CBlock::CBlock(uint32_t id, const CBlock* src) : CTableRec(id, src) {
  Reset();
  m_flags = src->m_flags;
  m_base = src->m_base;
  std::memcpy(m_descr, src->m_descr, sizeof m_descr);
  m_extMin = src->m_extMin;
  m_extMax = src->m_extMax;
}

CBlock::~CBlock() { m_members.DeleteAll(); }

void CBlock::Reset() {
  m_flags = 0;
  m_members.DeleteAll();
  m_xrefId = 0;
  m_base = {};
  std::memset(m_descr, 0, sizeof m_descr);
  m_extMin = m_extMax = {};
}

// Flags, base point and description survive, unlike in Reset.
void CBlock::Clear() {
  m_members.DeleteAll();
  m_extMin = m_extMax = {};
}

void CBlock::AddEntity(CEntity* ent) {
  if (!ent) return;
  ent->SetInBlock(1);
  m_members.AddTail(new CPtrEntity(ent->GetID(), ent));
  if (ent->GetType() == kEntAttrib) m_flags |= 0x02;
}

void CBlock::PutDescr(const char* text) {
  std::memset(m_descr, 0, sizeof m_descr);
  vdStrCopyN(m_descr, text, 191);
}

CEntity* CBlock::GetAttribDefW(const char16_t* tag) const {
  // Only a block marked as holding attribute definitions is searched; the tag must
  // match exactly (definitions keep theirs upper-cased).
  if (!tag || !(m_flags & 0x02)) return nullptr;
  const std::u16string wanted(tag);
  for (CVdObj* o = m_members.head; o; o = o->next) {
    CEntity* e = static_cast<CPtrEntity*>(o)->entity;
    if (e && e->GetType() == kEntAttrib && static_cast<CEntAttrib*>(e)->TagW() == wanted) return e;
  }
  return nullptr;
}

CEntity* CBlock::GetAttribDef(const char* tag) const {
  char16_t w[64];
  vdAnsiToWide(tag, -1, w, 64);
  return GetAttribDefW(w);
}

// Stops at the first id the drawing does not hold: members before it are resolved by then, later
// ones are left as they were.
int CBlock::ResolveMembers(CDrawing* dwg) {
  for (CVdObj* o = m_members.head; o; o = o->next) {
    auto* node = static_cast<CPtrEntity*>(o);
    CEntity* e = dwg->GetEntityByIDAny(node->ent_id);
    if (!e) return 0;
    node->entity = e;
    if (e->GetType() == kEntAttrib) m_flags |= 0x02;
  }
  return 1;
}

void CBlock::CalcExtents(CDrawing* dwg) {
  m_extMin = m_extMax = {};
  for (CVdObj* o = m_members.head; o; o = o->next) {
    CEntity* e = static_cast<CPtrEntity*>(o)->entity;
    MPOINT mn, mx;
    if (!e || !e->GetExtents(dwg, &mn, &mx)) continue;
    // Extents are relative to the base point: with a base of (10, 5), a member from (12, 5) to
    // (14, 9) is passed on as (2, 0) to (4, 4).
    vdGrowExtents(&m_extMin, &m_extMax, {mn.x - m_base.x, mn.y - m_base.y, mn.z - m_base.z},
                  {mx.x - m_base.x, mx.y - m_base.y, mx.z - m_base.z});
  }
}

double CBlock::GetSize(MPOINT* size) const {
  MPOINT c[2] = {m_extMin, m_extMax};
  // With an active editor the corners are converted using the first member's normal alone; an
  // empty block or an unresolved first member leaves it at (0, 0, 1).
  if (vdEngine().active_editor) {
    MPOINT n{0, 0, 1};
    auto* first = static_cast<CPtrEntity*>(m_members.head);
    if (first && first->entity) n = first->entity->Normal();
    vdWcsToOcs(c, 2, n);
  }
  *size = {c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z};
  return size->x;
}

namespace {
// Block id of an insert member; the insert class answers through the kind slot.
uint32_t InsertBlockID(const CEntity* e);

// The set holds only the blocks on the current chain of inserts. Each is erased on the way out, so
// a block reached through two sibling inserts is not taken for a cycle. Members are looked up by
// id, so this works before ResolveMembers too.
int RefersImpl(const CBlock* b, CDrawing* dwg, const char* name, std::set<const CBlock*>* path) {
  if (!path->insert(b).second) {
    vdHostLog("block \"%s\" refers to itself through nested inserts; the cycle is cut", b->GetName());
    return 0;
  }
  int found = 0;
  for (CVdObj* o = b->Members().head; o && !found; o = o->next) {
    CEntity* e = dwg->GetEntityByIDAny(static_cast<CPtrEntity*>(o)->ent_id);
    if (!e || (e->GetType() != kEntInsBlock && e->GetType() != kEntXrefInsert)) continue;
    CBlock* inner = dwg->GetBlockByID(InsertBlockID(e));
    if (!inner) continue;
    if (vdStrICmp(inner->GetName(), name) == 0 || RefersImpl(inner, dwg, name, path)) found = 1;
  }
  path->erase(b);
  return found;
}

uint32_t InsertBlockID(const CEntity* e) { return vdInsertBlockID(e); }
}  // namespace

int CBlock::RefersToBlock(CDrawing* dwg, const char* name) const {
  std::set<const CBlock*> path;
  return RefersImpl(this, dwg, name, &path);
}

int CBlock::Write(CVecStream* s) {
  // A member that its layer does not write (erased, a cloud kind left out, or on a
  // layer this save leaves out) is left out too: the file never names an entity it
  // does not hold, which would keep the whole drawing from being read again.
  auto written = [](const CVdObj* o) {
    const CEntity* e = static_cast<const CPtrEntity*>(o)->entity;
    return !e || !e->m_layer || (e->m_layer->CanBeSaved() && e->m_layer->SavesEntity(e));
  };
  uint32_t count = 0;
  // The count must match the ids written below, so both loops use the same test.
  for (CVdObj* o = m_members.head; o; o = o->next) count += written(o) ? 1 : 0;
  if (!s->WriteU8(m_flags) || !s->WriteString(m_descr) || !s->WriteF64(m_base.x) || !s->WriteF64(m_base.y) ||
      !s->WriteF64(m_base.z) || !s->WriteU32(count))
    return 0;
  for (CVdObj* o = m_members.head; o; o = o->next)
    if (written(o) && !s->WriteU32(static_cast<CPtrEntity*>(o)->ent_id)) return 0;
  return 1;
}

int CBlock::Read(CVecStream* s, CDrawing*) {
  uint32_t n;
  if (!s->ReadU8(&m_flags) || !s->ReadString(m_descr, 192) || !s->ReadF64(&m_base.x) || !s->ReadF64(&m_base.y) ||
      !s->ReadF64(&m_base.z) || !s->ReadU32(&n))
    return 0;
  int64_t left = s->Remaining();
  // Each id takes 4 bytes, so a count of 1000 with 100 bytes left fails here, before any node is
  // allocated. The 64-bit product cannot overflow, and a negative remainder skips the check.
  if (left >= 0 && 4 * static_cast<int64_t>(n) > left) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t id;
    if (!s->ReadU32(&id)) return 0;
    m_members.AddTail(new CPtrEntity(id, nullptr));
  }
  return 1;
}
