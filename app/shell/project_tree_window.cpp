#include "app/shell/project_tree_window.h"

#include <imgui.h>

#include "app/foundation/panel_places.h"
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
  // First shown in the project panels' place, over the lower part of the
  // Overview: neither the plan nor the image window above it is covered.
  const PanelPlace place = ProjectPanelPlace(CurrentWorkArea());
  ImGui::SetNextWindowPos(ImVec2(place.x, place.y), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(place.w, place.h), ImGuiCond_FirstUseEver);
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
