#pragma once
// The user's preferences: one record, AppSettings, persisted whole as
// settings.json in AppDataFolder(). Reading never fails towards the caller: a
// missing file gives the defaults, an out-of-range value its clamped or
// normalised value; a file that cannot be read, does not parse or holds a value
// of a kind its key cannot take gives the defaults as a whole (the bad file is
// kept as "settings.json.bad"). Writing goes through a temporary beside it and a
// rename, so the old file stays whole when a save fails.
//
// The record is used on the user-interface thread; other threads work on copies.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/display_layout.h"
#include "app/foundation/key_names.h"

namespace lumetra {

enum class MarkShape : int32_t { Point = 0, PointCross = 1, PointX = 2, Cross = 3, X = 4 };

// The floating mark's look ("cursorStyle"."stereo").
struct StereoMarkStyle {
  MarkShape shape = MarkShape::Point;
  bool ring = false;             // a ring instead of a disc
  float radiusPx = 3;            // 0..10
  float crossArmHalfPx = 12;     // 4..48
  float thicknessPx = 2;         // 1..8
  std::array<float, 4> color{1, 0, 0, 1};  // RGBA, each 0..1
  bool coordsEnabled = true;     // X Y Z drawn in the stereo picture
  float coordsHeightPx = 15;     // 5..80, else 15
  std::array<float, 4> coordsColor{0.9411765f, 0.9607843f, 1, 1};
};

// Action ids run by the 3D mouse buttons 0..31 by default.
std::array<std::string, 32> DefaultSpaceMouseButtons();

// The 3D mouse. Axes in order: x, y, z translations, then x, y, z rotations.
struct SpaceMouseSettings {
  bool enabled = true;  // top-level key "spaceMouseEnabled"
  std::array<int32_t, 6> axisFunction{1, 2, 3, 5, 4, 6};  // 0 none, 1 pan x, 2 pan y, 3 zoom, 4 heading, 5 tilt, 6 mark Z
  std::array<bool, 6> axisInvert{};
  std::array<double, 6> axisSpeed{1, 1, 1, 1, 1, 1};  // 0.1..10
  double deadZone = 0.06;  // 0..0.5 of the cap's travel
  double response = 2.0;   // 1 (linear) .. 3
  bool dominantAxis = false;
  bool rotationEnabled = true;
  std::array<std::string, 32> keys = DefaultSpaceMouseButtons();  // action id per button; "" runs nothing
};

// The photogrammetric mouse or trackball.
struct PhotoMouseSettings {
  bool enabled = false;
  int32_t model = 0;  // 0 mouse with extra buttons, 1 Stealth V, 2 Stealth Z-Mouse, 3 trackball
  std::string device;
  std::string deviceName;
  int32_t zSource = 0;  // 0 wheel, 1 side wheel, 2 ball, 3 buttons only
  double zSpeed = 1.0;  // 0.05..20
  bool zInvert = false;
  double xySpeed = 1.0;  // 0.1..5
  int32_t shiftLeft = -1;   // button held as SL shift, -1 none, up to 36
  int32_t shiftRight = -1;  // button held as SR shift
  std::map<std::string, std::string> buttons;  // "5", "5+sl", "5+sr", "5+slsr" -> action id
};

struct AppSettings {
  // General.
  std::string uiLanguage = "auto";
  std::vector<std::string> recentProjects;  // UTF-8 folders, most recent first, at most 50
  std::string lastProjectFolder;
  std::string sensorLibraryDir;
  bool assistantConsent = false;
  // The HTTPS base address of the assistant's service; empty: the maker's
  // web service.
  std::string assistantServiceAddress;
  // The project analysis window has been shown once, unfolded: later project
  // openings show it folded to its title row, off the plan.
  bool projectAnalysisShown = false;
  int32_t windowWidth = 1600;
  int32_t windowHeight = 900;
  bool windowMaximized = true;
  int32_t welcomeWidth = 860;
  int32_t welcomeHeight = 720;
  bool crashReportsAutoSend = false;
  bool bundleViewOpen = false;
  bool projectTreeOpen = true;
  float tutorialSpeed = 1.0f;  // 0.25..4
  std::string hostCadTools;    // compact JSON object text of the CAD editing tools, or ""
  std::string cadUi;           // compact JSON object text of CadUiState, or ""

  // Stereo display group (while the stereo output runs, saved from its own copy).
  DisplayLayout displayLayout = DisplayLayout::Mono;
  StereoHardwareProfile stereoHardwareProfile = StereoHardwareProfile::PassiveDualPane;
  bool externalStereoDisplay = false;      // derived from displayLayout on reading
  bool externalStereoSbsOnMonitor = true;  // derived from displayLayout on reading
  std::string pluraViewLeftEyeMonitorStableId;
  std::string pluraViewRightEyeMonitorStableId;
  int32_t pluraViewMonoPlacement = 0;  // 0 interface monitor left of the pair, 1 right
  bool pluraViewQuadBufferPassive = false;
  bool pluraViewSoftwareMirror = false;
  bool pluraViewAllowTwoMonitors = false;
  bool externalStereoWindowed = false;
  std::array<int32_t, 4> externalStereoWindowRect{};  // x, y, width, height
  std::map<std::string, std::string> monitorNicknames;
  float shutterIrDelayUs = 5385;  // 0..10000
  std::string stereoActiveShutterPath = "auto";  // "auto", "driver" or "app"
  bool displayRecoveryPending = false;
  bool stereoSwapEyes = false;

