#include "tools/trianor/adjust/parallel_evaluation.h"

#include <algorithm>
#include <cmath>

#include <ceres/problem.h>

#include "base/parallel_for.h"

namespace lumetra::at {

namespace {

constexpr std::size_t kMaxBlocks = 8;
constexpr std::size_t kSlotsPerTask = 256;

class SlotCost final : public ceres::CostFunction {
 public:
  SlotCost(const ParallelEvaluation& evaluation, std::size_t slot, ceres::CostFunction* inner)
      : evaluation_(evaluation), slot_(slot), inner_(inner) {
    set_num_residuals(inner->num_residuals());
    *mutable_parameter_block_sizes() = inner->parameter_block_sizes();
  }

  bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override {
    bool result = false;
    if (evaluation_.Fetch(slot_, residuals, jacobians, result)) return result;
    return inner_->Evaluate(parameters, residuals, jacobians);
  }

 private:
  const ParallelEvaluation& evaluation_;
  std::size_t slot_;
  std::unique_ptr<ceres::CostFunction> inner_;
};

}  // namespace

ceres::CostFunction* ParallelEvaluation::Wrap(ceres::CostFunction* inner, const std::vector<double*>& blocks) {
  const std::vector<std::int32_t>& sizes = inner->parameter_block_sizes();
  if (blocks.size() != sizes.size() || blocks.size() > kMaxBlocks) return inner;
  Slot slot;
  slot.inner = inner;
  slot.residuals = inner->num_residuals();
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    Block block;
    block.values = blocks[b];
    block.size = sizes[b];
    slot.blocks.push_back(std::move(block));
  }
  slots_.push_back(std::move(slot));
  return new SlotCost(*this, slots_.size() - 1, inner);
}

void ParallelEvaluation::Start(const ceres::Problem& problem,
                               const std::function<const std::vector<int>*(const double*)>& held) {
  std::size_t offset = 0;
  scratchSize_ = 0;
  for (Slot& slot : slots_) {
    slot.offset = offset;
    offset += static_cast<std::size_t>(slot.residuals);
    std::size_t all = 0;
    for (Block& block : slot.blocks) {
      all += static_cast<std::size_t>(block.size);
      block.columns.clear();
      block.stored = problem.HasParameterBlock(block.values) && !problem.IsParameterBlockConstant(block.values);
      if (block.stored) {
        const std::vector<int>* h = held(block.values);
        for (int k = 0; k < block.size; ++k)
          if (!h || std::find(h->begin(), h->end(), k) == h->end()) block.columns.push_back(k);
        block.stored = !block.columns.empty();
      }
      block.offset = offset;
      offset += static_cast<std::size_t>(slot.residuals) * block.columns.size();
    }
    scratchSize_ = std::max(scratchSize_, static_cast<std::size_t>(slot.residuals) * all);
  }
  values_.assign(offset, 0.0);
  used_ = static_cast<int>(base::ResolveThreadCount(threads_ > 0 ? static_cast<unsigned>(threads_) : 0u));
  active_ = true;
  residualsReady_ = false;
  jacobiansReady_ = false;
}

void ParallelEvaluation::PrepareForEvaluation(bool jacobians, bool newPoint) {
  if (!active_) return;
  if (newPoint) residualsReady_ = jacobiansReady_ = false;
  if (jacobians ? jacobiansReady_ : residualsReady_) return;
  EvaluateAll(jacobians);
  residualsReady_ = true;
  jacobiansReady_ = jacobians;
}

void ParallelEvaluation::EvaluateAll(bool jacobians) {
  const std::size_t tasks = (slots_.size() + kSlotsPerTask - 1) / kSlotsPerTask;
  std::vector<std::vector<double>> scratch(static_cast<std::size_t>(used_),
                                           std::vector<double>(jacobians ? scratchSize_ : 0));
  base::ParallelForWorker(tasks, static_cast<unsigned>(used_), [&](std::size_t task, unsigned worker) {
    double* room = scratch[worker].data();
    const std::size_t end = std::min(slots_.size(), (task + 1) * kSlotsPerTask);
    for (std::size_t i = task * kSlotsPerTask; i < end; ++i) {
      Slot& slot = slots_[i];
      const double* parameters[kMaxBlocks];
      double* full[kMaxBlocks];
      std::size_t at = 0;
      for (std::size_t b = 0; b < slot.blocks.size(); ++b) {
        parameters[b] = slot.blocks[b].values;
        full[b] = room + at;
        at += static_cast<std::size_t>(slot.residuals * slot.blocks[b].size);
      }
      double* residuals = values_.data() + slot.offset;
      slot.ok = slot.inner->Evaluate(parameters, residuals, jacobians ? full : nullptr);
      if (!jacobians || !slot.ok) continue;
      // The solver sees a held column too (it multiplies it by zero): one that
      // is not finite makes its evaluation fail, so such a slot is answered directly.
      slot.jacobiansKept = true;
      for (std::size_t b = 0; b < slot.blocks.size(); ++b) {
        const Block& block = slot.blocks[b];
        if (!block.stored) continue;
        double* kept = values_.data() + block.offset;
        const std::size_t n = block.columns.size();
        for (int r = 0; r < slot.residuals; ++r) {
          const double* row = full[b] + r * block.size;
          std::size_t next = 0;
          for (int k = 0; k < block.size; ++k) {
            if (next < n && block.columns[next] == k)
              kept[r * n + next++] = row[k];
            else if (!std::isfinite(row[k]))
              slot.jacobiansKept = false;
          }
        }
      }
    }
  });
}

bool ParallelEvaluation::Fetch(std::size_t i, double* residuals, double** jacobians, bool& result) const {
  if (!active_ || !residualsReady_ || i >= slots_.size()) return false;
  const Slot& slot = slots_[i];
  if (jacobians) {
    if (!jacobiansReady_ || (slot.ok && !slot.jacobiansKept)) return false;
    for (std::size_t b = 0; b < slot.blocks.size(); ++b)
      if (jacobians[b] && !slot.blocks[b].stored) return false;
  }
  result = slot.ok;
  if (!slot.ok) return true;
  std::copy_n(values_.data() + slot.offset, slot.residuals, residuals);
  if (!jacobians) return true;
  for (std::size_t b = 0; b < slot.blocks.size(); ++b) {
    if (!jacobians[b]) continue;
    const Block& block = slot.blocks[b];
    const std::size_t n = block.columns.size();
    const double* kept = values_.data() + block.offset;
    if (static_cast<int>(n) == block.size) {
      std::copy_n(kept, slot.residuals * block.size, jacobians[b]);
      continue;
    }
    std::fill_n(jacobians[b], slot.residuals * block.size, 0.0);
    for (int r = 0; r < slot.residuals; ++r)
      for (std::size_t c = 0; c < n; ++c) jacobians[b][r * block.size + block.columns[c]] = kept[r * n + c];
  }
  return true;
}

}  // namespace lumetra::at
