/*
 * Tests auxiliary objects at three levels. Some tests pass pairs straight to auxiliary_of_pairs
 * through data_of and look at the resulting data; others read a whole drawing, because handles are
 * settled by the object reader; the rest write a drawing and compare either the records read back
 * or the exact groups written. one_style builds the pairs of a cell style map for several of them,
 * and record_groups cuts a single record out of written text.
 */
#include "io/dxf/reader/auxiliary_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "io/dxf/cell_style_pairs.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/writer_test_support.h"
#include "objects/cad_object.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dxf {
namespace {

using Pairs = std::vector<std::pair<std::int32_t, std::string>>;

// Gives a copy of the kind's data. If the record holds another alternative the result is an empty
// Data, so the caller's own expectations fail instead of a null pointer being followed.
template <typename Data>
Data data_of(AuxiliaryKind kind, const Pairs& pairs) {
  const Auxiliary a = auxiliary_of_pairs(kind, pairs);
  EXPECT_EQ(a.kind, kind);
  const Data* d = std::get_if<Data>(&a.data);
  return d != nullptr ? *d : Data{};
}

TEST(DxfAuxiliary, CommonPartAndLayerIndexEntries) {
  const Auxiliary a = auxiliary_of_pairs(
      AuxiliaryKind::LayerIndex, {{102, "{ACAD_REACTORS"}, {330, "1F"}, {102, "}"}, {102, "{ACAD_XDICTIONARY"},
                                  {360, "2E"}, {102, "}"}, {330, "1F"}, {100, "AcDbIndex"}, {40, "2451545.25"},
                                  {100, "AcDbLayerIndex"}, {8, "0"}, {360, "1A"}, {90, "3"}});
  // The same handle 1F appears in the reactor group and outside it; the group alone tells the
  // reactor from the owner.
  EXPECT_EQ(a.reactors, std::vector<Handle>{0x1F});
  EXPECT_EQ(a.xdictionary_handle, std::optional<Handle>(0x2E));
  EXPECT_EQ(a.owner_handle, 0x1Fu);
  const auto& l = std::get<LayerIndexData>(a.data);
  // A quarter of a day is 21600000 of its 86400000 milliseconds.
  EXPECT_EQ(l.stamp, (IndexTimeStamp{2451545, 21600000}));
  // The first 90 of the object is its entry count: the entry keeps count 0.
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0], (LayerIndexEntry{"0", 0x1A, 0}));

  // Here the leading 90 is present, so the later ones are free to belong to entries.
  const Pairs counted = {{100, "AcDbLayerIndex"}, {90, "2"}, {8, "0"}, {360, "1A"}, {90, "3"},
                         {8, "Walls"}, {90, "7"}, {360, "1B"}};
  const LayerIndexData two = data_of<LayerIndexData>(AuxiliaryKind::LayerIndex, counted);
  ASSERT_EQ(two.entries.size(), 2u);
  EXPECT_EQ(two.entries[0], (LayerIndexEntry{"0", 0x1A, 3}));      // the count after the entry
  EXPECT_EQ(two.entries[1], (LayerIndexEntry{"Walls", 0x1B, 7}));  // the count between 8 and 360
}

// Every group 5 of one of these objects replaces its handle: the last one names the
// object, and text that is no handle leaves it to a fresh one.
TEST(DxfAuxiliary, LastHandleNamesTheObject) {
  // auxiliary_of_pairs skips code 5, so this goes through a whole drawing. The second 5 of the
  // index stands after its owner and still counts.
  const CadDocument d = testing::read_bytes_ok(testing::objects_text({
      {0, "INDEX"}, {5, "30"}, {330, "C"}, {5, "3A"}, {100, "AcDbIndex"}, {40, "2460000.5"},
      {0, "IDBUFFER"}, {5, "5F"}, {5, "zz"}, {330, "C"}, {100, "AcDbIdBuffer"}, {330, "1C"},
  }));
  const std::map<Handle, Auxiliary> read = testing::objects_of<Auxiliary>(d);
  ASSERT_EQ(read.size(), 2u);
  ASSERT_EQ(read.count(0x3A), 1u);
  EXPECT_EQ(read.at(0x3A).kind, AuxiliaryKind::Index);
  EXPECT_EQ(read.count(0x30), 0u);
  // The unreadable "zz" also cancels the valid 5F before it.
  EXPECT_EQ(read.count(0x5F), 0u);
  // The fresh handle is not known beforehand, so the buffer is looked up by its kind.
  const auto buffer = std::find_if(read.begin(), read.end(),
                                   [](const auto& e) { return e.second.kind == AuxiliaryKind::IdBuffer; });
  ASSERT_NE(buffer, read.end());
  EXPECT_NE(buffer->first, kNoHandle);
  // The first 330, C, went to the owner and is not among the ids.
  EXPECT_EQ(std::get<IdBufferData>(buffer->second.data).ids, std::vector<Handle>{0x1C});
}

