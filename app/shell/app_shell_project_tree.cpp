// The "Project" window of File > Project tree: drawn while its setting is on
// and a project is open,
// given the project once its drawing is ready, the stereo block and the shown
// cloud; a deleted orientation with products has the dense panel list its
// products again.
#include <imgui.h>

#include "app/dense/dense_controller.h"
#include "app/shell/app_shell.h"
#include "app/shell/project_tree_panel.h"
#include "app/stereo/image_stereo_panel.h"

namespace lumetra {

namespace fs = std::filesystem;

void AppShell::ProjectTreeStep() {
  if (!settings.projectTreeOpen || modalJob) return;
  // Without a project the welcome screen has the window to itself; the Project
  // window comes back, as it was left, with the next project.
  if (!project) return;
  if (!projectTree) projectTree = std::make_shared<ProjectTreePanel>();
  // First shown in the lower part of the right column, over the Overview:
  // neither the plan nor the image window above it is covered.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float bottom = viewport->WorkSize.y - ImGui::GetFrameHeight();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.78f, viewport->WorkPos.y + bottom * 0.5f),
                          ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x * 0.22f, bottom * 0.45f), ImGuiCond_FirstUseEver);
  bool open = true;
  const bool ready = ProjectOpen() && DrawingReady();
  const pg::PhotoBlock* block = ready && imageStereo && imageStereo->block ? &*imageStereo->block : nullptr;
  projectTree->Draw(&open, ready ? ProjectFolder() : fs::path(), block, dense ? dense->ShownFolder() : fs::path());
  if (!open) {
    settings.projectTreeOpen = false;
    SaveSettings("project tree closed");
  }
  if (projectTree->productsRemoved) {
    projectTree->productsRemoved = false;
    if (dense) dense->ScanLayers();
  }
}

}  // namespace lumetra
