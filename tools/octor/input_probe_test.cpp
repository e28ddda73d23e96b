#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/shared_data.h"
#include "tools/octor/input_probe.h"
#include "tools/octor/test_las.h"

namespace lumetra::octree {
namespace {

namespace fs = std::filesystem;
using testing::Scratch;
using testing::WriteTestLas;

std::vector<std::string> ProbeLines(const std::string& text, const std::string& start) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) lines.push_back(line);
  return lines;
}

// The 99.5th percentile as a sorted list reads it: the smallest value with at
// least floor(0.995 n) values at or below it.
uint32_t SortedPercentile995(std::vector<uint16_t> values) {
  std::sort(values.begin(), values.end());
  const size_t target = static_cast<size_t>(0.995 * static_cast<double>(values.size()));
  return target == 0 ? 0 : values[target - 1];
}

// What one LAS file holds, from its header and a sample of its first points.
TEST(InputProbe, LasHeaderAndSample) {
  std::mt19937 random(7);
  std::vector<pg::LasPoint> points(3001);
  std::vector<uint16_t> intensities;
  for (size_t i = 0; i < points.size(); ++i) {
    points[i].x = 500 + 0.01 * i;
    points[i].y = -20 + 0.02 * (i % 100);
    points[i].z = 3 + 0.5 * (i % 3);
    points[i].intensity = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 65535)(random));
    points[i].red = static_cast<uint16_t>(i % 300);
    points[i].green = static_cast<uint16_t>(i == 1234 ? 40000 : 7);
    points[i].blue = 1;
    intensities.push_back(points[i].intensity);
  }
  const fs::path plain = Scratch("probe_plain.las"), colour = Scratch("probe_colour.las");
  WriteTestLas(plain, 0, points);
  WriteTestLas(colour, 2, points);
  std::string error;
  LasProbe p;
  ASSERT_TRUE(ProbeLas(plain, p, &error)) << error;
  EXPECT_EQ(p.pointCount, points.size());
  EXPECT_TRUE(p.hasBounds);
  EXPECT_DOUBLE_EQ(p.minX, 500);
  EXPECT_DOUBLE_EQ(p.maxX, 530);
  EXPECT_DOUBLE_EQ(p.minY, -20);
  EXPECT_DOUBLE_EQ(p.maxY, -20 + 0.02 * 99);
  EXPECT_DOUBLE_EQ(p.minZ, 3);
  EXPECT_DOUBLE_EQ(p.maxZ, 4);
  EXPECT_FALSE(p.hasRgb);
  EXPECT_TRUE(p.hasIntensity);  // every LAS point format carries intensity and class
  EXPECT_TRUE(p.hasClass);
  EXPECT_EQ(p.maxColour, 0);
  EXPECT_EQ(p.intensityP995, SortedPercentile995(intensities));

  LasProbe c;
  ASSERT_TRUE(ProbeLas(colour, c, &error)) << error;
  EXPECT_TRUE(c.hasRgb);
  EXPECT_EQ(c.maxColour, 40000);
  EXPECT_EQ(c.intensityP995, p.intensityP995);

  // A header that announces no point is refused by name.
  WriteTestLas(plain, 0, {});
  LasProbe empty;
  EXPECT_FALSE(ProbeLas(plain, empty, &error));
  EXPECT_EQ(error, "LAS preview invalid or empty: " + plain.string());
  fs::remove(plain);
  fs::remove(colour);
}

// Real files: the header's count and box (the figures the files' sources
// publish), attributes by point format, an empty file refused by name, and an
// E57 file of two scans.
TEST(InputProbe, RealFiles) {
  LUMETRA_REQUIRE_SHARED(las, "data/las");
  LUMETRA_REQUIRE_SHARED(e57, "data/e57/pdal");
  std::string error;
  LasProbe colour;
  ASSERT_TRUE(ProbeLas(las / "laspy" / "simple.las", colour, &error)) << error;
  EXPECT_EQ(colour.pointCount, 1065u);
  EXPECT_NEAR(colour.minX, 635619.85, 1e-6);
  EXPECT_NEAR(colour.maxX, 638982.55, 1e-6);
  EXPECT_NEAR(colour.minY, 848899.7, 1e-6);
  EXPECT_NEAR(colour.maxY, 853535.43, 1e-6);
  EXPECT_NEAR(colour.minZ, 406.59, 1e-6);
  EXPECT_NEAR(colour.maxZ, 586.38, 1e-6);
  EXPECT_TRUE(colour.hasBounds && colour.hasRgb && colour.hasIntensity && colour.hasClass);
  EXPECT_GT(colour.maxColour, 0);
  LasProbe plain;
  ASSERT_TRUE(ProbeLas(las / "laspy" / "simple1_1.las", plain, &error)) << error;  // point format 1
  EXPECT_EQ(plain.pointCount, 1065u);
  EXPECT_FALSE(plain.hasRgb);
  EXPECT_EQ(plain.maxColour, 0);
  EXPECT_EQ(plain.intensityP995, colour.intensityP995);  // the same points

  const fs::path none = las / "pdal" / "las_no-points.las";
  LasProbe empty;
  EXPECT_FALSE(ProbeLas(none, empty, &error));
  EXPECT_EQ(error, "LAS preview invalid or empty: " + none.string());
  // A file that is no readable LAS is refused in the same words, with the
  // reader's reason after them.
  const struct {
    fs::path file;
    const char* reason;
  } refused[] = {
      {las / "pdal" / "las_garbage_nVariableLength.las", "(LAS file truncated"},
      {las / "SOURCES.md", "(not a LAS file"},
  };
  for (const auto& r : refused) {
    LasProbe broken;
    EXPECT_FALSE(ProbeLas(r.file, broken, &error));
    EXPECT_EQ(error.rfind("LAS preview invalid or empty: " + r.file.string() + " " + r.reason, 0), 0u) << error;
  }

  LasProbe scans;
  ::testing::internal::CaptureStdout();
  const bool ok = ProbeLas(e57 / "A_B.e57", scans, &error);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(ProbeLines(out, "  e57: ").at(0).rfind("  e57: 2 scan(s), " + std::to_string(scans.pointCount) +
                                                       " valid points",
                                                   0),
            0u)
      << out;
  EXPECT_GT(scans.pointCount, 0u);
  EXPECT_TRUE(scans.hasRgb);
  EXPECT_FALSE(scans.hasClass);  // E57 points carry no classification
}

