// Dataset recognition and the dataset summary on the real folders of the shared
// data: the Seneca drone survey (three parallel strips flown north-east, EXIF
// GPS and GPSTrack, photos/SOURCES.md), the OpenSfM Berlin set beside its
// reconstruction files, and the s2p Pleiades triplet with RPC in its TIFF tags
// (satellite/SOURCES.md). Positions and capture times come from GDAL's reading
// of the EXIF, not from our own reader.
#include <gdal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "pg/import/dataset_summary.h"
#include "pg/import/opals.h"
#include "pg/import/read_dataset.h"
#include "pg/import/recognize_dataset.h"
#include "pg/import/satellite_services.h"
#include "pg/import/summarize_block.h"
#include "pg/photo_block.h"
#include "tests/support/proj_transform.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;

// Folders of plain photographs are no dataset: the wizard offers the folder
// with most images, or the common parent of several, for the triangulation.
// The CSV, JSON and YAML files beside the Berlin images are not taken for
// orientation tables.
TEST(PhotoDatasetReal, PlainPhotoFoldersAreOfferedForTriangulation) {
  LUMETRA_REQUIRE_SHARED(photos, "data/photos/seneca_aerial/IMG_0461.jpg");
  const fs::path root = photos.parent_path().parent_path();
  // The two Seneca surveys side by side in one folder of the operator's.
  TestFolder survey;
  ASSERT_FALSE(survey.path().empty());
  fs::create_directory_symlink(root / "seneca_aerial", survey / "aerial");
  fs::create_directory_symlink(root / "seneca_repeat", survey / "repeat");
  struct Case {
    fs::path dropped;
    fs::path folder;
    int images;
    int folders;
  } cases[] = {
      {root / "seneca_aerial", root / "seneca_aerial", 26, 0},
      {root / "opensfm_berlin", root / "opensfm_berlin" / "images", 3, 0},
      {survey.path(), survey.path(), 26 + 17, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dropped.string());
    const RecognitionResult r = RecognizeDataset({c.dropped}, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.candidates.empty());
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].kind, RecognitionProblemKind::nothing);
    EXPECT_EQ(fs::path(r.unorientedFolder).lexically_normal(), c.folder.lexically_normal());
    EXPECT_EQ(r.unorientedImages, c.images);
    EXPECT_EQ(r.unorientedFolders, c.folders);
  }
}

// The three Pleiades crops carry their RPC in the TIFF tags: one satellite
// dataset of three scenes, all found, and its preview is a block of three
// RPC images whose footprints give the half-metre sampling of the product.
TEST(PhotoDatasetReal, PleiadesTripletIsOneSatelliteDataset) {
  LUMETRA_REQUIRE_SHARED(crop, "data/satellite/s2p/input_triplet/img_01.tif");
  importers::InstallSatelliteServices();
  const RecognitionResult r = RecognizeDataset({crop.parent_path().parent_path()}, nullptr);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.request.format, kFormatSatellite);
  EXPECT_EQ(r.listedCount, 3);
  EXPECT_EQ(r.foundCount, 3);
  EXPECT_EQ(r.candidates.size(), 1u);

  DatasetImportRequest request = r.request;
  request.heights = kHeightsEllipsoidal;  // the RPC heights as they are: no geoid grid needed
  const DatasetPreview preview = ReadDatasetPreview(request);
  ASSERT_TRUE(preview.block) << preview.message;
  const DatasetSummary s = SummarizeBlock(*preview.block, {});
  EXPECT_EQ(s.format, "satellite");
  EXPECT_EQ(s.images, 3);
  EXPECT_EQ(s.imagesEnabled, 3);
  EXPECT_EQ(s.imagesWithoutFile, 0);
  EXPECT_EQ(s.epsg, 32631);  // UTM 31N, Provence
  ASSERT_TRUE(s.gsdM);
  EXPECT_NEAR(*s.gsdM, 0.5, 0.05);
  ASSERT_TRUE(s.satellite);
  EXPECT_EQ(s.satellite->scenes, 3);
  EXPECT_EQ(s.satellite->withRpc, 3);
}

// What GDAL reads of one Seneca photograph's EXIF.
struct ExifFix {
  fs::path file;
  double lat = 0, lon = 0, alt = 0, track = 0;
  std::string time;
};

double Sexagesimal(const char* text) {
  double d = 0, m = 0, s = 0;
  if (!text || std::sscanf(text, "(%lf) (%lf) (%lf)", &d, &m, &s) != 3) return NAN;
  return d + m / 60 + s / 3600;
}

double Rational(const char* text) {
  double v = NAN;
  if (text) std::sscanf(text, "(%lf)", &v);
  return v;
}

