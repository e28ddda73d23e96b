// Display generators of dimensions and leaders (extension lines, dimension lines
// and arcs cut around the text, arrowheads of the style's kinds, the text with its
// frame or underline, the text and ordinate leaders, point records at the
// definition points; geometry in the entity's object coordinates, taken to the
// world with its normal at the last moment), hatches and raster images.
#include "editor/annotation_generators.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/events.h"
#include "db/block.h"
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
#include "editor/editor_context.h"
#include "editor/edit_view.h"
#include "render/display.h"
#include "render/render_context.h"
#include "editor/text_layout.h"
#include "platform/host_provider.h"
#include "db/vector_geom.h"

namespace {

constexpr int kHatchCapacity = 50000;
// The library's raster drawing: a host-drawn image (placeholder) is offered to
// the host's DrawImage event when its plane faces the view; the engine draws no
// raster of its own, so other images show their frame and name.
int LibraryImageDraw(CEntity* ent, void* dc, const void* clip, void*, const void*, int, double) {
  auto* img = static_cast<CEntImage*>(ent);
  if (!img || !img->IsPlaceholder() || !img->m_dwg || !dc) return 1;
  CDisplay* disp = vdDisplayOf(vdEditorOf(img->m_dwg));
  // Where the paint shows it (a block member where its reference's copy stands),
  // else where the image itself lies.
  const POINT* place = vdRender().image_place;
  POINT corner;
  int w, h;
  double angle = img->m_angle;
  if (img->IsUnscaled()) {
    // A point-size image is offered from its position moved left by half its
    // width and down by half its height.
    const POINT c = place ? POINT{(place[1].x + place[3].x) / 2, (place[1].y + place[3].y) / 2}
                          : disp->CoordModelToWin(img->m_ins);
    w = int(std::lround(img->m_pixW));
    h = int(std::lround(img->m_pixH));
    corner = {c.x - w / 2, c.y + h / 2};
  } else {
    POINT g[4];  // lower left, upper left, upper right, lower right
    if (place) {
      std::copy(place, place + 4, g);
      angle = vdRender().image_angle;
    } else {
      MPOINT m[4];
      img->GetGrips(m);
      for (int i = 0; i < 4; ++i) g[i] = disp->CoordModelToWin(m[i]);
    }
    corner = g[1];
    w = int(std::lround(std::hypot(double(g[2].x - corner.x), double(g[2].y - corner.y))));
    h = int(std::lround(std::hypot(double(g[0].x - corner.x), double(g[0].y - corner.y))));
  }
  HDC hdc = static_cast<HDC>(dc);
  const int mode = vdSetRotationTransform(hdc, corner, angle);
  const int drawn = vdFireDrawImage(vdEditorOf(img->m_dwg), hdc, static_cast<const RECT*>(clip), int(img->m_placeholder),
                                    corner.x, corner.y, w, h);
  vdResetWorldTransform(hdc, mode);
  return drawn ? 0 : 1;
}

vdImageDrawFn ImageDraw() {
  const vdImageDrawFn fn = vdEditing().image_draw;
  return fn ? fn : LibraryImageDraw;
}

}  // namespace

void vdSetImageDrawFn(vdImageDrawFn fn) { vdEditing().image_draw = fn; }

void vdRegisterAnnotationRegens() {
  vdRegisterRegen(kEntDim, vdRegenDim);
  vdRegisterRegen(kEntDimEx, vdRegenDim);
  vdRegisterRegen(kEntHatch, vdRegenHatch);
  vdRegisterRegen(kEntImage, vdRegenImage);
  vdRegisterRegen(kEntLeader, vdRegenLeader);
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
    vdOcsToWcsPoints(pts.data(), static_cast<int>(pts.size()), e->Normal());
    std::vector<int> counts;
    size_t used = 0;
    for (int32_t n : e->m_loops) {
      if (n <= 0 || used + static_cast<size_t>(n) > pts.size()) break;
      counts.push_back(n);
      used += static_cast<size_t>(n);
    }
    for (size_t i = 0; i < used; ++i) vdRegenVertex(disp, pts[i]);
    // Drawn at once onto the output the loops are filled there; as a rubber band
    // they are their outlines.
    if (vdDirectFillsAreas()) return disp->DrawVertexPolyPolygon(counts.data(), static_cast<int>(counts.size()), nullptr);
    vdEmitRings(disp, e->m_dynZ, counts.data(), static_cast<int>(counts.size()), nullptr, true);
    return;
  }
  std::vector<MPOINT>& buf = vdEditing().hatch_segments;
  if (buf.empty()) buf.resize(kHatchCapacity);
  int n = 0;
  e->GetPatternSegments(buf.data(), &n, kHatchCapacity);
  if (vdGenDirect() && n < 2) return;
  for (int i = 0; i < n; ++i) vdRegenVertex(disp, buf[static_cast<size_t>(i)]);
  vdEmitSegments(disp, e->m_dynZ);
}

