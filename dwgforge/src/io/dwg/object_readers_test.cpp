// The object record bodies kept as DXF pairs: each case writes a body with the bit
// writer and checks what the reader makes of it and how far it read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "io/dwg/bit_writer.h"
#include "io/dwg/object_readers.h"
#include "objects/assoc_object.h"
#include "io/dwg/solid_history_pairs.h"
#include "io/dwg/solid_history_writer.h"
#include "io/dwg/record_test_support.h"

namespace dwgforge::io::dwg {
namespace {

struct Read {
  DxfPairs pairs;
  std::vector<LinetypeReference> linetypes;
  bool failed = false;
  std::uint64_t data_bits = 0, handle_bits = 0;  // consumed
  std::vector<std::string> notes;                 // kept only when asked for
  std::optional<DwgOnlyFields> dwg_only;          // what the pairs have no place for
};

// Reads a body of `kind` from the two streams the writers hold; with `keep_notes`, a
// count the record cannot hold is a note and the body reads on, as for the records
// the decoder keeps notes of.
Read read_body(std::string_view kind, DwgVersion v, BitWriter& data, BitWriter& handles, bool keep_notes = false) {
  const std::uint64_t data_end = data.position_in_bits();
  std::vector<std::uint8_t> d = data.take(), h = handles.take();
  BitReader r(d.data(), d.size(), v), hr(h.data(), h.size(), v);
  Read out;
  ObjectBody body{r, hr, v, 0x100, data_end, &out.linetypes};
  if (keep_notes) body.notes = &out.notes;
  read_object_body(kind, body, out.pairs);
  out.failed = r.failed() || hr.failed();
  out.data_bits = r.position();
  out.handle_bits = hr.position();
  out.dwg_only = std::move(body.dwg_only);
  return out;
}

std::vector<std::string> values_object_readers(const DxfPairs& pairs, std::int32_t code) {
  std::vector<std::string> out;
  for (const auto& [c, v] : pairs)
    if (c == code) out.push_back(v);
  return out;
}

std::optional<std::string> value(const DxfPairs& pairs, std::int32_t code) {
  auto all = values_object_readers(pairs, code);
  return all.empty() ? std::nullopt : std::optional<std::string>(all.front());
}

void write_plot_settings(BitWriter& w, BitWriter& h, DwgVersion v, std::int16_t scale_type = 16) {
  w.write_text("Setup");
  w.write_text("printer.pc3");
  w.write_bit_short(0x0155);
  for (double m : {1.0, 2.0, 3.0, 4.0, 210.0, 297.0}) w.write_bit_double(m);
  w.write_text("A4");
  w.write_bit_double(0.0);
  w.write_bit_double(0.0);
  for (std::int16_t s : {1, 0, 5}) w.write_bit_short(s);
  for (double c : {10.0, 5.0, 2.0, 8.0}) w.write_bit_double(c);
  if (v < DwgVersion::AC1018) w.write_text("View1");
  w.write_bit_double(1.0);
  w.write_bit_double(50.0);
  w.write_text("monochrome.ctb");
  w.write_bit_short(scale_type);
  w.write_bit_double(1.0);
  w.write_bit_double(0.0);
  w.write_bit_double(0.0);
  if (v >= DwgVersion::AC1018) {
    for (std::int16_t s : {0, 2, 300}) w.write_bit_short(s);
    h.write_handle(5, 0x2A);  // plot view
  }
}

// A layout carries the plot settings first; what follows the name depends on the
// version: the viewport list from AC1018, after the four single handles, kept in the
// record's order beside the pairs.
TEST(DwgObjectReaders, LayoutByVersion) {
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018}) {
    BitWriter w(v), h(v);
    write_plot_settings(w, h, v);
    w.write_text("Sheet 1");
    w.write_bit_short(1);
    w.write_bit_short(0);
    w.write_3bit_double({0, 0, 0});
    for (double x : {-1.0, -2.0, 420.0, 297.0}) w.write_raw_double(x);
    for (int i = 0; i < 3; ++i) w.write_3bit_double({1, 2, 3});
    w.write_bit_double(0.0);
    w.write_bit_short(0);
    w.write_3bit_double({0, 0, 0});
    w.write_3bit_double({10, 10, 0});
    if (v >= DwgVersion::AC1018) w.write_bit_long(3);
    for (std::uint64_t handle : {0x1Eu, 0x40u, 0u, 0u}) h.write_handle(4, handle);
    if (v >= DwgVersion::AC1018) {
      for (std::uint64_t handle : {0x43u, 0x41u, 0x42u}) h.write_handle(4, handle);
    }
    const std::uint64_t data_bits = w.position_in_bits(), handle_bits = h.position_in_bits();
    const Read got = read_body("LAYOUT", v, w, h);
    SCOPED_TRACE(dwg_version_code(v));
    ASSERT_FALSE(got.failed);
    EXPECT_EQ(got.data_bits, data_bits);
    EXPECT_EQ(got.handle_bits, handle_bits);
    EXPECT_EQ(value(got.pairs, 6), v < DwgVersion::AC1018 ? "View1" : "");
    EXPECT_EQ(value(got.pairs, 332).has_value(), v >= DwgVersion::AC1018);
    EXPECT_EQ(values_object_readers(got.pairs, 1), (std::vector<std::string>{"Setup", "Sheet 1"}));
    EXPECT_EQ(values_object_readers(got.pairs, 70), (std::vector<std::string>{"341", "0"}));
    EXPECT_EQ(values_object_readers(got.pairs, 10), (std::vector<std::string>{"-1"}));
    EXPECT_EQ(values_object_readers(got.pairs, 11).front(), "420");
    EXPECT_EQ(values_object_readers(got.pairs, 330), (std::vector<std::string>{"1E"}));
    EXPECT_EQ(value(got.pairs, 331), "40");
    EXPECT_EQ(value(got.pairs, 143), "50");
    if (v >= DwgVersion::AC1018) {
      ASSERT_TRUE(got.dwg_only && got.dwg_only->viewports);
      EXPECT_EQ(*got.dwg_only->viewports, (std::vector<Handle>{0x43, 0x41, 0x42}));
    } else {
      EXPECT_FALSE(got.dwg_only && got.dwg_only->viewports);
    }
  }
}

// A layout's list of viewports is its record's, not its block's: libredwg's example_2004
// (data/dwg/SOURCES.md) has a sheet (51) that lists none though its block holds
// viewport 84, and one (56) that lists its viewport 88; librecad's dynblock_r2018 has
// nine sheets listing none of their blocks' viewports. Written into a file of another
// version and read again, every layout lists what it listed.
TEST(DwgObjectReaders, LayoutViewportListsSurviveAWriteOfAnotherVersion) {
  struct Case {
    const char* file;
    DwgVersion written;
  };
  for (const Case& c : {Case{"data/dwg/libredwg/example_2004.dwg", DwgVersion::AC1032},
                        Case{"data/dwg/librecad/dynblock_r2018.dwg", DwgVersion::AC1018}}) {
    SCOPED_TRACE(c.file);
    const auto path = lumetra::testing::SharedFile(c.file);
    if (path.empty()) GTEST_SKIP() << "shared drawing not found";
    const std::optional<CadDocument> doc = testing::read_dwg_file(path);
    ASSERT_TRUE(doc);
    std::map<Handle, std::vector<Handle>> listed;
    int unlike_block = 0;
    for (const auto& [h, o] : doc->objects()) {
      const auto* u = o.get_if<UnknownObject>();
      if (u == nullptr || u->dxf_name != "LAYOUT") continue;
      ASSERT_TRUE(u->dwg_only && u->dwg_only->viewports) << handle_hex(h);
      listed[h] = *u->dwg_only->viewports;
      const auto block = std::find_if(u->raw_dxf_codes->rbegin(), u->raw_dxf_codes->rend(),
                                      [](const auto& p) { return p.first == 330; });
      ASSERT_NE(block, u->raw_dxf_codes->rend());
      const Handle block_record = std::strtoull(block->second.c_str(), nullptr, 16);
      unlike_block += doc->block_viewports(block_record).value_or(std::vector<Handle>{}) != listed[h];
    }
    if (doc->version == DwgVersion::AC1018) {
      EXPECT_EQ(listed[0x51], std::vector<Handle>{});
      EXPECT_EQ(listed[0x56], std::vector<Handle>{0x88});
      EXPECT_EQ(unlike_block, 1);
    } else {
      EXPECT_EQ(listed[0x6EB], (std::vector<Handle>{0x6DE, 0x6E1, 0x6E4, 0x6E7}));
      EXPECT_EQ(unlike_block, 9);
    }
    const std::optional<CadDocument> again = testing::dwg_written_and_read(*doc, c.written);
    ASSERT_TRUE(again);
    for (const auto& [h, viewports] : listed) {
      const CadObject* back = again->object(h);
      const auto* u = back != nullptr ? back->get_if<UnknownObject>() : nullptr;
      ASSERT_TRUE(u != nullptr && u->dwg_only && u->dwg_only->viewports) << handle_hex(h);
      EXPECT_EQ(*u->dwg_only->viewports, viewports) << handle_hex(h);
    }
  }
}

// A page setup of its own holds its standard scale type to the values a scale can
// have (0 and 16..31, else 1) and its window from the lower to the upper corner; a
// layout keeps what it read.
TEST(DwgObjectReaders, PageSetupHoldsItsScaleTypeAndWindow) {
  const DwgVersion v = DwgVersion::AC1018;
  const std::pair<std::int16_t, std::string> cases[] = {{0, "0"}, {7, "1"}, {15, "1"}, {16, "16"},
                                                         {20, "20"}, {31, "31"}, {40, "1"}, {-1, "1"}};
  for (const auto& [raw, expected] : cases) {
    SCOPED_TRACE(raw);
    BitWriter w(v), h(v);
    write_plot_settings(w, h, v, raw);
    const Read got = read_body("PLOTSETTINGS", v, w, h);
    ASSERT_FALSE(got.failed);
    EXPECT_EQ(value(got.pairs, 75), expected);
    EXPECT_EQ(values_object_readers(got.pairs, 48), (std::vector<std::string>{"2"}));
    EXPECT_EQ(values_object_readers(got.pairs, 49), (std::vector<std::string>{"5"}));
    EXPECT_EQ(value(got.pairs, 140), "10");
    EXPECT_EQ(value(got.pairs, 141), "8");
  }
}

// Counts the record cannot hold fail the stream before anything is allocated.
TEST(DwgObjectReaders, HostileCountsFailTheRecord) {
  const DwgVersion v = DwgVersion::AC1018;
  {
    BitWriter w(v), h(v);
    w.write_text("");
    w.write_bit_short(0);
    w.write_bit_short(1);
    w.write_bit_long(0x7FFFFFFF);
    h.write_handle(5, 0x30);
    EXPECT_TRUE(read_body("GROUP", v, w, h).failed);
  }
  {
    BitWriter w(v), h(v);
    w.write_bit_long(1 << 30);  // sort table entries
    EXPECT_TRUE(read_body("SORTENTSTABLE", v, w, h).failed);
  }
  {
    BitWriter w(v), h(v);
    w.write_bit_short(30000);  // spatial filter points
    EXPECT_TRUE(read_body("SPATIAL_FILTER", v, w, h).failed);
  }
}

