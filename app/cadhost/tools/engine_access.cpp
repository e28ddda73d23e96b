/*
 * Turns entity ids into engine handles, copies lines and polylines out as plain points, and sends
 * edits back as flat arrays in a single engine call. Reading goes from the engine's selection
 * chain to ids, then through ReadPath to point lists. A batch edit looks its ids up again, drops
 * those not found, packs the rest into parallel arrays, adds the engine's refusals to skipped and
 * commits when the result calls for it. The functions work on the view, table and drawing pointers
 * held by EngineAccess; a null table or drawing ends them early.
 */
#include "app/cadhost/tools/engine_access.h"

#include <cmath>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/tools/drawing_style.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/foundation/translate.h"

namespace lumetra::cadtools {
namespace {

// Upper bound on nodes visited, so the walk ends even if the chain loops back on itself. Nodes
// that yield no id count too.
constexpr size_t kMaxSelectionNodes = 5000000;

// Appends without clearing, so repeated calls lay several lists end to end. The boundaries live in
// a separate count array: lists of 2 and 3 points give 15 doubles and the counts 2 and 3.
void Pack(std::vector<double>& packed, const std::vector<Point3>& points) {
  for (const Point3& p : points) {
    packed.push_back(p.x);
    packed.push_back(p.y);
    packed.push_back(p.z);
  }
}

// The node after a selection node. The engine's export takes (list owner,
// node) and does not use the owner: the node alone tells the next one.
CadNode NextSelectionNode(const DrafcoreApi& api, CadNode node) { return api.CadSelGetNextPtr(nullptr, node); }

}  // namespace

// The table and drawing are fetched once, here. With a null or closed view both stay null, which
// the other methods test before they touch the engine.
EngineAccess::EngineAccess(qv3d::cadviews::MainMonoWcsView* v) : view(v) {
  if (view && view->IsOpen()) {
    api = view->Api();
    drawing = view->Drawing();
  }
}

// Without a view RequestRepaint does nothing, while edits and Commit still reach the drawing.
EngineAccess::EngineAccess(const DrafcoreApi* a, CadDwg d) : api(a), drawing(d) {}

CadEnt EngineAccess::Entity(uint32_t id) const {
  if (!api || !drawing || !api->CadGetEntityByID) return nullptr;
  return api->CadGetEntityByID(drawing, id);
}

bool EngineAccess::ReadPath(uint32_t id, EntityPath& path) const {
  // Starts from an empty path, so a caller can reuse one object without keeping the points of the
  // previous entity.
  path = EntityPath{};
  path.id = id;
  CadEnt e = Entity(id);
  // A non-null entity also proves that the table is non-null, so the order of these two tests
  // matters.
  if (!e || !api->CadEntityGetType) return false;
  path.type = api->CadEntityGetType(e);
  if (path.type == 3) {
    if (!api->CadPlineGetNumVers || !api->CadPlineGetVer) return false;
    const int n = api->CadPlineGetNumVers(e);
    for (int i = 0; i < n; ++i) {
      Point3 p;
      api->CadPlineGetVer(e, i, &p.x, &p.y, &p.z, nullptr);
      path.points.push_back(p);
    }
    // A table without CadPlineGetClosed gives an open path, not a failed read.
    path.closed = api->CadPlineGetClosed && api->CadPlineGetClosed(e) != 0;
    if (path.points.empty()) return false;
  } else if (path.type == 2) {
    if (!api->CadLineGetPoint1 || !api->CadLineGetPoint2) return false;
    Point3 a, b;
    api->CadLineGetPoint1(e, &a.x, &a.y, &a.z);
    api->CadLineGetPoint2(e, &b.x, &b.y, &b.z);
    path.points = {a, b};
  } else {
    return false;
  }
  // The path stays filled even when this is false, so callers must go by the return value. A
  // closed polyline of 2 vertices, for example, is rejected here.
  return path.IsValid();
}

void EngineAccess::RequestRepaint() const {
  if (view) view->RequestRepaint();
}

// The repaint request comes last, after the drawing has been regenerated. Batch edits call this
// once for the whole batch, not per entity.
void EngineAccess::Commit() const {
  if (!api || !drawing) return;
  if (api->CadRegen) api->CadRegen(drawing);
  if (api->CadPutDirty) api->CadPutDirty(drawing, 1);
  RequestRepaint();
}

int EngineAccess::SetPolylineVertices(const std::vector<uint32_t>& ids, const std::vector<std::vector<Point3>>& points,
                                      int& skipped) const {
  skipped = 0;
  // The length test also protects the loop below, which indexes points with the positions of ids.
  if (!api || !drawing || !api->CadEditPolylineSetVertices || ids.size() != points.size()) return -1;
  std::vector<CadEnt> handles;
  std::vector<int> counts;
  std::vector<double> packed;
  for (size_t i = 0; i < ids.size(); ++i) {
    CadEnt e = Entity(ids[i]);
    if (!e) {
      ++skipped;
      continue;
    }
    // Handle, count and coordinates are added together or not at all, because the engine matches
    // them by position. For ids 7, 9, 12 with 9 not found, the arrays hold the data of 7 and 12
    // only.
    handles.push_back(e);
    counts.push_back(int(points[i].size()));
    Pack(packed, points[i]);
  }
  // Nothing was found: the result is 0, not -1, and skipped equals the number of ids.
  if (handles.empty()) return 0;
  int engineSkipped = 0;
  const int changed = api->CadEditPolylineSetVertices(drawing, int(handles.size()), handles.data(), counts.data(),
                                                      packed.data(), &engineSkipped);
  skipped += engineSkipped;
  // An edit that changed nothing must not mark the drawing as modified.
  if (changed > 0) Commit();
  return changed;
}

int EngineAccess::ReplaceWithPolylines(const ReplacePlan& plan, std::vector<uint32_t>* newIds, int& skipped) const {
  skipped = 0;
  if (!api || !drawing || !api->CadEditReplaceWithPolylines || plan.erase.size() != plan.sources.size()) return -1;
  std::vector<CadEnt> handles;
  std::vector<unsigned char> erase;
  // Maps a position in plan.sources to a position in handles, -1 for a source not found. Three
  // sources with the middle one missing give 0, -1, 1, so a piece of source 2 is sent with source
  // 1.
  std::vector<int> compact(plan.sources.size(), -1);
  for (size_t i = 0; i < plan.sources.size(); ++i) {
    CadEnt e = Entity(plan.sources[i]);
    if (!e) {
      ++skipped;
      continue;
    }
    compact[i] = int(handles.size());
    handles.push_back(e);
    erase.push_back(plan.erase[i]);
  }
  std::vector<int> pieceSource, pieceCount;
  std::vector<unsigned char> pieceClosed;
  std::vector<double> packed;
  std::vector<size_t> position;
  for (size_t k = 0; k < plan.pieces.size(); ++k) {
    const PlanPiece& piece = plan.pieces[k];
    // A piece without a usable source is left out. It does not add to skipped, which counts
    // sources here.
    if (piece.source >= compact.size() || compact[piece.source] < 0) continue;
    pieceSource.push_back(compact[piece.source]);
    pieceCount.push_back(int(piece.points.size()));
    pieceClosed.push_back(piece.closed ? 1 : 0);
    Pack(packed, piece.points);
    // Remembers which plan piece each sent piece was, since dropped pieces shift the numbering.
    position.push_back(k);
  }
  if (handles.empty()) return 0;
  std::vector<uint32_t> created(pieceSource.size(), 0);
  int engineSkipped = 0;
  const int result = api->CadEditReplaceWithPolylines(
      drawing, int(handles.size()), handles.data(), erase.data(), int(pieceSource.size()), pieceSource.data(),
      pieceCount.data(), pieceClosed.data(), packed.data(), created.data(), &engineSkipped);
  skipped += engineSkipped;
  if (newIds) {
    newIds->assign(plan.pieces.size(), 0);
    // Puts the ids back in plan order. If piece 1 of 3 was dropped, position is 0, 2 and
    // created[1] lands in newIds[2], with 0 left at index 1.
    for (size_t k = 0; k < position.size(); ++k) (*newIds)[position[k]] = created[k];
  }
  // Zero commits as well, unlike in the other batch edits: the result counts new polylines, and a
  // plan may erase sources without creating any.
  if (result >= 0) Commit();
  return result;
}

int EngineAccess::MoveVertices(const std::vector<VertexMove>& moves, int& skipped) const {
  skipped = 0;
  if (!api || !drawing || !api->CadEditVerticesDelta) return -1;
  std::vector<CadEnt> handles;
  std::vector<int> vertices;
  std::vector<double> deltas;
  for (const VertexMove& m : moves) {
    CadEnt e = Entity(m.id);
    if (!e) {
      ++skipped;
      continue;
    }
    // One handle per move, so an entity with two moved vertices appears twice in the array.
    handles.push_back(e);
    vertices.push_back(int(m.vertex));
    deltas.push_back(m.to.x - m.from.x);
    deltas.push_back(m.to.y - m.from.y);
    deltas.push_back(m.to.z - m.from.z);
  }
  if (handles.empty()) return 0;
  int engineSkipped = 0;
  const int moved =
      api->CadEditVerticesDelta(drawing, int(handles.size()), handles.data(), vertices.data(), deltas.data(), &engineSkipped);
  skipped += engineSkipped;
  if (moved > 0) Commit();
  return moved;
}

void EngineAccess::ClearSelection() const {
  if (!api || !drawing || !api->CadSelClear) return;
  api->CadSelClear(drawing);
  // The selection is not drawing content, so a repaint is enough and the drawing is not marked as
  // modified.
  RequestRepaint();
}

bool EngineAccess::SelectOnly(const std::vector<uint32_t>& ids) const {
  // Both entries are tested before clearing, so a false result leaves the old selection as it was.
  // True does not mean that an id was found.
  if (!api || !drawing || !api->CadSelClear || !api->CadSelectEntity) return false;
  api->CadSelClear(drawing);
  for (uint32_t id : ids) {
    if (id == 0) continue;
    if (CadEnt e = Entity(id)) api->CadSelectEntity(drawing, e, 1);
  }
  RequestRepaint();
  return true;
}

bool EngineAccess::AddPolyline(const std::vector<Point3>& points, bool closed, const std::string& layerName,
                               int layerColour, std::string* error, uint32_t* newId) const {
  if (newId) *newId = 0;
  auto fail = [error](const char* text) {
    if (error) *error = text;
    return false;
  };
  if (!api || !drawing || !api->CadClearVertices || !api->CadAddVertex || !api->CadAddPolyline)
    return fail("Drafcore lacks the polyline creation API");
  // Refused before the layer is touched, so a list that is too short does not create the named
  // layer.
  if (points.size() < 2) return fail("polyline needs at least 2 vertices");
  const SavedCurrent saved = UseDrawLayer(*api, drawing, layerName, layerColour);
  // The engine collects vertices in a buffer that takes no drawing argument. Leftovers from an
  // earlier use would otherwise become part of this polyline.
  api->CadClearVertices();
  for (const Point3& p : points) api->CadAddVertex(p.x, p.y, p.z, 0);
  CadEnt entity = api->CadAddPolyline(drawing, 0, closed ? 1 : 0);
  if (entity && newId && api->CadEntityGetID) *newId = api->CadEntityGetID(entity);
  // Restored before the result is tested, so a refused polyline does not leave the user on the
  // drawing layer.
  RestoreCurrent(*api, drawing, saved);
  if (!entity) return fail("the engine refused the polyline");
  Commit();
  return true;
}

std::vector<uint32_t> SelectedEntityIds(const EngineAccess& access) {
  std::vector<uint32_t> ids;
  const DrafcoreApi* api = access.api;
  if (!api || !access.drawing || !api->CadSelGetFirstPtr || !api->CadSelGetNextPtr || !api->CadGetEntityByPtr ||
      !api->CadEntityGetID)
    return ids;
  size_t walked = 0;
  for (CadNode node = api->CadSelGetFirstPtr(access.drawing); node && walked < kMaxSelectionNodes;
       node = NextSelectionNode(*api, node), ++walked) {
    CadEnt e = api->CadGetEntityByPtr(node);
    if (!e) continue;
    if (api->CadEntityGetDeleted && api->CadEntityGetDeleted(e)) continue;
    // Id 0 stands for no entity and is not passed on.
    if (const uint32_t id = api->CadEntityGetID(e)) ids.push_back(id);
  }
  return ids;
}

std::vector<EntityPath> ReadSelectedPaths(const EngineAccess& access, uint32_t excludeId, unsigned& unreadable) {
  unreadable = 0;
  std::vector<EntityPath> paths;
  for (uint32_t id : SelectedEntityIds(access)) {
    // An excludeId of 0 excludes nothing. The excluded entity is not counted as unreadable,
    // because it was left out on request.
    if (excludeId != 0 && id == excludeId) continue;
    EntityPath path;
    if (access.ReadPath(id, path)) {
      paths.push_back(std::move(path));
    } else {
      ++unreadable;
    }
  }
  return paths;
}

bool HasDrawing(const EngineAccess& access) {
  return access.api && access.drawing && access.api->CadGetEntityByID && access.api->CadEntityGetType;
}

std::vector<std::vector<Point3>> SelectedClosedRings(qv3d::cadviews::MainMonoWcsView* view) {
  std::vector<std::vector<Point3>> rings;
  const EngineAccess access(view);
  if (!HasDrawing(access)) return rings;
  for (uint32_t id : SelectedEntityIds(access)) {
    EntityPath path;
    if (access.ReadPath(id, path) && path.type == 3 && path.closed && path.points.size() >= 3)
      rings.push_back(std::move(path.points));
  }
  return rings;
}

bool SetEntityVertices(const HostToolEnv& env, uint32_t id, bool lineMode, const std::vector<Point3>& points,
                       std::string* error) {
  return SetEntityVertices(EngineAccess(env.view), id, lineMode, points, error);
}

bool SetEntityVertices(const EngineAccess& access, uint32_t id, bool lineMode, const std::vector<Point3>& points,
                       std::string* error) {
  auto fail = [error](const char* text) {
    if (error) *error = text;
    return false;
  };
  if (!HasDrawing(access)) return fail("no drawing");
  if (!lineMode) {
    int skipped = 0;
    const int changed = access.SetPolylineVertices({id}, {points}, skipped);
    // One id was sent, so 0 means that it was either not found or refused by the engine.
    if (changed >= 1) return true;
    return fail(changed < 0 ? "CadEditPolylineSetVertices missing" : "the engine changed nothing");
  }
  CadEnt e = access.Entity(id);
  const DrafcoreApi& api = *access.api;
  if (!e || points.size() != 2 || !api.CadLineGetPoint1 || !api.CadLineGetPoint2) return fail("not a line");
  Point3 ends[2];
  api.CadLineGetPoint1(e, &ends[0].x, &ends[0].y, &ends[0].z);
  api.CadLineGetPoint2(e, &ends[1].x, &ends[1].y, &ends[1].z);
  std::vector<VertexMove> moves;
  for (uint32_t k = 0; k < 2; ++k) {
    // Exact comparison on purpose: a NaN counts as a change.
    const Point3& a = ends[k];
    const Point3& b = points[k];
    // Only ends that differ are sent. Going from (0,0,0), (10,0,0) to (0,0,0), (10,0,5) gives one
    // move, of vertex 1 by (0,0,5).
    if (!(a.x == b.x && a.y == b.y && a.z == b.z)) moves.push_back(VertexMove{id, k, a, b});
  }
  // Points equal to the present ones count as success, with no engine call and no modified mark.
  if (moves.empty()) return true;
  int skipped = 0;
  const int moved = access.MoveVertices(moves, skipped);
  if (moved >= 1) return true;
  return fail(moved < 0 ? "CadEditVerticesDelta missing" : "the engine moved nothing");
}

bool RequireDrawing(const HostToolEnv& env, const EngineAccess& access) {
  if (HasDrawing(access)) return true;
  ReportStatus(env, Translate("zheights.err_nodrawing"));
  return false;
}

}  // namespace lumetra::cadtools
