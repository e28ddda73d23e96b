/*
 * Checks which ActionTarget calls an action id leads to, which actions one frame of keys runs and
 * which typed characters it drops, and how synthetic presses arrive in the interface. The action
 * tests pass RunActionOn a fake shell that holds switchable state and records calls. The shortcut
 * tests build a ShortcutFrame from sets of GLFW keys and give DispatchShortcuts a callback that
 * accepts or refuses the id. The last test drives SyntheticInputQueue through a real GLFW window
 * and Dear ImGui context, so it is skipped without an X display.
 */
#include "app/display/action_dispatch.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "app/display/action_combo.h"
#include "app/foundation/log.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

// A shell with a drawing, engine snaps and an open pair, each switchable;
// it records what the actions asked of it.
class FakeTarget : public ActionTarget {
 public:
  AppSettings settings;
  bool modal = false, drawing = true, snapApi = true, pair = true, shown = true;
  bool snapOn = false, locked = false;
  // Two bits are set so that toggling the endpoint's 0x2 can be seen to leave the neighbouring 0x1
  // alone.
  uint32_t snapMode = 0x2 | 0x1;
  // calls is one list for several members, so comparing it checks their order too. Status texts
  // and saves are kept apart and do not disturb that comparison.
  std::vector<std::string> calls, statuses, saves;

  AppSettings& Settings() override { return settings; }
  void SetStatus(const std::string& t) override { statuses.push_back(t); }
  void SaveSettings(const char* why) override { saves.push_back(why); }
  void ToggleShortcutsWindow() override { calls.push_back("shortcuts"); }
  void TogglePhotoMouseDialog() override { calls.push_back("photomouse"); }
  void ToggleSpaceMousePanel() override { calls.push_back("spacemouse"); }
  void OpenManual() override { calls.push_back("manual"); }
  bool ModalJobRunning() const override { return modal; }
  void BeginNewProject() override { calls.push_back("new"); }
  bool DrawingReady() const override { return drawing; }
  void RunCadCommand(int c) override { calls.push_back("cad " + std::to_string(c)); }
  // Recorded by enum value: LeftClick is 0, hence the "synth 0" expected for the pick. Reordering
  // SyntheticInput changes these strings.
  void Synthesize(SyntheticInput in) override { calls.push_back("synth " + std::to_string(static_cast<int>(in))); }
  bool HasSnapApi() const override { return snapApi; }
  bool SnapOn() const override { return snapOn; }
  void SetSnapOn(bool on) override { snapOn = on; }
  uint32_t SnapMode() const override { return snapMode; }
  void SetSnapMode(uint32_t m) override { snapMode = m; }
  bool PairOpen() const override { return pair; }
  bool StereoShown() const override { return shown; }
  bool ViewGeometryShown() const override { return shown; }
  // The mode is read at the moment of the call, so "autoz mode 1" also proves that the setting was
  // written before it was applied.
  void ApplyAutoZMode() override { calls.push_back("autoz mode " + std::to_string(settings.stereoAutoZMode)); }
  void MeasureNow() override { calls.push_back("measure"); }
  bool PairLocked() const override { return locked; }
  void SetPairLocked(bool on) override { locked = on; }
  void ChangePair() override { calls.push_back("change pair"); }
  void ZoomStereo(double f) override { calls.push_back("zoom " + std::to_string(f)); }
};

using Calls = std::vector<std::string>;

// Begins with both obstacles in place and lifts them one at a time. app.new is accepted while the
// drawing is still missing, which shows that only the job had held it back.
TEST(RunAction, WindowsToggleAlwaysAndProjectCommandsWaitForTheJobAndTheDrawing) {
  FakeTarget t;
  t.modal = true;
  t.drawing = false;
  for (const char* id : {"tools.shortcuts", "tools.photoMouse", "spacemouse.dialog", "help.manual"}) {
    EXPECT_TRUE(RunActionOn(t, id)) << id;
  }
  EXPECT_EQ(t.calls, (Calls{"shortcuts", "photomouse", "spacemouse", "manual"}));
  t.calls.clear();
  EXPECT_FALSE(RunActionOn(t, "app.new"));  // a modal job runs
  t.modal = false;
  EXPECT_TRUE(RunActionOn(t, "app.new"));  // needs no project
  EXPECT_FALSE(RunActionOn(t, "cad.undo"));  // needs the drawing
  t.drawing = true;
  EXPECT_TRUE(RunActionOn(t, "cad.undo"));
  EXPECT_TRUE(RunActionOn(t, "cad.drawPolyline"));
  // The pick is one synthetic click; the shell turns it into a press and a release.
  EXPECT_TRUE(RunActionOn(t, "cad.pick"));
  // Six requests since the list was cleared leave four entries, because a refused action must not
  // reach the target's command at all.
  EXPECT_EQ(t.calls, (Calls{"new", "cad 301", "cad 209", "synth 0"}));
}

