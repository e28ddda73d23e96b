/*
 * Checks the context data reader in two ways. Some tests hand pairs straight to
 * context_data_of_pairs through part_of, while others read a whole document, which also covers the
 * object lookup and the document's map from context handle to scale handle. The last test builds
 * records in memory, writes them and reads them back, so writer and reader must agree on each
 * field it compares.
 */
#include "io/dxf/reader/context_data_reader.h"

#include <gtest/gtest.h>

#include <map>

#include "io/dxf/reader/reader_test_support.h"
#include "objects/cad_object.h"

namespace dwgforge::io::dxf {
namespace {

using Pairs = std::vector<std::pair<std::int32_t, std::string>>;

// Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value. On a
// wrong part type the test is marked failed and a default Part is returned, so the caller's checks
// go on without a null dereference.
template <typename Part>
Part part_of(ContextDataClass kind, const Pairs& pairs) {
  const ContextData c = context_data_of_pairs(kind, pairs);
  const Part* p = std::get_if<Part>(&c.part);
  EXPECT_NE(p, nullptr);
  return p != nullptr ? *p : Part{};
}

TEST(DxfContextData, TextContextAndTheDocumentsScaleMap) {
  const CadDocument d = testing::read_bytes_ok(testing::objects_text(
      {{0, "ACDB_TEXTOBJECTCONTEXTDATA_CLASS"}, {5, "2A"}, {330, "10"}, {102, "{ACAD_REACTORS"}, {330, "10"},
       {102, "}"}, {100, "AcDbObjectContextData"}, {70, "3"}, {290, "1"},
       {100, "AcDbAnnotScaleObjectContextData"}, {340, "B7"}, {100, "AcDbTextObjectContextData"}, {70, "0"},
       {50, "0.5"}, {10, "1.0"}, {20, "2.0"}, {11, "0"}, {21, "0"}}));
  const CadObject* o = d.object(0x2A);
  ASSERT_NE(o, nullptr);
  const ContextData* c = o->get_if<ContextData>();
  ASSERT_NE(c, nullptr);
  // The 330 outside the braces is the owner and the one inside the ACAD_REACTORS group is a
  // reactor. Both hold 10, so each must be found in its own place.
  EXPECT_EQ(c->owner_handle, 0x10u);
  EXPECT_EQ(c->reactors, std::vector<Handle>{0x10});
  EXPECT_EQ(c->version, 3);
  EXPECT_TRUE(c->is_default);
  EXPECT_EQ(c->scale_handle, 0xB7u);
  const auto& t = std::get<TextContext>(c->part);
  EXPECT_EQ(t.value_70, 0);
  EXPECT_DOUBLE_EQ(t.rotation, 0.5);
  EXPECT_EQ(t.first_point, (Vector2{1, 2}));
  // Reading the object also records its scale in the document, keyed by the context's handle: 2A
  // leads to B7.
  EXPECT_EQ(d.context_data_scales.at(0x2A), 0xB7u);
}

// The base class itself: its scale sits under its own marker, and it has no part.
TEST(DxfContextData, BaseClassObjectKeepsItsScale) {
  const CadDocument d = testing::read_bytes_ok(testing::objects_text(
      {{0, "ACDB_OBJECTCONTEXTDATA_CLASS"}, {5, "2B"}, {330, "10"}, {100, "AcDbObjectContextData"}, {70, "4"},
       {290, "0"}, {340, "B7"}}));
  const CadObject* o = d.object(0x2B);
  ASSERT_NE(o, nullptr);
  const ContextData* c = o->get_if<ContextData>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->kind, ContextDataClass::Generic);
  EXPECT_EQ(c->version, 4);
  EXPECT_EQ(c->scale_handle, 0xB7u);
  // A kind without a part leaves the variant in its empty state.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(c->part));
  // A class of its own takes its scale from the scale marker alone.
  const CadDocument text = testing::read_bytes_ok(testing::objects_text(
      {{0, "ACDB_TEXTOBJECTCONTEXTDATA_CLASS"}, {5, "2C"}, {330, "10"}, {100, "AcDbObjectContextData"}, {70, "4"},
       {290, "0"}, {340, "B7"}, {100, "AcDbTextObjectContextData"}, {70, "0"}}));
  const CadObject* t = text.object(0x2C);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->get_if<ContextData>(), nullptr);
  // The 340 is present but under the base marker, which is consulted for the Generic kind alone.
  EXPECT_EQ(t->get_if<ContextData>()->scale_handle, kNoHandle);
  // A context without a scale gets no entry in the map, rather than an entry holding a null
  // handle.
  EXPECT_EQ(text.context_data_scales.count(0x2C), 0u);
}

