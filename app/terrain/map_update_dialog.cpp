#include "app/terrain/map_update_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/support/desktop_open.h"
#include "app/terrain/map_update_dsm.h"
#include "pg/mapupdate/map_dsm.h"
#include "pg/photo_block.h"
#include "project/layout.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

const char* StatusKey(mapupdate::JobStatus s) {
  switch (s) {
    case mapupdate::Ok: return "lmtr.mapupd.status.ok";
    case mapupdate::Cancelled: return "lmtr.mapupd.status.cancelled";
    case mapupdate::MapUnreadable: return "lmtr.mapupd.status.map";
    case mapupdate::ModelUnreadable: return "lmtr.mapupd.status.model";
    case mapupdate::TooFewMeasures: return "lmtr.mapupd.status.measures";
    case mapupdate::CorrectionUnreadable: return "lmtr.mapupd.status.correction";
    case mapupdate::CorrectionNotComputable: return "lmtr.mapupd.status.not_computable";
    default: return "lmtr.mapupd.status.write";
  }
}

bool PathField(const char* label, std::string& value) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, "%s", value.c_str());
  if (!ImGui::InputText(label, buf, sizeof buf)) return false;
  value = buf;
  return true;
}

}  // namespace

MapUpdateDialog::MapUpdateDialog()
    : opener([](const fs::path& file) { return OpenWithDesktop(file.string(), nullptr); }) {}

MapUpdateDialog::~MapUpdateDialog() { Stop(); }

void MapUpdateDialog::Stop() {
  if (!job) return;
  job->cancel = true;
  if (job->thread.joinable()) job->thread.join();
  job.reset();
}

std::string MapUpdateDialog::ChosenCorrection() const {
  if (lastDiagnosis && lastDiagnosis->status == mapupdate::Ok && !lastDiagnosis->correctionPath.empty())
    return lastDiagnosis->correctionPath;
  if (outDir.empty()) return {};
  std::error_code ec;
  const fs::path saved = fs::path(outDir) / "correction.json";
  return fs::is_regular_file(saved, ec) ? saved.string() : std::string();
}

void MapUpdateDialog::Open(const fs::path& projectFolder) {
  open = true;
  this->projectFolder = projectFolder;
  if (outDir.empty() && !projectFolder.empty()) outDir = (projectFolder / "aggiornamento_carta").string();
}

MapUpdateRequest MakeMapUpdateRequest(const fs::path& projectFolder, const std::optional<int32_t>& manifestEpsg,
                                      const std::string& manifestWkt, const pg::PhotoBlock* block,
                                      const fs::path& cloudFolder) {
  MapUpdateRequest r;
  r.projectFolder = projectFolder;
  if (manifestEpsg) r.crs = "EPSG:" + std::to_string(*manifestEpsg);
  else r.crs = manifestWkt;
  if (r.crs.empty() && block) r.crs = block->epsg ? "EPSG:" + std::to_string(*block->epsg) : block->crsWkt;
  if (block) {
    double sum = 0;
    int n = 0;
    for (const pg::BlockImage& image : block->images) {
      if (!image.enabled) continue;
      sum += image.pose.center.z;
      ++n;
      if (r.focalPx > 0 || image.camera < 0 || image.camera >= static_cast<int>(block->cameras.size())) continue;
      const pg::FrameCamera& camera = block->cameras[static_cast<size_t>(image.camera)];
      r.focalMm = camera.fxPx * camera.pixelSizeMm;
      r.focalPx = camera.fxPx;
    }
    r.centreHeight = n > 0 ? sum / n : 0;
  }
  std::error_code ec;
  const fs::path products = project::ProjectLayout::ActiveProductsFolder(projectFolder);
  if (!products.empty()) {
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(products, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
      std::error_code e;
      if (fs::is_directory(entry, e) && fs::is_regular_file(entry / "dsm.tif", e))
        r.dsmLayers.push_back({entry.filename().string(), entry / "dsm.tif"});
    }
  }
  if (!cloudFolder.empty()) r.defaultDsm = cloudFolder / "dsm.tif";
  return r;
}

