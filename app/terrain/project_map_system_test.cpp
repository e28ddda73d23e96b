/*
 * Tests ProjectMapSystem on real files in a temporary folder: switching on and off, finding the
 * correction again after folders move, refusing bad files and converting points both ways.
 * WriteCorrection makes the correction files and ReadJson looks at what Set has stored. A new
 * ProjectMapSystem object stands for a new session, since it remembers no folder and has to read
 * the project's file.
 */
#include "app/terrain/project_map_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include "base/json.h"

#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

// A correction of 0.8 m plus a tilt, with a plan shift of (1.5, -0.7) m.
void WriteCorrection(const fs::path& path, double constant) {
  // The ASSERT below returns from this helper alone, which is why it must be void; the calling
  // test runs on after it.
  mapupdate::MapCorrection c;
  c.height.valid = true;
  c.height.label = "costante + basculamento";
  c.height.terms = mapupdate::Constant | mapupdate::Tilt;
  c.height.raw = {constant, 0.2, -0.1};
  c.height.x0 = 1000, c.height.y0 = 2000, c.height.halfSize = 1000;
  c.plan.valid = true;
  c.plan.kind = "traslazione";
  // With unit factors on the axes, Forward adds 1.5 to x and -0.7 to y, so world x 1300 is 1298.5
  // in the drawing.
  c.plan.a = {1.5, 1, 0, -0.7, 0, 1};
  c.plan.cx = 1000, c.plan.cy = 2000;
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(mapupdate::WriteMapCorrection(path.string(), c));
}

