#pragma once
// Test helper: an interface context without a window or renderer, with its
// font atlas built, in which tests run frames.
#include <imgui.h>

class ImGuiTestContext {
 public:
  ImGuiTestContext() {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1024, 768);
    io.DeltaTime = 1.0f / 60.0f;
    BuildFonts();
  }
  ~ImGuiTestContext() { ImGui::DestroyContext(context_); }
  ImGuiTestContext(const ImGuiTestContext&) = delete;
  ImGuiTestContext& operator=(const ImGuiTestContext&) = delete;

  // After adding fonts: the atlas must be built before the next frame.
  static void BuildFonts() {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }

  // One whole frame around draw().
  template <class Draw>
  void Frame(Draw&& draw) {
    ImGui::NewFrame();
    draw();
    ImGui::Render();
  }

 private:
  ImGuiContext* context_;
};