// A cell style's borders: every border but one of no edge carries its properties,
// whatever edges it names, and every entry of the list is read, so the style's id,
// class and name after it come out right.
TEST(DwgObjectReaders, CellStyleMapBorders) {
  const DwgVersion v = DwgVersion::AC1018;
  BitWriter w(v), h(v);
  w.write_bit_long(1);  // one style
  w.write_bit_long(1);  // cell
  w.write_bit_short(1);  // data flags: the format block follows
  w.write_bit_long(0);
  w.write_bit_long(0);
  w.write_color(Color::from_index(3));
  w.write_bit_long(1);
  for (int i = 0; i < 4; ++i) w.write_bit_long(i == 2 ? 512 : 0);
  w.write_text("");
  w.write_bit_double(0.0);
  w.write_bit_double(1.0);
  w.write_bit_long(5);
  w.write_color(Color::by_block());
  h.write_handle(5, 0x11);
  w.write_bit_double(0.18);
  w.write_bit_short(0);  // no margins
  const std::int32_t edges[] = {3, 64, 1, 0, 2, 4, 8, 16};
  w.write_bit_long(static_cast<std::int32_t>(std::size(edges)));
  for (std::int32_t edge : edges) {
    w.write_bit_long(edge);
    if (edge == 0) continue;
    w.write_bit_long(0);
    w.write_bit_long(edge == 1 ? 2 : 1);  // double for the top edge
    w.write_color(Color::from_index(1));
    w.write_bit_long(50);
    h.write_handle(5, 0x16);
    w.write_bit_long(0);
    w.write_bit_double(0.25);
  }
  w.write_bit_long(7);
  w.write_bit_long(1);
  w.write_text("_DATA");
  const Read out = read_body("CELLSTYLEMAP", v, w, h);
  ASSERT_FALSE(out.failed);
  EXPECT_EQ(values_object_readers(out.pairs, 94), (std::vector<std::string>{"5", "8"}));  // alignment, borders
  EXPECT_EQ(values_object_readers(out.pairs, 95), (std::vector<std::string>{"3", "64", "1", "0", "2", "4", "8", "16"}));
  // Border types: the entries without properties single, the top edge double.
  const std::vector<std::string> types = values_object_readers(out.pairs, 91);
  ASSERT_EQ(types.size(), 11u);  // style, content, eight borders, class
  EXPECT_EQ(std::vector<std::string>(types.begin() + 2, types.end() - 1),
            (std::vector<std::string>{"1", "1", "2", "1", "1", "1", "1", "1"}));
  EXPECT_EQ(types.back(), "1");
  EXPECT_EQ(values_object_readers(out.pairs, 340).size(), 9u);  // the text style and a line type per border
  EXPECT_EQ(values_object_readers(out.pairs, 300).back(), "_DATA");
}

// A dimension's association reads the slots its flags select, six point references
// at most in all, each with a second object group only for types 6 and 11.
TEST(DwgObjectReaders, DimensionAssociationSlots) {
  const DwgVersion v = DwgVersion::AC1018;
  auto reference = [](BitWriter& w, BitWriter& h, std::uint8_t type, bool more) {
    w.write_text("AcDbOsnapPointRef");
    w.write_byte(type);
    w.write_bit_long(1);
    h.write_handle(5, 0x40);
    w.write_bit_long(2);
    w.write_bit_long(0);
    w.write_bit_long(0);
    for (int i = 0; i < 4; ++i) w.write_bit_double(0.5);
    if (type == 6 || type == 11) {
      w.write_bit_long(1);
      h.write_handle(5, 0x41);
      w.write_bit_long(0);
      w.write_bit_long(0);
      w.write_bit_long(0);
    }
    w.write_bit(more);
  };
  {
    BitWriter w(v), h(v);
    w.write_bit_long(5);  // slots 0 and 2
    w.write_bit(false);
    w.write_byte(0);
    h.write_handle(5, 0x30);
    reference(w, h, 6, false);
    reference(w, h, 1, false);
    const Read out = read_body("DIMASSOC", v, w, h);
    ASSERT_FALSE(out.failed);
    EXPECT_EQ(values_object_readers(out.pairs, 72), (std::vector<std::string>{"6", "1"}));
    EXPECT_EQ(values_object_readers(out.pairs, 332), (std::vector<std::string>{"41"}));
  }
  {
    // Every reference says another follows: the sixth ends the object.
    BitWriter w(v), h(v);
    w.write_bit_long(15);
    w.write_bit(false);
    w.write_byte(0);
    h.write_handle(5, 0x30);
    for (int i = 0; i < 8; ++i) reference(w, h, 1, true);
    const Read out = read_body("DIMASSOC", v, w, h);
    ASSERT_FALSE(out.failed);
    EXPECT_EQ(values_object_readers(out.pairs, 72).size(), 6u);
  }
}

// The record stores each 3 x 4 matrix column by column; the pairs give it row by row,
// as a DXF file holds it.
TEST(DwgObjectReaders, SpatialFilterMatricesRowByRow) {
  const DwgVersion v = DwgVersion::AC1018;
  BitWriter w(v), h(v);
  w.write_bit_short(2);
  w.write_2raw_double({0, 0});
  w.write_2raw_double({5, 5});
  w.write_3bit_double({0, 0, 1});
  w.write_3bit_double({0, 0, 0});
  w.write_bit_short(1);
  w.write_bit_short(1);
  w.write_bit_double(7.5);  // front clip
  w.write_bit_short(0);
  // Rows (1 2 3 4), (5 6 7 8), (9 10 11 12); the second matrix adds 100.
  for (int m = 0; m < 2; ++m) {
    for (int column = 0; column < 4; ++column) {
      for (int row = 0; row < 3; ++row) w.write_bit_double(m * 100 + row * 4 + column + 1);
    }
  }
  const std::uint64_t data_bits = w.position_in_bits();
  const Read got = read_body("SPATIAL_FILTER", v, w, h);
  ASSERT_FALSE(got.failed);
  EXPECT_EQ(got.data_bits, data_bits);
  std::vector<std::string> want = {"7.5"};
  for (int m = 0; m < 2; ++m) {
    for (int k = 1; k <= 12; ++k) want.push_back(std::to_string(m * 100 + k));
  }
  EXPECT_EQ(values_object_readers(got.pairs, 40), want);
}

TEST(DwgObjectReaders, GroupAndSortTable) {
  const DwgVersion v = DwgVersion::AC1018;
  BitWriter w(v), h(v);
  w.write_text("doors");
  w.write_bit_short(1);
  w.write_bit_short(1);
  w.write_bit_long(2);
  h.write_handle(5, 0x30);
  h.write_handle(5, 0x31);
  const Read group = read_body("GROUP", v, w, h);
  ASSERT_FALSE(group.failed);
  EXPECT_EQ(value(group.pairs, 300), "doors");
  EXPECT_EQ(values_object_readers(group.pairs, 340), (std::vector<std::string>{"30", "31"}));

  // Sort handles stand in the data stream; a repeated entity keeps its first place
  // and takes the later sort handle.
  BitWriter sw(v), sh(v);
  sw.write_bit_long(3);
  for (std::uint64_t sort : {0x20u, 0x21u, 0x30u}) sw.write_handle(0, sort);
  sh.write_handle(4, 0x1F);  // block record
  for (std::uint64_t entity : {0x50u, 0x51u, 0x50u}) sh.write_handle(4, entity);
  const Read table = read_body("SORTENTSTABLE", v, sw, sh);
  ASSERT_FALSE(table.failed);
  EXPECT_EQ(values_object_readers(table.pairs, 331), (std::vector<std::string>{"50", "51"}));
  EXPECT_EQ(values_object_readers(table.pairs, 5), (std::vector<std::string>{"30", "21"}));
  EXPECT_EQ(value(table.pairs, 330), "1F");

  // Entity handles run out before the sort handles: the pair left over reads entity 0.
  BitWriter tw(v), th(v);
  tw.write_bit_long(2);
  for (std::uint64_t sort : {0x20u, 0x21u}) tw.write_handle(0, sort);
  th.write_handle(4, 0x1F);
  th.write_handle(4, 0x50);
  const Read cut = read_body("SORTENTSTABLE", v, tw, th);
  EXPECT_EQ(values_object_readers(cut.pairs, 331), (std::vector<std::string>{"50", "0"}));
  EXPECT_EQ(values_object_readers(cut.pairs, 5), (std::vector<std::string>{"20", "21"}));
  EXPECT_EQ(value(cut.pairs, 330), "1F");

  // A handle stream far too short for the count still gives the pairs it holds;
  // the entities past its end all read 0, one entry with the last sort handle.
  BitWriter uw(v), uh(v);
  uw.write_bit_long(3);
  for (std::uint64_t sort : {0x20u, 0x21u, 0x22u}) uw.write_handle(0, sort);
  uh.write_handle(4, 0x1F);
  uh.write_handle(4, 0x50);
  const Read short_stream = read_body("SORTENTSTABLE", v, uw, uh);
  EXPECT_EQ(values_object_readers(short_stream.pairs, 331), (std::vector<std::string>{"50", "0"}));
  EXPECT_EQ(values_object_readers(short_stream.pairs, 5), (std::vector<std::string>{"20", "22"}));
  EXPECT_EQ(value(short_stream.pairs, 330), "1F");

  // The main stream ends inside the sort handles: those past its end read 0 and
  // still pair with their entities.
  BitWriter mw(v), mh(v);
  mw.write_bit_long(3);
  mw.write_handle(0, 0x2021);  // two bytes: nothing is left for the others
  mh.write_handle(4, 0x1F);
  for (std::uint64_t entity : {0x50u, 0x51u, 0x52u}) mh.write_handle(4, entity);
  const Read short_main = read_body("SORTENTSTABLE", v, mw, mh);
  EXPECT_TRUE(short_main.failed);
  EXPECT_EQ(values_object_readers(short_main.pairs, 331), (std::vector<std::string>{"50", "51", "52"}));
  EXPECT_EQ(values_object_readers(short_main.pairs, 5), (std::vector<std::string>{"2021", "0", "0"}));
  EXPECT_EQ(value(short_main.pairs, 330), "1F");
}

TEST(DwgObjectReaders, MultilineStyle) {
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    BitWriter w(v), h(v);
    if (v < DwgVersion::AC1021) {  // later texts stand in the string stream
      w.write_text("TWO");
      w.write_text("");
    }
    w.write_bit_short(0x0402);
    w.write_bit_short(0);  // fill colour: index
    if (v >= DwgVersion::AC1018) {
      w.write_bit_long(static_cast<std::int32_t>(0xC2FF8000u));  // true colour
      w.write_byte(0);
    }
    w.write_bit_double(std::numbers::pi / 2);
    w.write_bit_double(std::numbers::pi / 2);
    w.write_byte(3);
    for (int i = 0; i < 3; ++i) {
      w.write_bit_double(0.5 - i * 0.5);
      w.write_bit_short(256);
      w.write_bit_long(static_cast<std::int32_t>(0xC0000000u));
      w.write_byte(0);
      if (v >= DwgVersion::AC1032) {
        h.write_handle(5, 0x16 + i);
      } else {
        w.write_bit_short(i == 0 ? 0x7FFF : static_cast<std::int16_t>(i));
      }
    }
    const Read got = read_body("MLINESTYLE", v, w, h);
    SCOPED_TRACE(dwg_version_code(v));
    ASSERT_FALSE(got.failed);
    // Record bits 1 and 10: fill on (1) and the end's inner arcs (512) in the drawing.
    EXPECT_EQ(value(got.pairs, 70), "513");
    EXPECT_EQ(value(got.pairs, 51), "90");
    EXPECT_EQ(values_object_readers(got.pairs, 62).front(), "256");  // a true-colour fill has no index
    EXPECT_EQ(values_object_readers(got.pairs, 49).size(), 3u);
    ASSERT_EQ(got.linetypes.size(), 3u);
    const std::vector<std::string> names{"ByBlock", "Dashed"};
    const std::vector<std::pair<Handle, std::string>> by_handle{{0x17, "Dashed"}};
    std::vector<std::string> named;
    for (const auto& ref : got.linetypes) {
      EXPECT_EQ(got.pairs[ref.pair].first, 6);
      named.push_back(linetype_reference_name(ref, names, by_handle));
    }
    if (v >= DwgVersion::AC1032) {
      EXPECT_EQ(named, (std::vector<std::string>{"BYLAYER", "Dashed", "BYLAYER"}));
    } else {
      EXPECT_EQ(named, (std::vector<std::string>{"ByLayer", "Dashed", "BYLAYER"}));
    }
  }
}

