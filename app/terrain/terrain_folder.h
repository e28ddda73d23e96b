#pragma once
// The terrain folder of a project's dense cloud: the product folder that holds
// the saved ground model (dtm.tif), else the one that holds the surface model
// (dsm.tif).
#include <filesystem>

namespace lumetra {

// In the active orientation's products folder, that folder itself or its
// sub-folders in name order; empty when the project has none.
std::filesystem::path FindTerrainFolder(const std::filesystem::path& projectFolder);

}  // namespace lumetra
