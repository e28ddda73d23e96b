/*
 * Keeps the linear undo history of a drawing and steps through it in both directions. An edit
 * collects its entities in m_payloads, and the matching Push method turns them into a record that
 * can be applied backwards (redo 0) or forwards (redo 1). Pushing only stores the record and does
 * not run the edit. Undo and Redo move m_current along m_records, apply one record and refresh the
 * drawing. Records hold plain entity pointers, so an entity must stay allocated while a record
 * names it, even when it is erased.
 */
#include "editor/undo_stack.h"

#include <utility>

#include "editor/cmd_access.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/table.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "platform/win_types.h"

namespace {

// Null entries are skipped, so a list may have gaps. The flag picks the direction, which lets the
// record classes pass redo or its negation straight through.
void EraseAll(const std::vector<CEntity*>& ents, bool erase) {
  for (CEntity* e : ents)
    if (e) erase ? e->Erase() : e->Unerase();
}

// Creation and copy: redo restores, undo erases.
class CUndoCreate : public CUndoCmd {
 public:
  // The per value counts only in GetSize: three created entities at 8 give 28, three copied ones
  // at 4 give 16. Undo and redo are the same for both.
  CUndoCreate(std::vector<CEntity*> e, int per) : m_ents(std::move(e)), m_per(per) {}
  void Apply(CDwgEdit*, int redo) override { EraseAll(m_ents, !redo); }
  int GetSize() const override { return m_per * int(m_ents.size()) + 4; }

 private:
  std::vector<CEntity*> m_ents;
  int m_per;
};

// The reverse of CUndoCreate: redo erases the entities again and undo brings them back.
class CUndoErase : public CUndoCmd {
 public:
  explicit CUndoErase(std::vector<CEntity*> e) : m_ents(std::move(e)) {}
  void Apply(CDwgEdit*, int redo) override { EraseAll(m_ents, redo); }
  int GetSize() const override { return 8 * int(m_ents.size()) + 4; }

 private:
  std::vector<CEntity*> m_ents;
};

// Trim, break and extend: entities added by the edit and entities it removed.
class CUndoTrim : public CUndoCmd {
 public:
  explicit CUndoTrim(const std::vector<CUndoData>& p) {
    for (const CUndoData& d : p) {
      m_ents.push_back(d.entity);
      // A count of zero or less marks an entity the edit added, a positive one an entity it
      // removed. The flags run parallel to m_ents, so null entities are stored too and skipped
      // later in Apply.
      m_added.push_back(d.count <= 0 ? 1 : 0);
    }
  }
  void Apply(CDwgEdit*, int redo) override {
    for (size_t i = 0; i < m_ents.size(); ++i) {
      if (!m_ents[i]) continue;
      // Undo of a trim that removed A and added B: for A redo is 0, so it is unerased; for B the
      // value is negated, so it is erased. Redo swaps both.
      bool erase = m_added[i] ? !redo : redo;
      erase ? m_ents[i]->Erase() : m_ents[i]->Unerase();
    }
  }
  int GetSize() const override { return 9 * int(m_ents.size()) + 4; }

 private:
  std::vector<CEntity*> m_ents;
  std::vector<uint8_t> m_added;
};

// Originals and pieces are in opposite states at any time: redo erases the originals and shows the
// pieces, undo does the reverse. The piece list may be empty.
class CUndoExplode : public CUndoCmd {
 public:
  CUndoExplode(std::vector<CEntity*> orig, std::vector<CEntity*> pieces)
      : m_orig(std::move(orig)), m_pieces(std::move(pieces)) {}
  void Apply(CDwgEdit*, int redo) override {
    EraseAll(m_orig, redo);
    EraseAll(m_pieces, !redo);
  }
  int GetSize() const override { return 8 * int(m_orig.size() + m_pieces.size()) + 8; }

 private:
  std::vector<CEntity*> m_orig, m_pieces;
};

// The parts and the joined entity swap places on each step. The result may be null, and then only
// the parts are erased or restored.
class CUndoJoin : public CUndoCmd {
 public:
  CUndoJoin(std::vector<CEntity*> parts, CEntity* result) : m_parts(std::move(parts)), m_result(result) {}
  void Apply(CDwgEdit*, int redo) override {
    if (m_result) redo ? m_result->Unerase() : m_result->Erase();
    EraseAll(m_parts, redo);
  }
  int GetSize() const override { return 8 * int(m_parts.size()) + 12; }

