// The operator's keys of the application actions: each frame, the action
// whose stored binding was pressed runs what its menu item runs.
#include <imgui.h>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/display/shortcuts_window.h"
#include "app/features/feature_coding.h"
#include "app/foundation/action_registry.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

void AppShell::ActionKeysStep() {
  if (modalJob || !window) return;
  const ImGuiIO& io = ImGui::GetIO();
  const bool drawing = DrawingReady();
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  const auto toggleSnap = [view](uint32_t bit) {
    if (!view || !view->HasSnapApi()) return;
    view->SetSnapMode(view->GetSnapMode() ^ bit);
  };
  struct Row {
    const char* id;
    bool needsDrawing;
    std::function<void()> run;
    // The object snap's key works wherever the keyboard is, the command line included.
    bool whileTyping = false;
  };
  const Row rows[] = {
      {"app.new", false, [this] { RequestNewProject(); }},
      {"app.open", false, [this] { RequestOpenProjectDialog(); }},
      {"app.save", true, [this] { SaveProject(); }},
      {"app.saveAs", true, [this] { RequestSaveProjectAs(); }},
      {"cad.undo", true, [this] { if (CanUndo()) RunCadCommand(301, "Undo"); }},
      {"cad.redo", true, [this] { if (CanRedo()) RunCadCommand(302, "Redo"); }},
      {"snap.toggle", true,
       [this, view] {
         if (!view || !view->HasSnapApi()) return;
         view->SetSnapOn(!view->IsSnapOn());
         settings.snapEnabled = view->IsSnapOn();
       },
       true},
      {"snap.endpoint", true, [&] { toggleSnap(SnapModeBit("snap.endpoint")); }},
      {"snap.midpoint", true, [&] { toggleSnap(SnapModeBit("snap.midpoint")); }},
      {"snap.center", true, [&] { toggleSnap(SnapModeBit("snap.center")); }},
      {"snap.intersection", true, [&] { toggleSnap(SnapModeBit("snap.intersection")); }},
      {"snap.nearest", true, [&] { toggleSnap(SnapModeBit("snap.nearest")); }},
      {"snap.point", true, [&] { toggleSnap(SnapModeBit("snap.point")); }},
      {"snap.perpendicular", true, [&] { toggleSnap(SnapModeBit("snap.perpendicular")); }},
      {"snap.tangent", true, [&] { toggleSnap(SnapModeBit("snap.tangent")); }},
      {"snap.polar", true, [view] { if (view && view->HasSnapApi()) view->SetPolarOn(!view->IsPolarOn()); }},
      {"stereo.roam", true, [this] { SetRoaming(!roaming, "its key"); }},
      {"stereo.visitPoint", true, [this] { StartVisit(); }},
      {"stereo.oneToOne", true,
       [this] {
         const auto* g = stereo->Geometry();
         if (g && g->ready) StereoOneToOne();
       }},
      {"stereo.lockPair", true, [this] { if (stereo->HasPair()) stereo->SetPairLocked(!stereo->PairLocked()); }},
      {"stereo.changePair", true,
       [this] { if (stereo->HasPair() && !stereo->PairLocked()) stereo->NextPairAtCursor(); }},
      {"stereo.navToggle", true,
       [this] {
         const bool onCloud = stereo->Navigation() == StereoNavigation::Cloud;
         if (onCloud && !stereo->SetNavigation(StereoNavigation::Images)) {
           SetStatus(Translate("lmtr.menu.stereo.nav_images_failed"));
         } else if (!onCloud && stereo->HasReferenceGrid()) {
           stereo->SetNavigation(StereoNavigation::Cloud);
         }
       }},
      {"stereo.autoZ", true, [this] { if (settings.stereoAutoZMode != 0) stereo->MeasureNow(); }},
      {"stereo.snapZ", true, [this] { if (settings.stereoAutoZMode != 0) stereo->MeasureNow(); }},
      {"stereo.zoomIn", true, [this] { ZoomStereoStep(1.25); }},
      {"stereo.zoomOut", true, [this] { ZoomStereoStep(0.8); }},
      {"stereo.finePointing", true, [this] { ToggleFinePointing(); }},
      {"stereo.cadOverlay", true, [this] { stereo->SetCadOverlay(!stereo->CadOverlay()); stereo->SaveState(); }},
      {"features.pick", true, [this] { coding->pickerRequest = true; }},
      {"features.attributes", true, [this] { coding->EditSelection(CodingTarget()); }},
      {"help.manual", false, [this] { OpenManual(""); }},
  };
  const auto pressed = [](int glfwKey) { return ImGui::IsKeyPressed(glfwKey, false); };
  for (const Row& row : rows) {
    if (row.needsDrawing && !drawing) continue;
    const KeyBinding key = settings.EffectiveBinding(row.id);
    // While a text field has the keyboard, only keys with Ctrl or Alt are the program's.
    if (io.WantTextInput && !key.ctrl && !key.alt && !row.whileTyping) continue;
    if (!BindingPressed(key, io.KeyCtrl, io.KeyShift, io.KeyAlt, pressed)) continue;
    LogInfo("[keys] %s", row.id);
    row.run();
    return;
  }
}

}  // namespace lumetra
