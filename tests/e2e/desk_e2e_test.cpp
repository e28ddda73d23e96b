// The main job of the suite on an ordinary desk, end to end: the real program
// on a virtual 1920 x 1080 monitor, driven by injected mouse and key events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <drafcore.h>
#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "desk.h"
#include "plot_steps.h"
#include "project/layout.h"
#include "project/password.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"
#include "tests/support/text_count.h"

namespace lumetra::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using ::testing::HasSubstr;

// Where the program's first frame puts things on a 1920 x 1080 work area
// (fractions of the work area that the shell gives its windows on first use).
constexpr int kSideLeft = 4, kSideTop = 140, kSideRight = 150, kSideBottom = 560;
constexpr int kWelcomeNewProjectX = 984, kWelcomeNewProjectY = 374;
constexpr int kWizardChooseFolderX = 679, kWizardChooseFolderY = 626;
constexpr int kWizardCreateX = 1001, kWizardCreateY = 609;
constexpr int kCanvasLeft = 170, kCanvasTop = 150, kCanvasRight = 1490, kCanvasBottom = 860;
// How far a height put in over the sample's ground may lie from its true
// terrain: the navigation surface's posts and the matching's spread.
constexpr double kGroundTolerance = 0.5;

class DeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desk_.problem().empty()) GTEST_SKIP() << desk_.problem();
    // Projects carry the engine name of the program that writes them.
    project::SetManifestEngineName("Lumetra");
    project_ = MakeSampleProject(tmp_ / "sample");
    ASSERT_FALSE(project_.empty()) << "the sample maker failed";
  }

  // Starts the program on the project and waits until the first pair shows.
  void StartOn(ProgramRun& run, const fs::path& project) {
    ASSERT_TRUE(run.Start({project.string()})) << run.Log();
    ASSERT_TRUE(run.WaitForLog("[open-project] " + project.string() + ": open in", seconds(40))) << run.Log();
  }

  void CloseAndWait(ProgramRun& run) {
    desk_.RequestClose(run.window);
    EXPECT_EQ(run.Wait(seconds(30)), 0) << run.Log();
  }

  VirtualDesk desk_;
  TestFolder tmp_;
  fs::path project_;
};

// The entities of a drawing file as the engine reads them: polylines as their
// vertices, points as one vertex each.
DrawingContent ReadDrawing(const fs::path& file) {
  DrawingContent out;
  CadDwg dwg = CadCreate(0);
  if (!dwg || !CadFileOpen(dwg, nullptr, file.string().c_str(), 0)) return out;
  // Entity kinds of the engine: 1 point, 3 polyline.
  for (CadEnt e = CadGetFirstEntity(dwg); e; e = CadGetNextEntity(dwg, e)) {
    if (CadEntityGetDeleted(e)) continue;
    if (CadEntityGetType(e) == 3) {
      std::vector<std::array<double, 3>> vertices;
      for (int i = 0; i < CadPlineGetNumVers(e); ++i) {
        double x = 0, y = 0, z = 0;
        int flag = 0;
        CadPlineGetVer(e, i, &x, &y, &z, &flag);
        vertices.push_back({x, y, z});
      }
      out.polylines.push_back(vertices);
    } else if (CadEntityGetType(e) == 1) {
      std::array<double, 3> p{};
      CadPointGetCoord(e, &p[0], &p[1], &p[2]);
      out.points.push_back(p);
    }
  }
  CadDelete(dwg);
  return out;
}

TEST_F(DeskTest, OneMonitorShowsThePairTheToolsAndTheCodedDrawing) {
  StepPictures pictures("desk");
  ProgramRun run(desk_, tmp_ / "home");
  StartOn(run, project_);
  // The pair's tiles arrive from their threads a few frames after the open.
  const std::optional<Picture> shot = pictures.TakeWhen(
      desk_, "sample-project-open",
      [](const Picture& p) {
        return p.GreySpread(kImageLeft, kImageTop, kImageRight, kImageBottom) > 25.0 &&
               p.Colours(kSideLeft, kSideTop, kSideRight, kSideBottom) > 12 &&
               p.CountRed(kCanvasLeft, kCanvasTop, kCanvasRight, kCanvasBottom) > 100;
      },
      seconds(20));
  ASSERT_TRUE(shot.has_value());

  // The window fills the monitor, though no window manager maximised it.
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(desk_.display(), run.window, &a));
  EXPECT_EQ(a.width, 1920);
  EXPECT_EQ(a.height, 1080);
  const std::string log = run.Log();
  EXPECT_THAT(log, HasSubstr("[ui] no stereo output: the image window shows the left eye of the pair"));
  // The sample's road line and spot height come with their feature codes.
  EXPECT_THAT(log, HasSubstr("[features] 2 coded entities loaded"));
  // The image window shows the textured photograph, not a flat background.
  EXPECT_GT(shot->GreySpread(kImageLeft, kImageTop, kImageRight, kImageBottom), 25.0);
  // The CAD tools column holds buttons with their icons and labels.
  EXPECT_GT(shot->Colours(kSideLeft, kSideTop, kSideRight, kSideBottom), 12);
  // The sample's road line (layer ROAD, red) is drawn on the plan.
  EXPECT_GT(shot->CountRed(kCanvasLeft, kCanvasTop, kCanvasRight, kCanvasBottom), 100);
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  CloseAndWait(run);
}

