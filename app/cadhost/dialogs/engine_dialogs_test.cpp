#include "app/cadhost/dialogs/engine_dialogs.h"

#include <imgui.h>
#include <imgui_impl_glfw.h>

#include <cstring>

#include "app/cadhost/engine_test_path.h"
#include "app/foundation/gl_test_context.h"

namespace {

// A visible-sized hidden window with the main ImGui context of the program
// (its GLFW callbacks installed), as Lumetra has when the engine asks.
class EngineDialogWindowTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    big_ = CreateHiddenGlWindow(640, 480);
    ASSERT_NE(big_, nullptr);
    glfwMakeContextCurrent(big_);
    main_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(main_);
    ImGui_ImplGlfw_InitForOpenGL(big_, true);
  }
  void TearDown() override {
    lumetra::cadhost::SetEngineDialogScript(nullptr);
    if (big_) {
      glfwMakeContextCurrent(big_);
      lumetra::cadhost::ReleaseEngineDialogs();
      ImGui::SetCurrentContext(main_);
      ImGui_ImplGlfw_Shutdown();
      ImGui::DestroyContext(main_);
      glfwDestroyWindow(big_);
    }
    GlTest::TearDown();
  }
  // Pixels of the dialog's frame that differ from the backdrop colour.
  int DrawnPixels() {
    const std::vector<Rgba8> pixels = ReadPixels(640, 480);
    const Rgba8 backdrop = At(pixels, 640, 480, 0, 0);
    int drawn = 0;
    for (const Rgba8& p : pixels) drawn += p == backdrop ? 0 : 1;
    return drawn;
  }
  GLFWwindow* big_ = nullptr;
  ImGuiContext* main_ = nullptr;
};

CadDlgField Field(int id, int kind, const char* label) {
  CadDlgField f{};
  f.id = id;
  f.kind = kind;
  f.label = label;
  return f;
}

}  // namespace

TEST_F(EngineDialogWindowTest, FormIsDrawnEditedAndAnsweredWithTheMainContextKept) {
  if (IsSkipped() || HasFatalFailure()) return;
  static const char* const kItems[] = {"0", "Roads", "Rivers"};
  CadDlgField fields[4] = {Field(111, CAD_DLG_TEXT, "Name"), Field(108, CAD_DLG_LIST, "Layers"),
                           Field(115, CAD_DLG_COLOR, "Colour"), Field(123, CAD_DLG_BUTTON, "New")};
  std::strcpy(fields[0].text, "Roads");
  fields[1].items = kItems;
  fields[1].item_count = 3;
  fields[1].value = 1;
  fields[2].value = 256;
  CadDlgForm form{};
  form.id = 1911;
  form.caption = "Layer Manager";
  form.x = form.y = -1;
  form.field_count = 4;
  form.fields = fields;
  int drawn = 0;
  lumetra::cadhost::SetEngineDialogScript([&](CadDlgForm& f, int frame, void*) {
    if (frame < 2) return 0;  // the window settles its size in the first frames
    drawn = DrawnPixels();
    f.fields[2].value = 3;  // the user picks a colour and presses OK
    return 1;
  });
  EXPECT_EQ(lumetra::cadhost::ShowEngineDialog(nullptr, &form), 1);
  EXPECT_GT(drawn, 2000) << "the dialog was not drawn";
  EXPECT_EQ(fields[2].value, 3);
  EXPECT_GE(form.x, 0);  // the place it was shown at goes back for the next opening
  EXPECT_EQ(ImGui::GetCurrentContext(), main_);
}

TEST_F(EngineDialogWindowTest, EngineColourCommandAsksTheHostAndTakesItsAnswer) {
  if (IsSkipped() || HasFatalFailure()) return;
  void* module = dlopen(TestEngineLibrary().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(lumetra::cadhost::InstallEngineDialogs(module));
  auto create = reinterpret_cast<decltype(&CadCreate)>(dlsym(module, "CadCreate"));
  auto execute = reinterpret_cast<decltype(&CadExecute)>(dlsym(module, "CadExecute"));
  auto getColor = reinterpret_cast<decltype(&CadGetCurColor)>(dlsym(module, "CadGetCurColor"));
  auto destroy = reinterpret_cast<decltype(&CadDelete)>(dlsym(module, "CadDelete"));
  ASSERT_TRUE(create && execute && getColor && destroy);
  CadDwg drawing = create(1);
  int asked = 0;
  lumetra::cadhost::SetEngineDialogScript([&](CadDlgForm& f, int, void*) {
    asked = f.id;
    for (int i = 0; i < f.field_count; ++i)
      if (f.fields[i].kind == CAD_DLG_COLOR) f.fields[i].value = 5;
    return 1;
  });
  execute(drawing, nullptr, 803);
  EXPECT_EQ(asked, 1962);
  EXPECT_EQ(getColor(drawing), 5);
  destroy(drawing);
  auto install = reinterpret_cast<void (*)(CadDialogFn)>(dlsym(module, "CadPlatSetDialogProvider"));
  install(nullptr);
  dlclose(module);
}
