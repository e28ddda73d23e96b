// The screenshot scenario's last part: the import window on the project, a
// second block beside the first and the switches between them, the project
// tree, ground points written into the project and shown in their window, a
// satellite pair in the stereo and in the 3D view, the accuracy against a
// reference, and the end.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "app/cadhost/oblique_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/import/photo_import_dialog.h"
#include "app/selftest/smoke_shots_scenario.h"
#include "app/selftest/smoke_shots_shell.h"
#include "app/selftest/stereo_probes.h"
#include "app/shell/app_shell.h"
#include "app/stereo/eye_pictures.h"
#include "app/terrain/accuracy_controller.h"
#include "app/triangulation/ground_points_panel.h"
#include "pg/import/dataset_request.h"
#include "pg/import/dataset_summary.h"
#include "pg/import/summarize_block.h"
#include "pg/photo_block.h"
#include "pg/tie_points.h"
#include "project/layout.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;

// Puts one control and one check point at the mean plan position of the enabled images, where
// photos are likely to see them. Returns false when the block cannot be read, has no images or
// none enabled, or when the file cannot be written.
bool WriteTestGroundPoints(const fs::path& project) {
  std::string error;
  const std::optional<pg::PhotoBlock> block = pg::ReadPhotoBlock(Layout::ActiveBlockJsonPath(project), &error);
  if (!block || block->images.empty()) {
    LogInfo("[smoke-shots] no block to put a ground point on: %s", error.c_str());
    return false;
  }
  double sx = 0, sy = 0;
  int n = 0;
  for (int i = 0; i < int(block->images.size()); ++i) {
    // Disabled images count neither in the sums nor in n, so the mean is that of the images in
    // use.
    if (!block->images[i].enabled) continue;
    const pg::Vec2 p = pg::ImagePlanPosition(*block, i);
    sx += p.x, sy += p.y;
    ++n;
  }
  if (n == 0) return false;
  const double x = sx / n, y = sy / n;
  double h = 0;
  const std::optional<photoimport::DatasetSummary> summary =
      photoimport::ReadDatasetSummary(Layout::ActiveDatasetJsonPath(project));
  // The ground height stored with the dataset comes first. Without one the block is summarised on
  // the spot, and if that gives no height either, h stays 0.
  if (summary && summary->groundZ) {
    h = *summary->groundZ;
  } else {
    photoimport::SummaryOptions options;
    options.readExifDates = true;
    options.exifSeconds = 1.0;
    const photoimport::DatasetSummary computed = photoimport::SummarizeBlock(*block, options);
    if (computed.groundZ) h = *computed.groundZ;
  }
  const fs::path file = GroundPointsPath(project);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // Truncating replaces the points of an earlier run, so the file ends up with exactly these two
  // lines.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  char first[160], second[160];
  std::snprintf(first, sizeof first, "GCP1 %.3f %.3f %.3f 0.02 0.02 0.03 gcp\n", x, y, h);
  // The check point stands 3 along x and 1 along y from the first, at the same height: a centre of
  // 100.000, 200.000 gives 103.000, 201.000.
  std::snprintf(second, sizeof second, "GCP1B %.3f %.3f %.3f 0.02 0.02 0.03 check\n", x + 3, y + 1, h);
  out << first << second;
  // Flushed before the stream is tested, so that a write failing at the disk shows in the returned
  // value and not only when the stream closes.
  out.flush();
  LogInfo("[smoke-shots] ground point %s", second);
  return bool(out);
}

namespace {

std::string ManifestDrawingForwardSlashes(const AppShell& shell) {
  // Gives an empty text without a project. The slashes are unified because the caller compares the
  // result with "cad/drawing.vec", whichever separator the manifest holds.
  std::string drawing = shell.project ? shell.project->manifest.cad.path : std::string();
  std::replace(drawing.begin(), drawing.end(), '\\', '/');
  return drawing;
}

// The panel forgets its project and is shown or hidden: it reads the
// project's points again on its next frame.
void ResetGroundPointsPanel(AppShell& shell, bool show) {
  if (shell.triangulationWindows.GroundPoints()) shell.triangulationWindows.GroundPoints()->SetProject({});
  shell.triangulationWindows.SetGroundPointsOpen(show);
}

}  // namespace

