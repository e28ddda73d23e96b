/*
 * Checks the package from the PNG writer up to the dialog that asks for it, on real files in a
 * temporary folder. The package tests fill a data folder, point the program at it with
 * SetSupportDataFolderOverride, build the ZIP and read single entries back with ReadArchiveEntry.
 * In the dialog tests a request is only noted at first; calls of SupportPackageFrameStep carry it
 * out, and the result is read from SupportPackagePath and SupportPackageFailed. The folder
 * override and the dialog state outlive a test, so the tests that set the override clear it as
 * their last step.
 */
#include "app/support/support_package.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <chrono>

#include "app/platform/imgui_test_frame.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/support/support_dialog.h"
#include "project/archive.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(SupportPackage, PicturesAreWrittenTopRowFirstAndOpaque) {
  TestFolder folder;
  // Bottom row black, top row white (the rows come bottom-up from the window).
  std::vector<uint8_t> pixels = {0, 0, 0, 9, 0, 0, 0, 9, 255, 255, 255, 9, 255, 255, 255, 9};
  ASSERT_TRUE(WriteRgbaPng(folder / "p.png", pixels, 2, 2));
  int w = 0, h = 0, n = 0;
  // The 4 asks stb for four channels whatever the file holds, so a pixel is 4 bytes and a row of
  // this picture 8: png[0] starts the top row and png[8] the bottom one.
  unsigned char* png = stbi_load((folder / "p.png").c_str(), &w, &h, &n, 4);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(png[0], 255);   // top row white
  EXPECT_EQ(png[3], 255);   // opaque
  EXPECT_EQ(png[8], 0);     // bottom row black
  stbi_image_free(png);
  // Leaves 15 bytes where 2 x 2 x 4 = 16 are needed; the refused picture must not leave a file
  // behind either.
  pixels.pop_back();
  EXPECT_FALSE(WriteRgbaPng(folder / "short.png", pixels, 2, 2));
  EXPECT_FALSE(WriteRgbaPng(folder / "empty.png", {}, 0, 2));
  EXPECT_FALSE(fs::exists(folder / "short.png"));
}

TEST(SupportPackage, PacksTheDataFolderTheNewestReportsAndTheComment) {
  TestFolder folder;
  const fs::path data = folder / "settings";
  fs::create_directories(data / "crash" / "pending");
  WriteWholeFile(data / "Lumetra.log", "this run\n");
  WriteWholeFile(data / "settings.json", "{}");
  WriteWholeFile(data / "Lumetra-crash.dmp", std::string(64 * 1024 * 1024 + 1, 'd'));  // one byte over the limit
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 5; ++i) {
    const fs::path report = data / "crash" / "pending" / ("r" + std::to_string(i) + ".txt");
    WriteWholeFile(report, "report " + std::to_string(i));
    // r0 is 10 hours old and r4 6 hours old, so a higher number means a newer report. Explicit
    // times are needed because files written in quick succession could share one.
    fs::last_write_time(report, now - std::chrono::hours(10 - i));
  }
  // Both of these are newer than the reports above, so if the extension were matched without
  // regard to case, or folders were counted, they would push r2 or r3 out.
  WriteWholeFile(data / "crash" / "pending" / "upper.TXT", "x");
  fs::create_directories(data / "crash" / "pending" / "folder.txt");
  SetSupportDataFolderOverride(data);

  SupportPackageRequest request;
  // With no project open the ZIP goes to a folder next to the overridden data folder, which keeps
  // the test out of the real Documents folder.
  request.packageFolder = SupportPackageFolder("");
  EXPECT_EQ(request.packageFolder, folder / "pacchetto");
  request.pixels.assign(4 * 4 * 4, 128);
  request.width = request.height = 4;
  fs::path zip;
  std::string error;
  ASSERT_TRUE(BuildSupportPackage(request, zip, error)) << error;
  EXPECT_EQ(zip.parent_path(), folder / "pacchetto");
  EXPECT_EQ(zip.filename().string().rfind("Lumetra_assistenza_", 0), 0u);

  std::string bytes;
  EXPECT_TRUE(lumetra::project::ReadArchiveEntry(zip, "commento.txt", bytes));
  // An empty comment still gives an entry, holding just the line end that follows the comment.
  EXPECT_EQ(bytes, "\n");
  EXPECT_TRUE(lumetra::project::ReadArchiveEntry(zip, "computer.txt", bytes));
  EXPECT_NE(bytes.find("Project: (none open)\n"), std::string::npos);
  EXPECT_EQ(bytes.find("Graphics: "), std::string::npos);  // no renderer given
  EXPECT_TRUE(lumetra::project::ReadArchiveEntry(zip, "Lumetra.log", bytes));
  EXPECT_EQ(bytes, "this run\n");
  EXPECT_TRUE(lumetra::project::ReadArchiveEntry(zip, "finestra.png", bytes));
  // The oversized minidump is left out while the build as a whole still succeeds.
  EXPECT_FALSE(lumetra::project::ReadArchiveEntry(zip, "Lumetra-crash.dmp", bytes));
  // Three of the five reports are packed: r2, r3 and r4, the newest by write time.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(lumetra::project::ReadArchiveEntry(zip, "crash/r" + std::to_string(i) + ".txt", bytes), i >= 2) << i;
  EXPECT_FALSE(lumetra::project::ReadArchiveEntry(zip, "crash/upper.TXT", bytes));
  SetSupportDataFolderOverride({});
}

}  // namespace


