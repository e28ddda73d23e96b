#pragma once
// The true orthophoto of a dense layer: the block's images draped over the
// surface model, one 8-bit RGB GeoTIFF in the surface model's coordinate
// system (JPEG in 512 x 512 tiles, an internal mask of the coloured pixels,
// overviews, the suite's stamp). Tiles go through a cache beside the output,
// so a stopped run resumes where it was.
#include <atomic>
#include <filesystem>
#include <functional>

#include "pg/photo_block.h"
#include "tools/densor/dense_report.h"
#include "tools/densor/options.h"
#include "tools/densor/ortho/mosaic_surface.h"

namespace lumetra::dense {

using OrthoResult = OrthoReport;
using OrthoProgress = std::function<void(int done, int total, const char* text)>;

OrthoResult BuildOrthophoto(const pg::PhotoBlock& block, const std::filesystem::path& dsmPath,
                            const std::filesystem::path& orthoPath, const OrthoOptions& options,
                            const OrthoProgress& progress, std::atomic<bool>* cancel);

// The output pixel for the options' pixel size (see OrthoOptions::pixel) over
// the valid bounding box of a surface (columns and rows inclusive).
double ChooseOrthoPixel(const pg::PhotoBlock& block, const std::vector<float>& heights, float nodata,
                        double cellSize, int minColumn, int maxColumn, int minRow, int maxRow,
                        const OrthoOptions& options);

// The overview factors of a width x height orthophoto.
std::vector<int> OrthoOverviewFactors(int width, int height);

// A square byte mask of side s with every pixel within r of a set pixel set.
std::vector<uint8_t> DilateMask(const std::vector<uint8_t>& mask, int s, int r);

}  // namespace lumetra::dense
