/*
 * Puts the icon drawings on screen through ImGui and builds the command button around them.
 * ToolbarIconButton sizes itself from the scale stack, lets ImGui handle the click, then paints
 * icon and label over the button in colours picked from its state. The drawing passes through
 * DrawToolbarIcon, which wraps a draw list in a canvas for PaintToolbarIcon. The stack is static
 * and shared by all callers, so every push needs its pop, or later buttons keep the wrong scale.
 */
#include "app/cadhost/panels/toolbar_icons.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <utility>
#include <vector>

namespace {

constexpr float kIconPi = 3.14159265358979f;
constexpr int kCircleSegments = 24;
constexpr int kArcSegments = 16;

// Each entry is the finished product of the scales below it, so reading the current scale needs
// only the top.
std::vector<float>& ScaleStack() {
  static std::vector<float> stack;
  return stack;
}

// Forwards each primitive to a borrowed ImGui draw list in one colour. DrawToolbarIcon makes one
// per icon on the stack, so it holds the pointer only for that call.
class DrawListCanvas final : public IconCanvas {
 public:
  DrawListCanvas(ImDrawList* dl, ImU32 color) : dl_(dl), color_(color) {}
  void Line(float x0, float y0, float x1, float y1, float w) override {
    dl_->AddLine(ImVec2(x0, y0), ImVec2(x1, y1), color_, w);
  }
  void Chain(const float* xy, int n, bool closed, float w) override {
    ImVec2 pts[24];
    // Points beyond the array are dropped; icon 8, with 24, fills it exactly.
    n = std::min(n, 24);
    for (int i = 0; i < n; ++i) pts[i] = ImVec2(xy[2 * i], xy[2 * i + 1]);
    dl_->AddPolyline(pts, n, color_, closed ? ImDrawFlags_Closed : ImDrawFlags_None, w);
  }
  void Ring(float x, float y, float r, float w) override {
    dl_->AddCircle(ImVec2(x, y), r, color_, kCircleSegments, w);
  }
  void Dot(float x, float y, float r) override { dl_->AddCircleFilled(ImVec2(x, y), r, color_, kCircleSegments); }
  void Arc(float x, float y, float r, float fromDeg, float toDeg, float w) override {
    dl_->PathArcTo(ImVec2(x, y), r, fromDeg * kIconPi / 180, toDeg * kIconPi / 180, kArcSegments);
    // PathStroke draws the collected path and clears it, so it must follow PathArcTo directly or
    // the next shape would join this arc.
    dl_->PathStroke(color_, ImDrawFlags_None, w);
  }
  void Curve(const float* p, bool cubic, float w) override {
    if (cubic) {
      dl_->AddBezierCubic(ImVec2(p[0], p[1]), ImVec2(p[2], p[3]), ImVec2(p[4], p[5]), ImVec2(p[6], p[7]), color_, w,
                          kArcSegments);
    } else {
      dl_->AddBezierQuadratic(ImVec2(p[0], p[1]), ImVec2(p[2], p[3]), ImVec2(p[4], p[5]), color_, w, kArcSegments);
    }
  }
  void FilledQuad(const float* xy) override {
    dl_->AddQuadFilled(ImVec2(xy[0], xy[1]), ImVec2(xy[2], xy[3]), ImVec2(xy[4], xy[5]), ImVec2(xy[6], xy[7]),
                       color_);
  }
  void RoundRect(float x0, float y0, float x1, float y1, float rounding, float w) override {
    dl_->AddRect(ImVec2(x0, y0), ImVec2(x1, y1), color_, rounding, ImDrawFlags_None, w);
  }
  void Letter(float x, float y, float scale, const char* text) override {
    dl_->AddText(ImGui::GetFont(), ImGui::GetFontSize() * scale, ImVec2(x, y), color_, text);
  }

 private:
  ImDrawList* dl_;
  ImU32 color_;
};

// The caller keeps ownership of args and ends it; the colour is popped here so that later text is
// unaffected.
void TextColoredV(const ImVec4& color, const char* fmt, va_list args) {
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  ImGui::TextV(fmt, args);
  ImGui::PopStyleColor();
}

}  // namespace

void DrawToolbarIcon(ImDrawList* drawList, float cx, float cy, float size, uint32_t color, int icon) {
  if (!drawList) return;
  DrawListCanvas canvas(drawList, color);
  PaintToolbarIcon(canvas, cx, cy, size, icon);
}

int IconForCommand(int id) {
  static constexpr std::pair<int, int> kIcons[] = {
      {201, 9},    {205, 1},    {209, 2},    {211, 8},    {212, 3},    {220, 5},    {221, 10},   {222, 11},
      {223, 12},   {224, 13},   {228, 6},    {242, 7},    {290, 60},   {291, 61},   {292, 65},   {293, 62},
      {294, 63},   {295, 64},   {301, 69},   {302, 70},   {311, 37},   {312, 26},   {313, 25},   {314, 27},
      {315, 28},   {316, 29},   {317, 36},   {318, 35},   {319, 31},   {320, 32},   {336, 30},   {337, 44},
      {911, 68},   {5019, 38},  {5057, 39},  {5058, 4},   {5059, 40},  {5060, 41},  {5061, 42},  {5080, 66},
      {5085, 33},  {5088, 34},  {5094, 43},
  };
  // Eleven consecutive commands map by offset: 229 gives 14 and 239 gives 24. 240 falls through to
  // the table, is not found and gives 0.
  if (id >= 229 && id <= 239) return 14 + (id - 229);
  for (const auto& [command, icon] : kIcons) {
    if (command == id) return icon;
  }
  return 0;
}

