// The drawing-exchange phases of the CAD scenario: the coded building
// exported to DXF (its code and attributes as extended data) and to a
// GeoPackage (as fields), the exported DXF imported again with its features
// attached to the copies it brings, an orthophoto placed in the drawing going
// out to DXF and DWG and coming back with the DWG, and drawings of the legacy
// format imported.
#include <gdal.h>
#include <ogr_api.h>

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadio/import_front_end.h"
#include "app/features/feature_store.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/selftest/smoke_cad_scenario.h"
#include "app/shell/app_shell.h"
#include "base/read_file.h"
#include "base/text.h"
#include "project/storage.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

// ExchangePhase goes from one export to the next, and then to kReadExports, with phase_ + 1. The
// first three numbers must therefore stay consecutive and in this order; the later phases are
// entered by name.
constexpr int kExportDxf = 6, kExportGis = 7, kReadExports = 8, kRoundTrip = 9, kOrthoIn = 10, kOrthoDwg = 11,
              kOrthoImages = 12, kLegacyCopy = 13, kLegacyImport = 14, kPointDressing = 15;

// The first pair with that key wins. A missing attribute reads as an empty string, so a caller
// cannot tell it from one stored empty.
std::string Value(const features::FeatureEntry& entry, const char* name) {
  for (const auto& [key, value] : entry.values)
    if (key == name) return value;
  return {};
}

const char* YesNo(bool b) { return b ? "yes" : "no"; }

}  // namespace

// Walks every feature of the layer "polygons" and keeps what the EDIFC ones say. The flags start
// out unset, so a file that GDAL cannot open gives the same answer as one without that layer. code
// stays true once an EDIFC feature is seen, while use and name are overwritten by each further
// one, so the last decides.
GisFeatureFields ReadGisFeatureFields(const fs::path& path) {
  GisFeatureFields a;
  GDALAllRegister();
  GDALDatasetH source =
      GDALOpenEx(PathToUtf8(path).c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!source) return a;
  if (OGRLayerH layer = GDALDatasetGetLayerByName(source, "polygons")) {
    a.layer = true;
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
      const auto field = [feature](const char* name) -> std::string {
        const int index = OGR_F_GetFieldIndex(feature, name);
        // GDAL gives index -1 for a field the layer does not have, and that must not reach the two
        // calls after it. Unknown, unset and null fields all read as "". The returned std::string
        // is a copy, because GDAL's own text does not outlive the feature.
        return index >= 0 && OGR_F_IsFieldSetAndNotNull(feature, index) ? OGR_F_GetFieldAsString(feature, index) : "";
      };
      if (field("FEATURE_CODE") == "EDIFC") {
        a.code = true;
        a.use = field("EDIFC_USO") == "02";
        a.name = field("EDIFC_NOME") == "Municipio";
      }
      // OGR_L_GetNextFeature hands over ownership, so each feature is destroyed here, whether its
      // code matched or not.
      OGR_F_Destroy(feature);
    }
  }
  GDALClose(source);
  return a;
}

// Reduces the DXF to one spelling, then looks for fixed runs of lines. For example "
// 2\r\nLUMETRA\r\n" becomes "2\nLUMETRA\n", so one pattern serves both line ends and both ways of
// writing group codes.
DxfFeatureXdata FindDxfFeatureXdata(const std::string& dxf) {
  // Line by line without carriage returns, and without the blanks that
  // right-justify the group codes ("  2").
  std::string text;
  text.reserve(dxf.size());
  bool lineStart = true;
  for (char c : dxf) {
    // Skipped characters leave lineStart as it was, so a whole run of leading blanks goes, not
    // just the first. Blanks inside a line stay, which keeps "Municipio bis" different from
    // "Municipio".
    if (c == '\r' || (lineStart && c == ' ')) continue;
    text += c;
    lineStart = c == '\n';
  }
  DxfFeatureXdata found;
  // The line feeds at both ends of the pattern make it match whole lines: "APPID" inside a longer
  // name does not count.
  found.appid = text.find("\nAPPID\n2\nLUMETRA\n") != std::string::npos;
  // Code and use must follow the application name directly and in this order. The same two strings
  // under another application's 1001 group give no match.
  found.xdata = text.find("\n1001\nLUMETRA\n1000\nFEATURE_CODE=EDIFC\n1000\nEDIFC_USO=02\n") != std::string::npos;
  found.value = text.find("\n1000\nEDIFC_NOME=Municipio\n") != std::string::npos;
  return found;
}

