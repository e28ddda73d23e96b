#include "app/selftest/smoke_map_update_scenario.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/foundation/log.h"
#include "app/shell/app_shell.h"
#include "tests/support/test_folder.h"

namespace lumetra::selftest {
namespace {

namespace fs = std::filesystem;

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
    EXPECT_NE(ReadWholeFile(log).find(std::string("[smoke-map-update] FAIL: ") + c.reason), std::string::npos) << c.reason;
    if (c.copy != existing) {
      EXPECT_FALSE(fs::exists(c.copy));
    }
  }
  EXPECT_TRUE(fs::is_empty(existing));
  CloseLogFile();
}

// A project is copied whole. Without a surface model the line still names
// the products folder; with one, a copy that has no active orientation (so no
// products folder) fails rather than putting the model anywhere else.
TEST(SmokeMapUpdateScenario, CopiesTheProjectAndPlacesTheSurfaceModel) {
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

  {
    const fs::path copy = folder.path() / "without";
    AppShell shell;
    SmokeMapUpdateScenario scenario(copy, source, "-", map);
    EXPECT_FALSE(StepUpTo(scenario, shell, 3));
    EXPECT_EQ(ReadWholeFile(copy / "dataset" / "img.jpg"), "jpeg");
    EXPECT_TRUE(fs::is_directory(copy / "shots"));
    EXPECT_NE(ReadWholeFile(log).find("copied into " + copy.string() + ", DSM in "), std::string::npos);
    EXPECT_EQ(ReadWholeFile(log).find("FAIL"), std::string::npos);
  }
  {
    const fs::path copy = folder.path() / "with";
    AppShell shell;
    SmokeMapUpdateScenario scenario(copy, source, dsm.string(), map);
    EXPECT_TRUE(StepUpTo(scenario, shell, 3));
    EXPECT_FALSE(scenario.verdict);
    EXPECT_NE(ReadWholeFile(log).find("[smoke-map-update] FAIL: DSM not copied: the copy has no active orientation"),
              std::string::npos);
    EXPECT_FALSE(fs::exists("densa_prova"));
  }
  CloseLogFile();
}

// A folder that is no project but holds a "dataset" folder becomes a new
// project in the copy's place, with that dataset in it, also when the copy is
// written with a trailing separator as a shell completes it.
TEST(SmokeMapUpdateScenario, MakesANewProjectFromADatasetFolder) {
  TestFolder folder;
  const fs::path log = folder.path() / "run.log";
  OpenLogFile(log);
  const fs::path source = folder.path() / "flight";
  Touch(source / "dataset" / "strip 1" / "img.jpg", "jpeg");
  const fs::path map = folder.path() / "old.dxf";
  Touch(map);
  struct Case {
    std::string written;  // the copy folder as typed
    const char* folder;   // where the project is made
  };
  const Case cases[] = {{(folder.path() / "copia progetto").string(), "copia progetto"},
                        {(folder.path() / "copia bis").string() + "/", "copia bis"}};
  for (const Case& c : cases) {
    const fs::path project = folder.path() / c.folder;
    AppShell shell;
    SmokeMapUpdateScenario scenario(c.written, source, "-", map);
    EXPECT_FALSE(StepUpTo(scenario, shell, 3)) << c.written;
    EXPECT_TRUE(fs::is_regular_file(project / "manifest.json")) << c.written;
    EXPECT_EQ(ReadWholeFile(project / "dataset" / "strip 1" / "img.jpg"), "jpeg") << c.written;
    EXPECT_EQ(ReadWholeFile(log).find("FAIL"), std::string::npos) << ReadWholeFile(log);
  }
  EXPECT_FALSE(fs::exists(source / "manifest.json"));
  CloseLogFile();
}

}  // namespace
}  // namespace lumetra::selftest