 private:
  std::vector<CEntity*> m_parts;
  CEntity* m_result;
};

class CUndoMove : public CUndoCmd {
 public:
  explicit CUndoMove(std::vector<CUndoData> moves) : m_moves(std::move(moves)) {}
  void Apply(CDwgEdit*, int redo) override {
    // Undo moves by the negated displacement instead of restoring saved coordinates, so the entity
    // must be where the edit left it. A move of (5, 0, 0) is undone as (-5, 0, 0).
    double s = redo ? 1 : -1;
    for (const CUndoData& m : m_moves)
      if (m.entity) m.entity->Move(nullptr, s * m.value[0], s * m.value[1], s * m.value[2]);
  }
  int GetSize() const override { return 8 * int(m_moves.size()) + 28; }
  // Push asks for this: a transform that directly follows a copy leaves the copy paired, so both
  // count as one step.
  bool IsTransform() const override { return true; }

 private:
  std::vector<CUndoData> m_moves;  // each entity with its own displacement
};

// Undo turns by the negative angle about the same centre and axis, so one set of values serves
// both directions.
class CUndoRotate : public CUndoCmd {
 public:
  CUndoRotate(std::vector<CEntity*> e, MPOINT c, double a, MPOINT axis)
      : m_ents(std::move(e)), m_centre(c), m_angle(a), m_axis(axis) {}
  void Apply(CDwgEdit*, int redo) override {
    for (CEntity* e : m_ents)
      if (e) e->Rotate(nullptr, &m_centre, redo ? m_angle : -m_angle, &m_axis);
  }
  int GetSize() const override { return 8 * int(m_ents.size()) + 40; }
  bool IsTransform() const override { return true; }

 private:
  std::vector<CEntity*> m_ents;
  MPOINT m_centre;
  double m_angle;
  MPOINT m_axis;
};

class CUndoScale : public CUndoCmd {
 public:
  CUndoScale(std::vector<CEntity*> e, MPOINT b, MPOINT f) : m_ents(std::move(e)), m_base(b), m_f(f) {}
  void Apply(CDwgEdit*, int redo) override {
    // Undo scales about the same base by the reciprocals: factors (2, 4, 1) become (0.5, 0.25, 1).
    // None of the three factors may be zero, since undo divides by each.
    MPOINT f = redo ? m_f : MPOINT{1 / m_f.x, 1 / m_f.y, 1 / m_f.z};
    for (CEntity* e : m_ents)
      if (e) e->Scale(nullptr, &m_base, f);
  }
  int GetSize() const override { return 8 * int(m_ents.size()) + 36; }
  bool IsTransform() const override { return true; }

 private:
  std::vector<CEntity*> m_ents;
  MPOINT m_base, m_f;
};

// A mirror is its own inverse: undo and redo mirror about the same line.
class CUndoMirror : public CUndoCmd {
 public:
  CUndoMirror(std::vector<CEntity*> e, double m, double q, MPOINT n) : m_ents(std::move(e)), m_m(m), m_q(q), m_n(n) {}
  void Apply(CDwgEdit*, int) override {
    for (CEntity* e : m_ents)
      if (e) e->Mirror(nullptr, m_m, m_q, &m_n);
  }
  int GetSize() const override { return 8 * int(m_ents.size()) + 24; }
  bool IsTransform() const override { return true; }

 private:
  std::vector<CEntity*> m_ents;
  double m_m, m_q;
  MPOINT m_n;
};

// Grip moves of the grip drag, and vertex moves of the hosts' projections (which
// keep their entities, indices and displacements in separate arrays: their size differs).
class CUndoMoveGrip : public CUndoCmd {
 public:
  CUndoMoveGrip(std::vector<CUndoData> p, bool projection) : m_p(std::move(p)), m_projection(projection) {}
  void Apply(CDwgEdit*, int redo) override {
    double s = redo ? 1 : -1;
    // Here count is the grip index and value the displacement of that one grip.
    for (const CUndoData& d : m_p)
      if (d.entity) d.entity->MoveGrip(nullptr, d.count, s * d.value[0], s * d.value[1], s * d.value[2]);
  }
  // The projection flag changes nothing but this size: two moves count 76 as grip moves and 52 as
  // projections.
  int GetSize() const override { return m_projection ? 12 * int(m_p.size()) + 28 : 36 * int(m_p.size()) + 4; }

