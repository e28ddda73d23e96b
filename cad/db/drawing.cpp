#include "db/drawing.h"

#include <unordered_map>
#include <vector>

#include "db/block.h"
#include "db/dimstyle.h"
#include "db/engine_context.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/table.h"
#include "db/ucs.h"

struct CDrawing::EntityIndex {
  uint64_t epoch = ~0ull;
  std::unordered_map<uint32_t, std::vector<CEntity*>> by_id;
};

CDrawing::CDrawing() : m_index(std::make_unique<EntityIndex>()) {}

CDrawing::~CDrawing() = default;

CTable* CDrawing::GetTableOfKind(uint8_t kind) const {
  for (CTable* t : m_tables)
    if (t->kind == kind) return t;
  return nullptr;
}

// ------------------------------------------------------------------ lookups

namespace {
template <class T, class Pred>
T* FirstWhere(const CTable* t, Pred pred) {
  for (CTableRec* r = t->First(); r; r = CTable::Next(r))
    if (pred(static_cast<T*>(r))) return static_cast<T*>(r);
  return nullptr;
}
// Ordinary ids are looked up; the standard id finds the standard record; other
// reserved ids find nothing.
template <class T, class IsStd>
T* ByIdOrStandard(const CTable* t, uint32_t id, IsStd is_std) {
  if (id >= kVdIdReservedFirst) {
    if (id != kVdIdStandard) return nullptr;
    return FirstWhere<T>(t, is_std);
  }
  return static_cast<T*>(t->GetByID(id));
}
}  // namespace

CLayer* CDrawing::GetLayerByID(uint32_t id) const {
  return ByIdOrStandard<CLayer>(layers(), id, [](CLayer* l) { return l->IsStandard() != 0; });
}
CLinetype* CDrawing::GetLinetypeByID(uint32_t id) const {
  if (id == kVdIdStandard) return GetLinetypeByLayer();
  if (id == kVdIdByBlock) return GetLinetypeByBlock();
  if (id == kVdIdContinuous) return GetLinetypeContinuous();
  if (id >= kVdIdReservedFirst) return nullptr;
  return static_cast<CLinetype*>(linetypes()->GetByID(id));
}
CLinetype* CDrawing::GetLinetypeByLayer() const {
  return FirstWhere<CLinetype>(linetypes(), [](CLinetype* l) { return l->m_kind == 1; });
}
CLinetype* CDrawing::GetLinetypeByBlock() const {
  return FirstWhere<CLinetype>(linetypes(), [](CLinetype* l) { return l->m_kind == 2; });
}
CLinetype* CDrawing::GetLinetypeContinuous() const {
  return FirstWhere<CLinetype>(linetypes(), [](CLinetype* l) { return l->m_kind == 3; });
}
CTextStyle* CDrawing::GetTStyleByID(uint32_t id) const {
  return ByIdOrStandard<CTextStyle>(tstyles(), id, [](CTextStyle* s) { return s->IsStandard() != 0; });
}
CPntStyle* CDrawing::GetPntStyleByID(uint32_t id) const {
  return static_cast<CPntStyle*>(pntstyles()->GetByID(id));
}
CDimStyle* CDrawing::GetDimStyleByID(uint32_t id) const {
  return ByIdOrStandard<CDimStyle>(dimstyles(), id, [](CDimStyle* s) { return s->IsStandard() != 0; });
}
CMlineStyle* CDrawing::GetMlineStyleByID(uint32_t id) const {
  return ByIdOrStandard<CMlineStyle>(mlinestyles(), id, [](CMlineStyle* s) { return s->IsStandard() != 0; });
}
CPage* CDrawing::GetPageByID(uint32_t id) const {
  return ByIdOrStandard<CPage>(pages(), id, [](CPage* p) { return p->IsStandard() != 0; });
}
CBlock* CDrawing::GetBlockByID(uint32_t id) const { return static_cast<CBlock*>(blocks()->GetByID(id)); }
CCADUCS* CDrawing::GetUCSByID(uint32_t id) const {
  return ByIdOrStandard<CCADUCS>(ucss(), id, [](CCADUCS* u) { return u->IsWCS() != 0; });
}

