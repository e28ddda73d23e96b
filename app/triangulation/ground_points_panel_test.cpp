#include "app/triangulation/ground_points_panel.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <fstream>
#include <limits>

#include "app/foundation/translate.h"
#include "app/platform/frame_wake.h"
#include "app/platform/imgui_test_frame.h"
#include "pg/frame_camera.h"
#include "pg/rays.h"
#include "project/layout.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

void Put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  WriteWholeFile(path, text);
}

struct PointCase {
  const char* line;
  bool read;
  GcpPoint expected;
};

TEST(GroundPointStore, PointLinesLoadAsTheyShould) {
  const PointCase cases[] = {
      {"A 1 2 3", true, {"A", 1, 2, 3, 0.02, 0.02, 0.03, false, false}},
      {"B 1 2 3 0.1 0.2 0.3 check off", true, {"B", 1, 2, 3, 0.1, 0.2, 0.3, true, true}},
      {"C 1 2 3 cp", true, {"C", 1, 2, 3, 0.02, 0.02, 0.03, true, false}},
      {"D 1 2 off", false, {}},
      {"E;10;20;30", true, {"E", 10, 20, 30, 0.02, 0.02, 0.03, false, false}},
      // A decimal comma splits the number: 100, 5, 7 are x y h and 8 the type token.
      {"F 100,5 7 8", true, {"F", 100, 5, 7, 0.02, 0.02, 0.03, false, false}},
      {"#G 1 2 3", false, {}},
      {"H 1 2 3 CHECK", true, {"H", 1, 2, 3, 0.02, 0.02, 0.03, false, false}},
  };
  TestFolder folder;
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.line);
    Put(GroundPointsPath(folder.path()), std::string(c.line) + "\r\n");
    GroundPointsPanel panel;
    panel.SetProject(folder.path());
    ASSERT_EQ(panel.points.size(), c.read ? 1u : 0u);
    if (!c.read) continue;
    const GcpPoint& p = panel.points[0];
    EXPECT_EQ(p.name, c.expected.name);
    EXPECT_EQ(std::make_tuple(p.x, p.y, p.h, p.sx, p.sy, p.sh),
              std::make_tuple(c.expected.x, c.expected.y, c.expected.h, c.expected.sx, c.expected.sy, c.expected.sh));
    EXPECT_EQ(p.isCheck, c.expected.isCheck);
    EXPECT_EQ(p.off, c.expected.off);
  }
}

TEST(GroundPointStore, SaveLoadRoundTripMarkerCountsAndReload) {
  TestFolder folder;
  Put(GroundPointsPath(folder.path()), "A 1 2 3\nB 4 5 6 check off\nC 7 8 9\n");
  Put(GroundMeasuresPath(folder.path()),
      "A i1 10 20\nA i1 11 21 auto\nB i1 1 1\nB i2 2 2\nC i1 1 1 manual\n#C i2 1 1\nX i1 1 1\nX i2 2 2\nbad i1 x 1\n");
  Put(GroundMarkerPath(folder.path()), "7 200\n");
  GroundPointsPanel panel;
  panel.SetProject(folder.path());
  ASSERT_EQ(panel.measures.size(), 7u);
  EXPECT_TRUE(panel.measures[1].automatic);
  EXPECT_FALSE(panel.measures[4].automatic);
  EXPECT_EQ(panel.markerType, 2);
  EXPECT_EQ(panel.markerRadius, 60);
  // A twice on the same image counts; B is off; X counts from the files
  // alone, without a line in the points file.
  EXPECT_EQ(panel.UsableCount(), 1);
  EXPECT_EQ(CountUsableGroundPoints(folder.path()), 2);

  panel.points[0].x = 1.23456789;
  panel.Save();
  const std::string text = ReadWholeFile(GroundPointsPath(folder.path()));
  // The lists the triangulation program and the import also read: lines
  // ended by a line feed alone.
  const std::string measuresText = ReadWholeFile(GroundMeasuresPath(folder.path()));
  EXPECT_EQ(text.rfind("# Lumetra ground points: name x y h sx sy sh gcp|check [off] (project CRS; off: not in the "
                       "orientation)\nA 1.2346 2.0000 3.0000 0.020 0.020 0.030 gcp\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\nB 4.0000 5.0000 6.0000 0.020 0.020 0.030 check off\n"), std::string::npos);
  EXPECT_EQ(measuresText.rfind("# Lumetra ground point measurements: name image x y [auto] (original image, "
                               "corner-origin px;\n# auto = transferred by correlation)\n",
                               0),
            0u);
  EXPECT_NE(measuresText.find("\nA i1 11.000 21.000 auto\n"), std::string::npos);
  EXPECT_EQ((text + measuresText).find('\r'), std::string::npos);
  GroundPointsPanel again;
  again.SetProject(folder.path());
  ASSERT_EQ(again.points.size(), 3u);
  EXPECT_DOUBLE_EQ(again.points[0].x, 1.2346);
  EXPECT_TRUE(again.points[1].off && again.points[1].isCheck);
  EXPECT_EQ(again.measures.size(), panel.measures.size());

  // Another program edits the points: the next look reads them again and
  // forgets the selection.
  again.selectedPoint = 1;
  again.Poll(0.0);
  EXPECT_EQ(again.points.size(), 3u);
  Put(GroundPointsPath(folder.path()), "Z 1 2 3\n");
  fs::last_write_time(GroundPointsPath(folder.path()), fs::file_time_type::clock::now() + std::chrono::seconds(5));
  again.Poll(0.5);  // before the next look
  EXPECT_EQ(again.points.size(), 3u);
  again.Poll(1.5);
  ASSERT_EQ(again.points.size(), 1u);
  EXPECT_EQ(again.selectedPoint, -1);

  again.DeletePoint("Z");
  EXPECT_TRUE(again.points.empty());
}

