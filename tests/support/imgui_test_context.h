#pragma once
// An interface-library context of its own for a test, without a window: a
// 1600 x 900 display at 60 frames a second, no settings file, the font atlas
// built so that frames can be begun and rendered.
#include <imgui.h>

namespace lumetra::testing {

class ImGuiTestContext {
 public:
  ImGuiTestContext() : context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1600, 900);
    io.DeltaTime = 1.0f / 60;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~ImGuiTestContext() { ImGui::DestroyContext(context_); }
  ImGuiTestContext(const ImGuiTestContext&) = delete;
  ImGuiTestContext& operator=(const ImGuiTestContext&) = delete;

 private:
  ImGuiContext* context_;
};

}  // namespace lumetra::testing
