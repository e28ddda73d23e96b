/*
 * Gathers the active products folder and its direct sub-folders, then tests them in order of
 * preference, keeping no state between calls.
 */
#include "app/terrain/terrain_folder.h"

#include <algorithm>
#include <vector>

#include "app/dense/product_files.h"
#include "project/layout.h"

namespace lumetra {

namespace fs = std::filesystem;

fs::path FindTerrainFolder(const fs::path& projectFolder) {
  if (projectFolder.empty()) return {};
  const fs::path products = project::ProjectLayout::ActiveProductsFolder(projectFolder);
  if (products.empty()) return {};
  std::error_code ec;
  std::vector<fs::path> folders{products};
  std::vector<fs::path> subs;
  // A listing error ends the scan without throwing; the folders gathered so far are still
  // searched.
  for (fs::directory_iterator it(products, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec)) subs.push_back(it->path());
  // Directory iteration order is unspecified, so sorting keeps the choice repeatable.
  std::sort(subs.begin(), subs.end());
  folders.insert(folders.end(), subs.begin(), subs.end());
  // The file name is the outer loop: a readable dtm.tif in the last sub-folder beats a dsm.tif in
  // the products folder itself.
  for (const char* name : {"dtm.tif", "dsm.tif"})
    for (const auto& f : folders)
      if (fs::is_regular_file(f / name, ec) && denseproducts::ProductFolderReadable(f, "ground")) return f;
  return {};
}

}  // namespace lumetra
