/*
 * Drives the tool as the assistant would, with JSON arguments and JSON answers, on real files in a
 * temporary folder. The fixture plays the host: its callbacks hand out the messages, window fields
 * and project that each test sets, and record what the tool puts into the import window. The tests
 * cover preview followed by write, the refusals and path permissions, the BINGO order with the
 * message length limit, and the comparison of names with an images folder. Checks of the form
 * rfind(text, 0) == 0 mean "starts with".
 */
#include "app/assistant/orientation_table_tool.h"

#include <gtest/gtest.h>

#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A customer's table: two title lines, a header, decimal comma, radians.
const char* const kTable =
    "Flight 12 - exterior orientations\n"
    "\n"
    "Photo;East;North;H;Om;Ph;Ka\n"
    "IMG_001;583412,25;4912001,5;1520,2;0,01;-0,02;1,5\n"
    "IMG_002;583512,25;4912001,5;1521,2;0,3;0,02;1,5\n";

// A complete call that fits kTable; tests change single fields so that a refusal can be put down
// to that field alone. Paths and camera are empty, so no permission is needed for them.
json Input(const std::string& source, bool write = false) {
  return {{"source", source}, {"source_file", ""}, {"first_row_starts_with", "IMG_001"}, {"decimal_comma", true},
          {"name_column", 1}, {"x_column", 2}, {"y_column", 3}, {"z_column", 4}, {"omega_column", 5},
          {"phi_column", 6}, {"kappa_column", 7}, {"angle_unit", "radians"}, {"rotation_order", "omega_phi_kappa"},
          {"images_folder", ""}, {"camera", {{"bcc_file", ""}, {"focal_mm", 0}, {"pixel_um", 0}}},
          {"heights", "above_sea"}, {"crs", "EPSG:32632"}, {"write", write}};
}

// The callbacks capture the fixture and read its members at each call, so a test can change
// messages, window or project between two runs without setting them up again.
class OrientationToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The project is a subfolder of the test folder, which leaves room beside it for files that
    // count as outside the project.
    project_ = dir_ / "project";
    fs::create_directories(project_);
    // An empty path is how the host says that no project is open.
    callbacks_.projectFolder = [this] { return projectOpen_ ? project_ : fs::path(); };
    callbacks_.askedQuestions = [this] { return questions_; };
    callbacks_.importFields = [this] { return window_; };
    callbacks_.fillImport = [this](const fs::path& p, const ImportOpkFields& f) {
      filledProject_ = p;
      filled_ = f;
    };
  }
  HostToolResult Run(const json& input) {
    return RunOrientationTableTool(callbacks_, kOrientationToolName, input.dump());
  }
  TestFolder dir_;
  fs::path project_;
  bool projectOpen_ = true;
  std::vector<std::string> questions_;
  ImportOpkFields window_;
  AssistantHostCallbacks callbacks_;
  fs::path filledProject_;
  ImportOpkFields filled_;
};

