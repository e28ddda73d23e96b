/*
 * Checks the project inventory, the reading of the assistant's answer, the saved analysis and the
 * panel built on them, against real files in temporary folders. The panel tests answer its
 * requests from a loopback HTTP server, so a job takes the whole path: scan, request, raw answer
 * kept, parse, analysis saved, result taken by the panel. Jobs finish in the background, and their
 * result is visible only after Update has been called again, which Settle does. The last window
 * test goes one step further and clicks through drawn frames, finding the items by their computed
 * ids.
 */
#include "app/assistant/project_triage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/assistant/project_triage_panel.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"
#include "base/text.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using lumetra::testing::HttpAnswer;
using lumetra::testing::HttpRequestSeen;
using lumetra::testing::LoopbackHttpServer;

// The default size gives an empty file, enough wherever only names, types and counts matter. A
// size is given where megabytes are checked, or to show that more bytes change nothing.
void Touch(const fs::path& p, size_t bytes = 0) {
  fs::create_directories(p.parent_path());
  WriteWholeFile(p, std::string(bytes, 'x'));
}

// Returns a pointer into the inventory passed in, so it dangles once that inventory is reassigned
// or destroyed. It is null when no top-level folder has the name; tests that might meet this
// assert before they dereference.
const json* Folder(const json& inventory, const std::string& name) {
  for (const json& f : inventory["folders"]) {
    if (f["name"] == name) return &f;
  }
  return nullptr;
}

// These four ids are the whole set that the answer parser may accept in these tests: an id such as
// "teleport" or "nope" is dropped because it is absent here.
std::vector<ActivityEntry> Catalogue() {
  return {{"stereo_plotting", "Stereo on", "s"}, {"dense_dsm_ortho", "Dense point cloud", "d"},
          {"contours", "Contour lines", "c"}, {"accuracy", "Reference and accuracy", "a"}};
}

TEST(ProjectInventory, FoldersFilesTypesAndTheirLimits) {
  TestFolder t;
  const fs::path p = t / "Survey";
  fs::create_directories(p);
  const json facts = {{"oriented", false}};
  // The comparison is of the whole object, so an empty project must yield exactly these four
  // members, with empty lists present rather than left out and no entry for an outside images
  // folder.
  json inv = ScanProjectFolder(p, facts, {});
  EXPECT_EQ(inv, (json{{"folder", "Survey"}, {"folders", json::array()}, {"orientedBlock", facts},
                       {"rootFiles", json::array()}}));

  // Three files of 524288 bytes make 1.5 MiB, which shows the rounding down to 1. The upper-case
  // extension checks that types are folded to lower case.
  for (int i = 0; i < 3; ++i) Touch(p / "images" / ("a" + std::to_string(i) + ".TIF"), 1 << 19);
  Touch(p / "images" / "b.jpg");
  Touch(p / "images" / "deep" / "c.jpg");
  // This file inside "settings" must not be counted, which leaves one file in that folder. The
  // file of the same name in the project root, written below with 3 MiB, is an ordinary root file
  // and is listed.
  Touch(p / "settings" / "project_triage.json");
  Touch(p / "settings" / "other.json");
  Touch(p / "project_triage.json", 3 << 20);
  // Ten types: four with two files, six with one; ".g" and ".h" tie with
  // ".a"-".f"... the later names win the ties.
  for (const char* e : {".k1", ".k2", ".k3", ".k4"})
    for (int i = 0; i < 2; ++i) Touch(p / "mixed" / (std::to_string(i) + e));
  // These six types have one file each and compete for the four places left after ".k1" to ".k4",
  // since eight types are kept. The later names win: ".c", ".x", ".y" and ".z" stay, ".a" and ".b"
  // go.
  for (const char* e : {".a", ".b", ".c", ".x", ".y", ".z"}) Touch(p / "mixed" / (std::string("f") + e));
  // Fifteen subfolders, "s100" to "s114", exceed the limit of twelve, so the sorted list ends at
  // "s111".
  for (int i = 0; i < 15; ++i) fs::create_directories(p / "many" / ("s" + std::to_string(100 + i)));
  // A name whose only dot is the leading one has no extension for std::filesystem, so this file is
  // counted under "(none)".
  Touch(p / "many" / ".hidden");

  inv = ScanProjectFolder(p, facts, {});
  const json* images = Folder(inv, "images");
  ASSERT_NE(images, nullptr);
  // The count goes through all depths: three TIF files, "b.jpg" and "deep/c.jpg" make five. The
  // subfolder list names "deep" as well, so its files appear in the totals and its name in the
  // list.
  EXPECT_EQ((*images)["files"], 5);
  EXPECT_EQ((*images)["mb"], 1);  // 1.5 MiB rounded down
  EXPECT_EQ((*images)["types"], (json{{".jpg", 2}, {".tif", 3}}));
  EXPECT_EQ((*images)["subfolders"], json::array({"deep"}));
  EXPECT_EQ((*Folder(inv, "settings"))["files"], 1);
  const json& mixedTypes = (*Folder(inv, "mixed"))["types"];
  EXPECT_EQ(mixedTypes.size(), 8u);
  EXPECT_TRUE(mixedTypes.contains(".k1") && mixedTypes.contains(".z") && mixedTypes.contains(".x"));
  EXPECT_FALSE(mixedTypes.contains(".a") || mixedTypes.contains(".b"));
  const json& many = *Folder(inv, "many");
  EXPECT_EQ(many["subfolders"].size(), 12u);
  EXPECT_EQ(many["subfolders"][0], "s100");
  EXPECT_EQ(many["subfolders"][11], "s111");
  EXPECT_EQ(many["types"], (json{{"(none)", 1}}));
  ASSERT_EQ(inv["rootFiles"].size(), 1u);
  EXPECT_EQ(inv["rootFiles"][0]["name"], "project_triage.json");
  EXPECT_DOUBLE_EQ(inv["rootFiles"][0]["mb"].get<double>(), 3.0);
  EXPECT_FALSE(inv.contains("note"));
}

