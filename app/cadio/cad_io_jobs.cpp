#include "app/cadio/cad_io_jobs.h"

#include <system_error>

#include "app/cadhost/drafcore_api.h"
#include "app/cadio/converter_runs.h"
#include "app/cadio/dxf_export.h"
#include "app/cadio/gis_export.h"
#include "app/cadio/import_front_end.h"
#include "app/foundation/translate.h"

namespace lumetra::cadio {

namespace fs = std::filesystem;

int GisExportKind(const fs::path& path) {
  const std::string e = LowerExtension(path);
  return e == ".shp" ? 1 : e == ".gpkg" ? 2 : 0;
}

bool IsDxfOrDwgPath(const fs::path& path) {
  const std::string e = LowerExtension(path);
  return e == ".dxf" || e == ".dwg";
}

fs::path ExportReportedPath(const fs::path& output) {
  return GisExportKind(output) == 1 ? output.parent_path() / output.stem() : output;
}

int32_t CadIoExport(const qv3d::cad::CadIoExportRequest& request,
                    const std::function<void(const std::string&, float)>& progress,
                    const std::function<void(const std::string&)>& detail, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return -1;
  };
  if (!request.api) return fail("CAD engine not loaded");
  if (GisExportKind(request.output) != 0) {
    GisExportResult result;
    return ExportDrawingGis(
        *request.api, request.drawing, request.output, request.epsg, request.wkt, request.options.featureSource.get(),
        [&](float fraction) {
          if (progress) progress(Translate("cadio.export.gis_writing"), fraction);
        },
        detail, &result, error);
  }
  if (!IsDxfOrDwgPath(request.output)) return fail("unsupported format: " + request.output.string());
  const bool dwg = LowerExtension(request.output) == ".dwg";
  fs::path dxf = request.output;
  if (dwg) dxf.replace_extension(".export-temp.dxf");
  DxfExportOptions options;
  options.insUnits = request.options.insUnits;
  options.featureSource = request.options.featureSource;
  DxfExportCounts counts;
  const float share = dwg ? 0.7f : 1.0f;
  const int32_t written = WriteDrawingDxf(
      *request.api, request.drawing, dxf, options,
      [&](int done, int total, const char* text) {
        if (progress) progress(text, total > 0 ? share * static_cast<float>(done) / static_cast<float>(total) : -1.0f);
      },
      error, &counts);
  if (written < 0) return -1;
  if (detail) {
    detail("[cad-export] dxf entities=" + std::to_string(written) + " unsupported=" +
           std::to_string(counts.unsupported) + " short_polylines=" + std::to_string(counts.skipped) +
           (counts.application.empty() ? std::string() : " xdata=" + std::to_string(counts.xdata)));
  }
  if (!dwg) return written;
  if (progress) progress("Converting DXF to DWG...", 0.75f);
  std::string why, success;
  const bool ok = ConvertDxfToDwg(dxf, request.output, &why, &success);
  std::error_code ec;
  fs::remove(dxf, ec);
  if (!ok) return fail("DWG export failed: " + why);
  if (detail && !success.empty()) detail("[cad-io] step=dxf2dwg " + success);
  return written;
}

BackgroundJob::Result RunImportWork(const ImportWorkInput& in, BackgroundJob::Progress& progress,
                                    qv3d::cad::CadIoImportedImages& imported) {
  BackgroundJob::Result result;
  fs::path input = in.input;
  fs::path legacyCopy;
  std::error_code ec;
  if (IsLegacyZavDrawing(input)) {
    fs::path folder = in.tempFolder;
    if (folder.empty()) {
      folder = fs::temp_directory_path(ec);
      if (ec) folder = fs::current_path(ec);
    }
    folder /= "lumetra_zav";
    fs::create_directories(folder, ec);
    legacyCopy = folder / input.filename();
    legacyCopy.replace_extension(".vec");
    fs::copy_file(input, legacyCopy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      result.message = "cannot copy the Lumetra64 drawing " + input.string() + ": " + ec.message();
      return result;
    }
    progress.Detail("[cad-import] Lumetra64 drawing (.zav) read as VEC: " + legacyCopy.string());
    input = legacyCopy;
  }
  const LogCallback log = [&progress](const std::string& text) { progress.Detail(text); };
  const StageCallback stage = [&progress](CadImportStage s, int done, int total, const std::string& text) {
    progress.Set(Translate(StageKey(s)), StageFraction(s, done, total));
    if (!text.empty()) progress.Detail("[cad-import] " + text);
  };
  result.ok = ImportDrawingIntoProject(in.folder, in.relativeDrawing, input, &result.message, log, stage, &imported,
                                       in.crs);
  if (!legacyCopy.empty()) {
    fs::remove(legacyCopy, ec);
    fs::remove(legacyCopy.string() + ".images.json", ec);
  }
  return result;
}

}  // namespace lumetra::cadio
