/*
 * Keeps a plan of photographs readable until something lies under its drawing, by working from
 * cached keys each frame. DrawImageFootprints refreshes the block key, starts a background check
 * when that key changes and rebuilds the outlines; DrawPlanGuide then reads the same check and
 * key, so it relies on that refresh. Results are handed out only while the check's key still
 * equals the block key. LayersStep works apart from this, with one remembered project folder for
 * each layer, so a layer switched off by hand stays off.
 */
#include "app/shell/plan_photo_guide.h"

#include <imgui.h>

#include <system_error>

#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/stereo/image_stereo_panel.h"
#include "project/layout.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

// A photo block in the stereo panel that is not a satellite block.
const pg::PhotoBlock* PhotoBlockOf(const ImageStereoPanel& panel) {
  if (!panel.block || panel.block->IsSatellite()) return nullptr;
  return &*panel.block;
}

}  // namespace

PlanPhotoGuide::PlanPhotoGuide(Host host) : host_(std::move(host)) {}

PlanPhotoGuide::~PlanPhotoGuide() = default;

// The answer depends on orthoDrawn_, so within a frame it holds only after the orthophotos had
// their turn to draw. A loaded octree counts only while its layer is shown.
bool PlanPhotoGuide::PlanNeedsGuide() const {
  if (host_.projectFolder().empty() || !host_.drawingReady() || !PhotoBlockOf(*host_.stereoPanel)) return false;
  const DenseCloudController* dense = host_.dense();
  if (host_.cloudLayerShown() && dense && dense->ShownOctree()) return false;
  return !orthoDrawn_;
}

void PlanPhotoGuide::UpdateImageCheck() {
  const pg::PhotoBlock* block = PhotoBlockOf(*host_.stereoPanel);
  const fs::path folder = host_.projectFolder();
  if (folder.empty() || !host_.drawingReady() || !block) return;
  const std::string prefix = PathText(folder) + "|";
  const double now = ImGui::GetTime();
  // The key is rebuilt at once for another folder, otherwise at most about once a second, which
  // spares the disk. The bar in the prefix keeps "/p/a" from accepting a key that begins "/p/ab|".
  if (key_.rfind(prefix, 0) != 0 || now - keyTime_ > 1.0) {
    key_ = triangulation::GuideKey(folder, project::ProjectLayout::ActiveBlockJsonPath(folder));
    keyTime_ = now;
  }
  if (key_ == checkKey_) return;
  checkKey_ = key_;
  // A replaced check is let go; its worker finishes into its own record.
  check_ = triangulation::StartImageCheck(triangulation::PhotographsToCheck(*block));
}

// The key comparison hides the result of an earlier block, and done is loaded before any result is
// read. The pointer belongs to check_ and must not outlive its replacement.
const triangulation::ImageCheckJob* PlanPhotoGuide::FinishedCheck() const {
  return check_ && checkKey_ == key_ && check_->done.load() ? check_.get() : nullptr;
}

std::optional<int> PlanPhotoGuide::PhotographsNotFound() const {
  const triangulation::ImageCheckJob* check = FinishedCheck();
  return check ? std::optional<int>(check->missing) : std::nullopt;
}

std::optional<PhotoCheckSummary> PlanPhotoGuide::PhotographsCheck() const {
  const triangulation::ImageCheckJob* check = FinishedCheck();
  if (!check) return std::nullopt;
  return PhotoCheckSummary{checkKey_, check->missing, check->total, check->folder};
}

// The emptied key no longer matches the block key, which makes the next UpdateImageCheck start a
// new check.
void PlanPhotoGuide::RecheckPhotographs() {
  check_.reset();
  checkKey_.clear();
}

void PlanPhotoGuide::DrawImageFootprints(ImDrawList* draw, float left, float top, float width, float height,
                                    const PlanRect& plan) {
  // Runs ahead of the early return, so the photographs are checked even when the plan needs no
  // guide.
  UpdateImageCheck();
  if (!PlanNeedsGuide()) return;
  const pg::PhotoBlock& block = *PhotoBlockOf(*host_.stereoPanel);
  const ImageStereoPanel::GroundAnswer ground = host_.stereoPanel->EstimatedGround();
  const std::optional<double> groundZ = ground.done && ground.valid ? std::optional<double>(ground.ground) : std::nullopt;
  // The ground height is part of the key: an estimate arriving later rebuilds the outlines
  // although the block is the same.
  const std::string key = triangulation::FootprintKey(key_, groundZ);
  if (key != footprintKey_) {
    footprintKey_ = key;
    footprints_ = triangulation::BuildFootprints(block, groundZ, [this](double x, double y, double z) {
      const std::array<double, 3> d = host_.worldToDrawing(x, y, z);
      return std::array<double, 2>{d[0], d[1]};
    });
  }
  triangulation::DrawFootprints(draw, left, top, width, height, plan.xmin, plan.ymin, plan.xmax, plan.ymax,
                                footprints_);
}

