/*
 * Wraps an ImGui window's Begin and End, so a caller fills the box between the two calls and ImGui
 * sizes it to that content.
 */
#include "app/shell/plan_overlay.h"

namespace lumetra {

bool BeginPlanOverlay(const char* id, ImVec2 anchor, ImVec2 pivot) {
  ImGui::SetNextWindowPos(anchor, ImGuiCond_Always, pivot);
  ImGui::SetNextWindowBgAlpha(0.55f);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                      ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
  // Begin copies the padding into the window, so popping it right afterwards leaves the style of
  // the content untouched.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
  const bool visible = ImGui::Begin(id, nullptr, kFlags);
  ImGui::PopStyleVar();
  return visible;
}

void EndPlanOverlay() { ImGui::End(); }

}  // namespace lumetra
