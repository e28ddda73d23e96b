/*
 * Stores what has been drawn as chains of primitives and answers geometric questions about them:
 * extents, hits by rectangle, polygon or fence, and the nearest point. A layer owns a chain of
 * records and each record a chain of primitives; new primitives go to the layer's last record.
 * Extents travel upwards, from CalcExtents of a primitive through the record's MergeExtents to the
 * page's, so each step relies on the one below being done. The layer's append slot points into the
 * last record's chain and must be cleared whenever that chain is freed or another record becomes
 * last. Rectangles are passed as left, top, right, bottom, with top the larger y.
 */
#include "render/disp_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>


namespace {

// A primitive's path against a fence or outline list.
bool PolylineCrossesList(const MPOINT* p, int n, const MPOINT* list, int m) { return vdPolylinesCross(list, m, p, n); }

bool PolylineInside(const MPOINT* p, int n, const MPOINT* poly, int m) {
  return vdPolylineInsidePolygon(poly, m, p, n) != 0;
}

// The segment crosses the border of the rectangle l, t, r, b.
bool CrossesRect(const MPOINT& a, const MPOINT& c, double l, double t, double r, double b) {
  const double rect[4] = {l, t, r, b};
  return vdSegmentCrossesRect(rect, a, c) != 0;
}

// The point of the segment nearest to (x, y), its z that of the segment's start.
MPOINT NearestOn(const MPOINT& a, const MPOINT& c, double x, double y) {
  MPOINT q = a;
  vdNearestOnSegment(a, c, MPOINT{x, y, 0}, &q);
  return q;
}

// An empty set leaves all outputs as they were. Only x and y are widened, so both corners keep the
// z of the first point. The size is the longer side: a box of 3 by 7 gives 7.
void Extents(const std::vector<MPOINT>& v, MPOINT* mn, MPOINT* mx, float* size) {
  if (v.empty()) return;
  *mn = *mx = v[0];
  for (const MPOINT& p : v) {
    mn->x = std::min(mn->x, p.x);
    mn->y = std::min(mn->y, p.y);
    mx->x = std::max(mx->x, p.x);
    mx->y = std::max(mx->y, p.y);
  }
  *size = float(std::max(mx->x - mn->x, mx->y - mn->y));
}

}  // namespace

// ---- point sets and path counts ----

namespace {
// The comparison is by bytes, so 0.0 and -0.0 count as different; that costs at most an extra
// stored copy. The empty case is settled first, because an empty vector's data may be null.
bool SameSet(const std::vector<MPOINT>& a, const std::vector<MPOINT>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(MPOINT)) == 0);
}
}  // namespace

vdPointSets::vdPointSets(std::vector<MPOINT> display, const std::vector<MPOINT>& left,
                         const std::vector<MPOINT>& right)
    : disp(std::move(display)) {
  // Eye sets that do not match the display points in number are ignored, and sets equal to them
  // are not stored, so a null eyes means that both eyes use disp. Otherwise one block holds the
  // left points at 0..n-1 and the right ones at n..2n-1.
  if (left.size() != disp.size() || right.size() != disp.size()) return;
  if (SameSet(left, disp) && SameSet(right, disp)) return;
  MPOINT* e = MakeEyes();
  std::copy(left.begin(), left.end(), e);
  std::copy(right.begin(), right.end(), e + disp.size());
}

// Replaces any earlier eye points with zeroed room for both sets. The size comes from disp, so
// disp must be filled first; with an empty disp the result is null.
MPOINT* vdPointSets::MakeEyes() {
  eyes = disp.empty() ? nullptr : std::make_unique<MPOINT[]>(2 * disp.size());
  return eyes.get();
}

void vdPointSets::RepeatFirst() {
  if (disp.empty()) return;
  const size_t n = disp.size();
  // Exactly one more point: the vector is not left with spare capacity.
  disp.reserve(n + 1);
  disp.push_back(disp.front());
  if (!eyes) return;
  // The right set moves up by one place to make room for the left set's closing point. With n = 3,
  // a b c d e f becomes a b c a d e f d.
  std::unique_ptr<MPOINT[]> grown = std::make_unique<MPOINT[]>(2 * (n + 1));
  std::copy(eyes.get(), eyes.get() + n, grown.get());
  grown[n] = eyes[0];
  std::copy(eyes.get() + n, eyes.get() + 2 * n, grown.get() + n + 1);
  grown[2 * n + 1] = eyes[n];
  eyes = std::move(grown);
}