// Parsing throws when the file is missing or broken, which fails the test that called it.
nlohmann::json ReadJson(const fs::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

TEST(ProjectMapSystem, KeptForTheProjectAndFoundAgainAfterAMove) {
  TestFolder dir;
  const fs::path project = dir / "progetto", other = dir / "altrove";
  WriteCorrection(project / "aggiornamento_carta" / "correction.json", 0.8);
  // The second map has another constant and another folder name; the folder name is what tells the
  // two apart below.
  WriteCorrection(other / "mappa2" / "correction.json", -0.5);
  ProjectMapSystem m;
  std::string status;
  // No project with a drawing: nothing happens.
  EXPECT_FALSE(m.Set({}, (project / "aggiornamento_carta" / "correction.json").string(), status));
  EXPECT_FALSE(m.On());

  ASSERT_TRUE(m.Set(project, (project / "aggiornamento_carta" / "correction.json").string(), status));
  EXPECT_EQ(status, "Working in the map's system (aggiornamento_carta): the old map on the ground in stereo.");
  const nlohmann::json first = ReadJson(MapSystemFilePath(project));
  EXPECT_EQ(first["correction"], "aggiornamento_carta/correction.json");
  EXPECT_EQ(first["format"], "lumetra-map-system");

  // A map beside the project, on the same disk, is named relative to it too:
  // the project and its maps moved together find it again.
  ASSERT_TRUE(m.Set(project, (other / "mappa2" / "correction.json").string(), status));
  EXPECT_EQ(ReadJson(MapSystemFilePath(project))["correction"], "../altrove/mappa2/correction.json");
  EXPECT_EQ(m.CorrectionFolderName(), "mappa2");
  fs::create_directories(dir / "archivio");
  // Both folders go down one level together, so "../altrove" still leads from the project to its
  // map.
  fs::rename(project, dir / "archivio" / "progetto");
  fs::rename(other, dir / "archivio" / "altrove");
  {
    // A new object in its own scope, so that m keeps its state for the steps that follow.
    ProjectMapSystem together;
    EXPECT_TRUE(together.Restore(dir / "archivio" / "progetto", status));
    ASSERT_TRUE(together.On());
    EXPECT_EQ(together.CorrectionFolderName(), "mappa2");
  }
  // Put back in place, because the next Set uses the original paths again.
  fs::rename(dir / "archivio" / "progetto", project);
  fs::rename(dir / "archivio" / "altrove", other);

  // Back to the first; the project moves; a new session restores it.
  ASSERT_TRUE(m.Set(project, (project / "aggiornamento_carta" / "correction.json").string(), status));
  const fs::path moved = dir / "spostato";
  // The correction lies inside the project here, so it moves along and the stored relative path
  // still fits.
  fs::rename(project, moved);
  ProjectMapSystem again;
  EXPECT_TRUE(again.Restore(moved, status));
  ASSERT_TRUE(again.On());
  EXPECT_TRUE(status.empty());
  EXPECT_FALSE(again.Restore(moved, status));  // the same folder: nothing to do
  // Another project (or none) drops it.
  EXPECT_TRUE(again.Restore({}, status));
  EXPECT_FALSE(again.On());

  // Off removes the file.
  ASSERT_TRUE(again.Restore(moved, status));
  // The empty path needs the moved folder, since the file to remove lies there.
  ASSERT_TRUE(again.Set(moved, "", status));
  EXPECT_EQ(status, "Stereo and cursor in the true system.");
  EXPECT_FALSE(fs::exists(MapSystemFilePath(moved)));
}

// A correction on another file system (another disk) is kept with its
// absolute path, so the project may move without it.
TEST(ProjectMapSystem, ACorrectionOnAnotherDiskKeepsItsAbsolutePath) {
  TestFolder dir;
  // mkdtemp writes the final name over the X characters, so the text must be a string that can be
  // changed.
  std::string shmTemplate = "/dev/shm/lumetra-test-XXXXXX";
  struct stat a {}, b {};
  // mkdtemp stands last in the condition, so no folder is made when the test is going to be
  // skipped for another reason.
  if (::stat(dir.path().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev ||
      !::mkdtemp(shmTemplate.data()))
    GTEST_SKIP() << "no second file system to write to";
  const fs::path disk = shmTemplate;
  const fs::path correction = disk / "mappa" / "correction.json";
  WriteCorrection(correction, 0.8);
  const fs::path project = dir / "progetto";
  fs::create_directories(project);
  ProjectMapSystem m;
  std::string status;
  // The results are collected first and checked after the clean-up: an ASSERT that fails returns
  // at once and would leave the folder on the second disk.
  const bool on = m.Set(project, correction.string(), status);
  const nlohmann::json stored = on ? ReadJson(MapSystemFilePath(project)) : nlohmann::json();
  // An absolute path does not depend on the project's place, so this move must not matter.
  fs::rename(project, dir / "spostato");
  ProjectMapSystem again;
  again.Restore(dir / "spostato", status);
  const bool restored = again.On();
  std::error_code ec;
  fs::remove_all(disk, ec);
  ASSERT_TRUE(on);
  EXPECT_EQ(stored["correction"], correction.string());
  EXPECT_TRUE(restored);
}

TEST(ProjectMapSystem, AMissingCorrectionKeepsTheTrueSystemAndSaysWhy) {
  TestFolder dir;
  const fs::path project = dir / "p";
  const fs::path correction = project / "c" / "correction.json";
  WriteCorrection(correction, 0.8);
  ProjectMapSystem m;
  std::string status;
  ASSERT_TRUE(m.Set(project, correction.string(), status));
  // A bad file while on: refused, the previous system stays.
  EXPECT_FALSE(m.Set(project, (project / "none.json").string(), status));
  EXPECT_EQ(status.rfind("The map's system cannot be used: ", 0), 0u) << status;
  EXPECT_TRUE(m.On());
  // The project's file still names the correction that is now gone, so Restore finds an entry it
  // cannot load.
  fs::remove(correction);
  ProjectMapSystem later;
  EXPECT_TRUE(later.Restore(project, status));
  EXPECT_FALSE(later.On());
  EXPECT_EQ(status.rfind("The map's system cannot be used: ", 0), 0u) << status;
  // An unreadable map system file: the true system, no status.
  std::ofstream(MapSystemFilePath(project)) << "{ not json";
  ProjectMapSystem broken;
  // True although nothing was loaded: the folder is new to this object, and the caller must learn
  // that the system may differ.
  EXPECT_TRUE(broken.Restore(project, status));
  EXPECT_FALSE(broken.On());
}

TEST(ProjectMapSystem, ConversionsGoBothWaysAndThePlanOnesLeaveHeights) {
  TestFolder dir;
  const fs::path correction = dir / "p" / "c" / "correction.json";
  WriteCorrection(correction, 0.8);
  ProjectMapSystem m;
  std::string status;
  ASSERT_TRUE(m.Set(dir / "p", correction.string(), status));
  // World to map takes the plan shift off: 1300 - 1.5 = 1298.5 and 1800 + 0.7 = 1800.7.
  const std::array<double, 3> d = WorldToDrawingPoint(&m, 1300, 1800, 450);
  EXPECT_NEAR(d[0], 1300 - 1.5, 1e-9);
  EXPECT_NEAR(d[1], 1800 + 0.7, 1e-9);
  EXPECT_NE(d[2], 450);
  double x = d[0], y = d[1], z = d[2];
  // The way back must return the starting point; the height is given a wider tolerance than the
  // plan.
  m.system->MapToWorld(x, y, z);
  EXPECT_NEAR(x, 1300, 1e-9);
  EXPECT_NEAR(y, 1800, 1e-9);
  EXPECT_NEAR(z, 450, 1e-6);
  const std::array<double, 2> w = DrawingToWorldPlan(&m, d[0], d[1]);
  EXPECT_NEAR(w[0], 1300, 1e-9);
  EXPECT_NEAR(w[1], 1800, 1e-9);
  // Without a system the numbers pass through untouched, so an exact comparison is right here.
  EXPECT_EQ(WorldToDrawingPoint(nullptr, 1, 2, 3), (std::array<double, 3>{1, 2, 3}));
}

}  // namespace
}  // namespace lumetra