// Steps run 0, 30, 31, back to 0, then 1, 2, 20, 21, 3 and 4. A pass does at most one step and
// returns false to be called again; a failed check goes to End(). The values above the switch are
// read afresh on every pass, so a step sees the state after the previous step's request took
// effect.
bool SmokeShotsScenario::PhaseBlocks(AppShell& shell) {
  const bool job = shell.modalJob != nullptr;
  const fs::path f = shell.ProjectFolder();
  PhotoImportDialog& dialog = shell.projectWindows.blocks.PhotoImport();
  const std::vector<triangulation::BlockExtent> blocks = shell.projectWindows.blocks.Extents();
  // The empty id stands for block 1, here and in the current id: after the Block 1 button, step 3
  // expects an empty current id.
  const std::optional<PlanRect> e1 = FindBlockExtent(blocks, "");
  const std::optional<PlanRect> e2 = FindBlockExtent(blocks, secondBlock_);
  const std::string current = Layout::CurrentBlockId(f);
  // A negative count is raised to 0 first, since the conversion to size_t would turn it into a
  // huge number.
  const size_t images = size_t(std::max(0, shell.stereo.link->ImageCount()));
  switch (sub_) {
    case 0: {
      if (job || w_ < 0.5) return false;
      // This step is passed twice: the first time it only opens the import window for steps 30 and
      // 31, the second time it adds the block.
      if (!importWindowTested_) {
        // Set to the other value on purpose: step 30 expects 0, which shows that opening the
        // window on this project put the choice back.
        dialog.derivedMode = 1;
        dialog.SelectFormatByLabel("lmtr.photo.fmt.bingo");
        dialog.Open(f);
        NextSub(30);
        return false;
      }
      // The second block's folder is looked for beside the first dataset. Without a dataset the
      // name is relative to the working folder.
      const fs::path g = (datasets_.empty() ? fs::path() : datasets_.front().parent_path()) / "IMMAGINI_GIUSTE";
      std::error_code ec;
      std::vector<fs::path> entries;
      if (fs::is_directory(g, ec)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(g, ec)) entries.push_back(entry.path());
        // A directory is listed in no fixed order; sorting makes the choice of files the same on
        // every run.
        std::sort(entries.begin(), entries.end());
      }
      const SecondBlockFiles files = FindSecondBlockFiles(entries);
      // No camera file means there is nothing to test with, which is not a failure: the run goes
      // on at phase 10.
      if (files.camera.empty()) {
        LogInfo("[smoke-shots] no second block beside the dataset: blocks skipped");
        EnterPhase(10);
        return false;
      }
      // Taken before the import starts, because step 1 and step 3 compare the new counts with
      // them.
      imagesBefore_ = images;
      blocksBefore_ = Layout::ListBlocks(f).size();
      photoimport::DatasetImportRequest request;
      request.format = photoimport::kFormatGeneric;  // BINGO, the import window's fourth format
      request.primaryPath = files.camera;
      request.secondPath = files.events;
      request.imagesFolder = g;
      const bool started = shell.projectWindows.blocks.AddBlockAndImport(request);
      LogInfo("[smoke-shots] add block from %s: %s", PathToUtf8(g).c_str(), started ? "started" : "FAIL");
      if (!started) return End();
      NextSub(1);
      return false;
    }
    case 30: {
      if (w_ <= 1.5) return false;
      Shot("import_dialog");
      const std::optional<std::string> reason = dialog.MissingInput();
      // A window asked for but not drawn yet counts as open, here and in the closing check of step
      // 31.
      const bool open = dialog.formOpen || dialog.openPending;
      // With no files chosen the window has to name a missing input, so a reason is what passes
      // here, and an empty answer fails.
      const bool pass = open && dialog.derivedMode == 0 && reason.has_value();
      LogInfo("[smoke-shots] import window: stereo images in the project %d, Import grey because missing %s: %s",
              dialog.derivedMode == 0 ? 1 : 0, reason ? reason->c_str() : "(nothing)", pass ? "PASS" : "FAIL");
      if (!pass) return End();
      // Only a request: step 31 checks later that the window has really gone.
      dialog.closeRequested = true;
      NextSub(31);
      return false;
    }
    case 31: {
      if (w_ <= 0.5) return false;
      const bool open = dialog.formOpen || dialog.openPending;
      LogInfo("[smoke-shots] import window closed: %s", open ? "FAIL" : "PASS");
      if (open) return End();
      importWindowTested_ = true;
      NextSub(0);
      return false;
    }
    case 1: {
      // Entering the step again while the import runs makes the 3 s count from its end, which
      // leaves the plan and the stereo time to take up the new block.
      if (job) {
        NextSub(1);
        return false;
      }
      if (w_ < 3) return false;
      const std::string drawing = ManifestDrawingForwardSlashes(shell);
      const std::optional<PlanRect> e = shell.projectWindows.blocks.ProjectExtent();
      const bool onNew = e && PlanShows(shell, CentreX(*e), CentreY(*e));
      LogInfo("[smoke-shots] after Add block the plan is on the new block: %d", onNew ? 1 : 0);
      Shot("block_added");
      const size_t count = Layout::ListBlocks(f).size();
      // One block more than before, and it must be the current one, in view and with images of its
      // own, while the project keeps its single drawing. The image count has to differ from the
      // first block's, since that difference is how the later steps tell the two blocks apart in
      // the stereo.
      const bool pass = count == blocksBefore_ + 1 && !current.empty() && onNew && images != 0 &&
                        images != imagesBefore_ && drawing == "cad/drawing.vec";
      LogInfo("[smoke-shots] block added: %zu blocks, current %s, %zu images in the stereo (before %zu), drawing %s: "
              "%s",
              count, current.c_str(), images, imagesBefore_, drawing.c_str(), pass ? "PASS" : "FAIL");
      if (!pass) return End();
      // From here on e2 is the new block's extent, as it is looked up by this id on the next pass.
      secondBlock_ = current;
      secondBlockImages_ = images;
      dialog.closeResultRequested = true;
      ZoomExtents(shell);
      NextSub(2);
      return false;
    }
    case 2: {
      if (w_ <= 2) return false;
      Shot("two_blocks");
      // Only the centres are tested, so a block whose edge is cut off still counts as shown.
      const bool pass =
          e1 && e2 && PlanShows(shell, CentreX(*e1), CentreY(*e1)) && PlanShows(shell, CentreX(*e2), CentreY(*e2));
      LogInfo("[smoke-shots] zoom extents shows both blocks: %s", pass ? "PASS" : "FAIL");
      if (!pass) return End();
      // The project's analysis window, which opened by itself with the
      // project, may lie over the plan: the hand brings the drawing panel, and
      // the block buttons drawn over it, in front before it clicks.
      shell.plan.panel.Focus();
      // Aims inside the first button of the strip: 30 px from its left edge and, with a 16 px
      // font, 6 + 12 = 18 px below its top.
      MouseTo(shell, shell.projectWindows.blocks.StripRect()[0] + 30, shell.projectWindows.blocks.StripRect()[1] + 6 + 0.75 * ImGui::GetFontSize());
      NextSub(20);
      return false;
    }
    case 20:
      // Brought to the front on every pass until the press, in case another window comes up while
      // the pointer waits.
      shell.plan.panel.Focus();
      if (w_ > 0.3) {
        // Press and release are separate steps 0.15 s apart, so that the interface sees the button
        // down in one frame and up in a later one.
        shell.simulated.leftDown = true;
        NextSub(21);
      }
      return false;
    case 21:
      if (w_ > 0.15) {
        shell.simulated.leftDown = false;
        NextSub(3);
      }
      return false;
    case 3: {
      if (w_ <= 3) return false;
      // The simulated pointer is given up once the click has done its work, so it does not act on
      // the plan during the next steps.
      DropMouse(shell);
      const bool onBlock1 = e1 && PlanShows(shell, CentreX(*e1), CentreY(*e1));
      const std::string shown = Layout::BlockIdFromFolderName(current);
      LogInfo("[smoke-shots] button Block 1 on the drawing: current %s, plan on it %d", shown.c_str(),
              onBlock1 ? 1 : 0);
      // Block 1 is current again when the id is empty and the stereo is back at the image count
      // noted before the import. Its dense cloud is required only if the copy was checked earlier
      // in the run.
      const bool pass = current.empty() && onBlock1 && images == imagesBefore_ && (!copyChecked_ || DenseCloudShown(shell));
      if (copyChecked_) LogInfo("[smoke-shots] block 1 current again: its dense cloud %d", DenseCloudShown(shell) ? 1 : 0);
      LogInfo("[smoke-shots] plan over block 1: current %s, %zu images: %s", shown.c_str(), images,
              pass ? "PASS" : "FAIL");
      if (!pass) return End();
      Shot("block1_current");
      std::error_code ec;
      // A block's files live in its active orientation.
      fs::last_write_time(Layout::BlockJsonPath(Layout::ActiveOrientationFolder(f, secondBlock_)),
                          fs::file_time_type::clock::now(), ec);
      // This time nothing is clicked: the plan is moved over the second block, and step 4 expects
      // the current block to follow the view.
      if (e2) ZoomSmokeBox(shell, e2->xmin, e2->ymin, e2->xmax, e2->ymax);
      NextSub(4);
      return false;
    }
    case 4: {
      if (w_ <= 3) return false;
      const std::optional<PlanRect> ec = FindBlockExtent(blocks, current);
      // Where blocks overlap, another one may become current; it is accepted if it covers the
      // second block's centre. A block spanning 0 to 100 both ways passes for a centre at 60, 40.
      // The image count must still be the second block's.
      const bool onSecond = current == secondBlock_ ||
                            (!current.empty() && ec && e2 && CentreX(*e2) >= ec->xmin && CentreX(*e2) <= ec->xmax &&
                             CentreY(*e2) >= ec->ymin && CentreY(*e2) <= ec->ymax);
      const bool pass = images == secondBlockImages_ && onSecond;
      LogInfo("[smoke-shots] plan over block %s: current %s, %zu images: %s", secondBlock_.c_str(),
              Layout::BlockIdFromFolderName(current).c_str(), images, pass ? "PASS" : "FAIL");
      if (!pass) return End();
      Shot("block2_current");
      const auto first = photoimport::ReadDatasetSummary(Layout::DatasetJsonPath(Layout::ActiveOrientationFolder(f, "")));
      const auto second =
          photoimport::ReadDatasetSummary(Layout::DatasetJsonPath(Layout::ActiveOrientationFolder(f, secondBlock_)));
      // Two datasets with the same format and the same minX would mean that one block's file had
      // taken the place of the other's. Either difference is enough, and an unreadable summary
      // fails.
      const bool own = first && second && (first->format != second->format || first->minX != second->minX);
      LogInfo("[smoke-shots] block %s keeps its own dataset.json after the switch: %s", secondBlock_.c_str(),
              own ? "PASS" : "FAIL");
      if (!own) return End();
      // Logged for information only; the result does not depend on it.
      if (copyChecked_)
        LogInfo("[smoke-shots] block %s current: dense cloud %d (it has none yet)", secondBlock_.c_str(),
                DenseCloudShown(shell) ? 1 : 0);
      // With a project copy at hand, the tree, ground point and satellite phases are left out and
      // the run goes straight to phase 13.
      EnterPhase(projectCopy_.empty() ? 10 : 13);
      return false;
    }
  }
  // A step number without a case ends the run instead of leaving it waiting for ever.
  return End();
}

