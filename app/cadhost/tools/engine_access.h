#pragma once
// How the host tools read and write the engine drawing: lines and polylines are
// read into plain point lists, and the results go back through the engine's
// batch edits, one call (one undo step) per tool run. Entities are remembered by
// id; engine handles never outlive one operation. Every engine entry is optional
// and tested before it is called.
#include <cstdint>
#include <string>
#include <vector>

#include "app/cadhost/tools/tool_types.h"
#include "drafcore.h"

struct DrafcoreApi;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra::cadtools {

struct HostToolEnv;

class EngineAccess {
 public:
  // api and drawing are set only when the view exists and is open.
  explicit EngineAccess(qv3d::cadviews::MainMonoWcsView* view);
  // Tests and callers that hold a table and a drawing without a view.
  EngineAccess(const DrafcoreApi* api, CadDwg drawing);

  qv3d::cadviews::MainMonoWcsView* view = nullptr;
  const DrafcoreApi* api = nullptr;
  CadDwg drawing = nullptr;

  // Reads a line (type 2) or polyline (type 3, bulges ignored) by id; true when
  // the result is a valid path. Needs CadGetEntityByID and CadEntityGetType.
  bool ReadPath(uint32_t id, EntityPath& path) const;
  // The engine entity of an id, or null.
  CadEnt Entity(uint32_t id) const;
  // New vertex lists; -1 without the engine edit or with lists of unequal
  // length, else the number of polylines changed. skipped counts ids not found
  // and polylines the engine refused.
  int SetPolylineVertices(const std::vector<uint32_t>& ids, const std::vector<std::vector<Point3>>& points,
                          int& skipped) const;
  // Replaces sources by new polylines; newIds (when given) gets one id per
  // piece of the plan (0 where none was created). -1 without the engine edit or
  // with an erase list of another length, else the number of polylines created.
  int ReplaceWithPolylines(const ReplacePlan& plan, std::vector<uint32_t>* newIds, int& skipped) const;
  // Moves vertices by to - from; -1 without the engine edit, else the number moved.
  int MoveVertices(const std::vector<VertexMove>& moves, int& skipped) const;
  void ClearSelection() const;
  // Regenerates, marks modified and asks for a repaint.
  void Commit() const;
  void RequestRepaint() const;
  // One new polyline on the named layer (created with the colour when missing);
  // the current layer, colour and lineweight are restored afterwards. On failure
  // error holds "Drafcore lacks the polyline creation API", "polyline needs at
  // least 2 vertices" or "the engine refused the polyline".
  bool AddPolyline(const std::vector<Point3>& points, bool closed, const std::string& layerName, int layerColour,
                   std::string* error, uint32_t* newId) const;
  // Clears the selection and selects the given ids (0 and missing ones skipped);
  // needs CadSelClear and CadSelectEntity; false without them.
  bool SelectOnly(const std::vector<uint32_t>& ids) const;
};

// Ids of the selected, not erased entities in selection order (at most 5,000,000 nodes).
std::vector<uint32_t> SelectedEntityIds(const EngineAccess& access);
// The selected lines and polylines (except excludeId), counting the rest in unreadable.
std::vector<EntityPath> ReadSelectedPaths(const EngineAccess& access, uint32_t excludeId, unsigned& unreadable);
// The selected closed polylines of at least 3 vertices, as rings in drawing coordinates.
std::vector<std::vector<Point3>> SelectedClosedRings(qv3d::cadviews::MainMonoWcsView* view);
// The vertex editor's edit of one entity: the full new vertex list of a polyline,
// or the two points of a line (lineMode). Failures as fixed English texts.
bool SetEntityVertices(const HostToolEnv& env, uint32_t id, bool lineMode, const std::vector<Point3>& points,
                       std::string* error);
bool SetEntityVertices(const EngineAccess& access, uint32_t id, bool lineMode, const std::vector<Point3>& points,
                       std::string* error);
// True with a drawing whose table has CadGetEntityByID and CadEntityGetType;
// otherwise reports "zheights.err_nodrawing".
bool RequireDrawing(const HostToolEnv& env, const EngineAccess& access);
// The same test without a report.
bool HasDrawing(const EngineAccess& access);

}  // namespace lumetra::cadtools