 private:
  std::vector<CUndoData> m_p;
  bool m_projection;
};

// Stretch: groups of grip indices of one entity (closed by a null entry), all
// moved by one displacement.
class CUndoStretch : public CUndoCmd {
 public:
  CUndoStretch(std::vector<CUndoData> p, MPOINT d) : m_p(std::move(p)), m_d(d) {}
  void Apply(CDwgEdit*, int redo) override {
    const double s = redo ? 1 : -1;
    std::vector<int> idx;
    CEntity* ent = nullptr;
    // Indices pile up until a null entry, then go to the entity in one MoveGrips call. The entries
    // E/0, E/2, null, F/1, null give one call for E with grips 0 and 2 and one for F with grip 1.
    // The last group needs its closing null as well, because indices are handed over only there.
    for (const CUndoData& u : m_p) {
      if (u.entity) {
        ent = u.entity;
        idx.push_back(u.count);
        continue;
      }
      if (ent && !idx.empty()) ent->MoveGrips(nullptr, idx.data(), int(idx.size()), s * m_d.x, s * m_d.y, s * m_d.z);
      idx.clear();
      ent = nullptr;
    }
  }
  int GetSize() const override { return 12 * int(m_p.size()) + 28; }

 private:
  std::vector<CUndoData> m_p;
  MPOINT m_d;
};

// Match properties: redo gives every target the source's snapshot, undo its own.
class CUndoMatchProperties : public CUndoCmd {
 public:
  explicit CUndoMatchProperties(std::vector<CEntity*> e) : m_ents(std::move(e)) {
    // The snapshot reads the properties at this moment, so the record must be built before the
    // targets are changed, and the entities must not be null. Entry 0 is the source, and the rest
    // are the targets.
    for (CEntity* x : m_ents) m_snap.push_back({x->m_color, x->m_ltypeId, x->m_lweight, x->m_pageId, x->m_layerId});
  }
  void Apply(CDwgEdit* dwg, int redo) override {
    // Starts at 1 because the source is never altered. Redo takes snapshot 0, not the source's
    // present properties, so later edits of the source don't change the result.
    for (size_t i = 1; i < m_ents.size(); ++i) {
      if (!m_ents[i]) continue;
      const Snap& s = m_snap[redo ? 0 : i];
      m_ents[i]->PutColor(s.color);
      m_ents[i]->PutLinetypeID(s.ltype);
      m_ents[i]->PutLineweight(s.lweight);
      m_ents[i]->SetPageID(s.page);
      dwg->MoveEntityToLayer(m_ents[i], s.layer);
    }
  }
  int GetSize() const override { return 28 * int(m_ents.size()) + 4; }

 private:
  struct Snap {
    int16_t color;
    uint32_t ltype;
    int16_t lweight;
    uint32_t page, layer;
  };
  std::vector<CEntity*> m_ents;
  std::vector<Snap> m_snap;
};

// Stores the full vertex lists from before and after the edit and swaps them in whole. The three
// vectors run parallel, one entry per polyline, which PushPlineVers checks.
class CUndoPlineVers : public CUndoCmd {
 public:
  CUndoPlineVers(std::vector<CEntPolyline*> p, std::vector<std::vector<vdVertex>> b,
                 std::vector<std::vector<vdVertex>> a)
      : m_pl(std::move(p)), m_before(std::move(b)), m_after(std::move(a)) {}
  void Apply(CDwgEdit*, int redo) override {
    const auto& v = redo ? m_after : m_before;
    for (size_t i = 0; i < m_pl.size(); ++i)
      if (m_pl[i]) m_pl[i]->SetVertices(v[i].data(), int(v[i].size()), false);
  }
  int GetSize() const override {
    size_t n = 0;
    for (size_t i = 0; i < m_pl.size(); ++i) n += m_before[i].size() + m_after[i].size();
    // One polyline with 3 vertices before and 5 after counts 32 + 4 + 48 * 8 = 420.
    return int(32 * m_pl.size() + 4 + 48 * n);
  }

 private:
  std::vector<CEntPolyline*> m_pl;
  std::vector<std::vector<vdVertex>> m_before, m_after;
};

// Deletion of a table record: redo sets its deleted flag, undo clears it.
class CUndoDelRecord : public CUndoCmd {
 public:
  CUndoDelRecord(uint8_t kind, uint32_t id) : m_kind(kind), m_id(id) {}
  void Apply(CDwgEdit* dwg, int redo) override {
    // The record is looked up by kind and id on each step, so no pointer to it is kept. If the
    // table or the id is not found, the step changes nothing here, yet the stack still moves past
    // it.
    CTable* t = dwg->GetTableOfKind(m_kind);
    CTableRec* r = t ? t->GetByID(m_id) : nullptr;
    if (!r) return;
    r->SetDeleted(redo);
    if (m_kind == kTabLayers) vdNoteLayersChanged(dwg);
    vdRegen(dwg, nullptr, true);
  }
  int GetSize() const override { return 4; }

