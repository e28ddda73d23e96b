#pragma once
// The eigen decomposition of a symmetric 3 x 3 matrix (a covariance or a
// scatter matrix) by cyclic Jacobi rotations.

namespace lumetra::base {

struct SymmetricEigen3 {
  double values[3];
  double vectors[3][3];  // column k, vectors[0..2][k], belongs to values[k]; unit length
  // The index of the smallest value (the first of equal ones).
  int Smallest() const;
};

// Sweeps over the three off-diagonal pairs until they vanish (their squares
// sum below 1e-30) or maxSweeps have run. Only the upper triangle need be
// meaningful if the matrix is symmetric; the values are in no order.
SymmetricEigen3 JacobiEigen3(const double (&matrix)[3][3], int maxSweeps);

}  // namespace lumetra::base
