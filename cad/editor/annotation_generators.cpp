#include "editor/annotation_generators.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/events.h"
#include "db/dimstyle.h"
#include "db/ent_dim.h"
#include "db/ent_hatch.h"
#include "db/ent_image.h"
#include "db/ent_leader.h"
#include "db/ent_polyline.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/styles.h"
#include "db/table.h"
#include "editor/display_generators_a.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "render/display.h"
#include "render/text_layout.h"

namespace {

constexpr int kHatchCapacity = 50000;
constexpr int kLeaderCapacity = 20000;
// The library's raster drawing: a host-drawn image (placeholder) is offered to
// the host's DrawImage event when its plane faces the view; the engine draws no
// raster of its own, so other images show their frame and name.
int LibraryImageDraw(CEntity* ent, void* dc, const void* clip, void*, const void*, int, double) {
  auto* img = static_cast<CEntImage*>(ent);
  if (!img || !img->IsPlaceholder() || !img->m_dwg || !dc) return 1;
  CDisplay* disp = vdDisplayOf(img->m_dwg);
  POINT corner;
  int w, h;
  if (img->IsUnscaled()) {
    // A point-size image is centred on its position.
    const POINT c = disp->CoordModelToWin(img->m_ins);
    w = int(std::lround(img->m_pixW));
    h = int(std::lround(img->m_pixH));
    corner = {c.x - w / 2, c.y - h / 2};
  } else {
    MPOINT g[4];  // lower left, upper left, upper right, lower right
    img->GetGrips(g);
    corner = disp->CoordModelToWin(g[1]);
    const POINT ur = disp->CoordModelToWin(g[2]), ll = disp->CoordModelToWin(g[0]);
    w = int(std::lround(std::hypot(double(ur.x - corner.x), double(ur.y - corner.y))));
    h = int(std::lround(std::hypot(double(ll.x - corner.x), double(ll.y - corner.y))));
  }
  HDC hdc = static_cast<HDC>(dc);
  const int mode = vdSetRotationTransform(hdc, corner, img->m_angle);
  const int drawn = vdFireDrawImage(img->m_dwg, hdc, static_cast<const RECT*>(clip), int(img->m_placeholder),
                                    corner.x, corner.y, w, h);
  vdResetWorldTransform(hdc, mode);
  return drawn ? 0 : 1;
}

vdImageDrawFn g_imageDraw = LibraryImageDraw;

void Line(CDisplay* disp, uint8_t dynz, const MPOINT& a, const MPOINT& b) {
  vdRegenVertex(disp, a);
  vdRegenVertex(disp, b);
  vdEmitPolyline(disp, dynz, 0, 0);
}

void Chain(CDisplay* disp, uint8_t dynz, const MPOINT* pts, int n, int closed) {
  if (n < 2) return;
  for (int i = 0; i < n; ++i) vdRegenVertex(disp, pts[i]);
  vdEmitPolyline(disp, dynz, closed, 0);
}

// A filled arrowhead at tip pointing away from from, of length size.
void Arrow(CDisplay* disp, uint8_t dynz, const MPOINT& tip, const MPOINT& from, double size) {
  if (!(size > 0)) return;
  const double a = std::atan2(from.y - tip.y, from.x - tip.x), w = size / 6;
  const double bx = tip.x + size * std::cos(a), by = tip.y + size * std::sin(a);
  vdRegenVertex(disp, tip);
  vdRegenVertex(disp, {bx - w * std::sin(a), by + w * std::cos(a), tip.z});
  vdRegenVertex(disp, {bx + w * std::sin(a), by - w * std::cos(a), tip.z});
  vdEmitPolygon(disp, dynz);
}

MPOINT World(const CEntity* e, MPOINT p) {
  vdOcsToWcsPoints(&p, 1, e->m_normal);
  return p;
}

}  // namespace

void vdSetImageDrawFn(vdImageDrawFn fn) { g_imageDraw = fn; }

