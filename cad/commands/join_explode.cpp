#include "commands/join_explode.h"
#include "db/engine_context.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "editor/cmd_state.h"
#include "editor/display_generators_a.h"
#include "editor/cmd_tool.h"
#include "editor/display_generators_a.h"
#include "commands/entity_offset.h"
#include "commands/tools.h"
#include "db/block.h"
#include "db/ent_arc.h"
#include "db/ent_insert.h"
#include "db/ent_hatch.h"
#include "db/ent_line.h"
#include "db/ent_mline.h"
#include "db/ent_point.h"
#include "db/ent_text.h"
#include "db/styles.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/layer.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/text_layout.h"
#include "editor/editor_context.h"
#include "platform/host_provider.h"
#include "render/display.h"

// ------------------------------------------------------------------ join

namespace {

struct JoinItem {
  CEntity* entity = nullptr;
  std::vector<vdVertex> v;
  int free = 1;

  MPOINT Raw(int which) const {
    const vdVertex& x = which ? v.back() : v.front();
    return MPOINT{x.x, x.y, x.z};
  }
  // Both ends compared in the object coordinates of this candidate's normal.
  int EndsMatch(int end, const JoinItem& o, int oend, double tol, CDwgEdit* d) const {
    MPOINT a = Raw(end), b = o.Raw(oend);
    const MPOINT n = *entity->GetNormalPt();
    if (std::fabs(n.x) > 0.00001 || std::fabs(n.y) > 0.00001 || std::fabs(n.z - 1) > 0.00001) {
      d->WcsToOcs(&a, 1, n);
      d->WcsToOcs(&b, 1, n);
    }
    return vdPointsNear(a, b, tol);
  }
  void Reverse() {
    const size_t n = v.size();
    if (n < 2) return;
    std::vector<vdVertex> r(n);
    for (size_t j = 0; j < n; ++j) {
      r[j] = v[n - 1 - j];
      if (j + 1 < n) {
        const vdVertex& seg = v[n - 2 - j];
        r[j].bulge = -seg.bulge;
        r[j].start_width = seg.end_width;
        r[j].end_width = seg.start_width;
      } else {
        r[j].bulge = 0;
        r[j].start_width = r[j].end_width = 0;
      }
    }
    v.swap(r);
  }
};

std::vector<JoinItem> Candidates(CDwgEdit* d) {
  std::vector<JoinItem> out;
  for (CEntity* e : vdCmdOf(d)->selection) {
    JoinItem it;
    it.entity = e;
    if (e->GetType() == kEntLine && e->GetKind() == 0) {
      auto* l = static_cast<CEntLine*>(e);
      vdVertex a, b;
      a.x = l->m_p1.x, a.y = l->m_p1.y, a.z = l->m_p1.z;
      b.x = l->m_p2.x, b.y = l->m_p2.y, b.z = l->m_p2.z;
      it.v = {a, b};
    } else if (e->GetType() == kEntPolyline) {
      auto* p = static_cast<CEntPolyline*>(e);
      if (p->m_fit != 0 || p->m_closed || p->Vertices().size() < 2) continue;
      it.v = p->CopyVertices();
    } else if (e->GetType() == kEntArc) {
      // A circular arc joins as one bulged segment; circles, ellipses and arcs
      // too near a full turn for a bulge do not.
      auto* a = static_cast<CEntArc*>(e);
      const double bulge = a->GetKind() == 2 ? a->GetBulge() : 0;
      if (a->GetKind() != 2 || !(std::fabs(bulge) <= 100)) continue;
      MPOINT p1, p2;
      a->GetStartPoint(&p1);
      a->GetEndPoint(&p2);
      vdVertex s, t;
      s.x = p1.x, s.y = p1.y, s.z = p1.z, s.bulge = bulge;
      t.x = p2.x, t.y = p2.y, t.z = p2.z;
      it.v = {s, t};
    } else {
      continue;
    }
    out.push_back(std::move(it));
  }
  return out;
}

// Orders the candidates into a chain; 0 with fewer than two.
int BuildJoinChain(CDwgEdit* d, std::vector<JoinItem>& c, std::vector<JoinItem*>* chain, int* closed, double tol) {
  if (c.size() < 2) return 0;
  auto partner = [&](size_t i, int end) {
    for (size_t j = 0; j < c.size(); ++j)
      if (j != i && (c[j].EndsMatch(0, c[i], end, tol, d) || c[j].EndsMatch(1, c[i], end, tol, d))) return true;
    return false;
  };
  size_t start = 0;
  *closed = 1;
  for (size_t i = 0; i < c.size(); ++i) {
    if (!partner(i, 0)) {
      start = i;
      *closed = 0;
      break;
    }
    if (!partner(i, 1)) {
      c[i].Reverse();
      start = i;
      *closed = 0;
      break;
    }
  }
  JoinItem* cur = &c[start];
  cur->free = 0;
  chain->push_back(cur);
  for (;;) {
    JoinItem* next = nullptr;
    for (JoinItem& o : c) {
      if (!o.free) continue;
      if (o.EndsMatch(0, *cur, 1, tol, d)) {
        next = &o;
      } else if (o.EndsMatch(1, *cur, 1, tol, d)) {
        o.Reverse();
        next = &o;
      }
      if (next) break;
    }
    if (!next) break;
    next->free = 0;
    chain->push_back(next);
    cur = next;
  }
  return 1;
}

}  // namespace