// Serves two phases: 10 pictures the project tree and writes the test points, 11 works on the
// ground points window. The steps set sub_ directly, without NextSub, so their time limits rise
// from step to step.
bool SmokeShotsScenario::PhaseGroundPoints(AppShell& shell) {
  if (phase_ == 10) {
    if (sub_ == 0 && w_ > 6) {
      shell.settings.projectTreeOpen = true;
      shell.FocusWindow("###ProjectTree");
      sub_ = 1;
    } else if (sub_ == 1 && w_ > 8) {
      Shot("project_tree");
      // The file is written before the panel forgets its project, so that its next reading finds
      // the new points. If nothing was written the panel is not opened, yet phase 11 still runs
      // and takes its pictures.
      if (shell.DrawingReady() && WriteTestGroundPoints(shell.ProjectFolder())) ResetGroundPointsPanel(shell, true);
      EnterPhase(11);
    }
    return false;
  }
  GroundPointsPanel* panel = shell.triangulationWindows.GroundPoints();
  switch (sub_) {
    case 0:
      if (w_ > 1) {
        // Each step goes on without a panel, so a missing one cannot hold up the run.
        if (panel) {
          panel->selectedPoint = 0;
          panel->listedPoint = -1;
        }
        sub_ = 1;
      }
      break;
    case 1:
      if (w_ > 5) {
        Shot("ground_points");
        if (panel) panel->chipZoom = -4;
        sub_ = 2;
      }
      break;
    case 2:
      if (w_ > 7) {
        Shot("ground_points_4to1");
        if (panel) panel->chipZoom = 1;
        sub_ = 3;
      }
      break;
    case 3:
      if (w_ > 9) {
        // The middle of the chip's rectangle: edges at 100 and 300 give 200. It is kept in members
        // because the drag of step 5 measures from this start on every pass.
        chipX_ = panel ? 0.5f * (panel->chipRect[0] + panel->chipRect[2]) : 0;
        chipY_ = panel ? 0.5f * (panel->chipRect[1] + panel->chipRect[3]) : 0;
        MouseTo(shell, chipX_, chipY_);
        sub_ = 4;
      }
      break;
    case 4:
      if (w_ > 9.5) {
        shell.simulated.middleButton = true;
        sub_ = 5;
      }
      break;
    case 5: {
      // The drag takes one second and then holds: at 10.0 s k is 0.5 and the pointer stands 60 px
      // left and 40 px up, from 10.5 s on 120 and 80. Moving in small pieces gives the panel a
      // movement to follow in each frame.
      const double k = std::min(w_ - 9.5, 1.0);
      MouseTo(shell, chipX_ - 120 * k, chipY_ - 80 * k);
      if (w_ > 11) {
        Shot("ground_points_panning");
        sub_ = 6;
      }
      break;
    }
    case 6:
      if (w_ > 11.5) {
        // The button is released while the pointer stands still, and the last picture comes 1.5 s
        // later, so it shows where the chip stays after the drag.
        shell.simulated.middleButton = false;
        sub_ = 7;
      }
      break;
    case 7:
      if (w_ > 13) {
        Shot("ground_points_panned");
        DropMouse(shell);
        ResetGroundPointsPanel(shell, false);
        EnterPhase(12);
      }
      break;
  }
  return false;
}

