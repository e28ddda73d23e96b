#pragma once
// Installs the satellite readers behind the photo import's hooks: the scene
// recognition of the dataset summary, the services of the satellite folder
// probe and the satellite block reader. Called once at program start.
#include <filesystem>

namespace lumetra::importers {

void InstallSatelliteServices();

// Where a satellite import writes the images it makes (the joined ALOS PRISM
// views): "immagini_satellite" in the project's current block folder; empty
// without a project.
std::filesystem::path JoinedImageFolder(const std::filesystem::path& project);

}  // namespace lumetra::importers
