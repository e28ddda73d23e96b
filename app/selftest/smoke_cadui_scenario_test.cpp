#include "app/selftest/smoke_cadui_scenario.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/test_folder.h"

namespace lumetra::selftest {
namespace {

namespace fs = std::filesystem;

// Toolbars that only touch along an edge do not overlap; a toolbar that is
// not shown takes no part in the count and counts as inside the plan.
TEST(CadUiScenario, ToolbarOverlapsAndPlaceInThePlan) {
  const WindowBox a{true, 0, 0, 100, 50};
  const WindowBox touchingRight{true, 100, 0, 50, 50};
  const WindowBox touchingBelow{true, 0, 50, 100, 20};
  const WindowBox crossing{true, 90, 40, 30, 30};
  const WindowBox missing{false, 0, 0, 500, 500};
  EXPECT_FALSE(BoxesOverlap(a, touchingRight));
  EXPECT_FALSE(BoxesOverlap(a, touchingBelow));
  EXPECT_TRUE(BoxesOverlap(a, crossing));
  EXPECT_TRUE(BoxesOverlap(crossing, a));
  const auto pairs = OverlappingPairs({a, touchingRight, missing, crossing});
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], std::make_pair(0, 3));
  EXPECT_EQ(pairs[1], std::make_pair(1, 3));

  const std::array<float, 4> plan{0, 200, 0, 100};  // left, right, top, bottom
  EXPECT_TRUE(BoxInside(a, plan));
  EXPECT_TRUE(BoxInside(WindowBox{true, 100, 50, 100, 50}, plan));  // flush with the corner
  EXPECT_FALSE(BoxInside(WindowBox{true, 150, 60, 100, 50}, plan));
  EXPECT_FALSE(BoxInside(WindowBox{true, -1, 0, 10, 10}, plan));
  EXPECT_TRUE(BoxInside(missing, plan));
}

// An existing empty folder is accepted, a folder with one file in it is
// refused; a file of non-zero size is refused, an empty one is not.
TEST(CadUiScenario, OnlyANewFolderTakesTheProject) {
  TestFolder folder;
  EXPECT_TRUE(WorkingFolderIsNew(folder.path() / "not-there"));
  fs::create_directories(folder.path() / "empty");
  EXPECT_TRUE(WorkingFolderIsNew(folder.path() / "empty"));
  fs::create_directories(folder.path() / "used");
  std::ofstream(folder.path() / "used" / "someone-elses.txt") << "keep me\n";
  EXPECT_FALSE(WorkingFolderIsNew(folder.path() / "used"));
  std::ofstream(folder.path() / "zero");
  EXPECT_TRUE(WorkingFolderIsNew(folder.path() / "zero"));
  std::ofstream(folder.path() / "bytes") << "x";
  EXPECT_FALSE(WorkingFolderIsNew(folder.path() / "bytes"));
}

// The Constant height dialog's value is read as its leading number.
TEST(CadUiScenario, DialogValueAsItsLeadingNumber) {
  const struct {
    const char* text;
    double value;
  } cases[] = {{"0", 0}, {"12.5", 12.5}, {"  -3.25 m", -3.25}, {"7e1", 70}, {"m 4", 0}, {"", 0}, {"nan", 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace lumetra::selftest
