/*
 * Runs the listing against the real engine on a small drawing built afresh for each test that
 * needs one, then reads the written file back and searches it for exact pieces of text. The tests
 * cover the layer filter, the limit, the origin offset, the three ways to fail and the cutting of
 * long texts. The fixture's entities, their order and their layers fix the numbers the tests
 * expect, so a change there means changing the counts and the "#" numbers too.
 */
#include "app/cadhost/tutorial_verify_dump.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <iterator>

#include "app/cadhost/engine_test_path.h"
#include "tests/support/test_folder.h"

namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A drawing with 3 live entities on the tutorial layer (one more erased
// there) and 2 on layer 0.
struct SmallDrawing {
  DrafcoreApi api = LoadEngineEntriesForTest();
  CadDwg d = nullptr;
  SmallDrawing() {
    // Without the engine library d stays null. Each test that uses the fixture asserts on d first,
    // so it stops there instead of calling null entries.
    if (!api.module) return;
    d = api.CadCreate(0);
    api.CadAddLine(d, 0, 0, 0, 1, 1, 0);
    api.CadAddPoint(d, 5, 5, 0);
    CadLayer layer = api.CadAddLayer(d, "QV3D_TUTORIAL", 2, 0, -1);
    // Entities added from here on land on the new layer; the line and the point above stay on
    // layer 0.
    api.CadSetCurLayer(d, layer);
    api.CadAddLine(d, 1, 2, 3, 4, 5, 6);
    // The downward normal gives the circle axes of its own, so the expected centre of 10,20,0
    // checks the turn into world coordinates as well as the reading.
    const double down[3] = {0, 0, -1};
    api.CadAddCircleA(d, 10, 20, 0, 2.5, down);
    api.CadAddPoint(d, 7, 8, 9);
    // Coordinates of 99 occur nowhere else in the drawing, so finding "99.0000" in a listing would
    // mean that the erased point got in.
    api.CadEntityErase(api.CadAddPoint(d, 99, 99, 99), 1);
  }
  ~SmallDrawing() {
    if (d) api.CadDelete(d);
  }
};

TEST(TutorialVerifyDump, ListsTheTutorialLayerInWorldCoordinates) {
  SmallDrawing drawing;
  ASSERT_NE(drawing.d, nullptr);
  TestFolder folder;
  const auto path = folder / "03_tutorial.sc.rect.txt";
  // The unit is compared before and after, because the listing switches the engine to degrees
  // while it reads.
  const int unitBefore = drawing.api.CadGetAngleUnit();
  std::string text;
  ASSERT_TRUE(DumpDrawingForVerify(drawing.api, drawing.d, VerifyFrame{}, path, 1000000, "QV3D_TUTORIAL", text))
      << text;
  EXPECT_EQ(text, "3 entities, listed 3");
  EXPECT_EQ(drawing.api.CadGetAngleUnit(), unitBefore);
  const std::string dump = ReadText(path);
  EXPECT_NE(dump.find("frame: world; CAD coordinates already world"), std::string::npos);
  EXPECT_NE(dump.find("entities_total: 3 (non-deleted"), std::string::npos) << dump;
  // The erased point is neither collected nor listed, but the engine's own count keeps it.
  EXPECT_NE(dump.find("\nCadGetNumEntities(incl. deleted): 6\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("listed: 3 (last 1000000)\n"), std::string::npos);
  EXPECT_NE(dump.find(" layer=\"QV3D_TUTORIAL\" "), std::string::npos);
  EXPECT_NE(dump.find(" type=line\n  p1 1.0000 2.0000 3.0000\n  p2 4.0000 5.0000 6.0000\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find(" type=circle radius=2.5000\n  center 10.0000 20.0000 0.0000\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find(" type=point\n  p 7.0000 8.0000 9.0000\n"), std::string::npos);
  EXPECT_EQ(dump.find("99.0000"), std::string::npos);  // the erased point
  // Three entities pass the filter, so a fourth block would mean that it let in something from
  // layer 0.
  EXPECT_EQ(dump.find("#4 "), std::string::npos);
  EXPECT_NE(dump.find("selection: "), std::string::npos);

  // All layers, the last two only: blocks numbered 4 and 5; an origin is added.
  VerifyFrame shifted;
  shifted.worldCoordinates = false;
  shifted.originX = 100;
  ASSERT_TRUE(DumpDrawingForVerify(drawing.api, drawing.d, shifted, path, 2, "", text));
  EXPECT_EQ(text, "5 entities, listed 2");
  const std::string tail = ReadText(path);
  EXPECT_NE(tail.find("CAD + sharedView.sceneOrigin"), std::string::npos);
  // The limit of 2 drops blocks 1 to 3 but does not renumber the rest. The last point, at x = 7,
  // shows as 107 with the origin of 100.
  EXPECT_EQ(tail.find("#3 "), std::string::npos);
  EXPECT_NE(tail.find("#4 "), std::string::npos);
  EXPECT_NE(tail.find("  p 107.0000 8.0000 9.0000\n"), std::string::npos) << tail;
}

TEST(TutorialVerifyDump, Failures) {
  DrafcoreApi empty;
  std::string text;
  TestFolder folder;
  EXPECT_FALSE(DumpDrawingForVerify(empty, nullptr, VerifyFrame{}, folder / "a.txt", 10, "", text));
  EXPECT_EQ(text, "no_cad_drawing_or_read_api");
  // The missing API is noticed before the file is opened, so no empty file may be left behind.
  EXPECT_FALSE(std::filesystem::exists(folder / "a.txt"));
  SmallDrawing drawing;
  ASSERT_NE(drawing.d, nullptr);
  EXPECT_FALSE(DumpDrawingForVerify(drawing.api, drawing.d, VerifyFrame{}, folder / "missing/x.txt", 10, "", text));
  EXPECT_EQ(text, "cannot_write_" + (folder / "missing/x.txt").string());
  // A file that opens but does not take the listing (a full disk).
  if (std::filesystem::exists("/dev/full")) {
    text.clear();
    EXPECT_FALSE(DumpDrawingForVerify(drawing.api, drawing.d, VerifyFrame{}, "/dev/full", 10, "", text));
    EXPECT_EQ(text, "cannot_write_/dev/full");
  }
}

// A text is listed with at most 4,096 of its bytes; a short one whole.
TEST(TutorialVerifyDump, LongTextsAreCut) {
  SmallDrawing drawing;
  ASSERT_NE(drawing.d, nullptr);
  const std::string longText(5000, 'a');
  // Adding a text is no entry of the host's table: the engine's own.
  using AddText = CadEnt (*)(CadDwg, const char*, const double*, const double*, const double*);
  // The symbol is looked up in the same loaded module the fixture uses, so the text goes into that
  // engine's drawing.
  const auto addText = reinterpret_cast<AddText>(dlsym(drawing.api.module, "CadAddTextA"));
  ASSERT_NE(addText, nullptr);
  const double at[3] = {1, 2, 3};
  ASSERT_NE(addText(drawing.d, longText.c_str(), at, nullptr, nullptr), nullptr);
  ASSERT_NE(addText(drawing.d, "Quota è 12", at, nullptr, nullptr), nullptr);
  TestFolder folder;
  std::string text;
  // The two texts were added last, so a limit of 2 lists just them.
  ASSERT_TRUE(DumpDrawingForVerify(drawing.api, drawing.d, VerifyFrame{}, folder / "t.txt", 2, "", text)) << text;
  const std::string dump = ReadText(folder / "t.txt");
  // The closing quote right after the 4,096 letters proves the cut: an uncut text would have
  // another "a" there.
  EXPECT_NE(dump.find(" text=\"" + std::string(4096, 'a') + "\"\n"), std::string::npos);
  EXPECT_NE(dump.find(" text=\"Quota è 12\"\n"), std::string::npos) << dump.substr(dump.size() - 300);
}

}  // namespace
