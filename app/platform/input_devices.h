#pragma once
// Input event devices (evdev): the program's one reader of mice, trackballs
// and multi-axis devices apart from the system pointer. Devices are the
// /dev/input/event* nodes the process may open (a udev rule or the "input"
// group grants it); without any the lists are empty.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct InputDeviceInfo {
  std::string node;  // "/dev/input/event5"
  std::string name;  // the device's name ("Logitech USB Receiver")
  std::string phys;  // its place on the bus ("usb-0000:00:14.0-2/input0")
  uint16_t bustype = 0, vendor = 0, product = 0;
  bool pointer = false;    // relative X/Y motion and a left button: a mouse or trackball
  bool keyboard = false;   // letter keys
  bool multiAxis = false;  // six axes (a 3D mouse)
  bool buttons = false;    // any button in the mouse and misc ranges
  bool wheels = false;     // a wheel, horizontal wheel or dial
};

struct InputEvent {
  uint16_t type = 0, code = 0;
  int32_t value = 0;
};

// A device opened for reading without blocking.
class InputEventStream {
 public:
  virtual ~InputEventStream() = default;
  // Appends every event waiting now; false when the device is gone.
  virtual bool Read(std::vector<InputEvent>& out) = 0;
};

// The event devices under the folder that can be opened and described.
std::vector<InputDeviceInfo> ListInputDevices(const std::string& folder = "/dev/input");
std::unique_ptr<InputEventStream> OpenInputDevice(const std::string& node, std::string* error);

// Tells when event device nodes came, went or changed their access rights in a
// folder (inotify): the first look after a device was plugged in or out, or
// after udev granted its node, answers true. Without a way to watch the
// folder every look answers false.
class InputDeviceWatch {
 public:
  explicit InputDeviceWatch(const std::string& folder = "/dev/input");
  ~InputDeviceWatch();
  InputDeviceWatch(const InputDeviceWatch&) = delete;
  InputDeviceWatch& operator=(const InputDeviceWatch&) = delete;
  // Takes what happened since the last look, without waiting.
  bool Changed();

 private:
  int fd_ = -1;
};
