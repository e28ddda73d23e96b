#pragma once
// Square-window statistics of a surface grid (row-major, width x height):
// running window minima, window sums from a summed-area table, and how far a
// window's heights depart from their best plane.
#include <cstddef>
#include <vector>

namespace lumetra::dense {

// Line buffers of the running window extremes, kept across lines.
struct WindowScratch {
  std::vector<float> b, g, h, t;
};

// Each of the n values at line[0], line[stride], ... becomes the minimum
// (takeMax: the maximum) of the values within r positions of it along the
// line, the window cut at both ends. Forward and backward running extremes
// over blocks of 2r + 1 values (van Herk / Gil-Werman): a fixed number of
// comparisons per value whatever r; on a tie or an unordered comparison the
// earlier value stays.
void WindowExtremum(float* line, int n, size_t stride, int r, bool takeMax, WindowScratch& scratch);
inline void WindowMinimum(float* line, int n, size_t stride, int r, WindowScratch& scratch) {
  WindowExtremum(line, n, stride, r, false, scratch);
}

// Summed-area table over (width + 1) x (height + 1) doubles: Sum gives the
// total of a rectangle of cells, clipped to the grid, in four reads.
struct BoxSums {
  int width = 0, height = 0;
  std::vector<double> sums;

  template <typename ValueOf>
  BoxSums(int w, int h, ValueOf value) : width(w), height(h), sums(static_cast<size_t>(w + 1) * (h + 1), 0.0) {
    for (int y = 0; y < h; ++y) {
      double row = 0;
      for (int x = 0; x < w; ++x) {
        row += value(static_cast<size_t>(y) * w + x);
        sums[Index(x + 1, y + 1)] = sums[Index(x + 1, y)] + row;
      }
    }
  }
  size_t Index(int x, int y) const { return static_cast<size_t>(y) * (width + 1) + x; }
  // Sum over columns x0..x1 and rows y0..y1, clipped to the grid.
  double Sum(int x0, int y0, int x1, int y1) const;
  // Sum over the square of radius r around (x, y), clipped to the grid.
  double Around(int x, int y, int r) const { return Sum(x - r, y - r, x + r, y + r); }
};

// Root-mean-square departure of the valid heights (not equal to empty) of the
// window of radius r around (x, y) from their least-squares plane; 1e9 with
// fewer than 6 of them; the plain spread when they lie on one line.
double PlaneResidual(const std::vector<float>& heights, int width, int height, float empty, int x, int y, int r);

}  // namespace lumetra::dense
