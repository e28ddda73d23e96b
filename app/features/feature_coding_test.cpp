/*
 * Drives a FeatureCoding object against real files and compares what it holds in memory with what
 * it writes to the preferences file. Five of the six cases share a fixture that lays out a program
 * folder with an example library, a preferences folder and callbacks that record what they are
 * told. Those cases call LoadPreferences first, since it brings in the library that the later
 * calls act on. The last case needs no folder and fills the library by hand.
 */
#include "app/features/feature_coding.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/atomic_file.h"
#include "base/json.h"

#include "tests/support/test_folder.h"

namespace lumetra::features {
namespace {
namespace fs = std::filesystem;

// Members are destroyed in reverse order, so coding goes before the folder that holds its files.
// The callbacks capture this, so a Fixture has to stay where it was built and must not be copied
// or moved.
struct Fixture {
  TestFolder dir;
  FeatureCoding coding;
  std::vector<std::string> notes;
  fs::path chosen;
  bool dialogSave = false;
  Fixture() {
    fs::create_directories(dir / "prog/codes");
    fs::create_directories(dir / "prefs");
    // A1 carries a key and B2 carries none, which lets the key tests tell a library key from one
    // set later.
    WriteWholeFile(dir / "prog/codes/lumetra_dbgt_esempio.json",
                   R"({"format":"lumetra-features","codes":[{"code":"A1","names":{"it":"a"},"key":"F5"},
                       {"code":"B2","names":{"it":"b"}}]})");
    coding.programFolder = dir / "prog";
    coding.preferencesFolder = dir / "prefs";
    coding.persistent = true;
    coding.notify = [this](const std::string& t) { notes.push_back(t); };
    // Answers inside the call itself: an empty chosen acts as a cancelled dialog and done is not
    // run, otherwise done gets the path before the request returns.
    coding.requestFileDialog = [this](bool save, const std::string&, const std::string&, const fs::path&,
                                      FeatureCoding::FileChosen done) {
      dialogSave = save;
      if (!chosen.empty()) done(chosen);
    };
  }
  // Reads the disk on each call, so a check sees what was really written and not the state in
  // memory. The parse throws on malformed text, invalid UTF-8 included.
  nlohmann::json Prefs() const { return nlohmann::json::parse(::ReadWholeFile(dir / "prefs/feature_coding.json")); }
};

TEST(FeatureCoding, FirstStartLoadsTheExampleAndWritesPreferences) {
  Fixture f;
  f.coding.LoadPreferences();
  ASSERT_EQ(f.coding.library.codes.size(), 2u);
  const auto prefs = f.Prefs();
  EXPECT_EQ(prefs["library"], (f.dir / "prog/codes/lumetra_dbgt_esempio.json").string());
  EXPECT_TRUE(prefs["recent"].empty());
  EXPECT_TRUE(prefs["askAttributes"].get<bool>());
  EXPECT_EQ(::ReadWholeFile(f.dir / "prefs/feature_coding.json").back(), '\n');
}

TEST(FeatureCoding, ReadsPreferencesAndFallsBack) {
  Fixture f;
  nlohmann::json recent = nlohmann::json::array();
  for (int i = 0; i < 20; ++i) recent.push_back("C" + std::to_string(i));
  WriteWholeFile(f.dir / "prefs/feature_coding.json",
                 nlohmann::json{{"library", (f.dir / "gone.json").string()},
                                {"recent", recent},
                                {"keys", {{"a1", "F6"}, {"b2", 3}}},
                                {"askAttributes", false}}
                     .dump());
  f.coding.LoadPreferences();
  // Loading keeps all 20 stored codes; the limit of 12 applies once AddRecentCode puts "c5" in
  // front.
  EXPECT_EQ(f.coding.recentCodes.size(), 20u);
  // The stored "a1" answers for "A1", and its F6 wins over the F5 of the library.
  EXPECT_EQ(f.coding.KeyLabel("A1"), "F6");
  EXPECT_FALSE(f.coding.askAttributes);
  EXPECT_EQ(f.coding.library.codes.size(), 2u);  // the example library
  // The path of the vanished library has already been replaced on disk by that of the example.
  EXPECT_EQ(f.Prefs()["library"], (f.dir / "prog/codes/lumetra_dbgt_esempio.json").string());
  f.coding.AddRecentCode("c5");
  EXPECT_EQ(f.coding.recentCodes.size(), 12u);
  EXPECT_EQ(f.coding.recentCodes[0], "c5");
  EXPECT_EQ(f.coding.recentCodes[1], "C0");
}

TEST(FeatureCoding, KeysBelongToOneCode) {
  Fixture f;
  f.coding.LoadPreferences();
  EXPECT_EQ(f.coding.KeyLabel("a1"), "F5");
  f.coding.SetCodeKey("b2", "F5");
  EXPECT_EQ(f.coding.KeyLabel("A1"), "");
  EXPECT_EQ(f.coding.KeyLabel("B2"), "F5");
  // A1 keeps an empty entry instead of losing it, because the library still gives it F5 and the
  // empty text has to override that. The code passed as "b2" is written as "B2".
  EXPECT_EQ(f.Prefs()["keys"].dump(), R"({"A1":"","B2":"F5"})");
}

