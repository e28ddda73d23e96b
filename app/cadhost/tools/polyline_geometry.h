#pragma once
// Vertex-list geometry of the polyline operations and the vertex heights. Each
// routine takes a point list with its closed flag (the first vertex is not
// repeated at the end) and returns a new list; none touches the drawing.
// "useZ" selects space distances, otherwise distances are in plan.
#include <cstdint>
#include <string>
#include <vector>

#include "app/cadhost/tools/tool_types.h"

namespace lumetra::cadtools::geom {

// New vertices along every side: 'count' per side, or by plan interval (each side
// cut into ceil(length / interval) equal parts); at most 10000 per side. With
// interpolateZ a new vertex lies on the side's grade, else at its start height.
std::vector<Point3> DensifyPath(const std::vector<Point3>& points, bool closed, bool byCount, double interval,
                                int count, bool interpolateZ);
// Chaikin corner cutting, 'iterations' passes; keepEnds holds an open list's ends.
std::vector<Point3> SmoothPath(const std::vector<Point3>& points, bool closed, int iterations, bool keepEnds);
std::vector<Point3> SimplifyDouglasPeucker(const std::vector<Point3>& points, bool closed, double tolerance, bool useZ);
// Removes the vertex of smallest effective area below tolerance² while any is.
std::vector<Point3> SimplifyVisvalingam(const std::vector<Point3>& points, bool closed, double tolerance, bool useZ);
// Keeps vertices at least 'tolerance' from the last kept one.
std::vector<Point3> SimplifyMinDistance(const std::vector<Point3>& points, bool closed, double tolerance, bool useZ);
// Drops vertices within 'tolerance' (inclusive) of the last kept one; an open
// list keeps its true last vertex.
std::vector<Point3> DedupePath(const std::vector<Point3>& points, bool closed, double tolerance, bool useZ);
// Douglas-Peucker marking of the stretch first..last into keep (one flag per vertex).
void MarkDouglasPeucker(const std::vector<Point3>& points, size_t first, size_t last, double tolerance, bool useZ,
                        std::vector<uint8_t>& keep);
std::vector<Point3> KeepMarked(const std::vector<Point3>& points, const std::vector<uint8_t>& keep);

// The contour level of a line's mean height: mode "DOWN", "UP", else nearest
// (halves away from zero); maxDeviation is the largest |z - level|.
double ContourLevel(const std::vector<Point3>& points, double interval, const std::string& mode, double& maxDeviation);
// New heights of an open list of more than 2 vertices on a straight grade
// between its ends (by plan distance, or by vertex count); NaN = keep.
std::vector<double> InterpolateHeights(const std::vector<Point3>& points, bool closed, bool byCount);

}  // namespace lumetra::cadtools::geom
