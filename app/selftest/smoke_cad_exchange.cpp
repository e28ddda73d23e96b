// The drawing-exchange phases of the CAD scenario: the coded building
// exported to DXF (its code and attributes as extended data) and to a
// GeoPackage (as fields), and the exported DXF imported again with its
// features attached to the copies it brings.
#include <gdal.h>
#include <ogr_api.h>

#include <string>
#include <system_error>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/features/feature_store.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/selftest/smoke_cad_scenario.h"
#include "app/shell/app_shell.h"
#include "base/read_file.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

constexpr int kExportDxf = 6, kExportGis = 7, kReadExports = 8, kRoundTrip = 9, kNotBuiltYet = 10;

std::string Value(const features::FeatureEntry& entry, const char* name) {
  for (const auto& [key, value] : entry.values)
    if (key == name) return value;
  return {};
}

// The EDIFC feature of the GeoPackage's "polygons" layer: whether the layer is
// there and the code, the use and the name read as expected.
struct GisAnswers {
  bool layer = false, code = false, use = false, name = false;
};
GisAnswers ReadGisFeatures(const fs::path& path) {
  GisAnswers a;
  GDALAllRegister();
  GDALDatasetH source = GDALOpenEx(PathToUtf8(path).c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr,
                                   nullptr);
  if (!source) return a;
  if (OGRLayerH layer = GDALDatasetGetLayerByName(source, "polygons")) {
    a.layer = true;
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
      const auto field = [feature](const char* name) -> std::string {
        const int index = OGR_F_GetFieldIndex(feature, name);
        return index >= 0 && OGR_F_IsFieldSetAndNotNull(feature, index) ? OGR_F_GetFieldAsString(feature, index) : "";
      };
      if (field("FEATURE_CODE") == "EDIFC") {
        a.code = true;
        a.use = field("EDIFC_USO") == "02";
        a.name = field("EDIFC_NOME") == "Municipio";
      }
      OGR_F_Destroy(feature);
    }
  }
  GDALClose(source);
  return a;
}

const char* YesNo(bool b) { return b ? "yes" : "no"; }

}  // namespace

bool SmokeCadScenario::ExchangePhase(AppShell& shell) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const fs::path folder = shell.session.FolderIfOpen();
  switch (phase_) {
    case kExportDxf:
    case kExportGis: {
      const bool gis = phase_ == kExportGis;
      fs::path& path = gis ? gpkgExport_ : dxfExport_;
      path = folder / (gis ? "export_check.gpkg" : "export_check.dxf");
      if (shell.drawingTransfer.beginExport)
        shell.modalJob = shell.drawingTransfer.beginExport(path, gis ? shell.ProjectGisCrs() : qv3d::cad::CadGisCrs{});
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
      const long long bytes = ec ? -1 : static_cast<long long>(size);
      LogInfo("[smoke-cad] exported DXF %s bytes=%lld", PathToUtf8(dxfExport_).c_str(), bytes);
      if (bytes <= 0) {
        LogInfo("[smoke-cad] FAIL at export: %s", shell.statusText.c_str());
        return End(false);
      }
      const GisAnswers gis = ReadGisFeatures(gpkgExport_);
      LogInfo("[smoke-cad] GeoPackage feature fields: polygons=%s code=%s uso=%s nome=%s", YesNo(gis.layer),
              YesNo(gis.code), YesNo(gis.use), YesNo(gis.name));
      if (!gis.code || !gis.use || !gis.name) {
        LogInfo("[smoke-cad] FAIL at the attributes in the GeoPackage");
        return End(false);
      }
      std::string raw;
      base::ReadFile(dxfExport_, raw);
      // Line by line without carriage returns, and without the blanks that
      // right-justify the group codes ("  2").
      std::string text;
      bool lineStart = true;
      for (char c : raw) {
        if (c == '\r' || (lineStart && c == ' ')) continue;
        text += c;
        lineStart = c == '\n';
      }
      const bool appid = text.find("\nAPPID\n2\nLUMETRA\n") != std::string::npos;
      const bool xdata =
          text.find("\n1001\nLUMETRA\n1000\nFEATURE_CODE=EDIFC\n1000\nEDIFC_USO=02\n") != std::string::npos;
      const bool value = text.find("\n1000\nEDIFC_NOME=Municipio\n") != std::string::npos;
      LogInfo("[smoke-cad] DXF feature XDATA: appid=%s xdata=%s value=%s", YesNo(appid), YesNo(xdata), YesNo(value));
      if (!appid || !xdata || !value) {
        LogInfo("[smoke-cad] FAIL at the attributes in the DXF");
        return End(false);
      }
      shell.StartDrawingImport(dxfExport_);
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
      const bool countPassed = ready && count == 2 * entitiesOnDisk_;
      const features::FeatureStore* store = shell.DrawingFeatures();
      const DrafcoreApi* api = view && view->IsOpen() ? view->Api() : nullptr;
      void* drawing = api ? view->Drawing() : nullptr;
      const bool present = api && api->CadGetEntityByID && api->CadGetEntityByID(drawing, codedEntity_) != nullptr;
      const features::FeatureEntry* entry = store ? store->Find(codedEntity_) : nullptr;
      size_t imported = 0;
      if (store) {
        for (const auto& [id, e] : store->entries())
          if (id != codedEntity_ && e.code == "EDIFC" && Value(e, "EDIFC_NOME") == "Municipio") ++imported;
      }
      int tags = 0;
      if (api && api->CadGetFirstEntity && api->CadGetNextEntity && api->CadEntityGetUserData) {
        for (void* e = api->CadGetFirstEntity(drawing); e; e = api->CadGetNextEntity(drawing, e))
          if ((static_cast<uint32_t>(api->CadEntityGetUserData(e)) >> 24) == 0xA5) ++tags;
      }
      LogInfo("[smoke-cad] features after re-import: imported records %zu, import tags left %d", imported, tags);
      const size_t records = store ? store->size() : 0;
      const bool featuresPassed = present && entry && entry->code == "EDIFC" && records == 2 && imported == 1 &&
                                  tags == 0;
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
      NextPhase(kNotBuiltYet);
      return false;
    }
    default:
      // The orthophoto exchange, the legacy drawings, point dressing and the
      // snap phases follow here once they are part of this scenario.
      LogInfo("[smoke-cad] FAIL: the phases after the drawing exchange (orthophoto in DXF and DWG, legacy drawings, "
              "point dressing, edge snaps) are not built into this Lumetra yet");
      shell.CloseProject();
      return End(false);
  }
}

}  // namespace lumetra::selftest
