// densor --hole-fill-files: the hole filling run again on a saved surface
// model and its fill mask.
#include <gdal.h>
#include <cpl_string.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "base/read_file.h"
#include "tools/densor/surface/hole_fill.h"
#include "tools/densor/surface/tool_raster.h"

namespace lumetra::dense {

// Writes one band as a compressed GeoTIFF. data must hold width x height elements of the given
// type, because type describes both the file and the buffer.
bool WriteToolRaster(const std::string& path, int width, int height, const double transform[6],
                     const std::string& projection, GDALDataType type, const void* data, bool nodata) {
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  if (!driver) return false;
  // Clears earlier errors so that the check at the end sees just those of this write.
  CPLErrorReset();
  char** options = CSLSetNameValue(nullptr, "COMPRESS", "DEFLATE");
  GDALDatasetH ds = GDALCreate(driver, path.c_str(), width, height, 1, type, options);
  CSLDestroy(options);
  if (!ds) return false;
  GDALSetGeoTransform(ds, const_cast<double*>(transform));
  if (!projection.empty()) GDALSetProjection(ds, projection.c_str());
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  if (nodata) GDALSetRasterNoDataValue(band, -9999);
  const bool ok = GDALRasterIO(band, GF_Write, 0, 0, width, height, const_cast<void*>(data), width, height, type, 0, 0) ==
                  CE_None;
  GDALClose(ds);
  // Asked after the close, since closing flushes the remaining blocks and a full disk may show up
  // only then.
  return ok && CPLGetLastErrorType() != CE_Failure;
}

// Maps NaN, the declared nodata value and anything below -10000 to -9999, so later code has one
// marker to test. The declared value is narrowed to float first; otherwise a value that float
// cannot hold exactly would never equal a cell.
void NormaliseNodata(std::vector<float>& heights, GDALRasterBandH band) {
  int hasNodata = 0;
  const float declared = static_cast<float>(GDALGetRasterNoDataValue(band, &hasNodata));
  for (float& v : heights) {
    if (std::isnan(v) || (hasNodata && v == declared) || v < -10000) v = -9999.0f;
  }
}

bool OutputIsAnInput(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                     std::FILE* log) {
  for (const std::string& out : outputs) {
    for (const std::string& in : inputs) {
      // Equal paths are caught by text, which also works for a file that does not exist yet; other
      // spellings of a path go to the comparison on disk.
      if (out != in && !base::SameFileOnDisk(out, in)) continue;
      std::fprintf(log, "FAIL the output %s is the input %s; the tool writes no file it reads\n", out.c_str(),
                   in.c_str());
      return true;
    }
  }
  return false;
}

int HoleFillFiles(const std::string& dsmPath, const std::string& maskPath, const std::string& out, std::FILE* log) {
  // The mask's output name is derived from out, so it has to be checked as well.
  if (OutputIsAnInput({out, out + ".mask.tif"}, {dsmPath, maskPath}, log)) return 1;
  // Both open and agree in size before any cell is read.
  GDALDatasetH surface = OpenToolRaster(dsmPath, nullptr);
  GDALDatasetH mask = OpenToolRaster(maskPath, nullptr);
  // The null checks come first, so sizes are asked of open datasets only.
  const bool same = surface && mask && GDALGetRasterXSize(mask) == GDALGetRasterXSize(surface) &&
                    GDALGetRasterYSize(mask) == GDALGetRasterYSize(surface);
  if (!same) {
    if (surface) GDALClose(surface);
    if (mask) GDALClose(mask);
    std::fprintf(log, "FAIL cannot open %s and %s as a DSM and its mask of the same size\n", dsmPath.c_str(),
                 maskPath.c_str());
    return 1;
  }
  ToolDsm dsm;
  const bool surfaceRead = ReadToolDsm(surface, dsmPath, ToolRead::ForPass, dsm, log);
  GDALClose(surface);
  if (!surfaceRead) {
    // The mask is still open on this path and has to be closed here.
    GDALClose(mask);
    return 1;
  }
  const int w = dsm.width, h = dsm.height;
  std::vector<float>& heights = dsm.heights;
  const double* transform = dsm.transform;
  const std::string& projection = dsm.projection;
  std::vector<uint8_t> fill(heights.size());
  const bool read = GDALGetRasterCount(mask) > 0 && GDALRasterIO(GDALGetRasterBand(mask, 1), GF_Read, 0, 0, w, h,
                                                                   fill.data(), w, h, GDT_Byte, 0, 0) == CE_None;
  GDALClose(mask);
  if (!read) {
    std::fprintf(log, "FAIL read\n");
    return 1;
  }
  long long emptied = 0;
  for (size_t i = 0; i < heights.size(); ++i) {
    // Empties what an earlier run filled and clears its mark, so a 3 in the result belongs to this
    // run. Other mask values pass through.
    if (fill[i] != 3) continue;
    heights[i] = -9999.0f;
    fill[i] = 0;
    ++emptied;
  }
  // The cell width from the transform serves as cell size, and the empty list means no area limit.
  const HoleFillStats s = FillDsmHoles(heights, fill, {}, w, h, transform[1], -9999.0f);
  std::fprintf(log, "hole fill: %lld cells emptied; %d holes (%d inside a roof, %d with the pitches), %lld cells filled, largest %.0f m2, %.1f s\n",
               emptied, s.holes, s.roofHoles, s.pitchHoles, static_cast<long long>(s.holeCells), s.largestHoleM2,
               s.holeSeconds);
  // The mask is written only after the surface succeeded, and both must succeed for exit code 0.
  const bool written = WriteToolRaster(out, w, h, transform, projection, GDT_Float32, heights.data(), true) &&
                       WriteToolRaster(out + ".mask.tif", w, h, transform, projection, GDT_Byte, fill.data(), false);
  std::fprintf(log, "%s %s\n", written ? "FILLED" : "FAIL cannot write", out.c_str());
  return written ? 0 : 1;
}

}  // namespace lumetra::dense
