/*
 * Pins down how command line arguments become dense and orthophoto options, which values are
 * adjusted or refused, and what the mode changes afterwards. Arguments first fill an options
 * struct and a settings struct, then ApplyDerivedSettings and ApplyMeshTotals, in that order,
 * carry the settings into the options. The orthophoto parser and the area file reader are also
 * called directly, the latter on small files written by the tests. Option fields not touched by a
 * parse hold the defaults of the header, so several expectations rest on those defaults.
 */
#include "tools/densor/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

struct Parsed {
  ParseStatus status;
  DenseOptions options;
  DenseRunSettings settings;
};

// Starts from default-constructed options on each call, so nothing leaks from one parse to the
// next. Only the status of the result is kept; a test that needs the message calls
// ParseDenseArguments itself.
Parsed Parse(const std::vector<std::string>& args) {
  Parsed p;
  p.status = ParseDenseArguments(args, p.options, p.settings).status;
  return p;
}

TEST(DensorOptions, RangeEdgesLimitsAndOddBlock) {
  // The accessor returns double so that integer and floating-point fields share one table; the
  // small integers used here convert exactly.
  struct Case {
    std::vector<std::string> args;
    std::function<double(const DenseOptions&)> field;
    double expected;
  };
  // An even block size goes up to the next odd one, so 4 gives 5, while 2 ends at the lower limit
  // of 3. The two stray filter rows hold the same options in opposite order: the later one
  // decides, giving 0 in one case and 0.01 in the other.
  const std::vector<Case> cases = {
      {{"--block", "4"}, [](auto& o) { return o.blockSize; }, 5},
      {{"--block", "3"}, [](auto& o) { return o.blockSize; }, 3},
      {{"--min-rays", "2"}, [](auto& o) { return o.minRays; }, 2},
      {{"--partners", "1"}, [](auto& o) { return o.partners; }, 1},
      {{"--neighbours", "16"}, [](auto& o) { return o.neighbours; }, 16},
      {{"--pair-overlap", "0.2"}, [](auto& o) { return o.pairOverlap; }, 0.2},
      {{"--pair-overlap", "0.3"}, [](auto& o) { return o.pairOverlap; }, 0.3},
      {{"--coarse-fill", "2"}, [](auto& o) { return o.coarseFill; }, 2},
      {{"--pm-sources", "12"}, [](auto& o) { return o.pmSources; }, 12},
      {{"--pm-pyramid", "0"}, [](auto& o) { return o.pmPyramid; }, 0},
      {{"--merge-voxel", "0.25"}, [](auto& o) { return o.mergeVoxel; }, 0.25},
      {{"--fusion-consist", "0.1"}, [](auto& o) { return o.fusionConsist; }, 0.1},
      {{"--stray-fraction", "0.01", "--no-stray-filter"}, [](auto& o) { return o.strayFraction; }, 0},
      {{"--no-stray-filter", "--stray-fraction", "0.01"}, [](auto& o) { return o.strayFraction; }, 0.01},
      {{"--level", "0"}, [](auto& o) { return o.level; }, 0},
      {{"--level", "+2"}, [](auto& o) { return o.level; }, 2},
      {{"--threads", "0"}, [](auto& o) { return o.threads; }, 0},
      {{"--pm-iterations", "100"}, [](auto& o) { return o.pmIterations; }, 100},
      // A value beyond an option's own limits takes the limit.
      {{"--block", "2"}, [](auto& o) { return o.blockSize; }, 3},
      {{"--block", "-7"}, [](auto& o) { return o.blockSize; }, 3},
      {{"--block", "0"}, [](auto& o) { return o.blockSize; }, 3},
      {{"--min-rays", "1"}, [](auto& o) { return o.minRays; }, 2},
      {{"--partners", "0"}, [](auto& o) { return o.partners; }, 1},
      {{"--neighbours", "40"}, [](auto& o) { return o.neighbours; }, 16},
      {{"--coarse-fill", "5"}, [](auto& o) { return o.coarseFill; }, 2},
      {{"--pm-sources", "0"}, [](auto& o) { return o.pmSources; }, 1},
      {{"--pm-pyramid", "9"}, [](auto& o) { return o.pmPyramid; }, 3},
      {{"--pm-iterations", "-3"}, [](auto& o) { return o.pmIterations; }, 1},
      {{"--merge-voxel", "0.1"}, [](auto& o) { return o.mergeVoxel; }, 0.25},
      {{"--merge-gap", "-2"}, [](auto& o) { return o.mergeGap; }, 0.25},
      {{"--fusion-consist", "0"}, [](auto& o) { return o.fusionConsist; }, 0.1},
      {{"--min-support", "-1"}, [](auto& o) { return o.minSupport; }, 0},
      {{"--stray-fraction", "-0.5"}, [](auto& o) { return o.strayFraction; }, 0},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.args);
    // A failed parse ends the test here, because the field read next would say nothing about the
    // option.
    ASSERT_EQ(p.status, ParseStatus::Ok) << c.args[0];
    EXPECT_DOUBLE_EQ(c.field(p.options), c.expected) << c.args[0] << " " << c.args[1];
  }
  // These values land in optional fields of the settings, not in the options. An empty optional
  // never equals a number, so each comparison also proves that the option was recorded. Low values
  // are raised to the limit: 5 points become 10000 and an edge of 0.5 becomes 1.0.
  Parsed p = Parse({"--mesh-max-points", "10000"});
  EXPECT_EQ(p.settings.meshMaxPoints, 10000);
  EXPECT_EQ(Parse({"--mesh-max-points", "5"}).settings.meshMaxPoints, 10000);
  EXPECT_EQ(Parse({"--mesh-max-edge", "0.5"}).settings.meshMaxEdge, 1.0);
}

