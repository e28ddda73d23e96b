/*
 * Checks dataset reading from outside: small deliveries are written into a test folder, described
 * in a DatasetImportRequest, read, and compared by block, result fields and log lines. The preview
 * is held to the same messages as the import. The satellite reader is shared by the whole program,
 * so the tests that use it first install the one they need, and the test with a throwing reader
 * puts the ordinary one back.
 */
#include "pg/import/read_dataset.h"
#include "pg/import/satellite_services.h"

#include <gtest/gtest.h>

#include "pg/import/test_fixtures.h"
#include "tests/support/test_folder.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;

// Keeps the result and the log of a reading for the checks after it. The log callback captures
// this, so the object has to stay in place while Read runs. The log is not cleared between calls,
// so each request needs a fresh Reading.
struct Reading {
  DatasetImportResult result;
  std::vector<std::string> log;
  std::optional<pg::PhotoBlock> Read(const DatasetImportRequest& request) {
    return ReadDataset(request, result, [this](const std::string& l) { log.push_back(l); }, {});
  }
  bool Logged(const std::string& text) const {
    return std::any_of(log.begin(), log.end(), [&text](const std::string& l) { return l.find(text) != std::string::npos; });
  }
};

// Builds a generic request whose camera is typed, not read from a file: primaryPath stays empty,
// and 50 mm at 5 µm per pixel means a focal length of 10000 pixels. No image size is typed, so the
// TIFFs must be real ones. Coordinate system and heights are left to the test.
DatasetImportRequest TypedGeneric(const TestFolder& dir) {
  fs::create_directories(dir / "img");
  EXPECT_TRUE(importers::WriteTestTiff(dir / "img" / "a.tif", 100, 80));
  EXPECT_TRUE(importers::WriteTestTiff(dir / "img" / "b.tif", 100, 80));
  // The first two rows name their images by file stem; the third is too short to hold a position.
  // GenericTableWithTypedCamera still expects two images, so an unusable row must not fail the
  // reading.
  WriteWholeFile(dir / "eo.txt", "a 1000 2000 500 0 0 0\nb 1100 2000 500 0 0 0\nbad row\n");
  DatasetImportRequest request;
  request.format = kFormatGeneric;
  request.secondPath = dir / "eo.txt";
  request.imagesFolder = dir / "img";
  request.focalMm = 50;
  request.pixelUm = 5;
  return request;
}

TEST(ReadDataset, GenericTableWithTypedCamera) {
  TestFolder dir;
  DatasetImportRequest request = TypedGeneric(dir);
  request.crs = "EPSG:32633";
  request.heights = kHeightsAboveSea;
  Reading r;
  const auto block = r.Read(request);
  ASSERT_TRUE(block) << r.result.message;
  EXPECT_EQ(block->images.size(), 2u);
  EXPECT_EQ(block->epsg, 32633);
  EXPECT_EQ(r.result.typedCameraWidth, 100);
  EXPECT_TRUE(r.Logged("heights: above the sea, as in the file"));
  EXPECT_TRUE(r.Logged("metric frame: none ("));
}

TEST(ReadDataset, Failures) {
  TestFolder dir;
  DatasetImportRequest request = TypedGeneric(dir);
  // The separation of ellipsoid and sea level depends on the place, and without a coordinate
  // system the table's numbers give no place, so the reading has to stop here.
  request.heights = kHeightsEllipsoidal;
  Reading generic;
  EXPECT_FALSE(generic.Read(request));
  EXPECT_EQ(generic.result.failure, ImportFailure::ReadFailed);
  EXPECT_EQ(generic.result.message, "ellipsoidal heights without the CRS of the file");

  const DatasetPreview preview = ReadDatasetPreview(request);
  EXPECT_FALSE(preview.block);
  EXPECT_EQ(preview.message, "ellipsoidal heights without the CRS of the file");
  EXPECT_TRUE(preview.axisRotationAssumed);

  Reading unknown;
  // The request still has ellipsoidal heights and no coordinate system, yet the general message is
  // expected: a format number without a reader fails before the heights matter.
  request.format = 15;
  EXPECT_FALSE(unknown.Read(request));
  EXPECT_EQ(unknown.result.message, "the dataset could not be read");

  Reading satellite;
  request.format = kFormatSatellite;
  importers::InstallSatelliteServices();  // as the program does at its start
  EXPECT_FALSE(satellite.Read(request));
  // A folder without any image that carries an RPC model is no delivery.
  EXPECT_EQ(satellite.result.message, "no image with an RPC model was found");
}

