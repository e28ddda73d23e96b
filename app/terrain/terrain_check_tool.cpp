/*
 * Runs the terrain check of one layer: it reads or makes the ground terrain, rebuilds it inside
 * fences, searches it for suspicious islands and walks the operator through its tiles. Update
 * drives it all: it collects finished work, starts what is waiting and draws the windows. At most
 * one terrain job and one search run at a time, each on a thread that fills its own record; Poll
 * and PollAnalysis take the results over. Corrections are worked out anew from a copy of the
 * uncorrected terrain with the whole fence list, so removing one means running the shorter list.
 */
#include "app/terrain/terrain_check_tool.h"

#include "app/clouds/ground_filter.h"
#include "app/dense/dsm_raster.h"
#include "app/foundation/settings.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

// A file time in 100-nanosecond ticks since 1601-01-01.
int64_t FileTimeTicks(fs::file_time_type t) {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  // 134774 days of 864000000000 ticks each.
  constexpr int64_t kTicks1601To1970 = 116444736000000000;
  return std::chrono::floor<Ticks>(std::chrono::file_clock::to_sys(t).time_since_epoch()).count() + kTicks1601To1970;
}

// The stamp of a fences file as the tool compares it: a negative one counts
// the library's file clock in nanoseconds (no file time in ticks is negative)
// and reads as the same instant in ticks.
int64_t RecordedStamp(int64_t stamp) {
  return stamp < 0 ? FileTimeTicks(fs::file_time_type(fs::file_time_type::duration(stamp))) : stamp;
}

}  // namespace

// 0 means that the time could not be read, as for a missing file; WatchTerrainFile takes it as the
// terrain being gone.
int64_t LastWriteStamp(const fs::path& path) {
  std::error_code ec;
  const fs::file_time_type t = fs::last_write_time(path, ec);
  if (ec) return 0;
  return FileTimeTicks(t);
}

// The threads work on records owned by this object, so they must have ended before it goes.
TerrainCheckTool::~TerrainCheckTool() { Join(); }

// Each record is dropped only after its thread has been joined, because the thread holds a plain
// pointer to it.
void TerrainCheckTool::Join() {
  if (job) {
    job->stop = true;
    // A thread whose start was refused is not running and must not be joined.
    if (job->thread.Running()) job->thread.Join();
    job.reset();
  }
  // The search has no stop: it is waited for.
  if (analysisJob) {
    if (analysisJob->thread.Running()) analysisJob->thread.Join();
    analysisJob.reset();
  }
}

// Joins first, so no thread is left working for the old folder when its state is cleared.
// terrainGeneration is not set back; clearing analysisDone is enough to make the old result stale.
void TerrainCheckTool::Reset() {
  Join();
  folder.clear();
  windowOpen = false;
  terrain.reset();
  fences.clear();
  fencesFile.clear();
  fencesStamp = 0;
  terrainStamp = 0;
  nextFileCheck = {};
  pendingFences.clear();
  fenceTrace.Cancel();
  fenceTrace.Clear();
  fencesUnreadable = false;
  checkState = terrain::CheckState{};
  analysis = terrain::CheckAnalysis{};
  analysisDone = false;
  // DrawCheckSection compares an edited tile side with this value to decide whether the tile marks
  // still fit.
  analysisTileSide = 100;
  analysisStepMin = 1;
  analysisAreaMax = 2500;
  message.clear();
  closedRecordLoaded = false;
  closedText.clear();
}

// Calling it again with the same folder only refreshes baseCloudLoaded; a new folder waits for
// running work, drops the old state and reads the two records of the new one.
void TerrainCheckTool::SetFolder(const fs::path& f, bool baseCloud) {
  baseCloudLoaded = baseCloud;
  if (f == folder) return;
  // Reset closes the window, so its state is carried over by hand; without a folder it stays
  // closed.
  const bool wasOpen = windowOpen;
  Reset();
  windowOpen = wasOpen && !f.empty();
  folder = f;
  if (folder.empty()) return;
  terrain::DtmFencesFile file;
  std::string error;
  if (terrain::ReadDtmFences(folder / "dtm_fences.json", file, error)) {
    fences = file.fences;
    fencesFile = file.file;
    // The stamp is brought to ticks at once, so later comparisons with LastWriteStamp are between
    // equal units.
    fencesStamp = RecordedStamp(file.stamp);
  } else {
    LogError("terrain", "fences %s: %s", (folder / "dtm_fences.json").string().c_str(), error.c_str());
    // From here on SaveFences and AddFences refuse, so the file that could not be read is not
    // replaced by a list that lacks its fences.
    fencesUnreadable = true;
  }
  if (!terrain::ReadCheckState(folder / "terrain_check.json", checkState, error)) {
    LogError("terrain", "check state %s: %s", (folder / "terrain_check.json").string().c_str(), error.c_str());
    // The marks start afresh after a failed read, as a partly filled state could be left behind.
    checkState = terrain::CheckState{};
  }
  LogInfo("[terrain] layer %s: %zu corrections, %zu tiles marked", folder.string().c_str(), fences.size(),
          checkState.tiles.size());
}

// The closing record is read again at the next drawing, since it may have changed while the window
// was shut.
void TerrainCheckTool::OpenWindow() {
  windowOpen = true;
  focusWindow = true;
  closedRecordLoaded = false;
  LogInfo("[terrain] check window opened on %s", folder.string().c_str());
  std::error_code ec;
  // A load starts here only when no terrain is held and no job runs.
  if (!terrain && !job && !folder.empty() && fs::exists(terrain::DtmTifPath(folder), ec)) StartLoad();
}

bool TerrainCheckTool::SaveFences() {
  if (fencesUnreadable || folder.empty()) return false;
  terrain::DtmFencesFile file{fences, fences.empty() ? std::string() : fencesFile, fences.empty() ? 0 : fencesStamp};
  std::string error;
  if (!terrain::WriteDtmFences(folder / "dtm_fences.json", file, error)) {
    LogError("terrain", "fences not saved: %s", error.c_str());
    return false;
  }
  return true;
}

// Saves the tile marks, the current tile, the kept islands and the search settings together, as
// they all live in checkState.
bool TerrainCheckTool::SaveCheckState() {
  std::string error;
  if (folder.empty() || !terrain::WriteCheckState(folder / "terrain_check.json", checkState, error)) {
    LogError("terrain", "check state not saved: %s", error.c_str());
    return false;
  }
  return true;
}

