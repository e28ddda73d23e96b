/*
 * Wraps the project layout's lookup for callers holding UTF-8 strings, converting the folder on
 * the way in and the path on the way out.
 */
#include "pg/import/dataset_paths.h"

#include "base/path_text.h"
#include "project/layout.h"

namespace lumetra::photoimport {

std::string ActiveDatasetJsonPath(const std::string& projectFolder) {
  const std::filesystem::path path =
      project::ProjectLayout::ActiveDatasetJsonPath(base::PathFromUtf8(projectFolder));
  return path.empty() ? std::string() : base::PathToUtf8(path);
}

}  // namespace lumetra::photoimport
