/*
 * Tests the pattern and argument building as plain string functions, then RunFileChooser from
 * request to answer against a scripted chooser whose output and exit status are set before each
 * run. The argument checks compare the whole vector in order, so an added or moved option in
 * FileChooserArguments shows up here.
 */
#include "app/platform/file_chooser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/platform/scripted_file_chooser.h"

namespace {

using ::testing::ElementsAre;

TEST(FileChooser, PatternsBecomeCaseInsensitiveChooserPatterns) {
  // The digit has no case and stays bare between the bracketed letters.
  EXPECT_EQ(ChooserPatterns("*.qv3d"), "*.[qQ][vV]3[dD]");
  // The blank after the semicolon is trimmed; otherwise it would add a second space to the result.
  EXPECT_EQ(ChooserPatterns("*.tif; *.TIFF"), "*.[tT][iI][fF] *.[tT][iI][fF][fF]");
  EXPECT_EQ(ChooserPatterns("*.*"), "*");
  EXPECT_EQ(ChooserPatterns("manifest.json"), "[mM][aA][nN][iI][fF][eE][sS][tT].[jJ][sS][oO][nN]");
  EXPECT_EQ(ChooserPatterns(";;"), "");
}

TEST(FileChooser, ArgumentsFollowTheMode) {
  FileChooserRequest save;
  save.mode = FileChooserMode::Save;
  save.title = "Save | as";
  save.startPath = "/data/out/plan.dxf";
  // The bar in the label must become '/', while the one in the title stays, since only filters are
  // split there. The filter without patterns must vanish.
  save.filters = {{"Drawing | DXF", "*.dxf"}, {"Nothing", ""}};
  save.parentWindow = 4242;
  EXPECT_THAT(FileChooserArguments(save),
              ElementsAre("--file-selection", "--save", "--confirm-overwrite", "--title=Save | as",
                          "--filename=/data/out/plan.dxf", "--file-filter=Drawing / DXF | *.[dD][xX][fF]",
                          "--attach=4242", "--modal"));

  FileChooserRequest folder;
  folder.mode = FileChooserMode::Folder;
  // A usable filter, to show that folder mode ignores filters altogether.
  folder.filters = {{"All", "*.*"}};
  EXPECT_THAT(FileChooserArguments(folder), ElementsAre("--file-selection", "--directory"));

  FileChooserRequest multi;
  multi.mode = FileChooserMode::OpenMultiple;
  // The separator argument ends in a real newline character, not a backslash and an 'n'.
  EXPECT_THAT(FileChooserArguments(multi), ElementsAre("--file-selection", "--multiple", "--separator=\n"));
}

TEST(ScriptedChooser, ChosenCancelledAndFailed) {
  ScriptedFileChooser chooser;
  FileChooserRequest open;
  open.title = "Open";
  chooser.Answer("/data/a b.tif\n", 0);
  FileChooserAnswer a = RunFileChooser(open);
  EXPECT_EQ(a.status, FileChooserAnswer::Status::Chosen);
  EXPECT_THAT(a.paths, ElementsAre("/data/a b.tif"));
  EXPECT_THAT(chooser.Arguments(0), ElementsAre("--file-selection", "--title=Open"));

  chooser.Answer("", 1);
  EXPECT_EQ(RunFileChooser(open).status, FileChooserAnswer::Status::Cancelled);

  // The output is what sets this apart from the cancelled run above; both exit with a non-zero
  // status.
  chooser.Answer("Gtk broke\n", 255);
  a = RunFileChooser(open);
  EXPECT_EQ(a.status, FileChooserAnswer::Status::Failed);
  EXPECT_TRUE(a.paths.empty());

  ::setenv("LUMETRA_FILE_CHOOSER", (chooser.folder() / "missing").c_str(), 1);
  // The changed variable takes effect at once because FileChooserProgram reads the environment on
  // every run.
  a = RunFileChooser(open);
  EXPECT_EQ(a.status, FileChooserAnswer::Status::Failed);
  EXPECT_FALSE(a.error.empty());
}

TEST(ScriptedChooser, MultipleSelectionSplitsLines) {
  ScriptedFileChooser chooser;
  FileChooserRequest multi;
  multi.mode = FileChooserMode::OpenMultiple;
  chooser.Answer("/d/1.jpg\n/d/with|bar.jpg\n/d/3.JPG\n", 0);
  // The bar inside a name survives, and the final newline does not produce a fourth, empty path.
  EXPECT_THAT(RunFileChooser(multi).paths, ElementsAre("/d/1.jpg", "/d/with|bar.jpg", "/d/3.JPG"));
  chooser.Answer("/d/only.jpg\n", 0);
  EXPECT_THAT(RunFileChooser(multi).paths, ElementsAre("/d/only.jpg"));
}

}  // namespace
