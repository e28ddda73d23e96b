#include "app/selftest/smoke_shots_scenario.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/triangulation/ground_points_panel.h"
#include "pg/import/dataset_summary.h"
#include "pg/photo_block.h"
#include "project/layout.h"
#include "tests/support/test_folder.h"

namespace lumetra::selftest {
namespace {

namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;

// The drawing on the block: six lines on "SulBlocco" in colour 1, the box
// and its two diagonals, between the section's head and the end of file.
TEST(ShotsScenario, DrawingOnTheBlock) {
  EXPECT_EQ(BlockLineText(1, 2.5, -3.25, 4),
            "0\nLINE\n8\nSulBlocco\n62\n1\n10\n1.000\n20\n2.500\n30\n0.0\n11\n-3.250\n21\n4.000\n31\n0.0\n");
  const std::string dxf = OnBlockDxfText(PlanRect{0, 0, 10, 5});
  EXPECT_EQ(dxf.rfind("0\nSECTION\n2\nENTITIES\n0\nLINE\n", 0), 0u);
  EXPECT_EQ(dxf.substr(dxf.size() - 15), "0\nENDSEC\n0\nEOF\n");
  size_t lines = 0;
  for (size_t at = dxf.find("\nLINE\n"); at != std::string::npos; at = dxf.find("\nLINE\n", at + 1)) ++lines;
  EXPECT_EQ(lines, 6u);
  // The second line is the diagonal from the top left to the bottom right.
  EXPECT_NE(dxf.find(BlockLineText(0, 5, 10, 0)), std::string::npos);
}

TEST(ShotsScenario, BlockExtentById) {
  triangulation::BlockExtent first, second;
  first.id = "";
  first.box = {0, 0, 10, 10};
  second.id = "blocco_2";
  second.box = {20, 0, 30, 10};
  const std::vector<triangulation::BlockExtent> blocks{first, second};
  ASSERT_TRUE(FindBlockExtent(blocks, "blocco_2"));
  EXPECT_EQ(FindBlockExtent(blocks, "blocco_2")->xmin, 20);
  EXPECT_EQ(FindBlockExtent(blocks, "")->xmax, 10);
  EXPECT_FALSE(FindBlockExtent(blocks, "blocco_3"));
}

// The plan zoom bounds are strict: a width changed by exactly 2 % is not
// kept, a centre moved by exactly 5 % of the width is not kept.
TEST(ShotsScenario, ZoomBoundsAreStrict) {
  const PlanRect before{0, 0, 100, 50};
  struct Case {
    const char* name;
    PlanRect now;
    bool centre, width;
  };
  const Case cases[] = {
      {"the same view", {0, 0, 100, 50}, true, true},
      {"zoomed in about the centre", {25, 12.5, 75, 37.5}, true, false},
      {"width 2 % wider", {-1, 0, 101, 50}, true, false},
      {"width 1.9 % wider", {-0.95, 0, 100.95, 50}, true, true},
      {"moved 5 % of the width", {5, 0, 105, 50}, false, true},
      {"moved 4.9 % of the width", {4.9, 0, 104.9, 50}, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZoomCentreKept(before, c.now), c.centre) << c.name;
    EXPECT_EQ(ZoomWidthKept(before, c.now), c.width) << c.name;
  }
}

// The free zone's travel eases out from the centre to 40 pixels left of the
// plan's left edge and stays there; it lasts 0.9 s, or 10 frames when fewer
// are drawn in that time.
TEST(ShotsScenario, FreeZoneTravel) {
  EXPECT_DOUBLE_EQ(FreeZoneTravelX(800, 200, 0), 800);
  EXPECT_DOUBLE_EQ(FreeZoneTravelX(800, 200, 1), 160);
  EXPECT_DOUBLE_EQ(FreeZoneTravelX(800, 200, 5), 160);
  // Half the way in time covers seven eighths of the way.
  EXPECT_NEAR(FreeZoneTravelX(800, 200, 0.5), 800 - 0.875 * 640, 1e-9);
  struct Case {
    double t;
    int frames;
    double progress;
  };
  for (const Case& c : {Case{0.45, 27, 0.5}, Case{0.9, 54, 1}, Case{0.45, 3, 0.3}, Case{1.8, 9, 0.9},
                        Case{2.0, 10, 1}, Case{0, 0, 0}})
    EXPECT_DOUBLE_EQ(FreeZoneTravelProgress(c.t, c.frames), c.progress) << c.t << " s, " << c.frames << " frames";
}

// The second block's files: the first camera file and the last EVENTI table
// of the listing; either missing gives none.
TEST(ShotsScenario, SecondBlockFiles) {
  const fs::path g = "IMMAGINI_GIUSTE";
  const SecondBlockFiles both = FindSecondBlockFiles(
      {g / "a.bcc", g / "EVENTI_1.csv", g / "b.bcc", g / "EVENTI_2.csv", g / "eventi_3.csv", g / "EVENTI_4.txt"});
  EXPECT_EQ(both.camera, g / "a.bcc");
  EXPECT_EQ(both.events, g / "EVENTI_2.csv");
  EXPECT_TRUE(FindSecondBlockFiles({g / "a.bcc", g / "eventi.csv"}).camera.empty());
  EXPECT_TRUE(FindSecondBlockFiles({g / "EVENTI.csv"}).events.empty());
}

// A project whose active block has images at (100, 200), (104, 202) and a
// switched-off one far away.
fs::path ProjectWithBlock(const TestFolder& folder, std::optional<double> groundZ, bool anyEnabled = true) {
  const fs::path project = folder.path() / "project";
  fs::create_directories(project);
  std::string error;
  const std::string name = Layout::CreateOrientation(project, "test", &error);
  EXPECT_FALSE(name.empty()) << error;
  EXPECT_TRUE(Layout::SetActiveOrientation(project, name, &error)) << error;
  pg::PhotoBlock block;
  const double positions[3][2] = {{100, 200}, {104, 202}, {5000, 5000}};
  for (int i = 0; i < 3; ++i) {
    pg::BlockImage image;
    image.label = "img" + std::to_string(i);
    image.pose.center = {positions[i][0], positions[i][1], 500};
    image.enabled = anyEnabled && i < 2;
    block.images.push_back(image);
  }
  EXPECT_TRUE(block.Write(Layout::ActiveBlockJsonPath(project), &error)) << error;
  if (groundZ) {
    photoimport::DatasetSummary summary;
    summary.groundZ = groundZ;
    EXPECT_TRUE(photoimport::WriteDatasetSummary(summary, Layout::ActiveDatasetJsonPath(project), &error)) << error;
  }
  return project;
}

TEST(ShotsScenario, GroundPointsOnTheEnabledImages) {
  {
    TestFolder folder;
    const fs::path project = ProjectWithBlock(folder, 42.5);
    ASSERT_TRUE(WriteTestGroundPoints(project));
    EXPECT_EQ(ReadWholeFile(GroundPointsPath(project)),
              "GCP1 102.000 201.000 42.500 0.02 0.02 0.03 gcp\nGCP1B 105.000 202.000 42.500 0.02 0.02 0.03 check\n");
  }
  {
    // No height in the dataset nor from the block: both at 0.
    TestFolder folder;
    const fs::path project = ProjectWithBlock(folder, std::nullopt);
    ASSERT_TRUE(WriteTestGroundPoints(project));
    EXPECT_EQ(ReadWholeFile(GroundPointsPath(project)),
              "GCP1 102.000 201.000 0.000 0.02 0.02 0.03 gcp\nGCP1B 105.000 202.000 0.000 0.02 0.02 0.03 check\n");
  }
  {
    // No enabled image: the file stays as it was.
    TestFolder folder;
    const fs::path project = ProjectWithBlock(folder, 1.0, false);
    fs::create_directories(GroundPointsPath(project).parent_path());
    std::ofstream(GroundPointsPath(project)) << "A1 1 2 3 gcp\n";
    EXPECT_FALSE(WriteTestGroundPoints(project));
    EXPECT_EQ(ReadWholeFile(GroundPointsPath(project)), "A1 1 2 3 gcp\n");
  }
  {
    // No block at all.
    TestFolder folder;
    fs::create_directories(folder.path() / "empty");
    EXPECT_FALSE(WriteTestGroundPoints(folder.path() / "empty"));
  }
}

}  // namespace
}  // namespace lumetra::selftest