TEST(RunAction, SnapModeKeyTogglesItsBitAndKeepsSnapOn) {
  FakeTarget t;
  const uint32_t before = t.snapMode;
  ASSERT_TRUE(RunActionOn(t, "snap.endpoint"));
  // The mask goes from 0x3 to 0x1 here and back to 0x3 at the second press.
  EXPECT_EQ(t.snapMode, before & ~0x2u);  // it was set: now cleared
  // snapOn started false: using a mode's key turns snapping on, even when the press cleared that
  // mode's bit.
  EXPECT_TRUE(t.snapOn);
  ASSERT_TRUE(RunActionOn(t, "snap.endpoint"));
  EXPECT_EQ(t.snapMode, before);
  EXPECT_TRUE(t.snapOn);
  EXPECT_TRUE(t.settings.snapEnabled);
  EXPECT_EQ(t.settings.snapMode, static_cast<int32_t>(before));
  const std::string label = ActionLabel("snap.endpoint");
  ASSERT_EQ(t.statuses.size(), 2u);
  // The expected text comes from the same translation entry and label, so the check does not
  // depend on wording or language.
  EXPECT_EQ(t.statuses[0], TranslateFormat("lmtr.shortcuts.now_off", label.c_str()));
  EXPECT_EQ(t.statuses[1], TranslateFormat("lmtr.shortcuts.now_on", label.c_str()));
  EXPECT_EQ(t.saves, (Calls(2, "drafting aid switched by a key or a button")));
  // Without the engine's snap entry points nothing changes.
  t.snapApi = false;
  EXPECT_FALSE(RunActionOn(t, "snap.toggle"));
  EXPECT_TRUE(t.snapOn);
}

TEST(RunAction, AutomaticElevationKeys) {
  struct Case {
    const char* id;
    // As the rows show, 0 is off, 1 on request and 2 continuous. Leaving continuous goes back to
    // 1, not to 0.
    int modeBefore;
    int modeAfter;
    Calls calls;
    size_t saves;
  };
  const Case cases[] = {
      {"stereo.snapZ", 0, 1, {"autoz mode 1", "measure"}, 1},  // off becomes on request, then measures
      {"stereo.snapZ", 2, 2, {"measure"}, 0},                   // continuous only measures
      {"stereo.autoZContinuous", 0, 2, {"autoz mode 2"}, 1},
      {"stereo.autoZContinuous", 2, 1, {"autoz mode 1"}, 1},
      {"stereo.autoZ", 0, 0, {"measure"}, 0},
  };
  for (const Case& c : cases) {
    FakeTarget t;
    t.settings.stereoAutoZMode = c.modeBefore;
    EXPECT_TRUE(RunActionOn(t, c.id)) << c.id;
    EXPECT_EQ(t.settings.stereoAutoZMode, c.modeAfter) << c.id << " from " << c.modeBefore;
    EXPECT_EQ(t.calls, c.calls) << c.id << " from " << c.modeBefore;
    EXPECT_EQ(t.saves.size(), c.saves) << c.id << " from " << c.modeBefore;
  }
}

TEST(RunAction, PairLockRefusalsAndUnknownIds) {
  TestFolder folder;
  const auto log = folder / "log.txt";
  OpenLogFile(log);
  FakeTarget t;
  EXPECT_TRUE(RunActionOn(t, "stereo.lockPair"));
  EXPECT_TRUE(t.locked);
  EXPECT_FALSE(RunActionOn(t, "stereo.changePair"));  // locked: nothing changes
  EXPECT_TRUE(RunActionOn(t, "stereo.lockPair"));
  EXPECT_TRUE(RunActionOn(t, "stereo.changePair"));
  EXPECT_EQ(t.calls, (Calls{"change pair"}));
  t.shown = false;
  EXPECT_FALSE(RunActionOn(t, "stereo.zoomIn"));  // the stereo is not shown
  t.pair = false;
  EXPECT_FALSE(RunActionOn(t, "stereo.autoZ"));  // no pair
  t.pair = true;
  EXPECT_FALSE(RunActionOn(t, "stereo.noSuchThing"));
  EXPECT_FALSE(RunActionOn(t, "bogus.command"));
  CloseLogFile();
  std::stringstream text;
  // A log that is empty or cannot be opened inserts nothing, and the search for the bogus.command
  // line then fails instead of passing unnoticed.
  text << std::ifstream(log).rdbuf();
  EXPECT_NE(text.str().find("[action] unknown command 'bogus.command'"), std::string::npos) << text.str();
  // Both ids were refused, but the one beginning with "stereo." must not leave this log line.
  EXPECT_EQ(text.str().find("unknown command 'stereo.noSuchThing'"), std::string::npos);
}