void vdPointSets::Clear() {
  // Assigning a new vector gives the memory back, where clear() would keep the capacity.
  disp = std::vector<MPOINT>();
  eyes.reset();
}

void vdPathCounts::clear() {
  many_.reset();
  n_ = 0;
  one_ = 0;
}

void vdPathCounts::assign(size_t n, int value) {
  clear();
  n_ = std::uint32_t(n);
  // A single count lives in the object itself and needs no allocation; the array exists only for
  // two or more paths.
  if (n <= 1) {
    one_ = n ? value : 0;
    return;
  }
  many_ = std::make_unique<int[]>(n);
  std::fill(many_.get(), many_.get() + n, value);
}

void vdPathCounts::assign(const int* counts, size_t n) {
  // The old array is freed before counts is read, so counts must not point into this object.
  clear();
  n_ = std::uint32_t(n);
  if (n <= 1) {
    one_ = n ? counts[0] : 0;
    return;
  }
  many_ = std::make_unique<int[]>(n);
  std::copy(counts, counts + n, many_.get());
}

// ---- base ----

int CDispEntity::ContainsPoint(double, double) const { return 0; }
// These defaults mean "not hit". A primitive that keeps the default HitFence also keeps its whole
// record from passing InsidePolygon.
int CDispEntity::HitPolygon(const MPOINT*, int) const { return 0; }
int CDispEntity::HitRect(double, double, double, double) const { return 0; }
int CDispEntity::HitFence(const MPOINT*, int) const { return 0; }
int CDispEntity::GetNumPoints(int) const { return 0; }
bool CDispEntity::GetPoint(int, MPOINT*) const { return false; }
bool CDispEntity::Nearest(double, double, double, double, double, double, MPOINT*) const { return false; }

// ---- paths ----

CDispPaths::CDispPaths(int type, vdPointSets p, const std::vector<int>& c) : CDispEntity(type), pts(std::move(p)) {
  // The paths divide the points in order: no negative run, and all of them.
  long long total = 0;
  bool negative = false;
  for (int k : c) {
    negative |= k < 0;
    total += k;
  }
  // Five points accept the counts 2, 3 but not 2, 2 or 6, -1. After a refusal both points and
  // counts are empty, so the loops over paths below find nothing. The wide total keeps large
  // counts from overflowing the sum.
  if (negative || total != pts.Count() || total < 2) pts.Clear();
  else counts.assign(c.data(), c.size());
}

void CDispPaths::CalcExtents() { Extents(pts.disp, &emin, &emax, &size); }

// Sums the counts before the path: with counts 4, 3, 5 path 2 starts at 7. The sum is redone on
// each call, so a loop over many paths costs the square of their number.
int CDispPaths::PathStart(int path) const {
  int s = 0;
  for (int i = 0; i < path && i < int(counts.size()); ++i) s += counts[i];
  return s;
}

int CDispPaths::GetNumPoints(int path) const {
  return path >= 0 && path < int(counts.size()) ? counts[path] : 0;
}

// The index runs over the points of all paths together, while GetNumPoints counts within one path.
bool CDispPaths::GetPoint(int index, MPOINT* out) const {
  if (index < 0 || index >= pts.Count()) return false;
  *out = pts.disp[index];
  return true;
}

int CDispPaths::HitRect(double l, double t, double r, double b) const {
  for (size_t k = 0; k < counts.size(); ++k) {
    int s = PathStart(int(k));
    // The bound stays inside the path, so no segment is made between the end of one path and the
    // start of the next: with counts 4, 3 the pair 3, 4 is not tested.
    for (int i = s; i + 1 < s + counts[k]; ++i)
      if (CrossesRect(pts.disp[i], pts.disp[i + 1], l, t, r, b)) return 1;
  }
  return 0;
}

int CDispPaths::HitPolygon(const MPOINT* poly, int n) const {
  for (size_t k = 0; k < counts.size(); ++k)
    if (PolylineCrossesList(pts.disp.data() + PathStart(int(k)), counts[k], poly, n)) return 1;
  return 0;
}

int CDispPaths::HitFence(const MPOINT* poly, int n) const {
  // Without this check an object with no paths would pass the loop and be reported as inside every
  // fence.
  if (counts.empty()) return 0;
  for (size_t k = 0; k < counts.size(); ++k)
    if (!PolylineInside(pts.disp.data() + PathStart(int(k)), counts[k], poly, n)) return 0;
  return 1;
}

