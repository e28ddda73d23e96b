/*
 * Evaluates the residual blocks of a problem together on several threads and hands the stored
 * results to the solver through wrapped cost functions. Reduce comes first, then Wrap for each
 * cost, then Start, which lays out one flat array of residuals and kept Jacobian columns.
 * PrepareForEvaluation fills that array for a new point, and each SlotCost copies its part out
 * through Fetch. What the array cannot answer is computed on the spot by EvaluateDirect.
 */
#include "tools/trianor/adjust/parallel_evaluation.h"

#include <algorithm>
#include <cmath>

#include <ceres/problem.h>

#include "base/parallel_for.h"

namespace lumetra::at {

namespace {

// Slots are handed to the workers in runs of this length, the last one possibly shorter: 600 slots
// make 3 tasks of 256, 256 and 88.
constexpr std::size_t kSlotsPerTask = 256;

// Stands in for the real cost in the problem and owns it together with its kept form. The slot
// holds plain pointers to both, so they can be used only while this object lives. The evaluation
// is held by reference and has to outlive it.
class SlotCost final : public ceres::CostFunction {
 public:
  SlotCost(const ParallelEvaluation& evaluation, std::size_t slot, ceres::CostFunction* inner,
           std::unique_ptr<const KeptColumns> kept, std::vector<std::int32_t> sizes)
      : evaluation_(evaluation), slot_(slot), inner_(inner), kept_(std::move(kept)) {
    set_num_residuals(inner->num_residuals());
    *mutable_parameter_block_sizes() = std::move(sizes);
  }

  bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override {
    bool result = false;
    if (evaluation_.Fetch(slot_, residuals, jacobians, result)) return result;
    return evaluation_.EvaluateDirect(slot_, parameters, residuals, jacobians);
  }

