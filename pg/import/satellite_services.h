#pragma once
// Installs the satellite readers behind the photo import's hooks: the scene
// recognition of the dataset summary, the services of the satellite folder
// probe and the satellite block reader. Called once at program start.

namespace lumetra::importers {

void InstallSatelliteServices();

}  // namespace lumetra::importers
