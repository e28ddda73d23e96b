/*
 * Walks a temporary project through having no orientation, an inactive one and an active one,
 * checking the dataset path at each stage.
 */
#include "pg/import/dataset_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "project/layout.h"
#include "project/manifest.h"
#include "project/storage.h"

namespace lumetra::photoimport {
namespace {

TEST(ActiveDatasetJsonPath, FollowsTheActiveOrientationOrIsEmpty) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("lmtr-dataset-" + std::to_string(::getpid()));
  // Clears what an earlier run with the same process id may have left, so that Create starts
  // without a folder.
  fs::remove_all(folder);
  project::SetManifestEngineName("Lumetra");
  ASSERT_TRUE(project::Qv3dProject::Create(folder, "P").has_value());
  EXPECT_EQ(ActiveDatasetJsonPath(folder.string()), "");

  std::string error;
  const std::string name = project::ProjectLayout::CreateOrientation(folder, "test", &error);
  ASSERT_FALSE(name.empty()) << error;
  EXPECT_EQ(ActiveDatasetJsonPath(folder.string()), "");  // created, not yet active
  ASSERT_TRUE(project::ProjectLayout::SetActiveOrientation(folder, name, &error)) << error;
  // Compared as paths, so that differences in separators do not matter.
  EXPECT_EQ(fs::path(ActiveDatasetJsonPath(folder.string())),
            project::ProjectLayout::OrientationFolder(folder, name) / "dataset.json");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::photoimport
