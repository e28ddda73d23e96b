/*
 * Connects the tutorial's controller and its script player to the running program through two
 * records of callbacks, built afresh for each use. The player's record turns script steps into
 * command lines, keys and mouse events; the controller's record prepares the drawing, clears it
 * and puts it back. takeSnapshot has to come before prepareScene, because it copies the state that
 * prepareScene changes, and restore before ended, because ended drops those copies and deletes the
 * snapshot file. Each frame Step updates the controller and then ticks the script, while
 * prepareScene and restoreSettled count their waiting calls in the shared frameCounter_.
 */
#include "app/shell/tutorial_stage.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "app/cadhost/engine_text.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_entity_windows.h"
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
#include "project/session.h"

#include "base/private_folder.h"
namespace lumetra {

namespace {

// The name is the only link between a scene and its entities: clearScene erases what lies on this
// layer, prepareScene leaves it out when hiding layers, and the verification dump is given it too.
constexpr const char* kTutorialLayer = "QV3D_TUTORIAL";

// The engine's key codes (virtual keys), not the window system's.
constexpr int kKeyEnter = 13, kKeyEscape = 27;

// Matches lower-case names exactly, so "Enter" is unknown. An unknown name gives 0, which sendKey
// takes as "send nothing".
int TutorialKeyCode(const std::string& name) {
  if (name == "enter" || name == "return") return kKeyEnter;
  if (name == "escape" || name == "esc") return kKeyEscape;
  if (name == "space") return 32;
  if (name == "backspace") return 8;
  if (name == "tab") return 9;
  return 0;
}

// A scale of zero or below counts as 1, so that the divisions by it in MakeHost cannot divide by
// zero.
float ScaleOr1(float s) { return s > 0 ? s : 1.0f; }

// The photograph of the drawing: <private temporary folder>/Lumetra/tutorial/start_<process id>.vec;
// empty when that folder cannot be had.
std::filesystem::path TutorialSnapshotFile() {
  // The process id in the file name keeps two running copies of the program from overwriting each
  // other's snapshot.
  const lumetra::base::Result<std::filesystem::path> folder = lumetra::base::PrivateTempFolder("Lumetra/tutorial");
  if (!folder) {
    LogError("tutorial", "snapshot folder: %s", folder.message().c_str());
    return {};
  }
  return *folder / ("start_" + std::to_string(static_cast<long>(::getpid())) + ".vec");
}

// Gives null both when the layer does not exist and when the engine lacks a call needed to walk
// the layers. Deleted layers are passed over, so a deleted one of the same name does not stop
// prepareScene from adding a new one.
CadLayer FindTutorialLayer(const DrafcoreApi& api, CadDwg d) {
  if (!api.CadGetFirstLayer || !api.CadGetNextLayer || !api.CadLayerGetName) return nullptr;
  // The count ends the walk even if the engine's layer list should loop back on itself.
  int steps = 0;
  for (CadLayer l = api.CadGetFirstLayer(d); l && steps < 100000; l = api.CadGetNextLayer(d, l), ++steps) {
    if (api.CadLayerGetDeleted && api.CadLayerGetDeleted(l)) continue;
    if (cadhost::EngineLayerName(api, l) == kTutorialLayer) return l;
  }
  return nullptr;
}

}  // namespace

// The records made below capture this stage by pointer, so they hold only while it lives at the
// same address.
TutorialStage::TutorialStage(Host host) : host_(std::move(host)) {}

// Takes a point relative to the scene's centre and gives its framebuffer pixel, with rows counted
// downwards. With a canvas of 800 by 600, a painted area from -40 to 40 across and -30 to 30 up,
// and the centre at 0, the point (10, 15) gives column 800 * 50 / 80 = 500 and row 600 * 15 / 60 =
// 150. False means no pixel: no view, an empty area or canvas, or a point outside; column and row
// are then not to be used.
bool TutorialStage::PlanToPixel(double x, double y, int& column, int& row) const {
  qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  if (!view || !view->GetPaintedRect(xmin, ymin, xmax, ymax) || !(xmin < xmax) || !(ymin < ymax)) return false;
  const PlanCanvas canvas = host_.planCanvas();
  const int W = canvas.width, H = canvas.height;
  if (W < 1 || H < 1) return false;
  const double wx = x + sceneCentre_[0], wy = y + sceneCentre_[1];
  // Tested before rounding: a point far off (or not a number) would overflow
  // the rounding and come back as a pixel on the view's edge.
  const double cx = W * (wx - xmin) / (xmax - xmin), cy = H * (ymax - wy) / (ymax - ymin);
  // The half-pixel margins match the rounding: -0.4 still rounds to column 0, and 799.4 to 799 on
  // a canvas 800 wide. Written as a negated "inside" test so that a value that is not a number,
  // which fails each comparison, is refused as well.
  if (!(cx > -0.5 && cx < W - 0.5 && cy > -0.5 && cy < H - 0.5)) return false;
  column = static_cast<int>(std::lround(cx));
  row = static_cast<int>(std::lround(cy));
  return column >= 0 && column < W && row >= 0 && row < H;
}

qv3d::ui::CadTutorialPlayerHost TutorialStage::MakePlayerHost() {
  qv3d::ui::CadTutorialPlayerHost h;
  h.submitLine = [this](const std::string& line) {
    // A line is dropped without a message when no drawing is ready.
    if (DrawingReady()) host_.submitLine(line);
  };
  h.sendKey = [this](const std::string& name) {
    const int code = TutorialKeyCode(name);
    qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
    if (!code || !view) {
      LogInfo("[tutorial] key %s not sent", name.c_str());
      return;
    }
    // Esc goes to a waiting host tool first; the engine hears it only when no
    // host tool took it.
    if (code == kKeyEscape && cadtools::CancelHostTool(host_.hostEnv())) return;
    // While a command is running in the view, Enter goes in as an empty command line instead of a
    // key press.
    if (code == kKeyEnter && view->HasActiveTool()) {
      host_.submitLine("");
      return;
    }
    // One key step of a script is a full press and release, so that no key stays down in the
    // engine.
    view->SendKey(code, true);
    view->SendKey(code, false);
  };
  h.mouseMove = [this](double x, double y) {
    if (auto* view = host_.cadView()) view->SendMouseMove(x, y);
  };
  h.mouseButton = [this](int button, bool pressed, double x, double y) {
    qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
    if (!view) return;
    // A program tool waiting for its point takes the left button; the release
    // of a press it took is its own too, even when the press ended the tool,
    // so that the engine never hears a release without its press.
    if (button == 0) {
      const cadtools::HostToolEnv env = host_.hostEnv();
      // Only a press asks whether a host tool is active. The release is offered without that
      // check, because the press may already have ended the tool.
      const bool taken = pressed ? cadtools::IsHostToolActive(env) && cadtools::ParallelClick(env, 0, true)
                                 : cadtools::ParallelClick(env, 0, false);
      if (taken) return;
    }
    view->SendMouseButton(button, pressed, x, y);
  };
  h.setSnap = [this](bool on) {
    if (auto* view = host_.cadView()) view->SetSnapOn(on);
  };
  h.log = [](const std::string& text) { LogInfo("%s", text.c_str()); };
  return h;
}

qv3d::ui::CadTutorialHost TutorialStage::MakeHost() {
  qv3d::ui::CadTutorialHost h;
  // A busy program only blocks the start: once the tutorial is active, busy() is no longer asked,
  // but the drawing must still be there.
  h.ready = DrawingReady() && (TutorialPlayer::IsActive() || !host_.busy());
  h.resultPause = resultPause_;
  // Points into the live settings, so a change of speed acts at once; restore would undo it, which
  // is why keepSpeed exists.
  h.speed = &host_.settings->tutorialSpeed;
  h.keepSpeed = [this](float s) {
    // Writes the speed into the saved copy, so that when restore puts the old settings back, the
    // chosen speed survives and ended saves it.
    if (settingsSnapshot_) settingsSnapshot_->tutorialSpeed = s;
  };
  const ImVec2 scale = ImGui::GetCurrentContext() ? ImGui::GetIO().DisplayFramebufferScale : ImVec2(1, 1);
  const PlanCanvas canvas = host_.planCanvas();
  h.planValid = canvas.width >= 1 && canvas.height >= 1;
  h.planLeft = canvas.left;
  h.planTop = canvas.top;
  // The canvas is measured in framebuffer pixels and the controller's windows in screen units:
  // 1600 pixels at a scale of 2 make a width of 800.
  h.planWidth = canvas.width / ScaleOr1(scale.x);
  h.planHeight = canvas.height / ScaleOr1(scale.y);
  h.loadScene = [this](const std::string& text) {
    runner_.Load(text);
    return true;
  };
  h.stopScene = [this] { runner_.Stop(MakePlayerHost()); };
  h.pauseScene = [this](bool p) { runner_.SetPaused(MakePlayerHost(), p); };
  h.scenePaused = [this] { return runner_.Paused(); };
  h.setSceneSpeed = [this](double s) { runner_.playbackSpeed = std::clamp(s, 0.25, 4.0); };
  h.sceneFinished = [this] { return runner_.finished; };
  h.sceneCaption = [this] { return runner_.caption; };
  // Turns the script's cursor from canvas pixels into a screen position: x = 300 at a scale of 2
  // on a canvas starting at 50 gives 200. The canvas is asked for again here, while the scale is
  // the one captured when the record was made.
  h.pointer = [this, scale](double& x, double& y, bool& pressed) {
    if (!runner_.CursorState(x, y, pressed)) return false;
    const PlanCanvas canvas = host_.planCanvas();
    x = x / ScaleOr1(scale.x) + canvas.left;
    y = y / ScaleOr1(scale.y) + canvas.top;
    return true;
  };
  h.planToPixel = [this](double x, double y, int& px, int& py) { return PlanToPixel(x, y, px, py); };

  // The stage: what is photographed at the start and put back at the end.
  h.takeSnapshot = [this](std::string& reason) {
    qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
    // A running command is reset before the drawing is saved, so that the snapshot does not catch
    // it halfway.
    if (view && view->HasActiveTool()) host_.runCadCommand(911, "Reset");
    cadtools::ResetToolState();
    // The photograph of the drawing; the project's own file is never written.
    snapshotPath_ = TutorialSnapshotFile();
    if (snapshotPath_.empty()) {
      reason = "no private temporary folder for the snapshot";
      return false;
    }
    // On failure the function leaves before the settings, layouts and view are copied. The dirty
    // flag is kept beside the path because ReopenDrawingFromSnapshot is given both.
    if (!host_.session->SaveDrawingSnapshot(snapshotPath_, &snapshotDirty_, &reason)) return false;
    if (!view) view = host_.cadView();
    settingsSnapshot_ = *host_.settings;
    layoutsSnapshot_ = *host_.layouts;
    toolSettingsSnapshot_ = cadtools::ToolSettings();
    viewSaved_ =
        view && view->GetViewRect(view_[0], view_[1], view_[2], view_[3]);
    hiddenLayers_.clear();
    scenePrepared_ = false;
    frameCounter_ = 0;
    return true;
  };
  // Called repeatedly until it gives true. The first call with a view sets the stage and gives
  // false, the next 15 count frameCounter_ down from 15 to 0, and the one after that gives true.
  // Later calls give true at once, since only takeSnapshot clears scenePrepared_; the set-up thus
  // runs once per snapshot, not once per scene.
  h.prepareScene = [this] {
    if (frameCounter_ >= 1) {
      --frameCounter_;
      return false;
    }
    if (scenePrepared_) return true;
    qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
    if (!view) return false;
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    // The scenes are placed around the middle of what the operator sees. Without a usable painted
    // area the centre keeps its earlier value.
    if (view->GetPaintedRect(xmin, ymin, xmax, ymax) && xmin < xmax && ymin < ymax) {
      sceneCentre_[0] = 0.5 * (xmin + xmax);
      sceneCentre_[1] = 0.5 * (ymin + ymax);
    }
    sceneCentre_[2] = 0;
    // The height comes from the point under the cursor, and is 0 when that is not known.
    if (host_.cursorPoint) {
      if (const auto cursor = host_.cursorPoint()) sceneCentre_[2] = (*cursor)[2];
    }
    const PlanCanvas canvas = host_.planCanvas();
    // Keeps the canvas's proportions: 1000 by 500 pixels give 0.5, so the view spans 40 units to
    // each side and 20 up and down. A canvas without width uses 0.6.
    const double aspect = canvas.width < 1 ? 0.6 : static_cast<double>(canvas.height) / canvas.width;
    const double x = sceneCentre_[0], y = sceneCentre_[1];
    view->SetViewRect(x - 40, y - 40 * aspect, x + 40, y + 40 * aspect);
    const DrafcoreApi& api = *view->Api();
    CadDwg d = view->Drawing();
    // A tutorial layer already in the drawing is reused and made current; otherwise one is added,
    // so that what the scenes draw lands where clearScene looks for it.
    if (CadLayer layer = FindTutorialLayer(api, d)) {
      if (api.CadSetCurLayer) api.CadSetCurLayer(d, layer);
    } else if (api.CadAddLayer) {
      if (CadLayer made = api.CadAddLayer(d, kTutorialLayer, 2, 0, -1); made && api.CadSetCurLayer) api.CadSetCurLayer(d, made);
    }
    const CadDrawingRef ref = MakeCadDrawingRef([this] { return host_.cadView(); });
    for (const CadLayerState& layer : CadUsedLayerStates(ref)) {
      // Only layers that were visible are hidden and noted, so the fallback in restore does not
      // show layers the operator had hidden.
      if (layer.name == kTutorialLayer || !layer.visible) continue;
      SetCadLayerVisibleByName(ref, layer.name, false);
      hiddenLayers_.push_back(layer.name);
    }
    view->ExecuteCommand(912);
    view->RequestRepaint();
    // The floating toolbars and the entity windows would cover the examples;
    // the restore at the end brings the toolbars back.
    if (host_.layouts) {
      host_.layouts->circleToolbar = false;
      host_.layouts->arcToolbar = false;
      host_.layouts->dimensionToolbar = false;
      host_.layouts->flowToolbar = false;
    }
    qv3d::app::EntityWindows().propertiesOpen = false;
    qv3d::app::EntityWindows().verticesOpen = false;
    frameCounter_ = 15;
    scenePrepared_ = true;
    return false;
  };
  h.clearScene = [this] {
    qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
    if (!view) return;
    // Ends any command first, so that it does not go on working with entities that are about to be
    // erased.
    host_.runCadCommand(911, "Reset");
    cadtools::ResetToolState();
    const DrafcoreApi& api = *view->Api();
    CadDwg d = view->Drawing();
    if (api.CadSelClear) api.CadSelClear(d);
    CadLayer layer = FindTutorialLayer(api, d);
    if (layer && api.CadLayerGetID && api.CadGetFirstEntity && api.CadGetNextEntity && api.CadEntityGetLayerID &&
        api.CadEntityErase) {
      const uint32_t id = api.CadLayerGetID(layer);
      // The entities are collected first and erased afterwards, because erasing during the walk
      // could break the step from one entity to the next.
      std::vector<CadEnt> doomed;
      for (CadEnt e = api.CadGetFirstEntity(d); e; e = api.CadGetNextEntity(d, e)) {
        if (api.CadEntityGetLayerID(e) != id) continue;
        if (api.CadEntityGetDeleted && api.CadEntityGetDeleted(e)) continue;
        doomed.push_back(e);
      }
      for (CadEnt e : doomed) api.CadEntityErase(e, 1);
      if (!doomed.empty()) view->ExecuteCommand(912);
    }
    view->RequestRepaint();
  };
  h.restore = [this] {
    // The settings go back before the drawing, because RestoreSnapAndPointStyle below reads them
    // to set up the reopened view. A copy that was not taken leaves the live values alone.
    if (settingsSnapshot_) *host_.settings = *settingsSnapshot_;
    if (layoutsSnapshot_) *host_.layouts = *layoutsSnapshot_;
    if (toolSettingsSnapshot_) cadtools::ToolSettings() = *toolSettingsSnapshot_;
    // The drawing comes back from its photograph, the operator's layers with it.
    std::string error;
    if (!host_.session->ReopenDrawingFromSnapshot(snapshotPath_, snapshotDirty_, &error)) {
      LogError("tutorial", "restore: %s", error.c_str());
      host_.showError(Translate("tutorial.err_restore"));
      // Whatever drawing is open now shows the layers the tutorial hid.
      if (DrawingReady()) {
        const CadDrawingRef ref = MakeCadDrawingRef([this] { return host_.cadView(); });
        for (const std::string& name : hiddenLayers_) SetCadLayerVisibleByName(ref, name, true);
      }
    }
    hiddenLayers_.clear();
    if (DrawingReady()) {
      if (qv3d::cadviews::MainMonoWcsView* view = host_.cadView()) RestoreSnapAndPointStyle(*view, *host_.settings);
    }
    frameCounter_ = 0;
  };
  // Gives the reopened drawing some frames: restore sets the counter to 0, so the sixth call is
  // the first to give true. Without a drawing there is nothing to wait for and the answer is true
  // at once.
  h.restoreSettled = [this] { return DrawingReady() ? ++frameCounter_ > 5 : true; };
  h.ended = [this] {
    // The view is put back only if takeSnapshot could read its rectangle.
    if (viewSaved_ && DrawingReady()) {
      if (auto* view = host_.cadView()) view->SetViewRect(view_[0], view_[1], view_[2], view_[3]);
    }
    if (!snapshotPath_.empty()) {
      std::error_code ec;
      // The error code form keeps a file that is already gone or cannot be deleted from throwing
      // here; the result is ignored.
      std::filesystem::remove(snapshotPath_, ec);
    }
    settingsSnapshot_.reset();
    layoutsSnapshot_.reset();
    toolSettingsSnapshot_.reset();
    // Saved only after restore has put the settings back, so that what is stored is the operator's
    // values plus the kept speed and not the scenes' changes.
    host_.saveSettings("tutorial ended (its speed kept)");
    // What waited for the tutorial to end runs once, now.
    if (std::function<void()> then = std::move(continuation_)) {
      continuation_ = nullptr;
      then();
    }
  };
  // The controller gets this callback only when a verify folder is set; in ordinary use it stays
  // empty.
  if (!verifyFolder_.empty()) {
    h.verifyScene = [this](int scene, const std::string& name) {
      // Without a drawing the scene's listing fails like any other, so that
      // the verification run shows the scene it could not check.
      static const DrafcoreApi kNoEngine{};
      qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
      const DrafcoreApi* api = view ? view->Api() : nullptr;
      std::error_code ec;
      std::filesystem::create_directories(verifyFolder_ / "tutverify", ec);
      std::string text;
      if (!DumpDrawingForVerify(api ? *api : kNoEngine, api ? view->Drawing() : nullptr, VerifyFrame{},
                                verifyFolder_ / "tutverify" / name, 1000000, kTutorialLayer, text)) {
        LogError("tutorial", "verify scene %d: %s", scene, text.c_str());
        return;
      }
      char line[256];
      // The scene's centre is logged with the listing because the scenes are drawn relative to it.
      // A longer line is cut to 255 characters.
      std::snprintf(line, sizeof line, "[tutorial] verify scene %d %s stage=%.6f,%.6f,%.6f", scene, text.c_str(),
                    sceneCentre_[0], sceneCentre_[1], sceneCentre_[2]);
      LogInfo("%s", line);
      // Opened for appending and closed again for each scene, so the lines already written remain
      // if the run stops early.
      std::ofstream(verifyFolder_ / "verify_log.txt", std::ios::app) << line << "\n";
    };
  }
  h.log = [](const std::string& text) { LogInfo("%s", text.c_str()); };
  h.setStatus = [this](const std::string& text) { host_.setStatus(text); };
  return h;
}

void TutorialStage::Open() {
  // The scenes' dialog values go to the profile the CAD dialogs read.
  SetTutorialDialogValues([] { return std::filesystem::path(qv3d::app::CadCommandProfilePath()); },
                          [](const std::string& key, const std::string& value) {
                            qv3d::app::CadRivevValue field;
                            field.section = "QV3D Dialog";
                            field.key = key.c_str();
                            qv3d::app::WriteCadDialogValue(qv3d::app::CadRivevHost{}, field, value);
                          });
  TutorialPlayer::Begin(MakeHost());
}

void TutorialStage::Step(double deltaSeconds) {
  if (!TutorialPlayer::IsActive() && !TutorialPlayer::IsStartDialogOpen()) return;
  // The controller goes first, and running is read after it, so a scene it loads or stops takes
  // effect in the same frame. A negative time step counts as 0, so the script does not run
  // backwards.
  TutorialPlayer::Update(MakeHost());
  if (runner_.running) runner_.Tick(MakePlayerHost(), std::max(0.0, deltaSeconds));
}

void TutorialStage::Draw() {
  if (TutorialPlayer::IsActive() || TutorialPlayer::IsStartDialogOpen()) TutorialPlayer::Draw(MakeHost());
}

// While the script is paused, the operator's input goes to the program again even though the
// tutorial is still active.
bool TutorialStage::OwnsInput() const {
  return TutorialPlayer::IsActive() && !runner_.Paused();
}

void TutorialStage::EndThen(std::function<void()> then) {
  // Stored before the cancel, because cancelling may reach ended at once, and ended is what runs
  // it.
  continuation_ = std::move(then);
  TutorialPlayer::Cancel(MakeHost());
}

void TutorialStage::PauseOnClick() { TutorialPlayer::Control(MakeHost(), 0); }

bool TutorialStage::HandleKeys() {
  if (!TutorialPlayer::IsActive()) return false;
  struct {
    int key;
    int command;
  } const keys[] = {{GLFW_KEY_SPACE, 1},  {GLFW_KEY_RIGHT, 2}, {GLFW_KEY_LEFT, 3},    {GLFW_KEY_ESCAPE, 4},
                    {GLFW_KEY_KP_ADD, 5}, {GLFW_KEY_EQUAL, 5}, {GLFW_KEY_KP_SUBTRACT, 6}, {GLFW_KEY_MINUS, 6}};
  bool handled = false;
  for (const auto& k : keys) {
    // Key repeat is off, so holding a key gives its command once. Keypad and main-row plus and
    // minus share a command.
    if (!ImGui::IsKeyPressed(k.key, false)) continue;
    TutorialPlayer::Control(MakeHost(), k.command);
    handled = true;
  }
  // While the script plays, the tutorial claims the frame's keys even if none matched; while it is
  // paused, only a frame with one of its own keys.
  return handled || !runner_.Paused();
}

}  // namespace lumetra
