#include "pg/import/import_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <numbers>

#include "pg/ecw_convert.h"
#include "project/layout.h"
#include "pg/import/test_fixtures.h"
#include "synthetic_project.h"
#include "tests/support/test_folder.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;

// The synthetic block as an "id X Y Z omega phi kappa" table in degrees
// (R = Rx(omega) Ry(phi) Rz(kappa)), read with a typed distortion-free camera.
DatasetImportRequest TableOf(const synthetic::SyntheticProject& p, const fs::path& project) {
  std::ofstream table(p.folder / "eo.txt");
  table.precision(12);
  for (const pg::BlockImage& image : p.block.images) {
    const auto& r = image.pose.rotation.m;
    const double deg = 180 / std::numbers::pi;
    table << fs::path(image.sourcePath).stem().string() << ' ' << image.pose.center.x << ' ' << image.pose.center.y
          << ' ' << image.pose.center.z << ' ' << std::atan2(-r[1][2], r[2][2]) * deg << ' ' << std::asin(r[0][2]) * deg
          << ' ' << std::atan2(-r[0][1], r[0][0]) * deg << "\n";
  }
  DatasetImportRequest request;
  request.format = kFormatGeneric;
  request.secondPath = p.folder / "eo.txt";
  request.imagesFolder = p.folder / "images";
  request.focalMm = p.block.cameras[0].fxPx * 0.01;
  request.pixelUm = 10;
  request.rotationGiven = true;
  request.heights = kHeightsAboveSea;
  request.projectFolder = project;
  return request;
}

// A strip flown level, of images without lens distortion.
synthetic::SyntheticOptions LevelStrip(int imageCount) {
  synthetic::SyntheticOptions options;
  options.imageCount = imageCount;
  options.distortion = false;
  options.attitudeJitterDeg = 0;
  return options;
}

TEST(ImportPipeline, SyntheticTableBecomesTheActiveOrientation) {
  TestFolder dir;
  const synthetic::SyntheticOptions options = LevelStrip(4);
  std::string error;
  const auto project = synthetic::MakeSyntheticProject(dir / "synthetic", options, &error);
  ASSERT_TRUE(project) << error;
  const DatasetImportRequest request = TableOf(*project, dir / "project");
  std::vector<std::string> log;
  std::vector<ImportPhase> phases;
  DatasetImportCallbacks callbacks;
  callbacks.log = [&log](const std::string& line) { log.push_back(line); };
  // The stereo images' workers report their progress together, outside every lock.
  std::mutex phasesLock;
  callbacks.progress = [&phases, &phasesLock](ImportPhase phase, int, int, const std::string&) {
    std::lock_guard lock(phasesLock);
    phases.push_back(phase);
  };
  const DatasetImportResult result = ImportPhotoDataset(request, callbacks);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.enabledImages, 4);
  EXPECT_EQ(result.stereoImages, 4);
  EXPECT_EQ(Layout::CurrentActiveOrientation(dir / "project"), result.orientationName);
  EXPECT_NE(result.orientationName.find("_opk"), std::string::npos);
  const auto block = pg::ReadPhotoBlock(result.blockPath);
  ASSERT_TRUE(block);
  EXPECT_FALSE(block->images[0].stereoPath.empty());
  EXPECT_EQ(phases.front(), ImportPhase::Reading);
  // The rotation was given by hand: no trials on the images.
  EXPECT_EQ(std::count(phases.begin(), phases.end(), ImportPhase::Rotation), 0);
  EXPECT_EQ(log.front().rfind("read format=generic primary=", 0), 0u);
  EXPECT_FALSE(result.failure != ImportFailure::None);
  if (result.verified) {
    EXPECT_LT(result.worstMedianPx, 2.0);
  } else {
    EXPECT_TRUE(result.notVerified);
  }
}

