// The window "Satellite sensor library" inside the shell: one for the whole
// run, opened from the Tools menu, drawn once per frame; the chosen folder is
// kept in the settings.
#include <imgui.h>

#include "app/assistant/sensor_library_dialog.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "app/shell/app_shell.h"
#include "app/shell/app_shell_assistant.h"
#include "app/shell/program_main.h"

namespace lumetra {

namespace {

std::shared_ptr<SensorLibraryDialog> MakeSensorLibraryDialog(AppShell& shell) {
  SensorLibraryDialog::Hooks hooks;
  hooks.libraryChosen = [&shell](const std::string& folder) {
    shell.settings.sensorLibraryDir = folder;
    shell.SaveSettings("sensor library");
  };
  hooks.programVersion = ProgramVersion();
  // The learning section reaches Velmo by the assistant's own route.
  hooks.routeProvider = [&shell] { return AssistantRouteFromSettings(shell.settingsPersistent); };
  return std::make_shared<SensorLibraryDialog>(std::move(hooks));
}

}  // namespace

void AppShell::OpenSensorLibraryWindow() {
  if (!sensorLibrary) sensorLibrary = MakeSensorLibraryDialog(*this);
  sensorLibrary->open = true;
}

void AppShell::DrawSensorLibraryMenuItem() {
  const std::string label = std::string(Translate("lmtr.senslib.title")) + "...";
  if (ImGui::MenuItem(label.c_str())) OpenSensorLibraryWindow();
  if (ImGui::IsItemHovered()) ShowWrappedTooltip("%s", Translate("lmtr.senslib.menu_tip"));
}

void AppShell::SensorLibraryStep() {
  if (!sensorLibrary) sensorLibrary = MakeSensorLibraryDialog(*this);
  sensorLibrary->Draw(window);
}

}  // namespace lumetra
