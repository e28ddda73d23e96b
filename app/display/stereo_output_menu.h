#pragma once
// The stereo output's pieces of the Stereo menu: the layout list with the
// reason a layout cannot be chosen, the output options (resizable 3D window,
// beam-splitter mirror options and eye monitors, active-shutter path and
// emitter delay), the calibration item, the status text and caption, and the
// trial window. Drawn with the interface library on the user-interface thread
// inside an open menu (the trial window on its own).
#include <string>

#include "app/foundation/display_layout.h"

namespace lumetra {

class StereoOutputController;
struct AppSettings;

// True when the operator changed something that must be saved.
bool DrawDisplayLayoutMenu(StereoOutputController& controller, AppSettings& settings, bool showLayouts,
                           bool showOptions);
// Always false: the pattern is not a saved setting.
bool DrawCalibrationMenuItem(StereoOutputController& controller);
void DrawOutputStatus(StereoOutputController& controller, AppSettings& settings);
void DrawStereoCaption(StereoOutputController* controller, bool on);
void DrawTrialWindow(StereoOutputController& controller);

const char* DisplayLayoutLabel(DisplayLayout layout);
const char* DisplayLayoutDescription(DisplayLayout layout);
const char* MonoPlacementDiagram(bool monoRight);
// "<title>: <monitor label>", the id itself when no monitor has it, or "(not assigned)".
std::string EyeMonitorCaption(const AppSettings& settings, const std::string& eyeId, const char* title);
bool DrawEyeMonitorMenu(AppSettings& settings, std::string& eyeId, const std::string& otherId, const char* title,
                        const char* suffix, bool enabled);

}  // namespace lumetra