TEST(DxfAuxiliary, BreakDataIdBufferAndMarkerKinds) {
  // The 70 of 99 comes while the subclass is AcDbBreakPointRef, and each of the two markers opens
  // a reference of its own.
  const BreakData b = data_of<BreakData>(
      AuxiliaryKind::BreakData,
      {{330, "A0"}, {100, "AcDbBreakData"}, {70, "4"}, {331, "B1"}, {100, "AcDbBreakPointRef"}, {10, "1"},
       {20, "2"}, {30, "3"}, {71, "5"}, {100, "AcDbBreakPointRef"}, {11, "7"}, {21, "8"}, {31, "9"}, {91, "6"},
       {72, "2"}, {70, "99"}});
  EXPECT_EQ(b.value_70, 4);  // a 70 outside the break data's own subclass is not its value
  EXPECT_EQ(b.associated_handle, 0xB1u);
  ASSERT_EQ(b.references.size(), 2u);
  // Fields left out stay 0: this reference has only its first point and 71, the next only its
  // second point, 91 and 72.
  EXPECT_EQ(b.references[0], (BreakPointReference{{1, 2, 3}, {}, 5, 0, 0}));
  EXPECT_EQ(b.references[1], (BreakPointReference{{}, {7, 8, 9}, 0, 6, 2}));

  // A0 is the owner because it comes first; the two later 330 pairs are the ids, in file order.
  const IdBufferData ids =
      data_of<IdBufferData>(AuxiliaryKind::IdBuffer, {{330, "A0"}, {100, "AcDbIdBuffer"}, {330, "1C"}, {330, "1D"}});
  EXPECT_EQ(ids.ids, (std::vector<Handle>{0x1C, 0x1D}));

  // A break point reference object keeps its common part only.
  const Auxiliary ref = auxiliary_of_pairs(AuxiliaryKind::BreakPointRef,
                                           {{330, "A0"}, {100, "AcDbBreakPointRef"}, {10, "1"}, {21, "2"}});
  EXPECT_EQ(ref.owner_handle, 0xA0u);
  // This kind holds no data alternative, so the 10 and 21 had nowhere to go.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(ref.data));
  EXPECT_EQ(index_time_stamp(std::nan("")), IndexTimeStamp{});
  // Far beyond 32 bits, so the day stops at the maximum instead of overflowing.
  EXPECT_EQ(index_time_stamp(1e300).day, INT32_MAX);
}

TEST(DxfAuxiliary, TableGeometryCellsAndContents) {
  // The first cell is full, with a stray 20 before and after its size; the second has only flags
  // and a width, to show that nothing carries over from the cell before.
  const TableGeometryData g = data_of<TableGeometryData>(
      AuxiliaryKind::TableGeometry,
      {{330, "A0"}, {100, "AcDbTableGeometry"}, {90, "2"}, {91, "3"}, {92, "2"}, {93, "1"}, {20, "9"},
       {40, "25.1"}, {41, "9"}, {330, "4F"}, {94, "1"}, {20, "5"}, {10, "1.5"}, {20, "-2.5"}, {30, "0"},
       {11, "3"}, {21, "4"}, {31, "0"}, {43, "22.1"}, {44, "6"}, {45, "22.5"}, {46, "6.5"}, {95, "8"},
       {93, "3"}, {40, "3"}});
  EXPECT_EQ(g.row_count, 2);
  EXPECT_EQ(g.column_count, 3);
  ASSERT_EQ(g.cells.size(), 2u);
  EXPECT_EQ(g.cells[0].flags, 1);
  // The second 330 of the record: the first one, A0, was the owner.
  EXPECT_EQ(g.cells[0].geometry_handle, 0x4Fu);
  EXPECT_DOUBLE_EQ(g.cells[0].width, 25.1);
  // The 20 before the cell's first 10 is dropped.
  ASSERT_EQ(g.cells[0].contents.size(), 1u);
  EXPECT_EQ(g.cells[0].contents[0], (CellContentGeometry{{1.5, -2.5, 0}, {3, 4, 0}, 22.1, 6, 22.5, 6.5, 8}));
  // No 10 followed the second 93, so no content was opened.
  EXPECT_TRUE(g.cells[1].contents.empty());
  EXPECT_DOUBLE_EQ(g.cells[1].width, 3.0);
}

