#include "app/cadhost/panels/layer_manager.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>
#include <imgui_internal.h>

#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/cad_layers.h"
#include "app/cadhost/panels/windowless_drawing_test.h"
#include "app/foundation/cad_ui_state.h"
#include "app/platform/imgui_test_frame.h"
#include "app/foundation/translate.h"

namespace {

using LayerManagerTest = WindowlessDrawingTest;

TEST_F(LayerManagerTest, DrawsTheLayersOfTheDrawingAndTheEmptyState) {
  ImGuiTestContext ui;
  CadDrawingRef ref;
  ref.api = &api_;
  ref.drawing = drawing_;
  int regens = 0;
  ref.regenerate = [&] { ++regens; };
  ASSERT_NE(AddCadLayer(ref, "roads"), nullptr);
  CadUiState layouts;
  bool open = true;
  for (int frame = 0; frame < 3; ++frame) {
    ui.Frame([&] { DrawCadLayerManager(&open, &ref, &layouts, {}, {}); });
  }
  ImGuiWindow* window = ImGui::FindWindowByName(Translate("panel.layer_manager"));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->WasActive);
  // Settled: its place is in the window table.
  EXPECT_EQ(layouts.dialogLayouts.count("layerManager"), 1u);

  ui.Frame([&] { DrawCadLayerManager(&open, nullptr, nullptr, {}, {}); });
  open = false;
  ui.Frame([&] { DrawCadLayerManager(&open, &ref, &layouts, {}, {}); });
  ui.Frame([&] { DrawCadLayerManager(nullptr, &ref, &layouts, {}, {}); });
}

// The identifier of a row's name in the layer table: the table's scope, then
// the low 32 bits of the layer handle, then the name.
ImGuiID RowNameId(CadLayer layer, const std::string& name) {
  ImGuiWindow* window = ImGui::FindWindowByName(Translate("panel.layer_manager"));
  if (!window) return 0;
  const ImGuiID table = window->GetID("cad_layers");
  const int scope = static_cast<int>(reinterpret_cast<uintptr_t>(layer) & 0xFFFFFFFFu);
  return ImHashStr(name.c_str(), 0, ImHashData(&scope, sizeof scope, table));
}

// A selected layer stays selected over frames; another drawing with the same
// layer count and entity total drops it all the same.
TEST_F(LayerManagerTest, AnotherDrawingDropsTheSelectionEvenWithTheSameCounts) {
  ImGuiTestContext ui;
  CadDrawingRef ref;
  ref.api = &api_;
  ref.drawing = drawing_;
  CadLayer roads = AddCadLayer(ref, "roads");
  ASSERT_NE(roads, nullptr);
  CadDwg other = api_.CadCreate(0);
  ASSERT_NE(other, nullptr);
  CadDrawingRef otherRef = ref;
  otherRef.drawing = other;
  ASSERT_NE(AddCadLayer(otherRef, "rivers"), nullptr);
  ASSERT_EQ(CollectCadLayerRows(ref).size(), CollectCadLayerRows(otherRef).size());

  bool open = true;
  const char* title = Translate("panel.layer_manager");
  auto draw = [&] { DrawCadLayerManager(&open, &ref, nullptr, {}, {}); };
  auto shown = [&] {
    ImGui::NewFrame();
    const std::string text = ImGuiTestContext::LoggedText(draw);
    ImGui::Render();
    return text;
  };
  const std::string hint = Translate("cadui.layers.select_hint");
  ui.Frame(draw);
  EXPECT_NE(shown().find(hint), std::string::npos);
  const ImVec2 at = ui.FindItemById(title, RowNameId(roads, "roads"), draw);
  ASSERT_GE(at.x, 0);
  ui.Click(at, draw);
  ui.Frame(draw);
  EXPECT_EQ(shown().find(hint), std::string::npos) << "roads selected";

  ref.drawing = other;
  ui.Frame(draw);
  EXPECT_NE(shown().find(hint), std::string::npos) << "the selection belongs to the other drawing";
  ref.drawing = drawing_;
  ui.Frame(draw);
  EXPECT_NE(shown().find(hint), std::string::npos) << "and is not brought back";
  api_.CadDelete(other);
}

// The name field renames on Enter only: typing and leaving the field keeps the
// engine's name, and the buffer keeps the typed text for the Enter that follows.
// The cloud framing layer, in whatever case, offers no "Set" button.
TEST_F(LayerManagerTest, RenamesOnEnterOnlyAndOffersNoSetForTheCloudFramingLayer) {
  ImGuiTestContext ui;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Enter] = 257;
  io.KeyMap[ImGuiKey_Backspace] = 259;
  io.KeyMap[ImGuiKey_End] = 269;
  CadDrawingRef ref;
  ref.api = &api_;
  ref.drawing = drawing_;
  CadLayer roads = AddCadLayer(ref, "roads");
  ASSERT_NE(roads, nullptr);
  ASSERT_NE(AddCadLayer(ref, "qv3d_cloud_bounds"), nullptr);
  bool open = true;
  const char* title = Translate("panel.layer_manager");
  auto draw = [&] { DrawCadLayerManager(&open, &ref, nullptr, {}, {}); };
  ui.Frame(draw);

  // Three layers, "0" the current one: only "roads" can be set current here.
  ImGui::NewFrame();
  const std::string text = ImGuiTestContext::LoggedText(draw);
  ImGui::Render();
  const std::string set = Translate("cadui.layers.set_current");
  int sets = 0;
  for (size_t at = text.find(set); at != std::string::npos; at = text.find(set, at + 1)) ++sets;
  EXPECT_EQ(sets, 1) << text;

  const ImVec2 row = ui.FindItemById(title, RowNameId(roads, "roads"), draw);
  ASSERT_GE(row.x, 0);
  ui.Click(row, draw);
  const ImGuiID field = ImGui::FindWindowByName(title)->GetID("##rename");
  const ImVec2 at = ui.FindItemById(title, field, draw);
  ASSERT_GE(at.x, 0);
  ui.Click(at, draw);
  ASSERT_EQ(ImGui::GetActiveID(), field);
  auto press = [&](int key) { ui.PressKey(key, draw); };
  press(269);
  for (int i = 0; i < 5; ++i) press(259);
  io.AddInputCharactersUTF8("paths");
  ui.Frame(draw);
  auto named = [&](const char* name) {
    const std::vector<std::string> names = CadLayerNames(ref);
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  EXPECT_TRUE(named("roads")) << "not renamed while typing";
  ui.Click(ImVec2(2, 760), draw);  // away from the window: the field is left
  EXPECT_NE(ImGui::GetActiveID(), field);
  EXPECT_TRUE(named("roads")) << "not renamed by leaving the field";
  ui.Click(at, draw);
  press(257);
  EXPECT_TRUE(named("paths")) << "renamed by Enter with the text typed before";
  EXPECT_FALSE(named("roads"));
}

}  // namespace