// Each call handles the current phase_ and returns false when the scenario goes on; a failure
// returns through End(false). A phase that starts an export or import leaves the job in
// shell.modalJob, and the phase after it judges the result, so it counts on that job having ended.
bool SmokeCadScenario::ExchangePhase(AppShell& shell) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const fs::path folder = shell.session.FolderIfOpen();
  switch (phase_) {
    case kExportDxf:
    case kExportGis: {
      const bool gis = phase_ == kExportGis;
      // A reference to the member, not a local copy: kReadExports finds both files through
      // dxfExport_ and gpkgExport_.
      fs::path& path = gis ? gpkgExport_ : dxfExport_;
      path = folder / (gis ? "export_check.gpkg" : "export_check.dxf");
      DrawingTransferDialogs& transfer = shell.drawingWindows.transferDialogs;
      // beginExport may be unset; then no job is assigned and the check below reports that the
      // export did not start. Only the GeoPackage gets the project's reference system, the DXF a
      // default-constructed one.
      if (transfer.Transfer().beginExport)
        shell.modalJob = transfer.Transfer().beginExport(path, gis ? transfer.ProjectGisCrs() : qv3d::cad::CadGisCrs{});
      if (!shell.modalJob) {
        LogError("smoke-cad", gis ? "GIS export did not start: %s" : "export did not start: %s",
                 shell.statusText.c_str());
        return End(false);
      }
      NextPhase(phase_ + 1);
      return false;
    }
    case kReadExports: {
      std::error_code ec;
      const auto size = fs::file_size(dxfExport_, ec);
      // A size that cannot be read becomes -1, so the single test bytes <= 0 catches a missing
      // file as well as an empty one.
      const long long bytes = ec ? -1 : static_cast<long long>(size);
      LogInfo("[smoke-cad] exported DXF %s bytes=%lld", PathToUtf8(dxfExport_).c_str(), bytes);
      if (bytes <= 0) {
        LogInfo("[smoke-cad] FAIL at export: %s", shell.statusText.c_str());
        return End(false);
      }
      const GisFeatureFields gis = ReadGisFeatureFields(gpkgExport_);
      LogInfo("[smoke-cad] GeoPackage feature fields: polygons=%s code=%s uso=%s nome=%s", YesNo(gis.layer),
              YesNo(gis.code), YesNo(gis.use), YesNo(gis.name));
      // gis.layer needs no test of its own, since code can become true only inside that layer. It
      // is logged to tell a missing layer from a missing feature.
      if (!gis.code || !gis.use || !gis.name) {
        LogInfo("[smoke-cad] FAIL at the attributes in the GeoPackage");
        return End(false);
      }
      std::string raw;
      base::ReadFile(dxfExport_, raw);
      // The names bind by position, so they depend on the order in which DxfFeatureXdata declares
      // its members.
      const auto [appid, xdata, value] = FindDxfFeatureXdata(raw);
      LogInfo("[smoke-cad] DXF feature XDATA: appid=%s xdata=%s value=%s", YesNo(appid), YesNo(xdata), YesNo(value));
      if (!appid || !xdata || !value) {
        LogInfo("[smoke-cad] FAIL at the attributes in the DXF");
        return End(false);
      }
      // The import goes into the same open drawing, which is why the next phase expects every
      // entity twice.
      shell.drawingWindows.transferDialogs.StartImport(dxfExport_);
      if (!shell.modalJob) {
        LogError("smoke-cad", "import did not start: %s", shell.statusText.c_str());
        return End(false);
      }
      NextPhase(kRoundTrip);
      return false;
    }
    case kRoundTrip: {
      const int count = CountOnDisk(shell);
      const bool ready = shell.DrawingReady();
      LogInfo("[smoke-cad] after re-import of the exported DXF: drawable entities=%d, view open=%s", count,
              YesNo(ready));
      // The original entities plus one imported copy of each: with 5 before the import exactly 10
      // pass, while 9 (one lost) or 11 (one too many) fail.
      const bool countPassed = ready && count == 2 * entitiesOnDisk_;
      const features::FeatureStore* store = shell.drawingWindows.DrawingFeatures();
      const DrafcoreApi* api = view && view->IsOpen() ? view->Api() : nullptr;
      CadDwg drawing = api ? view->Drawing() : nullptr;
      // The coded entity must still be found under the ID it had before the import. Without an
      // open view api is null and the && chain stops before drawing is used.
      const bool present = api && api->CadGetEntityByID && api->CadGetEntityByID(drawing, codedEntity_) != nullptr;
      const features::FeatureEntry* entry = store ? store->Find(codedEntity_) : nullptr;
      size_t imported = 0;
      if (store) {
        // The original is left out by its ID, so what is counted here are other entities carrying
        // the same code and name, that is, the copy brought by the DXF.
        for (const auto& [id, e] : store->entries())
          if (id != codedEntity_ && e.code == "EDIFC" && Value(e, "EDIFC_NOME") == "Municipio") ++imported;
      }
      // An import tag is recognised by the top byte of an entity's user data: 0xA5000007 >> 24 is
      // 0xA5 and counts, 0x00000007 does not. The cast to 32 unsigned bits keeps a sign from being
      // shifted in. One tag left over fails the phase.
      int tags = 0;
      if (api && api->CadGetFirstEntity && api->CadGetNextEntity && api->CadEntityGetUserData) {
        for (CadEnt e = api->CadGetFirstEntity(drawing); e; e = api->CadGetNextEntity(drawing, e))
          if ((static_cast<uint32_t>(api->CadEntityGetUserData(e)) >> 24) == 0xA5) ++tags;
      }
      LogInfo("[smoke-cad] features after re-import: imported records %zu, import tags left %d", imported, tags);
      const size_t records = store ? store->size() : 0;
      // Two records in all, the original and its copy. A third would mean that an entity without a
      // code received one, or that the copy was recorded twice.
      const bool featuresPassed =
          present && entry && entry->code == "EDIFC" && records == 2 && imported == 1 && tags == 0;
      LogInfo("[smoke-cad] features after re-import: entity %lu %s, code %s, records %zu -> %s",
              static_cast<unsigned long>(codedEntity_), present ? "present" : "missing",
              entry ? entry->code.c_str() : "-", records, featuresPassed ? "PASS" : "FAIL");
      const bool passed = countPassed && featuresPassed;
      LogInfo("[smoke-cad] cad round trip: %s", passed ? "PASS" : "FAIL");
      if (!passed) {
        LogInfo("[smoke-cad] FAIL");
        shell.CloseProject();
        return End(false);
      }
      NextPhase(kOrthoIn);
      return false;
    }
    case kOrthoIn:
    case kOrthoDwg:
    case kOrthoImages:
      return OrthophotoPhase(shell);
    case kLegacyCopy:
    case kLegacyImport:
      return LegacyPhase(shell);
    // kPointDressing, which LegacyPhase sets at its end, arrives here, as does every phase number
    // not listed above.
    default:
      return GeometryPhase(shell);
  }
}

