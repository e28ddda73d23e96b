/*
 * Checks the reading of satellite scenes and the block made of them, on a shared triplet of real
 * crops and on small files written into temporary folders. The triplet is compared with GDAL's
 * listing of the tags, GDAL's RPC transformer and PROJ, so a mistake that the reader makes the
 * same way in both directions still shows. Its plain block is read once and shared by tests that
 * only look at it, while tests with other options read their own. The made-up files are no
 * rasters, and their messages show which candidates were tried and in what order.
 */
#include "pg/import/satellite_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include <gdal_alg.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include "pg/import/import_pipeline.h"
#include "pg/import/read_dataset.h"
#include "pg/import/recognize_dataset.h"
#include "pg/import/satellite_services.h"
#include "base/process.h"
#include "pg/geoid.h"
#include "pg/rpc_eval.h"
#include "pg/rpc_sensor.h"
#include "pg/satellite_pair.h"
#include "project/layout.h"
#include "project/storage.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

// The s2p Pleiades triplet (data/satellite/SOURCES.md): three 1-band crops with
// their RPC in the GeoTIFF tags.
constexpr const char* kTriplet = "data/satellite/s2p/input_triplet";

// "KEY=value" (gdalinfo's RPC Metadata block) or "KEY: value" (the collector's
// listing of the same gdalinfo output) lines.
std::map<std::string, std::string> GdalRpcLines(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  // Text without the heading is the collector's listing, where the RPC lines start at once;
  // gdalinfo's output is skipped up to the heading.
  bool inRpc = text.find("RPC Metadata:") == std::string::npos;
  while (std::getline(in, line)) {
    if (line.rfind("RPC Metadata:", 0) == 0) {
      inRpc = true;
      continue;
    }
    if (!inRpc) continue;
    // A line that is not indented and has no colon ends the block, for example the "Band 1
    // Block=..." line of gdalinfo.
    if (!line.empty() && line[0] != ' ' && line.find(':') == std::string::npos) break;
    // Only the first separator splits the line, and either sign will do, so both kinds of text
    // give the same keys.
    const std::size_t sep = line.find_first_of("=:");
    if (sep == std::string::npos) {
      if (!line.empty() && line[0] != ' ') inRpc = false;
      continue;
    }
    std::string key = line.substr(0, sep);
    key.erase(0, key.find_first_not_of(' '));
    // RPC keys contain no space, so headings such as "Corner Coordinates" are not taken for
    // fields.
    if (key.empty() || key.find(' ') != std::string::npos) continue;
    std::string value = line.substr(sep + 1);
    value.erase(0, value.find_first_not_of(' '));
    out[key] = value;
  }
  return out;
}

// True when `ours` rounds to the printed decimal text at its last digit.
bool SameToLastDigit(double ours, const std::string& printed) {
  // The allowed difference is half a unit of the last printed digit. "43.27" has two decimals,
  // which gives 0.005; "1.5e-07" has one decimal and exponent -7, which gives 0.5e-8. The tiny
  // factor at the end leaves room for binary rounding of a value that lies right on the limit.
  const double theirs = std::strtod(printed.c_str(), nullptr);
  std::string mantissa = printed.substr(0, printed.find_first_of("eE"));
  const std::size_t point = mantissa.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  int exponent = 0;
  if (const std::size_t e = printed.find_first_of("eE"); e != std::string::npos) exponent = std::atoi(printed.c_str() + e + 1);
  const double halfUnit = 0.5 * std::pow(10.0, exponent - decimals);
  return std::fabs(ours - theirs) <= halfUnit * (1 + 1e-9);
}

std::vector<double> Numbers(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  for (std::string w; in >> w;) v.push_back(std::strtod(w.c_str(), nullptr));
  return v;
}

