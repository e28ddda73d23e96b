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
  h.common.extended_data.records = {record("GradientColor1ACI", {ExtendedDataValue::int16(static_cast<std::int16_t>(first))}),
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
  m.common.extended_data.records = {record("acad", std::move(group))};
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

}  // namespace
}  // namespace dwgforge::io::dwg
