/*
 * Drives the engine's own properties window through the function table and checks what the host
 * draws for it. The test first draws with the window closed, then selects a line, runs the command
 * that opens it and draws again. Later it empties the selection and closes the window. The
 * engine's open flag, the form with its revision number and the ImGui window list are checked
 * along the way.
 */
#include "app/cadhost/panels/engine_properties_window.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

#include "app/cadhost/panels/windowless_drawing_test.h"
#include "app/platform/imgui_test_frame.h"

namespace {

using qv3d::app::DrawEnginePropertiesWindow;

// Searches by the part from "###" on, because the visible title changes with the selection. Active
// holds only for windows begun in the latest frame, so a window drawn earlier and since dropped
// gives null.
ImGuiWindow* PropertiesWindow() {
  for (ImGuiWindow* each : GImGui->Windows)
    if (each->Active && std::string(each->Name).find("###EnginePropertiesWindow") != std::string::npos) return each;
  return nullptr;
}

using EnginePropertiesWindowTest = WindowlessDrawingTest;

// The engine's window is drawn only while the engine keeps it open: command 306
// opens it on the selection, and its rows follow the selection of the drawing.
TEST_F(EnginePropertiesWindowTest, DrawnWhileOpenAndFollowsTheSelection) {
  ASSERT_NE(api_.CadPropWndSetHostDrawn, nullptr);
  ASSERT_NE(api_.CadAddLine, nullptr);
  ASSERT_NE(api_.CadSelectEntity, nullptr);
  api_.CadPropWndSetHostDrawn(1);
  ImGuiTestContext ui;
  ui.Frame([&] { DrawEnginePropertiesWindow(&api_, 900, 50); });
  EXPECT_EQ(PropertiesWindow(), nullptr);

  CadEnt line = api_.CadAddLine(drawing_, 0, 0, 0, 10, 5, 0);
  ASSERT_NE(line, nullptr);
  api_.CadSelectEntity(drawing_, line, 1);
  api_.CadExecute(drawing_, nullptr, 306);
  EXPECT_EQ(api_.CadPropWndIsOpen(), 1);
  ui.Frame([&] { DrawEnginePropertiesWindow(&api_, 900, 50); });
  ui.Frame([&] { DrawEnginePropertiesWindow(&api_, 900, 50); });
  ImGuiWindow* w = PropertiesWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::string(w->Name).rfind("Properties - ", 0), 0u) << w->Name;
  // 900 was passed as the edge, so the window is expected 360 to its left.
  EXPECT_FLOAT_EQ(w->Pos.x, 540);  // beside the drawing area's right edge
  int revision = 0;
  CadDlgForm* form = api_.CadPropWndGetForm(&revision);
  ASSERT_NE(form, nullptr);
  // Copied into a string, so the later comparison does not depend on the first form's memory after
  // the form is asked for again.
  const std::string one = form->fields[0].label;

  api_.CadSelectEntity(drawing_, nullptr, 0);  // the selection emptied
  int later = 0;
  form = api_.CadPropWndGetForm(&later);
  EXPECT_NE(later, revision);
  EXPECT_NE(std::string(form->fields[0].label), one);

  api_.CadPropWndClose();
  ui.Frame([&] { DrawEnginePropertiesWindow(&api_, 900, 50); });
  EXPECT_EQ(PropertiesWindow(), nullptr);
  api_.CadPropWndSetHostDrawn(0);
}

}  // namespace
