/*
 * Imports a list of GIS files one by one into a project's drawing and judges each result, then
 * moves the stereo to the ground points for pictures. Step is a state machine advanced by repeated
 * calls: phase 0 sets up, 1 waits for the stereo, 2 and 3 alternate per file, 4 runs per ground
 * point, and a later phase ends it. Phase 2 must record the signatures of the drawing in before_
 * ahead of the import, because VerifyImport in phase 3 finds the new entities by using those
 * signatures up. A failed check lowers the shared verdict, which nothing here raises again.
 */
#include "app/selftest/smoke_gis_import_scenario.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/stereo/eye_pictures.h"
#include "app/stereo/stereo_view_geometry.h"
#include "pg/ground/coarse_surface.h"
#include "project/layout.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGisImportTag = "smoke-gis-import";
constexpr int kPointType = 1;
constexpr int kPolylineType = 3;
// A drawing longer than this is not walked any further.
constexpr int64_t kMostEntities = 50000000;

// Three decimals, for check lines and for the coordinates typed into the visit window, so a typed
// position is off by at most half a millimetre: 12.34567 gives "12.346".
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

std::vector<GroundPointEntry> ReadGisGroundPoints(const fs::path& file) {
  std::vector<GroundPointEntry> points;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // The file is opened in binary, so lines ending in CR LF still carry the CR here; without this
    // an empty line would not count as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    // Keeps the point as decimal sign whatever the global locale is.
    words.imbue(std::locale::classic());
    GroundPointEntry p;
    // Fields are split at blanks, so a name must not contain one: "P 1 10 20 30" would read as
    // name "P" at 1, 10, 20. Text after the fourth field is ignored.
    if (words >> p.name >> p.x >> p.y >> p.z) points.push_back(std::move(p));
  }
  return points;
}

// A polyline of 4 vertices on layer 7 starting at 10, 20 gives "7|3|4|10.000|20.000|0.000".
// Polylines that differ only after the first vertex, or points closer than the rounding, can share
// a text, which is why signatures are counted and not kept as a set. An engine function that is
// not available leaves its fields at zero.
std::string EntitySignature(const DrafcoreApi& api, CadEnt entity) {
  const unsigned long layer = api.CadEntityGetLayerID ? api.CadEntityGetLayerID(entity) : 0;
  const int type = api.CadEntityGetType ? api.CadEntityGetType(entity) : 0;
  unsigned vertices = 0;
  double x = 0, y = 0, z = 0;
  if (type == kPointType && api.CadPointGetCoord) {
    api.CadPointGetCoord(entity, &x, &y, &z);
  } else if (type == kPolylineType && api.CadPlineGetNumVers) {
    const int n = api.CadPlineGetNumVers(entity);
    // A negative count becomes 0 here; the cast would turn it into a huge number.
    vertices = n > 0 ? static_cast<unsigned>(n) : 0;
    if (n > 0 && api.CadPlineGetVer) {
      int bulge = 0;
      api.CadPlineGetVer(entity, 0, &x, &y, &z, &bulge);
    }
  }
  char text[160];
  std::snprintf(text, sizeof text, "%lu|%d|%u|%.3f|%.3f|%.3f", layer, type, vertices, x, y, z);
  return text;
}

std::vector<CadEnt> ListLiveEntities(const DrafcoreApi& api, CadDwg drawing) {
  std::vector<CadEnt> entities;
  if (!drawing || !api.CadGetFirstEntity || !api.CadGetNextEntity) return entities;
  int64_t steps = 0;
  // Steps count deleted entities too, so the walk ends even if the chain of entities never does.
  for (CadEnt e = api.CadGetFirstEntity(drawing); e && steps < kMostEntities;
       e = api.CadGetNextEntity(drawing, e), ++steps) {
    if (api.CadEntityGetDeleted && api.CadEntityGetDeleted(e)) continue;
    entities.push_back(e);
  }
  return entities;
}

// The extent starts inverted (minimum 1e300, maximum -1e300), so the first vertex sets all four
// sides. Point entities pass through here as well: a layer with 3 points and a line of 4 vertices
// has 7 vertices.
void GrowLayerExtent(GisLayerStats& stats, double x, double y) {
  stats.minX = std::min(stats.minX, x);
  stats.minY = std::min(stats.minY, y);
  stats.maxX = std::max(stats.maxX, x);
  stats.maxY = std::max(stats.maxY, y);
  ++stats.vertices;
}

