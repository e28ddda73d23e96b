#pragma once
// The callback records the shell lends to the program's own CAD tools and to
// the terrain tools. Tools keep a record for one action; every callback may
// be empty and is tested before it is called.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pg/photo_block.h"

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra::cadtools {

struct HostToolEnv {
  qv3d::cadviews::MainMonoWcsView* view = nullptr;  // null while no drawing is open
  // The text into the CAD messages and the status line.
  std::function<void(const std::string&)> status;
  // The reference surface's height at a plan point; set only while one is loaded.
  std::function<std::optional<double>(double, double)> heightAt;
  // The stereo cursor's world point while the stereo is live.
  std::function<std::optional<std::array<double, 3>>()> cursorPoint;
  // Left empty by the shell; a fraction of -1 means none is known.
  std::function<void(const std::string&, double)> progress;
};

}  // namespace lumetra::cadtools

namespace lumetra {

struct TerrainHost {
  std::function<void(const std::string&)> status;
  // Shows a box of the world (x0, y0, x1, y1) with a label.
  std::function<void(double, double, double, double, const char*)> showArea;
  // The drawing's polylines in world x, y with their heights.
  std::function<std::vector<std::vector<pg::Vec3>>()> polylines;
  // Leaves the 3D view and the dense-area tracing.
  std::function<void()> leaveViews;
  // Takes a corrected terrain file.
  std::function<void(const std::filesystem::path&)> takeTerrain;
  // The shortcut text of a named action.
  std::function<std::string(const char*)> shortcutText;
  std::function<void(const char*)> saveSettings;
  // Leaves the 3D view.
  std::function<void()> leave3d;
};

}  // namespace lumetra
