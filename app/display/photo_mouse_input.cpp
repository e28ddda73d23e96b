#include "app/display/photo_mouse_input.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "app/display/monitor_list.h"
#include "app/display/mouse_identification.h"
#include "app/platform/frame_wake.h"
#include "app/platform/native_window.h"

namespace lumetra {

struct PhotoMouseInput::Device {
  std::string name;  // lower-case, with its VID/PID key
  std::string description;
  std::string node;
  bool mouse = false;  // a listed mouse (else an extra node of the selected one)
  std::unique_ptr<InputEventStream> stream;
  std::vector<InputEvent> pending;  // events of the packet being read
  uint64_t buttonBits = 0;          // extra nodes: the buttons held
};

namespace {

// How often the event devices are read while the window has nothing to draw:
// the first turn of a hand wheel shows within this time, the rest at once.
constexpr double kDeviceReadSeconds = 0.05;

PhotoMouseInput* attached = nullptr;
GLFWmousebuttonfun previousButton = nullptr;
GLFWscrollfun previousScroll = nullptr;
GLFWcursorposfun previousCursor = nullptr;
GLFWwindowfocusfun previousFocus = nullptr;

void ButtonCallback(GLFWwindow* w, int button, int action, int mods) {
  if (attached && attached->FilterButton(button, action)) return;
  if (previousButton) previousButton(w, button, action, mods);
}
void ScrollCallback(GLFWwindow* w, double x, double y) {
  if (attached && attached->FilterScroll(x, y)) return;
  if (previousScroll) previousScroll(w, x, y);
}
void CursorCallback(GLFWwindow* w, double x, double y) {
  if (attached && attached->FilterCursor(x, y)) return;
  if (previousCursor) previousCursor(w, x, y);
}
void FocusCallback(GLFWwindow* w, int focused) {
  if (attached && !focused) attached->FocusLost();
  if (previousFocus) previousFocus(w, focused);
}

// Mouse button codes to button ids: the five of the mouse packet, then the
// further buttons of the button ranges (BTN_MISC.. ) as 5..36.
int ButtonId(uint16_t code) {
  switch (code) {
    case BTN_LEFT: return 0;
    case BTN_RIGHT: return 1;
    case BTN_MIDDLE: return 2;
    case BTN_SIDE: return 3;
    case BTN_EXTRA: return 4;
    default: return (code >= BTN_MISC && code < BTN_MISC + 32) ? code - BTN_MISC + 5 : -1;
  }
}

int IdOfGlfwButton(int button) {
  switch (button) {
    case GLFW_MOUSE_BUTTON_RIGHT: return 1;
    case GLFW_MOUSE_BUTTON_MIDDLE: return 2;
    case GLFW_MOUSE_BUTTON_4: return 3;
    case GLFW_MOUSE_BUTTON_5: return 4;
    default: return -1;
  }
}

uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

double AccumulateSteps(double& remainder, double value, double delta, const StepRange& r) {
  if (!std::isfinite(delta) || delta == 0) return value;
  remainder += delta;
  const double whole = std::trunc(remainder);
  if (whole == 0) return value;
  remainder -= whole;
  double result = value + whole * r.step;
  result = std::round(result * 1000000.0) / 1000000.0;
  return std::clamp(result, r.minimum, r.maximum);
}

PhotoMouseInput::PhotoMouseInput()
    : listDevices([] { return ListInputDevices(); }),
      openDevice([](const std::string& node, std::string* error) { return OpenInputDevice(node, error); }),
      nowMs(SteadyMs),
      foreground([this] { return ProgramHasFocus(); }),
      devicesChanged([this] { return watch_ && watch_->Changed(); }) {}

PhotoMouseInput::~PhotoMouseInput() { Detach(); }

bool PhotoMouseInput::ProgramHasFocus() {
  if (!window_) return false;
  if (glfwGetWindowAttrib(window_, GLFW_FOCUSED) == GLFW_TRUE) return true;
  const uint64_t now = nowMs();
  if (focusAskedMs_ == 0 || now - focusAskedMs_ >= 250) {
    focusAskedMs_ = now == 0 ? 1 : now;
    focusElsewhereOurs_ = FocusInThisProcess();
  }
  return focusElsewhereOurs_;
}

void PhotoMouseInput::Log(bool error, const char* format, ...) {
  if (!logSink) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  logSink(error, text);
}

// A node that cannot be read sends nothing: the log says which and why, the
// other devices still work.
std::unique_ptr<InputEventStream> PhotoMouseInput::Open(const std::string& node, const std::string& name) {
  std::string error;
  std::unique_ptr<InputEventStream> stream = openDevice(node, &error);
  if (!stream) Log(true, "[photomouse] %s (%s) cannot be read: %s", node.c_str(), name.c_str(), error.c_str());
  return stream;
}

void PhotoMouseInput::Attach(GLFWwindow* window) {
  if (!window || window == window_) return;
  Detach();
  window_ = window;
  attached = this;
  watch_ = std::make_unique<InputDeviceWatch>();
  previousButton = glfwSetMouseButtonCallback(window, ButtonCallback);
  previousScroll = glfwSetScrollCallback(window, ScrollCallback);
  previousCursor = glfwSetCursorPosCallback(window, CursorCallback);
  previousFocus = glfwSetWindowFocusCallback(window, FocusCallback);
  Rescan();
  int mice = 0;
  for (const auto& d : devices_) mice += d->mouse ? 1 : 0;
  Log(false, "[photomouse] attached: %d mice", mice);
}

void PhotoMouseInput::Detach() {
  if (!window_) return;
  // Our callbacks go only when they are still the window's.
  auto restore = [](auto set, GLFWwindow* w, auto ours, auto previous) {
    auto current = set(w, previous);
    if (current != ours) set(w, current);
  };
  restore(glfwSetMouseButtonCallback, window_, &ButtonCallback, previousButton);
  restore(glfwSetScrollCallback, window_, &ScrollCallback, previousScroll);
  restore(glfwSetCursorPosCallback, window_, &CursorCallback, previousCursor);
  restore(glfwSetWindowFocusCallback, window_, &FocusCallback, previousFocus);
  previousButton = nullptr;
  previousScroll = nullptr;
  previousCursor = nullptr;
  previousFocus = nullptr;
  holdActive_ = false;
  holdEnd_ = 0;
  fractionX_ = fractionY_ = 0;
  if (attached == this) attached = nullptr;
  window_ = nullptr;
  watch_.reset();
  devices_.clear();
  selectedDevice = -1;
  queue_.clear();
  verticalWheel_ = horizontalWheel_ = 0;
  verticalMotion_ = 0;
  heldButtons = 0;
  Log(false, "[photomouse] detached");
}

void PhotoMouseInput::SetConfig(PhotoMouseConfig config) {
  const bool rescan = config.deviceName != config_.deviceName && window_;
  config_ = std::move(config);
  if (rescan) Rescan();
}

void PhotoMouseInput::Rescan() {
  devices_.clear();
  selectedDevice = -1;
  const std::vector<InputDeviceInfo> list = listDevices();
  if (list.empty()) return;
  const std::string wanted = HidVidPidKey(config_.deviceName);
  int fallback = -1;
  for (const InputDeviceInfo& info : list) {
    if (!info.pointer || info.multiAxis) continue;
    auto d = std::make_unique<Device>();
    d->name = MouseDeviceName(info);
    d->description = MouseDescription("", MouseProductString(info), d->name);
    d->node = info.node;
    d->mouse = true;
    d->stream = Open(info.node, d->name);
    const int index = static_cast<int>(devices_.size());
    if (!config_.deviceName.empty() && d->name == config_.deviceName) {
      selectedDevice = index;
    } else if (!wanted.empty() && fallback < 0 && HidVidPidKey(d->name) == wanted) {
      fallback = index;
    }
    devices_.push_back(std::move(d));
  }
  if (selectedDevice < 0) selectedDevice = fallback;
  int collections = 0;
  if (selectedDevice >= 0) {
    const std::string key = HidVidPidKey(devices_[selectedDevice]->name);
    const std::string node = devices_[selectedDevice]->node;
    for (const InputDeviceInfo& info : list) {
      if (info.node == node || info.pointer || info.keyboard || info.multiAxis) continue;
      if (!(info.buttons || info.wheels) || HidVidPidKey(MouseDeviceName(info)) != key) continue;
      auto d = std::make_unique<Device>();
      d->name = MouseDeviceName(info);
      d->node = info.node;
      d->stream = Open(info.node, d->name);
      devices_.push_back(std::move(d));
      ++collections;
    }
    const Device& s = *devices_[selectedDevice];
    Log(false, "[photomouse] device %s (%s), %d more collections", s.description.c_str(), s.name.c_str(),
        collections);
  } else if (!config_.deviceName.empty()) {
    Log(false, "[photomouse] device %s not connected", config_.deviceName.c_str());
  }
}

std::vector<PhotoMouseDevice> PhotoMouseInput::ListDevices() const {
  std::vector<PhotoMouseDevice> list;
  const uint64_t now = nowMs();
  for (const auto& d : devices_) {
    if (!d->mouse) continue;
    PhotoMouseDevice p;
    p.name = d->name;
    p.description = d->description.empty() ? d->name : d->description;
    if (auto it = lastInput_.find(d->name); it != lastInput_.end()) p.secondsSinceInput = (now - it->second) / 1000.0;
    list.push_back(std::move(p));
  }
  return list;
}

void PhotoMouseInput::Pump() {
  // A mouse plugged in, out or given access since the last scan is found again.
  bool rescan = window_ && devicesChanged && devicesChanged();
  if (rescan) Rescan();
  rescan = false;
  std::vector<InputEvent> events;
  for (auto& d : devices_) {
    if (!d->stream) continue;
    events.clear();
    if (!d->stream->Read(events)) {
      d->stream.reset();  // unplugged
      rescan = true;
    }
    // The window system does not see these devices: while one is open the
    // loop comes back for its events often enough to follow a hand on it.
    if (d->stream) platform::WantFrameWithin(kDeviceReadSeconds);
    if (!events.empty()) platform::WakeFrameLoop();
    for (const InputEvent& e : events) {
      if (e.type == EV_SYN && e.code == SYN_REPORT) {
        HandlePacket(*d, d->pending);
        d->pending.clear();
      } else {
        d->pending.push_back(e);
      }
    }
  }
  if (rescan && window_) Rescan();
}

void PhotoMouseInput::HandlePacket(Device& d, const std::vector<InputEvent>& packet) {
  if (packet.empty()) return;
  const uint64_t now = nowMs();
  if (!d.mouse) {
    HandleCollection(d, packet);
    return;
  }
  lastInput_[d.name] = now;
  const bool selected = selectedDevice >= 0 && devices_[selectedDevice].get() == &d;
  if (selected) {
    HandleSelected(packet);
    return;
  }
  int dx = 0, dy = 0;
  for (const InputEvent& e : packet) {
    if (e.type == EV_KEY && e.value == 1 && learnArmed &&
        (e.code == BTN_RIGHT || e.code == BTN_MIDDLE || e.code == BTN_SIDE || e.code == BTN_EXTRA)) {
      learned_ = d.name;
      learnArmed = false;
    }
    if (e.type == EV_REL && e.code == REL_X) dx += e.value;
    if (e.type == EV_REL && e.code == REL_Y) dy += e.value;
  }
  // The ordinary mouse keeps moving the pointer while the hold keeps it.
  if (HoldLive() && (dx != 0 || dy != 0)) MoveHeld(dx, dy);
}

void PhotoMouseInput::Queue(int id, bool pressed) {
  const uint64_t bit = 1ull << id;
  if (((heldButtons & bit) != 0) == pressed) return;
  if (pressed) {
    heldButtons |= bit;
  } else {
    heldButtons &= ~bit;
  }
  if (!config_.onButton) queue_.push_back({id, pressed});
}

void PhotoMouseInput::HandleSelected(const std::vector<InputEvent>& packet) {
  if (!window_ || !foreground()) return;
  const uint64_t now = nowMs();
  int dx = 0, dy = 0;
  for (const InputEvent& e : packet) {
    if (e.type == EV_KEY && e.value != 2) {
      const int id = ButtonId(e.code);
      if (id < 0) continue;
      const bool down = e.value == 1;
      if (config_.onButton) {
        const bool taken = config_.onButton(id, down);
        if (down && taken && id > 0 && id <= 4) pressTime_[id] = now;
      } else if (down && id > 0 && id <= 4 && config_.isButtonBound && config_.isButtonBound(id)) {
        pressTime_[id] = now;
      }
      Queue(id, down);
    } else if (e.type == EV_REL) {
      const bool vertical = e.code == REL_WHEEL, horizontal = e.code == REL_HWHEEL;
      if (vertical || horizontal) {
        const double delta = e.value;
        if (delta != 0) {
          if (config_.onWheel) {
            config_.onWheel(delta, horizontal);
          } else {
            (horizontal ? horizontalWheel_ : verticalWheel_) += delta;
          }
        }
        const int w = horizontal ? 1 : 0;
        if (config_.elevationSource == w || (horizontal ? config_.swallowHorizontalWheel : config_.swallowVerticalWheel)) {
          // One wheel message follows each notch.
          pendingWheels_[w] += std::max(1, std::abs(e.value));
          wheelTick_[w] = now;
        }
      } else if (e.code == REL_X) {
        dx += e.value;
      } else if (e.code == REL_Y) {
        dy += e.value;
      }
    }
  }
  if (dx == 0 && dy == 0) return;
  if (config_.onMotion) {
    if (config_.onMotion(dx, dy)) HoldPointer();
    return;
  }
  if (config_.elevationSource == 2) {
    verticalMotion_ += dy;
    HoldPointer();
    return;
  }
  if (std::abs(config_.pointerSpeed - 1.0) <= 0.001) return;
  HoldPointer();
  MoveHeld(dx * config_.pointerSpeed, dy * config_.pointerSpeed);
}

void PhotoMouseInput::HandleCollection(Device& d, const std::vector<InputEvent>& packet) {
  if (!window_ || !foreground()) return;
  for (const InputEvent& e : packet) {
    if (e.type == EV_KEY && e.value != 2) {
      const int id = ButtonId(e.code);
      if (id < 5) continue;
      const uint64_t bit = 1ull << (id - 5);
      const bool down = e.value == 1;
      if (((d.buttonBits & bit) != 0) == down) continue;
      d.buttonBits = down ? (d.buttonBits | bit) : (d.buttonBits & ~bit);
      if (config_.onButton) config_.onButton(id, down);
      Queue(id, down);
    } else if (e.type == EV_REL && e.value != 0 &&
               (e.code == REL_WHEEL || e.code == REL_DIAL || e.code == REL_Z || e.code == REL_HWHEEL)) {
      const bool horizontal = e.code == REL_HWHEEL;
      if (config_.onWheel) {
        config_.onWheel(e.value, horizontal);
      } else {
        (horizontal ? horizontalWheel_ : verticalWheel_) += e.value;
      }
    }
  }
  if (selectedDevice >= 0) lastInput_[devices_[selectedDevice]->name] = nowMs();
}

void PhotoMouseInput::TakeEvents(std::vector<PhotoMouseButtonEvent>& events, double& vertical, double& horizontal,
                                 int32_t& motion) {
  Pump();
  events.swap(queue_);
  queue_.clear();
  vertical = verticalWheel_;
  horizontal = horizontalWheel_;
  motion = verticalMotion_;
  verticalWheel_ = horizontalWheel_ = 0;
  verticalMotion_ = 0;
}

std::optional<std::string> PhotoMouseInput::TakeLearnedDevice() {
  Pump();
  std::optional<std::string> learned;
  learned.swap(learned_);
  return learned;
}

// ---- the pointer hold ----

bool PhotoMouseInput::HoldLive() const { return holdActive_ && nowMs() <= holdEnd_; }

void PhotoMouseInput::ApplyHold() {
  if (window_) glfwSetCursorPos(window_, heldX_, heldY_);
}

void PhotoMouseInput::HoldPointer() {
  if (!holdActive_) {
    if (window_) glfwGetCursorPos(window_, &heldX_, &heldY_);
    holdActive_ = true;
  }
  holdEnd_ = nowMs() + 150;
  ApplyHold();
}

void PhotoMouseInput::FreeHold() {
  holdActive_ = false;
  holdEnd_ = 0;
  fractionX_ = fractionY_ = 0;
}

void PhotoMouseInput::FocusLost() { FreeHold(); }

void PhotoMouseInput::RefreshPointerHold() {
  if (holdActive_ && nowMs() <= holdEnd_ && window_ && foreground()) {
    ApplyHold();
  } else {
    FreeHold();
  }
}

void PhotoMouseInput::MoveHeld(double a, double b) {
  // X has no pointer-speed setting to honour: the multiplier is 1.
  fractionX_ += a;
  fractionY_ += b;
  const double wx = std::trunc(fractionX_), wy = std::trunc(fractionY_);
  if (wx == 0 && wy == 0) return;
  fractionX_ -= wx;
  fractionY_ -= wy;
  heldX_ += wx;
  heldY_ += wy;
  // Kept on the desktop (the union of the monitors), in window coordinates.
  if (window_) {
    int wxPos = 0, wyPos = 0;
    glfwGetWindowPos(window_, &wxPos, &wyPos);
    const std::vector<LibraryMonitor> monitors = ReadLibraryMonitors();
    if (!monitors.empty()) {
      int left = monitors[0].x, top = monitors[0].y, right = left + monitors[0].width, bottom = top + monitors[0].height;
      for (const LibraryMonitor& m : monitors) {
        left = std::min(left, m.x);
        top = std::min(top, m.y);
        right = std::max(right, m.x + m.width);
        bottom = std::max(bottom, m.y + m.height);
      }
      heldX_ = std::clamp(heldX_, static_cast<double>(left - wxPos), static_cast<double>(right - 1 - wxPos));
      heldY_ = std::clamp(heldY_, static_cast<double>(top - wyPos), static_cast<double>(bottom - 1 - wyPos));
    }
  }
  ApplyHold();
}

bool PhotoMouseInput::MoveHeldPointer(int32_t x, int32_t y) {
  if (!HoldLive()) return false;
  heldX_ = x;
  heldY_ = y;
  fractionX_ = fractionY_ = 0;
  ApplyHold();
  return true;
}

// ---- the window's input ----

bool PhotoMouseInput::FilterButton(int glfwButton, int action) {
  Pump();  // the device's press is read before its duplicate is judged
  const int id = IdOfGlfwButton(glfwButton);
  if (id < 0) return false;
  if (action == GLFW_PRESS) {
    const uint64_t pressed = pressTime_[id];
    pressTime_[id] = 0;
    if (pressed != 0 && nowMs() - pressed <= 250) {
      hideRelease_[id] = true;
      return true;
    }
    return false;
  }
  if (action == GLFW_RELEASE && hideRelease_[id]) {
    hideRelease_[id] = false;
    return true;
  }
  return false;
}

bool PhotoMouseInput::FilterScroll(double xOffset, double yOffset) {
  Pump();
  bool hide = false;
  const uint64_t now = nowMs();
  for (int w = 0; w < 2; ++w) {
    if ((w == 0 ? yOffset : xOffset) == 0) continue;
    if (pendingWheels_[w] > 0 && now - wheelTick_[w] <= 250) {
      --pendingWheels_[w];
      hide = true;
    } else {
      pendingWheels_[w] = 0;
    }
  }
  return hide;
}

bool PhotoMouseInput::FilterCursor(double x, double y) {
  if (!HoldLive()) return false;
  ApplyHold();
  return x != heldX_ || y != heldY_;
}

}  // namespace lumetra
