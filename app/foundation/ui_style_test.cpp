/*
 * Checks the font loading, palette, tooltips, hover delay and running progress bar by drawing real
 * ImGui frames in a test context and reading the library's state back. Font tests load a font
 * installed on the machine and are skipped when it is absent. Interaction tests share a pattern:
 * one frame is drawn to learn where an item stands, the mouse is put there, and further frames let
 * hovering and time take effect. The frame requests made through frame_wake are held outside the
 * ImGui context, so tests take earlier ones away before checking their own.
 */
#include "app/foundation/ui_style.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "app/foundation/translation_table.h"
#include "app/platform/frame_wake.h"
#include "app/platform/imgui_test_frame.h"
#include "app/platform/system_fonts.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;

// A real font is needed for the candidates that must load; tests copy this one into their folder
// or pass it directly.
const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Each test gets its own ImGui context and folder. Both members exist before SetUp runs, so the
// context's atlas can be reached there.
class UiFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_regular_file(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    // With an emptied atlas, entry 0 of Fonts and ConfigData in the tests is the font that the
    // call under test added.
    ImGui::GetIO().Fonts->Clear();  // as at start-up: no font yet
  }
  ImGuiTestContext ui_;
  TestFolder folder_;
};

TEST_F(UiFontTest, TakesTheFirstCandidateThatLoads) {
  // A folder with a font's name must be passed over by the regular file check.
  fs::create_directories(folder_ / "folder.ttf");
  // At 36 bytes this text is longer than the 12-byte minimum, so it is the font parser that has to
  // turn it down.
  WriteWholeFile(folder_ / "text.ttf", "this is not a font at all, just text");
  fs::copy_file(kDejaVu, folder_ / "second.ttf");
  fs::copy_file(kDejaVu, folder_ / "third.ttf");
  // Kept as a string, because the returned pointer refers to storage that the next load
  // overwrites.
  const std::string loaded = LoadUiFontFromFiles(
      {folder_ / "missing.ttf", folder_ / "folder.ttf", folder_ / "text.ttf", folder_ / "second.ttf",
       folder_ / "third.ttf"},
      18.0f);
  // second.ttf and third.ttf hold the same font, so only the path shows that the search stopped at
  // the first good file.
  EXPECT_EQ(loaded, (folder_ / "second.ttf").string());
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas->Fonts.Size, 1);
  // Glyphs can be looked up only once the atlas is built. The lookup without fallback matters as
  // well: the ordinary one would answer a missing character with a substitute glyph.
  ImGuiTestContext::BuildFonts();
  EXPECT_FLOAT_EQ(atlas->Fonts[0]->FontSize, 18.0f);
  EXPECT_NE(atlas->Fonts[0]->FindGlyphNoFallback(0x00E9), nullptr);  // Latin-1 é
  EXPECT_EQ(atlas->ConfigData[0].OversampleH, 2);
  EXPECT_EQ(atlas->ConfigData[0].OversampleV, 1);
  EXPECT_TRUE(atlas->ConfigData[0].PixelSnapH);
}

// Every character of the interface's texts in the six languages is in the
// font (French "nœuds" showed as "n?uds" with Latin-1 alone).
TEST_F(UiFontTest, HoldsEveryCharacterOfTheInterfaceTexts) {
  ASSERT_FALSE(std::string(LoadUiFontFromFiles({kDejaVu}, 18.0f)).empty());
  ImGuiTestContext::BuildFonts();
  const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  // Asked for by number, whatever the table holds: œ, Œ, the right single and low double quotes,
  // the ellipsis, the en dash, the euro and σ.
  for (ImWchar c : {0x0153, 0x0152, 0x2019, 0x201E, 0x2026, 0x2013, 0x20AC, 0x03C3}) {
    EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << std::hex << c;
  }
  // Counts every missing character, while only the first five are reported one by one; the check
  // after the loops gives the total.
  int missing = 0;
  for (const TranslationRow& row : BuiltInTranslationRows()) {
    for (const std::string& text : row.text) {
      for (const char* p = text.c_str(); *p;) {
        unsigned int c = 0;
        // Gives the number of bytes read, 2 for é, so the pointer moves by whole characters. A
        // result of 0 or less ends the text instead of looping on the spot.
        const int used = ImTextCharFromUtf8(&c, p, nullptr);
        if (used <= 0) break;
        p += used;
        // Control characters such as line breaks need no glyph. The order of the conditions
        // matters: the counter goes up only when the glyph was not found.
        if (c >= 0x20 && !font->FindGlyphNoFallback(static_cast<ImWchar>(c)) && ++missing <= 5) {
          ADD_FAILURE() << row.key << ": U+" << std::hex << c << " not in the font";
        }
      }
    }
  }
  EXPECT_EQ(missing, 0);
}

