/*
 * Checks how typed words turn into host actions. The fixture fills a HostWordChain with callbacks
 * that append a short text to did_, and the tests send words through Did, then compare the texts
 * and the returned result. Did empties the log before each word, so a case sees just the actions
 * of its own word, in the order they ran.
 */
#include "app/cadhost/panels/typed_host_aliases.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumetra {
namespace {

// Records every action as a short text.
class TypedAliasTest : public ::testing::Test {
 protected:
  TypedAliasTest() {
    TypedAliasActions& a = chain_.aliases;
    a.runHostTool = [this](int code) { did_.push_back("tool " + std::to_string(code)); };
    a.openCommandDialog = [this](int id) { did_.push_back("dialog " + std::to_string(id)); };
    a.runHostOperation = [this](int id) { did_.push_back("run " + std::to_string(id)); };
    a.takeSelection = [this](qv3d::app::CadRivevAction action) {
      did_.push_back("take " + std::to_string(static_cast<int>(action)));
    };
    a.openEntityProperties = [this] { did_.push_back("properties"); };
    a.openVertexEditor = [this] { did_.push_back("vertices"); };
    a.openTutorials = [this] { did_.push_back("tutorials"); };
    chain_.drawingReady = [this] { return ready_; };
    // Code 0 is a tool that was found, unlike nullopt, so PAR must still run it.
    chain_.hostToolByName = [](const std::string& word) -> std::optional<int> {
      if (word == "PAR") return 0;
      if (word == "PARS") return 1;
      return std::nullopt;
    };
    // Logs before it answers, so a "code" entry shows that the word got this far even when the
    // answer is false.
    chain_.featureWord = [this](const std::string& word) {
      did_.push_back("code " + word);
      return word != "NOTACODE";
    };
  }

  std::vector<std::string> Did(const char* word) {
    did_.clear();
    lastResult_ = HandleHostWord(word, chain_);
    return did_;
  }

  using Texts = std::vector<std::string>;
  HostWordChain chain_;
  Texts did_;
  bool ready_ = true;
  bool lastResult_ = false;
};

TEST_F(TypedAliasTest, AliasesOpenTheirDialogsAndStartWhenTheRowSaysSo) {
  struct Case {
    const char* word;
    Texts did;
  } cases[] = {
      {"QZ", {"dialog -101", "run -101"}},
      {"QUOTAZ", {"dialog -101", "run -101"}},
      {"CLIP", {"dialog -303"}},
      {"RESHAPE", {"dialog -304"}},
      {"FENCESEL", {"dialog -303", "take 1"}},
      {"RSHSEL", {"dialog -304", "take 2"}},
      {"CLIPGO", {"run -303"}},
      {"PIPE", {"tool 14"}},
      {"PR", {"properties"}},
      {"VERTICES", {"vertices"}},
      {"TUT", {"tutorials"}},
      {"PAR", {"tool 0"}},
      {"PARS", {"tool 1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Did(c.word), c.did) << c.word;
    EXPECT_TRUE(lastResult_) << c.word;
  }
}

TEST_F(TypedAliasTest, EngineWordsNeverReachTheFeatureCodes) {
  // L leaves no log entry, so featureWord was not asked; MYCODE reaches it and its true comes back
  // as the result.
  EXPECT_TRUE(Did("L").empty());
  EXPECT_FALSE(lastResult_);
  EXPECT_EQ(Did("MYCODE"), Texts{"code MYCODE"});
  EXPECT_TRUE(lastResult_);
  Did("NOTACODE");
  EXPECT_FALSE(lastResult_);
}

TEST_F(TypedAliasTest, WithoutADrawingNoWordIsTaken) {
  ready_ = false;
  // The words stand for an alias, a host tool and a feature code, so the readiness check has to
  // hold for all three.
  for (const char* word : {"QZ", "PAR", "MYCODE"}) {
    EXPECT_TRUE(Did(word).empty()) << word;
    EXPECT_FALSE(lastResult_) << word;
  }
}

}  // namespace
}  // namespace lumetra