// Opening a block without a navigation surface measures one and its photo
// mosaic beside block.json; the next open reads both back.
TEST_F(DeskTest, OpeningTheSampleMakesItsNavigationSurfaceOnce) {
  const fs::path surfaceJson = project::ProjectLayout::ActiveSurfaceJsonPath(project_);
  ASSERT_FALSE(surfaceJson.empty());
  ASSERT_FALSE(fs::exists(surfaceJson));
  {
    ProgramRun run(desk_, tmp_ / "home");
    StartOn(run, project_);
    ASSERT_TRUE(run.WaitForLog("[surface] computed: ", seconds(120))) << run.Log();
    ASSERT_TRUE(run.WaitForLog("[surface-texture] made: ", seconds(120))) << run.Log();
    // No surface.json yet: nothing to call unusable, the surface is simply measured.
    EXPECT_THAT(run.Log(), ::testing::Not(HasSubstr("not usable")));
    EXPECT_THAT(run.Log(), HasSubstr("[surface] computing for "));
    CloseAndWait(run);
  }
  EXPECT_TRUE(fs::exists(surfaceJson));
  EXPECT_TRUE(fs::exists(surfaceJson.parent_path() / "surface_texture.tif"));
  ProgramRun again(desk_, tmp_ / "home");
  StartOn(again, project_);
  ASSERT_TRUE(again.WaitForLog("[surface-texture] loaded ", seconds(60))) << again.Log();
  EXPECT_THAT(again.Log(), HasSubstr("[surface] loaded "));
  EXPECT_THAT(again.Log(), ::testing::Not(HasSubstr("[surface] computed")));
  CloseAndWait(again);
}

// A first start with the settings' defaults: the dense cloud proposal opens by
// itself over a project without a dense cloud, in the frame where the open's
// other windows first appear, and the program goes on running.
TEST_F(DeskTest, TheDenseCloudProposalOpensOverAFreshStart) {
  const fs::path home = tmp_ / "fresh-home";
  fs::create_directories(home / "Lumetra");
  std::ofstream(home / "Lumetra" / "settings.json") << "{}\n";
  ProgramRun run(desk_, home);
  StartOn(run, project_);
  ASSERT_TRUE(run.WaitForLog("[dense] no dense cloud yet", seconds(60))) << run.Log();
  // Still answering: a pointer move over the window brings frames.
  desk_.Move(600, 400);
  EXPECT_TRUE(desk_.WaitFrames(2, std::chrono::milliseconds(3000))) << run.Log();
  EXPECT_TRUE(run.Running()) << run.Log();
  EXPECT_THAT(run.Log(), ::testing::Not(HasSubstr("[crash]")));
}