// Names that are not UTF-8 (a Latin-1 "\xe9" copied from another system) are
// counted like any other; the text for the assistant carries each such byte
// as U+FFFD.
TEST(ProjectInventory, NamesThatAreNotUtf8AreCountedAndSentAsText) {
  TestFolder t;
  const fs::path p = t / "rilievo_\xe9";
  Touch(p / "foto_\xe9" / "IMG_\xe9.JPG");
  Touch(p / "foto_\xe9" / "volo_\xe9" / "IMG_2.JPG");
  Touch(p / "note_\xe9.txt");
  const json inv = ScanProjectFolder(p, nullptr, t / "altre_\xe9");
  // The inventory itself keeps the raw byte; only the text made from it is repaired. A plain dump
  // of such a value would throw, because the JSON library refuses invalid UTF-8 by default.
  EXPECT_EQ(inv["folder"], "rilievo_\xe9");
  const json* photos = Folder(inv, "foto_\xe9");
  ASSERT_NE(photos, nullptr);
  EXPECT_EQ((*photos)["files"], 2);
  EXPECT_EQ((*photos)["types"], (json{{".jpg", 2}}));
  EXPECT_EQ((*photos)["subfolders"], json::array({"volo_\xe9"}));
  ASSERT_EQ(inv["rootFiles"].size(), 1u);
  EXPECT_EQ(inv["rootFiles"][0]["name"], "note_\xe9.txt");
  const std::string text = TriageUserText(inv, Catalogue());
  EXPECT_TRUE(base::IsValidUtf8(text));
  EXPECT_NE(text.find("rilievo_\uFFFD"), std::string::npos);
  EXPECT_NE(text.find("volo_\uFFFD"), std::string::npos);
}

TEST(ProjectInventory, ImagesFolderCountsOnlyWhenOutside) {
  TestFolder t;
  const fs::path p = t / "proj";
  Touch(p / "images" / "a.tif");
  Touch(t / "elsewhere" / "b.tif");
  // Three cases leave the entry out: a folder inside the project, the project itself, and a folder
  // that does not exist. Only an existing folder elsewhere is summarised separately.
  EXPECT_FALSE(ScanProjectFolder(p, nullptr, p / "images").contains("imagesFolderOutsideProject"));
  EXPECT_FALSE(ScanProjectFolder(p, nullptr, p).contains("imagesFolderOutsideProject"));
  EXPECT_FALSE(ScanProjectFolder(p, nullptr, t / "missing").contains("imagesFolderOutsideProject"));
  const json inv = ScanProjectFolder(p, nullptr, t / "elsewhere");
  ASSERT_TRUE(inv.contains("imagesFolderOutsideProject"));
  EXPECT_EQ(inv["imagesFolderOutsideProject"]["name"], "elsewhere");
  EXPECT_EQ(inv["imagesFolderOutsideProject"]["files"], 1);
}

TEST(ProjectInventory, EntryBudgetTruncatesLaterSummaries) {
  // The budget is passed by reference and shared by successive calls. The first folder spends all
  // 3 entries on its five files and reports 3; the second finds 0 left, so it reports no files but
  // still carries its name.
  uint64_t budget = 3;
  TestFolder t;
  for (int i = 0; i < 5; ++i) Touch(t / "a" / (std::to_string(i) + ".tif"));
  Touch(t / "b" / "x.tif");
  const json a = SummarizeFolder(t / "a", budget);
  EXPECT_EQ(a["files"], 3);
  EXPECT_EQ(budget, 0u);
  const json b = SummarizeFolder(t / "b", budget);
  EXPECT_EQ(b["files"], 0);
  EXPECT_EQ(b["name"], "b");
}

