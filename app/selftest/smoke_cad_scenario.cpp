/*
 * Drives the shell through a scripted CAD session, a small action per call, so that the shell can
 * handle each one before the next. Step counts the call and hands it to the method of the current
 * phase with its distance from the phase's start; a phase returns false to go on, or End's true to
 * stop. The phases must run in order: the first creates the project, the second draws and saves,
 * the third closes and reopens it, the next two work on the reopened drawing. The entity count and
 * the engine's library path pass between them in members.
 */
#include "app/selftest/smoke_cad_scenario.h"

#include <dlfcn.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/snap_bar.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/settings.h"
#include "app/selftest/cad_eye_check.h"
#include "app/shell/app_shell.h"
#include "app/shell/menu_model.h"
#include "app/support/user_guide.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

// The header's extern declaration gives this const array external linkage. Phase2 compares the
// file with it whole, so a rewrite that changed only the spacing, the accented letters or the
// nested "extensions" value would fail the check.
const char kStereoProjectFixture[] =
    "{\n"
    "  \"schema\": \"stereo-project\",\n"
    "  \"revision\": 2,\n"
    "  \"id\": \"smoke-cad\",\n"
    "  \"description\": \"perché è una prova\",\n"
    "  \"extensions\": {\"nuvora3d\": {\"x\": 1}}\n"
    "}\n";

namespace {

constexpr int kLineCommand = 205;
// The Escape code that SendKey takes for the drawing view. PostKey works with the interface
// library's key index instead, which Phase3 looks up in KeyMap.
constexpr int kVirtualEscape = 27;
// Dear ImGui makes the window's ID from the part starting at ###, so the visible title can change
// but ###SmokeCover must match the dialog's own name, or the focus request and the lookup in
// Phase1 miss it.
constexpr const char* kCoverWindow = "Smoke: a dialog over the drawing###SmokeCover";

// A file that cannot be opened gives an empty string, which then differs from the fixture and
// fails the comparison in Phase2. Binary mode keeps the bytes as they are on disk.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the stream's state is read only afterwards: a write that fails
  // at the flush, such as on a full disk, is then reported too.
  out.close();
  return static_cast<bool>(out);
}