TEST_F(DeskTest, NewProjectFromAFolderOfPhotographs) {
  StepPictures pictures("new-project");
  const fs::path photos = MakeSamplePhotographs(tmp_ / "flight");
  ASSERT_FALSE(photos.empty());
  // The desktop's folder chooser, answering with the photographs' folder.
  const fs::path chooser = tmp_ / "chooser.sh";
  {
    std::ofstream script(chooser);
    script << "#!/bin/sh\necho '" << photos.string() << "'\n";
  }
  fs::permissions(chooser, fs::perms::owner_all);
  ProgramRun run(desk_, tmp_ / "home");
  ASSERT_TRUE(run.Start({}, {"LUMETRA_FILE_CHOOSER=" + chooser.string()})) << run.Log();
  desk_.WaitFrames(4, std::chrono::milliseconds(1500));
  pictures.Take(desk_, "welcome");
  desk_.Click(kWelcomeNewProjectX, kWelcomeNewProjectY);
  desk_.WaitFrames(4, std::chrono::milliseconds(500));
  pictures.Take(desk_, "wizard");
  desk_.Click(kWizardChooseFolderX, kWizardChooseFolderY);
  ASSERT_TRUE(run.WaitForLog("[new-project] detected", seconds(20))) << run.Log();
  desk_.WaitFrames(4, std::chrono::milliseconds(800));
  pictures.Take(desk_, "photographs-found");
  EXPECT_THAT(run.Log(), HasSubstr("[new-project] input " + photos.string()));
  desk_.Click(kWizardCreateX, kWizardCreateY);
  ASSERT_TRUE(run.WaitForLog("[new-project] photographs to orient", seconds(20))) << run.Log();
  desk_.WaitFrames(4, std::chrono::milliseconds(1000));
  pictures.Take(desk_, "project-created");
  const fs::path created = tmp_ / "home" / "Documents" / "Lumetra" / "flight";
  EXPECT_THAT(run.Log(), HasSubstr("[project] created " + created.string()));
  CloseAndWait(run);
  const auto project = project::OpenProjectPackage(created);
  ASSERT_TRUE(project.has_value());
  EXPECT_EQ(project->manifest.name, "flight");
  EXPECT_TRUE(fs::is_regular_file(created / "cad" / "drawing.vec"));
}

