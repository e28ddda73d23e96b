/*
 * Runs whole command lines through ParseCommandLine and compares the resulting record. The Parse
 * helper builds an argv with a program name in front, so the cases list only the words an operator
 * would type. The cases concentrate on which words an option consumes, often by ending with "/p":
 * it shows up as the project folder only if no option took it. Others cover the self-test
 * decision, the budgets and the number limits.
 */
#include "app/shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The program name is inserted before any c_str() is collected, because an insertion afterwards
// could move the strings and leave the pointers dangling. The pointers need to last only until the
// return, since the record keeps its own std::string copies.
CommandLineOptions Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "Lumetra");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  CommandLineOptions options;
  options.projectFolder = "left over";  // parsing starts from a fresh record
  ParseCommandLine(options, static_cast<int>(argv.size()), argv.data());
  return options;
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  // Expected folder; empty when no word should be taken as one.
  std::string projectFolder;
  bool selfTest;
};

// Each row checks the folder and the self-test decision together, since a wrong count of consumed
// values usually shows in the folder. In "--smoke-reference a b" the option lacks a third value,
// so "a" becomes the folder and "b" is dropped. In the gis import row "--x" ends the values and is
// itself ignored, which leaves "/p" as the folder.
TEST(CommandLine, ProjectFolderAndSelfTestDecision) {
  const Case cases[] = {
      {"nothing", {}, "", false},
      {"one folder", {"/data/p1"}, "/data/p1", false},
      {"second folder ignored", {"/data/p1", "/data/p2"}, "/data/p1", false},
      {"option value is not the folder", {"--smoke-open", "name", "/data/p"}, "/data/p", false},
      {"value may begin with a dash", {"--screenshot", "-shot.png", "/data/p"}, "/data/p", false},
      {"three values consumed", {"--smoke-reference", "a", "b", "c", "/data/p"}, "/data/p", false},
      {"unknown option is not a folder", {"-x", "/data/p"}, "/data/p", false},
      {"scenario without its value is ignored", {"--smoke-cad"}, "", false},
      {"option missing values: would-be value read as folder", {"--smoke-reference", "a", "b"}, "a", false},
      {"smoke 0 is a normal run", {"--smoke", "0"}, "", false},
      {"smoke 3 is a self-test run", {"--smoke", "3"}, "", true},
      {"later smoke replaces earlier", {"--smoke", "2", "--smoke", "0"}, "", false},
      {"scenario then smoke 0", {"--smoke-cad", "x", "--smoke", "0"}, "", true},
      {"smoke 0 then scenario", {"--smoke", "0", "--smoke-cad", "x"}, "", true},
      {"smoke 0 then scenario", {"--smoke", "0", "--smoke-mirror-only"}, "", true},
      {"count with a sign", {"--smoke", "+7"}, "", true},
      {"support takes a second value", {"--smoke-support", "w", "https://x", "/p"}, "/p", true},
      {"support second value must not be an option", {"--smoke-support", "w", "-q"}, "", true},
      {"gis import takes values up to the next option", {"--smoke-gis-import", "a", "b", "c", "d", "--x", "/p"}, "/p", true},
      {"water ai takes dev", {"--smoke-water-ai", "a", "b", "dev", "/p"}, "/p", true},
      {"water ai leaves other third values", {"--smoke-water-ai", "a", "b", "/p"}, "/p", true},
      {"eye bench takes a third value", {"--smoke-cad-eye-bench", "a", "b", "c", "/p"}, "/p", true},
      {"exclude takes two more", {"--smoke-at-exclude", "a", "b", "c", "/p"}, "/p", true},
      {"exclude needs both more", {"--smoke-at-exclude", "a", "/p"}, "/p", true},
      {"option names are case-sensitive", {"--SMOKE", "3"}, "3", false},
  };
  for (const Case& c : cases) {
    const CommandLineOptions o = Parse(c.args);
    // The row's name is printed on failure, as the loop gives every row the same source line.
    EXPECT_EQ(o.projectFolder, c.projectFolder) << c.name;
    EXPECT_EQ(o.IsSelfTestRun(), c.selfTest) << c.name;
  }
}

// A refused count must leave a message and still be consumed; the mirror flag takes no value and
// does not make the run a self-test.
TEST(CommandLine, SmokeCountAndMirrorFlag) {
  EXPECT_EQ(Parse({"--smoke", "12"}).selfTestFrames, 12);
  EXPECT_EQ(Parse({"--smoke", "12"}).error, "");
  // "+7" is accepted elsewhere, so "+7frames" fails for its trailing letters; "99999999999999" is
  // a whole number but lies above the limit.
  for (const char* count : {"-4", "abc", "+7frames", "99999999999999", "1e3", ""}) {
    const CommandLineOptions o = Parse({"--smoke", count, "/p"});
    // The whole message is compared, so changing kMaxSmokeFrames or the wording of the refusal
    // means changing this text too.
    EXPECT_EQ(o.error, std::string("--smoke must be a whole number from 0 to 1000000000 (not \"") + count + "\")");
    EXPECT_EQ(o.projectFolder, "/p") << count;  // the word is consumed either way
  }
  const CommandLineOptions mirror = Parse({"--simula-specchio-unico", "/p"});
  EXPECT_TRUE(mirror.simulateSingleMirror);
  EXPECT_FALSE(mirror.IsSelfTestRun());
  EXPECT_EQ(mirror.projectFolder, "/p");
  EXPECT_FALSE(Parse({}).simulateSingleMirror);
}