// What the reader throws must come back as an ordinary failure whose message keeps the folder's
// path, and the preview must give the very same text.
TEST(ReadDataset, AFileSystemErrorOfAReaderIsAFailedRead) {
  // A folder that fails while it is listed throws out of the reader; the
  // preview runs on a thread of its own, where that would end the program.
  SetSatelliteBlockReader([](const DatasetImportRequest&, const ReadLog&, const ReadProgress&,
                             std::string*) -> std::optional<pg::PhotoBlock> {
    throw fs::filesystem_error("directory iterator cannot advance", fs::path("/delivery/img"),
                               std::make_error_code(std::errc::io_error));
  });
  DatasetImportRequest request;
  request.format = kFormatSatellite;
  Reading reading;
  EXPECT_FALSE(reading.Read(request));
  EXPECT_EQ(reading.result.failure, ImportFailure::ReadFailed);
  EXPECT_NE(reading.result.message.find("the delivery could not be read"), std::string::npos) << reading.result.message;
  EXPECT_NE(reading.result.message.find("/delivery/img"), std::string::npos) << reading.result.message;
  const DatasetPreview preview = ReadDatasetPreview(request);
  EXPECT_FALSE(preview.block);
  EXPECT_EQ(preview.message, reading.result.message);
  // The installed reader outlives the test; without this line a later satellite reading in the
  // same process would get the throwing one.
  importers::InstallSatelliteServices();
}

// A further folder without a camera named takes the one camera file it holds;
// a subfolder whose name ends in ".bcc" is no camera file.
TEST(ReadDataset, GenericFurtherFolderTakesItsOnlyCameraFile) {
  TestFolder dir;
  // Both camera files hold these same numbers and differ only in the name line added to the
  // second. Two cameras are still expected in the block, so equal calibration must not merge them
  // here.
  const char* camera = "w  4000\nh  3000\nps  0.005\nc  50\nppx  2000\nppy  1500\n";
  fs::create_directories(dir / "img");
  fs::create_directories(dir / "b" / "old.bcc");
  WriteWholeFile(dir / "cam.bcc", camera);
  WriteWholeFile(dir / "b" / "strip.BCC", std::string(camera) + "camera name  Other\n");
  // Empty files are enough as images because the camera file gives the size, 4000 by 3000; with
  // the typed camera of TypedGeneric it has to come from the image.
  WriteWholeFile(dir / "img" / "a.tif", "");
  WriteWholeFile(dir / "b" / "c.tif", "");
  WriteWholeFile(dir / "eo.txt", "a 1000 2000 500 0 0 0\nc 1100 2000 500 0 0 0\n");
  DatasetImportRequest request;
  request.format = kFormatGeneric;
  request.primaryPath = dir / "cam.bcc";
  request.secondPath = dir / "eo.txt";
  request.imagesFolder = dir / "img";
  request.extraFolders = {{dir / "b", {}, 0, true}};
  Reading r;
  const auto block = r.Read(request);
  ASSERT_TRUE(block) << r.result.message;
  ASSERT_EQ(block->images.size(), 2u);
  ASSERT_EQ(block->cameras.size(), 2u);
  EXPECT_EQ(block->images[1].camera, 1);
  EXPECT_EQ(block->cameras[1].name, "Other");
  EXPECT_EQ(r.result.imagesFromOtherFolders, 1);
}

TEST(ReadDataset, TervoWithFurtherFolders) {
  TestFolder dir;
  // Both folders get the same file names, so the second image would carry the label 0001 again;
  // the check for the prefix second_ makes sure the labels stay distinct.
  for (const char* folder : {"main", "second"}) {
    fs::create_directories(dir / folder);
    ASSERT_TRUE(importers::WriteTestTiff(dir / folder / "0001.tif", 1024, 768));
    WriteWholeFile(dir / folder / "0001.int", importers::kInt);
    WriteWholeFile(dir / folder / "0001.est", importers::kEst);
  }
  // An orientation with neither image nor .int beside it: it is the one image left out, and the
  // reading goes on without it.
  WriteWholeFile(dir / "main" / "0002.est", importers::kEst);
  DatasetImportRequest request;
  request.format = kFormatTervo;
  request.primaryPath = dir / "main";
  request.extraFolders = {{dir / "second", {}, 0, true}, {dir / "unused", {}, 0, false}};
  Reading r;
  const auto block = r.Read(request);
  ASSERT_TRUE(block) << r.result.message;
  ASSERT_EQ(block->images.size(), 2u);
  EXPECT_EQ(block->images[1].label.rfind("second_", 0), 0u);
  EXPECT_EQ(r.result.imagesFromOtherFolders, 1);
  EXPECT_EQ(r.result.imagesLeftOut, 1);
  EXPECT_EQ(r.result.notes.size(), 1u);
  EXPECT_TRUE(r.Logged("skipped "));
}

