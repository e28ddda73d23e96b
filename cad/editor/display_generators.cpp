// Entity display generators: each entity becomes display primitives in the
// current record of a drawing context (points, lines and polylines here).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/block.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/linetype.h"
#include "db/layer.h"
#include "db/engine_context.h"
#include "db/styles.h"
#include "editor/annotation_generators.h"
#include "editor/display_generators_a.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/editor_context.h"
#include "editor/regeneration.h"
#include "platform/host_provider.h"
#include "render/display.h"
#include "editor/text_layout.h"

namespace {

// The rubber lines of direct mode: XOR on the plan window, or, while an eye or
// projected view is drawn, lines of that view's picture in the current colour.
// Without a window (a host drawing inside its paint) they go onto the drawing
// context's own output with the pen selected there, clipped to the guard window.
void RubberRun(CDisplay* disp, const MPOINT* pts, int n, bool closed) {
  const vdEditorContext& ed = vdEditing();
  if (!ed.capture && (!disp->IsGdiTarget() || !ed.direct_wnd)) {
    if (n < 2) return;
    std::vector<MPOINT> run(pts, pts + n);
    if (closed) run.push_back(pts[0]);
    if (disp->IsGdiTarget()) return void(disp->DrawRubberPolyline(run.data(), int(run.size())));
    return disp->DrawModelPolyline(run.data(), int(run.size()));
  }
  if (!ed.capture) return disp->XorRubberPolyline(ed.direct_wnd, pts, n, closed);
  if (n < 2) return;
  std::vector<MPOINT> run(pts, pts + n);
  if (closed) run.push_back(pts[0]);
  ed.capture->push_back(std::move(run));
  if (ed.capture_colours) ed.capture_colours->push_back(ed.preview_colour);
}

void RubberLine(CDisplay* disp, const MPOINT& a, const MPOINT& b) {
  const vdEditorContext& ed = vdEditing();
  if (!ed.capture && (!disp->IsGdiTarget() || !ed.direct_wnd)) {
    const MPOINT line[2] = {a, b};
    if (disp->IsGdiTarget()) return void(disp->DrawRubberLine(a, b));
    return disp->DrawModelPolyline(line, 2);
  }
  if (!ed.capture) return disp->XorRubberLine(ed.direct_wnd, a, b);
  ed.capture->push_back({a, b});
  if (ed.capture_colours) ed.capture_colours->push_back(ed.preview_colour);
}

MPOINT Xf(MPOINT p) {
  const std::vector<vdBlockTransform>& chain = vdEditing().block_chain;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const double x = p.x - it->base.x, y = p.y - it->base.y, z = p.z - it->base.z;
    const double* m = it->m;
    p = MPOINT{m[0] * x + m[1] * y + m[2] * z + it->t.x, m[3] * x + m[4] * y + m[5] * z + it->t.y,
               m[6] * x + m[7] * y + m[8] * z + it->t.z};
  }
  return p;
}

void Vertex(CDisplay* disp, const MPOINT& m, std::uint8_t flag = 0) {
  MPOINT p = Xf(m);
  disp->AddVertex(p.x, p.y, p.z, flag);
}

void ExpandSymbol(CDwgEdit* d, CDisplay* disp, CEntPoint* e, const CPntStyle* style, CBlock* block) {
  const CView3D& view = disp->view;
  // The symbol faces the viewer: its plane is normal to the viewing direction.
  double R[9];
  CView3D::SetRotation(R, view.angles[0], view.angles[1], view.angles[2]);
  const MPOINT normal{R[2], R[5], R[8]};
  const double k = style->m_blockScale, c = std::cos(e->m_blockAngle), s = std::sin(e->m_blockAngle);
  MPOINT cols[3] = {{c * k, s * k, 0}, {-s * k, c * k, 0}, {0, 0, k}};
  vdOcsToWcs(cols, 3, normal);
  const double m[9] = {cols[0].x, cols[1].x, cols[2].x, cols[0].y, cols[1].y, cols[2].y,
                       cols[0].z, cols[1].z, cols[2].z};
  const vdRefProps ref = vdCaptureRefProps(d, disp, e);
  vdPushBlockTransform(block->m_base, m, e->m_pt);
  for (CVdObj* o = block->Members().head; o; o = o->next) {
    CEntity* member = static_cast<CPtrEntity*>(o)->entity;
    if (!member) {
      vdWarnMissingMember(d, 50011, block->GetName());
      break;
    }
    if (!member->IsDeleted()) vdGenMember(d, disp, ref, member);
  }
  vdPopBlockTransform();
  vdRestoreRefProps(disp, ref);
}