// Compares each field of the model with the text that gdalinfo prints for the same file. The
// printed digits set the tolerance, so a field printed with more digits is checked more closely.
TEST(SatelliteTriplet, RpcCoefficientsEqualGdalinfo) {
  LUMETRA_REQUIRE_SHARED(folder, kTriplet);
  for (const char* name : {"img_01", "img_02", "img_03"}) {
    SCOPED_TRACE(name);
    const fs::path image = folder / (std::string(name) + ".tif");
    std::string message;
    const auto scene = ReadSatelliteScene(image, &message);
    ASSERT_TRUE(scene) << message;
    EXPECT_EQ(scene->rpcSource, "raster");
    EXPECT_EQ(scene->bands, 1);

    // gdalinfo itself when installed; otherwise the collector's record of
    // gdalinfo 3.6.2's output for the same file (SOURCES.md).
    std::string printed;
    // Without the program, or when it fails or runs past the time limit, the stored text takes its
    // place, so the test does not depend on an installed gdalinfo.
    base::ProcessOptions run;
    run.argv = {"gdalinfo", image.string()};
    run.timeLimit = std::chrono::seconds(30);
    const base::ProcessResult result = base::RunProcess(run);
    if (result.Succeeded()) printed = result.output;
    else printed = ReadWholeFile(folder / (std::string(name) + "_RPC_from_tiff_tags.txt"));
    const auto gdal = GdalRpcLines(printed);
    // Ten offsets and scales, two error estimates and four coefficient lists make 16. A smaller
    // count would mean that the parser lost lines.
    ASSERT_EQ(gdal.size(), 16u) << printed;

    const pg::RpcModel& m = scene->rpc;
    // The block counts pixels from the first pixel's outer corner, GDAL from its centre.
    const std::map<std::string, double> singles = {
        {"LINE_OFF", m.lineOff - 0.5}, {"SAMP_OFF", m.sampOff - 0.5}, {"LAT_OFF", m.latOff},
        {"LONG_OFF", m.longOff},       {"HEIGHT_OFF", m.heightOff},   {"LINE_SCALE", m.lineScale},
        {"SAMP_SCALE", m.sampScale},   {"LAT_SCALE", m.latScale},     {"LONG_SCALE", m.longScale},
        {"HEIGHT_SCALE", m.heightScale}, {"ERR_BIAS", m.errBias},     {"ERR_RAND", m.errRand}};
    // at() throws on a key that is not in the text, so a missing field fails the test instead of
    // comparing with zero.
    for (const auto& [key, ours] : singles) EXPECT_TRUE(SameToLastDigit(ours, gdal.at(key))) << key << " " << ours;
    const std::map<std::string, const std::array<double, 20>*> lists = {
        {"LINE_NUM_COEFF", &m.lineNum}, {"LINE_DEN_COEFF", &m.lineDen},
        {"SAMP_NUM_COEFF", &m.sampNum}, {"SAMP_DEN_COEFF", &m.sampDen}};
    for (const auto& [key, ours] : lists) {
      std::istringstream words(gdal.at(key));
      int i = 0;
      for (std::string w; words >> w; ++i) {
        // Stops before the index leaves the array when the text has more than 20 words; the check
        // after the loop catches fewer.
        ASSERT_LT(i, 20) << key;
        EXPECT_TRUE(SameToLastDigit((*ours)[static_cast<std::size_t>(i)], w)) << key << "[" << i << "]";
      }
      EXPECT_EQ(i, 20) << key;
    }
    EXPECT_TRUE(m.orderB);
  }
}

// GDAL's RPC transformer on the RPC tags of a scene file; null when it has none.
void* GdalRpcTransformer(const std::string& path) {
  // The caller owns the returned transformer and releases it with GDALDestroyRPCTransformer. The
  // dataset can be closed before that, because the info structure holds plain numbers.
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  if (!ds) return nullptr;
  GDALRPCInfoV2 info{};
  const bool read = GDALExtractRPCInfoV2(GDALGetMetadata(ds, "RPC"), &info);
  GDALClose(ds);
  // The 1e-9 is the pixel error at which GDAL stops its iteration from image to ground, far below
  // the tolerances of the tests.
  return read ? GDALCreateRPCTransformerV2(&info, FALSE, 1e-9, nullptr) : nullptr;
}

struct TripletBlock {
  std::optional<pg::PhotoBlock> block;
  SatelliteReadReport report;
  std::string error;
};

const TripletBlock& Triplet(const fs::path& folder) {
  // Read on the first call and kept for the rest of the program, together with its report and
  // error. The folder of later calls is not looked at, so this serves one folder only. Tests must
  // not change the block.
  static const TripletBlock read = [&folder] {
    TripletBlock t;
    t.block = ReadSatelliteBlock(folder, "", false, &t.report, &t.error, {});
    return t;
  }();
  return read;
}

// Builds the three pairs 0-1, 0-2 and 1-2 and sends ground points through each of them and back.
// It also pins the image order, by the sizes, and the report lines.
TEST(SatelliteTriplet, BlockPairsAndRoundTrip) {
  LUMETRA_REQUIRE_SHARED(folder, kTriplet);
  const TripletBlock& t = Triplet(folder);
  ASSERT_TRUE(t.block) << t.error;
  const pg::PhotoBlock& block = *t.block;
  EXPECT_EQ(block.sourceFormat, "satellite");
  ASSERT_EQ(block.images.size(), 3u);
  EXPECT_EQ(block.epsg, 32631);  // lat 43.27, lon 5.53: UTM 31 north
  EXPECT_TRUE(t.report.skipped.empty());
  // Sizes from SOURCES.md.
  const int sizes[3][2] = {{1024, 1024}, {1028, 1040}, {1021, 1032}};
  for (int i = 0; i < 3; ++i) {
    const pg::FrameCamera* camera = block.CameraOf(i);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->widthPx, sizes[i][0]);
    EXPECT_EQ(camera->heightPx, sizes[i][1]);
  }
  int recognised = 0;
  // The report also has other lines per image, so only those with the "recognised" prefix count,
  // one for each scene.
  for (const std::string& line : t.report.lines)
    if (line.rfind("recognised: img_0", 0) == 0) {
      ++recognised;
      EXPECT_NE(line.find("; RPC GeoTIFF tag;"), std::string::npos) << line;
    }
  EXPECT_EQ(recognised, 3);

  for (int a = 0; a < 3; ++a)
    for (int b = a + 1; b < 3; ++b) {
      SCOPED_TRACE(std::to_string(a) + "-" + std::to_string(b));
      const auto sa = pg::MakeRpcSensor(block, a), sb = pg::MakeRpcSensor(block, b);
      ASSERT_TRUE(sa && sb);
      const pg::StereoEye ea{*block.CameraOf(a), block.images[static_cast<std::size_t>(a)].pose};
      const pg::StereoEye eb{*block.CameraOf(b), block.images[static_cast<std::size_t>(b)].pose};
      // A pair needs one common height, and the two scenes have their own, so the mean is used.
      const double reference = 0.5 * (sa->HeightAboveGrid() + sb->HeightAboveGrid());
      std::string message;
      const auto pair = pg::MakeSatellitePair(ea, sa, eb, sb, reference, &message, pg::Vec2{1, 0});
      ASSERT_TRUE(pair) << message;
      // A ratio near zero would mean two views from the same direction, from which no height can
      // be measured.
      EXPECT_GT(pair->baseToHeight, 0.02);
      EXPECT_LT(pair->baseToHeight, 1.5);
      std::printf("pair %s-%s: B/H %.3f, ground pixel %.3f m\n", block.images[static_cast<std::size_t>(a)].label.c_str(),
                  block.images[static_cast<std::size_t>(b)].label.c_str(), pair->baseToHeight, pair->groundPixel);

      // Ground -> both images -> ground through the pair's epipolar frame.
      const auto centre = sa->ImageToGround({sa->WidthPx() * 0.5, sa->HeightPx() * 0.5}, reference);
      ASSERT_TRUE(centre);
      // The offsets are metres around the scene centre, one at the centre itself and two that move
      // in all three axes, with heights above and below the reference.
      for (const pg::Vec3 offset : {pg::Vec3{0, 0, 0}, pg::Vec3{60, -40, 35}, pg::Vec3{-80, 70, -20}}) {
        const pg::Vec3 ground{centre->x + offset.x, centre->y + offset.y, centre->z + offset.z};
        const auto left = pair->ProjectGround(0, ground), right = pair->ProjectGround(1, ground);
        ASSERT_TRUE(left && right);
        // Only x of the right point goes in. In the epipolar frame a point has the same y in both
        // images, and the difference in x carries the height.
        const auto back = pair->ModelPoint(*left, right->x);
        ASSERT_TRUE(back);
        EXPECT_LT(std::hypot(back->x - ground.x, back->y - ground.y, back->z - ground.z), 0.001);
      }
    }
}