// Logs the line before the project closes and returns the result of End, so that a phase can fail
// with a single return statement.
bool SmokeCadScenario::FailAndClose(AppShell& shell, const std::string& line) {
  LogInfo("%s", line.c_str());
  shell.CloseProject();
  return End(false);
}

namespace {

// The test orthophoto: 64 x 48 grey pixels of 0.5 units from (0, 40) down to (32, 16).
bool WriteTestOrthophoto(const fs::path& path) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  if (!driver) return false;
  GDALDatasetH ortho = GDALCreate(driver, PathToUtf8(path).c_str(), 64, 48, 3, GDT_Byte, nullptr);
  if (!ortho) return false;
  // GDAL's order is origin x, pixel width, rotation, origin y, rotation, pixel height. Column 64
  // gives 0 + 64 * 0.5 = 32 and row 48 gives 40 - 48 * 0.5 = 16; the height is negative because
  // rows run downwards.
  double transform[6] = {0, 0.5, 0, 40, 0, -0.5};
  GDALSetGeoTransform(ortho, transform);
  std::vector<uint8_t> grey(64 * 48, 128);
  // After the first band that fails the && skips the remaining writes, but the dataset is still
  // closed below.
  bool written = true;
  for (int band = 1; band <= 3; ++band)
    written = written && GDALRasterIO(GDALGetRasterBand(ortho, band), GF_Write, 0, 0, 64, 48, grey.data(), 64, 48,
                                      GDT_Byte, 0, 0) == CE_None;
  // Closing is what flushes the TIFF to disk, so it has to come before the caller inserts the
  // picture into the drawing.
  GDALClose(ortho);
  return written;
}

}  // namespace

