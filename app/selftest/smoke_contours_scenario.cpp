/*
 * Runs the contour tool through a chain of numbered phases, where each call of Step does one short
 * piece of work and returns false until the run has ended. A phase starts a job or changes the
 * view, then later calls poll for the result, so nothing here blocks. Two clocks steer this: one
 * restarts at every sub-step and gives the pauses, the other restarts with the phase and limits
 * the longer waits. The phases depend on their order: the ids kept after the first drawing are
 * what undo must erase and what the lines in the area are measured against. Checks go through the
 * live drawing as well as the tool's own id list.
 */
#include "app/selftest/smoke_contours_scenario.h"

#include <cmath>
#include <system_error>
#include <utility>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/tools/drawing_editor.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/assistant/project_triage_panel.h"
#include "app/terrain/terrain_contours.h"
#include "base/atomic_file.h"
#include "pg/terrain/dtm_raster.h"
#include "project/layout.h"
#include "project/session.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;
namespace layout = project::ProjectLayout;

namespace {

// The count over these layers is compared for equality with the number of entities the tool drew,
// so a layer missing here would make phase 4 fail.
constexpr const char* kContourLayers[] = {"CURVE_QUOTE", "CURVE_DIRETTRICI", "CURVE_LIVELLO"};
// Seconds between a change of the view or the drawing and the picture of it.
constexpr double kPause = 1.5;

// Opening runs over several calls, so the progress flag is tested together with the project and
// the drawing; any one of them alone could be true too early.
bool DrawingOpen(AppShell& shell) { return !shell.projectWindows.openProgress.active && shell.ProjectOpen() && shell.DrawingReady(); }

void LogToolSaid(const std::string& text) { LogInfo("[smoke-contours] said: %s", text.c_str()); }

// Counts how many of the given ids the drawing still holds: right after drawing it must equal the
// list's size, after undo it must be 0.
unsigned LiveCount(AppShell& shell, const std::vector<uint32_t>& ids) {
  return cadtools::DrawingEditor(shell.CadView()).CountLive(ids);
}

// The tool's own undo on the open drawing, reporting what it says.
void UndoLast(AppShell& shell) {
  // The adapter around the view's drawing lives for this call only; the tool gets a plain pointer
  // to it.
  const std::unique_ptr<ContourDrawing> drawing = MakeViewContourDrawing(shell.CadView());
  shell.terrainWindows.Contours()->Undo(drawing.get(), LogToolSaid);
}

// Gives -1 when the size cannot be read, which the log line then shows apart from a file of 0
// bytes.
int64_t FileSize(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

int32_t DxfGridMultiplier(int64_t width, int64_t height) {
  // The product is taken in double, so large rasters do not overflow a 64-bit integer.
  const double cells = static_cast<double>(width) * static_cast<double>(height);
  // Up to 40000 cells, zero included, the full grid is kept. Above that the multiplier thins it:
  // 400 x 401 is 160400 cells, a ratio of 4.01 with a root just over 2, so k is 3, while 400 x 400
  // gives exactly 2.
  if (!(cells > 40000)) return 1;
  int32_t k = static_cast<int32_t>(std::ceil(std::sqrt(cells / 40000.0)));
  // Guard the rounding of the root at exact squares (k * k * 40000 == cells).
  while (k > 1 && static_cast<double>(k - 1) * (k - 1) * 40000.0 >= cells) --k;
  return k < 1 ? 1 : k;
}

bool OutsideArea(const AreaRect& area, double x, double y) {
  // In drawing units. Lines cut at the border can end a rounding error beyond it, and a strict
  // comparison would count those ends as outside.
  constexpr double kTolerance = 0.001;
  return x < area[0] - kTolerance || x > area[2] + kTolerance || y < area[1] - kTolerance ||
         y > area[3] + kTolerance;
}

// Asks the engine for each layer's count instead of using the tool's id list, so it can confirm
// that list independently.
unsigned ContourLayerEntityCount(AppShell& shell) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  CadDwg drawing = view ? view->Drawing() : nullptr;
  if (!api || !drawing || !api->CadGetLayerByName) return 0;
  unsigned total = 0;
  for (const char* name : kContourLayers) {
    CadLayer layer = api->CadGetLayerByName(drawing, name);
    // A layer that does not exist adds nothing and is no error.
    if (!layer) continue;
    // The count of valid entities is preferred and the plain count is the fallback. With neither
    // function the count stays 0, and a negative answer is dropped before the cast to unsigned,
    // where it would become a huge number.
    int count = 0;
    if (api->CadLayerCountValidEntities)
      count = api->CadLayerCountValidEntities(layer);
    else if (api->CadLayerCountEntities)
      count = api->CadLayerCountEntities(layer);
    if (count > 0) total += static_cast<unsigned>(count);
  }
  return total;
}

// A folder named with a trailing separator still has its last name: the
// project's name and the name of the layer's folder in the products.
SmokeContoursScenario::SmokeContoursScenario(fs::path projectFolder, fs::path layerFolder)
    : projectFolder_(WithoutTrailingSeparators(std::move(projectFolder))),
      layerFolder_(WithoutTrailingSeparators(std::move(layerFolder))) {}

// Returns true, the value with which Step ends the run, so a phase can log, set the verdict and
// stop with a single "return Fail(...)".
bool SmokeContoursScenario::Fail(const std::string& reason) {
  LogInfo("[smoke-contours] FAIL: %s", reason.c_str());
  verdict = false;
  return true;
}

void SmokeContoursScenario::Shot(const std::string& name) {
  // This only leaves a request, which the next Step clears. One call can therefore ask for one
  // picture; a second Shot in the same call would replace the first.
  screenshotRequest = PathToUtf8(projectFolder_ / "shots" / (name + ".bmp"));
  LogInfo("[smoke-contours] %s", screenshotRequest.c_str());
}

void SmokeContoursScenario::NextPhase(int phase) {
  phase_ = phase;
  subStep_ = 0;
  // Both clocks restart together here, while NextSubStep restarts only its own. A limit measured
  // on phaseStart_ therefore covers all the sub-steps of a phase.
  subStepStart_ = phaseStart_ = std::chrono::steady_clock::now();
}

void SmokeContoursScenario::NextSubStep() {
  ++subStep_;
  subStepStart_ = std::chrono::steady_clock::now();
}

fs::path SmokeContoursScenario::LayerInProject(AppShell& shell) const {
  // Empty when there is no active products folder; the caller must test for that before using the
  // path.
  const fs::path products = layout::ActiveProductsFolder(shell.ProjectFolder());
  return products.empty() ? fs::path() : products / layerFolder_.filename();
}

// Phase 0: the new project, its orientation, the layer copied in as the shown
// product, and the project opened again.
bool SmokeContoursScenario::Setup(AppShell& shell) {
  // The first two calls do nothing; the work starts on the third, since Step counts the call
  // before it comes here.
  if (calls_ < 3) return false;
  std::error_code ec;
  if (fs::exists(projectFolder_, ec)) return Fail("the folder exists already: the run makes a new project");
  // Tested before anything is created, so a wrong layer folder leaves no half-made project behind.
  if (!fs::is_regular_file(layerFolder_ / "octree" / "octree_metadata.json", ec))
    return Fail("the dense layer has no octree");
  project::ProjectSession session;
  std::string error;
  if (!session.Create(projectFolder_.parent_path(), PathToUtf8(projectFolder_.filename()), &error))
    return Fail("project not created: " + error);
  // The orientation must be active before the products folder is asked for below, because that
  // folder belongs to the active orientation.
  const std::string orientation = layout::CreateOrientation(projectFolder_, "smoke", &error);
  if (orientation.empty() || !layout::SetActiveOrientation(projectFolder_, orientation, &error)) {
    session.Close();
    return Fail("orientation not made active: " + error);
  }
  const fs::path products = layout::ActiveProductsFolder(projectFolder_);
  const fs::path destination = products / layerFolder_.filename();
  fs::create_directories(destination, ec);
  // Skipped when the folder could not be made, so ec still holds the first error for the message
  // below.
  if (!ec) fs::copy(layerFolder_ / "octree", destination / "octree", fs::copy_options::recursive, ec);
  if (ec) {
    session.Close();
    return Fail("layer not copied: " + ec.message());
  }
  for (const char* name : {"dtm.tif", "dtm_mask.tif"}) {
    // Both rasters are optional at this point. A layer without a usable terrain still goes through
    // the contour phases and fails at the start of phase 7.
    if (!Exists(layerFolder_ / name)) continue;
    fs::copy_file(layerFolder_ / name, destination / name, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      session.Close();
      return Fail("layer not copied: " + ec.message());
    }
  }
  // Names the copied folder as the shown product. Phase 1 waits for the shown cloud, so this must
  // be on disk before the project opens again.
  const base::Status shown = base::WriteFileAtomic(products / "shown.txt", PathToUtf8(layerFolder_.filename()) + "\n");
  if (!shown.ok()) {
    session.Close();
    return Fail("layer not copied: " + shown.message());
  }
  LogInfo("[smoke-contours] project %s, layer %s copied into %s", PathToUtf8(projectFolder_).c_str(),
          PathToUtf8(layerFolder_).c_str(), PathToUtf8(destination).c_str());
  // The local session is closed before the shell opens the same folder; the failure paths above
  // close it too.
  session.Close();
  shell.CloseProject();
  shell.projectWindows.BeginOpenProject(projectFolder_, "smoke");
  fs::create_directories(projectFolder_ / "shots", ec);
  NextPhase(1);
  return false;
}

// Phase 1: the project open again with the layer shown as its cloud, then the
// contour tool opened on it (the ground starts at once).
bool SmokeContoursScenario::Reopened(AppShell& shell, double elapsed) {
  // The limit counts from the request to open, as NextPhase restarted the clock there. It is
  // tested first, so an opening that never completes still ends the run.
  if (elapsed > 120) return Fail("the project did not open again with its dense layer");
  if (!DrawingOpen(shell) || elapsed < 1 || !shell.terrainWindows.ContourCloudShown()) return false;
  if (!shell.terrainWindows.OpenContoursOnShownCloud()) return Fail("Cloud > Contour lines did not open");
  LogInfo("[smoke-contours] Cloud > Contour lines opened: the ground filter runs");
  NextPhase(2);
  return false;
}

// Phase 2: the ground of the cloud; the plan framed on it.
bool SmokeContoursScenario::GroundFiltered(AppShell& shell, double elapsed) {
  // Measured on the phase and not on the sub-step, so the pause after framing falls within the
  // same five minutes.
  const double phaseSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - phaseStart_).count();
  if (phaseSeconds > 300) return Fail("the ground was not filtered in 5 minutes");
  TerrainContours& tool = *shell.terrainWindows.Contours();
  // A job exists while the tool is working; the extent and the message are read only once it is
  // gone.
  if (tool.job) return false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // A filter that ended without ground shows up here, as there is no extent to frame; the tool's
  // message gives the cause.
  if (!tool.TerrainExtent(x0, y0, x1, y1)) return Fail("no ground: " + tool.message);
  if (subStep_ == 0) {
    // The project analysis window that a project without images shows would
    // cover the plan in the pictures; it is closed as an operator would.
    shell.projectWindows.triageWindow.Hide();
    if (shell.CadView()) shell.CadView()->SetViewRect(x0, y0, x1, y1);
    NextSubStep();
    return false;
  }
  if (elapsed < kPause) return false;
  LogInfo("[smoke-contours] ground filtered (PASS)");
  Shot("contours_window");
  NextPhase(3);
  return false;
}

