// Picking in the display lists: entities at a point, in a rectangle, and the
// one nearest a point, by the primitives' own hit tests on display x and y;
// the crossings near a point for intersection snaps; and the selections that
// offer what a point or a window reaches to the host.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "db/geom.h"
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

// The segments of a primitive of the kinds asked (line 2, polyline 3,
// poly-polyline 4, polygon 5 and poly-polygon 6 with their closing sides,
// construction line 12 between its far points, quad 13).
template <class F>
void EachSegment(const CDispEntity* e, std::initializer_list<int> kinds, F&& f) {
  if (std::find(kinds.begin(), kinds.end(), e->type) == kinds.end()) return;
  if (e->type == kDispLine || e->type == kDispXLine || e->type == kDispQuad) {
    const int n = e->GetNumPoints(0);
    MPOINT a, b;
    for (int i = 1; i < n; ++i)
      if (e->GetPoint(i - 1, &a) && e->GetPoint(i, &b)) f(a, b);
    return;
  }
  const auto* paths = static_cast<const CDispPaths*>(e);
  const std::vector<MPOINT>& v = paths->pts.disp;
  int start = 0;
  for (size_t k = 0; k < paths->counts.size(); start += paths->counts[k], ++k) {
    const int n = paths->counts[k];
    for (int i = start + 1; i < start + n; ++i) f(v[size_t(i - 1)], v[size_t(i)]);
    if (paths->closedPaths && n > 2) f(v[size_t(start + n - 1)], v[size_t(start)]);
  }
}

// Of the crossings (each with its distance from its segment's start), the
// nearest to the start that lies in the box.
bool FirstInBox(std::vector<std::pair<double, MPOINT>>& hits, const Box& box, MPOINT* out) {
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& h : hits)
    if (h.second.x >= box.l && h.second.x <= box.r && h.second.y >= box.b && h.second.y <= box.t) {
      *out = h.second;
      return true;
    }
  return false;
}

constexpr size_t kMaxCrossings = 200;

// The kinds whose segments the crossing searches meet.
const std::initializer_list<int> kCrossingKinds = {kDispLine, kDispPolyline, kDispPolyPolyline, kDispQuad};
// Every kind that draws segments through its vertices (a hatch's fill is no
// vertex path): the first record's side of an intersection of two entities.
const std::initializer_list<int> kDrawnSegmentKinds = {kDispLine,        kDispPolyline, kDispPolyPolyline, kDispPolygon,
                                                       kDispPolyPolygon, kDispXLine,    kDispQuad};
// The kinds of the second record that it is met with.
const std::initializer_list<int> kCrossedKinds = {kDispLine, kDispPolyline, kDispPolygon, kDispXLine};

// Calls f with each record the crossing searches look at: those a pick may
// find, and of them only the ones the last rectangle pick found while it
// remembers some (compared, never followed: the memory may be stale).
template <class F>
void EachCrossingRecord(const CObjList& layers, int filter, int page, bool offToo, F&& f) {
  const vdPickMemory& mem = vdRender().pick;
  const CDispItem* const* kept = mem.rect;
  const int keptCount = mem.rectCount;
  EachPickable(layers, filter, page, offToo, false, [&](CDispItem* it) {
    if (keptCount > 0 && std::find(kept, kept + keptCount, it) == kept + keptCount) return true;
    return f(it);
  });
}