TEST(GroundPointImport, LinesSeparatorsAndUpdates) {
  TestFolder folder;
  const fs::path file = folder / "survey.txt";
  Put(file,
      "# survey\n"
      "100 200 30\n"
      "101 201 31\n"
      "N1 1 2\n"                        // a name and two numbers: not read
      "17 5 6 7\n"                      // numeric name kept
      "S1; 100,25; 200,5; 30,1\n"       // decimal commas
      "S2,100.5,200.5,30.5\n"           // commas alone: fall-back split
      "S3 1, 2, 3, check\n"             // trailing commas
      "a,b 1 2 3\n"                     // comma in a name
      "N9 nan 200 30\n"                 // no coordinate: not read
      "\n");
  GroundPointsPanel panel;
  panel.SetProject(folder.path());
  panel.measures.push_back({"P1", "img", 1, 2, false});
  panel.Import(file, nullptr);
  EXPECT_TRUE(panel.importError.empty()) << panel.importError;
  ASSERT_EQ(panel.points.size(), 7u);
  EXPECT_EQ(panel.points[0].name, "P1");
  EXPECT_EQ(panel.points[1].name, "P2");
  EXPECT_EQ(panel.points[2].name, "17");
  EXPECT_DOUBLE_EQ(panel.points[3].x, 100.25);
  EXPECT_DOUBLE_EQ(panel.points[3].y, 200.5);
  EXPECT_DOUBLE_EQ(panel.points[3].h, 30.1);
  EXPECT_DOUBLE_EQ(panel.points[4].x, 100.5);
  EXPECT_TRUE(panel.points[5].isCheck);
  EXPECT_EQ(panel.points[6].name, "a.b");
  EXPECT_EQ(panel.importResult, std::string(TranslateFormat("lmtr.gcp.import_done", 7, 2)));

  // Again: P1 and P2 are updated, not added; the off flag stays, the type and
  // deviations come from the line; measurements are never touched.
  panel.points[0].off = true;
  panel.points[0].isCheck = true;
  panel.points[0].sx = 1;
  panel.Import(file, nullptr);
  EXPECT_EQ(panel.points.size(), 7u);
  EXPECT_TRUE(panel.points[0].off);
  EXPECT_FALSE(panel.points[0].isCheck);
  EXPECT_DOUBLE_EQ(panel.points[0].sx, 0.02);
  ASSERT_EQ(panel.measures.size(), 1u);

  // Saved at once.
  GroundPointsPanel reread;
  reread.SetProject(folder.path());
  EXPECT_EQ(reread.points.size(), 7u);

  // Nothing usable: an error naming the file, the lists untouched.
  Put(folder / "empty.txt", "just words\nA 1\n");
  panel.Import(folder / "empty.txt", nullptr);
  EXPECT_NE(panel.importError.find("empty.txt"), std::string::npos);
  EXPECT_EQ(panel.points.size(), 7u);
  panel.Import(folder / "missing.txt", nullptr);
  EXPECT_FALSE(panel.importError.empty());

  // A list whose name is not UTF-8 (a Latin-1 "\xe9" copied from another
  // system) is read like any other, and named by its bytes when it fails.
  fs::copy_file(file, folder / "rilievo_\xe9.txt");
  panel.Import(folder / "rilievo_\xe9.txt", nullptr);
  EXPECT_TRUE(panel.importError.empty()) << panel.importError;
  EXPECT_EQ(panel.points.size(), 7u);
  fs::copy_file(folder / "empty.txt", folder / "vuoto_\xe9.txt");
  for (const char* name : {"vuoto_\xe9.txt", "manca_\xe9.txt"}) {
    panel.Import(folder / name, nullptr);
    EXPECT_NE(panel.importError.find(name), std::string::npos) << panel.importError;
  }
}

TEST(GroundPointImport, Utf16WithByteOrderMark) {
  TestFolder folder;
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("Q 1 2 3\r\n")) utf16 += c, utf16 += '\0';
  utf16 += "\x3A\x04";  // a Cyrillic letter: "?"
  for (char c : std::string("R 4 5 6\n")) utf16 += c, utf16 += '\0';
  utf16 += std::string("C\0i\0t\0t\0\xE0\0 \0""7\0 \0""8\0 \0""9\0", 22);  // "Città 7 8 9", no line end
  Put(folder / "u16.txt", utf16);
  GroundPointsPanel panel;
  panel.SetProject(folder.path());
  panel.Import(folder / "u16.txt", nullptr);
  ASSERT_EQ(panel.points.size(), 3u);
  EXPECT_EQ(panel.points[0].name, "Q");
  EXPECT_EQ(panel.points[1].name, "?R");
  EXPECT_EQ(panel.points[2].name, "Citt\xC3\xA0");  // the same name as a UTF-8 file gives
  EXPECT_DOUBLE_EQ(panel.points[2].h, 9);
}

// --- A synthetic block: two nadir images 100 m over a textured plane ---

double Ground(double X, double Y) {
  const auto hash = [](int i, int j) {
    unsigned h = static_cast<unsigned>(i) * 73856093u ^ static_cast<unsigned>(j) * 19349663u;
    h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
    return (h & 0xFFFF) / 65535.0;
  };
  const double cell = 0.7, u = X / cell + 1000, v = Y / cell + 1000;
  const int i = static_cast<int>(std::floor(u)), j = static_cast<int>(std::floor(v));
  const double a = u - i, b = v - j;
  return 40 + 170 * ((1 - a) * (1 - b) * hash(i, j) + a * (1 - b) * hash(i + 1, j) + (1 - a) * b * hash(i, j + 1) +
                     a * b * hash(i + 1, j + 1));
}

struct SyntheticBlock {
  TestFolder folder;
  pg::PhotoBlock block;

  SyntheticBlock() {
    GDALAllRegister();
    pg::FrameCamera camera;
    camera.widthPx = 400, camera.heightPx = 300;
    camera.fxPx = camera.fyPx = 500;
    camera.cxPx = 200, camera.cyPx = 150;
    block.cameras.push_back(camera);
    block.epsg = 32633;
    const double centres[][2] = {{0, 0}, {20, 1}, {10, 14}};
    for (int k = 0; k < 3; ++k) {
      pg::BlockImage image;
      image.label = "img" + std::to_string(k);
      image.camera = 0;
      image.pose.center = {centres[k][0], centres[k][1], 100};
      image.sourcePath = (folder / (image.label + ".tif")).string();
      Render(camera, image);
      block.images.push_back(image);
    }
  }

