// The interface drawn through its hidden-pixel plan, with or without its
// opaque fills cleared, gives the same pixels as drawn as it is.
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include "app/foundation/gl_test_context.h"
#include "app/platform/ui_hidden_pixels.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using lumetra::platform::HiddenPixelOptions;
using lumetra::platform::HiddenPixelPlan;
using lumetra::platform::PlanHiddenPixels;
using lumetra::platform::RenderUiDrawData;

constexpr int kFrameWidth = 480, kFrameHeight = 360;

class UiFillClear : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A window of the frame's size in place of the fixture's small one.
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(window_);
    window_ = CreateHiddenGlWindow(kFrameWidth, kFrameHeight);
    ASSERT_NE(window_, nullptr);
    glfwMakeContextCurrent(window_);
    ASSERT_TRUE(gl_.Load());
    int width = 0, height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    ASSERT_EQ(width, kFrameWidth);
    ASSERT_EQ(height, kFrameHeight);
    ASSERT_TRUE(LoadGlProc(viewport_, "glViewport"));
    ASSERT_TRUE(LoadGlProc(getFloat_, "glGetFloatv"));
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(kFrameWidth, kFrameHeight);
    io.DeltaTime = 1.0f / 60.0f;
    // Opaque window backgrounds with round corners, like the program's.
    ImGui::GetStyle().WindowRounding = 6.0f;
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg].w = 1.0f;
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330"));
    backend_ = true;
  }
  void TearDown() override {
    if (backend_) ImGui_ImplOpenGL3_Shutdown();
    if (context_) ImGui::DestroyContext(context_);
    GlTest::TearDown();
  }

  // Windows over one another: opaque and see-through backgrounds, a child
  // with a colour of its own, solid and shaded fills, round shapes and text.
  ImDrawData* Frame() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(300, 260));
    ImGui::Begin("Below");
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(ImVec2(20, 60), ImVec2(290, 200), IM_COL32(22, 35, 49, 255));
    draw->AddRectFilled(ImVec2(40, 80), ImVec2(140, 180), IM_COL32(200, 120, 30, 255), 9.0f);
    draw->AddRectFilledMultiColor(ImVec2(150, 80), ImVec2(280, 180), IM_COL32(255, 0, 0, 255),
                                  IM_COL32(0, 255, 0, 255), IM_COL32(0, 0, 255, 255), IM_COL32(255, 255, 0, 255));
    draw->AddCircleFilled(ImVec2(90, 130), 30.0f, IM_COL32(10, 200, 90, 255), 40);
    draw->AddRectFilled(ImVec2(60, 150), ImVec2(260, 240), IM_COL32(255, 255, 255, 128));
    ImGui::Text("a line under the windows above");
    ImGui::BeginChild("inner", ImVec2(200, 50), true);
    ImGui::Text("inside");
    ImGui::EndChild();
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(150, 120));
    ImGui::SetNextWindowSize(ImVec2(220, 180));
    ImGui::Begin("Above");
    ImGui::Button("a button", ImVec2(120, 40));
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(170, 220), ImVec2(360, 290), IM_COL32(90, 60, 160, 255));
    ImGui::Text("over it");
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(300, 20));
    ImGui::SetNextWindowSize(ImVec2(170, 150));
    ImGui::SetNextWindowBgAlpha(0.6f);
    ImGui::Begin("See-through");
    ImGui::Text("half over the rest");
    ImGui::End();
    ImGui::Render();
    return ImGui::GetDrawData();
  }

  // The frame through the plan (with or without its clears), or as it is.
  enum class Way { kShaded, kCleared, kAsItIs };
  std::vector<Rgba8> Draw(ImDrawData* data, Way way) {
    viewport_(0, 0, kFrameWidth, kFrameHeight);
    gl_.clearColor(0.105882354f, 0.17254902f, 0.23921569f, 1.0f);
    gl_.clear(GL_COLOR_BUFFER_BIT);
    if (way == Way::kAsItIs) {
      ImGui_ImplOpenGL3_RenderDrawData(data);
    } else {
      RenderUiDrawData(data, way == Way::kCleared);
    }
    return ReadPixels(kFrameWidth, kFrameHeight);
  }

  // Pixels of `b` other than in `a`: none, or where the first one is.
  static std::string Differences(const std::vector<Rgba8>& a, const std::vector<Rgba8>& b) {
    if (a.size() != b.size()) return "sizes differ";
    int differing = 0;
    size_t first = a.size();
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] == b[i]) continue;
      if (differing++ == 0) first = i;
    }
    if (differing == 0) return "";
    std::ostringstream text;
    text << differing << " pixels, the first at x " << first % kFrameWidth << ", row from the bottom "
         << first / kFrameWidth << ": " << a[first] << " against " << b[first];
    return text.str();
  }

  PFNGLVIEWPORTPROC viewport_ = nullptr;
  PFNGLGETFLOATVPROC getFloat_ = nullptr;
  ImGuiContext* context_ = nullptr;
  bool backend_ = false;
};

TEST_F(UiFillClear, ClearedFillsGiveTheSamePixelsAndKeepTheClearColour) {
  ImDrawData* data = Frame();
  ASSERT_NE(data, nullptr);
  // The frame has fills to clear, and some of them not of one colour.
  HiddenPixelOptions options;
  options.fontTexture = ImGui::GetIO().Fonts->TexID;
  options.whitePixel = ImGui::GetIO().Fonts->TexUvWhitePixel;
  options.clearFills = true;
  const HiddenPixelPlan plan = PlanHiddenPixels(*data, options);
  ASSERT_TRUE(plan.usable);
  EXPECT_GE(plan.clears.size(), 5u);

  // Every triangle shaded as the interface library gave it, through the plan
  // without clears, and through the plan with them.
  const std::vector<Rgba8> asItIs = Draw(data, Way::kAsItIs);
  const std::vector<Rgba8> shaded = Draw(data, Way::kShaded);
  const std::vector<Rgba8> cleared = Draw(data, Way::kCleared);
  EXPECT_EQ(Differences(asItIs, shaded), "");
  EXPECT_EQ(Differences(asItIs, cleared), "");
  // The frame's colours are all there (the fills were drawn at all).
  EXPECT_EQ(At(cleared, kFrameWidth, kFrameHeight, 60, 100), (Rgba8{200, 120, 30, 255}));
  EXPECT_EQ(At(cleared, kFrameWidth, kFrameHeight, 250, 260), (Rgba8{90, 60, 160, 255}));

  float colour[4] = {0, 0, 0, 0};
  getFloat_(GL_COLOR_CLEAR_VALUE, colour);
  EXPECT_FLOAT_EQ(colour[0], 0.105882354f);
  EXPECT_FLOAT_EQ(colour[2], 0.23921569f);
  EXPECT_EQ(gl_.getError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