void RegenPoint(CDwgEdit* d, CDisplay* disp, CEntPoint* e) {
  const CPntStyle* style = e->m_styleId ? d->GetPntStyleByID(uint32_t(e->m_styleId)) : nullptr;
  if (style) {
    if (vdEditing().block_chain.empty() && !vdEditing().direct) {
      Vertex(disp, e->m_pt);
      vdEmitPoint(disp, e->m_dynZ, e, 1, 0, nullptr, nullptr, 0);  // the position, without marker
    }
    e->m_symbolSize = float(style->m_textHeight);  // the grips' handles follow the size last drawn
    // The style's draw mode: bit 1 the label, bit 0 the block symbol.
    if ((style->m_drawMode & 2) && !e->GetLabelW().empty()) {
      const MPOINT at{e->m_pt.x + e->m_textOff[0], e->m_pt.y + e->m_textOff[1], e->m_pt.z + e->m_textOff[2]};
      vdDrawString(disp, e->m_dynZ, at, e->GetLabelW().substr(0, 255), style->m_fontId, style->m_textHeight,
                   style->m_textWidth, e->m_textAngle, nullptr, false);
    }
    CBlock* block = (style->m_drawMode & 1) ? d->GetBlockByID(style->m_blockId) : nullptr;
    if (block) ExpandSymbol(d, disp, e, style, block);
    return;
  }
  std::vector<MPOINT> marker;
  std::vector<int> counts;
  vdBuildPointMarker(d->pnt_mode, &marker, &counts);
  Vertex(disp, e->m_pt);
  vdEmitPoint(disp, e->m_dynZ, e, d->pnt_mode, d->pnt_size, marker.empty() ? nullptr : marker.data(),
              counts.empty() ? nullptr : counts.data(), int(counts.size()));
}

void RegenLine(CDisplay* disp, CEntLine* e) {
  const MPOINT& a = e->m_p1;
  const MPOINT& b = e->m_p2;
  if (e->m_kind == 0) {
    Vertex(disp, a);
    Vertex(disp, b);
    vdEmitPolyline(disp, e->m_dynZ, 0, 0);
    return;
  }
  if (e->m_kind == 1) Vertex(disp, MPOINT{a.x - b.x, a.y - b.y, a.z - b.z});
  else Vertex(disp, a);
  Vertex(disp, MPOINT{a.x + b.x, a.y + b.y, a.z + b.z});
  vdEmitXLine(disp, e->m_dynZ, e, e->m_kind == 2);
}

// A polyline whose widths change along it: one quad record per segment, its
// width half the larger of the widths that meet at the segment's ends.
void DrawWidePolyline(CDisplay* disp, CEntPolyline* e, const MPOINT* pts, const float* widths, int n, bool closed) {
  if (n < 2 || (closed && n < 4)) return;
  for (int i = 1; i < n; ++i) {
    const MPOINT* prev = i >= 2 ? &pts[i - 2] : closed ? &pts[n - 2] : nullptr;
    const MPOINT* next = i + 1 < n ? &pts[i + 1] : closed ? &pts[1] : nullptr;
    // Across the seam of a closed outline the first point arrives as the last one does.
    const float wa[2] = {i == 1 && closed ? widths[2 * (n - 1)] : widths[2 * (i - 1)], widths[2 * (i - 1) + 1]};
    const float wb[2] = {widths[2 * i], i + 1 == n && closed ? widths[1] : widths[2 * i + 1]};
    MPOINT q[4];
    vdWideSegmentQuad(prev, pts[i - 1], pts[i], next, wa, wb, q);
    for (const MPOINT& c : q) Vertex(disp, c);
    disp->AddQuad(e->m_dynZ, std::max(wa[1], wb[0]) / 2.0);
  }
}

void RegenPolyline(CDisplay* disp, CEntPolyline* e) {
  MPOINT* const buf = vdScratch(vdEditing().polyline_points, kVdGenCapacity);
  if (!buf) return;
  int n = 0;
  // Only a straight outline has widths per point: a fit curve with varying widths
  // is drawn as its outline.
  if (e->m_varyFlag && !e->m_constFlag && !e->IsFitCurve() && !vdGenDirect()) {
    float* const widths = vdScratch(vdEditing().polyline_widths, size_t(kVdGenCapacity) * 2);
    if (!widths) return;
    e->Gen(vdCurveQuality(), buf, &n, kVdGenCapacity, widths, e->Normal(), nullptr);
    return DrawWidePolyline(disp, e, buf, widths, n, e->m_closed != 0);
  }
  std::uint8_t* const flags = vdScratch(vdEditing().polyline_flags, kVdGenCapacity);
  if (!flags) return;
  e->Gen(vdCurveQuality(), buf, &n, kVdGenCapacity, nullptr, e->Normal(), flags);
  if (n < 2) return;
  // A vertex flagged 1 starts a new run of the outline (the pen lifted before it).
  for (int i = 0; i < n; ++i) Vertex(disp, buf[size_t(i)], flags[size_t(i)]);
  // A rubber band is the outline alone, filled or not.
  if ((e->m_flags & kEfFilled) && !vdGenDirect()) {
    if (!(e->m_flags & kEfBorder)) return vdEmitPolygon(disp, e->m_dynZ);
    vdKeepVertices();  // the same points once more for the border
    vdEmitPolygon(disp, e->m_dynZ);
    disp->SetDrawColor(unsigned(vdSecondColor()));
  }
  // Only a constant-width record carries the closed flag (its joins wrap around
  // the seam); any other is a plain polyline record.
  if (e->m_constFlag) return vdEmitPolyline(disp, e->m_dynZ, e->m_closed, e->Extra().const_width);
  vdEmitPolyline(disp, e->m_dynZ, 0, 0);
}

