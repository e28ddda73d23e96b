/*
 * Checks the legacy project reader from raw bytes up to the finished photo block. Small archives
 * are composed field by field with Archive, written into a TestFolder and opened again, so the
 * order of the chained calls is the file format itself and moving one call shifts what follows it.
 * The tests start with the string and count guards of ArchiveReader, go on to the exact parse
 * errors, and then check whole projects whose images take their orientation from a stored record
 * or from sidecar files. The last ones cover the file lookup, where upper and lower case matter.
 */
#include "pg/import/legacy_project.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pg/import/recognition_probes.h"
#include "pg/import/test_fixtures.h"
#include "pg/rotation.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

// The first string has the marker FF FE FF, a length of 3 and then three 16-bit characters, so 6
// bytes become the 4 UTF-8 bytes of "aéb". The second announces 0x0010 = 16 characters with only 3
// bytes left, and the reported offset 3 is where its text would begin.
TEST(ArchiveReader, StringsAndGuards) {
  const std::string wide = std::string("\xFF\xFE\xFF\x03", 4) + std::string("a\0\xE9\0b\0", 6);
  ArchiveReader reader(wide);
  EXPECT_EQ(reader.ReadString("name"), "a\xC3\xA9" "b");
  EXPECT_TRUE(reader.ok());
  const std::string longer = std::string("\xFF\x10\x00", 3) + "abc";
  ArchiveReader short_(longer);
  EXPECT_EQ(short_.ReadString("name"), "");
  EXPECT_EQ(short_.error(), "string longer than the file: name at offset 3");
  ArchiveReader counts(std::string(4, '\0'));
  EXPECT_FALSE(counts.CheckCount(-3, 5, "notes"));
  EXPECT_EQ(counts.error(), "implausible count of notes (-3) at offset 0");
  EXPECT_EQ(counts.ReadInt32("x"), 0);  // the first failure sticks
  EXPECT_EQ(counts.error(), "implausible count of notes (-3) at offset 0");
}

TEST(LegacyProject, ParseErrors) {
  TestFolder dir;
  // The first input is a single byte, because a std::string made from a literal ends at the first
  // zero; that is too short for the four-byte version. In the second, the count -1 is reported
  // unsigned, and offset 8 lies just behind it: 4 bytes of version and 4 of count.
  struct Case {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"\x64\0", "not a readable Lumetra64 project: file ends inside version (offset 0)"},
      {Archive().I32(100).I32(-1).bytes,
       "not a readable Lumetra64 project: implausible count of images (4294967295) at offset 8"},
      {Archive().I32(100).I32(0).Raw("x").bytes,
       "not a readable Lumetra64 project: 1 bytes left after the last field of version 100"},
      {Archive().I32(119).bytes,
       "not a readable Lumetra64 project: format version 119 is newer than the last Lumetra64 one (118)"},
      {Archive().I32(99).bytes,
       "not a readable Lumetra64 project: format version 99: not a Lumetra project (100-118)"},
  };
  for (const Case& c : cases) {
    WriteWholeFile(dir / "p.lmtr", c.bytes);
    std::string error;
    EXPECT_FALSE(OpenLegacyProject(dir / "p.lmtr", &error));
    EXPECT_EQ(error, c.error);
  }
  LegacyProject project;
  std::string error;
  EXPECT_FALSE(ParseLegacyProject(Archive().I32(104).bytes, LegacyLayout::Sarvilonde, project, &error));
  EXPECT_EQ(error, "Sarvilonde layout before version 105");
  // The fields before the notes have to be complete and plausible, or parsing would stop earlier
  // with another message. Only the start of the message is compared, so the offset may move when
  // fields are added here.
  Archive notes;
  notes.I32(112).Str("").I32(0).I32(1).I32(1).I32(1).I32(3).F64(0).F64(0).F64(0).F64(0);
  notes.I32(0).I32(0).I32(0).I32(0).I32(0).F64(0).F64(1).I32(-2);
  EXPECT_FALSE(ParseLegacyProject(notes.bytes, LegacyLayout::Plain, project, &error));
  EXPECT_EQ(error.rfind("implausible count of notes (-2) at offset ", 0), 0u);

  // An empty project parses without error, yet it gives no block. The null report shows that the
  // counts in the message don't depend on the caller passing one.
  WriteWholeFile(dir / "e.lmtr", Archive().I32(100).I32(0).bytes);
  EXPECT_FALSE(ReadLegacyProjectBlock(dir / "e.lmtr", nullptr, &error));
  EXPECT_EQ(error, "no image of the project was found with its orientation (0 not found, 0 without .int/.est)");
}

