// Rolling-shutter images: the mapping between the ideal image (distortion-free
// global shutter at the pose, mid-readout) and the source image, with a coarse
// inverse-depth grid per image from the tie points.
//
// Camera-frame points here are x right, y down, z forward: a normalised point
// (x, y) at depth d is (x d, y d, d). A source row exposes at readout time
// b = row / heightPx - 0.5; at time b a point P of the pose frame is seen at
// Rot(b rsRotation) (P - b rsTranslation). The mappings allocate nothing.
// PhotoBlock::BuildInverseDepthGrids is declared in photo_block.h.
#pragma once

#include <optional>

#include "pg/photo_block.h"

namespace lumetra::pg {

// Depth (m) at an ideal pixel, bilinear in the inverse depths of the cell
// centres (clamped at the border); empty without a usable grid.
std::optional<double> DepthFromGrid(const BlockImage& image, int widthPx, int heightPx, Vec2 idealPixel);

// Source pixel of a camera-frame point, the readout time found by iteration
// (at most 8 projections); empty behind the camera.
std::optional<Vec2> ProjectRollingShutter(const FrameCamera& camera, const BlockImage& image,
                                          Vec3 cameraPoint, bool withDistortion);

// Ideal pixel -> source pixel (depth from the grid, 1e9 m without one).
std::optional<Vec2> IdealToSourcePixel(const FrameCamera& camera, const BlockImage& image, Vec2 idealPixel);

// Largest distance (px) between IdealToSourceRows and IdealToSourcePixel.
inline constexpr double kIdealToSourceTolerancePx = 0.01;

// IdealToSourcePixel of the pixel centres (j + 0.5, y + 0.5) of `rows` rows from
// firstRow, `width` each, row by row into sx, sy (NaN where there is none). The
// model is evaluated on a grid of nodes every few pixels and interpolated
// bilinearly between them; a cell whose interpolation misses the model by more
// than a quarter of kIdealToSourceTolerancePx at its centre or at the middle of
// an edge, or that lacks a node, is evaluated at every pixel. Allocates the grid.
void IdealToSourceRows(const FrameCamera& camera, const BlockImage& image, int firstRow, int rows,
                       int width, double* sx, double* sy);

// Receives the positions of IdealToSourceRows piece by piece, rows counted from
// firstRow: Run for the pixels x0 .. x1 - 1 of a row whose positions are
// start + (x - x0) * step, Pixel for one evaluated on its own (NaN where there
// is none). Every pixel of the rows is handed over exactly once.
class IdealToSourceSink {
 public:
  virtual ~IdealToSourceSink() = default;
  virtual void Run(int row, int x0, int x1, Vec2 start, Vec2 step) = 0;
  virtual void Pixel(int row, int x, Vec2 p) = 0;
};

// IdealToSourceRows into a sink instead of arrays.
void IdealToSourceRows(const FrameCamera& camera, const BlockImage& image, int firstRow, int rows,
                       int width, IdealToSourceSink& sink);

// Source pixel -> ideal pixel (at most 20 fixed-point steps to 1e-4 px).
std::optional<Vec2> SourceToIdealPixel(const FrameCamera& camera, const BlockImage& image, Vec2 sourcePixel);

}  // namespace lumetra::pg
