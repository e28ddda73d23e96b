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

// A surface model read whole for a file tool: band 1 as floats, with the
// file's geotransform, projection and the band's declared nodata value.
struct ToolDsm {
  int width = 0, height = 0;
  double transform[6] = {0, 1, 0, 0, 0, -1};
  std::string projection;
  std::vector<float> heights;
  bool hasNodata = false;
  float nodata = 0;  // the band's declared value, when hasNodata
};

// How a file tool reads a surface model: for a surface pass the cell size
// must be a positive number and the empty cells become -9999; the comparison
// takes the heights as stored and judges them with the band's own nodata.
enum class ToolRead { ForPass, AsStored };

// Opens a raster of a file tool read-only; prints "FAIL cannot open <path>"
// (when log is given) and returns null when it does not open.
GDALDatasetH OpenToolRaster(const std::string& path, std::FILE* log);

// Reads band 1 of an opened surface model whole. Prints "FAIL <path>: the
// cell size <size> is not a positive number" (ForPass only) or "FAIL read"
// (when log is given) and returns false when it cannot be used. The dataset
// stays open.
bool ReadToolDsm(GDALDatasetH ds, const std::string& path, ToolRead how, ToolDsm& dsm, std::FILE* log);

// Opens and reads a surface model for a surface pass, with the messages of
// OpenToolRaster and ReadToolDsm above.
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
