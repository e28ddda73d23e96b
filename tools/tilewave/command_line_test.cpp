/*
 * Pins the exact behaviour of the command line: accepted values, the text of error messages,
 * number formatting and the --info lines, then the work split and the EPSG codes derived from
 * datum and projection names. The cases are mostly tables walked by loops, and several checks add
 * the case to the failure message so that it can be found. No test opens an image file, while the
 * registry test needs the EPSG data that OGR reads at run time.
 */
#include "command_line.h"

#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include "convert.h"
#include "crs_names.h"
#include "src/codec/header.h"

namespace lumetra::tilewave {
namespace {

ParseOutcome Parse(std::vector<std::string> args) { return ParseArguments(args); }

// Command lines answered with the plain usage text and no error line: a wrong number of names,
// help, an option at the end without its value, an unknown or upper-case compression and a region
// without four numbers.
TEST(CommandLine, UsageText) {
  // A changed length shows an unintended edit; an intended change of the text has to update this
  // number.
  EXPECT_EQ(UsageText().size(), 669u);
  for (auto args : std::vector<std::vector<std::string>>{{},
                                                         {"a.ecw"},
                                                         {"a", "b", "c"},
                                                         {"-h", "a", "b"},
                                                         {"a", "b", "--help"},
                                                         {"a", "b", "--tile"},
                                                         {"a", "b", "--compress", "JPEG"},
                                                         {"a", "b", "--compress", "png"},
                                                         {"a", "b", "--region", "1,2,3"},
                                                         {"a", "b", "--region", "1,2,3,4,5"}}) {
    const ParseOutcome p = Parse(args);
    EXPECT_FALSE(p.options);
    EXPECT_EQ(p.message, UsageText()) << ::testing::PrintToString(args);
  }
  // Asked for, the usage is an answer (standard output, exit 0); the value of an option is never a request.
  EXPECT_TRUE(Parse({"-h", "a", "b"}).help);
  EXPECT_TRUE(Parse({"a", "b", "--help"}).help);
  EXPECT_FALSE(Parse({"a", "b", "--tile", "--help"}).help);
  EXPECT_FALSE(Parse({"a", "b", "c"}).help);
}

// Errors answered with one line and no usage text. For --tile, --scale and --threads these are
// numbers with a refused value; for --compress and --region a text that is no number gets one line
// as well.
TEST(CommandLine, OptionMessages) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const char* tile = "error: --tile must be a multiple of 16 between 16 and 65520\n";
  const char* scale = "error: --scale must be a power of two\n";
  // "+15" counts as the number 15, so it fails as a size. The three largest --tile values are
  // 2^31, 2^63 and 2^64 - 1, which must not wrap or change sign on the way to the range test.
  for (const Case& c : std::vector<Case>{{{"--tile", "0"}, tile},
                                         {{"--tile", "8"}, tile},
                                         {{"--tile", "65536"}, tile},
                                         {{"--scale", "0"}, scale},
                                         {{"--scale", "3"}, scale},
                                         {{"--threads", "0"}, "error: --threads must be at least 1\n"},
                                         {{"--tile", "2147483648"}, tile},
                                         {{"--tile", "+15"}, tile},
                                         {{"--tile", "9223372036854775808"}, tile},
                                         {{"--tile", "18446744073709551615"}, tile},
                                         {{"--threads", "18446744073709551615"}, "error: --threads must be a whole number from 1 to 1024 (not \"18446744073709551615\")\n"},
                                         {{"--threads", "100000"}, "error: --threads must be a whole number from 1 to 1024 (not \"100000\")\n"},
                                         {{"--threads", "99999999999"}, "error: --threads must be a whole number from 1 to 1024 (not \"99999999999\")\n"},
                                         {{"--compress", "jpeg:1000"}, "error: the quality of --compress jpeg must be a whole number from 1 to 100 (not \"1000\")\n"},
                                         {{"--compress", "jpeg:300"}, "error: the quality of --compress jpeg must be a whole number from 1 to 100 (not \"300\")\n"},
                                         {{"--compress", "jpeg:0"}, "error: the quality of --compress jpeg must be a whole number from 1 to 100 (not \"0\")\n"},
                                         {{"--compress", "deflate:x"}, "error: the level of --compress deflate must be a whole number from 0 to 9 (not \"x\")\n"},
                                         {{"--compress", "deflate:10"}, "error: the level of --compress deflate must be a whole number from 0 to 9 (not \"10\")\n"},
                                         {{"--region", "1,2,x,3"}, "error: each number of --region must be a whole number from 0 to 4294967295 (not \"x\")\n"},
                                         {{"--region", "-5,-5,1000000000000,3"}, "error: each number of --region must be a whole number from 0 to 4294967295 (not \"-5\")\n"}}) {
    std::vector<std::string> args = c.args;
    // Both file names are added, so the option is the one thing that can fail.
    args.insert(args.end(), {"in.ecw", "out.tif"});
    EXPECT_EQ(Parse(args).message, c.message);
  }
}

// A value that is no unsigned decimal number (a sign, a lone "+", a unit, more
// than the option's type holds) is a usage error: the line that names the
// option, then the usage text, before any file is opened.
TEST(CommandLine, AValueThatIsNoNumberShowsTheUsage) {
  struct Case {
    const char* option;
    const char* value;
    const char* range;
  };
  // 18446744073709551616 is 2^64 and 4294967296 is 2^32, each one more than its option can hold.
  // "-0" is refused for its sign, and " 4" because leading blanks are not skipped.
  for (const Case& c : std::vector<Case>{{"--tile", "32px", "16 to 65520"},
                                         {"--tile", "-32", "16 to 65520"},
                                         {"--tile", "-0", "16 to 65520"},
                                         {"--tile", "", "16 to 65520"},
                                         {"--tile", "18446744073709551616", "16 to 65520"},
                                         {"--tile", "+-32", "16 to 65520"},
                                         {"--scale", "4294967296", "0 to 4294967295"},
                                         {"--scale", "-1", "0 to 4294967295"},
                                         {"--scale", "2x", "0 to 4294967295"},
                                         {"--threads", "+", "1 to 1024"},
                                         {"--threads", "-4", "1 to 1024"},
                                         {"--threads", " 4", "1 to 1024"}}) {
    const ParseOutcome p = Parse({"missing.ecw", c.option, c.value, "out.tif"});
    EXPECT_FALSE(p.options);
    EXPECT_FALSE(p.help);
    // The range shown for --scale starts at 0, although 0 is refused later with a message of its
    // own.
    EXPECT_EQ(p.message, std::string("error: ") + c.option + " must be a whole number from " + c.range + " (not \"" +
                             c.value + "\")\n" + UsageText())
        << c.option << " " << c.value;
  }
}

TEST(CommandLine, AcceptedValues) {
  // The second --tile replaces the first, and flags and options may stand between the two names.
  auto p = Parse({"--tile", "16", "in.ecw", "--progress", "out.tif", "--tile", "+32", "--scale", "1024"});
  ASSERT_TRUE(p.options);
  EXPECT_EQ(p.options->tile_size, 32u);
  EXPECT_EQ(p.options->scale, 1024u);
  EXPECT_TRUE(p.options->progress);
  EXPECT_EQ(p.options->input, "in.ecw");
  EXPECT_EQ(*p.options->output, "out.tif");
  // 65520 is 4095 * 16, the largest size allowed; the next multiple, 65536, is refused in
  // OptionMessages.
  EXPECT_EQ(Parse({"a", "b", "--tile", "65520"}).options->tile_size, 65520u);

  struct Compress {
    const char* value;
    TileCompression::Kind kind;
    int quality;
    uint32_t level;
  };
  using K = TileCompression::Kind;
  // The member that does not belong to the chosen kind keeps its default, 87 or 6. "jpeg:" counts
  // as no quality given, a plus sign is allowed, and the text after "none:" is not read.
  for (const Compress& c : std::vector<Compress>{{"jpeg", K::Jpeg, 87, 6},
                                                 {"jpeg:", K::Jpeg, 87, 6},
                                                 {"jpeg:+95", K::Jpeg, 95, 6},
                                                 {"jpeg:100", K::Jpeg, 100, 6},
                                                 {"deflate", K::Deflate, 87, 6},
                                                 {"deflate:0", K::Deflate, 87, 0},
                                                 {"deflate:9", K::Deflate, 87, 9},
                                                 {"none:9", K::None, 87, 6}}) {
    auto o = Parse({"a", "b", "--compress", c.value}).options;
    ASSERT_TRUE(o) << c.value;
    EXPECT_EQ(o->compression.kind, c.kind) << c.value;
    EXPECT_EQ(o->compression.jpeg_quality, c.quality) << c.value;
    EXPECT_EQ(o->compression.deflate_level, c.level) << c.value;
  }
  auto r = Parse({"a", "b", "--region", "10,20,30,40"}).options;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->region->x, 10u);
  EXPECT_EQ(r->region->h, 40u);
  // With --info a second name and conversion options are still parsed and kept, though one name is
  // enough.
  auto info = Parse({"--info", "a.ecw", "b.tif", "--threads", "64"}).options;
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->info);
  EXPECT_EQ(*info->threads, 64u);
  EXPECT_TRUE(Parse({"--info", "a.ecw"}).options);
  // A value is taken whatever it looks like.
  EXPECT_EQ(Parse({"a", "b", "--compress", "--info"}).message, UsageText());
}

