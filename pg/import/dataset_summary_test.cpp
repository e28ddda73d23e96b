/*
 * Checks the dataset summary through its three public functions: the exact log line of an empty
 * record, a full round trip through a file, the reader's answer to malformed or unusual JSON, and
 * the wording of single parts of the line. Files go into a TestFolder, and hand-written JSON is
 * put there by WriteText so that the reader meets text the writer would not produce.
 */
#include "pg/import/dataset_summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "tests/support/test_folder.h"

namespace lumetra::photoimport {
namespace {

// The temporary stream closes at the end of the statement, so the text is on disk before the
// caller reads it.
void WriteText(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

TEST(DatasetSummary, NewRecordLineAndFile) {
  const DatasetSummary s;
  EXPECT_EQ(DatasetSummaryText(s),
            ": 0 images (0 enabled, 0 without file), 0 camera(s); 0 strips (0 images), flight axis image "
            "; ground unknown; CRS -; no EXIF dates (0 read)");
  TestFolder dir;
  const auto path = dir / "sub/dataset.json";
  ASSERT_TRUE(WriteDatasetSummary(s, path));
  const std::string text = ReadWholeFile(path);
  EXPECT_NE(text.find("\"groundSource\": \"unknown\""), std::string::npos);
  EXPECT_NE(text.find("\"extent\": null"), std::string::npos);
  EXPECT_NE(text.find("\"cameras\": []"), std::string::npos);
  // The satellite key must be absent rather than null when there is no satellite data.
  EXPECT_EQ(text.find("satellite"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  // keys in ascending byte order
  EXPECT_LT(text.find("\"areaM2\""), text.find("\"cameras\""));
  // Byte order puts capitals before small letters: the names part after "imagesDate" and
  // "imagesD...", where "R" sorts before "d" only at a shared position, so the sorted output is
  // what is pinned here.
  EXPECT_LT(text.find("\"imagesDateRead\""), text.find("\"imagesDated\""));
}

TEST(DatasetSummary, RoundTripKeepsEverythingButSeconds) {
  DatasetSummary s;
  s.format = "metashape";
  s.sourcePath = "/data/città/cams.xml";
  s.images = 12;
  s.imagesEnabled = 11;
  s.imagesWithoutFile = 1;
  s.imagesOblique = 2;
  // The second camera has an empty name and no metric values, so the round trip also covers null
  // optionals next to filled ones.
  s.cameras = {{"UCX", 11310, 17310, 10000.5, 100.5, 6.0, 11}, {"", 10, 20, 3.25, {}, {}, 1}};
  s.strips = 2;
  s.imagesInStrips = 9;
  s.flightImageAxis = "y";
  s.flightBearingDeg = 12.5;
  s.groundSource = GroundSource::Triangulated;
  s.groundZ = 101.25;
  s.flyingHeightM = 900;
  s.gsdM = 0.0731;
  s.forwardOverlap = 0.6;
  s.sideOverlap = 0.3;
  s.hasExtent = true;
  s.minX = 1, s.minY = 2, s.maxX = 3003, s.maxY = 4004;
  s.areaM2 = 1.2e6;
  s.epsg = 32633;
  s.crsName = "WGS 84 / UTM zone 33N";
  s.dateFirst = "2023:05:01 10:00:00";
  s.dateLast = "2023:05:02 11:00:00";
  s.imagesDated = 3;
  s.imagesDateRead = 4;
  s.satellite = SatelliteDatasetSummary{{"Pléiades"}, {"Airbus"}, {"P"}, "sensor", 2, 2, 1, 0, 0, {2}};
  s.seconds = 4.5;
  TestFolder dir;
  std::string error;
  ASSERT_TRUE(WriteDatasetSummary(s, dir / "dataset.json", &error)) << error;
  const auto back = ReadDatasetSummary(dir / "dataset.json", &error);
  ASSERT_TRUE(back) << error;
  DatasetSummary expected = s;
  // The time is never stored, so it is the one field where the record read back differs from the
  // one written.
  expected.seconds = 0;
  EXPECT_EQ(back->cameras, expected.cameras);
  EXPECT_EQ(back->satellite, expected.satellite);
  // Comparing the two lines covers many remaining fields at once, though only to the digits that
  // the line prints.
  EXPECT_EQ(DatasetSummaryText(*back), DatasetSummaryText(expected));
  EXPECT_EQ(back->groundSource, GroundSource::Triangulated);
  EXPECT_EQ(back->seconds, 0);

  // NaN has no JSON form and is written as null, so it comes back as an empty optional while the
  // write itself still succeeds.
  s.gsdM = std::nan("");
  ASSERT_TRUE(WriteDatasetSummary(s, dir / "nan.json"));
  EXPECT_FALSE(ReadDatasetSummary(dir / "nan.json")->gsdM);
}

TEST(DatasetSummary, ReaderToleranceAndRefusals) {
  TestFolder dir;
  const auto p = dir / "d.json";
  std::string error;
  // One JSON text, whether it must read, and how the error must begin. Only the start is compared,
  // because the rest is the parser's own wording.
  struct Case {
    const char* text;
    bool reads;
    const char* errorStart;
  } cases[] = {
      {R"({"formatVersion": 2})", false, "dataset.json written by a newer Lumetra"},
      {R"({"images": "12"})", false, "dataset.json: "},
      {R"([1, 2])", false, "dataset.json: "},
      {R"({"cameras": [3]})", false, "dataset.json: "},
      // A boolean is no count, and a count beyond 32 bits is not taken cut.
      {R"({"images": true})", false, "dataset.json: "},
      {R"({"epsg": false})", false, "dataset.json: "},
      {R"({"satellite": {"passGroups": [2, true]}})", false, "dataset.json: "},
      {R"({"cameras": [{"widthPx": 1e300}]})", false, "dataset.json: "},
      {R"({"strips": 4294967297})", false, "dataset.json: "},
      {R"({"images": 3)", false, "dataset.json: "},
      // A version beyond 32 bits is still a newer writer's, not a broken file.
      {R"({"formatVersion": 1e12})", false, "dataset.json written by a newer Lumetra"},
      {R"({"formatVersion": "1"})", false, "dataset.json: "},
      {R"({"images": 3, "groundSource": "lidar", "extent": [], "epsg": null})", true, ""},
      {R"({"formatVersion": -1, "extent": null})", true, ""},
  };
  for (const Case& c : cases) {
    WriteText(p, c.text);
    // A marker that shows a successful read leaves the caller's error text alone; a failed one has
    // to replace it.
    error = "unchanged";
    const auto s = ReadDatasetSummary(p, &error);
    EXPECT_EQ(static_cast<bool>(s), c.reads) << c.text;
    if (c.reads) {
      EXPECT_EQ(error, "unchanged");
      EXPECT_EQ(s->groundSource, GroundSource::Unknown);
      EXPECT_FALSE(s->hasExtent);
      EXPECT_FALSE(s->epsg);
    } else {
      // Searching backwards from position 0 can match only at the start, so a result of 0 means
      // the error has this prefix.
      EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << c.text << " -> " << error;
    }
  }
  EXPECT_FALSE(ReadDatasetSummary(dir / "missing.json", &error));
  EXPECT_EQ(error.rfind("cannot read ", 0), 0u);
}

TEST(DatasetSummary, LineDetails) {
  DatasetSummary s;
  s.format = "satellite";
  s.cameras = {{"c", 100, 50, 1000, 12.0, {}, 7}};
  // Equal first and last dates must give a single "acquired" time, which is why " .. " may not
  // occur anywhere in the line.
  s.dateFirst = s.dateLast = "2020-01-01 10:00:00";
  // A default satellite record is present but empty, which brings out the substitute wording and
  // suppresses the note on missing EXIF dates.
  s.satellite = SatelliteDatasetSummary{};
  const std::string line = DatasetSummaryText(s);
  EXPECT_NE(line.find(" [c 100x50 f=1000.0px 12.00mm pix=0.00um x7]"), std::string::npos) << line;
  EXPECT_NE(line.find("; satellite not recognised, 0/0 with RPC, geometry not said, 0 same-pass group(s)"),
            std::string::npos);
  EXPECT_NE(line.find(", acquired 2020-01-01 10:00:00"), std::string::npos);
  EXPECT_EQ(line.find(" .. "), std::string::npos);
  EXPECT_EQ(line.find("no EXIF dates"), std::string::npos);
}

}  // namespace
}  // namespace lumetra::photoimport
