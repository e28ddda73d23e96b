/*
 * Runs the map update window: it picks a map and a surface model, analyses the one against the
 * other, then applies the correction found. StartDiagnose and StartApply copy their inputs into a
 * job and hand it to a worker thread; the worker reports phase and progress through the job and
 * sets done as its last step. Frame, once per interface frame, first polls the job, then draws the
 * window and the progress box. Poll joins the worker before it reads the results, so the dialog's
 * own members are changed on the interface thread alone. One job exists at a time, and analysed
 * must be true before an application can start.
 */
#include "app/terrain/map_update_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "app/foundation/file_dialog.h"
#include "app/dense/product_files.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "app/support/desktop_open.h"
#include "app/terrain/map_update_dsm.h"
#include "base/text.h"
#include "pg/mapupdate/map_dsm.h"
#include "pg/photo_block.h"
#include "project/layout.h"

namespace lumetra {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const ImVec4 kOrange(1.0f, 0.65f, 0.3f, 1.0f);
const ImVec4 kYellowOrange(1.0f, 0.75f, 0.3f, 1.0f);
const ImVec4 kSalmon(1.0f, 0.55f, 0.45f, 1.0f);

// Works on the item submitted last, so it has to follow its widget directly.
void Tip(const char* key) {
  // Without AllowWhenDisabled a greyed button would show no tooltip, and the reason it is greyed
  // would stay hidden.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ShowWrappedTooltip("%s", Translate(key));
}

// A greyed "(?)" on the same line with the key's text as its tooltip.
void HelpMark(const char* key) {
  ImGui::SameLine();
  ImGui::TextDisabled("(?)");
  Tip(key);
}

// Phase -1 is the drawing conversion, set by the workers themselves; the other cases are pipeline
// phases. Phase -2, the dense model, needs its level in the text, so DrawProgress handles it
// before coming here. A new phase without a case reads as "verify".
const char* PhaseKey(int phase) {
  switch (phase) {
    case -1: return "lmtr.mapupd.phase_convert";
    case mapupdate::ReadMap: return "lmtr.mapupd.phase_read_map";
    case mapupdate::ReadModel: return "lmtr.mapupd.phase_read_model";
    case mapupdate::Measure: return "lmtr.mapupd.phase_measure";
    case mapupdate::Geoid: return "lmtr.mapupd.phase_geoid";
    case mapupdate::Diagnose: return "lmtr.mapupd.phase_diagnose";
    case mapupdate::Report: return "lmtr.mapupd.phase_report";
    case mapupdate::Apply: return "lmtr.mapupd.phase_apply";
    default: return "lmtr.mapupd.phase_verify";
  }
}

// The pipeline's progress into the job: the phase, and done / total when known.
mapupdate::PipelineProgress JobProgress(MapUpdateJob* j) {
  return [j](mapupdate::JobPhase p, int done, int total) {
    // The callback runs on the worker and touches nothing but the job, so j must outlive the
    // thread; Reset and Poll keep to that by joining first.
    j->phase = p;
    // -1 stands for an unknown total and makes DrawProgress show the indeterminate bar: 3 of 4
    // gives 0.75, 3 of 0 gives -1.
    j->progress = total > 0 ? static_cast<float>(done) / static_cast<float>(total) : -1.0f;
  };
}

bool IsDwg(const fs::path& path) {
  std::string ext = path.extension().string();
  // "PLAN.DWG" counts as a DWG too. The unsigned char parameter matters because tolower is
  // undefined for negative char values, which non-ASCII bytes can give.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".dwg";
}

// The status text of a failed job: Cancelled has no argument.
std::string FailureText(mapupdate::JobStatus s, const std::string& error) {
  if (s == mapupdate::Cancelled) return Translate(MapUpdateErrorKey(s));
  return TranslateFormat(MapUpdateErrorKey(s), error.c_str());
}

}  // namespace

// For failed jobs only: Ok has no case and would get the write error's text. The text for
// Cancelled takes no argument while FailureText formats the others with the error message, so a
// new key has to fit one of those two uses.
const char* MapUpdateErrorKey(mapupdate::JobStatus status) {
  switch (status) {
    case mapupdate::Cancelled: return "lmtr.mapupd.err_cancelled";
    case mapupdate::MapUnreadable: return "lmtr.mapupd.err_map";
    case mapupdate::ModelUnreadable: return "lmtr.mapupd.err_dsm";
    case mapupdate::TooFewMeasures: return "lmtr.mapupd.err_few";
    case mapupdate::CorrectionUnreadable: return "lmtr.mapupd.err_correction";
    case mapupdate::CorrectionNotComputable: return "lmtr.mapupd.err_known";
    default: return "lmtr.mapupd.err_write";
  }
}