// A table whose kappa is off by half a turn for every image: the rotation
// trials find it, every pose is turned back and the turned orientation then
// passes the check on the images.
TEST(ImportPipeline, TheRotationOfTheImageAxesIsFoundOnTheImages) {
  TestFolder dir;
  std::string error;
  auto project = synthetic::MakeSyntheticProject(dir / "synthetic", LevelStrip(4), &error);
  ASSERT_TRUE(project) << error;
  const std::vector<pg::BlockImage> truth = project->block.images;
  for (pg::BlockImage& image : project->block.images) {
    auto& r = image.pose.rotation.m;
    for (int row = 0; row < 3; ++row) r[row][0] = -r[row][0], r[row][1] = -r[row][1];  // R Rz(180 deg)
  }
  DatasetImportRequest request = TableOf(*project, dir / "project");
  request.rotationGiven = false;
  std::string log;
  std::vector<ImportPhase> phases;
  DatasetImportCallbacks callbacks;
  callbacks.log = [&log](const std::string& line) { log += line + "\n"; };
  std::mutex phasesLock;
  callbacks.progress = [&phases, &phasesLock](ImportPhase phase, int, int, const std::string&) {
    std::lock_guard lock(phasesLock);
    phases.push_back(phase);
  };
  const DatasetImportResult result = ImportPhotoDataset(request, callbacks);
  ASSERT_TRUE(result.ok) << result.message << "\n" << log;
  EXPECT_EQ(std::count(phases.begin(), phases.end(), ImportPhase::Rotation), 1);
  ASSERT_TRUE(result.rotationDeg);
  EXPECT_EQ(*result.rotationDeg, 180);
  EXPECT_EQ(result.otherRotationImages, 0);
  EXPECT_NE(log.find("axis rotation trials:\n"), std::string::npos) << log;
  EXPECT_NE(log.find("axis rotation detected: 180 deg, 0 images otherwise (0 deg)\n"), std::string::npos) << log;
  EXPECT_TRUE(result.verified) << log;
  const auto block = pg::ReadPhotoBlock(result.blockPath);
  ASSERT_TRUE(block);
  ASSERT_EQ(block->images.size(), truth.size());
  for (size_t i = 0; i < truth.size(); ++i)
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col)
        EXPECT_NEAR(block->images[i].pose.rotation.m[row][col], truth[i].pose.rotation.m[row][col], 1e-6);
}

TEST(ImportPipeline, AFailedReadWritesNothing) {
  TestFolder dir;
  synthetic::SyntheticOptions options;
  options.imageCount = 2;
  std::string error;
  const auto project = synthetic::MakeSyntheticProject(dir / "synthetic", options, &error);
  ASSERT_TRUE(project) << error;
  DatasetImportRequest request = TableOf(*project, dir / "project");
  for (const pg::BlockImage& image : project->block.images) fs::remove(image.sourcePath);
  // The typed camera finds no image to take its size from.
  const DatasetImportResult failed = ImportPhotoDataset(request, {});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.failure, ImportFailure::ReadFailed);
  EXPECT_FALSE(fs::exists(dir / "project" / "dataset"));
}

// Every second image of the strip placed 4 m across the flight line: each
// neighbouring pair's rays miss by several pixels, and the first decisive pair
// ends the import before anything is written into the project.
TEST(ImportPipeline, AnOrientationThatMissesTheImagesIsNotImported) {
  TestFolder dir;
  const synthetic::SyntheticOptions options = LevelStrip(4);
  std::string error;
  auto project = synthetic::MakeSyntheticProject(dir / "synthetic", options, &error);
  ASSERT_TRUE(project) << error;
  for (size_t i = 1; i < project->block.images.size(); i += 2) project->block.images[i].pose.center.y += 4;
  const DatasetImportRequest request = TableOf(*project, dir / "project");
  std::string log;
  DatasetImportCallbacks callbacks;
  callbacks.log = [&log](const std::string& line) { log += line + "\n"; };
  const DatasetImportResult result = ImportPhotoDataset(request, callbacks);
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.failure, ImportFailure::OrientationMismatch) << result.message << "\n" << log;
  EXPECT_GT(result.mismatchMedianPx, result.mismatchLimitPx);
  EXPECT_EQ(result.message.rfind("the orientation does not fit the images: on " + result.mismatchPair +
                                     " homologous rays miss by ",
                                 0),
            0u)
      << result.message;
  EXPECT_NE(log.find("pair " + result.mismatchPair + ": matches="), std::string::npos) << log;
  EXPECT_NE(log.find(" FAIL\n"), std::string::npos) << log;
  EXPECT_TRUE(Layout::OrientationNames(dir / "project").empty());
  EXPECT_TRUE(Layout::CurrentActiveOrientation(dir / "project").empty());
}