// Polygon mesh: M rows of N vertices stored row by row. Every run of N stored
// vertices is a row (closed by the N-closed flag); every column takes M vertices
// (closed by the closed flag), a vertex the counts name beyond the stored ones
// being the origin. Counts from a damaged file that would make more points than
// the generators' capacity reach only as far as the stored vertices.
void RegenPolygonMesh(CDisplay* disp, CEntPolyline* e) {
  const vdVertexList& v = e->Vertices();
  const long long count = (long long)v.size(), rowLength = e->Extra().mesh_n, rows = e->Extra().mesh_m;
  if (rowLength < 1 || rows < 1) return;
  auto at = [&](long long i) {
    return i < count ? MPOINT{v[size_t(i)].x, v[size_t(i)].y, v[size_t(i)].z} : MPOINT{0, 0, 0};
  };
  for (long long r = 0; (r + 1) * rowLength <= count; ++r) {
    for (long long c = 0; c < rowLength; ++c) Vertex(disp, at(r * rowLength + c));
    vdEmitPolyline(disp, e->m_dynZ, e->m_meshFlag ? 1 : 0, 0);
  }
  long long columns = rowLength, length = rows;
  if (rowLength * rows > std::max<long long>(count, kVdGenCapacity)) {
    columns = std::min(rowLength, count);
    if (columns < 1) return;
    length = std::min(rows, (count + rowLength - 1) / rowLength);
  }
  for (long long c = 0; c < columns; ++c) {
    for (long long r = 0; r < length; ++r) Vertex(disp, at(r * rowLength + c));
    vdEmitPolyline(disp, e->m_dynZ, e->m_closed, 0);
  }
}

// The colour of a shaded face: below a light factor of 0.6 the grey ramp steps
// down and the colour groups of ten step towards their darker end.
int ShadedFaceColor(int color, double light) {
  if (light >= 0.6) return color;
  const bool dark = light < 0.35;
  if (color >= 250 && color <= 255) return std::max(250, color - (dark ? 2 : 1));
  if (color >= 10 && color <= 246) {
    const int start = color - (color - 10) % 10;
    const bool even = (color - start) % 2 == 0;
    const int last = start == 240 ? (even ? 246 : 245) : start + (even ? 8 : 9);
    return std::min(last, color + (dark ? 4 : 2));
  }
  return color;
}