// Phase 4: the lines over the whole terrain, in the drawing and in the Layers
// panel's count; a close look at one elevation label.
bool SmokeContoursScenario::LinesDrawn(AppShell& shell, double elapsed) {
  const double phaseSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - phaseStart_).count();
  if (phaseSeconds > 120) return Fail("the lines were not drawn in 2 minutes");
  TerrainContours& tool = *shell.terrainWindows.Contours();
  if (tool.job) return false;
  if (subStep_ == 0) {
    // Kept as a copy because the tool's own list changes with undo and with the next drawing,
    // while phases 5 and 6 still need these ids.
    wholeIds_ = tool.drawnIds;
    const unsigned live = LiveCount(shell, wholeIds_);
    LogInfo("[smoke-contours] drawn: %s; entities %zu, in the drawing %d", tool.message.c_str(), wholeIds_.size(),
            static_cast<int>(live));
    // Every id must be found in the drawing; an empty list is refused too, since 0 of 0 would
    // otherwise pass.
    if (wholeIds_.empty() || live != wholeIds_.size()) return Fail("the lines are not in the drawing");
    const unsigned counted = ContourLayerEntityCount(shell);
    LogInfo("[smoke-contours] Layers panel: %u entities on the three contour layers", counted);
    // Equality is fair because the project is new: nothing but this drawing has put entities on
    // the contour layers.
    if (counted != wholeIds_.size()) return Fail("the Layers panel does not count the lines drawn");
    NextSubStep();
    return false;
  }
  if (elapsed < kPause) return false;
  if (subStep_ == 1) {
    Shot("contours_drawn");
    qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
    const DrafcoreApi* api = view ? view->Api() : nullptr;
    if (api && view->Drawing() && api->CadGetEntityByID && api->CadEntityGetType && api->CadPointGetCoord) {
      for (uint32_t id : wholeIds_) {
        CadEnt entity = api->CadGetEntityByID(view->Drawing(), id);
        // Type 1 is the point entity, whose coordinates CadPointGetCoord reads. The first one
        // found is enough, and finding none is no failure: the run goes on with the view
        // unchanged.
        if (!entity || api->CadEntityGetType(entity) != 1) continue;
        double x = 0, y = 0, z = 0;
        api->CadPointGetCoord(entity, &x, &y, &z);
        // A window of 8 by 4.5 drawing units centred on the point, a 16:9 shape.
        view->SetViewRect(x - 4, y - 2.25, x + 4, y + 2.25);
        LogInfo("[smoke-contours] close on the elevation at %.2f %.2f %.2f", x, y, z);
        break;
      }
    }
    NextSubStep();
    return false;
  }
  Shot("contours_label");
  NextPhase(5);
  return false;
}

