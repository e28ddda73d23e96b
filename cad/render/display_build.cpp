// Building the display lists: layers, pages, linetypes, records, the vertex
// list and the primitive builders with their three projections.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/display.h"
#include "render/render_context.h"

namespace {

// The cast is unchecked, so T has to be the type the list really holds. Every caller reads a null
// result as an unknown id.
template <class T>
T* Find(const CObjList& list, int id) {
  return static_cast<T*>(list.FindByID(std::uint32_t(id)));
}

}  // namespace

// Asks for one reprieve only: the next ClearVertices leaves the vertex list standing and takes the
// request back.
void vdKeepVertices() { vdRender().keep_vertices = 1; }

// With a record, marks that record and puts the default for new primitives back to 0. Without one,
// sets the default that Appended copies into each primitive. So a null call, the builders and then
// a call with the record leave nothing behind for the next record.
void vdSetInvisible(CDispItem* item, int value) {
  if (item) {
    item->invisible = value;
    item->entityHidden = value ? 1 : 0;
    vdRender().invisible_default = 0;
  } else {
    vdRender().invisible_default = value;
  }
}

int vdGetInvisibleDefault() { return vdRender().invisible_default; }

// The first layer becomes the current one even when makeCurrent is 0, because the builders do
// nothing without a current layer. Ids are not compared with those already in the list.
int CDisplay::AddLayer(int id, int color, int off, int locked, int printable, int makeCurrent) {
  CDispLayer* l = new CDispLayer(std::uint32_t(id), color, off, locked, printable);
  layers.AddTail(l);
  if (makeCurrent || !curLayer) curLayer = l;
  return 1;
}

int CDisplay::AddPage(int id, const char* name, int width, int height) {
  pages.AddTail(new CDispPage(std::uint32_t(id), name, width, height));
  // curPage 0 stands for no page chosen yet, so only the first page added takes the place by
  // itself.
  if (curPage == 0) curPage = id;
  return 1;
}

int CDisplay::AddLinetype(int id, std::vector<CDispLtype::Element> pattern) {
  CDispLtype* lt = new CDispLtype(std::uint32_t(id), std::move(pattern));
  linetypes.AddTail(lt);
  if (!curLtype) curLtype = lt;
  return 1;
}

int CDisplay::SetCurrentLayer(int id) {
  CDispLayer* l = Find<CDispLayer>(layers, id);
  if (!l) return 0;
  curLayer = l;
  return 1;
}

int CDisplay::SetEntityLayer(int id) {
  CDispLayer* l = Find<CDispLayer>(layers, id);
  if (!l) return 0;
  entLayer = l;
  return 1;
}

int CDisplay::SetCurrentLinetype(int id) {
  CDispLtype* l = Find<CDispLtype>(linetypes, id);
  if (!l) return 0;
  curLtype = l;
  return 1;
}

int CDisplay::SetCurrentPage(int id) {
  if (!Find<CDispPage>(pages, id)) return 0;
  // Page 0 is kept as 1, the same mapping BeginItem applies to a record's page, so the two numbers
  // agree.
  curPage = id == 0 ? 1 : id;
  return 1;
}

// Returns the layer changed, or null for an unknown id, when nothing changes; the lock and order
// setters answer the same way.
CDispLayer* CDisplay::SetLayerVisible(int id, int v) {
  CDispLayer* l = Find<CDispLayer>(layers, id);
  if (l) l->off = v ? 0 : 1;
  return l;
}

CDispLayer* CDisplay::SetLayerLocked(int id, int v) {
  CDispLayer* l = Find<CDispLayer>(layers, id);
  if (l) l->locked = v ? 1 : 0;
  return l;
}

CDispLayer* CDisplay::SetLayerOrder(int id, int order) {
  CDispLayer* l = Find<CDispLayer>(layers, id);
  if (l) l->order = order;
  return l;
}

