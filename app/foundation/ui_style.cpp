/*
 * Sets up the look of the immediate-mode interface and draws the small pieces that panels share.
 * At start-up the colours and sizes are written into the current ImGui context, and a font is
 * added to its atlas from the first usable file, with glyph ranges gathered from the translation
 * table. The drawing helpers run inside a frame and mostly act on the item submitted just before
 * them, so each must directly follow that item. The translated and plain text tooltips end in one
 * pair of begin and end functions, as does the formatted one. Font path, glyph ranges and hover
 * state live in function statics, shared by all callers.
 */
#include "app/foundation/ui_style.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <fstream>
#include <string>
#include <system_error>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/foundation/translation_table.h"
#include "app/platform/frame_wake.h"
#include "app/platform/system_fonts.h"
#include "base/read_file.h"

namespace fs = std::filesystem;

namespace {

// Channels run from 0 to 255; Colour() turns them into the library's 0 to 1 floats.
struct Rgb {
  int r, g, b;
};

constexpr Rgb kDeep{33, 55, 76};
constexpr Rgb kDeep2{40, 65, 88};
constexpr Rgb kDeep3{47, 76, 101};
constexpr Rgb kBase{51, 82, 108};
constexpr Rgb kMid{70, 102, 130};
constexpr Rgb kLine{88, 122, 151};
constexpr Rgb kLineLight{104, 139, 168};
constexpr Rgb kAccent{44, 207, 190};
constexpr Rgb kAccentLight{111, 245, 228};
constexpr Rgb kAccentDark{30, 158, 145};
constexpr Rgb kAccentMid{37, 184, 169};

// Colour(kAccent) gives about (0.173, 0.812, 0.745, 1), that is 44, 207 and 190 each divided by
// 255.
ImVec4 Colour(Rgb c, float alpha = 1.0f) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, alpha); }

// The file's bytes when it is a regular file holding a font the atlas can read.
bool ReadFontFile(const fs::path& path, std::string& bytes) {
  // With an error code a missing or unreadable path answers false instead of throwing, so the
  // caller goes on to the next candidate.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  if (!lumetra::base::ReadFile(path, bytes)) return false;
  // The atlas aborts on data it cannot parse, so the font is checked first.
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < 12) return false;
  // Index 0 picks the first font of a collection file; a plain font file gives offset 0, and
  // unrecognised data a negative one.
  const int offset = stbtt_GetFontOffsetForIndex(data, 0);
  if (offset < 0 || static_cast<size_t>(offset) >= bytes.size()) return false;
  stbtt_fontinfo info;
  // Glyph index 0 means "no such character", so a font that parses but has no letter A, such as
  // one of symbols only, is turned down too.
  return stbtt_InitFont(&info, data, offset) != 0 && stbtt_FindGlyphIndex(&info, 'A') != 0;
}

// Holds the text behind the pointer that LoadUiFontFromFiles returns, which is why the next load
// changes what an earlier result points to.
std::string& LoadedFontPath() {
  static std::string path;
  return path;
}

// The width follows the font: at 18 px, 24 font sizes wrap at 432 px. Every call needs its
// EndWrappedTooltip.
void BeginWrappedTooltip(float wrapFontSizes = kTooltipWrapFontSizes) {
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * wrapFontSizes);
}

void EndWrappedTooltip() {
  // The wrap position belongs to the tooltip's window, so it is popped before that window ends.
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

}  // namespace

