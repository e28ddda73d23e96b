// Direct drawing exports: the host draws into the drawing context that the
// engine publishes while its Paint, command-tool and custom-entity callbacks
// run. In build mode (0) they make primitives of the display record being
// built; otherwise they draw at once. Outside a callback they do nothing.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "api/api_common.h"
#include "api/direct_draw.h"
#include "db/events.h"
#include "db/block.h"
#include "db/codepage.h"
#include "db/ent_insert.h"
#include "db/layer.h"
#include "editor/display_generators_a.h"
#include "editor/dwg_edit.h"
#include "editor/editor_context.h"
#include "render/color_table.h"
#include "render/display.h"
#include "db/vector_geom.h"
#include "db/geom.h"
#include "db/styles.h"
#include "editor/text_layout.h"
#include "db/engine_context.h"

namespace {

CDisplay* Published(int* mode) {
  int m = 0;
  CDisplay* d = vdPublishedDisplay(&m);
  if (mode) *mode = m;
  return d;
}

int GenArc(double cx, double cy, double cz, double r, double start, double sweep, int quality, const MPOINT& n) {
  CDisplay* d = Published(nullptr);
  if (!d || !(r > 0)) return 0;
  std::vector<MPOINT>& buffer = vdSizedPoints(vdEngine().curve_points.direct_arc, kVdGenCapacity + 16);
  vdArcRecord arc;
  arc.centre = MPOINT{cx, cy, cz};
  arc.r1 = arc.r2 = r;
  arc.start = start;
  arc.sweep = sweep;
  int count = 0;
  if (!vdGenArcPoints(arc, quality, buffer.data(), &count, kVdGenCapacity, n)) return 0;
  for (int i = 0; i < count; ++i) d->AddVertex(buffer[size_t(i)].x, buffer[size_t(i)].y, buffer[size_t(i)].z, 0);
  return count;
}

// Lines drawn at once while a host tool's moving rubber band is collected go
// into it instead (runs as CadDrawPolyPolyline counts them; null: one run). So do
// the lines of a custom entity drawn while the engine collects the figure of an
// edit's preview or a grip drag, in the preview's colour, beside the engine's own
// entities: the figure is painted in the plain view from what it collected.
bool Captured(CDisplay* d, const int* runs = nullptr, int nruns = 0) {
  if (std::vector<std::vector<MPOINT>>* out = vdEngine().draw_capture) {
    d->TakeVertexRuns(runs, nruns, out);
    return true;
  }
  vdEditorContext& ed = vdEditing();
  if (!ed.capture) return false;
  const size_t before = ed.capture->size();
  d->TakeVertexRuns(runs, nruns, ed.capture);
  if (std::vector<int>* colours = ed.capture_colours)
    colours->insert(colours->end(), ed.capture->size() - before, ed.preview_colour);
  return true;
}

}  // namespace

MPOINT vdAlignedTextOrigin(const MPOINT& p, int align, double width, double height, double angle) {
  if (align < 0 || align > 8) align = 0;
  MPOINT at = p;
  if (align % 3 != 0) at.x -= width * (align % 3 == 1 ? 0.5 : 1.0);
  if (align / 3 != 0) at.y -= height * (align / 3 == 1 ? 0.5 : 1.0);
  if (angle != 0) {
    const double c = std::cos(angle), sn = std::sin(angle), dx = at.x - p.x, dy = at.y - p.y;
    at = MPOINT{p.x + dx * c - dy * sn, p.y + dx * sn + dy * c, p.z};
  }
  return at;
}