namespace {

// The box of a dimension text (bottom-left, top-left, top-right, bottom-right,
// the first again) in the dimension's object coordinates; dimension lines are
// clipped against it.
struct TextBox {
  MPOINT p[5];
  bool valid = false;
};

// Colour and lineweight of a part of a dimension (which: 1 dimension line, 2
// extension lines): by layer the entity layer's, 0 or -2 the values in force.
void PartPen(CDwgEdit* d, CDisplay* disp, const CEntity* e, const CDimStyle* st, int which, int in_force,
             short weight_in_force);

int PartColor(CDwgEdit* d, const CEntity* e, int c, int in_force) {
  if (c == 256) {
    const CLayer* l = d->GetLayerByID(e->m_layerId);
    return l ? l->m_color : 7;
  }
  return c == 0 ? in_force : c;
}

void PartPen(CDwgEdit* d, CDisplay* disp, const CEntity* e, const CDimStyle* st, int which, int in_force,
             short weight_in_force) {
  int w = st->Lineweight(which);
  if (w == -1) {
    const CLayer* l = d->GetLayerByID(e->m_layerId);
    w = l ? l->m_lweight : -3;
  }
  if (w == -2) w = weight_in_force;
  if (w < 0) w = d->lw_default;
  disp->SetDrawColorWeight(unsigned(PartColor(d, e, st->Color(which), in_force)), short(w));
}

// Crossing of segments a-b and c-d: the parameter along a-b, or -1.
double Cross(const MPOINT& a, const MPOINT& b, const MPOINT& c, const MPOINT& d) {
  const double rx = b.x - a.x, ry = b.y - a.y, sx = d.x - c.x, sy = d.y - c.y;
  const double den = rx * sy - ry * sx;
  if (std::fabs(den) < 1e-15) return -1;
  const double t = ((c.x - a.x) * sy - (c.y - a.y) * sx) / den, u = ((c.x - a.x) * ry - (c.y - a.y) * rx) / den;
  return t >= 0 && t <= 1 && u >= 0 && u <= 1 ? t : -1;
}

// Draws the text of a dimension or leader at pt (object coordinates) and returns
// its box grown by the style's gap; a negative gap also frames the text. A text
// lifted above the dimension line line_a-line_b (when given) rests on its own
// underline unless the line runs through its box (then sits_on_line is set).
TextBox DimText(CDwgEdit* d, CDisplay* disp, const CDimStyle* st, const CEntity* e, MPOINT pt, double angle,
                const std::u16string& text, int in_force, short weight_in_force, bool horizontal,
                const MPOINT* line_a = nullptr,
                const MPOINT* line_b = nullptr, bool* sits_on_line = nullptr) {
  TextBox tb;
  if (sits_on_line) *sits_on_line = false;
  const CTextStyle* ts = d->GetTStyleByID(st->TextStyleID());
  if (!ts) ts = static_cast<const CTextStyle*>(d->tstyles()->First());
  const uint32_t font = ts ? ts->m_fontId : 0;
  const double k = st->SizeFactor() > 0 ? st->SizeFactor() : 1;
  const double height = k * st->TextHeight(), gap = std::fabs(k * st->TextGap());
  if ((angle > 0 && angle < 0.01) || (angle > 6.2732 && angle < 6.2932)) angle = 0;
  bool lifted = false;
  const double lift = height / 2 + gap + 1e-4;
  if (!horizontal) {
    if (angle > 1.5709 && angle < 4.7125) angle -= kVdPi;  // upright
    if (st->TextAbove()) {
      pt = {pt.x - lift * std::sin(angle), pt.y + lift * std::cos(angle), pt.z};
      lifted = true;
    }
  } else if (angle != 0) {
    angle = 0;
  } else if (st->TextAbove()) {
    pt.y += lift;
    lifted = true;
  }
  MPOINT box[4];
  vdGetTextBox(pt, text, font, height, 1, angle, box);
  const double cx = (box[0].x + box[1].x + box[2].x + box[3].x) / 4;
  const double cy = (box[0].y + box[1].y + box[2].y + box[3].y) / 4;
  for (MPOINT& c : box) c = {c.x + pt.x - cx, c.y + pt.y - cy, pt.z};
  if (!text.empty()) {
    disp->SetDrawColor(unsigned(PartColor(d, e, st->Color(3), in_force)));
    vdDrawString(disp, 0, World(e, box[0]), text, font, height, 1, angle, nullptr, false);
  }
  const double ux = std::cos(angle), uy = std::sin(angle);
  const double g = !text.empty() ? gap : 0;
  const double du[4] = {-g, -g, g, g}, dv[4] = {-g, g, g, -g};
  for (int i = 0; i < 4; ++i) tb.p[i] = {box[i].x + du[i] * ux - dv[i] * uy, box[i].y + du[i] * uy + dv[i] * ux, pt.z};
  tb.p[4] = tb.p[0];
  tb.valid = true;
  PartPen(d, disp, e, st, 1, in_force, weight_in_force);
  if (st->TextGap() < 0 && !text.empty()) {
    for (const MPOINT& c : tb.p) vdRegenVertex(disp, World(e, c));
    vdEmitPolyline(disp, e->m_dynZ, 0, 0);
  }
  if (lifted && line_a && line_b && !vdGenDirect()) {
    // The dimension line, extended far both ways, against the box's bottom edge.
    const double lx = line_b->x - line_a->x, ly = line_b->y - line_a->y, ll = std::hypot(lx, ly);
    if (ll > 0) {
      const MPOINT a{line_a->x - lx / ll * 1e8, line_a->y - ly / ll * 1e8, line_a->z};
      const MPOINT b{line_b->x + lx / ll * 1e8, line_b->y + ly / ll * 1e8, line_b->z};
      const bool crosses = Cross(a, b, tb.p[0], tb.p[3]) >= 0;
      if (sits_on_line) *sits_on_line = crosses;
      if (!crosses) Line(disp, e->m_dynZ, World(e, tb.p[0]), World(e, tb.p[3]));
    }
  }
  return tb;
}

// A dimension line a-b (object coordinates) with the text box cut out of it;
// false when it lies wholly in the box and nothing (no arrow either) is drawn.
bool DimLine(CDisplay* disp, const CEntity* e, const MPOINT& a, const MPOINT& b, const TextBox* box) {
  const uint8_t z = e->m_dynZ;
  if (!box || !box->valid) {
    Line(disp, z, World(e, a), World(e, b));
    return true;
  }
  const bool ain = vdPointInOutline(box->p, 5, a.x, a.y) != 0, bin = vdPointInOutline(box->p, 5, b.x, b.y) != 0;
  if (ain && bin) return false;
  double tmin = 2, tmax = -1;
  for (int i = 0; i < 4; ++i) {
    const double t = Cross(a, b, box->p[i], box->p[i + 1]);
    if (t < 0) continue;
    tmin = std::min(tmin, t);
    tmax = std::max(tmax, t);
  }
  auto at = [&](double t) { return MPOINT{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t}; };
  if (tmax < 0) {
    Line(disp, z, World(e, a), World(e, b));
    return true;
  }
  if (!ain || vdGenDirect()) Line(disp, z, World(e, a), World(e, at(tmin)));
  if (!bin || vdGenDirect()) Line(disp, z, World(e, at(tmax)), World(e, b));
  return true;
}

// The number format of a dimension's value from its style.
vdDimNumFormat NumFormat(const CDimStyle* st, bool angular) {
  vdDimNumFormat f;
  f.unit_format = angular ? std::clamp<int>(st->UnitsAngular(), 0, 3) : st->UnitsLinear();
  f.precision = std::clamp<int>(angular ? st->PrecisionAngular() : st->PrecisionLinear(), 0, 8);
  f.round_off = angular ? 0 : st->Round();
  f.separator = st->Separator() ? st->Separator() : '.';
  f.scale = st->Scale() > 0 ? st->Scale() : 1;
  // The text template: a prefix, "<>" and a suffix.
  const char* tpl = st->TextTemplate();
  const std::string t(tpl, strnlen(tpl, 15));
  const size_t ph = t.find("<>");
  if (ph != std::string::npos) {
    std::snprintf(f.prefix, sizeof f.prefix, "%s", t.substr(0, ph).c_str());
    std::snprintf(f.suffix, sizeof f.suffix, "%s", t.substr(ph + 2).c_str());
  }
  return f;
}

}  // namespace