// Looks at each segment that crosses the rectangle and keeps the closest of their nearest points.
// If none qualifies, out is not written.
bool CDispPaths::Nearest(double x, double y, double l, double t, double r, double b, MPOINT* out) const {
  bool found = false;
  double best = 0;
  for (size_t k = 0; k < counts.size(); ++k) {
    int s = PathStart(int(k));
    for (int i = s; i + 1 < s + counts[k]; ++i) {
      const MPOINT &p = pts.disp[i], &q = pts.disp[i + 1];
      if (!CrossesRect(p, q, l, t, r, b)) continue;
      MPOINT n = NearestOn(p, q, x, y);
      // The point must lie strictly inside the rectangle; one on the border does not count.
      // Written as a negated test, it also rejects NaN coordinates.
      if (!(n.x > l && n.x < r && n.y > b && n.y < t)) continue;
      double d = (n.x - x) * (n.x - x) + (n.y - y) * (n.y - y);
      // Squared distances order the same way as distances, so no root is needed. Equal distances
      // keep the earlier segment.
      if (!found || d < best) {
        found = true;
        best = d;
        *out = n;
      }
    }
  }
  return found;
}

namespace {
// Points with one path over all of them, or nothing when fewer than two.
void OnePath(vdPointSets& from, vdPointSets* pts, vdPathCounts* counts) {
  if (from.Count() < 2) return;
  // The count is read before the points are moved, since from is no longer usable afterwards.
  counts->assign(1, from.Count());
  *pts = std::move(from);
}
}  // namespace

CDispPolyline::CDispPolyline(vdPointSets p, const std::vector<std::uint8_t>& f)
    : CDispPaths(kDispPolyline, vdPointSets{}, {}) {
  OnePath(p, &pts, &counts);
  // Missing flags are 0; all 0 are not stored.
  const size_t n = size_t(pts.Count()), given = std::min(n, f.size());
  if (std::any_of(f.begin(), f.begin() + std::ptrdiff_t(given), [](std::uint8_t v) { return v != 0; })) {
    // The new array starts zeroed, which supplies the missing flags: five points with flags 0, 1
    // store 0, 1, 0, 0, 0. Flags beyond the last point are ignored.
    flags = std::make_unique<std::uint8_t[]>(n);
    std::copy(f.begin(), f.begin() + std::ptrdiff_t(given), flags.get());
  }
}

// The inside of a polyline counts as a hit only while the global pick setting allows it.
int CDispPolyline::ContainsPoint(double x, double y) const {
  return vdGetPickInsidePolylines() && vdPointInOutline(pts.disp.data(), pts.Count(), x, y) == 1;
}


CDispPolyPolyline::CDispPolyPolyline(vdPointSets p, const std::vector<int>& c, const MPOINT* b)
    : CDispPaths(kDispPolyPolyline, std::move(p), c) {
  // b, when given, must hold twelve points: four corners for the display, then four for each eye.
  // The eye corners are stored only when at least one set differs from the display's.
  if (b) {
    hasBox = true;
    std::copy(b, b + 4, box);
    if (std::memcmp(b + 4, b, 4 * sizeof(MPOINT)) != 0 || std::memcmp(b + 8, b, 4 * sizeof(MPOINT)) != 0) {
      eyeBox = std::make_unique<MPOINT[]>(8);
      std::copy(b + 4, b + 12, eyeBox.get());
    }
    // The glyph's extent: the planar distance of its bottom-left and top-left corners.
    boxSize = float(std::hypot(box[1].x - box[0].x, box[1].y - box[0].y));
  }
}


void CDispPolyPolyline::CalcExtents() {
  // With no points kept, the box stands in for them, so the primitive still has a place and a
  // size.
  if (pts.Count() == 0 && hasBox) Extents(std::vector<MPOINT>(box, box + 4), &emin, &emax, &size);
  else CDispPaths::CalcExtents();
}

CDispPolygon::CDispPolygon(vdPointSets p) : CDispPaths(kDispPolygon, vdPointSets{}, {}) {
  if (p.Count() > 2) {
    const MPOINT &f = p.disp.front(), &l = p.disp.back();
    // The outline is closed by repeating the first point unless x and y already agree; a
    // difference in z alone does not matter. A triangle given as three points is stored as four,
    // and the count is taken after that.
    if (f.x != l.x || f.y != l.y) p.RepeatFirst();
    counts.assign(1, p.Count());
    pts = std::move(p);
  }
  closedPaths = true;
}

