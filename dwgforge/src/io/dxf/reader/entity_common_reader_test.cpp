#include "io/dxf/reader/entity_common_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dwgforge::io::dxf {
namespace {

using Pairs = std::vector<std::pair<int, std::string>>;

// Every pair of `pairs` offered to the common codes in turn, as an entity reader does
// with the pairs it does not know; the codes that were not taken, in order.
struct Fed {
  EntityCommon common;
  std::vector<int> not_taken;
};

Fed feed(const Pairs& pairs, EntityCommon start = {}) {
  std::string text;
  for (const auto& [code, value] : pairs) text += std::to_string(code) + "\n" + value + "\n";
  const std::unique_ptr<DxfStreamReader> reader = make_text_reader(text);
  Fed out{std::move(start), {}};
  for (;;) {
    PairRead r = reader->read_pair();
    if (r.error) {
      ADD_FAILURE() << "read error";
      break;
    }
    if (!r.pair) break;
    const int code = r.pair->code;
    auto taken = read_common_entity_code(*reader, std::move(*r.pair), out.common);
    if (std::holds_alternative<CadError>(taken)) {
      ADD_FAILURE() << "nested read failed";
      break;
    }
    if (!std::get<bool>(taken)) out.not_taken.push_back(code);
  }
  return out;
}

// Colour numbers, true colours, weights and transparencies; a value out of its range
// (or of the wrong kind) is taken and changes nothing.
TEST(DxfEntityCommonCodes, ColoursWeightsAndTransparencies) {
  const struct {
    const char* aci;
    Color want;
  } colours[] = {{"0", Color::by_block()},        {"256", Color::by_layer()},      {"257", Color::none()},
                 {"7", Color::from_index(7)},     {"-7", Color::from_index(7)},    {"-255", Color::from_index(255)},
                 {"-300", Color::from_index(255)}, {"300", Color::from_index(7)}};
  for (const auto& c : colours) EXPECT_EQ(feed({{62, c.aci}}).common.color, c.want) << c.aci;
  EXPECT_EQ(feed({{62, "3"}, {62, "70000"}, {62, "1.5"}}).common.color, Color::from_index(3));
  // 420 within 32 bits, signed or not; a later 62 replaces the true colour.
  EXPECT_EQ(feed({{420, "16711680"}}).common.color, Color::rgb(255, 0, 0));
  EXPECT_EQ(feed({{420, "-1"}, {420, "4294967296"}}).common.color, Color::rgb(255, 255, 255));
  EXPECT_EQ(feed({{420, "255"}, {62, "5"}}).common.color, Color::from_index(5));

  const struct {
    const char* code;
    LineWeight want;
  } weights[] = {{"-1", LineWeight::by_layer()},
                 {"-2", LineWeight::from_code(-2)},
                 {"-3", LineWeight::from_code(-3)},
                 {"-4", LineWeight::from_code(-4)},
                 {"25", LineWeight::from_code(25)}};
  for (const auto& w : weights) EXPECT_EQ(feed({{370, w.code}}).common.line_weight, w.want) << w.code;

  const struct {
    const char* value;
    TransparencyKind kind;
    int amount;
  } transparencies[] = {{"33554687", TransparencyKind::Explicit, 0},   // 0x020000FF, opaque
                        {"33554432", TransparencyKind::Explicit, 255}, // 0x02000000
                        {"50331903", TransparencyKind::Explicit, 0},   // 0x030000FF
                        {"16777216", TransparencyKind::ByBlock, 0},    // 0x01000000
                        {"0", TransparencyKind::ByLayer, 0}};
  for (const auto& t : transparencies) {
    const Transparency got = feed({{440, t.value}}).common.transparency;
    EXPECT_EQ(got.kind, t.kind) << t.value;
    if (t.kind == TransparencyKind::Explicit) {
      EXPECT_EQ(got.value, t.amount) << t.value;
    }
  }
}

// Handles are hexadecimal text, trimmed, with one optional plus sign; bad text keeps
// the earlier value. The visual styles fill full, face and edge in turn.
TEST(DxfEntityCommonCodes, HandlesOwnerAndVisualStyles) {
  const Fed f = feed({{5, " 1a "}, {5, "-1A"}, {5, "XYZ"}, {5, ""}, {330, "+1F"}, {330, "G"}, {348, "A"},
                      {348, "zz"}, {348, "B"}, {348, "00000000000000000000C"}, {348, "D"}});
  EXPECT_EQ(f.common.handle, 0x1Au);
  EXPECT_EQ(f.common.owner_handle, 0x1Fu);
  EXPECT_EQ(f.common.extras().full_visual_style_handle, std::optional<Handle>(0xA));
  EXPECT_EQ(f.common.extras().face_visual_style_handle, std::optional<Handle>(0xB));
  EXPECT_EQ(f.common.extras().edge_visual_style_handle, std::optional<Handle>(0xC));
  EXPECT_EQ(feed({{5, "+1A"}}).common.handle, 0x1Au);
}

// The texts and flags, the paper-space mark, and the codes the routine leaves to the
// entity reader.
TEST(DxfEntityCommonCodes, TextsFlagsAndCodesLeftToTheEntity) {
  const Fed f = feed({{8, "Walls"}, {6, ""}, {48, "x"}, {48, "2.5"}, {60, "1"}, {430, "RAL 1000"}, {67, "0"},
                      {100, "AcDbEntity"}, {10, "1"}, {0, "LINE"}});
  EXPECT_EQ(std::string(f.common.layer), "Walls");
  EXPECT_EQ(std::string(f.common.linetype), "");
  EXPECT_EQ(f.common.linetype_scale, 2.5);
  EXPECT_TRUE(f.common.invisible);
  EXPECT_EQ(f.common.extras().color_name, std::optional<std::string>("RAL 1000"));
  EXPECT_FALSE(f.common.entity_mode);
  EXPECT_EQ(f.not_taken, (std::vector<int>{100, 10, 0}));
  EXPECT_EQ(feed({{67, "1"}}).common.entity_mode, std::optional<std::uint8_t>(1));
}

// The 102 groups: the reactors and the extension dictionary are read, a group of
// another name is passed over, and a lone "}" is taken and ignored. A group never
// closed takes every pair up to the next 102 (reactors) or the next "}" (others),
// the next entity's code 0 included.
TEST(DxfEntityCommonCodes, ApplicationGroups) {
  const Fed reactors = feed({{102, "{ACAD_REACTORS"}, {330, "5"}, {330, "7"}, {102, "}"}, {102, "{ACAD_REACTORS"},
                             {330, "9"}, {102, "}"}, {102, "}"}});
  EXPECT_EQ(reactors.common.reactors, (std::vector<Handle>{9}));
  EXPECT_TRUE(reactors.not_taken.empty());
  EXPECT_EQ(feed({{102, "{ACAD_REACTORS"}, {330, "5"}, {330, "7"}, {102, "}"}}).common.reactors,
            (std::vector<Handle>{5, 7}));

  EXPECT_FALSE(feed({{102, "{ACAD_XDICTIONARY"}, {360, "zz"}, {102, "}"}}).common.xdictionary_handle);
  EXPECT_EQ(feed({{102, "{ACAD_XDICTIONARY"}, {360, "AB"}, {102, "}"}}).common.xdictionary_handle,
            std::optional<Handle>(0xAB));

  const Fed other = feed({{102, "{MYAPP"}, {8, "inside"}, {330, "3"}, {102, "}"}, {8, "after"}});
  EXPECT_EQ(std::string(other.common.layer), "after");
  EXPECT_EQ(other.common.owner_handle, kNoHandle);

  const Fed open_reactors = feed({{102, "{ACAD_REACTORS"}, {330, "5"}, {0, "LINE"}, {330, "7"}, {102, "}"}});
  EXPECT_EQ(open_reactors.common.reactors, (std::vector<Handle>{5, 7}));
  EXPECT_TRUE(open_reactors.not_taken.empty());
  const Fed open_other =
      feed({{102, "{MYAPP"}, {0, "LINE"}, {102, "{NESTED"}, {8, "inside"}, {102, " } "}, {8, "after"}});
  EXPECT_EQ(std::string(open_other.common.layer), "after");
  EXPECT_TRUE(open_other.not_taken.empty());
}

// Extended data: a later run replaces an earlier one, and the pair after the run is
// the entity reader's again.
TEST(DxfEntityCommonCodes, ExtendedDataLastRunAndThePairAfterIt) {
  const Fed f = feed({{1001, "FIRST"}, {1000, "a"}, {8, "Between"}, {1001, "SECOND"}, {1000, "b"}, {1070, "3"},
                      {10, "1"}});
  ASSERT_EQ(f.common.extras().extended_data.records.size(), 1u);
  EXPECT_EQ(f.common.extras().extended_data.records[0].application_name, "SECOND");
  EXPECT_EQ(f.common.extras().extended_data.records[0].values.size(), 2u);
  EXPECT_EQ(std::string(f.common.layer), "Between");
  EXPECT_EQ(f.not_taken, (std::vector<int>{10}));
}

}  // namespace
}  // namespace dwgforge::io::dxf
