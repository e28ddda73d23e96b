#include "app/import/new_project_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "app/foundation/file_dialog.h"
#include "app/foundation/translate.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using K = photoimport::RecognitionProblemKind;

void SetName(NewProjectDialog& d, const std::string& text) {
  std::strncpy(d.name, text.c_str(), sizeof d.name - 1);
  d.name[sizeof d.name - 1] = '\0';
}

// A BINGO dataset "Job" of one image whose camera file is too thin to be read.
void WriteThinBingoJob(const TestFolder& dir) {
  fs::create_directories(dir / "Job" / "images");
  WriteWholeFile(dir / "Job" / "eo.dat", "ORIA 101 1 2 3 4 5 6\n");
  WriteWholeFile(dir / "Job" / "cam.bcc", "v 1\nw 100.5\nps 0.012\nppx 0.01\n");
  WriteWholeFile(dir / "Job" / "images" / "101.tif", "x");
}

TEST(NewProjectDialog, NameChecks) {
  SetUiLanguage("en");
  TestFolder dir;
  NewProjectDialog d;
  d.Open(dir.path());
  std::string message;
  for (const char* bad : {"", "con", "Con.txt", "lpt9", " a", "a.", "a|b"}) {
    SetName(d, bad);
    EXPECT_FALSE(d.CheckName(&message)) << bad;
  }
  SetName(d, std::string(101, 'a'));
  EXPECT_FALSE(d.CheckName(&message));
  for (const char* good : {"com0", "lpt10", "Survey 2023"}) {
    SetName(d, good);
    EXPECT_TRUE(d.CheckName(&message)) << good;
  }
  fs::create_directories(dir / "Taken" / "x");
  SetName(d, "Taken");
  EXPECT_FALSE(d.CheckName(&message));
  EXPECT_EQ(message, Translate("lmtr.np.name_taken"));

  fs::create_directories(dir / "Job" / "x");
  fs::create_directories(dir / "Job_2" / "x");
  d.suggestedName = "Job";
  d.ApplyDefaultName();
  EXPECT_STREQ(d.name, "Job_3");
  d.nameEdited = true;
  d.suggestedName = "Other";
  d.ApplyDefaultName();
  EXPECT_STREQ(d.name, "Job_3");
}

TEST(NewProjectDialog, RecognitionOnAWorkerAndTheOrder) {
  TestFolder dir;
  WriteThinBingoJob(dir);
  NewProjectDialog d;
  d.OpenWithInputs(dir / "projects", {dir / "Job"}, false);
  EXPECT_EQ(d.step, NewProjectDialog::Step::Working);
  lumetra::testing::WaitUntil([&] { return d.step == NewProjectDialog::Step::Found; }, [&] { d.PollWorkers(); },
                              std::chrono::milliseconds(10));
  ASSERT_EQ(d.step, NewProjectDialog::Step::Found);
  EXPECT_TRUE(d.result.ok);
  EXPECT_STREQ(d.name, "Job");
  EXPECT_FALSE(d.readError.empty());  // the camera file is too thin to be read
  d.heightsAsked = true;
  d.heightsChoice = 1;
  std::strcpy(d.crsText, "EPSG:32633");
  const NewProjectDialog::CreateOrder order = d.MakeOrder();
  EXPECT_TRUE(order.withDataset);
  EXPECT_EQ(order.request.heights, photoimport::kHeightsEllipsoidal);
  EXPECT_EQ(order.request.crs, "EPSG:32633");
  EXPECT_EQ(order.description, "BINGO");
  EXPECT_TRUE(order.triangulationImages.empty());
}

// A folder without a dataset: the job ends, nothing was found, and there is no
// summary to show and no reading error (the recognition's own problems say why).
TEST(NewProjectDialog, AFolderWithoutADatasetEndsWithNothingFoundAndNoError) {
  TestFolder dir;
  fs::create_directories(dir / "plain");
  WriteWholeFile(dir / "plain" / "notes.txt", "not a dataset");
  NewProjectDialog d;
  d.OpenWithInputs(dir / "projects", {dir / "plain"}, false);
  const std::shared_ptr<NewProjectDialog::Work> job = d.detection;
  ASSERT_TRUE(job);
  ASSERT_TRUE(lumetra::testing::WaitUntil([&] { return job->done.load(); }));
  EXPECT_FALSE(job->result.ok);
  EXPECT_FALSE(job->reading);
  EXPECT_FALSE(job->summary);
  EXPECT_TRUE(job->readError.empty());
  d.PollWorkers();
  EXPECT_EQ(d.step, NewProjectDialog::Step::Found);
  EXPECT_FALSE(d.summary);
  EXPECT_TRUE(d.readError.empty());
}

