/*
 * Checks how settings are read from JSON, normalised and written back, working on real files in a
 * test folder. Most tests plant a text as settings.json, read it into a record with standard error
 * captured, and then compare fields, log lines and the kept ".bad" copy. The writing tests go the
 * other way and compare the file's text, either with a stored defaults file or with the text of an
 * earlier save. The fixture's helpers share one file path, so each planted text or save replaces
 * the one before it, and the order of steps within a test matters.
 */
#include "app/foundation/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// GoogleTest builds a new fixture object for each test, so the folder member is not carried from
// one test to the next. Within a test the helpers do share state: a read after a write sees the
// written file.
class SettingsTest : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return folder_ / "settings.json"; }

  // Reads the given file text; the log lines of the read land in *log.
  AppSettings ReadText(const std::string& text, std::string* log = nullptr) {
    WriteWholeFile(File(), text);
    return ReadFile(log);
  }
  // Reads whatever is at the path without planting anything, which is what the missing-file test
  // needs. Only one capture of standard error can be active at a time, so the captured text is
  // fetched before the helper returns.
  AppSettings ReadFile(std::string* log = nullptr) {
    ::testing::internal::CaptureStderr();
    AppSettings s = AppSettings::Read(File());
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The log text is replaced, not appended, so a caller that reads twice sees only the second
    // read's lines.
    if (log) *log = err;
    return s;
  }

  std::string WriteText(const AppSettings& s, std::string* log = nullptr) {
    ::testing::internal::CaptureStderr();
    // An ASSERT macro would not compile here, because it returns void from a function that returns
    // a string. After a failed write the helper therefore goes on and reads the file anyway.
    EXPECT_TRUE(AppSettings::Write(s, File(), "test"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (log) *log = err;
    return ReadWholeFile(File());
  }

  TestFolder folder_;
};

// The expected text lives in the source tree, so a changed default or a new written key needs the
// same change in that file.
std::string DefaultsText() {
  return ReadWholeFile(std::filesystem::path(LUMETRA_SOURCE_DIR) / "app/foundation/testdata/settings_defaults.json");
}

TEST_F(SettingsTest, WritesDefaultsByteForByteThroughTmpFile) {
  std::string log;
  EXPECT_EQ(WriteText(AppSettings{}, &log), DefaultsText());
  EXPECT_FALSE(std::filesystem::exists(folder_ / "settings.json.tmp"));
  // The expression must match the log from its first to its last character. The reason "test"
  // given by the helper ends the line.
  EXPECT_THAT(log, ::testing::MatchesRegex("[0-9:.]{12} INFO  \\[settings\\] salvate da /.*/Lumetra: test\n"));
}

TEST_F(SettingsTest, MissingFileGivesDefaultsSilently) {
  std::string log;
  const AppSettings s = ReadFile(&log);
  EXPECT_EQ(log, "");
  EXPECT_FALSE(std::filesystem::exists(File()));
  // Comparing the written text checks every persisted default at once, where the other tests look
  // at single fields.
  EXPECT_EQ(WriteText(s), DefaultsText());
}

TEST_F(SettingsTest, UnreadableFileGivesDefaultsAndIsKeptAsBad) {
  // The four texts are an empty file, a truncated object, a root that is not an object, and a
  // valid object with text after it.
  for (const std::string text : {"", "{\"windowWidth\": 12", "[]", "{\"a\": 1} trailing"}) {
    std::string log;
    const AppSettings s = ReadText(text, &log);
    EXPECT_THAT(log, HasSubstr("ERROR [settings] cannot read " + File().string() + ": ")) << text;
    EXPECT_THAT(log, HasSubstr(" - using defaults\n")) << text;
    EXPECT_EQ(s.windowWidth, 1600);
    // Each round replaces the kept copy of the round before, so the copy holds the latest bad
    // text.
    EXPECT_EQ(ReadWholeFile(folder_ / "settings.json.bad"), text);
  }
  // The next save replaces the file but leaves the kept copy alone.
  WriteText(AppSettings{});
  EXPECT_EQ(ReadWholeFile(folder_ / "settings.json.bad"), "{\"a\": 1} trailing");
}

TEST_F(SettingsTest, DeeplyNestedEngineObjectIsRefusedNotRecursedInto) {
  // The engine's interface objects are kept as text; writing one back recurses
  // once per level, so a hostile nesting could exhaust the stack.
  const std::string text =
      R"({"windowWidth": 1200, "cadUi": )" + std::string(200000, '[') + std::string(200000, ']') + "}";
  std::string log;
  const AppSettings s = ReadText(text, &log);
  // The outer object counts as one level and the brackets add 200000, which gives the 200001 in
  // the message.
  EXPECT_THAT(log, HasSubstr("values nested 200001 deep, more than the 64 a settings file holds - using defaults"));
  // The width of 1200 is valid and comes before the deep value, yet it is dropped too: the refusal
  // covers the whole file.
  EXPECT_EQ(s.windowWidth, 1600);
  EXPECT_EQ(s.cadUi, "");
  EXPECT_EQ(ReadWholeFile(folder_ / "settings.json.bad"), text);
}

TEST_F(SettingsTest, MistypedValueDropsTheWholeFile) {
  // Each file holds good keys before and after one value of the wrong kind.
  const struct {
    // A single member without the outer braces; the loop sets it between good members to make a
    // whole file.
    const char* bad;
    // The dotted path expected in the log. A bad array element is reported under the array's key,
    // without its index, and a bad part of a key binding under its action.
    const char* where;
  } cases[] = {
      {R"("windowWidth": "1600")", "windowWidth"},
      {R"("snapEnabled": 0)", "snapEnabled"},
      {R"("externalStereoWindowRect": [1, 2, "3", 4])", "externalStereoWindowRect"},
      {R"("spaceMouse": {"keys": ["a", 5], "deadZone": 0.2})", "spaceMouse.keys"},
      {R"("spaceMouse": {"axisSpeed": [1, "fast"]})", "spaceMouse.axisSpeed"},
      {R"("cursorStyle": {"stereo": {"color": [0, 1, true, "x"], "radiusPx": 5}})", "cursorStyle.stereo.color"},
      {R"("keyBindings": {"cad.undo": {"key": 5}})", "keyBindings.cad.undo"},
      {R"("keyBindings": {"cad.redo": {"key": "F11", "ctrl": "yes"}})", "keyBindings.cad.redo"},
  };
  for (const auto& c : cases) {
    // The first case becomes {"uiLanguage": "it", "recentProjects": ["/p"], "windowWidth": "1600",
    // "windowHeight": 700, "zzz": 1}.
    const std::string text = std::string(R"({"uiLanguage": "it", "recentProjects": ["/p"], )") + c.bad +
                             R"(, "windowHeight": 700, "zzz": 1})";
    std::string log;
    const AppSettings s = ReadText(text, &log);
    EXPECT_THAT(log, HasSubstr("ERROR [settings] cannot read " + File().string() + ": " + c.where + ": ")) << c.bad;
    EXPECT_THAT(log, HasSubstr(" - using defaults\n")) << c.bad;
    // The language and the recent list stand before the bad value and the height after it. All
    // three must be at their defaults, so no partly filled record can come out.
    EXPECT_EQ(s.uiLanguage, "auto") << c.bad;
    EXPECT_TRUE(s.recentProjects.empty()) << c.bad;
    EXPECT_EQ(s.windowHeight, 900) << c.bad;
    EXPECT_EQ(ReadWholeFile(folder_ / "settings.json.bad"), text);
  }
}

// Returns a check for the table below. The sizes are captured by copy because the closure outlives
// this call.
std::function<void(const AppSettings&)> WindowSizeIs(int32_t width, int32_t height) {
  return [=](const AppSettings& s) {
    EXPECT_EQ(s.windowWidth, width);
    EXPECT_EQ(s.windowHeight, height);
  };
}

// Each row is a complete file whose values are out of range, of odd length or of a kind that its
// key tolerates. Unlike the mistyped values of the previous test, these are corrected one by one
// and the rest of the file still counts.
TEST_F(SettingsTest, ClampsAndReadRules) {
  struct Case {
    const char* json;
    std::function<void(const AppSettings&)> check;
  };
  const Case cases[] = {
      {R"({"tutorialSpeed": 10})", [](const AppSettings& s) { EXPECT_EQ(s.tutorialSpeed, 4.0f); }},
      {R"({"tutorialSpeed": 0.1})", [](const AppSettings& s) { EXPECT_EQ(s.tutorialSpeed, 0.25f); }},
      {R"({"windowWidth": 1234.9, "welcomeHeight": 1e30})",
       [](const AppSettings& s) {
         // Fractions are cut, not rounded: 1234.9 gives 1234. A number too large for the field
         // stops at the largest int32, but only for the welcome size; the main window's height
         // falls back to 900 for the same 1e30, as a later row shows.
         EXPECT_EQ(s.windowWidth, 1234);
         EXPECT_EQ(s.welcomeHeight, INT32_MAX);
       }},
      // A main window size the window system cannot make keeps the default.
      {R"({"windowWidth": 0, "windowHeight": -5})", WindowSizeIs(1600, 900)},
      {R"({"windowWidth": 32768, "windowHeight": 1e30})", WindowSizeIs(1600, 900)},
      {R"({"windowWidth": 1, "windowHeight": 32767})", WindowSizeIs(1, 32767)},
      {R"({"shutterIrDelayUs": 20000, "stereoMouseGain": 0.01, "stereoAutoZMode": 7})",
       [](const AppSettings& s) {
         EXPECT_EQ(s.shutterIrDelayUs, 10000.0f);
         // Exact comparison of floating-point values works here because clamping yields the bound
         // itself, not a computed value.
         EXPECT_EQ(s.stereoMouseGain, 0.1);
         EXPECT_EQ(s.stereoAutoZMode, 2);
       }},
      {R"({"shutterIrDelayUs": -5, "stereoMouseGain": 3, "stereoAutoZMode": -1})",
       [](const AppSettings& s) {
         EXPECT_EQ(s.shutterIrDelayUs, 0.0f);
         EXPECT_EQ(s.stereoMouseGain, 2.0);
         EXPECT_EQ(s.stereoAutoZMode, 0);
       }},
      {R"({"cursorStyle": {"stereo": {"shape": "Cross", "coordsHeightPx": 100, "color": [2, -1, 0.5, 1],
           "coordsColor": [0, 0, 0, 0, 0]}}})",
       [](const AppSettings& s) {
         // "Cross" with a capital is not recognised and gives the default shape, without refusing
         // the file.
         EXPECT_EQ(s.stereoMarkStyle.shape, MarkShape::Point);
         // A height outside 5..80 goes back to 15; it is not clamped to 80.
         EXPECT_EQ(s.stereoMarkStyle.coordsHeightPx, 15.0f);
         // With the right number of entries each channel is clamped by itself: 2 becomes 1 and -1
         // becomes 0. The five entries of the other colour do not fit, so that one keeps its
         // default as a whole.
         EXPECT_EQ(s.stereoMarkStyle.color, (std::array<float, 4>{1, 0, 0.5f, 1}));
         EXPECT_EQ(s.stereoMarkStyle.coordsColor, StereoMarkStyle{}.coordsColor);
       }},
      {R"({"cursorStyle": {"stereo": {"shape": "pointX", "crossArmHalfPx": 1, "thicknessPx": 9}}})",
       [](const AppSettings& s) {
         EXPECT_EQ(s.stereoMarkStyle.shape, MarkShape::PointX);
         EXPECT_EQ(s.stereoMarkStyle.crossArmHalfPx, 4.0f);
         EXPECT_EQ(s.stereoMarkStyle.thicknessPx, 8.0f);
       }},
      {R"({"externalStereoWindowRect": [1, 2, 3], "monitorNicknames": {"a": "", "b": "Left", "c": 3}})",
       [](const AppSettings& s) {
         // Three numbers do not make a rectangle, so the default of four zeros stays.
         EXPECT_EQ(s.externalStereoWindowRect, (std::array<int32_t, 4>{}));
         // Empty nicknames and those that are not strings are skipped singly, and "b" survives
         // between them.
         EXPECT_EQ(s.monitorNicknames, (std::map<std::string, std::string>{{"b", "Left"}}));
       }},
      {R"({"spaceMouse": {"axisFunction": [9, -2], "axisSpeed": [50], "deadZone": 0.9, "response": 0.5}})",
       [](const AppSettings& s) {
         // A short array replaces only the leading entries: 9 is clamped to 6 and -2 to 0, while
         // the other four axes keep 3, 5, 4, 6.
         EXPECT_EQ(s.spaceMouse.axisFunction, (std::array<int32_t, 6>{6, 0, 3, 5, 4, 6}));
         EXPECT_EQ(s.spaceMouse.axisSpeed[0], 10.0);
         EXPECT_EQ(s.spaceMouse.deadZone, 0.5);
         EXPECT_EQ(s.spaceMouse.response, 1.0);
       }},
      {R"({"keyPreset": 5, "photoMouse": {"model": 9, "shiftLeft": -5, "shiftRight": 40, "zSpeed": 0,
           "buttons": {"5": "cad.undo", "5+sl": "", "6": 3}}})",
       [](const AppSettings& s) {
         EXPECT_EQ(s.keyPreset, 1);
         EXPECT_EQ(s.photoMouse.model, 3);
         EXPECT_EQ(s.photoMouse.shiftLeft, -1);
         EXPECT_EQ(s.photoMouse.shiftRight, 36);
         EXPECT_EQ(s.photoMouse.zSpeed, 0.05);
         // A button with an empty action or a value that is not a string is left out, so only "5"
         // remains.
         EXPECT_EQ(s.photoMouse.buttons, (std::map<std::string, std::string>{{"5", "cad.undo"}}));
       }},
      {R"({"photoMouse": 3, "spaceMouse": []})",
       [](const AppSettings& s) {
         // A whole group of the wrong kind, here a number and an array in place of objects, is
         // treated as if it were absent.
         EXPECT_EQ(s.photoMouse.shiftLeft, -1);
         EXPECT_EQ(s.spaceMouse.axisFunction, SpaceMouseSettings{}.axisFunction);
       }},
      {R"({"cadPointSize": 0, "snapEdgeVertex": 3, "denseConfMin": 300, "densePointSize": 0.5,
           "planBandStepM": -3, "denseRegularize": -7, "denseObjectMode": 5})",
       [](const AppSettings& s) {
         EXPECT_EQ(s.cadPointSize, 0.01);
         // An unknown choice turns this off instead of going to the nearest valid value, so both 3
         // here and -1 in the next row give 0.
         EXPECT_EQ(s.snapEdgeVertex, 0);
         EXPECT_EQ(s.denseConfMin, 255);
         EXPECT_EQ(s.densePointSize, 1.0f);
         EXPECT_EQ(s.planBandStepM, 0.0);
         EXPECT_EQ(s.denseRegularize, -1);
         EXPECT_EQ(s.denseObjectMode, 2);
       }},
      {R"({"cadPointSize": 80, "snapEdgeVertex": -1, "denseConfMin": 20, "denseConfMax": 10, "densePointSize": 12,
           "denseRegularize": 4})",
       [](const AppSettings& s) {
         EXPECT_EQ(s.cadPointSize, 50.0);
         EXPECT_EQ(s.snapEdgeVertex, 0);
         // The upper limit may not lie below the lower one: with a minimum of 20, a maximum of 10
         // is raised to 20. In the next row the minimum is the default 4, so 10 stands.
         EXPECT_EQ(s.denseConfMax, 20);
         EXPECT_EQ(s.densePointSize, 8.0f);
         EXPECT_EQ(s.denseRegularize, 1);
       }},
      {R"({"denseConfMax": 10, "denseSecondsPerMpx": -1, "denseSecondsPerMpxGpu": 2.5, "atSigmaH": 0,
           "denseProposeMaxMinutes": 0, "atEpsg": 0, "atNeighbours": 2})",
       [](const AppSettings& s) {
         EXPECT_EQ(s.denseConfMax, 10);
         // A negative time is read as 0, which means not measured; the positive 2.5 beside it is
         // kept.
         EXPECT_EQ(s.denseSecondsPerMpx, 0.0);
         EXPECT_EQ(s.denseSecondsPerMpxGpu, 2.5);
         EXPECT_EQ(s.atSigmaH, 0.001);
         EXPECT_EQ(s.denseProposeMaxMinutes, 1.0);
         EXPECT_EQ(s.atEpsg, 1);
         EXPECT_EQ(s.atNeighbours, 4);
       }},
      {R"({"atMaxSize": 3200, "atEpsg": 1000000})",
       [](const AppSettings& s) {
         // 3200 lies within the range but is the one size turned into 0, full resolution. The rows
         // below show the ordinary rule: 500 gives 800, 30000 gives 20000 and -1 gives 0.
         EXPECT_EQ(s.atMaxSize, 0);
         EXPECT_EQ(s.atEpsg, 999999);
       }},
      {R"({"atMaxSize": 500})", [](const AppSettings& s) { EXPECT_EQ(s.atMaxSize, 800); }},
      {R"({"atMaxSize": 30000})", [](const AppSettings& s) { EXPECT_EQ(s.atMaxSize, 20000); }},
      {R"({"atMaxSize": -1})", [](const AppSettings& s) { EXPECT_EQ(s.atMaxSize, 0); }},
      {R"({"hostCadTools": 3, "cadUi": {"b": [1, "é"], "a": {}}})",
       [](const AppSettings& s) {
         EXPECT_EQ(s.hostCadTools, "");
         // The object is kept as compact text with its keys sorted, so "a" comes before "b"
         // although the file had them the other way round. The accented letter stays as it is and
         // is not escaped.
         EXPECT_EQ(s.cadUi, "{\"a\":{},\"b\":[1,\"é\"]}");
       }},
  };
  for (const Case& c : cases) {
    // The checks run inside closures, so without this trace a failure would not say which row it
    // belongs to.
    SCOPED_TRACE(c.json);
    std::string log;
    c.check(ReadText(c.json, &log));
    // Corrections are silent: none of these rows may log anything.
    EXPECT_EQ(log, "");
  }
}