void vdRegenDim(CDwgEdit* d, CDisplay* disp, CEntity* ent) {
  auto* e = static_cast<CEntDim*>(ent);
  const CDimStyle* st = d ? d->GetDimStyleByID(e->m_styleId) : nullptr;
  if (!st) return;  // drawn only with a style of the drawing
  const double k = st->SizeFactor() > 0 ? st->SizeFactor() : 1;
  const double arrow = st->ArrowSize() * k;
  const uint8_t z = e->m_dynZ;
  int in_force = 7;
  short weight = 0;
  disp->GetDrawColorWeight(&in_force, &weight);
  const int kind = e->GetKind();
  if (kind > kDimOrdinate) return;
  char16_t value[65] = {};
  e->FormatValue(value, NumFormat(st, kind == kDimAngular2L || kind == kDimAngular3P));
  const std::u16string text(value);
  PartPen(d, disp, e, st, 2, in_force, weight);
  MPOINT a, b;
  for (int side = 0; side < 2; ++side)
    if (e->GetExtLine(side, &a, &b)) Line(disp, z, World(e, a), World(e, b));
  switch (kind) {
    case kDimRotated:
    case kDimAligned: {
      MPOINT f1, f2;
      e->GetDimLine(&f1, &f2);
      const TextBox box =
          DimText(d, disp, st, e, e->m_p[5], e->m_direction, text, in_force, weight, st->TextHorizontal(), &f1, &f2);
      PartPen(d, disp, e, st, 1, in_force, weight);
      if (DimLine(disp, e, f1, f2, &box)) {
        Arrow(disp, z, World(e, f1), World(e, f2), arrow);
        Arrow(disp, z, World(e, f2), World(e, f1), arrow);
      }
      if (e->NeedsTextLeader(st->TextHeight() * k))
        DimLine(disp, e, {(f1.x + f2.x) / 2, (f1.y + f2.y) / 2, (f1.z + f2.z) / 2}, e->m_p[5], &box);
      break;
    }
    case kDimAngular2L:
    case kDimAngular3P: {
      const TextBox box =
          DimText(d, disp, st, e, e->m_p[5], e->m_direction, text, in_force, weight, st->TextHorizontal());
      PartPen(d, disp, e, st, 1, in_force, weight);
      MPOINT arc[300];
      int n = 0;
      e->GetArcPoints(arc, &n, kVdCurveQuality);
      vdWcsToOcsPoints(arc, n, e->m_normal);
      for (int i = 0; i + 1 < n; ++i) DimLine(disp, e, arc[i], arc[i + 1], &box);
      if (n >= 2) {
        Arrow(disp, z, World(e, arc[0]), World(e, arc[1]), arrow);
        Arrow(disp, z, World(e, arc[n - 1]), World(e, arc[n - 2]), arrow);
      }
      break;
    }
    case kDimDiameter:
    case kDimRadius: {
      const MPOINT p4 = e->m_p[4], p5 = e->m_p[5], p6 = e->m_p[6];
      bool on_line = false;
      const TextBox box = DimText(d, disp, st, e, p5, vdNormalizeAngle(std::atan2(p5.y - p4.y, p5.x - p4.x)), text,
                                  in_force, weight, st->TextHorizontal(), &p6, &p4, &on_line);
      PartPen(d, disp, e, st, 1, in_force, weight);
      DimLine(disp, e, p6, p4, &box);
      if (!on_line) DimLine(disp, e, p4, p5, &box);
      Arrow(disp, z, World(e, p4), World(e, p6), arrow);
      if (kind == kDimDiameter) Arrow(disp, z, World(e, p6), World(e, p4), arrow);
      break;
    }
    case kDimOrdinate: {
      MPOINT l[4], tp;
      double ta;
      e->GetOrdinateLeader(l, 2 * arrow, 0, &tp, &ta);
      DimText(d, disp, st, e, tp, ta, text, in_force, weight, false);
      PartPen(d, disp, e, st, 1, in_force, weight);
      for (MPOINT& p : l) p = World(e, p);
      Chain(disp, z, l, 4, 0);
      break;
    }
    default: break;
  }
}