void CDisplay::SortLayers() {
  if (layers.IsEmpty()) return;
  layers.Sort([](const CVdObj* a, const CVdObj* b) {
    // Answers 1 only for a strictly smaller order. Two layers of equal order give 0 both ways
    // round.
    return static_cast<const CDispLayer*>(a)->order < static_cast<const CDispLayer*>(b)->order ? 1 : 0;
  });
}

// Empties the lists but keeps the pages, linetypes, marks and scratch record. Afterwards the
// builders return at once until AddLayer supplies a layer, which then becomes current because
// curLayer is null. Any CDispItem or layer pointer taken earlier must not be used again.
void CDisplay::ClearDisplayLists() {
  // Has to come before the records are freed, since the last rectangle pick remembers some of
  // them.
  vdForgetPickedRecords();
  for (CVdObj* o = layers.head; o; o = o->next) static_cast<CDispLayer*>(o)->FreeItems();
  listsEmpty = 1;
  for (CVdObj* o = pages.head; o; o = o->next) static_cast<CDispPage*>(o)->ResetExtents();
  layers.DeleteAll();
  vertices.DeleteAll();
  curLayer = entLayer = nullptr;
  curItem = nullptr;
}

void CDisplay::ClearLinetypes() {
  linetypes.DeleteAll();
  // With no current linetype the next AddLinetype makes its own current. Lines and polylines built
  // earlier still hold the ltype pointer they took, so the display lists have to be rebuilt along
  // with the linetypes.
  curLtype = nullptr;
}

// curPage keeps its number, so a page added again under the same id is the current one without a
// further call.
void CDisplay::ClearPages() { pages.DeleteAll(); }

int CDisplay::CountPrimitives() const {
  int n = 0;
  for (CVdObj* o = layers.head; o; o = o->next) n += static_cast<CDispLayer*>(o)->CountPrimitives();
  return n;
}

// Starts each page's extents afresh and merges the records of shown layers into the page they
// name. Returns 1 when at least one record counted, else 0 with listsEmpty left at 1.
int CDisplay::ComputePageExtents() {
  for (CVdObj* o = pages.head; o; o = o->next) static_cast<CDispPage*>(o)->ResetExtents();
  listsEmpty = 1;
  for (CVdObj* o = layers.head; o; o = o->next) {
    CDispLayer* l = static_cast<CDispLayer*>(o);
    // A hidden layer is left out in every case; one that is merely off still counts while
    // includeHidden is set.
    if (l->hidden || (l->off && !includeHidden)) continue;
    for (CDispItem* it = l->first; it; it = it->next) {
      // A record without primitives is skipped unless it is marked bare.
      if (it->erased || (!it->first && !it->bare)) continue;
      if (CDispPage* pg = Find<CDispPage>(pages, it->pageId)) pg->MergeExtents(*it);
      // Cleared even when the record names a page that is not in the list: the flag tells whether
      // there are records, not whether extents were merged.
      listsEmpty = 0;
    }
  }
  return listsEmpty == 0;
}

// Opens the record that the following builder calls fill, and resets the drawing colour and weight
// to the record's own. Without a current layer nothing is opened and the previous record comes
// back, which may be null.
CDispItem* CDisplay::BeginItem(int page, CEntity* ent, unsigned color, short lweight, int highlight, int insert) {
  if (!curLayer) return curItem;
  CDispItem* it = curLayer->NewItem();
  curItem = it;
  // Only indices 1 to 255 are kept; 0, 256 or 300 all become 7.
  drawColor = (color >= 1 && color <= 255) ? int(color) : 7;
  it->entity = ent;
  it->pageId = page == 0 ? 1 : page;
  it->color = short(drawColor);
  drawWeight = lweight;
  it->lweight = lweight;
  it->highlight = highlight;
  it->highlightLock = 0;
  it->insert = insert;
  // While this is 0, Appended marks primitives as having no properties of their own and gives them
  // no override colour.
  drawColorSet = 0;
  return it;
}

CVertex* CDisplay::AddVertex(double x, double y, double z, std::uint8_t flag) {
  CVertex* v = new CVertex(x, y, z, flag);
  vertices.AddTail(v);
  return v;
}

