/*
 * Answers the shell's StereoLink calls from the stereo panel and the auto-Z controller, which hold
 * the state; the link itself keeps only references to them. Getters that depend on a block, a pair
 * or a surface turn its absence into null, nothing, empty text or zero. The measuring calls go to
 * the controller with the panel passed along, and the engine gets the panel's projection functions
 * together with two serials to compare.
 */
#include "app/shell/image_stereo_link.h"

#include <functional>

#include "app/shell/shell_text.h"
#include "app/stereo/auto_z_controller.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/magnification.h"
#include "pg/stereo_pair.h"

namespace lumetra {

bool ImageStereoLink::HasBlock() const { return panel_.block.has_value(); }
bool ImageStereoLink::CloudNavigationRequested() const { return panel_.navigationCloudRequested; }
bool ImageStereoLink::HasPair() const { return panel_.HasPair(); }
bool ImageStereoLink::SatellitePair() const { return panel_.SatellitePair(); }
// The geometry is there in the panel even without a pair; the pointer is given only with one, so a
// null test tells whether it can be used. It is no copy: changes made through it act on the panel.
imagestereo::StereoViewGeometry* ImageStereoLink::Geometry() { return panel_.HasPair() ? &panel_.geometry : nullptr; }
const imagestereo::StereoViewGeometry* ImageStereoLink::Geometry() const {
  return panel_.HasPair() ? &panel_.geometry : nullptr;
}
// Points into the panel's optional block, so it must not be kept beyond the block's replacement or
// reset.
const pg::PhotoBlock* ImageStereoLink::Block() const { return panel_.block ? &*panel_.block : nullptr; }
std::optional<double> ImageStereoLink::NavigationHeight() const { return panel_.NavigationHeight(); }

std::optional<int> ImageStereoLink::BlockEpsg() const {
  // The WKT text goes before the EPSG code. A block with code 32633 and no WKT gives 32633; with a
  // WKT it gives nothing here, and BlockWkt has the answer.
  return panel_.block && panel_.block->crsWkt.empty() ? panel_.block->epsg : std::nullopt;
}

std::string ImageStereoLink::BlockWkt() const { return panel_.block ? panel_.block->crsWkt : std::string(); }

std::string ImageStereoLink::BlockFolder() const {
  return panel_.block ? PathText(panel_.projectFolder) : std::string();
}

std::filesystem::path ImageStereoLink::BlockFile() const {
  return panel_.block ? panel_.blockFile : std::filesystem::path();
}

int ImageStereoLink::ImageCount() const { return panel_.ImageCount(); }
// The test is needed because front() on an empty list is undefined.
std::string ImageStereoLink::FirstPairName() const { return panel_.pairs.empty() ? "" : panel_.pairs.front().name; }
bool ImageStereoLink::FirstPairOpening() const { return panel_.firstPairJob != nullptr; }
bool ImageStereoLink::GroundEstimateFinished() const { return panel_.EstimatedGround().done; }

std::optional<double> ImageStereoLink::EstimatedGround() const {
  const auto answer = panel_.EstimatedGround();
  // An estimate can be done without being valid. GroundEstimateFinished is then true while this
  // gives nothing, so a caller waiting for the end must ask that one.
  if (!answer.done || !answer.valid) return std::nullopt;
  return answer.ground;
}

bool ImageStereoLink::Loading() const { return panel_.IsLoading(); }
StereoNavigation ImageStereoLink::Navigation() const {
  return panel_.OnCloud() ? StereoNavigation::Cloud : StereoNavigation::Images;
}
// The mode crosses over as a plain number, so the values of StereoNavigation must agree with the
// panel's mode numbers.
bool ImageStereoLink::SetNavigation(StereoNavigation mode) { return panel_.SetNavigationMode(static_cast<int>(mode)); }
bool ImageStereoLink::HasReferenceGrid() const { return panel_.surface != nullptr; }
std::optional<double> ImageStereoLink::ReferenceHeightAt(double x, double y) const {
  // A surface without its height function gives no height, although HasReferenceGrid is true for
  // it.
  if (!panel_.surface || !panel_.surface->heightAt) return std::nullopt;
  return panel_.surface->heightAt(x, y);
}
bool ImageStereoLink::CadOverlay() const { return panel_.cadOverlay; }
// Simple switches are written straight into the panel's fields. SetCloudRelief, SetSameStrip and
// SetPlanOriented call the panel's own methods instead and should stay calls, so that the panel
// can act on the change.
void ImageStereoLink::SetCadOverlay(bool on) { panel_.cadOverlay = on; }
bool ImageStereoLink::FreeZoneOn() const { return panel_.freeZoneOn; }
void ImageStereoLink::SetFreeZone(bool on) { panel_.freeZoneOn = on; }
double ImageStereoLink::CloudRelief() const { return panel_.cloudRelief; }
void ImageStereoLink::SetCloudRelief(double factor) { panel_.SetCloudRelief(factor); }
double ImageStereoLink::FreeZoneSize() const { return panel_.freeZoneSize; }
void ImageStereoLink::SetFreeZoneSize(double size) { panel_.freeZoneSize = size; }
bool ImageStereoLink::AutoPairChange() const { return panel_.roaming; }
void ImageStereoLink::SetAutoPairChange(bool on) { panel_.roaming = on; }
bool ImageStereoLink::PairLocked() const { return panel_.pairLocked; }
void ImageStereoLink::SetPairLocked(bool on) { panel_.pairLocked = on; }
void ImageStereoLink::NextPairAtCursor() { panel_.NextPairAtCursor(); }
void ImageStereoLink::ExcludeCurrentPair() { panel_.ExcludeCurrentPair(); }
int ImageStereoLink::ExcludedPairCount() const { return static_cast<int>(panel_.excludedPairs.size()); }
void ImageStereoLink::ClearExcludedPairs() { panel_.ClearExcludedPairs(); }
bool ImageStereoLink::SameStrip() const { return panel_.choice.sameStrip; }
void ImageStereoLink::SetSameStrip(bool on) { panel_.SetSameStrip(on); }
bool ImageStereoLink::PlanOriented() const { return panel_.planOriented; }
void ImageStereoLink::SetPlanOriented(bool on) { panel_.SetPlanOriented(on); }
void ImageStereoLink::DrawPairMenu() { panel_.DrawPairMenu(); }
// Draws the same content as DrawToneWindow; both end in one panel method.
void ImageStereoLink::DrawToneMenu() { panel_.DrawToneWindow(); }

void ImageStereoLink::FitView() { panel_.RequestFit(); }

void ImageStereoLink::HoldView() { panel_.operatorPlaced = true; }

void ImageStereoLink::SetFollowSurface(bool on) { panel_.followSurface = on; }
void ImageStereoLink::MeasureNow() { autoZ_.MeasureNow(panel_); }
bool ImageStereoLink::MeasureAtClick(double timeoutMs) { return autoZ_.MeasureAtClick(panel_, timeoutMs); }
bool ImageStereoLink::MeasureAtImageClick(double timeoutMs) {
  // Read before the measurement, which is handed the panel and may change it; read afterwards, the
  // point might no longer be the clicked one.
  const std::optional<pg::Vec3> clicked = panel_.geometry.CursorWorldPoint();
  if (!autoZ_.MeasureAtClick(panel_, timeoutMs)) return false;
  // Without a clicked point the measurement still counts as a success and the mark stays where it
  // left it.
  if (clicked) panel_.PutMarkOnRayOf(*clicked);
  return true;
}
bool ImageStereoLink::GroundAtClick() { return autoZ_.GroundAtClick(panel_); }
void ImageStereoLink::RememberCursorPoint() { panel_.RememberCursorPoint(); }

void ImageStereoLink::SetAutoZ(int mode, bool atClick, bool multiRescue, bool lsmRescue) {
  autoZ_.SetMode(mode, atClick);
  autoZ_.SetMultiViewRescue(multiRescue);
  autoZ_.lsmRescue = lsmRescue;
}

std::string ImageStereoLink::AutoZStatusText() const { return autoZ_.StatusText(); }

void ImageStereoLink::SaveState() { panel_.SaveState(); }
void ImageStereoLink::DrawToneWindow() { panel_.DrawToneWindow(); }
int ImageStereoLink::FollowState() const { return panel_.markStopReason; }
std::string ImageStereoLink::StatusText() const { return panel_.StatusText(); }

std::string ImageStereoLink::MagnificationText() const {
  return panel_.HasPair() ? imagestereo::FormatMagnification(panel_.geometry.Magnification()) : std::string();
}

void ImageStereoLink::ZoomOneToOne() { panel_.ZoomOneToOne(); }

// Tells the pixel size that a magnification step would give, without taking the step. The ratio
// uses the snapped magnification, not the bare factor: with a magnification of 1 that snaps to
// 1.25, a pixel of 0.10 m becomes 0.08 m.
double ImageStereoLink::StereoPixelSizeAtStep(double factor) const {
  if (!panel_.GeometrySetUp()) return 0;
  const double m = panel_.geometry.Magnification();
  const double next = imagestereo::SnapMagnification(m, factor);
  // Written as negated comparisons so that NaN is caught as well as zero and negative values,
  // before the division.
  if (!(m > 0) || !(next > 0)) return 0;
  // Metres per screen pixel shrink as the magnification grows.
  return panel_.StereoPixelSize() * m / next;
}

// The two factors are reciprocal (1.25 * 0.8 = 1), so a step in and a step out ask for changes
// that cancel.
void ImageStereoLink::StepMagnification(bool in) { panel_.StepMagnification(in ? 1.25 : 0.8); }
void ImageStereoLink::FollowPlanScale(double planMetresPerPixel) { panel_.FollowPlanScale(planMetresPerPixel); }
double ImageStereoLink::TakePlanScaleHint() { return panel_.TakePlanScaleHint(); }

bool ImageStereoLink::MoveToPlanCursor(double x, double y, double z, bool fixedMark) {
  return panel_.MoveToPlanCursor(pg::Vec3{x, y, z}, fixedMark);
}

bool ImageStereoLink::MoveToPlanPoint(double x, double y, double z, bool fixedMark) {
  return panel_.MoveToPlanPoint(pg::Vec3{x, y, z}, fixedMark);
}

double ImageStereoLink::PlanToStereoRatio() const { return panel_.viewportRatio; }

void ImageStereoLink::SetScreenRight(double x, double y) { panel_.SetScreenRight(pg::Vec2{x, y}); }
void ImageStereoLink::FlightDirection(double& x, double& y) const {
  // Cleared first, so that without a block the caller gets a zero direction and not its old
  // values.
  x = y = 0;
  if (!panel_.block) return;
  x = panel_.blockScreenAxis.x;
  y = panel_.blockScreenAxis.y;
}
void ImageStereoLink::SaveView() { panel_.SaveView(); }
void ImageStereoLink::RestoreSavedView() { panel_.RestoreSavedView(); }
int ImageStereoLink::PairSerial() const { return panel_.pairRevision; }
void ImageStereoLink::SetPlanViewport(int width, int height, bool sameArea) {
  panel_.SetPlanViewport(width, height, sameArea);
}
unsigned ImageStereoLink::RenderMono(int width, int height) { return panel_.RenderMono(width, height); }

bool ImageStereoLink::EngineProjection(EyeProjectFn& project, EyeUnprojectFn& unproject, void*& user) {
  // Without a pair the three outputs are left untouched, so the caller must test the result before
  // using them.
  if (!panel_.HasPair()) return false;
  project = &ImageStereoPanel::ProjectForEngine;
  unproject = &ImageStereoPanel::UnprojectForEngine;
  // The functions find the panel again through this pointer, so it must outlive their use by the
  // engine.
  user = &panel_;
  return true;
}

int ImageStereoLink::GeometrySerial() const {
  // A fingerprint of what the engine's eye drawing depends on.
  const imagestereo::StereoViewGeometry& g = panel_.geometry;
  // Starting from the pair's revision gives a new pair another serial even when the view has not
  // moved.
  size_t h = std::hash<int>()(panel_.pairRevision);
  // A value left out of this list can change without the serial showing it, so anything new that
  // the eye drawing depends on belongs here.
  for (double v : {g.centre.x, g.centre.y, g.metresPerPixel, g.navigationHeight, double(g.viewportWidth),
                   double(g.viewportHeight)}) {
    // The multiplication comes before the exclusive or, which makes the order count: exchanging
    // centre x and y normally gives another serial.
    h = h * 1000003u ^ std::hash<double>()(v);
  }
  // Keeps 31 bits, so the result is never negative. It is a hash and no counter: compare it for
  // equality only, and expect that two views can, rarely, share one.
  return static_cast<int>(h & 0x7fffffff);
}

std::optional<double> ImageStereoLink::PairCentreHeight() const {
  const pg::StereoPair* pair = panel_.currentPair.get();
  if (!pair || pair->IsSatellite()) return std::nullopt;
  // The mean of the two camera heights: 1210 and 1214 give 1212. Satellite pairs have been turned
  // away above.
  return (pair->eyes[0].pose.center.z + pair->eyes[1].pose.center.z) / 2;
}

bool ImageStereoLink::RenderEyeTextures(int w, int h, bool onCursor, unsigned& left, unsigned& right) {
  return panel_.RenderEyeTextures(w, h, onCursor, left, right);
}

}  // namespace lumetra