  // Stereo view.
  std::vector<std::string> stereoDeskChecks;
  bool stereoFixedMark = true;
  bool stereoFinePointing = true;
  bool stereoNavHints = true;
  bool stereoNavCardSeen = false;
  double stereoMouseGain = 1.0;  // 0.1..2
  bool stereoPlanSync = true;
  bool stereoPlanFootprints = false;
  bool stereoPlanSameArea = true;
  int32_t stereoAutoZMode = 1;  // 0 off, 1 on request, 2 continuous
  bool stereoAutoZAtClick = false;
  bool stereoAutoZMultiRescue = true;
  bool stereoAutoZLsmRescue = false;
  bool stereoFollowSurface = true;
  StereoMarkStyle stereoMarkStyle;

  // Input devices and keyboard.
  SpaceMouseSettings spaceMouse;
  int32_t keyPreset = 0;  // 0 the program's keys, 1 the Lumetra64 keys
  std::map<std::string, KeyBinding> keyBindings;  // the operator's differences from the preset
  PhotoMouseSettings photoMouse;

  // Drafting aids and point symbol.
  int32_t snapMode = -1;  // engine snap bits; -1 never chosen
  bool snapEnabled = true;
  bool polarEnabled = false;
  bool snapOnlyXY = false;
  int32_t snapEdgeVertex = 0;  // 0 off, 1 2D, 2 3D
  bool cadPointStyleOn = true;
  int32_t cadPointMode = 35;
  double cadPointSize = 3.0;  // 0.01..50
  bool cadPointSizeMetres = false;

  // Dense cloud display and plan layers.
  int32_t denseLevel = 1;  // 0 full .. 3 overview
  bool denseShowStereo = true;
  bool denseShowPlan = true;
  float densePointSize = 2.0f;  // 1..8
  bool planShowOrtho = true;
  bool planShowCad = true;
  bool planShowDsm = false;
  bool planShowDtm = false;
  bool planBands = false;
  double planBandStepM = 0.0;  // 0..1000; 0 proposed from the relief
  bool planShowReference = false;
  bool planShowDifference = false;
  int32_t denseColorMode = 0;  // 0..3
  bool denseConfFilter = false;
  int32_t denseConfMin = 4;    // 0..255
  int32_t denseConfMax = 255;  // denseConfMin..255
  bool denseSplat = false;
  bool denseShowMesh = true;
  bool denseShowRoofMask = false;
  bool denseHideSynthetic = false;

  // Dense cloud generation.
  bool denseAskOnOpen = true;
  double denseProposeMaxMinutes = 10.0;  // 1..600
  double denseSecondsPerMpx = 0.0;       // > 0, else 0 (not measured)
  double denseSecondsPerMpxGpu = 0.0;
  int32_t denseDevice = 0;  // 0 GPU when present, 1 CPU only
  bool denseCoarseFill = true;
  bool denseStereoNetwork = false;
  bool denseRoofFill = true;
  bool denseWaterAi = false;
  bool denseSamEdges = true;
  int32_t denseRegularize = -1;  // -1 automatic, 0 off, 1 on
  // Least share of a photograph's ground that another must see to make a
  // stereo pair with it, in a run seen from above: 0.2..1.0.
  double densePairOverlap = 0.4;
  int32_t denseObjectMode = 0;   // 0 automatic, 1 2.5D, 2 3D object
  bool denseSolid = false;
  bool denseChainOrtho = true;

  // Aerial triangulation defaults.
  double atSigmaH = 3.0;  // metres, 0.001..100
  double atSigmaV = 5.0;
  bool atEstimateWeights = true;
  int32_t atCrsMode = 0;  // 0 UTM of the block centre, 1 atEpsg
  int32_t atEpsg = 25832;
  int32_t atMaxSize = 0;  // 0 full resolution, else 800..20000 (never 3200)
  int32_t atMaxFeatures = 10000;
  int32_t atNeighbours = 20;
  bool atSelfCalibration = true;

  // The record in the file; never fails (see above). Problems are logged with
  // the topic "settings".
  static AppSettings Read(const std::filesystem::path& path);

  // Writes the whole record (keys sorted, two-space indentation) through a
  // temporary "<path>.tmp.XXXXXX" and a rename; true when the file was replaced. Logs the outcome; reason
  // (null counts as "") names the change in the success line.
  static bool Write(const AppSettings& settings, const std::filesystem::path& path, const char* reason);

  // Moves the path to the front (no duplicates), keeping at most 50 entries.
  void AddRecentProject(const std::string& utf8Path);
  void RemoveRecentProject(const std::string& utf8Path);

  // Chooses a key preset and drops every own binding.
  void SetKeyPreset(int32_t preset);
  // The own binding of the action, else its preset default, else no key.
  KeyBinding EffectiveBinding(std::string_view actionId) const;
  // Gives the binding to the action; the first other action that had it loses
  // it (its id is returned, else ""). Own bindings equal to the preset default
  // or of unknown actions are then dropped.
  std::string AssignBinding(const std::string& actionId, const KeyBinding& binding);
};

}  // namespace lumetra