void MapUpdateDialog::Open(const MapUpdateRequest& request) {
  Open(request.projectFolder);
  centreHeight = request.centreHeight;
  focalPx = request.focalPx;
  if (!request.crs.empty()) crs = request.crs;
  dsmLayers = request.dsmLayers;
  if (dsmPath.empty() && !request.defaultDsm.empty()) dsmPath = request.defaultDsm.string();
}

void MapUpdateDialog::StartDiagnose() {
  if (job) return;
  job = std::make_unique<MapUpdateJob>();
  MapUpdateJob* j = job.get();
  mapupdate::DiagnoseInput in;
  in.mapPath = mapPath;
  in.dsmPath = dsmPath;
  in.crs = crs;
  in.outDir = outDir;
  in.useEgm2008 = true;
  in.allowLocalDeformation = allowLocalDeformation;
  in.language = language;
  in.cancel = &j->cancel;
  in.progress = [j](mapupdate::JobPhase p, int d, int t) { j->phase = p, j->count = d, j->total = t; };
  LogInfo("[mapupdate] diagnosis of %s on %s into %s", mapPath.c_str(), dsmPath.c_str(), outDir.c_str());
  const fs::path project = projectFolder;
  const double centres = centreHeight, focal = focalPx;
  j->thread = std::thread([j, in, project, centres, focal]() mutable {
    // A DWG map is read from its DXF conversion beside the results.
    j->phase = -1;
    fs::path readable;
    std::string error;
    if (!PrepareMapDrawing(in.mapPath, fs::path(in.outDir) / "carta_originale.dxf", readable, error)) {
      j->diagnosis.status = mapupdate::MapUnreadable;
      j->diagnosis.error = error;
      j->done = true;
      return;
    }
    in.mapPath = readable.string();
    // Without a surface model the project's own is made first, at the level
    // where a pixel reaches the map's drawing tolerance.
    if (in.dsmPath.empty() && !project.empty()) {
      const int level = mapupdate::ChooseDsmLevel(in.mapPath, centres, focal);
      j->phase = -2;
      const fs::path products = project::ProjectLayout::ActiveProductsFolder(project);
      if (products.empty()) {
        // No active orientation: there is no products folder to make the model in
        // (a bare name would land in the working directory).
        j->diagnosis.status = mapupdate::ModelUnreadable;
        j->diagnosis.error = "the DSM could not be made: the project has no active orientation";
        j->done = true;
        return;
      }
      const fs::path folder = products / ("densa_carta_L" + std::to_string(level));
      std::string denseError;
      if (!RunDensorForMapUpdate(project, folder, level, &j->progress, &j->cancel, &denseError)) {
        j->diagnosis.status = j->cancel ? mapupdate::Cancelled : mapupdate::ModelUnreadable;
        j->diagnosis.error = j->cancel ? std::string() : "the DSM could not be made: " + denseError;
        if (!j->cancel) LogError("mapupdate", "DSM for the map: %s", denseError.c_str());
        j->done = true;
        return;
      }
      in.dsmPath = (folder / "dsm.tif").string();
      j->denseFolder = folder;
    }
    j->diagnosis = mapupdate::RunDiagnose(in);
    j->done = true;
  });
}

void MapUpdateDialog::StartApply() {
  if (job || !lastDiagnosis || lastDiagnosis->correctionPath.empty()) return;
  job = std::make_unique<MapUpdateJob>();
  MapUpdateJob* j = job.get();
  j->apply = true;
  mapupdate::ApplyInput in;
  in.correctionPath = lastDiagnosis->correctionPath;
  in.drawingPath = mapPath;
  const fs::path map(mapPath);
  in.outputPath = (fs::path(outDir) / (map.stem().string() + "_corretta.dxf")).string();
  in.toTrueSystem = true;
  in.checkDsmPath = dsmPath;
  in.outDir = outDir;
  in.language = language;
  in.cancel = &j->cancel;
  in.progress = [j](mapupdate::JobPhase p, int d, int t) { j->phase = p, j->count = d, j->total = t; };
  LogInfo("[mapupdate] apply %s to %s", in.correctionPath.c_str(), in.outputPath.c_str());
  j->thread = std::thread([j, in] {
    j->applied = mapupdate::RunApply(in);
    j->done = true;
  });
}