CEntPolyline* vdSelJoin(CDwgEdit* d, double tol) {
  std::vector<JoinItem> c = Candidates(d);
  std::vector<JoinItem*> chain;
  int closed = 0;
  if (!BuildJoinChain(d, c, &chain, &closed, tol)) return nullptr;
  CEntity* first = chain.front()->entity;
  CLayer* layer = d->GetLayerByID(first->m_layerId);
  if (!layer) return nullptr;
  std::vector<vdVertex> verts;
  for (JoinItem* it : chain) verts.insert(verts.end(), it->v.begin(), it->v.end() - 1);
  verts.push_back(chain.back()->v.back());
  CEntPolyline* pl = layer->NewPolyline(d->NextEntityID(), 2);
  pl->PutColor(first->m_color);
  pl->PutLinetypeID(first->m_ltypeId);
  pl->PutLineweight(first->m_lweight);
  pl->SetPageID(d->cur_page_id);
  pl->PutClosed(closed);
  pl->PutNumVers(int(verts.size()));
  const MPOINT n = *first->GetNormalPt();
  pl->SetNormal(n.x, n.y, n.z);
  for (size_t i = 0; i < verts.size(); ++i) pl->PutVer(int(i), verts[i]);
  CUndoStack& undo = vdCmdOf(d)->undo;
  for (JoinItem* it : chain) {
    undo.AddData(CUndoData{it->entity, 1, {0, 0, 0}});
    it->entity->Erase();
  }
  d->modified = 1;
  vdSelClear(d, 0);
  vdRegen(d, nullptr, false);
  undo.PushJoin(pl);
  return pl;
}

// ------------------------------------------------------------------ explode

namespace {

std::map<uint8_t, vdExplodeFn>& Exploders() {
  static std::map<uint8_t, vdExplodeFn> m;
  return m;
}
void Inherit(CEntity* piece, const CEntity* src, CDwgEdit* d) { piece->InheritProps(*src, true, false, d); }

// The arc of a bulged segment: centre in the object coordinates of the normal.
CEntity* NewSegmentArc(CDwgEdit*, CLayer* layer, uint32_t id, const MPOINT& centre, double radius, double start,
                       double sweep, const MPOINT& normal) {
  CEntArc* a = layer->NewArc(id, 2);
  if (!a) return nullptr;
  a->SetNormal(normal.x, normal.y, normal.z);
  a->PutCenter(centre);
  a->PutRadius(radius);
  a->PutStartAngle(start);
  a->PutAngle(sweep);
  return a;
}

// One plain polyline through flattened world points; 0 when fewer than min_points.
int ExplodeToPolyline(CDwgEdit* d, CEntity* e, const MPOINT* pts, int n, int min_points) {
  if (n < min_points) return 0;
  CLayer* layer = d->GetLayerByID(e->m_layerId);
  if (!layer) return 0;
  std::vector<vdVertex> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)].x = pts[i].x, v[size_t(i)].y = pts[i].y, v[size_t(i)].z = pts[i].z;
  CEntPolyline* pl = layer->NewPolyline(d->NextEntityID(), 2);
  if (!pl) return 0;
  Inherit(pl, e, d);
  pl->SetVertices(v.data(), n, true);
  pl->SetModified(1);
  vdExplodePiece(d, pl);
  return 1;
}