// The given pairs land between the table format's begin and end. The style's id 4, class 2 and
// name "Header" follow in a block of their own, so callers can expect these whatever they pass.
Pairs one_style(const Pairs& inside_table_format) {
  Pairs p = {{100, "AcDbCellStyleMap"}, {90, "1"}, {300, "CELLSTYLE"}, {1, "TABLEFORMAT_BEGIN"}};
  p.insert(p.end(), inside_table_format.begin(), inside_table_format.end());
  p.insert(p.end(), {{309, "TABLEFORMAT_END"}, {1, "CELLSTYLE_BEGIN"}, {90, "4"}, {91, "2"}, {300, "Header"},
                     {309, "CELLSTYLE_END"}});
  return p;
}

TEST(DxfAuxiliary, CellStyleBlocks) {
  const CellStyleMapData m = data_of<CellStyleMapData>(
      AuxiliaryKind::CellStyleMap,
      one_style({{90, "5"}, {170, "1"}, {92, "32768"}, {62, "257"}, {300, "CELLSTYLE"},  // inside a block: no style
                 {1, "CONTENTFORMAT_BEGIN"}, {300, "%lu2"}, {40, "0.5"}, {62, "-5"}, {340, "11"}, {144, "6"},
                 {309, "CONTENTFORMAT_END"}, {1, "CELLMARGIN_BEGIN"}, {40, "1"}, {40, "2"}, {40, "3"}, {40, "4"},
                 {40, "5"}, {40, "6"}, {40, "7"}, {40, "8"}, {309, "CELLMARGIN_END"}, {95, "4"},
                 {1, "GRIDFORMAT_BEGIN"}, {91, "2"}, {92, "-3"}, {62, "300"}, {93, "1"}, {40, "1.125"},
                 {309, "GRIDFORMAT_END"}, {309, "GRIDFORMAT_END"}}));
  // The 300 "CELLSTYLE" inside the table format did not start a second style.
  ASSERT_EQ(m.styles.size(), 1u);
  const TableStyleCellStyle& s = m.styles[0];
  EXPECT_EQ(s.name, "Header");
  // The 90 of the closing block is the id, while the 90 of 5 inside the table format is the style
  // type: the block decides what the code means.
  EXPECT_EQ(s.style_id, 4);
  EXPECT_EQ(s.style_class, 2);
  EXPECT_EQ(s.style_type, 5);
  EXPECT_EQ(s.data_flags, 1);
  EXPECT_EQ(s.merge_flags, 32768);
  // The 257 in code 62 stands for no colour at all.
  EXPECT_EQ(s.background_color, Color::none());
  EXPECT_EQ(s.content_format.value_format, "%lu2");
  EXPECT_DOUBLE_EQ(s.content_format.rotation, 0.5);
  // A negative index loses its sign: -5 gives colour 5.
  EXPECT_EQ(s.content_format.content_color, Color::from_index(5));
  EXPECT_EQ(s.content_format.text_style_handle, 0x11u);
  EXPECT_DOUBLE_EQ(s.content_format.text_height, 6.0);
  // Values the file left out keep their defaults.
  EXPECT_EQ(s.content_format.value_data_type, 512);
  EXPECT_EQ(s.content_format.alignment, 5);
  EXPECT_DOUBLE_EQ(s.content_format.block_scale, 1.0);
  // Eight margins: the first five, then the last in the sixth place.
  EXPECT_EQ((std::vector<double>{s.vertical_margin, s.horizontal_margin, s.bottom_margin, s.right_margin,
                                 s.margin_horizontal_spacing, s.margin_vertical_spacing}),
            (std::vector<double>{1, 2, 3, 4, 5, 8}));
  // Two ends after one begin: a second border, of edge 0, with the defaults.
  ASSERT_EQ(s.borders.size(), 2u);
  // The edge comes from the 95 in front of the grid block, not from a pair inside it.
  EXPECT_EQ(s.borders[0].edge_flags, 4);
  EXPECT_EQ(s.borders[0].border_type, 2);
  // -3 is the code of the default line weight.
  EXPECT_EQ(s.borders[0].line_weight, LineWeight::default_weight());
  // 300 is beyond the colour indexes and gives 7.
  EXPECT_EQ(s.borders[0].color, Color::from_index(7));
  EXPECT_TRUE(s.borders[0].invisible);
  EXPECT_DOUBLE_EQ(s.borders[0].double_line_spacing, 1.125);
  EXPECT_EQ(s.borders[1].edge_flags, 0);
  EXPECT_EQ(s.borders[1].border_type, 1);
  EXPECT_EQ(s.borders[1].color, Color::by_block());
  EXPECT_EQ(s.borders[1].line_weight, LineWeight::by_block());
  EXPECT_TRUE(s.borders[1].invisible);  // shown only by a 93 of 0

  // A colour that is no whole number gives ByLayer.
  const CellStyleMapData real =
      data_of<CellStyleMapData>(AuxiliaryKind::CellStyleMap, one_style({{62, "3"}, {62, "1.5"}}));
  ASSERT_EQ(real.styles.size(), 1u);
  EXPECT_EQ(real.styles[0].background_color, Color::by_layer());

  // A border's line weight that is no 16-bit integer is the weight 0.
  for (const char* weight : {"40000", "heavy", "2.5"}) {
    Pairs p = one_style({});
    // The pairs open a second style after the complete first one. The good -1 comes before the bad
    // weight, which must override it; neither a 95 nor a closing CELLSTYLE_END is given.
    p.insert(p.end(), {{300, "CELLSTYLE"}, {1, "GRIDFORMAT_BEGIN"}, {92, "-1"}, {92, weight}, {309, "GRIDFORMAT_END"}});
    const CellStyleMapData m = data_of<CellStyleMapData>(AuxiliaryKind::CellStyleMap, p);
    // The second style counts although its block was never closed.
    ASSERT_EQ(m.styles.size(), 2u) << weight;
    ASSERT_EQ(m.styles[1].borders.size(), 1u) << weight;
    EXPECT_EQ(m.styles[1].borders[0].line_weight, LineWeight::width(0)) << weight;
  }
}

