// Exports of the dense products: a copy of a product's GeoTIFF where the
// operator chooses, and the ground model as a DXF drawing (simplified
// triangles, or 3D faces or points on a grid), each on a worker of its own
// that reports through one shared job record.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <thread>

#include "app/dense/dense_exports.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "base/worker.h"
#include "pg/ground/dtm_tin.h"
#include "pg/terrain/dtm_dxf.h"
#include "pg/terrain/dtm_raster.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

// u8string gives UTF-8 as char8_t; the bytes are copied unchanged into a plain string for ImGui
// and the log. path.string() would use the system's code page on Windows.
std::string Utf8Path(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Applies to the item drawn just before it, so it must follow its widget directly.
void Tip(const char* key) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", Translate(key));
}

}  // namespace

// The step is a whole number of cells, rounded up to keep within the node limit: 4000 x 3000 cells
// give sqrt(120) = 10.95, so 11 cells, or 5.5 m for 0.5 m cells. The product is taken in double
// because it could overflow an int.
double DtmCadDefaultStep(int width, int height, double cellSize) {
  const double cells = static_cast<double>(width) * static_cast<double>(height);
  return std::max(1.0, std::ceil(std::sqrt(cells / 100000.0))) * cellSize;
}

// An upper bound that treats the grid as full, without gaps. Each node counts once for points and
// twice for faces, at about 70 or 190 bytes an entity: 50,000 nodes make 100,000 faces and 19 MB.
void DtmCadGridEstimate(int width, int height, double cellSize, double step, bool faces, double& entities,
                        double& megabytes) {
  // t is the step in cells; an unknown cell size counts as one cell per step.
  const double t = cellSize > 0 ? step / cellSize : 1.0;
  entities = (height / t) * (width / t) * (faces ? 2 : 1);
  megabytes = entities * (faces ? 190.0 : 70.0) / 1e6;
}

// Runs on the worker: loads the raster, writes the drawing in the chosen form and leaves the
// outcome in the job record. If loading fails, nothing is written and the loader's error becomes
// the job's.
void RunDtmCadJob(DenseExports::ExportCopy& job, const fs::path& folder,
                  const DenseExports::DtmCadOptions& options, double probedCell) {
  job.statusKey = "lmtr.dense.dtm_dxf_reading";
  // The share of the progress bar given to reading; writing fills the rest. Halfway through
  // writing a grid the bar stands at 0.33 + 0.67 * 0.5 = 0.665.
  const float split = options.mode == 0 ? 0.1f : 0.33f;
  terrain::GroundDtmRaster raster;
  std::string error;
  if (terrain::LoadSavedTerrain(folder, raster, [&job, split](float f) { job.progress = split * f; }, &job.stop,
                                error)) {
    if (options.mode == 0) {
      terrain::DtmTinResult result;
      const bool ok = terrain::WriteDtmTinDxf(
          raster, options.tolerance, job.destination,
          [&job, split](float f, const char* key) {
            // Only the pointer is stored and the panel reads it later from its own thread, so the
            // key must be a string that outlives the job, such as a literal.
            job.statusKey = key;
            job.progress = split + (1 - split) * f;
          },
          &job.stop, result, error);
      if (ok) {
        // An empty error is what the panel takes for success, so any text left over from an
        // earlier step is cleared.
        error.clear();
        job.entities = result.triangles;
        job.hasTinResult = true;
        job.tinGridTriangles = result.gridTriangles;
        job.tinWorst = result.worstError;
        job.tinLimitReached = result.limitReached;
        LogInfo("[dense] DTM simplified: tolerance %.3f m, %lld triangles of %lld, worst %.3f m, mean %.3f m, %d "
                "rounds%s",
                std::max(options.tolerance, 0.001), static_cast<long long>(result.triangles),
                static_cast<long long>(result.gridTriangles), result.worstError, result.meanError, result.rounds,
                result.limitReached ? ", triangle limit reached" : "");
      }
    } else {
      job.statusKey = "lmtr.dense.dtm_dxf_writing";
      // The loaded raster's own cell size comes first; the one probed when the dialog opened is
      // only a fallback.
      const double cell = raster.cellSize > 0 ? raster.cellSize : probedCell;
      // The writer takes the step in whole cells, at least one: 1.3 m on 0.5 m cells is 2.6 and
      // becomes 3, while 0.2 m rounds to 0 and is raised to 1.
      const int step = std::max(1, static_cast<int>(std::lround(options.step / (cell > 0 ? cell : 1.0))));
      int64_t entities = 0;
      if (terrain::WriteDtmGridDxf(raster, step, options.mode == 1, job.destination,
                                   [&job, split](float f) { job.progress = split + (1 - split) * f; }, &job.stop,
                                   entities, error)) {
        error.clear();
        job.entities = entities;
      }
    }
  }
  job.error = error;
  // Must stay the last write. The error, the counts and the TIN figures are plain fields; the
  // panel reads them only after it has seen this atomic flag.
  job.done = true;
}