int CDispPolygon::ContainsPoint(double x, double y) const {
  return vdPointInOutline(pts.disp.data(), pts.Count(), x, y) == 1;
}


CDispPolyPolygon::CDispPolyPolygon(vdPointSets p, const std::vector<int>& c, const MPOINT* b)
    : CDispPolyPolyline(std::move(p), c, b) {
  // The base constructor has set the polyline type, so it is replaced here; MergeExtents and other
  // code that looks at type must see the final one.
  type = kDispPolyPolygon;
  closedPaths = true;
}

int CDispPolyPolygon::ContainsPoint(double x, double y) const {
  // Even-odd rule: a point in the outer path alone is inside (1), in a hole it is outside (2), on
  // an island in the hole inside again (3). Beyond nine enclosing paths the answer is outside.
  int inside = 0;
  for (size_t k = 0; k < counts.size(); ++k)
    inside += vdPointInOutline(pts.disp.data() + PathStart(int(k)), counts[k], x, y) == 1;
  return inside % 2 == 1 && inside <= 9;
}


CDispHatch::CDispHatch(std::vector<MPOINT> pairs) : CDispPaths(kDispHatch, vdPointSets{}, {}) {
  // An odd last point has no partner and is dropped: seven points leave three pairs. Each pair
  // becomes a path of two points, and the counts must be set before the vector is moved away.
  pairs.resize(pairs.size() / 2 * 2);
  if (pairs.size() < 2) return;
  counts.assign(pairs.size() / 2, 2);
  pts.disp = std::move(pairs);
}


int CDispHatch::HitRect(double l, double t, double r, double b) const {
  // Pair k starts at 2k, so the points are walked directly instead of through PathStart, which
  // would be slow for a hatch of many lines.
  for (size_t i = 0; i + 1 < pts.disp.size(); i += 2) {
    const MPOINT &p = pts.disp[i], &q = pts.disp[i + 1];
    // A fill dot (a pair of one point) is found wherever it lies in the rectangle.
    if (p.x == q.x && p.y == q.y) {
      if (p.x >= l && p.x <= r && p.y >= b && p.y <= t) return 1;
    } else if (CrossesRect(p, q, l, t, r, b)) {
      return 1;
    }
  }
  return 0;
}


CDispPlineMark::CDispPlineMark(std::vector<MPOINT> points, int a, int b, int c)
    : CDispPaths(kDispPlineMark, vdPointSets{}, {}), markColor(a), markWidth(b), markFlag(c ? 1 : 0) {
  vdPointSets p(std::move(points));
  OnePath(p, &pts, &counts);
}


// ---- points, lines, quads, construction lines, labels, images ----

CDispPoint::CDispPoint(const MPOINT p[3], int f, float s, vdPointSets fig, std::vector<int> c)
    : CDispEntity(kDispPoint), flags(f), msize(s) {
  for (int i = 0; i < 3; ++i) pos[i] = p[i];
  int total = 0;
  for (int k : c) total += k;
  // The figure is taken only when its counts cover its points exactly and there are at least two;
  // otherwise both stay empty and just the position remains.
  if (!c.empty() && total > 1 && total == fig.Count()) {
    figure = std::move(fig);
    counts = std::move(c);
  }
}

void CDispPoint::CalcExtents() {
  // The extents are the bare position: the figure's points do not widen them.
  emin = emax = pos[0];
  size = 0;
  extentsFlag = 0;
}

int CDispPoint::HitFence(const MPOINT* poly, int n) const { return vdPointInOutline(poly, n, pos[0].x, pos[0].y) == 1; }


CDispLine::CDispLine(const MPOINT q[6]) : CDispEntity(kDispLine) {
  // Extents and hit tests here use only the first two points; the other four are just stored.
  for (int i = 0; i < 6; ++i) p[i] = q[i];
}

void CDispLine::CalcExtents() {
  emin = MPOINT{std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), 0};
  emax = MPOINT{std::max(p[0].x, p[1].x), std::max(p[0].y, p[1].y), 0};
  size = float(std::max(emax.x - emin.x, emax.y - emin.y));
}