// Polyface mesh: each face's visible edges, and in the lists the filled faces of
// a filled mesh shaded by their facing, drawn back to front.
void RegenPolyface(CDisplay* disp, CEntPolyline* e) {
  const vdVertexList& v = e->Vertices();
  const auto& faces = e->Extra().faces;
  constexpr double kUndefined = -1234567890.0;
  // The vertex a face number names (from 1; its sign marks the edge hidden).
  auto vertexOf = [&](int32_t k, MPOINT* out) {
    const long long i = k < 0 ? -(long long)k : k;
    if (i == 0 || i > (long long)v.size()) return false;
    const vdVertex& q = v[size_t(i - 1)];
    if (q.x == kUndefined && q.y == kUndefined && q.z == kUndefined) return false;
    *out = MPOINT{q.x, q.y, q.z};
    return true;
  };
  const bool shade = (e->m_flags & kEfFilled) && disp && !vdGenDirect();
  const int color = shade ? (disp->drawColor >= 1 && disp->drawColor <= 255 ? disp->drawColor : 7) : 7;
  std::vector<std::pair<double, size_t>> order;
  order.reserve(faces.size());
  for (size_t f = 0; f < faces.size(); ++f) {
    double depth = 0;
    if (shade && faces.size() >= 2) {
      const vdFace& fc = faces[f];
      const int c = std::min<int>(fc.count, 4);
      MPOINT sum{0, 0, 0}, q;
      for (int j = 0; j < c; ++j)
        if (vertexOf(fc.idx[j], &q)) sum = MPOINT{sum.x + q.x, sum.y + q.y, sum.z + q.z};
      if (c > 0) depth = disp->GetViewDepth(sum.x / c, sum.y / c, sum.z / c);
    }
    order.emplace_back(depth, f);
  }
  if (shade && faces.size() >= 2)
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [depth, f] : order) {
    (void)depth;
    const vdFace& fc = faces[f];
    const int c = std::min<int>(fc.count, 4);
    MPOINT p[4];
    bool defined[4] = {false, false, false, false};
    int known = 0;
    for (int j = 0; j < c; ++j) known += (defined[j] = vertexOf(fc.idx[j], &p[j])) ? 1 : 0;
    if (shade && c >= 3 && known == c) {
      MPOINT nrm{0, 0, 0};  // Newell's normal
      for (int j = 0; j < c; ++j) {
        const MPOINT& a = p[j];
        const MPOINT& b = p[(j + 1) % c];
        nrm.x += (a.y - b.y) * (a.z + b.z);
        nrm.y += (a.z - b.z) * (a.x + b.x);
        nrm.z += (a.x - b.x) * (a.y + b.y);
      }
      const double len = std::sqrt(nrm.x * nrm.x + nrm.y * nrm.y + nrm.z * nrm.z);
      const double light =
          len <= 1e-12 ? 1 : std::fabs(0.55 * nrm.x + 0.25 * nrm.y + 0.79 * nrm.z) / (0.99454 * len);
      const int savedColor = disp->drawColor, savedSet = disp->drawColorSet;
      disp->SetDrawColor(unsigned(ShadedFaceColor(color, light)));
      for (int j = 0; j < c; ++j) Vertex(disp, p[j]);
      // Transparent faces (the setting) let what lies behind show through.
      const bool see_through = vdGlobalSettings().faces_transparent != 0;
      if (see_through) disp->SetPolygonPattern(1);
      vdEmitPolygon(disp, e->m_dynZ);
      if (see_through) disp->SetPolygonPattern(0);
      disp->drawColor = savedColor;
      disp->drawColorSet = savedSet;
    }
    // Edges whose starting number is negative are hidden; an edge to a vertex
    // that is not defined is left out.
    for (int j = 0; j < c; ++j) {
      const int k = (j + 1) % c;
      if (fc.idx[j] < 0 || !defined[j] || !defined[k]) continue;
      if (vdGenDirect()) {
        RubberLine(disp, Xf(p[j]), Xf(p[k]));
        continue;
      }
      Vertex(disp, p[j]);
      Vertex(disp, p[k]);
      disp->AddLine(e->m_dynZ, e);  // each edge a line record of its own
    }
  }
}

// The vertex list taken out of the drawing context (model points, transformed).
std::vector<MPOINT> TakeVertices(CDisplay* disp) {
  std::vector<MPOINT> v;
  for (CVdObj* o = disp->vertices.head; o; o = o->next) {
    const CVertex* x = static_cast<const CVertex*>(o);
    v.push_back(MPOINT{x->x, x->y, x->z});
  }
  disp->ClearVertices();
  return v;
}

}  // namespace

vdDirectScope::vdDirectScope(HWND wnd) : saved_(vdEditing().direct_wnd), was_(vdEditing().direct) {
  vdEditing().direct_wnd = wnd;
  vdEditing().direct = true;
}
vdDirectScope::~vdDirectScope() {
  vdEditing().direct_wnd = saved_;
  vdEditing().direct = was_;
}
vdCaptureScope::vdCaptureScope(std::vector<std::vector<MPOINT>>* runs, std::vector<int>* colours)
    : direct_(nullptr), saved_(vdEditing().capture), savedColours_(vdEditing().capture_colours) {
  vdEditing().capture = runs;
  vdEditing().capture_colours = colours;
}
vdCaptureScope::~vdCaptureScope() {
  vdEditing().capture = saved_;
  vdEditing().capture_colours = savedColours_;
}
bool vdGenDirect() { return vdEditing().direct; }
bool vdDirectFillsAreas() {
  const vdEditorContext& ed = vdEditing();
  return ed.direct && !ed.capture && !ed.direct_wnd && !vdEngine().draw_temporary;
}

int vdCurveQuality() { return vdGlobalSettings().curve_quality; }
void vdSetSecondColor(int color) { vdEditing().second_color = color; }
int vdSecondColor() { return vdEditing().second_color; }

double vdGetMiterLimit();  // the renderer's corner limit (CadSetMiterLimit)

namespace {

MPOINT LeftNormal(const MPOINT& a, const MPOINT& b) {
  double dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
  return l > 0 ? MPOINT{-dy / l, dx / l, 0} : MPOINT{};
}

MPOINT Moved(const MPOINT& p, const MPOINT& dir, double dist) {
  return MPOINT{p.x + dir.x * dist, p.y + dir.y * dist, p.z};
}

}  // namespace

