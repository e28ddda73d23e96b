#pragma once
// The photogrammetric mouse once per frame: configures the device layer from
// the settings, takes its events, runs the actions of the button chords, turns
// the wheel, side wheel or ball into elevation steps, and the dialog that edits
// the settings. The shell gives what it owns through PhotoMouseHost.
#include <cstdint>
#include <functional>
#include <string>

struct GLFWwindow;

namespace lumetra {

class PhotoMouseInput;
struct PhotoMouseSettings;

struct PhotoMouseHost {
  GLFWwindow* window = nullptr;
  std::function<bool()> drawingReady;    // a project with its drawing open
  std::function<bool()> modalJob;        // a modal background job runs
  std::function<bool()> stereoPairOpen;  // the stereo view shows a pair
  std::function<bool(const std::string&)> runAction;
  std::function<void(double steps, bool fine)> stepElevation;
  std::function<void(const std::string&)> setStatus;
  std::function<void(const char*)> saveSettings;
  std::function<double()> now;  // seconds
  std::function<bool()> ctrlHeld;
};

class PhotoMousePoller {
 public:
  void Poll(PhotoMouseInput& input, PhotoMouseSettings& settings, const PhotoMouseHost& host);
  void DrawDialog(PhotoMouseInput& input, PhotoMouseSettings& settings, const PhotoMouseHost& host);

  bool dialogOpen = false;
  bool heldSl = false, heldSr = false;
  uint64_t seenButtons = 0;
  int lastButton = -1;
  double ringRemainder = 0;
  double ringSaveTime = 0;
  bool ballNotice = false;
};

}  // namespace lumetra
