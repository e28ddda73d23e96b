#pragma once
// Moving drawings in and out of the open project: the file dialogs of the
// drawing import and of the DXF/DWG and GIS exports, the coordinate system and
// heights handed to GIS data, and the framing of the plan after an import.
// The import and export work itself is done by the drawing exchange, which
// the shell reaches through DrawingTransfer; the dialogs are offered only
// while it is there.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/cadio/cad_io_types.h"
#include "app/shell/drawing_canvas.h"

class BackgroundJob;
struct GLFWwindow;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra {

namespace project {
struct ProjectManifest;
}
namespace surface {
struct CoarseSurface;
}
class DenseCloudController;

// The drawing exchange as the shell uses it: each starts the work as a modal
// job, or gives null (having reported why) when it cannot.
struct DrawingTransfer {
  std::function<std::unique_ptr<BackgroundJob>(const std::filesystem::path&)> beginImport;
  std::function<std::unique_ptr<BackgroundJob>(const std::filesystem::path&, const qv3d::cad::CadGisCrs&)>
      beginExport;
};

class AppShell;

// The drawing exchange of the program: the import and export jobs of the
// drawing (StartCadImport, StartCadExport).
DrawingTransfer CadIoTransfer(AppShell& shell);
std::unique_ptr<BackgroundJob> StartCadImport(AppShell& shell, const std::filesystem::path& path);
std::unique_ptr<BackgroundJob> StartCadExport(AppShell& shell, const std::filesystem::path& path,
                                              const qv3d::cad::CadGisCrs& crs);

// The system of the manifest (its code when valid, else its WKT), else the
// block's (code, else WKT); empty when neither has one.
void ChooseGisSystem(const project::ProjectManifest* manifest, std::optional<int> blockEpsg,
                     const std::string& blockWkt, qv3d::cad::CadGisCrs& crs);

// "dtm.tif" beside the layer's "dsm.tif" when it is a regular file, else the
// "dsm.tif" itself.
std::filesystem::path HeightsRasterOfLayer(const std::filesystem::path& dsm);

// An imported drawing's extent is empty when it spans neither axis: a drawing
// that is one straight horizontal or vertical line still has an extent.
bool DrawingExtentEmpty(const PlanRect& extent);

// Whether an imported drawing's extent lies inside the view (borders included).
bool ExtentInsideView(const PlanRect& extent, const PlanRect& view);

// The file dialogs of the drawing import and of the DXF/DWG and GIS exports,
// offered with a ready drawing, no modal job and the drawing exchange there,
// the coordinate system handed to GIS data, and the plan framed on a drawing
// just imported when it lies outside the view.
class DrawingTransferDialogs {
 public:
  struct Host {
    std::function<bool()> drawingReady;
    std::function<bool()> modalJobRunning;
    // Starts the exchange's job as the modal job (a null one starts nothing).
    std::function<void(std::unique_ptr<BackgroundJob>)> startModal;
    std::function<GLFWwindow*()> window;
    std::function<std::filesystem::path()> projectFolder;
    std::function<std::string()> projectName;
    // What the GIS system is chosen from: the open project's manifest (null
    // while none is open), the stereo block's system, the dense products and
    // the navigation surface (null while there is none).
    std::function<const project::ProjectManifest*()> manifest;
    std::function<std::optional<int>()> blockEpsg;
    std::function<std::string()> blockWkt;
    std::function<DenseCloudController*()> dense;
    std::function<const surface::CoarseSurface*()> navigationSurface;
    // The plan view kept over an import is still to come back.
    std::function<bool()> viewBeforeImportPending;
    std::function<qv3d::cadviews::MainMonoWcsView*()> cadView;
    std::function<void(const char* reason)> drawingOnAgain;
    std::function<bool()> zoomExtents;
    std::function<void(const std::string&)> status;
  };
  explicit DrawingTransferDialogs(Host host) : host_(std::move(host)) {}

  // The drawing exchange, empty until it joins; its entries may be empty.
  void SetTransfer(DrawingTransfer transfer) { transfer_ = std::move(transfer); }
  DrawingTransfer& Transfer() { return transfer_; }
  const DrawingTransfer& Transfer() const { return transfer_; }

  bool Offered() const;
  void RequestImport();
  // The export dialog; gis: Shapefile or GeoPackage in the project's system.
  void RequestExport(bool gis);

  // Replaces any modal job by the import of that drawing; false when none started.
  bool StartImport(const std::filesystem::path& path);
  // The coordinate system and heights for GIS data of the open project (logged).
  qv3d::cad::CadGisCrs ProjectGisCrs();

  // A finished import's file: kept for the project's list of imported
  // drawings (RecordImported) and for the framing (FrameImported). The closing
  // of the drawing that took it records it still and forgets the framing.
  void Imported(const std::filesystem::path& file) { lastImported_ = toRecord_ = file; }
  void ForgetImport() {
    RecordImported();
    lastImported_.clear();
  }
  const std::filesystem::path& LastImported() const { return lastImported_; }
  // Once per frame: a drawing imported since the last frame, however its
  // import was started, joins the open project's list of imported drawings,
  // so that the drawings beside the dataset show it as imported.
  void RecordImported();
  // Once per frame: frames the plan on the drawing last imported when it lies
  // outside the view, as soon as the drawing is back with its view.
  void FrameImported();

 private:
  Host host_;
  DrawingTransfer transfer_;
  std::filesystem::path lastImported_;  // to frame
  std::filesystem::path toRecord_;      // to add to the project's list
};

}  // namespace lumetra
