// The residuals of the adjustment on doubles and on dual numbers, against the
// camera model of the run and against hand values.
#include "tools/trianor/adjust/cost_functions.h"

#include <array>
#include <optional>
#include <vector>

#include <ceres/ceres.h>
#include <gtest/gtest.h>

#include "pg/frame_camera.h"
#include "tools/trianor/adjust/kept_columns.h"
#include "tools/trianor/at_test_block.h"
#include "tools/trianor/camera_model.h"

namespace lumetra::at {
namespace {

using costs::ProjectToImage;

std::array<double, 22> Block(const CameraParams& p) {
  std::array<double, 22> b{};
  for (int i = 0; i < 9; ++i) b[i] = p.Intrinsic(i);
  b[9] = p.radialStep;
  for (int i = 0; i < 12; ++i) b[10 + i] = p.radialNodes[i];
  return b;
}

Vec3d AngleAxis(const Mat9& r) { return RotationToAngleAxis(r); }

TEST(CostFunctions, ProjectionAgreesWithTheRunsCameraModel) {
  AtCamera camera = testing::TestCamera();
  camera.params.k1 = -0.05;
  camera.params.k2 = 0.01;
  camera.params.p1 = 0.001;
  camera.params.p2 = -0.0005;
  camera.params.b1 = 0.01;
  camera.params.radialStep = 0.05;
  for (int i = 0; i < 12; ++i) camera.params.radialNodes[i] = 0.0002 * (i - 5);
  camera.rollingShutter = true;
  camera.heightPx = 800;
  AtImage image;
  image.rotation = Multiply(AngleAxisToRotation({0.02, -0.01, 0.3}), testing::NadirRotation());
  image.centre = {10, 20, 300};
  image.rsVelocity = {0.5, -0.2, 0.1};
  image.rsAngular = {0.001, 0.002, -0.003};
  image.refraction = 30e-6;
  const std::array<double, 22> cam = Block(camera.params);
  const Vec3d w = AngleAxis(image.rotation);
  const double motion[6] = {0.5, -0.2, 0.1, 0.001, 0.002, -0.003};
  for (const Vec3d& point : {Vec3d{40, 60, 5}, Vec3d{-80, 10, -3}, Vec3d{10, 20, 0}}) {
    const auto expected = ProjectPoint(camera, image, point);
    ASSERT_TRUE(expected);
    double pixel[2];
    ProjectToImage(w.data(), image.centre.data(), cam.data(), point.data(), motion, 0.0, image.refraction, pixel);
    EXPECT_NEAR(pixel[0], expected->u, 1e-7);
    EXPECT_NEAR(pixel[1], expected->v, 1e-7);
    // At the row of the observation the motion moves the pose.
    const Pixel observed{0, 700};
    const auto moved = ProjectPoint(camera, image, point, &observed);
    ProjectToImage(w.data(), image.centre.data(), cam.data(), point.data(), motion, 700.0 / 800 - 0.5,
                   image.refraction, pixel);
    EXPECT_NEAR(pixel[0], moved->u, 1e-7);
    EXPECT_NEAR(pixel[1], moved->v, 1e-7);
  }
}

TEST(CostFunctions, PinholeAffinityAndRefraction) {
  std::array<double, 22> cam{};
  cam[0] = 1000;
  cam[1] = 500;
  cam[2] = 400;
  const double w[3] = {0, 0, 0}, c[3] = {0, 0, 0}, x[3] = {3, -2, 10};
  double pixel[2];
  ProjectToImage(w, c, cam.data(), x, static_cast<const double*>(nullptr), 0.0, 0.0, pixel);
  EXPECT_DOUBLE_EQ(pixel[0], 500 + 300);
  EXPECT_DOUBLE_EQ(pixel[1], 400 - 200);
  cam[8] = 0.01;
  ProjectToImage(w, c, cam.data(), x, static_cast<const double*>(nullptr), 0.0, 0.0, pixel);
  EXPECT_DOUBLE_EQ(pixel[0], 800);
  EXPECT_NEAR(pixel[1], 400 - 200 * 1.01, 1e-9);
  cam[8] = 0;
  // K > 0 moves a point off the nadir outwards, more the further it lies.
  const double near[3] = {1, 0, 10}, far[3] = {5, 0, 10};
  double a0[2], a1[2], b0[2], b1[2];
  ProjectToImage(w, c, cam.data(), near, static_cast<const double*>(nullptr), 0.0, 0.0, a0);
  ProjectToImage(w, c, cam.data(), near, static_cast<const double*>(nullptr), 0.0, 1e-4, a1);
  ProjectToImage(w, c, cam.data(), far, static_cast<const double*>(nullptr), 0.0, 0.0, b0);
  ProjectToImage(w, c, cam.data(), far, static_cast<const double*>(nullptr), 0.0, 1e-4, b1);
  EXPECT_GT(a1[0], a0[0]);
  EXPECT_GT(b1[0] - b0[0], a1[0] - a0[0]);
}

TEST(CostFunctions, RadialTable) {
  std::array<double, 12> nodes{};
  nodes[0] = 0.01;
  const double step = 0.1;
  struct Case {
    double r;
    double term;
  };
  for (const Case& k : {Case{0.1, 0.01}, Case{0.05, 0.005}, Case{1.3, 0}, Case{2.0, 0}, Case{0, 0}}) {
    EXPECT_NEAR(costs::RadialTableTerm(k.r * k.r, nodes.data(), step), k.term, 1e-15) << k.r;
  }
  EXPECT_EQ(costs::RadialTableTerm(0.01, nodes.data(), 0.0), 0);
  EXPECT_EQ(costs::RadialTableTerm(0.01, nodes.data(), -1.0), 0);
  // The same spline as the core's table.
  for (int i = 0; i < 12; ++i) nodes[i] = 0.001 * std::sin(i + 1.0);
  for (double r = 0.01; r < 1.5; r += 0.037)
    EXPECT_NEAR(costs::RadialTableTerm(r * r, nodes.data(), step), pg::RadialTableValue(r * r, nodes, step), 1e-15);
  costs::RadialNodePrior prior{10};
  std::array<double, 22> cam{};
  cam[10] = 0.0003;
  double residual = 0;
  prior(cam.data(), &residual);
  EXPECT_DOUBLE_EQ(residual, 1);
}

// A rolling-shutter observation with distortion and a radial table: the
// blocks of the derivative checks.
struct DerivativeSample {
  std::array<double, 22> cam{};
  Vec3d w, c{10, 20, 100}, x{40, 60, 5};
  std::array<double, 6> m{0.3, -0.2, 0.1, 0.002, 0.001, -0.003};
  double* blocks[5] = {w.data(), c.data(), cam.data(), x.data(), m.data()};

