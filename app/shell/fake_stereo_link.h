#pragma once
// Test helper: a stereo panel and output whose answers the test sets, with a
// real view geometry over no pair (ready when the test says so). Give it to
// the shell as both its stereo and its stereo output.
#include <functional>

#include "app/shell/stereo_link.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

class FakeStereoLink : public StereoLink, public StereoOutputLink {
 public:
  bool block = false, pair = false, output = false, cloud = false, grid = false;
  bool overlay = false, freeZone = false, locked = false;
  bool navigationRefused = false;
  int follow = 0, excluded = 0, saves = 0;
  imagestereo::StereoViewGeometry geometry;
  int moves = 0;
  double movedX = 0, movedY = 0, movedZ = 0;
  double followedPlanPixel = 0;
  const pg::PhotoBlock* blockPtr = nullptr;
  std::optional<double> height;  // navigation height
  bool groundFinished = false;
  std::optional<double> ground;
  std::filesystem::path blockFile;

  bool HasBlock() const override { return block; }
  std::filesystem::path BlockFile() const override { return blockFile; }
  const pg::PhotoBlock* Block() const override { return blockPtr; }
  std::optional<double> NavigationHeight() const override { return height; }
  bool GroundEstimateFinished() const override { return groundFinished; }
  std::optional<double> EstimatedGround() const override { return ground; }
  bool HasPair() const override { return pair; }
  bool satellite = false;
  int pairSerial = 0, viewsSaved = 0, viewsRestored = 0;
  double flightX = 0, flightY = 0;
  double planToStereo = 1;  // stereo viewport over plan viewport
  double PlanToStereoRatio() const override { return planToStereo; }
  bool SatellitePair() const override { return pair && satellite; }
  int PairSerial() const override { return pairSerial; }
  void SaveView() override { ++viewsSaved; }
  void RestoreSavedView() override { ++viewsRestored; }
  void FlightDirection(double& x, double& y) const override { x = flightX, y = flightY; }
  imagestereo::StereoViewGeometry* Geometry() override { return pair ? &geometry : nullptr; }
  const imagestereo::StereoViewGeometry* Geometry() const override { return pair ? &geometry : nullptr; }
  StereoNavigation Navigation() const override { return cloud ? StereoNavigation::Cloud : StereoNavigation::Images; }
  bool SetNavigation(StereoNavigation mode) override {
    cloudRequested = false;
    if (navigationRefused) return false;
    cloud = mode == StereoNavigation::Cloud;
    return true;
  }
  bool HasReferenceGrid() const override { return grid; }
  bool cloudRequested = false;  // cleared by any SetNavigation, as the panel does
  bool CloudNavigationRequested() const override { return cloudRequested; }
  std::function<std::optional<double>(double x, double y)> referenceHeight;  // with grid
  std::optional<double> ReferenceHeightAt(double x, double y) const override {
    return grid && referenceHeight ? referenceHeight(x, y) : std::nullopt;
  }
  bool CadOverlay() const override { return overlay; }
  void SetCadOverlay(bool on) override { overlay = on; }
  bool FreeZoneOn() const override { return freeZone; }
  void SetFreeZone(bool on) override { freeZone = on; }
  bool PairLocked() const override { return locked; }
  int ExcludedPairCount() const override { return excluded; }
  void SaveState() override { ++saves; }
  int FollowState() const override { return follow; }
  bool refuseMoves = false;  // no pair sees the point: the mark stays where it is
  bool MoveToPlanCursor(double x, double y, double z, bool) override {
    ++moves;
    movedX = x, movedY = y, movedZ = z;
    return !refuseMoves;
  }
  int pointMoves = 0;  // moves at exactly the given height
  bool MoveToPlanPoint(double x, double y, double z, bool) override {
    ++pointMoves;
    movedX = x, movedY = y, movedZ = z;
    return !refuseMoves;
  }
  void FollowPlanScale(double planPixel) override { followedPlanPixel = planPixel; }
  bool measuresAtClick = false;  // the automatic elevation measures at a plan click
  int clicksMeasured = 0;
  bool MeasureAtClick(double) override {
    clicksMeasured += measuresAtClick ? 1 : 0;
    return measuresAtClick;
  }
  int cursorPointsRemembered = 0;  // the cursor's point kept as the last measured one
  void RememberCursorPoint() override { ++cursorPointsRemembered; }
  int viewsHeld = 0;  // the view marked as placed by the operator
  void HoldView() override { ++viewsHeld; }
  bool EngineProjection(EyeProjectFn& project, EyeUnprojectFn& unproject, void*& user) override {
    if (!pair) return false;
    project = [](void*, int, double X, double Y, double, double* x, double* y) {
      *x = X, *y = Y;
      return 1;
    };
    unproject = [](void*, int, double x, double y, double Z, double* X, double* Y, double* Zout) {
      *X = x, *Y = y, *Zout = Z;
      return 1;
    };
    user = this;
    return true;
  }
  bool Created() const override { return output; }
  bool EyeSize(int& w, int& h) const override {
    w = 64, h = 48;
    return output;
  }
  int composed = 0, overlays = 0;
  void ComposeFrame(unsigned, unsigned, int w, int h, OverlayDrawer overlay, void* context) override {
    ++composed;
    for (int target = 0; target < 2; ++target) {
      overlay(context, target, 0, 0, w, h, w, h);
      ++overlays;
    }
  }
  bool Available() const override { return output; }
};

}  // namespace lumetra
