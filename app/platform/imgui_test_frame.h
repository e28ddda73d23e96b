#pragma once
// Test helper: an interface context without a window or renderer, with its
// font atlas built, in which tests run frames.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

  // Where the item of that label, submitted straight into the named window,
  // lies: the first point of the window over which it is hovered, found by
  // moving the mouse a frame at a time; (-1, -1) when there is none.
  template <class Draw>
  ImVec2 FindItem(const char* windowName, const char* label, Draw&& draw) {
    Frame(draw);
    ImGuiWindow* window = ImGui::FindWindowByName(windowName);
    if (!window) return ImVec2(-1, -1);
    return HoverScan(window, window->GetID(label), draw);
  }

  // The same for the item of that identifier (one inside a tree node or a
  // pushed identifier of the window).
  template <class Draw>
  ImVec2 FindItemById(const char* windowName, ImGuiID id, Draw&& draw) {
    Frame(draw);
    ImGuiWindow* window = ImGui::FindWindowByName(windowName);
    if (!window) return ImVec2(-1, -1);
    return HoverScan(window, id, draw);
  }

  // The first point of the window over which the item of that identifier is
  // hovered, moving the mouse a frame at a time.
  template <class Draw>
  ImVec2 HoverScan(ImGuiWindow* window, ImGuiID id, Draw&& draw) {
    const ImVec2 pos = window->Pos, size = window->Size;
    ImGuiIO& io = ImGui::GetIO();
    for (float y = pos.y + 3; y < pos.y + size.y; y += 4) {
      for (float x = pos.x + 3; x < pos.x + size.x; x += 6) {
        io.MousePos = ImVec2(x, y);
        Frame(draw);
        if (ImGui::GetCurrentContext()->HoveredId == id) return io.MousePos;
      }
    }
    return ImVec2(-1, -1);
  }

  // The identifier of the item of that label inside the window's integer
  // identifier scope (a list row, a palette entry).
  static ImGuiID IdInScope(ImGuiWindow* window, int scope, const char* label) {
    window->IDStack.push_back(window->GetID(scope));
    const ImGuiID id = window->GetID(label);
    window->IDStack.pop_back();
    return id;
  }

  // A left click at the point: move, press and release, a frame each.
  template <class Draw>
  void Click(ImVec2 at, Draw&& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    Frame(draw);
    io.MouseDown[0] = true;
    Frame(draw);
    io.MouseDown[0] = false;
    Frame(draw);
  }

  // A key (its index in the key map) pressed in one frame and released in the next.
  template <class Draw>
  void PressKey(int key, Draw&& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = true;
    Frame(draw);
    io.KeysDown[key] = false;
    Frame(draw);
  }

  // The mouse leaves for half a second and comes back onto the point, at 50
  // frames a second: any hover wait starts over from this frame.
  template <class Draw>
  void HoverAfresh(ImVec2 at, Draw&& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(-100, -100);
    io.DeltaTime = 0.5f;
    Frame(draw);
    io.DeltaTime = 0.02f;
    io.MousePos = at;
    Frame(draw);
  }

  // The text body() draws in the current frame, up to the end of the first
  // top-level window it ends (the interface's text log, which that window's
  // end closes).
  template <class Body>
  static std::string LoggedText(Body&& body) {
    char* data = nullptr;
    size_t size = 0;
    FILE* sink = open_memstream(&data, &size);
    if (!sink) return {};
    ImGui::LogBegin(ImGuiLogType_File, -1);
    ImGui::GetCurrentContext()->LogFile = sink;
    body();
    if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
    std::string text = data ? std::string(data, size) : std::string();
    std::free(data);
    return text;
  }

  // A tooltip is shown in the last frame.
  static bool TooltipShown() {
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    return tooltip && tooltip->Active;
  }

 private:
  ImGuiContext* context_;
};
