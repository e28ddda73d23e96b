#include "editor/display_generators_a.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "db/engine_context.h"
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
#include "db/linetype.h"
#include "db/xref.h"
#include "editor/dwg_edit.h"
#include "editor/editor_context.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "render/display.h"
#include "render/vector_font.h"

namespace {

void EmitPath(CDisplay* disp, const MPOINT* pts, int n) {
  for (int i = 0; i < n; ++i) vdChainVertex(disp, pts[i]);
}

// Blocks being generated on the current path, to cut a block found inside itself.
std::vector<uint32_t>& BlockPath() {
  static std::vector<uint32_t> path;
  return path;
}

// The X mark of a reference whose block draws nothing: two diagonals of half
// length m through p, turned by the reference's angle, in the layer's colour.
void XMark(CDwgEdit* d, CDisplay* disp, const CEntInsBlock* ins, const MPOINT& p, double m) {
  CLayer* layer = d->GetLayerByID(ins->m_layerId);
  if (!layer) return;
  disp->SetDrawColorWeight(unsigned(layer->m_color), layer->m_lweight < 0 ? short(d->lw_default) : layer->m_lweight);
  for (double a : {ins->m_angle + 0.7853981633974483, ins->m_angle + 2.356194490192345}) {
    const double dx = m * std::cos(a), dy = m * std::sin(a);
    vdRegenVertex(disp, {p.x - dx, p.y - dy, p.z});
    vdRegenVertex(disp, {p.x + dx, p.y + dy, p.z});
    vdEmitPolyline(disp, ins->m_dynZ, 0, 0);
  }
}

}  // namespace