// Takes a satellite pair through the stereo, its dense cloud, the 3D view and that view's menu, in
// steps 0 to 25; later steps belong to SatelliteAccuracy. Many steps leave a value in a member,
// give an input and compare on a later pass, so their order matters. A failed check ends the run,
// while a project without a satellite pair only skips to phase 13.
bool SmokeShotsScenario::PhaseSatellite(AppShell& shell) {
  const std::array<float, 2> centre = shell.plan.panel.CanvasCentre();
  const double px = centre[0], py = centre[1];
  const double pl = shell.plan.panel.CanvasRect()[0];
  // From the free zone on, the hand's place at the centre: below the bars
  // over the plan (the property bars stack at its right edge and may reach
  // over its middle in a small window).
  const double hy = UncoveredCanvasPoint(shell.plan.panel.State(), px, py)[1];
  // Until step 7 the pointer is put back at the centre whenever none is simulated.
  if (sub_ < 7 && !shell.simulated.mouse) MouseTo(shell, px, py);
  // The windows opened on the way (the project's analysis, the project tree,
  // the card of the stereo's moves) may lie over the 3D view: the drawing
  // panel stays in front while the hand works on it, until the view's context
  // menu, which a focus of its panel would put behind it.
  if (sub_ >= 4 && sub_ <= 12) shell.plan.panel.Focus();
  // Read once at the start of the pass: a step that changes the elevation calls MarkHeight again
  // to get the new value.
  const double m = MarkHeight(shell);
  const std::optional<Vec3d> q =
      shell.plan.view3d.On() && shell.plan.view3d.View() ? shell.plan.view3d.View()->CursorWorldPoint() : std::nullopt;
  // 0 means no 3D view or no scale. The checks on it ask for scale_ > 0, so a missing view cannot
  // pass as an unchanged one.
  const double s =
      shell.plan.view3d.On() && shell.plan.view3d.View() ? shell.plan.view3d.View()->MetresPerPixel().value_or(0) : 0;
  const ImGuiStyle& style = ImGui::GetStyle();
  // True on the one pass in which the wait is over, after moving on to the next step. The caller's
  // press or release therefore happens once.
  const auto at = [&](double seconds, int next) {
    if (w_ <= seconds) return false;
    NextSub(next);
    return true;
  };
  switch (sub_) {
    case 0: {
      if (!SatellitePairOpen(shell)) {
        EnterPhase(13);
        return false;
      }
      const bool pass = CenterStereoOnModelArea(*shell.stereo.panel);
      LogInfo("[smoke-shots] satellite pair: cursor to its centre: %s", pass ? "PASS" : "FAIL");
      if (!pass) return End();
      sub_ = 1;
      return false;
    }
    // Both steps take the same picture, 1 before and 3 after the elevation change of step 2, and
    // in both the mark must stay within 0.1 px.
    case 1:
    case 3: {
      double offset = 0;
      // For 4 s the eye pictures are asked for on every pass without a file name, and the offset
      // they give is not judged. Only the call after that decides.
      if (w_ <= 4) {
        shell.drawingWindows.eyePictures.Save(std::string(), 1200, 800, &offset);
        return false;
      }
      const char* name = sub_ == 1 ? "satellite_stereo" : "satellite_stereo_up";
      const bool saved = shell.drawingWindows.eyePictures.Save(PathToUtf8(shots_ / name), 1200, 800, &offset);
      const bool pass = saved && offset < 0.1;
      LogInfo("[smoke-shots] %s: mark invariant %.4f px: %s", name, offset, pass ? "PASS" : "FAIL");
      if (!pass) return End();
      if (sub_ == 1) {
        sub_ = 2;
      } else {
        // The program opens the 3D view by itself once, when the pair first
        // shows; on a new project that was at its creation, and the reopen
        // closed it with the drawing. The hand opens it again, as it would
        // with the 3D button, and the next step checks how it turned.
        if (!shell.plan.view3d.On()) {
          shell.plan.view3d.Toggle();
          LogInfo("[smoke-shots] satellite pair: the 3D view opened by the hand: %s",
                  shell.plan.view3d.On() ? "on" : "off");
        }
        NextSub(4);
      }
      return false;
    }
    case 2: {
      const double h0 = m;
      const double slide = MarkSlideAfterParallaxStep(shell, 20);
      const double h1 = MarkHeight(shell);
      // The mark has to rise while the picture under it slides by less than half a pixel. A
      // negative slide fails too.
      const bool pass = h0 < h1 && slide >= 0 && slide < 0.5;
      LogInfo("[smoke-shots] satellite elevation: 20 notches up, %.3f -> %.3f m, picture under the mark slid %.3f px: "
              "%s",
              h0, h1, slide, pass ? "PASS" : "FAIL");
      if (!pass) return End();
      NextSub(3);
      return false;
    }
    case 4: {
      if (w_ <= 1) return false;
      // Starts at the worst angle, and is put back to it when no turn is given, so that the log
      // line shows 180 and the check fails.
      double angle = 180;
      const bool given = View3dTurnFromPair(shell, &angle);
      if (!given) angle = 180;
      const bool pass = given && angle < 1;
      LogInfo("[smoke-shots] satellite 3D view turned like the stereo: %.2f deg apart: %s", angle,
              pass ? "PASS" : "FAIL");
      Shot("satellite_view3d");
      if (!pass) return End();
      NextSub(5);
      return false;
    }
    case 5:
      if (w_ <= 0.5) return false;
      // First pass opens the panel and starts the wait again; the second takes the picture half a
      // second later, when the panel has been drawn.
      if (!densePanelShown_) {
        shell.denseWindows.SetPanelOpen(true);
        densePanelShown_ = true;
        NextSub(5);
        return false;
      }
      Shot("satellite_dense_panel");
      shell.denseWindows.SetPanelOpen(false);
      // The run takes the dense area traced on the plan, as Generate in the
      // panel does.
      if (DenseCloudController* dense = shell.denseWindows.Controller())
        dense->StartGenerate(dense->area.Usable() ? &dense->area : nullptr, shell.settings, -1);
      NextSub(6);
      return false;
    case 6:
      // The end of the job alone is not enough, the cloud must also be shown. A run that ends
      // without a cloud therefore keeps waiting until the 10 minutes are over and fails there.
      if (shell.denseWindows.Controller() && !shell.denseWindows.Controller()->JobRunning() && DenseCloudShown(shell) &&
          w_ > 2) {
        shell.stereo.switches.Put(true);
        MouseTo(shell, px, py);
        NextSub(7);
      } else if (w_ > 600) {
        LogInfo("[smoke-shots] satellite dense cloud: not made in 10 minutes: FAIL");
        return End();
      }
      return false;
    case 7:
      if (w_ > 2) {
        elevationBefore_ = m;
        cloudUnderMouse_ = shell.plan.view3d.View() && shell.plan.view3d.View()->OrbitCentre().has_value();
        MarkSlideAfterParallaxStep(shell, 20);
        // Read again after the notches: m still holds the height from the start of this pass.
        elevationAfter_ = MarkHeight(shell);
        NextSub(8);
      }
      return false;
    case 8: {
      // Shifts the pointer by 0 to 4 px and 0 to 2 px so that it keeps moving: for calls_ = 7 the
      // shift is 2 and 1.
      MouseTo(shell, px + calls_ % 5, py + calls_ % 3);
      if (shell.plan.view3d.View() && shell.plan.view3d.View()->OrbitCentre()) cloudUnderMouse_ = true;
      if (w_ <= 2) return false;
      // The notches must raise the elevation by more than 1 m, and two seconds of mouse movement
      // over the cloud must not change it afterwards. Without a cloud under the pointer the test
      // would prove nothing, so that is required as well.
      const bool pass = cloudUnderMouse_ && elevationAfter_ > elevationBefore_ + 1 && std::fabs(m - elevationAfter_) < 1e-6;
      LogInfo("[smoke-shots] 3D view over the cloud: elevation %.3f, 20 notches -> %.3f, after 2 s of mouse %.3f "
              "(cloud under the mouse %d): %s",
              elevationBefore_, elevationAfter_, m, cloudUnderMouse_ ? 1 : 0, pass ? "PASS" : "FAIL");
      Shot("satellite_view3d_cloud");
      if (!pass) return End();
      // The view's centre before the roll; step 9 measures the movement from here.
      startX_ = q ? (*q)[0] : 0;
      startY_ = q ? (*q)[1] : 0;
      // The roll at 85 % towards the edge is the free zone's: on a new
      // project it was never switched on, and the 3D view rolls in its margin.
      if (!shell.stereo.link->FreeZoneOn()) {
        SetFreeZone(shell, true, 0.5);
        LogInfo("[smoke-shots] satellite pair: the free zone on at 50%% for the 3D view");
      }
      ClearRightOfThePlan(shell);
      // The hand stays on the plan, below the bars over it (the property
      // bars stack at the plan's right edge).
      MouseTo(shell, px + 0.85 * (px - pl),
              UncoveredCanvasPoint(shell.plan.panel.State(), px + 0.85 * (px - pl), py)[1]);
      NextSub(9);
      return false;
    }
    case 9: {
      if (w_ <= 1.5) return false;
      const std::optional<std::array<double, 2>> h =
          shell.plan.view3d.View() ? shell.plan.view3d.View()->PlanHeading() : std::nullopt;
      // Start values that fail the check by themselves if the view gives no position or heading.
      double along = 0, across = 1e9;
      if (q && h) {
        const double dx = (*q)[0] - startX_, dy = (*q)[1] - startY_;
        // Splits the movement into a part along the heading and a part across it. For a heading of
        // 1, 0 and a movement of 10, 1 that is 10 along and 1 across, which passes because 1 is
        // less than 20 % of 10.
        along = dx * (*h)[0] + dy * (*h)[1];
        across = std::fabs(dx * (*h)[1] - dy * (*h)[0]);
      }
      const bool pass = along > 1 && across < 0.2 * along;
      LogInfo("[smoke-shots] 3D view free zone: mouse right of the centre for 1.5 s, the view rolled %.1f m to the "
              "screen's right (%.1f m across): %s",
              along, across, pass ? "PASS" : "FAIL");
      Shot("satellite_view3d_freezone");
      if (!pass) return End();
      // Back at the centre the roll stops, so the wheel steps start from a view at rest.
      MouseTo(shell, px, hy);
      NextSub(10);
      return false;
    }
    case 10:
      if (w_ > 0.5) {
        elevationBefore_ = m;
        scale_ = s;
        // Shift stays down until step 11, so that it is still held in the frame that takes the
        // wheel.
        shell.simulated.shift = true;
        shell.simulated.wheel += 3;
        NextSub(11);
      }
      return false;
    case 11: {
      if (w_ <= 0.3) return false;
      shell.simulated.shift = false;
      // With Shift the wheel belongs to the elevation: the mark rises and the scale stays the same
      // but for rounding.
      const bool pass = m > elevationBefore_ + 0.01 && scale_ > 0 && std::fabs(s - scale_) < scale_ * 1e-9;
      LogInfo("[smoke-shots] 3D view, Shift+wheel 3 notches: elevation %.3f -> %.3f, view %.4f -> %.4f m/px: %s",
              elevationBefore_, m, scale_, s, pass ? "PASS" : "FAIL");
      if (!pass) return End();
      // The values just checked become the start for the plain wheel. Shift was released earlier
      // in this pass, so the next notch comes without it.
      elevationBefore_ = m;
      scale_ = s;
      shell.simulated.wheel += 1;
      NextSub(12);
      return false;
    }
    case 12: {
      if (w_ <= 0.3) return false;
      // The opposite of the step before: the elevation stays and the view zooms in, which means
      // fewer metres per pixel. From 0.1000 the scale must fall below 0.0990.
      const bool pass = std::fabs(m - elevationBefore_) < 1e-9 && s < 0.99 * scale_;
      LogInfo("[smoke-shots] 3D view, plain wheel: elevation %.3f -> %.3f, view %.4f -> %.4f m/px (zoomed in): %s",
              elevationBefore_, m, scale_, s, pass ? "PASS" : "FAIL");
      // Switched off ahead of the verdict, so this happens whether the check passes or not; the
      // menu steps then run without the stereo.
      shell.stereo.switches.Put(false);
      if (!pass) return End();
      NextSub(13);
      return false;
    }
    case 13:
      if (w_ < 0.2) shell.plan.panel.Focus();
      if (at(0.5, 14)) shell.simulated.rightDown = true;
      return false;
    case 14:
      if (at(0.2, 15)) shell.simulated.rightDown = false;
      return false;
    case 15: {
      if (w_ <= 1) return false;
      Shot("satellite_view3d_menu");
      const bool pass = shell.plan.contextMenu.IsOpen() && shell.plan.view3d.On();
      LogInfo("[smoke-shots] 3D view context menu after a right click: %s", pass ? "PASS" : "FAIL");
      if (!pass) return End();
      // The scale before the menu's choice, against which step 18 measures the zoom.
      scale_ = s;
      // The half line aims at the middle of a row: with 8 px of padding and 20 px lines the
      // pointer goes 8 + 70 = 78 px below the click, in the fourth line. A change in the order of
      // the menu's rows needs a new number here and in step 21.
      MouseTo(shell, px + 40, hy + style.WindowPadding.y + 3.5 * ImGui::GetTextLineHeightWithSpacing());
      NextSub(16);
      return false;
    }
    case 16:
      if (at(0.3, 17)) shell.simulated.leftDown = true;
      return false;
    case 17:
      if (at(0.15, 18)) shell.simulated.leftDown = false;
      return false;
    case 18: {
      if (w_ <= 1) return false;
      // Zoom in has to halve the metres per pixel: from 0.1000, values between 0.0480 and 0.0520
      // pass. The menu must have closed and the 3D view must still be on.
      const bool pass = shell.plan.view3d.On() && scale_ > 0 && std::fabs(s / scale_ - 0.5) < 0.02 &&
                        !shell.plan.contextMenu.IsOpen();
      LogInfo("[smoke-shots] 3D view menu, Zoom in: chosen %s, view %.4f -> %.4f m/px, still 3D %d: %s",
              shell.plan.contextMenu.LastChoice().c_str(), scale_, s, shell.plan.view3d.On() ? 1 : 0,
              pass ? "PASS" : "FAIL");
      Shot("satellite_view3d_zoomin");
      if (!pass) return End();
      MouseTo(shell, px, hy);
      NextSub(19);
      return false;
    }
    case 19:
      if (at(0.3, 20)) shell.simulated.rightDown = true;
      return false;
    case 20:
      if (at(0.2, 21)) shell.simulated.rightDown = false;
      return false;
    case 21:
      // The menu's eighth line this time; step 24 checks by name that Frame the block was the row
      // chosen.
      if (at(1, 22)) MouseTo(shell, px + 40, hy + style.WindowPadding.y + 7.5 * ImGui::GetTextLineHeightWithSpacing());
      return false;
    case 22:
      if (at(0.3, 23)) shell.simulated.leftDown = true;
      return false;
    case 23:
      if (at(0.15, 24)) shell.simulated.leftDown = false;
      return false;
    case 24: {
      // The pointer goes back to the centre from the frame after the release,
      // so that the release is the menu row's.
      MouseTo(shell, px, hy);
      if (w_ <= 2) return false;
      const std::optional<PlanRect> e = shell.projectWindows.blocks.ProjectExtent();
      // With the view's centre or the extent missing, the distance is huge and the diagonal 0, so
      // the check fails.
      const double distance = q && e ? std::hypot((*q)[0] - CentreX(*e), (*q)[1] - CentreY(*e)) : 1e9;
      const double diagonal = e ? std::hypot(e->Width(), e->Height()) : 0;
      // The view's centre may be off by a tenth of the block's diagonal: a block of 300 by 400 m
      // has a diagonal of 500 m, so less than 50 m passes.
      const bool pass = shell.plan.view3d.On() && shell.plan.contextMenu.LastChoice() == "lmtr.plan.frame_block" &&
                        distance < 0.1 * diagonal;
      LogInfo("[smoke-shots] 3D view menu, Frame the block: 3D again %d, centre %.1f m from the block's: %s",
              shell.plan.view3d.On() ? 1 : 0, distance, pass ? "PASS" : "FAIL");
      Shot("satellite_view3d_frame_block");
      if (!pass) return End();
      // Closes the 3D view; step 25 then watches the plan that comes back, counting its frames
      // from 0.
      shell.plan.view3d.Toggle();
      frames3d_ = 0;
      NextSub(25);
      return false;
    }
    case 25: {
      const std::optional<PlanAspects> a = PlanProportions(shell);
      // The rectangle shown must have the panel's proportions to within 1 %, or the drawing would
      // look stretched: for a panel of 1.500, a rectangle of 1.510 passes and one of 1.520 fails.
      const bool ok = a && std::fabs(a->rectangle / a->panel - 1) < 0.01;
      LogInfo("[smoke-shots] plan after the 3D view, frame %d: rectangle %.4f, panel %.4f: %s", frames3d_,
              a ? a->rectangle : 0.0, a ? a->panel : 0.0, ok ? "PASS" : "FAIL");
      if (frames3d_ == 2) Shot("satellite_plan_after_3d");
      // The first two frames, 0 and 1, may still be out of proportion; from frame 2 on a mismatch
      // ends the run. This step has no wait because it is about single frames, and it ends after
      // five of them.
      if (!ok && frames3d_ >= 2) return End();
      if (++frames3d_ >= 5) {
        DropMouse(shell);
        NextSub(26);
      }
      return false;
    }
    default:
      return SatelliteAccuracy(shell);
  }
}

