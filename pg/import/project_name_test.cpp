#include "pg/import/project_name.h"

#include <gtest/gtest.h>

#include "tests/support/test_folder.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;

TEST(ProjectName, Sanitize) {
  EXPECT_EQ(SanitizeFileName(" CON.txt"), "CON_.txt");
  EXPECT_EQ(SanitizeFileName("a<b>c"), "a_b_c");
  std::string wide;
  for (int i = 0; i < 120; ++i) wide += "\xC3\xA8";
  EXPECT_EQ(SanitizeFileName(wide).size(), 100u);
  EXPECT_EQ(SanitizeFileName(". . ."), "");
  EXPECT_EQ(SanitizeFileName("lpt9"), "lpt9_");
  EXPECT_EQ(SanitizeFileName("com0"), "com0");
  EXPECT_EQ(SanitizeFileName("lpt10"), "lpt10");
}

TEST(ProjectName, Suggestion) {
  TestFolder dir;
  fs::create_directories(dir / "Survey2023" / "Flight1" / "sparse" / "0");
  EXPECT_EQ(SuggestProjectName({dir / "Survey2023" / "Flight1" / "sparse" / "0"}), "Flight1");
  fs::create_directories(dir / "Job" / "images" / "sub");
  EXPECT_EQ(SuggestProjectName({dir / "Job" / "images" / "a.jpg", dir / "Job" / "images" / "sub" / "b.jpg"}), "Job");
  EXPECT_EQ(SuggestProjectName({dir / "Job" / "bl" / "x.jpg", dir / "Job" / "block" / "y.jpg"}), "Job");
  fs::create_directories(dir / "2019" / "001");
  EXPECT_EQ(SuggestProjectName({dir / "2019" / "001"}), "2019");
  EXPECT_EQ(SuggestProjectName({"/images/a.jpg"}), "images");
  // A folder dropped with "." or ".." in its path is named by the folder it is.
  EXPECT_EQ(SuggestProjectName({dir.path().string() + "/Job/./"}), "Job");
  EXPECT_EQ(SuggestProjectName({dir / "Job" / "images" / "sub" / ".." / ".."}), "Job");
  EXPECT_EQ(SuggestProjectName({}), "");
  // A path that cannot be made absolute counts as a file without a folder:
  // the files then share no folder and nothing is suggested.
  EXPECT_EQ(SuggestProjectName({"", dir / "Job" / "images" / "a.jpg"}), "");
  EXPECT_EQ(SuggestProjectName({"", dir / "2019" / "001"}), "2019");
}

TEST(ProjectName, Unique) {
  TestFolder dir;
  fs::create_directories(dir / "Block");
  EXPECT_EQ(UniqueName(dir.path(), "Block"), "Block");  // empty folder: free
  WriteWholeFile(dir / "Block" / "f", "x");
  fs::create_directories(dir / "Block_2" / "x");
  EXPECT_EQ(UniqueName(dir.path(), "Block"), "Block_3");
}

}  // namespace
}  // namespace lumetra::photoimport
