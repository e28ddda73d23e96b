// The tutorial controller: start dialog, snapshot, scenes one after the other
// with a countdown between them, and the restore at the end.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "app/foundation/translate.h"
#include "base/atomic_file.h"
#include "base/read_file.h"
#include "app/support/tutorial_player.h"

using qv3d::ui::CadTutorialHost;

namespace {

// Must stay in ascending order: the speed codes in Control look for the first entry that is not
// below the current speed and move one place from there.
constexpr float kTutorialSpeeds[6] = {0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f};

// Access to the dialog values file, installed through SetTutorialDialogValues. Both functions are
// empty until then, and the callers check for that.
struct DialogHooks {
  std::function<std::filesystem::path()> path;
  std::function<void(const std::string&, const std::string&)> write;
};

DialogHooks& Hooks() {
  static DialogHooks hooks;
  return hooks;
}

// The host's callbacks are optional: here as in the rest of the controller, an empty one is tested
// for before it is called.
void TutorialLog(const CadTutorialHost& host, const std::string& line) {
  if (host.log) host.log(line);
}

void TutorialNotify(const CadTutorialHost& host, const char* key) {
  if (host.setStatus) host.setStatus(Translate(key));
}

float CurrentSpeed(const CadTutorialHost& host) { return host.speed ? *host.speed : 1.0f; }

// A skipped scene was not handed to the host, so the host cannot report its end; the flag stands
// in for that report and lets Update move on.
bool SceneFinished(const CadTutorialHost& host, const TutorialState& state) {
  return state.sceneSkipped || (host.sceneFinished && host.sceneFinished());
}

}  // namespace

// An empty path means that there is no values file; Start then copies nothing and End restores
// nothing.
std::filesystem::path DialogValuesIniPath() { return Hooks().path ? Hooks().path() : std::filesystem::path(); }

// Without a path the value is dropped, since End could not undo it: it restores just the file at
// that path.
void WriteDialogValue(const std::string& key, const std::string& value) {
  if (DialogValuesIniPath().empty() || !Hooks().write) return;
  Hooks().write(key, value);
}

void SetTutorialDialogValues(std::function<std::filesystem::path()> path,
                             std::function<void(const std::string&, const std::string&)> write) {
  Hooks().path = std::move(path);
  Hooks().write = std::move(write);
}

// The one state of the process, shared by the loader, the start dialog and the playback; it is
// created on first use.
TutorialState& TutorialPlayer::State() {
  static TutorialState state;
  return state;
}

std::string TutorialPlayer::Text(const std::string& key) { return Translate(key.c_str()); }

// The start dialog does not count as active, so Begin may run again while it is open and reload
// the files.
bool TutorialPlayer::IsActive() {
  const TutorialPhase p = State().phase;
  return p == TutorialPhase::Starting || p == TutorialPhase::Playing || p == TutorialPhase::Ending;
}

bool TutorialPlayer::IsStartDialogOpen() { return State().phase == TutorialPhase::StartDialog; }

uint64_t TutorialPlayer::SceneCount() { return State().scenes.size(); }

int32_t TutorialPlayer::CurrentScene() {
  return State().phase == TutorialPhase::Playing ? static_cast<int32_t>(State().currentScene) : -1;
}

// Refused while active because LoadFiles clears the chapters and scenes that the running tutorial
// is indexing.
void TutorialPlayer::Begin(const CadTutorialHost& host) {
  if (IsActive()) return;
  std::string error;
  if (LoadFiles(error)) {
    TutorialState& state = State();
    state.chosenChapter = 0;
    state.phase = TutorialPhase::StartDialog;
    TutorialLog(host, "[tutorial] start dialog: " + std::to_string(state.chapters.size()) + " chapters, " +
                  std::to_string(state.scenes.size()) + " scenes");
    return;
  }
  TutorialLog(host, "[tutorial] ERROR step=load reason=" + error);
  TutorialNotify(host, "tutorial.err_files");
}

