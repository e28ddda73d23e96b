// The drawing import and export as modal jobs of the shell: the project
// drawing is closed for an import and opened again by its completion whatever
// the outcome; an export reads the open drawing while the job window keeps the
// operator from editing it.
#include <algorithm>
#include <memory>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadio/cad_io_jobs.h"
#include "app/cadio/import_front_end.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/features/feature_coding.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/shell/drawing_transfer.h"
#include "app/shell/session_links.h"
#include "app/shell/shell_text.h"
#include "project/manifest.h"
#include "project/storage.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

// The feature codes and values carried by an imported drawing's extended data
// go to the drawing's feature store; how many entities got a code.
size_t ImportDrawingFeatures(features::FeatureStore& store, const std::vector<qv3d::cad::CadXdataRecord>& records) {
  // Regroups each record into the feature store's own type, keeping the entity id, the application
  // name and the code and text pairs in their order.
  std::vector<features::EntityExtendedData> data;
  data.reserve(records.size());
  for (const qv3d::cad::CadXdataRecord& r : records) {
    features::EntityExtendedData d;
    d.entityId = r.entityId;
    d.application = r.app;
    for (const auto& [code, text] : r.groups) d.groups.push_back({code, text});
    data.push_back(std::move(d));
  }
  return store.ImportExtendedData(data);
}

}  // namespace

// Both callbacks hold the shell by reference, so the shell must outlive the returned transfer.
DrawingTransfer CadIoTransfer(AppShell& shell) {
  DrawingTransfer t;
  t.beginImport = [&shell](const fs::path& path) { return StartCadImport(shell, path); };
  t.beginExport = [&shell](const fs::path& path, const qv3d::cad::CadGisCrs& crs) {
    return StartCadExport(shell, path, crs);
  };
  return t;
}

// Checks the file, suspends the drawing, then returns a job whose work imports into the project's
// drawing file and whose completion reopens it. Null means that no job was made and the drawing
// was not suspended.
std::unique_ptr<BackgroundJob> StartCadImport(AppShell& shell, const fs::path& path) {
  if (!shell.project || !shell.DrawingReady()) return nullptr;
  const std::string pathText = PathText(path);
  // Tested before the drawing is suspended, so a file of the wrong type leaves it open.
  if (!cadio::IsImportCandidate(path)) {
    shell.SetStatus(TranslateFormat("lmtr.status.error", ("unsupported file: " + pathText).c_str()));
    LogError("cad-import", "unsupported file %s", pathText.c_str());
    return nullptr;
  }
  // The session keeps the plan view across the closing and reopening.
  std::string reason;
  // From here on the drawing is closed and only the job's completion resumes it, so a new early
  // return below this point would leave the project without its drawing.
  if (!shell.session.SuspendDrawingForImport(&reason)) {
    shell.SetStatus(TranslateFormat("lmtr.status.error", reason.c_str()));
    LogError("cad-import", "%s", reason.c_str());
    return nullptr;
  }
  // The work gets its inputs as a copy, so it does not read the shell's project while it runs.
  cadio::ImportWorkInput in;
  in.folder = shell.project->folder;
  in.relativeDrawing = shell.project->manifest.cad.path;
  in.input = path;
  in.crs = shell.drawingWindows.transferDialogs.ProjectGisCrs();
  LogInfo("[cad-import] %s -> %s/%s", pathText.c_str(), PathText(in.folder).c_str(), in.relativeDrawing.c_str());
  // Shared by both callbacks: the work fills it and the completion reads it afterwards. The shared
  // pointer keeps it alive after this function has returned.
  auto imported = std::make_shared<qv3d::cad::CadIoImportedImages>();
  AppShell* owner = &shell;
  auto work = [in, imported](BackgroundJob::Progress& progress) {
    return cadio::RunImportWork(in, progress, *imported);
  };
  auto completion = [owner, path, imported](const BackgroundJob::Result& r) {
    AppShell& s = *owner;
    std::string why;
    // Resumed before the result is looked at, so a failed import gets its drawing back too.
    const bool reopened = s.session.ResumeDrawing(&why) && s.DrawingReady();
    // The import's own failure is reported ahead of any trouble with reopening.
    if (!r.ok) {
      s.SetStatus(TranslateFormat("lmtr.status.error", cadio::ImportFailureText(r.message).c_str()));
      LogError("cad-import", "%s", r.message.c_str());
      return;
    }
    if (!reopened) {
      // Resuming can succeed while the drawing is still not ready; the reason may then be empty,
      // and the status needs some text.
      if (why.empty()) why = "the drawing could not be opened again";
      s.SetStatus(TranslateFormat("lmtr.status.error", why.c_str()));
      LogError("cad-import", "%s", why.c_str());
      return;
    }
    // Up to three status texts are set in turn: import done, features coded, images not loaded.
    // The order puts the images last, so a new message belongs before that one.
    s.SetStatus(TranslateFormat("lmtr.import.done", PathText(path.filename()).c_str()));
    LogInfo("[cad-import] done %s", PathText(path).c_str());
    for (const std::string& text : imported->notLoaded) LogError("cad-import", "%s", text.c_str());
    s.drawingWindows.transferDialogs.Imported(path);
    // The drawing's georeferenced images go into the drawing as orthophotos
    // on the next frames.
    std::vector<fs::path> images;
    for (const qv3d::cad::CadIoImage& image : imported->images) images.push_back(image.file);
    // The count comes from the imported list, since the local one is being moved from in the same
    // call and the order of argument evaluation is not fixed.
    s.drawingWindows.drawingOrthophotos.QueueImported(std::move(images), static_cast<int32_t>(imported->images.size()));
    // Fetched only after the reopening, so that the codes go to the store of the drawing as it is
    // now; there may be no store.
    features::FeatureStore* store = s.drawingWindows.DrawingFeatures();
    if (!imported->xdataEntities.empty() && store) {
      const size_t coded = ImportDrawingFeatures(*store, imported->xdataEntities);
      LogInfo("[cad-import] %zu entities with extended data, %zu coded", imported->xdataEntities.size(), coded);
      if (coded > 0)
        s.SetStatus(TranslateFormat("lmtr.features.msg.imported", static_cast<int>(coded),
                                    PathText(path.filename()).c_str()));
    }
    if (!imported->notLoaded.empty())
      s.SetStatus(TranslateFormat("lmtr.import.images_not_loaded", static_cast<int>(imported->notLoaded.size())));
  };
  return std::make_unique<BackgroundJob>(Translate("lmtr.import.busy"), std::move(work), std::move(completion));
}