// A point at arc length s along the path (its last point beyond the end).
MPOINT AlongPath(const std::vector<MPOINT>& path, const std::vector<double>& at, double s) {
  for (size_t j = 0; j + 1 < path.size(); ++j)
    if (s <= at[j + 1]) {
      const double len = at[j + 1] - at[j], t = len > 0 ? std::clamp((s - at[j]) / len, 0.0, 1.0) : 0;
      const MPOINT &a = path[j], &b = path[j + 1];
      return MPOINT{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
    }
  return path.back();
}

// The piece of the primitive's path between the crossings (at arc lengths
// cuts) that enclose the arc length s of the pick; a closed path goes round
// through its start where the enclosing crossings lie on either side of it.
void CutPiece(std::vector<MPOINT> path, bool closed, const std::vector<double>& cuts, double s,
              std::vector<MPOINT>* out) {
  out->clear();
  if (path.size() < 2) return;
  if (closed) path.push_back(path.front());
  std::vector<double> at(path.size(), 0);
  for (size_t i = 1; i < path.size(); ++i)
    at[i] = at[i - 1] + std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
  const double total = at.back();
  double lo = -1, hi = -1, first = -1, last = -1;
  for (double c : cuts) {
    if (c < s && c > lo) lo = c;
    if (c > s && (hi < 0 || c < hi)) hi = c;
    if (first < 0 || c < first) first = c;
    last = std::max(last, c);
  }
  // A closed path goes on round its start to the crossing of the next or the
  // previous lap where none lies on that side of the pick.
  bool wraps = false;
  if (closed && !cuts.empty()) {
    if (lo < 0) lo = last, wraps = true;
    if (hi < 0) hi = first, wraps = true;
  }
  if (lo < 0) lo = 0;
  if (hi < 0) hi = total;
  out->push_back(AlongPath(path, at, lo));
  auto between = [&](double from, double to) {
    for (size_t i = 0; i < path.size(); ++i)
      if (at[i] > from && at[i] < to) out->push_back(path[i]);
  };
  if (wraps) {
    between(lo, total);
    out->push_back(path.front());
    between(0, hi);
  } else {
    between(lo, hi);
  }
  out->push_back(AlongPath(path, at, hi));
}

}  // namespace

int vdGetPickSubIndex() { return vdRender().pick.subIndex; }
CEntity* vdLastPickedEntity() { return vdRender().pick.nearest; }
void vdSetPickPieceList(std::vector<MPOINT>* list) { vdRender().pick.piece = list; }
void vdForgetPickedRecords() { vdRender().pick.rectCount = 0; }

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

namespace {
void PickPiece(const CDisplay& disp, const MPOINT& p, const Box& box, std::vector<MPOINT>* out);
}  // namespace