TEST_F(UiFontTest, FallsBackToTheBuiltInFont) {
  // Only 10 bytes long, so this file already fails the minimum size, unlike the longer text in the
  // test of the candidates.
  WriteWholeFile(folder_ / "text.ttf", "not a font");
  EXPECT_STREQ(LoadUiFontFromFiles({folder_ / "text.ttf", folder_ / "missing.ttf"}, 18.0f), "");
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas->Fonts.Size, 1);
  // The name of the library's own font proves that the entry is the fallback and not one of the
  // files.
  EXPECT_THAT(std::string(atlas->ConfigData[0].Name), ::testing::StartsWith("ProggyClean"));
  ImGuiTestContext::BuildFonts();
}

// Uses the machine's real font list; it is skipped with the others when the expected font is not
// installed.
TEST_F(UiFontTest, SystemFontIsFoundOnThisMachine) {
  const std::vector<fs::path> files = SystemUiFontFiles();
  EXPECT_THAT(files, ::testing::Contains(kDejaVu));
  const std::string loaded = LoadSystemUiFont(18.0f);
  EXPECT_FALSE(loaded.empty());
  EXPECT_TRUE(fs::is_regular_file(loaded)) << loaded;
}

// The expected values are written out as numbers, since the palette constants are private to
// ui_style.cpp. A colour changed there has to be changed here too.
TEST(UiStyle, AppliesPaletteAndSizes) {
  ImGuiTestContext ui;
  ApplyUiStyle();
  const ImGuiStyle& style = ImGui::GetStyle();
  // Every slot the scheme sets: 8-bit red, green, blue and the alpha.
  struct Slot {
    ImGuiCol slot;
    int r, g, b;
    float alpha;
  };
  const Slot kSlots[] = {
      {ImGuiCol_TextDisabled, 140, 164, 186, 1},   {ImGuiCol_WindowBg, 51, 82, 108, 1},
      {ImGuiCol_ChildBg, 47, 76, 101, 0.6f},       {ImGuiCol_PopupBg, 51, 82, 108, 1},
      {ImGuiCol_Border, 88, 122, 151, 1},          {ImGuiCol_FrameBg, 33, 55, 76, 1},
      {ImGuiCol_FrameBgHovered, 40, 65, 88, 1},    {ImGuiCol_FrameBgActive, 47, 76, 101, 1},
      {ImGuiCol_TitleBg, 33, 55, 76, 1},           {ImGuiCol_TitleBgActive, 40, 65, 88, 1},
      {ImGuiCol_TitleBgCollapsed, 33, 55, 76, 0.85f}, {ImGuiCol_MenuBarBg, 33, 55, 76, 1},
      {ImGuiCol_ScrollbarBg, 33, 55, 76, 0.5f},    {ImGuiCol_ScrollbarGrab, 88, 122, 151, 1},
      {ImGuiCol_ScrollbarGrabHovered, 104, 139, 168, 1}, {ImGuiCol_ScrollbarGrabActive, 44, 207, 190, 1},
      {ImGuiCol_CheckMark, 111, 245, 228, 1},      {ImGuiCol_SliderGrab, 44, 207, 190, 1},
      {ImGuiCol_SliderGrabActive, 111, 245, 228, 1}, {ImGuiCol_Button, 70, 102, 130, 1},
      {ImGuiCol_ButtonHovered, 30, 158, 145, 1},   {ImGuiCol_ButtonActive, 44, 207, 190, 1},
      {ImGuiCol_Header, 30, 158, 145, 1},          {ImGuiCol_HeaderHovered, 37, 184, 169, 1},
      {ImGuiCol_HeaderActive, 44, 207, 190, 1},    {ImGuiCol_Separator, 88, 122, 151, 1},
      {ImGuiCol_SeparatorHovered, 44, 207, 190, 1}, {ImGuiCol_SeparatorActive, 111, 245, 228, 1},
      {ImGuiCol_ResizeGrip, 44, 207, 190, 0.3f},   {ImGuiCol_ResizeGripHovered, 44, 207, 190, 0.7f},
      {ImGuiCol_ResizeGripActive, 111, 245, 228, 0.9f}, {ImGuiCol_TabHovered, 37, 184, 169, 1},
      {ImGuiCol_Tab, 42, 69, 93, 1},               {ImGuiCol_TabActive, 30, 158, 145, 1},
      {ImGuiCol_TabUnfocused, 38, 62, 84, 1},      {ImGuiCol_TabUnfocusedActive, 42, 110, 103, 1},
      {ImGuiCol_PlotHistogram, 44, 207, 190, 1},   {ImGuiCol_TableHeaderBg, 40, 65, 88, 1},
      {ImGuiCol_TableBorderStrong, 88, 122, 151, 1}, {ImGuiCol_TableBorderLight, 67, 97, 123, 1},
      {ImGuiCol_TableRowBgAlt, 255, 255, 255, 0.03f}, {ImGuiCol_TextSelectedBg, 44, 207, 190, 0.45f},
      {ImGuiCol_NavHighlight, 111, 245, 228, 1},   {ImGuiCol_ModalWindowDimBg, 16, 28, 40, 0.55f},
  };
  for (const Slot& s : kSlots) {
    const ImVec4& c = style.Colors[s.slot];
    // The slot's name goes into each failure message, as the loop's line number alone would not
    // tell which colour is wrong.
    const char* name = ImGui::GetStyleColorName(s.slot);
    EXPECT_FLOAT_EQ(c.x, s.r / 255.0f) << name;
    EXPECT_FLOAT_EQ(c.y, s.g / 255.0f) << name;
    EXPECT_FLOAT_EQ(c.z, s.b / 255.0f) << name;
    EXPECT_FLOAT_EQ(c.w, s.alpha) << name;
  }
  EXPECT_FLOAT_EQ(style.WindowRounding, 7.0f);
  EXPECT_FLOAT_EQ(style.WindowBorderSize, 1.0f);
  EXPECT_FLOAT_EQ(style.WindowTitleAlign.x, 0.0f);
  EXPECT_FLOAT_EQ(style.WindowTitleAlign.y, 0.5f);
  EXPECT_FLOAT_EQ(style.ChildRounding, 5.0f);
  EXPECT_FLOAT_EQ(style.PopupRounding, 6.0f);
  EXPECT_FLOAT_EQ(style.PopupBorderSize, 1.0f);
  EXPECT_FLOAT_EQ(style.FrameRounding, 4.0f);
  EXPECT_FLOAT_EQ(style.ScrollbarRounding, 6.0f);
  EXPECT_FLOAT_EQ(style.GrabRounding, 4.0f);
  EXPECT_FLOAT_EQ(style.TabRounding, 4.0f);
  // Slots the program leaves alone keep the dark preset.
  ImGuiStyle dark;
  // Fills a separate style object, leaving the context's alone, to serve as the reference for what
  // ApplyUiStyle must not change.
  ImGui::StyleColorsDark(&dark);
  EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_Text].x, dark.Colors[ImGuiCol_Text].x);
  EXPECT_FLOAT_EQ(style.ItemSpacing.x, dark.ItemSpacing.x);
}

