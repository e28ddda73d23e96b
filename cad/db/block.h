// CBlock: a block definition, a named list of references to entities that live
// on layers, with a base point and cached extents.
#pragma once
#include <string>

#include "db/table.h"

class CEntity;

// A list node that refers to one entity (block members, the selection).
class CPtrEntity : public CVdObj {
 public:
  CPtrEntity(uint32_t id, CEntity* ent) : CVdObj(id), entity(ent), ent_id(id) {}
  CEntity* entity = nullptr;
  uint32_t ent_id = 0;
  uint8_t mark = 0;
};

class CBlock : public CTableRec {
 public:
  explicit CBlock(uint32_t id);
  CBlock(uint32_t id, const CBlock* src);
  ~CBlock() override;
  int CanBeSaved() override { return !IsDeleted() && m_xrefId == 0; }
  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;

  void Reset();
  void Clear();
  void AddEntity(CEntity* ent);
  void PutDescr(const char* text);
  CEntity* GetAttribDefW(const char16_t* tag) const;
  CEntity* GetAttribDef(const char* tag) const;
  // Binds the member nodes to their entities by id; 0 at the first id without one.
  int ResolveMembers(CDrawing* dwg);
  void CalcExtents(CDrawing* dwg);
  double GetSize(MPOINT* size) const;
  // Whether the block refers, directly or through nested inserts, to a block of
  // that name. Cycles among blocks are cut: a block met twice on one path answers 0.
  int RefersToBlock(CDrawing* dwg, const char* name) const;
  CObjList& Members() { return m_members; }
  const CObjList& Members() const { return m_members; }
  uint32_t MemberCount() const { return m_members.GetCount(); }

  uint8_t m_flags = 0;  // bit 1: has attribute definitions
  uint32_t m_xrefId = 0;
  MPOINT m_base{};
  char m_descr[192] = {};
  MPOINT m_extMin{}, m_extMax{};

 private:
  CObjList m_members;
};
