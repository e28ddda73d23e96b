/*
 * Wraps the project layout's path lookup for callers that hold UTF-8 strings; an empty path
 * becomes an empty string.
 */
#include "app/import/dataset_paths.h"

#include "app/foundation/paths.h"
#include "project/layout.h"

namespace lumetra::photoimport {

std::string ActiveDatasetJsonPath(const std::string& projectFolder) {
  const std::filesystem::path path =
      project::ProjectLayout::ActiveDatasetJsonPath(PathFromUtf8(projectFolder));
  return path.empty() ? std::string() : PathToUtf8(path);
}

}  // namespace lumetra::photoimport