// Takes the snapshot before anything is changed and enters Starting last, so a failure leaves
// nothing to restore. No scene plays here; Update starts the first one.
bool TutorialPlayer::Start(const CadTutorialHost& host) {
  TutorialState& state = State();
  if (!host.ready) {
    TutorialNotify(host, "tutorial.err_noproject");
    return false;
  }
  std::string reason;
  if (!host.takeSnapshot || !host.takeSnapshot(reason)) {
    TutorialLog(host, "[tutorial] ERROR step=snapshot reason=" + reason);
    TutorialNotify(host, "tutorial.err_snapshot");
    return false;
  }
  const std::filesystem::path ini = DialogValuesIniPath();
  std::error_code ec;
  // A profile reached through a link counts as there; one that cannot be read is
  // left as it stands at the end rather than replaced by an empty copy.
  state.dialogFileExisted = !ini.empty() && (std::filesystem::exists(std::filesystem::symlink_status(ini, ec)) ||
                                             std::filesystem::is_regular_file(ini, ec));
  // The two flags decide what End does with the file: existed and read, the copy is written back;
  // existed but not read, it is left alone; not existed, a file made meanwhile is removed. A link
  // whose target is missing counts as existing, because symlink_status looks at the link itself.
  state.dialogFileCopy.clear();
  state.dialogFileRead = state.dialogFileExisted && lumetra::base::ReadFile(ini, state.dialogFileCopy);
  if (state.dialogFileExisted && !state.dialogFileRead)
    TutorialLog(host, "[tutorial] the dialog values file cannot be read: it stays as the tutorial leaves it");
  if (host.setSceneSpeed) host.setSceneSpeed(CurrentSpeed(host));
  state.phase = TutorialPhase::Starting;
  TutorialLog(host, "[tutorial] started");
  return true;
}

// A failed start closes the dialog as well, so the operator has to go through Begin again.
bool TutorialPlayer::StartFromDialog(const CadTutorialHost& host) {
  if (State().phase != TutorialPhase::StartDialog) return false;
  if (Start(host)) return true;
  State().phase = TutorialPhase::Idle;
  return false;
}

// While the dialog is open nothing has been changed yet, so going back to Idle is enough.
// Otherwise End does the restoring, and it ignores a call when idle or already ending.
void TutorialPlayer::Cancel(const CadTutorialHost& host) {
  if (State().phase == TutorialPhase::StartDialog) {
    State().phase = TutorialPhase::Idle;
    return;
  }
  End(host);
}

// Drives the phases and is meant to be called again and again: it does not block, and whatever is
// not ready yet is asked for again at the next call.
void TutorialPlayer::Update(const CadTutorialHost& host) {
  TutorialState& state = State();
  switch (state.phase) {
    case TutorialPhase::Starting: {
      if (host.prepareScene && !host.prepareScene()) return;
      state.phase = TutorialPhase::Playing;
      std::string line = "[tutorial] starting from chapter " + std::to_string(state.chosenChapter + 1);
      uint64_t first = 0;
      if (!state.chapters.empty()) {
        // Clamps the choice to the chapters there are: with 3 chapters, 7 becomes index 2 and -1
        // becomes 0.
        const size_t c = std::min<size_t>(static_cast<size_t>(std::max(0, state.chosenChapter)), state.chapters.size() - 1);
        line += " " + state.chapters[c].key;
        first = state.chapters[c].firstScene;
      }
      TutorialLog(host, line);
      PlayScene(host, first);
      return;
    }
    case TutorialPhase::Playing: {
      // The project went away during playback, so the tutorial ends instead of playing on without
      // one.
      if (!host.ready) {
        End(host);
        return;
      }
      if (!SceneFinished(host, state)) return;
      // Runs once per scene, at the first update that finds it finished: it starts the countdown
      // and has the result verified. PlayScene clears the flag for the next scene.
      if (!state.waitingNext) {
        state.waitingNext = true;
        state.finishedAt = std::chrono::steady_clock::now();
        if (host.verifyScene && state.currentScene < state.scenes.size()) {
          char number[32];
          // Scenes are numbered from 1 with at least two digits: index 0 with the title key abc
          // gives 01_abc.txt.
          std::snprintf(number, sizeof number, "%02zu_", static_cast<size_t>(state.currentScene + 1));
          host.verifyScene(static_cast<int>(state.currentScene + 1),
                               number + state.scenes[state.currentScene].titleKey + ".txt");
        }
        return;
      }
      if (host.scenePaused && host.scenePaused()) {
        // Moves the start of the countdown along while paused, so the full delay runs again after
        // resuming.
        state.finishedAt = std::chrono::steady_clock::now();
        return;
      }
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - state.finishedAt).count();
      if (NextSceneDelay(host) <= elapsed) Next(host);
      return;
    }
    case TutorialPhase::Ending:
      // The restore may take several updates; without restoreSettled it counts as done at once.
      if (!host.restoreSettled || host.restoreSettled()) Finish(host);
      return;
    default:
      return;
  }
}

