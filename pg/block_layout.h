// Block layout analysis: the PhotoBlock members NadirCosine, StripsAlongCameraY,
// TypicalBase, StripLabels and ScreenAxis (declared in photo_block.h).
//
// An image is usable here when it is enabled, has a prepared stereo image and
// a camera index >= 0. Its heading is the plan direction of its camera x axis;
// two headings are alike within 30 degrees.
//  - NadirCosine: 0.94 for a block mixing oblique images with at least a fifth
//    of nadir ones, else 0.7; images with |R33| not above it are left out of
//    the pair choice.
//  - StripsAlongCameraY: the nearest like-headed neighbours lie mostly across
//    the camera x axis.
//  - TypicalBase: median forward step along the strip axis, metres; 0 if none.
//  - StripLabels: strip number per image (-1 for images that are not usable).
//  - ScreenAxis: main plan direction of neighbouring images, snapped to east
//    within snapDeg degrees.
#pragma once

#include "pg/photo_block.h"

namespace lumetra::pg {

// Heading of a camera x axis in plan, atan2(R21, R11), radians.
double ImageHeading(const Mat3& rotation);
// Plan direction of the strips in an image: its camera x axis (R11, R21), or
// its camera y axis (R12, R22) when the strips run along camera y.
inline Vec2 StripAxis(const Mat3& r, bool alongCameraY) {
  return alongCameraY ? Vec2{r.m[0][1], r.m[1][1]} : Vec2{r.m[0][0], r.m[1][0]};
}
// Plan position of an image's projection centre.
inline Vec2 PlanCentre(const BlockImage& image) { return {image.pose.center.x, image.pose.center.y}; }

// The difference b - a of two headings, degrees, in [0, 360).
double HeadingDifferenceDeg(double a, double b);
// Difference below 30 or above 330 degrees.
bool HeadingsAlike(double a, double b);

}  // namespace lumetra::pg
