/*
 * Checks the symbol functions through names, geometry text, scaling and arc chords. Parsing is
 * driven by a table of texts and exact error messages, and the built-in shapes go through format
 * and parse and are compared with their source. The scaling and arc cases use small figures whose
 * results can be worked out by hand.
 */
#include "app/features/symbol_geometry.h"

#include <gtest/gtest.h>

namespace alventokits::dressing {
namespace {

TEST(SymbolGeometry, FindAndNameStudioSymbols) {
  EXPECT_EQ(FindStudioSymbol("Circle-X"), 5);
  EXPECT_EQ(FindStudioSymbol("circle x"), 5);
  EXPECT_EQ(FindStudioSymbol("PLUS"), 1);
  EXPECT_EQ(FindStudioSymbol("star"), std::nullopt);
  // Spaces are replaced, not trimmed: the text becomes "_dot", which matches no name.
  EXPECT_EQ(FindStudioSymbol(" dot"), std::nullopt);
  EXPECT_EQ(StudioSymbolName(9), "circle_x");
  EXPECT_EQ(StudioSymbolName(-1), "circle_x");
  EXPECT_TRUE(StudioSymbolGeometry(0).Empty());
}

TEST(SymbolGeometry, ParseTable) {
  struct Case {
    const char* text;
    const char* error;  // empty: success
  };
  const Case cases[] = {
      {"L 0 0 1 1;;C 0 0 0.2", ""},
      {"l 0 0 1 1 extra", ""},
      {"L 0 0 1;C 0 0 1", "geometry item 1: a segment needs four numbers"},
      {";X 1", "geometry item 2: unknown kind X (L or C)"},
      {"C 0 0 0", "geometry item 1: a circle needs a centre and a radius above 0"},
      {";;", "geometry is empty"},
      {"", "geometry is empty"},
  };
  for (const auto& c : cases) {
    SymbolGeometry g;
    // A marker that must survive a failed parse. After a successful one the whole record has been
    // replaced.
    g.circles.push_back({9, 9, 9});
    std::string error;
    const bool ok = ParseSymbolGeometry(c.text, g, error);
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(ok, std::string(c.error).empty()) << c.text;
    if (!ok) {
      EXPECT_EQ(g.circles.size(), 1u);  // untouched on failure
    }
  }
  SymbolGeometry g;
  std::string error;
  ASSERT_TRUE(ParseSymbolGeometry("L 0 0 1 1;;C 0 0 0.2", g, error));
  EXPECT_EQ(g.segments.size(), 1u);
  EXPECT_EQ(g.circles.size(), 1u);
}

TEST(SymbolGeometry, FormatRoundTripsBuiltIns) {
  EXPECT_EQ(FormatSymbolGeometry(StudioSymbolGeometry(kSquare)),
            "L -0.5 -0.5 0.5 -0.5;L 0.5 -0.5 0.5 0.5;L 0.5 0.5 -0.5 0.5;L -0.5 0.5 -0.5 -0.5");
  EXPECT_EQ(FormatSymbolGeometry(StudioSymbolGeometry(kCircle)), "C 0 0 0.5");
  // Starts at 1 because dot has no geometry: it formats to an empty text, which the parser
  // rejects.
  for (int id = 1; id <= 8; ++id) {
    const SymbolGeometry g = StudioSymbolGeometry(id);
    SymbolGeometry back;
    std::string error;
    ASSERT_TRUE(ParseSymbolGeometry(FormatSymbolGeometry(g), back, error)) << id;
    ASSERT_EQ(back.segments.size(), g.segments.size());
    for (size_t i = 0; i < g.segments.size(); ++i) {
      // Six significant digits turn 0.35355339 into 0.353553, an error of about 4e-7, so the
      // tolerance cannot be much tighter.
      EXPECT_NEAR(back.segments[i].x1, g.segments[i].x1, 1e-6);
      EXPECT_NEAR(back.segments[i].y2, g.segments[i].y2, 1e-6);
    }
    EXPECT_EQ(back.circles.size(), g.circles.size());
  }
}

TEST(SymbolGeometry, NormalizeAndArcs) {
  SymbolGeometry g, n;
  double extent = 0;
  // Lies on one side of the origin, so the extent is 8, twice the reach of 4, although the line is
  // only 4 long.
  g.segments.push_back({0, 0, 4, 0});
  ASSERT_TRUE(NormalizeSymbolGeometry(g, n, extent));
  EXPECT_DOUBLE_EQ(n.segments[0].x2, 0.5);
  EXPECT_DOUBLE_EQ(extent, 8);
  SymbolGeometry c;
  c.circles.push_back({1, 0, 1});
  ASSERT_TRUE(NormalizeSymbolGeometry(c, n, extent));
  EXPECT_DOUBLE_EQ(n.circles[0].cx, 0.25);
  EXPECT_DOUBLE_EQ(n.circles[0].r, 0.25);
  EXPECT_DOUBLE_EQ(extent, 4);
  SymbolGeometry zero;
  zero.segments.push_back({0, 0, 0, 0});
  EXPECT_FALSE(NormalizeSymbolGeometry(zero, n, extent));

  std::vector<SymbolSegment> s;
  // 10 degrees would fit in one chord of 15; the minimum of two applies.
  AppendArcChords(s, 0, 0, 1, 0, 10);
  EXPECT_EQ(s.size(), 2u);
  s.clear();
  AppendArcChords(s, 0, 0, 1, 0, 360);
  EXPECT_EQ(s.size(), 24u);
  s.clear();
  AppendArcChords(s, 0, 0, 1, 0, -90);
  ASSERT_EQ(s.size(), 6u);
  EXPECT_LT(s[0].y2, 0);  // clockwise from angle 0
  // An arc of a hostile file sweeping turn after turn is drawn as one turn.
  for (const double sweep : {1e300, -7200.0}) {
    s.clear();
    AppendArcChords(s, 0, 0, 1, 30, sweep);
    ASSERT_EQ(s.size(), 24u) << sweep;
    // A full turn must close: the last chord ends where the first began, within rounding.
    EXPECT_NEAR(s.back().x2, s.front().x1, 1e-9) << sweep;
    EXPECT_NEAR(s.back().y2, s.front().y1, 1e-9) << sweep;
    // Limiting the sweep must keep its sign. From 30 degrees the first chord rises for a positive
    // sweep and falls for a negative one.
    EXPECT_EQ(s[0].y2 > s[0].y1, sweep > 0) << sweep;
  }
}

}  // namespace
}  // namespace alventokits::dressing
