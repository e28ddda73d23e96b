// A satellite stereo delivery made into a project from the program's own
// new-project window, and its first pair on screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gdal.h>

#include <fstream>

#include "desk.h"
#include "project/storage.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"

namespace lumetra::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using ::testing::HasSubstr;

// Where the first frame puts the welcome window's and the wizard's buttons
// and the image window on a 1920 x 1080 work area.
constexpr int kWelcomeNewProjectX = 984, kWelcomeNewProjectY = 374;
constexpr int kWizardChooseFolderX = 679, kWizardChooseFolderY = 626;
constexpr int kWizardCreateX = 965, kWizardCreateY = 771;  // below the delivery's summary table
constexpr int kImageLeft = 1510, kImageTop = 60, kImageRight = 1900, kImageBottom = 470;

// The program's folder again, with an EGM2008 grid beside it: satellite
// projects keep heights above the sea, and the installation's grid cannot be
// fetched here. Files are hard links where the file system allows, copies
// otherwise; the data folders are linked. The stand-in grid is flat (no
// undulation anywhere).
fs::path ProgramFolderWithGeoid(const fs::path& folder) {
  LinkProgramFolder(folder, {"proj"});
  fs::create_directories(folder / "proj");
  GDALAllRegister();
  GDALDatasetH grid = GDALCreate(GDALGetDriverByName("GTiff"), (folder / "proj" / "us_nga_egm08_25.tif").c_str(),
                                 361, 181, 1, GDT_Float32, nullptr);
  if (!grid) return {};
  double transform[6] = {-180.5, 1, 0, 90.5, 0, -1};
  GDALSetGeoTransform(grid, transform);
  GDALFillRaster(GDALGetRasterBand(grid, 1), 0, 0);
  GDALClose(grid);
  return folder;
}

TEST(SatelliteDesk, ThePleiadesTripletBecomesAProjectWhosePairShows) {
  // Three Pléiades crops with their RPCs in the GeoTIFF tags (s2p's test data).
  const fs::path triplet = lumetra::testing::SharedFile("data/satellite/s2p/input_triplet");
  if (triplet.empty()) GTEST_SKIP() << "the shared data folder is not there";
  VirtualDesk desk;
  if (!desk.problem().empty()) GTEST_SKIP() << desk.problem();
  project::SetManifestEngineName("Lumetra");
  TestFolder tmp;
  // The delivery is copied: the project is made beside nothing of the shared data.
  const fs::path delivery = tmp / "triplet";
  fs::create_directories(delivery);
  for (const auto& entry : fs::directory_iterator(triplet))
    if (entry.path().extension() == ".tif") fs::copy_file(entry.path(), delivery / entry.path().filename());
  const fs::path chooser = tmp / "chooser.sh";
  {
    std::ofstream script(chooser);
    script << "#!/bin/sh\necho '" << delivery.string() << "'\n";
  }
  fs::permissions(chooser, fs::perms::owner_all);

  StepPictures pictures("satellite");
  ProgramRun run(desk, tmp / "home");
  run.programFolder = ProgramFolderWithGeoid(tmp / "program");
  ASSERT_FALSE(run.programFolder.empty());
  ASSERT_TRUE(run.Start({}, {"LUMETRA_FILE_CHOOSER=" + chooser.string()})) << run.Log();
  desk.WaitFrames(4, std::chrono::milliseconds(1500));
  desk.Click(kWelcomeNewProjectX, kWelcomeNewProjectY);
  desk.WaitFrames(4, std::chrono::milliseconds(500));
  desk.Click(kWizardChooseFolderX, kWizardChooseFolderY);
  ASSERT_TRUE(run.WaitForLog("[new-project] detected", seconds(30))) << run.Log();
  desk.WaitFrames(4, std::chrono::milliseconds(800));
  pictures.Take(desk, "delivery-recognised");
  desk.Click(kWizardCreateX, kWizardCreateY);
  const fs::path created = tmp / "home" / "Documents" / "Lumetra" / "triplet";
  // The import measures the terrain on the images and aligns the scenes; then the first pair opens.
  ASSERT_TRUE(run.WaitForLog("[image-stereo] satellite pair img_01 - img_02: B/H", seconds(240))) << run.Log();
  // The pair's tiles arrive from their threads a few frames after the open.
  const std::optional<Picture> shot = pictures.TakeWhen(
      desk, "pair-open",
      [](const Picture& p) { return p.GreySpread(kImageLeft, kImageTop, kImageRight, kImageBottom) > 15.0; },
      seconds(20));
  ASSERT_TRUE(shot.has_value());
  const std::string log = run.Log();
  EXPECT_THAT(log, HasSubstr("[project] created " + created.string()));
  EXPECT_THAT(log, HasSubstr("[image-stereo] pairs: img_01 - img_02, img_01 - img_03"));
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  // The crops are city blocks: the image window shows texture, not a flat fill.
  EXPECT_GT(shot->GreySpread(kImageLeft, kImageTop, kImageRight, kImageBottom), 15.0);
  desk.RequestClose(run.window);
  EXPECT_EQ(run.Wait(seconds(30)), 0) << run.Log();
}

}  // namespace
}  // namespace lumetra::e2e
