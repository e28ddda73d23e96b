/*
 * Finds the camera for an image folder during a table import and provides small helpers for fields
 * and keys. FolderCameraIndex keeps two records in step: the block's camera list, which grows by
 * one for a file read, and the folder map, whose values index that list. Index 0 stands for the
 * main camera, so that camera has to be in the block before extra folders are resolved.
 */
#include "pg/orientation_table_spec.h"

#include <cctype>
#include <cstring>

#include "pg/camera_file.h"

namespace lumetra::importers {

OrientationTableSpec::OrientationTableSpec(std::filesystem::path cameraFileIn,
                                           std::filesystem::path tableFileIn,
                                           std::filesystem::path imagesFolderIn)
    : cameraFile(std::move(cameraFileIn)),
      tableFile(std::move(tableFileIn)),
      imagesFolder(std::move(imagesFolderIn)),
      nameColumn(1),
      xColumn(2),
      yColumn(3),
      zColumn(4),
      omegaColumn(6),
      phiColumn(5),
      kappaColumn(7),
      angleUnit(2),
      rotationOrder(2) {}

std::int32_t FolderCameraIndex(OrientationTableImport& import, int folder) {
  const OrientationTableSpec& spec = import.spec;
  if (folder <= 0 || folder > static_cast<int>(spec.extraFolders.size())) return 0;
  const std::string file = spec.extraFolders[folder - 1].cameraFile.string();
  if (file.empty() || file == spec.cameraFile.string()) return 0;
  if (const auto it = import.folderCameras.find(folder); it != import.folderCameras.end()) {
    return it->second;
  }
  // Folder 4 with the same text as folder 1 takes over folder 1's index here, without a second
  // read. Inserting into a std::map leaves the reference to camera valid.
  for (const auto& [other, camera] : import.folderCameras) {
    if (other >= 1 && other <= static_cast<int>(spec.extraFolders.size()) &&
        spec.extraFolders[other - 1].cameraFile.string() == file) {
      import.folderCameras[folder] = camera;
      return camera;
    }
  }
  std::optional<pg::FrameCamera> camera =
      ReadCameraFile(spec.extraFolders[folder - 1].cameraFile, &import.message);
  // A failed read adds neither a camera nor a map entry, so a later call for this folder tries the
  // file again.
  if (!camera) return -1;
  import.block.cameras.push_back(std::move(*camera));
  const auto index = static_cast<std::int32_t>(import.block.cameras.size() - 1);
  import.folderCameras[folder] = index;
  return index;
}

std::string LowerCopy(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool HasAnyKeyword(const std::vector<std::string>& fields,
                   const std::vector<const char*>& keywords) {
  for (const std::string& field : fields) {
    for (const char* keyword : keywords) {
      if (keyword && field.size() == std::strlen(keyword) &&
          std::memcmp(field.data(), keyword, field.size()) == 0) {
        return true;
      }
    }
  }
  return false;
}

bool NumberOfKey(const std::map<std::string, std::string>& map, const std::string& key,
                 double& value) {
  const auto it = map.find(key);
  if (it == map.end()) return false;
  double v = 0;
  // Parsed into a local because ParseWholeDouble can store a number even when it refuses the text;
  // value must then stay as it was.
  if (!ParseWholeDouble(it->second, v)) return false;
  value = v;
  return true;
}

}  // namespace lumetra::importers