void vdRegenArc(CDwgEdit*, CDisplay* disp, CEntity* e) {
  auto* a = static_cast<CEntArc*>(e);
  MPOINT* const buf = vdScratch(vdEditing().arc_points, kVdGenCapacity + 3);
  if (!buf) return;
  int n = 0;
  // A rubber band takes the coarse curve of the edits' previews; drawn at once
  // onto the output (a block the host draws in its paint) the curve is as fine
  // as the regenerated one.
  if (vdGenDirect() && !vdDirectFillsAreas()) {
    a->GenRubber(buf, &n);
  } else {
    a->Gen(vdCurveQuality(), buf, &n, kVdGenCapacity);
    vdOcsToWcsPoints(buf, n, a->Normal());
  }
  if (n < 2) return;
  EmitPath(disp, buf, n);
  // A rubber band is the curve once, filled or not.
  const bool filled = (a->m_flags & kEfFilled) != 0;
  if (vdGenDirect() || (!filled && !a->m_sector)) return vdEmitPolyline(disp, a->m_dynZ, 0, 0);
  // A pie, filled or not, is its area and its outline in the second colour; a
  // filled curve without border that is no pie is the area alone.
  if (filled && !(a->m_flags & kEfBorder) && !a->m_sector) return vdEmitPolygon(disp, a->m_dynZ);
  vdKeepVertices();  // the same points once more for the outline
  vdEmitPolygon(disp, a->m_dynZ);
  disp->SetDrawColor(unsigned(vdSecondColor()));
  vdEmitPolyline(disp, a->m_dynZ, 0, 0);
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

void vdRegenInsertAttrib(CDwgEdit* d, CDisplay* disp, const vdRefProps& r, CEntAttrib* a) {
  const auto* ins = static_cast<const CEntInsBlock*>(r.ref);
  CEntText t(0, 0);
  t.AssignBase(*a);
  t.m_type = kEntText;
  vdTextParams tp = a->m_tp;
  t.SetParams(tp);
  // An empty or zero value shows the reference's height (a spot height).
  std::u16string value = a->ValueW();
  if (value.empty() || value == u"0" || value == u"0.0") {
    char z[64];
    std::snprintf(z, sizeof z, "%.3f", ins->m_point.z);
    value.assign(z, z + std::strlen(z));
  }
  t.PutTextW(value.c_str());
  t.PutPoint(a->m_alignPt);
  CLayer* layer = d->GetLayerByID(a->m_layerId);
  int color = a->m_color;
  if (color == 256) color = layer ? layer->m_color : 7;
  else if (color == 0) color = r.color;
  int weight = a->m_lweight;
  if (weight == -1) weight = layer ? layer->m_lweight : -3;
  if (weight == -2) weight = r.weight;
  if (weight < 0) weight = d->lw_default;
  disp->SetDrawColorWeight(unsigned(color), short(weight));
  vdRegenEntity(d, disp, &t);
}

void vdRegenInsert(CDwgEdit* d, CDisplay* disp, CEntity* e) {
  auto* ins = static_cast<CEntInsBlock*>(e);
  const vdRefProps ref = vdCaptureRefProps(d, disp, e);
  CBlock* b = ins->m_blockId ? d->GetBlockByID(uint32_t(ins->m_blockId)) : nullptr;
  CXref* x = b ? nullptr : vdGetXrefByID(ins->GetXrefID());
  const uint32_t key = b ? b->GetID() : x && x->GetDrawing() ? 0x80000000u | x->GetID() : 0;
  std::vector<uint32_t>& path = BlockPath();
  if (key && std::find(path.begin(), path.end(), key) != path.end()) {
    vdHostLog("block insert %u: the block is inserted inside itself; the nested insert is not drawn",
              ins->GetID());
    return;
  }
  ++vdEditing().insert_depth;
  if (key) path.push_back(key);
  const int rows = std::max<int>(1, ins->m_rows), cols = std::max<int>(1, ins->m_cols);
  // Generates one member in every cell of the array (rows the inner loop).
  // owner: the drawing the member belongs to (an external reference's own).
  auto cells = [&](CDwgEdit* owner, const MPOINT& base, CEntity* m) {
    for (int c = 0; c < cols; ++c)
      for (int r = 0; r < rows; ++r) {
        if (vdEditing().members_generated > vdEditing().member_budget) return;  // cut: see vdRegenEntity
        double mat[9];
        MPOINT t;
        ins->GetCellTransform(r, c, mat, &t);
        vdPushBlockTransform(base, mat, t);
        vdGenMember(owner, disp, ref, m, owner != d);
        vdPopBlockTransform();
      }
  };
  if (b) {
    for (CVdObj* o = b->Members().head; o; o = o->next) {
      CEntity* m = static_cast<CPtrEntity*>(o)->entity;
      if (!m) {
        vdWarnMissingMember(d, 50012, b->GetName());
        break;
      }
      if (m->IsDeleted() || m->GetRawType() == kEntAttrib) continue;
      cells(d, b->m_base, m);
    }
    if (!b->Members().head && vdEditing().insert_depth == 1) {
      const MPOINT p = vdRegenPoint(ins->m_point);
      if (!vdGenDirect()) {
        if (vdGlobalSettings().params29[34 - 29]) {
          char label[300];
          std::snprintf(label, sizeof label, "BLOCK: %s", b->GetName());
          disp->AddNull(ins->m_dynZ, ins, p, label);
        } else {
          double m = std::max(0.105 * std::fabs(ins->m_scale.x), 0.25);
          const double w = std::fabs(vdViewOf(d)->view[2] - vdViewOf(d)->view[0]) / 1000;
          if (w * 1000 > 1 && w > m) m = w;
          XMark(d, disp, ins, ins->m_point, m);
        }
      }
    }
  } else if (key) {
    // A whole external drawing: its top-level entities layer by layer, as that
    // drawing shows them (its layers that are off show nothing), in the
    // reference's record.
    CDwgEdit* xd = vdEditorOf(x->GetDrawing());
    for (CTableRec* r = xd->layers()->First(); r; r = CTable::Next(r)) {
      if (r->IsDeleted() || (static_cast<CLayer*>(r)->m_flags & kLayOff)) continue;
      for (CVdObj* o = static_cast<CLayer*>(r)->Entities().head; o; o = o->next) {
        auto* m = static_cast<CEntity*>(o);
        if (!m->IsDeleted() && !m->IsInBlock()) cells(xd, MPOINT{}, m);
      }
    }
  }
  // A reference that draws nothing (its file not loaded, or a drawing without
  // entities) is named by its label when entity information texts are on.
  const bool xref_blank = ins->GetXrefID() && !b &&
                          !(key && vdEditorOf(x->GetDrawing())->CountEntities() > 0);
  if (xref_blank && x && !vdGenDirect() && vdEditing().insert_depth == 1 && vdGlobalSettings().params29[34 - 29]) {
    char label[300];
    std::snprintf(label, sizeof label, "XREF: %s", x->GetName(nullptr));
    disp->AddNull(ins->m_dynZ, ins, vdRegenPoint(ins->m_point), label);
  } else if (!b && !key && !ins->m_blockId && !vdGenDirect()) {
    XMark(d, disp, ins, ins->m_point, ins->m_scale.x != 0 ? 0.105 * std::fabs(ins->m_scale.x) : 0.105);
  }
  if (key) path.pop_back();
  --vdEditing().insert_depth;
  vdRestoreRefProps(disp, ref);
  // Attributes by the display mode, on layers that are on.
  const int mode = vdGetAttribMode(d);
  for (CVdObj* o = mode ? ins->Attribs().head : nullptr; o; o = o->next) {
    auto* a = static_cast<CEntAttrib*>(o);
    if ((mode == 1 && a->IsHidden()) || a->IsDeleted()) continue;
    CLayer* l = d->GetLayerByID(a->m_layerId);
    if (l && (l->m_flags & kLayOff)) continue;
    vdRegenInsertAttrib(d, disp, ref, a);
  }
  vdRestoreRefProps(disp, ref);
}

int vdGetAttribMode(const CDwgEdit* d) { return d ? vdDrawingState(d)->attrib_mode : 1; }

void vdSetAttribMode(CDwgEdit* d, int mode) {
  if (d && mode >= 0 && mode <= 2) vdDrawingState(d)->attrib_mode = mode;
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

void vdRegenShape(CDwgEdit* d, CDisplay* disp, CEntity* e) {
  auto* sh = static_cast<CEntShape*>(e);
  // The shape is the glyph of its number in the font of its text style; without
  // that style there is no font to take it from and nothing is drawn.
  const CTextStyle* ts = d->GetTStyleByID(uint32_t(sh->m_styleId));
  if (!ts) return;
  CVecFont* font = vdFontList().GetFont(ts->m_fontId);
  if (!font || font->IsEmptyFont()) return;
  vdGlyph g;
  if (!font->GetGlyph(sh->m_shape, &g) || g.Contours() == 0) return;
  MPOINT box[5];
  sh->PlaceGlyph(g.pts.data(), g.counts.data(), g.Contours(), g.advance, box);
  vdOcsToWcsPoints(g.pts.data(), int(g.pts.size()), sh->Normal());
  vdOcsToWcsPoints(box, 4, sh->Normal());
  EmitPath(disp, g.pts.data(), int(g.pts.size()));
  MPOINT frame[4];
  for (int i = 0; i < 4; ++i) frame[i] = vdRegenPoint(box[i]);
  vdEmitRings(disp, sh->m_dynZ, g.counts.data(), g.Contours(), frame, font->IsFilled() != 0);
}

void vdRegenVport(CDwgEdit*, CDisplay* disp, CEntity* e) {
  auto* v = static_cast<CEntVport*>(e);
  const double x0 = v->m_center.x - v->m_width / 2, y0 = v->m_center.y - v->m_height / 2, z = v->m_center.z;
  const double x1 = x0 + v->m_width, y1 = y0 + v->m_height;
  // Round from the bottom left, then on to the top right: in the lists the frame
  // carries that diagonal; a preview draws the frame alone.
  const double xs[6] = {x0, x0, x1, x1, x0, x1};
  const double ys[6] = {y0, y1, y1, y0, y0, y1};
  const int n = vdGenDirect() ? 5 : 6;
  for (int i = 0; i < n; ++i) vdChainVertex(disp, {xs[i], ys[i], z});
  vdEmitPolyline(disp, v->m_dynZ, 0, 0);
}

void vdRegenMline(CDwgEdit* d, CDisplay* disp, CEntity* e) {
  auto* m = static_cast<CEntMline*>(e);
  const std::vector<MPOINT>& p = m->Vertices();
  const size_t n = p.size();
  CMlineStyle* st = d->GetMlineStyleByID(uint32_t(m->m_styleId));
  if (n < 2 || !st || st->m_count == 0) return;
  const int count = std::min<int>(st->m_count, 10);
  double lo = st->m_elems[0].offset, hi = lo;
  for (int i = 0; i < count; ++i) lo = std::min(lo, st->m_elems[i].offset), hi = std::max(hi, st->m_elems[i].offset);
  const double zero = m->m_just == 0 ? hi : m->m_just == 2 ? lo : 0;
  const bool closed = m->IsClosed();
  // Each element's vertices are the path's, offset along the mitred corners in
  // the multiline's own plane (its object coordinates) and taken back to the world.
  const MPOINT normal = m->Normal();
  std::vector<MPOINT> plane(p);
  vdWcsToOcsPoints(plane.data(), int(n), normal);
  auto world = [&](MPOINT q) {
    vdOcsToWcsPoints(&q, 1, normal);
    return q;
  };
  auto in_plane = [&](size_t i, double offset) {
    return vdPathOffsetPoint(plane, i, closed, (offset - zero) * m->m_scale);
  };
  auto at = [&](size_t i, double offset) { return world(in_plane(i, offset)); };
  CLayer* layer = d->GetLayerByID(m->m_layerId);
  const bool paper = [&] {
    CPage* pg = d->GetCurPage();
    return pg && !pg->IsStandard() && pg->m_width > 1 && pg->m_height > 1;
  }();
  auto color_of = [&](int c) {
    if (c == 256) c = layer ? layer->m_color : 7;
    else if (c == 0) c = 7;
    return c == 7 && paper ? 259 : c;
  };
  const CDispLtype* saved_ltype = disp->curLtype;
  const bool stereo = d->edit_view && d->edit_view->stereoType != -1;
  for (int k = 0; k < count; ++k) {
    const vdMlineElement& el = st->m_elems[k];
    CLinetype* lt = stereo ? nullptr : d->GetLinetypeByID(el.ltype_id);
    if (lt && lt->m_kind == 1) lt = layer ? d->GetLinetypeByID(layer->m_ltypeId) : nullptr;
    else if (lt && lt->m_kind == 2) lt = nullptr;
    // As for any entity: continuous when none is found, else the table's first.
    if (!lt) lt = d->GetLinetypeContinuous();
    if (!lt) lt = static_cast<CLinetype*>(d->linetypes()->First());
    if (lt) disp->SetCurrentLinetype(int(lt->GetID()));
    disp->SetDrawColor(unsigned(color_of(el.color)));
    for (size_t i = 0; i < n; ++i) vdChainVertex(disp, at(i, el.offset));
    if (closed) vdChainVertex(disp, at(0, el.offset));
    vdEmitPolyline(disp, m->m_dynZ, 0, 0);
  }
  // Caps and joints across the full width, in the first element's colour.
  disp->SetDrawColor(unsigned(color_of(st->m_elems[0].color)));
  if (const CLinetype* cont = d->GetLinetypeContinuous()) disp->SetCurrentLinetype(int(cont->GetID()));
  auto across = [&](size_t i) {
    vdChainVertex(disp, at(i, lo));
    vdChainVertex(disp, at(i, hi));
    vdEmitPolyline(disp, m->m_dynZ, 0, 0);
  };
  // A half circle across the width at vertex i, bulging away along -toward.
  auto round_cap = [&](size_t i, const MPOINT& toward) {
    const MPOINT a = in_plane(i, lo), b = in_plane(i, hi);
    const MPOINT c{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
    const double r = std::hypot(b.x - a.x, b.y - a.y) / 2;
    if (!(r > 0)) return;
    const double start = std::atan2(a.y - c.y, a.x - c.x);
    // Sweep through the side facing away from the line.
    const double mid = start + kVdPi / 2;
    const double side = std::cos(mid) * toward.x + std::sin(mid) * toward.y;
    const double sweep = side > 0 ? -kVdPi : kVdPi;
    for (int j = 0; j <= 16; ++j) {
      const double t = start + sweep * j / 16;
      vdChainVertex(disp, world({c.x + r * std::cos(t), c.y + r * std::sin(t), c.z}));
    }
    vdEmitPolyline(disp, m->m_dynZ, 0, 0);
  };
  if (!closed) {
    const MPOINT first{plane[1].x - plane[0].x, plane[1].y - plane[0].y, 0};
    const MPOINT last{plane[n - 2].x - plane[n - 1].x, plane[n - 2].y - plane[n - 1].y, 0};
    if (st->m_drawMode & 16) across(0);
    if (st->m_drawMode & 256) across(n - 1);
    if (st->m_drawMode & 64) round_cap(0, first);
    if (st->m_drawMode & 1024) round_cap(n - 1, last);
  }
  // Joints at every vertex, and a closed multiline's again where it closes.
  if (st->m_drawMode & 2) {
    for (size_t i = 0; i < n; ++i) across(i);
    if (closed) across(0);
  }
  if (saved_ltype) disp->SetCurrentLinetype(int(saved_ltype->GetID()));
}

// The host draws it: mode 1 in direct (rubber-band) drawing, 0 into records.
void vdRegenCustom(CDwgEdit*, CDisplay* disp, CEntity* e) {
  static_cast<CEntCustom*>(e)->Draw(disp, vdGenDirect() ? 1 : 0);
}
