#include "tools/densor/build/covisibility.h"

#include <gtest/gtest.h>

namespace lumetra::dense {
namespace {

TEST(Covisibility, QuantileIndices) {
  std::vector<double> none;
  EXPECT_EQ(Quantile(none, 0.5), 0.0);
  std::vector<double> one{4.5};
  EXPECT_EQ(Quantile(one, 0.99), 4.5);
  std::vector<double> hundred;
  for (int i = 99; i >= 0; --i) hundred.push_back(i);
  EXPECT_EQ(Quantile(hundred, 0.99), 98.0);  // floor(99 x 0.99 + 0.5) = 98
  EXPECT_EQ(Quantile(hundred, 0.5), 50.0);   // floor(49.5 + 0.5) = 50
  // The bounds of the scene take the lower index: floor((n - 1) q).
  EXPECT_EQ(QuantileAt(hundred, 0.995), 98.0);  // floor(98.505) = 98
  EXPECT_EQ(QuantileAt(hundred, 0.5), 49.0);
  EXPECT_EQ(QuantileAt(hundred, 1.0), 99.0);
  std::vector<double> four{4, 1, 3, 2};
  EXPECT_EQ(QuantileAt(four, 0.5), 2.0);  // index floor(1.5) = 1
  EXPECT_EQ(QuantileAt(none, 0.5), 0.0);
}

}  // namespace
}  // namespace lumetra::dense