// A visual style body read from the two streams the writers hold.
struct StyleRead {
  VisualStyle style;
  bool failed = false;
  std::uint64_t data_bits = 0;
};

StyleRead read_style(DwgVersion v, BitWriter& data, BitWriter& handles) {
  const std::uint64_t data_end = data.position_in_bits();
  std::vector<std::uint8_t> d = data.take(), h = handles.take();
  BitReader r(d.data(), d.size(), v), hr(h.data(), h.size(), v);
  ObjectBody body{r, hr, v, 0x100, data_end, nullptr};
  StyleRead out;
  out.style = read_visual_style(body);
  out.failed = r.failed() || hr.failed();
  out.data_bits = r.position();
  return out;
}

// Up to AC1021 visual styles hold 24 properties; before AC1021 without the last real.
TEST(DwgObjectReaders, VisualStyleLegacyLayout) {
  using K = PropertyValue::Kind;
  for (DwgVersion v : {DwgVersion::AC1021, DwgVersion::AC1018, DwgVersion::AC1015}) {
    BitWriter w(v), h(v);
    const bool texts = v < DwgVersion::AC1021;  // later texts stand in the string stream
    if (texts) w.write_text("Conceptual");
    w.write_bit_long(4);
    for (std::int32_t x : {2, 1, 1}) w.write_bit_long(x);
    w.write_bit_double(0.6);
    w.write_bit_double(30.0);
    w.write_color(Color::from_index(7));
    for (std::int32_t x : {2, 1, 0}) w.write_bit_long(x);
    w.write_color(Color::from_index(7));
    w.write_color(Color::from_index(1));
    w.write_bit_long(1);
    w.write_bit_double(1.0);
    w.write_bit_long(1);
    w.write_color(Color::from_index(3));
    w.write_bit_double(1.0);
    w.write_bit_short(1);
    w.write_bit_short(6);
    w.write_bit_long(2);
    w.write_color(Color::from_index(7));
    w.write_bit_short(5);
    w.write_byte(9);
    w.write_bit_short(0);
    w.write_bit(false);
    w.write_bit_short(0);
    w.write_bit_short(1);
    for (std::int32_t x : {13, 0, 0}) w.write_bit_long(x);
    if (v == DwgVersion::AC1021) w.write_bit_double(2.5);
    w.write_bit(true);
    const std::uint64_t bits = w.position_in_bits();
    const StyleRead got = read_style(v, w, h);
    SCOPED_TRACE(dwg_version_code(v));
    ASSERT_FALSE(got.failed);
    EXPECT_EQ(got.data_bits, bits);
    const VisualStyle& s = got.style;
    EXPECT_EQ(s.description, texts ? "Conceptual" : "");
    EXPECT_EQ(s.style_type, 4);
    EXPECT_EQ(s.face_lighting_model, 2);
    EXPECT_EQ(s.face_modifiers, 2);
    EXPECT_EQ(s.edge_style_model, 1);
    EXPECT_EQ(s.internal_flags, 2);  // not in the record
    EXPECT_TRUE(s.internal_only);
    ASSERT_EQ(s.properties.size(), 24u);
    EXPECT_EQ(s.properties[1].value, PropertyValue::of_double(30.0));
    EXPECT_EQ(s.properties[10].value, PropertyValue::int16(1));
    EXPECT_EQ(s.properties[15].value, PropertyValue::int32(9));  // the byte
    EXPECT_EQ(s.properties[17].value.kind, K::Bool);
    EXPECT_EQ(s.properties[20].value, PropertyValue::int32(13));
    EXPECT_EQ(s.properties[23].value, PropertyValue::of_double(v == DwgVersion::AC1021 ? 2.5 : 0.0));
    for (const VisualStyleProperty& p : s.properties) EXPECT_EQ(p.operation, 1);
  }
}

// From AC1024 the typed list: 28 properties, 58 from AC1027, each with its flags word;
// the style values come from properties 1-4, 8 and 9.
TEST(DwgObjectReaders, VisualStylePropertyList) {
  using K = PropertyValue::Kind;
  static constexpr char kKinds[] = "LLLLRRCLLCCLLRLCRLLLCLLLFLRLFFFFFFFFFLRRLCLLCFLLLFLCRLTFRR";
  for (DwgVersion v : {DwgVersion::AC1024, DwgVersion::AC1027, DwgVersion::AC1032}) {
    const std::size_t count = v == DwgVersion::AC1024 ? 28 : 58;
    BitWriter w(v), h(v);  // no texts: they stand in the string stream
    w.write_bit_long(2);
    w.write_bit_short(6);
    w.write_bit(true);
    for (std::size_t i = 0; i < count; ++i) {
      switch (kKinds[i]) {
        case 'L': w.write_bit_long(i == 0 ? 70000 : static_cast<std::int32_t>(i)); break;
        case 'R': w.write_bit_double(0.5 * static_cast<double>(i)); break;
        case 'C': w.write_color(Color::from_index(static_cast<std::uint8_t>(i))); break;
        case 'F': w.write_bit(i % 2 == 1); break;
        default: break;
      }
      w.write_bit_short(static_cast<std::int16_t>(i % 3));
    }
    const std::uint64_t bits = w.position_in_bits();
    const StyleRead got = read_style(v, w, h);
    SCOPED_TRACE(dwg_version_code(v));
    ASSERT_FALSE(got.failed);
    EXPECT_EQ(got.data_bits, bits);
    const VisualStyle& s = got.style;
    EXPECT_EQ(s.style_type, 2);
    EXPECT_EQ(s.internal_flags, 6);
    EXPECT_TRUE(s.internal_only);
    ASSERT_EQ(s.properties.size(), count);
    EXPECT_EQ(s.face_lighting_model, 4464);  // 70000 cut to 16 bits
    EXPECT_EQ(s.face_lighting_quality, 1);
    EXPECT_EQ(s.face_modifiers, 3);
    EXPECT_EQ(s.edge_style_model, 7);
    EXPECT_EQ(s.edge_style, 8);
    EXPECT_EQ(s.properties[4].value, PropertyValue::of_double(2.0));
    EXPECT_EQ(s.properties[5].operation, 2);
    EXPECT_EQ(s.properties[6].value.kind, K::Color);
    EXPECT_EQ(s.properties[24].value, PropertyValue::of_bool(false));
    if (count == 58) {
      EXPECT_EQ(s.properties[54].value.kind, K::Text);
      EXPECT_EQ(s.properties[57].value, PropertyValue::of_double(28.5));
      EXPECT_EQ(s.properties[57].operation, 0);
    }
  }
}

// A property list cut short: the stream fails, the list still has every property of
// the version, of its kind, those past the end at their zero values.
TEST(DwgObjectReaders, VisualStyleCutShortKeepsTheWholeList) {
  using K = PropertyValue::Kind;
  for (DwgVersion v : {DwgVersion::AC1024, DwgVersion::AC1032}) {
    BitWriter w(v), h(v);
    w.write_bit_long(2);
    w.write_bit_short(6);
    w.write_bit(false);
    w.write_bit_long(3), w.write_bit_short(1);  // property 1 and its flags, nothing more
    const StyleRead got = read_style(v, w, h);
    SCOPED_TRACE(dwg_version_code(v));
    EXPECT_TRUE(got.failed);
    const VisualStyle& s = got.style;
    ASSERT_EQ(s.properties.size(), v == DwgVersion::AC1024 ? 28u : 58u);
    EXPECT_EQ(s.face_lighting_model, 3);
    EXPECT_EQ(s.properties[4].value, PropertyValue::of_double(0.0));
    EXPECT_EQ(s.properties[24].value.kind, K::Bool);
    EXPECT_EQ(s.properties[27].value, PropertyValue::int32(0));
    if (v == DwgVersion::AC1032) EXPECT_EQ(s.properties[54].value.kind, K::Text);
  }
}

// Materials: maps of source 0 read their 21 values and nothing more; the three
// built-in materials are written as their name, diffuse source and channel flags.
TEST(DwgObjectReaders, Material) {
  const DwgVersion v = DwgVersion::AC1018;
  auto write_material = [&](BitWriter& w, std::string_view name) {
    w.write_text(name);
    w.write_text("beige");
    auto colour = [&](bool with_value) {
      w.write_byte(with_value ? 1 : 0);
      w.write_bit_double(1.0);
      if (with_value) w.write_bit_long(-1027297396);
    };
    auto map = [&](double blend) {
      w.write_bit_double(blend);
      for (int i = 0; i < 3; ++i) w.write_byte(1);
      for (int i = 0; i < 16; ++i) w.write_bit_double(i % 5 == 0 ? 1.0 : 0.0);
      w.write_byte(0);
    };
    colour(true);
    colour(true);
    map(1.0);
    colour(false);
    map(1.0);
    w.write_bit_double(0.9);  // gloss
    map(1.0);
    w.write_bit_double(1.0);  // opacity
    map(1.0);
    map(0.5025);
    w.write_bit_double(1.4);  // refraction index
    map(1.0);
  };
  BitWriter w(v), h(v);
  write_material(w, "Golden Sand");
  const std::uint64_t bits = w.position_in_bits();
  const Read got = read_body("MATERIAL", v, w, h);
  ASSERT_FALSE(got.failed);
  EXPECT_EQ(got.data_bits, bits);
  EXPECT_EQ(value(got.pairs, 90), "-1027297396");
  EXPECT_EQ(value(got.pairs, 44), "0.90000000000000002");
  EXPECT_EQ(value(got.pairs, 143), "0.50249999999999995");
  EXPECT_EQ(value(got.pairs, 94), "127");  // channel flags default before AC1021
  EXPECT_EQ(values_object_readers(got.pairs, 43).size(), 16u);

  BitWriter bw(v), bh(v);
  write_material(bw, "ByLayer");
  const Read by_layer = read_body("MATERIAL", v, bw, bh);
  ASSERT_FALSE(by_layer.failed);
  EXPECT_EQ(by_layer.pairs, (DxfPairs{{100, "AcDbMaterial"}, {1, "ByLayer"}, {72, "0"}, {94, "127"}}));
}

// A procedural texture in the diffuse map: tables nest eight levels deep at most, a
// table below that is left in the stream, a table of no entries still reads its flag,
// and a texture of kind 3 or more is its kind alone.
TEST(DwgObjectReaders, MaterialProceduralTextures) {
  const DwgVersion v = DwgVersion::AC1018;
  // Tables one inside the other, `levels` of them; the innermost has no entries.
  std::function<void(BitWriter&, int)> tables = [&](BitWriter& w, int levels) {
    w.write_bit_short(2);  // generic value
    w.write_bit_short(6);  // a table
    w.write_bit_short(levels > 1 ? 1 : 0);
    if (levels > 1) {
      w.write_text("level");
      tables(w, levels - 1);
    }
    w.write_bit(true);
  };
  auto write_material = [&](BitWriter& w, const std::function<void(BitWriter&)>& texture) {
    w.write_text("Marble");
    w.write_text("");
    auto colour = [&] {
      w.write_byte(0);
      w.write_bit_double(1.0);
    };
    auto map = [&](bool procedural) {
      w.write_bit_double(1.0);
      for (int i = 0; i < 3; ++i) w.write_byte(1);
      for (int i = 0; i < 16; ++i) w.write_bit_double(i % 5 == 0 ? 1.0 : 0.0);
      w.write_byte(procedural ? 2 : 0);
      if (procedural) texture(w);
    };
    colour();
    colour();
    map(true);
    colour();
    map(false);
    w.write_bit_double(0.5);
    map(false);
    w.write_bit_double(0.75);  // opacity
    map(false);
    map(false);
    w.write_bit_double(1.25);  // refraction index
    map(false);
  };
  const struct {
    const char* what;
    std::function<void(BitWriter&)> texture;
    bool whole;  // every bit written is read, and the reals after the map keep their place
    std::size_t names, flags;
  } cases[] = {
      {"one empty table", [&](BitWriter& w) { tables(w, 1); }, true, 0, 1},
      {"eight levels", [&](BitWriter& w) { tables(w, 8); }, true, 7, 8},
      {"nine levels: the ninth is not read", [&](BitWriter& w) { tables(w, 9); }, false, 8, 8},
      {"kind 3", [](BitWriter& w) { w.write_bit_short(3); }, true, 0, 0},
  };
  for (const auto& c : cases) {
    BitWriter w(v), h(v);
    write_material(w, c.texture);
    const std::uint64_t bits = w.position_in_bits();
    const Read got = read_body("MATERIAL", v, w, h);
    EXPECT_EQ(got.data_bits == bits, c.whole) << c.what;
    EXPECT_EQ(values_object_readers(got.pairs, 300).size(), c.names) << c.what;
    EXPECT_EQ(values_object_readers(got.pairs, 292).size(), c.flags) << c.what;
    if (c.whole) {
      EXPECT_FALSE(got.failed) << c.what;
      EXPECT_EQ(value(got.pairs, 140), "0.75") << c.what;
      EXPECT_EQ(value(got.pairs, 145), "1.25") << c.what;
    }
  }
}