TEST(DxfContextData, MTextMarkersColumnsAndLeaderCounts) {
  // Values under the scale marker only are read from there.
  const MTextContext plain = part_of<MTextContext>(
      ContextDataClass::MText, {{100, "AcDbAnnotScaleObjectContextData"}, {340, "B7"}, {70, "5"}, {10, "3"},
                                {40, "2.5"}, {71, "0"}, {72, "9"}});
  EXPECT_EQ(plain.attachment, 5);
  // Codes 20 and 30 are absent, so y and z read as 0.
  EXPECT_EQ(plain.insertion_point, (Vector3{3, 0, 0}));
  EXPECT_DOUBLE_EQ(plain.value_40, 2.5);
  // Column type 0 ends the read early, so the 72 with value 9 creates no columns.
  EXPECT_FALSE(plain.columns.has_value());
  const Pairs five_heights = {{46, "1"}, {46, "2"}, {46, "3"}, {46, "4"}, {46, "5"}};
  // Varies the column type alone. Count 3, automatic height off and five heights stay the same, so
  // a difference in the result comes from the type.
  auto columns = [&](const char* type) {
    Pairs p = {{100, "AcDbMTextObjectContextData"}, {70, "1"}, {71, type}, {72, "3"}, {73, "0"}};
    p.insert(p.end(), five_heights.begin(), five_heights.end());
    return part_of<MTextContext>(ContextDataClass::MText, p);
  };
  ASSERT_TRUE(columns("2").columns.has_value());
  // The count limits the list: three of the five heights are taken.
  EXPECT_EQ(columns("2").columns->heights, (std::vector<double>{1, 2, 3}));
  ASSERT_TRUE(columns("1").columns.has_value());
  // Type 1 still has a columns value, but its heights are not read.
  EXPECT_TRUE(columns("1").columns->heights.empty());

  // A negative count is raised to 0, so the point that follows it is not taken as a vertex.
  EXPECT_TRUE(part_of<LeaderContext>(ContextDataClass::Leader,
                                     {{100, "AcDbLeaderObjectContextData"}, {70, "-5"}, {10, "1"}, {11, "7"}})
                  .vertices.empty());
  const LeaderContext two = part_of<LeaderContext>(
      ContextDataClass::Leader, {{100, "AcDbLeaderObjectContextData"}, {70, "2"}, {10, "1"}, {20, "2"},
                                 {10, "3"}, {11, "7"}, {290, "1"}, {12, "8"}, {13, "9"}});
  // The second vertex has no 20, so its y is 0 instead of borrowing the 2 of the first vertex.
  EXPECT_EQ(two.vertices, (std::vector<Vector3>{{1, 2, 0}, {3, 0, 0}}));
  EXPECT_EQ(two.point_11, (Vector3{7, 0, 0}));
  EXPECT_TRUE(two.flag_290);
  EXPECT_EQ(two.point_13, (Vector3{9, 0, 0}));
  // No point pairs follow the count, so the vertices are zero points and their number shows the
  // cap at work.
  Pairs many = {{100, "AcDbLeaderObjectContextData"}, {70, "200000"}};
  EXPECT_EQ(part_of<LeaderContext>(ContextDataClass::Leader, many).vertices.size(), 100000u);
}

TEST(DxfContextData, DimensionsAndAttributes) {
  const DimensionContext bad = part_of<DimensionContext>(
      ContextDataClass::AlignedDimension, {{100, "AcDbDimensionObjectContextData"}, {2, "*D12G"}, {293, "1"}});
  // The text contains hexadecimal digits but is not a handle as a whole, and no partial value such
  // as 0xD12 may come out of it. The flag after it must still be read.
  EXPECT_EQ(bad.block_handle, kNoHandle);
  EXPECT_TRUE(bad.flag_293);
  const DimensionContext large = part_of<DimensionContext>(
      ContextDataClass::LargeRadialDimension,
      {{100, "AcDbDimensionObjectContextData"}, {2, "1F"}, {280, "2"}, {100, "AcDbRadialDimensionLargeObjectContextData"},
       {12, "1"}, {22, "2"}, {32, "3"}, {13, "4"}, {23, "5"}, {33, "6"}});
  EXPECT_EQ(large.block_handle, 0x1Fu);
  EXPECT_EQ(large.value_280, 2);
  // For this kind the first point comes from codes 12, 22 and 32 and the second from 13, 23 and
  // 33.
  EXPECT_EQ(large.point_a, (Vector3{1, 2, 3}));
  EXPECT_EQ(large.point_b, (Vector3{4, 5, 6}));

  // Two scales under the scale marker: the object's, then its embedded text's.
  const ContextData a = context_data_of_pairs(
      ContextDataClass::MTextAttribute,
      {{100, "AcDbObjectContextData"}, {70, "4"}, {290, "0"}, {100, "AcDbAnnotScaleObjectContextData"},
       {340, "B7"}, {100, "AcDbTextObjectContextData"}, {70, "1"}, {50, "0.25"},
       {100, "AcDbMTextAttributeObjectContextData"}, {290, "1"}, {100, "AcDbObjectContextData"}, {70, "5"},
       {290, "1"}, {100, "AcDbAnnotScaleObjectContextData"}, {340, "C8"}, {70, "7"}, {10, "9"}});
  // The record's own scale is the first 340. If the embedded text were read earlier, B7 and C8
  // would change places.
  EXPECT_EQ(a.scale_handle, 0xB7u);
  const auto& attribute = std::get<MTextAttributeContext>(a.part);
  EXPECT_EQ(attribute.text.value_70, 1);
  EXPECT_TRUE(attribute.is_multiline);
  ASSERT_TRUE(attribute.embedded.has_value());
  // Four 70 values lie under three markers: 4 and 5 under the base marker, 1 under the text marker
  // and 7 under the scale marker. The second base value is the embedded version.
  EXPECT_EQ(attribute.embedded->version, 5);
  EXPECT_TRUE(attribute.embedded->is_default);
  EXPECT_EQ(attribute.embedded->scale_handle, 0xC8u);
  EXPECT_EQ(attribute.embedded->mtext.attachment, 7);
  EXPECT_EQ(attribute.embedded->mtext.insertion_point, (Vector3{9, 0, 0}));
}

