// The drawing import and export dialogs, the GIS coordinate system of the
// project and the plan's framing after an import.
#include "app/shell/drawing_transfer.h"

#include <system_error>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadio/nearby_drawings.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/background_job.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/shell/shell_text.h"
#include "pg/ground/coarse_surface.h"
#include "project/layout.h"
#include "project/manifest.h"
#include "project/storage.h"

namespace lumetra {

namespace fs = std::filesystem;

// Sets one field of crs at most and leaves the others as they were, so callers pass a fresh one.
// The manifest wins over the block and a code wins over a WKT: manifest code 6708 with block code
// 32633 gives 6708 and no WKT. A code of 0 or less counts as missing.
void ChooseGisSystem(const project::ProjectManifest* manifest, std::optional<int> blockEpsg,
                     const std::string& blockWkt, qv3d::cad::CadGisCrs& crs) {
  if (manifest && manifest->crs) {
    if (manifest->crs->epsg && *manifest->crs->epsg > 0) {
      crs.epsg = *manifest->crs->epsg;
      return;
    }
    if (manifest->crs->wkt && !manifest->crs->wkt->empty()) {
      crs.wkt = *manifest->crs->wkt;
      return;
    }
  }
  // Reached also when the manifest has a system entry with neither a usable code nor a WKT.
  if (blockEpsg && *blockEpsg > 0) {
    crs.epsg = *blockEpsg;
  } else if (!blockWkt.empty()) {
    crs.wkt = blockWkt;
  }
}

fs::path HeightsRasterOfLayer(const fs::path& dsm) {
  const fs::path dtm = dsm.parent_path() / "dtm.tif";
  // With the error code a missing or unreadable "dtm.tif" throws nothing; it is just not a regular
  // file, and the surface model is returned.
  std::error_code ec;
  // A link in place of the terrain model does not count: the surface model is used.
  if (fs::is_regular_file(fs::symlink_status(dtm, ec))) return dtm;
  return dsm;
}

// Written as negated comparisons so that an inverted extent counts as empty too: 1e20 to -1e20
// spans neither axis. A line from (0, 7) to (10, 7) spans x and is not empty.
bool DrawingExtentEmpty(const PlanRect& e) { return !(e.xmin < e.xmax) && !(e.ymin < e.ymax); }

bool ExtentInsideView(const PlanRect& e, const PlanRect& v) {
  return e.xmin >= v.xmin && e.xmax <= v.xmax && e.ymin >= v.ymin && e.ymax <= v.ymax;
}

bool DrawingTransferDialogs::Offered() const {
  return host_.drawingReady() && !host_.modalJobRunning();
}

void DrawingTransferDialogs::RequestImport() {
  // An entry of the exchange may be an empty function, and calling that would throw, so it is
  // tested before the dialog is shown.
  if (!Offered() || !transfer_.beginImport) return;
  FileDialogRequest request;
  request.kind = FileDialogKind::OpenFile;
  request.title = Translate("lmtr.import.pick");
  request.defaultExtension = "dwg";
  request.filters = FileDialogFilterText({
      {"DWG (AutoCAD 2000-2018)", "*.dwg"},
      {"DWG / DXF / VEC / ZAV", "*.dwg;*.dxf;*.vec;*.zav"},
      {Translate("dialog.cad_import.filter_cad_gis"),
       "*.dwg;*.dxf;*.vec;*.zav;*.shp;*.gpkg;*.geojson;*.json;*.kml;*.gml;*.sqlite"},
      {Translate("dialog.cad_import.filter_gis"), "*.shp;*.gpkg;*.geojson;*.json;*.kml;*.gml;*.sqlite"},
      {"DXF", "*.dxf"},
      {"VEC", "*.vec"},
      {"Lumetra64 (*.zav)", "*.zav"},
  });
  // The job state and the exchange are tested again with the result, since both can change while
  // the dialog is open. The callback holds a plain pointer to this object, which must still exist
  // when it runs.
  RequestFileDialog(request, host_.window(), [this](const Win32FileDialogDeferredResult& result) {
    if (result.kind != 1 || !result.path || host_.modalJobRunning() || !transfer_.beginImport) return;
    host_.startModal(transfer_.beginImport(*result.path));
  });
}

void DrawingTransferDialogs::RequestExport(bool gis) {
  if (!Offered() || !transfer_.beginExport) return;
  FileDialogRequest request;
  request.kind = FileDialogKind::SaveFile;
  request.title = Translate(gis ? "cad_export_gis.title" : "lmtr.export.pick");
  request.defaultExtension = gis ? "shp" : "dxf";
  request.filters = gis ? FileDialogFilterText({{"ESRI Shapefile (*.shp)", "*.shp"}, {"GeoPackage (*.gpkg)", "*.gpkg"}})
                        : FileDialogFilterText({{"DXF", "*.dxf"}, {"DWG", "*.dwg"}});
  request.initialFolder = host_.projectFolder();
  request.defaultFileName = host_.projectName() + (gis ? ".shp" : ".dxf");
  // The GIS system is taken when the dialog is asked for and travels with it.
  qv3d::cad::CadGisCrs crs;
  // A DXF or DWG export gets an empty system. For GIS only the code and the WKT are copied, not
  // the heights path, though ProjectGisCrs still looks for heights and may write their raster on
  // the way.
  if (gis) {
    const qv3d::cad::CadGisCrs full = ProjectGisCrs();
    crs.epsg = full.epsg;
    crs.wkt = full.wkt;
  }
  // crs is captured by value because the local is gone once this function returns.
  RequestFileDialog(request, host_.window(), [this, crs](const Win32FileDialogDeferredResult& result) {
    if (result.kind != 1 || !result.path || host_.modalJobRunning() || !transfer_.beginExport) return;
    host_.startModal(transfer_.beginExport(*result.path, crs));
  });
}

// Does not ask Offered(), as it replaces a running job instead of giving way to it. Clearing the
// old job first also makes the result meaningful: if beginImport gives null, no job is left
// running and false is returned.
bool DrawingTransferDialogs::StartImport(const fs::path& path) {
  if (!transfer_.beginImport) return false;
  host_.startModal(nullptr);  // the job before goes first
  host_.startModal(transfer_.beginImport(path));
  return host_.modalJobRunning();
}

// Without an open project the result is empty and nothing is logged. Otherwise the system is
// chosen first, then the heights, and one summary line tells what was found.
qv3d::cad::CadGisCrs DrawingTransferDialogs::ProjectGisCrs() {
  qv3d::cad::CadGisCrs crs;
  const project::ProjectManifest* manifest = host_.manifest();
  if (!manifest) return crs;
  ChooseGisSystem(manifest, host_.blockEpsg(), host_.blockWkt(), crs);
  // Heights for 2-D data: the first dense surface model (its terrain model
  // when there is one), else the navigation surface written as a raster.
  const char* source = "nothing";
  if (const DenseCloudController* dense = host_.dense()) {
    const std::vector<DsmLayer> layers = dense->DsmLayers();
    if (!layers.empty()) {
      crs.surfacePath = HeightsRasterOfLayer(layers.front().path);
      source = "the dense cloud";
    }
  }
  const surface::CoarseSurface* navigation = host_.navigationSurface();
  // Used only when the dense products gave no path. The grid needs columns, rows and heights,
  // since an empty one has nothing to write.
  if (crs.surfacePath.empty() && navigation && navigation->cols > 0 && navigation->rows > 0 &&
      !navigation->z.empty()) {
    const fs::path surfaceJson = project::ProjectLayout::ActiveSurfaceJsonPath(host_.projectFolder());
    // An empty path here means no active orientation. The parent path is then empty as well, so
    // the write below is skipped and error stays empty, which is how the log tells this case from
    // a failed write.
    const fs::path file = surfaceJson.empty() ? fs::path() : surfaceJson.parent_path() / "surface_heights.tif";
    std::string error;
    // surfacePath is set only after the raster is written, so a failure leaves it empty and the
    // summary reports heights from "nothing".
    if (!file.parent_path().empty() && navigation->WriteGeoTiff(PathText(file), &error)) {
      crs.surfacePath = file;
      source = "the navigation surface";
    } else {
      LogInfo("[gis-import] ERROR step=surface_heights file=%s reason=%s: 2D data at elevation 0",
              PathText(file).c_str(), error.empty() ? "no active orientation" : error.c_str());
    }
  }
  LogInfo("[gis-import] project system: EPSG %d%s, heights of 2D data from %s%s%s", crs.epsg,
          crs.wkt.empty() ? "" : " (WKT)", source, crs.surfacePath.empty() ? "" : ": ",
          crs.surfacePath.empty() ? "" : PathText(crs.surfacePath).c_str());
  return crs;
}

// Clears the file even when no project is open, so that it cannot end up in the list of a project
// opened later. Later frames find it empty and do nothing.
void DrawingTransferDialogs::RecordImported() {
  if (toRecord_.empty()) return;
  const fs::path project = host_.projectFolder ? host_.projectFolder() : fs::path();
  if (!project.empty()) cadio::RecordImportedDrawing(project, toRecord_);
  toRecord_.clear();
}

// While any of these conditions holds, the file name is kept and the next frame tries again.
void DrawingTransferDialogs::FrameImported() {
  // The plan view kept over the import comes back first: framed before it, the
  // framing would be lost to it.
  if (lastImported_.empty() || !host_.drawingReady() || host_.modalJobRunning() || host_.viewBeforeImportPending())
    return;
  // The name is copied for the messages below, then the member is cleared before the framing. Each
  // import therefore gets one attempt, even when the extent turns out not to be readable.
  const std::string name = PathText(lastImported_.filename());
  lastImported_.clear();
  host_.drawingOnAgain("import");
  qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
  const DrafcoreApi* api = view->Api();
  PlanRect extent, shown;
  // The interface or any of its four extent entries may be absent, so all are tested before the
  // first call.
  const bool entries = api && api->CadGetExtentXmin && api->CadGetExtentYmin && api->CadGetExtentXmax &&
                       api->CadGetExtentYmax;
  if (entries) {
    CadDwg d = view->Drawing();
    extent = {api->CadGetExtentXmin(d), api->CadGetExtentYmin(d), api->CadGetExtentXmax(d), api->CadGetExtentYmax(d)};
  }
  // The order matters: extent is filled only when entries is true, and shown only once GetViewRect
  // succeeds.
  if (!entries || DrawingExtentEmpty(extent) ||
      !view->GetViewRect(shown.xmin, shown.ymin, shown.xmax, shown.ymax)) {
    LogInfo("[plan] %s imported: extent or view not readable, the view stays", name.c_str());
    return;
  }
  LogInfo("[plan] %s imported: drawing %.3f %.3f .. %.3f %.3f, view %.3f %.3f .. %.3f %.3f", name.c_str(),
          extent.xmin, extent.ymin, extent.xmax, extent.ymax, shown.xmin, shown.ymin, shown.xmax, shown.ymax);
  // A drawing wholly in view leaves the plan alone. One that sticks out on a single side, such as
  // ymax 51 in a view ending at 50, is framed.
  if (ExtentInsideView(extent, shown)) return;
  // True means framed on the block and the drawing near it. False means framed on the whole
  // drawing, and then the user is told through the status as well.
  if (host_.zoomExtents()) {
    LogInfo("[plan] %s imported outside the view: framed on the block and the drawing near it", name.c_str());
  } else {
    host_.status(TranslateFormat("lmtr.import.out_of_view", name.c_str()));
    LogInfo("[plan] %s imported outside the view: framed on the whole drawing", name.c_str());
  }
}

}  // namespace lumetra
