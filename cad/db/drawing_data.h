// CDrawingData: the store of one drawing. It owns the nine record tables (and
// through the layers every entity), keeps the index of entities by id and the
// walk over them, and answers the lookups of layers, blocks, UCSs and entities
// that the records and entities make through CDrawing. It sits above the layers
// and the entity kinds, which reach it only through CDrawing.
#pragma once
#include <cstdint>
#include <memory>

#include "db/drawing.h"

class CDrawingData : public CDrawing {
 public:
  CDrawingData();
  ~CDrawingData() override;

  CLayer* GetLayerByID(uint32_t id) const override;
  CBlock* GetBlockByID(uint32_t id) const override;
  CCADUCS* GetUCSByID(uint32_t id) const override;
  CLayer* GetCurLayer() const override;
  CCADUCS* GetCurUCS() const override;

  CEntity* GetEntityByID(uint32_t id) const override;
  CEntity* GetEntityByIDAny(uint32_t id) const override;
  CEntity* GetFirstEntity() override;
  CEntity* GetNextEntity() override;
  uint32_t CountValidEntities() const override;
  // Every entity of the layers that are not deleted, erased ones included.
  uint32_t CountEntities() const;
  int MoveEntityToLayer(CEntity* ent, uint32_t layer_id) override;
  void IndexEntity(CEntity* ent) override;
  void UnindexEntity(CEntity* ent) override;

 protected:
  // Entity walk cursor.
  CTableRec* m_walkLayer = nullptr;
  CEntity* m_walkEnt = nullptr;

 private:
  struct EntityIndex;
  std::unique_ptr<EntityIndex> m_index;
};
