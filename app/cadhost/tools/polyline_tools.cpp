/*
 * Applies the polyline operations and the height changes to the current selection. Both runs
 * follow the same path: check the engine, read the selected entities into point lists, compute
 * with the geom routines, queue what differs, write the queue after the loop, then log and report
 * the counts. Options are taken from ToolSettings() at the time of the run. RunZHeights has two
 * write routes, height deltas for vertices that stay and whole vertex lists for densified
 * polylines, and the second runs only if the first did not fail.
 */
#include "app/cadhost/tools/polyline_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/tools/engine_access.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/cadhost/tools/polyline_geometry.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"

namespace lumetra::cadtools {
namespace {

// "busy text (i/n)" for the busy indicator, at most 159 characters.
void Progress(const HostToolEnv& env, const char* key, size_t i, size_t n) {
  // Without a busy callback the text is not even formatted.
  if (!env.onBusy) return;
  char text[160];
  std::snprintf(text, sizeof text, "%s (%zu/%zu)", Translate(key), i + 1, n);
  // The text counts from 1 but the fraction from 0: i = 32 of n = 64 reads "(33/64)" at 0.5, so
  // the bar reaches 1.0 only when the caller sets it before the engine write.
  env.onBusy(true, text, double(i) / double(n));
}

// Tells whether an operation left a list as it was, so that the entity is not written for nothing.
// The sizes are compared first, which keeps the index valid in both lists.
bool SameList(const std::vector<Point3>& a, const std::vector<Point3>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Exact on purpose: a NaN counts as different.
    if (!(a[i].x == b[i].x && a[i].y == b[i].y && a[i].z == b[i].z)) return false;
  }
  return true;
}

// Fixed words for the log line; the user's text goes through Translate instead.
const char* OpName(int tool) {
  switch (tool) {
    case kToolDensify:
      return "densify";
    case kToolSmooth:
      return "smooth";
    case kToolSimplify:
      return "simplify";
    case kToolDedupe:
      return "dedupe";
    default:
      return "none";
  }
}

const char* ZOpName(int tool) {
  switch (tool) {
    case kToolZConst:
      return "constant";
    case kToolZInterp:
      return "interpolate";
    case kToolZContour:
      return "contour";
    case kToolZDrape:
      return "drape";
    default:
      return "none";
  }
}

// Gives -1 for a null handle or an engine without the type call. No branch below matches -1, so
// such an entity ends up in the "other" count.
int EntityType(const EngineAccess& access, CadEnt e) {
  return e && access.api->CadEntityGetType ? access.api->CadEntityGetType(e) : -1;
}

// Picks the geometry routine and applies the option limits again, because the values come straight
// from the settings: an interval of 0 becomes 0.01, a count of 5000 becomes 1000. An unknown tool
// returns the points as they are, which the caller then counts as unchanged.
std::vector<Point3> ComputeOp(int tool, const EntityPath& path) {
  const HostToolSettings& s = ToolSettings();
  switch (tool) {
    case kToolDensify:
      return geom::DensifyPath(path.points, path.closed, s.DensMode == "COUNT", std::max(s.DensInterval, 0.01),
                               std::clamp(s.DensCount, 1, 1000), s.DensInterpZ);
    case kToolSmooth:
      return geom::SmoothPath(path.points, path.closed, std::clamp(s.SmoothIter, 1, 6), s.SmoothKeepEnds);
    case kToolSimplify: {
      const double tol = std::max(s.SimpTol, 0.0);
      if (s.SimpAlgo == "VW") return geom::SimplifyVisvalingam(path.points, path.closed, tol, s.SimpUseZ);
      if (s.SimpAlgo == "MIN") return geom::SimplifyMinDistance(path.points, path.closed, tol, s.SimpUseZ);
      // Any SimpAlgo text other than "VW" and "MIN" ends here, "DP" included.
      return geom::SimplifyDouglasPeucker(path.points, path.closed, tol, s.SimpUseZ);
    }
    case kToolDedupe:
      return geom::DedupePath(path.points, path.closed, std::max(s.DedupTol, 0.0), s.DedupUseZ);
    default:
      return path.points;
  }
}

}  // namespace