TEST(FeatureCoding, LoadingAndSavingLibraries) {
  Fixture f;
  f.coding.LoadPreferences();
  f.coding.activeCode = "a1";
  WriteWholeFile(f.dir / "other.txt", "Z9=C:1,L\n");
  std::string reason;
  ASSERT_TRUE(f.coding.LoadCodeLibrary(f.dir / "other.txt", reason)) << reason;
  EXPECT_EQ(f.coding.activeCode, "");
  // A library from another format is never written over: saving asks for a file.
  f.chosen = f.dir / "saved/mine.JSON";
  f.coding.SaveLibrary(false);
  EXPECT_TRUE(f.dialogSave);
  // "mine.JSON" does not count as ending in ".json", so the suffix is appended. The fixture makes
  // no "saved" folder, so the save has to create it.
  EXPECT_TRUE(fs::exists(f.dir / "saved/mine.JSON.json"));
  EXPECT_EQ(f.coding.library.origin, "lumetra");
  ASSERT_FALSE(f.notes.empty());
  EXPECT_EQ(f.notes.back(), "Library saved: " + (f.dir / "saved/mine.JSON.json").string());
  f.dialogSave = false;
  // With the flag reset and no path to hand out, a dialog opened by the next save would show up as
  // dialogSave turning true.
  f.chosen.clear();
  f.coding.SaveLibrary(false);  // now a JSON library of our own: saved in place
  EXPECT_FALSE(f.dialogSave);
  EXPECT_FALSE(f.coding.LoadCodeLibrary(f.dir / "none.json", reason));
  // A failed load leaves the current library alone, here the single code read from other.txt.
  EXPECT_EQ(f.coding.library.codes.size(), 1u);
}

}  // namespace
}  // namespace lumetra::features

namespace lumetra::features {
namespace {

TEST(FeatureCoding, PreferencesStayReadableWhateverTheWriteMeets) {
  Fixture f;
  f.coding.LoadPreferences();
  f.coding.AddRecentCode("A1");
  // A library whose file name is Latin-1, not UTF-8: the rest of the
  // preferences is still written and read back.
  const fs::path latin1 = f.dir / "caf\xe9.json";
  fs::copy_file(f.dir / "prog/codes/lumetra_dbgt_esempio.json", latin1);
  std::string reason;
  ASSERT_TRUE(f.coding.LoadCodeLibrary(latin1, reason)) << reason;
  ASSERT_NO_THROW(f.Prefs());
  EXPECT_EQ(f.Prefs()["recent"], nlohmann::json::array({"A1"}));
  EXPECT_TRUE(f.Prefs()["library"].is_string());
  FeatureCoding next;
  next.programFolder = f.coding.programFolder;
  next.preferencesFolder = f.coding.preferencesFolder;
  next.persistent = true;
  // The stored library text no longer leads to the Latin-1 file, yet the recent codes beside it
  // must survive.
  next.LoadPreferences();
  EXPECT_EQ(next.recentCodes, std::vector<std::string>{"A1"});
  EXPECT_EQ(next.library.codes.size(), 2u);  // the example library in its place

  // A write that fails half way (a full disk) keeps the previous file whole.
  base::InjectAtomicWriteFailure(base::AtomicWriteStep::kWriteTemp, ENOSPC, 1, "feature_coding.json");
  f.coding.AddRecentCode("B2");
  EXPECT_EQ(f.Prefs()["recent"], nlohmann::json::array({"A1"}));
  // The injected failure covers one write, so this one succeeds. B2 was already in the list in
  // memory, and adding it again does not make a second entry.
  f.coding.AddRecentCode("B2");
  EXPECT_EQ(f.Prefs()["recent"], nlohmann::json::array({"B2", "A1"}));
}

TEST(FeatureCoding, GivingACodeADressingLeavesTheLibraryUnchanged) {
  FeatureCoding coding;
  coding.library.codes.emplace_back();
  coding.library.codes.back().code = "A1";
  coding.library.codes.back().rules.snaps = {"center"};
  PointDressing dressing;
  dressing.symbol = alventokits::dressing::kSquare;
  // The snaps given here replace "center" instead of joining it, and "a1" finds the code stored as
  // "A1".
  ASSERT_TRUE(coding.SetCodeDressing("a1", dressing, {"endpoint", "nearest"}));
  const FeatureCode& code = coding.library.codes[0];
  ASSERT_TRUE(code.dressing.has_value());
  EXPECT_EQ(code.dressing->symbol, alventokits::dressing::kSquare);
  EXPECT_EQ(code.rules.snaps, (std::vector<std::string>{"endpoint", "nearest"}));
  EXPECT_FALSE(coding.libraryModified);
  EXPECT_FALSE(coding.SetCodeDressing("B2", dressing, {}));
}

}  // namespace
}  // namespace lumetra::features
