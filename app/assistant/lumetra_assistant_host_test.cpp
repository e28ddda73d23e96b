#include "app/assistant/lumetra_assistant_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/json.h"
#include "base/text.h"

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "lumetra_version.h"
#include "project/layout.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(AssistantHost, LanguageOfTheTexts) {
  struct Case {
    const char* code;
    int language;
  };
  const Case cases[] = {{"", 0}, {"i", 0}, {"en", 0}, {"it", 1}, {"fr", 2}, {"de", 3},
                        {"es", 4}, {"pt", 5}, {"pt-BR", 5}, {"nl", 0}, {"IT", 0}};
  for (const Case& c : cases) EXPECT_EQ(AssistantTextLanguage(c.code), c.language) << c.code;

  LumetraAssistantHost host({});
  EXPECT_EQ(host.HostText("title"), "");  // the session's own title stays
  EXPECT_NE(host.HostText("consent.body").find("Never photos or drawings"), std::string::npos);
  EXPECT_EQ(host.SampleQuestions().size(), 4u);
  EXPECT_EQ(host.LogTail(40), "(no log in this run)");
  EXPECT_FALSE(host.ConsentGiven());  // no callback: no consent
  host.GiveConsent();                 // and nothing happens

  // The Italian texts keep the apostrophe forms of the accented words.
  SetUiLanguage("it");
  EXPECT_NE(host.HostText("consent.body").find("righe del log. Mai foto ne' disegni."), std::string::npos);
  EXPECT_NE(host.SampleQuestions()[0].find("e' sotto i 5 cm?"), std::string::npos);
  SetUiLanguage("en");
}

TEST(AssistantHost, ProjectSnapshot) {
  const json none = json::parse(AssistantProjectSnapshot({}, {"Drawing"}));
  EXPECT_TRUE(none["project"].is_null());
  EXPECT_FALSE(none.contains("blocks"));
  EXPECT_EQ(none["application"], std::string("Lumetra ") + LUMETRA_VERSION);
  EXPECT_EQ(none["openWindows"], json::array({"Drawing"}));

  TestFolder folder;
  const fs::path p = folder.path() / "Quarry";
  const fs::path block = project::ProjectLayout::BlockFolder(p, "");
  const fs::path a = block / "orientamenti" / "A";
  const fs::path b = block / "orientamenti" / "B";
  Write(a / "orientation.json", R"({"origin": "import", "createdUtc": "2026-01-02T03:04:05Z"})");
  Write(a / "block.json", "{}");
  Write(a / "at" / "report.html", "<html></html>");
  Write(a / "dataset.json", R"({"images": 12})");
  fs::create_directories(a / "prodotti" / "ortho");
  Write(b / "orientation.json", "not json");
  Write(b / "at" / "summary.json", R"({"rmse": 0.04, "stages": [1, 2]})");
  ASSERT_TRUE(project::ProjectLayout::SetActiveOrientation(p, "A"));

  const std::string text = AssistantProjectSnapshot(p, {});
  const json s = json::parse(text);
  EXPECT_EQ(s["project"]["name"], "Quarry");
  EXPECT_FALSE(s["project"].contains("description"));  // no manifest
  EXPECT_EQ(s["currentBlock"], "1");
  ASSERT_EQ(s["blocks"].size(), 1u);
  const json& first = s["blocks"][0];
  EXPECT_EQ(first["name"], "1");
  EXPECT_EQ(first["current"], true);
  EXPECT_EQ(first["activeOrientation"], "A");
  ASSERT_EQ(first["orientations"].size(), 2u);
  const json& ob = first["orientations"][0];  // names taken in descending order
  const json& oa = first["orientations"][1];
  EXPECT_EQ(ob["id"], "B");
  EXPECT_EQ(ob["origin"], "");
  EXPECT_EQ(ob["usable"], false);
  EXPECT_EQ(ob["aerialTriangulation"], json::parse(R"({"result": {"rmse": 0.04}})"));
  EXPECT_FALSE(ob.contains("products"));
  EXPECT_EQ(oa["active"], true);
  EXPECT_EQ(oa["origin"], "import");
  EXPECT_EQ(oa["created"], "2026-01-02T03:04:05Z");
  EXPECT_EQ(oa["aerialTriangulation"], json::parse(R"({"reportPresent": true})"));
  EXPECT_EQ(oa["dataset"]["images"], 12);
  EXPECT_EQ(oa["products"], json::array({"ortho"}));
  EXPECT_EQ(text.substr(0, 3), "{\n ");  // one space a level

  // A second block without an orientations folder: listed after the first,
  // not current, no orientation, and null rather than "" for the active one.
  const fs::path second = project::ProjectLayout::BlockFolder(p, "blocco_2");
  fs::create_directories(second);
  const json two = json::parse(AssistantProjectSnapshot(p, {}));
  ASSERT_EQ(two["blocks"].size(), 2u);
  EXPECT_EQ(two["blocks"][1]["name"], "2");
  EXPECT_EQ(two["blocks"][1]["current"], false);
  EXPECT_TRUE(two["blocks"][1]["activeOrientation"].is_null());
  EXPECT_EQ(two["blocks"][1]["orientations"], json::array());

  Write(p / "manifest.json", R"({"description": "cava nord"})");
  EXPECT_EQ(json::parse(AssistantProjectSnapshot(p, {}))["project"]["description"], "cava nord");

  // A project, orientation or product folder whose name is not UTF-8 (a
  // Latin-1 "\xe9" copied from another system) is described all the same,
  // each such byte sent as U+FFFD.
  fs::create_directories(a / "prodotti" / "dsm_\xe9");
  fs::create_directories(block / "orientamenti" / "C_\xe9");
  const fs::path odd = folder.path() / "Cava_\xe9";
  fs::rename(p, odd);
  const std::string oddText = AssistantProjectSnapshot(odd, {});
  EXPECT_TRUE(base::IsValidUtf8(oddText));
  const json moved = json::parse(oddText);
  EXPECT_EQ(moved["project"]["name"], "Cava_\uFFFD");
  ASSERT_EQ(moved["blocks"][0]["orientations"].size(), 3u);
  EXPECT_EQ(moved["blocks"][0]["orientations"][0]["id"], "C_\uFFFD");
  EXPECT_EQ(moved["blocks"][0]["orientations"][2]["products"], json::array({"dsm_\uFFFD", "ortho"}));
}

