// Visual styles read in their three DXF layouts, written back in each version's
// layout, and through DWG, to come back with the same settings.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>

#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge {
// Kind and value (and flags), so that a failure shows which property differs.
inline void PrintTo(const PropertyValue& v, std::ostream* os) {
  *os << static_cast<int>(v.kind) << ":";
  switch (v.kind) {
    case PropertyValue::Kind::Double: *os << v.real; break;
    case PropertyValue::Kind::Bool: *os << v.boolean; break;
    case PropertyValue::Kind::Text: *os << v.text; break;
    case PropertyValue::Kind::Color:
      *os << "colour " << static_cast<int>(v.color.kind) << "/" << static_cast<int>(v.color.index) << "/"
          << v.color.true_color_value();
      break;
    default: *os << v.integer; break;
  }
}
inline void PrintTo(const VisualStyleProperty& p, std::ostream* os) {
  PrintTo(p.value, os);
  *os << " flags " << p.operation;
}
}  // namespace dwgforge

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;
using K = PropertyValue::Kind;

// "code:value code:value ..." as pairs.
Pairs pairs_of(const std::string& text) {
  Pairs out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    const std::size_t colon = item.find(':');
    out.emplace_back(std::stoi(item.substr(0, colon)), item.substr(colon + 1));
    at = end + 1;
  }
  return out;
}

VisualStyle read_style(Pairs body) {
  Pairs objects = {{0, "VISUALSTYLE"}, {5, "30"}, {330, "C"}, {100, "AcDbVisualStyle"}, {2, "Shaded"}};
  objects.insert(objects.end(), body.begin(), body.end());
  const CadDocument d = testing::read_bytes_ok(testing::objects_text(objects));
  const CadObject* o = d.object(0x30);
  const VisualStyle* s = o != nullptr ? o->get_if<VisualStyle>() : nullptr;
  EXPECT_NE(s, nullptr);
  return s != nullptr ? *s : VisualStyle{};
}

TEST(DxfVisualStyle, CountedLayoutKeepsTypedValuesUpToTheCount) {
  const VisualStyle s = read_style({{70, "1"}, {177, "3"}, {291, "1"}, {70, "2"}, {90, "2"}, {176, "1"},
                                    {40, "0.6"}, {176, "1"}, {62, "x"}, {176, "0"}});
  EXPECT_EQ(s.owner_handle, 0xCu);
  EXPECT_EQ(s.description, "Shaded");
  EXPECT_EQ(s.style_type, 1);
  EXPECT_EQ(s.internal_flags, 3);
  EXPECT_TRUE(s.internal_only);
  ASSERT_EQ(s.properties.size(), 2u);  // the third is beyond the count
  EXPECT_EQ(s.properties[0].value, PropertyValue::int32(2));
  EXPECT_EQ(s.properties[0].operation, 1);
  EXPECT_EQ(s.properties[1].value, PropertyValue::of_double(0.6));
  EXPECT_EQ(s.face_lighting_model, 2);

  // A value replaced before its flags: only the second counts; a 62 with no number is ByLayer.
  const VisualStyle t = read_style({{70, "1"}, {70, "5"}, {90, "7"}, {40, "1.5"}, {176, "2"}, {62, "x"}, {176, "0"}});
  ASSERT_EQ(t.properties.size(), 2u);
  EXPECT_EQ(t.properties[0].value, PropertyValue::of_double(1.5));
  EXPECT_EQ(t.properties[0].operation, 2);
  EXPECT_EQ(t.properties[1].value, PropertyValue::of_color(Color::by_layer()));
}

TEST(DxfVisualStyle, FlagsAfterEachSetting) {
  const VisualStyle s = read_style({{70, "0"}, {71, "1"}, {176, "0"}, {72, "2"}, {176, "0"}});
  EXPECT_EQ(s.face_lighting_model, 1);
  EXPECT_EQ(s.face_lighting_quality, 2);
  ASSERT_EQ(s.properties.size(), 2u);
  EXPECT_EQ(s.properties[0].value, PropertyValue::int32(1));
  EXPECT_EQ(s.properties[1].operation, 0);
}

