#include "io/dxf/reader/solid_history_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "io/dwg/solid_history_writer.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dxf {
namespace {

using Rows = testing::MarkedRows;

constexpr const char* kNode = "AcDbShHistoryNode";
constexpr const char* kSweep = "AcDbShSweepBase";

TEST(DxfSolidHistoryReader, NodeBaseTransformAndColour) {
  Rows listed;
  for (int k = 1; k <= 16; ++k) listed.emplace_back(kNode, 40, std::to_string(k));
  const SolidHistoryNodeBase a = read_solid_history_node_base(testing::subclass_pairs_of(listed));
  // The file lists the matrix column by column.
  EXPECT_EQ((std::array<double, 4>{a.transform[0], a.transform[1], a.transform[2], a.transform[3]}),
            (std::array<double, 4>{1, 5, 9, 13}));
  EXPECT_EQ(a.color, Color::from_aci(0));  // no 62: ByBlock
  EXPECT_EQ(a.eval.parent_id, -1);
  EXPECT_EQ(a.eval.value_code, -9999);

  Rows coded;
  for (int code = 40; code <= 55; ++code) coded.emplace_back(kNode, code, code == 50 ? "180" : "0");
  coded.emplace_back(kNode, 62, "-3");
  const SolidHistoryNodeBase b = read_solid_history_node_base(testing::subclass_pairs_of(coded));
  EXPECT_DOUBLE_EQ(b.transform[2 * 4 + 2], M_PI);  // value 10: row 2, column 2
  EXPECT_EQ(b.color, Color::from_aci(3));

  const struct {
    Rows rows;
    Color want;
  } colours[] = {{{{kNode, 62, "300"}}, Color::from_aci(7)},
                 {{{kNode, 62, "5"}, {kNode, 420, "16711680"}}, Color::rgb(255, 0, 0)}};
  for (const auto& c : colours) EXPECT_EQ(read_solid_history_node_base(testing::subclass_pairs_of(c.rows)).color, c.want);
}

TEST(DxfSolidHistoryReader, SweepScanEntitiesAndOptions) {
  const SolidHistorySweep s = read_solid_history_sweep(
      testing::subclass_pairs_of({{kSweep, 90, "5"}, {kSweep, 92, "17"}, {kSweep, 90, "96"}, {kSweep, 310, "000102030405060708090A0B"},
               {kSweep, 93, "16"}, {kSweep, 1, "^ "}, {kSweep, 70, "3"}, {kSweep, 290, "1"}, {kSweep, 70, "300"},
               {kSweep, 71, "65537"}, {kSweep, 46, "2"}}),
      DwgVersion::Unknown);
  EXPECT_EQ(s.head.operation_major, 5);  // the 90 after the 92 is the bit count
  ASSERT_TRUE(s.sweep_entity);
  const auto& unknown = std::get<EmbeddedUnknown>(*s.sweep_entity);
  EXPECT_EQ(unknown.type_code, 17);
  EXPECT_EQ(unknown.bit_count, 96u);
  EXPECT_EQ(unknown.bytes.size(), 12u);
  ASSERT_TRUE(s.path_entity);
  EXPECT_EQ(std::get<EmbeddedBody>(*s.path_entity).acis_data.sat_data, "A \n");  // deciphered, one line
  EXPECT_EQ(s.align_option, 255);  // the 70 before the 290 does not count
  EXPECT_EQ(s.miter_option, 1);    // 65537 taken as 16 bits
  EXPECT_DOUBLE_EQ(s.sweep_entity_transform[0], 2.0);
  EXPECT_EQ(s.dwg_vector, (Vector3{1, 1, 1}));

  const SolidHistorySweep empty = read_solid_history_sweep(
      testing::subclass_pairs_of({{kSweep, 93, "16"}, {kSweep, 71, "-4"}, {kSweep, 70, "3"}}), DwgVersion::AC1032);
  EXPECT_FALSE(empty.path_entity);  // a body without text
  // A pair of characters that are not both hexadecimal digits is passed over alone.
  const SolidHistorySweep stray = read_solid_history_sweep(
      testing::subclass_pairs_of({{kSweep, 92, "17"}, {kSweep, 90, "16"}, {kSweep, 310, "0G12AB"}}), DwgVersion::Unknown);
  ASSERT_TRUE(stray.sweep_entity);
  EXPECT_EQ(std::get<EmbeddedUnknown>(*stray.sweep_entity).bytes, (std::vector<std::uint8_t>{0x12, 0xAB}));
  EXPECT_EQ(empty.miter_option, 0);
  EXPECT_EQ(empty.align_option, 0);
}

// The profile's bits are decoded as a record of the drawing's version holds them: a
// spline in its newest form reads back whole in a drawing of unknown version or of
// AC1032, and not as the same spline in an AC1018 drawing, whose records lack the
// newer flags. Bits that do not decode stay as they are.
TEST(DxfSolidHistoryReader, SweepProfileDecodedForTheDrawingsVersion) {
  Spline spline;
  spline.degree = 3;
  spline.fit_points = {{0, 0, 0}, {1, 2, 0}, {3, 1, 0}};
  spline.begin_tangent = {1, 0, 0};
  spline.end_tangent = {0, 1, 0};
  const io::dwg::EncodedEmbeddedEntity e = io::dwg::write_embedded_entity(spline, DwgVersion::AC1032);
  const std::string hex = testing::hex_of(e.bytes);
  auto sweep_in = [&](DwgVersion version) {
    return read_solid_history_sweep(
        testing::subclass_pairs_of({{kSweep, 92, std::to_string(e.type_code)},
                                    {kSweep, 90, std::to_string(e.bit_count)}, {kSweep, 310, hex}}),
        version);
  };
  for (DwgVersion version : {DwgVersion::Unknown, DwgVersion::AC1032}) {
    const SolidHistorySweep s = sweep_in(version);
    ASSERT_TRUE(s.sweep_entity);
    const auto* read = std::get_if<Spline>(&*s.sweep_entity);
    ASSERT_NE(read, nullptr) << static_cast<int>(version);
    EXPECT_EQ(read->fit_points, spline.fit_points);
  }
  const SolidHistorySweep older = sweep_in(DwgVersion::AC1018);
  ASSERT_TRUE(older.sweep_entity);
  const auto* misread = std::get_if<Spline>(&*older.sweep_entity);
  EXPECT_TRUE(misread == nullptr || misread->fit_points != spline.fit_points);
}

// A history object takes its owner as every dynamic-block object does: the first 330
// before any named subclass, inside an application group too; a later 330 is filed.
TEST(DxfSolidHistoryReader, OwnerBeforeTheFirstNamedSubclass) {
  const CadDocument d = testing::read_bytes_ok(testing::objects_text(
      {{0, "ACSH_BOX_CLASS"}, {5, "80"}, {102, "{APP"}, {330, "1F"}, {102, "}"}, {330, "1E"},
       {100, "AcDbEvalExpr"}, {90, "1"}, {100, "AcDbShHistoryNode"}, {90, "33"}, {100, "AcDbShBox"},
       {90, "33"}, {91, "29"}, {40, "2.0"}, {41, "3.0"}, {42, "4.0"},
       {0, "ACSH_BOX_CLASS"}, {5, "81"}, {100, ""}, {330, "1D"}, {100, "AcDbShBox"}, {40, "1.0"}}));
  const auto nodes = testing::objects_of<DynamicBlockObject>(d);
  ASSERT_EQ(nodes.count(0x80), 1u);
  EXPECT_EQ(nodes.at(0x80).owner_handle, 0x1Fu);
  EXPECT_EQ(nodes.at(0x80).data.kind, DynamicBlockKind::SolidHistoryNode);
  const auto& box = std::get<SolidHistoryBox>(std::get<SolidHistoryNode>(nodes.at(0x80).data.payload).record);
  EXPECT_EQ(box.length, 2.0);
  ASSERT_EQ(nodes.count(0x81), 1u);
  EXPECT_EQ(nodes.at(0x81).owner_handle, 0x1Du);  // an empty marker names no subclass
}

// LibreDWG's example drawing (libredwg/example_2018.dxf, object 2E2): the figures
// are those its ACSH_SWEEP_CLASS record spells (history node 33/29 with a unit
// transform given by codes 40 to 55, colour 256, material 269; sweep entities of
// type 77 with 744 and 480 bits; options 290 = 1, 70 = 2, 71 = 2).
TEST(DxfSolidHistoryReader, LibreDwgExampleSweep) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/libredwg/example_2018.dxf");
  std::ifstream in(path, std::ios::binary);
  const CadDocument d = testing::read_bytes_ok(std::string(std::istreambuf_iterator<char>(in), {}));
  const CadObject* o = d.object(0x2E2);
  ASSERT_NE(o, nullptr);
  const auto* n = o->get_if<DynamicBlockObject>();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->dxf_name, "ACSH_SWEEP_CLASS");
  const auto& node = std::get<SolidHistoryNode>(n->data.payload);
  EXPECT_EQ(node.kind, SolidHistoryKind::Sweep);
  const auto& s = std::get<SolidHistorySweep>(node.record);
  EXPECT_EQ(s.head.base.major, 33);
  EXPECT_EQ(s.head.base.eval.major, 33);
  EXPECT_NEAR(s.head.base.transform[10], 1.0, 1e-12);  // 57.29577951308232 degrees
  EXPECT_EQ(s.head.base.color, Color::from_aci(256));
  EXPECT_EQ(s.head.base.material, 0x269u);
  EXPECT_EQ(s.head.operation_major, 33);
  ASSERT_TRUE(s.sweep_entity && s.path_entity);
  // Both are polylines. The path's fields give its 480 bits back and it is decoded;
  // the profile's 744 bits hold four more after its fields, so it keeps them all.
  ASSERT_TRUE(std::holds_alternative<EmbeddedUnknown>(*s.sweep_entity));
  EXPECT_EQ(std::get<EmbeddedUnknown>(*s.sweep_entity).bit_count, 744u);
  EXPECT_EQ(std::get<EmbeddedUnknown>(*s.sweep_entity).type_code, 77);
  EXPECT_TRUE(std::holds_alternative<LwPolyline>(*s.path_entity));
  EXPECT_EQ(s.align_option, 2);
  EXPECT_EQ(s.miter_option, 2);
  EXPECT_TRUE(s.has_align_start && s.align_start && !s.bank);
  EXPECT_DOUBLE_EQ(s.sweep_entity_transform[3 * 4 + 0], 2231.000092348011);  // the fourth 46: row 3, column 0
  // Written again, the node comes back the same, pairs and all.
  const CadDocument again = testing::write_and_read(d, d.version, false);
  const CadObject* back = again.object(0x2E2);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->get_if<DynamicBlockObject>(), nullptr);
  EXPECT_EQ(*back->get_if<DynamicBlockObject>(), *n);
}

}  // namespace
}  // namespace dwgforge::io::dxf