namespace {

// The body of a terrain job, on its worker thread. Every step takes the stop
// flag and ends early on it; the job's record is all it writes.
void RunTerrainJob(TerrainCheckJob& j) {
  // The kind chosen in StartJob decides the steps. A step that fails breaks out of the switch with
  // its reason in j.error and j.ok still unset, and the lines after the switch finish the record
  // in either case.
  const auto began = std::chrono::steady_clock::now();
  const fs::path dtm = terrain::DtmTifPath(j.folder), mask = terrain::DtmMaskTifPath(j.folder);
  const fs::path dtmCopy = terrain::UncorrectedCopyPath(dtm), maskCopy = terrain::UncorrectedCopyPath(mask);
  terrain::GroundDtmRaster& raster = *j.raster;
  // Maps a step's own progress from 0 to 1 onto its share of the whole job. In a correction,
  // saving has scale 0.4 and offset 0.6, so a save that is half done shows 0.6 + 0.4 * 0.5 = 0.8.
  auto scaled = [&j](float scale, float offset) {
    return [&j, scale, offset](float p) { j.progress = offset + scale * p; };
  };
  auto read = [&] {
    j.phase = "lmtr.terrain.phase_read";
    j.ok = terrain::LoadSavedTerrain(j.folder, raster, scaled(1, 0), &j.stop, j.error);
  };
  std::error_code ec;
  switch (j.kind) {
    case TerrainCheckJob::Read:
      read();
      break;
    case TerrainCheckJob::Filter: {
      j.phase = "lmtr.terrain.phase_ground";
      // Filtering takes the first nine tenths of the bar and saving the last one.
      const clouds::GroundFilterResult filtered = clouds::FilterGroundToDtm(
          j.folder, raster, [&j](float p, const std::string&) { j.progress = 0.9f * p; }, &j.stop);
      if (!filtered.ok) {
        // Poll tells a stop from a failure by this exact word, so each path that was stopped has
        // to end with it.
        j.error = filtered.cancelled ? "cancelled" : filtered.message;
        break;
      }
      j.phase = "lmtr.terrain.phase_write";
      j.ok = terrain::SaveTerrain(j.folder, raster, scaled(0.1f, 0.9f), &j.stop, j.error);
      break;
    }
    case TerrainCheckJob::Restore: {
      j.phase = "lmtr.terrain.phase_restore";
      if (fs::exists(dtmCopy, ec) && fs::exists(maskCopy, ec)) {
        // Both copies are made under temporary names beside the target, and nothing is renamed
        // until both have succeeded. A copy that fails, for instance on a full disk, therefore
        // leaves dtm.tif and its mask as they were.
        const fs::path dtmTemp = dtm.parent_path() / "dtm.restore.tmp.tif";
        const fs::path maskTemp = dtm.parent_path() / "dtm_mask.restore.tmp.tif";
        // The chain ends at the first step that fails, with ec holding its reason. rename returns
        // nothing, so its success is read from ec after the comma.
        const bool put = fs::copy_file(dtmCopy, dtmTemp, fs::copy_options::overwrite_existing, ec) &&
                         fs::copy_file(maskCopy, maskTemp, fs::copy_options::overwrite_existing, ec) &&
                         (fs::rename(dtmTemp, dtm, ec), !ec) && (fs::rename(maskTemp, mask, ec), !ec);
        if (!put) {
          j.error = "the original terrain could not be put back: " + ec.message();
          // A separate error code, because a temporary file may never have been made or may
          // already have been renamed.
          std::error_code ignored;
          fs::remove(dtmTemp, ignored);
          fs::remove(maskTemp, ignored);
          break;
        }
      }
      // The files on disk are the result, but Poll also needs the raster in memory.
      read();
      break;
    }
    case TerrainCheckJob::Correct: {
      // An older copy is overwritten: it belongs to a terrain that has since been replaced.
      if (j.copyOriginalFirst) {
        j.phase = "lmtr.terrain.phase_original";
        if (!fs::copy_file(dtm, dtmCopy, fs::copy_options::overwrite_existing, ec) ||
            !fs::copy_file(mask, maskCopy, fs::copy_options::overwrite_existing, ec)) {
          j.error = "copy of the original terrain failed: " + ec.message();
          break;
        }
      }
      // Every correction starts from the untouched original with the whole list.
      j.phase = "lmtr.terrain.phase_read";
      if (!terrain::ReadTerrainFiles(dtmCopy, maskCopy, raster, scaled(0.4f, 0), &j.stop, j.error)) break;
      const int count = static_cast<int>(j.fences.size());
      // Only the new fences, which stand at the end of the list, are tested for terrain inside.
      // With 5 fences of which 2 are new, these are the indexes 3 and 4.
      for (int i = std::max(0, count - j.newCount); i < count; ++i)
        if (raster.CountCellsInside(j.fences[static_cast<size_t>(i)]) == 0) j.refused.push_back(i);
      // refused is in ascending order, so erasing from its end keeps the remaining indexes right:
      // with 3 and 4 refused, 4 goes first and 3 still points at its fence.
      for (auto i = j.refused.rbegin(); i != j.refused.rend(); ++i) j.fences.erase(j.fences.begin() + *i);
      j.phase = "lmtr.terrain.phase_fill";
      // A negative progress makes DrawJobWindow show a bar without a measure, as the fill is given
      // no progress callback.
      j.progress = -1;
      // With an empty list the fill is skipped and the uncorrected terrain is what gets written.
      if (!j.fences.empty()) j.counts = terrain::FillInsideFences(raster, j.fences, nullptr, false, &j.stop);
      // Checked before saving, so a fill that was cut short never reaches dtm.tif.
      if (j.counts.cancelled || j.stop) {
        j.error = "cancelled";
        break;
      }
      j.phase = "lmtr.terrain.phase_write";
      j.ok = terrain::SaveTerrain(j.folder, raster, scaled(0.4f, 0.6f), &j.stop, j.error);
      break;
    }
    case TerrainCheckJob::Analyse:
      break;
  }
  // A step that ended early on the stop flag may have left a text of its own. A job that finished
  // in spite of a late stop keeps its success.
  if (j.stop && !j.ok) j.error = "cancelled";
  // A failed job may hold a half-filled raster, which must not be taken for the terrain.
  if (!j.ok) j.raster.reset();
  // Taken after the writing, so it is the time of the file this job has just left behind.
  j.stamp = LastWriteStamp(dtm);
  j.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // Set last: Poll reads the rest of the record once it sees this flag.
  j.done = true;
}

}  // namespace

// Does nothing while another job runs, so callers that must not lose their request queue it first,
// as AddFences does. The member fences is not changed here; Poll replaces it when the job has
// succeeded.
void TerrainCheckTool::StartJob(TerrainCheckJob::Kind kind, std::vector<terrain::DtmFence> all, int newCount) {
  if (job || folder.empty()) return;
  job = std::make_unique<TerrainCheckJob>();
  // The record lives on the heap, so this address stays good for the thread even if the owning
  // pointer is moved.
  TerrainCheckJob* j = job.get();
  j->kind = kind;
  j->folder = folder;
  j->fences = std::move(all);
  j->newCount = newCount;
  j->raster = std::make_shared<terrain::GroundDtmRaster>();
  // The original is copied aside unless dtm.tif is exactly the file this tool
  // last wrote with its corrections and the copy of the original is there.
  const fs::path dtm = terrain::DtmTifPath(folder);
  std::error_code ec;
  // Example: another program writes dtm.tif after our last correction. Its stamp then differs from
  // fencesStamp, so that file becomes the new original and the older copy is overwritten.
  j->copyOriginalFirst = !(fs::exists(terrain::UncorrectedCopyPath(dtm), ec) && fencesFile == dtm.string() &&
                           LastWriteStamp(dtm) == fencesStamp);
  LogInfo("[terrain] job %d started on %s (%zu fences, %d new%s)", static_cast<int>(kind), folder.string().c_str(),
          j->fences.size(), newCount,
          j->copyOriginalFirst && kind == TerrainCheckJob::Correct ? ", original copied first" : "");
  if (const lumetra::base::Status started = j->thread.Start("terrain check", [j] { RunTerrainJob(*j); }); !started) {
    // Ends as a failed job, which the window reports.
    LogThreadRefused("terrain", "the terrain job", started.message());
    // The record is completed just as a thread would have done it, so that Poll needs no separate
    // path for a refused start.
    j->ok = false;
    j->error = Translate("lmtr.thread.refused");
    j->done = true;
  }
}

// No fences are passed on, because Poll applies the recorded ones itself once the filtered terrain
// has been saved.
void TerrainCheckTool::MakeDtm(const Notify& notify) {
  (void)notify;
  if (!baseCloudLoaded || job) return;
  StartJob(TerrainCheckJob::Filter, {}, 0);
}

// A result fits only the terrain generation and the three settings it was made with. The settings
// are stored as unchanged copies, so comparing them exactly is reliable.
bool TerrainCheckTool::AnalysisStale() const {
  return !analysisDone || analysisGeneration != terrainGeneration || analysisTileSide != checkState.tileM ||
         analysisStepMin != checkState.stepM || analysisAreaMax != checkState.maxAreaM2;
}

