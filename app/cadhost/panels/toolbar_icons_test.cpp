#include "app/cadhost/panels/toolbar_icons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/platform/imgui_test_frame.h"

namespace {

// Writes every painted primitive as one text line, rounded to 0.01 px.
class RecordingCanvas final : public IconCanvas {
 public:
  std::vector<std::string> calls;

  void Line(float x0, float y0, float x1, float y1, float w) override { Add("line", {x0, y0, x1, y1, w}); }
  void Chain(const float* xy, int n, bool closed, float w) override {
    std::vector<float> v(xy, xy + 2 * n);
    v.push_back(closed ? 1.f : 0.f);
    v.push_back(w);
    Add("chain", v);
  }
  void Ring(float x, float y, float r, float w) override { Add("ring", {x, y, r, w}); }
  void Dot(float x, float y, float r) override { Add("dot", {x, y, r}); }
  void Arc(float x, float y, float r, float a0, float a1, float w) override { Add("arc", {x, y, r, a0, a1, w}); }
  void Curve(const float* p, bool cubic, float w) override {
    Add("curve", {p[0], p[1], p[2], p[3], p[4], p[5], cubic ? p[6] : 0, cubic ? p[7] : 0, w});
  }
  void FilledQuad(const float* xy) override { Add("quad", {xy[0], xy[1], xy[2], xy[3], xy[4], xy[5], xy[6], xy[7]}); }
  void RoundRect(float x0, float y0, float x1, float y1, float r, float w) override {
    Add("rrect", {x0, y0, x1, y1, r, w});
  }
  void Letter(float x, float y, float scale, const char* text) override { Add(std::string("text ") + text, {x, y, scale}); }

 private:
  void Add(const std::string& kind, const std::vector<float>& values) {
    std::string line = kind;
    for (const float v : values) line += " " + std::to_string(std::lround(v * 100));
    calls.push_back(line);
  }
};

std::vector<std::string> Paint(int icon, float cx = 100, float cy = 50, float s = 24) {
  RecordingCanvas canvas;
  PaintToolbarIcon(canvas, cx, cy, s, icon);
  return canvas.calls;
}

TEST(ToolbarIcons, EveryDefinedNumberDrawsAndOthersDrawNothing) {
  for (int icon = 1; icon <= 102; ++icon) EXPECT_FALSE(Paint(icon).empty()) << icon;
  for (const int icon : {0, -1, 103, 500}) EXPECT_TRUE(Paint(icon).empty()) << icon;
  EXPECT_EQ(Paint(77), Paint(9));
  EXPECT_EQ(Paint(100), Paint(67));
}

TEST(ToolbarIcons, GeometryInFractionsOfTheSizeAroundTheCentre) {
  // The line icon: from (-0.34, +0.34) to (+0.34, -0.34) of a 100 px icon at (200, 100).
  EXPECT_EQ(Paint(1, 200, 100, 100), std::vector<std::string>{"line 16600 13400 23400 6600 180"});
  // The circle icon: a ring of radius 0.3.
  EXPECT_EQ(Paint(5, 0, 0, 100), std::vector<std::string>{"ring 0 0 3000 180"});
  // The arc 3-point icon: dots at the base arc's ends (-153 and 27 degrees).
  const auto arc = Paint(14, 0, 0, 100);
  ASSERT_EQ(arc.size(), 4u);
  EXPECT_EQ(arc[0], "arc 0 0 3000 -15300 2700 180");
  EXPECT_EQ(arc[1], "dot -2673 -1362 180");
  EXPECT_EQ(arc[2], "dot 2673 1362 180");
  // The linear dimension: its two arrows run in from x = +-0.22 to +-0.1, the
  // heads at the inner ends (each head line starts there).
  const auto dim = Paint(60, 0, 0, 100);
  for (const char* shaft : {"line -2200 -200 -1000 -200 140", "line 2200 -200 1000 -200 140"})
    EXPECT_NE(std::find(dim.begin(), dim.end(), shaft), dim.end()) << shaft;
  int heads = 0;
  for (const std::string& c : dim) heads += c.rfind("line -1000 -200 ", 0) == 0 || c.rfind("line 1000 -200 ", 0) == 0;
  EXPECT_EQ(heads, 4);
}

TEST(ToolbarIcons, CommandIcons) {
  struct Case {
    int command, icon;
  } cases[] = {{205, 1},  {229, 14}, {239, 24}, {240, 0},   {301, 69}, {302, 70},
               {911, 68}, {5094, 43}, {101, 0}, {5080, 66}, {228, 6},  {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(IconForCommand(c.command), c.icon) << c.command;
}

TEST(ToolbarIcons, ScaleStackMultipliesAndClamps) {
  EXPECT_FLOAT_EQ(CurrentIconScale(), 1);
  PopIconScale();
  EXPECT_FLOAT_EQ(CurrentIconScale(), 1);
  PushIconScale(1.5f);
  PushIconScale(1.5f);
  EXPECT_FLOAT_EQ(CurrentIconScale(), 2.25f);
  PopIconScale();
  PushIconScale(4);
  EXPECT_FLOAT_EQ(CurrentIconScale(), 3.75f);
  PopIconScale();
  PopIconScale();
  PushIconScale(0.1f);
  EXPECT_FLOAT_EQ(CurrentIconScale(), 0.25f);
  PopIconScale();
  EXPECT_FLOAT_EQ(CurrentIconScale(), 1);
}

TEST(ToolbarIcons, LongLabelsShrinkToSixtyFivePercent) {
  EXPECT_FLOAT_EQ(IconLabelScale(30, 48, 1), 1);
  EXPECT_FLOAT_EQ(IconLabelScale(200, 48, 1), 0.65f);
  EXPECT_FLOAT_EQ(IconLabelScale(50, 48, 1), 42.f / 50);
  EXPECT_FLOAT_EQ(IconLabelScale(200, 48, 2), 1.3f);
  // A doubled toolbar draws its labels twice as wide: 60 px become 120 on a
  // 96 px button and shrink to fit its 90 px.
  EXPECT_FLOAT_EQ(IconLabelScale(60, 96, 2), 1.5f);
  EXPECT_FLOAT_EQ(IconLabelScale(40, 96, 2), 2);
  // A quarter-size toolbar shrinks only as far as the label needs.
  EXPECT_FLOAT_EQ(IconLabelScale(28, 12, 0.25f), 0.25f * 6 / 7);
}

TEST(ToolbarIcons, ButtonDrawsWithAndWithoutIconOrLabel) {
  ImGuiTestContext ui;
  int vertices = 0;
  ui.Frame([&] {
    ImGui::Begin("icons");
    EXPECT_FALSE(ToolbarIconButton("a", "Remove duplicate vertices", 55, true));
    EXPECT_FALSE(ToolbarIconButton("b", "", 0, false));
    EXPECT_FALSE(ToolbarIconButton("c", nullptr, 1, false, 30, 30));
    vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size;
    ImGui::End();
  });
  EXPECT_GT(vertices, 0);
}

}  // namespace
