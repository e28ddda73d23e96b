/*
 * Tries the table scenario's pieces one by one, without the application's window: the customer's
 * table made from a BINGO file, the check that reads a written file back, the search for the last
 * tool result and the scripted assistant. The file tests build their inputs in a TestFolder and
 * compare whole files or pieces of the log. The assistant's answers depend on how many requests
 * came before, so those tests post in a fixed order. The log file and the interface language
 * belong to the whole program and are closed or set back after use.
 */
#include "app/selftest/smoke_eo_table_scenario.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "app/assistant/assistant_transport.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "tests/support/test_folder.h"

namespace lumetra::selftest {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Only "ORIA" rows with seven words after the keyword become rows, their
// numbers with a decimal comma and the words after the eighth left out.
TEST(EoTableScenario, CustomerTableFromTheBingoFile) {
  TestFolder folder;
  const fs::path bingo = folder.path() / "eo.dat";
  // Line by line: a comment, a full row with one word too many, a keyword in lower case, a row one
  // value short, a longer keyword that merely starts alike, and a row indented by a tab. The
  // second and the last count, hence the two rows expected.
  std::ofstream(bingo) << "* header\n"
                          "ORIA  h50_0094_fot_054-02663  538512.253  4712345.678  2150.125  0.12  -0.23  99.87  CAM\n"
                          "oria a 1 2 3 4 5 6\n"
                          "ORIA b 1.5 2 3 4 5\n"
                          "ORIAX c 1 2 3 4 5 6\n"
                          "\tORIA d 1 2 3 4 5 6.5\n";
  SmokeEoTableScenario scenario(folder.path() / "work", folder.path() / "cam.bcc", bingo, folder.path() / "images");
  ASSERT_TRUE(scenario.WriteCustomerTable());
  EXPECT_EQ(scenario.ExpectedRows(), 2);
  EXPECT_EQ(scenario.CustomerTable(), folder.path() / "work" / "cliente" / "orientamenti_volo.txt");
  // The whole text is compared, so the title, the empty line and the heading count too. The digits
  // are carried over without rounding or padding: 6.5 becomes 6,5 and 1 stays 1.
  EXPECT_EQ(ReadWholeFile(scenario.CustomerTable()),
            "Volo PNOA 2020 - orientamenti esterni consegnati dal fornitore\n\n"
            "Foto;Est;Nord;Quota;Phi;Omega;Kappa\n"
            "h50_0094_fot_054-02663;538512,253;4712345,678;2150,125;0,12;-0,23;99,87\n"
            "d;1;2;3;4;5;6,5\n");

  // Without a row the table keeps its header lines; without the file nothing is written.
  std::ofstream(bingo, std::ios::trunc) << "oria a 1 2 3 4 5 6\n";
  // The same scenario writes a second time over its first table. The two earlier rows must be
  // gone, so the file is replaced and not added to.
  EXPECT_FALSE(scenario.WriteCustomerTable());
  EXPECT_EQ(ReadWholeFile(scenario.CustomerTable()),
            "Volo PNOA 2020 - orientamenti esterni consegnati dal fornitore\n\nFoto;Est;Nord;Quota;Phi;Omega;Kappa\n");
  SmokeEoTableScenario missing(folder.path() / "other", folder.path() / "cam.bcc", folder.path() / "none.dat",
                               folder.path() / "images");
  EXPECT_FALSE(missing.WriteCustomerTable());
  // Not even the work folder may appear: an unreadable BINGO file has to be noticed before any
  // folder is made.
  EXPECT_FALSE(fs::exists(folder.path() / "other"));
}

// The read-back check against the BINGO file: the file as the tool writes it
// (two blanks, the images' extension) passes; an image gone from the folder, a
// centre 1 mm off or no file at all each fail it, with the reason in the line.
TEST(EoTableScenario, WrittenFileReadBackAgainstTheBingoFile) {
  // Name and values are kept apart because the written file adds ".tif" to the name and may change
  // the easting, while the BINGO file keeps both as they stand here.
  const char* rows[3][2] = {{"h50_0094_fot_054-02663", "538512.253  4712345.678  2150.125  0.1234  -0.2345  99.8765"},
                            {"h50_0094_fot_054-02664", "538912.5  4712350.25  2151.5  0.2  0.1  100.25"},
                            {"h50_0094_fot_054-02665", "539312.75  4712355.5  2149.75  -0.05  0.15  99.5"}};
  struct Case {
    const char* name;
    bool imageMissing;
    const char* firstCentre;  // the first row's easting in the written file; null: no file
    int failed;
    const char* line;
  };
  // Each failing case disturbs one thing, and the expected piece of the line shows that the other
  // figures hold. With an image deleted the match stays 3/3 and only the count of files drops to
  // 2; 538512.254 against 538512.253 gives 1.0e-03 m.
  const Case cases[] = {
      {"as the tool writes it", false, "538512.253", 0,
       "; 3/3 images, 3 with their file, centres 0.0e+00 m, rotations 0.0e+00): PASS"},
      {"an image gone from the folder", true, "538512.253", 1, "; 3/3 images, 2 with their file, "},
      {"a centre 1 mm off", false, "538512.254", 1, "; 3/3 images, 3 with their file, centres 1.0e-03 m, "},
      {"no written file", false, nullptr, 1, "[smoke-eo-table] the file written read by the import ("},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case, so that an image or a written file left by one case cannot
    // change the result of the next.
    TestFolder folder;
    const fs::path images = folder.path() / "images", camera = folder.path() / "cam.bcc";
    const fs::path bingo = folder.path() / "eo.dat", written = folder.path() / "orientamenti_volo_lumetra.txt";
    fs::create_directories(images);
    WriteWholeFile(camera, "w  4000\nh  3000\nps  0.005\nc  50\nppx  2000\nppy  1500\n");
    std::string table = "* BINGO exterior orientations\n", out;
    for (const auto& row : rows) {
      table += std::string("ORIA ") + row[0] + " " + row[1] + "\n";
      std::string values = row[1];
      // The row is picked by its address, which works because the loop holds references into the
      // array. The new easting must be as long as the old one, since it overwrites that many
      // characters and the rest of the row has to stay.
      if (c.firstCentre && &row == &rows[0]) values.replace(0, std::strlen(c.firstCentre), c.firstCentre);
      out += std::string("ORIA  ") + row[0] + ".tif  " + values + "\n";
      if (!(c.imageMissing && &row == &rows[1])) WriteWholeFile(images / (std::string(row[0]) + ".tif"), "x");
    }
    WriteWholeFile(bingo, table);
    // For the null case the path is still passed on, but nothing exists there.
    if (c.firstCentre) WriteWholeFile(written, out);

    SmokeEoTableScenario scenario(folder.path() / "work", camera, bingo, images);
    ASSERT_TRUE(scenario.WriteCustomerTable()) << c.name;
    const fs::path log = folder.path() / "log.txt";
    // FailedChecks gives only a number; the measured figures stand in the log line alone. The log
    // is closed before it is read, so that the line is in the file.
    OpenLogFile(log);
    scenario.CheckWrittenFile(written);
    CloseLogFile();
    EXPECT_EQ(scenario.FailedChecks(), c.failed) << c.name;
    EXPECT_NE(ReadWholeFile(log).find(c.line), std::string::npos) << c.name << "\n" << ReadWholeFile(log);
  }
}

TEST(EoTableScenario, LastToolResultOfARequest) {
  const auto request = [](const json& messages) { return json{{"messages", messages}}.dump(); };
  const json first = {{"role", "user"},
                      {"content", json::array({{{"type", "tool_result"}, {"content", "{\"rows_read\":3}"}}})}};
  // The text block is valid JSON as well, so a search that took whatever parses could stop at it;
  // the block's type has to decide.
  const json later = {{"role", "user"},
                      {"content", json::array({{{"type", "text"}, {"text", "{}"}},
                                               {{"type", "tool_result"}, {"content", "{\"rows_read\":5}"}}})}};
  const json fromAssistant = {{"role", "assistant"},
                              {"content", json::array({{{"type", "tool_result"}, {"content", "{\"rows_read\":9}"}}})}};
  const json noJson = {{"role", "user"}, {"content", json::array({{{"type", "tool_result"}, {"content", "oops"}}})}};
  // Each message carries its own number, which tells the one chosen: 5 is the last from the user,
  // and the 9 that follows is passed over for its role.
  EXPECT_EQ(LastToolResult(request(json::array({first, later, fromAssistant}))), json({{"rows_read", 5}}));
  EXPECT_EQ(LastToolResult(request(json::array({first}))), json({{"rows_read", 3}}));
  // A last result that cannot be parsed gives null and does not fall back to the earlier one with
  // 3 rows.
  EXPECT_TRUE(LastToolResult(request(json::array({first, noJson}))).is_null());
  EXPECT_TRUE(LastToolResult(request(json::array())).is_null());
  EXPECT_TRUE(LastToolResult("{\"model\":1}").is_null());
  EXPECT_TRUE(LastToolResult("not json").is_null());
}

// The four answers in order: the preview call, its report from the tool's
// result, the writing call, then the done message for every later request.
TEST(EoTableScenario, ScriptedAssistantAnswersInOrder) {
  auto script = std::make_shared<EoTableScript>();
  const json input = {{"source", "import_window"}, {"write", false}};
  std::unique_ptr<IAssistantTransport> transport = MakeEoTableTransport(script, input);
  // The answer follows from the count of requests, so the calls of this helper cannot be
  // reordered.
  const auto post = [&](const std::string& body) {
    const PostResult r = transport->Post("https://x.invalid", {}, body, 1000);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, 200);
    return json::parse(r.body);
  };
  const json call = post("{\"tools\":[{\"name\":\"prepare_orientation_file\"}]}");
  EXPECT_TRUE(script->toolOffered);
  EXPECT_EQ(call["stop_reason"], "tool_use");
  EXPECT_EQ(call["content"][0]["id"], "tu_eo_1");
  EXPECT_EQ(call["content"][0]["name"], "prepare_orientation_file");
  EXPECT_EQ(call["content"][0]["input"]["write"], false);
  EXPECT_EQ(call["usage"]["input_tokens"], 2000);

