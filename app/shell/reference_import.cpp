/*
 * Converts a drawing file chosen by the operator on a worker thread and adds the result to the
 * open project as a reference level. A request passes from the file dialog into the panel's state,
 * from there through the per-frame step to the worker, and the outcome returns through one
 * process-wide state object. Atomic flags say how far the import has come, and a mutex guards the
 * texts and paths that both threads touch. The import counts as running until the per-frame step
 * has collected its outcome, so that step must keep being called for another import to be
 * possible.
 */
#include "app/shell/reference_import.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <utility>

#include "app/cadhost/tools/drawing_levels.h"
#include "app/cadio/drawing_files.h"
#include "app/cadio/import_front_end.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "base/text.h"
#include "base/worker.h"
#include "project/session.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSupported =
    "supported formats: DXF (any version), DWG (AutoCAD 2000-2018), VEC and GIS (Shapefile, GeoPackage, GeoJSON, "
    "KML, GML, SpatiaLite)";

// Shared by the user-interface thread and the import worker.
struct ReferenceImportState {
  lumetra::base::Worker worker;
  // importRunning spans from StartImport until the step collects the outcome, not merely the
  // worker's lifetime; importDone says an outcome is waiting, and importOk means something only
  // once importDone is set.
  std::atomic<bool> importRunning{false}, importDone{false}, importOk{false};
  // Guards the two texts and the source and result paths below.
  std::mutex mutex;
  std::string progressText, errorText;
  fs::path sourcePath, resultPath;
  fs::path projectFolder;  // the project the import was started for (user-interface thread only)
  // The process waits for a conversion still running when it ends.
  ~ReferenceImportState() {
    worker.Join();
  }
};

// Built on first use and destroyed at program exit, which is when the destructor's join happens.
ReferenceImportState& State() {
  static ReferenceImportState state;
  return state;
}

// Worker body. It leaves its outcome in the shared state and touches neither the panel nor the
// session, which the per-frame step handles on its own thread.
void RunImport(fs::path folder, fs::path file, qv3d::cad::CadGisCrs options) {
  ReferenceImportState& s = State();
  fs::path result;
  std::string error;
  const auto progress = [&s](const std::string& text) {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.progressText = text;
  };
  // The converter's own lines stay out of the log: the import logs its start
  // and, when it fails, the reason.
  const bool ok = !folder.empty() && PrepareXrefDrawing(folder, file, &result, &error, {}, progress, options);
  // With an empty folder the conversion was never called, so no reason has been set yet.
  if (folder.empty()) error = "no project open";
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.resultPath = ok ? result : fs::path();
    s.errorText = error;
  }
  // importDone must be stored last: the step reads the other results as soon as it sees it.
  s.importOk = ok;
  s.importDone = true;
}

// Callers check that no import is running first; a second call would block here in Join until the
// earlier conversion ended.
void StartImport(const fs::path& folder, const fs::path& file, const qv3d::cad::CadGisCrs& options) {
  ReferenceImportState& s = State();
  s.worker.Join();
  s.importRunning = true;
  s.importDone = false;
  s.importOk = false;
  {
    // Resetting the texts and the result path keeps an earlier import's outcome from being taken
    // for this one's.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.progressText = Translate("drawlevels.import.preparing");
    s.errorText.clear();
    s.sourcePath = file;
    s.resultPath.clear();
  }
  s.projectFolder = folder;
  LogInfo("[levels] importo come riferimento: %s", PathText(file).c_str());
  // Ends as a failed import on the next frame, with the reason in the log.
  const auto refuse = [&s](const std::string& why) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.errorText = why;
    }
    // importOk is still false and importRunning still true, so the step takes its failure branch
    // just as after a failed conversion.
    s.importDone = true;
  };
  // The level takes the drawing's name, kept as UTF-8 text in the project's
  // list of levels: a name that is not UTF-8 (bytes from another system)
  // cannot be kept there.
  if (!base::IsValidUtf8(PathText(file.filename()))) return refuse("drawing name is not UTF-8: " + PathText(file));
  // The paths and options are captured by value because the worker outlives this call and its
  // reference parameters.
  const lumetra::base::Status started = s.worker.Start("reference import", [folder, file, options] { RunImport(folder, file, options); });
  if (!started) {
    LogThreadRefused("levels", "the import of the reference drawing", started.message());
    refuse(started.message());
  }
}

