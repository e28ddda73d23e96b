/*
 * Keeps a drawing in plain memory and offers inline functions that fit the entries of the engine's
 * function table. FakeApi puts them into a DrafcoreApi, so code that is given this table reads and
 * edits a FakeDrawing through opaque handles. A test fills the drawing with Add and Select, runs a
 * tool, then looks at the entities and at the regens and edits counters. The functions hold no
 * state of their own: all of it lives in the FakeDrawing, which must outlive every handle taken
 * from it.
 */
#pragma once
// Test helper: an in-memory stand-in for the engine's entity, selection and
// batch edit exports, for the tool runs the engine of this build cannot yet
// carry out. Handles are FakeEntity* and FakeDrawing*; the edits follow the
// engine's documented rules (2D/3D polylines, arcs refused, one undo step).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/fake_handle_for_test.h"
#include "app/cadhost/tools/tool_types.h"

namespace lumetra::cadtools::testing_fake {

// The point count must suit the type, since LineGetPoint1 and LineGetPoint2 read pts[0] and pts[1]
// unchecked. The is3d and arcs flags only decide which edits refuse the entity.
struct FakeEntity {
  uint32_t id = 0;
  int type = 3;  // 1 point, 2 line, 3 polyline, 5 text
  std::vector<Point3> pts;
  bool closed = false;
  bool is3d = true;
  bool arcs = false;
  bool erased = false;
};

struct FakeDrawing {
  // Held by pointer so that a FakeEntity* stays valid when the vector grows. Erasing only sets a
  // flag, so an old handle can still be read and reported as deleted.
  std::vector<std::unique_ptr<FakeEntity>> ents;
  std::vector<FakeEntity*> selection;
  // Node handles point into this vector. A new SelGetFirstPtr call rebuilds it and ends earlier
  // walks, while changes to selection leave a running walk alone.
  std::vector<FakeEntity*> nodes;  // the selection walk: a copy ending in null
  // Starts at 1, which leaves 0 free to mean "not created" in newIds.
  uint32_t nextId = 1;
  // edits counts batch calls, not entities, so a test can check that a tool made one undo step.
  int regens = 0, edits = 0;

