#pragma once
// The stereo output of the main program: turns the operator's display layout
// into windows on the stereo monitors (a packed 3D window, a quad-buffer
// window or native panel, one window per eye of a beam-splitter mirror, or the
// active-shutter panel), presents the two eye images each frame, and keeps the
// trial of a new layout, display recovery and the calibration pattern.
//
// One controller lives in AppShell for the whole run. Every call comes from
// the user-interface thread; each drawing into another window ends with the
// main window's context current again. Status lines go to the status sink (or
// the log); every persistent settings change is saved once with a reason,
// except under the mirror simulation, where the save is only logged.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/display/capability_probe.h"
#include "app/display/eye_packing.h"
#include "app/display/frame_sequential_panel.h"
#include "app/display/stereo_monitors.h"
#include "app/display/stereo_packing.h"
#include "app/display/stereo_windows.h"
#include "app/foundation/display_layout.h"
#include "app/foundation/gl_render_target.h"

struct GLFWwindow;
struct GLFWmonitor;

namespace lumetra {

struct AppSettings;

// Draws the drawing, the floating mark and the overlays of one eye: eye is the
// image shown (0 left, 1 right, after the swap), rect its place in the target
// (origin top-left, y down).
using EyeDrawCallback = std::function<void(int eye, const qv3d::stereo::PackRect& rect,
                                           qv3d::stereo::EyeAnamorphic anamorphic, int targetWidth,
                                           int targetHeight)>;

// The two eye images of one frame.
struct EyeImagePair {
  uint32_t leftTexture = 0, rightTexture = 0;
  int32_t width = 0, height = 0;
  bool topDownRows = false;  // rows top row first (the calibration images)
  EyeDrawCallback eyeDraw;
};

class StereoOutputController {
 public:
  StereoOutputController();
  ~StereoOutputController();
  StereoOutputController(const StereoOutputController&) = delete;
  StereoOutputController& operator=(const StereoOutputController&) = delete;

  // Start-up and shut-down. Init clears a stale recovery marker or enters
  // display recovery for a marker left by an unconfirmed active-shutter trial,
  // logs the desk's monitors and probes a stored active-shutter layout.
  // Without a window or settings the controller stays inert.
  void Init(GLFWwindow* mainWindow, AppSettings* settings, std::function<void(const std::string&)> statusSink,
            std::function<void(const char*)> saveSettings);
  void Shutdown();
  // Under the mirror simulation: puts the launch values of the stereo keys into
  // a copy of the settings that is about to be written.
  void KeepLaunchStereoSettings(AppSettings& toWrite) const;

  // Per frame.
  void Update(bool stereoEnabled);
  bool StereoWanted() const;
  void ComposeStereoFrame(uint32_t leftTexture, uint32_t rightTexture, int32_t width, int32_t height,
                          const EyeDrawCallback& eyeDraw);

  // State queries.
  DisplayLayout EffectiveLayout() const;
  StereoPacking OutputPacking() const;
  bool HasStereoOutput() const;
  bool HasStereoWindow() const;
  // True once after the operator closed a 3D window (its close button, the
  // taskbar, the window manager's close key); the window itself stays until
  // the stereo is switched off.
  bool TakeWindowClosed();
  bool MirrorDualWindowMode() const;
  const CapabilityFacts& CapabilityFactsNow(bool force);
  int DeskCheckLevel() const;
  bool EyeImageSize(int32_t* width, int32_t* height) const;
  // Translation key of why the layout cannot be chosen now (null when it can);
  // count receives the desktop's monitor count.
  const char* LayoutBlockedReason(DisplayLayout layout, int* count);

  // Layout choice, trial, recovery.
  void ChooseLayout(DisplayLayout layout);
  void RollbackTrial(const char* reason);
  void ConfirmTrial();
  double TrialSecondsLeft() const;
  void Rebuild(const char* reason);
  void ApplyLayout();
  void EnterDisplayRecovery(const std::string& reason);
  void ClearDisplayRecovery();
  void SetResizable3DWindow(bool on);
  void SetCalibrationPattern(bool on);
  void EnsureCalibrationTextures();

  // Windows.
  void CloseStereoWindows();
  void CloseRightEyeWindow();
  void FollowStereoMonitor();
  void PlaceEyeWindows();
  void PlaceMainWindowOnUiMonitor();
  bool ThreeDWindowIsWindowed() const;
  bool MainWindowKeepsFrame() const;
  void PersistThreeDWindowRect();
  DesktopRect PlaceInterfaceBesideMirror(GLFWmonitor* monitor, const DesktopRect& remembered);
  bool StereoWindowScreenRect(DesktopRect* out) const;
  bool RightEyeMonitorRect(DesktopRect* out) const;