bool SignatureCount::Take(const std::string& signature) {
  const auto it = counts_.find(signature);
  if (it == counts_.end()) return false;
  // The entry goes when its count reaches zero, otherwise the next Take would still find it and
  // succeed. A signature added twice gives true, true, false.
  if (--it->second == 0) counts_.erase(it);
  return true;
}

SmokeGisImportScenario::SmokeGisImportScenario(fs::path shots, fs::path project, std::vector<std::string> files)
    : shots_(std::move(shots)), project_(std::move(project)), files_(std::move(files)) {
  // Starts as passed, since Check can only lower it.
  verdict = true;
}

void SmokeGisImportScenario::Check(bool pass, const std::string& text) {
  LogInfo("[smoke-gis-import] %s  %s", pass ? "ok  " : "FAIL", text.c_str());
  if (!pass) verdict = false;
}

// Step works out its elapsed time before it calls this, so that value is stale afterwards; callers
// return at once and the new phase starts with the next call.
void SmokeGisImportScenario::Enter(int phase) {
  phase_ = phase;
  subStep_ = 0;
  phaseStart_ = std::chrono::steady_clock::now();
}

std::string SmokeGisImportScenario::FileName() const {
  if (fileIndex_ >= files_.size()) return {};
  return PathToUtf8(PathFromUtf8(files_[fileIndex_]).filename());
}

// No modal job may be running, because phase 2 takes the presence of one as the sign that its own
// import has started. The surface job must be over since VerifyImport compares heights with the
// navigation surface.
bool SmokeGisImportScenario::StereoReady(AppShell& shell) const {
  const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  return shell.stereo.link->HasPair() && g && g->pair && g->ready && !shell.stereo.surfaces.SurfaceJobHeld() && !shell.modalJob;
}

// Ground points are in world coordinates and x, y in drawing coordinates, so each point is
// converted before measuring, in plan only. The result points into groundPoints_, which must not
// change while it is in use; the pointer is null when there are no ground points.
SmokeGisImportScenario::Nearest SmokeGisImportScenario::NearestGroundPoint(AppShell& shell, double x,
                                                                           double y) const {
  Nearest best;
  for (const GroundPointEntry& p : groundPoints_) {
    const PlanPoint d = shell.plan.WorldToDrawing(p.x, p.y);
    const double distance = std::hypot(d.x - x, d.y - y);
    if (!best.point || distance < best.distance) best = {&p, distance};
  }
  return best;
}