TEST_F(SettingsTest, RecentProjects) {
  std::string text = "{\"recentProjects\": [1, ";
  // Sixty paths follow a leading number, which makes the list both too long and mixed in kind.
  for (int i = 0; i < 60; ++i) text += (i ? ", " : "") + std::string("\"/p/") + std::to_string(i) + "\"";
  AppSettings s = ReadText(text + "]}");
  // This has to stop the test on failure, since the lines below index into the list.
  ASSERT_EQ(s.recentProjects.size(), 50u);
  EXPECT_EQ(s.recentProjects.front(), "/p/0");
  // The number is skipped without using up a place, so the fifty kept are /p/0 to /p/49.
  EXPECT_EQ(s.recentProjects.back(), "/p/49");
  s.AddRecentProject("/p/10");
  EXPECT_EQ(s.recentProjects.size(), 50u);
  EXPECT_EQ(s.recentProjects[0], "/p/10");
  // Moving /p/10 to the front shifts /p/0 to /p/9 back by one place, and /p/11 stays at index 11.
  EXPECT_EQ(s.recentProjects[11], "/p/11");
  s.AddRecentProject("/new");
  EXPECT_EQ(s.recentProjects.size(), 50u);
  // The new path would make 51 entries, so the oldest, /p/49, falls off the end.
  EXPECT_EQ(s.recentProjects.back(), "/p/48");
  s.RemoveRecentProject("/p/10");
  EXPECT_EQ(s.recentProjects.size(), 49u);
  EXPECT_EQ(s.recentProjects[1], "/p/0");
  EXPECT_TRUE(ReadText(R"({"recentProjects": "/p"})").recentProjects.empty());
}

