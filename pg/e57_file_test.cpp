#include "pg/e57_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"

namespace lumetra::pg::e57src {
namespace {

namespace fs = std::filesystem;

uint64_t LoadU64(const std::string& bytes, size_t at) {
  uint64_t v = 0;
  for (int b = 7; b >= 0; --b) v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(b)]);
  return v;
}

// An E57 file's pages without their checksums, and the page size.
struct LogicalE57 {
  std::string bytes;
  uint64_t page = 0;
};

LogicalE57 ReadLogicalE57(const std::string& file) {
  LogicalE57 l;
  l.page = LoadU64(file, 40);
  const uint64_t payload = l.page - 4;
  for (size_t at = 0; at + l.page <= file.size(); at += l.page) l.bytes += file.substr(at, payload);
  return l;
}

// The logical bytes written as pages again, each with its new checksum.
void WritePagedE57(const fs::path& out, const LogicalE57& l) {
  const uint64_t payload = l.page - 4;
  std::string paged;
  for (size_t at = 0; at < l.bytes.size(); at += payload) {
    paged += l.bytes.substr(at, payload);
    const uint32_t crc = PageChecksum(reinterpret_cast<const uint8_t*>(&l.bytes[at]), payload);
    for (int b = 0; b < 4; ++b) paged += static_cast<char>(crc >> (24 - 8 * b));
  }
  WriteWholeFile(out, paged);
}

// A real E57 file written again with texts of its XML section replaced by
// others of the same length (each first occurrence), every page with its new
// checksum: a damaged header inside a file that is otherwise sound.
fs::path EditedE57(const fs::path& source, const fs::path& out,
                   const std::vector<std::pair<std::string, std::string>>& edits) {
  const std::string bytes = ReadWholeFile(source);
  LogicalE57 l = ReadLogicalE57(bytes);
  const uint64_t page = l.page, payload = page - 4;
  std::string& logical = l.bytes;
  const uint64_t xmlPhysical = LoadU64(bytes, 24), xmlLength = LoadU64(bytes, 32);
  const size_t xmlStart = xmlPhysical / page * payload + xmlPhysical % page;
  std::string xml = logical.substr(xmlStart, xmlLength);
  for (const auto& [from, to] : edits) {
    EXPECT_EQ(from.size(), to.size());
    const size_t found = xml.find(from);
    EXPECT_NE(found, std::string::npos) << from;
    if (found != std::string::npos) xml.replace(found, from.size(), to);
  }
  logical.replace(xmlStart, xml.size(), xml);
  WritePagedE57(out, l);
  return out;
}

// A scan header that cannot be read ends the walk there, by the scan's index,
// after the scans before it were handed on; the probe fails the same way.
// A_B.e57 holds B2 (2 points) then A4 (4 points); A4's intensity maximum is
// made a word.
TEST(E57File, UnreadableScanHeaderIsNamedAfterTheScansBeforeIt) {
  LUMETRA_REQUIRE_SHARED(ab, "data/e57/pdal/A_B.e57");
  TestFolder folder;
  const fs::path damaged =
      EditedE57(ab, folder / "damaged scan.e57", {{"2.5789602661132812e+002", "two hundred fifty seven"}});
  std::vector<std::array<double, 3>> handed;
  std::string error;
  EXPECT_FALSE(StreamFile(
      damaged, [&](const SourcePoint& p) { handed.push_back({p.x, p.y, p.z}); return true; }, &error));
  EXPECT_EQ(error, "E57 scan 1 has an unreadable header: " + damaged.string());
  // The first scan's two points, inside the bounds its header declares.
  ASSERT_EQ(handed.size(), 2u);
  for (const auto& p : handed) {
    EXPECT_GE(p[0], -42.64230) << p[0];
    EXPECT_LE(p[0], -42.63949) << p[0];
    EXPECT_GE(p[1], 1.87259) << p[1];
    EXPECT_LE(p[1], 2.05781) << p[1];
  }
  Probe probe;
  error.clear();
  EXPECT_FALSE(ProbeFile(damaged, probe, &error));
  EXPECT_EQ(error, "E57 scan 1 has an unreadable header: " + damaged.string());

  // Damage in the first scan: nothing is handed on.
  const fs::path first = EditedE57(ab, folder / "first.e57", {{"8.73046875e-001<", "eight point7345<"}});
  handed.clear();
  EXPECT_FALSE(StreamFile(
      first, [&](const SourcePoint& p) { handed.push_back({p.x, p.y, p.z}); return true; }, &error));
  EXPECT_EQ(error, "E57 scan 0 has an unreadable header: " + first.string());
  EXPECT_TRUE(handed.empty());
}