TEST_F(OrientationToolTest, PreviewThenWriteFromThePastedRows) {
  // Both messages contain IMG_001, but only the later one has a third row, so the row count shows
  // which message was used.
  questions_ = {std::string("older: ") + kTable, std::string("newer: ") + kTable + "IMG_003;1;2;3;0;0;0\n"};
  const HostToolResult preview = Run(Input("conversation"));
  ASSERT_TRUE(preview.ok) << preview.content;
  const json p = json::parse(preview.content);
  EXPECT_EQ(p["rows_read"], 3);  // the newer message
  EXPECT_EQ(p["angles_written_in"], "degrees");
  EXPECT_EQ(p["format_written"], "id;X;Y;Z;Omega;Phi;Kappa, degrees");
  EXPECT_EQ(p["images_folder"], "not given: names not checked");
  EXPECT_FALSE(p.contains("names_found"));
  EXPECT_TRUE(p.contains("next"));
  const auto warnings = p["warnings"].get<std::vector<std::string>>();
  ASSERT_FALSE(warnings.empty());
  // The steepest angle is omega 0.3 rad, about 17.2 degrees, which is over 15. It comes first
  // because the message is shorter than the field limit and adds no warning before it.
  EXPECT_EQ(warnings[0].rfind("omega or phi beyond 15 degrees", 0), 0u);  // 0.3 rad
  // The json type keeps its keys sorted by name, so the answer is alphabetical whatever the order
  // of assignment in the tool.
  EXPECT_LT(preview.content.find("\"angles_written_in\""), preview.content.find("\"duplicate_rows\""));
  // The preview must not even create folders.
  EXPECT_FALSE(fs::exists(project_ / "dataset"));

  const HostToolResult written = Run(Input("conversation", true));
  ASSERT_TRUE(written.ok) << written.content;
  const json w = json::parse(written.content);
  const fs::path file = w["file_written"].get<std::string>();
  EXPECT_EQ(file.filename(), "orientamenti_lumetra.csv");
  EXPECT_EQ(ReadWholeFile(file).rfind("# Lumetra: exterior orientations rewritten from the customer's table (Velmo), 3", 0), 0u);
  EXPECT_EQ(filledProject_, project_);
  EXPECT_EQ(filled_.orientationFile, file);
  EXPECT_EQ(filled_.heightsMode, 0);
  EXPECT_EQ(filled_.crs, "EPSG:32632");
  // A second write keeps the first file.
  const json again = json::parse(Run(Input("conversation", true)).content);
  // The first file is still there, so the free name is the one with _2: an earlier result the user
  // may have imported is not overwritten.
  EXPECT_EQ(fs::path(again["file_written"].get<std::string>()).filename(), "orientamenti_lumetra_2.csv");
}