// Circles, arcs and ellipses become the polyline of their flattened outline.
int ExplodeArc(CDwgEdit* d, CEntity* e) {
  std::vector<MPOINT>& buf = vdSizedPoints(vdEngine().curve_points.explode_arc, kVdGenCapacity + 3);
  auto* a = static_cast<CEntArc*>(e);
  int n = 0;
  a->Gen(vdCurveQuality(), buf.data(), &n, kVdGenCapacity);
  if (n <= 2) return 0;
  d->OcsToWcs(buf.data(), n, a->Normal());
  return ExplodeToPolyline(d, e, buf.data(), n, 3);
}

// A styled point becomes its label as a text and its symbol as an insert of the
// style's block; a point with neither stays whole.
int ExplodePoint(CDwgEdit* d, CEntity* e) {
  auto* p = static_cast<CEntPoint*>(e);
  CPntStyle* style = d->GetPntStyleByID(uint32_t(p->m_styleId));
  CLayer* layer = style ? d->GetLayerByID(e->m_layerId) : nullptr;
  if (!layer) return 0;
  int made = 0;
  // The text takes at most 249 characters of the label.
  char16_t label[250];
  if (p->GetLabelW(label, 250) > 1) {
    CDwgEdit* active = vdEngine().active_editor;
    vdEngine().active_editor = d;  // the text's alignment looks its style up in this drawing
    CEntText* t = layer->NewText(d->NextEntityID(), 0);
    Inherit(t, e, d);
    vdTextParams tp;
    tp.height = style->m_textHeight;
    tp.width = style->m_textWidth;
    tp.rotation = p->m_textAngle;
    CTextStyle* current = d->GetCurTStyle();
    tp.style_id = current ? current->GetID() : 0;
    t->PutTextW(label);
    t->SetParams(tp);
    t->PutPoint(MPOINT{p->m_pt.x + p->m_textOff[0], p->m_pt.y + p->m_textOff[1], p->m_pt.z});
    vdEngine().active_editor = active;
    t->SetModified(1);
    vdExplodePiece(d, t);
    made = 1;
  }
  if (CBlock* b = style->m_blockId ? d->GetBlockByID(style->m_blockId) : nullptr) {
    b->CalcExtents(d);
    CEntInsBlock* ins = layer->NewInsBlock(d->NextEntityID());
    Inherit(ins, e, d);
    ins->PutBlockID(int32_t(b->GetID()));
    b->AddRef();
    ins->PutPoint(p->m_pt);
    ins->PutAngle(p->m_blockAngle);
    ins->PutScale(style->m_blockScale, style->m_blockScale, style->m_blockScale);
    ins->SetModified(1);
    vdExplodePiece(d, ins);
    made = 1;
  }
  return made;
}

