#include "pg/ecw_convert.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "pg/ecw_test_converter.h"
#include "pg/test_rasters.h"

namespace lumetra::pg {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(EcwConvert, Helpers) {
  EXPECT_TRUE(IsEcwPath("x/Y.ECW"));
  EXPECT_FALSE(IsEcwPath("x/y.ecw.tif"));
  EXPECT_EQ(EcwTiffPath("/c", "/d/a.b.ecw"), fs::path("/c/a.b.tif"));
  testing::TempFolder folder("ecw_helpers");
  WriteText(folder.path() / "a.ecw", "e");
  EXPECT_FALSE(ConvertedTiffIsCurrent(folder.path() / "a.ecw", folder.path() / "a.tif"));
  WriteText(folder.path() / "a.tif", "");
  EXPECT_FALSE(ConvertedTiffIsCurrent(folder.path() / "a.ecw", folder.path() / "a.tif"));  // empty
  WriteText(folder.path() / "a.tif", "t");
  EXPECT_TRUE(ConvertedTiffIsCurrent(folder.path() / "a.ecw", folder.path() / "a.tif"));
  const EcwConvertResult missing = ConvertEcwToTiff(folder.path() / "none.ecw", folder.path() / "n.tif", {}, nullptr,
                                                    testing::WriteFakeTilewave(folder.path()));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "ECW not found: " + (folder.path() / "none.ecw").string());
}

TEST(EcwConvert, RunsTheConverterAndKeepsNoPartOnFailure) {
  testing::TempFolder folder("ecw_run");
  const fs::path converter = testing::WriteFakeTilewave(folder.path());
  WriteText(folder.path() / "a.ecw", "pixels");
  WriteText(folder.path() / "bad.ecw", "pixels");
  double lastProgress = 0;
  const EcwConvertResult done = ConvertEcwToTiff(folder.path() / "a.ecw", folder.path() / "out" / "a.tif",
                                                 [&](double f) { lastProgress = f; }, nullptr, converter);
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_DOUBLE_EQ(lastProgress, 1.0);
  std::ifstream in(folder.path() / "out" / "a.tif");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "pixels");
  EXPECT_FALSE(fs::exists(folder.path() / "out" / "a.part.tif"));

  const EcwConvertResult failed =
      ConvertEcwToTiff(folder.path() / "bad.ecw", folder.path() / "out" / "bad.tif", {}, nullptr, converter);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "tilewave exit code 1: error: cannot decode the file");
  EXPECT_FALSE(fs::exists(folder.path() / "out" / "bad.part.tif"));
  EXPECT_FALSE(fs::exists(folder.path() / "out" / "bad.tif"));
}

}  // namespace
}  // namespace lumetra::pg
