// The later visual style properties kept in round-trip records for AC1018 and AC1021,
// and the named cell styles of table styles kept for AC1021 and older.
#include "io/dwg/roundtrip_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "entities/entity.h"
#include "io/dwg/extension_records.h"
#include "io/dwg/object_readers.h"
#include "io/dxf/cell_style_pairs.h"
#include "objects/auxiliary_object.h"

namespace dwgforge::io::dwg {
namespace {

// A style of `count` properties: 32-bit integers, with a true colour at 30, a ByLayer
// colour at 31, a real at 32, a flag at 33 and a text at 34; operation i % 3 each.
VisualStyle style_of(std::size_t count) {
  VisualStyle s;
  s.handle = 0x40;
  for (std::size_t i = 0; i < count; ++i) {
    VisualStyleProperty p;
    p.value = PropertyValue::int32(static_cast<std::int32_t>(i));
    p.operation = static_cast<std::int16_t>(i % 3);
    s.properties.push_back(p);
  }
  if (count > 34) {
    s.properties[30].value = PropertyValue::of_color(Color::rgb(200, 10, 10));
    s.properties[31].value = PropertyValue::of_color(Color::by_layer());
    s.properties[32].value = PropertyValue::of_double(0.75);
    s.properties[33].value = PropertyValue::of_bool(true);
    s.properties[34].value = PropertyValue::of_text("Gooch");
  }
  return s;
}

CadDocument drawing_with(const VisualStyle& s) {
  CadDocument doc;
  doc.header.handseed = 0x100;
  doc.set_object(s.handle, CadObject(s));
  return doc;
}

const XRecord* roundtrip_record(const CadDocument& doc, Handle style) {
  const auto x = doc.xdictionary_of(style);
  if (!x) return nullptr;
  const Dictionary* d = doc.object(*x)->get_if<Dictionary>();
  for (const auto& [name, h] : d->entries) {
    if (name == "ACAD_XREC_ROUNDTRIP") return doc.object(h)->get_if<XRecord>();
  }
  return nullptr;
}

// The value after the key, or none.
const XRecordValue* after_key(const XRecord& x, const std::string& key) {
  for (std::size_t i = 0; i + 1 < x.values.size(); ++i) {
    if (x.values[i].code == 102 && x.values[i].text == key) return &x.values[i + 1];
  }
  return nullptr;
}

TEST(VisualStyleRoundTrip, LaterPropertiesAndOperationsAreKept) {
  CadDocument doc = drawing_with(style_of(61));
  ASSERT_TRUE(needs_visual_style_roundtrip(doc, DwgVersion::AC1018));
  add_visual_style_roundtrip(doc, DwgVersion::AC1018);
  const XRecord* x = roundtrip_record(doc, 0x40);
  ASSERT_NE(x, nullptr);
  // 28 plain values (2 entries each) and two colours (4 each), with an operation pair
  // per property, then 63 operation pairs.
  EXPECT_EQ(x->values.size(), 28u * 2 + 2 * 4 + 30 * 2 + 63 * 2);
  EXPECT_EQ(after_key(*x, "RTVSPost2010Prop30ColorIndex")->integer, Color::rgb(200, 10, 10).to_aci());
  EXPECT_EQ(after_key(*x, "RTVSPost2010Prop30ColorRGB")->integer, 0x00C80A0A);
  EXPECT_EQ(after_key(*x, "RTVSPost2010Prop31ColorIndex")->integer, 256);
  EXPECT_EQ(after_key(*x, "RTVSPost2010Prop31ColorRGB")->integer, static_cast<std::int32_t>(0xFF000000u));
  EXPECT_EQ(after_key(*x, "RTVSPost2010Prop32")->code, 140);
  EXPECT_EQ(after_key(*x, "RTVSPost2010Prop32")->real, 0.75);
  EXPECT_EQ(after_key(*x, "RTVSPost2010Prop33")->code, 280);
  EXPECT_EQ(after_key(*x, "RTVSPost2010Prop34")->text, "Gooch");
  EXPECT_EQ(after_key(*x, "RTVSPost2010Prop57")->integer, 57);
  EXPECT_EQ(after_key(*x, "RTVSPost2010PropOp29")->integer, 2);
  // Property 60 gives only its operation; the 63 slots past the list say 1.
  EXPECT_EQ(after_key(*x, "RTVSPost2010Prop60"), nullptr);
  EXPECT_EQ(after_key(*x, "RTVSPropertyOp60")->integer, 0);
  EXPECT_EQ(after_key(*x, "RTVSPropertyOp62")->integer, 1);
  EXPECT_EQ(doc.object(0x40)->get_if<VisualStyle>()->xdictionary_handle, doc.xdictionary_of(0x40));
}

TEST(VisualStyleRoundTrip, ASecondRunReplacesTheFirstAndKeepsOtherEntries) {
  CadDocument doc = drawing_with(style_of(58));
  add_visual_style_roundtrip(doc, DwgVersion::AC1021);
  const Handle record = doc.ensure_roundtrip_xrecord(0x40);
  XRecord* x = doc.object_mut(record)->get_if<XRecord>();
  const std::size_t first = x->values.size();
  XRecordValue other;
  other.code = 1;
  other.text = "kept";
  x->values.insert(x->values.begin(), other);
  add_visual_style_roundtrip(doc, DwgVersion::AC1021);
  x = doc.object_mut(record)->get_if<XRecord>();
  EXPECT_EQ(x->values.size(), first + 1);
  EXPECT_EQ(x->values.front().text, "kept");
}

TEST(VisualStyleRoundTrip, OnlyLongStylesAndOnlyAc1018AndAc1021) {
  CadDocument short_style = drawing_with(style_of(57));
  EXPECT_FALSE(needs_visual_style_roundtrip(short_style, DwgVersion::AC1018));
  add_visual_style_roundtrip(short_style, DwgVersion::AC1018);
  EXPECT_EQ(roundtrip_record(short_style, 0x40), nullptr);
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1024, DwgVersion::AC1032}) {
    CadDocument doc = drawing_with(style_of(58));
    EXPECT_FALSE(needs_visual_style_roundtrip(doc, v));
    add_visual_style_roundtrip(doc, v);
    EXPECT_EQ(roundtrip_record(doc, 0x40), nullptr);
  }
}

