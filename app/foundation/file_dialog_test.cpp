/*
 * Exercises file dialogs from filter texts and saved names up to queued runs and the owner window.
 * A scripted chooser answers in place of a real dialog: tests set the output of a run by its
 * index, counted from 0, and afterwards read the number of runs and their arguments. The queue and
 * the default owner are shared by the whole process, so tests run what they queue and the fixtures
 * clear the owner. The owner tests use real GLFW windows, with a second X connection playing the
 * window manager or the operator.
 */
#include "app/foundation/file_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/foundation/desktop_file_dialogs.h"
#include "app/foundation/gl_test_context.h"
#include "app/platform/native_window.h"
#include "app/platform/scripted_file_chooser.h"

// Last, for its macros; this file is compiled on its own (see CMakeLists.txt).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

TEST(FileDialogFilters, TextShapeAndParsing) {
  EXPECT_EQ(FileDialogFilterText({}), std::string(1, '\0'));
  // The length is given because a string built from the bare literal would end at the first NUL:
  // "A", NUL, "*.a", NUL and the closing NUL make 1+1+3+1+1 = 7.
  EXPECT_EQ(FileDialogFilterText({{"A", "*.a"}}), std::string("A\0*.a\0\0", 7));
  // Takes the default filters through the writer and the reader, so the two must agree on the
  // shape.
  EXPECT_THAT(ParseFileDialogFilterText(ProjectFileFilters()),
              ElementsAre(std::pair<std::string, std::string>{"Nuvora3D project archive (*.qv3d)", "*.qv3d"},
                          std::pair<std::string, std::string>{"Project manifest (manifest.json)", "manifest.json"},
                          std::pair<std::string, std::string>{"All files (*.*)", "*.*"}));
  // A label without its pattern, and anything after the first empty string, is ignored.
  EXPECT_THAT(ParseFileDialogFilterText(std::string("A\0*.a\0B\0\0C\0*.c\0", 16)),
              ElementsAre(std::pair<std::string, std::string>{"A", "*.a"}));
}

