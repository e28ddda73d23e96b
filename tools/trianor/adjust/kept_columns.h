// Automatic differentiation of a cost for the columns the solver moves only.
//
// A full evaluation carries one dual component per value of every block: 31
// for a reprojection (rotation 3, centre 3, camera 22, point 3), although a
// constant block and the held values of a partly held one never reach the
// solver. Here only the kept columns are seeded, so the dual numbers are as
// wide as the kept columns need. Each component of a dual number is computed on
// its own, so a kept column comes out with the same value as in the full
// evaluation.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include <ceres/jet.h>

namespace lumetra::at {

// Residuals and kept Jacobian columns of one cost, the layout of
// ParallelEvaluation's slots: the residuals, then for each block in order the
// row-major residuals x kept-columns matrix (nothing for a block without kept
// columns). `columns[b]` lists the kept indices of block b in rising order.
class KeptColumns {
 public:
  virtual ~KeptColumns() = default;
  virtual bool Evaluate(double const* const* parameters, const std::vector<int>* const* columns, double* residuals,
                        double* kept) const = 0;
};

template <typename Functor, int Residuals, int... Sizes>
class KeptAutoDiff final : public KeptColumns {
 public:
  explicit KeptAutoDiff(const Functor& functor) : functor_(functor) {}

  bool Evaluate(double const* const* parameters, const std::vector<int>* const* columns, double* residuals,
                double* kept) const override {
    std::size_t total = 0;
    for (int b = 0; b < kBlocks; ++b) total += columns[b]->size();
    // Widths for the usual stages: poses and points; with focal and principal
    // point; with the classic distortion; then larger sets.
    if (total <= 9) return Run<9>(parameters, columns, residuals, kept);
    if (total <= 12) return Run<12>(parameters, columns, residuals, kept);
    if (total <= 18) return Run<18>(parameters, columns, residuals, kept);
    if (total <= 24) return Run<24>(parameters, columns, residuals, kept);
    if (total <= static_cast<std::size_t>(kValues)) return Run<kValues>(parameters, columns, residuals, kept);
    return false;
  }

 private:
  static constexpr int kBlocks = sizeof...(Sizes);
  static constexpr int kValues = (Sizes + ...);
  static constexpr std::array<int, kBlocks> kSizes{Sizes...};

  template <int N>
  bool Run(double const* const* parameters, const std::vector<int>* const* columns, double* residuals,
           double* kept) const {
    using J = ceres::Jet<double, N>;
    std::array<J, kValues> x;
    std::array<const J*, kBlocks> starts;
    int at = 0, dual = 0;
    for (int b = 0; b < kBlocks; ++b) {
      starts[b] = x.data() + at;
      for (int k = 0; k < kSizes[b]; ++k) x[at + k] = J(parameters[b][k]);
      for (const int c : *columns[b]) x[at + c].v[dual++] = 1.0;
      at += kSizes[b];
    }
    J out[Residuals];
    if (!Call(starts, out, std::make_index_sequence<kBlocks>{})) return false;
    for (int r = 0; r < Residuals; ++r) residuals[r] = out[r].a;
    dual = 0;
    for (int b = 0; b < kBlocks; ++b) {
      const int n = static_cast<int>(columns[b]->size());
      for (int r = 0; r < Residuals; ++r)
        for (int c = 0; c < n; ++c) kept[r * n + c] = out[r].v[dual + c];
      dual += n;
      kept += Residuals * n;
    }
    return true;
  }

  template <typename J, std::size_t... I>
  bool Call(const std::array<const J*, kBlocks>& starts, J* out, std::index_sequence<I...>) const {
    return functor_(starts[I]..., out);
  }

  Functor functor_;
};

}  // namespace lumetra::at