// A Sarvilonde record: a plain affine scan, 10 um pixels, focal 150 mm.
void Orientation(Archive& a, int transformationType, double m31) {
  // The leading 1 is the flag that announces a record; images without one write a single 0 in its
  // place.
  a.I32(1).I32(1024).I32(768).F64(150).F64(0).Str("RC30").I32(0).I32(transformationType);
  for (int i = 0; i < 9; ++i) a.F64(0);
  // Maps fiducial millimetres to pixels: x = 100 X + 512 and y = 384 - 100 Y, which puts the
  // origin in the middle of the 1024 x 768 raster. A non-zero m31 makes the divisor depend on X:
  // with 0.5, the point (2, 0) has w = 2 and lands at x = (200 + 512) / 2 = 356 instead of 712.
  const double f2p[9] = {100, 0, 512, 0, -100, 384, m31, 0, 1};
  for (double v : f2p) a.F64(v);
  a.F64(0).I32(0).I32(0).Str("strip 1").F64(150).F64(500).F64(600).F64(700).F64(0).F64(0);
  a.F64(9).F64(9).F64(9).F64(0);
  const pg::Mat3 r = pg::RotationFromAngles(0.1, 0.2, 0.3, 0);
  for (auto& row : r.m)
    for (double v : row) a.F64(v);
  a.F64(0).F64(0);
}

TEST(LegacyProject, SarvilondeBlockWithStoredAndSidecarOrientations) {
  TestFolder dir;
  WriteWholeFile(dir / "A.tif", "");
  WriteWholeFile(dir / "b.jpg", "");
  WriteWholeFile(dir / "b.est", kEst);
  WriteWholeFile(dir / "b.int", kInt);
  WriteWholeFile(dir / "c.tif", "");
  WriteWholeFile(dir / "d.tif", "");
  Archive a;
  // The six images account for every outcome: two get into the block, one repeats a file, one is
  // not found and two have no usable orientation.
  a.I32(117).Str("PROJCS[\"x\"]").I32(6);
  a.I32(0).Str("D:\\old\\a.tif");
  Orientation(a, 2, 0);
  a.I32(0).Str("b").I32(0);
  // Has neither a record nor sidecars of its own. If the repeated file were not recognised,
  // withoutOrientation would be 3 instead of 2.
  a.I32(0).Str("A.TIF").I32(0);  // the same file again
  a.I32(0).Str("c.tif").I32(0);  // no sidecars
  a.I32(0).Str("d.tif");
  Orientation(a, 3, 0.5);        // a homography with perspective terms
  a.I32(0).Str("").I32(0);
  a.I32(1).I32(1).I32(1).I32(3).F64(0.5);
  // The integers and the fractions are stored in different axis orders. The offset expected below
  // is (20 + 1, 30 + 3, 10 + 2) = (21, 33, 12).
  a.I64(10).I64(20).I64(30).F64(1).F64(2).F64(3);
  a.I32(0).I32(0).I32(-1).I32(0).I32(0).F64(0).F64(1).I32(0).I32(0).I32(0).I32(0).I32(0);
  WriteWholeFile(dir / "p.lmtr", a.bytes);
  std::string error;
  const auto project = OpenLegacyProject(dir / "p.lmtr", &error);
  ASSERT_TRUE(project) << error;
  // The plain layout is tried first, so this also shows that these bytes don't pass as a plain
  // project.
  EXPECT_EQ(project->layout, LegacyLayout::Sarvilonde);
  // The new-project window names the edition that wrote it.
  const auto candidate = photoimport::ProbeLegacyProject(dir / "p.lmtr");
  ASSERT_TRUE(candidate);
  EXPECT_EQ(candidate->detail, "Lumetra64 project v117 (Lensora)");
  WriteWholeFile(dir / "plain.lmtr", Archive().I32(100).I32(0).bytes);
  const auto plain = photoimport::ProbeLegacyProject(dir / "plain.lmtr");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->detail, "Lumetra64 project v100");
  EXPECT_EQ(project->offset[0], 21);
  EXPECT_EQ(project->offset[1], 33);
  EXPECT_EQ(project->offset[2], 12);

  LegacyImportReport report;
  const auto block = ReadLegacyProjectBlock(dir / "p.lmtr", &report, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(block->sourceFormat, "lmtr");
  EXPECT_EQ(block->crsWkt, "PROJCS[\"x\"]");
  EXPECT_EQ(report.records, 6u);
  EXPECT_EQ(report.notFound, 1u);
  EXPECT_EQ(report.withoutOrientation, 2u);
  ASSERT_EQ(report.messages.size(), 3u);
  // With both sidecars absent the message names the .est, which is therefore the first one looked
  // at.
  EXPECT_EQ(report.messages[0], "c.tif: cannot read the .est file");
  EXPECT_EQ(report.messages[1], "d.tif: fiducial->pixel homography (OMOGRAFICA) with perspective "
                                "terms: not supported yet");
  EXPECT_EQ(report.messages[2], "?: image not found (stored path, nor beside the project)");
  ASSERT_EQ(block->images.size(), 2u);
  // The label follows the spelling on disk, A.tif, and not the stored a.tif.
  EXPECT_EQ(block->images[0].label, "A");
  EXPECT_EQ(block->images[0].pose.center, (pg::Vec3{500, 600, 700}));
  EXPECT_EQ(block->images[1].label, "b");
  EXPECT_EQ(block->images[1].pose.center, (pg::Vec3{1000, 2000, 1500}));
  EXPECT_EQ(block->cameras.size(), 1u);  // both are the same scanned camera
  EXPECT_EQ(block->cameras[0].name, "RC30");
}