TEST(ProjectInventory, FingerprintFollowsWhatDecidesTheWork) {
  TestFolder t;
  const fs::path p = t / "proj";
  Touch(p / "images" / "1.tif");
  // Each call scans the folder again with the same block facts, so a difference between two
  // results comes only from what was changed on disk in between.
  auto fp = [&] { return InventoryFingerprint(ScanProjectFolder(p, json{{"orientedImages", 4}}, {})); };
  const std::string first = fp();
  // The fingerprint is 16 lower-case hexadecimal digits, with no prefix or separator.
  EXPECT_EQ(first.size(), 16u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  Touch(p / "images" / "2.tif", 5000);
  EXPECT_EQ(fp(), first) << "more files of a kept type";
  fs::create_directories(p / "empty");
  EXPECT_EQ(fp(), first) << "an empty folder";
  fs::create_directories(p / "holder" / "inner");
  // The folders made here stay on disk, so this value becomes the new baseline: the next check
  // must differ from it, not merely from the first fingerprint.
  const std::string withHolder = fp();
  EXPECT_NE(withHolder, first) << "a folder with only an empty subfolder";
  Touch(p / "more" / "3.jpg");
  EXPECT_NE(fp(), withHolder) << "a folder of images";
  // Both scans see the same folder at this point, so the facts alone, 5 oriented images against 4,
  // have to change the result.
  EXPECT_NE(InventoryFingerprint(ScanProjectFolder(p, json{{"orientedImages", 5}}, {})), fp()) << "block facts";
}

TEST(ProjectTriageAnswer, ReadsOnlyWhatTheProgramOffers) {
  struct Case {
    const char* name;
    std::string answer;
    bool ok;
    std::string error;
  };
  // An error of "*" accepts any non-empty text, for failures whose wording is not fixed here. The
  // reversed braces matter because a search for the first "{" and the last "}" finds both, but in
  // an order that encloses nothing.
  const std::vector<Case> cases = {
      {"prose around", "Here you are: {\"proposals\":[{\"activity\":\"contours\"}]} Bye.", true, ""},
      {"plain prose", "I cannot help with that.", false, "no JSON in the answer"},
      {"braces reversed", "} and {", false, "no JSON in the answer"},
      {"not an object", "{not json}", false, "unreadable JSON in the answer"},
      {"only not_possible", "{\"not_possible\":[{\"activity\":\"contours\",\"why\":\"no cloud\"}]}", false,
       "no valid proposal in the answer"},
      {"wrong type", "{\"summary\":3,\"proposals\":[{\"activity\":\"contours\"}]}", false, "*"},
      {"element not an object", "{\"proposals\":[7]}", false, "*"},
  };
  for (const Case& c : cases) {
    TriageAnalysis a;
    // This mark shows whether a refused answer leaves the caller's analysis alone: it must survive
    // each failing case, including those that fail on a later member after the JSON has been read.
    a.summary = "kept";
    std::string error;
    EXPECT_EQ(ParseTriageAnswer(c.answer, Catalogue(), a, error), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(a.summary, "kept") << c.name;
      if (c.error == "*") {
        EXPECT_FALSE(error.empty()) << c.name;
      } else {
        EXPECT_EQ(error, c.error) << c.name;
      }
    }
  }

  // One answer mixes usable and unusable elements. Of the six choices, the one without a question
  // and Q2 without options are dropped, then the limit of three keeps Q1, Q3 and Q4 and leaves Q5
  // out. An unknown activity and a repeated one are dropped too.
  const std::string answer = R"({"summary":"Two strips.","proposals":[
    {"activity":"stereo_plotting","why":"pairs","products":["map",4],"choices":[
      {"question":"Q1","options":["a","b"],"recommended":"b"},
      {"question":"","options":["a"]},
      {"question":"Q2","options":[]},
      {"question":"Q3","options":["x"],"recommended":"x"},
      {"question":"Q4","options":["y"]},
      {"question":"Q5","options":["z"]}]},
    {"activity":"teleport","why":"?"},
    {"activity":"stereo_plotting","why":"again"},
    {"activity":"dense_dsm_ortho"}],
    "not_possible":[{"activity":"stereo_plotting","why":"x"},{"activity":"contours","why":"no cloud"},
                    {"activity":"fly","why":"y"}],
    "missing_data":["control points",1],"warnings":["ignored"]})";
  TriageAnalysis a;
  std::string error;
  ASSERT_TRUE(ParseTriageAnswer(answer, Catalogue(), a, error)) << error;
  EXPECT_EQ(a.summary, "Two strips.");
  ASSERT_EQ(a.proposals.size(), 2u);
  EXPECT_EQ(a.proposals[0].products, std::vector<std::string>{"map"});
  ASSERT_EQ(a.proposals[0].choices.size(), 3u);
  EXPECT_EQ(a.proposals[0].choices[1].question, "Q3");
  EXPECT_EQ(a.proposals[0].choices[2].question, "Q4");
  EXPECT_EQ(a.proposals[1].activity, "dense_dsm_ortho");
  // Only "contours" remains: "stereo_plotting" is already proposed, so it cannot also be not
  // possible, and "fly" is not in the catalogue. Neither drop adds a warning.
  ASSERT_EQ(a.notPossible.size(), 1u);
  EXPECT_EQ(a.notPossible[0].activity, "contours");
  EXPECT_EQ(a.missingData, std::vector<std::string>{"control points"});
  // The list holds only the parser's own messages, one for each dropped proposal; the "warnings"
  // member sent in the answer is not taken over.
  EXPECT_EQ(a.warnings, (std::vector<std::string>{"dropped the proposal 'teleport': not an activity of the program",
                                                  "dropped the proposal 'stereo_plotting': not an activity of the program"}));
}

