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

// densor --hole-fill-files dsm mask out; the exit code.
int HoleFillFiles(const std::string& dsm, const std::string& mask, const std::string& out, std::FILE* log);

}  // namespace lumetra::dense
