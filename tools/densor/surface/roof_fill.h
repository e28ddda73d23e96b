#pragma once
// Roof fill of a surface model: the buildings are found as raised regions
// over an estimated ground (with the holes they enclose); each one is modelled
// by planes or one curved surface, its holes get the model's height and its
// uncertain measurements are replaced, while structures standing off the
// roof are kept. Grids are row-major, row 0 north; a height is valid when
// finite and not the nodata value.
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumetra::dense {

struct RoofFillOptions {
  double minBuildingHeight = 2.5;
  double minRoofArea = 20;
  double minWallDrop = 2;
  double planeTolerance = 0.08;
  double deviationTolerance = 0.15;
  double minPlaneArea = 4;
  double minExplainedFraction = 0.6;
  double groundBlock = 20;
  double groundWindow = 0;  // 0 or less: no progressive opening, no terrace test
  double groundSlope = 0.3;
  double groundStep = 0.5;
  double terraceWallFraction = 0.75;
  int interiorMargin = 2;
  int maxPlanes = 10;
  bool curvedRoofs = true;
  double minTextureSigma = 4;
  int minSupport = 4;
  double maxSpeckArea = 1;
  double maxLowering = 2;
};

struct RoofFillReport {
  int roofs = 0, curved = 0, rejected = 0;
  double filledM2 = 0, replacedM2 = 0, keptOffM2 = 0;
  int64_t notLowered = 0;
  double terraceM2 = 0;
  int terraces = 0, bigBuildings = 0;
  double seconds = 0;
};

struct ComponentBox {
  int minRow = 0, minCol = 0, maxRow = -1, maxCol = -1;
  int64_t cells = 0;
};

struct RoofComponentResult {
  bool roof = false, curved = false, rejected = false;
  int64_t filled = 0, replaced = 0, keptOff = 0, notLowered = 0;
};

// What every worker of one roof fill shares; the output arrays are written
// only on the cells of the worker's own component.
struct RoofJob {
  const std::vector<int>* order = nullptr;  // component labels in processing order
  const std::vector<ComponentBox>* boxes = nullptr;
  std::vector<RoofComponentResult>* results = nullptr;  // one per entry of order
  int width = 0, height = 0;
  const std::vector<int>* labels = nullptr;
  const std::vector<float>* heights = nullptr;  // working copy, read only
  float nodata = -9999.0f;
  double cell = 0, cellArea = 0;
  const RoofFillOptions* options = nullptr;
  std::vector<uint8_t>* roofMask = nullptr;  // may be null
  const std::vector<float>* texture = nullptr;
  const std::vector<uint8_t>* support = nullptr;
  std::vector<float>* out = nullptr;
  std::vector<uint8_t>* fillMask = nullptr;
};

struct RoofPoint {
  double x = 0, y = 0, z = 0;
  int row = 0, col = 0;
};

// Models and repairs the component of entry `index` of the job's list.
void TraceRoofComponent(const RoofJob& job, size_t index);

// steps of 3 x 3 dilation (OR) or erosion (AND), rows then columns; outside counts as 0.
void MorphMask(std::vector<uint8_t>& mask, int width, int height, int steps, bool dilate);

// 8-connected components of the set cells labelled 1..n; boxes gets n + 1 entries.
int LabelMaskComponents(const std::vector<uint8_t>& mask, int width, int height, std::vector<int>& labels,
                        std::vector<ComponentBox>& boxes);

// Least-squares plane z = a x + b y + c through the listed points.
std::optional<std::vector<double>> FitRoofPlane(const std::vector<RoofPoint>& points, const std::vector<int>& indices);

// The set cells reachable from the set cells of the grid's border.
std::vector<uint8_t> FloodFromBorder(const std::vector<uint8_t>& mask, int width, int height, bool eightConnected);

// heights changed in place; fillMask sized and set to 1 (filled hole) or 2
// (replaced measurement); texture and support may be empty; threads < 1
// means the hardware concurrency; roofMask, when given, gets 1 on roofs and
// 2 on buildings without an accepted roof model.
RoofFillReport FillRoofs(std::vector<float>& heights, std::vector<uint8_t>& fillMask, const std::vector<float>& texture,
                         const std::vector<uint8_t>& support, int width, int height, double cell, float nodata,
                         const RoofFillOptions& options, int threads, std::vector<uint8_t>* roofMask = nullptr);

}  // namespace lumetra::dense
