#pragma once
// The map to be updated as the map update sees it: the points, lines and
// polylines of a text DXF with their layers and heights, read from the
// ENTITIES section only; and the corrected map written back as a minimal
// release-12 DXF (geometry and layer names only).
#include <string>
#include <vector>

namespace lumetra::mapupdate {

struct MapPoint {
  double x = 0, y = 0, z = 0;
};

struct MapEntity {
  std::string layer;
  std::string kind;  // "LINE", "POINT", "LWPOLYLINE" or "POLYLINE"
  std::vector<MapPoint> points;
  bool closed = false;
};

struct MapDrawing {
  std::vector<MapEntity> entities;
  int32_t skipped = 0;
  std::string error;  // empty on success
};

MapDrawing ReadMapDxf(const std::string& path);
bool WriteCorrectedMapDxf(const std::string& path, const MapDrawing& drawing, std::string* error = nullptr);

}  // namespace lumetra::mapupdate
