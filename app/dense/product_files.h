#pragma once
// Small file checks shared by the product folders' code.
#include <filesystem>
#include <system_error>

#include "app/foundation/log.h"
#include "base/atomic_folder.h"
#include "base/path_text.h"

namespace lumetra::denseproducts {

// The path is set and something exists there (errors read as absent).
inline bool Exists(const std::filesystem::path& p) {
  std::error_code ec;
  return !p.empty() && std::filesystem::exists(p, ec);
}

// The product folder holds a finished octree.
inline bool OctreeReady(const std::filesystem::path& folder) {
  return Exists(folder / "octree" / "octree_metadata.json");
}

// The product folder's files may be read: a set that a stopped run left half
// published is completed first; false, with the refusal logged under `tag`,
// when it cannot be.
inline bool ProductFolderReadable(const std::filesystem::path& folder, const char* tag) {
  const lumetra::base::Status readable = lumetra::base::OpenOutputSetForReading(folder);
  if (!readable) LogError(tag, "%s not read: %s", lumetra::base::PathText(folder.filename()).c_str(), readable.message().c_str());
  return readable.ok();
}

}  // namespace lumetra::denseproducts
