/*
 * Runs the two font dialogs without a screen by scripting the dialog host: a test writes small
 * stroke fonts into a folder of its own, loads them into a font list and queues steps in
 * dlg_test::Steps(). A step receives the form as the host would see it, checks and changes its
 * fields, and returns the id of the control or button that was used. The replacement tests reach
 * the dialog through CFontList::FindFont, the viewer tests through CadFontsList. Provider, host
 * callbacks and queued steps live outside the tests, so they are put back before a test ends.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/engine_context.h"
#include "drafcore.h"
#include "dialogs/dlg_fonts.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_glyph_cells.h"
#include "dialogs/dlg_test_script.h"
#include "editor/dwg_edit.h"
#include "platform/host_provider.h"
#include "render/vector_font.h"

namespace fs = std::filesystem;

namespace {

using dlg_test::Field;

// A stroke font of the given codes, each glyph one vertical stroke.
void WriteFont(const fs::path& file, const std::string& name, const std::vector<uint16_t>& codes) {
  std::vector<vdVcfGlyph> glyphs;
  for (uint16_t c : codes) {
    vdVcfGlyph g;
    g.code = c;
    g.advance = 600, g.height = 700;
    g.contours = {{{100, 0, true}, {100, 700, true}}};
    glyphs.push_back(g);
  }
  // A failed ASSERT leaves this helper but not the calling test; the LoadFonts count checked there
  // then stops the test.
  ASSERT_TRUE(vdWriteFileAtomic(file.string(), vdWriteVcf(name, 1000, false, 0, glyphs)));
}

// The process id keeps parallel runs apart, and leftovers are removed first because the tests
// count the fonts found in the folder.
fs::path FontFolder(const char* name) {
  const fs::path f = fs::path(::testing::TempDir()) / ("fontdlg-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(f);
  fs::create_directories(f);
  return f;
}

// Rows are looked up by their text, so the steps do not depend on the order in which the dialog
// lists the fonts; -1 when the text is missing.
int RowOf(const CadDlgField* list, const char* text) {
  for (int i = 0; i < list->item_count; ++i)
    if (std::string(list->items[i]) == text) return i;
  return -1;
}

}  // namespace

TEST(FontReplaceDialog, AskedOnceOutsideReadsAndNeverWithoutAPersonOrDuringARead) {
  const fs::path dir = FontFolder("replace");
  WriteFont(dir / "romans.vcf", "romans", {'A'});
  WriteFont(dir / "simplex.vcf", "simplex", {'A', 'B'});
  int asked = 0;
  // Static because the help callback is a plain function pointer and its lambda can capture
  // nothing. It is reset by hand since a static keeps its value when the test is repeated in one
  // process.
  static int helps;
  helps = 0;
  CadOnEventGetHelp([](CadDwg, const char* topic) {
    EXPECT_STREQ(topic, "") << "help without a topic";
    return ++helps;
  });
  {
    CFontList list;
    list.SetFolders({dir.string()});
    // Without system folders the count of two below rests on the written files alone, whatever the
    // machine has installed.
    list.SetSystemFolders({});
    ASSERT_EQ(list.LoadFonts(), 2);
    vdSetDialogProvider(dlg_test::Scripted);
    // Three steps for one question: the pick (101) and help (9) bring the form up again, and OK
    // ends it. The form must carry position and chosen row from one step to the next.
    dlg_test::Steps() = {[&](CadDlgForm& f) {
                           ++asked;
                           EXPECT_EQ(f.id, 1996);
                           EXPECT_NE(std::string(Field(f, 102)->label).find("ghost.shx"), std::string::npos);
                           EXPECT_NE(std::string(Field(f, 103)->label).find("Notes"), std::string::npos);
                           CadDlgField* fonts = Field(f, 101);
                           fonts->value = RowOf(fonts, "simplex");
                           EXPECT_EQ(f.x, -1) << "centred";
                           f.x = 300, f.y = 200;  // moved by the user
                           return 101;  // a pick shows the font's file
                         },
                         [&](CadDlgForm& f) {
                           EXPECT_STREQ(Field(f, 104)->label, "simplex.vcf");
                           EXPECT_EQ(f.x, 300) << "stays where it was left while it is open";
                           EXPECT_EQ(f.y, 200);
                           return 9;  // help: the host is asked and the question stays
                         },
                         [&](CadDlgForm& f) {
                           EXPECT_EQ(helps, 1);
                           EXPECT_EQ(Field(f, 101)->value, RowOf(Field(f, 101), "simplex"));
                           return kVdDlgOk;
                         }};
    // The style name is context for the next question: it shows up in label 103 and is empty again
    // once the search is over.
    list.SetStyleName("Notes", 1);
    CVecFont* ghost = list.FindFont("ghost.shx");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ghost->file, "ghost.vcf");  // the stand-in keeps the name asked for
    vdGlyph g;
    // Just simplex holds 'B', so a result of 1 proves that the pick was used and not romans.
    EXPECT_EQ(ghost->GetGlyph('B', &g), 1);  // with the glyphs of the chosen font
    ASSERT_EQ(list.Replacements().size(), 1u);
    EXPECT_EQ(list.Replacements()[0].missing, "ghost.shx");
    EXPECT_EQ(list.Replacements()[0].file, "simplex.vcf");
    EXPECT_TRUE(list.StyleName().empty());
    // The same pointer for another letter case shows that names are compared without regard to
    // case.
    EXPECT_EQ(list.FindFont("GHOST.shx"), ghost);  // not asked again

    // Cancel: nothing remembered. Each opening is centred again.
    dlg_test::Steps() = {[&](CadDlgForm& f) {
      EXPECT_EQ(f.x, -1);
      EXPECT_EQ(f.y, -1);
      ++asked;
      return kVdDlgCancel;
    }};
    list.FindFont("other.shx");
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(list.Replacements().size(), 1u);

    // While a drawing file is read nobody is asked.
    dlg_test::Steps() = {[&](CadDlgForm&) {
      ++asked;
      return kVdDlgCancel;
    }};
    // An active editor with a load_target is what counts as a read in progress. The previous
    // editor is put back afterwards because the engine has one active editor for the whole
    // process.
    CDwgEdit target(0), scratch(0);
    scratch.load_target = &target;
    CDwgEdit* before = vdEngine().active_editor;
    vdEngine().active_editor = &scratch;
    list.FindFont("during.shx");
    vdEngine().active_editor = before;
    // Nor in a program without dialogs.
    vdSetDialogProvider(nullptr);
    list.FindFont("headless.shx");
    // Still 2: the queued step would have raised the count had either of the last two searches
    // opened the dialog.
    EXPECT_EQ(asked, 2);
    dlg_test::Steps().clear();
  }
  CadOnEventGetHelp(nullptr);
  fs::remove_all(dir);
}

// The host's answer ends the search even when it names no loaded font; without
// a host, a double click on a font takes it at once.
TEST(FontReplaceDialog, TheHostsAnswerServesAndADoubleClickChooses) {
  const fs::path dir = FontFolder("answer");
  WriteFont(dir / "romans.vcf", "romans", {'A'});
  WriteFont(dir / "simplex.vcf", "simplex", {'A', 'B'});
  CFontList list;
  list.SetFolders({dir.string()});
  list.SetSystemFolders({});
  ASSERT_EQ(list.LoadFonts(), 2);
  // The default font lacks 'B', which makes it recognisable as the fallback when the host's answer
  // matches no loaded font.
  ASSERT_TRUE(list.SetDefaultFont("romans"));
  vdSetDialogProvider(dlg_test::Scripted);
  int asked = 0;
  const auto count = [&](CadDlgForm&) {
    ++asked;
    return kVdDlgCancel;
  };
  struct Case {
    const char* answer;      // what the host writes back
    const char* glyphsFrom;  // the font whose glyphs the stand-in draws with
  };
  const Case cases[] = {{"simplex", "simplex"}, {"nosuch", "romans"}};
  static std::string answer;
  CadOnEventFontReplace([](CadDwg, const char*, int) { CadSetReturnStr(answer.c_str()); });
  for (const Case& c : cases) {
    // The queued step is a tripwire: it would raise the count if the dialog opened in spite of the
    // host's answer.
    answer = c.answer;
    dlg_test::Steps() = {count};
    CVecFont* f = list.FindFont((std::string("missing-") + c.answer + ".shx").c_str());
    EXPECT_EQ(asked, 0) << c.answer << ": nobody is asked after the host answered";
    vdGlyph g;
    EXPECT_EQ(f->GetGlyph('B', &g), std::string(c.glyphsFrom) == "simplex" ? 1 : 0) << c.answer;
  }
  // With the callback gone, the next search gets past the host and reaches the dialog.
  CadOnEventFontReplace(nullptr);

  dlg_test::Steps() = {[&](CadDlgForm& f) {
    ++asked;
    CadDlgField* fonts = Field(f, 101);
    fonts->value = RowOf(fonts, "simplex");
    // The host reports a double click by writing "double" into the list's text and answering with
    // the list's id. No OK step follows, so the one step must be enough.
    std::snprintf(fonts->text, 256, "%s", "double");
    return 101;
  }};
  CVecFont* picked = list.FindFont("twice.shx");
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(dlg_test::Steps().empty());
  vdGlyph g;
  EXPECT_EQ(picked->GetGlyph('B', &g), 1);
  // One entry: the two names answered by the host above were not put into the replacement table,
  // the user's pick was.
  ASSERT_EQ(list.Replacements().size(), 1u);
  EXPECT_EQ(list.Replacements()[0].missing, "twice.shx");
  EXPECT_EQ(list.Replacements()[0].file, "simplex.vcf");
  dlg_test::Steps() = {count};
  EXPECT_EQ(list.FindFont("twice.shx"), picked);
  EXPECT_EQ(asked, 1);
  vdSetDialogProvider(nullptr);
  // The leftover step refers to this test's locals and must not outlive them.
  dlg_test::Steps().clear();
  fs::remove_all(dir);
}

TEST(FontViewer, ListsTheCharactersByBlockAndJumpsToABlock) {
  EXPECT_EQ(vdUnicodeBlockOf('A'), 0);
  EXPECT_EQ(vdUnicodeBlockOf(0x0416), 8);
  // The last block does not reach the end of the 16-bit range: 0xFFFF belongs to none.
  EXPECT_EQ(vdUnicodeBlockOf(0xFFFF), -1);
  EXPECT_STREQ(kVdUnicodeBlocks[100].name, "Specials");

  const fs::path dir = FontFolder("viewer");
  WriteFont(dir / "mixed.vcf", "mixed", {'A', 'B', 'C', 'D', 'E', 'F', 0x0416});
  // The viewer is given no list by its caller, so the fonts have to be loaded into the shared
  // vdFontList().
  vdFontList().SetFolders({dir.string()});
  vdFontList().SetSystemFolders({});
  ASSERT_EQ(vdFontList().LoadFonts(), 1);
  vdSetDialogProvider(dlg_test::Scripted);
  // The host's text of the last label is that label's; the total item keeps its own words.
  CadSetString(3907, "Bloc Unicode :");
  std::vector<std::string> blocks;
  dlg_test::Steps() = {[&](CadDlgForm& f) {
                         EXPECT_EQ(f.id, 1995);
                         EXPECT_STREQ(Field(f, 216)->label, "Bloc Unicode :");
                         EXPECT_EQ(f.x, -1) << "centred";
                         f.x = 120, f.y = 80;
                         CadDlgField* b = Field(f, 1010);
                         for (int i = 0; i < b->item_count; ++i) blocks.push_back(b->items[i]);
                         // Seven glyphs: two rows, the scroll bar's positions 0 .. 2.
                         EXPECT_EQ(Field(f, 101)->kind, CAD_DLG_PICTURE);
                         // For a scroll field item_count is the last position, not a number of
                         // rows: 7 / 6 + 1 = 2 with six glyphs to a row.
                         EXPECT_EQ(Field(f, 1001)->item_count, 2);
                         EXPECT_STREQ(Field(f, 1006)->label, "0041  (65)");
                         // Row 0 is the total, row 1 Basic Latin, row 2 Cyrillic; blocks without a
                         // glyph have no row.
                         b->value = 2;
                         return 1010;
                       },
                       [&](CadDlgForm& f) {
                         EXPECT_EQ(f.x, 120) << "stays where it was left while it is open";
                         // The seventh glyph: the second row from the top, its first cell.
                         EXPECT_EQ(Field(f, 1001)->value, 1);
                         EXPECT_STREQ(Field(f, 1006)->label, "0416  (1046)");
                         EXPECT_STREQ(Field(f, 1012)->label, "7");
                         EXPECT_STREQ(Field(f, 1009)->label, "0400 - 04FF  Cyrillic");
                         // Its vertical stroke, a quarter in from the left of the selected cell.
                         const CadDlgField* pic = Field(f, 101);
                         // Cell ids start at 101. With the scroll bar at 1 the first cell shows
                         // glyph 7, the Cyrillic one.
                         const RECT r = vdGlyphCells::CellRect(101);
                         // The glyph box is half the cell high. The stroke stands at 100 of 1000
                         // units, hence a tenth of h; with h = 20 that is 2 pixels. The probe lies
                         // at half of h above the baseline, inside the stroke, which is 700 units
                         // high.
                         const int h = (r.bottom - r.top) - 2 * ((r.bottom - r.top) / 4);
                         const int x = r.left + (r.right - r.left) / 4 + int(h * 0.1 + 0.5);
                         const int y = r.bottom - (r.bottom - r.top) / 4 - h / 2;
                         // The top byte of a pixel is masked off; the remaining 0 is black.
                         EXPECT_EQ(pic->pixels[size_t(y) * size_t(pic->width) + size_t(x)] & 0xFFFFFF, 0u);
                         // A cell beyond the last glyph clears the statics when selected.
                         const RECT beyond = vdGlyphCells::CellRect(103);
                         // A click in a picture comes as "click x y" in the picture's pixels. Cell
                         // 103 would be glyph 9 of 7, and 5 pixels in from the corner lands inside
                         // it.
                         std::snprintf(Field(f, 101)->text, 256, "click %d %d", int(beyond.left + 5), int(beyond.top + 5));
                         return 101;
                       },
                       [&](CadDlgForm& f) {
                         EXPECT_STREQ(Field(f, 1006)->label, " ");
                         EXPECT_STREQ(Field(f, 1012)->label, " ");
                         EXPECT_STREQ(Field(f, 1009)->label, " ");
                         return 2;
                       }};
  CadFontsList(nullptr);
  vdSetDialogProvider(nullptr);
  // Takes the host's label text away again, since it would otherwise show up in later viewers of
  // the same process.
  vdSetHostString(3907, nullptr);
  EXPECT_TRUE(dlg_test::Steps().empty());
  EXPECT_EQ(blocks, (std::vector<std::string>{"7   Total number of symbols", "6   Basic Latin", "1   Cyrillic"}));
  fs::remove_all(dir);
}

// A font whose file went away after loading keeps its glyph count in the
// viewer, every cell with the code 0000; choosing the total item keeps it.
TEST(FontViewer, AFontThatCannotBeReadShowsItsCountWithCodeZero) {
  const fs::path dir = FontFolder("gone");
  WriteFont(dir / "gone.vcf", "gone", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'});
  vdFontList().SetFolders({dir.string()});
  vdFontList().SetSystemFolders({});
  ASSERT_EQ(vdFontList().LoadFonts(), 1);
  // Removed after LoadFonts: the list still knows the font and its count of glyphs, but their
  // codes can no longer be read from the file.
  fs::remove(dir / "gone.vcf");
  vdSetDialogProvider(dlg_test::Scripted);
  dlg_test::Steps() = {[&](CadDlgForm& f) {
                         CadDlgField* b = Field(f, 1010);
                         std::vector<std::string> items;
                         for (int i = 0; i < b->item_count; ++i) items.push_back(b->items[i]);
                         // Eight codes of 0000 all fall in the block that starts at 0, so both
                         // rows show 8.
                         EXPECT_EQ(items, (std::vector<std::string>{"8   Total number of symbols", "8   Basic Latin"}));
                         EXPECT_EQ(Field(f, 1001)->item_count, 2);  // 8 / 6 + 1 rows
                         EXPECT_STREQ(Field(f, 1006)->label, "0000  (0)");
                         b->value = 1;  // the codes 0000 count in Basic Latin
                         return 1010;
                       },
                       [&](CadDlgForm& f) {
                         EXPECT_EQ(Field(f, 1010)->value, 1);
                         // Back to the total. The selected cell's code 0000 lies in Basic Latin,
                         // yet the choice must not jump to that row.
                         Field(f, 1010)->value = 0;
                         return 1010;
                       },
                       [&](CadDlgForm& f) {
                         EXPECT_EQ(Field(f, 1010)->value, 0) << "the total item stays chosen";
                         return 2;
                       }};
  CadFontsList(nullptr);
  vdSetDialogProvider(nullptr);
  EXPECT_TRUE(dlg_test::Steps().empty());
  fs::remove_all(dir);
}
