#include "app/terrain/map_update_dsm.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

// A stand-in for densor: prints what the script says, writes dsm.tif into
// the folder after --out when asked, and waits for the cancel file when asked.
fs::path FakeDensor(const fs::path& folder, const std::string& body) {
  const fs::path script = folder / "densor";
  std::ofstream(script) << "#!/bin/sh\nwhile [ $# -gt 0 ]; do case \"$1\" in --out) out=\"$2\"; shift;; "
                           "--cancel-file) cancel=\"$2\"; shift;; esac; shift; done\n"
                        << body;
  ::chmod(script.c_str(), 0755);
  return script;
}

TEST(MapUpdateDsm, ProgressAndSuccessAndTheReasonOfAFailure) {
  TestFolder dir;
  std::atomic<float> progress{-1};
  std::atomic<bool> cancel{false};
  std::string error;
  const fs::path ok = FakeDensor(dir.path(), "echo 'PROGRESS depth 5 20 coppie'\necho 'PROGRESS sam 3 4'\n"
                                             "echo 'PROGRESS x 1 0'\n: > \"$out/dsm.tif\"\n");
  EXPECT_TRUE(RunDensorForMapUpdate(ok, dir / "project", dir / "out", 3, &progress, &cancel, &error)) << error;
  EXPECT_FLOAT_EQ(progress.load(), 0.75f);

  const fs::path failing = FakeDensor(dir.path(), "echo 'PROGRESS depth 1 2'\necho 'no oriented images'\nexit 2\n");
  EXPECT_FALSE(RunDensorForMapUpdate(failing, dir / "project", dir / "out2", 3, &progress, &cancel, &error));
  EXPECT_EQ(error, "densor exit 2: no oriented images");

  const fs::path silent = FakeDensor(dir.path(), "exit 0\n");
  EXPECT_FALSE(RunDensorForMapUpdate(silent, dir / "project", dir / "out3", 3, &progress, &cancel, &error));
  EXPECT_EQ(error, "densor exit 0");

  EXPECT_FALSE(RunDensorForMapUpdate(dir / "missing", dir / "project", dir / "out4", 3, &progress, &cancel, &error));
  EXPECT_EQ(error, "densor not found next to Lumetra");
}

// A line ends at a line feed: a carriage return stays in it, a progress line
// without a count is an ordinary line, and a rest without a line feed at the
// end of the output is no line at all.
TEST(MapUpdateDsm, TheFailureTextIsTheLastCompleteLine) {
  TestFolder dir;
  const struct {
    const char* body;
    const char* error;
    float progress;
  } cases[] = {
      {"printf 'disk full\\r\\n'\nexit 3\n", "densor exit 3: disk full\r", -1},
      {"echo 'no dense pairs'\nprintf 'half a line'\nexit 4\n", "densor exit 4: no dense pairs", -1},
      {"echo 'PROGRESS depth 1 4'\nprintf 'PROGRESS depth 9 10'\nexit 5\n", "densor exit 5", 0.25f},
      {"echo 'PROGRESS x 1 0'\nexit 1\n", "densor exit 1: PROGRESS x 1 0", -1},
      {"printf 'PROGRESS sam 3 4\\nlast words\\n'\n: > \"$out/dsm.tif\"\nexit 6\n", "densor exit 6: last words",
       0.75f},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path folder = dir / ("case" + std::to_string(++n));
    fs::create_directories(folder);
    std::atomic<float> progress{-1};
    std::atomic<bool> cancel{false};
    std::string error;
    EXPECT_FALSE(RunDensorForMapUpdate(FakeDensor(folder, c.body), dir / "project", folder / "out", 3, &progress,
                                       &cancel, &error))
        << c.body;
    EXPECT_EQ(error, c.error) << c.body;
    EXPECT_FLOAT_EQ(progress.load(), c.progress) << c.body;
  }
}

TEST(MapUpdateDsm, ACancelIsPassedOnThroughTheCancelFile) {
  TestFolder dir;
  std::atomic<float> progress{-1};
  std::atomic<bool> cancel{true};
  std::string error = "untouched";
  const fs::path waiting =
      FakeDensor(dir.path(), ": > \"$out/dsm.tif\"\nwhile [ ! -f \"$cancel\" ]; do sleep 0.05; done\nexit 0\n");
  EXPECT_FALSE(RunDensorForMapUpdate(waiting, dir / "project", dir / "out", 2, &progress, &cancel, &error));
  EXPECT_EQ(error, "untouched");
  std::ifstream in(dir / "out" / "cancel.flag");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "cancel\n");
}

TEST(MapUpdateDsm, OnlyADwgIsConverted) {
  TestFolder dir;
  fs::path result;
  std::string error;
  for (const char* name : {"carta.dxf", "carta.txt", "carta"}) {
    ASSERT_TRUE(PrepareMapDrawing(dir / name, dir / "out" / "carta_originale.dxf", result, error));
    EXPECT_EQ(result, dir / name);
  }
  // A DWG in any letter case goes to the converter, which refuses a missing file.
  for (const char* name : {"Sheet.DWG", "sheet.dwg"}) {
    result.clear();
    EXPECT_FALSE(PrepareMapDrawing(dir / name, dir / "out" / "carta_originale.dxf", result, error)) << name;
    EXPECT_TRUE(result.empty());
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace lumetra
