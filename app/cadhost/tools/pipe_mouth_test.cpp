/*
 * Builds pipe rims whose centre, diameter and wall slope are known in advance and checks that the
 * fit finds them again. The remaining tests cover the size list, the reading and storing of
 * settings, and point handling when no drawing is open. Settings and tool state are process-wide,
 * so the tests that change them start from defaults and put the defaults back at the end.
 */
#include "app/cadhost/tools/pipe_mouth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include "base/json.h"
#include <numbers>

#include "app/cadhost/tools/host_tool_env.h"

namespace lumetra::cadtools {
namespace {

constexpr double kPi = std::numbers::pi;

// Points on the rim of a level pipe of the given diameter, running along +Y into
// a wall that slopes 'slope' degrees (90 vertical), centred on c.
std::vector<Point3> Rim(double diameter, double slopeDeg, Point3 c, int n = 12) {
  const double s = slopeDeg * kPi / 180;
  // Wall normal points up and towards -Y; across = X; down the slope in the wall.
  const double nz = std::cos(s), ny = -std::sin(s);
  // The cosine of the angle between pipe axis and wall normal, here sin(slope): 1 for a vertical
  // wall, about 0.866 at 60 degrees.
  const double k = std::abs(ny);  // axis (0, -1, 0) against the normal... |axis·n|
  const double R = diameter / 2;
  // downSlope = n x across = (0, ny, nz) x (1, 0, 0) = (0, nz, -ny)
  std::vector<Point3> pts;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * kPi * i / n;
    // The cut through a round pipe keeps the radius across and grows by 1 / k along the slope:
    // with R = 0.25 at 60 degrees, b is about 0.289.
    const double a = R * std::cos(t), b = R / k * std::sin(t);
    pts.push_back({c.x + a, c.y + b * nz, c.z + b * -ny});
  }
  return pts;
}

TEST(PipeFit, VerticalWallGivesACircle) {
  const PipeFit f = FitPipeMouth(Rim(0.4, 90, {10, 20, 5}), 0);
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_NEAR(f.slope, 90, 1e-6);
  EXPECT_NEAR(f.k, 1, 1e-9);
  EXPECT_NEAR(f.measuredDiameter, 0.4, 1e-9);
  EXPECT_NEAR(f.centre.x, 10, 1e-9);
  EXPECT_NEAR(f.centre.z, 5, 1e-9);
  EXPECT_FALSE(f.vertical);
  // The inside bottom lies one radius below the centre: 5 - 0.4 / 2 = 4.8.
  EXPECT_NEAR(f.InvertPoint()->z, 4.8, 1e-9);
  EXPECT_NEAR(NearestPipeSize(f.measuredDiameter, DefaultPipeSizes()), 0.4, 1e-12);
}

TEST(PipeFit, SlopingWallGivesAnEllipse) {
  const PipeFit f = FitPipeMouth(Rim(0.5, 60, {0, 0, 0}), 0);
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_NEAR(f.k, std::sin(60 * kPi / 180), 1e-9);
  EXPECT_NEAR(f.slope, 60, 1e-6);
  EXPECT_NEAR(f.measuredDiameter, 0.5, 1e-9);
  EXPECT_LT(f.rms, 1e-9);
  // A typed diameter refits the centre for that radius: the residuals show the misfit.
  const PipeFit typed = FitPipeMouth(Rim(0.5, 60, {0, 0, 0}), 0.6);
  ASSERT_TRUE(typed.ok);
  EXPECT_EQ(typed.drawnDiameter, 0.6);
  // The typed radius is 0.3 against a true 0.25, so residuals of about 0.05 are expected.
  EXPECT_GT(typed.rms, 0.04);
  EXPECT_LT(typed.rms, 0.07);
  EXPECT_GE(typed.worst, typed.rms);
}

TEST(PipeFit, LevelSurfaceIsAVerticalPipe) {
  std::vector<Point3> pts;
  for (int i = 0; i < 8; ++i) pts.push_back({std::cos(i * kPi / 4) * 0.3, std::sin(i * kPi / 4) * 0.3, 2});
  const PipeFit f = FitPipeMouth(pts, 0);
  ASSERT_TRUE(f.ok);
  EXPECT_TRUE(f.vertical);
  EXPECT_FALSE(f.InvertPoint().has_value());
  EXPECT_NEAR(f.measuredDiameter, 0.6, 1e-9);
}

TEST(PipeFit, Failures) {
  EXPECT_EQ(FitPipeMouth({{0, 0, 0}, {1, 0, 0}}, 0).error, "lmtr.pipe.err_few_points");
  // Three points are enough in number, but they lie about a millimetre apart.
  EXPECT_EQ(FitPipeMouth({{0, 0, 0}, {0.001, 0, 0}, {0, 0.001, 0}}, 0).error, "lmtr.pipe.err_points_together");
  EXPECT_EQ(FitPipeMouth({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0.0001}}, 0).error, "lmtr.pipe.err_points_in_line");
}

