#include "tools/trianor/mat_pool.h"

#include <gtest/gtest.h>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace lumetra::at {
namespace {

TEST(MatPool, FreedBuffersServeTheNextMatrixAndGoBackAtTheEnd) {
  const MatPoolState before = CurrentMatPoolState();
  {
    const MatPoolScope scope;
    const uchar* first = nullptr;
    {
      cv::Mat a(2000, 1000, CV_32F);  // 8 MB
      first = a.data;
    }
    cv::Mat again(2000, 1000, CV_32F);
    EXPECT_EQ(again.data, first);
    EXPECT_EQ(CurrentMatPoolState().reused, before.reused + 1);
    cv::Mat small(100, 100, CV_32F);  // not pooled
    EXPECT_EQ(CurrentMatPoolState().fresh, before.fresh + 1);
    again.release();
    // A larger size: keeping the free 8 MB would take the pool past its peak.
    cv::Mat larger(4000, 1000, CV_32F);
    EXPECT_EQ(CurrentMatPoolState().freeBytes, 0u);
    const uchar* large = larger.data;
    larger.release();
    // A slightly smaller one takes the larger buffer rather than new memory.
    cv::Mat smaller(3600, 1000, CV_32F);
    EXPECT_EQ(smaller.data, large);
    EXPECT_EQ(CurrentMatPoolState().fresh, before.fresh + 2);
    smaller.release();
    // A much smaller one takes new memory (the large buffer would be kept
    // from the large matrices to come), and the free buffer goes.
    cv::Mat quarter(1200, 1000, CV_32F);
    EXPECT_NE(quarter.data, large);
    EXPECT_EQ(CurrentMatPoolState().fresh, before.fresh + 3);
    EXPECT_EQ(CurrentMatPoolState().freeBytes, 0u);
  }
  const MatPoolState after = CurrentMatPoolState();
  EXPECT_EQ(after.freeBytes, 0u);
  EXPECT_EQ(after.inUseBytes, before.inUseBytes);
  cv::Mat outside(2000, 1000, CV_32F);
  EXPECT_EQ(CurrentMatPoolState().fresh, after.fresh);  // the library's own allocator again
}

// Buffers come back with what the previous image left in them: SIFT must not
// depend on fresh memory.
TEST(MatPool, SiftFindsTheSameFeaturesOnReusedBuffers) {
  cv::Mat image(900, 1200, CV_8U);
  cv::RNG random(11);
  random.fill(image, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(image, image, cv::Size(0, 0), 2.0);
  auto detect = [&](const cv::Mat& raster) {
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    cv::SIFT::create(2000, 3, 0.02, 10.0, 1.6)->detectAndCompute(raster, cv::noArray(), kps, desc);
    return std::make_pair(kps, desc);
  };
  const auto plain = detect(image);
  const MatPoolScope scope;
  cv::Mat noise(900, 1200, CV_8U);
  random.fill(noise, cv::RNG::UNIFORM, 0, 255);
  detect(noise);  // leaves its values in the pool's buffers
  const auto pooled = detect(image);
  ASSERT_EQ(pooled.first.size(), plain.first.size());
  for (size_t k = 0; k < plain.first.size(); ++k) {
    EXPECT_EQ(pooled.first[k].pt, plain.first[k].pt);
    EXPECT_EQ(pooled.first[k].response, plain.first[k].response);
  }
  EXPECT_EQ(cv::norm(pooled.second, plain.second, cv::NORM_INF), 0.0);
  EXPECT_GT(CurrentMatPoolState().reused, 0);
}

}  // namespace
}  // namespace lumetra::at