// Can be called on each frame: it returns at once while a search runs, without a usable terrain or
// when the present result still fits.
void TerrainCheckTool::StartAnalysis() {
  if (analysisJob || !terrain || !terrain->Usable() || !AnalysisStale()) return;
  analysisJob = std::make_unique<TerrainCheckJob>();
  TerrainCheckJob* j = analysisJob.get();
  j->kind = TerrainCheckJob::Analyse;
  j->folder = folder;
  // Shares ownership of the raster, so a job that replaces the terrain meanwhile does not take it
  // away from the search.
  j->raster = terrain;
  j->generation = terrainGeneration;
  // The thread works on a copy of the settings, as the operator may edit checkState while it runs.
  const terrain::CheckState s = checkState;
  j->params = {s.tileM, s.stepM, s.maxAreaM2};
  const lumetra::base::Status started = j->thread.Start("terrain check", [j, s] {
    j->analysis = terrain::AnalyseTerrainCheck(*j->raster, j->params);
    j->done = true;
  });
  if (!started) {
    LogThreadRefused("terrain", "the terrain check's analysis", started.message());
    // A refused start ends as a failed search, which PollAnalysis then reports and logs.
    j->analysis.ok = false;
    j->analysis.error = started.message();
    j->done = true;
  }
}

// The pointers lead into analysis.islands and hold only until analysis is replaced, so the list is
// built anew for each use.
std::vector<const terrain::TerrainIsland*> TerrainCheckTool::OpenIslands() const {
  std::vector<const terrain::TerrainIsland*> out;
  for (const auto& i : analysis.islands)
    if (!checkState.kept.count(i.name)) out.push_back(&i);
  return out;
}

// Tiles with the most open islands come first. Among equals the rows go from the highest number
// down and alternate in direction, so the walk does not jump back across the area at the end of a
// row.
std::vector<std::string> TerrainCheckTool::TileOrder() const {
  const double side = checkState.tileM;
  std::map<std::pair<int32_t, int32_t>, int> islandsIn;
  if (side > 0) {
    // Rounded down and not towards zero: with a side of 100, a centre at x = -30 lies in column
    // -1, where a plain cast would give 0.
    for (const terrain::TerrainIsland* i : OpenIslands())
      ++islandsIn[{static_cast<int32_t>(std::floor(i->centreX / side)),
                   static_cast<int32_t>(std::floor(i->centreY / side))}];
  }
  struct Tile {
    int32_t column, row;
    int islands;
  };
  std::vector<Tile> tiles;
  tiles.reserve(analysis.tiles.size());
  for (const terrain::CheckTile& t : analysis.tiles) {
    const auto found = islandsIn.find({t.col, t.row});
    tiles.push_back({t.col, t.row, found == islandsIn.end() ? 0 : found->second});
  }
  std::stable_sort(tiles.begin(), tiles.end(), [](const Tile& a, const Tile& b) {
    if (a.islands != b.islands) return a.islands > b.islands;
    if (a.row != b.row) return a.row > b.row;
    // Odd rows run from the last column to the first and even rows the other way: after row 3 has
    // ended at column 0, row 2 starts at column 0. Testing for != 0 also catches negative odd
    // rows, whose remainder is -1.
    return a.row % 2 != 0 ? a.column > b.column : a.column < b.column;
  });
  std::vector<std::string> keys;
  keys.reserve(tiles.size());
  for (const Tile& t : tiles) keys.push_back(terrain::TileKey(t.column, t.row));
  return keys;
}

// Goes through the tiles of the present search, so a mark on a tile that is no longer among them
// is not counted. A mark of 1 means seen and 2 corrected.
TerrainCheckTool::TileCounts TerrainCheckTool::CountTiles() const {
  TileCounts c;
  c.total = static_cast<int>(analysis.tiles.size());
  for (const terrain::CheckTile& t : analysis.tiles) {
    const auto mark = checkState.tiles.find(terrain::TileKey(t.col, t.row));
    if (mark == checkState.tiles.end()) continue;
    c.seen += mark->second == 1;
    c.corrected += mark->second == 2;
  }
  return c;
}

// Leaves the current tile marked, picks the first unmarked one in TileOrder, saves and moves the
// view there. While the terrain or the search is missing it only starts what is needed and says
// so; the operator has to ask again.
void TerrainCheckTool::NextTile(const Notify& notify) {
  windowOpen = true;
  if (!terrain) {
    std::error_code ec;
    const bool made = !folder.empty() && fs::exists(terrain::DtmTifPath(folder), ec);
    if (made && !job) StartLoad();
    if (notify) notify(Translate(made ? "terraincheck.analysing" : "lmtr.terrain.need_dtm"));
    return;
  }
  // A correction or a reload running meanwhile does not hold up the walk:
  // only a missing result or a search still under way does.
  if (!analysisDone || analysisJob) {
    StartAnalysis();
    if (notify) notify(Translate("terraincheck.analysing"));
    return;
  }
  std::string& current = checkState.current;
  // A tile without a mark becomes seen when the walk leaves it; one already marked 2 by a
  // correction keeps that mark.
  if (!current.empty() && !checkState.tiles.count(current)) checkState.tiles[current] = 1;  // seen
  std::string next;
  for (const std::string& key : TileOrder()) {
    if (key != current && !checkState.tiles.count(key)) {
      next = key;
      break;
    }
  }
  // current refers to the field in checkState, so this assignment is what the next line saves.
  // When no tile is left it becomes empty and no tile is outlined.
  current = next;
  SaveCheckState();
  if (next.empty()) {
    if (notify) notify(Translate("lmtr.terrain.all_seen"));
    LogInfo("[terrain] all tiles seen");
    return;
  }
  int column = 0, row = 0;
  const double side = checkState.tileM;
  // The key holds column and row: "3,-2" with a side of 100 shows x from 300 to 400 and y from
  // -200 to -100.
  if (std::sscanf(next.c_str(), "%d,%d", &column, &row) == 2 && host.focus)
    host.focus(column * side, row * side, (column + 1) * side, (row + 1) * side, "terrain tile");
  // The tile just opened has no mark yet, hence the 1 added below: with 4 seen and 2 corrected it
  // is number 7.
  const TileCounts c = CountTiles();
  if (notify) notify(TranslateFormat("terraincheck.at_tile_fmt", c.seen + c.corrected + 1, c.total));
  LogInfo("[terrain] tile %s (%d of %d)", next.c_str(), c.seen + c.corrected + 1, c.total);
}

// The island is remembered by name and stays in analysis; OpenIslands leaves it out from now on,
// so no new search is needed.
void TerrainCheckTool::KeepIsland(const terrain::TerrainIsland& island, const Notify& notify) {
  checkState.kept.insert(island.name);
  SaveCheckState();
  LogInfo("[terrain] island kept as terrain: %s", island.name.c_str());
  if (notify) notify(Translate("terraincheck.island_kept"));
}

void TerrainCheckTool::CorrectIsland(const terrain::TerrainIsland& island, const Notify& notify) {
  // The island's bounds grown by one cell on every side, so that the rebuild
  // reaches the ground around it; queued like any fence while a job runs.
  const double m = terrain && terrain->cellSize > 0 ? terrain->cellSize : 0.5;
  terrain::DtmFence fence;
  fence.origin = "island";
  // With cells of 0.5 m, an island from x = 10 to 14 gets a fence from 9.5 to 14.5.
  fence.ring = {{island.minX - m, island.minY - m}, {island.maxX + m, island.minY - m},
                {island.maxX + m, island.maxY + m}, {island.minX - m, island.maxY + m}};
  LogInfo("[terrain] island %s corrected (%.1f m, %.0f m2)", island.name.c_str(), island.heightM, island.areaM2);
  AddFences({fence}, notify);
}

// Works as a switch: while a trace is running, a second call ends it and drops its points.
void TerrainCheckTool::BeginFence(const Notify& notify) {
  std::error_code ec;
  if (fenceTrace.tracing) {
    fenceTrace.Cancel();
    fenceTrace.Clear();
    if (notify) notify(Translate("dtmfence.stopped"));
    return;
  }
  if (folder.empty() || !fs::exists(terrain::DtmTifPath(folder), ec)) {
    if (notify) notify(Translate("lmtr.terrain.need_dtm"));
    return;
  }
  // Closed polylines selected in the drawing are corrected at once, no trace.
  std::vector<terrain::DtmFence> selected;
  if (host.selectedPolylines) {
    for (std::vector<std::array<double, 2>>& ring : host.selectedPolylines()) {
      // Fewer than three points enclose no area.
      if (ring.size() < 3) continue;
      terrain::DtmFence fence;
      fence.origin = "cad";
      fence.ring = std::move(ring);
      selected.push_back(std::move(fence));
    }
  }
  // Handing the selected polylines over replaces the trace, so the function ends here without
  // arming one.
  if (!selected.empty()) {
    LogInfo("[terrain] %zu selected closed polylines as fences", selected.size());
    if (notify) notify(TranslateFormat("lmtr.terrain.polylines_fmt", static_cast<int>(selected.size())));
    AddFences(selected, notify);
    return;
  }
  // The host leaves its oblique view and its own area trace first.
  if (host.prepareTrace) host.prepareTrace();
  fenceTrace.BeginTrace();
  if (notify) notify(Translate("dtmfence.armed"));
  LogInfo("[terrain] fence armed");
}

