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

#include "app/cadio/cad_io_types.h"
#include "app/shell/drawing_canvas.h"

class BackgroundJob;

namespace lumetra {

namespace project {
struct ProjectManifest;
}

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

// Whether an imported drawing's extent lies inside the view (borders included).
bool ExtentInsideView(const PlanRect& extent, const PlanRect& view);

}  // namespace lumetra
