#pragma once
// The actions of the vertices window on the selected line or polyline: the
// current and marked vertices, elevations (set, shift, interpolate), deletion,
// insertion, writing and the coordinate list. Every change goes through the
// entity-edit host. User-interface thread only.
#include <string>
#include <vector>

#include "app/cadhost/panels/cad_host_records.h"

namespace qv3d::ui {

// The engine command that reverses a line's direction.
constexpr int kReverseDirectionCommand = 5061;

// Keeps the application's current vertex valid for the read-out: another
// entity resets it; the picked vertex wins when preferPicked (or when none is
// current); out of range falls back to 0 (-1 without vertices).
int TrackCurrentVertex(int* currentVertex, unsigned long* entityId, const CadEntityInspectInfo& info,
                       bool preferPicked);

// The marked vertices of the entity within 0..n-1, ascending.
std::vector<int> SelectedVertices(const CadEntityEditHost& host, const CadEntityInspectInfo& info);
// True when vertex i is in a list made by SelectedVertices.
bool IsVertexSelected(const std::vector<int>& selected, int i);
// The marked vertices, or the current one alone when none is marked and it is in range.
std::vector<int> TargetVertices(const CadEntityEditHost& host, const CadEntityInspectInfo& info, int current);

struct VertexMeasures {
  double planLength = 0, length3d = 0, zMin = 0, zMax = 0, planArea = 0;
};
VertexMeasures MeasureVertices(const CadEntityInspectInfo& info, bool closed);

enum class VertexZOp { Set = 0, Shift = 1, Interpolate = 2 };
bool ApplyVertexZ(const CadEntityEditHost& host, const CadEntityInspectInfo& info, std::vector<int> indices,
                  VertexZOp op, double value);
bool WriteVertices(const CadEntityEditHost& host, const CadEntityInspectInfo& info,
                   const std::vector<std::array<double, 3>>& vertices, const char* undoLabel);
bool DeleteVertices(const CadEntityEditHost& host, const CadEntityInspectInfo& info, std::vector<int> indices);
bool InsertVertexAfter(const CadEntityEditHost& host, const CadEntityInspectInfo& info, int current);
// "N;X;Y;Z" then one line per listed vertex (all when the list is empty).
std::string VertexCoordinatesText(const CadEntityInspectInfo& info, const std::vector<int>& selected);
// The coordinate list to the clipboard, said on the status line.
void CopyVertexCoordinates(const CadEntityEditHost& host, const CadEntityInspectInfo& info);
// The indices 0..n-1 that the selection (ascending, as SelectedVertices gives it) does not hold.
std::vector<int> InvertedVertices(int n, const std::vector<int>& selected);
// Vertex c moved to the typed point.
bool MoveCurrentVertex(const CadEntityEditHost& host, const CadEntityInspectInfo& info, int c,
                       const std::array<double, 3>& point);
// The elevation of vertex c kept for a later paste.
void CopyVertexZ(const CadEntityEditHost& host, const CadEntityInspectInfo& info, int c);
// The line's direction reversed by the engine (the marks no longer apply).
bool ReverseVertexDirection(const CadEntityEditHost& host);
// The polyline opened or closed by the host; a refusal is logged and shown.
bool SetVerticesClosed(const CadEntityEditHost& host, bool closed);
// A click on the row of vertex i while c is current: Ctrl toggles its mark,
// Shift marks the range from c, else it is marked alone; i becomes current.
void ClickVertexRow(const CadEntityEditHost& host, const CadEntityInspectInfo& info, int i, int c, bool ctrl,
                    bool shift);

bool InspectIsClosed(const CadEntityInspectInfo& info);
bool InspectIsLine(const CadEntityInspectInfo& info);
bool InspectIsPolyline(const CadEntityInspectInfo& info);
std::vector<std::array<double, 3>> InspectVertices(const CadEntityInspectInfo& info);

}  // namespace qv3d::ui

namespace qv3d::ui {

// The next drawing of the vertices window takes the keyboard focus.
void FocusVerticesWindow();
// The whole vertices window; info null when nothing is selected.
void DrawVerticesWindow(const CadEntityEditHost& host, const CadEntityInspectInfo* info, bool* open, float x, float y,
                        bool positionValid);

}  // namespace qv3d::ui
