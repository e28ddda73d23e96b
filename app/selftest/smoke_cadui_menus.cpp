// The CAD interface scenario, second half: the right-button menus on the plan
// and the 3D view, the Vertices window with its marks, pick and host, the code
// windows and a tutorial scene (ordinary mode); the project from datasets and
// every scene of the tutorial (tutorial mode).
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>
#include <system_error>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadio/nearby_drawings_dialog.h"
#include "app/features/feature_coding.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/import/photo_import_dialog.h"
#include "app/selftest/smoke_cadui_scenario.h"
#include "app/shell/app_shell.h"
#include "app/support/tutorial_player.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

constexpr int kUndoCommand = 301, kZoomOutCommand = 104;
constexpr int kWindowEscapeKey = 256;  // the window system's Escape, as the interface library's key index

// The single selected entity, read as the entity windows read it.
bool Selected(AppShell& shell, CadEntityInspectInfo& info) {
  // Answers false while a modal job runs or the drawing is not ready, so the callers test the
  // result before they use the record.
  return qv3d::app::InspectSelection(shell.DrawingReady() && !shell.modalJob, shell.CadView(), info);
}

// Moves the simulated pointer and leaves the buttons as they are. The simulation stays on until
// ReleaseMouse.
void MouseAt(AppShell& shell, float x, float y) {
  shell.simulated.mouse = true;
  shell.simulated.mouseX = x;
  shell.simulated.mouseY = y;
}

// A point of the plan near its lower left corner that no window floating over
// the plan covers (the floating panels stay over it).
std::array<float, 2> FreePlanPoint(AppShell& shell) {
  // The rectangle comes as left, right, top, bottom, as the loops below use it: 0 and 1 bound x, 2
  // and 3 bound y.
  const std::array<float, 4> plan = shell.plan.panel.CanvasRect();
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiWindow* drawing = ImGui::FindWindowByName("###Drawing");
  auto covered = [&](float x, float y) {
    bool above = false;
    for (const ImGuiWindow* w : g.Windows) {
      // Windows are listed from back to front, so only those after the drawing window can lie over
      // it, and its own children are skipped. WasActive also takes in a window shown in the last
      // frame but not yet submitted in this one. If the drawing window is not found, nothing
      // counts as covering.
      if (w == drawing) above = true;
      if (!above || w == drawing || !(w->Active || w->WasActive) || w->RootWindow == drawing) continue;
      // The interface library takes a window's edges a few pixels out for resizing.
      constexpr float kEdge = 12;
      // The margin is added on all four sides: a window at x 100 with width 200 covers from 88 up
      // to, but not including, 312.
      if (x >= w->Pos.x - kEdge && x < w->Pos.x + w->Size.x + kEdge && y >= w->Pos.y - kEdge &&
          y < w->Pos.y + w->Size.y + kEdge)
        return true;
    }
    return false;
  };
  // Searches a grid of 40 pixels, row by row from the bottom and each row from the left, staying
  // 80 pixels inside the canvas. On a canvas from 0 to 1000 by 0 to 600 the first points are (80,
  // 520) and (120, 520), and the next row is at 480.
  for (float y = plan[3] - 80; y > plan[2] + 80; y -= 40)
    for (float x = plan[0] + 80; x < plan[1] - 80; x += 40)
      if (!covered(x, y)) return {x, y};
  // Reached when each grid point is covered, or when the canvas is too small to hold one (160
  // pixels or less in a direction). The starting corner is then returned, covered or not.
  return {plan[0] + 80, plan[3] - 80};
}

void MouseAtPlanCentre(AppShell& shell) {
  const std::array<float, 2> centre = shell.plan.panel.CanvasCentre();
  MouseAt(shell, centre[0], centre[1]);
}

// Both buttons go up together with the end of the simulation, so no press is left held for a later
// step.
void ReleaseMouse(AppShell& shell) {
  shell.simulated.leftDown = shell.simulated.rightDown = false;
  shell.simulated.mouse = false;
}

void SelectAgain(AppShell& shell, uint32_t id) {
  // An id of 0 means that no polyline was recorded by the earlier selection check, and nothing is
  // selected then.
  if (qv3d::cadviews::MainMonoWcsView* view = shell.CadView(); view && id) view->SelectEntityById(id, true);
}

void CloseEntityWindows() {
  qv3d::app::CadEntityWindowsState& windows = qv3d::app::EntityWindows();
  windows.verticesOpen = false;
  windows.propertiesOpen = false;
}