// The pairs the writers make of a style are the pairs the reader takes it back from.
TEST(DxfAuxiliary, CellStylePairsWrittenAreReadBack) {
  // Several fields are set away from the defaults seen above, such as alignment 2 instead of 5 and
  // block scale 2.0 instead of 1.0, so a pair the writer left out would show as a difference.
  TableStyleCellStyle s;
  s.style_type = 3;
  s.data_flags = 1;
  s.merge_flags = 7;
  s.background_color = Color::rgb(10, 20, 30);
  s.content_format.value_format = "%au0";
  s.content_format.value_data_type = 4;
  s.content_format.alignment = 2;
  s.content_format.content_color = Color::from_index(3);
  s.content_format.block_scale = 2.0;
  s.content_format.text_height = 0.25;
  s.margin_override_flags = 1;
  s.vertical_margin = 0.06;
  s.margin_vertical_spacing = 0.5;
  TableStyleBorder b;
  b.edge_flags = 16;
  b.border_type = 2;
  b.color = Color::by_block();
  b.line_weight = LineWeight::width(35);
  b.invisible = true;
  // Two equal borders, which must come back as two and not merge by their edge.
  s.borders = {b, b};
  s.style_id = 9;
  s.name = "Data";
  // The writer needs only these four calls from its target, so a plain struct that collects text
  // can stand in for a DXF writer.
  struct Sink {
    Pairs pairs;
    void text(std::int32_t c, std::string t) { pairs.emplace_back(c, std::move(t)); }
    void integer(std::int32_t c, std::int64_t v) { pairs.emplace_back(c, std::to_string(v)); }
    // std::to_string keeps six decimals, enough for the values here: 0.06 becomes "0.060000" and
    // parses back to the same double. Finer values would not survive.
    void real(std::int32_t c, double v) { pairs.emplace_back(c, std::to_string(v)); }
    void handle(std::int32_t c, Handle h) { pairs.emplace_back(c, handle_hex(h)); }
  } sink;
  write_cell_style_pairs(s, sink);
  // Written twice into one list, so the reader also has to find where the first style ends and
  // start the second with no state left over.
  write_cell_style_pairs(s, sink);
  const std::vector<TableStyleCellStyle> back = cell_styles_of_pairs(sink.pairs);
  EXPECT_EQ(back, (std::vector<TableStyleCellStyle>{s, s}));
}