TEST_F(DeskTest, ACodedPolylineAndPointDrawnOnThePairSurviveSaveCloseAndReopen) {
  StepPictures pictures("draw-save-reopen");
  const DrawingContent before = ReadDrawing(project_ / "cad" / "drawing.vec");
  ASSERT_EQ(before.polylines.size(), 1u);
  // Inside the sample's block: beside its road line, on the terrain's height range.
  const double x0 = before.polylines[0].front()[0], y0 = before.polylines[0].front()[1] - 20;
  char line[256];
  {
    ProgramRun run(desk_, tmp_ / "home");
    StartOn(run, project_);
    pictures.Take(desk_, "open");
    // The code, the three points of its line and the empty line that ends
    // it open, typed in one go: what is typed right after a Return, before
    // the next prompt shows, stays on the command line.
    desk_.Click(kCommandInputX, kCommandInputY);
    std::string typed = "road\n";
    std::vector<std::string> points;
    for (int i = 0; i < 3; ++i) {
      std::snprintf(line, sizeof line, "%.3f,%.3f,%.3f", x0 + 20 * i, y0 - 5 * (i % 2), 101.25 + i);
      points.push_back(line);
      typed += points.back() + "\n";
    }
    desk_.Type(typed + "\n");
    ASSERT_TRUE(run.WaitForLog("[features] active code ROAD (layer ROAD)", seconds(10))) << run.Log();
    ASSERT_TRUE(run.WaitForLog("[cad-prompt] First point of the polyline", seconds(10))) << run.Log();
    for (const std::string& point : points)
      ASSERT_TRUE(run.WaitForLog("value=\"" + point + "\"", seconds(20))) << run.Log();
    // The line is coded and its attributes are asked: Return takes the code's defaults.
    ASSERT_TRUE(run.WaitForLog(" coded ROAD", seconds(10))) << run.Log();
    desk_.WaitFrames(4, std::chrono::milliseconds(400));
    pictures.Take(desk_, "polyline-attributes");
    desk_.HeldKey(XStringToKeysym("Return"));
    ASSERT_TRUE(run.WaitForLog("[features] attributes of 1 ROAD entities written", seconds(10))) << run.Log();
    // Esc on the command line leaves the line tool, which started again.
    desk_.Click(kCommandInputX, kCommandInputY);
    desk_.HeldKey(XStringToKeysym("Escape"));
    pictures.Take(desk_, "line-tool-left");
    // The spot height's key (Alt+4 in the example library) starts a coded point.
    desk_.ModifiedKey("Alt_L", XStringToKeysym("4"));
    ASSERT_TRUE(run.WaitForLog("[features] active code SPOT (layer SPOT)", seconds(10))) << run.Log();
    pictures.Take(desk_, "point-key");
    desk_.Click(kCommandInputX, kCommandInputY);
    std::snprintf(line, sizeof line, "%.3f,%.3f,%.3f\n", x0 + 10, y0 - 15, 99.5);
    desk_.Type(line);
    pictures.Take(desk_, "point-typed");
    ASSERT_TRUE(run.WaitForLog(" coded SPOT", seconds(10))) << run.Log();
    desk_.WaitFrames(4, std::chrono::milliseconds(400));
    // The attributes window has the keyboard: the height typed, then Return.
    desk_.Type("99.5\n");
    ASSERT_TRUE(run.WaitForLog("[features] attributes of 1 SPOT entities written", seconds(10))) << run.Log();
    pictures.Take(desk_, "point-drawn");
    desk_.HeldKey(XStringToKeysym("Escape"));
    desk_.CtrlKey('s');
    ASSERT_TRUE(run.WaitForLog("[project] saved " + project_.string(), seconds(10))) << run.Log();
    pictures.Take(desk_, "saved");
    CloseAndWait(run);
  }
  {
    ProgramRun run(desk_, tmp_ / "home");
    StartOn(run, project_);
    EXPECT_TRUE(run.WaitForLog("[features] 4 coded entities loaded", seconds(5))) << run.Log();
    pictures.Take(desk_, "reopened");
    // F2, the code picker's key, opens the picker listing the recent codes first.
    desk_.HeldKey(XStringToKeysym("F2"));
    EXPECT_TRUE(run.WaitForLog("[action] features.pick", seconds(5))) << run.Log();
    desk_.WaitFrames(4, std::chrono::milliseconds(300));
    pictures.Take(desk_, "code-picker");
    desk_.HeldKey(XStringToKeysym("Escape"));
    CloseAndWait(run);
  }
  const DrawingContent after = ReadDrawing(project_ / "cad" / "drawing.vec");
  ASSERT_EQ(after.polylines.size(), 2u);
  // The new line is the one that starts where the typed one did.
  const auto drawn = std::find_if(after.polylines.begin(), after.polylines.end(), [&](const auto& p) {
    return std::abs(p.front()[0] - x0) < 1e-3 && std::abs(p.front()[1] - y0) < 1e-3;
  });
  ASSERT_NE(drawn, after.polylines.end());
  ASSERT_EQ(drawn->size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR((*drawn)[i][0], x0 + 20 * i, 1e-3);
    EXPECT_NEAR((*drawn)[i][2], 101.25 + i, 1e-3) << "vertex " << i;
  }
  ASSERT_EQ(after.points.size(), before.points.size() + 1);
  const auto point = std::find_if(after.points.begin(), after.points.end(),
                                  [&](const auto& p) { return std::abs(p[0] - (x0 + 10)) < 1e-3; });
  ASSERT_NE(point, after.points.end());
  EXPECT_NEAR((*point)[1], y0 - 15, 1e-3);
  EXPECT_NEAR((*point)[2], 99.5, 1e-3);
  // The sample's codes and the two new ones, with the values given.
  const std::string codes = ReadText(project_ / "cad" / "drawing.vec.features.json");
  EXPECT_EQ(Occurrences(codes, "\"code\": \"ROAD\""), 2u) << codes;
  EXPECT_EQ(Occurrences(codes, "\"code\": \"SPOT\""), 2u) << codes;
  EXPECT_EQ(Occurrences(codes, "\"asphalt\""), 2u) << codes;
  EXPECT_THAT(codes, HasSubstr("\"99.5\""));
}

// The ground height of the sample's true terrain (a Float32 GeoTIFF),
// bilinear between its posts; none outside it.
std::optional<double> TrueHeight(const fs::path& terrain, double x, double y) {
  GDALAllRegister();
  GDALDatasetH ds = GDALOpen(terrain.c_str(), GA_ReadOnly);
  if (!ds) return std::nullopt;
  double gt[6] = {};
  GDALGetGeoTransform(ds, gt);
  const double c = (x - gt[0]) / gt[1] - 0.5, r = (y - gt[3]) / gt[5] - 0.5;
  const int c0 = int(std::floor(c)), r0 = int(std::floor(r));
  float v[4] = {};
  std::optional<double> out;
  if (c0 >= 0 && r0 >= 0 && c0 + 1 < GDALGetRasterXSize(ds) && r0 + 1 < GDALGetRasterYSize(ds) &&
      GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, c0, r0, 2, 2, v, 2, 2, GDT_Float32, 0, 0) == CE_None) {
    const double fc = c - c0, fr = r - r0;
    out = (v[0] * (1 - fc) + v[1] * fc) * (1 - fr) + (v[2] * (1 - fc) + v[3] * fc) * fr;
  }
  GDALClose(ds);
  return out;
}