// Independent check of the sensors in project coordinates: GDAL's RPC
// transformer on each scene's own tags, carried into UTM 31 north by PROJ,
// sees the same ground point at every pixel and height, and the ground point
// projects back to the pixel.
TEST(SatelliteTriplet, SensorsAgreeWithGdalsRpcTransformerAndProj) {
  LUMETRA_REQUIRE_SHARED(folder, kTriplet);
  const TripletBlock& t = Triplet(folder);
  ASSERT_TRUE(t.block) << t.error;
  const pg::PhotoBlock& block = *t.block;
  // PROJ is set up for this zone below, so with another one the comparison would mean nothing.
  ASSERT_EQ(block.epsg, 32631);
  ASSERT_FALSE(block.heightsAboveSea);  // the heights are the RPC's own, ellipsoidal
  OGRSpatialReference wgs, utm;
  ASSERT_EQ(wgs.importFromEPSG(4326), OGRERR_NONE);
  ASSERT_EQ(utm.importFromEPSG(32631), OGRERR_NONE);
  // EPSG:4326 puts latitude first. The traditional order makes both systems take x before y, that
  // is longitude before latitude, as GDAL's transformer returns them.
  wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> toUtm(OGRCreateCoordinateTransformation(&wgs, &utm));
  std::unique_ptr<OGRCoordinateTransformation> toWgs(OGRCreateCoordinateTransformation(&utm, &wgs));
  ASSERT_TRUE(toUtm && toWgs);

  for (int i = 0; i < 3; ++i) {
    const pg::BlockImage& image = block.images[static_cast<std::size_t>(i)];
    SCOPED_TRACE(image.label);
    const auto sensor = pg::MakeRpcSensor(block, i);
    ASSERT_TRUE(sensor);
    void* gdal = GdalRpcTransformer(image.sourcePath);
    ASSERT_NE(gdal, nullptr);
    const double middle = sensor->HeightAboveGrid();
    int compared = 0;
    // The three heights and a 5 by 5 lattice of pixels, borders included, give the 75 comparisons
    // counted at the end.
    for (const double h : {middle - 150, middle, middle + 300}) {
      for (int j = 0; j <= 4; ++j) {
        for (int k = 0; k <= 4; ++k) {
          // GDAL's transformer counts pixels from the outer corner as the block does, so there is
          // no half pixel to take off here, unlike in the tag values.
          const pg::Vec2 pixel{sensor->WidthPx() * k / 4.0, sensor->HeightPx() * j / 4.0};
          double x = pixel.x, y = pixel.y, z = h;
          int ok = 0;
          // Works in place: x and y go in as sample and line and come out as longitude and
          // latitude, which the next step turns into UTM metres.
          GDALRPCTransform(gdal, FALSE, 1, &x, &y, &z, &ok);
          ASSERT_TRUE(ok);
          ASSERT_TRUE(toUtm->Transform(1, &x, &y));
          const auto ours = sensor->ImageToGround(pixel, h);
          ASSERT_TRUE(ours);
          // Five millimetres on the ground.
          EXPECT_LT(std::hypot(ours->x - x, ours->y - y), 0.005) << pixel.x << " " << pixel.y << " " << h;
          // Exact equality is right here: the height is given by the caller and has to come back
          // untouched.
          EXPECT_EQ(ours->z, h);

          // The way back starts from GDAL's ground point, not from ours, so errors of the two
          // directions cannot cancel out.
          double lon = x, lat = y, zz = h;
          ASSERT_TRUE(toWgs->Transform(1, &lon, &lat));
          ok = 0;
          GDALRPCTransform(gdal, TRUE, 1, &lon, &lat, &zz, &ok);
          ASSERT_TRUE(ok);
          const auto back = sensor->GroundToImage({x, y, h});
          ASSERT_TRUE(back);
          // After the second transform lon and lat hold sample and line, so this compares pixels
          // with pixels.
          EXPECT_LT(std::hypot(back->x - lon, back->y - lat), 1e-3);
          EXPECT_LT(std::hypot(back->x - pixel.x, back->y - pixel.y), 1e-3);
          ++compared;
        }
      }
    }
    // Shows that the loops ran in full, since an empty loop would pass without a single check.
    EXPECT_EQ(compared, 75);
    GDALDestroyRPCTransformer(gdal);
  }
}