// The dark preset is written first because it sets the whole colour table; called after the
// assignments it would undo them. It leaves the sizes alone, so a size not set below keeps the
// value the context already had.
void ApplyUiStyle() {
  ImGuiStyle& style = ImGui::GetStyle();
  ImGui::StyleColorsDark(&style);
  ImVec4* c = style.Colors;
  c[ImGuiCol_TextDisabled] = Colour({140, 164, 186});
  c[ImGuiCol_WindowBg] = Colour(kBase);
  // At 0.6 the window shows through: over kBase the red channel becomes 0.6 * 47 + 0.4 * 51, about
  // 49.
  c[ImGuiCol_ChildBg] = Colour(kDeep3, 0.6f);
  c[ImGuiCol_PopupBg] = Colour(kBase);
  c[ImGuiCol_Border] = Colour(kLine);
  c[ImGuiCol_FrameBg] = Colour(kDeep);
  c[ImGuiCol_FrameBgHovered] = Colour(kDeep2);
  c[ImGuiCol_FrameBgActive] = Colour(kDeep3);
  c[ImGuiCol_TitleBg] = Colour(kDeep);
  c[ImGuiCol_TitleBgActive] = Colour(kDeep2);
  c[ImGuiCol_TitleBgCollapsed] = Colour(kDeep, 0.85f);
  c[ImGuiCol_MenuBarBg] = Colour(kDeep);
  c[ImGuiCol_ScrollbarBg] = Colour(kDeep, 0.5f);
  c[ImGuiCol_ScrollbarGrab] = Colour(kLine);
  c[ImGuiCol_ScrollbarGrabHovered] = Colour(kLineLight);
  c[ImGuiCol_ScrollbarGrabActive] = Colour(kAccent);
  c[ImGuiCol_CheckMark] = Colour(kAccentLight);
  c[ImGuiCol_SliderGrab] = Colour(kAccent);
  c[ImGuiCol_SliderGrabActive] = Colour(kAccentLight);
  c[ImGuiCol_Button] = Colour(kMid);
  c[ImGuiCol_ButtonHovered] = Colour(kAccentDark);
  c[ImGuiCol_ButtonActive] = Colour(kAccent);
  c[ImGuiCol_Header] = Colour(kAccentDark);
  c[ImGuiCol_HeaderHovered] = Colour(kAccentMid);
  c[ImGuiCol_HeaderActive] = Colour(kAccent);
  c[ImGuiCol_Separator] = Colour(kLine);
  c[ImGuiCol_SeparatorHovered] = Colour(kAccent);
  c[ImGuiCol_SeparatorActive] = Colour(kAccentLight);
  c[ImGuiCol_ResizeGrip] = Colour(kAccent, 0.3f);
  c[ImGuiCol_ResizeGripHovered] = Colour(kAccent, 0.7f);
  c[ImGuiCol_ResizeGripActive] = Colour(kAccentLight, 0.9f);
  c[ImGuiCol_TabHovered] = Colour(kAccentMid);
  c[ImGuiCol_Tab] = Colour({42, 69, 93});
  // This library version names the selected tab "active" and the tabs of an
  // unfocused window "unfocused"; it has no tab overline.
  c[ImGuiCol_TabActive] = Colour(kAccentDark);
  c[ImGuiCol_TabUnfocused] = Colour({38, 62, 84});
  c[ImGuiCol_TabUnfocusedActive] = Colour({42, 110, 103});
#ifdef IMGUI_HAS_DOCK
  // The docking build's drop preview and empty dock space.
  c[ImGuiCol_DockingPreview] = Colour(kAccent, 0.55f);
  c[ImGuiCol_DockingEmptyBg] = Colour(kDeep);
#endif
  c[ImGuiCol_PlotHistogram] = Colour(kAccent);
  c[ImGuiCol_TableHeaderBg] = Colour(kDeep2);
  c[ImGuiCol_TableBorderStrong] = Colour(kLine);
  c[ImGuiCol_TableBorderLight] = Colour({67, 97, 123});
  // White at 3% only lifts the row beneath it: a red of 51 becomes about 57.
  c[ImGuiCol_TableRowBgAlt] = Colour({255, 255, 255}, 0.03f);
  c[ImGuiCol_TextSelectedBg] = Colour(kAccent, 0.45f);
  c[ImGuiCol_NavHighlight] = Colour(kAccentLight);
  c[ImGuiCol_ModalWindowDimBg] = Colour({16, 28, 40}, 0.55f);

  style.WindowRounding = 7.0f;
  style.WindowBorderSize = 1.0f;
  style.WindowTitleAlign = ImVec2(0.0f, 0.5f);
  style.ChildRounding = 5.0f;
  style.PopupRounding = 6.0f;
  style.PopupBorderSize = 1.0f;
  style.FrameRounding = 4.0f;
  style.ScrollbarRounding = 6.0f;
  style.GrabRounding = 4.0f;
  style.TabRounding = 4.0f;
}