TEST(DwgObjectReaders, ImageDefinition) {
  const DwgVersion v = DwgVersion::AC1018;
  BitWriter w(v), h(v);
  w.write_bit_long(0);
  w.write_raw_double(1024.0);
  w.write_raw_double(768.0);
  w.write_text("photo.jpg");
  w.write_bit(true);
  w.write_byte(3);  // not a unit
  w.write_raw_double(0.5);
  w.write_raw_double(0.5);
  const Read got = read_body("IMAGEDEF", v, w, h);
  ASSERT_FALSE(got.failed);
  EXPECT_EQ(value(got.pairs, 1), "photo.jpg");
  EXPECT_EQ(value(got.pairs, 10), "1024");
  EXPECT_EQ(value(got.pairs, 20), "768");
  EXPECT_EQ(value(got.pairs, 280), "1");
  EXPECT_EQ(value(got.pairs, 281), "0");
}

// The head of a solid-history node: evaluation expression (no value, or the one
// `value` writes for `value_code`), version 33.155, the transform 1..16, colour, step
// and material.
void write_history_head(BitWriter& w, BitWriter& h, std::int16_t value_code = -1,
                        const std::function<void(BitWriter&, BitWriter&)>& value = nullptr) {
  for (std::int32_t v : {0, 33, 155}) w.write_bit_long(v);
  w.write_bit_short(value_code);
  if (value) value(w, h);
  w.write_bit_long(7);    // node id
  w.write_bit_long(33);
  w.write_bit_long(155);
  for (int i = 1; i <= 16; ++i) w.write_bit_double(i);
  w.write_color(Color::from_index(1));
  w.write_bit_long(2);
  h.write_handle(5, 0x60);
}

// A profile as the history stores it: its type, its bit count and the bits.
void write_history_entity(BitWriter& w, std::int32_t type) {
  w.write_bit_long(type);
  if (type == 0) return;
  w.write_bit_long(16);
  w.write_byte(0xAB);
  w.write_byte(0xCD);
}

// A node's evaluation value goes into the pairs in the DXF form (its kind under 70
// first), so the record made from them keeps it: a real, and a handle, which stands on
// 91 as its integer.
TEST(DwgObjectReaders, SolidHistoryNodeValueSurvivesItsPairs) {
  const DwgVersion v = DwgVersion::AC1018;
  for (const std::int16_t value_code : {40, 91}) {
    BitWriter w(v), h(v);
    write_history_head(w, h, value_code, [&](BitWriter& data, BitWriter& handles) {
      if (value_code == 40) data.write_bit_double(2.5);
      else handles.write_handle(5, 0x2F);
    });
    w.write_bit_long(33);
    w.write_bit_long(155);
    for (double d : {5.25, 2.75, 0.5}) w.write_bit_double(d);
    const Read got = read_body("ACSH_BOX_CLASS", v, w, h);
    ASSERT_FALSE(got.failed);
    const std::optional<SolidHistoryRecord> record = solid_history_from_pairs("ACSH_BOX_CLASS", got.pairs);
    ASSERT_TRUE(record.has_value());
    const auto* node = std::get_if<SolidHistoryNode>(&*record);
    ASSERT_NE(node, nullptr);
    const auto* box = std::get_if<SolidHistoryBox>(&node->record);
    ASSERT_NE(box, nullptr);
    const BlockEvalExpression& e = box->head.base.eval;
    EXPECT_EQ(e.node_id, 7);
    EXPECT_EQ(e.value_code, value_code);
    if (value_code == 40) {
      ASSERT_TRUE(std::holds_alternative<double>(e.value));
      EXPECT_DOUBLE_EQ(std::get<double>(e.value), 2.5);
    } else {
      EXPECT_EQ(value(got.pairs, 91), "47");
      ASSERT_TRUE(std::holds_alternative<Handle>(e.value));
      EXPECT_EQ(std::get<Handle>(e.value), Handle{0x2F});
    }
    EXPECT_DOUBLE_EQ(box->height, 0.5);
  }
}

// A node's transform comes into the model transposed and value for value, also in
// the places the pair form holds in degrees (a translation of 13 stays 13, not the
// double next to it, and so do values that no degrees give back), and a DWG written
// from the drawing holds it so.
TEST(DwgObjectReaders, SolidHistoryNodeTransformIsTransposedValueForValue) {
  const DwgVersion v = DwgVersion::AC1015;
  std::array<double, 16> counting{}, placed{};
  for (int k = 0; k < 16; ++k) {
    counting[static_cast<std::size_t>(k)] = k + 1;
    placed[static_cast<std::size_t>(k)] = (k % 5 == 0 ? 1.0 : 0.0) + (k >= 12 ? 1234.5678 * (k - 10) + 0.1 : 0.0);
  }
  placed[11] = -0.7;
  for (const std::array<double, 16>& read : {counting, placed}) {
    CadDocument doc = testing::drawing_with_class_500("ACSH_BOX_CLASS", "AcDbShBox");
    const auto record = testing::r2000_object_record(
        500, 0x2A, doc.header.named_objects_dictionary_handle, {}, false,
        [&](BitWriter& w) {
          for (std::int32_t x : {0, 33, 155}) w.write_bit_long(x);
          w.write_bit_short(-1);  // no value
          w.write_bit_long(7);    // node id
          w.write_bit_long(33);
          w.write_bit_long(155);
          for (double d : read) w.write_bit_double(d);
          w.write_color(Color::from_index(1));
          w.write_bit_long(2);
          w.write_bit_long(33);
          w.write_bit_long(155);
          for (double d : {5.25, 2.75, 0.5}) w.write_bit_double(d);
        },
        [](BitWriter& w) { w.write_handle(5, 0); });
    NotificationLog log;
    build_document(record, {{Handle{0x2A}, 0}}, v, 0, {}, doc, log);
    const auto expect_read = [&](const CadDocument& d, const char* what) {
      const CadObject* o = d.object(0x2A);
      ASSERT_NE(o, nullptr) << what;
      const std::optional<DynamicBlockObject> node = solid_history_object(*o, v);
      ASSERT_TRUE(node) << what;
      const auto* box = std::get_if<SolidHistoryBox>(&std::get<SolidHistoryNode>(node->data.payload).record);
      ASSERT_NE(box, nullptr) << what;
      EXPECT_DOUBLE_EQ(box->height, 0.5) << what;
      for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
          EXPECT_EQ(box->head.base.transform[4 * i + j], read[4 * j + i]) << what << " " << i << "," << j;
        }
      }
    };
    expect_read(doc, "read");
    const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, DwgVersion::AC1018);
    ASSERT_TRUE(back);
    expect_read(*back, "written and read");
  }
}

TEST(DwgObjectReaders, SolidHistoryNodes) {
  const DwgVersion v = DwgVersion::AC1018;
  // Box and wedge read the same fields under their own subclass.
  for (const char* kind : {"ACSH_BOX_CLASS", "ACSH_WEDGE_CLASS"}) {
    BitWriter w(v), h(v);
    write_history_head(w, h);
    w.write_bit_long(33);
    w.write_bit_long(155);
    for (double d : {5.25, 2.75, 0.5}) w.write_bit_double(d);
    const std::uint64_t bits = w.position_in_bits();
    const Read got = read_body(kind, v, w, h);
    SCOPED_TRACE(kind);
    ASSERT_FALSE(got.failed);
    EXPECT_EQ(got.data_bits, bits);
    EXPECT_EQ(values_object_readers(got.pairs, 100), (std::vector<std::string>{"AcDbEvalExpr", "AcDbShHistoryNode", "AcDbShPrimitive",
                                                                std::string(kind) == "ACSH_BOX_CLASS" ? "AcDbShBox"
                                                                                                      : "AcDbShWedge"}));
    EXPECT_EQ(value(got.pairs, 347), "60");
    EXPECT_EQ(values_object_readers(got.pairs, 42), (std::vector<std::string>{"3", "0.5"}));  // the transform's third, the height
  }
  // A loft keeps only the sections that are there; it has no version of its own.
  {
    BitWriter w(v), h(v);
    write_history_head(w, h);
    w.write_bit_long(3);
    for (std::int32_t type : {1, 0, 1}) write_history_entity(w, type);
    w.write_bit_long(1);
    write_history_entity(w, 1);
    write_history_entity(w, 0);  // no path
    for (double d : {1.5, 1.25, 0.0, 0.0}) w.write_bit_double(d);
    for (int i = 0; i < 8; ++i) w.write_bit(i % 2 == 0);
    w.write_bit_long(4);
    const std::uint64_t bits = w.position_in_bits();
    const Read got = read_body("ACSH_LOFT_CLASS", v, w, h);
    ASSERT_FALSE(got.failed);
    EXPECT_EQ(got.data_bits, bits);
    EXPECT_EQ(values_object_readers(got.pairs, 93).size(), 2u);
    EXPECT_EQ(values_object_readers(got.pairs, 96).size(), 1u);
    EXPECT_EQ(values_object_readers(got.pairs, 98).size(), 1u);  // the evaluation's, no path
    EXPECT_EQ(values_object_readers(got.pairs, 310), (std::vector<std::string>{"ABCD", "ABCD", "ABCD"}));
    EXPECT_EQ(values_object_readers(got.pairs, 91), (std::vector<std::string>{"155", "155"}));  // the node's version
    EXPECT_EQ(value(got.pairs, 70), "4");
    EXPECT_EQ(value(got.pairs, 297), "0");
  }
  // A revolve: the profile's bit count follows its version's first number.
  {
    BitWriter w(v), h(v);
    write_history_head(w, h);
    w.write_bit_long(33);
    w.write_bit_long(155);
    w.write_3bit_double({1.0, 2.0, 3.0});
    w.write_3bit_double({0.0, 0.0, 1.0});
    for (double d : {6.0, 0.5, 0.25, 0.0, 0.0, 0.125}) w.write_bit_double(d);
    w.write_bit(true);
    w.write_bit(false);
    write_history_entity(w, 17);
    const std::uint64_t bits = w.position_in_bits();
    const Read got = read_body("ACSH_REVOLVE_CLASS", v, w, h);
    ASSERT_FALSE(got.failed);
    EXPECT_EQ(got.data_bits, bits);
    const std::vector<std::string> numbers = values_object_readers(got.pairs, 90);
    ASSERT_GE(numbers.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(numbers.end() - 2, numbers.end()), (std::vector<std::string>{"33", "16"}));
    EXPECT_EQ(values_object_readers(got.pairs, 43).back(), "0.25");
    EXPECT_EQ(values_object_readers(got.pairs, 46).back(), "0.125");
    EXPECT_EQ(value(got.pairs, 290), "1");
    EXPECT_EQ(values_object_readers(got.pairs, 310), (std::vector<std::string>{"ABCD"}));
  }
  // A fillet's lists, each value under its own code; a boolean's operands.
  {
    BitWriter w(v), h(v);
    write_history_head(w, h);
    w.write_bit_long(33);
    w.write_bit_long(155);
    w.write_bit_long(1);
    w.write_bit_long(2);
    w.write_bit_long(11);
    w.write_bit_long(12);
    for (int list = 0; list < 3; ++list) {
      w.write_bit_long(1);
      w.write_bit_double(0.5 + list);
    }
    const Read got = read_body("ACSH_FILLET_CLASS", v, w, h);
    ASSERT_FALSE(got.failed);
    EXPECT_EQ(values_object_readers(got.pairs, 94), (std::vector<std::string>{"11", "12"}));
    EXPECT_EQ(values_object_readers(got.pairs, 43).back(), "2.5");
  }
  {
    BitWriter w(v), h(v);
    write_history_head(w, h);
    w.write_bit_long(33);
    w.write_bit_long(155);
    w.write_byte(2);
    w.write_bit_long(4);
    w.write_bit_long(5);
    const Read got = read_body("ACSH_BOOLEAN_CLASS", v, w, h);
    ASSERT_FALSE(got.failed);
    EXPECT_EQ(value(got.pairs, 280), "2");
    EXPECT_EQ(values_object_readers(got.pairs, 93).back(), "5");
  }
}