// Collects everything the export needs into a request, then returns a job that writes it. The
// drawing stays open, so the completion has nothing to restore and only reports. Null means that
// no job was made.
std::unique_ptr<BackgroundJob> StartCadExport(AppShell& shell, const fs::path& path,
                                              const qv3d::cad::CadGisCrs& crs) {
  if (!shell.project || !shell.DrawingReady() || !shell.CadView()) return nullptr;
  const std::string pathText = PathText(path);
  // A path passes when it is either a GIS format or a DXF or DWG.
  if (cadio::GisExportKind(path) == 0 && !cadio::IsDxfOrDwgPath(path)) {
    shell.SetStatus(TranslateFormat("lmtr.status.error", ("unsupported format: " + pathText).c_str()));
    return nullptr;
  }
  const DrafcoreApi* api = shell.CadView()->Api();
  if (!api) {
    shell.SetStatus(TranslateFormat("lmtr.status.error", "CAD engine not loaded"));
    return nullptr;
  }
  LogInfo("[cad-export] -> %s", pathText.c_str());
  qv3d::cad::CadIoExportRequest request;
  request.api = api;
  // The request carries the engine's handle and not a copy of the drawing, so the drawing must
  // stay open until the work has ended.
  request.drawing = shell.CadView()->Drawing();
  const project::ManifestPoint& o = shell.project->manifest.sceneOrigin;
  request.originX = o.x, request.originY = o.y, request.originZ = o.z;
  request.noOriginShift = true;
  request.output = path;
  request.epsg = crs.epsg;
  request.wkt = crs.wkt;
  // The orthophotos placed in the drawing go with a DXF or DWG.
  if (cadio::IsDxfOrDwgPath(path)) {
    // Inside this loop o is the orthophoto and hides the scene origin of the same name above.
    for (const cadio::DrawingOrthophoto& o : shell.drawingWindows.drawingOrthophotos.Photos().ListDrawingOrthophotos()) {
      qv3d::cad::CadIoImage image;
      image.file = o.path;
      image.width = o.width;
      image.height = o.height;
      // All six coefficients are copied into the image, so the request does not depend on the
      // orthophoto list later.
      std::copy(o.geoTransform, o.geoTransform + 6, image.geoTransform);
      image.layer = "Ortofoto";
      request.images.push_back(std::move(image));
    }
  }
  // A snapshot of the codes and values: the export's worker reads it while
  // the feature store stays free to change.
  request.options.featureSource = shell.drawingWindows.coding.Coding().MakeExportAttributeSource(shell.drawingWindows.coding.Target());
  const fs::path reported = cadio::ExportReportedPath(path);
  AppShell* owner = &shell;
  // The request is captured by value because the local one is gone by the time the job runs.
  auto work = [request](BackgroundJob::Progress& progress) {
    BackgroundJob::Result r;
    r.value = cadio::CadIoExport(
        request, [&progress](const std::string& text, float fraction) { progress.Set(text, fraction); },
        [&progress](const std::string& text) { progress.Detail(text); }, &r.message);
    // The value is the number of entities written, negative on failure: -1 fails, while 0 counts
    // as a success with nothing written.
    r.ok = r.value >= 0;
    return r;
  };
  // Holds a plain pointer to the shell, which must still exist when the job completes.
  auto completion = [owner, reported](const BackgroundJob::Result& r) {
    if (!r.ok) {
      owner->SetStatus(TranslateFormat("lmtr.status.error", r.message.c_str()));
      LogError("cad-export", "%s", r.message.c_str());
      return;
    }
    owner->SetStatus(TranslateFormat("lmtr.export.done", r.value, PathText(reported).c_str()));
    LogInfo("[cad-export] wrote %d entities to %s", r.value, PathText(reported).c_str());
  };
  return std::make_unique<BackgroundJob>(Translate("lmtr.export.busy"), std::move(work), std::move(completion));
}

}  // namespace lumetra