// Only the reactor and extension-dictionary groups are read apart: the pairs of an
// application's own 102 group are the style's settings, its 330 the owner.
TEST(DxfVisualStyle, PairsOfAnApplicationGroupAreTheStyles) {
  const VisualStyle s = read_style({{102, "{MYAPP"}, {2, "Conceptual"}, {330, "1F"}, {102, "}"}, {70, "0"},
                                    {71, "1"}, {176, "0"}, {102, "{ACAD_REACTORS"}, {330, "2E"}, {102, "}"}});
  EXPECT_EQ(s.description, "Conceptual");
  EXPECT_EQ(s.owner_handle, 0x1Fu);
  EXPECT_EQ(s.reactors, std::vector<Handle>{0x2E});
  EXPECT_EQ(s.face_lighting_model, 1);
  ASSERT_EQ(s.properties.size(), 1u);
  EXPECT_EQ(s.properties[0].value, PropertyValue::int32(1));
}

TEST(DxfVisualStyle, LegacyLayoutFillsTheTwentyFourSlots) {
  // Settings straight after the type, and after the fixed fields (as files of that
  // generation have them): either way the slots keep what the file says.
  for (const Pairs& body : {Pairs{{70, "0"}, {40, "0.5"}, {63, "5"}, {420, "16711680"}, {44, "12.9"}},
                            Pairs{{70, "0"}, {71, "3"}, {90, "1"}, {40, "0.5"}, {63, "5"}, {421, "16711680"},
                                  {44, "1e12"}, {291, "1"}}}) {
    const VisualStyle s = read_style(body);
    ASSERT_EQ(s.properties.size(), 24u);
    EXPECT_EQ(s.properties[0].value, PropertyValue::of_double(0.5));
    EXPECT_EQ(s.properties[0].operation, 1);
    EXPECT_EQ(s.properties[2].value, PropertyValue::of_color(Color::rgb(255, 0, 0)));
    EXPECT_EQ(s.properties[21].value.kind, K::Int32);
  }
  EXPECT_EQ(read_style({{70, "0"}, {44, "12.9"}}).properties[21].value.integer, 12);
  const VisualStyle big = read_style({{70, "0"}, {71, "3"}, {44, "1e12"}});
  EXPECT_EQ(big.properties[21].value.integer, 2147483647);
  EXPECT_EQ(big.face_lighting_model, 3);
  // With nothing under a legacy code the list stays empty and the fields are as read.
  const VisualStyle bare = read_style({{70, "0"}, {71, "3"}});
  EXPECT_TRUE(bare.properties.empty());
  EXPECT_EQ(bare.face_lighting_model, 3);
}

