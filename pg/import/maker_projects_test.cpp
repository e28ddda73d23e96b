#include "pg/import/maker_projects.h"

#include <gtest/gtest.h>

#include "pg/import/test_fixtures.h"
#include "pg/rotation.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

std::string OriNumbers(double x) {
  return " 3000 0 512 0 3000 384 0 0 1 0 0 0 0 0 0.01 " + std::to_string(x) + " 2000 1500 0.1 0.2 0.3";
}

TEST(Oriva, OriLinesGiveOrientedImages) {
  TestFolder dir;
  fs::create_directories(dir / "Bundle");
  ASSERT_TRUE(WriteTestTiff(dir / "IMG_0001.b.tif", 1024, 768));
  ASSERT_TRUE(WriteTestTiff(dir / "strip 3 img 12.tif", 1024, 768));
  WriteWholeFile(dir / "IMG_0003.tif", "not an image");
  WriteWholeFile(dir / "p.iml",
                 "D:\\old\\IMG_0001.b.tif|1|2\n|nothing\nno bar\nstrip 3 img 12.tif|x\n"
                 "IMG_0003.tif|x\nIMG_0004.tif|x\n");
  WriteWholeFile(dir / "Bundle" / "p.ori",
                 "# comment\n"
                 "IMG_0001" + OriNumbers(1000) + "\n"
                 "strip   3 img 12" + OriNumbers(1010) + "\n"
                 "IMG_0003" + OriNumbers(1020) + "\n"
                 "IMG_0004" + OriNumbers(1030) + "\n"
                 "OTHER" + OriNumbers(1040) + "\n"
                 "SHORT 1 2 3\n");
  OrientationReadReport report;
  std::string error;
  const auto block = ReadOrivaProject(dir / "p.oriva", &report, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(block->sourceFormat, "oriva");
  EXPECT_EQ(report.listed, 4);
  EXPECT_EQ(report.oriented, 4);
  EXPECT_EQ(report.notFound, 1);
  EXPECT_EQ(report.warnings,
            (std::vector<std::string>{"IMG_0003: image not readable (size unknown)",
                                      "IMG_0004: image not found",
                                      "OTHER: in the .ori, not in the .iml"}));
  ASSERT_EQ(block->images.size(), 2u);
  ASSERT_EQ(block->cameras.size(), 1u);
  EXPECT_EQ(block->cameras[0].name, "Oriva");
  EXPECT_EQ(block->cameras[0].widthPx, 1024);
  EXPECT_EQ(block->images[1].label, "strip 3 img 12");
  EXPECT_EQ(block->images[0].pose.center, (pg::Vec3{1000, 2000, 1500}));
  EXPECT_EQ(block->images[0].pose.rotation, pg::RotationFromAngles(0.1, 0.2, 0.3, 0));
}

TEST(Oriva, ExtorUsesSidecarsAndErrors) {
  TestFolder dir;
  fs::create_directories(dir / "Bundle");
  WriteWholeFile(dir / "a.tif", "");
  WriteWholeFile(dir / "a.est", kEst);
  WriteWholeFile(dir / "a.int", kInt);
  WriteWholeFile(dir / "b.tif", "");
  WriteWholeFile(dir / "p.iml", "a.tif|\nb.tif|\n");
  std::string error;
  EXPECT_FALSE(ReadOrivaProject(dir / "p.oriva", nullptr, &error));
  EXPECT_EQ(error, "Oriva: neither Bundle\\p.ori nor .extor (the project was not bundled)");
  WriteWholeFile(dir / "Bundle" / "p.extor", "A" + std::string(29, ' ') + "rest of the line\nb\nzzz\n");
  OrientationReadReport report;
  const auto block = ReadOrivaProject(dir / "p.oriva", &report, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(report.fromSidecars, 1);
  EXPECT_EQ(report.oriented, 2);
  EXPECT_EQ(report.warnings, std::vector<std::string>{"b: no .int/.est beside the image"});
  EXPECT_EQ(block->images[0].pose.center, (pg::Vec3{1000, 2000, 1500}));

  // A line of numbers that strtod reads but that are not finite orients nothing.
  WriteWholeFile(dir / "Bundle" / "p.ori",
                 "a 3000 0 512 0 3000 384 0 0 1 0 0 0 0 0 0.01 inf 2000 1500 0.1 nan 0.3\n");
  EXPECT_FALSE(ReadOrivaProject(dir / "p.oriva", &report, &error));
  EXPECT_EQ(error, "Oriva: no oriented image found (0 missing, 1 skipped)");
  EXPECT_EQ(report.warnings, std::vector<std::string>{"a: orientation in the .ori is not a finite number"});
  WriteWholeFile(dir / "Bundle" / "p.ori", "a 1 2 3\n");
  EXPECT_FALSE(ReadOrivaProject(dir / "p.oriva", nullptr, &error));
  EXPECT_EQ(error, "Oriva: no oriented image found (0 missing, 0 skipped)");
  WriteWholeFile(dir / "p.iml", "|x\n");
  EXPECT_FALSE(ReadOrivaProject(dir / "p.oriva", nullptr, &error));
  EXPECT_EQ(error, "Oriva: p.iml missing or empty");
  EXPECT_EQ(ImageNameKey("C:\\x\\IMG_0001.b.tif"), "IMG_0001");
}

// The .extor keeps the name in a column of 30 characters, as the program
// writes it on Windows (code page 1252): an accented name that fills the
// column is found whole.
TEST(Oriva, ExtorColumnCountsCharactersOfAccentedNames) {
  TestFolder dir;
  fs::create_directories(dir / "Bundle");
  const std::string name = "Volo_Citt\u00e0_Per\u00f9_strip_0012_ab";  // 29 characters
  WriteWholeFile(dir / (name + ".tif"), "");
  WriteWholeFile(dir / (name + ".est"), kEst);
  WriteWholeFile(dir / (name + ".int"), kInt);
  const std::string ansi = "Volo_Citt\xe0_Per\xf9_strip_0012_ab";
  WriteWholeFile(dir / "p.iml", ansi + ".tif|1\n");
  WriteWholeFile(dir / "Bundle" / "p.extor", ansi + " 1 2 3 rest of the line\n");
  OrientationReadReport report;
  std::string error;
  const auto block = ReadOrivaProject(dir / "p.oriva", &report, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(report.oriented, 1);
  EXPECT_EQ(report.fromSidecars, 1);
  ASSERT_EQ(block->images.size(), 1u);
  EXPECT_EQ(block->images[0].label, name);
}

std::string Key(const std::string& key, const std::string& value) {
  return key + std::string(17 - key.size(), ' ') + value + "\n";
}

const std::string kCvc = Key("v", "101") + Key("w", "1000") + Key("h", "800") + Key("ps", "0.01") +
                         Key("cx", "2000") + Key("cy", "2000") + Key("ppx", "500") +
                         Key("ppy", "400") + Key("k1", "0") + Key("k2", "0") + Key("k3", "0") +
                         Key("t1", "0") + Key("t2", "0");

const std::string kBundleCamera = "1000 0 0\n1 0 0\n0 1 0\n0 0 1\n10 20 30\n";
const std::string kUnoriented = "0 0 0\n1 0 0\n0 1 0\n0 0 1\n0 0 0\n";

TEST(Orvs, PictureListCvcAndWcsbro) {
  TestFolder dir;
  WriteWholeFile(dir / "a.jpg", "");
  WriteWholeFile(dir / "c.jpg", "");
  WriteWholeFile(dir / "p.cvc", kCvc);
  WriteWholeFile(dir / "picture_list.txt", "3\nC:\\x\\a.jpg\n-\nb.jpg\n-\n  c.jpg \n");
  std::string error;
  EXPECT_FALSE(ReadOrvsProject(dir / "p.orvs", nullptr, &error));
  EXPECT_EQ(error,
            "ORVS: p.wcsbro missing (the .bro has local coordinates without their offset: export "
            "the WCS orientation from ORVS)");
  WriteWholeFile(dir / "p.wcsbro",
                 "# Bundle file v0.3\n3 0\n" + kBundleCamera + kBundleCamera + kUnoriented);
  OrientationReadReport report;
  const auto block = ReadOrvsProject(dir / "p.orvs", &report, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(block->sourceFormat, "orvs");
  EXPECT_EQ(report.listed, 3);
  EXPECT_EQ(report.oriented, 2);
  EXPECT_EQ(report.warnings, std::vector<std::string>{"b.jpg: image not found"});
  ASSERT_EQ(block->images.size(), 1u);
  EXPECT_EQ(block->images[0].pose.center, (pg::Vec3{10, 20, 30}));
  EXPECT_EQ(block->cameras[0].fxPx, 2000);

  // A camera whose numbers read as nan or inf orients nothing.
  WriteWholeFile(dir / "p.wcsbro", "# Bundle file v0.3\n3 0\n1000 0 0\n1 0 0\n0 nan 0\n0 0 1\n10 20 inf\n" +
                                       kBundleCamera + kUnoriented);
  EXPECT_FALSE(ReadOrvsProject(dir / "p.orvs", &report, &error));
  EXPECT_EQ(error, "ORVS: no oriented image found");
  EXPECT_EQ(report.warnings, (std::vector<std::string>{"C:\\x\\a.jpg: orientation in the .wcsbro is not a finite number",
                                                       "b.jpg: image not found"}));

  struct Case {
    std::string list;
    std::string error;
  } cases[] = {{"3\na.jpg\n-\nb.jpg\n", "ORVS: picture_list.txt lists 3 images, 2 found in it"},
               {"none\n", "ORVS: picture_list.txt lists 0 images, 0 found in it"},
               {"", "ORVS: picture_list.txt missing beside the .orvs"},
               {"2\na.jpg\n-\nb.jpg\n", "ORVS: 3 cameras in the .wcsbro, 2 images in picture_list.txt"}};
  for (const Case& c : cases) {
    WriteWholeFile(dir / "picture_list.txt", c.list);
    EXPECT_FALSE(ReadOrvsProject(dir / "p.orvs", nullptr, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(Vistel, BundleTellsWhichSidecarsToRead) {
  TestFolder dir;
  for (const char* stem : {"IMG_7", "IMG_8"}) {
    WriteWholeFile(dir / (std::string(stem) + ".tif"), "");
    WriteWholeFile(dir / (std::string(stem) + ".est"), kEst);
    WriteWholeFile(dir / (std::string(stem) + ".int"), kInt);
  }
  WriteWholeFile(dir / "IMG_9.tif", "");
  WriteWholeFile(dir / "p.iml",
                 "C:\\photos\\IMG_7.tif 1 2 3\n\nC:\\my photos\\IMG_8.tif|x y\nIMG_9.tif\n"
                 " lost\nextra.tif\n");
  std::string error;
  EXPECT_FALSE(ReadVistelProject(dir / "p.vsl", nullptr, &error));
  EXPECT_EQ(error, "Vistel: cannot read p.bro");
  WriteWholeFile(dir / "p.bro", "header\n1 0\n" + kUnoriented);
  WriteWholeFile(dir / "p.wcsbro", "header\n4 0\n" + kBundleCamera + kBundleCamera +
                                       kBundleCamera + kBundleCamera);
  OrientationReadReport report;
  const auto block = ReadVistelProject(dir / "p.vsl", &report, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(block->sourceFormat, "vistel");
  EXPECT_EQ(report.listed, 5);
  EXPECT_EQ(report.oriented, 4);
  EXPECT_EQ(report.fromSidecars, 2);
  EXPECT_EQ(report.notFound, 1);
  EXPECT_EQ(report.warnings, (std::vector<std::string>{"IMG_9.tif: no .int/.est beside the image",
                                                       ": image not found"}));
  ASSERT_EQ(block->images.size(), 2u);
  EXPECT_EQ(block->cameras.size(), 1u);
  EXPECT_EQ(block->images[1].label, "IMG_8");

  fs::remove(dir / "p.wcsbro");
  EXPECT_FALSE(ReadVistelProject(dir / "p.vsl", nullptr, &error));
  EXPECT_EQ(error, "Vistel: no oriented image with its .int/.est found");
  WriteWholeFile(dir / "p.iml", "\n  \n");
  EXPECT_FALSE(ReadVistelProject(dir / "p.vsl", nullptr, &error));
  EXPECT_EQ(error, "Vistel: p.iml missing or empty");
}

}  // namespace
}  // namespace lumetra::importers