// Each kind in a drawing of its own, written in text and binary DXF of the versions
// from R13 on and read again: the same records.
TEST(DxfAuxiliary, EveryKindWrittenBack) {
  // Seven kinds with handles 30 to 36, all owned by C; the cell style map is added below as 37.
  // The Julian dates end in .5 and .75, which doubles hold exactly, so the stamps can be compared
  // for equality.
  const testing::Pairs objects = {
      {0, "INDEX"}, {5, "30"}, {330, "C"}, {100, "AcDbIndex"}, {40, "2460000.5"},
      {0, "IDBUFFER"}, {5, "31"}, {330, "C"}, {100, "AcDbIdBuffer"}, {330, "1C"}, {330, "1D"},
      {0, "LAYER_INDEX"}, {5, "32"}, {330, "C"}, {100, "AcDbIndex"}, {40, "2460000.75"}, {100, "AcDbLayerIndex"},
      {90, "1"}, {8, "Walls"}, {360, "31"}, {90, "2"},
      {0, "BREAKDATA"}, {5, "33"}, {330, "C"}, {100, "AcDbBreakData"}, {70, "1"}, {331, "1C"},
      {100, "AcDbBreakPointRef"}, {10, "1"}, {20, "2"}, {30, "3"}, {11, "4"}, {21, "5"}, {31, "6"}, {71, "7"},
      {91, "8"}, {72, "9"},
      {0, "TABLEGEOMETRY"}, {5, "34"}, {330, "C"}, {100, "AcDbTableGeometry"}, {90, "1"}, {91, "1"}, {92, "1"},
      {93, "3"}, {40, "25.1"}, {41, "9"}, {330, "0"}, {94, "1"}, {10, "1"}, {20, "2"}, {30, "0"}, {11, "3"},
      {21, "4"}, {31, "0"}, {43, "5"}, {44, "6"}, {45, "7"}, {46, "8"}, {95, "0"},
      {0, "DUMMY"}, {5, "35"}, {330, "C"},
      {0, "LONG_TRANSACTION"}, {5, "36"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"}, {330, "C"},
  };
  testing::Pairs with_map = objects;
  const Pairs style = one_style({{90, "5"}, {170, "1"}, {1, "CONTENTFORMAT_BEGIN"}, {144, "6"},
                                 {309, "CONTENTFORMAT_END"}, {95, "1"}, {1, "GRIDFORMAT_BEGIN"}, {62, "5"},
                                 {309, "GRIDFORMAT_END"}});
  with_map.push_back({0, "CELLSTYLEMAP"});
  with_map.push_back({5, "37"});
  with_map.push_back({330, "C"});
  // Appended behind the map's own name, handle and owner, which one_style does not supply.
  for (const auto& [c, t] : style) with_map.emplace_back(c, t);
  const CadDocument d = testing::read_bytes_ok(testing::objects_text(with_map));
  const std::map<Handle, Auxiliary> before = testing::objects_of<Auxiliary>(d);
  ASSERT_EQ(before.size(), 8u);
  EXPECT_EQ(std::get<CellStyleMapData>(before.at(0x37).data).styles.at(0).borders.size(), 1u);
  // C is both reactor and owner here, so the round trip also has to keep the two roles apart.
  EXPECT_EQ(before.at(0x36).reactors, std::vector<Handle>{0xC});
  for (DwgVersion v : {DwgVersion::AC1012, DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024,
                       DwgVersion::AC1032}) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::string(dwg_version_code(v)) + (binary ? " binary" : " text"));
      // The maps are keyed by handle, so a changed handle or a lost object fails as surely as a
      // changed value.
      EXPECT_EQ(testing::objects_of<Auxiliary>(testing::write_and_read(d, v, binary)), before);
    }
  }
}

// The groups of one OBJECTS record of a text DXF, from its group 0 to the next.
std::vector<std::string> record_groups(const std::string& text, const std::string& name) {
  const std::vector<std::string> all = testing::groups_of(text);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The whole group is compared, so a longer name with the same beginning does not match.
    if (all[i] != "0 " + name) continue;
    out.push_back(all[i]);
    // A new record is told by the prefix "0 " at the very start; a group such as "90 0" does not
    // begin with it.
    for (++i; i < all.size() && all[i].rfind("0 ", 0) != 0; ++i) out.push_back(all[i]);
    break;
  }
  return out;
}