// One frame of the keyboard: the GLFW keys pressed (and held) and the state of the text fields.
struct Keys {
  std::set<int> pressed;
  std::set<int> held;
  // The lambdas capture this, not copies of the sets: the Keys object must outlive the frame, and
  // a later change to pressed shows through a frame already made.
  ShortcutFrame Frame() const {
    ShortcutFrame f;
    f.pressed = [this](int g) { return pressed.count(g) > 0; };
    // A key that went down in this frame counts as down as well, so a test need not list it in
    // both sets.
    f.down = [this](int g) { return held.count(g) > 0 || pressed.count(g) > 0; };
    return f;
  }
};

TEST(DispatchShortcuts, CommandLineTextLimitsTheKeys) {
  AppSettings settings;  // the program's preset: F3 snap on / off, Z elevation (drawing scope)
  ShortcutDispatchState state;
  std::vector<std::string> ran;
  const auto run = [&ran](const std::string& id) {
    ran.push_back(id);
    return true;
  };
  struct Case {
    int glfwKey;
    bool ctrl;
    ActionScope scope;
    bool commandLineFocused;
    bool commandLineEmpty;
    bool otherField;
    const char* expected;  // "" = nothing runs
  };
  // The rows contrast with each other. Keypad + is refused while the command line holds text and
  // runs once it is empty, whereas Ctrl+G does not run even then.
  const Case cases[] = {
      {GLFW_KEY_F3, false, ActionScope::Global, true, false, false, "snap.toggle"},  // F keys pass the command line
      {GLFW_KEY_Z, false, ActionScope::Drawing, true, false, false, ""},            // the letter is typed
      {GLFW_KEY_Z, false, ActionScope::Drawing, false, true, false, "stereo.snapZ"},
      {GLFW_KEY_KP_ADD, false, ActionScope::Global, true, false, false, ""},        // the command line holds text
      {GLFW_KEY_KP_ADD, false, ActionScope::Global, true, true, false, "stereo.zoomIn"},
      {GLFW_KEY_S, true, ActionScope::Global, true, false, false, ""},              // Ctrl keys are the line's own
      {GLFW_KEY_G, true, ActionScope::Global, true, true, false, ""},               // even on an empty line
      {GLFW_KEY_Z, true, ActionScope::Global, true, false, false, ""},              // the line's own undo
      {GLFW_KEY_S, true, ActionScope::Global, false, true, false, "app.save"},      // no field has the keyboard
      {GLFW_KEY_F3, false, ActionScope::Global, false, true, true, ""},             // another field has the keyboard
      {GLFW_KEY_S, true, ActionScope::Global, false, true, true, ""},
  };
  for (const Case& c : cases) {
    Keys keys;
    keys.pressed = {c.glfwKey};
    // stereoShown stays false in these frames, so the keypad rows test the text field rules
    // without the plus and minus guard.
    ShortcutFrame f = keys.Frame();
    f.ctrl = c.ctrl;
    f.wantTextInput = c.commandLineFocused || c.otherField;
    f.commandLineFocused = c.commandLineFocused;
    f.commandLineEmpty = c.commandLineEmpty;
    ran.clear();
    DispatchShortcuts(state, f, settings, c.scope, run);
    // An empty expected string becomes an empty list, not a list holding one empty id. The
    // comparison also fails if a second action runs for the same key.
    EXPECT_EQ(ran, c.expected[0] ? Calls{c.expected} : Calls{}) << "key " << c.glfwKey;
  }
  // A key waiting to be captured by the shortcuts window runs nothing.
  Keys keys;
  keys.pressed = {GLFW_KEY_F3};
  ShortcutFrame f = keys.Frame();
  f.capturing = true;
  ran.clear();
  DispatchShortcuts(state, f, settings, ActionScope::Global, run);
  EXPECT_TRUE(ran.empty());
  // Modifiers must match exactly: Ctrl+Shift+S is not Ctrl+S.
  keys.pressed = {GLFW_KEY_S};
  f = keys.Frame();
  f.ctrl = f.shift = true;
  DispatchShortcuts(state, f, settings, ActionScope::Global, run);
  EXPECT_EQ(ran, (Calls{"app.saveAs"}));
}

