/*
 * Runs the search, measuring, recording, window and queue of nearby drawings on small files
 * written below folder_, which the CadIoTest fixture provides. The window tests open a dialog,
 * poll until its scan is gone, then draw ImGui frames and steer the popup through pendingAction.
 * The queue tests stand in for the program with a Host made of lambdas, so a test changes the
 * program's state by setting local variables between frames.
 */
#include "app/cadio/nearby_drawings.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/cadio/cad_io_test_support.h"
#include "app/cadio/nearby_drawings_dialog.h"
#include "app/cadio/nearby_drawings_queue.h"
#include "app/foundation/paths.h"
#include "app/platform/imgui_test_frame.h"
#include "pg/photo_block.h"
#include "project/layout.h"
#include "tests/support/wait_until.h"

namespace lumetra::cadio {
namespace {

// Missing parent folders are made first, since an ofstream does not create them. Binary mode keeps
// carriage returns and raw bytes as given. The unnamed stream closes at the end of its statement,
// so the file is complete when the next line reads it.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Each argument is a run of whole code and value lines that ends in a line break, such as
// "10\n100\n20\n200\n". Without the last break the following 9 would run into the value.
std::string Header(const std::string& extmin, const std::string& extmax) {
  return "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n" + extmin + "9\n$EXTMAX\n" + extmax + "0\nENDSEC\n0\nEOF\n";
}

using NearbyDrawingsTest = CadIoTest;

TEST_F(NearbyDrawingsTest, FoldersAndTheirParentsAreSearchedOnceAndOnlyDrawingsOutsideTheProjectAreListed) {
  const fs::path dataset = folder_ / "job" / "photos";
  fs::create_directories(dataset);
  WriteText(dataset / "IMG_1.JPG", "x");
  WriteText(dataset / "map.DWG", "x");
  WriteText(dataset / "roads.dxf", "x");
  WriteText(dataset / "notes.txt", "x");
  // A leading dot alone starts no extension, so this name has none and must be missing from the
  // list below.
  WriteText(dataset / ".dwg", "x");
  WriteText(folder_ / "job" / "old.dxf", "x");
  const fs::path project = folder_ / "job" / "project";
  WriteText(project / "cad" / "inside.dxf", "x");
  WriteText(project / "export.dxf", "x");

  // An image file and its own folder: the folder and the one above, once each.
  const std::vector<fs::path> folders =
      NearbyDrawingFolders({dataset / "IMG_1.JPG", dataset, {}, folder_ / "job" / "photos" / "." / "IMG_2.JPG"});
  // The four sources come down to photos and job: the empty path adds nothing, and the "." in the
  // last one must not make photos count as another folder. IMG_2.JPG was never written, so a
  // source file need not exist.
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(DrawingPathKey(folders[0]), DrawingPathKey(dataset));
  EXPECT_EQ(DrawingPathKey(folders[1]), DrawingPathKey(folder_ / "job"));
  // A file in the root: the root is never searched.
  EXPECT_TRUE(NearbyDrawingFolders({fs::path("/somefile.dxf")}).empty());
  // Here the folder above is the root, so /top remains alone.
  EXPECT_EQ(NearbyDrawingFolders({fs::path("/top/file.dxf")}), std::vector<fs::path>{"/top"});

  // The project and a repeated folder are passed on purpose: export.dxf must stay out and the
  // photos drawings must appear once.
  std::vector<fs::path> listed = ListDrawingFiles({dataset, folder_ / "job", project, dataset}, project);
  std::vector<std::string> names;
  for (const fs::path& p : listed) names.push_back(p.filename().string());
  // old.dxf comes first although photos was passed first, which fits an order by full path: in
  // job, "old.dxf" sorts before "photos".
  EXPECT_EQ(names, (std::vector<std::string>{"old.dxf", "map.DWG", "roads.dxf"}));
  // Appending an empty name leaves a separator at the end of the folder, which must not disturb
  // the comparison.
  EXPECT_TRUE(IsInsideFolder(project / "cad" / "x.dxf", project / ""));
  // project2 starts with the same letters as project, so comparing plain text would take the file
  // as inside; whole path components have to match.
  EXPECT_FALSE(IsInsideFolder(folder_ / "job" / "project2" / "x.dxf", project));
}

// The last dot counts, the result is in lower case, and a colon with what follows it is cut off. A
// lone dot at the end gives ".", while a name of dots or one that merely starts with a dot gives
// nothing. Trimming takes blanks and tabs in front and more than one carriage return behind.
TEST(NearbyDrawings, ExtensionsAndHeaderLines) {
  const struct {
    const char* name;
    const char* extension;
  } cases[] = {{"a.DXF", ".dxf"}, {"a.b.dwg", ".dwg"}, {".dwg", ""}, {"a.", "."}, {"..", ""}, {"a", ""},
               {"a.dxf:stream", ".dxf"}};
  for (const auto& c : cases) EXPECT_EQ(DrawingFileExtension(c.name), c.extension) << c.name;
  EXPECT_EQ(TrimDxfLine("  \t 10 \r\r"), "10");
}

TEST_F(NearbyDrawingsTest, HeaderExtentsAndTheirReasons) {
  // In DXF, code 10 holds x and code 20 holds y. The "empty" case has a least x of 5 and a
  // greatest x of 3, so it spans nothing. The "not set" case has the values 1e20 and -1e20 that a
  // drawing without entities keeps. The second case stops after $EXTMAX without ENDSEC or EOF and
  // still counts as valid.
  const struct {
    const char* label;
    std::string text;
    bool valid;
    const char* reason;
  } cases[] = {
      {"plain", Header("10\n100\n20\n200\n30\n0\n", "10\n300\n20\n400\n"), true, ""},
      {"carriage returns and leading blanks", "  0\r\nSECTION\r\n  9\r\n$EXTMIN\r\n 10\r\n1\r\n 20\r\n2\r\n"
                                              "  9\r\n$EXTMAX\r\n 10\r\n3\r\n 20\r\n4\r\n",
       true, ""},
      {"not set", Header("10\n1e20\n20\n1e20\n", "10\n-1e20\n20\n-1e20\n"), false, "the header's extent is not set"},
      {"no code 20", Header("10\n1\n20\n2\n", "10\n3\n"), false, "no $EXTMIN / $EXTMAX in the header"},
      {"empty", Header("10\n5\n20\n2\n", "10\n3\n20\n4\n"), false, "the header's extent is empty"},
      {"010 is not 10", Header("010\n1\n20\n2\n", "10\n3\n20\n4\n"), false, "no $EXTMIN / $EXTMAX in the header"},
  };
  // Each case overwrites the same h.dxf, and its reason string starts empty, so no text from the
  // case before can satisfy the check.
  for (const auto& c : cases) {
    const fs::path path = folder_ / "h.dxf";
    WriteText(path, c.text);
    std::string reason;
    const HeaderExtent e = ReadDrawingExtent(path, &reason);
    EXPECT_EQ(e.valid, c.valid) << c.label;
    if (c.valid) EXPECT_TRUE(e.maxX > e.minX && e.maxY > e.minY) << c.label;
    else EXPECT_EQ(reason, c.reason) << c.label;
  }
  // The extent lies past the first 200,000 pairs.
  std::string late = "0\nSECTION\n2\nHEADER\n";
  // Code 999 is a DXF comment, so these are well-formed pairs. At 6 bytes each, 250,000 of them
  // put about 1.5 MB in front of the extent.
  for (int i = 0; i < 250000; ++i) late += "999\nx\n";
  WriteText(folder_ / "late.dxf", late + Header("10\n1\n20\n2\n", "10\n3\n20\n4\n"));
  std::string reason;
  EXPECT_FALSE(ReadDxfHeaderExtent(folder_ / "late.dxf", &reason).valid);
  // Giving up at the limit reads the same to the operator as a header without an extent.
  EXPECT_EQ(reason, "no $EXTMIN / $EXTMAX in the header");
  // A line no DXF holds ends the reading: the header after it is not looked for.
  WriteText(folder_ / "long.dxf", "999\n" + std::string(70000, 'x') + "\n" + Header("10\n1\n20\n2\n", "10\n3\n20\n4\n"));
  EXPECT_FALSE(ReadDxfHeaderExtent(folder_ / "long.dxf", &reason).valid);
  EXPECT_EQ(reason, "no $EXTMIN / $EXTMAX in the header");
  EXPECT_FALSE(ReadDrawingExtent(folder_ / "missing.dxf", &reason).valid);
  // A file that cannot be opened has its own reason with the path in it, which tells it apart from
  // a readable file without an extent.
  EXPECT_EQ(reason, "cannot read " + (folder_ / "missing.dxf").string());
}

TEST_F(NearbyDrawingsTest, ADwgIsMeasuredThroughDwgsmithAndItsFailuresAreNamed) {
  // A drawing of one line, made a DWG by the converter of this build.
  const fs::path dxf = folder_ / "line.dxf";
  // The header has no $EXTMIN or $EXTMAX, so the expected 100 and 400 have to come from the line
  // itself, which runs from (100, 200) to (300, 400).
  WriteText(dxf, "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
                 "0\nLINE\n8\n0\n10\n100\n20\n200\n30\n0\n11\n300\n21\n400\n31\n0\n0\nENDSEC\n0\nEOF\n");
  const fs::path dwg = folder_ / "line.dwg";
  ASSERT_TRUE(base::RunProcess({(bin_ / "dwgsmith").string(), "dxf2dwg", dxf.string(), dwg.string()}).Succeeded());
  std::string reason;
  const HeaderExtent e = ReadDrawingExtent(dwg, &reason);
  ASSERT_TRUE(e.valid) << reason;
  // Compared with a tolerance, as the coordinates have been through the conversion to DWG and back
  // out of it.
  EXPECT_NEAR(e.minX, 100, 1e-6);
  EXPECT_NEAR(e.maxY, 400, 1e-6);

  WriteText(folder_ / "junk.dwg", "not a drawing");
  EXPECT_FALSE(ReadDrawingExtent(folder_ / "junk.dwg", &reason).valid);
  // rfind with position 0 tests for a prefix, so the exit code that follows is left open.
  EXPECT_EQ(reason.rfind("dwgsmith could not read it (exit ", 0), 0u) << reason;
}

TEST_F(NearbyDrawingsTest, ImportedDrawingsAreRecordedOnceAndReadWithoutCarriageReturns) {
  const fs::path drawing = folder_ / "maps" / "a.dxf";
  RecordImportedDrawing(folder_, drawing);
  // The same drawing spelled with a "." in its path. The list keeps one entry in the spelling
  // recorded first; fs::path compares by its parts, so the other spelling would fail the check
  // below.
  RecordImportedDrawing(folder_, folder_ / "maps" / "." / "a.dxf");
  RecordImportedDrawing(folder_, folder_ / "maps" / "b.dxf");
  EXPECT_EQ(ReadImportedDrawings(folder_), (std::vector<fs::path>{drawing, folder_ / "maps" / "b.dxf"}));
  // Replaces the list with one that has Windows line ends and a blank line: the blank line must
  // give no entry, and no path may keep its carriage return.
  WriteText(ImportedDrawingsFile(folder_), "/x/one.dxf\r\n\r\n/x/two.dwg\r\n");
  EXPECT_EQ(ReadImportedDrawings(folder_), (std::vector<fs::path>{"/x/one.dxf", "/x/two.dwg"}));
}

// Each block's active orientation gives the folders of its images, the first
// block first, each folder once; a block without an active orientation and an
// image without a file add nothing.
TEST_F(NearbyDrawingsTest, TheProjectsImageFoldersComeFromEachBlocksActiveOrientation) {
  namespace Layout = project::ProjectLayout;
  const fs::path project = folder_ / "project";
  fs::create_directories(project);
  // Makes the block current and gives it an active orientation whose images have these sources. A
  // failing ASSERT leaves the lambda alone, and the test body goes on after the call.
  const auto blockWithImages = [&](const std::string& id, const std::vector<std::string>& sources) {
    std::string error;
    // Has to come first: the later calls take the project but no block id, so they work on
    // whichever block is current.
    ASSERT_TRUE(Layout::SetCurrentBlock(project, id, &error)) << error;
    const std::string name = Layout::CreateOrientation(project, "test", &error);
    ASSERT_FALSE(name.empty()) << error;
    ASSERT_TRUE(Layout::SetActiveOrientation(project, name, &error)) << error;
    pg::PhotoBlock block;
    for (const std::string& source : sources) {
      pg::BlockImage image;
      image.label = "img" + std::to_string(block.images.size());
      image.sourcePath = source;
      block.images.push_back(image);
    }
    ASSERT_TRUE(block.Write(Layout::ActiveBlockJsonPath(project), &error)) << error;
  };
  // A project without any orientation gives an empty list, not a failure.
  EXPECT_TRUE(ProjectDatasetImageFolders(project).empty());
  const std::string data = PathText(folder_ / "data");
  // The empty id selects the block that is there before CreateBlock is used. Its images give A and
  // B, since the second image has no file and the fourth lies in A again. The next block then adds
  // just C, because B is already listed.
  blockWithImages("", {data + "/A/1.jpg", "", data + "/B/2.jpg", data + "/A/3.jpg"});
  std::string error;
  const std::string second = Layout::CreateBlock(project, "second", &error);
  ASSERT_FALSE(second.empty()) << error;
  blockWithImages(second, {data + "/C/4.jpg", data + "/B/5.jpg"});
  // This block gets no orientation, so it must add no folder and must not stop the search.
  ASSERT_FALSE(Layout::CreateBlock(project, "empty", &error).empty()) << error;
  EXPECT_EQ(ProjectDatasetImageFolders(project),
            (std::vector<fs::path>{folder_ / "data" / "A", folder_ / "data" / "B", folder_ / "data" / "C"}));
}

TEST_F(NearbyDrawingsTest, TheDialogSortsDrawingsOntoTheBlockAndHandsBackTheTickedOnes) {
  // This drawing spans x 1000 to 2000 and y 0 to 500, the block x 0 to 1000 and y 500 to 1500.
  // They share the single corner (1000, 500), and a gap of zero counts as on the block.
  WriteText(folder_ / "on.dxf", Header("10\n1000\n20\n0\n", "10\n2000\n20\n500\n"));   // touches the block
  WriteText(folder_ / "far.dxf", Header("10\n-4000\n20\n-4500\n", "10\n-3000\n20\n-3500\n"));  // 3 and 4 km off
  WriteText(folder_ / "bad.dxf", "0\nEOF\n");
  // Lies within the block but is recorded as imported below, so it shows that a usable drawing is
  // not ticked a second time.
  WriteText(folder_ / "done.dxf", Header("10\n0\n20\n600\n", "10\n10\n20\n610\n"));
  // Exactly 1 MiB, the first size shown in MB.
  std::string big(1048576, ' ');
  WriteText(folder_ / "big.dxf", big);
  RecordImportedDrawing(folder_, folder_ / "done.dxf");
  EXPECT_EQ(NearbyDrawingSizeText(folder_ / "big.dxf"), "1.0 MB");
  // 512 bytes are 0.5 KB, and printing a tie without decimals rounds to the even 0.
  WriteText(folder_ / "small.txt", std::string(512, ' '));
  EXPECT_EQ(NearbyDrawingSizeText(folder_ / "small.txt"), "0 KB");

  NearbyDrawingsDialog dialog;
  // The order is least x, least y, greatest x, greatest y, then the valid flag.
  NearbyDrawingsDialog::Footprint block{0, 500, 1000, 1500, true};
  const std::vector<fs::path> files = {folder_ / "on.dxf", folder_ / "far.dxf", folder_ / "bad.dxf",
                                       folder_ / "done.dxf"};
  dialog.Open(folder_, {folder_}, files, true, block);
  EXPECT_TRUE(dialog.IsRequested());
  ASSERT_EQ(dialog.rows.size(), 4u);
  EXPECT_TRUE(dialog.rows[3].alreadyImported);
  // Poll brings the worker's results into the rows, and scan becomes null when all of them are in.
  // The states and ticks below are not final before that.
  lumetra::testing::WaitUntil([&] { return !dialog.scan; }, [&] { dialog.Poll(); });
  ASSERT_EQ(dialog.scan, nullptr);
  EXPECT_EQ(dialog.rows[0].state, kNearbyUsable);
  EXPECT_TRUE(dialog.rows[0].ticked);
  EXPECT_EQ(dialog.rows[1].state, kNearbyOutside);
  // The gap is 0 - (-3000) = 3000 m in x and 500 - (-3500) = 4000 m in y. The straight distance is
  // the root of 3000² + 4000², which is 5000 m or 5 km.
  EXPECT_NEAR(dialog.rows[1].distanceKm, 5.0, 1e-9);
  EXPECT_FALSE(dialog.rows[1].ticked);
  EXPECT_EQ(dialog.rows[2].state, kNearbyUnknown);
  EXPECT_EQ(dialog.rows[2].reason, "no $EXTMIN / $EXTMAX in the header");
  EXPECT_EQ(dialog.rows[3].state, kNearbyUsable);
  EXPECT_FALSE(dialog.rows[3].ticked);

  // Drawn: the scripted Import hands back the ticked drawing and closes.
  ImGuiTestContext ui;
  // The first frame turns the request into an open popup and hands nothing back.
  ui.Frame([&] { EXPECT_TRUE(dialog.Draw().empty()); });
  EXPECT_TRUE(dialog.IsOpen());
  // A drawing with an unreadable extent starts unticked, but the operator may still tick it, and
  // it is then handed back like the others, in row order.
  dialog.rows[2].ticked = true;
  dialog.pendingAction = 1;
  std::vector<fs::path> chosen;
  ui.Frame([&] { chosen = dialog.Draw(); });
  EXPECT_EQ(chosen, (std::vector<fs::path>{folder_ / "on.dxf", folder_ / "bad.dxf"}));
  EXPECT_FALSE(dialog.IsOpen());

  // Without a block every readable drawing is in its own coordinates and ticked.
  dialog.Open(folder_, {}, {folder_ / "far.dxf"}, false, {});
  // The same far.dxf that was 5 km outside is now usable, because a default Footprint has valid
  // false and there is nothing to compare with.
  lumetra::testing::WaitUntil([&] { return !dialog.scan; }, [&] { dialog.Poll(); });
  EXPECT_EQ(dialog.rows[0].state, kNearbyUsable);
  EXPECT_TRUE(dialog.rows[0].ticked);
  ui.Frame([&] { dialog.Draw(); });
  // 0 closes the window although its row is ticked, so the tick alone hands nothing back.
  dialog.pendingAction = 0;
  ui.Frame([&] { EXPECT_TRUE(dialog.Draw().empty()); });
  EXPECT_FALSE(dialog.IsOpen());

  // Escape closes it as "Not now" does, with nothing handed back.
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Escape] = 256;  // the window system's code of the key
  dialog.Open(folder_, {}, {folder_ / "far.dxf"}, false, {});
  // The window must be open before the key goes down, since ImGui reports a press in the frame in
  // which the key changes.
  ui.Frame([&] { dialog.Draw(); });
  ASSERT_TRUE(dialog.IsOpen());
  io.KeysDown[256] = true;
  ui.Frame([&] { EXPECT_TRUE(dialog.Draw().empty()); });
  // Released again so that no later frame sees the key held.
  io.KeysDown[256] = false;
  EXPECT_FALSE(dialog.IsOpen());
  // The window is closed, but its scan may still be held; polling to its end keeps the test from
  // finishing in the middle of it.
  lumetra::testing::WaitUntil([&] { return !dialog.scan; }, [&] { dialog.Poll(); });
}

// A file name is bytes here, and a dataset copied from another system may hold
// names that are not UTF-8 (a Latin-1 "é"): such a drawing and its folder are
// searched, listed, measured, shown and recorded like any other.
TEST_F(NearbyDrawingsTest, NamesThatAreNotUtf8AreListedMeasuredAndRecorded) {
  // A lone 0xE0 byte is not valid UTF-8, so the folder's name is covered as well as the file's.
  const fs::path dataset = folder_ / "rilievo_\xe0" / "foto";
  WriteText(dataset / "IMG_1.JPG", "x");
  // The hex escape ends at the dot. A hex digit right after it would be read as part of the
  // escape.
  const fs::path drawing = dataset / "carta_\xe9.DXF";
  WriteText(drawing, Header("10\n0\n20\n0\n", "10\n10\n20\n10\n"));
  const std::vector<fs::path> folders = NearbyDrawingFolders({dataset / "IMG_1.JPG"});
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(ListDrawingFiles(folders, folder_ / "project"), std::vector<fs::path>{drawing});
  EXPECT_EQ(DrawingFileExtension(drawing), ".dxf");
  std::string reason;
  EXPECT_FALSE(ReadDrawingExtent(dataset / "gone_\xe9.dxf", &reason).valid);
  // native() gives the path's own bytes, so the message has to carry the name unchanged.
  EXPECT_EQ(reason, "cannot read " + (dataset / "gone_\xe9.dxf").native());

  // The list of imported drawings gives the name back as it was recorded.
  RecordImportedDrawing(folder_, drawing);
  RecordImportedDrawing(folder_, drawing);
  EXPECT_EQ(ReadImportedDrawings(folder_), std::vector<fs::path>{drawing});

  // The worker measures it, and the window shows it.
  NearbyDrawingsDialog dialog;
  // The second file does not exist. It still gets a row, which ends as unknown.
  dialog.Open(folder_, std::vector<fs::path>(folders), {drawing, dataset / "gone_\xe9.dwg"}, false, {});
  ASSERT_EQ(dialog.rows.size(), 2u);
  EXPECT_TRUE(dialog.rows[0].alreadyImported);
  lumetra::testing::WaitUntil([&] { return !dialog.scan; }, [&] { dialog.Poll(); });
  EXPECT_EQ(dialog.rows[0].state, kNearbyUsable);
  EXPECT_EQ(dialog.rows[1].state, kNearbyUnknown);
  ImGuiTestContext ui;
  ui.Frame([&] { dialog.Draw(); });
  ui.Frame([&] { dialog.Draw(); });
  EXPECT_TRUE(dialog.IsOpen());
}

// File > Drawings beside the dataset lists the drawings of the dataset's
// folders; asked again while its window is shown or asked for, it leaves the
// rows and the operator's ticks as they are.
TEST_F(NearbyDrawingsTest, TheMenuDoesNotReopenAWindowAlreadyShownOrAskedFor) {
  const fs::path project = folder_ / "job" / "project";
  fs::create_directories(project);
  WriteText(folder_ / "job" / "photos" / "IMG_1.JPG", "x");
  WriteText(folder_ / "job" / "photos" / "plan.dxf", Header("10\n0\n20\n0\n", "10\n10\n20\n10\n"));
  // ownDrawingPending stays unset; it is the one callback that the queue tests before calling, so
  // the others need a function.
  NearbyDrawingsQueue::Host host;
  host.projectFolder = [&] { return project; };
  host.drawingReady = [] { return true; };
  host.modalJobRunning = [] { return false; };
  host.otherWindowShown = [] { return false; };
  host.blockFootprint = [] { return NearbyDrawingsDialog::Footprint{}; };
  host.datasetSources = [&](const fs::path&) {
    return std::vector<fs::path>{folder_ / "job" / "photos" / "IMG_1.JPG"};
  };
  host.lastImportedFile = [] { return fs::path(); };
  host.canImport = [] { return false; };
  host.startImport = [](const fs::path&) { return false; };
  NearbyDrawingsQueue queue(host);
  queue.OpenFromMenu();
  ASSERT_TRUE(queue.dialog.IsRequested());
  ASSERT_EQ(queue.dialog.Rows().size(), 1u);
  // Results reach the rows before the popup has ever been drawn, so the tick can be changed while
  // the window is still just asked for.
  lumetra::testing::WaitUntil([&] { return !queue.dialog.scan; }, [&] { queue.dialog.Poll(); });
  queue.dialog.rows[0].ticked = false;  // the operator's choice
  queue.OpenFromMenu();                  // asked for: kept
  EXPECT_FALSE(queue.dialog.rows[0].ticked);
  // Open would have started a new scan, so a null scan shows that the second call returned early.
  EXPECT_EQ(queue.dialog.scan, nullptr);
  ImGuiTestContext ui;
  ui.Frame([&] { queue.Draw(); });
  ASSERT_TRUE(queue.dialog.IsOpen());
  queue.OpenFromMenu();  // shown: kept
  EXPECT_FALSE(queue.dialog.rows[0].ticked);
  EXPECT_EQ(queue.dialog.scan, nullptr);
  queue.dialog.pendingAction = 0;
  ui.Frame([&] { queue.Draw(); });
  ASSERT_FALSE(queue.dialog.IsOpen());
  queue.OpenFromMenu();  // closed: listed afresh
  EXPECT_TRUE(queue.dialog.IsRequested());
  lumetra::testing::WaitUntil([&] { return !queue.dialog.scan; }, [&] { queue.dialog.Poll(); });
  // Listing afresh forgets the earlier choice: the row is ticked again by the new scan.
  EXPECT_TRUE(queue.dialog.rows[0].ticked);
}

// The window offered for a new project opens by itself only once the project
// is idle: not while a job runs, another window comes first or the project's
// own drawing is still to be imported; then once, and not again.
TEST_F(NearbyDrawingsTest, TheOfferedWindowWaitsForTheProjectToBeIdle) {
  const fs::path project = folder_ / "job" / "project";
  fs::create_directories(project);
  const fs::path plan = folder_ / "job" / "photos" / "plan.dxf";
  WriteText(plan, Header("10\n0\n20\n0\n", "10\n10\n20\n10\n"));
  // The lambdas below capture these by reference, so setting one changes what the queue sees in
  // the next frame.
  bool job = false, otherWindow = false, ownDrawing = false;
  NearbyDrawingsQueue::Host host;
  host.projectFolder = [&] { return project; };
  host.drawingReady = [] { return true; };
  host.modalJobRunning = [&] { return job; };
  host.otherWindowShown = [&] { return otherWindow; };
  host.ownDrawingPending = [&] { return ownDrawing; };
  host.blockFootprint = [] { return NearbyDrawingsDialog::Footprint{}; };
  // The search finds nothing here; the row at the end comes from the files passed to
  // OfferWhenIdle.
  host.datasetSources = [](const fs::path&) { return std::vector<fs::path>{}; };
  host.lastImportedFile = [] { return fs::path(); };
  host.canImport = [] { return false; };
  host.startImport = [](const fs::path&) { return false; };
  NearbyDrawingsQueue queue(host);
  // This just stores the offer. Nothing can open before a Draw finds the project idle.
  queue.OfferWhenIdle(project, {plan.parent_path()}, {plan});
  ImGuiTestContext ui;
  struct Wait {
    bool job, otherWindow, ownDrawing;
  };
  // Each round sets one obstacle and clears the other two, so each is shown to hold the window
  // back by itself.
  for (const Wait w : {Wait{true, false, false}, Wait{false, true, false}, Wait{false, false, true}}) {
    job = w.job;
    otherWindow = w.otherWindow;
    ownDrawing = w.ownDrawing;
    ui.Frame([&] { queue.Draw(); });
    EXPECT_FALSE(queue.dialog.IsOpen() || queue.dialog.IsRequested())
        << "job " << w.job << " window " << w.otherWindow << " own drawing " << w.ownDrawing;
    // Waiting must not use up the offer.
    EXPECT_EQ(queue.AutoOpenFolder(), project);
  }
  job = otherWindow = ownDrawing = false;
  ui.Frame([&] { queue.Draw(); });
  EXPECT_TRUE(queue.dialog.IsOpen() || queue.dialog.IsRequested());
  // createMode tells the offered window from the menu's, which opens with false.
  EXPECT_TRUE(queue.dialog.createMode);
  // Emptied on opening, which is what keeps later frames from opening the window again.
  EXPECT_TRUE(queue.AutoOpenFolder().empty());
  lumetra::testing::WaitUntil([&] { return !queue.dialog.scan; }, [&] { queue.dialog.Poll(); });
  ASSERT_EQ(queue.dialog.Rows().size(), 1u);
}

}  // namespace
}  // namespace lumetra::cadio
