#include "tools/densor/summary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

using ::testing::HasSubstr;

// The plane shares are of the cells the regularisation saw; the final DSM can hold more or fewer
// cells (filled or masked later), which once gave shares over 100 %.
TEST(DensorSummary, PlaneSharesAreOfTheRegularisedCells) {
  DenseReport report;
  report.regularizeRan = true;
  report.regularizeValidCells = 100;
  report.cellsWithValue = 95;
  report.cellsLargePlanes = 50;
  report.cellsMediumPlanes = 30;
  report.cellsSmallPlanes = 20;
  report.medianShare = 0.0;
  CapturedOutput out;
  PrintDenseSummary(out.file(), report, DenseOptions{}, nullptr);
  EXPECT_THAT(out.Text(), HasSubstr("celle su piani 100% (grandi 50%, medi 30%, piccoli 20%), mediana 0%"));
}

}  // namespace
}  // namespace lumetra::dense