TEST_F(OrientationToolTest, RefusalsAndTheFilesItMayRead) {
  // The name is tested before the input is looked at, so an empty object is enough here.
  EXPECT_EQ(RunOrientationTableTool(callbacks_, "prepare_orientation", "{}").content,
            "Unknown tool: prepare_orientation");
  EXPECT_EQ(RunOrientationTableTool(callbacks_, kOrientationToolName, "[1]").content, "input is not a JSON object");
  // The table is available in a message, so the only thing left to refuse is the flag's type.
  questions_ = {kTable};
  for (const char* flag : {"write", "decimal_comma"}) {
    json odd = Input("conversation");
    odd[flag] = "yes";
    const HostToolResult refused = Run(odd);
    EXPECT_FALSE(refused.ok) << flag;
    EXPECT_NE(refused.content.find(flag), std::string::npos) << refused.content;
  }
  questions_.clear();
  json noRows = Input("conversation");
  EXPECT_EQ(Run(noRows).content, "no message of the user contains \"IMG_001\"");
  EXPECT_EQ(Run(Input("import_window")).content.rfind("No file in the Import window", 0), 0u);

  // A table outside the project is read only when the user chose it in the import window.
  const fs::path outside = dir_ / "table.txt";
  WriteWholeFile(outside, kTable);
  json file = Input("file");
  file["source_file"] = outside.string();
  EXPECT_NE(Run(file).content.find("is outside the open project"), std::string::npos);
  // ... or when the user wrote its path, whole, in a message.
  questions_ = {"my table is in " + dir_.path().string() + " or " + outside.string() + "x"};
  EXPECT_NE(Run(file).content.find("is outside the open project"), std::string::npos);
  // The quote before and after the path are accepted as its limits. The path is in the older of
  // two messages, which shows that the search is not confined to the latest one.
  questions_ = {"the orientations are in '" + outside.string() + "'.", "and the images?"};
  const HostToolResult written = Run(file);
  EXPECT_TRUE(written.ok) << written.content;
  json folder = file;
  // The folder appears in the message only as the beginning of the table's path, so it is refused
  // although the table itself may be read.
  folder["images_folder"] = dir_.path().string();
  EXPECT_NE(Run(folder).content.find("the images folder"), std::string::npos);
  // With a slash and then a blank after it, the same folder now stands whole in a message.
  questions_.push_back("the images are in " + dir_.path().string() + "/ beside it");
  EXPECT_TRUE(Run(folder).ok);
  questions_.clear();
  // With the messages cleared, the match with the window's own file is what allows the path.
  window_.orientationFile = outside;
  EXPECT_TRUE(Run(file).ok);
  EXPECT_TRUE(Run(Input("import_window")).ok);
  json linked = file;
  // The link lies in the project but points to its parent folder. Once resolved, the table is
  // outside, so the path's spelling alone does not allow it.
  fs::create_directory_symlink(dir_.path(), project_ / "link");
  linked["source_file"] = (project_ / "link" / "table.txt").string();
  window_.orientationFile.clear();
  EXPECT_NE(Run(linked).content.find("is outside the open project"), std::string::npos);
  // No message or window names this file; lying in the project is enough.
  const fs::path inside = project_ / "mine.txt";
  WriteWholeFile(inside, kTable);
  file["source_file"] = inside.string();
  const HostToolResult fromProject = Run(file);
  ASSERT_TRUE(fromProject.ok) << fromProject.content;

  // A bad column: the table's first lines come back to correct the call.
  json wrong = file;
  // Column 0 is what ColumnOf gives for an unusable number, and the rewriter refuses it.
  wrong["x_column"] = 0;
  const json failed = json::parse(Run(wrong).content);
  EXPECT_EQ(failed["error"].get<std::string>().rfind("The table was not read: ", 0), 0u);
  // Four lines, not five: title, header and two rows, with the blank line left out.
  EXPECT_EQ(failed["source_first_lines"].size(), 4u);

  json camera = Input("file", true);
  camera["source_file"] = inside.string();
  // The path is inside the project, so it passes the permission test and fails on existence.
  camera["camera"]["bcc_file"] = (project_ / "none.bcc").string();
  EXPECT_EQ(Run(camera).content.rfind("camera file not found: ", 0), 0u);
  projectOpen_ = false;
  // The table can still be read through the window, so the run gets as far as the test for an open
  // project.
  window_.orientationFile = outside;
  json write = Input("import_window", true);
  EXPECT_EQ(Run(write).content.rfind("No project is open", 0), 0u);
  // Neither of the two refused writes above may leave the output folder behind.
  EXPECT_FALSE(fs::exists(project_ / "dataset" / "tabelle_orientamenti"));

  // The table file's size bound.
  std::string error;
  // One byte over the limit is refused and, below, exactly the limit is read, which fixes the
  // bound as inclusive.
  WriteWholeFile(dir_ / "big.txt", std::string(kOrientationTableMaxBytes + 1, 'x'));
  EXPECT_TRUE(ReadTableFile(dir_ / "big.txt", &error).empty());
  EXPECT_EQ(error, "the file is larger than 20 MB: not a table of orientations");
  error.clear();
  WriteWholeFile(dir_ / "big.txt", std::string(kOrientationTableMaxBytes, 'x'));
  EXPECT_EQ(ReadTableFile(dir_ / "big.txt", &error).size(), kOrientationTableMaxBytes);
  EXPECT_TRUE(error.empty());
}

