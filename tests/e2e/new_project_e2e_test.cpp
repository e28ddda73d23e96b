// A new project from a folder of real drone photographs, the operator's way:
// the new-project window recognises the seventeen 10 MP photographs as images
// to orient, proposes the project's name, and "Orient and create the project"
// makes the project and starts the orientation on them. The orientation itself
// is trianor's and takes minutes and gigabytes on these images: the first case
// gives the program a stand-in that takes its command line; the whole walk
// with the real program, to a plotted and exported drawing, runs when
// LUMETRA_DESK_REAL_TRIANOR is set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "desk.h"
#include "new_project_steps.h"
#include "plot_steps.h"
#include "project/storage.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"

namespace lumetra::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::HasSubstr;


class NewProjectDeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desk_.problem().empty()) GTEST_SKIP() << desk_.problem();
    project::SetManifestEngineName("Lumetra");
  }
  // Where the new-project window makes the project of the photographs.
  fs::path CreatedProject() const { return tmp_ / "home" / "Documents" / "Lumetra" / "seneca_repeat"; }

  // The operator's way to a project of the seventeen photographs (call under
  // ASSERT_NO_FATAL_FAILURE).
  void CreateProjectOfPhotographs(ProgramRun& run, StepPictures& pictures, const fs::path& photos,
                                  const fs::path& arguments, bool realTrianor) {
    e2e::CreateProjectOfPhotographs(desk_, run, pictures, photos, tmp_.path(), arguments, realTrianor, CreatedProject());
  }

  VirtualDesk desk_;
  TestFolder tmp_;
};

TEST_F(NewProjectDeskTest, SeventeenDronePhotographsBecomeAProjectToOrient) {
  LUMETRA_REQUIRE_SHARED(photos, "data/photos/seneca_repeat");
  StepPictures pictures("new-project-photographs");
  const fs::path arguments = tmp_ / "trianor-arguments.txt";
  ProgramRun run(desk_, tmp_ / "home");
  ASSERT_NO_FATAL_FAILURE(CreateProjectOfPhotographs(run, pictures, photos, arguments, false));
  const fs::path created = CreatedProject();
  desk_.WaitFrames(4, milliseconds(800));
  pictures.Take(desk_, "orientation-started");
  ASSERT_TRUE(run.WaitForLog("[at] finished: exit 2", seconds(60))) << run.Log();
  // The run goes into a new orientation of the project, on the project's
  // own cache of converted images.
  const std::string line = ReadText(arguments);
  EXPECT_THAT(line, HasSubstr("--images " + photos.string() + " --out " + (created / "dataset").string()));
  EXPECT_THAT(line, HasSubstr("--ecw-cache " + (created / "immagini_ecw").string()));
  EXPECT_THAT(line, HasSubstr("--title seneca_repeat"));
  desk_.RequestClose(run.window);
  EXPECT_TRUE(run.Wait(seconds(60)).has_value()) << run.Log();
}

// The heights of the block's tie points (trianor's model in the project's
// orientation), as x, y, z.
std::vector<std::array<double, 3>> TiePoints(const fs::path& project) {
  std::vector<std::array<double, 3>> points;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(project / "dataset" / "orientamenti", ec)) {
    std::ifstream in(entry.path() / "at" / "colmap" / "points3D.txt");
    for (std::string line; std::getline(in, line);) {
      std::array<double, 3> p{};
      long id = 0;
      if (!line.empty() && line[0] != '#' &&
          std::sscanf(line.c_str(), "%ld %lf %lf %lf", &id, &p[0], &p[1], &p[2]) == 4) {
        points.push_back(p);
      }
    }
  }
  return points;
}

// The block's ground at (x, y): the median height of the five tie points
// nearest to it, none when they lie farther than 15 m.
std::optional<double> TiePointGround(const std::vector<std::array<double, 3>>& ties, double x, double y) {
  std::vector<std::pair<double, double>> byDistance;  // (distance, height)
  for (const auto& t : ties) byDistance.push_back({std::hypot(t[0] - x, t[1] - y), t[2]});
  if (byDistance.size() < 5) return std::nullopt;
  std::partial_sort(byDistance.begin(), byDistance.begin() + 5, byDistance.end());
  if (byDistance[4].first > 15) return std::nullopt;
  std::vector<double> heights;
  for (int i = 0; i < 5; ++i) heights.push_back(byDistance[i].second);
  std::sort(heights.begin(), heights.end());
  return heights[2];
}

// The close button of the orientation's result window, which shows itself
// when the orientation ends.
constexpr int kResultCloseX = 636, kResultCloseY = 71;
// How far a height put in may lie from the block's ground there: the
// navigation surface's posts and the matching's spread, as on the sample.
constexpr double kGroundTolerance = 0.5;

