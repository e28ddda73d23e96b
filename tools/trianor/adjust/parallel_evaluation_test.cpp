#include "tools/trianor/adjust/parallel_evaluation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <ceres/ceres.h>

#include "tools/trianor/adjust/kept_columns.h"

namespace lumetra::at {
namespace {

// r = (a0 b0 + a1, a1 b1 - a2): every column of a and b matters.
struct Product {
  template <typename T>
  bool operator()(const T* a, const T* b, T* r) const {
    r[0] = a[0] * b[0] + a[1];
    r[1] = a[1] * b[1] - a[2];
    return true;
  }
};

struct Blocks {
  std::vector<std::array<double, 3>> a;
  std::array<double, 2> b{1.5, -0.5};
};

// The slots answer with what the cost itself gives, held columns as zeros; a
// constant block has no Jacobian to answer, and after Stop nothing is answered.
TEST(ParallelEvaluation, SlotsAnswerAsTheCostWouldHeldColumnsZeroAndStopEndsIt) {
  const std::vector<int> held{2};
  for (const int threads : {1, 3}) {
    Blocks v;
    for (int i = 0; i < 700; ++i) v.a.push_back({0.01 * i, 1.0 - 0.002 * i, 0.5 + i});
    ParallelEvaluation evaluation(threads);
    ceres::Problem::Options options;
    options.evaluation_callback = &evaluation;
    ceres::Problem problem(options);
    ceres::AutoDiffCostFunction<Product, 2, 3, 2> reference(new Product);
    std::vector<ceres::CostFunction*> wrapped;
    for (auto& a : v.a) {
      const std::vector<double*> blocks{a.data(), v.b.data()};
      wrapped.push_back(evaluation.Wrap(new ceres::AutoDiffCostFunction<Product, 2, 3, 2>(new Product), blocks));
      problem.AddResidualBlock(wrapped.back(), nullptr, blocks);
    }
    problem.SetManifold(v.a[0].data(), new ceres::SubsetManifold(3, held));
    problem.SetParameterBlockConstant(v.b.data());
    evaluation.Start(problem, [&](const double* block) { return block == v.a[0].data() ? &held : nullptr; });
    EXPECT_EQ(evaluation.ThreadsUsed(), threads);
    ASSERT_EQ(evaluation.SlotCount(), v.a.size());

    evaluation.PrepareForEvaluation(true, true);
    for (std::size_t i = 0; i < v.a.size(); i += 233) {
      const double* parameters[2] = {v.a[i].data(), v.b.data()};
      double r[2], ja[6], want[2], wantJa[6];
      double* jacobians[2] = {ja, nullptr};
      double* wantJacobians[2] = {wantJa, nullptr};
      ASSERT_TRUE(reference.Evaluate(parameters, want, wantJacobians));
      bool result = false;
      ASSERT_TRUE(evaluation.Fetch(i, r, jacobians, result)) << i;
      EXPECT_TRUE(result);
      EXPECT_EQ(r[0], want[0]);
      EXPECT_EQ(r[1], want[1]);
      for (int k = 0; k < 6; ++k) EXPECT_EQ(ja[k], i == 0 && k % 3 == 2 ? 0.0 : wantJa[k]) << i << " " << k;
      double jb[4];
      double* constant[2] = {nullptr, jb};
      EXPECT_FALSE(evaluation.Fetch(i, r, constant, result));
      // Through the wrapper: answered directly, the same numbers.
      EXPECT_TRUE(wrapped[i]->Evaluate(parameters, r, constant));
      EXPECT_EQ(r[0], want[0]);
    }

    // A new point: residuals only until the Jacobians are asked for again.
    for (auto& a : v.a) a[0] += 1;
    evaluation.PrepareForEvaluation(false, true);
    double r[2], ja[6];
    double* jacobians[2] = {ja, nullptr};
    bool result = false;
    EXPECT_FALSE(evaluation.Fetch(5, r, jacobians, result));
    ASSERT_TRUE(evaluation.Fetch(5, r, nullptr, result));
    EXPECT_EQ(r[0], v.a[5][0] * v.b[0] + v.a[5][1]);
    evaluation.PrepareForEvaluation(true, false);
    EXPECT_TRUE(evaluation.Fetch(5, r, jacobians, result));
    EXPECT_EQ(ja[0], v.b[0]);

    evaluation.Stop();
    EXPECT_FALSE(evaluation.Fetch(5, r, nullptr, result));
  }
}

// r = (a0 b0 + a1 - b1 b3, a1 b2 - a2 b3 + b1) - target.
struct Shared {
  double target[2];
  template <typename T>
  bool operator()(const T* a, const T* b, T* r) const {
    r[0] = a[0] * b[0] + a[1] - b[1] * b[3] - target[0];
    r[1] = a[1] * b[2] - a[2] * b[3] + b[1] - target[1];
    return true;
  }
};

// The problem around the shared block b, given to it whole or as its free
// values only.
struct SharedBlockProblem {
  std::array<double, 4> b{1.2, 0.4, 0.8, -0.3};
  std::array<double, 3> bFree{b[0], b[2], b[3]};
  ParallelEvaluation evaluation;
  ceres::Problem problem;
  double* bBlock = b.data();

