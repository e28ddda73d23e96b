/*
 * Forms the normal equations of a Ceres problem at its current parameter values, eliminates the
 * points and inverts what remains into a dense covariance of the registered blocks. The registry
 * ties it together: blocks are registered, AssignOffsets gives them global columns, and only then
 * can the covariance be computed, since the Jacobians, the held rows and the callers' lookups all
 * index through those offsets. Jacobians are evaluated first, partly in parallel, and summed
 * afterwards on one thread, which keeps the result independent of the thread count. Each point is
 * folded into the other parameters through its own 3x3 system and gets no column in the result.
 */
#include "tools/trianor/adjust/covariance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include <ceres/ceres.h>
#include <Eigen/Cholesky>
#include <Eigen/Dense>

#include "base/parallel_for.h"

namespace lumetra::at {

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

constexpr std::size_t kBlocksPerRun = 256;

// One residual block's Jacobian on the free columns of its non-point blocks
// (with their global columns; held ones are left out) and on its point.
struct BlockJacobian {
  Eigen::MatrixXd jc;
  std::vector<int> columns;
  Eigen::MatrixXd jp;  // empty without a point
};

// True when a block of the residual has a manifold.
bool OnManifold(const ceres::Problem& problem, const std::vector<double*>& blocks) {
  for (const double* b : blocks)
    if (problem.HasManifold(b)) return true;
  return false;
}

// The residual block's Jacobians as the problem gives them without the loss.
// Without a manifold they are the cost's own, asked of the cost directly: the
// problem's evaluation also refreshes each block's manifold Jacobian in place,
// so a residual on a manifold is evaluated through the problem and never
// beside another evaluation.
bool EvaluateBlockJacobians(const ceres::Problem& problem, const ParameterRegistry& registry,
                            ceres::ResidualBlockId id, const std::vector<double*>& blocks, bool direct,
                            BlockJacobian& out) {
  const ceres::CostFunction* function = problem.GetCostFunctionForResidualBlock(id);
  const int m = function->num_residuals();
  std::vector<RowMatrix> jac(blocks.size());
  std::vector<double*> pointers(blocks.size(), nullptr);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    // A null pointer tells Ceres to skip that Jacobian, so a constant block yields no columns and
    // a constant point leaves jp empty.
    if (problem.IsParameterBlockConstant(blocks[b])) continue;
    // Ceres writes Jacobians row by row, hence the row-major type. The tangent size is what the
    // problem's evaluation writes; on the direct path no block has a manifold, so it equals the
    // full size the cost itself writes. The NaN fill makes a value the cost forgot to write fail
    // the finite test below.
    jac[b].setConstant(m, problem.ParameterBlockTangentSize(blocks[b]), std::numeric_limits<double>::quiet_NaN());
    pointers[b] = jac[b].data();
  }
  std::vector<double> residuals(m, std::numeric_limits<double>::quiet_NaN());
  if (direct) {
    // The problem's own test of an evaluation: every value written and finite.
    if (!function->Evaluate(blocks.data(), residuals.data(), pointers.data())) return false;
    for (const double r : residuals)
      if (!std::isfinite(r)) return false;
    for (std::size_t b = 0; b < blocks.size(); ++b)
      if (pointers[b] && !jac[b].allFinite()) return false;
  } else {
    double cost = 0;
    // The false argument leaves the robust loss out, matching the direct path, which never sees
    // the loss.
    if (!problem.EvaluateResidualBlock(id, false, &cost, residuals.data(), pointers.data())) return false;
  }
  out.columns.clear();
  std::vector<Eigen::VectorXd> cols;
  out.jp.resize(0, 0);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (!pointers[b]) continue;
    if (registry.points.count(blocks[b])) {
      out.jp = jac[b];
      continue;
    }
    const auto info = registry.blocks.find(blocks[b]);
    if (info == registry.blocks.end() || info->second.offset < 0) continue;
    // The Jacobian has columns for the free components only, while the registry counts all of
    // them, so two indices run side by side. With size 6, offset 10 and component 1 held,
    // component 0 takes tangent column 0 and global column 10, and component 2 takes tangent
    // column 1 and global column 12. This relies on the manifold keeping the unheld components in
    // ascending order.
    int tangent = 0;
    for (int k = 0; k < info->second.size && tangent < jac[b].cols(); ++k) {
      if (std::find(info->second.held.begin(), info->second.held.end(), k) != info->second.held.end()) continue;
      out.columns.push_back(info->second.offset + k);
      cols.push_back(jac[b].col(tangent++));
    }
  }
  out.jc.resize(m, static_cast<Eigen::Index>(cols.size()));
  for (std::size_t c = 0; c < cols.size(); ++c) out.jc.col(static_cast<Eigen::Index>(c)) = cols[c];
  return true;
}

// Adds v, scaled by sign, into the scattered rows and columns of n: entry (i, j) of v lands at
// (rows[i], cols[j]). Indices must already be valid columns of n.
void AddAt(Eigen::MatrixXd& n, const std::vector<int>& rows, const std::vector<int>& cols, const Eigen::MatrixXd& v,
           double sign) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < cols.size(); ++j)
      n(rows[i], cols[j]) += sign * v(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
}

