#include "editor/display_generators_a.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "db/block.h"
#include "db/ent_arc.h"
#include "db/ent_attrib.h"
#include "db/ent_insert.h"
#include "db/ent_text.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/xref.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "render/display.h"

namespace {
constexpr int kGenCapacity = 500000;

void EmitPath(CDisplay* disp, const MPOINT* pts, int n) {
  for (int i = 0; i < n; ++i) disp->AddVertex(pts[i].x, pts[i].y, pts[i].z, 0);
}

// Blocks being generated on the current path, to cut a block found inside itself.
std::vector<uint32_t>& BlockPath() {
  static std::vector<uint32_t> path;
  return path;
}

// A member's copy placed by the transform of one cell: block coordinates relative to
// base, scaled, turned about the insert's normal and moved to the cell's origin.
std::unique_ptr<CEntity> PlacedCopy(const CEntity* member, const CEntInsBlock* ins, const MPOINT& base, int row,
                                    int col) {
  std::unique_ptr<CEntity> c(member->Clone(0));
  if (!c) return nullptr;
  double m[9];
  MPOINT t;
  ins->GetCellTransform(row, col, m, &t);
  c->Move(nullptr, -base.x, -base.y, -base.z);
  c->Scale(nullptr, nullptr, ins->m_scale);
  MPOINT origin{}, axis = ins->m_normal;
  c->Rotate(nullptr, &origin, ins->m_angle, &axis);
  c->Move(nullptr, t.x, t.y, t.z);
  return c;
}
}  // namespace

void vdRegenArc(CDwgEdit*, CDisplay* disp, CEntity* e) {
  auto* a = static_cast<CEntArc*>(e);
  static std::vector<MPOINT> buf;
  if (buf.empty()) buf.resize(kGenCapacity + 3);
  int n = 0;
  a->Gen(kVdCurveQuality, buf.data(), &n, kGenCapacity);
  if (n < 2) return;
  vdOcsToWcsPoints(buf.data(), n, a->m_normal);
  EmitPath(disp, buf.data(), n);
  if (a->m_flags & kEfFilled) disp->DrawPolygon(a->m_dynZ);
  else disp->DrawPolyline(a->m_dynZ, nullptr, 0, 0);
}

void vdRegenAttrib(CDwgEdit* d, CDisplay* disp, CEntity* e) {
  auto* a = static_cast<CEntAttrib*>(e);
  // Drawn as a single-line text of the shown field (the tag of a definition).
  CEntText t(0, 0);
  t.AssignBase(*a);
  t.m_type = kEntText;
  vdTextParams tp = a->m_tp;
  t.SetParams(tp);
  t.PutTextW((a->m_def ? a->TagW() : a->ValueW()).c_str());
  t.PutPoint(a->m_alignPt);
  vdRegenEntity(d, disp, &t);
}

void vdRegenInsert(CDwgEdit* d, CDisplay* disp, CEntity* e) {
  auto* ins = static_cast<CEntInsBlock*>(e);
  std::vector<const CEntity*> members;
  MPOINT base{};
  uint32_t key = 0;
  if (CBlock* b = ins->m_blockId ? d->GetBlockByID(uint32_t(ins->m_blockId)) : nullptr) {
    for (CVdObj* o = b->Members().head; o; o = o->next)
      if (CEntity* m = static_cast<CPtrEntity*>(o)->entity; m && !m->IsDeleted()) members.push_back(m);
    base = b->m_base;
    key = b->GetID();
  } else if (CXref* x = vdGetXrefByID(ins->GetXrefID()); x && x->GetDrawing()) {
    CDwgEdit* xd = x->GetDrawing();
    for (CTableRec* r = xd->layers()->First(); r; r = CTable::Next(r))
      for (CVdObj* o = static_cast<CLayer*>(r)->Entities().head; o; o = o->next) {
        auto* m = static_cast<CEntity*>(o);
        if (!m->IsDeleted() && !m->IsInBlock()) members.push_back(m);
      }
    key = 0x80000000u | x->GetID();
  }
  std::vector<uint32_t>& path = BlockPath();
  if (key && std::find(path.begin(), path.end(), key) != path.end()) {
    vdHostLog("block insert %u: the block is inserted inside itself; the nested insert is not drawn",
              ins->GetID());
    return;
  }
  if (key) path.push_back(key);
  for (int r = 0; r < std::max<int>(1, ins->m_rows); ++r)
    for (int c = 0; c < std::max<int>(1, ins->m_cols); ++c)
      for (const CEntity* m : members)
        if (auto copy = PlacedCopy(m, ins, base, r, c)) vdRegenEntity(d, disp, copy.get());
  if (key) path.pop_back();
  for (CVdObj* o = ins->Attribs().head; o; o = o->next)
    if (!static_cast<CEntAttrib*>(o)->IsHidden()) vdRegenAttrib(d, disp, static_cast<CEntity*>(o));
}
