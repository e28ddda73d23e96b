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

namespace lumetra {

namespace fs = std::filesystem;

TerrainCheckTool::~TerrainCheckTool() { Join(); }

void TerrainCheckTool::Join() {
  if (!job) return;
  job->stop = true;
  if (job->thread.joinable()) job->thread.join();
  job.reset();
}

void TerrainCheckTool::Reset() {
  Join();
  folder.clear();
  windowOpen = false;
  terrain.reset();
  fences.clear();
  pendingFences.clear();
  fenceTrace.Cancel();
  fenceTrace.Clear();
  fencesUnreadable = false;
  checkState = terrain::TerrainCheckState{};
  analysis = terrain::TerrainCheckAnalysis{};
  analysisDone = false;
  message.clear();
}

void TerrainCheckTool::SetFolder(const fs::path& f, bool baseCloud) {
  baseCloudLoaded = baseCloud;
  if (f == folder) return;
  const bool wasOpen = windowOpen;
  Reset();
  windowOpen = wasOpen && !f.empty();
  folder = f;
  if (folder.empty()) return;
  terrain::DtmFenceFile file;
  std::string error;
  if (terrain::ReadDtmFences(folder / "dtm_fences.json", file, error)) {
    fences = file.fences;
  } else {
    LogError("terrain", "fences %s: %s", (folder / "dtm_fences.json").string().c_str(), error.c_str());
    fencesUnreadable = true;
  }
  if (!terrain::ReadCheckState(folder / "terrain_check.json", checkState, error)) {
    LogError("terrain", "check state %s: %s", (folder / "terrain_check.json").string().c_str(), error.c_str());
    checkState = terrain::TerrainCheckState{};
  }
  LogInfo("[terrain] layer %s: %zu corrections, %zu tiles marked", folder.string().c_str(), fences.size(),
          checkState.tiles.size());
}

void TerrainCheckTool::OpenWindow() {
  windowOpen = true;
  LogInfo("[terrain] check window opened on %s", folder.string().c_str());
  if (!terrain && !job && !folder.empty()) StartLoad();
}

bool TerrainCheckTool::SaveCheckState() {
  std::string error;
  if (folder.empty() || !terrain::WriteCheckState(folder / "terrain_check.json", checkState, error)) {
    LogError("terrain", "check state not saved: %s", error.c_str());
    return false;
  }
  return true;
}

void TerrainCheckTool::StartLoad() {
  if (job) return;
  job = std::make_unique<TerrainCheckJob>();
  TerrainCheckJob* j = job.get();
  j->kind = TerrainCheckJob::Load;
  j->raster = std::make_shared<terrain::GroundDtmRaster>();
  const fs::path f = folder;
  const bool readSaved = terrain::SavedTerrainIsCurrent(f);
  LogInfo("[terrain] check: %s on %s", readSaved ? "saved terrain read" : "no current saved terrain, ground filtered",
          f.string().c_str());
  j->thread = std::thread([j, f, readSaved] {
    if (readSaved) {
      if (!terrain::LoadSavedTerrain(f, *j->raster, {}, &j->stop, j->error)) j->raster.reset();
    } else {
      // The ground of the cloud on screen, filtered as a dry run and saved
      // beside the cloud: the check and its corrections work on that terrain.
      const clouds::GroundFilterResult filtered = clouds::FilterGroundToDtm(f, *j->raster, {}, &j->stop);
      if (!filtered.ok) {
        if (!filtered.cancelled) j->error = filtered.message;
        j->raster.reset();
      } else {
        std::string error;
        if (!terrain::SaveTerrain(f, *j->raster, {}, &j->stop, error))
          LogInfo("[terrain] the filtered terrain was not saved: %s", error.c_str());
      }
    }
    j->done = true;
  });
}

void TerrainCheckTool::StartAnalysis() {
  if (job || !terrain) return;
  job = std::make_unique<TerrainCheckJob>();
  TerrainCheckJob* j = job.get();
  j->kind = TerrainCheckJob::Analyse;
  j->raster = terrain;
  const terrain::TerrainCheckState s = checkState;
  j->thread = std::thread([j, s] {
    j->analysis = terrain::AnalyseTerrainIslands(*j->raster, s.tileSide, s.stepMin, s.areaMax);
    j->done = true;
  });
}

std::vector<const terrain::TerrainIsland*> TerrainCheckTool::OpenIslands() const {
  std::vector<const terrain::TerrainIsland*> out;
  for (const auto& i : analysis.islands)
    if (!checkState.kept.count(i.name)) out.push_back(&i);
  return out;
}

std::vector<std::string> TerrainCheckTool::TileOrder() const {
  const double side = checkState.tileSide;
  std::map<std::pair<int32_t, int32_t>, int> islandsIn;
  if (side > 0) {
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
    const auto found = islandsIn.find({t.column, t.row});
    tiles.push_back({t.column, t.row, found == islandsIn.end() ? 0 : found->second});
  }
  std::stable_sort(tiles.begin(), tiles.end(), [](const Tile& a, const Tile& b) {
    if (a.islands != b.islands) return a.islands > b.islands;
    if (a.row != b.row) return a.row > b.row;
    return a.row % 2 != 0 ? a.column > b.column : a.column < b.column;
  });
  std::vector<std::string> keys;
  keys.reserve(tiles.size());
  for (const Tile& t : tiles) keys.push_back(terrain::TileKey(t.column, t.row));
  return keys;
}

TerrainCheckTool::TileCounts TerrainCheckTool::CountTiles() const {
  TileCounts c;
  c.total = static_cast<int>(analysis.tiles.size());
  for (const terrain::CheckTile& t : analysis.tiles) {
    const auto mark = checkState.tiles.find(terrain::TileKey(t.column, t.row));
    if (mark == checkState.tiles.end()) continue;
    c.seen += mark->second == 1;
    c.corrected += mark->second == 2;
  }
  return c;
}

void TerrainCheckTool::NextTile(const Notify& notify) {
  windowOpen = true;
  if (!terrain) {
    std::error_code ec;
    const bool made = !folder.empty() && fs::exists(terrain::DtmTifPath(folder), ec);
    if (made && !job) StartLoad();
    if (notify) notify(Translate(made ? "terraincheck.analysing" : "lmtr.terrain.need_dtm"));
    return;
  }
  if (!analysisDone || job) {
    StartAnalysis();
    if (notify) notify(Translate("terraincheck.analysing"));
    return;
  }
  std::string& current = checkState.current;
  if (!current.empty() && !checkState.tiles.count(current)) checkState.tiles[current] = 1;  // seen
  std::string next;
  for (const std::string& key : TileOrder()) {
    if (key != current && !checkState.tiles.count(key)) {
      next = key;
      break;
    }
  }
  current = next;
  SaveCheckState();
  if (next.empty()) {
    if (notify) notify(Translate("lmtr.terrain.all_seen"));
    LogInfo("[terrain] all tiles seen");
    return;
  }
  int column = 0, row = 0;
  const double side = checkState.tileSide;
  if (std::sscanf(next.c_str(), "%d,%d", &column, &row) == 2 && host.focus)
    host.focus(column * side, row * side, (column + 1) * side, (row + 1) * side, "terrain tile");
  const TileCounts c = CountTiles();
  if (notify) notify(TranslateFormat("terraincheck.at_tile_fmt", c.seen + c.corrected + 1, c.total));
  LogInfo("[terrain] tile %s (%d of %d)", next.c_str(), c.seen + c.corrected + 1, c.total);
}

void TerrainCheckTool::KeepIsland(const terrain::TerrainIsland& island, const Notify& notify) {
  checkState.kept.insert(island.name);
  SaveCheckState();
  LogInfo("[terrain] island kept as terrain: %s", island.name.c_str());
  if (notify) notify(Translate("terraincheck.island_kept"));
}

void TerrainCheckTool::CorrectIsland(const terrain::TerrainIsland& island, const Notify& notify) {
  if (job || !terrain) return;
  if (fencesUnreadable) {
    if (notify) notify(Translate("terraincheck.fences_unreadable"));
    return;
  }
  const double m = terrain->cellSize > 0 ? terrain->cellSize : 0.5;
  terrain::DtmFence fence;
  fence.origin = "island";
  fence.ring = {{island.minX - m, island.minY - m}, {island.maxX + m, island.minY - m},
                {island.maxX + m, island.maxY + m}, {island.minX - m, island.maxY + m}};
  StartCorrect(fence);
}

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
  fenceTrace.BeginTrace();
  if (notify) notify(Translate("dtmfence.armed"));
  LogInfo("[terrain] fence armed");
}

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

