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
}

}  // namespace
}  // namespace lumetra::dense
