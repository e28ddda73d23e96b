// The panel on a synthetic project, without a window: loading, the first
// pair and its fit against the known terrain, the state file, pair changes
// and the engine's projection callbacks.
#include "app/stereo/image_stereo_panel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <type_traits>

#include "app/foundation/log.h"
#include "app/stereo/stereo_panel_fixture.h"
#include "cad/include/drafcore.h"
#include "pg/frame_camera.h"
#include "pg/rpc_model.h"
#include "pg/stereo_pair.h"
#include "project/layout.h"

namespace lumetra {
namespace {

using imagestereo::testing::LoadAndOpen;
using imagestereo::testing::OpenAndFit;
using imagestereo::testing::SyntheticPanelProject;

class ImageStereoPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(project().Ready()) << project().error;
    std::filesystem::remove(project().folder / "dataset" / "stereo_pairs.json");
  }
  static const SyntheticPanelProject& project() { return SyntheticPanelProject::Get(); }
  const synthetic::SyntheticTerrain& terrain() const { return project().synthetic.terrain; }
};

TEST_F(ImageStereoPanelTest, AFolderWithoutBlockIsQuietlyEmpty) {
  pg::testfx::TempFolder empty;
  ImageStereoPanel panel;
  panel.LoadBlock(empty.path());
  EXPECT_FALSE(panel.block);
  EXPECT_TRUE(panel.loadError.empty());
  EXPECT_EQ(panel.ImageCount(), 0);
  EXPECT_FALSE(panel.HasPair());
}

TEST_F(ImageStereoPanelTest, OpensTheFirstPairAtTheMeasuredGround) {
  ImageStereoPanel panel;
  OpenAndFit(panel);
  EXPECT_EQ(panel.ImageCount(), 4);
  EXPECT_GE(panel.pairs.size(), 2u);
  EXPECT_GE(panel.currentPairIndex, 0);
  const ImageStereoPanel::GroundAnswer ground = panel.EstimatedGround();
  ASSERT_TRUE(ground.done);
  ASSERT_TRUE(ground.valid);
  EXPECT_NEAR(ground.ground, terrain().baseZ, terrain().amplitude + 1);
  EXPECT_TRUE(panel.parallaxKnown);
  EXPECT_FALSE(panel.IsLoading());
  // The first view puts the mark on the ground, within a few ground pixels.
  const std::optional<pg::Vec3> cursor = panel.geometry.CursorWorldPoint();
  ASSERT_TRUE(cursor);
  EXPECT_NEAR(cursor->z, terrain().Height(cursor->x, cursor->y), terrain().amplitude);
  EXPECT_FALSE(panel.EyeStereoPath(0).empty());
  EXPECT_NE(panel.EyeStereoPath(0), panel.EyeStereoPath(1));
  EXPECT_TRUE(panel.EyeStereoPath(2).empty());
  // A viewport below 200 pixels is never fitted.
  ImageStereoPanel small;
  LoadAndOpen(small, project().folder);
  EXPECT_FALSE(small.FitView(150, 600));
  EXPECT_TRUE(small.FitView(300, 200));
}

