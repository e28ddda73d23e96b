// The image orientation through the shell: a run made outside a project asks
// from its result window for a project on its results, and the new-project
// window opens on them.
#include <gtest/gtest.h>

#include <memory>

#include "app/shell/engine_shell_test.h"
#include "app/triangulation/aerial_triangulation_dialog.h"

namespace lumetra {
namespace {

class TriangulationShellTest : public EngineShellTest {};

TEST_F(TriangulationShellTest, AProjectFromARunOutsideAProjectOpensTheNewProjectWindow) {
  if (NotSetUp()) return;
  const std::filesystem::path results = projects_ / "at", images = projects_ / "photos";
  std::filesystem::create_directories(results);
  std::filesystem::create_directories(images);
  shell_.triangulation = std::make_shared<triangulation::AerialTriangulationDialog>();
  shell_.triangulation->projectFromRun = triangulation::AerialTriangulationDialog::ProjectFromRun{results, images};
  ui_.Frame([&] { shell_.TriangulationStep(); });
  EXPECT_FALSE(shell_.triangulation->projectFromRun);
  EXPECT_TRUE(shell_.newProject->open);
}

}  // namespace
}  // namespace lumetra
