#include "pg/ecw_convert.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "pg/ecw_test_converter.h"
#include "pg/test_rasters.h"

namespace lumetra::pg {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Two ECW files of one name in two folders become two TIFF files in the one
// folder they are converted into; the first keeps the plain name, a numbered
// name never takes another ECW's own name, and one ECW listed twice is one TIFF.
TEST(EcwConvert, TiffNamesOfAListAreDistinct) {
  const std::vector<fs::path> tiffs =
      EcwTiffPaths("/out", {"/a/0001.ecw", "/b/0001.ECW", "/a/0001_2.ecw", "/c/0001.ecw", "/a/./0001.ecw", "/a/x.ecw"});
  EXPECT_EQ(tiffs, (std::vector<fs::path>{"/out/0001.tif", "/out/0001_3.tif", "/out/0001_2.tif", "/out/0001_4.tif",
                                          "/out/0001.tif", "/out/x.tif"}));
}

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

// A converter script of the test's own: body after its arguments' check.
fs::path WriteConverter(const fs::path& folder, const std::string& body) {
  const fs::path script = folder / "tilewave";
  WriteText(script, "#!/bin/sh\n" + body);
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

TEST(EcwConvert, TheConverterRunsNicerAndItsPercentagesStayWithinOne) {
  testing::TempFolder folder("ecw_nice");
  WriteText(folder.path() / "a.ecw", "pixels");
  // Its nice value beside the output, a percentage over 100, then the copy.
  const fs::path converter = WriteConverter(
      folder.path(), "cut -d' ' -f19 /proc/$$/stat > \"$7.nice\"\nprintf '150%%\\n'\ncp \"$6\" \"$7\"\n");
  std::vector<double> seen;
  const EcwConvertResult done = ConvertEcwToTiff(folder.path() / "a.ecw", folder.path() / "a.tif",
                                                 [&](double f) { seen.push_back(f); }, nullptr, converter);
  ASSERT_TRUE(done.ok) << done.error;
  for (const double f : seen) EXPECT_LE(f, 1.0);
  ASSERT_FALSE(seen.empty());
  std::ifstream nice(folder.path() / "a.part.tif.nice");
  int niceness = -100;
  nice >> niceness;
  EXPECT_EQ(niceness, std::min(::getpriority(PRIO_PROCESS, 0) + 10, 19));

  // Percentages as the converter prints them, rewritten with carriage returns.
  struct Case {
    const char* chunk;
    bool found;
    double value;
  } cases[] = {{"\r12.5% 3.1 Mpx/s\r13.0%", true, 12.5}, {"100%", true, 100}, {"%5", false, 0},
               {"a%", false, 0},  {"", false, 0},          {"7", false, 0},    {".%", true, 0}};
  for (const Case& c : cases) {
    double value = -1;
    EXPECT_EQ(LastPercentInLine(c.chunk, value), c.found) << c.chunk;
    if (c.found) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.chunk;
    }
  }
}

TEST(EcwConvert, AnEmptyTemporaryTiffStaysAndAConverterThatCannotRunIsNamed) {
  testing::TempFolder folder("ecw_empty");
  WriteText(folder.path() / "a.ecw", "pixels");
  const fs::path converter = WriteConverter(folder.path(), ": > \"$7\"\n");
  const EcwConvertResult empty =
      ConvertEcwToTiff(folder.path() / "a.ecw", folder.path() / "a.tif", {}, nullptr, converter);
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.error, "tilewave wrote no TIFF");
  EXPECT_TRUE(fs::exists(folder.path() / "a.part.tif"));
  EXPECT_FALSE(fs::exists(folder.path() / "a.tif"));
  // A converter that is not executable does not start.
  const fs::path notRunnable = folder.path() / "plain";
  WriteText(notRunnable, "not a program");
  const EcwConvertResult refused =
      ConvertEcwToTiff(folder.path() / "a.ecw", folder.path() / "b.tif", {}, nullptr, notRunnable);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "cannot start tilewave (error " + std::to_string(EACCES) + ")");
}