namespace {

TEST(SupportDialog, ARequestBuildsAtTheSecondFrameStepAndReopensWithThePath) {
  TestFolder folder;
  fs::create_directories(folder / "settings");
  SetSupportDataFolderOverride(folder / "settings");
  ImGuiTestContext ui;
  OpenSupportDialog();
  ui.Frame([] { DrawSupportDialog({}); });
  RequestSupportPackage("the mark jumped");
  // The first step after a request builds nothing, so the picture is not taken from a frame that
  // still shows the dialog; the second step builds.
  SupportPackageFrameStep(0, 0);  // the frame that drew the closing dialog
  EXPECT_TRUE(SupportPackagePath().empty());
  SupportPackageFrameStep(0, 0);  // minimised window: no picture, the rest is built
  EXPECT_FALSE(SupportPackageFailed());
  const fs::path zip = PathFromUtf8(SupportPackagePath());
  ASSERT_TRUE(fs::exists(zip));
  std::string bytes;
  EXPECT_TRUE(lumetra::project::ReadArchiveEntry(zip, "commento.txt", bytes));
  EXPECT_EQ(bytes, "the mark jumped\n");
  EXPECT_FALSE(lumetra::project::ReadArchiveEntry(zip, "finestra.png", bytes));
  SupportPackageFrameStep(0, 0);  // nothing more requested
  ui.Frame([] { DrawSupportDialog({}); });
  CloseSupportDialog();
  ui.Frame([] { DrawSupportDialog({}); });
  SetSupportDataFolderOverride({});
}

// A build that fails reopens the dialog with the failure note, no path and the
// comment kept, so the build button tries again with it; Escape then closes the
// dialog without asking for another package.
TEST(SupportDialog, AFailedBuildKeepsTheCommentAndEscapeBuildsNothing) {
  TestFolder folder;
  fs::create_directories(folder / "settings");
  SetSupportDataFolderOverride(folder / "settings");
  const fs::path packages = folder / "pacchetto";
  // A plain file under the folder's name keeps the folder from being created, which makes the
  // build fail.
  WriteWholeFile(packages, "a file where the package folder belongs");
  ImGuiTestContext ui;
  auto draw = [] { DrawSupportDialog({}); };
  RequestSupportPackage("the mark jumped");
  SupportPackageFrameStep(0, 0);
  SupportPackageFrameStep(0, 0);
  EXPECT_TRUE(SupportPackageFailed());
  EXPECT_TRUE(SupportPackagePath().empty());
  EXPECT_TRUE(SupportDialogOpen());

  // Clears the obstacle, so the retry differs from the failed attempt in nothing but this.
  fs::remove(packages);
  for (int frame = 0; frame < 3; ++frame) ui.Frame(draw);  // the popup takes its size
  const ImVec2 create = ui.FindItem("##lmtr_support", Translate("dialog.support.create"), draw);
  ASSERT_GE(create.x, 0);
  // The comment is not typed again: finding it in the second ZIP shows that the dialog kept it.
  ui.Click(create, draw);
  EXPECT_FALSE(SupportDialogOpen());
  SupportPackageFrameStep(0, 0);
  SupportPackageFrameStep(0, 0);
  EXPECT_FALSE(SupportPackageFailed());
  const std::string built = SupportPackagePath();
  std::string bytes;
  ASSERT_TRUE(lumetra::project::ReadArchiveEntry(PathFromUtf8(built), "commento.txt", bytes));
  EXPECT_EQ(bytes, "the mark jumped\n");
  ASSERT_TRUE(SupportDialogOpen());

  // Empties the package folder, so that a file found there at the end could come only from an
  // unwanted build.
  fs::remove(PathFromUtf8(built));
  ImGuiIO& io = ImGui::GetIO();
  // ImGui looks keys up through KeyMap, so Escape needs an index into KeysDown before a press can
  // be simulated. The key is then held for one frame and released for the next.
  io.KeyMap[ImGuiKey_Escape] = 256;  // the window system's Escape
  ui.Frame(draw);
  io.KeysDown[256] = true;
  ui.Frame(draw);
  io.KeysDown[256] = false;
  ui.Frame(draw);
  EXPECT_FALSE(SupportDialogOpen());
  // Two steps are enough to carry out a pending request, so an unchanged path and an empty folder
  // show that Escape made none.
  SupportPackageFrameStep(0, 0);
  SupportPackageFrameStep(0, 0);
  EXPECT_EQ(SupportPackagePath(), built);
  EXPECT_TRUE(fs::is_empty(packages));
  SetSupportDataFolderOverride({});
}

}  // namespace
