/*
 * Checks the host tools with environments that have no drawing: reading, writing and importing the
 * settings, the command table, number entry in the dialog, the busy and message helpers, and the
 * refusals when no drawing is open. The settings and their changed flags are process-wide, so the
 * settings tests share a fixture that resets them around each test. Log lines are checked by
 * capturing stderr, and callbacks record into local vectors that are compared afterwards.
 */
#include "app/cadhost/tools/host_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include "base/json.h"
#include <stdexcept>

#include "app/cadhost/tools/drawing_style.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/pipe_mouth.h"
#include "app/cadhost/tools/tool_dialog.h"

namespace lumetra::cadtools {
namespace {

using testing::HasSubstr;
using testing::Not;

// Both settings records outlive a test, so they are put back before and after each one; otherwise
// a result would depend on the order of the tests.
class ToolSettingsTest : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    ToolSettings() = HostToolSettings{};
    PipeToolSettings() = PipeSettings{};
    // The result is dropped: the call is made to clear both changed flags, so that a later true
    // comes from the test itself.
    TakeSettingsChanged();
  }
};

// A choice number out of range is clamped (7 becomes 2, -3 becomes 0), choice text is matched
// without regard to case, and a fraction is cut off (2.9 gives 2). The conversions are not
// symmetric: true is accepted as the whole number 1, but 1 is refused for a true/false setting.
TEST_F(ToolSettingsTest, ReadingClampsCanonicalisesAndKeepsDefaults) {
  testing::internal::CaptureStderr();
  LoadToolSettings(nlohmann::json{{"ParallelMode", 7},
                                  {"ParallelSide", -3},
                                  {"LenEnd", "both"},
                                  {"FenceKeep", "MIDDLE"},
                                  {"DensCount", 2.9},
                                  {"SmoothIter", true},
                                  {"SimpUseZ", 1},
                                  {"SimpTol", "0.3"},
                                  {"ParallelLayer", "Strade"},
                                  {"PipeTypedMm", 480}});
  const std::string log = testing::internal::GetCapturedStderr();
  const HostToolSettings& s = ToolSettings();
  EXPECT_EQ(s.ParallelMode, 2);
  EXPECT_EQ(s.ParallelSide, 0);
  EXPECT_EQ(s.LenEnd, "BOTH");
  EXPECT_EQ(s.FenceKeep, "INSIDE");
  EXPECT_EQ(s.DensCount, 2);
  EXPECT_EQ(s.SmoothIter, 1);
  EXPECT_FALSE(s.SimpUseZ);
  EXPECT_EQ(s.SimpTol, 0.15);
  EXPECT_EQ(s.ParallelLayer, "Strade");
  EXPECT_EQ(PipeToolSettings().PipeTypedMm, 480);
  EXPECT_THAT(log, HasSubstr("[cadtools] settings: 'FenceKeep' = 'MIDDLE' is not a valid choice, 'INSIDE' kept"));
  EXPECT_THAT(log, HasSubstr("settings: 'SimpUseZ' has the wrong type, default kept"));
  EXPECT_THAT(log, HasSubstr("settings: 'SimpTol' has the wrong type, default kept"));

  // An empty object brings every default back.
  LoadToolSettings(nlohmann::json::object());
  // After the first load these were BOTH and Strade, so the checks show that loading starts from
  // the defaults and does not merge into the old values.
  EXPECT_EQ(ToolSettings().LenEnd, "END");
  EXPECT_EQ(ToolSettings().ParallelLayer, "");
  LoadToolSettings(nlohmann::json(3));  // not an object: defaults
  EXPECT_EQ(ToolSettings().DensCount, 1);

  // Whole counts past the range of an int stop at its ends instead of
  // wrapping round to small or negative values.
  LoadToolSettings(nlohmann::json{{"DensCount", 4294967297ull}, {"SmoothIter", -1e30}, {"ParallelSide", 1e300}});
  // 4294967297 is 2^32 + 1 and would wrap to 1, which is also the default count, so only INT_MAX
  // proves that the value was stopped at the end of the range.
  EXPECT_EQ(ToolSettings().DensCount, INT_MAX);
  EXPECT_EQ(ToolSettings().SmoothIter, INT_MIN);
  EXPECT_EQ(ToolSettings().ParallelSide, 2);
}

