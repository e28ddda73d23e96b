// The planar predicates that hit tests, clipping and picking share. They work
// on x and y of display points; coordinates are compared for equality exactly.
// A rectangle is left, top, right, bottom (y up: bottom < top).
#pragma once

#include "db/vd_base.h"

// The point Q of segment A-B nearest to P: -1 before A (Q = A), 1 beyond B
// (Q = B), else 0 with Q's x and y on the segment and its z left as it was. A
// zero-length segment is taken 1e-6 long in x. The x-y distance |Q - P| when asked.
int vdNearestOnSegment(const MPOINT& a, const MPOINT& b, const MPOINT& p, MPOINT* q, double* dist = nullptr);
// The counter-clockwise angle at c from the direction of a to that of e, 0..2 pi.
double vdSweepAngle(const MPOINT& a, const MPOINT& c, const MPOINT& e);
// The parameter t along A->B of the crossing with the line C-D: 2; parallel
// lines give 1 when A lies off C-D and 0 when the segments are collinear.
int vdSegmentLineParam(const MPOINT& a, const MPOINT& b, const MPOINT& c, const MPOINT& d, double* t);
// P against the line A->B: 0 left, 1 right; on it: 3 before A, 2 beyond B, 5 at
// A, 6 at B, 4 strictly between.
int vdPointSideOfLine(const MPOINT& p, const MPOINT& a, const MPOINT& b);
// Crossing rule over the edges (the last vertex joins the first): 0 outside, 1
// inside, 2 on a non-horizontal edge. Horizontal edges never count, and an edge
// holds its lower end only, so a point on a bottom edge is inside and one on a
// top edge outside. Fewer than 3 points give 0.
int vdPointInOutline(const MPOINT* pts, int n, double x, double y);
// Every point of the list but the last inside or on the polygon, and no
// segment of the list crossing it; a polygon of fewer than 4 points or a list
// of fewer than 2 gives 0.
int vdPolylineInsidePolygon(const MPOINT* poly, int n, const MPOINT* list, int m);
int vdSegmentInsidePolygon(const MPOINT* poly, int n, const MPOINT& a, const MPOINT& b);
// Some edge between consecutive points of the list (not closed) meets A-B:
// crossing with both parameters in [-1e-8, 1.00000001], or collinear sharing an
// end point (an edge equal to A->B does not count).
int vdPolygonCrossesSegment(const MPOINT* list, int n, const MPOINT& a, const MPOINT& b);
// Some segment of list 2 meets an edge of list 1 by the rule above.
int vdPolylinesCross(const MPOINT* list1, int n1, const MPOINT* list2, int n2);
// 1 strictly inside, 2 on a border line or its extension, 0 otherwise.
int vdRectClassifyPoint(const double rect[4], const MPOINT& p);
// A horizontal or vertical segment: it runs through the open rectangle. A
// slanted one: it runs through the open rectangle from an end strictly outside
// (it passes across a border, or through two corners); one wholly inside or on
// the border gives 0, and so does one that only touches the border.
int vdSegmentCrossesRect(const double rect[4], const MPOINT& a, const MPOINT& b);