MPOINT vdMiterPoint(const MPOINT* prev, const MPOINT& p, const MPOINT* next, double dist) {
  if (!prev && !next) return p;
  if (!prev) return Moved(p, LeftNormal(p, *next), dist);
  if (!next) return Moved(p, LeftNormal(*prev, p), dist);
  const double toNext = vdGetAngle(p.x, p.y, next->x, next->y);
  const double theta = vdNormalizeAngle(vdGetAngle(p.x, p.y, prev->x, prev->y) - toNext);
  const double bis = toNext + theta / 2;
  const double c = std::cos(std::fabs(theta / 2 - kVdPi / 2));
  const double s = c == 0 ? 1000 : 1 / c;
  const double limit = vdGetMiterLimit();
  const MPOINT dir{std::cos(bis), std::sin(bis), 0};
  if (s <= limit) return Moved(p, dir, dist * s);
  if (s <= 100) return Moved(p, dir, dist * limit);
  return Moved(p, LeftNormal(*prev, p), dist);
}

void vdPathNeighbours(const std::vector<MPOINT>& v, size_t i, bool closed, const MPOINT** prev, const MPOINT** next) {
  const size_t n = v.size();
  const bool wraps = closed && n > 2;
  // A vertex repeated in place (a closing vertex on the first, a point digitised
  // twice) makes no corner: the neighbour is the nearest vertex away from it.
  auto apart = [&](const MPOINT& q) { return q.x != v[i].x || q.y != v[i].y; };
  *prev = nullptr;
  for (size_t k = 1; k < n && (wraps || k <= i); ++k)
    if (apart(v[(i + n - k) % n])) {
      *prev = &v[(i + n - k) % n];
      break;
    }
  *next = nullptr;
  for (size_t k = 1; k < n && (wraps || i + k < n); ++k)
    if (apart(v[(i + k) % n])) {
      *next = &v[(i + k) % n];
      break;
    }
}

MPOINT vdPathOffsetPoint(const std::vector<MPOINT>& v, size_t i, bool closed, double dist) {
  const MPOINT *prev, *next;
  vdPathNeighbours(v, i, closed, &prev, &next);
  return vdMiterPoint(prev, v[i], next, dist);
}

void vdWideSegmentQuad(const MPOINT* prev, const MPOINT& a, const MPOINT& b, const MPOINT* next, const float wa[2],
                       const float wb[2], MPOINT out[4]) {
  const double e = vdGetAngle(a.x, a.y, b.x, b.y);
  const double limit = vdGetMiterLimit();
  // The offset direction and distance at vertex p whose segment runs towards
  // `along` and whose neighbour across the corner is `other`.
  auto side = [&](const MPOINT& p, const MPOINT* other, double toward, bool bend, double half, double* h) {
    *h = half;
    const double normal = e + kVdPi / 2;
    if (!other || !bend) return normal;
    const double theta = vdNormalizeAngle(vdGetAngle(p.x, p.y, other->x, other->y) - toward);
    const double c = std::cos(std::fabs(theta / 2 - kVdPi / 2));
    const double s = c == 0 ? 1000 : 1 / c;
    if (s > limit && s > 10) return normal;
    *h = half * std::min(s, limit);
    return toward + theta / 2;
  };
  double h0 = 0, h1 = 0;
  // At the start the bisector is measured from the segment itself; at the end
  // from the next segment, with the segment's start across the corner.
  const double d0 = side(a, prev, e, wa[0] == wa[1], wa[1] / 2.0, &h0);
  const double toNext = next ? vdGetAngle(b.x, b.y, next->x, next->y) : e;
  const double d1 = next ? side(b, &a, toNext, wb[0] == wb[1], wb[0] / 2.0, &h1) : side(b, nullptr, e, false, wb[0] / 2.0, &h1);
  const MPOINT u0{std::cos(d0), std::sin(d0), 0}, u1{std::cos(d1), std::sin(d1), 0};
  out[0] = MPOINT{a.x - h0 * u0.x, a.y - h0 * u0.y, a.z};
  out[1] = MPOINT{a.x + h0 * u0.x, a.y + h0 * u0.y, a.z};
  out[2] = MPOINT{b.x + h1 * u1.x, b.y + h1 * u1.y, b.z};
  out[3] = MPOINT{b.x - h1 * u1.x, b.y - h1 * u1.y, b.z};
}

void vdEmitPolyline(CDisplay* disp, int dynZ, int closed, double width) {
  if (!vdEditing().direct) return disp->DrawPolyline(dynZ, nullptr, closed, width);
  std::vector<MPOINT> v = TakeVertices(disp);
  RubberRun(disp, v.data(), int(v.size()), closed != 0);
}

