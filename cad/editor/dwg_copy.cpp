// Copies between drawings (records, blocks, pages), block definition from a set of
// entities and the transforms into and out of block coordinates.
#include <algorithm>
#include <cmath>
#include <vector>

#include "db/block.h"
#include "db/ent_arc.h"
#include "db/ent_attrib.h"
#include "db/ent_insert.h"
#include "db/ent_line.h"
#include "db/ent_mline.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/ent_text.h"
#include "db/font_registry.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/ucs.h"
#include "db/engine_context.h"
#include "editor/cmd_access.h"
#include "editor/dwg_edit.h"
#include "editor/editor_context.h"
#include "editor/edit_view.h"
#include "editor/undo_stack.h"
#include "platform/host_provider.h"

namespace {

// Nesting of block copies that pull further blocks in (inserts inside blocks,
// vdEditing().copy_depth); a chain this deep can only come from blocks that
// refer to each other.
constexpr int kMaxCopyDepth = 64;


// The frame of the object coordinate system of a normal, as a coordinate system.
CCADUCS OcsFrame(const MPOINT& normal) {
  MPOINT ax[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  vdOcsToWcs(ax, 3, normal);
  return CCADUCS(0, "", MPOINT{}, ax[0], ax[1], ax[2], nullptr);
}

MPOINT FrameVector(const CCADUCS& f, const MPOINT& v) { return vdSub(f.WCSToUCS(v), f.WCSToUCS({})); }

// The angle of a UCS's X axis in the object coordinate system of its Z axis: the
// rotation of an insert made in that UCS.
double UcsTurn(const CDwgEdit* d, const CCADUCS& u) {
  MPOINT o[2] = {u.GetOrigin(), vdAdd(u.GetOrigin(), u.GetXAxis())};
  d->WcsToOcs(o, 2, u.GetZAxis());
  return std::atan2(o[1].y - o[0].y, o[1].x - o[0].x);
}

void RegenIfShown(CDwgEdit* d) {
  if (d && d->edit_view) vdRegen(d, nullptr, true);
}

// Every vertex of the polyline put where `move` takes it (bulges and widths kept).
template <class Move>
void MoveVertices(CEntPolyline* pl, const Move& move) {
  std::vector<vdVertex> v = pl->CopyVertices();
  for (vdVertex& x : v) {
    MPOINT q = move({x.x, x.y, x.z});
    x.x = q.x;
    x.y = q.y;
    x.z = q.z;
  }
  pl->SetVertices(v.data(), int(v.size()), false);
}

}  // namespace

// ------------------------------------------------------------------ records

CLinetype* CDwgEdit::AddLinetypeCopy(const CLinetype* src, uint32_t id) {
  if (!src) return nullptr;
  return static_cast<CLinetype*>(linetypes()->Add(new CLinetype(id, src)));
}

// The linetype of this drawing named as src_dwg's linetype of id, copied when missing.
static uint32_t MapLinetype(CDwgEdit* to, CDwgEdit* from, uint32_t id) {
  CLinetype* lt = from->GetLinetypeByID(id);
  if (!lt) return id;
  if (CTableRec* same = to->linetypes()->GetByName(lt->GetName())) return same->GetID();
  CLinetype* c = to->AddLinetypeCopy(lt, 0);
  return c ? c->GetID() : id;
}

CLayer* CDwgEdit::AddLayerCopy(const CLayer* src, CDwgEdit* src_dwg, uint32_t id) {
  if (!src) return nullptr;
  auto* l = static_cast<CLayer*>(layers()->Add(new CLayer(id, src, this)));
  if (src_dwg) l->m_ltypeId = MapLinetype(this, src_dwg, src->m_ltypeId);
  vdNoteLayersChanged(this);
  return l;
}

CMlineStyle* CDwgEdit::AddMlineStyleCopy(const CMlineStyle* src, CDwgEdit* src_dwg, uint32_t id) {
  if (!src) return nullptr;
  auto* m = static_cast<CMlineStyle*>(mlinestyles()->Add(new CMlineStyle(id, src)));
  if (src_dwg)
    for (int i = 0; i < m->m_count && i < 10; ++i) {
      uint32_t lt = i < src->m_count ? src->m_elems[i].ltype_id : 0;
      m->m_elems[i].ltype_id = MapLinetype(this, src_dwg, lt);
    }
  return m;
}

CPntStyle* CDwgEdit::AddPntStyleCopy(const CPntStyle* src, CDwgEdit* src_dwg, uint32_t id) {
  if (!src) return nullptr;
  auto* p = static_cast<CPntStyle*>(pntstyles()->Add(new CPntStyle(id, src)));
  if (src_dwg)
    if (CBlock* b = src_dwg->GetBlockByID(src->m_blockId)) {
      CTableRec* same = blocks()->GetByName(b->GetName());
      if (!same) same = AddBlockCopy(b, src_dwg, 0);
      if (same) p->m_blockId = same->GetID();
    }
  return p;
}

CTextStyle* CDwgEdit::AddTStyleCopy(const CTextStyle* src, CDwgEdit* src_dwg, uint32_t id) {
  if (!src) return nullptr;
  auto* t = static_cast<CTextStyle*>(tstyles()->Add(new CTextStyle(id, src)));
  // The font is found again by its file name in the process-wide font list; a
  // font id the list does not know leaves the copy without a font (0).
  if (src_dwg)
    t->m_fontId = vdFontKnown(src->m_fontId) ? vdFontIdOfFileUnasked(vdFontFileOfId(src->m_fontId).c_str()) : 0;
  return t;
}

void CDwgEdit::MapForeignEntity(CEntity* e, const CPage* page, CDwgEdit* src) {
  if (!e) return;
  if (page) e->m_pageId = page->GetID();
  if (!src || src == this) return;
  if (e->m_ltypeId && e->m_ltypeId < kVdIdReservedFirst) e->m_ltypeId = MapLinetype(this, src, e->m_ltypeId);
  auto map_tstyle = [&](uint32_t id) -> uint32_t {
    CTextStyle* st = src->GetTStyleByID(id);
    if (!st || id >= kVdIdReservedFirst) return id;
    CTableRec* same = tstyles()->GetByName(st->GetName());
    if (!same) same = AddTStyleCopy(st, src, 0);
    return same ? same->GetID() : id;
  };
  switch (e->GetType()) {
    case kEntPoint: {
      auto* p = static_cast<CEntPoint*>(e);
      if (CPntStyle* st = src->GetPntStyleByID(uint32_t(p->m_styleId)); st && uint32_t(p->m_styleId) < kVdIdReservedFirst) {
        CTableRec* same = pntstyles()->GetByName(st->GetName());
        if (!same) same = AddPntStyleCopy(st, src, 0);
        if (same) {
          // As a style put on a point: its label sits at the style's text height.
          p->m_styleId = int32_t(same->GetID());
          const float h = float(static_cast<CPntStyle*>(same)->m_textHeight);
          p->PutTextX(h);
          p->PutTextY(-h);
        }
      }
      break;
    }
    case kEntText: {
      auto* t = static_cast<CEntText*>(e);
      t->m_styleId = map_tstyle(t->m_styleId);
      break;
    }
    case kEntAttrib: {
      auto* a = static_cast<CEntAttrib*>(e);
      a->m_tp.style_id = map_tstyle(a->m_tp.style_id);
      break;
    }
    case kEntInsBlock:
    case kEntXrefInsert: {  // bound to a drawing file: no block of its own, its attributes still rebound
      auto* ins = static_cast<CEntInsBlock*>(e);
      if (CBlock* b = src->GetBlockByID(uint32_t(ins->m_blockId))) {
        CTableRec* same = blocks()->GetByName(b->GetName());
        if (!same) same = AddBlockCopy(b, src, 0);
        ins->m_blockId = same ? int32_t(same->GetID()) : 0;
      }
      for (CVdObj* o = ins->Attribs().head; o; o = o->next) {
        auto* a = static_cast<CEntAttrib*>(o);
        a->m_tp.style_id = map_tstyle(a->m_tp.style_id);
      }
      break;
    }
    case kEntMline: {
      auto* m = static_cast<CEntMline*>(e);
      if (CMlineStyle* st = src->GetMlineStyleByID(uint32_t(m->m_styleId));
          st && uint32_t(m->m_styleId) < kVdIdReservedFirst) {
        CTableRec* same = mlinestyles()->GetByName(st->GetName());
        if (!same) same = AddMlineStyleCopy(st, src, 0);
        if (same) m->m_styleId = int32_t(same->GetID());
      }
      break;
    }
    default: break;
  }
  e->SetModified(1);
}

// ------------------------------------------------------------------ blocks

CBlock* CDwgEdit::AddBlockCopy(const CBlock* src, CDwgEdit* src_dwg, uint32_t id) {
  if (!src) return nullptr;
  if (vdEditing().copy_depth >= kMaxCopyDepth) {
    vdHostLog("block copy \"%s\": blocks that insert each other; the copy is cut", src->GetName());
    return nullptr;
  }
  auto* b = static_cast<CBlock*>(blocks()->Add(new CBlock(id, src)));
  if (!src_dwg) return b;
  ++vdEditing().copy_depth;
  for (const CVdObj* o = src->Members().head; o; o = o->next) {
    CEntity* e = static_cast<const CPtrEntity*>(o)->entity;
    if (!e || !e->IsMergeable()) continue;
    CLayer* sl = src_dwg->GetLayerByID(e->m_layerId);
    CLayer* tl = sl ? static_cast<CLayer*>(layers()->GetByName(sl->GetName())) : GetCurLayer();
    if (!tl && sl) tl = AddLayerCopy(sl, src_dwg, 0);
    if (!tl) continue;
    CEntity* c = tl->AddEntityCopy(NextEntityID(), e);
    if (!c) continue;
    c->m_flags &= uint8_t(~kEfModified);
    c->SetInBlock(1);
    b->AddEntity(c);
    MapForeignEntity(c, nullptr, src_dwg);
  }
  --vdEditing().copy_depth;
  b->CalcExtents(this);
  return b;
}

int CDwgEdit::AddBlocksFromFile(const char* path, const char* name) {
  const uint32_t version = vdEngine().file_version;
  CDwgEdit tmp(0);
  const int opened = tmp.FileOpen(path, 1);
  vdEngine().file_version = version;
  vdEngine().active_editor = this;
  if (!opened) return 0;
  // A block whose name the drawing already has is not copied again: neither one it
  // had before nor one that an earlier copy brought in with an insert of it. The
  // count is of the blocks the drawing gained.
  const uint32_t before = blocks()->GetCount();
  auto copy = [&](CTableRec* r) {
    if (r && !blocks()->GetByName(r->GetName())) AddBlockCopy(static_cast<CBlock*>(r), &tmp, 0);
  };
  if (name && name[0]) {
    copy(tmp.blocks()->GetByName(name));
  } else {
    for (CTableRec* r = tmp.blocks()->First(); r; r = CTable::Next(r))
      if (!r->IsDeleted()) copy(r);
  }
  vdEngine().active_editor = this;
  return int(blocks()->GetCount() - before);
}

// ------------------------------------------------------------------ pages

// The entities of page copied onto target's layers of the same names (ids kept).
static int CopyPageEntities(CDwgEdit* from, const CPage* page, CDwgEdit* to, const CPage* to_page) {
  int copied = 0;
  for (CTableRec* r = from->layers()->First(); r; r = CTable::Next(r)) {
    auto* sl = static_cast<CLayer*>(r);
    if (sl->IsDeleted()) continue;
    for (CVdObj* o = sl->Entities().head; o; o = o->next) {
      auto* e = static_cast<CEntity*>(o);
      if (e->m_pageId != page->GetID() || e->IsDeleted() || e->IsInBlock()) continue;
      auto* tl = static_cast<CLayer*>(to->layers()->GetByName(sl->GetName()));
      if (!tl) {
        tl = static_cast<CLayer*>(to->layers()->Add(new CLayer(0, sl, to)));
        tl->m_ltypeId = MapLinetype(to, from, sl->m_ltypeId);
        vdNoteLayersChanged(to);
      }
      CEntity* c = tl->AddEntityCopy(e->GetID(), e);
      if (!c) continue;
      to->MapForeignEntity(c, to_page, from);
      ++copied;
    }
  }
  return copied;
}

int CDwgEdit::CopyPageTo(const CPage* page, CDwgEdit* target, CPage* target_page) {
  if (!page || !target || !target_page) return 0;
  target->SetCurPage(target_page);
  int copied = CopyPageEntities(this, page, target, target_page);
  RegenIfShown(target);
  return copied > 0;
}

int CDwgEdit::SavePage(const CPage* page, const char* path) {
  if (!page) return 0;
  CDwgEdit tmp(0);
  CDwgEdit* const active = vdEngine().active_editor;
  // The copies go to the saved drawing's page of that name, made from the source
  // page when the new drawing has none, so the saved drawing holds their page.
  auto* to_page = static_cast<CPage*>(tmp.pages()->GetByName(page->GetName()));
  if (!to_page) to_page = static_cast<CPage*>(tmp.pages()->Add(new CPage(0, page)));
  CopyPageEntities(this, page, &tmp, to_page);
  CPage* std_page = tmp.GetPageByID(kVdIdStandard);
  if (std_page && std_page != to_page && tmp.CountPageEntities(std_page->GetID()) == 0)
    tmp.DeletePage(std_page->GetID());
  tmp.SetCurPage(to_page);
  // The saved drawing opens on the whole of the page: regenerated, zoomed to its
  // extents, and that window kept as the drawing's own.
  vdEngine().active_editor = &tmp;
  vdRegen(&tmp, nullptr, true);
  vdSaveView(&tmp, 0);
  vdZoomExtents(&tmp, nullptr);
  tmp.KeepPageWindow(to_page);
  int ok = tmp.FileSaveAs(path);
  vdReleaseView(&tmp);
  vdEngine().active_editor = active;
  return ok;
}

// ------------------------------------------------------------------ inserts and block definition

CEntInsBlock* CDwgEdit::AddInsBlock(const vdInsertParams& p) {
  CBlock* b = GetBlockByID(p.block_id);
  CLayer* l = GetCurLayer();
  if (!b || !l) return nullptr;
  CEntInsBlock* ins = l->NewInsBlock(NextEntityID());
  if (!ins) return nullptr;
  b->AddRef();
  ApplyCurProps(ins);  // the insert's one undo record
  ins->m_blockId = int32_t(b->GetID());
  // The insert lies in the plane of the UCS it was made in.
  const CCADUCS* u = GetUCSByID(ins->m_ucsId);
  const MPOINT z = u ? u->GetZAxis() : MPOINT{0, 0, 1};
  ins->SetNormal(z.x, z.y, z.z);
  ins->m_point = p.point;
  // Scales, counts and an angle out of range leave the insert's own values.
  ins->PutScaleX(p.scale_x);
  ins->PutScaleY(p.scale_y);
  ins->PutScaleZ(p.scale_z);
  ins->PutAngle(p.angle);
  ins->PutNumCols(int(std::min<uint32_t>(p.cols, 1u << 30)));
  ins->PutNumRows(int(std::min<uint32_t>(p.rows, 1u << 30)));
  ins->m_rowDist = p.row_dist;
  ins->m_colDist = p.col_dist;
  for (CVdObj* o = b->Members().head; o; o = o->next) {
    CEntity* e = static_cast<CPtrEntity*>(o)->entity;
    if (!e || e->GetType() != kEntAttrib || e->IsDeleted()) continue;
    // A copy of the definition, its id and layer included: the id ties the
    // attribute to its definition (synchronisation, the files' relinking).
    auto* def = static_cast<CEntAttrib*>(e);
    CEntAttrib* a = ins->AddAttrib(def->GetID(), def);
    a->PutValueW(def->DefValueW().c_str());
    a->SetInBlock(0);
    TransformFromBlock(a, ins);
  }
  // A block of an external reference: the insert is bound to the reference.
  if (b->m_xrefId) ins->PutXrefID(b->m_xrefId, false);
  ins->SetModified(1);
  modified = 1;
  return ins;
}

CBlock* CDwgEdit::MakeBlock(const vdBlockParams& p, const std::vector<CEntity*>& selection) {
  if (selection.empty()) return nullptr;
  CCADUCS world(0, this);
  world.SetWCS();
  const CCADUCS& u = GetCurUCS() ? *GetCurUCS() : world;
  CUndoStack& undo = *vdUndoOf(this);
  CBlock* b;
  bool redefined = false;
  if (p.block_id) {
    b = static_cast<CBlock*>(blocks()->GetByID(p.block_id));
    if (!b) return nullptr;
    b->Clear();
    redefined = true;
  } else {
    b = static_cast<CBlock*>(blocks()->Add(new CBlock(0)));
  }
  if (p.name[0]) b->SetName(p.name);
  b->m_base = {};
  b->PutDescr(p.descr);
  for (CEntity* e : selection) {
    if (!e || !e->m_layer) continue;
    CEntity* c = e->m_layer->AddEntityCopy(NextEntityID(), e);
    if (c) {
      c->m_flags &= uint8_t(~kEfModified);
      c->SetInBlock(1);
      MPOINT base = p.base;
      TransformToBlock(c, u, &base);
      b->AddEntity(c);
    }
    if (p.mode != 0) {
      e->Erase();
      undo.AddData(CUndoData{e, 1, {0, 0, 0}});
    }
  }
  b->CalcExtents(this);
  // The originals come back with one record, pushed before the insert's own:
  // undoing takes the insert away first, then brings them back.
  if (p.mode != 0) undo.PushErase();
  if (p.mode == 1) {
    vdInsertParams ip;
    vdInitInsertParams(&ip);
    ip.block_id = b->GetID();
    ip.point = p.base;
    ip.angle += UcsTurn(this, u);
    AddInsBlock(ip);
  }
  // Clearing the selection also drops its grips and ends a grip edit.
  vdSelClear(this, 0);
  modified = 1;
  if (redefined || p.mode != 0) RegenIfShown(this);
  // A redefined block changes every insert of it: the steps before cannot be undone.
  if (redefined) undo.Clear();
  return b;
}

void CDwgEdit::TransformToBlock(CEntity* e, const CCADUCS& u, MPOINT* base) {
  if (!e || !base) return;
  const MPOINT world_base = *base;
  const MPOINT b = u.WCSToUCS(*base);
  const CCADUCS o = OcsFrame(u.GetZAxis());
  *base = o.WCSToUCS(*base);
  // The normal in the UCS's axes, as the points: an insert made in the UCS (its
  // normal the UCS's Z axis, turned by the UCS's X axis) takes both back together.
  MPOINT n2 = FrameVector(u, e->Normal());
  auto to = [&](MPOINT p) { return vdSub(u.WCSToUCS(p), b); };
  switch (e->GetType()) {
    case kEntPoint: {
      auto* p = static_cast<CEntPoint*>(e);
      p->m_pt = to(p->m_pt);
      break;
    }
    case kEntLine: {
      auto* l = static_cast<CEntLine*>(e);
      l->m_p1 = to(l->m_p1);
      // A ray or construction line keeps a direction: it turns with the UCS.
      l->m_p2 = l->m_kind == 0 ? to(l->m_p2) : FrameVector(u, l->m_p2);
      break;
    }
    case kEntPolyline: {
      MoveVertices(static_cast<CEntPolyline*>(e), to);
      break;
    }
    case kEntArc: {
      auto* a = static_cast<CEntArc*>(e);
      MPOINT c = a->m_center, s;
      vdOcsToWcsPoints(&c, 1, a->Normal());
      a->GetStartPoint(&s);
      c = to(c);
      s = to(s);
      vdWcsToOcsPoints(&c, 1, n2);
      vdWcsToOcsPoints(&s, 1, n2);
      a->m_center = c;
      if (a->m_kind == 2) a->m_start = std::atan2(s.y - c.y, s.x - c.x);
      // An ellipse's major axis turns with the rest, measured in its new plane.
      if (a->m_kind == 3) {
        MPOINT major{std::cos(a->m_rotation), std::sin(a->m_rotation), 0};
        vdOcsToWcsPoints(&major, 1, a->Normal());
        major = FrameVector(u, major);
        vdWcsToOcsPoints(&major, 1, n2);
        const double turned = std::atan2(major.y, major.x);
        if (std::fabs(vdWrapAngle(turned - a->m_rotation, -kVdPi, kVdTwoPi)) > 1e-12)
          a->m_rotation = vdNormalizeAngle(turned);
      }
      break;
    }
    case kEntText: {
      auto* t = static_cast<CEntText*>(e);
      MPOINT org = to(t->m_origin), al = to(t->m_alignPt), x = to(vdAdd(t->m_origin, t->GetXAxis()));
      t->PutOrigin(org);
      t->PutPoint(al);
      MPOINT d = vdSub(x, org);
      t->SetXAxis(d.x, d.y, d.z);
      break;
    }
    case kEntAttrib: {
      auto* a = static_cast<CEntAttrib*>(e);
      a->m_origin = to(a->m_origin);
      a->m_alignPt = to(a->m_alignPt);
      a->m_tp.align_x = a->m_alignPt.x;
      a->m_tp.align_y = a->m_alignPt.y;
      // An insert made in the UCS turns by its X axis: the text turns back by as much.
      a->m_tp.rotation -= UcsTurn(this, u);
      break;
    }
    default: {
      // Kinds placed by their own points and angles take the move the kinds above
      // take, so that they stay where the rest of the block is: the base point to the
      // origin, then the UCS's axes onto the block's, by their own move and rotation
      // (which turn their normal with them).
      e->Move(nullptr, -world_base.x, -world_base.y, -world_base.z);
      MPOINT axis;
      double angle;
      const MPOINT origin{};
      if (vdRotationAxisAngle(u.GetXAxis(), u.GetYAxis(), u.GetZAxis(), &axis, &angle))
        e->Rotate(nullptr, &origin, -angle, &axis);
      return;
    }
  }
  e->SetNormal(n2.x, n2.y, n2.z);
}

void CDwgEdit::TransformFromBlock(CEntity* e, const CEntInsBlock* ins) {
  if (!e || !ins) return;
  CBlock* blk = GetBlockByID(uint32_t(ins->m_blockId));
  if (!blk) return;
  if (ins->m_ucsId != kVdIdStandard && (ins->m_ucsId >= kVdIdReservedFirst || !GetUCSByID(ins->m_ucsId))) return;
  const CCADUCS o = OcsFrame(ins->Normal());
  MPOINT g0, g1, g3;
  CEntInsBlock& in = const_cast<CEntInsBlock&>(*ins);
  in.GetGrip(0, &g0, nullptr);
  in.GetGrip(1, &g1, nullptr);
  in.GetGrip(3, &g3, nullptr);
  MPOINT X = vdSub(g3, g0), Y = vdSub(g1, g0);
  // A block of no size gives grips on the insertion point: its frame follows the angle.
  if (vdNormalize(&X, 1e-12) == 0 || vdNormalize(&Y, 1e-12) == 0) {
    X = {std::cos(ins->m_angle), std::sin(ins->m_angle), 0};
    Y = {-std::sin(ins->m_angle), std::cos(ins->m_angle), 0};
    vdOcsToWcs(&X, 1, ins->Normal());
    vdOcsToWcs(&Y, 1, ins->Normal());
  }
  MPOINT Z{X.y * Y.z - X.z * Y.y, X.z * Y.x - X.x * Y.z, X.x * Y.y - X.y * Y.x};
  vdNormalize(&Z, 1e-12);
  const CCADUCS bcs(0, "BCS", g0, X, Y, Z, nullptr);
  MPOINT P = ins->m_point;
  vdWcsToOcsPoints(&P, 1, ins->Normal());
  const MPOINT n2 = vdSub(o.UCSToWCS(e->Normal()), o.UCSToWCS({}));
  const MPOINT sc = ins->m_scale, base = blk->m_base;
  const double r = ins->m_angle;
  auto place = [&](MPOINT p) {
    p = vdSub(p, base);
    p = {p.x * sc.x, p.y * sc.y, p.z * sc.z};
    vdPlaneRotatePoint(&p, nullptr, r, 0);
    p = vdAdd(p, P);
    return o.UCSToWCS(p);
  };
  auto through_bcs = [&](MPOINT p) {
    p = vdSub(p, base);
    return bcs.UCSToWCS({p.x * sc.x, p.y * sc.y, p.z * sc.z});
  };
  switch (e->GetType()) {
    case kEntPoint: static_cast<CEntPoint*>(e)->PutCoord(place(static_cast<CEntPoint*>(e)->m_pt)); break;
    case kEntLine: {
      auto* l = static_cast<CEntLine*>(e);
      MPOINT a = place(l->m_p1);
      if (l->m_kind == 0) l->PutPoint2(place(l->m_p2));
      l->PutPoint1(a);
      break;
    }
    case kEntPolyline: {
      MoveVertices(static_cast<CEntPolyline*>(e), place);
      break;
    }
    case kEntArc: {
      auto* a = static_cast<CEntArc*>(e);
      MPOINT c = through_bcs(a->m_center), s;
      a->GetStartPoint(&s);
      s = through_bcs(s);
      vdWcsToOcsPoints(&c, 1, n2);
      vdWcsToOcsPoints(&s, 1, n2);
      if (a->m_kind == 1 || a->m_kind == 2) {
        double rad = std::hypot(s.x - c.x, s.y - c.y);
        a->PutRadius(rad);
        if (a->m_kind == 2) a->m_start = std::atan2(s.y - c.y, s.x - c.x);
      }
      a->PutCenter(c);
      break;
    }
    case kEntText: {
      auto* t = static_cast<CEntText*>(e);
      MPOINT org = through_bcs(t->m_origin), al = through_bcs(t->m_alignPt);
      MPOINT x = through_bcs(vdAdd(t->m_origin, t->GetXAxis()));
      t->PutOrigin(org);
      t->PutPoint(al);
      MPOINT d = vdSub(x, org);
      t->SetXAxis(d.x, d.y, d.z);
      t->m_height = std::fabs(sc.y * t->m_height);
      if (sc.y != 0) {
        double w = std::fabs(sc.x / sc.y * t->m_width);
        t->m_width = w > 25 ? 25 : (w == 0 ? 1 : w);
      }
      break;
    }
    case kEntAttrib: {
      auto* a = static_cast<CEntAttrib*>(e);
      a->PutHeight(sc.y * a->m_tp.height);
      if (sc.y != 0) a->PutWidth(sc.x / sc.y * a->m_tp.width);
      a->PutAngle(a->m_tp.rotation + r);
      a->PutPoint(place(a->m_alignPt));
      break;
    }
    default: break;
  }
  e->SetNormal(n2.x, n2.y, n2.z);
}
