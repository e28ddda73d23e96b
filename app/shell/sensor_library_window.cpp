/*
 * Makes the sensor library dialog on first use and passes the menu entry and the per-frame drawing
 * on to it. Open and Draw both go through Ensure, so either may come first, while Close and IsOpen
 * make no dialog of their own. A folder chosen in the dialog comes back through its hooks into the
 * settings.
 */
#include "app/shell/sensor_library_window.h"

#include <imgui.h>

#include "app/assistant/sensor_library_dialog.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "app/shell/app_shell_assistant.h"
#include "app/shell/program_main.h"

namespace lumetra {

SensorLibraryWindow::SensorLibraryWindow(Host host) : host_(std::move(host)) {}

// Defined here because the header only forward-declares the dialog, and unique_ptr needs the
// complete type to delete it.
SensorLibraryWindow::~SensorLibraryWindow() = default;

SensorLibraryDialog& SensorLibraryWindow::Ensure() {
  if (!dialog_) {
    SensorLibraryDialog::Hooks hooks;
    // The hooks hold this and use host_ when they are called, not now.
    hooks.libraryChosen = [this](const std::string& folder) {
      host_.settings->sensorLibraryDir = folder;
      host_.saveSettings("sensor library");
    };
    hooks.programVersion = ProgramVersion();
    // The learning section reaches Velmo by the assistant's own route.
    hooks.routeProvider = [this] { return AssistantRouteFromSettings(*host_.settings, host_.settingsPersistent()); };
    dialog_ = std::make_unique<SensorLibraryDialog>(std::move(hooks));
  }
  return *dialog_;
}

void SensorLibraryWindow::Open() { Ensure().open = true; }

void SensorLibraryWindow::Close() {
  if (dialog_) dialog_->open = false;
}

bool SensorLibraryWindow::IsOpen() const { return dialog_ && dialog_->open; }

void SensorLibraryWindow::DrawMenuItem() {
  const std::string label = std::string(Translate("lmtr.senslib.title")) + "...";
  if (ImGui::MenuItem(label.c_str())) Open();
  if (ImGui::IsItemHovered()) ShowWrappedTooltip("%s", Translate("lmtr.senslib.menu_tip"));
}

void SensorLibraryWindow::Draw() { Ensure().Draw(host_.window()); }

}  // namespace lumetra