CEntity* CDisplay::PickNearest(const MPOINT& model, int size, int inside) {
  const MPOINT p = CoordModelToDisp(model);
  const double h = DistWinToDisp(std::max(0, size));
  const Box box{p.x - h, p.y + h, p.x + h, p.y - h};
  const double halfDiagonal2 = 2 * h * h;
  const bool offToo = includeHidden != 0;
  vdPickMemory& mem = vdRender().pick;
  mem.subIndex = 0;
  mem.nearest = nullptr;
  if (mem.piece) {
    PickPiece(*this, p, box, mem.piece);
    return nullptr;
  }
  double best = HUGE_VAL;
  for (CVdObj* o = layers.head; o; o = o->next) {
    const CDispLayer* layer = static_cast<const CDispLayer*>(o);
    if (!Eligible(layer, pickLayer, offToo)) continue;
    double layerBest = HUGE_VAL;  // a later record of this layer wins a tie
    CDispItem* layerItem = nullptr;
    int layerSub = 0;
    for (CDispItem* it = layer->first; it; it = it->next) {
      if (it->pageId != curPage || it->erased || !it->first || (it->invisible && !it->fixedSize)) continue;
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


int CDisplay::SnapIntersectionNear(const MPOINT& a, const MPOINT& b, const MPOINT& p, int size, MPOINT* out) {
  const double h = DistWinToDisp(std::max(0, size));
  const Box box{p.x - h, p.y + h, p.x + h, p.y - h};
  std::vector<std::pair<double, MPOINT>> hits;
  EachCrossingRecord(layers, pickLayer, curPage, includeHidden != 0, [&](CDispItem* it) {
    for (const CDispEntity* e = it->first; e && hits.size() < kMaxCrossings; e = e->next)
      EachSegment(e, kCrossingKinds, [&](const MPOINT& c, const MPOINT& d) {
        MPOINT x;
        if (hits.size() < kMaxCrossings && vdIntersectSegments2D(a, b, c, d, &x) == 3)
          hits.emplace_back(std::hypot(x.x - a.x, x.y - a.y), x);
      });
    return hits.size() < kMaxCrossings;
  });
  return out && FirstInBox(hits, box, out) ? 1 : 0;
}

int CDisplay::SnapIntersection(const CDispItem* r1, const CDispItem* r2, const MPOINT& p, int size, MPOINT* out,
                               double* dist) {
  if (!r1 || !r2 || !out) return 0;
  const double h = DistWinToDisp(std::max(0, size));
  const Box box{p.x - h, p.y + h, p.x + h, p.y - h};
  std::vector<std::pair<double, MPOINT>> hits;
  for (const CDispEntity* e1 = r1->first; e1; e1 = e1->next)
    EachSegment(e1, kDrawnSegmentKinds, [&](const MPOINT& a, const MPOINT& b) {
      for (const CDispEntity* e2 = r2->first; e2; e2 = e2->next)
        EachSegment(e2, kCrossedKinds, [&](const MPOINT& c, const MPOINT& d) {
          MPOINT x;
          if (hits.size() < kMaxCrossings && vdIntersectSegments2D(a, b, c, d, &x) == 3)
            hits.emplace_back(std::hypot(x.x - a.x, x.y - a.y), x);
        });
    });
  if (!FirstInBox(hits, box, out)) return 0;
  if (dist) *dist = std::hypot(out->x - p.x, out->y - p.y);
  return 1;
}

namespace {

// The piece cut of the nearest pick (see vdSetPickPieceList), at the display point p.
void PickPiece(const CDisplay& disp, const MPOINT& p, const Box& box, std::vector<MPOINT>* out) {
  out->clear();
  const CObjList& layers = disp.layers;
  const int pickLayer = disp.pickLayer, curPage = disp.curPage;
  const bool offToo = disp.includeHidden != 0;
  // The line, polyline or polygon meeting the box that comes nearest the point.
  const CDispItem* item = nullptr;
  const CDispEntity* prim = nullptr;
  double best = HUGE_VAL;
  EachPickable(layers, pickLayer, curPage, offToo, false, [&](CDispItem* it) {
    if (!it->fixedSize && !box.Meets(it->emin, it->emax)) return true;
    for (const CDispEntity* e = it->first; e; e = e->next) {
      if (!Takes(e, offToo) || (e->type != kDispLine && e->type != kDispPolyline && e->type != kDispPolygon)) continue;
      if (!box.Meets(e->emin, e->emax)) continue;
      double d = 0;
      if (SquaredDistance(e, p, &d) && d <= best) best = d, item = it, prim = e;
    }
    return true;
  });
  if (!prim) return;
  std::vector<MPOINT> path;
  if (prim->type == kDispLine) {
    MPOINT a, b;
    if (!prim->GetPoint(0, &a) || !prim->GetPoint(1, &b)) return;
    path = {a, b};
  } else {
    const auto* paths = static_cast<const CDispPaths*>(prim);
    const int n = paths->counts.empty() ? 0 : paths->counts[0];
    path.assign(paths->pts.disp.begin(), paths->pts.disp.begin() + std::min<std::ptrdiff_t>(n, paths->pts.disp.size()));
  }
  const bool closed = prim->type == kDispPolygon && path.size() > 2;
  // The pick's place along the path and the crossings with the other records.
  double s = 0, along = 0, nearest = HUGE_VAL;
  std::vector<double> cuts;
  const size_t segments = closed ? path.size() : path.size() - 1;
  for (size_t j = 0; j < segments; ++j) {
    const MPOINT& a = path[j];
    const MPOINT& b = path[(j + 1) % path.size()];
    MPOINT q = a;
    double dist = 0;
    vdNearestOnSegment(a, b, p, &q, &dist);
    if (dist < nearest) nearest = dist, s = along + std::hypot(q.x - a.x, q.y - a.y);
    EachCrossingRecord(layers, pickLayer, curPage, offToo, [&](CDispItem* other) {
      if (other == item) return true;
      for (const CDispEntity* e = other->first; e && cuts.size() < kMaxCrossings; e = e->next)
        EachSegment(e, kCrossingKinds, [&](const MPOINT& c, const MPOINT& d) {
          MPOINT x;
          if (cuts.size() < kMaxCrossings && vdIntersectSegments2D(a, b, c, d, &x) == 3)
            cuts.push_back(along + std::hypot(x.x - a.x, x.y - a.y));
        });
      return cuts.size() < kMaxCrossings;
    });
    along += std::hypot(b.x - a.x, b.y - a.y);
  }
  CutPiece(std::move(path), closed, cuts, s, out);
}

}  // namespace

namespace {

// Offers the hit records to the host by the mode and marks those it takes.
int OfferSelection(const std::vector<CDispItem*>& hit, const std::vector<CDispItem*>& all, int remove, int exclusive,
                   void* editor, CDisplay::vdSelectFn accept) {
  int changed = 0;
  auto offer = [&](CDispItem* it, int select) {
    if (!accept(editor, it->entity, select)) return;
    it->selMark = select;
    ++changed;
  };
  for (CDispItem* it : hit) {
    if (remove && exclusive) offer(it, it->selMark ? 0 : 1);
    else if (remove) {
      if (it->selMark) offer(it, 0);
    } else if (!it->selMark) {
      offer(it, 1);
    }
  }
  if (exclusive && !remove)
    for (CDispItem* it : all)
      if (it->selMark && std::find(hit.begin(), hit.end(), it) == hit.end()) offer(it, 0);
  accept(editor, nullptr, 0);
  return changed;
}

}  // namespace

int CDisplay::SelectInWindow(const double r[4], int crossing, int remove, int exclusive, void* editor,
                             vdSelectFn accept) {
  if (!r || !accept) return 0;
  const Box box{std::min(r[0], r[2]), std::max(r[1], r[3]), std::max(r[0], r[2]), std::min(r[1], r[3])};
  const MPOINT outline[5] = {{box.l, box.t, 0}, {box.r, box.t, 0}, {box.r, box.b, 0}, {box.l, box.b, 0}, {box.l, box.t, 0}};
  const bool offToo = includeHidden != 0;
  std::vector<CDispItem*> hit, all;
  EachPickable(layers, pickLayer, curPage, offToo, false, [&](CDispItem* it) {
    all.push_back(it);
    // The record's own test runs as if it had been painted.
    const int painted = it->painted;
    it->painted = 1;
    bool in = it->InsidePolygon(outline, 5);
    it->painted = painted;
    for (const CDispEntity* e = it->first; e && !in && crossing; e = e->next)
      in = Takes(e, offToo) &&
           (e->HitFence(outline, 5) || e->HitPolygon(outline, 5) || e->HitRect(box.l, box.t, box.r, box.b));
    if (in) hit.push_back(it);
    return true;
  });
  return OfferSelection(hit, all, remove, exclusive, editor, accept);
}

int CDisplay::SelectAtPoint(const MPOINT& p, int size, int window, int crossing, int remove, int exclusive,
                            void* editor, vdSelectFn accept) {
  if (!accept) return 0;
  const double h = DistWinToDisp(std::max(0, size));
  if (window) {
    const double r[4] = {p.x - h, p.y + h, p.x + h, p.y - h};
    return SelectInWindow(r, crossing, remove, exclusive, editor, accept);
  }
  const Box box{p.x - h, p.y + h, p.x + h, p.y - h};
  const bool offToo = includeHidden != 0;
  std::vector<CDispItem*> hit, all;
  EachPickable(layers, pickLayer, curPage, offToo, false, [&](CDispItem* it) {
    all.push_back(it);
    if (RecordHit(it, box, offToo, vdGetPickInsideAreas() ? &p : nullptr)) hit.push_back(it);
    return true;
  });
  return OfferSelection(hit, all, remove, exclusive, editor, accept);
}
