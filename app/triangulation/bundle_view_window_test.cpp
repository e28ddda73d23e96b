#include "app/triangulation/bundle_view_window.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"

namespace lumetra::triangulation {
namespace {

namespace fs = std::filesystem;

// Two nadir images 100 m above flat ground at height 10, 1000 px focal, 0.1 m
// ground pixel; one more image not oriented; tie points on the ground.
pg::BundleView TwoImageBlock() {
  pg::BundleView v;
  v.gsd = 0.1;
  for (int i = 0; i < 3; ++i) {
    pg::BundleViewImage im;
    im.name = "IMG_" + std::to_string(i);
    im.oriented = i < 2;
    im.centre = {i * 60.0, 0, 110};
    // Camera to block for a camera looking straight down with its top to the north.
    im.rotation = pg::Mat3::FromColumns({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    im.widthPx = 1000, im.heightPx = 800, im.fxPx = 1000, im.cxPx = 500, im.cyPx = 400;
    im.gsd = 0.1;
    im.observations = i == 0 ? 500 : 60;
    im.rmsPx = i == 0 ? 0.4 : 1.5;
    v.images.push_back(im);
  }
  for (int k = 0; k < 101; ++k) v.tiePoints.push_back({k * 0.5, 1.0, 10.0 + (k % 2), 0.3f, 3});
  pg::BundleViewGroundPoint g;
  g.name = "P1";
  g.position = {30, 0, 500};  // the ground height comes from the tie points only
  g.estimated = true;
  g.residual = {0.02, 0, 0};
  v.groundPoints.push_back(g);
  return v;
}

// The view holding a block as if read from its file, which it looks at no more.
void ShowBlock(BundleView& view, pg::BundleView block) {
  view.data = std::move(block);
  view.loaded = true;
  view.ComputeStatistics();
  view.lastCheck = std::chrono::steady_clock::now() + std::chrono::hours(1);
}

TEST(BundleViewModel, StatisticsGeometryAndColours) {
  EXPECT_DOUBLE_EQ(pg::ConfidenceRamp(1.5, 1, 2), 0.5);
  EXPECT_DOUBLE_EQ(pg::ConfidenceRamp(60, 100, 30), 40.0 / 70);  // a reversed ramp
  EXPECT_DOUBLE_EQ(pg::ConfidenceRamp(NAN, 0, 1), 1);
  EXPECT_EQ(ConfidenceColour(0, 255), IM_COL32(60, 200, 110, 255));
  EXPECT_EQ(ConfidenceColour(0.5, 255), IM_COL32(240, 200, 60, 255));
  EXPECT_EQ(ConfidenceColour(1, 128), IM_COL32(240, 140, 40, 128));

  BundleView view;
  view.data = TwoImageBlock();
  view.ComputeStatistics();
  EXPECT_DOUBLE_EQ(view.groundHeight, 10);  // 51 of 101 tie points at 10
  EXPECT_DOUBLE_EQ(view.typicalDepth, 100);  // gsd x focal
  EXPECT_EQ(view.levelCounts[0], 1);
  EXPECT_EQ(view.levelCounts[1], 1);
  EXPECT_EQ(view.levelCounts[3], 1);
  // 1.5 px and 60 observations: the observations weigh more.
  EXPECT_NEAR(view.geometry[1].confidence.score, 40.0 / 70, 1e-12);
  EXPECT_EQ(view.geometry[1].confidence.reason, pg::ImageGrade::kObservations);
  view.imageColouring = static_cast<int>(ImageColouring::Rms);
  EXPECT_DOUBLE_EQ(view.ImageColourValue(1), pg::ConfidenceRamp(1.5, 0.5, 2));
  EXPECT_DOUBLE_EQ(view.ImageColourValue(2), 1);  // not oriented
  view.imageColouring = static_cast<int>(ImageColouring::Gnss);
  EXPECT_DOUBLE_EQ(view.ImageColourValue(0), -1);  // no GNSS residual

  // The footprint of a nadir image 100 m above the ground: 100 m x 80 m about the centre.
  const auto& f = view.geometry[0].footprint;
  ASSERT_EQ(f.size(), 4u);
  EXPECT_NEAR(std::abs(f[1].x - f[0].x), 100.0, 1e-6);
  EXPECT_NEAR(std::abs(f[3].y - f[0].y), 80.0, 1e-6);
  EXPECT_NEAR(f[0].z, 10, 1e-9);
  EXPECT_GT(f[0].y, f[3].y);  // the top corners lie to the north
  ASSERT_EQ(view.geometry[0].pyramid.size(), 4u);
  EXPECT_TRUE(view.geometry[2].pyramid.empty());

  view.FitView(400, 300);
  EXPECT_TRUE(view.fitted);
  EXPECT_NEAR(view.target[0], (-50 + 60 + 50) / 2, 1e-6);
  EXPECT_GT(view.scale, 0);
}

// An oriented image 100 m above the tie points at height 10, camera top to the
// north, tilted northwards from straight down by `tilt` degrees.
pg::BundleViewImage TiltedImage(double tilt, double x) {
  pg::BundleViewImage im;
  im.oriented = true;
  im.centre = {x, 0, 110};
  const double c = std::cos(tilt * M_PI / 180), s = std::sin(tilt * M_PI / 180);
  im.rotation = pg::Mat3::FromColumns({1, 0, 0}, {0, c, s}, {0, -s, c});
  im.widthPx = 1000, im.heightPx = 800, im.fxPx = 1000, im.cxPx = 500, im.cyPx = 400;
  im.gsd = 0.01;  // 10 m typical depth: a ground ray may reach 200 m
  im.observations = 500;
  return im;
}

TEST(BundleViewModel, SamplingPercentilesTiesAndFootprintLimits) {
  // Every step-th tie point: one in three sits at 1, so only a step of 3 sees
  // nothing but ones; the bounds of a block without images come from the same sample.
  const struct {
    std::size_t count;
    double height;
    double lastX;
  } samples[] = {{120000, 0, 119998}, {149999, 0, 149998}, {150000, 1, 149997}};
  for (const auto& c : samples) {
    BundleView view;
    for (std::size_t t = 0; t < c.count; ++t) view.data.tiePoints.push_back({double(t), 0, t % 3 == 0 ? 1.0 : 0.0, 0, 2});
    view.ComputeStatistics();
    EXPECT_EQ(view.groundHeight, c.height) << c.count;
    EXPECT_EQ(view.boundsMax[0], c.lastX) << c.count;
    EXPECT_EQ(view.boundsMin[0], 0) << c.count;
  }

  // The 95th percentile of the horizontal GNSS residuals, in file order largest first.
  for (const auto& [images, scale] : {std::pair{10, 10.0}, {20, 20.0}, {100, 96.0}}) {
    BundleView view;
    for (int i = images; i >= 1; --i) {
      pg::BundleViewImage im = TiltedImage(0, i);
      im.hasGnss = true;
      im.gnssResidual = {i * 0.6, i * 0.8, 5};  // the height residual plays no part
      view.data.images.push_back(im);
    }
    view.ComputeStatistics();
    EXPECT_NEAR(view.gnssScale, scale, 1e-9) << images;
  }

  BundleView view;
  view.data.tiePoints.push_back({0, 0, 10, 0, 2});
  view.data.images = {TiltedImage(0, 0), TiltedImage(80, 100), TiltedImage(50, 200), TiltedImage(0, 300)};
  // Equal RMS and observation scores (both 0.5): the RMS stays the reason.
  view.data.images[0].rmsPx = 1.5;
  view.data.images[0].observations = 65;
  view.data.images[3].fxPx = 0;
  view.data.images[3].centre = {300, 5000, 110};
  view.ComputeStatistics();
  EXPECT_DOUBLE_EQ(view.typicalDepth, 10);
  EXPECT_DOUBLE_EQ(view.geometry[0].confidence.score, 0.5);
  EXPECT_EQ(view.geometry[0].confidence.reason, pg::ImageGrade::kRms);
  EXPECT_EQ(view.levelCounts[1], 1);
  EXPECT_EQ(view.geometry[0].footprint.size(), 4u);  // 100 m down, within 200 m
  // Tilted 80 degrees the top corners look above the horizon; tilted 50 they
  // meet the ground about 350 m away: neither has a footprint, both a pyramid.
  for (int i : {1, 2}) {
    EXPECT_TRUE(view.geometry[i].footprint.empty()) << i;
    ASSERT_EQ(view.geometry[i].pyramid.size(), 4u) << i;
    const double tilt = (i == 1 ? 80 : 50) * M_PI / 180;
    const pg::Vec3 axis{0, std::sin(tilt), -std::cos(tilt)};
    for (const pg::Vec3& p : view.geometry[i].pyramid)
      EXPECT_NEAR(pg::Dot(p - view.data.images[i].centre, axis), 1, 1e-9) << i;
  }
  // No focal length: no geometry, yet its centre still bounds the block.
  EXPECT_TRUE(view.geometry[3].footprint.empty());
  EXPECT_TRUE(view.geometry[3].pyramid.empty());
  EXPECT_EQ(view.boundsMax[1], 5000);

  // Nothing at all to bound: the view is not fitted.
  BundleView empty;
  empty.ComputeStatistics();
  empty.FitView(400, 300);
  EXPECT_FALSE(empty.fitted);
}

// Each image colouring has its own scale, wider than the confidence rule's,
// and the legend names its ends; an image without the figure has no value.
TEST(BundleViewModel, ImageColouringsAndTheirLegends) {
  BundleView view;
  const double sigmas[3][3] = {{0.03, 0.04, 0.02}, {0, 0, 0.1}, {0.01, 0, 0}};  // 5, 10 and 1 cm
  for (int i = 0; i < 3; ++i) {
    pg::BundleViewImage im = TiltedImage(0, i * 50);
    im.hasSigma = true;
    im.sigmaCentre = {sigmas[i][0], sigmas[i][1], sigmas[i][2]};
    im.rmsPx = 1.25;
    im.observations = 165;
    view.data.images.push_back(im);
  }
  view.data.images[0].hasGnss = true;
  view.data.images[0].gnssResidual = {0.3, 0.4, 9};
  view.ComputeStatistics();
  EXPECT_DOUBLE_EQ(view.medianCentreSigma, 0.05);
  EXPECT_DOUBLE_EQ(view.gnssScale, 0.5);
  // Twice the median sigma: a third of the way under the confidence rule.
  EXPECT_NEAR(view.geometry[1].confidence.score, 1.0 / 3, 1e-12);
  EXPECT_EQ(view.geometry[1].confidence.reason, pg::ImageGrade::kCenterSigma);

  const struct {
    ImageColouring colouring;
    int image;
    double value;
    const char* left;
    const char* right;
  } cases[] = {
      {ImageColouring::Confidence, 1, 1.0 / 3, nullptr, nullptr},
      {ImageColouring::Rms, 0, 0.5, "0.5 px", "2 px"},
      {ImageColouring::Observations, 0, 0.5, "300", "30"},
      {ImageColouring::SigmaCentre, 1, 0.6, "2.5 cm", "15.0 cm"},
      {ImageColouring::SigmaCentre, 2, 0, "2.5 cm", "15.0 cm"},
      {ImageColouring::Gnss, 0, 1, "0 cm", "50.0 cm"},
      {ImageColouring::Gnss, 1, -1, "0 cm", "50.0 cm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.colouring));
    view.imageColouring = static_cast<int>(c.colouring);
    EXPECT_NEAR(view.ImageColourValue(c.image), c.value, 1e-12) << c.image;
    const BundleView::LegendLabels labels = view.LegendFor(view.imageColouring);
    if (c.left) {
      EXPECT_EQ(labels.left, c.left);
      EXPECT_EQ(labels.right, c.right);
    } else {
      EXPECT_EQ(labels.left, Translate("lmtr.bundle.level.good"));
      EXPECT_EQ(labels.right, Translate("lmtr.bundle.level.problem"));
    }
  }
  // Without any sigma the sigma colouring has no value for any image.
  for (pg::BundleViewImage& im : view.data.images) im.hasSigma = false;
  view.ComputeStatistics();
  view.imageColouring = static_cast<int>(ImageColouring::SigmaCentre);
  EXPECT_EQ(view.medianCentreSigma, 0);
  EXPECT_EQ(view.ImageColourValue(0), -1);
}

// Ctrl+click adds and takes away images; looking through a camera turns the
// view to it with the image's top up and its pyramid base over half the canvas.
TEST(BundleViewModel, SelectionAndFocus) {
  BundleView view;
  view.data = TwoImageBlock();
  // The second camera looks down with its top to the east.
  view.data.images[1].rotation = pg::Mat3::FromColumns({0, -1, 0}, {1, 0, 0}, {0, 0, 1});
  view.ComputeStatistics();
  const auto flags = [&view] { return std::vector<char>(view.selectedImages.begin(), view.selectedImages.end()); };
  view.SelectImage(0, false);
  EXPECT_EQ(flags(), (std::vector<char>{1, 0, 0}));
  view.SelectImage(1, true);
  EXPECT_EQ(flags(), (std::vector<char>{1, 1, 0}));
  EXPECT_EQ(view.SelectedImageCount(), 2);
  view.SelectImage(1, true);  // taken away, still the current item
  EXPECT_EQ(flags(), (std::vector<char>{1, 0, 0}));
  EXPECT_EQ(view.selectionIndex, 1);
  view.SelectImage(-1, true);  // Ctrl+click in the void changes nothing
  EXPECT_EQ(flags(), (std::vector<char>{1, 0, 0}));
  view.SelectImage(-1, false);
  EXPECT_EQ(view.SelectedImageCount(), 0);
  EXPECT_EQ(view.selectionKind, 0);

  EXPECT_FALSE(view.FocusImage(0));  // no canvas drawn yet
  view.canvasSize = {400, 300};
  EXPECT_FALSE(view.FocusImage(2));  // not oriented
  EXPECT_FALSE(view.FocusImage(3));
  EXPECT_EQ(view.focusImage, -1);
  ASSERT_TRUE(view.FocusImage(0));
  EXPECT_EQ(view.focusImage, 0);
  EXPECT_NEAR(view.elevation, M_PI / 2, 1e-9);
  EXPECT_NEAR(view.roll, 0, 1e-9);
  // Pyramid base 25 m x 20 m at 25 m below the camera (0.25 of the 100 m depth).
  EXPECT_NEAR(view.target[2], 85, 1e-9);
  EXPECT_NEAR(view.scale, 20.0 / 150, 1e-9);
  ASSERT_TRUE(view.FocusImage(1));
  EXPECT_NEAR(view.roll, M_PI / 2, 1e-9);
  EXPECT_NEAR(view.target[0], 60, 1e-9);
  view.SelectImage(0, true);  // Ctrl+click ends the focus
  EXPECT_EQ(view.focusImage, -1);
}

// The window reads bundle_view.bin of the project's active orientation: a
// project without one says so, a damaged file shows the reader's reason, and
// a loaded block draws with its side panel.
TEST(BundleViewWindow, MissingDamagedAndLoaded) {
  const fs::path project = fs::temp_directory_path() / ("lumetra_bundle_view_" + std::to_string(::getpid()));
  fs::remove_all(project);
  fs::create_directories(project);
  ImGuiTestContext context;
  BundleView view;
  bool open = true;
  context.Frame([&] { view.Draw(project, &open); });
  EXPECT_FALSE(view.loaded);
  EXPECT_EQ(view.errorText, "missing");
  EXPECT_FALSE(BundleViewFileExists(project));

  view.filePath = project / "bundle_view.bin";
  std::ofstream(view.filePath) << "not a view";
  OpenLogFile(project / "log.txt");
  view.Load();
  CloseLogFile();
  EXPECT_FALSE(view.loaded);
  EXPECT_FALSE(view.errorText.empty());
  EXPECT_NE(view.errorText, "missing");
  // The reason shown in the window is in the log too.
  std::stringstream log;
  log << std::ifstream(project / "log.txt").rdbuf();
  EXPECT_NE(log.str().find("[bundle-view] " + view.filePath.string() + " not read: " + view.errorText),
            std::string::npos)
      << log.str();

  view.data = TwoImageBlock();
  view.loaded = true;
  view.ComputeStatistics();
  view.selectionKind = 1;
  view.selectionIndex = 1;
  view.filePath.clear();
  view.lastCheck = std::chrono::steady_clock::now() + std::chrono::hours(1);  // no new look at the file
  for (int frame = 0; frame < 2; ++frame) context.Frame([&] { view.Draw({}, &open); });
  EXPECT_TRUE(view.fitted);
  EXPECT_TRUE(open);
  view.selectionKind = 2;  // the ground point's residual in the panel
  view.selectionIndex = 0;
  context.Frame([&] { view.Draw({}, &open); });
  EXPECT_EQ(view.selectionKind, 2);
  view.SelectImage(0, false);  // looking through the first camera, with its banner
  ASSERT_TRUE(view.FocusImage(0));
  context.Frame([&] { view.Draw({}, &open); });
  EXPECT_EQ(view.focusImage, 0);
  fs::remove_all(project);
}

// A focus request brings the view in front of the window that had the
// keyboard; without one it stays behind. A new file forgets what was under
// the mouse.
TEST(BundleViewWindow, ComesInFrontWhenAskedAndForgetsTheHoverOnALoad) {
  ImGuiTestContext context;
  BundleView view;
  bool open = true;
  const auto frame = [&](bool focus) {
    context.Frame([&] {
      ImGui::Begin("Other");
      ImGui::End();
      view.Draw({}, &open, nullptr, 0, focus);
    });
  };
  const auto focused = [] {
    const ImGuiWindow* nav = ImGui::GetCurrentContext()->NavWindow;
    return nav ? std::string(nav->Name) : std::string();
  };
  frame(false);
  ImGui::SetWindowFocus("Other");
  frame(false);
  EXPECT_EQ(focused(), "Other");
  frame(true);
  EXPECT_NE(focused().find("###BundleView"), std::string::npos) << focused();

  view.hoverKind = 1;
  view.hoverIndex = 4;
  view.filePath = fs::temp_directory_path() / ("lumetra_bundle_hover_" + std::to_string(::getpid()) + ".bin");
  view.Load();
  EXPECT_EQ(view.hoverKind, 0);
  EXPECT_EQ(view.hoverIndex, -1);
}

// The view first opens in the place it is given (the drawing window's) and
// stays where it is after that.
TEST(BundleViewWindow, OpensFirstInTheGivenPlace) {
  ImGuiTestContext context;
  BundleView view;
  bool open = true;
  const std::array<float, 4> drawing{40, 30, 700, 500}, moved{300, 200, 400, 300};
  const auto window = [] {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::string(w->Name).find("###BundleView") != std::string::npos) return w;
    return static_cast<ImGuiWindow*>(nullptr);
  };
  context.Frame([&] { view.Draw({}, &open, nullptr, 0, false, &drawing); });
  ASSERT_NE(window(), nullptr);
  EXPECT_FLOAT_EQ(window()->Pos.x, 40);
  EXPECT_FLOAT_EQ(window()->Pos.y, 30);
  EXPECT_FLOAT_EQ(window()->Size.x, 700);
  EXPECT_FLOAT_EQ(window()->Size.y, 500);
  context.Frame([&] { view.Draw({}, &open, nullptr, 0, false, &moved); });
  EXPECT_FLOAT_EQ(window()->Pos.x, 40);
  EXPECT_FLOAT_EQ(window()->Size.x, 700);
}

TEST(BundleViewArea, PickingRulesAndThinning) {
  const ImVec2 square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_TRUE(PointInConvexPolygon({5, 5}, square, 4));
  EXPECT_TRUE(PointInConvexPolygon({10, 5}, square, 4));  // on an edge
  EXPECT_FALSE(PointInConvexPolygon({11, 5}, square, 4));
  EXPECT_FALSE(PointInConvexPolygon({5, 5}, square, 2));
  const ImVec2 turned[4] = {{0, 10}, {10, 10}, {10, 0}, {0, 0}};  // the other way round
  EXPECT_TRUE(PointInConvexPolygon({5, 5}, turned, 4));

  EXPECT_EQ(TiePointStep(300000, 150000), 2u);
  EXPECT_EQ(TiePointStep(300000, 10000), 30u);
  EXPECT_EQ(TiePointStep(300000, 1), 300000u);
  EXPECT_EQ(TiePointStep(100, 150000), 1u);

  // Scores as the area offers them: a ground point 8 px away beats an image
  // centre 1 px away; a tie point 2 px away beats a centre 3 px away; a
  // pyramid beats a footprint at equal distance, not a footprint much nearer.
  const auto winner = [](std::initializer_list<std::array<double, 3>> offers) {
    BundlePick pick;
    for (const auto& o : offers) pick.Offer(static_cast<int>(o[0]), static_cast<int>(o[1]), o[2]);
    return pick.kind * 10 + pick.index;
  };
  EXPECT_EQ(winner({{1, 0, 1}, {2, 0, 64 - 1000}}), 20);
  EXPECT_EQ(winner({{3, 4, 4}, {1, 0, 9}}), 34);
  EXPECT_EQ(winner({{1, 1, 100 + 1000000}, {1, 2, 100 + 500000}}), 12);
  EXPECT_EQ(winner({{1, 1, 100 + 1000000}, {1, 2, 640000 + 500000}}), 11);
  EXPECT_EQ(winner({}), -1);
}

TEST(BundleViewArea, TheItemUnderTheMouseAndTheLegend) {
  ImGuiTestContext context;
  BundleView view;
  bool open = true;
  ShowBlock(view, TwoImageBlock());
  context.Frame([&] { view.Draw({}, &open); });
  // The worst image last: the second image (1.5 px) after the first; the one
  // not oriented (value 1) last of all.
  EXPECT_EQ(view.ImageDrawOrder(), (std::vector<int>{0, 1, 2}));

  const auto hoverAt = [&](const pg::Vec3& p) {
    view.target = {p.x, p.y, p.z};
    ImGui::GetIO().MousePos =
        ImVec2(view.canvasOrigin[0] + view.canvasSize[0] / 2, view.canvasOrigin[1] + view.canvasSize[1] / 2);
    context.Frame([&] { view.Draw({}, &open); });
    return view.hoverKind * 10 + view.hoverIndex;
  };
  EXPECT_EQ(hoverAt(view.data.groundPoints[0].position), 20);
  EXPECT_EQ(hoverAt(view.data.images[1].centre), 11);
  const pg::BundleViewTiePoint& tie = view.data.tiePoints[100];
  EXPECT_EQ(hoverAt({tie.x, tie.y + 200, tie.z}), -1);  // nothing there
  view.tiePointDisplay = static_cast<int>(TiePointDisplay::Plain);
  view.showFootprints = false;
  EXPECT_EQ(hoverAt({tie.x, tie.y, tie.z}), 3 * 10 + 100);

  EXPECT_EQ(view.LegendFor(static_cast<int>(ImageColouring::Rms)).left, "0.5 px");
  view.gnssScale = 0.25;
  const BundleView::LegendLabels gnss = view.LegendFor(static_cast<int>(ImageColouring::Gnss));
  EXPECT_EQ(gnss.left, "0 cm");
  EXPECT_EQ(gnss.right, "25.0 cm");
}

// The mouse in the 3D area: a release 3 px from its press selects, 5 px pans;
// the wheel stops at 1e-5 and 1e7 m per pixel; orbiting stops straight down.
TEST(BundleViewArea, ClicksDragsWheelAndOrbit) {
  ImGuiTestContext context;
  BundleView view;
  bool open = true;
  ShowBlock(view, TwoImageBlock());
  ImGuiIO& io = ImGui::GetIO();
  const auto frame = [&] { context.Frame([&] { view.Draw({}, &open); }); };
  frame();
  const auto centre = [&] {
    return ImVec2(view.canvasOrigin[0] + view.canvasSize[0] / 2, view.canvasOrigin[1] + view.canvasSize[1] / 2);
  };
  const auto pressMoveRelease = [&](float dx) {
    const pg::Vec3 c = view.data.images[0].centre;
    view.target = {c.x, c.y, c.z};
    view.ClearSelection();
    view.azimuth = 0, view.elevation = M_PI / 2, view.roll = 0;
    io.MousePos = centre();
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MousePos.x += dx;
    frame();
    io.MouseDown[0] = false;
    frame();
    return view.target[0] - c.x;
  };
  EXPECT_DOUBLE_EQ(pressMoveRelease(3), 0);
  EXPECT_EQ(view.selectionKind, 1);
  EXPECT_EQ(view.selectionIndex, 0);
  EXPECT_EQ(view.focusImage, 0);  // a plain click looks through the camera
  view.FitView(view.canvasSize[0], view.canvasSize[1]);
  const double moved = pressMoveRelease(5);
  EXPECT_LT(moved, 0);  // the block follows the cursor to the right
  EXPECT_EQ(view.selectionKind, 0);

  // Once past 4 pixels the left drag pans until the button is up: dragged 6
  // pixels right and 4 back, the block has followed the cursor to 2 pixels.
  {
    const pg::Vec3 c = view.data.images[0].centre;
    view.target = {c.x, c.y, c.z};
    io.MousePos = centre();
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MousePos.x += 6;
    frame();
    io.MousePos.x -= 4;
    frame();
    EXPECT_NEAR(view.target[0] - c.x, -2 * view.scale, 1e-9 * view.scale);
    io.MouseDown[0] = false;
    frame();
  }

  io.MousePos = centre();
  for (const float wheel : {200.0f, -200.0f}) {
    io.MouseWheel = wheel;
    frame();
    io.MouseWheel = 0;
    frame();
    EXPECT_DOUBLE_EQ(view.scale, wheel > 0 ? 1e-5 : 1e7);
  }

  view.elevation = 0.6;
  io.MouseDown[1] = true;
  frame();
  io.MousePos.y += 600;
  frame();
  io.MouseDown[1] = false;
  frame();
  EXPECT_DOUBLE_EQ(view.elevation, M_PI / 2);
}

// The images list: sorted by a column with file order kept between equals,
// images without sigmas before every image with them; the side panel's tabs
// and selection details drawn for each kind of selection.
TEST(BundleViewSidePanel, ImageOrderAndEverySelection) {
  BundleView view;
  view.data = TwoImageBlock();
  view.data.images[1].hasSigma = true;
  view.data.images[1].sigmaCentre = {0.02, 0.02, 0.05};
  view.loaded = true;
  view.ComputeStatistics();
  EXPECT_EQ(view.ImageTableOrder(-1, true), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(view.ImageTableOrder(0, false), (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(view.ImageTableOrder(2, false), (std::vector<int>{1, 2, 0}));  // RMS 1.5, 1.5, 0.4: ties in file order
  EXPECT_EQ(view.ImageTableOrder(4, true), (std::vector<int>{0, 2, 1}));   // no sigma first, in file order
  EXPECT_FALSE(view.ImageTableLess(0, 2, 4, true));

  ImGuiTestContext context;
  bool open = true;
  view.lastCheck = std::chrono::steady_clock::now() + std::chrono::hours(1);
  for (const auto& [kind, index] : std::vector<std::pair<int, int>>{{0, -1}, {1, 1}, {1, 2}, {2, 0}, {3, 5}}) {
    view.selectionKind = kind;
    view.selectionIndex = index;
    view.scrollToSelection = true;
    context.Frame([&] { view.Draw({}, &open); });
    EXPECT_FALSE(view.scrollToSelection);
    EXPECT_EQ(view.selectionKind, kind);
  }
  view.data.gsd = 0;  // no |r| line, the system alone
  view.data.verdict = 3;
  context.Frame([&] { view.Draw({}, &open); });
  EXPECT_TRUE(open);
}

// The images list of the side panel, its tab opened with a click.
struct ImagesTab {
  ImGuiTestContext context;
  BundleView& view;
  bool open = true;
  explicit ImagesTab(BundleView& v) : view(v) {}
  void Draw() {
    context.Frame([&] { view.Draw({}, &open); });
  }
  ImGuiWindow* Side() const {
    for (ImGuiWindow* w : GImGui->Windows)
      if (std::strstr(w->Name, "##bundle_side") && !std::strstr(w->Name, "##bundle_images")) return w;
    return nullptr;
  }
  ImGuiWindow* List() const {
    for (ImGuiWindow* w : GImGui->Windows)
      if (std::strstr(w->Name, "##bundle_images")) return w;
    return nullptr;
  }
  bool Open() {
    Draw();
    ImGuiWindow* side = Side();
    if (!side) return false;
    const ImGuiID tab = ImHashStr(Translate("lmtr.bundle.tab.images"), 0, side->GetID("##bundle_tabs"));
    const auto draw = [&] { view.Draw({}, &open); };
    const ImVec2 at = context.HoverScan(side, tab, draw);
    if (at.x < 0) return false;
    context.Click(at, draw);
    Draw();
    return List() != nullptr;
  }
  void Click(ImVec2 at) {
    context.Click(at, [&] { view.Draw({}, &open); });
  }
  // Clicks down the list, the selection cleared before each click, until the
  // image is selected: where it was clicked, (-1, -1) when no row selects it.
  ImVec2 ClickRowOf(int image) {
    ImGuiWindow* list = List();
    for (float y = list->Pos.y + 2; y < list->Pos.y + list->Size.y; y += 4) {
      view.ClearSelection();
      Click(ImVec2(list->Pos.x + 12, y));
      if (view.selectionKind == 1 && view.selectionIndex == image) return ImVec2(list->Pos.x + 12, y);
    }
    return ImVec2(-1, -1);
  }
};

// A click on a row of an image that cannot be looked through centres the view
// on the image when its position is known (from its GNSS), and otherwise only
// selects it.
TEST(BundleViewSidePanel, ARowOfANotOrientedImageCentresTheViewOnItsPosition) {
  for (const bool placed : {true, false}) {
    SCOPED_TRACE(placed ? "placed by its GNSS position" : "without any position");
    BundleView view;
    pg::BundleView block = TwoImageBlock();
    if (!placed) block.images[2].centre = {0, 0, 0};
    ShowBlock(view, block);
    view.canvasSize = {400, 300};
    ImagesTab tab(view);
    ASSERT_TRUE(tab.Open());
    const ImVec2 row = tab.ClickRowOf(2);
    ASSERT_GE(row.x, 0);
    // Once more from a known target, the details above the list as they were.
    view.target = {-7, -7, -7};
    view.ClearSelection();
    tab.Click(row);
    EXPECT_EQ(view.focusImage, -1);
    EXPECT_EQ(view.SelectedImageCount(), 1);
    const std::array<double, 3> expected = placed ? std::array<double, 3>{120, 0, 110} : std::array<double, 3>{-7, -7, -7};
    EXPECT_EQ(view.target, expected);
  }
}

// Selected in the view among thousands of images, the image's row is brought
// to the middle of the list once: a click there picks that image.
TEST(BundleViewSidePanel, TheSelectedImageIsScrolledToTheMiddleOfALongList) {
  BundleView view;
  pg::BundleView block = TwoImageBlock();
  block.images.resize(1);
  for (int i = 1; i < 3000; ++i) {
    block.images.push_back(block.images[0]);
    char name[16];
    std::snprintf(name, sizeof name, "IMG_%04d", i);
    block.images.back().name = name;
  }
  ShowBlock(view, block);
  view.canvasSize = {400, 300};
  ImagesTab tab(view);
  // The view draws every image: more vertices than 16-bit indices reach, as
  // the program's renderer allows.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  ASSERT_TRUE(tab.Open());
  view.SelectImage(2500, false);
  view.scrollToSelection = true;
  for (int frame = 0; frame < 3; ++frame) tab.Draw();
  EXPECT_FALSE(view.scrollToSelection);
  ImGuiWindow* list = tab.List();
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->Scroll.y, 0);
  const float middle = list->Pos.y + ImGui::GetFrameHeight() / 2 + list->Size.y / 2;
  tab.Click(ImVec2(list->Pos.x + 12, middle));
  EXPECT_NEAR(view.selectionIndex, 2500, 1);
  // Scrolled away afterwards, the list stays where the user left it.
  list->Scroll.y = 0;
  tab.Draw();
  EXPECT_EQ(tab.List()->Scroll.y, 0);
}

// Two picked images show their count with a Deselect button that clears the
// pick and the selection; a single picked image shows no button.
TEST(BundleViewSidePanel, DeselectComesWithTwoPickedImages) {
  ImGuiTestContext context;
  BundleView view;
  bool open = true;
  ShowBlock(view, TwoImageBlock());
  const auto draw = [&] { view.Draw({}, &open); };
  // Where the button is hovered along the top of the side panel; (-1, -1) when it is not there.
  const auto findDeselect = [&] {
    context.Frame(draw);
    ImGuiWindow* side = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
      if (std::strstr(w->Name, "##bundle_side")) side = w;
    if (!side) return ImVec2(-1, -1);
    const ImGuiID id = side->GetID(Translate("lmtr.bundle.unpick"));
    ImGuiIO& io = ImGui::GetIO();
    for (float y = side->Pos.y + 2; y < side->Pos.y + 6 * ImGui::GetFontSize(); y += 3) {
      for (float x = side->Pos.x + 2; x < side->Pos.x + side->Size.x; x += 5) {
        io.MousePos = ImVec2(x, y);
        context.Frame(draw);
        if (GImGui->HoveredId == id) return io.MousePos;
      }
    }
    return ImVec2(-1, -1);
  };
  view.canvasSize = {400, 300};
  view.SelectImage(0, false);
  ASSERT_TRUE(view.FocusImage(0));
  EXPECT_LT(findDeselect().x, 0);
  view.SelectImage(1, true);
  ASSERT_TRUE(view.FocusImage(1));
  const ImVec2 at = findDeselect();
  ASSERT_GE(at.x, 0);
  context.Click(at, draw);
  EXPECT_EQ(view.SelectedImageCount(), 0);
  EXPECT_EQ(view.selectedImages.size(), 3u);
  EXPECT_EQ(view.selectionKind, 0);
  EXPECT_EQ(view.selectionIndex, -1);
  EXPECT_EQ(view.focusImage, -1);
}

}  // namespace
}  // namespace lumetra::triangulation
