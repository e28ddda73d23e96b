#pragma once
// The folder layout of a project: every part of the program finds blocks,
// orientations, block files, products, caches and drawings through these free
// operations. All take the project folder first; none keeps a project open.
//
//   dataset/                               folder of the first block (id "")
//   dataset/blocco_corrente.txt            marker: id of the current block
//   dataset/attivo.txt                     marker: active orientation, first block
//   dataset/orientamenti/<name>/           orientations of the first block
//   dataset/blocchi/<id>/[attivo.txt, orientamenti/<name>/]   further blocks
//
// Block ids and orientation names are UTF-8 and must be plain names (see
// IsPlainName): a name read from a marker that would leave the project folder
// is refused with an error line and reads as "none"; the path operations give
// an empty path for such a name. Any thread may call these operations.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace lumetra::project::ProjectLayout {

using Path = std::filesystem::path;
using PathFunction = Path (*)(const Path& folder);

Path DatasetFolder(const Path& project);
// Empty id: the dataset folder; else dataset/blocchi/<id>; empty for an id
// that is not a plain name.
Path BlockFolder(const Path& project, const std::string& blockId);
Path CurrentBlockFolder(const Path& project);
Path OrientationsFolder(const Path& project);  // of the current block
// Empty for a name that is not a plain name.
Path OrientationFolder(const Path& project, const std::string& name);
// The marker naming the current block's active orientation (it may not exist).
Path ActiveOrientationMarker(const Path& project);
// Empty path when the current block has no active orientation.
Path ActiveOrientationFolder(const Path& project);
Path BlockActiveOrientationFolder(const Path& project, const std::string& blockId);
inline Path ActiveOrientationFolder(const Path& project, const std::string& blockId) {
  return BlockActiveOrientationFolder(project, blockId);
}
// fn(ActiveOrientationFolder), or an empty path (fn not called) when none.
Path InActiveOrientation(const Path& project, PathFunction fn);

// Files and folders of one orientation folder (or any folder following it).
Path OrientationJsonPath(const Path& folder);
Path BlockJsonPath(const Path& folder);
Path AtFolder(const Path& folder);
Path ProductsFolder(const Path& folder);
Path CacheFolder(const Path& folder);
Path DatasetJsonPath(const Path& folder);
Path SurfaceJsonPath(const Path& folder);
Path DrawingPath(const Path& folder);  // folder/cad/drawing.vec

// The same inside the active orientation of the current block; empty when none.
Path ActiveBlockJsonPath(const Path& project);
Path ActiveAtFolder(const Path& project);
Path ActiveProductsFolder(const Path& project);
Path ActiveCacheFolder(const Path& project);
Path ActiveDatasetJsonPath(const Path& project);
Path ActiveSurfaceJsonPath(const Path& project);

// Drawing references as the manifest's cad.path records them ("/" separated).
std::string ProjectDrawingRef();  // "cad/drawing.vec"
std::string RootOrientationDrawingRef(const std::string& name);
inline std::string RelativeDrawingPath(const std::string& name) {
  return RootOrientationDrawingRef(name);
}

// Markers. Reading never fails: every problem reads as "" (first block / no
// active orientation). Answers are cached per folder until the marker changes.
std::string CurrentBlockId(const Path& project);
std::string ActiveOrientation(const Path& project, const std::string& blockId);
std::string CurrentActiveOrientation(const Path& project);

// Write the marker through "<marker>.tmp" and a rename; false with the reason
// in `error` ("cannot write the current block[: reason]", "cannot write the
// active orientation[: reason]"). The id or name must be a plain name (or
// empty); its existence is not checked.
bool SetCurrentBlock(const Path& project, const std::string& blockId, std::string* error = nullptr);
bool SetActiveOrientation(const Path& project, const std::string& name, std::string* error = nullptr);

// "" first, then the folders of dataset/blocchi sorted by byte order.
std::vector<std::string> ListBlocks(const Path& project);
// Folders of the current block's orientamenti, sorted; empty when missing.
// Both throw std::filesystem::filesystem_error when stepping through a folder fails.
std::vector<std::string> OrientationNames(const Path& project);

// Creates dataset/blocchi/<id>/orientamenti for a sanitised, unused id made
// from the wanted name; "" with the reason in `error` on failure.
std::string CreateBlock(const Path& project, const std::string& wantedName, std::string* error = nullptr);
// Creates "<UTC stamp>_<origin>[_N]" in the current block with its
// orientation.json; does not make it active. "" with the reason on failure.
std::string CreateOrientation(const Path& project, const std::string& origin,
                              std::string* error = nullptr);
// Removes a block that never received an active orientation; false for the
// first block, a block with an attivo.txt, or an id that is not a plain name.
bool DiscardBlock(const Path& project, const std::string& blockId);
inline bool RemoveBlock(const Path& project, const std::string& blockId) {
  return DiscardBlock(project, blockId);
}

// "" -> "1"; "blocco_N" -> "N"; anything else unchanged.
std::string BlockIdFromFolderName(const std::string& blockId);
// UTC, whole seconds: "%Y%m%d-%H%M%S" when compact, else "%Y-%m-%dT%H:%M:%SZ".
std::string UtcStamp(std::chrono::system_clock::time_point time, bool compact);

}  // namespace lumetra::project::ProjectLayout
