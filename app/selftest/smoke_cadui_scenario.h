#pragma once
// The CAD interface scenario of "--smoke-cadui <work folder>": a new project
// in an empty folder with three layers drawn through the engine, then, one
// frame at a time, the floating toolbars and property combos, the Layer
// Manager and Layer Order, the shared layer helper, View > Toolbars, the
// command dialogs of Offset and of Constant height (QZ), the right-button
// menus, the Vertices window and its host, the 3D view, the code windows and
// the first scene of the CAD tutorial. Every check writes a PASS or FAIL line;
// the run goes on after a failure and passes when nothing failed.
//
// "--smoke-tutorial <work folder>" is the same scenario in its tutorial mode:
// a project made from the "--smoke-new-project" datasets (or an empty one with
// the three layers), then every scene of the tutorial with its verify log.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/selftest/smoke_scenario.h"
#include "drafcore.h"

struct DrafcoreApi;

namespace lumetra::selftest {

// The layers of the test drawing with their colour numbers.
struct CadUiTestLayer {
  const char* name;
  int color;
};
inline constexpr CadUiTestLayer kCadUiTestLayers[] = {{"EDIFICI", 1}, {"STRADE", 5}, {"QUOTE", 3}};

// The floating toolbars the scenario switches on (window identities).
inline constexpr const char* kCadUiFloatingToolbars[] = {"###cadTbCircle", "###cadTbArc", "###cadTbDim",
                                                         "###cadTbFlow"};

// A window's rectangle on the screen, when it exists.
struct WindowBox {
  bool exists = false;
  float x = 0, y = 0, w = 0, h = 0;
};
// The two rectangles share an area (edges that only touch do not).
bool BoxesOverlap(const WindowBox& a, const WindowBox& b);
// A box lies in the rectangle (left, top, right, bottom); a window that does
// not exist counts as inside.
bool BoxInside(const WindowBox& box, const std::array<float, 4>& rect);
// The pairs (first index, second index) of existing boxes that overlap.
std::vector<std::pair<int, int>> OverlappingPairs(const std::vector<WindowBox>& boxes);

// The working folder may take a new project: it does not exist, or it is an
// empty folder, or an empty file; a folder with an entry, a file with bytes or
// a state that cannot be read refuse it.
bool WorkingFolderIsNew(const std::filesystem::path& folder);

// The leading decimal number of a text ("12.5 m" gives 12.5); 0 when none.
double LeadingNumber(const std::string& text);

// An interface window by name ("###" makes only what follows the identity)
// that was drawn in the last frame, is not hidden and is larger than 8 x 8.
bool ShownWindow(const std::string& name);
// Interface windows whose name holds the text, drawn in the last frame and not hidden.
int CountShownWindowsNamed(const char* part);

// The layer of that exact name, or null (also without the engine's layer walk).
CadLayer FindLayerByName(const DrafcoreApi& api, CadDwg drawing, const char* name);
// Entities not marked deleted; 0 without the entity walk.
int CountLiveEntities(const DrafcoreApi& api, CadDwg drawing);
// Entities not marked deleted on the tutorial's layer "QV3D_TUTORIAL".
int CountTutorialLayerEntities(const DrafcoreApi& api, CadDwg drawing);

// A drawing point on the screen through the projection of the vertex marks
// that the shell last drew; none when there is no projection or the point is
// not visible.
std::optional<std::array<float, 2>> PlanScreenPoint(AppShell& shell, double x, double y, double z);

class SmokeCadUiScenario : public SmokeScenario {
 public:
  SmokeCadUiScenario(std::filesystem::path folder, bool tutorialMode, std::vector<std::filesystem::path> datasets);
  bool Step(AppShell& shell) override;

  // A check line "[smoke-cadui] <text>: PASS|FAIL"; a failure is kept.
  void Check(bool passed, const std::string& text);
  // A failed check that ends the run.
  void Abort(const std::string& text);
  // A picture "<shots>/<name>.bmp" after this call.
  void Shot(const std::string& name);
  const std::vector<std::string>& Failures() const { return failures_; }

 private:
  // The engine's reset and regenerate commands, which both halves run.
  static constexpr int kResetCommand = 911, kRegenCommand = 912;

  bool Phase0(AppShell& shell);
  bool Phase2(AppShell& shell, int offset);
  bool Phase3(AppShell& shell, int offset);
  bool Phase4(AppShell& shell, int offset);
  bool Phase5(AppShell& shell, int offset);
  bool Phase6(AppShell& shell, int offset);
  // smoke_cadui_menus.cpp: menus and vertices, a tutorial scene, the datasets
  // project and the whole tutorial.
  bool Phase7(AppShell& shell, int offset);
  bool Phase8(AppShell& shell);
  bool Phase1(AppShell& shell);
  bool Phase9(AppShell& shell, int offset);
  bool Phase10();
  void NextPhase(int phase);
  void NextSubStep(double now);
  void FloatingToolbarsAndCombos(AppShell& shell, bool on);

  std::filesystem::path folder_;
  std::filesystem::path shots_;
  bool tutorialMode_ = false;
  std::vector<std::filesystem::path> datasets_;
  int phase_ = 0;
  int phaseStart_ = 0;
  int calls_ = 0;
  bool ended_ = false;
  std::vector<std::string> failures_;
  uint32_t polylineId_ = 0;
  int subStep_ = 0;
  int count_ = -1;  // the scene count, or the entity count before the tutorial
  bool unsavedBefore_ = false;
  double subStepStart_ = 0;
  double phaseBegan_ = 0;
  int highestScene_ = -1;
  std::string dialogValue_ = "0";
};

}  // namespace lumetra::selftest
