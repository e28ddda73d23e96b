#pragma once
// The rasters of densor's file tools: one band written whole through GTiff
// with DEFLATE, the input's geotransform and projection, nodata -9999 on
// heights; and the tools' common reading of empty cells.
#include <gdal.h>

#include <cstdio>
#include <string>
#include <vector>

namespace lumetra::dense {

bool WriteToolRaster(const std::string& path, int width, int height, const double transform[6],
                     const std::string& projection, GDALDataType type, const void* data, bool nodata);

// NaN, the band's declared nodata and values below -10000 become -9999.
void NormaliseNodata(std::vector<float>& heights, GDALRasterBandH band);

// A surface model read whole for a file tool: band 1 as floats, empty cells
// normalised, with the file's geotransform and projection.
struct ToolDsm {
  int width = 0, height = 0;
  double transform[6] = {0, 1, 0, 0, 0, -1};
  std::string projection;
  std::vector<float> heights;
};

// Prints "FAIL cannot open <path>", "FAIL <path>: the cell size <size> is not
// a positive number" or "FAIL read" (when log is given) and returns false when
// the surface model cannot be opened, has no usable cell size, or cannot be
// read.
bool ReadToolDsm(const std::string& path, ToolDsm& dsm, std::FILE* log);

// True, with a "FAIL" line, when one of the outputs names one of the inputs
// (the same path or the same file): the tools never write a file they read.
bool OutputIsAnInput(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                     std::FILE* log);

// densor --hole-fill-files dsm mask out; the exit code.
int HoleFillFiles(const std::string& dsm, const std::string& mask, const std::string& out, std::FILE* log);

// densor --spike-files dsm out: needles emptied; the exit code.
int SpikeFiles(const std::string& dsm, const std::string& out, std::FILE* log);

// densor --straighten-files dsm out: building outlines straightened, the
// edges written to dsm_edges.bin beside out; the exit code.
int StraightenFiles(const std::string& dsm, const std::string& out, std::FILE* log);

// densor --compare-dsm ours reference: completeness and height differences
// of our surface model against the reference; the exit code.
int CompareDsm(const std::string& ours, const std::string& reference, std::FILE* log);

// densor --regularize-files dsm folder [cloud] [options]: the regularised
// surface model written as folder/dsm.tif; the exit code (2 on bad usage).
int RegularizeFiles(const std::vector<std::string>& args, std::FILE* log);

}  // namespace lumetra::dense