void MapUpdateDialog::Poll() {
  if (!job || !job->done) return;
  if (job->thread.joinable()) job->thread.join();
  if (job->apply) {
    const auto& a = job->applied;
    statusOk = a.status == mapupdate::Ok;
    statusText = statusOk ? TranslateFormat("lmtr.mapupd.applied", a.written, a.confirmed ? Translate("lmtr.mapupd.confirmed")
                                                                                     : Translate("lmtr.mapupd.not_confirmed"))
                          : TranslateFormat(StatusKey(a.status), a.error.c_str());
    if (statusOk)
      LogInfo("[mapupdate] applied: %d written, checked %d, confirmed %d", a.written, a.checked, a.confirmed);
    else
      LogError("mapupdate", "apply: status %d %s", a.status, a.error.c_str());
    lastApply = a;
  } else {
    const auto& d = job->diagnosis;
    statusOk = d.status == mapupdate::Ok;
    statusText = statusOk ? d.heightText : TranslateFormat(StatusKey(d.status), d.error.c_str());
    if (statusOk)
      LogInfo("[mapupdate] diagnosis: %s; %zu features set aside; report %s", d.chosenLabel.c_str(),
              d.changedFeatures.size(), d.reportHtmlPath.c_str());
    else
      LogError("mapupdate", "diagnosis: status %d %s", d.status, d.error.c_str());
    lastDiagnosis = d;
    lastApply.reset();
    // The model made for the map stays a product of the project, also after a failed diagnosis.
    if (!job->denseFolder.empty()) dsmPath = (job->denseFolder / "dsm.tif").string();
  }
  job.reset();
}

bool MapUpdateDialog::OpenReport() {
  if (!lastDiagnosis || lastDiagnosis->reportHtmlPath.empty()) return false;
  const bool ok = opener && opener(lastDiagnosis->reportHtmlPath);
  LogInfo("[mapupdate] report %s %s", lastDiagnosis->reportHtmlPath.c_str(), ok ? "opened" : "could not be opened");
  if (!ok) {
    statusOk = false;
    statusText = TranslateFormat("lmtr.mapupd.report_not_opened", lastDiagnosis->reportHtmlPath.c_str());
  }
  return ok;
}

void MapUpdateDialog::Frame(GLFWwindow* owner) {
  Poll();
  if (open) Draw(owner);
}

