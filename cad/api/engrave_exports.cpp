// Engraving: the outlines of entities filled with parallel lines, for cutters
// that draw a fill as strokes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "api/api_common.h"
#include "api/entity_kinds.h"
#include "db/events.h"
#include "editor/cmd_state.h"
#include "db/block.h"
#include "db/ent_line.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/vwindow.h"

namespace {

using EngraveFn = void (*)(void* dwg, int phase, double percent, double x1, double y1, double x2, double y2);

void Report(CDwgEdit* d, int phase, double percent, double x1 = 0, double y1 = 0, double x2 = 0, double y2 = 0) {
  if (auto fn = reinterpret_cast<EngraveFn>(vdGetEventFn("Engrave"))) fn(d, phase, percent, x1, y1, x2, y2);
}

constexpr int kMaxCrossings = 1000;

MPOINT Turned(const MPOINT& p, double c, double s) { return MPOINT{p.x * c - p.y * s, p.x * s + p.y * c, p.z}; }

// "*H" followed by the first number from 1 to 999 that no block uses; empty when all are.
std::string FreeHatchBlockName(CDwgEdit* d) {
  for (int n = 1; n <= 999; ++n) {
    std::string name = "*H" + std::to_string(n);
    if (!d->blocks()->GetByName(name.c_str())) return name;
  }
  return {};
}

// A line of the engraving block: the current properties, the current UCS normal.
void AddBlockLine(CDwgEdit* d, CBlock* b, const MPOINT& a, const MPOINT& c) {
  CLayer* l = d->GetCurLayer();
  if (!l) return;
  CEntLine* e = l->NewLine(d->NextEntityID(), 0);
  e->PutColor(int16_t(d->cur_color));
  e->SetPageID(d->cur_page_id);
  CLinetype* lt = d->GetCurLinetype();
  e->PutLinetypeID(lt ? lt->GetID() : kVdIdStandard);
  e->PutLineweight(int16_t(d->cur_lweight));
  e->m_p1 = a;
  e->m_p2 = c;
  const MPOINT z = vdCurUcsZ(d);
  e->SetNormal(z.x, z.y, z.z);
  e->SetModified(0);
  b->AddEntity(e);
}

}  // namespace

int vdEngrave(CDwgEdit* d, const std::vector<std::vector<MPOINT>>& boundaries, const char* block, double spacing,
              double angle) {
  if (!d || boundaries.empty() || !(spacing > 0) || !std::isfinite(spacing)) return 0;
  CBlock* b = nullptr;
  if (block && *block) {
    std::string name = std::string(block) == "*" ? FreeHatchBlockName(d) : std::string(block);
    if (name.empty() || d->blocks()->GetByName(name.c_str())) return 0;
    b = d->AddBlockNamed(name.c_str(), MPOINT{});
    if (!b) return 0;
  }
  // Work with horizontal scan lines in the frame turned by minus the angle.
  const double c = std::cos(-angle), s = std::sin(-angle);
  std::vector<std::vector<MPOINT>> rings;
  double lo = 1e300, hi = -1e300;
  for (const auto& bd : boundaries) {
    if (bd.size() < 2) continue;
    std::vector<MPOINT> r;
    for (const MPOINT& p : bd) {
      r.push_back(Turned(p, c, s));
      lo = std::min(lo, r.back().y);
      hi = std::max(hi, r.back().y);
    }
    const MPOINT &f = r.front(), &l = r.back();
    if (f.x != l.x || f.y != l.y) r.push_back(f);  // an open outline is closed for the fill
    rings.push_back(std::move(r));
  }
  int lines = 0;
  const double range = hi - lo;
  // Rounding of the turn must not add a scan line along the top edge.
  const double top = hi - 1e-9 * range;
  for (long k = 1; !rings.empty() && lo + double(k) * spacing < top; ++k) {
    const double y = lo + double(k) * spacing;
    std::vector<double> xs;
    for (const auto& r : rings)
      for (size_t i = 1; i < r.size() && int(xs.size()) < kMaxCrossings; ++i) {
        const MPOINT &p = r[i - 1], &q = r[i];
        // Half-open in y, so a vertex on the scan line counts once.
        if ((p.y <= y && y < q.y) || (q.y <= y && y < p.y)) xs.push_back(p.x + (y - p.y) / (q.y - p.y) * (q.x - p.x));
      }
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      const MPOINT a = Turned(MPOINT{xs[i], y, 0}, c, -s), e = Turned(MPOINT{xs[i + 1], y, 0}, c, -s);
      Report(d, 1, range > 0 ? 100 * (y - lo) / range : 100, a.x, a.y, e.x, e.y);
      if (b) AddBlockLine(d, b, a, e);
      ++lines;
    }
  }
  Report(d, 1, 100);
  if (b) {
    b->CalcExtents(d);
    vdInsertParams ip;
    vdInitInsertParams(&ip);
    ip.block_id = b->GetID();
    d->AddInsBlock(ip);
    vdRegen(d, nullptr, true);
  }
  if (lines && d->main_window) InvalidateRect(static_cast<HWND>(d->main_window), nullptr, 0);
  return lines;
}

extern "C" {

// Angle in the API unit. The outlines come from the selected entities (selection
// only) or from every live entity of the drawing.
CAD_API int CadEngrave(CadDwg h, int selectionOnly, const char* block, double spacing, double angle) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  vdTakeHatchBoundaries(d);
  std::vector<CEntity*> ents;
  if (selectionOnly) {
    ents = vdCmdOf(d)->selection;
  } else {
    for (CEntity* e = d->GetFirstEntity(); e; e = d->GetNextEntity()) ents.push_back(e);
  }
  if (ents.empty()) return 0;
  Report(d, 0, 0);
  for (size_t k = 0; k < ents.size(); ++k) {
    vdCollectHatchBoundary(d, ents[k]);
    Report(d, 0, 100.0 * double(k + 1) / double(ents.size()));
  }
  Report(d, 0, 100);
  return vdEngrave(d, vdTakeHatchBoundaries(d), block, spacing, vdAngleIn(angle));
}

}  // extern "C"
