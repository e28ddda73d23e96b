#include "editor/display_generators_a.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "db/block.h"
#include "db/ent_arc.h"
#include "db/ent_attrib.h"
#include "db/ent_custom.h"
#include "db/ent_face.h"
#include "db/ent_insert.h"
#include "db/ent_mline.h"
#include "db/styles.h"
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
  for (int i = 0; i < n; ++i) vdChainVertex(disp, pts[i]);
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
  if (a->m_flags & kEfFilled) vdEmitPolygon(disp, a->m_dynZ);
  else vdEmitPolyline(disp, a->m_dynZ, 0, 0);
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

void vdRegenFace3D(CDwgEdit*, CDisplay* disp, CEntity* e) {
  auto* f = static_cast<CEntFace3D*>(e);
  for (int i = 0; i < 4; ++i) {
    MPOINT a, b;
    if (!f->IsEdgeVisible(i) || !f->GetEdge(i, &a, &b)) continue;
    vdChainVertex(disp, a);
    vdChainVertex(disp, b);
    vdEmitPolyline(disp, f->m_dynZ, 0, 0);
  }
}

void vdRegenSolid(CDwgEdit*, CDisplay* disp, CEntity* e) {
  auto* s = static_cast<CEntSolid*>(e);
  // Corners in the stored order of the drawing format: 1, 2, 4, 3 go round the outline.
  const int order[4] = {0, 1, 3, 2};
  for (int i : order) vdChainVertex(disp, s->m_pts[i]);
  vdEmitPolygon(disp, s->m_dynZ);
}

void vdRegenShape(CDwgEdit*, CDisplay*, CEntity*) {
  // Shapes are glyphs of shape fonts, which the font registry does not load; the
  // entity keeps its record and is not drawn.
}

void vdRegenVport(CDwgEdit*, CDisplay* disp, CEntity* e) {
  auto* v = static_cast<CEntVport*>(e);
  const double x0 = v->m_center.x - v->m_width / 2, y0 = v->m_center.y - v->m_height / 2, z = v->m_center.z;
  const double xs[5] = {x0, x0 + v->m_width, x0 + v->m_width, x0, x0};
  const double ys[5] = {y0, y0, y0 + v->m_height, y0 + v->m_height, y0};
  for (int i = 0; i < 5; ++i) vdChainVertex(disp, {xs[i], ys[i], z});
  vdEmitPolyline(disp, v->m_dynZ, 0, 0);
}

void vdRegenMline(CDwgEdit* d, CDisplay* disp, CEntity* e) {
  auto* m = static_cast<CEntMline*>(e);
  const std::vector<MPOINT>& p = m->Vertices();
  const size_t n = p.size();
  if (n < 2) return;
  CMlineStyle* st = d->GetMlineStyleByID(uint32_t(m->m_styleId));
  if (!st) st = d->GetMlineStyleByID(kVdIdStandard);
  std::vector<double> offsets;
  if (st)
    for (int i = 0; i < st->m_count && i < 10; ++i) offsets.push_back(st->m_elems[i].offset);
  if (offsets.empty()) offsets = {0.5, -0.5};
  double lo = offsets[0], hi = offsets[0];
  for (double o : offsets) lo = std::min(lo, o), hi = std::max(hi, o);
  const double ref = m->m_just == 0 ? hi : m->m_just == 2 ? lo : 0;
  const bool closed = m->IsClosed();
  auto seg_normal = [&](size_t i) {  // left normal of segment i -> i + 1
    const MPOINT& a = p[i];
    const MPOINT& b = p[(i + 1) % n];
    double dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
    return l > 0 ? MPOINT{-dy / l, dx / l, 0} : MPOINT{0, 0, 0};
  };
  for (double o : offsets) {
    const double dist = (o - ref) * m->m_scale;
    for (size_t i = 0; i < n; ++i) {
      bool has_in = closed || i > 0, has_out = closed || i + 1 < n;
      MPOINT nin = has_in ? seg_normal((i + n - 1) % n) : seg_normal(i);
      MPOINT nout = has_out ? seg_normal(i) : nin;
      MPOINT bis{nin.x + nout.x, nin.y + nout.y, 0};
      double bl = std::hypot(bis.x, bis.y);
      double k = 0;
      MPOINT dir = nin;
      if (bl > 1e-9) {
        dir = {bis.x / bl, bis.y / bl, 0};
        double c = dir.x * nin.x + dir.y * nin.y;
        k = c > 0.1 ? dist / c : dist * 10;
      }
      vdChainVertex(disp, {p[i].x + dir.x * k, p[i].y + dir.y * k, p[i].z});
    }
    vdEmitPolyline(disp, m->m_dynZ, closed ? 1 : 0, 0);
  }
}

void vdRegenCustom(CDwgEdit*, CDisplay* disp, CEntity* e) { static_cast<CEntCustom*>(e)->Draw(disp, 0); }
