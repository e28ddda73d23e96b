// Least-squares refinement of a correlation parallax: the left window stays
// fixed and a patch of the right image is warped onto it by an affine map
// with a linear brightness change (gain r1, offset r0), by Gauss-Newton steps
// on the weighted squared grey differences.
//
// Unknowns (a0 .. a5, r0, r1): window position (j, i), both -d .. d from the
// window centre, goes to patch position (e + a0 + a1 j + a2 i,
// e + a3 + a4 j + a5 i), e being the patch centre; left ~ r1 right + r0. a0 is
// the shift along the epipolar line (refined parallax = start - a0), a3 the
// shift across it.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::pg {
struct StereoPair;
}

namespace lumetra::imagestereo {

class EpipolarSampler;

struct LsmOptions {
  int maxIterations = 20;    // <= 0: none (never converges)
  double convergence = 0.01;  // both shift increments below this, pixels
  double maxShift = 1.5;      // along the line, pixels; also widens the patch
  double minScale = 0.5;      // clamped to 0.2 .. 1; scales stay in minScale .. 1 / minScale
  bool weighted = true;       // Gaussian weights (sigma = window / 4)
};

struct LsmResult {
  bool ok = false;      // converged
  double parallax = 0;  // refined, level-0 pixels (the start until converged)
  double shift = 0;     // refined - start
  double shiftY = 0;    // across the line
  double sigma = 0;     // standard deviation of the shift along the line
  double ncc = -1;      // left window against the warped right patch
  double scale = 1;     // along the line
  double rmsResidual = 0;
  int iterations = 0;
};

// False only when an image read fails; otherwise true with result.ok telling
// whether the refinement converged. window: the correlation window side
// (made odd, at least 5).
bool RefineParallax(const pg::StereoPair& pair, EpipolarSampler& left, EpipolarSampler& right,
                    pg::Vec2 point, double parallax, int window, const LsmOptions& options,
                    LsmResult& result, std::string* error = nullptr);

// Central differences of a raster; the outermost rows and columns are NaN.
struct ImageGradientRasters {
  std::vector<float> gx;
  std::vector<float> gy;
};
ImageGradientRasters ImageGradients(std::span<const float> raster, int width, int height);

using Matrix8 = std::array<std::array<double, 8>, 8>;
// Gauss-Jordan with partial pivoting; false when a pivot is at most 1e-12.
bool InvertMatrix8(const Matrix8& matrix, Matrix8& inverse);

// -1 for lengths that differ or are below 2, or a flat vector.
double PearsonCorrelation(std::span<const double> a, std::span<const double> b);

}  // namespace lumetra::imagestereo
