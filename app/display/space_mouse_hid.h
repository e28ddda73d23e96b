#pragma once
// A 3Dconnexion multi-axis device read directly over HID on a thread of its
// own: it finds the device, decodes its input reports into six axis values and
// a button mask, and reconnects when the device goes away. The interface
// thread reads a snapshot once per frame.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/hid_devices.h"
#include "base/worker.h"

namespace lumetra {

struct SpaceMouseState {
  double axes[6] = {};  // tx, ty, tz, rx, ry, rz, each -1..1
  uint32_t buttons = 0;
  bool connected = false;
};

// The accepted device among HID devices: 3Dconnexion (256F), or Logitech-made
// 3Dconnexion devices (046D:C6xx), with a multi-axis top-level collection
// whose input reports are longer than 6 bytes (a device whose descriptor could
// not be read, length 0, is given the benefit of the doubt).
bool IsSpaceMouse(const HidDeviceInfo& device);
std::string SpaceMouseDescription(const HidDeviceInfo& device);

// The first 3D mouse among the devices, in their order, that opens; a device
// that does not open is passed over for the next. failure names the first
// device that did not open, with its reason, when none opened.
struct SpaceMouseOpening {
  std::unique_ptr<HidReportSource> source;
  HidDeviceInfo device;
  std::string failure;
};
using HidOpener = std::function<std::unique_ptr<HidReportSource>(const std::string& path, std::string* error)>;
SpaceMouseOpening OpenSpaceMouse(const std::vector<HidDeviceInfo>& devices, const HidOpener& open);

class SpaceMouseHid {
 public:
  SpaceMouseHid();
  ~SpaceMouseHid();
  SpaceMouseHid(const SpaceMouseHid&) = delete;
  SpaceMouseHid& operator=(const SpaceMouseHid&) = delete;

  // Starts the reader thread; the failure when the system refuses it.
  lumetra::base::Status Start();
  void Stop();
  bool IsRunning() const { return running_.load(); }
  SpaceMouseState GetState() const;
  uint32_t TakePressedButtons();
  std::string DeviceName() const;

  // Decodes one input report (the first byte is the report id) into the shared
  // state; reports shorter than their content change nothing.
  void DecodeReport(const uint8_t* report, int length, int64_t nowNs);

  // Where the devices come from and how they open (hidapi unless tests
  // replace them).
  std::function<std::vector<HidDeviceInfo>()> listDevices;
  HidOpener openDevice;
  // Steady-clock nanoseconds.
  std::function<int64_t()> nowNs;
  // The pause before the devices are looked for again (none found, or the
  // device lost); a stop ends it at once.
  int retryMs = 2000;

 private:
  void ReadLoop();
  bool WaitStop(int ms);

  lumetra::base::Worker thread_;
  std::atomic<bool> running_{false}, stopRequested_{false};
  std::mutex stopLock_;
  std::condition_variable stopSignal_;
  mutable std::mutex mutex_;
  double axes_[6] = {};
  int64_t lastMotion_ = 0;
  uint32_t buttons_ = 0, pressedSinceTake_ = 0;
  bool connected_ = false;
  std::string name_;
};

}  // namespace lumetra
