#pragma once
// What the shell asks of the stereo image panel (StereoLink) and of the
// stereo output (StereoOutputLink). The shell holds one of each; until the
// panel and the output are joined to them, the defaults answer "no block, no
// pair, no output", so every stereo item of the shell shows itself disabled
// instead of pretending.
//
// User-interface thread only.
#include <filesystem>
#include <optional>
#include <string>

namespace lumetra::imagestereo {
struct StereoViewGeometry;
}

namespace lumetra::pg {
struct PhotoBlock;
}

namespace lumetra {

// Navigation modes of the stereo view.
enum class StereoNavigation : int { Images = 0, Cloud = 1 };

// The engine's projection callbacks of the stereo pair: a world point into an
// eye's image and back at a height (giving the height reached); 1 on success.
using EyeProjectFn = int (*)(void* user, int eye, double X, double Y, double Z, double* x, double* y);
using EyeUnprojectFn = int (*)(void* user, int eye, double x, double y, double Z, double* X, double* Y,
                               double* Zout);

class StereoLink {
 public:
  virtual ~StereoLink() = default;

  virtual bool HasBlock() const { return false; }
  virtual bool HasPair() const { return false; }
  virtual bool SatellitePair() const { return false; }
  // The view geometry of the current pair; null without one.
  virtual imagestereo::StereoViewGeometry* Geometry() { return nullptr; }
  virtual const imagestereo::StereoViewGeometry* Geometry() const { return nullptr; }
  // The loaded block; null without one.
  virtual const pg::PhotoBlock* Block() const { return nullptr; }
  // The floating mark's height while a pair is shown, else the finished
  // ground estimate's when valid; nothing otherwise.
  virtual std::optional<double> NavigationHeight() const { return std::nullopt; }
  // The block's coordinate system: its EPSG code, else its WKT.
  virtual std::optional<int> BlockEpsg() const { return std::nullopt; }
  virtual std::string BlockWkt() const { return {}; }
  // The project folder whose block the panel has loaded; empty for none.
  virtual std::string BlockFolder() const { return {}; }
  // The block.json the panel loaded; empty for none.
  virtual std::filesystem::path BlockFile() const { return {}; }
  virtual int ImageCount() const { return 0; }
  // The first pair of the catalogue; empty when there is none.
  virtual std::string FirstPairName() const { return {}; }
  virtual bool FirstPairOpening() const { return false; }
  // The ground estimate has ended; its height when it found one.
  virtual bool GroundEstimateFinished() const { return false; }
  virtual std::optional<double> EstimatedGround() const { return std::nullopt; }
  // Still loading the block or opening its first pair.
  virtual bool Loading() const { return false; }

  virtual StereoNavigation Navigation() const { return StereoNavigation::Images; }
  // False when the panel refuses the mode.
  virtual bool SetNavigation(StereoNavigation) { return false; }
  // The stereo state read with the block asks for navigation on the cloud,
  // which waits until a cloud and a shown pair let it be set.
  virtual bool CloudNavigationRequested() const { return false; }
  // A reference surface with a non-empty grid is loaded in the panel.
  virtual bool HasReferenceGrid() const { return false; }
  // The reference surface's height at a world plan point; none without a
  // surface or where its grid has no value.
  virtual std::optional<double> ReferenceHeightAt(double, double) const { return std::nullopt; }

  virtual bool CadOverlay() const { return false; }
  virtual void SetCadOverlay(bool) {}
  virtual bool FreeZoneOn() const { return false; }
  virtual void SetFreeZone(bool) {}
  virtual double CloudRelief() const { return 1.0; }
  virtual void SetCloudRelief(double) {}
  virtual double FreeZoneSize() const { return 0.6; }
  virtual void SetFreeZoneSize(double) {}
  // Pair choice.
  virtual bool AutoPairChange() const { return false; }
  virtual void SetAutoPairChange(bool) {}
  virtual bool PairLocked() const { return false; }
  virtual void SetPairLocked(bool) {}
  virtual void NextPairAtCursor() {}
  virtual void ExcludeCurrentPair() {}
  virtual int ExcludedPairCount() const { return 0; }
  virtual void ClearExcludedPairs() {}
  virtual bool SameStrip() const { return true; }
  virtual void SetSameStrip(bool) {}
  virtual bool PlanOriented() const { return false; }
  virtual void SetPlanOriented(bool) {}
  // The pair list and the tone settings, drawn inside an open menu.
  virtual void DrawPairMenu() {}
  virtual void DrawToneMenu() {}
  // Drops a fixed zoom: the view fits the overlap again.
  virtual void FitView() {}
  // The operator moved the view (a pan of a device): the view is kept as it
  // is, and a resize of the panel no longer fits it again.
  virtual void HoldView() {}
  // The automatic elevation: measure now; measure before a click, waiting at
  // most that long (true when it measured); its mode and rescues.
  virtual void MeasureNow() {}
  virtual bool MeasureAtClick(double /*timeoutMs*/) { return false; }
  // The same for a click on a pixel of the image window: the measured height
  // puts the mark on that pixel's ray.
  virtual bool MeasureAtImageClick(double /*timeoutMs*/) { return false; }
  // The cursor's world point becomes the last measured point, which keeps
  // its height when the mark is next moved onto a plan point.
  virtual void RememberCursorPoint() {}
  // A click in the image window: where the images did not measure the mark,
  // it goes along the ray of its pixel onto the ground surface (true when the
  // mark's point is the ground's).
  virtual bool GroundAtClick() { return false; }
  virtual void SetAutoZ(int /*mode*/, bool /*atClick*/, bool /*multiRescue*/, bool /*lsmRescue*/) {}
  virtual void SetFollowSurface(bool) {}
  // Writes the block's stereo state file.
  virtual void SaveState() {}
  virtual void DrawToneWindow() {}