 private:
  const ParallelEvaluation& evaluation_;
  std::size_t slot_;
  std::unique_ptr<ceres::CostFunction> inner_;
  std::unique_ptr<const KeptColumns> kept_;
};

}  // namespace

ceres::CostFunction* ParallelEvaluation::Wrap(ceres::CostFunction* inner, const std::vector<double*>& blocks,
                                              std::unique_ptr<const KeptColumns> kept) {
  const std::vector<std::int32_t>& sizes = inner->parameter_block_sizes();
  // The cost goes back unwrapped when its blocks do not match or are too many; no slot exists
  // then, and the solver calls it directly.
  if (blocks.size() != sizes.size() || blocks.size() > static_cast<std::size_t>(kMaxBlocks)) return inner;
  Slot slot;
  slot.inner = inner;
  slot.kept = kept.get();
  slot.residuals = inner->num_residuals();
  slot.blocks = static_cast<int>(blocks.size());
  std::vector<std::int32_t> presented = sizes;
  for (int b = 0; b < slot.blocks; ++b) {
    slot.values[b] = blocks[b];
    slot.sizes[b] = sizes[b];
    // Only blocks already given to Reduce are found here. The slot then reads the whole block,
    // while the solver is shown the shorter one: 3 values with columns {0, 2} are presented as 2.
    const auto it = reducedOf_.find(blocks[b]);
    if (it == reducedOf_.end()) continue;
    if (it->second->size != sizes[b]) return inner;  // not the block it stands for
    slot.reduced[b] = it->second;
    slot.values[b] = it->second->whole;
    presented[b] = static_cast<std::int32_t>(it->second->columns.size());
  }
  slots_.push_back(slot);
  return new SlotCost(*this, slots_.size() - 1, inner, std::move(kept), std::move(presented));
}

// Entry i of free stands for entry columns[i] of whole. Slots keep plain pointers to the record,
// which stays at its address because reduced_ owns it through a unique_ptr.
void ParallelEvaluation::Reduce(double* free, double* whole, int size, std::vector<int> columns) {
  auto r = std::make_unique<Reduced>();
  r->free = free;
  r->whole = whole;
  r->size = size;
  r->columns = std::move(columns);
  reducedOf_[free] = r.get();
  reduced_.push_back(std::move(r));
}

// Entries of whole that no column names keep their values, which is how held values stay in place.
void ParallelEvaluation::Expand() const {
  for (const auto& r : reduced_)
    for (std::size_t i = 0; i < r->columns.size(); ++i) r->whole[r->columns[i]] = r->free[i];
}

// Works in local buffers and leaves the whole blocks and the stored answers untouched, so it can
// be asked for a point other than the one last prepared.
bool ParallelEvaluation::EvaluateDirect(std::size_t i, double const* const* parameters, double* residuals,
                                        double** jacobians) const {
  const Slot& slot = slots_[i];
  bool reduced = false;
  for (int b = 0; b < slot.blocks; ++b) reduced = reduced || slot.reduced[b];
  if (!reduced && !(jacobians && slot.kept)) return slot.inner->Evaluate(parameters, residuals, jacobians);
  // The whole blocks at this point: held values from the whole block, free ones
  // from the solver's; the Jacobian of a reduced block keeps its free columns.
  std::vector<std::vector<double>> whole(static_cast<std::size_t>(slot.blocks));
  const double* values[kMaxBlocks];
  for (int b = 0; b < slot.blocks; ++b) {
    values[b] = parameters[b];
    const Reduced* r = slot.reduced[b];
    if (!r) continue;
    whole[b].assign(r->whole, r->whole + r->size);
    for (std::size_t c = 0; c < r->columns.size(); ++c) whole[b][r->columns[c]] = parameters[b][c];
    values[b] = whole[b].data();
  }
  if (jacobians && slot.kept) {
    // The kept form computes the requested columns alone, as in a solve (the
    // covariance asks for every block's).
    std::vector<int> every[kMaxBlocks];
    const std::vector<int>* lists[kMaxBlocks];
    std::size_t total = 0;
    for (int b = 0; b < slot.blocks; ++b) {
      if (!jacobians[b]) {
        lists[b] = &every[b];
      } else if (slot.reduced[b]) {
        lists[b] = &slot.reduced[b]->columns;
      } else {
        for (int k = 0; k < slot.sizes[b]; ++k) every[b].push_back(k);
        lists[b] = &every[b];
      }
      total += lists[b]->size();
    }
    std::vector<double> kept(static_cast<std::size_t>(slot.residuals) * total);
    if (!slot.kept->Evaluate(values, lists, residuals, kept.data())) return false;
    const double* from = kept.data();
    for (int b = 0; b < slot.blocks; ++b) {
      const std::size_t n = static_cast<std::size_t>(slot.residuals) * lists[b]->size();
      if (n) std::copy_n(from, n, jacobians[b]);
      from += n;
    }
    return true;
  }
  std::vector<std::vector<double>> wholeJacobian(static_cast<std::size_t>(slot.blocks));
  double* full[kMaxBlocks];
  for (int b = 0; b < slot.blocks; ++b) {
    full[b] = jacobians ? jacobians[b] : nullptr;
    const Reduced* r = slot.reduced[b];
    if (r && full[b]) {
      wholeJacobian[b].resize(static_cast<std::size_t>(slot.residuals * r->size));
      full[b] = wholeJacobian[b].data();
    }
  }
  if (!slot.inner->Evaluate(values, residuals, jacobians ? full : nullptr)) return false;
  if (!jacobians) return true;
  for (int b = 0; b < slot.blocks; ++b) {
    const Reduced* r = slot.reduced[b];
    if (!r || !jacobians[b]) continue;
    const std::size_t n = r->columns.size();
    // With size 3 and columns {0, 2}, entry 5 of the full matrix (row 1, column 2) goes to entry 3
    // of the 2-column one.
    for (int row = 0; row < slot.residuals; ++row)
      for (std::size_t c = 0; c < n; ++c) jacobians[b][row * n + c] = full[b][row * r->size + r->columns[c]];
  }
  return true;
}

void ParallelEvaluation::Start(const ceres::Problem& problem,
                               const std::function<const std::vector<int>*(const double*)>& held) {
  columns_.clear();
  std::size_t offset = 0;
  scratchSize_ = 0;
  for (Slot& slot : slots_) {
    slot.offset = offset;
    offset += static_cast<std::size_t>(slot.residuals);
    std::size_t all = 0;
    for (int b = 0; b < slot.blocks; ++b) {
      const double* block = slot.values[b];
      all += static_cast<std::size_t>(slot.sizes[b]);
      // The list of a block is built at its first use and shared by later slots. It stays empty
      // for a block that is constant or not in the problem, so such a block takes no room.
      auto [it, added] = columns_.try_emplace(block);
      const Reduced* r = slot.reduced[b];
      if (r) {
        if (added && problem.HasParameterBlock(r->free) && !problem.IsParameterBlockConstant(r->free))
          it->second = r->columns;
      } else if (added && problem.HasParameterBlock(block) && !problem.IsParameterBlockConstant(block)) {
        const std::vector<int>* h = held(block);
        for (int k = 0; k < slot.sizes[b]; ++k)
          if (!h || std::find(h->begin(), h->end(), k) == h->end()) it->second.push_back(k);
      }
      slot.columns[b] = &it->second;
      // A slot takes its residuals plus residuals x kept columns: 2 residuals with 3 and 0 kept
      // columns take 2 + 6 + 0 = 8 doubles.
      offset += static_cast<std::size_t>(slot.residuals) * it->second.size();
    }
    scratchSize_ = std::max(scratchSize_, static_cast<std::size_t>(slot.residuals) * all);
  }
  values_.assign(offset, 0.0);
  answers_.assign(slots_.size(), Answer{});
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    Answer& a = answers_[i];
    a.offset = slot.offset;
    a.residuals = slot.residuals;
    a.blocks = static_cast<std::int8_t>(slot.blocks);
    for (int b = 0; b < slot.blocks; ++b) {
      const std::size_t n = slot.columns[b]->size();
      a.kept[b] = static_cast<std::uint8_t>(n);
      // spread marks a slot whose stored columns have to be put back among zeros: 2 kept of 3 need
      // it, but a reduced block is presented with just its kept columns and does not.
      const std::size_t presented = slot.reduced[b] ? n : static_cast<std::size_t>(slot.sizes[b]);
      a.spread = a.spread || (n > 0 && n != presented);
    }
  }
  used_ = static_cast<int>(base::ResolveThreadCount(threads_ > 0 ? static_cast<unsigned>(threads_) : 0u));
  active_ = true;
  residualsReady_ = false;
  jacobiansReady_ = false;
}

