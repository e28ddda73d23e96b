// Picking in the display lists: entities at a point, in a rectangle, and the
// one nearest a point, by the primitives' own hit tests on display x and y.
#include <algorithm>
#include <cmath>

#include "render/display.h"
#include "render/render_context.h"

int vdGetPickInsideAreas();

namespace {

struct Box {
  double l, t, r, b;
  bool Holds(const MPOINT& mn, const MPOINT& mx) const { return mn.x >= l && mx.x <= r && mn.y >= b && mx.y <= t; }
  bool Meets(const MPOINT& mn, const MPOINT& mx) const { return mx.x >= l && mn.x <= r && mx.y >= b && mn.y <= t; }
};

// A layer a pick may find records on.
bool Eligible(const CDispLayer* l, int filter, bool offToo) {
  if (filter != 0 && l->GetID() != std::uint32_t(filter)) return false;
  return (!l->off || offToo) && !l->locked && !l->hidden;
}

// A primitive a pick may find: shown, and not of a member whose own layer is off or hidden.
bool Takes(const CDispEntity* p, bool offToo) {
  if (p->invisible) return false;
  return !(p->ownProps && p->ownLayer && ((p->ownLayer->off && !offToo) || p->ownLayer->hidden));
}

double SquaredToSegment(const MPOINT& a, const MPOINT& b, const MPOINT& p) {
  MPOINT q = a;
  vdNearestOnSegment(a, b, p, &q);
  return (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
}

// The squared distance from p to what the primitive draws; false when it
// measures nothing.
bool SquaredDistance(const CDispEntity* e, const MPOINT& p, double* out) {
  double best = HUGE_VAL;
  auto seg = [&](const MPOINT& a, const MPOINT& b) { best = std::min(best, SquaredToSegment(a, b, p)); };
  switch (e->type) {
    case kDispPoint:
    case kDispNull: {
      const MPOINT c{(e->emin.x + e->emax.x) / 2, (e->emin.y + e->emax.y) / 2, 0};
      best = (c.x - p.x) * (c.x - p.x) + (c.y - p.y) * (c.y - p.y);
      break;
    }
    case kDispLine:
    case kDispXLine:
    case kDispQuad: {
      const int n = e->GetNumPoints(0);
      MPOINT a, b;
      for (int i = 1; i < n; ++i)
        if (e->GetPoint(i - 1, &a) && e->GetPoint(i, &b)) seg(a, b);
      break;
    }
    case kDispPolyline:
    case kDispPolyPolyline:
    case kDispPolygon:
    case kDispPolyPolygon:
    case kDispHatch: {
      const auto* paths = static_cast<const CDispPaths*>(e);
      const std::vector<MPOINT>& v = paths->pts.disp;
      const bool closing = e->type == kDispPolygon || e->type == kDispPolyPolygon || e->type == kDispHatch;
      int start = 0;
      for (size_t k = 0; k < paths->counts.size(); start += paths->counts[k], ++k) {
        const int n = paths->counts[k];
        for (int i = start + 1; i < start + n; ++i) seg(v[size_t(i - 1)], v[size_t(i)]);
        if (closing && e->type != kDispHatch && n > 2) seg(v[size_t(start + n - 1)], v[size_t(start)]);
      }
      break;
    }
    default: return false;
  }
  if (!std::isfinite(best)) return false;
  *out = best;
  return true;
}

// A record at the pick box: its extents inside, or one of its primitives inside,
// across the border or (with a point test) holding the point.
bool RecordHit(const CDispItem* it, const Box& box, bool offToo, const MPOINT* pointTest) {
  if (it->first && box.Holds(it->emin, it->emax)) return true;
  for (const CDispEntity* e = it->first; e; e = e->next) {
    if (!Takes(e, offToo)) continue;
    if ((e->extentsFlag && box.Holds(e->emin, e->emax)) || e->HitRect(box.l, box.t, box.r, box.b) ||
        (pointTest && e->ContainsPoint(pointTest->x, pointTest->y)))
      return true;
  }
  return false;
}

// Calls f with each record of the current page a pick may find, on the layers it
// may find records on, while f answers true.
template <class F>
void EachPickable(const CObjList& layers, int filter, int page, bool offToo, bool unselectable, F&& f) {
  for (CVdObj* o = layers.head; o; o = o->next) {
    const CDispLayer* layer = static_cast<const CDispLayer*>(o);
    if (!Eligible(layer, filter, offToo)) continue;
    for (CDispItem* it = layer->first; it; it = it->next) {
      if (it->pageId != page || it->erased || (it->invisible && !unselectable && !it->fixedSize)) continue;
      if (!f(it)) return;
    }
  }
}

}  // namespace

int vdGetPickSubIndex() { return vdRender().pick.subIndex; }
CEntity* vdLastPickedEntity() { return vdRender().pick.nearest; }

int CDisplay::PickAtPoint(const MPOINT& model, int size, CEntity** out, int* count, int max, int unselectable,
                          int offLayers) {
  if (count) *count = 0;
  if (max <= 0) return 0;
  const MPOINT p = CoordModelToDisp(model);
  const double h = DistWinToDisp(std::max(0, size));
  const Box box{p.x - h, p.y + h, p.x + h, p.y - h};
  const bool offToo = offLayers || includeHidden;
  const bool pointTest = vdGetPickInsideAreas() != 0;
  int n = 0;
  EachPickable(layers, pickLayer, curPage, offToo, unselectable != 0, [&](CDispItem* it) {
    if (RecordHit(it, box, offToo, pointTest ? &p : nullptr)) {
      if (out) out[n] = it->entity;
      ++n;
    }
    return n < max;
  });
  if (count) *count = n;
  return n > 0 ? 1 : 0;
}

int CDisplay::PickInRect(double x0, double y0, double x1, double y1, CEntity** out, int* count, int max,
                         int unselectable) {
  if (count) *count = 0;
  if (max <= 0) return 0;
  const Box box{std::min(x0, x1), std::max(y0, y1), std::max(x0, x1), std::min(y0, y1)};
  vdPickMemory& mem = vdRender().pick;
  mem.rectCount = 0;
  const bool offToo = includeHidden != 0;
  int n = 0;
  EachPickable(layers, pickLayer, curPage, offToo, unselectable != 0, [&](CDispItem* it) {
    if (!RecordHit(it, box, offToo, nullptr)) return true;
    if (out) out[n] = it->entity;
    ++n;
    if (mem.rectCount < 30) mem.rect[mem.rectCount++] = it;
    return n < max;
  });
  if (count) *count = n;
  return n > 0 ? 1 : 0;
}

CEntity* CDisplay::PickNearest(const MPOINT& model, int size, int inside) {
  const MPOINT p = CoordModelToDisp(model);
  const double h = DistWinToDisp(std::max(0, size));
  const Box box{p.x - h, p.y + h, p.x + h, p.y - h};
  const double halfDiagonal2 = 2 * h * h;
  const bool offToo = includeHidden != 0;
  vdPickMemory& mem = vdRender().pick;
  mem.subIndex = 0;
  mem.nearest = nullptr;
  double best = HUGE_VAL;
  for (CVdObj* o = layers.head; o; o = o->next) {
    const CDispLayer* layer = static_cast<const CDispLayer*>(o);
    if (!Eligible(layer, pickLayer, offToo)) continue;
    double layerBest = HUGE_VAL;  // a later record of this layer wins a tie
    CDispItem* layerItem = nullptr;
    int layerSub = 0;
    for (CDispItem* it = layer->first; it; it = it->next) {
      if (it->pageId != curPage || it->erased || !it->first) continue;
      if (!it->fixedSize && !box.Meets(it->emin, it->emax)) continue;
      double d = HUGE_VAL;
      int sub = 0, index = 0;
      bool holds = false;
      for (const CDispEntity* e = it->first; e; e = e->next, ++index) {
        if (!Takes(e, offToo)) continue;
        if ((h == 0 || inside) && e->ContainsPoint(p.x, p.y)) {
          holds = true;
          sub = index;
          break;
        }
        double q = 0;
        if (SquaredDistance(e, p, &q) && q < d) d = q, sub = index;
      }
      if (holds && h == 0) {
        mem.subIndex = sub;
        return mem.nearest = it->entity;
      }
      if (holds) d = 0;
      if (!std::isfinite(d)) d = halfDiagonal2;
      if (d <= layerBest) layerBest = d, layerItem = it, layerSub = sub;
    }
    if (layerItem && layerBest < best) {
      best = layerBest;
      mem.subIndex = layerSub;
      mem.nearest = layerItem->entity;
    }
  }
  return mem.nearest;
}
