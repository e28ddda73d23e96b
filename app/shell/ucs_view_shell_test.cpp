// Cloud > 3D view opens the UCS view window over this build's engine: a second
// engine view of the project drawing that paints its own picture and leaves
// the plan's view rectangle as it was.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <stb/stb_image_write.h>

#include <fstream>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_ucs_view.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/shell/engine_shell_test.h"
#include "app/shell/menu_model.h"
#include "project/storage.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

class UcsViewShellTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    SetUiLanguage("en");
    folder_ = projects_ / "job";
    fs::create_directories(folder_ / "dataset");
    ASSERT_TRUE(project::Qv3dProject::Create(folder_, "job"));
    std::ofstream(folder_ / "dataset" / "block.json") << "{}";
  }
  const MenuEntry* Item() {
    menu_ = shell_.CloudMenuEntries();
    return FindMenuEntry(menu_, "lmtr.view3d.menu");
  }

  fs::path folder_;
  std::vector<MenuEntry> menu_;
};

TEST_F(UcsViewShellTest, TheMenuEntryOpensTheViewWithItsOwnPicture) {
  if (IsSkipped()) return;
  ASSERT_NE(Item(), nullptr);
  EXPECT_FALSE(Item()->enabled);  // no drawing yet

  shell_.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  qv3d::cadviews::MainMonoWcsView* main = shell_.CadView();
  // Something to see: an upright line in the new project's drawing.
  const DrafcoreApi& api = *main->Api();
  api.CadAddLine(main->Drawing(), 0, 0, 0, 0, 0, 30);
  api.CadAddLine(main->Drawing(), -20, 0, 0, 20, 0, 0);
  main->RefreshAfterEdit();
  Frame();
  double before[4];
  ASSERT_TRUE(main->GetViewRect(before[0], before[1], before[2], before[3]));

  ASSERT_TRUE(Item()->enabled);
  EXPECT_FALSE(Item()->checked);
  Item()->action();
  EXPECT_EQ(shell_.statusText, Translate("lmtr.ucsview.opened"));
  EXPECT_TRUE(Item()->checked);
  Frame();
  Frame();
  ImGuiWindow* window = ImGui::FindWindowByName(Translate("lmtr.ucsview.title"));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->Active);
  ASSERT_NE(shell_.ucsView, nullptr);
  EXPECT_NE(shell_.ucsView->TextureId(), 0u);
  int32_t w = 0, h = 0;
  const std::vector<uint8_t>& px = shell_.ucsView->PaintedPixels(w, h);
  int opaque = 0;
  for (size_t i = 3; i < px.size(); i += 4) opaque += px[i] == 255;
  EXPECT_GT(opaque, 20) << "the south view shows the upright line";
  // The picture as a test artefact: the drawing over a dark ground.
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3, 24);
  for (size_t i = 0, j = 0; i + 3 < px.size(); i += 4, j += 3)
    if (px[i + 3]) rgb[j] = px[i + 2], rgb[j + 1] = px[i + 1], rgb[j + 2] = px[i];
  EXPECT_NE(stbi_write_png("ucs-view-south.png", w, h, 3, rgb.data(), w * 3), 0);

  double after[4];
  ASSERT_TRUE(main->GetViewRect(after[0], after[1], after[2], after[3]));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(after[i], before[i], 1e-6) << i;

  // The entry again closes it; closing the project closes it too.
  Item()->action();
  EXPECT_FALSE(shell_.ucsViewOpen);
  Item()->action();
  EXPECT_TRUE(shell_.ucsViewOpen);
  shell_.CloseProject();
  EXPECT_FALSE(shell_.ucsViewOpen);
}

}  // namespace
}  // namespace lumetra