void RunPolylineOp(const HostToolEnv& env, const EngineAccess& access, int tool) {
  if (!access.api || !access.api->CadEditPolylineSetVertices) {
    LogError("cadtools", "[pline-op] step=engine reason=CadEditPolylineSetVertices missing (drafcore older than the app)");
    ReportStatus(env, Translate("zheights.err_engine"));
    return;
  }
  const std::vector<uint32_t> ids = SelectedEntityIds(access);
  if (ids.empty()) {
    ReportStatus(env, Translate("plineop.err_nosel"));
    return;
  }
  int lines = 0, other = 0, unchanged = 0, changed = 0, skipped = 0;
  size_t before = 0, after = 0;
  // Parallel lists: writeLists[i] is the new vertex list of writeIds[i], so both are pushed
  // together.
  std::vector<uint32_t> writeIds;
  std::vector<std::vector<Point3>> writeLists;
  {
    BusyScope busy(env, "busy.plineop");
    for (size_t i = 0; i < ids.size(); ++i) {
      if (i % 32 == 0) Progress(env, "busy.plineop", i, ids.size());
      const int type = EntityType(access, access.Entity(ids[i]));
      // Lines are not processed here, but they have their own count so that the status can name
      // them apart from other types.
      if (type == 2) {
        ++lines;
        continue;
      }
      EntityPath path;
      // The type is tested first, so ReadPath is tried only on polylines; a failed read counts as
      // "other" too.
      if (type != 3 || !access.ReadPath(ids[i], path)) {
        ++other;
        continue;
      }
      std::vector<Point3> result = ComputeOp(tool, path);
      // A closed result needs 3 vertices and an open one 2. Two coincident vertices deduplicated
      // to one are therefore not written, and the polyline keeps its old list.
      if (result.size() < (path.closed ? 3u : 2u) || SameList(result, path.points)) {
        ++unchanged;
        continue;
      }
      // The totals cover queued polylines only; unchanged ones add nothing to either side.
      before += path.points.size();
      after += result.size();
      writeIds.push_back(ids[i]);
      writeLists.push_back(std::move(result));
    }
    if (!writeIds.empty()) {
      if (env.onBusy) env.onBusy(true, Translate("busy.plineop"), 1.0);
      changed = access.SetPolylineVertices(writeIds, writeLists, skipped);
    }
  }
  LogInfo("[pline-op] op=%s selected=%zu changed=%d skipped=%u lines=%d other=%d unchanged=%d vertices %zu -> %zu",
          OpName(tool), ids.size(), changed, unsigned(skipped), lines, other, unchanged, before, after);
  // A negative count is the engine's failure. It is tested after the log line, so the counts are
  // logged in that case as well; with nothing queued, changed is still 0.
  if (changed < 0) {
    ReportStatus(env, Translate("zheights.err_engine"));
    return;
  }
  std::string text = changed == 0 ? Translate("plineop.nothing_changed")
                                   : TranslateFormat("plineop.done", changed, int(before), int(after));
  text = MessageWithCount(text, "plineop.skipped_arcs", skipped);
  text = MessageWithCount(text, "plineop.skipped_lines", lines);
  text = MessageWithCount(text, "zheights.other_types", other);
  ReportStatus(env, text);
}

// Reads the selection as point lists, a point entity becoming a list of one. 'other' is reset here
// and counts each entity that is left out once.
std::vector<SelectedShape> ReadSelectedShapes(const EngineAccess& access, int& other) {
  other = 0;
  std::vector<SelectedShape> shapes;
  for (uint32_t id : SelectedEntityIds(access)) {
    const int type = EntityType(access, access.Entity(id));
    SelectedShape shape;
    shape.id = id;
    shape.type = type;
    if (type == 2 || type == 3) {
      EntityPath path;
      if (!access.ReadPath(id, path)) {
        ++other;
        continue;
      }
      shape.points = std::move(path.points);
      shape.closed = path.closed;
    } else if (type == 1 && access.api->CadPointGetCoord) {
      Point3 p;
      access.api->CadPointGetCoord(access.Entity(id), &p.x, &p.y, &p.z);
      shape.points = {p};
    } else {
      ++other;
      continue;
    }
    shape.handle = access.Entity(id);
    // Every returned shape has a handle and at least one vertex; the height code relies on both,
    // for example when ContourLevel takes a mean.
    if (!shape.handle || shape.points.empty()) {
      ++other;
      continue;
    }
    shapes.push_back(std::move(shape));
  }
  return shapes;
}