// A fillet whose radius count the record cannot hold has no radii, with a note, and
// reads its setbacks from the bits after that count.
TEST(DwgObjectReaders, SolidHistoryFilletReadsOnPastACountItCannotHold) {
  const DwgVersion v = DwgVersion::AC1018;
  BitWriter w(v), h(v);
  write_history_head(w, h);
  w.write_bit_long(33);
  w.write_bit_long(155);
  w.write_bit_long(1);  // method
  w.write_bit_long(1);
  w.write_bit_long(11);
  w.write_bit_long(1000000);  // radii
  w.write_bit_long(1);
  w.write_bit_double(0.5);
  w.write_bit_long(1);
  w.write_bit_double(1.5);
  const std::uint64_t data_end = w.position_in_bits();
  std::vector<std::uint8_t> d = w.take(), hd = h.take();
  BitReader r(d.data(), d.size(), v), hr(hd.data(), hd.size(), v);
  std::vector<std::string> notes;
  ObjectBody body{r, hr, v, 0x100, data_end};
  body.notes = &notes;
  DxfPairs pairs;
  read_object_body("ACSH_FILLET_CLASS", body, pairs);
  const auto fillet = std::find(pairs.begin(), pairs.end(), std::pair<std::int32_t, std::string>{100, "AcDbShFillet"});
  ASSERT_NE(fillet, pairs.end());
  pairs.erase(pairs.begin(), fillet);  // the head's transform shares the codes
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.position(), data_end);
  EXPECT_EQ(values_object_readers(pairs, 94), (std::vector<std::string>{"11"}));
  EXPECT_TRUE(values_object_readers(pairs, 41).empty());
  EXPECT_EQ(values_object_readers(pairs, 42), (std::vector<std::string>{"0.5"}));
  EXPECT_EQ(values_object_readers(pairs, 43), (std::vector<std::string>{"1.5"}));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].starts_with("Invalid DWG array count 1000000: ")) << notes[0];
}

// A sweep node up to its profile and path: the head, the operation 33.155, the
// direction, the reals (`scale` among them), the options and identity transforms.
void write_sweep_node(BitWriter& w, BitWriter& h, double scale, std::int16_t align, std::int16_t miter) {
  write_history_head(w, h);
  w.write_bit_long(33);
  w.write_bit_long(155);
  w.write_3bit_double({0.0, 0.0, 1.0});
  for (double d : {0.0, 0.0, 0.0, 0.0, scale, 0.0}) w.write_bit_double(d);
  w.write_bit(true);
  w.write_bit_short(align);
  w.write_bit_short(miter);
  for (int i = 0; i < 4; ++i) w.write_bit(false);
  w.write_3bit_double({0.0, 0.0, 0.0});
  w.write_bit(false);
  for (int m = 0; m < 2; ++m) {
    for (int i = 0; i < 16; ++i) w.write_bit_double(i % 5 == 0 ? 1.0 : 0.0);
  }
}

// A sweep node's alignment and miter options are bytes stored as shorts: a value
// outside the byte's range stands at its nearer end (256 and 258 are 255, -1 and
// -300 are 0), one inside it is kept.
TEST(DwgObjectReaders, SolidHistorySweepOptionsAreClampedToAByte) {
  const DwgVersion v = DwgVersion::AC1018;
  const struct {
    std::int16_t stored;
    const char* kept;
  } cases[] = {{256, "255"}, {258, "255"}, {-1, "0"}, {-300, "0"}, {2, "2"}, {255, "255"}, {0, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    BitWriter w(v), h(v);
    write_sweep_node(w, h, 1.0, c.stored, c.stored);
    write_history_entity(w, 0);
    write_history_entity(w, 0);
    const std::uint64_t bits = w.position_in_bits();
    const Read got = read_body("ACSH_SWEEP_CLASS", v, w, h);
    ASSERT_FALSE(got.failed);
    EXPECT_EQ(got.data_bits, bits);
    EXPECT_EQ(values_object_readers(got.pairs, 70).back(), c.kept);
    EXPECT_EQ(values_object_readers(got.pairs, 71).back(), c.kept);
    const std::optional<SolidHistoryRecord> record = solid_history_from_pairs("ACSH_SWEEP_CLASS", got.pairs, v);
    ASSERT_TRUE(record.has_value());
    const auto* sweep = std::get_if<SolidHistorySweep>(&std::get<SolidHistoryNode>(*record).record);
    ASSERT_NE(sweep, nullptr);
    EXPECT_EQ(std::to_string(sweep->align_option), c.kept);
    EXPECT_EQ(std::to_string(sweep->miter_option), c.kept);
  }
}

// A sweep body in its read order: after the direction the draft angle, the two draft
// distances, the twist angle, then the scale factor and the align angle; the two
// entity transforms come in transposed, the values 1 to 16 holding 1, 5, 9, 13 in
// their first four elements; the extrusion class reads the same body.
TEST(DwgObjectReaders, SolidHistorySweepBodyInReadOrder) {
  const DwgVersion v = DwgVersion::AC1018;
  for (const char* kind : {"ACSH_SWEEP_CLASS", "ACSH_EXTRUSION_CLASS"}) {
    SCOPED_TRACE(kind);
    BitWriter w(v), h(v);
    write_history_head(w, h);
    w.write_bit_long(33);
    w.write_bit_long(155);
    w.write_3bit_double({0.0, 0.0, 1.0});
    for (double d : {0.125, 1.5, 2.5, 0.75, 3.0, 0.25}) w.write_bit_double(d);
    w.write_bit(true);  // has align start
    w.write_bit_short(1);
    w.write_bit_short(2);
    w.write_bit(true);   // align start
    w.write_bit(false);  // bank
    w.write_bit(true);
    w.write_bit(false);
    w.write_3bit_double({1.0, 1.0, 1.0});
    w.write_bit(true);
    for (int m = 0; m < 2; ++m) {
      for (int i = 0; i < 16; ++i) w.write_bit_double(16 * m + i + 1);
    }
    write_history_entity(w, 0);
    write_history_entity(w, 0);
    const std::uint64_t bits = w.position_in_bits();
    const Read got = read_body(kind, v, w, h);
    ASSERT_FALSE(got.failed);
    EXPECT_EQ(got.data_bits, bits);
    const std::optional<SolidHistoryRecord> record = solid_history_from_pairs(kind, got.pairs, v);
    ASSERT_TRUE(record.has_value());
    const auto* sweep = std::get_if<SolidHistorySweep>(&std::get<SolidHistoryNode>(*record).record);
    ASSERT_NE(sweep, nullptr);
    EXPECT_EQ(sweep->head.operation_major, 33);
    EXPECT_EQ(sweep->head.operation_minor, 155);
    EXPECT_DOUBLE_EQ(sweep->draft_angle, 0.125);
    EXPECT_DOUBLE_EQ(sweep->start_draft_distance, 1.5);
    EXPECT_DOUBLE_EQ(sweep->end_draft_distance, 2.5);
    EXPECT_DOUBLE_EQ(sweep->twist_angle, 0.75);
    EXPECT_DOUBLE_EQ(sweep->scale_factor, 3.0);
    EXPECT_DOUBLE_EQ(sweep->align_angle, 0.25);
    EXPECT_TRUE(sweep->has_align_start);
    EXPECT_EQ(sweep->align_option, 1);
    EXPECT_EQ(sweep->miter_option, 2);
    EXPECT_TRUE(sweep->align_start);
    EXPECT_FALSE(sweep->bank);
    EXPECT_EQ(sweep->flags_294_296, (std::array<bool, 3>{true, false, true}));
    EXPECT_EQ(sweep->reference_point, (Vector3{0.0, 0.0, 0.0}));
    for (std::size_t i = 0; i < 4; ++i) {
      for (std::size_t j = 0; j < 4; ++j) {
        EXPECT_EQ(sweep->sweep_entity_transform[4 * i + j], static_cast<double>(4 * j + i + 1)) << i << "," << j;
        EXPECT_EQ(sweep->path_entity_transform[4 * i + j], static_cast<double>(16 + 4 * j + i + 1)) << i << "," << j;
      }
    }
  }
}

// A profile whose bit count the record cannot hold is a profile of no bits, with a
// note: the node reads on to its path, which keeps its bits.
TEST(DwgObjectReaders, SolidHistorySweepReadsOnPastAProfileTooLongForTheRecord) {
  const DwgVersion v = DwgVersion::AC1018;
  BitWriter w(v), h(v);
  write_sweep_node(w, h, 1.0, 1, 2);
  w.write_bit_long(17);
  w.write_bit_long(1000000);
  write_history_entity(w, 19);
  const std::uint64_t bits = w.position_in_bits();
  const Read got = read_body("ACSH_SWEEP_CLASS", v, w, h, true);
  const DxfPairs& pairs = got.pairs;
  const std::vector<std::string>& notes = got.notes;
  EXPECT_FALSE(got.failed);
  EXPECT_EQ(got.data_bits, bits);
  EXPECT_EQ(values_object_readers(pairs, 92).back(), "17");
  EXPECT_EQ(value(pairs, 93), "19");
  EXPECT_EQ(values_object_readers(pairs, 310), (std::vector<std::string>{"ABCD"}));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].starts_with("Invalid DWG array count 1000000: ")) << notes[0];
  const std::optional<SolidHistoryRecord> record = solid_history_from_pairs("ACSH_SWEEP_CLASS", pairs, v);
  ASSERT_TRUE(record.has_value());
  const auto* node = std::get_if<SolidHistoryNode>(&*record);
  ASSERT_NE(node, nullptr);
  const auto* sweep = std::get_if<SolidHistorySweep>(&node->record);
  ASSERT_NE(sweep, nullptr);
  EXPECT_FALSE(sweep->sweep_entity.has_value());
  ASSERT_TRUE(sweep->path_entity.has_value());
  const auto* path = std::get_if<EmbeddedUnknown>(&*sweep->path_entity);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->type_code, 19);
  EXPECT_EQ(path->bytes, (std::vector<std::uint8_t>{0xAB, 0xCD}));
}

