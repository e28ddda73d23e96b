// The undo stack of an editor: the last 100 edits of the drawing as records that
// can be reverted and applied again. An edit fills one CUndoData per entity it
// touches (AddData) and ends with exactly one push of its record kind; a push
// with no payloads records nothing. Records refer to entities by pointer and
// never own them: removing an entity only marks it deleted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/vd_base.h"

class CDwgEdit;
class CEntity;
struct vdVertex;
class CEntPolyline;

// The payload of one entity for the record being built.
struct CUndoData {
  CEntity* entity = nullptr;
  int32_t count = 0;  // grip index, or <= 0 added / > 0 removed by the edit
  double value[3] = {0, 0, 0};
};

class CUndoCmd {
 public:
  virtual ~CUndoCmd() = default;
  virtual void Apply(CDwgEdit* dwg, int redo) = 0;
  virtual int GetSize() const = 0;
  // A move, rotation, scaling or mirror: what may follow a copy as one step with it.
  virtual bool IsTransform() const { return false; }
  uint8_t paired = 0;  // first of two records undone and redone as one step
};

class CUndoStack {
 public:
  static constexpr int kMaxRecords = 100;
  CUndoStack() = default;
  ~CUndoStack();
  CUndoStack(const CUndoStack&) = delete;
  CUndoStack& operator=(const CUndoStack&) = delete;

  void Clear();
  void AddData(const CUndoData& data) { m_payloads.push_back(data); }
  // Takes ownership. A paired copy that anything but a transform follows (a
  // copy whose move was zero, another edit) stays a step of its own.
  void Push(CUndoCmd* record);
  int Undo(CDwgEdit* dwg);
  int Redo(CDwgEdit* dwg);
  int CanUndo() const { return m_current >= 0; }
  int CanRedo() const { return m_current < m_count - 1; }
  int Count() const { return m_count; }
  int Current() const { return m_current; }
  const CUndoCmd* Record(int slot) const { return slot >= 0 && slot < kMaxRecords ? m_records[slot] : nullptr; }
  size_t PendingPayloads() const { return m_payloads.size(); }

  // Kind-specific pushes; the payload-based ones empty the payload list.
  void PushCreate(CEntity* ent);
  void PushCreateList();
  void PushCopy();
  void PushErase();
  void PushTrim();
  void PushBreak();
  void PushExtend();
  void PushExplode();
  void PushJoin(CEntity* result);
  // A move of the payloads' entities, each by the displacement its payload holds
  // (a host's move event may have changed it for one entity).
  void PushMove();
  void PushRotate(const MPOINT& centre, double angle, const MPOINT& axis);
  void PushScale(const MPOINT& base, const MPOINT& factors);
  void PushMirror(double slope, double intercept, const MPOINT& normal);
  void PushMoveGrip();
  // The same payloads, for the vertex moves of CadEditVerticesDelta(Z).
  void PushEntitiesProjection();
  // Groups of (entity, grip index) payloads, each closed by a (null, 0) payload,
  // moved by d (CEntity::MoveGrips per group).
  void PushStretch(const MPOINT& d);
  // Snapshots colour, linetype, lineweight, page and layer of each payload entity
  // (the first is the source); nothing with fewer than two.
  void PushMatchProperties();
  // Vertex lists before and after for each polyline; nothing for n = 0.
  void PushPlineVers(std::vector<CEntPolyline*> plines, std::vector<std::vector<vdVertex>> before,
                     std::vector<std::vector<vdVertex>> after);
  // Deletion of a table record (table kind of CDwgEdit::GetTableOfKind, record id).
  void PushDelRecord(uint8_t table_kind, uint32_t rec_id);

 private:
  std::vector<CEntity*> TakeEntities();
  CUndoCmd* m_records[kMaxRecords] = {};
  int m_count = 0;
  int m_current = -1;
  std::vector<CUndoData> m_payloads;
};

// The undo stack of an editor (created with its command state).
CUndoStack* vdUndoOf(CDwgEdit* dwg);
// Commands 301 and 302: on success the selection is cleared and the window
// repainted; with nothing to apply the host's message 107 (108) is shown.
int vdUndoCmd(CDwgEdit* dwg, void* wnd);
int vdRedoCmd(CDwgEdit* dwg, void* wnd);
