#pragma once
// The work of the drawing import and export jobs, apart from the shell that
// starts them: the import of one file into the project drawing (a legacy .zav
// drawing read as .vec through a temporary copy), and the export of the open
// drawing to DXF or, through dwgsmith, DWG.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/cadio/cad_io_types.h"
#include "app/cadio/dxf_export.h"
#include "app/cadio/gis_export.h"
#include "app/features/cad_attribute_source.h"
#include "app/foundation/background_job.h"
#include "drafcore.h"

struct DrafcoreApi;

namespace qv3d::cad {

struct CadIoExportRequest {
  const DrafcoreApi* api = nullptr;
  CadDwg drawing = nullptr;
  double originX = 0, originY = 0, originZ = 0;
  bool noOriginShift = true;
  std::filesystem::path output;
  std::vector<CadIoImage> images;  // orthophotos copied beside a DXF or DWG and placed in it
  // The DXF/DWG writer's options: the export replaces their images with the
  // placed orthophotos (the DXF 2000 form when there are any) and their shift
  // with the origin; featureSource also gives a GIS export its fields.
  lumetra::cadio::DxfExportOptions options;
  int32_t epsg = 0;
  std::string wkt;
  lumetra::cadio::GisExportResult* gisResult = nullptr;  // receives a GIS export's counters; may be null
};

}  // namespace qv3d::cad

namespace lumetra::cadio {

// 1 for ".shp", 2 for ".gpkg" (any letter case), else 0.
int GisExportKind(const std::filesystem::path& path);
// ".dxf" or ".dwg" in any letter case.
bool IsDxfOrDwgPath(const std::filesystem::path& path);
// ".dwg" in any letter case.
bool IsDwgPath(const std::filesystem::path& path);

// One failed step of an export: the line "[cad-io] ERROR step=<step>
// reason=<reason>" to the log when there is one, the reason into error.
void CadIoFail(std::string* error, const std::string& step, const std::string& reason,
               const std::function<void(const std::string&)>& log);

// The export of a drawing to a DXF or DWG target, chosen by its extension: a
// DXF is written by the program's own writer; a DWG goes out as a temporary
// DXF beside it (its stem with ".qv3d-export.dxf", overwritten, removed
// after) that dwgsmith converts. The entity count, or -1 with the reason.
int32_t ExportDrawingFile(const DrafcoreApi& api, CadDwg drawing, const std::filesystem::path& path,
                          const DxfExportOptions& options, const DxfProgress& progress,
                          std::string* error, DxfExportCounts* counts = nullptr);

// Writes the drawing; the number of written entities, or -1 with the reason.
int32_t CadIoExport(const qv3d::cad::CadIoExportRequest& request,
                    const std::function<void(const std::string&, float)>& progress,
                    const std::function<void(const std::string&)>& detail, std::string* error);

// Copies one file through a part file beside the destination, adding the bytes
// to copied and reporting copied / total with the text; false with the reason.
bool CopyImageFile(const std::filesystem::path& source, const std::filesystem::path& destination, uint64_t& copied,
                   uint64_t total, const std::string& text,
                   const std::function<void(const std::string&, float)>& progress, std::string* error);

// The path an export reports: a Shapefile's without its extension.
std::filesystem::path ExportReportedPath(const std::filesystem::path& output);

struct ImportWorkInput {
  std::filesystem::path folder;      // the project folder
  std::string relativeDrawing;       // the manifest's drawing path
  std::filesystem::path input;
  qv3d::cad::CadGisCrs crs;
  std::filesystem::path tempFolder;  // for legacy copies; empty: this user's, else the current folder
};

// The import job's work: the file into the project drawing, with the stages
// on the job's bar and every step line on its detail.
BackgroundJob::Result RunImportWork(const ImportWorkInput& in, BackgroundJob::Progress& progress,
                                    qv3d::cad::CadIoImportedImages& imported);

}  // namespace lumetra::cadio