TEST(PipeSizes, ParsingAndNearest) {
  EXPECT_EQ(ParsePipeSizes("300;400, 500"), (std::vector<double>{0.3, 0.4, 0.5}));
  // A word in the text discards the usable 300 as well, and the built-in list is returned.
  EXPECT_EQ(ParsePipeSizes("pipes 300"), DefaultPipeSizes());
  EXPECT_EQ(ParsePipeSizes("0 -5"), DefaultPipeSizes());
  EXPECT_EQ(DefaultPipeSizes().size(), 19u);
  EXPECT_EQ(DefaultPipeSizesText().substr(0, 11), "100 125 150");
  EXPECT_EQ(DefaultPipeSizesText().substr(DefaultPipeSizesText().size() - 9), "1800 2000");
  // Exactly between two sizes: the first of the list.
  EXPECT_EQ(NearestPipeSize(0.375, {0.25, 0.5}), 0.25);
  EXPECT_EQ(NearestPipeSize(0.375, {0.5, 0.25}), 0.5);
  EXPECT_EQ(NearestPipeSize(0.35, {0, -1}), 0);
}

TEST(PipeSettings, ReadingClampsAndIgnoresWrongKinds) {
  PipeToolSettings() = PipeSettings{};
  LoadPipeSettings(nlohmann::json{{"PipeDiameterChoice", 7}, {"PipeTypedMm", 5}});
  EXPECT_EQ(PipeToolSettings().PipeDiameterChoice, 2);
  EXPECT_EQ(PipeToolSettings().PipeTypedMm, 10);
  LoadPipeSettings(nlohmann::json{{"PipeDiameterChoice", -1}, {"PipeTypedMm", 20000}});
  EXPECT_EQ(PipeToolSettings().PipeDiameterChoice, 0);
  EXPECT_EQ(PipeToolSettings().PipeTypedMm, 10000);
  // UINT64_MAX must end at the upper limit 2; converted to a signed type first it would become
  // negative and end at 0.
  LoadPipeSettings(nlohmann::json{{"PipeDiameterChoice", UINT64_MAX}});
  EXPECT_EQ(PipeToolSettings().PipeDiameterChoice, 2);
  // Sets the choice to 0 first, so that a 1.5 wrongly truncated to 1 would show in the next check.
  LoadPipeSettings(nlohmann::json{{"PipeDiameterChoice", -1}});
  LoadPipeSettings(nlohmann::json{{"PipeDiameterChoice", 1.5}, {"PipeSection", 1}});
  EXPECT_EQ(PipeToolSettings().PipeDiameterChoice, 0);
  EXPECT_FALSE(PipeToolSettings().PipeSection);
  nlohmann::json out = nlohmann::json::object();
  StorePipeSettings(out);
  // The value is the whole number 10000 here and must still be stored as a floating-point number.
  EXPECT_TRUE(out["PipeTypedMm"].is_number_float());
  EXPECT_TRUE(out["PipeDiameterChoice"].is_number_integer());
  PipeToolSettings() = PipeSettings{};
}

TEST(PipeTool, PointsEscAndClosedTool) {
  ResetPipeTool();
  HostToolEnv env;  // no drawing
  std::string message;
  env.onMessage = [&message](const std::string& m) { message = m; };
  OpenPipeTool(env);
  EXPECT_FALSE(PipeState().open);
  EXPECT_EQ(message, "No CAD drawing is open.");
  // Without a drawing clicks and Esc are not the tool's.
  PipeState().open = true;
  EXPECT_FALSE(PipePickPoint(env, true));
  EXPECT_FALSE(PipeUndoLastPoint(env));
  // AddPipePoint does not look at the drawing, so the points can be filled in directly.
  for (int i = 0; i < 3; ++i) AddPipePoint({double(i), 0, 0});
  EXPECT_EQ(PipeState().status, "Add more points around the edge, or Draw.");
  PipeState().points.pop_back();
  // The status is stored text, so a direct change to the points needs this call to bring it up to
  // date.
  RefreshPipeStatus();
  EXPECT_EQ(PipeState().status, "Click in stereo on the inner edge of the pipe (at least 3 points).");
  EXPECT_FALSE(DrawPipeMouth(env, PipeState().points, 0, false, false).ok);
  ResetPipeTool();
  EXPECT_FALSE(PipeState().open);
  EXPECT_TRUE(PipeState().points.empty());
}

}  // namespace
}  // namespace lumetra::cadtools