// Lumetra64 ran where IMG_1.est finds IMG_1.EST: sidecars written in another
// case than the extension asked for orient the image, here and in the probe.
TEST(LegacyProject, SidecarsSpelledInAnotherCaseOrientTheImage) {
  TestFolder dir;
  const std::pair<const char*, const char*> files[] = {
      {"IMG_1.TIF", ""}, {"IMG_1.EST", kEst}, {"IMG_1.Int", kInt}, {"img_2.tif", ""}, {"IMG_2.EST", kEst}};
  for (const auto& [name, text] : files) WriteWholeFile(dir / name, text);  // img_2 has no .int in any case
  // The second image is stored without an extension and is found as img_2.tif. Its .est differs
  // from it in the case of the name too, not just of the extension.
  WriteWholeFile(dir / "p.lmtr", Archive().I32(100).I32(2).Str("C:\\fotos\\IMG_1.TIF").Str("img_2").bytes);
  LegacyImportReport report;
  std::string error;
  const auto block = ReadLegacyProjectBlock(dir / "p.lmtr", &report, &error);
  ASSERT_TRUE(block) << error;
  ASSERT_EQ(block->images.size(), 1u);
  EXPECT_EQ(block->images[0].label, "IMG_1");
  EXPECT_EQ(block->images[0].pose.center, (pg::Vec3{1000, 2000, 1500}));
  ASSERT_EQ(block->cameras.size(), 1u);
  EXPECT_EQ(block->cameras[0].name, "RC30");
  EXPECT_EQ(report.withoutOrientation, 1u);
  // The complaint is about the .int, so IMG_2.EST was accepted for img_2.tif.
  EXPECT_EQ(report.messages, (std::vector<std::string>{"img_2.tif: cannot read int file"}));
  const auto candidate = photoimport::ProbeLegacyProject(dir / "p.lmtr");
  ASSERT_TRUE(candidate);
  EXPECT_EQ(candidate->listedCount, 2);
  // Both images exist on disk, so foundCount leaves out an image that has no complete orientation.
  EXPECT_EQ(candidate->foundCount, 1);
}

TEST(LegacyProject, FilesBesideTheProject) {
  TestFolder dir;
  WriteWholeFile(dir / "x.jpg", "");
  WriteWholeFile(dir / "x.tif", "");
  WriteWholeFile(dir / "p.zav", "");
  // A directory with the right name must not pass for the flight plan, hence the empty path
  // expected at the end.
  std::filesystem::create_directories(dir / "FlightPlan.zav");
  // Both x.jpg and x.tif exist; .tif wins because it is tried earlier.
  EXPECT_EQ(FindLegacyImageFile("x", dir / "p.lmtr"), dir / "x.tif");
  EXPECT_EQ(FindLegacyImageFile("C:\\photos\\X.JPG", dir / "p.lmtr"), dir / "x.jpg");
  EXPECT_TRUE(FindLegacyImageFile("y.tif", dir / "p.lmtr").empty());
  // A case-sensitive folder may hold one name in several spellings: each
  // stored spelling keeps its own file, another one finds one of them.
  const char* spellings[] = {"Q.TIF", "q.TIF", "Q.tif", "q.tif"};
  // Each file holds its own name as text, so that the four spellings stay distinct files with
  // distinct contents.
  for (const char* name : spellings) WriteWholeFile(dir / name, name);
  for (const char* name : spellings) {
    EXPECT_EQ(TrueCasePath(dir / name), dir / name);
    EXPECT_EQ(ResolveLegacyImage(LegacyImage{std::string("C:\\photos\\") + name, 0, {}},
                                 dir / "p.lmtr"),
              dir / name);
  }
  const std::string other =
      ResolveLegacyImage(LegacyImage{"q.Tif", 0, {}}, dir / "p.lmtr").filename().string();
  EXPECT_NE(std::find(std::begin(spellings), std::end(spellings), other), std::end(spellings)) << other;
  const LegacySideFiles files = FindLegacySideFiles(dir / "p.lmtr");
  EXPECT_EQ(files.drawing, dir / "p.zav");
  EXPECT_TRUE(files.flightPlan.empty());
  EXPECT_TRUE(files.vtp.empty());
}

}  // namespace
}  // namespace lumetra::importers