void vdRegenImage(CDwgEdit*, CDisplay* disp, CEntity* ent) {
  auto* e = static_cast<CEntImage*>(ent);
  const MPOINT n = e->Normal();
  if (e->IsUnscaled()) {
    if (vdGenDirect()) {
      // A point-size image previews as its box of whole pixels on the screen,
      // centred on its insertion point.
      const MPOINT c = disp->ModelToScreen(e->m_ins);
      const double hw = disp->DistWinToDisp(int(std::lround(e->m_pixW))) / 2;
      const double hh = disp->DistWinToDisp(int(std::lround(e->m_pixH))) / 2;
      const double corner[5][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}, {-hw, -hh}};
      for (const auto& k : corner) vdRegenVertex(disp, disp->ScreenToModel({c.x + k[0], c.y + k[1], c.z}));
      vdEmitPolyline(disp, e->m_dynZ, 0, 0);
      return;
    }
    vdRegenVertex(disp, e->m_ins);
    // The second vertex is a size in pixels, not a point: no block transform takes it.
    disp->AddVertex(std::round(e->m_pixW) / 2, std::round(e->m_pixH) / 2, 0, 0);
    disp->AddImage(e->m_dynZ, e, 0, ImageDraw(), e->GetFile(), 0, n);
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
  disp->AddImage(e->m_dynZ, e, 0, ImageDraw(), e->GetFile(), 1, n);
}

int vdDimArrowShape(uint32_t kind, MPOINT out[kVdDimArrowMaxPoints], bool* filled) {
  struct P2 {
    double x, y;
  };
  static const P2 kTriangle[] = {{0, 0}, {1, 0.1667}, {1, -0.1667}, {0, 0}};
  static const P2 kBar[] = {{0.447, 0.553}, {0.553, 0.447}, {-0.447, -0.553}, {-0.553, -0.447}, {0.447, 0.553}};
  static const P2 kStroke[] = {{0.5, 0.5}, {-0.5, -0.5}};
  static const P2 kOpen[] = {{1, 0.1667}, {0, 0}, {1, -0.1667}};
  static const P2 kRight[] = {{0.5, 0.5}, {0, 0}, {0.5, -0.5}};
  static const P2 kOpen30[] = {{1, 0.268}, {0, 0}, {1, -0.268}};
  static const P2 kSquare[] = {{-0.5, 0.5}, {0.5, 0.5}, {0.5, -0.5}, {-0.5, -0.5}, {-0.5, 0.5}};
  static const P2 kDatum[] = {{0, 0.576}, {1, 0}, {0, -0.576}, {0, 0.576}};
  static const P2 kIntegral[] = {{-0.35, -0.353}, {-0.227, -0.307}, {-0.124, -0.23}, {-0.041, -0.117}, {0, 0},
                                 {0.041, 0.117},  {0.124, 0.23},    {0.227, 0.307},  {0.35, 0.353}};
  int n = 0;
  auto copy = [&](const P2* p, int count) {
    for (int i = 0; i < count; ++i) out[n++] = {p[i].x, p[i].y, 0};
  };
  // A 16-gon from (r, 0) in steps of 22.5 degrees, closed.
  auto circle = [&](double r) {
    for (int i = 0; i <= 16; ++i) {
      const double a = i * (kVdPi / 8);
      out[n++] = {r * std::cos(a), r * std::sin(a), 0};
    }
  };
  bool fill = false;
  switch (kind) {
    case 1: case 2: copy(kTriangle, 4); break;
    case 3: circle(0.5); fill = true; break;
    case 4: copy(kBar, 5); fill = true; break;
    case 5: copy(kStroke, 2); break;
    case 6: copy(kOpen, 3); break;
    case 7: case 12: circle(0.5); break;
    case 8: circle(0.5); circle(0.25); break;
    case 9: copy(kRight, 3); break;
    case 10: copy(kOpen30, 3); break;
    case 11: circle(0.3); fill = true; break;
    case 13: circle(0.3); break;
    case 14: copy(kSquare, 5); break;
    case 15: copy(kSquare, 5); fill = true; break;
    case 16: copy(kDatum, 4); break;
    case 17: copy(kDatum, 4); fill = true; break;
    case 18: copy(kIntegral, 9); break;
    case 19: break;
    default: copy(kTriangle, 4); fill = true; break;  // 0, and every unknown kind
  }
  if (filled) *filled = fill;
  return n;
}

