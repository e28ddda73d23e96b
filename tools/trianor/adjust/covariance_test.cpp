// The covariance of a problem small enough to work out by hand: a block x of
// three values and a point p, with residuals p - x, p and x (unit weights).
// The normal matrix in (x, p) is [[2I, -I], [-I, 2I]]; eliminating p leaves
// 2I - I (2I)^-1 I = 1.5 I, so the covariance of x is sigma0^2 / 1.5 I.
#include "tools/trianor/adjust/covariance.h"

#include <ceres/ceres.h>
#include <gtest/gtest.h>

#include "tools/trianor/adjust/cost_functions.h"

namespace lumetra::at {
namespace {

struct Difference {
  template <typename T>
  bool operator()(const T* x, const T* p, T* r) const {
    for (int i = 0; i < 3; ++i) r[i] = p[i] - x[i];
    return true;
  }
};

struct HandProblem {
  double x[3] = {1, 2, 3};
  double p[3] = {0.5, 0.5, 0.5};
  ceres::Problem problem;
  ParameterRegistry registry;

  HandProblem() {
    auto* prior = new costs::PriorCost<3>;
    auto* position = new costs::PositionCost;
    for (int i = 0; i < 3; ++i) prior->weight[i] = position->weight[i] = 1;
    problem.AddResidualBlock(new ceres::AutoDiffCostFunction<costs::PriorCost<3>, 3, 3>(prior), nullptr, x);
    problem.AddResidualBlock(new ceres::AutoDiffCostFunction<costs::PositionCost, 3, 3>(position), nullptr, p);
    problem.AddResidualBlock(new ceres::AutoDiffCostFunction<Difference, 3, 3, 3>(new Difference), nullptr, x, p);
    registry.points.insert(p);
    registry.Register(x, 3);
  }
};

TEST(Covariance, MatchesTheHandCalculation) {
  HandProblem hand;
  EXPECT_EQ(hand.registry.AssignOffsets(hand.problem), 3);
  Eigen::MatrixXd c;
  std::string message;
  ASSERT_TRUE(ComputeCovariance(hand.problem, hand.registry, 3, 2.0, c, message)) << message;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(c(i, j), i == j ? 4.0 / 1.5 : 0.0, 1e-12);
  // sigma0 0: computed, and zero everywhere.
  ASSERT_TRUE(ComputeCovariance(hand.problem, hand.registry, 3, 0.0, c, message));
  EXPECT_EQ(c.norm(), 0);
}

TEST(Covariance, HeldValuesLimitAndSingularSystem) {
  HandProblem hand;
  hand.problem.SetManifold(hand.x, new ceres::SubsetManifold(3, {1}));
  hand.registry.blocks[hand.x].held = {1};
  hand.registry.AssignOffsets(hand.problem);
  Eigen::MatrixXd c;
  std::string message;
  ASSERT_TRUE(ComputeCovariance(hand.problem, hand.registry, 3, 1.0, c, message)) << message;
  EXPECT_NEAR(c(0, 0), 1 / 1.5, 1e-12);
  EXPECT_EQ(c(1, 1), 0);
  EXPECT_EQ(c(0, 1), 0);
  EXPECT_FALSE(ComputeCovariance(hand.problem, hand.registry, 2, 1.0, c, message));
  EXPECT_EQ(message, "covariance not computed: 3 parameters (limit 2)");

  // Without its own prior, x is fixed by nothing but the point: p - x with p
  // free leaves x undetermined.
  double x[3] = {0, 0, 0}, p[3] = {0, 0, 0};
  ceres::Problem loose;
  loose.AddResidualBlock(new ceres::AutoDiffCostFunction<Difference, 3, 3, 3>(new Difference), nullptr, x, p);
  ParameterRegistry registry;
  registry.points.insert(p);
  registry.Register(x, 3);
  registry.AssignOffsets(loose);
  EXPECT_FALSE(ComputeCovariance(loose, registry, 100, 1.0, c, message));
  EXPECT_EQ(message, "covariance not computed: the normal system is singular (datum not defined?)");
}

}  // namespace
}  // namespace lumetra::at