int CDispLine::HitRect(double l, double t, double r, double b) const { return CrossesRect(p[0], p[1], l, t, r, b); }
int CDispLine::HitPolygon(const MPOINT* poly, int n) const { return PolylineCrossesList(p, 2, poly, n); }
int CDispLine::HitFence(const MPOINT* poly, int n) const { return PolylineInside(p, 2, poly, n); }
bool CDispLine::GetPoint(int index, MPOINT* out) const {
  if (index < 0 || index > 1) return false;
  *out = p[index];
  return true;
}
bool CDispLine::Nearest(double x, double y, double l, double t, double r, double b, MPOINT* out) const {
  MPOINT n = NearestOn(p[0], p[1], x, y);
  // Only the one nearest point is checked: if it lies outside or on the border, the line gives no
  // result even where another part of it passes through the rectangle.
  if (!(n.x > l && n.x < r && n.y > b && n.y < t)) return false;
  *out = n;
  return true;
}

CDispQuad::CDispQuad(const MPOINT q[3][4], double w) : CDispEntity(kDispQuad), width(w) {
  for (int s = 0; s < 3; ++s) {
    for (int i = 0; i < 4; ++i) c[s][i] = q[s][i];
    // The fifth corner repeats the first, so that the tests on c see the closing side too.
    c[s][4] = q[s][0];
    // mid joins the middles of the sides 0-1 and 2-3. Corners (0,0), (0,2), (10,2), (10,0) give
    // the line from (0,1) to (10,1).
    mid[s][0] = MPOINT{(q[s][0].x + q[s][1].x) / 2, (q[s][0].y + q[s][1].y) / 2, 0};
    mid[s][1] = MPOINT{(q[s][2].x + q[s][3].x) / 2, (q[s][2].y + q[s][3].y) / 2, 0};
  }
}

void CDispQuad::CalcExtents() {
  Extents(std::vector<MPOINT>(c[0], c[0] + 4), &emin, &emax, &size);
  extentsFlag = 0;
}
int CDispQuad::ContainsPoint(double x, double y) const { return vdPointInOutline(c[0], 4, x, y) == 1; }
int CDispQuad::HitRect(double l, double t, double r, double b) const {
  for (int i = 0; i < 4; ++i)
    if (CrossesRect(c[0][i], c[0][i + 1], l, t, r, b)) return 1;
  return 0;
}
int CDispQuad::HitPolygon(const MPOINT* poly, int n) const { return PolylineCrossesList(c[0], 5, poly, n); }
int CDispQuad::HitFence(const MPOINT* poly, int n) const { return PolylineInside(c[0], 5, poly, n); }
bool CDispQuad::GetPoint(int index, MPOINT* out) const {
  if (index < 0 || index > 4) return false;
  *out = c[0][index];
  return true;
}

CDispXLine::CDispXLine(const MPOINT& b, const MPOINT& s, bool r) : CDispEntity(kDispXLine), base(b), second(s), ray(r) {
  extentsFlag = 0;
}
bool CDispXLine::GetPoint(int index, MPOINT* out) const {
  // The endless line is replaced by a very long segment, so the ordinary segment tests work on it.
  // Base (0,0) and second (1,2) give ends at (1e10, 2e10) and (-1e10, -2e10); a ray keeps its base
  // as the other end. An index other than 0 means that other end.
  double dx = second.x - base.x, dy = second.y - base.y;
  if (index == 0) *out = MPOINT{base.x + 1e10 * dx, base.y + 1e10 * dy, base.z};
  else if (ray) *out = base;
  else *out = MPOINT{base.x - 1e10 * dx, base.y - 1e10 * dy, base.z};
  return true;
}
int CDispXLine::HitRect(double l, double t, double r, double b) const {
  MPOINT a, c;
  GetPoint(0, &a);
  GetPoint(1, &c);
  return CrossesRect(a, c, l, t, r, b);
}

int CDispXLine::HitPolygon(const MPOINT* poly, int n) const {
  MPOINT far[2];
  GetPoint(0, &far[0]);
  GetPoint(1, &far[1]);
  return PolylineCrossesList(far, 2, poly, n);
}
bool CDispXLine::Nearest(double x, double y, double l, double t, double r, double b, MPOINT* out) const {
  MPOINT a, c;
  GetPoint(0, &a);
  GetPoint(1, &c);
  MPOINT n = NearestOn(a, c, x, y);
  if (!(n.x > l && n.x < r && n.y > b && n.y < t)) return false;
  *out = n;
  return true;
}

CDispNull::CDispNull(const MPOINT& p, const char* t) : CDispEntity(kDispNull), pos(p) {
  // Text too long for the field is cut and still terminated; null becomes an empty text.
  std::snprintf(text, sizeof text, "%s", t ? t : "");
}
void CDispNull::CalcExtents() {
  emin = emax = pos;
  size = 0;
  extentsFlag = 0;
}
int CDispNull::HitFence(const MPOINT* poly, int n) const { return vdPointInOutline(poly, n, pos.x, pos.y) == 1; }