TEST(SatelliteTriplet, RecognisedAsASatelliteDelivery) {
  LUMETRA_REQUIRE_SHARED(folder, kTriplet);
  // The probe finds no satellite delivery until the services are installed, so this has to come
  // before the recognition.
  InstallSatelliteServices();
  const photoimport::RecognitionResult found = photoimport::RecognizeDataset({folder}, nullptr);
  ASSERT_TRUE(found.ok);
  EXPECT_EQ(found.request.format, photoimport::kFormatSatellite);
  EXPECT_EQ(found.request.primaryPath, folder);
  // The crops name no sensor, so the label falls back to "Satellite", with the RPC added to it.
  EXPECT_EQ(found.label, "Satellite (RPC)");
}

TEST(SatelliteTriplet, ImportedThroughTheInstalledReader) {
  LUMETRA_REQUIRE_SHARED(folder, kTriplet);
  InstallSatelliteServices();
  photoimport::DatasetImportRequest request;
  request.format = photoimport::kFormatSatellite;
  request.primaryPath = folder;
  request.heights = photoimport::kHeightsEllipsoidal;
  // A description needs neither terrain nor a project, so no project folder is given here.
  request.describeOnly = true;
  photoimport::DatasetImportResult result;
  std::vector<std::string> log;
  const auto block = photoimport::ReadPhotoDataset(request, result, [&log](const std::string& l) { log.push_back(l); });
  ASSERT_TRUE(block) << result.error;
  EXPECT_EQ(block->images.size(), 3u);
  // The CRS was left open in the request, so the line also shows that the zone was derived from
  // the scenes.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l == "satellite heights: ellipsoidal, CRS EPSG:32631";
  }));
}

// Runs the whole import into a project folder and then reads the written block back, so it also
// covers what the tests of the reader alone do not reach.
TEST(SatelliteTriplet, ImportedAsTheActiveOrientationOfANewProject) {
  LUMETRA_REQUIRE_SHARED(folder, kTriplet);
  InstallSatelliteServices();
  // Two of the three scenes: one pair is measured for the terrain and aligned.
  TestFolder dir;
  fs::create_directories(dir / "delivery");
  for (const char* name : {"img_01.tif", "img_03.tif"}) fs::copy_file(folder / name, dir / "delivery" / name);
  photoimport::DatasetImportRequest request;
  request.format = photoimport::kFormatSatellite;
  request.primaryPath = dir / "delivery";
  request.heights = photoimport::kHeightsEllipsoidal;
  request.projectFolder = dir / "project";
  std::vector<std::string> log;
  photoimport::DatasetImportCallbacks callbacks;
  const auto start = std::chrono::steady_clock::now();
  // Each line gets the seconds since the start in front, so the checks below search for text
  // anywhere and not at the start of a line.
  callbacks.log = [&log, start](const std::string& line) {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    log.push_back(std::to_string(s) + " " + line);
  };
  const photoimport::DatasetImportResult result = photoimport::ImportPhotoDataset(request, callbacks);
  // The joined log is printed with a failed check, and on demand when the variable is set.
  std::string all;
  for (const std::string& l : log) all += l + "\n";
  ASSERT_TRUE(result.ok) << result.message << "\n" << all;
  if (std::getenv("LUMETRA_SHOW_LOG")) std::printf("%s", all.c_str());
  EXPECT_EQ(result.enabledImages, 2);
  // The pair's y-parallax is measured on the images and taken off.
  EXPECT_TRUE(result.verified) << all;
  EXPECT_LT(result.worstMedianPx, 0.5);
  EXPECT_NE(all.find("satellite terrain: Z "), std::string::npos) << all;
  // Read from the file the import wrote, not from memory, so an RPC that was not saved would show
  // up here.
  const auto block = pg::ReadPhotoBlock(result.blockPath);
  ASSERT_TRUE(block);
  ASSERT_EQ(block->images.size(), 2u);
  for (const pg::BlockImage& image : block->images) {
    EXPECT_TRUE(image.rpc);
    EXPECT_FALSE(image.stereoPath.empty()) << image.label;
  }
}