// The inverse is the transposed cofactor matrix over the determinant, which is expanded along the
// first row from cofactors already at hand. For diag(2, 4, 5), c(0, 0) is 20, det is 40 and inv(0,
// 0) is 0.5. A zero determinant gives infinities or NaNs, and these make the result false.
bool InverseByCofactors(const Eigen::Matrix3d& a, Eigen::Matrix3d& inv) {
  Eigen::Matrix3d c;
  c(0, 0) = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
  c(0, 1) = a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2);
  c(0, 2) = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
  c(1, 0) = a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2);
  c(1, 1) = a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0);
  c(1, 2) = a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1);
  c(2, 0) = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
  c(2, 1) = a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2);
  c(2, 2) = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
  const double det = a(0, 0) * c(0, 0) + a(0, 1) * c(0, 1) + a(0, 2) * c(0, 2);
  inv = c.transpose() / det;
  return inv.allFinite();
}

}  // namespace

void ParameterRegistry::Register(const double* block, int size) {
  // The first registration wins; a repeated one changes neither the size nor the place in the
  // order.
  if (blocks.count(block)) return;
  blocks[block].size = size;
  order.push_back(block);
}

// Columns follow the order of registration, not that of the map. Held components keep their
// columns, so component k of a block is at offset + k whatever is held: blocks of 6, 22 and 3
// start at 0, 6 and 28, and 31 is returned. A constant block is marked as held throughout.
int ParameterRegistry::AssignOffsets(const ceres::Problem& problem) {
  int n = 0;
  for (const double* block : order) {
    ParameterBlockInfo& info = blocks[block];
    if (!problem.HasParameterBlock(block)) continue;
    if (problem.IsParameterBlockConstant(block)) {
      info.held.clear();
      for (int k = 0; k < info.size; ++k) info.held.push_back(k);
    }
    info.offset = n;
    n += info.size;
  }
  return n;
}

// Returns -1 for a block that is unknown or has no offset. A held component still has a column,
// whose covariance is zero.
int ParameterRegistry::Column(const double* block, int k) const {
  const auto it = blocks.find(block);
  if (it == blocks.end() || it->second.offset < 0) return -1;
  return it->second.offset + k;
}

// An unknown block counts as held, since nothing estimates it.
bool ParameterRegistry::IsHeld(const double* block, int k) const {
  const auto it = blocks.find(block);
  if (it == blocks.end()) return true;
  return std::find(it->second.held.begin(), it->second.held.end(), k) != it->second.held.end();
}

int ParameterRegistry::ColumnCount() const {
  int n = 0;
  for (const auto& [block, info] : blocks)
    if (info.offset >= 0) n = std::max(n, info.offset + info.size);
  return n;
}