void RunZHeights(const HostToolEnv& env, const EngineAccess& access, int tool) {
  if (!access.api || !access.api->CadEditVerticesDeltaZ) {
    LogError("cadtools", "[zheights] step=engine reason=CadEditVerticesDeltaZ missing (drafcore older than the app)");
    ReportStatus(env, Translate("zheights.err_engine"));
    return;
  }
  // Tested before the loop, which calls surfaceHeight without checking it again.
  if (tool == kToolZDrape && !env.surfaceHeight) {
    ReportStatus(env, Translate("lmtr.cadtools.err_nosurface"));
    return;
  }
  int other = 0;
  const std::vector<SelectedShape> targets = ReadSelectedShapes(access, other);
  if (targets.empty()) {
    ReportStatus(env, Translate("zheights.err_nosel"));
    return;
  }
  const HostToolSettings& s = ToolSettings();
  // Written as a negation so that NaN is refused along with zero and negative intervals.
  if (tool == kToolZContour && !(s.ZContourInterval > 0)) {
    ReportStatus(env, Translate("zheights.err_interval"));
    return;
  }
  // One entry per moved vertex in these three lists, so the handle of a polyline repeats for each
  // of its vertices.
  std::vector<CadEnt> handles;
  std::vector<int> vertices;
  std::vector<double> deltas;
  std::vector<uint32_t> replaceIds;
  std::vector<std::vector<Point3>> replaceLists;
  std::vector<uint32_t> flagged;
  int moved = 0, skipped2D = 0, noValue = 0, closed = 0, skippedArcs = 0;
  {
    BusyScope busy(env, "busy.zheights");
    for (size_t i = 0; i < targets.size(); ++i) {
      const SelectedShape& t = targets[i];
      // Draping reports every target, the other tools every 16th.
      if (i % 16 == 0 || tool == kToolZDrape) Progress(env, "busy.zheights", i, targets.size());
      // Densifying adds vertices, which deltas on existing ones cannot express, so the polyline
      // gets a whole new list. Points and lines take the delta route even with this option on.
      if (tool == kToolZDrape && s.ZDrapeDensify && t.type == 3) {
        std::vector<Point3> dense =
            geom::DensifyPath(t.points, t.closed, false, std::max(s.ZDrapeDensInterval, 0.05), 0, true);
        for (Point3& p : dense) {
          if (const auto h = env.surfaceHeight(p.x, p.y)) {
            p.z = *h + s.ZDrapeOffset;
          } else {
            // Where the surface gives no height, the vertex keeps the one DensifyPath gave it on
            // the side's grade.
            ++noValue;
          }
        }
        replaceIds.push_back(t.id);
        replaceLists.push_back(std::move(dense));
        continue;
      }
      // NaN means "keep this height"; a vertex that no case below sets is not moved.
      std::vector<double> z(t.points.size(), std::nan(""));
      switch (tool) {
        case kToolZConst:
          std::fill(z.begin(), z.end(), s.ZConstValue);
          break;
        case kToolZInterp:
          // InterpolateHeights returns only NaN for a closed list, so the shape is counted but not
          // moved.
          if (t.closed) ++closed;
          z = geom::InterpolateHeights(t.points, t.closed, s.ZInterpMode == "COUNT");
          break;
        case kToolZContour: {
          double deviation = 0;
          const double level = geom::ContourLevel(t.points, s.ZContourInterval, s.ZContourRound, deviation);
          // With interval 5, heights 96 and 104 give level 100 and deviation 4, above 2.5, so the
          // line is flagged; 99 and 101 deviate by 1 and pass. A flagged line is still moved.
          if (s.ZContourWarn && deviation > s.ZContourInterval / 2) flagged.push_back(t.id);
          std::fill(z.begin(), z.end(), level);
          break;
        }
        case kToolZDrape:
          for (size_t k = 0; k < t.points.size(); ++k) {
            if (const auto h = env.surfaceHeight(t.points[k].x, t.points[k].y)) {
              z[k] = *h + s.ZDrapeOffset;
            } else {
              ++noValue;
            }
          }
          break;
        default:
          break;
      }
      for (size_t k = 0; k < z.size(); ++k) {
        // Changes below 1e-6 are dropped, so a run on heights already in place queues nothing.
        if (std::isnan(z[k]) || std::abs(z[k] - t.points[k].z) < 1e-6) continue;
        handles.push_back(t.handle);
        vertices.push_back(int(k));
        // The engine takes differences, not heights: going from 7 to 1.75 is sent as -5.25.
        deltas.push_back(z[k] - t.points[k].z);
      }
    }
    if (!handles.empty()) {
      if (env.onBusy) env.onBusy(true, Translate("busy.zheights"), 1.0);
      moved = access.api->CadEditVerticesDeltaZ(access.drawing, int(handles.size()), handles.data(),
                                                vertices.data(), deltas.data(), &skipped2D);
      if (moved > 0) access.Commit();
    }
    // moved is still 0 when there were no deltas, so this also runs for a selection made up of
    // densified polylines alone.
    if (!replaceIds.empty() && moved >= 0) {
      const int replaced = access.SetPolylineVertices(replaceIds, replaceLists, skippedArcs);
      if (replaced < 0) {
        moved = -1;
      } else if (replaced >= 1) {
        for (const auto& list : replaceLists) moved += int(list.size());
      }
    }
  }
  LogInfo("[zheights] op=%s targets=%zu other=%d requested=%zu moved=%d skipped2D=%u noValue=%d closed=%d flagged=%zu",
          ZOpName(tool), targets.size(), other, handles.size(), moved, unsigned(skipped2D), noValue, closed,
          flagged.size());
  if (moved < 0) {
    LogError("cadtools", "[zheights] step=engine_write reason=invalid input");
    ReportStatus(env, Translate("zheights.err_engine"));
    return;
  }
  std::string text = moved == 0 ? Translate("zheights.nothing_changed") : TranslateFormat("zheights.done", moved);
  text = MessageWithCount(text, "zheights.skipped_2d", skipped2D);
  text = MessageWithCount(text, "zheights.no_value", noValue);
  text = MessageWithCount(text, "plineop.skipped_arcs", skippedArcs);
  text = MessageWithCount(text, "zheights.skipped_closed", closed);
  text = MessageWithCount(text, "zheights.other_types", other);
  if (!flagged.empty()) {
    // The targets were read at the start, so changing the selection now has no effect on this run.
    access.SelectOnly(flagged);
    text += std::string(" ") + TranslateFormat("zheights.flagged", int(flagged.size()));
  }
  ReportStatus(env, text);
}

}  // namespace lumetra::cadtools
