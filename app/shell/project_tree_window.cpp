#include "app/shell/project_tree_window.h"

#include <imgui.h>

#include "app/foundation/settings.h"
#include "app/shell/project_tree_panel.h"

namespace lumetra {

ProjectTreeWindow::ProjectTreeWindow(Host host) : host_(std::move(host)) {}

ProjectTreeWindow::~ProjectTreeWindow() = default;

void ProjectTreeWindow::Draw() {
  if (!host_.settings->projectTreeOpen || host_.modalJobRunning()) return;
  // Without a project the welcome screen has the window to itself; the Project
  // window comes back, as it was left, with the next project.
  if (!host_.projectOpen()) return;
  if (!panel_) panel_ = std::make_unique<ProjectTreePanel>();
  // First shown in the lower part of the right column, over the Overview:
  // neither the plan nor the image window above it is covered.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float bottom = viewport->WorkSize.y - ImGui::GetFrameHeight();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.78f, viewport->WorkPos.y + bottom * 0.5f),
                          ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x * 0.22f, bottom * 0.45f), ImGuiCond_FirstUseEver);
  bool open = true;
  panel_->Draw(&open, host_.readyFolder(), host_.block(), host_.shownCloudFolder());
  if (!open) {
    host_.settings->projectTreeOpen = false;
    host_.saveSettings("project tree closed");
  }
  if (panel_->productsRemoved) {
    panel_->productsRemoved = false;
    host_.productsRemoved();
  }
}

}  // namespace lumetra
