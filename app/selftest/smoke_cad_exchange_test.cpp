/*
 * Checks the two readers that judge the scenario's exports, FindDxfFeatureXdata and
 * ReadGisFeatureFields, on small inputs with known answers and without a running shell. The DXF
 * cases are built in memory from pairs of group code and value, while the GeoPackage cases are
 * written to a temporary folder by GDAL and read back. Both tables include near misses that differ
 * from a good export in one respect, so that a reader that is too lenient fails here. One last
 * test reads a shared GeoPackage from elsewhere.
 */
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <string>
#include <utility>
#include <vector>

#include "app/selftest/smoke_cad_scenario.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"

namespace lumetra::selftest {
namespace {

// The DXF lines of the coded building, joined with the given line end and
// with every group code right-justified to three places or not.
std::string DxfLines(const std::vector<std::pair<const char*, const char*>>& pairs, const char* end, bool justified) {
  std::string text;
  for (const auto& [code, value] : pairs) {
    std::string c = code;
    // "0" gets two blanks, "70" one and "1001" none. Capping the size at 3 keeps the unsigned
    // subtraction from wrapping for four-digit codes.
    if (justified) c.insert(0, 3 - std::min<size_t>(3, c.size()), ' ');
    text += c + end + value + end;
  }
  return text;
}

TEST(SmokeCadExchange, DxfFeatureXdataWhateverTheLineEnds) {
  const std::vector<std::pair<const char*, const char*>> appid = {{"0", "TABLE"}, {"2", "APPID"}, {"0", "APPID"},
                                                                   {"2", "LUMETRA"}, {"70", "0"}};
  const std::vector<std::pair<const char*, const char*>> coded = {
      {"0", "LWPOLYLINE"}, {"8", "EDIFC"}, {"1001", "LUMETRA"}, {"1000", "FEATURE_CODE=EDIFC"},
      {"1000", "EDIFC_USO=02"}, {"1000", "EDIFC_NOME=Municipio"}, {"0", "ENDSEC"}};
  // Code and use are right but stand under ACAD, so xdata must stay false although the APPID table
  // in front names LUMETRA.
  const std::vector<std::pair<const char*, const char*>> otherApp = {
      {"0", "LWPOLYLINE"}, {"1001", "ACAD"}, {"1000", "FEATURE_CODE=EDIFC"}, {"1000", "EDIFC_USO=02"},
      {"0", "ENDSEC"}};
  // "Municipio bis" begins with the wanted name, so it shows that the value is compared up to the
  // line end. No APPID table goes with it, hence appid is false too.
  const std::vector<std::pair<const char*, const char*>> nameless = {
      {"0", "LWPOLYLINE"}, {"1001", "LUMETRA"}, {"1000", "FEATURE_CODE=EDIFC"}, {"1000", "EDIFC_USO=02"},
      {"1000", "EDIFC_NOME=Municipio bis"}, {"0", "ENDSEC"}};
  struct Case {
    const char* name;
    std::string dxf;
    bool appid, xdata, value;
  };
  const Case cases[] = {
      {"line feeds", DxfLines(appid, "\n", false) + DxfLines(coded, "\n", false), true, true, true},
      {"carriage returns, justified codes", DxfLines(appid, "\r\n", true) + DxfLines(coded, "\r\n", true), true,
       true, true},
      {"the code under another application", DxfLines(appid, "\n", true) + DxfLines(otherApp, "\n", true), true,
       false, false},
      {"another name", DxfLines(nameless, "\r\n", true), false, true, false},
      {"empty file", "", false, false, false},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the streamed name
  // tells which case it was.
  for (const Case& c : cases) {
    const DxfFeatureXdata found = FindDxfFeatureXdata(c.dxf);
    EXPECT_EQ(found.appid, c.appid) << c.name;
    EXPECT_EQ(found.xdata, c.xdata) << c.name;
    EXPECT_EQ(found.value, c.value) << c.name;
  }
}

// A GeoPackage written by GDAL with one layer of string fields and a feature per
// list of (field, value).
void WriteGeoPackage(const std::filesystem::path& path, const char* layerName,
                     const std::vector<std::vector<std::pair<const char*, const char*>>>& features) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GPKG");
  // A failed ASSERT leaves this helper only; the calling test continues and then reads whatever
  // file there is.
  ASSERT_NE(driver, nullptr);
  // No raster size, no bands and an unknown pixel type are how GDAL is asked for a dataset of
  // vector layers only.
  GDALDatasetH ds = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_NE(ds, nullptr);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, layerName, nullptr, wkbPolygon, nullptr);
  ASSERT_NE(layer, nullptr);
  // The fields must exist before the first feature, which is created from the layer's definition
  // and takes its fields from there.
  for (const char* name : {"FEATURE_CODE", "EDIFC_USO", "EDIFC_NOME"}) {
    OGRFieldDefnH field = OGR_Fld_Create(name, OFTString);
    OGR_L_CreateField(layer, field, TRUE);
    // The layer has made its own copy of the definition, so this one is released here.
    OGR_Fld_Destroy(field);
  }
  for (const auto& values : features) {
    OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    // Fields not listed stay unset, which lets a case cover the reader's handling of a missing
    // value.
    for (const auto& [name, value] : values) OGR_F_SetFieldString(f, OGR_F_GetFieldIndex(f, name), value);
    EXPECT_EQ(OGR_L_CreateFeature(layer, f), OGRERR_NONE);
    OGR_F_Destroy(f);
  }
  // Closing writes out what is pending, so the file is complete when the reader opens it.
  GDALClose(ds);
}

// The GeoPackage answers: the layer "polygons" only, the EDIFC feature only, the
// last EDIFC feature deciding; a GeoPackage of other layers answers no to all four.
TEST(SmokeCadExchange, GeoPackageFeatureFields) {
  TestFolder folder;
  // Carries the wanted use under another code: a reader that skipped the code check would report
  // use as true.
  const std::vector<std::pair<const char*, const char*>> manhole = {{"FEATURE_CODE", "TOMB01"},
                                                                    {"EDIFC_USO", "02"}};
  const std::vector<std::pair<const char*, const char*>> building = {
      {"FEATURE_CODE", "EDIFC"}, {"EDIFC_USO", "02"}, {"EDIFC_NOME", "Municipio"}};
  // As the second feature it resets both answers: "01" is not "02", and the unset name reads as
  // "". code remains true.
  const std::vector<std::pair<const char*, const char*>> unnamed = {{"FEATURE_CODE", "EDIFC"}, {"EDIFC_USO", "01"}};
  struct Case {
    const char* name;
    const char* layer;
    std::vector<std::vector<std::pair<const char*, const char*>>> features;
    bool hasLayer, code, use, nameMatches;
  };
  const Case cases[] = {
      {"a building among others", "polygons", {manhole, building}, true, true, true, true},
      {"a later building decides", "polygons", {building, unnamed}, true, true, false, false},
      {"no building", "polygons", {manhole}, true, false, false, false},
      {"layer of another name", "buildings", {building}, false, false, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a file of its own, case0.gpkg, case1.gpkg and so on, so no layer is left over
    // from the case before.
    const std::filesystem::path path = folder / ("case" + std::to_string(n++) + ".gpkg");
    WriteGeoPackage(path, c.layer, c.features);
    const GisFeatureFields got = ReadGisFeatureFields(path);
    EXPECT_EQ(got.layer, c.hasLayer) << c.name;
    EXPECT_EQ(got.code, c.code) << c.name;
    EXPECT_EQ(got.use, c.use) << c.name;
    EXPECT_EQ(got.name, c.nameMatches) << c.name;
  }
  // A path that does not exist must answer no to everything, the same as a file without the layer.
  const GisFeatureFields missing = ReadGisFeatureFields(folder / "none.gpkg");
  EXPECT_FALSE(missing.layer || missing.code || missing.use || missing.name);
}

// Fiona's test_uk.gpkg (data/gis/SOURCES.md): 48 polygons in a layer that is not
// "polygons".
TEST(SmokeCadExchange, GeoPackageOfOtherLayersAnswersNo) {
  LUMETRA_REQUIRE_SHARED(gpkg, "data/gis/fiona/test_uk.gpkg");
  const GisFeatureFields got = ReadGisFeatureFields(gpkg);
  // Tested apart from the others, so that a failure shows whether the layer was wrongly matched by
  // name.
  EXPECT_FALSE(got.layer);
  EXPECT_FALSE(got.code || got.use || got.name);
}

}  // namespace
}  // namespace lumetra::selftest