// A bundle view the panel cannot read is named in the log with the reader's
// reason, and the ground then comes from the block's cameras.
TEST_F(ImageStereoPanelTest, AnUnreadableBundleViewIsLoggedAndTheCamerasGiveTheGround) {
  const std::filesystem::path at =
      project::ProjectLayout::ActiveBlockJsonPath(project().folder).parent_path() / "at";
  const std::filesystem::path bundle = at / "bundle_view.bin";
  ASSERT_FALSE(std::filesystem::exists(bundle));
  std::filesystem::create_directories(at);
  std::ofstream(bundle, std::ios::binary).write("LMBV\x07\0\0\0", 8);
  pg::testfx::TempFolder logFolder;
  // The shared project gets its files back also when a check below fails.
  struct Cleanup {
    std::filesystem::path file;
    ~Cleanup() {
      CloseLogFile();
      std::filesystem::remove(file);
    }
  } cleanup{bundle};
  OpenLogFile(logFolder.path() / "log.txt");
  ImageStereoPanel panel;
  LoadAndOpen(panel, project().folder);
  CloseLogFile();
  std::stringstream log;
  log << std::ifstream(logFolder.path() / "log.txt").rdbuf();
  EXPECT_NE(log.str().find("[image-stereo] " + bundle.string() + " not read: unsupported version 7"),
            std::string::npos)
      << log.str();
  const ImageStereoPanel::GroundAnswer ground = panel.EstimatedGround();
  ASSERT_TRUE(ground.valid);
  EXPECT_NEAR(ground.ground, terrain().baseZ, terrain().amplitude + 1);
}

TEST_F(ImageStereoPanelTest, KeepsItsSettingsInTheStateFile) {
  ImageStereoPanel panel;
  OpenAndFit(panel);
  panel.cadOverlay = false;
  panel.toneAll = {0.2f, 1.5f};
  panel.SetSameStrip(false);
  panel.ExcludeCurrentPair();
  const pg::ImagePair excluded = *panel.excludedPairs.begin();

  ImageStereoPanel again;
  again.LoadBlock(project().folder);
  EXPECT_FALSE(again.cadOverlay);
  EXPECT_FALSE(again.choice.sameStrip);
  EXPECT_FLOAT_EQ(again.toneAll.contrast, 1.5f);
  EXPECT_EQ(again.excludedPairs, (std::set<pg::ImagePair>{excluded}));
  // Reset forgets the block's settings but not the panel's own choices.
  again.Reset();
  EXPECT_TRUE(again.cadOverlay);
  EXPECT_TRUE(again.excludedPairs.empty());
  EXPECT_FALSE(again.choice.sameStrip);
}

TEST_F(ImageStereoPanelTest, ChangingPairKeepsTheCursorOnItsGroundPoint) {
  ImageStereoPanel panel;
  OpenAndFit(panel);
  // Another catalogue pair sharing an image with the open one sees the
  // centre of their common image.
  int other = -1;
  for (size_t i = 0; i < panel.pairs.size(); ++i) {
    const auto& e = panel.pairs[i];
    const bool shares = e.first == panel.currentImages.second || e.second == panel.currentImages.first;
    if (static_cast<int>(i) != panel.currentPairIndex && shares) other = static_cast<int>(i);
  }
  ASSERT_GE(other, 0);
  const pg::StereoPair& shown = *panel.currentPair;
  const pg::Polygon area = pg::IntersectConvexPolygons(
      shown.ModelArea(terrain().baseZ, 0),
      [&] {
        const pg::PhotoBlock& b = *panel.block;
        const auto& e = panel.pairs[static_cast<size_t>(other)];
        const auto pair = pg::MakeFramePair({pg::IdealCamera(*b.CameraOf(e.first)), b.images[e.first].pose},
                                            {pg::IdealCamera(*b.CameraOf(e.second)), b.images[e.second].pose});
        return pair ? pair->ModelArea(terrain().baseZ, 0) : pg::Polygon{};
      }());
  if (area.size() < 3) GTEST_SKIP() << "the two pairs do not overlap";
  pg::Vec2 mean;
  for (const pg::Vec2& v : area) mean = mean + v;
  mean = (1.0 / area.size()) * mean;
  ASSERT_TRUE(panel.geometry.CentreOnPoint({mean.x, mean.y, terrain().baseZ}, true));
  const pg::Vec3 before = *panel.geometry.CursorWorldPoint();
  const int revision = panel.pairRevision;
  ASSERT_TRUE(panel.ChangePair(other));
  EXPECT_EQ(panel.pairRevision, revision + 1);
  EXPECT_EQ(panel.currentPairIndex, other);
  EXPECT_TRUE(panel.viewFitted);
  const std::optional<pg::Vec3> after = panel.geometry.CursorWorldPoint();
  ASSERT_TRUE(after);
  EXPECT_NEAR(after->x, before.x, 1e-6);
  EXPECT_NEAR(after->y, before.y, 1e-6);
  EXPECT_NEAR(after->z, before.z, 1e-6);
}

