// The hand-written reprojection Jacobians against automatic differentiation of
// the same residuals: every camera value, the radial table, refraction, poses
// near and far from the identity, partial column lists, and rolling-shutter
// motions (none, small, large) at the measured and at the predicted row.
#include "tools/trianor/adjust/reprojection_jacobian.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/trianor/adjust/kept_columns.h"

namespace lumetra::at {
namespace {

// One geometry to compare both differentiators at. The table flag turns the radial table on, and
// the tolerance loosens where the automatic derivative is itself the less accurate one.
struct Case {
  const char* name;
  std::array<double, 3> rotation;
  double refraction;
  bool table;
  std::array<double, 3> point;
  double tolerance;  // against the largest derivative
};

// The analytic residuals are the cost's on doubles exactly; the Jacobians
// agree with the automatic ones within `tolerance` of the largest derivative.
void ExpectAgreement(const KeptColumns& automatic, const KeptColumns& analytic, const double* const* parameters,
                     const std::vector<int>* const* sets, const double* residualsOnDoubles, double tolerance) {
  // Counts the kept columns over all blocks. A null set ends the list, so three-block costs pass a
  // null fourth entry; with four blocks the bound on b ends it. An empty set is not null: it adds
  // no columns and the count goes on.
  std::size_t n = 0;
  for (int b = 0; b < 4 && sets[b]; ++b) n += sets[b]->size();
  // Two residual rows times n kept columns; both evaluators must lay them out in the same order,
  // since they are compared index by index.
  std::vector<double> ra(2), rb(2), ja(2 * n), jb(2 * n);
  ASSERT_TRUE(automatic.Evaluate(parameters, sets, ra.data(), ja.data()));
  ASSERT_TRUE(analytic.Evaluate(parameters, sets, rb.data(), jb.data()));
  for (int r = 0; r < 2; ++r) {
    // Exact equality is intended here, because the analytic residuals must be those of the cost on
    // doubles. The automatic ones go through dual numbers, so the next check allows them rounding.
    EXPECT_EQ(rb[r], residualsOnDoubles[r]);
    EXPECT_NEAR(ra[r], rb[r], 1e-9 * (1 + std::fabs(ra[r])));
  }
  // Starting at 1 keeps the bound from vanishing when every derivative is small. With a largest
  // derivative of 2000 and a tolerance of 1e-10, entries may differ by 2e-7.
  double scale = 1;
  for (const double v : ja) scale = std::max(scale, std::fabs(v));
  for (std::size_t k = 0; k < 2 * n; ++k) EXPECT_NEAR(ja[k], jb[k], tolerance * scale) << k;
}

TEST(ReprojectionJacobian, AgreesWithAutomaticDifferentiation) {
  const Case cases[] = {
      {"nadir, plain lens", {3.1, 0.02, -0.01}, 0, false, {40, 60, 5}, 1e-10},
      {"nadir, refraction and table", {3.1, 0.02, -0.01}, 30e-6, true, {-80, 10, -3}, 1e-10},
      // At nanoradians the automatic derivative comes from the solver
      // library's first-order rotation, off by about the angle.
      {"near identity", {1e-9, -2e-9, 5e-10}, 0, true, {10, -20, 600}, 1e-8},
      {"small angle", {2e-3, 1e-3, -3e-3}, 30e-6, true, {-30, 45, 620}, 1e-10},
      {"oblique", {0.4, -0.7, 0.2}, 0, true, {150, -90, 400}, 1e-10},
  };
  // Entries past the first nine stay zero unless a case fills the table.
  std::array<double, 22> camera{};
  const double values[9] = {1000, 500, 400, -0.05, 0.01, -0.002, 0.001, -0.0005, 0.01};
  for (int k = 0; k < 9; ++k) camera[k] = values[k];
  // Indices count within a block: in the pose, 0 to 2 are the rotation and 3 to 5 the centre, so
  // centreAxis keeps one centre coordinate and all3 keeps the rotation alone.
  const std::vector<int> all3{0, 1, 2}, some3{1}, all6{0, 1, 2, 3, 4, 5}, centreAxis{4}, none{};
  std::vector<int> allCamera, someCamera{0, 3, 4, 8, 9, 10, 11, 13};
  for (int k = 0; k < 22; ++k) allCamera.push_back(k);
  // Three blocks; the fourth entry ends the list.
  const std::vector<int>* columnSets[][4] = {{&all6, &allCamera, &all3, nullptr},
                                             {&centreAxis, &someCamera, &all3, nullptr},
                                             {&all3, &none, &some3, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Step and nodes are written in every case, zeros included, because the camera array is shared
    // and would otherwise carry the table of the case before.
    camera[costs::kRadialStepIndex] = c.table ? 0.05 : 0;
    // The nodes run from -0.001 at i = 0 through 0 at i = 5 to 0.0012 at i = 11, so both signs are
    // met.
    for (int i = 0; i < 12; ++i) camera[costs::kFirstNodeIndex + i] = c.table ? 0.0002 * (i - 5) : 0;
    // The centre above the point's ground, the view along the rotation's z.
    const double centre[3] = {c.point[0] + 12, c.point[1] - 7, c.point[2] > 300 ? 0.0 : 300.0};
    const double observed[2] = {480, 430};
    const costs::ReprojectionCost cost{observed[0], observed[1], 0.7, c.refraction};
    const double pose[6] = {c.rotation[0], c.rotation[1], c.rotation[2], centre[0], centre[1], centre[2]};
    const double* parameters[3] = {pose, camera.data(), c.point.data()};
    const KeptAutoDiff<costs::OnPose<costs::ReprojectionCost>, 2, 6, 22, 3> automatic({cost});
    const ReprojectionJacobian analytic(cost);
    for (const auto& sets : columnSets) {
      double residualsOnDoubles[2];
      // The cost takes rotation and centre through separate pointers, while the evaluators take
      // one block of six; this call gives the reference residuals without any differentiation.
      cost(pose, centre, camera.data(), c.point.data(), residualsOnDoubles);
      ExpectAgreement(automatic, analytic, parameters, sets, residualsOnDoubles, c.tolerance);
    }
  }
}

TEST(RollingShutterJacobian, AgreesWithAutomaticDifferentiation) {
  struct Motion {
    const char* name;
    std::array<double, 6> motion;
  };
  // At rest the motion is zero but its six columns are still compared, so derivatives with respect
  // to a vanishing motion are covered too.
  const Motion motions[] = {
      {"at rest", {0, 0, 0, 0, 0, 0}},
      {"drone speed", {0.3, -0.2, 0.05, 4e-4, -6e-4, 2e-4}},
      {"fast turn", {2.5, 1.0, -0.4, 0.02, 0.015, -0.03}},
  };
  const double rotations[][3] = {{3.1, 0.02, -0.01}, {0.4, -0.7, 0.2}};
  std::array<double, 22> camera{};
  const double values[9] = {1000, 500, 400, -0.05, 0.01, -0.002, 0.001, -0.0005, 0.01};
  for (int k = 0; k < 9; ++k) camera[k] = values[k];
  camera[costs::kRadialStepIndex] = 0.05;
  for (int i = 0; i < 12; ++i) camera[costs::kFirstNodeIndex + i] = 0.0002 * (i - 5);
  const std::vector<int> all3{0, 1, 2}, some3{1}, all6{0, 1, 2, 3, 4, 5}, some6{1, 3, 5}, none{};
  std::vector<int> allCamera, someCamera{0, 1, 2, 3, 4, 5, 6, 7};
  for (int k = 0; k < 22; ++k) allCamera.push_back(k);
  // Here the fourth entry is the motion block. The rows keep 37, 17 and 7 columns, the last with
  // camera and motion both held.
  const std::vector<int>* columnSets[][4] = {{&all6, &allCamera, &all3, &all6},
                                             {&some6, &someCamera, &all3, &some6},
                                             {&all6, &none, &some3, &none}};
  const double point[3] = {40, 60, 5};
  for (const Motion& m : motions)
    for (const auto& rotation : rotations)
      for (const double refraction : {0.0, 30e-6}) {
          SCOPED_TRACE(std::string(m.name) + (refraction != 0 ? ", refraction" : ""));
          // The first rotation looks down, so its centre stands above the point; the second looks
          // up, so its centre goes below. Either way the point lies in front of the camera.
          const double centre[3] = {point[0] + 12, point[1] - 7, rotation[0] > 3 ? 300.0 : -300.0};
          // The last value places row 430 of 800 relative to the middle row: 430 / 800 - 0.5 =
          // 0.0375.
          const costs::RollingShutterCost cost{480, 430, 0.7, refraction, 430.0 / 800 - 0.5};
          const double pose[6] = {rotation[0], rotation[1], rotation[2], centre[0], centre[1], centre[2]};
          const double* parameters[4] = {pose, camera.data(), point, m.motion.data()};
          const KeptAutoDiff<costs::OnPose<costs::RollingShutterCost>, 2, 6, 22, 3, 6> automatic({cost});
          const RollingShutterJacobian analytic(cost);
          for (const auto& sets : columnSets) {
            double residualsOnDoubles[2];
            cost(pose, centre, camera.data(), point, m.motion.data(), residualsOnDoubles);
            ExpectAgreement(automatic, analytic, parameters, sets, residualsOnDoubles, 1e-10);
          }
        }
}

}  // namespace
}  // namespace lumetra::at