TEST_F(OrientationToolTest, BingoOrderAndTheQuestionFieldWarning) {
  std::string pasted = kTable;
  // Pads with a line of blanks to exactly the limit; the blanks add length but no row.
  pasted += std::string(4087 - pasted.size() - 1, ' ') + "\n";
  ASSERT_EQ(pasted.size(), 4087u);
  questions_ = {pasted};
  json input = Input("conversation");
  input["rotation_order"] = "phi_omega_kappa";
  const json p = json::parse(Run(input).content);
  EXPECT_EQ(p["format_written"], "BINGO rows ORIA id X Y Z phi omega kappa, gon");
  EXPECT_EQ(p["angles_written_in"], "gon");
  const auto warnings = p["warnings"].get<std::vector<std::string>>();
  EXPECT_EQ(warnings.front().rfind("the pasted message is as long as the question field allows", 0), 0u);
  // Dropping the first letter of the title gives 4086 bytes with the rows unchanged, so the length
  // warning goes and the angle warning moves to the front. Here 0.3 rad is written as about 19.1
  // gon and brought back to 17.2 degrees for the test.
  questions_ = {pasted.substr(1)};
  const auto shorter = json::parse(Run(input).content)["warnings"].get<std::vector<std::string>>();
  EXPECT_EQ(shorter.front().rfind("omega or phi beyond 15 degrees", 0), 0u);

  // The first line is only blanks, "A" loses its carriage return, the next line is empty once its
  // own is removed, and the long line is cut; with two lines collected, "C" is not reached.
  EXPECT_EQ(TableFirstLines(" \t\nA\r\n\n" + std::string(250, 'b') + "\nC\n", 2),
            (std::vector<std::string>{"A", std::string(200, 'b') + "..."}));
  const HostToolSpec spec = OrientationTableToolSpec();
  EXPECT_TRUE(spec.inputSchema.find("\n  \"additionalProperties\": false") != std::string::npos) << "indented text";
  EXPECT_EQ(spec.name, "prepare_orientation_file");
  // All 18 properties have to be in the required list; a new one changes this number.
  EXPECT_EQ(json::parse(spec.inputSchema)["required"].size(), 18u);
}

TEST_F(OrientationToolTest, NamesAreCheckedAgainstTheImagesFolderAndALocalSystemKeepsItsCrs) {
  // A local survey: X and Y below 1000, heights below 50. Two of its images are
  // only in ECW, one image of the folder is not in the table.
  const fs::path images = project_ / "images";
  fs::create_directories(images);
  // The two spellings of the ECW extension check that case does not matter, and spare.tif is an
  // image with no row in the table.
  for (const char* file : {"IMG_001.tif", "IMG_002.ecw", "IMG_003.ECW", "spare.tif"}) WriteWholeFile(images / file, "x");
  WriteWholeFile(project_ / "local.txt",
                 "IMG_001;120.5;230.25;35;1;2;90\nIMG_002;130.5;240.25;36;1;2;90\nIMG_003;140.5;250.25;37;1;2;90\n");
  json input = Input("file", true);
  input["source_file"] = (project_ / "local.txt").string();
  // The file has no title or header, so an empty beginning must lead straight to its first line.
  input["first_row_starts_with"] = "";
  input["decimal_comma"] = false;
  input["angle_unit"] = "degrees";
  input["images_folder"] = images.string();
  const HostToolResult written = Run(input);
  ASSERT_TRUE(written.ok) << written.content;
  const json w = json::parse(written.content);
  EXPECT_EQ(w["rows_read"], 3);
  // Each name falls under one heading: IMG_001 is found, the two ECW images are counted apart, and
  // they are neither found nor missing.
  EXPECT_EQ(w["names_found"], 1);
  EXPECT_EQ(w["names_only_ecw"], 2);
  EXPECT_EQ(w["names_missing"], 0);
  EXPECT_EQ(w["images_not_in_table"], 1);
  // The whole list is compared, so its order matters: heights, coordinates, then ECW, as the tool
  // tests them. Omega 1 and phi 2 degrees give no angle warning.
  EXPECT_EQ(w["warnings"].get<std::vector<std::string>>(),
            (std::vector<std::string>{
                "camera heights below 50: check the Z column",
                "coordinates below 1000: a local system, not a map projection; the crs stays empty",
                "2 images are in the folder as ECW: the import converts them into TIFF by itself, once (about a second "
                "each); nothing to do beforehand"}));
  EXPECT_EQ(fs::path(w["file_written"].get<std::string>()).filename(), "local_lumetra.csv");
  EXPECT_EQ(filled_.crs, "EPSG:32632");  // what the user said still reaches the import window
  EXPECT_EQ(filled_.imagesFolder, images);
}

}  // namespace
}  // namespace lumetra
