/*
 * Checks the run loop and the list of scenarios without a real window picture or real waiting, and
 * then the bytes of a written BMP file. Scripted scenarios end on a chosen call, a hand-moved
 * clock stands in for time, and a recording writer collects the paths asked for and returns a
 * chosen result. The tests call AfterRender pass by pass and compare its return value, the
 * recorded paths and the exit code.
 */
#include "app/selftest/smoke_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/selftest/screenshot_bmp.h"
#include "app/shell/app_shell.h"
#include "tests/support/test_folder.h"

namespace lumetra::selftest {
namespace {

// A scenario that ends on a given call with a given verdict and asks for a
// picture on the calls listed.
class Scripted : public SmokeScenario {
 public:
  Scripted(int endAt, bool pass, std::vector<int> shots = {}) : endAt_(endAt), pass_(pass), shots_(shots) {}
  // Calls are numbered from 1. With endAt 3 and shots {2, 3}, call 1 asks for nothing, call 2 for
  // shot2.bmp, and call 3 for shot3.bmp while it also ends. The verdict is written only on the
  // ending call, so a value set by a test beforehand stands until then.
  bool Step(AppShell&) override {
    ++calls;
    screenshotRequest.clear();
    for (int s : shots_) {
      if (s == calls) screenshotRequest = "shot" + std::to_string(calls) + ".bmp";
    }
    if (calls < endAt_) return false;
    verdict = pass_;
    return true;
  }
  int calls = 0;

 private:
  int endAt_;
  bool pass_;
  std::vector<int> shots_;
};

// Time moves only when a test adds to it, so limits of many minutes are checked at once and to the
// second.
struct Clockwork {
  ScenarioRun::Clock::time_point now{};
};

// The returned run keeps references to written and clock, so both have to outlive it; the tests
// declare them before the run.
ScenarioRun MakeRun(std::vector<ScenarioRun::Entry> entries, std::vector<std::string>& written, bool writerWorks,
                    Clockwork& clock, std::string screenshot = "", int budget = 1) {
  return ScenarioRun(
      std::move(entries), std::move(screenshot), budget,
      [&written, writerWorks](const std::string& path, int, int) {
        // The path is recorded even when the writer is to fail, so the list shows attempts and not
        // successes.
        written.push_back(path);
        return writerWorks;
      },
      [&clock] { return clock.now; });
}

ScenarioRun::Entry EntryOf(const char* option, std::unique_ptr<SmokeScenario> s, int minutes = 0) {
  ScenarioRun::Entry e;
  e.option = option;
  e.scenario = std::move(s);
  e.minutes = minutes;
  return e;
}

TEST(ScenarioRun, VerdictPicturesAndExitCodes) {
  AppShell shell;
  struct Case {
    const char* name;
    bool pass;
    bool writerWorks;
    int expectedCode;
    const char* option = "--smoke-cad";
  };
  // In the fourth case the failed pictures of calls 2 and 3 set the code to 1, and the false
  // verdict on call 3 then replaces it by 2.
  const Case cases[] = {
      {"passed", true, true, 0},
      {"false verdict", false, true, 2},
      {"picture failed, verdict true", true, false, 1},
      {"picture failed, verdict false", false, false, 2},
      // The levels scenario's picture results are not looked at.
      {"levels picture failed", true, false, 0, "--smoke-levels"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> written;
    Clockwork clock;
    CommandLineOptions options;
    // The real list is built only to learn whether this option ignores picture failures. That flag
    // is copied to the scripted scenario below, so the levels case tests the setting made in
    // BuildScenarios and not one made up here.
    options.scenarios[c.option] = {"w"};
    std::vector<ScenarioRun::Entry> built = BuildScenarios(options);
    ASSERT_EQ(built.size(), 1u) << c.name;
    auto scenario = std::make_unique<Scripted>(3, c.pass, std::vector<int>{2, 3});
    scenario->ignoresPictureFailures = built[0].scenario->ignoresPictureFailures;
    std::vector<ScenarioRun::Entry> entries;
    entries.push_back(EntryOf(c.option, std::move(scenario)));
    ScenarioRun run = MakeRun(std::move(entries), written, c.writerWorks, clock);
    EXPECT_FALSE(run.AfterRender(shell, 10, 10)) << c.name;
    EXPECT_FALSE(run.AfterRender(shell, 10, 10)) << c.name;
    EXPECT_TRUE(run.AfterRender(shell, 10, 10)) << c.name;
    EXPECT_EQ(written, (std::vector<std::string>{"shot2.bmp", "shot3.bmp"})) << c.name;
    EXPECT_EQ(run.ExitCode(), c.expectedCode) << c.name;
  }
}

TEST(ScenarioRun, OverallLimitEndsWithTheVerdictHeld) {
  AppShell shell;
  for (const bool verdictHeld : {false, true}) {
    std::vector<std::string> written;
    Clockwork clock;
    // An end at call 1000 is far beyond the three passes made, so only the time limit can end this
    // scenario and the verdict set here is the one judged.
    auto scenario = std::make_unique<Scripted>(1000, true);
    scenario->verdict = verdictHeld;
    std::vector<ScenarioRun::Entry> entries;
    entries.push_back(EntryOf("--smoke-contours", std::move(scenario), 15));
    ScenarioRun run = MakeRun(std::move(entries), written, true, clock);
    EXPECT_FALSE(run.AfterRender(shell, 10, 10));
    clock.now += std::chrono::minutes(15);  // exactly the limit is not over it
    EXPECT_FALSE(run.AfterRender(shell, 10, 10));
    clock.now += std::chrono::seconds(1);
    EXPECT_TRUE(run.AfterRender(shell, 10, 10));
    EXPECT_EQ(run.ExitCode(), verdictHeld ? 0 : 2);
  }
}

TEST(ScenarioRun, FrameBudgetWithoutScenarioAndCommandLinePicture) {
  AppShell shell;
  std::vector<std::string> written;
  Clockwork clock;
  // No scenario and a budget of 3: the third pass ends the run, and "main.bmp" is written after
  // each of the three.
  ScenarioRun run = MakeRun({}, written, true, clock, "main.bmp", 3);
  EXPECT_FALSE(run.AfterRender(shell, 10, 10));
  EXPECT_FALSE(run.AfterRender(shell, 10, 10));
  EXPECT_TRUE(run.AfterRender(shell, 10, 10));
  EXPECT_EQ(written.size(), 3u);
  EXPECT_EQ(run.ExitCode(), 0);
}

// The picture of "--screenshot" after every pass while no scenario of the
// table runs but the CAD interface one (in either of its modes); a scenario of
// the table takes its own.
TEST(ScenarioRun, CommandLinePictureBesideScenariosOutsideTheTable) {
  AppShell shell;
  struct Case {
    const char* option;
    size_t mainPictures;
  };
  // Each run lasts two passes, hence 2 pictures where the picture of the command line is taken.
  // The contours option has a row in the table, which turns that picture off.
  for (const Case& c : {Case{"--smoke-support", 2}, Case{"--smoke-cadui", 2}, Case{"--smoke-tutorial", 2},
                        Case{"--smoke-contours", 0}}) {
    std::vector<std::string> written;
    Clockwork clock;
    std::vector<ScenarioRun::Entry> entries;
    entries.push_back(EntryOf(c.option, std::make_unique<Scripted>(2, true)));
    ScenarioRun run = MakeRun(std::move(entries), written, true, clock, "main.bmp");
    EXPECT_FALSE(run.AfterRender(shell, 10, 10)) << c.option;
    EXPECT_TRUE(run.AfterRender(shell, 10, 10)) << c.option;
    EXPECT_EQ(std::count(written.begin(), written.end(), "main.bmp"), static_cast<long>(c.mainPictures)) << c.option;
  }
}

TEST(ScenarioRun, ScenariosOfTheCommandLineInTableOrder) {
  CommandLineOptions options;
  // Given in another order than the one expected, so the result shows that the table decides. The
  // 20 minutes checked below come from the table's row too, as kBuilt states none for this option.
  options.scenarios["--smoke-shots"] = {"s"};
  options.scenarios["--smoke-cad"] = {"w"};
  options.scenarios["--smoke-update"] = {"u"};  // another area's option
  const std::vector<ScenarioRun::Entry> entries = BuildScenarios(options);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].option, "--smoke-cad");
  EXPECT_EQ(entries[1].option, "--smoke-shots");
  EXPECT_EQ(entries[1].minutes, 20);
  EXPECT_EQ(entries[2].option, "--smoke-update");

