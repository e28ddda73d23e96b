// The feature coding in the main window without an open drawing: the panel
// waits for a drawing, the code classes window that the Coding menu opens
// shows all the same.
#include "app/shell/feature_coding_panel.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "app/features/feature_coding.h"
#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"

namespace lumetra {
namespace {

bool WindowShown(const std::string& name) {
  ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
  return window && window->Active;
}

TEST(FeatureCodingPanel, TheClassesWindowShowsWithoutADrawing) {
  ImGuiTestContext ui;
  ImGui::GetIO().DisplaySize = ImVec2(1920, 1080);
  FeatureCodingPanel::Host host;
  host.target = [] { return features::CodingProject{}; };
  host.modalJobRunning = [] { return false; };
  FeatureCodingPanel panel(std::move(host));
  features::FeatureCoding& coding = panel.Coding();
  features::FeatureCode code;
  code.code = "A1";
  coding.library.codes = {code};
  const std::string classes = std::string(Translate("lmtr.features.classes.title")) + "###FeatureClasses";
  const std::string features = std::string(Translate("lmtr.features.panel.title")) + "###Features";

  ui.Frame([&] { panel.Draw(); });
  EXPECT_FALSE(WindowShown(classes));
  coding.classesWindowOpen = true;  // the Coding menu's "Code classes..."
  ui.Frame([&] { panel.Draw(); });
  EXPECT_TRUE(WindowShown(classes));
  EXPECT_FALSE(WindowShown(features)) << "the panel waits for a drawing";
}

}  // namespace
}  // namespace lumetra
