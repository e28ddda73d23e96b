// The output file under failure: a damaged input, a write that fails, a run that
// is killed, and an input whose header would have the decoder size its buffers
// from a damaged width. Also the bound that --threads puts on the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "testing/ecw_writer.h"
#include "testing/run_program.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"

namespace lumetra::tilewave {
namespace {

namespace fs = std::filesystem;
using testing::RunTilewave;

class OutputSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tilewave_safety_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // A synthetic RGB file large enough that its conversion takes a while.
  std::string LargeEcw(uint32_t size) {
    testing::EcwWriteOptions o;
    o.colour_model = 4;
    o.levels = 4;
    const std::string path = Path("large.ecw");
    EXPECT_TRUE(testing::WriteFile(path, testing::WriteEcw(testing::SyntheticImage(size, size, 3), o).bytes));
    return path;
  }
  fs::path dir_;
};

TEST_F(OutputSafety, PreviousOutputSurvivesEveryFailure) {
  LUMETRA_REQUIRE_SHARED(good, "data/ecw/gdal_spif83.ecw");
  LUMETRA_REQUIRE_SHARED(damaged, "repro/tilewave_ecw/decode-error-destroys-previous-output.ecw");
  const std::string out = Path("out.tif");
  ASSERT_EQ(RunTilewave({good.string(), out}, Path("err.txt")).code, 0);
  const std::string previous = ReadWholeFile(out);
  ASSERT_GT(previous.size(), 1000u);
  // The writers' temporaries beside the output.
  auto temporaries = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir_)) n += lumetra::base::IsTempNameOf(out, e.path().filename().string());
    return n;
  };
  auto intact = [&] {
    EXPECT_EQ(ReadWholeFile(out), previous);
    EXPECT_EQ(temporaries(), 0);
  };

  // Valid header, damaged tile data.
  testing::ChildRun r = RunTilewave({damaged.string(), out}, Path("err.txt"));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("error: decode failed: ", 0), 0u) << r.err;
  intact();

  // The file system refuses the bytes (a file size limit stands in for a full disk).
  const std::string large = LargeEcw(600);
  r = RunTilewave({"--compress", "none", large, out}, Path("err.txt"), testing::ChildLimit{RLIMIT_FSIZE, 200000});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("error: write failed: I/O error: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  intact();

  // Killed half way: as soon as the new file is being written.
  r = RunTilewave({"--threads", "1", "--compress", "deflate:9", "--tile", "16", large, out}, Path("err.txt"),
                  std::nullopt, std::chrono::seconds(120), out + ".tmp");
  EXPECT_EQ(r.signal, SIGKILL) << "the conversion ended before it could be killed";
  EXPECT_EQ(ReadWholeFile(out), previous);

  EXPECT_EQ(temporaries(), 1);  // the killed run's, with no writer holding it

  // And a good run replaces it, removing what the killed one left.
  ASSERT_EQ(RunTilewave({large, out}, Path("err.txt")).code, 0);
  EXPECT_NE(ReadWholeFile(out), previous);
  EXPECT_EQ(temporaries(), 0);
}

// One byte of the width changed from 519 to 2,097,671: the header no longer adds
// up and the run ends at once with a message, inside a 512 MB address space.
TEST_F(OutputSafety, DamagedWidthIsRefusedBeforeAllocating) {
  LUMETRA_REQUIRE_SHARED(hostile, "repro/tilewave_ecw/width-2097671-1.2GB-15s.ecw");
  const testing::ChildRun r = RunTilewave({hostile.string(), Path("w.tif")}, Path("err.txt"),
                                          testing::ChildLimit{RLIMIT_AS, rlim_t{512} << 20});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "error: cannot open " + hostile.string() + ": stage grids do not match the image size\n");
  EXPECT_FALSE(fs::exists(Path("w.tif")));
  EXPECT_FALSE(fs::exists(Path("w.tif.tmp")));
}

// --threads N: N threads compute (decode workers and tile encoders together), plus
// the main thread that writes. Two cases: many strips (N workers), and one strip
// (one worker, the rest encoding its tiles).
TEST_F(OutputSafety, ThreadsBoundTheWholeProcess) {
  const std::string large = LargeEcw(1024);
  struct Case {
    const char* threads;
    const char* tile;
    int most;
  };
  for (const Case& c : {Case{"1", "64", 2}, Case{"3", "64", 4}, Case{"3", "1024", 4}}) {
    const testing::ChildRun r =
        RunTilewave({"--threads", c.threads, "--tile", c.tile, large, Path("t.tif")}, Path("err.txt"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_LE(r.max_threads, c.most) << "--threads " << c.threads << " --tile " << c.tile;
    EXPECT_GE(r.max_threads, 2) << "the threads were not observed";
  }
}

// Two runs writing one output at once: each has its own temporary, both
// succeed, and the output is always one of the two complete files, never a
// mixture or one still being written.
TEST_F(OutputSafety, TwoWritersToOneOutputEachPublishAWholeFile) {
  LUMETRA_REQUIRE_SHARED(a, "data/ecw/gdal_jrc.ecw");
  LUMETRA_REQUIRE_SHARED(b, "data/ecw/gdal_spif83.ecw");
  const std::vector<std::string> argsA = {"--compress", "deflate:9", "--tile", "16", "--threads", "1", a.string()};
  const std::vector<std::string> argsB = {"--compress", "none", "--tile", "16", "--threads", "1", b.string()};
  auto with = [](std::vector<std::string> args, const std::string& out) {
    args.push_back(out);
    return args;
  };
  ASSERT_EQ(RunTilewave(with(argsA, Path("a.tif")), Path("err_a.txt")).code, 0);
  ASSERT_EQ(RunTilewave(with(argsB, Path("b.tif")), Path("err_b.txt")).code, 0);
  const std::string wholeA = ReadWholeFile(Path("a.tif")), wholeB = ReadWholeFile(Path("b.tif"));
  ASSERT_NE(wholeA, wholeB);
  const std::string out = Path("out.tif");
  for (int round = 0; round < 10; ++round) {
    fs::remove(out);
    testing::ChildRun first, second;
    std::thread one([&] { first = RunTilewave(with(argsA, out), Path("err1.txt")); });
    std::thread two([&] { second = RunTilewave(with(argsB, out), Path("err2.txt")); });
    one.join();
    two.join();
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(second.code, 0) << second.err;
    const std::string now = ReadWholeFile(out);
    EXPECT_TRUE(now == wholeA || now == wholeB) << "round " << round << ": " << now.size() << " bytes";
  }
  int temporaries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) temporaries += lumetra::base::IsTempNameOf(out, e.path().filename().string());
  EXPECT_EQ(temporaries, 0);
}

}  // namespace
}  // namespace lumetra::tilewave