// Closed while it recognises (a close request, the popup closed from outside):
// the result of the job is never taken, and the next opening stops the job and
// waits for the operator's Create.
TEST(NewProjectDialog, AWizardClosedWhileRecognisingTakesNothingAndReopensClean) {
  TestFolder dir;
  WriteThinBingoJob(dir);
  NewProjectDialog d;
  d.OpenWithInputs(dir / "projects", {dir / "Job"}, true);
  const std::shared_ptr<NewProjectDialog::Work> job = d.detection;
  ASSERT_TRUE(job);
  d.open = false;
  ASSERT_TRUE(lumetra::testing::WaitUntil([&] { return job->done.load(); }));
  d.PollWorkers();
  EXPECT_EQ(d.step, NewProjectDialog::Step::Working);
  EXPECT_FALSE(d.result.ok);
  EXPECT_STREQ(d.name, "");
  d.Open(dir / "projects");
  EXPECT_TRUE(job->cancelled);
  EXPECT_FALSE(d.createWhenReady);
  EXPECT_EQ(d.step, NewProjectDialog::Step::Pick);
}

// Every job the dialog lets go of is asked to stop: a summary still reading the
// image dates, like a recognition, when the wizard opens again or a new
// recognition or summary replaces it.
TEST(NewProjectDialog, AJobLetGoIsAskedToStop) {
  TestFolder dir;
  WriteThinBingoJob(dir);
  NewProjectDialog d;
  auto summary = std::make_shared<NewProjectDialog::Work>();
  d.summaryJob = summary;
  d.Open(dir / "projects");
  EXPECT_TRUE(summary->cancelled);
  EXPECT_FALSE(d.summaryJob);

  summary = std::make_shared<NewProjectDialog::Work>();
  d.summaryJob = summary;
  d.OpenWithInputs(dir / "projects", {dir / "Job"}, false);
  EXPECT_TRUE(summary->cancelled);
  const std::shared_ptr<NewProjectDialog::Work> detection = d.detection;
  ASSERT_TRUE(detection);
  EXPECT_FALSE(detection->cancelled);
  ASSERT_TRUE(lumetra::testing::WaitUntil([&] { return detection->done.load(); }));
  d.PollWorkers();
  EXPECT_EQ(d.step, NewProjectDialog::Step::Found);
  EXPECT_FALSE(detection->cancelled);  // a finished job taken is not a job let go
}

TEST(NewProjectDialog, APickerGivesItsFilesThenItsSinglePath) {
  Win32FileDialogDeferredResult three;
  three.kind = 2;
  three.paths = {"/f/a.xml", "/f/b.txt", "/f/c.bcc"};
  EXPECT_EQ(NewProjectDialog::PickedPaths(three), three.paths);
  Win32FileDialogDeferredResult one;
  one.kind = 1;
  one.path = fs::path("/f/eo.dat");
  EXPECT_EQ(NewProjectDialog::PickedPaths(one), std::vector<fs::path>{"/f/eo.dat"});
  EXPECT_TRUE(NewProjectDialog::PickedPaths(Win32FileDialogDeferredResult{}).empty());  // cancelled
}

TEST(NewProjectDialog, FolderRowsShowTheFoldersOwnName) {
  SetUiLanguage("en");
  EXPECT_EQ(NewProjectDialog::FolderRowText("/flight/rgb", 240), "rgb: 240 images");
  EXPECT_EQ(NewProjectDialog::FolderRowText("/flight/rgb/", 240), "rgb: 240 images");
  EXPECT_EQ(NewProjectDialog::FolderRowText("/volo/\xC3\xA8st", 3), "\xC3\xA8st: 3 images");
}

TEST(NewProjectDialog, ProblemMessages) {
  SetUiLanguage("en");
  const std::string five = NewProjectDialog::RecognitionProblemMessage({K::ambiguous, {"a", "b", "c", "d", "e"}});
  EXPECT_NE(five.find("a; b; c; d; ..."), std::string::npos) << five;
  EXPECT_EQ(NewProjectDialog::RecognitionProblemMessage({static_cast<K>(20), {}}), "?");
}

}  // namespace
}  // namespace lumetra

#include "app/foundation/background_job.h"
#include "app/platform/imgui_test_frame.h"
#include "app/import/photo_import_dialog.h"