TEST_F(ToolSettingsTest, WrittenObjectReadsBack) {
  ToolSettings().SimpAlgo = "VW";
  ToolSettings().DensCount = 12;
  const nlohmann::json j = ToolSettingsJson();
  EXPECT_EQ(j.size(), 34u + 5u);
  EXPECT_TRUE(j["DensInterval"].is_number_float());
  EXPECT_TRUE(j["DensCount"].is_number_integer());
  EXPECT_TRUE(j.contains("PipeStandardMm"));
  // Back to the defaults first, so that VW and 12 can come from the written object alone.
  ToolSettings() = HostToolSettings{};
  LoadToolSettings(j);
  EXPECT_EQ(ToolSettings().SimpAlgo, "VW");
  EXPECT_EQ(ToolSettings().DensCount, 12);
}

TEST_F(ToolSettingsTest, ImportFromDialogStore) {
  std::map<std::string, std::string> store = {{"LenKeepSlope", "no"},   {"FenceCutBorder", "0"},
                                              {"DensCount", "42abc"},    {"SmoothIter", "abc"},
                                              {"SimpTol", "0.25"},       {"SimpAlgo", "min"},
                                              {"PipeSection", "1"},      {"ParallelLayer", "Acque"}};
  std::vector<std::string> asked;
  ImportDialogSettings([&](const std::string& key, const std::string& def) {
    asked.push_back(key);
    // The text handed over is 2.0 written with six decimals. A store without the key returns it,
    // which leaves the setting as it is.
    if (key == "DensInterval") {
      EXPECT_EQ(def, "2.000000");
    }
    const auto it = store.find(key);
    return it == store.end() ? def : it->second;
  });
  const HostToolSettings& s = ToolSettings();
  EXPECT_TRUE(s.LenKeepSlope);  // any text but "0" is true
  EXPECT_FALSE(s.FenceCutBorder);
  // Import reads text more loosely than loading reads JSON: the leading 42 of 42abc counts, while
  // abc holds no number and leaves the 3.
  EXPECT_EQ(s.DensCount, 42);
  EXPECT_EQ(s.SmoothIter, 3);
  EXPECT_EQ(s.SimpTol, 0.25);
  EXPECT_EQ(s.SimpAlgo, "MIN");
  EXPECT_EQ(s.ParallelLayer, "Acque");
  EXPECT_TRUE(PipeToolSettings().PipeSection);
  EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
  // The 34 tool keys and the 5 pipe mouth keys, asked for in one ascending sequence; a new setting
  // changes this count and the size checked for the written object.
  EXPECT_EQ(asked.size(), 39u);
  EXPECT_TRUE(TakeSettingsChanged());
  EXPECT_FALSE(TakeSettingsChanged());
  // The braces make an empty std::function, which throws when called, so import has to test for it
  // first.
  ImportDialogSettings({});  // an empty store changes nothing
  EXPECT_FALSE(TakeSettingsChanged());

  // A stored text that reads as no finite number keeps the value: a NaN
  // tolerance would take every inner vertex off a simplified line.
  store = {{"SimpTol", "nan"}, {"DensInterval", "1e999"}, {"ParallelDistance", "-inf"}};
  ImportDialogSettings([&](const std::string& key, const std::string& def) {
    const auto it = store.find(key);
    return it == store.end() ? def : it->second;
  });
  // The record was not reset in between, so 0.25 comes from the first import, while the other two
  // still have their defaults.
  EXPECT_EQ(s.SimpTol, 0.25);
  EXPECT_EQ(s.DensInterval, 2.0);
  EXPECT_EQ(s.ParallelDistance, 1.0);
}

