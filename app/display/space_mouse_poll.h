#pragma once
// The 3D mouse once per frame: the path choice (the 3Dconnexion driver's
// navigation library when built with it, else HID), the mix of the cap's six
// axes into view functions, the keys' functions, and the panel that edits the
// settings. The shell gives what it owns through SpaceMouseHost.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace lumetra {

struct SpaceMouseSettings;
struct SpaceMouseState;
class SpaceMouseHid;

enum SpaceMouseFunction : int {
  kFnNone = 0, kFnPanH = 1, kFnPanV = 2, kFnZoom = 3, kFnHeading = 4, kFnTilt = 5, kFnElevation = 6
};

// Seven values indexed by SpaceMouseFunction (entry 0 stays 0); rotationUsed
// tells whether heading or tilt received anything.
std::array<double, 7> SpaceMouseAxisMix(const SpaceMouseState& state, const SpaceMouseSettings& s,
                                        bool* rotationUsed);
std::string SpaceMouseKeyName(int key);

// The 3Dconnexion driver's navigation library; this build has none, so Open
// always fails with its reason.
class NavlibConnector {
 public:
  bool Open(const char* application, std::string* reason);
  bool Active() const { return false; }
  void Close() {}
};

struct SpaceMouseHost {
  std::function<bool()> drawingReady;
  std::function<bool()> modalJob;
  std::function<bool()> middleDrag;
  std::function<bool()> stereoPairOpen;
  std::function<bool()> view3dOn;
  // With the 3D view off, the stereo is the view in use: the stereo view is
  // on or the image window is open, and a pair is open.
  std::function<bool()> stereoInUse;
  // The view moves: pan in screen pixels, zoom in steps of 1.25 (whole steps
  // for the stereo, whose zoom goes by its magnification steps), elevation in
  // parallax pixels, heading and tilt as 3D orbit pixels.
  std::function<void(double px, double py, double zoomSteps)> panZoom;
  std::function<void(double pixels)> stepParallax;
  std::function<bool(double heading, double tilt)> orbit3d;  // true while an interaction runs
  std::function<void()> endInteraction3d;
  std::function<bool(const std::string&)> runAction;
  std::function<void(const std::string&)> setStatus;
  std::function<void(const char*)> saveSettings;
  std::function<double()> now;        // seconds
  std::function<double()> frameTime;  // seconds
};

class SpaceMousePoller {
 public:
  void Poll(SpaceMouseHid& hid, bool& enabled, SpaceMouseSettings& s, const SpaceMouseHost& host);
  void RunKey(int key, SpaceMouseSettings& s, const SpaceMouseHost& host);
  void DrawPanel(SpaceMouseHid& hid, bool& enabled, SpaceMouseSettings& s, const SpaceMouseHost& host);

  int path = 0;  // 0 undecided, 1 navlib, 2 HID
  // The reader's thread was refused and the refusal said; the start is tried
  // again on every poll, and the next refusal is said once a start succeeded.
  bool startRefused = false;
  uint32_t seenKeys = 0;
  double heading = 0, tilt = 0;
  double stereoZoom = 0;  // the fraction of a stereo zoom step not yet taken
  double lastRotation = 0;
  bool interaction3d = false;
  bool panelOpen = false;
  NavlibConnector navlib;

 private:
  void EndInteraction(const SpaceMouseHost& host);
};

}  // namespace lumetra