namespace lumetra {
namespace {

// Every page of both windows drawn in frames without a window system.
TEST(NewProjectDialog, PagesDrawWithoutAWindow) {
  SetUiLanguage("en");
  ImGuiTestContext ui;
  TestFolder dir;
  fs::create_directories(dir / "Flight" / "a");
  for (const char* f : {"1.jpg", "2.jpg", "3.jpg"}) WriteWholeFile(dir / "Flight" / "a" / f, "x");
  NewProjectDialog d;
  d.Open(dir / "projects");
  std::optional<NewProjectDialog::CreateOrder> order;
  for (int i = 0; i < 3; ++i) ui.Frame([&] { order = d.Draw(nullptr); });
  EXPECT_TRUE(d.open);
  EXPECT_EQ(d.step, NewProjectDialog::Step::Pick);
  d.OpenWithInputs(dir / "projects", {dir / "Flight"}, true);
  lumetra::testing::WaitUntil([&] { return order.has_value(); }, [&] { ui.Frame([&] { order = d.Draw(nullptr); }); });
  ASSERT_TRUE(order);  // create-when-ready fires on the unoriented page
  EXPECT_FALSE(order->withDataset);
  EXPECT_EQ(photoimport::PathKey(order->triangulationImages), photoimport::PathKey(dir / "Flight" / "a"));
  EXPECT_EQ(order->name, "Flight");
  EXPECT_FALSE(d.open);

  PhotoImportDialog p;
  p.Open(dir / "projects");
  for (size_t row = 0; row < PhotoImportDialog::Rows().size(); ++row) {
    p.formatIndex = static_cast<std::int32_t>(row);
    p.heightsChoice = 1;
    p.crsMode = 1;
    ui.Frame([&] { EXPECT_FALSE(p.Draw(nullptr)); });
  }
  EXPECT_TRUE(p.formOpen);
  p.showResult = true;
  p.resultLines = {"done", "note"};
  p.firstNoteLine = 1;
  ui.Frame([&] { p.Draw(nullptr); });
  EXPECT_TRUE(p.resultOpen);
  EXPECT_FALSE(p.showResult);
}

// Back from a dataset whose orientation could not be read, then a project
// without dataset: its page says nothing of the dataset left behind.
TEST(NewProjectDialog, AProjectWithoutDatasetForgetsTheDatasetLeftBehind) {
  SetUiLanguage("en");
  ImGuiTestContext ui;
  TestFolder dir;
  NewProjectDialog d;
  d.Open(dir / "projects");
  d.result.ok = true;
  d.result.label = "BINGO";
  d.readError = "the camera file is too thin";
  // A summary of that dataset, still reading when the operator changes his mind.
  const auto pendingSummary = std::make_shared<NewProjectDialog::Work>();
  d.summaryJob = pendingSummary;
  const auto draw = [&] { d.Draw(nullptr); };
  for (int i = 0; i < 3; ++i) ui.Frame(draw);  // the window takes its size
  const ImVec2 at = ui.FindItem("###NewProjectAuto", Translate("lmtr.np.empty_project"), draw);
  ASSERT_GE(at.x, 0.0f);
  ui.Click(at, draw);
  ASSERT_EQ(d.step, NewProjectDialog::Step::Found);
  EXPECT_TRUE(d.emptyProject);
  EXPECT_FALSE(d.result.ok);
  EXPECT_TRUE(d.readError.empty()) << d.readError;
  pendingSummary->readError = "the summary's own reading error";
  pendingSummary->done = true;
  ui.Frame(draw);
  EXPECT_TRUE(d.readError.empty()) << d.readError;
  EXPECT_TRUE(pendingSummary->cancelled);
  EXPECT_FALSE(d.MakeOrder().withDataset);
}

}  // namespace
}  // namespace lumetra

#include <GLFW/glfw3.h>

namespace lumetra {
namespace {

void ProgramDrop(GLFWwindow*, int, const char**) {}

// The wizard takes the main window's drops while it is open and gives the
// window back the callback it had (the program's own) when it closes.
TEST(NewProjectDialog, ClosingGivesTheWindowItsDropCallbackBack) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display: run under xvfb-run";
  ASSERT_EQ(glfwInit(), GLFW_TRUE);
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  GLFWwindow* window = glfwCreateWindow(64, 48, "drops", nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const auto current = [window] {
    const GLFWdropfun now = glfwSetDropCallback(window, nullptr);
    glfwSetDropCallback(window, now);
    return now;
  };
  glfwSetDropCallback(window, &ProgramDrop);
  ImGuiTestContext ui;
  TestFolder dir;
  NewProjectDialog d;
  for (int round = 0; round < 2; ++round) {
    d.Open(dir / "projects");
    ui.Frame([&] { d.Draw(window); });
    ASSERT_TRUE(d.open);
    EXPECT_EQ(current(), &NewProjectDialog::OnFilesDropped);
    d.closeRequested = true;
    ui.Frame([&] { d.Draw(window); });
    EXPECT_FALSE(d.open);
    EXPECT_EQ(current(), &ProgramDrop) << "round " << round;
  }
  glfwDestroyWindow(window);
}

}  // namespace
}  // namespace lumetra