// Releases the vertex list after a builder has used it. The keep request is cleared in either
// case, so it protects the list through one release and not the next.
void CDisplay::ClearVertices() {
  if (!vdRender().keep_vertices) vertices.DeleteAll();
  vdRender().keep_vertices = 0;
}

// For one record, the value is stored unless the record is erased or its highlight is locked. With
// null, every record of every layer that is not erased takes the value, locked or not, and loses
// its lock.
void CDisplay::SetHighlight(CDispItem* item, int value) {
  layers.cursor = layers.head;
  if (item) {
    if (!item->erased && !item->highlightLock) {
      item->highlight = value;
      item->highlightLock = 0;
    }
    return;
  }
  for (CVdObj* o = layers.head; o; o = o->next)
    for (CDispItem* it = static_cast<CDispLayer*>(o)->first; it; it = it->next)
      if (!it->erased) {
        it->highlight = value;
        it->highlightLock = 0;
      }
}

// The union of the extents of the highlighted records on shown layers, as left, top, right,
// bottom. Records spanning (0,0)-(10,5) and (5,-2)-(20,3) give 0, 5, 20, -2. Without any, all four
// are 0 and the result is 0, so the caller has to look at the result before using them.
int CDisplay::GetSelectionExtents(double out[4]) const {
  bool found = false;
  double l = 0, t = 0, r = 0, b = 0;
  for (CVdObj* o = layers.head; o; o = o->next) {
    CDispLayer* ly = static_cast<CDispLayer*>(o);
    if (ly->hidden || (ly->off && !includeHidden)) continue;
    for (CDispItem* it = ly->first; it; it = it->next) {
      if (!it->highlight || it->erased) continue;
      if (!found) {
        l = it->emin.x; b = it->emin.y; r = it->emax.x; t = it->emax.y;
        // The first record sets the box outright; starting from the zeros would pull the origin
        // into every selection.
        found = true;
      } else {
        l = std::min(l, it->emin.x); b = std::min(b, it->emin.y);
        r = std::max(r, it->emax.x); t = std::max(t, it->emax.y);
      }
    }
  }
  out[0] = l; out[1] = t; out[2] = r; out[3] = b;
  return found ? 1 : 0;
}

void CDisplay::GetExtents(int page, double out[4]) const {
  CDispPage* p = Find<CDispPage>(pages, page);
  if (!p) {
    // An unknown page gets the square from 0 to 100, the same as a default vdWindow5, so the
    // caller still has an area that is not empty.
    out[0] = 0; out[1] = 100; out[2] = 100; out[3] = 0;
    return;
  }
  out[0] = p->xmin; out[1] = p->ymax; out[2] = p->xmax; out[3] = p->ymin;
}

const std::vector<MPOINT>& CDisplay::VertexPoints() const {
  // clear() keeps the capacity, so memory is given back by swapping with an empty vector. The
  // reference returned is overwritten by the next call: a builder must finish with it before
  // anything else asks for the points. The vertex flags are not copied.
  std::vector<MPOINT>& v = vertexPoints;
  const size_t n = size_t(vertices.GetCount());
  // A buffer grown by one very long list is not kept for the short ones after it.
  if (v.capacity() > 65536 && n <= 65536) std::vector<MPOINT>().swap(v);
  v.clear();
  v.reserve(n);
  for (CVdObj* o = vertices.head; o; o = o->next) {
    CVertex* x = static_cast<CVertex*>(o);
    v.push_back(MPOINT{x->x, x->y, x->z});
  }
  return v;
}

namespace {
// Compares bits, not values: 0.0 and -0.0 count as different, which merely stores separate eye
// sets, while a NaN with the same bits counts as equal and does not force them.
bool SamePoint(const MPOINT& a, const MPOINT& b) { return std::memcmp(&a, &b, sizeof(MPOINT)) == 0; }
}  // namespace