void TerrainCheckTool::AddFence(const terrain::DtmFence& fence, const Notify& notify) {
  std::error_code ec;
  if (folder.empty() || !fs::exists(terrain::DtmTifPath(folder), ec)) {
    if (notify) notify(Translate("lmtr.terrain.need_dtm"));
    return;
  }
  if (fencesUnreadable) {
    if (notify) notify(Translate("dtmfence.read_failed"));
    return;
  }
  pendingFences.push_back(fence);
  TakePendingFence(notify);
}

void TerrainCheckTool::TakePendingFence(const Notify& notify) {
  (void)notify;
  if (pendingFences.empty() || job) return;
  if (!terrain) {
    StartLoad();  // the correction follows once the terrain is read
    return;
  }
  const terrain::DtmFence fence = pendingFences.front();
  pendingFences.erase(pendingFences.begin());
  StartCorrect(fence);
}

void TerrainCheckTool::StartCorrect(const terrain::DtmFence& fence) {
  job = std::make_unique<TerrainCheckJob>();
  TerrainCheckJob* j = job.get();
  j->kind = TerrainCheckJob::Correct;
  j->fence = fence;
  j->raster = std::make_shared<terrain::GroundDtmRaster>(*terrain);
  const fs::path f = folder;
  j->thread = std::thread([j, f] {
    // The original terrain is copied aside once, before its first correction.
    std::error_code ec;
    for (const fs::path& p : {terrain::DtmTifPath(f), terrain::DtmMaskTifPath(f)}) {
      const fs::path copy = terrain::UncorrectedCopyPath(p);
      if (fs::exists(p, ec) && !fs::exists(copy, ec) && !fs::copy_file(p, copy, ec)) {
        j->error = "cannot keep a copy of " + p.filename().string() + ": " + ec.message();
        j->done = true;
        return;
      }
    }
    j->counts = terrain::FillDtmFences(*j->raster, {j->fence}, std::nullopt, &j->stop);
    if (!j->counts.cancelled) terrain::SaveTerrain(f, *j->raster, {}, &j->stop, j->error);
    j->done = true;
  });
}