// Phase 5: undo erases every line of the drawing and the panel's count.
bool SmokeContoursScenario::Undo(AppShell& shell) {
  TerrainContours& tool = *shell.terrainWindows.Contours();
  if (subStep_ == 0) {
    UndoLast(shell);
    const unsigned live = LiveCount(shell, wholeIds_);
    LogInfo("[smoke-contours] undo: %s; still in the drawing %d of %zu", tool.message.c_str(), static_cast<int>(live),
            wholeIds_.size());
    // Two separate results are needed: the entities are gone from the drawing, and the tool has
    // forgotten their ids.
    if (live != 0 || !tool.drawnIds.empty()) return Fail("Undo the drawing left entities");
    const unsigned counted = ContourLayerEntityCount(shell);
    LogInfo("[smoke-contours] Layers panel after undo: %u entities on the contour layers", counted);
    if (counted != 0) return Fail("the Layers panel still counts the erased lines");
    NextSubStep();
    return false;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - subStepStart_).count();
  if (elapsed < kPause) return false;
  Shot("contours_undone");
  NextPhase(6);
  return false;
}

// Phase 6: the lines inside the middle half of the terrain only.
bool SmokeContoursScenario::DrawInArea(AppShell& shell, double elapsed) {
  TerrainContours& tool = *shell.terrainWindows.Contours();
  if (subStep_ == 0) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!tool.TerrainExtent(x0, y0, x1, y1)) return Fail("Draw in the area did not start: " + tool.message);
    // A quarter is taken off each side: an extent of 0 to 100 becomes 25 to 75, half the width and
    // half the height.
    area_ = {x0 + (x1 - x0) / 4, y0 + (y1 - y0) / 4, x1 - (x1 - x0) / 4, y1 - (y1 - y0) / 4};
    shell.terrainWindows.ContourAreaTool().SetPolygon({{area_[0], area_[1], 0}, {area_[2], area_[1], 0}, {area_[2], area_[3], 0},
                                  {area_[0], area_[3], 0}});
    // The polygon is set in code, so the flags that tracing by hand would leave are set here as
    // well. This has to come before ContourAreaNow is read for StartTrace.
    shell.terrainWindows.ContourAreaTool().tracing = false;
    shell.terrainWindows.ContourAreaTool().closed = true;
    tool.StartTrace(shell.terrainWindows.ContourAreaNow());
    if (!tool.job) return Fail("Draw in the area did not start: " + tool.message);
    NextSubStep();
    return false;
  }
  if (subStep_ == 1) {
    if (elapsed > 120) return Fail("the lines in the area were not drawn in 2 minutes");
    if (tool.job) return false;
    qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
    const DrafcoreApi* api = view ? view->Api() : nullptr;
    CadDwg drawing = view ? view->Drawing() : nullptr;
    size_t vertices = 0, outside = 0;
    // Every coordinate passes through here, so the total shows whether anything was looked at;
    // zero outside means nothing when zero vertices were read.
    const auto look = [&](double x, double y) {
      ++vertices;
      if (OutsideArea(area_, x, y)) ++outside;
    };
    if (api && drawing && api->CadGetEntityByID && api->CadEntityGetType) {
      for (uint32_t id : tool.drawnIds) {
        CadEnt entity = api->CadGetEntityByID(drawing, id);
        if (!entity) continue;
        const int type = api->CadEntityGetType(entity);
        double x = 0, y = 0, z = 0;
        if (type == 1 && api->CadPointGetCoord) {
          api->CadPointGetCoord(entity, &x, &y, &z);
          look(x, y);
        } else if (type == 3 && api->CadPlineGetNumVers && api->CadPlineGetVer) {
          const int count = api->CadPlineGetNumVers(entity);
          for (int i = 0; i < count; ++i) {
            int flags = 0;
            api->CadPlineGetVer(entity, i, &x, &y, &z, &flags);
            look(x, y);
          }
        }
      }
    }
    const size_t ids = tool.drawnIds.size();
    LogInfo("[smoke-contours] area %.2f %.2f .. %.2f %.2f: %s; entities %zu (whole cloud %zu), vertices %zu, outside %zu",
            area_[0], area_[1], area_[2], area_[3], tool.message.c_str(), ids, wholeIds_.size(), vertices, outside);
    // Four conditions together: something was drawn, some of it could be read, none of it lies
    // outside, and there are fewer entities than for the whole terrain. The last one catches a run
    // that ignored the area.
    if (ids == 0 || vertices == 0 || outside != 0 || ids >= wholeIds_.size())
      return Fail("the lines in the area are not only inside it");
    // A margin of 30% on each side: an area 50 wide is shown in a view 80 wide.
    const double gx = 0.3 * (area_[2] - area_[0]), gy = 0.3 * (area_[3] - area_[1]);
    if (view) view->SetViewRect(area_[0] - gx, area_[1] - gy, area_[2] + gx, area_[3] + gy);
    NextSubStep();
    return false;
  }
  if (elapsed < kPause) return false;
  Shot("contours_area");
  // The lines and the area are both removed, so the area no longer limits the tool after this
  // phase.
  UndoLast(shell);
  shell.terrainWindows.ContourAreaTool().Clear();
  shell.terrainWindows.ContourAreaTool().tracing = false;
  shell.terrainWindows.ContourAreaTool().closed = false;
  NextPhase(7);
  return false;
}