TEST_F(ImageStereoPanelTest, RoamingSwitchesToThePairThatSeesThePoint) {
  ImageStereoPanel panel;
  OpenAndFit(panel);
  const pg::PhotoBlock& b = *panel.block;
  // Under the last image of the strip, beyond the first pair.
  const pg::Vec3 last = b.images.back().pose.center;
  const pg::Vec3 point{last.x, last.y, terrain().baseZ};
  const pg::ImagePair before = panel.currentImages;
  ASSERT_LE(panel.Coverage(before, point), 0);
  const pg::ImagePair predicted = panel.RoamingChoice(point);
  ASSERT_TRUE(panel.RoamTo(point, "roaming"));
  EXPECT_NE(panel.currentImages, before);
  EXPECT_EQ(panel.currentImages, predicted);
  EXPECT_GT(panel.Coverage(panel.currentImages, point), 0);

  // Locked: the mark stops at the edge of the shrunk model area.
  panel.pairLocked = true;
  const pg::Vec3 far{last.x + 1000, last.y, terrain().baseZ};
  EXPECT_TRUE(panel.MoveToPlanCursor(far, false) == false);
  EXPECT_EQ(panel.markStopReason, ImageStereoPanel::kPairLocked);
  const std::optional<pg::Vec3> mark = panel.geometry.CursorWorldPoint();
  ASSERT_TRUE(mark);
  EXPECT_TRUE(pg::PolygonContains(panel.currentPair->ModelArea(mark->z, 0), {mark->x, mark->y}));
}

TEST(ImageStereoPanelRules, BetterCoverage) {
  struct Case {
    double current, candidate;
    bool better;
  };
  for (const Case c : {Case{0.06, 0.5, false}, Case{0.004, 0.03, true}, Case{0.004, 0.02, false},
                       Case{0.02, 0.11, false}, Case{0.02, 0.12, true}, Case{-1, 0.001, true}, Case{0, 0, false}}) {
    EXPECT_EQ(ImageStereoPanel::BetterCoverage(c.current, c.candidate), c.better) << c.current << " " << c.candidate;
  }
}

// The engine takes the callbacks as they are.
static_assert(std::is_convertible_v<decltype(&ImageStereoPanel::ProjectForEngine), CadEyeProject>);
static_assert(std::is_convertible_v<decltype(&ImageStereoPanel::UnprojectForEngine), CadEyeUnproject>);