// The eye sets are stored only from the first point whose eye point differs
// from its display point; until then (and in plain 2D views throughout) they
// are the display points themselves.
template <class F>
void CDisplay::BuildPointSets(int dynZ, int count, bool eyes, F&& at, vdPointSets* out) const {
  *out = vdPointSets(std::vector<MPOINT>(size_t(count)));
  MPOINT* eye = nullptr;  // left points, then right points
  const size_t n = size_t(count);
  for (size_t i = 0; i < n; ++i) {
    const MPOINT m = at(int(i));
    const MPOINT d = view.ModelToCurrentEye(m);
    out->disp[i] = d;
    // Without eyes only the display set is filled and dynZ has no effect.
    if (!eyes) continue;
    MPOINT l, r;
    // Only the low byte counts, the part a primitive stores in its own dynZ, so 256 acts like 0.
    // When it is set, both eyes get the plain model x and y with z 0 instead of an eye projection.
    if (dynZ & 0xFF) {
      l = r = MPOINT{m.x, m.y, 0};
    } else {
      l = view.ModelToLeftEye(m);
      r = view.ModelToRightEye(m);
    }
    // Once eye sets exist, each later point is written to them, whether it differs or not. With 5
    // points and the first difference at i = 2, points 0 and 1 are copied to entries 0-1 and 5-6,
    // then point 2 goes to entries 2 and 7.
    if (!eye) {
      if (SamePoint(l, d) && SamePoint(r, d)) continue;
      eye = out->MakeEyes();
      std::copy(out->disp.begin(), out->disp.begin() + std::ptrdiff_t(i), eye);
      std::copy(out->disp.begin(), out->disp.begin() + std::ptrdiff_t(i), eye + n);
    }
    eye[i] = l;
    eye[n + i] = r;
  }
}

// Completes a primitive that Attach has accepted. The extents are computed here and merged into
// the current record, so a builder sets the linetype, width or pattern before the call.
void CDisplay::Appended(CDispEntity* p, CEntity* owner) {
  // A builder without an entity of its own makes the record's entity the owner.
  p->owner = owner ? owner : curItem ? curItem->entity : nullptr;
  p->color = short(drawColor);
  p->lweight = drawWeight;
  p->ownProps = drawColorSet;
  p->overrideColor = drawColorSet ? overrideColor : 0;
  p->ownLayer = entLayer;
  p->invisible = vdRender().invisible_default;
  p->CalcExtents();
  if (curItem) curItem->MergeExtents(p);
}

namespace {

// Attaches the primitive to the layer; false (primitive deleted) without a record.
bool Attach(CDispLayer* layer, CDispEntity* p) {
  if (layer->AppendPrimitive(p)) return true;
  delete p;
  return false;
}

}  // namespace