// The atlas keeps the pointer to the ranges rather than a copy, and reads them when it is built,
// so they live in a static. They are gathered on the first call; later calls return the same
// array.
const ImWchar* InterfaceGlyphRanges() {
  static ImVector<ImWchar> ranges;
  if (!ranges.empty()) return ranges.Data;
  // Latin-1 and Latin Extended-A (the six languages' letters, French œ among
  // them), the Greek letters and signs of the technical texts (σ, Δ, µ, ±),
  // general punctuation (dashes, quotes, ellipsis), the euro, arrows and
  // mathematical operators.
  static const ImWchar kBase[] = {0x0020, 0x017F, 0x0391, 0x03C9, 0x2000, 0x206F, 0x20AC, 0x20AC,
                                  0x2190, 0x21FF, 0x2200, 0x22FF, 0};
  ImFontGlyphRangesBuilder builder;
  // Here kBase is the local list of inclusive first and last pairs ended by 0, which hides the
  // colour of that name. The euro sign stands twice because a single character is a range with
  // equal ends.
  builder.AddRanges(kBase);
  // And whatever else the interface's own texts hold, in every language.
  for (const TranslationRow& row : BuiltInTranslationRows()) {
    for (const std::string& text : row.text) builder.AddText(text.c_str(), text.c_str() + text.size());
  }
  builder.BuildRanges(&ranges);
  return ranges.Data;
}

// Each candidate is checked by ReadFontFile before the atlas sees it, and the first one added ends
// the search. The font is only registered here; its glyphs are drawn when the atlas is built.
const char* LoadUiFontFromFiles(const std::vector<fs::path>& candidates, float sizePx) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  const ImWchar* glyphs = InterfaceGlyphRanges();
  std::string bytes;
  for (const fs::path& candidate : candidates) {
    if (!ReadFontFile(candidate, bytes)) continue;
    ImFontConfig config;
    // Two samples across and one down, with glyph advances rounded to whole pixels.
    config.OversampleH = 2;
    config.OversampleV = 1;
    config.PixelSnapH = true;
    // The atlas takes ownership of memory from its own allocator.
    void* data = ImGui::MemAlloc(bytes.size());
    // A copy is needed because the atlas later frees its block itself, while bytes is a local
    // string reused for each candidate.
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
    if (atlas->AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), sizePx, &config, glyphs)) {
      LoadedFontPath() = candidate.string();
      return LoadedFontPath().c_str();
    }
  }
  // No candidate was usable: the context still gets a font, and the empty path tells the caller
  // that it is the built-in one.
  atlas->AddFontDefault();
  LoadedFontPath().clear();
  return LoadedFontPath().c_str();
}

const char* LoadSystemUiFont(float sizePx) { return LoadUiFontFromFiles(SystemUiFontFiles(), sizePx); }

void ShowWrappedTooltip(const char* fmt, ...) {
  BeginWrappedTooltip();
  va_list args;
  va_start(args, fmt);
  ImGui::TextV(fmt, args);
  va_end(args);
  EndWrappedTooltip();
}

// Centres are rounded before they are compared, so movement within a pixel logs nothing. An item
// from (10, 10) to (131, 40) has its centre at (70.5, 25) and is logged as "71,25".
void LogItemPlaceWhenMoved(const std::string& label, std::array<float, 2>& last) {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  const std::array<float, 2> at{std::round((a.x + b.x) / 2), std::round((a.y + b.y) / 2)};
  if (at == last) return;
  last = at;
  LogInfo("%s%.0f,%.0f", label.c_str(), at[0], at[1]);
}

void ShowKeyTooltip(const char* key) { ShowKeyTooltip(key, kTooltipWrapFontSizes); }

void ShowKeyTooltip(const char* key, float wrapFontSizes) {
  // Without the flag a disabled item would not count as hovered. The translated string is a
  // temporary that lasts until the tooltip call returns, by which time the text has been drawn.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ShowTextTooltip(TranslatePlain(key).c_str(), wrapFontSizes);
}

void ShowTooltip(const char* key) { ShowKeyTooltip(key, kPanelTooltipWrapFontSizes); }