 private:
  uint8_t m_kind;
  uint32_t m_id;
};

}  // namespace

CUndoStack::~CUndoStack() { Clear(); }

// Deletes the records but not the entities they name. Payloads gathered for an unfinished edit are
// dropped too, and -1 means that there is nothing to undo.
void CUndoStack::Clear() {
  for (CUndoCmd*& r : m_records) {
    delete r;
    r = nullptr;
  }
  m_count = 0;
  m_current = -1;
  m_payloads.clear();
}

// Takes ownership of the record. The steps must keep their order: the redo branch goes first, so
// that m_records[m_count - 1] is the true predecessor when its pairing is checked and the limit is
// tested against the shortened count.
void CUndoStack::Push(CUndoCmd* record) {
  // A new edit ends the undone branch. With five records and m_current 2, records 3 and 4 are
  // deleted and the count becomes 3; with m_current -1 all of them go.
  if (m_count > 0 && m_current < m_count - 1) {
    for (int i = m_current + 1; i < m_count; ++i) {
      delete m_records[i];
      m_records[i] = nullptr;
    }
    m_count = m_current + 1;
  }
  // A copy stays paired only if the very next record is a transform. Anything else makes it a step
  // of its own, or Undo would skip the later record without applying it.
  if (m_count > 0 && m_records[m_count - 1]->paired && !record->IsTransform()) m_records[m_count - 1]->paired = 0;
  // When the stack is full the oldest record is deleted and the others slide down one place, so
  // the new one takes the last slot and that oldest edit can't be undone any more.
  if (m_count >= kMaxRecords) {
    delete m_records[0];
    for (int i = 1; i < kMaxRecords; ++i) m_records[i - 1] = m_records[i];
    m_records[kMaxRecords - 1] = record;
    m_current = kMaxRecords - 1;
    m_count = kMaxRecords;
    return;
  }
  m_records[m_count] = record;
  m_current = m_count++;
}

namespace {
// Runs after each successful step. The drawing is marked modified in both directions, even when
// undo leads back to an earlier state.
void AfterApply(CDwgEdit* dwg) {
  vdRegenGrips(dwg);
  vdRegen(dwg, nullptr, false);
  dwg->modified = 1;
}
}  // namespace

int CUndoStack::Undo(CDwgEdit* dwg) {
  if (m_current < 0) return 0;
  // A copy and the transform after it are undone together by erasing the copies alone. With the
  // copy at 0 and its move at 1, only record 0 is applied and m_current goes from 1 to -1. The
  // move is not reversed, so the erased copies keep their moved position for Redo.
  if (m_current >= 1 && m_records[m_current - 1]->paired) {
    m_records[m_current - 1]->Apply(dwg, 0);
    m_current -= 2;
  } else {
    m_records[m_current]->Apply(dwg, 0);
    m_current -= 1;
  }
  AfterApply(dwg);
  return 1;
}

int CUndoStack::Redo(CDwgEdit* dwg) {
  if (m_current >= m_count - 1) return 0;
  CUndoCmd* r = m_records[m_current + 1];
  // Counterpart of the paired undo: unerasing the copies shows them already transformed, so the
  // transform record is stepped over and not applied a second time.
  m_current += r->paired ? 2 : 1;
  r->Apply(dwg, 1);
  AfterApply(dwg);
  return 1;
}

// Empties the payloads and keeps only the entity pointers, in their order and with any nulls;
// count and value are lost. Match properties relies on the order, since its first entity is the
// source.
std::vector<CEntity*> CUndoStack::TakeEntities() {
  std::vector<CEntity*> out;
  out.reserve(m_payloads.size());
  for (const CUndoData& d : m_payloads) out.push_back(d.entity);
  m_payloads.clear();
  return out;
}

// Takes its entity directly and leaves the payloads alone, unlike the list form below.
void CUndoStack::PushCreate(CEntity* ent) { Push(new CUndoCreate({ent}, 8)); }

void CUndoStack::PushCreateList() {
  if (m_payloads.empty()) return;
  Push(new CUndoCreate(TakeEntities(), 8));
}

void CUndoStack::PushCopy() {
  if (m_payloads.empty()) return;
  auto* r = new CUndoCreate(TakeEntities(), 4);
  // Set provisionally: the next Push clears it unless that record is a transform.
  r->paired = 1;
  Push(r);
}

void CUndoStack::PushErase() {
  if (m_payloads.empty()) return;
  Push(new CUndoErase(TakeEntities()));
}

