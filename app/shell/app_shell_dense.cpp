// The dense products in the shell: the controller follows the project with its
// drawing, its jobs are polled every frame and the dense panel is drawn while
// open (Cloud > Dense cloud...).
#include "app/dense/dense_controller.h"
#include "app/shell/app_shell.h"
#include "app/stereo/image_stereo_panel.h"

namespace lumetra {

void AppShell::DenseStep() {
  if (!dense) dense = std::make_shared<DenseCloudController>();
  const bool withDrawing = ProjectOpen() && DrawingReady();
  dense->OpenProject(withDrawing ? ProjectFolder() : std::filesystem::path(), settings);
  const SaveSettingsFn save = [this](const char* reason) { SaveSettings(reason); };
  dense->Poll(settings, save);
  dense->SetBlock(withDrawing && imageStereo->block ? &*imageStereo->block : nullptr);
  dense->DrawPanel(&densePanelOpen, settings, save);
}

}  // namespace lumetra
