#pragma once
// The surface model in memory with its bilinear sampler, and the measures of a
// map on it: samples along the measured lines and at every spot height, each
// with the height difference (model minus map), the slopes and the curvature
// of the model there.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "pg/mapupdate/layer_survey.h"
#include "pg/mapupdate/map_drawing.h"

namespace lumetra::mapupdate {

struct MapMeasure {
  double x = 0, y = 0;
  double mapZ = 0;
  double dz = 0;  // model minus map
  double gx = 0, gy = 0;
  double curv = 0;
  int cls = 0;      // 0 contour, 1 spot height, 2 line on the ground
  int feature = 0;  // 1-based number of the sampled entity
  double weight = 1;
};

struct DsmGrid {
  std::vector<float> values;  // from the top row
  int width = 0, height = 0;
  double originX = 0, originY = 0;
  double pixelWidth = 1, pixelHeight = -1;
  double noData = -1e30;
  bool hasNoData = false;

  bool Sample(double x, double y, double* z) const;
};

bool LoadDsmGrid(DsmGrid& grid, const std::string& path);

struct SamplingOptions {
  double step = 0;
  double correlationLength = 0;
  double gradientStep = 5;
  double ringRadius = 5;
  double raisedThreshold = 1;
  double bendAngle = 60;
  std::function<void(int, int)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

struct SamplingStats {
  int32_t candidates = 0, outsideModel = 0, raised = 0, bends = 0, measured = 0, features = 0;
};

using HeightSampler = std::function<bool(double, double, double*)>;

std::vector<MapMeasure> SampleMapMeasures(const std::vector<MapEntity>& entities, const LayerSurvey& survey,
                                          const HeightSampler& sampler, const SamplingOptions& options,
                                          SamplingStats* stats);

}  // namespace lumetra::mapupdate