  static void Render(const pg::FrameCamera& camera, const pg::BlockImage& image) {
    std::vector<unsigned char> pixels(static_cast<size_t>(camera.widthPx) * camera.heightPx);
    for (int v = 0; v < camera.heightPx; ++v)
      for (int u = 0; u < camera.widthPx; ++u) {
        const auto ray = pg::PixelToCurvedRay(camera, image.pose, {u + 0.5, v + 0.5}, true);
        const auto g = pg::RayAtHeight(*ray, 0);
        pixels[static_cast<size_t>(v) * camera.widthPx + u] =
            static_cast<unsigned char>(std::lround(std::clamp(Ground(g->x, g->y), 0.0, 255.0)));
      }
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    std::unique_ptr<GDALDataset> out(driver->Create(image.sourcePath.c_str(), camera.widthPx, camera.heightPx, 1,
                                                    GDT_Byte, nullptr));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, camera.widthPx, camera.heightPx, pixels.data(),
                                             camera.widthPx, camera.heightPx, GDT_Byte, 0, 0, nullptr),
              CE_None);
  }

  pg::Vec2 Project(int image, pg::Vec3 p) const {
    return *pg::WorldToPixel(block.cameras[0], block.images[image].pose, p, true);
  }

  // A transfer of point "T" measured exactly on the first image, at its height.
  GroundPointsPanel::TransferTask TaskFromFirstImage(GroundPointsPanel::TransferJob* job, pg::Vec3 truth) const {
    job->pointName = "T";
    GroundPointsPanel::TransferTask task;
    task.job = job;
    const pg::Vec2 source = Project(0, truth);
    task.camera = block.cameras[0];
    task.pose = block.images[0].pose;
    task.sourcePath = block.images[0].sourcePath;
    task.sourceX = source.x, task.sourceY = source.y;
    task.height = truth.z;
    return task;
  }
};

TEST(GroundPointTransfer, FindsThePointOnTheOtherImages) {
  SyntheticBlock s;
  const pg::Vec3 truth{8.3, 4.1, 0};
  GroundPointsPanel::TransferJob job;
  GroundPointsPanel::TransferTask task = s.TaskFromFirstImage(&job, truth);
  // The orientation of the candidates is off by a few decimetres (a few
  // pixels at 0.2 m a pixel); the expected pixels come from it. The third is
  // off by 7 m, 35 pixels: beyond the search.
  const pg::Vec3 errors[] = {{0.8, -0.6, 0}, {-1.5, 2.1, 0}, {7.0, 0, 0}};
  const int images[] = {1, 2, 2};
  for (int k = 0; k < 3; ++k) {
    const pg::BlockImage& image = s.block.images[images[k]];
    pg::ImagePose pose = image.pose;
    pose.center = pose.center + errors[k];
    const pg::Vec2 expected = *pg::WorldToPixel(s.block.cameras[0], pose, truth, true);
    task.candidates.push_back({k == 2 ? "far" : image.label, image.sourcePath, s.block.cameras[0], pose, expected.x,
                               expected.y});
  }
  const uint64_t wakesBefore = platform::FrameWakeCount();
  GroundPointsPanel::RunTransfer(task);
  EXPECT_TRUE(job.done.load());
  EXPECT_EQ(job.progress.load(), 3);
  // An idle frame loop is woken for every image's progress and for the end,
  // so that the count and the merge reach the screen without input.
  EXPECT_GE(platform::FrameWakeCount() - wakesBefore, 4u);
  ASSERT_EQ(job.results.size(), 2u);
  for (const GcpMeasure& m : job.results) {
    const int k = m.image == "img1" ? 1 : 2;
    const pg::Vec2 p = s.Project(k, truth);
    EXPECT_NEAR(m.x, p.x, 0.3) << m.image;
    EXPECT_NEAR(m.y, p.y, 0.3) << m.image;
    EXPECT_TRUE(m.automatic);
  }
}

