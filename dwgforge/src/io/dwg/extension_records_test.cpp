#include "io/dwg/extension_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "entities/entity.h"
#include "objects/cad_object.h"
#include "objects/dictionary.h"
#include "objects/unknown_object.h"

namespace dwgforge::io::dwg {
namespace {

ExtendedDataRecord record(const std::string& app, std::vector<ExtendedDataValue> values) {
  return {app, std::move(values)};
}

// A solid hatch at 0x30 with the two gradient colours and an extension dictionary
// (0x31) whose round-trip entry names the xrecord 0x32 holding `data` (as the DWG
// reader keeps it: hexadecimal pairs).
CadDocument gradient_drawing(int first, int second, const std::string& data_hex, bool with_entry = true,
                             bool solid = true) {
  CadDocument doc;
  Hatch h;
  h.common.handle = 0x30;
  h.is_solid = solid;
  h.common.xdictionary_handle = 0x31;
  h.common.edit_extras().extended_data.records = {record("GradientColor1ACI", {ExtendedDataValue::int16(static_cast<std::int16_t>(first))}),
                                    record("GradientColor2ACI", {ExtendedDataValue::int16(static_cast<std::int16_t>(second))})};
  doc.add_entity(std::make_shared<Entity>(Entity(std::move(h))));
  Dictionary d;
  d.handle = 0x31;
  if (with_entry) d.entries.emplace_back("ACAD_XREC_ROUNDTRIP", 0x32);
  doc.set_object(0x31, CadObject(d));
  UnknownObject x;
  x.handle = 0x32;
  x.dxf_name = "XRECORD";
  x.raw_dxf_codes = std::vector<std::pair<std::int32_t, std::string>>{{100, "AcDbXrecord"}, {310, data_hex}};
  doc.set_object(0x32, CadObject(x));
  return doc;
}

const HatchGradientPattern& gradient(const CadDocument& doc) { return doc.entity(0x30)->get_if<Hatch>()->gradient_color; }

TEST(DwgExtensionRecords, HatchGradients) {
  // "invhemispherical" in lower case among other bytes; colours 5 and 5.
  CadDocument doc = gradient_drawing(5, 5, "00696E7668656D6973706865726963616C00");
  restore_hatch_gradients(doc);
  EXPECT_TRUE(gradient(doc).enabled);
  EXPECT_TRUE(gradient(doc).is_single_color);
  EXPECT_EQ(gradient(doc).name, "INVHEMISPHERICAL");
  ASSERT_EQ(gradient(doc).colors.size(), 2u);
  EXPECT_EQ(gradient(doc).colors[1].value, 1.0);
  EXPECT_EQ(gradient(doc).colors[1].color, Color::from_index(5));

  CadDocument two = gradient_drawing(0, 3, "7C000000");  // id 124
  restore_hatch_gradients(two);
  EXPECT_FALSE(gradient(two).is_single_color);
  EXPECT_EQ(gradient(two).colors[0].color, Color::by_block());
  EXPECT_EQ(gradient(two).name, "CYLINDER");
  for (const char* data : {"7C0000", "84000000"}) {  // three bytes, id 132
    CadDocument linear = gradient_drawing(1, 2, data);
    restore_hatch_gradients(linear);
    EXPECT_EQ(gradient(linear).name, "LINEAR");
  }

  // No round-trip entry, or a hatch that is not solid: untouched.
  CadDocument none = gradient_drawing(1, 2, "", false);
  restore_hatch_gradients(none);
  EXPECT_FALSE(gradient(none).enabled);
  CadDocument pattern = gradient_drawing(1, 2, "", true, false);
  restore_hatch_gradients(pattern);
  EXPECT_FALSE(gradient(pattern).enabled);
}

CadDocument mtext_drawing(std::vector<ExtendedDataValue> group, std::int32_t flags = 0) {
  CadDocument doc;
  MText m;
  m.common.handle = 0x40;
  m.background_fill_flags = flags;
  m.common.edit_extras().extended_data.records = {record("acad", std::move(group))};
  doc.add_entity(std::make_shared<Entity>(Entity(std::move(m))));
  return doc;
}

TEST(DwgExtensionRecords, MTextBackgrounds) {
  using V = ExtendedDataValue;
  auto group = [](std::int32_t flags) {
    return std::vector<V>{V::string(ExtendedDataKind::String, "ACAD_MTEXT_BBRT"), V::int16(91), V::int32(flags),
                          V::int16(64), V::int32(static_cast<std::int32_t>(0xC2FF8000u)),
                          V::string(ExtendedDataKind::String, "ACAD_MTEXT_BERT")};
  };
  CadDocument doc = mtext_drawing(group(1));
  restore_mtext_backgrounds(doc);
  const MText& m = *doc.entity(0x40)->get_if<MText>();
  EXPECT_EQ(m.background_fill_flags, 1);
  EXPECT_EQ(m.background_scale, 1.0);
  EXPECT_EQ(m.background_color, Color::rgb(255, 128, 0));
  EXPECT_EQ(m.background_transparency, 0);

  CadDocument off = mtext_drawing(group(0));
  restore_mtext_backgrounds(off);
  EXPECT_EQ(off.entity(0x40)->get_if<MText>()->background_scale, MText{}.background_scale);
  CadDocument set = mtext_drawing(group(1), 3);
  restore_mtext_backgrounds(set);
  EXPECT_EQ(set.entity(0x40)->get_if<MText>()->background_fill_flags, 3);
}

using Pairs = std::vector<std::pair<std::int32_t, std::string>>;

// An object at `owner` whose extension dictionary (owner + 1) names `entries`, each an
// object stored under its handle.
void add_extension(CadDocument& doc, Handle owner, std::vector<std::pair<std::string, CadObject>> entries) {
  Dictionary d;
  d.handle = owner + 1;
  d.owner_handle = owner;
  Handle next = owner + 2;
  for (auto& [name, object] : entries) {
    d.entries.emplace_back(name, next);
    doc.set_object(next++, std::move(object));
  }
  doc.set_object(d.handle, CadObject(d));
  doc.xdictionary_map[owner] = owner + 1;
}

// An xrecord as the DWG reader keeps it: pairs after the marker and the cloning flag.
CadObject xrecord(const Pairs& values) {
  UnknownObject x;
  x.dxf_name = "XRECORD";
  Pairs pairs = {{330, "1"}, {100, "AcDbXrecord"}, {280, "1"}};
  pairs.insert(pairs.end(), values.begin(), values.end());
  x.raw_dxf_codes = std::move(pairs);
  return CadObject(x);
}

CadDocument visual_style_drawing(const Pairs& values, std::size_t properties = 24) {
  CadDocument doc;
  VisualStyle v;
  v.handle = 0x40;
  v.face_lighting_model = 2;
  v.properties = VisualStyle{}.properties_24();
  v.properties.resize(properties);
  doc.set_object(0x40, CadObject(v));
  add_extension(doc, 0x40, {{"ACAD_XREC_ROUNDTRIP", xrecord(values)}});
  return doc;
}

const std::vector<VisualStyleProperty>& style_properties(const CadDocument& doc) {
  return doc.object(0x40)->get_if<VisualStyle>()->properties;
}

// The 24 stored properties become the full list of 58; the round-trip entries set
// values, operations and colours, and entries that do not fit are passed over.
TEST(DwgExtensionRecords, VisualStyleRoundTripProperties) {
  CadDocument doc = visual_style_drawing({
      {102, "RTVSPost2010Prop12ColorIndex"}, {90, "5"}, {102, "RTVSPost2010Prop12ColorRGB"}, {90, "16744448"},
      {102, "RTVSPost2010Prop41ColorIndex"}, {90, "5"}, {102, "RTVSPost2010Prop41ColorRGB"}, {90, "16777216"},
      {102, "RTVSPost2010Prop44ColorRGB"}, {90, "255"},  // no index before it: ByLayer
      {102, "RTVSPost2010Prop37"}, {90, "77"},            // an integer property
      {102, "RTVSPost2010Prop39"}, {140, "2.5"},          // a real one
      {102, "RTVSPost2010Prop28"}, {280, "1"},            // a boolean one
      {102, "RTVSPost2010Prop54"}, {1, "hatch.tif"},      // the text one
      {102, "RTVSPost2010PropOp39"}, {70, "0"},
      {102, "RTVSPropertyOp+4"}, {70, "2"},
      {102, "RTVSPropertyOp5"}, {90, "2"},         // not a 16-bit value
      {102, "RTVSPost2010Prop-30"}, {280, "1"},    // a sign
      {102, "RTVSPost2010Prop29Other"}, {280, "0"},  // another suffix
      {102, "RTVSPost2010Prop99"}, {280, "0"},     // no such property
      {102, "RTVSPost2010Prop38"}, {1, "text"},    // a real from a text
      // Operations beyond 16 bits, as a damaged file holds them: held to the range.
      {102, "RTVSPost2010PropOp55"}, {70, "1000000"}, {102, "RTVSPost2010PropOp56"}, {70, "-1000000"},
  });
  restore_visual_style_properties(doc);
  const auto& p = style_properties(doc);
  ASSERT_EQ(p.size(), 58u);
  EXPECT_EQ(p[0].value, PropertyValue::int32(2));  // the style's own field
  EXPECT_EQ(p[12].value, PropertyValue::of_color(Color::rgb(255, 128, 0)));
  EXPECT_EQ(p[41].value, PropertyValue::of_color(Color::from_index(5)));
  EXPECT_EQ(p[44].value, PropertyValue::of_color(Color::by_layer()));
  EXPECT_EQ(p[37].value, PropertyValue::int32(77));
  EXPECT_EQ(p[39].value, PropertyValue::of_double(2.5));
  EXPECT_EQ(p[39].operation, 0);
  EXPECT_EQ(p[28].value, PropertyValue::of_bool(true));
  EXPECT_EQ(p[54].value, PropertyValue::of_text("hatch.tif"));
  EXPECT_EQ(p[4].operation, 2);
  EXPECT_EQ(p[5].operation, 1);
  EXPECT_EQ(p[30].value, VisualStyle::post2010_properties({})[2].value);
  EXPECT_EQ(p[29].value, VisualStyle::post2010_properties({})[1].value);
  EXPECT_EQ(p[38].value, PropertyValue::of_double(0.0));
  EXPECT_EQ(p[55].operation, 32767);
  EXPECT_EQ(p[56].operation, -32768);

  // A style that already holds its later properties, or one without the record, stays.
  CadDocument full = visual_style_drawing({{102, "RTVSPost2010Prop28"}, {280, "1"}}, 58);
  const auto before = style_properties(full);
  restore_visual_style_properties(full);
  EXPECT_EQ(style_properties(full), before);
  CadDocument bare = visual_style_drawing({});
  bare.object_mut(0x41)->get_if<Dictionary>()->entries.clear();
  restore_visual_style_properties(bare);
  EXPECT_EQ(style_properties(bare).size(), 24u);
}

// A table style without cell styles takes those of its round-trip cell style map and
// the data type, unit type and format of its data, title and header rows from the
// pre-2007 record; one that has cell styles is not touched.
TEST(DwgExtensionRecords, TableStyleRoundTripCellStyles) {
  auto drawing = [](bool with_map, bool with_styles) {
    CadDocument doc;
    TableStyle t;
    t.handle = 0x50;
    if (with_styles) t.cell_styles.push_back({7, TableStyleCellStyle{}});
    doc.set_object(0x50, CadObject(t));
    UnknownObject map;
    map.dxf_name = "CELLSTYLEMAP";
    map.raw_dxf_codes = Pairs{{100, "AcDbCellStyleMap"}, {90, "1"},        {300, "CELLSTYLE"}, {1, "CELLSTYLE_BEGIN"},
                              {90, "3"},                 {91, "2"},        {300, "_DATA"},     {309, "CELLSTYLE_END"}};
    std::vector<std::pair<std::string, CadObject>> entries;
    if (with_map) entries.emplace_back("ACAD_ROUNDTRIP_2008_TABLESTYLE_CELLSTYLEMAP", CadObject(map));
    entries.emplace_back("ACAD_XREC_ROUNDTRIP",
                         xrecord({{102, "ACAD_ROUNDTRIP_PRE2007_TABLESTYLE"}, {90, "4"}, {91, "1"}, {1, "%lu2"},
                                  {92, "512"}, {93, "0"}, {2, ""}, {94, "70"}, {95, "2"}, {3, "%pr3"}}));
    add_extension(doc, 0x50, std::move(entries));
    return doc;
  };
  auto style = [](const CadDocument& doc) { return *doc.object(0x50)->get_if<TableStyle>(); };

  CadDocument doc = drawing(true, false);
  restore_table_style_cell_styles(doc);
  TableStyle t = style(doc);
  ASSERT_EQ(t.cell_styles.size(), 1u);
  EXPECT_EQ(t.cell_styles[0].id, 3u);
  EXPECT_EQ(t.cell_styles[0].style.name, "_DATA");
  EXPECT_EQ(t.data_row.data_type, 4);
  EXPECT_EQ(t.data_row.unit_type, 1);
  EXPECT_EQ(t.data_row.format_string, "%lu2");
  // The block runs data, title, header (as the DWG writer makes it).
  EXPECT_EQ(t.title_row.data_type, 512);
  EXPECT_EQ(t.header_row.data_type, 70);
  EXPECT_EQ(t.header_row.format_string, "%pr3");
  EXPECT_EQ(t.data_row.text_style_name, "Standard");  // the text styles stay

  CadDocument rows_only = drawing(false, false);
  restore_table_style_cell_styles(rows_only);
  EXPECT_TRUE(style(rows_only).cell_styles.empty());
  EXPECT_EQ(style(rows_only).header_row.unit_type, 2);

  CadDocument has = drawing(true, true);
  const TableStyle before = style(has);
  restore_table_style_cell_styles(has);
  EXPECT_EQ(style(has), before);
}

}  // namespace
}  // namespace dwgforge::io::dwg
