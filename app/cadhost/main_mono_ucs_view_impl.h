/*
 * Keeps the state of one UCS view in one open struct, so that the shared view steps, the probes
 * and the engine calls work on the same fields. The engine is reached through a table of function
 * pointers in which an entry may be null, so code tests an entry before relying on it. A frame, a
 * pivot and a rectangle together say what the view shows. The scope class at the end selects the
 * engine window for a group of calls, because several views can share one drawing.
 */
#pragma once
// The record behind MainMonoUcsView, shared by its source files.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_ucs_view.h"
#include "app/cadhost/main_mono_wcs_view_impl.h"  // Format
#include "app/platform/gl_entries.h"

namespace qv3d::cadviews {

struct MainMonoUcsView::Impl {
  DrafcoreApi api;
  lumetra::platform::GlEntries gl;  // the context's table, taken by LoadGlEntryPoints
  // Shared with the main view: closing this view leaves the drawing open there. Null means
  // detached.
  CadDwg drawing = nullptr;
  CadHwnd hostPopup = nullptr;   // hidden parent of the engine window
  CadHwnd cadWindow = nullptr;   // the engine window of this view
  void* focusWindow = nullptr; // the owner's window
  bool ownView = false;        // the engine window has a view of its own
  CadHdc paintDc = nullptr;     // the engine's paint surface
  int32_t paintWidth = 0, paintHeight = 0;
  std::vector<uint8_t> bitmap;     // the picture (BGRA)
  std::vector<uint8_t> savedBase;  // the picture before the cursor
  uint32_t viewTexture = 0;
  int32_t viewTextureWidth = 0, viewTextureHeight = 0;
  // Order is xmin, ymin, xmax, ymax. When not absolute, the numbers are offsets from the pivot
  // along the frame's right and up: with {-10, 0, 10, 4} on a facade and pivot z 130, the centre
  // stands at z 132.
  double viewRect[4] = {0, 0, 0, 0};
  bool viewRectAbsolute = false;
  // Added to the owner's local points to get world points in a georeferenced view: local (5, 6, 7)
  // with origin (1000, 2000, 100) is (1005, 2006, 107).
  Vec3d localOrigin{0, 0, 0};
  bool georef = true;
  int viewKind = 4;
  ViewFrame orientFrame;  // plan axes, not valid until the owner gives one
  bool hasOrientFrame = false;
  Vec3d pivot{0, 0, 0};
  // Made by the first ApplyWallProjection that needs it and reused after that; later frames turn
  // or move this same UCS.
  CadUCS wallUcs = nullptr;
  int panelWidth = 0, panelHeight = 0;
  bool repaintNeeded = true, cursorRedraw = true, overlayRedraw = true;
  bool projectionDirty = true, rectDirty = true;
  bool firstPaintLogged = false;
  uint32_t colorSlot261 = 0xFF00FF, colorSlot262 = 0xFF0000;
  // What SetProjection last sent. A pivot moved by 1e-10 counts as unchanged and is not sent
  // again, one moved by 1e-6 is; a NaN pivot leaves these values as they were.
  ViewFrame lastProjectedFrame = PlanFrameAt({0, 0, 0});
  bool lastProjectedFrameValid = false;
  Vec3d lastProjectedPivot{0, 0, 0};
  bool lastProjectedPivotValid = false;
  bool drawingSeenOpaque = false;
  int lastOpaqueCount = 0;
  bool opaqueZeroWarned = false;
  bool rebuiltSinceReset = false;
  bool orbiting = false;
  // One entry per slot of LogDeduplicated, so a slot must be 0 or 1.
  std::string dedupKeys[2];
  std::chrono::steady_clock::time_point dedupTimes[2];
  bool dedupValid[2] = {false, false};
  // Zero is a proper height, so each value has its own valid flag below. For a point at world z
  // 107, digitizingDispZ is 107 on an oriented georeferenced frame, but 107 - 130 = -23 in plan
  // with the pivot at z 130.
  double drawingPlaneZ = 0, renderDispZ = 0, entityPlaneDispZ = 0, digitizingDispZ = 0;
  bool drawingPlaneZValid = false, renderDispZValid = false, entityPlaneDispZValid = false,
       digitizingDispZValid = false;
  Vec3d digitizingPoint{0, 0, 0};
  bool digitizingPointValid = false;
  bool verticalCursorOff = false;
  void* gripEntity = nullptr;
  // Grip 0 exists, so -1 stands for none; reset it together with gripEntity.
  int gripIndex = -1;
  Vec3d lastPushed{0, 0, 0};
  std::string lastPushedSource = "none";
  bool selectArmed = false;
  double lastViewPlaneDispZ = -1e30;
  uint32_t lastCommand = 0;
  int mouseX = -1, mouseY = -1;
  bool leftDown = false, rightDown = false;
  std::string lastError;
  std::function<void(const std::string&)> logSink;