// A stopped or failed conversion leaves the earlier TIFF as it was and no
// temporary file; a failure without an "error:" line gives its code alone.
TEST(EcwConvert, AStopOrAFailureKeepsTheEarlierTiff) {
  testing::TempFolder folder("ecw_stop");
  WriteText(folder.path() / "a.ecw", "pixels");
  const fs::path target = folder.path() / "a.tif";
  struct Case {
    const char* body;
    bool cancel;
    const char* error;
  } cases[] = {
      // Writes part of the TIFF, reports progress, then would run on.
      {"echo half > \"$7\"\nprintf '10%%\\n'\nexec sleep 120\n", true, "cancelled"},
      {"echo half > \"$7\"\necho 'no such line'\nexit 3\n", false, "tilewave exit code 3"},
      {"echo half > \"$7\"\necho 'error: bad block 7'\necho more\nexit 2\n", false,
       "tilewave exit code 2: error: bad block 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    WriteText(target, "earlier");
    const fs::path converter = WriteConverter(folder.path(), c.body);
    std::atomic<bool> cancel{false};
    const EcwConvertResult r = ConvertEcwToTiff(
        folder.path() / "a.ecw", target, [&](double) { cancel = c.cancel; }, &cancel, converter);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cancelled, c.cancel);
    EXPECT_EQ(r.error, c.error);
    EXPECT_FALSE(fs::exists(folder.path() / "a.part.tif"));
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier");
  }
}

// The information mode: the words of the converter's lines, the EPSG code
// they name, and a size that is no size.
TEST(EcwConvert, InformationModeAndTheCodesOfItsWords) {
  const std::string text = "ECW version:      2\nSize:             7000 x 5000\r\nBands:\t3\n"
                           "Datum:            WGS84  \nProjection:       NUTM32\n";
  EXPECT_EQ(InfoLineValue(text, "Datum:"), "WGS84");
  EXPECT_EQ(InfoLineValue(text, "Bands:"), "3");
  EXPECT_EQ(InfoLineValue(text, "Units:"), "");
  EXPECT_EQ(InfoLineValue("Si", "Size:"), "");
  struct Case {
    const char *datum, *projection;
    int32_t epsg;
  } cases[] = {{"WGS84", "GEODETIC", 4326}, {"wgs84", "nutm32", 32632},  {"WGS84", "SUTM60", 32760},
               {"WGS84", "NUTM61", 0},      {"WGS84", "NUTM3x", 0},      {"ETRS89", "NUTM33", 25833},
               {"ETRF89", "GEODETIC", 4258}, {"ETRS89", "NUTM27", 0},     {"NAD83", "NUTM23", 26923},
               {"NAD83", "NUTM24", 0},      {"NAD83", "L2CAL6M", 0},     {"RAW", "RAW", 0},
               {" WGS84", "GEODETIC", 0}};
  for (const Case& c : cases) EXPECT_EQ(EpsgFromEcwDatum(c.datum, c.projection), c.epsg) << c.datum << " " << c.projection;

  testing::TempFolder folder("ecw_info");
  auto converter = [&](const std::string& name, const std::string& output, int code) {
    const fs::path script = folder.path() / name;
    WriteText(script, "#!/bin/sh\n[ \"$1\" = --info ] || exit 2\nprintf '" + output + "'\nexit " +
                          std::to_string(code) + "\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
  };
  EcwInfo info;
  ASSERT_TRUE(ReadEcwInfo("a.ecw", info, converter("good", "Size: 7000 x 5000\\nBands: 3\\nDatum: WGS84\\n"
                                                           "Projection: NUTM32\\n", 0)));
  EXPECT_EQ(info.width, 7000);
  EXPECT_EQ(info.height, 5000);
  EXPECT_EQ(info.bands, 3);
  EXPECT_EQ(info.epsg, 32632);
  int32_t w = 1, h = 1;
  for (const auto& [output, code] : {std::pair{"Size: 0 x 10\\n", 0}, {"Size: 7000 x 5000\\n", 1}, {"Bands: 3\\n", 0},
                                     {"Size: 7000 x\\n", 0}}) {
    SCOPED_TRACE(output);
    EXPECT_FALSE(ReadEcwInfo("a.ecw", info, converter("bad", output, code)));
    EXPECT_FALSE(ReadEcwSize("a.ecw", w, h, converter("bad", output, code)));
  }
  EXPECT_EQ(info.width, 7000);  // left as it was
  EXPECT_EQ(w, 1);
  EXPECT_FALSE(ReadEcwInfo("a.ecw", info, folder.path() / "none"));
}

}  // namespace
}  // namespace lumetra::pg
