/*
 * Checks the tutorial from the script files up to its windows: loading text into scenes and
 * chapters, playing a script against recorded callbacks, running the controller through a fake
 * shell, and drawing the dialogs in a Dear ImGui test frame. Controller tests write scripts to a
 * temporary folder, open the start dialog with Begin, then alternate Update and the script
 * player's Tick until a phase or a call record can be compared. TutorialPlayer keeps its state
 * static, so tests that use it reset it first, directly or through LoadScenes. The dialog value
 * hooks and the folder override outlive a test too and have to be cleared.
 */
#include "app/support/tutorial_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <map>
#include <thread>

#include "app/foundation/translate.h"
#include "app/foundation/translation_table.h"
#include "app/platform/imgui_test_frame.h"

namespace fs = std::filesystem;
using qv3d::ui::CadTutorialHost;
using qv3d::ui::CadTutorialPlayerHost;

namespace {

// Owns a folder that goes with its content when the object leaves scope, so whatever reads from it
// must be done by then.
struct TempFolder {
  fs::path path;
  TempFolder() {
    // The process number separates test programs running side by side, and the object's address
    // separates two folders alive in one process.
    path = fs::temp_directory_path() / ("lumetra_tutorial_test_" + std::to_string(::getpid()) + "_" +
                                        std::to_string(reinterpret_cast<uintptr_t>(this)));
    // An earlier run that broke off may have left a folder of the same name, whose files would be
    // loaded along with the new ones.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempFolder() { fs::remove_all(path); }
  // Binary mode keeps line ends and zero bytes as the test wrote them. The stream is a temporary,
  // so the file is closed before the method returns and can be read at once.
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
  }
};

// Clears the shared state and the dialog value hooks, but not the folder override; whoever calls
// SetFolder has to take it back with an empty path.
void ResetState() {
  TutorialPlayer::State() = TutorialState();
  SetTutorialDialogValues(nullptr, nullptr);
}

}  // namespace

TEST(TutorialFiles, GrammarOrderAndRunOnAcrossFiles) {
  ResetState();
  TempFolder dir;
  // Written before 01_a.txt to show that names set the order. It has no chapter line, so s3 must
  // join chapter A, which the file before it left open. The indent and the carriage return must
  // not reach the stored line.
  dir.Write("02_b.txt", "scene s3\n  click_w 1 2\r\n");
  // The move stands before the first scene and is dropped. A value keeps its inner double space
  // but loses the trailing one, a set without a value stores nothing, and # opens a comment only
  // at the start of a line.
  dir.Write("01_a.txt",
            "# comment\nmove 1 1\nchapter A\nscene s1\nset   key   value with  space \nset lonely\n   # skipped\n"
            "cmd X # not a comment\nscene s2\n");
  dir.Write("10_c.txt", "chapter Z");  // no final line feed, chapter without scenes
  // The extension is matched by case, so this scene must not be counted.
  dir.Write("notes.TXT", "scene ignored\n");
  // A folder whose name ends in .txt has to be passed over and must not fail the load.
  fs::create_directories(dir.path / "sub.txt");
  std::string error;
  ASSERT_TRUE(TutorialPlayer::LoadFilesFrom(dir.path, error)) << error;
  const TutorialState& s = TutorialPlayer::State();
  ASSERT_EQ(s.scenes.size(), 3u);
  EXPECT_EQ(s.scenes[0].titleKey, "s1");
  EXPECT_EQ(s.scenes[2].titleKey, "s3");
  EXPECT_EQ(s.scenes[2].chapterKey, "A");
  ASSERT_EQ(s.scenes[0].settings.size(), 1u);
  EXPECT_EQ(s.scenes[0].settings[0], std::make_pair(std::string("key"), std::string("value with  space")));
  EXPECT_EQ(s.scenes[0].lines, std::vector<std::string>{"cmd X # not a comment"});
  EXPECT_EQ(s.scenes[2].lines, std::vector<std::string>{"click_w 1 2"});
  ASSERT_EQ(s.chapters.size(), 2u);
  EXPECT_EQ(s.chapters[0].sceneCount, 3u);
  EXPECT_EQ(s.chapters[1].key, "Z");
  EXPECT_EQ(s.chapters[1].sceneCount, 0u);
  // A chapter without scenes points one past the last scene: indices 0 to 2 exist and it holds 3.
  EXPECT_EQ(s.chapters[1].firstScene, 3u);
}

// Good, odd and hostile folders: what the load gives and the message it shows.
TEST(TutorialFiles, LoadCases) {
  // An empty file map stands for a folder that does not exist, not for an empty one.
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    bool ok;
    const char* errorPart;  // the error text holds this
  };
  // One byte over the limit, the shortest line that must be refused.
  const std::string longLine(kTutorialMaxLineBytes + 1, 'x');
  // Line numbers in the messages count from 1. The zero byte case passes its length, 10 + 5 + 1 +
  // 2 = 18, because a string built from the bare literal would end at the zero. A scene with an
  // odd verb or number still loads, since the script player is the one to judge it.
  const Case cases[] = {
      {"scene before any chapter", {{"a.txt", "scene one\nsay hi\n"}}, true, ""},
      {"unknown verb is kept for the player", {{"a.txt", "scene one\nfly 1 2\n"}}, true, ""},
      {"bad number is kept for the player", {{"a.txt", "scene one\nclick_w abc 2\n"}}, true, ""},
      {"missing folder", {}, false, "no tutorial files in "},
      {"no scene", {{"a.txt", "chapter only\nsay x\n"}}, false, "the tutorial files contain no scene"},
      {"empty file", {{"a.txt", ""}}, false, "the tutorial files contain no scene"},
      {"overlong line", {{"a.txt", "scene one\nsay ok\n" + longLine + "\n"}}, false, "a.txt line 3: line longer"},
      {"zero byte", {{"a.txt", std::string("scene one\nsay a\0b\n", 18)}}, false, "a.txt line 2: zero byte"},
      {"oversize file", {{"a.txt", std::string(kTutorialMaxFileBytes + 1, '\n')}}, false, "is larger than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetState();
    TempFolder dir;
    fs::path folder = dir.path;
    if (c.files.empty()) folder /= "missing";
    for (const auto& [name, text] : c.files) dir.Write(name, text);
    std::string error;
    EXPECT_EQ(TutorialPlayer::LoadFilesFrom(folder, error), c.ok) << error;
    if (!c.ok) EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    if (c.ok) {
      // None of the cases that load names a chapter, so their scene must land in this default one.
      EXPECT_EQ(TutorialPlayer::State().chapters.at(0).key, "tutorial.ch.general");
      EXPECT_EQ(TutorialPlayer::State().scenes.at(0).lines.size(), 1u);
    } else {
      // A refused load leaves no scene behind, not even the one whose header came before the
      // overlong line.
      EXPECT_TRUE(TutorialPlayer::State().scenes.empty());
    }
  }
}

