// The terrain windows of the shell: the contour panel, which draws contour
// lines of the dense cloud's saved ground into the project drawing, the
// terrain check, the map-update window and the reference-and-accuracy window.
#include <imgui.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "app/clouds/ground_tool.h"
#include "app/dense/dense_controller.h"
#include "app/display/action_dispatch.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/shell/drawing_canvas.h"
#include "app/shell/host_env.h"
#include "app/stereo/eye_pictures.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/terrain/accuracy_controller.h"
#include "app/terrain/map_update_dialog.h"
#include "app/terrain/project_map_system.h"
#include "app/terrain/terrain_check_tool.h"
#include "app/terrain/terrain_contours.h"
#include "app/terrain/terrain_folder.h"
#include "pg/mapupdate/map_drawing.h"
#include "pg/photo_block.h"
#include "pg/stereo_pair.h"
#include "project/layout.h"
#include "project/session.h"

namespace lumetra {

// Connects the terrain tools to the project, the dense panel, the plan and the stereo view. The
// tools are created on first use and kept; the opening methods point them at a product folder, and
// TerrainWindowsStep and GroundClassifyStep then advance them, or close or reset them once the
// project is gone. TerrainWindowsStep also renews the check's callbacks and acts on the flags that
// the map-update and accuracy windows raise. The project's map system is shared state:
// SetMapSystem and RestoreMapSystem change it and pass the matching conversion to the stereo
// panel, while the cursor and plan conversions read it.
void AppShell::OpenContourPanel() {
  if (!contours) contours = std::make_shared<TerrainContours>();
  const std::filesystem::path folder = FindTerrainFolder(ProjectFolder());
  LogInfo("[contours] panel opened on %s", folder.empty() ? "(no dense product)" : folder.string().c_str());
  contours->Open(folder);
}

bool AppShell::BaseCloudLoaded() const { return dense && dense->IsBaseCloudShown(); }

// Opens the contours on the shown cloud itself, where OpenContourPanel searches the project for a
// folder. False means that no base cloud is shown or that the panel did not open.
bool AppShell::UseBaseCloudForContours() {
  if (!BaseCloudLoaded()) return false;
  if (!contours) contours = std::make_shared<TerrainContours>();
  const std::filesystem::path folder = dense->ShownFolder();
  LogInfo("[contours] panel opened on the base cloud %s", folder.string().c_str());
  contours->Open(folder);
  return contours->open;
}

// Gives the contour tool the traced area as a closed outline in x and y, leaving the heights out.
// An unusable trace returns the area without vertices.
ContourArea AppShell::ContourAreaNow() const {
  ContourArea area;
  if (!contourArea.Usable()) return area;
  for (const base::Vec3& v : contourArea.vertices) area.vertices.push_back({v.x, v.y});
  area.closed = true;
  return area;
}

// Collects the project's coordinate system, block and shown cloud for the dialog. Each of the
// three may be absent: the EPSG code stays unset, the WKT becomes empty text, the block is null
// and the folder an empty path.
void AppShell::OpenMapUpdateFromProject() {
  if (!ProjectOpen() || !DrawingReady()) return;
  if (!mapUpdate) mapUpdate = std::make_shared<MapUpdateDialog>();
  std::optional<int32_t> epsg;
  std::string wkt;
  if (project && project->manifest.crs) {
    epsg = project->manifest.crs->epsg;
    wkt = project->manifest.crs->wkt.value_or(std::string());
  }
  const MapUpdateProjectInfo info =
      MakeMapUpdateProjectInfo(ProjectFolder(), epsg, wkt, imageStereo->block ? &*imageStereo->block : nullptr,
                               dense ? dense->ShownFolder() : std::filesystem::path());
  LogInfo("[mapupdate] open: crs %s, %zu DSM layers, centres %.1f m, focal %.2f mm", info.crs.c_str(),
          info.dsmLayers.size(), info.centreHeight, info.focalMm);
  mapUpdate->Open(info);
}

void AppShell::ToggleAccuracyWindow() {
  if (!accuracy) accuracy = std::make_shared<AccuracyController>();
  accuracyOpen = !accuracyOpen;
  // Listed only on the way to open; closing the window leaves the products as they were.
  if (accuracyOpen) accuracy->SetProducts(ProjectSurfaceProducts(ProjectFolder()));
}

// The folder of the shown cloud, or an empty path while there is no dense panel, open project or
// ready drawing.
std::filesystem::path AppShell::TerrainCheckFolder() const {
  return dense && ProjectOpen() && DrawingReady() ? dense->ShownFolder() : std::filesystem::path();
}

namespace {
// The host's selected closed polylines as rings of world x, y for the check.
std::function<std::vector<std::vector<std::array<double, 2>>>()> TerrainSelectedRings(const TerrainHost& env) {
  // Without a polyline source the result is an empty function, so whoever uses it has to test it
  // before the call.
  if (!env.polylines) return {};
  // The source is captured by copy because the callers pass a local TerrainHost, while the
  // returned function stays in the check's host. The selection is read at each call, not when the
  // function is made.
  return [polylines = env.polylines] {
    std::vector<std::vector<std::array<double, 2>>> rings;
    for (const std::vector<pg::Vec3>& line : polylines()) {
      std::vector<std::array<double, 2>> ring;
      for (const pg::Vec3& v : line) ring.push_back({v.x, v.y});
      rings.push_back(std::move(ring));
    }
    return rings;
  };
}
}  // namespace

// Called through the check's terrainChanged callback. It reloads the terrain layer and leaves the
// plan with the terrain on and the surface off.
void AppShell::TerrainRewritten() {
  // The plan shows the terrain as the job left it, from now on.
  if (dense) dense->ReloadTerrainLayer();
  // Compared before the two settings are overwritten, so the settings file is written only for a
  // real change: terrain on with surface off saves nothing, any other combination saves once.
  const bool layersChanged = !settings.planShowDtm || settings.planShowDsm;
  settings.planShowDtm = true;
  settings.planShowDsm = false;
  if (layersChanged) SaveSettings("plan layers: the corrected terrain on");
}

void AppShell::OpenTerrainCheck() {
  if (!ProjectOpen() || !DrawingReady()) return;
  if (!terrainCheck) terrainCheck = std::make_shared<TerrainCheckTool>();
  terrainCheck->SetFolder(TerrainCheckFolder(), BaseCloudLoaded());
  terrainCheck->OpenWindow();
}

// Runs one action of the terrain check even if its window was never opened. The folder and the
// host callbacks are therefore set here too, and not left to TerrainWindowsStep.
void AppShell::RunTerrainAction(TerrainAction action) {
  const TerrainHost env = TerrainHostEnv();
  const auto notify = [&env](const std::string& text) { env.status(text); };
  if (!terrainCheck) terrainCheck = std::make_shared<TerrainCheckTool>();
  terrainCheck->SetFolder(TerrainCheckFolder(), BaseCloudLoaded());
  terrainCheck->host.settings = &settings;
  terrainCheck->host.settingsChanged = [this](const char* reason) { SaveSettings(reason); };
  terrainCheck->host.focus = env.showArea;
  terrainCheck->host.selectedPolylines = TerrainSelectedRings(env);
  terrainCheck->host.terrainChanged = [this](const std::filesystem::path&) { TerrainRewritten(); };
  switch (action) {
    case TerrainAction::Fence:
      // The fence is traced on the plan.
      if (!terrainCheck->fenceTrace.tracing) env.leaveViews();
      terrainCheck->BeginFence(notify);
      break;
    case TerrainAction::NextTile:
      terrainCheck->NextTile(notify);
      break;
    case TerrainAction::Flicker: {
      // Both models are asked for (read in the background on first demand).
      const bool dsm = dense && dense->SurfaceLayer(false) != nullptr;
      // Asked for in a statement of its own: joined to the line above by a short-circuit test, a
      // missing surface would keep the terrain from being requested as well.
      const bool dtm = dense && dense->SurfaceLayer(true) != nullptr;
      // If only the terrain is there, the message is flicker_need; without the terrain it is
      // need_dtm, whether or not the surface is ready.
      if (dsm && dtm) {
        terrainCheck->host.dsm = dense->SurfaceLayer(false);
        terrainCheck->host.dtm = dense->SurfaceLayer(true);
        terrainCheck->FlickerDsmDtm(notify);
      }
      else notify(Translate(dtm ? "lmtr.terrain.flicker_need" : "lmtr.terrain.need_dtm"));
      break;
    }
  }
}

// Goes from world to drawing coordinates, then to canvas pixels, then to window units. False means
// that the result is not finite and the point must not be drawn.
bool AppShell::WorldToPlanScreen(float left, float top, const PlanRect& painted, double x, double y, float& sx,
                                 float& sy) const {
  float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  // Written as a negated comparison so that a NaN scale is replaced by 1 as well as zero or a
  // negative one.
  if (!(scale > 0)) scale = 1;
  const PlanPoint d = WorldToDrawing(x, y);
  const PlanPoint c = DrawingToCanvas(painted, drawingPanel.canvasWidth, drawingPanel.canvasHeight, d.x, d.y);
  // The canvas is measured in framebuffer pixels and ImGui in window units: with a scale of 1.5,
  // canvas x 300 is 200 units, and with left at 40 the point lands at 240.
  sx = left + static_cast<float>(c.x) / scale;
  sy = top + static_cast<float>(c.y) / scale;
  return std::isfinite(sx) && std::isfinite(sy);
}

// Colours one surface model over the plan: which equal to 1 takes the terrain, any other value the
// surface. False means that nothing was drawn, because bands are off, the plan is empty or the
// layer is not there yet.
bool AppShell::DrawPlanBands(ImDrawList* draw, int which, float left, float top, float width, float height,
                             const PlanRect& painted) {
  if (!settings.planBands || !dense || painted.Empty()) return false;
  if (!terrainCheck) terrainCheck = std::make_shared<TerrainCheckTool>();
  const cloudview::DsmRaster* layer = dense->SurfaceLayer(which == 1);
  if (!layer) return false;
  const auto toScreen = [&](double x, double y, float& sx, float& sy) {
    return WorldToPlanScreen(left, top, painted, x, y, sx, sy);
  };
  const float rect[4] = {left, top, left + width, top + height};
  // The step is worked out from both models, whichever is drawn, so the bands of the two can be
  // compared.
  const double interval = AutoBandStep(settings, dense->SurfaceLayer(false), dense->SurfaceLayer(true));
  return terrainCheck->DrawBands(draw, layer, which, PlanLayerKey(layer), interval, toScreen, rect);
}

void AppShell::TerrainWindowsStep() {
  if (contours) {
    if (ProjectOpen() && DrawingReady() && !modalJob) {
      // The drawing adapter lives only for this one Update call and is made anew in each step.
      const std::unique_ptr<ContourDrawing> drawing = MakeViewContourDrawing(CadView());
      contours->Update(drawing.get(), ContourAreaNow(), [this](const std::string& text) { SetStatus(text); });
    } else if (contours->open || contours->job) {
      // Also reached when a modal job starts with the panel open; the test around it avoids
      // closing a tool that is already idle.
      contours->Close();
    }
  }
  if (terrainCheck) {
    terrainCheck->host.settings = &settings;
    // The surface models are read only while the window shows them.
    const bool models = dense && terrainCheck->windowOpen;
    terrainCheck->host.dsm = models ? dense->SurfaceLayer(false) : nullptr;
    terrainCheck->host.dtm = models ? dense->SurfaceLayer(true) : nullptr;
    terrainCheck->host.settingsChanged = [this](const char* reason) { SaveSettings(reason); };
    terrainCheck->host.layersChanged = [] {};
    const TerrainHost env = TerrainHostEnv();
    terrainCheck->host.focus = env.showArea;
    terrainCheck->host.selectedPolylines = TerrainSelectedRings(env);
    terrainCheck->host.terrainChanged = [this](const std::filesystem::path&) { TerrainRewritten(); };
    // The check follows the cloud shown in the plan.
    if (ProjectOpen() && DrawingReady()) terrainCheck->SetFolder(TerrainCheckFolder(), BaseCloudLoaded());
    if (ProjectOpen() && DrawingReady() && !modalJob)
      terrainCheck->Update([this](const std::string& text) { SetStatus(text); });
    else if (terrainCheck->windowOpen || terrainCheck->job)
      terrainCheck->Reset();
  }
  RestoreMapSystem();
  if (mapUpdate) {
    if (ProjectOpen() && DrawingReady()) {
      mapUpdate->activeMapSystem =
          mapSystem && mapSystem->system ? PathFromUtf8(mapSystem->system->sourcePath) : std::filesystem::path();
      const std::filesystem::path import = mapUpdate->Frame(window, [this](const std::string& text) {
        SetStatus(text);
        CadMessage(text);
      });
      if (mapUpdate->mapSystemRequest) {
        const std::filesystem::path request = *mapUpdate->mapSystemRequest;
        // The request is copied and cleared before it is carried out, so it is handled once.
        mapUpdate->mapSystemRequest.reset();
        SetMapSystem(PathToUtf8(request));
      }
      if (!import.empty() && !modalJob) StartDrawingImport(import);
      if (mapUpdate->dsmAdded) {
        mapUpdate->dsmAdded = false;
        if (dense) dense->ScanLayers();
      }
    } else if (mapUpdate->open || mapUpdate->job) {
      mapUpdate->Reset();
    }
  }
  // The reference and difference layers of the plan need the controller
  // whenever a project is open, the window shown or not.
  if (!accuracy && ProjectOpen()) accuracy = std::make_shared<AccuracyController>();
  if (accuracy) {
    // Compared before SetProject is given the new folder, because afterwards the change of project
    // could no longer be seen.
    const bool otherProject = accuracy->projectFolder != ProjectFolder();
    // The products' heights follow the loaded block (above the sea when none is loaded).
    accuracy->SetProject(ProjectFolder(), !imageStereo->block || imageStereo->block->heightsAboveSea);
    // The surface products are listed again whenever the window comes up, so
    // that a dense run finished since the project opened can be compared.
    const bool shown = accuracyOpen && !accuracyShownLastFrame;
    accuracyShownLastFrame = accuracyOpen;
    if (otherProject || shown) accuracy->SetProducts(ProjectSurfaceProducts(ProjectFolder()));
    accuracy->language = ActiveLanguage();
    accuracy->DrawPanel(&accuracyOpen, window, dense ? &dense->area : nullptr);
    if (accuracy->referenceImported) {
      // The flag is lowered here, so the layer is switched on once per import and the operator can
      // switch it off again afterwards.
      accuracy->referenceImported = false;
      settings.planShowReference = true;
      SaveSettings("plan layers: reference imported");
    }
    if (accuracy->comparisonDone) {
      accuracy->comparisonDone = false;
      settings.planShowDifference = true;
      SaveSettings("plan layers: accuracy compared");
    }
  }
}

namespace {
// The stereo panel's view of a map system: the drawing in map coordinates.
std::shared_ptr<const MapConversion> StereoConversion(const std::shared_ptr<ProjectMapSystem>& link) {
  // A null conversion is also what switches the map system off in the stereo panel, so a link
  // without a system needs no case of its own.
  if (!link || !link->system) return nullptr;
  auto conversion = std::make_shared<MapConversion>();
  // Both functions hold their own share of the system, so it stays alive for the panel even after
  // the link has moved on to another one.
  const std::shared_ptr<const mapupdate::MapSystem> system = link->system;
  conversion->mapToWorld = [system](pg::Vec3 p) {
    system->MapToWorld(p.x, p.y, p.z);
    return p;
  };
  conversion->worldToMap = [system](pg::Vec3 p) {
    system->WorldToMap(p.x, p.y, p.z);
    return p;
  };
  return conversion;
}
}  // namespace

// Applies a correction file and returns whether it was accepted. The panel gets a new conversion
// only on success; a status text is shown in either case.
bool AppShell::SetMapSystem(const std::string& correctionFile) {
  if (!mapSystem) mapSystem = std::make_shared<ProjectMapSystem>();
  const std::filesystem::path folder = ProjectOpen() && DrawingReady() ? ProjectFolder() : std::filesystem::path();
  std::string status;
  const bool ok = mapSystem->Set(folder, correctionFile, status);
  if (ok) imageStereo->SetMapSystem(StereoConversion(mapSystem));
  if (!status.empty()) SetStatus(status);
  return ok;
}

// Runs in every TerrainWindowsStep with the current project folder, or an empty path without a
// project or ready drawing. The stereo panel is touched only when Restore returns true, so the
// conversion is not rebuilt each time.
void AppShell::RestoreMapSystem() {
  if (!mapSystem) mapSystem = std::make_shared<ProjectMapSystem>();
  const std::filesystem::path folder = ProjectOpen() && DrawingReady() ? ProjectFolder() : std::filesystem::path();
  std::string status;
  if (!mapSystem->Restore(folder, status)) return;
  imageStereo->SetMapSystem(StereoConversion(mapSystem));
  if (!status.empty()) SetStatus(status);
}

void AppShell::DrawMapSystemStatus() {
  if (!mapSystem || !mapSystem->On()) return;
  ImGui::SameLine(0, 0);
  ImGui::TextUnformatted("  ");
  ImGui::SameLine(0, 0);
  // This text must stay the last item drawn before the hover and click tests below, which ask
  // about the latest ImGui item.
  ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.3f, 1.0f), "%s", Translate("lmtr.mapupd.mapsys_status"));
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", TranslateFormat("lmtr.mapupd.mapsys_status_tip", mapSystem->CorrectionFolderName().c_str()));
  if (ImGui::IsItemClicked()) OpenMapUpdateFromProject();
}

