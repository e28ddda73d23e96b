#include "app/selftest/smoke_map_update_scenario.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/foundation/log.h"
#include "app/shell/app_shell.h"
#include "project/layout.h"
#include "tests/support/test_folder.h"

namespace lumetra::selftest {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Touch(const fs::path& path, const std::string& bytes = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Steps the scenario until it ends or has taken the given number of steps.
bool StepUpTo(SmokeScenario& scenario, AppShell& shell, int steps) {
  for (int i = 0; i < steps; ++i)
    if (scenario.Step(shell)) return true;
  return false;
}

// The copy is made on the third step; the refusals end the run there with
// the verdict still fail and nothing copied.
TEST(SmokeMapUpdateScenario, RefusesBeforeCopying) {
  TestFolder folder;
  const fs::path log = folder.path() / "run.log";
  OpenLogFile(log);
  const fs::path source = folder.path() / "source";
  Touch(source / "manifest.json", "{}");
  const fs::path map = folder.path() / "old.dxf";
  Touch(map);
  const fs::path existing = folder.path() / "existing";
  fs::create_directories(existing);

  struct Case {
    fs::path copy;
    std::string model;
    fs::path map;
    const char* reason;
  };
  const Case cases[] = {
      {existing, "-", map, "the folder exists already: the run works on a new copy"},
      {folder.path() / "a", "-", folder.path() / "missing.dxf", "the DSM or the map is missing"},
      {folder.path() / "b", (folder.path() / "missing.tif").string(), map, "the DSM or the map is missing"},
  };
  for (const Case& c : cases) {
    AppShell shell;
    SmokeMapUpdateScenario scenario(c.copy, source, c.model, c.map);
    EXPECT_FALSE(scenario.Step(shell));
    EXPECT_FALSE(scenario.Step(shell));
    EXPECT_TRUE(scenario.Step(shell)) << c.reason;
    EXPECT_FALSE(scenario.verdict);
    EXPECT_NE(ReadText(log).find(std::string("[smoke-map-update] FAIL: ") + c.reason), std::string::npos) << c.reason;
    if (c.copy != existing) {
      EXPECT_FALSE(fs::exists(c.copy));
    }
  }
  EXPECT_TRUE(fs::is_empty(existing));
  CloseLogFile();
}

// A project is copied whole and the surface model goes into its test dense
// products; without one, the line still names the products folder.
TEST(SmokeMapUpdateScenario, CopiesTheProjectAndTheSurfaceModel) {
  TestFolder folder;
  const fs::path log = folder.path() / "run.log";
  OpenLogFile(log);
  const fs::path source = folder.path() / "source";
  Touch(source / "manifest.json", "{}");
  Touch(source / "dataset" / "img.jpg", "jpeg");
  const fs::path map = folder.path() / "old.dxf";
  Touch(map);
  const fs::path dsm = folder.path() / "new.tif";
  Touch(dsm, "tiff");

  for (const bool withModel : {true, false}) {
    const fs::path copy = folder.path() / (withModel ? "with" : "without");
    AppShell shell;
    SmokeMapUpdateScenario scenario(copy, source, withModel ? dsm.string() : "-", map);
    EXPECT_FALSE(StepUpTo(scenario, shell, 3));
    EXPECT_EQ(ReadText(copy / "dataset" / "img.jpg"), "jpeg");
    EXPECT_TRUE(fs::is_directory(copy / "shots"));
    const fs::path products = project::ProjectLayout::ActiveProductsFolder(copy);
    EXPECT_EQ(fs::exists(products / "densa_prova" / "dsm.tif"), withModel);
    if (withModel) {
      EXPECT_EQ(ReadText(products / "densa_prova" / "dsm.tif"), "tiff");
    }
    EXPECT_NE(ReadText(log).find("copied into " + copy.string() + ", DSM in " + products.string()), std::string::npos);
    EXPECT_EQ(ReadText(log).find("FAIL"), std::string::npos);
  }
  CloseLogFile();
}

}  // namespace
}  // namespace lumetra::selftest