// Hovers the mouse over a button (disabled or not) that carries a key tooltip.
bool TooltipShownOverButton(bool disabled) {
  // A context for each call, so that no tooltip window of an earlier call can be found at the end.
  ImGuiTestContext ui;
  ImVec2 centre(0, 0);
  bool pressed = false;
  auto frame = [&] {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::Begin("panel");
    if (disabled) ImGui::BeginDisabled();
    // Gathers presses over all frames, so a press in any of them fails the check below.
    pressed |= PrimaryButton("Start", ImVec2(120, 30));
    ShowKeyTooltip("lmtr.tooltip.missing_key");
    if (disabled) ImGui::EndDisabled();
    centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                    (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
    ImGui::End();
  };
  // This frame is drawn for the button's centre, which the next line needs. The two after it give
  // the hover and the tooltip's window time to settle.
  ui.Frame(frame);
  ImGui::GetIO().MousePos = centre;
  ui.Frame(frame);
  ui.Frame(frame);
  EXPECT_FALSE(pressed);
  // This is the library's internal name for its first tooltip window, so it depends on the library
  // version. A window object outlives its showing, hence the test of Active as well.
  ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
  return tooltip && tooltip->Active;
}

TEST(UiTooltips, KeyTooltipShowsOverEnabledAndDisabledItems) {
  EXPECT_TRUE(TooltipShownOverButton(false));
  // The disabled case depends on the flag that ShowKeyTooltip passes to its hover test.
  EXPECT_TRUE(TooltipShownOverButton(true));
}

TEST(UiTooltips, WrappedTooltipWrapsAtTwentyFourFontSizes) {
  ImGuiTestContext ui;
  float width = 0;
  auto frame = [&] {
    // A word of 400 letters without a space, then one of 40: wrapping has to break inside the long
    // word as well. No item is hovered, since this helper leaves that decision to its caller.
    ShowWrappedTooltip("%s", std::string(400, 'x').append(" ").append(std::string(40, 'y')).c_str());
  };
  ui.Frame(frame);
  // A tooltip sizes itself to its content over its first frames, so the size is read after a
  // second one.
  ui.Frame(frame);
  ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tooltip, nullptr);
  width = tooltip->ContentSize.x;
  // One pixel is allowed for rounding of the content size.
  EXPECT_LE(width, ImGui::GetFontSize() * 24.0f + 1.0f);
  EXPECT_GT(tooltip->ContentSize.y, ImGui::GetFontSize() * 1.5f);  // more than one line
}

