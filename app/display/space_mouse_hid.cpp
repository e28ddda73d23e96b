/*
 * Reads a 3D mouse on its own thread and keeps its latest axes and buttons for others to poll.
 * Start runs ReadLoop, which opens the first fitting device through OpenSpaceMouse, passes its
 * reports to DecodeReport and, after a failure, waits and searches again. The values shared with
 * callers are guarded by mutex_, while stopLock_ serves only the stop request. The thread calls
 * listDevices, openDevice and nowNs without a lock, so they must not be changed while it runs.
 */
#include "app/display/space_mouse_hid.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/foundation/log.h"
#include "app/platform/frame_wake.h"

namespace lumetra {

namespace {

int64_t SteadyNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

double Axis(const uint8_t* p) {
  // Low byte first; the cast restores the sign, so FF FF is -1. A raw 175 gives 0.5 and -700 is
  // clamped to -1.
  const int16_t raw = static_cast<int16_t>(p[0] | (p[1] << 8));
  return std::clamp(raw / 350.0, -1.0, 1.0);
}

}  // namespace

bool IsSpaceMouse(const HidDeviceInfo& d) {
  // The second vendor id counts only with products C600 to C6FF, so C52B is turned down.
  const bool vendor = d.vendor == 0x256F || (d.vendor == 0x046D && (d.product & 0xFF00) == 0xC600);
  // Seven bytes hold the report id and three 16-bit axes, the least DecodeReport takes for motion.
  // A length of 0 is let through.
  const bool reportFits = d.inputReportLength == 0 || d.inputReportLength > 6;
  return vendor && d.usagePage == 1 && d.usage == 8 && reportFits;
}

std::string SpaceMouseDescription(const HidDeviceInfo& d) {
  char ids[32];
  std::snprintf(ids, sizeof ids, " (VID %04X PID %04X)", d.vendor, d.product);
  return (d.productName.empty() ? std::string("3Dconnexion device") : d.productName) + ids;
}

SpaceMouseOpening OpenSpaceMouse(const std::vector<HidDeviceInfo>& devices, const HidOpener& open) {
  SpaceMouseOpening opening;
  for (const HidDeviceInfo& d : devices) {
    if (!IsSpaceMouse(d)) continue;
    std::string error;
    if (std::unique_ptr<HidReportSource> source = open ? open(d.path, &error) : nullptr) {
      opening.source = std::move(source);
      opening.device = d;
      opening.failure.clear();
      return opening;
    }
    // Only the first failure is kept, and a later success clears it. No source and no failure
    // together mean that no device fitted.
    if (opening.failure.empty()) opening.failure = SpaceMouseDescription(d) + ": " + (error.empty() ? "not opened" : error);
  }
  return opening;
}

SpaceMouseHid::SpaceMouseHid()
    : listDevices([] { return ListHidDevices(); }),
      openDevice([](const std::string& path, std::string* error) -> std::unique_ptr<HidReportSource> {
        return HidDeviceHandle::Open(path, error);
      }),
      nowNs(SteadyNs) {}

SpaceMouseHid::~SpaceMouseHid() { Stop(); }

lumetra::base::Status SpaceMouseHid::Start() {
  if (running_.load()) return {};
  // Cleared before the thread starts, or a restart after Stop would leave ReadLoop at once.
  stopRequested_ = false;
  running_ = true;
  lumetra::base::Status started = thread_.Start("space mouse", [this] { ReadLoop(); });
  if (!started) running_ = false;
  return started;
}

void SpaceMouseHid::Stop() {
  if (!running_.load()) return;
  {
    // Set under the lock so that WaitStop cannot miss the signal between testing the flag and
    // going to sleep.
    std::lock_guard<std::mutex> lock(stopLock_);
    stopRequested_ = true;
  }
  stopSignal_.notify_all();
  if (thread_.Running()) thread_.Join();
  running_ = false;
  // Taken only after the join: the reader needs mutex_ to finish, and once it has ended it cannot
  // overwrite the cleared values.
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
  // Axes older than 250 ms are not copied, so a device that falls silent does not keep the view
  // moving. Buttons have no such limit.
  if (nowNs() - lastMotion_ <= 250'000'000) std::copy(axes_, axes_ + 6, s.axes);
  return s;
}

uint32_t SpaceMouseHid::TakePressedButtons() {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t pressed = pressedSinceTake_;
  // Read and cleared under one lock, so a short press between two polls is reported once and not
  // lost.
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
        // Bytes 7 to 12 hold the rotation, hence the 13 bytes with the id.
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
      // Only bits going from 0 to 1 are added: with buttons 01 held, a mask of 11 adds 10.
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
    SpaceMouseOpening opening = OpenSpaceMouse(listDevices(), openDevice);
    if (!opening.source) {
      if (!absenceSaid) {
        // A device that is there but may not be opened is not an absent one.
        if (opening.failure.empty()) {
          LogInfo("[spacemouse] no 3Dconnexion multi-axis device found; retrying every %g s", retryMs / 1000.0);
        } else {
          LogInfo("WARN [spacemouse] cannot open %s; retrying every %g s", opening.failure.c_str(), retryMs / 1000.0);
        }
        absenceSaid = true;
      }
      // A stop request ends this wait early, and the loop condition then ends the thread.
      WaitStop(retryMs);
      continue;
    }
    absenceSaid = false;
    const std::string description = SpaceMouseDescription(opening.device);
    const int reportLength = opening.device.inputReportLength;
    LogInfo("[spacemouse] connected: %s report=%d bytes", description.c_str(), reportLength);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connected_ = true;
      name_ = description;
    }
    // Room for the longest report; hidraw hands over whole reports only.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp(reportLength, 64, 4096)));
    std::string error;
    while (!stopRequested_.load()) {
      // Short reads keep a stop from waiting long.
      const int n = opening.source->Read(buffer.data(), buffer.size(), 100, &error);
      if (n < 0) {
        // A text must be set here, because an empty error after the loop means a requested stop,
        // with no warning and no wait.
        if (error.empty()) error = "read error";
        break;
      }
      if (n > 0) {
        DecodeReport(buffer.data(), n, nowNs());
        platform::WakeFrameLoop();
      }
    }
    opening.source.reset();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connected_ = false;
      std::fill(axes_, axes_ + 6, 0.0);
      // With the mask at zero, a button reported after reconnecting counts as a new press. Presses
      // not yet taken are kept.
      buttons_ = 0;
    }
    if (!error.empty()) {
      LogInfo("WARN [spacemouse] disconnected: %s - %s", description.c_str(), error.c_str());
      WaitStop(retryMs);
    }
  }
}

}  // namespace lumetra
