/*
 * Checks the engine line and the side-file reader against files written to a temporary folder,
 * with QV3D_DRAFCORE steering the search.
 */
#include "app/shell/engine_description.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/foundation/test_folder.h"

namespace {

// Points QV3D_DRAFCORE at a path for one test.
class EngineVariable {
 public:
  // The variable is process-wide: an existing value is overwritten, and the destructor removes it
  // without restoring what was there.
  explicit EngineVariable(const std::string& value) { ::setenv("QV3D_DRAFCORE", value.c_str(), 1); }
  ~EngineVariable() { ::unsetenv("QV3D_DRAFCORE"); }
};

TEST(EngineDescription, DescribesTheLibraryNamedByTheEnvironmentWithItsSideFiles) {
  TestFolder folder;
  const auto library = folder / "libdrafcore.so";
  WriteWholeFile(library, "not really a library");
  WriteWholeFile(folder / "libdrafcore.so.engine", "drafcore 2.1 \r\n");
  // Blank and newline are both trimmed, so this file reads as empty ("vuoto"), not as missing
  // ("manca").
  WriteWholeFile(folder / "libdrafcore.so.stamp", " \n");
  EngineVariable variable(library.string());
  EXPECT_EQ(CadEngineDescription(),
            "engine=drafcore 2.1 stamp=? (libdrafcore.so.stamp vuoto) dll=" + library.string());
  std::filesystem::remove(folder / "libdrafcore.so.engine");
  EXPECT_EQ(CadEngineDescription(), "engine=? (manca libdrafcore.so.engine) stamp=? (libdrafcore.so.stamp vuoto) dll=" +
                                        library.string());
}

// The bare library name is also tried, so the working directory must hold no engine library
// either.
TEST(EngineDescription, NoLibraryAnywhere) {
  TestFolder folder;
  EngineVariable variable((folder / "missing.so").string());  // a folder or missing file is passed over
  // The test executable's folder holds no engine library.
  EXPECT_EQ(CadEngineDescription(), "engine=? libdrafcore.so non trovata");
}

// The file has 3 + 300 = 303 bytes; the 255 kept are the three leading characters and 252 of the
// y's.
TEST(EngineDescription, SideFileKeepsLeadingTextAndIsCutAt255Bytes) {
  TestFolder folder;
  WriteWholeFile(folder / "a.engine", "\t x" + std::string(300, 'y'));
  const std::string text = ReadEngineSideFile(folder / "a.engine");
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text.substr(0, 3), "\t x");
}

}  // namespace
