#pragma once
// The desktop's monitors as the stereo output sees them: GLFW's monitors joined
// with the X server's outputs (name, EDID identity, display number), sorted
// left to right and lettered, with the operator's nicknames. Monitors are
// remembered across runs by their stable id, never by index or number.
//
// User-interface thread only (GLFW's monitor functions need it). Each call
// enumerates afresh; callers call it when menus open or layouts are applied.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/display/monitor_identification.h"

struct GLFWmonitor;
struct DisplayOutput;

namespace lumetra {

struct MonitorInfo {
  int32_t glfwIndex = -1;
  int32_t displayNumber = 0;
  char letter = '?';
  // "EDID:<maker>:<product hex>:<serial hex>@<output>" for a monitor with an
  // EDID, else "PATH:<output>": the output name keeps two identical panels apart.
  std::string stableId;
  std::string gdiDeviceName;  // the X output name ("HDMI-1")
  std::string adapterName;
  std::string name;
  std::string nickname;
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0, refreshHz = 0;
  float contentScaleX = 1.0f, contentScaleY = 1.0f;
  bool primary = false;

  int Number() const;
  std::string Description() const;  // "Display 2 - name @ 1920x1080 60 Hz primary"
  std::string ShortLabel() const;   // "Display 2: name"
  std::string Key() const;          // stableId, else gdiDeviceName
};

// One GLFW monitor as read at enumeration time.
struct LibraryMonitor {
  std::string name;
  int32_t x = 0, y = 0;
  bool hasMode = false;
  int32_t width = 0, height = 0, refreshHz = 0;
  float contentScaleX = 1.0f, contentScaleY = 1.0f;
  bool primary = false;
};

std::vector<LibraryMonitor> ReadLibraryMonitors();

// The joining, numbering, sorting and lettering of EnumerateMonitors.
std::vector<MonitorInfo> BuildMonitorList(const std::vector<LibraryMonitor>& library,
                                          const std::vector<DisplayOutput>& outputs,
                                          const std::map<std::string, std::string>& nicknames);
std::vector<MonitorInfo> EnumerateMonitors(const std::map<std::string, std::string>& nicknames);

// Monitors showing distinct desktop areas (clones count once).
int CountDesktopMonitors(const std::vector<LibraryMonitor>& library);

const MonitorInfo* FindMonitorByStableId(const std::vector<MonitorInfo>& list, const std::string& id);
GLFWmonitor* MonitorByStableId(const std::string& id, const std::map<std::string, std::string>& nicknames);
// The record of the library monitor at that index of GLFW's list (the list
// itself is sorted by place).
const MonitorInfo* FindMonitorByLibraryIndex(const std::vector<MonitorInfo>& list, int glfwIndex);
// The name the monitor list gives a library monitor: its outputs' model names,
// else GLFW's name; "?" for no monitor.
std::string MonitorListName(GLFWmonitor* monitor);

// "Display 2: model" from the paths of the output the library monitor sits on;
// "?" for no monitor.
std::string MonitorDisplayName(GLFWmonitor* monitor);
std::string MonitorDisplayNameFrom(const std::string& libraryName, const std::vector<DisplayPathInfo>& paths);
// The friendly names of every path of one source, in path order, joined by
// " + "; "" when none has one.
std::string SourceFriendlyNames(const std::vector<DisplayPathInfo>& paths, uint64_t sourceKey);

}  // namespace lumetra