TEST_F(SettingsTest, DisplayGroupFollowsTheLayout) {
  struct Case {
    const char* json;
    DisplayLayout layout;
    StereoHardwareProfile profile;
    bool external, sbs;
    const char* writtenLayout;
  };
  using L = DisplayLayout;
  using P = StereoHardwareProfile;
  // A layout in the file decides the profile and both flags, whatever the file says about them;
  // the first row contradicts both flags and loses. Without a layout the profile chooses one, and
  // the external flag alone changes nothing. An unknown layout name gives Mono.
  const Case cases[] = {
      {R"({"displayLayout": "PluraView", "externalStereoDisplay": false, "externalStereoSbsOnMonitor": true})",
       L::BeamSplitterMirror, P::BeamSplitterDualDisplay, true, false, "pluraview"},
      {R"({"stereoHardwareProfile": "active-shutter"})", L::ActiveShutter, P::ActiveShutter, false, false,
       "nvidia-3dvision"},
      {R"({"stereoHardwareProfile": 2})", L::SideBySide, P::PassiveDualPane, true, true, "mono-sbs"},
      {R"({"displayLayout": "simulator"})", L::SideBySide, P::PassiveDualPane, true, true, "mono-sbs"},
      {R"({"displayLayout": "something"})", L::Mono, P::PassiveDualPane, false, true, "mono-a"},
      {R"({"displayLayout": "anaglyph", "stereoHardwareProfile": "tb"})", L::Anaglyph, P::AnaglyphSingle, false, true,
       "anaglyph-a"},
      {R"({"externalStereoDisplay": true})", L::Mono, P::PassiveDualPane, false, true, "mono-a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const AppSettings s = ReadText(c.json);
    EXPECT_EQ(s.displayLayout, c.layout);
    EXPECT_EQ(s.stereoHardwareProfile, c.profile);
    EXPECT_EQ(s.externalStereoDisplay, c.external);
    EXPECT_EQ(s.externalStereoSbsOnMonitor, c.sbs);
    // Saving writes one fixed name per layout, so "simulator" comes back as "mono-sbs".
    EXPECT_THAT(WriteText(s), HasSubstr(std::string("\"displayLayout\": \"") + c.writtenLayout + "\""));
  }
  EXPECT_EQ(ReadText(R"({"pluraViewMonoPlacement": "Right-Of-Stereo"})").pluraViewMonoPlacement, 1);
  // Only the text form is understood, in mixed case too; the number 1 leaves the placement at 0.
  EXPECT_EQ(ReadText(R"({"pluraViewMonoPlacement": 1})").pluraViewMonoPlacement, 0);
}

TEST_F(SettingsTest, KeyBindingsReadRules) {
  const AppSettings s = ReadText(R"({"keyBindings": {
    "no.such.action": {"key": "F2"},
    "cad.undo": {"key": ""},
    "cad.redo": {"key": "Nonsense", "ctrl": true},
    "cad.copy": {"key": "Tab", "ctrl": true},
    "app.save": {"key": "Enter"},
    "stereo.zUp": {"key": "Num8", "shift": true},
    "cad.cut": 3
  }})");
  // Of seven entries three stay. The unknown action, the Tab and Enter bindings and the entry that
  // is not an object are dropped one by one.
  EXPECT_EQ(s.keyBindings.size(), 3u);
  // An empty key is kept as an own binding, because it means that the action has no key; dropping
  // it would bring the preset's key back.
  EXPECT_EQ(s.keyBindings.at("cad.undo"), KeyBinding{});
  // An unknown key name also ends as no key, and its ctrl flag is lost with it.
  EXPECT_EQ(s.keyBindings.at("cad.redo"), KeyBinding{});
  // The flags after the key are ctrl, shift and alt, in that order.
  EXPECT_EQ(s.keyBindings.at("stereo.zUp"), (KeyBinding{kKeyKeypad0 + 8, false, true, false}));
  EXPECT_EQ(s.EffectiveBinding("cad.undo"), KeyBinding{});
  // The refused Ctrl+Tab leaves no own binding, so the preset's Ctrl+C applies.
  EXPECT_EQ(s.EffectiveBinding("cad.copy"), (KeyBinding{kKeyA + 2, true, false, false}));
  EXPECT_EQ(s.EffectiveBinding("no.such.action"), KeyBinding{});
  const std::string written = WriteText(s);
  EXPECT_THAT(written, HasSubstr("\"cad.undo\": {\n      \"alt\": false,\n      \"ctrl\": false,\n      \"key\": \"\",\n      \"shift\": false\n"));
  EXPECT_THAT(written, Not(HasSubstr("no.such.action")));
}