// Break and extend share this record, so their payloads must use the same sign of count for added
// and removed entities.
void CUndoStack::PushTrim() {
  if (m_payloads.empty()) return;
  Push(new CUndoTrim(m_payloads));
  m_payloads.clear();
}
void CUndoStack::PushBreak() { PushTrim(); }
void CUndoStack::PushExtend() { PushTrim(); }

void CUndoStack::PushExplode() {
  std::vector<CEntity*> orig, pieces;
  // Any non-zero count marks an exploded original and zero a piece; unlike in a trim, a negative
  // count is not an added entity.
  for (const CUndoData& d : m_payloads) (d.count != 0 ? orig : pieces).push_back(d.entity);
  m_payloads.clear();
  // An entity that explodes into nothing (an insert of an empty block, a text of
  // spaces) is still erased: its record brings it back.
  if (!orig.empty()) Push(new CUndoExplode(std::move(orig), std::move(pieces)));
}

void CUndoStack::PushJoin(CEntity* result) {
  if (m_payloads.empty()) return;
  Push(new CUndoJoin(TakeEntities(), result));
}

void CUndoStack::PushMove() {
  if (m_payloads.empty()) return;
  Push(new CUndoMove(std::move(m_payloads)));
  m_payloads.clear();
}

void CUndoStack::PushRotate(const MPOINT& centre, double angle, const MPOINT& axis) {
  if (m_payloads.empty()) return;
  Push(new CUndoRotate(TakeEntities(), centre, angle, axis));
}

void CUndoStack::PushScale(const MPOINT& base, const MPOINT& factors) {
  if (m_payloads.empty()) return;
  Push(new CUndoScale(TakeEntities(), base, factors));
}

void CUndoStack::PushMirror(double slope, double intercept, const MPOINT& normal) {
  if (m_payloads.empty()) return;
  Push(new CUndoMirror(TakeEntities(), slope, intercept, normal));
}

void CUndoStack::PushStretch(const MPOINT& d) {
  if (m_payloads.empty()) return;
  Push(new CUndoStretch(std::move(m_payloads), d));
  m_payloads.clear();
}

void CUndoStack::PushMoveGrip() {
  if (m_payloads.empty()) return;
  Push(new CUndoMoveGrip(std::move(m_payloads), false));
  m_payloads.clear();
}

void CUndoStack::PushEntitiesProjection() {
  if (m_payloads.empty()) return;
  Push(new CUndoMoveGrip(std::move(m_payloads), true));
  m_payloads.clear();
}

// Needs a source and at least one target. With fewer nothing is recorded, but the payloads are
// used up all the same.
void CUndoStack::PushMatchProperties() {
  std::vector<CEntity*> ents = TakeEntities();
  if (ents.size() >= 2) Push(new CUndoMatchProperties(std::move(ents)));
}

void CUndoStack::PushPlineVers(std::vector<CEntPolyline*> plines, std::vector<std::vector<vdVertex>> before,
                               std::vector<std::vector<vdVertex>> after) {
  // CUndoPlineVers indexes both lists by polyline, so lists of unequal length are refused and no
  // record is made.
  if (plines.empty() || before.size() != plines.size() || after.size() != plines.size()) return;
  Push(new CUndoPlineVers(std::move(plines), std::move(before), std::move(after)));
}

void CUndoStack::PushDelRecord(uint8_t table_kind, uint32_t rec_id) { Push(new CUndoDelRecord(table_kind, rec_id)); }

namespace {
// With nothing to undo or redo it only shows a message and returns 0, leaving the last command and
// the selection as they were. After a successful step the selection is cleared, so it can't go on
// holding entities which that step erased.
int UndoRedo(CDwgEdit* dwg, void* wnd, bool redo) {
  CUndoStack* s = vdUndoOf(dwg);
  if (!(redo ? s->Redo(dwg) : s->Undo(dwg))) {
    vdMessageBox(wnd, vdLoadString(redo ? 108 : 107), vdMessageTitle(),
                 MB_TOPMOST | MB_TASKMODAL | MB_ICONINFORMATION);
    return 0;
  }
  vdSetLastCmd(dwg, redo ? 302 : 301, 0);
  vdSelClear(dwg, 0);
  vdInvalidate(dwg, static_cast<HWND>(wnd));
  return 1;
}
}  // namespace

int vdUndoCmd(CDwgEdit* dwg, void* wnd) { return UndoRedo(dwg, wnd, false); }
int vdRedoCmd(CDwgEdit* dwg, void* wnd) { return UndoRedo(dwg, wnd, true); }