TEST(CommandLine, Doubles) {
  EXPECT_EQ(FormatDouble(1), "1");
  EXPECT_EQ(FormatDouble(-1), "-1");
  EXPECT_EQ(FormatDouble(0.5), "0.5");
  EXPECT_EQ(FormatDouble(1234567.25), "1234567.25");
  EXPECT_EQ(FormatDouble(0.1), "0.1");
  EXPECT_EQ(FormatDouble(1e20), "100000000000000000000");
  // Six zeros follow the point before the digits 15; the general format would switch to an
  // exponent for a value this small.
  EXPECT_EQ(FormatDouble(1.5e-7), "0.00000015");
}

TEST(CommandLine, InfoLines) {
  CodestreamHeader h;
  h.version = 2;
  h.width = 1000;
  h.height = 800;
  h.band_count = 3;
  h.colour_model = ColourModel::Rgb;
  h.stage_count = 1;
  h.block_width = 64;
  h.block_height = 64;
  h.target_ratio = 10;
  h.cell_size_x = 0.5;
  h.cell_size_y = -0.5;
  h.units = 1;
  h.origin_x = 1234567.25;
  h.origin_y = 0;
  h.datum = "WGS84";
  // An empty projection still gives its line: the 11 characters of the label and 7 blanks.
  h.projection = "";
  // Width, height, blocks across and down, then bin sizes. With 64-pixel blocks, 500 / 64 rounds
  // up to 8 and 400 / 64 to 7; HeaderInfoText prints the numbers as given and does not derive
  // them.
  h.stages.push_back({500, 400, 8, 7, {12, 9, 9}});
  EXPECT_EQ(HeaderInfoText(h),
            "ECW version:      2\n"
            "Size:             1000 x 800\n"
            "Bands:            3\n"
            "Format:           Rgb\n"
            "Levels:           1\n"
            "Block size:       64 x 64\n"
            "Target ratio:     10:1\n"
            "Cell size:        0.5 x -0.5 (units 1)\n"
            "Origin:           1234567.25, 0\n"
            "Datum:            WGS84\n"
            "Projection:       \n"
            "  level  0:     500 x     400  blocks     8 x     7  binsizes [12, 9, 9]\n");
}