// A smoke budget of 1 or more or any scenario option asks for a self-test run
// (which an operator's build refuses), whatever the order: a later "--smoke 0"
// does not take a scenario option back.
TEST(CommandLine, SelfTestRunWhateverTheOrder) {
  // `refused` is the expected result of IsSelfTestRun. In the last row "--smoke" begins with a
  // dash, so --smoke-support does not take it as its optional second value; it is parsed as an
  // option and sets the budget to 0, yet the run remains a self-test.
  const struct {
    std::vector<std::string> args;
    bool refused;
  } cases[] = {
      {{}, false},
      {{"--smoke", "0"}, false},
      {{"--smoke", "3"}, true},
      {{"--smoke-cad", "x", "--smoke", "0"}, true},
      {{"--smoke", "2", "--smoke", "0"}, false},
      {{"--smoke-cad"}, false},
      {{"--smoke", "0", "--smoke-cad", "x"}, true},
      {{"--smoke-levels", "x"}, true},
      {{"--smoke-mirror-only"}, true},
      {{"--smoke-support", "w", "--smoke", "0"}, true},
  };
  for (const auto& c : cases) {
    // These rows have no name, so the joined words identify the one that failed.
    std::string words;
    for (const std::string& a : c.args) words += a + " ";
    EXPECT_EQ(Parse(c.args).IsSelfTestRun(), c.refused) << words;
  }
}

TEST(CommandLine, ScenarioBudgetsAndWords) {
  // The 0 is below 1 and gives way to the scenario's 600; the 5 on the next line is kept over the
  // 400 of --smoke-levels.
  EXPECT_EQ(Parse({"--smoke", "0", "--smoke-cad", "w"}).selfTestFrames, 600);
  EXPECT_EQ(Parse({"--smoke", "5", "--smoke-levels", "w"}).selfTestFrames, 5);
  EXPECT_EQ(Parse({"--smoke-levels", "w"}).selfTestFrames, 400);
  EXPECT_EQ(Parse({"--smoke-tutorial", "w"}).selfTestFrames, 200000000);
  EXPECT_EQ(Parse({"--smoke-ask-ai", "w"}).selfTestFrames, 20000000);
  EXPECT_EQ(Parse({"--smoke-contours", "a", "b"}).selfTestFrames, 1);

  // --smoke-heights needs four words and has three, so neither its words nor its budget may be
  // recorded.
  const CommandLineOptions missing = Parse({"--smoke-heights", "a", "b", "c"});
  EXPECT_EQ(missing.Scenario("--smoke-heights"), nullptr);
  EXPECT_EQ(missing.selfTestFrames, 0);

  // "--screenshot" begins with two dashes, so it is not taken as the optional third word and is
  // still parsed as an option.
  const CommandLineOptions two = Parse({"--smoke-cad-eye-bench", "a", "b", "--screenshot", "s.bmp"});
  // Scenario returns null for an option that was not recognised, so the test must stop here before
  // the pointer is dereferenced.
  ASSERT_NE(two.Scenario("--smoke-cad-eye-bench"), nullptr);
  EXPECT_EQ(*two.Scenario("--smoke-cad-eye-bench"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(two.screenshotPath, "s.bmp");
  const CommandLineOptions three = Parse({"--smoke-cad-eye-bench", "a", "b", "c"});
  EXPECT_EQ(*three.Scenario("--smoke-cad-eye-bench"), (std::vector<std::string>{"a", "b", "c"}));

  // The import takes all four words and stops at "--smoke-zav", which must still receive its own
  // value.
  const CommandLineOptions gis = Parse({"--smoke-gis-import", "w", "p", "a.gpkg", "b.shp", "--smoke-zav", "z"});
  EXPECT_EQ(*gis.Scenario("--smoke-gis-import"), (std::vector<std::string>{"w", "p", "a.gpkg", "b.shp"}));
  EXPECT_EQ(gis.smokeZav, "z");

  // Repeated --smoke-new-project options add up in the order given. --smoke-notes needs no value,
  // so it is recognised even as the last word.
  const CommandLineOptions lists =
      Parse({"--smoke-new-project", "d1", "--smoke-new-project", "d2", "--smoke-open", "o", "--smoke-notes"});
  EXPECT_EQ(lists.smokeNewProject, (std::vector<std::string>{"d1", "d2"}));
  EXPECT_EQ(lists.smokeOpen, "o");
  EXPECT_TRUE(lists.smokeNotes);
}

// Tries sizes on both sides of the limits, 799 and 800 or 7680 and 7681, as well as words that are
// not a size at all.
TEST(CommandLine, SmokeSizeLimits) {
  struct SizeCase {
    const char* word;
    int width, height;
  };
  // A size outside the limits is refused, and the window keeps its size.
  const SizeCase cases[] = {
      {"799x600", 1600, 900}, {"800x599", 1600, 900}, {"800x600", 800, 600},
      {"7680x4320", 7680, 4320}, {"7681x4320", 1600, 900}, {"big", 1600, 900}, {"1920", 1600, 900},
      {"1024x700px", 1600, 900}, {"x700", 1600, 900}, {"99999999999x700", 1600, 900},
  };
  for (const SizeCase& c : cases) {
    const CommandLineOptions o = Parse({"--smoke-size", c.word, "/p"});
    EXPECT_EQ(o.smokeWidth, c.width) << c.word;
    EXPECT_EQ(o.smokeHeight, c.height) << c.word;
    // A width of 1600 stands for "refused" in this table, so an accepted size with that width
    // cannot be added without changing this check.
    EXPECT_EQ(o.error.empty(), c.width != 1600) << c.word << ": " << o.error;
    if (!o.error.empty()) {
      EXPECT_NE(o.error.find("--smoke-size"), std::string::npos) << o.error;
    }
    EXPECT_EQ(o.projectFolder, "/p") << c.word;  // the word is consumed either way
  }
}

}  // namespace