extern "C" {

CAD_API void CadDrawAddVertex(double x, double y, double z) {
  if (CDisplay* d = Published(nullptr)) d->AddVertex(x, y, z, 0);
}

CAD_API void CadDrawPolyline(void) {
  int mode = 0;
  CDisplay* d = Published(&mode);
  if (!d) return;
  if (mode && Captured(d)) return;
  if (mode)
    d->DrawVertexPolyline();
  else
    d->DrawPolyline(0, nullptr, 0, 0);
}

CAD_API void CadDrawLine(double x1, double y1, double z1, double x2, double y2, double z2) {
  CDisplay* d = Published(nullptr);
  if (!d) return;
  d->ClearVertices();
  d->AddVertex(x1, y1, z1, 0);
  d->AddVertex(x2, y2, z2, 0);
  CadDrawPolyline();
}

CAD_API void CadDrawPolygon(void) {
  int mode = 0;
  CDisplay* d = Published(&mode);
  if (!d) return;
  if (!mode)
    d->DrawPolygon(0);
  else if (Captured(d))
    return;
  else if (vdEngine().draw_temporary)
    d->DrawVertexPolyline();
  else
    d->DrawVertexPolygon(nullptr);
}

CAD_API void CadDrawPolyPolyline(const int* runs, int count) {
  int mode = 0;
  CDisplay* d = Published(&mode);
  if (!d) return;
  if (!runs || count <= 0) return d->ClearVertices();  // nothing to make; the list is released
  if (mode && Captured(d, runs, count)) return;
  if (mode)
    d->DrawVertexPolyPolyline(runs, count);
  else
    d->AddPolyPolyline(0, runs, count, nullptr);
}

CAD_API void CadDrawPolyPolygon(const int* rings, int count) {
  int mode = 0;
  CDisplay* d = Published(&mode);
  if (!d) return;
  if (!rings || count <= 0) return d->ClearVertices();
  if (!mode)
    d->AddPolyPolygon(0, rings, count, nullptr);
  else if (Captured(d, rings, count))
    return;
  else if (vdEngine().draw_temporary)
    d->DrawVertexPolyPolyline(rings, count);
  else
    d->DrawVertexPolyPolygon(rings, count, nullptr);
}

CAD_API void CadDrawPoint(double x, double y, double z, int flags, double size) {
  int mode = 0;
  CDisplay* d = Published(&mode);
  if (!d) return;
  // The point style's figure of the flags, as a point entity shows it.
  std::vector<MPOINT> figure;
  std::vector<int> runs;
  vdBuildPointMarker(flags, &figure, &runs);
  const MPOINT* shape = runs.empty() ? nullptr : figure.data();
  const int* counts = runs.empty() ? nullptr : runs.data();
  if (mode) {
    d->DrawPoint(MPOINT{x, y, z}, flags, size, shape, counts, int(runs.size()));
  } else {
    d->AddVertex(x, y, z, 0);
    d->AddPoint(0, nullptr, flags, size, shape, counts, int(runs.size()));
  }
}

CAD_API void CadDrawBlock(CadDwg h, CadBlock block, double x, double y, double z, double sx, double sy, double sz,
                          double angle) {
  int mode = 0;
  CDisplay* d = Published(&mode);
  if (!d || !h || !block) return;
  CDwgEdit* dwg = vdDwg(h);
  CEntInsBlock ins(0);
  ins.m_blockId = int32_t(vdRecord(block)->GetID());
  if (CLayer* l = dwg->GetCurLayer()) ins.m_layerId = l->GetID();
  ins.SetPageID(dwg->cur_page_id);
  ins.m_point = MPOINT{x, y, z};
  double a = std::fmod(angle, 2 * M_PI);
  ins.m_angle = a < 0 ? a + 2 * M_PI : a;
  auto ok = [](double s) { return std::fabs(s) >= 1e-4 && std::fabs(s) <= 10000; };
  ins.m_scale = MPOINT{ok(sx) ? sx : 1, ok(sy) ? sy : 1, ok(sz) ? sz : 1};
  // Immediate: the members are drawn at once onto the published output (inside
  // a direct generation already running, the way that one draws); in build mode
  // they become primitives of the record being built.
  std::optional<vdDirectScope> direct;
  if (mode && !vdGenDirect()) direct.emplace(nullptr);
  vdRegenInsert(dwg, d, &ins);
}

CAD_API int CadDrawGenArc(double cx, double cy, double cz, double r, double start, double sweep, int quality,
                          CadPoint3 normal) {
  return GenArc(cx, cy, cz, r, start, sweep, quality, MPOINT{normal.x, normal.y, normal.z});
}
CAD_API int CadDrawGenArcA(double cx, double cy, double cz, double r, double start, double sweep, int quality,
                           const double* normal) {
  MPOINT n = normal ? MPOINT{normal[0], normal[1], normal[2]} : MPOINT{0, 0, 1};
  return GenArc(cx, cy, cz, r, start, sweep, quality, n);
}
CAD_API int CadDrawGenCircle(double cx, double cy, double cz, double r, int quality, CadPoint3 normal) {
  return GenArc(cx, cy, cz, r, 0, 0, quality, MPOINT{normal.x, normal.y, normal.z});
}
CAD_API int CadDrawGenCircleA(double cx, double cy, double cz, double r, int quality, const double* normal) {
  MPOINT n = normal ? MPOINT{normal[0], normal[1], normal[2]} : MPOINT{0, 0, 1};
  return GenArc(cx, cy, cz, r, 0, 0, quality, n);
}

CAD_API void CadDrawSet(int type, int value) {
  if (type == 1) return vdKeepVertices();
  CDisplay* d = Published(nullptr);
  if (!d) return;
  switch (type) {
    case 0: d->ClearVertices(); break;
    // A brush handle is wider than the 32-bit value: it is found among the
    // colour table's brushes, the only ones a host is given (CadGetBrush).
    case 2: d->fillOverrideColor = vdColorOfBrushValue(value); break;
    case 3: d->SetDrawColor(value >= 1 && value <= 255 ? unsigned(value) : 7u); break;
    default: break;
  }
}

// A text at a point in the current text style with the drawing's text height,
// width factor, rotation and alignment (codes 0..8: left, centre, right on the
// base line, then middle, then top); the text is in the engine's narrow code
// page (UTF-8, or Windows-1252 from older callers), at most 510 characters.
CAD_API void CadDrawText(CadDwg h, const char* text, double x, double y, double z) {
  int mode = 0;
  CDisplay* disp = Published(&mode);
  CDwgEdit* d = vdDwg(h);
  if (!disp || !d || !text) return;
  const CTextStyle* style = d->GetTStyleByID(d->text_params.style_id);
  if (!style) style = d->GetCurTStyle();
  if (!style) return;
  std::u16string s = vdAnsiToU16(text);
  if (s.size() > 510) s.resize(510);
  const vdTextParams& tp = d->text_params;
  MPOINT box[4];
  vdGetTextBox(MPOINT{0, 0, 0}, s, style->m_fontId, tp.height, tp.width, 0, box);
  const MPOINT at = vdAlignedTextOrigin(MPOINT{x, y, z}, tp.align, box[3].x - box[0].x, tp.height, tp.rotation);
  vdDrawString(disp, 0, at, s, style->m_fontId, tp.height, tp.width, tp.rotation, nullptr, mode != 0);
}

CAD_API CadHdc CadDrawGetDC(void) {
  CDisplay* d = Published(nullptr);
  return vdToHandle(d ? d->GetDC() : nullptr);
}

}  // extern "C"
