// The vertex order check of R13 to R2000 polylines: chains that agree with the
// listed records, run in another order, break off or cover only part of them; the
// notification's lists cut at eight handles; and an AutoCAD 2000 drawing of the
// corpus reports its polylines.
#include "io/dwg/polyline_order.h"

#include <gtest/gtest.h>

#include <map>

#include "io/dwg/record_test_support.h"

namespace dwgforge::io::dwg {
namespace {

// The verdict of each chain, and the vertices the polyline keeps in their order: an
// agreeing or differing chain orders them, a chain that loops, breaks or misses a
// record leaves them as read (all of them, once each).
TEST(DwgPolylineOrder, VerdictOfTheChainAndTheVerticesKept) {
  using V = PolylineOrderVerdict;
  struct Case {
    const char* what;
    std::vector<Handle> records;
    std::map<Handle, Handle> links;
    Handle first, last;
    PolylineOrderVerdict want;
    std::vector<Handle> kept;
  };
  const Case cases[] = {
      {"chain in handle order", {0x30, 0x31, 0x32}, {{0x30, 0x31}, {0x31, 0x32}}, 0x30, 0x32, V::Agree, {0x30, 0x31, 0x32}},
      {"chain in another order", {0x30, 0x31, 0x32}, {{0x30, 0x32}, {0x32, 0x31}}, 0x30, 0x31, V::Differ,
       {0x30, 0x32, 0x31}},
      {"second link back to the first", {0x30, 0x31, 0x32}, {{0x30, 0x31}, {0x31, 0x30}}, 0x30, 0x32, V::NoChain,
       {0x30, 0x31, 0x32}},
      {"chain covers two of three", {0x32, 0x30, 0x31}, {{0x30, 0x31}}, 0x30, 0x31, V::NoChain, {0x32, 0x30, 0x31}},
      {"a zero link", {0x31, 0x30}, {{0x30, 0}}, 0x30, 0x31, V::NoChain, {0x31, 0x30}},
      {"a missing record", {0x30, 0x31}, {}, 0x30, 0x31, V::NoChain, {0x30, 0x31}},
      {"no vertices and no chain", {}, {}, 0, 0, V::Agree, {}},
      {"no vertices but a chain", {}, {}, 0x30, 0x30, V::NoChain, {}},
  };
  for (const Case& c : cases) {
    auto next = [&](Handle h) -> std::optional<Handle> {
      auto it = c.links.find(h);
      return it == c.links.end() ? std::nullopt : std::optional<Handle>(it->second);
    };
    std::vector<Handle> walk;
    const PolylineOrderVerdict got = polyline_order_verdict(c.records, c.first, c.last, next, &walk);
    EXPECT_EQ(got, c.want) << c.what;
    if (got == V::NoChain) walk.clear();
    std::vector<Handle> kept;
    for (std::size_t i : placed_vertex_order(c.records, walk)) kept.push_back(c.records[i]);
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

// A polyline's own list orders its vertex records only when it lists each of them.
TEST(DwgPolylineOrder, VerticesInTheOrderOfTheirList) {
  struct Listed {
    const char* what;
    std::vector<Handle> records, list, want;
  };
  const Listed lists[] = {
      {"listed in another order", {0x30, 0x31, 0x32}, {0x32, 0x30, 0x31}, {0x32, 0x30, 0x31}},
      {"a record the list lacks", {0x30, 0x31, 0x32}, {0x32, 0x30}, {0x30, 0x31, 0x32}},
      {"a handle listed twice takes its later place", {0x30, 0x31}, {0x30, 0x31, 0x30}, {0x31, 0x30}},
      {"an empty list", {0x31, 0x30}, {}, {0x31, 0x30}},
  };
  for (const Listed& c : lists) {
    std::vector<Handle> got;
    for (std::size_t i : placed_vertex_order(c.records, c.list)) got.push_back(c.records[i]);
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(DwgPolylineOrder, NotificationText) {
  PolylineOrderTally t;
  EXPECT_EQ(polyline_order_notification(t),
            "QV3D-R2000-POLYLINE-ORDER agree=0 differ=0 nochain=0 differ_handles= nochain_handles=");
  t.add(0x2A, PolylineOrderVerdict::Agree);
  t.add(0xB7, PolylineOrderVerdict::Differ);
  for (Handle h = 1; h <= 10; ++h) t.add(h, PolylineOrderVerdict::NoChain);
  EXPECT_EQ(polyline_order_notification(t),
            "QV3D-R2000-POLYLINE-ORDER agree=1 differ=1 nochain=10 differ_handles=B7 nochain_handles=1,2,3,4,5,6,7,8");
}

// A read of an AutoCAD 2000 drawing reports the check once; one of 2004 reports none.
TEST(DwgPolylineOrder, ReportedForAutoCad2000Drawings) {
  LUMETRA_REQUIRE_SHARED(r2000, "data/dwg/libredwg/example_2000.dwg");
  LUMETRA_REQUIRE_SHARED(r2004, "data/dwg/libredwg/example_2004.dwg");
  auto markers = [](const std::filesystem::path& path) {
    const std::optional<CadDocument> doc = testing::read_dwg_file(path);
    std::vector<std::string> out;
    if (!doc) return out;
    for (const auto& n : doc->notifications.entries())
      if (n.message.rfind(kPolylineOrderMarker, 0) == 0) out.push_back(n.message);
    return out;
  };
  const std::vector<std::string> found = markers(r2000);
  ASSERT_EQ(found.size(), 1u);
  // The drawing's polylines chain their vertices in handle order.
  EXPECT_NE(found[0].find(" differ=0 nochain=0 "), std::string::npos) << found[0];
  EXPECT_EQ(found[0].find(" agree=0 "), std::string::npos) << found[0];
  EXPECT_TRUE(markers(r2004).empty());
}

}  // namespace
}  // namespace dwgforge::io::dwg
