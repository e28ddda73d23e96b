/*
 * Checks the attribute source against a small library whose codes share layers, and the import of
 * extended data into a store. The names differ in case on purpose, since the lookups have to match
 * them regardless.
 */
#include "app/features/feature_attribute_source.h"

#include <gtest/gtest.h>

namespace lumetra::features {
namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

AttributeDef Attr(const std::string& name, AttributeType type, int width = 0, int precision = 0,
                  std::vector<std::string> values = {}) {
  AttributeDef a;
  a.name = name;
  a.type = type;
  a.width = width;
  a.precision = precision;
  for (auto& v : values) a.values.push_back({v, {}});
  return a;
}

TEST(FeatureAttributeSource, OrdersValuesAndBuildsColumns) {
  CodeLibrary lib;
  FeatureCode a;
  a.code = "EDIF";
  a.layer = "edifici";
  a.aliases = {"case"};
  a.attributes = {Attr("A", AttributeType::Text), Attr("B", AttributeType::Integer),
                  Attr("HEIGHT", AttributeType::Integer), Attr("USE", AttributeType::Enum, 0, 0, {"abc", "abcdef"}),
                  Attr("R", AttributeType::Real)};
  FeatureCode b;
  b.code = "TETTO";
  // The same layer as "edifici" above once case is ignored, so both codes feed one set of columns.
  b.layer = "EDIFICI";
  b.attributes = {Attr("height", AttributeType::Real)};
  FeatureCode c;
  c.code = "STRADA";
  c.layer = "strade";
  c.attributes = {Attr("N", AttributeType::Integer)};
  FeatureCode d = c;
  d.code = "STRADA2";
  lib.codes = {a, b, c, d};
  std::map<uint32_t, FeatureEntry> records;
  // Stored out of library order, with one name the library lacks and one given twice in different
  // case.
  records[1] = {"edif", {{"B", "2"}, {"x", "9"}, {"a", "1"}, {"A", "3"}}};
  FeatureAttributeSource source(lib, records, {{2, "STRADA"}});
  FeatureEntry out;
  ASSERT_TRUE(source.EntityAttributes(1, out));
  // The order A, B takes the first match of each, "a" and then "B"; "x" and the second "A" follow
  // as stored.
  EXPECT_EQ(out.values, (Values{{"a", "1"}, {"B", "2"}, {"x", "9"}, {"A", "3"}}));
  ASSERT_TRUE(source.EntityAttributes(2, out));
  EXPECT_EQ(out.code, "STRADA");
  EXPECT_TRUE(out.values.empty());
  // Entity 3 has neither a record nor a layer code.
  EXPECT_FALSE(source.EntityAttributes(3, out));
  EXPECT_EQ(source.ApplicationName(), "LUMETRA");

  const auto cols = source.LayerColumns("Edifici");
  // Five, not six: the "height" of the second code merges into HEIGHT.
  ASSERT_EQ(cols.size(), 5u);
  EXPECT_EQ(cols[0].width, 254);
  EXPECT_EQ(cols[2].name, "HEIGHT");
  EXPECT_EQ(cols[2].kind, 0);  // integer and real under one name: text
  EXPECT_EQ(cols[2].width, 10);
  // The longest listed value, "abcdef", has 6 characters.
  EXPECT_EQ(cols[3].width, 6);
  EXPECT_EQ(cols[4].decimals, 3);
  EXPECT_EQ(source.LayerColumns("CASE").size(), 5u);
  const auto roads = source.LayerColumns("strade");
  // STRADA and STRADA2 both define N on this layer, and it appears once.
  ASSERT_EQ(roads.size(), 1u);
  EXPECT_EQ(roads[0].kind, 1);
  EXPECT_EQ(roads[0].width, 10);
  EXPECT_TRUE(source.LayerColumns("none").empty());
}

// The DXF writer's side of the same groups is DxfXdataString (app/cadio).
TEST(FeatureAttributeSource, ImportReadsTheCodeAndValuesBack) {
  FeatureStore store;
  // Only the first entry is imported: the others have entity id 0, another application or no code.
  // Within it, "=x" has no key, "noeq" no '=' and the 1002 group the wrong number, which leaves
  // USO and the code that follows it.
  const std::vector<EntityExtendedData> data = {
      {5, "lumetra", {{1000, "USO=02"}, {1000, "=x"}, {1000, "noeq"}, {1002, "K=1"}, {1000, "feature_code=EDIFC"}}},
      {0, "LUMETRA", {{1000, "FEATURE_CODE=X"}}},
      {6, "OTHER", {{1000, "FEATURE_CODE=X"}}},
      {7, "LUMETRA", {{1000, "A=1"}}},
  };
  EXPECT_EQ(store.ImportExtendedData(data), 1u);
  ASSERT_NE(store.Find(5), nullptr);
  EXPECT_EQ(store.Find(5)->code, "EDIFC");
  EXPECT_EQ(store.Find(5)->values, (Values{{"USO", "02"}}));
  store.changed = false;
  // Importing the same data again still counts the record but must not mark the store as changed.
  EXPECT_EQ(store.ImportExtendedData(data), 1u);
  EXPECT_FALSE(store.changed);
}

}  // namespace
}  // namespace lumetra::features
