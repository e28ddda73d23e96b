#pragma once
// The shapes of the overlay renderer as pixel points (origin bottom-left),
// before they become clip-space vertices.
#include <vector>

struct OverlayPoint {
  float x, y;
};

// Two triangles; none when width <= 0 or the segment is shorter than 0.0001.
std::vector<OverlayPoint> ThickLinePoints(float x0, float y0, float x1, float y1, float width);

// A disc as 48 triangles, or a ring as a closed strip of 98 points; radius
// at least 1, sx and sy of 0 or less count as 1. Empty when radius <= 0.
std::vector<OverlayPoint> DiscPoints(float cx, float cy, float radius, float lineWidth, bool ring, float sx, float sy);

// Triangles of the text's strokes, two per stroke; empty for a null text or a
// size of 1 or less.
std::vector<OverlayPoint> StrokeTextPoints(float x, float y, float size, float sx, float sy, float thickness,
                                           const char* text);

// The pen advance over the text (StrokeTextWidth).
float StrokeTextAdvance(float size, float sx, const char* text);
