#pragma once
// The scenes of a satellite delivery on disk, each with the RPC that places
// it, and the photo block made of them: one image per scene with its RPC, an
// equivalent frame camera, a projected coordinate system and a geographic grid.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pg/photo_block.h"
#include "pg/pushbroom.h"
#include "pg/rpc_model.h"

typedef void* GDALDatasetH;

namespace lumetra::importers {

struct SatelliteScene {
  std::filesystem::path image;               // the image; the DIM of a tiled product
  std::vector<std::filesystem::path> tiles;  // data files of a tiled product
  std::filesystem::path metadataFile;        // when it is not the image
  std::string readerHint;
  std::string rpcSource;  // "raster", "DIMAP ...", "description ..."
  pg::RpcModel rpc;       // block conventions (corner-origin pixels)
  std::int32_t width = 0, height = 0;
  std::int32_t bands = 0;
  std::shared_ptr<const pg::PushbroomModel> rigorous;
};

struct SatelliteReadOptions {
  std::filesystem::path joinedImageFolder;
  bool describeOnly = false;
  std::function<std::optional<double>(const pg::PhotoBlock&)> measureTerrain;
  std::function<void(std::int32_t done, std::int32_t total, const std::string& text)> progress;
};

struct SatelliteReadReport {
  std::vector<std::string> skipped;
  std::vector<std::string> lines;
};

// The "RPC" metadata domain of an open raster as a model in block conventions.
std::optional<pg::RpcModel> RpcFromRasterMetadata(GDALDatasetH dataset, std::string* error);
bool ReadRpcCoefficients(char** rpcMetadata, const char* key, double* destination20, std::string* error);

std::optional<SatelliteScene> ReadSatelliteScene(const std::filesystem::path& path, std::string* message);

std::vector<SatelliteScene> FindSatelliteScenes(const std::filesystem::path& path, std::vector<std::string>* skipped,
                                                std::string* error, const SatelliteReadOptions& options);

// "EPSG:326zz" north of the equator, "EPSG:327zz" south of it.
std::string DefaultUtmCrs(double latitude, double longitude);

// crs: "EPSG:<n>", WKT, or empty for the UTM zone of the scenes.
std::optional<pg::PhotoBlock> ReadSatelliteBlock(const std::filesystem::path& folder, const std::string& crs,
                                                 bool heightsAboveSea, SatelliteReadReport* report,
                                                 std::string* error, const SatelliteReadOptions& options);

// The block's projected CRS checked and its geographic grid attached.
bool AttachSatelliteGeo(pg::PhotoBlock& block, std::string* error);

}  // namespace lumetra::importers
