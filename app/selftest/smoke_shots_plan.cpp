// The screenshot scenario on its new project: a drawing on the block, the
// drawings beside the dataset, zoom extents, the plan's menu and the plan's
// zooms.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadio/nearby_drawings.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/selftest/smoke_shots_scenario.h"
#include "app/selftest/smoke_shots_shell.h"
#include "app/shell/app_shell.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

// Gives a default PlanRect when there is no view or it has no rectangle to give, so half-written
// values never reach the checks.
PlanRect PlanViewNow(AppShell& shell) {
  PlanRect r;
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  if (!view || !view->GetViewRect(r.xmin, r.ymin, r.xmax, r.ymax)) return PlanRect{};
  return r;
}

}  // namespace

// Walks phase 6 one sub-step per call and returns true just when the run ends in failure. The
// block's extent is read again on every call and may be empty. w_ counts from the last EnterPhase
// or NextSub; a plain assignment to sub_ leaves that clock running.
bool SmokeShotsScenario::PlanRoad(AppShell& shell, bool job, double px, double py) {
  const std::optional<PlanRect> e = shell.projectWindows.blocks.ProjectExtent();
  switch (sub_) {
    case 0:
      // With no extent after 30 s the road goes on at phase 10, which leaves out the plan zooms
      // and phase 9 as well.
      if (e && !job) {
        const fs::path file = shots_ / "on_block.dxf";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // written out before StartImport gets its path.
        std::ofstream(file, std::ios::binary) << OnBlockDxfText(*e);
        LogInfo("[smoke-shots] drawing on the block %.3f %.3f .. %.3f %.3f imported", e->xmin, e->ymin, e->xmax,
                e->ymax);
        shell.drawingWindows.transferDialogs.StartImport(file);
        sub_ = 1;
      } else if (!e && w_ > 30) {
        LogInfo("[smoke-shots] no block extent: drawing on the block skipped");
        EnterPhase(10);
      }
      return false;
    case 1:
      if (!job) NextSub(2);
      return false;
    case 2: {
      if (w_ <= 3) return false;
      Shot("drawing_on_block");
      std::vector<fs::path> files =
          cadio::ListDrawingFiles(cadio::NearbyDrawingFolders(datasets_), shell.ProjectFolder());
      // The run's own drawing was imported above; if the folder listing finds it too, it must not
      // be imported again.
      std::erase_if(files, [](const fs::path& f) { return f.filename() == "on_block.dxf"; });
      if (files.empty()) {
        NextSub(5);
        return false;
      }
      LogInfo("[smoke-shots] import of %s beside the dataset", PathToUtf8(files.front()).c_str());
      // Switched off on purpose: sub-step 4 passes only if the import has switched the drawing on
      // again.
      shell.settings.planShowCad = false;
      // One import after the other, as the File menu's window does.
      shell.projectWindows.nearby.Enqueue(shell.ProjectFolder(), files);
      sub_ = 3;
      return false;
    }
    case 3:
      if (!job && shell.projectWindows.nearby.Idle()) NextSub(4);
      return false;
    case 4: {
      if (w_ > 30) {
        LogInfo("[smoke-shots] FAIL: the view after the import did not settle");
        return End();
      }
      if (w_ <= 0.5 || shell.session.ViewBeforeImportPending() || !shell.drawingWindows.transferDialogs.LastImported().empty()) return false;
      Shot("after_dwg_import");
      const bool pass = shell.drawingWindows.DrawingFitsView() && shell.settings.planShowCad;
      LogInfo("[smoke-shots] drawing beside the dataset imported, whole drawing in the plan and shown: %s",
              pass ? "PASS" : "FAIL");
      if (!pass) return End();
      NextSub(5);
      return false;
    }
    case 5: {
      if (w_ <= 0.5) return false;
      shell.settings.planShowCad = false;
      ZoomExtents(shell);
      // The flag is read straight after the call, so ZoomExtents has to set it before returning;
      // the view itself is judged 2 s later in sub-step 6.
      const bool pass = shell.settings.planShowCad;
      LogInfo("[smoke-shots] zoom extents with the drawing off in the plan: shown again %s", pass ? "PASS" : "FAIL");
      if (!pass) return End();
      NextSub(6);
      return false;
    }
    case 6: {
      if (w_ <= 2) return false;
      const bool pass = shell.drawingWindows.DrawingFitsView() && e && PlanShows(shell, CentreX(*e), CentreY(*e));
      LogInfo("[smoke-shots] zoom extents shows the drawing and the block: %s", pass ? "PASS" : "FAIL");
      if (!pass) return End();
      Shot("zoom_extents");
      // The right click lands on the empty plan, in front of the other
      // windows and clear of the bars that lie over it.
      shell.plan.panel.Focus();
      const std::array<double, 2> click = UncoveredCanvasPoint(shell.plan.panel.State(), px + 150, py);
      menuX_ = click[0];
      menuY_ = click[1];
      if (menuY_ != py) {
        LogInfo("[smoke-shots] the right click goes %.0f px lower, clear of the bars over the plan", menuY_ - py);
      }
      // The pointer is placed first; the button goes down 0.3 s later and up 0.2 s after that, so
      // that frames in between can see each state.
      MouseTo(shell, menuX_, menuY_);
      NextSub(7);
      return false;
    }
    case 7:
      if (w_ > 0.3) {
        shell.simulated.rightDown = true;
        NextSub(70);
      }
      return false;
    case 70:
      if (w_ > 0.2) {
        shell.simulated.rightDown = false;
        NextSub(8);
      }
      return false;
    case 8: {
      if (w_ <= 1) return false;
      Shot("plan_menu");
      const bool open = shell.plan.contextMenu.IsOpen();
      LogInfo("[smoke-shots] plan context menu after a right click: %s", open ? "PASS" : "FAIL");
      if (!open) return End();
      const ImGuiStyle& style = ImGui::GetStyle();
      // Aims at the middle of the eighth text line, taking the click point as the menu's top. With
      // a padding of 8 and lines of 17 px that is 8 + 127.5 = 135.5 px below the click. Entries
      // added or removed above the wanted one shift this target, and the check of LastChoice then
      // fails.
      MouseTo(shell, menuX_ + 40, menuY_ + style.WindowPadding.y + 7.5 * ImGui::GetTextLineHeightWithSpacing());
      NextSub(80);
      return false;
    }
    case 80:
      if (w_ > 0.3) {
        shell.simulated.leftDown = true;
        NextSub(81);
      }
      return false;
    case 81:
      if (w_ > 0.15) {
        shell.simulated.leftDown = false;
        NextSub(82);
      }
      return false;
    case 82: {
      if (w_ <= 2) return false;
      Shot("plan_menu_frame_block");
      const bool chosen = shell.plan.contextMenu.LastChoice() == "lmtr.plan.frame_block";
      bool onBlock = false;
      if (e) {
        // The view must show the block's centre but not a point far to its left, which a plan
        // still zoomed out would show. A block of 4000 by 3000 gives max(6000, 25000) = 25000; one
        // 20000 wide gives 30000.
        const double far = std::max(1.5 * std::max(e->Width(), e->Height()), 25000.0);
        onBlock = PlanShows(shell, CentreX(*e), CentreY(*e)) && !PlanShows(shell, e->xmin - far, CentreY(*e));
      }
      LogInfo("[smoke-shots] plan menu, Frame the block: chosen %d, plan on the block %d: %s", chosen ? 1 : 0,
              onBlock ? 1 : 0, chosen && onBlock ? "PASS" : "FAIL");
      DropMouse(shell);
      if (!chosen || !onBlock) return End();
      EnterPhase(8);
      return false;
    }
    default:
      return End();
  }
}

