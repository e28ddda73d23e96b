#include "io/dxf/reader/extended_entity_readers.h"

#include <gtest/gtest.h>

#include "entities/entity.h"
#include "io/dxf/reader/reader_test_support.h"

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;
using testing::read_pairs_ok;

template <typename Data>
const Data& data_at(const CadDocument& d, std::size_t i) {
  const auto* x = d.entity_at(i).get_if<ExtendedEntity>();
  EXPECT_NE(x, nullptr);
  return std::get<Data>(x->data);
}

TEST(ExtendedEntityReader, NamesServedInAnyCase) {
  for (const char* name : {"CAMERA", "rtext", "Format", "REPEAT", "ENDREP", "LOAD", "JUMP", "LAYOUTPRINTCONFIG",
                           "SECTIONOBJECT", "ARCALIGNEDTEXT", "COORDINATION_MODEL", "NAVISWORKSMODEL",
                           "POSITIONMARKER", "GeoPositionMarker"}) {
    EXPECT_TRUE(is_extended_entity_name(name)) << name;
  }
  for (const char* name : {"", "CAMERAS", "POINTCLOUDX", "LINE"}) EXPECT_FALSE(is_extended_entity_name(name)) << name;
}

TEST(ExtendedEntityReader, RemoteTextLegacyFormatAndPrintConfig) {
  CadDocument d = read_pairs_ok({{0, "RTEXT"}, {10, "1"}, {20, "2"}, {210, "0.5"}, {220, "0.5"}, {50, "45"},
                                 {70, "70000"}, {1, "$(x)"}, {7, "S"},
                                 {0, "RTEXT"}, {10, "1"}, {30, "2"},
                                 {0, "JUMP"}, {90, "-5"},
                                 {0, "JUMP"}, {90, "5000000000"},
                                 {0, "JUMP"}, {90, "12"},
                                 {0, "ENDREP"}, {70, "70000"}, {71, "3"}, {40, "1.5"}, {41, "x"},
                                 {0, "LOAD"}, {1, "a.dxf"},
                                 {0, "Format"}, {100, "mcsDbObjectFormat"}, {8, "F"}, {102, "{ACAD_REACTORS"},
                                 {330, "1A"}, {102, "}"}, {62, "2"},
                                 {0, "LAYOUTPRINTCONFIG"}, {93, "3"}, {100, "CAcLayoutPrintConfig"}});
  ASSERT_EQ(d.entity_count(), 9u);
  const auto& r = data_at<RemoteTextData>(d, 0);
  EXPECT_EQ(r.position, (Vector3{1, 2, 0}));
  EXPECT_EQ(r.normal, (Vector3{0.5, 0.5, 0}));
  EXPECT_EQ(r.rotation, 45.0);  // kept as given
  EXPECT_EQ(r.flags, 0);        // does not fit in 16 bits
  EXPECT_EQ(r.text, "$(x)");
  EXPECT_EQ(r.style_name, "S");
  EXPECT_EQ(r.style_handle, kNoHandle);
  EXPECT_EQ(data_at<RemoteTextData>(d, 1).position, (Vector3{}));  // x and z without y
  EXPECT_EQ(std::get<LegacyJump>(data_at<LegacyEntity>(d, 2)).address, 0);
  EXPECT_EQ(std::get<LegacyJump>(data_at<LegacyEntity>(d, 3)).address, 0);
  EXPECT_EQ(std::get<LegacyJump>(data_at<LegacyEntity>(d, 4)).address, 12);
  EXPECT_EQ(std::get<LegacyEndRepeat>(data_at<LegacyEntity>(d, 5)),
            (LegacyEndRepeat{0, 3, 1.5, 0.0}));
  EXPECT_EQ(std::get<LegacyLoad>(data_at<LegacyEntity>(d, 6)).filename, "a.dxf");
  const auto& f = data_at<FormatData>(d, 7);
  ASSERT_TRUE(f.raw_dxf_codes.has_value());
  // Of the reactor group only its opening pair is kept; the layer is kept and also read.
  EXPECT_EQ(*f.raw_dxf_codes, (std::vector<DxfCodePair>{{100, "mcsDbObjectFormat"}, {8, "F"},
                                                          {102, "{ACAD_REACTORS"}, {62, "2"}}));
  EXPECT_EQ(d.entity_at(7).common().layer, "F");
  EXPECT_EQ(data_at<LayoutPrintConfigData>(d, 8).flag, 3);
}