// Called from Update on each pass and acts only on a closed trace of at least three points. The
// heights of the points are dropped, as a fence is a plan outline.
void TerrainCheckTool::CloseTracedFence(const Notify& notify) {
  if (!fenceTrace.closed || fenceTrace.vertices.size() < 3) return;
  terrain::DtmFence fence;
  fence.origin = "view";
  for (const base::Vec3& v : fenceTrace.vertices) fence.ring.push_back({v.x, v.y});
  LogInfo("[terrain] fence closed with %zu vertices", fence.ring.size());
  // The trace stays armed for the next area until the operator stops it.
  fenceTrace.Clear();
  fenceTrace.BeginTrace();
  AddFence(fence, notify);
}

void TerrainCheckTool::AddFence(const terrain::DtmFence& fence, const Notify& notify) { AddFences({fence}, notify); }

// Fences are queued first and then taken up at once if no job is running; otherwise Poll or Update
// takes them up later. Without a dtm.tif or with an unreadable fences file nothing is queued.
void TerrainCheckTool::AddFences(const std::vector<terrain::DtmFence>& added, const Notify& notify) {
  if (added.empty()) return;
  std::error_code ec;
  if (folder.empty() || !fs::exists(terrain::DtmTifPath(folder), ec)) {
    if (notify) notify(Translate("lmtr.terrain.need_dtm"));
    return;
  }
  if (fencesUnreadable) {
    if (notify) notify(Translate("dtmfence.read_failed"));
    return;
  }
  pendingFences.insert(pendingFences.end(), added.begin(), added.end());
  TakePendingFence(notify);
}

// The waiting fences all go into a single job: with 4 recorded and 2 waiting, the job gets 6 with
// 2 counted as new. New ones must stand at the end, since the job tests the tail of the list for
// terrain inside.
void TerrainCheckTool::TakePendingFence(const Notify& notify) {
  (void)notify;
  if (pendingFences.empty() || job) return;
  std::vector<terrain::DtmFence> all = fences;
  const int added = static_cast<int>(pendingFences.size());
  all.insert(all.end(), pendingFences.begin(), pendingFences.end());
  pendingFences.clear();
  StartCorrect(std::move(all), added);
}

namespace {
// Removing corrections needs some and no job writing the terrain; else says why.
bool CanRemoveFences(bool any, bool busy, const TerrainCheckTool::Notify& notify) {
  // Having no corrections is reported ahead of a running job, and a null result means that removal
  // may go on.
  const char* why = !any ? "dtmfence.none" : busy ? "dtmfence.busy_writing" : nullptr;
  if (why && notify) notify(Translate(why));
  return why == nullptr;
}
}  // namespace

// Removing the last remaining fence puts the original files back; with more left, the shorter list
// is run again on the original. The list itself changes in Poll, so a job that fails or is stopped
// leaves the correction recorded.
void TerrainCheckTool::UndoLastFence(const Notify& notify) {
  if (!CanRemoveFences(!fences.empty(), job != nullptr, notify)) return;
  std::vector<terrain::DtmFence> rest(fences.begin(), fences.end() - 1);
  if (rest.empty()) {
    StartRestore();
    return;
  }
  // No new fences, so none is tested or refused, and Poll words its message for a rewrite.
  StartCorrect(std::move(rest), 0);
  if (notify) notify(Translate("dtmfence.undone"));
}

void TerrainCheckTool::RemoveAllFences(const Notify& notify) {
  if (CanRemoveFences(!fences.empty(), job != nullptr, notify)) StartRestore();
}

// Writes down how the check stands now, whether or not tiles or islands are still open.
void TerrainCheckTool::CloseCheck(const Notify& notify) {
  const TileCounts c = CountTiles();
  terrain::CheckDoneRecord done;
  done.tiles = c.total;
  done.seen = c.seen;
  done.corrected = c.corrected;
  done.islandsLeft = static_cast<int32_t>(OpenIslands().size());
  done.corrections = static_cast<int32_t>(fences.size());
  std::string error;
  if (folder.empty() || !terrain::WriteCheckDone(folder / "terrain_check_done.json", done, error)) {
    LogError("terrain", "check not closed: %s", folder.empty() ? "no terrain folder" : error.c_str());
    if (notify) notify(Translate("terraincheck.done_failed"));
    return;
  }
  // Makes DrawCheckSection read the record again, so the text below the button shows this closing.
  closedRecordLoaded = false;
  LogInfo("[terrain] check closed: %d seen, %d corrected of %d, %d corrections", done.seen, done.corrected,
          done.tiles, done.corrections);
  if (notify) notify(TranslateFormat("terraincheck.closed_fmt", done.seen, done.corrected, done.tiles, done.corrections));
}

// Takes over the finished job: joins its thread, hands over the raster and its stamp, updates the
// records for its kind and starts what has to follow.
void TerrainCheckTool::Poll(const Notify& notify) {
  if (!job || !job->done) return;
  if (job->thread.Running()) job->thread.Join();
  // Moved out so that job is empty from here on. The cases below may start a follow-up job, and
  // StartJob refuses while job is set.
  std::unique_ptr<TerrainCheckJob> j = std::move(job);
  auto say = [&notify](const std::string& text) {
    if (notify) notify(text);
  };
  if (!j->ok) {
    const bool stopped = j->error == "cancelled";
    LogInfo("[terrain] job %d %s after %.1f s: %s", static_cast<int>(j->kind), stopped ? "stopped" : "FAILED",
            j->elapsed, j->error.c_str());
    message = stopped ? Translate("dtmfence.cancelled") : TranslateFormat("lmtr.terrain.job_failed_fmt", j->error.c_str());
    say(message);
    // Waiting fences are dropped as well; otherwise stopping one correction would at once start
    // the next.
    pendingFences.clear();
    return;
  }
  terrain = j->raster;
  terrainStamp = j->stamp;
  // A new generation makes the present analysis stale, so a new search follows.
  ++terrainGeneration;
  const std::string dtm = terrain::DtmTifPath(folder).string();
  switch (j->kind) {
    case TerrainCheckJob::Read:
      LogInfo("[terrain] terrain read: %dx%d cells of %.2f m in %.1f s", terrain->width, terrain->height,
              terrain->cellSize, j->elapsed);
      if (!fences.empty() && fencesFile == dtm && fencesStamp == 0) {
        // Recorded before the stamp was kept: this is the file written with them.
        fencesStamp = j->stamp;
        SaveFences();
      } else if (!fences.empty() && (fencesFile != dtm || j->stamp != fencesStamp)) {
        // The stamp on disk differs from the recorded one, so StartJob will copy the file now
        // there as the new original before the corrections go onto it.
        LogInfo("[terrain] terrain not ours (written %lld, file %lld): the %zu recorded corrections applied again",
                static_cast<long long>(fencesStamp), static_cast<long long>(j->stamp), fences.size());
        say(TranslateFormat("lmtr.terrain.reapplied_fmt", static_cast<int>(fences.size())));
        StartCorrect(fences, 0);
      }
      break;
    case TerrainCheckJob::Filter:
      LogInfo("[terrain] terrain filtered and saved: %dx%d cells in %.1f s", terrain->width, terrain->height,
              j->elapsed);
      TerrainRewritten();
      say(Translate("lmtr.terrain.dtm_made"));
      // The filter has written a terrain without corrections, so the recorded ones are run on it
      // again.
      if (!fences.empty()) StartCorrect(fences, 0);
      break;
    case TerrainCheckJob::Restore:
      // The original is back on disk, so the list is emptied together with the file name and stamp
      // that tied it to a corrected terrain.
      fences.clear();
      fencesFile.clear();
      fencesStamp = 0;
      SaveFences();
      LogInfo("[terrain] all corrections removed, original terrain put back (%.1f s)", j->elapsed);
      TerrainRewritten();
      message = Translate("dtmfence.all_removed");
      say(message);
      break;
    case TerrainCheckJob::Correct: {
      // With 3 new fences and 1 refused, 2 were applied. After an undo or a rerun both numbers are
      // 0.
      const int applied = j->newCount - static_cast<int>(j->refused.size());
      // The job's list no longer holds the refused fences, so they are not recorded.
      fences = j->fences;
      fencesFile = dtm;
      // Recording the stamp of the file just written is what lets a later read recognise it as
      // already corrected.
      fencesStamp = j->stamp;
      SaveFences();
      LogInfo("[terrain] %zu corrections on the original, %d new, %zu refused (no terrain inside): cells inside %zu, "
              "rebuilt %zu, changed %zu, no border %zu; dtm.tif written in %.1f s",
              fences.size(), applied, j->refused.size(), j->counts.insideCells, j->counts.rebuiltCells, j->counts.changedCells,
              j->counts.noBorderCells, j->elapsed);
      TerrainRewritten();
      // The square being looked at is the one corrected.
      if (applied > 0 && !checkState.current.empty()) {
        checkState.tiles[checkState.current] = 2;
        SaveCheckState();
      }
      // The "outside" message is for the case where new fences were drawn and not one of them held
      // any terrain.
      if (j->refused.empty() || applied > 0) {
        message = j->newCount <= 0 ? TranslateFormat("lmtr.terrain.rewritten_fmt", static_cast<int>(fences.size()))
                                   : TranslateFormat("lmtr.terrain.applied_fmt", applied,
                                                     static_cast<int>(fences.size()),
                                                     static_cast<int>(j->counts.rebuiltCells));
      } else {
        message = Translate("dtmfence.outside");
      }
      say(message);
      break;
    }
    case TerrainCheckJob::Analyse:
      break;
  }
  // A case above may already have started a job; the waiting fences then stay queued until it is
  // done.
  if (!job && !pendingFences.empty()) TakePendingFence(notify);
  // While a further job runs the search is held back, since its terrain is about to be replaced.
  if (!job) StartAnalysis();
}