// Also used to repeat the current scene, so it stops and clears the old one first and resets the
// flags of the countdown. An index past the end changes nothing.
void TutorialPlayer::PlayScene(const CadTutorialHost& host, uint64_t index) {
  TutorialState& state = State();
  if (index >= state.scenes.size()) return;
  if (host.stopScene) host.stopScene();
  if (host.clearScene) host.clearScene();
  state.currentScene = index;
  state.waitingNext = false;
  state.sceneSkipped = false;
  const TutorialScene& scene = state.scenes[index];
  // The scene's dialog values are written before its lines are loaded, so they are in place when
  // the lines run.
  for (const auto& [key, value] : scene.settings) WriteDialogValue(key, value);
  std::string text;
  if (ConvertSceneLines(host, scene, text)) {
    TutorialLog(host, "[tutorial] scene " + std::to_string(index + 1) + "/" + std::to_string(state.scenes.size()) + " " +
                  scene.titleKey);
    if (host.loadScene) host.loadScene("say " + scene.titleKey + "\n" + text);
    return;
  }
  TutorialLog(host, "[tutorial] ERROR step=scene reason=point outside the view, scene " + scene.titleKey);
  TutorialNotify(host, "tutorial.err_view");
  // The scene is not loaded but counts as finished, so the tutorial goes on to the next one after
  // the usual delay.
  state.sceneSkipped = true;
}

// Rewrites lines in plan coordinates into pixel ones for the view as it is now, and passes other
// lines on unchanged. If a point cannot be converted the whole scene is refused, and out is left
// as it was.
bool TutorialPlayer::ConvertSceneLines(const CadTutorialHost& host, const TutorialScene& scene, std::string& out) {
  if (!host.planToPixel) return false;
  std::string text;
  for (const std::string& line : scene.lines) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    // A missing word or one that does not start with a number gives 0, and the word is used up
    // either way; 12abc gives 12.
    const auto number = [&words] {
      std::string word;
      if (!(words >> word)) return 0.0;
      char* end = nullptr;
      const double v = std::strtod(word.c_str(), &end);
      return end == word.c_str() ? 0.0 : v;
    };
    const auto convert = [&host](double x, double y, std::string& pixel) {
      int px = 0, py = 0;
      if (!host.planToPixel(x, y, px, py)) return false;
      pixel = std::to_string(px) + " " + std::to_string(py);
      return true;
    };
    if (first == "click_w" || first == "move_w" || first == "dclick_w") {
      // The declarators are evaluated from left to right, so x takes the first word and y the
      // second.
      const double x = number(), y = number();
      std::string optional;
      words >> optional;
      std::string pixel;
      if (!convert(x, y, pixel)) return false;
      // Cuts off the _w: if the point 1.5 2 lies at pixel 300 200, "dclick_w 1.5 2" becomes
      // "dclick 300 200". One further word, if there is one, is kept at the end.
      text += first.substr(0, first.size() - 2) + " " + pixel;
      if (!optional.empty()) text += " " + optional;
      text += "\n";
    } else if (first == "select_w") {
      const double x1 = number(), y1 = number(), x2 = number(), y2 = number();
      std::string a, c;
      if (!convert(x1, y1, a) || !convert(x2, y2, c)) return false;
      // Becomes two clicks on opposite corners, with a wait of 3 frames between them.
      text += "click " + a + "\nframes 3\nclick " + c + "\n";
    } else {
      text += line + "\n";
    }
  }
  out = std::move(text);
  return true;
}

void TutorialPlayer::Next(const CadTutorialHost& host) {
  TutorialState& state = State();
  if (state.currentScene + 1 < state.scenes.size()) {
    PlayScene(host, state.currentScene + 1);
  } else {
    End(host);
  }
}

void TutorialPlayer::ClearScene(const CadTutorialHost& host) {
  if (host.stopScene) host.stopScene();
  if (host.clearScene) host.clearScene();
}

