#include "tables/symbol_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/name_key.h"
#include "tables/table_records.h"

namespace dwgforge {
namespace {

using namespace std::string_literals;

TEST(NameKey, FullUnicodeUpperCase) {
  EXPECT_EQ(upper_key("*Model_Space"), "*MODEL_SPACE");
  EXPECT_EQ(upper_key("straße"), "STRASSE");  // one letter becomes two
  EXPECT_EQ(upper_key("ﬁle"), "FILE");
  EXPECT_EQ(upper_key("éçà"), "ÉÇÀ");
  EXPECT_EQ(upper_key("\xFFz"), "\xFFZ");  // malformed bytes stay
  EXPECT_EQ(ascii_upper("é-a"), "é-A");
  EXPECT_TRUE(eq_ignore_ascii_case("Acad_Field", "ACAD_FIELD"));
  EXPECT_FALSE(eq_ignore_ascii_case("é", "É"));
  EXPECT_FALSE(eq_ignore_ascii_case("ab", "abc"));
}

TEST(SymbolTable, LookupByUpperCasedName) {
  SymbolTable<BlockRecord> t;
  t.insert(BlockRecord{"*Model_Space", 0x1F});
  t.insert(BlockRecord{"*Paper_Space", 0x1B});
  ASSERT_NE(t.get("*model_space"), nullptr);
  EXPECT_EQ(t.get("*model_space")->name, "*Model_Space");
  EXPECT_EQ(t.get("*PAPER_SPACE")->handle, 0x1Bu);
  EXPECT_EQ(t.get("*Paper_Space "), nullptr);
  // Replacing keeps the position.
  EXPECT_TRUE(t.insert(BlockRecord{"*MODEL_SPACE", 0x99}).has_value());
  EXPECT_EQ(t.begin()->record.handle, 0x99u);
  EXPECT_EQ(t.size(), 2u);
  ASSERT_TRUE(t.take_entry_by_name("*Model_Space").has_value());
  EXPECT_EQ(t.get("*paper_space")->handle, 0x1Bu);
  // A name no entry is stored under takes nothing and leaves the table as it was.
  EXPECT_FALSE(t.take_entry_by_name("*Model_Space").has_value());
  EXPECT_EQ(t.size(), 1u);
}

// A record whose name is taken lives under a private key: the general tables keep
// the handle in decimal in their later attempts, the text styles and viewports a file
// repeats keep it in hexadecimal in every one (the record count stands in for a
// handle of 0).
TEST(SymbolTable, PrivateKeysOfTakenNames) {
  struct Add {
    const char* name;
    Handle handle;
    std::string key;
  };
  const std::vector<Add> unique = {{"Wall", 0x1F, "WALL"},        {"WALL", 0x2A, "WALL\0" "2A"s},
                                   {"wall", 0x2A, "WALL\0" "42-1"s}, {"wall", 0x2A, "WALL\0" "42-2"s},
                                   {"Door", 0, "DOOR"},           {"Wall", 0, "WALL\0" "5"s}};
  const std::vector<Add> duplicates = {{"Main", 0x29, "MAIN"},          {"Main", 0x29, "MAIN\0" "29"s},
                                       {"Main", 0x29, "MAIN\0" "29-1"s}, {"Main", 0x2A, "MAIN\0" "2A"s},
                                       {"Other", 0x30, "OTHER"},        {"main", 0, "MAIN\0" "5"s},
                                       {"main", 0, "MAIN\0" "6"s}};
  SymbolTable<LayerRecord> layers;
  for (const Add& a : unique) EXPECT_EQ(layers.insert_unique(LayerRecord{a.name, a.handle}), a.key) << a.name;
  SymbolTable<VPortRecord> vports;
  for (const Add& a : duplicates) {
    EXPECT_EQ(vports.insert_keeping_duplicates(VPortRecord{a.name, a.handle}), a.key) << a.name;
  }
  EXPECT_EQ(layers.size(), unique.size());
  EXPECT_EQ(vports.size(), duplicates.size());
  // Records keep their own names; lookups by name find only the plain key.
  EXPECT_EQ(layers.get("wall")->handle, 0x1Fu);
  EXPECT_EQ(layers.get_by_key("WALL\0" "2A"s)->name, "WALL");
  EXPECT_EQ(vports.get("main")->handle, 0x29u);
  EXPECT_FALSE(layers.has_stale_keys());
  EXPECT_FALSE(vports.has_stale_keys());
}

TEST(SymbolTable, StaleKeysAfterRenameInPlace) {
  SymbolTable<LayerRecord> t;
  EXPECT_FALSE(t.has_stale_keys());
  t.insert(LayerRecord{"A", 1});
  t.insert_unique(LayerRecord{"a", 2});
  EXPECT_FALSE(t.has_stale_keys());
  t.get("a")->name = "B";
  EXPECT_TRUE(t.has_stale_keys());
}

TEST(SymbolTable, CollectNameRemaps) {
  SymbolTable<LayerRecord> t;
  t.insert(LayerRecord{"Kept", 1});
  auto has = [&t](const std::string& n) { return t.has_name(n); };
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"OLD\0" "2A"s, "New"}, {"NEW", "new"}, {"KEPT\0" "3"s, "Other"}, {"X", "First"}, {"X", "Second"}};
  const auto remaps = collect_name_remaps(pairs, has);
  EXPECT_EQ(remaps.size(), 2u);
  EXPECT_EQ(remaps.at("OLD"), "New");
  EXPECT_EQ(remaps.at("X"), "Second");
}

}  // namespace
}  // namespace dwgforge