fs::file_time_type LastWrite(const fs::path& file) {
  std::error_code ec;
  const fs::file_time_type time = fs::last_write_time(file, ec);
  // An unreadable file gets the smallest time. A file that first appears between two readings
  // therefore counts as changed, and one missing in both as unchanged.
  return ec ? fs::file_time_type::min() : time;
}

}  // namespace

// A timeline keyed on the offset, where later cases depend on earlier ones: the polyline drawn at
// 1 is selected with the right button, and its id, kept at 14, serves up to the 3D view. Input and
// its check sit in different cases, so that the shell has calls in between to react.
bool SmokeCadUiScenario::Phase7(AppShell& shell, int offset) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  CadDwg d = view ? view->Drawing() : nullptr;
  CadEntityInspectInfo info;
  switch (offset) {
    case 1:
      if (api && d && api->CadAddVertex && api->CadAddPolyline) {
        if (CadLayer layer = FindLayerByName(*api, d, "EDIFICI"); layer && api->CadSetCurLayer) api->CadSetCurLayer(d, layer);
        // CadAddVertex takes no drawing, so vertices gathered earlier are cleared first and cannot
        // join this polyline.
        if (api->CadClearVertices) api->CadClearVertices();
        api->CadAddVertex(30, 27.5, 3, 0);
        // This is index 1, shown to the operator as vertex 2. Later cases click it, raise it from
        // height 3 to 9 and undo that.
        api->CadAddVertex(50, 27.5, 3, 0);
        api->CadAddVertex(70, 27.5, 3, 0);
        api->CadAddVertex(70, 40, 3, 0);
        api->CadAddPolyline(d, 0, 0);
        view->ExecuteCommand(kRegenCommand);
      }
      RunSmokeCommand(shell, kResetCommand);
      ZoomExtents(shell);
      FloatingToolbarsAndCombos(shell, false);
      break;
    case 4:
      MouseAtPlanCentre(shell);
      break;
    case 6:
    case 8:
    case 33:
    case 35:
    case 51:
    case 53:
      // One line serves three right clicks. The button goes down at 6, 33 and 51 and up two calls
      // later, at 8, 35 and 53; the menus they open are checked at 14, 41 and 59.
      shell.simulated.rightDown = offset == 6 || offset == 33 || offset == 51;
      break;
    case 14: {
      Check(shell.plan.contextMenu.IsOpen(), "the right button on the plan opens the menu");
      const bool selected = Selected(shell, info);
      Check(shell.plan.panel.State().contextMenuOnSelection && selected && info.typeName == "Polyline",
            "on the polyline: the entity menu, the polyline selected (" + info.typeName + ")");
      // Stays 0 when nothing was selected, which makes the later calls to SelectAgain do nothing.
      polylineId_ = selected ? static_cast<uint32_t>(info.entityId) : 0;
      Shot("cadui_rbd_entity");
      break;
    }
    case 15:
      shell.plan.contextMenu.RequestClose();
      shell.plan.vertices.OpenEditor();
      qv3d::app::OpenEntityProperties();
      break;
    case 16: {
      std::optional<std::array<float, 2>> at;
      // The count is tested before index 1 is read, so another selected entity cannot lead to a
      // read past its vertices.
      if (Selected(shell, info) && info.vertices.size() == 4) {
        const auto& v = info.vertices[1];
        at = PlanScreenPoint(shell, v[0], v[1], v[2]);
      }
      Check(at.has_value(), "the Vertices dialog draws its marks on the plan");
      // The pointer goes 3 pixels right and 2 up from the mark, so the pick has to work near the
      // vertex and not only exactly on it.
      if (at) MouseAt(shell, (*at)[0] + 3, (*at)[1] - 2);
      break;
    }
    case 18:
    case 19:
      shell.simulated.leftDown = offset == 18;
      break;
    case 21: {
      // Indexes start at 0, so vertex 2 of the list is index 1. It must be the current vertex and
      // also the only one marked for this polyline.
      const qv3d::app::CadEntityWindowsState& windows = qv3d::app::EntityWindows();
      Check(windows.currentVertex == 1 && windows.marks.For(polylineId_) == std::vector<int>{1},
            "a click on vertex 2 in the drawing: vertex 2 current and selected in the list");
      Shot("cadui_vertices_pick");
      RunSmokeCommand(shell, kResetCommand);
      SelectAgain(shell, polylineId_);
      MouseAtPlanCentre(shell);
      break;
    }
    case 22: {
      // Goes through the host that the entity windows use: the mark and the current vertex move
      // back from index 1 to index 0 before the picture at 24.
      const qv3d::ui::CadEntityEditHost host = shell.drawingWindows.cadPanels.EntityEditHost();
      if (Selected(shell, info) && host.setMarkedVertices && host.currentVertex) {
        host.setMarkedVertices(polylineId_, {0}, "");
        *host.currentVertex = 0;
      }
      break;
    }
    case 24:
      Check(CountShownWindowsNamed("##EntitySelection") > 0, "Vertices dialog on screen");
      Check(CountShownWindowsNamed("##EntityProperties") > 0, "Entity properties on screen");
      Shot("cadui_vertices");
      break;
    case 25: {
      const qv3d::ui::CadEntityEditHost host = shell.drawingWindows.cadPanels.EntityEditHost();
      bool written = false;
      if (Selected(shell, info) && info.vertices.size() == 4 && host.replaceVertices) {
        auto vertices = info.vertices;
        // Only the height of one vertex changes, from 3 to 9, in a copy of the list that the host
        // then writes back whole.
        vertices[1][2] = 9;
        std::string error;
        written = host.replaceVertices(info, vertices, "geom_undo.vertices_z", &error);
        if (!written) LogInfo("[smoke-cadui] the vertex height was not written: %s", error.c_str());
        if (written && host.selectEntity) host.selectEntity(static_cast<unsigned long>(info.entityId));
      }
      // The entity is read again from the drawing, so the check rests on what was stored and not
      // only on the host's answer.
      const bool reread = Selected(shell, info);
      Check(written && reread && info.vertices.size() == 4 && std::fabs(info.vertices[1][2] - 9) < 1e-9,
            "a vertex height written by the dialog's host");
      // The undo is sent here and its effect is read three calls later, at 28.
      RunSmokeCommand(shell, kUndoCommand);
      break;
    }
    case 28: {
      SelectAgain(shell, polylineId_);
      const bool selected = Selected(shell, info);
      Check(selected && info.vertices.size() == 4 && std::fabs(info.vertices[1][2] - 3) < 1e-9,
            "Ctrl+Z (the engine's undo) puts the vertex height back");
      const qv3d::ui::CadEntityEditHost host = shell.drawingWindows.cadPanels.EntityEditHost();
      bool inserted = false, removed = false;
      if (selected && host.insertVertex) {
        std::string error;
        // The new point lies halfway between index 0 at x 30 and the old index 1 at x 50, so the
        // outline keeps its shape while the count goes from 4 to 5.
        inserted = host.insertVertex(info, 1, {40, 27.5, 3}, &error);
        if (inserted && host.selectEntity) host.selectEntity(static_cast<unsigned long>(info.entityId));
      }
      // Selected refills info with the five vertices, so the deletion below works on the current
      // list. Without this proof of the insertion it is not tried.
      inserted = inserted && Selected(shell, info) && info.vertices.size() == 5;
      if (inserted && host.deleteVertices) {
        std::string error;
        const int result = host.deleteVertices(info, {1}, &error);
        if (result == 1 && host.selectEntity) host.selectEntity(static_cast<unsigned long>(info.entityId));
        // Removal counts only if the host answers 1 and a fresh reading shows four vertices again.
        removed = result == 1 && Selected(shell, info) && info.vertices.size() == 4;
      }
      Check(inserted, "a vertex inserted (4 -> 5)");
      Check(removed, "the vertex removed (5 -> 4)");
      break;
    }
    case 30: {
      RunSmokeCommand(shell, kResetCommand);
      CloseEntityWindows();
      // Zooming out twice leaves more empty plan around the drawing. The free point is looked for
      // after the entity windows are told to close.
      RunSmokeCommand(shell, kZoomOutCommand);
      RunSmokeCommand(shell, kZoomOutCommand);
      const std::array<float, 2> free = FreePlanPoint(shell);
      MouseAt(shell, free[0], free[1]);
      break;
    }
    case 41:
      // The menu must be open and must not be the one for a selection, so a click that landed on
      // an entity fails here.
      Check(shell.plan.contextMenu.IsOpen() && !shell.plan.panel.State().contextMenuOnSelection,
            "on empty space: the view menu (Repeat, zooms, Undo/Redo)");
      Shot("cadui_rbd_empty");
      break;
    case 42:
      shell.plan.contextMenu.RequestClose();
      ReleaseMouse(shell);
      break;
    case 44:
      ZoomExtents(shell);
      shell.plan.view3d.Toggle();
      break;
    case 48:
      Check(shell.plan.view3d.On(), "the 3D view on");
      // The polyline is selected by id, so this case tests which menu opens over an existing
      // selection and does not depend on a pick in the 3D view.
      SelectAgain(shell, polylineId_);
      MouseAtPlanCentre(shell);
      break;
    case 49:
      shell.plan.vertices.OpenEditor();
      break;
    case 50: {
      std::optional<std::array<float, 2>> at;
      if (Selected(shell, info) && !info.vertices.empty()) {
        // Any vertex will do to show that marks have a place on the screen in the 3D view, so
        // index 0 is taken and only an empty list is refused.
        const auto& v = info.vertices[0];
        at = PlanScreenPoint(shell, v[0], v[1], v[2]);
      }
      Check(at.has_value(), "the Vertices dialog draws its marks on the 3D view");
      break;
    }
    case 59:
      Check(shell.plan.contextMenu.IsOpen() && shell.plan.panel.State().contextMenuOnSelection,
            "3D view, a polyline selected: the right button gives the entity menu (Properties)");
      Shot("cadui_rbd_3d_selection");
      break;
    case 60:
      shell.plan.contextMenu.RequestClose();
      CloseEntityWindows();
      ReleaseMouse(shell);
      // Toggle would switch the view on if it were off, hence the test.
      if (shell.plan.view3d.On()) shell.plan.view3d.Toggle();
      RunSmokeCommand(shell, kResetCommand);
      break;
    case 62:
      shell.drawingWindows.coding.Coding().pickerRequest = true;
      break;
    case 66:
      Check(shell.drawingWindows.coding.Coding().pickerOpen, "the code list (F2) on screen, with the class filter");
      Shot("cadui_codes_picker_classes");
      // The key goes down here and up on the next call, as a real press would, and closes the list
      // before the classes window is opened at 69.
      PostKey(kWindowEscapeKey, true);
      break;
    case 67:
      PostKey(kWindowEscapeKey, false);
      break;
    case 69:
      shell.drawingWindows.coding.Coding().classesWindowOpen = true;
      break;
    case 73:
      Check(ShownWindow("###FeatureClasses") || shell.drawingWindows.coding.Coding().classesWindowOpen, "the Code classes window on screen");
      Shot("cadui_codes_classes");
      shell.drawingWindows.coding.Coding().classesWindowOpen = false;
      break;
    default:
      // A lower bound and not an exact offset, so the phase still ends if call 76 itself is
      // missed. The sub-step goes back to 0 because the next phase starts from it.
      if (offset >= 76) {
        subStep_ = 0;
        NextPhase(8);
      }
      break;
  }
  return false;
}