// One ordinary monitor, so no stereo on; the automatic elevation follows the
// ground. A coded line put in by clicks on the plan and in the image window,
// and a spot height clicked in the image window, take the ground's heights
// there; the line grows on the plan while it is drawn; the export to DXF keeps
// the heights.
TEST_F(DeskTest, ClickedPointsOnThePlanAndTheImageWindowTakeTheGroundHeight) {
  StepPictures pictures("plot-heights");
  const fs::path products = project::ProjectLayout::ActiveProductsFolder(project_);
  ASSERT_FALSE(products.empty());
  const fs::path truth = products.parent_path() / "truth" / "terrain.tif";
  const fs::path exported = tmp_ / "export" / "plan.dxf";
  fs::create_directories(exported.parent_path());
  const fs::path chooser = tmp_ / "chooser.sh";
  std::ofstream(chooser) << "#!/bin/sh\necho '" << exported.string() << "'\n";
  fs::permissions(chooser, fs::perms::owner_all);
  const fs::path home = tmp_ / "home";
  fs::create_directories(home / "Lumetra");
  std::ofstream(home / "Lumetra" / "settings.json") << "{\"denseAskOnOpen\": false, \"stereoAutoZMode\": 2}\n";
  const DrawingContent before = ReadDrawing(project_ / "cad" / "drawing.vec");

  ProgramRun run(desk_, home);
  ASSERT_TRUE(run.Start({project_.string()}, {"LUMETRA_FILE_CHOOSER=" + chooser.string()})) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[open-project] " + project_.string() + ": open in", seconds(40))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[surface-texture] made: ", seconds(180))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[graph] ", seconds(30))) << run.Log();
  // The navigation orthophoto comes onto the plan a moment later, when the
  // dense products run: the pictures compared below come after it.
  run.WaitForLog("[ortho] ortofoto di navigazione ", seconds(60));
  desk_.Click(kAnalysisCloseX, kAnalysisCloseY);
  desk_.WaitFrames(6, std::chrono::milliseconds(1500));

  std::vector<std::array<double, 3>> put;
  ASSERT_NO_FATAL_FAILURE(PlotALineAndASpotHeightAndExport(desk_, run, pictures, project_, &put));
  const std::vector<std::array<double, 3>> clicked(put.begin(), put.begin() + 3);
  const std::optional<std::array<double, 3>> spot = put[3];
  CloseAndWait(run);

  // Every point has the ground's height where it lies, within the surface's accuracy.
  for (const auto& p : clicked) {
    const std::optional<double> z = TrueHeight(truth, p[0], p[1]);
    ASSERT_TRUE(z.has_value()) << p[0] << " " << p[1];
    EXPECT_NEAR(p[2], *z, kGroundTolerance) << "at " << p[0] << " " << p[1];
  }
  const std::optional<double> spotGround = TrueHeight(truth, (*spot)[0], (*spot)[1]);
  ASSERT_TRUE(spotGround.has_value());
  EXPECT_NEAR((*spot)[2], *spotGround, kGroundTolerance);
  // The drawing holds them as they were put in.
  const DrawingContent after = ReadDrawing(project_ / "cad" / "drawing.vec");
  ASSERT_EQ(after.polylines.size(), before.polylines.size() + 1);
  const auto& line = after.polylines.back();
  ASSERT_EQ(line.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(line[i][0], clicked[i][0], 0.05) << "vertex " << i;
    EXPECT_NEAR(line[i][1], clicked[i][1], 0.05) << "vertex " << i;
    EXPECT_NEAR(line[i][2], clicked[i][2], 1e-3) << "vertex " << i;
  }
  ASSERT_EQ(after.points.size(), before.points.size() + 1);
  EXPECT_NEAR(after.points.back()[2], (*spot)[2], 1e-3);
  // The independent reader finds the same points in the export (the file
  // keeps millimetres).
  std::string said;
  const DrawingContent read = ReadWithEzdxf(exported, said);
  const auto sameLine = std::find_if(read.polylines.begin(), read.polylines.end(), [&](const auto& l) {
    return l.size() == 3 && Near(l, line[0], 2e-3) && Near(l, line[1], 2e-3) && Near(l, line[2], 2e-3);
  });
  EXPECT_NE(sameLine, read.polylines.end()) << said;
  EXPECT_NE(Near(read.points, after.points.back(), 2e-3), nullptr) << said;
}

