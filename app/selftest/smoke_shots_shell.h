#pragma once
// What the screenshot scenario reads of the shell and asks of it beyond the
// shell's own members: whether the plan shows a point, the proportions of the
// plan and of the 3D view, the dense cloud shown, the stereo's free zone, and
// the centre of the view the pointer drives.
#include <array>
#include <optional>
#include <string>

namespace lumetra {
class AppShell;
struct PlanRect;
}

namespace lumetra::selftest {

// The drawing and the plan view are open and (x, y) lies strictly inside the
// plan's view rectangle.
bool PlanShows(AppShell& shell, double x, double y);

// The centre of a plan rectangle.
double CentreX(const PlanRect& r);
double CentreY(const PlanRect& r);

// The painted rectangle's aspect and the plan panel's, when both are known.
struct PlanAspects {
  double rectangle = 0, panel = 0;
};
std::optional<PlanAspects> PlanProportions(AppShell& shell);

// The 3D view's visible rectangle aspect, its panel's aspect and the cloud's
// half-height over the rectangle's.
struct View3dProportions {
  double rectangle = 0, panel = 0, cloudOverRectangle = 0;
};
std::optional<View3dProportions> ReadView3dProportions(AppShell& shell);

// The dense cloud controller holds a loaded cloud.
bool DenseCloudShown(const AppShell& shell);

// The stereo's free zone on or off at that size (kept within 0.3 .. 0.9),
// saved with the stereo's state.
void SetFreeZone(AppShell& shell, bool on, double size);

// Without docking the Layer Manager keeps its column over the right of the
// plan; the hand's tests towards the plan's right edge close it first (a line
// in the log says so), as an operator moves it out of the way.
void ClearRightOfThePlan(AppShell& shell);

// The 3D view's cursor point with width 0 while the 3D view is on, else the
// plan view's centre and width; nothing when neither is known.
struct ViewCentreWidth {
  double x = 0, y = 0, width = 0;
};
std::optional<ViewCentreWidth> ViewCentre(AppShell& shell);

// The floating mark in world coordinates, when the stereo has one.
std::optional<std::array<double, 3>> FloatingMark(AppShell& shell);

}  // namespace lumetra::selftest

namespace lumetra::selftest {
// Selects the entities of the named layer (the selection emptied first, a
// running command left alone) and returns their number. 0 without a project,
// a drawing, the engine's entries or the layer.
int SelectLayerEntities(AppShell& shell, const std::string& layer);
}  // namespace lumetra::selftest
