// Conversions of ECW files made by other programs, checked against the figures
// published for them (data/ecw/SOURCES.md: GDAL's autotest ecw.py and the
// imageio-ext ECWTest), read back through GDAL.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <optional>

#include "testing/run_program.h"
#include "tests/support/shared_data.h"

namespace lumetra::tilewave {
namespace {

namespace fs = std::filesystem;

struct Published {
  const char* file;
  int width, height, bands;
  const char* epsg;  // empty: no coordinate system code
  double gt[6];
};

class RealFiles : public ::testing::TestWithParam<Published> {
 protected:
  void SetUp() override {
    GDALAllRegister();
    dir_ = fs::temp_directory_path() / ("tilewave_real_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Size, bands, geotransform and coordinate system as published; no warning for
// names that map, none for RAW.
TEST_P(RealFiles, ConvertWithPublishedGeoreference) {
  const Published& p = GetParam();
  LUMETRA_REQUIRE_SHARED(in, std::string("data/ecw/") + p.file);
  const std::string out = (dir_ / (std::string(p.file) + ".tif")).string();
  const testing::ChildRun r = testing::RunTilewave({"--compress", "none", in.string(), out}, (dir_ / "err").string());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(out.c_str(), GA_ReadOnly));
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->GetRasterXSize(), p.width);
  EXPECT_EQ(ds->GetRasterYSize(), p.height);
  EXPECT_EQ(ds->GetRasterCount(), p.bands);
  double gt[6];
  ASSERT_EQ(ds->GetGeoTransform(gt), CE_None);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(gt[i], p.gt[i], 1e-9 * std::max(1.0, std::abs(p.gt[i]))) << i;
  const OGRSpatialReference* srs = ds->GetSpatialRef();
  const char* code = srs ? srs->GetAuthorityCode(nullptr) : nullptr;
  EXPECT_STREQ(code ? code : "", p.epsg);
  GDALClose(ds);
}

INSTANTIATE_TEST_SUITE_P(
    Published, RealFiles,
    ::testing::Values(
        // ecw.py test_ecw_2: RAW / RAW, no coordinate system.
        Published{"gdal_jrc.ecw", 400, 400, 3, "", {467498.5, 16.5475, 0, 5077883.2825, 0, -16.5475}},
        // test_ecw_22: NAD83 / L2CAL6M, Lambert conformal conic (EPSG 26946's parameters).
        Published{"gdal_spif83.ecw", 519, 512, 1, "26946",
                  {6138559.5576418638, 195.5116973254697, 0, 2274798.7836679211, 0, -198.32414964918371}},
        // test_ecw_48: "epsg:26946" as datum and projection; upward, the same geotransform.
        Published{"gdal_spif83_downward.ecw", 519, 512, 1, "26946",
                  {6138559.5576418638, 195.5116973254697, 0, 2274798.7836679211, 0, -198.32414964918371}},
        // ECWTest.java: 400 x 200, from the global 0.9 degree raster in EPSG:4326.
        Published{"imageioext_sample.ecw", 400, 200, 3, "4326", {-180, 0.9, 0, 90, 0, -0.9}}),
    [](const ::testing::TestParamInfo<Published>& i) { return std::to_string(i.index); });

// test_ecw_22's WKT for spif83: the projection parameters of the converted file.
TEST_F(RealFiles, LambertZoneHasThePublishedParameters) {
  LUMETRA_REQUIRE_SHARED(in, "data/ecw/gdal_spif83.ecw");
  const std::string out = (dir_ / "spif83.tif").string();
  ASSERT_EQ(testing::RunTilewave({in.string(), out}, (dir_ / "err").string()).code, 0);
  GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(out.c_str(), GA_ReadOnly));
  ASSERT_NE(ds, nullptr);
  const OGRSpatialReference* srs = ds->GetSpatialRef();
  ASSERT_NE(srs, nullptr);
  EXPECT_STREQ(srs->GetAttrValue("GEOGCS"), "NAD83");
  EXPECT_STREQ(srs->GetAttrValue("PROJECTION"), "Lambert_Conformal_Conic_2SP");
  struct Parameter {
    const char* name;
    double value;
  };
  for (const Parameter& q : {Parameter{SRS_PP_STANDARD_PARALLEL_1, 32.7833333078095},
                             Parameter{SRS_PP_STANDARD_PARALLEL_2, 33.8833333208765},
                             Parameter{SRS_PP_LATITUDE_OF_ORIGIN, 32.166666682432},
                             Parameter{SRS_PP_CENTRAL_MERIDIAN, -116.249999974595},
                             Parameter{SRS_PP_FALSE_EASTING, 2000000}, Parameter{SRS_PP_FALSE_NORTHING, 500000}}) {
    // The parallels are listed in either order by different writers.
    double got = srs->GetNormProjParm(q.name, 0);
    if (q.name == std::string(SRS_PP_STANDARD_PARALLEL_1) || q.name == std::string(SRS_PP_STANDARD_PARALLEL_2)) {
      const double a = srs->GetNormProjParm(SRS_PP_STANDARD_PARALLEL_1, 0);
      const double b = srs->GetNormProjParm(SRS_PP_STANDARD_PARALLEL_2, 0);
      got = std::abs(a - q.value) < std::abs(b - q.value) ? a : b;
    }
    EXPECT_NEAR(got, q.value, 1e-6) << q.name;
  }
  EXPECT_EQ(srs->GetLinearUnits(), 1.0);
  GDALClose(ds);
}

// test_ecw_40/41: four bands; the fourth is alpha and stays alpha. Band 1
// statistics: mean 21.662427983539093, stddev 51.789457392268119 (tolerance 1).
TEST_F(RealFiles, AlphaBandIsKept) {
  LUMETRA_REQUIRE_SHARED(in, "data/ecw/gdal_stefan_full_rgba_ecwv3_meta.ecw");
  for (const char* compress : {"none", "jpeg:95"}) {
    const std::string out = (dir_ / (std::string("rgba_") + compress + ".tif")).string();
    const testing::ChildRun r =
        testing::RunTilewave({"--compress", compress, in.string(), out}, (dir_ / "err").string());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(out.c_str(), GA_ReadOnly));
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(ds->GetRasterCount(), 4);
    EXPECT_EQ(ds->GetRasterXSize() * ds->GetRasterYSize(), 24300);  // 150 x 162 pixels
    EXPECT_EQ(ds->GetRasterBand(1)->GetColorInterpretation(), GCI_RedBand);
    EXPECT_EQ(ds->GetRasterBand(4)->GetColorInterpretation(), GCI_AlphaBand);
    double mean = 0, stddev = 0;
    ASSERT_EQ(ds->GetRasterBand(1)->ComputeStatistics(false, nullptr, nullptr, &mean, &stddev, nullptr, nullptr),
              CE_None);
    EXPECT_NEAR(mean, 21.662427983539093, compress[0] == 'n' ? 1.0 : 1.5) << compress;
    EXPECT_NEAR(stddev, 51.789457392268119, compress[0] == 'n' ? 1.0 : 1.5) << compress;
    GDALClose(ds);
  }
}

}  // namespace
}  // namespace lumetra::tilewave