// A polyline put in by clicks ends with each key an operator ends it with:
// Return and Space over the plan, the keypad's Enter over the image window
// after a click there, and the Enter button of the command's dialog. Each
// line is in the saved drawing with its two clicked vertices.
TEST_F(DeskTest, APolylineEndsWithReturnKeypadEnterSpaceAndTheDialogsEnterButton) {
  StepPictures pictures("polyline-enter");
  const fs::path home = tmp_ / "home";
  fs::create_directories(home / "Lumetra");
  std::ofstream(home / "Lumetra" / "settings.json") << "{\"denseAskOnOpen\": false}\n";
  const DrawingContent before = ReadDrawing(project_ / "cad" / "drawing.vec");
  ProgramRun run(desk_, home);
  StartOn(run, project_);
  ASSERT_TRUE(run.WaitForLog("[graph] ", seconds(60))) << run.Log();
  desk_.Click(kAnalysisCloseX, kAnalysisCloseY);
  desk_.WaitFrames(6, std::chrono::milliseconds(1500));
  pictures.Take(desk_, "open");

  // Waits until the log holds the text more often than `seen` times.
  const auto waitForAnother = [&](const std::string& text, size_t seen) {
    const auto end = std::chrono::steady_clock::now() + kStepWait;
    while (Occurrences(run.Log(), text) <= seen && std::chrono::steady_clock::now() < end)
      desk_.WaitFrames(2, std::chrono::milliseconds(200));
    return Occurrences(run.Log(), text) > seen;
  };
  const std::string kFirstPoint = "[cad-prompt] First point of the polyline";
  const std::string kPlanClick = "[plan-input] click at ";
  const std::string kImageClick = "[image-input] point ";
  enum class Ending { Return, KeypadEnter, Space, Button };
  struct Case {
    const char* name;
    Ending ending;
    std::array<int, 2> first, second;
    bool secondInImage;
  };
  const int imageX = (kImageLeft + kImageRight) / 2 + 60, imageY = (kImageTop + kImageBottom) / 2 + 50;
  const Case cases[] = {
      // The second click lies clear of the sample's coded line: 2 pixels from
      // it the engine's running snap would take the line's nearest point.
      {"return", Ending::Return, {700, 400}, {820, 430}, false},
      {"keypad-enter", Ending::KeypadEnter, {720, 600}, {imageX, imageY}, true},
      {"space", Ending::Space, {950, 380}, {1060, 450}, false},
      {"enter-button", Ending::Button, {520, 640}, {700, 690}, false},
  };
  std::vector<std::array<std::array<double, 3>, 2>> clicked;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh polyline from the command line (Esc there leaves what ran
    // before, and the line then gives up the keyboard).
    const size_t prompts = Occurrences(run.Log(), kFirstPoint);
    desk_.Click(kCommandInputX, kCommandInputY);
    desk_.HeldKey(XStringToKeysym("Escape"));
    desk_.Click(kCommandInputX, kCommandInputY);
    desk_.Type("pl\n");
    ASSERT_TRUE(waitForAnother(kFirstPoint, prompts)) << run.Log();
    std::array<std::array<double, 3>, 2> points{};
    for (int i = 0; i < 2; ++i) {
      const std::array<int, 2> at = i == 0 ? c.first : c.second;
      const bool image = i == 1 && c.secondInImage;
      const std::string& marker = image ? kImageClick : kPlanClick;
      const size_t seen = Occurrences(run.Log(), marker);
      desk_.Move(at[0], at[1]);
      desk_.Move(at[0] + 2, at[1] + 1);
      desk_.WaitFrames(4, std::chrono::milliseconds(600));
      desk_.Click(at[0] + 2, at[1] + 1);
      ASSERT_TRUE(waitForAnother(marker, seen)) << run.Log();
      const auto p = image ? LoggedPoint(run.Log(), marker) : LoggedPoint(run.Log(), marker, "%lf %lf takes z %lf");
      ASSERT_TRUE(p.has_value()) << run.Log();
      points[size_t(i)] = *p;
    }
    pictures.Take(desk_, std::string(c.name) + "-two-points");
    const std::string confirmed = c.ending == Ending::Space ? "[mmw] key Space confirms the step rc=1"
                                                            : "[mmw] key Enter confirms the step rc=1";
    const size_t confirmations = Occurrences(run.Log(), confirmed);
    switch (c.ending) {
      case Ending::Return: desk_.HeldKey(XStringToKeysym("Return")); break;
      case Ending::KeypadEnter: desk_.HeldKey(XStringToKeysym("KP_Enter")); break;
      case Ending::Space: desk_.HeldKey(XStringToKeysym("space")); break;
      case Ending::Button: {
        int x = 0, y = 0;
        ASSERT_TRUE(LoggedPlace(run.Log(), "[cad-dialog] Enter at ", &x, &y)) << run.Log();
        desk_.Click(x, y);
        break;
      }
    }
    ASSERT_TRUE(waitForAnother(confirmed, confirmations)) << run.Log();
    clicked.push_back(points);
    pictures.Take(desk_, std::string(c.name) + "-ended");
  }
  desk_.Click(kCommandInputX, kCommandInputY);
  desk_.HeldKey(XStringToKeysym("Escape"));
  desk_.CtrlKey('s');
  ASSERT_TRUE(run.WaitForLog("[project] saved " + project_.string(), kStepWait)) << run.Log();
  CloseAndWait(run);

  // Each ending left its line whole: two vertices, each at its click.
  const DrawingContent after = ReadDrawing(project_ / "cad" / "drawing.vec");
  ASSERT_EQ(after.polylines.size(), before.polylines.size() + std::size(cases));
  for (size_t i = 0; i < clicked.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto line = std::find_if(after.polylines.begin(), after.polylines.end(), [&](const auto& l) {
      return l.size() == 2 && Near(l, clicked[i][0], 0.05) && Near(l, clicked[i][1], 0.05);
    });
    std::string lines;
    for (const auto& l : after.polylines) {
      lines += "\n ";
      for (const auto& v : l) lines += " " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]);
    }
    EXPECT_NE(line, after.polylines.end()) << "no two-vertex line through the clicks; the drawing's lines:" << lines;
  }
}

