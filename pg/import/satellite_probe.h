#pragma once
// The satellite probe of the dataset recognition: satellite images with an RPC
// model among the scanned files, grouped into scenes by the satellite scene
// recognition, give one candidate of the satellite format, or one problem that
// says why the delivery cannot be restituted in stereo.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pg/import/recognition_records.h"

namespace lumetra::photoimport {

class FolderScan;

// What the satellite scene recognition says of the files handed to it.
struct SatelliteSceneInfo {
  std::filesystem::path file;
  std::string satelliteKey;    // empty when not recognised
  std::string rigorousForm;    // empty without a rigorous model
  bool tile = false;           // one tile of a tiled product
  std::vector<std::string> missingFiles;
};

struct SatelliteFolderReport {
  std::vector<SatelliteSceneInfo> scenes;  // one per file given, same order
  std::int32_t passGroups = 0;
};

// The satellite readers' services the probe relies on. Installed where the
// satellite readers are built; while recognizeFolder is empty the probe
// recognises no satellite delivery.
struct SatelliteProbeServices {
  std::function<SatelliteFolderReport(const std::vector<std::filesystem::path>& files,
                                      const std::vector<std::string>& sources)>
      recognizeFolder;
  std::function<std::filesystem::path(const std::filesystem::path& image)> findRpcSidecar;
  // Display names of the scenes' sensors joined with " + ", "Satellite" when none.
  std::function<std::string(const std::vector<SatelliteSceneInfo>& scenes)> sensorLabel;
  // Whether the catalogue's sensor takes stereo pairs; nothing when not in it.
  std::function<std::optional<bool>(const std::string& satelliteKey)> sensorTakesStereo;
};
void SetSatelliteProbeServices(SatelliteProbeServices services);

struct SatelliteProbeResult {
  std::optional<DatasetCandidate> candidate;
  std::optional<RecognitionProblem> problem;
};

SatelliteProbeResult ProbeSatelliteFolder(const FolderScan& scan, bool noCandidateYet);

// Scene name of a tile: the lower-case stem without "img_" and without a
// trailing "_r<digits>c<digits>".
std::string TileSceneName(const std::string& lowerStem);

// Samples per pixel of a TIFF's first directory and whether it holds the RPC
// coefficient tag 50844.
struct TiffRpcTag {
  bool header = false;  // a classic (42) or BigTIFF (43) header in either byte order
  bool read = false;    // the first directory read too
  bool hasRpc = false;
  std::int32_t samplesPerPixel = 0;
};
TiffRpcTag ReadTiffRpcTag(const std::filesystem::path& path);
// "RPC00B" or "RPC00A" in the first 65536 bytes.
bool HasNitfRpcTre(const std::filesystem::path& path);

}  // namespace lumetra::photoimport