TEST_F(SettingsTest, PresetsAndAssigningBindings) {
  AppSettings s;
  EXPECT_EQ(BindingText(s.EffectiveBinding("stereo.autoZ")), "F7");
  s.SetKeyPreset(1);
  EXPECT_EQ(BindingText(s.EffectiveBinding("stereo.autoZ")), "");
  EXPECT_EQ(BindingText(s.EffectiveBinding("snap.nearest")), "F7");
  // F7 moves from snap.nearest to stereo.autoZ; snap.nearest is left without a key.
  EXPECT_EQ(s.AssignBinding("stereo.autoZ", {kKeyF1 + 6, false, false, false}), "snap.nearest");
  // The loser gets an explicit empty binding; otherwise its preset F7 would still apply and two
  // actions would share the key.
  EXPECT_EQ(s.EffectiveBinding("snap.nearest"), KeyBinding{});
  // One entry gives F7 to stereo.autoZ, the other takes it from snap.nearest. Both differ from the
  // preset, so neither is dropped.
  EXPECT_EQ(s.keyBindings.size(), 2u);
  // Giving an action back its preset key drops its own binding.
  EXPECT_EQ(s.AssignBinding("stereo.autoZ", KeyBinding{}), "");
  EXPECT_EQ(s.keyBindings.count("stereo.autoZ"), 0u);
  s.SetKeyPreset(0);
  EXPECT_TRUE(s.keyBindings.empty());
}

