#include "pg/opencv_threads.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/parallel/parallel_backend.hpp>

#include <atomic>
#include <vector>

#include "base/worker.h"

namespace lumetra::pg {
namespace {

// OpenCV's loops on the suite's threads: every part once, the thread numbers
// within the count, a loop inside a part, and a refused thread that leaves
// its parts to the others instead of ending the process.
TEST(OpenCvThreads, LoopsRunOnTheSuitesThreadsAndSurviveARefusedThread) {
  RunOpenCvLoopsOnSuiteThreads(4);
  EXPECT_EQ(cv::getNumThreads(), 4);
  std::vector<std::atomic<int>> done(500);
  std::atomic<int> inner{0}, outOfRange{0};
  const auto loop = [&] {
    cv::parallel_for_(cv::Range(0, static_cast<int>(done.size())), [&](const cv::Range& range) {
      for (int i = range.start; i < range.end; ++i) {
        ++done[static_cast<size_t>(i)];
        const int thread = cv::getThreadNum();
        if (thread < 0 || thread >= 4) ++outOfRange;
      }
      if (range.start == 0) cv::parallel_for_(cv::Range(0, 10), [&](const cv::Range& r) { inner += r.size(); });
    });
  };
  loop();
  for (const std::atomic<int>& d : done) ASSERT_EQ(d.load(), 1);
  EXPECT_EQ(inner.load(), 10);
  EXPECT_EQ(outOfRange.load(), 0);
  base::RefuseThreadStartsForTest(1000);
  for (std::atomic<int>& d : done) d = 0;
  loop();
  base::RefuseThreadStartsForTest(0);
  for (const std::atomic<int>& d : done) ASSERT_EQ(d.load(), 1);
  EXPECT_EQ(inner.load(), 20);
  // OpenCV's own meanings of the count.
  cv::setNumThreads(0);
  EXPECT_EQ(cv::getNumThreads(), 1);
  cv::setNumThreads(-1);
  EXPECT_GE(cv::getNumThreads(), 1);
  // The rest of this program's tests on the pool of OpenCV's build again.
  cv::parallel::setParallelForBackend("TBB");
}

}  // namespace
}  // namespace lumetra::pg