// The cursor's height in the drawing's own system. NaN means that there is no stereo geometry, so
// callers have to test for it. With a map system on, the whole world point is converted and its Z
// taken; without one, or without a cursor point, the mark's height is used as it is.
double AppShell::CursorZForDrawing() const {
  const imagestereo::StereoViewGeometry* g = stereo->Geometry();
  if (!g) return std::numeric_limits<double>::quiet_NaN();
  if (mapSystem && mapSystem->On())
    if (const std::optional<pg::Vec3> w = g->CursorWorldPoint())
      return WorldToDrawingPoint(mapSystem.get(), w->x, w->y, w->z)[2];
  return g->MarkHeight();
}

std::array<double, 3> AppShell::WorldToDrawing(double x, double y, double z) const {
  return WorldToDrawingPoint(mapSystem.get(), x, y, z);
}

void AppShell::OpenGroundClassify() {
  if (!groundTool) groundTool = std::make_shared<clouds::GroundClassifyTool>();
  // The cloud shown in the plan first; else the first product with a surface model.
  const std::filesystem::path folder =
      dense && dense->ShownOctree() ? dense->ShownFolder() : FindTerrainFolder(ProjectFolder());
  LogInfo("[ground] window opened on %s", folder.empty() ? "(no dense product)" : folder.string().c_str());
  groundTool->Open(folder);
}