bool DrawingOpen(const project::ProjectSession& session) {
  return session.Project() != nullptr && session.DrawingReady();
}

// The dialog of the panel's import button; the chosen file waits in the panel.
void RequestImport(const fs::path& folder, GLFWwindow* window) {
  FileDialogRequest request;
  request.kind = FileDialogKind::OpenFile;
  request.title = Translate("drawlevels.import.title");
  request.defaultExtension.clear();
  request.initialFolder = folder;
  request.filters = FileDialogFilterText({
      {Translate("dialog.cad_import.filter_cad_gis"),
       "*.dwg;*.dxf;*.vec;*.shp;*.gpkg;*.geojson;*.json;*.kml;*.gml;*.sqlite"},
      {Translate("dialog.cad_import.filter_all"), "*.dwg;*.dxf;*.vec"},
      {Translate("dialog.cad_import.filter_gis"), "*.shp;*.gpkg;*.geojson;*.json;*.kml;*.gml;*.sqlite"},
      {Translate("dialog.cad_import.filter_dwg"), "*.dwg"},
      {Translate("dialog.cad_import.filter_dxf"), "*.dxf"},
      {"Drafka (*.vec)", "*.vec"},
  });
  // The callback only stores the path; a cancelled dialog leaves the panel's pending file as it
  // was.
  RequestFileDialog(std::move(request), window, [](const Win32FileDialogDeferredResult& result) {
    if (result.path) DrawingLevelsPanel().pendingImportFile = *result.path;
  });
}

}  // namespace

