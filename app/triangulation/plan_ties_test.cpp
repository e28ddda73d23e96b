/*
 * Tests the geometry helpers for tie points with hand-made cameras, and PlanTies with real files
 * in the temporary folder. Time is passed to Refresh as plain nanosecond numbers, so the limit of
 * one look per second is tested without waiting. The drawing test writes a binary bundle view,
 * loads it, and counts the vertices that Draw adds to an ImGui draw list. Log lines are captured
 * from stderr to tell whether a file was read and how its block was judged.
 */
#include "app/triangulation/plan_ties.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/platform/imgui_test_frame.h"
#include "tests/support/le_bytes.h"

namespace lumetra::triangulation {
namespace {

namespace fs = std::filesystem;

// The rotation turns the camera about the x axis. The view direction is the third column negated,
// (0, sin a, -cos a): straight down at 0 degrees, and leaning towards +y as the tilt grows.
pg::BundleViewImage Camera(double x, double y, double tiltDeg) {
  pg::BundleViewImage im;
  im.oriented = true;
  im.centre = {x, y, 100};
  const double a = tiltDeg * M_PI / 180;
  im.rotation = pg::Mat3::FromColumns({1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)});
  im.widthPx = 1000;
  im.heightPx = 800;
  im.fxPx = 1000;
  im.cxPx = 500;
  im.cyPx = 400;
  return im;
}

TEST(PlanTies, ObliqueBlocksAndTheOpticalAxis) {
  const auto nadir = OpticalAxis(Camera(0, 0, 0));
  ASSERT_TRUE(nadir);
  EXPECT_NEAR(nadir->z, -1, 1e-9);
  const auto tilted = OpticalAxis(Camera(0, 0, 45));
  ASSERT_TRUE(tilted);
  EXPECT_NEAR(-tilted->z, std::cos(M_PI / 4), 1e-9);
  pg::BundleViewImage noCamera = Camera(0, 0, 45);
  // Without a focal length there is no usable camera, so no axis is expected even though the image
  // is oriented.
  noCamera.fxPx = 0;
  EXPECT_FALSE(OpticalAxis(noCamera));

  pg::BundleView view;
  EXPECT_FALSE(IsObliqueBlock(view));
  // Two images at 10 degrees and two at 45 make exactly half. A fifth at 45 makes 3 of 5 and tips
  // the answer; once it is no longer oriented the count is back to 2 of 4.
  for (int i = 0; i < 2; ++i) view.images.push_back(Camera(i, 0, 10));
  for (int i = 0; i < 2; ++i) view.images.push_back(Camera(i, 5, 45));
  EXPECT_FALSE(IsObliqueBlock(view)) << "exactly half tilted";
  view.images.push_back(Camera(9, 9, 45));
  EXPECT_TRUE(IsObliqueBlock(view)) << "one more tilted";
  view.images.back().oriented = false;
  EXPECT_FALSE(IsObliqueBlock(view)) << "images not oriented do not count";
}

TEST(PlanTies, QuantilesGroundHeightAndColours) {
  EXPECT_EQ(Quantile({}, 0.5), 0);
  EXPECT_EQ(Quantile({5, 1, 4, 2, 3}, 0.5), 3);
  // 0.99 * 4 = 3.96 is cut to index 3, which holds 4 once the values are sorted.
  EXPECT_EQ(Quantile({5, 1, 4, 2, 3}, 0.99), 4) << "floor(q (n - 1))";
  EXPECT_EQ(Quantile({5, 1, 4, 2, 3}, 1.0), 5);

  pg::BundleView view;
  view.images.push_back(Camera(0, 0, 0));
  for (int i = 0; i < 19; ++i) view.tiePoints.push_back({double(i), 0, 10.0 + i});
  EXPECT_FALSE(GroundHeightFromTies(view)) << "19 tie points";
  // The twentieth point is the one that makes a result possible. The 10th percentile then sits at
  // index floor(0.1 * 19) = 1, the height 11.
  view.tiePoints.push_back({19, 0, 29});
  const auto ground = GroundHeightFromTies(view);
  ASSERT_TRUE(ground);
  EXPECT_DOUBLE_EQ(*ground, 11) << "the 10th percentile of 10..29";
  // Far points (beyond 3 x the median distance and 50 m) are left out.
  for (int i = 0; i < 5; ++i) view.tiePoints.push_back({5000, 0, -500});
  EXPECT_DOUBLE_EQ(*GroundHeightFromTies(view), 11);
  view.images[0].oriented = false;
  EXPECT_FALSE(GroundHeightFromTies(view));

  float rgb[3];
  TieColour(0, rgb);
  EXPECT_FLOAT_EQ(rgb[0], 0.25f);
  EXPECT_FLOAT_EQ(rgb[1], 0.25f);
  EXPECT_FLOAT_EQ(rgb[2], 1.0f);
  TieColour(0.5, rgb);
  EXPECT_FLOAT_EQ(rgb[1], 1.0f);
  TieColour(2, rgb);  // clamped to red
  EXPECT_FLOAT_EQ(rgb[0], 1.0f);
  EXPECT_FLOAT_EQ(rgb[1], 0.25f + 0.75f * 0.4f);
  EXPECT_FLOAT_EQ(rgb[2], 0.25f);
}

TEST(PlanTies, FollowsItsFileAndSurvivesADamagedOne) {
  // The process id in the name keeps test runs at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("lumetra_ties_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / "bundle_view.bin";
  PlanTies ties;
  // The file does not exist yet, but this call still records the path and the time of the check,
  // from which the next second is counted.
  ties.Refresh(file, 0);
  EXPECT_FALSE(ties.Loaded());
  std::ofstream(file, std::ios::binary) << "not a bundle view at all";
  ties.Refresh(file, 500'000'000);
  EXPECT_FALSE(ties.Loaded()) << "checked at most once a second";
  ::testing::internal::CaptureStderr();
  // Exactly 1,000,000,000 ns after the first check the file is looked at again; the capture starts
  // just before, so the log holds this attempt.
  ties.Refresh(file, 1'000'000'000);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ties.Loaded());
  EXPECT_NE(log.find("[plan-ties]"), std::string::npos) << log;
  EXPECT_NE(log.find("not read"), std::string::npos) << log;
  // One nanosecond later would be too early for the same path, but a changed path is not held
  // back.
  ties.Refresh({}, 1'000'000'001);
  EXPECT_FALSE(ties.Loaded());
  fs::remove_all(folder);
}


// bundle_view.bin as trianor writes it, of these images and `ties` tie points
// at one height on a 900 x 500 m grid.
void WriteViewFile(const fs::path& path, const std::vector<pg::BundleViewImage>& images, std::size_t ties,
                   double tieHeight) {
  LeBytes b;
  // The fields follow each other without names or separators, so their order and the width of each
  // type must match what pg::ReadBundleView expects; lists are preceded by their count.
  b.Raw("LMBV").U32(1).Text("EPSG:32632").Doubles({0.05, 0.8, 0.6}).Le(std::int32_t{1});
  b.U32(static_cast<std::uint32_t>(images.size()));
  for (const pg::BundleViewImage& im : images) {
    b.Text(im.name).Byte(im.oriented).Doubles({im.centre.x, im.centre.y, im.centre.z});
    for (const auto& row : im.rotation.m) b.Doubles({row[0], row[1], row[2]});
    b.Le(std::int32_t{im.widthPx}).Le(std::int32_t{im.heightPx});
    b.Doubles({im.fxPx, im.fyPx, im.cxPx, im.cyPx, 0.05});
    b.Byte(0).Doubles({0, 0, 0, 0, 0, 0});
    b.Byte(0).Doubles({0, 0, 0});
    b.Le(std::int32_t{100}).F64(0.5);
  }
  b.U32(static_cast<std::uint32_t>(ties));
  for (std::size_t i = 0; i < ties; ++i)
    b.Doubles({double(i % 900), double(i / 900 % 500), tieHeight}).Le(0.5f).Le(std::uint16_t{3});
  b.U32(0);
  // Opening the stream empties an existing file, and the temporary stream closes at the end of the
  // statement, so the bytes are written out before the caller goes on.
  std::ofstream(path, std::ios::binary) << b.str();
}

// The vertices of the draw list from `from` on in that colour.
int VerticesOfColour(const ImDrawList* draw, int from, ImU32 colour) {
  int n = 0;
  for (int i = from; i < draw->VtxBuffer.Size; ++i) n += draw->VtxBuffer[i].col == colour;
  return n;
}

// An oblique block is drawn: every other of 450,000 tie points, all at one
// height and so all blue; a new file of a nadir block replaces it within a
// second and draws nothing.
TEST(PlanTies, DrawsTheTiesOfAnObliqueBlockOnly) {
  const fs::path folder = fs::temp_directory_path() / ("lumetra_ties_draw_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / "bundle_view.bin";
  // Two of the three cameras are tilted by 45 degrees, more than half, which makes the block
  // oblique.
  WriteViewFile(file, {Camera(100, 100, 45), Camera(400, 100, 45), Camera(700, 100, 0)}, 450000, 12.5);
  PlanTies ties;
  ::testing::internal::CaptureStderr();
  ties.Refresh(file, 0);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ties.Loaded()) << log;
  EXPECT_TRUE(ties.Drawn());
  EXPECT_NE(log.find(": 450000 tie points, 3 images, oblique block: drawn on the plan"), std::string::npos) << log;
  EXPECT_DOUBLE_EQ(ties.ZMin(), 12.5);
  // With all heights equal the top of the range is raised by 0.1 to keep the ramp from having no
  // extent.
  EXPECT_DOUBLE_EQ(ties.ZMax(), 12.6);

  const ImU32 blue = ImGui::ColorConvertFloat4ToU32(ImVec4(0.25f, 0.25f, 1.0f, 0.9f));
  // The 900 x 500 grid lands at x 10 to 909 and y 20 to 519, inside the rectangle given to Draw,
  // so no point is lost to clipping and the count is exact.
  const auto toScreen = [](double x, double y, float& sx, float& sy) {
    sx = float(10 + x);
    sy = float(20 + y);
    return true;
  };
  ImGuiTestContext context;
  // The program's OpenGL 3.3 renderer draws lists beyond 65,536 vertices.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  // Starts at a count that cannot occur, so the test fails if the frame function is not run.
  int blueVertices = -1;
  context.Frame([&] {
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    const int before = draw->VtxBuffer.Size;
    ties.Draw(draw, 10, 20, 1000, 600, toScreen);
    blueVertices = VerticesOfColour(draw, before, blue);
  });
  // 450000 / 200000 gives a step of 2, hence 225000 squares; the cameras are white and add nothing
  // to the blue count.
  EXPECT_EQ(blueVertices, 4 * 225000) << "four corners of each square drawn";

  WriteViewFile(file, {Camera(100, 100, 5), Camera(400, 100, 10), Camera(700, 100, 0)}, 1000, 12.5);
  // The added 2 s makes the new time differ from the old one even if both writes fall within one
  // tick of the file system's clock.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
  ties.Refresh(file, 500'000'000);
  EXPECT_TRUE(ties.Drawn()) << "the file is looked at once a second";
  ::testing::internal::CaptureStderr();
  ties.Refresh(file, 1'000'000'000);
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ties.Loaded()) << log;
  EXPECT_FALSE(ties.Drawn());
  EXPECT_EQ(ties.Data().tiePoints.size(), 1000u);
  // The line break straight after "block" shows that the words about drawing are left out.
  EXPECT_NE(log.find(": 1000 tie points, 3 images, nadir block\n"), std::string::npos) << log;
  int drawnVertices = -1;
  context.Frame([&] {
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    const int before = draw->VtxBuffer.Size;
    ties.Draw(draw, 10, 20, 1000, 600, toScreen);
    drawnVertices = draw->VtxBuffer.Size - before;
  });
  // Draw returns before adding anything, so even the camera dots are absent.
  EXPECT_EQ(drawnVertices, 0);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::triangulation