void AppShell::GroundClassifyStep() {
  if (!groundTool) return;
  // With a project open and a modal job running neither branch applies: the tool pauses and keeps
  // its window and job, and it is closed only when the project is gone.
  if (ProjectOpen() && !modalJob)
    groundTool->Update([this](const std::string& text) {
      SetStatus(text);
      // A finished classification may have saved a ground model: the dense panel lists it.
      if (dense && !dense->JobRunning()) dense->ScanLayers();
    });
  else if (!ProjectOpen() && (groundTool->open || groundTool->job))
    groundTool->Close();
}

// Saves the eye pictures first without and then with the map system, which leaves the conversion
// in place at the end. Both results are stored before they are joined, so a failed first picture
// does not skip the second or the restoring.
bool AppShell::WriteMapSystemEyePictures(const std::filesystem::path& shots) {
  imageStereo->SetMapSystem(nullptr);
  const bool off = SaveEyePictures((shots / "mapsys_off").string(), 1200, 800);
  imageStereo->SetMapSystem(StereoConversion(mapSystem));
  const bool on = SaveEyePictures((shots / "mapsys_on").string(), 1200, 800);
  return off && on;
}

namespace {
void Step(std::string& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Adds one line to both the program log and the caller's report. The buffer holds 511 characters
// and the end, so a longer line is cut.
void Step(std::string& log, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  LogInfo("[smoke-map-update] %s", text);
  log += text;
  log += '\n';
}
}  // namespace

// Checks the map system on one real map vertex: it moves the stereo cursor to the vertex's ground
// position, then expects the drawing's cursor height and both eye projections to agree with the
// map coordinates. Every early return writes its reason to the log first.
bool CheckMapSystemVertex(AppShell& shell, const std::string& mapDxf, const std::filesystem::path&,
                          std::string& log) {
  ImageStereoPanel& panel = *shell.imageStereo;
  if (!shell.mapSystem || !shell.mapSystem->On()) {
    Step(log, "map system not on");
    return false;
  }
  const std::shared_ptr<const mapupdate::MapSystem> system = shell.mapSystem->system;
  if (!CenterStereoOnModelArea(panel)) {
    Step(log, "no stereo pair");
    return false;
  }
  const std::optional<pg::Vec3> cursor = panel.geometry.CursorWorldPoint();
  const mapupdate::MapDrawing map = mapupdate::ReadMapDxf(mapDxf);
  if (!cursor || map.entities.empty()) {
    Step(log, "no cursor or no map (%s)", map.error.c_str());
    return false;
  }
  double a = cursor->x, b = cursor->y, c = cursor->z;
  // The cursor is taken over into map coordinates because the distances below are measured to map
  // vertices.
  system->WorldToMap(a, b, c);
  // The vertex nearest the pair's centre on a segment that crosses the epipolar lines steeply.
  std::optional<pg::Vec3> best;
  double bestDistance = 0;
  for (const mapupdate::MapEntity& e : map.entities) {
    if (e.points.size() < 2) continue;
    for (size_t i = 0; i + 1 < e.points.size(); ++i) {
      const mapupdate::MapPoint& V = e.points[i];
      const mapupdate::MapPoint& W = e.points[i + 1];
      const double d = std::hypot(V.x - a, V.y - b);
      // Vertices with zero height are passed over, as are those more than 400 m from the centre.
      if (V.z == 0 || d > 400 || !panel.currentPair) continue;
      const std::optional<pg::Vec2> pv = panel.currentPair->ProjectGround(0, {V.x, V.y, V.z});
      const std::optional<pg::Vec2> pw = panel.currentPair->ProjectGround(0, {W.x, W.y, W.z});
      if (!pv || !pw) continue;
      const double L = std::hypot(pw->x - pv->x, pw->y - pv->y);
      // The share of the segment's image length that runs across the lines: 6 px along and 8 px
      // across give L = 10 and 0.8, which is kept, while 8 along and 6 across give 0.6 and are
      // skipped. The test on L comes first, so a segment of no length never reaches the division.
      if (!(L > 0) || std::abs(pw->y - pv->y) / L < 0.8) continue;
      if (!best || d < bestDistance) best = pg::Vec3{V.x, V.y, V.z}, bestDistance = d;
    }
  }
  if (!best) {
    Step(log, "no line across the epipolar lines near the pair's centre");
    return false;
  }
  const pg::Vec3 V = *best;
  pg::Vec3 G = V;
  // MapToWorld changes its arguments in place, so G starts as a copy and V keeps the map
  // coordinates for the comparisons.
  system->MapToWorld(G.x, G.y, G.z);
  Step(log, "vertex %.3f %.3f %.3f (%.1f m from the pair's centre), on the ground %.3f %.3f %.3f (dz %+.3f m)", V.x,
       V.y, V.z, bestDistance, G.x, G.y, G.z, G.z - V.z);
  if (!panel.VisitPoint(G)) {
    Step(log, "the stereo cannot reach the vertex");
    return false;
  }
  constexpr int kWidth = 1200, kHeight = 800;
  panel.geometry.SetMagnification(6);
  unsigned left = 0, right = 0;
  panel.RenderEyeTextures(kWidth, kHeight, true, left, right);
  const double zc = shell.CursorZForDrawing();
  const std::optional<std::array<double, 3>> readout = shell.CursorPoint();
  const double zt = panel.geometry.MarkHeight();
  const std::array<double, 3> shown = readout ? *readout : std::array<double, 3>{0, 0, 0};
  Step(log, "cursor for the CAD: Z %.4f (map %.4f, true %.4f); readout %.4f %.4f %.4f", zc, V.z, zt, shown[0],
       shown[1], shown[2]);
  const pg::Vec2 mark = panel.geometry.CursorScreenPoint(kWidth, kHeight, true);
  // The larger of the two eyes' distances, in screen pixels, between the projected vertex and the
  // mark. It reads the panel's current conversion at each call, which lets the same lambda measure
  // with and without the map system; a failed projection returns 1e9.
  const auto eyeDistance = [&] {
    double worst = 0;
    for (int eye = 0; eye < 2; ++eye) {
      double u = 0, v = 0;
      if (!ImageStereoPanel::ProjectForEngine(&panel, eye, V.x, V.y, V.z, &u, &v)) return 1e9;
      const imagestereo::EyeWindow window = panel.geometry.EyeWindowForViewport(eye, kWidth, kHeight, true);
      const pg::Vec2 screen = imagestereo::ImageToScreen(window, {u, v});
      worst = std::max(worst, std::hypot(screen.x - mark.x, screen.y - mark.y));
    }
    return worst;
  };
  const double pxOn = eyeDistance();
  // Projects the vertex into each eye and back at the same height, and keeps the worse error:
  // 0.0003 in plan and 0.0004 in height add up to 0.0007, which is within the limit.
  double back = 0;
  for (int eye = 0; eye < 2; ++eye) {
    double u = 0, v = 0, x = 0, y = 0, z = 0;
    if (!ImageStereoPanel::ProjectForEngine(&panel, eye, V.x, V.y, V.z, &u, &v) ||
        !ImageStereoPanel::UnprojectForEngine(&panel, eye, u, v, V.z, &x, &y, &z)) {
      back = 1e9;
      break;
    }
    back = std::max(back, std::hypot(x - V.x, y - V.y) + std::abs(z - V.z));
  }
  // Kept so that the panel gets back the very same conversion after the measurement without one.
  const std::shared_ptr<const MapConversion> conversion = panel.mapSystem;
  panel.SetMapSystem(nullptr);
  const double pxOff = eyeDistance();
  panel.SetMapSystem(conversion);
  Step(log, "vertex in the eyes from the mark: %.2f px in the map's system, %.2f px without; back from the eyes %.4f m",
       pxOn, pxOff, back);
  // The distance without the map system must be clearly larger, or the test would prove nothing:
  // with 0.10 px on, 3.20 px off passes, but 0.50 px off fails because more than 0.60 is needed.
  bool pass = std::abs(zc - V.z) < 0.001 && pxOn < 0.25 && pxOff > pxOn + 0.5 && back < 0.001;
  // The readout is judged only while stereo is enabled, and then a missing one is a failure too.
  if (shell.stereoEnabled) pass = pass && readout && std::abs((*readout)[2] - V.z) < 0.001;
  Step(log, "map system check: %s", pass ? "PASS" : "FAIL");
  return pass;
}

}  // namespace lumetra