// A tooltip behind the short delay waits 0.15 s with the mouse on its item,
// and waits again when the mouse leaves and comes back.
TEST(UiStyle, ShortHoverDelayWaitsBeforeTheTooltip) {
  ImGuiTestContext ui;
  bool hovered = false;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::Begin("tips", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::Button("Snap");
    hovered = ItemHoveredForShortDelay();
    ImGui::Button("Other");
    ImGui::End();
  };
  const ImVec2 at = ui.FindItem("tips", "Snap", draw);
  ASSERT_GE(at.x, 0);
  ImGuiIO& io = ImGui::GetIO();
  // A place outside the small window near the top left corner, so neither button is hovered.
  const ImVec2 away(900, 700);
  io.MousePos = away;
  ui.Frame(draw);
  EXPECT_FALSE(hovered);
  io.MousePos = at;
  ui.Frame(draw);
  EXPECT_FALSE(hovered) << "shown as the mouse arrives";
  // The frame in which the mouse arrived started the wait. At 1/60 s a frame, six more make 0.1 s,
  // still under 0.15; the next four make ten, about 0.167 s, which is past it.
  for (int i = 0; i < 6; ++i) ui.Frame(draw);
  EXPECT_FALSE(hovered) << "shown after 0.1 s";
  for (int i = 0; i < 4; ++i) ui.Frame(draw);
  EXPECT_TRUE(hovered) << "not shown after 0.17 s";
  // One frame away is enough. The button is the same item as before, so it is the gap in frame
  // numbers that starts the wait again.
  io.MousePos = away;
  ui.Frame(draw);
  io.MousePos = at;
  ui.Frame(draw);
  EXPECT_FALSE(hovered) << "shown at once when the mouse came back";
}