void CDisplay::AddPoint(int dynZ, CEntity* ent, int mode, double size, const MPOINT* shape, const int* counts,
                        int shapes) {
  // Only the first vertex is used; it is the point's place.
  if (!curLayer || vertices.IsEmpty()) return;
  CVertex* v0 = static_cast<CVertex*>(vertices.head);
  MPOINT P{v0->x, v0->y, v0->z};
  vdPointSets at;
  BuildPointSets(dynZ, 1, true, [&](int) { return P; }, &at);
  MPOINT pos[3] = {at.disp[0], at.Left()[0], at.Right()[0]};
  vdPointSets fig;
  std::vector<int> runs;
  int total = 0;
  // A negative count adds nothing to the total. Fewer than two figure points in all leave the
  // point without a figure.
  for (int i = 0; shape && counts && i < shapes; ++i) total += std::max(0, counts[i]);
  if (shape && counts && total >= 2) {
    // The figure is placed around the model point, projected, and then made relative to the
    // projected point. In a view that doubles lengths, P.x = 10 with an offset of 1 projects to 20
    // and 22, and 2 is stored.
    BuildPointSets(dynZ, total, true, [&](int i) { return MPOINT{P.x + shape[i].x, P.y + shape[i].y, P.z + shape[i].z}; },
                   &fig);
    auto relative = [](MPOINT* s, int n, const MPOINT& base) {
      for (int i = 0; i < n; ++i) {
        s[i].x -= base.x;
        s[i].y -= base.y;
        s[i].z -= base.z;
      }
    };
    // Shared eye sets stay shared while the three positions are the same point.
    if (!fig.OwnEyes() && (!SamePoint(pos[1], pos[0]) || !SamePoint(pos[2], pos[0]))) {
      MPOINT* e = fig.MakeEyes();
      std::copy(fig.disp.begin(), fig.disp.end(), e);
      std::copy(fig.disp.begin(), fig.disp.end(), e + total);
    }
    // Each eye's figure is taken relative to that eye's own place of the point.
    if (MPOINT* e = fig.EyeData()) {
      relative(e, total, pos[1]);
      relative(e + total, total, pos[2]);
    }
    // Comes last, because the copies made for the eyes above need the points before the
    // subtraction. Where the eye sets are still shared, this one subtraction serves all three.
    relative(fig.disp.data(), total, pos[0]);
    runs.assign(counts, counts + shapes);
  }
  CDispPoint* p = new CDispPoint(pos, mode, float(size), std::move(fig), std::move(runs));
  p->dynZ = std::uint8_t(dynZ);
  if (Attach(curLayer, p)) Appended(p, ent);
  ClearVertices();
}

void CDisplay::AddLine(int dynZ, CEntity* ent) {
  if (!curLayer || vertices.GetCount() < 2) return;
  const std::vector<MPOINT>& v = VertexPoints();
  vdPointSets s;
  BuildPointSets(dynZ, 2, true, [&](int i) { return v[size_t(i)]; }, &s);
  // The order is the display pair, the left-eye pair, then the right-eye pair. Vertices after the
  // second are ignored.
  MPOINT p6[6] = {s.disp[0], s.disp[1], s.Left()[0], s.Left()[1], s.Right()[0], s.Right()[1]};
  CDispLine* p = new CDispLine(p6);
  p->dynZ = std::uint8_t(dynZ);
  if (Attach(curLayer, p)) {
    p->ltype = curLtype;
    Appended(p, ent);
  }
  ClearVertices();
}

void CDisplay::DrawPolyline(int dynZ, const void*, int closed, double width) {
  if (!curLayer) return;
  const std::vector<MPOINT>& v = VertexPoints();
  if (v.size() >= 2) {
    // The flags are read from the vertex list itself, in the same order as the points, since
    // VertexPoints leaves them out.
    std::vector<std::uint8_t> flags;
    flags.reserve(v.size());
    for (CVdObj* o = vertices.head; o; o = o->next) flags.push_back(static_cast<CVertex*>(o)->flag);
    vdPointSets s;
    BuildPointSets(dynZ, int(v.size()), true, [&](int i) { return v[size_t(i)]; }, &s);
    CDispPolyline* p = new CDispPolyline(std::move(s), std::move(flags));
    p->dynZ = std::uint8_t(dynZ);
    // Closing is kept as a mode; the first point is not repeated at the end.
    p->mode = closed ? 1 : 0;
    if (Attach(curLayer, p)) {
      p->ltype = curLtype;
      p->width = width;
      Appended(p);
    }
  }
  ClearVertices();
}

// Entries 0-3 hold the display corners, 4-7 the left-eye and 8-11 the right-eye ones. The result
// points into the caller's box, which has to live until the primitive's constructor has run.
const MPOINT* CDisplay::FrameBox(int dynZ, const MPOINT* frame4, MPOINT box[12]) const {
  if (!frame4) return nullptr;
  vdPointSets b;
  BuildPointSets(dynZ, 4, true, [&](int i) { return frame4[i]; }, &b);
  for (int i = 0; i < 4; ++i) {
    box[i] = b.disp[i];
    box[4 + i] = b.Left()[i];
    box[8 + i] = b.Right()[i];
  }
  return box;
}