// Moves by sub-steps and by the clock instead of by call counts, since the tutorial plays in real
// time. The entity count and the unsaved flag taken at the start are what the drawing must come
// back to once the tutorial is left.
bool SmokeCadUiScenario::Phase8(AppShell& shell) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  CadDwg d = view ? view->Drawing() : nullptr;
  const auto tutorialEntities = [&] { return api && d ? CountTutorialLayerEntities(*api, d) : 0; };
  const double now = ImGui::GetTime();
  const double since = now - subStepStart_;
  switch (subStep_) {
    case 0:
      count_ = api && d ? CountLiveEntities(*api, d) : 0;
      unsavedBefore_ = shell.session.HasUnsavedChanges();
      shell.settings.tutorialSpeed = 3.0f;
      shell.drawingWindows.tutorial.Open();
      NextSubStep(now);
      break;
    case 1:
      // The dialog gets 0.3 seconds to appear and read its chapters before it is checked.
      if (since < 0.3) break;
      Check(TutorialPlayer::IsStartDialogOpen() && TutorialPlayer::SceneCount() > 40,
            "the tutorial's start dialog, its chapters read (" + std::to_string(TutorialPlayer::SceneCount()) +
                " scenes)");
      Shot("cadui_tutorial_start");
      NextSubStep(now);
      break;
    case 2: {
      const bool started = TutorialPlayer::StartFromDialog(shell.drawingWindows.tutorial.MakeHost());
      Check(started && TutorialPlayer::IsActive(), "the tutorial starts (drawing snapshot)");
      NextSubStep(now);
      break;
    }
    case 3:
      // Scene numbers start at 0, so this waits for the first scene to finish playing. The
      // examples it drew are counted before anything moves on, because the next scene starts with
      // the layer empty.
      if (TutorialPlayer::CurrentScene() == 0 && shell.drawingWindows.tutorial.Runner().finished) {
        const int drawn = tutorialEntities();
        Check(drawn > 0, "scene 1 (Line) drew its examples on QV3D_TUTORIAL (" + std::to_string(drawn) + ")");
        Shot("cadui_tutorial_scene");
        NextSubStep(now);
      } else if (since > 90) {
        Check(false, "scene 1 finished within 90 s (scene " + std::to_string(TutorialPlayer::CurrentScene()) + ")");
        // Goes straight to the closing branch, past the steps that ask for the next scene and for
        // the exit.
        subStep_ = 6;
      }
      break;
    case 4:
      TutorialPlayer::Control(shell.drawingWindows.tutorial.MakeHost(), 2);
      Check(TutorialPlayer::CurrentScene() == 1 && tutorialEntities() == 0, "Right: the next scene, starting clean");
      NextSubStep(now);
      break;
    case 5:
      // The second scene plays for a second and a half, so the exit is asked for in the middle of
      // a scene.
      if (since < 1.5) break;
      TutorialPlayer::Control(shell.drawingWindows.tutorial.MakeHost(), 4);
      NextSubStep(now);
      break;
    default: {
      // The comparisons below make sense only once the tutorial is no longer active. Until then
      // each call just waits, for at most 30 seconds.
      if (TutorialPlayer::IsActive()) {
        if (since > 30) {
          Check(false, "the tutorial ended within 30 s of Esc");
          NextPhase(10);
        }
        break;
      }
      const int entities = api && d ? CountLiveEntities(*api, d) : 0;
      Check(shell.session.DrawingReady() && entities == count_ && tutorialEntities() == 0,
            "Esc: the drawing back from the snapshot (" + std::to_string(entities) + " entities, " +
                std::to_string(count_) + " before)");
      Check(shell.session.HasUnsavedChanges() == unsavedBefore_, "its \"to be saved\" flag as before");
      bool layersBack = api && d && api->CadLayerGetVisible;
      for (const CadUiTestLayer& layer : kCadUiTestLayers) {
        // Once layersBack is false no further layer is looked up, which also keeps a null api from
        // being dereferenced. A layer that is missing fails the check like one that is switched
        // off.
        CadLayer l = layersBack ? FindLayerByName(*api, d, layer.name) : nullptr;
        layersBack = layersBack && l && api->CadLayerGetVisible(l) != 0;
      }
      Check(layersBack, "the operator's layers on again");
      const fs::path drawing = shell.project ? shell.project->CadFilePath() : fs::path();
      // The time is read before and after the save, because a save that reports success must also
      // have touched the drawing file.
      const fs::file_time_type before = LastWrite(drawing);
      std::string error;
      const bool saved = shell.session.Save(&error);
      const fs::file_time_type after = LastWrite(drawing);
      Check(saved && after != before && !shell.session.HasUnsavedChanges(),
            "Save after the tutorial writes the project's drawing" + (error.empty() ? "" : ": " + error));
      // Phase 9 belongs to the run that starts from a dataset and is entered from Phase1, so this
      // path goes on to 10.
      NextPhase(10);
      break;
    }
  }
  return false;
}