  // 0 follows; 1 locked, 2 no roaming, 3 no pair.
  virtual int FollowState() const { return 0; }
  virtual std::string StatusText() const { return {}; }
  virtual std::string AutoZStatusText() const { return {}; }
  // "%d:1", "1:%d" or "x%.2f" of the current magnification.
  virtual std::string MagnificationText() const { return {}; }
  virtual void ZoomOneToOne() {}
  // Metres per stereo pixel after one magnification step by the factor; 0 when unknown.
  virtual double StereoPixelSizeAtStep(double /*factor*/) const { return 0; }
  // One magnification step, in or out.
  virtual void StepMagnification(bool /*in*/) {}
  // The stereo shows as much ground per pixel as the plan.
  virtual void FollowPlanScale(double /*planMetresPerPixel*/) {}
  // A scale the plan should take after the operator zoomed the stereo; 0 for none.
  virtual double TakePlanScaleHint() { return 0; }
  // Moves the stereo cursor onto a world point; false when no pair sees it.
  virtual bool MoveToPlanCursor(double /*x*/, double /*y*/, double /*z*/, bool /*fixedMark*/) { return false; }
  // The same at exactly the given height: the surface the cursor may follow is
  // not asked for one.
  virtual bool MoveToPlanPoint(double /*x*/, double /*y*/, double /*z*/, bool /*fixedMark*/) { return false; }
  // Plan to stereo viewport ratio, for matching the plan's scale.
  virtual double PlanToStereoRatio() const { return 1.0; }
  // The plan canvas in pixels, so the stereo can show the same ground.
  virtual void SetPlanViewport(int /*width*/, int /*height*/, bool /*sameArea*/) {}
  // The left eye for an ordinary monitor: a texture of that size, 0 when none.
  virtual unsigned RenderMono(int /*width*/, int /*height*/) { return 0; }
  // The stereo turns so that its screen's right runs along the plan direction.
  virtual void SetScreenRight(double /*x*/, double /*y*/) {}
  // A plan unit vector along the strips; (0, 0) when unknown.
  virtual void FlightDirection(double& x, double& y) const { x = 0, y = 0; }
  // The view is kept before another view turns the stereo, and given back after.
  virtual void SaveView() {}
  virtual void RestoreSavedView() {}
  // Changes whenever another pair (or the same pair again) is opened.
  virtual int PairSerial() const { return 0; }

  // The projection the engine draws the eyes with; false without a pair.
  virtual bool EngineProjection(EyeProjectFn& /*project*/, EyeUnprojectFn& /*unproject*/, void*& /*user*/) {
    return false;
  }
  // Changes whenever the view geometry changes.
  virtual int GeometrySerial() const { return 0; }
  // Mean projection-centre height of the open frame pair's two eyes; nothing
  // for a satellite pair or without a pair.
  virtual std::optional<double> PairCentreHeight() const { return std::nullopt; }

  // Both eyes of a w x h stereo picture as textures (centred on the cursor
  // when asked); false when they cannot be rendered.
  virtual bool RenderEyeTextures(int /*w*/, int /*h*/, bool /*onCursor*/, unsigned& left, unsigned& right) {
    left = right = 0;
    return false;
  }
};


// What the shell asks of the stereo output (the display side): whether it
// exists and can present, and the composition of each stereo frame. The
// defaults answer "no output".
class StereoOutputLink {
 public:
  virtual ~StereoOutputLink() = default;

  // The output has been made (it may still be unable to present).
  virtual bool Created() const { return false; }
  // The output can present now, with the size of one eye's picture.
  virtual bool EyeSize(int& w, int& h) const {
    w = h = 0;
    return false;
  }
  // Composes and presents one stereo frame from the eye textures; the overlay
  // is called for every target (0 left eye, 1 right eye, others not an eye)
  // with its rectangle and the target's pixel size.
  using OverlayDrawer = void (*)(void* context, int target, int x, int y, int width, int height, int targetWidth,
                                 int targetHeight);
  virtual void ComposeFrame(unsigned /*left*/, unsigned /*right*/, int /*w*/, int /*h*/, OverlayDrawer /*overlay*/,
                            void* /*context*/) {}
  // A stereo display is there to show a stereo.
  virtual bool Available() const { return false; }
  // The output presents frames now.
  virtual bool Presenting() const { return false; }
};

}  // namespace lumetra