// A multiline becomes one polyline per element of its style, in the element's
// colour and linetype, and its caps and joints as lines and half circles.
int ExplodeMline(CDwgEdit* d, CEntity* e) {
  auto* m = static_cast<CEntMline*>(e);
  CMlineStyle* st = d->GetMlineStyleByID(uint32_t(m->m_styleId));
  CLayer* layer = st ? d->GetLayerByID(e->m_layerId) : nullptr;
  const std::vector<MPOINT>& p = m->Vertices();
  if (!layer || p.empty()) return 0;
  double lo = 0, hi = 0;
  st->GetOffsetRange(&lo, &hi);
  const double zero = m->m_just == 0 ? hi : m->m_just == 2 ? lo : 0, scale = m->m_scale;
  const bool closed = m->IsClosed();
  const size_t n = p.size();
  auto at = [&](size_t i, double offset) { return vdPathOffsetPoint(p, i, closed, (offset - zero) * scale); };
  auto color_of = [&](int c) {
    if (c == 256) {
      const CLayer* own = d->GetLayerByID(e->m_layerId);
      if (!own) own = d->GetCurLayer();
      c = own ? own->m_color : 7;
    }
    return c == 0 ? 7 : c;
  };
  int made = 0, last_color = 7;
  const int count = std::min<int>(st->m_count, 10);
  for (int k = 0; k < count; ++k) {
    const vdMlineElement& el = st->m_elems[k];
    last_color = color_of(el.color);
    std::vector<vdVertex> v;
    for (size_t i = 0; i <= n; ++i) {
      if (i == n && !closed) break;
      const MPOINT q = at(i % n, el.offset);
      vdVertex x;
      x.x = q.x, x.y = q.y, x.z = q.z;
      v.push_back(x);
    }
    CEntPolyline* pl = layer->NewPolyline(d->NextEntityID(), 2);
    if (!pl) continue;
    Inherit(pl, e, d);
    pl->SetVertices(v.data(), int(v.size()), true);
    if (d->GetLinetypeByID(el.ltype_id)) pl->PutLinetypeID(el.ltype_id);
    pl->PutColor(int16_t(last_color));
    pl->SetModified(1);
    vdExplodePiece(d, pl);
    made = 1;
  }
  auto piece = [&](CEntity* x) {
    Inherit(x, e, d);
    x->PutColor(int16_t(last_color));
    x->SetModified(1);
    vdExplodePiece(d, x);
    made = 1;
  };
  auto across = [&](size_t i) {
    CEntLine* l = layer->NewLine(d->NextEntityID(), 0);
    if (!l) return;
    l->m_p1 = at(i, lo);
    l->m_p2 = at(i, hi);
    piece(l);
  };
  const MPOINT normal = *e->GetNormalPt();
  // A half circle across the width at vertex i, starting at the from-offset's point.
  auto half_circle = [&](size_t i, double from, double to) {
    MPOINT a = at(i, from), b = at(i, to);
    d->WcsToOcs(&a, 1, normal);
    d->WcsToOcs(&b, 1, normal);
    const double r = std::fabs(hi - lo) * scale / 2;
    if (!(r > 0)) return;
    const MPOINT c{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
    if (CEntity* arc = NewSegmentArc(d, layer, d->NextEntityID(), c, r, vdGetAngle(a.x, a.y, b.x, b.y), kVdPi, normal))
      piece(arc);
  };
  if (!closed && n > 1) {
    const int flags = st->m_drawMode;
    if (flags & 16) across(0);
    if (flags & 256) across(n - 1);
    if (flags & 64) half_circle(0, lo, hi);
    if (flags & 1024) half_circle(n - 1, hi, lo);
  }
  if (st->m_drawMode & 2)
    for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) across(i);
  return made;
}

// A pattern hatch becomes the lines of its pattern; a solid one stays whole.
int ExplodeHatch(CDwgEdit* d, CEntity* e) {
  constexpr int kMaxPoints = 50000;
  auto* h = static_cast<CEntHatch*>(e);
  CLayer* layer = h->m_solid ? nullptr : d->GetLayerByID(e->m_layerId);
  if (!layer) return 0;
  std::vector<MPOINT> pts(kMaxPoints);
  int n = 0;
  h->GetPatternSegments(pts.data(), &n, kMaxPoints);
  n = std::clamp(n, 0, kMaxPoints);
  if (n < 2) return 0;
  for (int i = 0; i + 1 < n; i += 2) {
    CEntLine* l = layer->NewLine(d->NextEntityID(), 0);
    if (!l) continue;
    Inherit(l, e, d);
    l->m_p1 = pts[size_t(i)];
    l->m_p2 = pts[size_t(i) + 1];
    l->SetModified(1);
    vdExplodePiece(d, l);
  }
  return 1;
}

