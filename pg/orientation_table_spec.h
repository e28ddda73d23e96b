// Description of a text table of exterior orientations (one row per image:
// name, projection centre, three angles) and of where its images and cameras
// are, with the camera rule for additional image folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::importers {

struct ExtraImageFolder {
  std::filesystem::path folder;
  std::filesystem::path cameraFile;  // may be empty: the main camera
};

struct OrientationTableSpec {
  std::filesystem::path cameraFile;          // camera of imagesFolder's images
  std::vector<ExtraImageFolder> extraFolders;
  double focalMm = 0;   // a camera typed by hand, used instead of cameraFile
  double pixelUm = 0;   // when both are above 0
  std::filesystem::path tableFile;
  std::filesystem::path imagesFolder;
  // Appended to a name unless it ends (lower case) in .tif .tiff .jpg .jpeg .ecw.
  std::string imageExtension = ".tif";
  std::int32_t nameColumn = 0;  // column indices from 0
  std::int32_t xColumn = 1;
  std::int32_t yColumn = 2;
  std::int32_t zColumn = 3;
  std::int32_t omegaColumn = 4;
  std::int32_t phiColumn = 5;
  std::int32_t kappaColumn = 6;
  std::int32_t angleUnit = 1;      // pg::AngleUnit: 0 radians, 1 degrees, 2 gon
  std::int32_t rotationOrder = 0;  // order code of pg::RotationFromAngles
  double kappaOffsetDeg = 0;       // further turn about the camera z axis
  std::vector<std::string> commentPrefixes = {"#", "*", "//"};
  bool headerLine = false;

  OrientationTableSpec() = default;
  // BINGO "ORIA" rows: keyword, id, X, Y, Z, phi, omega, kappa in gon.
  OrientationTableSpec(std::filesystem::path cameraFile, std::filesystem::path tableFile,
                       std::filesystem::path imagesFolder);
};

// The state of one table import that FolderCameraIndex works on.
struct OrientationTableImport {
  const OrientationTableSpec& spec;
  pg::PhotoBlock& block;                 // its cameras grow
  std::map<int, std::int32_t> folderCameras;  // folder number -> camera index
  std::string message;                   // the import's message text
};

// Camera index of the images of folder k (0 imagesFolder, k >= 1 the k-th
// extra folder). Extra folders that share a camera file text share a camera;
// -1 (with the reader's reason in the message) when the file cannot be read.
std::int32_t FolderCameraIndex(OrientationTableImport& import, int folder);

// Every byte through the C tolower of the current locale.
std::string LowerCopy(const std::string& text);

// True when a field equals one of the keywords exactly.
bool HasAnyKeyword(const std::vector<std::string>& fields,
                   const std::vector<const char*>& keywords);

// The key's text as one whole number; false when missing or not wholly a number.
bool NumberOfKey(const std::map<std::string, std::string>& map, const std::string& key,
                 double& value);

}  // namespace lumetra::importers
