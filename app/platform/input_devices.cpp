#include "app/platform/input_devices.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

class EvdevStream : public InputEventStream {
 public:
  explicit EvdevStream(int fd) : fd_(fd) {}
  ~EvdevStream() override { ::close(fd_); }
  bool Read(std::vector<InputEvent>& out) override {
    struct Raw {
      timeval time;
      uint16_t type, code;
      int32_t value;
    } raw[64];
    for (;;) {
      const ssize_t n = ::read(fd_, raw, sizeof raw);
      if (n < 0) return errno == EAGAIN || errno == EINTR;
      if (n == 0) return false;
      for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof(Raw)); ++i) {
        out.push_back({raw[i].type, raw[i].code, raw[i].value});
      }
      if (n < static_cast<ssize_t>(sizeof raw)) return true;
    }
  }

 private:
  int fd_;
};

bool AnyKey(libevdev* dev, unsigned from, unsigned to) {
  for (unsigned c = from; c <= to; ++c) {
    if (libevdev_has_event_code(dev, EV_KEY, c)) return true;
  }
  return false;
}

}  // namespace

std::vector<InputDeviceInfo> ListInputDevices(const std::string& folder) {
  std::vector<InputDeviceInfo> list;
  std::error_code ec;
  std::vector<std::string> nodes;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("event", 0) == 0) nodes.push_back(entry.path().string());
  }
  // event2 before event10.
  std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const std::string& node : nodes) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    libevdev* dev = nullptr;
    if (libevdev_new_from_fd(fd, &dev) == 0) {
      InputDeviceInfo info;
      info.node = node;
      if (const char* n = libevdev_get_name(dev)) info.name = n;
      if (const char* p = libevdev_get_phys(dev)) info.phys = p;
      info.bustype = static_cast<uint16_t>(libevdev_get_id_bustype(dev));
      info.vendor = static_cast<uint16_t>(libevdev_get_id_vendor(dev));
      info.product = static_cast<uint16_t>(libevdev_get_id_product(dev));
      info.pointer = libevdev_has_event_code(dev, EV_REL, REL_X) && libevdev_has_event_code(dev, EV_REL, REL_Y) &&
                     libevdev_has_event_code(dev, EV_KEY, BTN_LEFT);
      info.keyboard = libevdev_has_event_code(dev, EV_KEY, KEY_A) && libevdev_has_event_code(dev, EV_KEY, KEY_Z);
      const unsigned type = libevdev_has_event_code(dev, EV_ABS, ABS_RX) ? EV_ABS : EV_REL;
      info.multiAxis = libevdev_has_event_code(dev, type, type == EV_ABS ? ABS_RX : REL_RX) &&
                       libevdev_has_event_code(dev, type, type == EV_ABS ? ABS_RZ : REL_RZ);
      info.buttons = AnyKey(dev, BTN_MISC, BTN_MISC + 0x1F);
      info.wheels = libevdev_has_event_code(dev, EV_REL, REL_WHEEL) ||
                    libevdev_has_event_code(dev, EV_REL, REL_HWHEEL) || libevdev_has_event_code(dev, EV_REL, REL_DIAL);
      list.push_back(std::move(info));
      libevdev_free(dev);
    }
    ::close(fd);
  }
  return list;
}

std::unique_ptr<InputEventStream> OpenInputDevice(const std::string& node, std::string* error) {
  const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<EvdevStream>(fd);
}

InputDeviceWatch::InputDeviceWatch(const std::string& folder) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO |
                                                              IN_MOVED_FROM) < 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

InputDeviceWatch::~InputDeviceWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool InputDeviceWatch::Changed() {
  if (fd_ < 0) return false;
  bool changed = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t pos = 0; pos + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + pos);
      // The watch's queue ran over: something changed, whatever it was.
      if (e->mask & IN_Q_OVERFLOW) changed = true;
      const size_t nameRoom = std::min<size_t>(e->len, static_cast<size_t>(n - pos) - sizeof(inotify_event));
      const std::string name(e->name, strnlen(e->name, nameRoom));
      if (name.rfind("event", 0) == 0) changed = true;
      pos += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return changed;
}
