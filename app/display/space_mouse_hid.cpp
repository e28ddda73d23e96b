#include "app/display/space_mouse_hid.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/foundation/log.h"
#include "app/platform/hid_devices.h"
#include "app/platform/frame_wake.h"

namespace lumetra {

namespace {

int64_t SteadyNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

double Axis(const uint8_t* p) {
  const int16_t raw = static_cast<int16_t>(p[0] | (p[1] << 8));
  return std::clamp(raw / 350.0, -1.0, 1.0);
}

}  // namespace

bool IsSpaceMouse(const HidDeviceInfo& d) {
  const bool vendor = d.vendor == 0x256F || (d.vendor == 0x046D && (d.product & 0xFF00) == 0xC600);
  return vendor && d.usagePage == 1 && d.usage == 8;
}

std::string SpaceMouseDescription(const HidDeviceInfo& d) {
  char ids[32];
  std::snprintf(ids, sizeof ids, " (VID %04X PID %04X)", d.vendor, d.product);
  return (d.productName.empty() ? std::string("3Dconnexion device") : d.productName) + ids;
}

SpaceMouseHid::SpaceMouseHid() : listDevices([] { return ListHidDevices(); }), nowNs(SteadyNs) {}

SpaceMouseHid::~SpaceMouseHid() { Stop(); }

lumetra::base::Status SpaceMouseHid::Start() {
  if (running_.load()) return {};
  stopRequested_ = false;
  running_ = true;
  lumetra::base::Status started = thread_.Start("space mouse", [this] { ReadLoop(); });
  if (!started) running_ = false;
  return started;
}

void SpaceMouseHid::Stop() {
  if (!running_.load()) return;
  {
    std::lock_guard<std::mutex> lock(stopLock_);
    stopRequested_ = true;
  }
  stopSignal_.notify_all();
  if (thread_.Running()) thread_.Join();
  running_ = false;
  std::lock_guard<std::mutex> lock(mutex_);
  std::fill(axes_, axes_ + 6, 0.0);
  buttons_ = pressedSinceTake_ = 0;
  connected_ = false;
}

bool SpaceMouseHid::WaitStop(int ms) {
  std::unique_lock<std::mutex> lock(stopLock_);
  return stopSignal_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopRequested_.load(); });
}

SpaceMouseState SpaceMouseHid::GetState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  SpaceMouseState s;
  s.connected = connected_;
  s.buttons = buttons_;
  if (nowNs() - lastMotion_ <= 250'000'000) std::copy(axes_, axes_ + 6, s.axes);
  return s;
}

uint32_t SpaceMouseHid::TakePressedButtons() {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t pressed = pressedSinceTake_;
  pressedSinceTake_ = 0;
  return pressed;
}

std::string SpaceMouseHid::DeviceName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_ ? name_ : std::string();
}

void SpaceMouseHid::DecodeReport(const uint8_t* r, int n, int64_t now) {
  if (n < 2) return;
  std::lock_guard<std::mutex> lock(mutex_);
  switch (r[0]) {
    case 1:
      if (n < 7) return;
      for (int i = 0; i < 3; ++i) axes_[i] = Axis(r + 1 + 2 * i);
      // Combined devices send the rotation in the same report.
      if (n >= 13) {
        for (int i = 0; i < 3; ++i) axes_[3 + i] = Axis(r + 7 + 2 * i);
      }
      lastMotion_ = now;
      break;
    case 2:
      if (n < 7) return;
      for (int i = 0; i < 3; ++i) axes_[3 + i] = Axis(r + 1 + 2 * i);
      lastMotion_ = now;
      break;
    case 3: {
      uint32_t mask = 0;
      for (int i = 1; i < n && i <= 4; ++i) mask |= static_cast<uint32_t>(r[i]) << (8 * (i - 1));
      pressedSinceTake_ |= mask & ~buttons_;
      buttons_ = mask;
      break;
    }
    default: break;
  }
}

void SpaceMouseHid::ReadLoop() {
  bool absenceSaid = false;
  while (!stopRequested_.load()) {
    HidDeviceInfo found;
    bool have = false;
    for (const HidDeviceInfo& d : listDevices()) {
      if (IsSpaceMouse(d)) {
        found = d;
        have = true;
        break;
      }
    }
    std::string error;
    std::unique_ptr<HidDeviceHandle> device = have ? HidDeviceHandle::Open(found.path, &error) : nullptr;
    if (!device) {
      if (!absenceSaid) {
        LogInfo("[spacemouse] no 3Dconnexion multi-axis device found; retrying every %g s", retryMs / 1000.0);
        absenceSaid = true;
      }
      WaitStop(retryMs);
      continue;
    }
    absenceSaid = false;
    const std::string description = SpaceMouseDescription(found);
    LogInfo("[spacemouse] connected: %s", description.c_str());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connected_ = true;
      name_ = description;
    }
    uint8_t buffer[64];
    error.clear();
    while (!stopRequested_.load()) {
      // Short reads keep a stop from waiting long.
      const int n = device->Read(buffer, sizeof buffer, 100, &error);
      if (n < 0) {
        if (error.empty()) error = "read error";
        break;
      }
      if (n > 0) {
        DecodeReport(buffer, n, nowNs());
        platform::WakeFrameLoop();
      }
    }
    device.reset();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connected_ = false;
      std::fill(axes_, axes_ + 6, 0.0);
      buttons_ = 0;
    }
    if (!error.empty()) {
      LogInfo("WARN [spacemouse] disconnected: %s - %s", description.c_str(), error.c_str());
      WaitStop(retryMs);
    }
  }
}

}  // namespace lumetra