// A chosen name that is not UTF-8 (an old Latin-1 folder) counts as no choice
// instead of stopping the program.
TEST(FileDialogChoice, OnePathAsUtf8TextOrNothing) {
  struct Case {
    int32_t kind;
    std::optional<fs::path> path;
    std::string expected;
  };
  // A lone \xE9 byte is not valid UTF-8, so the conversion fails and the answer is empty. Each
  // escape ends where it should because the next letters, n and g, are not hex digits; a letter
  // from a to f there would be swallowed. Kinds 0 and 2 return before the path is looked at.
  const std::vector<Case> cases = {
      {1, fs::path("/d/Sénégal scènes/Q1.json"), "/d/Sénégal scènes/Q1.json"},
      {1, fs::path("/d/S\xE9n\xE9gal/Q1.json"), ""},
      {1, fs::path(), ""},
      {0, std::nullopt, ""},
      {2, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    Win32FileDialogDeferredResult r;
    r.kind = c.kind;
    r.path = c.path;
    EXPECT_EQ(ChosenPathUtf8(r), c.expected) << c.kind << " " << (c.path ? c.path->string() : "-");
  }
}

// An extension already present is kept even when it differs from the wanted one, and an empty
// wanted extension gives qv3d.
TEST(SaveExtension, CompletesOnlyNamesWithoutExtension) {
  EXPECT_EQ(WithSaveExtension("/d/plan", "dxf"), fs::path("/d/plan.dxf"));
  EXPECT_EQ(WithSaveExtension("/d/plan", ""), fs::path("/d/plan.qv3d"));
  EXPECT_EQ(WithSaveExtension("/d/plan.tar.gz", "dxf"), fs::path("/d/plan.tar.gz"));
  // The dot belongs to the folder, so the name itself still counts as having no extension.
  EXPECT_EQ(WithSaveExtension("/d.x/plan", ""), fs::path("/d.x/plan.qv3d"));
  // ".." names a folder and must not grow into a file name.
  EXPECT_EQ(WithSaveExtension("/d/..", ""), fs::path("/d/.."));
}

// Callbacks may capture the test's members and locals by reference because they run inside
// RunDeferredFileDialogs, before the test body ends.
class FileDialogQueue : public ::testing::Test {
 protected:
  // The default owner is a static that outlives the test, so a window set here would otherwise
  // still be used by the next one.
  void TearDown() override { SetFileDialogOwner(nullptr); }
  ScriptedFileChooser chooser_;
  std::vector<std::string> events_;
};

// The third request is queued by the first callback, when the second is already waiting, so it
// goes behind it. Answers are tied to run indexes, which makes the order visible in the paths.
TEST_F(FileDialogQueue, RequestsRunAtTheNextPassInOrder) {
  chooser_.AnswerRun(0, "/d/first.qv3d\n");
  chooser_.AnswerRun(1, "/d/second.qv3d\n");
  chooser_.AnswerRun(2, "/d/third.qv3d\n");
  FileDialogRequest request;
  request.title = "First";
  RequestFileDialog(request, nullptr, [&](const Win32FileDialogDeferredResult& r) {
    events_.push_back("1:" + r.path->string());
    FileDialogRequest again;
    again.title = "Third";
    // Runs after the outer callback has returned, so it must not touch that callback's locals such
    // as again; events_ belongs to the fixture and is still there.
    RequestFileDialog(again, nullptr, [&](const Win32FileDialogDeferredResult& r3) {
      events_.push_back("3:" + r3.path->string());
    });
  });
  // Requests are passed by value, so changing the title now leaves the one already queued as
  // "First".
  request.title = "Second";
  RequestFileDialog(request, nullptr, [&](const Win32FileDialogDeferredResult& r) {
    events_.push_back("2:" + r.path->string());
  });
  RequestFileDialog(request, nullptr, nullptr);  // dropped
  EXPECT_EQ(chooser_.Runs(), 0);  // nothing opens at request time

  EXPECT_TRUE(RunDeferredFileDialogs());
  EXPECT_THAT(events_, ElementsAre("1:/d/first.qv3d", "2:/d/second.qv3d", "3:/d/third.qv3d"));
  EXPECT_EQ(chooser_.Runs(), 3);
  EXPECT_THAT(chooser_.Arguments(2), Contains("--title=Third"));
  // An empty queue gives false, which shows that the nested request was not left for a later pass.
  EXPECT_FALSE(RunDeferredFileDialogs());
}

TEST_F(FileDialogQueue, ResultKinds) {
  std::vector<Win32FileDialogDeferredResult> results;
  auto keep = [&](const Win32FileDialogDeferredResult& r) { results.push_back(r); };
  chooser_.AnswerRun(0, "/d/one.jpg\n");          // multiple selection, one file
  chooser_.AnswerRun(1, "/d/a.JPG\n/d/b c.jpg\n");  // multiple selection, two files
  // No output and exit status 1 is how the chooser reports a cancel.
  chooser_.AnswerRun(2, "", 1);                   // cancelled
  FileDialogRequest request;
  request.kind = FileDialogKind::SaveFile;  // not consulted by the multi-file form
  RequestMultiFileDialog(request, nullptr, keep);
  RequestMultiFileDialog(request, nullptr, keep);
  RequestFileDialog(FileDialogRequest{}, nullptr, keep);
  FileDialogRequest unknown;
  // A value outside the enum passes every case of the switch in ShowFileDialog and gives no path.
  // The callback still runs, with kind 0, so four requests give four results but only three
  // chooser runs.
  unknown.kind = static_cast<FileDialogKind>(7);
  RequestFileDialog(unknown, nullptr, keep);
  RunDeferredFileDialogs();

  // Has to stop the test on failure, since the checks below index up to results[3].
  ASSERT_EQ(results.size(), 4u);
  // The multi-file form gives kind 2 even for a single file, so its callbacks must read paths and
  // not path.
  EXPECT_EQ(results[0].kind, 2);
  EXPECT_THAT(results[0].paths, ElementsAre(fs::path("/d/one.jpg")));
  EXPECT_FALSE(results[0].path);
  EXPECT_EQ(results[1].kind, 2);
  EXPECT_THAT(results[1].paths, ElementsAre(fs::path("/d/a.JPG"), fs::path("/d/b c.jpg")));
  EXPECT_THAT(chooser_.Arguments(0), Contains("--multiple"));
  EXPECT_THAT(chooser_.Arguments(0), Not(Contains("--save")));
  // Index 2 is the cancelled dialog and 3 the unknown kind; a callback cannot tell them apart.
  for (int i : {2, 3}) {
    EXPECT_EQ(results[i].kind, 0);
    EXPECT_FALSE(results[i].path);
    EXPECT_TRUE(results[i].paths.empty());
  }
  EXPECT_EQ(chooser_.Runs(), 3);  // the unknown kind shows nothing
}

TEST_F(FileDialogQueue, SaveAndFolderArguments) {
  const TestFolder work;
  FileDialogRequest save;
  save.kind = FileDialogKind::SaveFile;
  save.title = "Export";
  save.defaultExtension = "dxf";
  save.filters = FileDialogFilterText({{"DXF (*.dxf)", "*.dxf"}});
  save.initialFolder = work.path();
  // Only "plan.dxf" is offered, joined to initialFolder, as the --filename argument below shows.
  save.defaultFileName = "/elsewhere/plan.dxf";
  // The typed name has no extension, so it is completed to "typed.dxf"; no such file exists and
  // one run is enough.
  chooser_.Answer((work.path() / "typed").string() + "\n");
  EXPECT_EQ(ShowFileDialog(save, nullptr), work.path() / "typed.dxf");
  // Pins the whole argument list and its order, so an extra argument fails too. The pattern spells
  // out both cases of each letter because the match must ignore case.
  EXPECT_THAT(chooser_.Arguments(0),
              ElementsAre("--file-selection", "--save", "--confirm-overwrite", "--title=Export",
                          "--filename=" + (work.path() / "plan.dxf").string(), "--file-filter=DXF (*.dxf) | *.[dD][xX][fF]"));

  // A completed name that exists is offered again so the operator confirms it.
  WriteWholeFile(work / "kept.dxf", "x");
  // "kept" becomes "kept.dxf", which exists although the operator never typed that name. Run 2
  // therefore opens with the full name, and its answer is the one returned.
  chooser_.AnswerRun(1, (work.path() / "kept").string() + "\n");
  chooser_.AnswerRun(2, (work.path() / "kept.dxf").string() + "\n");
  EXPECT_EQ(ShowFileDialog(save, nullptr), work.path() / "kept.dxf");
  EXPECT_THAT(chooser_.Arguments(2), Contains("--filename=" + (work.path() / "kept.dxf").string()));

  FileDialogRequest folder;
  folder.kind = FileDialogKind::PickFolder;
  folder.initialFolder = work.path();
  folder.defaultFileName = "ignored.txt";
  chooser_.AnswerRun(3, work.path().string() + "\n");
  EXPECT_EQ(ShowFileDialog(folder, nullptr), work.path());
  // A folder picker passes neither a filter nor the default file name; the slash at the end makes
  // the chooser start inside the folder.
  EXPECT_THAT(chooser_.Arguments(3),
              ElementsAre("--file-selection", "--directory", "--filename=" + work.path().string() + "/"));
}

TEST_F(FileDialogQueue, ProjectDialogAcceptsProjectFoldersOnly) {
  const TestFolder work;
  fs::create_directories(work / "project");
  WriteWholeFile(work / "project" / "manifest.json", "{}");
  fs::create_directories(work / "plain");
  fs::create_directories(work / "odd" / "manifest.json");  // a folder, not a file
  FileDialogRequest open;
  open.openProject = true;
  open.initialFolder = work.path();
  open.defaultFileName = "offered.qv3d";  // the project dialog offers no name

  ::testing::internal::CaptureStderr();
  // This folder holds a regular manifest.json, so the folder itself is the answer after one run.
  chooser_.Answer((work.path() / "project").string() + "\n");
  EXPECT_EQ(ShowFileDialog(open, nullptr), work.path() / "project");
  // Ends the capture begun above; GoogleTest allows only one capture of stderr at a time.
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[file-dialog] project folder entered: " + (work.path() / "project").string()));

  // A folder without a regular manifest is shown again, here cancelled.
  chooser_.AnswerRun(1, (work.path() / "plain").string() + "\n");
  // Run 1 chose a folder without a manifest, so the dialog comes back as run 2, and cancelling
  // that one ends the call with no path.
  chooser_.AnswerRun(2, "", 1);
  EXPECT_FALSE(ShowFileDialog(open, nullptr));
  chooser_.AnswerRun(3, (work.path() / "odd").string() + "\n");
  chooser_.AnswerRun(4, "", 1);
  EXPECT_FALSE(ShowFileDialog(open, nullptr));
  // The repeated dialog starts inside the rejected folder, not in initialFolder.
  EXPECT_THAT(chooser_.Arguments(4), Contains("--filename=" + (work.path() / "odd").string() + "/"));
  // Choosing the manifest file gives the file's own path; it is not replaced by its folder.
  chooser_.AnswerRun(5, (work.path() / "project" / "manifest.json").string() + "\n");
  EXPECT_EQ(ShowFileDialog(open, nullptr), work.path() / "project" / "manifest.json");
  // The 3 in the pattern has no upper or lower case, so it stays without brackets.
  EXPECT_THAT(chooser_.Arguments(0), Contains("--file-filter=Nuvora3D project archive (*.qv3d) | *.[qQ][vV]3[dD]"));
  EXPECT_THAT(chooser_.Arguments(0), Contains("--filename=" + work.path().string() + "/"));

  // The plain open dialog offers the name, without its folder part.
  FileDialogRequest file;
  file.initialFolder = work.path();
  file.defaultFileName = "/elsewhere/offered.qv3d";
  chooser_.Answer("", 1);
  EXPECT_FALSE(ShowFileDialog(file, nullptr));
  // Index 6 because seven runs have been made: 0 for the project, 1 and 2 for "plain", 3 and 4 for
  // "odd", 5 for the manifest, and this one.
  EXPECT_THAT(chooser_.Arguments(6), Contains("--filename=" + (work.path() / "offered.qv3d").string()));
}

// A folder without a project is entered: the dialog comes back inside it,
// and the project folder chosen there is the answer.
TEST_F(FileDialogQueue, ProjectDialogEntersAFolderWithoutProject) {
  const TestFolder work;
  fs::create_directories(work / "plain" / "project");
  WriteWholeFile(work / "plain" / "project" / "manifest.json", "{}");
  FileDialogRequest open;
  open.openProject = true;
  open.initialFolder = work.path();
  // "plain" has no manifest of its own, only its subfolder has, so this answer leads to a second
  // run instead of ending the dialog.
  chooser_.AnswerRun(0, (work.path() / "plain").string() + "\n");
  chooser_.AnswerRun(1, (work.path() / "plain" / "project").string() + "\n");
  EXPECT_EQ(ShowFileDialog(open, nullptr), work.path() / "plain" / "project");
  EXPECT_EQ(chooser_.Runs(), 2);
  EXPECT_THAT(chooser_.Arguments(1), Contains("--filename=" + (work.path() / "plain").string() + "/"));
}

// The variable names a program that does not exist, so both dialogs fail to start. The resumed and
// timing lines must still follow, because DialogWaitLog writes them in its destructor.
TEST_F(FileDialogQueue, LogsWaitingResumedAndTimingInOrder) {
  ::unsetenv("LUMETRA_FILE_CHOOSER");
  ::setenv("LUMETRA_FILE_CHOOSER", (chooser_.folder() / "no-such-chooser").c_str(), 1);
  ::testing::internal::CaptureStderr();
  // A failed start returns the same empty result as a cancel; only the log tells them apart.
  EXPECT_FALSE(ShowFileDialog(FileDialogRequest{}, nullptr));
  EXPECT_TRUE(ShowOpenFilesDialog(FileDialogRequest{}, nullptr).empty());
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Each expected text on its own line, in this order.
  const std::vector<std::string> expected{
      "] main thread waiting for the operator",
      "] ERROR step=create_open_dialog reason=" + (chooser_.folder() / "no-such-chooser").string(),
      "] main thread resumed",
      "[file-dialog] single open_ms=",
      "] main thread waiting for the operator",
      "] ERROR step=create_multi_open_dialog reason=",
      "] main thread resumed",
      "[file-dialog] multi open_ms="};
  // The search goes on from the end of the line just matched. Two expected texts can therefore not
  // share a line, and the second "waiting" text must come after the first dialog's timing line.
  size_t at = 0;
  for (const std::string& text : expected) {
    const size_t found = log.find(text, at);
    ASSERT_NE(found, std::string::npos) << text << "\nin\n" << log;
    at = log.find('\n', found);
  }
}

// With real windows: the dialog is attached to the owner, which is freed of a
// captured cursor and of always-on-top first.
class FileDialogOwnerTest : public GlTest {
 protected:
  // Clears the owner before the base teardown, so the static pointer cannot outlast window_.
  void TearDown() override {
    SetFileDialogOwner(nullptr);
    GlTest::TearDown();
  }
  ScriptedFileChooser chooser_;
};

TEST_F(FileDialogOwnerTest, TheDefaultOwnerWinsOverTheRequestsOwner) {
  // A second window, so that the request's owner and the default owner have different native ids.
  GLFWwindow* other = CreateHiddenGlWindow(8, 8);
  ASSERT_NE(other, nullptr);
  chooser_.Answer("", 1);
  int calls = 0;
  auto count = [&](const Win32FileDialogDeferredResult& r) {
    EXPECT_EQ(r.kind, 0);
    ++calls;
  };

  // No default owner is set yet, so the window passed with the request is the one the dialog
  // attaches to.
  RequestFileDialog(FileDialogRequest{}, other, count);
  RunDeferredFileDialogs();
  EXPECT_THAT(chooser_.Arguments(0), Contains("--attach=" + std::to_string(NativeWindowId(other))));

  // Puts the owner in the two states that BringOwnerForward has to undo: a captured cursor and
  // always-on-top.
  glfwSetInputMode(window_, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
  glfwSetWindowAttrib(window_, GLFW_FLOATING, GLFW_TRUE);
  SetFileDialogOwner(window_);
  // Still passes the other window, which must now lose to the default owner; the multi-file form
  // goes through the same owner handling.
  RequestMultiFileDialog(FileDialogRequest{}, other, count);
  RunDeferredFileDialogs();
  EXPECT_EQ(calls, 2);
  const std::vector<std::string> args = chooser_.Arguments(1);
  EXPECT_THAT(args, Contains("--attach=" + std::to_string(NativeWindowId(window_))));
  EXPECT_THAT(args, Contains("--modal"));
  // Both changes last after the dialog: ShowOpenFilesDialog does not capture the cursor again or
  // put the window back on top.
  EXPECT_EQ(glfwGetInputMode(window_, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
  EXPECT_EQ(glfwGetWindowAttrib(window_, GLFW_FLOATING), GLFW_FALSE);
  // Queue entries hold raw window pointers, so the window may go only after its requests have run.
  glfwDestroyWindow(other);
}

// Marks the X window minimised the way a window manager records it (the
// WM_STATE property in the iconic state), from a connection of its own.
void MarkIconic(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  // A failure here leaves only this helper; the calling test goes on to its own checks.
  ASSERT_NE(display, nullptr);
  const Atom wmState = XInternAtom(display, "WM_STATE", False);
  // Xlib takes 32-bit property data as an array of long, even where long has 64 bits, so a
  // narrower type would be misread. The second item is the icon window, here none.
  const long state[2] = {IconicState, 0};
  XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(state), 2);
  // Waits until the server has handled the change, so that GLFW's next query sees it.
  XSync(display, False);
  XCloseDisplay(display);
}

TEST_F(FileDialogOwnerTest, AMinimisedOwnerIsRestoredBeforeItsDialog) {
  MarkIconic(NativeWindowId(window_));
  ASSERT_EQ(glfwGetWindowAttrib(window_, GLFW_ICONIFIED), GLFW_TRUE);
  // The window starts unmapped, so finding it visible at the end shows that it was restored.
  ASSERT_EQ(glfwGetWindowAttrib(window_, GLFW_VISIBLE), GLFW_FALSE);
  chooser_.Answer("", 1);
  SetFileDialogOwner(window_);
  bool answered = false;
  RequestFileDialog(FileDialogRequest{}, nullptr, [&](const Win32FileDialogDeferredResult&) { answered = true; });
  RunDeferredFileDialogs();
  EXPECT_TRUE(answered);
  // Without a window manager, restoring maps the window again.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Mapping is reported by a later X event, so events are handled until it arrives; the 20-second
  // limit turns a missing one into a failed check instead of a hang.
  while (!glfwGetWindowAttrib(window_, GLFW_VISIBLE) && std::chrono::steady_clock::now() < limit)
    glfwWaitEventsTimeout(0.05);
  EXPECT_EQ(glfwGetWindowAttrib(window_, GLFW_VISIBLE), GLFW_TRUE);
}

// A click that reaches the owner while its dialog is up (the window manager
// lets it through, or there is none) is thrown away when the dialog closes;
// the owner's input after the dialog arrives as usual.
int g_ownerClicks = 0;
// GLFW takes a plain function pointer, which cannot capture, hence the global counter. Only
// presses count, so a press and release pair adds one.
void CountClick(GLFWwindow*, int, int action, int) {
  if (action == GLFW_PRESS) ++g_ownerClicks;
}

// Sends a left click to the X window from a connection of its own, as the X
// server would deliver a click of the operator's.
void SendClick(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // Sends the release as well, so the window is not left with its button held down.
  for (const int type : {ButtonPress, ButtonRelease}) {
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.display = display;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.button = Button1;
    event.xbutton.x = 4;
    event.xbutton.y = 4;
    event.xbutton.same_screen = True;
    XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
  }
  // Both events have reached the server when this returns; the test relies on that before it lets
  // the chooser finish.
  XSync(display, False);
  XCloseDisplay(display);
}

TEST_F(FileDialogOwnerTest, ClicksOnTheOwnerWhileTheDialogIsUpAreDropped) {
  // A chooser that stays open until the click has been sent.
  const fs::path script = chooser_.folder() / "held-chooser";
  // The script creates ".open" to say that it is up, then waits for ".go" before it prints its
  // answer. 2000 sleeps of 0.01 s limit the wait to about 20 s, so a lost signal cannot block the
  // test for good.
  WriteWholeFile(script,
                 "#!/bin/sh\n"
                 ": > \"$0.open\"\n"
                 "i=0; while [ ! -f \"$0.go\" ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done\n"
                 "echo /d/picked.qv3d\n");
  ::chmod(script.c_str(), 0755);
  ::setenv("LUMETRA_FILE_CHOOSER", script.c_str(), 1);
  g_ownerClicks = 0;
  glfwSetMouseButtonCallback(window_, CountClick);
  SetFileDialogOwner(window_);

  // Read before the thread starts, so the thread makes no GLFW call and works only through its own
  // X connection.
  const unsigned long id = NativeWindowId(window_);
  // RunDeferredFileDialogs blocks until the chooser ends, so the click has to come from another
  // thread.
  std::thread operatorHand([&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The click must wait for the dialog: BringOwnerForward polls events before the chooser
    // starts, and a click sent that early would be delivered and counted.
    while (!fs::exists(script.string() + ".open") && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    SendClick(id);
    // Written after the click, so the click is already at the server when the dialog closes and
    // OwnerInputHold discards the queued input.
    WriteWholeFile(script.string() + ".go", "");
  });
  std::optional<fs::path> picked;
  RequestFileDialog(FileDialogRequest{}, nullptr,
                    [&](const Win32FileDialogDeferredResult& r) { picked = r.path; });
  RunDeferredFileDialogs();
  // Joined before the next ASSERT: leaving the test with a running thread object would end the
  // whole program.
  operatorHand.join();
  ASSERT_EQ(picked, fs::path("/d/picked.qv3d"));
  // Gives a click that was still queued the chance to arrive, so that the zero below means it was
  // thrown away.
  glfwPollEvents();
  EXPECT_EQ(g_ownerClicks, 0);

  SendClick(id);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (g_ownerClicks == 0 && std::chrono::steady_clock::now() < limit) glfwWaitEventsTimeout(0.05);
  // Exactly one: the later click arrives, and the dropped one does not turn up late beside it.
  EXPECT_EQ(g_ownerClicks, 1);
  glfwSetMouseButtonCallback(window_, nullptr);
}

}  // namespace
