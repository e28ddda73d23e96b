#pragma once
// The check of the path by which the stereo view shows the drawing: the
// engine draws a line through the host's eye projection of a synthetic frame
// pair into an off-screen picture, which must show it where the exact
// projection puts it.
#include <cstdint>
#include <vector>

namespace lumetra {
class AppShell;
}

namespace lumetra::selftest {

// Measures both eyes on the line (100, 100, 5) - (300, 180, 5) of the open
// drawing; logs its lines under "[smoke-cad]" and returns whether it passed.
// It leaves the engine without a host eye projection.
bool CadEyeSyntheticPairCheck(AppShell& shell);

// The line of one baked eye (800 x 600 RGBA, rows bottom-up as the texture
// holds them, drawn where alpha is not 0) measured column by column against
// its exact course from (xs, ys) to (xe, ye), output pixels with y down, and
// against the course between its pixel-snapped ends.
struct CadEyeLineMeasure {
  int columns = 0, measured = 0, missing = 0, crossed = 0;
  double sum = 0, largest = 0, largestSnapped = 0;
};
CadEyeLineMeasure MeasureCadEyeLine(const std::vector<uint8_t>& pixels, double xs, double ys, double xe, double ye);
// Most columns measured, few crossed, within half a pixel of the snapped
// course and a pixel of the exact one, a third of a pixel on average.
bool CadEyeLinePasses(const CadEyeLineMeasure& m);

}  // namespace lumetra::selftest
