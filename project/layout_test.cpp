/*
 * Checks the folder layout operations against real folders on disk: markers written by hand or
 * through the setters, names that are refused, and the naming of new blocks and orientations.
 * Tests prepare folders and markers in a temporary project, call the operations, then compare
 * paths, file bytes and error texts. The current block decides where attivo.txt is looked up, so
 * the marker tests settle blocco_corrente.txt first. One test changes a process-wide limit and has
 * to restore it.
 */
#include "project/layout.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "base/json.h"

#include "tests/support/test_folder.h"

namespace lumetra::project {
namespace {

namespace fs = std::filesystem;
namespace PL = ProjectLayout;

class LayoutTest : public ::testing::Test {
 protected:
  fs::path Project() const { return folder_.path(); }
  fs::path Dataset() const { return Project() / "dataset"; }
  void MakeFolder(const fs::path& p) { fs::create_directories(p); }
  // Puts the bytes in place unchanged and bypasses the setters, so a test can store spaces, a CR,
  // extra lines or a name that SetCurrentBlock would refuse.
  void WriteMarker(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    WriteWholeFile(file, bytes);
  }

  TestFolder folder_;
};

TEST_F(LayoutTest, WithoutMarkersTheFirstBlockIsCurrentAndNothingIsActive) {
  EXPECT_EQ(PL::CurrentBlockId(Project()), "");
  EXPECT_EQ(PL::CurrentBlockFolder(Project()), Dataset());
  EXPECT_EQ(PL::OrientationsFolder(Project()), Dataset() / "orientamenti");
  EXPECT_EQ(PL::OrientationFolder(Project(), "o1"), Dataset() / "orientamenti" / "o1");
  EXPECT_TRUE(PL::ActiveOrientationFolder(Project()).empty());
  for (auto fn : {PL::ActiveBlockJsonPath, PL::ActiveAtFolder, PL::ActiveProductsFolder, PL::ActiveCacheFolder,
                  PL::ActiveDatasetJsonPath, PL::ActiveSurfaceJsonPath}) {
    EXPECT_TRUE(fn(Project()).empty());
  }
  EXPECT_EQ(PL::ListBlocks(Project()), std::vector<std::string>{""});
  EXPECT_TRUE(PL::OrientationNames(Project()).empty());
  EXPECT_EQ(PL::DrawingPath(Project()), Project() / "cad" / "drawing.vec");
  EXPECT_EQ(PL::RootOrientationDrawingRef("o1"), "dataset/orientamenti/o1/cad/drawing.vec");
}

// A marker that cannot replace the old one says which marker and why; the old
// one stays as it was.
TEST_F(LayoutTest, AMarkerThatCannotBeReplacedNamesItselfAndTheSystemsReason) {
  struct Case {
    const char* marker;
    bool (*set)(const fs::path&, const std::string&, std::string*);
    const char* failure;
  };
  // The first pass leaves a folder at blocco_corrente.txt; that reads as the first block, so the
  // second pass still aims at dataset/attivo.txt.
  for (const Case& c : {Case{"blocco_corrente.txt", PL::SetCurrentBlock, "cannot write the current block: "},
                        Case{"attivo.txt", PL::SetActiveOrientation, "cannot write the active orientation: "}}) {
    SCOPED_TRACE(c.marker);
    // A folder where the marker belongs: the rename onto it fails.
    MakeFolder(Dataset() / c.marker / "kept");
    std::string error;
    EXPECT_FALSE(c.set(Project(), "o1", &error));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The text after it comes from the system, so the next check asks only that there is
    // some.
    EXPECT_EQ(error.rfind(c.failure, 0), 0u) << error;
    EXPECT_GT(error.size(), std::string(c.failure).size());
    EXPECT_TRUE(fs::is_directory(Dataset() / c.marker / "kept"));
  }
}

TEST_F(LayoutTest, MarkersAreReadTrimmedAndCheckedAgainstTheirFolders) {
  WriteMarker(Dataset() / "blocco_corrente.txt", "blocco_2 \r\nignored\n");
  EXPECT_EQ(PL::CurrentBlockId(Project()), "");  // no such block folder

  MakeFolder(Dataset() / "blocchi" / "blocco_2" / "orientamenti" / "o1");
  // Answers are kept until the marker changes, so the marker is written again once the folder
  // exists instead of relying on the new folder being noticed.
  WriteMarker(Dataset() / "blocco_corrente.txt", "blocco_2\n");
  EXPECT_EQ(PL::CurrentBlockId(Project()), "blocco_2");

  const fs::path block = Dataset() / "blocchi" / "blocco_2";
  // The name matches the folder o1 only if the space and the CR are cut off.
  WriteMarker(block / "attivo.txt", "o1 \r\n");
  EXPECT_EQ(PL::CurrentActiveOrientation(Project()), "o1");
  EXPECT_EQ(PL::ActiveOrientationFolder(Project()), block / "orientamenti" / "o1");
  EXPECT_EQ(PL::ActiveBlockJsonPath(Project()), block / "orientamenti" / "o1" / "block.json");
  EXPECT_EQ(PL::ActiveProductsFolder(Project()), block / "orientamenti" / "o1" / "prodotti");

  WriteMarker(block / "attivo.txt", "o2 \r\n");  // names a folder that does not exist
  EXPECT_EQ(PL::CurrentActiveOrientation(Project()), "");
}

TEST_F(LayoutTest, WrittenMarkersAreSeenAtOnceEvenWithinOneClockTick) {
  MakeFolder(Dataset() / "blocchi" / "a");
  MakeFolder(Dataset() / "blocchi" / "b");
  std::string error;
  // The markers for a and b are both two bytes long and may be written within one clock tick, so
  // neither size nor time need differ between them. Ending on a leaves that block current for the
  // checks below.
  for (const char* id : {"a", "b", "", "a"}) {
    ASSERT_TRUE(PL::SetCurrentBlock(Project(), id, &error)) << error;
    EXPECT_EQ(PL::CurrentBlockId(Project()), id);
  }
  EXPECT_EQ(ReadWholeFile(Dataset() / "blocco_corrente.txt"), "a\n");
  EXPECT_FALSE(fs::exists(Dataset() / "blocco_corrente.txt.tmp"));

  MakeFolder(Dataset() / "blocchi" / "a" / "orientamenti" / "x");
  ASSERT_TRUE(PL::SetActiveOrientation(Project(), "x", &error)) << error;
  EXPECT_EQ(ReadWholeFile(Dataset() / "blocchi" / "a" / "attivo.txt"), "x\n");
  EXPECT_EQ(PL::CurrentActiveOrientation(Project()), "x");
}

TEST_F(LayoutTest, NamesThatLeaveTheProjectAreRefused) {
  // A folder that exists outside the project, reachable with "..".
  MakeFolder(Project() / "outside" / "orientamenti" / "o");
  // Two steps up from dataset/blocchi reach the project folder, so this id leads to the outside
  // folder made above. Since that folder exists, the refusal must come from the name itself.
  const std::string escape = "../../outside";
  WriteMarker(Dataset() / "blocco_corrente.txt", escape + "\n");
  ::testing::internal::CaptureStderr();
  // The whole captured text is compared, so this single read has to print exactly one line; the
  // capture ends before the next marker is read.
  EXPECT_EQ(PL::CurrentBlockId(Project()), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[project] ERROR step=read_marker reason=outside_project path=\"" +
                (Dataset() / "blocco_corrente.txt").string() + "\" name=\"" + escape + "\"\n");
  WriteMarker(Dataset() / "attivo.txt", "../../../outside/orientamenti/o\n");
  EXPECT_EQ(PL::CurrentActiveOrientation(Project()), "");

  EXPECT_TRUE(PL::BlockFolder(Project(), "..").empty());
  EXPECT_TRUE(PL::BlockFolder(Project(), "a/b").empty());
  EXPECT_TRUE(PL::OrientationFolder(Project(), "../o").empty());

  std::string error;
  EXPECT_FALSE(PL::SetCurrentBlock(Project(), escape, &error));
  EXPECT_NE(error.find("cannot write the current block"), std::string::npos);
  EXPECT_FALSE(PL::SetActiveOrientation(Project(), "..", &error));
  EXPECT_TRUE(PL::CreateOrientation(Project(), "x/../../../../evil", &error).empty());
  EXPECT_NE(error.find("cannot create "), std::string::npos);
  EXPECT_FALSE(PL::DiscardBlock(Project(), "../../outside"));
  EXPECT_TRUE(fs::exists(Project() / "outside" / "orientamenti" / "o"));
}

TEST_F(LayoutTest, CreateBlockSanitisesAndNumbersNames) {
  std::string error;
  // The space and the slash each turn into an underscore. The same wish a second time finds
  // Volo_Est_2 taken and gets _2 appended, giving Volo_Est_2_2.
  EXPECT_EQ(PL::CreateBlock(Project(), "Volo Est/2", &error), "Volo_Est_2");
  EXPECT_EQ(PL::CreateBlock(Project(), "Volo Est/2", &error), "Volo_Est_2_2");
  // Replacement goes byte by byte: the last letter is two bytes in UTF-8, hence two underscores.
  EXPECT_EQ(PL::CreateBlock(Project(), "Citt\xC3\xA0", &error), "Citt__");
  EXPECT_EQ(PL::CreateBlock(Project(), "", &error), "blocco");
  EXPECT_TRUE(fs::is_directory(Dataset() / "blocchi" / "Volo_Est_2_2" / "orientamenti"));
  EXPECT_EQ(PL::ListBlocks(Project()), (std::vector<std::string>{"", "Citt__", "Volo_Est_2", "Volo_Est_2_2", "blocco"}));
}

TEST_F(LayoutTest, ListBlocksSortsByBytesAfterTheFirstBlock) {
  MakeFolder(Dataset() / "blocchi" / "blocco_2");
  MakeFolder(Dataset() / "blocchi" / "blocco_10");
  WriteWholeFile(Dataset() / "blocchi" / "not_a_block.txt", "x");
  // At the first differing byte '1' is less than '2', so blocco_10 comes before blocco_2. The
  // plain file is left out.
  EXPECT_EQ(PL::ListBlocks(Project()), (std::vector<std::string>{"", "blocco_10", "blocco_2"}));
}

TEST_F(LayoutTest, CreateOrientationStampsAndNumbersNames) {
  std::string error;
  // Two calls within one second share the stamp; retry if a second boundary fell between them.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A new project for each attempt keeps names from an abandoned attempt out of the numbering
    // and the listing.
    TestFolder project;
    const std::string first = PL::CreateOrientation(project.path(), "at", &error);
    const std::string second = PL::CreateOrientation(project.path(), "at", &error);
    ASSERT_FALSE(first.empty()) << error;
    ASSERT_EQ(first.size(), 18u);  // yyyymmdd-hhmmss_at
    if (second.substr(0, 15) != first.substr(0, 15)) continue;
    EXPECT_EQ(second, first + "_2");
    const std::string empty_origin = PL::CreateOrientation(project.path(), "", &error);
    EXPECT_EQ(empty_origin.substr(15), "_import");
    // This order holds even if the third call falls in a later second, because fixed-width stamps
    // sort by time; with equal stamps _at sorts before _at_2 and both before _import.
    EXPECT_EQ(PL::OrientationNames(project.path()), (std::vector<std::string>{first, second, empty_origin}));

    const std::string text = ReadWholeFile(PL::OrientationJsonPath(PL::OrientationFolder(project.path(), first)));
    const nlohmann::json record = nlohmann::json::parse(text);
    EXPECT_EQ(record["id"], first);
    EXPECT_EQ(record["origin"], "at");
    EXPECT_EQ(record["createdUtc"].get<std::string>().size(), 20u);
    EXPECT_EQ(text.rfind("{\n  \"createdUtc\": ", 0), 0u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_TRUE(PL::CurrentActiveOrientation(project.path()).empty());  // not made active
    return;
  }
  FAIL() << "could not create two orientations within one second";
}

// A record that cannot be written (here: the process may not grow a file)
// names the file, and the new folder stays behind.
TEST_F(LayoutTest, AnOrientationWhoseRecordCannotBeWrittenNamesTheFileAndKeepsItsFolder) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ ends the process by default; when it is ignored, the write fails with an error that
  // CreateOrientation can report.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tiny = saved;
  // Only the soft limit drops. The hard limit stays, so the process may raise the soft one again.
  tiny.rlim_cur = 1;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  std::string error;
  const std::string name = PL::CreateOrientation(Project(), "at", &error);
  // Restored before the first check on the result, because a failed ASSERT returns at once and
  // would leave the limit in force for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(name, "");
  const std::vector<std::string> left = PL::OrientationNames(Project());
  ASSERT_EQ(left.size(), 1u) << "the folder stays";
  EXPECT_EQ(error, "cannot write " + PL::OrientationJsonPath(PL::OrientationFolder(Project(), left[0])).string());
}

TEST_F(LayoutTest, DiscardBlockKeepsBlocksThatHaveAnActiveOrientation) {
  std::string error;
  const std::string kept = PL::CreateBlock(Project(), "kept", &error);
  const std::string dropped = PL::CreateBlock(Project(), "dropped", &error);
  // The marker alone protects the block: orientation x is never created.
  WriteMarker(PL::BlockFolder(Project(), kept) / "attivo.txt", "x\n");
  EXPECT_FALSE(PL::DiscardBlock(Project(), kept));
  EXPECT_TRUE(fs::exists(PL::BlockFolder(Project(), kept)));
  EXPECT_TRUE(PL::DiscardBlock(Project(), dropped));
  EXPECT_FALSE(fs::exists(PL::BlockFolder(Project(), dropped)));
  EXPECT_TRUE(PL::DiscardBlock(Project(), dropped));  // already gone counts as removed
  EXPECT_FALSE(PL::DiscardBlock(Project(), ""));
}

TEST(LayoutNamesTest, BlockLabelsAndStamps) {
  const std::pair<const char*, const char*> labels[] = {
      {"", "1"}, {"blocco_2", "2"}, {"blocco_", "blocco_"}, {"Volo_Est", "Volo_Est"}};
  for (const auto& [id, label] : labels) EXPECT_EQ(PL::BlockIdFromFolderName(id), label);

  // Almost a full second extra must be dropped, not rounded: the stamps still end in second 00.
  const auto t = std::chrono::system_clock::from_time_t(1740821400) + std::chrono::milliseconds(999);
  EXPECT_EQ(PL::UtcStamp(t, true), "20250301-093000");
  EXPECT_EQ(PL::UtcStamp(t, false), "2025-03-01T09:30:00Z");
}

}  // namespace
}  // namespace lumetra::project