// Takes over a finished search, along with the generation and settings it was made with.
void TerrainCheckTool::PollAnalysis(const Notify& notify) {
  if (!analysisJob || !analysisJob->done) return;
  if (analysisJob->thread.Running()) analysisJob->thread.Join();
  const std::unique_ptr<TerrainCheckJob> j = std::move(analysisJob);
  // dtm.tif went away while the search ran: its terrain is no longer held,
  // and neither is a result about it.
  if (!terrain) return;
  analysis = j->analysis;
  // Set for a failed search too: its generation and settings are stored like those of a good one,
  // so the same search is not started again on each frame.
  analysisDone = true;
  analysisGeneration = j->generation;
  // Taken from the job and not from checkState: if the operator changed a setting meanwhile,
  // AnalysisStale sees the difference and a new search follows.
  analysisTileSide = j->params.tileM;
  analysisStepMin = j->params.stepM;
  analysisAreaMax = j->params.maxAreaM2;
  if (!analysis.ok) {
    LogError("terrain", "check analysis failed: %s", analysis.error.c_str());
    if (notify) notify(Translate("terraincheck.analyse_failed"));
    // A failed search shows no squares and no islands.
    analysis = terrain::CheckAnalysis{};
    return;
  }
  LogInfo("[terrain] check: %zu tiles of %.0f m, %zu suspicious islands (%llu pieces) in %.0f ms",
          analysis.tiles.size(), j->params.tileM, analysis.islands.size(),
          static_cast<unsigned long long>(analysis.pieces), analysis.elapsedMs);
  // A search of the terrain that a job has replaced meanwhile is followed by
  // one of the terrain held now.
  if (!job) StartAnalysis();
}

// To be called after dtm.tif has been written, so that the host does not go on showing the old
// heights.
void TerrainCheckTool::TerrainRewritten() {
  if (!host.terrainChanged) return;
  host.terrainChanged(terrain::DtmTifPath(folder));
  // The host reads its DTM layer anew: the one it gave this frame is gone.
  host.dtm = nullptr;
}

// Notices a dtm.tif written or removed from outside, looking at most once a second. While a job
// runs it stays out of the way, because the job may itself be writing the file.
void TerrainCheckTool::WatchTerrainFile() {
  if (folder.empty() || job) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < nextFileCheck) return;
  nextFileCheck = now + std::chrono::seconds(1);
  const int64_t stamp = LastWriteStamp(terrain::DtmTifPath(folder));
  if (stamp != 0) {
    // The stamps are compared for difference and not for order, so an older file put in place is
    // noticed too. Nothing is loaded for a closed window without fences.
    if ((windowOpen || !fences.empty()) && (!terrain || stamp != terrainStamp)) StartLoad();
  } else if (terrain) {
    // With the file gone, the terrain and the result about it are dropped; a search still running
    // is discarded later by PollAnalysis.
    terrain.reset();
    analysis = terrain::CheckAnalysis{};
    analysisDone = false;
  }
}

// The order matters. Finished work is taken over first, so a fence closed in this frame can start
// at once. Waiting fences come before the file watch, which could otherwise take the job slot for
// a reload. Drawing comes last and shows the state just reached.
void TerrainCheckTool::Update(const Notify& notify) {
  Poll(notify);
  PollAnalysis(notify);
  CloseTracedFence(notify);
  TakePendingFence(notify);
  WatchTerrainFile();
  if (job) DrawJobWindow();
  if (windowOpen) DrawPanel(notify);
}

// Shows the phase and progress that the worker writes into its record. The stop button only sets a
// flag; the window stays until the job has ended and Poll has taken it.
void TerrainCheckTool::DrawJobWindow() {
  const ImGuiViewport* view = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(view->Pos.x + view->Size.x * 0.5f, view->Pos.y + view->Size.y * 0.12f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0));
  ImGui::SetNextWindowSize(ImVec2(26 * ImGui::GetFontSize(), 0));
  // ImGui takes the part from ### on as the window's identity, so a translated title does not make
  // it a new window.
  const std::string title = std::string(Translate("lmtr.terrain.job_title")) + "###TerrainJob";
  // A window of its own: never collapsed or resized, not kept in the layout.
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                           ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
#ifdef IMGUI_HAS_DOCK
  flags |= ImGuiWindowFlags_NoDocking;  // never docked into the panels of a docking build
#endif
  if (ImGui::Begin(title.c_str(), nullptr, flags)) {
    ImGui::TextWrapped("%s", Translate(job->phase.load()));
    const float progress = job->progress.load();
    if (progress < 0) {
      IndeterminateProgressBar(ImVec2(-1, 0), "");
    } else {
      ImGui::ProgressBar(std::clamp(progress, 0.0f, 1.0f), ImVec2(-1, 0));
    }
    if (ImGui::Button(Translate("lmtr.terrain.stop"))) job->stop = true;
  }
  ImGui::End();
}

namespace {

void CheckSection(const char* key) {
  ImGui::Separator();
  ImGui::TextUnformatted(Translate(key));
}

void Wrapped(const std::string& text) { ImGui::TextWrapped("%s", text.c_str()); }

// A small button that goes on the same line while it fits there.
bool SmallButtonInLine(const std::string& label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // The last flag of CalcTextSize leaves out the text after ##, which is not drawn either.
  const float width = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 2 * style.FramePadding.x;
  ImGui::SameLine();
  if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
  return ImGui::SmallButton(label.c_str());
}

}  // namespace

