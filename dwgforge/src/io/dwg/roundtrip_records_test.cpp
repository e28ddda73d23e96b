// The later visual style properties kept in round-trip records for AC1018 and AC1021.
#include "io/dwg/roundtrip_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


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

}  // namespace
}  // namespace dwgforge::io::dwg