// 99 lies outside the table and gets the first row's values. Companion command 0 means none, so
// looking up 0 has to give nothing although three of the 15 tools carry it.
TEST(HostToolTable, Lookups) {
  EXPECT_STREQ(HostToolCommand(99), "PAR");
  EXPECT_EQ(HostToolIcon(99), 45);
  EXPECT_EQ(HostToolByCommand("dens"), 6);
  EXPECT_FALSE(HostToolByCommand("nope"));
  EXPECT_STREQ(HostToolTitleKey(13), "cad.cmd.zdrape");
  EXPECT_STREQ(HostToolDescriptionKey(14), "lmtr.pipe.desc");
  EXPECT_EQ(HostToolCarvendoCommand(0), 0);
  EXPECT_EQ(HostToolCarvendoCommand(13), -102);
  EXPECT_EQ(HostToolFromCarvendoCommand(-304), 5);
  EXPECT_FALSE(HostToolFromCarvendoCommand(0));
  int withCompanion = 0;
  for (int t = 0; t < kHostToolCount; ++t) withCompanion += HostToolCarvendoCommand(t) != 0;
  EXPECT_EQ(withCompanion, 12);
}

// After the text come the lower bound, the upper bound and whether the number is whole. A bound of
// 0 does not limit, so -5 passes with 0 and 0. Whole numbers are rounded (2.6 gives 3), unlike in
// the settings reader, which cuts them.
TEST(HostToolDialog, NumberFieldsBoundWhatIsTyped) {
  EXPECT_FALSE(ParseOptionNumber("abc", 1, 6, true));
  EXPECT_EQ(ParseOptionNumber("9", 1, 6, true), 6);
  EXPECT_EQ(ParseOptionNumber("2.6", 1, 6, true), 3);
  EXPECT_EQ(ParseOptionNumber("0", 0.01, 0, false), 0.01);
  EXPECT_EQ(ParseOptionNumber("-5", 0, 0, false), -5);
  EXPECT_EQ(ParseOptionNumber("1e2", 0, 0, false), 100);
  // Past the range of a double: not a number, so the setting keeps its value
  // (and settings.json never holds a null for it).
  EXPECT_FALSE(ParseOptionNumber("1e999", 0, 0, false));
  EXPECT_FALSE(ParseOptionNumber("-1e999", 0.01, 0, false));
}

TEST(HostToolEnvironment, StatusBusyAndCounts) {
  HostToolEnv env;
  testing::internal::CaptureStderr();
  ReportStatus(env, "plain");  // without onMessage the text is still logged
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("[cadtools] plain"));

  std::vector<std::string> busy;
  env.onBusy = [&busy](bool on, const std::string& text, double f) {
    busy.push_back((on ? "on:" : "off:") + text + ":" + std::to_string(int(f)));
  };
  try {
    // The exception leaves the block while the scope is alive, so the off call has to come from
    // its destructor; a failing tool must not leave the busy display on.
    BusyScope scope(env, "busy.trimop");
    throw std::runtime_error("tool failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(busy, (std::vector<std::string>{"on:Cutting lines:-1", "off::0"}));

  EXPECT_EQ(MessageWithCount("Done.", "zheights.other_types", 0), "Done.");
  EXPECT_EQ(MessageWithCount("Done.", "zheights.other_types", 2), "Done. 2 objects of other kinds left alone.");
}

// The three queries answer false without a message, while running and opening report once each and
// stop before a run is logged.
TEST(HostToolRouting, WithoutDrawing) {
  HostToolEnv env;
  std::vector<std::string> messages;
  env.onMessage = [&messages](const std::string& m) { messages.push_back(m); };
  EXPECT_FALSE(RejectSquaringWithoutSelection(env));
  EXPECT_FALSE(CancelHostTool(env));
  EXPECT_FALSE(IsHostToolActive(env));
  testing::internal::CaptureStderr();
  RunHostTool(kToolFenceClip, env);
  OpenHostToolDialog(kToolDensify, env);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, Not(HasSubstr("run tool=")));
  EXPECT_EQ(messages, (std::vector<std::string>{"No CAD drawing is open.", "No CAD drawing is open."}));
  EXPECT_FALSE(IsHostToolDialogOpen());
}

TEST(EngineText, CloudBoundsNameIgnoresCase) { EXPECT_TRUE(IsCloudBoundsName("qv3d_cloud_bounds")); }

}  // namespace
}  // namespace lumetra::cadtools