// A table style with two named cell styles and rows that differ from the defaults.
CadDocument table_style_drawing() {
  CadDocument doc;
  doc.header.handseed = 0x100;
  TableStyle t("Schedule");
  t.handle = 0x50;
  for (const auto& [id, name] : std::vector<std::pair<std::uint32_t, std::string>>{{1, "_TITLE"}, {7, "Notes"}}) {
    TableStyleCellStyle c;
    c.style_id = static_cast<std::int32_t>(id);
    c.style_class = 2;
    c.name = name;
    t.cell_styles.push_back({id, c});
  }
  t.data_row.data_type = 4;
  t.data_row.unit_type = 1;
  t.data_row.format_string = "%lu2";
  t.title_row.data_type = 70;
  t.header_row.unit_type = 2;
  t.header_row.format_string = "%pr3";
  doc.set_object(0x50, CadObject(t));
  return doc;
}

const TableStyle& table_style(const CadDocument& doc) { return *doc.object(0x50)->get_if<TableStyle>(); }

// The cell style maps the style's extension dictionary lists.
std::vector<const Auxiliary*> cell_style_maps(const CadDocument& doc) {
  std::vector<const Auxiliary*> out;
  const Dictionary* d = doc.object(*doc.xdictionary_of(0x50))->get_if<Dictionary>();
  for (const auto& [name, h] : d->entries) {
    if (name == "ACAD_ROUNDTRIP_2008_TABLESTYLE_CELLSTYLEMAP") out.push_back(doc.object(h)->get_if<Auxiliary>());
  }
  return out;
}

// For AC1018 the style files its cell styles in a map and its rows in the legacy
// block, which the read pass takes back whole: one definition both ways.
TEST(TableStyleRoundTrip, MapAndLegacyBlockReadBackByTheReadPass) {
  CadDocument doc = table_style_drawing();
  ASSERT_TRUE(needs_table_style_roundtrip(doc, DwgVersion::AC1018));
  add_table_style_roundtrip(doc, DwgVersion::AC1018);
  ASSERT_EQ(table_style(doc).xdictionary_handle, doc.xdictionary_of(0x50));
  const auto maps = cell_style_maps(doc);
  ASSERT_EQ(maps.size(), 1u);
  ASSERT_NE(maps[0], nullptr);
  EXPECT_EQ(maps[0]->kind, AuxiliaryKind::CellStyleMap);
  EXPECT_EQ(maps[0]->owner_handle, *doc.xdictionary_of(0x50));
  EXPECT_EQ(maps[0]->reactors, std::vector<Handle>{*doc.xdictionary_of(0x50)});
  EXPECT_TRUE(doc.classes.contains("CELLSTYLEMAP"));
  const std::vector<TableStyleCellStyle> styles = std::get<CellStyleMapData>(maps[0]->data).styles;
  ASSERT_EQ(styles.size(), 2u);
  EXPECT_EQ(styles[1].name, "Notes");
  const XRecord* x = roundtrip_record(doc, 0x50);
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->values.size(), 10u);
  const std::vector<std::int16_t> codes = {102, 90, 91, 1, 92, 93, 2, 94, 95, 3};
  for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(x->values[i].code, codes[i]) << i;
  EXPECT_EQ(x->values[0].text, "ACAD_ROUNDTRIP_PRE2007_TABLESTYLE");
  EXPECT_EQ(x->values[3].text, "%lu2");   // data row
  EXPECT_EQ(x->values[4].integer, 70);    // title row
  EXPECT_EQ(x->values[9].text, "%pr3");   // header row

  // A style read from such a file without its named cell styles gets all of it back.
  TableStyle* t = doc.object_mut(0x50)->get_if<TableStyle>();
  const TableStyle written = *t;
  t->cell_styles.clear();
  t->data_row = t->title_row = t->header_row = TableRowStyle::data();
  restore_table_style_cell_styles(doc);
  EXPECT_EQ(table_style(doc).cell_styles, written.cell_styles);
  EXPECT_EQ(table_style(doc).data_row, written.data_row);
  EXPECT_EQ(table_style(doc).title_row.data_type, 70);
  EXPECT_EQ(table_style(doc).header_row.format_string, "%pr3");
}

