#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/host_provider.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

std::string TempDir(const char* name) {
  fs::path p = fs::temp_directory_path() / (std::string("cadplat_") + std::to_string(getpid()) + "_" + name);
  fs::create_directories(p);
  return p.string();
}

TEST(HostProvider, WithoutAHostNothingBlocks) {
  vdSetHostProvider(HostProvider{});
  EXPECT_EQ(kIdNo, vdMessageBox(nullptr, "Save changes?", "t", kMbYesNo));
  EXPECT_EQ(kIdCancel, vdMessageBox(nullptr, "Save changes?", "t", kMbYesNoCancel));
  EXPECT_EQ(kIdOk, vdMessageBox(nullptr, "Done", "t", kMbOk));
  char path[64] = "unchanged";
  EXPECT_EQ(0, vdHostOpenFile(nullptr, "Open", "*.vec", path, 64));
  EXPECT_EQ(0, vdHostSaveFile(nullptr, "Save", "*.vec", "a.vec", path, 64));
  EXPECT_STREQ("?", vdLoadString(0));
  vdSetHostString(5151, "Pages");
  EXPECT_STREQ("Pages", vdLoadString(5151));
  EXPECT_STREQ("Pag", vdLoadString(5151, 3));  // at most the bytes asked for
  vdSetHostString(5151, "Sei\xc3\x9f");  // a cut keeps no half of the last character
  EXPECT_STREQ("Sei", vdLoadString(5151, 4));
  EXPECT_STREQ("Sei\xc3\x9f", vdLoadString(5151, 5));
  vdSetHostString(5151, nullptr);  // the page caption of the dialogs tested elsewhere
}

// An id the host leaves unset falls back on the engine's own text: the selection
// status line names its two counts instead of showing "?".
TEST(HostProvider, UnsetIdsTakeTheEnginesOwnText) {
  vdSetHostString(302, nullptr);
  vdSetHostString(125, nullptr);
  EXPECT_STREQ("%d found, %d in the selection", vdLoadString(302));
  EXPECT_STREQ("Entity id:", vdLoadString(125));
  EXPECT_STREQ("%d fo", vdLoadString(302, 5));
  vdSetHostString(302, "%d trovati, %d selezionati");
  EXPECT_STREQ("%d trovati, %d selezionati", vdLoadString(302));  // the host's text wins
  vdSetHostString(302, nullptr);
  EXPECT_STREQ("?", vdLoadString(77123));  // neither has one
  EXPECT_STREQ("?", vdLoadString(-302));
}

TEST(Process, MissingConverter) {
  // The suite's converter is not installed here: the bridge says so and fails.
  EXPECT_EQ(0, vdRunConverter("/tmp/a.dwg", "/tmp/a.ktv", "Import"));
}

// A stand-in converter: a shell script that takes its one command line apart
// ("source"|"target"|"mode", each text in double quotes) and does what `body`
// says with the source in $1, the target in $2 and the mode text in $3. A command
// line of another form ends it with code 9 before `body` runs.
std::string FakeConverter(const std::string& dir, const std::string& body) {
  const std::string path = dir + "/Transvo";
  std::ofstream(path) << "#!/bin/sh\n"
                      << "[ $# -eq 1 ] || exit 9\n"
                      << "case \"$1\" in \\\"*\\\"\\|\\\"*\\\"\\|\\\"*\\\") ;; *) exit 9 ;; esac\n"
                      << "printf '%s' \"$1\" > \"$(dirname \"$0\")/line\"\n"
                      << "set -f; IFS='|'; set -- $1; unset IFS\n"
                      << "set -- \"${1#\\\"}\" \"${2#\\\"}\" \"${3#\\\"}\"\n"
                      << "set -- \"${1%\\\"}\" \"${2%\\\"}\" \"${3%\\\"}\"\n"
                      << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(Process, TheConverterRunsToItsEndAndTheTargetTellsTheOutcome) {
  std::string dir = TempDir("conv");
  const std::string source = dir + "/plan \xc3\xa0 piano.dwg", target = dir + "/out.ktv";
  std::ofstream(source) << "dwg";
  // The exit code is not the verdict: a converter that writes the target and
  // ends with a nonzero code has done its work.
  std::string prog = FakeConverter(dir, "[ \"$3\" = Import ] && cp \"$1\" \"$2\"; exit 3");
  EXPECT_EQ(1, vdRunConverterProgram(prog, source, target, "Import"));
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("dwg", text);
  // The converter saw one command line: the three texts quoted and joined by bars.
  std::ifstream line_in(dir + "/line");
  const std::string line((std::istreambuf_iterator<char>(line_in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("\"" + source + "\"|\"" + target + "\"|\"Import\"", line);
  // An old target goes first, so a converter that writes nothing leaves none.
  prog = FakeConverter(dir, "exit 0");
  EXPECT_EQ(1, vdRunConverterProgram(prog, source, target, "Import"));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(0, vdRunConverterProgram(prog, "", target, "Import"));
  EXPECT_EQ(0, vdRunConverterProgram(dir + "/none", source, target, "Import"));
  // A command line beyond 8191 characters is not given to the converter.
  const std::string deep = dir + "/" + std::string(8200, 'a') + ".dwg";
  EXPECT_EQ(0, vdRunConverterProgram(prog, deep, target, "Import"));
  fs::remove_all(dir);
}

TEST(Process, UniqueNames) {
  std::string dir = TempDir("uniq");
  std::string a = vdMakeUniqueFileName(dir, "ktv"), b = vdMakeUniqueFileName(dir, "ktv");
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::exists(a));
  EXPECT_EQ(".ktv", fs::path(a).extension().string());
  fs::remove_all(dir);
}

}  // namespace