// A context of every class, written in text and binary DXF and read again: the same
// records and the same scale map.
TEST(DxfContextData, EveryClassWrittenBack) {
  CadDocument d = testing::read_bytes_ok(testing::objects_text({}));
  // The hatch and multileader kinds are not in this list. A kind added here needs its own case in
  // the switch below, or the default branch gives it a dimension part.
  const ContextDataClass classes[] = {
      ContextDataClass::AnnotationScale, ContextDataClass::BlockReference, ContextDataClass::Text,
      ContextDataClass::MText, ContextDataClass::AlignedDimension, ContextDataClass::AngularDimension,
      ContextDataClass::DiametricDimension, ContextDataClass::RadialDimension,
      ContextDataClass::LargeRadialDimension, ContextDataClass::OrdinateDimension,
      ContextDataClass::MTextAttribute, ContextDataClass::Leader, ContextDataClass::Tolerance,
      ContextDataClass::Generic};
  Handle h = 0x40;
  for (ContextDataClass k : classes) {
    ContextData c;
    c.handle = h;
    c.owner_handle = 0xC;
    c.kind = k;
    c.version = 3;
    c.is_default = true;
    c.scale_handle = 0xB7;
    switch (k) {
      case ContextDataClass::BlockReference: c.part = BlockReferenceContext{0.5, {1, 2, 3}, {2, 2, 1}}; break;
      case ContextDataClass::Text: c.part = TextContext{2, 0.25, {1, 2}, {3, 4}}; break;
      case ContextDataClass::MText: {
        MTextContext m{1, {1, 2, 3}, {1, 0, 0}, 2.5, 10, 4, 1, 2, {}};
        // The outer column type is 2 and automatic height is off, the one combination in which
        // heights are read back. The count of 2 must match the two heights, or the record read
        // would differ from this one.
        m.columns = MTextContextColumns{2, 5, 1, false, true, {7.5, 8.5}};
        c.part = m;
        break;
      }
      case ContextDataClass::MTextAttribute: {
        // The multiline flag has to be true here, since the reader looks for an embedded text
        // under that condition.
        MTextAttributeContext a{TextContext{1, 0.5, {1, 1}, {2, 2}}, true, EmbeddedMTextContext{}};
        a.embedded->version = 4;
        a.embedded->scale_handle = 0xB8;
        a.embedded->mtext.attachment = 5;
        c.part = a;
        break;
      }
      case ContextDataClass::Leader: c.part = LeaderContext{{{1, 2, 3}, {4, 5, 6}}, {1, 0, 0}, true, {}, {0, 0, 1}}; break;
      case ContextDataClass::Tolerance: c.part = ToleranceContext{{1, 2, 3}, {1, 0, 0}}; break;
      case ContextDataClass::AnnotationScale: case ContextDataClass::Generic: break;
      default: {
        DimensionContext dim;
        dim.block_handle = 0x1F;
        dim.text_point = {5, 6};
        dim.flag_294 = true;
        dim.flag_70 = true;
        dim.value_140 = 2.5;
        dim.value_280 = 1;
        dim.point_a = {1, 2, 3};
        // Only these three kinds have their second point read. A point_b set on another dimension
        // would come back as zeros and fail the comparison.
        const bool two = k == ContextDataClass::DiametricDimension || k == ContextDataClass::OrdinateDimension ||
                         k == ContextDataClass::LargeRadialDimension;
        if (two) dim.point_b = {4, 5, 6};
        c.part = dim;
      }
    }
    // The map is filled by hand with the same handle as scale_handle, since reading the written
    // file back derives its entries from the records.
    d.context_data_scales[h] = 0xB7;
    // The increment comes last because c.handle and the map key above must use the same handle as
    // the object.
    d.set_object(h++, c);
  }
  const std::map<Handle, ContextData> before = testing::objects_of<ContextData>(d);
  // Makes sure all the records were stored, so the comparisons below cannot pass on two empty
  // maps.
  ASSERT_EQ(before.size(), std::size(classes));
  // Two versions in two forms make four round trips. The trace line names the version and form in
  // a failure message, which the comparison alone would not show.
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::string(dwg_version_code(v)) + (binary ? " binary" : " text"));
      const CadDocument back = testing::write_and_read(d, v, binary);
      EXPECT_EQ(testing::objects_of<ContextData>(back), before);
      EXPECT_EQ(back.context_data_scales, d.context_data_scales);
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