TEST(ExtendedEntityReader, SectionObjectVerticesAndGatedCodes) {
  CadDocument d = read_pairs_ok({{0, "SECTIONOBJECT"}, {1, "early"}, {40, "9"}, {100, "AcDbEntity"}, {90, "4"},
                                 {100, "AcDbSection"}, {1, "Cut"}, {90, "2"}, {62, "-3"}, {11, "1"}, {21, "2"},
                                 {31, "3"}, {31, "9"}, {11, "4"}, {21, "5"}, {12, "7"}, {22, "8"},
                                 {0, "SECTIONOBJECT"}, {100, "ACDBSECTION"}, {1, "x"}, {62, "300"}, {11, "1"},
                                 {21, "2"}, {11, "3"}, {21, "4"},
                                 {0, "SECTIONOBJECT"}, {100, "AcDbSection"}, {62, "1.5"}, {11, "1"}, {21, "2"}});
  ASSERT_EQ(d.entity_count(), 3u);
  const auto& a = data_at<SectionObjectData>(d, 0);
  EXPECT_EQ(a.name, "Cut");
  EXPECT_EQ(a.top_height, 0.0);  // before the marker: a common code
  EXPECT_EQ(a.state, 2);
  EXPECT_EQ(a.indicator_color, Color::from_aci(3));
  EXPECT_EQ(a.vertical_direction, (Vector3{0, 0, 1}));
  // A lone 31 appends the origin; the last vertex is completed at the code 0.
  EXPECT_EQ(a.vertices, (std::vector<Vector3>{{1, 2, 3}, {0, 0, 0}, {4, 5, 0}}));
  EXPECT_EQ(a.back_line_vertices, (std::vector<Vector3>{{7, 8, 0}}));
  const auto& b = data_at<SectionObjectData>(d, 1);
  EXPECT_EQ(b.name, "");                                      // a marker in other case opens nothing
  EXPECT_EQ(b.indicator_color, Color::by_layer());
  EXPECT_EQ(b.vertices, (std::vector<Vector3>{{1, 2, 0}, {3, 4, 0}}));
  const auto& c = data_at<SectionObjectData>(d, 2);
  EXPECT_EQ(c.indicator_color, Color::by_layer());  // a real colour
  EXPECT_EQ(c.vertices, (std::vector<Vector3>{{1, 2, 0}}));
}

