#pragma once
// The callback record the shell lends to the terrain tools (the CAD tools'
// record is cadtools::HostToolEnv, app/cadhost/tools/host_tool_env.h). Tools
// keep a record for one action; every callback may be empty and is tested
// before it is called.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/cadhost/tools/host_tool_env.h"
#include "pg/photo_block.h"

namespace lumetra {

struct TerrainHost {
  std::function<void(const std::string&)> status;
  // Shows a box of the world (x0, y0, x1, y1) with a label.
  std::function<void(double, double, double, double, const char*)> showArea;
  // The closed polylines selected in the drawing, in world x, y with their heights.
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