void TerrainCheckTool::Poll(const Notify& notify) {
  if (!job || !job->done) return;
  if (job->thread.joinable()) job->thread.join();
  std::unique_ptr<TerrainCheckJob> j = std::move(job);
  switch (j->kind) {
    case TerrainCheckJob::Load:
      if (j->raster) {
        terrain = j->raster;
        StartAnalysis();
      } else {
        message = TranslateFormat("terraincheck.load_failed", j->error.c_str());
        LogError("terrain", "load: %s", j->error.c_str());
        pendingFences.clear();  // nothing to correct them on
      }
      break;
    case TerrainCheckJob::Analyse:
      analysis = j->analysis;
      analysisDone = true;
      if (!analysis.ok) {
        LogError("terrain", "check analysis failed: %s", analysis.error.c_str());
        if (notify) notify(Translate("terraincheck.analyse_failed"));
        break;
      }
      LogInfo("[terrain] check: %zu tiles of %.0f m, %zu suspicious islands (%llu pieces) in %.0f ms",
              analysis.tiles.size(), checkState.tileSide, analysis.islands.size(),
              static_cast<unsigned long long>(analysis.pieces), analysis.elapsedMs);
      break;
    case TerrainCheckJob::Correct:
      if (!j->error.empty()) {
        message = TranslateFormat("terraincheck.correct_failed", j->error.c_str());
        LogError("terrain", "correct: %s", j->error.c_str());
        break;
      }
      terrain = j->raster;
      fences.push_back(j->fence);
      {
        terrain::DtmFenceFile file{fences, terrain::DtmTifPath(folder).string(), 0};
        std::string error;
        if (!terrain::WriteDtmFences(folder / "dtm_fences.json", file, error))
          LogError("terrain", "fences not saved: %s", error.c_str());
      }
      const std::array<double, 2> centre{(j->fence.ring[0][0] + j->fence.ring[2][0]) / 2,
                               (j->fence.ring[0][1] + j->fence.ring[2][1]) / 2};
      checkState.tiles[terrain::TileKey(static_cast<int32_t>(std::floor(centre[0] / checkState.tileSide)),
                                        static_cast<int32_t>(std::floor(centre[1] / checkState.tileSide)))] = 2;
      SaveCheckState();
      message = TranslateFormat("terraincheck.corrected", static_cast<int>(j->counts.rebuilt));
      LogInfo("[terrain] corrected: %zu cells rebuilt, %zu changed", j->counts.rebuilt, j->counts.changed);
      if (notify) notify(message);
      StartAnalysis();
      break;
  }
}