void ParallelEvaluation::PrepareForEvaluation(bool jacobians, bool newPoint) {
  if (!active_) return;
  if (newPoint) residualsReady_ = jacobiansReady_ = false;
  // A Jacobian pass also stores the residuals, so a later request for residuals at the same point
  // costs nothing; the other way round everything is computed again.
  if (jacobians ? jacobiansReady_ : residualsReady_) return;
  EvaluateAll(jacobians);
  residualsReady_ = true;
  jacobiansReady_ = jacobians;
}

void ParallelEvaluation::EvaluateAll(bool jacobians) {
  // The solver has just written the point into the problem's blocks.
  Expand();
  const std::size_t tasks = (slots_.size() + kSlotsPerTask - 1) / kSlotsPerTask;
  // Each worker has its own scratch, and each slot writes only to its own range of values_ and its
  // own answer, so the tasks need no lock.
  std::vector<std::vector<double>> scratch(static_cast<std::size_t>(used_),
                                           std::vector<double>(jacobians ? scratchSize_ : 0));
  base::ParallelForWorker(tasks, static_cast<unsigned>(used_), [&](std::size_t task, unsigned worker) {
    double* room = scratch[worker].data();
    const std::size_t end = std::min(slots_.size(), (task + 1) * kSlotsPerTask);
    for (std::size_t i = task * kSlotsPerTask; i < end; ++i) {
      const Slot& slot = slots_[i];
      Answer& answer = answers_[i];
      double* full[kMaxBlocks];
      std::size_t at = 0;
      for (int b = 0; b < slot.blocks; ++b) {
        full[b] = room + at;
        at += static_cast<std::size_t>(slot.residuals * slot.sizes[b]);
      }
      double* residuals = values_.data() + slot.offset;
      if (jacobians && slot.kept) {
        // The dropped columns are not computed: in these costs they are sums
        // and products of the same terms as the kept ones, finite with them.
        answer.ok = slot.kept->Evaluate(slot.values, slot.columns, residuals, residuals + slot.residuals);
        answer.jacobiansKept = true;
        continue;
      }
      answer.ok = slot.inner->Evaluate(slot.values, residuals, jacobians ? full : nullptr);
      if (!jacobians || !answer.ok) continue;
      // The solver sees a held column too (it multiplies it by zero): one that
      // is not finite makes its evaluation fail, so such a slot is answered directly.
      answer.jacobiansKept = true;
      double* kept = residuals + slot.residuals;
      for (int b = 0; b < slot.blocks; ++b) {
        const std::vector<int>& columns = *slot.columns[b];
        const std::size_t n = columns.size();
        if (n == 0) continue;
        for (int r = 0; r < slot.residuals; ++r) {
          const double* row = full[b] + r * slot.sizes[b];
          std::size_t next = 0;
          for (int k = 0; k < slot.sizes[b]; ++k) {
            // This walk relies on rising columns. For {0, 2} of 3, columns 0 and 2 are stored and
            // column 1 is only checked for being finite.
            if (next < n && columns[next] == k)
              kept[r * n + next++] = row[k];
            else if (!std::isfinite(row[k]))
              answer.jacobiansKept = false;
          }
        }
        kept += static_cast<std::size_t>(slot.residuals) * n;
      }
    }
  });
}

