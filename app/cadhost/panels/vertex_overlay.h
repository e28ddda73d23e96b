#pragma once
// The vertices of the selected line or polyline drawn over a view of the
// drawing while the vertices window is open (numbered markers, the current
// vertex, the marked ones, direction arrows), and picking a vertex by clicking
// near its marker. The application holds the state and reads the selection.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/cadhost/panels/cad_host_records.h"

struct ImDrawList;

// A drawing point to a screen point of one view; false when not visible there.
using VertexProjection = std::function<bool(const std::array<double, 3>& point, float& x, float& y)>;

struct CadVertexState {
  bool windowOpen = false;
  int currentVertex = -1;
  uint32_t currentEntity = 0;
  CadVertexMarks marks;
  VertexProjection lastProjection;
};

struct ScreenVertex {
  float x = 0, y = 0;
  bool visible = false;
};

std::vector<ScreenVertex> ProjectVertices(const CadEntityInspectInfo& info, const VertexProjection& projection);

// One direction arrow: tip and the two base corners.
struct VertexArrow {
  float tipX, tipY, ax, ay, bx, by;
};
// On every segment (and the closing one of a closed entity) with both ends
// visible and at least 36 px long on the screen.
std::vector<VertexArrow> VertexArrows(const std::vector<ScreenVertex>& points, bool closed);

// The visible vertex nearest the mouse within 12 px (the later one on a tie); -1 when none.
int NearestVertex(const std::vector<ScreenVertex>& points, float mouseX, float mouseY);

// Makes the vertex current; Ctrl on the marked entity toggles it in the marked
// list, otherwise the list holds only it. Logs the pick.
void ApplyVertexPick(CadVertexState& state, uint32_t entityId, int index, bool ctrl);

// Draws the markers and arrows of the read-out into the view's rectangle.
void DrawVertexOverlay(ImDrawList* drawList, float originX, float originY, float width, float height,
                       const VertexProjection& projection, CadVertexState& state, const CadEntityInspectInfo& info);

// A click in a view: true when a vertex was picked (the caller has checked
// that no engine tool runs and a drawing is open).
bool PickVertex(float mouseX, float mouseY, bool ctrl, const VertexProjection& projection, CadVertexState& state,
                const CadEntityInspectInfo& info);

// Opens the vertices window; the status text for the operator (the log line is written).
std::string OpenVertexEditor(CadVertexState& state, const CadEntityInspectInfo& info);