TEST_F(DeskTest, APasswordProjectOpensEditsAndSavesThroughItsPrompt) {
  StepPictures pictures("password-project");
  {
    // Protect the sample as the project's security panel does.
    auto project = project::OpenProjectPackage(project_);
    ASSERT_TRUE(project.has_value());
    project->manifest.security.enabled = true;
    project->manifest.security.salt = project::MakePasswordSalt();
    project->manifest.security.passwordHash = project::HashProjectPassword(project->manifest.security.salt, "s3cret");
    ASSERT_TRUE(project->Save());
  }
  ProgramRun run(desk_, tmp_ / "home");
  ASSERT_TRUE(run.Start({project_.string()})) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[project] password asked for " + project_.string(), seconds(20))) << run.Log();
  desk_.WaitFrames(4, std::chrono::milliseconds(1000));  // the prompt's window and its keyboard focus
  pictures.Take(desk_, "prompt");
  EXPECT_THAT(run.Log(), ::testing::Not(HasSubstr("[project] opened")));
  // The prompt has the keyboard on its name field: name, Tab, a wrong password.
  desk_.Type("Ada");
  desk_.HeldKey(XStringToKeysym("Tab"));
  desk_.Type("wrong\n");
  ASSERT_TRUE(run.WaitForLog("[project] wrong password for", seconds(15))) << run.Log();
  pictures.Take(desk_, "wrong-password");
  desk_.Type("s3cret\n");
  ASSERT_TRUE(run.WaitForLog("[open-project] " + project_.string() + ": open in", seconds(40))) << run.Log();
  pictures.Take(desk_, "opened");
  desk_.Click(kCommandInputX, kCommandInputY);
  const DrawingContent before = ReadDrawing(project_ / "cad" / "drawing.vec");
  ASSERT_FALSE(before.polylines.empty());
  char line[256];
  std::snprintf(line, sizeof line, "point\n%.3f,%.3f,100\n", before.polylines[0].front()[0] + 5,
                before.polylines[0].front()[1] - 5);
  desk_.Type(line);
  // Escape gives the keyboard back from the command line, where only the
  // function keys run their actions.
  desk_.HeldKey(XStringToKeysym("Escape"));
  desk_.CtrlKey('s');
  ASSERT_TRUE(run.WaitForLog("[project] saved " + project_.string(), seconds(10))) << run.Log();
  pictures.Take(desk_, "edited-and-saved");
  CloseAndWait(run);
  const std::string log = run.Log();
  EXPECT_THAT(log, HasSubstr("[project] operator: Ada"));
  // The password never reaches the log.
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  EXPECT_EQ(ReadDrawing(project_ / "cad" / "drawing.vec").points.size(), before.points.size() + 1);
  EXPECT_EQ(project::OpenProjectPackage(project_)->manifest.job.operatorName, "Ada");
}

}  // namespace
}  // namespace lumetra::e2e