TEST(DxfVisualStyle, EveryLayoutComesBackFromEachOutputVersion) {
  const Pairs legacy = {{70, "4"}, {71, "0"}, {72, "2"}, {73, "0"}, {90, "0"}, {40, "0.6"}, {41, "30.0"},
                        {62, "5"}, {63, "7"}, {421, "16777215"}, {74, "1"}, {91, "4"}, {64, "7"}, {65, "257"},
                        {75, "1"}, {175, "1"}, {42, "1.0"}, {92, "0"}, {66, "257"}, {43, "1.0"}, {76, "1"},
                        {77, "6"}, {78, "2"}, {67, "7"}, {79, "5"}, {170, "0"}, {171, "0"}, {290, "0"},
                        {174, "0"}, {93, "1"}, {44, "0.0"}, {173, "0"}, {291, "0"}, {45, "0.0"}};
  // The counted layout as libredwg/example_2013.dxf holds it.
  const Pairs counted = pairs_of(
      "70:4 177:3 291:0 70:58 90:0 176:1 90:2 176:1 90:0 176:1 90:0 176:1 40:0.6 176:1 40:30.0 176:1 62:7 "
      "420:16777215 176:1 90:1 176:1 90:4 176:1 62:7 176:1 62:257 176:1 90:1 176:1 90:1 176:1 40:1.0 176:1 90:0 "
      "176:1 62:257 176:1 40:1.0 176:1 90:1 176:1 90:6 176:1 90:2 176:1 62:7 176:1 90:5 176:1 90:0 176:1 90:0 176:1 "
      "290:0 176:1 90:1 176:1 40:0.0 176:1 90:0 176:1 290:1 176:1 290:1 176:1 290:0 176:1 290:0 176:1 290:0 176:1 "
      "290:0 176:1 290:0 176:1 290:0 176:1 290:0 176:1 90:50 176:1 40:0.0 176:1 40:1.0 176:1 90:0 176:1 62:18 420:0 "
      "176:1 90:50 176:1 90:3 176:1 62:5 420:255 176:1 290:0 176:1 90:50 176:1 90:50 176:1 90:50 176:1 290:0 176:1 "
      "90:50 176:1 62:256 176:0 40:1.0 176:0 90:2 176:1 1:strokes_ogs.tif 176:1 290:0 176:1 40:1.0 176:1 40:1.0 "
      "176:1");
  for (const Pairs& body : {legacy, counted}) {
    const VisualStyle s = read_style(body);
    for (DwgVersion version : {DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
      for (bool binary : {false, true}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(version)) + (binary ? " binary" : " text"));
        CadDocument d = testing::read_bytes_ok(testing::objects_text(
            [&] {
              Pairs objects = {{0, "VISUALSTYLE"}, {5, "30"}, {330, "C"}, {100, "AcDbVisualStyle"}, {2, "Shaded"}};
              objects.insert(objects.end(), body.begin(), body.end());
              return objects;
            }()));
        const CadDocument once = testing::write_and_read(d, version, binary);
        const VisualStyle* a = once.object(0x30) != nullptr ? once.object(0x30)->get_if<VisualStyle>() : nullptr;
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->style_type, 4);
        EXPECT_EQ(a->description, "Shaded");
        // The layout of the version holds the same settings as the style read.
        if (version == DwgVersion::AC1018) {
          // The legacy 44 holds a whole number, whatever the later layouts had there.
          std::vector<VisualStyleProperty> expected = s.properties_24();
          if (expected[21].value.kind == K::Double) {
            expected[21].value = PropertyValue::int32(static_cast<std::int32_t>(expected[21].value.real));
          }
          EXPECT_EQ(a->properties, expected);
        } else {
          EXPECT_EQ(a->properties_28(), s.properties_28());
        }
        if (version == DwgVersion::AC1032) {
          EXPECT_EQ(VisualStyle::post2010_properties(a->properties), VisualStyle::post2010_properties(s.properties));
          EXPECT_EQ(a->internal_flags, s.internal_flags);
        }
        // Written again in the same version, nothing changes.
        const CadDocument twice = testing::write_and_read(once, version, binary);
        EXPECT_TRUE(*twice.object(0x30) == *once.object(0x30));
      }
    }
  }
}


std::map<Handle, VisualStyle> styles_of(const CadDocument& d) {
  std::map<Handle, VisualStyle> out;
  for (const auto& [h, o] : d.objects()) {
    if (const auto* s = o.get_if<VisualStyle>()) out[h] = *s;
  }
  return out;
}