std::vector<ExifFix> ReadSenecaFixes(const fs::path& folder) {
  GDALAllRegister();
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".jpg") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<ExifFix> fixes;
  for (const fs::path& f : files) {
    GDALDatasetH ds = GDALOpen(f.c_str(), GA_ReadOnly);
    if (!ds) continue;
    ExifFix x;
    x.file = f;
    x.lat = Sexagesimal(GDALGetMetadataItem(ds, "EXIF_GPSLatitude", nullptr));
    x.lon = -Sexagesimal(GDALGetMetadataItem(ds, "EXIF_GPSLongitude", nullptr));  // all "W"
    x.alt = Rational(GDALGetMetadataItem(ds, "EXIF_GPSAltitude", nullptr));
    x.track = Rational(GDALGetMetadataItem(ds, "EXIF_GPSTrack", nullptr));
    if (const char* t = GDALGetMetadataItem(ds, "EXIF_DateTimeOriginal", nullptr)) x.time = t;
    GDALClose(ds);
    fixes.push_back(x);
  }
  return fixes;
}

// The 26 Seneca photographs, placed at their EXIF GPS positions in UTM 17N
// and looking straight down, the camera turned to the mean GPS track of the
// flight (the course of single fixes jitters by 20 degrees and more, which the
// airframe does not): three strips flown at a bearing of about 55
// degrees, with the forward (65-70 %) and side (25-35 %) overlaps that the
// source estimates, and the first and last capture times of the EXIF.
TEST(PhotoDatasetReal, SenecaStripsBearingOverlapsAndDates) {
  LUMETRA_REQUIRE_SHARED(first, "data/photos/seneca_aerial/IMG_0461.jpg");
  const std::vector<ExifFix> fixes = ReadSenecaFixes(first.parent_path());
  ASSERT_EQ(fixes.size(), 26u);

  const lumetra::testing::ProjTransform toUtm(4326, 32617);  // UTM 17N
  ASSERT_TRUE(toUtm.ok());
  TestFolder folder;
  ASSERT_FALSE(folder.path().empty());
  // c, x0, y0 in pixels: 4.3 mm over the 25.4 / 16393.4 mm pixel of the EXIF.
  double sinSum = 0, cosSum = 0;
  for (const ExifFix& x : fixes) sinSum += std::sin(x.track * std::numbers::pi / 180), cosSum += std::cos(x.track * std::numbers::pi / 180);
  const double track = std::atan2(sinSum, cosSum) * 180 / std::numbers::pi;
  std::string table = "#label X0 Y0 Z0 omega[deg] phi[deg] kappa[deg] c x0 y0\n";
  std::vector<double> altitudes;
  for (const ExifFix& x : fixes) {
    double e = x.lon, n = x.lat, z = x.alt;
    ASSERT_TRUE(toUtm.Apply(e, n, z));
    altitudes.push_back(x.alt);
    char row[256];
    std::snprintf(row, sizeof row, "%s %.3f %.3f %.3f 0 0 %.4f 2775.3 1799.5 -1349.5\n",
                  x.file.filename().string().c_str(), e, n, x.alt, -track);
    table += row;
  }
  WriteWholeFile(folder / "seneca_eo.txt", table);

  importers::OpalsReport report;
  std::string error;
  auto block = importers::ReadOpalsOrientation({folder / "seneca_eo.txt", first.parent_path(), {}}, &report, &error);
  ASSERT_TRUE(block) << error;
  ASSERT_EQ(block->images.size(), 26u);
  block->epsg = 32617;

  std::sort(altitudes.begin(), altitudes.end());
  SummaryOptions options;
  options.readExifDates = true;
  options.exifSeconds = 1e6;  // every photograph, however loaded the machine
  options.groundZ = altitudes[altitudes.size() / 2] - 90;  // flown about 90 m above the fields
  const DatasetSummary s = SummarizeBlock(*block, options);

  EXPECT_EQ(s.images, 26);
  EXPECT_EQ(s.imagesWithoutFile, 0);
  EXPECT_EQ(s.imagesOblique, 0);
  EXPECT_EQ(s.strips, 3);
  EXPECT_EQ(s.imagesInStrips, 26);
  ASSERT_TRUE(s.flightBearingDeg);
  EXPECT_NEAR(*s.flightBearingDeg, 55, 8);
  ASSERT_TRUE(s.flyingHeightM);
  EXPECT_NEAR(*s.flyingHeightM, 90, 10);
  ASSERT_TRUE(s.forwardOverlap);
  EXPECT_GT(*s.forwardOverlap, 0.6);
  EXPECT_LT(*s.forwardOverlap, 0.75);
  ASSERT_TRUE(s.sideOverlap);
  EXPECT_GT(*s.sideOverlap, 0.2);
  EXPECT_LT(*s.sideOverlap, 0.4);
  // The long side of the frame lies across the strips.
  EXPECT_EQ(s.flightImageAxis, "y");
  ASSERT_TRUE(s.gsdM);
  EXPECT_NEAR(*s.gsdM, 90 * (25.4 / 16393.4) / 4.3, 0.002);

  std::vector<std::string> times;
  for (const ExifFix& x : fixes) times.push_back(x.time);
  std::sort(times.begin(), times.end());
  EXPECT_EQ(s.imagesDateRead, 26);
  EXPECT_EQ(s.imagesDated, 26);
  EXPECT_EQ(s.dateFirst, times.front());
  EXPECT_EQ(s.dateLast, times.back());
  EXPECT_EQ(s.dateFirst.substr(0, 10), "2013:06:04");
}

}  // namespace
}  // namespace lumetra::photoimport
