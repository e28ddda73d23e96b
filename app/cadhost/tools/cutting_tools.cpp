/*
 * Clips, splits, lengthens and reshapes the selected paths of the open drawing. Each run reads the
 * paths through EngineAccess, lets a geom function work out the change from that data alone, and
 * applies it with a single ReplaceWithPolylines or MoveVertices call before reporting a status.
 * The fence and the line to reshape are chosen beforehand and kept as entity ids at file level, so
 * a run depends on an earlier choice. Because an entity can change after it was chosen, its id is
 * read anew at each use.
 */
#include "app/cadhost/tools/cutting_tools.h"

#include <algorithm>
#include <cmath>

#include "app/cadhost/tools/engine_access.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/cadhost/tools/path_geometry.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"

namespace lumetra::cadtools {
namespace {

// Only ids are kept, never the path data, and 0 stands for no choice. There is one value for the
// whole program, whichever env a caller passes.
uint32_t g_fence = 0;
uint32_t g_reshapeTarget = 0;

// The one selected entity that reads as a path, or nothing.
bool SingleSelectedPath(const EngineAccess& access, EntityPath& path) {
  // The size test comes first, so ids[0] is not touched when nothing is selected. Two selected
  // entities fail even if just one of them is a path.
  const std::vector<uint32_t> ids = SelectedEntityIds(access);
  return ids.size() == 1 && access.ReadPath(ids[0], path);
}

// The one selected path (closed when asked) becomes the target; otherwise the
// earlier choice stays.
void ChooseFromSelection(const HostToolEnv& env, const EngineAccess& access, bool closedOnly, uint32_t& target,
                         void (*logChosen)(uint32_t), const char* okKey, const char* badKey) {
  // Without a drawing the earlier target stays and no further status is given here.
  if (!RequireDrawing(env, access)) return;
  EntityPath path;
  if (SingleSelectedPath(access, path) && (path.closed || !closedOnly)) {
    target = path.id;
    logChosen(target);
    // The id is already stored, so the selection can go; a run takes the paths it works on from
    // what is selected later.
    access.ClearSelection();
    ReportStatus(env, Translate(okKey));
    return;
  }
  ReportStatus(env, Translate(badKey));
}

}  // namespace

uint32_t FenceId() { return g_fence; }
uint32_t ReshapeTargetId() { return g_reshapeTarget; }
// Both ids return to 0, so the next fence clip or reshape stops at its first test until a new
// choice is made.
void ForgetCuttingTargets() { g_fence = g_reshapeTarget = 0; }

void SetFenceFromSelection(const HostToolEnv& env) { SetFenceFromSelection(env, EngineAccess(env.view)); }

void SetFenceFromSelection(const HostToolEnv& env, const EngineAccess& access) {
  // The true asks for a closed path, since a fence must have an inside; the reshape target passes
  // false and may be open.
  ChooseFromSelection(
      env, access, true, g_fence, [](uint32_t id) { LogInfo("[trim-op] fence set id=%lu", (unsigned long)id); },
      "trimop.fence_set", "trimop.fence_bad");
}

std::string FenceStatusText(const HostToolEnv& env) {
  const EngineAccess access(env.view);
  EntityPath path;
  // The drawing is tested before the read. A fence that no longer reads as closed gives the "none"
  // text here, but its id is left alone; RunFenceClip is what clears it.
  if (g_fence != 0 && HasDrawing(access) && access.ReadPath(g_fence, path) && path.closed)
    return TranslateFormat("trimop.fence_status", int(path.points.size()));
  return Translate("trimop.fence_status_none");
}

void RunFenceClip(const HostToolEnv& env, const EngineAccess& access) {
  if (g_fence == 0) {
    ReportStatus(env, Translate("trimop.fence_none"));
    return;
  }
  EntityPath fence;
  // The fence may have been erased or opened since it was chosen. Its id is dropped, so this
  // message appears once and the next run reports that no fence is set.
  if (!access.ReadPath(g_fence, fence) || !fence.closed) {
    g_fence = 0;
    ReportStatus(env, Translate("trimop.fence_gone"));
    return;
  }
  unsigned unreadable = 0;
  const std::vector<EntityPath> paths = ReadSelectedPaths(access, g_fence, unreadable);
  if (paths.empty()) {
    ReportStatus(env, Translate("trimop.err_nosel"));
    return;
  }
  const HostToolSettings& s = ToolSettings();
  // Only the exact text "OUTSIDE" keeps the outer parts; an empty or unknown setting keeps the
  // inside.
  const bool keepInside = s.FenceKeep != "OUTSIDE";
  const FenceClipResult r = geom::ClipByFence(paths, fence.points, keepInside, s.FenceCutBorder);
  LogInfo("[trim-op] fence=%lu keepInside=%d cut=%d erased=%d kept=%d pieces=%zu", (unsigned long)g_fence,
          keepInside ? 1 : 0, int(r.cut), int(r.erased), int(r.kept), r.plan.pieces.size());
  // No sources means no entity has to be replaced. Returning here leaves the drawing and the
  // selection untouched.
  if (r.plan.sources.empty()) {
    ReportStatus(env, Translate("plineop.nothing_changed"));
    return;
  }
  int skipped = 0;
  // A negative result is an engine failure. The selection is then kept, so the same run can be
  // repeated.
  if (access.ReplaceWithPolylines(r.plan, nullptr, skipped) < 0) {
    ReportStatus(env, Translate("zheights.err_engine"));
    return;
  }
  access.ClearSelection();
  std::string text = TranslateFormat("trimop.fence_done", int(r.cut), int(r.erased), int(r.kept));
  text = MessageWithCount(text, "plineop.skipped_arcs", skipped);
  text = MessageWithCount(text, "zheights.other_types", unreadable);
  ReportStatus(env, text);
}

void RunSplit(const HostToolEnv& env, const EngineAccess& access) {
  unsigned unreadable = 0;
  const std::vector<EntityPath> paths = ReadSelectedPaths(access, 0, unreadable);
  // Crossings are sought between paths, so fewer than two readable ones end the run, however many
  // entities were selected.
  if (paths.size() < 2) {
    ReportStatus(env, Translate("trimop.split_need2"));
    return;
  }
  const HostToolSettings& s = ToolSettings();
  // A negative minimum height difference counts as 0: -0.5 becomes 0, while 0.3 is passed on as it
  // is.
  const SplitResult r = geom::SplitAtCrossings(paths, s.SplitIgnoreOverpass, std::max(s.SplitMinDz, 0.0));
  LogInfo("[trim-op] split paths=%zu segs=%zu crossings=%d overpasses=%d cutPaths=%zu pieces=%zu", paths.size(),
          size_t(r.segments), r.crossings, r.overpasses, r.plan.sources.size(), r.plan.pieces.size());
  if (r.plan.sources.empty()) {
    ReportStatus(env, MessageWithCount(Translate("trimop.split_none"), "trimop.overpass", r.overpasses));
    return;
  }
  std::vector<uint32_t> newIds;
  int skipped = 0;
  const int created = access.ReplaceWithPolylines(r.plan, &newIds, skipped);
  if (created < 0) {
    ReportStatus(env, Translate("zheights.err_engine"));
    return;
  }
  std::string text;
  // The plan had sources, yet the engine may have created nothing. The selection is then left as
  // it was instead of being replaced by an empty one.
  if (created == 0) {
    text = Translate("plineop.nothing_changed");
  } else {
    access.SelectOnly(newIds);
    // Skipped entities were in the plan but were not split, so they are taken off: 3 sources with
    // 1 skipped and 5 new pieces report 2 and 5.
    text = TranslateFormat("trimop.split_done", int(r.plan.sources.size()) - skipped, created);
  }
  text = MessageWithCount(text, "trimop.overpass", r.overpasses);
  text = MessageWithCount(text, "plineop.skipped_arcs", skipped);
  text = MessageWithCount(text, "zheights.other_types", unreadable);
  ReportStatus(env, text);
}

void RunLengthen(const HostToolEnv& env, const EngineAccess& access) {
  unsigned unreadable = 0;
  const std::vector<EntityPath> paths = ReadSelectedPaths(access, 0, unreadable);
  if (paths.empty()) {
    ReportStatus(env, Translate("trimop.err_nosel"));
    return;
  }
  const HostToolSettings& s = ToolSettings();
  // The test is on the absolute value, so a negative distance such as -2 goes on to LengthenEnds
  // and only a distance of practically zero is refused.
  if (std::abs(s.LenDist) < 1e-6) {
    ReportStatus(env, Translate("trimop.err_zero"));
    return;
  }
  const LengthenResult r = geom::LengthenEnds(paths, s.LenEnd, s.LenDist, s.LenKeepSlope);
  // With no moves the engine is not called and moved stays 0. The report below then says that
  // nothing changed and still gives the too short and closed counts.
  int moved = 0;
  if (!r.moves.empty()) {
    int skipped = 0;
    moved = access.MoveVertices(r.moves, skipped);
  }
  LogInfo("[trim-op] lengthen d=%.3f ends=%zu moved=%d tooShort=%d closed=%d", s.LenDist, r.moves.size(), moved,
          int(r.tooShort), int(r.closed));
  if (moved < 0) {
    ReportStatus(env, Translate("zheights.err_engine"));
    return;
  }
  std::string text = moved == 0 ? Translate("plineop.nothing_changed") : TranslateFormat("trimop.lengthen_done", moved);
  text = MessageWithCount(text, "trimop.too_short", r.tooShort);
  text = MessageWithCount(text, "trimop.closed_skipped", r.closed);
  text = MessageWithCount(text, "zheights.other_types", unreadable);
  ReportStatus(env, text);
}

void SetReshapeTargetFromSelection(const HostToolEnv& env) {
  SetReshapeTargetFromSelection(env, EngineAccess(env.view));
}

void SetReshapeTargetFromSelection(const HostToolEnv& env, const EngineAccess& access) {
  ChooseFromSelection(
      env, access, false, g_reshapeTarget,
      [](uint32_t id) { LogInfo("[trim-op] reshape target id=%lu", (unsigned long)id); }, "trimop.reshape_set",
      "trimop.reshape_bad");
}

std::string ReshapeStatusText(const HostToolEnv& env) {
  const EngineAccess access(env.view);
  EntityPath path;
  // Unlike the fence status, this accepts an open path as well.
  if (g_reshapeTarget != 0 && HasDrawing(access) && access.ReadPath(g_reshapeTarget, path))
    return TranslateFormat("trimop.reshape_status", int(path.points.size()));
  return Translate("trimop.reshape_status_none");
}

void RunReshape(const HostToolEnv& env, const EngineAccess& access) {
  if (g_reshapeTarget == 0) {
    ReportStatus(env, Translate("trimop.reshape_notarget"));
    return;
  }
  EntityPath line;
  if (!access.ReadPath(g_reshapeTarget, line)) {
    g_reshapeTarget = 0;
    ReportStatus(env, Translate("trimop.reshape_gone"));
    return;
  }
  unsigned unreadable = 0;
  const std::vector<EntityPath> stretches = ReadSelectedPaths(access, g_reshapeTarget, unreadable);
  // Exactly one open path must come back as the stretch; none, several or a closed one end the run
  // with the target still set.
  if (stretches.size() != 1 || stretches[0].closed) {
    ReportStatus(env, Translate("trimop.reshape_nostretch"));
    return;
  }
  const EntityPath& stretch = stretches[0];
  const HostToolSettings& s = ToolSettings();
  // Every setting except the exact text "INTERP" passes true.
  const ReshapeResult r = geom::ReshapeByStretch(line, stretch, s.ReshapeZ != "INTERP");
  if (!r.ok) {
    ReportStatus(env, Translate("trimop.reshape_need2"));
    return;
  }
  ReplacePlan plan;
  // The two lists run in step: entry 0 is the target, always marked for erasing, and entry 1 the
  // stretch, marked only when the setting asks for it. Keep their order the same when changing
  // either.
  plan.sources = {line.id, stretch.id};
  plan.erase = {1, uint8_t(s.ReshapeEraseStretch ? 1 : 0)};
  plan.pieces.push_back(PlanPiece{0, r.points, line.closed});
  std::vector<uint32_t> newIds;
  int skipped = 0;
  const int created = access.ReplaceWithPolylines(plan, &newIds, skipped);
  LogInfo("[trim-op] reshape target=%lu stretch=%lu hits=%zu created=%d skipped=%u", (unsigned long)line.id,
          (unsigned long)stretch.id, size_t(r.hits), created, unsigned(skipped));
  if (created < 0) {
    ReportStatus(env, Translate("zheights.err_engine"));
    return;
  }
  // Nothing was replaced, so the target id still holds and stays chosen.
  if (created == 0) {
    ReportStatus(env, MessageWithCount(Translate("plineop.nothing_changed"), "plineop.skipped_arcs", skipped));
    return;
  }
  // The reshaped line is a new entity with a new id. The target moves on to it, so another stretch
  // can be applied without choosing the line again; without a returned id the choice is cleared.
  g_reshapeTarget = newIds.empty() ? 0 : newIds[0];
  if (g_reshapeTarget != 0) access.SelectOnly({g_reshapeTarget});
  ReportStatus(env, Translate("trimop.reshape_done"));
}

}  // namespace lumetra::cadtools