void vdEmitPolygon(CDisplay* disp, int dynZ) {
  if (!vdEditing().direct) return disp->DrawPolygon(dynZ);
  std::vector<MPOINT> v = TakeVertices(disp);
  RubberRun(disp, v.data(), int(v.size()), true);
}

void vdEmitRings(CDisplay* disp, int dynZ, const int* counts, int rings, const MPOINT* frame4, bool filled) {
  if (!vdEditing().direct) {
    if (filled) disp->AddPolyPolygon(dynZ, counts, rings, frame4);
    else disp->AddPolyPolyline(dynZ, counts, rings, frame4);
    return;
  }
  std::vector<MPOINT> v = TakeVertices(disp);
  size_t at = 0;
  for (int i = 0; i < rings && counts; ++i) {
    const size_t n = counts[i] > 0 ? size_t(counts[i]) : 0;
    if (at + n > v.size()) break;
    RubberRun(disp, v.data() + at, int(n), filled);
    at += n;
  }
}

void vdEmitSegments(CDisplay* disp, int dynZ) {
  if (!vdEditing().direct) return disp->AddHatch(dynZ);
  std::vector<MPOINT> v = TakeVertices(disp);
  for (size_t i = 0; i + 1 < v.size(); i += 2) RubberLine(disp, v[i], v[i + 1]);
}

void vdEmitPoint(CDisplay* disp, int dynZ, CEntity* e, int mode, double size, const MPOINT* shape,
                 const int* counts, int shapes) {
  if (!vdEditing().direct) return disp->AddPoint(dynZ, e, mode, size, shape, counts, shapes);
  std::vector<MPOINT> v = TakeVertices(disp);
  if (v.empty()) return;
  const MPOINT& p = v[0];
  if (!shape || shapes <= 0) {
    // A small plus of a few pixels marks the point.
    const double r = disp->DistWinToModel(3);
    RubberLine(disp, {p.x - r, p.y, p.z}, {p.x + r, p.y, p.z});
    RubberLine(disp, {p.x, p.y - r, p.z}, {p.x, p.y + r, p.z});
    return;
  }
  // The marker: a size in drawing units, or (negative) in percent of the window height.
  const double k = size > 0 ? size : disp->DistWinToModel(int(std::lround((size < 0 ? -size : 5) *
                                                                          disp->windowHeight / 100)));
  size_t at = 0;
  for (int i = 0; i < shapes; ++i) {
    std::vector<MPOINT> path;
    for (int j = 0; j < counts[i]; ++j, ++at) path.push_back({p.x + shape[at].x * k, p.y + shape[at].y * k, p.z});
    RubberRun(disp, path.data(), int(path.size()), false);
  }
}

void vdEmitXLine(CDisplay* disp, int dynZ, CEntity* e, bool ray) {
  if (!vdEditing().direct) return disp->AddXLine(dynZ, e, ray);
  std::vector<MPOINT> v = TakeVertices(disp);
  if (v.size() >= 2) RubberLine(disp, v[0], v[1]);
}

void vdRegisterRegen(std::uint8_t type, vdRegenFn fn) { vdEditing().regen[type] = fn; }

void vdBuildPointMarker(int flags, std::vector<MPOINT>* pts, std::vector<int>* counts) {
  switch (flags & 15) {
    case 2:
      *pts = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
      *counts = {2, 2};
      break;
    case 3:
      *pts = {{-0.70711, -0.70711, 0}, {0.70711, 0.70711, 0}, {-0.70711, 0.70711, 0}, {0.70711, -0.70711, 0}};
      *counts = {2, 2};
      break;
    case 4:
      *pts = {{0, 0, 0}, {0, 0.5, 0}};
      *counts = {2};
      break;
    default: break;
  }
  if (flags & 32) {
    static const double s[5] = {0, 0.38268, 0.70711, 0.92388, 1};
    for (int i = 0; i <= 16; ++i) {
      int q = i % 16, k = q % 4;
      double sn, cs;
      // sin and cos of i x 22.5 degrees from the five-decimal table
      switch (q / 4) {
        case 0: sn = s[k]; cs = s[4 - k]; break;
        case 1: sn = s[4 - k]; cs = -s[k]; break;
        case 2: sn = -s[k]; cs = -s[4 - k]; break;
        default: sn = -s[4 - k]; cs = s[k]; break;
      }
      pts->push_back(MPOINT{0.5 * sn, 0.5 * cs, 0});
    }
    counts->push_back(17);
  }
  if (flags & 64) {
    for (MPOINT p : {MPOINT{-0.5, -0.5, 0}, MPOINT{0.5, -0.5, 0}, MPOINT{0.5, 0.5, 0}, MPOINT{-0.5, 0.5, 0},
                     MPOINT{-0.5, -0.5, 0}})
      pts->push_back(p);
    counts->push_back(5);
  }
  if (flags & 128) {
    for (MPOINT p : {MPOINT{-0.5, -0.5, 0}, MPOINT{0.5, -0.5, 0}, MPOINT{0, 0.5, 0}, MPOINT{-0.5, -0.5, 0}})
      pts->push_back(p);
    counts->push_back(4);
  }
}


