/*
 * Tests what the map update window learns from a project: the coordinate system, the mean camera
 * height, the focal length and the surface models in the product folders. MakeMapUpdateProjectInfo
 * is fed a block built in memory and product folders holding one-byte files. Its result is checked
 * first by itself, then after the window's Open has taken it over.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/terrain/map_update_dialog.h"
#include "pg/photo_block.h"
#include "project/layout.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
namespace layout = project::ProjectLayout;

// The two enabled images give the mean height (1000 + 1200) / 2 = 1100; the disabled one at 9000
// would pull it far up if it were counted.
pg::PhotoBlock TwoCameraBlock() {
  pg::PhotoBlock block;
  pg::FrameCamera none;  // no focal length: skipped until a camera has one
  pg::FrameCamera camera;
  camera.fxPx = 10000;
  camera.pixelSizeMm = 0.004;
  // The camera without a focal length comes first, so a search that stopped at index 0 would find
  // none. The second gives 10000 px * 0.004 mm = 40 mm.
  block.cameras = {none, camera};
  block.epsg = 32632;
  for (auto [z, cam, enabled] : {std::tuple{1000.0, 5, true}, {1200.0, 1, true}, {9000.0, 1, false}}) {
    pg::BlockImage image;
    image.pose.center.z = z;
    image.camera = cam;  // 5: outside the cameras
    image.enabled = enabled;
    block.images.push_back(image);
  }
  return block;
}

TEST(MapUpdateProjectInfo, SystemCentresFocalAndTheProductFoldersWithASurfaceModel) {
  TestFolder folder;
  ASSERT_TRUE(project::Qv3dProject::Create(folder.path(), "Map"));
  fs::create_directories(layout::OrientationFolder(folder.path(), "run1"));
  ASSERT_TRUE(layout::SetActiveOrientation(folder.path(), "run1"));
  const fs::path products = layout::ActiveProductsFolder(folder.path());
  // Made out of name order, while the checks below expect dense_a before dense_b.
  for (const char* name : {"dense_b", "dense_a", "no_model"}) fs::create_directories(products / name);
  std::ofstream(products / "dense_a" / "dsm.tif") << "x";
  std::ofstream(products / "dense_b" / "dsm.tif") << "x";
  // A product folder that holds no dsm.tif must not appear among the layers.
  std::ofstream(products / "no_model" / "ortho.tif") << "x";

  const pg::PhotoBlock block = TwoCameraBlock();
  MapUpdateProjectInfo r = MakeMapUpdateProjectInfo(folder.path(), std::nullopt, "", &block, products / "dense_a");
  EXPECT_EQ(r.crs, "EPSG:32632");
  EXPECT_DOUBLE_EQ(r.centreHeight, 1100);  // the disabled image does not count
  EXPECT_DOUBLE_EQ(r.focalPx, 10000);
  EXPECT_DOUBLE_EQ(r.focalMm, 40);
  ASSERT_EQ(r.dsmLayers.size(), 2u);
  EXPECT_EQ(r.dsmLayers[0].name, "dense_a");
  EXPECT_EQ(r.dsmLayers[1].path, products / "dense_b" / "dsm.tif");
  EXPECT_EQ(r.preferredDsm, products / "dense_a" / "dsm.tif");

  // The manifest's system comes first; without a block or products nothing else is known.
  r = MakeMapUpdateProjectInfo(folder.path() / "missing", 25832, "", nullptr, {});
  EXPECT_EQ(r.crs, "EPSG:25832");
  EXPECT_EQ(r.centreHeight, 0);
  EXPECT_EQ(r.focalMm, 0);
  EXPECT_TRUE(r.dsmLayers.empty());
  EXPECT_TRUE(r.preferredDsm.empty());
  // A system given as text wins over the block's EPSG code.
  EXPECT_EQ(MakeMapUpdateProjectInfo(folder.path(), std::nullopt, "PROJCS[\"x\"]", &block, {}).crs, "PROJCS[\"x\"]");

  // The window takes what the project knows and selects the shown model.
  MapUpdateDialog window;
  window.Open(MakeMapUpdateProjectInfo(folder.path(), std::nullopt, "", &block, products / "dense_b"));
  EXPECT_TRUE(window.open);
  EXPECT_EQ(window.crs, "EPSG:32632");
  EXPECT_EQ(window.dsmLayers.size(), 2u);
  // Index 1 is dense_b in the list ordered by name.
  EXPECT_EQ(window.selectedDsm, 1);
  EXPECT_DOUBLE_EQ(window.centreHeight, 1100);
}

}  // namespace
}  // namespace lumetra
