#pragma once
// The read-out of one entity of the engine's drawing: identity, layer, colour,
// lineweight, a few named properties as display texts, and its vertices. The
// entity windows, the vertex overlay and the entity-edit host work from it.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "drafcore.h"

struct DrafcoreApi;

struct CadEntityInspectInfo {
  bool valid = false;
  int entityId = 0;
  std::string typeName;  // "Point", "Line", "Polyline", "Circle", "Arc", "Ellipse", "Text", "Entity (type N)"
  int color = 0;         // 0 ByBlock, 1-255 colours, 256 ByLayer
  std::string layer;
  int lineweight = -1;  // hundredths of a millimetre; -1 ByLayer
  std::vector<std::pair<std::string, std::string>> properties;  // name, display text
  std::vector<std::array<double, 3>> vertices;
  int pickedVertex = -1;  // -1: none

  void Reset() { *this = CadEntityInspectInfo(); }
};

// Added to every coordinate shown or stored, unless noOffset.
struct CadDisplayOffset {
  double x = 0, y = 0, z = 0;
  bool noOffset = true;
};

// "%.3f, %.3f, %.3f".
std::string FormatPoint3(double x, double y, double z);

// Reads one entity (identity, layer, properties; no vertices) into a reset
// record; false for a null or deleted entity or an engine without CadEntityGetType.
bool DescribeEntity(const DrafcoreApi& api, CadDwg drawing, const CadDisplayOffset& offset, CadEnt entity,
                    CadEntityInspectInfo& out);

// Reads the engine's pick entity, else the first selected one, with its
// vertices; the picked vertex is the requested index when in range, else the
// vertex nearest the window position (given when both are 0 or more) while
// grips are selected. False (out untouched) when nothing could be read.
bool DescribeSelectedEntity(const DrafcoreApi& api, CadDwg drawing, const CadDisplayOffset& offset,
                            CadEntityInspectInfo& out, int requestedVertex, int windowX, int windowY);