// The operator's whole job on the real block: the seventeen photographs
// oriented by trianor from the new-project window, the first pair opened by
// itself, a coded line and a spot height plotted by clicks with the automatic
// elevation on, exported to DXF. Minutes of trianor: with
// LUMETRA_DESK_REAL_TRIANOR only.
TEST_F(NewProjectDeskTest, TheOrientedSenecaBlockIsPlottedAtItsGroundHeights) {
  if (!std::getenv("LUMETRA_DESK_REAL_TRIANOR")) GTEST_SKIP() << "the real orientation: set LUMETRA_DESK_REAL_TRIANOR";
  LUMETRA_REQUIRE_SHARED(photos, "data/photos/seneca_repeat");
  StepPictures pictures("seneca-plot");
  const fs::path home = tmp_ / "home";
  fs::create_directories(home / "Lumetra");
  std::ofstream(home / "Lumetra" / "settings.json") << "{\"denseAskOnOpen\": false, \"stereoAutoZMode\": 2}\n";
  const fs::path exported = tmp_ / "export" / "seneca.dxf";
  fs::create_directories(exported.parent_path());
  ProgramRun run(desk_, home);
  ASSERT_NO_FATAL_FAILURE(CreateProjectOfPhotographs(run, pictures, photos, tmp_ / "unused", true));
  const fs::path project = CreatedProject();
  ASSERT_TRUE(run.WaitForLog("[at] finished:", seconds(3600))) << run.Log();
  ASSERT_THAT(run.Log(), HasSubstr("[at] finished: exit 0, ok"));
  ASSERT_TRUE(run.WaitForLog("[at] dataset imported into " + project.string(), seconds(600))) << run.Log();
  EXPECT_THAT(run.Log(), HasSubstr("17/17 images oriented"));
  ASSERT_TRUE(run.WaitForLog("[image-stereo] pair IMG_", seconds(120))) << run.Log();
  // The plan's surface, then the navigation cloud's surface model, which a
  // measurement the images refuse follows.
  ASSERT_TRUE(run.WaitForLog("[surface-texture] made: ", seconds(300))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[ortho] ortofoto di navigazione ", seconds(900))) << run.Log();
  desk_.WaitFrames(4, milliseconds(1500));
  pictures.Take(desk_, "oriented");
  desk_.Click(kResultCloseX, kResultCloseY);
  desk_.WaitFrames(4, milliseconds(1000));
  desk_.Click(kAnalysisCloseX, kAnalysisCloseY);
  desk_.WaitFrames(6, milliseconds(1500));
  pictures.Take(desk_, "plan");
  // From here the file chooser answers with the export's file.
  std::ofstream(tmp_ / "chooser.sh") << "#!/bin/sh\necho '" << exported.string() << "'\n";
  std::vector<std::array<double, 3>> put;
  ASSERT_NO_FATAL_FAILURE(PlotALineAndASpotHeightAndExport(desk_, run, pictures, project, &put));
  desk_.RequestClose(run.window);
  EXPECT_EQ(run.Wait(seconds(60)), 0) << run.Log();

  // Every point lies on the block's ground where it was put.
  const std::vector<std::array<double, 3>> ties = TiePoints(project);
  ASSERT_GT(ties.size(), 1000u);
  ASSERT_EQ(put.size(), 4u);
  for (const auto& p : put) {
    const std::optional<double> ground = TiePointGround(ties, p[0], p[1]);
    ASSERT_TRUE(ground.has_value()) << "no tie points near " << p[0] << " " << p[1];
    EXPECT_NEAR(p[2], *ground, kGroundTolerance) << "at " << p[0] << " " << p[1];
    // Kept in the case's output: how near the heights came.
    std::printf("[heights] %.3f %.3f put at %.3f, tie points %.3f (%+.3f)\n", p[0], p[1], p[2], *ground,
                p[2] - *ground);
  }
  // The independent reader finds the line and the spot height in the export
  // with the heights they were put in at.
  std::string said;
  const DrawingContent read = ReadWithEzdxf(exported, said);
  const auto same = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]) < 0.05 && std::abs(a[2] - b[2]) < 2e-3;
  };
  const auto line = std::find_if(read.polylines.begin(), read.polylines.end(), [&](const auto& l) {
    return l.size() == 3 && same(l[0], put[0]) && same(l[1], put[1]) && same(l[2], put[2]);
  });
  EXPECT_NE(line, read.polylines.end()) << said;
  EXPECT_TRUE(std::any_of(read.points.begin(), read.points.end(), [&](const auto& q) { return same(q, put[3]); }))
      << said;
}

}  // namespace
}  // namespace lumetra::e2e