// Colour is declared by the red field: a scan with red and blue but no green
// makes the file coloured, and its points come out black.
TEST(E57File, RedFieldDeclaresColourEvenWithoutTheOtherTwo) {
  LUMETRA_REQUIRE_SHARED(b2, "data/e57/pdal/B2.e57");
  TestFolder folder;
  const fs::path noGreen = EditedE57(b2, folder / "B2 no green.e57",
                                     {{"<colorGreen type=\"Integer\"", "<colorSheen type=\"Integer\""}});
  Probe probe;
  std::string error;
  ASSERT_TRUE(ProbeFile(noGreen, probe, &error)) << error;
  EXPECT_EQ(probe.pointCount, 2u);
  EXPECT_TRUE(probe.hasRgb);
  EXPECT_EQ(probe.maxColour, 0);
  int points = 0;
  ASSERT_TRUE(StreamFile(
      noGreen,
      [&](const SourcePoint& p) {
        ++points;
        EXPECT_EQ(p.red + p.green + p.blue, 0);
        return true;
      },
      &error))
      << error;
  EXPECT_EQ(points, 2);

  // Without any colour field the file has none.
  const fs::path grey = EditedE57(b2, folder / "B2 grey.e57",
                                  {{"<colorRed type=\"Integer\"", "<colourRd type=\"Integer\""},
                                   {"<colorGreen type=\"Integer\"", "<colorSheen type=\"Integer\""}});
  Probe none;
  ASSERT_TRUE(ProbeFile(grey, none, &error)) << error;
  EXPECT_FALSE(none.hasRgb);
}

// A point whose coordinate is no number lies nowhere: the probe and the walk
// leave it out, and the probe counts it. A_B.e57's third point (the first of
// A4) has its x float made a NaN, every page with its new checksum.
TEST(E57File, PointsWithoutFiniteCoordinatesAreLeftOut) {
  LUMETRA_REQUIRE_SHARED(ab, "data/e57/pdal/A_B.e57");
  std::vector<SourcePoint> points;
  std::string error;
  ASSERT_TRUE(StreamFile(ab, [&](const SourcePoint& p) { return points.push_back(p), true; }, &error)) << error;
  ASSERT_EQ(points.size(), 6u);
  const float x = static_cast<float>(points[2].x);
  std::string pattern(4, '\0');
  std::memcpy(pattern.data(), &x, 4);

  LogicalE57 logical = ReadLogicalE57(ReadWholeFile(ab));
  const size_t found = logical.bytes.find(pattern);
  ASSERT_NE(found, std::string::npos);
  const float nan = std::nanf("");
  logical.bytes.replace(found, 4, reinterpret_cast<const char*>(&nan), 4);
  TestFolder folder;
  const fs::path damaged = folder / "A_B nan.e57";
  WritePagedE57(damaged, logical);

  Probe probe;
  ASSERT_TRUE(ProbeFile(damaged, probe, &error)) << error;
  EXPECT_EQ(probe.pointCount, 5u);
  EXPECT_EQ(probe.nonFinitePoints, 1u);
  EXPECT_TRUE(std::isfinite(probe.minX) && std::isfinite(probe.maxX));
  EXPECT_EQ(NonFinitePointsLine(probe), "  points without finite coordinates left out: 1 of 6");
  std::vector<SourcePoint> kept;
  ASSERT_TRUE(StreamFile(damaged, [&](const SourcePoint& p) { return kept.push_back(p), true; }, &error)) << error;
  ASSERT_EQ(kept.size(), 5u);
  EXPECT_EQ(kept[2].y, points[3].y);  // the walk goes on with the next point
  Probe whole;
  ASSERT_TRUE(ProbeFile(ab, whole, &error)) << error;
  EXPECT_EQ(whole.nonFinitePoints, 0u);
  EXPECT_EQ(NonFinitePointsLine(whole), "");
}

}  // namespace
}  // namespace lumetra::pg::e57src
