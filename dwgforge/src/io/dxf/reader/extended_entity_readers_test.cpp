/*
 * Feeds hand-written DXF pairs to the reader and compares the resulting model field by field with
 * the expected values. Most tests pass the pairs through `read_pairs_ok`, which gives a whole
 * document, and fetch one record with `data_at`; a few call the entity reader directly through
 * `read_alone` to see what happens when the data stops without a code 0. The later half also
 * writes the document as text and binary DXF and reads it again, so reader and writer are checked
 * against each other. Order matters in nearly every input, because the same code means different
 * things before and after a subclass marker or on its second appearance.
 */
#include "io/dxf/reader/extended_entity_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "entities/entity.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/writer_test_support.h"

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;
using testing::read_pairs_ok;

// Gives the kind-specific data of entity `i`. The wanted kind is named as the template argument,
// and `std::get` throws when the record holds another kind, so each call also checks the kind. The
// reference points into `d`: a document made in the same expression may be used only up to the end
// of that expression, as the point count checks on a freshly read document do.
template <typename Data>
const Data& data_at(const CadDocument& d, std::size_t i) {
  const auto* x = d.entity_at(i).get_if<ExtendedEntity>();
  EXPECT_NE(x, nullptr);
  return std::get<Data>(x->data);
}

// The entity that the pairs of `bytes` make, read alone up to the end of the data;
// none, with a test failure, when the read fails or serves no entity.
std::optional<ExtendedEntity> read_alone(const std::string& bytes, std::string_view name) {
  // The bytes start after the entity's code-0 pair, as the entry point expects, so the name has to
  // be passed separately.
  auto reader = make_text_reader(bytes);
  auto read = read_extended_entity(*reader, name);
  auto* x = std::get_if<std::optional<ExtendedEntity>>(&read);
  EXPECT_TRUE(x != nullptr && x->has_value()) << name;
  // With no code 0 to push back, the stream must be exhausted after the read. A pair still there
  // would mean that the reader stopped early in the middle of its entity.
  EXPECT_FALSE(reader->read_pair().pair.has_value()) << "pairs left after " << name;
  return x != nullptr ? std::move(*x) : std::nullopt;
}

// Several kinds answer to more than one name: the coordination model has two, as has the position
// marker, and each point cloud has a short name and one with the class prefix. The mixed spellings
// check that case is ignored in each of these groups.
TEST(ExtendedEntityReader, NamesServedInAnyCase) {
  for (const char* name : {"CAMERA", "rtext", "Format", "REPEAT", "ENDREP", "LOAD", "JUMP", "LAYOUTPRINTCONFIG",
                           "SECTIONOBJECT", "ARCALIGNEDTEXT", "COORDINATION_MODEL", "NAVISWORKSMODEL",
                           "POSITIONMARKER", "GeoPositionMarker"}) {
    EXPECT_TRUE(is_extended_entity_name(name)) << name;
  }
  for (const char* name : {"POINTCLOUD", "AcDbPointCloud", "POINTCLOUDEX", "ACDBPOINTCLOUDEX",
                           "BlockAngularConstraintParameterEntity"}) {
    EXPECT_TRUE(is_extended_entity_name(name)) << name;
  }
  // The match is on the whole name: `CAMERAS` and `POINTCLOUDX` merely begin with a served name
  // and are refused, as is the empty name.
  for (const char* name : {"", "CAMERAS", "POINTCLOUDX", "LINE"}) EXPECT_FALSE(is_extended_entity_name(name)) << name;
}

// A proxy entity is one of the extended kinds, read by the same entry under its name
// in any case, its class data and references as the entity section gives them.
TEST(ExtendedEntityReader, ProxyEntityServedByName) {
  for (const char* name : {"ACAD_PROXY_ENTITY", "acad_proxy_entity"}) {
    EXPECT_TRUE(is_extended_entity_name(name)) << name;
    // Code 330 occurs twice and its place decides its meaning: 1F comes before the class data and
    // is the owner, 2A comes after the 310 and joins the references. The 93 counts bits, so 16
    // goes with the two bytes 01 02 of the 310 chunk.
    const std::optional<ExtendedEntity> x =
        read_alone("330\n1F\n90\n499\n93\n16\n310\n0102\n330\n2A\n", name);
    ASSERT_TRUE(x.has_value());
    const auto* proxy = std::get_if<ProxyEntityData>(&x->data);
    ASSERT_NE(proxy, nullptr) << name;
    EXPECT_EQ(proxy->proxy_id, 499);
    EXPECT_EQ(x->common.owner_handle, 0x1Fu);  // before the data: the owner
    ASSERT_EQ(proxy->object_ids.size(), 1u);  // after it: a reference
    EXPECT_EQ(proxy->object_ids[0].handle, 0x2Au);
    EXPECT_EQ(proxy->payload.bit_count, 16u);
  }
  // In a document the proxy is followed by another entity. The count of 2 shows that its reader
  // handed the code 0 of the `LINE` back instead of swallowing it, and that a proxy with nothing
  // but its 90 is still complete.
  CadDocument d = read_pairs_ok({{0, "ACAD_PROXY_ENTITY"}, {90, "499"}, {0, "LINE"}});
  ASSERT_EQ(d.entity_count(), 2u);
  EXPECT_EQ(data_at<ProxyEntityData>(d, 0).proxy_id, 499);
}

TEST(ExtendedEntityReader, RemoteTextLegacyFormatAndPrintConfig) {
  // Entities 0 and 1 are remote texts, 2 to 4 jumps, 5 the end of a repeat, 6 a load, 7 the format
  // record and 8 the print configuration; the checks below use these positions. The inputs mix
  // good values with ones that are out of range, not numeric or incomplete.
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
  // The first text gave x and y and got z = 0, so a missing z is harmless. Here y is missing, and
  // the x of 1 and the z of 2 are both lost: the point stays at the origin instead of being half
  // filled.
  EXPECT_EQ(data_at<RemoteTextData>(d, 1).position, (Vector3{}));  // x and z without y
  // An address must be non-negative and fit its field: -5 and 5000000000 both end as 0, while 12
  // is kept.
  EXPECT_EQ(std::get<LegacyJump>(data_at<LegacyEntity>(d, 2)).address, 0);
  EXPECT_EQ(std::get<LegacyJump>(data_at<LegacyEntity>(d, 3)).address, 0);
  EXPECT_EQ(std::get<LegacyJump>(data_at<LegacyEntity>(d, 4)).address, 12);
  // The 70 of 70000 is beyond a 16-bit field and gives 0, the 41 of `x` is no number and gives
  // 0.0, and the good values between them are unaffected. One bad value does not spoil the record.
  EXPECT_EQ(std::get<LegacyEndRepeat>(data_at<LegacyEntity>(d, 5)),
            (LegacyEndRepeat{0, 3, 1.5, 0.0}));
  EXPECT_EQ(std::get<LegacyLoad>(data_at<LegacyEntity>(d, 6)).filename, "a.dxf");
  const auto& f = data_at<FormatData>(d, 7);
  ASSERT_TRUE(f.raw_dxf_codes.has_value());
  // Of the reactor group only its opening pair is kept; the layer is kept and also read.
  EXPECT_EQ(*f.raw_dxf_codes, (std::vector<DxfCodePair>{{100, "mcsDbObjectFormat"}, {8, "F"},
                                                          {102, "{ACAD_REACTORS"}, {62, "2"}}));
  EXPECT_EQ(d.entity_at(7).common().layer, "F");
  // The 93 stands before the subclass marker and is read all the same, so this record does not
  // wait for its marker as the section object does for some of its codes.
  EXPECT_EQ(data_at<LayoutPrintConfigData>(d, 8).flag, 3);
}