TEST(SatelliteScenes, DiscoveryAndBlockFailures) {
  TestFolder dir;
  // Nothing to read.
  std::string error;
  std::vector<std::string> skipped;
  // An empty folder gives the plain message, because there is no skipped file to quote.
  EXPECT_TRUE(FindSatelliteScenes(dir.path(), &skipped, &error, {}).empty());
  EXPECT_EQ(error, "no image with an RPC model was found");
  // Candidate names: previews, icons and masks are passed over; a truncated
  // TIFF and a hostile one give a message each, not a crash.
  WriteWholeFile(dir / "PREVIEW_X.TIF", "II*");
  WriteWholeFile(dir / "ICON_X.TIF", "II*");
  WriteWholeFile(dir / "IMG_X_MSK.TIF", "II*");
  // The length is given because the text contains zero bytes; without it the string would end at
  // the first of them.
  WriteWholeFile(dir / "IMG_A.TIF", std::string("II*\0\x08\0\0\0\xff\xff", 10));
  WriteWholeFile(dir / "IMG_B.TIF", std::string("MM\0*\x7f\xff\xff\xf0", 8));
  // The search only appends to the list, so it is emptied between two searches.
  skipped.clear();
  EXPECT_TRUE(FindSatelliteScenes(dir.path(), &skipped, &error, {}).empty());
  // Five files lie there but only two are tried. The other three are left out by name, without a
  // message, and sorting puts IMG_A first.
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_NE(skipped[0].find("IMG_A.TIF"), std::string::npos);
  EXPECT_EQ(error.rfind("no satellite scene could be read: ", 0), 0u) << error;

  SatelliteReadReport report;
  // No block comes out, yet the report still carries the skipped files, because it is filled
  // before the failure is returned.
  EXPECT_FALSE(ReadSatelliteBlock(dir.path(), "", true, &report, &error, {}));
  EXPECT_EQ(report.skipped.size(), 2u);
}

// Searches `path` where no file is a scene: one message per file tried, in
// the order tried, each naming its file, and the error quoting the first.
void ExpectNoSceneFrom(const fs::path& path, const std::vector<std::string>& namesTried) {
  std::vector<std::string> skipped;
  std::string error;
  EXPECT_TRUE(FindSatelliteScenes(path, &skipped, &error, {}).empty());
  // Stops here on a wrong count, since the loop indexes both lists and the last line needs a first
  // message.
  ASSERT_EQ(skipped.size(), namesTried.size());
  for (std::size_t i = 0; i < skipped.size(); ++i)
    EXPECT_NE(skipped[i].find(namesTried[i]), std::string::npos) << skipped[i];
  EXPECT_EQ(error, "no satellite scene could be read: " + skipped[0]);
}

// The walk looks four folder levels down, a tile set stands for its tiles in
// its own folder only, and a file given by itself is tried whatever its name.
TEST(SatelliteScenes, CandidatesOfADelivery) {
  TestFolder dir;
  // Files in this folder are at depth 4, the last that the walk reaches; those in its subfolder 5
  // are one too deep.
  const fs::path four = dir / "1" / "2" / "3" / "4";
  fs::create_directories(four / "5");
  fs::create_directories(dir / "til");
  fs::create_directories(dir / "sib");
  for (const fs::path& p : {four / "IMG_D4.TIF", four / "5" / "IMG_D5.TIF", dir / "til" / "X.TIL",
                            dir / "til" / "X_R1C1.TIF", dir / "til" / "X_R1C2.TIF", dir / "sib" / "Y_R1C1.TIF",
                            dir / "sib" / "NOTES.TXT"})
    WriteWholeFile(p, "not a raster");
  // The order is that of the sorted paths: "1", then "sib", then "til". IMG_D5 is too deep and the
  // two X tiles give way to X.TIL, while Y_R1C1 stays because its own folder has no .TIL file.
  ExpectNoSceneFrom(dir.path(), {"IMG_D4.TIF", "Y_R1C1.TIF", "X.TIL"});
  // In the folder search above the same file was not tried, because of its extension.
  ExpectNoSceneFrom(dir / "sib" / "NOTES.TXT", {"NOTES.TXT"});
}

// A DIMAP product's tiles fold into its DIM file, one candidate for the
// product; a product of one image is read from that image.
TEST(SatelliteScenes, OnlyTiledProductsFoldIntoTheirDimFile) {
  TestFolder dir;
  // Writes just the nesting that leads to the data files, one entry for each name given.
  auto dim = [](const std::vector<std::string>& files) {
    std::string xml = "<Dimap_Document><Raster_Data><Data_Access><Data_Files>";
    for (const std::string& f : files) xml += "<Data_File><DATA_FILE_PATH href=\"" + f + "\"/></Data_File>";
    return xml + "</Data_Files></Data_Access></Raster_Data></Dimap_Document>";
  };
  fs::create_directories(dir / "tiled");
  fs::create_directories(dir / "single");
  WriteWholeFile(dir / "tiled" / "DIM_P.XML", dim({"IMG_P_R1C1.JP2", "IMG_P_R1C2.JP2"}));
  WriteWholeFile(dir / "tiled" / "IMG_P_R1C1.JP2", "not a raster");
  WriteWholeFile(dir / "tiled" / "IMG_P_R1C2.JP2", "not a raster");
  WriteWholeFile(dir / "single" / "DIM_S.XML", dim({"IMG_S.TIF"}));
  WriteWholeFile(dir / "single" / "IMG_S.TIF", "not a raster");
  // Two tiles give one message that names the DIM file, and the single image is named itself.
  // "single" sorts before "tiled", which fixes the order.
  ExpectNoSceneFrom(dir.path(), {"IMG_S.TIF", "DIM_P.XML"});
}

