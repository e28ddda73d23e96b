/*
 * Chooses the pyramid level for a surface model from the map's own figures, and reads the progress
 * lines of the program that builds it. ChooseDsmLevel reads and surveys the drawing, averages its
 * heights and hands the result to DsmLevelFor, which compares pixel size with drawing tolerance.
 */
#include "pg/mapupdate/map_dsm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pg/mapupdate/layer_survey.h"
#include "pg/mapupdate/map_drawing.h"

namespace lumetra::mapupdate {

int DsmLevelFor(int scale, double meanHeight, bool hasHeights, double centreHeight, double focalPx) {
  if (!hasHeights || !(centreHeight > 0) || !(focalPx > 0)) return 3;
  const double g = (centreHeight - meanHeight) / focalPx;  // ground size of one full-resolution pixel
  if (!(g > 0)) return 3;
  // 0.2 mm at the map's scale, never below half a metre.
  const double t = std::max((scale > 0 ? scale : 5000) * 0.0002, 0.5);
  const double level = std::ceil(std::log2(t / g));
  return static_cast<int>(std::clamp(level, 0.0, 5.0));
}

int ChooseDsmLevel(const std::string& mapDxf, double centreHeight, double focalPx) {
  const MapDrawing drawing = ReadMapDxf(mapDxf);
  const LayerSurvey survey = SurveyMapLayers(drawing);
  double sum = 0;
  size_t n = 0;
  // A vertex at exactly z = 0 counts as having no height, so a two-dimensional map leaves n at 0
  // and gets level 3.
  for (const MapEntity& e : drawing.entities)
    for (const MapPoint& p : e.points)
      if (p.z != 0) sum += p.z, ++n;
  return DsmLevelFor(survey.scale, n ? sum / n : 0, n > 0, centreHeight, focalPx);
}

bool ParseProgressLine(const std::string& line, float* fraction) {
  char key[32];
  int done = 0, total = 0;
  if (std::sscanf(line.c_str(), "PROGRESS %31s %d %d", key, &done, &total) != 3 || total <= 0) return false;
  *fraction = static_cast<float>(done) / static_cast<float>(total);
  return true;
}

}  // namespace lumetra::mapupdate
