/*
 * Builds small Pardex files in memory, writes them to a test folder and checks the block, report
 * and error text that ReadPardexBundle gives back. Passport and Image append their fields to an
 * Archive in file order, so the chained calls cannot be reordered. The first test uses version
 * 207, where each image names its camera. The second uses version 206, where one name is written
 * ahead of the images, and then goes through inputs that must fail.
 */
#include "pg/import/pardex.h"

#include <gtest/gtest.h>

#include "pg/import/test_fixtures.h"
#include "pg/rotation.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

// A type-1 passport of version 202: 9 + 5 doubles after the common fields.
void Passport(Archive& a, const std::string& name, double pixelSize, std::int32_t type = 1) {
  a.I32(type).I32(202).Str(name).Str("sn").I32(50).Str("lens").Str("2020");
  a.I32(6000).I32(4000).F64(3000).F64(2000).F64(pixelSize).F64(50).I32(0);
  for (int i = 0; i < 14; ++i) a.F64(0);
}

void Image(Archive& a, const std::string& path, std::int32_t bundled, double x,
           const std::string* camera) {
  a.Str(path);
  for (int i = 0; i < 10; ++i) a.F64(0);
  a.I32(0).I32(bundled).F64(x).F64(2).F64(3).F64(0.1).F64(0.2).F64(0.3);
  // Written only for the 207 layout; the 206 test passes null because its camera name stands once
  // before the image count.
  if (camera) a.Str(*camera);
}

TEST(Pardex, Version207WithCamerasPerImage) {
  TestFolder dir;
  WriteWholeFile(dir / "a.jpg", "");
  WriteWholeFile(dir / "c.jpg", "");
  Archive a;
  a.I32(207).Str("p").Str("d").Str("f").Str("u").Str("WKT").I32(32632).I32(3);
  Passport(a, "x", 0.004);
  Passport(a, "nadir", 0.01);
  Passport(a, "x", 0.004);
  Passport(a, "nadir", 0.005);  // replaces the earlier passport of that name
  Passport(a, "x", 0.004);
  Passport(a, "empty", 0);
  const std::string nadir = "nadir", other = "other", empty = "empty";
  a.I32(5);
  // The stored path is a foreign one, so the image has to be found as a.jpg beside the .pdx,
  // ignoring case.
  Image(a, "D:\\x\\A.JPG", 1, 1, &nadir);
  Image(a, "b.jpg", 0, 2, &nadir);
  Image(a, "c.jpg", 1, 3, &other);
  Image(a, "gone.jpg", 1, 4, &empty);
  Image(a, "c.jpg", 1, 5, &empty);
  WriteWholeFile(dir / "p.pdx", a.bytes);
  OrientationReadReport report;
  std::string error;
  const auto block = ReadPardexBundle(dir / "p.pdx", &report, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(block->sourceFormat, "pardex");
  EXPECT_EQ(block->crsWkt, "WKT");
  EXPECT_EQ(block->epsg, 32632);
  EXPECT_EQ(report.listed, 5);
  // Four of the five images carry the flag 1; b.jpg has 0 and is listed, but neither counted here
  // nor warned about.
  EXPECT_EQ(report.oriented, 4);
  EXPECT_EQ(report.notFound, 1);
  EXPECT_EQ(report.warnings,
            (std::vector<std::string>{"c.jpg: camera \"other\" not in the file",
                                      "gone.jpg: image not found (stored path, nor beside the .pdx)",
                                      "c.jpg: camera \"empty\" without size, pixel or focal"}));
  ASSERT_EQ(block->images.size(), 1u);
  EXPECT_EQ(block->images[0].sourcePath, (dir / "a.jpg").string());
  // The focal length over the pixel size, 50 / 0.005 = 10000; the earlier "nadir" passport with
  // 0.01 would give 5000.
  EXPECT_EQ(block->cameras[0].fxPx, 10000);
  EXPECT_EQ(block->images[0].pose.rotation, pg::RotationFromAngles(0.1, 0.2, 0.3, 0));
}

TEST(Pardex, Version206AndErrors) {
  TestFolder dir;
  WriteWholeFile(dir / "a.jpg", "");
  Archive a;
  a.I32(206).Str("").Str("").Str("").Str("").Str("").I32(0);
  Passport(a, "x", 0.004);
  Passport(a, "cam", 0.004);
  a.I32(0).Str("cam").I32(1);
  Image(a, "a.jpg", 1, 1, nullptr);
  WriteWholeFile(dir / "p.pdx", a.bytes);
  std::string error;
  const auto block = ReadPardexBundle(dir / "p.pdx", nullptr, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_FALSE(block->epsg);
  EXPECT_EQ(block->cameras[0].name, "cam");

  Archive bad;
  bad.I32(203).Str("").Str("").Str("").Str("");
  Passport(bad, "x", 0.004, 2);
  // The type 7 passport stops right after its version, so the type has to be refused before the
  // name is read. Cutting 3 bytes off the good archive breaks its last 8-byte double, which is one
  // of the image's angles.
  struct Case {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"ab", "Pardex: version 0 (203-208 are known)"},
      {Archive().I32(209).bytes, "Pardex: version 209 (203-208 are known)"},
      {bad.bytes, "Pardex: camera passport of type 2 (only BCC, CVC and RDR are in Pardex files)"},
      {Archive().I32(203).Str("").Str("").Str("").Str("").I32(7).I32(202).bytes,
       "Pardex: camera passport of type 7 (only BCC, CVC and RDR are in Pardex files)"},
      {a.bytes.substr(0, a.bytes.size() - 3), "Pardex: file ends inside angles"},
  };
  for (const Case& c : cases) {
    WriteWholeFile(dir / "p.pdx", c.bytes);
    EXPECT_FALSE(ReadPardexBundle(dir / "p.pdx", nullptr, &error));
    // Compares only the start, so a message may continue after the expected text.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
  }
  EXPECT_FALSE(ReadPardexBundle(dir / "none.pdx", nullptr, &error));
  EXPECT_EQ(error, "cannot open " + (dir / "none.pdx").string());
}

}  // namespace
}  // namespace lumetra::importers