// One record serves all callers, since the wait concerns the one item under the mouse. Call it
// once per frame for the item; a skipped frame counts as the mouse having left.
bool ItemHoveredForShortDelay() {
  // The record is left untouched here; the gap in frame numbers later shows that the item was not
  // hovered in between.
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return false;
  // The item under the mouse: its window and where it stands (a text has no id).
  struct Hover {
    ImGuiID item = 0;
    // Frame -2 makes even frame 0 look like a fresh entry, so the first hover starts its wait
    // properly.
    int frame = -2;
    double since = 0;
  };
  static Hover hover;
  const ImVec2 at = ImGui::GetItemRectMin();
  // The top left corner hashed with the window's id stands for the item, so an item that moves or
  // scrolls under the mouse starts its wait again.
  const ImGuiID item = ImHashData(&at, sizeof at, ImGui::GetCurrentWindow()->ID);
  const int frame = ImGui::GetFrameCount();
  const double now = ImGui::GetTime();
  // Another item, or the same one entered again: the wait starts over.
  if (item != hover.item || frame > hover.frame + 1) hover.since = now;
  hover.item = item;
  hover.frame = frame;
  const double waited = now - hover.since;
  if (waited >= kShortHoverDelay) return true;
  // After 0.05 s of hovering this asks for a frame within the remaining 0.10 s, so the tooltip can
  // appear though the mouse rests.
  lumetra::platform::WantFrameWithin(kShortHoverDelay - waited);
  return false;
}

void ShowTextTooltip(const char* text) { ShowTextTooltip(text, kTooltipWrapFontSizes); }

void ShowTextTooltip(const char* text, float wrapFontSizes) {
  BeginWrappedTooltip(wrapFontSizes);
  // Percent signs in the text appear as written, as no format is applied.
  ImGui::TextUnformatted(text);
  EndWrappedTooltip();
}

bool PrimaryButton(const char* label) { return PrimaryButton(label, ImVec2(0, 0)); }

// The run starts wholly left of the bar and ends wholly right of it, and clipping makes it grow in
// and shrink out. Over 100 to 300 at 0.75 s: run 50, t 0.5, left 100 - 50 + 250 * 0.5 = 175, right
// 225. Needs x0 <= x1; times below 0 count as 0.
std::array<float, 2> IndeterminateSpan(double time, float x0, float x1) {
  const float width = x1 - x0, run = 0.25f * width;
  // The remainder is taken in double before narrowing to float, so the motion stays even after a
  // long running time.
  const float t = static_cast<float>(std::fmod(std::max(time, 0.0), 1.5) / 1.5);
  const float left = x0 - run + (width + run) * t;
  return {std::clamp(left, x0, x1), std::clamp(left + run, x0, x1)};
}

void IndeterminateProgressBar(const ImVec2& size, const char* overlay) {
  // Draws the empty frame and takes up the layout space. The empty text, unlike a null one, keeps
  // the library from writing its own percentage.
  ImGui::ProgressBar(0.0f, size, "");
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  // A bar scrolled out of view returns before it asks for frames, so it does not keep the loop
  // drawing.
  if (!ImGui::IsItemVisible()) return;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float pad = style.FrameBorderSize;
  // The run moves in steps a few dozen times a second, each frame asked for by
  // the bar: the loop draws then only for its steps, not in every frame.
  constexpr double kStepsPerSecond = 24;
  // At 2.01 s the step is floor(48.24) = 48, the run is drawn for 48 / 24 = 2.0 s, and the next
  // frame is wanted in 49 / 24 - 2.01, about 0.032 s. Extra frames within a step show the same
  // picture.
  const double now = ImGui::GetTime(), step = std::floor(now * kStepsPerSecond);
  lumetra::platform::WantTimedFrameWithin((step + 1) / kStepsPerSecond - now);
  const std::array<float, 2> span = IndeterminateSpan(step / kStepsPerSecond, a.x + pad, b.x - pad);
  if (span[1] > span[0])
    draw->AddRectFilled(ImVec2(span[0], a.y + pad), ImVec2(span[1], b.y - pad),
                        ImGui::GetColorU32(ImGuiCol_PlotHistogram), style.FrameRounding);
  // Drawn after the run so that the text lies on top of it. Text wider than the bar starts at the
  // left edge instead of before it.
  if (overlay && *overlay) {
    const ImVec2 text = ImGui::CalcTextSize(overlay);
    draw->AddText(ImVec2(a.x + std::max(0.0f, (b.x - a.x - text.x) * 0.5f), a.y + (b.y - a.y - text.y) * 0.5f),
                  ImGui::GetColorU32(ImGuiCol_Text), overlay);
  }
}

// The style changes are undone before returning and add no item, so the button is still the
// previous item for a tooltip helper called next.
bool PrimaryButton(const char* label, const ImVec2& size) {
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
  ImGui::PushStyleColor(ImGuiCol_Border, Colour(kAccentLight));
  const bool pressed = ImGui::Button(label, size);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  return pressed;
}