void TerrainCheckTool::DrawPanel(const Notify& notify) {
  const float em = ImGui::GetFontSize();
  ImGui::SetNextWindowSize(ImVec2(28 * em, 30 * em), ImGuiCond_FirstUseEver);
  // Focus is asked for once per OpenWindow; asking on each frame would keep taking it from the
  // other windows.
  if (focusWindow) {
    ImGui::SetNextWindowFocus();
    focusWindow = false;
  }
  const std::string title = std::string(Translate("lmtr.terrain.title")) + "###TerrainCheck";
  // ImGui clears this copy when the close button is pressed; it goes back into windowOpen after
  // End.
  bool open = windowOpen;
  if (ImGui::Begin(title.c_str(), &open)) {
    if (folder.empty()) {
      Wrapped(Translate("lmtr.terrain.no_layer"));
    } else {
      DrawPlanSection(notify);
      std::error_code ec;
      const bool dtmThere = fs::exists(terrain::DtmTifPath(folder), ec);
      CheckSection("lmtr.terrain.step_dtm");
      if (dtmThere) {
        Wrapped(terrain ? TranslateFormat("lmtr.terrain.dtm_ready_fmt", terrain->width, terrain->height,
                                          terrain->cellSize, static_cast<int>(fences.size()))
                        : Translate("lmtr.terrain.phase_read"));
      } else {
        Wrapped(Translate("lmtr.terrain.dtm_missing"));
        // Making the terrain needs the base cloud and a free job slot, the same conditions MakeDtm
        // tests.
        ImGui::BeginDisabled(!baseCloudLoaded || job != nullptr);
        if (ImGui::Button(Translate("lmtr.terrain.make_dtm"))) MakeDtm(notify);
        ImGui::EndDisabled();
        ShowKeyTooltip(baseCloudLoaded ? "lmtr.terrain.make_dtm_tip" : "lmtr.terrain.make_dtm_no_cloud");
      }
      CheckSection("lmtr.terrain.step_check");
      if (dtmThere)
        DrawCheckSection(notify);
      else
        Wrapped(Translate("lmtr.terrain.check_waits"));
      if (!message.empty()) Wrapped(message);
    }
  }
  // End belongs to Begin even when Begin returned false, as it does for a collapsed window.
  ImGui::End();
  windowOpen = open;
  // Closing the window stops a fence being traced.
  if (!open && fenceTrace.tracing) {
    fenceTrace.Cancel();
    fenceTrace.Clear();
  }
}

// Draws the walk through the tiles, the islands of the current tile, the fence tools, the search
// settings and the closing. It also starts a search when the result no longer fits, so an edited
// setting takes effect without a button.
void TerrainCheckTool::DrawCheckSection(const Notify& notify) {
  if (!terrain) {
    Wrapped(Translate("lmtr.terrain.phase_read"));
    return;
  }
  StartAnalysis();
  if (AnalysisStale()) {
    Wrapped(Translate("terraincheck.analysing"));
    // An older result stays on show while its replacement is worked out; before the first one
    // there is nothing to draw.
    if (!analysisDone) return;
  }
  const TileCounts c = CountTiles();
  Wrapped(TranslateFormat("terraincheck.summary_fmt", c.total, checkState.tileM, c.seen, c.corrected,
                          c.total - c.seen - c.corrected));
  const std::vector<const terrain::TerrainIsland*> open = OpenIslands();
  const int kept = static_cast<int>(checkState.kept.size());
  if (open.empty())
    Wrapped(kept > 0 ? TranslateFormat("terraincheck.no_islands_kept_fmt", kept) : Translate("terraincheck.no_islands"));
  else
    Wrapped(TranslateFormat("terraincheck.islands_fmt", static_cast<int>(open.size()), kept));
  // The button stays as long as a tile is unmarked, and also when the search gave no tiles at all.
  if (c.total < 1 || c.seen + c.corrected < c.total) {
    const std::string label =
        CheckButtonLabel(host.settings, checkState.current.empty() ? "terraincheck.start" : "terraincheck.next",
                         "terrain.next") +
        "##tcNext";
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.20f, 0.55f, 0.30f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.26f, 0.66f, 0.38f, 1));
    // The press is kept and acted on after the two colours have been popped, so that NextTile runs
    // with the normal style.
    const bool next = ImGui::Button(label.c_str());
    ImGui::PopStyleColor(2);
    ShowKeyTooltip("lmtr.terrain.next_tip");
    if (next) NextTile(notify);
  } else {
    Wrapped(Translate("lmtr.terrain.all_seen"));
  }
  // The suspicious patches of the square on show.
  if (!checkState.current.empty() && checkState.tileM > 0) {
    std::vector<const terrain::TerrainIsland*> here;
    // The tile of an island is found by rounding down, as in TileOrder, so both agree on which
    // tile an island belongs to.
    for (const terrain::TerrainIsland* is : open) {
      const std::string key = terrain::TileKey(static_cast<int32_t>(std::floor(is->centreX / checkState.tileM)),
                                               static_cast<int32_t>(std::floor(is->centreY / checkState.tileM)));
      if (key == checkState.current) here.push_back(is);
    }
    if (!here.empty()) {
      Wrapped(TranslateFormat("terraincheck.islands_here_fmt", static_cast<int>(here.size())));
      // The buttons only note the island, and the action follows after the loop, so the state is
      // not changed while its rows are being drawn.
      const terrain::TerrainIsland* toCorrect = nullptr;
      const terrain::TerrainIsland* toKeep = nullptr;
      for (size_t i = 0; i < here.size(); ++i) {
        const terrain::TerrainIsland& is = *here[i];
        // The buttons carry the same labels in each row; the island's name keeps their ImGui
        // identities apart.
        ImGui::PushID(is.name.c_str());
        // The sign of the height chooses the raised or the sunken wording, so the number itself is
        // shown without a sign.
        const std::string row =
            is.heightM > 0 ? TranslateFormat("terraincheck.island_up_fmt", static_cast<int>(i + 1), std::abs(is.heightM), is.areaM2)
                        : TranslateFormat("terraincheck.island_down_fmt", static_cast<int>(i + 1), std::abs(is.heightM),
                                          is.areaM2);
        // The overlap flag lets the two small buttons on the same row receive their clicks.
        if (ImGui::Selectable(row.c_str(), false, ImGuiSelectableFlags_AllowItemOverlap,
                              ImVec2(12 * ImGui::GetFontSize(), 0)) &&
            host.focus) {
          // The view leaves the island's own size free on each side, but at least 10 m: an island
          // 4 m wide is shown in 24 m, one 30 m wide in 90 m.
          const double wx = std::max(10.0, is.maxX - is.minX), wy = std::max(10.0, is.maxY - is.minY);
          host.focus(is.minX - wx, is.minY - wy, is.maxX + wx, is.maxY + wy, "terrain island");
        }
        ShowKeyTooltip("lmtr.terrain.island_row_tip");
        ImGui::SameLine();
        if (ImGui::SmallButton(Translate("terraincheck.island_correct"))) toCorrect = &is;
        ShowKeyTooltip("terraincheck.island_correct_tip");
        ImGui::SameLine();
        if (ImGui::SmallButton(Translate("terraincheck.island_keep"))) toKeep = &is;
        ShowKeyTooltip("terraincheck.island_keep_tip");
        ImGui::PopID();
      }
      if (toCorrect) {
        // A copy, because the pointer leads into the analysis and must not be relied on while the
        // action changes state.
        const terrain::TerrainIsland island = *toCorrect;
        CorrectIsland(island, notify);
      } else if (toKeep) {
        const terrain::TerrainIsland island = *toKeep;
        KeepIsland(island, notify);
      }
    }
  }
  ImGui::TextUnformatted(Translate("terraincheck.tools"));
  const std::string fenceLabel =
      CheckButtonLabel(host.settings, fenceTrace.tracing ? "lmtr.terrain.fence_stop" : "terraincheck.fence",
                       "terrain.fence") +
      "##tcFence";
  if (ImGui::SmallButton(fenceLabel.c_str())) BeginFence(notify);
  LogItemPlaceWhenMoved("[terrain] window: Correct an area at ", fenceButton);
  ShowKeyTooltip("lmtr.terrain.fence_tip");
  if (!fences.empty()) {
    // Undo and removal rewrite the terrain, so both are blocked while a job runs.
    ImGui::BeginDisabled(job != nullptr);
    if (SmallButtonInLine(Translate("terraincheck.undo_fence"))) UndoLastFence(notify);
    ShowKeyTooltip("lmtr.terrain.undo_tip");
    const std::string removeAll =
        std::string(TranslateFormat("terraincheck.remove_all_fmt", static_cast<int>(fences.size()))) +
        "##tcRemoveAllButton";
    if (SmallButtonInLine(removeAll)) ImGui::OpenPopup("##tcRemoveAll");
    ImGui::EndDisabled();
    // The question is drawn outside the disabled part and may still be open when a job starts;
    // RemoveAllFences tests for that itself.
    if (ImGui::BeginPopup("##tcRemoveAll")) {
      ImGui::TextUnformatted(Translate("terraincheck.remove_all_confirm"));
      if (ImGui::Button(Translate("terraincheck.remove_all_yes"))) {
        RemoveAllFences(notify);
        ImGui::CloseCurrentPopup();
      }
      ImGui::SameLine();
      if (ImGui::Button(Translate("terraincheck.remove_all_no"))) ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
  }
  if (ImGui::TreeNode("##tcSettings", "%s", Translate("terraincheck.islands_settings"))) {
    const float width = 5.5f * ImGui::GetFontSize();
    bool changed = false;
    // One input row; an edit in any of the three sets changed, so the limits and the saving below
    // are handled once.
    const auto field = [&](const char* label, const char* id, double* value, const char* format, const char* tip) {
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(Translate(label));
      ImGui::SameLine();
      ImGui::SetNextItemWidth(width);
      changed |= ImGui::InputDouble(id, value, 0, 0, format);
      ShowKeyTooltip(tip);
    };
    field("terraincheck.tile_side", "##tile", &checkState.tileM, "%.0f m", "terraincheck.tile_side_tip");
    field("terraincheck.step_min", "##step", &checkState.stepM, "%.2f m", "terraincheck.step_min_tip");
    field("terraincheck.area_max", "##area", &checkState.maxAreaM2, "%.0f m2", "terraincheck.area_max_tip");
    if (changed) {
      // Typed values are brought within limits before they are saved or used. The lower limit also
      // keeps the side above zero, as tile numbers are found by dividing by it.
      checkState.tileM = std::clamp(checkState.tileM, 10.0, 5000.0);
      checkState.stepM = std::clamp(checkState.stepM, 0.1, 100.0);
      checkState.maxAreaM2 = std::clamp(checkState.maxAreaM2, 10.0, 1000000.0);
      // Marks are stored by column and row, which mean another place on another grid: tile "2,3"
      // starts at (200, 300) with a side of 100 and at (100, 150) with 50. Kept islands go by name
      // and stay.
      if (checkState.tileM != analysisTileSide) {
        checkState.tiles.clear();
        checkState.current.clear();
      }
      SaveCheckState();
    }
    ImGui::TreePop();
  }
  if (ImGui::Button(Translate("lmtr.terrain.close_check"))) CloseCheck(notify);
  ShowKeyTooltip("lmtr.terrain.close_check_tip");
  // The record is read from disk once and not on each frame; OpenWindow and CloseCheck ask for a
  // new read.
  if (!closedRecordLoaded) {
    closedRecordLoaded = true;
    closedText.clear();
    terrain::CheckDoneRecord done;
    std::string error;
    if (terrain::ReadCheckDone(folder / "terrain_check_done.json", done, error))
      closedText = TranslateFormat("lmtr.terrain.closed_when_fmt", done.when.c_str(), done.seen, done.corrected,
                                   done.tiles, done.corrections);
  }
  if (!closedText.empty()) Wrapped(closedText);
}