CLayer* CDrawing::GetCurLayer() const { return static_cast<CLayer*>(layers()->GetCurrent()); }
CLinetype* CDrawing::GetCurLinetype() const { return static_cast<CLinetype*>(linetypes()->GetCurrent()); }
CTextStyle* CDrawing::GetCurTStyle() const { return static_cast<CTextStyle*>(tstyles()->GetCurrent()); }
CPntStyle* CDrawing::GetCurPntStyle() const { return static_cast<CPntStyle*>(pntstyles()->GetCurrent()); }
CDimStyle* CDrawing::GetCurDimStyle() const { return static_cast<CDimStyle*>(dimstyles()->GetCurrent()); }
CMlineStyle* CDrawing::GetCurMlineStyle() const { return static_cast<CMlineStyle*>(mlinestyles()->GetCurrent()); }
CPage* CDrawing::GetCurPage() const { return static_cast<CPage*>(pages()->GetCurrent()); }
CCADUCS* CDrawing::GetCurUCS() const { return static_cast<CCADUCS*>(ucss()->GetCurrent()); }

// ------------------------------------------------------------------ entities

void CDrawing::IndexEntity(CEntity* e) {
  if (m_index->epoch != vdEngine().entity_epoch) return;  // stale: rebuilt on the next lookup
  m_index->by_id[e->GetID()].push_back(e);
}

void CDrawing::UnindexEntity(CEntity*) { ++vdEngine().entity_epoch; }

CEntity* CDrawing::GetEntityByIDAny(uint32_t id) const {
  EntityIndex& ix = *m_index;
  if (ix.epoch != vdEngine().entity_epoch) {
    ix.by_id.clear();
    for (CTableRec* r = layers()->First(); r; r = CTable::Next(r))
      for (CVdObj* o = static_cast<CLayer*>(r)->Entities().head; o; o = o->next)
        ix.by_id[o->GetID()].push_back(static_cast<CEntity*>(o));
    ix.epoch = vdEngine().entity_epoch;
  }
  auto it = ix.by_id.find(id);
  if (it == ix.by_id.end()) return nullptr;
  // The first in layer order on a non-deleted layer.
  CEntity* best = nullptr;
  for (CEntity* e : it->second) {
    if (e->GetID() != id || !e->m_layer || e->m_layer->IsDeleted()) continue;
    if (!best) {
      best = e;
      continue;
    }
    if (e->m_layer == best->m_layer) continue;  // same layer: list order already kept
    for (CTableRec* r = layers()->First(); r; r = CTable::Next(r)) {
      if (r == best->m_layer) break;
      if (r == e->m_layer) {
        best = e;
        break;
      }
    }
  }
  return best;
}

CEntity* CDrawing::GetEntityByID(uint32_t id) const {
  for (CTableRec* r = layers()->First(); r; r = CTable::Next(r)) {
    if (r->IsDeleted()) continue;
    if (CEntity* e = static_cast<CLayer*>(r)->FindEntity(id)) return e;
  }
  return nullptr;
}

CEntity* CDrawing::GetFirstEntity() {
  m_walkLayer = layers()->First();
  m_walkEnt = nullptr;
  return GetNextEntity();
}

CEntity* CDrawing::GetNextEntity() {
  while (m_walkLayer) {
    auto* l = static_cast<CLayer*>(m_walkLayer);
    CVdObj* o = m_walkEnt ? m_walkEnt->next : (l->IsDeleted() ? nullptr : l->Entities().head);
    while (o && (static_cast<CEntity*>(o)->IsDeleted() || static_cast<CEntity*>(o)->IsInBlock())) o = o->next;
    if (o) {
      m_walkEnt = static_cast<CEntity*>(o);
      return m_walkEnt;
    }
    m_walkLayer = CTable::Next(m_walkLayer);
    m_walkEnt = nullptr;
  }
  return nullptr;
}

uint32_t CDrawing::CountValidEntities() const {
  uint32_t n = 0;
  for (CTableRec* r = layers()->First(); r; r = CTable::Next(r))
    if (!r->IsDeleted()) n += static_cast<CLayer*>(r)->CountValidEntities();
  return n;
}

int CDrawing::MoveEntityToLayer(CEntity* e, uint32_t layer_id) {
  CLayer* to = GetLayerByID(layer_id);
  CLayer* from = e ? e->m_layer : nullptr;
  if (!to || !from || to == from) return 0;
  if (!from->MoveEntity(e, to)) return 0;
  modified = 1;
  return 1;
}