TEST(DensorOptions, NumbersBeyondTheirMeasureOrNoNumberAreRefusedWithTheOptionNamed) {
  // Refusal differs from limiting: a block size of 2 is raised to 3, but 99 is refused. 2147483648
  // is one more than a 32-bit int holds, 1e400 overflows a double, and 1e3 is refused for an
  // integer option. One bad item, even an empty one as in "4,,7", refuses the whole image list.
  const std::vector<std::vector<std::string>> refused = {
      {"--pair-overlap", "0.05"},   {"--coarse-fill", "two"},        {"--fusion-consist", "nan"},
      // Beyond what their measure can be, or no number.
      {"--threads", "-4"},          {"--threads", "99999999999"},    {"--threads", "4x"},
      {"--level", "99"},            {"--level", "-1"},               {"--level", "abc"},
      {"--level", ""},              {"--partners", "2147483648"},    {"--partners", "1000"},
      {"--pm-iterations", "1000000000"}, {"--pm-fine-iterations", "500"}, {"--neighbours", "1e3"},
      {"--images", "0,-1"},         {"--images", "4,,7"},            {"--images", "0,99999999"},
      {"--max-images", "-3"},       {"--block", "99"},               {"--merge-voxel", "1e400"},
      {"--pair-overlap", "nan"},    {"--stray-fraction", "2"},       {"--net-veg-above", "-1"},
      {"--mesh-max-points", "99999999999999"}, {"--mesh-min-rays", "101"}, {"--pm-max-cost", "inf"},
  };
  for (const std::vector<std::string>& args : refused) {
    DenseOptions options;
    DenseRunSettings settings;
    const ParseResult r = ParseDenseArguments(args, options, settings);
    EXPECT_EQ(r.status, ParseStatus::BadNumber) << args[0] << " " << args[1];
    EXPECT_NE(r.message.find(args[0]), std::string::npos) << r.message;
  }
  // Shared by all the cases below; only the returned status is examined, so values left by an
  // earlier case do not matter.
  OrthoOptions o;
  std::filesystem::path cancel;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--level", "-1"}, {"--threads", "5000"}, {"--feather", "nan"}, {"--balance", "yes"}, {"--balance", "2147483648"},
           {"--pixel", "1e9"}}) {
    const base::Status read = ParseOrthoArguments(args, o, cancel);
    EXPECT_FALSE(read) << args[0] << " " << args[1];
    EXPECT_NE(read.message().find(args[0]), std::string::npos) << read.message();
  }
}