void MapUpdateDialog::Draw(GLFWwindow* owner) {
  const std::string title = std::string(Translate("lmtr.mapupd.title")) + "##MapUpdate";
  ImGui::SetNextWindowSize(ImVec2(42 * ImGui::GetFontSize(), 0), ImGuiCond_FirstUseEver);
  if (!ImGui::Begin(title.c_str(), &open)) {
    ImGui::End();
    return;
  }
  const bool busy = job != nullptr;
  auto browse = [owner](const char* id, std::string* target, FileDialogKind kind, const char* label,
                        const char* pattern) {
    ImGui::SameLine();
    ImGui::PushID(id);
    if (ImGui::Button(Translate("lmtr.mapupd.browse"))) {
      FileDialogRequest r;
      r.kind = kind;
      r.defaultExtension = "";
      r.filters = FileDialogFilterText({{label, pattern}});
      RequestFileDialog(r, owner, [target](const Win32FileDialogDeferredResult& res) {
        if (res.kind == 1 && res.path) *target = res.path->string();
      });
    }
    ImGui::PopID();
  };
  ImGui::BeginDisabled(busy);
  PathField(Translate("lmtr.mapupd.map"), mapPath);
  browse("map", &mapPath, FileDialogKind::OpenFile, "DXF", "*.dxf");
  PathField(Translate("lmtr.mapupd.model"), dsmPath);
  browse("model", &dsmPath, FileDialogKind::OpenFile, "GeoTIFF", "*.tif;*.tiff");
  // The project's surface models, one per product folder.
  for (size_t i = 0; i < dsmLayers.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::SmallButton(dsmLayers[i].name.c_str())) dsmPath = dsmLayers[i].path.string();
    ImGui::PopID();
  }
  PathField(Translate("lmtr.mapupd.crs"), crs);
  PathField(Translate("lmtr.mapupd.out"), outDir);
  browse("out", &outDir, FileDialogKind::PickFolder, "", "*.*");
  ImGui::Checkbox(Translate("lmtr.mapupd.local"), &allowLocalDeformation);
  // Without a surface model a project's own is made first.
  ImGui::BeginDisabled(mapPath.empty() || (dsmPath.empty() && projectFolder.empty()) || outDir.empty());
  if (ImGui::Button(Translate("lmtr.mapupd.diagnose"))) StartDiagnose();
  ImGui::EndDisabled();
  ImGui::SameLine();
  const bool canApply = lastDiagnosis && lastDiagnosis->status == mapupdate::Ok;
  ImGui::BeginDisabled(!canApply);
  if (ImGui::Button(Translate("lmtr.mapupd.apply"))) StartApply();
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.mapupd.open_report"))) OpenReport();
  ImGui::EndDisabled();
  // Working in the map's own system: the old map on the ground in stereo.
  const std::string correction = ChosenCorrection();
  ImGui::BeginDisabled(correction.empty());
  if (mapSystemCorrection.empty()) {
    if (ImGui::Button(Translate("lmtr.mapupd.mapsys_use"))) mapSystemRequest = correction;
  } else if (fs::path(mapSystemCorrection) != fs::path(correction)) {
    if (ImGui::Button(Translate("lmtr.mapupd.mapsys_switch"))) mapSystemRequest = correction;
  }
  ImGui::EndDisabled();
  if (!mapSystemCorrection.empty()) {
    ImGui::SameLine();
    if (ImGui::Button(Translate("lmtr.mapupd.mapsys_stop"))) mapSystemRequest = std::string();
  }
  ImGui::EndDisabled();
  if (busy) {
    const int phase = job->phase.load();
    if (phase == -1) {
      ImGui::TextUnformatted(Translate("lmtr.mapupd.converting"));
    } else if (phase == -2) {
      const float done = job->progress.load();
      ImGui::TextUnformatted(Translate("lmtr.mapupd.making_dsm"));
      ImGui::SameLine();
      ImGui::ProgressBar(done < 0 ? 0.0f : done, ImVec2(10 * ImGui::GetFontSize(), 0));
    } else {
      ImGui::TextUnformatted(TranslateFormat("lmtr.mapupd.running", phase, job->count.load(), job->total.load()));
    }
    ImGui::SameLine();
    if (ImGui::Button(Translate("common.cancel"))) job->cancel = true;
  }
  ImGui::Separator();
  if (!statusText.empty()) {
    if (statusOk)
      ImGui::TextWrapped("%s", statusText.c_str());
    else
      ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.4f, 1.0f), "%s", statusText.c_str());
  }
  if (canApply) {
    const auto& d = *lastDiagnosis;
    ImGui::TextWrapped("%s", TranslateFormat("lmtr.mapupd.changed", static_cast<int>(d.changedFeatures.size()),
                                             d.outliers));
    for (const auto& f : d.changedFeatures)
      ImGui::BulletText("%d  %s  %.2f m  (%.2f, %.2f)", f.feature, f.layer.c_str(), f.medianDz, f.x, f.y);
  }
  ImGui::End();
}

}  // namespace lumetra
