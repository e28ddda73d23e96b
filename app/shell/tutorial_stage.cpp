// The CAD tutorial in the shell: the records the tutorial sees the program
// through, the stage it plays on (a layer of its own, the operator's layers
// hidden, a plan 80 drawing units wide), what is put back at the end, and the
// frame step, windows and keys.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/cad_layers.h"
#include "app/cadhost/panels/command_rivev.h"
#include "app/cadhost/panels/snap_bar.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/cadhost/tools/parallel_tool.h"
#include "app/cadhost/tutorial_verify_dump.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"

#include "base/private_folder.h"
namespace lumetra {

namespace {

constexpr const char* kTutorialLayer = "QV3D_TUTORIAL";

// The engine's key codes (virtual keys), not the window system's.
constexpr int kKeyEnter = 13, kKeyEscape = 27;

int TutorialKeyCode(const std::string& name) {
  if (name == "enter" || name == "return") return kKeyEnter;
  if (name == "escape" || name == "esc") return kKeyEscape;
  if (name == "space") return 32;
  if (name == "backspace") return 8;
  if (name == "tab") return 9;
  return 0;
}

float ScaleOr1(float s) { return s > 0 ? s : 1.0f; }

// The photograph of the drawing: <private temporary folder>/Lumetra/tutorial/start_<process id>.vec;
// empty when that folder cannot be had.
std::filesystem::path TutorialSnapshotFile() {
  const lumetra::base::Result<std::filesystem::path> folder = lumetra::base::PrivateTempFolder("Lumetra/tutorial");
  if (!folder) {
    LogError("tutorial", "snapshot folder: %s", folder.message().c_str());
    return {};
  }
  return *folder / ("start_" + std::to_string(static_cast<long>(::getpid())) + ".vec");
}

void* FindTutorialLayer(const DrafcoreApi& api, void* d) {
  if (!api.CadGetFirstLayer || !api.CadGetNextLayer || !api.CadLayerGetName) return nullptr;
  int steps = 0;
  for (void* l = api.CadGetFirstLayer(d); l && steps < 100000; l = api.CadGetNextLayer(d, l), ++steps) {
    if (api.CadLayerGetDeleted && api.CadLayerGetDeleted(l)) continue;
    char name[256] = {};
    api.CadLayerGetName(l, name);
    name[255] = '\0';
    if (std::string(name) == kTutorialLayer) return l;
  }
  return nullptr;
}

}  // namespace

bool AppShell::TutorialPlanToPixel(double x, double y, int& column, int& row) const {
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  if (!view || !view->GetPaintedRect(xmin, ymin, xmax, ymax) || !(xmin < xmax) || !(ymin < ymax)) return false;
  const int W = drawingPanel.canvasWidth, H = drawingPanel.canvasHeight;
  if (W < 1 || H < 1) return false;
  const double wx = x + tutorialSceneCentre[0], wy = y + tutorialSceneCentre[1];
  column = static_cast<int>(std::lround(W * (wx - xmin) / (xmax - xmin)));
  row = static_cast<int>(std::lround(H * (ymax - wy) / (ymax - ymin)));
  return column >= 0 && column < W && row >= 0 && row < H;
}

qv3d::ui::CadTutorialPlayerHost AppShell::MakeTutorialPlayerHost() {
  qv3d::ui::CadTutorialPlayerHost h;
  h.submitLine = [this](const std::string& line) {
    if (DrawingReady()) SubmitCadLine(line);
  };
  h.sendKey = [this](const std::string& name) {
    const int code = TutorialKeyCode(name);
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    if (!code || !view) {
      LogInfo("[tutorial] key %s not sent", name.c_str());
      return;
    }
    // Esc goes to a waiting host tool first; the engine hears it only when no
    // host tool took it.
    if (code == kKeyEscape && cadtools::CancelHostTool(HostEnv())) return;
    if (code == kKeyEnter && view->HasActiveTool()) {
      SubmitCadLine("");
      return;
    }
    view->SendKey(code, true);
    view->SendKey(code, false);
  };
  h.mouseMove = [this](double x, double y) {
    if (auto* view = CadView()) view->SendMouseMove(x, y);
  };
  h.mouseButton = [this](int button, bool pressed, double x, double y) {
    qv3d::cadviews::MainMonoWcsView* view = ProjectOpen() && DrawingReady() ? CadView() : nullptr;
    if (!view) return;
    // A program tool waiting for its point takes the left button; the release
    // of a press it took is its own too, even when the press ended the tool,
    // so that the engine never hears a release without its press.
    if (button == 0) {
      const cadtools::HostToolEnv env = HostEnv();
      const bool taken = pressed ? cadtools::IsHostToolActive(env) && cadtools::ParallelClick(env, 0, true)
                                 : cadtools::ParallelClick(env, 0, false);
      if (taken) return;
    }
    view->SendMouseButton(button, pressed, x, y);
  };
  h.setSnap = [this](bool on) {
    if (auto* view = CadView()) view->SetSnapOn(on);
  };
  h.log = [](const std::string& text) { LogInfo("%s", text.c_str()); };
  return h;
}

qv3d::ui::CadTutorialHost AppShell::MakeTutorialHost() {
  qv3d::ui::CadTutorialHost h;
  h.ready = DrawingReady() && (TutorialPlayer::IsActive() || (!modalJob && !view3dOn));
  h.resultPause = tutorialResultPause;
  h.speed = &settings.tutorialSpeed;
  h.keepSpeed = [this](float s) {
    if (tutorialSettingsSnapshot) tutorialSettingsSnapshot->tutorialSpeed = s;
  };
  const ImVec2 scale = ImGui::GetCurrentContext() ? ImGui::GetIO().DisplayFramebufferScale : ImVec2(1, 1);
  h.planValid = drawingPanel.canvasWidth >= 1 && drawingPanel.canvasHeight >= 1;
  h.planLeft = drawingPanel.canvasLeft;
  h.planTop = drawingPanel.canvasTop;
  h.planWidth = drawingPanel.canvasWidth / ScaleOr1(scale.x);
  h.planHeight = drawingPanel.canvasHeight / ScaleOr1(scale.y);
  h.loadScene = [this](const std::string& text) {
    tutorialRunner.Load(text);
    return true;
  };
  h.stopScene = [this] { tutorialRunner.Stop(MakeTutorialPlayerHost()); };
  h.pauseScene = [this](bool p) { tutorialRunner.SetPaused(MakeTutorialPlayerHost(), p); };
  h.scenePaused = [this] { return tutorialRunner.running && tutorialRunner.paused; };
  h.setSceneSpeed = [this](double s) { tutorialRunner.playbackSpeed = std::clamp(s, 0.25, 4.0); };
  h.sceneFinished = [this] { return tutorialRunner.finished; };
  h.sceneCaption = [this] { return tutorialRunner.caption; };
  h.pointer = [this, scale](double& x, double& y, bool& pressed) {
    if (!tutorialRunner.CursorState(x, y, pressed)) return false;
    x = x / ScaleOr1(scale.x) + drawingPanel.canvasLeft;
    y = y / ScaleOr1(scale.y) + drawingPanel.canvasTop;
    return true;
  };
  h.planToPixel = [this](double x, double y, int& px, int& py) { return TutorialPlanToPixel(x, y, px, py); };

  // The stage: what is photographed at the start and put back at the end.
  h.takeSnapshot = [this](std::string& reason) {
    qv3d::cadviews::MainMonoWcsView* view = DrawingReady() ? CadView() : nullptr;
    if (view && view->HasActiveTool()) RunCadCommand(911, "Reset");
    cadtools::ResetToolState();
    // The photograph of the drawing; the project's own file is never written.
    tutorialSnapshotPath = TutorialSnapshotFile();
    if (tutorialSnapshotPath.empty()) {
      reason = "no private temporary folder for the snapshot";
      return false;
    }
    if (!session.SaveTutorialSnapshot(tutorialSnapshotPath, &tutorialSnapshotDirty, &reason)) return false;
    if (!view) view = CadView();
    tutorialSettingsSnapshot = settings;
    tutorialLayoutsSnapshot = cadUiLayouts;
    tutorialViewSaved =
        view && view->GetViewRect(tutorialView[0], tutorialView[1], tutorialView[2], tutorialView[3]);
    tutorialHiddenLayers.clear();
    tutorialScenePrepared = false;
    tutorialFrameCounter = 0;
    return true;
  };
  h.prepareScene = [this] {
    if (tutorialFrameCounter >= 1) {
      --tutorialFrameCounter;
      return false;
    }
    if (tutorialScenePrepared) return true;
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    if (!view) return false;
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    if (view->GetPaintedRect(xmin, ymin, xmax, ymax) && xmin < xmax && ymin < ymax) {
      tutorialSceneCentre[0] = 0.5 * (xmin + xmax);
      tutorialSceneCentre[1] = 0.5 * (ymin + ymax);
    }
    tutorialSceneCentre[2] = 0;
    const double aspect = drawingPanel.canvasWidth < 1
                              ? 0.6
                              : static_cast<double>(drawingPanel.canvasHeight) / drawingPanel.canvasWidth;
    const double x = tutorialSceneCentre[0], y = tutorialSceneCentre[1];
    view->SetViewRect(x - 40, y - 40 * aspect, x + 40, y + 40 * aspect);
    const DrafcoreApi& api = *view->Api();
    void* d = view->Drawing();
    if (void* layer = FindTutorialLayer(api, d)) {
      if (api.CadSetCurLayer) api.CadSetCurLayer(d, layer);
    } else if (api.CadAddLayer) {
      if (void* made = api.CadAddLayer(d, kTutorialLayer, 2, 0, -1); made && api.CadSetCurLayer) api.CadSetCurLayer(d, made);
    }
    const CadDrawingRef ref = MakeCadDrawingRef([this] { return CadView(); });
    for (const CadLayerState& layer : CadUsedLayerStates(ref)) {
      if (layer.name == kTutorialLayer || !layer.visible) continue;
      SetCadLayerVisibleByName(ref, layer.name, false);
      tutorialHiddenLayers.push_back(layer.name);
    }
    view->ExecuteCommand(912);
    view->RequestRepaint();
    tutorialFrameCounter = 15;
    tutorialScenePrepared = true;
    return false;
  };
  h.clearScene = [this] {
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    if (!view) return;
    RunCadCommand(911, "Reset");
    const DrafcoreApi& api = *view->Api();
    void* d = view->Drawing();
    if (api.CadSelClear) api.CadSelClear(d);
    void* layer = FindTutorialLayer(api, d);
    if (layer && api.CadLayerGetID && api.CadGetFirstEntity && api.CadGetNextEntity && api.CadEntityGetLayerID &&
        api.CadEntityErase) {
      const uint32_t id = api.CadLayerGetID(layer);
      std::vector<void*> doomed;
      for (void* e = api.CadGetFirstEntity(d); e; e = api.CadGetNextEntity(d, e)) {
        if (api.CadEntityGetLayerID(e) != id) continue;
        if (api.CadEntityGetDeleted && api.CadEntityGetDeleted(e)) continue;
        doomed.push_back(e);
      }
      for (void* e : doomed) api.CadEntityErase(e, 1);
      if (!doomed.empty()) view->ExecuteCommand(912);
    }
    view->RequestRepaint();
  };
  h.restore = [this] {
    if (tutorialSettingsSnapshot) settings = *tutorialSettingsSnapshot;
    if (tutorialLayoutsSnapshot) cadUiLayouts = *tutorialLayoutsSnapshot;
    // The drawing comes back from its photograph, the operator's layers with it.
    std::string error;
    if (!session.RestoreTutorialSnapshot(tutorialSnapshotPath, tutorialSnapshotDirty, &error)) {
      LogError("tutorial", "restore: %s", error.c_str());
      ShowError(Translate("tutorial.err_restore"));
      // Whatever drawing is open now shows the layers the tutorial hid.
      if (DrawingReady()) {
        const CadDrawingRef ref = MakeCadDrawingRef([this] { return CadView(); });
        for (const std::string& name : tutorialHiddenLayers) SetCadLayerVisibleByName(ref, name, true);
      }
    }
    tutorialHiddenLayers.clear();
    if (DrawingReady()) {
      if (qv3d::cadviews::MainMonoWcsView* view = CadView()) RestoreSnapAndPointStyle(*view, settings);
    }
    tutorialFrameCounter = 0;
  };
  h.restoreSettled = [this] { return DrawingReady() ? ++tutorialFrameCounter > 5 : true; };
  h.ended = [this] {
    if (tutorialViewSaved && DrawingReady()) {
      if (auto* view = CadView()) view->SetViewRect(tutorialView[0], tutorialView[1], tutorialView[2], tutorialView[3]);
    }
    if (!tutorialSnapshotPath.empty()) {
      std::error_code ec;
      std::filesystem::remove(tutorialSnapshotPath, ec);
    }
    tutorialSettingsSnapshot.reset();
    tutorialLayoutsSnapshot.reset();
    SaveSettings("tutorial ended (its speed kept)");
    // What waited for the tutorial to end runs once, now.
    if (std::function<void()> then = std::move(tutorialContinuation)) {
      tutorialContinuation = nullptr;
      then();
    }
  };
  if (!tutorialVerifyFolder.empty()) {
    h.verifyScene = [this](int scene, const std::string& name) {
      qv3d::cadviews::MainMonoWcsView* view = CadView();
      if (!view) return;
      std::error_code ec;
      std::filesystem::create_directories(tutorialVerifyFolder / "tutverify", ec);
      std::string text;
      if (!DumpDrawingForVerify(*view->Api(), view->Drawing(), VerifyFrame{}, tutorialVerifyFolder / "tutverify" / name,
                                1000000, kTutorialLayer, text)) {
        LogError("tutorial", "verify scene %d: %s", scene, text.c_str());
        return;
      }
      char line[256];
      std::snprintf(line, sizeof line, "[tutorial] verify scene %d %s stage=%.6f,%.6f,%.6f", scene, text.c_str(),
                    tutorialSceneCentre[0], tutorialSceneCentre[1], tutorialSceneCentre[2]);
      LogInfo("%s", line);
      std::ofstream(tutorialVerifyFolder / "verify_log.txt", std::ios::app) << line << "\n";
    };
  }
  h.log = [](const std::string& text) { LogInfo("%s", text.c_str()); };
  h.setStatus = [this](const std::string& text) {
    SetStatus(text);
    CadMessage(text);
  };
  return h;
}

void AppShell::OpenTutorial() {
  // The scenes' dialog values go to the profile the CAD dialogs read.
  SetTutorialDialogValues([] { return std::filesystem::path(qv3d::app::CadCommandProfilePath()); },
                          [](const std::string& key, const std::string& value) {
                            qv3d::app::CadRivevValue field;
                            field.section = "QV3D Dialog";
                            field.key = key.c_str();
                            qv3d::app::WriteCadDialogValue(qv3d::app::CadRivevHost{}, field, value);
                          });
  TutorialPlayer::Begin(MakeTutorialHost());
}

void AppShell::StepTutorial(double deltaSeconds) {
  if (!TutorialPlayer::IsActive() && !TutorialPlayer::IsStartDialogOpen()) return;
  TutorialPlayer::Update(MakeTutorialHost());
  if (tutorialRunner.running) tutorialRunner.Tick(MakeTutorialPlayerHost(), std::max(0.0, deltaSeconds));
}

void AppShell::DrawTutorialWindow() {
  if (TutorialPlayer::IsActive() || TutorialPlayer::IsStartDialogOpen()) TutorialPlayer::Draw(MakeTutorialHost());
}

bool AppShell::TutorialOwnsInput() const {
  return TutorialPlayer::IsActive() && !(tutorialRunner.running && tutorialRunner.paused);
}

void AppShell::EndTutorialThen(std::function<void()> then) {
  tutorialContinuation = std::move(then);
  TutorialPlayer::Cancel(MakeTutorialHost());
}

void AppShell::PauseTutorialOnClick() { TutorialPlayer::Control(MakeTutorialHost(), 0); }

bool AppShell::HandleTutorialKeys() {
  if (!TutorialPlayer::IsActive()) return false;
  struct {
    int key;
    int command;
  } const keys[] = {{GLFW_KEY_SPACE, 1},  {GLFW_KEY_RIGHT, 2}, {GLFW_KEY_LEFT, 3},    {GLFW_KEY_ESCAPE, 4},
                    {GLFW_KEY_KP_ADD, 5}, {GLFW_KEY_EQUAL, 5}, {GLFW_KEY_KP_SUBTRACT, 6}, {GLFW_KEY_MINUS, 6}};
  bool handled = false;
  for (const auto& k : keys) {
    if (!ImGui::IsKeyPressed(k.key, false)) continue;
    TutorialPlayer::Control(MakeTutorialHost(), k.command);
    handled = true;
  }
  return handled || !(tutorialRunner.running && tutorialRunner.paused);
}

}  // namespace lumetra