TEST(DensorOptions, ListsKeywordsAndUsageErrors) {
  EXPECT_EQ(Parse({"--images", "4,7,12"}).options.images, (std::vector<int>{4, 7, 12}));
  // Keywords are case-sensitive: "pm" is accepted further down, "PM" is not.
  EXPECT_EQ(Parse({"--matcher", "PM"}).status, ParseStatus::Usage);
  EXPECT_EQ(Parse({"--regularize", "maybe"}).status, ParseStatus::Usage);
  EXPECT_EQ(Parse({"--mode", "2d"}).status, ParseStatus::Usage);
  // A missing value is a usage error, whereas an empty string given as the value counts as a bad
  // number.
  EXPECT_EQ(Parse({"--level"}).status, ParseStatus::Usage);
  EXPECT_EQ(Parse({"--bogus"}).status, ParseStatus::Usage);
  EXPECT_EQ(Parse({"--area", "0,0;10,0"}).status, ParseStatus::BadArea);
  const Parsed area = Parse({"--area", "0,0;10,0;10,10"});
  EXPECT_EQ(area.options.area, (std::vector<PlanPoint>{{0, 0}, {10, 0}, {10, 10}}));
  // A vertex that is not two finite numbers is no vertex.
  EXPECT_EQ(Parse({"--area", "0,0;10,0;nan,10"}).status, ParseStatus::BadArea);
  // The infinite vertex is dropped and the other three still make a polygon. In the case above,
  // dropping one of three leaves two, which is too few.
  EXPECT_EQ(Parse({"--area", "0,0;inf,5;10,0;10,10"}).options.area, (std::vector<PlanPoint>{{0, 0}, {10, 0}, {10, 10}}));
  // The last area given is the area, and it alone must have three vertices.
  EXPECT_EQ(Parse({"--area", "0,0;10,0;10,10", "--area", "5,5;6,5;6,6;5,6"}).options.area,
            (std::vector<PlanPoint>{{5, 5}, {6, 5}, {6, 6}, {5, 6}}));
  // Counted together the two areas would have five vertices and pass; the second alone has two and
  // fails.
  EXPECT_EQ(Parse({"--area", "0,0;10,0;10,10", "--area", "5,5;6,5"}).status, ParseStatus::BadArea);
}

TEST(DensorOptions, DerivedSettingsOfTheModes) {
  Parsed p = Parse({"--mode", "3d", "--matcher", "ai"});
  EXPECT_TRUE(ApplyDerivedSettings(p.options, p.settings));  // network replaced by PatchMatch
  EXPECT_EQ(p.options.matcher, 1);
  EXPECT_FALSE(p.options.ortho);  // no "--ortho" in the 3D mode
  EXPECT_TRUE(p.options.solidSurface);
  EXPECT_FALSE(p.options.roofFill);
  // No total was given, so the 3D mode replaces the default of 0 with its own.
  EXPECT_EQ(p.options.meshMaxTotal, 5'000'000);

  // Here "--no-ortho" wins over an explicit "--ortho".
  p = Parse({"--mode", "3d", "--ortho", "--no-ortho"});
  ApplyDerivedSettings(p.options, p.settings);
  EXPECT_FALSE(p.options.ortho);
  p = Parse({"--mode", "3d", "--ortho", "--mesh-max-total", "7"});
  ApplyDerivedSettings(p.options, p.settings);
  EXPECT_TRUE(p.options.ortho);
  // The given total waits in the settings until this call, which must follow ApplyDerivedSettings
  // for the 7 to be the final value.
  ApplyMeshTotals(p.options, p.settings);
  EXPECT_EQ(p.options.meshMaxTotal, 7);

  p = Parse({"--matcher", "pm"});
  EXPECT_FALSE(ApplyDerivedSettings(p.options, p.settings));
  EXPECT_EQ(p.options.matcher, 1);
  EXPECT_TRUE(p.options.ortho);
  EXPECT_TRUE(p.options.meshEdges2d);
  // Without "--mesh-max-edge" on the command line, the default of 8 gives way to 25 outside the 3D
  // mode.
  EXPECT_EQ(p.options.meshMaxEdge, 25);
  EXPECT_EQ(p.options.meshEdgeSpan, 20);
}

