#include "app/cadhost/tools/drawing_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/cadhost/tools/drawing_levels.h"
#include "tests/support/test_folder.h"

namespace alventokits::drawingstack {
namespace {

using testing::ElementsAre;

std::vector<std::string> Ids(const std::vector<const DrawingLevel*>& levels) {
  std::vector<std::string> ids;
  for (const DrawingLevel* l : levels) ids.push_back(l->id);
  return ids;
}

TEST(DrawingTree, ParseRepairsAndWarns) {
  std::vector<std::string> w;
  const std::string text =
      "level\td1\t\tactive\tcad/drawing.vec\tBase\r\n"
      "Level\td9\t\tactive\tx.vec\tx\n"
      "level\td2\td1\tOff\tcad\\disegni\\./a.vec\tA\n"
      "level\td2\t\tactive\tdup.vec\tdup\n"
      "level\td3\td7\tACTIVE\tb.vec\tB\textra\n"
      "level\td4\td5\treference\tc.vec\tC\n"
      "level\td5\td4\tbogus\t./d.vec\tD\n"
      "level\td6\td1\tactive\n";
  const DrawingTree t = DrawingTree::Parse(text, &w);
  EXPECT_THAT(w, ElementsAre("riga 2 non letta", "riga 4: id d2 doppio, saltato",
                             "riga 7: stato 'bogus' sconosciuto, riferimento", "riga 8 non letta",
                             "d3: padre d7 mancante, diventa livello 0", "d4: giro fra i padri, diventa livello 0",
                             "d3: secondo disegno attivo, diventa modificabile"));
  ASSERT_EQ(t.levels.size(), 5u);
  EXPECT_EQ(t.Find("d2")->state, LevelState::Off);
  EXPECT_EQ(t.Find("d2")->file, "cad/disegni/./a.vec");
  EXPECT_EQ(t.Find("d5")->file, "d.vec");
  EXPECT_EQ(t.Find("d4")->parent, "");
  EXPECT_EQ(t.Find("d5")->parent, "d4");
  EXPECT_EQ(t.Active()->id, "d1");
  EXPECT_EQ(t.Depth("d5"), 1);
  EXPECT_EQ(t.Depth("dx"), -1);
  EXPECT_THAT(Ids(t.TreeOrder()), ElementsAre("d1", "d2", "d3", "d4", "d5"));
  EXPECT_TRUE(DrawingTree::Parse("# Alventokits livelli-disegno 1\n").levels.empty());
  EXPECT_TRUE(DrawingTree::Parse("").levels.empty());
}

TEST(DrawingTree, FormatRoundTripsCleanedTexts) {
  DrawingTree t;
  t.AddTop("Base\tname", "cad/drawing.vec", LevelState::Active);
  const std::string id = t.AddAbove(t.levels[0].id, "Upper", ".\\cad\\disegni\\up.vec");
  EXPECT_EQ(id, "d2");
  EXPECT_EQ(t.levels[0].name, "Base name");
  EXPECT_EQ(t.Format(),
            "# Alventokits livelli-disegno 1\n"
            "level\td1\t\treference\tcad/drawing.vec\tBase name\n"
            "level\td2\td1\tactive\tcad/disegni/up.vec\tUpper\n");
  std::vector<std::string> w;
  EXPECT_EQ(DrawingTree::Parse(t.Format(), &w).Format(), t.Format());
  EXPECT_TRUE(w.empty());
}

TEST(DrawingTree, EditsRefuseWithReasons) {
  DrawingTree t;
  const std::string base = t.AddTop("Base", "cad/drawing.vec", LevelState::Active);
  std::string why;
  EXPECT_EQ(t.AddAbove("nope", "x", "x.vec", &why), "");
  EXPECT_EQ(why, "drawlevels.why.missing");
  EXPECT_TRUE(t.SetState(base, LevelState::Off, &why) == false && why == "drawlevels.why.active");
  EXPECT_TRUE(t.SetState(base, LevelState::Active, &why));
  const std::string up = t.AddAbove(base, "Up", "cad/disegni/up.vec");
  EXPECT_EQ(t.Find(base)->state, LevelState::Reference);
  EXPECT_FALSE(t.Remove(base, &why));
  EXPECT_EQ(why, "drawlevels.why.children");
  EXPECT_FALSE(t.Remove(up, &why));
  EXPECT_EQ(why, "drawlevels.why.active");
  // Activating by file: differences of separator, case and "./" do not matter.
  EXPECT_EQ(t.ActivateFile(".\\CAD\\Drawing.vec", "ignored"), base);
  EXPECT_EQ(t.Find(up)->state, LevelState::Reference);
  EXPECT_TRUE(t.Remove(up));
  EXPECT_EQ(t.ActivateFile("cad/other.vec", "other"), "d2");  // the removed id is free again
  EXPECT_EQ(t.Find(base)->state, LevelState::Reference);
  EXPECT_TRUE(t.Rename(base, "New\nname"));
  EXPECT_EQ(t.Find(base)->name, "New name");
  EXPECT_FALSE(t.Rename("", "x"));
  // Off parents come back as references when a level is added on them.
  ASSERT_TRUE(t.SetState(base, LevelState::Off));
  t.AddAbove(base, "Up2", "u2.vec");
  EXPECT_EQ(t.Find(base)->state, LevelState::Reference);
}

TEST(DrawingTree, NewIdsAndLevelFiles) {
  DrawingTree t;
  EXPECT_EQ(t.NewId(), "d1");
  for (const char* id : {"d1", "d9", "x7", "d3a"}) t.levels.push_back({id, "", id, std::string(id) + ".vec"});
  EXPECT_EQ(t.NewId(), "d10");
  // A tree file may hold an id with more digits than a number takes: it is
  // passed over instead of stopping the program.
  DrawingTree hostile = DrawingTree::Parse("level\td99999999999999999999999\t\tactive\ta.vec\ta\n"
                                           "level\td18446744073709551615\t\treference\tb.vec\tb\n"
                                           "level\td4\t\treference\tc.vec\tc\n");
  ASSERT_EQ(hostile.levels.size(), 3u);
  EXPECT_EQ(hostile.NewId(), "d5");

  TestFolder project;
  std::filesystem::create_directories(project / "cad/disegni");
  WriteWholeFile(project / "cad/disegni/livello-1-2.vec", "x");
  t.levels.push_back({"d11", "", "l1", "cad/disegni/livello-1.vec"});
  EXPECT_EQ(t.NewLevelFile("cad\\disegni//", 1, project.path()), "cad/disegni/livello-1-3.vec");
  // A link left pointing nowhere holds its name as a file does.
  std::filesystem::create_symlink("gone.vec", project / "cad/disegni/livello-1-3.vec");
  EXPECT_EQ(t.NewLevelFile("cad/disegni", 1, project.path()), "cad/disegni/livello-1-4.vec");
  EXPECT_EQ(t.NewLevelFile("cad/disegni", 1, {}), "cad/disegni/livello-1-2.vec");
  EXPECT_EQ(t.NewLevelFile("", -4, {}), "livello-0.vec");

  // A project folder that cannot be looked into gives the first name the tree
  // does not hold, instead of a search without end.
  std::filesystem::create_directory_symlink("loop", project / "loop");
  EXPECT_EQ(t.NewLevelFile("cad/disegni", 1, project / "loop"), "cad/disegni/livello-1-2.vec");
}

TEST(DrawingTree, LayerNamesAndStates) {
  std::string prefix = "junk";
  EXPECT_EQ(SplitLevelLayerName("d2|EDIFICI", &prefix), "EDIFICI");
  EXPECT_EQ(prefix, "d2");
  EXPECT_EQ(SplitLevelLayerName("d|X", &prefix), "d|X");
  EXPECT_EQ(prefix, "");
  EXPECT_EQ(SplitLevelLayerName("EDIFICI"), "EDIFICI");
  EXPECT_EQ(LevelLayerPrefix("d2"), "d2|");
  EXPECT_EQ(NormalizeLevelFile("././../a\\b"), "../a/b");
  EXPECT_EQ(ParseLevelState("Off"), LevelState::Off);
  EXPECT_FALSE(ParseLevelState("on"));
  EXPECT_STREQ(LevelStateKey(static_cast<LevelState>(9)), "drawlevels.state.reference");
}

TEST(DrawingTree, SaveAndLoad) {
  TestFolder folder;
  DrawingTree t;
  t.AddTop("Base", "cad/drawing.vec", LevelState::Active);
  std::string error;
  // A file standing where the folder should be: the temporary cannot be made.
  { std::ofstream(folder / "nope") << "x"; }
  const auto missingDir = folder / "nope" / "livelli-disegno.txt";
  EXPECT_FALSE(t.Save(missingDir, &error));
  EXPECT_EQ(error, "non si scrive: " + missingDir.string() + ".tmp");
  EXPECT_FALSE(std::filesystem::exists(missingDir));
  // A folder that is not there is not made: the save fails the same way.
  const auto absentDir = folder / "absent" / "livelli-disegno.txt";
  EXPECT_FALSE(t.Save(absentDir, &error));
  EXPECT_EQ(error, "non si scrive: " + absentDir.string() + ".tmp");
  EXPECT_FALSE(std::filesystem::exists(folder / "absent"));

  const auto path = folder / "livelli-disegno.txt";
  ASSERT_TRUE(t.Save(path, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(folder / "livelli-disegno.txt.tmp"));
  const auto back = DrawingTree::Load(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Format(), t.Format());
  EXPECT_FALSE(DrawingTree::Load(folder / "none.txt", nullptr, &error));
  EXPECT_EQ(error, "non si apre: " + (folder / "none.txt").string());

  // The project's save makes a missing cad folder, never a missing project.
  TestFolder project;
  t.AddTop("Ref", "../ref.vec", LevelState::Reference);
  EXPECT_TRUE(SaveDrawingTree(project.path(), t, nullptr));
  EXPECT_EQ(DrawingTree::Load(DrawingTreePath(project.path()))->Format(), t.Format());
  EXPECT_FALSE(SaveDrawingTree(project / "gone", t, nullptr));
  EXPECT_FALSE(std::filesystem::exists(project / "gone"));
}

// A tree file that is no tree of ours (a huge file, a run of levels without
// end, chains of parents as long as the file) is read in bounded time and
// memory, with the same repairs as a small one.
TEST(DrawingTree, HostileFilesAreReadWithinBounds) {
  std::vector<std::string> w;
  // A chain of parents that runs into a loop it is not part of: the level the
  // walk started from becomes a top level, then the first level of the loop.
  const DrawingTree rho = DrawingTree::Parse("level\ta\tb\toff\ta.vec\ta\n"
                                             "level\tb\tc\toff\tb.vec\tb\n"
                                             "level\tc\tb\toff\tc.vec\tc\n",
                                             &w);
  EXPECT_THAT(w, ElementsAre("a: giro fra i padri, diventa livello 0", "b: giro fra i padri, diventa livello 0"));
  EXPECT_EQ(rho.Find("c")->parent, "b");

  // More levels than a project holds: the rest of the file is not read.
  std::string flat;
  for (int i = 0; i <= 10000; ++i) flat += "level\tT" + std::to_string(i) + "\t\toff\tf\tn\n";
  w.clear();
  ASSERT_EQ(DrawingTree::Parse(flat, &w).levels.size(), 10000u);
  EXPECT_THAT(w, ElementsAre("riga 10001: oltre 10000 livelli, il resto del file non è letto"));

  TestFolder folder;
  const auto huge = folder / "livelli-disegno.txt";
  { std::ofstream(huge) << "level\td1\t\tactive\ta.vec\ta\n"; }
  std::filesystem::resize_file(huge, (16u << 20) + 1);
  std::string error;
  ASSERT_FALSE(DrawingTree::Load(huge, nullptr, &error));
  EXPECT_EQ(error, "non si apre: " + huge.string() + ": più di 16777216 byte");

  // Ten thousand levels each resting on the next, the last on the first: one
  // loop, broken at the first level.
  std::string chain;
  for (int i = 0; i < 10000; ++i) {
    chain += "level\tL" + std::to_string(i) + "\tL" + std::to_string((i + 1) % 10000) + "\toff\tf\tn\n";
  }
  w.clear();
  const DrawingTree ring = DrawingTree::Parse(chain, &w);
  EXPECT_THAT(w, ElementsAre("L0: giro fra i padri, diventa livello 0"));
  EXPECT_EQ(ring.Depth("L1"), 9999);
}

}  // namespace
}  // namespace alventokits::drawingstack
