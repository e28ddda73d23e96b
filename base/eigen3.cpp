/*
 * Diagonalises a symmetric matrix by rotating a working copy until its off-diagonal entries are
 * negligible, and gathers the same rotations in v. The diagonal of the copy then holds the values
 * and the columns of v the matching vectors, in whatever order the rotations left them. Smallest
 * therefore searches the values instead of relying on a position.
 */
#include "base/eigen3.h"

#include <cmath>

namespace lumetra::base {

int SymmetricEigen3::Smallest() const {
  int best = 0;
  // Strict comparisons keep the first of equal values: 3, 1, 1 gives index 1.
  if (values[1] < values[0]) best = 1;
  if (values[2] < values[best]) best = 2;
  return best;
}

SymmetricEigen3 JacobiEigen3(const double (&matrix)[3][3], int maxSweeps) {
  double a[3][3], v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i][j] = matrix[i][j];
  const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int sweep = 0; sweep < maxSweeps; ++sweep) {
    // Tested before each sweep, so a matrix that is already diagonal comes back unrotated with the
    // unit vectors.
    if (a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2] < 1e-30) break;
    for (const auto& pq : pairs) {
      const int p = pq[0], q = pq[1];
      // Skips an entry that is already zero, which would otherwise be a zero divisor in theta.
      if (std::fabs(a[p][q]) < 1e-300) continue;
      const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
      // The smaller root of t^2 + 2 theta t - 1 = 0, so the angle is at most 45 degrees. For
      // a[p][p] = a[q][q] = 2 and a[p][q] = 1, theta is 0 and t is 1, and the diagonal becomes 1
      // and 3.
      const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
      const double c = 1 / std::sqrt(t * t + 1), s = t * c;
      // A' = J^T A J with J the rotation in the (p, q) plane: columns, then rows.
      for (int k = 0; k < 3; ++k) {
        // Both old entries are saved first, since the second assignment still needs the one that
        // the first overwrites.
        const double akp = a[k][p], akq = a[k][q];
        a[k][p] = c * akp - s * akq;
        a[k][q] = s * akp + c * akq;
      }
      for (int k = 0; k < 3; ++k) {
        const double apk = a[p][k], aqk = a[q][k];
        a[p][k] = c * apk - s * aqk;
        a[q][k] = s * apk + c * aqk;
      }
      for (int k = 0; k < 3; ++k) {
        const double vkp = v[k][p], vkq = v[k][q];
        v[k][p] = c * vkp - s * vkq;
        v[k][q] = s * vkp + c * vkq;
      }
    }
  }
  SymmetricEigen3 out;
  for (int k = 0; k < 3; ++k) {
    out.values[k] = a[k][k];
    for (int i = 0; i < 3; ++i) out.vectors[i][k] = v[i][k];
  }
  return out;
}

}  // namespace lumetra::base