MapUpdateDialog::MapUpdateDialog()
    : opener([this](const fs::path& file) {
        // Without a program for the file the dialog says so, with its path.
        std::string error;
        // The lambda holds this dialog's address and reports a failure through its status line, so
        // the dialog must not move while opener is in use.
        if (OpenWithDesktop(PathText(file), &error)) return true;
        status = error;
        statusIsError = true;
        return false;
      }) {}

MapUpdateDialog::~MapUpdateDialog() { Reset(); }

// Gathers what Open needs without touching the dialog. A missing block leaves the height and focal
// values at their defaults and takes away only the last fallback for the coordinate system.
MapUpdateProjectInfo MakeMapUpdateProjectInfo(const fs::path& projectFolder, const std::optional<int32_t>& manifestEpsg,
                                              const std::string& manifestWkt, const pg::PhotoBlock* block,
                                              const fs::path& shownFolder) {
  MapUpdateProjectInfo info;
  info.projectFolder = projectFolder;
  // Order of preference: the manifest's EPSG code, the manifest's WKT, the block's EPSG code, the
  // block's WKT. A manifest code 32632 gives "EPSG:32632" and the rest is not looked at. If all
  // are absent crs stays empty, which keeps the analyse button disabled.
  if (manifestEpsg) info.crs = "EPSG:" + std::to_string(*manifestEpsg);
  else info.crs = manifestWkt;
  if (info.crs.empty() && block) info.crs = block->epsg ? "EPSG:" + std::to_string(*block->epsg) : block->crsWkt;
  if (block) {
    double sum = 0;
    int n = 0;
    for (size_t i = 0; i < block->images.size(); ++i) {
      // Disabled images count neither for the mean height nor for the choice of camera.
      if (!block->images[i].enabled) continue;
      sum += block->images[i].pose.center.z;
      ++n;
      const pg::FrameCamera* camera = block->CameraOf(static_cast<int>(i));
      // The first enabled image whose camera has a positive focal length supplies both values; the
      // negated comparison keeps later cameras from replacing them. Millimetres are pixels times
      // pixel size: 5000 px at 0.004 mm give 20 mm.
      if (!(info.focalPx > 0) && camera && camera->fxPx > 0) {
        info.focalMm = camera->fxPx * camera->pixelSizeMm;
        info.focalPx = camera->fxPx;
      }
    }
    // Centres at 500 m and 520 m give 510 m. With no enabled image the result is 0, which the
    // window shows as "?".
    info.centreHeight = n > 0 ? sum / n : 0;
  }
  const fs::path products = project::ProjectLayout::ActiveProductsFolder(projectFolder);
  if (!products.empty()) {
    std::vector<fs::path> entries;
    std::error_code ec;
    // The error_code forms do not throw: an unreadable folder or a failing step ends the loop, and
    // the entries read so far are kept.
    for (fs::directory_iterator it(products, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    // Directory order is unspecified; sorting keeps the list, and with it the default first
    // choice, the same from one opening to the next.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
      std::error_code fe;
      if (fs::is_directory(entry, fe) && fs::is_regular_file(entry / "dsm.tif", fe) &&
          denseproducts::ProductFolderReadable(entry, "mapupdate"))
        info.dsmLayers.push_back({PathText(entry.filename()), entry / "dsm.tif"});
    }
  }
  // Not checked for existence here. Open only compares it with the listed layers, so a path that
  // is not among them has no effect.
  if (!shownFolder.empty()) info.preferredDsm = shownFolder / "dsm.tif";
  return info;
}

// Opening again on the same project refreshes the project values but keeps the chosen paths and
// the results. Another project clears them, since results belong to one project's map and model. A
// running job is not stopped here; that is left to Reset.
void MapUpdateDialog::Open(const MapUpdateProjectInfo& info) {
  const bool changed = info.projectFolder != projectFolder;
  projectFolder = info.projectFolder;
  crs = info.crs;
  centreHeight = info.centreHeight;
  focalMm = info.focalMm;
  focalPx = info.focalPx;
  dsmLayers = info.dsmLayers;
  preferredDsm = info.preferredDsm;
  open = true;
  if (changed) {
    mapPath.clear();
    drawingPath.clear();
    pointsPath.clear();
    analysed = applied = false;
    status.clear();
    detail.clear();
  }
  // Falls back to the first layer when the preferred one is empty or not listed.
  selectedDsm = 0;
  for (size_t i = 0; i < dsmLayers.size(); ++i)
    if (!preferredDsm.empty() && dsmLayers[i].path == preferredDsm) selectedDsm = static_cast<int>(i);
}

// Blocks until the worker has noticed the cancel flag and returned. The chosen file paths and the
// project values survive; the results and the messages do not.
void MapUpdateDialog::Reset() {
  if (job) {
    job->cancel = true;
    // The worker holds a raw pointer to the job, so the join has to come before the job is
    // destroyed.
    if (job->thread.Running()) job->thread.Join();
    job.reset();
  }
  open = false;
  status.clear();
  detail.clear();
  analysed = applied = false;
  diagnosis = mapupdate::DiagnoseResult();
  lastApply = mapupdate::ApplyResult();
  importRequest.clear();
}

fs::path MapUpdateDialog::OutputFolder() const {
  // A map "town.dwg" gets the subfolder "town". The folder follows mapPath, so choosing another
  // map also changes which correction CorrectionFile finds.
  return projectFolder / "aggiornamento_cartografia" / (mapPath.empty() ? fs::path("carta") : mapPath.stem());
}

fs::path MapUpdateDialog::CorrectionFile() const {
  // The project names the map system's correction as UTF-8 text: one in a
  // folder whose name is not UTF-8 cannot be put in force.
  if (mapPath.empty() || !base::IsValidUtf8(PathText(OutputFolder()))) return {};
  // Returns the newer of the two files. If correction.json dates from 10:00 and
  // correction_applied.json from 10:05, the applied one is used; once correction.json is rewritten
  // at 11:00, that one is. Without correction.json the result is empty, even if the other file
  // exists.
  const fs::path a = OutputFolder() / "correction.json", b = OutputFolder() / "correction_applied.json";
  std::error_code ec;
  if (!fs::exists(a, ec) || ec) return {};
  if (!fs::exists(b, ec) || ec) return a;
  std::error_code ea, eb;
  const auto ta = fs::last_write_time(a, ea);
  const auto tb = fs::last_write_time(b, eb);
  // Equal times favour the applied correction; if either time cannot be read, the plain one is
  // returned.
  return !ea && !eb && !(tb < ta) ? b : a;
}

fs::path MapUpdateDialog::SelectedDsm() const {
  if (dsmLayers.empty()) return {};
  // The clamp keeps a stale index inside a list that has become shorter. An empty list has
  // returned above, as the upper bound would be -1.
  return dsmLayers[static_cast<size_t>(std::clamp(selectedDsm, 0, static_cast<int>(dsmLayers.size()) - 1))].path;
}

// Stops at the first name that cannot be written and reports that one. The callers run it before
// they create the job, so a refusal leaves nothing to undo.
bool MapUpdateDialog::RefusedName(std::initializer_list<fs::path> paths) {
  for (const fs::path& path : paths) {
    if (base::IsValidUtf8(PathText(path))) continue;
    // The analysis and its application name their files in the report and
    // the correction as UTF-8 text: a name that is not UTF-8 (bytes from
    // another system) cannot be named there.
    status = TranslateFormat("lmtr.mapupd.err_name", PathText(path).c_str());
    statusIsError = true;
    LogError("mapupdate", "name is not UTF-8: %s", PathText(path).c_str());
    return true;
  }
  return false;
}

void MapUpdateDialog::StartDiagnose() {
  if (job || mapPath.empty()) return;
  status.clear();
  detail.clear();
  // Old results go before the name check, so a refused start does not leave an earlier analysis on
  // screen as if it belonged to this one.
  analysed = applied = false;
  if (RefusedName({mapPath, OutputFolder(), SelectedDsm()})) return;
  job = std::make_unique<MapUpdateJob>();
  MapUpdateJob* j = job.get();
  j->kind = 0;
  j->started = Clock::now();
  mapupdate::DiagnoseInput in;
  // Empty when the project has no surface model; the worker fills it in after building one.
  in.dsmPath = PathToUtf8(SelectedDsm());
  in.crs = crs;
  in.outDir = PathToUtf8(OutputFolder());
  in.mapOriginalPath = PathToUtf8(mapPath);
  in.cameraHeightM = centreHeight;
  in.focalMm = focalMm;
  in.focalPx = focalPx;
  in.useEgm2008 = true;
  in.allowLocalDeformation = true;
  in.language = ActiveLanguage();
  LogInfo("[mapupdate] analyse %s on %s, crs %s, centres %.1f m, focal %.2f mm", in.mapOriginalPath.c_str(),
          in.dsmPath.c_str(), crs.c_str(), centreHeight, focalMm);
  const bool makeDsm = dsmLayers.empty();
  // The worker gets copies, because the user can go on editing the dialog's members while it runs.
  const fs::path project = projectFolder, map = mapPath, out = OutputFolder();
  const double centres = centreHeight, focal = focalPx;
  const lumetra::base::Status started = j->thread.Start("map update", [j, in, makeDsm, project, map, out, centres,
                                                                       focal]() mutable {
    j->phase = -1;
    fs::path readable;
    std::string error;
    // Must come first: the level choice below and the analysis both read the prepared drawing, not
    // the file the user picked.
    if (!PrepareMapDrawing(map, out / "carta_originale.dxf", readable, error)) {
      j->convertError = error;
      j->done = true;
      return;
    }
    in.mapPath = PathText(readable);
    if (makeDsm) {
      const int level = mapupdate::ChooseDsmLevel(in.mapPath, centres, focal);
      // Stored before the phase becomes -2, because DrawProgress reads the level as soon as it
      // sees that phase.
      j->denseLevel = level;
      j->phase = -2;
      j->progress = -1;
      const fs::path products = project::ProjectLayout::ActiveProductsFolder(project);
      if (products.empty()) {
        // Without an active orientation there is no products folder: a bare
        // folder name would land in the program's working directory.
        j->denseError = "the project has no active orientation";
        j->done = true;
        return;
      }
      const fs::path folder = products / ("densa_carta_L" + std::to_string(level));
      if (!RunDensorForMapUpdate(project, folder, level, &j->progress, &j->cancel, &j->denseError)) {
        // Tells a stop by the user from a failure; the phase stays at -2, by which Poll recognises
        // this case.
        if (j->cancel) j->diagnosis.status = mapupdate::Cancelled;
        j->done = true;
        return;
      }
      // Set only once the model has been built. Poll takes a non-empty folder as a finished layer,
      // whatever the analysis afterwards yields.
      j->denseFolder = folder;
      in.dsmPath = PathText(folder / "dsm.tif");
    }
    in.cancel = &j->cancel;
    in.progress = JobProgress(j);
    j->diagnosis = mapupdate::RunDiagnose(in);
    // Every way out of the worker sets done last: Poll joins and reads the results as soon as it
    // sees the flag, and without it the progress box would never close.
    j->done = true;
  });
  if (!started) RefusedStart(started);
}

void MapUpdateDialog::StartApply() {
  // Repeats the apply button's conditions, so a call from elsewhere is held to them too. Only the
  // direction towards the map's system needs a separate drawing; the other one corrects the map
  // itself.
  if (job || !analysed || (!toTrueSystem && drawingPath.empty())) return;
  status.clear();
  detail.clear();
  applied = false;
  const fs::path o = OutputFolder();
  fs::path named = toTrueSystem ? mapPath.stem() : drawingPath.stem();
  // += appends to the name where /= would add a folder: "town.dwg" becomes "town_corretta.dxf",
  // and a drawing "roads.dwg" becomes "roads_sistema_carta.dxf".
  named += toTrueSystem ? "_corretta.dxf" : "_sistema_carta.dxf";
  if (RefusedName({o, toTrueSystem ? mapDxf : drawingPath, named, pointsPath, SelectedDsm()})) return;
  outputFile = o / named;
  job = std::make_unique<MapUpdateJob>();
  MapUpdateJob* j = job.get();
  j->kind = 1;
  j->started = Clock::now();
  mapupdate::ApplyInput in;
  in.correctionPath = diagnosis.correctionPath;
  // In the other direction the path stays empty here and the worker sets it after the conversion.
  // mapDxf needs none, since Poll already chose the readable form of the map.
  if (toTrueSystem) in.drawingPath = PathToUtf8(mapDxf);
  in.outputPath = PathToUtf8(outputFile);
  in.toTrueSystem = toTrueSystem;
  if (!pointsPath.empty()) in.pointsPath = PathToUtf8(pointsPath);
  // The check model is passed only for the corrected map; a drawing moved to the map's system gets
  // none.
  if (toTrueSystem) in.checkDsmPath = PathToUtf8(SelectedDsm());
  in.outDir = PathToUtf8(o);
  in.language = ActiveLanguage();
  LogInfo("[mapupdate] apply %s -> %s", toTrueSystem ? "map to the right system" : "drawing to the map's system",
          in.outputPath.c_str());
  const bool toTrue = toTrueSystem;
  const fs::path drawing = drawingPath;
  const lumetra::base::Status started = j->thread.Start("map update", [j, in, toTrue, drawing, o]() mutable {
    if (!toTrue) {
      j->phase = -1;
      fs::path readable;
      std::string error;
      if (!PrepareMapDrawing(drawing, o / "disegno.dxf", readable, error)) {
        j->convertError = error;
        j->done = true;
        return;
      }
      in.drawingPath = PathText(readable);
    }
    in.cancel = &j->cancel;
    in.progress = JobProgress(j);
    j->applyResult = mapupdate::RunApply(in);
    j->done = true;
  });
  if (!started) RefusedStart(started);
}

void MapUpdateDialog::RefusedStart(const lumetra::base::Status& refusal) {
  // The job's kind is read for the log before the job is dropped. No thread was started, so there
  // is nothing to join, and clearing job enables the buttons again.
  LogThreadRefused("mapupdate", job && job->kind == 1 ? "the map update's application" : "the map update's analysis",
                   refusal.message());
  job.reset();
  status = Translate("lmtr.thread.refused");
  statusIsError = true;
}

void MapUpdateDialog::Poll(const std::function<void(const std::string&)>& notify) {
  if (!job || !job->done) return;
  // done is set inside the worker's function, so this wait covers only its return. It must precede
  // job.reset() below.
  if (job->thread.Running()) job->thread.Join();
  MapUpdateJob& j = *job;
  // Failure is the default; the branches for a finished analysis or application set it back.
  statusIsError = true;
  // Comes before the outcome is examined: a model that was built stays listed and selected even if
  // the analysis after it failed or was cancelled.
  if (!j.denseFolder.empty()) {
    dsmLayers.push_back({PathToUtf8(j.denseFolder.filename()), j.denseFolder / "dsm.tif"});
    selectedDsm = static_cast<int>(dsmLayers.size()) - 1;
    dsmAdded = true;
  }
  // The order matters. Errors from the steps before the pipeline are tested first, because the
  // pipeline's result was never filled in when one of them ended the job.
  if (!j.denseError.empty()) {
    status = TranslateFormat("lmtr.mapupd.err_dense", j.denseError.c_str());
    LogError("mapupdate", "DSM for the map: %s", j.denseError.c_str());
  } else if (j.kind == 0 && j.diagnosis.status == mapupdate::Cancelled && j.diagnosis.reportHtmlPath.empty() &&
             j.phase == -2) {
    status = Translate("lmtr.mapupd.err_cancelled");
  } else if (!j.convertError.empty()) {
    status = TranslateFormat("lmtr.mapupd.err_convert", j.convertError.c_str());
    LogError("mapupdate", "DWG conversion failed: %s", j.convertError.c_str());
  } else if (j.kind == 1 && j.applyResult.status != mapupdate::Ok) {
    status = FailureText(j.applyResult.status, j.applyResult.error);
    LogError("mapupdate", "apply failed: %s", j.applyResult.error.c_str());
  } else if (j.kind == 1) {
    const mapupdate::ApplyResult& a = j.applyResult;
    lastApply = a;
    applied = true;
    statusIsError = false;
    // Three outcomes, none shown as an error: written without a check, written and confirmed, or
    // written but not confirmed. The last adds the measured and predicted residuals in detail,
    // drawn in another colour.
    if (!a.checked) {
      status = TranslateFormat("lmtr.mapupd.applied", a.written, PathText(outputFile.filename()).c_str());
    } else if (a.confirmed) {
      status = TranslateFormat("lmtr.mapupd.applied_ok", a.written, a.residual, a.predictedResidual, a.correctionLeft);
    } else {
      status = TranslateFormat("lmtr.mapupd.applied_done", a.written);
      detail = TranslateFormat("lmtr.mapupd.applied_look", a.residual, a.predictedResidual);
    }
    LogInfo("[mapupdate] applied: %d features, verified %d ok %d, residual %.2f (predicted %.2f), left %.2f", a.written,
            a.checked ? 1 : 0, a.confirmed ? 1 : 0, a.residual, a.predictedResidual, a.correctionLeft);
  } else if (j.diagnosis.status != mapupdate::Ok) {
    status = FailureText(j.diagnosis.status, j.diagnosis.error);
    LogError("mapupdate", "analyse failed: %s", j.diagnosis.error.c_str());
  } else {
    diagnosis = j.diagnosis;
    // For a DWG this is the converted file beside the facts file. The name must stay the same as
    // the one StartDiagnose gives to PrepareMapDrawing. A DXF is used where it lies.
    mapDxf = IsDwg(mapPath) ? PathFromUtf8(diagnosis.factsPath).parent_path() / "carta_originale.dxf" : mapPath;
    analysed = true;
    statusIsError = false;
    // Counted from the button press, so it includes the conversion and any dense model built on
    // the way.
    const double seconds = std::chrono::duration<double>(Clock::now() - j.started).count();
    status = TranslateFormat("lmtr.mapupd.done_analyse", seconds);
    LogInfo("[mapupdate] %s; plan: %s", diagnosis.heightText.c_str(), diagnosis.planText.c_str());
  }
  // Dropped before notify is called, so the callback meets a dialog that is no longer busy.
  job.reset();
  if (notify && !status.empty()) notify(detail.empty() ? status : status + " " + detail);
}

bool MapUpdateDialog::OpenReport() {
  if (!analysed || diagnosis.reportHtmlPath.empty()) return false;
  const bool ok = opener && opener(PathFromUtf8(diagnosis.reportHtmlPath));
  LogInfo("[mapupdate] report %s %s", diagnosis.reportHtmlPath.c_str(), ok ? "opened" : "not opened");
  return ok;
}

fs::path MapUpdateDialog::Frame(GLFWwindow* owner, const std::function<void(const std::string&)>& notify) {
  // Polling first lets a finished job's results appear in this same frame.
  Poll(notify);
  Draw(owner);
  DrawProgress();
  fs::path request;
  // The swap empties the member, so an import click is handed to the caller exactly once.
  request.swap(importRequest);
  return request;
}

bool MapUpdateDialog::PathRow(GLFWwindow* owner, const char* labelKey, const char* tipKey, fs::path* path,
                              const char* filterLabel, const char* pattern) {
  const float f = ImGui::GetFontSize();
  // Several rows share the ids "##path" and "x"; the label key keeps them apart, so it must differ
  // from row to row.
  ImGui::PushID(labelKey);
  ImGui::TextUnformatted(Translate(labelKey));
  if (tipKey) HelpMark(tipKey);
  std::string text = PathText(*path);
  // A longer path is cut in the display only: the field is read-only and nothing is copied back
  // from the buffer.
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
  ImGui::SetNextItemWidth(28 * f);
  ImGui::InputText("##path", buffer, sizeof buffer, ImGuiInputTextFlags_ReadOnly);
  ImGui::SameLine();
  const bool browse = ImGui::Button(Translate("lmtr.at.browse"), ImVec2(6 * f, 0));
  if (browse) {
    FileDialogRequest r;
    r.kind = FileDialogKind::OpenFile;
    r.title = Translate(labelKey);
    r.defaultExtension = "";
    r.filters = FileDialogFilterText({{filterLabel, pattern}, {"*.*", "*.*"}});
    r.initialFolder = path->empty() ? projectFolder : path->parent_path();
    // The answer may arrive in a later frame, so path must point to a member of the dialog and not
    // to a local variable. Any result other than kind 1 with a path leaves the old choice in
    // place.
    RequestFileDialog(r, owner, [this, path](const Win32FileDialogDeferredResult& res) {
      if (res.kind != 1 || !res.path) return;
      *path = *res.path;
      // Needed here as well as in Draw, whose before-and-after comparison cannot see a path that
      // arrives between frames.
      if (path == &mapPath) analysed = applied = false;
    });
  }
  if (!path->empty()) {
    ImGui::SameLine();
    if (ImGui::SmallButton("x")) path->clear();
  }
  ImGui::PopID();
  return browse;
}

void MapUpdateDialog::Draw(GLFWwindow* owner) {
  if (!open) return;
  const float f = ImGui::GetFontSize();
  char title[256];
  // The part after ### alone makes the window's id, so position and size survive a change of
  // language.
  std::snprintf(title, sizeof title, "%s###MapUpdate", Translate("lmtr.mapupd.title"));
  ImGui::SetNextWindowSize(ImVec2(40 * f, 0), ImGuiCond_Appearing);
  if (!ImGui::Begin(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    // ImGui requires End even when Begin returns false.
    ImGui::End();
    return;
  }
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 38 * f);
  ImGui::TextDisabled("%s", Translate("lmtr.mapupd.intro"));
  ImGui::Separator();

  // The map row (a path chosen in its dialog forgets the results when it arrives).
  const fs::path mapBefore = mapPath;
  PathRow(owner, "lmtr.mapupd.map", "lmtr.mapupd.map_tip", &mapPath, "DWG / DXF", "*.dwg;*.dxf");
  // Catches the row's "x" button, which clears the path directly.
  if (mapPath != mapBefore) analysed = applied = false;

  ImGui::TextUnformatted(Translate("lmtr.mapupd.model"));
  HelpMark("lmtr.mapupd.model_tip");
  if (dsmLayers.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, kOrange);
    ImGui::TextWrapped("%s", Translate("lmtr.mapupd.no_dsm"));
    ImGui::PopStyleColor();
  } else {
    selectedDsm = std::clamp(selectedDsm, 0, static_cast<int>(dsmLayers.size()) - 1);
    ImGui::SetNextItemWidth(28 * f);
    if (ImGui::BeginCombo("##dsm", dsmLayers[static_cast<size_t>(selectedDsm)].name.c_str())) {
      for (size_t i = 0; i < dsmLayers.size(); ++i) {
        const bool selected = static_cast<int>(i) == selectedDsm;
        // The index serves as id, so two layers with the same name stay separate entries.
        ImGui::PushID(static_cast<int>(i));
        // A model chosen, the same one too, asks for a new analysis.
        if (ImGui::Selectable(dsmLayers[i].name.c_str(), selected)) {
          selectedDsm = static_cast<int>(i);
          analysed = applied = false;
        }
        if (selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  char height[32] = "?", focal[32] = "?";
  if (centreHeight > 0) std::snprintf(height, sizeof height, "%.0f m", centreHeight);
  if (focalMm > 0)
    std::snprintf(focal, sizeof focal, "%.2f mm", focalMm);
  else if (focalPx > 0)
    std::snprintf(focal, sizeof focal, "%.0f px", focalPx);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", TranslateFormat("lmtr.mapupd.from_project", crs.empty() ? "?" : crs.c_str(), height, focal));
  ImGui::PopStyleColor();
  Tip("lmtr.mapupd.from_project_tip");

  // StartDiagnose checks the job and the map but not crs, so this condition is what keeps an
  // analysis without a coordinate system from starting.
  ImGui::BeginDisabled(job != nullptr || mapPath.empty() || crs.empty());
  if (ImGui::Button(Translate("lmtr.mapupd.analyse"), ImVec2(12 * f, 0))) StartDiagnose();
  ImGui::EndDisabled();
  Tip(crs.empty() ? "lmtr.mapupd.no_crs" : "lmtr.mapupd.analyse_tip");

  if (analysed) {
    ImGui::Separator();
    ImGui::TextUnformatted(Translate("lmtr.mapupd.result"));
    ImGui::TextWrapped("%s", TranslateFormat("lmtr.mapupd.res_numbers", diagnosis.beforeTypical,
                                             diagnosis.afterPlanTypical, diagnosis.mapPrecision));
    ImGui::TextWrapped("%s", Translate(diagnosis.systematicErrors ? "lmtr.mapupd.res_systematic"
                                                                  : "lmtr.mapupd.res_no_systematic"));
    if (!diagnosis.planShiftSignificant) ImGui::TextWrapped("%s", Translate("lmtr.mapupd.res_plan_ok"));
    if (diagnosis.outliers > 0)
      ImGui::TextWrapped("%s", TranslateFormat("lmtr.mapupd.res_changed", diagnosis.outliers));
    if (diagnosis.planShiftSignificant) {
      ImGui::PushStyleColor(ImGuiCol_Text, kYellowOrange);
      ImGui::TextWrapped("%s", Translate("lmtr.mapupd.res_plan_open"));
      ImGui::PopStyleColor();
    }
    if (ImGui::Button(Translate("lmtr.mapupd.open_report"))) OpenReport();
    Tip("lmtr.mapupd.open_report_tip");
    ImGui::SameLine();
    if (ImGui::Button(Translate("lmtr.mapupd.open_folder")) && opener) opener(OutputFolder());

    ImGui::Separator();
    ImGui::TextUnformatted(Translate("lmtr.mapupd.correct"));
    if (ImGui::RadioButton(Translate("lmtr.mapupd.to_true"), toTrueSystem)) toTrueSystem = true;
    Tip("lmtr.mapupd.to_true_tip");
    if (ImGui::RadioButton(Translate("lmtr.mapupd.to_map"), !toTrueSystem)) toTrueSystem = false;
    Tip("lmtr.mapupd.to_map_tip");
    if (!toTrueSystem)
      PathRow(owner, "lmtr.mapupd.drawing", "lmtr.mapupd.drawing_tip", &drawingPath, "DWG / DXF", "*.dwg;*.dxf");
    PathRow(owner, "lmtr.mapupd.points", "lmtr.mapupd.points_tip", &pointsPath, "TXT / CSV", "*.txt;*.csv");
    // The same conditions as at the top of StartApply; keep the two in step.
    ImGui::BeginDisabled(job != nullptr || (!toTrueSystem && drawingPath.empty()));
    if (ImGui::Button(Translate("lmtr.mapupd.apply"), ImVec2(12 * f, 0))) StartApply();
    ImGui::EndDisabled();
    Tip("lmtr.mapupd.apply_tip");
    if (applied) {
      ImGui::SameLine();
      if (ImGui::Button(Translate("lmtr.mapupd.import"))) importRequest = outputFile;
      Tip("lmtr.mapupd.import_tip");
      ImGui::SameLine();
      if (ImGui::Button(Translate("lmtr.mapupd.open_apply_report")) && opener)
        opener(PathFromUtf8(lastApply.reportPath));
    }
  }

  const fs::path correction = CorrectionFile();
  // Shown without an analysis in this session too, since a correction may lie on disk or already
  // be in force.
  if (!correction.empty() || !activeMapSystem.empty()) {
    ImGui::Separator();
    ImGui::TextUnformatted(Translate("lmtr.mapupd.mapsys"));
    if (activeMapSystem.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
      ImGui::TextWrapped("%s", Translate("lmtr.mapupd.mapsys_off"));
      ImGui::PopStyleColor();
      ImGui::BeginDisabled(job != nullptr);
      if (ImGui::Button(Translate("lmtr.mapupd.mapsys_use"))) mapSystemRequest = correction;
      ImGui::EndDisabled();
      Tip("lmtr.mapupd.mapsys_use_tip");
    } else {
      const std::string name = PathText(activeMapSystem.parent_path().filename());
      ImGui::PushStyleColor(ImGuiCol_Text, kYellowOrange);
      ImGui::TextWrapped("%s", TranslateFormat("lmtr.mapupd.mapsys_on", name.c_str()));
      ImGui::PopStyleColor();
      // An empty path is the request to stop; a non-empty one names the correction to put in
      // force.
      if (ImGui::Button(Translate("lmtr.mapupd.mapsys_stop"))) mapSystemRequest = fs::path();
      Tip("lmtr.mapupd.mapsys_stop_tip");
      // Offers a switch only when the file found for the chosen map differs from the one in force.
      if (!correction.empty() && correction != activeMapSystem) {
        ImGui::SameLine();
        if (ImGui::Button(Translate("lmtr.mapupd.mapsys_switch"))) mapSystemRequest = correction;
        Tip("lmtr.mapupd.mapsys_switch_tip");
      }
    }
  }

  if (!status.empty()) {
    ImGui::Separator();
    if (statusIsError) ImGui::PushStyleColor(ImGuiCol_Text, kSalmon);
    ImGui::TextWrapped("%s", status.c_str());
    if (statusIsError) ImGui::PopStyleColor();
    if (!detail.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, kYellowOrange);
      ImGui::TextWrapped("%s", detail.c_str());
      ImGui::PopStyleColor();
    }
  }
  ImGui::PopTextWrapPos();
  ImGui::End();
}

// Does not depend on open: closing the main window neither hides this box nor stops the job.
void MapUpdateDialog::DrawProgress() {
  if (!job) return;
  const float f = ImGui::GetFontSize();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                                 viewport->WorkPos.y + viewport->WorkSize.y * 0.5f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(30 * f, 0), ImGuiCond_Appearing);
  ImGui::SetNextWindowFocus();
  char title[128];
  std::snprintf(title, sizeof title, "%s###MapUpdateProgress", Translate("lmtr.mapupd.title"));
  if (ImGui::Begin(title, nullptr,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                       ImGuiWindowFlags_NoSavedSettings)) {
    // Read once, because the worker may change it between the test and the text.
    const int phase = job->phase.load();
    if (phase == -2)
      ImGui::TextUnformatted(TranslateFormat("lmtr.mapupd.phase_dense", job->denseLevel.load()));
    else
      ImGui::TextUnformatted(Translate(PhaseKey(phase)));
    const double elapsed = std::chrono::duration<double>(Clock::now() - job->started).count();
    const float p = job->progress.load();
    char overlay[64];
    if (p >= 0) {
      const float fraction = std::clamp(p, 0.0f, 1.0f);
      // 30 of 120 after 12 s reads "25%  12 s".
      std::snprintf(overlay, sizeof overlay, "%.0f%%  %.0f s", fraction * 100.0, elapsed);
      ImGui::ProgressBar(fraction, ImVec2(-1, 0), overlay);
    } else {
      std::snprintf(overlay, sizeof overlay, "%.0f s", elapsed);
      IndeterminateProgressBar(ImVec2(-1, 0), overlay);
    }
    // Cancelling is only a request: the button gives way to a notice, and the box stays until the
    // worker has returned and Poll has dropped the job.
    if (job->cancel)
      ImGui::TextDisabled("%s", Translate("lmtr.mapupd.cancelling"));
    else if (ImGui::Button(Translate("common.cancel"), ImVec2(8 * f, 0)))
      job->cancel = true;
  }
  ImGui::End();
}

}  // namespace lumetra