// The frame's chunks are joined into one storage: in each chunk a pair with a
// character that is no hexadecimal digit is skipped and a last single digit dropped.
TEST(ExtendedEntityReader, OleFrameJoinsItsChunksAndAnEntityMayEndTheData) {
  // Traced: `0A1g2` splits into 0A, 1g and a lone 2, of which just 0A survives. The blanks around
  // `ff` are ignored and it adds FF, so the storage is the two bytes 0A FF. Codes 310 and 311 feed
  // the same storage, and the 90 of 7 neither pads nor cuts it.
  CadDocument d = read_pairs_ok({{0, "OLEFRAME"}, {70, "2"}, {71, "x"}, {90, "7"}, {310, "0A1g2"}, {8, "O"},
                                 {311, " ff "}, {0, "OLEFRAME"}});
  ASSERT_EQ(d.entity_count(), 2u);
  const auto& a = data_at<OleFrameData>(d, 0);
  EXPECT_EQ(a.flag, 2);
  EXPECT_EQ(a.mode, 0);
  EXPECT_EQ(a.storage, CompoundFile::from_bytes(std::vector<std::uint8_t>{0x0A, 0xFF}));
  EXPECT_EQ(d.entity_at(0).common().layer, "O");
  // A frame without chunks has the same storage as one built from zero bytes; it is not an error
  // and the entity is not dropped.
  EXPECT_EQ(data_at<OleFrameData>(d, 1).storage, CompoundFile::from_bytes(std::vector<std::uint8_t>{}));

  // No code 0 after the last pair: the entity is complete all the same.
  const std::optional<ExtendedEntity> x = read_alone("8\nCam\n340\n1F\n", "CAMERA");
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ(x->common.layer, "Cam");
  EXPECT_EQ(std::get<CameraData>(x->data).view_handle, 0x1Fu);
}

TEST(ExtendedEntityReader, SectionObjectVerticesAndGatedCodes) {
  // The name, height, state and colour codes are accepted after the exact marker `AcDbSection`,
  // while the vertex codes 11, 21, 31 and 12, 22, 32 need no marker. The first section has decoys
  // before its marker: the name `early`, the height 9 and, under the entity marker, the state 4.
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
  // A negative colour number is read by its magnitude, so -3 is colour 3.
  EXPECT_EQ(a.indicator_color, Color::from_aci(3));
  EXPECT_EQ(a.vertical_direction, (Vector3{0, 0, 1}));
  // A lone 31 appends the origin; the last vertex is completed at the code 0.
  EXPECT_EQ(a.vertices, (std::vector<Vector3>{{1, 2, 3}, {0, 0, 0}, {4, 5, 0}}));
  EXPECT_EQ(a.back_line_vertices, (std::vector<Vector3>{{7, 8, 0}}));
  const auto& b = data_at<SectionObjectData>(d, 1);
  EXPECT_EQ(b.name, "");                                      // a marker in other case opens nothing
  // The 62 of 300 lies beyond the colour index range, but it also stands under a marker that opens
  // nothing; either way the default colour stays.
  EXPECT_EQ(b.indicator_color, Color::by_layer());
  // No 31 is given here, so the arrival of the second 11 has to finish (1, 2, 0) before starting
  // (3, 4, 0). Without that step the first vertex would be overwritten.
  EXPECT_EQ(b.vertices, (std::vector<Vector3>{{1, 2, 0}, {3, 4, 0}}));
  const auto& c = data_at<SectionObjectData>(d, 2);
  EXPECT_EQ(c.indicator_color, Color::by_layer());  // a real colour
  EXPECT_EQ(c.vertices, (std::vector<Vector3>{{1, 2, 0}}));
}

// A record with none of its own codes is the model's fresh record: the section's
// vertical direction is the Z axis and the arc text's width factor is 1.
TEST(ExtendedEntityReader, BareRecordsAreTheModelDefaults) {
  // The layer goes into the common entity data, so it does not disturb the comparison with a
  // default-built record, which covers the kind's own data alone.
  CadDocument d = read_pairs_ok({{0, "SECTIONOBJECT"}, {8, "S"}, {0, "ARCALIGNEDTEXT"}, {8, "A"}});
  ASSERT_EQ(d.entity_count(), 2u);
  EXPECT_EQ(data_at<SectionObjectData>(d, 0), SectionObjectData{});
  EXPECT_EQ(data_at<ArcAlignedTextData>(d, 1), ArcAlignedTextData{});
  EXPECT_EQ(SectionObjectData{}.vertical_direction, (Vector3{0, 0, 1}));
  EXPECT_EQ(SectionObjectData{}.indicator_color, Color::by_layer());
  EXPECT_EQ(ArcAlignedTextData{}.x_scale, 1.0);
  EXPECT_EQ(ArcAlignedTextData{}.normal, (Vector3{0, 0, 1}));
}

// The 16-bit fields of these records are signed: a negative value read comes back
// the same from a written drawing, never as its unsigned image (which no longer fits).
TEST(ExtendedEntityReader, NegativeShortsKeptThroughWriting) {
  // Each 16-bit field gets its own negative value, so swapped fields would show as well as lost
  // signs. Written without its sign, -1 would become 65535, which is more than the 32767 a signed
  // field holds, and would be read back as a fallback instead of -1.
  CadDocument d = read_pairs_ok({{0, "SECTIONOBJECT"}, {100, "AcDbSection"}, {70, "-1"}, {11, "1"}, {21, "2"},
                                 {0, "ARCALIGNEDTEXT"}, {71, "-4"}, {72, "-5"}, {73, "-2"}, {77, "-1"}, {78, "-7"},
                                 {0, "RTEXT"}, {70, "-3"}, {1, "r"}});
  ASSERT_EQ(d.entity_count(), 3u);
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary);
    CadDocument again = testing::write_and_read(d, DwgVersion::AC1032, binary);
    // The written drawing may hold further entities, so the extended ones are picked out in
    // document order; x[0], x[1] and x[2] then match the three inputs. The pointers refer into
    // `again`, which has to live as long as they are used.
    std::vector<const ExtendedEntity*> x;
    for (std::size_t i = 0; i < again.entity_count(); ++i) {
      if (const auto* e = again.entity_at(i).get_if<ExtendedEntity>()) x.push_back(e);
    }
    ASSERT_EQ(x.size(), 3u);
    EXPECT_EQ(std::get<SectionObjectData>(x[0]->data).indicator_alpha, -1);
    const auto& arc = std::get<ArcAlignedTextData>(x[1]->data);
    EXPECT_EQ(arc.text_direction, -4);
    EXPECT_EQ(arc.alignment, -5);
    EXPECT_EQ(arc.text_position, -2);
    EXPECT_EQ(arc.character_set, -1);
    EXPECT_EQ(arc.pitch_and_family, -7);
    EXPECT_EQ(std::get<RemoteTextData>(x[2]->data).flags, -3);
  }
}

