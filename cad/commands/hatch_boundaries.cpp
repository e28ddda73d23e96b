#include "commands/hatch_boundaries.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "db/ent_arc.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/geom.h"
#include "db/ucs.h"
#include "db/engine_context.h"
#include "editor/dwg_edit.h"
#include "render/display.h"
#include "platform/host_provider.h"

namespace {

// Boundaries collected for the next hatch, per drawing.
std::map<const CDwgEdit*, std::vector<std::vector<MPOINT>>>& Boundaries() {
  static std::map<const CDwgEdit*, std::vector<std::vector<MPOINT>>> b;
  return b;
}

// The elevation of the last outline given, per drawing; it outlives the boundaries.
std::map<const CDwgEdit*, double>& Elevations() {
  static std::map<const CDwgEdit*, double> z;
  return z;
}

}  // namespace

// The world outline of a line, polyline or arc-family entity; empty for other kinds.
std::vector<MPOINT> vdEntityOutline(const CEntity* e) {
  std::vector<MPOINT> out;
  if (!e) return out;
  switch (e->GetRawType()) {
    case kEntLine: {
      auto* l = static_cast<const CEntLine*>(e);
      out = {l->m_p1, l->m_p2};
      break;
    }
    case kEntPolyline: {
      auto* p = static_cast<const CEntPolyline*>(e);
      std::vector<MPOINT> pts(kVdGenCapacity);
      int n = 0;
      p->Gen(vdGlobalSettings().curve_quality, pts.data(), &n, kVdGenCapacity, nullptr, *p->GetNormalPt(), nullptr);
      pts.resize(size_t(std::max(n, 0)));
      out = std::move(pts);
      break;
    }
    case kEntArc: {
      auto* a = static_cast<const CEntArc*>(e);
      std::vector<MPOINT> pts(kVdGenCapacity + 3);
      int n = 0;
      a->Gen(vdGlobalSettings().curve_quality, pts.data(), &n, kVdGenCapacity);
      pts.resize(size_t(std::clamp(n, 0, kVdGenCapacity)));
      vdOcsToWcsPoints(pts.data(), int(pts.size()), *a->GetNormalPt());
      out = std::move(pts);
      break;
    }
    default:
      break;
  }
  return out;
}

// 1 added, 0 nothing to add (or a copy of a collected one), 1 also for a
// non-coplanar entity after the warning.
int vdCollectHatchBoundary(CDwgEdit* d, const CEntity* e) {
  if (!d || !e) return 0;
  MPOINT z{0, 0, 1};
  if (CCADUCS* u = d->GetCurUCS()) z = u->GetZAxis();
  const MPOINT& n = *e->GetNormalPt();
  if (std::fabs(n.x - z.x) > 0.001 || std::fabs(n.y - z.y) > 0.001 || std::fabs(n.z - z.z) > 0.001) {
    vdMessageBox(nullptr, "Please select co-planar entities to current UCS!", vdMessageTitle(), kMbIconWarning);
    return 1;
  }
  std::vector<MPOINT> b = vdEntityOutline(e);
  if (b.size() < 2) return 0;
  // The outline's elevation becomes the hatch's and the working one: points
  // picked next lie in its plane.
  const double z0 = vdToOcs(b.front(), n).z;
  Elevations()[d] = z0;
  if (d->display) d->display->SetDispZ(z0);
  // The shared vertices are no boundary of their own once an outline is given,
  // whether it is taken or is one already collected.
  vdClearVertices();
  auto& all = Boundaries()[d];
  for (const auto& o : all) {
    if (o.size() == b.size() &&
        std::equal(o.begin(), o.end(), b.begin(),
                   [](const MPOINT& p, const MPOINT& q) { return p.x == q.x && p.y == q.y && p.z == q.z; }))
      return 0;
  }
  all.push_back(std::move(b));
  return 1;
}

void vdForgetHatchBoundaries(const CDwgEdit* d) { Boundaries().erase(d); }

void vdForgetHatchElevation(const CDwgEdit* d) { Elevations().erase(d); }

double vdHatchElevation(const CDwgEdit* d) {
  auto it = Elevations().find(d);
  return it == Elevations().end() ? 0 : it->second;
}

const std::vector<std::vector<MPOINT>>& vdHatchBoundaries(const CDwgEdit* d) {
  static const std::vector<std::vector<MPOINT>> kNone;
  auto it = Boundaries().find(d);
  return it == Boundaries().end() ? kNone : it->second;
}

std::vector<std::vector<MPOINT>> vdTakeHatchBoundaries(const CDwgEdit* d) {
  auto it = Boundaries().find(d);
  if (it == Boundaries().end()) return {};
  auto taken = std::move(it->second);
  Boundaries().erase(it);
  return taken;
}