// Draws the fences, the tiles with their marks, the current tile and the open islands over the
// plan. toScreen turns world coordinates into screen ones and answers false for a point it cannot
// place; the shape concerned is then left out.
void TerrainCheckTool::DrawPlanOverlay(ImDrawList* draw,
                                       const std::function<bool(double, double, float&, float&)>& toScreen,
                                       const float planRect[4]) const {
  if (!windowOpen || !draw || !toScreen) return;
  const ImU32 fenceColour = IM_COL32(60, 220, 255, 220), seenFill = IM_COL32(60, 200, 90, 55),
              correctedFill = IM_COL32(60, 220, 255, 60), tileLine = IM_COL32(230, 230, 230, 90),
              currentLine = IM_COL32(255, 220, 40, 255), raised = IM_COL32(255, 70, 60, 230),
              sunken = IM_COL32(80, 140, 255, 230);
  // The early return stands before this push, so the pop at the end always matches it.
  draw->PushClipRect(ImVec2(planRect[0], planRect[1]), ImVec2(planRect[2], planRect[3]), true);
  std::vector<ImVec2> screen;
  // A ring on the screen; false when a point cannot be mapped.
  const auto map = [&](const std::vector<std::array<double, 2>>& ring) {
    // One buffer serves all shapes, so its points have to be drawn before the next call of map or
    // square.
    screen.clear();
    for (const auto& p : ring) {
      float sx = 0, sy = 0;
      if (!toScreen(p[0], p[1], sx, sy)) return false;
      screen.push_back(ImVec2(sx, sy));
    }
    return true;
  };
  for (const terrain::DtmFence& fence : fences)
    if (fence.ring.size() >= 3 && map(fence.ring))
      draw->AddPolyline(screen.data(), static_cast<int>(screen.size()), fenceColour, ImDrawFlags_Closed, 1.5f);
  const double side = checkState.tileM;
  const auto square = [&](int32_t column, int32_t row) {
    // The corners go round the tile in order, as the quad calls need them.
    return map({{column * side, row * side},
                {(column + 1) * side, row * side},
                {(column + 1) * side, (row + 1) * side},
                {column * side, (row + 1) * side}});
  };
  if (analysisDone && side > 0) {
    for (const terrain::CheckTile& t : analysis.tiles) {
      if (!square(t.col, t.row)) continue;
      const auto mark = checkState.tiles.find(terrain::TileKey(t.col, t.row));
      if (mark != checkState.tiles.end() && (mark->second == 1 || mark->second == 2))
        draw->AddQuadFilled(screen[0], screen[1], screen[2], screen[3], mark->second == 1 ? seenFill : correctedFill);
      // Drawn after the fill, so the grid line stays visible on marked tiles.
      draw->AddQuad(screen[0], screen[1], screen[2], screen[3], tileLine, 1.0f);
    }
    int column = 0, row = 0;
    // Outlined after all the tiles, so the lines of its neighbours do not cover it. An empty
    // current does not parse and draws nothing.
    if (std::sscanf(checkState.current.c_str(), "%d,%d", &column, &row) == 2 && square(column, row))
      draw->AddQuad(screen[0], screen[1], screen[2], screen[3], currentLine, 2.5f);
    for (const terrain::TerrainIsland* island : OpenIslands()) {
      float sx = 0, sy = 0;
      if (toScreen(island->centreX, island->centreY, sx, sy))
        draw->AddCircle(ImVec2(sx, sy), 4.0f, island->heightM > 0 ? raised : sunken, 0, 2.0f);
    }
  }
  draw->PopClipRect();
}

// A step of at least 0.01 m set by the operator is used as it is. Otherwise one is proposed from
// the height range of the DTM, or of the DSM when there is no DTM, and 5 is the answer when no
// range is known.
double AutoBandStep(const AppSettings& settings, const cloudview::DsmRaster* dsm, const cloudview::DsmRaster* dtm) {
  if (settings.planBandStepM >= 0.01) return settings.planBandStepM;
  const cloudview::DsmRaster* layer = dtm ? dtm : dsm;
  double low = 0, high = 0;
  if (!layer || !layer->HeightRange(low, high)) return 5;
  return ProposedBandStep(low, high);
}