TEST(SatelliteScenes, OneSceneIsNoPairAndLabelsStayUnique) {
  LUMETRA_REQUIRE_SHARED(folder, kTriplet);
  TestFolder dir;
  fs::create_directories(dir / "A");
  fs::create_directories(dir / "B");
  // The two copies get the same file name in different folders, so their stems collide once both
  // are there.
  fs::copy_file(folder / "img_01.tif", dir / "A" / "scene.tif");
  std::string error;
  SatelliteReadReport report;
  // First with one scene on disk, which is read without trouble but cannot make a block.
  EXPECT_FALSE(ReadSatelliteBlock(dir.path(), "", false, &report, &error, {}));
  EXPECT_EQ(error, "one satellite scene only: a stereo pair needs two");
  fs::copy_file(folder / "img_02.tif", dir / "B" / "scene.tif");
  // Passes no report, so this also runs the reading with a null pointer there.
  const auto block = ReadSatelliteBlock(dir.path(), "EPSG:32631", false, nullptr, &error, {});
  ASSERT_TRUE(block) << error;
  // A comes first in the sorted order and keeps the bare stem; the second scene gets its folder in
  // front.
  EXPECT_EQ(block->images[0].label, "scene");
  EXPECT_EQ(block->images[1].label, "B_scene");
}

