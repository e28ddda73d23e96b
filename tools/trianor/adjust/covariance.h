// The a-posteriori covariance of the non-point parameters of a solved
// adjustment, formed from the problem's own residual blocks: every point is
// eliminated through its 3 x 3 block, the reduced normal matrix is inverted by
// Cholesky after Jacobi scaling and scaled by sigma0 squared. Internal to the
// adjustment.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <Eigen/Core>

namespace ceres {
class Problem;
}

namespace lumetra::at {

struct ParameterBlockInfo {
  int size = 0;
  int offset = -1;        // first column in the normal matrix; -1 until assigned
  std::vector<int> held;  // indices within the block
};

struct ParameterRegistry {
  std::set<const double*> points;  // eliminated, never columns
  std::map<const double*, ParameterBlockInfo> blocks;
  std::vector<const double*> order;  // registration order

  // Does nothing for a block already known.
  void Register(const double* block, int size);
  // Columns in registration order for the blocks in the problem; a constant
  // block has every index held. Returns the column count.
  int AssignOffsets(const ceres::Problem& problem);
  // Column of index k of a block; -1 when it has none.
  int Column(const double* block, int k) const;
  bool IsHeld(const double* block, int k) const;
  int ColumnCount() const;
};

// False with `message` ("covariance not computed: ...") when the registry has
// more columns than `parameterLimit` or the reduced normal matrix is singular.
// The residual blocks are evaluated on `threads` (0: every core), with the same
// covariance on any number.
bool ComputeCovariance(const ceres::Problem& problem, const ParameterRegistry& registry, int parameterLimit,
                       double sigma0, Eigen::MatrixXd& covariance, std::string& message, int threads = 1);

}  // namespace lumetra::at