  // The count of images found is left out on purpose: it must come back as -1, which keeps "not
  // told" apart from "none found".
  const json result = {{"rows_read", 3}, {"first_rows_written", json::array({"ORIA  a.tif  1  2  3"})}};
  const json report =
      post(json{{"messages", json::array({{{"role", "user"},
                                           {"content", json::array({{{"type", "tool_result"},
                                                                     {"content", result.dump()}}})}}})}}
               .dump());
  EXPECT_EQ(script->rowsRead, 3);
  EXPECT_EQ(script->namesFound, -1);
  EXPECT_EQ(script->firstRowWritten, "ORIA  a.tif  1  2  3");
  EXPECT_EQ(report["stop_reason"], "end_turn");
  const std::string text = report["content"][0]["text"];
  EXPECT_NE(text.find("3 rows, -1 images found"), std::string::npos) << text;
  EXPECT_NE(text.find(":\nORIA  a.tif  1  2  3\n"), std::string::npos) << text;

  // The id carries the number of the request, 3 and not 2, because the report in between was a
  // request too. The input now says "write" true although the template says false.
  const json write = post("{}");
  EXPECT_EQ(write["content"][0]["id"], "tu_eo_3");
  EXPECT_EQ(write["content"][0]["input"]["write"], true);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(post("{}")["content"][0]["text"].get<std::string>().rfind("Done: the file is in the project", 0), 0u);
  EXPECT_EQ(script->requestCount, 5);