bool SmokeGisImportScenario::Step(AppShell& shell) {
  // A screenshot request lasts for one call.
  screenshotRequest.clear();
  ++calls_;
  const auto now = std::chrono::steady_clock::now();
  const double t = std::chrono::duration<double>(now - phaseStart_).count();
  // Parks the simulated mouse at the middle of the bottom edge, away from the views: a 1600 x 900
  // viewport at 0, 0 gives 800, 897.
  if (const ImGuiViewport* viewport = ImGui::GetCurrentContext() ? ImGui::GetMainViewport() : nullptr) {
    shell.simulated.mouse = true;
    shell.simulated.mouseX = viewport->Pos.x + viewport->Size.x * 0.5f;
    shell.simulated.mouseY = viewport->Pos.y + viewport->Size.y - 3;
  }
  if (phase_ >= 1) {
    qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
    if (shell.ProjectOpen() && view && view->IsOpen() && shell.stereo.link->HasPair() && shell.stereo.switches.On())
      PrepareStereoViewForShot(shell, 1200, 800);
  }

  switch (phase_) {
    case 0: {
      if (calls_ < 3) return false;
      const std::string projectText = PathToUtf8(project_);
      // The test comes before anything is created or opened, because the imports change the
      // drawing of the project they run on.
      if (projectText.find("LUMETRA PROGETTI") != std::string::npos) {
        Check(false, "takes a copy, not " + projectText);
        return true;
      }
      groundPoints_ = ReadGisGroundPoints(project::ProjectLayout::DatasetFolder(project_) / "gcp_points.txt");
      // Phase 2 indexes files_ without a test of its own, so an empty list must end here.
      if (files_.empty()) {
        Check(false, "files to import");
        return true;
      }
      std::error_code ec;
      fs::create_directories(shots_, ec);
      OpenScenarioCopy(shell, kGisImportTag, project_);
      shell.stereo.switches.Put(true);
      Enter(1);
      return false;
    }
    case 1:
      // The drawings found beside the dataset are not taken now.
      if (shell.projectWindows.nearby.dialog.IsOpen() || shell.projectWindows.nearby.dialog.IsRequested()) shell.projectWindows.nearby.dialog.pendingAction = 0;
      if (t > 240) {
        Check(false, "the stereo starts within 4 minutes");
        return true;
      }
      AskStereoAgainOnce(shell, stereoAskedAgain_);
      // Waits 8 seconds even when the stereo is ready earlier.
      if (!StereoReady(shell) || t < 8) return false;
      LogInfo("[smoke-gis-import] ready: %zu ground points, %zu files", groundPoints_.size(), files_.size());
      Enter(2);
      return false;
    case 2: {
      // Taken anew for each file, so what earlier files added counts as already there and the
      // second import is judged by its own entities alone.
      before_.Clear();
      qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
      if (view && view->Api() && view->Drawing()) {
        for (CadEnt e : ListLiveEntities(*view->Api(), view->Drawing())) before_.Add(EntitySignature(*view->Api(), e));
      }
      shell.drawingWindows.transferDialogs.StartImport(PathFromUtf8(files_[fileIndex_]));
      Check(shell.modalJob != nullptr, FileName() + ": import started");
      Enter(3);
      return false;
    }
    case 3:
      if (subStep_ == 0) {
        if (t > 120) {
          Check(false, FileName() + ": the import ends within 2 minutes");
          return true;
        }
        // The import counts as ended once the job is gone, no view change is pending and the list
        // of imported items is empty, and not before one second has passed.
        if (shell.modalJob || shell.session.ViewBeforeImportPending() || !shell.drawingWindows.transferDialogs.LastImported().empty() || t < 1)
          return false;
        VerifyImport(shell);
        screenshotRequest = PathToUtf8(shots_ / ("import_" + std::to_string(fileIndex_ + 1) + ".bmp"));
        // Leaves one call between the picture request and the next import, so the picture belongs
        // to this file.
        subStep_ = 1;
        return false;
      }
      if (++fileIndex_ < files_.size()) {
        Enter(2);
      } else {
        // Without ground points there is nothing to visit. Phase 5 has no case of its own and
        // falls to the default, which logs the verdict.
        Enter(groundPoints_.empty() ? 5 : 4);
      }
      return false;
    case 4: {
      const GroundPointEntry& p = groundPoints_[pointIndex_];
      if (subStep_ == 0) {
        shell.plan.visit.Start();
        VisitPointWindow& w = shell.plan.visit.Window();
        w.oneToOne = true;
        w.TypeCoordinates(Number(p.x).c_str(), Number(p.y).c_str(), Number(p.z).c_str());
        w.submitRequest = true;
        subStep_ = 1;
        // Restarts the clock by hand so the waits below count from the submitted coordinates;
        // Enter would also reset subStep_ and type them again.
        phaseStart_ = now;
        return false;
      }
      if (t < 2.5) return false;
      const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
      const std::optional<pg::Vec3> mark = g && g->pair && g->ready ? g->CursorWorldPoint() : std::nullopt;
      // Without a mark the distance is 1e9, which can never pass as arrived.
      const double distance = mark ? std::hypot(mark->x - p.x, mark->y - p.y) : 1e9;
      // A mark 0.03 m away goes on after 2.5 s, one 0.2 m away waits until 10 s. Then the pictures
      // are taken anyway; the distance is logged and does not touch the verdict.
      if (distance > 0.05 && t < 10) return false;
      LogInfo("[smoke-gis-import] stereo at ground point %s: the mark %.3f m from it", p.name.c_str(), distance);
      shell.drawingWindows.eyePictures.Save(PathToUtf8(shots_ / ("gcp_" + p.name + "_stereo")), 1200, 800);
      screenshotRequest = PathToUtf8(shots_ / ("gcp_" + p.name + ".bmp"));
      if (++pointIndex_ < groundPoints_.size()) {
        // Enters the same phase again to clear subStep_, so the next point gets typed.
        Enter(4);
      } else {
        Enter(5);
      }
      return false;
    }
    default:
      LogInfo("[smoke-gis-import] %s", verdict ? "PASS" : "FAIL");
      return true;
  }
}