  SharedBlockProblem(int threads, bool reduce, const std::vector<int>& free)
      : evaluation(threads), problem(Options(&evaluation)) {
    if (!reduce) return;
    evaluation.Reduce(bFree.data(), b.data(), 4, free);
    bBlock = bFree.data();
  }
  static ceres::Problem::Options Options(ceres::EvaluationCallback* callback) {
    ceres::Problem::Options options;
    options.evaluation_callback = callback;
    return options;
  }
};

// A block given to the problem as its free values only solves to the same
// numbers, bit for bit, as the whole block with the others held by a subset
// manifold, and the problem's own evaluation of a residual block after the
// solve gives the same Jacobian on the free values.
TEST(ParallelEvaluation, ReducedBlockSolvesAsTheWholeBlockWithAManifold) {
  const std::vector<int> held{1};
  const std::vector<int> free{0, 2, 3};
  for (const int threads : {1, 3}) {
    std::vector<double> results[2];
    double jacobian[2][6] = {};
    int iterations[2] = {};
    for (const bool reduce : {false, true}) {
      std::vector<std::array<double, 3>> a;
      for (int i = 0; i < 600; ++i) a.push_back({0.3 + 0.001 * i, 1.0 - 0.002 * i, 0.5 + 0.01 * i});
      SharedBlockProblem p(threads, reduce, free);
      std::array<double, 4>& b = p.b;
      ParallelEvaluation& evaluation = p.evaluation;
      ceres::Problem& problem = p.problem;
      double* bBlock = p.bBlock;
      std::vector<ceres::ResidualBlockId> ids;
      for (std::size_t i = 0; i < a.size(); ++i) {
        auto* f = new Shared{{std::sin(0.1 * i), std::cos(0.07 * i)}};
        const std::vector<double*> blocks{a[i].data(), bBlock};
        ids.push_back(problem.AddResidualBlock(
            evaluation.Wrap(new ceres::AutoDiffCostFunction<Shared, 2, 3, 4>(f), blocks), nullptr, blocks));
      }
      if (!reduce) problem.SetManifold(b.data(), new ceres::SubsetManifold(4, held));
      evaluation.Start(problem, [&](const double* block) { return block == b.data() ? &held : nullptr; });
      ceres::Solver::Options solver;
      solver.linear_solver_type = ceres::DENSE_SCHUR;
      solver.max_num_iterations = 8;
      solver.function_tolerance = 0;
      solver.gradient_tolerance = 0;
      solver.parameter_tolerance = 0;
      ceres::Solver::Summary summary;
      ceres::Solve(solver, &problem, &summary);
      evaluation.Stop();
      evaluation.Expand();
      iterations[reduce] = static_cast<int>(summary.iterations.size());
      for (const auto& v : a) results[reduce].insert(results[reduce].end(), v.begin(), v.end());
      results[reduce].insert(results[reduce].end(), b.begin(), b.end());
      results[reduce].push_back(summary.final_cost);

      double r[2], ja[6], jb[8];
      double* jacobians[2] = {ja, jb};
      double cost = 0;
      ASSERT_TRUE(problem.EvaluateResidualBlock(ids[7], false, &cost, r, jacobians));
      std::copy_n(jb, 6, jacobian[reduce]);
    }
    EXPECT_GT(iterations[0], 2);
    EXPECT_EQ(iterations[0], iterations[1]) << threads << " threads";
    ASSERT_EQ(results[0].size(), results[1].size());
    for (std::size_t k = 0; k < results[0].size(); ++k) EXPECT_EQ(results[0][k], results[1][k]) << k;
    // The manifold's Jacobian on the tangent (free) values, row-major 2 x 3.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(jacobian[0][k], jacobian[1][k]) << k;
  }
}

// The kept form, counting its calls.
class CountedKept final : public KeptColumns {
 public:
  explicit CountedKept(int& calls) : calls_(calls), inner_(Shared{{0.25, -0.5}}) {}
  bool Evaluate(double const* const* parameters, const std::vector<int>* const* columns, double* residuals,
                double* kept) const override {
    ++calls_;
    return inner_.Evaluate(parameters, columns, residuals, kept);
  }

