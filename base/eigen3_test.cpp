#include "base/eigen3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace lumetra::base {
namespace {

// R diag(d) R^T for R a rotation about (1, 1, 1) by 40 degrees: the known
// values d and the columns of R as the vectors.
struct Rotated {
  double m[3][3];
  double r[3][3];
};

Rotated Build(const double (&d)[3]) {
  const double angle = 40 * std::numbers::pi / 180, c = std::cos(angle), s = std::sin(angle);
  const double u = 1 / std::sqrt(3.0);
  const double k[3] = {u, u, u};
  Rotated out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double cross = (i == j) ? 0 : ((j == (i + 1) % 3) ? -k[3 - i - j] : k[3 - i - j]);
      out.r[i][j] = (i == j ? c : 0) + (1 - c) * k[i] * k[j] + s * cross;
    }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      out.m[i][j] = 0;
      for (int l = 0; l < 3; ++l) out.m[i][j] += out.r[i][l] * d[l] * out.r[j][l];
    }
  return out;
}

TEST(JacobiEigen3, FindsTheValuesAndTheVectorOfTheSmallest) {
  struct Case {
    double d[3];
    int smallest;  // in d
  };
  // A flat scatter (a plane's normal), a needle, and two equal small values.
  const Case cases[] = {{{4, 2, 0.01}, 2}, {{0.5, 9, 9.5}, 0}, {{3, 1, 1}, 1}};
  for (const Case& c : cases) {
    const Rotated in = Build(c.d);
    const SymmetricEigen3 e = JacobiEigen3(in.m, 50);
    // The values come in no order: the smallest is found by value.
    const int k = e.Smallest();
    EXPECT_NEAR(e.values[k], c.d[c.smallest], 1e-9);
    // Each vector satisfies M v = lambda v and has unit length.
    for (int col = 0; col < 3; ++col) {
      double length = 0;
      for (int i = 0; i < 3; ++i) {
        double mv = 0;
        for (int j = 0; j < 3; ++j) mv += in.m[i][j] * e.vectors[j][col];
        EXPECT_NEAR(mv, e.values[col] * e.vectors[i][col], 1e-9);
        length += e.vectors[i][col] * e.vectors[i][col];
      }
      EXPECT_NEAR(length, 1, 1e-12);
    }
    // The smallest's vector is R's column, up to sign, where that value is single.
    if (c.d[0] != c.d[1] && c.d[1] != c.d[2]) {
      double dot = 0;
      for (int i = 0; i < 3; ++i) dot += e.vectors[i][k] * in.r[i][c.smallest];
      EXPECT_NEAR(std::fabs(dot), 1, 1e-9);
    }
  }
}

TEST(JacobiEigen3, ADiagonalMatrixNeedsNoRotation) {
  const double m[3][3] = {{2, 0, 0}, {0, -1, 0}, {0, 0, 5}};
  const SymmetricEigen3 e = JacobiEigen3(m, 0);
  EXPECT_EQ(e.Smallest(), 1);
  EXPECT_EQ(e.values[1], -1);
  EXPECT_EQ(e.vectors[1][1], 1);
}

}  // namespace
}  // namespace lumetra::base
