/*
 * Tests the least-squares solver on small systems with known answers, then the whole RPC fit on
 * functions whose truth is known. InverseOf turns an RPC into an image-to-ground function, so
 * FitRpc has to recover that RPC's projection; wrappers around it make chosen lattice positions
 * fail. The last test fits synthetic pushbroom scenes and feeds the result to
 * CompareRpcWithPushbroom.
 */
#include "pg/rpc_fit.h"

#include <cmath>

#include <gtest/gtest.h>

#include "pg/rpc_eval.h"
#include "pg/rpc_test_models.h"
#include "pg/satellite_synthetic.h"

namespace lumetra::pg {
namespace {

TEST(LeastSquaresQR, SolvesOverdeterminedAndDeficientSystems) {
  // y = 2 - 3x + 0.5x^2 sampled exactly: the fit recovers it.
  const int rows = 7, cols = 3;
  std::vector<double> a(rows * cols), b(rows);
  for (int r = 0; r < rows; ++r) {
    const double x = r - 3.0;
    // Storage is column-major, so c * rows + r addresses the column of the c-th power of x.
    a[0 * rows + r] = 1;
    a[1 * rows + r] = x;
    a[2 * rows + r] = x * x;
    b[r] = 2 - 3 * x + 0.5 * x * x;
  }
  std::vector<double> x = SolveLeastSquaresQR(a, rows, cols, b);
  EXPECT_NEAR(x[0], 2, 1e-12);
  EXPECT_NEAR(x[1], -3, 1e-12);
  EXPECT_NEAR(x[2], 0.5, 1e-12);
  // A zero column leaves its unknown at 0.
  std::vector<double> d(rows * 2, 0.0);
  // The first `rows` entries are column 0; column 1 stays zero and cannot affect the fit.
  for (int r = 0; r < rows; ++r) d[r] = 1;
  x = SolveLeastSquaresQR(d, rows, 2, std::vector<double>(rows, 4.0));
  EXPECT_NEAR(x[0], 4, 1e-12);
  EXPECT_EQ(x[1], 0);
}

// An order-B RPC with denominators 1: its inverse is reproduced by every candidate.
RpcModel PolynomialRpc() {
  RpcModel m = testing::CubicTestRpc();
  m.lineDen = {};
  m.sampDen = {};
  m.lineDen[0] = m.sampDen[0] = 1;
  return m;
}

// The model is captured by value because callers pass temporaries. An inverse that does not
// converge returns empty, which FitRpc treats as a ray that misses.
ImageToGroundFunction InverseOf(const RpcModel& m) {
  return [m](double s, double l, double h) { return RpcImageToGround(m, {s, l}, h, 1e-9); };
}

TEST(RpcFit, ReproducesAPolynomialRpc) {
  const RpcModel truth = PolynomialRpc();
  RpcFitReport report;
  std::string error;
  std::optional<RpcModel> fit = FitRpc(InverseOf(truth), 12000, 10000, -200, 800, &report, &error);
  ASSERT_TRUE(fit) << error;
  EXPECT_LT(report.maxErrorPx, 1e-3);
  EXPECT_LE(report.rmsErrorPx, report.maxErrorPx);
  EXPECT_EQ(report.samples, 3087);
  EXPECT_EQ(report.minHeight, -200);
  EXPECT_EQ(report.maxHeight, 800);
  EXPECT_TRUE(fit->orderB);
  // Heights -200 to 800 give offset 300 and scale 500. The 12000 x 10000 image gives half sizes of
  // 6000 samples and 5000 lines.
  EXPECT_EQ(fit->heightOff, 300);
  EXPECT_EQ(fit->heightScale, 500);
  EXPECT_EQ(fit->lineOff, 5000);
  EXPECT_EQ(fit->sampScale, 6000);
  EXPECT_EQ(fit->errBias, -1);
  // These ground points are compared with the true model directly, independently of the error the
  // fit reports about itself.
  for (auto [lat, lon, h] : {std::tuple{45.1, 15.2, 300.0}, {45.13, 15.15, 0.0}, {45.07, 15.25, 750.0}}) {
    const Vec2 a = RpcGroundToImage(truth, lat, lon, h), b = RpcGroundToImage(*fit, lat, lon, h);
    EXPECT_NEAR(a.x, b.x, 1e-3);
    EXPECT_NEAR(a.y, b.y, 1e-3);
  }
}

TEST(RpcFit, WidensEmptyRangesAndTinyAreas) {
  RpcFitReport report;
  ASSERT_TRUE(FitRpc(InverseOf(PolynomialRpc()), 12000, 10000, 250, 250, &report));
  EXPECT_EQ(report.minHeight, 250);
  EXPECT_EQ(report.maxHeight, 251);

  // Every ray lands on the same spot: the scales stay at 1e-6 degrees.
  auto spot = [](double, double, double h) { return std::optional<GeoPoint>(GeoPoint{45, 15, h}); };
  std::string error;
  std::optional<RpcModel> fit = FitRpc(spot, 100, 100, 0, 10, &report, &error);
  ASSERT_TRUE(fit) << error;
  EXPECT_EQ(fit->latScale, 1e-6);
  EXPECT_EQ(fit->longScale, 1e-6);
  // For a given height every image position has the same ground point, so one projected position
  // must serve all 400 checks. They span 95 pixels each way, so the farthest is at least 67 pixels
  // off.
  EXPECT_GT(report.maxErrorPx, 10);  // a spot cannot show an image
}

TEST(RpcFit, FailuresOnTheLatticesAndInModels) {
  const ImageToGroundFunction good = InverseOf(PolynomialRpc());
  // Failing at a fit-lattice position fails the fit.
  auto holeAtFit = [&](double s, double l, double h) -> std::optional<GeoPoint> {
    // This is the middle fit position, i = k = 10, and 12000 * 10 / 20 is exact, so comparing with
    // == does hit it.
    if (s == 6000 && l == 5000) return std::nullopt;
    return good(s, l, h);
  };
  std::string error;
  EXPECT_FALSE(FitRpc(holeAtFit, 12000, 10000, 0, 500, nullptr, &error));
  EXPECT_EQ(error, "a ray of the image does not reach the ground");
  // Failing only between fit positions leaves fewer check points.
  auto holeAtChecks = [&](double s, double l, double h) -> std::optional<GeoPoint> {
    // Fit samples are multiples of 600 and pass. Check samples lie at 300, 900, 1500 and so on;
    // the five below 3000 fail, which leaves 1800 of 2400 check points.
    if (s < 3000 && std::fmod(s, 600) != 0) return std::nullopt;
    return good(s, l, h);
  };
  RpcFitReport report;
  EXPECT_TRUE(FitRpc(holeAtChecks, 12000, 10000, 0, 500, &report, &error)) << error;
  EXPECT_LT(report.maxErrorPx, 1e-3);

  PushbroomModel bad = MakeSyntheticPushbroom({});
  // A zero line period makes the model invalid, so the error must be the model's own message and
  // not one from FitRpc.
  bad.linePeriod = 0;
  EXPECT_FALSE(FitRpcToPushbroom(bad, 0, 100, nullptr, &error));
  EXPECT_EQ(error, "rigorous model: no line period");
  EXPECT_FALSE(CompareRpcWithPushbroom(bad, PolynomialRpc()));
}

TEST(RpcFit, FitsARigorousSceneAndComparesWithIt) {
  for (double tilt : {-20.0, 0.0, 25.0}) {
    SyntheticSceneSpec spec;
    spec.alongTrackTiltDeg = tilt;
    spec.acrossTrackTiltDeg = 8;
    const PushbroomModel scene = MakeSyntheticPushbroom(spec);
    RpcFitReport report;
    std::string error;
    std::optional<RpcModel> rpc = FitRpcToPushbroom(scene, -500, 4500, &report, &error);
    ASSERT_TRUE(rpc) << error;
    EXPECT_LT(report.maxErrorPx, 0.01) << tilt;

    std::optional<RpcCheckReport> check = CompareRpcWithPushbroom(scene, *rpc);
    ASSERT_TRUE(check);
    // 3 heights x 11 x 11 positions.
    EXPECT_EQ(check->points, 363);
    EXPECT_LT(check->maxErrorPx, 0.01);
    EXPECT_LE(std::abs(check->meanSampleErrorPx), check->maxErrorPx);

    // A supplier's RPC half a pixel off shows as a mean error.
    RpcModel shifted = *rpc;
    // The bias is added to the projected sample and the report takes RPC minus rigorous, so the
    // sample mean becomes +0.5 while the line mean stays near 0.
    shifted.bias.sample = 0.5;
    std::optional<RpcCheckReport> off = CompareRpcWithPushbroom(scene, shifted);
    ASSERT_TRUE(off);
    EXPECT_NEAR(off->meanSampleErrorPx, 0.5, 0.01);
    EXPECT_NEAR(off->meanLineErrorPx, 0, 0.01);
  }
}

}  // namespace
}  // namespace lumetra::pg
