// The plan while a project of photographs has nothing under its drawing yet:
// the photographs' footprints (or their centres), the guide text at the bottom
// of the plan, the background check that the photographs exist, and the plan
// layers turned on once when the cloud or the navigation orthophoto arrives.
#include <imgui.h>

#include <system_error>

#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/stereo/image_stereo_panel.h"
#include "project/layout.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

// A photo block in the stereo panel that is not a satellite block.
const pg::PhotoBlock* PhotoBlockOf(const ImageStereoPanel& panel) {
  // Null stands for both no block and a satellite block, so callers need one test. The pointer
  // refers to the panel's own block, not a copy; fetch it again instead of keeping it.
  if (!panel.block || panel.block->IsSatellite()) return nullptr;
  return &*panel.block;
}

}  // namespace

bool AppShell::PlanNeedsGuide() const {
  if (!ProjectOpen() || !DrawingReady() || !PhotoBlockOf(*imageStereo)) return false;
  // Both halves are needed: with the layer switched on but no octree to show, the plan still
  // counts as empty.
  if (CloudLayerShown() && dense && dense->ShownOctree()) return false;
  return !planGuide.orthoDrawn;
}

// Two keys drive this: key describes the project's present state, checkKey the state the last
// check was started for. A new check starts when they differ.
void AppShell::UpdateImageCheck() {
  const pg::PhotoBlock* block = PhotoBlockOf(*imageStereo);
  if (!ProjectOpen() || !DrawingReady() || !block) return;
  const std::string prefix = PathText(ProjectFolder()) + "|";
  const double now = ImGui::GetTime();
  // The key is rebuilt for another project or once it is over a second old: made at 10.0, it is
  // kept at 10.6 and rebuilt at 11.1. The "|" closing the prefix stops /work/a from matching a key
  // of /work/ab.
  if (planGuide.key.rfind(prefix, 0) != 0 || now - planGuide.keyTime > 1.0) {
    planGuide.key =
        triangulation::GuideKey(ProjectFolder(), project::ProjectLayout::ActiveBlockJsonPath(ProjectFolder()));
    planGuide.keyTime = now;
  }
  if (planGuide.key == planGuide.checkKey) return;
  // Noted before the check starts, so later calls with the same key don't start a second one while
  // it runs.
  planGuide.checkKey = planGuide.key;
  // A replaced check is let go; its worker finishes into its own record.
  planGuide.check = triangulation::StartImageCheck(triangulation::PhotographsToCheck(*block));
}

void AppShell::DrawImageFootprints(ImDrawList* draw, float left, float top, float width, float height,
                                   const PlanRect& plan) {
  // Comes before the early return because it refreshes planGuide.key, which the footprint key
  // below and DrawPlanGuide both use. The photographs are thus checked even when the plan needs no
  // guide.
  UpdateImageCheck();
  if (!PlanNeedsGuide()) return;
  // The dereference relies on PlanNeedsGuide having returned true, which includes a non-null
  // block.
  const pg::PhotoBlock& block = *PhotoBlockOf(*imageStereo);
  const ImageStereoPanel::GroundAnswer ground = imageStereo->EstimatedGround();
  // The height counts only when the estimate is finished and valid; until then the footprints are
  // built without one.
  const std::optional<double> groundZ = ground.done && ground.valid ? std::optional<double>(ground.ground) : std::nullopt;
  const std::string key = triangulation::FootprintKey(planGuide.key, groundZ);
  if (key != planGuide.footprintKey) {
    planGuide.footprintKey = key;
    // The footprints are kept in drawing coordinates, so panning or zooming only changes the
    // rectangle passed to DrawFootprints and needs no rebuild.
    planGuide.footprints = triangulation::BuildFootprints(block, groundZ, [this](double x, double y, double z) {
      const std::array<double, 3> d = WorldToDrawing(x, y, z);
      return std::array<double, 2>{d[0], d[1]};
    });
  }
  triangulation::DrawFootprints(draw, left, top, width, height, plan.xmin, plan.ymin, plan.xmax, plan.ymax,
                                planGuide.footprints);
}

