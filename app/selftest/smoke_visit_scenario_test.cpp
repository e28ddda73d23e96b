#include "app/selftest/smoke_visit_scenario.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/triangulation/ground_points_panel.h"
#include "tests/support/test_folder.h"

namespace lumetra::selftest {
namespace {

// The images the ground points are taken from: every one from index 1 on in
// a small block, then spread over a larger one; nothing without a second image.
TEST(VisitScenario, ImagesTheGroundPointsComeFrom) {
  struct Case {
    int images;
    std::vector<int> order;
  };
  const Case cases[] = {
      {0, {}},
      {1, {}},
      {4, {1, 2, 3}},
      {7, {1, 2, 3, 4, 5, 6}},
      {8, {1, 2, 3, 4, 5, 6, 7}},
      {40, {2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 32, 35, 38}},
  };
  for (const Case& c : cases) EXPECT_EQ(VisitPointImageOrder(c.images), c.order) << c.images << " images";
}

TEST(VisitScenario, NumbersAndGroundPointLines) {
  EXPECT_EQ(VisitNumber(681234.56), "681234.560");
  EXPECT_EQ(VisitDecimalComma(681234.56), "681234,560");
  EXPECT_EQ(VisitDecimalComma(-0.0004), "-0,000");
  EXPECT_EQ(VisitGroundPointLine(1, 681234.56, 4912345.12, 123.4), "PROVA1 681234.560 4912345.120 123.400 gcp\n");
  EXPECT_EQ(VisitGroundPointLine(2, 1, 2, 3), "PROVA2 1.000 2.000 3.000 gcp\n");
  EXPECT_EQ(VisitGroundPointLine(3, 1, 2, 3), "PROVA3 1.000 2.000 3.000 check\n");
}

// The four lists as the ground points panel reads them: the first two give
// PROVA1 where it was surveyed, the third (North first) gives both points with
// the columns as written (only a block tells the panel to swap them), and the
// last one is refused with a message.
TEST(VisitScenario, ListsReadByTheGroundPointsPanel) {
  const base::Vec3 p1{681234.56, 4912345.12, 123.4}, p2{681300.25, 4912400.5, 130.75};
  const std::array<std::string, 4> files = VisitListFiles(p1, p2);
  EXPECT_EQ(files[0], "Nome;Est;Nord;Quota\r\nPROVA1;681234,560;4912345,120;123,400\r\n");
  EXPECT_EQ(files[2], "PROVA1 4912345.120 681234.560 123.400\nPROVA2 4912400.500 681300.250 130.750\n");
  TestFolder folder;
  const auto read = [&](int which) {
    const std::filesystem::path list = folder.path() / "list.txt";
    std::ofstream(list, std::ios::binary) << files[size_t(which)];
    GroundPointsPanel panel;
    panel.Import(list, nullptr);
    return std::make_pair(panel.points, panel.importError);
  };
  for (int which : {0, 1}) {
    const auto [points, error] = read(which);
    ASSERT_EQ(points.size(), 1u) << which;
    EXPECT_EQ(points[0].name, "PROVA1");
    EXPECT_NEAR(points[0].x, p1.x, 0.002) << which;
    EXPECT_NEAR(points[0].y, p1.y, 0.002) << which;
    EXPECT_NEAR(points[0].h, p1.z, 0.002) << which;
    EXPECT_TRUE(error.empty()) << error;
  }
  const auto [swapped, none] = read(2);
  ASSERT_EQ(swapped.size(), 2u);
  EXPECT_NEAR(swapped[0].x, p1.y, 0.002);
  EXPECT_EQ(swapped[1].name, "PROVA2");
  const auto [nothing, error] = read(3);
  EXPECT_TRUE(nothing.empty());
  EXPECT_FALSE(error.empty());
}

// Auto Z switched twice by the continuous action: one of the first two modes
// is continuous and the second switch changes the mode again.
TEST(VisitScenario, AutoZContinuousOnAndOff) {
  struct Case {
    int before, first, second;
    bool toggled;
  };
  const Case cases[] = {
      {1, 2, 1, true}, {0, 2, 0, true}, {2, 1, 2, true}, {1, 2, 2, false}, {1, 1, 2, false}, {2, 2, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AutoZContinuousToggled(c.before, c.first, c.second), c.toggled)
        << c.before << " " << c.first << " " << c.second;
}

// Roaming passes only with fine pointing on and the mark moved more than half
// the mouse scale; a mark lost on the way (or never there) counts as not
// moved, however far a missing point would measure.
TEST(VisitScenario, ContinuousRoamingMovedTheMark) {
  struct Case {
    bool fine;
    std::optional<double> moved;
    bool passes;
  };
  const double scale = 4.0;  // metres of mouse scale for the hand's travel
  const Case cases[] = {
      {true, 2.5, true},  {true, 2.0, false},  {true, 0.0, false},
      {false, 2.5, false}, {false, 1e9, false}, {true, std::nullopt, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ContinuousRoamingMovedTheMark(c.fine, c.moved, scale), c.passes)
        << c.fine << " " << (c.moved ? *c.moved : -1);
}

}  // namespace
}  // namespace lumetra::selftest
