// The dense job window's bar and its estimate of the time left in the phase.
#include "app/dense/job_progress.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumetra {
namespace {

JobProgressState State(float fraction, double phaseSeconds, int done = 0, int total = 0, double sinceStep = 0) {
  JobProgressState s;
  s.fraction = fraction;
  s.phaseSeconds = phaseSeconds;
  s.jobSeconds = phaseSeconds;
  s.done = done;
  s.total = total;
  s.sinceStepSeconds = sinceStep;
  return s;
}

TEST(DenseJobBar, TheTimeLeftInThePhase) {
  const struct {
    float fraction;
    double phaseSeconds;
    const char* left;
  } cases[] = {
      {0.02f, 60, ""},         // too little done to judge
      {0.5f, 4, ""},           // the phase has run less than 5 s
      {0.5f, 10, "10 s"},      // as long again
      {0.25f, 60, "3 min"},    // 180 s
      {0.03f, 60, "32 min"},   // the least share judged
      {1.0f, 60, ""},          // done
      {-1.0f, 60, ""},         // unknown
  };
  for (const auto& c : cases)
    EXPECT_EQ(JobTimeLeft(State(c.fraction, c.phaseSeconds)), c.left) << c.fraction << " after " << c.phaseSeconds;
}

TEST(DenseJobBar, StepsCreepTowardsTheNextOne) {
  // 0 of 8 steps after 60 s: 0.95 (1 - e^-1) of the first step.
  EXPECT_NEAR(JobBarValue(State(0.1f, 60, 0, 8)), 0.95 * (1 - std::exp(-1.0)) / 8, 1e-6);
  // 2 of 8, 100 s into the phase, 80 s since the second step: the creep stops at 0.95.
  EXPECT_NEAR(JobBarValue(State(0.1f, 100, 2, 8, 80)), 2.95 / 8, 1e-6);
  // 2 of 8, 20 s since the second step of 50 s on average: 0.4 of the way.
  EXPECT_NEAR(JobBarValue(State(0.1f, 100, 2, 8, 20)), 2.4 / 8, 1e-6);
  // No steps, or all done: the fraction as it is.
  EXPECT_FLOAT_EQ(JobBarValue(State(0.3f, 100)), 0.3f);
  EXPECT_FLOAT_EQ(JobBarValue(State(0.9f, 100, 8, 8)), 0.9f);
}

}  // namespace
}  // namespace lumetra