void AppShell::DrawPlanGuide(ImDrawList* draw, float left, float top, float width, float height) {
  triangulation::GuideState s;
  s.projectAndDrawing = ProjectOpen() && DrawingReady();
  const auto& check = planGuide.check;
  // The counts are read only after done is set, as the check may still be filling them. The key
  // comparison drops the outcome of a check made for an earlier state.
  if (check && planGuide.checkKey == planGuide.key && check->done.load()) {
    s.checkCurrentAndDone = true;
    s.missing = check->missing;
    s.total = check->total;
    s.folder = PathText(check->folder);
  }
  s.needsGuide = PlanNeedsGuide();
  s.surfaceJob = SurfaceJobRunning(&s.surfaceDone, &s.surfaceTotal);
  s.navigationCloudRunning = dense && dense->JobRunning() && dense->RunFolder().filename() == "densa_navigazione";
  const ImageStereoPanel::GroundAnswer ground = imageStereo->EstimatedGround();
  s.groundDone = ground.done;
  s.groundFound = ground.valid;
  s.surfaceLoaded = stereo && stereo->HasReferenceGrid();
  triangulation::DrawGuideBox(draw, left, top, width, height, triangulation::ChooseGuide(s));
}

void AppShell::TurnCloudLayerOnWhenEmpty() {
  if (!ProjectOpen() || !dense || !dense->ShownOctree()) return;
  const std::string folder = PathText(ProjectFolder());
  if (folder == planGuide.cloudLayerKey) return;
  // Remembered before the tests below, so the layer is considered once for this folder and a user
  // who switches it off again is not overruled. Only the latest folder is held.
  planGuide.cloudLayerKey = folder;
  bool orthophotos = false;
  // The orthophoto setting alone doesn't fill the plan; some layer must have an orthophoto. With
  // the setting on and none available, the cloud is still turned on.
  for (const DenseLayer& layer : dense->Layers()) orthophotos = orthophotos || layer.hasOrtho;
  if (CloudLayerShown() || settings.planShowDsm || (settings.planShowOrtho && orthophotos)) return;
  settings.denseShowPlan = true;
  planCloudHeldFor.clear();
  SaveSettings("plan layers: the cloud on, the plan had nothing under the drawing");
  SetStatus(Translate("lmtr.plan.cloud_turned_on"));
  LogInfo("[plan] the Cloud layer was off and the plan empty: on again");
}

void AppShell::TurnOrthoLayerOnForNavigationOrtho() {
  if (!ProjectOpen() || !dense) return;
  const std::string folder = PathText(ProjectFolder());
  if (folder == planGuide.orthoLayerKey) return;
  const double now = ImGui::GetTime();
  // Limits the disk lookups: after a look at 10.0, a call at 11.5 returns and one at 12.0 looks
  // again.
  if (now - planGuide.orthoLookTime < 2.0) return;
  planGuide.orthoLookTime = now;
  const fs::path products = dense->ProductsFolder();
  if (products.empty()) return;
  const fs::path ortho = products / "densa_navigazione" / "ortho.tif";
  std::error_code ec;
  // With the error code a failed lookup gives false instead of throwing, and the search goes on at
  // a later call.
  if (!fs::is_regular_file(ortho, ec)) return;
  // Set only once the file exists, unlike the cloud's key, so waiting for it doesn't use up the
  // project's one turn. The tests that follow do: if they return, the layer isn't tried again for
  // this folder.
  planGuide.orthoLayerKey = folder;
  if (settings.planShowOrtho || settings.planShowDsm || !dense->IsNavigationCloudShown()) return;
  settings.planShowOrtho = true;
  SaveSettings("plan layers: the navigation orthophoto on");
  SetStatus(Translate("lmtr.plan.navortho_turned_on"));
  LogInfo("[plan] the Orthophoto layer was off: on for the navigation orthophoto");
}

}  // namespace lumetra