// The points of all runs lie one after another in the vertex list and counts gives the length of
// each run, copied as given, so the sum has to fit the list.
void CDisplay::AddPolyPolyline(int dynZ, const int* counts, int rings, const MPOINT* frame4) {
  if (!curLayer) return;
  const std::vector<MPOINT>& v = VertexPoints();
  // A glyph without contours (a space) is a record of its box alone.
  const bool boxOnly = frame4 && rings == 0 && v.empty();
  if ((v.size() >= 2 && counts && rings > 0) || boxOnly) {
    vdPointSets s;
    BuildPointSets(dynZ, int(v.size()), true, [&](int i) { return v[size_t(i)]; }, &s);
    MPOINT box[12];
    CDispPolyPolyline* p = new CDispPolyPolyline(
        std::move(s), boxOnly ? std::vector<int>{} : std::vector<int>(counts, counts + rings), FrameBox(dynZ, frame4, box));
    p->dynZ = std::uint8_t(dynZ);
    if (Attach(curLayer, p)) {
      p->ltype = curLtype;
      Appended(p);
    }
  }
  ClearVertices();
}

void CDisplay::DrawPolygon(int dynZ) {
  if (!curLayer) return;
  const std::vector<MPOINT>& v = VertexPoints();
  // Two points or fewer make no polygon, but the vertex list is still released, so they do not run
  // into the next primitive.
  if (v.size() >= 3) {
    vdPointSets s;
    BuildPointSets(dynZ, int(v.size()), true, [&](int i) { return v[size_t(i)]; }, &s);
    CDispPolygon* p = new CDispPolygon(std::move(s));
    p->dynZ = std::uint8_t(dynZ);
    if (Attach(curLayer, p)) {
      // Taken now, so a later SetPolygonPattern affects only polygons added after it.
      p->pattern = polygonPattern;
      Appended(p);
    }
  }
  ClearVertices();
}

void CDisplay::AddPolyPolygon(int dynZ, const int* counts, int rings, const MPOINT* frame4) {
  if (!curLayer) return;
  const std::vector<MPOINT>& v = VertexPoints();
  // There is no box-only case here: without rings nothing is recorded, even when a frame is given.
  if (v.size() >= 3 && counts && rings > 0) {
    vdPointSets s;
    BuildPointSets(dynZ, int(v.size()), true, [&](int i) { return v[size_t(i)]; }, &s);
    MPOINT box[12];
    CDispPolyPolygon* p = new CDispPolyPolygon(std::move(s), std::vector<int>(counts, counts + rings),
                                               FrameBox(dynZ, frame4, box));
    p->dynZ = std::uint8_t(dynZ);
    if (Attach(curLayer, p)) Appended(p);
  }
  ClearVertices();
}

void CDisplay::AddQuad(int dynZ, double width) {
  if (!curLayer) return;
  const std::vector<MPOINT>& v = VertexPoints();
  // Any other number of vertices records nothing and is dropped with the list.
  if (v.size() == 4) {
    vdPointSets s;
    BuildPointSets(dynZ, 4, true, [&](int i) { return v[size_t(i)]; }, &s);
    MPOINT c[3][4];
    for (int i = 0; i < 4; ++i) {
      c[0][i] = s.disp[i];
      c[1][i] = s.Left()[i];
      c[2][i] = s.Right()[i];
    }
    CDispQuad* p = new CDispQuad(c, width);
    p->dynZ = std::uint8_t(dynZ);
    if (Attach(curLayer, p)) Appended(p);
  }
  ClearVertices();
}

void CDisplay::AddHatch(int dynZ) {
  if (!curLayer) return;
  const std::vector<MPOINT>& v = VertexPoints();
  if (v.size() >= 2) {
    vdPointSets s;
    BuildPointSets(dynZ, int(v.size()), false, [&](int i) { return v[size_t(i)]; }, &s);
    // A hatch keeps display points alone, so the set is moved out and no eye sets are built.
    CDispHatch* p = new CDispHatch(std::move(s.disp));
    if (Attach(curLayer, p)) Appended(p);
  }
  ClearVertices();
}