// Where panchromatic scenes are found the others are left out, each with a
// message; a delivery of colour scenes only keeps them all.
TEST(SatelliteScenes, PanchromaticScenesWinOverColourOnes) {
  LUMETRA_REQUIRE_SHARED(folder, kTriplet);
  TestFolder dir;
  // Writes a copy that has the first band four times. The translation keeps the RPC, so the copy
  // is a complete scene that differs in its band count only.
  const auto fourBands = [](const fs::path& from, const fs::path& to) {
    GDALAllRegister();
    GDALDatasetH source = GDALOpen(from.c_str(), GA_ReadOnly);
    if (!source) return false;
    // GDAL takes the options as a list of non-const pointers that ends with a null one, hence the
    // casts.
    char* argv[] = {const_cast<char*>("-b"), const_cast<char*>("1"), const_cast<char*>("-b"), const_cast<char*>("1"),
                    const_cast<char*>("-b"), const_cast<char*>("1"), const_cast<char*>("-b"), const_cast<char*>("1"),
                    nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(argv, nullptr);
    GDALDatasetH copy = GDALTranslate(to.c_str(), source, options, nullptr);
    GDALTranslateOptionsFree(options);
    GDALClose(source);
    if (!copy) return false;
    // Closing is what completes the file on disk, so it has to happen before the scene is read.
    GDALClose(copy);
    return true;
  };
  fs::create_directories(dir / "pan");
  fs::create_directories(dir / "ms");
  fs::copy_file(folder / "img_01.tif", dir / "pan" / "p1.tif");
  fs::copy_file(folder / "img_02.tif", dir / "pan" / "p2.tif");
  // The colour copies are full scenes on their own, so only the band rule can leave them out.
  ASSERT_TRUE(fourBands(folder / "img_02.tif", dir / "ms" / "m2.tif"));
  ASSERT_TRUE(fourBands(folder / "img_03.tif", dir / "ms" / "m3.tif"));
  std::vector<std::string> skipped;
  std::string error;
  std::vector<SatelliteScene> scenes = FindSatelliteScenes(dir.path(), &skipped, &error, {});
  ASSERT_EQ(scenes.size(), 2u) << error;
  for (const SatelliteScene& s : scenes) EXPECT_EQ(s.bands, 1) << s.image;
  EXPECT_EQ(skipped, (std::vector<std::string>{"m2.tif: 4 bands (the panchromatic scenes are used)",
                                               "m3.tif: 4 bands (the panchromatic scenes are used)"}));

  skipped.clear();
  // With the colour folder alone no scene has one band, so the rule does not apply and nothing is
  // skipped.
  scenes = FindSatelliteScenes(dir / "ms", &skipped, &error, {});
  EXPECT_EQ(scenes.size(), 2u) << error;
  EXPECT_TRUE(skipped.empty());
}

// The terrain measured on the images moves an RPC only when it lies far from
// the model's middle height; the model fitted again must still see the
// ground where GDAL's RPC transformer, on the scene's own tags, sees it.
TEST(SatelliteTriplet, TerrainFarFromTheRpcMiddleFitsTheModelAgain) {
  LUMETRA_REQUIRE_SHARED(folder, kTriplet);
  const TripletBlock& plain = Triplet(folder);
  ASSERT_TRUE(plain.block) << plain.error;
  // The mean of the three height offsets. The cases are set relative to it, so they hold for any
  // level of the terrain.
  double middle = 0;
  for (const pg::BlockImage& image : plain.block->images) middle += image.rpc->heightOff / 3;

  // calls is how often the terrain callback must run, and refitted how many of the three images
  // must end up with a new RPC.
  struct Case {
    const char* name;
    std::optional<double> terrain;
    bool describeOnly;
    int calls, refitted;
  };
  // 100 m stays under the smallest limit of 300 m, so nothing changes, while 2000 m passes it for
  // all three scenes. The last case has the same far terrain but asks for a description only, so
  // the callback must not run at all.
  const Case cases[] = {
      {"near the middle", middle + 100, false, 1, 0},
      {"2000 m below", middle - 2000, false, 1, 3},
      {"not measured", std::nullopt, false, 1, 0},
      {"description only", middle - 2000, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    SatelliteReadOptions options;
    options.describeOnly = c.describeOnly;
    // Holds references to variables of this loop turn, which is enough because the options are
    // used within it only.
    options.measureTerrain = [&](const pg::PhotoBlock&) {
      ++calls;
      return c.terrain;
    };
    SatelliteReadReport report;
    std::string error;
    const auto block = ReadSatelliteBlock(folder, "", false, &report, &error, options);
    ASSERT_TRUE(block) << error;
    EXPECT_EQ(calls, c.calls);
    const bool notMeasured = std::find(report.lines.begin(), report.lines.end(),
                                       "terrain not measured on the images: the RPC kept as it was") !=
                             report.lines.end();
    // The line must appear when the callback ran and gave nothing, and in no other case.
    EXPECT_EQ(notMeasured, c.calls == 1 && !c.terrain);

    int refitted = 0;
    for (std::size_t i = 0; i < block->images.size(); ++i) {
      const pg::BlockImage& image = block->images[i];
      const pg::RpcModel& original = *plain.block->images[i].rpc;
      const std::string head = image.label + ": terrain measured on the images at ";
      const auto line = std::find_if(report.lines.begin(), report.lines.end(),
                                     [&head](const std::string& l) { return l.rfind(head, 0) == 0; });
      // The triplet's plain block keeps the RPCs from the tags, so a difference in the offset or
      // the line numerator shows a new fit.
      const bool moved = image.rpc->heightOff != original.heightOff || image.rpc->lineNum != original.lineNum;
      // Checked both ways: a new model must be reported, and a report without a new model is wrong
      // too.
      EXPECT_EQ(line != report.lines.end(), moved) << image.label;
      if (!moved) continue;
      ++refitted;
      const double E = *c.terrain;  // ellipsoidal heights: no undulation
      char expected[160];
      // Rebuilt from the numbers the test knows. With E = -1800 the range must read
      // -2800.0..-800.0.
      std::snprintf(expected, sizeof expected, "%s%.1f m (the RPC's middle %.1f m), RPC fitted again over %.1f..%.1f m",
                    head.c_str(), E, original.heightOff, E - 1000, E + 1000);
      EXPECT_EQ(line->rfind(expected, 0), 0u) << *line;
      // The image has several lines that begin with its label, and the band count is found only in
      // the summary.
      const auto summary = std::find_if(report.lines.begin(), report.lines.end(), [&image](const std::string& l) {
        return l.rfind(image.label + ": ", 0) == 0 && l.find(" band(s), RPC from ") != std::string::npos;
      });
      ASSERT_NE(summary, report.lines.end());
      EXPECT_NE(summary->find("RPC from raster; fitted again over the measured terrain, ground pixel"),
                std::string::npos)
          << *summary;

      void* gdal = GdalRpcTransformer(image.sourcePath);
      ASSERT_NE(gdal, nullptr);
      const pg::FrameCamera& camera = *block->CameraOf(static_cast<int>(i));
      double worst = 0;
      // Stays 100 m inside the fitted range of 1000 m each way, so the model is judged where it
      // was fitted.
      for (const double h : {E - 900, E, E + 900})
        for (int j = 0; j <= 4; ++j)
          for (int k = 0; k <= 4; ++k) {
            double x = camera.widthPx * k / 4.0, y = camera.heightPx * j / 4.0, z = h;
            int ok = 0;
            GDALRPCTransform(gdal, FALSE, 1, &x, &y, &z, &ok);
            ASSERT_TRUE(ok);
            // x and y now hold longitude and latitude, and the function takes latitude first,
            // hence y before x.
            const pg::Vec2 back = pg::RpcGroundToImage(*image.rpc, y, x, h);
            worst = std::max(worst, std::hypot(back.x - camera.widthPx * k / 4.0, back.y - camera.heightPx * j / 4.0));
          }
      GDALDestroyRPCTransformer(gdal);
      // The same half pixel up to which the reader accepts a new fit.
      EXPECT_LT(worst, 0.5) << image.label;
    }
    EXPECT_EQ(refitted, c.refitted);
  }
}

// A project whose heights are above the sea measures its terrain there: the
// refit runs over that terrain carried to the ellipsoid with the geoid at the
// scene, and the RPC's middle is told above the sea as well.
TEST(SatelliteTriplet, TerrainAboveTheSeaIsCarriedToTheEllipsoid) {
  LUMETRA_REQUIRE_SHARED(folder, kTriplet);
  const TripletBlock& plain = Triplet(folder);
  ASSERT_TRUE(plain.block) << plain.error;
  // Heights above the sea need the EGM2008 grid beside the programs.
  if (!pg::GeoidAvailable()) GTEST_SKIP() << "no EGM2008 grid: " << pg::GeoidGridPath();
  double middle = 0;
  for (const pg::BlockImage& image : plain.block->images) middle += image.rpc->heightOff / 3;
  // Far enough below to make the fit due for each scene, whether or not the undulation is added.
  const double T = middle - 2000;
  SatelliteReadOptions options;
  options.measureTerrain = [T](const pg::PhotoBlock&) { return std::optional<double>(T); };
  SatelliteReadReport report;
  std::string error;
  // The third argument asks for heights above the sea, the one difference from the plain block
  // that matters here.
  const auto block = ReadSatelliteBlock(folder, "", true, &report, &error, options);
  ASSERT_TRUE(block) << error;
  ASSERT_EQ(block->images.size(), plain.block->images.size());
  for (std::size_t i = 0; i < block->images.size(); ++i) {
    const pg::RpcModel& original = *plain.block->images[i].rpc;
    // Sampled from the grid file at the RPC's centre, not through the block's
    // geographic grid that the reading interpolates.
    const std::optional<double> N = pg::GeoidUndulationAt(original.latOff, original.longOff, &error);
    ASSERT_TRUE(N) << error;
    const std::string head = block->images[i].label + ": terrain measured on the images at ";
    const auto line = std::find_if(report.lines.begin(), report.lines.end(),
                                   [&head](const std::string& l) { return l.rfind(head, 0) == 0; });
    ASSERT_NE(line, report.lines.end()) << block->images[i].label;
    double told = 0, rpcMiddle = 0, lo = 0, hi = 0;
    // Reads the four numbers back out of the line; any count other than 4 means that the wording
    // has changed.
    ASSERT_EQ(std::sscanf(line->c_str() + head.size(), "%lf m (the RPC's middle %lf m), RPC fitted again over %lf..%lf m",
                          &told, &rpcMiddle, &lo, &hi),
              4)
        << *line;
    // The line prints one decimal, so half of its last digit is the rounding allowed.
    EXPECT_NEAR(told, T, 0.05);
    // Half a metre leaves room for the rounding and for the difference between the grid file and
    // the interpolation in the block. An undulation that was left out or taken with the wrong sign
    // would be off by far more.
    EXPECT_NEAR(rpcMiddle, original.heightOff - *N, 0.5) << *line;
    EXPECT_NEAR(lo, T + *N - 1000, 0.5) << *line;
    EXPECT_NEAR(hi, T + *N + 1000, 0.5) << *line;
  }
}

TEST(SatelliteTriplet, TruncatedScenesGiveAMessage) {
  LUMETRA_REQUIRE_SHARED(folder, kTriplet);
  const std::string whole = ReadWholeFile(folder / "img_01.tif");
  TestFolder dir;
  // The cuts run from less than a TIFF header to half of the file, so reading breaks off at
  // different stages.
  for (const std::size_t size : {std::size_t{7}, std::size_t{300}, std::size_t{4096}, whole.size() / 2}) {
    const fs::path cut = dir / ("img_" + std::to_string(size) + ".tif");
    WriteWholeFile(cut, whole.substr(0, size));
    // Either outcome will do, but an empty result must come with a message, and a scene must have
    // the full width.
    std::string message;
    const auto scene = ReadSatelliteScene(cut, &message);
    // GDAL may still open a file whose header and tags survived; then the
    // RPC must be the untruncated one.
    if (scene) {
      EXPECT_EQ(scene->width, 1024) << size;
    } else {
      EXPECT_FALSE(message.empty()) << size;
    }
  }
}

TEST(SatelliteScenes, DefaultUtmCrs) {
  EXPECT_EQ(DefaultUtmCrs(45.1, 7.6), "EPSG:32632");
  // floor(198.4 / 6) + 1 = 34, and a southern latitude counts from 32700.
  EXPECT_EQ(DefaultUtmCrs(-33.9, 18.4), "EPSG:32734");
  // 180 would give zone 61 and is held to 60, while -180 below is the start of zone 1.
  EXPECT_EQ(DefaultUtmCrs(10, 180), "EPSG:32660");
  EXPECT_EQ(DefaultUtmCrs(10, -180), "EPSG:32601");
  // Held to 180 before the conversion to int, which could not hold such a value.
  EXPECT_EQ(DefaultUtmCrs(10, 6.77278e227), "EPSG:32660");
  // 352.4 - 360 = -7.6, and floor(172.4 / 6) + 1 = 29.
  EXPECT_EQ(DefaultUtmCrs(10, 352.4), "EPSG:32629");  // 7.6 W counted east
  EXPECT_EQ(DefaultUtmCrs(-10, std::nan("")), "EPSG:32701");
}

// The images a satellite import makes (the joined ALOS views) go beside the
// block they belong to: the project's current block folder.
TEST(SatelliteScenes, JoinedImagesGoIntoTheCurrentBlocksFolder) {
  namespace Layout = project::ProjectLayout;
  TestFolder dir;
  const fs::path folder = dir / "site";
  fs::create_directories(folder);
  ASSERT_TRUE(project::Qv3dProject::Create(folder, "Site").has_value());
  // A new project keeps its first block in "dataset", so the images go below that.
  EXPECT_EQ(JoinedImageFolder(folder), folder / "dataset" / "immagini_satellite");
  std::string error;
  const std::string id = Layout::CreateBlock(folder, "Orbit 2", &error);
  ASSERT_FALSE(id.empty()) << error;
  ASSERT_TRUE(Layout::SetCurrentBlock(folder, id, &error)) << error;
  // The same call now answers with another folder, since it follows the current block and not the
  // project alone.
  EXPECT_EQ(JoinedImageFolder(folder), Layout::BlockFolder(folder, id) / "immagini_satellite");
  // Makes sure the check above could tell the two blocks apart.
  EXPECT_NE(Layout::BlockFolder(folder, id), folder / "dataset");
  // Without a project folder there is no place for the images, and the answer is an empty path.
  EXPECT_TRUE(JoinedImageFolder({}).empty());
}

// A triplet whose first image has a damaged RPC tag (longitude offset 6.8e227):
// that scene is refused with the reason, before any zone is computed from it.
TEST(SatelliteScenes, ADamagedRpcOffsetRefusesItsScene) {
  LUMETRA_REQUIRE_SHARED(folder, "repro/satellite/scene-folder");
  std::string message;
  EXPECT_FALSE(ReadSatelliteScene(folder / "img_01.tif", &message));
  // This text comes from the check of the model and has to survive in the scene's message, behind
  // the file name.
  EXPECT_NE(message.find("the validity box is not on the Earth (latitude"), std::string::npos) << message;
  std::string error;
  SatelliteReadReport report;
  EXPECT_FALSE(ReadSatelliteBlock(folder, "", false, &report, &error, {}));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace lumetra::importers