// An image listed with its TIFF name whose folder holds only the ECW of that
// stem, with the extension in capitals: without the ECW reader beside the
// program the import says so and goes on without that image.
TEST(ImportPipeline, AnEcwImageWithoutItsReaderIsLeftOutWithANote) {
  if (!pg::TilewaveBesideProgram().empty()) GTEST_SKIP() << "an ECW reader is beside the test program";
  TestFolder dir;
  std::string error;
  const auto project = synthetic::MakeSyntheticProject(dir / "synthetic", LevelStrip(4), &error);
  ASSERT_TRUE(project) << error;
  const fs::path tiff = project->block.images[1].sourcePath;
  fs::rename(tiff, fs::path(tiff).replace_extension(".ECW"));
  const DatasetImportRequest request = TableOf(*project, dir / "project");
  std::string log;
  DatasetImportCallbacks callbacks;
  callbacks.log = [&log](const std::string& line) { log += line + "\n"; };
  const DatasetImportResult result = ImportPhotoDataset(request, callbacks);
  ASSERT_TRUE(result.ok) << result.message << "\n" << log;
  EXPECT_TRUE(result.ecwReaderMissing);
  EXPECT_EQ(result.ecwConverted, 0);
  EXPECT_EQ(result.enabledImages, 3);
  EXPECT_NE(std::find(result.notes.begin(), result.notes.end(),
                      "ECW images found, but the ECW reader (tilewave) is missing next to the program: reinstall it"),
            result.notes.end());
  EXPECT_NE(log.find("ECW: 1 images, TIFF in " + (dir / "project" / "immagini_ecw").string() + "\n"), std::string::npos)
      << log;
  const auto block = pg::ReadPhotoBlock(result.blockPath);
  ASSERT_TRUE(block);
  EXPECT_FALSE(block->images[1].enabled);
  EXPECT_TRUE(block->images[1].stereoPath.empty());
}

// A given orientation name is used as it is, without a new stamped folder; a
// name that is not one plain UTF-8 folder name writes nothing, neither beside
// the project nor in the working folder.
TEST(ImportPipeline, AGivenOrientationNameIsUsedWhenItIsAPlainName) {
  TestFolder dir;
  const synthetic::SyntheticOptions options = LevelStrip(2);
  std::string error;
  const auto project = synthetic::MakeSyntheticProject(dir / "synthetic", options, &error);
  ASSERT_TRUE(project) << error;
  struct Case {
    std::string name;
    bool ok;
  };
  for (const Case& c : {Case{"given", true}, Case{"../../elsewhere", false}, Case{"orient\xE0", false}}) {
    SCOPED_TRACE(c.name);
    TestFolder run;
    fs::create_directories(run / "cwd");
    DatasetImportRequest request = TableOf(*project, run / "project");
    request.orientationName = c.name;
    const fs::path before = fs::current_path();
    fs::current_path(run / "cwd");
    const DatasetImportResult result = ImportPhotoDataset(request, {});
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(run / "cwd"));
    EXPECT_FALSE(fs::exists(run / "elsewhere"));
    EXPECT_FALSE(fs::exists(run / "project" / "elsewhere"));
    if (c.ok) {
      ASSERT_TRUE(result.ok) << result.message;
      EXPECT_EQ(result.orientationName, c.name);
      EXPECT_EQ(Layout::OrientationNames(run / "project"), std::vector<std::string>{c.name});
      EXPECT_EQ(Layout::CurrentActiveOrientation(run / "project"), c.name);
      EXPECT_TRUE(fs::is_regular_file(Layout::OrientationFolder(run / "project", c.name) / "block.json"));
    } else {
      EXPECT_EQ(result.failure, ImportFailure::WriteFailed);
      EXPECT_TRUE(Layout::OrientationNames(run / "project").empty());
    }
  }
}

