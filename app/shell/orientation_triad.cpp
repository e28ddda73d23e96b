// The orientation triad in the drawing canvas's corner: the world axes as the
// plan or the 3D view shows them, a click on them back to the plan, and the
// buttons of the four side views.
#include "app/shell/orientation_triad.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/cadhost/oblique_view.h"
#include "app/foundation/translate.h"
#include "app/shell/status_bar.h"

namespace lumetra {

bool OrientationTriad::BeginOverlay(const char* id, float x, float y, float pivotX, float pivotY) {
  ImGuiWindow* parent = ImGui::GetCurrentWindow();
  layout_.cursorPos[0] = parent->DC.CursorPos.x;
  layout_.cursorPos[1] = parent->DC.CursorPos.y;
  layout_.prevLine[0] = parent->DC.CursorPosPrevLine.x;
  layout_.prevLine[1] = parent->DC.CursorPosPrevLine.y;
  layout_.maxPos[0] = parent->DC.CursorMaxPos.x;
  layout_.maxPos[1] = parent->DC.CursorMaxPos.y;
  layout_.lineSize[0] = parent->DC.CurrLineSize.y;
  layout_.lineSize[1] = parent->DC.PrevLineSize.y;
  layout_.lineOffset[0] = parent->DC.CurrLineTextBaseOffset;
  layout_.lineOffset[1] = parent->DC.PrevLineTextBaseOffset;
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID(id);
  const float w = storage->GetFloat(key + 1, 0), h = storage->GetFloat(key + 2, 0);
  ImGui::SetCursorScreenPos(ImVec2(x - pivotX * w, y - pivotY * h));
  ImVec4 background = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
  background.w = 0.55f;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, background);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, ImGui::GetStyle().WindowRounding);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, ImGui::GetStyle().WindowBorderSize);
  // A child window cannot size itself to its content here: it takes the size
  // its content had in the previous frame (a pixel before the first one, so
  // that it never spreads over the canvas).
  // Named by its text id, so that its window name holds it ("##OrientTriad").
  const bool open = ImGui::BeginChild(id, ImVec2(std::max(w, 1.0f), std::max(h, 1.0f)), true,
                                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                                          ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav);
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
  return open;
}

void OrientationTriad::EndOverlay(const char* id) {
  const ImGuiWindow* child = ImGui::GetCurrentWindow();
  const ImVec2 padding = child->WindowPadding;
  const ImVec2 size(child->DC.CursorMaxPos.x - child->DC.CursorStartPos.x + 2 * padding.x,
                    child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y + 2 * padding.y);
  ImGui::EndChild();
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID(id);
  storage->SetFloat(key + 1, size.x);
  storage->SetFloat(key + 2, size.y);
  ImGuiWindow* parent = ImGui::GetCurrentWindow();
  parent->DC.CursorPos = ImVec2(layout_.cursorPos[0], layout_.cursorPos[1]);
  parent->DC.CursorPosPrevLine = ImVec2(layout_.prevLine[0], layout_.prevLine[1]);
  parent->DC.CursorMaxPos = ImVec2(layout_.maxPos[0], layout_.maxPos[1]);
  parent->DC.CurrLineSize.y = layout_.lineSize[0];
  parent->DC.PrevLineSize.y = layout_.lineSize[1];
  parent->DC.CurrLineTextBaseOffset = layout_.lineOffset[0];
  parent->DC.PrevLineTextBaseOffset = layout_.lineOffset[1];
}

void OrientationTriad::Draw(float left, float top, float width, float height) {
  if (!host_.drawingReady() || !TriadFits(width, height)) return;
  static constexpr const char* kId = "##OrientTriad";
  if (BeginOverlay(kId, left + 8, top + 8, 0, 0)) {
    const float f = ImGui::GetFontSize();
    const float e = 5 * f;
    ImGui::InvisibleButton("##triadPlan", ImVec2(e, e));
    if (ImGui::IsItemClicked() && host_.view3dOn()) host_.toggleView3d();
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s", Translate(host_.view3dOn() ? "lmtr.triad.to_plan" : "lmtr.triad.plan"));
    }
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImVec2 c(0.5f * (min.x + max.x), 0.5f * (min.y + max.y));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The world axes on the screen's right R and up U: in plan X and Y, with
    // Z at the viewer; in the 3D view the camera's. The axis nearest the
    // viewer is drawn last.
    Vec3d R{1, 0, 0}, U{0, 1, 0};
    if (ObliqueView* view = host_.view3dOn() ? host_.view3d() : nullptr) view->ScreenAxes(R, U);
    const Vec3d toViewer{R[1] * U[2] - R[2] * U[1], R[2] * U[0] - R[0] * U[2], R[0] * U[1] - R[1] * U[0]};
    struct Axis {
      const char* label;
      float ax, ay;
      ImU32 colour;
      double depth;
    };
    Axis axes[3];
    const ImU32 colours[3] = {IM_COL32(230, 70, 70, 255), IM_COL32(80, 200, 90, 255), IM_COL32(80, 140, 240, 255)};
    const char* labels[3] = {"X", "Y", "Z"};
    for (int k = 0; k < 3; ++k)
      axes[k] = {labels[k], static_cast<float>(R[k]), static_cast<float>(U[k]), colours[k], toViewer[k]};
    std::stable_sort(axes, axes + 3, [](const Axis& a, const Axis& b) { return a.depth < b.depth; });
    for (const Axis& a : axes) {
      if (std::hypot(a.ax, a.ay) < 0.15f) {
        draw->AddCircleFilled(c, 3.5f, a.colour);
        draw->AddText(ImVec2(c.x + 5, c.y + 2), a.colour, a.label);
        continue;
      }
      const ImVec2 tip(c.x + 0.38f * e * a.ax, c.y - 0.38f * e * a.ay);
      draw->AddLine(c, tip, a.colour, 2.5f);
      draw->AddCircleFilled(tip, 3, a.colour);
      draw->AddText(ImVec2(tip.x + (a.ax >= 0 ? 3 : -0.7f * f), tip.y - 0.5f * f), a.colour, a.label);
    }
    ImGui::SameLine();
    ImGui::BeginGroup();
    const char* sides[4] = {"panel.orientation_triad.front", "panel.orientation_triad.back",
                            "panel.orientation_triad.left", "panel.orientation_triad.right"};
    for (int i = 0; i < 4; ++i) {
      if (i % 2 == 1) ImGui::SameLine();
      if (ImGui::Button(Translate(sides[i]), ImVec2(5.2f * f, 1.5f * f))) {
        if (!host_.view3dOn()) host_.toggleView3d();
        if (ObliqueView* view = host_.view3dOn() ? host_.view3d() : nullptr) view->EnterSideView(i);
      }
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", Translate("panel.orientation_triad.side_tooltip"));
      }
    }
    ImGui::EndGroup();
  }
  EndOverlay(kId);
}

}  // namespace lumetra
