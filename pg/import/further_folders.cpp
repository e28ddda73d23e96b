/*
 * Completes a block from further folders in two independent ways. One indexes the files of the
 * folders in use and gives a path to images whose stored file does not exist. The other appends a
 * second block, translating its camera indices and renaming labels that clash.
 */
#include "pg/import/further_folders.h"

#include <map>
#include <set>

#include "base/text.h"
#include "pg/import/reader_common.h"
#include "pg/import/recognition_records.h"
#include "pg/photo_block.h"

namespace lumetra::photoimport {

std::int32_t FindImagesInFurtherFolders(pg::PhotoBlock& block, const DatasetImportRequest& request) {
  namespace fs = std::filesystem;
  // Keys are lower case, and emplace keeps the first entry, so a folder earlier in the request
  // wins over a later one with the same name.
  std::map<std::string, fs::path> byName, byStem;
  for (const ExtraImageFolder& entry : request.extraFolders) {
    if (!entry.use) continue;
    std::error_code ec;
    // Subfolders are not entered. An error while opening or advancing ends this folder's listing
    // without failing the import.
    for (fs::directory_iterator it(entry.folder, ec), end; !ec && it != end; it.increment(ec)) {
      byName.emplace(lumetra::base::AsciiLower(it->path().filename().string()), it->path());
      byStem.emplace(lumetra::base::AsciiLower(it->path().stem().string()), it->path());
    }
  }
  std::int32_t found = 0;
  for (pg::BlockImage& image : block.images) {
    std::error_code ec;
    if (!image.sourcePath.empty() && fs::exists(fs::path(image.sourcePath), ec)) continue;
    // A path listed by a program on Windows still gives its file name.
    auto hit = byName.find(lumetra::base::AsciiLower(importers::StoredFileName(image.sourcePath)));
    // The file name takes precedence; the label is tried as a stem only when the name is not found
    // or no path is stored.
    if (hit == byName.end() || image.sourcePath.empty()) {
      hit = byStem.find(lumetra::base::AsciiLower(image.label));
      if (hit == byStem.end()) continue;
    }
    image.sourcePath = hit->second.string();
    image.enabled = true;
    ++found;
  }
  return found;
}

void MergeFurtherBlock(pg::PhotoBlock& block, const pg::PhotoBlock& second, const ExtraImageFolder& entry) {
  // Maps each camera index of the second block to its index in the main block.
  std::vector<int> cameraIndex;
  for (const pg::FrameCamera& camera : second.cameras) {
    int index = -1;
    for (size_t i = 0; i < block.cameras.size() && index < 0; ++i) {
      const pg::FrameCamera& c = block.cameras[i];
      // Image size, focal lengths, skew and principal point must be exactly equal; on a match the
      // main block's camera is kept unchanged.
      if (c.widthPx == camera.widthPx && c.heightPx == camera.heightPx && c.fxPx == camera.fxPx &&
          c.fyPx == camera.fyPx && c.skewPx == camera.skewPx && c.cxPx == camera.cxPx && c.cyPx == camera.cyPx)
        index = static_cast<int>(i);
    }
    if (index < 0) {
      index = static_cast<int>(block.cameras.size());
      block.cameras.push_back(camera);
    }
    cameraIndex.push_back(index);
  }
  // A folder chosen as "/data/strip2/" names itself by its last component all
  // the same.
  std::filesystem::path folder = entry.folder.lexically_normal();
  // Normalizing keeps a closing separator, which leaves the filename empty; parent_path turns
  // "/data/strip2/" into "/data/strip2".
  if (!folder.has_filename()) folder = folder.parent_path();
  const std::string folderName = folder.filename().string();
  std::set<std::string> labels;
  for (const pg::BlockImage& image : block.images) labels.insert(image.label);
  for (pg::BlockImage image : second.images) {
    // An index that names no camera of the second block, such as -1, is left as it is.
    if (image.camera >= 0 && image.camera < static_cast<int>(cameraIndex.size()))
      image.camera = cameraIndex[static_cast<size_t>(image.camera)];
    if (!labels.insert(image.label).second) image.label = folderName + "_" + image.label;
    block.images.push_back(std::move(image));
  }
}

}  // namespace lumetra::photoimport