  // --- shared steps (main_mono_ucs_view.cpp)
  ViewFrame CurrentFrame() const;
  void Log(const std::string& line) const;
  bool LogDeduplicated(int slot, const std::string& key);
  static bool DiagnosticsEnabled();
  void ApplyViewRect();
  void SetProjection(bool force);
  void ApplyWallProjection();
  void EnsureWorldUcs();
  void ReapplyView();
  void RecenterOnPivot();
  void MakeRelative();
  void RefitToPanelAspect();
  void CentreViewRect();
  void PushDispZ();
  void PushFallbackDispZ();
  void PushDispZValue(double z);
  // On false, an empty reason means that the frame has no such point, as in plan; a filled one
  // names the failure, such as a ray parallel to the plane.
  bool ViewPlaneHit(int x, int y, Vec3d& point, double& depth, double& normalZ, std::string& reason);
  bool ViewPlaneDispZ(double& h);
  int CountEntities() const;
  double LargestExtentSpan() const { return LargestExtentSpanOf(api, drawing); }
  int LiveEntityCount() const;
  bool HasLiveEntities() const;
  bool WalkExtent(double box[4]) const;
  // Strict on both axes, so a rectangle of no height such as {0, 5, 10, 5} is not valid, nor is
  // one with a NaN.
  bool ValidRect() const { return viewRect[2] > viewRect[0] && viewRect[3] > viewRect[1]; }
  bool ToolActive() const { return drawing && api.CadHasActiveTool && api.CadHasActiveTool(drawing) != 0; }
  bool GripArmed() const { return gripEntity && gripIndex >= 0; }

  // --- diagnostic probes (main_mono_ucs_view_probes.cpp)
  static bool PerfProbeEnabled();
  static void AddHoverSegment(const char* name, double ms);
  static void CountHoverFrame();
  void ReportHoverSegments() const;
  CadEnt LastLiveEntity() const;
  std::string PolylineDiagnostics() const;
  void CommitProbe() const;
  void DigitizingClickProbe(bool enabled) const;
  void InputProbe(const char* step, int x, int y) const;
  void GripSnapProbe() const;
  void CursorWarning(const char* caller) const;
  void AxisProbe(int w, int h) const;
  void AutoZAlignProbe(const char* phase, bool force);
  void RightButtonProbe(const char* step) const;
  bool axisProbePending = false;
  ViewFrame lastLoggedFrame;

  // --- engine side (main_mono_ucs_view_engine.cpp)
  bool EnsureHostPopup();
  bool EnsureCadWindow(int w, int h);
  bool EnsurePaintSurface(int w, int h);
  void ReleasePaintSurface();
  void ClearPaintSurface();
  int KeyOutBackground();
  void PaintSize(int& w, int& h) const;
  void DisplayDefaults();
  void StereoOff();
  void LoadAciPalette();
  void ClearGripDrag(bool snapCall);
  void ContentChanged(int before, const char* reason);
  // A regeneration can drop the selection that a running tool still needs, so the entities are
  // selected again afterwards.
  void RegenKeepSelection(const char* reason);
  void DrawEngine();
  void SaveBase();
  void CompositeCursor();
  void DrawGripMarker();
  bool GripWindowPosition(int& x, int& y) const;
  bool UploadViewTexture();
  bool LoadGlEntryPoints();
  void FocusEngine();
  void FocusOwner();
  void PrepareInputAtMouse(bool toolHint, bool sendMove);
  void PushDigitizingPoint();
  void PushAutoZInput();
  bool PushViewPlanePoint();
  void ReplayMouseMove();
  bool GripHitTest(int x, int y, CadEnt& entity, int& index) const;
  std::vector<CadEnt> SelectedEntities() const;
  // Left gives 1, right gives 2, both held give 3.
  unsigned KeyFlags() const { return (leftDown ? 1u : 0u) | (rightDown ? 2u : 0u); }
  bool IsInteracting() const;
  void FailAttach(const std::string& message, std::string* text);
};

MainMonoUcsView::Impl& UcsImpl(MainMonoUcsView& view);
const MainMonoUcsView::Impl& UcsImpl(const MainMonoUcsView& view);

// Makes the view's engine window the one the drawing's calls use, for the
// lifetime of the scope; the window in use before comes back at the end.
class UcsViewScope {
 public:
  explicit UcsViewScope(const MainMonoUcsView::Impl& m);
  ~UcsViewScope();
  // A copy would put the previous window back a second time.
  UcsViewScope(const UcsViewScope&) = delete;
  UcsViewScope& operator=(const UcsViewScope&) = delete;

 private:
  // Held by reference, so the record must outlive the scope.
  const MainMonoUcsView::Impl& m_;
  CadHwnd previous_ = nullptr;
  bool active_ = false;
};

}  // namespace qv3d::cadviews