// Acts only in Starting and Playing, the phases in which a snapshot exists and has not been
// restored yet. The scene is stopped first, then the values file and the host's state are put
// back; Finish follows from Update.
void TutorialPlayer::End(const CadTutorialHost& host) {
  TutorialState& state = State();
  if (state.phase != TutorialPhase::Starting && state.phase != TutorialPhase::Playing) return;
  TutorialLog(host, "[tutorial] ending: restoring settings, dialog values, drawing and view");
  ClearScene(host);
  const std::filesystem::path ini = DialogValuesIniPath();
  if (!ini.empty()) {
    if (state.dialogFileRead) {
      // Put back whole or not at all; through a link, into the file it names.
      std::error_code ec;
      const std::filesystem::path target =
          std::filesystem::is_symlink(ini, ec) ? std::filesystem::canonical(ini, ec) : ini;
      // If the link cannot be resolved, ec is set and the copy goes to the path itself. A failed
      // write is logged and the rest of the restore still runs.
      const lumetra::base::Status written = lumetra::base::WriteFileAtomic(ec ? ini : target, state.dialogFileCopy);
      if (!written) TutorialLog(host, "[tutorial] ERROR step=restore_dialog_values reason=" + written.message());
    } else if (!state.dialogFileExisted) {
      std::error_code ec;
      std::filesystem::remove(ini, ec);
    }
  }
  if (host.restore) host.restore();
  state.phase = TutorialPhase::Ending;
}

// Drops the scenes, so SceneCount is 0 until Begin loads the files again. The phase is already
// Idle when ended is called, so the host sees the tutorial as over.
void TutorialPlayer::Finish(const CadTutorialHost& host) {
  TutorialState& state = State();
  state.phase = TutorialPhase::Idle;
  state.scenes.clear();
  TutorialLog(host, "[tutorial] ended: drawing, settings and dialog values as before");
  TutorialNotify(host, "tutorial.ended");
  if (host.ended) host.ended();
}

void TutorialPlayer::Control(const CadTutorialHost& host, int32_t code) {
  TutorialState& state = State();
  if (state.phase != TutorialPhase::Playing) return;
  switch (code) {
    case 0:
      // Code 0 can only pause: unlike code 1 it leaves a paused scene paused.
      if (host.scenePaused && !host.scenePaused() && host.pauseScene) host.pauseScene(true);
      return;
    case 1:
      TogglePause(host);
      return;
    case 2:
      Next(host);
      return;
    case 3:
      PlayScene(host, state.currentScene);
      return;
    case 4:
      End(host);
      return;
    case 5:
    case 6: {
      // Finds the first step not below the current speed, with 0.01 of slack for rounding; above 2
      // it is the last one. From 1.0 code 5 gives 1.5 and code 6 gives 0.75; from 1.2, which
      // counts as 1.5, they give 2 and 1. The clamp holds the speed at either end.
      const float v = CurrentSpeed(host);
      int i = 5;
      for (int k = 0; k < 5; ++k) {
        if (v <= kTutorialSpeeds[k] + 0.01f) {
          i = k;
          break;
        }
      }
      i = std::clamp(code == 5 ? i + 1 : i - 1, 0, 5);
      SetSpeed(host, kTutorialSpeeds[i]);
      return;
    }
    default:
      return;
  }
}

void TutorialPlayer::TogglePause(const CadTutorialHost& host) {
  if (host.pauseScene && host.scenePaused) host.pauseScene(!host.scenePaused());
}

// The speed goes to three places: the host's variable, which CurrentSpeed reads back, the host's
// function for keeping it, and the scene being played.
void TutorialPlayer::SetSpeed(const CadTutorialHost& host, float speed) {
  if (host.speed) *host.speed = speed;
  if (host.keepSpeed) host.keepSpeed(speed);
  if (host.setSceneSpeed) host.setSceneSpeed(speed);
}

// Seconds between two scenes. A resultPause of 0 or more replaces the formula, so 0 moves on at
// once. Otherwise 5 s are divided by the speed: 10 s at 0.5, 5 s at 1, and 3 s at 2, where 2.5 is
// raised to the minimum. The floor of 0.25 rules out a division by zero and caps the wait at 20 s.
double TutorialPlayer::NextSceneDelay(const CadTutorialHost& host) {
  if (host.resultPause >= 0) return host.resultPause;
  if (!host.speed) return 5.0;
  return std::max(3.0, 5.0 / std::max(static_cast<double>(*host.speed), 0.25));
}