// Phase 7: the layer's terrain written to DXF as faces, points and a
// simplified network, then the DTM-to-CAD window on it.
bool SmokeContoursScenario::TerrainToDxf(AppShell& shell, double elapsed) {
  const double phaseSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - phaseStart_).count();
  const fs::path layer = LayerInProject(shell);
  const fs::path faces = projectFolder_ / "dtm_faces.dxf";
  const fs::path points = projectFolder_ / "dtm_points.dxf";
  const fs::path simplified = projectFolder_ / "dtm_simplified.dxf";
  if (!shell.denseWindows.Controller()) return Fail("no terrain saved with the layer");
  DenseCloudController& dense = *shell.denseWindows.Controller();
  using Options = DenseCloudController::DtmCadOptions;
  // This phase has its own counter instead of subStep_. Each export starts only after the file of
  // the one before it exists, and that existence is the sign of completion used here.
  switch (dxfStep_) {
    case 0: {
      int width = 0, height = 0;
      double cell = 0;
      if (layer.empty() || !terrain::ProbeDtmTif(layer, width, height, cell))
        return Fail("no terrain saved with the layer");
      pixelSize_ = cell;
      // The thinned step is the multiplier times the cell size: a raster of 10000 x 10000 cells of
      // 0.1 has a multiplier of 50 and a step of 5. Faces and points share this step.
      gridMultiplier_ = DxfGridMultiplier(width, height);
      dense.StartDtmDxf(layer, faces, Options{1, 0.05, gridMultiplier_ * pixelSize_});
      dxfStep_ = 1;
      return false;
    }
    case 1:
      if (Exists(faces)) {
        dense.StartDtmDxf(layer, points, Options{2, 0.05, gridMultiplier_ * pixelSize_});
        dxfStep_ = 2;
      } else if (phaseSeconds > 120) {
        return Fail("the DXF of faces was not written");
      }
      return false;
    case 2:
      if (Exists(points)) {
        // The dense panel shown with its new-run section open, as the picture after wants it.
        OpenDensePanelForNewRun(shell);
        dense.StartDtmDxf(layer, simplified, Options{0, 0.05, 1.0});
        dxfStep_ = 3;
      } else if (phaseSeconds > 180) {
        return Fail("the DXF of points was not written");
      }
      return false;
    case 3:
      if (Exists(simplified)) {
        dxfStep_ = 4;
        // Starts the one-second wait of the next step; until here the sub-step clock has been
        // running since the phase began.
        subStepStart_ = std::chrono::steady_clock::now();
      } else if (phaseSeconds > 900) {
        return Fail("the simplified DXF was not written");
      }
      return false;
    case 4:
      if (elapsed < 1) return false;
      Shot("dtm_dxf_simplified_result");
      dense.OpenDtmCad(layer);
      dxfStep_ = 5;
      subStepStart_ = std::chrono::steady_clock::now();
      return false;
    default:
      if (elapsed < 1) return false;
      Shot("dtm_dxf_window");
      LogInfo("[smoke-contours] DTM to DXF: step %.3f m, faces %lld bytes, points %lld bytes, simplified %lld bytes",
              gridMultiplier_ * pixelSize_, static_cast<long long>(FileSize(faces)),
              static_cast<long long>(FileSize(points)), static_cast<long long>(FileSize(simplified)));
      // Fills the panel for the last picture, which phase 8 takes after another second.
      dense.FillDemoResults();
      NextPhase(8);
      return false;
  }
}