// Only the first 2,000,000 points are sampled: the bright tail after them
// moves neither the percentile nor the deepest colour.
TEST(InputProbe, SampleStopsAfterTwoMillionPoints) {
  const size_t sampled = 2'000'000, tail = 100'000;
  const fs::path las = Scratch("probe_long.las");
  {
    std::vector<pg::LasPoint> points(sampled + tail);
    for (size_t i = 0; i < points.size(); ++i) {
      points[i].x = 0.001 * (i % 1000);
      points[i].y = 0.001 * (i / 1000 % 1000);
      points[i].intensity = i < sampled ? 10 : 60000;
      points[i].red = i + 1 == sampled ? 300 : (i < sampled ? 200 : 65535);
    }
    WriteTestLas(las, 2, points);
  }
  LasProbe p;
  std::string error;
  ASSERT_TRUE(ProbeLas(las, p, &error)) << error;
  EXPECT_EQ(p.pointCount, sampled + tail);
  EXPECT_EQ(p.intensityP995, 10u);
  EXPECT_EQ(p.maxColour, 300);  // the 2,000,000th point is in the sample
  fs::remove(las);
}

// Eight files of which six lack colour: the per-file lines, a note for each
// of the six, one notice that names five of them and counts the sixth, and
// the merged summary.
TEST(InputProbe, SummaryAndNotesOnMissingAttributes) {
  BuildOptions options;
  for (int k = 0; k < 8; ++k) {
    std::vector<pg::LasPoint> points(10 + k);
    for (size_t i = 0; i < points.size(); ++i) {
      points[i].x = 100 * k + i;
      points[i].y = -5 - k + 0.5 * i;
      points[i].z = k;
      points[i].intensity = static_cast<uint16_t>(1000 * (k + 1));
      points[i].red = points[i].green = points[i].blue = static_cast<uint16_t>(k < 6 ? 0 : 200 + k);
    }
    options.inputs.push_back(Scratch("probe_tile" + std::to_string(k) + ".las"));
    WriteTestLas(options.inputs.back(), k < 6 ? 0 : 2, points);
  }
  LasProbe summary;
  std::vector<LasProbe> probes(3);
  std::string error;
  ::testing::internal::CaptureStdout();
  const bool ok = ProbeInputs(options, summary, probes, &error);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << error;
  ASSERT_EQ(probes.size(), 8u);
  EXPECT_EQ(summary.pointCount, 10u * 8 + 28);
  EXPECT_TRUE(summary.hasBounds && summary.hasRgb && summary.hasIntensity && summary.hasClass);
  EXPECT_DOUBLE_EQ(summary.minX, 0);
  EXPECT_DOUBLE_EQ(summary.maxX, 700 + 16);
  EXPECT_DOUBLE_EQ(summary.minY, -12);
  EXPECT_DOUBLE_EQ(summary.maxY, -0.5);
  EXPECT_DOUBLE_EQ(summary.maxZ, 7);
  EXPECT_EQ(summary.maxColour, 207);
  EXPECT_EQ(summary.intensityP995, 8000u);

  const std::vector<std::string> perFile = ProbeLines(out, "  [");
  ASSERT_EQ(perFile.size(), 8u);
  EXPECT_EQ(perFile[0], "  [1/8] " + options.inputs[0].filename().string() + "  points=10 rgb=0 int=1 class=1");
  EXPECT_EQ(perFile[7], "  [8/8] " + options.inputs[7].filename().string() + "  points=17 rgb=1 int=1 class=1");
  const std::vector<std::string> notes = ProbeLines(out, "  NOTE: ");
  ASSERT_EQ(notes.size(), 6u);
  EXPECT_EQ(notes[5], "  NOTE: " + options.inputs[5].filename().string() +
                          " carries fewer attributes than the dataset (rgb=0 int=1 class=1 against rgb=1 int=1 "
                          "class=1); the missing ones are filled for its points");
  const std::vector<std::string> notices = ProbeLines(out, "NOTICE ");
  ASSERT_EQ(notices.size(), 1u);
  std::string names;
  for (int k = 0; k < 5; ++k) names += (k ? ", " : "") + options.inputs[k].filename().string();
  EXPECT_EQ(notices[0].rfind("NOTICE colour substituted for 6 of 8 sources (" + names +
                                 ", and 1 more): they do not carry it, and every point of the cloud is stored with "
                                 "the same fields. Their colour is derived from what they DO carry",
                             0),
            0u)
      << notices[0];
  EXPECT_TRUE(ProbeLines(out, "  WARNING").empty());
  for (const fs::path& input : options.inputs) fs::remove(input);

  options.inputs.clear();
  EXPECT_FALSE(ProbeInputs(options, summary, probes, &error));
  EXPECT_EQ(error, "no valid input files");
  EXPECT_TRUE(probes.empty());
}