// Runs over four calls at least, because kOrthoDwg takes two: one to start the DWG export and one
// to check both exports and start the import.
bool SmokeCadScenario::OrthophotoPhase(AppShell& shell) {
  const fs::path folder = shell.session.FolderIfOpen();
  switch (phase_) {
    case kOrthoIn: {
      std::error_code ec;
      // A folder left by an earlier run is no error here; ec is set only when the folder cannot be
      // made.
      fs::create_directories(folder / "smoke_ortho", ec);
      const fs::path ortho = folder / "smoke_ortho" / "ortho.tif";
      if (ec || !WriteTestOrthophoto(ortho))
        return FailAndClose(shell, "[smoke-cad] FAIL: cannot write the test orthophoto");
      shell.drawingWindows.drawingOrthophotos.Insert(ortho);
      orthoDxf_ = folder / "export_ortho.dxf";
      if (const DrawingTransfer& transfer = shell.drawingWindows.transferDialogs.Transfer(); transfer.beginExport)
        shell.modalJob = transfer.beginExport(orthoDxf_, {});
      if (!shell.modalJob)
        return FailAndClose(
            shell, base::FormatString("[smoke-cad] FAIL: ortho export did not start: %s", shell.statusText.c_str()));
      NextPhase(kOrthoDwg);
      return false;
    }
    case kOrthoDwg: {
      // An empty dwg_ marks the first call of this phase. It sets the path, starts the export and
      // returns without NextPhase, so the next call finds dwg_ filled and goes on to the checks.
      if (dwg_.empty()) {
        dwg_ = folder / "export_ortho.dwg";
        if (const DrawingTransfer& transfer = shell.drawingWindows.transferDialogs.Transfer(); transfer.beginExport)
          shell.modalJob = transfer.beginExport(dwg_, {});
        if (!shell.modalJob)
          return FailAndClose(
              shell, base::FormatString("[smoke-cad] FAIL: dwg export did not start: %s", shell.statusText.c_str()));
        return false;
      }
      std::string text;
      base::ReadFile(orthoDxf_, text);
      // Searched as a whole line, so that "IMAGEDEF" does not pass for an IMAGE entity. The raw
      // text is used here, hence one pattern for each line end.
      const bool image = text.find("\nIMAGE\r\n") != std::string::npos || text.find("\nIMAGE\n") != std::string::npos;
      const bool imageDef = text.find("IMAGEDEF") != std::string::npos;
      std::error_code ec;
      // The export is expected to put the picture in a folder named after the DXF, with the
      // picture's own folder in the file name: smoke_ortho/ortho.tif becomes
      // smoke_ortho_ortho.tif.
      const bool copy = fs::is_regular_file(folder / "export_ortho_ortofoto" / "smoke_ortho_ortho.tif", ec);
      const auto size = fs::file_size(dwg_, ec);
      const long long bytes = ec ? -1 : static_cast<long long>(size);
      LogInfo("[smoke-cad] ortho export: IMAGE=%s IMAGEDEF=%s copy=%s dwg bytes=%lld", YesNo(image), YesNo(imageDef),
              YesNo(copy), bytes);
      if (!image || !imageDef || !copy || bytes <= 0) return FailAndClose(shell, "[smoke-cad] FAIL");
      // Must come before the import starts: the next phase requires an image count of exactly 1,
      // which has to stem from this import alone.
      shell.drawingWindows.drawingOrthophotos.ForgetImportCount();
      shell.drawingWindows.transferDialogs.StartImport(dwg_);
      if (!shell.modalJob)
        return FailAndClose(
            shell, base::FormatString("[smoke-cad] FAIL: dwg import did not start: %s", shell.statusText.c_str()));
      NextPhase(kOrthoImages);
      return false;
    }
    default: {
      // The images of the import wait to be placed in the drawing, for at most 120
      // calls after the import ended.
      if (!shell.drawingWindows.drawingOrthophotos.Queued().empty() && phaseCalls_ < 120) return false;
      const int count = CountOnDisk(shell);
      const features::FeatureStore* store = shell.drawingWindows.DrawingFeatures();
      const DrawingOrthophotoLayer& orthophotos = shell.drawingWindows.drawingOrthophotos;
      LogInfo("[smoke-cad] dwg import: drawable entities=%d images=%d coded entities=%zu status=%s", count,
              orthophotos.LastImportImageCount(), store ? store->size() : size_t(0), shell.statusText.c_str());
      // The DXF import doubled the entities and the DWG brings them once more, so 5 at the start
      // need at least 15 now; further ones are accepted. If the wait above ran out with images
      // still queued, the last condition fails the phase.
      const bool passed = shell.DrawingReady() && count >= 3 * entitiesOnDisk_ &&
                          orthophotos.LastImportImageCount() == 1 && orthophotos.Queued().empty();
      LogInfo("[smoke-cad] dwg import: %s", passed ? "PASS" : "FAIL");
      if (!passed) return FailAndClose(shell, "[smoke-cad] FAIL");
      NextPhase(kLegacyCopy);
      return false;
    }
  }
}