bool SmokeContoursScenario::Step(AppShell& shell) {
  // The request of the call before is dropped here, so a picture is asked for once and not again
  // on every later call.
  screenshotRequest.clear();
  ++calls_;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - subStepStart_).count();
  if (phase_ > 9) return true;
  // Past the reopening every phase works on the contour tool of the open project.
  if (phase_ >= 2 && (!shell.terrainWindows.Contours() || !DrawingOpen(shell)))
    return Fail("the project or its contour tool closed during the run");
  switch (phase_) {
    case 0:
      return Setup(shell);
    case 1:
      return Reopened(shell, elapsed);
    case 2:
      return GroundFiltered(shell, elapsed);
    case 3:
      shell.terrainWindows.Contours()->StartTrace(shell.terrainWindows.ContourAreaNow());
      // StartTrace leaves a job when it has begun; without one, the tool's message says why it
      // refused.
      if (!shell.terrainWindows.Contours()->job) return Fail("Draw did not start: " + shell.terrainWindows.Contours()->message);
      NextPhase(4);
      return false;
    case 4:
      return LinesDrawn(shell, elapsed);
    case 5:
      return Undo(shell);
    case 6:
      return DrawInArea(shell, elapsed);
    case 7:
      return TerrainToDxf(shell, elapsed);
    case 8:
      if (elapsed < 1) return false;
      Shot("dense_result");
      NextPhase(9);
      return false;
    default:
      // The run stays open a moment longer after the last picture was requested. Reaching this
      // point is the only way to a true verdict, as every failed check returned earlier.
      if (elapsed < 0.2) return false;
      LogInfo("[smoke-contours] PASS");
      verdict = true;
      return true;
  }
}

}  // namespace lumetra::selftest
