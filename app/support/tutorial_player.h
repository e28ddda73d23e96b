#pragma once
// The interactive CAD tutorial: the script files in the folder "tutorials"
// beside the program, the controller that plays their scenes one after the
// other (start dialog, snapshot, countdown, restore), and the script player
// that drives the plan view with a simulated cursor, buttons, keys and
// commands. Every effect on the program goes through the host records, which
// the shell builds afresh for each call.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qv3d::ui {

// What the controller may do to the program; an empty callback is skipped.
struct CadTutorialHost {
  bool ready = false;        // a tutorial may run now
  double resultPause = -1.0;  // seconds on a scene's result; negative: from the speed
  float* speed = nullptr;     // the live speed setting
  std::function<void(float)> keepSpeed;  // the speed survives the restore at the end
  bool planValid = false;
  float planLeft = 0, planTop = 0, planWidth = 0, planHeight = 0;  // the plan image in user-interface units
  std::function<bool(const std::string&)> loadScene;
  std::function<void()> stopScene;
  std::function<void(bool)> pauseScene;
  std::function<bool()> scenePaused;
  std::function<void(double)> setSceneSpeed;
  std::function<bool()> sceneFinished;
  std::function<std::string()> sceneCaption;
  std::function<bool(double&, double&, bool&)> pointer;  // on the screen; false without one
  std::function<bool(double, double, int&, int&)> planToPixel;
  std::function<bool(std::string&)> takeSnapshot;
  std::function<bool()> prepareScene;
  std::function<void()> clearScene;
  std::function<void()> restore;
  std::function<bool()> restoreSettled;
  std::function<void()> ended;
  std::function<void(int, const std::string&)> verifyScene;
  std::function<void(const std::string&)> log;
  std::function<void(const std::string&)> setStatus;
};

// What the script player may do to the plan view (pixels, y downwards).
struct CadTutorialPlayerHost {
  std::function<void(const std::string&)> submitLine;
  std::function<void(const std::string&)> sendKey;
  std::function<void(double, double)> mouseMove;
  std::function<void(int, bool, double, double)> mouseButton;
  std::function<void(bool)> setSnap;
  std::function<void(const std::string&)> log;
};

}  // namespace qv3d::ui

struct TutorialChapter {
  std::string key;
  uint64_t firstScene = 0;
  uint64_t sceneCount = 0;
};

struct TutorialScene {
  std::string chapterKey;
  std::string titleKey;
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<std::string> lines;
};

enum class TutorialPhase : uint32_t { Idle = 0, StartDialog = 1, Starting = 2, Playing = 3, Ending = 4 };

struct TutorialState {
  TutorialPhase phase = TutorialPhase::Idle;
  std::vector<TutorialScene> scenes;
  std::vector<TutorialChapter> chapters;
  uint64_t currentScene = 0;
  int32_t chosenChapter = 0;
  bool dialogFileExisted = false;
  bool dialogFileRead = false;  // the copy holds the whole file as it stood at the start
  std::string dialogFileCopy;
  bool waitingNext = false;
  bool sceneSkipped = false;
  std::chrono::steady_clock::time_point finishedAt{};
};

// Limits on the script files, which come from outside the program.
inline constexpr uintmax_t kTutorialMaxFileBytes = 4u << 20;
inline constexpr size_t kTutorialMaxFiles = 1000;
inline constexpr size_t kTutorialMaxLineBytes = 4096;
inline constexpr size_t kTutorialMaxScenes = 10000;
inline constexpr size_t kTutorialMaxLinesPerScene = 10000;

// The folder of the running program file.
std::filesystem::path ProgramFolder();
// The CAD dialog values file (the profile the CAD dialogs keep their fields
// in); empty when none is known. The shell points it at the engine's profile.
std::filesystem::path DialogValuesIniPath();
// One value into the section "QV3D Dialog" of that file.
void WriteDialogValue(const std::string& key, const std::string& value);
// The shell's hooks behind the two functions above.
void SetTutorialDialogValues(std::function<std::filesystem::path()> path,
                             std::function<void(const std::string&, const std::string&)> write);

struct TutorialPlayer {
  static TutorialState& State();