void vdRebuildHatchLoops(CDwgEdit* d) {
  if (!d) return;
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r))
    for (CVdObj* o = static_cast<CLayer*>(r)->Entities().head; o; o = o->next) {
      auto* e = static_cast<CEntity*>(o);
      if (e->GetRawType() != kEntHatch) continue;
      auto* h = static_cast<CEntHatch*>(e);
      if (h->HasOldPaths()) h->ConvertOldPaths(nullptr, nullptr);
    }
}

void vdRegenHatch(CDwgEdit*, CDisplay* disp, CEntity* ent) {
  auto* e = static_cast<CEntHatch*>(ent);
  if (e->HasOldPaths()) e->ConvertOldPaths(nullptr, nullptr);
  if (e->m_verts.size() < 4) return;
  if (e->m_solid) {
    std::vector<MPOINT> pts = e->m_verts;
    vdOcsToWcsPoints(pts.data(), static_cast<int>(pts.size()), e->m_normal);
    std::vector<int> counts;
    size_t used = 0;
    for (int32_t n : e->m_loops) {
      if (n <= 0 || used + static_cast<size_t>(n) > pts.size()) break;
      counts.push_back(n);
      used += static_cast<size_t>(n);
    }
    for (size_t i = 0; i < used; ++i) vdRegenVertex(disp, pts[i]);
    vdEmitRings(disp, e->m_dynZ, counts.data(), static_cast<int>(counts.size()), nullptr, true);
    return;
  }
  static std::vector<MPOINT> buf(kHatchCapacity);
  int n = 0;
  e->GetPatternSegments(buf.data(), &n, kHatchCapacity);
  if (vdGenDirect() && n < 2) return;
  for (int i = 0; i < n; ++i) vdRegenVertex(disp, buf[static_cast<size_t>(i)]);
  vdEmitSegments(disp, e->m_dynZ);
}