TEST(TutorialFiles, ShippedScriptsLoadAndUseKnownVerbs) {
  ResetState();
  std::string error;
  ASSERT_TRUE(TutorialPlayer::LoadFilesFrom(fs::path(LUMETRA_SOURCE_DIR) / "app/support/tutorials", error)) << error;
  const std::vector<std::string> verbs = {"say", "speed", "osnap", "cmd", "key", "wait", "frames",
                                          "move", "click", "dclick", "click_w", "move_w", "dclick_w", "select_w"};
  for (const TutorialScene& scene : TutorialPlayer::State().scenes) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(scene.titleKey.rfind("tutorial.sc.", 0), 0u) << scene.titleKey;
    // Text hands back the key itself when the table has no row, so a result that differs proves
    // that a text exists.
    EXPECT_NE(TutorialPlayer::Text(scene.titleKey), scene.titleKey) << "no text for the title";
    for (const std::string& line : scene.lines) {
      // For a line of one word find gives npos, and substr then takes the whole line as the verb.
      const std::string verb = line.substr(0, line.find(' '));
      EXPECT_NE(std::find(verbs.begin(), verbs.end(), verb), verbs.end()) << line;
      if (verb == "say") {
        EXPECT_NE(TutorialPlayer::Text(line.substr(4)), line.substr(4)) << "no text for " << line;
      }
    }
  }
  // The CAD interface self-test plays the first scene and expects more than 40.
  EXPECT_GT(TutorialPlayer::State().scenes.size(), 40u);
  // Stops the test here on an empty list, on which front() is undefined.
  ASSERT_FALSE(TutorialPlayer::State().scenes.empty());
  EXPECT_EQ(TutorialPlayer::State().scenes.front().titleKey, "tutorial.sc.line");
}

// The commands and variants the shipped tutorial shows, each a scene of its own.
TEST(TutorialFiles, ShippedScriptsHoldEveryCommandScene) {
  ResetState();
  std::string error;
  ASSERT_TRUE(TutorialPlayer::LoadFilesFrom(fs::path(LUMETRA_SOURCE_DIR) / "app/support/tutorials", error)) << error;
  const char* const keys[] = {
      "line", "polyline_open", "polyline_closed", "rect", "rect3p", "circle", "arc", "polyline_arc", "circle_d",
      "circle_cd", "circle_2p", "circle_3p", "arc_sce", "arc_sca", "arc_sea", "arc_sed", "arc_ser", "arc_cse",
      "arc_csa", "arc_cont", "ellipse", "spline", "point", "fillet0", "fillet5", "splitx", "clip_inside",
      "clip_outside", "addvertices", "densify_interval", "densify_count", "smooth", "trim", "extend", "break",
      "lengthen", "shorten", "offset", "squaring", "divide", "join", "closepolylines", "explode", "invertway",
      "simplify", "dedupe", "reshape", "erase", "move", "copy", "rotate", "scale", "mirror", "drape",
      "drape_dense", "zcontour", "zinterp"};
  std::map<std::string, int> titles;
  for (const TutorialScene& scene : TutorialPlayer::State().scenes) ++titles[scene.titleKey];
  // Indexing adds a missing title with count 0, so an absent scene fails here with its short name
  // instead of throwing.
  for (const char* key : keys) EXPECT_EQ(titles["tutorial.sc." + std::string(key)], 1) << key;
  // Goes through the titles of all loaded scenes, so a repeat is caught even when its name is not
  // in the list above.
  for (const auto& [title, count] : titles) EXPECT_EQ(count, 1) << title << " twice";
  // Each listed chapter, in its order.
  std::vector<std::string> chapters;
  for (const TutorialChapter& c : TutorialPlayer::State().chapters) chapters.push_back(c.key);
  EXPECT_EQ(chapters, (std::vector<std::string>{"tutorial.ch.draw", "tutorial.ch.edit", "tutorial.ch.vertices",
                                                "tutorial.ch.trim", "tutorial.ch.build", "tutorial.ch.join",
                                                "tutorial.ch.clean", "tutorial.ch.transform",
                                                "tutorial.ch.heights"}));
}