TEST(Conversion, WorkSplit) {
  // Workers: the request, at most one a strip; jobs: four a worker, at most one a strip.
  struct Case {
    std::optional<uint64_t> requested;
    uint64_t strips, threads, jobs;
  };
  // 64 workers for 3 strips drop to 3, and their 12 jobs drop to 3 as well. Two workers for 100
  // strips get 8 jobs; four workers for 13 strips would get 16 and are held to 13.
  for (const Case& c : std::vector<Case>{{64, 3, 3, 3},
                                         {2, 100, 2, 8},
                                         {3, 10, 3, 10},
                                         {1, 1, 1, 1},
                                         {4, 13, 4, 13},
                                         {5, 40, 5, 20}}) {
    const WorkSplit split = SplitWork(c.requested, c.strips);
    EXPECT_EQ(split.threads, c.threads) << *c.requested << " threads, " << c.strips << " strips";
    EXPECT_EQ(split.jobs, c.jobs) << *c.requested << " threads, " << c.strips << " strips";
  }
  // Without a request the number depends on the machine; a single strip makes the result fixed.
  EXPECT_EQ(SplitWork(std::nullopt, 1).threads, 1u);
}

TEST(Conversion, EpsgFromNames) {
  struct Case {
    const char* datum;
    const char* projection;
    std::optional<uint16_t> code;
  };
  // The UTM codes add the zone to a base for the datum and hemisphere: 32600 + 32, 32700 + 60,
  // 26900 + 11, 28300 + 55, 23000 + 32. Zones 0 and 61 give none. The datum name is
  // case-sensitive, the epsg: prefix is not. A code next to RAW is taken, but one next to NUTM32
  // is refused, as are epsg:1 and epsg:99999.
  for (const Case& c : std::vector<Case>{{"WGS84", "NUTM32", 32632},
                                         {"WGS84", "SUTM60", 32760},
                                         {"WGS84", "NUTM61", std::nullopt},
                                         {"WGS84", "NUTM", std::nullopt},
                                         {"WGS84", "NUTM0", std::nullopt},
                                         {"WGS84", "GEODETIC", 4326},
                                         {"wgs84", "GEODETIC", std::nullopt},
                                         {"RAW", "RAW", std::nullopt},
                                         {"NAD83", "NUTM11", 26911},
                                         {"NAD83", "SUTM11", std::nullopt},
                                         {"NAD27", "GEODETIC", 4267},
                                         {"GDA94", "SUTM55", 28355},
                                         {"ED50", "NUTM32", 23032},
                                         {"NAD83", "L2CAL6M", 26946},
                                         {"NAD83", "L2CAL7M", std::nullopt},
                                         {"NAD27", "L2CAL6M", std::nullopt},
                                         {"epsg:26946", "epsg:26946", 26946},
                                         {"RAW", "EPSG:32633", 32633},
                                         {"epsg:4326", "RAW", 4326},
                                         {"epsg:4326", "NUTM32", std::nullopt},
                                         {"RAW", "epsg:99999", std::nullopt},
                                         {"RAW", "epsg:1", std::nullopt},
                                         {"MARS2000", "GEODETIC", std::nullopt}}) {
    CodestreamHeader h;
    h.datum = c.datum;
    h.projection = c.projection;
    EXPECT_EQ(DeriveEpsgCode(h), c.code) << c.datum << " " << c.projection;
  }
  CodestreamHeader h;
  h.datum = "WGS84";
  h.projection = "NUTM32";
  // A code already in the header wins over the names, which alone would give 32632.
  h.epsg = 3857;
  EXPECT_EQ(DeriveEpsgCode(h), 3857);
}

