#include "app/selftest/smoke_eo_table_scenario.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/assistant/assistant_transport.h"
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
  EXPECT_EQ(ReadWholeFile(scenario.CustomerTable()),
            "Volo PNOA 2020 - orientamenti esterni consegnati dal fornitore\n\n"
            "Foto;Est;Nord;Quota;Phi;Omega;Kappa\n"
            "h50_0094_fot_054-02663;538512,253;4712345,678;2150,125;0,12;-0,23;99,87\n"
            "d;1;2;3;4;5;6,5\n");

  // Without a row the table keeps its header lines; without the file nothing is written.
  std::ofstream(bingo, std::ios::trunc) << "oria a 1 2 3 4 5 6\n";
  EXPECT_FALSE(scenario.WriteCustomerTable());
  EXPECT_EQ(ReadWholeFile(scenario.CustomerTable()),
            "Volo PNOA 2020 - orientamenti esterni consegnati dal fornitore\n\nFoto;Est;Nord;Quota;Phi;Omega;Kappa\n");
  SmokeEoTableScenario missing(folder.path() / "other", folder.path() / "cam.bcc", folder.path() / "none.dat",
                               folder.path() / "images");
  EXPECT_FALSE(missing.WriteCustomerTable());
  EXPECT_FALSE(fs::exists(folder.path() / "other"));
}

TEST(EoTableScenario, LastToolResultOfARequest) {
  const auto request = [](const json& messages) { return json{{"messages", messages}}.dump(); };
  const json first = {{"role", "user"},
                      {"content", json::array({{{"type", "tool_result"}, {"content", "{\"rows_read\":3}"}}})}};
  const json later = {{"role", "user"},
                      {"content", json::array({{{"type", "text"}, {"text", "{}"}},
                                               {{"type", "tool_result"}, {"content", "{\"rows_read\":5}"}}})}};
  const json fromAssistant = {{"role", "assistant"},
                              {"content", json::array({{{"type", "tool_result"}, {"content", "{\"rows_read\":9}"}}})}};
  const json noJson = {{"role", "user"}, {"content", json::array({{{"type", "tool_result"}, {"content", "oops"}}})}};
  EXPECT_EQ(LastToolResult(request(json::array({first, later, fromAssistant}))), json({{"rows_read", 5}}));
  EXPECT_EQ(LastToolResult(request(json::array({first}))), json({{"rows_read", 3}}));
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

  const json write = post("{}");
  EXPECT_EQ(write["content"][0]["id"], "tu_eo_3");
  EXPECT_EQ(write["content"][0]["input"]["write"], true);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(post("{}")["content"][0]["text"].get<std::string>().rfind("Done: the file is in the project", 0), 0u);
  EXPECT_EQ(script->requestCount, 5);

  // A first request that does not name the tool leaves it not offered.
  auto other = std::make_shared<EoTableScript>();
  MakeEoTableTransport(other, input)->Post("", {}, "prepare_orientation_file", 0);
  EXPECT_FALSE(other->toolOffered);
}

}  // namespace
}  // namespace lumetra::selftest