// The top-level window of this frame drawn on top at the point, or null.
// Child windows are drawn with their parent, so the display order of the
// top-level windows decides.
ImGuiWindow* TopmostWindowAt(ImVec2 point) {
  ImGuiContext& g = *GImGui;
  // The library keeps its windows in display order from back to front, so walking from the end
  // meets the topmost one first. A hidden window can be active without being drawn, hence both
  // tests.
  for (int i = g.Windows.Size - 1; i >= 0; --i) {
    ImGuiWindow* w = g.Windows[i];
    if (!w->Active || w->Hidden || (w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
    if (w->Rect().Contains(point)) return w;
  }
  return nullptr;
}

// The path of the shared library that holds the function, or empty.
std::string LibraryOf(const void* function) {
  Dl_info info{};
  // dladdr returns zero when the address belongs to no loaded object. The empty path that results
  // makes LibraryStillLoaded answer false.
  if (!function || !dladdr(function, &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

bool LibraryStillLoaded(const std::string& path) {
  if (path.empty()) return false;
  // RTLD_NOLOAD gives a handle only if the library is already in the process and never loads it. A
  // successful call still adds a reference, so dlclose must give it back, or the check itself
  // would keep the library loaded.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

}  // namespace

// Works on a scratch document, so the open drawing is not touched. The result 0 means a file that
// was read and has nothing to draw, while -1 means that no count could be made.
int DrawableEntitiesInFile(const DrafcoreApi& api, const fs::path& path) {
  if (!api.CadCreate || !api.CadDelete || !api.CadFileOpen || !api.CadCountValidEntities) return -1;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return -1;
  CadDwg scratch = api.CadCreate(0);
  if (!scratch) return -1;
  const std::string file = PathToUtf8(path);
  int count = -1;
  // The second open, with 0 as its last argument, is tried only when the first returns zero.
  // Whatever the outcome, the scratch document is deleted below.
  if (api.CadFileOpen(scratch, nullptr, file.c_str(), 1) || api.CadFileOpen(scratch, nullptr, file.c_str(), 0)) {
    count = api.CadCountValidEntities(scratch);
  }
  api.CadDelete(scratch);
  return count;
}

SmokeCadScenario::SmokeCadScenario(fs::path folder, fs::path legacyDrawing)
    : folder_(ScenarioFolder(folder)), legacyDrawing_(std::move(legacyDrawing)) {}

// Returns true whatever the verdict, because Step's true means finished and the result travels in
// verdict. Pending picture requests are dropped so that none outlives the scenario.
bool SmokeCadScenario::End(bool passed) {
  verdict = passed;
  commandLineShot = false;
  screenshotRequest.clear();
  return true;
}

// The current call becomes the phase's zero, so the next call to Step has offset 1. If call 3 ends
// a phase, call 5 is offset 2 of the following one.
void SmokeCadScenario::NextPhase(int phase) {
  phase_ = phase;
  phaseStart_ = calls_;
  phaseCalls_ = 0;
}

// Counts what is in the saved file, not in the live drawing, so callers save first. Without a
// view, an engine or a project it gives -1.
int SmokeCadScenario::CountOnDisk(AppShell& shell) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  if (!view || !view->Api() || !shell.project) return -1;
  return DrawableEntitiesInFile(*view->Api(), shell.project->CadFilePath());
}

bool SmokeCadScenario::Step(AppShell& shell) {
  // Counted before the modal-job test, so offsets keep growing while a job runs, unlike
  // phaseCalls_.
  ++calls_;
  if (shell.modalJob) return false;
  ++phaseCalls_;
  const int offset = calls_ - phaseStart_;
  switch (phase_) {
    case 0:
      return Phase0(shell);
    case 1:
      return Phase1(shell, offset);
    case 2:
      return Phase2(shell);
    case 3:
      return Phase3(shell, offset);
    case 4:
      return Phase4(shell, offset);
    default:
      return Phase5(shell, offset);
  }
}

bool SmokeCadScenario::Phase0(AppShell& shell) {
  // The first two calls do nothing, leaving the shell two calls to settle before the project is
  // created.
  if (calls_ < 3) return false;
  std::vector<std::string> problems;
  problems = CheckUserGuide();
  const std::string f1 = ActionShortcutText(shell.settings, "help.manual");
  if (f1 != "F1") problems.push_back("help.manual is on '" + f1 + "', not F1");
  // Every problem is logged before the scenario ends, so one run lists them all.
  for (const std::string& p : problems) LogInfo("[smoke-cad] help: %s", p.c_str());
  LogInfo("[smoke-cad] help: user guide en/it, anchors, jump pages, F1 -> %s", problems.empty() ? "PASS" : "FAIL");
  if (!problems.empty()) {
    LogInfo("[smoke-cad] FAIL at the user guide");
    return End(false);
  }
  // Shown before the project exists, so that the drawing panel appears after the dialog, which is
  // the case Phase1 tests.
  shell.smokeCover.Show(true);
  std::string error;
  if (!shell.session.Create(folder_.parent_path(), PathToUtf8(folder_.filename()), &error)) {
    LogError("smoke-cad", "create failed: %s", error.c_str());
    return End(false);
  }
  LogInfo("[smoke-cad] created %s", PathToUtf8(shell.session.FolderIfOpen()).c_str());
  NextPhase(1);
  return false;
}

// A timeline keyed on the offset: each call runs at most one case, and the gaps between the
// numbers give the shell and the engine calls in which to react. An open drawing is required on
// each call, not only on the first.
bool SmokeCadScenario::Phase1(AppShell& shell, int offset) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  if (!view || !view->IsOpen()) {
    LogError("smoke-cad", "the new project has no open drawing: %s", shell.drawingWindows.DrawingError().c_str());
    return End(false);
  }
  switch (offset) {
    case 2:
      // The drawing panel first appears with the project, over the dialog
      // that was opened before it: the dialog is brought to the front as the
      // operator would by clicking it.
      shell.FocusWindow(kCoverWindow);
      break;
    case 5:
      if (!view->ExecuteCommand(kLineCommand)) {
        LogError("smoke-cad", "the engine refused LINE");
        return End(false);
      }
      break;
    // The pointer is moved on one call and clicked on the next, at the same position, for each of
    // the line's two ends: (200, 200) and then (600, 450).
    case 7:
      view->SendMouseMove(200, 200);
      break;
    case 8:
      view->SendMouseButton(0, true, 200, 200);
      view->SendMouseButton(0, false, 200, 200);
      break;
    case 10:
      view->SendMouseMove(600, 450);
      break;
    case 11:
      view->SendMouseButton(0, true, 600, 450);
      view->SendMouseButton(0, false, 600, 450);
      break;
    case 13:
      view->SendKey(kVirtualEscape, true);
      view->SendKey(kVirtualEscape, false);
      break;
    case 14: {
      ImGuiContext& g = *GImGui;
      ImGuiWindow* triad = nullptr;
      for (ImGuiWindow* w : g.Windows) {
        // The triad is looked up by a part of its name, so any prefix or suffix around it does not
        // matter. The last active match is kept.
        if (w->Active && std::strstr(w->Name, "##OrientTriad")) triad = w;
      }
      ImGuiWindow* cover = ImGui::FindWindowByName(kCoverWindow);
      ImGuiWindow* top = triad ? TopmostWindowAt(triad->Rect().GetCenter()) : nullptr;
      // The cover must be the top window at the triad's centre. Being active is not enough, since
      // the triad could still be drawn over it.
      const bool pass = triad && cover && cover->Active && top == cover;
      LogInfo("[smoke-cad] dialog over the triad: triad %s, on top '%s': %s", triad ? "drawn" : "missing",
              top ? top->Name : "-", pass ? "PASS" : "FAIL");
      if (!pass) {
        LogInfo("[smoke-cad] FAIL at the dialog over the triad");
        return End(false);
      }
      // Stays set for one call: the next case clears it, and so does End.
      commandLineShot = true;
      break;
    }
    case 15: {
      shell.smokeCover.Show(false);
      commandLineShot = false;
      LogInfo("[smoke-cad] unsaved after drawing: %s", shell.session.HasUnsavedChanges() ? "yes" : "no");
      const AppSettings defaults;
      const bool applied = ApplyCadPointStyle(*view, defaults);
      const DrafcoreApi* api = view->Api();
      const auto getMode = api ? api->CadGetPointMode : nullptr;
      const auto getSize = api ? api->CadGetPointSize : nullptr;
      const int mode = getMode ? getMode(view->Drawing()) : -1;
      const double size = getSize ? getSize(view->Drawing()) : 0.0;
      // The engine reports a size relative to the view as a negative number, so the two values
      // must cancel out. With a setting of 1.5 the engine has to return -1.5, and the sum of 0
      // passes. The fallbacks, mode -1 and size 0, stand for a missing getter.
      const bool pass = defaults.cadPointStyleOn && applied && mode == defaults.cadPointMode &&
                        std::fabs(size + defaults.cadPointSize) <= 1e-9;
      LogInfo("[smoke-cad] point symbol by default: on=%d mode=%d size=%.3f (%% of the view as negative) -> %s",
              defaults.cadPointStyleOn ? 1 : 0, mode, size, pass ? "PASS" : "FAIL");
      if (!pass) {
        LogInfo("[smoke-cad] FAIL at the point symbol");
        return End(false);
      }
      // Written before the save, so the file has to survive the save as well as the close and
      // reopen in Phase2.
      const fs::path fixture = shell.session.FolderIfOpen() / "stereo-project.json";
      if (!WriteBytes(fixture, kStereoProjectFixture)) {
        LogError("smoke-cad", "cannot write %s", PathToUtf8(fixture).c_str());
        return End(false);
      }
      // The address of an engine function identifies the library that holds it. The path is taken
      // while the project is open, for use after Close.
      engineLibrary_ = LibraryOf(api ? reinterpret_cast<const void*>(api->CadCreate) : nullptr);
      std::string error;
      if (!shell.session.Save(&error)) {
        LogError("smoke-cad", "save failed: %s", error.c_str());
        return End(false);
      }
      LogInfo("[smoke-cad] unsaved after save: %s", shell.session.HasUnsavedChanges() ? "yes" : "no");
      entitiesOnDisk_ = CountOnDisk(shell);
      LogInfo("[smoke-cad] drawable entities on disk after save: %d", entitiesOnDisk_);
      NextPhase(2);
      break;
    }
    default:
      break;
  }
  return false;
}

// Closes, checks the library, reopens and compares within a single call. The folder is read first,
// while the project is still open, and serves both the reopening and the path of the foreign file.
bool SmokeCadScenario::Phase2(AppShell& shell) {
  const fs::path folder = shell.session.FolderIfOpen();
  shell.session.Close();
  if (!LibraryStillLoaded(engineLibrary_)) {
    LogError("smoke-cad", "libdrafcore.so was unloaded by closing the project (pin missing)");
    return End(false);
  }
  LogInfo("[smoke-cad] libdrafcore.so still loaded after close");
  std::string error;
  if (!shell.session.Open(folder, &error)) {
    LogError("smoke-cad", "reopen failed: %s", error.c_str());
    return End(false);
  }
  const int count = CountOnDisk(shell);
  const std::string engine = shell.project ? shell.project->manifest.engine : std::string();
  LogInfo("[smoke-cad] reopened, engine=%s, drawable entities=%d", engine.c_str(), count);
  // The count must be above zero as well as equal: two failed reads would both give -1 and would
  // otherwise agree.
  if (!(entitiesOnDisk_ > 0 && count == entitiesOnDisk_ && engine == "Lumetra")) {
    LogInfo("[smoke-cad] FAIL at reopen");
    return End(false);
  }
  const bool unchanged = ReadBytes(folder / "stereo-project.json") == kStereoProjectFixture;
  LogInfo("[smoke-cad] stereo-project.json after save and reopen: %s", unchanged ? "unchanged" : "CHANGED");
  if (!unchanged) {
    LogInfo("[smoke-cad] FAIL at stereo-project.json");
    return End(false);
  }
  NextPhase(3);
  return false;
}

bool SmokeCadScenario::Phase3(AppShell& shell, int offset) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  if (!view || !view->IsOpen()) {
    LogError("smoke-cad", "the reopened project has no open drawing: %s", shell.drawingWindows.DrawingError().c_str());
    return End(false);
  }
  // PostKey needs the index that the window backend registered for Escape, not the code 27 sent to
  // the view.
  const int escape = ImGui::GetIO().KeyMap[ImGuiKey_Escape];
  switch (offset) {
    case 3:
      shell.drawingWindows.cadCommands.SubmitLine("l");
      break;
    case 5:
      shell.drawingWindows.cadCommands.SubmitLine("10,10");
      break;
    case 7:
      shell.drawingWindows.cadCommands.SubmitLine("50,30");
      // Focus is asked for three calls before F3, so that the key arrives while the command line
      // has the keyboard.
      shell.drawingWindows.commandLineWindow.RequestFocus();
      break;
    case 10:
      // The state before the key is kept, because the test looks for a change and works whether
      // snap starts on or off.
      rememberedSnap_ = view->IsSnapOn();
      PostKey(GLFW_KEY_F3, true);
      break;
    case 11:
      PostKey(GLFW_KEY_F3, false);
      break;
    case 13: {
      const bool snap = view->IsSnapOn();
      // Two things must hold: snap has flipped, and LINE is still running, so the key reached the
      // toggle without ending the command. The second press then has to restore the first state.
      const bool pass = snap != rememberedSnap_ && view->HasActiveTool();
      LogInfo("[smoke-cad] F3 during LINE, keyboard on the command line %d: snap %d -> %d: %s",
              shell.drawingWindows.commandLineWindow.WasActive() ? 1 : 0, rememberedSnap_ ? 1 : 0, snap ? 1 : 0, pass ? "PASS" : "FAIL");
      if (!pass) {
        LogInfo("[smoke-cad] FAIL at F3 on the command line");
        return End(false);
      }
      PostKey(GLFW_KEY_F3, true);
      break;
    }
    case 14:
      PostKey(GLFW_KEY_F3, false);
      break;
    case 16: {
      const bool snap = view->IsSnapOn();
      const bool pass = snap == rememberedSnap_;
      LogInfo("[smoke-cad] F3 again: snap back to %d: %s", snap ? 1 : 0, pass ? "PASS" : "FAIL");
      if (!pass) {
        LogInfo("[smoke-cad] FAIL at F3 on the command line");
        return End(false);
      }
      shell.drawingWindows.commandLineWindow.RequestFocus();
      break;
    }
    case 18:
      PostKey(escape, true);
      break;
    case 19:
      PostKey(escape, false);
      break;
    case 21: {
      const bool running = view->HasActiveTool();
      LogInfo("[smoke-cad] one Esc on the command line: the command %s: %s", running ? "STILL RUNNING" : "ended",
              running ? "FAIL" : "PASS");
      if (running) {
        LogInfo("[smoke-cad] FAIL at Esc on the command line");
        return End(false);
      }
      break;
    }
    case 23:
      view->SendKey(kVirtualEscape, true);
      view->SendKey(kVirtualEscape, false);
      break;
    case 25: {
      bool prompt = false;
      for (const std::string& line : shell.drawingWindows.cadLine.history) {
        // A prompt is taken to be a non-empty line that neither starts with '>' nor contains '?'.
        // So "> l" does not count, while "First point" would.
        if (!line.empty() && line[0] != '>' && line.find('?') == std::string::npos) prompt = true;
      }
      std::string error;
      if (!shell.session.Save(&error)) {
        LogError("smoke-cad", "save after typed line failed: %s", error.c_str());
        return End(false);
      }
      const int before = entitiesOnDisk_;
      const int after = CountOnDisk(shell);
      LogInfo("[smoke-cad] typed LINE 10,10 50,30: entities %d -> %d, tool prompt shown=%s", before, after,
              prompt ? "yes" : "no");
      // The typed line must add exactly one entity to the saved file: from 1 to 2 passes, while 1
      // to 1 or 1 to 3 fails. The new count becomes the base for later phases.
      if (after != before + 1 || !prompt) {
        LogInfo("[smoke-cad] FAIL at the command line");
        return End(false);
      }
      entitiesOnDisk_ = after;
      NextPhase(4);
      break;
    }
    default:
      break;
  }
  return false;
}

bool SmokeCadScenario::Phase4(AppShell& shell, int offset) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  if (!view || !view->IsOpen()) {
    LogError("smoke-cad", "the project has no open drawing: %s", shell.drawingWindows.DrawingError().c_str());
    return End(false);
  }
  switch (offset) {
    case 2:
      if (!view->Api() || !view->Api()->CadSetDispZ) {
        LogError("smoke-cad", "cad-eye: no CadSetDispZ");
        return End(false);
      }
      // Set before LINE starts, so both typed points, which carry only two coordinates, are
      // entered with this value in force.
      view->Api()->CadSetDispZ(view->Drawing(), 5.0);
      shell.drawingWindows.cadCommands.SubmitLine("l");
      break;
    case 4:
      shell.drawingWindows.cadCommands.SubmitLine("100,100");
      break;
    case 6:
      shell.drawingWindows.cadCommands.SubmitLine("300,180");
      break;
    case 8:
      view->SendKey(kVirtualEscape, true);
      view->SendKey(kVirtualEscape, false);
      break;
    case 10: {
      // Runs once the line is finished. The save and the new count come only after it passes, so
      // entitiesOnDisk_ again matches the file when the next phase begins.
      if (!CadEyeSyntheticPairCheck(shell)) return End(false);
      std::string error;
      if (!shell.session.Save(&error)) {
        LogError("smoke-cad", "save after the eye check failed: %s", error.c_str());
        return End(false);
      }
      entitiesOnDisk_ = CountOnDisk(shell);
      NextPhase(5);
      break;
    }
    default:
      break;
  }
  return false;
}

}  // namespace lumetra::selftest