void PlanPhotoGuide::DrawPlanGuide(ImDrawList* draw, float left, float top, float width, float height) {
  triangulation::GuideState s;
  s.projectAndDrawing = !host_.projectFolder().empty() && host_.drawingReady();
  // Without a finished check the counts and folder keep their defaults, and checkCurrentAndDone
  // tells ChooseGuide whether they count.
  if (const triangulation::ImageCheckJob* check = FinishedCheck()) {
    s.checkCurrentAndDone = true;
    s.missing = check->missing;
    s.total = check->total;
    s.folder = PathText(check->folder);
  }
  s.needsGuide = PlanNeedsGuide();
  s.surfaceJob = host_.surfaceJobRunning(&s.surfaceDone, &s.surfaceTotal);
  const DenseCloudController* dense = host_.dense();
  s.navigationCloudRunning = dense && dense->MakingNavigationCloud();
  const ImageStereoPanel::GroundAnswer ground = host_.stereoPanel->EstimatedGround();
  s.groundDone = ground.done;
  s.groundFound = ground.valid;
  s.surfaceLoaded = host_.referenceSurfaceLoaded();
  triangulation::DrawGuideBox(draw, left, top, width, height, triangulation::ChooseGuide(s));
}

void PlanPhotoGuide::LayersStep() {
  TurnCloudLayerOnWhenEmpty();
  TurnOrthoLayerOnForNavigationOrtho();
}

void PlanPhotoGuide::TurnCloudLayerOnWhenEmpty() {
  const fs::path project = host_.projectFolder();
  DenseCloudController* dense = host_.dense();
  if (project.empty() || !dense || !dense->ShownOctree()) return;
  const std::string folder = PathText(project);
  if (folder == cloudLayerKey_) return;
  // Noted before the switches are tested, so a project gets one decision whichever way it goes.
  // Only the last folder is remembered: opening A, B and A again decides three times.
  cloudLayerKey_ = folder;
  const AppSettings& settings = *host_.settings;
  if (host_.cloudLayerShown() || settings.planShowDsm || (settings.planShowOrtho && host_.drawingOrthophotos())) return;
  host_.showCloudLayer();
  host_.saveSettings("plan layers: the cloud on, the plan had nothing under the drawing");
  host_.setStatus(Translate("lmtr.plan.cloud_turned_on"));
  LogInfo("[plan] the Cloud layer was off and the plan empty: on again");
}

void PlanPhotoGuide::TurnOrthoLayerOnForNavigationOrtho() {
  const fs::path project = host_.projectFolder();
  DenseCloudController* dense = host_.dense();
  if (project.empty() || !dense) return;
  const std::string folder = PathText(project);
  if (folder == orthoLayerKey_) return;
  const double now = ImGui::GetTime();
  // After a look at 10.0 s the next comes at 12.0 s; the start value of -1e9 lets the first one
  // through immediately.
  if (now - orthoLookTime_ < 2.0) return;
  orthoLookTime_ = now;
  const fs::path ortho = dense->NavigationOrthoPath();
  std::error_code ec;
  // A missing file leaves the folder unrecorded, so the search goes on until the orthophoto
  // appears. The error code keeps a failed lookup from throwing.
  if (ortho.empty() || !fs::is_regular_file(ortho, ec)) return;
  // From here the project's single chance is used up, even if the switches below leave the layer
  // off.
  orthoLayerKey_ = folder;
  AppSettings& settings = *host_.settings;
  if (settings.planShowOrtho || settings.planShowDsm || !dense->IsNavigationCloudShown()) return;
  settings.planShowOrtho = true;
  host_.saveSettings("plan layers: the navigation orthophoto on");
  host_.setStatus(Translate("lmtr.plan.navortho_turned_on"));
  LogInfo("[plan] the Orthophoto layer was off: on for the navigation orthophoto");
}

}  // namespace lumetra