 private:
  int& calls_;
  KeptAutoDiff<Shared, 2, 3, 4> inner_;
};

// After the solve a wrapped cost with a kept form answers a request for
// Jacobians through that form (on whole and on reduced blocks alike), with
// the numbers of the cost itself; residuals alone come from the cost.
TEST(ParallelEvaluation, DirectJacobiansComeFromTheKeptForm) {
  for (const bool reduce : {false, true}) {
    std::array<double, 3> a{0.7, -0.2, 1.1};
    const std::vector<int> free{0, 2, 3};
    SharedBlockProblem p(2, reduce, free);
    ParallelEvaluation& evaluation = p.evaluation;
    ceres::Problem& problem = p.problem;
    const std::array<double, 4>& b = p.b;
    double* bBlock = p.bBlock;
    int calls = 0;
    const std::vector<double*> blocks{a.data(), bBlock};
    const ceres::ResidualBlockId id = problem.AddResidualBlock(
        evaluation.Wrap(new ceres::AutoDiffCostFunction<Shared, 2, 3, 4>(new Shared{{0.25, -0.5}}), blocks,
                        std::make_unique<CountedKept>(calls)),
        nullptr, blocks);
    evaluation.Start(problem, [](const double*) { return nullptr; });
    evaluation.Stop();

    double r[2], ja[6], jb[8], cost = 0;
    double* jacobians[2] = {ja, jb};
    ASSERT_TRUE(problem.EvaluateResidualBlock(id, false, &cost, r, jacobians));
    EXPECT_EQ(calls, 1);
    ceres::AutoDiffCostFunction<Shared, 2, 3, 4> reference(new Shared{{0.25, -0.5}});
    const double* parameters[2] = {a.data(), b.data()};
    double want[2], wantA[6], wantB[8];
    double* wantJacobians[2] = {wantA, wantB};
    ASSERT_TRUE(reference.Evaluate(parameters, want, wantJacobians));
    EXPECT_EQ(r[0], want[0]);
    EXPECT_EQ(r[1], want[1]);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(ja[k], wantA[k]) << k;
    const int columns = reduce ? 3 : 4;
    for (int row = 0; row < 2; ++row)
      for (int c = 0; c < columns; ++c)
        EXPECT_EQ(jb[row * columns + c], wantB[row * 4 + (reduce ? free[c] : c)]) << reduce << " " << row << c;

    ASSERT_TRUE(problem.EvaluateResidualBlock(id, false, &cost, r, nullptr));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r[0], want[0]);
  }
}

}  // namespace
}  // namespace lumetra::at