TEST_F(SettingsTest, WrittenFormRoundTrips) {
  AppSettings s;
  s.uiLanguage = "de";
  s.tutorialSpeed = 0.3f;
  s.recentProjects = {"/home/anna/Höhe", "/b"};
  s.monitorNicknames = {{"DEL-1", "links"}};
  s.stereoDeskChecks = {"check 1"};
  s.displayLayout = DisplayLayout::TopBottom;
  // Keeps the profile and flags in step with the layout, as they would be after reading it from a
  // file.
  DeriveStereoSettings(s.displayLayout, &s.stereoHardwareProfile, &s.externalStereoDisplay,
                       &s.externalStereoSbsOnMonitor);
  s.stereoMarkStyle.shape = MarkShape::X;
  s.spaceMouse.axisInvert[2] = true;
  s.keyBindings["cad.undo"] = {kKeyF1, true, true, true};
  s.photoMouse.buttons = {{"5+slsr", "cad.escape"}};
  s.hostCadTools = "{\"tool\":{\"r\":2}}";
  s.cadUi = "not json";
  const std::string first = WriteText(s);
  // The float is widened to double before printing, which shows the nearest float to 0.3 in full.
  EXPECT_THAT(first, HasSubstr("\"tutorialSpeed\": 0.30000001192092896,"));
  EXPECT_THAT(first, HasSubstr("\"/home/anna/Höhe\""));
  EXPECT_THAT(first, HasSubstr("\"hostCadTools\": {\n    \"tool\": {\n      \"r\": 2\n    }\n  },"));
  // The text "not json" cannot be written as an object, so the key is left out and the save still
  // succeeds.
  EXPECT_THAT(first, Not(HasSubstr("cadUi")));
  EXPECT_THAT(first, HasSubstr("\"shape\": \"x\""));
  EXPECT_NE(first.back(), '\n');
  const AppSettings back = ReadText(first);
  // The object is indented in the file but compact again in the record, so the field keeps its
  // original text.
  EXPECT_EQ(back.hostCadTools, "{\"tool\":{\"r\":2}}");
  // Saving what was just read must give the same bytes, which compares all written fields without
  // an equality operator for the record.
  EXPECT_EQ(WriteText(back), first);
}

