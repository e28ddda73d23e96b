// The command-line conventions, checked on the built programs themselves:
// --help prints the usage on standard output and exits 0, --version prints one
// line "<program> <version>", and a command line the program cannot run prints
// the usage on standard error with the program's usage exit code.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumetra_version.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program with the arguments (no shell), standard input empty and
// both output streams caught apart; extraEnv ("NAME=value") comes on top of
// this process's environment.
Outcome RunProgram(const fs::path& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnv = {}) {
  const fs::path folder = fs::temp_directory_path() / ("lumetra-programs-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path outFile = folder / "out.txt", errFile = folder / "err.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv = {program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> env = extraEnv;
  std::vector<char*> cenv;
  for (std::string& e : env) cenv.push_back(e.data());
  for (char** e = environ; *e; ++e) cenv.push_back(*e);
  cenv.push_back(nullptr);
  pid_t pid = -1;
  Outcome outcome;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = ReadAll(outFile);
    outcome.err = ReadAll(errFile);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return outcome;
}

fs::path BinDir() {
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  return bin ? fs::path(bin) : fs::path("bin");
}

struct Program {
  const char* name;
  const char* folder;                // "bin", or "tests" for the test tools
  std::vector<std::string> badArgs;  // a command line it cannot run; empty: it has none
  int usageExit;                     // the exit code of a usage error
  // trianor's standard output carries only the lines of its run, which the
  // main program reads: its usage text, asked for or not, goes to standard error.
  bool helpOnStandardError = false;
};

// cartex and gisvex keep exit code 1 for a wrong command line: in their exit
// codes 2 means an unreadable input. The main program ignores what it does
// not know on its command line, so it has no usage error.
const Program kPrograms[] = {
    {"trianor", "bin", {"--no-such-option"}, 2, true},
    {"densor", "bin", {"project", "--no-such-option"}, 2},
    {"octor", "bin", {"--no-such-option"}, 2},
    {"cartex", "bin", {"in.dxf", "out.vec", "--no-such-option"}, 1},
    {"gisvex", "bin", {"in.shp", "out.vec", "--no-such-option", "x"}, 1},
    {"dwgsmith", "bin", {"--no-such-option"}, 2},
    {"tilewave", "bin", {"--no-such-option"}, 2},
    {"Lumetra", "bin", {}, 0},
    {"make_synthetic_project", "tests", {"--no-such-option"}, 2},
};

// Test names and failure messages show the program's name.
void PrintTo(const Program& program, std::ostream* os) { *os << program.name; }

class ProgramCommandLine : public ::testing::TestWithParam<Program> {
 protected:
  fs::path Path() const {
    const Program& p = GetParam();
    return std::string(p.folder) == "bin" ? BinDir() / p.name : BinDir().parent_path() / p.folder / p.name;
  }
};

TEST_P(ProgramCommandLine, HelpVersionAndUsageError) {
  const Program& p = GetParam();
  const fs::path program = Path();
  ASSERT_TRUE(fs::is_regular_file(program)) << program;

  const Outcome help = RunProgram(program, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  const std::string& usage = p.helpOnStandardError ? help.err : help.out;
  EXPECT_EQ(p.helpOnStandardError ? help.out : help.err, "");
  EXPECT_NE(usage.find(p.name), std::string::npos) << usage;
  ASSERT_FALSE(usage.empty());
  EXPECT_EQ(usage.back(), '\n');

  const Outcome version = RunProgram(program, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out.rfind(std::string(p.name) + " ", 0), 0u) << version.out;
  EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << "one line: " << version.out;
  // dwgsmith's version line names its own release and its reader's.
  if (std::string(p.name) != "dwgsmith") EXPECT_EQ(version.out, std::string(p.name) + " " LUMETRA_VERSION "\n");

  if (p.badArgs.empty()) return;
  const Outcome bad = RunProgram(program, p.badArgs);
  EXPECT_EQ(bad.exitCode, p.usageExit);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find(usage), std::string::npos) << "the usage on standard error:\n" << bad.err;
}

// A program opens GDAL on its first call into it (see
// cmake/LumetraLazyLink.cmake): --help and --version, which a script may run
// thousands of times, never load it. The loader lists every library it loads
// under LD_DEBUG=files.
TEST_P(ProgramCommandLine, HelpAndVersionLeaveGdalUnloaded) {
#if !LUMETRA_LAZY_GDAL_BUILT
  GTEST_SKIP() << "GDAL is linked directly in this build";
#endif
  const fs::path program = Path();
  ASSERT_TRUE(fs::is_regular_file(program)) << program;
  for (const char* option : {"--help", "--version"}) {
    const Outcome run = RunProgram(program, {option}, {"LD_DEBUG=files"});
    EXPECT_EQ(run.exitCode, 0) << option;
    EXPECT_NE(run.err.find("file="), std::string::npos) << option << ": the loader lists no library:\n" << run.err;
    EXPECT_EQ(run.err.find("libgdal.so"), std::string::npos) << option << " loads GDAL:\n" << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramCommandLine, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// A number that its option cannot take: the program refuses the command line
// with its usage exit code and a message naming the option, before it reads
// or writes anything. "@/" stands for a folder of the test's own.
struct BadNumber {
  const char* program;
  std::vector<std::string> args;
  const char* option;
  int usageExit;
};

const BadNumber kBadNumbers[] = {
    {"trianor", {"--images", "@/in", "--out", "@/out", "--threads", "-4"}, "--threads", 2},
    {"trianor", {"--images", "@/in", "--out", "@/out", "--max-features", "99999999999"}, "--max-features", 2},
    {"trianor", {"--images", "@/in", "--out", "@/out", "--gnss-sigma", "3,nan"}, "--gnss-sigma", 2},
    {"trianor", {"--selftest", "x"}, "--selftest", 2},
    {"densor", {"@/project", "--out", "@/out", "--level", "99"}, "--level", 2},
    {"densor", {"@/project", "--out", "@/out", "--partners", "2147483648"}, "--partners", 2},
    {"densor", {"@/project", "--out", "@/out", "--pm-iterations", "1000000000"}, "--pm-iterations", 2},
    {"densor", {"@/project", "--out", "@/out", "--images", "0,-3"}, "--images", 2},
    {"densor", {"--ortho", "@/project", "@/out", "--threads", "100000"}, "--threads", 2},
    {"densor", {"--regularize-files", "@/dsm.tif", "@/out", "--threshold", "1e400"}, "--threshold", 2},
    {"octor", {"--input", "@/in.las", "--output", "@/out", "--grid", "0"}, "--grid", 2},
    {"octor", {"--input", "@/in.las", "--output", "@/out", "--chunk", "-1"}, "--chunk", 2},
    {"octor", {"--input", "@/in.las", "--output", "@/out", "--origin", "1,2,3m"}, "--origin", 2},
    {"cartex", {"--lod", "@/in.vec", "@/out/level.vec", "1e400"}, "--lod", 1},
    {"gisvex", {"@/in.shp", "@/out/o.vec", "--target-epsg", "-99999999999"}, "--target-epsg", 1},
    {"gisvex", {"@/in.shp", "@/out/o.vec", "--z-const", "nan"}, "--z-const", 1},
    {"tilewave", {"--threads", "99999999999", "@/in.ecw", "@/out/o.tif"}, "--threads", 2},
    {"tilewave", {"--compress", "jpeg:1000", "@/in.ecw", "@/out/o.tif"}, "--compress", 2},
    {"tilewave", {"--region", "0,0,x,4", "@/in.ecw", "@/out/o.tif"}, "--region", 2},
    {"Lumetra", {"--smoke", "-4"}, "--smoke", 2},
    {"LumetraDev", {"--smoke-size", "640x480"}, "--smoke-size", 2},
};

void PrintTo(const BadNumber& bad, std::ostream* os) { *os << bad.program << " " << bad.option; }

class ProgramNumbers : public ::testing::TestWithParam<BadNumber> {};

TEST_P(ProgramNumbers, AreRefusedWithTheOptionNamed) {
  const BadNumber& bad = GetParam();
  const fs::path program = BinDir() / bad.program;
  ASSERT_TRUE(fs::is_regular_file(program)) << program;
  const fs::path folder = fs::temp_directory_path() / ("lumetra-numbers-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::vector<std::string> args = bad.args;
  for (std::string& a : args)
    if (a.rfind("@/", 0) == 0) a = (folder / a.substr(2)).string();
  const Outcome run = RunProgram(program, args, {"LUMETRA_SERVICE_URL="});
  EXPECT_EQ(run.exitCode, bad.usageExit) << run.err << run.out;
  // densor's file tools report on standard output, the rest on standard error.
  const std::string said = run.err + run.out;
  EXPECT_NE(said.find(bad.option), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(folder / "out")) << "nothing written";
  std::error_code ec;
  fs::remove_all(folder, ec);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramNumbers, ::testing::ValuesIn(kBadNumbers),
                         [](const ::testing::TestParamInfo<BadNumber>& info) {
                           std::string name = std::string(info.param.program) + "_" + info.param.option;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name + "_" + std::to_string(info.index);
                         });

// The sample maker's satellite delivery has two or three scenes: a count it
// cannot make is refused with the reason, never quietly changed.
TEST(SampleMakerSatellite, MakesTheCountAskedOrRefusesIt) {
  const fs::path maker = BinDir().parent_path() / "tests" / "make_synthetic_project";
  ASSERT_TRUE(fs::is_regular_file(maker)) << maker;
  const fs::path folder = fs::temp_directory_path() / ("lumetra-satellite-" + std::to_string(::getpid()));
  for (const char* count : {"4", "1"}) {
    const Outcome refused = RunProgram(maker, {folder.string(), "--satellite", "--images", count});
    EXPECT_EQ(refused.exitCode, 2) << count;
    EXPECT_NE(refused.err.find(std::string("2 or 3 scenes, not ") + count), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(folder)) << "nothing made for " << count;
  }
  const Outcome made = RunProgram(maker, {folder.string(), "--satellite", "--images", "3"});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  EXPECT_NE(made.out.find(": 3 scenes,"), std::string::npos) << made.out;
  int scenes = 0;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder / "images", ec)) scenes += e.is_regular_file();
  EXPECT_EQ(scenes, 3);
  fs::remove_all(folder, ec);
}

}  // namespace
