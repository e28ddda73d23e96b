// A constraint group record written bit by bit, read into its pairs, and those pairs
// read as the group a DXF file would give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/dwg/assoc_value_records.h"
#include "io/dwg/bit_writer.h"
#include "io/dwg/object_readers.h"
#include "io/dwg/record_streams_test_support.h"
#include "io/dxf/reader/assoc_object_reader.h"

namespace dwgforge::io::dwg {
namespace {

// The group: an action without parameters, the plane, one owned object, then a root
// and three named nodes (a point without geometry, a parallel and a vertical
// constraint). The entry list counts one entry more than the nodes; the reader takes
// no more entries than nodes. With `root_links_unheld`, the root's connection count is
// one the record cannot hold, and no connection follows it. The entries carry
// `entry_flags`; with `no_entries` the entry list is empty, and so the root stands alone.
struct GroupShape {
  bool root_links_unheld = false;
  std::vector<bool> entry_flags = {false, false, false};
  bool no_entries = false;
  std::int32_t entries_counted = 4;
};
void write_group(BitWriter& w, BitWriter& h, DwgVersion v, const GroupShape& shape = {}) {
  const bool root_links_unheld = shape.root_links_unheld;
  w.write_bit_short(2);  // action version
  w.write_bit_long(0);
  h.write_handle(4, 0);
  h.write_handle(3, 0);
  w.write_bit_long(1), w.write_bit_long(0);
  w.write_bit_long(0);  // dependencies
  w.write_bit_short(0);
  w.write_bit_long(0);  // parameters
  w.write_bit_short(0);
  w.write_bit_long(0);  // value parameters
  w.write_bit_long(3);  // group version
  w.write_bit(true);
  w.write_3bit_double({1, 2, 3});
  w.write_3bit_double({1, 0, 0});
  w.write_3bit_double({0, 1, 0});
  h.write_handle(3, 0x2A);
  w.write_bit_long(1);
  h.write_handle(3, 0x2B);
  w.write_bit_long(3);  // named nodes
  w.write_bit_long(1);  // root id
  if (root_links_unheld) {
    w.write_bit_long(1000000);
  } else {
    w.write_bit_long(2), w.write_bit_long(2), w.write_bit_long(3);
  }
  w.write_bit(true);
  w.write_bit_long(3);
  for (const char* name : {"AcConstrainedPoint", "AcParallelConstraint", "AcVerticalConstraint"}) w.write_text(name);
  if (shape.no_entries) {
    w.write_bit_long(0);
    return;
  }
  w.write_bit_long(shape.entries_counted);  // as many entries as the nodes are stored
  for (std::int32_t i = 1; i <= 3; ++i) {
    w.write_bit(shape.entry_flags[static_cast<std::size_t>(i - 1)]);
    w.write_bit_long(i);
    w.write_bit_long(10 + i);
  }
  auto node = [&](std::int32_t id, std::uint8_t flag) {
    w.write_bit_long(id);
    if (v < DwgVersion::AC1027) w.write_byte(flag);
    w.write_bit_long(1), w.write_bit_long(1);
    if (v >= DwgVersion::AC1027) w.write_byte(flag);
  };
  node(0, 1);  // takes the entry's id
  h.write_handle(5, 0);
  w.write_bit_long(7);  // no geometry: no point follows
  node(12, 0);
  w.write_bit_long(5), w.write_bit(true), w.write_bit(false);
  node(13, 0);
  w.write_bit_long(6), w.write_bit(false), w.write_bit(true);
  w.write_bit_long(-4);  // the vertical constraint's datum
}

TEST(DwgConstraintGroup, NodesByNameTableAndVersion) {
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    testing::SplitStreams s(v);
    write_group(s.data, s.handles, v);
    s.read();
    BitReader& r = *s.d;
    BitReader& hr = *s.h;
    ObjectBody body{r, hr, v, 0x100, s.data_bits, nullptr};
    DxfPairs pairs;
    read_object_body("ACDBASSOC2DCONSTRAINTGROUP", body, pairs);
    ASSERT_FALSE(r.failed() || hr.failed() || body.not_kept)
        << static_cast<int>(v) << " " << r.first_error().value_or("") << " " << hr.first_error().value_or("");
    EXPECT_EQ(r.position(), s.data_bits) << static_cast<int>(v);
    EXPECT_EQ(hr.position(), s.handle_bits) << static_cast<int>(v);

    const io::dxf::SubclassPairList list(pairs.begin(), pairs.end());
    const AssocObject o = io::dxf::assoc_object_of("ACDBASSOC2DCONSTRAINTGROUP",
                                                   io::dxf::gather_subclass_object(list, 0x100), v);
    const auto* g = std::get_if<AssocConstraintGroup>(&o.data);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->version, 3);
    EXPECT_EQ(g->flag, 1);
    EXPECT_EQ(g->plane_origin, (Vector3{1, 2, 3}));
    EXPECT_EQ(g->owned_object_handle, Handle{0x2A});
    EXPECT_EQ(g->owned_handles, std::vector<Handle>{0x2B});
    ASSERT_EQ(g->nodes.size(), 4u);
    EXPECT_EQ(g->nodes[0].node_id, 1u);
    EXPECT_EQ(g->nodes[0].connections, (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(g->nodes[0].flag, 1);
    const AssocConstraintNode& point = g->nodes[1];
    EXPECT_EQ(point.class_name, "AcConstrainedPoint");
    EXPECT_EQ(point.node_id, 11u);
    EXPECT_EQ(point.flag, 1);
    EXPECT_EQ(point.connections, std::vector<std::uint32_t>{1});
    const auto* p = std::get_if<ConstrainedPoint>(&point.data);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->geometry_id, 7u);
    EXPECT_FALSE(p->point);
    const auto* parallel = std::get_if<ConstraintDirection>(&g->nodes[2].data);
    ASSERT_NE(parallel, nullptr);
    EXPECT_EQ(parallel->value_id, 5u);
    EXPECT_FALSE(parallel->datum_value);
    const auto* vertical = std::get_if<ConstraintDirection>(&g->nodes[3].data);
    ASSERT_NE(vertical, nullptr);
    EXPECT_EQ(g->nodes[3].node_id, 13u);
    EXPECT_EQ(vertical->flag_2, 1);
    EXPECT_EQ(vertical->datum_value, -4);
  }
}

// A connection count the record cannot hold is an empty list with a note; the group
// reads on from the bits after it and keeps every node. Only as many entries as nodes
// are read, so an entry count above the nodes' that the record's bits could not hold as
// entries is no fault: every node keeps its entry.
TEST(DwgConstraintGroup, CountTheRecordCannotHoldReadsOn) {
  struct Case {
    DwgVersion v;
    GroupShape shape;
    const char* note;  // the one note expected, or none
  };
  for (const Case& c : {Case{DwgVersion::AC1032, {.root_links_unheld = true}, "Invalid DWG array count 1000000: "},
                        Case{DwgVersion::AC1018, {.entries_counted = 200}, nullptr}}) {
    SCOPED_TRACE(c.note != nullptr ? c.note : "entries above the nodes");
    const DwgVersion v = c.v;
    testing::SplitStreams s(v);
    write_group(s.data, s.handles, v, c.shape);
    s.read();
    auto [notes, pairs, not_kept] = testing::read_noted_body(s, "ACDBASSOC2DCONSTRAINTGROUP");
    ASSERT_FALSE(s.d->failed() || s.h->failed() || not_kept) << s.d->first_error().value_or("");
    EXPECT_EQ(s.d->position(), s.data_bits);
    ASSERT_EQ(notes.size(), c.note != nullptr ? 1u : 0u);
    if (c.note != nullptr) EXPECT_TRUE(notes[0].starts_with(c.note)) << notes[0];
    const io::dxf::SubclassPairList list(pairs.begin(), pairs.end());
    const AssocObject o = io::dxf::assoc_object_of("ACDBASSOC2DCONSTRAINTGROUP",
                                                   io::dxf::gather_subclass_object(list, 0x100), v);
    const auto* g = std::get_if<AssocConstraintGroup>(&o.data);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->nodes.size(), 4u);
    EXPECT_EQ(g->nodes[0].connections.empty(), c.shape.root_links_unheld);
    EXPECT_EQ(g->nodes[0].flag, 1);
    EXPECT_EQ(g->nodes[3].class_name, "AcVerticalConstraint");
    ASSERT_NE(std::get_if<ConstraintDirection>(&g->nodes[3].data), nullptr);
    EXPECT_EQ(std::get<ConstraintDirection>(g->nodes[3].data).datum_value, -4);
  }
}

