// The reprojection of a tie or control observation, with and without a
// rolling-shutter motion, with its Jacobian written out by hand: the
// adjustment's most frequent residual, evaluated at every iteration for every
// observation. Dual numbers
// carry one component per kept column through every operation of the
// projection; here each kept column costs a few products at the end.
//
// The residuals are those of the cost on doubles, bit for bit.
// The derivatives agree with its automatic ones to rounding; the radial-table
// step carries no derivative, as there.
#pragma once

#include <vector>

#include "tools/trianor/adjust/cost_functions.h"
#include "tools/trianor/adjust/kept_columns.h"

namespace lumetra::at {

class ReprojectionJacobian final : public KeptColumns {
 public:
  explicit ReprojectionJacobian(const costs::ReprojectionCost& cost) : cost_(cost) {}

  // Blocks: pose 6 (rotation, centre), camera 22, point 3.
  bool Evaluate(double const* const* parameters, const std::vector<int>* const* columns, double* residuals,
                double* kept) const override;

 private:
  costs::ReprojectionCost cost_;
};

// The same for an observation under a rolling shutter (costs::RollingShutterCost):
// the projection at the observation's row time, with the pose moved by the
// readout motion.
class RollingShutterJacobian final : public KeptColumns {
 public:
  explicit RollingShutterJacobian(const costs::RollingShutterCost& cost) : cost_(cost) {}

  // Blocks: pose 6 (rotation, centre), camera 22, point 3, motion 6.
  bool Evaluate(double const* const* parameters, const std::vector<int>* const* columns, double* residuals,
                double* kept) const override;

 private:
  costs::RollingShutterCost cost_;
};

}  // namespace lumetra::at
