// The facts of the open project that the triage sends: the dense products
// as the dense window lists them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/assistant/project_triage.h"
#include "app/dense/dense_controller.h"
#include "app/shell/app_shell_triage.h"
#include "app/shell/engine_shell_test.h"
#include "app/stereo/image_stereo_panel.h"
#include "pg/photo_block.h"
#include "pg/rpc_model.h"
#include "project/layout.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;

using TriageFactsShellTest = EngineShellTest;

// The base cloud's surface model is a surface model of the project although
// the product summary leaves the base cloud out; an empty folder gives no
// ground-point count.
TEST_F(TriageFactsShellTest, TheBaseCloudsSurfaceModelCountsAsADsmProduct) {
  if (NotSetUp()) return;
  const fs::path folder = projects_ / "facts";
  fs::path blockJson;
  ASSERT_NO_FATAL_FAILURE(MakeTwoImageProject(folder, "Facts", blockJson));
  const fs::path base = Layout::ActiveProductsFolder(folder) / "nuvola_base";
  fs::create_directories(base);
  std::ofstream(base / "dsm.tif") << "dsm";
  shell_.projectWindows.FinishOpenProject(folder, "");
  Frame();
  const DenseCloudController* dense = shell_.denseWindows.Controller();
  ASSERT_TRUE(dense);
  ASSERT_EQ(dense->ProductSummary().dsms, 0);
  ASSERT_EQ(dense->DsmLayers().size(), 1u);

  const nlohmann::json facts = CollectProjectFacts(shell_, folder);
  EXPECT_EQ(facts["dsmProducts"], 1) << facts.dump();
  EXPECT_EQ(facts["denseClouds"], 0) << facts.dump();
  EXPECT_TRUE(facts.contains("measuredGroundPoints")) << facts.dump();
  EXPECT_FALSE(CollectProjectFacts(shell_, fs::path()).contains("measuredGroundPoints"));
}

// The block part describes the block the stereo view holds for this folder:
// its coordinate system as declared, satellite scenes and stereo pairs; the
// block of another folder gives "oriented": false instead.
TEST_F(TriageFactsShellTest, TheBlockPartDescribesTheStereoViewsBlockOfThisFolder) {
  if (NotSetUp()) return;
  const fs::path folder = projects_ / "block-facts";
  fs::create_directories(folder);
  ImageStereoPanel& panel = *shell_.stereo.panel;
  struct Case {
    const char* name;
    std::optional<int> epsg;
    const char* wkt;
    bool rpc, pair;
    const char* crs;
  } cases[] = {
      {"EPSG code", 32633, "", false, false, "EPSG:32633"},
      {"WKT only", std::nullopt, "PROJCS[\"local\"]", false, true, "declared"},
      {"neither", std::nullopt, "", true, false, "none declared"},
  };
  for (const Case& c : cases) {
    pg::PhotoBlock b;
    b.sourceFormat = "metashape";
    b.epsg = c.epsg;
    b.crsWkt = c.wkt;
    b.cameras.resize(1);
    b.images.resize(3);
    if (c.rpc) b.images[1].rpc = std::make_shared<pg::RpcModel>();
    b.controlPoints.resize(2);
    panel.block = b;
    panel.pairs.clear();
    if (c.pair) panel.pairs.push_back({0, 1, "a - b"});
    panel.currentPair.reset();
    shell_.stereo.blockFolder = folder / ".";  // the same folder, spelt otherwise

    const nlohmann::json facts = CollectProjectFacts(shell_, folder);
    EXPECT_EQ(facts.value("coordinateSystem", ""), c.crs) << c.name << " " << facts.dump();
    EXPECT_EQ(facts.value("orientedImages", 0u), 3u) << c.name;
    EXPECT_EQ(facts.value("cameras", 0u), 1u) << c.name;
    EXPECT_EQ(facts.value("controlPoints", 0u), 2u) << c.name;
    EXPECT_EQ(facts.value("orientationFrom", ""), "metashape") << c.name;
    EXPECT_EQ(facts.value("satelliteScenes", !c.rpc), c.rpc) << c.name;
    EXPECT_EQ(facts.value("stereoPairAvailable", !c.pair), c.pair) << c.name;
    EXPECT_FALSE(facts.contains("oriented")) << c.name;

    shell_.stereo.blockFolder = projects_ / "another";
    const nlohmann::json other = CollectProjectFacts(shell_, folder);
    EXPECT_EQ(other.value("oriented", true), false) << c.name;
    EXPECT_FALSE(other.contains("coordinateSystem")) << c.name;
    for (const char* key : {"denseClouds", "dsmProducts", "orthophoto", "denseCloudShown", "measuredGroundPoints"})
      EXPECT_TRUE(other.contains(key)) << c.name << " " << key;
  }
  panel.block.reset();
  panel.pairs.clear();
  shell_.stereo.blockFolder.clear();

  // The activities carry the English menu texts without their trailing dots.
  const std::pair<const char*, const char*> names[] = {
      {"stereo_plotting", "Stereo on"},
      {"aerial_triangulation", "Image orientation"},
      {"ground_control", "Ground control points"},
      {"dense_dsm_ortho", "Dense point cloud"},
      {"contours", "Contour lines"},
      {"map_update", "Update an existing map"},
      {"accuracy", "Reference and accuracy"},
      {"import_orientation", "Import photogrammetric dataset"},
      {"import_cad", "Import drawing"},
      {"export_gis", "Export to GIS (SHP / GeoPackage)"},
  };
  const std::vector<ActivityEntry> catalogue = BuildActivityCatalogue();
  ASSERT_EQ(catalogue.size(), std::size(names));
  for (size_t i = 0; i < catalogue.size(); ++i) {
    EXPECT_EQ(catalogue[i].id, names[i].first);
    EXPECT_EQ(catalogue[i].name, names[i].second) << names[i].first;
  }
}

}  // namespace
}  // namespace lumetra
