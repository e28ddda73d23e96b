// Projects of the predecessor program Lumetra64 (".lmtr"): the binary format
// in its two layouts (plain and Sarvilonde), the photo block built from it
// (stored orientation records or the ".int"/".est" beside each image) and the
// files that lie beside a legacy project.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pg/import/archive_reader.h"
#include "pg/photo_block.h"

namespace lumetra::importers {

enum class LegacyLayout { Plain, Sarvilonde };

struct LegacyOrientation {
  std::int32_t rasterWidth = 0, rasterHeight = 0;
  double focal = 0, scanRotation = 0;
  std::string cameraFile;
  std::int32_t transformationType = 0;
  double pixelToFiducial[3][3] = {};
  double fiducialToPixel[3][3] = {};
  std::int32_t radialSteps = 0;
  bool undistorted = false;
  std::string strip;
  double nx = 0, ny = 0, nz = 0;
  double omega = 0, phi = 0, kappa = 0;
  pg::Mat3 rotation;
  double groundPixel = 0, cameraMounting = 0;
};

struct LegacyImage {
  std::string storedPath;  // UTF-8
  std::int32_t sensorType = 0;
  // Kept out of line: a file spends a single byte on an image without one, so
  // a hostile image count must not cost the size of a record per byte.
  std::shared_ptr<const LegacyOrientation> orientation;
};

struct LegacyPair {
  std::int32_t first = 0, second = 0;
  double origin[3] = {};
  double frame[3][3] = {};
};

struct LegacyProject {
  std::int32_t version = 0;
  LegacyLayout layout = LegacyLayout::Plain;
  std::string wkt;
  std::vector<LegacyImage> images;
  bool footprints = true;
  bool imageNames = true;
  bool swinglets = true;
  std::int32_t elevationDecimals = 3;
  double elevationTextHeight = 0;
  bool hasOffset = false;
  double offset[3] = {};
  std::int32_t navigationType = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> excludedPairs;
  std::int32_t stereoType = -1;
  std::vector<std::pair<std::string, std::int32_t>> trackImages;
  std::vector<LegacyPair> pairs;
  double averageGsd = 0;
  double trackballSpeed = 1.0;
  std::vector<std::pair<std::int32_t, std::string>> notes;
  bool epipolar = false;
  struct ThermalRange {
    std::int32_t id = 0;
    double low = 0, high = 0;
  };
  std::vector<ThermalRange> thermalRanges;
  std::int32_t currentSensor = 0;
  bool lineTypes = false;
  bool sameStrip = true;
  bool checkPair = true;
};

struct LegacyImportReport {
  std::uint32_t records = 0;             // images listed in the project
  std::uint32_t notFound = 0;
  std::uint32_t withoutOrientation = 0;  // found, but no usable camera and pose
  std::vector<std::string> messages;     // one per image left out
};

struct LegacySideFiles {
  std::filesystem::path drawing;     // <project>.zav
  std::filesystem::path flightPlan;  // FlightPlan.zav beside the project
  std::filesystem::path vtp;         // <project>.vtp
};

// Parses the whole file in one layout; every byte must be consumed.
bool ParseLegacyProject(std::string_view bytes, LegacyLayout layout, LegacyProject& project,
                        std::string* error);

// The record after an image of the Sarvilonde layout; none when its flag is 0
// or the reader failed.
std::optional<LegacyOrientation> ReadLegacyOrientation(ArchiveReader& reader);

// Tries the plain layout, then Sarvilonde.
std::optional<LegacyProject> OpenLegacyProject(const std::filesystem::path& path,
                                               std::string* error);

// Source format "lmtr" with the project's WKT; no block when no image was
// found with an orientation.
std::optional<pg::PhotoBlock> ReadLegacyProjectBlock(const std::filesystem::path& path,
                                                     LegacyImportReport* report,
                                                     std::string* error);

std::optional<pg::FrameCamera> CameraFromLegacyOrientation(const LegacyOrientation& orientation,
                                                           std::string* error);

LegacySideFiles FindLegacySideFiles(const std::filesystem::path& projectPath);

// The stored file when it exists, else the name beside the project (with
// .tif .tiff .jpg .jpeg .img tried when it has no extension); empty when none.
std::filesystem::path FindLegacyImageFile(const std::string& storedPath,
                                          const std::filesystem::path& projectPath);

// The path with its file name spelled as on disk (ASCII case ignored).
std::filesystem::path TrueCasePath(const std::filesystem::path& path);

// FindLegacyImageFile, then TrueCasePath of a result.
std::filesystem::path ResolveLegacyImage(const LegacyImage& image,
                                         const std::filesystem::path& projectPath);

}  // namespace lumetra::importers