// A second run refreshes the one map and puts the new block where the old one stood,
// ahead of the next 102 entry; what else the record holds stays.
TEST(TableStyleRoundTrip, SecondRunReplacesInPlace) {
  CadDocument doc = table_style_drawing();
  add_table_style_roundtrip(doc, DwgVersion::AC1018);
  XRecord* x = doc.object_mut(doc.ensure_roundtrip_xrecord(0x50))->get_if<XRecord>();
  XRecordValue kept;
  kept.code = 1;
  kept.text = "kept";
  x->values.insert(x->values.begin(), kept);
  x->values.resize(5);  // the key, 90, 91 and 1 of the old block
  XRecordValue next;
  next.code = 102;
  next.text = "OTHER";
  x->values.push_back(next);
  doc.object_mut(0x50)->get_if<TableStyle>()->cell_styles[1].style.name = "Remarks";
  add_table_style_roundtrip(doc, DwgVersion::AC1018);
  const XRecord* again = roundtrip_record(doc, 0x50);
  ASSERT_EQ(again->values.size(), 12u);
  EXPECT_EQ(again->values[0].text, "kept");
  EXPECT_EQ(again->values[1].text, "ACAD_ROUNDTRIP_PRE2007_TABLESTYLE");
  EXPECT_EQ(again->values[11].text, "OTHER");
  const auto maps = cell_style_maps(doc);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(std::get<CellStyleMapData>(maps[0]->data).styles[1].name, "Remarks");
  std::size_t map_objects = 0;
  for (const auto& [h, o] : doc.objects()) {
    if (const auto* a = o.get_if<Auxiliary>(); a != nullptr && a->kind == AuxiliaryKind::CellStyleMap) ++map_objects;
  }
  EXPECT_EQ(map_objects, 1u);
}

// A map a DWG read kept as its pairs is refreshed in those pairs: the head and the
// extended data stay, and no second map is made.
TEST(TableStyleRoundTrip, MapKeptAsPairsRefreshedInPlace) {
  CadDocument doc = table_style_drawing();
  add_table_style_roundtrip(doc, DwgVersion::AC1021);
  const Handle x = *doc.xdictionary_of(0x50);
  Handle map = kNoHandle;
  for (const auto& [name, h] : doc.object(x)->get_if<Dictionary>()->entries)
    if (name == kCellStyleMapEntry) map = h;
  ASSERT_NE(map, kNoHandle);
  UnknownObject kept;
  kept.handle = map;
  kept.owner_handle = x;
  kept.dxf_name = "CELLSTYLEMAP";
  DxfPairs pairs = {{102, "{ACAD_REACTORS"}, {330, handle_hex(x)}, {102, "}"}, {330, handle_hex(x)}};
  append_cell_style_map_pairs({}, pairs);
  pairs.insert(pairs.end(), {{1001, "KEEPER"}, {1000, "kept"}});
  kept.raw_dxf_codes = pairs;
  doc.set_object(map, CadObject(kept));
  doc.object_mut(0x50)->get_if<TableStyle>()->cell_styles[1].style.name = "Remarks";
  add_table_style_roundtrip(doc, DwgVersion::AC1021);
  const UnknownObject* got = doc.object(map)->get_if<UnknownObject>();
  ASSERT_NE(got, nullptr);
  const DxfPairs& back = *got->raw_dxf_codes;
  ASSERT_GE(back.size(), 6u);
  EXPECT_EQ(DxfPairs(back.begin(), back.begin() + 4), DxfPairs(pairs.begin(), pairs.begin() + 4));
  EXPECT_EQ(DxfPairs(back.end() - 2, back.end()), (DxfPairs{{1001, "KEEPER"}, {1000, "kept"}}));
  const std::vector<TableStyleCellStyle> styles = io::dxf::cell_styles_of_pairs(back);
  ASSERT_EQ(styles.size(), 2u);
  EXPECT_EQ(styles[1].name, "Remarks");
  EXPECT_TRUE(cell_style_maps(doc).front() == nullptr);  // still the kept form
  std::size_t maps = 0;
  for (const auto& [h, o] : doc.objects()) {
    if (const auto* a = o.get_if<Auxiliary>(); a != nullptr && a->kind == AuxiliaryKind::CellStyleMap) ++maps;
  }
  EXPECT_EQ(maps, 0u);
}

