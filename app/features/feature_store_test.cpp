/*
 * Checks FeatureStore through files in a test folder: a full round trip with the changed flag, the
 * records that Load skips, the files that it refuses and the ways in which Save fails. The loading
 * cases go through LoadText, which writes the given JSON under a fixed name, so the expected
 * messages can quote that name.
 */
#include "app/features/feature_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/test_folder.h"

namespace lumetra::features {
namespace {
namespace fs = std::filesystem;

bool LoadText(FeatureStore& store, const TestFolder& dir, const std::string& text, std::string& error) {
  WriteWholeFile(dir / "d.vec.features.json", text);
  return store.Load(dir / "d.vec.features.json", error);
}

TEST(FeatureStore, RoundTripAndChangeFlag) {
  TestFolder dir;
  EXPECT_EQ(FeatureStorePath("cad/drawing.vec"), fs::path("cad/drawing.vec.features.json"));
  const fs::path file = FeatureStorePath(dir / "d.vec");
  FeatureStore store;
  std::string error;
  ASSERT_TRUE(store.Load(file, error));
  EXPECT_EQ(store.size(), 0u);
  // The name "h" appears twice on purpose: the pairs must come back with both entries and in this
  // order.
  store.Set(9, {"A", {{"h", "1"}, {"h", "2"}}});
  store.Set(10, {"B\xC3\xA0", {}});
  store.library = "lib.json";
  ASSERT_TRUE(store.Save(file, error)) << error;
  EXPECT_FALSE(store.changed);
  const std::string text = ::ReadWholeFile(file);
  // Ids are JSON keys and sort as text, so "10" comes before "9" although the map in memory holds
  // 9 first.
  EXPECT_LT(text.find("\"10\""), text.find("\"9\""));
  EXPECT_NE(text.find("B\xC3\xA0"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  FeatureStore back;
  ASSERT_TRUE(back.Load(file, error)) << error;
  EXPECT_EQ(back.library, "lib.json");
  ASSERT_NE(back.Find(9), nullptr);
  EXPECT_EQ(back.Find(9)->values, (std::vector<std::pair<std::string, std::string>>{{"h", "1"}, {"h", "2"}}));
  back.Set(9, {"A", {{"h", "1"}, {"h", "2"}}});
  EXPECT_FALSE(back.changed);
  back.Set(9, {"A", {{"h", "2"}, {"h", "1"}}});
  EXPECT_TRUE(back.changed);
  // The predicate rejects id 10 alone, so the Erase that follows finds nothing and returns false.
  EXPECT_EQ(back.DropErasedEntities([](uint32_t id) { return id != 10; }), 1u);
  EXPECT_FALSE(back.Erase(10));
  back.Clear();
  EXPECT_FALSE(back.changed);
  // Saving the emptied store removes the file written earlier, even though the changed flag is
  // down.
  ASSERT_TRUE(back.Save(file, error));
  EXPECT_FALSE(fs::exists(file));
}

TEST(FeatureStore, LoadsLeniently) {
  TestFolder dir;
  FeatureStore store;
  std::string error;
  ASSERT_TRUE(LoadText(store, dir, R"({"format":"lumetra-feature-store","entities":{
      "12a":{"code":"X"}," 12":{"code":"A"},"+13":{"code":"B","values":[["k"],["k",1],["a","b","c"],["k","v"]]},
      "":{"code":"Z"},"-1":{"code":"N"},"99999999999":{"code":"N"},"5":{"code":""},"6":3}})",
                       error))
      << error;
  // The survivors are ids 12, 13 and 0. strtoul accepts the leading space and the plus sign, and
  // an empty key ends where it starts and gives 0. "12a" has a trailing letter, "5" has an empty
  // code and "6" is not an object.
  EXPECT_EQ(store.size(), 3u);
  EXPECT_EQ(store.Find(12)->code, "A");
  // Only ["k","v"] is an array of exactly two strings; the other three values are dropped without
  // losing the record.
  EXPECT_EQ(store.Find(13)->values, (std::vector<std::pair<std::string, std::string>>{{"k", "v"}}));
  EXPECT_EQ(store.Find(0)->code, "Z");
}

TEST(FeatureStore, RefusesForeignFiles) {
  TestFolder dir;
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"format":"lumetra-feature-store","version":2})",
       "d.vec.features.json was written by a newer Lumetra (version 2)"},
      {R"({"format":"lumetra-feature-store","version":18446744073709551615})",
       "d.vec.features.json was written by a newer Lumetra (version 18446744073709551615)"},
      {R"({"format":"lumetra-feature-store","version":2.5})",
       "d.vec.features.json was written by a newer Lumetra (version 2)"},
      {R"({"format":"lumetra-feature-store "})", "d.vec.features.json is not a Lumetra feature store"},
      {"[]", "d.vec.features.json is not a Lumetra feature store"},
  };
  // A new store for each case keeps an earlier refusal from influencing the next one.
  for (const auto& c : cases) {
    FeatureStore store;
    std::string error;
    EXPECT_FALSE(LoadText(store, dir, c.text, error));
    EXPECT_EQ(error, c.error);
  }
  for (const char* text : {"{", R"({"format":"lumetra-feature-store","library":3})",
                           R"({"format":"lumetra-feature-store","entities":{"1":{"code":7}}})"}) {
    FeatureStore store;
    // The record put in beforehand shows that a refused load empties the store instead of keeping
    // the old content.
    store.Set(1, {"keep", {}});
    std::string error;
    EXPECT_FALSE(LoadText(store, dir, text, error)) << text;
    EXPECT_EQ(store.size(), 0u);
  }
  // A missing version and values below 2, negative or fractional in form, are read as the current
  // format.
  for (const char* ok : {R"({"format":"lumetra-feature-store","version":0})", R"({"format":"lumetra-feature-store"})",
                         R"({"format":"lumetra-feature-store","version":-3})", R"({"format":"lumetra-feature-store","version":1.0})"}) {
    FeatureStore store;
    std::string error;
    EXPECT_TRUE(LoadText(store, dir, ok, error)) << error;
  }
}

TEST(FeatureStore, SaveFailures) {
  TestFolder dir;
  FeatureStore store;
  store.Set(1, {"A", {}});
  std::string error;
  // A file standing where the folder should be.
  { std::ofstream(dir / "missing") << "x"; }
  // The parent is a plain file, so the temporary cannot be created and the message names that
  // temporary, not the target.
  EXPECT_FALSE(store.Save(dir / "missing/x.json", error));
  EXPECT_EQ(error, "cannot write " + (dir / "missing/x.json.tmp").string());
  // A folder that is not empty stands at the target: the temporary can be written, but it cannot
  // take the target's place.
  fs::create_directories(dir / "busy.json/inner");
  EXPECT_FALSE(store.Save(dir / "busy.json", error));
  // Only the start of the message is compared, because the system's own text follows it.
  EXPECT_EQ(error.rfind("cannot replace " + (dir / "busy.json").string() + ": ", 0), 0u) << error;
  // No temporary of the writer's stays beside the target, whatever its suffix.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string().rfind("busy.json.tmp", 0), 0u) << entry.path();
  // Neither failed save may lower the flag, or the unsaved record would pass as stored.
  EXPECT_TRUE(store.changed);
}

}  // namespace
}  // namespace lumetra::features
