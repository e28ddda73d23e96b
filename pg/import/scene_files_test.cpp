/*
 * Builds small delivery trees in a temporary folder and checks which files are listed, in what
 * order and which are selected.
 */
#include "pg/import/scene_files.h"

#include <gtest/gtest.h>

#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

// Puts name and selection into one string, so a single comparison covers order and both
// properties.
std::vector<std::string> Names(const std::vector<SceneFile>& files) {
  std::vector<std::string> out;
  for (const SceneFile& f : files) out.push_back(f.path.filename().string() + (f.selected ? "" : " (not selected)"));
  return out;
}

TEST(SceneFiles, GatheredByNameContentAndExtension) {
  TestFolder dir;
  const fs::path scene = dir / "delivery" / "scene";
  fs::create_directories(scene);
  fs::create_directories(dir / "delivery" / "DOCS");
  fs::create_directories(dir / "delivery" / "Documents");
  const fs::path image = scene / "IMG_PHR1A_P_001_R1C1.TIF";
  WriteWholeFile(image, "II*");
  WriteWholeFile(scene / "DIM_PHR1A_P_001.XML", "<a/>");
  WriteWholeFile(scene / "IMG_PHR1A_P_001_R1C1.TIF.aux.xml", "<a/>");
  // All digits and no extension: 100000 bytes pass the numeric test, while the 300000 of
  // big_numbers exceed its limit of 262144 and the file has no known ending for pass 2.
  WriteWholeFile(scene / "coefficients", std::string(100000, '7'));
  WriteWholeFile(scene / "big_numbers", std::string(300000, '7'));
  WriteWholeFile(scene / "PREVIEW.JPG", "x");
  WriteWholeFile(dir / "delivery" / "README.TXT", "read me");
  // 16 MiB is over the default PDF limit of 15 MiB, so the manual is listed but not selected.
  WriteWholeFile(dir / "delivery" / "DOCS" / "manual.pdf", std::string(16 << 20, 'p'));
  // "Documents" is not among the folder names that are searched.
  WriteWholeFile(dir / "delivery" / "Documents" / "other.txt", "x");
  WriteWholeFile(dir / "guide.pdf", "pdf");
  // This far up an XML file is left out, unlike guide.pdf beside it.
  WriteWholeFile(dir / "above.xml", "<a/>");
  const auto files = GatherSceneFiles(image, SceneFileLimits{});
  EXPECT_EQ(Names(files), (std::vector<std::string>{"DIM_PHR1A_P_001.XML", "IMG_PHR1A_P_001_R1C1.TIF.aux.xml",
                                                    "coefficients", "README.TXT", "manual.pdf (not selected)",
                                                    "guide.pdf"}));
  EXPECT_EQ(files[2].pass, 1);
  // Two files of 4 bytes, the 100000 digits, "read me" with 7 and "pdf" with 3.
  EXPECT_EQ(SelectedBytes(files, SceneFileLimits{}), 4 + 4 + 100000 + 7 + 3);
}

TEST(SceneFiles, DeliveryDocumentsSmallestForty) {
  TestFolder dir;
  // The sizes run from 1 to 50 bytes, so the forty smallest end at 40.
  for (int i = 0; i < 50; ++i) WriteWholeFile(dir / ("doc" + std::to_string(i) + ".txt"), std::string(i + 1, 'd'));
  WriteWholeFile(dir / "preview.jpg", "x");
  WriteWholeFile(dir / "browse.xml", "x");
  WriteWholeFile(dir / "thumb_1.htm", "x");
  WriteWholeFile(dir / "empty.txt", "");
  const auto docs = ListDeliveryDocuments(dir.path());
  ASSERT_EQ(docs.size(), 40u);
  EXPECT_EQ(docs.front().size, 1);
  EXPECT_EQ(docs.back().size, 40);
}

}  // namespace
}  // namespace lumetra::importers
