#pragma once
// Installs the satellite readers behind the photo import's hooks: the scene
// recognition of the dataset summary, the services of the satellite folder
// probe and the satellite block reader. Called once at program start.
#include <string>

namespace lumetra::importers {

void InstallSatelliteServices();

// Opens the sensor library of the settings' folder (UTF-8; nothing when empty)
// and makes it the current one, so its learned RPC formats are read at once.
// The outcome goes to the log.
void OpenSensorLibraryAtStart(const std::string& folderUtf8, const std::string& program);

}  // namespace lumetra::importers