// Every object of the file, at every level and whatever order its members
// were filled in, lists its keys in ascending byte order: the kept CAD texts
// (given here unsorted, with accented keys) too.
void ExpectKeysSorted(const nlohmann::ordered_json& value, const std::string& where) {
  // Arrays are only searched for objects inside them; the order of their elements is not checked.
  // They then leave by the return below, as plain values do.
  if (value.is_array()) {
    for (size_t i = 0; i < value.size(); ++i) ExpectKeysSorted(value[i], where + "[" + std::to_string(i) + "]");
  }
  if (!value.is_object()) return;
  std::vector<std::string> keys;
  for (const auto& item : value.items()) {
    keys.push_back(item.key());
    ExpectKeysSorted(item.value(), where + "." + item.key());
  }
  // std::string compares characters as unsigned bytes, so capitals come before small letters and
  // UTF-8 accented letters after both.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << where << ": " << ::testing::PrintToString(keys);
}

TEST_F(SettingsTest, KeysAreWrittenInAscendingByteOrder) {
  AppSettings s;
  s.recentProjects = {"/b", "/a"};
  // The expected order is "Alpha", "zeta", "été": the last begins with byte 0xC3, which is above
  // every ASCII letter.
  s.hostCadTools = "{\"zeta\":1,\"été\":{\"b\":2,\"a\":[{\"y\":1,\"x\":2}]},\"Alpha\":3}";
  s.cadUi = "{\"toolbars\":{},\"panels\":{\"z\":1,\"Z\":2}}";
  s.stereoMarkStyle.shape = MarkShape::Cross;
  s.keyBindings["cad.undo"] = {kKeyF1, true, false, true};
  s.photoMouse.buttons = {{"5+slsr", "cad.escape"}, {"1", "cad.undo"}};
  s.monitorNicknames = {{"DEL-2", "right"}, {"ACR-1", "left"}};
  // The ordered type keeps members as they stand in the file. The plain json type sorts them while
  // parsing, and the check could then never fail.
  const nlohmann::ordered_json written = nlohmann::ordered_json::parse(WriteText(s));
  ExpectKeysSorted(written, "");
  // The list keeps its own order; only object members are sorted.
  EXPECT_EQ(written["recentProjects"], nlohmann::ordered_json::array({"/b", "/a"}));
}