TEST_F(ImageStereoPanelTest, ProjectionCallbacksGoThroughTheOpenPair) {
  ImageStereoPanel panel;
  double u = 0, v = 0, x = 0, y = 0, z = 0;
  EXPECT_EQ(ImageStereoPanel::ProjectForEngine(&panel, 0, 0, 0, 0, &u, &v), 0);
  EXPECT_EQ(ImageStereoPanel::ProjectForEngine(nullptr, 0, 0, 0, 0, &u, &v), 0);
  OpenAndFit(panel);
  const pg::Vec3 w = *panel.geometry.CursorWorldPoint();
  EXPECT_EQ(ImageStereoPanel::ProjectForEngine(&panel, 2, w.x, w.y, w.z, &u, &v), 0);
  for (int eye = 0; eye < 2; ++eye) {
    ASSERT_EQ(ImageStereoPanel::ProjectForEngine(&panel, eye, w.x, w.y, w.z, &u, &v), 1);
    ASSERT_EQ(ImageStereoPanel::UnprojectForEngine(&panel, eye, u, v, w.z, &x, &y, &z), 1);
    EXPECT_NEAR(x, w.x, 1e-6);
    EXPECT_NEAR(y, w.y, 1e-6);
    EXPECT_NEAR(z, w.z, 1e-9);
  }
  // A map system 10 m higher than the world: the map height asked for comes back.
  auto map = std::make_shared<MapConversion>();
  map->worldToMap = [](pg::Vec3 p) { return pg::Vec3{p.x + 5, p.y, p.z + 10}; };
  map->mapToWorld = [](pg::Vec3 p) { return pg::Vec3{p.x - 5, p.y, p.z - 10}; };
  panel.mapSystem = map;
  ASSERT_EQ(ImageStereoPanel::ProjectForEngine(&panel, 0, w.x + 5, w.y, w.z + 10, &u, &v), 1);
  ASSERT_EQ(ImageStereoPanel::UnprojectForEngine(&panel, 0, u, v, w.z + 10, &x, &y, &z), 1);
  EXPECT_EQ(z, w.z + 10);
  EXPECT_NEAR(x, w.x + 5, 1e-6);
  EXPECT_NEAR(y, w.y, 1e-6);
  EXPECT_GT(panel.StereoPixelSize(), 0);
  EXPECT_NEAR(panel.GroundSampleAt(w), project().synthetic.groundPixel, 0.2 * project().synthetic.groundPixel);
}

