#pragma once
// The colours and small drawing helpers of the sensor library window, shared
// by its sections.
#include <imgui.h>

#include <string>

namespace lumetra::senslib {

inline const ImVec4 kAmber(1.0f, 0.78f, 0.30f, 1.0f);  // warnings
inline const ImVec4 kRed(1.0f, 0.45f, 0.42f, 1.0f);    // errors
inline const ImVec4 kGrey(0.62f, 0.66f, 0.71f, 1.0f);  // notes
inline const ImVec4 kGreen(0.45f, 0.85f, 0.60f, 1.0f); // a checked description
inline const ImVec4 kWhite(1.0f, 1.0f, 1.0f, 1.0f);    // the origin "library"

inline void WrappedColoured(const ImVec4& colour, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

}  // namespace lumetra::senslib
