/*
 * Checks the writer by saving small libraries into a test folder and looking at the stored bytes,
 * the parsed JSON or the library loaded back. One test covers what is kept over a base catalogue,
 * one covers the full form with a reload, and one covers failures that must leave existing files
 * as they were. Expected objects are compared as compact dumps, so their keys stand in
 * alphabetical order, as nlohmann::json keeps them.
 */
#include "app/features/code_library_writer.h"

#include <gtest/gtest.h>

#include "base/json.h"

#include "app/features/code_library_file.h"
#include "tests/support/test_folder.h"

namespace lumetra::features {
namespace {
namespace fs = std::filesystem;

// Builds a code that looks untouched since the base catalogue. Its class and name are filled in so
// that their absence from the output proves the short form was used.
FeatureCode BaseCode(const std::string& code) {
  FeatureCode c;
  c.code = code;
  c.layer = code;
  c.classCode = "K";
  c.names["it"] = "n";
  c.fromBase = true;
  return c;
}

TEST(CodeLibraryWriter, ShortFormsOverABaseCatalogue) {
  CodeLibrary lib;
  lib.basePack = "IT/base.json";
  // The last value is the local flag. 01 is dropped because it is not local and ZZ because of its
  // code, although it is local, so only CL1 is left.
  lib.groups = {{"01", "", {}, {}, false}, {"CL1", "", {{"it", "Mia"}}, {}, true}, {"ZZ", "", {}, {}, true}};
  FeatureCode plain = BaseCode("PLAIN");
  // A stratum that is not local is no change, so PLAIN gives the writer no reason to keep it.
  plain.strato = "01";
  FeatureCode aliased = BaseCode("AL");
  aliased.aliases = {"x"};
  FeatureCode keyed = BaseCode("KEY");
  keyed.key = "Ctrl+F3";
  keyed.defined = true;
  FeatureCode moved = BaseCode("MOVED");
  // The move into the local CL1 is the only thing that keeps this code in the file.
  moved.strato = "CL1";
  FeatureCode added;
  added.code = "NEW";
  lib.codes = {plain, aliased, keyed, moved, added};
  const auto root = nlohmann::json::parse(
      [&] {
        TestFolder dir;
        std::string error;
        EXPECT_TRUE(WriteCodeLibrary(lib, dir / "lib.json", error)) << error;
        // The temporary file must be gone once the replacement has succeeded.
        EXPECT_FALSE(fs::exists(dir / "lib.json.tmp"));
        return ::ReadWholeFile(dir / "lib.json");
      }());
  ASSERT_EQ(root["groups"].size(), 1u);
  EXPECT_EQ(root["groups"][0].dump(), R"({"code":"CL1","names":{"it":"Mia"}})");
  // Five codes go in and four come out, in library order, without PLAIN.
  ASSERT_EQ(root["codes"].size(), 4u);
  EXPECT_EQ(root["codes"][0].dump(), R"({"aliases":["x"],"code":"AL","layer":"AL"})");
  EXPECT_EQ(root["codes"][1].dump(), R"({"code":"KEY","key":"Ctrl+F3","layer":"KEY"})");
  EXPECT_EQ(root["codes"][2].dump(), R"({"code":"MOVED","layer":"MOVED","strato":"CL1"})");
  // NEW does not come from the base, so it is written in full: its code stands in for the missing
  // name, and the layer is present even though it is empty.
  EXPECT_EQ(root["codes"][3].dump(), R"({"code":"NEW","layer":"","names":{"it":"NEW"}})");
}

TEST(CodeLibraryWriter, FullFormRoundTrips) {
  TestFolder dir;
  CodeLibrary lib;
  // The writer puts its own format name in the file whatever the library carries.
  lib.format = "other";
  lib.names = {{"it", "Libreria"}, {"en", "Library"}};
  lib.groups = {{"S1", "", {{"it", "Strato"}}, {"01"}, true}};
  FeatureCode c;
  c.code = "A1";
  c.strato = "S1";
  c.layer = "L";
  c.geometry = GeometryKind::Line;
  c.style.linetype = "DASHED";
  // Without constantZ this tolerance must not reach the file.
  c.rules.zTolerance = 0.5;
  c.rules.command = 5024;
  c.rules.snaps = {"endpoint"};
  alventokits::dressing::PointDressing d;
  d.symbol = alventokits::dressing::kSquare;
  d.size = 1.5;
  c.dressing = d;
  AttributeDef a;
  a.name = "Flag";
  a.type = AttributeType::Boolean;
  a.defaultValue = "1";
  // The minimum itself stays at its default, so the test shows that the flag decides and not the
  // value.
  a.hasMin = true;
  AttributeDef e;
  e.name = "Kind";
  e.type = AttributeType::Enum;
  e.values = {{"a", {{"en", "A"}}}, {"b", {}}};
  c.attributes = {a, e};
  c.defined = true;
  FeatureCode odd;
  odd.code = "B2";
  // No draw command is named for this number, so it has to survive as a number.
  odd.rules.command = 999;
  odd.rules.constantZ = true;
  lib.codes = {c, odd};
  std::string error;
  ASSERT_TRUE(WriteCodeLibrary(lib, dir / "lib.json", error)) << error;
  const std::string text = ::ReadWholeFile(dir / "lib.json");
  EXPECT_EQ(text.back(), '\n');
  EXPECT_LT(text.find("\"en\""), text.find("\"it\""));
  const auto root = nlohmann::json::parse(text);
  EXPECT_EQ(root["format"], "lumetra-features");
  EXPECT_EQ(root["codes"][0]["rules"].dump(), R"({"command":"elevation","snaps":["endpoint"]})");
  EXPECT_EQ(root["codes"][0]["attributes"][0]["default"], "1");
  // The tolerance was not set on this code, so 0.01 is the default, written because constantZ is
  // on.
  EXPECT_EQ(root["codes"][1]["rules"].dump(), R"({"command":999,"constantZ":true,"zTolerance":0.01})");

  CodeLibrary back;
  ASSERT_TRUE(LoadCodeLibrary(dir / "lib.json", {}, back, error)) << error;
  EXPECT_EQ(back.origin, "lumetra");
  ASSERT_EQ(back.codes.size(), 2u);
  const FeatureCode& r = back.codes[0];
  EXPECT_EQ(r.strato, "S1");
  EXPECT_EQ(r.geometry, GeometryKind::Line);
  EXPECT_EQ(r.style.linetype, "DASHED");
  // The file holds the name "elevation"; loading turns it back into the number.
  EXPECT_EQ(r.rules.command, 5024);
  EXPECT_FALSE(r.rules.constantZ);
  ASSERT_TRUE(r.dressing.has_value());
  EXPECT_EQ(r.dressing->symbol, alventokits::dressing::kSquare);
  EXPECT_EQ(r.dressing->size, 1.5);
  ASSERT_EQ(r.attributes.size(), 2u);
  EXPECT_EQ(r.attributes[0].type, AttributeType::Boolean);
  EXPECT_TRUE(r.attributes[0].hasMin);
  EXPECT_EQ(r.attributes[1].values[0].labels.at("en"), "A");
  ASSERT_NE(back.FindGroup("S1"), nullptr);
  EXPECT_EQ(back.FindGroup("S1")->prefixes, std::vector<std::string>{"01"});
  // The reload is not an exact copy here: B2 had no names and comes back with the one the writer
  // gave it.
  EXPECT_EQ(back.codes[1].names.at("it"), "B2");
}

TEST(CodeLibraryWriter, FailuresLeaveTheTargetAlone) {
  TestFolder dir;
  CodeLibrary lib;
  std::string error;
  // A file standing where the folder should be.
  WriteWholeFile(dir / "no", "x");
  EXPECT_FALSE(WriteCodeLibrary(lib, dir / "no/lib.json", error));
  // The message names the temporary path although the folder check stops the write before that
  // file is created.
  EXPECT_EQ(error, "cannot write " + (dir / "no/lib.json.tmp").string());
  // A folder that does not exist is not made.
  EXPECT_FALSE(WriteCodeLibrary(lib, dir / "missing/lib.json", error));
  EXPECT_EQ(error, "cannot write " + (dir / "missing/lib.json.tmp").string());
  EXPECT_FALSE(fs::exists(dir / "missing"));
  WriteWholeFile(dir / "lib.json", "old");
  FeatureCode bad;
  // The byte FF cannot occur in UTF-8, so dumping the text throws.
  bad.code = "\xFF";
  lib.codes = {bad};
  EXPECT_FALSE(WriteCodeLibrary(lib, dir / "lib.json", error));
  EXPECT_EQ(::ReadWholeFile(dir / "lib.json"), "old");
  // A point label cut inside a character is refused the same way.
  FeatureCode dressed = BaseCode("SPOT");
  dressed.dressing = alventokits::dressing::PointDressing();
  // C3 opens a two-byte character whose second byte is missing.
  dressed.dressing->text = "Quota \xC3";
  lib.codes = {dressed};
  // Cleared so that the text found below can only come from the next call.
  error.clear();
  EXPECT_FALSE(WriteCodeLibrary(lib, dir / "lib.json", error));
  EXPECT_NE(error.find("not valid UTF-8"), std::string::npos) << error;
  EXPECT_EQ(::ReadWholeFile(dir / "lib.json"), "old");
  fs::create_directories(dir / "folder.json");
  // A folder that is not empty cannot be replaced by a file, so the temporary file is written and
  // the last step fails.
  fs::create_directories(dir / "folder.json/inner");
  lib.codes.clear();
  EXPECT_FALSE(WriteCodeLibrary(lib, dir / "folder.json", error));
  EXPECT_EQ(error, "cannot replace " + (dir / "folder.json").string());
  // A failed replacement must clear its temporary file away.
  EXPECT_FALSE(fs::exists(dir / "folder.json.tmp"));
}

}  // namespace
}  // namespace lumetra::features