void vdRegenLeader(CDwgEdit* d, CDisplay* disp, CEntity* ent) {
  auto* e = static_cast<CEntLeader*>(ent);
  const CDimStyle* st = d ? d->GetDimStyleByID(static_cast<uint32_t>(e->m_styleId)) : nullptr;
  if (!st) return;  // drawn only with a style of the drawing
  int in_force = 7;
  short weight = 0;
  disp->GetDrawColorWeight(&in_force, &weight);
  std::vector<MPOINT> path(kLeaderCapacity);
  int n = 0;
  e->GetPathPoints(kVdCurveQuality, path.data(), &n, kLeaderCapacity);
  // The path in the leader's plane, where its text box is laid out.
  vdWcsToOcsPoints(path.data(), n, e->m_normal);
  MPOINT at = e->GetLastVertex();
  vdWcsToOcsPoints(&at, 1, e->m_normal);
  const TextBox box = DimText(d, disp, st, e, at, e->GetTextAngle(), e->GetTextW().substr(0, CEntLeader::kMaxText),
                              in_force, weight, st->TextHorizontal());
  PartPen(d, disp, e, st, 1, in_force, weight);
  for (int i = 0; i + 1 < n; ++i) {
    // The first segment runs from the second point back to the first, where the arrow sits.
    const bool first = i == 0;
    if (DimLine(disp, e, first ? path[1] : path[size_t(i)], first ? path[0] : path[size_t(i) + 1], &box) && first)
      Arrow(disp, e->m_dynZ, World(e, path[0]), World(e, path[1]),
            st->ArrowSize() * (st->SizeFactor() > 0 ? st->SizeFactor() : 1));
  }
}

void vdRegenImage(CDwgEdit*, CDisplay* disp, CEntity* ent) {
  auto* e = static_cast<CEntImage*>(ent);
  const MPOINT n = e->m_normal;
  if (e->IsUnscaled()) {
    if (vdGenDirect()) return;  // a point-size image has no outline to preview
    vdRegenVertex(disp, e->m_ins);
    vdRegenVertex(disp, {std::round(e->m_pixW) / 2, std::round(e->m_pixH) / 2, 0});
    disp->AddImage(e->m_dynZ, e, 0, g_imageDraw, e->GetFile(), 0, n);
    return;
  }
  MPOINT corners[4];
  e->GetGrips(corners);
  if (vdGenDirect()) {
    // The clip boundary, else the closed outline; no picture.
    if (e->m_clipOn && e->m_clipX.size() > 2) {
      for (const MPOINT& c : e->GetOutline(true)) vdRegenVertex(disp, c);
    } else {
      for (const MPOINT& c : corners) vdRegenVertex(disp, c);
      vdRegenVertex(disp, corners[0]);
    }
    vdEmitPolyline(disp, e->m_dynZ, 0, 0);
    return;
  }
  for (const MPOINT& c : corners) vdRegenVertex(disp, c);
  if (e->m_clipOn && e->m_clipX.size() > 2)
    for (const MPOINT& c : e->GetOutline(true)) vdRegenVertex(disp, c);
  disp->AddImage(e->m_dynZ, e, 0, g_imageDraw, e->GetFile(), 1, n);
}