// The measurement file may hold any number: a source measurement or an
// expected pixel that is no pixel (not a number, far beyond any image) finds
// nothing and still counts its image, where the real positions find it.
TEST(GroundPointTransfer, PositionsThatAreNoPixelFindNothing) {
  SyntheticBlock s;
  const pg::Vec3 truth{8.3, 4.1, 0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const pg::Vec2 source = s.Project(0, truth), expected = s.Project(1, truth);
  const struct {
    double sourceX, expectedX;
    size_t found;
  } cases[] = {{source.x, expected.x, 1}, {1e30, expected.x, 0}, {nan, expected.x, 0},
               {source.x, -3e9, 0},       {source.x, nan, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sourceX << " " << c.expectedX);
    GroundPointsPanel::TransferJob job;
    job.pointName = "T";
    GroundPointsPanel::TransferTask task;
    task.job = &job;
    task.camera = s.block.cameras[0];
    task.pose = s.block.images[0].pose;
    task.sourcePath = s.block.images[0].sourcePath;
    task.sourceX = c.sourceX, task.sourceY = source.y;
    const pg::BlockImage& image = s.block.images[1];
    task.candidates.push_back({image.label, image.sourcePath, s.block.cameras[0], image.pose, c.expectedX, expected.y});
    GroundPointsPanel::RunTransfer(task);
    EXPECT_TRUE(job.done.load());
    EXPECT_EQ(job.progress.load(), 1);
    EXPECT_EQ(job.results.size(), c.found);
  }
  EXPECT_FALSE(GreyWindowStart(nan, 0));
  EXPECT_EQ(GreyWindowStart(-10.7, 47), -57);  // toward zero, as the windows are placed
}

TEST(GroundPointTransfer, PanelStartsMergesAndKeepsManualMeasures) {
  SyntheticBlock s;
  const pg::Vec3 truth{8.3, 4.1, 0};
  GroundPointsPanel panel;
  panel.SetProject(s.folder.path());
  panel.points.push_back({"T", truth.x, truth.y, truth.z});
  panel.selectedPoint = 0;
  panel.SelectPoint(s.block);
  ASSERT_TRUE(panel.surveyInBlock);
  ASSERT_EQ(panel.imageList.size(), 3u);
  const pg::Vec2 source = s.Project(0, truth);
  panel.measures.push_back({"T", "img0", source.x, source.y, false});
  const pg::Vec2 onTwo = s.Project(2, truth);
  panel.measures.push_back({"T", "img2", onTwo.x + 1, onTwo.y, false});  // manual: never replaced, not a candidate
  panel.StartTransfer(s.block, 0);
  ASSERT_TRUE(panel.transferJob);
  EXPECT_EQ(panel.transferJob->total, 1);
  panel.transferJob->worker.Join();
  panel.Poll(0);
  EXPECT_FALSE(panel.transferJob);
  ASSERT_EQ(panel.measures.size(), 3u);
  EXPECT_EQ(panel.measures[2].image, "img1");
  EXPECT_TRUE(panel.measures[2].automatic);
  EXPECT_DOUBLE_EQ(panel.measures[1].x, onTwo.x + 1);
  EXPECT_NE(panel.transferStatus.find("1"), std::string::npos);

  // Two manual rays that disagree by far more than 5 pixels give no position.
  panel.measures[1].x += 40;
  const GcpRayCheck check = panel.CheckRays(s.block, 0);
  EXPECT_TRUE(check.valid);
  EXPECT_GT(check.maxResidual, 5);
  EXPECT_FALSE(panel.EstimatePosition(s.block, 0, true));
  // Measured right, the rays meet at the point.
  panel.measures[1] = {"T", "img2", s.Project(2, truth).x, s.Project(2, truth).y, false};
  const auto position = panel.EstimatePosition(s.block, 0, false);
  ASSERT_TRUE(position);
  EXPECT_NEAR(position->x, truth.x, 1e-3);
  EXPECT_NEAR(position->z, truth.z, 1e-3);

  // Export: the measured point with its block position, off points never.
  panel.points.push_back({"U", 1, 2, 0, 0.02, 0.02, 0.03, true, true});
  panel.measures.push_back({"U", "img0", 100, 100, false});
  panel.measures.push_back({"U", "img1", 100, 100, false});
  std::string path;
  EXPECT_EQ(panel.ExportForCarvendo(s.block, &path), 1);
  const std::string text = ReadWholeFile(path);
  EXPECT_NE(text.find("\nT 8.3000 4.1000 "), std::string::npos) << text;
  EXPECT_NE(text.find(" 8.3000 4.1000 0.0000\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\nU "), std::string::npos);
}

// The companion's file: two header lines, then each point with a block
// position; automatic measurements alone give none, a check point is marked,
// and a second export replaces the first.
TEST(GroundPointTransfer, TheFileForCarvendoHoldsOnlyPositionedPoints) {
  SyntheticBlock s;
  GroundPointsPanel panel;
  panel.SetProject(s.folder.path());
  panel.points.push_back({"A", 1, 2, 3});
  const std::string header =
      "# Lumetra -> Carvendo: name, position in the project (x y z, rays of the measured images),\n"
      "# surveyed coordinates (E N H); \"check\" marks a check point. Vaviziziveruv > punti > file unico.\n";
  std::string path;
  EXPECT_EQ(panel.ExportForCarvendo(s.block, &path), 0);
  EXPECT_EQ(path, (s.folder.path() / "gcp" / "punti_per_carvendo.txt").string());
  EXPECT_EQ(ReadWholeFile(path), header);

  const pg::Vec3 truth{8.3, 4.1, 0};
  panel.points.push_back({"C", 500.25, 600.5, 7.125, 0.02, 0.02, 0.03, true});
  panel.points.push_back({"Z", 8.3, 4.1, 0});
  for (int k : {0, 2}) {
    const pg::Vec2 at = s.Project(k, truth);
    panel.measures.push_back({"C", "img" + std::to_string(k), at.x, at.y, false});
    panel.measures.push_back({"Z", "img" + std::to_string(k), at.x, at.y, true});
  }
  EXPECT_EQ(panel.ExportForCarvendo(s.block, &path), 1);
  const std::string text = ReadWholeFile(path);
  ASSERT_EQ(text.rfind(header, 0), 0u) << text;
  EXPECT_EQ(text.find(header, 1), std::string::npos) << text;
  const std::string line = text.substr(header.size());
  EXPECT_EQ(line.rfind("C 8.3000 4.1000 ", 0), 0u) << line;
  EXPECT_NE(line.find(" 500.2500 600.5000 7.1250 check\n"), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

std::string Listed(const std::vector<GcpMeasure>& measures) {
  std::string text;
  for (const GcpMeasure& m : measures)
    text += m.point + " " + m.image + " " + std::to_string(m.x) + " " + std::to_string(m.y) + (m.automatic ? " auto" : "") + "\n";
  return text;
}

// A finished transfer meets the panel as the operator left it meanwhile: its
// results go to the point of its own project only, and never over a hand.
TEST(GroundPointTransfer, FinishedJobMergesOnlyIntoItsPointAndProject) {
  TestFolder folder;
  TestFolder other;
  enum class Meanwhile { Nothing, PointDeleted, ProjectSwitched };
  for (const Meanwhile meanwhile : {Meanwhile::Nothing, Meanwhile::PointDeleted, Meanwhile::ProjectSwitched}) {
    SCOPED_TRACE(static_cast<int>(meanwhile));
    GroundPointsPanel panel;
    panel.SetProject(folder.path());
    panel.points = {{"A", 1, 2, 3}, {"T", 4, 5, 6}};
    panel.measures = {{"T", "img0", 10, 10, false}, {"T", "img1", 20, 20, true}, {"T", "img2", 30, 30, false}};
    panel.Save();
    auto job = std::make_shared<GroundPointsPanel::TransferJob>();
    job->total = 3;
    job->pointName = "T";
    job->projectFolder = panel.projectFolder;
    job->results = {{"T", "img1", 21, 21, true}, {"T", "img2", 31, 31, true}, {"T", "img3", 41, 41, true}};
    job->done.store(true);
    panel.transferJob = job;
    if (meanwhile == Meanwhile::PointDeleted) panel.DeletePoint("T");
    if (meanwhile == Meanwhile::ProjectSwitched) panel.SetProject(other.path());
    const std::string before = Listed(panel.measures);
    panel.chipImage = 2;
    panel.FinishTransfer();
    EXPECT_FALSE(panel.transferJob);
    if (meanwhile != Meanwhile::Nothing) {
      EXPECT_EQ(Listed(panel.measures), before);
      EXPECT_TRUE(panel.transferStatus.empty());
      continue;
    }
    // The automatic one is replaced, the manual one kept, the missing one added.
    EXPECT_EQ(Listed(panel.measures), Listed({{"T", "img0", 10, 10, false},
                                              {"T", "img1", 21, 21, true},
                                              {"T", "img2", 30, 30, false},
                                              {"T", "img3", 41, 41, true}}));
    EXPECT_EQ(panel.transferStatus, TranslateFormat("lmtr.gcp.transfer_done", 2, 3));
    EXPECT_EQ(panel.chipImage, -1);
    // Saved: the files read back hold the merged list.
    GroundPointsPanel again;
    again.SetProject(folder.path());
    EXPECT_EQ(Listed(again.measures), Listed(panel.measures));
  }
}

TEST(GroundPointPositions, PredictionFromOtherPointsAndNorthEastSwap) {
  SyntheticBlock s;
  GroundPointsPanel panel;
  panel.SetProject(s.folder.path());
  // The survey is the block shifted by (1000, 2000, 50).
  const pg::Vec3 shift{1000, 2000, 50};
  const pg::Vec3 a{2, 3, 0}, b{12, -4, 0}, c{9, 2, 0};
  for (auto [name, p] : {std::pair{"A", a}, std::pair{"B", b}, std::pair{"C", c}})
    panel.points.push_back({name, p.x + shift.x, p.y + shift.y, p.z + shift.z});
  for (auto [name, p] : {std::pair{"A", a}, std::pair{"B", b}})
    for (int k = 0; k < 2; ++k) panel.measures.push_back({name, "img" + std::to_string(k), s.Project(k, p).x, s.Project(k, p).y, false});
  int count = 0;
  const auto predicted = panel.EstimateFromOtherPoints(s.block, 2, &count);
  ASSERT_TRUE(predicted);
  EXPECT_EQ(count, 2);
  EXPECT_NEAR(predicted->x, c.x, 1e-3);
  EXPECT_NEAR(predicted->y, c.y, 1e-3);
  EXPECT_NEAR(predicted->z, c.z, 1e-3);
  const auto& plan = panel.RefreshPlanPoints(&s.block, 1);
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_TRUE(plan[2].estimated);

  // A point no image sees: every image at its centre, zoom 1:16.
  panel.points.push_back({"far", 1e6, 1e6, 0});
  panel.measures.clear();
  panel.selectedPoint = 3;
  panel.SelectPoint(s.block);
  EXPECT_TRUE(panel.manualMode);
  EXPECT_EQ(panel.imageList.size(), 3u);
  EXPECT_EQ(panel.chipZoom, 16);

  // Northing first in the file: swapped on import when the block is given.
  Put(s.folder / "ne.txt", "K1 -25 50 0\nK2 10 55 0\n");
  GroundPointsPanel fresh;
  fresh.SetProject(s.folder.path());
  fresh.points.clear();
  fresh.Import(s.folder / "ne.txt", &s.block);
  ASSERT_EQ(fresh.points.size(), 2u);
  EXPECT_DOUBLE_EQ(fresh.points[0].x, 50);
  EXPECT_DOUBLE_EQ(fresh.points[1].x, 55);
  EXPECT_NE(fresh.importResult.find("swapped"), std::string::npos);
}

TEST(GroundPointMarker, CircleCentreFoundAndFlatGroundRefused) {
  GreyWindow w;
  w.width = w.height = 80;
  w.values.assign(80 * 80, 20.0f);
  const double cx = 40.3, cy = 38.7, radius = 10;
  for (int j = 0; j < 80; ++j)
    for (int k = 0; k < 80; ++k) {
      // Anti-aliased disc, pixel centres at k + 0.5.
      const double d = std::hypot(k + 0.5 - cx, j + 0.5 - cy);
      w.values[j * 80 + k] = static_cast<float>(20 + 200 * std::clamp(radius + 0.5 - d, 0.0, 1.0));
    }
  const auto centre = RefineMarkerCentre(w, {43, 36}, 1, 16);
  ASSERT_TRUE(centre);
  EXPECT_NEAR(centre->x, cx, 0.05);
  EXPECT_NEAR(centre->y, cy, 0.05);
  GreyWindow flat;
  flat.width = flat.height = 40;
  flat.values.assign(1600, 50.0f);
  EXPECT_FALSE(RefineMarkerCentre(flat, {20, 20}, 1, 8));
  EXPECT_TRUE(RefineMarkerCentre(flat, {20, 20}, 0, 8));
  const std::vector<float> a{1, 2, 3, 4}, b{2, 4, 6, 8}, c{5, 5, 5, 5};
  EXPECT_NEAR(NormalizedCrossCorrelation(a, b), 1.0, 1e-12);
  EXPECT_EQ(NormalizedCrossCorrelation(a, c), 0.0);
}

TEST(GroundPointChip, AreaFollowsZoomAndBordersAndAClickMeasures) {
  SyntheticBlock s;
  GroundPointsPanel panel;
  panel.SetProject(s.folder.path());
  const pg::Vec3 truth{8.3, 4.1, 0};
  panel.points.push_back({"T", truth.x, truth.y, truth.z});
  panel.selectedPoint = 0;
  panel.SelectPoint(s.block);
  ASSERT_FALSE(panel.manualMode);
  struct Case {
    int zoom;
    double cx, cy;
    int x0, y0, width, height;
  };
  // 400 x 300 images: 4:1 reads 120 pixels, shifted inside at the border;
  // 1:16 holds the whole image (25 x 18 texels of 16 pixels).
  const Case cases[] = {{-4, 5, 290, 0, 180, 120, 120}, {1, 200, 150, 0, 0, 400, 300}, {16, 200, 150, 0, 0, 400, 288}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    panel.chipZoom = c.zoom;
    panel.pendingCentreX = c.cx, panel.pendingCentreY = c.cy, panel.pendingCentreSet = true;
    panel.LoadImageChip(s.block);
    EXPECT_TRUE(panel.chipStatus.empty());
    EXPECT_EQ(std::make_tuple(panel.chipX0, panel.chipY0, panel.chipWidth, panel.chipHeight),
              std::make_tuple(c.x0, c.y0, c.width, c.height));
  }
  // A click replaces an automatic measurement by a manual one and starts the
  // transfer to the other images.
  const int image = panel.imageList[0].imageIndex;
  const pg::Vec2 p = s.Project(image, truth);
  panel.measures.push_back({"T", s.block.images[image].label, 1, 1, true});
  panel.MeasureAt(s.block, image, p.x, p.y);
  ASSERT_EQ(panel.measures.size(), 1u);
  EXPECT_FALSE(panel.measures[0].automatic);
  EXPECT_DOUBLE_EQ(panel.measures[0].x, p.x);
  ASSERT_TRUE(panel.transferJob);
  panel.transferJob->worker.Join();
  panel.FinishTransfer();
  EXPECT_EQ(panel.measures.size(), 3u);
  for (const GcpMeasure& m : panel.measures) {
    int k = 0;
    while (s.block.images[k].label != m.image) ++k;
    EXPECT_NEAR(m.x, s.Project(k, truth).x, 0.3) << m.image;
    EXPECT_NEAR(m.y, s.Project(k, truth).y, 0.3) << m.image;
  }
  EXPECT_EQ(panel.UsableCount(), 1);

  // A click while a transfer runs measures its image and starts no second one.
  const auto running = std::make_shared<GroundPointsPanel::TransferJob>();
  panel.transferJob = running;
  ASSERT_GE(panel.imageList.size(), 2u);
  const int other = panel.imageList[1].imageIndex;
  const pg::Vec2 q = s.Project(other, truth);
  panel.MeasureAt(s.block, other, q.x + 0.25, q.y);
  EXPECT_EQ(panel.transferJob, running);
  const auto clicked = std::find_if(panel.measures.begin(), panel.measures.end(),
                                    [&](const GcpMeasure& m) { return m.image == s.block.images[other].label; });
  ASSERT_NE(clicked, panel.measures.end());
  EXPECT_FALSE(clicked->automatic);
  EXPECT_DOUBLE_EQ(clicked->x, q.x + 0.25);
  panel.transferJob.reset();

  // An image whose label the list could not keep is not measured.
  s.block.images[image].label = "with blank";
  panel.MeasureAt(s.block, image, p.x, p.y);
  EXPECT_TRUE(panel.measureStatusError);
  EXPECT_EQ(panel.measures.size(), 3u);
}

// A centre left by a drag or a wheel step holds when the zoom changes or the
// chip is read again; choosing the point again goes back to its expected spot.
TEST(GroundPointChip, ChosenCentreHoldsForAnotherZoom) {
  SyntheticBlock s;
  GroundPointsPanel panel;
  panel.SetProject(s.folder.path());
  panel.points.push_back({"T", 8.3, 4.1, 0});
  panel.selectedPoint = 0;
  panel.SelectPoint(s.block);
  ASSERT_FALSE(panel.manualMode);
  const GcpImageEntry entry = panel.imageList[panel.selectedEntry];
  panel.chipZoom = -4;
  panel.pendingCentreX = 120, panel.pendingCentreY = 90, panel.pendingCentreSet = true;
  panel.LoadImageChip(s.block);
  for (int zoom : {-2, 1, -4}) {
    SCOPED_TRACE(zoom);
    panel.chipZoom = zoom;  // a radio button, then a later frame reads the chip
    panel.LoadImageChip(s.block);
    EXPECT_EQ(std::make_pair(panel.chipCentreX, panel.chipCentreY), std::make_pair(120.0, 90.0));
  }
  EXPECT_EQ(panel.chipX0, 120 - 60);
  panel.SelectPoint(s.block);
  panel.LoadImageChip(s.block);
  EXPECT_EQ(std::make_pair(panel.chipCentreX, panel.chipCentreY), std::make_pair(entry.x, entry.y));
}

// The window in its states draws whole frames.
TEST(GroundPointsWindow, DrawsInEveryState) {
  SyntheticBlock s;
  ImGuiTestContext context;
  GroundPointsPanel panel;
  bool open = true;
  context.Frame([&] { EXPECT_FALSE(panel.Draw(&open, nullptr, nullptr, 0)); });  // no project
  panel.SetProject(s.folder.path());
  context.Frame([&] { EXPECT_FALSE(panel.Draw(&open, nullptr, &s.block, 1)); });  // no points
  const pg::Vec3 truth{8.3, 4.1, 0};
  panel.points.push_back({"T", truth.x, truth.y, truth.z});
  panel.points.push_back({"far", 1e6, 1e6, 0, 0.02, 0.02, 0.03, true, true});
  panel.measures.push_back({"T", "img0", s.Project(0, truth).x, s.Project(0, truth).y, false});
  panel.measures.push_back({"T", "img1", s.Project(1, truth).x + 9, s.Project(1, truth).y, false});
  panel.markerType = 1;
  for (int selected : {-1, 0, 1}) {
    panel.selectedPoint = selected;
    for (int i = 0; i < 2; ++i) context.Frame([&] { panel.Draw(&open, nullptr, &s.block, 1); });
    EXPECT_TRUE(panel.chipStatus.empty()) << panel.chipStatus;
  }
  EXPECT_EQ(panel.listedPoint, 1);
  EXPECT_TRUE(panel.manualMode);
  // A deletion asked in one frame happens at the top of the next.
  panel.pendingDeletion = "far";
  context.Frame([&] { panel.Draw(&open, nullptr, &s.block, 1); });
  EXPECT_EQ(panel.points.size(), 1u);
  EXPECT_EQ(panel.selectedPoint, -1);
  // An unreadable image shows its message in place of the chip.
  for (pg::BlockImage& image : s.block.images) image.sourcePath = (s.folder / "gone.tif").string();
  panel.selectedPoint = 0;
  for (int i = 0; i < 2; ++i) context.Frame([&] { panel.Draw(&open, nullptr, &s.block, 2); });
  EXPECT_FALSE(panel.chipStatus.empty());
}

// On the chip the selected point's expected spot lies over the other points'
// markers, and every name over every marker.
// The window over the synthetic block with two points, the first selected.
struct TwoPointWindow {
  SyntheticBlock s;
  ImGuiTestContext context;
  GroundPointsPanel panel;
  TwoPointWindow() {
    panel.SetProject(s.folder.path());
    panel.points.push_back({"T", 8.3, 4.1, 0});
    panel.points.push_back({"U", 9.0, 3.5, 0});
    panel.selectedPoint = 0;
  }
};

TEST(GroundPointsWindow, ChipDrawsTheSelectedPointOverTheOthers) {
  TwoPointWindow fixture;
  SyntheticBlock& s = fixture.s;
  ImGuiTestContext& context = fixture.context;
  GroundPointsPanel& panel = fixture.panel;
  panel.SelectPoint(s.block);
  ASSERT_FALSE(panel.manualMode);
  panel.chipTexture = 1;  // a texture name: the chip is drawn without a graphics context
  bool open = true;
  for (int i = 0; i < 2; ++i) context.Frame([&] { panel.Draw(&open, nullptr, &s.block, 1); });
  const ImDrawList* list = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    const std::string name = w->Name;
    const std::size_t at = name.find("##gcpmeasure");
    if (at != std::string::npos && name.find('/', at) == std::string::npos) list = w->DrawList;
  }
  ASSERT_NE(list, nullptr);
  const auto first = [&](ImU32 colour) {
    for (int i = 0; i < list->VtxBuffer.Size; ++i)
      if (list->VtxBuffer[i].col == colour) return i;
    return -1;
  };
  const auto last = [&](ImU32 colour) {
    for (int i = list->VtxBuffer.Size - 1; i >= 0; --i)
      if (list->VtxBuffer[i].col == colour) return i;
    return -1;
  };
  const ImU32 other = IM_COL32(200, 200, 200, 230), spot = IM_COL32(60, 200, 220, 230), box = IM_COL32(0, 0, 0, 170);
  ASSERT_GE(first(other), 0);
  ASSERT_GE(first(spot), 0);
  ASSERT_GE(first(box), 0);
  EXPECT_LT(first(other), first(spot));
  EXPECT_LT(last(spot), first(box));
}

// The pane of the window whose name holds that child identifier.
std::string ChildWindowName(const char* child) {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::string(w->Name).find(child) != std::string::npos) return w->Name;
  return {};
}

// Switching a point off and on saves the list at once; the deletion asks
// first, Escape keeps the point, and a confirmed deletion happens on the next
// frame and empties the right pane.
TEST(GroundPointsWindow, SwitchOffSavesAndDeletionAsksFirst) {
  TwoPointWindow fixture;
  SyntheticBlock& s = fixture.s;
  ImGuiTestContext& context = fixture.context;
  GroundPointsPanel& panel = fixture.panel;
  panel.Save();
  bool open = true;
  const auto frame = [&] { panel.Draw(&open, nullptr, &s.block, 1); };
  context.Frame(frame);
  const std::string pane = ChildWindowName("##gcpmeasure");
  ASSERT_FALSE(pane.empty());
  const auto click = [&](const char* key) {
    const ImVec2 at = context.FindItem(pane.c_str(), Translate(key), frame);
    ASSERT_GE(at.x, 0.0f) << key;
    context.Click(at, frame);
  };
  click("lmtr.gcp.deactivate");
  EXPECT_TRUE(panel.points[0].off);
  EXPECT_NE(ReadWholeFile(GroundPointsPath(s.folder.path())).find("\nT 8.3000 4.1000 0.0000 0.020 0.020 0.030 gcp off\n"),
            std::string::npos);
  click("lmtr.gcp.activate");
  EXPECT_FALSE(panel.points[0].off);
  EXPECT_NE(ReadWholeFile(GroundPointsPath(s.folder.path())).find("\nT 8.3000 4.1000 0.0000 0.020 0.020 0.030 gcp\n"),
            std::string::npos);

  const auto popupOpen = [] {
    ImGuiWindow* popup = ImGui::FindWindowByName("###GcpDelete");
    return popup && popup->Active;
  };
  click("lmtr.gcp.delete");
  ASSERT_TRUE(popupOpen());
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Escape] = 256;
  io.KeysDown[256] = true;
  context.Frame(frame);
  io.KeysDown[256] = false;
  context.Frame(frame);
  EXPECT_FALSE(popupOpen());
  EXPECT_EQ(panel.points.size(), 2u);

  click("lmtr.gcp.delete");
  ASSERT_TRUE(popupOpen());
  const ImVec2 yes = context.FindItem(
      (std::string(Translate("lmtr.gcp.delete_title")) + "###GcpDelete").c_str(), Translate("lmtr.gcp.delete_yes"), frame);
  ASSERT_GE(yes.x, 0.0f);
  context.Click(yes, frame);
  EXPECT_EQ(panel.points.size(), 2u);  // asked for now, done on the next frame
  context.Frame(frame);
  EXPECT_FALSE(popupOpen());
  ASSERT_EQ(panel.points.size(), 1u);
  EXPECT_EQ(panel.points[0].name, "U");
  EXPECT_EQ(panel.selectedPoint, -1);
  EXPECT_EQ(ReadWholeFile(GroundPointsPath(s.folder.path())).find("\nT "), std::string::npos);
}