// Hovering a button answers only once it has stayed hovered for the short
// delay, asking meanwhile for the frame at which the delay ends; moving to
// another item starts the delay again.
TEST(UiTooltips, ShortHoverDelayRunsPerItem) {
  ImGuiTestContext ui;
  ImGuiIO& io = ImGui::GetIO();
  // Coarse steps of 0.05 s: the delay is over after about three frames beyond the one in which the
  // mouse arrives.
  io.DeltaTime = 0.05f;
  ImVec2 centres[2];
  bool hovered[2] = {false, false};
  auto frame = [&] {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::Begin("delay");
    for (int i = 0; i < 2; ++i) {
      ImGui::Button(i == 0 ? "First" : "Second", ImVec2(120, 30));
      // Asked for both buttons in every frame; the one without the mouse answers false and leaves
      // the shared hover record alone.
      hovered[i] = ItemHoveredForShortDelay();
      centres[i] = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                          (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
    }
    ImGui::End();
  };
  ui.Frame(frame);
  for (int item = 0; item < 2; ++item) {
    io.MousePos = centres[item];
    double held = 0;
    // The mouse arrives in this frame and the wait starts, so held counts from here. The request
    // made so far is taken so that the loop looks at those of its own frames.
    ui.Frame(frame);
    lumetra::platform::TakeWantedFrameDelay();
    // The limit of one second ends the loop if the delay never does, and the checks below then
    // fail.
    while (!hovered[item] && held < 1.0) {
      ui.Frame(frame);
      held += io.DeltaTime;
      // While the answer is still no, some of the delay is left, so the wanted wait must be above
      // zero.
      if (!hovered[item]) EXPECT_GT(lumetra::platform::TakeWantedFrameDelay(), 0.0) << item;
    }
    EXPECT_TRUE(hovered[item]) << item;
    // The small margin absorbs the float error of adding 0.05 several times; the upper bound
    // leaves room for about two frames more than the delay.
    EXPECT_GE(held + 1e-6, kShortHoverDelay) << item;
    EXPECT_LT(held, kShortHoverDelay + 0.11) << item;
    // When the mouse goes from the first button to the second, the first must answer no again, and
    // the second must have waited its own full delay.
    EXPECT_FALSE(hovered[1 - item]) << item;
  }
}

}  // namespace

// The bar without a measure: a quarter of it runs from the left edge to the
// right one in 1.5 s, always inside the bar, and starts again.
TEST(UiProgress, IndeterminateSpanRunsAlongTheBarAndWraps) {
  const std::array<float, 2> start = IndeterminateSpan(0.0, 100, 300);
  EXPECT_EQ(start[0], 100);
  EXPECT_EQ(start[1], 100);  // just entering
  // Half of the 1.5 s: the left end is 100 - 50 + 250 * 0.5 = 175 and the right end 225, so
  // neither is clipped.
  const std::array<float, 2> middle = IndeterminateSpan(0.75, 100, 300);
  EXPECT_NEAR(middle[1] - middle[0], 50, 1e-3);  // a quarter of 200 px
  EXPECT_NEAR(middle[0], 175, 1e-3);
  // At 1.2 s the left end is at 50 + 250 * 0.8 = 250, and the right end just reaches the bar's
  // edge at 300.
  const std::array<float, 2> later = IndeterminateSpan(1.2, 100, 300);
  EXPECT_GT(later[0], middle[0]);
  EXPECT_LE(later[1], 300);
  // 2.25 s leaves 0.75 s after one whole run, so the place is that of the middle case.
  const std::array<float, 2> again = IndeterminateSpan(1.5 + 0.75, 100, 300);
  EXPECT_NEAR(again[0], middle[0], 1e-3);
}

// A shown bar asks for the frame of its next step as a picture that changes
// with time alone, so the frame loop draws for its steps and otherwise waits.
TEST(UiProgress, IndeterminateBarAsksForItsNextStep) {
  ImGuiTestContext ui;
  namespace platform = lumetra::platform;
  // Clears a mark that an earlier test may have left, so that the one checked below comes from
  // this bar.
  platform::TakeTimedPicture();
  ui.Frame([] {
    ImGui::Begin("job");
    IndeterminateProgressBar(ImVec2(200, 0), "");
    ImGui::End();
  });
  EXPECT_TRUE(platform::TakeTimedPicture());
  // The wait reaches to the next of 24 steps a second, so it lies between 0 and about 0.042 s,
  // depending on where in a step the frame falls.
  const double wait = platform::TakeWantedFrameDelay();
  EXPECT_GE(wait, 0.0);
  EXPECT_LE(wait, 1.0 / 24 + 1e-3);
  ui.Frame([] {});  // no bar, no frame asked for
  EXPECT_FALSE(platform::TakeTimedPicture());
}
