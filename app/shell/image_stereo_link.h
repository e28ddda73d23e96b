/*
 * Lets the shell work with the stereo images through the StereoLink interface alone. The class
 * overrides its calls and passes them on to a panel and an auto-Z controller that it refers to but
 * does not own. Callers ask HasBlock or HasPair first, or test the null and empty answers, since
 * block and pair can be absent.
 */
#pragma once
// The stereo image panel as the shell's StereoLink.
#include "app/shell/stereo_link.h"

namespace lumetra {

// Declarations are enough because only references are held here; the method bodies need the full
// types and therefore stay in the .cpp.
class ImageStereoPanel;
class AutoZController;

class ImageStereoLink : public StereoLink {
 public:
  // Both objects must outlive the link, and a link cannot be pointed at others later.
  ImageStereoLink(ImageStereoPanel& panel, AutoZController& autoZ) : panel_(panel), autoZ_(autoZ) {}

  bool HasBlock() const override;
  bool HasPair() const override;
  bool SatellitePair() const override;
  // Null without a pair; ask again after the pair may have changed.
  imagestereo::StereoViewGeometry* Geometry() override;
  const imagestereo::StereoViewGeometry* Geometry() const override;
  const pg::PhotoBlock* Block() const override;
  std::optional<double> NavigationHeight() const override;
  std::optional<int> BlockEpsg() const override;
  std::string BlockWkt() const override;
  std::string BlockFolder() const override;
  std::filesystem::path BlockFile() const override;
  int ImageCount() const override;
  std::string FirstPairName() const override;
  bool FirstPairOpening() const override;
  bool GroundEstimateFinished() const override;
  std::optional<double> EstimatedGround() const override;
  bool Loading() const override;
  StereoNavigation Navigation() const override;
  bool SetNavigation(StereoNavigation mode) override;
  // A request flag read from the panel; Navigation tells the mode actually in use.
  bool CloudNavigationRequested() const override;
  bool HasReferenceGrid() const override;
  std::optional<double> ReferenceHeightAt(double x, double y) const override;
  bool CadOverlay() const override;
  void SetCadOverlay(bool on) override;
  bool FreeZoneOn() const override;
  void SetFreeZone(bool on) override;
  double CloudRelief() const override;
  void SetCloudRelief(double factor) override;
  double FreeZoneSize() const override;
  void SetFreeZoneSize(double size) override;
  bool AutoPairChange() const override;
  void SetAutoPairChange(bool on) override;
  bool PairLocked() const override;
  void SetPairLocked(bool on) override;
  void NextPairAtCursor() override;
  void ExcludeCurrentPair() override;
  int ExcludedPairCount() const override;
  void ClearExcludedPairs() override;
  bool SameStrip() const override;
  void SetSameStrip(bool on) override;
  bool PlanOriented() const override;
  void SetPlanOriented(bool on) override;
  void DrawPairMenu() override;
  void DrawToneMenu() override;
  void FitView() override;
  void HoldView() override;
  void SetFollowSurface(bool on) override;
  void MeasureNow() override;
  bool MeasureAtClick(double timeoutMs) override;
  // Measures like MeasureAtClick and, on success, also puts the mark on the ray of the clicked
  // point.
  bool MeasureAtImageClick(double timeoutMs) override;
  void RememberCursorPoint() override;
  bool GroundAtClick() override;
  void SetAutoZ(int mode, bool atClick, bool multiRescue, bool lsmRescue) override;
  std::string AutoZStatusText() const override;
  void SaveState() override;
  void DrawToneWindow() override;
  int FollowState() const override;
  std::string StatusText() const override;
  std::string MagnificationText() const override;
  void ZoomOneToOne() override;
  // In metres per screen pixel; 0 when there is no size to tell, so test it before dividing by it.
  double StereoPixelSizeAtStep(double factor) const override;
  void StepMagnification(bool in) override;
  void FollowPlanScale(double planMetresPerPixel) override;
  double TakePlanScaleHint() override;
  bool MoveToPlanCursor(double x, double y, double z, bool fixedMark) override;
  bool MoveToPlanPoint(double x, double y, double z, bool fixedMark) override;
  double PlanToStereoRatio() const override;
  void SetScreenRight(double x, double y) override;
  void FlightDirection(double& x, double& y) const override;
  void SaveView() override;
  void RestoreSavedView() override;
  // Follows the pair alone, while GeometrySerial also changes with the view's centre, scale,
  // height and viewport size.
  int PairSerial() const override;
  void SetPlanViewport(int width, int height, bool sameArea) override;
  unsigned RenderMono(int width, int height) override;
  // The outputs are set only when it returns true.
  bool EngineProjection(EyeProjectFn& project, EyeUnprojectFn& unproject, void*& user) override;
  int GeometrySerial() const override;
  // Nothing without a pair and for a satellite pair.
  std::optional<double> PairCentreHeight() const override;
  bool RenderEyeTextures(int w, int h, bool onCursor, unsigned& left, unsigned& right) override;

 private:
  // Bound once by the constructor; as reference members they also leave the class without
  // assignment.
  ImageStereoPanel& panel_;
  AutoZController& autoZ_;
};

}  // namespace lumetra