namespace lumetra::e2e {
namespace {

// Save project as through the development build's scripted scenario on a copy
// of the sample: it waits for a running dense job, refuses a folder inside the
// project and a full one, copies with an unsaved line and opens the copy.
TEST_F(DeskTest, SaveProjectAsScenarioCopiesTheSampleAndWorksOnInTheCopy) {
  const fs::path dev = ProgramFolder() / "LumetraDev";
  if (!fs::exists(dev)) GTEST_SKIP() << "no development build at " << dev;
  // The development build under the name the desk starts.
  const fs::path folder = tmp_ / "program";
  fs::create_directories(folder);
  fs::create_symlink(dev, folder / "Lumetra");
  const fs::path work = tmp_ / "work";
  ProgramRun run(desk_, tmp_ / "home");
  run.programFolder = folder;
  ASSERT_TRUE(run.Start({"--smoke-save-as", work.string(), project_.string()}, {"LANGUAGE=it"})) << run.Log();
  const std::optional<int> exit = run.Wait(seconds(240));
  const std::string log = run.Log();
  for (const char* line : {"a folder inside the project refused, nothing made", "a folder already full refused",
                           "the copy ran in the background with its progress", "the copy open, named after its folder",
                           "the copy's drawing has the unsaved line", "the copy opens with nothing to save",
                           "the original's drawing unchanged on disk"}) {
    EXPECT_THAT(log, HasSubstr(std::string("[smoke-save-as] ") + line)) << line;
  }
  EXPECT_THAT(log, ::testing::Not(HasSubstr("FAIL"))) << log;
  EXPECT_EQ(exit, 0) << log;
  const fs::path copy = work / (project_.filename().string() + " - copia");
  EXPECT_TRUE(fs::is_regular_file(copy / "manifest.json"));
  EXPECT_TRUE(fs::is_regular_file(work / "02_copia_aperta.bmp"));
}

// The automatic elevation's continuous key (Ctrl+Shift+Z) switches it between
// continuous and on request wherever the pointer is, over the plan and over
// the image window, as the drawing toolbar's button does.
TEST_F(DeskTest, CtrlShiftZAndTheToolbarButtonSwitchTheContinuousAutomaticElevation) {
  const fs::path home = tmp_ / "home";
  fs::create_directories(home / "Lumetra");
  std::ofstream(home / "Lumetra" / "settings.json") << "{\"denseAskOnOpen\": false, \"stereoAutoZMode\": 2}\n";
  ProgramRun run(desk_, home);
  StartOn(run, project_);
  ASSERT_TRUE(run.WaitForLog("[graph] ", seconds(60))) << run.Log();
  desk_.Click(kAnalysisCloseX, kAnalysisCloseY);
  desk_.WaitFrames(6, std::chrono::milliseconds(1500));
  const auto switchedTo = [&](const std::string& mode, size_t seen) {
    const std::string line = "[autoz] mode " + mode;
    const auto end = std::chrono::steady_clock::now() + kStepWait;
    while (Occurrences(run.Log(), line) <= seen && std::chrono::steady_clock::now() < end)
      desk_.WaitFrames(2, std::chrono::milliseconds(200));
    return Occurrences(run.Log(), line) > seen;
  };
  struct Step {
    const char* where;
    std::array<int, 2> at;
    bool key;
    const char* mode;
  };
  const int imageX = (kImageLeft + kImageRight) / 2, imageY = (kImageTop + kImageBottom) / 2;
  const Step steps[] = {{"plan", {700, 400}, true, "on request"},
                        {"image window", {imageX, imageY}, true, "continuous"},
                        {"toolbar button", {kAutoZButtonX, kAutoZButtonY}, false, "on request"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.where);
    const size_t seen = Occurrences(run.Log(), std::string("[autoz] mode ") + step.mode);
    desk_.Move(step.at[0], step.at[1]);
    desk_.WaitFrames(4, std::chrono::milliseconds(600));
    if (step.key) {
      desk_.ModifiedKey("Control_L", "Shift_L", XStringToKeysym("z"));
    } else {
      desk_.Click(step.at[0], step.at[1]);
    }
    EXPECT_TRUE(switchedTo(step.mode, seen)) << run.Log();
  }
  CloseAndWait(run);
}

}  // namespace
}  // namespace lumetra::e2e