  DerivativeSample() {
    AtCamera camera = testing::TestCamera();
    camera.params.k1 = -0.05;
    camera.params.p2 = 0.001;
    camera.params.radialStep = 0.06;
    for (int i = 0; i < 12; ++i) camera.params.radialNodes[i] = 0.0001 * i;
    cam = Block(camera.params);
    w = AngleAxis(Multiply(AngleAxisToRotation({0.02, -0.01, 0.3}), testing::NadirRotation()));
  }
  DerivativeSample(const DerivativeSample&) = delete;
  DerivativeSample& operator=(const DerivativeSample&) = delete;
};

// The row time comes from the measured row and stays there: an observation on
// the middle row is a plain reprojection whatever the motion, one on the first
// row sees the pose half a readout before the middle, one on the last row half
// a readout after it; the translation moves the ray's origin in the block
// frame, the rotation turns the camera frame after the attitude.
TEST(CostFunctions, RollingShutterPoseAtTheMeasuredRow) {
  std::array<double, 22> cam{};
  cam[0] = 1000;
  cam[1] = 500;
  cam[2] = 400;
  const double height = 800;
  const Mat9 nadir = testing::NadirRotation();
  const Vec3d w = AngleAxis(nadir);
  const double centre[3] = {0, 0, 100};
  const double point[3] = {4, -3, 0};
  const double motion[6] = {5, 2, 0, 0.01, 0.02, 0.03};
  double plain[2];
  const costs::ReprojectionCost frame{0, 0, 1.0, 0.0};
  frame(w.data(), centre, cam.data(), point, plain);
  const auto rolling = [&](double row, const double* m, double* r) {
    const costs::RollingShutterCost cost{0, row, 1.0, 0.0, row / height - 0.5};
    return cost(w.data(), centre, cam.data(), point, m, r);
  };
  // The middle row: the motion has no effect, the residuals are those of the
  // reprojection (the column, and the row less the observed one).
  double r[2];
  ASSERT_TRUE(rolling(height / 2, motion, r));
  EXPECT_DOUBLE_EQ(r[0], plain[0]);
  EXPECT_DOUBLE_EQ(r[1], plain[1] - height / 2);
  // A zero motion on any row: the reprojection too.
  const double still[6] = {0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(rolling(37, still, r));
  EXPECT_DOUBLE_EQ(r[0], plain[0]);
  EXPECT_DOUBLE_EQ(r[1], plain[1] - 37);
  // Row 0 and the last row: the centre at C - 0.5 m and C + 0.5 m of the
  // translation, in block axes (the rotation left out here).
  const double shift[6] = {5, 2, 0, 0, 0, 0};
  for (const double row : {0.0, height}) {
    SCOPED_TRACE(row);
    const double tau = row / height - 0.5;
    const double moved[3] = {centre[0] + tau * 5, centre[1] + tau * 2, centre[2]};
    double want[2];
    frame(w.data(), moved, cam.data(), point, want);
    ASSERT_TRUE(rolling(row, shift, r));
    EXPECT_NEAR(r[0], want[0], 1e-9);
    EXPECT_NEAR(r[1], want[1] - row, 1e-9);
  }
  // A turn of 0.01 rad about the viewing axis over the readout: 0.005 rad at
  // the last row, -0.005 rad at the first, after the attitude.
  const double turn[6] = {0, 0, 0, 0, 0, 0.01};
  for (const double row : {0.0, height}) {
    SCOPED_TRACE(row);
    const double angle = row > 0 ? 0.005 : -0.005;
    const Vec3d turned = AngleAxis(Multiply(AngleAxisToRotation({0, 0, angle}), nadir));
    double want[2];
    frame(turned.data(), centre, cam.data(), point, want);
    ASSERT_TRUE(rolling(row, turn, r));
    EXPECT_NEAR(r[0], want[0], 1e-9);
    EXPECT_NEAR(r[1], want[1] - row, 1e-9);
  }
}

TEST(CostFunctions, DualNumbersAgreeWithFiniteDifferences) {
  DerivativeSample sample;
  double** blocks = sample.blocks;
  ceres::AutoDiffCostFunction<costs::RollingShutterCost, 2, 3, 3, 22, 3, 6> cost(
      new costs::RollingShutterCost{620, 410, 2.0, 20e-6, 0.3});
  const int sizes[5] = {3, 3, 22, 3, 6};
  double residual[2];
  std::array<std::vector<double>, 5> jac;
  double* jacobians[5];
  for (int b = 0; b < 5; ++b) {
    jac[b].resize(2 * sizes[b]);
    jacobians[b] = jac[b].data();
  }
  ASSERT_TRUE(cost.Evaluate(blocks, residual, jacobians));
  for (int b = 0; b < 5; ++b)
    for (int k = 0; k < sizes[b]; ++k) {
      if (b == 2 && k == 9) continue;  // the table step carries no derivative
      const double h = std::max(1e-6, 1e-7 * std::fabs(blocks[b][k]));
      const double keep = blocks[b][k];
      double plus[2], minus[2];
      blocks[b][k] = keep + h;
      cost.Evaluate(blocks, plus, nullptr);
      blocks[b][k] = keep - h;
      cost.Evaluate(blocks, minus, nullptr);
      blocks[b][k] = keep;
      for (int r = 0; r < 2; ++r) {
        const double numeric = (plus[r] - minus[r]) / (2 * h);
        EXPECT_NEAR(jac[b][r * sizes[b] + k], numeric, 1e-4 * std::max(1.0, std::fabs(numeric))) << b << " " << k;
      }
    }
}

// Only the kept columns seeded: each comes out as in the full evaluation, bit
// for bit, whatever the width of the dual numbers.
TEST(CostFunctions, KeptColumnsEqualTheFullEvaluation) {
  DerivativeSample sample;
  double** blocks = sample.blocks;
  const int sizes[5] = {3, 3, 22, 3, 6};
  const std::vector<int> all3{0, 1, 2}, none, classic{0, 1, 2, 3, 4, 5, 6, 7, 8}, focal{0, 1, 2}, axis{0, 2},
      six{0, 1, 2, 3, 4, 5};
  std::vector<int> table{0, 1, 2, 3, 4, 5, 6, 7, 8};
  for (int k = 10; k < 22; ++k) table.push_back(k);
  // rotation, centre, camera, point (and motion): the stages' usual sets.
  const std::vector<std::array<const std::vector<int>*, 5>> cases{
      {&all3, &all3, &none, &all3, &six},    {&all3, &all3, &focal, &all3, &none},
      {&all3, &all3, &classic, &all3, &six}, {&none, &axis, &classic, &all3, &six},
      {&all3, &all3, &table, &all3, &six},   {&none, &none, &none, &none, &none}};
  const auto check = [&](const ceres::CostFunction& full, const KeptColumns& kept, int count,
                         const std::array<const std::vector<int>*, 5>& columns) {
    double residual[2], want[2];
    std::array<std::vector<double>, 5> jac;
    double* jacobians[5];
    for (int b = 0; b < count; ++b) {
      jac[b].resize(2 * sizes[b]);
      jacobians[b] = jac[b].data();
    }
    ASSERT_TRUE(full.Evaluate(blocks, want, jacobians));
    std::vector<double> out(2 * 37);
    ASSERT_TRUE(kept.Evaluate(blocks, columns.data(), residual, out.data()));
    EXPECT_EQ(residual[0], want[0]);
    EXPECT_EQ(residual[1], want[1]);
    const double* at = out.data();
    for (int b = 0; b < count; ++b) {
      const int n = static_cast<int>(columns[b]->size());
      for (int r = 0; r < 2; ++r)
        for (int k = 0; k < n; ++k) EXPECT_EQ(at[r * n + k], jac[b][r * sizes[b] + (*columns[b])[k]]) << b << " " << k;
      at += 2 * n;
    }
  };
  const costs::RollingShutterCost rolling{620, 410, 2.0, 20e-6, 0.3};
  const costs::ReprojectionCost frame{620, 410, 2.0, 20e-6};
  ceres::AutoDiffCostFunction<costs::RollingShutterCost, 2, 3, 3, 22, 3, 6> fullRolling(
      new costs::RollingShutterCost(rolling));
  ceres::AutoDiffCostFunction<costs::ReprojectionCost, 2, 3, 3, 22, 3> fullFrame(new costs::ReprojectionCost(frame));
  const KeptAutoDiff<costs::RollingShutterCost, 2, 3, 3, 22, 3, 6> keptRolling(rolling);
  const KeptAutoDiff<costs::ReprojectionCost, 2, 3, 3, 22, 3> keptFrame(frame);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    check(fullRolling, keptRolling, 5, cases[i]);
    check(fullFrame, keptFrame, 4, cases[i]);
  }
}

TEST(CostFunctions, ImuAndPriors) {
  const Mat9 a = Multiply(AngleAxisToRotation({0.1, 0.2, -0.3}), testing::NadirRotation());
  costs::ImuCost imu;
  const Mat9 at = Transpose(a);
  for (int i = 0; i < 9; ++i) imu.imuTransposed[i] = at[i];
  imu.weight[0] = imu.weight[1] = imu.weight[2] = 100;
  double r[3];
  const Vec3d zero{};
  Vec3d w = AngleAxis(a);
  imu(w.data(), zero.data(), r);
  for (double v : r) EXPECT_NEAR(v, 0, 1e-12);
  // A turn of 0.01 about the camera z after A is taken up by that boresight.
  w = AngleAxis(Multiply(AngleAxisToRotation({0, 0, 0.01}), a));
  imu(w.data(), zero.data(), r);
  EXPECT_NEAR(r[2], 1.0, 1e-9);
  const Vec3d boresight = {0, 0, 0.01};
  imu(w.data(), boresight.data(), r);
  for (double v : r) EXPECT_NEAR(v, 0, 1e-12);

  costs::PriorCost<6> prior;
  for (int i = 0; i < 6; ++i) {
    prior.prior[i] = i;
    prior.weight[i] = i < 5 ? 2 : 0;
  }
  const double x[6] = {0, 1, 2, 3, 5, 99};
  double p[6];
  prior(x, p);
  EXPECT_EQ(p[3], 0);
  EXPECT_EQ(p[4], 2);
  EXPECT_EQ(p[5], 0);  // weight 0: free
}

TEST(CostFunctions, GnssCosts) {
  // Camera looking straight down: camera z is the block's -z.
  const Vec3d down = {3.141592653589793, 0, 0};
  const Vec3d centre = {100, 200, 300};
  const Vec3d lever = {0, 0, -1};
  double antenna[3];
  costs::AntennaPosition(centre.data(), down.data(), lever.data(), antenna);
  EXPECT_NEAR(antenna[0], 100, 1e-12);
  EXPECT_NEAR(antenna[1], 200, 1e-12);
  EXPECT_NEAR(antenna[2], 301, 1e-12);

  costs::GnssMountCost mount;
  costs::PositionCost position;
  for (int a = 0; a < 3; ++a) {
    mount.target[a] = position.prior[a] = centre[a] + 0.1 * a;
    mount.weight[a] = position.weight[a] = a == 2 ? 2 : 1;
  }
  const Vec3d noLever{};
  double r1[3], r2[3];
  mount(centre.data(), down.data(), noLever.data(), r1);
  position(centre.data(), r2);
  for (int a = 0; a < 3; ++a) EXPECT_DOUBLE_EQ(r1[a], r2[a]);
  EXPECT_NEAR(r2[2], -0.4, 1e-12);  // weight 2 doubles it

  costs::GnssStripCost strip;
  strip.weight[0] = strip.weight[1] = strip.weight[2] = 1;
  for (int a = 0; a < 3; ++a) strip.target[a] = centre[a];
  const double drift[6] = {0, 0, 0, 1, 0, 0};
  strip.stripTime = 0.5;
  strip(centre.data(), down.data(), noLever.data(), drift, r1);
  EXPECT_DOUBLE_EQ(r1[0], 0.5);
  strip.stripTime = 0;
  strip(centre.data(), down.data(), noLever.data(), drift, r1);
  EXPECT_DOUBLE_EQ(r1[0], 0);

  costs::GnssRigidCost rigid;
  rigid.weight[0] = rigid.weight[1] = rigid.weight[2] = 1;
  const Vec3d p = {100, 0, 0};
  for (int a = 0; a < 3; ++a) rigid.target[a] = p[a];
  const double turn[6] = {0, 0, 0, 0, 0, 0.001};
  rigid(p.data(), down.data(), noLever.data(), turn, r1);  // strip centre at the origin
  EXPECT_NEAR(r1[0], 0, 1e-12);
  EXPECT_NEAR(r1[1], 0.1, 1e-12);
  const double shift[6] = {1, 2, 3, 0, 0, 0};
  rigid(p.data(), down.data(), noLever.data(), shift, r1);
  EXPECT_DOUBLE_EQ(r1[2], 3);
}

}  // namespace
}  // namespace lumetra::at