TEST(DispatchShortcuts, LetterThatRanIsTakenOutOfTheTypedText) {
  AppSettings settings;
  ShortcutDispatchState state;
  Keys keys;
  keys.pressed = {GLFW_KEY_Z};
  ShortcutOutcome out = DispatchShortcuts(state, keys.Frame(), settings, ActionScope::Drawing,
                                          [](const std::string&) { return true; });
  EXPECT_EQ(out.ran, (Calls{"stereo.snapZ"}));
  // The frame reports a key, not a character, so both cases are removed.
  EXPECT_EQ(out.dropCharacters, (std::vector<unsigned>{'z', 'Z'}));
  // Refused (no pair): the letter stays.
  out = DispatchShortcuts(state, keys.Frame(), settings, ActionScope::Drawing,
                          [](const std::string&) { return false; });
  EXPECT_TRUE(out.dropCharacters.empty());
}

TEST(DispatchShortcuts, KeypadPlusOverTheStereoTypesNothingForEightFramesAfter) {
  AppSettings settings;
  ShortcutDispatchState state;
  // Refuses each id, so that characters dropped below come from the guard and not from an action
  // that ran.
  const auto none = [](const std::string&) { return false; };
  Keys holding;
  holding.held = {GLFW_KEY_KP_ADD};
  ShortcutFrame f = holding.Frame();
  f.stereoShown = true;
  EXPECT_FALSE(DispatchShortcuts(state, f, settings, ActionScope::Global, none).dropCharacters.empty());
  Keys released;
  int guarded = 0;
  // Twelve frames outlast the guard, so the count shows its length and not merely that it began.
  for (int frame = 0; frame < 12; ++frame) {
    if (!DispatchShortcuts(state, released.Frame(), settings, ActionScope::Global, none).dropCharacters.empty()) {
      ++guarded;
    }
  }
  // The call before the loop was the first of the eight, which leaves seven dropping frames and
  // five that let the keypad type.
  EXPECT_EQ(guarded, 7);  // 8 frames in all, the one that held the key included
  // Without the stereo shown the keypad types as usual.
  f.stereoShown = false;
  EXPECT_TRUE(DispatchShortcuts(state, f, settings, ActionScope::Global, none).dropCharacters.empty());
}

// The pick and Enter of a device button reach the interface as one press and
// one release, through the same route as the operator's own.
TEST(SyntheticInput, OnePressAndOneReleaseInTheFollowingFrames) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display: run under xvfb-run";
  ASSERT_EQ(glfwInit(), GLFW_TRUE);
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(64, 48, "synthetic", nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // No renderer backend runs here to build the font atlas, and ImGui::NewFrame needs it built.
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  // With false the backend installs no callbacks on the window, and the loop polls no events, so
  // the presses recorded come from the queue.
  ASSERT_TRUE(ImGui_ImplGlfw_InitForOther(window, false));
  struct Seen {
    bool clicked, mouseDown, mouseReleased, enterPressed, enterDown;
  };
  std::vector<Seen> frames;
  SyntheticInputQueue queue;
  for (int f = 0; f < 4; ++f) {
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    // Called after NewFrame, so a release takes effect in the next frame: pressed in frame 0, seen
    // down in 1, let go during 1, seen released in 2.
    queue.ReleaseDue(window, ImGui::GetFrameCount());
    const int enter = GLFW_KEY_ENTER;
    frames.push_back({ImGui::IsMouseClicked(0), ImGui::IsMouseDown(0), ImGui::IsMouseReleased(0),
                      ImGui::IsKeyPressed(enter, true), ImGui::IsKeyDown(enter)});
    // Pressed after the frame was sampled, so frame 0 must still show both up.
    if (f == 0) {
      queue.Press(window, SyntheticInput::LeftClick, ImGui::GetFrameCount());
      queue.Press(window, SyntheticInput::EnterKey, ImGui::GetFrameCount());
    }
    ImGui::Render();
  }
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(context);
  glfwDestroyWindow(window);
  EXPECT_FALSE(frames[0].mouseDown || frames[0].enterDown);
  EXPECT_TRUE(frames[1].clicked && frames[1].mouseDown && frames[1].enterPressed);
  EXPECT_TRUE(frames[2].mouseReleased && !frames[2].mouseDown && !frames[2].enterDown);
  // Frames 2 and 3 must be quiet: a second click or Enter would make one action count twice.
  EXPECT_FALSE(frames[2].clicked || frames[2].enterPressed || frames[3].clicked || frames[3].enterPressed);
}

}  // namespace
}  // namespace lumetra
