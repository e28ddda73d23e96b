// CDrawing: the data of one drawing. It owns the nine record tables (and through
// the layers every entity), the index of entities by id and the next free id, and
// answers the lookups the records and entities make of the drawing they belong to.
// The editor (CDwgEdit) is a drawing with files, views and tools on top; what the
// database asks of it goes through the few virtual calls below.
#pragma once
#include <cstdint>
#include <memory>

class CTable;
class CTableRec;
class CEntity;
class CLayer;
class CLinetype;
class CTextStyle;
class CPntStyle;
class CDimStyle;
class CMlineStyle;
class CPage;
class CBlock;
class CCADUCS;

class CDrawing {
 public:
  CDrawing();
  virtual ~CDrawing();
  CDrawing(const CDrawing&) = delete;
  CDrawing& operator=(const CDrawing&) = delete;

  // --- tables
  CTable* pages() const { return m_tables[0]; }
  CTable* layers() const { return m_tables[1]; }
  CTable* linetypes() const { return m_tables[2]; }
  CTable* tstyles() const { return m_tables[3]; }
  CTable* pntstyles() const { return m_tables[4]; }
  CTable* dimstyles() const { return m_tables[5]; }
  CTable* mlinestyles() const { return m_tables[6]; }
  CTable* blocks() const { return m_tables[7]; }
  CTable* ucss() const { return m_tables[8]; }
  CTable* GetTableOfKind(uint8_t kind) const;

  // Lookups by id; the reserved ids resolve to the fixed records.
  CLayer* GetLayerByID(uint32_t id) const;
  CLinetype* GetLinetypeByID(uint32_t id) const;
  CTextStyle* GetTStyleByID(uint32_t id) const;
  CPntStyle* GetPntStyleByID(uint32_t id) const;
  CDimStyle* GetDimStyleByID(uint32_t id) const;
  CMlineStyle* GetMlineStyleByID(uint32_t id) const;
  CPage* GetPageByID(uint32_t id) const;
  CBlock* GetBlockByID(uint32_t id) const;
  CCADUCS* GetUCSByID(uint32_t id) const;
  CLinetype* GetLinetypeByLayer() const;
  CLinetype* GetLinetypeByBlock() const;
  CLinetype* GetLinetypeContinuous() const;

  // Current records.
  CLayer* GetCurLayer() const;
  CLinetype* GetCurLinetype() const;
  CTextStyle* GetCurTStyle() const;
  CPntStyle* GetCurPntStyle() const;
  CDimStyle* GetCurDimStyle() const;
  CMlineStyle* GetCurMlineStyle() const;
  CPage* GetCurPage() const;
  CCADUCS* GetCurUCS() const;

  // --- entities
  uint32_t NextEntityID() { return m_nextEntityId++; }
  uint32_t PeekNextEntityID() const { return m_nextEntityId; }
  void SetNextEntityID(uint32_t id) { m_nextEntityId = id; }
  // The first live entity with this id on a non-deleted layer (indexed).
  CEntity* GetEntityByID(uint32_t id) const;
  // Any state (erased or block member), on a non-deleted layer.
  CEntity* GetEntityByIDAny(uint32_t id) const;
  // Walk of the live entities (not deleted, not block members) in layer order.
  CEntity* GetFirstEntity();
  CEntity* GetNextEntity();
  uint32_t CountValidEntities() const;
  int MoveEntityToLayer(CEntity* ent, uint32_t layer_id);
  // Called by the layer when an entity joins or leaves it, to keep the id index.
  void IndexEntity(CEntity* ent);
  void UnindexEntity(CEntity* ent);

  // --- what the editor adds to the drawing's own data
  // Gives a new entity the current properties (and records its creation for undo).
  virtual void ApplyCurProps(CEntity* ent) = 0;
  // Called by the layer reader for each entity it has read while a drawing file is
  // read; layer_counts: the entity's layer is shown and not deleted.
  virtual void NoteReadEntity(CEntity* ent, bool layer_counts) = 0;
  // Progress of a load (saving 0) or save (saving 1): stage 0 start, 1 percent, 2 end.
  virtual void FireLoadSave(int saving, int stage, int percent) = 0;

  // The drawing as the host knows it: the handle its calls pass and its events carry.
  virtual void* HostHandle() = 0;

  uint8_t modified = 0;
  uint8_t save_clouds = 1;  // point clouds go into the drawing file

 protected:
  CTable* m_tables[9] = {};
  uint32_t m_nextEntityId = 1;
  // Entity walk cursor.
  CTableRec* m_walkLayer = nullptr;
  CEntity* m_walkEnt = nullptr;

 private:
  struct EntityIndex;
  std::unique_ptr<EntityIndex> m_index;
};