CDispImage::CDispImage(std::vector<MPOINT> o, std::vector<MPOINT> c, bool f, int hw, int hh, double prm,
                       vdImageDrawFn cb, const char* n, const MPOINT& nrm)
    : CDispEntity(kDispImage), outline(std::move(o)), clip(std::move(c)), framed(f), halfW(hw), halfH(hh),
      param(prm), fn(cb), name(n ? n : ""), normal(nrm) {
  // A clip polygon needs three points and is closed by a copy of the first; anything less is
  // dropped. A clip that is not empty therefore has at least four points, which the size tests
  // below rely on.
  if (clip.size() > 2) clip.push_back(clip.front());
  else clip.clear();
  // A framed image gets its extents here, once, from its four corners; CalcExtents returns early
  // for it and leaves them as they are.
  if (framed && outline.size() >= 4) {
    outline.resize(4);
    outline.push_back(outline.front());
    Extents(std::vector<MPOINT>(outline.begin(), outline.begin() + 4), &emin, &emax, &size);
  }
}
void CDispImage::CalcExtents() {
  if (framed || outline.empty()) return;
  // Without a frame the size in drawing units depends on the view, so the extents are only a tiny
  // box around the insertion point.
  emin = MPOINT{outline[0].x - 0.0001, outline[0].y - 0.0001, outline[0].z};
  emax = MPOINT{outline[0].x + 0.0001, outline[0].y + 0.0001, outline[0].z};
  size = 0.0002f;
  extentsFlag = 0;
}
int CDispImage::ContainsPoint(double x, double y) const {
  // The clip polygon takes precedence over the frame, and the frame over the pixel rectangle, in
  // the same order as in the hit tests below.
  if (clip.size() >= 3) return vdPointInOutline(clip.data(), int(clip.size()), x, y) == 1;
  if (framed) return vdPointInOutline(outline.data(), 4, x, y) == 1;
  MPOINT r[5];
  return PixelRect(r) && x > r[0].x && x < r[2].x && y > r[0].y && y < r[2].y;
}
bool CDispImage::PixelRect(MPOINT out[5]) const {
  if (framed || !context || outline.empty()) return false;
  const MPOINT& c = outline[0];
  // The half sizes are in pixels and are converted for the current view on each call: 8 pixels at
  // 0.5 units a pixel give a half width of 4 units. Without a context there is no rectangle, and
  // the callers report no hit.
  const double hx = vdDistWinToDisp(context, halfW), hy = vdDistWinToDisp(context, halfH);
  out[0] = {c.x - hx, c.y - hy, c.z};
  out[1] = {c.x + hx, c.y - hy, c.z};
  out[2] = {c.x + hx, c.y + hy, c.z};
  out[3] = {c.x - hx, c.y + hy, c.z};
  out[4] = out[0];
  return true;
}
// The clip polygon when there is one (its closing copy included), else the
// frame, else the pixel rectangle of a point-size image.
int CDispImage::HitPolygon(const MPOINT* poly, int n) const {
  if (clip.size() >= 3) return PolylineCrossesList(clip.data(), int(clip.size()), poly, n);
  if (framed && outline.size() >= 5) return PolylineCrossesList(outline.data(), 5, poly, n);
  MPOINT r[5];
  return PixelRect(r) && PolylineCrossesList(r, 5, poly, n);
}
int CDispImage::HitRect(double l, double t, double r, double b) const {
  // The clip polygon's segments between its given points: the closing one is not tested.
  if (clip.size() >= 3) {
    for (size_t i = 0; i + 2 < clip.size(); ++i)
      if (CrossesRect(clip[i], clip[i + 1], l, t, r, b)) return 1;
    return 0;
  }
  MPOINT px[5];
  const MPOINT* sides = framed && outline.size() >= 5 ? outline.data() : PixelRect(px) ? px : nullptr;
  if (!sides) return 0;
  for (int i = 0; i < 4; ++i)
    if (CrossesRect(sides[i], sides[i + 1], l, t, r, b)) return 1;
  return 0;
}
int CDispImage::HitFence(const MPOINT* poly, int n) const {
  if (clip.size() >= 3) return PolylineInside(clip.data(), int(clip.size()) - 1, poly, n);
  if (framed && outline.size() >= 5) return PolylineInside(outline.data(), 5, poly, n);
  MPOINT r[5];
  return PixelRect(r) && PolylineInside(r, 5, poly, n);
}