// The coordinate system typed in the window wins over the one the project's
// csf names; the csf's is reported only when it is the one used.
TEST(ReadDataset, ImageStationCoordinateSystemGivenOrFromTheCsf) {
  TestFolder dir;
  fs::create_directories(dir / "imgs");
  fs::create_directories(dir / "csf");
  ASSERT_TRUE(importers::WriteTestTiff(dir / "imgs" / "a.tif", 100, 80));
  WriteWholeFile(dir / "camera",
                 "begin camera_parameters c1\n camera_type: FRAME\n focal_length: 153.2mm\n pixel_size: 10\n"
                 " image_size_in_pixels: 100 80\n photo_coord_sys_origin: 49.5 39.5\n scanline_orientation: 4\n"
                 "end camera_parameters\n");
  WriteWholeFile(dir / "project", "angular_units: GONS\ncurvature_flag: on\nearth_radius: 6371000\n");
  WriteWholeFile(dir / "photo",
                 "begin photo_parameters p1\n camera_name: c1\n image_id: a.tif\n eo_parameters: 3501000 5400000 900 0 "
                 "0 0\nend photo_parameters\n");
  WriteWholeFile(dir / "csf" / "project.csf", importers::TestCsf(" GK3_DHDN_something ", 3500000.0));

  // The same delivery is read twice, first with nothing typed, then with EPSG:25832. Only the
  // choice of system is compared, not the coordinates: the easting 3501000 fits Gauss-Kruger zone
  // 3 (EPSG:31467), to which the csf name leads.
  for (const char* crs : {"", "EPSG:25832"}) {
    SCOPED_TRACE(crs);
    DatasetImportRequest request;
    request.format = kFormatImageStation;
    request.primaryPath = dir.path();
    request.imagesFolder = dir / "imgs";
    request.crs = crs;
    Reading r;
    const auto block = r.Read(request);
    ASSERT_TRUE(block) << r.result.message;
    const bool given = *crs != 0;
    EXPECT_EQ(block->epsg, given ? 25832 : 31467);
    EXPECT_EQ(r.result.csfEpsg, given ? 0 : 31467);
    // The csf holds the name between blanks, which must be gone here.
    EXPECT_EQ(r.result.csfNames, given ? "" : "GK3_DHDN_something");
    EXPECT_TRUE(r.Logged("imagestation: csf names GK3_DHDN_something -> EPSG:31467"));
    EXPECT_EQ(r.Logged(" (the one given in the window is used)"), given);
    EXPECT_TRUE(r.Logged("metric frame: from the source"));
  }
}

// A COLMAP model is COLMAP's unless it lies in a run folder of our own
// triangulation, beside the run's summary and bundle view.
TEST(ReadDataset, ColmapModelOfTheTriangulationIsTheTriangulationsBlock) {
  TestFolder dir;
  fs::create_directories(dir / "img");
  ASSERT_TRUE(importers::WriteTestTiff(dir / "img" / "a.tif", 100, 80));
  ASSERT_TRUE(importers::WriteTestTiff(dir / "img" / "b.tif", 100, 80));
  auto model = [&dir](const fs::path& folder) {
    importers::WriteTestColmapPair(folder);
    DatasetImportRequest request;
    request.format = kFormatColmap;
    request.primaryPath = folder;
    request.imagesFolder = dir / "img";
    return request;
  };
  const struct {
    const char* folder;
    bool summary, bundleView;
    const char* format;
  } cases[] = {
      {"export/colmap", false, false, "colmap"},
      {"half/colmap", true, false, "colmap"},
      {"run/at/colmap", true, true, "lumetra-at"},
  };
  for (const auto& c : cases) {
    const fs::path folder = dir / c.folder;
    const DatasetImportRequest request = model(folder);
    // The markers go into the parent of the model folder, for run/at/colmap into run/at. The
    // bundle view is a single character, so its presence has to be enough.
    if (c.summary) WriteWholeFile(folder.parent_path() / "summary.json", "{\"ok\": true}\n");
    if (c.bundleView) WriteWholeFile(folder.parent_path() / "bundle_view.bin", "x");
    Reading r;
    const auto block = r.Read(request);
    ASSERT_TRUE(block) << c.folder << ": " << r.result.message;
    EXPECT_EQ(block->sourceFormat, c.format) << c.folder;
  }
}

}  // namespace
}  // namespace lumetra::photoimport