bool SmokeCadUiScenario::Phase1(AppShell& shell) {
  const double now = ImGui::GetTime();
  // Zero marks a clock not yet started. The time of the whole phase is kept apart, since the limit
  // on the import runs from there and not from the sub-step.
  if (subStepStart_ == 0) {
    subStepStart_ = now;
    phaseBegan_ = now;
  }
  const double since = now - subStepStart_;
  switch (subStep_) {
    case 0:
      // The import shows itself as a modal job: this step waits for one to appear, and the next
      // for it to go away. Without the first wait, a job that had not started yet would look like
      // one that had ended.
      if (shell.modalJob) {
        ++subStep_;
      } else if (since > 120) {
        Abort("the import of the dataset starts");
      }
      break;
    case 1:
      if (!shell.modalJob) {
        NextSubStep(now);
      } else if (now - phaseBegan_ > 600) {
        Abort("the import of the dataset ends within 10 minutes");
      }
      break;
    default: {
      // Tested again on each call, because a dialog can come up at any moment of the wait and
      // would then need its answer.
      if (PhotoImportDialog* import = &shell.projectWindows.blocks.PhotoImport(); import && import->resultOpen)
        import->closeResultRequested = true;
      if (shell.projectWindows.nearby.dialog.IsOpen() || shell.projectWindows.nearby.dialog.IsRequested()) shell.projectWindows.nearby.dialog.pendingAction = 0;
      if (shell.session.DrawingReady() && !shell.modalJob && shell.stereo.surfaces.NavigationCoarseSurface()) {
        const std::optional<PlanRect> extent = shell.projectWindows.blocks.ProjectExtent();
        // An extent without width or height has no usable centre, so the wait goes on until both
        // are above zero and more than a second has passed in this step.
        if (extent && extent->Width() > 0 && extent->Height() > 0 && since > 1) {
          const double cx = 0.5 * (extent->xmin + extent->xmax), cy = 0.5 * (extent->ymin + extent->ymax);
          // The view becomes 120 by 80 units around the centre: for a centre at (500, 300) it runs
          // from 440 to 560 and from 260 to 340.
          if (qv3d::cadviews::MainMonoWcsView* view = shell.CadView()) view->SetViewRect(cx - 60, cy - 40, cx + 60, cy + 40);
          LogInfo("[smoke-cadui] project %s from the dataset, surface ready, scenes at %.1f %.1f",
                  PathToUtf8(shell.session.FolderIfOpen()).c_str(), cx, cy);
          Check(true, "project from the dataset with its reference surface");
          // The next phase uses the same counters, so both go back to zero before it starts.
          subStep_ = 0;
          subStepStart_ = 0;
          NextPhase(9);
          // Leaves the switch, so the time limit below is not tested on the call that succeeds,
          // however late it comes.
          break;
        }
      }
      if (since > 180) Abort("the reference surface of the block within 3 minutes");
      break;
    }
  }
  return false;
}

