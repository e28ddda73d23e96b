// The assistant's orientation-table tool inside the shell: a write fills the
// import window of the open project, which waits aside while the assistant
// occupies the user.
#include <gtest/gtest.h>

#include <fstream>
#include "base/json.h"

#include "app/assistant/lumetra_assistant_host.h"
#include "app/import/photo_import_dialog.h"
#include "app/shell/app_shell_assistant.h"
#include "app/shell/engine_shell_test.h"
#include "project/storage.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

// Gives each test a project created on disk and opened in the shell with its drawing ready, so a
// test body can go straight to the assistant.
class AssistantToolShellTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    // The base set-up can end early without the engine shell, and its return leaves only the base
    // function, so this override and the test body both ask again.
    if (NotSetUp()) return;
    folder_ = projects_ / "opk";
    ASSERT_TRUE(project::Qv3dProject::Create(folder_, "opk"));
    shell_.projectWindows.FinishOpenProject(folder_, "");
    // A fatal failure in SetUp makes gtest skip the test body, so the test never runs on a
    // half-open project.
    ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  }
  fs::path folder_;
};

TEST_F(AssistantToolShellTest, AWrittenTableFillsTheImportWindow) {
  if (NotSetUp()) return;
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // tool reads the file.
  std::ofstream(folder_ / "voli.txt") << "Foto X Y Z O P K\nA1 600100.5 5000200.5 1800 0.1 0.2 45\n"
                                         "A2 600300.5 5000200.5 1801 0.1 0.2 45\n";
  shell_.assistant->Ensure();
  ASSERT_TRUE(shell_.assistant && shell_.assistant->host);
  // Columns count from 1 and follow the heading: Foto is 1, X is 2, K is 7. The first data row is
  // found by its start, "A1", which leaves the heading out.
  const nlohmann::json input = {
      {"source", "file"}, {"source_file", (folder_ / "voli.txt").string()}, {"first_row_starts_with", "A1"},
      {"decimal_comma", false}, {"name_column", 1}, {"x_column", 2}, {"y_column", 3}, {"z_column", 4},
      {"omega_column", 5}, {"phi_column", 6}, {"kappa_column", 7}, {"angle_unit", "degrees"},
      {"rotation_order", "omega_phi_kappa"}, {"images_folder", ""},
      {"camera", {{"bcc_file", ""}, {"focal_mm", 100.5}, {"pixel_um", 4.6}}}, {"heights", "ellipsoid"},
      {"crs", "EPSG:32632"}, {"write", true}};
  const HostToolResult result = shell_.assistant->host->RunTool("prepare_orientation_file", input.dump());
  ASSERT_TRUE(result.ok) << result.content;
  const PhotoImportDialog& window = shell_.projectWindows.blocks.PhotoImport();
  EXPECT_TRUE(window.IsGenericSelected());
  // Compared as paths, so a different separator style in the window's text does not matter.
  EXPECT_EQ(fs::path(window.secondaryText), folder_ / "dataset" / "tabelle_orientamenti" / "voli_lumetra.csv");
  EXPECT_TRUE(fs::is_regular_file(window.secondaryText));
  EXPECT_EQ(window.cameraMode, 1);
  EXPECT_FLOAT_EQ(window.focalMm, 100.5f);
  EXPECT_EQ(window.heightsChoice, 1);
  EXPECT_STREQ(window.crsText, "EPSG:32632");
  EXPECT_TRUE(window.asideForAssistant);
  EXPECT_TRUE(window.openPending);
  // What the assistant reads of the open windows names the filled import window.
  const std::string state = shell_.assistant->host->ProjectState();
  EXPECT_NE(state.find("Import photogrammetric dataset - BINGO / OPK, orientation file: " + window.secondaryText +
                       ", images folder: (none) (stepped aside while Velmo is open"),
            std::string::npos)
      << state;
  // The window's file is what the next preview from the import window reads.
  nlohmann::json again = input;
  // Only the source and the write switch change; the column layout stays as it was for voli.txt.
  // Two rows are expected, A1 and A2, without the heading.
  again["source"] = "import_window";
  again["write"] = false;
  const HostToolResult preview = shell_.assistant->host->RunTool("prepare_orientation_file", again.dump());
  ASSERT_TRUE(preview.ok) << preview.content;
  EXPECT_EQ(nlohmann::json::parse(preview.content)["rows_read"], 2);
}

}  // namespace
}  // namespace lumetra
