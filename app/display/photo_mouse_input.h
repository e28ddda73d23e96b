#pragma once
// One chosen mouse or trackball read apart from the system pointer (evdev):
// its wheel, side wheel or ball moves the floating mark in elevation and its
// buttons run commands, while the ordinary mouse keeps the pointer. The layer
// lists every mouse, picks the configured one (by name, else by its VID/PID
// key), also reads the device's other event nodes (extra buttons, wheels,
// dials), queues button events and sums wheel and motion. While the device's
// motion serves as the elevation it holds the pointer still. The same presses
// and wheel turns also reach the window through the X server; the layer sits
// in front of the window's mouse callbacks and hides those duplicates by
// timing.
//
// User-interface thread only: the device reads happen in Pump (called by the
// poller and by the window callbacks), so nothing is locked.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/input_devices.h"

struct GLFWwindow;

namespace lumetra {

struct PhotoMouseConfig {
  std::string deviceName;       // lower-case name from the scan; "" none
  int32_t elevationSource = 0;  // 0 wheel, 1 horizontal wheel, 2 vertical motion, other none
  double pointerSpeed = 1.0;    // within 0.001 of 1: the system moves the pointer
  bool swallowVerticalWheel = false, swallowHorizontalWheel = false;
  std::function<bool(int)> isButtonBound;
  std::function<bool(int, int)> onMotion;
  std::function<void(double, bool)> onWheel;
  std::function<bool(int, bool)> onButton;
};

struct PhotoMouseDevice {
  std::string name, description;
  double secondsSinceInput = -1.0;  // -1: no input since the program started
};

struct PhotoMouseButtonEvent {
  int32_t button = 0;  // 0 left, 1 right, 2 middle, 3 side, 4 extra, 5..36 further buttons
  bool pressed = false;
  bool operator==(const PhotoMouseButtonEvent&) const = default;
};

struct StepRange {
  double step = 0.1, minimum = 0.05, maximum = 20.0;
};
// Whole steps of the summed deltas added to value, rounded to six decimals and
// kept within the range; remainder keeps the fraction.
double AccumulateSteps(double& remainder, double value, double delta, const StepRange& range);

class PhotoMouseInput {
 public:
  PhotoMouseInput();
  ~PhotoMouseInput();
  PhotoMouseInput(const PhotoMouseInput&) = delete;
  PhotoMouseInput& operator=(const PhotoMouseInput&) = delete;

  void Attach(GLFWwindow* window);
  void Detach();
  bool IsAttached() const { return window_ != nullptr; }
  void SetConfig(PhotoMouseConfig config);
  std::vector<PhotoMouseDevice> ListDevices() const;
  void TakeEvents(std::vector<PhotoMouseButtonEvent>& events, double& verticalWheel, double& horizontalWheel,
                  int32_t& verticalMotion);
  std::optional<std::string> TakeLearnedDevice();
  void RefreshPointerHold();
  // Window client coordinates; true when the hold took the point.
  bool MoveHeldPointer(int32_t x, int32_t y);
  void Rescan();
  // Reads and handles every waiting device event.
  void Pump();

  // The window's mouse input passes here first: true hides it from the interface.
  bool FilterButton(int glfwButton, int action);
  bool FilterScroll(double xOffset, double yOffset);
  bool FilterCursor(double x, double y);
  void FocusLost();

  // Where devices, time and focus come from; evdev, the steady clock and the
  // focus of one of this program's windows unless tests replace them.
  std::function<std::vector<InputDeviceInfo>()> listDevices;
  // openDevice fills the error text when it gives no stream.
  std::function<std::unique_ptr<InputEventStream>(const std::string& node, std::string* error)> openDevice;
  std::function<uint64_t()> nowMs;
  std::function<bool()> foreground;
  // Devices came or went since the last call (a watch of /dev/input while
  // attached unless tests replace it); the layer then scans again.
  std::function<bool()> devicesChanged;

  std::function<void(bool isError, const std::string& text)> logSink;
  bool learnArmed = false;
  uint64_t heldButtons = 0;
  int selectedDevice = -1;  // index into the scan, -1 when the configured mouse is absent

 private:
  struct Device;
  void Log(bool error, const char* format, ...) __attribute__((format(printf, 3, 4)));
  std::unique_ptr<InputEventStream> Open(const std::string& node, const std::string& name);
  void HandlePacket(Device& d, const std::vector<InputEvent>& packet);
  void HandleSelected(const std::vector<InputEvent>& packet);
  void HandleCollection(Device& d, const std::vector<InputEvent>& packet);
  void Queue(int id, bool pressed);
  void HoldPointer();
  void ApplyHold();
  void FreeHold();
  void MoveHeld(double a, double b);
  bool HoldLive() const;

  // Whether a window of this program holds the focus: the main window, or
  // another of the process's windows (the native 3D panel), asked of the
  // window system at most every quarter second.
  bool ProgramHasFocus();

  GLFWwindow* window_ = nullptr;
  uint64_t focusAskedMs_ = 0;
  bool focusElsewhereOurs_ = false;
  std::unique_ptr<InputDeviceWatch> watch_;  // while attached
  PhotoMouseConfig config_;
  std::optional<std::string> learned_;
  std::vector<std::unique_ptr<Device>> devices_;  // mice first, then the selected mouse's other nodes
  std::map<std::string, uint64_t> lastInput_;     // by device name; survives rescans
  std::vector<PhotoMouseButtonEvent> queue_;
  double verticalWheel_ = 0, horizontalWheel_ = 0;
  int32_t verticalMotion_ = 0;
  uint64_t pressTime_[5] = {};
  bool hideRelease_[5] = {};
  int32_t pendingWheels_[2] = {};
  uint64_t wheelTick_[2] = {};
  bool holdActive_ = false;
  double heldX_ = 0, heldY_ = 0;
  uint64_t holdEnd_ = 0;
  double fractionX_ = 0, fractionY_ = 0;
};

}  // namespace lumetra