// The COLMAP pair of the reader tests, its images to be found in `images`.
DatasetImportRequest ColmapPairOf(const fs::path& model, const fs::path& images, const fs::path& project) {
  importers::WriteTestColmapPair(model);
  fs::create_directories(images);
  DatasetImportRequest request;
  request.format = kFormatColmap;
  request.primaryPath = model;
  request.imagesFolder = images;
  request.projectFolder = project;
  return request;
}

// Every oriented image lacks its file: the import stops before any pair is
// matched and writes nothing, and the note about the disabled images stays.
TEST(ImportPipeline, NoImageWithItsFileEndsTheImportBeforeAnyPair) {
  TestFolder dir;
  const DatasetImportRequest request = ColmapPairOf(dir / "model", dir / "images", dir / "project");
  std::string log;
  std::vector<ImportPhase> phases;
  DatasetImportCallbacks callbacks;
  callbacks.log = [&log](const std::string& line) { log += line + "\n"; };
  callbacks.progress = [&phases](ImportPhase phase, int, int, const std::string&) { phases.push_back(phase); };
  const DatasetImportResult result = ImportPhotoDataset(request, callbacks);
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.failure, ImportFailure::NoImageFiles) << result.message << "\n" << log;
  EXPECT_EQ(result.message, "no oriented image with its file was found (check the images folder)");
  EXPECT_EQ(result.imagesWithoutFile, 2);
  EXPECT_EQ(result.enabledImages, 0);
  EXPECT_EQ(result.notes, std::vector<std::string>{"2 oriented images have no image file and were disabled"});
  EXPECT_NE(log.find("block: cameras=1 images=2 enabled=0 missingFiles=2\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("pair "), std::string::npos) << log;
  EXPECT_EQ(std::count(phases.begin(), phases.end(), ImportPhase::Pairs), 0);
  EXPECT_TRUE(Layout::OrientationNames(dir / "project").empty());
  EXPECT_TRUE(Layout::CurrentActiveOrientation(dir / "project").empty());
}

// Two blank images give no pair with enough texture to decide: the import
// ends all the same, with the orientation marked as not checked.
TEST(ImportPipeline, ImagesWithoutTextureImportUnchecked) {
  TestFolder dir;
  const DatasetImportRequest request = ColmapPairOf(dir / "model", dir / "images", dir / "project");
  ASSERT_TRUE(importers::WriteTestTiff(dir / "images" / "a.tif", 100, 80));
  ASSERT_TRUE(importers::WriteTestTiff(dir / "images" / "b.tif", 100, 80));
  std::string log;
  DatasetImportCallbacks callbacks;
  callbacks.log = [&log](const std::string& line) { log += line + "\n"; };
  const DatasetImportResult result = ImportPhotoDataset(request, callbacks);
  ASSERT_TRUE(result.ok) << result.message << "\n" << log;
  EXPECT_FALSE(result.verified);
  EXPECT_TRUE(result.notVerified);
  EXPECT_EQ(result.failure, ImportFailure::None);
  EXPECT_NE(std::find(result.notes.begin(), result.notes.end(),
                      "the orientation could not be checked on the images (no overlapping pair with enough texture "
                      "was found)"),
            result.notes.end())
      << log;
  EXPECT_EQ(Layout::CurrentActiveOrientation(dir / "project"), result.orientationName);
  EXPECT_NE(result.orientationName.find("_colmap"), std::string::npos) << result.orientationName;
}

}  // namespace
}  // namespace lumetra::photoimport
