#include "tools/densor/matching/sgm_check.h"

#include <gtest/gtest.h>

namespace lumetra::dense {
namespace {

// A raster of one row: 2 room columns, then 6 columns with results.
EpiRaster Row() {
  EpiRaster r;
  r.width = 8;
  r.height = 1;
  r.disparities = 2;
  r.leftValid = {1, 1, 1, 1, 1, 1, 1, 0};
  return r;
}

TEST(SgmCheck, CountsOnlyResultColumnsWithALeftSample) {
  const EpiRaster r = Row();
  //                      room    both 0  both 3  cpu only gpu only both 40 no left sample
  const int16_t cpu[8] = {5, 5, 32, 32, 16, -16, 0, 0};
  const int16_t gpu[8] = {9, 9, 32, 35, -16, 16, 40, -16};
  SgmCheckStats check;
  CountSgmDifferences(check, r, cpu, gpu, true, 10, 2);
  EXPECT_EQ(check.pairs, 1);
  EXPECT_EQ(check.bothValid, 3u);
  EXPECT_EQ(check.cpuOnly, 1u);
  EXPECT_EQ(check.gpuOnly, 1u);
  EXPECT_EQ(check.overOnePixel, 1u);
  EXPECT_EQ(check.histogram[0], 1u);
  EXPECT_EQ(check.histogram[3], 1u);
  EXPECT_EQ(check.histogram[40], 1u);
  EXPECT_DOUBLE_EQ(check.cpuMs, 10);
  EXPECT_DOUBLE_EQ(check.gpuMs, 2);
  // The band comparison counts without the left-sample test.
  CountSgmDifferences(check, r, cpu, gpu, false, 0, 0);
  EXPECT_EQ(check.cpuOnly, 1u + 2u);
}

TEST(SgmCheck, MedianOfTheHistogram) {
  SgmCheckStats check;
  EXPECT_EQ(MedianAbsDifference(check), 0.0);
  check.histogram[0] = 50;
  check.histogram[3] = 50;
  EXPECT_EQ(MedianAbsDifference(check), 0.0);
  check.histogram[3] = 51;
  EXPECT_EQ(MedianAbsDifference(check), 3.0 / 16);
  check.histogram.assign(4097, 0);
  check.histogram[4096] = 1;  // the open last bin
  EXPECT_EQ(MedianAbsDifference(check), 256.0);
}

}  // namespace
}  // namespace lumetra::dense
