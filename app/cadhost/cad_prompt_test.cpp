/*
 * Plays the engine's part without an engine: two fake table entries record the pushed texts and
 * the registered callback, and the tests call OnCadEnginePrompt themselves. Polls, counters and
 * value replies are then checked against what those calls left behind. That state is process-wide
 * and carries over from test to test, so tests that need a known start call Settle first, and
 * counters are compared with a value read shortly before, not with fixed numbers.
 */
#include "app/cadhost/cad_prompt.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/foundation/translate.h"

namespace {

std::map<int, std::string> g_strings;
int g_pushes = 0;
CadPromptEvent g_callback = nullptr;

void FakeSetString(int id, const char* text) {
  g_strings[id] = text;
  ++g_pushes;
}
void FakeOnEventPrompt(CadPromptEvent fn) { g_callback = fn; }

struct Sink {
  std::vector<std::string> lines;
  // The returned function holds a pointer to this Sink, so the Sink must stay in place for as long
  // as any copy of the function may be called.
  CadPromptLogSink Fn() {
    return [this](const std::string& l) { lines.push_back(l); };
  }
  bool Has(const std::string& text) const {
    for (const auto& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// The hook keeps its sink for the process: tests hand it sinks that outlive them.
Sink g_hookSink, g_bareSink;

// Drains whatever an earlier test left pending in the process-wide state.
void Settle() {
  // A usable prompt comes first and the poll second, so that this poll takes in the text and the
  // next one reports a change only for a prompt the test itself sends.
  OnCadEnginePrompt(nullptr, "Settle:");
  PollCadPrompt(false, "", nullptr);
}

TEST(CadPrompt, SyncRegistersOncePerLibraryAndPushesThePrompts) {
  LoadTranslationTables();
  int moduleTag = 0;
  DrafcoreApi api;
  api.module = &moduleTag;
  api.CadSetString = &FakeSetString;
  api.CadOnEventPrompt = &FakeOnEventPrompt;
  Sink& sink = g_hookSink;
  g_pushes = 0;
  EXPECT_TRUE(SyncCadPromptHook(api, sink.Fn()));
  EXPECT_NE(g_callback, nullptr);
  EXPECT_EQ(g_pushes, 103);
  EXPECT_TRUE(sink.Has("[cad-prompt] 103 tool prompts pushed (en)"));
  EXPECT_EQ(g_strings[29402], Translate("cadprompt.corner2"));  // the second block wins
  EXPECT_EQ(g_strings[40026], "Fillet radius <%lf>:");
  // The point tool's step has its own text: a spot height is asked for plainly.
  EXPECT_EQ(g_strings[29201], "Click the point or type X,Y,Z (right button when done):");

  EXPECT_FALSE(SyncCadPromptHook(api, sink.Fn()));  // same library, same language
  EXPECT_EQ(g_pushes, 103);

  int otherTag = 0;
  DrafcoreApi bare;
  // The tag's address is what identifies a library here. Both tags are alive at once, so their
  // addresses differ and the sync sees a new library.
  bare.module = &otherTag;
  Sink& bareSink = g_bareSink;
  EXPECT_TRUE(SyncCadPromptHook(bare, bareSink.Fn()));
  EXPECT_TRUE(bareSink.Has("[cad-prompt] ERROR CadOnEventPrompt missing: tool prompts not shown"));
  EXPECT_TRUE(bareSink.Has("[cad-prompt] ERROR CadSetString missing: tool prompts stay untranslated"));
}

TEST(CadPrompt, PlaceholdersKeepFlagsWidthsAndLengths) {
  EXPECT_EQ(PrintfPlaceholders("Fillet radius <%lf>:"), "%lf");
  EXPECT_EQ(PrintfPlaceholders("Fillet radius <%f>:"), "%f");  // differs from %lf: not pushed
  EXPECT_EQ(PrintfPlaceholders("100%% of %5.2lf and %s"), "%5.2lf%s");
  EXPECT_EQ(PrintfPlaceholders("tail %l"), "");
  EXPECT_EQ(PrintfPlaceholders("none"), "");
}

TEST(CadPrompt, EnginePromptsAreTrimmedAndCheckedForMissingText) {
  Sink& sink = g_hookSink;
  int moduleTag = 0;
  DrafcoreApi api;
  api.module = &moduleTag;
  // Called for its side effect: OnCadEnginePrompt takes no sink, so its warning goes to the one
  // stored here. The result is left unchecked because this local's address may or may not equal
  // the last module seen.
  SyncCadPromptHook(api, sink.Fn());
  Settle();

  int32_t before = CadPromptCounter();
  OnCadEnginePrompt(nullptr, "?:  Select objects \r\n");
  EXPECT_EQ(CurrentCadPrompt(), "Select objects");
  EXPECT_EQ(CadPromptCounter(), before + 1);
  OnCadEnginePrompt(nullptr, "A?");
  EXPECT_EQ(CurrentCadPrompt(), "A?");  // two characters are usable

  // Neither text may move the counter, which CadValueReply takes as the sign that the tool has
  // asked for something new.
  for (const char* bad : {"?", "LINE: ?"}) {
    before = CadPromptCounter();
    OnCadEnginePrompt(nullptr, bad);
    EXPECT_EQ(CadPromptCounter(), before) << bad;
  }
  EXPECT_TRUE(sink.Has("[cad-prompt] WARN step prompt not in the catalog (raw=\"LINE: ?\")"));
  OnCadEnginePrompt(nullptr, nullptr);
  OnCadEnginePrompt(nullptr, " \t ");
}

TEST(CadPrompt, PollClearsOrReplacesAMissingPrompt) {
  Sink sink;
  Settle();
  OnCadEnginePrompt(nullptr, "Next point:");
  CadPromptPoll poll = PollCadPrompt(true, "LINE", sink.Fn());
  EXPECT_TRUE(poll.changed);
  EXPECT_TRUE(sink.Has("[cad-prompt] Next point:"));
  EXPECT_FALSE(PollCadPrompt(true, "LINE", sink.Fn()).changed);

  // A prompt without text while LINE runs: the generic prompt, on the same poll.
  OnCadEnginePrompt(nullptr, "?");
  poll = PollCadPrompt(true, "LINE", sink.Fn());
  EXPECT_TRUE(poll.changed);
  EXPECT_FALSE(poll.cleared);
  EXPECT_EQ(CurrentCadPrompt(), TranslateFormat("cadprompt.generic", "LINE"));

  // No tool running: cleared.
  OnCadEnginePrompt(nullptr, "?");
  poll = PollCadPrompt(false, "", sink.Fn());
  EXPECT_TRUE(poll.cleared);
  EXPECT_FALSE(poll.changed);
  // The raw "?" never became the current prompt, so the text cleared is the generic one from the
  // poll before.
  EXPECT_EQ(poll.clearedText, TranslateFormat("cadprompt.generic", "LINE"));
  EXPECT_EQ(CurrentCadPrompt(), "");

  OnCadEnginePrompt(nullptr, "?");
  PollCadPrompt(true, "", sink.Fn());
  EXPECT_EQ(CurrentCadPrompt(), Translate("cadprompt.generic_noname"));
}

TEST(CadPrompt, TypedValues) {
  EXPECT_EQ(CompactCadValue(" 10, 20 \t"), "10,20");
  EXPECT_EQ(CompactCadValue("d 5"), "D5");
  EXPECT_EQ(CompactCadValue("   "), "");

  Sink sink;
  Settle();
  OnCadEnginePrompt(nullptr, "Radius:");
  int32_t before = CadPromptCounter();
  // Accepted, and a new prompt followed: nothing to say.
  OnCadEnginePrompt(nullptr, "Next:");
  // The counter was read ahead of "Next:", so it has moved on by the time of the reply and the log
  // shows prompted=1.
  EXPECT_EQ(CadValueReply(1, false, "10", before, true, sink.Fn()), "");
  EXPECT_TRUE(sink.Has("[cad-value] value=\"10\" default=0 rc=1 prompted=1 toolActive=1"));
  // Accepted but the step still waits.
  before = CadPromptCounter();
  EXPECT_EQ(CadValueReply(1, false, "10", before, true, sink.Fn()),
            TranslateFormat("cad.value.ignored", "10", "Next:"));
  // An empty line takes the step's default, so an unmoved counter gives no message.
  EXPECT_EQ(CadValueReply(1, true, "", before, true, sink.Fn()), "");
  EXPECT_EQ(CadValueReply(0, false, "X", before, true, sink.Fn()),
            TranslateFormat("cad.value.rejected", "X", "Next:"));
  EXPECT_EQ(CadValueReply(-2, false, "X", before, true, sink.Fn()), Translate("cad.value.no_engine"));
  EXPECT_EQ(CadValueReply(-1, false, "X", before, false, sink.Fn()), "");
  PollCadPrompt(false, "", sink.Fn());  // the command line has shown "Next:"
  // With no tool running, the next poll empties the current prompt because of this one, so the
  // refusal below has no prompt to quote.
  OnCadEnginePrompt(nullptr, "?");
  PollCadPrompt(false, "", sink.Fn());
  EXPECT_EQ(CadValueReply(0, false, "X", CadPromptCounter(), false, sink.Fn()),
            TranslateFormat("cad.value.rejected_noprompt", "X"));
}

}  // namespace
