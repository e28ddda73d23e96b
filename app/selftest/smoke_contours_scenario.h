#pragma once
// The contour lines scenario of "--smoke-contours <new project folder> <dense
// layer folder>": a new project receives a copy of a dense layer (its octree
// and its saved terrain) as the shown cloud, opens again with it, and the
// contour tool is driven as an operator would: the ground, the lines over the
// whole terrain, a look at one elevation label, undo, the lines inside an
// area, and the terrain written to DXF as faces, points and a simplified
// network. The run stops at the first failure.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/selftest/smoke_scenario.h"

namespace lumetra::project {
class ProjectSession;
}

namespace lumetra::selftest {

// The grid multiplier of the terrain's DXF exports: the ceiling of the square
// root of cells / 40000, at least 1.
int32_t DxfGridMultiplier(int64_t width, int64_t height);

// West, south, east, north.
using AreaRect = std::array<double, 4>;
// A vertex more than a millimetre beyond the rectangle.
bool OutsideArea(const AreaRect& area, double x, double y);

// The entities of the live drawing on the three contour layers, as the Layers
// panel counts them; 0 without a drawing.
unsigned ContourLayerEntityCount(AppShell& shell);

class SmokeContoursScenario : public SmokeScenario {
 public:
  SmokeContoursScenario(std::filesystem::path projectFolder, std::filesystem::path layerFolder);
  bool Step(AppShell& shell) override;

 private:
  bool Setup(AppShell& shell);
  bool Reopened(AppShell& shell, double elapsed);
  bool GroundFiltered(AppShell& shell, double elapsed);
  bool LinesDrawn(AppShell& shell, double elapsed);
  bool Undo(AppShell& shell);
  bool DrawInArea(AppShell& shell, double elapsed);
  bool TerrainToDxf(AppShell& shell, double elapsed);
  bool Fail(const std::string& reason);
  void Shot(const std::string& name);
  void NextPhase(int phase);
  void NextSubStep();
  std::filesystem::path LayerInProject(AppShell& shell) const;

  int32_t dxfStep_ = 0;
  int32_t gridMultiplier_ = 1;
  double pixelSize_ = 0;
  std::filesystem::path projectFolder_;
  std::filesystem::path layerFolder_;
  int32_t phase_ = 0;
  int32_t calls_ = 0;
  int32_t subStep_ = 0;
  std::chrono::steady_clock::time_point subStepStart_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point phaseStart_ = std::chrono::steady_clock::now();
  std::vector<uint32_t> wholeIds_;
  AreaRect area_{};
};

}  // namespace lumetra::selftest