// A text becomes one polyline per stroke of its characters, laid out as the
// display lays it out. A text whose style is gone stays whole.
int ExplodeText(CDwgEdit* d, CEntity* e) {
  auto* t = static_cast<CEntText*>(e);
  CLayer* layer = d->GetTStyleByID(t->m_styleId) ? d->GetLayerByID(e->m_layerId) : nullptr;
  if (!layer) return 0;
  struct StrokeSink : vdGlyphSink {
    CDwgEdit* d;
    CEntity* e;
    CLayer* layer;
    void Glyph(const MPOINT* pts, const int* counts, int contours, const MPOINT*, bool, int) override {
      for (int c = 0; c < contours; pts += counts[c], ++c) {
        if (counts[c] < 2) continue;
        std::vector<vdVertex> v(static_cast<size_t>(counts[c]));
        for (int i = 0; i < counts[c]; ++i) v[size_t(i)].x = pts[i].x, v[size_t(i)].y = pts[i].y, v[size_t(i)].z = pts[i].z;
        CEntPolyline* pl = layer->NewPolyline(d->NextEntityID(), 2);
        if (!pl) continue;
        Inherit(pl, e, d);
        pl->SetVertices(v.data(), counts[c], true);
        pl->SetModified(1);
        vdExplodePiece(d, pl);
      }
    }
  } sink;
  sink.d = d;
  sink.e = e;
  sink.layer = layer;
  vdLayoutText(d, t, &sink);
  return 1;
}

// The rotation that carries a normal's object axes onto the world axes, as an
// axis and an angle (the entities rotate about an axis); false when it is none.
bool OcsRotation(const MPOINT& normal, MPOINT* axis, double* angle) {
  MPOINT ax, ay, az;
  vdOcsAxes(normal, &ax, &ay, &az);
  return vdRotationAxisAngle(ax, ay, az, axis, angle);
}

// A block insert becomes copies of the block's members, placed as the insert
// places them, one set per cell of its array. A non-uniform scale cannot keep an
// arc an arc: an insert so scaled of a block with curves stays whole.
int ExplodeInsert(CDwgEdit* d, CEntity* e) {
  auto* ins = static_cast<CEntInsBlock*>(e);
  CBlock* b = ins->m_blockId ? d->GetBlockByID(uint32_t(ins->m_blockId)) : nullptr;
  if (!b) return 0;
  const MPOINT f = ins->m_scale;
  const bool uniform = f.x == f.y && f.y == f.z;
  for (const CVdObj* o = b->Members().head; o && !uniform; o = o->next) {
    const CEntity* m = static_cast<const CPtrEntity*>(o)->entity;
    if (!m) continue;
    if (m->GetType() == kEntArc) return 0;
    if (m->GetType() == kEntPolyline && static_cast<const CEntPolyline*>(m)->HasBulges()) return 0;
  }
  MPOINT axis;
  double tilt = 0;
  const bool tilted = OcsRotation(ins->Normal(), &axis, &tilt);
  const MPOINT origin{}, up{0, 0, 1};
  const int rows = std::max<int>(1, ins->m_rows), cols = std::max<int>(1, ins->m_cols);
  // An array of a large block can ask for more copies than memory holds: an insert
  // that would make more than one entity's drawing may generate stays whole.
  long long members = 0;
  for (const CVdObj* o = b->Members().head; o; o = o->next) {
    const CEntity* m = static_cast<const CPtrEntity*>(o)->entity;
    if (m && !m->IsDeleted()) ++members;
  }
  const long long copies = members * rows * cols, budget = vdEditing().member_budget;
  if (copies > budget) {
    vdHostLog("entity %u: exploding it would make %lld entities, more than %lld; it is left whole", e->GetID(),
              copies, budget);
    return 0;
  }
  for (const CVdObj* o = b->Members().head; o; o = o->next) {
    CEntity* m = static_cast<const CPtrEntity*>(o)->entity;
    // An erased member is not drawn: a copy of it would come back with a redo.
    if (!m || m->IsDeleted()) continue;
    CLayer* layer = d->GetLayerByID(m->m_layerId);
    if (!layer) continue;
    for (int c = 0; c < cols; ++c)
      for (int r = 0; r < rows; ++r) {
        CEntity* copy = layer->AddEntityCopy(d->NextEntityID(), m);
        if (!copy) continue;
        copy->InheritProps(*m, false, false, d);
        copy->SetPageID(d->cur_page_id);
        copy->SetInBlock(0);
        double mat[9];
        MPOINT t;
        ins->GetCellTransform(r, c, mat, &t);
        copy->Move(nullptr, -b->m_base.x, -b->m_base.y, -b->m_base.z);
        if (f.x != 1 || f.y != 1 || f.z != 1) copy->Scale(nullptr, &origin, f);
        if (ins->m_angle != 0) copy->Rotate(nullptr, &origin, ins->m_angle, &up);
        if (tilted) copy->Rotate(nullptr, &origin, tilt, &axis);
        copy->Move(nullptr, t.x, t.y, t.z);
        copy->SetModified(1);
        vdExplodePiece(d, copy);
      }
  }
  return 1;
}

