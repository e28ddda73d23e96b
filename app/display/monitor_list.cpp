#include "app/display/monitor_list.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <tuple>

#include "app/platform/display_outputs.h"

namespace lumetra {

namespace {

std::string StableIdOf(const DisplayOutput& out) {
  const EdidInfo edid = ParseEdid(out.edid);
  if (!edid.valid) return "PATH:" + out.name;
  char text[64];
  std::snprintf(text, sizeof text, ":%04X:%08X@", edid.productCode, edid.serial);
  return "EDID:" + DecodeManufacturerCode(edid.manufacturerId) + text + out.name;
}

}  // namespace

int MonitorInfo::Number() const {
  if (displayNumber > 0) return displayNumber;
  return glfwIndex < 0 ? 1 : glfwIndex + 1;
}

std::string MonitorInfo::Description() const {
  char text[384];
  std::snprintf(text, sizeof text, "Display %d - %s @ %dx%d %d Hz%s", Number(),
                (nickname.empty() ? name : nickname).c_str(), width, height, refreshHz, primary ? " primary" : "");
  return text;
}

std::string MonitorInfo::ShortLabel() const {
  char text[160];
  std::snprintf(text, sizeof text, "Display %d: %s", Number(), (nickname.empty() ? name : nickname).c_str());
  return text;
}

std::string MonitorInfo::Key() const { return stableId.empty() ? gdiDeviceName : stableId; }

std::string SourceFriendlyNames(const std::vector<DisplayPathInfo>& paths, uint64_t sourceKey) {
  std::string names;
  for (const DisplayPathInfo& p : paths)
    if (p.sourceKey == sourceKey && !p.friendlyName.empty()) names += (names.empty() ? "" : " + ") + p.friendlyName;
  return names;
}

std::vector<LibraryMonitor> ReadLibraryMonitors() {
  std::vector<LibraryMonitor> list;
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  GLFWmonitor* primary = glfwGetPrimaryMonitor();
  for (int i = 0; monitors && i < count; ++i) {
    LibraryMonitor m;
    if (const char* name = glfwGetMonitorName(monitors[i])) m.name = name;
    glfwGetMonitorPos(monitors[i], &m.x, &m.y);
    if (const GLFWvidmode* mode = glfwGetVideoMode(monitors[i])) {
      m.hasMode = true;
      m.width = mode->width;
      m.height = mode->height;
      m.refreshHz = mode->refreshRate;
    }
    glfwGetMonitorContentScale(monitors[i], &m.contentScaleX, &m.contentScaleY);
    m.primary = monitors[i] == primary;
    list.push_back(std::move(m));
  }
  return list;
}

std::vector<MonitorInfo> BuildMonitorList(const std::vector<LibraryMonitor>& library,
                                          const std::vector<DisplayOutput>& outputs,
                                          const std::map<std::string, std::string>& nicknames) {
  const std::vector<DisplayPathInfo> paths = DisplayPathsFromOutputs(outputs);
  std::vector<MonitorInfo> list;
  for (size_t i = 0; i < library.size(); ++i) {
    const LibraryMonitor& lib = library[i];
    MonitorInfo m;
    m.glfwIndex = static_cast<int32_t>(i);
    m.name = lib.name.empty() ? "Monitor" : lib.name;
    m.x = lib.x;
    m.y = lib.y;
    if (lib.hasMode) {
      m.width = lib.width;
      m.height = lib.height;
      m.refreshHz = lib.refreshHz;
    }
    m.contentScaleX = lib.contentScaleX > 0 ? lib.contentScaleX : 1.0f;
    m.contentScaleY = lib.contentScaleY > 0 ? lib.contentScaleY : 1.0f;
    m.primary = lib.primary;
    // The output: GLFW names its monitors after the outputs; else by place and
    // size; else by position in the lists.
    const DisplayOutput* out = nullptr;
    for (const DisplayOutput& o : outputs) {
      if (!lib.name.empty() && o.name == lib.name) {
        out = &o;
        break;
      }
    }
    for (size_t k = 0; !out && k < outputs.size(); ++k) {
      const DisplayOutput& o = outputs[k];
      if (o.x == lib.x && o.y == lib.y && o.width == m.width && o.height == m.height) out = &o;
    }
    if (!out && i < outputs.size()) out = &outputs[i];
    if (out) {
      m.gdiDeviceName = out->name;
      m.stableId = StableIdOf(*out);
      m.adapterName = out->adapter;
      const size_t k = static_cast<size_t>(out - outputs.data());
      // Outputs that show one source (a cloned pair) name the monitor together.
      const std::string names = SourceFriendlyNames(paths, paths[k].sourceKey);
      if (!names.empty()) m.name = names;
      m.displayNumber = paths[k].displayNumber;
    }
    if (m.displayNumber < 1) m.displayNumber = static_cast<int32_t>(i) + 1;
    if (auto it = nicknames.find(m.stableId); it != nicknames.end()) m.nickname = it->second;
    list.push_back(std::move(m));
  }
  std::stable_sort(list.begin(), list.end(), [](const MonitorInfo& a, const MonitorInfo& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  });
  for (size_t i = 0; i < list.size(); ++i) list[i].letter = static_cast<char>('A' + i);
  return list;
}

std::vector<MonitorInfo> EnumerateMonitors(const std::map<std::string, std::string>& nicknames) {
  return BuildMonitorList(ReadLibraryMonitors(), ReadDisplayOutputs(), nicknames);
}

int CountDesktopMonitors(const std::vector<LibraryMonitor>& library) {
  std::set<std::tuple<int32_t, int32_t, int32_t, int32_t>> areas;
  for (const LibraryMonitor& m : library) areas.insert({m.x, m.y, m.width, m.height});
  return static_cast<int>(areas.size());
}

const MonitorInfo* FindMonitorByStableId(const std::vector<MonitorInfo>& list, const std::string& id) {
  if (id.empty()) return nullptr;
  for (const MonitorInfo& m : list) {
    if (m.stableId == id) return &m;
  }
  return nullptr;
}

GLFWmonitor* MonitorByStableId(const std::string& id, const std::map<std::string, std::string>& nicknames) {
  if (id.empty()) return nullptr;
  const std::vector<MonitorInfo> list = EnumerateMonitors(nicknames);
  const MonitorInfo* m = FindMonitorByStableId(list, id);
  if (!m) return nullptr;
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  return (monitors && m->glfwIndex >= 0 && m->glfwIndex < count) ? monitors[m->glfwIndex] : nullptr;
}

const MonitorInfo* FindMonitorByLibraryIndex(const std::vector<MonitorInfo>& list, int glfwIndex) {
  for (const MonitorInfo& m : list) {
    if (m.glfwIndex == glfwIndex) return &m;
  }
  return nullptr;
}

std::string MonitorListName(GLFWmonitor* monitor) {
  if (!monitor) return "?";
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; monitors && i < count; ++i) {
    if (monitors[i] != monitor) continue;
    const std::vector<MonitorInfo> list = EnumerateMonitors({});
    if (const MonitorInfo* m = FindMonitorByLibraryIndex(list, i)) return m->name;
  }
  const char* name = glfwGetMonitorName(monitor);
  return name ? name : "?";
}

std::string MonitorDisplayNameFrom(const std::string& libraryName, const std::vector<DisplayPathInfo>& paths) {
  if (libraryName.empty()) return "?";
  int number = 0;
  std::string names;
  for (const DisplayPathInfo& p : paths) {
    if (UpperAscii(p.sourceGdiName) != UpperAscii(libraryName)) continue;
    number = p.displayNumber;
    names = SourceFriendlyNames(paths, p.sourceKey);
  }
  if (names.empty()) names = libraryName;
  return number > 0 ? "Display " + std::to_string(number) + ": " + names : names;
}

std::string MonitorDisplayName(GLFWmonitor* monitor) {
  if (!monitor) return "?";
  const char* name = glfwGetMonitorName(monitor);
  return MonitorDisplayNameFrom(name ? name : "", EnumerateDisplayPaths());
}

}  // namespace lumetra
