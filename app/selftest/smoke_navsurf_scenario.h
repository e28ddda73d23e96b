#pragma once
// The scenario of "--smoke-navsurf <shots folder> <project copy>": what the
// operator meets in the first minutes after opening an oriented project. The
// first stereo view and how soon it comes, the floating mark in depth at the
// first view and at four far points of the navigation surface, navigation on
// the cloud switched on, the navigation cloud that starts by itself with its
// orthophoto under the plan, and that cloud drawn on the stereo as points.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/selftest/smoke_scenario.h"
#include "pg/photo_block.h"

namespace lumetra::surface {
struct CoarseSurface;
}
namespace lumetra::pg {
struct StereoPair;
}

namespace lumetra::selftest {

// The far points of a navigation surface: for the targets at (0.2, 0.2),
// (0.8, 0.2), (0.8, 0.8) and (0.2, 0.8) of the valid nodes' bounding box, the
// plan position of the valid node nearest to each (rows outer, columns inner;
// the first node met wins a tie). A node is valid when its flag is 1. None
// without valid nodes.
std::vector<pg::Vec2> NavigationFarPoints(const surface::CoarseSurface& surface);

// The out-of-depth of a mark at world point p against the ground height z
// under it: |(x0 - x1) at p - (x0 - x1) at (p.x, p.y, z)| in image pixels,
// from the pair's projections of both points into both eyes; none when one
// of the four projections fails.
std::optional<double> OutOfDepthPixels(const pg::StereoPair& pair, pg::Vec3 point, double groundZ);

// A known out-of-depth of at most 3 image pixels passes.
inline bool InDepth(const std::optional<double>& pixels) { return pixels && *pixels <= 3.0; }

// The "not available yet" line is due at whole second s when s is a positive
// multiple of 15 and not the one written last.
inline bool NotYetLineDue(int second, int lastWritten) {
  return second > 0 && second % 15 == 0 && second != lastWritten;
}

class SmokeNavSurfScenario : public SmokeScenario {
 public:
  SmokeNavSurfScenario(std::filesystem::path shots, std::filesystem::path project);
  bool Step(AppShell& shell) override;

 private:
  using Clock = std::chrono::steady_clock;
  void Enter(int phase);
  void NextSub();
  double SinceOpening() const;
  bool NavigationCheck(AppShell& shell, const std::string& name);
  // Eye pictures of the view with and without the cloud's points drawn in:
  // whether the points show in them (at least 100 pixels) or, when not
  // wanted, not at all.
  bool EyePicturesCloudCheck(AppShell& shell, const std::string& name, bool wanted);
  bool FirstStereoView(AppShell& shell);
  bool GroundAndSurface(AppShell& shell);
  bool FarPoints(AppShell& shell);
  bool CloudNavigation(AppShell& shell);
  bool NavigationCloud(AppShell& shell);
  void MouseToPlanCentre(AppShell& shell);
  void ZoomOnPoint(AppShell& shell, pg::Vec2 point, double side);

  std::filesystem::path shots_, project_;
  ScenarioPhase phase_;
  Clock::time_point now_{}, opening_{}, cloudStart_{};
  int steps_ = 0;
  int sub_ = 0;
  int lastNotYet_ = -1;
  bool cloudSeen_ = false;
  bool jobShotTaken_ = false;
  bool stereoAskedAgain_ = false;
  double seconds_ = 0;
  double firstMarkHeight_ = 0;
  std::optional<pg::Vec3> firstPoint_;
  std::vector<pg::Vec2> farPoints_;
  size_t farIndex_ = 0;
};

}  // namespace lumetra::selftest