// ---- records, layers, pages, linetypes ----

void CDispItem::FreePrimitives() {
  while (first) {
    CDispEntity* n = first->next;
    delete first;
    first = n;
  }
  // The link to the next record is cut as well, so code walking the layer must read next before
  // calling this.
  next = nullptr;
}

void CDispItem::DropPrimitives() {
  // Unlike FreePrimitives this keeps the record linked in its layer. A record that is already
  // empty is not marked bare.
  if (!first) return;
  while (first) {
    CDispEntity* n = first->next;
    delete first;
    first = n;
  }
  bare = true;
  // The layer's append slot may point into the freed chain.
  if (owner && owner->last == this) owner->append = nullptr;
}

void CDispItem::MergeExtents(const CDispEntity* p) {
  // p must already be in the chain with its extents computed. A sole primitive replaces the
  // record's old extents, later ones widen them, so the merge belongs right after each append.
  // After (0,0)-(4,2), merging (3,1)-(9,5) gives (0,0)-(9,5) and size 9.
  if (first == p && !p->next) {
    emin = p->emin;
    emax = p->emax;
  } else {
    emin.x = std::min(emin.x, p->emin.x);
    emin.y = std::min(emin.y, p->emin.y);
    emax.x = std::max(emax.x, p->emax.x);
    emax.y = std::max(emax.y, p->emax.y);
  }
  size = float(std::max(emax.x - emin.x, emax.y - emin.y));
  // These flags are only ever set here; merging an ordinary primitive afterwards does not clear
  // them.
  if (p->type == kDispXLine || (p->type == kDispImage && !static_cast<const CDispImage*>(p)->framed)) fixedSize = 1;
  if (p->type == kDispHatch) hasFill = true;
}

void CDispItem::GetExtents(const CDispItem* item, double out[4]) {
  if (!item || !out) return;
  // The order is left, top, right, bottom, the one the rectangle tests take. With a null item, out
  // keeps its old content.
  out[0] = item->emin.x;
  out[1] = item->emax.y;
  out[2] = item->emax.x;
  out[3] = item->emin.y;
}

int CDispItem::GetNumPaths(const CDispItem* item) {
  int n = 0;
  // HasVertices gives the number of paths here, not just yes or no.
  for (const CDispEntity* p = item ? item->first : nullptr; p; p = p->next) n += p->HasVertices();
  return n;
}

int CDispItem::GetPathSize(const CDispItem* item, int index) {
  if (index < 0) return 0;
  for (const CDispEntity* p = item ? item->first : nullptr; p; p = p->next) {
    const int k = p->HasVertices();
    if (index < k) return p->GetNumPoints(index);
    // The index is made relative to the next primitive: after one with two paths, index 2 is path
    // 0 of the following one.
    index -= k;
  }
  return 0;
}

bool CDispItem::GetPathVertex(const CDispItem* item, int index, double* x, double* y) {
  if (index < 0) return false;
  for (const CDispEntity* p = item ? item->first : nullptr; p; p = p->next) {
    int total = 0;
    // Here the index counts points over the whole record: if the first primitive has 5 points,
    // index 7 is point 2 of the next. Either output may be null.
    for (int k = 0, paths = p->HasVertices(); k < paths; ++k) total += p->GetNumPoints(k);
    if (index < total) {
      MPOINT v;
      if (!p->GetPoint(index, &v)) return false;
      if (x) *x = v.x;
      if (y) *y = v.y;
      return true;
    }
    index -= total;
  }
  return false;
}

void CDispItem::MarkErased(CDispItem* item) {
  if (!item) return;
  // The record stays in its layer and keeps its primitives. Clearing painted also makes
  // InsidePolygon refuse it.
  item->erased = 1;
  item->highlight = item->highlightLock = item->painted = 0;
}

void CDispItem::SetErased(CDispItem* item, int value) {
  // Changes this one flag only, so setting it back to 0 does not restore the highlight or painted
  // state that MarkErased cleared.
  if (item) item->erased = value;
}

int CDispItem::GetHighlight(const CDispItem* item) { return item ? item->highlight : 0; }

void CDispItem::SetBlink(CDispItem* item, int value) {
  if (item) item->blink = value;
}

bool CDispItem::InsidePolygon(const MPOINT* pts, int n) const {
  // An empty record would pass the loop below, so it is refused here, as is one that is not
  // painted. After that a single primitive outside is enough to fail.
  if (!painted || !first) return false;
  for (const CDispEntity* p = first; p; p = p->next)
    if (!p->HitFence(pts, n)) return false;
  return true;
}