// A sweep node whose profile is a body (type 16, its modeler data binary) and whose
// path is an empty body (type 15, its bit set) is kept: the profile reads back with its
// lumps, the path as a body without data, and the stream stands after both.
TEST(DwgObjectReaders, SolidHistorySweepKeepsItsBodyProfiles) {
  constexpr std::string_view kSat =
      "700 0 1 0\n@7 unknown @11 ACIS 7.0 NT @24 Mon Apr 09 16:44:18 2001\n25.4 9.9999999999999995e-007 1e-010\n"
      "body $-1 -1 $-1 $1 $-1 $-1 #\nlump $-1 -1 $-1 $-1 $-1 $0 #\nEnd-of-ACIS-data\n";
  const DwgVersion v = DwgVersion::AC1024;
  BitWriter w(v), h(v);
  write_sweep_node(w, h, 1.5, 1, 2);
  AcisData profile;
  profile.sat_data = std::string(kSat);
  write_modeler_profile(w, 16, profile);
  write_modeler_profile(w, 15, AcisData{});
  const std::uint64_t bits = w.position_in_bits();
  const Read got = read_body("ACSH_SWEEP_CLASS", v, w, h);
  ASSERT_FALSE(got.failed);
  EXPECT_EQ(got.data_bits, bits);
  const std::optional<SolidHistoryRecord> record = solid_history_from_pairs("ACSH_SWEEP_CLASS", got.pairs, v);
  ASSERT_TRUE(record.has_value());
  const auto* node = std::get_if<SolidHistoryNode>(&*record);
  ASSERT_NE(node, nullptr);
  const auto* sweep = std::get_if<SolidHistorySweep>(&node->record);
  ASSERT_NE(sweep, nullptr);
  EXPECT_DOUBLE_EQ(sweep->scale_factor, 1.5);
  ASSERT_TRUE(sweep->sweep_entity.has_value());
  const auto* body = std::get_if<EmbeddedBody>(&*sweep->sweep_entity);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->type_code, 16);
  EXPECT_NE(body->acis_data.sat_data.find("lump $-1 -1 $-1 $-1 $-1 $0 #"), std::string::npos) << body->acis_data.sat_data;
  ASSERT_TRUE(sweep->path_entity.has_value());
  const auto* path = std::get_if<EmbeddedBody>(&*sweep->path_entity);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->type_code, 15);
  EXPECT_TRUE(path->acis_data.sat_data.empty());
  EXPECT_TRUE(path->acis_data.sab_data.empty());
}

// A data table column by column; a column of owned objects (type 6) reads its
// references from the handle stream, as a column of references (type 5) does. An
// unknown column type leaves the table out.
TEST(DwgObjectReaders, DataTable) {
  const DwgVersion v = DwgVersion::AC1015;
  auto table = [&](std::int32_t last_type) {
    BitWriter w(v), h(v);
    w.write_bit_short(2);
    w.write_bit_long(3);
    w.write_bit_long(2);
    w.write_text("rows");
    w.write_bit_long(2);
    w.write_text("x");
    w.write_bit_double(1127.0);
    w.write_bit_double(0.5);
    w.write_bit_long(1);
    w.write_text("n");
    w.write_bit_long(7);
    w.write_bit_long(-1);
    w.write_bit_long(last_type);
    w.write_text("");
    h.write_handle(3, 0xC35);
    h.write_handle(3, 0xC36);
    return read_body("DATATABLE", v, w, h);
  };
  const Read got = table(6);
  ASSERT_FALSE(got.failed);
  EXPECT_EQ(value(got.pairs, 90), "3");
  EXPECT_EQ(value(got.pairs, 91), "2");
  EXPECT_EQ(values_object_readers(got.pairs, 92), (std::vector<std::string>{"2", "1", "6"}));
  EXPECT_EQ(values_object_readers(got.pairs, 40), (std::vector<std::string>{"1127", "0.5"}));
  EXPECT_EQ(values_object_readers(got.pairs, 93), (std::vector<std::string>{"7", "4294967295"}));
  EXPECT_EQ(values_object_readers(got.pairs, 360), (std::vector<std::string>{"C35", "C36"}));
  EXPECT_EQ(values_object_readers(table(5).pairs, 331), (std::vector<std::string>{"C35", "C36"}));

  BitWriter w(v), h(v);
  w.write_bit_short(0);
  w.write_bit_long(1);
  w.write_bit_long(1);
  w.write_text("");
  w.write_bit_long(7);
  w.write_text("");
  std::vector<std::uint8_t> d = w.take(), hb = h.take();
  BitReader r(d.data(), d.size(), v), hr(hb.data(), hb.size(), v);
  ObjectBody body{r, hr, v, 0x100, 0, nullptr};
  DxfPairs pairs;
  read_object_body("DATATABLE", body, pairs);
  EXPECT_TRUE(body.not_kept);
}

// The body of a dimension's dependency: three versions around the name, each under
// its subclass (the texts here in the main data, as up to AC1018); the class is found
// by either spelling of its name. A body cut short fails the stream.
TEST(DwgObjectReaders, DimDependencyBody) {
  EXPECT_EQ(object_kind_name(530, "ASSOCDIMDEPENDENCYBODY"), "ACDBASSOCDIMDEPENDENCYBODY");
  EXPECT_EQ(object_kind_name(530, "ACDBASSOCDIMDEPENDENCYBODY"), "ACDBASSOCDIMDEPENDENCYBODY");
  for (const DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018}) {
    BitWriter w(v), h(v);
    w.write_bit_short(1);
    w.write_bit_short(2);
    w.write_text("d1");
    w.write_bit_short(3);
    const Read got = read_body("ACDBASSOCDIMDEPENDENCYBODY", v, w, h);
    ASSERT_FALSE(got.failed);
    EXPECT_EQ(got.pairs, (DxfPairs{{100, "AcDbAssocDependencyBody"},
                                   {90, "1"},
                                   {100, "AcDbImpAssocDimDependencyBodyBase"},
                                   {90, "2"},
                                   {1, "d1"},
                                   {100, "AcDbAssocDimDependencyBody"},
                                   {90, "3"}}));
  }
  BitWriter w(DwgVersion::AC1018), h(DwgVersion::AC1018);
  w.write_bit_short(1);
  EXPECT_TRUE(read_body("ACDBASSOCDIMDEPENDENCYBODY", DwgVersion::AC1018, w, h).failed);
}

TEST(DwgObjectReaders, KindsByTypeAndClassName) {
  EXPECT_EQ(object_kind_name(82, ""), "LAYOUT");
  EXPECT_EQ(object_kind_name(72, ""), "GROUP");
  EXPECT_EQ(object_kind_name(499, ""), "ACAD_PROXY_OBJECT");
  EXPECT_EQ(object_kind_name(520, "SPATIALFILTER"), "SPATIAL_FILTER");
  EXPECT_EQ(object_kind_name(521, "VISUALSTYLE"), "VISUALSTYLE");
  EXPECT_EQ(object_kind_name(522, "EVALUATION_GRAPH"), "ACAD_EVALUATION_GRAPH");
  EXPECT_EQ(object_kind_name(523, "ACSH_HISTORY_CLASS"), "ACSH_HISTORY_CLASS");
  EXPECT_EQ(object_kind_name(524, "ACSH_BOX_CLASS"), "ACSH_BOX_CLASS");
  EXPECT_EQ(object_kind_name(525, "ACSH_BOXES_CLASS"), "");
}

// A field list: its count, its flag (under 290, only when set, as the DXF form has
// it) and its fields.
TEST(DwgObjectReaders, FieldListKeepsItsFlag) {
  for (const bool flag : {false, true}) {
    const DwgVersion v = DwgVersion::AC1018;
    BitWriter w(v), h(v);
    w.write_bit_long(2);
    w.write_bit(flag);
    h.write_handle(5, 0x31);
    h.write_handle(5, 0x32);
    const Read got = read_body("FIELDLIST", v, w, h);
    ASSERT_FALSE(got.failed);
    DxfPairs want = {{100, "AcDbIdSet"}, {90, "2"}, {330, "31"}, {330, "32"}, {100, "AcDbFieldList"}};
    if (flag) want.insert(want.begin() + 2, {290, "1"});
    EXPECT_EQ(got.pairs, want) << flag;
  }
}

// The records kept as small typed objects, by every name a class table gives their
// classes: each spelling reaches the one kind its reader makes.
TEST(DwgObjectReaders, KeptObjectKindsByEverySpelling) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"SUN", "SUN"},
      {"SUNSTUDY", "SUNSTUDY"},
      {"DATALINK", "DATALINK"},
      {"LIGHTLIST", "LIGHTLIST"},
      {"CURVEPATH", "ACDBCURVEPATH"},
      {"ACDBCURVEPATH", "ACDBCURVEPATH"},
      {"POINTPATH", "ACDBPOINTPATH"},
      {"ACDBPOINTPATH", "ACDBPOINTPATH"},
      {"DATATABLE", "DATATABLE"},
      {"ACMESCOPE", "ACMESCOPE"},
      {"MOTIONPATH", "ACDBMOTIONPATH"},
      {"ACDBMOTIONPATH", "ACDBMOTIONPATH"},
      {"ACDBVIEWREP", "ACDBVIEWREP"},
      {"LAYERFILTER", "LAYERFILTER"},
      {"VBA_PROJECT", "VBA_PROJECT"},
      {"RENDERENTRY", "RENDERENTRY"},
      {"GEOMAPIMAGE", "GEOMAPIMAGE"},
      {"RENDERGLOBAL", "RENDERGLOBAL"},
      {"PERSUBENTMGR", "ACDBPERSSUBENTMANAGER"},
      {"ACDBPERSSUBENTMANAGER", "ACDBPERSSUBENTMANAGER"},
      {"ACMESTATEMGR", "ACMESTATEMGR"},
      {"POINTCLOUDDEF", "ACDBPOINTCLOUDDEF"},
      {"ACDBPOINTCLOUDDEF", "ACDBPOINTCLOUDDEF"},
      {"RENDERSETTINGS", "RENDERSETTINGS"},
      {"IBL_BACKGROUND", "RAPIDRTRENDERENVIRONMENT"},
      {"RAPIDRTRENDERENVIRONMENT", "RAPIDRTRENDERENVIRONMENT"},
      {"SECTION_MANAGER", "SECTION_MANAGER"},
      {"POINTCLOUDDEFEX", "ACDBPOINTCLOUDDEF_EX"},
      {"ACDBPOINTCLOUDDEFEX", "ACDBPOINTCLOUDDEF_EX"},
      {"ACDBPOINTCLOUDDEF_EX", "ACDBPOINTCLOUDDEF_EX"},
      {"DETAILVIEWSTYLE", "ACDBDETAILVIEWSTYLE"},
      {"ACDBDETAILVIEWSTYLE", "ACDBDETAILVIEWSTYLE"},
      {"SECTION_SETTINGS", "SECTION_SETTINGS"},
      {"IMAGE_BACKGROUND", "IMAGE_BACKGROUND"},
      {"SOLID_BACKGROUND", "SOLID_BACKGROUND"},
      {"SECTIONVIEWSTYLE", "ACDBSECTIONVIEWSTYLE"},
      {"ACDBSECTIONVIEWSTYLE", "ACDBSECTIONVIEWSTYLE"},
      {"RENDERENVIRONMENT", "RENDERENVIRONMENT"},
      {"TVDEVICEPROPERTIES", "TVDEVICEPROPERTIES"},
      {"POINTCLOUDCOLORMAP", "ACDBPOINTCLOUDCOLORMAP"},
      {"ACDBPOINTCLOUDCOLORMAP", "ACDBPOINTCLOUDCOLORMAP"},
      {"NAVISWORKSMODELDEF", "NAVISWORKSMODELDEF"},
      {"COORDINATION_MODEL_DEFINITION", "NAVISWORKSMODELDEF"},
      {"CONTEXTDATAMANAGER", "CONTEXTDATAMANAGER"},
      {"ACMECOMMANDHISTORY", "ACMECOMMANDHISTORY"},
      {"ACDBVIEWREPSTANDARD", "ACDBVIEWREPSTANDARD"},
      {"GRADIENT_BACKGROUND", "GRADIENT_BACKGROUND"},
      {"SKYLIGHT_BACKGROUND", "SKYLIGHT_BACKGROUND"},
      {"CSACDOCUMENTOPTIONS", "CSACDOCUMENTOPTIONS"},
      {"ACDBVIEWREPSOURCEMGR", "ACDBVIEWREPSOURCEMGR"},
      {"PARTIAL_VIEWING_INDEX", "PARTIAL_VIEWING_INDEX"},
      {"RAPIDRTRENDERSETTINGS", "RAPIDRTRENDERSETTINGS"},
      {"POINTCLOUDDEF_REACTOR", "ACDBPOINTCLOUDDEF_REACTOR"},
      {"ACDBPOINTCLOUDDEF_REACTOR", "ACDBPOINTCLOUDDEF_REACTOR"},
      {"ACDBVIEWREPORIENTATION", "ACDBVIEWREPORIENTATION"},
      {"MENTALRAYRENDERSETTINGS", "MENTALRAYRENDERSETTINGS"},
      {"GROUND_PLANE_BACKGROUND", "GROUND_PLANE_BACKGROUND"},
      {"POINTCLOUDDEF_REACTOR_EX", "ACDBPOINTCLOUDDEF_REACTOR_EX"},
      {"ACDBPOINTCLOUDDEF_REACTOR_EX", "ACDBPOINTCLOUDDEF_REACTOR_EX"},
      {"ACDBVIEWREPORIENTATIONDEF", "ACDBVIEWREPORIENTATIONDEF"},
      {"ACDBSYMODELSPACEVIEWSELSET", "ACDBSYMODELSPACEVIEWSELSET"},
      {"ACDBVIEWREPMODELSPACESOURCE", "ACDBVIEWREPMODELSPACESOURCE"},
      {"ACDBVIEWREPSECTIONDEFINITION", "ACDBVIEWREPSECTIONDEFINITION"},
      {"GEODATA", "GEODATA"},
      {"ACDBGEODATA", "GEODATA"},
      {"SPATIAL_INDEX", ""},
      {"POINTCLOUDDEFEXX", ""},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(object_kind_name(600, name), kind) << name;
}

