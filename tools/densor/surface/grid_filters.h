#pragma once
// Numeric helpers on float grids (row-major, width x height) shared by the
// roof code: square minimum/maximum filters, a mean that skips non-finite
// cells, the exact squared Euclidean distance transform, a least-squares
// plane and a dense linear solver. None keeps state between calls.
#include <cstdint>
#include <vector>

namespace lumetra::dense {

// Every cell becomes the maximum (takeMax) or minimum of the square of radius
// r around it, clipped to the grid; rows first, then columns.
void MinMaxFilter(std::vector<float>& grid, int width, int height, int radius, bool takeMax);

// The same square filter given as an odd window length w (radius w / 2),
// computed block-wise from forward and backward running extremes.
void MinMaxFilterRows(std::vector<float>& grid, int width, int height, int window, bool takeMax);
void MinMaxFilterColumns(std::vector<float>& grid, int width, int height, int window, bool takeMax);
void MinMaxFilterWindow(std::vector<float>& grid, int width, int height, int window, bool takeMax);

// Mean of the finite cells of the window (window / 2 either side) around each
// cell; NaN where the window holds none.
std::vector<float> BoxMeanFinite(const std::vector<float>& grid, int width, int height, int window);

// Lower envelope of parabolas: f(k) becomes min over q of (k - q)^2 + f(q).
void DistanceTransform1D(float infinity, float* values, int count);

// Squared distance in cells from every cell to the nearest set mask cell
// (about 1e20 when none is set).
std::vector<float>& SquaredDistanceTransform(std::vector<float>& out, const std::vector<uint8_t>& mask, int width,
                                             int height);

struct PlaneSums {
  double xx = 0, xy = 0, x = 0, yy = 0, y = 0, n = 0, xz = 0, yz = 0, z = 0;
  void Add(double px, double py, double pz) {
    xx += px * px, xy += px * py, x += px, yy += py * py, y += py, n += 1, xz += px * pz, yz += py * pz, z += pz;
  }
  // Cramer's rule on the normal equations; false when the determinant is below 1e-12.
  bool Solve(double plane[3]) const;
};

// Least-squares plane z = a x + b y + c through the points whose mask byte is
// set (all when mask is null); false with fewer than 3 points or no solution.
bool FitPlane(const std::vector<double>& xs, const std::vector<double>& ys, const std::vector<double>& zs,
              const std::vector<uint8_t>* mask, double plane[3]);

// Gaussian elimination with partial pivoting on n x n row-major A and b;
// false (solution untouched) when a pivot is below 1e-12.
bool SolveLinearSystem(std::vector<double> matrix, std::vector<double> rhs, int n, std::vector<double>& solution);

}  // namespace lumetra::dense
