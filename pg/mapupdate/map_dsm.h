#pragma once
// The surface model a map update builds when the project has none: the
// pyramid level at which a pixel on the ground reaches the map's drawing
// tolerance, and the progress lines of the program that builds it.
#include <string>

namespace lumetra::mapupdate {

// The level (0 to 5) from the map's mean height, the projection centres'
// height and the focal length in pixels; 3 when they do not tell.
int ChooseDsmLevel(const std::string& mapDxf, double centreHeight, double focalPx);
// The same from the figures themselves: scale denominator (0 when unknown),
// mean map height and whether any vertex had a height.
int DsmLevelFor(int scale, double meanHeight, bool hasHeights, double centreHeight, double focalPx);
// A line "PROGRESS <key> <done> <total> ..." with a total above 0: true with
// done / total.
bool ParseProgressLine(const std::string& line, float* fraction);

}  // namespace lumetra::mapupdate