TEST(ExtendedEntityReader, ArcAlignedTextAndCoordinationModel) {
  Pairs pairs{{0, "ARCALIGNEDTEXT"}, {50, "90.0"}, {41, "2"}, {90, "4294967295"}, {330, "2F"}, {1, "Arc"},
              {74, "1"}, {78, "34"},
              {0, "ARCALIGNEDTEXT"}, {41, "x"}, {90, "x"},
              {0, "COORDINATION_MODEL"}, {70, "1"}, {340, "AB"}};
  for (int i = 0; i < 12; ++i) pairs.emplace_back(40, std::to_string(i + 1));
  pairs.emplace_back(0, "NAVISWORKSMODEL");
  for (int i = 0; i < 18; ++i) pairs.emplace_back(40, std::to_string(i + 1));
  CadDocument d = read_pairs_ok(pairs);
  ASSERT_EQ(d.entity_count(), 4u);
  const auto& a = data_at<ArcAlignedTextData>(d, 0);
  EXPECT_DOUBLE_EQ(a.start_angle, 1.5707963267948966);
  EXPECT_EQ(a.x_scale, 2.0);
  EXPECT_EQ(static_cast<std::uint32_t>(a.text_color), 0xFFFFFFFFu);
  EXPECT_EQ(a.arc_handle, 0x2Fu);
  EXPECT_EQ(d.entity_at(0).common().owner_handle != 0x2Fu, true);  // 330 is the arc here, never the owner
  EXPECT_TRUE(a.bold);
  EXPECT_EQ(a.pitch_and_family, 34);
  const auto& b = data_at<ArcAlignedTextData>(d, 1);
  EXPECT_EQ(b.x_scale, 1.0);
  EXPECT_EQ(b.text_color, 0);
  const auto& m12 = data_at<CoordinationModelData>(d, 2);
  EXPECT_EQ(m12.flags, 1);
  EXPECT_EQ(m12.definition_handle, 0xABu);
  EXPECT_EQ(m12.transform[11], 12.0);
  EXPECT_EQ(m12.transform[12], 0.0);
  EXPECT_EQ(m12.unit_factor, 1.0);
  const auto& m18 = data_at<CoordinationModelData>(d, 3);
  EXPECT_EQ(m18.transform[15], 16.0);
  EXPECT_EQ(m18.unit_factor, 17.0);
}