  FakeEntity* Add(int type, std::vector<Point3> pts, bool closed = false, bool is3d = true, bool arcs = false) {
    auto e = std::make_unique<FakeEntity>();
    e->id = nextId++;
    e->type = type;
    e->pts = std::move(pts);
    e->closed = closed;
    e->is3d = is3d;
    e->arcs = arcs;
    ents.push_back(std::move(e));
    return ents.back().get();
  }
  // An erased entity is no longer found by its id, although a handle taken earlier still reaches
  // it.
  FakeEntity* Find(uint32_t id) {
    for (auto& e : ents) {
      if (e->id == id && !e->erased) return e.get();
    }
    return nullptr;
  }
  void Select(std::initializer_list<FakeEntity*> list) { selection.assign(list.begin(), list.end()); }
};

inline FakeDrawing* D(void* d) { return static_cast<FakeDrawing*>(d); }
inline FakeEntity* E(void* e) { return static_cast<FakeEntity*>(e); }

inline CadEnt GetEntityByID(CadDwg d, uint32_t id) { return FakeHandle<CadEnt>(D(d)->Find(id)); }
inline int EntityGetType(CadEnt e) { return E(e)->type; }
inline uint32_t EntityGetID(CadEnt e) { return E(e)->id; }
inline int EntityGetDeleted(CadEnt e) { return E(e)->erased ? 1 : 0; }
inline int PlineGetNumVers(CadEnt e) { return int(E(e)->pts.size()); }
// An index out of range throws through at(). The flag pointer may be null.
inline void PlineGetVer(CadEnt e, int i, double* x, double* y, double* z, int* flag) {
  const Point3& p = E(e)->pts.at(size_t(i));
  *x = p.x, *y = p.y, *z = p.z;
  if (flag) *flag = 0;
}
inline int PlineGetClosed(CadEnt e) { return E(e)->closed ? 1 : 0; }
inline void LineGetPoint1(CadEnt e, double* x, double* y, double* z) { *x = E(e)->pts[0].x, *y = E(e)->pts[0].y, *z = E(e)->pts[0].z; }
inline void LineGetPoint2(CadEnt e, double* x, double* y, double* z) { *x = E(e)->pts[1].x, *y = E(e)->pts[1].y, *z = E(e)->pts[1].z; }
inline void PointGetCoord(CadEnt e, double* x, double* y, double* z) { LineGetPoint1(e, x, y, z); }
// A selection {a, b} becomes the nodes {a, b, null}; the first node is the address of a, and the
// null ends the walk in SelGetNextPtr.
inline CadNode SelGetFirstPtr(CadDwg d) {
  D(d)->nodes = D(d)->selection;
  D(d)->nodes.push_back(nullptr);
  return D(d)->selection.empty() ? nullptr : FakeHandle<CadNode>(D(d)->nodes.data());
}
// The node alone tells the next one, as the engine's one-argument form does.
inline CadNode SelGetNextPtr(CadDwg, CadNode node) {
  FakeEntity** next = FakeObject<FakeEntity*>(node) + 1;
  return *next ? FakeHandle<CadNode>(next) : nullptr;
}
inline CadEnt GetEntityByPtr(CadNode node) { return FakeHandle<CadEnt>(*FakeObject<FakeEntity*>(node)); }
inline void SelClear(CadDwg d) { D(d)->selection.clear(); }
// Removing before adding keeps an entity from being listed twice; selecting it again moves it to
// the end.
inline int SelectEntity(CadDwg d, CadEnt e, int on) {
  auto& sel = D(d)->selection;
  sel.erase(std::remove(sel.begin(), sel.end(), E(e)), sel.end());
  if (on) sel.push_back(E(e));
  return 1;
}
inline int Regen(CadDwg d) { return ++D(d)->regens; }
inline int PutDirty(CadDwg, int flag) { return flag; }

inline bool PlainPolyline(const FakeEntity* e) { return e->type == 3 && !e->arcs; }

// Replaces all vertices of each accepted polyline. Null handles, other types, polylines with arcs
// and lists that are too short count as skipped and stay unchanged.
inline int EditPolylineSetVertices(CadDwg d, int n, CadEnt const* handles, const int* counts, const double* pts,
                                   int* skipped) {
  int changed = 0, skip = 0;
  for (int i = 0; i < n; ++i) {
    FakeEntity* e = E(handles[i]);
    const int c = counts[i];
    if (e && PlainPolyline(e) && c >= (e->closed ? 3 : 2)) {
      e->pts.clear();
      for (int k = 0; k < c; ++k) e->pts.push_back({pts[3 * k], pts[3 * k + 1], pts[3 * k + 2]});
      ++changed;
    } else {
      ++skip;
    }
    // Advances for skipped entities too, because pts is one packed list: with counts {2, 3} the
    // second polyline starts at double 6 whatever happened to the first.
    pts += 3 * c;
  }
  if (skipped) *skipped = skip;
  if (changed) ++D(d)->edits;
  return changed;
}

// Creates np polylines, each tied to a source by its index, then erases the flagged sources. The
// source handles must not be null, because qualifies reads through them. New polylines are 3D and
// have no arcs.
inline int EditReplaceWithPolylines(CadDwg d, int ns, CadEnt const* sources, const unsigned char* erase, int np,
                                    const int* source, const int* counts, const unsigned char* closed,
                                    const double* pts, uint32_t* newIds, int* skipped) {
  int skip = 0, created = 0;
  auto qualifies = [](FakeEntity* e) { return e->type == 2 || PlainPolyline(e); };
  for (int i = 0; i < ns; ++i) skip += qualifies(E(sources[i])) ? 0 : 1;
  for (int k = 0; k < np; ++k) {
    const int c = counts[k];
    std::vector<Point3> list;
    for (int j = 0; j < c; ++j) list.push_back({pts[3 * j], pts[3 * j + 1], pts[3 * j + 2]});
    pts += 3 * c;
    uint32_t id = 0;
    // The index is checked before it is used on sources. A closed polyline needs three vertices,
    // an open one two; a refused one leaves id at 0.
    if (source[k] >= 0 && source[k] < ns && qualifies(E(sources[source[k]])) && c >= (closed[k] ? 3 : 2)) {
      id = D(d)->Add(3, list, closed[k] != 0)->id;
      ++created;
    }
    if (newIds) newIds[k] = id;
  }
  // A flagged source that does not qualify is kept, matching its place in the skipped count.
  for (int i = 0; i < ns; ++i) {
    if (erase[i] && qualifies(E(sources[i]))) E(sources[i])->erased = true;
  }
  if (skipped) *skipped = skip;
  ++D(d)->edits;
  return created;
}

// Moves single vertices, one entry per vertex, so one entity may appear many times. Null handles
// and zero deltas are passed over without being counted.
inline int EditVerticesDelta(CadDwg d, int n, CadEnt const* handles, const int* vertices, const double* deltas,
                             int* skipped) {
  int moved = 0, skip = 0;
  for (int i = 0; i < n; ++i) {
    FakeEntity* e = E(handles[i]);
    const double dx = deltas[3 * i], dy = deltas[3 * i + 1], dz = deltas[3 * i + 2];
    if (!e || (dx == 0 && dy == 0 && dz == 0)) continue;
    // A height change on a 2D polyline refuses the whole entry: {1, 0, 2} moves nothing, while {1,
    // 0, 0} still shifts x by 1.
    if (e->type == 3 && !e->is3d && dz != 0) {
      ++skip;
      continue;
    }
    // The cast turns a negative index into a huge one, so this single test covers both ends.
    if (size_t(vertices[i]) >= e->pts.size()) continue;
    Point3& p = e->pts[size_t(vertices[i])];
    p.x += dx, p.y += dy, p.z += dz;
    ++moved;
  }
  if (skipped) *skipped = skip;
  if (moved) ++D(d)->edits;
  return moved;
}

// Unlike EditVerticesDelta, which counts refused vertices, this counts refused 2D polylines, and
// it relies on entries of one polyline standing together.
inline int EditVerticesDeltaZ(CadDwg d, int n, CadEnt const* handles, const int* vertices, const double* deltas,
                              int* skipped2D) {
  if (skipped2D) *skipped2D = 0;
  int moved = 0;
  void* last2D = nullptr;
  for (int i = 0; i < n; ++i) {
    FakeEntity* e = E(handles[i]);
    if (!e || deltas[i] == 0) continue;
    if (e->type == 3 && !e->is3d) {
      // Counts once per run of the same handle: A, A, B gives 2 for two 2D polylines. A nonzero
      // entry for another kind of entity ends the run, so A, C, A with a 3D C also gives 2.
      if (handles[i] != last2D && skipped2D) ++*skipped2D;
      last2D = handles[i];
      continue;
    }
    last2D = nullptr;
    if (vertices[i] < 0 || size_t(vertices[i]) >= e->pts.size()) continue;
    e->pts[size_t(vertices[i])].z += deltas[i];
    ++moved;
  }
  if (moved) ++D(d)->edits;
  return moved;
}

// A table with the fake's entries.
inline DrafcoreApi FakeApi() {
  DrafcoreApi api;
  api.CadGetEntityByID = &GetEntityByID;
  api.CadEntityGetType = &EntityGetType;
  api.CadEntityGetID = &EntityGetID;
  api.CadEntityGetDeleted = &EntityGetDeleted;
  api.CadPlineGetNumVers = &PlineGetNumVers;
  api.CadPlineGetVer = &PlineGetVer;
  api.CadPlineGetClosed = &PlineGetClosed;
  api.CadLineGetPoint1 = &LineGetPoint1;
  api.CadLineGetPoint2 = &LineGetPoint2;
  api.CadPointGetCoord = &PointGetCoord;
  api.CadSelGetFirstPtr = &SelGetFirstPtr;
  api.CadSelGetNextPtr = &SelGetNextPtr;
  api.CadGetEntityByPtr = &GetEntityByPtr;
  api.CadSelClear = &SelClear;
  api.CadSelectEntity = &SelectEntity;
  api.CadRegen = &Regen;
  api.CadPutDirty = &PutDirty;
  api.CadEditPolylineSetVertices = &EditPolylineSetVertices;
  api.CadEditReplaceWithPolylines = &EditReplaceWithPolylines;
  api.CadEditVerticesDelta = &EditVerticesDelta;
  api.CadEditVerticesDeltaZ = &EditVerticesDeltaZ;
  return api;
}

}  // namespace lumetra::cadtools::testing_fake