void vdPushBlockTransform(const MPOINT& base, const double m[9], const MPOINT& t) {
  vdBlockTransform b{base, {}, t};
  std::copy(m, m + 9, b.m);
  vdEditing().block_chain.push_back(b);
}
void vdPopBlockTransform() {
  if (!vdEditing().block_chain.empty()) vdEditing().block_chain.pop_back();
}
bool vdInBlockTransform() { return !vdEditing().block_chain.empty(); }

vdRefProps vdCaptureRefProps(CDwgEdit* d, CDisplay* disp, CEntity* ref) {
  vdRefProps r;
  r.ref = ref;
  r.layer = d->GetLayerByID(ref->m_layerId);
  disp->GetDrawColorWeight(&r.color, &r.weight);
  r.color2 = vdEditing().second_color;
  r.colorSet = disp->drawColorSet;
  r.ltype = disp->curLtype ? int(disp->curLtype->GetID()) : 0;
  r.entLayer = disp->entLayer;
  return r;
}

void vdRestoreRefProps(CDisplay* disp, const vdRefProps& r) {
  disp->drawColor = r.color;
  disp->drawWeight = r.weight;
  disp->drawColorSet = r.colorSet;
  if (r.ltype) disp->SetCurrentLinetype(r.ltype);
  disp->entLayer = r.entLayer;
  vdEditing().second_color = r.color2;
}

void vdGenMember(CDwgEdit* d, CDisplay* disp, const vdRefProps& r, CEntity* m, bool own_drawing) {
  if (++vdEditing().members_generated > vdEditing().member_budget) return;  // the rest is cut
  CLayer* layer = d->GetLayerByID(m->m_layerId);
  const bool plainLines = vdEditing().direct || (d->edit_view && d->edit_view->stereoType != -1);
  int color, color2, weight;
  CLinetype* lt = nullptr;
  if (own_drawing) {
    // An entity of an external reference's drawing, as that drawing shows it.
    const vdEntityProps p = vdResolveEntityProps(d, m, layer, plainLines);
    color = p.color, color2 = p.color2, weight = p.lweight;
    lt = d->GetLinetypeByID(uint32_t(p.ltype));
  } else {
    // A member on the standard layer takes the reference's layer.
    if (layer && layer->IsStandard() && r.layer) layer = r.layer;
    color = m->m_color, color2 = m->m_bordColor;
    if (color == 256) color = layer ? layer->m_color : 7;
    else if (color == 0) color = r.color;  // the colour in force for the reference
    if (color2 == 256) color2 = layer ? layer->m_bordColor : 7;
    else if (color2 == 0) color2 = r.color2;
    weight = m->m_lweight;
    if (weight == -1) weight = layer ? layer->m_lweight : -3;
    if (weight == -2) weight = r.weight;
    if (weight == -3 || weight == -1) weight = d->lw_default;
    if (!plainLines) {
      lt = d->GetLinetypeByID(m->m_ltypeId);
      if (lt && lt->m_kind == 1) lt = layer ? d->GetLinetypeByID(layer->m_ltypeId) : nullptr;
      else if (lt && lt->m_kind == 2) lt = r.ltype ? d->GetLinetypeByID(uint32_t(r.ltype)) : nullptr;
      if (lt && lt->m_kind == 1) lt = r.layer ? d->GetLinetypeByID(r.layer->m_ltypeId) : nullptr;
    }
    if (!lt) lt = d->GetLinetypeContinuous();
    if (!lt) lt = static_cast<CLinetype*>(d->linetypes()->First());
  }
  if (lt) disp->SetCurrentLinetype(int(lt->GetID()));
  disp->SetDrawColorWeight(unsigned(color), short(weight));
  vdSetSecondColor(color2);
  // The member's layer governs its primitives where the display shows its drawing's
  // layers (not for the members of an external reference).
  if (layer && d->display == disp) disp->SetEntityLayer(int(layer->GetID()));
  // Drawn at once, the member is drawn in its own colour: by layer its layer's,
  // by block the reference's, white the paper's foreground on a paper page.
  vdEditorContext& ed = vdEditing();
  const int referenceColour = ed.preview_colour;
  if (ed.direct) {
    int direct = own_drawing ? color : m->m_color;
    if (direct == 256) direct = layer ? std::abs(int(layer->m_color)) : 7;
    else if (direct == 0) direct = referenceColour;
    ed.preview_colour = direct == 7 && vdIsPaperPage(d) ? 259 : direct;
  }
  const std::uint8_t dynZ = m->m_dynZ;
  m->m_dynZ = r.ref->m_dynZ;
  // A hidden member is drawn invisible in every reference, and so is all that a
  // hidden nested reference holds; the members after it are drawn as before.
  const int outer = vdGetInvisibleDefault();
  vdSetInvisible(nullptr, outer || (m->m_flags & kEfHidden) ? 1 : 0);
  vdRegenEntity(d, disp, m);
  vdSetInvisible(nullptr, outer);
  m->m_dynZ = dynZ;
  disp->entLayer = r.entLayer;
  ed.preview_colour = referenceColour;
}