// The subclass marker of each kind, the layer index's leading count of 0, the break
// data's order, and a cell style's grids: six at most, a grid of no edge as its end
// marker alone.
TEST(DxfAuxiliary, WrittenGroupsOfEachKind) {
  // One object of each kind under test, most of them with nothing but a handle and an owner, so
  // that what the writer adds by itself stands out.
  CadDocument d = testing::read_bytes_ok(testing::objects_text({
      {0, "LAYER_INDEX"}, {5, "32"}, {330, "C"}, {100, "AcDbIndex"}, {40, "2460000.5"}, {100, "AcDbLayerIndex"},
      {90, "1"}, {8, "Walls"}, {360, "31"}, {90, "2"},
      {0, "BREAKDATA"}, {5, "33"}, {330, "C"}, {100, "AcDbBreakData"}, {70, "1"}, {331, "1C"},
      {100, "AcDbBreakPointRef"}, {10, "1"}, {20, "2"}, {30, "3"}, {11, "4"}, {21, "5"}, {31, "6"}, {71, "7"},
      {91, "8"}, {72, "9"},
      {0, "ACDSRECORD"}, {5, "40"}, {330, "C"}, {0, "ACDSSCHEMA"}, {5, "41"}, {330, "C"},
      {0, "LONG_TRANSACTION"}, {5, "42"}, {330, "C"}, {0, "OBJECT_PTR"}, {5, "43"}, {330, "C"},
      {0, "PARTIAL_VIEWING_FILTER"}, {5, "44"}, {330, "C"}, {0, "DUMMY"}, {5, "45"}, {330, "C"},
      {0, "CELLSTYLEMAP"}, {5, "37"}, {330, "C"}, {100, "AcDbCellStyleMap"}, {90, "0"},
  }));
  TableStyleCellStyle style;
  style.data_flags = 1;
  TableStyleBorder edge;
  edge.edge_flags = 1;
  // Eight borders, one without an edge and seven with edge 1: more than the six that get written.
  style.borders = {TableStyleBorder{}, edge, edge, edge, edge, edge, edge, edge};
  // The object is copied, changed and set back under the same handle, which puts the borders into
  // the document without going through the reader.
  Auxiliary map_object = *d.object(0x37)->get_if<Auxiliary>();
  std::get<CellStyleMapData>(map_object.data).styles = {style};
  d.set_object(0x37, CadObject(map_object));
  d.version = DwgVersion::AC1024;
  const auto bytes = write_dxf_bytes(d);
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::string& text = std::get<std::string>(bytes);

  const std::pair<std::string, std::string> markers[] = {
      {"ACDSRECORD", "100 AcDsRecord"}, {"ACDSSCHEMA", "100 AcDsSchema"},
      {"LONG_TRANSACTION", "100 AcDbLongTransaction"}, {"OBJECT_PTR", "100 CAseDLPNTableRecord"},
      {"PARTIAL_VIEWING_FILTER", "100 AcDbFilter"}};
  for (const auto& [name, marker] : markers) {
    SCOPED_TRACE(name);
    const std::vector<std::string> g = record_groups(text, name);
    ASSERT_FALSE(g.empty());
    // The marker is the last group, so nothing is written after it for these kinds.
    EXPECT_EQ(g.back(), marker);
  }
  const std::vector<std::string> dummy = record_groups(text, "DUMMY");
  ASSERT_FALSE(dummy.empty());
  // DUMMY gets no subclass marker, so its record ends with the owner.
  EXPECT_EQ(dummy.back(), "330 C");

  const std::vector<std::string> index = record_groups(text, "LAYER_INDEX");
  const auto sub = std::find(index.begin(), index.end(), "100 AcDbLayerIndex");
  ASSERT_NE(sub, index.end());
  // The leading count is 0 although one entry follows. It still has to be written: the reader
  // takes the first 90 for that count, which leaves the 2 after the 360 to the entry.
  EXPECT_EQ(std::vector<std::string>(sub + 1, index.end()),
            (std::vector<std::string>{"90 0", "8 Walls", "360 31", "90 2"}));

  const std::vector<std::string> brk = record_groups(text, "BREAKDATA");
  const auto body = std::find(brk.begin(), brk.end(), "100 AcDbBreakData");
  ASSERT_NE(body, brk.end());
  // The associated handle was read from 331 and is written as 330. It comes back correctly because
  // the owner stands before it, so the reader sees a later 330. The 71, 72 and 91 now precede the
  // points.
  EXPECT_EQ(std::vector<std::string>(body + 1, brk.end()),
            (std::vector<std::string>{"70 1", "330 1C", "90 1", "100 AcDbBreakPointRef", "71 7", "72 9", "91 8",
                                      "10 1.0", "20 2.0", "30 3.0", "11 4.0", "21 5.0", "31 6.0"}));

  const std::vector<std::string> map = record_groups(text, "CELLSTYLEMAP");
  // The number of grids written, after the cut from eight to six.
  EXPECT_EQ(std::count(map.begin(), map.end(), "94 6"), 1);
  EXPECT_EQ(std::count(map.begin(), map.end(), "309 GRIDFORMAT_END"), 6);
  // One fewer than the ends, because the grid without an edge has no begin.
  EXPECT_EQ(std::count(map.begin(), map.end(), "1 GRIDFORMAT_BEGIN"), 5);
  const auto grids = std::find(map.begin(), map.end(), "94 6");
  ASSERT_NE(grids, map.end());
  // That grid stands directly behind the count, in its place as the first border.
  EXPECT_EQ(*(grids + 1), "309 GRIDFORMAT_END");

  // Read back, the grid of no edge is a border of its own again.
  const CadDocument back = testing::write_and_read(d, DwgVersion::AC1024, false);
  const auto& styles = std::get<CellStyleMapData>(back.object(0x37)->get_if<Auxiliary>()->data).styles;
  ASSERT_EQ(styles.size(), 1u);
  // The two borders past the sixth were not written and are gone after the round trip.
  EXPECT_EQ(styles[0].borders.size(), 6u);
  EXPECT_EQ(styles[0].borders[0].edge_flags, 0);
}

