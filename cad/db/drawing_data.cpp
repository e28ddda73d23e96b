#include "db/drawing_data.h"

#include <unordered_map>
#include <vector>

#include "db/block.h"
#include "db/engine_context.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/table.h"
#include "db/ucs.h"

struct CDrawingData::EntityIndex {
  uint64_t epoch = ~0ull;
  std::unordered_map<uint32_t, std::vector<CEntity*>> by_id;
};

CDrawingData::CDrawingData() : m_index(std::make_unique<EntityIndex>()) {}

CDrawingData::~CDrawingData() = default;

// ------------------------------------------------------------------ lookups

CLayer* CDrawingData::GetLayerByID(uint32_t id) const {
  return vdRecordByIdOrStandard<CLayer>(layers(), id, [](CLayer* l) { return l->IsStandard() != 0; });
}
CBlock* CDrawingData::GetBlockByID(uint32_t id) const { return static_cast<CBlock*>(blocks()->GetByID(id)); }
CCADUCS* CDrawingData::GetUCSByID(uint32_t id) const {
  return vdRecordByIdOrStandard<CCADUCS>(ucss(), id, [](CCADUCS* u) { return u->IsWCS() != 0; });
}
CLayer* CDrawingData::GetCurLayer() const { return static_cast<CLayer*>(layers()->GetCurrent()); }
CCADUCS* CDrawingData::GetCurUCS() const { return static_cast<CCADUCS*>(ucss()->GetCurrent()); }

// ------------------------------------------------------------------ entities

void CDrawingData::IndexEntity(CEntity* e) {
  if (m_index->epoch != vdEngine().entity_epoch) return;  // stale: rebuilt on the next lookup
  m_index->by_id[e->GetID()].push_back(e);
}

void CDrawingData::UnindexEntity(CEntity*) { ++vdEngine().entity_epoch; }

CEntity* CDrawingData::GetEntityByIDAny(uint32_t id) const {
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

CEntity* CDrawingData::GetEntityByID(uint32_t id) const {
  for (CTableRec* r = layers()->First(); r; r = CTable::Next(r)) {
    if (r->IsDeleted()) continue;
    if (CEntity* e = static_cast<CLayer*>(r)->FindEntity(id)) return e;
  }
  return nullptr;
}

CEntity* CDrawingData::GetFirstEntity() {
  m_walkLayer = layers()->First();
  m_walkEnt = nullptr;
  return GetNextEntity();
}

CEntity* CDrawingData::GetNextEntity() {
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

uint32_t CDrawingData::CountEntities() const {
  uint32_t n = 0;
  for (CTableRec* r = layers()->First(); r; r = CTable::Next(r))
    if (!r->IsDeleted()) n += uint32_t(static_cast<CLayer*>(r)->Entities().GetCount());
  return n;
}

uint32_t CDrawingData::CountValidEntities() const {
  uint32_t n = 0;
  for (CTableRec* r = layers()->First(); r; r = CTable::Next(r))
    if (!r->IsDeleted()) n += static_cast<CLayer*>(r)->CountValidEntities();
  return n;
}

int CDrawingData::MoveEntityToLayer(CEntity* e, uint32_t layer_id) {
  CLayer* to = GetLayerByID(layer_id);
  CLayer* from = e ? e->m_layer : nullptr;
  if (!to || !from || to == from) return 0;
  if (!from->MoveEntity(e, to)) return 0;
  modified = 1;
  return 1;
}