void PushIconScale(float scale) {
  // NaN would pass through std::clamp and spoil each product pushed on top of it; infinities also
  // become 1.
  if (!std::isfinite(scale)) scale = 1;
  // The clamp limits each factor, not the product: 4 pushed over 1.5 gives 2.5 * 1.5 = 3.75.
  ScaleStack().push_back(std::clamp(scale, 0.25f, 2.5f) * CurrentIconScale());
}

void PopIconScale() {
  if (!ScaleStack().empty()) ScaleStack().pop_back();
}

float CurrentIconScale() { return ScaleStack().empty() ? 1.0f : ScaleStack().back(); }

float IconLabelScale(float labelWidth, float buttonWidth, float iconScale) {
  const float room = buttonWidth - 6;
  // The label is drawn at the icon scale: that is the width that must fit.
  const float shown = labelWidth * iconScale;
  // Also keeps an empty label away from the division.
  if (shown <= room || shown <= 0) return iconScale;
  // 60 px at scale 2 shows as 120 on a 96 px button with room for 90: 0.75 * 2 = 1.5. At the 0.65
  // floor a long label can still be too wide, and the button clips it.
  return std::max(0.65f, room / shown) * iconScale;
}

bool ToolbarIconButton(const char* id, const char* label, int icon, bool active, float width, float height) {
  const float scale = CurrentIconScale();
  const ImVec2 size(width > 0 ? width : 48 * scale, height > 0 ? height : 56 * scale);
  if (active) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(59 / 255.f, 127 / 255.f, 135 / 255.f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(74 / 255.f, 149 / 255.f, 160 / 255.f, 1));
  }
  // Every button is named "##icon", so the pushed id is what tells them apart.
  ImGui::PushID(id);
  const bool clicked = ImGui::Button("##icon", size);
  // These queries describe the last item, so they must come before another item is submitted.
  const bool hovered = ImGui::IsItemHovered();
  const bool held = ImGui::IsItemActive();
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();

  const float alpha = ImGui::GetStyle().Alpha;
  ImVec4 iconColor = active ? ImVec4(0.82f, 0.90f, 1.0f, 1)
                     : held ? ImVec4(0.92f, 0.95f, 1.0f, 1)
                     : hovered ? ImVec4(0.86f, 0.89f, 0.94f, 1)
                               : ImVec4(0.77f, 0.80f, 0.85f, 1);
  // Colours given straight to a draw list skip the style's alpha; applying it here lets the icon
  // fade with a disabled button.
  iconColor.w *= alpha;
  const bool hasLabel = label && label[0];
  const float cx = (min.x + max.x) / 2;
  const float cy = hasLabel ? min.y + 18 * scale : (min.y + max.y) / 2;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  DrawToolbarIcon(dl, cx, cy, 24 * scale, ImGui::ColorConvertFloat4ToU32(iconColor), icon);

  if (hasLabel) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float baseScale = window->FontWindowScale;
    // CalcTextSize includes the window's font scale, while IconLabelScale expects the width at
    // scale 1: 60 px measured at 1.5 gives 40.
    const float full = ImGui::CalcTextSize(label).x / std::max(baseScale, 1e-6f);
    const float labelScale = IconLabelScale(full, size.x, scale);
    ImGui::SetWindowFontScale(labelScale);
    // Measured again at the final scale, since the position below centres this width.
    const ImVec2 text = ImGui::CalcTextSize(label);
    const bool disabled = (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) != 0;
    const ImVec4 labelColor = disabled           ? ImVec4(0.72f, 0.75f, 0.80f, 1)
                              : (active || held) ? ImVec4(0.86f, 0.91f, 1.0f, 1)
                              : hovered          ? ImVec4(0.82f, 0.86f, 0.92f, 1)
                                                 : ImGui::GetStyleColorVec4(ImGuiCol_Text);
    const ImVec2 pos(cx - text.x / 2, max.y - 4 * scale - text.y);
    dl->PushClipRect(min, max, true);
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, ImGui::ColorConvertFloat4ToU32(labelColor), label);
    dl->PopClipRect();
    ImGui::SetWindowFontScale(scale);
  }
  ImGui::PopID();
  // Matches the two colours pushed under the same condition.
  if (active) ImGui::PopStyleColor(2);
  return clicked;
}

void HintTextColored(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  TextColoredV(ImVec4(0.72f, 0.75f, 0.80f, 1), fmt, args);
  va_end(args);
}

void MutedTextColored(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  TextColoredV(ImVec4(0.58f, 0.61f, 0.66f, 1), fmt, args);
  va_end(args);
}

void TextInColor(float r, float g, float b, float a, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  TextColoredV(ImVec4(r, g, b, a), fmt, args);
  va_end(args);
}
