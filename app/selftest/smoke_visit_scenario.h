#pragma once
// The scenario of "--smoke-visit <shots folder> <project copy>": how an
// operator finds a place in a project and how the floating mark behaves on the
// way. Pasted coordinates, ground point lists of several layouts, the first
// stereo on the whole block with wheel and keypad zoom, the Overview and the
// Visit point window with the stereo off and on, the mark held by Ctrl+G, a
// ground point from the window's list, continuous roaming with fine pointing,
// the stereo's hints, the 3D view's rotation and Auto Z, a point no image
// sees, the navigation card and a navigation surface made again while the
// stereo runs. Every check line is "[smoke-visit] <what>: PASS|FAIL"; a failed
// check clears the verdict and the run goes on, except where the road cannot.
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/selftest/smoke_scenario.h"
#include "base/vec3.h"

namespace lumetra::selftest {

// "%.3f", and the same with every "." turned into ",".
std::string VisitNumber(double value);
std::string VisitDecimalComma(double value);

// The image indices looked at, in order, for the ground points written into a
// block of n images: step = max(1, n / 4), from step / 8 + 1 by step / 4 + 1
// while below n. The caller stops once three points are written.
std::vector<int> VisitPointImageOrder(int imageCount);

// The ground points file line of the k-th written point (k from 1): the first
// two are control points, the third a check point.
std::string VisitGroundPointLine(int k, double x, double y, double height);

// The four ground point lists read by the ground points panel, in order:
// semicolons with decimal commas and a header, spaces with decimal commas,
// North before East with dots (two points), and a file with no point.
std::array<std::string, 4> VisitListFiles(const base::Vec3& p1, const base::Vec3& p2);

// Auto Z switched by the continuous action twice: exactly one of the modes
// before and after the first switch is continuous (2), and the second switch
// changed the mode again.
bool AutoZContinuousToggled(int before, int afterFirst, int afterSecond);

// Continuous roaming moved the mark when fine pointing is on (in the plan or
// the 3D view) and the mark went more than half the mouse scale (the stereo
// pixel times the hand's travel); a mark or a reference that is missing has
// not moved.
bool ContinuousRoamingMovedTheMark(bool finePointing, std::optional<double> moved, double mouseScale);

class SmokeVisitScenario : public SmokeScenario {
 public:
  SmokeVisitScenario(std::filesystem::path shots, std::filesystem::path project);
  bool Step(AppShell& shell) override;

 private:
  void Check(bool ok, const std::string& text);
  void Shot(AppShell& shell, const std::string& name, bool withStereo);
  void NextPhase(int phase);
  void NextSubStep();
  bool Phase0(AppShell& shell);
  bool Phase1(AppShell& shell, double g);
  bool Phase2(AppShell& shell, double g);
  bool Phase3(AppShell& shell, double g);
  bool Phase4(AppShell& shell, double g);
  bool Phase5to7(AppShell& shell, double g);
  bool Phase8to11(AppShell& shell, double g);
  bool Phase12to13(AppShell& shell, double g);
  bool Phase14to16(AppShell& shell, double g);
  bool Phase17to20(AppShell& shell, double g);
  // Sub-steps 1 and 2 of a click on the Overview point: the button down after
  // pressAfter seconds, the target the world point under it; up 0.1 s later.
  void OverviewClick(AppShell& shell, double g, double pressAfter);
  void WriteGroundPoints(AppShell& shell);
  void TrackSurfaceWait(AppShell& shell);

  std::filesystem::path shots_, project_;
  int phase_ = 0;
  std::chrono::steady_clock::time_point phaseStart_{};
  int steps_ = 0;
  int subStep_ = 0;
  bool waitSeen_ = false;
  int waitSeenAt_ = 0;
  base::Vec3 target_, reference_, visitPoint_;
  bool referenceValid_ = false;
  double imagePixel_ = 0;
  double stereoZoom_ = 0;
  double planScale_ = 0;
  std::array<float, 2> overviewPoint_{};
  double handTravel_ = 0;
};

}  // namespace lumetra::selftest
