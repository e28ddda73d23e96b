// Synthetic satellite scenes laid out as a supplier's delivery: the RPC read
// back from each image's tags is the scene's own, and the terrain raster holds
// the heights the scenes were made of.
#include <gdal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "pg/import/satellite_scene.h"
#include "pg/rpc_model.h"
#include "synthetic_project.h"
#include "tests/support/test_folder.h"

namespace lumetra::synthetic {
namespace {

TEST(SyntheticSatellite, DeliveryCarriesEachSceneRpcAndTheTerrain) {
  TestFolder dir;
  SyntheticSatelliteOptions options;
  options.widthPx = options.heightPx = 200;
  options.amplitude = 25;
  std::string error;
  const auto project = MakeSyntheticSatelliteProject(dir / "scenes", options, &error);
  ASSERT_TRUE(project) << error;
  ASSERT_TRUE(WriteSyntheticSatelliteDelivery(*project, &error)) << error;

  for (const pg::BlockImage& image : project->block.images) {
    GDALDatasetH ds = GDALOpen(image.sourcePath.c_str(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr) << image.sourcePath;
    const auto read = importers::RpcFromRasterMetadata(ds, &error);
    GDALClose(ds);
    ASSERT_TRUE(read) << error;
    // The tags count from the first pixel's centre; the reader puts the
    // offsets back where the block has them. The tag's text keeps 15 digits.
    const auto same = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b)); };
    EXPECT_TRUE(same(read->lineOff, image.rpc->lineOff)) << read->lineOff << " " << image.rpc->lineOff;
    EXPECT_TRUE(same(read->sampOff, image.rpc->sampOff)) << read->sampOff << " " << image.rpc->sampOff;
    EXPECT_TRUE(same(read->latOff, image.rpc->latOff));
    EXPECT_TRUE(same(read->heightScale, image.rpc->heightScale));
    for (size_t k = 0; k < 20; ++k) {
      EXPECT_TRUE(same(read->lineNum[k], image.rpc->lineNum[k])) << k;
      EXPECT_TRUE(same(read->sampDen[k], image.rpc->sampDen[k])) << k;
    }
  }

  GDALDatasetH terrain = GDALOpen((dir / "scenes" / "truth" / "terrain.tif").c_str(), GA_ReadOnly);
  ASSERT_NE(terrain, nullptr);
  double t[6] = {};
  ASSERT_EQ(GDALGetGeoTransform(terrain, t), CE_None);
  const char* wkt = GDALGetProjectionRef(terrain);
  EXPECT_NE(std::string(wkt ? wkt : "").find("32633"), std::string::npos);
  // A cell in the middle holds the terrain's height at its centre.
  const int col = GDALGetRasterXSize(terrain) / 2, row = GDALGetRasterYSize(terrain) / 2;
  float height = 0;
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(terrain, 1), GF_Read, col, row, 1, 1, &height, 1, 1, GDT_Float32, 0, 0),
            CE_None);
  GDALClose(terrain);
  EXPECT_NEAR(height, project->terrain.Height(t[0] + (col + 0.5) * t[1], t[3] + (row + 0.5) * t[5]), 1e-3);
  EXPECT_EQ(t[1], 1.0);
}

}  // namespace
}  // namespace lumetra::synthetic