// Positions that are no pixel ("nan", "inf" in a list edited by hand) are
// refused when the lists are read; one far beyond the image is kept. The chip
// survives whatever the lists hold: centred on the expected spot when the
// measurement is no number, at the image's border when it lies far beyond.
TEST(GroundPointsWindow, ChipSurvivesMeasurementsThatAreNoPixel) {
  {
    TwoPointWindow fixture;
    Put(GroundMeasuresPath(fixture.s.folder.path()),
        "T img0 nan nan\nT img1 inf 5\nU img0 1 -inf\nU img1 1e999 5\nU img2 1e300 -1e300\n");
    Put(GroundPointsPath(fixture.s.folder.path()),
        "T 8.3 4.1 0 0.02 0.02 0.03 gcp\nU 9.0 3.5 0 0.02 0.02 0.03 gcp\nV nan 3.5 0 gcp\nW 1 2 inf gcp\n");
    fixture.panel.Load();
    EXPECT_EQ(fixture.panel.points.size(), 2u);
    ASSERT_EQ(fixture.panel.measures.size(), 1u);
    EXPECT_EQ(fixture.panel.measures[0].x, 1e300);
  }
  struct Case {
    double x, y;
    bool finite;  // else the expected spot centres the chip
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {{nan, nan, false}, {inf, 5, false}, {-inf, nan, false}, {1e300, -1e300, true}};
  for (const Case& c : cases) {
    TwoPointWindow fixture;
    GroundPointsPanel& panel = fixture.panel;
    for (const char* point : {"T", "U"})
      for (const char* image : {"img0", "img1", "img2"}) panel.measures.push_back({point, image, c.x, c.y, false});
    panel.selectedPoint = 0;
    panel.SelectPoint(fixture.s.block);
    ASSERT_FALSE(panel.manualMode) << c.x;
    panel.chipZoom = -4;  // a chip of 120 pixels: its place shows its centre
    panel.chipTexture = 1;  // a texture name: the chip is drawn without a graphics context
    bool open = true;
    for (int i = 0; i < 2; ++i) fixture.context.Frame([&] { panel.Draw(&open, nullptr, &fixture.s.block, 1); });
    ASSERT_GE(panel.selectedEntry, 0);
    const GcpImageEntry& entry = panel.imageList[panel.selectedEntry];
    EXPECT_EQ(panel.chipImage, entry.imageIndex) << c.x;
    const int x0 = c.finite ? 400 - 120 : std::clamp(static_cast<int>(std::lround(entry.x)) - 60, 0, 400 - 120);
    const int y0 = c.finite ? 0 : std::clamp(static_cast<int>(std::lround(entry.y)) - 60, 0, 300 - 120);
    EXPECT_EQ(panel.chipX0, x0) << c.x;
    EXPECT_EQ(panel.chipY0, y0) << c.x;
    panel.chipTexture = 0;
  }
}

// The window's tooltips are wrapped at 26 font heights.
TEST(GroundPointsWindow, TooltipsWrapAtTwentySixFontHeights) {
  SyntheticBlock s;
  ImGuiTestContext context;
  GroundPointsPanel panel;
  panel.SetProject(s.folder.path());
  bool open = true;
  const auto frame = [&] { panel.Draw(&open, nullptr, &s.block, 1); };
  context.Frame(frame);
  const std::string list = ChildWindowName("##gcplist");
  ASSERT_FALSE(list.empty());
  const ImVec2 at = context.FindItem(list.c_str(), Translate("lmtr.gcp.import"), frame);
  ASSERT_GE(at.x, 0.0f);
  context.Frame(frame);
  ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tooltip, nullptr);
  ASSERT_TRUE(tooltip->Active);
  const float em = ImGui::GetFontSize();
  EXPECT_GT(tooltip->ContentSize.x, 24 * em + 1);  // the long tip fills the wider line
  EXPECT_LE(tooltip->ContentSize.x, 26 * em + 1);
  EXPECT_GT(tooltip->ContentSize.y, 1.5f * em);
}