namespace {

// An export whose thread the system refused ends at once, as a failed one.
void EndRefusedExport(DenseExports::ExportCopy& job, const lumetra::base::Status& refusal) {
  LogThreadRefused("dense", "the export", refusal.message());
  job.error = Translate("lmtr.thread.refused");
  // No worker exists to finish the record, so it is closed here and the export row reports it like
  // any other failure.
  job.done = true;
}

}  // namespace

// The dialog answers later through the callback, which holds this object by pointer and the source
// by value; the object must still exist when the answer comes.
void DenseExports::StartExport(const fs::path& source, const char* titleKey) {
  FileDialogRequest request;
  request.kind = FileDialogKind::SaveFile;
  request.title = Translate(titleKey);
  request.defaultExtension = "tif";
  request.filters = FileDialogFilterText({{"GeoTIFF", "*.tif;*.tiff"}});
  // The folder's name goes in front, so products of different layers get different names:
  // densa/dtm.tif is offered as densa_dtm.tif.
  request.defaultFileName = source.parent_path().filename().string() + "_" + source.filename().string();
  RequestFileDialog(std::move(request), nullptr, [this, source](const Win32FileDialogDeferredResult& result) {
    if (result.kind != 1 || !result.path || result.path->empty()) return;
    StartExportCopy(source, *result.path);
  });
}

// The record is shared by exportJob and the worker's lambda, so it lives until both have let go of
// it. Its progress stays at -1, which keeps the bar and the Stop button away.
void DenseExports::StartExportCopy(const fs::path& source, const fs::path& destination) {
  auto job = std::make_shared<ExportCopy>();
  job->source = source;
  job->destination = destination;
  exportJob = job;
  status.Set(TranslateFormat("lmtr.dense.export_running", Utf8Path(destination.filename()).c_str()), true);
  const lumetra::base::Status started = lumetra::base::Worker::StartDetached("dense export", [job] {
    std::error_code ec;
    // The error_code form reports a failure as a value; an exception would otherwise leave the
    // worker's function.
    fs::copy_file(job->source, job->destination, fs::copy_options::overwrite_existing, ec);
    if (ec) job->error = ec.message();
    job->done = true;
  });
  if (!started) EndRefusedExport(*job, started);
}

void DenseExports::StartDtmDxf(const fs::path& dtmFolder, const fs::path& destination,
                                       DtmCadOptions options) {
  auto job = std::make_shared<ExportCopy>();
  // Named for the log line only; the worker reads the terrain through the folder.
  job->source = terrain::DtmTifPath(dtmFolder);
  job->destination = destination;
  // Raised from -1 before the worker starts, so the bar shows from the first frame.
  job->progress = 0;
  exportJob = job;
  status.Set(TranslateFormat("lmtr.dense.export_running", Utf8Path(destination.filename()).c_str()), true);
  // Copied here because the dialog may change dtmCad while the worker runs.
  const double cell = dtmCad.cellSize;
  const lumetra::base::Status started = lumetra::base::Worker::StartDetached(
      "dense export", [job, dtmFolder, options, cell] { RunDtmCadJob(*job, dtmFolder, options, cell); });
  if (!started) EndRefusedExport(*job, started);
}