TEST(ExtendedEntityReader, WrittenBackTheSame) {
  Pairs pairs{{0, "CAMERA"}, {5, "C1"}, {8, "Cam"}, {340, "1F"},
              {0, "RTEXT"}, {5, "C2"}, {10, "3"}, {20, "4"}, {40, "2.5"}, {50, "0.5"}, {7, "S"}, {70, "1"}, {1, "r"},
              {0, "SECTIONOBJECT"}, {5, "C3"}, {100, "AcDbSection"}, {90, "1"}, {91, "2"}, {1, "A"}, {40, "10"},
              {41, "2"}, {70, "50"}, {62, "3"}, {11, "0"}, {21, "0"}, {31, "0"}, {11, "10"}, {21, "0"}, {31, "1"},
              {12, "5"}, {22, "5"}, {32, "0"}, {360, "2A"},
              {0, "ARCALIGNEDTEXT"}, {5, "C4"}, {1, "Hello"}, {2, "Arial"}, {7, "Standard"}, {10, "1"}, {20, "2"},
              {40, "5"}, {42, "2.5"}, {50, "10"}, {51, "80"}, {71, "1"}, {76, "1"}, {78, "34"}, {90, "256"},
              {280, "1"}, {330, "C1"},
              {0, "COORDINATION_MODEL"}, {5, "C5"}, {70, "1"}, {340, "2C"}, {40, "2"}, {40, "0.001"},
              {0, "LAYOUTPRINTCONFIG"}, {5, "C6"}, {93, "3"}};
  CadDocument d = read_pairs_ok(pairs);
  ASSERT_EQ(d.entity_count(), 6u);
  for (DwgVersion version : {DwgVersion::AC1015, DwgVersion::AC1024, DwgVersion::AC1032}) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(static_cast<int>(version));
      CadDocument again = testing::write_and_read(d, version, binary);
      // Later versions add the layout blocks' own records: only the extended ones count.
      std::vector<const Entity*> read_back;
      for (std::size_t i = 0; i < again.entity_count(); ++i) {
        if (again.entity_at(i).get_if<ExtendedEntity>() != nullptr) read_back.push_back(&again.entity_at(i));
      }
      ASSERT_EQ(read_back.size(), d.entity_count());
      for (std::size_t i = 0; i < d.entity_count(); ++i) {
        SCOPED_TRACE(i);
        Entity a = d.entity_at(i), b = *read_back[i];
        b.common().owner_handle = a.common().owner_handle;
        // Angles go out in degrees: equal to the last bits only.
        if (auto* arc = std::get_if<ArcAlignedTextData>(&b.get_if<ExtendedEntity>()->data)) {
          const auto& was = std::get<ArcAlignedTextData>(a.get_if<ExtendedEntity>()->data);
          EXPECT_NEAR(arc->start_angle, was.start_angle, 1e-12);
          EXPECT_NEAR(arc->end_angle, was.end_angle, 1e-12);
          arc->start_angle = was.start_angle;
          arc->end_angle = was.end_angle;
        }
        EXPECT_TRUE(a == b);
      }
    }
  }
  // The R12 control records come back in R12.
  CadDocument legacy = read_pairs_ok({{0, "REPEAT"}, {0, "ENDREP"}, {70, "2"}, {71, "3"}, {40, "1.5"}, {41, "2.5"},
                                      {0, "LOAD"}, {1, "a.dxf"}, {0, "JUMP"}, {90, "7"}});
  CadDocument again = testing::write_and_read(legacy, DwgVersion::AC1009, false);
  ASSERT_EQ(again.entity_count(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(data_at<LegacyEntity>(again, i), data_at<LegacyEntity>(legacy, i));
}

// Position markers: the first 40 and 290 of the marker are the radius and the text's
// visibility, later ones the landing gap and the frame; the embedded text takes the
// marker's position when it has none of its own.
TEST(ExtendedEntityReader, PositionMarkersWithTheirText) {
  CadDocument d = read_pairs_ok({{0, "POSITIONMARKER"}, {8, "Marks"}, {100, "AcDbEntity"}, {40, "9.0"},
                                 {100, "AcDbGeoPositionMarker"}, {90, "1"}, {10, "5"}, {20, "6"}, {30, "7"},
                                 {40, "2.0"}, {1, "Well"}, {40, "0.5"}, {290, "1"}, {280, "2"}, {290, "1"},
                                 {100, "AcDbMTextObjectEmbedded"}, {40, "1.5"}, {41, "12"}, {1, "W-1"}, {7, "Notes"},
                                 {0, "GEOPOSITIONMARKER"}, {100, "AcDbGeoPositionMarker"}, {10, "1"}, {20, "2"},
                                 {290, "0"}});
  ASSERT_EQ(d.entity_count(), 2u);
  const auto& m = data_at<GeoPositionMarkerData>(d, 0);
  EXPECT_EQ(d.entity_at(0).get_if<ExtendedEntity>()->common.layer, "Marks");
  EXPECT_EQ(m.class_version, 1);
  EXPECT_EQ(m.position, (Vector3{5, 6, 7}));
  EXPECT_EQ(m.radius, 2.0);  // the 40 before the marker's codes is not the marker's
  EXPECT_EQ(m.landing_gap, 0.5);
  EXPECT_EQ(m.notes, "Well");
  EXPECT_TRUE(m.mtext_visible && m.enable_frame_text);
  EXPECT_EQ(m.text_alignment, 2);
  ASSERT_TRUE(m.embedded_mtext.has_value());
  EXPECT_EQ(m.embedded_mtext->insertion_point, (Vector3{5, 6, 7}));
  EXPECT_EQ(m.embedded_mtext->normal, (Vector3{0, 0, 1}));
  EXPECT_EQ(m.embedded_mtext->value, "W-1");
  EXPECT_EQ(m.embedded_mtext->style, "Notes");
  EXPECT_EQ(m.embedded_mtext->height, 1.5);
  EXPECT_EQ(m.embedded_mtext->rectangle_width, 12.0);
  const auto& bare = data_at<GeoPositionMarkerData>(d, 1);
  EXPECT_FALSE(bare.embedded_mtext.has_value());
  EXPECT_EQ(bare.position, (Vector3{1, 2, 0}));
  for (bool binary : {false, true}) {
    const CadDocument back = testing::write_and_read(d, DwgVersion::AC1027, binary);
    ASSERT_EQ(back.entity_count(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(data_at<GeoPositionMarkerData>(back, i), data_at<GeoPositionMarkerData>(d, i)) << i << binary;
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