// kLegacyImport can run twice, first for the copy made here and then for legacyDrawing_ if one was
// given; legacyFileImported_ tells the two passes apart.
bool SmokeCadScenario::LegacyPhase(AppShell& shell) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const fs::path drawingFile = shell.project ? shell.project->CadFilePath() : fs::path();
  // Counts from the drawing's file, and gives -1 without a view, its API or a project path.
  const auto drawable = [&] {
    return view && view->Api() && !drawingFile.empty() ? DrawableEntitiesInFile(*view->Api(), drawingFile) : -1;
  };
  if (phase_ == kLegacyCopy) {
    const fs::path legacy = folder_ / "legacy.zav";
    std::error_code ec;
    fs::copy_file(drawingFile, legacy, fs::copy_options::overwrite_existing, ec);
    // Taken before the import starts, as the baseline that the next phase compares with.
    entitiesBeforeLegacy_ = drawable();
    if (ec || !cadio::IsImportCandidate(legacy))
      return FailAndClose(shell, "[smoke-cad] FAIL: .zav not prepared or not accepted: " +
                                     (ec ? ec.message() : std::string("not a drawing the import takes")));
    shell.drawingWindows.transferDialogs.StartImport(legacy);
    if (!shell.modalJob)
      return FailAndClose(
          shell, base::FormatString("[smoke-cad] FAIL: .zav import did not start: %s", shell.statusText.c_str()));
    NextPhase(kLegacyImport);
    return false;
  }
  const int after = drawable();
  if (legacyFileImported_) {
    const std::string name = PathToUtf8(legacyDrawing_.filename());
    LogInfo("[smoke-cad] zav %s: drawable entities %d -> %d, status %s", name.c_str(), entitiesBeforeLegacy_, after,
            shell.statusText.c_str());
    // How many entities the given drawing holds is not known, so growth is all that can be asked,
    // unlike the exact doubling asked of the copy.
    const bool passed = shell.DrawingReady() && after > entitiesBeforeLegacy_;
    LogInfo("[smoke-cad] zav %s: %s", name.c_str(), passed ? "PASS" : "FAIL");
    if (!passed || !PointDressingCheck(shell)) return FailAndClose(shell, "[smoke-cad] FAIL");
    NextPhase(kPointDressing);
    return false;
  }
  LogInfo("[smoke-cad] zav import: drawable entities %d -> %d", entitiesBeforeLegacy_, after);
  // The copy holds the drawing itself, so importing it must double the count: 15 become 30. A
  // drawing that cannot be counted gives -1 both times and fails, as -1 is not -2.
  const bool passed = shell.DrawingReady() && after == 2 * entitiesBeforeLegacy_;
  LogInfo("[smoke-cad] zav import: %s", passed ? "PASS" : "FAIL");
  if (!passed) return FailAndClose(shell, "[smoke-cad] FAIL");
  if (!legacyDrawing_.empty()) {
    // phase_ stays as it is: the flag sends the next call into the branch above, and the new
    // baseline already includes the copy's entities.
    legacyFileImported_ = true;
    entitiesBeforeLegacy_ = after;
    shell.drawingWindows.transferDialogs.StartImport(legacyDrawing_);
    if (!shell.modalJob) {
      LogInfo("[smoke-cad] FAIL: %s did not start: %s", PathToUtf8(legacyDrawing_).c_str(), shell.statusText.c_str());
      shell.CloseProject();
      return End(false);
    }
    return false;
  }
  if (!PointDressingCheck(shell)) return FailAndClose(shell, "[smoke-cad] FAIL");
  NextPhase(kPointDressing);
  return false;
}

}  // namespace lumetra::selftest