// False means there is no usable stored answer and the caller has to evaluate directly; a slot
// added after Start falls under this too.
bool ParallelEvaluation::Fetch(std::size_t i, double* residuals, double** jacobians, bool& result) const {
  if (!active_ || !residualsReady_ || i >= answers_.size()) return false;
  const Answer& a = answers_[i];
  if (jacobians) {
    if (!jacobiansReady_ || (a.ok && !a.jacobiansKept)) return false;
    // Nothing is stored for a block without kept columns, so a request for its Jacobian cannot be
    // met from here.
    for (int b = 0; b < a.blocks; ++b)
      if (jacobians[b] && a.kept[b] == 0) return false;
  }
  result = a.ok;
  // A failed cost is an answer as well; the output arrays are left unwritten.
  if (!a.ok) return true;
  const double* stored = values_.data() + a.offset;
  std::copy_n(stored, a.residuals, residuals);
  if (!jacobians) return true;
  const double* kept = stored + a.residuals;
  // Stored and presented layouts agree here, so each block is one plain copy. kept moves on even
  // past a block that is not asked for, as its columns are still in the array.
  if (!a.spread) {
    for (int b = 0; b < a.blocks; ++b) {
      const std::size_t n = static_cast<std::size_t>(a.residuals) * a.kept[b];
      if (jacobians[b]) std::copy_n(kept, n, jacobians[b]);
      kept += n;
    }
    return true;
  }
  const Slot& slot = slots_[i];
  for (int b = 0; b < slot.blocks; ++b) {
    const std::vector<int>& columns = *slot.columns[b];
    const std::size_t n = columns.size();
    const int size = slot.reduced[b] ? static_cast<int>(n) : slot.sizes[b];
    if (jacobians[b]) {
      if (static_cast<int>(n) == size) {
        std::copy_n(kept, slot.residuals * size, jacobians[b]);
      } else {
        // Held columns are reported as zero. With 2 residuals, size 3 and columns {0, 2}, the four
        // stored values go to entries 0, 2, 3 and 5.
        std::fill_n(jacobians[b], slot.residuals * size, 0.0);
        for (int r = 0; r < slot.residuals; ++r)
          for (std::size_t c = 0; c < n; ++c) jacobians[b][r * size + columns[c]] = kept[r * n + c];
      }
    }
    kept += static_cast<std::size_t>(slot.residuals) * n;
  }
  return true;
}

}  // namespace lumetra::at