  // Reads <ProgramFolder>/tutorials; true when at least one scene was read.
  static bool LoadFiles(std::string& error);
  // The same from a given folder (tests, and the shell's own search).
  static bool LoadFilesFrom(const std::filesystem::path& folder, std::string& error);
  // Where the shell looks for the scripts: set it to override the default.
  static void SetFolder(const std::filesystem::path& folder);
  static std::filesystem::path Folder();

  static bool IsActive();
  static bool IsStartDialogOpen();
  static uint64_t SceneCount();
  static int32_t CurrentScene();
  static void Begin(const qv3d::ui::CadTutorialHost& host);
  static void Draw(const qv3d::ui::CadTutorialHost& host);
  static void Update(const qv3d::ui::CadTutorialHost& host);
  static bool Start(const qv3d::ui::CadTutorialHost& host);
  static bool StartFromDialog(const qv3d::ui::CadTutorialHost& host);
  static void Cancel(const qv3d::ui::CadTutorialHost& host);
  static void Control(const qv3d::ui::CadTutorialHost& host, int32_t code);
  static void PlayScene(const qv3d::ui::CadTutorialHost& host, uint64_t index);
  static void Next(const qv3d::ui::CadTutorialHost& host);
  static void End(const qv3d::ui::CadTutorialHost& host);
  static void Finish(const qv3d::ui::CadTutorialHost& host);
  static void TogglePause(const qv3d::ui::CadTutorialHost& host);
  static void SetSpeed(const qv3d::ui::CadTutorialHost& host, float speed);
  static double NextSceneDelay(const qv3d::ui::CadTutorialHost& host);
  static bool ConvertSceneLines(const qv3d::ui::CadTutorialHost& host, const TutorialScene& scene, std::string& out);
  static void ClearScene(const qv3d::ui::CadTutorialHost& host);

  // The user interface (Dear ImGui), drawn from Draw.
  static void DrawStartDialog(const qv3d::ui::CadTutorialHost& host);
  static void DrawPanel(const qv3d::ui::CadTutorialHost& host);
  static void DrawSpeedRow(const qv3d::ui::CadTutorialHost& host, float fontSize);

  // The translated key, or the key itself when the table has no row.
  static std::string Text(const std::string& key);
};

struct ScriptLine {
  std::string verb;
  std::vector<std::string> args;
  std::string rest;
  double Number(size_t index, double defaultValue) const;
};

struct ScriptAction {
  int32_t kind = 0;  // 0 move, 1 wait, 2 button
  double x = 0, y = 0;
  double seconds = 0;
  int32_t button = 0;
  bool pressed = false;
};

class TutorialScriptPlayer {
 public:
  void Load(const std::string& text);
  void Tick(const qv3d::ui::CadTutorialPlayerHost& host, double seconds);
  bool ExecuteLine(const qv3d::ui::CadTutorialPlayerHost& host, const ScriptLine& line);
  void QueueClick(double x, double y, int32_t button, bool doubleClick);
  void Stop(const qv3d::ui::CadTutorialPlayerHost& host);
  void SetPaused(const qv3d::ui::CadTutorialPlayerHost& host, bool pause);
  bool CursorState(double& x, double& y, bool& pressed) const;
  // Paused by the operator, while the script plays or on the result of a
  // script that has run its last line.
  bool Paused() const { return paused && (running || finished); }

  std::vector<ScriptLine> lines;
  uint64_t nextLine = 0;
  std::vector<ScriptAction> actions;
  uint64_t nextAction = 0;
  double actionElapsed = 0;
  double moveStartX = 0, moveStartY = 0;
  double moveDuration = 0;
  bool actionInProgress = false;
  double waitSeconds = 0;
  int32_t waitFrames = 0;
  double moveSpeed = 1500;
  double playbackSpeed = 1.0;
  double cursorX = 0, cursorY = 0;
  bool hasCursor = false;
  bool buttonDown[2] = {false, false};
  bool running = false;
  bool paused = false;
  bool finished = false;
  std::string caption;

 private:
  void ReleaseButtons(const qv3d::ui::CadTutorialPlayerHost& host);
};