TEST(DensorOptions, OrthoRunOptions) {
  OrthoOptions o;
  std::filesystem::path cancel;
  ASSERT_TRUE(ParseOrthoArguments({"--full", "--pixel", "0.2", "--balance", "1", "--cancel-file", "c"}, o, cancel));
  EXPECT_EQ(o.pixel, 0.2);
  // "--full" selects pyramid level 0 in place of the default 1.
  EXPECT_EQ(o.level, 0);
  EXPECT_TRUE(o.balance);
  EXPECT_EQ(cancel, "c");
  EXPECT_EQ(o.threads, 0);
  ASSERT_TRUE(ParseOrthoArguments({"--threads", "2"}, o, cancel));
  EXPECT_EQ(o.threads, 2);
  // The switches take a number: any but 0 turns one on.
  const struct {
    const char* name;
    const char* value;
    // A pointer to member lets one loop set and check a different switch in each row.
    bool OrthoOptions::*field;
    bool expected;
  } switches[] = {
      {"--balance", "7", &OrthoOptions::balance, true},      {"--balance", "0", &OrthoOptions::balance, false},
      {"--seam-cut", "-1", &OrthoOptions::seamCut, true},   {"--seam-cut", "0", &OrthoOptions::seamCut, false},
      {"--ghost-owner", "0", &OrthoOptions::ghostOwner, false}, {"--ghost-owner", "+12", &OrthoOptions::ghostOwner, true},
  };
  for (const auto& c : switches) {
    OrthoOptions parsed;
    // Starts from the opposite of the expected value, so a switch that the parser ignored could
    // not pass by its default.
    parsed.*c.field = !c.expected;
    ASSERT_TRUE(ParseOrthoArguments({c.name, c.value}, parsed, cancel)) << c.name << " " << c.value;
    EXPECT_EQ(parsed.*c.field, c.expected) << c.name << " " << c.value;
  }
  // A usage error carries no message of its own: the usage text says it.
  EXPECT_EQ(ParseOrthoArguments({"--pixel"}, o, cancel).message(), "");
  EXPECT_EQ(ParseOrthoArguments({"--mesh"}, o, cancel).message(), "");
  // An empty message alone does not show failure, so the status itself is checked too.
  EXPECT_FALSE(ParseOrthoArguments({"--mesh"}, o, cancel));
}

TEST(DensorOptions, AreaFileForms) {
  const auto file = ScratchPath("densor_area.txt");
  {
    std::ofstream out(file, std::ios::binary);
    // Mixes the accepted forms: tab, space and comma as separators, a heading line without numbers
    // that is skipped, a third column that is ignored and a comment after a vertex. Binary mode
    // keeps the CRLF line ends exactly as written on every platform.
    out << "# area\r\nx y\r\n0\t0\r\n10 0 5\r\n10,10 # corner\r\n";
  }
  std::vector<PlanPoint> polygon;
  EXPECT_TRUE(ReadAreaPolygon(file.string(), true, polygon));
  EXPECT_EQ(polygon, (std::vector<PlanPoint>{{0, 0}, {10, 0}, {10, 10}}));
  std::filesystem::remove(file);
  std::vector<PlanPoint> none;
  // The file has just been removed, so this is the unreadable case.
  EXPECT_FALSE(ReadAreaPolygon(file.string(), true, none));
  EXPECT_TRUE(none.empty());
}

// An area file is read only up to a size no drawn area reaches: a file with a
// good triangle followed by 65 MB of zero bytes, or an endless device, is
// unreadable rather than held in memory whole.
TEST(DensorOptions, AreaFilesBeyondAnyAreaAreUnreadable) {
  const auto file = ScratchPath("densor_huge_area.txt");
  {
    std::ofstream out(file, std::ios::binary);
    // These three vertices would be a valid area by themselves, so the refusal below comes from
    // the size alone.
    out << "0 0\n10 0\n10 10\n";
  }
  // 65 shifted left by 20 is 68,157,440 bytes. The stream must be closed before this, hence the
  // inner block, and the added part reads as zeros.
  std::filesystem::resize_file(file, 65ull << 20);  // sparse: no disk space taken
  std::vector<PlanPoint> polygon;
  EXPECT_FALSE(ReadAreaPolygon(file.string(), true, polygon));
  EXPECT_TRUE(polygon.empty());
  std::filesystem::remove(file);
  // Runs only where this device exists. It never reaches an end of file, so the reader has to stop
  // by the amount read.
  if (std::filesystem::exists("/dev/zero")) {
    std::vector<PlanPoint> endless;
    EXPECT_FALSE(ReadAreaPolygon("/dev/zero", true, endless));
    EXPECT_TRUE(endless.empty());
  }
}

}  // namespace
}  // namespace lumetra::dense
