// Folders of the Linux layer: the host program's name and folder, the user's
// settings folder ($XDG_CONFIG_HOME/<host>/) and the shared data folder.
#pragma once
#include <string>

// Base name of the host executable (no folder, no extension).
std::string vdHostProgramName();
// Folder of the host executable.
std::string vdHostProgramFolder();
// $XDG_CONFIG_HOME/<host> (default ~/.config/<host>); created when create is set.
std::string vdUserConfigFolder(bool create);
// The editor's settings file: <config folder>/<host>.ini; the bare name when no folder.
std::string vdSettingsFilePath();
// $XDG_DATA_HOME/<host> (default ~/.local/share/<host>), created when create is set.
std::string vdSharedDataFolder(bool create);