TEST(DwgConstraintGroup, TruncatedRecordFails) {
  const DwgVersion v = DwgVersion::AC1018;
  BitWriter w(v), h(v);
  write_group(w, h, v);
  std::vector<std::uint8_t> d = w.take(), hd = h.take();
  // The record cut in half: the reader stops with a stream failure,
  // never reading past the data.
  d.resize(d.size() / 2);
  BitReader r(d.data(), d.size(), v), hr(hd.data(), hd.size(), v);
  ObjectBody body{r, hr, v, 0x100, 8 * d.size(), nullptr};
  DxfPairs pairs;
  read_object_body("ACDBASSOC2DCONSTRAINTGROUP", body, pairs);
  EXPECT_TRUE(r.failed());
}

// A record that ends inside its entry list or its nodes still gives every node its
// entries count: those the data holds as read, the others from zero bits.
TEST(DwgConstraintGroup, RecordEndingInsideTheNodesKeepsEveryCountedNode) {
  const DwgVersion v = DwgVersion::AC1018;
  BitWriter w(v), h(v);
  write_group(w, h, v);
  const std::vector<std::uint8_t> whole = w.take(), hd = h.take();
  std::size_t cuts_with_nodes = 0;
  for (std::size_t size = whole.size() / 2; size < whole.size(); ++size) {
    std::vector<std::uint8_t> d(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    BitReader r(d.data(), d.size(), v), hr(hd.data(), hd.size(), v);
    ObjectBody body{r, hr, v, 0x100, 8 * d.size(), nullptr};
    DxfPairs pairs;
    read_object_body("ACDBASSOC2DCONSTRAINTGROUP", body, pairs);
    const io::dxf::SubclassPairList list(pairs.begin(), pairs.end());
    const AssocObject o = io::dxf::assoc_object_of("ACDBASSOC2DCONSTRAINTGROUP",
                                                   io::dxf::gather_subclass_object(list, 0x100), v);
    const auto* g = std::get_if<AssocConstraintGroup>(&o.data);
    ASSERT_NE(g, nullptr) << size;
    if (g->nodes.size() <= 1) continue;  // cut before the entry count
    ++cuts_with_nodes;
    ASSERT_EQ(g->nodes.size(), 4u) << "cut at byte " << size;
    EXPECT_EQ(g->nodes[0].node_id, 1u) << size;
  }
  EXPECT_GT(cuts_with_nodes, 2u);
}

// The entries' flags and a root with no entry after it have no place in the pairs: they
// are kept beside them (the pairs stay those of a group without them, as a DXF file
// holds it) and written back into a DWG file of the other node layout.
TEST(DwgConstraintGroup, EntryFlagsAndLoneRootSurviveAWriteOfAnotherVersion) {
  struct Read {
    DxfPairs pairs;
    std::optional<DwgOnlyFields> kept;
  };
  auto read = [](testing::SplitStreams& s) {
    s.read();
    Read out;
    ObjectBody body{*s.d, *s.h, s.version, 0x100, s.data_bits, nullptr};
    read_object_body("ACDBASSOC2DCONSTRAINTGROUP", body, out.pairs);
    EXPECT_FALSE(s.d->failed() || s.h->failed()) << s.d->first_error().value_or("");
    out.kept = std::move(body.dwg_only);
    return out;
  };
  const std::pair<DwgVersion, DwgVersion> kWrites[] = {{DwgVersion::AC1032, DwgVersion::AC1018},
                                                       {DwgVersion::AC1018, DwgVersion::AC1032}};
  for (const auto& [from, to] : kWrites) {
    for (const GroupShape& shape : {GroupShape{.entry_flags = {true, false, true}}, GroupShape{.no_entries = true}}) {
      SCOPED_TRACE(std::string(dwg_version_code(from)) + (shape.no_entries ? " lone root" : " flags"));
      testing::SplitStreams first(from);
      write_group(first.data, first.handles, from, shape);
      const Read got = read(first);
      ASSERT_TRUE(got.kept);
      EXPECT_EQ(got.kept->lone_root, shape.no_entries);
      EXPECT_EQ(got.kept->node_entry_flags, shape.no_entries ? std::vector<bool>{} : shape.entry_flags);

      // The pairs are those the record gives without the flags.
      testing::SplitStreams plain(from);
      GroupShape cleared = shape;
      cleared.entry_flags = {false, false, false};
      write_group(plain.data, plain.handles, from, cleared);
      EXPECT_EQ(read(plain).pairs, got.pairs);

      testing::SplitStreams again(to);
      BlockRecordStreams out{again.data, again.handles, [](Handle h) { return h; }};
      const io::dxf::SubclassPairList list(got.pairs.begin(), got.pairs.end());
      ASSERT_TRUE(write_assoc_body_of_pairs(out, to, "ACDBASSOC2DCONSTRAINTGROUP", list, 0x100, &*got.kept));
      const Read back = read(again);
      EXPECT_EQ(back.kept, got.kept);
      const io::dxf::SubclassPairList back_list(back.pairs.begin(), back.pairs.end());
      const AssocConstraintGroup g = io::dxf::read_constraint_group(
          io::dxf::gather_subclass_object(back_list, 0x100).pairs, to, back.kept && back.kept->lone_root);
      ASSERT_EQ(g.nodes.size(), shape.no_entries ? 1u : 4u);
      EXPECT_EQ(g.nodes[0].node_id, 1u);
      EXPECT_EQ(g.nodes[0].connections, (std::vector<std::uint32_t>{2, 3}));
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
