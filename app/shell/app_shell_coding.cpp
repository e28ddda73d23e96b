// The feature coding in the main window: its setup, the watcher of new
// entities, the coding panel and windows, and the code keys.
#include <imgui.h>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/features/feature_coding.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/shell/menu_model.h"
#include "app/shell/session_links.h"

namespace lumetra {

namespace fs = std::filesystem;

features::CodingProject AppShell::CodingTarget() {
  features::CodingProject target;
  if (project && DrawingReady()) target.view = CadView();
  if (project && sessionDrawing_) target.store = &sessionDrawing_->features;
  return target;
}

void AppShell::SetUpCoding() {
  fs::path folder;
  if (settingsPersistent) {
    try {
      folder = AppDataFolder();
    } catch (const std::exception& e) {
      LogError("features", "no settings folder (%s): the coding preferences are not kept", e.what());
    }
  }
  coding->Setup(
      folder, settingsPersistent, [this](int command) { RunCadCommand(command); },
      [this](const std::string& text) {
        CadMessage(text);
        SetStatus(text);
      },
      [this](bool save, const std::string& title, const std::string& filters, const fs::path& initial,
             features::FeatureCoding::FileChosen chosen) {
        PickFeatureFile(save, title, filters, initial, std::move(chosen));
      });
  coding->keyLabel = [this](const char* actionId) { return ActionShortcutText(settings, actionId); };
}

void AppShell::CodingStep() {
  const features::CodingProject target = CodingTarget();
  coding->WatchNewEntities(target);
  if (modalJob || !target.DrawingOpen()) return;
  coding->DrawPanel(target, 0);
  coding->DrawWindows(target);
  // A code key never acts behind a question or a dialog.
  if (!ImGui::GetIO().WantTextInput && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
    coding->HandleCodeKeys(target);
}

}  // namespace lumetra