// The project as a shell completes its name, with a closing separator, is
// still named; a description nested past any this program writes (a hostile
// or broken file) is left out instead of ending the program.
TEST(AssistantHost, ProjectSnapshotOfOddFoldersAndFiles) {
  TestFolder folder;
  const fs::path p = folder.path() / "Quarry";
  fs::create_directories(p);
  for (const std::string spelling : {"Quarry", "Quarry/", "Quarry//", "Quarry/."}) {
    const json s = json::parse(AssistantProjectSnapshot(folder.path() / spelling, {}));
    EXPECT_EQ(s["project"]["name"], "Quarry") << spelling;
  }

  const fs::path a = project::ProjectLayout::BlockFolder(p, "") / "orientamenti" / "A";
  Write(a / "orientation.json", R"({"origin": "import"})");
  ASSERT_TRUE(project::ProjectLayout::SetActiveOrientation(p, "A"));
  const size_t depth = 300000;
  Write(a / "dataset.json", "{\"images\": " + std::string(depth, '[') + std::string(depth, ']') + "}");
  Write(a / "at" / "summary.json", "{\"rmse\": " + std::string(depth, '[') + std::string(depth, ']') + "}");
  Write(p / "manifest.json", R"({"description": "cava nord", "extra": [[[[1]]]]})");
  const json s = json::parse(AssistantProjectSnapshot(p, {}));
  const json& oa = s["blocks"][0]["orientations"][0];
  EXPECT_EQ(oa["origin"], "import");
  EXPECT_FALSE(oa.contains("dataset"));
  EXPECT_EQ(oa["aerialTriangulation"], json::object());
  EXPECT_EQ(s["project"]["description"], "cava nord");  // an ordinary nesting is read
}

TEST(AssistantHost, ManualReadOncePerLanguage) {
  TestFolder folder;
  Write(folder.path() / "en.html", "<html><body><h1>Lumetra guide</h1><p>Stereo plotting</p></body></html>");
  int lookups = 0;
  LumetraAssistantHost host({});
  host.manualPath = [&](const std::string&) {
    ++lookups;
    return folder.path() / "en.html";
  };
  const std::string text = host.ManualText();
  EXPECT_NE(text.find("Stereo plotting"), std::string::npos);
  EXPECT_EQ(host.ManualText(), text);
  EXPECT_EQ(lookups, 1);

  // A manual that is missing or cannot be read is logged as not found, and
  // looked for again at the next call.
  const fs::path log = folder.path() / "run.log";
  OpenLogFile(log);
  for (const fs::path& where : {fs::path(), folder.path()}) {
    LumetraAssistantHost missing({});
    int tries = 0;
    missing.manualPath = [&](const std::string&) {
      ++tries;
      return where;
    };
    EXPECT_EQ(missing.ManualText(), "");
    EXPECT_EQ(missing.ManualText(), "");
    EXPECT_EQ(tries, 2) << where;
  }
  CloseLogFile();
  std::ifstream in(log);
  const std::string logged((std::istreambuf_iterator<char>(in)), {});
  size_t notFound = 0;
  for (size_t at = logged.find("[assistant] manual not found, 0 characters"); at != std::string::npos;
       at = logged.find("[assistant] manual not found, 0 characters", at + 1))
    ++notFound;
  EXPECT_EQ(notFound, 4u) << logged;
}

}  // namespace
}  // namespace lumetra