// A merged extent above 100 km warns that the inputs may not share one
// coordinate system; exactly 100 km does not.
TEST(InputProbe, WideMergedExtentWarns) {
  struct Case {
    double far;
    const char* warning;
  };
  for (const Case c : {Case{100000.0, nullptr},
                       Case{100000.1, "  WARNING: merged extent is 100000 x 1 m \xE2\x80\x94 inputs may not share the "
                                      "same CRS (no reprojection is performed)"}}) {
    SCOPED_TRACE(c.far);
    BuildOptions options;
    options.inputs = {Scratch("probe_west.las"), Scratch("probe_east.las")};
    std::vector<pg::LasPoint> west(2), east(2);
    west[1].x = 10, west[1].y = 1;
    east[0].x = c.far - 10, east[1].x = c.far;
    WriteTestLas(options.inputs[0], 0, west);
    WriteTestLas(options.inputs[1], 0, east);
    LasProbe summary;
    std::vector<LasProbe> probes;
    std::string error;
    ::testing::internal::CaptureStdout();
    const bool ok = ProbeInputs(options, summary, probes, &error);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << error;
    const std::vector<std::string> warnings = ProbeLines(out, "  WARNING");
    if (c.warning) {
      ASSERT_EQ(warnings.size(), 1u) << out;
      EXPECT_EQ(warnings[0], c.warning);
    } else {
      EXPECT_TRUE(warnings.empty()) << out;
    }
    for (const fs::path& input : options.inputs) fs::remove(input);
  }
}

LasProbe BoxProbe(double minX, double maxX, double minY, double maxY) {
  LasProbe p;
  p.minX = minX, p.maxX = maxX, p.minY = minY, p.maxY = maxY;
  p.hasBounds = true;
  p.pointCount = 1;
  return p;
}

// Inputs far apart (more than a hundred times the larger diagonal between
// their boxes) are separate places, and the build is refused; boxes that
// cannot be measured never split the inputs.
TEST(InputProbe, PlacesOfTheInputs) {
  struct Case {
    const char* name;
    std::vector<LasProbe> probes;
    std::vector<std::string> places;  // the PLACES lines; none when the inputs form one place
  };
  const std::vector<Case> cases = {
      {"tiles that touch", {BoxProbe(0, 10, 0, 10), BoxProbe(10, 20, 0, 10)}, {}},
      {"clouds 2 km apart",
       {BoxProbe(0, 10, 0, 10), BoxProbe(2010, 2020, 0, 10)},
       {"PLACES files=1 first=f0.las x=0.000..10.000 y=0.000..10.000",
        "PLACES files=1 first=f1.las x=2010.000..2020.000 y=0.000..10.000"}},
      {"within a hundred diagonals", {BoxProbe(0, 10, 0, 10), BoxProbe(1010, 1020, 0, 10)}, {}},
      {"a single point far away", {BoxProbe(0, 10, 0, 10), BoxProbe(5e6, 5e6, 7e6, 7e6)}, {}},
      {"no box and an inverted box",
       {BoxProbe(1000, 1010, 0, 10), LasProbe{}, BoxProbe(9e5, 8e5, 0, 10)},
       {}},
      {"a third file joins the first place",
       {BoxProbe(0, 10, 0, 10), BoxProbe(5000, 5010, 0, 5), BoxProbe(30, 40, -20, -10)},
       {"PLACES files=2 first=f0.las x=0.000..40.000 y=-20.000..10.000",
        "PLACES files=1 first=f1.las x=5000.000..5010.000 y=0.000..5.000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildOptions options;
    for (size_t k = 0; k < c.probes.size(); ++k) options.inputs.push_back("/data/f" + std::to_string(k) + ".las");
    std::string error;
    ::testing::internal::CaptureStdout();
    const bool one = CheckInputPlaces(options, c.probes, &error);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ProbeLines(out, "PLACES "), c.places);
    EXPECT_EQ(one, c.places.empty());
    if (!one) {
      EXPECT_EQ(error, "the input files lie in 2 separate places (different coordinate systems?): import each place "
                       "as its own cloud");
    }
  }
}

}  // namespace
}  // namespace lumetra::octree