// Every text the shipped scenes name has its row in the six languages of the
// table, each translated (or marked "=" where the English word stands).
TEST(TutorialFiles, ShippedScriptTextsHaveEveryLanguage) {
  ResetState();
  std::string error;
  ASSERT_TRUE(TutorialPlayer::LoadFilesFrom(fs::path(LUMETRA_SOURCE_DIR) / "app/support/tutorials", error)) << error;
  std::ifstream file(fs::path(LUMETRA_SOURCE_DIR) / "app/support/translations.tsv", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> problems;
  std::map<std::string, TranslationRow> rows;
  // The move only casts here: the key is looked up and copied into the map before the row's
  // content is taken.
  for (TranslationRow& row : ParseTranslationTable(text, &problems)) rows[row.key] = std::move(row);
  // The message is evaluated only when the check fails, and then there is a first problem to show.
  EXPECT_TRUE(problems.empty()) << problems.front();
  std::vector<std::string> used;
  for (const TutorialChapter& c : TutorialPlayer::State().chapters) used.push_back(c.key);
  for (const TutorialScene& scene : TutorialPlayer::State().scenes) {
    used.push_back(scene.titleKey);
    for (const std::string& line : scene.lines) {
      if (line.rfind("say ", 0) == 0) used.push_back(line.substr(4));
    }
  }
  for (const std::string& key : used) {
    SCOPED_TRACE(key);
    const auto row = rows.find(key);
    // Has to be an ASSERT, as the lines below read through the iterator.
    ASSERT_NE(row, rows.end()) << "no row";
    for (int c = 1; c < kTranslationLanguages; ++c) {
      // Bit c speaks for language c, so a mask of 4 excuses only column 2. Column 0 is the English
      // text and is not compared with itself.
      if (row->second.sameAsEnglish & (1u << c)) continue;
      EXPECT_NE(row->second.text[c], row->second.text[0]) << kTranslationLanguageCodes[c] << " is the English text";
    }
  }
}

// ---- script player -------------------------------------------------------

namespace {

// Turns each callback into a line of text, so that a test can compare order and content in one go.
// The callbacks point back at this object, which must outlive the host it gave out. mouseMove
// stays empty, so cursor moves leave no event.
struct PlayerRecorder {
  std::vector<std::string> events;
  CadTutorialPlayerHost Host() {
    CadTutorialPlayerHost h;
    h.submitLine = [this](const std::string& t) { events.push_back("cmd " + t); };
    h.sendKey = [this](const std::string& k) { events.push_back("key " + k); };
    h.mouseButton = [this](int b, bool p, double x, double y) {
      // Coordinates are cut to whole pixels, which keeps the expected texts free of decimals.
      events.push_back("btn " + std::to_string(b) + (p ? " down " : " up ") + std::to_string(int(x)) + "," +
                       std::to_string(int(y)));
    };
    h.setSnap = [this](bool on) { events.push_back(on ? "snap on" : "snap off"); };
    h.log = [this](const std::string& t) { events.push_back("log " + t); };
    return h;
  }
};

// Lets the player's own parser build the line, so ExecuteLine gets what a real script would give
// it. Text without a script line throws at at(0).
ScriptLine Parse(const std::string& text) {
  TutorialScriptPlayer p;
  p.Load(text);
  return p.lines.at(0);
}

}  // namespace

TEST(TutorialScriptPlayer, LineEffects) {
  PlayerRecorder rec;
  const CadTutorialPlayerHost host = rec.Host();
  TutorialScriptPlayer p;
  // Twice the speed halves the waits: "wait 2" gives 1.0 s, and a bare "wait" counts as one second
  // and gives 0.5.
  p.playbackSpeed = 2.0;
  p.Load("");
  struct Case {
    const char* line;
    double waitSeconds;
    int waitFrames;
    size_t actions;
  };
  // A frame count loses its fraction, is at least 1 and stops at INT32_MAX: 2.9 gives 2, -3 gives
  // 1 and 1e300 the largest value. A command or a key is followed by two frames of waiting.
  const Case cases[] = {
      {"wait 2", 1.0, 0, 0},        {"wait", 0.5, 0, 0},        {"frames 0", 0, 1, 0}, {"frames -3", 0, 1, 0},
      {"frames 2.9", 0, 2, 0},      {"frames 5000000", 0, 5000000, 0}, {"frames 1e300", 0, INT32_MAX, 0},      {"click 100 200 right", 0, 0, 5}, {"dclick 1 2", 0, 0, 9},
      {"move 5 6", 0, 0, 1},        {"cmd LINE", 0, 2, 0},      {"key enter", 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Only the waits are cleared by hand. The action counts rely on each line dropping those of
    // the line before: dclick leaves 9 and not 14, and cmd leaves 0 after the single action of
    // move.
    p.waitSeconds = 0;
    p.waitFrames = 0;
    EXPECT_TRUE(p.ExecuteLine(host, Parse(c.line)));
    EXPECT_DOUBLE_EQ(p.waitSeconds, c.waitSeconds);
    EXPECT_EQ(p.waitFrames, c.waitFrames);
    EXPECT_EQ(p.actions.size(), c.actions);
  }
  // click: move, wait 0.1, press, wait 0.05, release; right button by word 2.
  p.ExecuteLine(host, Parse("click 100 200 right"));
  ASSERT_EQ(p.actions.size(), 5u);
  EXPECT_EQ(p.actions[0].kind, 0);
  EXPECT_DOUBLE_EQ(p.actions[1].seconds, 0.1);
  EXPECT_EQ(p.actions[2].button, 1);
  EXPECT_TRUE(p.actions[2].pressed);
  // Missing words fall back: y becomes 0 and the button the left one.
  p.ExecuteLine(host, Parse("click 100"));
  EXPECT_DOUBLE_EQ(p.actions[0].y, 0.0);
  EXPECT_EQ(p.actions[2].button, 0);
  p.ExecuteLine(host, Parse("dclick 1 2"));
  // Index 5 is the first action after the five of a single click, the gap between the two clicks.
  EXPECT_DOUBLE_EQ(p.actions[5].seconds, 0.08);
  // osnap words, speed floor, unknown verb.
  for (const char* line : {"osnap", "osnap none", "osnap off", "osnap on"}) p.ExecuteLine(host, Parse(line));
  // Only "on" turns the snap on here; no word, "none" and "off" turn it off.
  EXPECT_EQ(std::vector<std::string>(rec.events.end() - 4, rec.events.end()),
            (std::vector<std::string>{"snap off", "snap off", "snap off", "snap on"}));
  // A negative speed is raised to 0, and the word after it, which is no number, leaves the speed
  // at 0 too.
  p.ExecuteLine(host, Parse("speed -5"));
  EXPECT_EQ(p.moveSpeed, 0.0);
  p.ExecuteLine(host, Parse("speed abc"));
  EXPECT_EQ(p.moveSpeed, 0.0);
  EXPECT_FALSE(p.ExecuteLine(host, Parse("fly 1")));
  EXPECT_EQ(rec.events.back(), "log [tutorial] ERROR step=fly reason=verb unknown to this player");
}

TEST(TutorialScriptPlayer, PlaysMovesClicksAndFinishes) {
  PlayerRecorder rec;
  const CadTutorialPlayerHost host = rec.Host();
  TutorialScriptPlayer p;
  p.Load("say hello\nmove 0 0\nmove 300 0\nclick 300 0\nsay bye");
  int frames = 0;
  double lastX = -1;
  int moveFramesAt1 = 0;
  // The frame limit turns a script that never ends into a failed check instead of a hanging test.
  while (p.running && frames < 1000) {
    p.Tick(host, 0.01);
    ++frames;
    // nextLine already points past the line being played, so 3 means the move to 300, at index 2.
    // The tolerance below leaves room for the frames in which the move starts and ends.
    if (p.nextLine == 3 && p.actionInProgress) ++moveFramesAt1;
    if (p.hasCursor) lastX = p.cursorX;
  }
  EXPECT_TRUE(p.finished);
  EXPECT_EQ(p.caption, "bye");
  EXPECT_DOUBLE_EQ(lastX, 300.0);
  // 300 pixels at 1500 px/s take 0.2 s: about 20 frames of 10 ms.
  EXPECT_NEAR(moveFramesAt1, 19, 2);
  // The events hold the click alone, since the recorder leaves moves out and say changes only the
  // caption.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"btn 0 down 300,0", "btn 0 up 300,0"}));

  // An unknown verb stops the script without finishing it.
  p.Load("fly\nsay never");
  for (int i = 0; i < 5; ++i) p.Tick(host, 0.01);
  // Not running and not finished together tell a script that broke off from one that reached its
  // end, for which the controller asks through sceneFinished.
  EXPECT_FALSE(p.running);
  EXPECT_FALSE(p.finished);
  // Also shows that the "bye" of the script before did not survive the new load.
  EXPECT_EQ(p.caption, "");

  // Load of an empty text finishes on the first tick.
  p.Load("");
  p.Tick(host, 0.01);
  EXPECT_TRUE(p.finished);
}

TEST(TutorialScriptPlayer, PauseReleasesTheHeldButtonAndResumesWithTheNextLine) {
  PlayerRecorder rec;
  const CadTutorialPlayerHost host = rec.Host();
  TutorialScriptPlayer p;
  p.Load("click 10 10\nsay next");
  // Up to 0.8 s of ticks, enough for the move and the 0.1 s wait before the press. The loop leaves
  // with the button down, the moment the pause has to deal with.
  for (int i = 0; i < 40 && !p.buttonDown[0]; ++i) p.Tick(host, 0.02);
  ASSERT_TRUE(p.buttonDown[0]);
  p.SetPaused(host, true);
  EXPECT_FALSE(p.buttonDown[0]);
  EXPECT_EQ(rec.events.back(), "log [tutorial] paused");
  // The release comes before the log line, so the plan view is not left with a pressed button
  // while the player stands still.
  EXPECT_EQ(rec.events[rec.events.size() - 2], "btn 0 up 10,10");
  p.Tick(host, 0.02);  // paused: nothing happens
  p.SetPaused(host, false);
  for (int i = 0; i < 10 && p.running; ++i) p.Tick(host, 0.02);
  EXPECT_EQ(p.caption, "next");
  EXPECT_TRUE(p.finished);
}

// ---- controller ----------------------------------------------------------

namespace {

// A fake shell: the script player's callbacks and a record of what happened.
struct FakeShell {
  // A real script player runs behind the controller, with an empty playerHost so that its clicks
  // and commands reach nothing.
  TutorialScriptPlayer player;
  CadTutorialPlayerHost playerHost;
  std::vector<std::string> log, notices, calls;
  std::vector<std::string> finishedScenes;
  float speed = 1.0f;
  bool available = true;
  bool snapshotOk = true;
  double delay = 0.0;
  int viewWidth = 800;

  // Built from the fields at each call, so a change to speed, available or delay counts from the
  // next Host() on. The callbacks hold this object's address, so a copy of the shell would not get
  // its own.
  CadTutorialHost Host() {
    CadTutorialHost h;
    h.ready = available;
    h.resultPause = delay;
    h.speed = &speed;
    h.planValid = true;
    h.loadScene = [this](const std::string& text) {
      calls.push_back("play:" + text);
      player.Load(text);
      return true;
    };
    h.stopScene = [this] { player.Stop(playerHost); };
    h.pauseScene = [this](bool p) { player.SetPaused(playerHost, p); };
    h.scenePaused = [this] { return player.Paused(); };
    // Limits the rate the script player gets to 0.25 to 4, while the speed setting itself is left
    // alone.
    h.setSceneSpeed = [this](double s) { player.playbackSpeed = std::clamp(s, 0.25, 4.0); };
    h.sceneFinished = [this] { return player.finished; };
    // Ten pixels per unit around 400, 300, with y turned round: the point 1, 2 becomes 410, 280.
    // Only x is checked against the view, so points from -40 to just under 40 count as visible.
    h.planToPixel = [this](double x, double y, int& px, int& py) {
      px = static_cast<int>(400 + x * 10);
      py = static_cast<int>(300 - y * 10);
      return px >= 0 && px < viewWidth;
    };
    // The call is recorded even when it fails; the returned value alone decides whether the
    // tutorial may go on.
    h.takeSnapshot = [this](std::string& reason) {
      if (!snapshotOk) reason = "disk full";
      calls.push_back("snapshot");
      return snapshotOk;
    };
    h.clearScene = [this] { calls.push_back("reset"); };
    h.restore = [this] { calls.push_back("restore"); };
    h.ended = [this] { calls.push_back("ended"); };
    h.verifyScene = [this](int, const std::string& name) { finishedScenes.push_back(name); };
    h.log = [this](const std::string& t) { log.push_back(t); };
    h.setStatus = [this](const std::string& t) { notices.push_back(t); };
    return h;
  }
  // The controller goes first, so the end of a script is seen by the Update of the following
  // frame. Each frame is worth 0.05 s to the script player, while the countdown runs on the real
  // clock.
  void Frame() {
    TutorialPlayer::Update(Host());
    player.Tick(playerHost, 0.05);
  }
};

// Leaves the tutorial in its start dialog with the given script loaded. Begin has read the files
// before the folder is deleted on return, and the override is cleared because its path is then
// gone. An own shell takes Begin's output, so the test's records start empty.
void LoadScenes(const std::string& text) {
  ResetState();
  TempFolder dir;
  dir.Write("01.txt", text);
  TutorialPlayer::SetFolder(dir.path);
  FakeShell quiet;
  TutorialPlayer::Begin(quiet.Host());
  TutorialPlayer::SetFolder({});
  ASSERT_EQ(TutorialPlayer::State().phase, TutorialPhase::StartDialog);
}

}  // namespace

TEST(TutorialController, PlaysEveryScenesAndRestores) {
  LoadScenes("chapter A\nscene s.one\nclick_w 1 2\nscene s.two\nselect_w -1 -1 1 1\nchapter B\nscene s.three\nsay x\n");
  FakeShell shell;
  ASSERT_TRUE(TutorialPlayer::StartFromDialog(shell.Host()));
  EXPECT_EQ(TutorialPlayer::State().phase, TutorialPhase::Starting);
  TutorialPlayer::Control(shell.Host(), 4);  // Escape does nothing before play
  EXPECT_EQ(TutorialPlayer::State().phase, TutorialPhase::Starting);
  // With a delay of 0 the next scene follows as soon as a result shows, so 2000 frames are ample
  // and serve only as a stop for a tutorial that hangs.
  for (int i = 0; i < 2000 && TutorialPlayer::State().phase != TutorialPhase::Idle; ++i) shell.Frame();
  EXPECT_EQ(TutorialPlayer::State().phase, TutorialPhase::Idle);
  // The name given to verifyScene is the scene's number from 1 in two digits, then its title.
  EXPECT_EQ(shell.finishedScenes,
            (std::vector<std::string>{"01_s.one.txt", "02_s.two.txt", "03_s.three.txt"}));
  ASSERT_GE(shell.calls.size(), 3u);
  EXPECT_EQ(shell.calls[0], "snapshot");
  // The title goes in front as the first caption, and plan points are already pixels: 1, 2 gives
  // 400 + 10 and 300 - 20.
  EXPECT_NE(std::find(shell.calls.begin(), shell.calls.end(), "play:say s.one\nclick 410 280\n"), shell.calls.end());
  // A selection by window becomes two corner clicks with three frames between them: -1, -1 gives
  // 390, 310 and 1, 1 gives 410, 290.
  EXPECT_NE(std::find(shell.calls.begin(), shell.calls.end(), "play:say s.two\nclick 390 310\nframes 3\nclick 410 290\n"),
            shell.calls.end());
  EXPECT_EQ(std::vector<std::string>(shell.calls.end() - 2, shell.calls.end()),
            (std::vector<std::string>{"restore", "ended"}));
  EXPECT_EQ(shell.log.back(), "[tutorial] ended: drawing, settings and dialog values as before");
  // The scenes are released at the end, while the chapters stay loaded.
  EXPECT_TRUE(TutorialPlayer::State().scenes.empty());
  EXPECT_FALSE(TutorialPlayer::State().chapters.empty());
}

TEST(TutorialController, FailuresAndOperatorControls) {
  // A missing folder: logged and notified, phase unchanged.
  ResetState();
  TutorialPlayer::SetFolder("/nonexistent/lumetra/tutorials");
  FakeShell shell;
  TutorialPlayer::Begin(shell.Host());
  TutorialPlayer::SetFolder({});
  EXPECT_EQ(TutorialPlayer::State().phase, TutorialPhase::Idle);
  // Compared as a prefix, because the folder's path follows in the message.
  EXPECT_EQ(shell.log.back().rfind("[tutorial] ERROR step=load reason=no tutorial files in ", 0), 0u);
  EXPECT_EQ(shell.notices.size(), 1u);

  // No drawing, failed snapshot: the dialog closes, nothing started.
  LoadScenes("scene a\nsay x\nscene b\nclick_w 100 0\nscene c\nsay y\n");
  shell.available = false;
  EXPECT_FALSE(TutorialPlayer::StartFromDialog(shell.Host()));
  EXPECT_EQ(TutorialPlayer::State().phase, TutorialPhase::Idle);
  // Reopens the dialog by hand. The refused start closed it but kept the loaded scenes, so they
  // need not be read again.
  TutorialPlayer::State().phase = TutorialPhase::StartDialog;
  shell.available = true;
  shell.snapshotOk = false;
  EXPECT_FALSE(TutorialPlayer::StartFromDialog(shell.Host()));
  EXPECT_EQ(shell.log.back(), "[tutorial] ERROR step=snapshot reason=disk full");

  // Playing: a point outside the view skips the scene; speed steps; pause holds the countdown.
  TutorialPlayer::State().phase = TutorialPhase::StartDialog;
  shell.snapshotOk = true;
  // A negative pause makes the delay follow the speed, 5 s at 1x, so no countdown runs out between
  // the steps below.
  shell.delay = -1;  // from the speed
  ASSERT_TRUE(TutorialPlayer::StartFromDialog(shell.Host()));
  shell.Frame();
  EXPECT_EQ(TutorialPlayer::CurrentScene(), 0);
  // The plan point 100, 0 falls on pixel 400 + 1000 = 1400, beyond the width of 800. The scene
  // becomes current all the same, and a frame later it waits on its result like one that was
  // played.
  TutorialPlayer::Control(shell.Host(), 2);  // next: scene b, its point lies outside the view
  EXPECT_EQ(TutorialPlayer::CurrentScene(), 1);
  EXPECT_EQ(shell.log.back(), "[tutorial] ERROR step=scene reason=point outside the view, scene b");
  shell.Frame();
  EXPECT_TRUE(TutorialPlayer::State().waitingNext);

  struct SpeedCase {
    float from;
    int code;
    float to;
  };
  // Code 5 goes up and code 6 down. The expected values fit counting from the first step not below
  // the speed: 1.2 counts as 1.5, so up gives 2.0 and down 1.0, while 4.0 counts as the top step
  // 3.0. At either end the speed stays put.
  for (const SpeedCase& c : {SpeedCase{3.0f, 5, 3.0f}, {0.5f, 6, 0.5f}, {1.2f, 5, 2.0f}, {1.2f, 6, 1.0f},
                             {4.0f, 5, 3.0f}, {4.0f, 6, 2.0f}}) {
    shell.speed = c.from;
    TutorialPlayer::Control(shell.Host(), c.code);
    EXPECT_FLOAT_EQ(shell.speed, c.to) << c.from << " code " << c.code;
  }
  struct DelayCase {
    float speed;
    double delay;
  };
  // The delay is 5 s divided by the speed, but not under 3 s: 0.5 gives 10, and 2 would give 2.5
  // and is raised to 3.
  for (const DelayCase& c : {DelayCase{0.5f, 10.0}, {1.0f, 5.0}, {2.0f, 3.0}, {3.0f, 3.0}}) {
    shell.speed = c.speed;
    EXPECT_DOUBLE_EQ(TutorialPlayer::NextSceneDelay(shell.Host()), c.delay);
  }
  CadTutorialHost fixed = shell.Host();
  // A pause set by the host is taken as it stands, even below the 3 s that bound the derived one.
  fixed.resultPause = 0.5;
  EXPECT_DOUBLE_EQ(TutorialPlayer::NextSceneDelay(fixed), 0.5);

  // Replay clears the layer first; Next on the last scene ends.
  shell.calls.clear();
  // "reset" is what the fake clearScene records; as the first call it shows that the drawing is
  // emptied before the script is loaded again.
  TutorialPlayer::Control(shell.Host(), 3);
  EXPECT_EQ(shell.calls.at(0), "reset");
  TutorialPlayer::Control(shell.Host(), 2);
  EXPECT_EQ(TutorialPlayer::CurrentScene(), 2);
  // Scene c is the last one, so the same code now ends the tutorial. Ending lasts until the next
  // Update, which is why Idle is checked only after another frame.
  TutorialPlayer::Control(shell.Host(), 2);
  EXPECT_EQ(TutorialPlayer::State().phase, TutorialPhase::Ending);
  TutorialPlayer::Begin(shell.Host());  // ignored while active
  EXPECT_EQ(TutorialPlayer::State().phase, TutorialPhase::Ending);
  shell.Frame();
  EXPECT_EQ(TutorialPlayer::State().phase, TutorialPhase::Idle);
  EXPECT_EQ(shell.notices.back(), "Tutorial ended: your drawing, settings and view are as before.");
}

// The operator pauses on the result of a finished scene: the countdown to the
// next one stands at its full length until Space again.
TEST(TutorialController, SpaceOnTheResultHoldsTheCountdown) {
  LoadScenes("scene s.one\nsay x\nscene s.two\nsay y\n");
  FakeShell shell;
  shell.delay = 5.0;
  ASSERT_TRUE(TutorialPlayer::StartFromDialog(shell.Host()));
  TutorialState& state = TutorialPlayer::State();
  for (int i = 0; i < 50 && !state.waitingNext; ++i) shell.Frame();
  ASSERT_TRUE(state.waitingNext);
  ASSERT_TRUE(shell.player.finished);
  // Moves the finish a minute into the past instead of sleeping, far beyond the delay of 5 s.
  const auto longAgo = [&] { state.finishedAt = std::chrono::steady_clock::now() - std::chrono::seconds(60); };

  TutorialPlayer::Control(shell.Host(), 1);  // Space
  EXPECT_TRUE(shell.Host().scenePaused());
  longAgo();
  shell.Frame();
  EXPECT_EQ(TutorialPlayer::CurrentScene(), 0);
  EXPECT_TRUE(state.waitingNext);
  // While paused, Update sets the finish time to now again, so the full delay lies ahead once the
  // pause is lifted. The bound of 30 s tells that from the 60 s set just before.
  EXPECT_LT(std::chrono::steady_clock::now() - state.finishedAt, std::chrono::seconds(30)) << "the countdown starts again";
  // A click can only pause and Space toggles, so a click during a pause must not resume.
  TutorialPlayer::Control(shell.Host(), 0);  // a click keeps it paused
  EXPECT_TRUE(shell.Host().scenePaused());

  TutorialPlayer::Control(shell.Host(), 1);  // Space again
  EXPECT_FALSE(shell.Host().scenePaused());
  longAgo();
  shell.Frame();
  EXPECT_EQ(TutorialPlayer::CurrentScene(), 1);
  EXPECT_FALSE(shell.Host().scenePaused()) << "the next scene plays";
  // Ends the tutorial and lets one frame complete it, so the shared state is not left in the
  // middle of a scene.
  TutorialPlayer::Control(shell.Host(), 4);
  shell.Frame();
}

TEST(TutorialController, DialogValuesFileIsPutBack) {
  TempFolder dir;
  const fs::path ini = dir.path / "Lumetra.ini";
  // Both starting points count: a profile that was there must come back byte for byte, and one
  // that was not must be gone again.
  for (bool existed : {true, false}) {
    SCOPED_TRACE(existed);
    LoadScenes("scene a\nset Radius 5\nsay x\n");
    // Set after LoadScenes, whose reset clears the hooks. They hold the path by value and so do
    // not depend on this scope.
    SetTutorialDialogValues([ini] { return ini; },
                            [ini](const std::string& k, const std::string& v) {
                              // Appending creates a missing file, so in the second pass the file
                              // exists only because the scene wrote its value.
                              std::ofstream(ini, std::ios::app) << k << "=" << v << "\n";
                            });
    fs::remove(ini);
    if (existed) std::ofstream(ini, std::ios::binary) << "[QV3D Dialog]\r\nRadius=1\r\n";
    FakeShell shell;
    ASSERT_TRUE(TutorialPlayer::StartFromDialog(shell.Host()));
    // One frame takes the tutorial from Starting into scene a, whose setting is written before
    // Cancel is called.
    shell.Frame();
    ASSERT_TRUE(fs::exists(ini));  // the scene's value was written
    TutorialPlayer::Cancel(shell.Host());
    shell.Frame();
    EXPECT_EQ(TutorialPlayer::State().phase, TutorialPhase::Idle);
    EXPECT_EQ(fs::exists(ini), existed);
    if (existed) {
      std::ifstream in(ini, std::ios::binary);
      // Read in binary, so a changed line end or a leftover Radius=5 line would show.
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[QV3D Dialog]\r\nRadius=1\r\n");
    }
  }
  SetTutorialDialogValues(nullptr, nullptr);
}

// A profile reached through a link gets its content back in the file the link
// names, the link staying a link; a profile that cannot be read (here a folder)
// is neither emptied nor removed.
TEST(TutorialController, DialogValuesFileBehindALinkOrUnreadableIsKept) {
  TempFolder dir;
  const fs::path real = dir.path / "real.ini", ini = dir.path / "Lumetra.ini";
  // Starts, plays one frame and cancels, using whatever stands at the profile path at the time;
  // the two parts below differ only in that.
  auto run = [&] {
    LoadScenes("scene a\nset Radius 5\nsay x\n");
    SetTutorialDialogValues([ini] { return ini; },
                            [ini](const std::string& k, const std::string& v) {
                              std::ofstream(ini, std::ios::app) << k << "=" << v << "\n";
                            });
    FakeShell shell;
    ASSERT_TRUE(TutorialPlayer::StartFromDialog(shell.Host()));
    shell.Frame();
    TutorialPlayer::Cancel(shell.Host());
    shell.Frame();
    EXPECT_EQ(TutorialPlayer::State().phase, TutorialPhase::Idle);
  };
  std::ofstream(real, std::ios::binary) << "[QV3D Dialog]\r\nRadius=1\r\n";
  fs::create_symlink(real, ini);
  run();
  // Replacing the file by name would have turned the link into a plain file. The content is
  // therefore checked in the file behind it.
  EXPECT_TRUE(fs::is_symlink(ini));
  std::ifstream in(real, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[QV3D Dialog]\r\nRadius=1\r\n");
  // Removes the link alone, as the standard remove does not follow it, which frees the name for
  // the folder.
  fs::remove(ini);
  // A folder can be neither read nor appended to as a file, so there is no copy to put back. The
  // file inside makes a removal of the folder visible.
  fs::create_directory(ini);
  std::ofstream(ini / "keep.txt") << "x";
  run();
  EXPECT_TRUE(fs::is_directory(ini));
  EXPECT_TRUE(fs::exists(ini / "keep.txt"));
  SetTutorialDialogValues(nullptr, nullptr);
}

// Every shipped scene converts inside the stage's view (80 units wide, half as
// high) and plays to its last line in the script player, with no unknown verb
// and no key the stage does not send.
TEST(TutorialFiles, ShippedScenesPlayToTheirEnd) {
  ResetState();
  std::string error;
  ASSERT_TRUE(TutorialPlayer::LoadFilesFrom(fs::path(LUMETRA_SOURCE_DIR) / "app/support/tutorials", error)) << error;
  CadTutorialHost host;
  constexpr int kWidth = 1200, kHeight = 600;
  // 1200 pixels over 80 units are 15 per unit, with the origin at 600, 300: the point 10, 10
  // becomes 750, 150. Heights beyond about 20 units either way lie outside.
  host.planToPixel = [](double x, double y, int& px, int& py) {
    px = static_cast<int>(std::lround(kWidth / 2 + x * kWidth / 80.0));
    py = static_cast<int>(std::lround(kHeight / 2 - y * kWidth / 80.0));
    return px >= 0 && px < kWidth && py >= 0 && py < kHeight;
  };
  const std::vector<std::string> stageKeys = {"enter", "return", "escape", "esc", "space", "backspace", "tab"};
  for (const TutorialScene& scene : TutorialPlayer::State().scenes) {
    SCOPED_TRACE(scene.titleKey);
    std::string text;
    // A conversion that fails ends the test, since the text would not be a whole scene to play.
    ASSERT_TRUE(TutorialPlayer::ConvertSceneLines(host, scene, text)) << "a point outside the view";
    PlayerRecorder rec;
    const CadTutorialPlayerHost player = rec.Host();
    TutorialScriptPlayer p;
    p.playbackSpeed = 4.0;
    // The controller puts the title in front of a scene in the same way, so the player gets the
    // script it would get in the program.
    p.Load("say " + scene.titleKey + "\n" + text);
    // Speed 4 is the highest the fake shell passes on and shortens the waits; the frame limit
    // catches a script that stalls.
    for (int frame = 0; frame < 100000 && p.running; ++frame) p.Tick(player, 1.0 / 60);
    EXPECT_TRUE(p.finished);
    int commands = 0;
    for (const std::string& event : rec.events) {
      EXPECT_EQ(event.find("verb unknown"), std::string::npos) << event;
      if (event.rfind("key ", 0) == 0) {
        EXPECT_NE(std::find(stageKeys.begin(), stageKeys.end(), event.substr(4)), stageKeys.end()) << event;
      }
      if (event.rfind("cmd ", 0) == 0) ++commands;
    }
    EXPECT_GT(commands, 0) << "a scene runs a command";
  }
}

// The start dialog wears the CAD command dialogs' look: their background and
// their header, whose close cross leaves the dialog as Cancel does; its texts
// wrap at a fixed width.
TEST(TutorialWindows, StartDialogHasTheCadDialogLookAndItsCloseCross) {
  LoadScenes("chapter A\nscene s.one\nsay x\n");
  FakeShell shell;
  ImGuiTestContext ui;
  const auto draw = [&] { TutorialPlayer::Draw(shell.Host()); };
  // Dear ImGui sizes a window from the content of an earlier frame, so positions are settled only
  // after a few.
  for (int frame = 0; frame < 3; ++frame) ui.Frame(draw);  // sized to its content
  const ImVec2 cross = ui.FindItem("##qv3d_tutorial_start", "##rivev_close", draw);
  ImGuiWindow* window = ImGui::FindWindowByName("##qv3d_tutorial_start");
  ASSERT_NE(window, nullptr);
  ASSERT_GE(cross.x, 0.0f) << "no close cross in the dialog's header";
  ASSERT_FALSE(window->DrawList->VtxBuffer.empty());
  bool dialogBackground = false;
  // The mask drops the alpha byte, so the background is found however opaque it is drawn.
  for (const ImDrawVert& v : window->DrawList->VtxBuffer)
    dialogBackground = dialogBackground || (v.col & 0x00FFFFFFu) == IM_COL32(46, 59, 66, 0);
  EXPECT_TRUE(dialogBackground);
  // Its paragraphs wrap 30 font sizes from the window's left edge, and the widest of
  // them sets its width.
  const float F = ImGui::GetFontSize();
  // The wrap position counts from the window's edge but the text starts inside the padding, so the
  // padding comes off: a font size of 13 and a padding of 8 leave 382.
  const float wrap = 30 * F - (window->DC.CursorStartPos.x - window->Pos.x);
  float widest = 0;
  for (const char* key : {"tutorial.start_intro", "tutorial.start_safety", "tutorial.start_keys"})
    widest = std::max(widest, ImGui::CalcTextSize(Translate(key), nullptr, false, wrap).x);
  // Fails as well when another row, such as the speed buttons, grows wider than the paragraphs.
  EXPECT_FLOAT_EQ(window->ContentSize.x, widest);
  ui.Click(cross, draw);
  EXPECT_EQ(TutorialPlayer::State().phase, TutorialPhase::Idle);
}

namespace {

// The texts a frame's windows show, in reading order, caught through the interface
// library's log: one line per row, items of one row apart by a space, buttons in
// brackets.
struct ShownText {
  // Stands in for the clipboard of the current Dear ImGui context. It must be created after that
  // context, and it must stay in place while frames are drawn, because the library holds its
  // address.
  std::string text;
  ShownText() {
    // A lambda without captures is needed to become a plain function pointer, so the object comes
    // in through the user data set on the next line.
    ImGui::GetIO().SetClipboardTextFn = [](void* user, const char* t) { static_cast<ShownText*>(user)->text += t; };
    ImGui::GetIO().ClipboardUserData = this;
  }
  // Logging has to start inside the frame, before the windows are drawn. The library hands over
  // the text when logging ends, so it is read only after the frame has returned.
  template <class Draw>
  std::string Frame(ImGuiTestContext& ui, Draw&& draw) {
    text.clear();
    ui.Frame([&] {
      ImGui::LogToClipboard();
      draw();
    });
    return text;
  }
};

}  // namespace

// The player panel counts down to the next command in whole seconds and shows the
// pause on the result without them; Next in the last scene ends the tutorial; the
// speed row marks the stored speed within 0.01 and a click on the marked button
// changes nothing.
TEST(TutorialWindows, PanelCountdownNextAndSpeedRow) {
  LoadScenes("scene s.one\nsay x\nscene s.two\nsay y\n");
  FakeShell shell;
  shell.delay = -1.0;  // the delay follows the speed: 5 s at 1x
  bool paused = false;
  CadTutorialHost host = shell.Host();
  // The fake shell leaves the plan's size at 0, which would leave the caption no width to wrap in.
  host.planWidth = 1000;
  host.planHeight = 700;
  // Replaces the script player's answer, so the test can switch the pause without playing a
  // script.
  host.scenePaused = [&] { return paused; };
  TutorialState& state = TutorialPlayer::State();
  ASSERT_EQ(state.scenes.size(), 2u);
  // The panel has to cope without chapters: the list is left out and the hint moves up beside the
  // buttons.
  state.chapters.clear();
  // Set by hand, and Update is never called, so the countdown can stand on the result without
  // moving on to the next scene.
  state.phase = TutorialPhase::Playing;
  state.waitingNext = true;
  ImGuiTestContext ui;
  ShownText shown;
  const auto draw = [&] { TutorialPlayer::Draw(host); };
  const auto finishedSecondsAgo = [&](double s) {
    state.finishedAt = std::chrono::steady_clock::now() -
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
  };
  // Leaves 4.8 s of the 5, shown as 5. The display would change only after another 0.8 s, so a
  // slow machine still passes.
  finishedSecondsAgo(0.2);
  for (int frame = 0; frame < 3; ++frame) ui.Frame(draw);  // sized to its content
  std::string text = shown.Frame(ui, draw);
  EXPECT_NE(text.find("\nNext command in 5 s\n"), std::string::npos) << text;
  // Without chapters the hint stands beside the buttons.
  EXPECT_NE(text.find("[ Stop (Esc) ] A click anywhere pauses."), std::string::npos) << text;
  // 3.5 s remain and round up to 4.
  finishedSecondsAgo(1.5);
  text = shown.Frame(ui, draw);
  EXPECT_NE(text.find("\nNext command in 4 s\n"), std::string::npos) << text;
  paused = true;
  text = shown.Frame(ui, draw);
  // The space before the line end comes from the panel's format, which prints an empty second part
  // here.
  EXPECT_NE(text.find("\nPaused on the result: Space continues. \n"), std::string::npos) << text;
  EXPECT_EQ(text.find(" s\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[ Resume (Space) ]"), std::string::npos) << text;
  paused = false;

  // 1.005 marks 1x, whose click stores nothing; 1.2 marks none, and 1x is stored.
  std::vector<double> applied;
  host.setSceneSpeed = [&](double s) { applied.push_back(s); };
  // The host holds a pointer to this field, so the new speed shows without building the host
  // again.
  shell.speed = 1.005f;
  const ImVec2 one = ui.FindItem("##qv3d_tutorial_panel", "1x##sp", draw);
  ASSERT_GE(one.x, 0.0f);
  ui.Click(one, draw);
  EXPECT_FLOAT_EQ(shell.speed, 1.005f);
  EXPECT_TRUE(applied.empty());
  shell.speed = 1.2f;
  ui.Click(one, draw);
  EXPECT_FLOAT_EQ(shell.speed, 1.0f);
  // Exactly one value: the click on the marked button passed nothing on, and the one from 1.2
  // passed 1.0.
  EXPECT_EQ(applied, std::vector<double>{1.0});

  // The second of two scenes is the last, so Next has nowhere to go and ends the tutorial.
  state.currentScene = 1;
  const ImVec2 next = ui.FindItem("##qv3d_tutorial_panel", Translate("tutorial.btn_next"), draw);
  ASSERT_GE(next.x, 0.0f);
  ui.Click(next, draw);
  EXPECT_EQ(state.phase, TutorialPhase::Ending);
  // No Update has run, so the restore was asked for within the click itself.
  EXPECT_NE(std::find(shell.calls.begin(), shell.calls.end(), "restore"), shell.calls.end());
}
