// Filling collected hatch boundaries: the hatch entity of the current layer, or
// the engraving lines of a pattern that makes no hatch of its own.
#include "commands/hatch_fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "db/block.h"
#include "db/ent_hatch.h"
#include "db/ent_line.h"
#include "db/entity.h"
#include "db/events.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/ucs.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/vwindow.h"

using EngraveFn = void (*)(void* dwg, int phase, double percent, double x1, double y1, double x2, double y2);

void vdReportEngrave(CDwgEdit* d, int phase, double percent, double x1, double y1, double x2, double y2) {
  if (auto fn = reinterpret_cast<EngraveFn>(vdGetEventFn("Engrave"))) fn(d, phase, percent, x1, y1, x2, y2);
}

namespace {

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

// A line of the engraving block, made as the line command makes one (current
// layer and properties, undo record, UCS normal, block edit, last point) and
// held by the block.
void AddBlockLine(CDwgEdit* d, CBlock* b, const MPOINT& a, const MPOINT& c) {
  CEntLine* e = d->AddLine(a, c);
  if (!e) return;
  e->SetModified(0);
  b->AddEntity(e);
}

}  // namespace

size_t vdCollectHatchBoundaries(CDwgEdit* d, const std::vector<CEntity*>& ents, bool report) {
  vdForgetHatchBoundaries(d);
  if (report) vdReportEngrave(d, 0, 0);
  for (size_t k = 0; k < ents.size(); ++k) {
    vdCollectHatchBoundary(d, ents[k]);
    if (report) vdReportEngrave(d, 0, 100.0 * double(k + 1) / double(ents.size()));
  }
  if (report) vdReportEngrave(d, 0, 100);
  return vdHatchBoundaries(d).size();
}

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
    // An outline is crossed edge by edge as given: a closed one repeats its first
    // point, and open ones (the sides of a figure drawn as lines) add their edges
    // to the same scan lines.
    rings.push_back(std::move(r));
  }
  int lines = 0;
  const double range = hi - lo;
  vdReportEngrave(d, 1, 0, rings.empty() ? 0 : range);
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
      vdReportEngrave(d, 1, range > 0 ? 100 * (y - lo) / range : 100, a.x, a.y, e.x, e.y);
      if (b) AddBlockLine(d, b, a, e);
      ++lines;
    }
  }
  vdReportEngrave(d, 1, 100);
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


// Boundaries whose ends meet within 1e-6 in the plane of the current UCS (x and
// y of points given in it) are chained into loops, in the order collected: a
// chain goes on with the first other boundary that starts where it ends, else
// with the first that ends there (run backwards). A boundary closed by itself
// is a loop of its own; a chain that finds no next boundary ends as a loop.
static std::vector<std::vector<MPOINT>> ChainLoops(std::vector<std::vector<MPOINT>> parts) {
  auto same = [](const MPOINT& a, const MPOINT& b) {
    return std::fabs(a.x - b.x) < 1e-6 && std::fabs(a.y - b.y) < 1e-6;
  };
  std::vector<std::vector<MPOINT>> loops;
  while (!parts.empty()) {
    std::vector<MPOINT> cur = std::move(parts.front());
    parts.erase(parts.begin());
    while (!same(cur.front(), cur.back())) {
      size_t next = parts.size();
      bool reversed = false;
      for (size_t i = 0; i < parts.size() && next == parts.size(); ++i)
        if (same(cur.back(), parts[i].front())) next = i;
      for (size_t i = 0; i < parts.size() && next == parts.size(); ++i)
        if (same(cur.back(), parts[i].back())) next = i, reversed = true;
      if (next == parts.size()) break;
      const std::vector<MPOINT>& p = parts[next];
      if (reversed)
        cur.insert(cur.end(), p.rbegin() + 1, p.rend());
      else
        cur.insert(cur.end(), p.begin() + 1, p.end());
      parts.erase(parts.begin() + long(next));
    }
    loops.push_back(std::move(cur));
  }
  return loops;
}

CEntity* vdAddHatch(CDwgEdit* d, const char* file, const char* name, double scale, double angle) {
  if (!d) return nullptr;
  auto taken = vdTakeHatchBoundaries(d);
  // Points the host left in the shared vertex buffer (more than 3) are one more
  // boundary, which the buffer then no longer holds.
  if (vdVertexCount() > 3) {
    std::vector<MPOINT> b;
    const int n = std::min(vdVertexCount(), kVdGenCapacity);
    for (int i = 0; i < n; ++i) b.push_back(MPOINT{vdVertices()[i].x, vdVertices()[i].y, 0});
    taken.push_back(std::move(b));
    vdClearVertices();
  }
  taken.erase(std::remove_if(taken.begin(), taken.end(), [](const auto& b) { return b.size() < 2; }), taken.end());
  CLayer* l = d->GetCurLayer();
  if (taken.empty() || !l) return nullptr;
  if (!file || !*file || !name || !*name) {
    file = name = "";
    scale = 1;
    angle = 0;
  }
  // The engraving pattern makes no hatch of its own: the boundaries are filled
  // with lines in a new block "*H<n>", the scale their spacing.
  if (strncasecmp(name, "ENGRAVE, Horizontal lines", 25) == 0) {
    vdEngrave(d, taken, "*", scale, angle);
    return nullptr;
  }
  // The boundaries are laid in the plane of the current UCS at the elevation of
  // the last outline given, and joined there.
  const MPOINT z = vdCurUcsZ(d);
  const double elevation = vdHatchElevation(d);
  for (auto& b : taken) {
    vdWcsToOcsPoints(b.data(), int(b.size()), z);
    for (MPOINT& p : b) p.z = elevation;
  }
  std::vector<MPOINT> pts;
  std::vector<int32_t> sizes;
  for (auto& loop : ChainLoops(std::move(taken))) {
    pts.insert(pts.end(), loop.begin(), loop.end());
    sizes.push_back(int32_t(loop.size()));
  }
  vdOcsToWcsPoints(pts.data(), int(pts.size()), z);
  CEntHatch* e = l->NewHatch(d->NextEntityID());
  d->ApplyCurProps(e);
  e->SetNormal(z.x, z.y, z.z);
  e->SetBoundary(pts.data(), sizes.data(), int(sizes.size()));
  e->PutPattern(file, name);  // no file and name: solid
  e->m_first = 0;  // a hatch the command made, as against one the layer's factory made
  e->PutScale(scale);
  e->PutAngle(angle);
  return e;
}