TEST(ExtendedEntityReader, ArcAlignedTextAndCoordinationModel) {
  // The text color 4294967295 has every one of 32 bits set, which tests the unsigned reading of a
  // value that the model keeps as a signed number. The second arc text gives `x` for two numeric
  // codes to show their fallbacks.
  Pairs pairs{{0, "ARCALIGNEDTEXT"}, {50, "90.0"}, {41, "2"}, {90, "4294967295"}, {330, "2F"}, {1, "Arc"},
              {74, "1"}, {78, "34"},
              {0, "ARCALIGNEDTEXT"}, {41, "x"}, {90, "x"},
              {0, "COORDINATION_MODEL"}, {70, "1"}, {340, "AB"}};
  // The model's numbers come as repeated 40 pairs whose meaning depends on their position. Each
  // value equals its position counted from 1, so an expected 16.0 at index 15 proves that nothing
  // was shifted or skipped.
  for (int i = 0; i < 12; ++i) pairs.emplace_back(40, std::to_string(i + 1));
  pairs.emplace_back(0, "NAVISWORKSMODEL");
  for (int i = 0; i < 18; ++i) pairs.emplace_back(40, std::to_string(i + 1));
  CadDocument d = read_pairs_ok(pairs);
  ASSERT_EQ(d.entity_count(), 4u);
  const auto& a = data_at<ArcAlignedTextData>(d, 0);
  // The file gives degrees and the model keeps radians: 90 becomes half of pi. The remote text
  // above behaves differently, where 45 stays 45.
  EXPECT_DOUBLE_EQ(a.start_angle, 1.5707963267948966);
  EXPECT_EQ(a.x_scale, 2.0);
  EXPECT_EQ(static_cast<std::uint32_t>(a.text_color), 0xFFFFFFFFu);
  EXPECT_EQ(a.arc_handle, 0x2Fu);
  EXPECT_EQ(d.entity_at(0).common().owner_handle != 0x2Fu, true);  // 330 is the arc here, never the owner
  EXPECT_TRUE(a.bold);
  EXPECT_EQ(a.pitch_and_family, 34);
  const auto& b = data_at<ArcAlignedTextData>(d, 1);
  // An unreadable width factor leaves the default of 1, not the 0.0 that an unreadable real gives
  // elsewhere. The color beside it does fall to 0.
  EXPECT_EQ(b.x_scale, 1.0);
  EXPECT_EQ(b.text_color, 0);
  const auto& m12 = data_at<CoordinationModelData>(d, 2);
  EXPECT_EQ(m12.flags, 1);
  EXPECT_EQ(m12.definition_handle, 0xABu);
  EXPECT_EQ(m12.transform[11], 12.0);
  // Twelve values fill the first twelve places of the transform; the thirteenth stays 0 and the
  // unit factor stays 1. With eighteen values the first sixteen are the transform and the
  // seventeenth is the unit factor.
  EXPECT_EQ(m12.transform[12], 0.0);
  EXPECT_EQ(m12.unit_factor, 1.0);
  const auto& m18 = data_at<CoordinationModelData>(d, 3);
  EXPECT_EQ(m18.transform[15], 16.0);
  EXPECT_EQ(m18.unit_factor, 17.0);
}

