#pragma once
// What the layers of a map hold (contours, spot heights, lines on the ground,
// buildings, vegetation, water, no heights, other), which of them are measured,
// the contour interval and how the contour heights sit on it, the presumed
// scale and the a-priori precisions that follow from it.
#include <string>
#include <vector>

#include "pg/mapupdate/map_drawing.h"

namespace lumetra::mapupdate {

enum LayerRole : int32_t {
  Contours = 0,
  SpotHeights = 1,
  GroundLines = 2,
  Buildings = 3,
  Vegetation = 4,
  Water = 5,
  NoHeights = 6,
  Other = 7,
};

enum LevelHeights : int32_t { LevelsNone = 0, LevelsRound = 1, LevelsShifted = 2, LevelsScattered = 3 };

struct LayerInfo {
  std::string name;
  LayerRole role = Other;
  bool used = false;
  std::string reason;
  int entities = 0;
  int vertices = 0;
  double zMin = 0, zMax = 0;
  int flatEntities = 0;
  int levels = 0;
};

struct LayerSurvey {
  std::vector<LayerInfo> layers;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  int contourLines = 0;
  double contourInterval = 0;
  int contourLevels = 0;
  double intervalFit = 0;
  std::string indexLayer;
  double indexInterval = 0;
  LevelHeights levelHeights = LevelsNone;
  double levelOffset = 0;
  double levelSpread = 0;
  int scale = 0;
  std::string scaleBasis;
  double typicalSpacing = 0;
  double sigmaPlan = 1.0;
  double sigmaContour = 1.0;
  double sigmaSpot = 0.5;
};

LayerSurvey SurveyMapLayers(const MapDrawing& drawing);
LayerRole LayerRoleFromName(const std::string& name);
const char* LayerRoleName(int role);
double RegularHeightStep(const std::vector<double>& sortedHeights, double& fit);

}  // namespace lumetra::mapupdate