// Imports the reference in steps 26 and 27, compares a product with it in 28 and 29, then pictures
// the report. Both jobs run in the background and are looked at once per pass until accuracy->job
// is empty, for at most 300 s each.
bool SmokeShotsScenario::SatelliteAccuracy(AppShell& shell) {
  AccuracyController* accuracy = shell.terrainWindows.Accuracy();
  switch (sub_) {
    case 26: {
      if (w_ <= 0.5) return false;
      // Without a reference there is nothing to measure against, so the phase ends here without
      // failing.
      if (reference_.path.empty()) {
        EnterPhase(13);
        return false;
      }
      shell.terrainWindows.SetAccuracyOpen(true);
      bool started = false;
      // No controller leaves started false and ends the run, so the later steps are reached only
      // after a controller has taken the import.
      if (accuracy)
        started = accuracy->ImportReferenceFrom(PathFromUtf8(reference_.path), reference_.second, reference_.flag ? 1 : 0);
      LogInfo("[smoke-shots] accuracy: reference import started %d", started ? 1 : 0);
      if (!started) return End();
      NextSub(27);
      return false;
    }
    case 27:
      if (accuracy->job) {
        if (w_ > 300) {
          LogInfo("[smoke-shots] accuracy: FAIL, the import did not end in 5 minutes");
          return End();
        }
        return false;
      }
      LogInfo("[smoke-shots] accuracy: reference imported after %.1f s: %s", w_,
              accuracy->references.empty() ? "FAIL" : "PASS");
      // The end of the job does not show that it succeeded; a reference in the list does.
      if (accuracy->references.empty()) return End();
      NextSub(28);
      return false;
    case 28: {
      if (w_ <= 1.5) return false;
      Shot("accuracy_reference");
      // The comparison takes the dense area, as the accuracy window's own does.
      const DenseCloudController* dense = shell.denseWindows.Controller();
      const bool started = accuracy->CompareProduct(0, dense ? &dense->area : nullptr);
      LogInfo("[smoke-shots] accuracy: comparison started %d", started ? 1 : 0);
      if (!started) return End();
      NextSub(29);
      return false;
    }
    case 29: {
      if (accuracy->job) {
        if (w_ > 300) {
          LogInfo("[smoke-shots] accuracy: FAIL, the comparison did not end in 5 minutes");
          return End();
        }
        return false;
      }
      double nmad = 0, median = 0, flat = 0;
      fs::path report;
      const bool given = accuracy->LatestRunSummary(nmad, median, flat, report);
      std::error_code ec;
      // The report must exist as a file and the NMAD lie between 0 and 3 m. It may not be smaller
      // than the flat one: 0.42 with a flat 0.18 passes, 0.18 with a flat 0.42 does not.
      const bool pass = given && fs::is_regular_file(report, ec) && nmad > 0 && nmad < 3 && nmad >= flat;
      LogInfo("[smoke-shots] accuracy: after %.1f s NMAD %.3f m, median %+.3f m, flat NMAD %.3f m, report %s: %s", w_,
              nmad, median, flat, PathToUtf8(report).c_str(), pass ? "PASS" : "FAIL");
      if (!pass) return End();
      NextSub(30);
      return false;
    }
    case 30:
      if (w_ > 1.5) {
        Shot("accuracy_report_window");
        NextSub(31);
      }
      return false;
    case 31:
      // A short pause after the picture request before the next phase changes the screen.
      if (w_ > 0.5) EnterPhase(13);
      return false;
  }
  return End();
}

}  // namespace lumetra::selftest