TEST(ExtendedEntityReader, WrittenBackTheSame) {
  // Each entity has a handle of its own (code 5), because whole entities are compared afterwards,
  // handles included. The coordination model has just two 40 values, so a short list must also
  // survive the trip.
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
      // A fatal check, since the loop below indexes `read_back` with the positions of `d` and
      // would run past its end if an entity were lost.
      ASSERT_EQ(read_back.size(), d.entity_count());
      for (std::size_t i = 0; i < d.entity_count(); ++i) {
        SCOPED_TRACE(i);
        // Copies, because the comparison below needs adjusted values; `d` itself must stay
        // unchanged for the five other version and format rounds.
        Entity a = d.entity_at(i), b = *read_back[i];
        // The owner is assigned when the drawing is written and read, so it can differ from the
        // input. It is set equal here to keep the whole-entity comparison about the entity itself.
        b.common().owner_handle = a.common().owner_handle;
        // Angles go out in degrees: equal to the last bits only.
        if (auto* arc = std::get_if<ArcAlignedTextData>(&b.get_if<ExtendedEntity>()->data)) {
          const auto& was = std::get<ArcAlignedTextData>(a.get_if<ExtendedEntity>()->data);
          EXPECT_NEAR(arc->start_angle, was.start_angle, 1e-12);
          EXPECT_NEAR(arc->end_angle, was.end_angle, 1e-12);
          // After the angles have passed the tolerance check they are replaced by the originals.
          // The comparison below is exact and would otherwise fail on a rounding difference in the
          // last bit, hiding whether another field had changed.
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
  // The records are compared by their data alone, by position. `REPEAT` has no codes of its own,
  // so for it the check is that the kind survives.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(data_at<LegacyEntity>(again, i), data_at<LegacyEntity>(legacy, i));
}

// Position markers: the first 40 and 290 of the marker are the radius and the text's
// visibility, later ones the landing gap and the frame; the embedded text takes the
// marker's position when it has none of its own.
TEST(ExtendedEntityReader, PositionMarkersWithTheirText) {
  // Three 40 values follow the marker's own subclass marker: 2.0 is the radius, 0.5 the landing
  // gap, and 1.5, after the embedded text's marker, the text height. Code 1 changes in the same
  // way, from the notes `Well` to the text `W-1`. The counting therefore has to start at the
  // marker's subclass, or the 9.0 would become the radius.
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
  // No 10, 20, 30 follow the embedded text's marker, so the point is the one given for the
  // position marker, (5, 6, 7).
  EXPECT_EQ(m.embedded_mtext->insertion_point, (Vector3{5, 6, 7}));
  EXPECT_EQ(m.embedded_mtext->normal, (Vector3{0, 0, 1}));
  EXPECT_EQ(m.embedded_mtext->value, "W-1");
  EXPECT_EQ(m.embedded_mtext->style, "Notes");
  EXPECT_EQ(m.embedded_mtext->height, 1.5);
  EXPECT_EQ(m.embedded_mtext->rectangle_width, 12.0);
  const auto& bare = data_at<GeoPositionMarkerData>(d, 1);
  // The visibility flag, given here as 0, does not create a text: without the embedded text's
  // marker the optional stays empty, which differs from a text with empty content.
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

// The older point cloud: file names, origin, class version and handles only under its
// own marker; the rest wherever it comes.
TEST(ExtendedEntityReader, PointCloudGatedCodes) {
  // The first cloud places decoys ahead of its marker: 330 is the owner there, the name `early` is
  // ignored, and the 70 of 5 belongs to the entity subclass. The minimum extents 11, 21, 31 also
  // come early but are accepted. After the marker 330 means the definition, so reading it too soon
  // would link the cloud to its owner.
  CadDocument d = read_pairs_ok({{0, "POINTCLOUD"}, {330, "1F"}, {1, "early"}, {11, "1"}, {21, "2"}, {31, "3"},
                                 {100, "AcDbEntity"}, {8, "Scans"}, {70, "5"}, {100, "AcDbPointCloud"}, {70, "2"},
                                 {10, "4"}, {20, "5"}, {1, "site.pcg"}, {2, "a.rcs"}, {2, "b.rcs"}, {3, "World"},
                                 {92, "10000000000"}, {211, "0"}, {221, "0"}, {231, "1"}, {330, "2A"}, {360, "2B"},
                                 {290, "1"}, {71, "3"}, {40, "0.5"}, {43, "9"},
                                 {0, "ACDBPOINTCLOUD"}, {1, "early"}, {92, "1.5"}, {100, "AcDbPointCloudEx"}, {1, "x"}});
  ASSERT_EQ(d.entity_count(), 2u);
  EXPECT_EQ(d.entity_at(0).get_if<ExtendedEntity>()->common.layer, "Scans");
  const auto& c = data_at<PointCloudData>(d, 0);
  EXPECT_EQ(c.saved_filename, "site.pcg");
  EXPECT_EQ(c.extents_min, (Vector3{1, 2, 3}));
  EXPECT_EQ(c.class_version, 2);  // the 70 under the entity marker is not the cloud's
  EXPECT_EQ(c.origin, (Vector3{4, 5, 0}));
  EXPECT_EQ(c.source_files, (std::vector<std::string>{"a.rcs", "b.rcs"}));
  EXPECT_EQ(c.ucs_name, "World");
  // Ten thousand million is more than 32 bits can hold (4294967295 at most), so this value would
  // be cut or lost in a narrower field.
  EXPECT_EQ(c.point_count, 10000000000u);
  EXPECT_EQ(c.ucs_x_direction, (Vector3{1, 0, 0}));
  // Just the y direction was given; the x direction above keeps its default (1, 0, 0), as the axes
  // are filled independently.
  EXPECT_EQ(c.ucs_y_direction, (Vector3{0, 0, 1}));
  EXPECT_EQ(c.definition_handle, 0x2Au);
  EXPECT_EQ(c.reactor_handle, 0x2Bu);
  EXPECT_TRUE(c.show_intensity);
  EXPECT_EQ(c.intensity_scheme, 3);
  EXPECT_EQ(c.minimum_intensity, 0.5);
  EXPECT_EQ(c.high_intensity_threshold, 9.0);
  // A count of 1.5 is no whole number, so it gives 0 and is not rounded to 1 or 2.
  EXPECT_EQ(data_at<PointCloudData>(d, 1).point_count, 0u);
  EXPECT_EQ(data_at<PointCloudData>(d, 1).saved_filename, "");  // no text under the cloud's own marker
}

// The newer point cloud: one text group for the name, the hidden scans and the colour
// schemes; the first two 93 values count the scans and the regions.
TEST(ExtendedEntityReader, PointCloudExTextsAndHiddenLists) {
  // In the first cloud, `A` is the name, the 93 of 2 claims the next two texts `S1` and `S2` as
  // hidden scans, and `C1` is then the first colour scheme. A reader must keep count of the scans
  // still due, because nothing but the order tells a scan from a scheme. Code 71 also goes by
  // order: the stylization first, then the out-of-range behaviour.
  CadDocument d = read_pairs_ok({{0, "POINTCLOUDEX"}, {100, "AcDbPointCloudEx"}, {1, "A"}, {93, "2"}, {1, "S1"},
                                 {1, "S2"}, {1, "C1"}, {71, "1"}, {71, "2"}, {330, "2A"}, {360, "2B"},
                                 {0, "POINTCLOUDEX"}, {93, "0"}, {93, "2"}, {93, "7"}, {93, "8"}, {93, "9"},
                                 {1, "N"}, {1, "I"}, {1, "C"}, {1, "K"}, {1, "dropped"}, {330, "1F"}});
  ASSERT_EQ(d.entity_count(), 2u);
  const auto& a = data_at<PointCloudExData>(d, 0);
  EXPECT_EQ(a.name, "A");
  EXPECT_EQ(a.hidden_scans, (std::vector<std::string>{"S1", "S2"}));
  EXPECT_EQ(a.intensity_color_scheme, "C1");
  EXPECT_EQ(a.current_color_scheme, "");
  EXPECT_EQ(a.stylization_type, 1);
  EXPECT_EQ(a.intensity_out_of_range_behavior, 2);
  EXPECT_EQ(a.definition_handle, 0x2Au);
  EXPECT_EQ(a.reactor_handle, 0x2Bu);
  const auto& b = data_at<PointCloudExData>(d, 1);
  // Traced for the second cloud: the 93 of 0 announces no scans, the 93 of 2 announces two
  // regions, and 7 and 8 are those regions. The 9 is one too many and is ignored. The texts then
  // fill the name and three schemes, and the fifth has no place left.
  EXPECT_TRUE(b.hidden_scans.empty());
  EXPECT_EQ(b.hidden_regions, (std::vector<std::int32_t>{7, 8}));
  EXPECT_EQ(b.name, "N");
  EXPECT_EQ(b.classification_color_scheme, "K");
  EXPECT_EQ(b.definition_handle, kNoHandle);  // no point cloud marker: the owner's
}

TEST(ExtendedEntityReader, PointCloudExCropBoundaries) {
  // The 290 before any 280 is the cloud's lock; once 280 has opened a crop, the next two are its
  // inside and inverted flags. Likewise 13, 23, 33 give the plane until the crop's 93 announces
  // its points, and from then on they are points. The crop closes when it has the announced
  // number, here two, or at once for a count of 0.
  CadDocument d = read_pairs_ok({{0, "POINTCLOUDEX"}, {290, "1"}, {280, "1"}, {290, "1"}, {290, "0"},
                                 {13, "1"}, {23, "2"}, {33, "3"}, {213, "0"}, {223, "1"}, {233, "0.5"},
                                 {213, "-1"}, {223, "0"}, {233, "0.25"}, {93, "2"},
                                 {13, "10"}, {23, "11"}, {33, "12"}, {13, "20"}, {33, "22"},
                                 {280, "2"}, {93, "0"}, {13, "5"}, {23, "5"}, {280, "3"}});
  ASSERT_EQ(d.entity_count(), 1u);
  const auto& a = data_at<PointCloudExData>(d, 0);
  EXPECT_TRUE(a.locked);
  ASSERT_EQ(a.croppings.size(), 3u);  // the last, given no 93, is kept at the code 0
  const PointCloudExCrop& c = a.croppings[0];
  EXPECT_EQ(c.crop_type, 1);
  EXPECT_TRUE(c.inside);
  EXPECT_FALSE(c.inverted);
  EXPECT_EQ(c.plane, (Vector3{1, 2, 3}));
  EXPECT_EQ(c.x_direction, (Vector3{0, 1, 0.5}));
  EXPECT_EQ(c.y_direction, (Vector3{-1, 0, 0.25}));
  // The second point has x = 20 and z = 22, but both are discarded with the missing y. It still
  // counts as a point: skipping it would leave the crop open, waiting for a second one.
  EXPECT_EQ(c.points, (std::vector<Vector3>{{10, 11, 12}, {0, 0, 0}}));  // the second had no y
  EXPECT_EQ(a.croppings[1].crop_type, 2);
  EXPECT_TRUE(a.croppings[1].points.empty());
  EXPECT_EQ(a.croppings[1].plane, (Vector3{}));  // the 13 after its close is not the crop's
  EXPECT_EQ(a.croppings[2].crop_type, 3);
  EXPECT_EQ(a.croppings[2].x_direction, (Vector3{1, 0, 0}));
  // The data ends inside an open crop: it is dropped.
  const std::optional<ExtendedEntity> x = read_alone("280\n4\n93\n3\n13\n1\n23\n1\n33\n1\n", "POINTCLOUDEX");
  ASSERT_TRUE(x.has_value());
  EXPECT_TRUE(std::get<PointCloudExData>(x->data).croppings.empty());
}

// A crop whose x direction comes without its z: the z that follows the y direction's
// x and y is the y direction's, not the x direction's.
TEST(ExtendedEntityReader, PointCloudExCropDirectionWithoutZ) {
  // The second 213 has to close the x direction with z = 0 even though no 233 came for it. If the
  // reader waited for the z instead, the 0.5 would end up in the x direction.
  CadDocument d = read_pairs_ok({{0, "POINTCLOUDEX"}, {280, "1"}, {213, "1"}, {223, "0"},
                                 {213, "0"}, {223, "1"}, {233, "0.5"}, {93, "0"}});
  const auto& a = data_at<PointCloudExData>(d, 0);
  ASSERT_EQ(a.croppings.size(), 1u);
  EXPECT_EQ(a.croppings[0].x_direction, (Vector3{1, 0, 0}));
  EXPECT_EQ(a.croppings[0].y_direction, (Vector3{0, 1, 0.5}));
}

TEST(ExtendedEntityReader, AngularConstraintParameterEntity) {
  // The entity is a stack of subclasses that reuse codes, so the current marker decides where a
  // value goes. Codes 98 and 99 are versions of the expression, then of the element; 1011 is the
  // end point under the two-point marker and the center under the last one; 280 is first the
  // property display and later the grip orientation. The differing numbers reveal any mix-up.
  CadDocument d = read_pairs_ok(
      {{0, "BLOCKANGULARCONSTRAINTPARAMETERENTITY"}, {330, "1F"}, {100, "AcDbEntity"}, {8, "Dyn"},
       {100, "AcDbEvalExpr"}, {90, "7"}, {70, "90"}, {90, "8"}, {98, "33"}, {99, "2"},
       {100, "AcDbBlockElement"}, {300, "Angle1"}, {98, "27"}, {99, "1"}, {1071, "5"},
       {100, "AcDbBlockParameter"}, {280, "1"}, {281, "0"},
       {100, "AcDbBlock2PtParameter"}, {1010, "1"}, {1020, "2"}, {1030, "0"}, {1011, "3"}, {1021, "4"},
       {302, "lost"}, {92, "4"}, {301, "A"}, {93, "6"}, {91, "1"}, {91, "2"}, {91, "3"}, {91, "4"}, {91, "5"},
       {91, "6"}, {177, "2"},
       {100, "AcDbBlockConstraintParameter"}, {330, "2A"}, {100, "AcDbBlockAngularConstraintParameterEntity"},
       {1011, "5"}, {1021, "6"}, {1012, "7"}, {1022, "8"},
       {1010, "9"}, {305, "ang1"}, {306, "opening"}, {140, "45.0"}, {280, "1"}, {307, "steps"}, {96, "3"},
       {128, "0"}, {129, "90"}, {130, "15"}, {131, "1.0"}, {131, "2.0"},
       {0, "BLOCKANGULARCONSTRAINTPARAMETERENTITY"}, {100, "AcDbEvalExpr"}, {90, "7"}, {10, "1.5"}, {20, "2.5"},
       {100, "ACDBBLOCKELEMENT"}, {300, "ignored"},
       {0, "BLOCKANGULARCONSTRAINTPARAMETERENTITY"}, {100, "AcDbEvalExpr"}, {10, "1.5"}, {20, "2.5"}, {40, "3.0"}});
  ASSERT_EQ(d.entity_count(), 3u);
  const auto* x = d.entity_at(0).get_if<ExtendedEntity>();
  EXPECT_EQ(x->dxf_name(), "BLOCKANGULARCONSTRAINTPARAMETERENTITY");
  EXPECT_EQ(x->common.layer, "Dyn");
  const auto& block = data_at<DynamicBlockData>(d, 0);
  EXPECT_EQ(block.kind, DynamicBlockKind::AngularConstraintParameterEntity);
  const auto& a = std::get<BlockAngularConstraintParameterEntity>(block.payload);
  const BlockTwoPointParameter& two = a.constraint.parameter;
  const BlockEvalExpression& eval = two.parameter.element.eval;
  EXPECT_EQ(eval.node_id, 7);
  // The first 90 is the node id, 7. The 70 then names 90 as the value's code, and the second 90
  // gives the value, a 32-bit 8.
  EXPECT_EQ(eval.value, BlockEvalValue(std::int32_t{8}));
  EXPECT_EQ(eval.parent_id, -1);
  EXPECT_EQ(eval.major, 33);
  EXPECT_EQ(two.parameter.element.name, "Angle1");
  EXPECT_EQ(two.parameter.element.major, 27);
  EXPECT_EQ(two.parameter.element.eed_1071, 5);
  EXPECT_TRUE(two.parameter.show_properties);
  // The base point keeps (1, 2, 0) although another 1010, with 9, comes under the last marker:
  // there the code no longer belongs to the two-point layer.
  EXPECT_EQ(two.definition_base_point, (Vector3{1, 2, 0}));
  EXPECT_EQ(two.definition_end_point, (Vector3{3, 4, 0}));
  // A connection is opened by its number and then named by the text code of the same list: 92 with
  // 301, 93 with 302. The text `lost` came before any 93 and has nothing to attach to, so the
  // connection numbered 6 ends with an empty name.
  EXPECT_EQ(two.properties[0].connections, (std::vector<BlockConnection>{{4, "A"}}));
  EXPECT_EQ(two.properties[1].connections, (std::vector<BlockConnection>{{6, ""}}));
  // Six 91 values were given, but there are four states; the 5 and the 6 are dropped without
  // shifting the others.
  EXPECT_EQ(two.property_states, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(two.parameter_base_location, 2);
  EXPECT_EQ(a.constraint.dependency, 0x2Au);
  EXPECT_EQ(a.center_point, (Vector3{5, 6, 0}));
  EXPECT_EQ(a.label_point, (Vector3{7, 8, 0}));
  EXPECT_EQ(a.expression_name, "ang1");
  EXPECT_EQ(a.expression_description, "opening");
  EXPECT_EQ(a.angle, 45.0);
  EXPECT_TRUE(a.orientation_on_both_grips);
  EXPECT_EQ(a.value_set.description, "steps");
  EXPECT_EQ(a.value_set.flags, 3);
  EXPECT_EQ(a.value_set.maximum, 90.0);
  EXPECT_EQ(a.value_set.increment, 15.0);
  EXPECT_EQ(a.value_set.values, (std::vector<double>{1.0, 2.0}));
  const auto& b = std::get<BlockAngularConstraintParameterEntity>(data_at<DynamicBlockData>(d, 1).payload);
  const BlockEvalExpression& be = b.constraint.parameter.parameter.element.eval;
  EXPECT_EQ(be.node_id, 7);
  // No 70 names a value code here: 10 and 20 after the node id are enough to make the value a
  // point.
  EXPECT_EQ(be.value, BlockEvalValue(BlockEvalPoint{1.5, 2.5}));
  EXPECT_EQ(b.constraint.parameter.parameter.element.name, "");  // a marker in capitals is not the element's
  const auto& c = std::get<BlockAngularConstraintParameterEntity>(data_at<DynamicBlockData>(d, 2).payload);
  // Without a 90 the point and then the real are both read, and the later one replaces the
  // earlier, since an expression holds one value.
  EXPECT_EQ(c.constraint.parameter.parameter.element.eval.value, BlockEvalValue(3.0));
}

// Point clouds and the angular constraint come back the same from a DXF write.
TEST(ExtendedEntityReader, PointCloudsAndConstraintWrittenBack) {
  // Nearly every field is given a value unlike its default, so that a field the writer leaves out
  // shows up as a difference. The newer cloud has one hidden scan, two hidden regions (4 and 5),
  // one crop with two points and one without any.
  CadDocument d = read_pairs_ok(
      {{0, "POINTCLOUD"}, {5, "D1"}, {100, "AcDbPointCloud"}, {70, "1"}, {10, "4"}, {20, "5"}, {30, "6"},
       {1, "site.pcg"}, {2, "a.rcs"}, {2, "b.rcs"}, {3, "W"}, {11, "-1"}, {21, "-2"}, {31, "-3"}, {12, "1"},
       {22, "2"}, {32, "3"}, {92, "123456"}, {211, "0"}, {221, "0"}, {231, "1"}, {330, "2A"}, {290, "1"},
       {71, "2"}, {41, "255"},
       {0, "POINTCLOUDEX"}, {5, "D2"}, {100, "AcDbPointCloudEx"}, {70, "1"}, {10, "0"}, {20, "0"}, {11, "9"},
       {21, "9"}, {31, "9"}, {290, "1"}, {340, "2C"}, {1, "Cloud"}, {291, "1"}, {295, "1"}, {93, "1"}, {1, "scan1"},
       {93, "2"}, {93, "4"}, {93, "5"}, {71, "3"}, {1, "Ramp"}, {1, "Cur"}, {1, "Cls"}, {40, "-2"}, {41, "8"},
       {90, "10"}, {91, "200"}, {71, "1"}, {72, "2"}, {293, "1"}, {92, "2"},
       {280, "1"}, {290, "0"}, {290, "1"}, {13, "0"}, {23, "0"}, {33, "1"}, {213, "0"}, {223, "1"}, {233, "0.5"},
       {213, "1"}, {223, "0"}, {233, "0"}, {93, "2"}, {13, "1"}, {23, "2"}, {33, "3"}, {13, "4"}, {23, "5"},
       {33, "6"}, {280, "2"}, {93, "0"},
       {0, "BLOCKANGULARCONSTRAINTPARAMETERENTITY"}, {5, "D3"}, {100, "AcDbEvalExpr"}, {90, "12"}, {98, "33"},
       {70, "40"}, {40, "1.25"}, {100, "AcDbBlockElement"}, {300, "Angle"}, {1071, "9"},
       {100, "AcDbBlockParameter"}, {281, "1"}, {100, "AcDbBlock2PtParameter"}, {1010, "1"}, {1020, "1"},
       {1011, "2"}, {1021, "2"}, {94, "3"}, {303, "C"}, {94, "4"}, {91, "7"}, {177, "1"},
       {100, "AcDbBlockConstraintParameter"}, {330, "2E"},
       {100, "AcDbBlockAngularConstraintParameterEntity"}, {1011, "5"}, {1021, "6"}, {1031, "7"}, {305, "d1"},
       {140, "30"}, {307, "set"}, {131, "15"}, {131, "30"}});
  ASSERT_EQ(d.entity_count(), 3u);
  for (DwgVersion version : {DwgVersion::AC1024, DwgVersion::AC1032}) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(version) << " binary " << binary);
      const CadDocument back = testing::write_and_read(d, version, binary);
      std::vector<const ExtendedEntity*> read_back;
      for (std::size_t i = 0; i < back.entity_count(); ++i) {
        if (const auto* x = back.entity_at(i).get_if<ExtendedEntity>()) read_back.push_back(x);
      }
      ASSERT_EQ(read_back.size(), 3u);
      EXPECT_EQ(read_back[0]->data, d.entity_at(0).get_if<ExtendedEntity>()->data);
      EXPECT_EQ(read_back[1]->data, d.entity_at(1).get_if<ExtendedEntity>()->data);
      EXPECT_EQ(read_back[2]->data, d.entity_at(2).get_if<ExtendedEntity>()->data);
      EXPECT_EQ(read_back[2]->common.handle, 0xD3u);
    }
  }
  // The record keeps the name the drawing's classes define, else the long one.
  const std::string classes =
      "0\nSECTION\n2\nCLASSES\n0\nCLASS\n1\nPOINTCLOUD\n2\nAcDbPointCloud\n3\nAcPointCloudObj\n90\n0\n91\n1\n"
      "280\n0\n281\n1\n0\nENDSEC\n";
  // With the class section the older cloud is written as `POINTCLOUD`, without it as
  // `ACDBPOINTCLOUD`. The section does not define the newer cloud, so that one is written under
  // its long name in both rounds.
  for (const bool with_class : {false, true}) {
    CadDocument named = testing::read_bytes_ok((with_class ? classes : "") +
                                               testing::entities_text({{0, "POINTCLOUD"}, {0, "POINTCLOUDEX"}}));
    named.version = DwgVersion::AC1032;
    auto bytes = write_dxf_bytes(named, {false});
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::string& all = std::get<std::string>(bytes);
    const std::string text = all.substr(all.find("\r\nENTITIES\r\n"));  // the classes list both names
    // The line breaks belong to the search text: without the closing one, `ACDBPOINTCLOUD` would
    // also be found inside `ACDBPOINTCLOUDEX` and the check would fail when the class is given.
    // The comparison reads: the long name is absent exactly when the class was present.
    EXPECT_EQ(text.find("\r\nACDBPOINTCLOUD\r\n") == std::string::npos, with_class) << with_class;
    EXPECT_NE(text.find("\r\nACDBPOINTCLOUDEX\r\n"), std::string::npos) << with_class;
  }
  // A count beyond 32 bits is kept in text DXF and capped in binary DXF.
  CadDocument big = read_pairs_ok({{0, "POINTCLOUD"}, {92, "10000000000"}});
  EXPECT_EQ(data_at<PointCloudData>(testing::write_and_read(big, DwgVersion::AC1032, false), 0).point_count,
            10000000000u);
  EXPECT_EQ(data_at<PointCloudData>(testing::write_and_read(big, DwgVersion::AC1032, true), 0).point_count,
            2147483647u);
}


// The codes of one written entity's own subclass, from its marker to the next entity.
std::vector<std::string> subclass_codes(const std::string& dxf, const std::string& marker) {
  const auto pairs = testing::text_dxf_pairs(dxf);
  // The search starts at the entities section, so earlier sections cannot supply the marker, and
  // it takes the first entity that has it; a test should therefore hold one entity per marker.
  auto at = std::find(pairs.begin(), pairs.end(), std::pair<std::int32_t, std::string>{2, "ENTITIES"});
  at = std::find(at, pairs.end(), std::pair<std::int32_t, std::string>{100, marker});
  EXPECT_NE(at, pairs.end()) << marker;
  std::vector<std::string> codes;
  // The check above does not stop the function, so this return is what keeps the loop from
  // stepping past the end.
  if (at == pairs.end()) return codes;
  // The walk ends at the next code 0, not at the next 100. For an entity with several subclasses
  // the result thus includes the later markers and their pairs, which the constraint test relies
  // on.
  for (++at; at != pairs.end() && at->first != 0; ++at) codes.push_back(std::to_string(at->first) + "=" + at->second);
  return codes;
}

// Both point clouds are written group by group in their subclass order: the older one
// counts its source files and keeps a large point count whole, the newer one puts its
// colour schemes after the name, its crops before the hidden scans and regions, and an
// empty name stays the name on the way back.
TEST(ExtendedEntityReader, PointCloudsWrittenInSubclassOrder) {
  // In the newer cloud the first, empty 1 is the name. The first 93 announces one scan, `scan1`,
  // the next one region, and the 4 is that region. Of the three texts after the 71 the middle one
  // is empty, so an empty scheme must also be written, or `Cls` would move up one place.
  CadDocument d = read_pairs_ok(
      {{0, "POINTCLOUD"}, {5, "D1"}, {100, "AcDbPointCloud"}, {70, "1"}, {1, "site.pcg"}, {2, "a.rcs"},
       {2, "b.rcs"}, {3, "W"}, {92, "5000000000"}, {330, "2A"},
       {0, "POINTCLOUDEX"}, {5, "D2"}, {100, "AcDbPointCloudEx"}, {70, "1"}, {290, "1"}, {340, "2C"}, {1, ""},
       {93, "1"}, {1, "scan1"}, {93, "1"}, {93, "4"}, {71, "3"}, {1, "Ramp"}, {1, ""}, {1, "Cls"},
       {280, "1"}, {290, "0"}, {290, "1"}, {213, "1"}, {223, "0"}, {233, "0"}, {213, "0"}, {223, "1"},
       {233, "0"}, {93, "1"}, {13, "1"}, {23, "2"}, {33, "3"}});
  d.version = DwgVersion::AC1032;
  auto bytes = write_dxf_bytes(d, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::string& text = std::get<std::string>(bytes);
  auto codes_only = [](const std::vector<std::string>& pairs) {
    std::vector<std::string> out;
    for (const std::string& p : pairs) out.push_back(p.substr(0, p.find('=')));
    return out;
  };
  const std::vector<std::string> cloud = subclass_codes(text, "AcDbPointCloud");
  // The 90 stands directly before the two file names, which it counts. Groups the input left out,
  // such as the extents and the directions, are written with their defaults.
  EXPECT_EQ(codes_only(cloud),
            (std::vector<std::string>{"70", "10", "20", "30", "1", "90", "2", "2", "11", "21", "31", "12", "22", "32",
                                      "92", "3", "13", "23", "33", "210", "220", "230", "211", "221", "231", "212",
                                      "222", "232", "330", "360", "290", "71", "40", "41", "42", "43"}));
  EXPECT_NE(std::find(cloud.begin(), cloud.end(), "92=5000000000"), cloud.end());
  // Text DXF pads small integers on the left to six characters, hence the blanks before the 2; the
  // large point count above has no padding because it is longer.
  EXPECT_NE(std::find(cloud.begin(), cloud.end(), "90=     2"), cloud.end());
  const std::vector<std::string> ex = subclass_codes(text, "AcDbPointCloudEx");
  // Code 93 closes the list in three roles: the crop's point count, then the scan count with its
  // text, then the region count with the region. This reads back correctly because the crop is
  // full after its one point, so the next 93 belongs to the cloud again.
  EXPECT_EQ(codes_only(ex),
            (std::vector<std::string>{"70", "10", "20", "30", "11", "21", "31", "12", "22", "32", "210", "220", "230",
                                      "211", "221", "231", "212", "222", "232", "290", "340", "360", "1", "291", "71",
                                      "1", "1", "1", "40", "41", "90", "91", "71", "72", "292", "293", "294", "295",
                                      "92", "280", "290", "290", "13", "23", "33", "213", "223", "233", "213", "223",
                                      "233", "93", "13", "23", "33", "93", "1", "93", "93"}));
  for (bool binary : {false, true}) {
    const CadDocument back = testing::write_and_read(d, DwgVersion::AC1032, binary);
    const auto& a = data_at<PointCloudExData>(back, 1);
    EXPECT_EQ(a, data_at<PointCloudExData>(d, 1)) << binary;
    EXPECT_EQ(a.name, "");
    EXPECT_EQ(a.intensity_color_scheme, "Ramp");
    EXPECT_EQ(a.classification_color_scheme, "Cls");
    EXPECT_EQ(data_at<PointCloudData>(back, 0).source_files.size(), 2u);
  }
}

// The angular constraint entity carries the layers of a constraint parameter object:
// the two-point parameter counts its property lists (170 the four states, 171 to 174
// each list), the expression gives its real under 140 after an empty text, and the
// value set counts its values (175) before them. Files whose expression real is under
// 40 and whose lists have no counts read the same.
TEST(ExtendedEntityReader, AngularConstraintEntityWrittenWithItsCounts) {
  // Only the third property list has connections: 94 and 303 twice, for 3 with `C` and 4 with `D`.
  // A single 91 is given, and the expression's real comes under 40, so the output must differ in
  // form from this input while meaning the same.
  CadDocument d = read_pairs_ok(
      {{0, "BLOCKANGULARCONSTRAINTPARAMETERENTITY"}, {5, "D3"}, {100, "AcDbEvalExpr"}, {90, "12"}, {98, "33"},
       {70, "40"}, {40, "1.25"}, {100, "AcDbBlockElement"}, {300, "Angle"}, {1071, "9"},
       {100, "AcDbBlockParameter"}, {281, "1"}, {100, "AcDbBlock2PtParameter"}, {1010, "1"}, {1020, "1"},
       {1011, "2"}, {1021, "2"}, {94, "3"}, {303, "C"}, {94, "4"}, {303, "D"}, {91, "7"}, {177, "1"},
       {100, "AcDbBlockConstraintParameter"}, {330, "2E"},
       {100, "AcDbBlockAngularConstraintParameterEntity"}, {1011, "5"}, {1021, "6"}, {1031, "7"}, {305, "d1"},
       {140, "30"}, {307, "set"}, {131, "15"}, {131, "30"}, {131, "45"}});
  d.version = DwgVersion::AC1032;
  auto bytes = write_dxf_bytes(d, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::string& text = std::get<std::string>(bytes);
  std::vector<std::string> codes;
  std::map<std::string, std::vector<std::string>> values;
  for (const std::string& p : subclass_codes(text, "AcDbEvalExpr")) {
    const std::string code = p.substr(0, p.find('='));
    std::string value = p.substr(p.find('=') + 1);
    // Removes the padding of integer values so that they compare as plain numbers. An empty value
    // stays empty: the search finds nothing and the erase covers the whole, already empty string.
    value.erase(0, value.find_first_not_of(' '));
    codes.push_back(code);
    values[code].push_back(value);
  }
  // Empty lists are written as their count alone: 171, 172 and 174 have nothing after them, while
  // 173 is followed by its two pairs of 94 and 303. The four 91 values are written although the
  // input had one.
  EXPECT_EQ(codes, (std::vector<std::string>{
                       "90", "98", "99", "1", "70", "140",                                   // expression
                       "100", "300", "98", "99", "1071",                                     // element
                       "100", "280", "281",                                                  // parameter
                       "100", "1010", "1020", "1030", "1011", "1021", "1031", "170", "91", "91", "91", "91",
                       "171", "172", "173", "94", "303", "94", "303", "174", "177",          // two points
                       "100", "330",                                                         // constraint
                       "100", "1011", "1021", "1031", "1012", "1022", "1032", "305", "306", "140", "280",
                       "307", "96", "128", "129", "130", "175", "131", "131", "131"}));
  EXPECT_EQ(values["170"], (std::vector<std::string>{"4"}));
  EXPECT_EQ(values["173"], (std::vector<std::string>{"2"}));
  EXPECT_EQ(values["175"], (std::vector<std::string>{"3"}));
  // Code 140 occurs twice in the entity, first for the expression's 1.25 and later for the angle
  // of 30; the values were collected in file order, so the front one is the expression's.
  EXPECT_EQ(values["140"].front(), "1.25");
  EXPECT_EQ(values["1"], (std::vector<std::string>{""}));
  for (bool binary : {false, true}) {
    const CadDocument back = testing::write_and_read(d, DwgVersion::AC1032, binary);
    EXPECT_EQ(data_at<DynamicBlockData>(back, 0), data_at<DynamicBlockData>(d, 0)) << binary;
  }
  // The expression's other values come back through the same groups.
  const BlockEvalValue kinds[] = {BlockEvalValue(std::int16_t{-3}), BlockEvalValue(std::string("x")),
                                  BlockEvalValue(BlockEvalPoint{1.5, -2.5}), BlockEvalValue(std::int32_t{77})};
  // Runs in step with `kinds`: 70 goes with a 16-bit integer, 1 with a text, 11 with a point and
  // 90 with a 32-bit integer. Code and value must be changed together, since the code tells which
  // type the value has.
  const std::int16_t value_codes[] = {70, 1, 11, 90};
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    // A fresh copy each round, so that the value set in one round does not carry over into the
    // next. `x` and `eval` refer into this copy, and `x` is the expected result below.
    CadDocument one = d;
    auto& x = std::get<DynamicBlockData>(one.entity_mut_at(0)->get_if<ExtendedEntity>()->data);
    auto& eval = std::get<BlockAngularConstraintParameterEntity>(x.payload).constraint.parameter.parameter.element.eval;
    eval.value_code = value_codes[i];
    eval.value = kinds[i];
    const CadDocument back = testing::write_and_read(one, DwgVersion::AC1032, false);
    EXPECT_EQ(data_at<DynamicBlockData>(back, 0), x) << value_codes[i];
  }
}

// The fourteen parameter and grip entities: the common data read as for any entity,
// the entity's own pairs kept in their order and written back after its head, in
// text and binary DXF (reals in the form a binary read gives them); one without pairs
// of its own is written with its marker alone.
TEST(ExtendedEntityReader, ParameterAndGripEntitiesKeepTheirPairs) {
  const struct {
    const char* name;
    DynamicBlockKind kind;
  } cases[] = {
      {"ALIGNMENTPARAMETERENTITY", DynamicBlockKind::AlignmentParameterEntity},
      {"BASEPOINTPARAMETERENTITY", DynamicBlockKind::BasePointParameterEntity},
      {"FLIPPARAMETERENTITY", DynamicBlockKind::FlipParameterEntity},
      {"LINEARPARAMETERENTITY", DynamicBlockKind::LinearParameterEntity},
      {"POINTPARAMETERENTITY", DynamicBlockKind::PointParameterEntity},
      {"ROTATIONPARAMETERENTITY", DynamicBlockKind::RotationParameterEntity},
      {"VISIBILITYPARAMETERENTITY", DynamicBlockKind::VisibilityParameterEntity},
      {"XYPARAMETERENTITY", DynamicBlockKind::XYParameterEntity},
      {"FLIPGRIPENTITY", DynamicBlockKind::FlipGripEntity},
      {"LINEARGRIPENTITY", DynamicBlockKind::LinearGripEntity},
      {"POLARGRIPENTITY", DynamicBlockKind::PolarGripEntity},
      {"ROTATIONGRIPENTITY", DynamicBlockKind::RotationGripEntity},
      {"VISIBILITYGRIPENTITY", DynamicBlockKind::VisibilityGripEntity},
      {"XYGRIPENTITY", DynamicBlockKind::XYGripEntity},
  };
  Pairs pairs;
  for (const auto& c : cases) {
    // Each entity mixes its own pairs with common ones: layer, color, a reactor group and extended
    // data. The codes 1010 to 1030 come before the 1001 that opens the extended data, so they are
    // the entity's own in spite of their high numbers.
    pairs.insert(pairs.end(), {{0, c.name}, {100, "AcDbEntity"}, {8, "Params"}, {62, "3"},
                               {100, "AcDbBlockElement"}, {300, "Distance1"}, {1010, "1.5"}, {1020, "2.5"},
                               {1030, "0.0"}, {102, "{ACAD_REACTORS"}, {330, "2F"}, {102, "}"}, {40, "12.5"},
                               {1001, "ACAD"}, {1000, "kept as extended data"}});
  }
  pairs.insert(pairs.end(), {{0, "XYGRIPENTITY"}, {8, "Bare"}});
  CadDocument d = read_pairs_ok(pairs);
  ASSERT_EQ(d.entity_count(), std::size(cases) + 1);
  // What must remain of each entity, in order: its own marker and values. The entity marker, the
  // layer, the color, the reactor group and everything from the 1001 on are left out, as they go
  // into the common data and would be written twice if they were kept here too.
  const std::vector<std::pair<std::int32_t, std::string>> own = {
      {100, "AcDbBlockElement"}, {300, "Distance1"}, {1010, "1.5"}, {1020, "2.5"}, {1030, "0.0"}, {40, "12.5"}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto* x = d.entity_at(i).get_if<ExtendedEntity>();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->common.layer, "Params");
    EXPECT_EQ(x->common.reactors, std::vector<Handle>{0x2F});
    const auto& block = std::get<DynamicBlockData>(x->data);
    EXPECT_EQ(block.kind, cases[i].kind);
    EXPECT_EQ(std::get<DynamicBlockNoData>(block.payload).raw_dxf_codes, own);
    EXPECT_EQ(x->common.extras().extended_data.records.size(), 1u);
  }
  const auto& bare = std::get<DynamicBlockNoData>(data_at<DynamicBlockData>(d, std::size(cases)).payload);
  // Without pairs of its own the entity holds no list at all, as opposed to an empty one; the
  // comparison after writing depends on the reader giving this same state again.
  EXPECT_FALSE(bare.raw_dxf_codes.has_value());
  for (DwgVersion version : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(version) << " binary " << binary);
      const CadDocument back = testing::write_and_read(d, version, binary);
      ASSERT_EQ(back.entity_count(), d.entity_count());
      for (std::size_t i = 0; i < d.entity_count(); ++i) {
        const auto* x = back.entity_at(i).get_if<ExtendedEntity>();
        ASSERT_NE(x, nullptr) << i;
        EXPECT_EQ(x->data, d.entity_at(i).get_if<ExtendedEntity>()->data) << i;
        // The data comparison covers the kind and the pairs; this one checks that the record name,
        // which is what selects the kind on reading, is also the same as before.
        EXPECT_EQ(dxf_record_name(back.entity_at(i)), dxf_record_name(d.entity_at(i))) << i;
      }
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