// A plain polyline explodes into one piece per segment: a line, or an arc for a
// bulged segment. Widths are dropped. A curved (fitted) polyline becomes the
// plain polyline of its flattened outline.
int ExplodePolyline(CDwgEdit* d, CEntity* e) {
  auto* p = static_cast<CEntPolyline*>(e);
  if (p->m_fit != 0) {
    std::vector<MPOINT>& buf = vdSizedPoints(vdEngine().curve_points.explode_polyline, kVdGenCapacity + 3);
    int n = 0;
    p->Gen(vdCurveQuality(), buf.data(), &n, kVdGenCapacity, nullptr, p->Normal(), nullptr);
    return ExplodeToPolyline(d, e, buf.data(), n, 3);
  }
  const auto& v = p->Vertices();
  if (v.size() < 2) return 0;
  CLayer* layer = d->GetLayerByID(e->m_layerId);
  if (!layer) return 0;
  const MPOINT n = *e->GetNormalPt();
  const size_t segs = p->m_closed ? v.size() : v.size() - 1;
  const vdNewArcFn make_arc = vdEngine().explode_arc_maker ? vdEngine().explode_arc_maker : NewSegmentArc;
  for (size_t i = 0; i < segs; ++i) {
    const vdVertex &a = v[i], &b = v[(i + 1) % v.size()];
    MPOINT pa{a.x, a.y, a.z}, pb{b.x, b.y, b.z};
    if (a.bulge != 0) {
      MPOINT oa = pa, ob = pb, c;
      d->WcsToOcs(&oa, 1, n);
      d->WcsToOcs(&ob, 1, n);
      double r, start, sweep;
      if (vdBulgeToArc(oa, ob, a.bulge, &c, &r, &start, &sweep)) {
        c.z = oa.z;
        if (CEntity* arc = make_arc(d, layer, d->NextEntityID(), c, r, start, sweep, n)) {
          Inherit(arc, e, d);
          arc->SetModified(1);
          vdExplodePiece(d, arc);
          continue;
        }
      }
    }
    CEntLine* l = layer->NewLine(d->NextEntityID(), 0);
    Inherit(l, e, d);
    l->m_p1 = pa;
    l->m_p2 = pb;
    l->SetModified(1);
    vdExplodePiece(d, l);
  }
  return 1;
}

}  // namespace

void vdSetExplodeArcMaker(vdNewArcFn fn) { vdEngine().explode_arc_maker = fn; }

