/*
 * Checks the texts, percentages and file handling of the converter runs. The status tests drive a
 * ConverterStatus with times counted from one starting point, so they wait for nothing. The run
 * tests write a shell script in place of gisvex or dwgsmith into a folder of their own, start it
 * through the conversion functions and compare the resulting error, log lines or files. Several
 * tests change the environment, the working folder or the handling of SIGCHLD, which belong to the
 * whole process, and set them back themselves, so tests must not run side by side in one process.
 */
#include "app/cadio/converter_runs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::cadio {
namespace {

using Clock = ConverterStatus::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct Sent {
  int percent;
  std::string text;
};

// Keeps the reports in the order they are sent. The callback holds a pointer to its Recorder, so
// the Recorder has to stay in place for as long as the status may call it.
struct Recorder {
  std::vector<Sent> sent;
  StageCallback callback() {
    return [this](CadImportStage stage, int done, int total, const std::string& text) {
      // Checked on every report: the stage is the conversion and the total is 100, so the tests
      // need to compare only percentage and text.
      EXPECT_EQ(stage, CadImportStage::Convert);
      EXPECT_EQ(total, 100);
      sent.push_back({done, text});
    };
  }
};

TEST(ConverterStatus, ProgressLinesGiveTheirPercentageAndTextAndNeverGoBack) {
  // The lines of a case go to one status one after another; percent and text describe the state
  // after the last of them.
  struct Case {
    std::vector<std::string> lines;
    int percent;
    std::string text;  // the last text sent; empty when nothing was sent
  };
  // Half of the 25 points for reading is 12.5, cut to 12 and added to 10: 22. Fractions outside 0
  // to 1 are clamped, so 1.7 ends at 35 and -2 at 10, but after 0.8 has set 30 the 10 is dropped.
  // The done_x row holds the matching by prefix, the xdata_entities row the search within a plain
  // line, and entities=0 the text without a number.
  const Case cases[] = {
      {{"PROGRESS read_fraction=0.50"}, 22, "Reading DXF (50%)..."},
      {{"PROGRESS read_fraction=1.7"}, 35, "Reading DXF (100%)..."},
      {{"PROGRESS read_fraction=-2"}, 10, "Reading DXF (0%)..."},
      {{"PROGRESS read_fraction=0.8", "PROGRESS read_fraction=-2"}, 30, "Reading DXF (80%)..."},
      {{"PROGRESS read_fraction=abc"}, 0, ""},
      {{"PROGRESS parse_fraction=0.5"}, 45, "Parsing DXF entities (50%)..."},
      {{"PROGRESS write_fraction=0.25"}, 60, "Writing CAD entities to VEC (25%)..."},
      {{"PROGRESS gis_read_fraction=0.5"}, 35, "Reading GIS data (50%)..."},
      {{"PROGRESS gis_write_fraction=1"}, 80, "Writing CAD entities to VEC (100%)..."},
      {{"PROGRESS step=create"}, 5, "Starting cartographic converter..."},
      {{"PROGRESS step=done_x"}, 100, "Conversion complete"},
      {{"PROGRESS step=no_supported_entities"}, 0, ""},
      {{"entities=0 ext=(0.000,0.000)-(0.000,0.000)"}, 88, "Finalizing VEC..."},
      {{"entities=1520 ext=(1,2)-(3,4)"}, 88, "Loaded 1520 entities, saving VEC..."},
      {{"xdata_entities=12 sidecar=x"}, 88, "Loaded 12 entities, saving VEC..."},
      {{"ERROR step=save reason=CadFileSaveAs failed"}, 92, "Writing VEC file..."},
  };
  for (const Case& c : cases) {
    Recorder r;
    const Clock::time_point t0 = Clock::now();
    ConverterStatus status(r.callback(), 0, t0);
    // One time is enough for all the lines: the percentages here come from their text, not from
    // the clock.
    for (const std::string& line : c.lines) status.ParseLine(line, t0);
    EXPECT_EQ(status.percent(), c.percent) << c.lines.back();
    // No report and an empty expected text are compared as equal, which covers the rows that must
    // send nothing.
    EXPECT_EQ(r.sent.empty() ? std::string() : r.sent.back().text, c.text) << c.lines.back();
  }
}

TEST(ConverterStatus, TheReadEstimateFollowsTheInputSizeUntilTheDrawingIsLoaded) {
  // The estimate is set in the constructor, so an empty callback will do. The four sizes cover the
  // default for an unknown size, the lower limit, the upper limit, and the largest value that
  // stands for an unreadable size.
  EXPECT_EQ(ConverterStatus({}, 0, Clock::now()).expectedReadSeconds(), 180);
  EXPECT_EQ(ConverterStatus({}, 100, Clock::now()).expectedReadSeconds(), 90);
  EXPECT_EQ(ConverterStatus({}, 20'000'000'000ull, Clock::now()).expectedReadSeconds(), 600);
  EXPECT_EQ(ConverterStatus({}, ~0ull, Clock::now()).expectedReadSeconds(), 600);

  Recorder r;
  const Clock::time_point t0 = Clock::now();
  // 1228800 / 12288 = 100 s, which lies between the limits and makes the share easy to follow.
  ConverterStatus status(r.callback(), 1228800, t0);
  EXPECT_EQ(status.expectedReadSeconds(), 100);
  status.ParseLine("PROGRESS step=open_begin", t0);
  // The opening line starts the clock but sends nothing itself.
  EXPECT_TRUE(r.sent.empty());
  status.TickRead(t0 + seconds(50));
  ASSERT_EQ(r.sent.size(), 1u);
  // Half of the expected time gives 8 + 38 = 46, the 38.5 being cut.
  EXPECT_EQ(r.sent.back().percent, 46);
  EXPECT_EQ(r.sent.back().text, "Reading DXF (50 s)...");
  // At most every 400 ms, and only on a new whole second.
  status.TickRead(t0 + seconds(50) + milliseconds(300));
  // 700 ms after the first tick the 400 ms have passed, but it is still second 50, so nothing new
  // is sent.
  status.TickRead(t0 + seconds(50) + milliseconds(700));
  EXPECT_EQ(r.sent.size(), 1u);
  status.ParseLine("PROGRESS step=entities_loaded", t0 + seconds(51));
  EXPECT_TRUE(status.loaded());
  // A tick after loading must not replace the text of the loaded drawing with another reading
  // estimate.
  status.TickRead(t0 + seconds(60));
  EXPECT_EQ(r.sent.back().text, "DXF loaded, finalizing...");
}

TEST(ConverterStatus, ASilentConverterStillShowsThatItRuns) {
  Recorder r;
  const Clock::time_point t0 = Clock::now();
  ConverterStatus status(r.callback(), 0, t0);
  // Less than half a second after the start, so the heartbeat keeps quiet.
  status.Heartbeat(t0 + milliseconds(400));
  EXPECT_TRUE(r.sent.empty());
  status.Heartbeat(t0 + milliseconds(600));
  status.Heartbeat(t0 + milliseconds(1200));
  // The gaps between the three heartbeats that send are 600 and 1100 ms, each above the 500 ms
  // limit. The count shows whole seconds since the start, which are 0, 1 and 2 here, and 0 is left
  // out of the text.
  status.Heartbeat(t0 + milliseconds(2300));
  ASSERT_EQ(r.sent.size(), 3u);
  EXPECT_EQ(r.sent[0].text, "Starting converter...");
  EXPECT_EQ(r.sent[1].text, "Starting converter... (1 s)");
  EXPECT_EQ(r.sent[2].text, "Starting converter... (2 s)");
  // Heartbeats repeat the percentage and do not raise it.
  EXPECT_EQ(r.sent[2].percent, 0);
}

TEST(ConverterExitText, ExitCodesAndSignals) {
  EXPECT_EQ(ConverterExitText(3, 0), "exit code 3");
  // The code 0 passed with the signal leaves no trace in the text.
  EXPECT_EQ(ConverterExitText(0, SIGSEGV),
            "converter crash during read (access violation, SIGSEGV) \u2014 try DXF export from the source CAD");
  EXPECT_EQ(ConverterExitText(0, SIGILL), "converter crash during read (illegal instruction, SIGILL)");
  EXPECT_NE(ConverterExitText(0, SIGKILL).find("memory"), std::string::npos);
  // SIGUSR1 has no case of its own and so shows the general form. Its number is taken from the
  // constant, since it is not the same on every platform.
  EXPECT_EQ(ConverterExitText(0, SIGUSR1), "process crash (signal " + std::to_string(SIGUSR1) + ", SIGUSR1)");
}

// A folder of its own for each test, removed after it.
class ConverterFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test's name keep test programs that run at the same time out of
    // each other's folders.
    folder_ = std::filesystem::temp_directory_path() /
              ("converter_runs_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same number may have left behind.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    // FindConverter returns canonical paths, so the expected ones must be canonical too, or a
    // temporary folder reached through a link would break the comparisons. The folder has to exist
    // before this call.
    folder_ = std::filesystem::canonical(folder_);
  }
  void TearDown() override {
    ::unsetenv("QV3D_GISVEX");
    std::filesystem::remove_all(folder_);
  }
  // A file at path (its folders made), executable when asked.
  void File(const std::filesystem::path& path, const std::string& text, bool executable) {
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of the statement. That matters for the scripts:
    // Linux refuses to start a file that is still open for writing.
    std::ofstream(path) << text;
    if (executable) std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  // A stand-in gisvex named by its variable.
  void Gisvex(const std::string& script, bool executable = true) {
    // The script sees the input as $1 and the output as $2, followed by any options.
    File(folder_ / "gisvex", "#!/bin/sh\n" + script, executable);
    ::setenv("QV3D_GISVEX", (folder_ / "gisvex").c_str(), 1);
  }
  // For runs that are expected to fail; returns their error. roads.shp is not created, since
  // ConvertGisWithGisvex does not ask for the input and the scripts do not read it. The log and
  // stage lists are filled only when the caller passes them.
  std::string RunGisvex(std::vector<std::string>* log = nullptr, std::vector<Sent>* stages = nullptr) {
    std::string error;
    EXPECT_FALSE(ConvertGisWithGisvex(
        folder_ / "roads.shp", folder_ / "out" / "roads.vec", {}, &error,
        [&](const std::string& line) {
          if (log) log->push_back(line);
        },
        [&](CadImportStage, int done, int, const std::string& text) {
          if (stages) stages->push_back({done, text});
        }));
    return error;
  }
  std::filesystem::path folder_;
};

TEST_F(ConverterFolder, AVariableThatNamesNoFileLeavesTheLookupToTheProgramsFolder) {
  const std::filesystem::path bin = folder_ / "bin", tests = folder_ / "tests";
  File(bin / "cartex", "", true);
  File(folder_ / "real" / "gisvex", "", true);
  // The tests folder stays empty, so whatever is found from there comes from the bin folder next
  // to it.
  std::filesystem::create_directories(tests);
  std::filesystem::create_symlink(folder_ / "real" / "gisvex", bin / "gisvex");
  // The working folder holds a cartex too: a program folder that is not known
  // is never read as the working folder.
  File(folder_ / "cartex", "", true);
  // The working folder belongs to the whole process, so it is kept here and set back at the end of
  // the test.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  ::unsetenv("QV3D_GISVEX");  // another test may have left it set
  // A variable counts only when it names a regular file: a folder or a missing path leaves the
  // search to programFolder. It also counts when programFolder is empty, while without it an empty
  // folder finds nothing, even with a cartex in the working folder.
  struct Case {
    const char* name;
    std::string variable;  // empty: not set
    std::filesystem::path programFolder;
    std::optional<std::filesystem::path> found;
  } cases[] = {
      {"cartex", (folder_ / "real" / "gisvex").string(), tests, folder_ / "real" / "gisvex"},
      {"cartex", folder_.string(), bin, bin / "cartex"},
      {"cartex", (folder_ / "gone").string(), tests, bin / "cartex"},
      {"cartex", "", folder_ / "empty" / "nowhere", std::nullopt},
      {"cartex", "", "", std::nullopt},
      {"cartex", (bin / "cartex").string(), "", bin / "cartex"},
      // A link beside the program is followed to the program it names.
      {"gisvex", "", tests, folder_ / "real" / "gisvex"},
  };
  for (const Case& c : cases) {
    // Removed rather than skipped, or the value of the case before would still be in force.
    if (c.variable.empty()) {
      ::unsetenv("QV3D_CARTEX");
    } else {
      ::setenv("QV3D_CARTEX", c.variable.c_str(), 1);
    }
    EXPECT_EQ(FindConverter(c.name, c.name == std::string("cartex") ? "QV3D_CARTEX" : "QV3D_GISVEX", c.programFolder),
              c.found)
        << c.name << " " << c.variable << " " << c.programFolder;
  }
  ::unsetenv("QV3D_CARTEX");
  std::filesystem::current_path(before);
}

// A converter named by a bare file name in the working folder is that file,
// not a program of that name along PATH.
TEST_F(ConverterFolder, AConverterNamedByABareNameRunsTheFileInTheWorkingFolder) {
  // The printed word and the exit code 3 both appear in the error, which proves that this script
  // ran and not some other program.
  Gisvex("echo here\nexit 3\n");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  ::setenv("QV3D_GISVEX", "gisvex", 1);
  const std::string error = RunGisvex();
  // Set back before the check, so the following tests start from the usual folder whatever the
  // result.
  std::filesystem::current_path(before);
  EXPECT_EQ(error, "gisvex failed: exit code 3 - here");
}

// Every line goes to the log, blank ones dropped; the progress lines move the
// stage; the message quotes the last three plain lines and the unfinished one.
TEST_F(ConverterFolder, ARunLogsItsLinesAndQuotesItsLastPlainOnes) {
  // Five plain lines, one progress line on each stream, a blank line of spaces and a carriage
  // return, and a last line without a line feed. The " e " shows the trimming.
  Gisvex(
      "echo 'PROGRESS step=create'\necho a\necho b\nprintf '   \\r\\n'\necho c\n"
      "echo 'PROGRESS gis_read_fraction=0.5' >&2\necho d\necho ' e '\nprintf 'PROGRESS step=done'\nexit 3\n");
  std::vector<std::string> log;
  std::vector<Sent> stages;
  // a and b have been pushed out by c, d and e. The unfinished line is quoted although it begins
  // with PROGRESS, because it is added after the three kept lines.
  EXPECT_EQ(RunGisvex(&log, &stages), "gisvex failed: exit code 3 - c | d | e | PROGRESS step=done");
  std::vector<std::string> converterLines;
  for (const std::string& line : log) {
    // 25 is the length of the log prefix, so what remains is the converter's own line.
    if (line.rfind("[cad-import] dxf_to_vec> ", 0) == 0) converterLines.push_back(line.substr(25));
  }
  EXPECT_EQ(converterLines, (std::vector<std::string>{"PROGRESS step=create", "a", "b", "c",
                                                      "PROGRESS gis_read_fraction=0.5", "d", "e",
                                                      "PROGRESS step=done"}));
  int highest = 0;
  for (const Sent& s : stages) highest = std::max(highest, s.percent);
  // gis_read_fraction=0.5 gives 10 + 25 = 35. The unfinished step=done would have given 100, so
  // this also shows that a fragment moves no progress.
  EXPECT_EQ(highest, 35);
  // Searches for the report instead of comparing the whole list, because heartbeats may slip in
  // between on a slow machine.
  EXPECT_TRUE(std::any_of(stages.begin(), stages.end(),
                          [](const Sent& s) { return s.percent == 35 && s.text == "Reading GIS data (50%)..."; }));
}

TEST_F(ConverterFolder, AConverterThatCannotRunIsNamedWithTheSystemsErrorNumber) {
  // Without the executable bit the file still passes the lookup, which asks only for a regular
  // file, and fails at the start with EACCES.
  Gisvex("exit 0\n", false);
  EXPECT_EQ(RunGisvex(), "cannot start " + (folder_ / "gisvex").string() + " (error " + std::to_string(EACCES) + ")");
}

// With child endings ignored the system reaps the converter itself and its
// exit code is lost: the run counts as failed with code 1.
TEST_F(ConverterFolder, AnExitCodeTheSystemCannotGiveCountsAsOne) {
  // The script writes an output and exits with 0, so nothing but the lost exit code can make this
  // run fail.
  Gisvex("printf vec > \"$2\"\nexit 0\n");
  struct sigaction ignore {}, before {};
  // With SIGCHLD ignored the child leaves no status to wait for. The earlier handling is put back
  // before the check, since later runs need their exit codes.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &before), 0);
  const std::string error = RunGisvex();
  ::sigaction(SIGCHLD, &before, nullptr);
  EXPECT_EQ(error, "gisvex failed: exit code 1");
}

// A stand-in dwgsmith: a shell script that prints its arguments after
// "dwgsmith ok", then the given text, writes size bytes to its output (the
// third argument) and exits with code.
class FakeDwgsmith : public ConverterFolder {
 protected:
  void SetUp() override {
    // Goes first because it sets folder_, which the two input files need.
    ConverterFolder::SetUp();
    // The input has to exist to pass the first check of the conversion; the script does not look
    // at its content.
    std::ofstream(folder_ / "in.dwg") << "not read";
    std::ofstream(folder_ / "in.dxf") << "not read";
  }
  // The script's arguments are the command, the input and the output, so $3 is the output. The
  // printed text is the format of a printf inside single quotes: a \\n in a case becomes a line
  // feed in the shell, and a text that closes the quote can add commands of its own.
  void Script(const std::string& printed, int size, int code) {
    const std::filesystem::path exe = folder_ / "dwgsmith";
    File(exe, "#!/bin/sh\necho \"dwgsmith ok $*\"\nprintf '" + printed + "'\nhead -c " + std::to_string(size) +
                  " /dev/zero > \"$3\"\nexit " + std::to_string(code) + "\n",
         true);
  }
  // The conversions as the program makes them, with folder_ as its folder.
  bool ToDxf(const std::filesystem::path& in, const std::filesystem::path& out, std::string* error,
             std::string* note = nullptr) {
    return ConvertWithDwgsmith(true, folder_, in, out, error, note);
  }
  bool ToDwg(const std::filesystem::path& in, const std::filesystem::path& out, std::string* error,
             std::string* note = nullptr) {
    return ConvertWithDwgsmith(false, folder_, in, out, error, note);
  }
};

TEST_F(FakeDwgsmith, OutcomesQuoteTheLastErrorLineOrTheSuccessLine) {
  // Sizes 32 and 33 lie on either side of the smallest usable output. The crash row closes the
  // quote and kills its own shell, so the commands after it, the writing of the output among them,
  // are not reached.
  struct Case {
    std::string printed;
    int size, code;
    bool toDxf, ok;
    std::string text;
  } cases[] = {
      {"info\\r\\nERROR phase=read reason=a\\r\\nERROR phase=read reason=b\\r\\n", 100, 3, true, false,
       "dwgsmith exit code 3: ERROR phase=read reason=b"},
      {"working\\n", 100, 4, true, false, "dwgsmith exit code 4 (no message)"},
      // A crash: the script ends itself by a signal after its error line.
      {"ERROR phase=read reason=cut\\n' ; kill -SEGV $$ ; printf '", 100, 0, true, false,
       "dwgsmith converter crash during read (access violation, SIGSEGV) \u2014 try DXF export from the source CAD: "
       "ERROR phase=read reason=cut"},
      {"", 32, 0, true, false, "dwgsmith reported success but produced no usable DXF"},
      {"", 32, 0, false, false, "dwgsmith reported success but produced no usable DWG"},
      {"dwgsmith ok first\\ndwgsmith ok last  \\r\\n", 33, 0, false, true, "dwgsmith ok last"},
  };
  for (const Case& c : cases) {
    Script(c.printed, c.size, c.code);
    // The sub folder is missing at first, so the conversion has to make it.
    const std::filesystem::path out = folder_ / "sub" / (c.toDxf ? "out.dxf" : "out.dwg");
    std::string error, note;
    const bool ok = c.toDxf ? ToDxf(folder_ / "in.dwg", out, &error, &note) : ToDwg(folder_ / "in.dxf", out, &error, &note);
    EXPECT_EQ(ok, c.ok) << c.printed;
    EXPECT_EQ(ok ? note : error, c.text) << c.printed;
    // A failed run must leave no output, even where the script had written 100 bytes before it
    // ended with an error code.
    EXPECT_EQ(std::filesystem::exists(out), c.ok) << c.printed;
  }
}

// The drawing an export replaces stays whole when dwgsmith fails before
// writing it, or claims success without writing it; a relative output is
// written where the caller meant, though dwgsmith runs in its own folder.
TEST_F(FakeDwgsmith, AFileAlreadyAtTheOutputStaysUnlessTheRunWritesIt) {
  // dwgsmith gets a folder apart from the inputs, so that its working folder differs from the
  // caller's.
  const std::filesystem::path bin = folder_ / "bin";
  std::filesystem::create_directories(bin);
  const std::filesystem::path exe = bin / "dwgsmith";
  const std::filesystem::path out = folder_ / "out.dwg";
  const std::string previous = "the previous export, kept when a new one fails";
  struct Case {
    std::string script;
    std::string error;
  } cases[] = {
      {"echo 'ERROR phase=read reason=bad'\nexit 3\n", "dwgsmith exit code 3: ERROR phase=read reason=bad"},
      {"exit 0\n", "dwgsmith reported success but produced no usable DWG"},
  };
  for (const Case& c : cases) {
    File(exe, "#!/bin/sh\n" + c.script, true);
    std::ofstream(out) << previous;
    // An hour back, so that any writing by the run would change the file's time, however coarse
    // the file system's clock is.
    std::filesystem::last_write_time(out, std::filesystem::last_write_time(out) - std::chrono::hours(1));
    std::string error;
    // No success text is asked for, so the null pointer has to be accepted.
    EXPECT_FALSE(ConvertWithDwgsmith(false, bin, folder_ / "in.dxf", out, &error, nullptr));
    EXPECT_EQ(error, c.error);
    std::ifstream in(out);
    // Compares the whole content, as a file that was emptied or cut short would still exist.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), previous) << c.script;
  }
  // Ends with code 5 unless it runs in bin, so a success proves the working folder as well as the
  // path of the output.
  File(exe, "#!/bin/sh\n[ \"$PWD\" = \"" + bin.string() + "\" ] || exit 5\nhead -c 64 /dev/zero > \"$3\"\n", true);
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  std::string error;
  // Both paths are relative to folder_ while the script runs in bin. They work because they are
  // made absolute before the start.
  const bool ok = ConvertWithDwgsmith(true, bin, "in.dwg", "relative.dxf", &error, nullptr);
  std::filesystem::current_path(here);
  EXPECT_TRUE(ok) << error;
  // Found in the caller's folder with the 64 bytes the script wrote.
  EXPECT_EQ(std::filesystem::file_size(folder_ / "relative.dxf"), 64u);
}

TEST_F(FakeDwgsmith, TheExportAsksForThe2004FormAndAMissingInputIsNamed) {
  Script("", 64, 0);
  std::string error, note;
  ASSERT_TRUE(ToDwg(folder_ / "in.dxf", folder_ / "out.dwg", &error, &note)) << error;
  // The script repeats its arguments in its ok line, so the success text shows the command, both
  // paths and the option in their order.
  EXPECT_EQ(note, "dwgsmith ok dxf2dwg " + (folder_ / "in.dxf").string() + " " + (folder_ / "out.dwg").string() +
                      " --ver AC1018");
  // A folder as input is refused like a missing file, and the message names it.
  EXPECT_FALSE(ToDxf(folder_, folder_ / "out.dxf", &error, &note));
  EXPECT_EQ(error, "DWG to convert does not exist: " + folder_.string());
}

// dwgsmith comes only from the program's folder: one named by the variable
// the other converters honour, or one in the build's programs folder, is not
// taken, and each direction says what needs it.
TEST_F(FakeDwgsmith, OnlyTheOneBesideTheProgramIsUsed) {
  Script("", 64, 0);
  // A folder beside bin is the layout in which FindConverter would find its program, so the
  // lookups below show that FindDwgsmith does not look there.
  const std::filesystem::path program = folder_ / "tests";
  std::filesystem::create_directories(program);
  std::filesystem::create_directories(folder_ / "bin");
  // copy_file takes the permissions along, so the copy in bin could be run and is not passed over
  // for want of the executable bit.
  std::filesystem::copy_file(folder_ / "dwgsmith", folder_ / "bin" / "dwgsmith");
  ::setenv("QV3D_DWGSMITH", (folder_ / "dwgsmith").c_str(), 1);
  EXPECT_EQ(FindDwgsmith(program), std::nullopt);
  std::string error;
  EXPECT_FALSE(ConvertWithDwgsmith(true, program, folder_ / "in.dwg", folder_ / "out.dxf", &error, nullptr));
  EXPECT_EQ(error, "dwgsmith is not installed next to the application - DWG import needs it");
  EXPECT_FALSE(ConvertWithDwgsmith(false, program, folder_ / "in.dxf", folder_ / "out.dwg", &error, nullptr));
  EXPECT_EQ(error, "dwgsmith is not installed next to the application - DWG export needs it");
  ::unsetenv("QV3D_DWGSMITH");
  // A folder of the right name is not a regular file and must not be taken for the program.
  std::filesystem::create_directories(program / "dwgsmith");
  EXPECT_EQ(FindDwgsmith(program), std::nullopt);
  // The counterpart of the refusals above: the same program is found as soon as its own folder is
  // given.
  EXPECT_EQ(FindDwgsmith(folder_), folder_ / "dwgsmith");
}

// A dwgsmith that cannot be started is named with the system's error number;
// one whose exit code the system cannot give has failed with code 1.
TEST_F(FakeDwgsmith, AStartFailureAndALostExitCode) {
  Script("", 64, 0);
  // Takes away only the right to execute, so the file is still found and the failure comes from
  // the start itself.
  std::filesystem::permissions(folder_ / "dwgsmith", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::remove);
  std::string error;
  EXPECT_FALSE(ToDxf(folder_ / "in.dwg", folder_ / "out.dxf", &error));
  EXPECT_EQ(error, "cannot start " + (folder_ / "dwgsmith").string() + " (error " + std::to_string(EACCES) + ")");
  // Writes the script anew and gives it back the right to execute.
  Script("", 64, 0);
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &before), 0);
  // The script writes 64 bytes and exits with 0, which would be a success if its code were not
  // lost.
  const bool ok = ToDxf(folder_ / "in.dwg", folder_ / "out.dxf", &error);
  ::sigaction(SIGCHLD, &before, nullptr);
  EXPECT_FALSE(ok);
  // The ok line the script prints is not quoted: a failure looks only for a line that begins with
  // ERROR, and there is none.
  EXPECT_EQ(error, "dwgsmith exit code 1 (no message)");
}

}  // namespace
}  // namespace lumetra::cadio