void TerrainCheckTool::Update(const Notify& notify) {
  Poll(notify);
  CloseTracedFence(notify);
  TakePendingFence(notify);
  if (windowOpen) Draw(notify);
}

void TerrainCheckTool::Draw(const Notify& notify) {
  const std::string title = std::string(Translate("terraincheck.title")) + "##TerrainCheck";
  ImGui::SetNextWindowSize(ImVec2(34 * ImGui::GetFontSize(), 0), ImGuiCond_FirstUseEver);
  if (!ImGui::Begin(title.c_str(), &windowOpen)) {
    ImGui::End();
    return;
  }
  DrawPlanSection(notify);
  const bool busy = job != nullptr;
  if (!folder.empty()) {
    const std::string label =
        std::string(Translate(fenceTrace.tracing ? "lmtr.terrain.fence_stop" : "terraincheck.fence")) + "##tcFence";
    if (ImGui::SmallButton(label.c_str())) BeginFence(notify);
    if (!fences.empty()) {
      ImGui::SameLine();
      ImGui::TextUnformatted(TranslateFormat("terraincheck.fence_count", static_cast<int>(fences.size())));
    }
  }
  if (folder.empty()) {
    ImGui::TextWrapped("%s", Translate("lmtr.terrain.need_dtm"));
  } else if (!terrain) {
    ImGui::TextWrapped("%s", busy ? Translate("terraincheck.analysing") : message.c_str());
    if (!busy && ImGui::Button(Translate("lmtr.contours.ground_run"))) StartLoad();
  } else {
    ImGui::BeginDisabled(busy);
    ImGui::PushItemWidth(7 * ImGui::GetFontSize());
    bool changed = ImGui::InputDouble(Translate("terraincheck.tile"), &checkState.tileSide, 0, 0, "%.0f");
    changed |= ImGui::InputDouble(Translate("terraincheck.step"), &checkState.stepMin, 0, 0, "%.2f");
    changed |= ImGui::InputDouble(Translate("terraincheck.area"), &checkState.areaMax, 0, 0, "%.0f");
    ImGui::PopItemWidth();
    if (changed) {
      checkState.tileSide = std::clamp(checkState.tileSide, 5.0, 5000.0);
      checkState.stepMin = std::clamp(checkState.stepMin, 0.05, 100.0);
      checkState.areaMax = std::clamp(checkState.areaMax, 1.0, 1000000.0);
      SaveCheckState();
    }
    if (ImGui::Button(Translate("terraincheck.analyse"))) StartAnalysis();
    ImGui::EndDisabled();
    if (busy) {
      ImGui::SameLine();
      ImGui::TextUnformatted(Translate("terraincheck.analysing"));
    }
    const auto open = OpenIslands();
    ImGui::TextUnformatted(TranslateFormat("terraincheck.islands", static_cast<int>(open.size()),
                                           static_cast<int>(analysis.tiles.size())));
    ImGui::BeginDisabled(busy);
    int row = 0;
    for (const terrain::TerrainIsland* is : open) {
      ImGui::PushID(row++);
      ImGui::Text("%s  %s %.1f m  %.0f m2", is->name.c_str(), is->step > 0 ? "+" : "-", std::abs(is->step), is->area);
      ImGui::SameLine();
      if (ImGui::SmallButton(Translate("terraincheck.keep"))) KeepIsland(*is, notify);
      ImGui::SameLine();
      if (ImGui::SmallButton(Translate("terraincheck.correct"))) CorrectIsland(*is, notify);
      ImGui::PopID();
      if (row >= 200) break;
    }
    ImGui::EndDisabled();
    if (analysisDone) {
      const TileCounts c = CountTiles();
      if (c.total < 1 || c.seen + c.corrected < c.total) {
        const std::string label =
            std::string(Translate(checkState.current.empty() ? "terraincheck.start" : "terraincheck.next")) + "##tcNext";
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.20f, 0.55f, 0.30f, 1));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.26f, 0.66f, 0.38f, 1));
        const bool next = ImGui::Button(label.c_str());
        ImGui::PopStyleColor(2);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("lmtr.terrain.next_tip"));
        if (next) NextTile(notify);
      } else {
        ImGui::TextWrapped("%s", Translate("lmtr.terrain.all_seen"));
      }
    }
    if (!message.empty()) ImGui::TextWrapped("%s", message.c_str());
  }
  ImGui::End();
}