int vdBulgeToArc(const MPOINT& a, const MPOINT& b, double bulge, MPOINT* centre, double* radius, double* start,
                 double* sweep) {
  const double chord = std::hypot(b.x - a.x, b.y - a.y);
  if (chord == 0 || std::fabs(bulge) < 0.01) return 0;
  bulge = std::clamp(bulge, -500.0, 500.0);
  const double s = 4 * std::atan(bulge);  // signed included angle
  const double r = chord / (2 * std::sin(std::fabs(s) / 2));
  // The centre lies on the chord's perpendicular bisector, left of the chord for a
  // counter-clockwise arc; its distance from the chord's middle is r cos(s/2).
  const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
  const double ux = (b.x - a.x) / chord, uy = (b.y - a.y) / chord;
  const double h = r * std::cos(s / 2) * (s > 0 ? 1 : -1);
  *centre = MPOINT{mx - uy * h, my + ux * h, a.z};
  *radius = r;
  *start = std::atan2(a.y - centre->y, a.x - centre->x);
  *sweep = s;
  return 1;
}

void vdRegisterExploder(uint8_t type, vdExplodeFn fn) {
  if (fn) Exploders()[type] = fn;
  else Exploders().erase(type);
}

void vdExplodePiece(CDwgEdit* d, CEntity* piece) {
  if (vdEngine().explode_pieces) ++*vdEngine().explode_pieces;
  vdCmdOf(d)->undo.AddData(CUndoData{piece, 0, {0, 0, 0}});
}

int vdExplodeEntity(CDwgEdit* d, CEntity* e, int* count, int* first_id) {
  if (first_id) *first_id = int(d->PeekNextEntityID());
  int local = 0;
  vdEngine().explode_pieces = count ? count : &local;
  *vdEngine().explode_pieces = 0;
  int r = 0;
  // A registered exploder stands in for the engine's own one of its type.
  auto it = Exploders().find(uint8_t(e->GetType()));
  if (e->GetType() == kEntPolyline) {
    r = ExplodePolyline(d, e);
  } else if (it != Exploders().end()) {
    if (e->GetType() != kEntXrefInsert) r = it->second(d, e);
  } else {
    switch (e->GetType()) {
      case kEntPoint: r = ExplodePoint(d, e); break;
      case kEntArc: r = ExplodeArc(d, e); break;
      case kEntText: r = ExplodeText(d, e); break;
      case kEntInsBlock: r = ExplodeInsert(d, e); break;
      case kEntHatch: r = ExplodeHatch(d, e); break;
      case kEntMline: r = ExplodeMline(d, e); break;
      default: break;  // lines, dimensions, faces, images and the rest stay whole
    }
  }
  vdEngine().explode_pieces = nullptr;
  return r;
}

void vdSelExplode(CDwgEdit* d) {
  CUndoStack& undo = vdCmdOf(d)->undo;
  for (CEntity* e : std::vector<CEntity*>(vdCmdOf(d)->selection)) {
    if (!vdExplodeEntity(d, e, nullptr, nullptr)) continue;
    e->Erase();
    undo.AddData(CUndoData{e, 1, {0, 0, 0}});
  }
  vdRegen(d, nullptr, false);
  d->modified = 1;
  vdSelClear(d, 0);
  undo.PushExplode();
}

// ------------------------------------------------------------------ tools

namespace {

class CToolJoin : public CCmdTool {
 public:
  explicit CToolJoin(CDwgEdit* d) : CCmdTool(d, 318, 29163, true, true) {}
  void Start() override {
    if (!vdSelJoin(dwg, vdViewOf(dwg)->disp->DistWinToModel(1))) PromptMsg(61040);
    vdInvalidate(dwg, wnd);
  }
  void Finish() override { vdSelClear(dwg, 0); }
};

class CToolExplode : public CCmdTool {
 public:
  explicit CToolExplode(CDwgEdit* d) : CCmdTool(d, 317, 29162, true, true) {}
  int UsesSnap() override { return 0; }
  void Start() override {
    std::vector<CEntity*> sel = vdCmdOf(dwg)->selection;
    vdSelExplode(dwg);
    bool any = std::any_of(sel.begin(), sel.end(), [](CEntity* e) { return e->IsDeleted(); });
    if (!any) PromptMsg(61043);
    vdInvalidate(dwg, wnd);
  }
};

}  // namespace

void vdAddJoinExplodeTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolExplode>(d));
  out.push_back(std::make_unique<CToolJoin>(d));
}
