// The drawing view representation in its DWG form: bodies of every curve kind, group
// and optional part read back in each version; the reader on a body written field
// by field, on a cut body and on a count the record cannot hold; relative owner
// references; and a drawing holding a view with its companions through DWG of every
// version written and DXF both ways.
#include "io/dwg/view_rep_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "io/dwg/class_data_records.h"
#include "io/dwg/record_streams_test_support.h"
#include "io/dwg/record_test_support.h"
#include "io/dwg/sample_records_test_support.h"
#include "io/dxf/writer/dxf_writer.h"

namespace dwgforge::io::dwg {
namespace {

constexpr DwgVersion kVersions[] = {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032};

// Every body reads back whole in every version, every bit of both streams consumed.
TEST(DwgViewRepRecords, BodiesReadBackInEveryVersion) {
  for (DwgVersion version : kVersions) {
    for (const ViewRep& v : {testing::full_view(0x1F), testing::bare_view()}) {
      const std::string what = std::string(dwg_version_code(version)) + " " + v.name;
      testing::SplitStreams streams(version);
      write_view_rep_body(streams.data, streams.handles, v, [](Handle h) { return h; });
      streams.read();
      ObjectBody in{*streams.d, *streams.h, version, 0x40};
      const ViewRep back = read_view_rep(in);
      EXPECT_FALSE(streams.d->failed() || streams.h->failed()) << what;
      EXPECT_EQ(streams.d->position(), streams.data_bits) << what;
      EXPECT_EQ(streams.h->position(), streams.handle_bits) << what;
      EXPECT_EQ(back, v) << what;
    }
  }
}

// The body written field by field as files hold it, up to the entry list and after it.
void write_head(BitWriter& d) {
  for (int i = 0; i < 5; ++i) d.write_bit_long(0);
  d.write_text("View");
  d.write_bit_long(0);
  d.write_bit_long(0);
  d.write_text("");
  d.write_bit_long_long(0);
  d.write_bit(false);
  d.write_bit_long(0);
  d.write_bit_long_long(0);
  write_guid(d, GuidParts{});
  d.write_byte(0);
  for (int i = 0; i < 16; ++i) d.write_bit_double(0.0);
  d.write_bit_long(0);
  d.write_bit_long_long(0);
  d.write_bit_long(0);
  d.write_bit_long(0);
}

void write_references(BitWriter& h, int n, Handle value) {
  for (int i = 0; i < n; ++i) h.write_handle(4, value);
}

// A curve of an unknown kind reads nothing: the entry's closing flag is the bit after
// its type. A group whose number is 2 holds three references, and a value of 0 before
// the owned reference means none follows; a clear flag ends the body at its last
// reference. Written back, the body's data are the bits the file held, the unknown
// kind's type among them.
TEST(DwgViewRepRecords, ReadsTheFieldsFilesHold) {
  testing::SplitStreams s(DwgVersion::AC1032);
  BitWriter& d = s.data;
  write_head(d);
  d.write_bit_long(1);  // one entry
  d.write_bit_long(0);
  d.write_bit_long(0);
  d.write_bit_long(0);  // no links
  d.write_bit_long(0);
  d.write_bit(false);
  d.write_bit_long(5);  // an unknown curve kind
  d.write_bit(true);    // the closing flag
  write_references(s.handles, 7, 0x21);
  d.write_raw_double(1.0);
  d.write_raw_double(2.0);
  d.write_bit_double(3.0);
  write_references(s.handles, 1, 0x22);
  d.write_bit(true);
  d.write_bit_short(9);
  write_references(s.handles, 2, 0x23);
  d.write_bit_long(1);  // one group
  d.write_text("G");
  d.write_bit_short(2);
  s.handles.write_handle(4, 0x31);
  s.handles.write_handle(4, 0x32);
  s.handles.write_handle(4, 0x33);
  d.write_bit_long(0);  // no owned reference
  d.write_bit(true);
  write_references(s.handles, 1, 0x24);
  for (int i = 0; i < 2; ++i) {
    d.write_bit_long(0);
    d.write_bit_long(0);
    d.write_bit_long_long(0);
  }
  d.write_bit(false);  // no flagged block
  s.handles.write_handle(5, 0x25);
  s.read();
  ObjectBody in{*s.d, *s.h, DwgVersion::AC1032, 0x40};
  const ViewRep v = read_view_rep(in);
  EXPECT_FALSE(s.d->failed() || s.h->failed());
  EXPECT_EQ(s.d->position(), s.data_bits);
  EXPECT_EQ(s.h->position(), s.handle_bits);
  ASSERT_EQ(v.geometry.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ViewRepCurveNone>(v.geometry[0].curve));
  EXPECT_TRUE(v.geometry[0].flag_b);
  EXPECT_EQ(v.real_b, 2.0);
  EXPECT_EQ(v.short_c, 9);
  ASSERT_EQ(v.handle_sets.size(), 1u);
  EXPECT_EQ(v.handle_sets[0].handles, (std::vector<Handle>{0x31, 0x32, 0x33}));
  EXPECT_FALSE(v.owned_c.has_value());
  EXPECT_TRUE(v.flag_c);
  EXPECT_EQ(v.reference_i, Handle{0x24});
  EXPECT_FALSE(v.section.has_value());
  EXPECT_EQ(v.reference_j, Handle{0x25});

  testing::SplitStreams again(DwgVersion::AC1032);
  write_view_rep_body(again.data, again.handles, v, [](Handle h) { return h; });
  again.read();
  EXPECT_EQ(again.data_bytes, s.data_bytes);
}

// A group without references is written with one null reference, which is what a
// reader takes back for it; the owned reference stands exactly where its value asks
// for it, so a view whose value and reference disagree still reads in step.
TEST(DwgViewRepRecords, WritesWhatTheReaderTakesBack) {
  ViewRep v = testing::bare_view();
  v.handle_sets = {{"Empty", {}}};
  v.value_h = 3;  // a reference is due and none is held
  v.reference_j = 0x2A;
  testing::SplitStreams s(DwgVersion::AC1018);
  write_view_rep_body(s.data, s.handles, v, [](Handle h) { return h; });
  s.read();
  ObjectBody in{*s.d, *s.h, DwgVersion::AC1018, 0x40};
  const ViewRep back = read_view_rep(in);
  EXPECT_FALSE(s.d->failed() || s.h->failed());
  ASSERT_EQ(back.handle_sets.size(), 1u);
  EXPECT_EQ(back.handle_sets[0].handles, std::vector<Handle>{kNoHandle});
  EXPECT_EQ(back.owned_c, std::optional<Handle>(kNoHandle));
  EXPECT_EQ(back.reference_j, Handle{0x2A});
}

// A body cut short or holding an entry count its record cannot hold fails its stream
// and stops: no read beyond the bytes, no list of that size; so does a body with
// bytes changed.
TEST(DwgViewRepRecords, DamagedBodiesFailTheirStream) {
  testing::SplitStreams whole(DwgVersion::AC1018);
  write_view_rep_body(whole.data, whole.handles, testing::full_view(0x1F), [](Handle h) { return h; });
  whole.read();
  for (std::size_t keep : {std::size_t{0}, std::size_t{3}, whole.data_bytes.size() / 2}) {
    BitReader d(whole.data_bytes.data(), keep, DwgVersion::AC1018);
    BitReader h(whole.handle_bytes.data(), whole.handle_bytes.size(), DwgVersion::AC1018);
    ObjectBody in{d, h, DwgVersion::AC1018, 0x40};
    const ViewRep v = read_view_rep(in);
    EXPECT_TRUE(d.failed()) << keep;
    EXPECT_LE(v.geometry.size(), 5u) << keep;
  }
  // Bytes changed at random places (a fixed sequence) read to the end or to a failure,
  // never beyond the bytes, and hold no more entries than the record has room for.
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> data = whole.data_bytes, handles = whole.handle_bytes;
    for (int k = 0; k < 4; ++k) {
      std::vector<std::uint8_t>& target = next() % 3 == 0 ? handles : data;
      target[next() % target.size()] ^= static_cast<std::uint8_t>(1u << (next() % 8));
    }
    BitReader d(data.data(), data.size(), DwgVersion::AC1018);
    BitReader h(handles.data(), handles.size(), DwgVersion::AC1018);
    ObjectBody in{d, h, DwgVersion::AC1018, 0x40};
    const ViewRep v = read_view_rep(in);
    EXPECT_LE(v.geometry.size(), data.size() * 8 / 12) << round;
    EXPECT_LE(v.handle_sets.size(), handles.size()) << round;
  }
  testing::SplitStreams hostile(DwgVersion::AC1018);
  write_head(hostile.data);
  hostile.data.write_bit_long(50000000);
  hostile.read();
  ObjectBody in{*hostile.d, *hostile.h, DwgVersion::AC1018, 0x40};
  const ViewRep v = read_view_rep(in);
  EXPECT_TRUE(hostile.d->failed());
  EXPECT_TRUE(v.geometry.empty());
}

// Counts of 2^31 - 1 and negative ones at every list of the body (an entry's source
// links, a spline's knots, weights and control points, the groups, a group's
// references) fail the stream that would have to hold them before
// any list of that size is made; a group so refused still reads its one reference.
TEST(DwgViewRepRecords, HostileCountsAtEveryList) {
  using Write = std::function<void(BitWriter&, BitWriter&, std::int32_t)>;
  auto entry = [](BitWriter& d) {
    d.write_bit_long(1);  // one entry
    d.write_bit_long(0);
    d.write_bit_long(0);
  };
  // Up to the groups: no entries, the references and values before them.
  auto to_groups = [](BitWriter& d, BitWriter& h) {
    d.write_bit_long(0);
    write_references(h, 7, 0x21);
    d.write_raw_double(0);
    d.write_raw_double(0);
    d.write_bit_double(0);
    write_references(h, 1, 0x21);
    d.write_bit(false);
    d.write_bit_short(0);
    write_references(h, 2, 0x21);
  };
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const std::vector<std::int32_t> longs{kMax, -1, kMin}, shorts{0x7FFF, -1, -0x8000};
  const std::vector<std::tuple<std::string, Write, std::vector<std::int32_t>>> cases = {
      {"links", [&](BitWriter& d, BitWriter&, std::int32_t n) { entry(d); d.write_bit_long(n); }, longs},
      {"knots", [&](BitWriter& d, BitWriter&, std::int32_t n) {
         entry(d);
         d.write_bit_long(0);  // no links
         d.write_bit_long(0);
         d.write_bit(false);
         d.write_bit_long(42);  // a spline
         d.write_bit(false);
         d.write_bit(false);
         d.write_bit_short(0);
         d.write_bit_double(0);
         for (std::int32_t v : {n, 0, 0}) d.write_bit_long(v);
       }, longs},
      {"groups", [&](BitWriter& d, BitWriter& h, std::int32_t n) { to_groups(d, h); d.write_bit_long(n); }, longs},
      {"group references", [&](BitWriter& d, BitWriter& h, std::int32_t n) {
         to_groups(d, h);
         write_references(h, 1, 0x21);  // room for the one group
         d.write_bit_long(1);
         d.write_text("G");
         d.write_bit_short(static_cast<std::int16_t>(n));
       }, shorts},
  };
  for (const auto& [what, write, counts] : cases) {
    for (std::int32_t n : counts) {
      testing::SplitStreams s(DwgVersion::AC1018);
      write_head(s.data);
      write(s.data, s.handles, n);
      s.data.write_bit_long(0);  // some bits after the count
      s.read();
      ObjectBody in{*s.d, *s.h, DwgVersion::AC1018, 0x40};
      const ViewRep v = read_view_rep(in);
      EXPECT_TRUE(s.d->failed() || s.h->failed()) << what << " " << n;
      EXPECT_LE(v.geometry.size(), 1u) << what << " " << n;
      for (const ViewRepGeometry& g : v.geometry) {
        EXPECT_TRUE(g.sources.empty()) << what << " " << n;
        if (const auto* c = std::get_if<ViewRepCurveSpline>(&g.curve)) EXPECT_TRUE(c->knots.empty()) << what;
      }
      EXPECT_EQ(v.handle_sets.size(), what == "group references" ? 1u : 0u) << what << " " << n;
      // A group whose number is refused still holds its one reference.
      for (const ViewRepHandleSet& set : v.handle_sets) EXPECT_EQ(set.handles.size(), 1u) << what << " " << n;
    }
  }
}

// A reference written as a step from a record's own handle reads back as the handle.
TEST(DwgViewRepRecords, RelativeReferencesReadBack) {
  const std::pair<Handle, Handle> cases[] = {{0x40, 0x41}, {0x40, 0x3F}, {0x40, 0x40}, {0x40, 0x1000}, {0x1000, 0x2}};
  for (const auto& [self, target] : cases) {
    BitWriter w(DwgVersion::AC1018);
    w.write_relative_handle(self, target);
    const std::vector<std::uint8_t> bytes = w.take();
    BitReader r(bytes.data(), bytes.size(), DwgVersion::AC1018);
    const HandleRef ref = r.read_handle();
    EXPECT_EQ(ref.absolute(self), target) << std::hex << self << " " << target;
    EXPECT_TRUE(ref.code == 6 || ref.code == 8 || ref.code == 0xA || ref.code == 0xC);
  }
}

// A drawing (libredwg's example_2018.dwg) given two views, a model-space source owned
// by the first and a source manager naming it, under a dictionary of their own: DWG
// keeps them with their values, owners and references between them, in every version
// written (2000 to 2018); DXF written from that DWG holds them, and the DXF
// read and written as DWG again gives the same records.
TEST(DwgViewRepRecords, DrawingKeepsViewsThroughDwgAndDxf) {
  LUMETRA_REQUIRE_SHARED(file, "data/dwg/libredwg/example_2018.dwg");
  std::optional<CadDocument> doc = testing::read_dwg_file(file);
  ASSERT_TRUE(doc);
  const std::vector<StubObject> stubs = testing::add_sample_views(*doc);
  ASSERT_EQ(stubs.size(), 4u);
  const Handle first = stubs[0].handle;
  auto same_stubs = [&](const CadDocument& back, const std::string& what) {
    for (const StubObject& s : stubs) {
      const CadObject* o = back.object(s.handle);
      const auto* st = o != nullptr ? o->get_if<StubObject>() : nullptr;
      ASSERT_NE(st, nullptr) << what << " " << handle_hex(s.handle);
      EXPECT_EQ(st->kind, s.kind) << what;
      EXPECT_EQ(st->data, s.data) << what << " " << handle_hex(s.handle);
      EXPECT_EQ(st->owner_handle, s.owner_handle) << what << " " << handle_hex(s.handle);
    }
  };
  for (DwgVersion v : {DwgVersion::AC1032, DwgVersion::AC1027, DwgVersion::AC1024, DwgVersion::AC1021,
                       DwgVersion::AC1018, DwgVersion::AC1015}) {
    const std::string what(dwg_version_code(v));
    std::optional<CadDocument> back = testing::dwg_written_and_read(*doc, v);
    ASSERT_TRUE(back) << what;
    same_stubs(*back, what);
    io::dxf::DxfWriteOptions options;
    options.leave_out_unwritten = true;
    auto dxf = io::dxf::write_dxf_bytes(*back, options);
    ASSERT_EQ(dxf.index(), 0u) << what;
    const std::string& text = std::get<std::string>(dxf);
    EXPECT_NE(text.find("  0\r\nACDBVIEWREP\r\n  5\r\n" + handle_hex(first) + "\r\n"), std::string::npos) << what;
    const CadDocument from_dxf = io::dxf::testing::read_bytes_ok(text);
    same_stubs(from_dxf, what + " DXF");
    std::optional<CadDocument> again = testing::dwg_written_and_read(from_dxf, v);
    ASSERT_TRUE(again) << what;
    same_stubs(*again, what + " DXF DWG");
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