TEST(ProjectTriageAnswer, SavedFormRoundTripsAndIsCheckedByFormatOnly) {
  TriageAnalysis a;
  a.summary = "s";
  a.fingerprint = "0123456789abcdef";
  // The activity is in no catalogue on purpose: reading a saved analysis takes no catalogue, so
  // the proposal must come back unchanged.
  a.proposals = {{"unknown_tool", "w", {"p"}, {{"q", {"o1", "o2"}, "o2"}}}};
  a.notPossible = {{"contours", "no cloud"}};
  a.missingData = {"m"};
  a.warnings = {"w1"};
  json saved = WriteTriageAnalysis(a);
  EXPECT_EQ(saved["format"], "qv3d-project-triage");
  EXPECT_EQ(saved["formatVersion"], 1);
  // A different version number must not stop the reading; the "format" text is what decides, as
  // the refusal further down shows.
  saved["formatVersion"] = 7;
  TriageAnalysis back;
  ASSERT_TRUE(ReadTriageAnalysis(saved, back));
  EXPECT_EQ(WriteTriageAnalysis(back).dump(), WriteTriageAnalysis(a).dump());
  back.summary = "untouched";
  json other = saved;
  other["format"] = "something else";
  EXPECT_FALSE(ReadTriageAnalysis(other, back));
  other = saved;
  other["proposals"][0]["why"] = 5;
  EXPECT_FALSE(ReadTriageAnalysis(other, back));
  EXPECT_EQ(back.summary, "untouched");
}

// Any member of the saved form with the wrong type refuses the whole file,
// lists included; elements that are not texts in a list of texts are skipped.
TEST(ProjectTriageAnswer, SavedFormWithAMemberOfTheWrongTypeIsRefused) {
  TriageAnalysis a;
  a.summary = "s";
  a.proposals = {{"contours", "w", {"p"}, {{"q", {"o1", "o2"}, "o2"}}}};
  a.notPossible = {{"accuracy", "no reference"}};
  a.missingData = {"m"};
  a.warnings = {"w1"};
  const json saved = WriteTriageAnalysis(a);
  // Each row replaces one member, addressed by its JSON pointer, in a fresh copy of a valid file.
  // An option that is not a text refuses the file, unlike a product or a missing-data item, which
  // is merely skipped.
  const struct {
    json::json_pointer member;
    json value;
  } wrong[] = {
      {json::json_pointer("/summary"), 3},
      {json::json_pointer("/fingerprint"), json::array()},
      {json::json_pointer("/proposals"), "contours"},
      {json::json_pointer("/not_possible"), "accuracy"},
      {json::json_pointer("/missing_data"), "m"},
      {json::json_pointer("/warnings"), 1},
      {json::json_pointer("/proposals/0"), "contours"},
      {json::json_pointer("/proposals/0/products"), "p"},
      {json::json_pointer("/proposals/0/choices"), json::object()},
      {json::json_pointer("/proposals/0/choices/0/options"), "o1"},
      {json::json_pointer("/proposals/0/choices/0/options/0"), 1},
      {json::json_pointer("/proposals/0/choices/0/recommended"), false},
      {json::json_pointer("/not_possible/0"), 2},
      {json::json_pointer("/not_possible/0/why"), json::object()},
  };
  for (const auto& w : wrong) {
    json other = saved;
    other[w.member] = w.value;
    TriageAnalysis back;
    back.summary = "untouched";
    EXPECT_FALSE(ReadTriageAnalysis(other, back)) << w.member.to_string();
    EXPECT_EQ(back.summary, "untouched") << w.member.to_string();
  }
  json lenient = saved;
  lenient["missing_data"] = json::array({"m", 4, "n"});
  lenient["proposals"][0]["products"] = json::array({7, "p"});
  // An absent list is not an error, in contrast to one of the wrong type: it reads as empty.
  lenient.erase("warnings");
  TriageAnalysis back;
  ASSERT_TRUE(ReadTriageAnalysis(lenient, back));
  EXPECT_EQ(back.missingData, (std::vector<std::string>{"m", "n"}));
  EXPECT_EQ(back.proposals.at(0).products, (std::vector<std::string>{"p"}));
  EXPECT_TRUE(back.warnings.empty());
}