// A class table may spell an associative class with or without its "AcDb" prefix, in
// any case, or under an older name: each reaches the record's reader.
TEST(DwgObjectReaders, AssociativeKindsByAnySpelling) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"ACDBASSOCNETWORK", "ACDBASSOCNETWORK"},
      {"ASSOCNETWORK", "ACDBASSOCNETWORK"},
      {"ASSOCDEPENDENCY", "ACDBASSOCDEPENDENCY"},
      {"ASSOCGEOMDEPENDENCY", "ACDBASSOCGEOMDEPENDENCY"},
      {"ASSOCVARIABLE", "ACDBASSOCVARIABLE"},
      {"ASSOC2DCONSTRAINTGROUP", "ACDBASSOC2DCONSTRAINTGROUP"},
      {"ASSOCPERSSUBENTMANAGER", "ACDBASSOCPERSSUBENTMANAGER"},
      {"ASSOCEDGEACTIONPARAM", "ACDBASSOCEDGEACTIONPARAM"},
      {"ASSOCVIEWLABELACTIONPARAM", "ACDBASSOCVIEWLABELACTIONPARAM"},
      {"ACDBDIMASSOC", "DIMASSOC"},
      {"PERSUBENTMGR", "ACDBPERSSUBENTMANAGER"},
      {"ACDBPERSSUBENTMANAGER", "ACDBPERSSUBENTMANAGER"},
      {"ASSOCALIGNEDIMACTIONBODY", "ACDBASSOCALIGNEDDIMACTIONBODY"},
      {"ACDBASSOCALIGNEDIMACTIONBODY", "ACDBASSOCALIGNEDDIMACTIONBODY"},
      {"ASSOCARRAYPOLARPARAMETERS", "ACDBASSOCARRAYPOLARPARAMETERS"},
      {"ASSOCNETWORKS", ""},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(object_kind_name(600, name), kind) << name;
  // Every associative class, by the name a DXF file gives it, has a reader.
  constexpr std::string_view kAssociative[] = {
      "ASSOCDEPENDENCY", "ASSOCVALUEDEPENDENCY", "ASSOCGEOMDEPENDENCY", "ASSOCPLANESURFACEACTIONBODY",
      "ASSOCEXTENDSURFACEACTIONBODY", "ASSOCEXTRUDEDSURFACEACTIONBODY", "ASSOCLOFTEDSURFACEACTIONBODY",
      "ASSOCNETWORKSURFACEACTIONBODY", "ASSOCOFFSETSURFACEACTIONBODY", "ASSOCREVOLVEDSURFACEACTIONBODY",
      "ASSOCTRIMSURFACEACTIONBODY", "ASSOCBLENDSURFACEACTIONBODY", "ASSOCPATCHSURFACEACTIONBODY",
      "ASSOCFILLETSURFACEACTIONBODY", "ASSOCSWEPTSURFACEACTIONBODY", "ASSOCEDGECHAMFERACTIONBODY",
      "ASSOCEDGEFILLETACTIONBODY", "ASSOCACTION", "ASSOCNETWORK", "ASSOCRESTOREENTITYSTATEACTIONBODY",
      "ASSOCMLEADERACTIONBODY", "ASSOCALIGNEDDIMACTIONBODY", "ASSOC3POINTANGULARDIMACTIONBODY",
      "ASSOCORDINATEDIMACTIONBODY", "ASSOCROTATEDDIMACTIONBODY", "ASSOCPERSSUBENTMANAGER", "ASSOCEDGEACTIONPARAM",
      "ASSOC2DCONSTRAINTGROUP", "ASSOCVARIABLE", "ASSOCACTIONPARAM", "ASSOCCOMPOUNDACTIONPARAM",
      "ASSOCOSNAPPOINTREFACTIONPARAM", "ASSOCPOINTREFACTIONPARAM", "ASSOCOBJECTACTIONPARAM", "ASSOCPATHACTIONPARAM",
      "ASSOCDIMDEPENDENCYBODY", "ASSOCFACEACTIONPARAM", "ASSOCVERTEXACTIONPARAM", "ASSOCASMBODYACTIONPARAM",
      "ASSOCARRAYMODIFYPARAMETERS", "ASSOCARRAYPATHPARAMETERS", "ASSOCARRAYPOLARPARAMETERS",
      "ASSOCARRAYRECTANGULARPARAMETERS", "ASSOCARRAYACTIONBODY", "ASSOCARRAYMODIFYACTIONBODY", "DIMASSOC",
      "PERSUBENTMGR", "ASSOCVIEWREPACTIONBODY", "ASSOCVIEWBORDERACTIONPARAM", "ASSOCVIEWREPACTIONPARAM",
      "ASSOCVIEWSYMBOLACTIONPARAM", "ASSOCVIEWSTYLEACTIONPARAM", "ASSOCVIEWREPHATCHMANAGER",
      "ASSOCVIEWREPHATCHACTIONPARAM", "ASSOCVIEWLABELACTIONPARAM", "ACDBCENTERMARKACTIONBODY",
      "ACDBCENTERLINEACTIONBODY",
  };
  for (const std::string_view name : kAssociative) {
    const std::string_view kind = object_kind_name(600, name);
    EXPECT_FALSE(kind.empty()) << name;
    EXPECT_EQ(classes::assoc_dxf_name(kind), name);
  }
}

// Geographic data of the oldest form (version 1) keeps one unit and one unit scale for
// both directions, turns its north angle into a direction, and takes its scale
// estimation and sea level from after the mesh; a version 2 record has them before its
// texts. Both read to their end and give the same pairs in the same order.
TEST(DwgObjectReaders, GeoDataOfBothForms) {
  const DwgVersion v = DwgVersion::AC1018;
  auto tail = [](BitWriter& w) {
    w.write_text("from");
    w.write_text("to");
    w.write_text("cover");
    w.write_bit_long(1);  // one mesh point
    w.write_2raw_double({1, 2});
    w.write_2raw_double({3, 4});
    w.write_bit_long(1);  // one face
    for (std::int32_t i : {0, 0, 0}) w.write_bit_long(i);
  };
  auto scale_estimation = [](BitWriter& w) {
    w.write_bit_long(2);
    w.write_bit_double(0.75);
    w.write_bit(true);
    w.write_bit_double(12.5);
    w.write_bit_double(6378137.0);
  };
  BitWriter w1(v), h1(v);
  w1.write_bit_long(1);
  h1.write_handle(4, 0x1F);
  w1.write_bit_short(1);
  w1.write_3bit_double({10, 20, 0});  // reference point
  w1.write_bit_long(6);               // units
  w1.write_3bit_double({1, 2, 0});    // design point
  w1.write_3bit_double({0, 0, 0});
  w1.write_3bit_double({0, 0, 1});    // up
  w1.write_bit_double(0.0);           // north angle
  w1.write_3bit_double({1, 1, 1});
  w1.write_text("WGS84");
  w1.write_text("");
  w1.write_bit_double(0.5);  // unit scale
  w1.write_text("a");
  w1.write_text("b");
  tail(w1);
  w1.write_bit(true);
  w1.write_bit(true);
  w1.write_2raw_double({1.5, 2.5});
  w1.write_2raw_double({3.5, 4.5});
  w1.write_bit_long(93);
  w1.write_bit_long(94);
  w1.write_bit(true);
  w1.write_2raw_double({5.5, 6.5});
  w1.write_2raw_double({7.5, 8.5});
  w1.write_bit(true);
  w1.write_bit_double(54.25);
  w1.write_bit_double(140.75);
  scale_estimation(w1);
  const std::uint64_t end1 = w1.position_in_bits();
  const Read one = read_body("GEODATA", v, w1, h1);
  EXPECT_FALSE(one.failed);
  EXPECT_EQ(one.data_bits, end1);

  BitWriter w2(v), h2(v);
  w2.write_bit_long(2);
  h2.write_handle(4, 0x1F);
  w2.write_bit_short(1);
  w2.write_3bit_double({1, 2, 0});
  w2.write_3bit_double({10, 20, 0});
  w2.write_bit_double(0.5);
  w2.write_bit_long(6);
  w2.write_bit_double(0.5);
  w2.write_bit_long(6);
  w2.write_3bit_double({0, 0, 1});
  w2.write_raw_double(std::cos(1.57079632679489661923));  // the direction of north angle 0
  w2.write_raw_double(std::sin(1.57079632679489661923));
  scale_estimation(w2);
  w2.write_text("WGS84");
  w2.write_text("");
  tail(w2);
  const Read two = read_body("GEODATA", v, w2, h2);
  EXPECT_FALSE(two.failed);

  // A north angle of 0 is the Y axis: a quarter turn from X, as the writer takes the
  // angle back from the direction.
  EXPECT_EQ(value(one.pairs, 12), dxf_real_text(std::cos(1.57079632679489661923)));
  EXPECT_EQ(value(one.pairs, 22), "1");
  for (const Read* r : {&one, &two}) {
    EXPECT_EQ(value(r->pairs, 91), "6");
    EXPECT_EQ(value(r->pairs, 92), "6");
    EXPECT_EQ(value(r->pairs, 95), "2");
    EXPECT_EQ(value(r->pairs, 294), "1");
    EXPECT_EQ(value(r->pairs, 301), "WGS84");
    EXPECT_EQ(value(r->pairs, 307), "cover");
    EXPECT_EQ(value(r->pairs, 93), "1");
  }
  // The oldest form keeps its own two texts and, in a closing block, the values after
  // its mesh with the scale estimation and sea level again.
  DxfPairs own;
  std::copy_if(one.pairs.begin(), one.pairs.end(), std::back_inserter(own),
               [](const auto& pair) { return pair.first == 303 || pair.first == 304; });
  EXPECT_EQ(own, (DxfPairs{{303, "a"}, {304, "b"}}));
  const auto begin = std::find(one.pairs.begin(), one.pairs.end(), DxfPairs::value_type{3, "CIVIL3D_DATA_BEGIN"});
  ASSERT_NE(begin, one.pairs.end());
  EXPECT_EQ(DxfPairs(begin, one.pairs.end()),
            (DxfPairs{{3, "CIVIL3D_DATA_BEGIN"}, {292, "1"}, {14, "1.5"}, {24, "2.5"}, {15, "3.5"}, {25, "4.5"},
                      {93, "93"}, {94, "94"}, {293, "1"}, {16, "5.5"}, {26, "6.5"}, {17, "7.5"}, {27, "8.5"},
                      {54, "54.25"}, {140, "140.75"}, {95, "2"}, {141, "0.75"}, {294, "1"}, {142, "12.5"},
                      {143, "6378137"}, {4, "CIVIL3D_DATA_END"}}));
  // Without those and the version, both forms give the same pairs in the same order.
  DxfPairs without_version(one.pairs.begin(), begin), other = two.pairs;
  for (DxfPairs* list : {&without_version, &other}) {
    list->erase(std::remove_if(list->begin(), list->end(),
                               [](const auto& pair) { return pair.first == 90 || pair.first == 303 || pair.first == 304; }),
                list->end());
  }
  EXPECT_EQ(without_version, other);
}