// The probe writes to locals, so a layer that fails it leaves the dialog's state untouched. The
// step is proposed afresh for each layer, while mode and tolerance keep their last values.
bool DenseExports::OpenDtmCad(const fs::path& layerFolder) {
  if (dtmCad.open) return false;
  int width = 0, height = 0;
  double cell = 0;
  if (!terrain::ProbeDtmTif(layerFolder, width, height, cell)) return false;
  dtmCad.folder = layerFolder;
  dtmCad.width = width;
  dtmCad.height = height;
  dtmCad.cellSize = cell;
  dtmCad.step = static_cast<float>(DtmCadDefaultStep(width, height, cell));
  dtmCad.open = true;
  return true;
}

void DenseExports::DrawExportRow() {
  if (!exportJob) return;
  if (exportJob->done) {
    // The record is taken out of the member first, so the job is reported once and the next export
    // can start; the local pointer keeps it alive for the lines below.
    const std::shared_ptr<ExportCopy> job = std::move(exportJob);
    exportJob.reset();
    if (job->error.empty()) {
      std::string text = TranslateFormat("lmtr.dense.export_done", Utf8Path(job->destination).c_str());
      if (job->hasTinResult) {
        text += ": ";
        // The last two figures are the reduction factor and the worst error. 21600 grid triangles
        // cut to 900 give a factor of 24; the floor of 1 avoids a division by zero.
        text += TranslateFormat("lmtr.dense.dtm_dxf_tin_done", static_cast<double>(job->entities),
                                static_cast<double>(job->tinGridTriangles),
                                static_cast<double>(job->tinGridTriangles) /
                                    static_cast<double>(std::max<int64_t>(job->entities, 1)),
                                job->tinWorst);
        if (job->tinLimitReached) text += std::string(" ") + Translate("lmtr.dense.dtm_dxf_tin_more");
      }
      status.Set(text, true);
    } else if (job->error == "cancelled") {
      // A stop is told from a failure by the exact text "cancelled", so the loader and the writers
      // have to keep that wording.
      status.Set(Translate("lmtr.dense.dtm_dxf_stopped"), false);
    } else {
      status.Set(TranslateFormat("lmtr.dense.export_failed", job->error.c_str()), false);
    }
    // The count is logged as -1 for plain copies and for jobs that did not succeed, since it is
    // set on success alone.
    LogInfo("[dense] export %s -> %s: %s (%lld entities)", Utf8Path(job->source).c_str(),
            Utf8Path(job->destination).c_str(), job->error.empty() ? "done" : job->error.c_str(),
            static_cast<long long>(job->entities));
    return;
  }
  const float progress = exportJob->progress;
  if (progress < 0) return;
  const char* stopText = Translate("lmtr.dense.dtm_dxf_stop");
  // The button is measured first because the bar is drawn before it: a negative width tells ImGui
  // to stop that far from the right edge.
  const float buttonWidth = ImGui::CalcTextSize(stopText).x + 2 * ImGui::GetStyle().FramePadding.x;
  ImGui::ProgressBar(progress, ImVec2(-(buttonWidth + ImGui::GetStyle().ItemSpacing.x), 0),
                     Translate(exportJob->statusKey.load()));
  ImGui::SameLine();
  ImGui::BeginDisabled(exportJob->stop.load());
  // This only asks. The worker ends the job when it notices the flag, and until then the row stays
  // with its button disabled.
  if (ImGui::Button(stopText)) exportJob->stop = true;
  ImGui::EndDisabled();
}

