// Getting around a large model: the navigation card that explains the
// gestures once, the short hints drawn in the stereo, continuous roaming,
// visits to a point (typed, a ground point, picked on the overview) that move
// the plan and, when it can, the stereo, and the marks of the ground points
// and of the visited point on the plan.
//
// The shell owns one StereoNavigator and gives it a NavigatorHost: the parts
// of the program it reaches (plan, status line, settings, surfaces, pointer
// and stereo monitor). Everything runs on the user-interface thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pg/photo_block.h"

struct ImDrawList;
struct ImVec2;

namespace lumetra {

class ImageStereoPanel;

// A ground point of the current block as the ground points panel gives it.
struct NavigationGroundPoint {
  std::string name;
  pg::Vec3 position;
  bool checkPoint = false;
  bool heightEstimated = false;
};

struct PixelRectangle {
  int x = 0, y = 0, width = 0, height = 0;
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
  bool Overlaps(const PixelRectangle& o) const {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
};

struct NavigatorHost {
  ImageStereoPanel* panel = nullptr;
  std::function<bool()> stereoOn;     // the stereo view is switched on
  std::function<bool()> drawingOpen;
  std::function<bool()> markHeld;
  std::function<void()> holdMark;     // hold the mark (fine pointing stops)
  std::function<void()> resumeMark;   // clear held and resumed
  std::function<void(const std::string&)> setStatus;
  std::function<void(const char* reason)> saveSettings;
  std::function<bool()> settingsPersistent;
  bool* navCardSeen = nullptr;        // setting stereoNavCardSeen
  bool* navHints = nullptr;           // setting stereoNavHints
  // Frames the plan on a world point at metres per pixel (0: keep the width).
  std::function<void(double x, double y, double metresPerPixel, bool withHistory)> framePlan;
  std::function<std::optional<double>(double x, double y)> surfaceHeightAt;  // the coarse reference surface
  std::function<std::optional<double>(double x, double y)> dsmHeightAt;      // the loaded surface model
  std::function<void()> requestRecentre;           // the drawing panel re-centres the pointer
  std::function<void(pg::Vec3)> setPlanFollowPoint;
  std::function<void(pg::Vec3)> keepMeasuredPoint;  // the last measured point of the mark
  std::function<void()> clearCentrePlanRequest;
  std::function<void(double factor)> zoom3dView;   // by a factor, when the 3D view is on
  std::function<double()> view3dMetresPerPixel;    // 0 when the 3D view is off
  std::function<std::string(const char* actionId)> shortcutText;
  // Mouse state of the drawing panel: seconds away from the view, in the edge band.
  std::function<double()> mouseAwaySeconds;
  std::function<double()> mouseEdgeSeconds;
  // The stereo monitor: its host windows for the eyes, the main window, the
  // system pointer, and the output's own veto on roaming by position.
  std::function<std::vector<PixelRectangle>()> eyeHostWindows;
  std::function<PixelRectangle()> mainWindow;
  std::function<std::optional<std::pair<int, int>>()> pointer;
  std::function<bool()> roamingBlockedByOutput;
  const bool* stereoFixedMark = nullptr;  // setting stereoFixedMark; unset: the mark stays centred
  // The plan's metres per pixel for one stereo metre per pixel: the plan and
  // the stereo frame the same ground (1 when unset).
  std::function<double()> displayScale;
};

// Why the stereo does not follow the mark (the stereo panel's markStopReason):
// 1 "lmtr.stereo.follow_locked", 2 "lmtr.stereo.follow_no_roaming", 3
// "lmtr.stereo.follow_no_pair"; null else.
const char* StereoFollowStatusKey(int followState);

class StereoNavigator {
 public:
  using Clock = std::chrono::steady_clock;

  explicit StereoNavigator(NavigatorHost host);

  // Live stereo: on, a pair open and a valid view.
  bool StereoLive() const;

  void DrawNavigationCard();
  std::string StereoHintText() const;
  void SetRoaming(bool on, const char* reason);
  void AutoRoam();
  double TerrainHeightAt(double x, double y) const;
  // Visits a world point; the message says why the stereo could not follow.
  bool VisitPoint(double x, double y, std::optional<double> height, bool oneToOne, const std::string& label,
                  std::string* message);
  std::optional<pg::Vec3> VisitDefaultPoint(std::optional<pg::Vec2> drawingExtentCentre) const;
  // Opens the visit window and holds the mark while the window is used.
  void StartVisit(std::optional<pg::Vec2> drawingExtentCentre);
  // Ends a visit made from the window (or its closing): the held mark is free again.
  void FreeMark();
  // Carries out a visit made while the stereo was off, once it is live; with
  // inView, only when that answers true for the point (else it is dropped).
  // True when the stereo reached the point.
  bool RunPendingVisit(const std::function<bool(pg::Vec3)>& inView, std::string* message);
  // A point picked on the overview; with visit, a visit without height.
  void GoToPoint(pg::Vec2 point, bool visit, std::string* overviewMessage);
  // Ground points (while the visit or ground points window is open) and the
  // visit target; toScreen maps a world plan point to the plan image.
  void DrawVisitMarks(ImDrawList* drawList, const std::vector<NavigationGroundPoint>& groundPoints,
                      bool showGroundPoints, const std::function<ImVec2(pg::Vec2)>& toScreen) const;
  bool StereoTurnedAgainstPlan() const;

  // State.
  bool cardRequested = false;
  bool cardOffered = false;
  bool roaming = false;
  bool roamingCentreRequest = false;
  Clock::time_point roamingSince{};
  bool roamingOnMonitorRequest = false;
  bool visitWindowOpen = false;
  bool markWaitsForWindow = false;
  struct Target {
    pg::Vec3 point;
    std::string label;
    Clock::time_point time{};
    bool reached = false;
    bool known = false;
  } target;
  struct PendingVisit {
    pg::Vec3 point;
    bool oneToOne = false;
    bool heightGiven = false;
    bool valid = false;
  } pending;
  std::optional<pg::Vec3> visitDefault;  // what the visit window starts from

 private:
  double SecondsSince(Clock::time_point t) const;
  NavigatorHost host_;
};

}  // namespace lumetra
