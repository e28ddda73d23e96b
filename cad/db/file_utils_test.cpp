/*
 * Checks number formatting, path splitting, the file lookup and the reading of definition
 * sections. The second test works on real files, in a temporary folder and in the folder above the
 * engine library, and its steps depend on their order because an added search folder stays in
 * effect for the rest of the process.
 */
#include "db/file_utils.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(FileUtils, NumbersAsText) {
  struct {
    double v;
    unsigned dec;
    bool trim;
    int keep;
    char sep;
    const char* out;
  } cases[] = {{0.5, 5, true, 1, '.', "0.5"},   {-0.25, 5, true, 1, '.', "-0.25"}, {0, 5, true, 1, '.', "0.0"},
               {2, 5, true, 0, '.', "2"},       {2.5, 0, true, 0, '.', "3"},       {-2.5, 0, true, 0, '.', "-3"},
               {1.25, 2, false, 0, ',', "1,25"}, {1.0 / 3, 12, false, 0, '.', "0.33333333"},
               {1.23, 4, true, 0, '.', "1.23"},  {2.0, 4, true, 1, '.', "2.0"},     {1234.5, 2, false, 0, ',', "1234,50"},
               // whole numbers past the int range are written in full, not wrapped
               {3e9, 0, true, 0, '.', "3000000000"}, {-4294967296.4, 0, true, 0, '.', "-4294967296"},
               {-0.4, 0, true, 0, '.', "0"}};
  // The expected text doubles as the failure message, which tells which row of the table broke.
  for (auto& c : cases) EXPECT_EQ(c.out, vdNumToStr(c.v, c.dec, c.trim, c.keep, c.sep)) << c.out;
}

TEST(FileUtils, WindowsPathsAndSearchFolders) {
  EXPECT_EQ("C:\\data", vdGetFilePath("C:\\data\\plan.vec", false));
  EXPECT_EQ("C:\\data\\", vdGetFilePath("C:\\data\\plan.vec", true));
  EXPECT_EQ("vec", vdGetFileExt("C:\\data\\PLAN.VEC"));
  EXPECT_EQ("", vdGetFileExt("noext"));
  EXPECT_EQ("plan", vdGetFileName("C:\\data\\plan.vec", false));
  EXPECT_EQ("plan.vec", vdGetFileName("/srv/data/plan.vec", true));
  EXPECT_EQ("archive.tar", vdGetFileName("archive.tar.gz", false));

  // The process id in the name keeps test runs that happen at the same time out of each other's
  // files.
  fs::path dir = fs::temp_directory_path() / ("fu_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the lookups below read it.
  std::ofstream((dir / "lines.lin").string()) << "*A,a\n1,-1\n";
  std::string found;
  // Must come before the folder is added: the same call then changes from -1 to 3, which shows
  // that the added folder made the difference.
  EXPECT_EQ(-1, vdFindFile("C:\\Program Files\\Cad\\lines.lin", &found));
  // plan.vec does not exist and need not, since just the folder part of the path is registered.
  vdAddSearchFolder((dir / "plan.vec").string());
  EXPECT_EQ(3, vdFindFile("C:\\Program Files\\Cad\\lines.lin", &found));
  EXPECT_EQ((dir / "lines.lin").string(), found);
  EXPECT_EQ("1,-1\n", vdReadFileSection((dir / "lines.lin").string(), "A"));
  EXPECT_EQ("", vdReadFileSection((dir / "lines.lin").string(), "B"));
  // A name given with its description, as a header line reads, finds its section.
  EXPECT_EQ("1,-1\n", vdReadFileSection((dir / "lines.lin").string(), "A,a"));
  EXPECT_EQ("1,-1\n", vdReadFileSection((dir / "lines.lin").string(), "A,another description"));
  EXPECT_EQ("", vdReadFileSection((dir / "lines.lin").string(), "AB,a"));
  // Headers A1 and A2: names match whole and case-sensitively; a line past the
  // layout's 254 characters comes back whole.
  const std::string long_line = "0,0,0,0,1" + std::string(300, ' ') + ",-0.25";
  // long_line has 315 characters (9 + 300 + 6), well past 254. The "; patterns" line checks that a
  // comment ahead of the first header is passed over.
  std::ofstream((dir / "p.pat").string()) << "; patterns\n*A1,first\n45,0,0,0,1\n" << long_line
                                          << "\n*A2,second\n0,0,0,0,2\n";
  EXPECT_EQ("45,0,0,0,1\n" + long_line + "\n", vdReadFileSection((dir / "p.pat").string(), "A1"));
  EXPECT_EQ("0,0,0,0,2\n", vdReadFileSection((dir / "p.pat").string(), "A2"));
  EXPECT_EQ("", vdReadFileSection((dir / "p.pat").string(), "a1"));
  // "A" is a prefix of both headers, so a match by prefix would return a section here.
  EXPECT_EQ("", vdReadFileSection((dir / "p.pat").string(), "A"));
  fs::remove_all(dir);
  // The folder above the library's is one of its listing's folders too.
  const fs::path above = fs::path(vdGetModulePath()).parent_path() / ("fu_above_" + std::to_string(getpid()) + ".pat");
  // Needs write access to the folder above the library; without the file the lookup below cannot
  // return 5.
  std::ofstream(above.string()) << "*P,p\n0,0,0,0,1\n";
  const fs::path cwd = fs::current_path();
  fs::current_path(fs::temp_directory_path());  // not found in the current folder first
  EXPECT_EQ(5, vdFindFile("C:\\missing\\" + above.filename().string(), &found));
  // Restored for whatever runs later in the process. EXPECT_EQ does not leave the test on failure,
  // so this line and the removal below are still reached.
  fs::current_path(cwd);
  EXPECT_EQ(above.string(), found);
  fs::remove(above);
}

}  // namespace