// before_ holds the view as it was when the last command was given, r the view now. A checking
// step judges that command, stores r as the new before_ and starts the next action; w, dx and dy
// keep the old values for that call. A failed check is counted and the steps go on.
bool SmokeShotsScenario::PlanZooms(AppShell& shell, double px, double py) {
  const PlanRect r = PlanViewNow(shell);
  const double w = before_.Width(), w2 = r.Width();
  const double dx = CentreX(r) - CentreX(before_), dy = CentreY(r) - CentreY(before_);
  const auto run = [&](int command) { shell.drawingWindows.cadCommands.Run(command, "smoke"); };
  // A step that waits its time, does what it does and moves on.
  const auto at = [&](double seconds, int next) {
    if (w_ < seconds) return false;
    NextSub(next);
    return true;
  };
  switch (sub_) {
    case 0:
      if (w_ >= 1) {
        before_ = r;
        run(103);  // ZOOMI
        NextSub(1);
      }
      return false;
    case 1:
      if (w_ >= 1) {
        ZoomCheck("zoom in", ZoomCentreKept(before_, r) && w2 > 0.2 * w && w2 < 0.95 * w, r);
        widthBeforeZoomOut_ = w;
        before_ = r;
        run(104);  // ZOOMO
        NextSub(2);
      }
      return false;
    case 2:
      if (w_ >= 1) {
        ZoomCheck("zoom out", ZoomCentreKept(before_, r) && w2 > 1.05 * w && w2 < 5 * w, r);
        // w is the width after the zoom in, which zoom previous has to bring back: with widths of
        // 1000, 500 and 1000 the next check wants one strictly between 490 and 510.
        widthBeforeZoomOut_ = w;
        before_ = r;
        run(105);  // ZOOMP
        NextSub(3);
      }
      return false;
    case 3:
      if (w_ >= 1) {
        ZoomCheck("zoom previous", std::fabs(w2 - widthBeforeZoomOut_) < 0.02 * widthBeforeZoomOut_, r);
        before_ = r;
        run(106);  // ZOOMW
        // The window is dragged from its lower left corner, on the empty plan
        // below the bars that may lie over the upper half, to the upper right.
        MouseTo(shell, px - 100, py + 50);
        NextSub(4);
      }
      return false;
    case 4:
      // The lambda changes the sub-step before it returns true, so this runs once, and the button
      // stays down while the pointer moves in sub-step 5.
      if (at(0.3, 5)) shell.simulated.leftDown = true;
      return false;
    case 5:
      if (at(0.3, 6)) MouseTo(shell, px + 100, py - 50);
      return false;
    case 6:
      if (at(0.3, 7)) shell.simulated.leftDown = false;
      return false;
    case 7:
      if (w_ >= 1) {
        // The dragged window is 200 by 100 px around the canvas centre, so the view's centre has
        // to stay; on a canvas 1000 px wide the window takes a fifth of the width.
        ZoomCheck("zoom window", ZoomCentreKept(before_, r) && w2 > 0.05 * w && w2 < 0.5 * w, r);
        before_ = r;
        run(112);  // PAN
        // The drags start on the empty plan, clear of the bars over it.
        const std::array<double, 2> press = UncoveredCanvasPoint(shell.plan.panel.State(), px, py);
        pressX_ = press[0];
        pressY_ = press[1];
        MouseTo(shell, pressX_, pressY_);
        NextSub(8);
      }
      return false;
    case 8:
      if (at(0.3, 9)) shell.simulated.leftDown = true;
      return false;
    case 9:
      if (at(0.3, 10)) MouseTo(shell, pressX_ + 150, pressY_);
      return false;
    case 10:
      if (at(0.3, 11)) shell.simulated.leftDown = false;
      return false;
    case 11:
      if (w_ >= 1) {
        // Dragging the drawing to the right shows what lies to its left.
        ZoomCheck("pan", ZoomWidthKept(before_, r) && dx < -0.05 * w && std::fabs(dy) < 0.05 * w, r);
        // Escape is held for 0.2 s to leave PAN, so that the middle-button drag is tested without
        // it.
        shell.simulated.escape = true;
        NextSub(12);
      }
      return false;
    case 12:
      if (w_ >= 0.2) {
        shell.simulated.escape = false;
        before_ = r;
        MouseTo(shell, pressX_, pressY_);
        NextSub(100);
      }
      return false;
    case 100:
      if (at(0.3, 101)) shell.simulated.middleButton = true;
      return false;
    case 101:
      if (at(0.3, 102)) MouseTo(shell, pressX_ + 150, pressY_ + 80);
      return false;
    case 102:
      if (at(0.5, 103)) {
        LogInfo("[smoke-shots] middle pan: mouse held at %.0f,%.0f (plan centre %.0f,%.0f)",
                double(shell.simulated.mouseX), double(shell.simulated.mouseY), px, py);
        Shot("plan_middle_pan_drag");
      }
      return false;
    case 103:
      if (at(0.3, 104)) shell.simulated.middleButton = false;
      return false;
    case 104:
      if (w_ >= 0.5) {
        // Screen y grows downwards and plan y upwards, so dragging 80 px down moves the view's
        // centre up. On a canvas 1500 px wide that is about 5 % of the width, over the 2 % asked
        // for.
        ZoomCheck("middle pan", ZoomWidthKept(before_, r) && dx < -0.05 * w && dy > 0.02 * w, r);
        DropMouse(shell);
        before_ = r;
        // The lines on this layer come from the run's own drawing and span the block's extent, so
        // zooming to them has to frame the block. They must be selected before the command runs.
        const int selected = SelectLayerEntities(shell, "SulBlocco");
        LogInfo("[smoke-shots] selected for the zoom: %d", selected);
        run(108);  // ZOOMSEL
        NextSub(13);
      }
      return false;
    case 13: {
      if (w_ < 1) return false;
      const std::optional<PlanRect> e = shell.projectWindows.blocks.ProjectExtent();
      // The view's shape may differ from the block's, so one side may be too long if the other
      // fits. For a block of 100 by 50 a view of 120 by 90 passes: 90 is over 75, but 120 is under
      // 150.
      const bool pass = e && w2 > 0.9 * e->Width() && r.Height() > 0.9 * e->Height() &&
                        (w2 < 1.5 * e->Width() || r.Height() < 1.5 * e->Height()) &&
                        PlanShows(shell, CentreX(*e), CentreY(*e));
      ZoomCheck("zoom selection", pass, r);
      LogInfo("[smoke-shots] plan zooms: %s", zoomFailures_ > 0 ? "FAIL" : "PASS");
      if (zoomFailures_ > 0) return End();
      EnterPhase(9);
      return false;
    }
    default:
      return End();
  }
}

}  // namespace lumetra::selftest