bool ComputeCovariance(const ceres::Problem& problem, const ParameterRegistry& registry, int parameterLimit,
                       double sigma0, Eigen::MatrixXd& covariance, std::string& message, int threads) {
  const int n = registry.ColumnCount();
  // Checked before any matrix is allocated: each dense one takes 8 n^2 bytes, 200 MB at n = 5000,
  // and the factorization grows with n^3. A count equal to the limit passes. On either failure
  // covariance is left untouched and message gives the reason.
  if (parameterLimit < n) {
    message = "covariance not computed: " + std::to_string(n) + " parameters (limit " +
              std::to_string(parameterLimit) + ")";
    return false;
  }
  Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(n, n);
  std::vector<ceres::ResidualBlockId> ids;
  problem.GetResidualBlocks(&ids);
  // Every block's point and Jacobians on the run's threads, each block on its
  // own; the sums below take them in one order whatever the thread count.
  struct Evaluated {
    const double* point = nullptr;
    bool ok = false;
    BlockJacobian j;
  };
  std::vector<Evaluated> evaluated(ids.size());
  // One char per block rather than vector<bool>, whose packed bits would be a data race when
  // threads write neighbouring entries.
  std::vector<char> onManifold(ids.size(), 0);
  base::ParallelForRuns(ids.size(), static_cast<unsigned>(std::max(0, threads)), kBlocksPerRun,
                        [&](std::size_t begin, std::size_t end, unsigned) {
                          std::vector<double*> blocks;
                          for (std::size_t i = begin; i < end; ++i) {
                            problem.GetParameterBlocksForResidualBlock(ids[i], &blocks);
                            for (const double* b : blocks)
                              if (registry.points.count(b)) evaluated[i].point = b;
                            onManifold[i] = OnManifold(problem, blocks);
                            if (!onManifold[i])
                              evaluated[i].ok =
                                  EvaluateBlockJacobians(problem, registry, ids[i], blocks, true, evaluated[i].j);
                          }
                        });
  // Residuals on a manifold are evaluated here one after another, once the parallel loop has
  // ended.
  std::vector<double*> blocks;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!onManifold[i]) continue;
    problem.GetParameterBlocksForResidualBlock(ids[i], &blocks);
    evaluated[i].ok = EvaluateBlockJacobians(problem, registry, ids[i], blocks, false, evaluated[i].j);
  }
  // The points in the order the residual blocks first name them, not by
  // address: their sums come out the same wherever the caller's lists lie.
  std::unordered_map<const double*, std::size_t> groupOf;
  std::vector<std::pair<const double*, std::vector<std::size_t>>> groups;
  std::vector<std::size_t> pointFree;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const double* point = evaluated[i].point;
    if (point) {
      // The group count before insertion is the index a new point will get; for a known point
      // emplace changes nothing and returns its existing index.
      const auto [it, fresh] = groupOf.emplace(point, groups.size());
      if (fresh) groups.emplace_back(point, std::vector<std::size_t>{});
      groups[it->second].second.push_back(i);
    } else {
      pointFree.push_back(i);
    }
  }
  for (const std::size_t i : pointFree) {
    const BlockJacobian& j = evaluated[i].j;
    if (!evaluated[i].ok || j.columns.empty()) continue;
    AddAt(normal, j.columns, j.columns, j.jc.transpose() * j.jc, 1);
  }
  for (const auto& [point, members] : groups) {
    // The point's own 3x3 normal matrix, which must be summed over all its observations before it
    // is inverted.
    Eigen::Matrix3d hpp = Eigen::Matrix3d::Zero();
    // W = Jc^T Jp of every block, gathered over the union of their columns.
    std::unordered_map<int, int> row;
    std::vector<int> columns;
    std::vector<Eigen::RowVector3d> w;
    for (const std::size_t i : members) {
      if (!evaluated[i].ok) continue;
      const BlockJacobian& j = evaluated[i].j;
      if (j.jp.cols() == 3) hpp += j.jp.transpose() * j.jp;
      if (j.columns.empty()) continue;
      AddAt(normal, j.columns, j.columns, j.jc.transpose() * j.jc, 1);
      if (j.jp.cols() != 3) continue;
      const Eigen::MatrixXd wb = j.jc.transpose() * j.jp;
      for (std::size_t c = 0; c < j.columns.size(); ++c) {
        // Maps a global column to its row in w. Two images with 6 free columns each and a shared
        // camera with 9 give 21 rows; the camera's rows collect the sum from both images.
        auto [it, fresh] = row.emplace(j.columns[c], static_cast<int>(columns.size()));
        if (fresh) {
          columns.push_back(j.columns[c]);
          w.push_back(Eigen::RowVector3d::Zero());
        }
        w[it->second] += wb.row(static_cast<Eigen::Index>(c));
      }
    }
    if (columns.empty()) continue;
    Eigen::Matrix3d inv;
    // A constant point ends here: its Jacobians are empty, hpp stays zero and there is nothing to
    // eliminate.
    if (!InverseByCofactors(hpp, inv)) continue;
    Eigen::MatrixXd wm(static_cast<Eigen::Index>(columns.size()), 3);
    for (std::size_t r = 0; r < columns.size(); ++r) wm.row(static_cast<Eigen::Index>(r)) = w[r];
    // The Schur complement: subtracting W Hpp^-1 W^T accounts for the point being estimated too,
    // so its uncertainty carries over into the remaining parameters.
    AddAt(normal, columns, columns, wm * inv * wm.transpose(), -1);
  }
  std::vector<int> held;
  for (const auto& [block, info] : registry.blocks)
    if (info.offset >= 0)
      for (const int k : info.held) held.push_back(info.offset + k);
  // Nothing is ever added to a held column, and its zero diagonal would make the Cholesky
  // factorization fail. A unit diagonal keeps the matrix invertible without touching the free
  // parameters.
  for (const int h : held) {
    normal.row(h).setZero();
    normal.col(h).setZero();
    normal(h, h) = 1;
  }
  Eigen::VectorXd s(n);
  // Scaling to a unit diagonal evens out parameters of very different units. Diagonals of 1e10 and
  // 4 give factors 1e-5 and 0.5, so a coupling of 1e5 becomes 0.5. A diagonal that is not positive
  // keeps the factor 1 and is left for the factorization to reject, as with a free parameter no
  // residual touches.
  for (int i = 0; i < n; ++i) s(i) = normal(i, i) > 0 ? 1 / std::sqrt(normal(i, i)) : 1;
  const Eigen::MatrixXd scaled = s.asDiagonal() * normal * s.asDiagonal();
  const Eigen::LLT<Eigen::MatrixXd> llt(scaled);
  if (llt.info() != Eigen::Success) {
    message = "covariance not computed: the normal system is singular (datum not defined?)";
    return false;
  }
  // Since the scaled matrix is S N S, multiplying its inverse by S on both sides gives the inverse
  // of N.
  covariance = s.asDiagonal() * llt.solve(Eigen::MatrixXd::Identity(n, n)) * s.asDiagonal();
  // The unit diagonal would otherwise appear as a variance of 1 for a value that was not
  // estimated.
  for (const int h : held) {
    covariance.row(h).setZero();
    covariance.col(h).setZero();
  }
  // Cofactors become covariances through the variance of unit weight: a sigma0 of 1.5 multiplies
  // them by 2.25.
  covariance *= sigma0 * sigma0;
  return true;
}

}  // namespace lumetra::at
