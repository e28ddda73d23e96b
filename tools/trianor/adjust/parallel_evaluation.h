// The residuals and Jacobians of the adjustment's many observations, computed
// over the run's threads while the solver itself stays on one.
//
// The solver announces every new evaluation point before it asks for any
// residual block; at that moment every wrapped block is evaluated at once, each
// into its own slot, and the solver's later calls only copy the slot. A slot is
// made by the same code from the same numbers whatever thread makes it, and
// every sum stays in the solver's own order, so a solve gives the same numbers
// bit for bit on any thread count (and the same as evaluating on one thread).
//
// A Jacobian is kept only for the columns the solver can move: none for a
// constant block, the free ones of a partly held block. A cost given with its
// KeptColumns form computes only those columns. Outside a solve (after
// Stop) and for any request the slots cannot answer, a wrapped block is
// evaluated directly: by its KeptColumns form on the requested blocks when it
// has one (the covariance then sees the derivatives the solve saw).
//
// A partly held block may also be given to the problem as its free values only
// (Reduce): the solver then sees a smaller block of its own, with no manifold
// to apply at every residual, while the costs still see the whole block. The
// numbers are those of the whole block with its held values fixed by a subset
// manifold: the solver's Jacobian and step are the same columns either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <ceres/cost_function.h>
#include <ceres/evaluation_callback.h>

#include "tools/trianor/adjust/kept_columns.h"

namespace ceres {
class Problem;
}

namespace lumetra::at {

class ParallelEvaluation final : public ceres::EvaluationCallback {
 public:
  explicit ParallelEvaluation(int threads) : threads_(threads) {}

  // A cost for AddResidualBlock that owns `inner` and evaluates it over
  // `blocks` (the same pointers, in the same order, as given to the problem).
  // `kept`, when given, is the same cost computing the kept columns only.
  ceres::CostFunction* Wrap(ceres::CostFunction* inner, const std::vector<double*>& blocks,
                            std::unique_ptr<const KeptColumns> kept = nullptr);

  // The problem holds `free`, the values `columns` (rising) of the `size`
  // values at `whole`; a cost wrapped over `free` sees `whole`, its other values
  // as `whole` holds them. Before any Wrap that names `free`; both stay in place
  // until the evaluation is destroyed.
  void Reduce(double* free, double* whole, int size, std::vector<int> columns);
  // Copies every reduced block's free values into its whole block.
  void Expand() const;

  // Once the problem is complete and just before the solve: lays out the slots.
  // `held(block)` gives the held indices of a partly held block (null: none).
  void Start(const ceres::Problem& problem, const std::function<const std::vector<int>*(const double*)>& held);
  // After the solve: every later evaluation goes straight to the cost.
  void Stop() { active_ = false; }

  void PrepareForEvaluation(bool jacobians, bool newPoint) override;

  // Filled from the slot: residuals and every requested Jacobian. False when the
  // slot cannot answer the request and the cost must be evaluated directly;
  // `result` is then untouched.
  bool Fetch(std::size_t slot, double* residuals, double** jacobians, bool& result) const;

  // The cost of a slot evaluated at `parameters` (the problem's blocks), as the
  // solver asks for it when the slot cannot answer.
  bool EvaluateDirect(std::size_t slot, double const* const* parameters, double* residuals,
                      double** jacobians) const;

  std::size_t SlotCount() const { return slots_.size(); }
  int ThreadsUsed() const { return used_; }

 private:
  static constexpr int kMaxBlocks = 6;

  struct Reduced {
    double* free = nullptr;
    double* whole = nullptr;
    int size = 0;
    std::vector<int> columns;
  };

  struct Slot {
    const ceres::CostFunction* inner = nullptr;
    const KeptColumns* kept = nullptr;
    const double* values[kMaxBlocks] = {};  // the whole blocks the cost sees
    int sizes[kMaxBlocks] = {};
    const Reduced* reduced[kMaxBlocks] = {};  // set: the solver sees the free values only
    // The kept columns of each block, shared by every slot of that block; empty
    // for a block the solver does not move.
    const std::vector<int>* columns[kMaxBlocks] = {};
    int blocks = 0;
    int residuals = 0;
    std::size_t offset = 0;  // into values_: residuals, then each kept Jacobian
  };

  // What the solver's request for a slot reads, in a short record of its own:
  // the solver asks for the slots one after the other, many times a solve,
  // and the slot itself and its blocks' column lists lie all over memory.
  struct Answer {
    std::size_t offset = 0;
    std::int32_t residuals = 0;
    std::int8_t blocks = 0;
    bool ok = false;             // the cost's own answer at this point
    bool jacobiansKept = false;  // every dropped column finite: the kept ones answer
    bool spread = false;         // a block keeps some of the columns it presents: zeros between
    std::uint8_t kept[kMaxBlocks] = {};  // the kept columns of each block
  };

  void EvaluateAll(bool jacobians);

  int threads_;
  int used_ = 1;
  bool active_ = false;
  bool residualsReady_ = false;
  bool jacobiansReady_ = false;
  std::size_t scratchSize_ = 0;
  std::vector<Slot> slots_;
  std::vector<Answer> answers_;  // one per slot
  std::vector<std::unique_ptr<Reduced>> reduced_;
  std::unordered_map<const double*, const Reduced*> reducedOf_;  // by the free block
  std::unordered_map<const double*, std::vector<int>> columns_;
  std::vector<double> values_;
};

}  // namespace lumetra::at