CDispLayer::CDispLayer(std::uint32_t id, int c, int o, int l, int printable) : CVdObj(id) {
  color = short(c);
  off = o ? 1 : 0;
  locked = l ? 1 : 0;
  notPrintable = printable ? 0 : 1;
}

CDispLayer::~CDispLayer() { FreeItems(); }

CDispItem* CDispLayer::NewItem() {
  CDispItem* it = new CDispItem;
  it->owner = this;
  if (!first) first = it;
  else last->next = it;
  last = it;
  // The slot still points into the previous record's chain; left as it was, the next primitive
  // would be added there.
  append = nullptr;
  return it;
}

CDispEntity* CDispLayer::AppendPrimitive(CDispEntity* p) {
  // With no record to hold it, p is not taken and still belongs to the caller.
  if (!last) return nullptr;
  // The slot is the address of the empty link at the end of the chain. It is searched for once and
  // then moved along, so a run of appends does not walk the chain again. p must come with a null
  // next, since the following append overwrites that link.
  if (!append) {
    CDispEntity** slot = &last->first;
    while (*slot) slot = &(*slot)->next;
    append = slot;
  }
  *append = p;
  append = &p->next;
  return p;
}

void CDispLayer::FreeItems() {
  CDispItem* it = first;
  while (it) {
    CDispItem* n = it->next;
    delete it;
    it = n;
  }
  first = last = nullptr;
  append = nullptr;
}

void CDispLayer::RemoveFirstItem(CDispItem* item) {
  // Walking over links rather than records treats the first record like any other. A record not in
  // this layer is left alone; one that is found is deleted, so the caller's pointer is dead
  // afterwards.
  CDispItem** slot = &first;
  while (*slot && *slot != item) slot = &(*slot)->next;
  if (!*slot) return;
  *slot = item->next;
  delete item;
  // The chain has no backward links, so the new last record is found by walking from the start; an
  // emptied layer ends with last null.
  last = first;
  while (last && last->next) last = last->next;
  append = nullptr;
}

int CDispLayer::CountPrimitives() const {
  int n = 0;
  for (CDispItem* it = first; it; it = it->next)
    for (CDispEntity* p = it->first; p; p = p->next) ++n;
  return n;
}

CDispLtype::CDispLtype(std::uint32_t id, std::vector<Element> e) : CVdObj(id), elements(std::move(e)) {
  // The cut comes before the sum, so the pattern length covers only the elements kept. Gaps have
  // negative lengths and count by size: 0.5, -0.25, 0, -0.25 add up to 1.
  if (elements.size() > 15) elements.resize(15);
  for (const Element& el : elements) patternLength += std::fabs(el.length);
}

CDispPage::CDispPage(std::uint32_t id, const char* n, int w, int h) : CVdObj(id), width(w), height(h) {
  std::snprintf(name, sizeof name, "%s", n ? n : "");
  hasPaper = (w >= 2 && h >= 2) ? 1 : 0;
  // Must follow hasPaper, which decides the starting extents.
  ResetExtents();
}

void CDispPage::ResetExtents() {
  xmin = ymin = 0;
  // Without paper a placeholder of 100 by 100 keeps the extents from being empty until the first
  // item arrives.
  xmax = hasPaper ? width : 100;
  ymax = hasPaper ? height : 100;
  started = 0;
}

void CDispPage::MergeExtents(const CDispItem& it) {
  // An item at a coordinate that is not a finite number has no place in the page's
  // extents: it would make them, and every view fitted to them, NaN or infinite.
  if (!std::isfinite(it.emin.x) || !std::isfinite(it.emin.y) || !std::isfinite(it.emax.x) ||
      !std::isfinite(it.emax.y))
    return;
  // The first item replaces the placeholder, but a sheet always stays within the extents: on paper
  // of 210 by 297 an item from (-5,10) to (50,300) gives x from -5 to 210 and y from 0 to 300.
  if (!started && !hasPaper) {
    xmin = it.emin.x;
    ymin = it.emin.y;
    xmax = it.emax.x;
    ymax = it.emax.y;
  } else {
    xmin = std::min(xmin, it.emin.x);
    ymin = std::min(ymin, it.emin.y);
    xmax = std::max(xmax, it.emax.x);
    ymax = std::max(ymax, it.emax.y);
  }
  started = 1;
}
