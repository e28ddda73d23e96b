/*
 * Checks the search order, the description line and the file checks against real files in a
 * temporary folder. Tests that depend on the search steer it through the environment variable,
 * held by a scoped object so that it ends with its block. The tests that expect no library, or one
 * in the current folder, also need the program folder to hold no engine, because that folder is
 * searched before the bare names.
 */
#include "app/cadhost/engine_location.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/foundation/paths.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;

// Points QV3D_DRAFCORE at a path for one test.
class EngineVariable {
 public:
  // The last argument makes setenv replace a value that is already there.
  explicit EngineVariable(const std::string& value) { ::setenv("QV3D_DRAFCORE", value.c_str(), 1); }
  ~EngineVariable() { ::unsetenv("QV3D_DRAFCORE"); }
};

TEST(EngineLocation, VariableFirstThenProgramFolderThenBareNameWithoutDuplicates) {
  const fs::path inFolder = ExecutableFolder() / kCadEngineLibraryName;
  const fs::path capitalised = ExecutableFolder() / kCadEngineLibraryCapitalised;
  {
    EngineVariable variable("/nowhere/libdrafcore.so");
    EXPECT_EQ(FindCadEngineCandidates(),
              (std::vector<fs::path>{"/nowhere/libdrafcore.so", inFolder, capitalised, kCadEngineLibraryName,
                                     kCadEngineLibraryCapitalised}));
  }
  {
    // The variable now equals the second candidate, so the duplicate is dropped and four paths
    // remain.
    EngineVariable variable(inFolder.string());
    EXPECT_EQ(FindCadEngineCandidates(),
              (std::vector<fs::path>{inFolder, capitalised, kCadEngineLibraryName, kCadEngineLibraryCapitalised}));
  }
  {
    // A variable set to nothing is still found by getenv, but it gives an empty path, which the
    // list leaves out.
    EngineVariable variable("");
    EXPECT_EQ(FindCadEngineCandidates().front(), inFolder);
  }
}

TEST(EngineLocation, LibraryIsTheFirstRegularFile) {
  TestFolder folder;
  const fs::path library = folder / "libdrafcore.so";
  WriteWholeFile(library, "engine");
  {
    EngineVariable variable(library.string());
    EXPECT_EQ(FindCadEngineLibrary(), library);
  }
  {
    // A folder and a missing file are passed over; the test folder holds no engine.
    EngineVariable variable(folder.path().string());
    EXPECT_EQ(FindCadEngineLibrary(), std::nullopt);
  }
}

TEST(EngineLocation, CapitalisedLibraryInTheCurrentFolderIsFound) {
  // Only the capitalised spelling exists: the bare names are tried relative to
  // the current folder, the lower-case one first.
  TestFolder folder;
  // Declared after the test folder, so it is destroyed first: the process has gone back to its
  // previous folder before the test folder's destructor runs.
  struct InFolder {
    fs::path previous = fs::current_path();
    ~InFolder() { fs::current_path(previous); }
  } back;
  fs::current_path(folder.path());
  // The first candidate must fail for the search to get as far as the bare names.
  EngineVariable variable((folder / "missing.so").string());
  WriteWholeFile(folder / "libDrafcore.so", "engine");
  EXPECT_EQ(FindCadEngineLibrary(), fs::path("libDrafcore.so"));
  // With both spellings present the lower-case one wins, as it comes earlier in the list.
  WriteWholeFile(folder / "libdrafcore.so", "engine");
  EXPECT_EQ(FindCadEngineLibrary(), fs::path("libdrafcore.so"));
}

TEST(EngineLocation, DescriptionShowsTheSideFiles) {
  TestFolder folder;
  const fs::path library = folder / "libdrafcore.so";
  WriteWholeFile(library, "not really a library");
  EngineVariable variable(library.string());
  EXPECT_EQ(DescribeCadEngine(), "engine=? (manca libdrafcore.so.engine) stamp=? (manca libdrafcore.so.stamp) dll=" +
                                     library.string());
  // The blank inside the text stays while the trailing blank, carriage return and line feed go;
  // the stamp holds only a line feed and so counts as empty.
  WriteWholeFile(folder / "libdrafcore.so.engine", "drafcore 2.1 \r\n");
  WriteWholeFile(folder / "libdrafcore.so.stamp", "\n");
  EXPECT_EQ(DescribeCadEngine(),
            "engine=drafcore 2.1 stamp=? (libdrafcore.so.stamp vuoto) dll=" + library.string());
}

TEST(EngineLocation, NoLibraryAnywhere) {
  TestFolder folder;
  EngineVariable variable((folder / "missing.so").string());
  EXPECT_EQ(DescribeCadEngine(), "engine=? libdrafcore.so non trovata");
}

TEST(EngineLocation, SideFileKeepsLeadingTextAndIsCutAt255Bytes) {
  TestFolder folder;
  // Three leading bytes and 300 more make 303, so the last 48 are cut; the tab and the blank in
  // front must survive.
  WriteWholeFile(folder / "a.engine", "\t x" + std::string(300, 'y'));
  const std::string text = ReadEngineSideFile(folder / "a.engine");
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text.substr(0, 3), "\t x");
}

TEST(EngineLocation, UsableDrawingNeedsAtLeast64Bytes) {
  TestFolder folder;
  WriteWholeFile(folder / "a.vec", std::string(64, 'x'));
  // One byte under the limit, to pin the comparison as "at least 64".
  WriteWholeFile(folder / "b.vec", std::string(63, 'x'));
  EXPECT_TRUE(IsUsableDrawingFile(folder / "a.vec"));
  EXPECT_FALSE(IsUsableDrawingFile(folder / "b.vec"));
  EXPECT_FALSE(IsUsableDrawingFile(folder / "missing.vec"));
  EXPECT_FALSE(IsUsableDrawingFile(folder.path()));
  EXPECT_EQ(RegularFileSize(folder / "a.vec"), 64u);
  EXPECT_EQ(RegularFileSize(folder.path()), 0u);
}

}  // namespace