// Sorts the new entities by layer, gathers the worst deviations, and then runs the checks
// belonging to the layer names it found; a known layer that is absent is not reported. It uses up
// before_, so it can run once per snapshot.
void SmokeGisImportScenario::VerifyImport(AppShell& shell) {
  const std::string f = FileName();
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  CadDwg drawing = view ? view->Drawing() : nullptr;
  if (!api || !drawing) {
    Check(false, f + ": no drawing");
    return;
  }
  std::map<uint32_t, std::string> layerNames;
  if (api->CadGetFirstLayer && api->CadGetNextLayer && api->CadLayerGetName && api->CadLayerGetID) {
    int64_t steps = 0;
    for (CadLayer layer = api->CadGetFirstLayer(drawing); layer && steps < kMostEntities;
         layer = api->CadGetNextLayer(drawing, layer), ++steps) {
      layerNames[api->CadLayerGetID(layer)] = cadhost::EngineLayerName(*api, layer);
    }
  }
  const surface::CoarseSurface* surface = shell.stereo.surfaces.NavigationCoarseSurface();

  std::map<std::string, GisLayerStats> layers;
  std::set<std::string> gcpMatched, flatMatched;
  int gcpMismatches = 0, flatMismatches = 0;
  double gcpWorstPlan = 0, gcpWorstHeight = 0, flatWorstPlan = 0, flatWorstGround = 0, flatWorstSurface = 0;
  bool surfaceFailed = false;
  for (CadEnt e : ListLiveEntities(*api, drawing)) {
    // With two equal entities before and three now, the first two are taken as old and the third
    // as new; which of them is really new makes no difference to the result.
    if (before_.Take(EntitySignature(*api, e))) continue;
    const uint32_t layerId = api->CadEntityGetLayerID ? api->CadEntityGetLayerID(e) : 0;
    const auto named = layerNames.find(layerId);
    const std::string layerName = named == layerNames.end() ? std::string() : named->second;
    GisLayerStats& stats = layers[layerName];
    const int type = api->CadEntityGetType ? api->CadEntityGetType(e) : 0;
    if (type == kPointType) {
      ++stats.points;
      double x = 0, y = 0, z = 0;
      if (api->CadPointGetCoord) api->CadPointGetCoord(e, &x, &y, &z);
      GrowLayerExtent(stats, x, y);
      const Nearest nearest = NearestGroundPoint(shell, x, y);
      // Without ground points a point entity adds to the layer statistics and nothing else.
      if (!nearest.point) continue;
      const GroundPointEntry& g = *nearest.point;
      const std::array<double, 3> gd = shell.plan.WorldToDrawing(g.x, g.y, g.z);
      const double d = nearest.distance;
      if (layerName == "gcp") {
        gcpWorstPlan = std::max(gcpWorstPlan, d);
        gcpWorstHeight = std::max(gcpWorstHeight, std::fabs(z - gd[2]));
        // Both sides are in drawing coordinates. Names go into a set, so two entities on the same
        // ground point match it once and cannot stand in for a missing one.
        if (d <= 0.01 && std::fabs(z - gd[2]) <= 0.01) {
          gcpMatched.insert(g.name);
        } else {
          ++gcpMismatches;
          LogInfo("[smoke-gis-import] %s: gcp point %.3f %.3f %.3f is %.3f m from %s, height off %.3f m", f.c_str(), x, y, z,
                  d, g.name.c_str(), z - gd[2]);
        }
      } else if (layerName == "punti_2d") {
        // No surface, or no height at this place, sets surfaceFailed, so the elevation check
        // cannot pass merely because nothing was compared.
        const std::optional<double> h = surface ? surface->HeightAt(x, y) : std::nullopt;
        if (h) {
          flatWorstSurface = std::max(flatWorstSurface, std::fabs(z - *h));
        } else {
          surfaceFailed = true;
        }
        if (d <= 0.01) {
          flatMatched.insert(g.name);
        } else {
          ++flatMismatches;
        }
        flatWorstPlan = std::max(flatWorstPlan, d);
        flatWorstGround = std::max(flatWorstGround, std::fabs(z - gd[2]));
        if (stats.points == 1)
          LogInfo("[smoke-gis-import] %s: 2D point near %s at height %.3f (ground point %.3f)", f.c_str(), g.name.c_str(), z,
                  gd[2]);
      }
    } else if (type == kPolylineType) {
      ++stats.polylines;
      if (api->CadPlineGetClosed && api->CadPlineGetClosed(e)) ++stats.closed;
      const int n = api->CadPlineGetNumVers ? api->CadPlineGetNumVers(e) : 0;
      for (int i = 0; i < n && api->CadPlineGetVer; ++i) {
        double x = 0, y = 0, z = 0;
        int bulge = 0;
        api->CadPlineGetVer(e, i, &x, &y, &z, &bulge);
        GrowLayerExtent(stats, x, y);
      }
    } else {
      ++stats.other;
    }
  }

  for (const auto& [name, s] : layers) {
    LogInfo("[smoke-gis-import] %s: layer %s points %d polylines %d (closed %d) vertices %d other %d, extent %.3f %.3f - %.3f %.3f",
            f.c_str(), name.c_str(), s.points, s.polylines, s.closed, s.vertices, s.other, s.minX, s.minY,
            s.maxX, s.maxY);
  }
  Check(!layers.empty(), f + ": entities added to the drawing");

  const size_t n = groundPoints_.size();
  // Without ground points the view is judged: the block's centre must lie inside it and its width
  // stay under 50 times the block's longer side. A block of 200 x 300 m allows less than 15000 m.
  if (n == 0) {
    const std::optional<PlanRect> block = shell.projectWindows.blocks.ProjectExtent();
    PlanRect shown;
    if (block && view->GetViewRect(shown.xmin, shown.ymin, shown.xmax, shown.ymax)) {
      const double side = std::max(block->Width(), block->Height());
      const double width = shown.Width();
      const double cx = (block->xmin + block->xmax) / 2, cy = (block->ymin + block->ymax) / 2;
      const bool inside = cx > shown.xmin && cx < shown.xmax && cy > shown.ymin && cy < shown.ymax;
      Check(inside && width < 50 * side,
            f + ": the plan on the block (view " + Number(width) + " m wide, block " + Number(side) + " m)");
    } else {
      Check(false, f + ": block and view readable");
    }
  }
  if (layers.count("gcp")) {
    // Needs every ground point matched and no stray point: with 5 ground points, 5 good entities
    // and a sixth elsewhere fail.
    Check(gcpMatched.size() == n && gcpMismatches == 0,
          f + ": " + std::to_string(gcpMatched.size()) + " of " + std::to_string(n) +
              " gcp points on the ground points (worst " + Number(gcpWorstPlan) + " m in plan, " +
              Number(gcpWorstHeight) + " m in height)");
  }
  if (layers.count("punti_2d")) {
    Check(flatMatched.size() == n && flatMismatches == 0,
          f + ": " + std::to_string(flatMatched.size()) + " of " + std::to_string(n) +
              " 2D points on the ground points in plan (worst " + Number(flatWorstPlan) + " m)");
    Check(flatWorstSurface <= 0.5 && !surfaceFailed,
          f + ": 2D points at the navigation surface's elevation, worst " + Number(flatWorstSurface) + " m off it");
    // A looser bound than the one against the surface, since the ground point's own height may
    // differ from the surface there.
    Check(flatWorstGround <= 10, f + ": 2D points near the ground, worst " + Number(flatWorstGround) +
                                     " m from the ground points (at most " + Number(10) + ")");
  }
  if (const auto it = layers.find("percorso"); it != layers.end()) {
    // Compares counts, not positions. A point entity on this layer would raise the vertex count
    // too.
    Check(it->second.polylines == 1 && it->second.vertices == static_cast<int>(n),
          f + ": the line through the ground points, " + std::to_string(n) + " vertices");
  }
  if (const auto it = layers.find("area"); it != layers.end()) {
    const GisLayerStats& s = it->second;
    // The width comes from the extent over both rings: 1000 to 1120 passes, within 0.01 m.
    Check(s.polylines == 2 && s.closed == 2 && std::fabs(s.maxX - s.minX - 120) < 0.01,
          f + ": the area, outer ring and hole closed, 120 m wide");
  }
}

}  // namespace lumetra::selftest