// Mixes path, address and cell count, so a layer that is loaded again or replaced normally gets
// another key and DrawBands rebuilds its grid.
int64_t PlanLayerKey(const cloudview::DsmRaster* layer) {
  if (!layer) return -1;
  const size_t h = std::hash<std::string>()(layer->path.string()) ^ (reinterpret_cast<uintptr_t>(layer) * 31u) ^
                   (layer->cells.size() << 7);
  // The top bit is cleared, so a real layer's key is never negative and cannot equal the -1 for no
  // layer.
  return static_cast<int64_t>(h & 0x7fffffffffffffffull);
}

// Answers whether the bands can stand in for the shaded picture in this frame; false also covers a
// picture still being prepared.
bool TerrainCheckTool::DrawBands(ImDrawList* draw, const cloudview::DsmRaster* layer, int which, int64_t layerKey,
                                 double interval, const std::function<bool(double, double, float&, float&)>& toScreen,
                                 const float planRect[4]) {
  // Keeps the index within the two layers, 0 for the DSM and 1 for the DTM.
  which &= 1;
  const char* name = which == 0 ? "DSM" : "DTM";
  BandLayer& b = bandLayers[which];
  DtmIsoBandsRenderer& r = bands[which];
  if (!layer) return false;
  if (layerKey != b.key) {
    const auto start = std::chrono::steady_clock::now();
    cloudview::DsmOverview grid;
    b = BandLayer{};
    // The key is stored before the grid is made, so a layer that cannot be reduced is not tried
    // again on each frame.
    b.key = layerKey;
    if (layer->Downsample(4194304, grid)) {
      b.heights = std::move(grid.cells);
      b.cols = grid.width;
      b.rows = grid.height;
      b.cellX = grid.cellWidth;
      b.cellY = grid.cellHeight;
      b.originX = grid.left;
      b.originY = grid.bottom;
    }
    LogInfo("[terrain] bands grid %s: %dx%d cells of %.2f m in %.0f ms", name, b.cols, b.rows, b.cellX,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  if (b.giveUp) return false;
  const bool readyNow = r.Update(b.heights, b.cols, b.rows, b.cellX, interval, static_cast<uint64_t>(b.key));
  // A status is logged when it changes; this code runs for each frame and would otherwise fill the
  // log.
  if (r.Status() != b.logged && r.Status() != "idle") {
    if (r.Status().rfind("failed", 0) == 0)
      LogError("terrain", "bands %s: %s", name, r.Status().c_str());
    else
      LogInfo("[terrain] bands %s %s", name, r.Status().c_str());
    b.logged = r.Status();
  }
  std::string& drawError = DtmIsoBandsRenderer::DrawError();
  if (!drawError.empty()) {
    LogError("terrain", "bands cannot be drawn: %s - the shaded picture instead", drawError.c_str());
    // The error text is shared by both renderers, so it is cleared once logged and both layers
    // stop trying until their BandLayer is replaced.
    drawError.clear();
    bandLayers[0].giveUp = bandLayers[1].giveUp = true;
    return false;
  }
  if (!readyNow) return false;
  // Without a draw list the call only asks whether the bands are ready.
  if (!draw) return true;
  float corners[6];
  // World y grows upwards from originY: 100 rows of 2 m from 500 put the top edge at 700.
  const double top = b.originY + b.rows * b.cellY, right = b.originX + b.cols * b.cellX;
  // Top left, top right and bottom left are enough to place the grid; the fourth corner follows
  // from them.
  if (!toScreen(b.originX, top, corners[0], corners[1]) || !toScreen(right, top, corners[2], corners[3]) ||
      !toScreen(b.originX, b.originY, corners[4], corners[5]))
    return false;
  r.Draw(draw, corners, planRect, 1.0f);
  std::string cost;
  if (DtmIsoBandsRenderer::CostText(cost)) LogInfo("[terrain] bands cost %s", cost.c_str());
  return true;
}

// Drops the prepared pictures and grids of both layers, so the next DrawBands call builds them
// anew.
void TerrainCheckTool::ResetBands() {
  for (int i = 0; i < 2; ++i) {
    bands[i].Reset();
    bandLayers[i] = BandLayer{};
  }
}

// Leaves exactly one of the two layers on show, which needs both to be loaded.
void TerrainCheckTool::FlickerDsmDtm(const Notify& notify) {
  if (!host.dsm || !host.dtm) {
    if (notify) notify(Translate("lmtr.terrain.flicker_need"));
    return;
  }
  if (!host.settings) return;
  AppSettings& s = *host.settings;
  // The DSM comes up only when the DTM is shown alone. With both or neither shown, the first press
  // gives the DTM and the next one the DSM.
  const bool toDsm = s.planShowDtm && !s.planShowDsm;
  s.planShowDsm = toDsm;
  s.planShowDtm = !toDsm;
  if (host.layersChanged) host.layersChanged();
  if (host.settingsChanged) host.settingsChanged("plan: DSM / DTM switched");
  if (notify) notify(Translate(toDsm ? "lmtr.terrain.shown_dsm" : "lmtr.terrain.shown_dtm"));
}

// Adds the action's shortcut in brackets when one is set. It is looked up at each call, so a
// changed shortcut appears at once.
std::string CheckButtonLabel(const AppSettings* settings, const char* textKey, const char* actionId) {
  std::string label = Translate(textKey);
  if (!settings) return label;
  const KeyBinding binding = settings->EffectiveBinding(actionId);
  if (binding.key != kKeyNone) label += " (" + BindingText(binding) + ")";
  return label;
}

// Edits the host's settings directly and then reports the change through settingsChanged; without
// settings the section is left out.
void TerrainCheckTool::DrawPlanSection(const Notify& notify) {
  if (!host.settings) return;
  AppSettings& s = *host.settings;
  // The tip must also show on a disabled button, since the switch between the layers is disabled
  // while one of them is missing.
  const auto tip = [](const char* key) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", Translate(key));
  };
  ImGui::TextUnformatted(Translate("lmtr.terrain.view"));
  if (ImGui::Checkbox(Translate("lmtr.terrain.bands"), &s.planBands)) {
    if (host.settingsChanged) host.settingsChanged("plan: elevation bands");
    // The layers are announced as changed only when the bands are switched on.
    if (s.planBands && host.layersChanged) host.layersChanged();
  }
  tip("lmtr.terrain.bands_tip");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(5 * ImGui::GetFontSize());
  const std::string stepLabel = std::string(Translate("lmtr.terrain.band_step")) + "##bandStep";
  if (ImGui::InputDouble(stepLabel.c_str(), &s.planBandStepM, 0, 0, "%.2f m")) {
    // 0 is allowed: a step below 0.01 means that one is proposed from the heights, which is then
    // shown beside the field.
    s.planBandStepM = std::clamp(s.planBandStepM, 0.0, 1000.0);
    if (host.settingsChanged) host.settingsChanged("plan: bands interval");
  }
  tip("lmtr.terrain.band_step_tip");
  if (s.planBandStepM < 0.01) {
    AppSettings proposal = s;
    proposal.planBandStepM = 0;
    ImGui::SameLine();
    ImGui::TextUnformatted(TranslateFormat("lmtr.terrain.band_auto_fmt", AutoBandStep(proposal, host.dsm, host.dtm)));
  }
  ImGui::BeginDisabled(!(host.dsm && host.dtm));
  const std::string flicker = CheckButtonLabel(&s, "terraincheck.flicker", "terrain.flicker") + "##flicker";
  if (ImGui::Button(flicker.c_str())) FlickerDsmDtm(notify);
  ImGui::EndDisabled();
  tip("lmtr.terrain.flicker_tip");
  ImGui::SameLine();
  // A layer counts as shown when its setting is on and it is really there; with both on, the DTM
  // is named.
  const char* shown = s.planShowDtm && host.dtm   ? "lmtr.terrain.shown_dtm"
                      : s.planShowDsm && host.dsm ? "lmtr.terrain.shown_dsm"
                                                  : "lmtr.terrain.shown_none";
  ImGui::TextUnformatted(Translate(shown));
  ImGui::Separator();
}

}  // namespace lumetra