// A drawing LibreDWG saved as AC1024 DXF: its cell style maps and table geometry read
// (the figures are those of the file's own pairs) and written back unchanged.
TEST(DxfAuxiliary, SharedDrawingCellStyleMapsAndTableGeometry) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/libredwg/example_2010.dxf");
  const std::optional<CadDocument> d = testing::read_corpus_dxf(path);
  ASSERT_TRUE(d.has_value());
  const std::map<Handle, Auxiliary> before = testing::objects_of<Auxiliary>(*d);
  // Checked first because at() throws on a missing key, which would hide what went wrong.
  ASSERT_EQ(before.count(0xE5B), 1u);
  const auto& map = std::get<CellStyleMapData>(before.at(0xE5B).data);
  ASSERT_EQ(map.styles.size(), 3u);
  const TableStyleCellStyle& title = map.styles[0];
  EXPECT_EQ(title.name, "_TITLE");
  EXPECT_EQ(title.merge_flags, 32768);
  EXPECT_EQ(title.background_color, Color::none());
  EXPECT_DOUBLE_EQ(title.content_format.text_height, 6.0);
  EXPECT_DOUBLE_EQ(title.margin_vertical_spacing, 4.5);
  ASSERT_EQ(title.borders.size(), 6u);
  // The sixth border carries the sixth bit, 1 << 5 = 32.
  EXPECT_EQ(title.borders[5].edge_flags, 32);
  EXPECT_EQ(title.borders[5].line_weight, LineWeight::by_block());
  EXPECT_EQ(before.at(0xE5B).owner_handle, 0xE5Au);

  ASSERT_EQ(before.count(0xE5D), 1u);
  const auto& geometry = std::get<TableGeometryData>(before.at(0xE5D).data);
  EXPECT_EQ(geometry.row_count, 20);
  EXPECT_EQ(geometry.column_count, 9);
  // 20 rows of 9 columns make 180 cells, so the cells found by their 93 pairs agree with the
  // counts read from 90 and 91.
  ASSERT_EQ(geometry.cells.size(), 180u);
  ASSERT_EQ(geometry.cells[0].contents.size(), 1u);
  EXPECT_DOUBLE_EQ(geometry.cells[0].contents[0].distance_to_center.x, 285.75);

  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    // The drawing is written in the version it was read from, so no difference can come from a
    // change of version.
    EXPECT_EQ(testing::objects_of<Auxiliary>(testing::write_and_read(*d, d->version, binary)), before);
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