namespace {

constexpr int kMaxDimBlockDepth = 16;

// What every part of one dimension or leader is drawn with.
struct DimCtx {
  CDwgEdit* d = nullptr;
  CDisplay* disp = nullptr;
  const CDimStyle* st = nullptr;
  const CLayer* layer = nullptr;  // the by-layer colour and lineweight
  const CEntity* e = nullptr;
  double k = 1;      // overall scale
  double arrow = 0;  // arrow size x overall scale
  uint8_t z = 0;
  bool direct = false;
};

// The context of one entity drawn with style st (null: none); the layer is the
// entity's, else the current one.
DimCtx MakeCtx(CDwgEdit* d, CDisplay* disp, const CDimStyle* st, const CEntity* e) {
  DimCtx c;
  c.d = d;
  c.disp = disp;
  c.st = st;
  c.layer = d->GetLayerByID(e->m_layerId);
  if (!c.layer) c.layer = d->GetCurLayer();
  c.e = e;
  c.k = st && st->SizeFactor() > 0 ? st->SizeFactor() : 1;
  c.arrow = st ? st->ArrowSize() * c.k : 0;
  c.z = e->m_dynZ;
  c.direct = vdGenDirect();
  return c;
}

MPOINT World(const CEntity* e, MPOINT p) {
  vdOcsToWcsPoints(&p, 1, e->Normal());
  return p;
}

MPOINT Polar(const MPOINT& p, double a, double d) { return {p.x + d * std::cos(a), p.y + d * std::sin(a), p.z}; }
double Angle(const MPOINT& a, const MPOINT& b) { return std::atan2(b.y - a.y, b.x - a.x); }
double Dist(const MPOINT& a, const MPOINT& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Sets the colour and lineweight of a part (1 dimension lines, 2 extension lines,
// 3 text, which keeps the lineweight in force) and puts back those in force when
// the part is done.
class PartPen {
 public:
  PartPen(const DimCtx& c, int which) : disp_(c.disp) {
    disp_->GetDrawColorWeight(&color_, &weight_);
    set_ = disp_->drawColorSet;
    int col = c.st->Color(which);
    if (col == 256) col = c.layer ? c.layer->m_color : 7;
    else if (col == 0) col = color_;
    int w = weight_;
    if (which != 3) {
      w = c.st->Lineweight(which);
      if (w == -1) w = c.layer ? c.layer->m_lweight : -3;
      if (w == -2) w = weight_;
      if (w < 0) w = c.d->lw_default;
    }
    disp_->SetDrawColorWeight(unsigned(col), short(w));
  }
  ~PartPen() {
    disp_->drawColor = color_;
    disp_->drawWeight = weight_;
    disp_->drawColorSet = set_;
  }
  PartPen(const PartPen&) = delete;
  PartPen& operator=(const PartPen&) = delete;

 private:
  CDisplay* disp_;
  int color_ = 7, set_ = 0;
  short weight_ = 0;
};

void Line(const DimCtx& c, const MPOINT& a, const MPOINT& b) {
  vdRegenVertex(c.disp, World(c.e, a));
  vdRegenVertex(c.disp, World(c.e, b));
  vdEmitPolyline(c.disp, c.z, 0, 0);
}

// A line record (a rubber line in direct drawing).
void LineRecord(const DimCtx& c, const MPOINT& a, const MPOINT& b) {
  if (c.direct) return Line(c, a, b);
  vdRegenVertex(c.disp, World(c.e, a));
  vdRegenVertex(c.disp, World(c.e, b));
  c.disp->AddLine(c.z, const_cast<CEntity*>(c.e));
}

// A point record at a definition point (none in direct drawing).
void DefPoint(const DimCtx& c, const MPOINT& p) {
  if (c.direct) return;
  vdRegenVertex(c.disp, World(c.e, p));
  vdEmitPoint(c.disp, c.z, const_cast<CEntity*>(c.e), 0, 0, nullptr, nullptr, 0);
}

// Crossing of segments a-b and c-d: the parameter along a-b, or -1.
double Cross(const MPOINT& a, const MPOINT& b, const MPOINT& c, const MPOINT& d) {
  const double rx = b.x - a.x, ry = b.y - a.y, sx = d.x - c.x, sy = d.y - c.y;
  const double den = rx * sy - ry * sx;
  if (std::fabs(den) < 1e-15) return -1;
  const double t = ((c.x - a.x) * sy - (c.y - a.y) * sx) / den, u = ((c.x - a.x) * ry - (c.y - a.y) * rx) / den;
  return t >= 0 && t <= 1 && u >= 0 && u <= 1 ? t : -1;
}

// The box of a dimension text (bottom-left, top-left, top-right, bottom-right,
// the first again) in object coordinates, grown by the gap; dimension lines are
// clipped against it.
struct TextBox {
  MPOINT p[5];
  bool valid = false;
};

// which: 1 the first arrow, 2 the second, 3 the leader's; direction: where the
// arrow's tail points from the tip.
void DrawArrow(const DimCtx& c, const MPOINT& tip, int which, double direction) {
  MPOINT shape[kVdDimArrowMaxPoints];
  bool filled = false;
  const int n = vdDimArrowShape(c.st->Arrow(which == 1 ? 4 : which == 2 ? 5 : 6), shape, &filled);
  if (n < 2 || !(c.arrow > 0)) return;
  const double ca = std::cos(direction), sa = std::sin(direction);
  for (int i = 0; i < n; ++i) {
    const double x = shape[i].x * c.arrow, y = shape[i].y * c.arrow;
    vdRegenVertex(c.disp, World(c.e, {tip.x + x * ca - y * sa, tip.y + x * sa + y * ca, tip.z}));
  }
  if (filled) vdEmitPolygon(c.disp, c.z);
  else vdEmitPolyline(c.disp, c.z, 0, 0);
}

// flags: 1 the first arrow at p1, 2 the second at p2, 4 arrows turned outside
// when the line is short, 8 the leader arrow at p2. False when the line lies
// wholly in the text box and nothing (no arrow either) is drawn.
enum : int { kArrowStart = 1, kArrowEnd = 2, kArrowsOutside = 4, kLeaderArrow = 8 };

bool DrawDimLine(const DimCtx& c, const MPOINT& p1, const MPOINT& p2, const TextBox* box, int flags) {
  double d1 = Angle(p1, p2), d2 = d1 - kVdPi;
  MPOINT a = p1, b = p2;
  if ((flags & kArrowsOutside) && Dist(p1, p2) < 4 * c.arrow) {
    // Too short for the arrows inside: the line runs on past both ends and the
    // arrows point in from outside.
    a = Polar(p1, d1, -2 * c.arrow);
    b = Polar(p2, d1, 2 * c.arrow);
    std::swap(d1, d2);
  }
  const bool use_box = box && box->valid;
  const bool ain = use_box && vdPointInOutline(box->p, 5, a.x, a.y) != 0;
  const bool bin = use_box && vdPointInOutline(box->p, 5, b.x, b.y) != 0;
  if (ain && bin) return false;
  double tmin = 2, tmax = -1;
  for (int i = 0; use_box && i < 4; ++i) {
    const double t = Cross(a, b, box->p[i], box->p[i + 1]);
    if (t < 0) continue;
    tmin = std::min(tmin, t);
    tmax = std::max(tmax, t);
  }
  auto at = [&](double t) { return MPOINT{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t}; };
  PartPen pen(c, 1);
  if (tmax < 0) {
    Line(c, a, b);
  } else {
    if (!ain || c.direct) Line(c, a, at(tmin));
    if (!bin || c.direct) Line(c, at(tmax), b);
  }
  if (flags & kArrowStart) DrawArrow(c, p1, 1, d1);
  if (flags & kArrowEnd) DrawArrow(c, p2, 2, d2);
  if (flags & kLeaderArrow) DrawArrow(c, p2, 3, d2);
  return true;
}

// From the origin moved toward the end by the offset to the end moved on by the
// extension beyond; a point record at the origin.
void DrawExtLine(const DimCtx& c, const MPOINT& p1, const MPOINT& p2) {
  const double a = Angle(p1, p2);
  PartPen pen(c, 2);
  LineRecord(c, Polar(p1, a, c.st->ExtOffset()), Polar(p2, a, c.st->ExtBeyond()));
  DefPoint(c, p1);
}

// Draws the text at pt (in: the given point, out: where it went) and returns its
// box grown by the gap; a negative gap also frames the text. A text lifted above
// the dimension line line_a-line_b (when given) rests on its own underline unless
// the line runs through its box (then sits_on_line is set).
TextBox DrawDimText(const DimCtx& c, MPOINT* pt, double angle, const std::u16string& text, bool horizontal,
                    const MPOINT* line_a = nullptr, const MPOINT* line_b = nullptr, bool* sits_on_line = nullptr) {
  TextBox tb;
  if (sits_on_line) *sits_on_line = false;
  const CTextStyle* ts = c.d->GetTStyleByID(c.st->TextStyleID());
  if (!ts) ts = static_cast<const CTextStyle*>(c.d->tstyles()->First());
  const uint32_t font = ts ? ts->m_fontId : 0;
  const double height = c.k * c.st->TextHeight(), gap = std::fabs(c.k * c.st->TextGap());
  if ((angle > 0 && angle < 0.01) || (angle > 6.2732 && angle < 6.2932)) angle = 0;
  bool lifted = false;
  const double lift = height / 2 + gap + 1e-4;
  if (!horizontal) {
    if (angle > 1.5709 && angle < 4.7125) angle -= kVdPi;  // upright
    if (c.st->TextAbove()) {
      *pt = Polar(*pt, angle + kVdPi / 2, lift);
      lifted = true;
    }
  } else if (angle != 0) {
    angle = 0;
  } else if (c.st->TextAbove()) {
    pt->y += lift;
    lifted = true;
  }
  MPOINT box[4];
  vdGetTextBox(*pt, text, font, height, 1, angle, box);
  const double cx = (box[0].x + box[1].x + box[2].x + box[3].x) / 4;
  const double cy = (box[0].y + box[1].y + box[2].y + box[3].y) / 4;
  for (MPOINT& p : box) p = {p.x + pt->x - cx, p.y + pt->y - cy, pt->z};
  if (!text.empty()) {
    PartPen pen(c, 3);
    // The glyphs lie in the entity's plane: the box and the angle are in its
    // object coordinates, whose axes (columns) orient the text in the world.
    const MPOINT& n = c.e->Normal();
    const bool plan = n.x == 0 && n.y == 0 && n.z > 0;
    MPOINT axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (!plan) vdOcsToWcsPoints(axes, 3, n);
    const double frame[9] = {axes[0].x, axes[1].x, axes[2].x, axes[0].y, axes[1].y,
                             axes[2].y, axes[0].z, axes[1].z, axes[2].z};
    vdDrawString(c.disp, 0, World(c.e, box[0]), text, font, height, 1, angle, plan ? nullptr : frame, false);
  }
  const double ux = std::cos(angle), uy = std::sin(angle);
  const double g = !text.empty() ? gap : 0;
  const double du[4] = {-g, -g, g, g}, dv[4] = {-g, g, g, -g};
  for (int i = 0; i < 4; ++i) tb.p[i] = {box[i].x + du[i] * ux - dv[i] * uy, box[i].y + du[i] * uy + dv[i] * ux, pt->z};
  tb.p[4] = tb.p[0];
  tb.valid = true;
  if (c.st->TextGap() < 0 && !text.empty()) {
    PartPen pen(c, 1);
    for (const MPOINT& p : tb.p) vdRegenVertex(c.disp, World(c.e, p));
    vdEmitPolyline(c.disp, c.z, 0, 0);
  }
  if (lifted && line_a && line_b && !c.direct) {
    // The dimension line, extended far both ways, against the box's bottom edge.
    const double lx = line_b->x - line_a->x, ly = line_b->y - line_a->y, ll = std::hypot(lx, ly);
    if (ll > 0) {
      const MPOINT a{line_a->x - lx / ll * 1e8, line_a->y - ly / ll * 1e8, line_a->z};
      const MPOINT b{line_b->x + lx / ll * 1e8, line_b->y + ly / ll * 1e8, line_b->z};
      const bool crosses = Cross(a, b, tb.p[0], tb.p[3]) >= 0;
      if (sits_on_line) *sits_on_line = crosses;
      if (!crosses) {
        PartPen pen(c, 1);
        Line(c, tb.p[0], tb.p[3]);
      }
    }
  }
  return tb;
}

// From a point toward the text, stopping at the first edge of the box it crosses.
void DrawTextLeader(const DimCtx& c, const MPOINT& from, const MPOINT& to, const TextBox& box) {
  MPOINT end = to;
  for (int i = 0; box.valid && i < 4; ++i) {
    const double t = Cross(from, to, box.p[i], box.p[i + 1]);
    if (t < 0) continue;
    end = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t};
    break;
  }
  PartPen pen(c, 1);
  LineRecord(c, from, end);
}

void DrawOrdinateLeader(const DimCtx& c, const MPOINT in[4], double text_width) {
  MPOINT l[4] = {in[0], in[1], in[2], in[3]};
  l[0] = Polar(in[0], Angle(in[0], in[1]), c.st->ExtOffset());
  if (c.st->TextAbove()) l[3] = Polar(in[3], Angle(in[0], in[1]), text_width);
  {
    PartPen pen(c, 1);
    for (const MPOINT& p : l) vdRegenVertex(c.disp, World(c.e, p));
    vdEmitPolyline(c.disp, c.z, 0, 0);
  }
  DefPoint(c, in[0]);
}

// The line of a radius or diameter dimension from the text through the point on
// the circle (and the centre when the text lies outside): its points, the index
// (from 1) of the segment that ends in the arrow and the text angle.
int RadialLine(const MPOINT& on_circle, const MPOINT& centre, MPOINT* text, bool horizontal, MPOINT pts[4],
               int* arrow_segment, double* text_angle) {
  const double a = Dist(centre, on_circle);
  int n = 0;
  if (horizontal) {
    *text_angle = 0;
    const MPOINT h[2] = {{text->x - 1e6, text->y, text->z}, {text->x + 1e6, text->y, text->z}};
    const MPOINT r[2] = {centre, on_circle};
    MPOINT x;
    const int got = vdIntersectLines3D(h, r, &x);
    if (got == 3 || got == 4) {
      pts[n++] = *text;
      pts[n++] = x;
      pts[n++] = on_circle;
      if (Dist(centre, x) >= a) pts[n++] = centre;
      *arrow_segment = 2;
    } else {
      pts[n++] = *text;
      pts[n++] = on_circle;
      *arrow_segment = 1;
    }
    return n;
  }
  const double dir = Angle(centre, on_circle);
  MPOINT foot = *text;
  double d = 0;
  vdProjectOnSegment(Polar(centre, dir, -1000 * a), Polar(centre, dir, 1000 * a), *text, &foot, &d);
  *text = {foot.x, foot.y, text->z};
  pts[n++] = *text;
  pts[n++] = on_circle;
  if (Dist(centre, *text) >= a) pts[n++] = centre;
  *arrow_segment = 1;
  *text_angle = vdNormalizeAngle(Angle(on_circle, *text));
  return n;
}

// The number format of a dimension's value from its style.
vdDimNumFormat NumFormat(const CDimStyle* st, bool angular) {
  vdDimNumFormat f;
  // An angular format outside 0..3 shows radians without a unit mark.
  f.unit_format = angular ? st->UnitsAngular() : st->UnitsLinear();
  f.precision = std::clamp<int>(angular ? st->PrecisionAngular() : st->PrecisionLinear(), 0, 8);
  f.round_off = angular ? 0 : st->Round();
  f.trim = (angular ? st->ZeroSupAngular() : st->ZeroSupLinear()) ? 1 : 0;
  f.separator = st->Separator() ? st->Separator() : '.';
  f.scale = st->Scale() > 0 ? st->Scale() : 1;
  // The text template: the text before and after the value.
  std::string prefix, suffix;
  st->TemplateParts(&prefix, &suffix);
  std::snprintf(f.prefix, sizeof f.prefix, "%s", prefix.c_str());
  std::snprintf(f.suffix, sizeof f.suffix, "%s", suffix.c_str());
  return f;
}

// The blocks of dimensions being drawn, innermost last: a block that holds a
// dimension of itself is drawn once.
std::vector<uint32_t>& OpenDimBlocks() {
  static std::vector<uint32_t> open;
  return open;
}

// A dimension with a geometry block is drawn as that block, placed at the
// dimension's insertion point with its rotation and scale.
void DrawDimBlock(CDwgEdit* d, CDisplay* disp, CEntDim* e, CBlock* b) {
  std::vector<uint32_t>& open = OpenDimBlocks();
  if (std::find(open.begin(), open.end(), b->GetID()) != open.end() || open.size() >= kMaxDimBlockDepth) {
    vdHostLog("dimension %u: its block holds the dimension itself; the inner copy is not drawn", e->GetID());
    return;
  }
  const double s = e->m_blockScale, ca = std::cos(e->m_blockRotation), sa = std::sin(e->m_blockRotation);
  const double m[9] = {ca * s, -sa * s, 0, sa * s, ca * s, 0, 0, 0, s};
  vdRefProps ref = vdCaptureRefProps(d, disp, e);
  ref.color = 7;
  const int16_t point_mode = d->pnt_mode;
  d->pnt_mode = 0;
  open.push_back(b->GetID());
  vdPushBlockTransform(b->m_base, m, e->m_p[0]);
  for (CVdObj* o = b->Members().head; o; o = o->next) {
    CEntity* member = static_cast<CPtrEntity*>(o)->entity;
    if (!member) {
      vdWarnMissingMember(d, 50012, b->GetName());
      break;
    }
    if (!member->IsDeleted() && member->GetRawType() != kEntAttrib) vdGenMember(d, disp, ref, member);
  }
  vdPopBlockTransform();
  open.pop_back();
  d->pnt_mode = point_mode;
  vdRestoreRefProps(disp, ref);
}

}  // namespace

void vdRegenDim(CDwgEdit* d, CDisplay* disp, CEntity* ent) {
  auto* e = static_cast<CEntDim*>(ent);
  if (!d) return;
  if (CBlock* b = e->m_blockId ? d->GetBlockByID(e->m_blockId) : nullptr) return DrawDimBlock(d, disp, e, b);
  const DimCtx c = MakeCtx(d, disp, d->GetDimStyleByID(e->m_styleId), e);
  if (!c.st) return;  // drawn only with a style of the drawing
  const int kind = e->GetKind();
  if (kind > kDimOrdinate) return;
  char16_t value[CEntDim::kMaxShownText] = {};
  e->FormatValue(value, NumFormat(c.st, kind == kDimAngular2L || kind == kDimAngular3P));
  const std::u16string text(value);
  const bool horizontal = c.st->TextHorizontal();
  switch (kind) {
    case kDimRotated:
    case kDimAligned: {
      MPOINT a, b;
      for (int side = 0; side < 2; ++side)
        if (e->GetExtLine(side, &a, &b)) DrawExtLine(c, a, b);
      MPOINT f1, f2, tp = e->m_p[5];
      e->GetDimLine(&f1, &f2);
      const TextBox box = DrawDimText(c, &tp, e->m_direction, text, horizontal, &f1, &f2);
      DrawDimLine(c, f1, f2, &box, kArrowStart | kArrowEnd | kArrowsOutside);
      if (e->NeedsTextLeader(c.st->TextHeight()))
        DrawTextLeader(c, {(f1.x + f2.x) / 2, (f1.y + f2.y) / 2, (f1.z + f2.z) / 2}, tp, box);
      break;
    }
    case kDimAngular2L:
    case kDimAngular3P: {
      MPOINT a, b;
      for (int side = 0; side < 2; ++side)
        if (e->GetExtLine(side, &a, &b)) DrawExtLine(c, a, b);
      MPOINT tp = e->m_p[5];
      const TextBox box = DrawDimText(c, &tp, e->m_direction, text, horizontal);
      MPOINT arc[300];
      int n = 0;
      e->GetArcPoints(arc, &n, vdCurveQuality());
      vdWcsToOcsPoints(arc, n, e->Normal());
      if (n < 2) break;
      const bool inside = Dist(arc[0], arc[n - 1]) >= 2.9 * c.arrow;
      for (int i = 0; i + 1 < n; ++i) {
        int flags = 0;
        if (inside && i == 0) flags |= kArrowStart;
        if (inside && i + 2 == n) flags |= kArrowEnd;
        DrawDimLine(c, arc[i], arc[i + 1], &box, flags);
      }
      if (!inside) {
        // Short pieces on the arc's end tangents, the arrows pointing in from outside.
        const MPOINT &s = arc[0], &m = arc[n / 2], &t = arc[n - 1];
        double out0 = Angle(arc[1], s), out1 = Angle(arc[n - 2], t);
        const double det = 2 * (s.x * (m.y - t.y) + m.x * (t.y - s.y) + t.x * (s.y - m.y));
        if (n >= 3 && std::fabs(det) > 1e-12) {
          const double s2 = s.x * s.x + s.y * s.y, m2 = m.x * m.x + m.y * m.y, t2 = t.x * t.x + t.y * t.y;
          const MPOINT o{(s2 * (m.y - t.y) + m2 * (t.y - s.y) + t2 * (s.y - m.y)) / det,
                         (s2 * (t.x - m.x) + m2 * (s.x - t.x) + t2 * (m.x - s.x)) / det, s.z};
          // The tangent at each end, turned to point away from the arc.
          auto tangent = [&](const MPOINT& p, double chord) {
            double a = Angle(o, p) + kVdPi / 2;
            if (std::cos(a - chord) < 0) a += kVdPi;
            return a;
          };
          out0 = tangent(s, out0);
          out1 = tangent(t, out1);
        }
        DrawDimLine(c, s, Polar(s, out0, 1.9 * c.arrow), &box, kArrowStart);
        DrawDimLine(c, t, Polar(t, out1, 1.9 * c.arrow), &box, kArrowStart);
      }
      break;
    }
    case kDimDiameter:
    case kDimRadius: {
      const MPOINT on_circle = e->m_p[4];
      const MPOINT centre = kind == kDimDiameter ? MPOINT{(e->m_p[4].x + e->m_p[6].x) / 2,
                                                          (e->m_p[4].y + e->m_p[6].y) / 2,
                                                          (e->m_p[4].z + e->m_p[6].z) / 2}
                                                 : e->m_p[6];
      MPOINT tp = e->m_p[5], pts[4];
      int arrow_segment = 1;
      double angle = 0;
      const int n = RadialLine(on_circle, centre, &tp, horizontal, pts, &arrow_segment, &angle);
      const MPOINT& last = pts[n - 1];
      const bool at_centre = std::fabs(last.x - centre.x) < 1e-4 && std::fabs(last.y - centre.y) < 1e-4 &&
                             std::fabs(last.z - centre.z) < 1e-4;
      bool on_line = false;
      const TextBox box = DrawDimText(c, &tp, angle, text, horizontal, &centre, &on_circle, &on_line);
      for (int i = on_line ? 1 : 0; i + 1 < n; ++i) {
        const bool arrow = i + 1 == arrow_segment;
        DrawDimLine(c, pts[i], pts[i + 1], &box, arrow ? kArrowEnd : 0);
        if (arrow && kind == kDimRadius) break;
      }
      if (kind == kDimDiameter && at_centre && n >= 3) {
        const MPOINT far_end = e->m_p[6];
        DrawDimLine(c, centre, far_end, &box, kArrowEnd);
        DrawDimLine(c, far_end, Polar(far_end, Angle(centre, far_end), 2 * c.arrow), &box, 0);
      }
      break;
    }
    case kDimOrdinate: {
      const CTextStyle* ts = d->GetTStyleByID(c.st->TextStyleID());
      if (!ts) ts = static_cast<const CTextStyle*>(d->tstyles()->First());
      MPOINT box[4];
      vdGetTextBox({0, 0, 0}, text, ts ? ts->m_fontId : 0, c.st->TextHeight(), 1, 0, box);
      const double w = Dist(box[0], box[3]) + 2 * std::fabs(c.st->TextGap());
      MPOINT l[4], tp;
      double ta = 0;
      e->GetOrdinateLeader(l, 2 * c.arrow, w / 2, &tp, &ta);
      DrawDimText(c, &tp, ta, text, false);
      DrawOrdinateLeader(c, l, w);
      break;
    }
    default: break;
  }
}

void vdRegenLeader(CDwgEdit* d, CDisplay* disp, CEntity* ent) {
  auto* e = static_cast<CEntLeader*>(ent);
  if (!d) return;
  const DimCtx c = MakeCtx(d, disp, d->GetDimStyleByID(static_cast<uint32_t>(e->m_styleId)), e);
  if (!c.st) return;  // drawn only with a style of the drawing
  std::vector<MPOINT>& path = vdEditing().leader_path;
  if (path.empty()) path.resize(kVdGenCapacity);
  int n = 0;
  e->GetPathPoints(vdCurveQuality(), path.data(), &n, kVdGenCapacity);
  // The path in the leader's plane, where its text box is laid out.
  vdWcsToOcsPoints(path.data(), n, e->Normal());
  MPOINT at = e->GetLastVertex();
  vdWcsToOcsPoints(&at, 1, e->Normal());
  const TextBox box =
      DrawDimText(c, &at, e->GetTextAngle(), e->GetTextW().substr(0, CEntLeader::kMaxText), c.st->TextHorizontal());
  // The first segment runs from the second point back to the first, where the arrow sits.
  if (n >= 2) DrawDimLine(c, path[1], path[0], &box, kLeaderArrow);
  for (int i = 1; i + 1 < n; ++i) DrawDimLine(c, path[size_t(i)], path[size_t(i) + 1], &box, 0);
}
