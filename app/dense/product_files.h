#pragma once
// Small file checks shared by the product folders' code.
#include <filesystem>
#include <system_error>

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

}  // namespace lumetra::denseproducts