void DenseExports::DrawDtmDxfDialog() {
  if (!dtmCad.open) return;
  ImGui::SetNextWindowSize(ImVec2(26 * ImGui::GetFontSize(), 0), ImGuiCond_FirstUseEver);
  // ImGui takes the window's ID from "###" onwards, so its position and size survive a change of
  // language in the title.
  const std::string title = std::string(Translate("lmtr.dense.dtm_dxf_title")) + "###DtmDxf";
  // ImGui wants End called even when Begin returns false for a collapsed or hidden window.
  if (!ImGui::Begin(title.c_str(), &dtmCad.open, ImGuiWindowFlags_NoCollapse)) {
    ImGui::End();
    return;
  }
  ImGui::TextUnformatted(
      TranslateFormat("lmtr.dense.dtm_dxf_grid", dtmCad.width, dtmCad.height, dtmCad.cellSize));
  ImGui::RadioButton(Translate("lmtr.dense.dtm_dxf_simplified"), &dtmCad.mode, 0);
  Tip("lmtr.dense.dtm_dxf_simplified_tip");
  ImGui::SameLine();
  ImGui::RadioButton(Translate("lmtr.dense.dtm_dxf_faces"), &dtmCad.mode, 1);
  Tip("lmtr.dense.dtm_dxf_faces_tip");
  ImGui::SameLine();
  ImGui::RadioButton(Translate("lmtr.dense.dtm_dxf_points"), &dtmCad.mode, 2);
  Tip("lmtr.dense.dtm_dxf_points_tip");
  if (dtmCad.mode != 0) {
    ImGui::SetNextItemWidth(8 * ImGui::GetFontSize());
    ImGui::InputFloat(Translate("lmtr.dense.dtm_dxf_step"), &dtmCad.step, 0, 0, "%.2f");
    // Corrected only once the edit is over, so a half-typed number is not replaced under the
    // cursor. A step finer than the grid is raised to one cell.
    if (ImGui::IsItemDeactivatedAfterEdit() && dtmCad.step < dtmCad.cellSize)
      dtmCad.step = static_cast<float>(dtmCad.cellSize);
    double entities = 0, megabytes = 0;
    DtmCadGridEstimate(dtmCad.width, dtmCad.height, dtmCad.cellSize, dtmCad.step, dtmCad.mode == 1, entities,
                       megabytes);
    ImGui::TextUnformatted(TranslateFormat("lmtr.dense.dtm_dxf_count", entities, megabytes));
  } else {
    ImGui::SetNextItemWidth(8 * ImGui::GetFontSize());
    ImGui::InputFloat(Translate("lmtr.dense.dtm_dxf_tolerance"), &dtmCad.tolerance, 0, 0, "%.3f");
    Tip("lmtr.dense.dtm_dxf_tolerance_tip");
    // The negated test also catches NaN.
    if (ImGui::IsItemDeactivatedAfterEdit() && !(dtmCad.tolerance >= 0.001f)) dtmCad.tolerance = 0.001f;
    ImGui::TextWrapped("%s", Translate("lmtr.dense.dtm_dxf_simplified_note"));
  }
  // Stays disabled until DrawExportRow has collected the job, not merely until the worker is done.
  ImGui::BeginDisabled(exportJob != nullptr);
  if (ImGui::Button(Translate("lmtr.dense.btn_export"))) {
    FileDialogRequest request;
    request.kind = FileDialogKind::SaveFile;
    request.title = Translate("lmtr.dense.dtm_dxf_title");
    request.defaultExtension = "dxf";
    request.filters = FileDialogFilterText({{"DXF", "*.dxf"}});
    request.defaultFileName = dtmCad.folder.filename().string() + "_dtm.dxf";
    // The choices are copied at the click and travel with the callback, so later edits in the
    // dialog do not reach this export.
    DtmCadOptions options;
    options.mode = dtmCad.mode;
    options.tolerance = std::max(0.001, static_cast<double>(dtmCad.tolerance));
    options.step = dtmCad.step;
    const fs::path folder = dtmCad.folder;
    RequestFileDialog(std::move(request), nullptr,
                      [this, folder, options](const Win32FileDialogDeferredResult& result) {
                        if (result.kind != 1 || !result.path || result.path->empty()) return;
                        StartDtmDxf(folder, *result.path, options);
                        // The window closes only once a destination is chosen; a cancelled file
                        // dialog leaves it open with its values.
                        dtmCad.open = false;
                      });
  }
  ImGui::EndDisabled();
  ImGui::End();
}

}  // namespace lumetra