void vdWarnMissingMember(CDwgEdit* d, int message_id, const char* block_name) {
  // The host text is a format with one %s for the block's name; only that is filled.
  std::string text = vdLoadString(message_id);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, block_name ? block_name : "");
  // Every reference of a broken block meets it again in each regeneration: the
  // box is shown once per block and message, later ones only logged.
  static std::set<std::string> shown;
  const std::string key = std::to_string(message_id) + '|' + (block_name ? block_name : "");
  if (shown.count(key) || shown.size() >= 10000) {
    vdHostLog("%s", text.c_str());
    return;
  }
  shown.insert(key);
  vdMessageBox(d ? d->main_window : nullptr, text.c_str(), vdMessageTitle(),
               MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_TASKMODAL);
}
void vdRegenVertex(CDisplay* disp, const MPOINT& p, std::uint8_t flag) { Vertex(disp, p, flag); }
MPOINT vdRegenPoint(const MPOINT& p) { return Xf(p); }
void vdChainVertex(CDisplay* disp, const MPOINT& p, std::uint8_t flag) { Vertex(disp, p, flag); }

void vdRegenEntity(CDwgEdit* d, CDisplay* disp, CEntity* e) {
  // The entity classes and the generators of the annotation entities, first.
  static const bool registered = (vdRegisterCoreEntityTypes(), vdRegisterAnnotationRegens(), true);
  (void)registered;
  // The members an entity generates are counted from its own regeneration on, through
  // the blocks it expands; one that would generate more than the budget is cut there.
  vdEditorContext& ed = vdEditing();
  struct Depth {
    vdEditorContext& ed;
    CEntity* e;
    explicit Depth(vdEditorContext& c, CEntity* ent) : ed(c), e(ent) {
      if (ed.regen_depth++ == 0) ed.members_generated = 0;
    }
    ~Depth() {
      if (--ed.regen_depth == 0 && ed.members_generated > ed.member_budget)
        vdHostLog("entity %u: its blocks would draw more than %lld entities; only the first are drawn", e->GetID(),
                  ed.member_budget);
    }
  } depth(ed, e);
  // A preview leaves the entity's pending update as it was.
  const std::uint8_t keep = ed.direct ? std::uint8_t(e->m_flags & kEfModified) : 0;
  if (vdRegenFn fn = ed.regen[e->GetRawType()]) {
    fn(d, disp, e);
    e->m_flags = std::uint8_t((e->m_flags & ~kEfModified) | keep);
    return;
  }
  switch (e->GetRawType()) {
    case kEntPoint: RegenPoint(d, disp, static_cast<CEntPoint*>(e)); break;
    case kEntLine: RegenLine(disp, static_cast<CEntLine*>(e)); break;
    case kEntPolyline: {
      auto* pl = static_cast<CEntPolyline*>(e);
      if (pl->m_subtype == 3) RegenPolygonMesh(disp, pl);
      else if (pl->m_subtype == 4) RegenPolyface(disp, pl);
      else RegenPolyline(disp, pl);
      break;
    }
    case kEntText: vdRegenText(d, disp, e); break;
    case kEntArc: vdRegenArc(d, disp, e); break;
    case kEntInsBlock: vdRegenInsert(d, disp, e); break;
    case kEntAttrib: vdRegenAttrib(d, disp, e); break;
    case kEntFace3D: vdRegenFace3D(d, disp, e); break;
    case kEntSolid: vdRegenSolid(d, disp, e); break;
    case kEntShape: vdRegenShape(d, disp, e); break;
    case kEntVport: vdRegenVport(d, disp, e); break;
    case kEntMline: vdRegenMline(d, disp, e); break;
    case kEntCustom: vdRegenCustom(d, disp, e); break;
    default: break;
  }
  e->m_flags = std::uint8_t((e->m_flags & ~kEfModified) | keep);
}