bool PrepareXrefDrawing(const fs::path& projectFolder, const fs::path& file, fs::path* result, std::string* error,
                        const std::function<void(const std::string&)>& log,
                        const std::function<void(const std::string&)>& progress,
                        const qv3d::cad::CadGisCrs& options) {
  // Every refusal goes through here, so a null error pointer is allowed, unlike a null result.
  auto fail = [error](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (!result) return fail("outXrefVecPath is null");
  result->clear();
  if (!cadio::IsImportableDrawing(file)) return fail(kSupported);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return fail("not a file: " + PathText(file));
  const fs::path folder = projectFolder / "cad" / "xrefs";
  // A folder that already exists is not an error here, so repeated imports pass.
  fs::create_directories(folder, ec);
  if (ec) return fail("cannot create " + PathText(folder) + ": " + ec.message());
  const fs::path temp = folder / "_xref_temp.vec";
  // The converters write side files beside the drawing; a failed run may
  // leave them behind.
  const auto removeTemp = [&temp] {
    std::error_code ignored;
    fs::remove(temp, ignored);
    // The suffix is appended to the full name, giving "_xref_temp.vec.xdata.json" rather than
    // replacing ".vec".
    for (const char* suffix : {".xdata.json", ".images.json"}) fs::remove(temp.string() + suffix, ignored);
  };
  // Clears what an interrupted earlier run left, so that old side files are not found beside the
  // new temporary drawing.
  removeTemp();
  // Adapts the converter's callback: the stage and its two numbers are dropped and only the text
  // is passed on.
  const auto stage = [&progress](cadio::CadImportStage, int, int, const std::string& text) {
    if (progress) progress(text);
  };
  std::string why;
  if (!cadio::ImportExternalReference(projectFolder, file, result, &why, log, stage, nullptr, options)) {
    removeTemp();
    return fail(why.empty() ? "the conversion failed" : why);
  }
  return true;
}

std::string RelativeProjectPath(const fs::path& folder, const fs::path& file) {
  std::error_code a, b;
  const fs::path base = fs::weakly_canonical(folder, a);
  const fs::path full = fs::weakly_canonical(file, b);
  // Folder "/p/job" and file "/p/job/cad/xrefs/plan_17.vec" give "cad/xrefs/plan_17.vec".
  std::string text = PathToUtf8(a || b ? file : full.lexically_relative(base));
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

bool RequestDrawingLevelImport(project::ProjectSession& session, GLFWwindow* window) {
  if (!DrawingOpen(session)) return false;
  DrawingLevelsPanel().panelOpen = true;
  // Also true while a finished import waits to be collected.
  if (IsDrawingLevelImportRunning()) return false;
  RequestImport(session.FolderIfOpen(), window);
  return true;
}

void StartDrawingLevelImport(project::ProjectSession& session, const fs::path& file) {
  if (!DrawingOpen(session) || IsDrawingLevelImportRunning()) return;
  StartImport(session.FolderIfOpen(), file, qv3d::cad::CadGisCrs{});
}

bool IsDrawingLevelImportRunning() { return State().importRunning; }

std::string DrawingLevelImportProgress() {
  // Returns a copy made under the lock, since the worker may replace the text at any moment.
  ReferenceImportState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.progressText;
}

void DrawingLevelImportStep(project::ProjectSession& session, const DrawingLevelsHost& host,
                            const LevelsStatusFn& setStatus,
                            const std::function<qv3d::cad::CadGisCrs()>& importOptions) {
  if (!DrawingOpen(session) || !host.drawingOpen) return;
  DrawingLevelsPanelState& panel = DrawingLevelsPanel();
  if (panel.pendingImportFile) {
    const fs::path file = std::move(*panel.pendingImportFile);
    // Emptied before the start, so one choice cannot start an import again on the next frame.
    panel.pendingImportFile.reset();
    // A file chosen while an import runs is dropped.
    if (!IsDrawingLevelImportRunning()) {
      StartImport(session.FolderIfOpen(), file, importOptions ? importOptions() : qv3d::cad::CadGisCrs{});
    }
  }
  ReferenceImportState& s = State();
  if (!s.importRunning || !s.importDone) return;
  // The worker has nothing left to do after setting importDone, so this wait is short.
  s.worker.Join();
  // Cleared before the outcome is examined, so each return below leaves the way free for the next
  // import.
  s.importRunning = false;
  fs::path result, source;
  std::string error;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    result = s.resultPath;
    source = s.sourcePath;
    error = s.errorText;
  }
  // A project closed while its import ran does not hand the drawing to the next one.
  if (s.importOk && !result.empty() && s.projectFolder != host.folder) {
    // The converted file stays in the folder of the project it was made for, and no level is
    // added.
    LogError("levels", "importazione %s: the project %s was closed meanwhile", PathText(source).c_str(),
             PathText(s.projectFolder).c_str());
    return;
  }
  if (s.importOk && !result.empty()) {
    // The level is added to a copy, which CommitLevels then receives with the status message. A
    // source "plan.dwg" gives a level named "plan", while its stored path points to the converted
    // drawing, relative to the project.
    alventokits::drawingstack::DrawingTree copy = CurrentLevels(panel, host);
    const std::string name = PathToUtf8(source.stem());
    const std::string id =
        copy.AddTop(name, RelativeProjectPath(host.folder, result), alventokits::drawingstack::LevelState::Reference);
    panel.selectedLevelId = id;
    CommitLevels(panel, host, copy, setStatus, TranslateFormat("drawlevels.msg.imported", name.c_str()));
    return;
  }
  // Reached by failed conversions and refused starts alike; the log gets the reason, the panel and
  // status line a general message.
  LogError("levels", "importazione %s: %s", PathText(source).c_str(), error.c_str());
  panel.statusText = Translate("drawlevels.msg.import_failed");
  if (setStatus) setStatus(panel.statusText);
}

}  // namespace lumetra
