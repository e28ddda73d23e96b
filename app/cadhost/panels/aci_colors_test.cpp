/*
 * Checks the colour tables, the fallback order for ByLayer and ByBlock, and what a pick changes.
 * The pick test gives ApplyAciPick an engine table whose functions record into the shared calls
 * object, which has to be reset before each case. The popup test drives the real picker through
 * interface frames with simulated clicks and no engine at all.
 */
#include "app/cadhost/panels/aci_colors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cadhost/panels/cad_host_records.h"
#include "app/platform/imgui_test_frame.h"

namespace {

TEST(AciColors, EngineColours) {
  // Red sits in the low byte, so pure red reads 0x0000FF. Index 300 is out of range and answers
  // white.
  EXPECT_EQ(AciToRgb(10), 0x0000FFu);
  EXPECT_EQ(AciToRgb(11), 0x7F7FFFu);
  EXPECT_EQ(AciToRgb(250), 0x545454u);
  EXPECT_EQ(AciToRgb(300), 0xFFFFFFu);
  EXPECT_EQ(AciToRgb(8), 0x808080u);
}

TEST(AciColors, PaletteStartsWithTheGreysBrightestFirst) {
  const auto palette = AciPalette();
  ASSERT_EQ(palette.size(), 255u);
  std::vector<int> first;
  for (size_t i = 0; i < 9; ++i) first.push_back(palette[i].index);
  // Index 8 falls between 252 and 251 because only brightness orders the greys. Index 250, at 84
  // of 255, comes last.
  EXPECT_EQ(first, (std::vector<int>{7, 255, 254, 9, 253, 252, 8, 251, 250}));
  // Then the reds, brightest first.
  EXPECT_FLOAT_EQ(palette[9].hue, 0);
  // The nine greys fill positions 0 to 8, so position 9 holds the first entry with a real hue.
  EXPECT_FLOAT_EQ(palette[9].value, 1);
}

TEST(AciColors, SwatchesDifferFromTheEngineWhereTheyMustAndOutsideIsWhite) {
  // 152 is 0x98, the overridden grey; the engine's own value for 8 is 0x808080. Index 1 has no
  // override and must match the engine.
  EXPECT_EQ(SwatchColor(8), 0x989898u);
  EXPECT_EQ(SwatchColor(248), 0u);
  EXPECT_EQ(SwatchColor(1), AciToRgb(1));
  EXPECT_EQ(SwatchColor(256), 0xFFFFFFu);
  EXPECT_EQ(SwatchColor(-1), 0xFFFFFFu);
}

TEST(AciColors, EffectiveIndexFallsBackToTheLayerThenSeven) {
  EXPECT_EQ(EffectiveColorIndex(nullptr, nullptr, 3, 5), 3);
  EXPECT_EQ(EffectiveColorIndex(nullptr, nullptr, 256, 5), 5);
  EXPECT_EQ(EffectiveColorIndex(nullptr, nullptr, 256, 0), 7);
  // Neither 0 nor 256 is a colour, and without an engine there is no current layer to ask, so 7 is
  // left.
  EXPECT_EQ(EffectiveColorIndex(nullptr, nullptr, 0, 256), 7);
}

// What a pick reached in the engine.
struct PickCalls {
  // -1 is no colour index, so it shows that the function was not called.
  int layerColor = -1, paletteIndex = -1;
  uint32_t paletteRgb = 0;
  int regenerations = 0;
};
// Global because the recording lambdas for the engine table capture nothing.
PickCalls calls;

TEST(AciColors, PickSetsTheLayerThePaletteEntryAndRegenerates) {
  CadLayer layer = reinterpret_cast<CadLayer>(0x1234);
  // The second pass leaves CadLayerPutColor unset: the layer must stay untouched while the palette
  // entry, the regeneration and the line still happen.
  for (const bool layerEntry : {true, false}) {
    calls = {};
    DrafcoreApi api;
    if (layerEntry) api.CadLayerPutColor = [](CadLayer, int c) { calls.layerColor = c; };
    // ApplyAciPick reaches this entry by way of SetAciColour.
    api.CadSetColor = [](int i, uint32_t rgb) {
      calls.paletteIndex = i;
      calls.paletteRgb = rgb;
      return rgb;
    };
    CadDrawingRef ref;
    ref.api = &api;
    ref.drawing = reinterpret_cast<CadDwg>(0x5678);
    ref.regenerate = [] { ++calls.regenerations; };
    int index = 7;
    std::vector<std::string> lines;
    ApplyAciPick(&api, &ref, layer, 8, index, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(index, 8);
    EXPECT_EQ(calls.layerColor, layerEntry ? 8 : -1);
    // The engine's palette entry is the colour the picker showed, (128, 128, 128) for 8.
    EXPECT_EQ(calls.paletteIndex, 8) << layerEntry;
    EXPECT_EQ(calls.paletteRgb, 0x808080u);
    EXPECT_EQ(calls.regenerations, 1) << layerEntry;
    EXPECT_EQ(lines, (std::vector<std::string>{"[layer-color] DIAG palette click: aci=8"}));
  }
  // Without a drawing nothing is regenerated; the caller's copy still changes.
  calls = {};
  int index = 1;
  // The null sink becomes an empty std::function, which ApplyAciPick tests before calling.
  ApplyAciPick(nullptr, nullptr, layer, 3, index, nullptr);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(calls.regenerations, 0);
}

// The swatch opens the palette under its fixed heading; a colour clicked there
// is taken, the palette closes and the picker answers true on that frame only.
TEST(AciColors, PalettePopupTakesTheClickedColour) {
  ImGuiTestContext ui;
  CadLayer layer = reinterpret_cast<CadLayer>(0x4321);
  int index = 7;
  int picks = 0;
  std::vector<std::string> lines;
  auto draw = [&] {
    ImGui::Begin("Layers", nullptr, ImGuiWindowFlags_NoSavedSettings);
    if (DrawAciColorPicker(nullptr, nullptr, layer, index, [&](const std::string& l) { lines.push_back(l); })) ++picks;
    ImGui::End();
  };
  ImGuiWindow* window = nullptr;
  // The window exists only once a frame has drawn it, so the lookup by name comes after draw.
  ui.Frame([&] {
    draw();
    window = ImGui::FindWindowByName("Layers");
  });
  ASSERT_NE(window, nullptr);
  // Must repeat the picker's own ID scope, the layer handle cut to 32 bits, or the swatch is not
  // found.
  const ImGuiID swatch = ImGuiTestContext::IdInScope(
      window, static_cast<int>(reinterpret_cast<uintptr_t>(layer) & 0xFFFFFFFFu), "##swatch");
  const ImVec2 at = ui.HoverScan(window, swatch, draw);
  ASSERT_GE(at.x, 0);
  ui.Click(at, draw);
  // This frame is opened and closed by hand so that the text can be logged while the popup is
  // being drawn.
  ImGui::NewFrame();
  const std::string text = ImGuiTestContext::LoggedText(draw);
  ImGui::Render();
  EXPECT_NE(text.find("ACI 1-255, per tonalità"), std::string::npos) << text;

  ImGuiContext& g = *ImGui::GetCurrentContext();
  // Stops the test before back() is called on an empty stack.
  ASSERT_FALSE(g.OpenPopupStack.empty()) << "the palette is open";
  ImGuiWindow* palette = g.OpenPopupStack.back().Window;
  ASSERT_NE(palette, nullptr);
  const ImGuiID nine = ImGuiTestContext::IdInScope(palette, 9, "9");  // ACI 9, a grey near the top
  const ImVec2 nineAt = ui.HoverScan(palette, nine, draw);
  ASSERT_GE(nineAt.x, 0);
  ui.Click(nineAt, draw);
  EXPECT_EQ(index, 9);
  // Counts the true answers over all the frames drawn, so a picker that kept answering true would
  // give more than 1.
  EXPECT_EQ(picks, 1);
  EXPECT_TRUE(g.OpenPopupStack.empty()) << "the palette closed";
  EXPECT_EQ(lines, (std::vector<std::string>{"[layer-color] DIAG palette click: aci=9"}));
}

}  // namespace