TEST_F(ImageStereoPanelTest, CloudNavigationRunsOnAVirtualPair) {
  ImageStereoPanel panel;
  OpenAndFit(panel);
  const pg::Vec3 w = *panel.geometry.CursorWorldPoint();
  ASSERT_TRUE(panel.SetNavigationMode(ImageStereoPanel::kOnCloud));
  EXPECT_TRUE(panel.OnCloud());
  EXPECT_EQ(panel.currentImages, (pg::ImagePair{-1, -1}));
  EXPECT_EQ(panel.currentPairIndex, -1);
  EXPECT_FALSE(panel.basePair);
  const std::optional<pg::Vec3> onCloud = panel.geometry.CursorWorldPoint();
  ASSERT_TRUE(onCloud);
  EXPECT_NEAR(onCloud->x, w.x, 1e-3);
  EXPECT_NEAR(onCloud->z, w.z, 1e-3);
  EXPECT_TRUE(panel.CursorInModel({w.x + 1e4, w.y, w.z}));
  ASSERT_TRUE(panel.SetNavigationMode(ImageStereoPanel::kOnImages));
  EXPECT_FALSE(panel.OnCloud());
  EXPECT_GE(panel.currentImages.first, 0);
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

class ImageStereoPanelViewTest : public ImageStereoPanelTest {
 protected:
  void SetUp() override {
    ImageStereoPanelTest::SetUp();
    if (HasFatalFailure()) return;
    OpenAndFit(panel);
  }
  ImageStereoPanel panel;
};

TEST_F(ImageStereoPanelViewTest, ResizingRefitsUntilTheOperatorPlacesTheView) {
  const double fitted = panel.geometry.Magnification();
  ASSERT_TRUE(panel.FitView(1600, 1200));
  EXPECT_EQ(panel.lastFitWidth, 1600);
  EXPECT_NE(panel.geometry.Magnification(), fitted);
  panel.StepMagnification(2);
  const double held = panel.geometry.Magnification();
  EXPECT_TRUE(panel.operatorPlaced);
  EXPECT_NEAR(std::log2(held) * 4, std::round(std::log2(held) * 4), 1e-9);
  ASSERT_TRUE(panel.FitView(700, 500));
  EXPECT_EQ(panel.lastFitWidth, 1600);
  EXPECT_EQ(panel.geometry.viewportWidth, 700);
  EXPECT_NEAR(panel.geometry.Magnification(), held, 1e-9);
  panel.ZoomOneToOne();
  EXPECT_NEAR(panel.geometry.Magnification(), 1, 1e-9);
  EXPECT_NEAR(panel.TakePlanScaleHint(), panel.geometry.metresPerPixel, 1e-12);
  EXPECT_EQ(panel.TakePlanScaleHint(), 0);
  EXPECT_NEAR(panel.MagnificationFor(panel.geometry.metresPerPixel / 2), 2, 1e-9);
}

// The operator's reset fits the view again and gives the size-following back:
// a view placed by the operator before the reset is refitted on the next resize.
TEST_F(ImageStereoPanelViewTest, ResetFitsAgainAndFollowsTheSizeAgain) {
  ASSERT_TRUE(panel.FitView(1600, 1200));
  const double fitted = panel.geometry.Magnification();
  panel.StepMagnification(2);
  ASSERT_TRUE(panel.operatorPlaced);
  panel.RequestFit();
  EXPECT_FALSE(panel.operatorPlaced);
  ASSERT_TRUE(panel.FitView(1600, 1200));
  EXPECT_NEAR(panel.geometry.Magnification(), fitted, 1e-9);
  ASSERT_TRUE(panel.FitView(700, 500));
  EXPECT_EQ(panel.lastFitWidth, 700);
  EXPECT_EQ(panel.lastFitHeight, 500);
}

TEST_F(ImageStereoPanelViewTest, PlanViewportRatio) {
  panel.stereoViewport = {800, 600};
  panel.SetPlanViewport(1600, 1200, true);
  EXPECT_DOUBLE_EQ(panel.viewportRatio, 0.5);
  panel.SetPlanViewport(10, 10, true);
  EXPECT_DOUBLE_EQ(panel.viewportRatio, 1);
  panel.SetPlanViewport(400, 300, false);
  EXPECT_DOUBLE_EQ(panel.viewportRatio, 1);
}

// The stereo follows the plan's scale onto the nearest quarter octave within
// 3 %, keeps it while the plan's scale stays, and stops at the fit when the
// plan asks for less.
TEST_F(ImageStereoPanelViewTest, FollowingThePlanScale) {
  ASSERT_TRUE(panel.currentPair->planNavigation);
  ASSERT_TRUE(panel.tileCache);
  // Metres per epipolar pixel: the same at every zoom.
  const double shown = panel.geometry.Magnification() * panel.geometry.metresPerPixel;
  ASSERT_GT(panel.MinMagnification(), 0);
  // The plan at 2.04 x: the stereo lands on 2:1 and holds it.
  panel.FollowPlanScale(shown / 2.04);
  EXPECT_NEAR(panel.geometry.Magnification(), 2, 1e-9);
  EXPECT_NEAR(panel.heldMagnification, 2, 1e-9);
  EXPECT_FALSE(panel.fitLimited);
  panel.geometry.SetMagnification(3);
  panel.Update();
  EXPECT_NEAR(panel.geometry.Magnification(), 2, 1e-9);
  EXPECT_NEAR(panel.TakePlanScaleHint(), shown / 2, 1e-9);
  // The same plan scale again: the operator's zoom since then stays.
  panel.StepMagnification(1.25);
  const double stepped = panel.geometry.Magnification();
  panel.FollowPlanScale(shown / 2.04);
  EXPECT_NEAR(panel.geometry.Magnification(), stepped, 1e-9);
  // A plan view twice the stereo's size: its metres per pixel count double.
  panel.stereoViewport = {800, 600};
  panel.SetPlanViewport(1600, 1200, true);
  panel.FollowPlanScale(shown / 3);
  EXPECT_NEAR(panel.geometry.Magnification(), 1.5, 1e-9);
  // A plan zoomed far out: the stereo stops at the fit, and the held zoom
  // brought back at the fit gives the plan no hint.
  panel.FollowPlanScale(shown * 100);
  EXPECT_TRUE(panel.fitLimited);
  const double minimum = panel.MinMagnification();
  EXPECT_NEAR(panel.geometry.Magnification(), minimum, 1e-9);
  panel.geometry.SetMagnification(minimum * 4);
  panel.Update();
  EXPECT_NEAR(panel.geometry.Magnification(), minimum, 1e-9);
  EXPECT_EQ(panel.TakePlanScaleHint(), 0);
}

TEST_F(ImageStereoPanelViewTest, ChangePairStepsThroughThePairsThatSeeThePoint) {
  const pg::PhotoBlock& b = *panel.block;
  // Between the centres of images 2 and 3: seen by images 1, 2 and 3.
  const pg::Vec3 c2 = b.images[2].pose.center, c3 = b.images[1].pose.center;
  const pg::Vec3 point{(c2.x + c3.x) / 2 + 20, c2.y, 100};
  ASSERT_TRUE(panel.VisitPoint(point));
  std::vector<pg::ImagePair> shown{panel.currentImages};
  for (int i = 0; i < 3; ++i) {
    panel.NextPairAtCursor();
    shown.push_back(panel.currentImages);
  }
  // Each of the three pairs once, then the first again.
  EXPECT_EQ(std::set<pg::ImagePair>(shown.begin(), shown.begin() + 3).size(), 3u);
  EXPECT_EQ(shown[3], shown[0]);
}

// Just past the first image's centre only the first two images see the
// ground: excluding their pair keeps it on the screen, and saves it excluded.
TEST_F(ImageStereoPanelViewTest, ExcludingTheOnlyPairThatSeesThePointKeepsIt) {
  const pg::Vec3 c0 = panel.block->images[0].pose.center;
  const pg::Vec3 point{c0.x + 20, c0.y, 100};
  ASSERT_TRUE(panel.VisitPoint(point));
  const pg::ImagePair only{0, 1};
  ASSERT_EQ(panel.currentImages, only);
  const int revision = panel.pairRevision;
  panel.ExcludeCurrentPair();
  EXPECT_EQ(panel.currentImages, only);
  EXPECT_EQ(panel.pairRevision, revision);
  EXPECT_TRUE(panel.GeometrySetUp());
  ImageStereoPanel again;
  again.LoadBlock(project().folder);
  EXPECT_EQ(again.excludedPairs, (std::set<pg::ImagePair>{only}));
}

TEST_F(ImageStereoPanelViewTest, TheScreenTurnsOnlyBeyondTwentyDegrees) {
  const double a15 = 15 * 3.14159265358979 / 180, a25 = 25 * 3.14159265358979 / 180;
  panel.SaveView();  // as the 3D view does on entering
  panel.SetScreenRight({std::cos(a15), std::sin(a15)});
  EXPECT_EQ(panel.screenRight, (pg::Vec2{1, 0}));
  panel.SetScreenRight({std::cos(a25), std::sin(a25)});
  EXPECT_NEAR(panel.screenRight.y, std::sin(a25), 1e-12);
  EXPECT_TRUE(panel.choice.wantedDirectionSet);
  EXPECT_NEAR(panel.choice.wantedDirection.y, std::sin(a25), 1e-12);

  // Leaving the 3D view gives the saved view back exactly, once.
  panel.RestoreSavedView();
  EXPECT_EQ(panel.screenRight, (pg::Vec2{1, 0}));
  EXPECT_EQ(panel.choice.wantedDirection, (pg::Vec2{1, 0}));
  panel.SetScreenRight({std::cos(a25), std::sin(a25)});
  panel.RestoreSavedView();
  EXPECT_NEAR(panel.screenRight.y, std::sin(a25), 1e-12) << "nothing saved any more";
}

// Picking two images on the cloud whose pair cannot be built keeps the cloud
// navigation over the virtual pair and says why.
TEST_F(ImageStereoPanelViewTest, APickedPairThatCannotOpenKeepsTheCloud) {
  ASSERT_TRUE(panel.SetNavigationMode(ImageStereoPanel::kOnCloud));
  const int revision = panel.pairRevision;
  // Satellite scenes without a geographic grid: the model exists, the pair cannot be built.
  for (int i : {0, 1}) panel.block->images[static_cast<size_t>(i)].rpc = std::make_shared<const pg::RpcModel>();
  std::string error;
  EXPECT_FALSE(panel.SelectPairByImages(0, 1, false, &error));
  EXPECT_TRUE(panel.OnCloud());
  EXPECT_EQ(panel.currentImages, (pg::ImagePair{-1, -1}));
  EXPECT_EQ(panel.pairRevision, revision);
  EXPECT_NE(error.find("geographic grid"), std::string::npos) << error;
}

TEST_F(ImageStereoPanelViewTest, TheVirtualPairFallsBackToAThirdOfItsHeight) {
  panel.choice.typicalBase = 0;
  const pg::Vec3 w = *panel.geometry.CursorWorldPoint();
  ASSERT_TRUE(panel.OpenVirtualPair(w));
  const double above = std::max(1.0, panel.medianCameraHeight - w.z);
  EXPECT_NEAR(panel.currentPair->baseLength, 20 * above * 0.3, 1e-6);
  EXPECT_EQ(panel.PairName(panel.currentImages), "(virtuale) - (virtuale)");
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

// A navigation surface that arrives after the first fit moves the mark onto
// it only while the mark keeps the fitted height and no cursor point is kept.
TEST_F(ImageStereoPanelTest, ALateSurfaceMovesOnlyAnUntouchedMark) {
  struct Case {
    const char* what;
    double handStep;
    bool remembered;
    bool moves;
  };
  for (const Case c : {Case{"untouched", 0, false, true}, Case{"height set by hand", 2, false, false},
                       Case{"cursor point kept", 0, true, false}}) {
    ImageStereoPanel panel;
    OpenAndFit(panel);
    if (HasFatalFailure()) return;
    if (c.handStep != 0) panel.geometry.SetMarkHeight(panel.geometry.MarkHeight() + c.handStep);
    if (c.remembered) panel.RememberCursorPoint();
    const double before = panel.geometry.MarkHeight();
    auto surface = std::make_shared<NavigationSurface>();
    surface->heightAt = [](double, double) { return std::optional<double>(123.0); };
    panel.SetSurface(surface);
    ASSERT_TRUE(panel.FitView(800, 600)) << c.what;
    EXPECT_TRUE(panel.cursorOnSurface) << c.what;
    EXPECT_NEAR(panel.geometry.MarkHeight(), c.moves ? 123.0 : before, 1e-6) << c.what;
  }
}

}  // namespace
}  // namespace lumetra
namespace lumetra {
namespace {

// The parallax job measures the pair's x-parallax on its images; when the
// block puts an image 30 m off where it was taken, every match lies far off
// the epipolar lines, there is no x-parallax to take, and the pair keeps its
// guess (no parallax of 0 px as if measured).
TEST_F(ImageStereoPanelTest, TheParallaxJobGivesNothingWhenNoMatchLiesOnTheEpipolarLines) {
  ImageStereoPanel panel;
  OpenAndFit(panel);
  if (HasFatalFailure()) return;
  struct Case {
    double shift;
    bool valid;
  };
  for (const Case c : {Case{0, true}, Case{30, false}}) {
    pg::PhotoBlock block = *panel.block;
    block.images[1].pose.center.y += c.shift;
    imagestereo::ParallaxEstimate record;
    imagestereo::RunParallaxEstimate(block, 0, 1, record);
    EXPECT_TRUE(record.done.load());
    EXPECT_EQ(record.valid, c.valid) << c.shift << " m: " << record.parallax;
    if (c.valid) EXPECT_GT(record.parallax, 50) << "the images' parallax, not a default";
  }
}

}  // namespace
}  // namespace lumetra