// The match is found about the centre of the expected pixel, but the point
// lies at the expected position inside that pixel: at every sub-pixel phase the
// result agrees with the true projection to a small fraction of a pixel (taken
// from the pixel centre it would be off by up to half a pixel).
TEST(GroundPointTransfer, SubPixelPositionAtEveryPhase) {
  SyntheticBlock s;
  const pg::Vec3 truths[] = {{8.3, 4.1, 0}, {5.13, 2.77, 0}, {11.9, 6.05, 0}, {7.45, 3.3, 0}};
  for (const pg::Vec3& truth : truths) {
    SCOPED_TRACE(::testing::Message() << truth.x << " " << truth.y);
    GroundPointsPanel::TransferJob job;
    GroundPointsPanel::TransferTask task = s.TaskFromFirstImage(&job, truth);
    const pg::BlockImage& image = s.block.images[1];
    pg::ImagePose pose = image.pose;
    pose.center = pose.center + pg::Vec3{0.8, -0.6, 0};
    const pg::Vec2 expected = *pg::WorldToPixel(s.block.cameras[0], pose, truth, true);
    task.candidates.push_back({image.label, image.sourcePath, s.block.cameras[0], pose, expected.x, expected.y});
    GroundPointsPanel::RunTransfer(task);
    ASSERT_EQ(job.results.size(), 1u);
    const pg::Vec2 p = s.Project(1, truth);
    EXPECT_NEAR(job.results[0].x, p.x, 0.1);
    EXPECT_NEAR(job.results[0].y, p.y, 0.1);
  }
}

}  // namespace
}  // namespace lumetra