// The first two vertices define the line, or the ray when asked. Only their display points are
// stored.
void CDisplay::AddXLine(int dynZ, CEntity* ent, bool ray) {
  if (!curLayer || vertices.GetCount() < 2) return;
  const std::vector<MPOINT>& v = VertexPoints();
  vdPointSets s;
  BuildPointSets(dynZ, 2, false, [&](int i) { return v[size_t(i)]; }, &s);
  CDispXLine* p = new CDispXLine(s.disp[0], s.disp[1], ray);
  if (Attach(curLayer, p)) Appended(p, ent);
  ClearVertices();
}

void CDisplay::AddImage(int dynZ, CEntity* ent, double value, vdImageDrawFn fn, const char* name, int cornersMode,
                        const MPOINT& normal) {
  if (!curLayer) return;
  const std::vector<MPOINT>& v = VertexPoints();
  if (!v.empty()) {
    CDispImage* p = nullptr;
    if (cornersMode) {
      vdPointSets s;
      BuildPointSets(dynZ, int(v.size()), false, [&](int i) { return v[size_t(i)]; }, &s);
      std::vector<MPOINT> corners(s.disp.begin(), s.disp.begin() + std::min<size_t>(4, s.disp.size()));
      std::vector<MPOINT> clipPts;
      // A clip polygon needs at least four points of its own, hence 4 + 4 = 8. With 5 to 7
      // vertices the extra ones are left out and the image has no clip polygon.
      if (s.disp.size() >= 8) clipPts.assign(s.disp.begin() + 4, s.disp.end());
      // With fewer than four corners p stays null and nothing is recorded.
      if (corners.size() == 4) p = new CDispImage(corners, clipPts, true, 0, 0, value, fn, name, normal);
    } else {
      vdPointSets s;
      BuildPointSets(dynZ, 1, false, [&](int) { return v[0]; }, &s);
      // The half sizes are pixels, so they are read from the vertex without projection and cut to
      // whole numbers: 12.9 gives 12. Without a second vertex both are 0.
      int hw = v.size() > 1 ? int(v[1].x) : 0, hh = v.size() > 1 ? int(v[1].y) : 0;
      p = new CDispImage(s.disp, {}, false, hw, hh, value, fn, name, normal);
      p->context = this;
    }
    if (p && Attach(curLayer, p)) Appended(p, ent);
  }
  ClearVertices();
}

// The place comes as an argument, so the vertex list is neither read nor released.
void CDisplay::AddNull(int dynZ, CEntity* ent, const MPOINT& m, const char* text) {
  if (!curLayer) return;
  vdPointSets s;
  BuildPointSets(dynZ, 1, false, [&](int) { return m; }, &s);
  CDispNull* p = new CDispNull(s.disp[0], text);
  if (Attach(curLayer, p)) Appended(p, ent);
}