  // Output windows of the layouts.
  bool OpenExternalStereoWindow();
  bool BeginWindowFrame(GLFWwindow* window, int width, int height, const char* step);
  bool BeginStereoFrame(int width, int height, const char* step);
  void CheckSecondaryStereoMonitor();
  void ChooseMirrorPath();
  bool OpenMirrorWindows();
  bool OpenMirrorHostWindow(GLFWmonitor* monitor, GLFWwindow** slot, GLFWmonitor** monitorSlot, const char* role,
                            bool* quadOut);
  void AutoAssignEyeMonitors();

  // Active shutter.
  void UpdateExternalOutput();
  void UpdateActiveShutter();
  void ResolveShutterPath();
  bool ShutterUsesAppPageFlip();
  void ProbeActiveShutterAtStartup();

  // Drawing: both eyes (or one) into the bound draw target, each fitted to the
  // image aspect inside its half (packed), its back buffer (quad) or the whole
  // viewport (one eye), then the eye-drawing callback over the same rectangle.
  void DrawEyes(const EyeImagePair& pair, StereoPacking packing, int targetWidth, int targetHeight,
                const qv3d::stereo::PackRect& viewport, bool quad, bool singleEye, int eye);

  void LogLine(const std::string& text) const;

  // State. Public so that the menu, the desk check and tests read it; only the
  // controller's own operations change it. Times are seconds of Desk().now().
  GLFWwindow* mainWindow = nullptr;
  AppSettings* settings = nullptr;
  std::shared_ptr<AppSettings> simulationSettings;
  std::function<void(const std::string&)> statusSink;
  std::function<void(const char*)> saveSettings;
  bool stereoEnabled = false;
  int32_t updateCount = 0;
  bool appliedStereoWanted = false;
  DisplayLayout appliedLayout = DisplayLayout::Mono;
  StereoPacking appliedPacking = StereoPacking::SideBySide;
  bool layoutApplied = false;
  bool overlayTargetReady = false;
  GLFWwindow* stereoWindow = nullptr;
  GLFWmonitor* stereoMonitor = nullptr;
  bool stereoWindowQuadBuffer = false;
  NativeStereoPanel nativePanel;
  GLFWwindow* rightEyeWindow = nullptr;
  GLFWmonitor* rightEyeMonitor = nullptr;
  GlRenderTarget mirrorTarget;
  bool mainWindowPlaced = false;
  bool duplicateDesktopChecked = false;
  int32_t mirrorMonitorsNoteGeneration = -1;
  bool clonedNoteLogged = false;
  bool mirrorOnlyNoQuad = false;
  int32_t configGeneration = 0;
  int32_t secondaryCheckGeneration = -1;
  int32_t monitorListGeneration = -1;  // the desk was listed for this layout choice
  bool calibrationPattern = false;
  uint32_t calibrationTextures[2] = {0, 0};
  bool deskFactsProbeDone = false;
  bool deskFactsMeasured = false;
  bool deskGlStereo = false;
  bool deskRightBuffer = false;
  FrameSequentialPanel frameSequentialPanel;
  bool shutterStartTried = false;
  std::string lastShutterPathLine;
  int32_t shutterPathResolved = -1;
  CapabilityFacts capabilityFacts;
  double capabilityFactsTime = -1.0;
  std::array<GlRenderTarget, 4> eyeTargets;
  int32_t eyePairIndex = 0;
  bool eyePairReady = false;
  DesktopRect shutterPanelRect;
  bool displayRecovery = false;
  bool trialActive = false;
  double trialDeadline = 0;
  DisplayLayout trialPrevLayout = DisplayLayout::Mono;
  StereoHardwareProfile trialPrevProfile = StereoHardwareProfile::PassiveDualPane;
  bool trialPrevExternalDisplay = false;
  bool trialPrevSbsOnMonitor = true;

 private:
  void Save(const char* reason);
  void PresentMirrorFrame(const EyeImagePair& pair);
  void PresentExternalFrame(const EyeImagePair& pair);
  void PresentActiveShutter(const EyeImagePair& pair);
  bool PresentMirrorEye(const EyeImagePair& pair, GLFWwindow* window, GLFWmonitor* monitor, int eye);
  void ClearEmptyFrame(GLFWwindow* window);
  void RunQuadBufferProbe();
  void StartActiveShutter();
  void MakeMainCurrent() const;
  void DestroyOutputWindow(GLFWwindow* window, GlRenderTarget* target);
};

// The stereo swaps of the process: each timed, for the frame pacer.
void TimedStereoSwap(GLFWwindow* window, bool counted);
uint64_t StereoSwapCount();
double TakeStereoSwapMilliseconds();
// Generates and drops eight vertex array names in a new context (the first
// names of a fresh context are otherwise reused by the shared interface code).
void ReserveVertexArrayNames();
// Whether the native panel was asked to close since the last call.
bool TakePanelCloseRequest();
// Hides the cursor over a host window and keeps it from taking the focus.
void MakeHostWindowPassive(GLFWwindow* window);

}  // namespace lumetra
