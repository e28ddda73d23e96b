#include "app/cadhost/panels/layer_manager.h"

#include <gtest/gtest.h>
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

}  // namespace
