#include "app/shell/feature_coding_panel.h"

#include <imgui.h>

#include "app/features/feature_coding.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"

namespace lumetra {

namespace fs = std::filesystem;

FeatureCodingPanel::FeatureCodingPanel(Host host)
    : host_(std::move(host)), coding_(std::make_unique<features::FeatureCoding>()) {}

FeatureCodingPanel::~FeatureCodingPanel() = default;

features::CodingProject FeatureCodingPanel::Target() const { return host_.target(); }

void FeatureCodingPanel::SetUp() {
  const bool persistent = host_.settingsPersistent();
  fs::path folder;
  if (persistent) {
    try {
      folder = AppDataFolder();
    } catch (const std::exception& e) {
      LogError("features", "no settings folder (%s): the coding preferences are not kept", e.what());
    }
  }
  coding_->Setup(folder, persistent, host_.runCommand, host_.message,
                 [this](bool save, const std::string& title, const std::string& filters, const fs::path& initial,
                        features::FeatureCoding::FileChosen chosen) {
                   PickFile(save, title, filters, initial, std::move(chosen));
                 });
  coding_->keyLabel = host_.keyLabel;
}

void FeatureCodingPanel::Draw() {
  const features::CodingProject target = Target();
  coding_->WatchNewEntities(target);
  if (host_.modalJobRunning()) return;
  // The code keys come before the windows: a key that the key window takes,
  // or that ends any other of them, belongs to that window in its frame and
  // never also activates a code. A code key never acts behind a question or
  // a dialog.
  if (target.DrawingOpen() && !ImGui::GetIO().WantTextInput &&
      !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
    coding_->HandleCodeKeys(target);
  // The panel lives beside the drawing; the windows that the Coding menu
  // opens (the code classes) show without one too.
  if (target.DrawingOpen()) coding_->DrawPanel(target, 0);
  coding_->DrawWindows(target);
}

void FeatureCodingPanel::PickFile(bool save, const std::string& title, const std::string& filters,
                                  const fs::path& initialFolder, std::function<void(const fs::path&)> callback) {
  if (!callback) return;
  FileDialogRequest request;
  request.kind = save ? FileDialogKind::SaveFile : FileDialogKind::OpenFile;
  request.title = !title.empty() ? title : Translate(save ? "lmtr.features.pick_save" : "lmtr.features.pick_open");
  request.defaultExtension = "json";
  request.filters = save ? FileDialogFilterText({{"Lumetra (*.json)", "*.json"}})
                         : FileDialogFilterText({{"JSON / SHC / TXT", "*.json;*.shc;*.txt"},
                                                 {"Lumetra / Nuvora3D (*.json)", "*.json"},
                                                 {"Lumetra 64 (*.shc)", "*.shc"},
                                                 {"TXT (*.txt)", "*.txt"}});
  if (!filters.empty()) {
    request.filters = filters;
    request.defaultExtension.clear();
  }
  request.initialFolder = initialFolder;
  RequestFileDialog(request, host_.window(), [callback](const Win32FileDialogDeferredResult& result) {
    if (result.kind == 1 && result.path) callback(*result.path);
  });
}

}  // namespace lumetra