// A service on the loopback address answering with the given content.
std::string ServiceBody(const std::string& content) {
  // The panel takes the assistant's text from choices[0].message.content, so the given content,
  // itself often JSON, travels here as an escaped string inside the outer JSON.
  return json{{"choices", json::array({{{"message", {{"content", content}}}}})}}.dump();
}

// The hooks hold a reference to the server and the pointer to the consent flag, so both must
// outlive the hooks and any panel using them. The reason for a missing route and the transport
// factory stay unset; the panel has to manage with these empty functions.
ProjectTriagePanel::Hooks HooksFor(const LoopbackHttpServer& server, bool* consent) {
  ProjectTriagePanel::Hooks h;
  h.route = [&server] {
    AssistantRoute r;
    r.kind = 1;
    r.url = server.BaseUrl() + "/api/ai/chat";
    r.bearerToken = "tok";
    r.timeoutMs = 5000;
    return r;
  };
  h.hasConsent = [consent] { return *consent; };
  h.giveConsent = [consent] { *consent = true; };
  h.projectFacts = [] { return json{{"oriented", false}}; };
  return h;
}

// Update is what collects a finished job, so waiting without calling it would never end the wait.
// The folder must be the panel's current one, since another would change the project. The empty
// catalogue passed here does not replace the first one: the text export still finds "Contour
// lines" afterwards.
void Settle(ProjectTriagePanel& panel, const fs::path& folder, const ProjectTriagePanel::Hooks& hooks) {
  lumetra::testing::WaitUntil([&] { return !panel.job; }, [&] { panel.Update(folder, nullptr, {}, {}, hooks); },
                              std::chrono::milliseconds(10));
  // An ASSERT inside a helper leaves only the helper, so after a timeout the calling test records
  // the failure but runs on.
  ASSERT_EQ(panel.job, nullptr);
}

