/*
 * Checks the reader's report list through its public calls: the cap and its marker, the joining of
 * two lists, the cutting of long messages and the one-line text. Messages numbered from n0 let a
 * test tell by position which report was kept.
 */
#include "document/reader_diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dwgforge {
namespace {

TEST(ReaderDiagnostics, KeepsAtMost999ReportsAndOneLimitMarker) {
  // The three counts stand just below the limit, on it and far past it. Only the first leaves a
  // list without a marker.
  for (std::size_t pushes : {999u, 1000u, 5000u}) {
    ReaderDiagnostics list;
    for (std::size_t i = 0; i < pushes; ++i) {
      ReaderDiagnostic d = ReaderDiagnostic::make("record-decode-failed", kStageRecords, "n" + std::to_string(i));
      // The reports carry a handle, so that the check below for a marker without one would catch a
      // marker made from the replaced report.
      d.handle = i + 1;
      list.push(std::move(d));
    }
    const auto& e = list.entries();
    ASSERT_EQ(e.size(), std::min<std::size_t>(pushes, 1000)) << pushes;
    if (pushes < 1000) {
      // Numbering starts at n0, so the 999th report is n998.
      EXPECT_EQ(e.back().message, "n998");
      continue;
    }
    const ReaderDiagnostic& marker = e.back();
    EXPECT_EQ(marker.code, "diagnostic-limit-reached");
    EXPECT_EQ(marker.stage, 5);
    EXPECT_EQ(marker.message, "Additional reader diagnostics were omitted after the safety limit");
    EXPECT_FALSE(marker.offset || marker.handle || marker.section || marker.offset_unit || marker.record_type);
    EXPECT_EQ(e[998].message, "n998");  // the 1000th report is the one replaced
  }
}

// A read that raised diagnostics of its own before the build keeps them, and the
// build's list, bounded by its own pushes, follows them whole: none of the build's
// reports gives way to the read's, and its limit marker stays the last entry.
TEST(ReaderDiagnostics, AppendedBuildListFollowsWhole) {
  // The build list is 999 reports and a marker whatever was read before. With 999 read reports the
  // joined list has 1999 entries, which shows that append does not apply the limit.
  for (std::size_t before : {0u, 3u, 999u}) {
    ReaderDiagnostics read, build;
    for (std::size_t i = 0; i < before; ++i) read.push(ReaderDiagnostic::make("header-decode-failed", kStageHeader, "h"));
    for (std::size_t i = 0; i < 1500; ++i) {
      build.push(ReaderDiagnostic::make("record-decode-failed", kStageRecords, "n" + std::to_string(i)));
    }
    read.append(build);
    const auto& e = read.entries();
    ASSERT_EQ(e.size(), before + 1000u) << before;
    EXPECT_EQ(e.back().code, "diagnostic-limit-reached") << before;
    EXPECT_EQ(std::count_if(e.begin(), e.end(), [](const ReaderDiagnostic& d) { return d.code == "diagnostic-limit-reached"; }),
              1)
        << before;
    // Index before + 998 is the build's last real report, right ahead of its marker.
    EXPECT_EQ(e[before + 998].message, "n998") << before;
    if (before != 0) EXPECT_EQ(e[before - 1].code, "header-decode-failed") << before;
  }
  ReaderDiagnostics small, more;
  small.push(ReaderDiagnostic::make("classes-decode-failed", kStageClasses, "c"));
  more.push(ReaderDiagnostic::make("record-read-failed", kStageRecords, "r"));
  small.append(more);
  ASSERT_EQ(small.entries().size(), 2u);
  EXPECT_EQ(small.entries()[1].message, "r");
}

TEST(ReaderDiagnostics, MessagesAreCutByCharactersNotBytes) {
  const std::string mark = "\u2026 [message truncated]";
  std::string greek;
  // Each alpha takes two bytes in UTF-8, so this text is 2000 characters in 4000 bytes. A cut
  // counted in bytes would shorten it, yet it has to come back whole.
  for (int i = 0; i < 2000; ++i) greek += "\u03B1";
  struct Case {
    std::string message;
    std::string stored;
  } cases[] = {
      {std::string(2000, 'x'), std::string(2000, 'x')},
      {std::string(2001, 'x'), std::string(2000, 'x') + mark},
      {greek, greek},
      {greek + "\u03B2", greek + mark},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReaderDiagnostic::make("c", 1, c.message).message, c.stored) << c.message.size();
  }
  // The ellipsis takes three bytes and the rest of the mark twenty.
  EXPECT_EQ(mark.size(), 23u);
}

TEST(ReaderDiagnostics, DescribeNamesWhereTheProblemLies) {
  ReaderDiagnostic d = ReaderDiagnostic::make("record-read-failed", 5, "Could not read record");
  EXPECT_EQ(describe_diagnostic(d), "record-read-failed stage=5: Could not read record");
  d.section = "AcDb:AcDbObjects";
  d.offset = 96;
  d.offset_unit = "object-section-byte";
  // 255 has to print as FF, in capitals and without padding.
  d.handle = 255;
  d.record_type = "-3";
  EXPECT_EQ(describe_diagnostic(d),
            "record-read-failed stage=5 section=AcDb:AcDbObjects offset=96 (object-section-byte) handle=0xFF type=-3: "
            "Could not read record");
  // A report with a text line but no handle: line= follows the offset, and handle= is left out.
  ReaderDiagnostic x = ReaderDiagnostic::make("section-read-failed", kStageSections, "Error reading ENTITIES section");
  x.section = "ENTITIES";
  x.offset = 120;
  x.offset_unit = "file-byte";
  x.second_position = 31;
  x.record_type = "LINE";
  EXPECT_EQ(describe_diagnostic(x),
            "section-read-failed stage=6 section=ENTITIES offset=120 (file-byte) line=31 type=LINE: "
            "Error reading ENTITIES section");
}

}  // namespace
}  // namespace dwgforge