// AC1021 keeps the map only; AC1024 and later, and styles without named cell styles,
// are left alone.
TEST(TableStyleRoundTrip, TargetsAndStylesLeftAlone) {
  CadDocument ac1021 = table_style_drawing();
  add_table_style_roundtrip(ac1021, DwgVersion::AC1021);
  EXPECT_EQ(cell_style_maps(ac1021).size(), 1u);
  EXPECT_EQ(roundtrip_record(ac1021, 0x50), nullptr);
  for (DwgVersion v : {DwgVersion::AC1024, DwgVersion::AC1032}) {
    CadDocument doc = table_style_drawing();
    EXPECT_FALSE(needs_table_style_roundtrip(doc, v));
    add_table_style_roundtrip(doc, v);
    EXPECT_FALSE(doc.xdictionary_of(0x50).has_value());
  }
  CadDocument plain = table_style_drawing();
  plain.object_mut(0x50)->get_if<TableStyle>()->cell_styles.clear();
  EXPECT_FALSE(needs_table_style_roundtrip(plain, DwgVersion::AC1015));
  add_table_style_roundtrip(plain, DwgVersion::AC1015);
  EXPECT_FALSE(plain.xdictionary_of(0x50).has_value());
}

// AC1012 and AC1014 files hold one viewport entity header per viewport entity. An R14
// drawing with two viewports and no VX record gains a blank record, one named "1" the
// header takes as current, and one without a name under a key of its own; viewports
// already named by a record add nothing, even with no current record in the header.
TEST(ViewportEntityHeaders, EveryViewportOfAnR14TargetGetsItsRecord) {
  CadDocument doc;
  doc.header.handseed = 0x100;
  Handle viewport[2] = {};
  for (int i = 0; i < 2; ++i) {
    Viewport vp;
    vp.common.handle = viewport[i] = 0x20 + i;
    vp.status.is_on = i == 1;
    doc.add_entity(Entity(vp));
  }
  doc.add_entity(Entity(Line{}));
  CadDocument later = doc;
  const Handle first = std::max(doc.header.handseed, doc.next_handle);
  EXPECT_FALSE(needs_viewport_entity_headers(doc, DwgVersion::AC1015));
  EXPECT_FALSE(needs_viewport_entity_headers(doc, DwgVersion::AC1009));
  ASSERT_TRUE(needs_viewport_entity_headers(doc, DwgVersion::AC1014));
  add_viewport_entity_headers(doc, DwgVersion::AC1014);
  ASSERT_EQ(doc.vx_table.size(), 3u);
  std::vector<VxRecord> records;
  std::vector<std::string> keys;
  for (const auto& e : doc.vx_table) {
    records.push_back(e.record);
    keys.push_back(e.key);
  }
  const std::string names[3] = {"", "1", ""};
  const Handle viewports[3] = {kNoHandle, viewport[0], viewport[1]};
  const bool on[3] = {false, false, true};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].name, names[i]);
    EXPECT_EQ(records[i].handle, first + i);
    EXPECT_EQ(records[i].viewport_entity_handle, viewports[i]);
    EXPECT_EQ(records[i].on, on[i]);
    EXPECT_EQ(records[i].flags, 1);
  }
  EXPECT_EQ(keys[0], "");
  EXPECT_EQ(keys[1], "1");
  EXPECT_NE(keys[2], "");
  EXPECT_EQ(doc.header.current_viewport_handle, first + 1);
  EXPECT_EQ(doc.header.handseed, first + 3);
  EXPECT_FALSE(needs_viewport_entity_headers(doc, DwgVersion::AC1014));

  doc.header.current_viewport_handle = kNoHandle;
  add_viewport_entity_headers(doc, DwgVersion::AC1012);
  EXPECT_EQ(doc.vx_table.size(), 3u);
  EXPECT_EQ(doc.header.current_viewport_handle, kNoHandle);

  // Newer targets leave the table as it was.
  add_viewport_entity_headers(later, DwgVersion::AC1015);
  EXPECT_TRUE(later.vx_table.empty());
}

}  // namespace
}  // namespace dwgforge::io::dwg
