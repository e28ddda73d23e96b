/*
 * Checks the life of a pending question through the shared state, and the placement arithmetic on
 * plain rectangles, neither of which needs a drawn interface.
 */
#include "app/assistant/ask_buttons.h"

#include <gtest/gtest.h>

#include "app/foundation/translate.h"

namespace {

TEST(AskButtons, QuestionWaitsForTheShellAndEngagesTheAssistant) {
  // The flag is file-level state that outlives a test, so it is reset before and after.
  SetAssistantWindowOpen(false);
  EXPECT_FALSE(AssistantEngaged());
  WriteAskQuestion(AskTopic::Import);
  EXPECT_TRUE(AssistantEngaged());
  const std::string q = TakePendingAskQuestion();
  EXPECT_EQ(q, Translate("lmtr.askai.q.import"));
  EXPECT_EQ(q.substr(q.size() - 2), ": ") << "the user's words continue the sentence";
  EXPECT_TRUE(AssistantEngaged()) << "taken: the assistant window counts as open at once";
  EXPECT_TRUE(TakePendingAskQuestion().empty());
  SetAssistantWindowOpen(false);
  EXPECT_FALSE(AssistantEngaged());
  // 42 is no topic and must fall back to the stereo question.
  EXPECT_EQ(AskQuestionText(static_cast<AskTopic>(42)), AskQuestionText(AskTopic::Stereo));
}

// In the squeezed case the right side has 1912 - 1528 = 384 pixels and the left 412 - 8 = 404, so
// the left wins. In the last case the sides have 204 and 284, both under the minimum of 320.
TEST(AskButtons, WindowThatAskedGoesBesideTheAssistant) {
  struct Case {
    const char* name;
    AskRect assistant, asking;
    bool moved;
    float x, w;
  };
  // Work area 0..1920; the gap is 8 pixels.
  const Case cases[] = {
      {"room on the left", {1000, 50, 500, 700}, {900, 60, 400, 300}, true, 592, 400},
      {"else on the right", {200, 50, 500, 700}, {300, 60, 400, 300}, true, 708, 400},
      {"squeezed into the wider side", {420, 50, 1100, 700}, {500, 60, 600, 300}, true, 8, 404},
      {"too narrow on both sides", {300, 50, 1400, 700}, {500, 60, 600, 300}, false, 500, 600},
  };
  for (const Case& c : cases) {
    // PlaceAskingWindow calls PlaceBeside only for overlapping windows, so each case must start
    // from an overlap.
    ASSERT_TRUE(AskRectsOverlap(c.assistant, c.asking)) << c.name;
    AskRect placed;
    EXPECT_EQ(PlaceBeside(c.assistant, c.asking, 0, 1920, &placed), c.moved) << c.name;
    if (c.moved) {
      EXPECT_FLOAT_EQ(placed.x, c.x) << c.name;
      EXPECT_FLOAT_EQ(placed.w, c.w) << c.name;
      EXPECT_FLOAT_EQ(placed.y, c.asking.y) << c.name;
      EXPECT_FLOAT_EQ(placed.h, c.asking.h) << c.name;
    }
  }
  EXPECT_FALSE(AskRectsOverlap({0, 0, 100, 100}, {100, 0, 50, 50})) << "touching edges do not overlap";
}

}  // namespace