  // A first request that does not name the tool leaves it not offered.
  auto other = std::make_shared<EoTableScript>();
  // The tool's name as bare text is not enough: the body is no JSON and holds no list of tools.
  MakeEoTableTransport(other, input)->Post("", {}, "prepare_orientation_file", 0);
  EXPECT_FALSE(other->toolOffered);
}

// The preview report and the done message are Italian when the interface speaks
// Italian and English in every other language.
TEST(EoTableScenario, ScriptedAnswersFollowTheInterfaceLanguage) {
  struct Case {
    const char* language;
    const char* reportStart;
    const char* doneStart;
  };
  const Case cases[] = {
      {"it", "Ho letto la tua tabella: -1 righe, -1 immagini", "Fatto: il file è nel progetto"},
      {"en", "I read your table: -1 rows, -1 images", "Done: the file is in the project"},
      {"fr", "I read your table: -1 rows, -1 images", "Done: the file is in the project"},
      {"pt", "I read your table: -1 rows, -1 images", "Done: the file is in the project"},
  };
  const json input = {{"write", false}};
  const auto text = [](const PostResult& r) { return json::parse(r.body)["content"][0]["text"].get<std::string>(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SetUiLanguage(c.language);
    auto script = std::make_shared<EoTableScript>();
    std::unique_ptr<IAssistantTransport> transport = MakeEoTableTransport(script, input);
    // The first and the third answer are tool calls without a text, so they are only stepped over
    // to reach the report and the done message.
    transport->Post("", {}, "{}", 0);
    // This body holds no tool result, which is why both counts in the expected report are -1.
    const std::string report = text(transport->Post("", {}, "not json", 0));
    EXPECT_EQ(report.rfind(c.reportStart, 0), 0u) << report;
    // No row was read: the two line feeds enclose an empty line.
    EXPECT_NE(report.find(":\n\n"), std::string::npos) << report;
    transport->Post("", {}, "{}", 0);
    const std::string done = text(transport->Post("", {}, "{}", 0));
    EXPECT_EQ(done.rfind(c.doneStart, 0), 0u) << done;
  }
  // The language outlives this test, so tests that run later would otherwise get the last one of
  // the table.
  SetUiLanguage("en");
}

}  // namespace
}  // namespace lumetra::selftest