// Cuts the stretch from start to start + length out of a record's first primitive, measured along
// its display points in x and y. With out and outCount the points are only returned; otherwise
// they become a mark, replacing the one with the same id. In that mode id 0 drops all marks.
// Returns 0 when there is no usable stretch.
int CDisplay::SetPolylineMark(int page, CEntity* ent, int markId, CDispItem* item, double start, double length,
                              int a, int b, int c, MPOINT* out, int* outCount) {
  if (!out || !outCount) {
    if (markId == 0) {
      marks.FreeItems();
      return 1;
    }
    // The cast holds because the records of this list are made below, each with a CDispPlineMark.
    // The old mark goes before the new stretch is checked, so a call that then returns 0 has still
    // removed it.
    for (CDispItem* it = marks.first; it; it = it->next)
      if (it->first && static_cast<CDispPlineMark*>(it->first)->markId == markId) {
        marks.RemoveFirstItem(it);
        // The removed record's next pointer must not be followed.
        break;
      }
  }
  if (!item || !item->first) return 0;
  const CDispEntity* prim = item->first;
  if (prim->type != kDispPolyline && prim->type != kDispPolygon && prim->type != kDispPolyPolyline &&
      prim->type != kDispPolyPolygon)
    return 0;
  const auto* paths = static_cast<const CDispPaths*>(prim);
  const std::vector<MPOINT>& p = paths->pts.disp;
  if (p.size() < 2) return 0;
  std::vector<MPOINT> res;
  const double end = start + length;
  double acc = 0;
  bool begun = false;
  // For the path (0,0), (10,0), (10,10) with start 4 and length 10, the end is at 14. The first
  // segment gives (4,0) and (10,0), and acc becomes 10; the second gives t = (14 - 10) / 10 = 0.4,
  // so (10,4) ends the stretch.
  for (size_t i = 1; i < p.size() && res.size() < p.size() + 8; ++i) {
    double seg = std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
    // Skipping near-zero segments keeps lerp from dividing by zero; their length is not added to
    // acc.
    if (seg < 1e-5) continue;
    auto lerp = [&](double d) {
      double t = (d - acc) / seg;
      return MPOINT{p[i - 1].x + t * (p[i].x - p[i - 1].x), p[i - 1].y + t * (p[i].y - p[i - 1].y), p[i - 1].z};
    };
    if (!begun && start <= acc + seg) {
      res.push_back(lerp(start));
      begun = true;
    }
    if (begun) {
      if (end <= acc + seg) {
        res.push_back(lerp(end));
        break;
      }
      res.push_back(p[i]);
    }
    acc += seg;
  }
  // A start beyond the path leaves this single point, which the size check below turns into a
  // result of 0.
  if (!begun) res.push_back(p.back());
  else if (end > acc && res.back().x == p.back().x && res.back().y == p.back().y && res.size() >= 1 && end > acc)
    res.push_back(p.back());
  if (res.size() < 2) return 0;
  if (out && outCount) {
    // out needs room for one point more than the path has: a stretch from 0 that runs past the end
    // holds the whole path and its last point again.
    std::copy(res.begin(), res.end(), out);
    *outCount = int(res.size());
    return 1;
  }
  CDispItem* it = marks.NewItem();
  it->entity = ent;
  it->pageId = page == 0 ? 1 : page;
  CDispPlineMark* mk = new CDispPlineMark(std::move(res), a, b, c);
  mk->markId = markId;
  mk->owner = ent;
  marks.AppendPrimitive(mk);
  // Appended is not used here, because it would merge the extents into curItem instead of this
  // record.
  mk->CalcExtents();
  it->MergeExtents(mk);
  return 1;
}

// Redirects the builders by making the scratch layer current. There is one place for the saved
// state, so calls must not nest: a second one before EndScratchItem would save the scratch state
// over the real one. It also frees the previous scratch record, so a pointer to that one ends
// here.
CDispItem* CDisplay::BeginScratchItem(CEntity* ent, int layerId, unsigned color, short lweight) {
  scratch.FreeItems();
  scratchSaved = ScratchSaved{curLayer, entLayer, curItem, drawColor, drawColorSet, drawWeight};
  curLayer = &scratch;
  // An unknown layer id gives primitives no layer of their own, rather than the one left from
  // earlier drawing.
  if (!SetEntityLayer(layerId)) entLayer = nullptr;
  return BeginItem(curPage, ent, color, lweight, 0, 0);
}

// Puts back the layer, record, colour and weight that BeginScratchItem saved, and must follow it:
// with nothing saved, it would leave no current layer. The scratch record itself stays readable
// until FreeScratch or the next BeginScratchItem.
void CDisplay::EndScratchItem() {
  curLayer = scratchSaved.layer;
  entLayer = scratchSaved.entLayer;
  curItem = scratchSaved.item;
  drawColor = scratchSaved.color;
  drawColorSet = scratchSaved.colorSet;
  drawWeight = scratchSaved.weight;
}
