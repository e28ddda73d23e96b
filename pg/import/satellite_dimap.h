#pragma once
// DIMAP products: the DIM file of an image, the data files of a tiled product,
// a tiled product read as one scene, and the check of an RPC against the DIM's
// dataset extent.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pg/import/satellite_scene.h"

namespace lumetra::importers {

bool IsDimFile(const std::filesystem::path& path);
std::filesystem::path FindDimFile(const std::filesystem::path& image);
// At least two files, all inside the DIM's folder tree; else empty.
std::vector<std::filesystem::path> DimDataFiles(const std::filesystem::path& dim);
std::optional<SatelliteScene> ReadTiledDimap(const std::filesystem::path& dim, std::string* message);
// May shift the RPC's line and sample offsets by half pixels; empty when the
// check did not run.
std::string CheckDimapCorners(const std::filesystem::path& dim, int width, int height, pg::RpcModel& rpc);
std::string CompareDimapRigorousWithRpc(const std::filesystem::path& dim, const pg::RpcModel& rpc);
std::optional<pg::RpcModel> DimapEquivalentRpc(const std::filesystem::path& dim, int width, int height,
                                               std::string* text, std::string* error);

}  // namespace lumetra::importers