// A mesh point count above 50,000 that the record could hold reads 50,000 points; the
// face count is the value after them.
TEST(DwgObjectReaders, GeoDataMeshReadsAtMostFiftyThousandPoints) {
  const DwgVersion v = DwgVersion::AC1018;
  BitWriter w(v), h(v);
  w.write_bit_long(3);  // a later version reads as version 2
  h.write_handle(4, 0x1F);
  w.write_bit_short(1);
  for (int i = 0; i < 2; ++i) w.write_3bit_double({0, 0, 0});
  for (int i = 0; i < 2; ++i) {
    w.write_bit_double(1.0);
    w.write_bit_long(1);
  }
  w.write_3bit_double({0, 0, 1});
  w.write_raw_double(0.0);
  w.write_raw_double(1.0);
  w.write_bit_long(1);
  w.write_bit_double(1.0);
  w.write_bit(false);
  w.write_bit_double(0.0);
  w.write_bit_double(0.0);
  for (const char* t : {"WGS84", "", "", "", ""}) w.write_text(t);
  w.write_bit_long(70000);
  for (int i = 0; i < 50000; ++i) {
    w.write_2raw_double({double(i), 0.5});
    w.write_2raw_double({0.25, double(i)});
  }
  w.write_bit_long(1);
  for (std::int32_t k : {7, 8, 9}) w.write_bit_long(k);
  // Room for the 70,000 points the count claims, so that it passes the count check.
  for (int i = 0; i < 20000 * 4; ++i) w.write_raw_double(0.0);
  const Read r = read_body("GEODATA", v, w, h);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(value(r.pairs, 93), "50000");
  EXPECT_EQ(std::count_if(r.pairs.begin(), r.pairs.end(), [](const auto& p) { return p.first == 13; }), 50000);
  EXPECT_EQ(value(r.pairs, 96), "1");
  EXPECT_EQ(value(r.pairs, 97), "7");
  EXPECT_EQ(value(r.pairs, 99), "9");
}

// The oldest form of geographic data, whose 303 is a text of its own, keeps a long
// definition whole: every piece under 301, cut between characters.
TEST(DwgObjectReaders, OldestGeoDataKeepsALongDefinitionUnder301) {
  const DwgVersion v = DwgVersion::AC1018;
  std::string definition;
  for (int i = 0; i < 40; ++i) definition += "<Zone n=\"é" + std::to_string(i) + "\"/>";
  ASSERT_GT(definition.size(), 510u);
  BitWriter w(v), h(v);
  w.write_bit_long(1);
  h.write_handle(4, 0x1F);
  w.write_bit_short(1);
  for (int i = 0; i < 4; ++i) {
    w.write_3bit_double({0, 0, 0});
    if (i == 0) w.write_bit_long(6);
  }
  w.write_bit_double(0.0);
  w.write_3bit_double({1, 1, 1});
  w.write_text(definition);
  w.write_text("rss");
  w.write_bit_double(1.0);
  w.write_text("first");
  w.write_text("second");
  for (int i = 0; i < 3; ++i) w.write_text("");
  w.write_bit_long(0);
  w.write_bit_long(0);
  for (int i = 0; i < 2; ++i) w.write_bit(false);
  for (int i = 0; i < 2; ++i) w.write_2raw_double({0, 0});
  w.write_bit_long(0);
  w.write_bit_long(0);
  w.write_bit(false);
  for (int i = 0; i < 2; ++i) w.write_2raw_double({0, 0});
  w.write_bit(false);
  w.write_bit_double(0.0);
  w.write_bit_double(0.0);
  w.write_bit_long(0);
  w.write_bit_double(1.0);
  w.write_bit(false);
  w.write_bit_double(0.0);
  w.write_bit_double(0.0);
  const Read got = read_body("GEODATA", v, w, h);
  ASSERT_FALSE(got.failed);
  std::string joined;
  std::size_t pieces = 0;
  for (const auto& [code, text] : got.pairs) {
    if (code != 301) continue;
    EXPECT_LE(text.size(), 255u);
    joined += text;
    ++pieces;
  }
  EXPECT_EQ(joined, definition);
  EXPECT_GE(pieces, 3u);
  EXPECT_EQ(value(got.pairs, 303), "first");
  EXPECT_EQ(value(got.pairs, 304), "second");
}

// An image definition holds its size in whole pixels from 0 to 4294967295 (a
// negative size or one that is not a number 0, a larger one the largest) and a
// resolution unit of centimetres (2), inches (5) or none (0).
TEST(DwgObjectReaders, ImageDefinitionSizeInWholePixels) {
  struct Case {
    double width, height;
    std::uint8_t unit;
    const char *read_width, *read_height, *read_unit;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case c : {Case{-3.5, 5e9, 7, "0", "4294967295", "0"}, Case{640.75, nan, 5, "640", "0", "5"}}) {
    SCOPED_TRACE(c.width);
    const DwgVersion v = DwgVersion::AC1018;
    BitWriter w(v);
    w.write_bit_long(0);  // class version
    w.write_raw_double(c.width);
    w.write_raw_double(c.height);
    w.write_text("photo.tif");
    w.write_bit(true);
    w.write_byte(c.unit);
    w.write_raw_double(0.5);
    w.write_raw_double(0.5);
    const std::uint64_t bits = w.position_in_bits();
    const std::vector<std::uint8_t> data = w.take();
    BitReader r(data.data(), data.size(), v), h(data.data(), 0, v);
    ObjectBody body{r, h, v, 0x100, bits, nullptr};
    DxfPairs pairs;
    read_object_body("IMAGEDEF", body, pairs);
    EXPECT_FALSE(r.failed());
    std::map<std::int32_t, std::string> got(pairs.begin(), pairs.end());
    EXPECT_EQ(got[10], c.read_width);
    EXPECT_EQ(got[20], c.read_height);
    EXPECT_EQ(got[281], c.read_unit);
  }
}

// A multileader style's leader line weight keeps its low 16 bits: the three special
// weights read as -1 (by layer), -2 (by block) and -3 (default) whatever the bits
// above them, any other value as a weight.
TEST(DwgObjectReaders, MultileaderStyleLineWeight) {
  for (const auto& [stored, kept] : {std::pair<std::int32_t, const char*>{-1, "-1"}, {0xFFFF, "-1"},
                                     {0x1FFFE, "-2"}, {-3, "-3"}, {30, "30"}, {0x10000 + 211, "211"}}) {
    const DwgVersion v = DwgVersion::AC1018;
    BitWriter w(v), h(v);
    for (int i = 0; i < 3; ++i) w.write_bit_short(0);  // content type, draw orders
    w.write_bit_long(0);
    w.write_bit_double(0.0);
    w.write_bit_double(0.0);
    w.write_bit_short(1);  // leader line type
    w.write_bit_short(256);  // the colour: by layer
    w.write_bit_long(static_cast<std::int32_t>(0xC0000000u));
    w.write_byte(0);
    h.write_handle(5, 0);  // line type
    w.write_bit_long(stored);
    const Read got = read_body("MLEADERSTYLE", v, w, h);
    EXPECT_EQ(value(got.pairs, 92), std::optional<std::string>(kept)) << stored;
  }
}

// A multileader style reads its style version first from AC1024 and the three
// attachment values after the break gap; the closing extend-to-text flag only from
// AC1027. Earlier layouts read neither, so the record is consumed exactly.
TEST(DwgObjectReaders, MultileaderStyleLayouts) {
  for (DwgVersion v : {DwgVersion::AC1021, DwgVersion::AC1024, DwgVersion::AC1027}) {
    const bool gen5 = v >= DwgVersion::AC1024, extend = v >= DwgVersion::AC1027;
    BitWriter w(v), h(v);
    if (gen5) w.write_bit_short(2);  // style version, dropped
    w.write_bit_short(1);            // content type: text
    w.write_bit_short(1);
    w.write_bit_short(0);
    w.write_bit_long(2);
    w.write_bit_double(0.25);
    w.write_bit_double(0.5);
    w.write_bit_short(1);
    w.write_color(Color::from_index(3));
    h.write_handle(5, 0x30);  // leader line type
    w.write_bit_long(25);
    w.write_bit(true);
    w.write_bit_double(2.0);
    w.write_bit(true);
    w.write_bit_double(8.0);
    h.write_handle(5, 0x31);  // arrowhead (the texts stand in the string stream)
    w.write_bit_double(4.0);
    h.write_handle(5, 0x32);  // text style
    for (std::int16_t x : {1, 3, 1, 2}) w.write_bit_short(x);
    w.write_color(Color::from_index(5));
    w.write_bit_double(2.5);
    w.write_bit(false);
    w.write_bit(true);
    w.write_bit_double(4.0);
    h.write_handle(5, 0x33);  // block content
    w.write_color(Color::from_index(7));
    for (double s : {1.0, 2.0, 3.0}) w.write_bit_double(s);
    w.write_bit(true);
    w.write_bit_double(0.5);
    w.write_bit(false);
    w.write_bit_short(1);
    w.write_bit_double(1.5);
    w.write_bit(false);
    w.write_bit(true);
    w.write_bit_double(3.75);  // break gap
    if (gen5) {
      w.write_bit_short(1);
      w.write_bit_short(9);
      w.write_bit_short(10);
    }
    if (extend) w.write_bit(true);
    const std::uint64_t bits = w.position_in_bits();
    const Read got = read_body("MLEADERSTYLE", v, w, h);
    SCOPED_TRACE(static_cast<int>(v));
    EXPECT_FALSE(got.failed);
    EXPECT_EQ(got.data_bits, bits);
    EXPECT_EQ(value(got.pairs, 170), "1");
    EXPECT_EQ(value(got.pairs, 90), "2");
    EXPECT_EQ(value(got.pairs, 92), "25");
    EXPECT_EQ(value(got.pairs, 174), "1");
    EXPECT_EQ(value(got.pairs, 178), "3");
    EXPECT_EQ(value(got.pairs, 343), "33");
    ASSERT_TRUE(value(got.pairs, 143));
    EXPECT_DOUBLE_EQ(std::stod(*value(got.pairs, 143)), 3.75);
    using Opt = std::optional<std::string>;
    EXPECT_EQ(value(got.pairs, 271), gen5 ? Opt("1") : std::nullopt);
    EXPECT_EQ(value(got.pairs, 272), gen5 ? Opt("9") : std::nullopt);
    EXPECT_EQ(value(got.pairs, 273), gen5 ? Opt("10") : std::nullopt);
    EXPECT_EQ(value(got.pairs, 298), extend ? Opt("1") : std::nullopt);
  }
}

// An image definition's reactor holds its handle and owner only: the bit-long of its
// record is read past and the class version kept is 0.
TEST(DwgObjectReaders, ImageDefinitionReactorKeepsNoClassVersion) {
  const DwgVersion v = DwgVersion::AC1018;
  BitWriter w(v), h(v);
  w.write_bit_long(2);
  const std::uint64_t bits = w.position_in_bits();
  const Read got = read_body("IMAGEDEF_REACTOR", v, w, h);
  EXPECT_FALSE(got.failed);
  EXPECT_EQ(got.data_bits, bits);
  EXPECT_EQ(got.pairs, (DxfPairs{{100, "AcDbRasterImageDefReactor"}, {90, "0"}}));
}

}  // namespace
}  // namespace dwgforge::io::dwg
