/*
 * Exercises how CadCommandLine sorts typed lines, using a fixture in place of the engine and the
 * command runner. Commands that run land in ran_ and values sent to the tool land in sent_, so
 * each test can show both where a line went and where it did not. The flags toolActive_ and
 * waiting_ choose the state in which the next Submit is judged.
 */
#include "app/cadhost/panels/cad_command_line.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/foundation/translate.h"

namespace lumetra {
namespace {

// Keeps its own copy of the name, since the pointer handed to the runner need not outlive the
// call.
struct Ran {
  int id;
  std::string name;
};

// A command line whose commands are recorded, and an engine whose tool state
// and value answers the test sets.
class CadCommandLineTest : public ::testing::Test {
 protected:
  CadCommandLineTest()
      : line_([this](int id, const char* name) {
          ran_.push_back({id, name ? name : ""});
          return true;
        }) {
    // The functions read the members at each call, so a test can change the state between two
    // lines.
    engine_.toolActive = [this] { return toolActive_; };
    engine_.hasWaitTool = [this] { return waiting_; };
    engine_.sendValue = [this](const std::string& value, bool isDefault) {
      sent_.emplace_back(value, isDefault);
      return valueResult_;
    };
  }

  CadCommandLine line_;
  CadLineEngine engine_;
  std::vector<Ran> ran_;
  std::vector<std::pair<std::string, bool>> sent_;
  bool toolActive_ = false;
  bool waiting_ = false;
  // 1 means accepted; a test sets another value to play a different engine answer.
  int valueResult_ = 1;
};

TEST_F(CadCommandLineTest, HistoryDropsItsOldestHundredPastThreeHundred) {
  for (int i = 1; i <= 300; ++i) line_.AppendHistory(std::to_string(i));
  // Exactly 300 lines are still kept whole; only the next one triggers the drop, taking "1" to
  // "100".
  ASSERT_EQ(line_.history.size(), 300u);
  EXPECT_EQ(line_.history.front(), "1");
  line_.AppendHistory("301");
  ASSERT_EQ(line_.history.size(), 201u);
  EXPECT_EQ(line_.history.front(), "101");
  EXPECT_EQ(line_.history.back(), "301");
}

TEST_F(CadCommandLineTest, EngineCommandsByAliasNameAndItalianName) {
  struct Case {
    const char* typed;
    // An alias with extra blanks and an argument, a name of two words in lower case, and a name in
    // one word.
    int id;
  } cases[] = {{"  l  10", 205}, {"copia proprieta'", 5080}, {"DIVIDIINPARTI", 5094}};
  for (const Case& c : cases) {
    ran_.clear();
    EXPECT_TRUE(line_.Submit(engine_, c.typed)) << c.typed;
    ASSERT_EQ(ran_.size(), 1u) << c.typed;
    EXPECT_EQ(ran_[0].id, c.id) << c.typed;
    // The echo keeps the line as typed, leading blanks included, although the lookup ignores them.
    EXPECT_EQ(line_.history.back(), std::string("> ") + c.typed);
  }
}

TEST_F(CadCommandLineTest, LayerWordsShowTheNoticeAndLayersIsUnknown) {
  for (const char* typed : {"la", "LAYER"}) {
    EXPECT_TRUE(line_.Submit(engine_, typed));
    EXPECT_EQ(line_.history.back(), Translate("lmtr.cmd.layers_panel"));
  }
  EXPECT_TRUE(ran_.empty());
  // The layer words must match in full, so "layers" falls through to the command search and fails
  // there.
  EXPECT_FALSE(line_.Submit(engine_, "layers"));
  EXPECT_EQ(line_.history.back(), TranslateFormat("lmtr.cmd.unknown", "LAYERS"));
  EXPECT_TRUE(ran_.empty());
}

TEST_F(CadCommandLineTest, ValuesGoToTheRunningToolWithoutBlanks) {
  toolActive_ = true;
  EXPECT_TRUE(line_.Submit(engine_, "10, 20"));
  EXPECT_TRUE(line_.Submit(engine_, "close"));
  EXPECT_TRUE(line_.Submit(engine_, ""));
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_EQ(sent_[0], std::make_pair(std::string("10,20"), false));
  // A word is upper-cased and sent like any value; it is not looked up as a command while the tool
  // runs.
  EXPECT_EQ(sent_[1], std::make_pair(std::string("CLOSE"), false));
  EXPECT_EQ(sent_[2], std::make_pair(std::string(), true));
  // The accepted default says nothing: the history ends with its echo.
  EXPECT_EQ(line_.history.back(), "> ");
  // A line of blanks is an empty word: its echo is "> " alone, the blanks dropped.
  EXPECT_TRUE(line_.Submit(engine_, "   \t "));
  EXPECT_EQ(line_.history.back(), "> ");
  EXPECT_EQ(sent_.back(), std::make_pair(std::string(), true));
  EXPECT_TRUE(ran_.empty());
}

TEST_F(CadCommandLineTest, EngineWithoutValueInputSaysSo) {
  toolActive_ = true;
  valueResult_ = -2;
  // Still true: the tool took the line, even though the engine could not use the value.
  EXPECT_TRUE(line_.Submit(engine_, "5"));
  EXPECT_EQ(line_.history.back(), Translate("cad.value.no_engine"));
}

TEST_F(CadCommandLineTest, EmptyLineRepeatsTheLastRecordedCommand) {
  // No command has been recorded yet, so the id is 0 and there is nothing to repeat.
  EXPECT_FALSE(line_.Submit(engine_, "   "));
  EXPECT_TRUE(ran_.empty());
  line_.SetLastCommand(205, nullptr);
  EXPECT_EQ(line_.lastCommandName, "");
  line_.SetLastCommand(205, "LINE");
  // A waiting selection tool changes only what is logged; the empty line still repeats the
  // command.
  waiting_ = true;
  EXPECT_TRUE(line_.Submit(engine_, ""));
  ASSERT_EQ(ran_.size(), 1u);
  EXPECT_EQ(ran_[0].id, 205);
  EXPECT_EQ(ran_[0].name, "LINE");
}

TEST_F(CadCommandLineTest, PendingRequestTakesTheNextLineOnce) {
  std::vector<std::string> got;
  line_.pendingInput = [&](const std::string& text) { got.push_back(text); };
  EXPECT_TRUE(line_.Submit(engine_, "line"));
  EXPECT_FALSE(line_.pendingInput);
  ASSERT_EQ(got, std::vector<std::string>{"line"});
  EXPECT_TRUE(ran_.empty());
  // The same word now runs as a command, because the first line used up the request.
  EXPECT_TRUE(line_.Submit(engine_, "line"));
  EXPECT_EQ(ran_.size(), 1u);
}

TEST_F(CadCommandLineTest, PendingRequestWaitsWhileAToolRuns) {
  bool called = false;
  line_.pendingInput = [&](const std::string&) { called = true; };
  toolActive_ = true;
  line_.Submit(engine_, "3");
  EXPECT_FALSE(called);
  // The request is kept for the first line typed after the tool has ended.
  EXPECT_TRUE(line_.pendingInput);
}

TEST_F(CadCommandLineTest, HostWordsComeBeforeTheEngineVocabulary) {
  std::vector<std::string> words;
  line_.hostWord = [&](const std::string& word) {
    words.push_back(word);
    return word == "PAR";
  };
  EXPECT_TRUE(line_.Submit(engine_, "par 5"));
  EXPECT_TRUE(ran_.empty());
  EXPECT_TRUE(line_.Submit(engine_, "line"));
  EXPECT_EQ(ran_.size(), 1u);
  // The host gets the bare first word, "PAR" without its 5, and a word it declines goes on to the
  // engine commands.
  EXPECT_EQ(words, (std::vector<std::string>{"PAR", "LINE"}));
}

TEST_F(CadCommandLineTest, WithoutAViewNothingRunsAsAValue) {
  // A null view gives an engine with empty functions, so no tool counts as active and "line" is
  // run as a command.
  EXPECT_TRUE(line_.Submit(static_cast<qv3d::cadviews::MainMonoWcsView*>(nullptr), "line"));
  EXPECT_EQ(ran_.size(), 1u);
  line_.PollPrompt(nullptr);
  EXPECT_TRUE(line_.prompt.empty());
}

}  // namespace
}  // namespace lumetra