// Shared drawings of the legacy and the counted layout go to DWG and back to DXF: the
// same styles, with the same settings.
TEST(DxfVisualStyle, StylesReadFromDxfComeBackThroughDwg) {
  for (const char* name : {"data/dxf/ezdxf/torus_r2004.dxf", "data/dxf/libredwg/example_2013.dxf"}) {
    LUMETRA_REQUIRE_SHARED(path, name);
    SCOPED_TRACE(name);
    const std::optional<CadDocument> source = testing::read_corpus_dxf(path);
    ASSERT_TRUE(source.has_value());
    const std::map<Handle, VisualStyle> styles = styles_of(*source);
    ASSERT_GE(styles.size(), 20u);
    for (DwgVersion version : {DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
      SCOPED_TRACE(static_cast<int>(version));
      const std::optional<CadDocument> through_dwg = dwg::testing::dwg_written_and_read(*source, version);
      ASSERT_TRUE(through_dwg.has_value());
      const CadDocument back = testing::write_and_read(*through_dwg, version, false);
      const std::map<Handle, VisualStyle> again = styles_of(back);
      ASSERT_EQ(again.size(), styles.size());
      for (const auto& [h, s] : styles) {
        ASSERT_EQ(again.count(h), 1u) << h;
        const VisualStyle& a = again.at(h);
        EXPECT_EQ(a.description, s.description);
        EXPECT_EQ(a.style_type, s.style_type);
        EXPECT_EQ(a.face_lighting_quality, s.face_lighting_quality);
        EXPECT_EQ(a.edge_style, s.edge_style);
        // A DWG read keeps the 24 settings every version holds, without their flags;
        // the opacity and specular level carry whether they apply in their sign there.
        auto values = [](const std::vector<VisualStyleProperty>& list) {
          std::vector<PropertyValue> out;
          for (const VisualStyleProperty& p : list) out.push_back(p.value);
          for (std::size_t k = 0; k < 2 && k < out.size(); ++k) out[k].real = std::fabs(out[k].real);
          // The legacy 44 holds a whole number in DWG as in DXF.
          if (out.size() > 21 && out[21].kind == K::Double) {
            out[21] = PropertyValue::int32(static_cast<std::int32_t>(out[21].real));
          }
          return out;
        };
        EXPECT_EQ(values(a.properties_24()), values(s.properties_24())) << s.description;
      }
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// The same drawing saved by ezdxf in the 24-entry (R2007) and the 28-entry (R2010)
// layout: each style's 24 settings carried into the 28-entry form are the ones the
// producer wrote there, and the other way round.
TEST(DxfVisualStyle, LegacyStylesCarryOverAsTheProducerWritesThem) {
  LUMETRA_REQUIRE_SHARED(legacy_path, "data/dxf/generated/generated_R2007.dxf");
  LUMETRA_REQUIRE_SHARED(counted_path, "data/dxf/generated/generated_R2010.dxf");
  const std::optional<CadDocument> legacy = testing::read_corpus_dxf(legacy_path);
  const std::optional<CadDocument> counted = testing::read_corpus_dxf(counted_path);
  ASSERT_TRUE(legacy && counted);
  std::map<std::string, VisualStyle> by_name;
  for (const auto& [h, o] : counted->objects()) {
    if (const auto* s = o.get_if<VisualStyle>()) by_name[s->description] = *s;
  }
  int compared = 0;
  for (const auto& [h, o] : legacy->objects()) {
    const auto* s = o.get_if<VisualStyle>();
    if (s == nullptr) continue;
    ASSERT_EQ(s->properties.size(), 24u) << s->description;
    ASSERT_EQ(by_name.count(s->description), 1u) << s->description;
    const std::vector<VisualStyleProperty> carried = s->properties_28();
    const std::vector<VisualStyleProperty> written = by_name.at(s->description).properties_28();
    for (std::size_t k = 0; k < 28; ++k) {
      EXPECT_EQ(carried[k].value, written[k].value) << s->description << " entry " << k;
    }
    // And back: the 28-entry style gives the 24 entries the producer wrote, the sign
    // of opacity and specular level included.
    const std::vector<VisualStyleProperty> back = by_name.at(s->description).properties_24();
    for (std::size_t k = 0; k < 24; ++k) {
      EXPECT_EQ(back[k].value, s->properties[k].value) << s->description << " entry " << k;
    }
    ++compared;
  }
  EXPECT_GE(compared, 20);
}

}  // namespace
}  // namespace dwgforge::io::dxf