TEST_F(SettingsTest, UnknownKeysAreDroppedOnSave) {
  // The record has no place for a key it does not know, so the next save loses it, while the known
  // width is carried over.
  const AppSettings s = ReadText(R"({"someFutureKey": 1, "windowWidth": 1000})");
  const std::string written = WriteText(s);
  EXPECT_THAT(written, Not(HasSubstr("someFutureKey")));
  EXPECT_THAT(written, HasSubstr("\"windowWidth\": 1000"));
}

TEST_F(SettingsTest, WriteFailuresLeaveTheOldFile) {
  // A file standing where the folder should be: the temporary cannot be made.
  { std::ofstream(folder_ / "blocked") << "x"; }
  ::testing::internal::CaptureStderr();
  // The parent of this path is a regular file, so writing already fails at the temporary.
  const std::filesystem::path blocked = folder_ / "blocked" / "settings.json";
  EXPECT_FALSE(AppSettings::Write(AppSettings{}, blocked, "x"));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("ERROR [settings] cannot write " + blocked.string() + ".tmp\n"));

  // A folder in the file's place cannot be replaced by the rename.
  std::filesystem::create_directories(File() / "inside");
  ::testing::internal::CaptureStderr();
  // Here the temporary can be made and the failure comes later, at the rename, hence the different
  // message. The inner folder makes the target a directory that is not empty.
  EXPECT_FALSE(AppSettings::Write(AppSettings{}, File(), "x"));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("ERROR [settings] cannot replace " + File().string() + ": "));
  EXPECT_TRUE(std::filesystem::is_directory(File()));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "settings.json.tmp"));
  // With the folder gone, the same path can be saved to again, so the failed attempt has no
  // lasting effect.
  std::filesystem::remove_all(File());
  EXPECT_EQ(WriteText(AppSettings{}), DefaultsText());
  EXPECT_FALSE(std::filesystem::exists(folder_ / "settings.json.tmp"));
}

}  // namespace
}  // namespace lumetra
