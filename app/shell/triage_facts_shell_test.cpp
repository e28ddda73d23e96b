// The facts of the open project that the triage sends: the dense products
// as the dense window lists them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/dense/dense_controller.h"
#include "app/shell/app_shell_triage.h"
#include "app/shell/engine_shell_test.h"
#include "project/layout.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;

using TriageFactsShellTest = EngineShellTest;

// The base cloud's surface model is a surface model of the project although
// the product summary leaves the base cloud out; an empty folder gives no
// ground-point count.
TEST_F(TriageFactsShellTest, TheBaseCloudsSurfaceModelCountsAsADsmProduct) {
  if (NotSetUp()) return;
  const fs::path folder = projects_ / "facts";
  fs::path blockJson;
  ASSERT_NO_FATAL_FAILURE(MakeTwoImageProject(folder, "Facts", blockJson));
  const fs::path base = Layout::ActiveProductsFolder(folder) / "nuvola_base";
  fs::create_directories(base);
  std::ofstream(base / "dsm.tif") << "dsm";
  shell_.projectWindows.FinishOpenProject(folder, "");
  Frame();
  const DenseCloudController* dense = shell_.denseWindows.Controller();
  ASSERT_TRUE(dense);
  ASSERT_EQ(dense->ProductSummary().dsms, 0);
  ASSERT_EQ(dense->DsmLayers().size(), 1u);

  const nlohmann::json facts = CollectProjectFacts(shell_, folder);
  EXPECT_EQ(facts["dsmProducts"], 1) << facts.dump();
  EXPECT_EQ(facts["denseClouds"], 0) << facts.dump();
  EXPECT_TRUE(facts.contains("measuredGroundPoints")) << facts.dump();
  EXPECT_FALSE(CollectProjectFacts(shell_, fs::path()).contains("measuredGroundPoints"));
}

}  // namespace
}  // namespace lumetra
