// The AutoCAD 2000 polyline-order judgement: the reader's marker read back, its
// counts refused when they are not numbers, the failure naming what could not be
// confirmed; and a corpus drawing whose polylines are confirmed.
#include "tools/dwgsmith/polyline_order_check.h"

#include <gtest/gtest.h>

#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"

namespace dwgsmith {
namespace {

// The judgement looks only at the message text of an entry, so one first argument to push serves
// for all of them.
dwgforge::NotificationLog log_of(std::initializer_list<std::string> texts) {
  dwgforge::NotificationLog log;
  for (const std::string& t : texts) log.push(2, t);
  return log;
}

TEST(DwgsmithPolylineOrder, MarkerValues) {
  // The item "differ_handles=1,2" comes first but has "_" where "=" must follow the key, so the
  // search goes on to "differ=3".
  EXPECT_EQ(find_marker_value(" differ_handles=1,2 differ=3", "differ"), std::optional<std::string>("3"));
  // A key with nothing after "=" gives an empty string, which differs from the absent value of a
  // bare "agree" below.
  EXPECT_EQ(find_marker_value("agree=", "agree"), std::optional<std::string>(""));
  EXPECT_EQ(find_marker_value("agree=\u3000x", "agree"), std::optional<std::string>(""));  // Unicode white space
  EXPECT_EQ(find_marker_value("agree", "agree"), std::nullopt);
  EXPECT_EQ(find_marker_value("a agree=12", "agree"), std::optional<std::string>("12"));
}

TEST(DwgsmithPolylineOrder, Judgement) {
  // The marker is spelled out here, not taken from the reader's constant, so changing the constant
  // alone makes these cases fail.
  const std::string m = "QV3D-R2000-POLYLINE-ORDER";
  // The counts stand in another order than in the cases below, since they are found by key and not
  // by position.
  auto count = check_r2000_polyline_order(log_of({m + " nochain=0 differ=0 agree=12"}));
  ASSERT_TRUE(std::holds_alternative<std::uint64_t>(count));
  EXPECT_EQ(std::get<std::uint64_t>(count), 12u);
  // The total in the reason is 2 + 1 = 3; the one confirmed polyline is left out of it.
  auto both = check_r2000_polyline_order(
      log_of({m + " agree=1 differ=2 nochain=1 differ_handles=2A,2B nochain_handles=3C"}));
  ASSERT_TRUE(std::holds_alternative<ConversionFailure>(both));
  const ConversionFailure& f = std::get<ConversionFailure>(both);
  EXPECT_EQ(f.phase, "version");
  EXPECT_EQ(f.exit_code, 7);
  EXPECT_EQ(f.reason,
            "DWG AutoCAD 2000: the vertex order of 3 polylines cannot be confirmed: 2 with vertices in another order "
            "than their handles (handles 2A,2B); 1 whose vertex chain does not hold exactly their vertices (handles 3C) "
            "(save it as 2004 and import again)");
  // With differ at 0 the first clause is dropped, and the "; " separator with it.
  auto nochain = check_r2000_polyline_order(log_of({m + " agree=1 differ=0 nochain=1 nochain_handles=3C"}));
  EXPECT_EQ(std::get<ConversionFailure>(nochain).reason,
            "DWG AutoCAD 2000: the vertex order of 1 polylines cannot be confirmed: 1 whose vertex chain does not hold "
            "exactly their vertices (handles 3C) (save it as 2004 and import again)");
  // Markers whose counts are not numbers are passed over; a later good one decides.
  const std::string unchecked =
      "DWG AutoCAD 2000: the polyline vertex order was not checked by the reader (save it as 2004 and import again)";
  // These are an empty value, a sign that is not accepted, a plus without digits, a letter, and a
  // number above the 64-bit maximum of 18446744073709551615.
  for (const char* agree : {"", "-1", "+", "x1", "99999999999999999999"}) {
    auto skipped = check_r2000_polyline_order(log_of({m + " agree=" + agree + " differ=0 nochain=0"}));
    ASSERT_TRUE(std::holds_alternative<ConversionFailure>(skipped)) << agree;
    EXPECT_EQ(std::get<ConversionFailure>(skipped).reason, unchecked) << agree;
  }
  auto later = check_r2000_polyline_order(log_of({m + " agree=x differ=0 nochain=0", m + " agree=+4 differ=0 nochain=0"}));
  EXPECT_EQ(std::get<std::uint64_t>(later), 4u);
  // A log without entries ends in the same reason as one whose markers were all passed over.
  EXPECT_EQ(std::get<ConversionFailure>(check_r2000_polyline_order(log_of({}))).reason, unchecked);
}

// LibreDWG's example_2000.dwg (shared/data/dwg/SOURCES.md, item 3) holds two
// polylines whose vertices chain in handle order.
TEST(DwgsmithPolylineOrder, AutoCad2000DrawingConverts) {
  LUMETRA_REQUIRE_SHARED(dwg, "data/dwg/libredwg/example_2000.dwg");
  TestFolder dir;
  // This runs the whole command, so it covers the reader writing the marker as well as the
  // judgement reading it.
  const Outcome converted = run_converter({"dwgsmith", "dwg2dxf", dwg.string(), (dir / "out.dxf").string()});
  // The streamed message is evaluated only when the assertion fails, so std::get is not asked for
  // a failure the outcome does not hold.
  ASSERT_TRUE(std::holds_alternative<std::string>(converted)) << std::get<ConversionFailure>(converted).reason;
  EXPECT_NE(std::get<std::string>(converted).find(" r2000_polylines_confirmed=2"), std::string::npos)
      << std::get<std::string>(converted);
}

}  // namespace
}  // namespace dwgsmith