double AutoBandStep(const AppSettings& settings, const cloudview::DsmRaster* dsm, const cloudview::DsmRaster* dtm) {
  if (settings.planBandStepM >= 0.01) return settings.planBandStepM;
  const cloudview::DsmRaster* layer = dtm ? dtm : dsm;
  double low = 0, high = 0;
  if (!layer || !layer->HeightRange(low, high)) return 5;
  return ProposedBandStep(low, high);
}

int64_t PlanLayerKey(const cloudview::DsmRaster* layer) {
  if (!layer) return -1;
  const size_t h = std::hash<std::string>()(layer->path.string()) ^ (reinterpret_cast<uintptr_t>(layer) * 31u) ^
                   (layer->cells.size() << 7);
  return static_cast<int64_t>(h & 0x7fffffffffffffffull);
}

bool TerrainCheckTool::DrawBands(ImDrawList* draw, const cloudview::DsmRaster* layer, int which, int64_t layerKey,
                                 double interval, const std::function<bool(double, double, float&, float&)>& toScreen,
                                 const float planRect[4]) {
  which &= 1;
  const char* name = which == 0 ? "DSM" : "DTM";
  BandLayer& b = bandLayers[which];
  DtmIsoBandsRenderer& r = bands[which];
  if (!layer) return false;
  if (layerKey != b.key) {
    const auto start = std::chrono::steady_clock::now();
    cloudview::DsmOverview grid;
    b = BandLayer{};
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
    drawError.clear();
    bandLayers[0].giveUp = bandLayers[1].giveUp = true;
    return false;
  }
  if (!readyNow) return false;
  if (!draw) return true;
  float corners[6];
  const double top = b.originY + b.rows * b.cellY, right = b.originX + b.cols * b.cellX;
  if (!toScreen(b.originX, top, corners[0], corners[1]) || !toScreen(right, top, corners[2], corners[3]) ||
      !toScreen(b.originX, b.originY, corners[4], corners[5]))
    return false;
  r.Draw(draw, corners, planRect, 1.0f);
  std::string cost;
  if (DtmIsoBandsRenderer::CostText(cost)) LogInfo("[terrain] bands cost %s", cost.c_str());
  return true;
}

void TerrainCheckTool::ResetBands() {
  for (int i = 0; i < 2; ++i) {
    bands[i].Reset();
    bandLayers[i] = BandLayer{};
  }
}

void TerrainCheckTool::FlickerDsmDtm(const Notify& notify) {
  if (!host.settings) return;
  AppSettings& s = *host.settings;
  const bool toDsm = s.planShowDtm && !s.planShowDsm;
  s.planShowDsm = toDsm;
  s.planShowDtm = !toDsm;
  if (host.layersChanged) host.layersChanged();
  if (host.settingsChanged) host.settingsChanged("plan: DSM / DTM switched");
  if (notify) notify(Translate(toDsm ? "lmtr.terrain.shown_dsm" : "lmtr.terrain.shown_dtm"));
}

void TerrainCheckTool::DrawPlanSection(const Notify& notify) {
  if (!host.settings) return;
  AppSettings& s = *host.settings;
  const auto tip = [](const char* key) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", Translate(key));
  };
  ImGui::TextUnformatted(Translate("lmtr.terrain.view"));
  if (ImGui::Checkbox(Translate("lmtr.terrain.bands"), &s.planBands)) {
    if (host.settingsChanged) host.settingsChanged("plan: elevation bands");
    if (s.planBands && host.layersChanged) host.layersChanged();
  }
  tip("lmtr.terrain.bands_tip");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(5 * ImGui::GetFontSize());
  const std::string stepLabel = std::string(Translate("lmtr.terrain.band_step")) + "##bandStep";
  if (ImGui::InputDouble(stepLabel.c_str(), &s.planBandStepM, 0, 0, "%.2f m")) {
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
  const std::string flicker = std::string(Translate("terraincheck.flicker")) + "##flicker";
  if (ImGui::Button(flicker.c_str())) FlickerDsmDtm(notify);
  ImGui::EndDisabled();
  tip("lmtr.terrain.flicker_tip");
  ImGui::SameLine();
  const char* shown = s.planShowDtm && host.dtm   ? "lmtr.terrain.shown_dtm"
                      : s.planShowDsm && host.dsm ? "lmtr.terrain.shown_dsm"
                                                  : "lmtr.terrain.shown_none";
  ImGui::TextUnformatted(Translate(shown));
  ImGui::Separator();
}

}  // namespace lumetra