// Plays the whole tutorial and watches it from outside: the player moves from scene to scene,
// while each call only follows the scene number and steps in when a scene lasts too long.
bool SmokeCadUiScenario::Phase9(AppShell& shell, int offset) {
  const double now = ImGui::GetTime();
  switch (subStep_) {
    case 0:
      if (offset < 5) break;
      shell.settings.tutorialSpeed = 4.0f;
      // The speed, the folder and the pause are set before the dialog opens, so they are in place
      // from the first scene.
      shell.drawingWindows.tutorial.SetVerifyFolder(folder_);
      shell.drawingWindows.tutorial.SetResultPause(0.5);
      shell.drawingWindows.tutorial.Open();
      NextSubStep(now);
      break;
    case 1:
      count_ = static_cast<int>(TutorialPlayer::SceneCount());
      Check(TutorialPlayer::StartFromDialog(shell.drawingWindows.tutorial.MakeHost()), "the tutorial starts");
      NextSubStep(now);
      break;
    default: {
      const int scene = TutorialPlayer::CurrentScene();
      // Only a scene higher than all before it restarts the clock, so each new scene gets its own
      // 120 seconds.
      if (scene > highestScene_) {
        highestScene_ = scene;
        subStepStart_ = now;
      }
      if (TutorialPlayer::IsActive()) {
        if (now - subStepStart_ > 120) {
          Check(false, "scene " + std::to_string(scene + 1) + " ends within 120 s");
          // A scene that takes too long is recorded as failed and skipped, so the ones after it
          // are still played. Restarting the clock here keeps the failure from being recorded
          // again on the very next call.
          TutorialPlayer::Control(shell.drawingWindows.tutorial.MakeHost(), 2);
          subStepStart_ = now;
        }
        break;
      }
      // The highest scene is an index from 0 and count_ a number of scenes: with 42 scenes the
      // last index is 41, and 41 + 1 matches.
      Check(highestScene_ + 1 == count_, "every scene played (" + std::to_string(highestScene_ + 1) + " of " +
                                             std::to_string(count_) + ")");
      ended_ = true;
      LogInfo("[smoke-cadui] tutorial run over: tools/script_mode/tutverify_check %s %s", PathToUtf8(folder_).c_str(),
              PathToUtf8(folder_ / "verify_log.txt").c_str());
      break;
    }
  }
  return false;
}

}  // namespace lumetra::selftest
