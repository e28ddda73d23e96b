// CDrawing: one drawing as its records and entities see it. It holds the nine
// record tables and the next free entity id, finds the styles and line types
// itself, and answers what needs the layers, blocks, UCSs and entities through
// virtual calls: those records and the entities sit below the drawing's store
// (CDrawingData, db/drawing_data.h), which owns them and implements the calls.
// The editor (CDwgEdit) is that store with files, views and tools on top; what
// the database asks of it goes through the last few virtual calls below.
#pragma once
#include <cstdint>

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
  CDrawing() = default;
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
  virtual CLayer* GetLayerByID(uint32_t id) const = 0;
  CLinetype* GetLinetypeByID(uint32_t id) const;
  CTextStyle* GetTStyleByID(uint32_t id) const;
  CPntStyle* GetPntStyleByID(uint32_t id) const;
  CDimStyle* GetDimStyleByID(uint32_t id) const;
  CMlineStyle* GetMlineStyleByID(uint32_t id) const;
  CPage* GetPageByID(uint32_t id) const;
  virtual CBlock* GetBlockByID(uint32_t id) const = 0;
  virtual CCADUCS* GetUCSByID(uint32_t id) const = 0;
  CLinetype* GetLinetypeByLayer() const;
  CLinetype* GetLinetypeByBlock() const;
  CLinetype* GetLinetypeContinuous() const;

  // Current records.
  virtual CLayer* GetCurLayer() const = 0;
  CLinetype* GetCurLinetype() const;
  CTextStyle* GetCurTStyle() const;
  CPntStyle* GetCurPntStyle() const;
  CDimStyle* GetCurDimStyle() const;
  CMlineStyle* GetCurMlineStyle() const;
  CPage* GetCurPage() const;
  virtual CCADUCS* GetCurUCS() const = 0;

  // --- entities
  uint32_t NextEntityID() { return m_nextEntityId++; }
  uint32_t PeekNextEntityID() const { return m_nextEntityId; }
  void SetNextEntityID(uint32_t id) { m_nextEntityId = id; }
  // The first live entity with this id on a non-deleted layer (indexed).
  virtual CEntity* GetEntityByID(uint32_t id) const = 0;
  // Any state (erased or block member), on a non-deleted layer.
  virtual CEntity* GetEntityByIDAny(uint32_t id) const = 0;
  // Walk of the live entities (not deleted, not block members) in layer order.
  virtual CEntity* GetFirstEntity() = 0;
  virtual CEntity* GetNextEntity() = 0;
  virtual uint32_t CountValidEntities() const = 0;
  virtual int MoveEntityToLayer(CEntity* ent, uint32_t layer_id) = 0;
  // Called by the layer when an entity joins or leaves it, to keep the id index.
  virtual void IndexEntity(CEntity* ent) = 0;
  virtual void UnindexEntity(CEntity* ent) = 0;

  // --- what the editor adds to the drawing's own data
  // Gives a new entity the current properties (and records its creation for undo).
  virtual void ApplyCurProps(CEntity* ent) = 0;
  // Called by the layer reader for each entity it has read while a drawing file is
  // read; it indexes the entity too (one call for each of a file's millions of
  // entities instead of two); layer_counts: the entity's layer is shown and not
  // deleted.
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
};