// Every code the name tables can give is the system the names describe, as the
// EPSG registry has it: the UTM zone and hemisphere of NUTMzz / SUTMzz on the
// datum's own latitude/longitude system, and GEODETIC a geographic one.
TEST(Conversion, NameTablesAgreeWithTheRegistry) {
  // Counts the pairs compared, because pairs without a code are skipped and empty tables would
  // pass unnoticed. A datum with all 60 zones in both hemispheres adds 120, so one datum alone
  // cannot reach the bound below.
  int checked = 0;
  for (const char* datum : {"WGS84", "WGS72", "NAD83", "NAD27", "ED50", "ETRS89", "GDA94", "GDA2020", "AGD66",
                            "AGD84", "NZGD2000"}) {
    const std::optional<EpsgCrs> geodetic = CrsFromNames(datum, "GEODETIC");
    ASSERT_TRUE(geodetic) << datum;
    EXPECT_TRUE(geodetic->geographic);
    OGRSpatialReference geographic;
    ASSERT_EQ(geographic.importFromEPSG(geodetic->code), OGRERR_NONE) << datum;
    EXPECT_TRUE(geographic.IsGeographic()) << datum;
    // 0 and 61 lie just outside the 60 UTM zones; a code returned for 61 would fail the zone
    // comparison.
    for (int zone = 0; zone <= 61; ++zone)
      for (const char* hemisphere : {"NUTM", "SUTM"}) {
        const std::string name = hemisphere + std::to_string(zone);
        const std::optional<EpsgCrs> crs = CrsFromNames(datum, name);
        if (!crs) continue;
        ++checked;
        EXPECT_FALSE(crs->geographic);
        OGRSpatialReference srs;
        ASSERT_EQ(srs.importFromEPSG(crs->code), OGRERR_NONE) << datum << " " << name;
        // -1 matches neither hemisphere, so a call that leaves it unset fails the comparison
        // below.
        int north = -1;
        EXPECT_EQ(srs.GetUTMZone(&north), zone) << datum << " " << name << " EPSG:" << crs->code;
        EXPECT_EQ(north, hemisphere[0] == 'N') << datum << " " << name;
        // Reads the code of the geographic system under the projected one, which catches a right
        // zone on a wrong datum.
        EXPECT_STREQ(srs.GetAuthorityCode("GEOGCS"), std::to_string(geodetic->code).c_str()) << datum << " " << name;
      }
  }
  EXPECT_GT(checked, 200);  // the tables were walked, not skipped
}

}  // namespace
}  // namespace lumetra::tilewave
