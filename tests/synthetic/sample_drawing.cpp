/*
 * Draws a zigzag road polyline and one spot height on the synthetic terrain, saves them through
 * the CAD engine, then writes a JSON text beside the drawing that gives each entity its code and
 * values. The JSON is keyed by the ids the engine assigned, so these are read after both entities
 * exist and before the drawing is deleted. The features file is attempted only once the drawing
 * has been saved; if it fails, the drawing stays on disk although the result is false.
 */
#include "sample_drawing.h"

#include <drafcore.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "base/atomic_file.h"

namespace lumetra::synthetic {

namespace fs = std::filesystem;

namespace {

// Three decimals, so 101.25 becomes "101.250"; snprintf cuts text beyond 31 characters instead of
// overrunning the buffer.
std::string Fixed(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

}  // namespace

bool WriteSampleDrawing(const SyntheticProject& project, const fs::path& drawing, std::string* error) {
  const auto& images = project.block.images;
  if (images.size() < 2) {
    if (error) *error = "the sample drawing needs two images";
    return false;
  }
  std::error_code ec;
  fs::create_directories(drawing.parent_path(), ec);
  CadDwg dwg = CadCreate(0);
  if (!dwg) {
    if (error) *error = "the CAD engine made no drawing";
    return false;
  }
  const auto& terrain = project.terrain;
  // The road: along the strip, a little beside the image centres.
  const double x0 = images.front().pose.center.x, x1 = images.back().pose.center.x;
  const double y = (images.front().pose.center.y + images.back().pose.center.y) / 2 + 6;
  CadLayer road = CadAddLayer(dwg, "ROAD", 1, 0, 0);
  CadLayer spot = CadAddLayer(dwg, "SPOT", 3, 0, 0);
  CadSetCurLayer(dwg, road);
  const int vertices = 6;
  for (int i = 0; i < vertices; ++i) {
    // The product with i is already a double, so no integer division occurs: i = 0 gives x0, i = 5
    // gives x1, and the others fall on the fifths between.
    const double x = x0 + (x1 - x0) * i / (vertices - 1);
    const double yy = y + 3 * ((i % 2) ? 1 : -1);
    CadAddVertex(x, yy, terrain.Height(x, yy), 0);
  }
  CadEnt line = CadAddPolyline(dwg, 0, 0);
  // The spot height: the middle of the first pair.
  const double sx = (images[0].pose.center.x + images[1].pose.center.x) / 2;
  const double sy = (images[0].pose.center.y + images[1].pose.center.y) / 2 - 4;
  const double sz = terrain.Height(sx, sy);
  CadSetCurLayer(dwg, spot);
  CadEnt point = CadAddPoint(dwg, sx, sy, sz);
  CadSetCurLayerByName(dwg, "0");
  // The short circuit skips the save when either entity is missing, so a drawing with only one of
  // them is never written.
  const bool saved = line && point && CadFileSaveAs(dwg, nullptr, drawing.string().c_str()) != 0;
  const uint32_t lineId = line ? CadEntityGetID(line) : 0, pointId = point ? CadEntityGetID(point) : 0;
  CadDelete(dwg);
  if (!saved) {
    if (error) *error = "the CAD engine did not write " + drawing.string();
    return false;
  }
  // The feature store's file, as the program writes it.
  const std::string text = "{\n \"entities\": {\n  \"" + std::to_string(lineId) +
                           "\": {\n   \"code\": \"ROAD\",\n   \"values\": [[\"surface\", \"asphalt\"]]\n  },\n  \"" +
                           std::to_string(pointId) + "\": {\n   \"code\": \"SPOT\",\n   \"values\": [[\"height\", \"" +
                           Fixed(sz) + "\"]]\n  }\n },\n \"format\": \"lumetra-feature-store\",\n \"library\": \"\",\n" +
                           " \"version\": 1\n}\n";
  fs::path features = drawing;
  // Appends to the whole name and keeps the extension: plan.dwg gives plan.dwg.features.json.
  features += ".features.json";
  if (!base::WriteFileAtomic(features, text)) {
    if (error) *error = "cannot write " + features.string();
    return false;
  }
  return true;
}

}  // namespace lumetra::synthetic