  // A scenario that is not built fails on its first step: never a silent pass.
  AppShell shell;
  EXPECT_TRUE(entries[2].scenario->Step(shell));
  EXPECT_FALSE(entries[2].scenario->verdict);
}

TEST(ScreenshotBmp, HeaderAndPaddedRows) {
  TestFolder folder;
  const int width = 3, height = 2;
  // Three bytes a pixel, rounded up to a multiple of four: 3 pixels are 9 bytes and take 12, 4
  // pixels fill 12 exactly, 1 pixel is 3 bytes and takes 4.
  ASSERT_EQ(BmpRowBytes(width), 12);
  ASSERT_EQ(BmpRowBytes(4), 12);
  ASSERT_EQ(BmpRowBytes(1), 4);
  // Two rows of 12 bytes, padding included. The rising values would show a row or a byte out of
  // place.
  std::vector<uint8_t> rows(24);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i);
  const std::string path = (folder.path() / "p.bmp").string();
  ASSERT_TRUE(WriteBmpFile(path, width, height, rows));
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An assertion that stops the test, because the lines below index into the header.
  ASSERT_EQ(bytes.size(), 54u + 24u);
  // Reads four bytes with the lowest first. The top byte is made unsigned before the shift, since
  // a value of 128 or more would otherwise reach the sign bit of an int.
  auto u32 = [&](size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
  };
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  // The whole file: 54 bytes of headers and 24 of pixels make 78. The pixels start at 54, after
  // headers of 14 and 40 bytes.
  EXPECT_EQ(u32(2), 78u);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 3u);
  EXPECT_EQ(u32(22), 2u);
  EXPECT_EQ(bytes[26] | bytes[27] << 8, 1);
  EXPECT_EQ(bytes[28] | bytes[29] << 8, 24);
  EXPECT_EQ(u32(30), 0u);
  EXPECT_EQ(u32(34), 24u);
  for (size_t at = 38; at < 54; ++at) EXPECT_EQ(bytes[at], 0) << at;
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 54, bytes.end()), rows);

  // The parent folder does not exist, and the writer has to report that and not create it.
  EXPECT_FALSE(WriteBmpFile((folder.path() / "missing" / "p.bmp").string(), width, height, rows));
}

}  // namespace
}  // namespace lumetra::selftest