TEST(ProjectTriagePanel, AnalysisIsSavedThenCheckedAgainstTheFolder) {
  TestFolder t;
  const fs::path p = t / "proj";
  Touch(p / "images" / "1.tif");
  const std::string answer =
      "Sure. {\"summary\":\"One strip.\",\"proposals\":[{\"activity\":\"contours\",\"why\":\"cloud\","
      "\"choices\":[{\"question\":\"Interval?\",\"options\":[\"1 m\",\"2 m\"],\"recommended\":\"2 m\"}]},"
      "{\"activity\":\"nope\"}]}";
  LoopbackHttpServer server([&](const HttpRequestSeen&) { return HttpAnswer(200, ServiceBody(answer)); });
  bool consent = false;
  const auto hooks = HooksFor(server, &consent);

  ProjectTriagePanel panel;
  // The window opens for the new project even though no job may start yet, because consent is
  // still missing.
  panel.Update(p, json{{"oriented", false}}, {}, Catalogue(), hooks);
  EXPECT_TRUE(panel.open);
  EXPECT_EQ(panel.job, nullptr) << "nothing is sent without consent";
  consent = true;
  panel.StartJob(true, hooks);
  ASSERT_NE(panel.job, nullptr);
  Settle(panel, p, hooks);
  ASSERT_TRUE(panel.hasAnalysis) << panel.errorText;
  ASSERT_EQ(server.Requests().size(), 1u);
  const HttpRequestSeen seen = server.Requests()[0];
  EXPECT_NE(seen.head.find("Authorization: Bearer tok"), std::string::npos);
  const json body = json::parse(seen.body);
  EXPECT_EQ(body["max_tokens"], 4000);
  EXPECT_EQ(body["qv3d"], (json{{"feature", "project-triage"}, {"product", "lumetra"}}));
  // A search backwards from position 0 can only match at the start, so this checks the prefix
  // without scanning the whole message.
  EXPECT_EQ(body["messages"][1]["content"].get<std::string>().rfind("INVENTORY\n", 0), 0u);
  // The answer is kept as it came, with the prose before the JSON, while the analysis file holds
  // only what was parsed from it.
  EXPECT_EQ(ReadWholeFile(TriageRawAnswerPath(p)), answer);
  const json saved = json::parse(ReadWholeFile(TriageAnalysisPath(p)));
  EXPECT_EQ(saved["warnings"].size(), 1u);
  EXPECT_EQ(saved["fingerprint"], panel.analysis.fingerprint);
  // The preselected option is the index of the recommended text: "2 m" is the second of the two,
  // hence 1.
  EXPECT_EQ(panel.chosen, (std::vector<std::vector<int>>{{1}}));

  // The text export marks the option picked in the window.
  panel.chosen[0][0] = 0;
  const std::string text = panel.ComposeText();
  EXPECT_NE(text.find("== Contour lines ==\ncloud\nInterval?\n  (x) 1 m\n  ( ) 2 m\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("nope"), std::string::npos) << "warnings are not exported";
  std::string error;
  ASSERT_TRUE(panel.SaveAsText(t / "out.txt", &error));
  const std::string file = ReadWholeFile(t / "out.txt");
  // The saved file differs from the composed text in form: it starts with the UTF-8 byte order
  // mark and its lines end in a carriage return and a line feed.
  EXPECT_EQ(file.rfind("\xEF\xBB\xBFLumetra - ", 0), 0u);
  EXPECT_NE(file.find("(x) 1 m\r\n"), std::string::npos);
  // A regular file stands where the target's folder would have to be, so the write fails on any
  // system; the error text is then just the path.
  Touch(t / "a_file");
  EXPECT_FALSE(panel.SaveAsText(t / "a_file" / "a.txt", &error));
  EXPECT_EQ(error, (t / "a_file" / "a.txt").string());
  // A file chosen under a name that is not UTF-8 text is saved and named in the message.
  Win32FileDialogDeferredResult chosen;
  chosen.kind = 1;
  chosen.path = t / "r\xE9sum\xE9.txt";
  panel.OnSaveTextChosen(chosen);
  EXPECT_EQ(ReadWholeFile(*chosen.path), file);
  // Only the letters between the two raw bytes are looked for, so the check holds however those
  // bytes are shown in the message.
  EXPECT_NE(panel.saveMessage.find("sum"), std::string::npos) << panel.saveMessage;
  chosen.path = t / "a_file" / "r\xE9sum\xE9.txt";
  panel.OnSaveTextChosen(chosen);
  EXPECT_NE(panel.saveMessage.find("a_file"), std::string::npos) << panel.saveMessage;

  // Opening the proposal writes its choices beside those of other activities.
  WriteWholeFile(TriageChoicesPath(p), "{\"accuracy\":{\"a\":\"b\"},\"contours\":{\"old\":\"x\"}}");
  // The activity's entry is replaced as a whole, so the "old" answer disappears, while "accuracy"
  // is left as it was. The value written is "1 m", the option picked above, not the recommended
  // one.
  EXPECT_EQ(panel.OpenProposal(0), "contours");
  EXPECT_EQ(json::parse(ReadWholeFile(TriageChoicesPath(p))),
            (json{{"accuracy", {{"a", "b"}}}, {"contours", {{"Interval?", "1 m"}}}}));
  // Valid JSON that is not an object cannot hold entries by activity, so the file is started anew
  // instead of the opening failing.
  WriteWholeFile(TriageChoicesPath(p), "[1,2]");
  panel.OpenProposal(0);
  EXPECT_EQ(json::parse(ReadWholeFile(TriageChoicesPath(p))), (json{{"contours", {{"Interval?", "1 m"}}}}));

  // Reopening: the saved analysis is shown and only checked.
  ProjectTriagePanel again;
  // With a saved analysis, Update starts a job by itself, but only the check that scans the folder
  // and compares fingerprints. It needs no request, which the final count of one confirms.
  again.Update(p, nullptr, {}, Catalogue(), hooks);
  ASSERT_TRUE(again.hasAnalysis);
  ASSERT_NE(again.job, nullptr);
  EXPECT_FALSE(again.job->isAnalysis);
  Settle(again, p, hooks);
  EXPECT_FALSE(again.stale);
  Touch(p / "new_images" / "1.jpg");
  ProjectTriagePanel third;
  third.Update(p, nullptr, {}, Catalogue(), hooks);
  Settle(third, p, hooks);
  EXPECT_TRUE(third.stale);
  EXPECT_EQ(server.Requests().size(), 1u) << "checks send nothing";
}

TEST(ProjectTriagePanel, FailuresKeepThePreviousAnalysis) {
  TestFolder t;
  const fs::path p = t / "proj";
  fs::create_directories(p);
  // The server's handler reads both variables by reference for each request. They are changed only
  // after Settle has seen the job end, so no request is under way at that moment.
  int status = 500;
  std::string content = "I only talk prose.";
  LoopbackHttpServer server([&](const HttpRequestSeen&) {
    return status == 200 ? HttpAnswer(200, ServiceBody(content))
                         : HttpAnswer(status, "{\"error\":{\"message\":\"secret internals\"}}");
  });
  bool consent = true;
  auto hooks = HooksFor(server, &consent);
  ProjectTriagePanel panel;
  // No StartJob is needed here: with consent given and no saved analysis, the first Update begins
  // the analysis itself.
  panel.Update(p, nullptr, {}, Catalogue(), hooks);
  Settle(panel, p, hooks);
  EXPECT_FALSE(panel.hasAnalysis);
  EXPECT_NE(panel.errorText.find("500"), std::string::npos) << panel.errorText;
  // The status number reaches the user, but the message in the service's error body must not.
  EXPECT_EQ(panel.errorText.find("secret"), std::string::npos);
  EXPECT_FALSE(fs::exists(TriageAnalysisPath(p)));

  status = 200;
  panel.StartJob(true, hooks);
  Settle(panel, p, hooks);
  EXPECT_FALSE(panel.hasAnalysis);
  EXPECT_NE(panel.errorText.find("no JSON in the answer"), std::string::npos) << panel.errorText;
  // The unusable answer is still written to the raw file, although no analysis file appears.
  EXPECT_EQ(ReadWholeFile(TriageRawAnswerPath(p)), content);
  EXPECT_FALSE(fs::exists(TriageAnalysisPath(p)));

  content = "{\"proposals\":[{\"activity\":\"accuracy\"}]}";
  panel.StartJob(true, hooks);
  Settle(panel, p, hooks);
  ASSERT_TRUE(panel.hasAnalysis);
  status = 503;
  panel.StartJob(true, hooks);
  Settle(panel, p, hooks);
  EXPECT_TRUE(panel.hasAnalysis) << "a failed re-analysis keeps the analysis";
  EXPECT_FALSE(panel.errorText.empty());

  // No route: no job, the reason shown.
  hooks.route = [] { return AssistantRoute(); };
  panel.errorText.clear();
  panel.StartJob(true, hooks);
  EXPECT_EQ(panel.job, nullptr);
  EXPECT_FALSE(panel.errorText.empty());

  // A service that is not there.
  hooks.route = [] {
    AssistantRoute r;
    r.kind = 1;
    r.url = "http://127.0.0.1:1/api/ai/chat";
    r.timeoutMs = 2000;
    return r;
  };
  panel.StartJob(true, hooks);
  Settle(panel, p, hooks);
  EXPECT_NE(panel.errorText.find("could not be reached"), std::string::npos) << panel.errorText;

  // An unreadable saved analysis leaves the panel without one.
  WriteWholeFile(TriageAnalysisPath(p), "{\"format\":\"other\"}");
  ProjectTriagePanel fresh;
  // Without consent no new analysis can start, so the state checked next comes from the unreadable
  // file alone.
  consent = false;
  fresh.Update(p, nullptr, {}, Catalogue(), hooks);
  EXPECT_FALSE(fresh.hasAnalysis);
  std::string error;
  EXPECT_FALSE(fresh.SaveAsText(t / "x.txt", &error));
  EXPECT_FALSE(error.empty());
  // Closing the project empties the panel.
  fresh.Update({}, nullptr, {}, {}, hooks);
  EXPECT_FALSE(fresh.open);
  EXPECT_TRUE(fresh.folder.empty());
}

// A saved analysis far larger than the program writes, as a project made
// elsewhere may hold, is refused before it is read, and so is a choices file:
// the panel holds no analysis and the choices are written anew.
TEST(ProjectTriagePanel, OversizedTriageFilesAreRefusedBeforeReading) {
  TestFolder t;
  const fs::path p = t / "proj";
  const std::string saved =
      "{\"format\":\"qv3d-project-triage\",\"proposals\":[{\"activity\":\"accuracy\"}]}";
  fs::create_directories(TriageAnalysisPath(p).parent_path());
  WriteWholeFile(TriageAnalysisPath(p).string() + ".small", saved);
  // Trailing spaces are valid JSON, so the padding of 17 MiB leaves the content correct and only
  // the size can cause the refusal.
  WriteWholeFile(TriageAnalysisPath(p), saved + std::string(17u << 20, ' '));
  WriteWholeFile(TriageChoicesPath(p), "{\"contours\":{}}" + std::string(17u << 20, ' '));
  ProjectTriagePanel::Hooks hooks;
  ProjectTriagePanel panel;
  panel.Update(p, nullptr, {}, Catalogue(), hooks);
  EXPECT_FALSE(panel.hasAnalysis);
  // The same analysis of a sensible size is read.
  fs::rename(TriageAnalysisPath(p).string() + ".small", TriageAnalysisPath(p));
  ProjectTriagePanel again;
  again.Update(p, nullptr, {}, Catalogue(), hooks);
  ASSERT_TRUE(again.hasAnalysis);
  EXPECT_EQ(again.OpenProposal(0), "accuracy");
  const json choices = json::parse(ReadWholeFile(TriageChoicesPath(p)));
  // A proposal without choices still writes its entry, as an empty object. "contours" is gone
  // because the oversized choices file was not read and so could not be merged.
  EXPECT_EQ(choices, json({{"accuracy", json::object()}}));
}

TEST(ProjectTriagePanel, RequestNamesTheProductOfTheRoute) {
  TestFolder t;
  const fs::path p = t / "proj";
  fs::create_directories(p);
  // This answer has no proposals and would be refused; the test looks only at the request that was
  // sent.
  LoopbackHttpServer server([](const HttpRequestSeen&) { return HttpAnswer(200, ServiceBody("{\"summary\":\"s\"}")); });
  bool consent = true;
  auto hooks = HooksFor(server, &consent);
  // The original function is copied first, because a replacement calling hooks.route would call
  // itself without end.
  const auto serviceRoute = hooks.route;
  hooks.route = [serviceRoute] {
    AssistantRoute r = serviceRoute();
    r.product = "lumetra-dev";
    return r;
  };
  ProjectTriagePanel panel;
  panel.Update(p, nullptr, {}, Catalogue(), hooks);
  Settle(panel, p, hooks);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(json::parse(server.Requests()[0].body)["qv3d"],
            (json{{"feature", "project-triage"}, {"product", "lumetra-dev"}}));
}

// The window of a saved analysis: the option clicked is the one written when
// the proposal is opened, which closes the window and names the activity; an
// activity that cannot start now has no button.
TEST(ProjectTriagePanel, TheWindowOpensAProposalWithTheOptionsClicked) {
  // The language is fixed before anything is drawn, since the window title and the button ids
  // below are built from translated texts.
  SetUiLanguage("en");
  TestFolder t;
  const fs::path p = t / "proj";
  TriageAnalysis saved;
  saved.summary = "One strip.";
  saved.proposals = {{"contours", "cloud", {"lines"}, {{"Interval?", {"1 m", "2 m"}, "2 m"}}},
                     {"accuracy", "points", {}, {}}};
  fs::create_directories(TriageAnalysisPath(p).parent_path());
  WriteWholeFile(TriageAnalysisPath(p), WriteTriageAnalysis(saved).dump());
  ProjectTriagePanel panel;
  panel.Update(p, nullptr, {}, Catalogue(), {});
  ASSERT_TRUE(panel.hasAnalysis);
  EXPECT_EQ(panel.chosen, (std::vector<std::vector<int>>{{1}, {}}));

  ImGuiTestContext ui;
  std::string started;
  const auto draw = [&] {
    // Draw returns the id only in the frame of the click, and the helpers may draw further frames,
    // so an empty result must not overwrite it.
    const std::string id = panel.Draw({"contours"}, {}, {});
    if (!id.empty()) started = id;
  };
  const std::string title = std::string(Translate("lmtr.triage.title")) + "###ProjectTriage";
  // ImGui creates a window when it is first drawn, so one frame has to run before the window can
  // be looked up by name.
  ui.Frame(draw);
  ImGuiWindow* window = ImGui::FindWindowByName(title.c_str());
  ASSERT_NE(window, nullptr);
  // These hashes repeat ImGui's id stack as the window builds it: proposal index, choice index,
  // option index, then the label. A change to that nesting in Draw must be made here as well, or
  // the items are no longer found.
  const auto inProposal = [window](int proposal) {
    return ImHashData(&proposal, sizeof proposal, window->ID);
  };
  const auto optionId = [&](int proposal, int choice, int option, const char* label) {
    ImGuiID id = inProposal(proposal);
    id = ImHashData(&choice, sizeof choice, id);
    id = ImHashData(&option, sizeof option, id);
    return ImHashStr(label, 0, id);
  };
  const ImVec2 metre = ui.FindItemById(title.c_str(), optionId(0, 0, 0, "1 m"), draw);
  ASSERT_GE(metre.x, 0.0f) << "the first option of the proposal";
  ui.Click(metre, draw);
  EXPECT_EQ(panel.chosen[0][0], 0);
  const ImVec2 open = ui.FindItemById(title.c_str(), ImHashStr(Translate("lmtr.triage.open"), 0, inProposal(0)), draw);
  ASSERT_GE(open.x, 0.0f);
  // An x of -1 means that no such item was found. The list given to Draw holds only "contours", so
  // the second proposal gets no button; this is checked before the click below, which closes the
  // window.
  EXPECT_EQ(ui.FindItemById(title.c_str(), ImHashStr(Translate("lmtr.triage.open"), 0, inProposal(1)), draw).x, -1.0f)
      << "accuracy cannot start now";
  ui.Click(open, draw);
  EXPECT_EQ(started, "contours");
  EXPECT_FALSE(panel.open);
  EXPECT_EQ(json::parse(ReadWholeFile(TriageChoicesPath(p))), (json{{"contours", {{"Interval?", "1 m"}}}}));
}

TEST(ProjectTriagePanel, SameFolderIgnoresSeparatorSpelling) {
  // The trailing separator matters: std::filesystem's normal form keeps it, so comparing
  // normalised paths alone would call these two different.
  EXPECT_TRUE(SameFolder("/a/b", "/a//b/"));
  EXPECT_TRUE(SameFolder("/a/./b", "/a/b"));
  EXPECT_FALSE(SameFolder("/a/b", "/a/c"));
  // An empty path equals only another empty one, so having no project never matches a real folder.
  EXPECT_FALSE(SameFolder("", "/a"));
  EXPECT_TRUE(SameFolder("", ""));
}

}  // namespace
}  // namespace lumetra
