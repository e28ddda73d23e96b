/*
 * Checks the settings text of the interface record and the rules for reading damaged or partial
 * input, then the limits and JSON form of the dialog places. Most inputs mix good and bad values,
 * to show that a bad one is dropped without harming its neighbours.
 */
#include "app/foundation/cad_ui_state.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/json.h"

namespace {

TEST(CadUiState, DefaultsRoundTripAndWrittenForm) {
  const std::string text = CadUiStateToJson(CadUiState{});
  // The whole text is compared, so a changed default, key or number format shows up here.
  EXPECT_EQ(text,
            "{\"combos\":{\"auto\":true,\"color\":false,\"dimStyle\":false,\"layer\":true,\"linetype\":false,"
            "\"lineweight\":false,\"pointStyle\":true},\"dialogLayouts\":{},\"panels\":{\"layerOrder\":false,"
            "\"layers\":true,\"toolbars\":false},\"rivev\":{\"commandDialogs\":true,\"commandInfoOpen\":false,"
            "\"groupColor\":[0,0,0,0,0,0,0,0],\"groupColors\":true,\"groupsCollapsed\":0,\"toolsWidth\":150.0},"
            "\"toolbars\":{\"arc\":false,\"auto\":[],\"circle\":false,\"dimension\":false,\"draw\":true,"
            "\"flow\":false,\"modify\":true,\"snap\":true}}");
  CadUiState back;
  // Differs from the text on purpose; otherwise a reader that did nothing would pass as well.
  back.drawToolbar = false;  // overwritten by the text
  ParseCadUiState(back, text);
  EXPECT_EQ(CadUiStateToJson(back), text);
}

TEST(CadUiState, ReadRules) {
  CadUiState s;
  // Set beforehand to show that reading adds to the names instead of replacing them.
  s.autoToolbars = {"arc"};
  ParseCadUiState(s, R"({
    "toolbars": {"draw": false, "auto": ["snap", "snap", 3]},
    "panels": {"layers": 1, "layerOrder": true},
    "rivev": {"groupColor": [1, 2, -1, 4, 5, 6, 7, 8, 9, 10], "toolsWidth": 200, "groupsCollapsed": 4294967297},
    "combos": "no"
  })");
  EXPECT_FALSE(s.drawToolbar);
  EXPECT_TRUE(s.modifyToolbar);
  EXPECT_EQ(s.autoToolbars, (std::set<std::string>{"arc", "snap"}));
  // The text holds the number 1, not a boolean, so the default stays.
  EXPECT_TRUE(s.layersPanel);
  EXPECT_TRUE(s.layerOrderPanel);
  // The -1 in third place leaves that slot at 0, and 9 and 10 fall beyond the eight slots.
  EXPECT_EQ(s.groupColors, (std::array<uint32_t, 8>{1, 2, 0, 4, 5, 6, 7, 8}));
  EXPECT_EQ(s.toolsWidth, 200.0f);
  EXPECT_EQ(s.groupsCollapsed, 1);
  // "combos" is a string here, so the whole group is skipped.
  EXPECT_TRUE(s.layerCombo);

  CadUiState t;
  ParseCadUiState(t, R"({"rivev": {"toolsWidth": "wide"}})");
  EXPECT_EQ(t.toolsWidth, 150.0f);
  // The empty text returns early, "{" does not parse, and the last two parse to something other
  // than an object.
  for (const char* bad : {"", "{", "[1]", "null"}) {
    CadUiState u;
    u.flowToolbar = true;
    ParseCadUiState(u, bad);
    EXPECT_TRUE(u.flowToolbar) << bad;
  }
}

TEST(DialogLayouts, NormaliseReadAndWrite) {
  struct Case {
    DialogLayout in;
    DialogLayout out;
  };
  // In order: a valid layout; x beyond 16384 with a scale clamped to 2.5; values that are not
  // numbers; a width of 100 below 120; a height of 70 below 80; and no remembered size, which is
  // left alone.
  const Case cases[] = {
      {{10, 20, 300, 200, false, false, 1}, {10, 20, 300, 200, false, false, 1}},
      {{20000, 20, 300, 200, false, false, 3}, {0, 0, 0, 0, false, false, 2.5f}},
      {{10, NAN, 300, 200, false, false, NAN}, {0, 0, 0, 0, false, false, 1}},
      {{10, 20, 100, 200, false, false, 0.1f}, {10, 20, 0, 0, false, false, 0.25f}},
      {{10, 20, 300, 70, false, false, 1}, {10, 20, 0, 0, false, false, 1}},
      {{10, 20, 0, 0, false, false, 1}, {10, 20, 0, 0, false, false, 1}},
  };
  for (const Case& c : cases) {
    DialogLayout d = c.in;
    NormalizeDialogLayout(d);
    EXPECT_EQ(d.x, c.out.x);
    EXPECT_EQ(d.y, c.out.y);
    EXPECT_EQ(d.w, c.out.w);
    EXPECT_EQ(d.h, c.out.h);
    EXPECT_EQ(d.scale, c.out.scale);
  }
  std::map<std::string, DialogLayout> layouts{{"old", {}}};
  ReadDialogLayouts(nlohmann::json::array(), layouts);
  EXPECT_EQ(layouts.count("old"), 1u);
  // A place beyond 16384 drops the entry; a size too small only loses the size.
  ReadDialogLayouts(nlohmann::json::parse(R"({"a": {"x": 5, "y": 6, "w": 400, "h": 300, "collapsed": true,
      "scale": 1.5}, "b": 3, "c": {"x": 1e9, "y": 1}, "d": {"x": 20000, "y": 5}, "e": {"x": 5, "y": 5, "w": 50,
      "h": 300}})"),
                    layouts);
  // Only "a" and "e" remain: "old" went when the map was replaced, "b" is no object, and "c" and
  // "d" lie too far out.
  ASSERT_EQ(layouts.size(), 2u);
  EXPECT_TRUE(layouts.at("a").collapsed);
  EXPECT_EQ(layouts.count("c"), 0u);
  EXPECT_EQ(layouts.count("d"), 0u);
  EXPECT_EQ(layouts.at("e").x, 5.0f);
  EXPECT_EQ(layouts.at("e").w, 0.0f);
  EXPECT_EQ(layouts.at("e").h, 0.0f);
  layouts.at("a").x = NAN;
  // "a" is left out because its position is no longer finite, and "e" has no scale member because
  // its scale is 1.
  EXPECT_EQ(DialogLayoutsToJson(layouts).dump(), "{\"e\":{\"h\":0.0,\"w\":0.0,\"x\":5.0,\"y\":5.0}}");
  layouts.at("a").x = 5;
  EXPECT_EQ(DialogLayoutsToJson(layouts)["a"].dump(),
            "{\"collapsed\":true,\"h\":300.0,\"scale\":1.5,\"w\":400.0,\"x\":5.0,\"y\":6.0}");
}

}  // namespace
